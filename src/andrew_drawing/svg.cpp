// The SVG writer: one self-contained SVG 1.1 file, pixels as user units, a
// white page behind the drawing as the toolkit draws it.
#include "drawing.h"
#include "tarnwick.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

// Each Andrew font family as a list every SVG viewer resolves.
const char* font_list(const std::string& family)
{
    if (family == "andysans")
        return "Helvetica, Arial, 'Liberation Sans', sans-serif";
    if (family == "andytype")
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
    attribute("width", dw_number(s.rx), out);
    attribute("height", dw_number(s.ry), out);
}

// Coordinates fall on pixel edges, and the toolkit's lines run through
// pixel centres: a line of odd width (a one-pixel line above all) is moved
// half a pixel down and right, so that it covers whole pixels, crisp and
// black, as on screen. An even width covers whole pixels where it is, its
// extra row above or left of the line, as on screen too. (A fill under a
// moved outline moves with it, its edges under the outline.)
void pixel_centres(const dw_style& s, std::string* out)
{
    const bool outline = s.stroke_width > 0 && s.stroke != "none";
    if (outline && std::fmod(s.stroke_width, 2) == 1)
        attribute("transform", "translate(0.5 0.5)", out);
}

void style(const dw_style& s, std::string* out)
{
    const bool outline = s.stroke_width > 0 && s.stroke != "none";
    pixel_centres(s, out);
    attribute("fill", s.fill, out);
    attribute("stroke", outline ? s.stroke : "none", out);
    if (outline) {
        attribute("stroke-width", dw_number(s.stroke_width), out);
        if (!s.dash.empty())
            attribute("stroke-dasharray", s.dash, out);
        if (s.cap != "butt")
            attribute("stroke-linecap", s.cap, out);
        if (s.join != "miter")
            attribute("stroke-linejoin", s.join, out);
    }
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
        attribute("d", s.path, out);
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
        *out += "<text";
        attribute("x", dw_number(s.x), out);
        attribute("y", dw_number(s.y), out);
        attribute("font-family", font_list(s.font.family), out);
        // The toolkit's bitmap fonts are two pixels larger than their names.
        attribute("font-size", std::to_string(dw_screen_font_of(s.font).pixels), out);
        if (s.font.bold)
            attribute("font-weight", "bold", out);
        if (s.font.italic)
            attribute("font-style", "italic", out);
        if (s.anchor != DW_START)
            attribute("text-anchor", s.anchor == DW_MIDDLE ? "middle" : "end", out);
        attribute("fill", s.style.fill == "none" ? s.style.stroke : s.style.fill, out);
        *out += " xml:space=\"preserve\">";
        // Each further line at its own baseline: a blank line still takes
        // its step (an empty tspan moved by dy would move nothing).
        for (size_t i = 0; i < s.lines.size(); ++i) {
            if (i == 0) {
                escape(s.lines[i], out);
                continue;
            }
            if (s.lines[i].empty())
                continue;
            *out += "<tspan";
            attribute("x", dw_number(s.x), out);
            attribute("y", dw_number(s.y + static_cast<double>(i) * s.line_step), out);
            *out += '>';
            escape(s.lines[i], out);
            *out += "</tspan>";
        }
        *out += "</text>\n";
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
        attribute("x", dw_number(s.x + s.rx / 2), out);
        attribute("y", dw_number(s.y + s.ry / 2 + 4), out);
        attribute("font-family", font_list("andysans"), out);
        *out += " font-size=\"10\" text-anchor=\"middle\" fill=\"#808080\">";
        escape(s.lines.empty() ? std::string() : s.lines[0], out);
        *out += "</text>\n" + indent + "</g>\n";
        return;
    }
    }
    *out += "/>\n";
}

} // namespace

std::string dw_write_svg(const dw_drawing& drawing)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                      "version=\"1.1\"";
    attribute("width", std::to_string(drawing.width), &out);
    attribute("height", std::to_string(drawing.height), &out);
    attribute("viewBox", "0 0 " + std::to_string(drawing.width) + " " + std::to_string(drawing.height), &out);
    out += ">\n  <rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    for (const dw_shape& s : drawing.shapes)
        shape(s, 1, &out);
    out += "</svg>\n";
    return out;
}
