// Style sheets and the state they compute.
//
// An attribute line is four words, attr:[Attribute Basis Unit Operand]:
//
//   attr:[LeftMargin LeftMargin Inch 32768]    left margin + 1/2 inch
//   attr:[FontSize PreviousFontSize Point 2]   size + 2 points
//   attr:[FontFace Bold Int Set]               bold on
//   attr:['color' 'Red']                       a generic attribute: two quoted words
//
// Inch and Cm operands are 16.16 fixed point, taken to points as the toolkit
// does: inches x 72, centimetres x 28, shifted right by 16 (toward minus
// infinity). Point is whole points; Int is points for margins, a plain
// number elsewhere; Em, Line and String count as 0.
#include "styles.h"

#include "templates.h"

#include <cstring>

namespace {

// One row of the tables below, which turn a file's word into an enum value. The value is a plain
// int so that a single look_up serves tables of different enums; style_parse_attr casts it back to
// the enum that belongs to the table it asked.
struct word_value {
    const char* word;
    int value;
};

// Scans the table for an exact, case-sensitive match. On a miss it returns false and leaves *value
// alone, and style_parse_attr then rejects the attribute. N is deduced from the array, so a table
// can grow without a count to update.
template <size_t N>
bool look_up(const word_value (&table)[N], const std::string& word, int* value)
{
    for (const word_value& entry : table)
        if (word == entry.word) {
            *value = entry.value;
            return true;
        }
    return false;
}

// Words mapped to ATTR_NONE are known but have no effect. They must stay listed: a word not found
// here makes style_parse_attr fail, and style_load_template then drops the rest of that style's
// attributes.
constexpr word_value attributes[] = {
    {"LeftMargin", ATTR_LEFT_MARGIN}, {"RightMargin", ATTR_RIGHT_MARGIN}, {"Indent", ATTR_INDENT},
    {"FontSize", ATTR_FONT_SIZE},     {"Script", ATTR_SCRIPT},           {"Justification", ATTR_JUSTIFICATION},
    {"FontFamily", ATTR_FONT_FAMILY}, {"FontFace", ATTR_FONT_FACE},      {"Flags", ATTR_FLAGS},
    {"Spacing", ATTR_SPACING},        {"Spread", ATTR_SPREAD},           {"Tabs", ATTR_NONE},
    {"TopMargin", ATTR_NONE},         {"BottomMargin", ATTR_NONE},       {"Above", ATTR_NONE},
    {"Below", ATTR_NONE},             {"CounterName", ATTR_NONE},        {"CounterParent", ATTR_NONE},
    {"CounterScope", ATTR_NONE},      {"CounterPosition", ATTR_NONE},    {"CounterInitialValue", ATTR_NONE},
};

// An Edge word and its Margin word give the same basis. The top and bottom words are accepted as
// BASIS_NONE, which style_apply's margin cases pass over, so such a line changes nothing but does
// not count as unreadable.
constexpr word_value margin_bases[] = {
    {"LeftMargin", BASIS_LEFT},      {"LeftEdge", BASIS_LEFT},
    {"RightMargin", BASIS_RIGHT},    {"RightEdge", BASIS_RIGHT},
    {"ConstantMargin", BASIS_CONSTANT}, {"PreviousIndentation", BASIS_PREVIOUS},
    {"TopMargin", BASIS_NONE},       {"TopEdge", BASIS_NONE},
    {"BottomMargin", BASIS_NONE},    {"BottomEdge", BASIS_NONE},
};

constexpr word_value size_bases[] = {{"PreviousFontSize", BASIS_PREVIOUS}, {"ConstantFontSize", BASIS_CONSTANT}};

constexpr word_value script_bases[] = {{"PreviousScriptMovement", BASIS_PREVIOUS},
                                       {"ConstantScriptMovement", BASIS_CONSTANT}};

// AboveSpacing and BelowSpacing parse successfully but leave the spacing as it was, since
// style_apply has no case for BASIS_NONE.
constexpr word_value spacing_bases[] = {
    {"ConstantSpacing", BASIS_CONSTANT}, {"InterlineSpacing", BASIS_INTERLINE},
    {"InterparagraphSpacing", BASIS_INTERPARAGRAPH}, {"AboveSpacing", BASIS_NONE}, {"BelowSpacing", BASIS_NONE},
};

// The -1 is not a justification: style_parse_attr tests for a negative value and turns it into
// BASIS_PREVIOUS, so the real justifications must not be negative.
constexpr word_value justifications[] = {
    {"LeftJustified", JUSTIFY_LEFT},   {"RightJustified", JUSTIFY_RIGHT},
    {"Centered", JUSTIFY_CENTER},      {"LeftAndRightJustified", JUSTIFY_BOTH},
    {"LeftThenRightJustified", JUSTIFY_LEFT_THEN_RIGHT}, {"PreviousJustification", -1},
};

// Several words share FACE_OTHER, so once parsed they can't be told apart: setting Thin and
// setting Heavy give the same op.
constexpr word_value faces[] = {
    {"Bold", FACE_BOLD},     {"Italic", FACE_ITALIC}, {"Shadow", FACE_SHADOW}, {"FixedFace", FACE_FIXED},
    {"Outline", FACE_OTHER}, {"Thin", FACE_OTHER},    {"Black", FACE_OTHER},   {"Medium", FACE_OTHER},
    {"Heavy", FACE_OTHER},   {"Condense", FACE_OTHER},
};

constexpr word_value flags[] = {
    {"Underline", FLAG_UNDERLINE},   {"Hidden", FLAG_HIDDEN},          {"ReadOnly", FLAG_OTHER},
    {"PassThru", FLAG_OTHER},        {"Icon", FLAG_OTHER},             {"ContinueIndent", FLAG_CONTINUE_INDENT},
    {"Hinge", FLAG_OTHER},           {"NewPage", FLAG_OTHER},          {"ChangeBar", FLAG_CHANGE_BAR},
    {"OverBar", FLAG_OVERBAR},       {"NoWrap", FLAG_OTHER},           {"NoFill", FLAG_OTHER},
    {"KeepPriorNL", FLAG_OTHER},     {"KeepNextNL", FLAG_OTHER},       {"TabsCharacters", FLAG_OTHER},
    {"DottedBox", FLAG_DOTTED_BOX},  {"StrikeThrough", FLAG_STRIKE},   {"IncludeBeginning", FLAG_OTHER},
    {"IncludeEnd", FLAG_OTHER},
};

// The toolkit's screen fonts for the symbol families hold the Adobe Symbol
// set: symbol its lower half (byte = Symbol code), symbola its upper half
// moved down by 0x80. Bytes 0x21 to 0x7E; 0 where there is no glyph.
constexpr uint16_t symbol_chars[94] = {
    0x0021, 0x2200, 0x0023, 0x2203, 0x0025, 0x0026, 0x220B, 0x0028, 0x0029, 0x2217, 0x002B, 0x002C,
    0x2212, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038,
    0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x2245, 0x0391, 0x0392, 0x03A7, 0x0394,
    0x0395, 0x03A6, 0x0393, 0x0397, 0x0399, 0x03D1, 0x039A, 0x039B, 0x039C, 0x039D, 0x039F, 0x03A0,
    0x0398, 0x03A1, 0x03A3, 0x03A4, 0x03A5, 0x03C2, 0x03A9, 0x039E, 0x03A8, 0x0396, 0x005B, 0x2234,
    0x005D, 0x22A5, 0x005F, 0x203E, 0x03B1, 0x03B2, 0x03C7, 0x03B4, 0x03B5, 0x03C6, 0x03B3, 0x03B7,
    0x03B9, 0x03D5, 0x03BA, 0x03BB, 0x03BC, 0x03BD, 0x03BF, 0x03C0, 0x03B8, 0x03C1, 0x03C3, 0x03C4,
    0x03C5, 0x03D6, 0x03C9, 0x03BE, 0x03C8, 0x03B6, 0x007B, 0x007C, 0x007D, 0x223C,
};
// Indexed like symbol_chars, by byte - 0x21, after style_symbol_char has brought the byte down to
// the lower half. Both tables must keep 94 entries in byte order, with a 0 holding the place of a
// missing glyph, or the later characters shift.
constexpr uint16_t symbola_chars[94] = {
    0x03D2, 0x2032, 0x2264, 0x2044, 0x221E, 0x0192, 0x2663, 0x2666, 0x2665, 0x2660, 0x2194, 0x2190,
    0x2191, 0x2192, 0x2193, 0x00B0, 0x00B1, 0x2033, 0x2265, 0x00D7, 0x221D, 0x2202, 0x2022, 0x00F7,
    0x2260, 0x2261, 0x2248, 0x2026, 0x23D0, 0x23AF, 0x21B5, 0x2135, 0x2111, 0x211C, 0x2118, 0x2297,
    0x2295, 0x2205, 0x2229, 0x222A, 0x2283, 0x2287, 0x2284, 0x2282, 0x2286, 0x2208, 0x2209, 0x2220,
    0x2207, 0x00AE, 0x00A9, 0x2122, 0x220F, 0x221A, 0x22C5, 0x00AC, 0x2227, 0x2228, 0x21D4, 0x21D0,
    0x21D1, 0x21D2, 0x21D3, 0x25CA, 0x2329, 0x00AE, 0x00A9, 0x2122, 0x2211, 0x239B, 0x239C, 0x239D,
    0x23A1, 0x23A2, 0x23A3, 0x23A7, 0x23A8, 0x23A9, 0x23AA, 0x0000, 0x232A, 0x222B, 0x2320, 0x23AE,
    0x2321, 0x239E, 0x239F, 0x23A0, 0x23A4, 0x23A5, 0x23A6, 0x23AB, 0x23AC, 0x23AD,
};

// Splits at runs of white space and returns no empty words, which lets style_parse_attr call
// front() on the first word without a length test. A NUL byte also separates words, because strchr
// finds the terminator of its own search string.
std::vector<std::string> split_words(const std::string& text)
{
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::strchr(" \t\r\n", text[i]) != nullptr)
            ++i;
        const size_t start = i;
        while (i < text.size() && std::strchr(" \t\r\n", text[i]) == nullptr)
            ++i;
        // White space at the end of the text leaves start and i both at its size; without this
        // test an empty word would be added.
        if (i > start)
            words.push_back(text.substr(start, i - start));
    }
    return words;
}

