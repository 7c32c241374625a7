// andrew2pbm: the pictures of Andrew Toolkit documents, read by the same core
// as the andrew2pbm program, compiled to WebAssembly. Runs in node (18 and
// later) and in browsers; the document is read where the code runs.
//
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
// bytes: a Uint8Array, ArrayBuffer or node Buffer of the whole document. A bad
// picture, or a number past the last, throws an Error whose message is the
// program's.
import { encodePBM, encodePNG } from './png.js';

export { encodePBM, encodePNG };

const wasmUrl = new URL('./andrew2pbm.wasm', import.meta.url);

async function wasmBytes() {
  if (wasmUrl.protocol === 'file:') {
    const { readFile } = await import('node:fs/promises');
    return readFile(wasmUrl);
  }
  const response = await fetch(wasmUrl);
  if (!response.ok) throw new Error(`andrew2pbm: can't load ${wasmUrl}: ${response.status}`);
  return response.arrayBuffer();
}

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

const { instance } = await WebAssembly.instantiate(await wasmBytes(), imports);
const core = instance.exports;
core._initialize();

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

// Calls visit(num, reader) for each picture of the document, in order, until
// it returns false. Pictures come with their data when wanted(num) says so
// (by default, all of them); the others are only checked.
function eachPicture(bytes, visit, wanted = () => true) {
  const data = asBytes(bytes);
  const at = core.a2p_alloc(data.length);
  if (at === 0) throw new Error('out of memory');
  new Uint8Array(core.memory.buffer, at, data.length).set(data);
  const reader = core.a2p_open(at, data.length);
  try {
    if (reader === 0) throw new Error('out of memory');
    for (let num = 0; ; ++num) {
      core.a2p_contents(reader, wanted(num) ? 1 : 0);
      if (core.a2p_next(reader) !== 1 || visit(num, reader) === false) return;
    }
  } finally {
    if (reader !== 0) core.a2p_close(reader);
    core.a2p_free(at);
  }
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
  const rows = [];
  eachPicture(
    bytes,
    (num, reader) => {
      rows.push(rowOf(num, reader));
    },
    () => false,
  );
  return rows;
}

// A row as a line of --list: unknown sizes are "-".
export function listLine(row) {
  const size = (v) => (v === null ? '-' : String(v));
  return `${row.num} ${row.type} ${row.id} ${size(row.width)} ${size(row.height)} ${row.depth} ${row.line} ${row.status}`;
}

export const LIST_HEADER = 'num type id width height depth line status';

export function listing(bytes) {
  return [LIST_HEADER, ...list(bytes).map(listLine)].join('\n') + '\n';
}

export function pictures(bytes) {
  const all = [];
  eachPicture(bytes, (num, reader) => {
    const row = rowOf(num, reader);
    if (row.status === 'ok') row.data = dataOf(reader);
    all.push(row);
  });
  return all;
}

export function picture(bytes, n) {
  let found = null;
  let count = 0;
  eachPicture(bytes, (num, reader) => {
    count = num + 1;
    if (num !== n) return true;
    const row = rowOf(num, reader);
    if (row.status !== 'ok') throw new Error(row.status);
    found = { type: row.type, width: row.width, height: row.height, data: dataOf(reader) };
    return false;
  }, (num) => num === n);
  if (found === null) throw new Error(`no object ${n}: the document holds ${count} object${count === 1 ? '' : 's'}`);
  return found;
}

function raster(bytes, n) {
  const p = picture(bytes, n);
  if (p.type !== 'raster') throw new Error(`object ${n} is a ${p.type} picture, not a raster`);
  return p;
}

export function toPBM(bytes, n) {
  const p = raster(bytes, n);
  return encodePBM(p.width, p.height, p.data);
}

export function toPNG(bytes, n) {
  const p = raster(bytes, n);
  return encodePNG(p.width, p.height, p.data);
}

const EXTENSIONS = { raster: 'png', gif: 'gif', jpeg: 'jpg', zip: 'svg', figure: 'svg' };

// The name --extract gives picture num of a document whose name, less its
// extension, is root: root-NNN.ext, NNN at least three digits.
export function fileName(root, num, type) {
  return `${root}-${String(num).padStart(3, '0')}.${EXTENSIONS[type] ?? 'bin'}`;
}

// A good picture (a row of pictures() with its data) as a file: a raster as
// PNG, an image as it is, a drawing as its SVG.
export function fileData(row) {
  return row.type === 'raster' ? encodePNG(row.width, row.height, row.data) : row.data;
}

export function fileOf(bytes, n, root = 'picture') {
  const p = picture(bytes, n);
  return { name: fileName(root, n, p.type), data: fileData({ ...p }) };
}

// The whole document as one self-contained HTML file. The core writes it
// with each raster's place marked "\x01N\x01"; each becomes a PNG data: URI.
export function toHTML(bytes) {
  const data = asBytes(bytes);
  const at = core.a2p_alloc(data.length);
  if (at === 0) throw new Error('out of memory');
  new Uint8Array(core.memory.buffer, at, data.length).set(data);
  let html = 0;
  try {
    html = core.a2p_html(at, data.length);
    if (html === 0) throw new Error('out of memory');
    const text = decoder.decode(new Uint8Array(core.memory.buffer, core.a2p_html_text(html), core.a2p_html_size(html)));
    const parts = text.split(/\x01(\d+)\x01/);
    for (let i = 1; i < parts.length; i += 2) {
      const n = Number(parts[i]);
      const width = core.a2p_html_raster_width(html, n);
      const height = core.a2p_html_raster_height(html, n);
      const rows = new Uint8Array(core.memory.buffer, core.a2p_html_raster_data(html, n), ((width + 7) >> 3) * height);
      parts[i] = `data:image/png;base64,${base64(encodePNG(width, height, rows))}`;
    }
    return parts.join('');
  } finally {
    if (html !== 0) core.a2p_html_free(html);
    core.a2p_free(at);
  }
}

function base64(bytes) {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}
