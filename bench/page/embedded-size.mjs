// The page's script and style sheet as the build embedded them: the Brotli bytes of each asset
// in the generated asset table, by path.
//   node bench/page/embedded-size.mjs BUILD_DIR/apps/desktop/core/generated/embedded_assets.cpp
import fs from 'node:fs';

const source = fs.readFileSync(process.argv[2], 'utf8');
const sizes = new Map();
for (const [, name, body] of source.matchAll(/const std::uint8_t (kAsset\d+)\[\] = \{([^}]*)\};/g)) {
  sizes.set(name, body.split(',').filter((b) => b.trim() !== '').length);
}
let total = 0;
for (const [, file, name, raw] of source.matchAll(/\{"([^"]+)", (kAsset\d+), (\d+)\}/g)) {
  if (!/\.(js|css)$/.test(file)) continue;
  total += sizes.get(name);
  console.log(`page: ${file}: ${raw} bytes, ${sizes.get(name)} bytes brotli as embedded`);
}
if (total === 0) {
  console.error('page: no script or style sheet in the asset table');
  process.exit(1);
}
console.log(`BENCH\tPage\tbrotli total\t${total}\tbytes`);
