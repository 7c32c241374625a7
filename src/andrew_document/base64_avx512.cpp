// Base64 text looked through 64 bytes at a time, built for AVX-512 (BW and
// VBMI): each byte's class by one lookup of its low seven bits in a table of
// two registers, a byte from 0x80 up of no class. Where the AVX2 kernel
// tests seven ranges a block, this is a permute and two tests.
#include "kernels.h"

#include <cstdint>
#include <immintrin.h>

namespace {

constexpr unsigned char class_digit = 1;   // A-Z a-z 0-9 + /
constexpr unsigned char class_layout = 2;  // space, \t to \r

struct alignas(64) Classes {
    unsigned char of[128];
};

constexpr Classes make_classes()
{
    Classes t{};
    for (unsigned c = 0; c < 128; ++c) {
        const bool digit = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                           c == '/';
        const bool layout = c == ' ' || (c >= '\t' && c <= '\r');
        t.of[c] = digit ? class_digit : layout ? class_layout : 0;
    }
    return t;
}

constexpr Classes classes = make_classes();

} // namespace

size_t base64_span_avx512(const unsigned char* text, size_t size, size_t* digits)
{
    const __m512i low = _mm512_load_si512(classes.of);
    const __m512i high = _mm512_load_si512(classes.of + 64);
    size_t i = 0;
    size_t count = 0;
    for (; size - i >= 64; i += 64) {
        const __m512i x = _mm512_loadu_si512(text + i);
        const __m512i c = _mm512_maskz_permutex2var_epi8(~_mm512_movepi8_mask(x), low, x, high);
        if (_mm512_test_epi8_mask(c, _mm512_set1_epi8(class_digit | class_layout)) != ~uint64_t{0})
            break;
        count += static_cast<unsigned>(__builtin_popcountll(_mm512_test_epi8_mask(c, _mm512_set1_epi8(class_digit))));
    }
    *digits = count;
    return i;
}
