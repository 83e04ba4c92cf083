// Turns the BENCH lines of the benchmark suites into one table: median, min–max, reference,
// ratio and target for every line of bench/targets.tsv, then every other figure the suites
// printed. Rows no suite measured say "not measured".
//
//   node bench/report.mjs [--write RESULTS.md] [--note TEXT] [FILE...]   (no FILE: stdin)
//
// BENCH lines: BENCH<TAB>row<TAB>measure<TAB>value<TAB>unit; anything else is ignored.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const ROWS = ['Start-up', 'Memory', 'IPC', 'Terminal', 'Core', 'Page'];

export function parseBench(text) {
  const figures = new Map();
  for (const line of text.split('\n')) {
    const fields = line.replace(/\r$/, '').split('\t');
    if (fields[0] !== 'BENCH' || fields.length < 5) continue;
    const [, row, measure, value, unit] = fields;
    const number = Number(value);
    if (!Number.isFinite(number)) continue;
    const key = `${row}\t${measure}`;
    if (!figures.has(key)) figures.set(key, { row, measure, unit, values: [] });
    figures.get(key).values.push(number);
  }
  return figures;
}

export function parseTargets(text) {
  const targets = [];
  for (const line of text.split('\n')) {
    if (!line.trim() || line.startsWith('#')) continue;
    const [row, measure, reference, target] = line.split('\t');
    const match = /^(ratio|value)(<=|>=)(-?[\d.]+)$/.exec(target?.trim() ?? '');
    if (!match) throw new Error(`bench/targets.tsv: cannot read "${line}"`);
    targets.push({
      row,
      measure,
      reference: reference === '-' ? null : reference,
      kind: match[1],
      op: match[2],
      limit: Number(match[3]),
    });
  }
  return targets;
}

export function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

export function formatNumber(v) {
  const a = Math.abs(v);
  if (a >= 100 || Number.isInteger(v)) return v.toFixed(0);
  if (a >= 10) return v.toFixed(1);
  if (a >= 1) return v.toFixed(2);
  return v.toFixed(3);
}

function summary(figure) {
  if (!figure) return { median: 'not measured', range: '', unit: '' };
  const m = median(figure.values);
  const low = Math.min(...figure.values);
  const high = Math.max(...figure.values);
  return {
    value: m,
    median: formatNumber(m),
    range: low === high ? formatNumber(low) : `${formatNumber(low)}–${formatNumber(high)}`,
    unit: figure.unit,
    runs: figure.values.length,
  };
}

// One table line per target, then one per figure no target names.
export function buildTable(figures, targets) {
  const lines = [];
  const used = new Set();
  for (const t of targets) {
    const key = `${t.row}\t${t.measure}`;
    const refKey = t.reference ? `${t.row}\t${t.reference}` : null;
    used.add(key);
    if (refKey) used.add(refKey);
    const own = summary(figures.get(key));
    const ref = refKey ? summary(figures.get(refKey)) : null;
    const ratio = own.value !== undefined && ref?.value ? own.value / ref.value : undefined;
    const judged = t.kind === 'ratio' ? ratio : own.value;
    let met = 'not measured';
    if (judged !== undefined) met = (t.op === '<=' ? judged <= t.limit : judged >= t.limit) ? 'yes' : 'NO';
    lines.push({
      row: t.row,
      measure: t.measure,
      ...own,
      reference: t.reference ? `${t.reference}: ${ref.value !== undefined ? `${ref.median} ${ref.unit}` : 'not measured'}` : '',
      ratio: ratio === undefined ? '' : ratio.toFixed(2),
      target: `${t.kind} ${t.op} ${t.limit}`,
      met,
    });
  }
  const extra = [...figures.entries()].filter(([key]) => !used.has(key));
  extra.sort(([, a], [, b]) => ROWS.indexOf(a.row) - ROWS.indexOf(b.row));
  for (const [, figure] of extra) {
    lines.push({ row: figure.row, measure: figure.measure, ...summary(figure), reference: '', ratio: '', target: '', met: '' });
  }
  return lines;
}

const HEADERS = ['Row', 'Measure', 'Median', 'Min–max', 'Unit', 'Runs', 'Reference (median)', 'Ratio', 'Target', 'Met'];
const cells = (l) => [l.row, l.measure, l.median, l.range, l.unit, l.runs ?? '', l.reference, l.ratio, l.target, l.met].map(String);

export function markdownTable(lines) {
  const out = [`| ${HEADERS.join(' | ')} |`, `|${HEADERS.map(() => '---').join('|')}|`];
  for (const l of lines) out.push(`| ${cells(l).join(' | ')} |`);
  return out.join('\n');
}

export function textTable(lines) {
  const rows = [HEADERS, ...lines.map(cells)];
  const widths = HEADERS.map((_, i) => Math.max(...rows.map((r) => [...r[i]].length)));
  return rows.map((r) => r.map((c, i) => c + ' '.repeat(widths[i] - [...c].length)).join('  ').trimEnd()).join('\n');
}

function quiet(command, args) {
  try {
    return execFileSync(command, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'], timeout: 10_000 }).trim();
  } catch {
    return 'not found';
  }
}

function machine() {
  const cpu = /model name\s*:\s*(.*)/.exec(fs.readFileSync('/proc/cpuinfo', 'utf8'))?.[1] ?? os.cpus()[0]?.model ?? '?';
  const debian = fs.existsSync('/etc/debian_version') ? fs.readFileSync('/etc/debian_version', 'utf8').trim() : 'not Debian';
  return [
    ['CPU', `${cpu}, ${os.cpus().length} cores`],
    ['RAM', `${(os.totalmem() / 2 ** 30).toFixed(1)} GiB`],
    ['Debian', debian],
    ['Kernel', os.release()],
    ['WebKitGTK', quiet('pkg-config', ['--modversion', 'webkit2gtk-4.1'])],
    ['Chromium', quiet('chromium', ['--version'])],
    ['Node.js', process.version],
    ['Display', 'Xvfb, software rendering (no GPU)'],
  ];
}

function main(argv) {
  let write = null;
  let note = '';
  const files = [];
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--write') write = argv[++i];
    else if (argv[i] === '--note') note = argv[++i];
    else files.push(argv[i]);
  }
  const input = files.length ? files.map((f) => fs.readFileSync(f, 'utf8')).join('\n') : fs.readFileSync(0, 'utf8');
  const targets = parseTargets(fs.readFileSync(path.join(here, 'targets.tsv'), 'utf8'));
  const lines = buildTable(parseBench(input), targets);
  console.log(textTable(lines));
  if (!write) return;
  const date = new Date().toISOString().replace(/\.\d+Z$/, 'Z');
  const md = [
    '# Benchmark results',
    '',
    `Written by \`./scripts/bench\` on ${date}. Medians over the runs; references measured in the same run.`,
    ...(note ? ['', note] : []),
    '',
    markdownTable(lines),
    '',
    '## Machine',
    '',
    ...machine().map(([k, v]) => `- ${k}: ${v}`),
    '',
  ].join('\n');
  fs.writeFileSync(write, md);
  console.log(`report: wrote ${write}`);
}

if (process.argv[1] && fileURLToPath(import.meta.url) === path.resolve(process.argv[1])) main(process.argv.slice(2));