// A length operand in points. Numbers beyond int are clamped first: no
// real document comes near, and the shift must not overflow.
int to_points(const std::string& unit, const std::string& operand)
{
    // An operand that does not start with a number gives 0, and anything after the digits is
    // ignored.
    long long v = std::strtoll(operand.c_str(), nullptr, 10);
    if (v > 1000000000LL)
        v = 1000000000LL;
    if (v < -1000000000LL)
        v = -1000000000LL;
    // 32768 is half an inch: 32768 x 72 = 2359296, and shifted right by 16 that is 36 points.
    // Rounding down shows with small negatives: -1 gives -72 >> 16, which is -1 and not 0.
    if (unit == "Inch")
        return static_cast<int>((v * 72) >> 16);
    if (unit == "Cm")
        return static_cast<int>((v * 28) >> 16);
    if (unit == "Point" || unit == "Int")
        return static_cast<int>(v);
    return 0;  // Em, Line, String
}

// Accepts just the two exact words. Any other operand leaves *set alone and makes the caller
// reject the whole attribute.
bool set_or_clear(const std::string& word, bool* set)
{
    if (word == "Set")
        *set = true;
    else if (word == "Clear")
        *set = false;
    else
        return false;
    return true;
}

// Strips the quotes of a generic attribute's word.
std::string unquote(const std::string& word)
{
    // The length test keeps a lone quote, which is both front and back, from being taken for a
    // quoted word; size() - 2 would wrap around for it. A word without both quotes is returned as
    // it stands.
    if (word.size() >= 2 && word.front() == '\'' && word.back() == '\'')
        return word.substr(1, word.size() - 2);
    return word;
}

