// Unpacking packed rows into pixel cells and packing cells back: the plain
// loops, and the choice of a vector kernel by the instruction-set level.
#include "kernels.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace {

// The eight cells of each byte value, as they lie in memory: the top bit,
// the leftmost pixel, in the first cell.
constexpr std::array<uint64_t, 256> make_unpack_table()
{
    std::array<uint64_t, 256> table{};
    for (unsigned b = 0; b < 256; ++b)
        for (unsigned i = 0; i < 8; ++i) {
            uint64_t cell = (b >> (7 - i)) & 1u;
            unsigned shift = std::endian::native == std::endian::little ? 8 * i : 8 * (7 - i);
            table[b] |= cell << shift;
        }
    return table;
}

constexpr std::array<uint64_t, 256> unpack_table = make_unpack_table();

// Packs 8 cells, each 0 or 1, into one byte, the first cell in the top bit.
// Loaded little-endian, cell i is bit 8i; the multiply moves it to bit
// 63 - i, and no two partial products meet, so nothing carries.
unsigned char pack8(const bit* cells)
{
    uint64_t v;
    std::memcpy(&v, cells, 8);
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap64(v);
    return static_cast<unsigned char>((v * 0x8040201008040201u) >> 56);
}

} // namespace

void pm_unpackrow(const unsigned char* bytes, bit* row, size_t cols)
{
    const size_t whole = cols / 8;
    const auto kernel = pm_kernels_now().unpack_bytes;
    size_t i = kernel != nullptr ? kernel(bytes, row, whole) : 0;
    for (; i < whole; ++i)
        std::memcpy(row + 8 * i, &unpack_table[bytes[i]], 8);
    if (cols % 8 != 0)
        std::memcpy(row + 8 * whole, &unpack_table[bytes[whole]], cols % 8);
}

void pm_packbytes(const bit* cells, unsigned char* out, size_t count)
{
    const auto kernel = pm_kernels_now().pack_bytes;
    size_t i = kernel != nullptr ? kernel(cells, out, count) : 0;
    for (; i < count; ++i)
        out[i] = pack8(cells + 8 * i);
}
