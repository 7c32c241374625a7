// Block decoding of row text: 64 input bytes classified at once.
#pragma once

#include "kernels.h"

#include <cstddef>

// Input bytes a block decoder reads from its start: 64, and two more for the
// digits after the last byte.
constexpr ptrdiff_t block_input = 66;

// Decodes whole tokens from in, up to end, 64 bytes at a time while at least
// block_input bytes are in hand, starting at a token boundary with no digit
// or repeat pending, into at most room bytes at out. Takes hex pairs, run letters, repeat prefixes with their
// pair, and layout between tokens; stops before anything else (a row end, a
// boundary, a reset, a digit pair split by layout, a token that does not fit
// the room, a run of digits long enough for the dense decoder). Returns the
// input bytes consumed, possibly 0, and sets *written.
//
// Until the row's end '|' is known to be in hand it writes exactly the bytes
// it decodes; from then on input cannot run out before every byte of the
// row is written, and it may use the room past them as scratch (whole
// 32-byte stores cost fewer instructions than exact ones). *end_in_hand
// says whether the caller knows the row's end to be in hand, and comes back
// true when the decoder has found it.
//
// The block decoders are the registry's decode_blocks (src/core/kernels.h),
// one file each, built with their instruction set's flags.

// Checks rows of at most n bytes from in, a row's start, up to end (the
// kernels while 64 bytes are in hand; check_common.h), and returns how many
// of the next rows (up to rows) the row decoder would take whole, '|' and
// all: a checker says a row is good only when it is, and leaves every doubt
// to the row decoder. *used: the input bytes of those rows.
// The checkers are the registry's check_rows; the plain one is the row
// decoder's own.
