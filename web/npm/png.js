// Rasters as files: raw PBM (P4) and 1-bit greyscale PNG (colour type 0, bit
// depth 1, not interlaced, no filters), laid out as the program writes them.
// PNG's 0 is black, so each row is written inverted, and the bits past the
// width in a row's last byte white. The compression is fflate's zlib.
import { zlibSync } from 'fflate';

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; ++n) {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(bytes) {
  let c = 0xffffffff;
  for (let i = 0; i < bytes.length; ++i) c = CRC_TABLE[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

// One chunk: length, type, data, CRC of type and data.
function chunk(type, data) {
  const out = new Uint8Array(12 + data.length);
  const view = new DataView(out.buffer);
  view.setUint32(0, data.length);
  for (let i = 0; i < 4; ++i) out[4 + i] = type.charCodeAt(i);
  out.set(data, 8);
  view.setUint32(8 + data.length, crc32(out.subarray(4, 8 + data.length)));
  return out;
}

function concat(parts) {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

const PNG_SIGNATURE = Uint8Array.of(0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a);

// A width x height raster, rows of (width + 7) / 8 packed bytes (the
// leftmost pixel in the top bit, a set bit black), as a PNG file.
export function encodePNG(width, height, rows) {
  const rowBytes = (width + 7) >> 3;
  const tail = width % 8;
  const white = tail === 0 ? 0 : 0xff >> tail;
  const raw = new Uint8Array((rowBytes + 1) * height);
  for (let y = 0; y < height; ++y) {
    const out = y * (rowBytes + 1);  // raw[out] = 0: no filter
    const from = y * rowBytes;
    for (let i = 0; i < rowBytes; ++i) raw[out + 1 + i] = ~rows[from + i];
    raw[out + rowBytes] |= white;
  }
  const header = new Uint8Array(13);
  const view = new DataView(header.buffer);
  view.setUint32(0, width);
  view.setUint32(4, height);
  header[8] = 1;  // bit depth; colour type, compression, filter and interlace 0
  return concat([PNG_SIGNATURE, chunk('IHDR', header), chunk('IDAT', zlibSync(raw, { level: 6 })),
    chunk('IEND', new Uint8Array(0))]);
}

// The same raster as raw PBM, the bits past the width cleared.
export function encodePBM(width, height, rows) {
  const rowBytes = (width + 7) >> 3;
  const header = new TextEncoder().encode(`P4\n${width} ${height}\n`);
  const out = new Uint8Array(header.length + rowBytes * height);
  out.set(header);
  out.set(rows.subarray(0, rowBytes * height), header.length);
  const tail = width % 8;
  if (tail !== 0) {
    const keep = (0xff00 >> tail) & 0xff;
    for (let y = 1; y <= height; ++y) out[header.length + y * rowBytes - 1] &= keep;
  }
  return out;
}
