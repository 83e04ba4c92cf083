// Pieces of the window benchmark: Xvfb, process start times and memory, the stand-in server
// for the reference windows, and the records the real core gives in a sandbox.
import { execFile, execFileSync } from 'node:child_process';
import { promisify } from 'node:util';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { descendantsOf, isAlive, pssOf } from '../../apps/desktop/e2e/lib/processes.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export async function withTimeout(what, promise, ms) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out: ${what}`)), ms);
  });
  try {
    return await Promise.race([promise, timeout]);
  } finally {
    clearTimeout(timer);
  }
}

export { startXvfb } from '../../apps/desktop/e2e/lib/harness.mjs';

const TICKS_PER_SECOND = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).trim());

// The boot moment as epoch milliseconds. /proc/uptime has 10 ms steps: now - uptime overshoots
// by up to one step, so the smallest of many readings spread over several steps is the closest.
export function bootEpochMs() {
  let best = Infinity;
  const end = Date.now() + 40;
  while (Date.now() < end) {
    const uptime = Number(fs.readFileSync('/proc/uptime', 'utf8').split(' ')[0]);
    best = Math.min(best, performance.timeOrigin + performance.now() - uptime * 1000);
  }
  return best;
}

// When the process began (fork), as epoch milliseconds, to the kernel's clock tick.
export function processStartEpochMs(pid, bootMs) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return bootMs + (Number(fields[19]) * 1000) / TICKS_PER_SECOND;
}

function cmdlineOf(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
  } catch {
    return '';
  }
}

// The process, its descendants, and any process that names `marker` on its command line
// (helpers a browser starts outside its own tree, such as a crash handler).
export function processesOf(pid, marker) {
  const found = new Set([pid, ...descendantsOf(pid)]);
  if (marker) {
    for (const name of fs.readdirSync('/proc')) {
      if (/^\d+$/.test(name) && cmdlineOf(name).includes(marker)) found.add(Number(name));
    }
  }
  return [...found].filter(isAlive);
}

export const pssSum = (pids) => pids.reduce((sum, p) => sum + pssOf(p), 0);

export async function killAll(pids) {
  for (const pid of pids) {
    try {
      process.kill(pid, 'SIGTERM');
    } catch {
      // already gone
    }
  }
  const end = Date.now() + 3000;
  while (pids.some(isAlive) && Date.now() < end) await sleep(50);
  for (const pid of pids.filter(isAlive)) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // already gone
    }
  }
}

// The six initial-load answers as the real core gives them in this environment. Asynchronous:
// the loopback servers it asks live in this process.
export async function coreRecords(deskInvoke, env) {
  const records = {};
  for (const cmd of ['get_velune_info', 'check_desk_update', 'get_ghostty_info', 'get_assistant_profiles', 'get_workspace_cwd', 'get_cli_settings']) {
    const { stdout } = await promisify(execFile)(deskInvoke, [cmd, '{}'], { env, timeout: 30_000 });
    records[cmd] = JSON.parse(stdout);
  }
  return records;
}

const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml', '.png': 'image/png', '.woff2': 'font/woff2', '.json': 'application/json' };

// Serves the files below `root` on loopback, with `pages` (path -> [type, body]) in front of them,
// and collects the results that pages POST to /bench-result.
export async function startResultServer(root, pages = {}) {
  const waiters = [];
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://localhost');
    if (req.method === 'POST' && url.pathname === '/bench-result') {
      let body = '';
      req.on('data', (chunk) => (body += chunk));
      req.on('end', () => {
        res.writeHead(204).end();
        for (const resolve of waiters.splice(0)) resolve(JSON.parse(body));
      });
      return;
    }
    const send = (type, data) => res.writeHead(200, { 'content-type': type, 'cache-control': 'no-store' }).end(data);
    if (Object.hasOwn(pages, url.pathname)) return send(...pages[url.pathname]);
    const file = path.join(root, path.normalize(url.pathname));
    if (!file.startsWith(root + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      return res.writeHead(404).end();
    }
    send(TYPES[path.extname(file)] ?? 'application/octet-stream', fs.readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    // A result is handed to the waiters there are when it arrives: ask before the page can post.
    nextResult: () => new Promise((resolve) => waiters.push(resolve)),
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// Serves the built page with the stand-in core in front of it.
export async function startStandinServer(distDir, records) {
  const standin = fs.readFileSync(path.join(here, 'standin-core.js'), 'utf8');
  const inline = JSON.stringify(records).replace(/</g, '\\u003c');
  const index = fs
    .readFileSync(path.join(distDir, 'index.html'), 'utf8')
    .replace('<head>', `<head><script>window.__VELUNE_BENCH_RECORDS__=${inline};</script><script src="/velune-bench-core.js"></script>`);
  const page = [TYPES['.html'], index];
  return startResultServer(distDir, { '/': page, '/index.html': page, '/velune-bench-core.js': [TYPES['.js'], standin] });
}
