// Prints the built script and style sheet sizes, raw and Brotli-compressed (quality 11, as
// embedded), and fails when what the first screen loads (the script and style sheet that
// index.html names) exceeds the page's budget. Lazily loaded chunks are listed apart.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';

const BUDGET = 129_388;
const dist = new URL('../../dist/', import.meta.url).pathname;
const assets = join(dist, 'assets');
const html = readFileSync(join(dist, 'index.html'), 'utf8');

const files = readdirSync(assets).filter((name) => /\.(js|css)$/.test(name));
const first = files.filter((name) => html.includes(`/assets/${name}`));
const kinds = first.map((name) => name.split('.').pop());
if (kinds.filter((k) => k === 'js').length !== 1 || kinds.filter((k) => k === 'css').length !== 1) {
  console.error(`expected index.html to load one script and one style sheet, found: ${first.join(', ')}`);
  process.exit(1);
}

function brotli(raw) {
  return brotliCompressSync(raw, {
    params: {
      [constants.BROTLI_PARAM_QUALITY]: 11,
      [constants.BROTLI_PARAM_LGWIN]: 24,
      [constants.BROTLI_PARAM_SIZE_HINT]: raw.length,
    },
  }).length;
}

let total = 0;
let lazy = 0;
for (const name of files) {
  const raw = readFileSync(join(assets, name));
  const size = brotli(raw);
  const loadedFirst = first.includes(name);
  if (loadedFirst) total += size;
  else lazy += size;
  console.log(`${name}: ${raw.length} bytes, ${size} bytes brotli${loadedFirst ? '' : ' (loaded later)'}`);
}
console.log(`first screen brotli: ${total} of ${BUDGET} bytes; loaded later: ${lazy} bytes`);
if (total > BUDGET) process.exit(1);
