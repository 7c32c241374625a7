// Processors without the block decoders' instructions: none to offer.
#include "block.h"

block_decoder block_decoder_avx2() { return nullptr; }
block_decoder block_decoder_avx512() { return nullptr; }
