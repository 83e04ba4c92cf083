// Terminal benchmark: the panel of the real window against xterm.js alone in a bare window.
//
//   node bench/terminal/driver.mjs BUILD_DIR
//
// Each run measures both, interleaved so they share the machine's conditions: both windows are
// open for the whole run (their processes share library pages, so every memory reading of either
// is taken with the same processes alive), xterm.js alone floods first and the panel right after
// it, and both are read again BENCH_TERMINAL_SETTLE_S after their own flood. Chromium runs once
// both are closed.
//   panel           velune-desk through WebDriver, VELUNE_BIN a child writing BENCH_TERMINAL_MIB
//                   (default 100) MiB of coloured lines, started with the panel's start button;
//                   timed in the page from the click to the end line drawn in the widget. Keys
//                   typed meanwhile are echoed by the child; echo latency is keydown to the
//                   widget parsing the echo. PSS of all the application's processes is sampled.
//   xterm.js alone  bench/terminal/ceiling.html in bench-window: the same widget, options, size
//                   and bytes, written with no IPC.
//   xterm.js alone, screen-reader mode paced as in the panel
//                   the same with the panel's Unicode 11 widths and its screen-reader mode on for
//                   the first piece, then paused: the mode slows xterm.js's parser for good once
//                   it has parsed anything with it (throughput only).
//   xterm.js in chromium --app
//                   the same page in Debian's Chromium as an app window, software rendering, served
//                   from a loopback server it posts its result to (skipped when Chromium is not
//                   installed: ./scripts/bench installs it).
// BENCH_TERMINAL_RENDERERS=canvas,webgl adds xterm.js alone with those renderer add-ons, in both
// engines, to compare with the DOM renderer the panel uses.
// Prints BENCH lines (see bench/README or the suite) and "terminal: ..." log lines.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '../..');
const buildDir = path.resolve(process.argv[2] ?? path.join(repo, 'build'));
process.env.VELUNE_DESK_BINARY ??= path.join(buildDir, 'bin', 'velune-desk');

const e2eLib = path.join(repo, 'apps/desktop/e2e/lib');
const { launchApp, sleep, startXvfb, waitFor } = await import(pathToFileURL(path.join(e2eLib, 'harness.mjs')));
const { sectionHelpers } = await import(pathToFileURL(path.join(e2eLib, 'sections-helpers.mjs')));
const { describeTree, descendantsOf, treePss } = await import(pathToFileURL(path.join(e2eLib, 'processes.mjs')));
const { makeSandbox } = await import(pathToFileURL(path.join(e2eLib, 'sandbox.mjs')));
const { CHROMIUM, chromiumArgs } = await import(pathToFileURL(path.join(repo, 'bench/window/subjects.mjs')));
const { killAll, processesOf, startResultServer, withTimeout } = await import(
  pathToFileURL(path.join(repo, 'bench/window/lib.mjs')),
);

const MIB = 2 ** 20;
// A 100 MiB run of each subject takes 30-40 s on two cores: three runs are enough for a median.
const runs = Math.max(1, Math.min(Number(process.env.BENCH_RUNS ?? 5), 3));
const bytes = Math.round(Number(process.env.BENCH_TERMINAL_MIB ?? 100) * MIB);
const flood = path.join(buildDir, 'bench', 'velune-flood');
const benchWindow = path.join(buildDir, 'bench', 'bench-window');
const KEY_EVERY_MS = 250;
// Keys typed into the idle session.
const IDLE_KEYS = 40;
const ECHO_GIVE_UP_MS = 5000;
// Reading smaps walks the web process's page tables, and every WebDriver call costs it too.
const SAMPLE_EVERY_MS = 500;
// xterm.js alone stays idle this long before its flood: its memory and the panel's at rest are
// read meanwhile.
const CEILING_IDLE_MS = 4000;
// Memory is read again this long after the flood ends.
const SETTLE_S = Number(process.env.BENCH_TERMINAL_SETTLE_S ?? 60);
// Renderers measured for xterm.js alone besides the panel's own DOM renderer, e.g. "canvas,webgl".
const RENDERERS = (process.env.BENCH_TERMINAL_RENDERERS ?? '').split(',').filter(Boolean);

const log = (text) => console.log(`terminal: ${text}`);
const bench = (measure, value, unit) =>
  console.log(`BENCH\tTerminal\t${measure}\t${value.toFixed(unit === 'MiB/s' ? 2 : 1)}\t${unit}`);

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

