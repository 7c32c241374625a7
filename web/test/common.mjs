// What the web tests share: where the builds and the documents are, and the
// native program's answers to compare with.
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync, statSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
export const root = resolve(here, '..', '..');
export const webBuild = process.env.ANDREW2PBM_WEB_BUILD ?? join(root, 'build-web');
export const program = process.env.ANDREW2PBM_EXE ?? join(root, 'build', 'andrew2pbm');
export const samples = process.env.ANDREW2PBM_SAMPLES_DIR ?? join(root, '..', 'shared', 'samples');

// fflate as the package's build installed it from the lock file.
const { unzlibSync } = await import(join(webBuild, 'npm', 'node_modules', 'fflate', 'esm', 'index.mjs'));

// Our examples, and the sample objects, documents, drawings and texts where
// the sample folder is there.
export function documents() {
  const found = readdirSync(join(root, 'examples')).sort().map((name) => join(root, 'examples', name));
  for (const folder of ['', 'documents', 'drawings', 'text']) {
    const dir = join(samples, folder);
    if (!existsSync(dir)) continue;
    for (const name of readdirSync(dir).sort())
      if (name !== 'NOTICE' && statSync(join(dir, name)).isFile()) found.push(join(dir, name));
  }
  return found;
}

// The program's run: { status, out (a Buffer), err }.
export function run(args) {
  try {
    return { status: 0, out: execFileSync(program, args, { maxBuffer: 1 << 30, stdio: ['ignore', 'pipe', 'pipe'] }), err: '' };
  } catch (e) {
    return { status: e.status, out: e.stdout, err: e.stderr.toString() };
  }
}

// A PNG's header chunk and its pixel data inflated (the rows with their
// filter bytes): what must match whatever the compression.
export function pngContent(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let at = 8;
  let header = null;
  const idat = [];
  while (at < bytes.length) {
    const length = view.getUint32(at);
    const type = String.fromCharCode(...bytes.subarray(at + 4, at + 8));
    const data = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') header = Buffer.from(data).toString('hex');
    if (type === 'IDAT') idat.push(data);
    at += 12 + length;
  }
  return { header, pixels: Buffer.from(unzlibSync(Buffer.concat(idat))) };
}
