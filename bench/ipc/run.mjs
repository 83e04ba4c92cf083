// IPC benchmark: a trivial command's sequential round trip (mean, p99) and the calls per second
// with 50 in flight, timed inside the page of the real velune-desk (through WebDriver), and the
// same rounds against bench-window's echo handler, WebKit's own floor, interleaved round by round.
//   node bench/ipc/run.mjs BUILD_DIR      (BENCH_RUNS rounds, default 5)
//
// The command is stop_velune_terminal with no session: three uncontended locks and a null
// answer, no file, no process, no request. Every other command reads a file or the environment
// and the file system (get_workspace_cwd reads workspace.json), so it would time more than IPC.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { makeSandbox } from '../../apps/desktop/e2e/lib/sandbox.mjs';
import { killAll, processesOf, startXvfb, withTimeout } from '../window/lib.mjs';
import { ROUND, ROUND_SOURCE } from './round.mjs';

const buildDir = path.resolve(process.argv[2] ?? 'build');
process.env.BUILD_DIR = buildDir;
process.env.VELUNE_DESK_BINARY = path.join(buildDir, 'bin', 'velune-desk');
const { launchApp } = await import('../../apps/desktop/e2e/lib/harness.mjs');

const runs = Number(process.env.BENCH_RUNS ?? 5);
const COMMAND = 'stop_velune_terminal';
const ROUND_TIMEOUT_MS = 60_000;

const log = (text) => console.log(`ipc: ${text}`);
const bench = (measure, value, unit) => console.log(`BENCH\tIPC\t${measure}\t${value}\t${unit}`);

function report(prefix, r) {
  bench(`${prefix}sequential mean`, r.mean.toFixed(4), 'ms');
  bench(`${prefix}sequential p99`, r.p99.toFixed(3), 'ms');
  bench(`${prefix}50 in flight`, r.rate.toFixed(0), 'calls/s');
}

const FLOOR_PAGE = `<!doctype html><meta charset="utf-8"><title>ipc floor</title><script>
${ROUND_SOURCE}
const channel = window.webkit.messageHandlers.veluneDesk;
const post = channel.postMessage.bind(channel);
// What the application's bridge does around the message: a JSON request out, a JSON answer back.
const invoke = () => post(JSON.stringify({ cmd: ${JSON.stringify(COMMAND)}, args: {} })).then((a) => JSON.parse(a));
const send = (body) => fetch('/result', { method: 'POST', body: JSON.stringify(body) });
(async () => {
  for (;;) {
    const order = await (await fetch('/next')).json();
    if (order.quit) return window.webkit.messageHandlers.bench.postMessage({ quit: true });
    await send(await ipcRound(invoke, order));
  }
})().catch((e) => send({ error: String(e) }));
</script>`;

// bench-window with the echo handler, on a page that runs a round whenever asked to.
async function startFloor(benchWindow) {
  let nextWaiter = null;
  let resultWaiter = null;
  const server = http.createServer((req, res) => {
    if (req.url === '/next') {
      nextWaiter = (order) => res.writeHead(200, { 'content-type': 'application/json' }).end(JSON.stringify(order));
      return;
    }
    if (req.url === '/result' && req.method === 'POST') {
      let body = '';
      req.on('data', (chunk) => (body += chunk));
      req.on('end', () => {
        res.writeHead(204).end();
        resultWaiter?.(JSON.parse(body));
      });
      return;
    }
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store' }).end(FLOOR_PAGE);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const sandbox = makeSandbox();
  const xvfb = await startXvfb();
  const env = { ...process.env, ...sandbox.env, DISPLAY: xvfb.display, NO_AT_BRIDGE: '1', no_proxy: '127.0.0.1,localhost' };
  delete env.WAYLAND_DISPLAY;
  env.DBUS_SESSION_BUS_ADDRESS = `unix:path=${path.join(sandbox.root, 'no-bus')}`;
  const url = `http://127.0.0.1:${server.address().port}/`;
  const child = spawn(benchWindow, ['--echo-handler', '--timeout', '900', url], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => (stderr += chunk));
  const ask = (order) =>
    new Promise((resolve, reject) => {
      resultWaiter = (result) => (result.error ? reject(new Error(result.error)) : resolve(result));
      const poll = setInterval(() => {
        if (child.exitCode !== null) {
          clearInterval(poll);
          reject(new Error(`bench-window exited: ${stderr.trim()}`));
        }
        if (!nextWaiter) return;
        clearInterval(poll);
        const deliver = nextWaiter;
        nextWaiter = null;
        deliver(order);
      }, 10);
    });
  return {
    round: (order) => withTimeout('a bench-window round', ask(order), ROUND_TIMEOUT_MS),
    async close() {
      await killAll(processesOf(child.pid));
      xvfb.process.kill();
      server.closeAllConnections();
      await new Promise((resolve) => server.close(resolve));
      sandbox.remove();
    },
  };
}

async function main() {
  const benchWindow = path.join(buildDir, 'bench', 'bench-window');
  const app = await launchApp();
  let floor = null;
  try {
    if (!fs.existsSync(benchWindow)) log(`no ${benchWindow}: the echo-handler floor is not measured`);
    else floor = await startFloor(benchWindow).catch((error) => log(`echo-handler floor not measured: ${error.message}`));
    const ours = () =>
      app.run(`${ROUND_SOURCE}
        const b = window.__VELUNE_DESK__;
        done(await ipcRound(() => b.invoke(${JSON.stringify(COMMAND)}, {}), args[0]));`, ROUND);
    log(`${runs} rounds of ${ROUND.sequential} sequential ${COMMAND} calls and ${ROUND.total} with ${ROUND.inFlight} in flight`);
    for (let run = 0; run < runs; run++) {
      // Alternate who goes first, so neither always meets the machine just after the other.
      const order = run % 2 === 0 ? ['ours', 'floor'] : ['floor', 'ours'];
      for (const who of order) {
        if (who === 'floor' && !floor) continue;
        let r;
        try {
          r = who === 'ours' ? await ours() : await floor.round(ROUND);
          if (r.thrown) throw new Error(r.thrown);
        } catch (error) {
          if (who === 'ours') throw error;
          // Without the floor our own figures still stand.
          log(`echo-handler floor not measured: ${error.message}`);
          await floor.close();
          floor = null;
          continue;
        }
        report(who === 'ours' ? '' : 'echo handler ', r);
        log(`${who === 'ours' ? 'velune-desk ' : 'echo handler'}: mean ${r.mean.toFixed(3)} ms, p99 ${r.p99.toFixed(3)} ms, ` +
          `${r.rate.toFixed(0)} calls/s in flight (clock step ${r.resolution.toFixed(3)} ms)`);
      }
    }
    bench('Electron sequential mean (published)', '0.21', 'ms');
  } finally {
    await floor?.close();
    await app.close();
  }
}

main().catch((error) => {
  console.error(`ipc: ${error.stack ?? error}`);
  process.exit(1);
});
