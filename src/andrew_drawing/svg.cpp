// The SVG writer: one self-contained SVG 1.1 file, pixels as user units, a
// white page behind the drawing as the toolkit draws it.
#include "drawing.h"
#include "tarnwick.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

// Each Andrew font family as a list every SVG viewer resolves.
const char* font_list(const std::string& family)
{
    if (family == "andysans" || family == "helvetica" || family == "arial")
        return "Helvetica, Arial, 'Liberation Sans', sans-serif";
    if (family == "andytype" || family == "courier")
        return "Courier, 'Courier New', 'Liberation Mono', monospace";
    return "Times, 'Times New Roman', 'Liberation Serif', serif";
}

// Whether text is well-formed UTF-8 of characters XML allows: no overlong
// form, no surrogate, nothing past U+10FFFF, not U+FFFE or U+FFFF (controls
// are dropped as they are written).
bool utf8(const std::string& text)
{
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const size_t n = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : (c & 0xF0) == 0xE0 ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        if (n == 0 || i + n > text.size())
            return false;
        uint32_t code = n == 1 ? c : c & (0x7F >> n);
        for (size_t k = 1; k < n; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            if ((b & 0xC0) != 0x80)
                return false;
            code = code << 6 | (b & 0x3F);
        }
        static constexpr uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < least[n] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE ||
            code == 0xFFFF)
            return false;
        i += n;
    }
    return true;
}

// Text for XML: escaped, and, where it is not UTF-8, taken as the ISO 8859-1
// of the toolkit's documents and written as UTF-8.
void escape(const std::string& raw, std::string* out)
{
    std::string latin;
    if (!utf8(raw)) {
        for (const char c : raw) {
            const auto b = static_cast<unsigned char>(c);
            if (b < 0x80) {
                latin.push_back(c);
            } else {
                latin.push_back(static_cast<char>(0xC0 | b >> 6));
                latin.push_back(static_cast<char>(0x80 | (b & 0x3F)));
            }
        }
    }
    const std::string& text = latin.empty() ? raw : latin;
    for (const char c : text) {
        switch (c) {
        case '&': *out += "&amp;"; break;
        case '<': *out += "&lt;"; break;
        case '>': *out += "&gt;"; break;
        case '"': *out += "&quot;"; break;
        default:
            // Control characters are not allowed in XML 1.0.
            if (static_cast<unsigned char>(c) >= 0x20 || c == '\t')
                *out += c;
        }
    }
}

void attribute(const char* name, const std::string& value, std::string* out)
{
    *out += ' ';
    *out += name;
    *out += "=\"";
    escape(value, out);
    *out += '"';
}

// An image's or a box's place and size.
void box(const dw_shape& s, std::string* out)
{
    attribute("x", dw_number(s.x), out);
    attribute("y", dw_number(s.y), out);
    attribute("width", dw_number(s.width), out);
    attribute("height", dw_number(s.height), out);
}

// Coordinates fall on pixel edges, and the toolkit's lines run through
// pixel centres: a line of odd width (a one-pixel line above all) is moved
// half a pixel down and right, so that it covers whole pixels, crisp and
// black, as on screen. An even width covers whole pixels where it is, its
// extra row above or left of the line, as on screen too. (A fill under a
// moved outline moves with it, its edges under the outline.)
void pixel_centres(const dw_style& s, std::string* out)
{
    const bool outline = s.stroke_width > 0 && s.stroke;
    if ((outline && std::fmod(s.stroke_width, 2) == 1) || s.centred)
        attribute("transform", "translate(0.5 0.5)", out);
}

// A colour as SVG writes it, "#rrggbb"; none, "none".
std::string paint(const std::optional<dw_rgb>& colour)
{
    if (!colour)
        return "none";
    static constexpr char hex[] = "0123456789abcdef";
    std::string text = "#";
    for (const unsigned char c : {colour->r, colour->g, colour->b}) {
        text += hex[c >> 4];
        text += hex[c & 15];
    }
    return text;
}

