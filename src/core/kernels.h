// The one registry of vector kernels: for each instruction-set level, one
// table of every kernel the rooms choose among, so that adding a level is
// its kernel files and one table here (with its line in cmake/isa.cmake and
// pm_isa). A kernel does the whole blocks it can and returns how far it got;
// its caller does the rest the plain way. A null kernel: the caller's plain
// loop does it all.
//
// The kernel files, one per room and level, are built with their level's
// flags only (cmake/isa.cmake) into a library of their own; nothing calls
// one but through the table of a level the processor has (pm_isa_level).
#pragma once

#include "tarnwick.h"

#include <cstddef>

struct pm_kernels {
    // Pixel rows: count bytes into 8 * count cells, and back.
    size_t (*unpack_bytes)(const unsigned char* bytes, bit* row, size_t count);
    size_t (*pack_bytes)(const bit* cells, unsigned char* out, size_t count);
    // The line feeds among the n bytes at p (all of them: no plain rest).
    size_t (*count_line_feeds)(const unsigned char* p, size_t n);
    // The raster room's row decoder, 64 input bytes a block, and its row
    // checker (src/andrew_raster/block.h says what each does).
    size_t (*decode_blocks)(const unsigned char* in, const unsigned char* end, unsigned char* out, int room,
                            bool* end_in_hand, int* written);
    size_t (*check_rows)(const unsigned char* in, const unsigned char* end, unsigned n, size_t rows, size_t* used);
    // The document room's base64: the start of a stretch of only digits and
    // layout (it may stop short of the stretch's end), its digits in *digits.
    size_t (*base64_span)(const unsigned char* text, size_t size, size_t* digits);
    // The document room's search for markers: the bytes before the first
    // backslash followed by a backslash, "be" or "en" (it may stop short of
    // it, at most 33 bytes from the end, where the caller goes on).
    size_t (*marker_span)(const unsigned char* text, size_t size);
};

// The kernels of a level, and of the level in force.
const pm_kernels& pm_kernels_at(pm_isa level);
inline const pm_kernels& pm_kernels_now()
{
    return pm_kernels_at(pm_isa_level());
}

// The kernels themselves, each named by its level.
size_t unpack_bytes_avx2(const unsigned char* bytes, bit* row, size_t count);
size_t unpack_bytes_avx512(const unsigned char* bytes, bit* row, size_t count);
size_t pack_bytes_avx2(const bit* cells, unsigned char* out, size_t count);
size_t pack_bytes_avx512(const bit* cells, unsigned char* out, size_t count);
size_t pack_bytes_gfni(const bit* cells, unsigned char* out, size_t count);
size_t count_line_feeds_avx2(const unsigned char* p, size_t n);
size_t count_line_feeds_avx512(const unsigned char* p, size_t n);
size_t decode_blocks_avx2(const unsigned char* in, const unsigned char* end, unsigned char* out, int room,
                          bool* end_in_hand, int* written);
size_t decode_blocks_avx512(const unsigned char* in, const unsigned char* end, unsigned char* out, int room,
                            bool* end_in_hand, int* written);
size_t check_rows_avx2(const unsigned char* in, const unsigned char* end, unsigned n, size_t rows, size_t* used);
size_t check_rows_avx512(const unsigned char* in, const unsigned char* end, unsigned n, size_t rows, size_t* used);
size_t base64_span_avx2(const unsigned char* text, size_t size, size_t* digits);
size_t base64_span_avx512(const unsigned char* text, size_t size, size_t* digits);
size_t marker_span_avx2(const unsigned char* text, size_t size);
