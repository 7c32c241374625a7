// andrew2pbm: Andrew Toolkit documents read by the same core as the
// andrew2pbm program, compiled to WebAssembly; what every entry point shares.
// index.js (node, ESM) and index.cjs (node, require) load the module from the
// package's folder; browser.js fetches it from beside itself, or is handed
// it (init).
//
//   open(bytes)         a document, opened once: its methods below, without
//                       the bytes, each picture read once however it is asked
//   list(bytes)         every picture's row, as `andrew2pbm --list` gives it
//   listing(bytes)      the same as --list's text
//   picture(bytes, n)   picture n, whole: { type, width, height, data }
//                       (a raster's packed rows, an image's file, a
//                       drawing's SVG)
//   pictures(bytes)     every picture's row, and a good one's data, in one pass
//   toPBM(bytes, n)     raster n as a raw PBM file
//   toPNG(bytes, n)     raster n as a 1-bit PNG file
//   fileOf(bytes, n)    picture n as the file --extract writes: { name, data }
//   toHTML(bytes)       the whole document as one HTML file (a string), as
//                       `andrew2pbm --html` writes it
//
// bytes: a Uint8Array, ArrayBuffer or node Buffer of the whole document;
// calls on the same bytes object reuse one opened document. A bad picture,
// or a number past the last, throws an Error whose message is the
// program's; a picture number that is not a non-negative integer throws a
// TypeError (not a number) or a RangeError.
import { encodePBM, encodePNG } from './png.js';

export { encodePBM, encodePNG };


// The module needs nothing of its host but memory: the C library's few
// system calls are never made on a document in memory, and fail if they are.
const ENOSYS = 52;
const fail = () => ENOSYS;
const imports = {
  env: { emscripten_notify_memory_growth() {} },
  wasi_snapshot_preview1: {
    proc_exit(code) {
      throw new Error(`andrew2pbm: the core exited with status ${code}`);
    },
    fd_close: fail,
    fd_seek: fail,
    fd_read: fail,
    fd_write: fail,
  },
};

let core = null;
let loading = null;

// Loads the module from source: its bytes (an ArrayBuffer or a typed array),
// a compiled WebAssembly.Module, a fetch Response, or a promise of any of
// these. Once loaded, later calls change nothing.
export function init(source) {
  if (loading === null) {
    loading = (async () => {
      let what = await source;
      if (typeof Response !== 'undefined' && what instanceof Response) {
        if (!what.ok) throw new Error(`andrew2pbm: can't load the module: ${what.status} ${what.statusText}`);
        what = await what.arrayBuffer();
      }
      const made = await WebAssembly.instantiate(what, imports);
      const instance = made instanceof WebAssembly.Instance ? made : made.instance;
      instance.exports._initialize();
      core = instance.exports;
    })();
    loading.catch(() => { loading = null; });  // a failed load may be tried again
  }
  return loading;
}

export function loaded() {
  return core !== null;
}

function need() {
  if (core === null) throw new Error('andrew2pbm: the module is not loaded yet: await ready() (or init()) first');
  return core;
}

const decoder = new TextDecoder();

function text(at) {
  const memory = new Uint8Array(core.memory.buffer);
  let end = at;
  while (memory[end] !== 0) ++end;
  return decoder.decode(memory.subarray(at, end));
}

function asBytes(bytes) {
  if (bytes instanceof Uint8Array) return bytes;
  if (bytes instanceof ArrayBuffer) return new Uint8Array(bytes);
  if (ArrayBuffer.isView(bytes)) return new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  throw new TypeError('andrew2pbm: a document is a Uint8Array, an ArrayBuffer or a Buffer');
}

// A picture number: a non-negative integer.
function checkNumber(n) {
  if (typeof n !== 'number') throw new TypeError(`andrew2pbm: a picture number is a number, not ${typeof n}`);
  if (!Number.isInteger(n) || n < 0) throw new RangeError(`andrew2pbm: bad object number '${n}'`);
}

function noObject(n, count) {
  return new Error(`no object ${n}: the document holds ${count} object${count === 1 ? '' : 's'}`);
}

