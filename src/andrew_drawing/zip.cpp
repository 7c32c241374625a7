// The zip drawing editor's stream, line by line (the first byte decides):
//
//   %Name value      a parameter: ViewWidth/vw, ViewHeight/vh (the inset's
//                    size, 512 each by default), ObjectWidth/ow and
//                    ObjectHeight/oh (the size fitted to, when given)
//   *T;x,y[;...]     a figure of type T (A to P, or 1 to 16) at its origin
//   >x,y;x,y;...     the figure's points (more > lines go on with the list)
//   {name  }name     a group opens and closes; its attributes are inherited
//   \begindata{...}  after an *I figure, the object it holds (nested whole)
//   attribute lines  of the figure or group: N name, F font, T text, S
//                    style, LW width, LC cap, LJ join, LD dash, CL colour,
//                    Z zoom, G shade, M caption placement (others skipped)
//   # ...            comments, as are blank lines and lines starting with
//                    a space or a tab
//
// Zip points are integers, x to the right, y up, (0,0) at the inset's
// centre. The frame is the figures' extents balanced about the origin; it
// is fitted into the inset by one integer ratio for x and y. Captions and
// line widths are in pixels, not scaled.
#include "drawing.h"
#include "failures.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

namespace {

constexpr int default_view = 512;  // the inset's side when the stream gives none
constexpr long default_line_width = 1;
constexpr int caption_leading = 5;  // pixels between a caption's lines, past its size
constexpr double arrow_length = 5;  // pixels back from the tip
constexpr double arrow_half_width = 2.5;
constexpr double pi = 3.14159265358979323846;
constexpr long max_sides = 360;       // a polygon of more sides is a circle at any size
// nor more sides than its circumference has pixels: a vertex a pixel is as
// round as the screen can show, and a line of the stream cannot make
// kilobytes of SVG
constexpr long max_view = dw_view_max;


// What a figure or a group may set; unset attributes are inherited.
struct Attributes {
    std::optional<std::string> font;
    std::optional<std::string> text;
    std::optional<long> shade;
    std::optional<long> line_width;
    std::optional<char> cap;
    std::optional<char> join;
    std::optional<std::string> dash;
    std::optional<dw_rgb> colour;
    std::optional<long> zoom;
    std::optional<std::string> placement;
    long style = 0;
    bool pattern = false;  // a P line: filled as by a shade of its own
    std::string name;
};

struct Point {
    long x;  // within +-dw_coordinate_max
    long y;
};

// A figure: small, since a stream may hold millions. Its points and its
// attributes (when it has any) are the stream's.
struct Figure {
    char type;        // 'A'..'P'
    Point origin;
    size_t first;     // its points: the stream's points[first, first + count)
    size_t count;
    int attributes;   // its attribute lines, -1 for none
    int group;        // the innermost group around it, -1 for none
    int object;       // an *I figure's object, -1 for none
    size_t line;      // its line in the stream, from 1
};

// The attributes a figure inherits from its groups.
enum Inheritable { I_FONT, I_TEXT, I_WIDTH, I_CAP, I_JOIN, I_DASH, I_COLOUR, I_PLACEMENT, INHERITABLE };

struct Group {
    int attributes;  // its attribute lines, -1 for none
    int parent;
    std::string name;
    // For each inheritable attribute, the group that gives it, this one or
    // the nearest around it (-1: none); and the first shade not 0 from here
    // out. Resolved once all is read, so that a figure deep in groups finds
    // each at once.
    int from[INHERITABLE];
    long shade_set;
};

struct Stream {
    std::vector<Figure> figures;
    std::vector<Point> points;
    std::vector<Attributes> attributes;
    std::vector<Group> groups;
    long view_width = default_view;
    long view_height = default_view;
    long object_width = 0;
    long object_height = 0;
    std::vector<std::pair<std::string, std::string>> objects;  // embedded: each one's type and text
    size_t fault = 0;  // the line where the stream goes wrong
};

const Attributes no_attributes{};

const Attributes& attributes_at(const Stream& s, int index)
{
    return index >= 0 ? s.attributes[static_cast<size_t>(index)] : no_attributes;
}

const Attributes& own(const Stream& s, const Figure& f)
{
    return attributes_at(s, f.attributes);
}

std::span<const Point> points_of(const Stream& s, const Figure& f)
{
    return std::span<const Point>(s.points).subspan(f.first, f.count);
}

// "x,y" at *p.
bool parse_point(const char** p, Point* point)
{
    if (!dw_parse_long(p, &point->x) || **p != ',')
        return false;
    ++*p;
    return dw_parse_long(p, &point->y);
}

// "r,g,b", fractions 0 to 1.
dw_rgb colour_of(const char* p)
{
    double v[3] = {0, 0, 0};
    for (double& c : v) {
        char* end = nullptr;
        c = std::strtod(p, &end);
        p = *end == ',' ? end + 1 : end;
    }
    return dw_rgb_of(v[0], v[1], v[2]);
}

// An attribute line of a figure or group; unknown ones are skipped. `line`
// is the line in the stream's text, `c` the same ending in a NUL.
void attribute(std::string_view line, const char* c, Attributes* a)
{
    long v = 0;
    auto number_after = [&](size_t n) {
        const char* q = c + n;
        while (*q == ' ')
            ++q;
        return dw_parse_long(&q, &v);
    };
    const std::string_view rest = line.substr(1);
    if (line.starts_with("LW")) {
        if (number_after(2))
            a->line_width = v;
    } else if (line.starts_with("LC") && line.size() > 2) {
        a->cap = line[2];
    } else if (line.starts_with("LJ") && line.size() > 2) {
        a->join = line[2];
    } else if (line.starts_with("LD")) {
        a->dash = line.substr(2);
    } else if (line.starts_with("CL")) {
        a->colour = colour_of(c + 2);
    } else if (line.starts_with("CF") || line.starts_with("CB")) {
        // Fill colours: no real stream has them (the writer wrote them all
        // as CL).
    } else {
        switch (line[0]) {
        case 'N': a->name = rest; break;
        case 'F': a->font = rest; break;
        case 'T': a->text = rest; break;
        case 'S': if (number_after(1)) a->style = v; break;
        case 'Z': if (number_after(1)) a->zoom = v; break;
        case 'G': if (number_after(1)) a->shade = v; break;
        case 'M': a->placement = rest; break;
        case 'P': a->pattern = true; break;
        default: break;  // D detail, A annotation, R reference
        }
    }
}

// "%Name value": the inset's and the object's size; others are skipped.
// `line` ends in a NUL as `c`.
void parameter(std::string_view line, const char* c, Stream* s)
{
    const size_t space = line.find_first_of(" \t");
    const std::string_view name = line.substr(1, space == std::string_view::npos ? std::string_view::npos : space - 1);
    long v = 0;
    const char* q = space == std::string_view::npos ? "" : c + space;
    if (!dw_parse_long(&q, &v))
        return;
    if (name == "ViewWidth" || name == "vw")
        s->view_width = v;
    else if (name == "ViewHeight" || name == "vh")
        s->view_height = v;
    else if (name == "ObjectWidth" || name == "ow")
        s->object_width = v;
    else if (name == "ObjectHeight" || name == "oh")
        s->object_height = v;
}

// "*T;x,y": a figure's type (a letter A to P, or its number 1 to 16) and
// origin.
const char* figure_line(std::string_view line, const char* c, Figure* f)
{
    const char* p = c + 1;
    const char t = line.size() > 1 ? line[1] : '\0';
    if (t >= 'A' && t <= 'P') {
        f->type = t;
    } else if (t >= '1' && t <= '9') {
        long n = 0;
        const char* q = p;
        dw_parse_long(&q, &n);
        if (n < 1 || n > 16)
            return msg_zip_figure_type;
        f->type = static_cast<char>('A' + n - 1);
        p = q - 1;
    } else {
        return t >= 'Q' && t <= 'Z' ? msg_zip_figure_type : msg_zip_figure_line;
    }
    ++p;
    if (*p != ';')
        return msg_zip_figure_line;
    ++p;
    return parse_point(&p, &f->origin) ? nullptr : msg_zip_figure_line;
}

const char* parse(const dw_lines& lines, Stream* s)
{
    int target = 0;  // where attribute lines go: 0 nowhere, k > 0 figure k - 1, k < 0 group -k - 1
    int group = -1;
    size_t number = 0;  // the line's, from 1
    std::string_view line;
    std::string c;  // the line ending in a NUL, for the number scans
    while (lines(&line)) {
        ++number;
        auto fail = [&](const char* message) {
            s->fault = number;
            return message;
        };
        if (line.empty() || line[0] == '#' || line[0] == ' ' || line[0] == '\t')
            continue;
        c.assign(line);
        const char* p = c.c_str() + 1;
        switch (line[0]) {
        case '%':
            parameter(line, c.c_str(), s);
            break;
        case '*': {
            Figure f{};
            if (const char* message = figure_line(line, c.c_str(), &f))
                return fail(message);
            f.group = group;
            f.first = s->points.size();
            f.line = number;
            f.object = -1;
            f.attributes = -1;
            s->figures.push_back(f);
            target = static_cast<int>(s->figures.size());
            break;
        }
        case '>': {
            if (s->figures.empty())
                return fail(msg_zip_points);
            Figure& f = s->figures.back();  // its points are the last ones
            while (*p != '\0') {
                Point point;
                if (!parse_point(&p, &point))
                    return fail(msg_zip_points);
                s->points.push_back(point);
                ++f.count;
                while (*p == ';' || *p == ' ')
                    ++p;
            }
            break;
        }
        case '{':
            s->groups.push_back(Group{-1, group, std::string(line.substr(1)), {}, 0});
            group = static_cast<int>(s->groups.size()) - 1;
            target = -group - 1;
            break;
        case '}':
            if (group >= 0)
                group = s->groups[static_cast<size_t>(group)].parent;
            target = 0;
            break;
        case '\\': {
            if (!line.starts_with("\\begindata"))
                break;
            // Kept for an *I figure that has none yet; any other passed over.
            const bool kept = !s->figures.empty() && s->figures.back().type == 'I' && s->figures.back().object < 0;
            std::string type;
            std::string object;
            const size_t first = number;
            if (!dw_nested_object(lines, line, &type, kept ? &object : nullptr, &number)) {
                s->fault = first;
                return msg_zip_embedded;
            }
            if (kept) {
                s->figures.back().object = static_cast<int>(s->objects.size());
                s->objects.emplace_back(std::move(type), std::move(object));
            }
            break;
        }
        case '!':
            break;  // a reference to another file: none real
        default:
            if (target != 0) {
                int& index = target < 0 ? s->groups[static_cast<size_t>(-target - 1)].attributes
                                        : s->figures[static_cast<size_t>(target - 1)].attributes;
                if (index < 0) {
                    index = static_cast<int>(s->attributes.size());
                    s->attributes.emplace_back();
                }
                attribute(line, c.c_str(), &s->attributes[static_cast<size_t>(index)]);
            }
        }
    }
    return nullptr;
}

// Which group gives each inheritable attribute to the figures in each group:
// a group opens after the group around it, so one pass in order.
template <typename T>
void resolve(Stream* s, std::optional<T> Attributes::*field, Inheritable k)
{
    for (size_t g = 0; g < s->groups.size(); ++g) {
        Group& group = s->groups[g];
        group.from[k] = attributes_at(*s, group.attributes).*field ? static_cast<int>(g)
                        : group.parent >= 0       ? s->groups[static_cast<size_t>(group.parent)].from[k]
                                                  : -1;
    }
}

void resolve_groups(Stream* s)
{
    resolve(s, &Attributes::font, I_FONT);
    resolve(s, &Attributes::text, I_TEXT);
    resolve(s, &Attributes::line_width, I_WIDTH);
    resolve(s, &Attributes::cap, I_CAP);
    resolve(s, &Attributes::join, I_JOIN);
    resolve(s, &Attributes::dash, I_DASH);
    resolve(s, &Attributes::colour, I_COLOUR);
    resolve(s, &Attributes::placement, I_PLACEMENT);
    for (Group& group : s->groups) {
        const long own = attributes_at(*s, group.attributes).shade.value_or(0);
        group.shade_set = own != 0 || group.parent < 0 ? own : s->groups[static_cast<size_t>(group.parent)].shade_set;
    }
}

// An attribute from the figure, else its groups from the innermost out.
template <typename T>
std::optional<T> inherited(const Stream& s, const Figure& f, std::optional<T> Attributes::*field, Inheritable k)
{
    if (own(s, f).*field)
        return own(s, f).*field;
    const int g = f.group >= 0 ? s.groups[static_cast<size_t>(f.group)].from[k] : -1;
    if (g < 0)
        return std::nullopt;
    return attributes_at(s, s.groups[static_cast<size_t>(g)].attributes).*field;
}

size_t points_needed(char type)
{
    switch (type) {
    case 'M': return 3;
    case 'C': case 'E': case 'G': case 'I': case 'J': case 'L': case 'N': case 'P': return 1;
    default: return 0;
    }
}

// The box the figures shown reach: their origins and points, and circles,
// ellipses, polygons and arcs with their radii.
struct Box {
    long min_x = 0, max_x = 0, min_y = 0, max_y = 0;
    bool empty = true;
};

Box extents(const Stream& s, const std::vector<bool>& shown)
{
    Box box;
    auto take = [&](long x, long y) {
        box.min_x = box.empty ? x : std::min(box.min_x, x);
        box.max_x = box.empty ? x : std::max(box.max_x, x);
        box.min_y = box.empty ? y : std::min(box.min_y, y);
        box.max_y = box.empty ? y : std::max(box.max_y, y);
        box.empty = false;
    };
    for (const Figure& f : s.figures) {
        if (!shown[static_cast<size_t>(f.group + 1)])
            continue;
        const std::span<const Point> points = points_of(s, f);
        take(f.origin.x, f.origin.y);
        switch (f.type) {
        case 'J':
            take(f.origin.x + std::labs(points[0].x), f.origin.y + std::labs(points[0].x));
            take(f.origin.x - std::labs(points[0].x), f.origin.y - std::labs(points[0].x));
            break;
        case 'L':
        case 'E': {
            const long rx = std::labs(points[0].x);
            const long ry = f.type == 'E' ? rx : std::labs(points[0].y);
            take(f.origin.x + rx, f.origin.y + ry);
            take(f.origin.x - rx, f.origin.y - ry);
            break;
        }
        case 'M':
            take(points[0].x, points[0].y);
            take(points[1].x, points[1].y);
            take(f.origin.x + std::labs(points[2].x), f.origin.y + std::labs(points[2].y));
            take(f.origin.x - std::labs(points[2].x), f.origin.y - std::labs(points[2].y));
            break;
        default:
            for (const Point& p : points)
                take(p.x, p.y);
        }
    }
    return box;
}

// Which groups are shown, the top level's at 0. Where groups named
// ZIP_PAGE_IMAGE_nnn exist, the drawing has pages, and only the first page
// is shown: ZIP_PAGE_IMAGE_001 and the groups inside it.
std::vector<bool> shown_groups(const Stream& s, bool* paged)
{
    constexpr std::string_view page = "ZIP_PAGE_IMAGE_";
    *paged = std::any_of(s.groups.begin(), s.groups.end(), [&](const Group& g) { return g.name.starts_with(page); });
    std::vector<bool> shown(s.groups.size() + 1, !*paged);
    for (size_t g = 0; g < s.groups.size(); ++g)
        if (*paged)
            shown[g + 1] = s.groups[g].name == "ZIP_PAGE_IMAGE_001" || shown[static_cast<size_t>(s.groups[g].parent + 1)];
    return shown;
}

// The fit of the frame into the inset: pixel = trunc(centre +- coord * mult /
// div), the sum in floating point; radii by the toolkit's second mapping,
// the offset point's pixel in integer arithmetic less the centre's pixel,
// so that a radius can be a pixel off the first mapping. Coordinates and
// sizes are held to a million: no product overflows 64 bits.
// The frame's middle is mid / 2 on each axis: 0 where the frame is balanced
// about the origin, a page's own middle otherwise.
struct Fit {
    int64_t centre_x;
    int64_t centre_y;
    int64_t mult;
    int64_t div;
    int64_t mid_x = 0;
    int64_t mid_y = 0;
    double scaled(long v, int64_t mid) const
    {
        return static_cast<double>(2 * int64_t{v} - mid) * static_cast<double>(mult) / static_cast<double>(2 * div);
    }
    double x(long v) const { return std::trunc(static_cast<double>(centre_x) + scaled(v, mid_x)); }
    double y(long v) const { return std::trunc(static_cast<double>(centre_y) - scaled(v, mid_y)); }
    double radius_x(long origin, long offset) const
    {
        const int64_t to = centre_x + (2 * (int64_t{origin} + offset) - mid_x) * mult / (2 * div);
        return std::fabs(static_cast<double>(to) - x(origin));
    }
    double radius_y(long origin, long offset) const
    {
        const int64_t to = centre_y - (2 * (int64_t{origin} + offset) - mid_y) * mult / (2 * div);
        return std::fabs(static_cast<double>(to) - y(origin));
    }
};

// A shade of 1 (white) to 100 (black) as the grey the screen shows: it
// fills with glyph shade / 10 of its 16 x 16 pattern font, whose share of
// set (black) pixels is this; the grey of that share stands for the pattern.
dw_rgb grey(long shade)
{
    static constexpr double coverage[] = {0, 1.0 / 32, 1.0 / 16, 1.0 / 8, 1.0 / 4, 1.0 / 2, 3.0 / 4, 7.0 / 8, 15.0 / 16, 1};
    return dw_grey(coverage[std::clamp(shade, 0L, 99L) / 10]);
}

std::vector<double> dash_of(std::string_view dash, double width)
{
    // "t,offset,a,b,...,0": lengths in pixels, for the on-off and double
    // dashes; solid has none.
    if (dash.empty() || dash[0] == 'S')
        return {};
    std::vector<long> lengths;
    const std::string fields(dash.substr(1));
    const char* p = fields.c_str();
    long v = 0;
    int field = 0;
    while (*p != '\0') {
        while (*p == ',' || *p == ' ')
            ++p;
        if (!dw_parse_long(&p, &v))
            break;
        if (field++ == 0 || v == 0)
            continue;  // the offset; the 0 that ends the list
        lengths.push_back(v);
    }
    return dw_dash(lengths, width);
}

// The first shade set and not 0 from the figure out through its groups;
// 0 where there is none.
long shade_around(const Stream& s, const Figure& f)
{
    if (own(s, f).shade.value_or(0) != 0)
        return *own(s, f).shade;
    return f.group >= 0 ? s.groups[static_cast<size_t>(f.group)].shade_set : 0;
}

// The fill of a figure as the toolkit fills it: rectangles, rounded
// rectangles and polygons only when they have a shade of their own (0 takes
// the groups', and with none anywhere is opaque white); circles and
// ellipses by their own shade alone; closed polylines and paths, and the
// box behind an embedded object, by the first shade from the figure out, a
// shade over 100 solid. Past 100 the others fill nothing.
std::optional<dw_rgb> fill_of(const Stream& s, const Figure& f)
{
    switch (f.type) {
    case 'G': case 'N': case 'E': {
        if (!own(s, f).shade && !own(s, f).pattern)
            return std::nullopt;
        const long shade = shade_around(s, f);
        return shade > 100 ? std::nullopt : std::optional<dw_rgb>(grey(shade));
    }
    case 'J': case 'L': {
        const long shade = own(s, f).shade.value_or(0);
        return shade >= 1 && shade <= 100 ? std::optional<dw_rgb>(grey(shade)) : std::nullopt;
    }
    default: {
        const long shade = shade_around(s, f);
        return shade == 0 ? std::nullopt : std::optional<dw_rgb>(grey(std::min(shade, 100L)));
    }
    }
}

// Whether a figure's points all fall on one pixel.
bool on_one_pixel(const Stream& s, const Figure& f, const Fit& fit)
{
    for (const Point& p : points_of(s, f))
        if (fit.x(p.x) != fit.x(f.origin.x) || fit.y(p.y) != fit.y(f.origin.y))
            return false;
    return true;
}

// One pixel, filled in the line's colour: what a thin line whose ends fall
// on one pixel paints.
dw_shape pixel_at(double x, double y, dw_rgb colour)
{
    dw_shape dot;
    dot.path = dw_rect_path(x, y, x + 1, y + 1, 0);
    dot.style.stroke_width = 0;
    dot.style.stroke.reset();
    dot.style.fill = colour;
    return dot;
}

// An arrow's head at its last point as the toolkit draws it: with (xc, yc)
// the tip and (xp, yp) the point before, in pixels, dx = xp - xc and dy =
// yc - yp (1 where 0), th = atan2(dy, dx); the wings 5 px back and 2.5 to
// either side, truncated toward zero. Style 0 is two lines tip to wing; 1 the
// triangle filled in the line's colour and outlined; 2 filled white.
dw_path arrow_head(double xp, double yp, double xc, double yc, long style)
{
    const double dx = xp - xc == 0 ? 1 : xp - xc;
    const double dy = yc - yp == 0 ? 1 : yc - yp;
    const double th = std::atan2(dy, dx);
    const double c = std::cos(th);
    const double sn = std::sin(th);
    const double x1 = std::trunc(xc + arrow_length * c - arrow_half_width * sn);
    const double y1 = std::trunc(yc - arrow_length * sn - arrow_half_width * c);
    const double x2 = std::trunc(xc + arrow_length * c + arrow_half_width * sn);
    const double y2 = std::trunc(yc - arrow_length * sn + arrow_half_width * c);
    dw_path head;
    if (style == 0) {
        dw_move(&head, xc, yc);
        dw_line(&head, x1, y1);
        dw_move(&head, xc, yc);
        dw_line(&head, x2, y2);
        return head;
    }
    dw_move(&head, x1, y1);
    dw_line(&head, x2, y2);
    dw_line(&head, xc, yc);
    dw_close(&head);
    return head;
}

// What a figure is drawn with: the figure, its points, its line style as
// inherited, its fill, and its origin in pixels.
struct Pen {
    const Stream& s;
    const Figure& f;
    std::span<const Point> points;
    const Fit& fit;
    dw_shape shape;  // styled, to be given its geometry
    long width;
    std::optional<dw_rgb> fill;
    double ox;
    double oy;
};

void move(const Pen& pen, dw_path* path, const Point& at)
{
    dw_move(path, pen.fit.x(at.x), pen.fit.y(at.y));
}

void line(const Pen& pen, dw_path* path, const Point& to)
{
    dw_line(path, pen.fit.x(to.x), pen.fit.y(to.y));
}

dw_shape nothing()
{
    dw_shape none;
    none.kind = DW_GROUP;
    return none;
}

// A caption: its lines at the anchor by its placement.
dw_shape caption(Pen& pen)
{
    pen.shape.kind = DW_TEXT;
    pen.shape.font = dw_font_of(std::string(inherited(pen.s, pen.f, &Attributes::font, I_FONT).value_or("andy12")));
    const std::string text = inherited(pen.s, pen.f, &Attributes::text, I_TEXT).value_or("");
    pen.shape.lines = dw_split(text, "\\n");  // the two characters
    // M: two letters in either order, case ignored: T, M or B for the
    // vertical (T before M before B), L, C or R for the horizontal (R
    // before C before L); a third, the halo, is never painted. Without
    // M the baseline and the left end are at the anchor.
    const std::string place = inherited(pen.s, pen.f, &Attributes::placement, I_PLACEMENT).value_or("");
    std::string upper;
    for (size_t i = 0; i < place.size() && i < 2; ++i)
        upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(place[i]))));
    const auto has = [&](char c) { return upper.find(c) != std::string::npos; };
    const char v = has('T') ? 'T' : has('M') ? 'M' : has('B') ? 'B' : 0;
    pen.shape.anchor = has('R') ? DW_END : has('C') ? DW_MIDDLE : DW_START;
    // The first line at the anchor, each further one N + 5 px lower,
    // whatever the vertical placement.
    pen.shape.line_step = pen.shape.font.size + caption_leading;
    pen.shape.y = dw_baseline(pen.shape.font, v, pen.oy);
    pen.shape.x = pen.ox;
    pen.shape.style.fill = pen.shape.style.stroke;
    return pen.shape;
}

