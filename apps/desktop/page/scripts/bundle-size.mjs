// Prints the built script and style sheet sizes, raw and Brotli-compressed (quality 11, as
// embedded), and fails when together they exceed the page's budget.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';

const BUDGET = 129_388;
const assets = new URL('../../dist/assets/', import.meta.url).pathname;

const files = readdirSync(assets).filter((name) => /\.(js|css)$/.test(name));
const kinds = files.map((name) => name.split('.').pop());
if (kinds.filter((k) => k === 'js').length !== 1 || kinds.filter((k) => k === 'css').length !== 1) {
  console.error(`expected one script and one style sheet, found: ${files.join(', ')}`);
  process.exit(1);
}

let total = 0;
for (const name of files) {
  const raw = readFileSync(join(assets, name));
  const brotli = brotliCompressSync(raw, {
    params: {
      [constants.BROTLI_PARAM_QUALITY]: 11,
      [constants.BROTLI_PARAM_LGWIN]: 24,
      [constants.BROTLI_PARAM_SIZE_HINT]: raw.length,
    },
  }).length;
  total += brotli;
  console.log(`${name}: ${raw.length} bytes, ${brotli} bytes brotli`);
}
console.log(`total brotli: ${total} of ${BUDGET} bytes`);
if (total > BUDGET) process.exit(1);
