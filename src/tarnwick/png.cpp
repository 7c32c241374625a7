// The PNG writer: 1-bit greyscale (colour type 0, bit depth 1), not
// interlaced. PNG packs pixels as raw PBM does, leftmost in the top bit, but
// its 0 is black: each row is written inverted.
//
// libpng is loaded when the first PNG is written, not at start-up: most runs
// write PBM, and loading libpng and zlib would cost each of them more than
// converting a small object does.
#include "tarnwick.h"

#include <cstdlib>
#include <dlfcn.h>
#include <png.h>

namespace {

constexpr char libpng_name[] = "libpng16.so.16";

// The libpng functions the writer calls, looked up by name.
struct Libpng {
    decltype(&png_create_write_struct) create_write_struct;
    decltype(&png_create_info_struct) create_info_struct;
    decltype(&png_set_write_fn) set_write_fn;
    decltype(&png_set_IHDR) set_IHDR;
    decltype(&png_set_filter) set_filter;
    decltype(&png_write_info) write_info;
    decltype(&png_write_row) write_row;
    decltype(&png_write_end) write_end;
    decltype(&png_destroy_write_struct) destroy_write_struct;
};

Libpng libpng;
bool libpng_loaded = false;

template <typename F>
void look_up(void* handle, const char* name, F* f)
{
    *f = reinterpret_cast<F>(dlsym(handle, name));
    if (*f == nullptr) {
        char message[256];
        std::snprintf(message, sizeof message, "can't load %s: no %s", libpng_name, name);
        pm_error(message);
    }
}

void load_libpng()
{
    if (libpng_loaded)
        return;
    void* handle = dlopen(libpng_name, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        char message[512];
        std::snprintf(message, sizeof message, "can't load %s: %s", libpng_name, dlerror());
        pm_error(message);
    }
    look_up(handle, "png_create_write_struct", &libpng.create_write_struct);
    look_up(handle, "png_create_info_struct", &libpng.create_info_struct);
    look_up(handle, "png_set_write_fn", &libpng.set_write_fn);
    look_up(handle, "png_set_IHDR", &libpng.set_IHDR);
    look_up(handle, "png_set_filter", &libpng.set_filter);
    look_up(handle, "png_write_info", &libpng.write_info);
    look_up(handle, "png_write_row", &libpng.write_row);
    look_up(handle, "png_write_end", &libpng.write_end);
    look_up(handle, "png_destroy_write_struct", &libpng.destroy_write_struct);
    libpng_loaded = true;
}

// The stream the PNG being written goes to.
FILE* png_file;

// libpng's reports: an error of its own is a fault of the writer.
[[noreturn]] void png_failed(png_structp, png_const_charp message)
{
    char text[256];
    std::snprintf(text, sizeof text, "PNG writer: %s", message);
    pm_error(text);
}

void png_warned(png_structp, png_const_charp) {}

void png_write_data(png_structp, png_bytep data, size_t size)
{
    pm_writebytes(png_file, data, size);
}

void png_flush_data(png_structp) {}

} // namespace

void pbm_writepng(FILE* file, int cols, int rows, const unsigned char* bits)
{
    load_libpng();
    png_file = file;
    png_structp png = libpng.create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_failed, png_warned);
    png_infop info = png != nullptr ? libpng.create_info_struct(png) : nullptr;
    const size_t row_bytes = (static_cast<size_t>(cols) + 7) / 8;
    auto* row = static_cast<png_byte*>(std::malloc(row_bytes));
    if (info == nullptr || row == nullptr)
        pm_error("out of memory");

    libpng.set_write_fn(png, file, png_write_data, png_flush_data);
    libpng.set_IHDR(png, info, static_cast<png_uint_32>(cols), static_cast<png_uint_32>(rows), 1,
                 PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Filters rarely help bilevel rows, and cost time.
    libpng.set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    libpng.write_info(png, info);

    // The bits past the width in a row's last byte are written white.
    const unsigned tail = static_cast<unsigned>(cols) % 8;
    const auto keep = static_cast<unsigned char>(tail == 0 ? 0xFF : 0xFF << (8 - tail));
    for (int r = 0; r < rows; ++r) {
        const unsigned char* in = bits + static_cast<size_t>(r) * row_bytes;
        for (size_t i = 0; i < row_bytes; ++i)
            row[i] = static_cast<png_byte>(~in[i]);
        row[row_bytes - 1] = static_cast<png_byte>(row[row_bytes - 1] | ~keep);
        libpng.write_row(png, row);
    }
    libpng.write_end(png, nullptr);
    libpng.destroy_write_struct(&png, &info);
    std::free(row);
}
