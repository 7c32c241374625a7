// Drawings of Andrew Toolkit documents: the zip drawing editor's streams,
// figure objects and fad animations, read into a small vector model and
// written as SVG.
//
// Each reader takes the object's text (between its begin marker's line and
// its end marker), a line at a time, and returns nullptr with the drawing
// filled in, or the message naming what is wrong; nothing here ends the
// program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A colour, 0 to 255 a channel.
struct dw_rgb {
    unsigned char r = 0;
    unsigned char g = 0;
    unsigned char b = 0;
    bool operator==(const dw_rgb&) const = default;
};

inline constexpr dw_rgb dw_black{0, 0, 0};
inline constexpr dw_rgb dw_white{255, 255, 255};

// A colour from red, green and blue of 0 to 1 (held there), rounded.
dw_rgb dw_rgb_of(double red, double green, double blue);

// The grey that covers a share of 0 (white) to 1 (black) of the pixels.
dw_rgb dw_grey(double coverage);

enum dw_cap { DW_CAP_BUTT, DW_CAP_ROUND, DW_CAP_SQUARE };
enum dw_join { DW_JOIN_MITER, DW_JOIN_ROUND, DW_JOIN_BEVEL };

// How shapes are drawn.
struct dw_style {
    std::optional<dw_rgb> stroke = dw_black;  // none: no outline
    double stroke_width = 1;                   // pixels; 0: no outline
    std::optional<dw_rgb> fill;                // none: not filled
    std::vector<double> dash;                  // on and off lengths in pixels; empty: solid
    dw_cap cap = DW_CAP_BUTT;
    dw_join join = DW_JOIN_MITER;
    bool centred = false;  // its points at pixel centres even without an outline
};

// A path in pixels: moves, lines, elliptical arcs and closes.
enum dw_verb : unsigned char {
    DW_MOVE,   // x y
    DW_LINE,   // x y
    DW_ARC,    // rx ry large sweep x y: to (x, y) on the ellipse of radii rx, ry; large and sweep 0 or 1
    DW_CLOSE,  // nothing
};

// Floats hold every pixel position a drawing has to a hundredth (all below
// 2^16 exactly where they matter, and whole pixels exactly to 2^24), in half
// the memory: a spline may have millions of points.
struct dw_path {
    std::vector<dw_verb> verbs;
    std::vector<float> values;  // each verb's, one after the other
};

void dw_move(dw_path* path, double x, double y);
void dw_line(dw_path* path, double x, double y);
void dw_arc(dw_path* path, double rx, double ry, bool large, bool clockwise, double x, double y);
void dw_close(dw_path* path);

struct dw_font {
    std::string family = "andy";  // andy, andysans, andytype, or another name
    int size = 12;                 // pixels
    bool bold = false;
    bool italic = false;
};

// The toolkit's screen font for a font asked for at size N: its bitmap
// design is N + 2 pixels high; ascent and descent are its largest glyph's
// rows above the baseline row and below it.
struct dw_screen_font {
    int pixels;
    int ascent;
    int descent;
};
dw_screen_font dw_screen_font_of(const dw_font& font);

// A line of text's width in pixels in the toolkit's screen font: the sum of
// its advance widths; -1 where the font or a character is not known.
double dw_text_width(const dw_font& font, std::string_view text);

// A font name as the toolkit reads it: family (folded to lower case), size
// N, style letters in any order ("andy12bi", "andysans10b"; no digits: 12).
dw_font dw_font_of(const std::string& name);

// Where a line of text's baseline goes for a vertical placement ('T' top,
// 'M' middle, 'B' bottom, anything else none) at pixel row y, as the
// toolkit places it: in its fonts a letter's bottom row is the baseline row
// itself, so an SVG baseline one below it puts a substitute font there.
double dw_baseline(const dw_font& font, char vertical, double y);

