// The page: a document opened from a file, a drop, or ?src=URL on this site;
// the whole document to read, as `andrew2pbm --html` writes it, in a frame
// that runs nothing of it; every picture as a card, each saved as --extract
// names it, all of them as one zip, and the listing as --list gives it.
//
// The reading happens in a worker (worker.js), a new one for each document:
// this thread only lays out what the worker sends, so the page answers
// whatever the document. A picture's file is made when it is first needed
// (its card comes into view, its Save is focused or pressed, it is opened).
// Everything happens here in the browser.
import { FILE_TYPES, fileName, listLine } from './lib/core.js';

const $ = (id) => document.getElementById(id);
const SHOWN_PIXELS_MAX = 64 * 1024 * 1024;  // as worker.js

let current = null;  // the document shown: { name, root, rows, worker, urls, cards, ... }
let spare = null;    // a worker already loading the module, for the next document
let moduleFailed = null;

// The status line, and what kind of news it is: '' (under way or done),
// 'empty' (no pictures), 'foreign' (not an Andrew document), 'error'.
function say(text, kind = '') {
  $('status').textContent = text;
  $('status').dataset.kind = kind;
}

function rootOf(name) {
  const base = name.split(/[\\/]/).pop() || 'document';
  const dot = base.lastIndexOf('.');
  return dot > 0 ? base.slice(0, dot) : base;
}

function sizeText(p) {
  return p.width === null ? 'size unknown' : `${p.width} × ${p.height}`;
}

function describe(p) {
  return `Picture ${p.num}: ${p.type}, ${sizeText(p)}, depth ${p.depth}, line ${p.line}` +
    (p.status === 'ok' ? '' : `: ${p.status}`);
}

function tooLarge(p) {
  return p.type === 'raster' && p.width * p.height > SHOWN_PIXELS_MAX;
}

// Runs f once the page has handled what waits: a message to ourselves, which
// timers' clamping and throttling do not delay.
const channel = new MessageChannel();
const waiting = [];
channel.port1.onmessage = () => waiting.shift()();
function soon(f) {
  waiting.push(f);
  channel.port2.postMessage(null);
}

function newWorker() {
  const worker = new Worker(new URL('./worker.js', import.meta.url), { type: 'module' });
  worker.loaded = new Promise((resolve, reject) => {
    worker.addEventListener('message', function first({ data }) {
      if (data.type !== 'loaded' && data.type !== 'failed') return;
      worker.removeEventListener('message', first);
      if (data.type === 'loaded') resolve();
      else reject(new Error(data.message));
    });
    worker.addEventListener('error', (e) => reject(new Error(e.message || 'the reader could not start')));
  });
  worker.loaded.catch(() => {});
  return worker;
}

function forget() {
  if (current === null) return;
  current.observer.disconnect();
  current.worker.terminate();
  for (const url of current.urls.values()) URL.revokeObjectURL(url);
  if (current.zip) URL.revokeObjectURL(current.zip);
  if (current.html) URL.revokeObjectURL(current.html);
  current = null;
}

// ---------------------------------------------------------------- files

// Asks the worker for picture num's file, once; then(url) runs when it is
// there (at once if it is).
function withFile(num, then = () => {}) {
  const url = current.urls.get(num);
  if (url !== undefined) {
    then(url);
    return;
  }
  const waiters = current.waiters.get(num);
  if (waiters) {
    waiters.push(then);
    return;
  }
  current.waiters.set(num, [then]);
  current.worker.postMessage({ type: 'file', num });
}

function fileArrived(doc, { num, data, tooLarge: large, message }) {
  const waiters = doc.waiters.get(num) ?? [];
  doc.waiters.delete(num);
  if (!data) {
    const card = doc.cards[num];
    if (card) card.querySelector('.thumb').textContent = large ? 'Too large to show here' : message;
    return;
  }
  const p = doc.rows[num];
  const url = URL.createObjectURL(new Blob([data], { type: FILE_TYPES[p.type]?.mime }));
  doc.urls.set(num, url);
  const card = doc.cards[num];
  if (card) {
    const img = card.querySelector('img');
    if (img && !img.src) img.src = url;
    const save = card.querySelector('a.save');
    if (save) save.href = url;
  }
  for (const then of waiters) then(url);
}

