// andrew2pbm for browsers and bundlers: nothing here imports a node module.
// The WebAssembly module is loaded by ready(), from beside this file (a
// bundler that follows `new URL(..., import.meta.url)` copies it), or handed
// over by init(bytes, module, response or URL's fetch) where a bundler puts
// it elsewhere. Call either, and await it, before anything else.
import { init } from './core.js';

export * from './core.js';

export function ready() {
  return init(fetch(new URL('./andrew2pbm.wasm', import.meta.url)));
}
