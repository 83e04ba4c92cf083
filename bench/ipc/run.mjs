// IPC benchmark: a trivial command's sequential round trip (mean, p99) and the calls per second
// with 50 in flight, timed inside the page of the real velune-desk (through WebDriver), and the
// same rounds against bench-window's echo handler, WebKit's own floor, the same handler with its
// window under a WebDriver session and its rounds run as WebDriver scripts (as velune-desk's are),
// and against the application's bridge scripts in bench-window answering at once (the relay
// between the bridge's two script worlds without the core behind it), interleaved round by round.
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
import { bootEpochMs, killAll, processesOf, sleep, startXvfb, withTimeout } from '../window/lib.mjs';
import { startBareWindowUnderWebDriver } from '../window/subjects.mjs';
import { ROUND, ROUND_SOURCE } from './round.mjs';

const buildDir = path.resolve(process.argv[2] ?? 'build');
// The harness has picked its application already, as ../window/lib.mjs loaded it: from
// VELUNE_DESK_BINARY or BUILD_DIR as they stood when node started (bench/suites/ipc.sh sets them).
const { binary, launchApp } = await import('../../apps/desktop/e2e/lib/harness.mjs');
if (binary !== path.join(buildDir, 'bin', 'velune-desk')) {
  throw new Error(`the harness starts ${binary}, not the build in ${buildDir}: set VELUNE_DESK_BINARY`);
}

const runs = Number(process.env.BENCH_RUNS ?? 5);
const COMMAND = 'stop_velune_terminal';
const ROUND_TIMEOUT_MS = 60_000;
const SETTLE_MS = 5000;

const log = (text) => console.log(`ipc: ${text}`);
const bench = (measure, value, unit) => console.log(`BENCH\tIPC\t${measure}\t${value}\t${unit}`);

function report(prefix, r) {
  bench(`${prefix}sequential mean`, r.mean.toFixed(4), 'ms');
  bench(`${prefix}sequential p99`, r.p99.toFixed(3), 'ms');
  bench(`${prefix}50 in flight`, r.rate.toFixed(0), 'calls/s');
}

// The echo handler: what the application's bridge does around the message, a JSON request out
// and a JSON answer back. The bridge relay: the application's own invoke.
const INVOKE = {
  echo: `const channel = window.webkit.messageHandlers.veluneDesk;
const post = channel.postMessage.bind(channel);
const invoke = () => post(JSON.stringify({ cmd: ${JSON.stringify(COMMAND)}, args: {} })).then((a) => JSON.parse(a));`,
  bridge: `const invoke = () => window.__VELUNE_DESK__.invoke(${JSON.stringify(COMMAND)}, {});`,
};

const floorPage = (kind) => `<!doctype html><meta charset="utf-8"><title>ipc floor</title><script>
${ROUND_SOURCE}
${INVOKE[kind]}
const send = (body) => fetch('/result', { method: 'POST', body: JSON.stringify(body) });
(async () => {
  for (;;) {
    const order = await (await fetch('/next')).json();
    if (order.quit) return window.webkit.messageHandlers.bench.postMessage({ quit: true });
    await send(await ipcRound(invoke, order));
  }
})().catch((e) => send({ error: String(e) }));
</script>`;

const FLOORS = {
  echo: { label: 'echo handler', args: ['--echo-handler'] },
  bridge: { label: 'bridge relay', args: ['--bridge-echo'] },
  // velune-desk can only be measured through WebDriver, whose session controls its view and runs
  // its rounds: the echo handler measured the same way.
  echoDriven: { label: 'echo handler, WebDriver', args: ['--echo-handler'], driven: true },
};

// Where a reference window runs: `server` listening on loopback, its own Xvfb, a sandboxed home
// and no session bus. `close()` takes all of it down.
async function floorPlace(server) {
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const sandbox = makeSandbox();
  const xvfb = await startXvfb();
  const env = { ...process.env, ...sandbox.env, DISPLAY: xvfb.display, NO_AT_BRIDGE: '1', no_proxy: '127.0.0.1,localhost' };
  delete env.WAYLAND_DISPLAY;
  env.DBUS_SESSION_BUS_ADDRESS = `unix:path=${path.join(sandbox.root, 'no-bus')}`;
  return {
    env,
    url: `http://127.0.0.1:${server.address().port}/`,
    async close() {
      xvfb.process.kill();
      server.closeAllConnections();
      await new Promise((resolve) => server.close(resolve));
      sandbox.remove();
    },
  };
}