// A path's data: each verb's letter and numbers, a line along an axis as H
// or V.
void path_data(const dw_path& path, std::string* out)
{
    size_t k = 0;
    float x = 0;
    float y = 0;
    float start_x = 0;
    float start_y = 0;
    auto number = [&](float v) { *out += dw_number(v); };
    auto point = [&](float px, float py) {
        number(px);
        *out += ' ';
        number(py);
    };
    for (const dw_verb verb : path.verbs) {
        const float* v = path.values.data() + k;
        switch (verb) {
        case DW_MOVE:
            *out += 'M';
            point(v[0], v[1]);
            x = start_x = v[0];
            y = start_y = v[1];
            k += 2;
            break;
        case DW_LINE:
            if (v[1] == y) {
                *out += 'H';
                number(v[0]);
            } else if (v[0] == x) {
                *out += 'V';
                number(v[1]);
            } else {
                *out += 'L';
                point(v[0], v[1]);
            }
            x = v[0];
            y = v[1];
            k += 2;
            break;
        case DW_ARC:
            *out += 'A';
            point(v[0], v[1]);
            *out += v[2] != 0 ? " 0 1 " : " 0 0 ";
            *out += v[3] != 0 ? "1 " : "0 ";
            point(v[4], v[5]);
            x = v[4];
            y = v[5];
            k += 6;
            break;
        case DW_CLOSE:
            *out += 'Z';
            x = start_x;
            y = start_y;
            break;
        }
    }
}

void style(const dw_style& s, std::string* out)
{
    const bool outline = s.stroke_width > 0 && s.stroke;
    pixel_centres(s, out);
    attribute("fill", paint(s.fill), out);
    attribute("stroke", outline ? paint(s.stroke) : "none", out);
    if (outline) {
        attribute("stroke-width", dw_number(s.stroke_width), out);
        if (!s.dash.empty()) {
            std::string dash;
            for (const double d : s.dash) {
                if (!dash.empty())
                    dash += ',';
                dash += dw_number(d);
            }
            attribute("stroke-dasharray", dash, out);
        }
        if (s.cap != DW_CAP_BUTT)
            attribute("stroke-linecap", s.cap == DW_CAP_ROUND ? "round" : "square", out);
        if (s.join != DW_JOIN_MITER)
            attribute("stroke-linejoin", s.join == DW_JOIN_ROUND ? "round" : "bevel", out);
    }
}

// A font's attributes: its family as a list every viewer resolves, the
// toolkit's screen size (its bitmap fonts are two pixels larger than their
// names), bold and italic.
void font_attributes(const dw_font& font, std::string* out)
{
    attribute("font-family", font_list(font.family), out);
    attribute("font-size", std::to_string(dw_screen_font_of(font).pixels), out);
    if (font.bold)
        attribute("font-weight", "bold", out);
    if (font.italic)
        attribute("font-style", "italic", out);
}

