// What both readers draw the same way: embedded objects, rounded rectangles,
// arrow heads.
#include "drawing.h"

#include "andrew_raster.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <utility>

namespace {

// CRC-32 as PNG defines it, low bit first, over the bytes from `from` to the end. Starting at all
// ones and inverting the result are both part of the definition.
uint32_t crc32(const std::string& bytes, size_t from)
{
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = from; i < bytes.size(); ++i) {
        c ^= static_cast<unsigned char>(bytes[i]);
        for (int k = 0; k < 8; ++k)
            c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xFFFFFFFFu;
}

void put32(std::string* out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out->push_back(static_cast<char>((v >> shift) & 0xFF));
}

// A chunk is length, type, data and CRC. The length counts the data alone while the CRC covers
// type and data, so `from` is taken after the length is written.
void chunk(std::string* png, const char* type, const std::string& data)
{
    put32(png, static_cast<uint32_t>(data.size()));
    const size_t from = png->size();
    *png += type;
    *png += data;
    put32(png, crc32(*png, from));
}

} // namespace

// Shares are held to 0 to 1 before the cast, so that none wraps round: 1.2 gives 255, -0.1 gives
// 0, and 0.5 gives 128.
dw_rgb dw_rgb_of(double red, double green, double blue)
{
    auto byte = [](double v) { return static_cast<unsigned char>(std::lround(std::fmin(std::fmax(v, 0), 1) * 255)); };
    return dw_rgb{byte(red), byte(green), byte(blue)};
}

dw_rgb dw_grey(double coverage)
{
    return dw_rgb_of(1 - coverage, 1 - coverage, 1 - coverage);
}

// Verbs and values are two lists read side by side: a move or a line owns two values, an arc six,
// a close none. The SVG writer steps through the values by these counts, so a verb and its values
// must be added together.
void dw_move(dw_path* path, double x, double y)
{
    path->verbs.push_back(DW_MOVE);
    path->values.insert(path->values.end(), {static_cast<float>(x), static_cast<float>(y)});
}

void dw_line(dw_path* path, double x, double y)
{
    path->verbs.push_back(DW_LINE);
    path->values.insert(path->values.end(), {static_cast<float>(x), static_cast<float>(y)});
}

void dw_arc(dw_path* path, double rx, double ry, bool large, bool clockwise, double x, double y)
{
    path->verbs.push_back(DW_ARC);
    path->values.insert(path->values.end(), {static_cast<float>(rx), static_cast<float>(ry), large ? 1.0f : 0.0f,
                                             clockwise ? 1.0f : 0.0f, static_cast<float>(x), static_cast<float>(y)});
}

void dw_close(dw_path* path)
{
    path->verbs.push_back(DW_CLOSE);
}

// Lengths are in line widths, with a width below 1 counted as 1 so that dashes do not vanish: 4, 2
// gives 12, 6 at width 3 and stays 4, 2 at width 0.
std::vector<double> dw_dash(const std::vector<long>& lengths, double width)
{
    std::vector<double> dash;
    for (const long v : lengths)
        dash.push_back(static_cast<double>(v) * std::fmax(width, 1));
    return dash;
}

// Gives one piece more than there are separators found, so empty text is one empty line and a
// separator at the end leaves an empty last one. The separator must not be empty, or the search
// would not move on.
std::vector<std::string> dw_split(std::string_view text, std::string_view separator)
{
    std::vector<std::string> lines;
    for (size_t at = 0;;) {
        const size_t cut = text.find(separator, at);
        lines.emplace_back(text.substr(at, cut == std::string_view::npos ? std::string_view::npos : cut - at));
        if (cut == std::string_view::npos)
            return lines;
        at = cut + separator.size();
    }
}

// A shape is dropped when only the size is wanted, handed to the sink at once without being kept
// here, or else moved into the drawing's list.
void dw_emit(dw_drawing* drawing, dw_shape&& shape)
{
    if (drawing->size_only)
        return;
    if (drawing->sink)
        drawing->sink(shape);
    else
        drawing->shapes.push_back(std::move(shape));
}

std::string dw_number(double v)
{
    // Whole numbers, by far the most, without printf's cost per call.
    char text[64];
    if (v == std::trunc(v) && std::fabs(v) < 1e15) {
        const auto [end, error] = std::to_chars(text, text + sizeof text, static_cast<long long>(v));
        return error == std::errc() && v != 0 ? std::string(text, end) : "0";
    }
    // Rounds to two decimals, then strips idle zeros and a bare point: 2.5 prints as 2.50 and ends
    // as 2.5, 12.999 ends as 13. A tiny negative such as -0.001 comes down to -0, which is given
    // as 0.
    std::snprintf(text, sizeof text, "%.2f", v);
    std::string s = text;
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.')
        s.pop_back();
    return s == "-0" ? "0" : s;
}