// Lengths are kept within what a page can show, so that sums of them never
// overflow however many styles nest.
int clamp_length(long v)
{
    // The parameter is a long so that callers can add two lengths first and bring the sum within
    // the limit afterwards. Lengths outside the limit stop at it: 100036 becomes 100000.
    constexpr long limit = 100000;
    return static_cast<int>(v < -limit ? -limit : v > limit ? limit : v);
}

} // namespace

// Maps a font name to a family, ignoring ASCII case. An unknown name falls back to FAMILY_SERIF,
// so a FontFamily attribute is not rejected for its name.
text_family style_family(const std::string& name)
{
    std::string lower;
    // Only A to Z are folded, by hand, so the result does not depend on the locale and bytes above
    // 0x7F pass through unchanged.
    for (char c : name)
        lower.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    if (lower == "andysans" || lower == "helvetica")
        return FAMILY_SANS;
    if (lower == "andytype" || lower == "gacha" || lower == "courier")
        return FAMILY_MONO;
    if (lower == "symbol" || lower == "andysymbol")
        return FAMILY_SYMBOL;
    if (lower == "symbola" || lower == "andysymbola")
        return FAMILY_SYMBOLA;
    return FAMILY_SERIF;
}

// Gives the Unicode character for a byte in a symbol font, or 0 where there is none. A family
// other than FAMILY_SYMBOL is looked up in symbola_chars, so call this for the two symbol families
// only.
uint32_t style_symbol_char(text_family family, unsigned char byte)
{
    if (family == FAMILY_SYMBOL && byte >= 0xA1 && byte <= 0xFE) {
        // Byte 0xA5 in the symbol family becomes 0x25 in symbola, index 4, and yields 0x221E, the
        // infinity sign.
        family = FAMILY_SYMBOLA;  // a Symbol code of the upper half, written as itself
        byte = static_cast<unsigned char>(byte - 0x80);
    } else if (family == FAMILY_SYMBOLA) {
        // For symbola both halves mean the same glyph: 0xA5 and 0x25 each reach index 4.
        byte &= 0x7F;
    }
    // This must follow the folding above, since it keeps the index within 0 to 93. Spaces, control
    // bytes and, in the symbol family, 0x80 to 0xA0 and 0xFF end here.
    if (byte < 0x21 || byte > 0x7E)
        return 0;
    return family == FAMILY_SYMBOL ? symbol_chars[byte - 0x21] : symbola_chars[byte - 0x21];
}

