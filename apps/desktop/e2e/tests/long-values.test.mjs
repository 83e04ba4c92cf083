// Long values a user may well have — a deep workspace path, a provider's long model id — at the
// window's minimum size: they stay inside their column, shown whole on hover.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { binary, launchApp } from '../lib/harness.mjs';
import { sectionHelpers } from '../lib/sections-helpers.mjs';

const deskInvoke = path.join(path.dirname(binary), 'desk-invoke');
const model = 'accounts/fireworks/models/llama-v3p1-405b-instruct-long-context-preview-2027-01-02';

describe('long values in the assistant column', () => {
  let app;
  let h;
  let workspace;

  before(async () => {
    app = await launchApp({
      prepare(sandbox) {
        workspace = path.join(sandbox.home, 'clients', 'example-corporation', 'monorepo-with-a-long-name', 'packages', 'frontend');
        fs.mkdirSync(workspace, { recursive: true });
        const env = { ...process.env, ...sandbox.env };
        execFileSync(deskInvoke, ['set_workspace_cwd', JSON.stringify({ cwd: workspace })], { env });
        const profile = { name: 'Long', apiUrl: 'http://127.0.0.1:9/v1', model };
        execFileSync(deskInvoke, ['save_assistant_profile', JSON.stringify({ profile })], { env });
      },
    });
    h = sectionHelpers(app);
    await app.driver.manage().window().setRect({ width: 960, height: 600 });
  });
  after(async () => {
    await app?.close();
  });

  it('keeps each pill on one line inside the sidebar, its whole text in its title', async () => {
    await h.waitText('the model pill', '.sidebar-header .pills', (t) => t.includes('accounts/'));
    const pills = await app.driver.executeScript(`
      const sidebar = document.querySelector('.sidebar').getBoundingClientRect();
      return [...document.querySelectorAll('.sidebar-header .pill')].map((pill) => {
        const box = pill.getBoundingClientRect();
        return { title: pill.title, inside: box.left >= sidebar.left && box.right <= sidebar.right,
                 // One line of text and the padding; two lines would be twice the text's height.
                 oneLine: box.height < parseFloat(getComputedStyle(pill).fontSize) * 2 + 8 };
      });`);
    assert.deepEqual(pills, [
      { title: workspace, inside: true, oneLine: true },
      { title: model, inside: true, oneLine: true },
    ]);
    await h.screenshot('long-values');
  });
});
