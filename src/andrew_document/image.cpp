// Image objects: a format line, then the image file in base64.
//
//   \begindata{image,ID}LF
//   format: gif                  or jpeg
//   R0lGODdhKgJWA/MAAPb29qqq...  base64, lines of up to 72 characters
//   \enddata{image,ID}LF         a space may follow the comma
#include "andrew_document.h"
#include "kernels.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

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
constexpr char end_word[] = "enddata{image,";  // after the backslash

// Longest format line looked at; the rest of a longer one is read past.
constexpr size_t format_line_max = 256;

// Image bytes room first taken; it doubles as the body comes in.
constexpr size_t image_start_size = 64 * 1024;

// Base64 text decoded at a time for an image's head: a GIF's size is in its
// first 10 bytes, a JPEG's usually within its first few hundred.
constexpr size_t head_piece = 1024;

bool is_blank(int c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

uint32_t big16(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) << 8 | p[1];
}

// The line "format: NAME" (blanks allowed around the parts), after any blank
// lines; reads it with its line feed.
image_format read_format_line(pm_stream* in)
{
    int c;
    while (is_blank(c = pm_getc(in)) || c == '\n') {
    }
    std::string line;
    for (; c != '\n' && c != EOF; c = pm_getc(in))
        if (line.size() < format_line_max)
            line.push_back(static_cast<char>(c));
    if (line.compare(0, sizeof format_word - 1, format_word) != 0)
        return IMAGE_OTHER;
    size_t from = sizeof format_word - 1;
    while (from < line.size() && is_blank(line[from]))
        ++from;
    size_t to = line.size();
    while (to > from && is_blank(line[to - 1]))
        --to;
    const std::string word = line.substr(from, to - from);
    return word == "gif" ? IMAGE_GIF : word == "jpeg" ? IMAGE_JPEG : IMAGE_OTHER;
}

// The end marker's id, then its brace: true when it is the object's id.
bool end_marker_id(pm_stream* in, const std::string& want)
{
    const std::string id = doc_scan_id(in, want.size());
    return pm_getc(in) == '}' && id == want;
}

// Whether the decoded head of an image is enough: true once its size is
// known from it.
bool head_done(image_format format, const unsigned char* bytes, size_t size)
{
    long width;
    long height;
    return image_dimensions(format, bytes, size, &width, &height);
}

// The body: base64 up to the next backslash, decoded as it comes in. Leaves
// the stream at the backslash. Returns nullptr, or msg_bad_image when the
// text is not base64 or input ends first, msg_out_of_memory when memory is
// short. With head set, only the image's head is kept,
// up to where its size is known, and the rest is checked without being
// decoded: *kept says how much of the image *bytes holds, *size is the
// whole image's size.
const char* read_body(pm_stream* in, image_format format, bool head, unsigned char** bytes, size_t* kept,
                      size_t* size)
{
    base64_state state{};
    size_t capacity = image_start_size;
    size_t used = 0;     // bytes kept
    size_t checked = 0;  // bytes counted past them
    bool keeping = true;
    auto* out = static_cast<unsigned char*>(std::malloc(capacity));
    bool ended = false;
    while (out != nullptr && !state.bad && !ended) {
        if (in->pos == in->end && !pm_fill(in))
            break;
        if (!keeping) {
            // Checked in one pass to the backslash, which is no base64.
            size_t taken;
            checked += base64_check_to(&state, in->pos, static_cast<size_t>(in->end - in->pos), '\\', &taken);
            in->pos += taken;
            ended = in->pos < in->end;
            continue;
        }
        const auto* slash = static_cast<const unsigned char*>(
            std::memchr(in->pos, '\\', static_cast<size_t>(in->end - in->pos)));
        const unsigned char* stop = slash != nullptr ? slash : in->end;
        // A head is decoded a piece at a time, up to where it is enough.
        if (head && stop - in->pos > static_cast<ptrdiff_t>(head_piece)) {
            stop = in->pos + head_piece;
            slash = nullptr;
        }
        const auto text = static_cast<size_t>(stop - in->pos);
        const size_t need = text / 4 * 3 + 3;
        if (capacity - used < need) {
            size_t grown = capacity;
            while (grown - used < need && grown <= SIZE_MAX / 2)
                grown *= 2;
            void* bigger = grown - used >= need ? std::realloc(out, grown) : nullptr;
            if (bigger == nullptr) {
                std::free(out);
                out = nullptr;
                break;
            }
            out = static_cast<unsigned char*>(bigger);
            capacity = grown;
        }
        used += base64_feed(&state, in->pos, text, out + used);
        in->pos = stop;
        ended = slash != nullptr;
        keeping = !head || !head_done(format, out, used);
    }
    if (out == nullptr)
        return msg_out_of_memory;
    size_t last = 0;
    unsigned char tail[2];
    if (!ended || !base64_finish(&state, keeping ? out + used : tail, &last)) {
        std::free(out);
        return msg_bad_image;
    }
    *bytes = out;
    *kept = keeping ? used + last : used;
    *size = used + checked + last;
    return nullptr;
}