// Parses the words between an attribute's brackets into op. False means the line can't be read; op
// may be partly filled by then (attribute is set before the basis is checked), so the caller must
// discard it. True with ATTR_NONE means a line that was understood and has no effect.
bool style_parse_attr(const std::string& body, style_op* op)
{
    const std::vector<std::string> words = split_words(body);
    // Generic attributes are recognised by the leading quote, before the four-word test, because
    // they have only two words. They do not fail: an unknown name becomes ATTR_NONE and a missing
    // value becomes an empty text.
    if (!words.empty() && words[0].front() == '\'') {
        const std::string name = unquote(words[0]);
        op->text = words.size() > 1 ? unquote(words[1]) : std::string();
        op->attribute = name == "color" ? ATTR_COLOR : name == "bgcolor" ? ATTR_BACKGROUND : ATTR_NONE;
        return true;
    }
    // Words beyond the fourth are ignored.
    if (words.size() < 4)
        return false;
    int attribute = 0;
    if (!look_up(attributes, words[0], &attribute))
        return false;
    op->attribute = static_cast<style_attribute>(attribute);
    const std::string& basis = words[1];
    const std::string& unit = words[2];
    const std::string& operand = words[3];
    int value = 0;
    // Each attribute has its own table of bases, so a basis valid for one is refused for another:
    // a FontSize line with the basis LeftMargin returns false.
    switch (op->attribute) {
    case ATTR_LEFT_MARGIN:
    case ATTR_RIGHT_MARGIN:
    case ATTR_INDENT:
        if (!look_up(margin_bases, basis, &value))
            return false;
        op->basis = static_cast<style_basis>(value);
        op->value = to_points(unit, operand);
        return true;
    case ATTR_FONT_SIZE:
        if (!look_up(size_bases, basis, &value))
            return false;
        op->basis = static_cast<style_basis>(value);
        // The unit is not looked at: a size is a plain number. PreviousFontSize with operand 2
        // gives BASIS_PREVIOUS and 2, which style_apply adds to the current size.
        op->value = clamp_length(std::strtol(operand.c_str(), nullptr, 10));
        return true;
    case ATTR_SCRIPT: {
        if (!look_up(script_bases, basis, &value))
            return false;
        op->basis = static_cast<style_basis>(value);
        long v = to_points(unit, operand);
        // Older values are told apart by magnitude alone: a Point operand of 131072 is over 792
        // and shifts down to 2, while 6 is kept as 6 points.
        if (v > 792 || v < -792)  // the older fixed-point form
            v >>= 16;
        op->value = static_cast<int>(v);
        return true;
    }
    case ATTR_SPACING:
    case ATTR_SPREAD:
        if (!look_up(spacing_bases, basis, &value))
            return false;
        op->basis = static_cast<style_basis>(value);
        op->value = to_points(unit, operand);
        return true;
    case ATTR_JUSTIFICATION:
        if (!look_up(justifications, basis, &value))
            return false;
        // For PreviousJustification the stored JUSTIFY_BOTH is only a filler: style_apply tests
        // the basis first and does not read it.
        op->basis = value < 0 ? BASIS_PREVIOUS : BASIS_CONSTANT;
        op->justification = value < 0 ? JUSTIFY_BOTH : static_cast<text_justification>(value);
        return true;
    case ATTR_FONT_FAMILY:
        // The family's name stands in the basis position. The unit and operand are not used,
        // though the four-word test still requires them.
        op->family = style_family(basis);
        return true;
    case ATTR_FONT_FACE:
        // The face is in the basis position and Set or Clear in the operand; the unit is ignored.
        // Flags below are read the same way.
        if (!look_up(faces, basis, &value) || !set_or_clear(operand, &op->set))
            return false;
        op->bits = static_cast<unsigned>(value);
        return true;
    case ATTR_FLAGS:
        if (!look_up(flags, basis, &value) || !set_or_clear(operand, &op->set))
            return false;
        op->bits = static_cast<unsigned>(value);
        return true;
    // The attributes table gives neither colour value, as colours return early as generic
    // attributes; here they complete the switch. ATTR_NONE does arrive, and succeeds so that the
    // style goes on.
    case ATTR_COLOR:
    case ATTR_BACKGROUND:
    case ATTR_NONE:
        return true;
    }
    return true;
}

