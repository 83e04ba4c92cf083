// A private home for one application run: HOME and the XDG folders, a fake CLI, and a fake
// desktop browser that records every URL the application asks the desktop to open.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const RECORDER = `#!/bin/sh
printf '%s\\n' "$1" >> "$VELUNE_E2E_OPENED"
`;

// The CLI stand-in: "--version" for the status query; otherwise it behaves as the test asked
// through the file "mode" beside it. A file "delay" beside it makes every run first sleep that
// many seconds, and a file "finished" records when such a run ended.
const FAKE_CLI = `#!/bin/sh
here=$(dirname "$0")
if [ -f "$here/delay" ]; then
  sleep "$(cat "$here/delay")"
  date +%s > "$here/finished"
fi
if [ "$1" = "--version" ]; then echo "0.0.0-dev"; exit 0; fi
mode=$(cat "$here/mode" 2>/dev/null)
case "$mode" in
  flood)
    # Numbered 8-byte lines, so the page can check that none is lost or reordered.
    awk -v n="$(cat "$here/lines")" 'BEGIN { for (i = 0; i < n; i++) printf "%07d\\n", i }'
    ;;
  hostile)
    cat "$here/hostile.txt"
    ;;
  *)
    echo "velune stand-in"
    ;;
esac
`;

function write(file, content, mode = 0o644) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, content, { mode });
}

export function makeSandbox() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'velune-e2e-'));
  const dirs = {
    root,
    home: path.join(root, 'home'),
    data: path.join(root, 'xdg-data'),
    config: path.join(root, 'xdg-config'),
    state: path.join(root, 'xdg-state'),
    cache: path.join(root, 'xdg-cache'),
    runtime: path.join(root, 'xdg-runtime'),
    bin: path.join(root, 'bin'),
    cli: path.join(root, 'cli'),
  };
  for (const dir of Object.values(dirs)) fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
  const opened = path.join(root, 'opened.txt');

  write(path.join(dirs.bin, 'xdg-open'), RECORDER, 0o755);
  write(path.join(dirs.bin, 'fake-browser'), RECORDER, 0o755);
  write(path.join(dirs.cli, 'velune'), FAKE_CLI, 0o755);
  write(
    path.join(dirs.data, 'applications', 'fake-browser.desktop'),
    [
      '[Desktop Entry]',
      'Type=Application',
      'Name=Fake Browser',
      `Exec=${path.join(dirs.bin, 'fake-browser')} %u`,
      'MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;x-scheme-handler/tel;',
      '',
    ].join('\n'),
  );
  write(
    path.join(dirs.config, 'mimeapps.list'),
    [
      '[Default Applications]',
      ...['http', 'https', 'mailto', 'tel'].map((s) => `x-scheme-handler/${s}=fake-browser.desktop`),
      '',
    ].join('\n'),
  );

  return {
    ...dirs,
    env: {
      HOME: dirs.home,
      XDG_DATA_HOME: dirs.data,
      XDG_CONFIG_HOME: dirs.config,
      XDG_STATE_HOME: dirs.state,
      XDG_CACHE_HOME: dirs.cache,
      XDG_RUNTIME_DIR: dirs.runtime,
      PATH: `${dirs.bin}:${process.env.PATH}`,
      VELUNE_BIN: path.join(dirs.cli, 'velune'),
      VELUNE_E2E_OPENED: opened,
    },
    // Puts a new CLI script in place while the application may be running the old one: the
    // application runs the CLI on its own (start-up, refresh), and Linux refuses to open a file
    // for writing while it is being executed (ETXTBSY). A rename swaps the name and leaves a
    // running copy its own file.
    replaceCli(content) {
      const next = path.join(dirs.cli, `.velune-${process.pid}-${Date.now()}`);
      write(next, content, 0o755);
      fs.renameSync(next, path.join(dirs.cli, 'velune'));
    },
    setCliMode(mode, files = {}) {
      write(path.join(dirs.cli, 'mode'), mode);
      for (const [name, content] of Object.entries(files)) write(path.join(dirs.cli, name), content);
    },
    // Seconds every later CLI run sleeps first; null: none.
    setCliDelay(seconds) {
      const file = path.join(dirs.cli, 'delay');
      if (seconds === null) fs.rmSync(file, { force: true });
      else write(file, String(seconds));
    },
    // When the last delayed run ended (ms since the epoch), or null while none has.
    cliFinishedAt() {
      const file = path.join(dirs.cli, 'finished');
      return fs.existsSync(file) ? Number(fs.readFileSync(file, 'utf8')) * 1000 : null;
    },
    openedUrls() {
      return fs.existsSync(opened) ? fs.readFileSync(opened, 'utf8').split('\n').filter(Boolean) : [];
    },
    remove() {
      fs.rmSync(root, { recursive: true, force: true, maxRetries: 5 });
    },
  };
}