// The module's memory for an opened document, let go when the document is
// closed or collected.
const collected = typeof FinalizationRegistry === 'undefined' ? null
  : new FinalizationRegistry((held) => release(held));

function release(held) {
  if (held.reader !== 0) core.a2p_close(held.reader);
  if (held.at !== 0) core.a2p_free(held.at);
  held.reader = 0;
  held.at = 0;
}

// A document in the module's memory with a reader over it: pictures are
// read forward; one asked for before the reader's place starts it again.
class Document {
  constructor(bytes) {
    const c = need();
    const data = asBytes(bytes);
    this.size = data.length;
    this.held = { at: c.a2p_alloc(data.length), reader: 0 };
    if (this.held.at === 0) throw new Error('out of memory');
    new Uint8Array(c.memory.buffer, this.held.at, data.length).set(data);
    this.next = 0;       // the number of the picture the reader gives next
    this.count = null;   // how many pictures, once known
    this.rows = null;    // every row, once listed
    collected?.register(this, this.held, this);
  }

  // Calls visit(num, reader) for each picture from number from on, until it
  // returns false; pictures come with their data when wanted(num) says so.
  each(from, visit, wanted = () => true) {
    const c = need();
    if (this.held.at === 0) throw new Error('andrew2pbm: the document is closed');
    if (this.held.reader === 0 || this.next > from) {
      if (this.held.reader !== 0) c.a2p_close(this.held.reader);
      this.held.reader = c.a2p_open(this.held.at, this.size);
      if (this.held.reader === 0) throw new Error('out of memory');
      this.next = 0;
    }
    for (;;) {
      const num = this.next;
      c.a2p_contents(this.held.reader, num >= from && wanted(num) ? 1 : 0);
      if (c.a2p_next(this.held.reader) !== 1) {
        this.count = num;
        return;
      }
      this.next = num + 1;
      if (num >= from && visit(num, this.held.reader) === false) return;
    }
  }

  list() {
    if (this.held.at === 0) throw new Error('andrew2pbm: the document is closed');
    if (this.rows === null) {
      const rows = [];
      this.each(0, (num, reader) => { rows.push(rowOf(num, reader)); }, () => false);
      this.rows = rows;
    }
    return this.rows.map((row) => ({ ...row }));
  }

  listing() {
    return [LIST_HEADER, ...this.list().map(listLine)].join('\n') + '\n';
  }

  pictures() {
    const all = [];
    this.each(0, (num, reader) => {
      const row = rowOf(num, reader);
      if (row.status === 'ok') row.data = dataOf(reader);
      all.push(row);
    });
    return all;
  }

  picture(n) {
    checkNumber(n);
    if (this.count !== null && n >= this.count) throw noObject(n, this.count);
    let found = null;
    this.each(n, (num, reader) => {
      const row = rowOf(num, reader);
      if (row.status !== 'ok') throw new Error(row.status);
      found = { type: row.type, width: row.width, height: row.height, data: dataOf(reader) };
      return false;
    }, (num) => num === n);
    if (found === null) throw noObject(n, this.count);
    return found;
  }

  raster(n) {
    const p = this.picture(n);
    if (p.type !== 'raster') throw new Error(`object ${n} is a ${p.type} picture, not a raster`);
    return p;
  }

  toPBM(n) {
    const p = this.raster(n);
    return encodePBM(p.width, p.height, p.data);
  }

  toPNG(n) {
    const p = this.raster(n);
    return encodePNG(p.width, p.height, p.data);
  }

  fileOf(n, root = 'picture') {
    const p = this.picture(n);
    return { name: fileName(root, n, p.type), data: fileData({ ...p, status: 'ok' }) };
  }

