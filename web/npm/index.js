// andrew2pbm for node, as an ES module: the WebAssembly module is read from
// the package's folder before the first call, so every function can be
// called at once after the import. (require: index.cjs; browsers and
// bundlers: browser.js.)
import { readFile } from 'node:fs/promises';
import { init } from './core.js';

export * from './core.js';

// Resolves once the module is loaded (it already is, after the import).
export function ready() {
  return init(readFile(new URL('./andrew2pbm.wasm', import.meta.url)));
}

await ready();
