// Pixel rows' vector kernels (and the stream's count of lines), one file per
// instruction-set level, each built with that level's flags only
// (cmake/isa.cmake). Each takes whole groups
// (of 4, 8 or 64 bytes) and returns the bytes it did; the caller does the
// rest one byte at a time. pixels.cpp chooses among them by pm_isa_level().
#pragma once

#include "tarnwick.h"

#include <cstddef>

// Unpacking: count bytes into 8 * count cells.
size_t unpack_bytes_avx2(const unsigned char* bytes, bit* row, size_t count);
size_t unpack_bytes_avx512(const unsigned char* bytes, bit* row, size_t count);

// Packing: 8 * count cells into count bytes.
size_t pack_bytes_avx2(const bit* cells, unsigned char* out, size_t count);
size_t pack_bytes_avx512(const bit* cells, unsigned char* out, size_t count);
size_t pack_bytes_gfni(const bit* cells, unsigned char* out, size_t count);

// The line feeds among the n bytes at p.
size_t count_line_feeds_avx2(const unsigned char* p, size_t n);
