// Pixel rows with AVX2: 32 cells, 4 bytes, at a time.
#include "kernels.h"

#include <cstdint>
#include <cstring>
#include <immintrin.h>

// Spread byte j over cells 8j..8j+7, keep in each cell its own bit, and turn
// a kept bit into 1.
size_t unpack_bytes_avx2(const unsigned char* bytes, bit* row, size_t count)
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

// Reverse the cells of each group of 8, move each cell's bit to the top of
// its byte, and collect the tops.
size_t pack_bytes_avx2(const bit* cells, unsigned char* out, size_t count)
{
    const __m256i reverse = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8,  //
                                             7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cells + 8 * i));
        v = _mm256_slli_epi16(_mm256_shuffle_epi8(v, reverse), 7);
        const uint32_t four = static_cast<uint32_t>(_mm256_movemask_epi8(v));
        std::memcpy(out + i, &four, 4);
    }
    return i;
}