  toHTML() {
    const c = need();
    if (this.held.at === 0) throw new Error('andrew2pbm: the document is closed');
    const html = c.a2p_html(this.held.at, this.size);
    if (html === 0) throw new Error('out of memory');
    try {
      const text = decoder.decode(new Uint8Array(c.memory.buffer, c.a2p_html_text(html), c.a2p_html_size(html)));
      // Each raster's place is marked "\x01N\x01": its PNG goes there.
      const parts = text.split(/\x01(\d+)\x01/);
      for (let i = 1; i < parts.length; i += 2) {
        const n = Number(parts[i]);
        const width = c.a2p_html_raster_width(html, n);
        const height = c.a2p_html_raster_height(html, n);
        const rows = new Uint8Array(c.memory.buffer, c.a2p_html_raster_data(html, n), ((width + 7) >> 3) * height);
        parts[i] = `data:image/png;base64,${base64(encodePNG(width, height, rows))}`;
      }
      return parts.join('');
    } finally {
      c.a2p_html_free(html);
    }
  }

  close() {
    collected?.unregister(this);
    release(this.held);
  }
}

export function open(bytes) {
  return new Document(bytes);
}

// The documents opened for the functions below, by the bytes object they
// were given: asking again about the same bytes reads nothing twice.
const opened = new WeakMap();

function documentOf(bytes) {
  const key = typeof bytes === 'object' && bytes !== null ? bytes : null;
  if (key !== null) {
    const known = opened.get(key);
    if (known !== undefined && known.held.at !== 0) return known;
  }
  const doc = new Document(bytes);
  if (key !== null) opened.set(key, doc);
  return doc;
}

function rowOf(num, reader) {
  const width = core.a2p_width(reader);
  const height = core.a2p_height(reader);
  return {
    num,
    type: text(core.a2p_type(reader)),
    id: text(core.a2p_id(reader)),
    width: width >= 0 ? width : null,
    height: height >= 0 ? height : null,
    depth: core.a2p_depth(reader),
    line: core.a2p_line(reader),
    status: text(core.a2p_status(reader)),
  };
}

function dataOf(reader) {
  return new Uint8Array(core.memory.buffer, core.a2p_data(reader), core.a2p_size(reader)).slice();
}

export function list(bytes) {
  return documentOf(bytes).list();
}

// A row as a line of --list: unknown sizes are "-".
export function listLine(row) {
  const size = (v) => (v === null ? '-' : String(v));
  return `${row.num} ${row.type} ${row.id} ${size(row.width)} ${size(row.height)} ${row.depth} ${row.line} ${row.status}`;
}

export const LIST_HEADER = 'num type id width height depth line status';

export function listing(bytes) {
  return documentOf(bytes).listing();
}

export function pictures(bytes) {
  return documentOf(bytes).pictures();
}

export function picture(bytes, n) {
  return documentOf(bytes).picture(n);
}

export function toPBM(bytes, n) {
  return documentOf(bytes).toPBM(n);
}

export function toPNG(bytes, n) {
  return documentOf(bytes).toPNG(n);
}

// What --extract writes for each type of picture; and its MIME type.
export const FILE_TYPES = {
  raster: { extension: 'png', mime: 'image/png' },
  gif: { extension: 'gif', mime: 'image/gif' },
  jpeg: { extension: 'jpg', mime: 'image/jpeg' },
  zip: { extension: 'svg', mime: 'image/svg+xml' },
  figure: { extension: 'svg', mime: 'image/svg+xml' },
  fad: { extension: 'svg', mime: 'image/svg+xml' },
};

// The name --extract gives picture num of a document whose name, less its
// extension, is root: root-NNN.ext, NNN at least three digits.
export function fileName(root, num, type) {
  return `${root}-${String(num).padStart(3, '0')}.${FILE_TYPES[type]?.extension ?? 'bin'}`;
}

// A good picture (a row of pictures() with its data, or a picture()) as a
// file: a raster as PNG, an image as it is, a drawing as its SVG. A bad
// picture's row throws an Error with its message.
export function fileData(row) {
  if ((row.status !== undefined && row.status !== 'ok') || !(row.data instanceof Uint8Array))
    throw new Error(row.status !== undefined && row.status !== 'ok' ? row.status : 'andrew2pbm: the row holds no picture data');
  return row.type === 'raster' ? encodePNG(row.width, row.height, row.data) : row.data;
}

export function fileOf(bytes, n, root = 'picture') {
  return documentOf(bytes).fileOf(n, root);
}

// The whole document as one self-contained HTML file.
export function toHTML(bytes) {
  return documentOf(bytes).toHTML();
}

function base64(bytes) {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}
