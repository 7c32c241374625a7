// Image objects: a format line, then the image file in base64.
//
//   \begindata{image,ID}LF
//   format: gif                  or jpeg
//   R0lGODdhKgJWA/MAAPb29qqq...  base64, lines of up to 72 characters
//   \enddata{image,ID}LF         a space may follow the comma
#include "andrew_document.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr unsigned char b64_space = 0x40;    // layout between groups
constexpr unsigned char b64_pad = 0x41;      // '='
constexpr unsigned char b64_invalid = 0xFF;

constexpr std::array<unsigned char, 256> make_base64_table()
{
    std::array<unsigned char, 256> table{};
    for (unsigned c = 0; c < 256; ++c) {
        unsigned char v = b64_invalid;
        if (c >= 'A' && c <= 'Z')
            v = static_cast<unsigned char>(c - 'A');
        else if (c >= 'a' && c <= 'z')
            v = static_cast<unsigned char>(c - 'a' + 26);
        else if (c >= '0' && c <= '9')
            v = static_cast<unsigned char>(c - '0' + 52);
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        else if (c == '=')
            v = b64_pad;
        else if (c == ' ' || (c >= '\t' && c <= '\r'))
            v = b64_space;
        table[c] = v;
    }
    return table;
}

constexpr std::array<unsigned char, 256> base64_table = make_base64_table();

constexpr char format_word[] = "format:";
constexpr char end_marker[] = "\\enddata{image,";

bool is_blank(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

uint32_t big16(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) << 8 | p[1];
}

// The line "format: NAME" (blanks allowed around the parts) at p; sets
// *after to the byte after its line feed.
image_format read_format_line(const unsigned char* p, const unsigned char* end, const unsigned char** after)
{
    while (p < end && (is_blank(*p) || *p == '\n'))
        ++p;
    image_format format = IMAGE_OTHER;
    const unsigned char* line_end = static_cast<const unsigned char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    if (line_end == nullptr)
        line_end = end;
    *after = line_end == end ? end : line_end + 1;
    if (static_cast<size_t>(line_end - p) < sizeof format_word - 1 || std::memcmp(p, format_word, sizeof format_word - 1) != 0)
        return format;
    p += sizeof format_word - 1;
    while (p < line_end && is_blank(*p))
        ++p;
    const unsigned char* word_end = line_end;
    while (word_end > p && is_blank(word_end[-1]))
        --word_end;
    const size_t n = static_cast<size_t>(word_end - p);
    if (n == 3 && std::memcmp(p, "gif", 3) == 0)
        format = IMAGE_GIF;
    else if (n == 4 && std::memcmp(p, "jpeg", 4) == 0)
        format = IMAGE_JPEG;
    return format;
}

bool has_signature(image_format format, const unsigned char* bytes, size_t size)
{
    if (format == IMAGE_GIF)
        return size >= 6 && (std::memcmp(bytes, "GIF87a", 6) == 0 || std::memcmp(bytes, "GIF89a", 6) == 0);
    return size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

} // namespace

bool base64_decode(const unsigned char* text, size_t size, unsigned char* out, size_t* out_size)
{
    uint32_t group = 0;
    unsigned have = 0;  // sextets in group
    size_t n = 0;
    size_t i = 0;
    for (; i < size; ++i) {
        // Whole groups of four, while no layout or padding comes between.
        while (have == 0 && size - i >= 4) {
            const unsigned a = base64_table[text[i]];
            const unsigned b = base64_table[text[i + 1]];
            const unsigned c = base64_table[text[i + 2]];
            const unsigned d = base64_table[text[i + 3]];
            if ((a | b | c | d) >= 64)
                break;
            const uint32_t four = a << 18 | b << 12 | c << 6 | d;
            out[n] = static_cast<unsigned char>(four >> 16);
            out[n + 1] = static_cast<unsigned char>(four >> 8);
            out[n + 2] = static_cast<unsigned char>(four);
            n += 3;
            i += 4;
        }
        if (i == size)
            break;
        const unsigned char v = base64_table[text[i]];
        if (v < 64) {
            group = group << 6 | v;
            if (++have == 4) {
                out[n] = static_cast<unsigned char>(group >> 16);
                out[n + 1] = static_cast<unsigned char>(group >> 8);
                out[n + 2] = static_cast<unsigned char>(group);
                n += 3;
                group = 0;
                have = 0;
            }
        } else if (v == b64_pad) {
            break;
        } else if (v != b64_space) {
            return false;
        }
    }
    // After padding only padding and layout may follow.
    for (; i < size; ++i)
        if (base64_table[text[i]] != b64_pad && base64_table[text[i]] != b64_space)
            return false;
    if (have == 1)
        return false;
    if (have == 2) {
        out[n++] = static_cast<unsigned char>(group >> 4);
    } else if (have == 3) {
        out[n++] = static_cast<unsigned char>(group >> 10);
        out[n++] = static_cast<unsigned char>(group >> 2);
    }
    *out_size = n;
    return true;
}

