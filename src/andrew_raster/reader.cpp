// The framing of an Andrew raster object:
//
//   \begindata{raster,<id>}LF          nothing may precede the backslash
//   <version>                          2 or more
//   <7 numbers> <rest of line>LF       not used; the rest of the line is dropped
//   bits <id> <width> <height>         the keyword, then the dimensions
//   <row>|<row>| ...                   height rows (see decoder.cpp)
//   <anything>\enddata{raster,<id>}LF  the gap before the backslash is skipped
//
// Numbers are optionally signed decimals; whitespace may stand before each
// one, and around the version. Nothing after the end marker is read.
#include "andrew_raster.h"
#include "failures.h"
#include "tokens.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>

namespace {

// Largest width and height accepted: beyond any real scanned page, and small
// enough that the size of the raster fits in 64 bits with room to spare.
constexpr int max_dimension = 1000000;

// Rasters this large are aligned to, and asked to be backed by, huge pages:
// one page fault per 2 MiB instead of one per 4 KiB while the rows are
// decoded. Pages of rows never reached are still never touched.
constexpr size_t huge_page = 2 * 1024 * 1024;

constexpr int header_numbers = 7;
constexpr size_t keyword_max = 5;


// "<text><int>}LF": the begin and end markers.
bool scan_marker(pm_stream* in, const char* text)
{
    int id;
    return pm_match(in, text) && pm_scan_int(in, &id) && pm_getc(in) == '}' && pm_getc(in) == '\n';
}

// Takes size bytes for the raster, not cleared: the decoder writes every byte
// of each row it completes. A large raster is taken in whole huge pages, its
// tail included, so that it faults in 2 MiB at a time. nullptr when memory is
// short.
unsigned char* allocate_raster(size_t size)
{
    void* bits = nullptr;
    if (size < huge_page) {
        bits = std::malloc(size);
    } else if (size <= SIZE_MAX - huge_page) {
        const size_t whole = (size + huge_page - 1) / huge_page * huge_page;
        if (posix_memalign(&bits, huge_page, whole) != 0)
            bits = nullptr;
#ifdef MADV_HUGEPAGE
        else
            madvise(bits, whole, MADV_HUGEPAGE);  // a hint: failure changes nothing
#endif
    }
    return static_cast<unsigned char*>(bits);
}

} // namespace

const char* parse_raster_header(pm_stream* in, int* width, int* height)
{
    *width = *height = 0;
    if (!scan_marker(in, "\\begindata{raster,"))
        return pm_fault(in, msg_not_raster);

    // A version or dimension that cannot be read stays 0, which the checks
    // reject. As in formatted input, a failed number ends its scan.
    int version = 0;
    if (pm_scan_int(in, &version))
        pm_skip_space(in);
    if (version <= 1)
        return pm_fault(in, msg_old_version);

    // The header numbers are not used; a number that is not there ends them.
    int unused;
    for (int i = 0; i < header_numbers && pm_scan_int(in, &unused); ++i) {
    }
    int c;
    do
        c = pm_getc(in);
    while (c != '\n' && c != '\\' && c != EOF);

    // The word is compared as a C string over five bytes: "bits" followed by
    // the end of the word, or by a NUL byte taken as its fifth character.
    char keyword[keyword_max + 1] = {};
    pm_scan_word(in, keyword, keyword_max);
    // (As memcmp of the five bytes with "bits" and its NUL: the same test, inline.)
    if (std::memcmp(keyword, "bits", keyword_max) != 0)
        return pm_fault(in, msg_keyword);

    int w = 0;
    int h = 0;
    if (pm_scan_int(in, &unused) && pm_scan_int(in, &w) && pm_scan_int(in, &h))
        pm_skip_space(in);
    if (w < 1 || h < 1 || w > max_dimension || h > max_dimension)
        return pm_fault(in, msg_dimensions);
    *width = w;
    *height = h;
    return nullptr;
}

namespace {

// Reads the rows of an object whose header was read, into bits (height rows
// of row_bytes), or, with bits null, checks them: the good rows that the
// checker vouches for are passed over, and only the others decoded, each
// into the one row of scratch. Then reads the gap and the end marker.
const char* read_rows(pm_stream* in, size_t row_bytes, size_t rows, unsigned char* bits, unsigned char* scratch)
{
    const char* message = nullptr;
    row_look look;
    for (size_t r = 0; r < rows && message == nullptr; ++r) {
        if (bits == nullptr) {
            r += check_raster_rows(in, static_cast<int>(row_bytes), rows - r);
            if (r == rows)
                break;
        }
        unsigned char* row = bits != nullptr ? bits + r * row_bytes : scratch;
        const int result = decode_raster_rows_looking(in, row, static_cast<int>(row_bytes), &look);
        if (result == EOF)
            message = pm_fault(in, msg_premature_eof);
        else if (result != tok_row_end)
            message = msg_bad_format;
    }
    if (message == nullptr) {
        // The gap: everything up to the end marker's backslash.
        int c;
        do
            c = pm_getc(in);
        while (c != '\\' && c != EOF);
        if (!scan_marker(in, "enddata{raster,"))
            message = pm_fault(in, msg_no_end_marker);
    }
    return message;
}

} // namespace

const char* parse_raster_object(pm_stream* in, int* width, int* height, unsigned char** raster_bits)
{
    *raster_bits = nullptr;
    const char* message = parse_raster_header(in, width, height);
    if (message != nullptr)
        return message;

    const size_t row_bytes = (static_cast<size_t>(*width) + 7) / 8;
    const size_t rows = static_cast<size_t>(*height);
    unsigned char* bits = rows <= SIZE_MAX / row_bytes ? allocate_raster(rows * row_bytes) : nullptr;
    if (bits == nullptr)
        return msg_out_of_memory;
    message = read_rows(in, row_bytes, rows, bits, nullptr);
    if (message != nullptr) {
        std::free(bits);
        return message;
    }
    *raster_bits = bits;
    return nullptr;
}

const char* check_raster_object(pm_stream* in, int* width, int* height)
{
    const char* message = parse_raster_header(in, width, height);
    if (message != nullptr)
        return message;

    const size_t row_bytes = (static_cast<size_t>(*width) + 7) / 8;
    auto* scratch = static_cast<unsigned char*>(std::malloc(row_bytes));
    if (scratch == nullptr)
        return msg_out_of_memory;
    message = read_rows(in, row_bytes, static_cast<size_t>(*height), nullptr, scratch);
    std::free(scratch);
    return message;
}