// Base64 for the images' data URIs.
std::string base64(const std::string& bytes)
{
    std::string out;
    pm_base64(&out, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return out;
}

void shape(const dw_shape& s, int depth, std::string* out)
{
    if (s.kind == DW_GROUP && s.children.empty() && s.name.empty())
        return;  // what draws nothing
    const std::string indent(static_cast<size_t>(2 * depth), ' ');
    *out += indent;
    switch (s.kind) {
    case DW_GROUP:
        *out += "<g";
        if (!s.name.empty())
            attribute("id", s.name, out);
        if (s.hidden)
            attribute("display", "none", out);
        *out += ">\n";
        for (const dw_shape& child : s.children)
            shape(child, depth + 1, out);
        *out += indent + "</g>\n";
        return;
    case DW_PATH:
        *out += "<path";
        *out += " d=\"";
        path_data(s.path, out);
        *out += '"';
        style(s.style, out);
        break;
    case DW_ELLIPSE:
        *out += "<ellipse";
        attribute("cx", dw_number(s.x), out);
        attribute("cy", dw_number(s.y), out);
        attribute("rx", dw_number(s.rx), out);
        attribute("ry", dw_number(s.ry), out);
        style(s.style, out);
        break;
    case DW_TEXT: {
        // One line is one text element; several are a group of them, each
        // line at its own baseline, so that a blank line keeps its step.
        const bool one = s.lines.size() <= 1;
        std::string font;
        font_attributes(s.font, &font);
        attribute("fill", paint(s.style.fill ? s.style.fill : s.style.stroke), &font);
        if (!one)
            *out += "<g" + font + ">\n";
        for (size_t i = 0; i < s.lines.size(); ++i) {
            const std::string& line = s.lines[i];
            if (!one && line.empty())
                continue;
            if (!one)
                *out += indent + "  ";
            *out += "<text";
            // Placed by the toolkit's own advance widths where they are
            // known: the left end where the toolkit put it, and the line
            // as wide as it was on screen in whatever font draws it.
            const double width = dw_text_width(s.font, line);
            double x = s.x;
            if (width > 0)
                x -= s.anchor == DW_MIDDLE ? std::floor(width / 2) : s.anchor == DW_END ? width : 0;
            attribute("x", dw_number(x), out);
            attribute("y", dw_number(s.y + static_cast<double>(i) * s.line_step), out);
            if (one)
                *out += font;
            if (width > 0) {
                attribute("textLength", dw_number(width), out);
                attribute("lengthAdjust", "spacingAndGlyphs", out);
            } else if (s.anchor != DW_START) {
                attribute("text-anchor", s.anchor == DW_MIDDLE ? "middle" : "end", out);
            }
            *out += " xml:space=\"preserve\">";
            escape(line, out);
            *out += "</text>\n";
        }
        if (!one)
            *out += indent + "</g>\n";
        return;
    }
    case DW_IMAGE:
        *out += "<image";
        box(s, out);
        attribute("preserveAspectRatio", "none", out);
        attribute("style", "image-rendering:pixelated", out);
        attribute("xlink:href", "data:image/png;base64," + base64(s.image), out);
        break;
    case DW_BOX: {
        // Something the drawing holds but cannot show: its box, dashed, and
        // what it is.
        *out += "<g>\n" + indent + "  <rect";
        box(s, out);
        *out += " fill=\"none\" stroke=\"#808080\" stroke-dasharray=\"4,3\"/>\n" + indent + "  <text";
        attribute("x", dw_number(s.x + s.width / 2), out);
        attribute("y", dw_number(s.y + s.height / 2 + 4), out);
        attribute("font-family", font_list("andysans"), out);
        *out += " font-size=\"10\" text-anchor=\"middle\" fill=\"#808080\">";
        escape(s.lines.empty() ? std::string() : s.lines[0], out);
        *out += "</text>\n" + indent + "</g>\n";
        return;
    }
    }
    *out += "/>\n";
}

// ---------------------------------------------------------------- animations

// The icons real animations use, as their fonts draw them: rows from the
// top, '#' a set pixel, the glyph's origin `left` and `top` pixels into it.
struct Icon {
    const char* font;
    long glyph;
    int left;
    int top;
    const char* rows[20];
};

constexpr Icon icons[] = {
    {"icon12", 76, 9, 9,
     {"......##.##.#......", "....#.##.##.##.....", "...##.##.##.##.#...", "...##.##.##.##.##..",
      ".#.##.##.##.##.##..", ".#.##.##.##.##.###.", "##.##.#..##.##.####", "##.#..#..##.##.##.#",
      "##.#..#..##.##.##.#", "##.#..#..##.##.##.#", "#..#..#..##.##.#..#", "#..#..#..##.##.#..#",
      "#..#..#..##.##.#..#", "...#..#..##.#..#...", "...#..#..#..#..#...", "...#..#..#..#..#...",
      "...#..#..#..#..#...", "......#..#..#......", "......#..#..#......", nullptr}},
    {"con10", 77, 0, 9,
     {"###########################", "#.........................#", "#...................#####.#",
      "#...................#...#.#", "#...................#...#.#", "#...................#...#.#",
      "#...................#...#.#", "#...................#####.#", "#.........................#",
      "#.........................#", "#.......##########........#", "#.........................#",
      "#.......############......#", "#.........................#", "#.......#########.........#",
      "#.........................#", "#.........................#", "#.........................#",
      "#.........................#", "###########################"}},
};

// An icon's pixels as path data about its origin: a rectangle a run of
// set pixels in a row.
std::string icon_path(const Icon& icon)
{
    std::string d;
    for (int y = 0; y < 20 && icon.rows[y] != nullptr; ++y) {
        const std::string_view row = icon.rows[y];
        for (size_t x = 0; x < row.size();) {
            if (row[x] != '#') {
                ++x;
                continue;
            }
            size_t end = x;
            while (end < row.size() && row[end] == '#')
                ++end;
            d += dw_cat("M", std::to_string(static_cast<int>(x) - icon.left), " ", std::to_string(y - icon.top), "h",
                        std::to_string(end - x), "v1h-", std::to_string(end - x), "z");
            x = end;
        }
    }
    return d;
}

const Icon* icon_of(const dw_animation& a, const dw_item& item)
{
    if (item.font < 0 || static_cast<size_t>(item.font) >= a.icon_fonts.size())
        return nullptr;
    for (const Icon& icon : icons)
        if (a.icon_fonts[static_cast<size_t>(item.font)] == icon.font && item.glyph == icon.glyph)
            return &icon;
    return nullptr;
}

// A share of the animation's cycle, 0 to 1, for keyTimes.
std::string fraction(size_t k, size_t n)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", static_cast<double>(k) / static_cast<double>(n));
    std::string v = text;
    while (v.back() == '0')
        v.pop_back();
    if (v.back() == '.')
        v.pop_back();
    return v;
}