// ---------------------------------------------------------------- cards

function listingRow(p) {
  const tr = document.createElement('tr');
  tr.dataset.num = p.num;
  if (p.status !== 'ok') tr.className = 'bad';
  for (const cell of listLine(p).split(' ').slice(0, 7).concat(p.status)) {
    const td = document.createElement('td');
    td.textContent = cell;
    tr.append(td);
  }
  return tr;
}

function saveLink(p) {
  const a = document.createElement('a');
  a.className = 'save button';
  a.dataset.num = p.num;
  a.href = '#';  // a link, reachable by keyboard, until its file is made
  a.download = fileName(current.root, p.num, p.type);
  a.textContent = 'Save';
  a.setAttribute('aria-label', `Save picture ${p.num} as ${a.download}`);
  const ask = () => withFile(p.num);
  a.addEventListener('focus', ask);
  a.addEventListener('pointerenter', ask);
  a.addEventListener('click', (e) => {
    if (a.href.startsWith('blob:')) return;
    e.preventDefault();
    withFile(p.num, (url) => {
      a.href = url;
      a.click();
    });
  });
  return a;
}

function card(p) {
  const li = document.createElement('li');
  li.className = p.status === 'ok' ? 'card' : 'card bad';
  li.dataset.num = p.num;
  const figure = document.createElement('figure');
  const caption = document.createElement('figcaption');
  caption.textContent = `#${p.num} ${p.type} · ${sizeText(p)} · depth ${p.depth} · line ${p.line}` +
    (p.status === 'ok' ? '' : ` · ${p.status}`);
  const thumb = document.createElement('div');
  thumb.className = 'thumb';
  if (p.status === 'ok' && !tooLarge(p)) {
    const open = document.createElement('button');
    open.type = 'button';
    open.className = 'open';
    open.setAttribute('aria-label', `Open ${describe(p)} full size`);
    const img = document.createElement('img');
    img.alt = describe(p);
    // A raster is drawn crisp, pixel by pixel, where it is shown at its size
    // or larger; shrunk to a thumbnail it is smoothed instead of aliased.
    if (p.type === 'raster') img.addEventListener('load', () => sharpen(img));
    thumb.append(img);
    open.append(thumb);
    open.addEventListener('click', () => view(p));
    figure.append(open, caption);
    li.append(figure, saveLink(p));
  } else {
    thumb.classList.add('note');
    thumb.setAttribute('role', 'img');
    thumb.setAttribute('aria-label', describe(p));
    thumb.textContent = p.status !== 'ok' ? p.status
      : `Too large to show here (${sizeText(p)}): the andrew2pbm program converts it`;
    figure.append(thumb, caption);
    li.append(figure);
  }
  return li;
}

function sharpen(img) {
  const scale = Math.min(img.clientWidth / img.naturalWidth, img.clientHeight / img.naturalHeight);
  img.classList.toggle('raster', scale * devicePixelRatio >= 1);
}

function view(p) {
  withFile(p.num, (url) => {
    const img = $('viewer-image');
    img.src = url;
    img.alt = describe(p);
    img.className = p.type === 'raster' ? 'raster fit' : 'fit';
    $('viewer-title').textContent = describe(p);
    const save = $('viewer-save');
    save.href = url;
    save.download = fileName(current.root, p.num, p.type);
    $('viewer-zoom').textContent = 'Actual size';
    $('viewer').showModal();
  });
}

