// What the AVX-512 block decoder does its own way: the stores it may make
// past a block's output, and its exact stores and fills, each one masked
// store where a shorter one would do. Included first by block_avx512.cpp.
#pragma once

#include <cstdint>
#include <immintrin.h>

namespace {

// Room past a block's output that its unchecked stores may touch: one
// 64-byte store of gathered bytes.
constexpr unsigned store_margin = 64;

// Writes k (at most 32) copies of v at out, exactly: one masked store.
inline void store_exact(unsigned char* out, unsigned char v, unsigned k)
{
    _mm256_mask_storeu_epi8(out, _bzhi_u32(~0u, k), _mm256_set1_epi8(static_cast<char>(v)));
}

// Writes n bytes of x (every byte the same) at out, exactly.
inline void fill_run(unsigned char* out, const __m512i x, unsigned n)
{
    for (; n > 64; n -= 64, out += 64)
        _mm512_storeu_si512(out, x);
    _mm512_mask_storeu_epi8(out, _bzhi_u64(~uint64_t{0}, n), x);
}

// Writes n copies of v at out, exactly: a margin or a stretch of one run
// letter, too short for a call to pay.
inline void fill_run(unsigned char* out, unsigned char v, unsigned n)
{
    fill_run(out, _mm512_set1_epi8(static_cast<char>(v)), n);
}

} // namespace