// A line from the origin to its point.
dw_shape straight_line(Pen& pen)
{
    move(pen, &pen.shape.path, pen.f.origin);
    line(pen, &pen.shape.path, pen.points[0]);
    return pen.shape;
}

// A polyline or a path, filled when closed.
dw_shape polyline(Pen& pen)
{
    move(pen, &pen.shape.path, pen.f.origin);
    for (const Point& p : pen.points)
        line(pen, &pen.shape.path, p);
    // Closed when the last point falls on the first one's pixel.
    const bool closed = !pen.points.empty() && pen.fit.x(pen.points.back().x) == pen.ox && pen.fit.y(pen.points.back().y) == pen.oy;
    if (closed) {
        dw_close(&pen.shape.path);
        pen.shape.style.fill = pen.fill;
    }
    return pen.shape;
}

// An arrow: its shaft segment by segment, and its head.
dw_shape arrow(Pen& pen)
{
    // Styles past 2 draw nothing, shaft included.
    const long style = own(pen.s, pen.f).style;
    if (style < 0 || style > 2)
        return nothing();
    // The shaft segment by segment: no joins.
    Point from = pen.f.origin;
    for (const Point& p : pen.points) {
        move(pen, &pen.shape.path, from);
        line(pen, &pen.shape.path, p);
        from = p;
    }
    const Point& tip = pen.points.empty() ? pen.f.origin : pen.points.back();
    const Point& before = pen.points.size() > 1 ? pen.points[pen.points.size() - 2] : pen.f.origin;
    // No head where the last two points fall on one pixel.
    if (pen.points.empty() || (pen.fit.x(tip.x) == pen.fit.x(before.x) && pen.fit.y(tip.y) == pen.fit.y(before.y)))
        return pen.shape;
    dw_shape head = pen.shape;
    head.path = arrow_head(pen.fit.x(before.x), pen.fit.y(before.y), pen.fit.x(tip.x), pen.fit.y(tip.y), style);
    head.style.fill = style == 1 ? pen.shape.style.stroke : style == 2 ? std::optional<dw_rgb>(dw_white) : std::nullopt;
    dw_shape group;
    group.kind = DW_GROUP;
    group.children = {std::move(pen.shape), std::move(head)};
    return group;
}

