// The document scanner: markers, escapes, nesting and line numbers, over a
// window of the document; and reading each picture it finds.
#include "andrew_document.h"
#include "andrew_raster.h"
#include "drawing.h"
#include "kernels.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

// The objects open around the scan, innermost last, their names ("TYPE,ID")
// one after another in one string. An end marker most often closes the
// innermost object, which is looked at first; one that does not is looked up
// in an index of each name's hash to the innermost open object of that hash,
// each object linking to the next one out with the same hash. Objects join
// the index only when such a marker comes, each once, so a document whose
// markers nest properly never builds it, and none costs more than a constant
// per marker however its markers mismatch.
struct doc_nesting {
    struct Open {
        size_t name_at;  // where its name starts in names
        size_t hash;     // of its name, once indexed
        size_t out;      // once indexed: the next object out with this hash, or none
        bool drawing;
    };
    static constexpr size_t none = SIZE_MAX;
    std::string names;
    std::vector<Open> stack;
    size_t indexed = 0;  // stack[0 .. indexed) are in the index
    std::unordered_map<size_t, size_t> innermost;
    size_t drawings = 0;  // drawings among the open objects
};

void doc_nesting_deleter::operator()(doc_nesting* nesting) const
{
    delete nesting;
}


namespace {

constexpr char begin_word[] = "begindata{";  // after the backslash
constexpr char end_word[] = "enddata{";
constexpr char raster_type[] = "raster";
constexpr char image_type[] = "image";
constexpr char zip_type[] = "zip";
constexpr char figure_type[] = "figure";
constexpr char fad_type[] = "fad";

// How much of a file's start is looked at for a bare zip stream.
constexpr size_t zip_sniff = 64 * 1024;

constexpr bool is_space(int c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool is_digit(int c)
{
    return c >= '0' && c <= '9';
}

// A byte that no marker's type holds.
constexpr bool ends_type(int c)
{
    return c == EOF || c == ',' || c == '}' || c == '{' || c == '\\' || is_space(c);
}

// The same for a byte in hand, by table.
constexpr auto type_enders = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[static_cast<size_t>(c)] = ends_type(c);
    return table;
}();

bool ends_type_in_hand(unsigned char c)
{
    return type_enders[c];
}

// A marker's type: 1 to doc_name_max bytes up to the comma, none of them a
// brace, a backslash or whitespace. The byte that ends it is left unread.
bool scan_type(pm_stream* in, std::string* type)
{
    // All it may read in hand: one pass over the buffer.
    if (static_cast<size_t>(in->end - in->pos) > doc_name_max) {
        const unsigned char* p = in->pos;
        size_t n = 0;
        while (n < doc_name_max && !ends_type(p[n]))
            ++n;
        type->assign(reinterpret_cast<const char*>(p), n);
        in->pos = p + n;
        return n > 0 && p[n] == ',';
    }
    int c;
    while (!ends_type(c = pm_getc(in)) && type->size() < doc_name_max)
        type->push_back(static_cast<char>(c));
    pm_ungetc(in, c);
    return !type->empty() && c == ',';
}

// A nesting marker's id after its comma: one optional space, an optional
// sign and 1 or more digits (at most doc_name_max bytes), then the brace,
// which is read. A byte that does not fit is left unread.
bool scan_id(pm_stream* in, std::string* id)
{
    // All it may read in hand: one pass over the buffer.
    if (static_cast<size_t>(in->end - in->pos) > doc_name_max + 3) {
        const unsigned char* p = in->pos;
        size_t i = p[0] == ' ' ? 1 : 0;
        const size_t from = i;
        if (p[i] == '+' || p[i] == '-')
            ++i;
        const size_t digits = i;
        // As many as keep the whole name, what *id already holds and all,
        // within doc_name_max.
        while (is_digit(p[i]) && id->size() + (i - from) < doc_name_max)
            ++i;
        id->append(reinterpret_cast<const char*>(p + from), i - from);
        if (i == digits || p[i] != '}') {
            in->pos = p + i;
            return false;
        }
        in->pos = p + i + 1;
        return true;
    }
    int c = pm_getc(in);
    if (c == ' ')
        c = pm_getc(in);
    if (c == '+' || c == '-') {
        id->push_back(static_cast<char>(c));
        c = pm_getc(in);
    }
    const size_t sign = id->size();
    while (is_digit(c) && id->size() < doc_name_max) {
        id->push_back(static_cast<char>(c));
        c = pm_getc(in);
    }
    if (id->size() == sign || c != '}') {
        pm_ungetc(in, c);
        return false;
    }
    return true;
}

// How deep drawings may stand in drawings and still be read. Each drawing
// is read to its end marker, through all it holds: without a bound, a
// thousand drawings each opened inside the last would each be read through
// the rest of the document. Real drawings hold one another once, if at all.
constexpr size_t drawings_nested_max = 8;

// An open object's "TYPE,ID" is a drawing's.
bool is_drawing_name(std::string_view name)
{
    return name.starts_with("zip,") || name.starts_with("figure,") || name.starts_with("fad,");
}

void push(doc_nesting* nesting, std::string_view name)
{
    const bool drawing = is_drawing_name(name);
    nesting->drawings += drawing ? 1 : 0;
    nesting->stack.push_back(doc_nesting::Open{nesting->names.size(), 0, doc_nesting::none, drawing});
    nesting->names.append(name);
}

std::string_view open_name(const doc_nesting* nesting, size_t at)
{
    const size_t from = nesting->stack[at].name_at;
    const size_t to = at + 1 < nesting->stack.size() ? nesting->stack[at + 1].name_at : nesting->names.size();
    return std::string_view(nesting->names).substr(from, to - from);
}

void pop(doc_nesting* nesting)
{
    const doc_nesting::Open& last = nesting->stack.back();
    if (nesting->stack.size() == nesting->indexed) {
        if (last.out == doc_nesting::none)
            nesting->innermost.erase(last.hash);
        else
            nesting->innermost[last.hash] = last.out;
        --nesting->indexed;
    }
    nesting->drawings -= last.drawing ? 1 : 0;
    nesting->names.resize(last.name_at);
    nesting->stack.pop_back();
}

// Closes the innermost open object of this name and every object inside it.
void close_object(doc_nesting* nesting, std::string_view name)
{
    if (nesting->stack.empty())
        return;
    if (open_name(nesting, nesting->stack.size() - 1) == name) {
        pop(nesting);
        return;
    }
    for (; nesting->indexed < nesting->stack.size(); ++nesting->indexed) {
        doc_nesting::Open& open = nesting->stack[nesting->indexed];
        open.hash = std::hash<std::string_view>{}(open_name(nesting, nesting->indexed));
        const auto [top, added] = nesting->innermost.try_emplace(open.hash, nesting->indexed);
        open.out = added ? doc_nesting::none : top->second;
        top->second = nesting->indexed;
    }
    const auto found = nesting->innermost.find(std::hash<std::string_view>{}(name));
    if (found == nesting->innermost.end())
        return;
    size_t at = found->second;
    while (at != doc_nesting::none && open_name(nesting, at) != name)
        at = nesting->stack[at].out;  // another name of the same hash
    if (at == doc_nesting::none)
        return;
    while (nesting->stack.size() > at)
        pop(nesting);
}

// A backslash followed by another, by "be" or by "en" may begin a marker;
// one too near the end to tell is taken.
bool may_begin_marker(const unsigned char* slash, const unsigned char* end)
{
    return end - slash < 3 || slash[1] == '\\' || (slash[1] == 'b' && slash[2] == 'e') ||
           (slash[1] == 'e' && slash[2] == 'n');
}

// The first backslash in [p, end) that may begin a marker, or null. Most
// backslashes start the text's own markup (\bold{, \define{), passed here
// without a look.
using marker_kernel = decltype(pm_kernels::marker_span);

const unsigned char* marker_candidate(const unsigned char* p, const unsigned char* end, marker_kernel kernel)
{
    if (kernel != nullptr) {
        p += kernel(p, static_cast<size_t>(end - p));
        // It stops at the first, or where too few bytes are left to look
        // (and the search goes on as without it).
        if (p < end && *p == '\\' && may_begin_marker(p, end))
            return p;
    }
    for (;;) {
        const auto* slash = static_cast<const unsigned char*>(std::memchr(p, '\\', static_cast<size_t>(end - p)));
        if (slash == nullptr || may_begin_marker(slash, end))
            return slash;
        p = slash + 1;
    }
}

// What a marker read in hand comes to.
enum class InHand {
    text,     // no picture: the scan goes on from in->pos
    picture,  // a picture's begin marker: *object filled in
    long_one  // too long to tell in hand: read from the stream
};

// A marker's bytes looked at in hand when the window holds them all: far more
// than any the toolkit writes. A longer one is read through the stream.
constexpr size_t marker_in_hand = 256;

// Which picture a type names, if any.
bool picture_kind(std::string_view type, doc_kind* kind)
{
    if (type == raster_type)
        *kind = DOC_RASTER;
    else if (type == image_type)
        *kind = DOC_IMAGE;
    else if (type == zip_type)
        *kind = DOC_ZIP;
    else if (type == figure_type)
        *kind = DOC_FIGURE;
    else if (type == fad_type)
        *kind = DOC_FAD;
    else
        return false;
    return true;
}

// An id's optional sign and digits in hand from p, before limit: where its
// digits start, in *digits, and where they end (limit: they may go on).
const unsigned char* signed_digits_end(const unsigned char* p, const unsigned char* limit,
                                       const unsigned char** digits)
{
    if (p < limit && (*p == '+' || *p == '-'))
        ++p;
    *digits = p;
    while (p < limit && is_digit(*p))
        ++p;
    return p;
}

// Reads the marker whose backslash (not one of a run) is at slash, with at
// least marker_in_hand bytes in hand from it, as the stream's reading below
// does but by pointer: the same markers, names and offsets.
InHand marker_in_hand_at(doc_scanner* s, const unsigned char* slash, doc_object* object)
{
    pm_stream* in = &s->in;
    const unsigned char* p = slash + 1;
    const unsigned char* const limit = slash + marker_in_hand;
    bool begin = true;
    if (std::memcmp(p, begin_word, sizeof begin_word - 1) == 0) {
        p += sizeof begin_word - 1;
    } else if (std::memcmp(p, end_word, sizeof end_word - 1) == 0) {
        p += sizeof end_word - 1;
        begin = false;
    } else {
        in->pos = p;
        return InHand::text;
    }
    const unsigned char* const type = p;
    while (p < limit && !ends_type_in_hand(*p))
        ++p;
    if (p == limit)
        return InHand::long_one;
    if (p == type || *p != ',') {
        in->pos = p;
        return InHand::text;
    }
    const std::string_view type_name(reinterpret_cast<const char*>(type), static_cast<size_t>(p - type));
    ++p;  // the comma
    if (begin && picture_kind(type_name, &object->kind)) {
        // Its id as doc_scan_id reads it.
        const unsigned char* q = p;
        while (q < limit && *q != '\n' && is_space(*q))
            ++q;
        const unsigned char* const id = q;
        const unsigned char* digits;
        q = signed_digits_end(q, limit, &digits);
        if (q == limit)
            return InHand::long_one;
        object->id = q == digits ? std::string(1, '-') : std::string(reinterpret_cast<const char*>(id), static_cast<size_t>(q - id));
        object->begin = in->base + static_cast<uint64_t>(slash - in->start);
        object->body = in->base + static_cast<uint64_t>(p - in->start);
        object->depth = static_cast<int>(s->nesting->stack.size());
        object->line = 1 + pm_line_feeds(in, object->begin);
        pm_hold(in, object->begin);
        in->pos = p;
        return InHand::picture;
    }
    // A nesting marker's id as scan_id reads it.
    const bool spaced = p < limit && *p == ' ';
    if (spaced)
        ++p;
    const unsigned char* const id = p;
    const unsigned char* digits;
    p = signed_digits_end(p, limit, &digits);
    if (p == limit)
        return InHand::long_one;
    if (p == digits || *p != '}') {
        in->pos = p;
        return InHand::text;
    }
    // "TYPE,ID" as the bytes stand, but for the space after the comma.
    char name[2 * marker_in_hand];
    std::string_view whole(type_name.data(), static_cast<size_t>(p - type));
    if (spaced) {
        std::memcpy(name, type_name.data(), type_name.size());
        name[type_name.size()] = ',';
        const size_t id_size = static_cast<size_t>(p - id);
        std::memcpy(name + type_name.size() + 1, id, id_size);
        whole = std::string_view(name, type_name.size() + 1 + id_size);
    }
    if (begin)
        push(s->nesting.get(), whole);
    else
        close_object(s->nesting.get(), whole);
    in->pos = p + 1;
    return InHand::text;
}

// Finds the next picture's begin marker, fills *object and leaves the
// stream just after "\begindata{TYPE,", that stretch held in hand. False at
// the end of the document or on a failed read.
bool find_object(doc_scanner* s, doc_object* object)
{
    pm_stream* in = &s->in;
    // (The level's kernel taken once, not at each marker.)
    const marker_kernel kernel = pm_kernels_now().marker_span;
    for (;;) {
        pm_keep(in, pm_no_keep);
        const unsigned char* slash = marker_candidate(in->pos, in->end, kernel);
        if (slash == nullptr) {
            in->pos = in->end;
            if (!pm_fill(in))
                return false;
            continue;
        }
        if (static_cast<size_t>(in->end - slash) >= marker_in_hand && slash[1] != '\\') {
            const InHand got = marker_in_hand_at(s, slash, object);
            if (got == InHand::picture)
                return true;
            if (got == InHand::text)
                continue;
        }
        in->pos = slash + 1;
        const uint64_t first = pm_tell(in) - 1;
        pm_hold(in, first);
        // In a run of backslashes, pairs are escaped backslashes; an odd run
        // ends in a marker's backslash.
        uint64_t run = 1;
        int c;
        while ((c = pm_getc(in)) == '\\')
            ++run;
        pm_ungetc(in, c);
        if (run % 2 == 0)
            continue;
        const uint64_t marker = first + run - 1;

        // Which word may follow, by its first letter: a begin word cut short
        // ("\begindaenddata{") has read on, and an end word after it is text.
        const int letter = pm_getc(in);
        pm_ungetc(in, letter);
        if (letter == begin_word[0] && pm_match(in, begin_word)) {
            std::string name;
            if (!scan_type(in, &name))
                continue;
            pm_getc(in);  // the comma
            if (picture_kind(name, &object->kind)) {
                object->begin = marker;
                object->body = pm_tell(in);
                object->id = doc_scan_id(in, doc_name_max);
                object->depth = static_cast<int>(s->nesting->stack.size());
                object->line = 1 + pm_line_feeds(in, marker);
                pm_seek_back(in, object->body);
                return true;
            }
            name.push_back(',');
            if (scan_id(in, &name))
                push(s->nesting.get(), name);
        } else if (letter == end_word[0] && pm_match(in, end_word)) {
            std::string name;
            if (!scan_type(in, &name))
                continue;
            name.push_back(static_cast<char>(pm_getc(in)));
            if (scan_id(in, &name))
                close_object(s->nesting.get(), name);
        }
    }
}

// Reads the raster whose begin marker the scanner has found. With contents,
// a raster whose rows would take more than limit bytes (0: no limit) is
// only checked, as without: it comes good but without its bits.
void read_raster(pm_stream* in, Picture* picture, bool contents, size_t limit)
{
    const doc_object& object = picture->object;
    pm_seek_back(in, object.begin);
    pm_keep(in, object.begin);
    int width = 0;
    int height = 0;
    if (contents && limit > 0 && parse_raster_header(in, &width, &height) == nullptr &&
        (static_cast<size_t>(width) + 7) / 8 > limit / static_cast<size_t>(height))
        contents = false;
    pm_seek_back(in, object.begin);
    pm_keep(in, object.body);
    unsigned char* bits = nullptr;
    picture->message = contents ? parse_raster_object(in, &width, &height, &bits)
                                : check_raster_object(in, &width, &height);
    picture->raster_bits.reset(bits);
    if (width > 0) {
        picture->width = width;
        picture->height = height;
    }
}


// A drawing's lines, taken from the stream one at a time up to the
// \enddata at its own level (or the end of input), nested objects counted by
// the lines that start with \begindata and \enddata; at the end, the line
// after, if it is the view's, gives its size. No line is kept past the next.
struct DrawingLines {
    pm_stream* in;
    const char* view_word;  // "\view{zipview," and the like
    dw_view view;
    std::string line;
    int level = 0;
    bool ended = false;
};

void read_view(DrawingLines* d)
{
    if (!doc_read_line(d->in, &d->line) || !doc_starts_with(d->line, d->view_word))
        return;
    // \view{zipview,ID,n,W,H}
    const char* p = d->line.c_str() + std::strlen(d->view_word);
    long fields[3] = {0, 0, 0};
    for (long& field : fields) {
        while (*p != '\0' && *p != ',')
            ++p;
        if (*p == ',')
            ++p;
        field = std::strtol(p, nullptr, 10);
    }
    d->view.width = fields[1] > 0 ? static_cast<int>(std::min<long>(fields[1], dw_view_max)) : 0;
    d->view.height = fields[2] > 0 ? static_cast<int>(std::min<long>(fields[2], dw_view_max)) : 0;
}

bool next_drawing_line(DrawingLines* d, std::string_view* out)
{
    if (d->ended)
        return false;
    if (!doc_read_line(d->in, &d->line) || (doc_starts_with(d->line, "\\enddata") && d->level-- == 0)) {
        d->ended = true;
        read_view(d);
        return false;
    }
    if (doc_starts_with(d->line, "\\begindata"))
        ++d->level;
    *out = d->line;
    if (!out->empty() && out->back() == '\r')
        out->remove_suffix(1);
    return true;
}

const char* drawing_type(doc_kind kind)
{
    return kind == DOC_ZIP ? zip_type : kind == DOC_FIGURE ? figure_type : fad_type;
}

// Reads a drawing's text with its reader. With contents, its SVG is
// written shape by shape as it is drawn, the head last, when the size is
// known; without, the drawing is only checked and sized.
void draw(Picture* picture, doc_kind kind, DrawingLines* d, bool contents, uint64_t first_line)
{
    dw_drawing drawing;
    std::string svg;
    if (contents)
        drawing.sink = [&svg](const dw_shape& shape) { dw_svg_shape(shape, &svg); };
    else
        drawing.size_only = true;
    const dw_lines lines = [d](std::string_view* line) { return next_drawing_line(d, line); };
    picture->message = kind == DOC_ZIP      ? dw_read_zip(lines, d->view, &drawing)
                       : kind == DOC_FIGURE ? dw_read_figure(lines, d->view, &drawing)
                                            : dw_read_fad(lines, d->view, &drawing);
    if (picture->message != nullptr) {
        picture->message_line = drawing.fault_line > 0 ? first_line + drawing.fault_line - 1 : 0;
        return;
    }
    picture->width = drawing.width;
    picture->height = drawing.height;
    if (contents) {
        svg.insert(0, dw_svg_head(drawing));
        dw_svg_tail(drawing, &svg);
        picture->svg = std::move(svg);
    }
}

// Reads the drawing whose begin marker the scanner has found: from the line
// after its marker, which is kept in reach, since the scan goes on just
// after the marker whatever the drawing.
void read_drawing(pm_stream* in, Picture* picture, bool contents)
{
    const doc_kind kind = picture->object.kind;
    picture->type = drawing_type(kind);
    pm_keep(in, picture->object.body);
    std::string line;
    doc_read_line(in, &line);  // the rest of the begin marker
    DrawingLines d{in, kind == DOC_ZIP      ? "\\view{zipview,"
                       : kind == DOC_FIGURE ? "\\view{figview,"
                                            : "\\view{fadview,",
                   dw_view{}, std::string(), 0, false};
    // The drawing's text starts on the line after its begin marker's.
    draw(picture, kind, &d, contents, static_cast<uint64_t>(picture->object.line + 1));
}

// A file that is a bare zip stream: picture 0, the whole file. The scan then
// starts from the file's beginning, for the pictures in it.
bool bare_zip(pm_stream* in, Picture* picture, bool contents)
{
    pm_keep(in, 0);
    std::string start;
    int c;
    while (start.size() < zip_sniff && (c = pm_getc(in)) != EOF)
        start.push_back(static_cast<char>(c));
    if (doc_starts_with(start, "\\begindata") || !dw_is_zip_stream(start)) {
        pm_seek_back(in, 0);
        return false;
    }
    pm_seek_back(in, 0);
    picture->type = "zip";
    picture->object = doc_object{DOC_ZIP, 0, 0, std::string(1, '-'), 0, 1};
    DrawingLines d{in, "\\view{zipview,", dw_view{}, std::string(), 0, false};
    draw(picture, DOC_ZIP, &d, contents, 1);
    pm_seek_back(in, 0);
    return true;
}

void read_image(pm_stream* in, Picture* picture, bool contents)
{
    pm_keep(in, picture->object.body);
    picture->message = doc_read_image(in, &picture->object, contents, &picture->image);
    switch (picture->image.format) {
    case IMAGE_GIF: picture->type = "gif"; break;
    case IMAGE_JPEG: picture->type = "jpeg"; break;
    case IMAGE_OTHER: picture->type = "image"; break;
    }
    if (picture->message == nullptr) {
        picture->width = picture->image.width;
        picture->height = picture->image.height;
    }
}

} // namespace

