// A terminal program built with Ink, as real CLIs are: a list moved with the arrow keys, the
// terminal's size as Ink sees it (redrawn on every resize), a coloured line, and Ctrl+C ending
// it (Ink's own handling in raw mode). Run by the end-to-end tests as the session's CLI.
import { Box, Text, render, useApp, useInput, useStdout } from 'ink';
import React, { useEffect, useState } from 'react';

const h = React.createElement;
const choices = ['苹果', 'banana', 'cherry'];

function App() {
  const { stdout } = useStdout();
  const { exit } = useApp();
  const [selected, setSelected] = useState(0);
  const [size, setSize] = useState(`${stdout.columns}x${stdout.rows}`);
  useEffect(() => {
    const onResize = () => setSize(`${stdout.columns}x${stdout.rows}`);
    stdout.on('resize', onResize);
    return () => stdout.off('resize', onResize);
  }, [stdout]);
  useInput((input, key) => {
    if (key.downArrow) setSelected((n) => Math.min(choices.length - 1, n + 1));
    if (key.upArrow) setSelected((n) => Math.max(0, n - 1));
    if (input === 'q') exit();
  });
  return h(
    Box,
    { flexDirection: 'column' },
    h(Text, { color: 'green' }, `ink ready, size ${size}`),
    ...choices.map((choice, index) =>
      h(Text, { key: choice }, `${index === selected ? '>' : ' '} ${choice}`),
    ),
  );
}

render(h(App));