// A regular polygon round the origin.
dw_shape regular_polygon(Pen& pen)
{
    const double r = pen.fit.radius_x(pen.f.origin.x, std::labs(pen.points[0].x));
    if (pen.points[0].y < 3) {  // the toolkit draws nothing for it, and goes on
        pen.shape.kind = DW_GROUP;
        return pen.shape;
    }
    const double round = std::ceil(2 * pi * std::fabs(r));
    const long sides = std::min({pen.points[0].y, max_sides, std::max(3L, round < 3 ? 3L : static_cast<long>(
                                                                            std::fmin(round, max_sides)))});
    // As the toolkit works them out, its pi 3.14159: even-sided, vertex 0
    // on the horizontal axis, at the right; odd, on the vertical axis at the
    // top (-1.57079); each vertex truncated, running clockwise on screen.
    constexpr double toolkit_pi = 3.14159;
    const double start = sides % 2 == 0 ? 0 : -1.57079;
    for (long k = 0; k < sides; ++k) {
        const double a = start + static_cast<double>(k) * 2 * toolkit_pi / static_cast<double>(sides);
        (k == 0 ? dw_move : dw_line)(&pen.shape.path, std::trunc(pen.ox + r * std::cos(a)),
                                     std::trunc(pen.oy + r * std::sin(a)));
    }
    dw_close(&pen.shape.path);
    pen.shape.style.fill = pen.fill;
    return pen.shape;
}

