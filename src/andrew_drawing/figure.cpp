// The figure inset's object:
//
//   $origin X Y                    the top-left of the area shown (fig units)
//   $printscale SX SY              not used
//   #none [L]                      not used
//   #empty, or the root group:
//   \begindata{figoTYPE,ID}        each part, its whole text:
//   \figattr{ name:value ... }     its attributes (or "attrs: " and all 12)
//   $ ... lines                    its body, by type
//   $# ..., $endatt, $name:...     attachments and names, not drawn
//   \enddata{figoTYPE,ID}
//   ... the parts of a group follow it, up to a line #end
//
// Fig units: 8 to a point, a point a pixel at the default view; y down.
// Attributes not set are inherited from the groups around, then defaults.
#include "drawing.h"
#include "failures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <type_traits>

namespace {

constexpr long units_per_pixel = 8;
constexpr int spline_steps = 8;  // straight segments a spline's span is drawn with
constexpr double max_view = dw_view_max;


struct Attributes {
    std::optional<long> shade;        // 0 white .. 8 black, -1 clear
    std::optional<std::string> colour;
    std::optional<long> line_width;   // points; 0 a hairline
    std::optional<long> corner;       // points
    std::optional<long> font_size;
    std::optional<long> font_style;   // 1 bold, 2 italic
    std::optional<std::string> font_family;
    std::optional<long> text_position;  // 0 centre, 1 left, 2 right
    std::optional<long> arrow_size;
    std::optional<long> arrow_position;  // 1 on the last point, 2 on the first
    std::optional<long> arrow;
    std::optional<long> line_style;
};

constexpr size_t inheritable = 12;

struct Part {
    std::string type;  // figorect, figoell, ...
    int from[inheritable] = {};  // a group's: which group gives each inherited attribute
    Attributes attributes;
    std::vector<std::pair<long, long>> values;  // the body's $ lines
    bool closed = false;
    std::string text;
    std::string embedded;  // a figoins's object: its type and its text
    std::string object;
    int group = -1;  // the group around it
};

// One attribute by name; scratch holds the value ending in a NUL, for the
// number scan.
void set(Attributes* a, std::string_view name, std::string_view value, std::string* scratch)
{
    long n = 0;
    scratch->assign(value);
    const char* p = scratch->c_str();
    dw_parse_long(&p, &n);
    // By length first: a figure has an attribute line for nearly each thing.
    switch (name.size()) {
    case 5:
        if (name == "shade") a->shade = n;
        else if (name == "color") a->colour = std::string(value);
        else if (name == "arrow") a->arrow = n;
        break;
    case 7:
        if (name == "textpos") a->text_position = n;
        break;
    case 8:
        if (name == "fontsize") a->font_size = n;
        else if (name == "arrowpos") a->arrow_position = n;
        break;
    case 9:
        if (name == "linewidth") a->line_width = n;
        else if (name == "fontstyle") a->font_style = n;
        else if (name == "arrowsize") a->arrow_size = n;
        else if (name == "linestyle") a->line_style = n;
        break;
    case 10:
        if (name == "fontfamily") a->font_family = std::string(value);
        break;
    case 11:
        if (name == "rrectcorner") a->corner = n;
        break;
    default:
        break;
    }
}

// "attrs: shade linewidth rrectcorner color fontsize fontstyle fontfamily
// textpos arrowsize arrowpos arrow linestyle".
void brief(Attributes* a, std::string_view line, std::string* scratch)
{
    static constexpr std::string_view names[] = {"shade",    "linewidth", "rrectcorner", "color",
                                                 "fontsize", "fontstyle", "fontfamily",  "textpos",
                                                 "arrowsize", "arrowpos", "arrow",       "linestyle"};
    size_t at = line.find(':') + 1;
    for (const std::string_view name : names) {
        while (at < line.size() && line[at] == ' ')
            ++at;
        const size_t end = std::min(line.find(' ', at), line.size());
        if (at >= end)
            return;
        set(a, name, line.substr(at, end - at), scratch);
        at = end;
    }
}

// The text of a figotext: the lines up to the one holding =000, joined, the
// =ooo escapes decoded.
std::string decode_text(const std::string& coded)
{
    std::string text;
    for (size_t i = 0; i < coded.size(); ++i) {
        if (coded[i] == '=' && i + 3 < coded.size() + 0 && std::isdigit(static_cast<unsigned char>(coded[i + 1]))) {
            const int v = (coded[i + 1] - '0') * 64 + (coded[i + 2] - '0') * 8 + (coded[i + 3] - '0');
            if (v == 0)
                break;
            text.push_back(static_cast<char>(v));
            i += 3;
        } else {
            text.push_back(coded[i]);
        }
    }
    return text;
}

// One part, from its \begindata line (`first`, just taken) to its
// \enddata; *number counts the lines taken, and so names the line where it
// goes wrong.
const char* read_part(const dw_lines& lines, std::string_view first, Part* part, size_t* number)
{
    const size_t comma = first.find(',');
    part->type = first.substr(11, comma == std::string_view::npos ? std::string_view::npos : comma - 11);
    const std::string end = "\\enddata{" + part->type + ",";
    bool in_attributes = false;
    bool in_text = false;
    std::string coded;
    std::string c;  // the line ending in a NUL, for the number scans
    std::string_view line;
    while (lines(&line)) {
        ++*number;
        if (line.starts_with(end))
            return nullptr;
        if (in_attributes) {
            if (line == "}") {
                in_attributes = false;
                continue;
            }
            const size_t colon = line.find(':');
            if (colon != std::string_view::npos)
                set(&part->attributes, line.substr(0, colon), line.substr(colon + 1), &c);
            continue;
        }
        if (in_text) {
            coded += line;
            if (line.find("=000") != std::string_view::npos) {
                in_text = false;
                part->text = decode_text(coded);
            }
            continue;
        }
        c.assign(line);
        if (line.starts_with("\\figattr{")) {
            in_attributes = true;
        } else if (line.starts_with("attrs:")) {
            brief(&part->attributes, line, &c);
        } else if (line.starts_with("\\begindata")) {
            // Kept for an inset; in any other part, passed over.
            std::string* object = part->type == "figoins" ? &part->object : nullptr;
            if (!dw_nested_object(lines, line, &part->embedded, object, number))
                return msg_figure_part;
        } else if (line.starts_with("$$")) {
            const char* p = c.c_str() + 2;
            long closed = 0;
            long n = 0;
            if (!dw_parse_long(&p, &closed) || !dw_parse_long(&p, &n) || n < 0)
                return msg_figure_points;
            part->closed = closed != 0;
        } else if (line.starts_with("$#") || line.starts_with("$endatt") || line.starts_with("$name:")) {
            // attachments and names: nothing to draw
        } else if (line.starts_with("$ ")) {
            const char* p = c.c_str() + 1;
            long x = 0;
            long y = 0;
            if (part->type == "figogrp") {
                continue;  // its handle box
            }
            if (!dw_parse_long(&p, &x) || !dw_parse_long(&p, &y))
                return msg_figure_body;
            part->values.emplace_back(x, y);
            // A text's two lines of place and excess, then its text.
            if (part->type == "figotext" && part->values.size() == 2)
                in_text = true;
        }
    }
    return msg_figure_part;
}

// The attributes a part inherits, each with its place in a group's table
// of which group gives it.
constexpr std::optional<long> Attributes::*number_fields[] = {
    &Attributes::shade,      &Attributes::line_width,     &Attributes::corner, &Attributes::font_size,
    &Attributes::font_style, &Attributes::text_position,  &Attributes::arrow_size,
    &Attributes::arrow_position, &Attributes::arrow,      &Attributes::line_style};
constexpr std::optional<std::string> Attributes::*text_fields[] = {&Attributes::colour, &Attributes::font_family};
static_assert(std::size(number_fields) + std::size(text_fields) == inheritable);

template <typename T>
size_t field_index(std::optional<T> Attributes::*field)
{
    if constexpr (std::is_same_v<T, long>) {
        return static_cast<size_t>(std::find(std::begin(number_fields), std::end(number_fields), field) -
                                   std::begin(number_fields));
    } else {
        return std::size(number_fields) +
               static_cast<size_t>(std::find(std::begin(text_fields), std::end(text_fields), field) - std::begin(text_fields));
    }
}

// Which group gives each attribute to the parts of each group: a group
// comes after the group around it, so one pass in order. A part deep in
// groups then finds each attribute at once.
void resolve_groups(std::vector<Part>* parts)
{
    for (size_t i = 0; i < parts->size(); ++i) {
        Part& part = (*parts)[i];
        if (part.type != "figogrp")
            continue;
        const Part* around = part.group >= 0 ? &(*parts)[static_cast<size_t>(part.group)] : nullptr;
        size_t k = 0;
        auto take = [&](bool set) {
            part.from[k] = set ? static_cast<int>(i) : around != nullptr ? around->from[k] : -1;
            ++k;
        };
        for (const auto field : number_fields)
            take((part.attributes.*field).has_value());
        for (const auto field : text_fields)
            take((part.attributes.*field).has_value());
    }
}

template <typename T>
T inherited(const std::vector<Part>& parts, const Part& p, std::optional<T> Attributes::*field, T fallback)
{
    if (p.attributes.*field)
        return *(p.attributes.*field);
    const int g = p.group >= 0 ? parts[static_cast<size_t>(p.group)].from[field_index(field)] : -1;
    return g >= 0 ? *(parts[static_cast<size_t>(g)].attributes.*field) : fallback;
}

// An X colour name as red, green and blue (X's green is SVG's lime).
bool rgb_of(const std::string& name, int rgb[3])
{
    static const struct {
        const char* name;
        int r, g, b;
    } colours[] = {
        {"black", 0, 0, 0},       {"white", 255, 255, 255},   {"red", 255, 0, 0},        {"green", 0, 255, 0},
        {"blue", 0, 0, 255},      {"cyan", 0, 255, 255},      {"magenta", 255, 0, 255},  {"yellow", 255, 255, 0},
        {"beige", 245, 245, 220}, {"gray", 190, 190, 190},    {"grey", 190, 190, 190},   {"orange", 255, 165, 0},
        {"purple", 160, 32, 240}, {"brown", 165, 42, 42},     {"pink", 255, 192, 203},   {"navy", 0, 0, 128},
        {"maroon", 176, 48, 96},  {"violet", 238, 130, 238},  {"gold", 255, 215, 0},     {"darkgreen", 0, 100, 0},
    };
    std::string lower;
    for (const char c : name)
        if (c != ' ')
            lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    for (const auto& c : colours)
        if (lower == c.name) {
            rgb[0] = c.r;
            rgb[1] = c.g;
            rgb[2] = c.b;
            return true;
        }
    if (lower.size() == 7 && lower[0] == '#') {
        const long v = std::strtol(lower.c_str() + 1, nullptr, 16);
        rgb[0] = static_cast<int>(v >> 16 & 0xFF);
        rgb[1] = static_cast<int>(v >> 8 & 0xFF);
        rgb[2] = static_cast<int>(v & 0xFF);
        return true;
    }
    return false;
}

// A dash pattern by line style, its lengths times the line width.
std::vector<double> dash_of(long style, double width)
{
    static const std::vector<long> patterns[] = {{}, {1, 1}, {2, 2}, {4, 4}, {4, 2, 1, 2}, {4, 2, 1, 1, 1, 2}};
    if (style <= 0 || style > 5)
        return {};
    return dw_dash(patterns[style], width);
}

// The points a polyline or a spline is drawn through, in fig units. A
// spline is the toolkit's: each coordinate apart, knots K0 ... Kn (a closed
// one adds Kn = K0), second derivatives M from one tridiagonal pass of
// M(k-1) + 4 M(k) + M(k+1) = 6 (K(k+1) - 2 K(k) + K(k-1)) with M0 = Mn = 0;
// closed, the ends then set to 1.5 (K1 + K(n-1) - 2 K0 - (M1 + M(n-1)) / 6),
// which makes the slope continuous where it closes (not a periodic spline:
// the inner knots are not solved again). Span k is a t^3 + b t^2 + c t + Kk
// with a = (M(k+1) - Mk) / 6, b = Mk / 2, c = K(k+1) - Kk - (2 Mk + M(k+1)) / 6,
// taken at t = 0, 1/8 ... 7/8 and truncated to whole fig units, the last
// knot last: 8n + 1 points, worked out one at a time.
struct Trace {
    std::vector<std::pair<long, long>> knots;
    std::vector<double> second[2];  // a spline's M for x and y; empty for a polyline
    size_t size() const
    {
        return second[0].empty() ? knots.size() : spline_steps * (knots.size() - 1) + 1;
    }
    std::pair<long, long> operator[](size_t j) const
    {
        if (second[0].empty() || j + 1 == size())
            return knots[second[0].empty() ? j : knots.size() - 1];
        const size_t k = j / spline_steps;
        const double t = static_cast<double>(j % spline_steps) / spline_steps;
        long at[2];
        for (int axis = 0; axis < 2; ++axis) {
            auto K = [&](size_t i) { return static_cast<double>(axis == 0 ? knots[i].first : knots[i].second); };
            const std::vector<double>& M = second[axis];
            const double a = (M[k + 1] - M[k]) / 6;
            const double b = M[k] / 2;
            const double c = K(k + 1) - K(k) - (2 * M[k] + M[k + 1]) / 6;
            at[axis] = static_cast<long>(std::trunc(((a * t + b) * t + c) * t + K(k)));
        }
        return {at[0], at[1]};
    }
};

Trace trace_of(std::vector<std::pair<long, long>> knots, bool spline, bool closed)
{
    Trace trace;
    if (spline && closed && !knots.empty())
        knots.push_back(knots.front());
    const size_t n = knots.size();
    if (spline && n >= 3) {
        for (int axis = 0; axis < 2; ++axis) {
            auto K = [&](size_t i) { return static_cast<double>(axis == 0 ? knots[i].first : knots[i].second); };
            std::vector<double> c(n, 0), d(n, 0), m(n, 0);
            for (size_t i = 1; i + 1 < n; ++i) {
                const double rhs = 6 * (K(i + 1) - 2 * K(i) + K(i - 1));
                const double denom = 4 - c[i - 1];
                c[i] = 1 / denom;
                d[i] = (rhs - d[i - 1]) / denom;
            }
            for (size_t i = n - 2; i >= 1; --i)
                m[i] = d[i] - c[i] * m[i + 1];
            if (closed)
                m[0] = m[n - 1] = 1.5 * (K(1) + K(n - 2) - 2 * K(0) - (m[1] + m[n - 2]) / 6);
            trace.second[axis] = std::move(m);
        }
    }
    trace.knots = std::move(knots);
    return trace;
}

struct Context {
    const std::vector<Part>& parts;
    long origin_x;
    long origin_y;
    bool size_only;  // only the extent is wanted
    double max_x = 0;
    double max_y = 0;
};

// Fig units to pixels as the toolkit converts them at its default 72 dots
// an inch: trunc(v / 8) - trunc(origin / 8), in integers.
double px(const Context& c, long v) { return static_cast<double>(v / units_per_pixel - c.origin_x / units_per_pixel); }
double py(const Context& c, long v) { return static_cast<double>(v / units_per_pixel - c.origin_y / units_per_pixel); }
// A width or height, converted on its own.
double length(long v) { return static_cast<double>(v / units_per_pixel); }

// An arrow head at tip, as the toolkit draws it: par is s pixels along the
// end segment towards the tip, each coordinate truncated, ort = (par y,
// -par x); filled in the line's colour with no outline, the line stopping 2s
// short of the tip (at tip - 2 par, which goes to *end). A triangle (and any
// value not named): tip and tip - 2 par +- ort / 2; "equilateral" (0x30):
// tip - 2 par +- ort; square (0x20): tip +- ort and tip - 2 par +- ort; circle
// (0x10): a disc of radius s at tip - par.
dw_shape arrow_head(std::pair<double, double> from, std::pair<double, double> tip, long shape, double s,
                    dw_rgb colour, std::pair<double, double>* end)
{
    dw_shape head;
    head.kind = DW_GROUP;
    const double dx = tip.first - from.first;
    const double dy = tip.second - from.second;
    const double d = std::hypot(dx, dy);
    if (d == 0)
        return head;
    const double par_x = std::trunc(s * dx / d);
    const double par_y = std::trunc(s * dy / d);
    const double ort_x = par_y;
    const double ort_y = -par_x;
    const double back_x = tip.first - 2 * par_x;
    const double back_y = tip.second - 2 * par_y;
    *end = {back_x, back_y};
    head.kind = DW_PATH;
    head.style.stroke.reset();
    head.style.stroke_width = 0;
    head.style.fill = colour;
    head.style.centred = true;  // a polygon of pixel positions, as the line is
    switch (shape) {
    case 0x10:
        head.kind = DW_ELLIPSE;
        head.x = tip.first - par_x;
        head.y = tip.second - par_y;
        head.rx = head.ry = s;
        return head;
    case 0x20:
        head.path = dw_polygon({{tip.first + ort_x, tip.second + ort_y}, {tip.first - ort_x, tip.second - ort_y},
                 {back_x - ort_x, back_y - ort_y}, {back_x + ort_x, back_y + ort_y}});
        return head;
    case 0x30:
        head.path = dw_polygon({{tip.first, tip.second}, {back_x + ort_x, back_y + ort_y}, {back_x - ort_x, back_y - ort_y}});
        return head;
    default:
        head.path = dw_polygon({{tip.first, tip.second}, {back_x + ort_x / 2, back_y + ort_y / 2}, {back_x - ort_x / 2, back_y - ort_y / 2}});
        return head;
    }
}

// Where a part reaches, for the drawing's size where the view gives none.
void track(Context* c, double x, double y)
{
    c->max_x = std::fmax(c->max_x, x);
    c->max_y = std::fmax(c->max_y, y);
}

// A text: each line on its own, the first centred on its point by the
// middle rule and each further one N + 1 pixels lower.
dw_shape text_part(Context* c, const Part& p, dw_shape shape)
{
    const auto& parts = c->parts;
    if (p.values.empty())
        return shape;
    shape.kind = DW_TEXT;
    shape.font.family = inherited<std::string>(parts, p, &Attributes::font_family, "andy");
    shape.font.size = static_cast<int>(std::clamp(inherited<long>(parts, p, &Attributes::font_size, 12), 1L, 1000L));
    const long style = inherited<long>(parts, p, &Attributes::font_style, 0);
    shape.font.bold = (style & 1) != 0;
    shape.font.italic = (style & 2) != 0;
    const long position = inherited<long>(parts, p, &Attributes::text_position, 0);
    shape.anchor = position == 1 ? DW_START : position == 2 ? DW_END : DW_MIDDLE;
    shape.lines = dw_split(p.text, "\n");
    // Line k at the point's row + k (N + 1), each placed by the middle
    // rule: the first line centred on the point, the others below it.
    shape.line_step = shape.font.size + 1;
    const double block = static_cast<double>(shape.lines.size() - 1) * shape.line_step;
    shape.x = px(*c, p.values[0].first);
    shape.y = dw_baseline(shape.font, 'M', py(*c, p.values[0].second));
    shape.style.fill = shape.style.stroke;  // the part's colour
    track(c, shape.x, shape.y + block);
    return shape;
}

// A polyline or a spline, with its arrow heads.
dw_shape line_part(Context* c, const Part& p, dw_shape shape, dw_rgb colour)
{
    const auto& parts = c->parts;
    if (p.values.empty())
        return shape;
    // The first point absolute, the others relative to it.
    std::vector<std::pair<long, long>> knots;
    knots.reserve(p.values.size());
    const long x0 = p.values[0].first;
    const long y0 = p.values[0].second;
    for (size_t i = 0; i < p.values.size(); ++i) {
        knots.emplace_back(i == 0 ? x0 : x0 + p.values[i].first, i == 0 ? y0 : y0 + p.values[i].second);
        track(c, px(*c, knots.back().first), py(*c, knots.back().second));
    }
    if (c->size_only)
        return shape;
    const Trace trace = trace_of(std::move(knots), p.type == "figospli", p.closed);
    const size_t n = trace.size();
    auto point = [&](size_t j) {
        const std::pair<long, long> q = trace[j];
        return std::pair<double, double>{px(*c, q.first), py(*c, q.second)};
    };
    shape.style.join = DW_JOIN_BEVEL;  // the toolkit joins polylines and splines so
    // A one-point polyline is a 2-pixel diagonal.
    std::pair<double, double> first = point(0);
    std::pair<double, double> last = n > 1 ? point(n - 1) : std::pair{first.first + 1, first.second + 1};
    // Heads on open lines: bit 1 on the last point, bit 2 on the first;
    // none at size 0.
    std::vector<dw_shape> heads;
    if (!p.closed && n >= 2) {
        const long at = inherited<long>(parts, p, &Attributes::arrow_position, 0);
        const long kind = inherited<long>(parts, p, &Attributes::arrow, 0);
        const double size = static_cast<double>(inherited<long>(parts, p, &Attributes::arrow_size, 8));
        if (size > 0 && (at & 1) != 0)
            heads.push_back(arrow_head(point(n - 2), last, kind, size, colour, &last));
        if (size > 0 && (at & 2) != 0)
            heads.push_back(arrow_head(point(1), first, kind, size, colour, &first));
    }
    // The path point by point: a spline's 8n + 1 points are never held.
    const size_t drawn = std::max<size_t>(n, 2);
    shape.path.verbs.reserve(drawn + 1);
    shape.path.values.reserve(2 * drawn);
    for (size_t j = 0; j < drawn; ++j) {
        const std::pair<double, double> q = j == 0 ? first : j + 1 == drawn ? last : point(j);
        (j == 0 ? dw_move : dw_line)(&shape.path, q.first, q.second);
    }
    if (p.closed) {
        dw_close(&shape.path);
        return shape;
    }
    shape.style.fill.reset();
    if (heads.empty())
        return shape;
    dw_shape group;
    group.kind = DW_GROUP;
    group.children.push_back(std::move(shape));
    for (dw_shape& h : heads)
        group.children.push_back(std::move(h));
    return group;
}

// A rectangle, a rounded rectangle, an ellipse or an inset: its corner,
// then its width and height (either may be negative).
dw_shape box_part(Context* c, const Part& p, dw_shape shape)
{
    const auto& parts = c->parts;
    if (p.values.size() < 2)
        return shape;
    const double x0 = px(*c, p.values[0].first);
    const double y0 = py(*c, p.values[0].second);
    const double x1 = x0 + length(p.values[1].first);
    const double y1 = y0 + length(p.values[1].second);
    track(c, std::fmax(x0, x1), std::fmax(y0, y1));
    if (p.type == "figoell") {
        shape.kind = DW_ELLIPSE;
        shape.x = (x0 + x1) / 2;
        shape.y = (y0 + y1) / 2;
        shape.rx = std::fabs(x1 - x0) / 2;
        shape.ry = std::fabs(y1 - y0) / 2;
        return shape;
    }
    if (p.type == "figoins")
        return dw_embedded(p.embedded.empty() ? "object" : p.embedded, p.object, std::fmin(x0, x1), std::fmin(y0, y1),
                           std::fabs(x1 - x0), std::fabs(y1 - y0));
    const double corner =
        p.type == "figorrec" ? static_cast<double>(inherited<long>(parts, p, &Attributes::corner, 10)) : 0;
    shape.path = dw_rect_path(x0, y0, x1, y1, std::fmin(corner, std::fmin(std::fabs(x1 - x0), std::fabs(y1 - y0)) / 2));
    return shape;
}

dw_shape draw(Context* c, const Part& p)
{
    const auto& parts = c->parts;
    dw_shape shape;
    const std::string colour_name = inherited<std::string>(parts, p, &Attributes::colour, "black");
    int rgb[3] = {0, 0, 0};
    rgb_of(colour_name, rgb);
    const dw_rgb colour = dw_rgb_of(rgb[0] / 255.0, rgb[1] / 255.0, rgb[2] / 255.0);
    const long width = inherited<long>(parts, p, &Attributes::line_width, 0);
    shape.style.stroke = colour;
    shape.style.stroke_width = width <= 0 ? 1 : static_cast<double>(width);
    shape.style.dash = dash_of(inherited<long>(parts, p, &Attributes::line_style, 0), shape.style.stroke_width);
    // Shade 0 to 8 is the colour mixed into white, 8 the colour itself.
    const long shade = inherited<long>(parts, p, &Attributes::shade, -1);
    if (shade >= 0) {
        int mixed[3];
        const double k = std::fmin(static_cast<double>(shade), 8) / 8;
        for (int i = 0; i < 3; ++i)
            mixed[i] = static_cast<int>(std::lround(255 - (255 - rgb[i]) * k));
        shape.style.fill = dw_rgb_of(mixed[0] / 255.0, mixed[1] / 255.0, mixed[2] / 255.0);
    }
    if (p.type == "figotext")
        return text_part(c, p, std::move(shape));
    if (p.type == "figoplin" || p.type == "figospli")
        return line_part(c, p, std::move(shape), colour);
    return box_part(c, p, std::move(shape));
}

} // namespace