// Whether an item of the next frame is the same item moved, to be
// interpolated into.
bool moves_to(const dw_item& a, const dw_item& b)
{
    return a.kind == b.kind && a.kind != DW_ITEM_BLANK && a.text == b.text && a.font == b.font && a.glyph == b.glyph;
}

// One item through the frames it stays in: at place `index` of frames
// `first` to `first + length - 1`.
struct Run {
    size_t first;
    size_t index;
    size_t length;
};

const dw_item& item_of(const dw_animation& a, const Run& run, size_t j)
{
    return a.frames[run.first + j][run.index];
}

// Whether the item at place i of frame k goes on from the frame before.
bool goes_on(const dw_animation& a, size_t k, size_t i)
{
    return k > 0 && i < a.frames[k].size() && i < a.frames[k - 1].size() && moves_to(a.frames[k - 1][i], a.frames[k][i]);
}

struct Timeline {
    size_t frames;     // key frames: frame k shown at k / frames of the cycle
    std::string dur;   // the cycle, the last frame held for a step's worth
};

// An attribute's value in each frame of a run, as SMIL animates it: held
// before and after the run, each key frame's value moving to the next.
void animate(const Timeline& t, const Run& run, const char* name, const std::vector<std::string>& values,
             bool transform, std::string* out)
{
    if (t.frames < 2 || std::all_of(values.begin(), values.end(), [&](const std::string& v) { return v == values[0]; }))
        return;
    std::string list;
    std::string times;
    auto key = [&](const std::string& value, size_t k, size_t n) {
        list += list.empty() ? "" : ";";
        list += value;
        times += times.empty() ? "" : ";";
        times += fraction(k, n);
    };
    if (run.first > 0)
        key(values[0], 0, 1);
    for (size_t j = 0; j < values.size(); ++j)
        key(values[j], run.first + j, t.frames);
    key(values.back(), 1, 1);
    *out += transform ? "<animateTransform attributeName=\"transform\" type=\"translate\"" : "<animate";
    if (!transform)
        attribute("attributeName", name, out);
    attribute("values", list, out);
    attribute("keyTimes", times, out);
    attribute("dur", t.dur, out);
    *out += " repeatCount=\"indefinite\"/>";
}

