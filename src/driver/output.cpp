// Writing a decoded raster: raw or plain PBM through the pixel rows, or PNG.
#include "driver.h"
#include "tarnwick.h"
#include "unpack_row.h"

#include <cstring>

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
    const unsigned char* cursor = raster_bits;
    for (int r = 0; r < height; ++r) {
        // A row the same as the one before leaves the cells as they are: the
        // blank rows of a scanned page come in long stretches.
        if (r == 0 || std::memcmp(cursor, cursor - row_bytes, row_bytes) != 0)
            unpack_row(cursor, row, static_cast<size_t>(width));
        cursor += row_bytes;
        pbm_writepbmrow(file, row, width, forceplain);
    }
    pm_freerow(row);
    pm_close(file);
}