// A rectangle, its corners rounded for N.
dw_shape rectangle(Pen& pen)
{
    const double x1 = pen.fit.x(pen.points[0].x);
    const double y1 = pen.fit.y(pen.points[0].y);
    // A rounded corner: a quarter of the pixel length of the side that
    // is shorter in zip units, whole pixels.
    const bool wide = std::labs(pen.points[0].x - pen.f.origin.x) >= std::labs(pen.points[0].y - pen.f.origin.y);
    const double r = pen.f.type == 'N' ? std::floor((wide ? std::fabs(y1 - pen.oy) : std::fabs(x1 - pen.ox)) / 4) : 0;
    pen.shape.path = dw_rect_path(pen.ox, pen.oy, x1, y1, r);
    pen.shape.style.fill = pen.fill;
    return pen.shape;
}

// An embedded object, or a symbol, in its box.
dw_shape boxed(Pen& pen)
{
    const double x0 = std::fmin(pen.ox, pen.fit.x(pen.points[0].x));
    const double y0 = std::fmin(pen.oy, pen.fit.y(pen.points[0].y));
    const double w = std::fabs(pen.fit.x(pen.points[0].x) - pen.ox);
    const double h = std::fabs(pen.fit.y(pen.points[0].y) - pen.oy);
    if (pen.f.type == 'I') {
        // Behind it the box filled W x H by its shade; the object in
        // the box inset by a pixel; then, with lines shown and style 0,
        // the box's 1-px frame.
        dw_shape group;
        group.kind = DW_GROUP;
        if (pen.fill) {
            dw_shape back;
            back.path = dw_rect_path(x0, y0, x0 + w, y0 + h, 0);
            back.style.stroke_width = 0;
            back.style.stroke.reset();
            back.style.fill = pen.fill;
            group.children.push_back(std::move(back));
        }
        if (w > 2 && h > 2) {
            static const std::pair<std::string, std::string> nothing_held{"object", ""};
            const auto& [type, object] =
                pen.f.object < 0 ? nothing_held : pen.s.objects[static_cast<size_t>(pen.f.object)];
            group.children.push_back(dw_embedded(type, object, x0 + 1, y0 + 1, w - 2, h - 2));
        }
        if (pen.width > 0 && own(pen.s, pen.f).style == 0) {
            dw_shape frame;
            frame.path = dw_rect_path(x0, y0, x0 + w, y0 + h, 0);
            group.children.push_back(std::move(frame));
        }
        return group;
    }
    // A symbol's picture is in the toolkit's symbol library, which a
    // document does not carry: its box and its name.
    dw_shape box;
    box.kind = DW_BOX;
    box.x = x0;
    box.y = y0;
    box.width = w;
    box.height = h;
    box.lines.push_back(dw_cat("symbol ", inherited(pen.s, pen.f, &Attributes::text, I_TEXT).value_or("?")));
    return box;
}

