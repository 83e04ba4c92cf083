// A streamed reply in the real window: it appears piece by piece as a loopback endpoint sends
// server-sent events, renders its Markdown, and 停止 ends it (the endpoint sees the connection
// close) while the next question carries the conversation.
import assert from 'node:assert/strict';
import http from 'node:http';
import { after, before, describe, it } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { launchApp, waitFor } from '../lib/harness.mjs';
import { sectionHelpers } from '../lib/sections-helpers.mjs';

const piece = (text) => `data: ${JSON.stringify({ choices: [{ index: 0, delta: { content: text } }] })}\n\n`;

// An endpoint that streams: each request's response stays open, and the test sends its pieces.
async function startStreamingServer() {
  const streams = [];
  const server = http.createServer((req, res) => {
    let body = '';
    req.setEncoding('utf8');
    req.on('data', (chunk) => (body += chunk));
    req.on('end', () => {
      res.writeHead(200, { 'content-type': 'text/event-stream', 'cache-control': 'no-cache' });
      const stream = { body: JSON.parse(body), res, closed: false };
      res.on('close', () => (stream.closed = true));
      streams.push(stream);
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    base: `http://127.0.0.1:${server.address().port}`,
    streams,
    close: () => {
      for (const { res } of streams) res.destroy();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}

describe('a streamed chat reply', () => {
  let app;
  let h;
  let endpoint;
  const replyText = () =>
    app.driver.executeScript(`const all = document.querySelectorAll('.messages .msg.assistant');
      return all.length ? all[all.length - 1].innerText.trim() : null;`);

  before(async () => {
    endpoint = await startStreamingServer();
    app = await launchApp();
    h = sectionHelpers(app);
    await h.show('设置');
    await h.click('助手 Provider');
    await h.fill(await h.field('API URL'), `${endpoint.base}/v1`);
    await h.fill(await h.field('Model'), 'stream-model');
    await h.fill(await h.field('API Key'), 'sk-stream');
    await h.click('保存');
    await h.waitStatus('保存 Provider完成');
    await h.show('助手');
  });
  after(async () => {
    await app?.close();
    await endpoint?.close();
  });

  it('shows each piece as it arrives, renders its Markdown, and stops at once on 停止', async () => {
    const composer = await app.driver.findElement(By.css('.composer textarea'));
    await composer.sendKeys('写一段代码', Key.ENTER);
    await waitFor('the streamed request', () => endpoint.streams.length === 1, 30_000);
    const [stream] = endpoint.streams;
    assert.equal(stream.body.stream, true);
    await h.waitText('the thinking indicator', '.messages', (t) => t.includes('正在思考'));

    stream.res.write(piece('第一段 **粗体**'));
    await waitFor('the first piece', async () => (await replyText()) === '第一段 粗体', 15_000).catch(async (e) => {
      throw new Error(`${e.message}: ${JSON.stringify(await h.text('.messages'))}`);
    });
    const bold = await app.driver.executeScript(
      `return document.querySelector('.messages .msg.assistant strong')?.textContent ?? null;`,
    );
    assert.equal(bold, '粗体');

    stream.res.write(piece('\n\n```sh\necho hi\n```\n'));
    await waitFor('the code block', async () =>
      app.driver.executeScript(`return document.querySelector('.messages .code-block pre')?.textContent === 'echo hi\\n';`),
    );
    const copy = await app.driver.findElement(By.css('.messages .code-copy'));
    assert.equal(await copy.getText(), '复制');
    const font = await app.driver.executeScript(
      `return getComputedStyle(document.querySelector('.messages .code-block code')).fontFamily;`,
    );
    assert.match(font, /mono/i);

    await h.click('停止');
    await waitFor('the endpoint to see the connection close', () => stream.closed, 15_000);
    await h.waitText('the stopped note', '.messages', (t) => t.includes('（已停止）'));
    assert.ok(await (await h.button('发送')).isEnabled());

    await composer.sendKeys('再来', Key.ENTER);
    await waitFor('the second request', () => endpoint.streams.length === 2, 30_000);
    const second = endpoint.streams[1];
    assert.deepEqual(
      second.body.messages.slice(1),
      [
        { content: '写一段代码', role: 'user' },
        { content: '再来', role: 'user' },
      ],
      'a stopped reply is not part of the conversation',
    );
    second.res.write(piece('好的'));
    second.res.end('data: [DONE]\n\n');
    await waitFor('the finished reply', async () => (await replyText()) === '好的', 15_000);
    await h.screenshot('assistant-stream');
  });
});