// Computes the style inside a styled stretch of text: it starts as a copy of the enclosing style
// and the ops change it in order. An op relative to its own field builds on what earlier ops left,
// so two LeftMargin ops of +36 add 72.
text_style style_apply(const text_style& enclosing, const style_definition& style)
{
    text_style s = enclosing;
    // Faces are gathered over the whole loop and applied once after it, so the order of face ops
    // within a style does not matter.
    unsigned faces_set = 0;
    unsigned faces_clear = 0;
    for (const style_op& op : style.ops) {
        const int v = op.value;
        switch (op.attribute) {
        case ATTR_LEFT_MARGIN:
            switch (op.basis) {
            case BASIS_LEFT: s.left = clamp_length(long{s.left} + v); break;
            // A margin based on another field reads the enclosing style, not the running one. With
            // an enclosing right margin of 10, a RightMargin op of +20 followed by a left margin
            // of RightMargin + 5 gives 15, not 35.
            case BASIS_RIGHT: s.left = clamp_length(long{enclosing.right} + v); break;
            case BASIS_CONSTANT: s.left = v; break;
            case BASIS_PREVIOUS: s.left = clamp_length(long{enclosing.indent} + v); break;
            default: break;
            }
            break;
        case ATTR_RIGHT_MARGIN:
            switch (op.basis) {
            case BASIS_RIGHT: s.right = clamp_length(long{s.right} + v); break;
            case BASIS_LEFT: s.right = clamp_length(long{enclosing.left} + v); break;
            case BASIS_CONSTANT: s.right = v; break;
            case BASIS_PREVIOUS: s.right = clamp_length(long{enclosing.indent} + v); break;
            default: break;
            }
            break;
        case ATTR_INDENT:
            switch (op.basis) {
            // The indent is stored relative to the left margin, so this basis needs the operand
            // alone.
            case BASIS_LEFT: s.indent = v; break;
            case BASIS_PREVIOUS: s.indent = clamp_length(long{s.indent} + v); break;
            // A constant position is turned into an offset from the left margin as it stands now:
            // position 50 with a left margin of 36 gives 14. A LeftMargin op later in the same
            // style moves the margin but does not recompute this.
            case BASIS_CONSTANT: s.indent = clamp_length(long{v} - s.left); break;
            case BASIS_RIGHT: s.indent = clamp_length(long{s.right} - s.left + v); break;
            default: break;
            }
            break;
        case ATTR_FONT_SIZE:
            // A basis other than constant is relative: size 10 with +2 becomes 12.
            s.size = op.basis == BASIS_CONSTANT ? v : clamp_length(long{s.size} + v);
            break;
        case ATTR_SCRIPT:
            s.script = op.basis == BASIS_CONSTANT ? v : clamp_length(long{s.script} + v);
            break;
        case ATTR_JUSTIFICATION:
            if (op.basis != BASIS_PREVIOUS)
                s.justification = op.justification;
            break;
        case ATTR_FONT_FAMILY:
            s.family = op.family;
            break;
        case ATTR_FONT_FACE:
            (op.set ? faces_set : faces_clear) |= op.bits;
            break;
        case ATTR_FLAGS:
            // Unlike faces, flags change at once, so the last op on a flag decides: Underline
            // cleared and then set ends up set.
            if (op.set)
                s.flags |= op.bits;
            else if (op.bits != FLAG_CONTINUE_INDENT)  // the toolkit cannot clear it
                s.flags &= ~op.bits;
            break;
        case ATTR_SPACING:
            switch (op.basis) {
            case BASIS_CONSTANT: s.spacing = v; break;
            case BASIS_INTERLINE: s.spacing = clamp_length(long{s.spacing} + v); break;
            // Here the other field is read from the running style, unlike the margins: a Spread op
            // earlier in the same style does affect this sum.
            case BASIS_INTERPARAGRAPH: s.spacing = clamp_length(long{s.spread} + v); break;
            default: break;
            }
            break;
        case ATTR_SPREAD:
            switch (op.basis) {
            case BASIS_CONSTANT: s.spread = v; break;
            case BASIS_INTERPARAGRAPH: s.spread = clamp_length(long{s.spread} + v); break;
            case BASIS_INTERLINE: s.spread = clamp_length(long{s.spacing} + v); break;
            default: break;
            }
            break;
        case ATTR_COLOR: s.color = op.text; break;
        case ATTR_BACKGROUND: s.background = op.text; break;
        case ATTR_NONE: break;
        }
    }
    // Clearing wins over setting: a style with both Bold Set and Bold Clear, in either order, ends
    // without bold.
    s.faces = (s.faces | faces_set) & ~faces_clear;
    return s;
}