// The value below which `share` of the values lie (nearest rank).
function percentile(values, share) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil(share * sorted.length) - 1)];
}

// Page side, installed before the start button is pressed. The end line is looked for in the
// widget's rows once a frame. Keys are typed on the page itself, every KEY_EVERY_MS once the
// session runs and the previous echo was parsed: WebDriver's own key and script commands cost the
// web process more than the widget does. A key is a keydown on the widget's text area, as the
// browser sends it; its echo counts when xterm.js parses it (the class it toggles then).
const PROBE = `
  const [keyEvery, giveUp] = arguments;
  const wrap = document.querySelector('.terminal-wrap');
  const element = wrap.querySelector('.xterm');
  const rows = element.querySelector('.xterm-rows');
  const textarea = element.querySelector('.xterm-helper-textarea');
  const statuses = document.querySelector('.terminal-statuses');
  const state = (window.__floodBench = { t0: 0, end: 0, keys: 0, echoes: [] });
  let keyAt = 0, waiting = false;
  const watch = () => {
    if (rows.textContent.includes('VELUNE-FLOOD-END')) state.end = performance.now();
    else requestAnimationFrame(watch);
  };
  requestAnimationFrame(watch);
  new MutationObserver((records) => {
    const echoed = records.some((r) => (r.oldValue || '').includes('enable-mouse-events') ||
      element.classList.contains('enable-mouse-events'));
    if (echoed && waiting && !state.end) {
      state.echoes.push(performance.now() - keyAt);
      waiting = false;
    }
  }).observe(element, { attributes: true, attributeFilter: ['class'], attributeOldValue: true });
  function type() {
    if (state.end) return;
    const now = performance.now();
    if (statuses.textContent.includes('运行中') && (!waiting || now - keyAt > giveUp)) {
      const key = new KeyboardEvent('keydown', { key: 'x', code: 'KeyX', bubbles: true, cancelable: true });
      // xterm.js reads keyCode, which an initialiser may not set.
      if (key.keyCode !== 88) Object.defineProperty(key, 'keyCode', { get: () => 88 });
      keyAt = now;
      waiting = true;
      state.keys++;
      textarea.dispatchEvent(key);
    }
    setTimeout(type, keyEvery);
  }
  textarea.focus();
  const start = [...document.querySelectorAll('.terminal-controls button')]
    .find((b) => b.textContent.trim() === '启动 velune');
  state.t0 = performance.now();
  start.click();
  setTimeout(type, keyEvery);`;

// Keys typed one at a time into a session that writes nothing else: each the time from its
// keydown to xterm.js parsing its echo, the next one typed 50 ms after that.
const IDLE_PROBE = `
  const [count] = arguments;
  const done = arguments[arguments.length - 1];
  const element = document.querySelector('.terminal-wrap .xterm');
  const rows = element.querySelector('.xterm-rows');
  const textarea = element.querySelector('.xterm-helper-textarea');
  const echoes = [];
  let keyAt = 0, waiting = false;
  const type = () => {
    const key = new KeyboardEvent('keydown', { key: 'x', code: 'KeyX', bubbles: true, cancelable: true });
    if (key.keyCode !== 88) Object.defineProperty(key, 'keyCode', { get: () => 88 });
    keyAt = performance.now();
    waiting = true;
    textarea.dispatchEvent(key);
  };
  new MutationObserver((records) => {
    const echoed = records.some((r) => (r.oldValue || '').includes('enable-mouse-events') ||
      element.classList.contains('enable-mouse-events'));
    if (!waiting || !echoed) return;
    echoes.push(performance.now() - keyAt);
    waiting = false;
    if (echoes.length >= count) done(echoes);
    else setTimeout(type, 50);
  }).observe(element, { attributes: true, attributeFilter: ['class'], attributeOldValue: true });
  const ready = () => {
    if (rows.textContent.includes('VELUNE-ECHO-READY')) {
      textarea.focus();
      setTimeout(type, 200);
    } else requestAnimationFrame(ready);
  };
  ready();`;

// Memory at rest: the median of five readings 200 ms apart, fewer if the subject goes away.
async function restingMemory(read, present = () => true) {
  const samples = [];
  for (let i = 0; i < 5 && present(); i++, await sleep(200)) samples.push(read());
  return median(samples);
}

