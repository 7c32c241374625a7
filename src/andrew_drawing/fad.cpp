// The fad animation editor's object: key frames of lines, boxes, labels
// and icons, line by line ("$" and a letter, then its numbers):
//
//   $N fontname       an icon font; the i-th $N line is icon font -i
//   $C n              steps from one key frame to the next (30)
//   $T ms             the least time a step takes (30, at most 1000)
//   $L fontname       the labels' font
//   $P 0,0,W,H        the size asked for, in pixels (W 20000: as wide as
//                     there is room)
//   $F                a key frame starts
//   $V x1,y1 x2,y2    a line; when x2 < 0 (and not -10000, which marks a
//                     place that draws nothing) an icon: glyph y2 of icon
//                     font -x2 at x1,y1
//   $B x1,y1 x2,y2    a box's corners
//   $S x,y            a label at x,y: its text is the next line
//   $A x1,y1 x2,y2    the button that starts the animation: an icon as $V
//   $$                the end
//
// Pixels, y down, (0,0) the inset's top-left. Items before the first $F
// belong to the first frame; unknown lines are skipped.
#include "drawing.h"
#include "failures.h"

#include <algorithm>
#include <string_view>

namespace {

constexpr long default_steps = 30;
constexpr long default_step_ms = 30;
constexpr long max_step_ms = 1000;  // the editor's own cap
constexpr long max_steps = 10000;   // past any real animation: minutes a transition
constexpr long as_wide_as_room = 20000;
constexpr long no_vector = -10000;  // an x2 that marks a place, not an icon

// Numbers after a $ letter: "x1,y1 x2,y2" or "0,0,W,H", any of blanks and
// commas between them.
bool numbers(std::string_view line, long* v, size_t count)
{
    const std::string text(line.substr(2));
    const char* p = text.c_str();
    for (size_t k = 0; k < count; ++k) {
        while (*p == ',' || *p == ' ' || *p == '\t')
            ++p;
        if (!dw_parse_long(&p, &v[k]))
            return false;
    }
    return true;
}

// What a $V or $A line draws: a line, an icon, or nothing.
dw_item vector_item(const long* v, const std::vector<std::string>& icon_fonts, bool button)
{
    dw_item item;
    item.x1 = static_cast<int32_t>(v[0]);
    item.y1 = static_cast<int32_t>(v[1]);
    item.x2 = static_cast<int32_t>(v[2]);
    item.y2 = static_cast<int32_t>(v[3]);
    if (!button && (v[2] >= 0 || v[2] == no_vector)) {
        item.kind = v[2] >= 0 ? DW_ITEM_LINE : DW_ITEM_BLANK;
        return item;
    }
    // Icon font -x2, glyph y2: a font the object does not name, or a glyph
    // below 0, draws nothing.
    const long font = -v[2];
    if (font < 1 || static_cast<size_t>(font) > icon_fonts.size() || v[3] < 0)
        return item;
    item.kind = DW_ITEM_ICON;
    item.font = static_cast<int32_t>(font - 1);
    item.glyph = static_cast<int32_t>(v[3]);
    return item;
}

// The pixels the items of every frame reach, right and down.
void extents(const dw_animation& a, long* width, long* height)
{
    *width = *height = 1;
    for (const std::vector<dw_item>& frame : a.frames)
        for (const dw_item& item : frame) {
            long right = item.x1;
            long bottom = item.y1;
            switch (item.kind) {
            case DW_ITEM_LINE:
            case DW_ITEM_BOX:
                right = std::max(item.x1, item.x2);
                bottom = std::max(item.y1, item.y2);
                break;
            case DW_ITEM_LABEL:
                right += 8 * static_cast<long>(item.text.size());
                bottom += 4;
                break;
            case DW_ITEM_ICON:
                right += 26;
                bottom += 10;
                break;
            case DW_ITEM_BLANK: continue;
            }
            *width = std::max(*width, right + 1);
            *height = std::max(*height, bottom + 1);
        }
}

} // namespace