// Loads a template from the built-in template_rows, not from the disk; path serves only to find
// the name. Its styles replace those of the same name in the sheet and leave the others. Returns
// false, with the sheet unchanged, when no row has that name.
bool style_load_template(style_sheet* sheet, const std::string& path)
{
    // Keeps what follows the last slash, or the whole path when there is none: "lib/report.tpl"
    // becomes "report.tpl" here and "report" after the loop below.
    std::string name = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    for (const char* suffix : {".tpl", ".template"}) {
        const size_t n = std::strlen(suffix);
        // The strict comparison keeps a name that is nothing but a suffix from becoming empty. At
        // most one suffix is removed.
        if (name.size() > n && name.compare(name.size() - n, n, suffix) == 0) {
            name.resize(name.size() - n);
            break;
        }
    }
    bool found = false;
    // Each style's rows stand together: a style met again starts afresh only
    // when its rows begin, which they do once per template.
    std::string current;
    bool ended = false;
    for (size_t i = 0; i < template_row_count; ++i) {
        const template_row& row = template_rows[i];
        if (name != row.template_name)
            continue;
        if (!found)
            found = true;
        if (current != row.style) {
            current = row.style;
            // Assigning an empty definition discards what the sheet held for this style, so ops do
            // not pile up on an older version. It happens before the attribute is looked at, so a
            // style without attributes is still defined.
            sheet->styles[current] = style_definition{};
            ended = false;
        }
        // A row with an empty attribute only names its style. After an unreadable row the style's
        // remaining rows are skipped, but the loop goes on, since the next style starts with ended
        // cleared.
        if (row.attribute[0] == '\0' || ended)
            continue;
        // The columns are joined into the text of an attribute line so that templates and
        // documents share one parser. Empty columns are left out, which lets a generic attribute
        // come through with just its two words.
        std::string body = row.attribute;
        for (const char* word : {row.basis, row.unit, row.operand}) {
            if (word[0] == '\0')
                continue;
            body += ' ';
            body += word;
        }
        // A fresh op for each row, so nothing a failed or earlier parse wrote carries over.
        style_op op;
        if (style_parse_attr(body, &op))
            sheet->styles[current].ops.push_back(op);
        else
            ended = true;  // as in a definition: what the toolkit cannot read ends it
    }
    return found;
}