std::string doc_status(const Picture& picture)
{
    if (picture.message == nullptr)
        return "ok";
    std::string status = picture.message;
    if (picture.message_line > 0)
        status += " (line " + std::to_string(picture.message_line) + ")";
    return status;
}

bool doc_read_line(pm_stream* in, std::string* line)
{
    line->clear();
    // The bytes in hand up to the line feed at once, refilling as needed.
    while (in->pos != in->end || pm_fill(in)) {
        const auto* at = static_cast<const unsigned char*>(
            std::memchr(in->pos, '\n', static_cast<size_t>(in->end - in->pos)));
        const unsigned char* stop = at != nullptr ? at : in->end;
        line->append(reinterpret_cast<const char*>(in->pos), static_cast<size_t>(stop - in->pos));
        in->pos = stop;
        if (at != nullptr) {
            ++in->pos;
            return true;
        }
    }
    return !line->empty();
}

std::string doc_scan_id(pm_stream* in, size_t max)
{
    int c;
    while ((c = pm_getc(in)) != '\n' && is_space(c)) {
    }
    std::string id;
    if (c == '+' || c == '-') {
        id.push_back(static_cast<char>(c));
        c = pm_getc(in);
    }
    const size_t sign = id.size();
    while (is_digit(c) && id.size() < max + sign) {
        id.push_back(static_cast<char>(c));
        c = pm_getc(in);
    }
    pm_ungetc(in, c);
    if (id.size() == sign)
        return std::string(1, '-');
    return id;
}

