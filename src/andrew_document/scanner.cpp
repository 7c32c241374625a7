// The document scanner: markers, escapes, nesting and line numbers.
#include "andrew_document.h"

#include <cstdlib>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

struct doc_open_object {
    const unsigned char* type;
    size_t type_size;
    const unsigned char* id;
    size_t id_size;
};

namespace {

constexpr char begin_word[] = "begindata{";  // after the backslash
constexpr char end_word[] = "enddata{";
constexpr char raster_type[] = "raster";
constexpr char image_type[] = "image";

bool is_space(unsigned char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool starts_with(const unsigned char* p, const unsigned char* end, const char* text, size_t size)
{
    return static_cast<size_t>(end - p) >= size && std::memcmp(p, text, size) == 0;
}

// Line feeds in [p, end), 16 bytes at a time where SSE2 is there.
long count_lines(const unsigned char* p, const unsigned char* end)
{
    long lines = 0;
#ifdef __SSE2__
    const __m128i lf = _mm_set1_epi8('\n');
    while (end - p >= 16) {
        // Up to 255 blocks per round, so that no byte counter overflows.
        __m128i counts = _mm_setzero_si128();
        const unsigned char* stop = end - p >= 16 * 255 ? p + 16 * 255 : p + (end - p) / 16 * 16;
        for (; p < stop; p += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(v, lf));
        }
        const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
        lines += _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
    }
#endif
    for (; p < end; ++p)
        lines += *p == '\n';
    return lines;
}

// "TYPE,ID}" at p: the type up to the comma, then the id (whitespace, an
// optional sign and digits), then the brace. Sets the parts and *after, the
// byte after the brace; false when the text is not of that form.
bool parse_marker_name(const unsigned char* p, const unsigned char* end, doc_open_object* name,
                       const unsigned char** after)
{
    const unsigned char* type = p;
    while (p < end && *p != ',' && *p != '}' && *p != '{' && *p != '\\' && !is_space(*p) &&
           static_cast<size_t>(p - type) <= doc_name_max)
        ++p;
    if (p == type || p == end || *p != ',' || static_cast<size_t>(p - type) > doc_name_max)
        return false;
    name->type = type;
    name->type_size = static_cast<size_t>(p - type);
    ++p;
    while (p < end && is_space(*p))
        ++p;
    const unsigned char* id = p;
    if (p < end && (*p == '+' || *p == '-'))
        ++p;
    const unsigned char* digits = p;
    while (p < end && *p >= '0' && *p <= '9' && static_cast<size_t>(p - id) <= doc_name_max)
        ++p;
    if (p == digits || p == end || *p != '}' || static_cast<size_t>(p - id) > doc_name_max)
        return false;
    name->id = id;
    name->id_size = static_cast<size_t>(p - id);
    *after = p + 1;
    return true;
}

bool same_name(const doc_open_object& a, const doc_open_object& b)
{
    return a.type_size == b.type_size && a.id_size == b.id_size &&
           std::memcmp(a.type, b.type, a.type_size) == 0 && std::memcmp(a.id, b.id, a.id_size) == 0;
}

void push(doc_scanner* s, const doc_open_object& name)
{
    if (s->depth == s->capacity) {
        const size_t capacity = s->capacity == 0 ? 16 : 2 * s->capacity;
        void* grown = std::realloc(s->stack, capacity * sizeof(doc_open_object));
        if (grown == nullptr)
            return;  // past memory's end the nesting is no longer tracked
        s->stack = static_cast<doc_open_object*>(grown);
        s->capacity = capacity;
    }
    s->stack[s->depth++] = name;
}

// The id of a picture's begin marker as written, or "-".
void copy_id(const unsigned char* p, const unsigned char* end, char* id)
{
    while (p < end && is_space(*p) && *p != '\n')
        ++p;
    size_t n = 0;
    if (p < end && (*p == '+' || *p == '-'))
        id[n++] = static_cast<char>(*p++);
    const size_t sign = n;
    while (p < end && *p >= '0' && *p <= '9' && n < doc_name_max)
        id[n++] = static_cast<char>(*p++);
    if (n == sign)
        n = 0;
    if (n == 0)
        id[n++] = '-';
    id[n] = '\0';
}

} // namespace

void doc_open(doc_scanner* scanner, const void* data, size_t size)
{
    *scanner = doc_scanner{static_cast<const unsigned char*>(data), size, 0, 1, 0, nullptr, 0, 0};
}

void doc_close(doc_scanner* scanner)
{
    std::free(scanner->stack);
    scanner->stack = nullptr;
    scanner->depth = scanner->capacity = 0;
}

bool doc_next_object(doc_scanner* s, doc_object* object)
{
    const unsigned char* const end = s->data + s->size;
    const unsigned char* p = s->data + s->pos;
    for (;;) {
        const auto* slash = static_cast<const unsigned char*>(std::memchr(p, '\\', static_cast<size_t>(end - p)));
        if (slash == nullptr) {
            s->pos = s->size;
            return false;
        }
        // In a run of backslashes, pairs are escaped backslashes; an odd run
        // ends in a marker's backslash.
        p = slash + 1;
        while (p < end && *p == '\\')
            ++p;
        if ((p - slash) % 2 == 0)
            continue;

        if (starts_with(p, end, begin_word, sizeof begin_word - 1)) {
            const unsigned char* name = p + sizeof begin_word - 1;
            const bool raster = starts_with(name, end, raster_type, sizeof raster_type - 1) &&
                                name + sizeof raster_type - 1 < end && name[sizeof raster_type - 1] == ',';
            const bool image = starts_with(name, end, image_type, sizeof image_type - 1) &&
                               name + sizeof image_type - 1 < end && name[sizeof image_type - 1] == ',';
            if (raster || image) {
                object->kind = raster ? DOC_RASTER : DOC_IMAGE;
                object->begin = static_cast<size_t>(p - 1 - s->data);
                object->body = static_cast<size_t>(name - s->data) + (raster ? sizeof raster_type : sizeof image_type);
                copy_id(s->data + object->body, end, object->id);
                object->depth = static_cast<int>(s->depth);
                s->line += count_lines(s->data + s->line_pos, p - 1);
                s->line_pos = object->begin;
                object->line = s->line;
                s->pos = object->begin;
                return true;
            }
            doc_open_object opened;
            const unsigned char* after;
            if (parse_marker_name(name, end, &opened, &after)) {
                push(s, opened);
                p = after;
            }
        } else if (starts_with(p, end, end_word, sizeof end_word - 1)) {
            doc_open_object closed;
            const unsigned char* after;
            if (parse_marker_name(p + sizeof end_word - 1, end, &closed, &after)) {
                for (size_t i = s->depth; i > 0; --i) {
                    if (same_name(s->stack[i - 1], closed)) {
                        s->depth = i - 1;
                        break;
                    }
                }
                p = after;
            }
        }
    }
}

void doc_resume_at(doc_scanner* scanner, size_t offset)
{
    if (offset > scanner->pos)
        scanner->pos = offset <= scanner->size ? offset : scanner->size;
}

void doc_skip_marker(doc_scanner* scanner, const doc_object* object)
{
    doc_resume_at(scanner, object->body);
}