// bench-window with a reference handler, on a page that runs a round whenever asked to.
async function startFloor(benchWindow, kind) {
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
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store' }).end(floorPage(kind));
  });
  const { env, url, close: closePlace } = await floorPlace(server);
  const child = spawn(benchWindow, [...FLOORS[kind].args, '--timeout', '900', url], { env, stdio: ['ignore', 'ignore', 'pipe'] });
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
      await closePlace();
    },
  };
}

// bench-window with the echo handler under a WebDriver session, each round run as the
// application's are: one asynchronous script.
async function startDrivenFloor(benchWindow, kind) {
  const page = '<!doctype html><meta charset="utf-8"><title>ipc floor</title>' +
    "<script>performance.mark('velune:initial-load-rendered')</script>";
  const server = http.createServer((req, res) =>
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store' }).end(page));
  const { env, url, close } = await floorPlace(server);
  let window;
  try {
    window = await startBareWindowUnderWebDriver({
      benchWindow,
      url,
      env,
      bootMs: bootEpochMs(),
      args: FLOORS[kind].args,
    });
  } catch (error) {
    await close();
    throw error;
  }
  const script = `const done = arguments[arguments.length - 1];
${ROUND_SOURCE}
${INVOKE.echo}
ipcRound(invoke, arguments[0]).then(done, (e) => done({ thrown: String(e && e.stack || e) }));`;
  return {
    round: (order) => withTimeout('a bench-window round', window.driver.executeAsyncScript(script, order), ROUND_TIMEOUT_MS),
    async close() {
      await window.stop();
      await close();
    },
  };
}

async function main() {
  const benchWindow = path.join(buildDir, 'bench', 'bench-window');
  const app = await launchApp();
  const floors = new Map();
  try {
    if (!fs.existsSync(benchWindow)) log(`no ${benchWindow}: the bare window's references are not measured`);
    else {
      for (const kind of Object.keys(FLOORS)) {
        await (FLOORS[kind].driven ? startDrivenFloor : startFloor)(benchWindow, kind).then(
          (floor) => floors.set(kind, floor),
          (error) => log(`${FLOORS[kind].label} not measured: ${error.message}`),
        );
      }
    }
    // The same bridge answering a request on the main loop itself, with no command thread: an
    // acknowledgement for no listener. What the command thread's two hops add is the difference.
    const inApp = (call) => () =>
      app.run(`${ROUND_SOURCE}
        const b = window.__VELUNE_DESK__;
        done(await ipcRound(() => ${call}, args[0]));`, ROUND);
    const own = {
      ours: { label: 'velune-desk', prefix: '', round: inApp(`b.invoke(${JSON.stringify(COMMAND)}, {})`) },
      main: {
        label: 'main loop',
        prefix: 'velune-desk answering on the main loop ',
        round: inApp(`b.invoke('event.ack', { listener: 0, bytes: 0 })`),
      },
    };
    // The application's first screen (its version runs and registry request) and the trim after
    // it are over by now; a round started under them measured them.
    await sleep(SETTLE_MS);
    log(`${runs} rounds of ${ROUND.sequential} sequential ${COMMAND} calls and ${ROUND.total} with ${ROUND.inFlight} in flight`);
    const subjects = [...Object.keys(own), ...Object.keys(FLOORS)];
    for (let run = 0; run < runs; run++) {
      // Rotate who goes first, so no one always meets the machine just after another.
      const order = subjects.map((_, i) => subjects[(i + run) % subjects.length]);
      for (const who of order) {
        const floor = floors.get(who);
        if (!own[who] && !floor) continue;
        const label = own[who]?.label ?? FLOORS[who].label;
        let r;
        try {
          r = own[who] ? await own[who].round() : await floor.round(ROUND);
          if (r.thrown) throw new Error(r.thrown);
        } catch (error) {
          if (own[who]) throw error;
          // Without a reference our own figures still stand.
          log(`${label} not measured: ${error.message}`);
          await floor.close();
          floors.delete(who);
          continue;
        }
        report(own[who]?.prefix ?? `${label} `, r);
        log(`${label.padEnd(12)}: mean ${r.mean.toFixed(3)} ms, p99 ${r.p99.toFixed(3)} ms, ` +
          `${r.rate.toFixed(0)} calls/s in flight (clock step ${r.resolution.toFixed(3)} ms)`);
      }
    }
    bench('Electron sequential mean (published)', '0.21', 'ms');
  } finally {
    for (const floor of floors.values()) await floor.close();
    await app.close();
  }
}

main().catch((error) => {
  console.error(`ipc: ${error.stack ?? error}`);
  process.exit(1);
});