const char* dw_read_figure(const std::string& text, dw_view view, dw_drawing* drawing)
{
    return dw_read_figure(dw_lines_of(text), view, drawing);
}

const char* dw_read_figure(const dw_lines& lines, const dw_view& view, dw_drawing* drawing)
{
    std::vector<Part> parts;
    std::vector<int> groups;  // the open groups, innermost last
    long origin_x = 0;
    long origin_y = 0;
    size_t number = 0;  // the lines taken
    std::string_view line;
    while (lines(&line)) {
        ++number;
        if (line.starts_with("$origin")) {
            const std::string c(line.substr(7));
            const char* p = c.c_str();
            dw_parse_long(&p, &origin_x);
            dw_parse_long(&p, &origin_y);
        } else if (line.starts_with("\\begindata{fig")) {
            Part part;
            if (const char* message = read_part(lines, line, &part, &number)) {
                drawing->fault_line = number;
                return message;
            }
            part.group = groups.empty() ? -1 : groups.back();
            parts.push_back(std::move(part));
            if (parts.back().type == "figogrp")
                groups.push_back(static_cast<int>(parts.size()) - 1);
        } else if (line == "#end") {
            if (!groups.empty())
                groups.pop_back();
        }
    }
    resolve_groups(&parts);
    Context c{parts, origin_x, origin_y, drawing->size_only};
    // Where the view gives no size, the parts' extent (an inset's side at
    // most), known once they are drawn.
    if (!drawing->size_only || view.width <= 0 || view.height <= 0)
        for (const Part& p : parts)
            if (p.type != "figogrp")
                dw_emit(drawing, draw(&c, p));
    drawing->width = view.width > 0 ? view.width : static_cast<int>(std::fmin(std::ceil(c.max_x), max_view)) + 1;
    drawing->height = view.height > 0 ? view.height : static_cast<int>(std::fmin(std::ceil(c.max_y), max_view)) + 1;
    return nullptr;
}