// Cards and listing rows, a slice at a time so that the page answers while
// thousands are laid out.
function layOut(doc, from) {
  if (current !== doc) return;
  const stop = performance.now() + 12;
  const cards = document.createDocumentFragment();
  const lines = document.createDocumentFragment();
  let i = from;
  for (; i < doc.rows.length && performance.now() < stop; ++i) {
    const li = card(doc.rows[i]);
    doc.cards[i] = li;
    cards.append(li);
    lines.append(listingRow(doc.rows[i]));
  }
  $('gallery').append(cards);
  $('listing').tBodies[0].append(lines);
  for (let k = from; k < i; ++k)
    if (doc.cards[k].querySelector('img')) doc.observer.observe(doc.cards[k]);
  if (i < doc.rows.length) {
    soon(() => layOut(doc, i));
    return;
  }
  doc.laidOut = true;
  finish(doc);
}

// Both the cards and the reading view are there: the document is shown.
function finish(doc) {
  if (!doc.laidOut || doc.html === undefined) return;
  document.body.dataset.ready = 'true';
  const good = doc.rows.filter((p) => p.status === 'ok' && !tooLarge(p)).length;
  $('save-all').setAttribute('aria-disabled', good === 0 ? 'true' : 'false');
  if (doc.rows.length === 0) {
    say(doc.andrew ? `${doc.name} holds no pictures; its text is shown below.`
      : `${doc.name} is not an Andrew Toolkit document; it is shown below as plain text.`,
    doc.andrew ? 'empty' : 'foreign');
    return;
  }
  const bad = doc.rows.filter((p) => p.status !== 'ok').length;
  say(`${doc.rows.length} picture${doc.rows.length === 1 ? '' : 's'}: ${doc.rows.length - bad} good, ` +
    `${bad} bad. Read in ${Math.round(performance.now() - doc.started)} ms.`);
}

// ---------------------------------------------------------------- documents

// Whether the bytes hold a data object's begin marker at all.
function isAndrew(bytes) {
  const marker = new TextEncoder().encode('\\begindata{');
  for (let at = bytes.indexOf(marker[0]); at >= 0; at = bytes.indexOf(marker[0], at + 1)) {
    let i = 1;
    while (i < marker.length && bytes[at + i] === marker[i]) ++i;
    if (i === marker.length) return true;
  }
  return false;
}

function received(doc, { data }) {
  if (current !== doc) return;
  switch (data.type) {
  case 'listed':
    doc.rows = data.rows;
    if (doc.rows.length > 0) say(`${doc.rows.length} pictures; laying them out…`);
    layOut(doc, 0);
    break;
  case 'html': {
    doc.html = data.html;
    $('reader').srcdoc = data.html;
    doc.htmlUrl = URL.createObjectURL(new Blob([data.html], { type: 'text/html' }));
    const save = $('save-html');
    save.href = doc.htmlUrl;
    save.download = `${doc.root}.html`;
    save.setAttribute('aria-disabled', 'false');
    document.body.dataset.read = 'true';
    finish(doc);
    break;
  }
  case 'file':
    fileArrived(doc, data);
    break;
  case 'zip-part':
    doc.zipParts.push(data.data);
    break;
  case 'zip-done': {
    doc.zip = URL.createObjectURL(new Blob(doc.zipParts, { type: 'application/zip' }));
    doc.zipParts = [];
    const all = $('save-all');
    all.href = doc.zip;
    all.textContent = 'Save all (.zip)';
    if (doc.zipWanted) all.click();
    break;
  }
  case 'error':
    say(`${doc.name} could not be read: ${data.message}`, 'error');
    break;
  }
}

