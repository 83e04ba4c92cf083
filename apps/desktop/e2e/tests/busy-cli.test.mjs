// The terminal while the CLI is busy elsewhere, in the real window: typing is answered while a
// slow "诊断" runs, and "停止" ends what the session started in the background too.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { launchApp, waitFor } from '../lib/harness.mjs';
import { isAlive } from '../lib/processes.mjs';
import { sectionHelpers } from '../lib/sections-helpers.mjs';

// A CLI whose doctor holds until the gate file appears, and whose session starts a background
// child that would run for ten minutes, records its pid, and answers each line.
function busyCli(root) {
  const gate = path.join(root, 'doctor.gate');
  const child = path.join(root, 'session-child.pid');
  const script = `#!/bin/sh
case "$1" in
  --version) echo 1.0.0 ;;
  doctor)
    while [ ! -e ${JSON.stringify(gate)} ]; do sleep 0.1; done
    echo "doctor: all good" ;;
  "")
    sleep 600 > /dev/null 2>&1 &
    echo $! > ${JSON.stringify(child)}
    printf 'busy-cli> '
    while read line; do printf 'got: %s\\nbusy-cli> ' "$line"; done ;;
esac
`;
  return { script, gate, child };
}

describe('the terminal while the CLI is busy', () => {
  let app;
  let h;
  let cli;
  before(async () => {
    app = await launchApp({
      prepare: (sandbox) => {
        cli = busyCli(sandbox.root);
        sandbox.replaceCli(cli.script);
      },
    });
    h = sectionHelpers(app);
  });
  after(async () => {
    if (cli) fs.writeFileSync(cli.gate, '');
    await app?.close();
  });

  const type = (...keys) => app.driver.actions().sendKeys(...keys).perform();

  it('answers typing while 诊断 waits, then 停止 ends the background child as well', async () => {
    await h.show('终端');
    await h.waitTerminal('the ready line', (t) => t.includes('Velune Desk 内置终端已就绪'));
    await h.click('启动 velune');
    await h.waitStatus('启动 velune 终端完成');
    await h.waitTerminal('the prompt', (t) => t.endsWith('busy-cli>'));
    await waitFor('the background child', () => fs.existsSync(cli.child) && fs.readFileSync(cli.child, 'utf8').trim());
    const child = Number(fs.readFileSync(cli.child, 'utf8').trim());
    assert.ok(isAlive(child));

    await h.show('状态');
    await h.click('诊断');
    await h.waitStatus('诊断中…');

    await h.show('终端');
    await app.driver.findElement(By.css('.terminal-wrap .xterm-screen')).click();
    await type('hello', Key.ENTER);
    await h.waitTerminal('the answer while the doctor runs', (t) => t.includes('got: hello'));
    assert.equal(fs.existsSync(cli.gate), false, 'the doctor was let go before the answer came');
    await h.waitStatus('诊断中…');

    fs.writeFileSync(cli.gate, '');
    await h.waitStatus('诊断完成');
    await h.click('停止');
    await waitFor('the background child to end with the session', () => !isAlive(child), 15_000);
  });
});