// Memory SETTLE_S after a flood that ended at `endedAt`, over `idle`, in MiB.
async function memoryAfter(endedAt, idle, read, present) {
  await sleep(Math.max(0, endedAt + SETTLE_S * 1000 - Date.now()));
  return ((await restingMemory(read, present)) - idle) / MIB;
}

function machineIdle() {
  const fields = fs.readFileSync('/proc/stat', 'utf8').split('\n')[0].trim().split(/\s+/).slice(1).map(Number);
  return { idle: fields[3] + fields[4], total: fields.reduce((a, b) => a + b, 0) };
}
const idleShare = (from, to) => ((to.idle - from.idle) / (to.total - from.total)).toFixed(2);

function cpuSeconds(pid) {
  return [pid, ...descendantsOf(pid)]
    .map((p) => {
      const stat = fs.readFileSync(`/proc/${p}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const name = fs.readFileSync(`/proc/${p}/comm`, 'utf8').trim();
      return `${name}=${((Number(fields[11]) + Number(fields[12])) / 100).toFixed(1)}`;
    })
    .join(' ');
}

const PANEL_SIZE = `
  const wrap = document.querySelector('.terminal-wrap');
  const box = wrap.getBoundingClientRect();
  return { width: box.width, height: box.height, rows: wrap.querySelector('.xterm-rows').children.length };`;

// The application with its terminal section shown, its CLI the flood, its session on the
// terminal device ("pty") or on pipes. readIdle(), flood(), settled() and idleEcho() in turn;
// close() always.
async function openPanel(mode = 'pty') {
  const app = await launchApp();
  try {
    // The stored choice of device, as the toolbar's setting leaves it.
    fs.mkdirSync(path.join(app.sandbox.data, 'Velune Desk'), { recursive: true });
    fs.writeFileSync(path.join(app.sandbox.data, 'Velune Desk', 'terminal.json'), JSON.stringify({ mode }));
    // The CLI stand-in answers --version itself; VELUNE_BIN is read anew on every start.
    app.sandbox.replaceCli(`#!/bin/sh\nexec '${flood}' "$@" --bytes ${bytes}\n`);
    const h = sectionHelpers(app);
    await h.show('终端');
    await waitFor('the widget', () => app.driver.executeScript(`return !!document.querySelector('.terminal-wrap .xterm-rows')`));
    await sleep(2000);
    const size = await app.driver.executeScript(PANEL_SIZE);
    let idle = NaN;
    let idleTree = '';
    let peakTree = '';
    let endedAt = 0;
    return {
      size,
      close: () => app.close(),
      async readIdle() {
        idle = await restingMemory(app.memoryBytes);
        idleTree = describeTree(app.appPid).join(' ');
      },
      async flood() {
        const machineAtStart = machineIdle();
        await app.driver.executeScript(PROBE, KEY_EVERY_MS, ECHO_GIVE_UP_MS);
        // BENCH_TERMINAL_PERF=DIR: a profile of each of the application's processes during the
        // flood, written to DIR/<name>-<pid>.perf (perf record, call graphs, 4 s from 1 s in).
        const perfDir = process.env.BENCH_TERMINAL_PERF;
        const profiles = [];
        if (perfDir) {
          fs.mkdirSync(perfDir, { recursive: true });
          await sleep(1000);
          for (const pid of [app.appPid, ...descendantsOf(app.appPid)]) {
            const name = fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
            const out = path.join(perfDir, `${name}-${mode}-${pid}.perf`);
            const perf = spawn('perf', ['record', '-F', '499', '-g', '-p', String(pid), '-o', out, '--', 'sleep', '4'], { stdio: 'ignore' });
            profiles.push(new Promise((resolve) => perf.once('exit', resolve)));
          }
        }
        let peak = idle;
        peakTree = idleTree;
        let state;
        for (;;) {
          await sleep(SAMPLE_EVERY_MS);
          const sample = app.memoryBytes();
          if (sample > peak) {
            peak = sample;
            peakTree = describeTree(app.appPid).join(' ');
          }
          state = await app.driver.executeScript('const s = window.__floodBench; return { ...s, echoes: s.end ? s.echoes : [] };');
          if (state.end) break;
        }
        endedAt = Date.now();
        await Promise.all(profiles);
        if (process.env.BENCH_TERMINAL_CPU) log(`panel CPU seconds: ${cpuSeconds(app.appPid)}, machine idle ${idleShare(machineAtStart, machineIdle())}`);
        const seconds = (state.end - state.t0) / 1000;
        return {
          mibps: bytes / MIB / seconds,
          echoes: state.echoes,
          keys: state.keys,
          over: (peak - idle) / MIB,
          idle,
        };
      },
      // What the flood leaves behind once the engine has had time to collect and give memory back.
      async settled() {
        const after = await memoryAfter(endedAt, idle, app.memoryBytes);
        // Which process holds the memory: PSS by process at idle, at the peak and after.
        log(`panel PSS idle: ${idleTree}; peak: ${peakTree}; after ${SETTLE_S} s: ${describeTree(app.appPid).join(' ')}`);
        await app.invoke('stop_velune_terminal');
        return after;
      },
      // Echo latency with nothing else written: a child that only echoes, started anew.
      async idleEcho() {
        await app.invoke('stop_velune_terminal');
        await waitFor('the start button', () =>
          app.driver.executeScript(
            `return [...document.querySelectorAll('.terminal-controls button')]
               .some((b) => b.textContent.trim() === '启动 velune' && !b.disabled);`,
          ),
        );
        app.sandbox.replaceCli(`#!/bin/sh\nexec '${flood}' "$@" --echo-only\n`);
        await app.driver.executeScript(
          `[...document.querySelectorAll('.terminal-controls button')].find((b) => b.textContent.trim() === '启动 velune').click();`,
        );
        const echoes = await app.driver.executeAsyncScript(IDLE_PROBE, IDLE_KEYS);
        await app.invoke('stop_velune_terminal');
        return echoes;
      },
    };
  } catch (error) {
    await app.close();
    throw error;
  }
}

// xterm.js alone in bench-window. `settle`: it idles first (readIdle() is then due) and stays
// open after its flood for settled(). close() always.
async function openCeiling(size, renderer = 'dom', settle = false, extras = '') {
  const sandbox = makeSandbox();
  const xvfb = await startXvfb().catch((error) => {
    sandbox.remove();
    throw error;
  });
  const url = new URL(pathToFileURL(path.join(here, 'ceiling.html')));
  const query = { width: size.width, height: size.height, bytes, renderer };
  if (extras) query.extras = extras;
  if (settle) Object.assign(query, { idle: CEILING_IDLE_MS, stay: '' });
  url.search = new URLSearchParams(query).toString();
  const child = spawn(benchWindow, ['--timeout', '600', url.href], {
    env: { ...process.env, ...sandbox.env, DISPLAY: xvfb.display, NO_AT_BRIDGE: '1' },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  let ended = false;
  exited.then(() => (ended = true));
  let out = '';
  child.stdout.on('data', (chunk) => (out += chunk));
  const results = () => out.split('\n').filter((l) => l.startsWith('RESULT ')).map((l) => JSON.parse(l.slice(7)));
  const pss = () => treePss(child.pid);
  // The engine's processes, seen while the window lived: they may outlive it for a moment, still
  // writing to the sandbox.
  const tree = new Set([child.pid]);
  const remember = () => processesOf(child.pid).forEach((pid) => tree.add(pid));
  let idle = NaN;
  let endedAt = 0;
  return {
    // The page says when it is idle, before its flood: the window's memory then.
    async readIdle() {
      while (!ended && !results().some((r) => r.idle)) await sleep(50);
      idle = await restingMemory(pss, () => !ended);
    },
    // Its peak until the flood is drawn, as for the panel.
    async flood() {
      let peak = Number.isNaN(idle) ? 0 : idle;
      const machineAtStart = machineIdle();
      while (!ended && !results().some((r) => !r.idle)) {
        remember();
        if (settle) peak = Math.max(peak, pss());
        await sleep(SAMPLE_EVERY_MS);
      }
      endedAt = Date.now();
      if (process.env.BENCH_TERMINAL_CPU && !ended) {
        log(`xterm.js alone CPU seconds: ${cpuSeconds(child.pid)}, machine idle ${idleShare(machineAtStart, machineIdle())}`);
      }
      const result = results().find((r) => !r.idle);
      // Without `stay` the page closes the window itself once it has reported.
      if (!result || (ended && (await exited) !== 0)) throw new Error(`bench-window exited with ${await exited}: ${out}`);
      if (result.error) throw new Error(`ceiling page: ${result.error}`);
      return {
        mibps: result.bytes / MIB / (result.ms / 1000),
        rows: result.rows,
        cols: result.cols,
        over: (peak - idle) / MIB,
      };
    },
    // The window stayed open after its flood (`stay`): its memory a while later, as the panel's.
    async settled() {
      const after = await memoryAfter(endedAt, idle, pss, () => !ended);
      if (ended) throw new Error(`bench-window exited with ${await exited} before its memory was read`);
      return after;
    },
    async close() {
      if (!ended) remember();
      await killAll([...tree]);
      await exited;
      xvfb.process.kill();
      sandbox.remove();
    },
  };
}

// xterm.js alone with a renderer, throughput only.
async function ceilingRun(size, renderer, extras = '') {
  const ceiling = await openCeiling(size, renderer, false, extras);
  try {
    return await ceiling.flood();
  } finally {
    await ceiling.close();
  }
}

async function chromiumRun(size, renderer = 'dom') {
  const sandbox = makeSandbox();
  const xvfb = await startXvfb();
  const server = await startResultServer(repo);
  const profileDir = path.join(sandbox.root, 'chromium-profile');
  let child;
  try {
    const query = new URLSearchParams({ width: size.width, height: size.height, bytes, renderer }).toString();
    const args = chromiumArgs(`${server.url}bench/terminal/ceiling.html?${query}`, profileDir, '1400,900');
    const posted = server.nextResult();
    child = spawn(CHROMIUM, args, {
      env: { ...process.env, ...sandbox.env, DISPLAY: xvfb.display },
      stdio: 'ignore',
    });
    const exited = new Promise((_, reject) => child.once('exit', (code) => reject(new Error(`chromium exited (${code})`))));
    exited.catch(() => undefined);
    const result = await withTimeout('the ceiling page in chromium', Promise.race([posted, exited]), 600_000);
    if (result.error) throw new Error(`ceiling page in chromium: ${result.error}`);
    return { mibps: result.bytes / MIB / (result.ms / 1000), rows: result.rows, cols: result.cols };
  } finally {
    if (child) await killAll(processesOf(child.pid, profileDir));
    await server.close();
    xvfb.process.kill();
    sandbox.remove();
  }
}

for (const file of [flood, benchWindow, process.env.VELUNE_DESK_BINARY]) {
  if (!fs.existsSync(file)) {
    console.error(`terminal: ${file} is missing (build the application and the bench targets)`);
    process.exit(1);
  }
}
// Under WebDriver the application would keep WebKit's default policy; both subjects are told the
// one the application chooses when nobody drives it.
process.env.VELUNE_DESK_HARDWARE_ACCELERATION = execFileSync(benchWindow, ['--print-policy'], { encoding: 'utf8' }).trim();
log(`${runs} runs of ${(bytes / MIB).toFixed(0)} MiB each; WebKit hardware acceleration: ${process.env.VELUNE_DESK_HARDWARE_ACCELERATION}`);
const haveChromium = fs.existsSync(CHROMIUM);
if (!haveChromium) log(`${CHROMIUM} is not installed: no chromium --app reference`);
for (let run = 1; run <= runs; run++) {
  const opened = await openPanel();
  let panel;
  let ceiling;
  try {
    const alone = await openCeiling(opened.size, 'dom', true);
    try {
      await alone.readIdle();
      await opened.readIdle();
      ceiling = await alone.flood();
      panel = await opened.flood();
      // xterm.js alone ended first, so its reading comes first.
      ceiling.after = await alone.settled();
      panel.after = await opened.settled();
      panel.idleEchoes = await opened.idleEcho();
    } finally {
      await alone.close();
    }
  } finally {
    await opened.close();
  }
  // The same on pipes: throughput and echo, no memory readings.
  let piped = null;
  if (!process.env.BENCH_TERMINAL_NO_PIPES) {
    const openedPipes = await openPanel('pipes');
    try {
      await openedPipes.readIdle();
      piped = await openedPipes.flood();
      piped.idleEchoes = await openedPipes.idleEcho();
    } finally {
      await openedPipes.close();
    }
  }
  const { size } = opened;
  if (ceiling.rows !== size.rows) log(`rows differ: panel ${size.rows}, xterm.js alone ${ceiling.rows}`);
  // The same widget with the panel's Unicode 11 widths and its screen-reader mode, paced as the
  // panel paces it: on for the ready line and the flood's first piece, then paused.
  const paced = await ceilingRun(size, 'dom', 'unicode11,paced-reader');
  const chromium = haveChromium ? await chromiumRun(size) : null;
  if (chromium && chromium.rows !== size.rows) log(`rows differ: panel ${size.rows}, chromium ${chromium.rows}`);
  const echoed = panel.echoes.length > 0;
  const p50 = echoed ? percentile(panel.echoes, 0.5) : NaN;
  const p90 = echoed ? percentile(panel.echoes, 0.9) : NaN;
  log(
    `run ${run}: panel ${panel.mibps.toFixed(2)} MiB/s, xterm.js alone ${ceiling.mibps.toFixed(2)} MiB/s` +
      `${chromium ? `, in chromium ${chromium.mibps.toFixed(2)} MiB/s` : ''} ` +
      `(${ceiling.cols}x${ceiling.rows}), ${panel.echoes.length}/${panel.keys} echoes, ` +
      `p50 ${p50.toFixed(0)} ms, p90 ${p90.toFixed(0)} ms, idle ${(panel.idle / MIB).toFixed(0)} MiB, ` +
      `over idle ${panel.over.toFixed(0)} MiB at the peak and ${panel.after.toFixed(0)} MiB ${SETTLE_S} s after ` +
      `(xterm.js alone ${ceiling.over.toFixed(0)} MiB and ${ceiling.after.toFixed(0)} MiB)`,
  );
  bench('panel', panel.mibps, 'MiB/s');
  bench('xterm.js alone', ceiling.mibps, 'MiB/s');
  log(`run ${run}: xterm.js alone with the panel's screen-reader pace ${paced.mibps.toFixed(2)} MiB/s`);
  bench('xterm.js alone, screen-reader mode paced as in the panel', paced.mibps, 'MiB/s');
  if (chromium) bench('xterm.js in chromium --app', chromium.mibps, 'MiB/s');
  if (echoed) {
    bench('echo p50', p50, 'ms');
    bench('echo p90', p90, 'ms');
  }
  const idleP50 = percentile(panel.idleEchoes, 0.5);
  bench('echo p50 with no flood', idleP50, 'ms');
  if (piped) {
    const pp50 = piped.echoes.length ? percentile(piped.echoes, 0.5) : NaN;
    const pp90 = piped.echoes.length ? percentile(piped.echoes, 0.9) : NaN;
    log(
      `run ${run}: panel on pipes ${piped.mibps.toFixed(2)} MiB/s, ${piped.echoes.length}/${piped.keys} echoes, ` +
        `p50 ${pp50.toFixed(0)} ms, p90 ${pp90.toFixed(0)} ms, with no flood p50 ` +
        `${percentile(piped.idleEchoes, 0.5).toFixed(1)} ms; on the terminal device with no flood p50 ${idleP50.toFixed(1)} ms`,
    );
    bench('panel, pipes', piped.mibps, 'MiB/s');
    if (piped.echoes.length) {
      bench('echo p50, pipes', pp50, 'ms');
      bench('echo p90, pipes', pp90, 'ms');
    }
    bench('echo p50 with no flood, pipes', percentile(piped.idleEchoes, 0.5), 'ms');
  }
  bench('memory over idle', panel.over, 'MiB');
  bench('xterm.js alone memory over idle', ceiling.over, 'MiB');
  bench('memory over idle a minute after', panel.after, 'MiB');
  bench('xterm.js alone memory over idle a minute after', ceiling.after, 'MiB');
  // The other renderers, in both engines, when asked for: the choice of the panel's renderer.
  for (const renderer of RENDERERS.filter((r) => r !== 'dom')) {
    for (const [engine, measure] of [
      [ceilingRun, `xterm.js alone, ${renderer}`],
      ...(haveChromium ? [[chromiumRun, `xterm.js in chromium --app, ${renderer}`]] : []),
    ]) {
      try {
        const result = await engine(size, renderer);
        log(`run ${run}: ${measure} ${result.mibps.toFixed(2)} MiB/s`);
        bench(measure, result.mibps, 'MiB/s');
      } catch (error) {
        log(`run ${run}: ${measure} could not run: ${error.message}`);
      }
    }
  }
}
