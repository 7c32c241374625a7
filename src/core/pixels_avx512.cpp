// Pixel rows with AVX-512: 64 cells, 8 bytes, at a time.
#include "kernels.h"

#include <cstdint>
#include <cstring>
#include <immintrin.h>

// The bytes as a mask set cells to 1, each byte's bits lowest first; a
// shuffle then turns each group of 8 around.
size_t unpack_bytes_avx512(const unsigned char* bytes, bit* row, size_t count)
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

// Turn each group of 8 cells around, and the cells that are set make the
// bytes, the first cell in the top bit.
size_t pack_bytes_avx512(const bit* cells, unsigned char* out, size_t count)
{
    const __m512i reverse = _mm512_set4_epi32(0x08090a0b, 0x0c0d0e0f, 0x00010203, 0x04050607);
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m512i v = _mm512_shuffle_epi8(_mm512_loadu_si512(cells + 8 * i), reverse);
        // Stored from the mask register itself: a move through a general
        // register first makes this loop a quarter slower.
        const __mmask64 eight = _mm512_test_epi8_mask(v, v);
        std::memcpy(out + i, &eight, 8);
    }
    return i;
}