enum dw_kind { DW_GROUP, DW_PATH, DW_ELLIPSE, DW_TEXT, DW_IMAGE, DW_BOX };
enum dw_anchor { DW_START, DW_MIDDLE, DW_END };

struct dw_shape {
    dw_kind kind = DW_PATH;
    dw_style style;                  // DW_TEXT: its colour is the fill's
    dw_path path;                    // DW_PATH
    double x = 0, y = 0;             // DW_ELLIPSE: centre; DW_TEXT: first baseline's anchor; DW_IMAGE, DW_BOX: corner
    double rx = 0, ry = 0;           // DW_ELLIPSE: radii
    double width = 0, height = 0;    // DW_IMAGE, DW_BOX
    std::vector<std::string> lines;  // DW_TEXT: its lines; DW_BOX: its label
    double line_step = 0;            // DW_TEXT: baseline to baseline
    dw_font font;
    dw_anchor anchor = DW_START;
    std::string image;               // DW_IMAGE: a PNG file
    bool hidden = false;             // DW_GROUP: kept in the file, not displayed
    std::string name;                // DW_GROUP: a name to keep, if any
    std::vector<dw_shape> children;  // DW_GROUP
};

// An animation's items: what one line of a key frame draws. Coordinates
// are pixels, y down.
enum dw_item_kind {
    DW_ITEM_LINE,   // a thin line from (x1, y1) to (x2, y2), both ends painted
    DW_ITEM_BOX,    // four thin lines round the corners (x1, y1) and (x2, y2)
    DW_ITEM_LABEL,  // text, the left end of its baseline at (x1, y1)
    DW_ITEM_ICON,   // glyph `glyph` of the icon font `font`, its origin at (x1, y1)
    DW_ITEM_BLANK,  // a place in the frame that draws nothing
};

struct dw_item {
    dw_item_kind kind = DW_ITEM_BLANK;
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // within +-dw_coordinate_max
    int32_t font = -1;  // DW_ITEM_ICON: its font, a place in the animation's icon_fonts
    int32_t glyph = 0;  // DW_ITEM_ICON
    std::string text;   // DW_ITEM_LABEL
};

// Key frames shown one after the other, each item moving to the item at
// the same place in the next frame over `steps` steps of `step_ms` each,
// looping; every item is drawn inverting the pixels under it. No frames: a
// still drawing.
struct dw_animation {
    std::vector<std::vector<dw_item>> frames;
    std::vector<std::string> icon_fonts;  // by number, from 0
    long steps = 30;
    long step_ms = 30;
    dw_font label_font;
};

struct dw_drawing {
    int width = 0;   // pixels
    int height = 0;
    std::vector<dw_shape> shapes;
    dw_animation animation;
    // Set by the caller before reading. size_only: the drawing is checked
    // and sized, and nothing is drawn. sink: each top-level shape is handed
    // to it as it is drawn, in painting order, and not kept in shapes.
    bool size_only = false;
    std::function<void(const dw_shape&)> sink;
    // Set by a reader that gives a message: the line of the drawing's text,
    // from 1, where it goes wrong.
    size_t fault_line = 0;
};

// A reader's top-level shape, as the caller asked: kept, handed on, or
// dropped.
void dw_emit(dw_drawing* drawing, dw_shape&& shape);

// The size a document's \view line gives an object (0 where it gives none).
struct dw_view {
    int width = 0;
    int height = 0;
};

// A drawing's text, a line at a time: each call gives the next line,
// without its end (nor a CR before it), and false at the end. A line is
// good until the next call: the readers keep what they need of it.
using dw_lines = std::function<bool(std::string_view* line)>;

// The lines of a text held whole.
dw_lines dw_lines_of(std::string_view text);

// A zip stream (the text after the begin marker's line, or a bare zip file)
// drawn at the document's default view. The readers take every line (none
// is held whole) and only then look at the view, which in a document
// follows the object's end marker. Messages are in static storage.
const char* dw_read_zip(const dw_lines& lines, const dw_view& view, dw_drawing* drawing);

