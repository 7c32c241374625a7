// Line feeds counted 64 bytes a compare, built for AVX-512 (BW): each
// compare's mask adds one to a count per byte (a masked subtract of -1),
// emptied into 64-bit sums before any byte's count can wrap. The last bytes
// by a masked load, so that the many short counts of a document dense with
// pictures pay no byte loop.
#include "kernels.h"

#include <cstdint>
#include <immintrin.h>

size_t count_line_feeds_avx512(const unsigned char* p, size_t n)
{
    const __m512i lf = _mm512_set1_epi8('\n');
    const __m512i minus_one = _mm512_set1_epi8(-1);
    __m512i sums = _mm512_setzero_si512();
    size_t i = 0;
    while (n - i >= 128) {
        // Up to 255 turns a round: each byte's count at most 255.
        const size_t turns = (n - i) / 128 < 255 ? (n - i) / 128 : 255;
        __m512i a = _mm512_setzero_si512();
        __m512i b = _mm512_setzero_si512();
        for (size_t t = 0; t < turns; ++t, i += 128) {
            a = _mm512_mask_sub_epi8(a, _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(p + i), lf), a, minus_one);
            b = _mm512_mask_sub_epi8(b, _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(p + i + 64), lf), b, minus_one);
        }
        sums = _mm512_add_epi64(sums, _mm512_sad_epu8(a, _mm512_setzero_si512()));
        sums = _mm512_add_epi64(sums, _mm512_sad_epu8(b, _mm512_setzero_si512()));
    }
    const __m256i half = _mm256_add_epi64(_mm512_maskz_extracti64x4_epi64(0xF, sums, 0), _mm512_maskz_extracti64x4_epi64(0xF, sums, 1));
    const __m128i quarter = _mm_add_epi64(_mm256_castsi256_si128(half), _mm256_extracti128_si256(half, 1));
    auto count = static_cast<size_t>(_mm_cvtsi128_si64(quarter) + _mm_extract_epi64(quarter, 1));
    for (; i < n; i += 64) {
        const __mmask64 in = n - i >= 64 ? ~__mmask64{0} : _bzhi_u64(~uint64_t{0}, static_cast<unsigned>(n - i));
        count += static_cast<size_t>(
            __builtin_popcountll(_mm512_mask_cmpeq_epi8_mask(in, _mm512_maskz_loadu_epi8(in, p + i), lf)));
    }
    return count;
}
