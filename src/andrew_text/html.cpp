// The HTML writer.
//
// Sizes: the toolkit draws a point as 14/12 of a pixel for margins, indents
// and tab stops, and its 12-point screen font is 14 pixels high, so every
// length here is points x 7/6 in CSS pixels.
#include "html.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t body_piece = 256 * 1024;  // body held before it is handed over

// Lengths become text in whole tenths, cut toward zero, without floating point. For example, 12
// points give 140 tenths and "14px", and 1 point gives 11 tenths and "1.1px". A whole number of
// pixels gets no decimal part.
std::string px(long points)
{
    const long tenths = points * 70 / 6;  // points x 7/6, in tenths of a pixel
    std::string s = std::to_string(tenths / 10);
    if (tenths % 10 != 0) {
        if (tenths < 0 && tenths / 10 == 0)
            s = "-0";
        s += '.';
        s += static_cast<char>('0' + std::abs(tenths % 10));
    }
    return s + "px";
}

// Text is appended in runs: each stretch up to the next special character is copied in one go,
// then the character's entity is added. Because the double quote is replaced too, the result fits
// both element content and attributes in double quotes, which is how this writer quotes every
// attribute that holds document text. An attribute in single quotes would not be covered.
void escape(std::string* out, const std::string& text)
{
    size_t from = 0;
    for (;;) {
        const size_t at = text.find_first_of("&<>\"", from);
        out->append(text, from, at == std::string::npos ? std::string::npos : at - from);
        if (at == std::string::npos)
            return;
        switch (text[at]) {
        case '&': *out += "&amp;"; break;
        case '<': *out += "&lt;"; break;
        case '>': *out += "&gt;"; break;
        default: *out += "&quot;"; break;
        }
        from = at + 1;
    }
}

} // namespace

