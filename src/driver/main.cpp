// andrew2pbm: converts an Andrew raster object to a PBM image.
//
//   andrew2pbm [raster obj]
//
// Reads the object from the named file, or from standard input, and writes
// the image to standard output. The whole object is read and checked before
// anything is written, so a faulty object leaves standard output empty.
#include "andrew_raster.h"
#include "tarnwick.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace {

// The eight pixels of one raster byte as eight cells of 0 or 1, in memory
// order: the top bit, the leftmost pixel, goes to the first cell.
// Replicate the byte, keep in byte i only bit 7 - i, then turn each nonzero
// byte into 1 (adding 0x7F sets a byte's top bit exactly when it is nonzero).
uint64_t unpack8(unsigned char byte)
{
    constexpr uint64_t pick = std::endian::native == std::endian::little
                                  ? 0x0102040810204080u
                                  : 0x8040201008040201u;
    uint64_t v = (byte * 0x0101010101010101u) & pick;
    return ((v + 0x7F7F7F7F7F7F7F7Fu) >> 7) & 0x0101010101010101u;
}

} // namespace

int main(int argc, char** argv)
{
    pbm_init(&argc, argv);
    if (argc > 2)
        pm_usage("[raster obj]");
    pm_stream* in = pm_openr(argc == 2 ? argv[1] : "-");

    int width;
    int height;
    unsigned char* raster_bits;
    read_raster_object(in, &width, &height, &raster_bits);
    pm_close(in);

    pbm_writepbminit(stdout, width, height, 0);
    bit* row = static_cast<bit*>(pm_allocrow(width, 1));

    // Pixel c of a row is bit 7 - c % 8 of byte c / 8; the bits of the last
    // byte beyond the width are never looked at.
    const size_t cols = static_cast<size_t>(width);
    const size_t whole_bytes = cols / 8;
    const size_t tail = cols % 8;
    const unsigned char* cursor = raster_bits;
    for (int r = 0; r < height; ++r) {
        for (size_t i = 0; i < whole_bytes; ++i) {
            uint64_t cells = unpack8(cursor[i]);
            std::memcpy(row + 8 * i, &cells, 8);
        }
        if (tail != 0) {
            uint64_t cells = unpack8(cursor[whole_bytes]);
            std::memcpy(row + 8 * whole_bytes, &cells, tail);
        }
        cursor += whole_bytes + (tail != 0);
        pbm_writepbmrow(stdout, row, width, 0);
    }
    pm_close(stdout);
    return 0;
}
