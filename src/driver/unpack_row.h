// Unpacking one row of the packed raster into PBM pixel cells.
#pragma once

#include "tarnwick.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define UNPACK_ROW_X86 1
#endif

// The eight cells of each byte value, as they lie in memory: the top bit,
// the leftmost pixel, in the first cell.
constexpr std::array<uint64_t, 256> make_unpack_table()
{
    std::array<uint64_t, 256> table{};
    for (unsigned b = 0; b < 256; ++b)
        for (unsigned i = 0; i < 8; ++i) {
            uint64_t cell = (b >> (7 - i)) & 1u;
            unsigned shift = std::endian::native == std::endian::little ? 8 * i : 8 * (7 - i);
            table[b] |= cell << shift;
        }
    return table;
}

inline constexpr std::array<uint64_t, 256> unpack_table = make_unpack_table();

#ifdef UNPACK_ROW_X86
// 8 bytes to 64 cells at a time: the bytes as a mask set cells to 1, each
// byte's bits lowest first; a shuffle then turns each group of 8 around.
__attribute__((target("avx512f,avx512bw"))) inline size_t unpack_bytes_avx512(const unsigned char* bytes,
                                                                              bit* row, size_t count)
{
    const __m512i one = _mm512_set1_epi8(1);
    const __m512i reverse = _mm512_set4_epi32(0x08090a0b, 0x0c0d0e0f, 0x00010203, 0x04050607);
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t eight;
        std::memcpy(&eight, bytes + i, 8);
        const __m512i cells = _mm512_maskz_mov_epi8(_cvtu64_mask64(eight), one);
        _mm512_storeu_si512(row + 8 * i, _mm512_shuffle_epi8(cells, reverse));
    }
    return i;
}

// 4 bytes to 32 cells at a time: spread byte j over cells 8j..8j+7, keep in
// each cell its own bit, and turn a kept bit into 1. Returns the bytes done.
__attribute__((target("avx2"))) inline size_t unpack_bytes_avx2(const unsigned char* bytes, bit* row,
                                                                size_t count)
{
    const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1,  //
                                            2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
    const __m256i bits = _mm256_set1_epi64x(0x0102040810204080);
    const __m256i one = _mm256_set1_epi8(1);
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        uint32_t four;
        std::memcpy(&four, bytes + i, 4);
        __m256i v = _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(four)), spread);
        v = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_and_si256(v, bits), bits), one);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + 8 * i), v);
    }
    return i;
}
#endif

// Sets cell c of row (cols cells) to bit 7 - c % 8 of bytes[c / 8]: the
// most significant bit is the leftmost pixel. Bits of the last byte beyond
// cols are never looked at.
inline void unpack_row(const unsigned char* bytes, bit* row, size_t cols)
{
    const size_t whole = cols / 8;
    size_t i = 0;
#ifdef UNPACK_ROW_X86
    const pm_simd level = pm_simd_level();
    if (level >= PM_SIMD_AVX512)
        i = unpack_bytes_avx512(bytes, row, whole);
    else if (level == PM_SIMD_AVX2)
        i = unpack_bytes_avx2(bytes, row, whole);
#endif
    for (; i < whole; ++i)
        std::memcpy(row + 8 * i, &unpack_table[bytes[i]], 8);
    if (cols % 8 != 0)
        std::memcpy(row + 8 * whole, &unpack_table[bytes[whole]], cols % 8);
}