// Returns the style's number, its index in styles->list. Equal styles get the same number, so
// numbers can be compared in place of styles. The list only grows here, so numbers already given
// out stay valid.
int text_intern_style(text_styles* styles, const text_style& s)
{
    std::string key;
    key.reserve(64);
    // The key must cover each field that makes styles differ. A field added to text_style but not
    // here would let two different styles share a number, and the second would take on the first's
    // look.
    const int64_t fields[] = {s.family, s.size,   s.faces,   s.script, s.justification, s.left,
                              s.right,  s.indent, s.spacing, s.spread, s.flags};
    for (int64_t v : fields) {
        key += std::to_string(v);
        // The comma keeps neighbouring numbers apart: 1 then 23 and 12 then 3 would otherwise both
        // read 123.
        key += ',';
    }
    key += s.color;
    // A NUL divides the two colours, so "ab" with "c" and "a" with "bc" get different keys. Words
    // from split_words can't contain one.
    key += '\0';
    key += s.background;
    const auto found = styles->index.find(key);
    if (found != styles->index.end())
        return found->second;
    // The size is taken before push_back, so it is the index the new style will have. The list and
    // the index must be extended together.
    const int n = static_cast<int>(styles->list.size());
    styles->list.push_back(s);
    styles->index.emplace(std::move(key), n);
    return n;
}