// A figure object's text after its begin marker's line.
const char* dw_read_figure(const dw_lines& lines, const dw_view& view, dw_drawing* drawing);

// A fad object's text after its begin marker's line: the animation and its
// size.
const char* dw_read_fad(const dw_lines& lines, const dw_view& view, dw_drawing* drawing);

// The same, of a text held whole.
const char* dw_read_zip(const std::string& text, dw_view view, dw_drawing* drawing);
const char* dw_read_figure(const std::string& text, dw_view view, dw_drawing* drawing);
const char* dw_read_fad(const std::string& text, dw_view view, dw_drawing* drawing);

// Whether a file is a bare zip stream: its first line that is not a comment
// is a % parameter or a *X;x,y figure line.
bool dw_is_zip_stream(const std::string& text);

// The drawing as one self-contained SVG 1.1 file.
std::string dw_write_svg(const dw_drawing& drawing);

// The same file in pieces, for shapes written as they are drawn: the head
// (its size, the page), each top-level shape, and the tail (an animation,
// the end). The head may be made last, once the drawing's size is known.
std::string dw_svg_head(const dw_drawing& drawing);
void dw_svg_shape(const dw_shape& shape, std::string* out);
void dw_svg_tail(const dw_drawing& drawing, std::string* out);

// ---------------------------------------------------------------- shared by the readers

// The line of text at *at, without its end (nor a CR before it), *at moved
// past it; false at the end of the text.
bool dw_next_line(std::string_view text, size_t* at, std::string_view* line);

// The parts one after the other (built by appending: GCC 12 warns falsely
// of overlapping copies in a literal + std::string).
template <typename... Parts>
std::string dw_cat(const Parts&... parts)
{
    std::string s;
    ((s += parts), ...);
    return s;
}

// An inset's side at most, in pixels: past any screen.
constexpr int dw_view_max = 100000;

// Coordinates and sizes are held to this, so that no product of the fit
// overflows, in 32 bits either.
constexpr long dw_coordinate_max = 1000000;

// A decimal number at *p, optionally signed, after any blanks, held to
// +-dw_coordinate_max: *p moves past it; false, nothing moved, when there is
// none.
bool dw_parse_long(const char** p, long* value);

// Lengths of a dash pattern, each times a line's width (at least 1).
std::vector<double> dw_dash(const std::vector<long>& lengths, double width);

// The lines of a text cut at each separator.
std::vector<std::string> dw_split(std::string_view text, std::string_view separator);

// A number for SVG: at most two decimals, no trailing zeros.
std::string dw_number(double v);

// A nested object from its \begindata line (`first`, just taken) to its
// \enddata at the same level, taken from lines: its type, and its text,
// its lines each ended by a line feed (unless object is null: passed over);
// *taken counts the lines taken. False when the end marker is missing.
bool dw_nested_object(const dw_lines& lines, std::string_view first, std::string* type, std::string* object,
                      size_t* taken);

// An embedded object: a raster becomes an image of its box, a link its
// button, anything else (or a raster that cannot be read) a dashed box with
// its type.
dw_shape dw_embedded(std::string_view type, std::string_view text, double x, double y, double w, double h);

// A link inset's button in the box it fills, as the toolkit draws it: its
// style's bevel or outlines and its label (the link's text: its lines from
// its \begindata line to its \enddata).
dw_shape dw_link(std::string_view text, double x, double y, double w, double h);

// A raster's packed rows as a PNG file, its pixel data in stored deflate
// blocks: the same bytes in every build, with no library.
std::string dw_png(int width, int height, const unsigned char* bits);

// A closed polygon through the points, (x, y) pairs.
dw_path dw_polygon(std::initializer_list<std::pair<double, double>> points);

// A rectangle's outline, corners rounded by r.
dw_path dw_rect_path(double x0, double y0, double x1, double y1, double r);

