// Window benchmark: start-up (process start to the page's "velune:initial-load-rendered" mark)
// and memory (PSS of every process of the window, idle 5 s after that mark) for velune-desk,
// the bare bench-window and Chromium --app showing the same page, interleaved run by run.
//   node bench/window/run.mjs BUILD_DIR      (BENCH_RUNS runs, default 5)
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { makeSandbox } from '../../apps/desktop/e2e/lib/sandbox.mjs';
import { useStandInCli } from '../../apps/desktop/e2e/lib/sections-helpers.mjs';
import { startServers } from '../../apps/desktop/e2e/lib/servers.mjs';
import { bootEpochMs, coreRecords, processesOf, pssSum, sleep, startStandinServer, startXvfb } from './lib.mjs';
import { startBareWindow, startBareWindowUnderWebDriver, startChromium, startVeluneDesk } from './subjects.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '../..');
const buildDir = path.resolve(process.argv[2] ?? path.join(repo, 'build'));
const runs = Number(process.env.BENCH_RUNS ?? 5);
const IDLE_MS = 5000;

const paths = {
  app: path.join(buildDir, 'bin', 'velune-desk'),
  deskInvoke: path.join(buildDir, 'bin', 'desk-invoke'),
  benchWindow: path.join(buildDir, 'bench', 'bench-window'),
  // The page exactly as this build embedded it.
  dist: path.join(buildDir, 'apps', 'desktop', 'core', 'page-dist'),
};

const log = (text) => console.log(`window: ${text}`);
const bench = (row, measure, value, unit) => console.log(`BENCH\t${row}\t${measure}\t${value}\t${unit}`);

function environment(sandbox, servers, display) {
  const env = { ...process.env, ...sandbox.env, ...servers.env, DISPLAY: display, NO_AT_BRIDGE: '1', no_proxy: '127.0.0.1,localhost' };
  delete env.WAYLAND_DISPLAY;
  delete env.VELUNE_DESK_AUTOMATION;
  // A bus that is not there: GIO must not autolaunch one that outlives the run.
  env.DBUS_SESSION_BUS_ADDRESS = `unix:path=${path.join(sandbox.root, 'no-bus')}`;
  return env;
}

const SUBJECTS = {
  'velune-desk': (ctx) => startVeluneDesk({ binary: paths.app, env: ctx.env, bootMs: ctx.bootMs }),
  'bare window': (ctx) => startBareWindow({ benchWindow: paths.benchWindow, url: ctx.server.url, env: ctx.env, bootMs: ctx.bootMs }),
  // The application can only be read through WebDriver; this shows what that costs the floor.
  'bare window, WebDriver': (ctx) =>
    startBareWindowUnderWebDriver({ benchWindow: paths.benchWindow, url: ctx.server.url, env: ctx.env, bootMs: ctx.bootMs }),
  'chromium --app': (ctx) =>
    startChromium({ url: ctx.server.url, env: ctx.env, profileDir: path.join(ctx.sandbox.root, 'chromium-profile'), server: ctx.server, bootMs: ctx.bootMs }),
};

// A sandbox whose CLI is the bundled stand-in run by Node.js, as the CLI a user has is a Node.js
// program: the first screen's version runs cost what starting Node.js costs.
function cliSandbox() {
  const sandbox = makeSandbox();
  useStandInCli(sandbox);
  return sandbox;
}

async function measure(name, shared) {
  const sandbox = cliSandbox();
  const env = { ...environment(sandbox, shared.servers, shared.display), VELUNE_DESK_HARDWARE_ACCELERATION: shared.policy };
  const ctx = { ...shared, sandbox, env };
  let subject;
  try {
    subject = await SUBJECTS[name](ctx);
    const startup = subject.markMs - subject.startMs;
    await sleep(Math.max(0, subject.markMs + IDLE_MS - Date.now()));
    const pids = processesOf(subject.pid, subject.marker);
    const bytes = pssSum(pids);
    bench('Start-up', name, startup.toFixed(0), 'ms');
    bench('Memory', name, (bytes / 2 ** 20).toFixed(1), 'MiB');
    const at = (epoch) => (epoch ? `${(epoch - subject.startMs).toFixed(0)}` : '?');
    const session = subject.sessionMs ? `, WebDriver session ${at(subject.sessionMs)}` : '';
    log(
      `${name}: ${startup.toFixed(0)} ms (navigation ${at(subject.page.origin)}, DOM ready ${at(subject.page.domReady)}${session}), ` +
        `${(bytes / 2 ** 20).toFixed(1)} MiB in ${pids.length} processes`,
    );
  } finally {
    await subject?.stop();
    sandbox.remove();
  }
}

async function main() {
  for (const [what, file] of Object.entries(paths)) {
    if (!fs.existsSync(file)) throw new Error(`no ${what} at ${file}: build it first`);
  }
  const servers = await startServers();
  const xvfb = await startXvfb();
  const recordsSandbox = cliSandbox();
  let server;
  try {
    const records = await coreRecords(paths.deskInvoke, environment(recordsSandbox, servers, xvfb.display));
    server = await startStandinServer(paths.dist, records);
    // Under WebDriver the application keeps WebKit's default policy (its screenshots need it);
    // the windows measured here are told the policy the application chooses when no one drives it.
    const policy = execFileSync(paths.benchWindow, ['--print-policy'], { encoding: 'utf8' }).trim();
    const shared = { servers, server, display: xvfb.display, bootMs: bootEpochMs(), policy };
    log(`${runs} runs on Xvfb ${xvfb.display}; WebKit hardware acceleration: ${policy}; Chromium --disable-gpu`);
    const names = Object.keys(SUBJECTS);
    const measured = new Set();
    for (let run = 0; run < runs; run++) {
      // A different subject goes first each run, so no one always meets a cold or warm machine.
      for (let i = 0; i < names.length; i++) {
        const name = names[(run + i) % names.length];
        try {
          await measure(name, shared);
          measured.add(name);
        } catch (error) {
          log(`${name}: run ${run + 1} failed: ${error.message ?? error}`);
        }
      }
    }
    const missing = names.filter((name) => !measured.has(name));
    if (missing.length > 0) throw new Error(`no figure for ${missing.join(', ')}`);
  } finally {
    await server?.close();
    recordsSandbox.remove();
    xvfb.process.kill();
    await servers.close();
  }
}

main().catch((error) => {
  console.error(`window: ${error.stack ?? error}`);
  process.exit(1);
});