// On success p moves past the number. Where there is no digit, p and value stay as they were, so a
// caller can preset a default, as link_button does.
bool dw_parse_long(const char** p, long* value)
{
    // As strtol reads base 10 in the C locale (white space, a sign, digits),
    // without a call for each number: drawings are mostly numbers.
    const char* q = *p;
    while (*q == ' ' || (*q >= '\t' && *q <= '\r'))
        ++q;
    const bool negative = *q == '-';
    if (*q == '-' || *q == '+')
        ++q;
    if (*q < '0' || *q > '9')
        return false;
    long v = 0;
    // Digits past the limit are still stepped over, so that the tail of a long number is not read
    // as the next one, but they are no longer added to v.
    for (; *q >= '0' && *q <= '9'; ++q)
        if (v <= dw_coordinate_max)  // held just past the limit, however many digits
            v = v * 10 + (*q - '0');
    if (v > dw_coordinate_max)
        v = dw_coordinate_max;
    *value = negative ? -v : v;
    *p = q;
    return true;
}

// The line is a view into text, not a copy. A newline at the very end makes no extra empty line.
// After the last line *at may be one past the size, which the first test allows for.
bool dw_next_line(std::string_view text, size_t* at, std::string_view* line)
{
    if (*at >= text.size())
        return false;
    size_t end = text.find('\n', *at);
    if (end == std::string_view::npos)
        end = text.size();
    *line = text.substr(*at, end - *at);
    if (!line->empty() && line->back() == '\r')
        line->remove_suffix(1);
    *at = end + 1;
    return true;
}

// The returned function holds a view of text and its own position, so the characters must outlive
// it.
dw_lines dw_lines_of(std::string_view text)
{
    return [text, at = size_t{0}](std::string_view* line) mutable { return dw_next_line(text, &at, line); };
}

// Reads on from the line after `first`, which opens the object, to the \enddata that closes it. If
// object is not null it gets the whole object, `first` included; taken is added to, not reset, and
// leaves `first` out. False means the lines ran out before the close, with what was read already
// in object.
bool dw_nested_object(const dw_lines& lines, std::string_view first, std::string* type, std::string* object,
                      size_t* taken)
{
    const size_t open = first.find('{');
    const size_t comma = open == std::string_view::npos ? std::string_view::npos : first.find(',', open);
    type->assign(comma != std::string_view::npos ? first.substr(open + 1, comma - open - 1) : std::string_view());
    if (object != nullptr) {
        object->assign(first);
        *object += '\n';
    }
    // `first` has opened one level. A nested \begindata raises it, so an inner \enddata does not
    // finish the object; the names in the braces are not compared.
    int level = 1;
    std::string_view line;
    while (lines(&line)) {
        ++*taken;
        if (object != nullptr) {
            object->append(line);
            *object += '\n';
        }
        if (line.starts_with("\\begindata"))
            ++level;
        else if (line.starts_with("\\enddata") && --level == 0)
            return true;
    }
    return false;
}

// bits holds rows of whole bytes, leftmost pixel in the high bit, 1 for black. The result is a
// copy, so the caller still owns bits.
std::string dw_png(int width, int height, const unsigned char* bits)
{
    const size_t row_bytes = (static_cast<size_t>(width) + 7) / 8;
    // The rows as PNG has them: a filter byte (none), then the row inverted
    // (PNG's 0 is black), the bits past the width white.
    std::string raw;
    raw.reserve((row_bytes + 1) * static_cast<size_t>(height));
    const unsigned tail = static_cast<unsigned>(width) % 8;
    // At width 10 a row is 2 bytes and tail is 2, so white is 0x3F, the six spare bits. Without
    // the case for 0, a full last byte would turn all white.
    const auto white = static_cast<unsigned char>(tail == 0 ? 0 : 0xFF >> tail);
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);
        const unsigned char* row = bits + static_cast<size_t>(y) * row_bytes;
        for (size_t i = 0; i < row_bytes; ++i)
            raw.push_back(static_cast<char>(~row[i] | (i + 1 == row_bytes ? white : 0)));
    }
    // A zlib stream of stored blocks of at most 65535 bytes, and its Adler-32.
    std::string z = "\x78\x01";
    uint32_t a = 1;
    uint32_t b = 0;
    // The test for at == 0 gives even empty data its one final block; the break below then ends
    // the loop, since at would not move.
    for (size_t at = 0; at < raw.size() || at == 0;) {
        const size_t n = raw.size() - at < 65535 ? raw.size() - at : 65535;
        // The first byte of a block is 1 on the last block and 0 before it; the length and its
        // complement follow, low byte first. 70000 bytes make blocks of 65535 and 4465.
        z.push_back(at + n == raw.size() ? 1 : 0);
        z.push_back(static_cast<char>(n & 0xFF));
        z.push_back(static_cast<char>(n >> 8));
        z.push_back(static_cast<char>(~n & 0xFF));
        z.push_back(static_cast<char>((~n >> 8) & 0xFF));
        for (size_t i = at; i < at + n; ++i) {
            a = (a + static_cast<unsigned char>(raw[i])) % 65521;
            b = (b + a) % 65521;
        }
        z.append(raw, at, n);
        at += n;
        if (n == 0)
            break;
    }
    put32(&z, b << 16 | a);
    std::string header;
    put32(&header, static_cast<uint32_t>(width));
    put32(&header, static_cast<uint32_t>(height));
    // The count of 5 is needed: without it the string would end at the first zero byte.
    header += std::string("\x01\x00\x00\x00\x00", 5);  // bit depth 1, grey, no interlace
    std::string png = "\x89PNG\r\n\x1a\n";
    chunk(&png, "IHDR", header);
    chunk(&png, "IDAT", z);
    chunk(&png, "IEND", "");
    return png;
}