const char* dw_read_fad(const std::string& text, dw_view view, dw_drawing* drawing)
{
    return dw_read_fad(dw_lines_of(text), view, drawing);
}

const char* dw_read_fad(const dw_lines& lines, const dw_view& view, dw_drawing* drawing)
{
    dw_animation& a = drawing->animation;
    a = dw_animation{};
    a.steps = default_steps;
    a.step_ms = default_step_ms;
    a.label_font = dw_font_of("andy12");
    a.frames.emplace_back();
    std::vector<std::string>& icon_fonts = a.icon_fonts;
    long size[4] = {0, 0, 0, 0};
    bool framed = false;  // a $F has come: the items so far were the first frame's
    bool ended = false;   // $$ has come: the rest is taken and passed over
    size_t number = 0;    // the lines taken
    std::string_view line;
    while (lines(&line)) {
        const size_t this_line = ++number;
        if (ended || line.size() < 2 || line[0] != '$')
            continue;
        auto fail = [&](const char* message) {
            drawing->fault_line = this_line;
            return message;
        };
        long v[4] = {0, 0, 0, 0};
        std::string_view rest = line.substr(2);
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
            rest.remove_prefix(1);
        while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t'))
            rest.remove_suffix(1);
        switch (line[1]) {
        case '$':
            ended = true;
            break;
        case 'N': icon_fonts.emplace_back(rest); break;
        case 'L': a.label_font = dw_font_of(std::string(rest)); break;
        case 'C':
            if (numbers(line, v, 1))
                a.steps = std::clamp(v[0], 1L, max_steps);
            break;
        case 'T':
            if (numbers(line, v, 1))
                a.step_ms = std::clamp(v[0], 1L, max_step_ms);
            break;
        case 'P':
            if (numbers(line, v, 4))
                std::copy(v, v + 4, size);
            break;
        case 'F':
            // The first $F opens the first frame, unless items came before it.
            if (framed || !a.frames.back().empty())
                a.frames.emplace_back();
            framed = true;
            break;
        case 'V':
        case 'A':
            if (!numbers(line, v, 4))
                return fail(msg_fad_item);
            a.frames.back().push_back(vector_item(v, icon_fonts, line[1] == 'A'));
            break;
        case 'B': {
            if (!numbers(line, v, 4))
                return fail(msg_fad_item);
            dw_item box;
            box.kind = DW_ITEM_BOX;
            box.x1 = static_cast<int32_t>(v[0]);
            box.y1 = static_cast<int32_t>(v[1]);
            box.x2 = static_cast<int32_t>(v[2]);
            box.y2 = static_cast<int32_t>(v[3]);
            a.frames.back().push_back(box);
            break;
        }
        case 'S': {
            if (!numbers(line, v, 2))
                return fail(msg_fad_item);
            std::string_view label;
            if (!lines(&label))
                return fail(msg_fad_label);
            ++number;
            dw_item item;
            item.kind = DW_ITEM_LABEL;
            item.x1 = static_cast<int32_t>(v[0]);
            item.y1 = static_cast<int32_t>(v[1]);
            item.text = label;
            a.frames.back().push_back(std::move(item));
            break;
        }
        default: break;
        }
    }
    // A last $F with nothing after it is no frame.
    if (a.frames.size() > 1 && a.frames.back().empty())
        a.frames.pop_back();

    long width = 0;
    long height = 0;
    extents(a, &width, &height);
    if (view.width > 0 && view.height > 0) {
        width = view.width;
        height = view.height;
    } else {
        if (size[2] > 0 && size[2] < as_wide_as_room)
            width = size[2];
        if (size[3] > 0 && size[3] < as_wide_as_room)
            height = size[3];
    }
    drawing->width = static_cast<int>(std::clamp(width, 1L, static_cast<long>(dw_view_max)));
    drawing->height = static_cast<int>(std::clamp(height, 1L, static_cast<long>(dw_view_max)));
    return nullptr;
}
