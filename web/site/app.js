// The page: a document opened from a file, a drop, or ?src=URL on this site;
// the whole document to read, as `andrew2pbm --html` writes it, in a frame
// that runs nothing of it; every picture as a card, each saved as --extract names it, all of them as
// one zip, and the listing as --list gives it. Everything happens here in the
// browser.
import { FILE_TYPES, fileData, fileName, listLine, pictures, ready, toHTML } from './lib/browser.js';
import { zipSync } from 'fflate';

const $ = (id) => document.getElementById(id);

let current = null;  // { root, pictures, urls, observer }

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

// A good picture's file, made when first asked for.
function urlOf(p) {
  if (!current.urls[p.num]) current.urls[p.num] = URL.createObjectURL(new Blob([fileData(p)], { type: FILE_TYPES[p.type]?.mime }));
  return current.urls[p.num];
}

function forget() {
  if (current === null) return;
  current.observer.disconnect();
  for (const url of current.urls) if (url) URL.revokeObjectURL(url);
  if (current.zip) URL.revokeObjectURL(current.zip);
  if (current.html) URL.revokeObjectURL(current.html);
  current = null;
}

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

function card(p) {
  const li = document.createElement('li');
  li.className = p.status === 'ok' ? 'card' : 'card bad';
  li.dataset.num = p.num;
  const figure = document.createElement('figure');
  const caption = document.createElement('figcaption');
  caption.textContent = `#${p.num} ${p.type} · ${sizeText(p)} · depth ${p.depth} · line ${p.line}` +
    (p.status === 'ok' ? '' : ` · ${p.status}`);
  if (p.status === 'ok') {
    const open = document.createElement('button');
    open.type = 'button';
    open.className = 'open';
    open.setAttribute('aria-label', `Open ${describe(p)} full size`);
    const thumb = document.createElement('div');
    thumb.className = 'thumb';
    const img = document.createElement('img');
    img.alt = describe(p);
    // A raster is drawn crisp, pixel by pixel, where it is shown at its size
    // or larger; shrunk to a thumbnail it is smoothed instead of aliased.
    if (p.type === 'raster') img.addEventListener('load', () => sharpen(img));
    thumb.append(img);
    open.append(thumb);
    open.addEventListener('click', () => view(p));
    figure.append(open, caption);
    li.append(figure);
  } else {
    const thumb = document.createElement('div');
    thumb.className = 'thumb';
    thumb.setAttribute('role', 'img');
    thumb.setAttribute('aria-label', describe(p));
    thumb.textContent = p.status;
    figure.append(thumb, caption);
    li.append(figure);
  }
  return li;
}

function sharpen(img) {
  const scale = Math.min(img.clientWidth / img.naturalWidth, img.clientHeight / img.naturalHeight);
  img.classList.toggle('raster', scale * devicePixelRatio >= 1);
}

function saveLink(p) {
  const a = document.createElement('a');
  a.className = 'save button';
  a.dataset.num = p.num;
  a.href = urlOf(p);
  a.download = fileName(current.root, p.num, p.type);
  a.textContent = 'Save';
  a.setAttribute('aria-label', `Save picture ${p.num} as ${a.download}`);
  return a;
}