namespace {

// Having no stroke, the shape does not get the half-pixel shift that the SVG writer gives outlines
// of odd width.
dw_shape filled(dw_path path, dw_rgb colour)
{
    dw_shape s;
    s.path = std::move(path);
    s.style.stroke_width = 0;
    s.style.stroke.reset();
    s.style.fill = colour;
    return s;
}


dw_shape outline(double x0, double y0, double x1, double y1, double r)
{
    dw_shape s;
    s.path = dw_rect_path(x0, y0, x1, y1, r);
    return s;
}

dw_shape label_at(const std::string& label, const dw_font& font, double x, double baseline, dw_rgb colour)
{
    dw_shape t;
    t.kind = DW_TEXT;
    t.lines.push_back(label);
    t.font = font;
    t.anchor = DW_MIDDLE;
    t.x = x;
    t.y = baseline + 1;  // a letter's bottom row is the baseline row
    t.style.fill = colour;
    return t;
}

// A link's button: its label, style and font, from the button object it
// holds (a link of version 2 and later: "Datastream version: 2", label,
// style, font, ...) or from its own lines (version 1: label, target, font).
void link_button(std::string_view text, std::string* label, long* style, std::string* font)
{
    std::vector<std::string> lines;
    std::string_view view;
    for (size_t at = 0; dw_next_line(text, &at, &view) && lines.size() < 64;)
        lines.emplace_back(view);
    size_t inner = 0;
    for (size_t i = 1; i < lines.size() && inner == 0; ++i)
        if (lines[i].compare(0, 10, "\\begindata") == 0)
            inner = i;
    // A line past the end, or one that starts with a backslash, reads as empty, so a directive is
    // not taken for a label or a font.
    auto line = [&](size_t i) { return i < lines.size() && lines[i].compare(0, 1, "\\") != 0 ? lines[i] : ""; };
    *style = 2;
    if (inner > 0) {
        *label = line(inner + 2);
        const std::string number = line(inner + 3);
        const char* p = number.c_str();
        long v = 2;
        if (dw_parse_long(&p, &v))
            *style = v;
        *font = line(inner + 4);
    } else {
        *label = line(2);
        *font = line(4);
    }
}

} // namespace

// The parts are painted in the order they are added: the frame for the style first, the black
// label last so that it lies on top.
dw_shape dw_link(std::string_view text, double x, double y, double w, double h)
{
    std::string label;
    long style = 2;
    std::string font_name;
    link_button(text, &label, &style, &font_name);
    const dw_font font = dw_font_of(font_name.empty() ? "andysans12b" : font_name);
    const dw_screen_font f = dw_screen_font_of(font);
    if (label.empty())
        label = "Push Me";
    dw_shape button;
    button.kind = DW_GROUP;
    std::vector<dw_shape>& parts = button.children;
    // The label centred across, its baseline the ascent and 6 px down.
    const double centre = x + 2 + std::floor((w - 4) / 2);
    double baseline = y + f.ascent + 6;
    // A bevel b pixels wide: the light and the dark sides join
    // diagonally at the top right and the bottom left corners; greys as the
    // share of the way from white to black.
    auto bevel = [&](double b, double light, double dark, double face) {
        parts.push_back(filled(dw_polygon({{x, y}, {x + w, y}, {x + w - b, y + b}, {x + b, y + b}, {x + b, y + h - b}, {x, y + h}}),
                               dw_grey(light)));
        parts.push_back(filled(dw_polygon({{x + w, y}, {x + w, y + h}, {x, y + h}, {x + b, y + h - b}, {x + w - b, y + h - b},
                                        {x + w - b, y + b}}),
                               dw_grey(dark)));
        parts.push_back(filled(dw_rect_path(x + b, y + b, x + w - b, y + h - b, 0), dw_grey(face)));
    };
    switch (style) {
    case 0: break;
    case 1:
        // An outline is given by the pixels its line runs through, so its last column is x + w -
        // 1; the bevel's fills are given by their edges and reach x + w.
        parts.push_back(outline(x, y, x + w - 1, y + h - 1, 0));
        parts.push_back(outline(x + 4, y + 4, x + w - 5, y + h - 5, 0));
        break;
    case 3:
    case 4:
        // One outline (rounded for 3), the label centred both ways.
        parts.push_back(outline(x, y, x + w - 1, y + h - 1, style == 3 ? std::floor(std::fmin(w, h) / 4) : 0));
        // Centres the letters' height: h = 30 with andysans12b gives y + 15 + 10 - 7 = y + 18.
        baseline = y + std::floor(h / 2) + f.ascent - (f.ascent + f.descent) / 2;
        break;
    case 5:
        bevel(2, 0.1, 0.5, 0.25);
        break;
    default:
        // Three-dimensional: a 4-px bevel, light above and left, dark below
        // and right, the face mid grey; the label shadowed in white.
        bevel(4, 0.25, 0.75, 0.5);
        for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{0, 1}, std::pair{1, 1}})
            parts.push_back(label_at(label, font, centre + dx, baseline + dy, dw_white));
        break;
    }
    parts.push_back(label_at(label, font, centre, baseline, dw_black));
    return button;
}

