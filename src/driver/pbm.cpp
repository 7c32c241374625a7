// Rows and the PBM writer.
//
// Raw PBM (P4): "P4\n<cols> <rows>\n", then each row packed 8 pixels to a
// byte, the leftmost pixel in the most significant bit, the last byte padded
// with 0 bits. Plain PBM (P1): the same header with P1, then one character
// '0' or '1' per pixel, a row starting on a new line, lines at most 70
// characters long.
#include "edge.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if __has_include(<stdio_ext.h>)
#include <stdio_ext.h>
#define PBM_STDIO_EXT 1
#endif


namespace {

// Packed bytes gathered before one fwrite: a whole row for images up to
// 65536 pixels wide, in a few pieces beyond that.
constexpr size_t chunk_size = 8192;
// Alignment of a row of cells.
constexpr size_t row_align = 64;
// Longest line of plain PBM.
constexpr size_t plain_line = 70;

void write_raw_row(FILE* file, const bit* row, size_t cols)
{
    alignas(64) unsigned char chunk[chunk_size];
    size_t used = 0;
    size_t col = 0;
    while (cols - col >= 8) {
        size_t count = std::min((cols - col) / 8, chunk_size - used);
        pm_packbytes(row + col, chunk + used, count);
        used += count;
        col += 8 * count;
        if (used == chunk_size) {
            pm_writebytes(file, chunk, used);
            used = 0;
        }
    }
    if (col < cols) {
        bit tail[8] = {};
        std::memcpy(tail, row + col, cols - col);
        pm_packbytes(tail, chunk + used, 1);
        ++used;
    }
    pm_writebytes(file, chunk, used);
}

void write_plain_row(FILE* file, const bit* row, size_t cols)
{
    char chunk[chunk_size];
    size_t used = 0;
    for (size_t col = 0; col < cols; ++col) {
        if (col > 0 && col % plain_line == 0)
            chunk[used++] = '\n';
        chunk[used++] = row[col] ? '1' : '0';
        if (used >= chunk_size - 2) {
            pm_writebytes(file, chunk, used);
            used = 0;
        }
    }
    chunk[used++] = '\n';
    pm_writebytes(file, chunk, used);
}

} // namespace

void* pm_allocrow(int cols, int size)
{
    if (cols < 0 || size < 0)
        pm_error("out of memory");
    size_t n = static_cast<size_t>(cols);
    size_t s = static_cast<size_t>(size);
    void* row = nullptr;
    // On a cache line's start: whole-vector loads and stores of the row
    // then never straddle two lines.
    if (s == 0 || n <= (SIZE_MAX - row_align) / s)
        row = std::aligned_alloc(row_align, (n * s + row_align) / row_align * row_align);
    if (row == nullptr)
        pm_error("out of memory");
    return row;
}

void pm_freerow(void* row)
{
    std::free(row);
}

void pbm_writepbminit(FILE* file, int cols, int rows, int forceplain)
{
#ifdef PBM_STDIO_EXT
    // The program has one thread: the stream need not be locked for every
    // row written (a locked instruction each time, 3% of writing a page).
    __fsetlocking(file, FSETLOCKING_BYCALLER);
#endif
    if (std::fprintf(file, "%s\n%d %d\n", forceplain != 0 ? "P1" : "P4", cols, rows) < 0)
        pm_syserror("write error", nullptr);
}

void pbm_writepbmrow(FILE* file, const bit* row, int cols, int forceplain)
{
    size_t n = cols > 0 ? static_cast<size_t>(cols) : 0;
    if (forceplain != 0)
        write_plain_row(file, row, n);
    else
        write_raw_row(file, row, n);
}

void pm_writebytes(FILE* file, const void* data, size_t size)
{
    if (std::fwrite(data, 1, size, file) != size)
        pm_syserror("write error", nullptr);
}

void pm_close(FILE* file)
{
    if (std::fflush(file) != 0 || std::ferror(file) != 0)
        pm_syserror("write error", nullptr);
    if (std::fclose(file) != 0)
        pm_syserror("write error", nullptr);
}