// Shown only while its run lasts: hidden in the still view when the run
// starts after the first frame.
void visibility(const Timeline& t, const Run& run, std::string* out)
{
    const size_t end = run.first + run.length;
    if (run.first == 0 && end == t.frames)
        return;
    std::string list = run.first > 0 ? "hidden;visible" : "visible;hidden";
    std::string times = dw_cat("0;", fraction(run.first > 0 ? run.first : end, t.frames));
    if (run.first > 0 && end < t.frames) {
        list += ";hidden";
        times += dw_cat(";", fraction(end, t.frames));
    }
    *out += "<animate attributeName=\"visibility\" calcMode=\"discrete\"";
    attribute("values", list, out);
    attribute("keyTimes", times, out);
    attribute("dur", t.dur, out);
    *out += " repeatCount=\"indefinite\"/>";
}

// A thin line through the centres of its end pixels, both ends painted.
std::string thin_line(long x1, long y1, long x2, long y2)
{
    auto centre = [](long v) { return dw_number(static_cast<double>(v) + 0.5); };
    return dw_cat("M", centre(x1), " ", centre(y1), "L", centre(x2), " ", centre(y2));
}

// Each value of a run, one a frame.
template <typename F>
std::vector<std::string> values_of(const dw_animation& a, const Run& run, F value)
{
    std::vector<std::string> values;
    values.reserve(run.length);
    for (size_t j = 0; j < run.length; ++j)
        values.push_back(value(item_of(a, run, j)));
    return values;
}

void run_element(const dw_animation& a, const Timeline& t, const Run& run, std::string* out)
{
    const dw_item& first = item_of(a, run, 0);
    auto open = [&](const char* element, const char* class_name) {
        *out += "  <";
        *out += element;
        attribute("class", class_name, out);
        if (run.first > 0)
            attribute("visibility", "hidden", out);
    };
    switch (first.kind) {
    case DW_ITEM_LINE:
    case DW_ITEM_BOX: {
        // A box is its four sides, each a line of its own: where two meet,
        // the corner is inverted twice.
        using Side = std::string (*)(const dw_item&);
        static constexpr Side line[] = {[](const dw_item& i) { return thin_line(i.x1, i.y1, i.x2, i.y2); }};
        static constexpr Side sides[] = {
            [](const dw_item& i) { return thin_line(i.x1, i.y1, i.x2, i.y1); },
            [](const dw_item& i) { return thin_line(i.x2, i.y1, i.x2, i.y2); },
            [](const dw_item& i) { return thin_line(i.x2, i.y2, i.x1, i.y2); },
            [](const dw_item& i) { return thin_line(i.x1, i.y2, i.x1, i.y1); },
        };
        const bool box = first.kind == DW_ITEM_BOX;
        for (size_t k = 0; k < (box ? 4u : 1u); ++k) {
            const Side side = box ? sides[k] : line[0];
            open("path", "v");
            attribute("d", side(first), out);
            *out += ">";
            animate(t, run, "d", values_of(a, run, side), false, out);
            visibility(t, run, out);
            *out += "</path>\n";
        }
        return;
    }
    case DW_ITEM_LABEL: {
        open("text", "s");
        attribute("x", std::to_string(first.x1), out);
        // In the toolkit's fonts a letter's bottom row is the baseline row.
        attribute("y", std::to_string(first.y1 + 1), out);
        font_attributes(a.label_font, out);
        *out += " xml:space=\"preserve\">";
        escape(first.text, out);
        animate(t, run, "x", values_of(a, run, [](const dw_item& i) { return std::to_string(i.x1); }), false, out);
        animate(t, run, "y", values_of(a, run, [](const dw_item& i) { return std::to_string(i.y1 + 1); }), false, out);
        visibility(t, run, out);
        *out += "</text>\n";
        return;
    }
    case DW_ITEM_ICON: {
        const Icon* icon = icon_of(a, first);
        open("g", "s");
        attribute("transform", dw_cat("translate(", std::to_string(first.x1), " ", std::to_string(first.y1), ")"), out);
        *out += ">";
        if (icon != nullptr) {
            *out += "<path";
            attribute("d", icon_path(*icon), out);
            *out += "/>";
        } else {
            // A font whose glyphs are not known here: a small mark with its
            // character.
            *out += "<path class=\"v\" d=\"M-4.5 -4.5h9v9h-9z\"/><text y=\"3\" font-size=\"8\" text-anchor=\"middle\"";
            attribute("font-family", font_list("andysans"), out);
            *out += ">";
            const char glyph = first.glyph > 32 && first.glyph < 127 ? static_cast<char>(first.glyph) : '?';
            escape(std::string(1, glyph), out);
            *out += "</text>";
        }
        animate(t, run, "transform",
                values_of(a, run, [](const dw_item& i) { return dw_cat(std::to_string(i.x1), ",", std::to_string(i.y1)); }),
                true, out);
        visibility(t, run, out);
        *out += "</g>\n";
        return;
    }
    case DW_ITEM_BLANK: return;
    }
}

