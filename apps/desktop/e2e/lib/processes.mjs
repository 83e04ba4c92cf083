// The application's processes, found through /proc, and their memory.
import fs from 'node:fs';

function read(file) {
  try {
    return fs.readFileSync(file, 'utf8');
  } catch {
    return '';
  }
}

export function parentOf(pid) {
  // The command name may hold spaces and parentheses: the fields start after the last ")".
  const stat = read(`/proc/${pid}/stat`);
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return Number(fields[1]);
}

export function childrenOf(pid) {
  return fs
    .readdirSync('/proc')
    .filter((name) => /^\d+$/.test(name))
    .map(Number)
    .filter((child) => parentOf(child) === pid);
}

export function descendantsOf(pid) {
  const all = [];
  for (const child of childrenOf(pid)) all.push(child, ...descendantsOf(child));
  return all;
}

export function exeOf(pid) {
  try {
    return fs.readlinkSync(`/proc/${pid}/exe`);
  } catch {
    return '';
  }
}

export function isAlive(pid) {
  return fs.existsSync(`/proc/${pid}`) && !read(`/proc/${pid}/stat`).includes(') Z ');
}

// Proportional set size in bytes, shared pages split between the processes that map them.
export function pssOf(pid) {
  const match = /^Pss:\s+(\d+) kB/m.exec(read(`/proc/${pid}/smaps_rollup`));
  return match ? Number(match[1]) * 1024 : 0;
}

export function treePss(pid) {
  return [pid, ...descendantsOf(pid)].reduce((sum, p) => sum + pssOf(p), 0);
}

export function describeTree(pid) {
  return [pid, ...descendantsOf(pid)].map((p) => {
    const name = read(`/proc/${p}/comm`).trim();
    return `${name}=${(pssOf(p) / 2 ** 20).toFixed(0)}MiB`;
  });
}
