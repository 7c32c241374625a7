// Writing a decoded raster: raw or plain PBM through the pixel rows, or PNG.
#include "driver.h"
#include "tarnwick.h"

#include <algorithm>
#include <cstring>

namespace {

// How far ahead of the row being written the raster is asked into the cache:
// a large raster was written long before and lies in memory, and the bytes a
// few rows on are needed before a load started by the row itself would bring
// them.
constexpr size_t prefetch_distance = 16 * 1024;
constexpr size_t cache_line = 64;

} // namespace

void write_raster(FILE* file, int width, int height, const unsigned char* raster_bits, output_format format)
{
    if (format == OUTPUT_PNG) {
        pbm_writepng(file, width, height, raster_bits);
        pm_close(file);
        return;
    }
    const int forceplain = format == OUTPUT_PLAIN_PBM;
    pbm_writepbminit(file, width, height, forceplain);
    bit* row = static_cast<bit*>(pm_allocrow(width, 1));
    const size_t row_bytes = (static_cast<size_t>(width) + 7) / 8;
    const size_t raster_size = row_bytes * static_cast<size_t>(height);
    size_t offset = 0;
    for (int r = 0; r < height; ++r, offset += row_bytes) {
        const size_t ahead = std::min(offset + prefetch_distance, raster_size);
        const size_t ahead_end = std::min(ahead + row_bytes, raster_size);
        for (size_t at = ahead; at < ahead_end; at += cache_line)
            __builtin_prefetch(raster_bits + at);
        // A row the same as the one before leaves the cells as they are: the
        // blank rows of a scanned page come in long stretches.
        const unsigned char* bytes = raster_bits + offset;
        if (r == 0 || std::memcmp(bytes, bytes - row_bytes, row_bytes) != 0)
            pm_unpackrow(bytes, row, static_cast<size_t>(width));
        pbm_writepbmrow(file, row, width, forceplain);
    }
    pm_freerow(row);
    pm_close(file);
}