// Every item inverts the pixels it paints, as the toolkit draws them: white
// drawn in difference over the page. A viewer that cannot blend draws them
// black.
void animation(const dw_animation& a, std::string* out)
{
    *out += "  <style>.v{fill:none;stroke:#000000;stroke-width:1;stroke-linecap:square}.s{fill:#000000}"
            "@supports (mix-blend-mode:difference){.v{stroke:#ffffff;mix-blend-mode:difference}"
            ".s{fill:#ffffff;mix-blend-mode:difference}}</style>\n";
    const double cycle = static_cast<double>(a.frames.size()) * static_cast<double>(a.steps) *
                         static_cast<double>(a.step_ms);
    const Timeline t{a.frames.size(), dw_cat(dw_number(cycle), "ms")};
    // Each run from where it starts: an item that does not go on from the
    // frame before, and as far as it goes on.
    for (size_t k = 0; k < a.frames.size(); ++k)
        for (size_t i = 0; i < a.frames[k].size(); ++i) {
            if (a.frames[k][i].kind == DW_ITEM_BLANK || goes_on(a, k, i))
                continue;
            Run run{k, i, 1};
            while (run.first + run.length < a.frames.size() && goes_on(a, run.first + run.length, i))
                ++run.length;
            run_element(a, t, run, out);
        }
}

} // namespace

std::string dw_svg_head(const dw_drawing& drawing)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                      "version=\"1.1\"";
    attribute("width", std::to_string(drawing.width), &out);
    attribute("height", std::to_string(drawing.height), &out);
    attribute("viewBox", dw_cat("0 0 ", std::to_string(drawing.width), " ", std::to_string(drawing.height)), &out);
    out += ">\n  <rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    return out;
}

void dw_svg_shape(const dw_shape& s, std::string* out)
{
    shape(s, 1, out);
}

void dw_svg_tail(const dw_drawing& drawing, std::string* out)
{
    if (!drawing.animation.frames.empty())
        animation(drawing.animation, out);
    *out += "</svg>\n";
}

std::string dw_write_svg(const dw_drawing& drawing)
{
    std::string out = dw_svg_head(drawing);
    for (const dw_shape& s : drawing.shapes)
        shape(s, 1, &out);
    dw_svg_tail(drawing, &out);
    return out;
}