bool has_signature(image_format format, const unsigned char* bytes, size_t size)
{
    if (format == IMAGE_GIF)
        return size >= 6 && (std::memcmp(bytes, "GIF87a", 6) == 0 || std::memcmp(bytes, "GIF89a", 6) == 0);
    return size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

} // namespace

size_t base64_feed(base64_state* state, const unsigned char* text, size_t size, unsigned char* out)
{
    uint32_t group = state->group;
    unsigned have = state->have;
    size_t n = 0;
    size_t i = 0;
    if (state->padded || state->bad) {
        // After padding only padding and layout may follow.
        for (; i < size; ++i)
            if (base64_table[text[i]] != b64_pad && base64_table[text[i]] != b64_space)
                state->bad = true;
        return 0;
    }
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
            state->padded = true;
            break;
        } else if (v != b64_space) {
            state->bad = true;
            break;
        }
    }
    state->group = group;
    state->have = have;
    if (state->padded && i < size)
        base64_feed(state, text + i + 1, size - i - 1, out + n);
    return n;
}

size_t base64_check(base64_state* state, const unsigned char* text, size_t size)
{
    size_t taken;
    return base64_check_to(state, text, size, -1, &taken);
}

size_t base64_check_to(base64_state* state, const unsigned char* text, size_t size, int stop, size_t* taken)
{
    size_t i = 0;
    size_t n = 0;
    if (!state->padded && !state->bad) {
        // Whole stretches of digits and layout, a block at a time.
        size_t digits = 0;
        i = base64_span(text, size, &digits);
        const size_t have = state->have + digits;
        n = have / 4 * 3;
        state->have = static_cast<unsigned>(have % 4);
        state->group = 0;  // its bits are not kept
        if (i < size && text[i] != stop) {
            if (base64_table[text[i]] == b64_pad) {
                state->padded = true;
                ++i;
            } else {
                state->bad = true;
            }
        }
    }
    // After padding only padding and layout may follow.
    for (; i < size && !state->bad && text[i] != stop; ++i)
        if (base64_table[text[i]] != b64_pad && base64_table[text[i]] != b64_space)
            state->bad = true;
    if (state->bad && stop >= 0) {
        // Taken to the stop all the same, as the text ends there.
        const void* at = std::memchr(text + i, stop, size - i);
        i = at != nullptr ? static_cast<size_t>(static_cast<const unsigned char*>(at) - text) : size;
    }
    *taken = i;
    return n;
}

size_t base64_span(const unsigned char* text, size_t size, size_t* digits)
{
    size_t i = 0;
    if (const auto kernel = pm_kernels_now().base64_span)
        i = kernel(text, size, digits);
    else
        *digits = 0;
    size_t count = *digits;
    for (; i < size; ++i) {
        const unsigned char v = base64_table[text[i]];
        if (v >= 64 && v != b64_space)
            break;
        count += v < 64;
    }
    *digits = count;
    return i;
}

bool base64_finish(base64_state* state, unsigned char* out, size_t* written)
{
    *written = 0;
    if (state->bad || state->have == 1)
        return false;
    if (state->have == 2) {
        out[0] = static_cast<unsigned char>(state->group >> 4);
        *written = 1;
    } else if (state->have == 3) {
        out[0] = static_cast<unsigned char>(state->group >> 10);
        out[1] = static_cast<unsigned char>(state->group >> 2);
        *written = 2;
    }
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
            *height = static_cast<long>(big16(bytes + p + 5));
            *width = static_cast<long>(big16(bytes + p + 7));
            return true;
        }
        if (length < 2)
            return false;
        p += 2 + length;
    }
    return false;
}

const char* doc_read_image(pm_stream* in, const doc_object* object, bool contents, doc_image* image)
{
    *image = doc_image{IMAGE_OTHER, nullptr, 0, -1, -1};

    // The rest of the begin marker: the id and the brace, then anything but
    // another marker up to the line feed.
    int c;
    while ((c = pm_getc(in)) != '}' && c != '\n' && c != '\\' && c != EOF) {
    }
    if (c == '}')
        while ((c = pm_getc(in)) != '\n' && c != '\\' && c != EOF) {
        }
    if (c != '\n')
        return pm_fault(in, msg_bad_image);
    image->format = read_format_line(in);
    if (image->format == IMAGE_OTHER)
        return pm_fault(in, msg_image_format);

    // The body runs to the next backslash, which must begin the object's
    // own end marker.
    unsigned char* bytes = nullptr;
    size_t kept = 0;
    size_t size = 0;
    if (const char* failed = read_body(in, image->format, !contents, &bytes, &kept, &size); failed != nullptr)
        return pm_fault(in, failed);
    pm_getc(in);  // the backslash
    if (!pm_match(in, end_word) || !end_marker_id(in, object->id) || !has_signature(image->format, bytes, kept)) {
        std::free(bytes);
        return pm_fault(in, msg_bad_image);
    }
    if ((c = pm_getc(in)) != '\n')
        pm_ungetc(in, c);
    // Without the contents only the head was kept, and it is enough.
    if (!image_dimensions(image->format, bytes, kept, &image->width, &image->height))
        image->width = image->height = -1;
    if (contents) {
        image->bytes.reset(bytes);
    } else {
        std::free(bytes);
    }
    image->size = size;
    return nullptr;
}