// A circle or an ellipse round the origin.
dw_shape ellipse(Pen& pen)
{
    pen.shape.kind = DW_ELLIPSE;
    pen.shape.x = pen.ox;
    pen.shape.y = pen.oy;
    pen.shape.rx = pen.fit.radius_x(pen.f.origin.x, std::labs(pen.points[0].x));
    pen.shape.ry = pen.f.type == 'J' ? pen.shape.rx : pen.fit.radius_y(pen.f.origin.y, std::labs(pen.points[0].y));
    pen.shape.style.fill = pen.fill;
    return pen.shape;
}

// An arc of an ellipse round the origin.
dw_shape arc(Pen& pen)
{
    // In whole degrees, as the toolkit draws it: th0 and th1 the
    // directions of the start and end points from the centre (y up, pi
    // as 3.14159); the arc starts at 90 - trunc(90 - th0) and runs
    // clockwise through trunc(th0 - th1) degrees (360 more when that is
    // not above 0), the angles taken as the ellipse's parameter.
    const double rx = pen.fit.radius_x(pen.f.origin.x, std::labs(pen.points[2].x));
    const double ry = pen.fit.radius_y(pen.f.origin.y, std::labs(pen.points[2].y));
    if (rx < 1 || ry < 1)  // the toolkit draws no arc under a pixel
        return nothing();
    constexpr double toolkit_pi = 3.14159;
    auto direction = [&](const Point& p) {
        return std::atan2(pen.oy - pen.fit.y(p.y), pen.fit.x(p.x) - pen.ox) * 180 / toolkit_pi;
    };
    const double th0 = direction(pen.points[0]);
    const double th1 = direction(pen.points[1]);
    const double start = 90 - std::trunc(90 - th0);
    double sweep = std::trunc(th0 - th1);
    if (sweep <= 0)
        sweep += 360;
    if (sweep >= 360) {
        pen.shape.kind = DW_ELLIPSE;
        pen.shape.x = pen.ox;
        pen.shape.y = pen.oy;
        pen.shape.rx = rx;
        pen.shape.ry = ry;
        return pen.shape;
    }
    const double a0 = start * pi / 180;
    const double a1 = (start - sweep) * pi / 180;
    dw_move(&pen.shape.path, pen.ox + rx * std::cos(a0), pen.oy - ry * std::sin(a0));
    dw_arc(&pen.shape.path, rx, ry, sweep > 180, true, pen.ox + rx * std::cos(a1), pen.oy - ry * std::sin(a1));
    return pen.shape;
}

