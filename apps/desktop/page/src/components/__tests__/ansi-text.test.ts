import { render } from '@testing-library/react';
import { createElement } from 'react';
import { describe, expect, test } from 'vitest';
import { AnsiOutput } from '../ansi-output';
import { parseAnsi, type AnsiSegment } from '../ansi-text';

const ESC = '\x1b';

describe('parseAnsi', () => {
  test.each<[string, string, AnsiSegment[]]>([
    ['plain text stays one run', 'ok\nall good', [{ text: 'ok\nall good' }]],
    ['colours and reset', `${ESC}[31mred${ESC}[0m plain ${ESC}[92mbright${ESC}[39m`, [
      { text: 'red', fg: 1 }, { text: ' plain ' }, { text: 'bright', fg: 10 },
    ]],
    ['bold with a colour in one code, then normal weight', `${ESC}[1;33mwarn${ESC}[22m!`, [
      { text: 'warn', fg: 3, bold: true }, { text: '!', fg: 3 },
    ]],
    ['an empty code resets', `${ESC}[4mu${ESC}[mx`, [{ text: 'u', underline: true }, { text: 'x' }]],
    ['background colours', `${ESC}[41;97m FAIL ${ESC}[49m`, [{ text: ' FAIL ', bg: 1, fg: 15 }]],
    ['256 colours keep the first sixteen', `${ESC}[38;5;9ma${ESC}[38;5;200mb`, [{ text: 'a', fg: 9 }, { text: 'b' }]],
    ['true colour shows as the default and eats its values', `${ESC}[38;2;255;0;0;1mx`, [{ text: 'x', bold: true }]],
    ['cursor moves and line erasing are dropped', `a${ESC}[2K${ESC}[1Gb${ESC}[?25l`, [{ text: 'ab' }]],
    ['titles and character sets are dropped', `${ESC}]0;title${ESC}\\x${ESC}(B${ESC}[my${ESC}]8;;url\x07z`, [{ text: 'xyz' }]],
    ['a lone escape is dropped', `x${ESC}`, [{ text: 'x' }]],
    ['a progress line keeps its last state', 'fetch 10%\rfetch 100%\r\ndone\r', [{ text: 'fetch 100%\ndone' }]],
    ['a carriage return in the middle of colours', `${ESC}[32m50%${ESC}[0m\r${ESC}[32m100%${ESC}[0m\n`, [
      { text: '100%', fg: 2 }, { text: '\n' },
    ]],
  ])('%s', (_name, input, expected) => {
    expect(parseAnsi(input)).toEqual(expected);
  });

  test('a line of hundreds of thousands of colour changes, with or without its line break', () => {
    const line = `${ESC}[31ma${ESC}[32mb`.repeat(200_000);
    for (const output of [line, `${line}\n`]) {
      const segments = parseAnsi(output);
      expect(segments.length).toBeGreaterThanOrEqual(400_000);
      expect(segments.slice(0, 2)).toEqual([{ text: 'a', fg: 1 }, { text: 'b', fg: 2 }]);
    }
  });
});

describe('AnsiOutput', () => {
  test('builds spans with classes and leaves markup as text', () => {
    const { container } = render(createElement(AnsiOutput, { text: `${ESC}[1;31m<b>x</b>${ESC}[0m & y` }));
    expect(container.innerHTML).toBe('<span class="ansi-fg-1 ansi-bold">&lt;b&gt;x&lt;/b&gt;</span> &amp; y');
  });
});
