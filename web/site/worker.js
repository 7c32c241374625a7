// The page's reading, off its main thread: the document opened in the
// WebAssembly module, listed, written as HTML, and each picture's file made
// when the page asks for it. A new worker reads each document, so that the
// module's memory goes with the document.
//
// Messages in:  { type: 'open', bytes, root }   { type: 'file', num }
//               { type: 'zip' }
// Messages out: { type: 'failed', message }     the module could not load
//               { type: 'listed', rows }        every picture's row, checked
//               { type: 'html', html }          the reading view
//               { type: 'file', num, data?, tooLarge?, message? }
//               { type: 'zip-part', data }      { type: 'zip-done' }
//               { type: 'error', message }      reading the document failed
import { fileData, fileName, open, ready } from './lib/browser.js';
import { Zip, ZipDeflate, ZipPassThrough } from './vendor/fflate.js';

// Pictures larger than this are listed but not made into files here: their
// rows alone would take the page's memory and time.
export const SHOWN_PIXELS_MAX = 64 * 1024 * 1024;

let doc = null;
let rows = [];
let root = 'document';
const loading = ready();

function tooLarge(row) {
  return row.type === 'raster' && row.width * row.height > SHOWN_PIXELS_MAX;
}

function file(num) {
  const row = rows[num];
  if (row === undefined || row.status !== 'ok') return { message: row?.status ?? 'no such picture' };
  if (tooLarge(row)) return { tooLarge: true };
  const p = doc.picture(num);
  return { data: fileData({ ...p, status: 'ok' }) };
}

// Every good picture in one zip, streamed out a part at a time: pictures
// that are compressed already (PNG, GIF, JPEG) stored, drawings deflated.
function zip() {
  const archive = new Zip((error, data, final) => {
    if (error) throw error;
    postMessage({ type: 'zip-part', data }, [data.buffer]);
    if (final) postMessage({ type: 'zip-done' });
  });
  for (const row of rows) {
    if (row.status !== 'ok' || tooLarge(row)) continue;
    const { data } = file(row.num);
    const name = fileName(root, row.num, row.type);
    const entry = row.type === 'zip' || row.type === 'figure' || row.type === 'fad' ? new ZipDeflate(name, { level: 6 }) : new ZipPassThrough(name);
    archive.add(entry);
    entry.push(data, true);
  }
  archive.end();
}

onmessage = async ({ data: message }) => {
  try {
    await loading;
  } catch (e) {
    postMessage({ type: 'failed', message: e.message });
    return;
  }
  try {
    switch (message.type) {
    case 'open':
      root = message.root;
      doc = open(message.bytes);
      rows = doc.list();
      postMessage({ type: 'listed', rows });
      postMessage({ type: 'html', html: doc.toHTML() });
      break;
    case 'file': {
      const made = file(message.num);
      postMessage({ type: 'file', num: message.num, ...made }, made.data ? [made.data.buffer] : []);
      break;
    }
    case 'zip':
      zip();
      break;
    }
  } catch (e) {
    postMessage({ type: 'error', message: e.message });
  }
};

// Whether the module loads, said at once.
loading.then(() => postMessage({ type: 'loaded' }), (e) => postMessage({ type: 'failed', message: e.message }));
