// The page's scripts and style sheet as the build embedded them: the Brotli bytes of each asset
// in the generated asset table, by path. The figure is what the first screen loads; chunks the
// page loads later ("lazy-" names) are printed apart.
//   node bench/page/embedded-size.mjs BUILD_DIR/apps/desktop/core/generated/embedded_assets.cpp
import fs from 'node:fs';

const source = fs.readFileSync(process.argv[2], 'utf8');
const sizes = new Map();
for (const [, name, body] of source.matchAll(/const std::uint8_t (kAsset\d+)\[\] = \{([^}]*)\};/g)) {
  sizes.set(name, body.split(',').filter((b) => b.trim() !== '').length);
}
let total = 0;
let lazy = 0;
for (const [, file, name, raw] of source.matchAll(/\{"([^"]+)", (kAsset\d+), (\d+)\}/g)) {
  if (!/\.(js|css)$/.test(file)) continue;
  const later = /\/lazy-[^/]*$/.test(file);
  if (later) lazy += sizes.get(name);
  else total += sizes.get(name);
  console.log(`page: ${file}: ${raw} bytes, ${sizes.get(name)} bytes brotli as embedded${later ? ' (loaded later)' : ''}`);
}
if (total === 0) {
  console.error('page: no script or style sheet in the asset table');
  process.exit(1);
}
console.log(`page: loaded later: ${lazy} bytes brotli`);
console.log(`BENCH\tPage\tbrotli total\t${total}\tbytes`);
