// The search for markers, 32 bytes at a time, built for AVX2: the first
// backslash that may begin one. A backslash may when it is followed by
// another (a run, whose length decides), by "be" (\begindata) or by "en"
// (\enddata); the text's own markup (\bold{, \define{) never does.
//
// Worked example, a block "x\bold{y}\begindata{...": the backslash mask has
// bits 1 and 9; the mask of "b" one byte on (bytes 2 and 10 are 'b') and of
// "e" two on (byte 11 is 'e', byte 3 is 'o') meet only at bit 9: the search
// stops there, at the begin marker, having passed \bold{ without a look.
#include "kernels.h"

#include <cstdint>
#include <immintrin.h>

size_t marker_span_avx2(const unsigned char* text, size_t size)
{
    const __m256i slash = _mm256_set1_epi8('\\');
    const __m256i b = _mm256_set1_epi8('b');
    const __m256i e = _mm256_set1_epi8('e');
    const __m256i n = _mm256_set1_epi8('n');
    auto at = [&](size_t i) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i)); };
    auto mask = [](__m256i v) { return static_cast<uint32_t>(_mm256_movemask_epi8(v)); };
    size_t i = 0;
    // Each block looks two bytes past its end.
    for (; size - i >= 34; i += 32) {
        const __m256i x0 = at(i);
        const uint32_t slashes = mask(_mm256_cmpeq_epi8(x0, slash));
        if (slashes == 0)
            continue;
        const __m256i x1 = at(i + 1);
        const __m256i x2 = at(i + 2);
        const uint32_t next_slash = mask(_mm256_cmpeq_epi8(x1, slash));
        const uint32_t be = mask(_mm256_and_si256(_mm256_cmpeq_epi8(x1, b), _mm256_cmpeq_epi8(x2, e)));
        const uint32_t en = mask(_mm256_and_si256(_mm256_cmpeq_epi8(x1, e), _mm256_cmpeq_epi8(x2, n)));
        const uint32_t may = slashes & (next_slash | be | en);
        if (may != 0)
            return i + static_cast<size_t>(__builtin_ctz(may));
    }
    return i;
}
