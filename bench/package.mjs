// The npm package's README loop timed: list a document, then fileOf each
// good picture, on a generated document of 10,000 small rasters; beside one
// pictures() pass over the same bytes. A benchmark, not a test: it reports.
//   node bench/package.mjs [BUILD_WEB_DIR]     (after web/build)
import { join, resolve } from 'node:path';

const web = resolve(process.argv[2] ?? join(import.meta.dirname ?? '.', '..', 'build-web'));
const pkg = await import(join(web, 'npm', 'index.js'));

const raster = (id) => `\\begindata{raster,${id}}\n2 0 0 0 0 0 0 0\nbits ${id} 16 4\nffff|\n0f0f|\nf0f0|\nffff|\n` +
  `\\enddata{raster,${id}}\n\\view{rasterview,${id},0,0,0}\n`;
let text = '\\begindata{text,1}\n\\textdsversion{12}\n';
for (let i = 0; i < 10000; ++i) text += `Picture ${i}:\n${raster(i + 2)}\n`;
text += '\\enddata{text,1}\n';
const doc = new TextEncoder().encode(text);

function time(what, f) {
  const start = performance.now();
  const n = f();
  console.log(`${what}: ${Math.round(performance.now() - start)} ms (${n})`);
}

console.log(`a document of ${(doc.length / 1e6).toFixed(1)} MB with 10,000 rasters`);
time('the README loop: list(), then fileOf() for each good picture', () => {
  let files = 0;
  for (const row of pkg.list(doc)) if (row.status === 'ok') files += pkg.fileOf(doc, row.num, 'paper').data.length > 0;
  return `${files} files`;
});
time('one pictures() pass', () => `${pkg.pictures(doc).length} pictures`);
time('toHTML()', () => `${pkg.toHTML(doc).length} characters`);