function view(p) {
  const img = $('viewer-image');
  img.src = urlOf(p);
  img.alt = describe(p);
  img.className = p.type === 'raster' ? 'raster fit' : 'fit';
  $('viewer-title').textContent = describe(p);
  const save = $('viewer-save');
  save.href = img.src;
  save.download = fileName(current.root, p.num, p.type);
  $('viewer-zoom').textContent = 'Actual size';
  $('viewer').showModal();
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

// Files and save links for every good picture, a few at a time so that the
// page stays responsive; then the zip of them all.
function prepare(good, from, started) {
  if (current === null || good !== current.good) return;
  const stop = performance.now() + 12;
  let i = from;
  for (; i < good.length && performance.now() < stop; ++i) {
    const p = good[i];
    current.cards[p.num].append(saveLink(p));
  }
  if (i < good.length) {
    soon(() => prepare(good, i, started));
    return;
  }
  const files = {};
  for (const p of good) files[fileName(current.root, p.num, p.type)] = [fileData(p), { level: p.type === 'raster' ? 6 : 0 }];
  current.zip = URL.createObjectURL(new Blob([zipSync(files)], { type: 'application/zip' }));
  const all = $('save-all');
  all.href = current.zip;
  all.download = `${current.root}.zip`;
  all.setAttribute('aria-disabled', good.length === 0 ? 'true' : 'false');
  document.body.dataset.ready = 'true';
  const bad = current.pictures.length - good.length;
  if (current.pictures.length === 0) {
    say(current.andrew ? `${current.name} holds no pictures; its text is shown below.`
      : `${current.name} is not an Andrew Toolkit document; it is shown below as plain text.`,
    current.andrew ? 'empty' : 'foreign');
    return;
  }
  say(`${current.pictures.length} picture${current.pictures.length === 1 ? '' : 's'}: ${good.length} good, ` +
    `${bad} bad. Read in ${Math.round(started)} ms.`);
}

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

// The reading view: the document as HTML, in a sandboxed frame.
function read(reading, bytes) {
  if (current !== reading) return;
  let html;
  try {
    html = toHTML(bytes);
  } catch (e) {
    html = `<!DOCTYPE html><html lang="en"><title>Not shown</title><p>The document cannot be shown: ${e.message}</p>`;
  }
  $('reader').srcdoc = html;
  reading.html = URL.createObjectURL(new Blob([html], { type: 'text/html' }));
  const save = $('save-html');
  save.href = reading.html;
  save.download = `${reading.root}.html`;
  save.setAttribute('aria-disabled', 'false');
  document.body.dataset.read = 'true';
}

function open(name, bytes) {
  forget();
  delete document.body.dataset.ready;
  delete document.body.dataset.read;
  $('reader').srcdoc = '';
  $('save-html').setAttribute('aria-disabled', 'true');
  say(`Reading ${name}…`);
  const t0 = performance.now();
  let all;
  try {
    all = pictures(bytes);
  } catch (e) {
    say(`${name} could not be read: ${e.message}`, 'error');
    return;
  }
  const gallery = $('gallery');
  const rows = $('listing').tBodies[0];
  gallery.replaceChildren();
  rows.replaceChildren();
  const observer = new IntersectionObserver((entries) => {
    for (const entry of entries) {
      if (!entry.isIntersecting) continue;
      const li = entry.target;
      const p = current.pictures[Number(li.dataset.num)];
      const img = li.querySelector('img');
      if (img && !img.src) img.src = urlOf(p);
      observer.unobserve(li);
    }
  }, { rootMargin: '200px' });
  const good = all.filter((p) => p.status === 'ok');
  current = { name, root: rootOf(name), pictures: all, good, urls: [], observer, cards: [], andrew: isAndrew(bytes) };
  const cards = document.createDocumentFragment();
  const lines = document.createDocumentFragment();
  for (const p of all) {
    const li = card(p);
    current.cards.push(li);
    cards.append(li);
    lines.append(listingRow(p));
  }
  gallery.append(cards);
  rows.append(lines);
  for (const li of gallery.children) if (li.querySelector('img')) observer.observe(li);
  $('document-name').textContent = name;
  $('result').hidden = false;
  $('save-all').setAttribute('aria-disabled', 'true');
  if (all.length > 0) say(`${all.length} pictures; preparing their files…`);
  const reading = current;
  soon(() => read(reading, bytes));
  prepare(good, 0, performance.now() - t0);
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
  if (!moduleReady) {
    say(moduleFailed ?? 'The reader is still loading; try again in a moment.', 'error');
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
$('viewer-close').addEventListener('click', () => $('viewer').close());
addEventListener('resize', () => {
  for (const img of document.querySelectorAll('#gallery img')) if (img.complete && img.src) sharpen(img);
});
$('viewer-zoom').addEventListener('click', () => {
  const img = $('viewer-image');
  img.classList.toggle('fit');
  $('viewer-zoom').textContent = img.classList.contains('fit') ? 'Actual size' : 'Fit to window';
});

// The reader itself: until it is loaded nothing can be read; if it cannot
// be, the page says so.
let moduleReady = false;
let moduleFailed = null;
try {
  await ready();
  moduleReady = true;
} catch (e) {
  moduleFailed = `The reader could not be loaded, so no document can be read here: ${e.message}`;
  say(moduleFailed, 'error');
}

// ?src=URL: a document on this site.
const src = new URLSearchParams(location.search).get('src');
if (src !== null && moduleReady) {
  const url = new URL(src, location.href);
  if (url.origin !== location.origin) {
    say('Only documents from this site can be opened by their address.', 'error');
  } else {
    say(`Loading ${url.pathname}…`);
    $('chosen').textContent = decodeURIComponent(url.pathname.split('/').pop());
    fetch(url)
      .then((r) => {
        if (!r.ok) throw new Error(`${r.status} ${r.statusText}`);
        return r.arrayBuffer();
      })
      .then((b) => open(decodeURIComponent(url.pathname.split('/').pop()), new Uint8Array(b)))
      .catch((e) => say(`Can't load ${url.pathname}: ${e.message}`, 'error'));
  }
}
