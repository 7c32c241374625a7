// The PNG writer: 1-bit greyscale (colour type 0, bit depth 1), not
// interlaced. PNG packs pixels as raw PBM does, leftmost in the top bit, but
// its 0 is black: each row is written inverted.
#include "edge.h"

#include <cstdlib>
#include <png.h>

namespace {

// libpng's reports: an error of its own is a fault of the writer; a warning
// is passed on and the writing goes on.
[[noreturn]] void png_failed(png_structp, png_const_charp message)
{
    char text[256];
    std::snprintf(text, sizeof text, "PNG writer: %s", message);
    pm_error(text);
}

void png_warned(png_structp, png_const_charp message)
{
    char text[256];
    std::snprintf(text, sizeof text, "PNG writer: %s", message);
    pm_message(text);
}

// The stream written to travels with libpng's own state.
void png_write_data(png_structp png, png_bytep data, size_t size)
{
    pm_writebytes(static_cast<FILE*>(png_get_io_ptr(png)), data, size);
}

void png_flush_data(png_structp) {}

} // namespace

void pbm_writepng(FILE* file, int cols, int rows, const unsigned char* bits, int level)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_failed, png_warned);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    const size_t row_bytes = (static_cast<size_t>(cols) + 7) / 8;
    auto* row = static_cast<png_byte*>(std::malloc(row_bytes));
    if (info == nullptr || row == nullptr)
        pm_error("out of memory");

    png_set_write_fn(png, file, png_write_data, png_flush_data);
    png_set_IHDR(png, info, static_cast<png_uint_32>(cols), static_cast<png_uint_32>(rows), 1, PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Filters rarely help bilevel rows, and cost time.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    if (level >= 0)
        png_set_compression_level(png, level);
    png_write_info(png, info);

    // The bits past the width in a row's last byte are written white.
    const unsigned tail = static_cast<unsigned>(cols) % 8;
    const auto keep = static_cast<unsigned char>(tail == 0 ? 0xFF : 0xFF << (8 - tail));
    for (int r = 0; r < rows; ++r) {
        const unsigned char* in = bits + static_cast<size_t>(r) * row_bytes;
        for (size_t i = 0; i < row_bytes; ++i)
            row[i] = static_cast<png_byte>(~in[i]);
        row[row_bytes - 1] = static_cast<png_byte>(row[row_bytes - 1] | ~keep);
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::free(row);
}
