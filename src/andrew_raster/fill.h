// Writing k copies of a byte, exactly: the short fills of run letters and
// repeats are a few overlapping stores, all inside [out, out + k), not a
// call. Internal to each file that includes it, since the block decoders
// are built with other instruction sets than the rest.
#pragma once

#include <cstdint>
#include <cstring>

static inline void fill_bytes(unsigned char* out, unsigned char b, int k)
{
    if (k == 1) {  // the commonest: a run letter of one byte
        *out = b;
        return;
    }
    if (k > 32) {
        std::memset(out, b, static_cast<size_t>(k));
        return;
    }
    const uint64_t v = b * 0x0101010101010101u;
    if (k >= 8) {
        std::memcpy(out, &v, 8);
        std::memcpy(out + k - 8, &v, 8);
        if (k > 16) {
            std::memcpy(out + 8, &v, 8);
            std::memcpy(out + k - 16, &v, 8);
        }
    } else if (k >= 4) {
        const uint32_t w = static_cast<uint32_t>(v);
        std::memcpy(out, &w, 4);
        std::memcpy(out + k - 4, &w, 4);
    } else if (k >= 2) {
        const uint16_t h = static_cast<uint16_t>(v);
        std::memcpy(out, &h, 2);
        std::memcpy(out + k - 2, &h, 2);
    }
}