namespace {

// A colour name kept to what CSS can take: letters and digits, or 0xRRGGBB
// as #rrggbb. Anything else is dropped.
std::string css_colour(const std::string& name)
{
    // Eight characters are the two of the prefix plus six hex digits, so "0xFF8000" becomes
    // "#FF8000".
    if (name.size() == 8 && (name.compare(0, 2, "0x") == 0 || name.compare(0, 2, "0X") == 0) &&
        name.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string::npos)
        return "#" + name.substr(2);
    // The result goes unescaped into a style rule, so this test is what keeps a name from ending
    // the declaration, the rule or the style element. An empty result makes the caller leave the
    // property out.
    if (name.empty() || name.size() > 32 ||
        name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") != std::string::npos)
        return "";
    return name;
}

// Only what differs from the fixed style sheet in html_finish is written, so a plain style yields
// an empty string, which class_of takes to mean that no class is needed. If the fixed paragraph
// rules change, the cases skipped here must change with them.
std::string paragraph_declarations(const text_style& s)
{
    std::string d;
    if (s.left != 0)
        d += "margin-left:" + px(s.left) + ";";
    if (s.right != 0)
        d += "margin-right:" + px(s.right) + ";";
    if (s.indent != 0)
        d += "text-indent:" + px(s.indent) + ";";
    switch (s.justification) {
    // Nothing is needed here because the fixed rules already justify paragraphs on both sides.
    case JUSTIFY_BOTH: break;
    case JUSTIFY_LEFT:
    case JUSTIFY_LEFT_THEN_RIGHT: d += "text-align:left;"; break;
    case JUSTIFY_RIGHT: d += "text-align:right;"; break;
    case JUSTIFY_CENTER: d += "text-align:center;"; break;
    }
    // Spacing and spread share one bottom margin: the larger wins and they are not added. With
    // spacing 4 and spread 6 the margin is px(6), "7px". Zero or negative values give no margin.
    if (const int below = std::max(s.spacing, s.spread); below > 0)
        d += "margin-bottom:" + px(below) + ";";
    return d;
}

// This is the counterpart of paragraph_declarations for pieces of text inside a paragraph. The
// string also serves as the key under which class_of shares classes, so the same style must always
// give the same declarations in the same order.
std::string run_declarations(const text_style& s)
{
    std::string d;
    switch (s.family) {
    case FAMILY_SANS: d += "font-family:Helvetica,Arial,sans-serif;"; break;
    case FAMILY_MONO: d += "font-family:Courier,'Courier New',monospace;"; break;
    default: break;
    }
    // Size 12 comes out as 14px, which the body rule already sets. Smaller sizes are held to at
    // least 1, so a zero or negative size in the document cannot give an invalid font size.
    if (s.size != 12)
        d += "font-size:" + px(std::max(s.size, 1)) + ";";
    if ((s.faces & (FACE_BOLD | FACE_SHADOW)) != 0)
        d += "font-weight:bold;";
    if ((s.faces & FACE_ITALIC) != 0)
        d += "font-style:italic;";
    // CSS raises text for a positive length, so the sign is turned: a script of 6 becomes "-7px"
    // and sits lower, and a script of -6 becomes "7px" and sits higher.
    if (s.script != 0)
        d += "vertical-align:" + px(-s.script) + ";";
    // The lines are gathered first because text-decoration is a single property: a second
    // declaration would replace the first rather than add to it. Each word brings a leading space,
    // and substr(1) drops the first one.
    std::string lines;
    if ((s.flags & FLAG_UNDERLINE) != 0)
        lines += " underline";
    if ((s.flags & FLAG_STRIKE) != 0)
        lines += " line-through";
    if ((s.flags & FLAG_OVERBAR) != 0)
        lines += " overline";
    if (!lines.empty())
        d += "text-decoration:" + lines.substr(1) + ";";
    if ((s.flags & FLAG_DOTTED_BOX) != 0)
        d += "border:1px dotted;";
    if ((s.flags & FLAG_CHANGE_BAR) != 0)
        d += "border-right:2px solid;";
    if (const std::string c = css_colour(s.color); !c.empty())
        d += "color:" + c + ";";
    if (const std::string c = css_colour(s.background); !c.empty())
        d += "background-color:" + c + ";";
    return d;
}

// The class of a style state for paragraphs ("p3") or runs ("s2"), "" when
// it changes nothing; its rule added to the style sheet on first use.
std::string class_of(html_writer* w, const text_styles& styles, int state, bool paragraph)
{
    // These vectors remember the answer for each state: -1 is not yet worked out, 0 is no class
    // needed, and above 0 is the class number. A style must therefore not change once its state
    // has been used, since the remembered answer would stand.
    auto& of = paragraph ? w->paragraph_class_of : w->run_class_of;
    // The style list may have grown since the last call. New places start at -1 and earlier
    // answers are kept.
    if (of.size() < styles.list.size())
        of.resize(styles.list.size(), -1);
    // The state has to be a valid index into styles.list, as nothing below checks it. A negative
    // one would turn into a huge index.
    const auto index = static_cast<size_t>(state);
    if (of[index] < 0) {
        const text_style& s = styles.list[index];
        const std::string d = paragraph ? paragraph_declarations(s) : run_declarations(s);
        if (d.empty()) {
            of[index] = 0;
        } else {
            auto& classes = paragraph ? w->paragraph_classes : w->run_classes;
            // Classes are looked up by their declarations, so two states that look the same share
            // one class and the style sheet holds each rule once.
            const auto found = classes.find(d);
            if (found != classes.end()) {
                of[index] = found->second;
            } else {
                // Numbers start at 1, which leaves 0 free to mean that there is no class.
                // Paragraphs and runs count separately, so "p1" and "s1" can both exist.
                const int n = static_cast<int>(classes.size()) + 1;
                classes.emplace(d, n);
                of[index] = n;
                w->css += (paragraph ? ".p" : ".s") + std::to_string(n) + "{" + d + "}\n";
            }
        }
    }
    return of[index] == 0 ? std::string() : (paragraph ? "p" : "s") + std::to_string(of[index]);
}

// Declared ahead because tables, notes, footnotes and inset texts hold bodies of their own, which
// lead back here through write_paragraph and write_object.
void write_body(html_writer* w, const text_body& body, const text_styles& styles, std::string* out);

// A picture is embedded in full only the first time and its data is then released, so later views
// have to be links. Pictures that cannot be shown are replaced by a labelled box at every view.
void write_picture(html_writer* w, text_object& object, std::string* out)
{
    text_picture& p = object.picture;
    const std::string num = std::to_string(p.number);
    // The link relies on the id that the img element got at the first view. That is why the
    // written flag is set only on the path that emits the img.
    if (p.written && p.message.empty()) {  // viewed again: a way to where it is shown
        *out += "<a class=\"inset\" data-num=\"" + num + "\" href=\"#picture-" + num + "\">";
        escape(out, p.type + " picture " + num);
        *out += "</a>";
        return;
    }
    if (!p.message.empty()) {
        *out += "<span class=\"inset bad\" role=\"img\" data-num=\"" + num + "\" data-type=\"";
        escape(out, p.type);
        *out += "\">";
        escape(out, p.type + " picture " + num + ": " + p.message);
        *out += "</span>";
        return;
    }
    std::string alt = p.type + " picture " + num;
    // A negative width leaves the size out of the description.
    if (p.width >= 0)
        alt += ", " + std::to_string(p.width) + " x " + std::to_string(p.height);
    // This returns without setting the written flag, so a second view repeats the box rather than
    // linking to an id that was never put on the page.
    if (p.type == "raster" && p.bits == nullptr) {  // good, but more than the reader would hold
        *out += "<span class=\"inset\" role=\"img\" data-num=\"" + num + "\" data-type=\"raster\">";
        escape(out, alt + ": too large to show here");
        *out += "</span>";
        return;
    }
    *out += "<img class=\"picture\" id=\"picture-" + num + "\" data-num=\"" + num + "\" alt=\"";
    escape(out, alt);
    *out += "\" title=\"";
    escape(out, alt);
    *out += "\"";
    // Both sizes must be above zero here, while the description accepts a width of zero.
    if (p.width > 0 && p.height > 0)
        *out += " width=\"" + std::to_string(p.width) + "\" height=\"" + std::to_string(p.height) + "\"";
    *out += " src=\"";
    if (p.type == "raster") {
        // The callback gets the output string while the src attribute is still open, so what it
        // appends must be a complete address that can stand inside double quotes.
        w->sink.raster(w->sink.context, out, p.width, p.height, p.bits.get());
    } else if (p.type == "gif" || p.type == "jpeg") {
        *out += p.type == "gif" ? "data:image/gif;base64," : "data:image/jpeg;base64,";
        pm_base64(out, p.file.get(), p.file_size);
    } else {
        *out += "data:image/svg+xml;base64,";
        // As base64, the SVG text needs no escaping inside the attribute.
        pm_base64(out, reinterpret_cast<const unsigned char*>(p.svg.data()), p.svg.size());
    }
    *out += "\">";
    // The flag goes with the release of the data below: from now on there is nothing left to
    // embed, and the first test in this function turns further views into links.
    p.written = true;
    p.bits.reset();
    p.file.reset();
    p.svg.clear();
    p.svg.shrink_to_fit();
}

// ---------------------------------------------------------------- equations

struct eq_symbol {
    // This is the word as it stands in the equation source. eq_token compares it exactly, so case
    // matters: "sigma" and "Sigma" are different entries.
    const char* name;
    const char* element;  // "mi", "mo"
    // This is written to the page without escaping, so an entry that needed "<" or "&" would have
    // to be given as an entity.
    const char* text;
};

// The table is searched from the top for each token, before the rules for single letters, numbers
// and plain operators are tried. An entry added here therefore takes precedence over those rules.
constexpr eq_symbol eq_symbols[] = {
    {"alpha", "mi", "α"},   {"beta", "mi", "β"},     {"gamma", "mi", "γ"},    {"delta", "mi", "δ"},
    {"epsilon", "mi", "ε"}, {"zeta", "mi", "ζ"},     {"eta", "mi", "η"},      {"theta", "mi", "θ"},
    {"iota", "mi", "ι"},    {"kappa", "mi", "κ"},    {"lambda", "mi", "λ"},   {"mu", "mi", "μ"},
    {"nu", "mi", "ν"},      {"xi", "mi", "ξ"},       {"omicron", "mi", "ο"},  {"pi", "mi", "π"},
    {"rho", "mi", "ρ"},     {"sigma", "mi", "σ"},    {"tau", "mi", "τ"},      {"upsilon", "mi", "υ"},
    {"phi", "mi", "φ"},     {"chi", "mi", "χ"},      {"psi", "mi", "ψ"},      {"omega", "mi", "ω"},
    {"Alpha", "mi", "Α"},   {"Beta", "mi", "Β"},     {"Gamma", "mi", "Γ"},    {"Delta", "mi", "Δ"},
    {"Epsilon", "mi", "Ε"}, {"Zeta", "mi", "Ζ"},     {"Eta", "mi", "Η"},      {"Theta", "mi", "Θ"},
    {"Iota", "mi", "Ι"},    {"Kappa", "mi", "Κ"},    {"Lambda", "mi", "Λ"},   {"Mu", "mi", "Μ"},
    {"Nu", "mi", "Ν"},      {"Xi", "mi", "Ξ"},       {"Omicron", "mi", "Ο"},  {"Pi", "mi", "Π"},
    {"Rho", "mi", "Ρ"},     {"Sigma", "mi", "Σ"},    {"Tau", "mi", "Τ"},      {"Upsilon", "mi", "Υ"},
    {"Phi", "mi", "Φ"},     {"Chi", "mi", "Χ"},      {"Psi", "mi", "Ψ"},      {"Omega", "mi", "Ω"},
    {"vartheta", "mi", "ϑ"}, {"varsigma", "mi", "ς"}, {"varphi", "mi", "ϕ"},  {"varomega", "mi", "ϖ"},
    {"log", "mi", "log"},   {"lim", "mi", "lim"},    {"sin", "mi", "sin"},    {"cos", "mi", "cos"},
    {"tan", "mi", "tan"},   {"sinh", "mi", "sinh"},  {"cosh", "mi", "cosh"},  {"tanh", "mi", "tanh"},
    {"sum", "mo", "∑"},     {"product", "mo", "∏"},  {"int", "mo", "∫"},      {"cint", "mo", "∮"},
    {"union_op", "mo", "⋃"}, {"inter_op", "mo", "⋂"}, {"or_op", "mo", "⋁"},   {"and_op", "mo", "⋀"},
    {"inf", "mi", "∞"},     {"+-", "mo", "±"},       {"-+", "mo", "∓"},       {"<=", "mo", "≤"},
    {">=", "mo", "≥"},      {"<>", "mo", "≠"},       {"approx", "mo", "≈"},   {"->", "mo", "→"},
    {"<-", "mo", "←"},      {"up", "mo", "↑"},       {"down", "mo", "↓"},     {"prime", "mo", "′"},
    {"dprime", "mo", "″"},  {"all", "mo", "∀"},      {"exists", "mo", "∃"},   {"st", "mo", "∋"},
    {"dot", "mo", "⋅"},     {"and", "mo", "∧"},      {"or", "mo", "∨"},       {"(", "mo", "("},
    {")", "mo", ")"},       {"[", "mo", "["},        {"]", "mo", "]"},        {"lbrace", "mo", "{"},
    {"rbrace", "mo", "}"},  {"langle", "mo", "⟨"},   {"rangle", "mo", "⟩"},   {"slash", "mo", "/"},
    {"bar", "mo", "|"},
};

// One token as MathML; false for a token the equation editor would not
// know.
bool eq_token(const std::string& token, std::string* out)
{
    // A copy is taken because the prefix may be removed below.
    std::string name = token;
    if (name.size() > 1 && name[0] == 'A')  // the same symbols from another font
        for (const eq_symbol& s : eq_symbols)
            if (name.compare(1, std::string::npos, s.name) == 0 && s.element[1] == 'o') {
                // The "A" is dropped only when the rest names an operator, which the second letter
                // of "mo" tells apart from "mi". So "Asum" is read as "sum", while "Alpha" stays
                // whole because "lpha" is not in the table.
                name.erase(0, 1);
                break;
            }
    for (const eq_symbol& s : eq_symbols)
        if (name == s.name) {
            *out += std::string("<") + s.element + ">" + s.text + "</" + s.element + ">";
            return true;
        }
    // These are known words with nothing to show. They must still count as success, or one of them
    // would make write_equation give up on the whole equation.
    if (name == "zilch" || name == "d_eqstyle" || name == "t_eqstyle" || name == "s_eqstyle" || name == "ss_eqstyle")
        return true;
    if (name == "thin" || name == "cthin" || name == "med" || name == "cmed" || name == "thick" || name == "cthick") {
        // "cthin" contains "thin" and "cmed" contains "med", so each pair shares a width. Whatever
        // is left is one of the two thick spaces.
        const char* width = name.find("thin") != std::string::npos  ? "0.17em"
                            : name.find("med") != std::string::npos ? "0.22em"
                                                                    : "0.28em";
        *out += std::string("<mspace width=\"") + width + "\"/>";
        return true;
    }
    if (name.size() == 1 && ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z'))) {
        *out += "<mi>" + name + "</mi>";
        return true;
    }
    // An empty token would pass this test, but is_group takes empty tokens as groups, so eq_item
    // does not send them here.
    if (name.find_first_not_of("0123456789.") == std::string::npos) {
        *out += "<mn>" + name + "</mn>";
        return true;
    }
    if (name.size() == 1 && std::strchr("+-*/<=>,.'!|", name[0]) != nullptr) {
        *out += "<mo>";
        // The list above includes "<" and ">", which would otherwise be read as markup.
        escape(out, name);
        *out += "</mo>";
        return true;
    }
    // The refusal passes up through every eq_group to write_equation, which then shows the source
    // text instead.
    return false;
}

// Declared ahead because eq_item and eq_group call each other for nested groups.
bool eq_group(const text_eq& group, std::string* out, int depth);

// A group: "{" alone, or "{ord", "{op" ... (a group with a spacing class).
bool is_group(const text_eq& e)
{
    // A node with items is a group whatever its token says. Without items, an empty token or one
    // of the class names still makes a group, which comes out as an empty row.
    return !e.items.empty() || e.token.empty() || e.token == "ord" || e.token == "op" || e.token == "bin" ||
           e.token == "rel" || e.token == "open" || e.token == "close" || e.token == "punct" || e.token == "inner";
}

// One item of a sequence: a token or a group.
bool eq_item(const text_eq& item, std::string* out, int depth)
{
    return is_group(item) ? eq_group(item, out, depth + 1) : eq_token(item.token, out);
}

// A group becomes one mrow, or an mtable when it starts with a pile word. Output is appended as it
// goes, so on false the string may hold unfinished elements and the caller has to discard it.
bool eq_group(const text_eq& group, std::string* out, int depth)
{
    // The outermost group has depth 0 and each nested one adds 1, so depth 61 is refused. This
    // bounds the recursion on deeply nested input.
    if (depth > 60)
        return false;
    const auto& items = group.items;
    size_t i = 0;
    // A pile: the groups that follow are its lines.
    if (!items.empty() && !is_group(items[0]) &&
        (items[0].token == "lpile" || items[0].token == "cpile" || items[0].token == "rpile")) {
        const char* align = items[0].token == "lpile" ? "left" : items[0].token == "rpile" ? "right" : "center";
        *out += "<mtable>";
        for (i = 1; i < items.size(); ++i) {
            // Between the lines of a pile only style words are passed over. Any other bare token
            // makes the whole equation fail.
            if (!is_group(items[i])) {
                if (items[i].token.find("eqstyle") != std::string::npos)
                    continue;
                return false;
            }
            *out += std::string("<mtr><mtd columnalign=\"") + align + "\">";
            if (!eq_group(items[i], out, depth + 1))
                return false;
            *out += "</mtd></mtr>";
        }
        *out += "</mtable>";
        return true;
    }
    *out += "<mrow>";
    // Scripts and "over" come after the item they apply to, so the newest item is held back here
    // until it is clear that nothing claims it.
    std::string previous;  // the last item written, for a script to take
    auto flush = [&]() {
        *out += previous;
        previous.clear();
    };
    for (; i < items.size(); ++i) {
        const text_eq& item = items[i];
        const std::string& t = item.token;
        // A group whose token happens to be one of these words is not an operator, hence the
        // is_group test.
        const bool script = !is_group(item) && (t == "sup" || t == "sub" || t == "above" || t == "below");
        if (script || (!is_group(item) && t == "over")) {
            // An operator at the end of the group has no argument, so the equation cannot be
            // converted.
            if (i + 1 >= items.size())
                return false;
            std::string argument;
            // The index moves past the argument here, so the loop does not write it a second time.
            if (!eq_item(items[++i], &argument, depth))
                return false;
            const char* element = t == "sup"     ? "msup"
                                  : t == "sub"   ? "msub"
                                  : t == "above" ? "mover"
                                  : t == "below" ? "munder"
                                                 : "mfrac";
            // These elements need two children. An empty row stands in when the operator comes
            // first in the group or follows a word that wrote nothing.
            if (previous.empty())
                previous = "<mrow/>";
            // The result becomes the held item, so operators chain from the left: "x sup 2 sub i"
            // puts msub around the msup of x and 2. Only the last item is taken, so in "a + b over
            // c" the fraction is b over c.
            previous = std::string("<") + element + ">" + previous + argument + "</" + element + ">";
            continue;
        }
        if (!is_group(item) && t == "root") {
            if (i + 1 >= items.size())
                return false;
            // The item before a root is finished and must go out first, or assigning the root to
            // previous would lose it.
            flush();
            std::string argument;
            if (!eq_item(items[++i], &argument, depth))
                return false;
            // The root is held back as well, so in "root x sup 2" the script applies to the whole
            // root and not to x.
            previous = "<msqrt>" + argument + "</msqrt>";
            continue;
        }
        // The earlier item is written before the new one takes its place, which keeps the items in
        // source order.
        flush();
        if (!eq_item(item, &previous, depth))
            return false;
    }
    // The last item is still held when the loop ends.
    flush();
    *out += "</mrow>";
    return true;
}

void write_equation(const text_object& object, std::string* out)
{
    // The MathML is built in a string of its own, so that a failure halfway leaves no broken
    // elements in the page.
    std::string math;
    if (eq_group(object.equation, &math, 0)) {
        *out += "<math class=\"eq\">" + math + "</math>";
        return;
    }
    *out += "<span class=\"inset eq\" data-type=\"eq\" role=\"math\" aria-label=\"equation\"><code>";
    escape(out, text_from_latin1(object.source));
    *out += "</code></span>";
}

// ---------------------------------------------------------------- tables

void write_table(html_writer* w, const text_object& object, const text_styles& styles, std::string* out)
{
    const text_table& t = object.table;
    *out += "<table class=\"table\">";
    for (size_t r = 0; r < t.rows.size(); ++r) {
        const auto& row = t.rows[r];
        *out += "<tr>";
        for (size_t c = 0; c < row.size(); ++c) {
            const text_cell& cell = row[c];
            // These places are covered by the span of a cell to the left or above, and writing
            // them would push the rest of the row aside. In the top row there is nothing above to
            // join, so that mark is ignored there.
            if (cell.joined_left || (cell.joined_above && r > 0))
                continue;
            size_t columns = 1;
            // The joined cells that follow are counted: in a row of A, joined, joined, B, cell A
            // gets 3 columns and B comes next, at index 3.
            while (c + columns < row.size() && row[c + columns].joined_left)
                ++columns;
            size_t rows = 1;
            // Only the cell's own first column is followed downward. Rows may differ in length,
            // hence the check of c against each row.
            while (r + rows < t.rows.size() && c < t.rows[r + rows].size() && t.rows[r + rows][c].joined_above)
                ++rows;
            std::string classes;
            if (cell.line_left)
                classes += " bl";
            if (cell.line_above)
                classes += " bt";
            // The right and bottom edges belong to the table, not to a cell, so they go to the
            // cell whose span reaches the last column or row. For the bottom line only the cell's
            // first column is looked up.
            if (c + columns == row.size() && t.right_edge)
                classes += " br";
            if (r + rows == t.rows.size() && c < t.line_below.size() && t.line_below[c])
                classes += " bb";
            if (cell.align == 'r')
                classes += " ar";
            else if (cell.align == 'c')
                classes += " ac";
            *out += "<td";
            if (!classes.empty())
                *out += " class=\"" + classes.substr(1) + "\"";
            if (columns > 1)
                *out += " colspan=\"" + std::to_string(columns) + "\"";
            if (rows > 1)
                *out += " rowspan=\"" + std::to_string(rows) + "\"";
            *out += ">";
            if (cell.object != nullptr) {
                if (cell.object->kind == OBJECT_TEXT && cell.object->body != nullptr) {
                    write_body(w, *cell.object->body, styles, out);
                } else if (cell.object->kind != OBJECT_TEXT) {
                    // Other objects are wrapped in a paragraph of one item, so that they pass
                    // through write_paragraph, which picks an element able to hold them.
                    text_item item;
                    item.kind = ITEM_OBJECT;
                    item.object = cell.object;
                    text_paragraph p;
                    p.items.push_back(std::move(item));
                    text_body body;
                    body.paragraphs.push_back(std::move(p));
                    write_body(w, body, styles, out);
                }
            } else {
                for (char ch : cell.text) {
                    if (ch == '\n')
                        *out += "<br>";
                    else
                        escape(out, std::string(1, ch));
                }
            }
            *out += "</td>";
        }
        *out += "</tr>";
    }
    *out += "</table>";
}

// ---------------------------------------------------------------- paragraphs

bool is_block(const text_item& item)
{
    if (item.kind != ITEM_OBJECT)
        return false;
    // These kinds write hr, table, details or div, which HTML does not allow inside a p: a browser
    // would close the paragraph early. write_paragraph uses this test to choose a div and to leave
    // out the span around the item.
    switch (item.object->kind) {
    case OBJECT_BREAK:
    case OBJECT_TABLE:
    case OBJECT_NOTE:
    case OBJECT_TEXT: return true;
    default: return false;
    }
}

// Objects contribute nothing and a line break becomes a space, so words on two lines do not run
// together in a title.
std::string plain_text(const text_paragraph& paragraph)
{
    std::string text;
    for (const text_item& item : paragraph.items)
        if (item.kind == ITEM_TEXT)
            text += item.text;
        else if (item.kind == ITEM_BREAK)
            text += ' ';
    return text;
}

void write_object(html_writer* w, const text_item& item, const text_styles& styles, std::string* out)
{
    text_object& object = *item.object;
    switch (object.kind) {
    case OBJECT_PICTURE: write_picture(w, object, out); return;
    case OBJECT_FOOTNOTE: {
        const bool empty = object.body == nullptr || object.body->paragraphs.empty();
        if (empty) {  // open: its text follows in the paragraph
            *out += "<span class=\"fnopen\" aria-hidden=\"true\">*</span>";
            return;
        }
        // Notes are known by the address of their object. A note not seen before gets a zero entry
        // here, which is why numbers start at 1.
        int& number = w->note_numbers[&object];
        if (number == 0) {
            // The number is set before the body is written, so a note met again while its own body
            // is being written becomes a plain reference and does not recurse.
            number = ++w->note_count;
            const std::string n = std::to_string(number);
            std::string note;
            write_body(w, *object.body, styles, &note);
            // The way back ends the note's last paragraph.
            const std::string back =
                " <a class=\"fnback\" href=\"#fnref" + n + "\" aria-label=\"Back to the text\">\u21a9</a>";
            // In "<p>See A.</p>" plus a newline, the newline is passed over and the last closing
            // tag is found at 9, so the link goes in just before "</p>". If the note ends in
            // another element, the link follows it.
            size_t end = note.size();
            while (end > 0 && note[end - 1] == '\n')
                --end;
            const size_t close = note.rfind("</", end);
            if (close != std::string::npos && note.compare(close, 4, "</p>") == 0)
                note.insert(close, back);
            else
                note += back;
            w->notes += "<li id=\"fn" + n + "\">" + note + "</li>\n";
            *out += "<sup class=\"fnref\"><a id=\"fnref" + n + "\" href=\"#fn" + n + "\">" + n + "</a></sup>";
        } else {
            // Later references to the same note carry no id, so ids stay unique and the way back
            // leads to the first reference.
            const std::string n = std::to_string(number);
            *out += "<sup class=\"fnref\"><a href=\"#fn" + n + "\">" + n + "</a></sup>";
        }
        return;
    }
    case OBJECT_NOTE:
        *out += "<details class=\"note\"><summary>";
        escape(out, object.label.empty() ? std::string("Note") : object.label);
        *out += "</summary>";
        if (object.body != nullptr)
            write_body(w, *object.body, styles, out);
        *out += "</details>";
        return;
    case OBJECT_TEXT:
        *out += "<div class=\"text\">";
        if (object.body != nullptr)
            write_body(w, *object.body, styles, out);
        *out += "</div>";
        return;
    case OBJECT_LINK:
        *out += "<a class=\"link\"";
        // Without an href the anchor is not clickable. The target still shows in its title, and
        // the style sheet colours only links that have an href.
        if (object.url) {
            *out += " href=\"";
            escape(out, object.target);
            *out += "\" target=\"_blank\" rel=\"noopener\"";
        }
        *out += " title=\"";
        escape(out, object.target);
        *out += "\">";
        escape(out, object.label);
        *out += "</a>";
        return;
    case OBJECT_TAG: {
        // The first tag of a name gets n = 0 and the plain id, and a repeat gets "-1", "-2" and so
        // on. References use the plain name, so they lead to the first one.
        const int n = w->anchors[object.label]++;
        *out += "<a class=\"tag\" id=\"tag-";
        escape(out, object.label + (n > 0 ? "-" + std::to_string(n) : ""));
        *out += "\"></a>";
        return;
    }
    case OBJECT_REF: {
        std::string name = object.label;
        // The prefix goes only when something follows it: "#-intro" becomes "intro", while "#-"
        // alone is kept.
        if (name.size() > 2 && name[0] == '#' && name[1] == '-')  // "# NAME": the tag's page
            name.erase(0, 2);
        *out += "<a class=\"ref\" href=\"#tag-";
        escape(out, name);
        *out += "\">";
        escape(out, name);
        *out += "</a>";
        return;
    }
    case OBJECT_BREAK: *out += "<hr class=\"bp\">"; return;
    case OBJECT_DATE:
        *out += "<span class=\"date\">";
        escape(out, object.label);
        *out += "</span>";
        return;
    case OBJECT_TABLE: write_table(w, object, styles, out); return;
    case OBJECT_EQUATION: write_equation(object, out); return;
    case OBJECT_HIDDEN: return;
    case OBJECT_BOX:
        *out += "<span class=\"inset\" data-type=\"";
        escape(out, object.type);
        *out += "\"";
        // The size is set only when both measures are positive. Otherwise the box fits its label.
        if (item.view_width > 0 && item.view_height > 0)
            *out += " style=\"width:" + std::to_string(item.view_width) +
                    "px;height:" + std::to_string(item.view_height) + "px\"";
        *out += ">";
        escape(out, object.type);
        *out += "</span>";
        return;
    }
}

void write_paragraph(html_writer* w, const text_paragraph& p, const text_styles& styles, std::string* out)
{
    // One block item turns the whole paragraph into a div. A heading then loses its h element, so
    // its role and level are given as attributes further down.
    const bool block = std::any_of(p.items.begin(), p.items.end(), is_block);
    std::string element = block ? "div" : p.heading > 0 ? "h" + std::to_string(p.heading) : "p";
    std::string open = "<" + element;
    std::string classes = class_of(w, styles, p.style, true);
    if (block)
        classes = classes.empty() ? "para" : "para " + classes;
    if (!classes.empty())
        open += " class=\"" + classes + "\"";
    if (block && p.heading > 0)
        open += " role=\"heading\" aria-level=\"" + std::to_string(p.heading) + "\"";
    *out += open + ">";
    // An empty paragraph would collapse to no height. The break keeps it as a blank line.
    if (p.items.empty())
        *out += "<br>";
    for (const text_item& item : p.items) {
        switch (item.kind) {
        case ITEM_TEXT: {
            const std::string c = class_of(w, styles, item.style, false);
            if (!c.empty())
                *out += "<span class=\"" + c + "\">";
            escape(out, item.text);
            if (!c.empty())
                *out += "</span>";
            break;
        }
        case ITEM_BREAK: *out += "<br>"; break;
        case ITEM_OBJECT: {
            const std::string c = class_of(w, styles, item.style, false);
            // A span may not hold block elements, so a block item goes without its run class.
            const bool span = !c.empty() && !is_block(item);
            if (span)
                *out += "<span class=\"" + c + "\">";
            write_object(w, item, styles, out);
            if (span)
                *out += "</span>";
            break;
        }
        }
    }
    *out += "</" + element + ">\n";
}

void write_body(html_writer* w, const text_body& body, const text_styles& styles, std::string* out)
{
    for (const text_paragraph& p : body.paragraphs)
        write_paragraph(w, p, styles, out);
}

} // namespace

void html_start(html_writer* writer, const html_sink& sink)
{
    // This has to come before the first paragraph, as the sink's functions are called while
    // paragraphs are written.
    writer->sink = sink;
}

void html_paragraph(html_writer* w, const text_paragraph& paragraph, const text_styles& styles)
{
    // The first heading with visible text gives the title. A heading of blanks leaves it empty, so
    // the next heading gets its turn.
    if (w->title.empty() && paragraph.heading > 0) {
        w->title = plain_text(paragraph);
        const size_t start = w->title.find_first_not_of(" \t");
        w->title = start == std::string::npos ? "" : w->title.substr(start);
    }
    if (w->first_text.empty())
        w->first_text = plain_text(paragraph).substr(0, 200);
    write_paragraph(w, paragraph, styles, &w->buffer);
    // The check comes after a whole paragraph, so a piece may be larger than the limit but never
    // ends inside an element.
    if (w->buffer.size() >= body_piece) {
        w->sink.body(w->sink.context, w->buffer.data(), w->buffer.size());
        w->buffer.clear();
    }
}

// Call this once, after the last paragraph. The head can only be made now, because the title and
// the style rules are collected while the body is written. By then the body has gone to the sink,
// so the caller has to place the head before it and the tail after it.
void html_finish(html_writer* w, const text_summary& summary, std::string* head, std::string* tail)
{
    if (!w->buffer.empty())
        w->sink.body(w->sink.context, w->buffer.data(), w->buffer.size());
    w->buffer.clear();

    std::string title = w->title;
    // The order is first heading, mail subject, first text, then a fixed name. If there are
    // several subject headers, the last one stands.
    if (title.empty() && summary.kind == TEXT_MAIL)
        for (const auto& [name, value] : summary.headers)
            if (name == "Subject" || name == "subject")
                title = value;
    if (title.empty())
        title = w->first_text;
    // Cut at a character's start, not inside one.
    if (title.size() > 120) {
        // UTF-8 continuation bytes have the form 10xxxxxx. If a character takes bytes 119 to 121,
        // byte 120 is one of them, so the cut moves back to 119 and the character is dropped
        // whole. Escaping comes later, so no entity can be split.
        size_t cut = 120;
        while (cut > 0 && (static_cast<unsigned char>(title[cut]) & 0xC0) == 0x80)
            --cut;
        title.resize(cut);
    }
    while (!title.empty() && (title.back() == ' ' || title.back() == '\t'))
        title.pop_back();
    if (title.empty())
        title = "Andrew Toolkit document";

    // The collected rules are added after the fixed ones, and this order matters: ".para" and
    // ".p3" weigh the same in CSS, so the later one wins and a paragraph's own alignment overrides
    // the default.
    head->clear();
    *head += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
             "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
             "<meta name=\"generator\" content=\"andrew2pbm\">\n<title>";
    escape(head, title);
    *head += "</title>\n<style>\n"
             "body{font-family:Times,'Times New Roman',serif;font-size:14px;line-height:1.3;max-width:50em;"
             "margin:2em auto;padding:0 1em;color:#000;background:#fff}\n"
             "p,.para,h1,h2,h3,h4,h5,h6{margin:0;white-space:pre-wrap;tab-size:42px;text-align:justify;"
             "font-size:inherit;font-weight:inherit}\n"
             "hr.bp{border:0;height:6px;background:#ccc;margin:4px 0;break-after:page}\n"
             "img.picture{vertical-align:bottom;max-width:100%;height:auto}\n"
             ".inset{display:inline-block;box-sizing:border-box;border:1px solid #888;padding:0 4px;"
             "font-family:Helvetica,Arial,sans-serif;font-size:12px;color:#444;vertical-align:bottom;"
             "white-space:normal;text-indent:0}\n"
             ".inset.bad{border-color:#b00;color:#b00}\n"
             "a.link{font-family:Helvetica,Arial,sans-serif;font-weight:bold;border:1px outset #aaa;"
             "padding:0 3px;text-decoration:none;color:inherit;background:#eee}\n"
             "a.link[href]{color:#00c}\n"
             "sup.fnref{font-size:75%;line-height:0}\n"
             ".fnopen{font-family:Times,serif;border:1px solid;padding:0 2px}\n"
             "details.note{border:1px solid #888;margin:2px 0;white-space:normal}\n"
             "details.note>summary{background:#ccc;padding:0 4px;cursor:pointer}\n"
             "table.table{border-collapse:collapse;font-family:Helvetica,Arial,sans-serif;"
             "white-space:normal;text-indent:0}\n"
             "table.table td{padding:2px 6px;vertical-align:top;text-align:left}\n"
             "td.bl{border-left:1px solid}td.bt{border-top:1px solid}td.br{border-right:1px solid}"
             "td.bb{border-bottom:1px solid}td.ar{text-align:right}td.ac{text-align:center}\n"
             "section.footnotes{margin-top:2em;border-top:1px solid #888;font-size:12px}"
             "section.footnotes h2{font-size:14px;font-weight:bold;margin:.5em 0}\n"
             ".a2p-note{font-family:Helvetica,Arial,sans-serif;color:#555;font-style:italic}\n"
             "dl.mail{margin:0 0 1em;font-family:Helvetica,Arial,sans-serif}dl.mail dt{font-weight:bold;"
             "float:left;clear:left;margin-right:.5em}dl.mail dd{margin:0}\n";
    *head += w->css;
    *head += "</style>\n</head>\n<body>\n";
    if (!summary.unknown_template.empty()) {
        *head += "<!-- template '";
        std::string name;
        escape(&name, summary.unknown_template);
        // Escaping has already turned ">" into an entity, and without hyphens the name cannot form
        // the end mark either.
        for (char c : name)  // nothing that could end the comment
            *head += c == '-' ? '_' : c;
        *head += "' is not built in: its styles are shown plain -->\n";
    }
    if (summary.kind == TEXT_MAIL) {
        *head += "<dl class=\"mail\">\n";
        // The headers appear in this fixed order whatever their order in the mail. Others are left
        // out, and a repeated one is shown each time.
        for (const char* wanted : {"Date", "From", "To", "Cc", "Subject"})
            for (const auto& [name, value] : summary.headers) {
                // Equal lengths are needed for the loop below, which reads both strings with one
                // index.
                if (name.size() != std::strlen(wanted))
                    continue;
                bool same = true;
                // Setting bit 0x20 makes ASCII letters lower case, so "FROM" matches "From". The
                // wanted names are all letters, so nothing but the same letter in either case can
                // match.
                for (size_t i = 0; i < name.size(); ++i)
                    same = same && (name[i] | 0x20) == (wanted[i] | 0x20);
                if (!same)
                    continue;
                *head += "<dt>";
                *head += wanted;
                *head += ":</dt><dd>";
                escape(head, value);
                *head += "</dd>\n";
            }
        *head += "</dl>\n";
    }
    if (summary.kind == TEXT_PLAIN)
        *head += "<p class=\"a2p-note\" role=\"note\">This file is not an Andrew Toolkit document: its text is "
                 "shown as it stands.</p>\n";

    tail->clear();
    // The notes were collected by write_object as their references were met. Without any, the
    // section is left out.
    if (w->note_count > 0) {
        *tail += "<section class=\"footnotes\" role=\"doc-endnotes\">\n<h2 class=\"notes\">Notes</h2>\n<ol>\n";
        *tail += w->notes;
        *tail += "</ol>\n</section>\n";
    }
    *tail += "</body>\n</html>\n";
}
