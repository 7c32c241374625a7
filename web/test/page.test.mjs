// The page in headless Chromium, driven over the DevTools protocol through a
// pipe, on a server this test starts on 127.0.0.1 and stops: each document
// opened with ?src=, its listing table and every saved file against the
// native program, one picture opened full size. Screenshots of the gallery
// and of the opened picture are kept in build-web/test-artifacts/.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { createReadStream, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { basename, extname, join, normalize } from 'node:path';
import { documents, pngContent, run, webBuild } from './common.mjs';

const site = join(webBuild, 'site');
const artifacts = join(webBuild, 'test-artifacts');
const browser = ['chromium', 'chromium-browser', 'google-chrome'].find(
  (name) => spawnSync(name, ['--version'], { stdio: 'ignore' }).status === 0);

const MIME = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm',
};

// The site, and each document under /docs/NAME, read in place.
const docs = new Map(documents().map((path) => [basename(path), path]));
let server;
let origin;

// A document of 500 pictures: our example document, 100 times.
const many = Buffer.from(readFileSync(docs.get('pictures.d'), 'latin1').repeat(100), 'latin1');
// 80 KB that claim a 40000 x 40000 raster, every row empty (valid: 200 MB of
// white); a document with no picture; a file that is no document.
const huge = Buffer.from('\\begindata{text,1}\n\\begindata{raster,2}\n2 0 0 0 0 0 0 0\nbits 2 40000 40000\n' +
  '|\n'.repeat(40000) + '\\enddata{raster,2}\n\\view{rasterview,2,0,0,0}\nA huge raster.\\\n\\enddata{text,1}\n');
const plain = Buffer.from('\\begindata{text,1}\n\\template{default}\n\\bold{No pictures} here.\\\n\\enddata{text,1}\n');
const foreign = Buffer.from('Just a note,\nno Andrew document.\n');
const made = new Map([['/huge.d', huge], ['/plain.d', plain], ['/foreign.txt', foreign], ['/many.d', many]]);

function serve(request, response) {
  const path = decodeURIComponent(new URL(request.url, 'http://x').pathname);
  if (made.has(path)) {
    response.writeHead(200, { 'content-type': 'application/octet-stream' }).end(made.get(path));
    return;
  }
  let file = null;
  if (path.startsWith('/docs/')) file = docs.get(path.slice(6)) ?? null;
  else {
    const inSite = normalize(join(site, path === '/' ? 'index.html' : path));
    if (inSite.startsWith(site) && existsSync(inSite) && statSync(inSite).isFile()) file = inSite;
  }
  if (file === null) {
    response.writeHead(404).end();
    return;
  }
  response.writeHead(200, { 'content-type': MIME[extname(file)] ?? 'application/octet-stream' });
  createReadStream(file).pipe(response);
}

// A DevTools connection over Chromium's pipe: requests on its descriptor 3,
// answers and events on 4, each a JSON text ended by a NUL byte.
class DevTools {
  constructor(child) {
    this.child = child;
    this.next = 0;
    this.waiting = new Map();
    this.text = '';
    child.stdio[4].setEncoding('utf8');
    child.stdio[4].on('data', (chunk) => {
      this.text += chunk;
      let end;
      while ((end = this.text.indexOf('\0')) >= 0) {
        const message = JSON.parse(this.text.slice(0, end));
        this.text = this.text.slice(end + 1);
        const wait = this.waiting.get(message.id);
        if (wait === undefined) continue;
        this.waiting.delete(message.id);
        if (message.error) wait.reject(new Error(`${wait.method}: ${message.error.message}`));
        else wait.resolve(message.result);
      }
    });
  }

  send(method, params = {}, sessionId = this.session) {
    const id = ++this.next;
    this.child.stdio[3].write(JSON.stringify({ id, method, params, sessionId }) + '\0');
    return new Promise((resolve, reject) => this.waiting.set(id, { resolve, reject, method }));
  }

  async evaluate(expression) {
    const r = await this.send('Runtime.evaluate', { expression, awaitPromise: true, returnByValue: true });
    if (r.exceptionDetails) throw new Error(`in the page: ${r.exceptionDetails.exception?.description ?? r.exceptionDetails.text}`);
    return r.result.value;
  }

  async until(expression, what, seconds = 60) {
    const stop = Date.now() + seconds * 1000;
    for (;;) {
      if (await this.evaluate(expression)) return;
      if (Date.now() > stop) throw new Error(`timed out waiting for ${what}`);
      await new Promise((r) => setTimeout(r, 50));
    }
  }

  async screenshot(name) {
    const { data } = await this.send('Page.captureScreenshot', { format: 'png' });
    mkdirSync(artifacts, { recursive: true });
    writeFileSync(join(artifacts, name), Buffer.from(data, 'base64'));
  }
}

let chrome;
let devtools;
let profile;

