// Helpers for driving the page's sections as a user does: by visible texts, not by commands.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { By, Key } from 'selenium-webdriver';
import { binary, waitFor } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const STAND_IN_CLI = path.resolve(here, '../../../../bundles/velune/dist/cli.js');
export const ARTEFACTS =
  process.env.VELUNE_E2E_ARTIFACTS ?? path.join(path.dirname(path.dirname(binary)), 'e2e-artifacts');

// XPath string literal for any text: the page's texts hold no double quote, but be safe.
function literal(text) {
  if (!text.includes('"')) return `"${text}"`;
  return `concat(${text.split('"').map((part) => `"${part}"`).join(`, '"', `)})`;
}

export function sectionHelpers(app) {
  const { driver } = app;
  const h = {
    text: (css) => driver.executeScript(`const e = document.querySelector(arguments[0]); return e ? e.innerText : null;`, css),

    async waitText(what, css, predicate, timeoutMs = 15_000) {
      let last = null;
      return waitFor(
        what,
        async () => {
          last = await h.text(css);
          return last !== null && predicate(last) ? last : false;
        },
        timeoutMs,
      ).catch(() => {
        throw new Error(`timed out waiting for ${what}; last seen ${JSON.stringify(last)}`);
      });
    },

    button: (caption, scope = '') =>
      driver.findElement(By.xpath(`${scope}//button[normalize-space(.)=${literal(caption)}]`)),

    async click(caption, scope = '') {
      await (await h.button(caption, scope)).click();
    },

    async show(label) {
      await driver
        .findElement(By.xpath(`//nav[contains(@class,'rail')]//button[.//span[contains(@class,'rail-label') and normalize-space(.)=${literal(label)}]]`))
        .click();
      await waitFor(`section ${label}`, () =>
        driver.executeScript(
          `const b = document.querySelector('nav.rail button.active .rail-label');
           return !!b && b.textContent === arguments[0];`,
          label,
        ),
      );
    },

    statusLine: () => h.text('.content > [role=status] > .notice'),

    // Waits for the status line to read exactly `text`; a failure text ends the wait at once.
    async waitStatus(text, timeoutMs = 20_000) {
      let last = null;
      await waitFor(
        `status "${text}"`,
        async () => {
          last = await h.statusLine();
          if (last && last !== text && /失败|错误/.test(last)) throw new Error(`status line: ${last}`);
          return last === text;
        },
        timeoutMs,
      ).catch((error) => {
        throw new Error(`${error.message}; status line was ${JSON.stringify(last)}`);
      });
    },

    field: (label) =>
      driver.findElement(By.xpath(`//div[contains(@class,'field')][label[normalize-space(.)=${literal(label)}]]/input`)),

    async fill(element, value) {
      await element.click();
      await element.sendKeys(Key.chord(Key.CONTROL, 'a'), Key.DELETE);
      if (value) await element.sendKeys(value);
    },

    terminalText: () =>
      driver.executeScript(
        `return Array.from(document.querySelectorAll('.terminal-wrap .xterm-rows > div'))
           .map((row) => row.textContent.replace(/\\s+$/, '')).join('\\n').replace(/\\s+$/, '');`,
      ),

    async waitTerminal(what, predicate, timeoutMs = 15_000) {
      let last = '';
      await waitFor(
        what,
        async () => {
          last = await h.terminalText();
          return predicate(last);
        },
        timeoutMs,
      ).catch(async () => {
        // The rows shown are the view's: say whether it follows the end of the output.
        const view = await driver
          .executeScript(
            `const v = document.querySelector('.terminal-wrap .xterm-viewport');
             return v ? 'scrolled to ' + v.scrollTop + ' px of ' + (v.scrollHeight - v.clientHeight) : 'missing';`,
          )
          .catch(() => 'unknown');
        throw new Error(`timed out waiting for ${what}; the view is ${view}; terminal shows:\n${last}`);
      });
    },

    async screenshot(name) {
      // The snapshot can lag the DOM: let the page paint what the test has just seen first.
      await app.run(`requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => done(null), 200)));`);
      fs.mkdirSync(ARTEFACTS, { recursive: true });
      const file = path.join(ARTEFACTS, `sections-${name}.png`);
      fs.writeFileSync(file, Buffer.from(await driver.takeScreenshot(), 'base64'));
      return file;
    },
  };
  return h;
}

// The sandbox's CLI becomes the development stand-in, started with this node.
export function useStandInCli(sandbox) {
  sandbox.replaceCli(`#!/bin/sh\nexec ${JSON.stringify(process.execPath)} ${JSON.stringify(STAND_IN_CLI)} "$@"\n`);
}

// A `ghostty` on PATH that records its arguments, one a line, and exits.
export function installFakeGhostty(sandbox) {
  const record = path.join(sandbox.root, 'ghostty-args.txt');
  fs.writeFileSync(
    path.join(sandbox.bin, 'ghostty'),
    `#!/bin/sh\nfor a in "$@"; do printf '%s\\n' "$a"; done > ${JSON.stringify(record)}.part\nmv ${JSON.stringify(record)}.part ${JSON.stringify(record)}\n`,
    { mode: 0o755 },
  );
  return () => (fs.existsSync(record) ? fs.readFileSync(record, 'utf8').split('\n').slice(0, -1) : null);
}

// A loopback chat-completions endpoint that keeps the requests and answers each with `reply`,
// or with `failure` ({ status, body }) while that is set.
export async function startChatServer(reply) {
  const requests = [];
  const chat = { failure: null };
  const server = http.createServer((req, res) => {
    let body = '';
    req.setEncoding('utf8');
    req.on('data', (chunk) => (body += chunk));
    req.on('end', () => {
      requests.push({ method: req.method, url: req.url, authorization: req.headers.authorization, body });
      if (chat.failure) {
        res.writeHead(chat.failure.status, { 'content-type': 'text/plain; charset=utf-8' });
        return res.end(chat.failure.body);
      }
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end(JSON.stringify({ choices: [{ index: 0, message: { role: 'assistant', content: reply } }] }));
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return Object.assign(chat, {
    base: `http://127.0.0.1:${server.address().port}`,
    requests,
    close: () => new Promise((resolve) => server.close(resolve)),
  });
}
