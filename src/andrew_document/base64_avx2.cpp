// Base64 text looked through 32 bytes at a time, built for AVX2: each byte
// classed as a digit (A-Z a-z 0-9 + /) or layout (space, \t to \r) by range
// compares.
#include "kernels.h"

#include <immintrin.h>

namespace {

// Bytes of x in [low, low + span], as a byte mask.
inline __m256i in_range(__m256i x, char low, char span)
{
    const __m256i d = _mm256_sub_epi8(x, _mm256_set1_epi8(low));
    return _mm256_cmpeq_epi8(_mm256_min_epu8(d, _mm256_set1_epi8(span)), d);
}

inline uint32_t mask_of(__m256i v)
{
    return static_cast<uint32_t>(_mm256_movemask_epi8(v));
}

} // namespace

size_t base64_span_avx2(const unsigned char* text, size_t size, size_t* digits)
{
    size_t i = 0;
    size_t count = 0;
    for (; size - i >= 32; i += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i));
        // '+' is 0x2B and '/' 0x2F: 0x2B..0x2F less ',' '-' '.'.
        const __m256i sign = _mm256_andnot_si256(in_range(x, ',', 2), in_range(x, '+', 4));
        const __m256i digit = _mm256_or_si256(
            _mm256_or_si256(in_range(x, 'A', 25), in_range(x, 'a', 25)),
            _mm256_or_si256(in_range(x, '0', 9), sign));
        const __m256i layout = _mm256_or_si256(_mm256_cmpeq_epi8(x, _mm256_set1_epi8(' ')), in_range(x, '\t', 4));
        const uint32_t d = mask_of(digit);
        if ((d | mask_of(layout)) != ~uint32_t{0})
            break;
        count += static_cast<unsigned>(__builtin_popcount(d));
    }
    *digits = count;
    return i;
}