// F trapezoids and K photos: no real stream has them; their points.
dw_shape points_only(Pen& pen)
{
    move(pen, &pen.shape.path, pen.f.origin);
    for (const Point& p : pen.points)
        line(pen, &pen.shape.path, p);
    return pen.shape;
}

dw_shape draw(const Stream& s, const Figure& f, const Fit& fit)
{
    Pen pen{s, f, points_of(s, f), fit, dw_shape{}, 0, fill_of(s, f), fit.x(f.origin.x), fit.y(f.origin.y)};
    dw_style& style = pen.shape.style;
    pen.width = inherited(s, f, &Attributes::line_width, I_WIDTH).value_or(default_line_width);
    style.stroke_width = static_cast<double>(std::max(pen.width, 0L));
    style.stroke = inherited(s, f, &Attributes::colour, I_COLOUR).value_or(dw_black);
    const char cap = inherited(s, f, &Attributes::cap, I_CAP).value_or('B');
    const char join = inherited(s, f, &Attributes::join, I_JOIN).value_or('M');
    style.cap = cap == 'R' ? DW_CAP_ROUND : cap == 'P' ? DW_CAP_SQUARE : DW_CAP_BUTT;
    style.join = join == 'R' ? DW_JOIN_ROUND : join == 'B' ? DW_JOIN_BEVEL : DW_JOIN_MITER;
    style.dash = dash_of(inherited(s, f, &Attributes::dash, I_DASH).value_or(""), style.stroke_width);
    // Width 0 hides lines, arrows and arcs whole, and every outline.
    if (pen.width <= 0 && (f.type == 'C' || f.type == 'O' || f.type == 'M'))
        return nothing();
    // A thin line, polyline or path whose points fall on one pixel paints
    // that pixel: the page marker at the frame's corner is one.
    if ((f.type == 'C' || f.type == 'D' || f.type == 'H') && pen.width == 1 && on_one_pixel(s, f, fit))
        return pixel_at(pen.ox, pen.oy, *style.stroke);
    switch (f.type) {
    case 'A':
    case 'B':
        return caption(pen);
    case 'C':
        return straight_line(pen);
    case 'D':
    case 'H':
        return polyline(pen);
    case 'O':
        return arrow(pen);
    case 'E':
        return regular_polygon(pen);
    case 'G':
    case 'N':
        return rectangle(pen);
    case 'I':
    case 'P':
        return boxed(pen);
    case 'J':
    case 'L':
        return ellipse(pen);
    case 'M':
        return arc(pen);
    default:
        return points_only(pen);
    }
}

