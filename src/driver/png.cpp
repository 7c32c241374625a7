// The PNG writer: 1-bit greyscale (colour type 0, bit depth 1), not
// interlaced. PNG packs pixels as raw PBM does, leftmost in the top bit, but
// its 0 is black: each row is written inverted.
#include "edge.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <png.h>
#include <string>
#ifdef ANDREW2PBM_LIBDEFLATE
#include <libdeflate.h>
#else
#include <zlib.h>
#endif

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

void pbm_writepng(FILE* file, int cols, int rows, const unsigned char* bits)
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

// The deflated rows of a PNG (a zlib stream), and the CRC of its chunks:
// libdeflate where the build has it, about eight times zlib's speed at its
// fastest level on bilevel rows and as small; else zlib, at its fastest.
namespace {

// Deflates size bytes at raw into *out; false when memory is short.
bool deflate_rows(const unsigned char* raw, size_t size, std::string* out)
{
#ifdef ANDREW2PBM_LIBDEFLATE
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(1);
    if (compressor == nullptr)
        return false;
    out->resize(libdeflate_zlib_compress_bound(compressor, size));
    const size_t n = libdeflate_zlib_compress(compressor, raw, size, out->data(), out->size());
    libdeflate_free_compressor(compressor);
#else
    uLongf n = compressBound(static_cast<uLong>(size));
    out->resize(n);
    if (size > ULONG_MAX || compress2(reinterpret_cast<Bytef*>(out->data()), &n, raw, static_cast<uLong>(size), 1) != Z_OK)
        return false;
#endif
    out->resize(n);
    return n > 0;
}

uint32_t chunk_crc(const unsigned char* data, size_t size)
{
#ifdef ANDREW2PBM_LIBDEFLATE
    return libdeflate_crc32(0, data, size);
#else
    return static_cast<uint32_t>(crc32_z(0, data, size));
#endif
}

void put32(std::string* out, uint32_t v)
{
    const char bytes[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    out->append(bytes, 4);
}

// A chunk: its length, type and data, and the CRC of type and data.
void put_chunk(std::string* png, const char* type, const std::string& data)
{
    put32(png, static_cast<uint32_t>(data.size()));
    const size_t from = png->size();
    png->append(type, 4);
    png->append(data);
    put32(png, chunk_crc(reinterpret_cast<const unsigned char*>(png->data() + from), png->size() - from));
}

} // namespace

// A PNG in memory, made whole: the rows, each after its filter byte (none),
// deflated in one piece, and the three chunks around them.
std::string pbm_pngbytes(int cols, int rows, const unsigned char* bits)
{
    const size_t row_bytes = (static_cast<size_t>(cols) + 7) / 8;
    const size_t rows_count = static_cast<size_t>(rows);
    if (rows_count > 0 && row_bytes + 1 > SIZE_MAX / rows_count)
        pm_error("out of memory");
    const size_t raw_size = (row_bytes + 1) * rows_count;
    auto* raw = static_cast<unsigned char*>(std::malloc(raw_size == 0 ? 1 : raw_size));
    if (raw == nullptr)
        pm_error("out of memory");
    // PNG's 0 is black: each row inverted, the bits beyond the width white.
    const unsigned tail = static_cast<unsigned>(cols) % 8;
    const auto pad = static_cast<unsigned char>(tail == 0 ? 0 : 0xFF >> tail);
    for (size_t r = 0; r < rows_count; ++r) {
        unsigned char* out = raw + r * (row_bytes + 1);
        const unsigned char* in = bits + r * row_bytes;
        out[0] = 0;
        for (size_t i = 0; i < row_bytes; ++i)
            out[1 + i] = static_cast<unsigned char>(~in[i]);
        out[row_bytes] |= pad;
    }
    std::string deflated;
    const bool ok = deflate_rows(raw, raw_size, &deflated);
    std::free(raw);
    if (!ok)
        pm_error("out of memory");

    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    put32(&header, static_cast<uint32_t>(cols));
    put32(&header, static_cast<uint32_t>(rows));
    header.append("\x01\x00\x00\x00\x00", 5);  // 1 bit, grey, deflate, no filter, not interlaced
    put_chunk(&png, "IHDR", header);
    put_chunk(&png, "IDAT", deflated);
    put_chunk(&png, "IEND", std::string());
    return png;
}