async function open(name, bytes) {
  forget();
  delete document.body.dataset.ready;
  delete document.body.dataset.read;
  $('reader').srcdoc = '';
  $('save-html').setAttribute('aria-disabled', 'true');
  const all = $('save-all');
  all.setAttribute('aria-disabled', 'true');
  all.removeAttribute('href');
  all.textContent = 'Save all (.zip)';
  $('gallery').replaceChildren();
  $('listing').tBodies[0].replaceChildren();
  say(`Reading ${name}…`);

  const worker = spare ?? newWorker();
  spare = null;
  const doc = {
    name, root: rootOf(name), rows: [], worker, urls: new Map(), waiters: new Map(), cards: [],
    andrew: isAndrew(bytes), started: performance.now(), zipParts: [], laidOut: false,
  };
  doc.observer = new IntersectionObserver((entries) => {
    for (const entry of entries) {
      if (!entry.isIntersecting) continue;
      doc.observer.unobserve(entry.target);
      withFile(Number(entry.target.dataset.num));
    }
  }, { rootMargin: '200px' });
  current = doc;
  worker.onmessage = (e) => received(doc, e);
  worker.onerror = (e) => {
    if (current === doc) say(`${name} could not be read: ${e.message || 'the reader stopped'}`, 'error');
  };
  try {
    await worker.loaded;
  } catch (e) {
    say(`The reader could not be loaded, so no document can be read here: ${e.message}`, 'error');
    return;
  }
  if (current !== doc) return;
  $('document-name').textContent = name;
  $('result').hidden = false;
  worker.postMessage({ type: 'open', bytes, root: doc.root }, [bytes.buffer]);
  spare = newWorker();  // the next document's, loading meanwhile
}

async function openFile(file) {
  $('chosen').textContent = file.name;
  let bytes;
  try {
    bytes = new Uint8Array(await file.arrayBuffer());
  } catch (e) {
    say(`${file.name} could not be read: ${e.message}`, 'error');
    return;
  }
  if (moduleFailed !== null) {
    say(moduleFailed, 'error');
    return;
  }
  open(file.name, bytes);
}

$('file').addEventListener('change', (e) => {
  if (e.target.files.length > 0) openFile(e.target.files[0]);
  e.target.value = '';  // the same file chosen again is read again
});
document.addEventListener('dragover', (e) => {
  e.preventDefault();
  document.body.classList.add('dragging');
});
document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
document.addEventListener('drop', (e) => {
  e.preventDefault();
  document.body.classList.remove('dragging');
  if (e.dataTransfer.files.length > 0) openFile(e.dataTransfer.files[0]);
});
$('save-all').addEventListener('click', (e) => {
  const all = $('save-all');
  if (current === null || all.href) return;
  e.preventDefault();
  if (current.zipWanted) return;
  current.zipWanted = true;
  all.textContent = 'Preparing the zip…';
  current.worker.postMessage({ type: 'zip' });
});
$('viewer-close').addEventListener('click', () => $('viewer').close());
addEventListener('resize', () => {
  for (const img of document.querySelectorAll('#gallery img')) if (img.complete && img.src) sharpen(img);
});
$('viewer-zoom').addEventListener('click', () => {
  const img = $('viewer-image');
  img.classList.toggle('fit');
  $('viewer-zoom').textContent = img.classList.contains('fit') ? 'Actual size' : 'Fit to window';
});

// The reader itself: if it cannot load, the page says so at once.
spare = newWorker();
try {
  await spare.loaded;
} catch (e) {
  moduleFailed = `The reader could not be loaded, so no document can be read here: ${e.message}`;
  say(moduleFailed, 'error');
}

// ?src=URL: a document on this site.
const src = new URLSearchParams(location.search).get('src');
if (src !== null && moduleFailed === null) {
  const url = new URL(src, location.href);
  if (url.origin !== location.origin) {
    say('Only documents from this site can be opened by their address.', 'error');
  } else {
    const name = decodeURIComponent(url.pathname.split('/').pop());
    say(`Loading ${url.pathname}…`);
    $('chosen').textContent = name;
    fetch(url)
      .then((r) => {
        if (!r.ok) throw new Error(`${r.status} ${r.statusText}`);
        return r.arrayBuffer();
      })
      .then((b) => open(name, new Uint8Array(b)))
      .catch((e) => say(`Can't load ${url.pathname}: ${e.message}`, 'error'));
  }
}
