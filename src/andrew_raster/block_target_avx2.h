// What the AVX2 block decoder does its own way: the stores it may make past
// a block's output, and its fills. Included first by block_avx2.cpp.
#pragma once

#include "fill.h"

#include <cstdint>
#include <immintrin.h>

namespace {

// Room past a block's output that its unchecked stores may touch: one
// 32-byte store of a token.
constexpr unsigned store_margin = 32;

// Writes k copies of v at out, exactly.
inline void store_exact(unsigned char* out, unsigned char v, unsigned k)
{
    fill_bytes(out, v, static_cast<int>(k));
}

// Writes n copies of v at out, exactly: a margin or a stretch of one run
// letter, too short for a call to pay.
inline void fill_run(unsigned char* out, unsigned char v, unsigned n)
{
    const __m256i x = _mm256_set1_epi8(static_cast<char>(v));
    for (; n >= 32; n -= 32, out += 32)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), x);
    fill_bytes(out, v, static_cast<int>(n));
}

} // namespace