// The order the toolkit paints in: a group's own figures in file order,
// then its groups in file order, each the same way; the top level first.
// Groups open in that order (each inside the one before it until that one
// closes), so it is the figures taken by their group's number, the top
// level's first, in file order within each: a counting sort.
std::vector<size_t> paint_order(const Stream& s)
{
    std::vector<size_t> start(s.groups.size() + 2, 0);
    for (const Figure& f : s.figures)
        ++start[static_cast<size_t>(f.group + 2)];
    for (size_t g = 1; g < start.size(); ++g)
        start[g] += start[g - 1];
    std::vector<size_t> order(s.figures.size());
    for (size_t i = 0; i < s.figures.size(); ++i)
        order[start[static_cast<size_t>(s.figures[i].group + 1)]++] = i;
    return order;
}

} // namespace

bool dw_is_zip_stream(const std::string& text)
{
    const std::string_view start = std::string_view(text).substr(0, 64 * 1024);
    std::string_view view;
    for (size_t at = 0; dw_next_line(start, &at, &view);) {
        const std::string line(view);
        if (line.empty() || line[0] == '#' || line[0] == ' ' || line[0] == '\t')
            continue;
        if (line[0] == '%') {
            // "%Name value": a name of letters, then its value.
            size_t end = 1;
            while (end < line.size() && std::isalpha(static_cast<unsigned char>(line[end])))
                ++end;
            return end > 1 && end < line.size() && (line[end] == ' ' || line[end] == '\t');
        }
        if (line[0] == '{')  // a group opens the stream: "{name"
            return line.size() > 1 && !std::isspace(static_cast<unsigned char>(line[1]));
        const char* p = line.c_str();
        Point point;
        if (line.size() < 4 || line[0] != '*' || !std::isalnum(static_cast<unsigned char>(line[1])) || line[2] != ';')
            return false;
        p += 3;
        return parse_point(&p, &point);
    }
    return false;
}

