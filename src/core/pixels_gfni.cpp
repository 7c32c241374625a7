// Packing pixel rows with AVX-512 and GFNI: 512 cells, 64 bytes, at a time.
//
// An affine product takes each 8 bytes of its second operand as a bit matrix
// whose row i is byte 7 - i, so for 8 cells, each 0 or 1, a product with the
// byte 1 has bit i set when cell 7 - i is: the packed byte, first cell in the
// top bit. Each of 8 loads is multiplied by a vector that is 1 in one byte k
// of each 8 (0 elsewhere), which leaves load k's packed bytes at byte k of
// each 8 bytes; the eight are combined, and one permute puts the 64 bytes in
// order.
#include "kernels.h"

#include <cstdint>
#include <immintrin.h>

namespace {

inline __m512i packed_at(const bit* cells, int k)
{
    return _mm512_gf2p8affine_epi64_epi8(_mm512_set1_epi64(static_cast<long long>(uint64_t{1} << (8 * k))),
                                         _mm512_loadu_si512(cells + 64 * k), 0);
}

} // namespace

size_t pack_bytes_gfni(const bit* cells, unsigned char* out, size_t count)
{
    // Byte 8q + k of the combined vector is packed byte 8k + q.
    const __m512i order = _mm512_set_epi64(0x3f372f271f170f07, 0x3e362e261e160e06, 0x3d352d251d150d05,
                                           0x3c342c241c140c04, 0x3b332b231b130b03, 0x3a322a221a120a02,
                                           0x3931292119110901, 0x3830282018100800);
    size_t i = 0;
    for (; i + 64 <= count; i += 64) {
        const bit* c = cells + 8 * i;
        const __m512i low = _mm512_ternarylogic_epi64(packed_at(c, 0), packed_at(c, 1), packed_at(c, 2), 0xFE);
        const __m512i high = _mm512_ternarylogic_epi64(packed_at(c, 3), packed_at(c, 4), packed_at(c, 5), 0xFE);
        const __m512i rest = _mm512_or_si512(packed_at(c, 6), packed_at(c, 7));
        const __m512i all = _mm512_ternarylogic_epi64(low, high, rest, 0xFE);
        // (The zero-masking form with every lane on: the plain one leaves
        // the compiler warning of an undefined source.)
        _mm512_storeu_si512(out + i, _mm512_maskz_permutexvar_epi8(~__mmask64{0}, order, all));
    }
    return i + pack_bytes_avx512(cells + 8 * i, out + i, count - i);
}