// Tries a link, then a raster, and falls back to a box with the type's name, so an object that
// cannot be drawn still shows its place.
dw_shape dw_embedded(std::string_view type, std::string_view text, double x, double y, double w, double h)
{
    if (type == "link")
        return dw_link(text, x, y, w, h);
    dw_shape s;
    s.x = x;
    s.y = y;
    s.width = w;
    s.height = h;
    if (type == "raster") {
        pm_stream in;
        pm_openmem(&in, text.data(), text.size());
        int width = 0;
        int height = 0;
        unsigned char* bits = nullptr;
        // A raster of more pixels than this is named in its box, not drawn:
        // its PNG is written uncompressed, and a few kilobytes of rows may
        // claim hundreds of megabytes of pixels.
        constexpr size_t embedded_pixels_max = 4u * 1024 * 1024;
        // A null result means the header was read. The product is taken in size_t, where int could
        // overflow: 3000 x 2000 is 6000000, over the limit of 4194304, and becomes a box.
        if (parse_raster_header(&in, &width, &height) == nullptr &&
            static_cast<size_t>(width) * static_cast<size_t>(height) > embedded_pixels_max) {
            s.kind = DW_BOX;
            s.lines.push_back("raster " + std::to_string(width) + " x " + std::to_string(height));
            return s;
        }
        pm_openmem(&in, text.data(), text.size());
        // The pixels are freed here once dw_png has copied them. A raster that fails to parse goes
        // on to the plain box below.
        if (parse_raster_object(&in, &width, &height, &bits) == nullptr) {
            s.kind = DW_IMAGE;
            s.image = dw_png(width, height, bits);
            std::free(bits);
            return s;
        }
    }
    s.kind = DW_BOX;
    s.lines.emplace_back(type);
    return s;
}

dw_path dw_polygon(std::initializer_list<std::pair<double, double>> points)
{
    dw_path path;
    for (const auto& [x, y] : points)
        path.verbs.empty() ? dw_move(&path, x, y) : dw_line(&path, x, y);
    dw_close(&path);
    return path;
}

// Corners may come in any order and are sorted first, since the rounded path steps inwards from
// all four sides. r should be at most half the shorter side, or the straight parts run backwards;
// dw_link passes a quarter at most.
dw_path dw_rect_path(double x0, double y0, double x1, double y1, double r)
{
    if (x0 > x1)
        std::swap(x0, x1);
    if (y0 > y1)
        std::swap(y0, y1);
    dw_path path;
    if (r <= 0) {
        dw_move(&path, x0, y0);
        dw_line(&path, x1, y0);
        dw_line(&path, x1, y1);
        dw_line(&path, x0, y1);
        dw_close(&path);
        return path;
    }
    // Quarter circles at the corners, clockwise on the screen.
    dw_move(&path, x0 + r, y0);
    dw_line(&path, x1 - r, y0);
    // Each arc ends where the next side begins. For 0, 0 to 40, 20 with r = 5 the top side runs
    // from 5 to 35 and this arc ends at 40, 5.
    dw_arc(&path, r, r, false, true, x1, y0 + r);
    dw_line(&path, x1, y1 - r);
    dw_arc(&path, r, r, false, true, x1 - r, y1);
    dw_line(&path, x0 + r, y1);
    dw_arc(&path, r, r, false, true, x0, y1 - r);
    dw_line(&path, x0, y0 + r);
    dw_arc(&path, r, r, false, true, x0 + r, y0);
    dw_close(&path);
    return path;
}
