// The npm package against the native program, on our example and every
// sample: the listing's text, and each picture's PBM bits, PNG header and
// pixels, image bytes, SVG or message; and its packed tarball installed
// offline.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { documents, pngContent, run, webBuild } from './common.mjs';

const pkg = await import(join(webBuild, 'npm', 'index.js'));
const installed = new Set();  // folders made by the tests below

for (const path of documents()) {
  test(`${basename(path)}: every picture as the program gives it`, () => {
    const doc = readFileSync(path);
    const native = run(['--list', path]);
    assert.equal(native.status, 0);
    assert.equal(pkg.listing(doc), native.out.toString());
    const rows = pkg.list(doc);
    for (const row of rows) {
      const n = String(row.num);
      if (row.status !== 'ok') {
        assert.throws(() => pkg.picture(doc, row.num), { message: row.status });
        assert.equal(run(['--object', n, path]).err, `andrew2pbm: ${row.status}\n`);
        continue;
      }
      if (row.type === 'raster') {
        assert.deepEqual(Buffer.from(pkg.toPBM(doc, row.num)), run(['--object', n, path]).out, `raster ${n}`);
        assert.deepEqual(pngContent(pkg.toPNG(doc, row.num)), pngContent(run(['--object', n, '--png', path]).out),
          `PNG ${n}`);
      } else {
        assert.deepEqual(Buffer.from(pkg.picture(doc, row.num).data), run(['--object', n, path]).out, `image ${n}`);
      }
    }
    // One past the last: the program's message.
    const past = rows.length;
    assert.throws(() => pkg.picture(doc, past), { message: run(['--object', String(past), path]).err.slice(12, -1) });
  });
}

for (const path of documents()) {
  test(`${basename(path)}: toHTML as --html writes it`, () => {
    const ours = pkg.toHTML(readFileSync(path));
    const native = run(['--html', path]).out.toString();
    // The same file but for the PNG encoder's bytes; the same pixels.
    const png = /data:image\/png;base64,([A-Za-z0-9+/=]*)/g;
    const strip = (html) => html.replace(png, 'PNG');
    assert.equal(strip(ours), strip(native));
    const pixels = (html) => [...html.matchAll(png)].map((m) => pngContent(Buffer.from(m[1], 'base64')));
    assert.deepEqual(pixels(ours), pixels(native));
  });
}

test('a document from any kind of bytes, and pictures() in one pass', () => {
  const path = documents().find((p) => p.endsWith('smiley.raster'));
  const doc = readFileSync(path);
  const copy = new Uint8Array(doc);
  assert.equal(pkg.listing(copy.buffer), pkg.listing(doc));
  const all = pkg.pictures(doc);
  assert.equal(all.length, pkg.list(doc).length);
  assert.deepEqual(all[0].data, pkg.picture(doc, 0).data);
  assert.equal(pkg.fileOf(doc, 0, 'smiley').name, 'smiley-000.png');
  assert.throws(() => pkg.list('not bytes'), TypeError);
});

test('picture numbers: what is not a non-negative integer is refused as such', () => {
  const doc = readFileSync(documents().find((p) => p.endsWith('pictures.d')));
  const cases = [['0', TypeError], [0n, TypeError], [undefined, TypeError], [null, TypeError], [-1, RangeError],
    [0.5, RangeError], [NaN, RangeError], [Infinity, RangeError]];
  for (const [n, kind] of cases) {
    assert.throws(() => pkg.picture(doc, n), kind, String(n));
    assert.throws(() => pkg.open(doc).picture(n), kind, String(n));
  }
  const rows = pkg.pictures(doc);
  const bad = rows.find((r) => r.status !== 'ok');
  assert.throws(() => pkg.fileData(bad), { message: bad.status });
  assert.throws(() => pkg.picture(doc, rows.length), { message: `no object ${rows.length}: the document holds ${rows.length} objects` });
});

test('an opened document answers as the functions do, and reads forward once', () => {
  const doc = readFileSync(documents().find((p) => p.endsWith('pictures.d')));
  const opened = pkg.open(doc);
  assert.equal(opened.listing(), pkg.listing(doc));
  for (const row of pkg.list(doc)) {
    if (row.status !== 'ok') continue;
    assert.deepEqual(opened.fileOf(row.num, 'x'), pkg.fileOf(doc, row.num, 'x'));
  }
  assert.deepEqual(opened.picture(0), pkg.picture(doc, 0));  // back to the start
  assert.equal(opened.toHTML(), pkg.toHTML(doc));
  opened.close();
  assert.throws(() => opened.list(), /closed/);
});

// The packed tarball installed into an empty folder, as a user installs it;
// its one dependency comes from npm's cache, which the build filled from
// the lock file.
function install(extra = []) {
  const tarball = readdirSync(webBuild).find((name) => /^andrew2pbm-.*\.tgz$/.test(name));
  assert.ok(tarball, 'no packed tarball');
  const folder = mkdtempSync(join(tmpdir(), 'andrew2pbm-install-'));
  installed.add(folder);
  writeFileSync(join(folder, 'package.json'), '{"name": "install-test", "version": "1.0.0", "type": "module"}\n');
  execFileSync('npm', ['install', '--prefer-offline', '--no-audit', '--no-fund', join(webBuild, tarball), ...extra],
    { cwd: folder, stdio: 'ignore' });
  return folder;
}

const example = documents().find((p) => p.endsWith('pictures.d'));

test('the packed tarball installs and works through import and require', () => {
  const folder = install();
  writeFileSync(join(folder, 'use.mjs'),
    `import { readFileSync } from 'node:fs';\nimport { listing } from 'andrew2pbm';\n` +
    `process.stdout.write(listing(readFileSync(${JSON.stringify(example)})));\n`);
  assert.equal(execFileSync('node', ['use.mjs'], { cwd: folder }).toString(), run(['--list', example]).out.toString());
  writeFileSync(join(folder, 'use.cjs'),
    `const { readFileSync } = require('node:fs');\nconst { ready } = require('andrew2pbm');\n` +
    `ready().then((a2p) => process.stdout.write(a2p.listing(readFileSync(${JSON.stringify(example)}))));\n`);
  assert.equal(execFileSync('node', ['use.cjs'], { cwd: folder }).toString(), run(['--list', example]).out.toString());
});

test('a bundler builds the browser entry, which is handed its module', (t) => {
  let folder;
  try {
    folder = install(['esbuild@0.24']);
  } catch {
    t.skip('esbuild could not be installed here');
    return;
  }
  writeFileSync(join(folder, 'app.mjs'),
    `import { init, listing } from 'andrew2pbm';\nimport { readFileSync } from 'node:fs';\n` +
    `await init(readFileSync(process.argv[2]));\n` +
    `process.stdout.write(listing(readFileSync(${JSON.stringify(example)})));\n`);
  execFileSync(join(folder, 'node_modules', '.bin', 'esbuild'), ['app.mjs', '--bundle', '--format=esm',
    '--platform=browser', '--external:node:fs', '--outfile=bundle.mjs'], { cwd: folder, stdio: 'ignore' });
  const bundle = readFileSync(join(folder, 'bundle.mjs'), 'utf8');
  assert.ok(!/from ["']node:fs\/promises["']/.test(bundle), 'the browser entry pulled in a node module');
  const out = execFileSync('node', ['bundle.mjs', join(folder, 'node_modules', 'andrew2pbm', 'andrew2pbm.wasm')],
    { cwd: folder }).toString();
  assert.equal(out, run(['--list', example]).out.toString());
});

test.after(() => {
  for (const folder of installed) rmSync(folder, { recursive: true, force: true });
});