before(async () => {
  if (!browser) return;
  server = createServer(serve);
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  profile = mkdtempSync(join(tmpdir(), 'andrew2pbm-chromium-'));
  chrome = spawn(browser, ['--headless=new', '--no-sandbox', '--disable-gpu', '--no-first-run',
    '--disable-extensions', '--remote-debugging-pipe', `--user-data-dir=${profile}`, 'about:blank'],
  { stdio: ['ignore', 'ignore', 'ignore', 'pipe', 'pipe'] });
  devtools = new DevTools(chrome);
  const { targetId } = await devtools.send('Target.createTarget', { url: 'about:blank' }, undefined);
  const { sessionId } = await devtools.send('Target.attachToTarget', { targetId, flatten: true }, undefined);
  devtools.session = sessionId;
  await devtools.send('Page.enable');
  await devtools.send('Emulation.setDeviceMetricsOverride', { width: 1200, height: 900, deviceScaleFactor: 1, mobile: false });
});

after(async () => {
  if (chrome) {
    const exited = new Promise((resolve) => chrome.once('exit', resolve));
    devtools.send('Browser.close', {}, undefined).catch(() => chrome.kill());
    await exited;
  }
  if (server) await new Promise((resolve) => server.close(resolve));
  // Chromium's helper processes may still be letting go of its profile.
  if (profile) rmSync(profile, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
});

async function load(name) {
  await devtools.send('Page.navigate', { url: `${origin}/?src=/docs/${encodeURIComponent(name)}` });
  await devtools.until(`document.body?.dataset.ready === 'true'`, `${name} to be shown`);
}

const skip = browser ? false : 'no Chromium on this machine';

for (const [name, path] of docs) {
  test(`the page shows and saves every picture of ${name} as the program does`, { skip }, async () => {
    await load(name);
    const native = run(['--list', path]).out.toString().split('\n').slice(1, -1);
    const table = await devtools.evaluate(`[...document.querySelectorAll('#listing tbody tr')]
      .map((tr) => tr.dataset.num + '|' + [...tr.cells].map((td) => td.textContent).join(' '))`);
    assert.deepEqual(table, native.map((line) => `${line.split(' ')[0]}|${line}`));

    // A file is made when it is first wanted: each Save is focused, as a
    // keyboard user would, and then holds its file.
    await devtools.evaluate(`for (const a of document.querySelectorAll('a.save')) a.focus()`);
    await devtools.until(`[...document.querySelectorAll('a.save')].every((a) => a.href.startsWith('blob:'))`,
      'every Save to hold its file');
    const saved = await devtools.evaluate(`Promise.all([...document.querySelectorAll('a.save')].map(async (a) => {
      const bytes = new Uint8Array(await (await fetch(a.href)).arrayBuffer());
      let text = '';
      for (const b of bytes) text += String.fromCharCode(b);
      return { num: a.dataset.num, name: a.download, scheme: new URL(a.href).protocol, data: btoa(text) };
    }))`);
    const root = name.includes('.') ? name.slice(0, name.lastIndexOf('.')) : name;
    const good = native.filter((line) => line.endsWith(' ok'));
    assert.equal(saved.length, good.length);
    for (const file of saved) {
      const [, type] = native[Number(file.num)].split(' ');
      assert.equal(file.scheme, 'blob:');
      const ext = { raster: 'png', jpeg: 'jpg', zip: 'svg', figure: 'svg', fad: 'svg' }[type] ?? type;
      assert.equal(file.name, `${root}-${file.num.padStart(3, '0')}.${ext}`);
      const data = Buffer.from(file.data, 'base64');
      if (type === 'raster')
        assert.deepEqual(pngContent(data), pngContent(run(['--object', file.num, '--png', path]).out), file.name);
      else
        assert.deepEqual(data, run(['--object', file.num, path]).out, file.name);
    }
  });
}

test('the reading view shows each document as --html writes it', { skip }, async () => {
  const strip = (html) => html.replace(/data:image\/png;base64,[A-Za-z0-9+/=]*/g, 'PNG');
  for (const name of ['pictures.d', 'ezscan.help', 'glied-mail.d']) {
    if (!docs.has(name)) continue;
    await load(name);
    await devtools.until(`document.body.dataset.read === 'true'`, `${name} to be read`);
    const html = await devtools.evaluate(`document.getElementById('reader').srcdoc`);
    assert.equal(strip(html), strip(run(['--html', docs.get(name)]).out.toString()), name);
    // Shown in place: the frame's document holds every listed picture, loaded.
    await devtools.until(`(() => { const d = document.getElementById('reader').contentDocument;
      return d && d.readyState === 'complete' && [...d.images].every((i) => i.complete); })()`, 'its pictures');
    const shown = await devtools.evaluate(`[...document.getElementById('reader').contentDocument
      .querySelectorAll('[data-num]')].map((e) => Number(e.dataset.num))`);
    const listed = run(['--list', docs.get(name)]).out.toString().split('\n').length - 2;
    assert.deepEqual(shown, [...Array(listed).keys()], name);
  }
  await devtools.screenshot('reading.png');
});

test('a picture opens full size, and the page is captured', { skip }, async () => {
  const name = 'pictures.d';  // our own: its screenshot is the README's
  await load(name);
  await devtools.screenshot('gallery.png');
  const first = await devtools.evaluate(`(() => {
    document.querySelector('.card:not(.bad) .open').click();
    return Number(document.querySelector('.card:not(.bad)').dataset.num);
  })()`);
  await devtools.until(`document.getElementById('viewer').open && document.getElementById('viewer-image').complete &&
    document.getElementById('viewer-image').naturalWidth > 0`, 'the picture to open');
  const shown = await devtools.evaluate(`[document.getElementById('viewer-image').naturalWidth,
    document.getElementById('viewer-image').naturalHeight]`);
  const row = run(['--list', docs.get(name)]).out.toString().split('\n')[first + 1].split(' ');
  assert.deepEqual(shown, [Number(row[3]), Number(row[4])]);
  await devtools.screenshot('picture.png');

  // At 200% zoom the page is half as wide: everything still fits and reads.
  await devtools.evaluate(`document.getElementById('viewer').close()`);
  await devtools.send('Emulation.setDeviceMetricsOverride', { width: 600, height: 900, deviceScaleFactor: 2, mobile: false });
  const overflow = await devtools.evaluate(`document.documentElement.scrollWidth - document.documentElement.clientWidth`);
  assert.equal(overflow, 0, 'the page scrolls sideways at 200% zoom');
  await devtools.screenshot('zoomed.png');
  await devtools.send('Emulation.setDeviceMetricsOverride', { width: 1200, height: 900, deviceScaleFactor: 1, mobile: false });
});

test('a huge raster is listed with its size and not shown; the page answers throughout', { skip }, async (t) => {
  await devtools.send('Page.navigate', { url: `${origin}/?src=/huge.d` });
  // How long the page takes to answer while the worker reads: reported, not
  // judged (timing is a benchmark's matter).
  let longest = 0;
  for (;;) {
    const asked = Date.now();
    const ready = await devtools.evaluate(`document.body?.dataset.ready === 'true'`);
    longest = Math.max(longest, Date.now() - asked);
    if (ready) break;
    if (Date.now() - asked > 60000) throw new Error('the huge raster was never shown');
    await new Promise((r) => setTimeout(r, 20));
  }
  t.diagnostic(`a 40000 x 40000 raster: the page's longest answer while reading was ${longest} ms`);
  const state = await devtools.evaluate(`({ note: document.querySelector('.card .thumb').textContent,
    status: document.getElementById('status').textContent,
    html: document.getElementById('reader').srcdoc.includes('too large to show here') })`);
  assert.match(state.note, /Too large to show here \(40000 × 40000\)/);
  assert.match(state.status, /^1 picture: 1 good, 0 bad/);
  assert.ok(state.html, 'the reading view names the raster instead of showing it');
});

test('no pictures, and no document, are said so; the same file chosen twice is read twice', { skip }, async () => {
  for (const [path, kind] of [['/plain.d', 'empty'], ['/foreign.txt', 'foreign']]) {
    await devtools.send('Page.navigate', { url: `${origin}/?src=${path}` });
    await devtools.until(`document.body?.dataset.ready === 'true'`, path);
    assert.equal(await devtools.evaluate(`document.getElementById('status').dataset.kind`), kind, path);
  }
  await devtools.send('Page.navigate', { url: `${origin}/` });
  await devtools.until(`document.readyState === 'complete'`, 'the page');
  const { root } = await devtools.send('DOM.getDocument');
  const { nodeId } = await devtools.send('DOM.querySelector', { nodeId: root.nodeId, selector: '#file' });
  for (let time = 1; time <= 2; ++time) {
    await devtools.evaluate(`delete document.body.dataset.ready; document.getElementById('document-name').textContent = ''`);
    await devtools.send('DOM.setFileInputFiles', { nodeId, files: [docs.get('pictures.d')] });
    await devtools.until(`document.body?.dataset.ready === 'true'`, `the file, time ${time}`);
    assert.equal(await devtools.evaluate(`document.getElementById('document-name').textContent`), 'pictures.d');
    assert.equal(await devtools.evaluate(`document.getElementById('chosen').textContent`), 'pictures.d');
  }
});

// How long a document of hundreds of pictures (our example 100 times)
// takes to show: reported, not judged (a benchmark's matter, not a test's).
test('a document of hundreds of pictures', { skip }, async (t) => {
  const rows = run(['--list', docs.get('pictures.d')]).out.toString().trim().split('\n').slice(1);
  const pictures = 100 * rows.length;
  const good = 100 * rows.filter((line) => line.endsWith(' ok')).length;
  const start = Date.now();
  await devtools.send('Page.navigate', { url: `${origin}/?src=/many.d` });
  await devtools.until(`document.querySelectorAll('#gallery li').length === ${pictures}`, 'the cards');
  const cards = Date.now() - start;
  await devtools.until(`document.body?.dataset.ready === 'true'`, 'the document');
  const ready = Date.now() - start;
  assert.equal(await devtools.evaluate(`document.querySelectorAll('a.save').length`), good);
  t.diagnostic(`${pictures} pictures: cards shown after ${cards} ms, the document and its reading view after ${ready} ms`);
});
