// The three windows the benchmark starts: each resolves to { pid, startMs, markMs, marker }
// and is stopped with stop().
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { freePort, waitFor } from '../../apps/desktop/e2e/lib/harness.mjs';
import { childrenOf, exeOf } from '../../apps/desktop/e2e/lib/processes.mjs';
import { killAll, processStartEpochMs, processesOf, sleep, withTimeout } from './lib.mjs';

// The e2e tests' own selenium-webdriver (apps/desktop/e2e/node_modules).
const e2eDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../apps/desktop/e2e');
const { Builder } = createRequire(path.join(e2eDir, 'package.json'))('selenium-webdriver');

const LOAD_TIMEOUT_MS = 60_000;
export const CHROMIUM = '/usr/lib/chromium/chromium';

// A WebKit window started by WebKitWebDriver, as the e2e tests start the application. The
// page's own mark is read through one asynchronous script, so nothing polls the page while it
// loads.
async function startUnderWebDriver({ binary, args, browserName, env, bootMs }) {
  const port = await freePort();
  const driverProcess = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], { env, stdio: 'ignore' });
  const serverUrl = `http://127.0.0.1:${port}`;
  const stopDriver = () => killAll([driverProcess.pid]);
  try {
    await waitFor('WebKitWebDriver', () => fetch(`${serverUrl}/status`).then((r) => r.ok, () => false), 10_000, 20);
    const capabilities = { browserName, 'webkitgtk:browserOptions': { binary, args } };
    const driver = await withTimeout(
      'a WebDriver session',
      new Builder().usingServer(serverUrl).withCapabilities(capabilities).build(),
      30_000,
    );
    const sessionMs = Date.now();
    const pid = childrenOf(driverProcess.pid).find((p) => exeOf(p) === binary);
    await driver.manage().setTimeouts({ script: LOAD_TIMEOUT_MS });
    const page = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      new PerformanceObserver((list, observer) => {
        const mark = list.getEntriesByName('velune:initial-load-rendered')[0];
        if (!mark) return;
        observer.disconnect();
        const nav = performance.getEntriesByType('navigation')[0];
        done({
          mark: performance.timeOrigin + mark.startTime,
          origin: performance.timeOrigin,
          domReady: nav ? performance.timeOrigin + nav.domContentLoadedEventEnd : null,
          navigation: nav ? nav.type : null,
        });
      }).observe({ type: 'mark', buffered: true });`);
    return {
      pid,
      driver,
      startMs: processStartEpochMs(pid, bootMs),
      markMs: page.mark,
      page,
      sessionMs,
      stop: async () => {
        const pids = processesOf(pid);
        await withTimeout('closing the session', driver.quit(), 5000).catch(() => undefined);
        await killAll(pids);
        await stopDriver();
      },
    };
  } catch (error) {
    for (const p of childrenOf(driverProcess.pid)) await killAll(processesOf(p));
    await stopDriver();
    throw error;
  }
}

export function startVeluneDesk({ binary, env, bootMs }) {
  return startUnderWebDriver({ binary, args: [], browserName: 'velune-desk', env: { ...env, VELUNE_DESK_AUTOMATION: '1' }, bootMs });
}

// bench-window driven the same way: what WebDriver itself adds to the start-up. `args`: its
// options besides --automation (the IPC suite's reference handlers).
export function startBareWindowUnderWebDriver({ benchWindow, url, env, bootMs, args = [] }) {
  return startUnderWebDriver({ binary: benchWindow, args: [...args, '--automation', url], browserName: 'bench-window', env, bootMs });
}

function spawnWindow(command, args, env) {
  const child = spawn(command, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let log = '';
  child.stderr.on('data', (chunk) => (log = (log + chunk).slice(-4000)));
  const exited = new Promise((_, reject) =>
    child.once('exit', (code) => reject(new Error(`${path.basename(command)} exited (${code}): ${log}`))),
  );
  exited.catch(() => undefined);
  return { child, exited };
}

// bench-window on the stand-in page: the page posts its mark to the "bench" handler.
export async function startBareWindow({ benchWindow, url, env, bootMs }) {
  const { child, exited } = spawnWindow(benchWindow, [url], env);
  const startMs = processStartEpochMs(child.pid, bootMs);
  const result = new Promise((resolve) => {
    let buffered = '';
    child.stdout.on('data', (chunk) => {
      buffered += chunk;
      const line = buffered.split('\n').find((l) => l.startsWith('RESULT '));
      if (line) resolve(JSON.parse(line.slice(7)));
    });
  });
  try {
    const page = await withTimeout('bench-window', Promise.race([result, exited]), LOAD_TIMEOUT_MS);
    return { pid: child.pid, startMs, markMs: page.mark, page, stop: () => killAll(processesOf(child.pid)) };
  } catch (error) {
    await killAll(processesOf(child.pid));
    throw error;
  }
}

// Debian's Chromium as an app window on `url`: its own profile, software rendering as the WebKit
// windows under Xvfb, and nothing leaving the machine.
export function chromiumArgs(url, profileDir, windowSize = '1280,800') {
  return [
    `--app=${url}`,
    `--user-data-dir=${profileDir}`,
    '--no-sandbox', // running as root
    '--no-first-run',
    '--no-default-browser-check',
    '--disable-gpu',
    `--window-size=${windowSize}`,
    '--password-store=basic',
    // No background fetches, and a dead proxy for anything else.
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--proxy-server=http://127.0.0.1:9',
    '--proxy-bypass-list=127.0.0.1',
  ];
}

// Chromium on the stand-in page, without any automation: the page POSTs its mark to the
// stand-in server.
export async function startChromium({ url, env, profileDir, server, bootMs }) {
  const args = chromiumArgs(url, profileDir);
  const result = server.nextResult();
  const { child, exited } = spawnWindow(CHROMIUM, args, env);
  const startMs = processStartEpochMs(child.pid, bootMs);
  const stop = () => killAll(processesOf(child.pid, profileDir));
  try {
    const page = await withTimeout('chromium', Promise.race([result, exited]), LOAD_TIMEOUT_MS);
    return { pid: child.pid, marker: profileDir, startMs, markMs: page.mark, page, stop };
  } catch (error) {
    await stop();
    throw error;
  }
}