bool doc_open_file(doc_scanner* scanner, const char* name)
{
    if (!pm_open_stream(&scanner->in, name))
        return false;
    scanner->nesting.reset(new doc_nesting);
    scanner->started = false;
    scanner->contents = true;
    scanner->contents_limit = 0;
    pm_count_lines(&scanner->in);
    return true;
}

void doc_open_memory(doc_scanner* scanner, const void* data, size_t size)
{
    pm_openmem(&scanner->in, data, size);
    scanner->nesting.reset(new doc_nesting);
    scanner->started = false;
    scanner->contents = true;
    scanner->contents_limit = 0;
    pm_count_lines(&scanner->in);
}

void doc_set_window(doc_scanner* scanner, size_t window)
{
    if (window > 0 && window <= scanner->in.capacity)
        scanner->in.window = window;
}

void doc_want_contents(doc_scanner* scanner, bool contents)
{
    scanner->contents = contents;
}

void doc_limit_contents(doc_scanner* scanner, size_t raster_bytes)
{
    scanner->contents_limit = raster_bytes;
}

bool next_picture(doc_scanner* scanner, Picture* picture)
{
    // As a new picture, field by field: assigning a new one made and zeroed a
    // whole Picture on the stack first, a tenth of this function's time where
    // pictures are small. The strings keep their memory.
    picture->object.kind = DOC_RASTER;
    picture->object.begin = picture->object.body = 0;
    picture->object.id.clear();
    picture->object.depth = 0;
    picture->object.line = 0;
    picture->type = nullptr;
    picture->message = nullptr;
    picture->message_line = 0;
    picture->width = picture->height = -1;
    picture->raster_bits.reset();
    picture->image.format = IMAGE_GIF;
    picture->image.bytes.reset();
    picture->image.size = 0;
    picture->image.width = picture->image.height = 0;
    picture->svg.clear();
    pm_stream* in = &scanner->in;
    if (!scanner->started) {
        scanner->started = true;
        if (bare_zip(in, picture, scanner->contents)) {
            pm_keep(in, pm_no_keep);
            return pm_read_error(in) == nullptr;
        }
    }
    if (!find_object(scanner, &picture->object))
        return false;
    const doc_kind kind = picture->object.kind;
    if (kind == DOC_RASTER) {
        picture->type = "raster";
        read_raster(in, picture, scanner->contents, scanner->contents_limit);
    } else if (kind == DOC_IMAGE) {
        read_image(in, picture, scanner->contents);
    } else if (scanner->nesting->drawings >= drawings_nested_max) {
        picture->type = drawing_type(kind);
        picture->message = msg_drawing_depth;
    } else {
        read_drawing(in, picture, scanner->contents);
    }
    if (pm_read_error(in) != nullptr) {
        release_picture(picture);
        return false;
    }
    // A bad picture, or a drawing: on just after its begin marker. A drawing
    // is open around what it holds until its end marker.
    const bool drawing = kind == DOC_ZIP || kind == DOC_FIGURE || kind == DOC_FAD;
    if ((picture->message != nullptr || drawing) && !pm_seek_back(in, picture->object.body))
        return false;
    if (drawing)
        push(scanner->nesting.get(), std::string(picture->type) + "," + picture->object.id);
    pm_keep(in, pm_no_keep);
    return true;
}

void release_picture(Picture* picture)
{
    picture->raster_bits.reset();
    picture->image.bytes.reset();
    picture->svg.clear();
    picture->svg.shrink_to_fit();
}

const char* doc_read_error(const doc_scanner* scanner)
{
    return pm_read_error(&scanner->in);
}

uint64_t doc_position(const doc_scanner* scanner)
{
    return pm_tell(&scanner->in);
}

bool doc_close(doc_scanner* scanner)
{
    scanner->nesting.reset();
    return pm_close_stream(&scanner->in);
}
