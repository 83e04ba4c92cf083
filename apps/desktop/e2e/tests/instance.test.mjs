// One instance per user session, started as a user would (no WebDriver): a second start hands
// over to the running window and ends; without a bus, or under automation, each start runs.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { binary, sleep, startXvfb, waitFor } from '../lib/harness.mjs';
import { makeSandbox } from '../lib/sandbox.mjs';

const APP_ID = 'com.velune.desk';
const buildDir = path.dirname(path.dirname(binary));

// A private session bus: dbus-daemon writes its address to standard output.
function startBus(dir) {
  return new Promise((resolve, reject) => {
    const bus = spawn(
      'dbus-daemon',
      ['--session', '--nofork', '--nopidfile', '--print-address=1', `--address=unix:path=${path.join(dir, 'bus')}`],
      { stdio: ['ignore', 'pipe', 'ignore'] },
    );
    let text = '';
    const timer = setTimeout(() => reject(new Error('dbus-daemon did not start')), 10_000);
    bus.once('error', reject);
    bus.stdout.on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) {
        clearTimeout(timer);
        resolve({ process: bus, address: text.trim() });
      }
    });
  });
}

function stop(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    const timer = setTimeout(() => child.kill('SIGKILL'), 3000);
    child.once('exit', () => {
      clearTimeout(timer);
      resolve();
    });
    child.kill('SIGTERM');
  });
}

function exited(child) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve(child.exitCode);
  return new Promise((resolve) => child.once('exit', (code) => resolve(code)));
}

// Top-level windows, topmost first as xwininfo lists them: { id, name, size }.
function topLevels(display) {
  const out = execFileSync('xwininfo', ['-root', '-children', '-display', display], { encoding: 'utf8' });
  return [...out.matchAll(/^\s+(0x[0-9a-f]+) (?:"(.*)"|\(has no name\)): \(.*?\)\s+(\d+x\d+)\+/gm)].map((m) => ({
    id: m[1],
    name: m[2] ?? '',
    size: m[3],
  }));
}

const appWindows = (display) => topLevels(display).filter((w) => w.name === 'Velune Desk' && w.size === '1280x800');

function viewable(display, id) {
  const out = execFileSync('xwininfo', ['-display', display, '-id', id], { encoding: 'utf8' });
  return out.includes('Map State: IsViewable');
}

function xprop(display, id, ...atoms) {
  return execFileSync('xprop', ['-display', display, '-id', id, ...atoms], { encoding: 'utf8' });
}

function nameOwned(env) {
  try {
    const out = execFileSync(
      'dbus-send',
      ['--session', '--print-reply', '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus',
        'org.freedesktop.DBus.NameHasOwner', `string:${APP_ID}`],
      { env, encoding: 'utf8' },
    );
    return out.includes('boolean true');
  } catch {
    return false;
  }
}

describe('one instance per session', () => {
  let sandbox;
  let xvfb;
  let bus;
  let env;
  const children = [];
  const start = (extra = {}) => {
    const child = spawn(binary, [], { env: { ...env, ...extra }, stdio: 'ignore' });
    children.push(child);
    return child;
  };

  before(async () => {
    sandbox = makeSandbox();
    // The icon the desktop entry names, where the desktop would find it once installed.
    const icons = path.join(buildDir, 'apps', 'desktop', 'core', 'icons', 'hicolor');
    if (fs.existsSync(icons)) fs.cpSync(icons, path.join(sandbox.data, 'icons', 'hicolor'), { recursive: true });
    xvfb = await startXvfb();
    bus = await startBus(sandbox.root);
    env = { ...process.env, ...sandbox.env, DISPLAY: xvfb.display, DBUS_SESSION_BUS_ADDRESS: bus.address, NO_AT_BRIDGE: '1' };
    delete env.WAYLAND_DISPLAY;
    delete env.VELUNE_DESK_AUTOMATION;
  });

  after(async () => {
    for (const child of children) await stop(child);
    await stop(bus?.process);
    await stop(xvfb?.process);
    sandbox?.remove();
  });

  it('hands a second start over to the running window, which comes to the front', async () => {
    const first = start();
    await waitFor('the first window and its bus name', () => appWindows(xvfb.display).length === 1 && nameOwned(env), 30_000);
    const [window] = appWindows(xvfb.display);
    // Mapping raises a window: the cover must come after it.
    await waitFor('the window to be mapped', () => viewable(xvfb.display, window.id), 30_000);

    // Docks group the window under the desktop entry: its class is the entry's StartupWMClass.
    const props = xprop(xvfb.display, window.id, 'WM_CLASS', '_GTK_APPLICATION_ID', '_NET_WM_ICON');
    assert.match(props, /WM_CLASS\(STRING\) = "velune-desk", "velune-desk"/);
    assert.match(props, /_GTK_APPLICATION_ID\(UTF8_STRING\) = "com\.velune\.desk"/);
    assert.match(props, /_NET_WM_ICON\(CARDINAL\) = /);

    // Another window on top of it, as when the user works elsewhere.
    const cover = spawn('xmessage', ['-display', xvfb.display, '-geometry', '1500x950+0+0', 'on top'], { stdio: 'ignore' });
    children.push(cover);
    const order = () => topLevels(xvfb.display).map((w) => w.id);
    const coverId = await waitFor(
      'the covering window',
      () => {
        const found = topLevels(xvfb.display).find((w) => w.size === '1500x950');
        return found && order().indexOf(found.id) < order().indexOf(window.id) ? found.id : false;
      },
      30_000,
    ).catch((error) => {
      throw new Error(`${error.message}: ${JSON.stringify(topLevels(xvfb.display))}`);
    });

    const started = Date.now();
    const second = start();
    const code = await Promise.race([exited(second), sleep(15_000).then(() => 'still running')]);
    assert.equal(code, 0);
    const secondMs = Date.now() - started;
    await waitFor('the first window on top', () => order().indexOf(window.id) < order().indexOf(coverId), 10_000);
    assert.equal(appWindows(xvfb.display).length, 1);
    assert.equal(first.exitCode, null, 'the first instance ended');
    console.log(`second start handed over and ended after ${secondMs} ms`);
  });

  it('lets an automation run open its own window beside the running one', async () => {
    const automated = start({ VELUNE_DESK_AUTOMATION: '1' });
    await waitFor('a second window', () => appWindows(xvfb.display).length === 2, 30_000);
    assert.equal(automated.exitCode, null);
    await stop(automated);
  });

  it('starts every copy normally where no session bus answers', async () => {
    const noBus = { DBUS_SESSION_BUS_ADDRESS: `unix:path=${path.join(sandbox.root, 'no-bus')}` };
    const copies = [start(noBus), start(noBus)];
    await waitFor('two more windows', () => appWindows(xvfb.display).length === 3, 30_000);
    for (const copy of copies) assert.equal(copy.exitCode, null);
  });
});
