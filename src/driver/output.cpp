// Writing a decoded raster: raw PBM as it is held, plain PBM through the
// pixel rows, or PNG.
#include "driver.h"
#include "edge.h"

#include <algorithm>
#include <cstring>

namespace {

// How far ahead of the row being written the raster is asked into the cache:
// a large raster was written long before and lies in memory, and the bytes a
// few rows on are needed before a load started by the row itself would bring
// them.
constexpr size_t prefetch_distance = 16 * 1024;
constexpr size_t cache_line = 64;

// Raw PBM packs its rows exactly as the raster holds them: they are written
// as they are, only the bits of each row's last byte beyond the width
// cleared (PBM wants them 0; a raster's rows may hold anything there).
void write_raw_rows(FILE* file, int width, int height, const unsigned char* raster_bits)
{
    const size_t row_bytes = (static_cast<size_t>(width) + 7) / 8;
    const size_t rows = static_cast<size_t>(height);
    const unsigned tail_bits = static_cast<unsigned>(width) % 8;
    if (tail_bits == 0) {
        pm_writebytes(file, raster_bits, row_bytes * rows);
        return;
    }
    const auto tail_mask = static_cast<unsigned char>(0xFF00u >> tail_bits);
    alignas(64) unsigned char chunk[64 * 1024];
    size_t used = 0;
    for (size_t r = 0; r < rows; ++r) {
        const unsigned char* row = raster_bits + r * row_bytes;
        if (row_bytes > sizeof chunk - used) {
            pm_writebytes(file, chunk, used);
            used = 0;
        }
        if (row_bytes > sizeof chunk) {  // a very wide row goes in two writes
            pm_writebytes(file, row, row_bytes - 1);
            const unsigned char last = row[row_bytes - 1] & tail_mask;
            pm_writebytes(file, &last, 1);
            continue;
        }
        std::memcpy(chunk + used, row, row_bytes);
        used += row_bytes;
        chunk[used - 1] &= tail_mask;
    }
    pm_writebytes(file, chunk, used);
}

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
    if (format == OUTPUT_PBM) {
        write_raw_rows(file, width, height, raster_bits);
        pm_close(file);
        return;
    }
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
