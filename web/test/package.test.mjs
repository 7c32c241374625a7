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

test('the packed tarball installs offline into an empty folder and works', () => {
  const tarball = readdirSync(webBuild).find((name) => /^andrew2pbm-.*\.tgz$/.test(name));
  assert.ok(tarball, 'no packed tarball');
  const folder = mkdtempSync(join(tmpdir(), 'andrew2pbm-install-'));
  try {
    writeFileSync(join(folder, 'package.json'), '{"name": "install-test", "version": "1.0.0", "type": "module"}\n');
    execFileSync('npm', ['install', '--offline', '--no-audit', '--no-fund', '--cache', join(folder, 'empty-cache'),
      join(webBuild, tarball)], { cwd: folder, stdio: 'ignore' });
    const example = documents().find((p) => p.endsWith('pictures.d'));
    writeFileSync(join(folder, 'use.mjs'),
      `import { readFileSync } from 'node:fs';\nimport { listing } from 'andrew2pbm';\n` +
      `process.stdout.write(listing(readFileSync(${JSON.stringify(example)})));\n`);
    const out = execFileSync('node', ['use.mjs'], { cwd: folder }).toString();
    assert.equal(out, run(['--list', example]).out.toString());
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});
