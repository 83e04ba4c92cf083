// Closing the window while "诊断" runs: the window asks first. "结束并退出" ends the CLI with
// everything it started, then the application; "完成后退出" lets the run finish and then quits.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { afterEach, describe, it } from 'node:test';
import { binary, launchApp, waitFor } from '../lib/harness.mjs';
import { descendantsOf, isAlive } from '../lib/processes.mjs';
import { ARTEFACTS, sectionHelpers } from '../lib/sections-helpers.mjs';

const TOOL = path.join(path.dirname(path.dirname(binary)), 'e2e', 'x11-window');

// A CLI whose doctor starts a child that would run for ten minutes, records both pids, and
// ends (with its child) only when the gate file appears, or when it is ended.
function slowDoctor(root) {
  const pids = path.join(root, 'doctor.pids');
  const gate = path.join(root, 'doctor.gate');
  const script = `#!/bin/sh
case "$1" in
  --version) echo 1.0.0 ;;
  doctor)
    sleep 600 > /dev/null 2>&1 &
    echo $$ $! > ${JSON.stringify(pids)}
    while [ ! -e ${JSON.stringify(gate)} ]; do sleep 0.1; done
    kill $!
    echo "doctor: all good" ;;
esac
`;
  return { script, pids, gate };
}

function doctorPids(file) {
  return fs.existsSync(file) ? fs.readFileSync(file, 'utf8').trim().split(/\s+/).map(Number) : [];
}

function x11(app, ...args) {
  return execFileSync(TOOL, args, { env: { ...process.env, DISPLAY: app.display }, encoding: 'utf8' });
}

// The question is the one mapped window without a role, titled as the application.
const questionShown = (app) => x11(app, 'list').split('\n').includes('\tVelune Desk');

describe('closing the window while 诊断 runs', () => {
  let app;
  afterEach(async () => {
    await app?.close();
    app = null;
  });

  async function startDoctor() {
    let doctor;
    app = await launchApp({
      prepare: (sandbox) => {
        doctor = slowDoctor(sandbox.root);
        sandbox.replaceCli(doctor.script);
      },
    });
    const h = sectionHelpers(app);
    await h.show('状态');
    await h.click('诊断');
    await h.waitStatus('诊断中…');
    await waitFor('the doctor and its child', () => doctorPids(doctor.pids).length === 2, 15_000);
    x11(app, 'close', 'main');
    await waitFor('the question', () => questionShown(app), 10_000);
    return { h, doctor };
  }

  it('asks, and "结束并退出" ends the doctor and its child, then the application', async () => {
    assert.ok(fs.existsSync(TOOL), `${TOOL} is missing: build the tests`);
    const { doctor } = await startDoctor();
    // For the record: the screen once the question is drawn (a blank frame is a few kB).
    fs.mkdirSync(ARTEFACTS, { recursive: true });
    const shot = path.join(ARTEFACTS, 'close-question.png');
    await waitFor('the question drawn', () => {
      execFileSync('import', ['-display', app.display, '-window', 'root', shot]);
      return fs.statSync(shot).size > 20_000;
    }, 10_000);
    const pids = doctorPids(doctor.pids);
    assert.ok(pids.every(isAlive), 'asking ends nothing');
    assert.ok(isAlive(app.appPid), 'asking keeps the application');

    const family = [app.appPid, ...descendantsOf(app.appPid)];
    x11(app, 'keys', 'Velune Desk', 'alt+e');
    await waitFor('the application to end', () => family.every((pid) => !isAlive(pid)), 20_000);
    for (const pid of pids) await waitFor(`process ${pid} to end`, () => !isAlive(pid), 10_000);
  });

  it('"完成后退出" keeps the window until the doctor has finished, then quits', async () => {
    const { h, doctor } = await startDoctor();
    x11(app, 'keys', 'Velune Desk', 'alt+w');
    await waitFor('the question to go', () => !questionShown(app), 10_000);
    assert.ok(isAlive(app.appPid));
    assert.ok(doctorPids(doctor.pids).every(isAlive));
    assert.ok(x11(app, 'list').split('\n').includes('main\tVelune Desk（完成后退出）'));
    await h.waitStatus('诊断中…');

    const family = [app.appPid, ...descendantsOf(app.appPid)];
    fs.writeFileSync(doctor.gate, '');
    await waitFor('the application to end once the doctor has', () => family.every((pid) => !isAlive(pid)), 20_000);
  });
});
