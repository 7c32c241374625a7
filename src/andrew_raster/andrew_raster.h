// Reading Andrew raster objects: the object's framing and its row encoding.
#pragma once

#include "tarnwick.h"

#include <cstdint>

// Reads one whole raster object from in, which must stand at the object's
// first byte, up to and including the end marker's line feed. Returns
// nullptr when the object is accepted: *width and *height (each 1 to
// 1000000) are set, and *raster_bits holds height rows of (width + 7) / 8
// bytes, top to bottom, the leftmost pixel in the top bit, a set bit black,
// which the caller owns (free). Otherwise returns the reader's message (in
// static storage, or the stream's own for a read error) with nothing left
// allocated, *raster_bits null, and *width and *height the bits line's
// values once that line was accepted, 0 before. Reentrant: everything it
// keeps is in the stream.
const char* parse_raster_object(pm_stream* in, int* width, int* height, unsigned char** raster_bits);

// As parse_raster_object, with the same checks, messages and stream position
// after, but keeping no raster: for a caller that only asks whether the
// object is good (and its size), which is much cheaper to answer. Asking no
// memory for the raster, it never answers "out of memory" for want of it.
const char* check_raster_object(pm_stream* in, int* width, int* height);

// Reads the framing up to the dimensions and their trailing whitespace, with
// the same checks and messages as parse_raster_object: a caller can learn the
// size an object claims before committing memory to it.
const char* parse_raster_header(pm_stream* in, int* width, int* height);

// Decodes the text of one row into row[0 .. n-1]. Returns:
//   '|'        the row end was read; the bytes no token wrote are 0x00;
//   '\\', '{'  an object boundary came first; it was pushed back, and the
//              bytes no token wrote are 0x00;
//   0          a data byte came after the row was full; it was pushed back;
//   EOF        input ended; the bytes not yet written are untouched.
int decode_raster_row(pm_stream* in, unsigned char* row, int n);

// The row decoder's look ahead for rows' ends among the bytes in hand, kept
// by whoever decodes the rows of one object, so that each byte in hand is
// looked at once at most however many rows follow. It checks itself against
// the stream, and starts afresh when the bytes in hand have moved.
struct row_look {
    const unsigned char* start = nullptr;  // the stream's bytes in hand when looked at,
    uint64_t base = 0;                     // and their input offset
    const unsigned char* from = nullptr;   // the last row's start
    const unsigned char* to = nullptr;     // looked through up to here
    const unsigned char* bar = nullptr;    // the last '|' found, or nullptr
};

// As decode_raster_row, keeping its look ahead in *look from row to row.
int decode_raster_rows_looking(pm_stream* in, unsigned char* row, int n, row_look* look);

// The row decoder takes rows of short tokens (run letters, repeats and pairs
// mixed) 64 input bytes at a time with the vector kernels of the
// instruction-set level in use (pm_isa_level), or one byte at a time at
// PM_ISA_NONE.

// Moves in past as many of its next rows (up to rows) of n bytes, starting at
// a row's start, as are certainly good: rows that decode_raster_row would
// take whole, returning '|'. Returns how many; 0 may always be returned, and
// the row decoder then decides the next row. Many rows a block with the
// vector kernels of the level in use, else a byte at a time; either way much
// faster than decoding them.
size_t check_raster_rows(pm_stream* in, int n, size_t rows);
