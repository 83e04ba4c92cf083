// Loopback servers the application talks to instead of the network: the npm registry, the
// download server, and a "remote" site for the security checks.
import http from 'node:http';

const REMOTE_PAGE = `<!doctype html><html><head><title>remote</title></head>
<body><p>a page from elsewhere</p></body></html>`;

// A page that reports that it ran: a refused frame never does.
const FRAME_PAGE = `<!doctype html><html><body>
<script>fetch('/beacon?from=frame').catch(() => {});</script></body></html>`;

export async function startServers() {
  const requests = [];
  const server = http.createServer((req, res) => {
    requests.push(req.url);
    const json = (body) => {
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end(JSON.stringify(body));
    };
    const html = (body) => {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      res.end(body);
    };
    if (req.url === '/velune/latest') return json({ name: 'velune', version: '0.0.0-dev' });
    if (req.url === '/downloads/latest.json') {
      return json({
        version: '0.2.2',
        notes: 'current',
        downloads: { linux: { url: 'https://example.com/velune-desk.deb' } },
      });
    }
    if (req.url.startsWith('/remote.html')) return html(REMOTE_PAGE);
    if (req.url.startsWith('/frame.html')) return html(FRAME_PAGE);
    res.writeHead(204);
    res.end();
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const base = `http://127.0.0.1:${server.address().port}`;
  return {
    base,
    requests,
    env: { VELUNE_DESK_NPM_REGISTRY: base, VELUNE_DESK_DOWNLOAD_SERVER: base },
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}
