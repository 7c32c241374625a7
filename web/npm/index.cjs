// andrew2pbm for require(): the package is an ES module, which require()
// cannot load at once; ready() loads it and resolves to its functions.
//
//   const { ready } = require('andrew2pbm');
//   const a2p = await ready();
//   a2p.listing(bytes);
'use strict';

exports.ready = () => import('./index.js');