bool image_dimensions(image_format format, const unsigned char* bytes, size_t size, long* width, long* height)
{
    if (!has_signature(format, bytes, size))
        return false;
    if (format == IMAGE_GIF) {
        if (size < 10)
            return false;
        *width = bytes[6] | bytes[7] << 8;
        *height = bytes[8] | bytes[9] << 8;
        return true;
    }
    // JPEG: segments after the start-of-image marker, up to a start of frame.
    size_t p = 2;
    while (p + 1 < size) {
        if (bytes[p] != 0xFF)
            return false;
        const unsigned char marker = bytes[p + 1];
        if (marker == 0xFF) {  // fill byte
            ++p;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // no length
            p += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA || p + 4 > size)  // end of image, scan data
            return false;
        const size_t length = big16(bytes + p + 2);
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (length < 7 || p + 9 > size)
                return false;
            *height = big16(bytes + p + 5);
            *width = big16(bytes + p + 7);
            return true;
        }
        if (length < 2)
            return false;
        p += 2 + length;
    }
    return false;
}

const char* doc_read_image(const doc_scanner* scanner, const doc_object* object, doc_image* image)
{
    const unsigned char* const data = scanner->data;
    const unsigned char* const end = data + scanner->size;
    *image = doc_image{IMAGE_OTHER, nullptr, 0, -1, -1, object->body};

    // The rest of the begin marker: the id and the brace, then its line feed.
    const unsigned char* p = data + object->body;
    const unsigned char* line_end = static_cast<const unsigned char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    if (line_end == nullptr || std::memchr(p, '}', static_cast<size_t>(line_end - p)) == nullptr)
        return msg_bad_image;
    image->format = read_format_line(line_end + 1, end, &p);
    if (image->format == IMAGE_OTHER)
        return msg_image_format;

    // The body runs to the next backslash, which must begin the end marker.
    const auto* slash = static_cast<const unsigned char*>(std::memchr(p, '\\', static_cast<size_t>(end - p)));
    if (slash == nullptr || static_cast<size_t>(end - slash) < sizeof end_marker - 1 ||
        std::memcmp(slash, end_marker, sizeof end_marker - 1) != 0)
        return msg_bad_image;
    const unsigned char* close = static_cast<const unsigned char*>(
        std::memchr(slash, '}', static_cast<size_t>(end - slash)));
    const unsigned char* marker_line_end = static_cast<const unsigned char*>(
        std::memchr(slash, '\n', static_cast<size_t>(end - slash)));
    if (close == nullptr || (marker_line_end != nullptr && close > marker_line_end))
        return msg_bad_image;

    const size_t text_size = static_cast<size_t>(slash - p);
    auto* bytes = static_cast<unsigned char*>(std::malloc((text_size / 4 + 1) * 3));
    if (bytes == nullptr)
        return "out of memory";
    size_t size = 0;
    if (!base64_decode(p, text_size, bytes, &size) || !has_signature(image->format, bytes, size)) {
        std::free(bytes);
        return msg_bad_image;
    }
    image->bytes = bytes;
    image->size = size;
    if (!image_dimensions(image->format, bytes, size, &image->width, &image->height))
        image->width = image->height = -1;
    const unsigned char* after = close + 1;
    if (after < end && *after == '\n')
        ++after;
    image->end = static_cast<size_t>(after - data);
    return nullptr;
}