const char* dw_read_zip(const std::string& text, dw_view view, dw_drawing* drawing)
{
    return dw_read_zip(dw_lines_of(text), view, drawing);
}

const char* dw_read_zip(const dw_lines& lines, const dw_view& view, dw_drawing* drawing)
{
    Stream s;
    if (const char* message = parse(lines, &s)) {
        drawing->fault_line = s.fault;
        return message;
    }
    for (const Figure& f : s.figures)
        if (f.count < points_needed(f.type)) {
            drawing->fault_line = f.line;
            return msg_zip_few_points;
        }
    resolve_groups(&s);

    // The inset's size, and the size fitted into it.
    const long width = std::clamp(view.width > 0 && view.height > 0 ? view.width : s.view_width, 1L, max_view);
    const long height = std::clamp(view.width > 0 && view.height > 0 ? view.height : s.view_height, 1L, max_view);
    const int64_t fit_w = s.object_width > 0 ? std::min(s.object_width, max_view) : width;
    const int64_t fit_h = s.object_height > 0 ? std::min(s.object_height, max_view) : height;
    // The frame: the figures' extents balanced about the origin, [-X, X] x
    // [-Y, Y]; a page's own extents, about their middle. Its points across,
    // span + 1, are fitted by one ratio.
    bool paged = false;
    const std::vector<bool> shown = shown_groups(s, &paged);
    const Box box = extents(s, shown);
    int64_t span_x = 2 * std::max(std::labs(box.min_x), std::labs(box.max_x));
    int64_t span_y = 2 * std::max(std::labs(box.min_y), std::labs(box.max_y));
    Fit fit{width / 2, height / 2, fit_w, 0};
    if (paged && !box.empty) {
        span_x = int64_t{box.max_x} - box.min_x;
        span_y = int64_t{box.max_y} - box.min_y;
        fit.mid_x = int64_t{box.min_x} + box.max_x;
        fit.mid_y = int64_t{box.min_y} + box.max_y;
    }
    fit.div = span_x + 1;
    if (fit_w * (span_y + 1) > fit_h * (span_x + 1)) {
        fit.mult = fit_h;
        fit.div = span_y + 1;
    }

    drawing->width = static_cast<int>(width);
    drawing->height = static_cast<int>(height);
    if (drawing->size_only)
        return nullptr;
    for (const size_t i : paint_order(s)) {
        const Figure& f = s.figures[i];
        if (!shown[static_cast<size_t>(f.group + 1)])
            continue;
        dw_shape shape = draw(s, f, fit);
        // Figures above the default zoom level are not shown; kept hidden.
        // Only a figure's own zoom counts: a group's hides nothing.
        if (own(s, f).zoom.value_or(0) > 0) {
            dw_shape hidden;
            hidden.kind = DW_GROUP;
            hidden.hidden = true;
            hidden.children.push_back(std::move(shape));
            shape = std::move(hidden);
        }
        dw_emit(drawing, std::move(shape));
    }
    return nullptr;
}
