// Line feeds counted 64 bytes a turn, built for AVX2: each compare's mask of
// -1s is subtracted from a count per byte, emptied into 64-bit sums before
// any byte's count can wrap. The rest by masks, so that the many short
// counts of a document dense with pictures pay no byte loop.
#include "kernels.h"

#include <cstdint>
#include <immintrin.h>

size_t count_line_feeds_avx2(const unsigned char* p, size_t n)
{
    const __m256i lf = _mm256_set1_epi8('\n');
    __m256i sums = _mm256_setzero_si256();
    size_t i = 0;
    while (n - i >= 64) {
        // Up to 255 turns a round: each byte's count at most 255.
        const size_t turns = (n - i) / 64 < 255 ? (n - i) / 64 : 255;
        __m256i a = _mm256_setzero_si256();
        __m256i b = _mm256_setzero_si256();
        for (size_t t = 0; t < turns; ++t, i += 64) {
            a = _mm256_sub_epi8(a, _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)), lf));
            b = _mm256_sub_epi8(b, _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32)), lf));
        }
        sums = _mm256_add_epi64(sums, _mm256_sad_epu8(a, _mm256_setzero_si256()));
        sums = _mm256_add_epi64(sums, _mm256_sad_epu8(b, _mm256_setzero_si256()));
    }
    const __m128i half = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    size_t count = static_cast<size_t>(_mm_cvtsi128_si64(half) + _mm_extract_epi64(half, 1));
    auto line_feeds = [&](size_t at) {
        return static_cast<uint32_t>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + at)), lf)));
    };
    if (n - i >= 32) {
        count += static_cast<size_t>(__builtin_popcount(line_feeds(i)));
        i += 32;
    }
    // The last bytes, fewer than 32: the 32 bytes that end with them, those
    // counted already shifted out (with 5 left: bits 27 to 31).
    if (n >= 32 && i < n) {
        count += static_cast<size_t>(__builtin_popcount(line_feeds(n - 32) >> (32 - (n - i))));
        i = n;
    }
    for (; i < n; ++i)
        count += p[i] == '\n';
    return count;
}
