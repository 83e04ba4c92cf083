// Starts the real application under Xvfb through WebKitWebDriver, in a sandbox, and gives the
// tests a WebDriver session plus helpers to call the page's bridge.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Builder } from 'selenium-webdriver';
import { makeSandbox } from './sandbox.mjs';
import { startServers } from './servers.mjs';
import { childrenOf, descendantsOf, exeOf, isAlive, treePss } from './processes.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '../../../..');

export const APP_URL = 'velune-desk://localhost/';
export const binary =
  process.env.VELUNE_DESK_BINARY ?? path.join(process.env.BUILD_DIR ?? path.join(repo, 'build'), 'bin', 'velune-desk');

const SESSION_TIMEOUT_MS = 30_000;

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function waitFor(what, check, timeoutMs = 10_000, stepMs = 50) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(stepMs);
  }
}
export { waitFor };

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Xvfb chooses a free display itself and writes its number to the pipe.
export function startXvfb() {
  return new Promise((resolve, reject) => {
    const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], {
      stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
    });
    let text = '';
    const timer = setTimeout(() => reject(new Error('Xvfb did not start')), 10_000);
    xvfb.once('error', reject);
    xvfb.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) {
        clearTimeout(timer);
        resolve({ process: xvfb, display: `:${text.trim()}` });
      }
    });
  });
}

function stop(child, signal = 'SIGTERM') {
  if (!child || child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      resolve();
    }, 3000);
    child.once('exit', () => {
      clearTimeout(timer);
      resolve();
    });
    child.kill(signal);
  });
}

async function startDriver(env) {
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
    env,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let log = '';
  driver.stdout.on('data', (chunk) => (log += chunk));
  driver.stderr.on('data', (chunk) => (log += chunk));
  const url = `http://127.0.0.1:${port}`;
  await waitFor('WebKitWebDriver', async () => {
    if (driver.exitCode !== null) throw new Error(`WebKitWebDriver exited: ${log}`);
    try {
      return (await fetch(`${url}/status`)).ok;
    } catch {
      return false;
    }
  });
  return { process: driver, url, log: () => log };
}

// Session creation hangs when the application does not enable automation.
async function createSession(serverUrl) {
  const capabilities = {
    browserName: 'velune-desk',
    'webkitgtk:browserOptions': { binary, args: [] },
  };
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(
      () => reject(new Error(`no WebDriver session after ${SESSION_TIMEOUT_MS} ms: is automation enabled?`)),
      SESSION_TIMEOUT_MS,
    );
  });
  try {
    return await Promise.race([
      new Builder().usingServer(serverUrl).withCapabilities(capabilities).build(),
      timeout,
    ]);
  } finally {
    clearTimeout(timer);
  }
}

function appEnv(sandbox, servers, xvfb) {
  const env = {
    ...process.env,
    ...sandbox.env,
    ...servers.env,
    DISPLAY: xvfb.display,
    NO_AT_BRIDGE: '1',
    no_proxy: '127.0.0.1,localhost',
  };
  delete env.WAYLAND_DISPLAY;
  delete env.VELUNE_DESK_AUTOMATION;
  // The application runs as on a desktop, not as a build job: terminal programs such as Ink
  // draw nothing until they exit when they see a build server's markers.
  for (const key of Object.keys(env)) {
    if (/^(CI|CI_.*|CONTINUOUS_INTEGRATION|BUILD_NUMBER|RUN_ID)$/.test(key)) delete env[key];
  }
  // A bus that is not there: GIO must not autolaunch one that outlives the test.
  env.DBUS_SESSION_BUS_ADDRESS = `unix:path=${path.join(sandbox.root, 'no-bus')}`;
  return env;
}

// The application started directly, without WebDriver: `prepare(sandbox)` runs before it starts.
export async function launchBare(prepare = () => {}) {
  if (!fs.existsSync(binary)) throw new Error(`no application at ${binary}: build it first`);
  const sandbox = makeSandbox();
  prepare(sandbox);
  const servers = await startServers();
  const xvfb = await startXvfb();
  const child = spawn(binary, [], {
    env: appEnv(sandbox, servers, xvfb),
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (chunk) => (stderr += chunk));
  const exit = new Promise((resolve) =>
    child.once('exit', (code, signal) => resolve({ code, signal })),
  );
  return {
    sandbox,
    pid: child.pid,
    exit,
    stderr: () => stderr,
    running: () => child.exitCode === null && child.signalCode === null,
    async close() {
      const processes = [child.pid, ...descendantsOf(child.pid)];
      await stop(child);
      for (const pid of processes.filter(isAlive)) process.kill(pid, 'SIGKILL');
      await stop(xvfb.process);
      await servers.close();
      sandbox.remove();
    },
  };
}

// `prepare(sandbox)` runs before the application starts; `env` adds to or replaces its environment.
export async function launchApp({ prepare = () => {}, env: extraEnv = {} } = {}) {
  if (!fs.existsSync(binary)) throw new Error(`no application at ${binary}: build it first`);
  const sandbox = makeSandbox();
  prepare(sandbox);
  const servers = await startServers();
  const xvfb = await startXvfb();
  const env = { ...appEnv(sandbox, servers, xvfb), ...extraEnv, VELUNE_DESK_AUTOMATION: '1' };
  const driverProcess = await startDriver(env);

  const timings = {};
  const started = Date.now();
  const driver = await createSession(driverProcess.url);
  timings.sessionMs = Date.now() - started;
  // Longer script timeouts made WebKitWebDriver lose long-running async scripts here.
  await driver.manage().setTimeouts({ script: 60_000 });
  const appPid = childrenOf(driverProcess.process.pid).find((pid) => exeOf(pid) === binary);

  const app = {
    driver,
    sandbox,
    servers,
    display: xvfb.display,
    appPid,
    timings,
    driverLog: driverProcess.log,

    // Runs an async function body on the page; `done(value)` finishes it.
    run(body, ...args) {
      return driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         const args = Array.prototype.slice.call(arguments, 0, -1);
         (async () => { ${body} })().catch((e) => done({ thrown: String(e && e.stack || e) }));`,
        ...args,
      );
    },

    // The bridge's invoke: { ok: value } or { err: what it rejected with, type: its type }.
    invoke(cmd, args = {}) {
      return app.run(
        `window.__VELUNE_DESK__.invoke(args[0], args[1]).then(
           (value) => done({ ok: value === undefined ? null : value }),
           (error) => done({ err: error, type: typeof error }));`,
        cmd,
        args,
      );
    },

    async waitForPage() {
      await waitFor(
        'the page',
        () =>
          driver.executeScript(
            `return document.readyState === 'complete' && !!window.__VELUNE_DESK__ &&
                    document.getElementById('root').children.length > 0`,
          ),
        30_000,
      );
    },

    memoryBytes: () => (appPid ? treePss(appPid) : 0),

    async close() {
      const processes = appPid ? [appPid, ...descendantsOf(appPid)] : [];
      try {
        await Promise.race([driver.quit(), sleep(5000)]);
      } catch {
        // the session may already be gone
      }
      const allGone = () => processes.every((pid) => !isAlive(pid));
      const exited = await waitFor('the application to exit', allGone, 5000).catch(() => false);
      for (const pid of processes.filter(isAlive)) process.kill(pid, 'SIGKILL');
      await stop(driverProcess.process);
      await stop(xvfb.process);
      await servers.close();
      sandbox.remove();
      return exited;
    },
  };

  const pageStart = Date.now();
  await app.waitForPage();
  timings.pageMs = Date.now() - pageStart + timings.sessionMs;
  return app;
}
