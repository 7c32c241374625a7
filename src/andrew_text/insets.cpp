// The insets a text embeds that are not texts: links, dates, tables and
// equations, each read from the line after its begin marker through its end
// marker's line.
#include "reader_internal.h"

#include "drawing.h"

#include <cmath>
#include <cstring>
#include <ctime>
#include <functional>

namespace {

bool is_end(const std::string& line)
{
    return doc_starts_with(line, "\\enddata{");
}

// A link's line: one ending in a backslash goes on on the next; \\ is a
// backslash.
bool read_link_line(pm_stream* in, std::string* line)
{
    std::string raw;
    line->clear();
    bool any = false;
    while (doc_read_line(in, &raw)) {
        any = true;
        size_t trailing = 0;
        while (trailing < raw.size() && raw[raw.size() - 1 - trailing] == '\\')
            ++trailing;
        const bool continued = trailing % 2 == 1 && !doc_starts_with(raw, "\\begindata{") && !is_end(raw);
        if (continued)
            raw.pop_back();
        if (doc_starts_with(raw, "\\begindata{") || is_end(raw)) {
            *line += raw;
        } else {
            for (size_t i = 0; i < raw.size(); ++i) {
                if (raw[i] == '\\' && i + 1 < raw.size() && raw[i + 1] == '\\')
                    ++i;
                line->push_back(raw[i]);
            }
        }
        if (!continued)
            break;
    }
    return any;
}

} // namespace

// Version 1: "Datastream version: 1", label, target, font. Versions 2 and
// 3: "Datastream version: N", target (3: position and length), then the
// button object. Version 4: "4", target, position, length, type letter
// (U a URL), further lines, the button object. The button object (the same
// type and id): "Datastream version: 2", label, style, font, colours.
void text_read_link(pm_stream* in, text_object* object)
{
    std::vector<std::string> lines;
    std::vector<std::string> button;
    std::string line;
    int level = 0;
    while (read_link_line(in, &line)) {
        if (doc_starts_with(line, "\\begindata{")) {
            ++level;
            continue;
        }
        if (is_end(line)) {
            if (level-- == 0)
                break;
            continue;
        }
        (level > 0 ? button : lines).push_back(line);
    }
    std::string label;
    char kind = 0;
    if (!lines.empty() && lines[0] == "Datastream version: 1") {
        label = lines.size() > 1 ? lines[1] : "";
        object->target = lines.size() > 2 ? lines[2] : "";
    } else if (!lines.empty() && lines[0] == "4") {
        object->target = lines.size() > 1 ? lines[1] : "";
        kind = lines.size() > 4 && !lines[4].empty() ? lines[4][0] : 0;
    } else if (!lines.empty() && doc_starts_with(lines[0], "Datastream version:")) {
        object->target = lines.size() > 1 ? lines[1] : "";
    }
    // A standalone push button has the button object's own format.
    const std::vector<std::string>& face = button.empty() && object->type == "pushbutton" ? lines : button;
    if (!face.empty() && doc_starts_with(face[0], "Datastream version:"))
        label = face.size() > 1 ? face[1] : "";
    object->label = text_from_latin1(label.empty() ? "Push Me" : label);
    object->target = text_from_latin1(object->target);
    const std::string& t = object->target;
    object->url = kind == 'U' || doc_starts_with(t, "http://") || doc_starts_with(t, "https://") ||
                  doc_starts_with(t, "ftp://") || doc_starts_with(t, "mailto:");
}

// "Datastream version: 1", the format, the font, and for a writestamp the
// time it was last saved.
void text_read_date(pm_stream* in, text_object* object)
{
    std::vector<std::string> lines;
    std::string line;
    while (doc_read_line(in, &line) && !is_end(line))
        lines.push_back(line);
    std::string format = lines.size() > 1 ? lines[1] : "";
    if (format.empty())
        format = "%o %A, %Y";
    if (object->type == "writestamp" && lines.size() > 3) {
        const long long seconds = std::strtoll(lines[3].c_str(), nullptr, 10);
        object->label = text_from_latin1(text_format_date(format, seconds));
    } else {
        object->label = "time of day";
    }
}

// ---------------------------------------------------------------- dates

namespace {

constexpr const char* month_names[] = {"January", "February", "March",     "April",   "May",      "June",
                                       "July",    "August",   "September", "October", "November", "December"};
constexpr const char* day_names[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

struct civil {
    int64_t year;
    unsigned month, day;  // 1-based
};

civil civil_from_days(int64_t z)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return civil{y + (m <= 2), m, d};
}

// The day of the month of the n-th (from 1; 0 the last) Sunday of a month.
unsigned nth_sunday(int64_t year, unsigned month, unsigned n)
{
    const int64_t first = days_from_civil(year, month, 1);
    const auto weekday = static_cast<unsigned>(((first + 4) % 7 + 7) % 7);  // 1970-01-01 was a Thursday
    unsigned day = 1 + (7 - weekday) % 7;
    if (n == 0) {
        const unsigned length = static_cast<unsigned>(days_from_civil(year + (month == 12), month % 12 + 1, 1) - first);
        while (day + 7 <= length)
            day += 7;
        return day;
    }
    return day + 7 * (n - 1);
}

// Whether a UTC time falls in US Eastern daylight time, by the rules of the
// years the documents were written in (from 2am local).
bool eastern_daylight(int64_t seconds)
{
    const civil date = civil_from_days((seconds - 5 * 3600) / 86400 - ((seconds - 5 * 3600) % 86400 < 0));
    const int64_t y = date.year;
    if (y < 1967)
        return false;
    unsigned start_month = 4, start_day = 0, end_month = 10, end_day = 0;
    if (y >= 2007) {
        start_month = 3;
        start_day = nth_sunday(y, 3, 2);
        end_month = 11;
        end_day = nth_sunday(y, 11, 1);
    } else if (y >= 1987) {
        start_day = nth_sunday(y, 4, 1);
        end_day = nth_sunday(y, 10, 0);
    } else {
        start_day = nth_sunday(y, 4, 0);
        end_day = nth_sunday(y, 10, 0);
    }
    const int64_t start = days_from_civil(y, start_month, start_day) * 86400 + 2 * 3600 + 5 * 3600;
    const int64_t end = days_from_civil(y, end_month, end_day) * 86400 + 2 * 3600 + 4 * 3600;
    return seconds >= start && seconds < end;
}

void two_digits(std::string* out, long v)
{
    out->push_back(static_cast<char>('0' + v / 10 % 10));
    out->push_back(static_cast<char>('0' + v % 10));
}

} // namespace

std::string text_format_date(const std::string& format, int64_t seconds)
{
    constexpr int64_t limit = int64_t{1} << 40;  // far past any real stamp, and no overflow below
    seconds = std::clamp<int64_t>(seconds, -limit, limit);
    const int64_t local = seconds - (eastern_daylight(seconds) ? 4 : 5) * 3600;
    int64_t days = local / 86400;
    int64_t rest = local % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    const civil date = civil_from_days(days);
    const long hour = static_cast<long>(rest / 3600);
    const long minute = static_cast<long>(rest / 60 % 60);
    const long second = static_cast<long>(rest % 60);
    const auto weekday = static_cast<size_t>(((days + 4) % 7 + 7) % 7);
    const long year_day = static_cast<long>(days - days_from_civil(date.year, 1, 1) + 1);
    const long hour12 = hour % 12 == 0 ? 12 : hour % 12;
    std::string out;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%' || i + 1 == format.size()) {
            out.push_back(format[i]);
            continue;
        }
        switch (format[++i]) {
        case '%': out += '%'; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'm': two_digits(&out, static_cast<long>(date.month)); break;
        case 'O': out += std::to_string(date.month); break;
        case 'd': two_digits(&out, static_cast<long>(date.day)); break;
        case 'A': out += std::to_string(date.day); break;
        case 'Z': {
            const unsigned d = date.day;
            out += std::to_string(d);
            out += d % 10 == 1 && d != 11 ? "st" : d % 10 == 2 && d != 12 ? "nd" : d % 10 == 3 && d != 13 ? "rd" : "th";
            break;
        }
        case 'y': two_digits(&out, static_cast<long>(((date.year % 100) + 100) % 100)); break;
        case 'Y': out += std::to_string(date.year); break;
        case 'o': out += month_names[date.month - 1]; break;
        case 'h': out.append(month_names[date.month - 1], 3); break;
        case 'D':
            two_digits(&out, static_cast<long>(date.month));
            out += '/';
            two_digits(&out, static_cast<long>(date.day));
            out += '/';
            two_digits(&out, static_cast<long>(((date.year % 100) + 100) % 100));
            break;
        case 'H': two_digits(&out, hour); break;
        case 'u': out += std::to_string(hour12); break;
        case 'M': two_digits(&out, minute); break;
        case 'S': two_digits(&out, second); break;
        case 'T':
            two_digits(&out, hour);
            out += ':';
            two_digits(&out, minute);
            out += ':';
            two_digits(&out, second);
            break;
        case 'r':
            two_digits(&out, hour12);
            out += ':';
            two_digits(&out, minute);
            out += ':';
            two_digits(&out, second);
            out += hour < 12 ? " AM" : " PM";
            break;
        case 'P': out += hour < 12 ? "AM" : "PM"; break;
        case 'j':
            out.push_back(static_cast<char>('0' + year_day / 100));
            two_digits(&out, year_day % 100);
            break;
        case 'w': out += std::to_string(weekday); break;
        case 'W': out += day_names[weekday]; break;
        case 'a': out.append(day_names[weekday], 3); break;
        default: break;  // an unknown code writes nothing
        }
    }
    return out;
}

// ---------------------------------------------------------------- tables

namespace {

// A rule line holds only '-', '=' and tabs.
bool is_rule_line(const std::string& line)
{
    return !line.empty() && line.find_first_not_of("-=\t") == std::string::npos;
}

// A text string's characters: \n a newline, \t a tab, \x the character x.
std::string cell_string(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char c = text[++i];
            out.push_back(c == 'n' ? '\n' : c == 't' ? '\t' : c);
        } else {
            out.push_back(text[i]);
        }
    }
    return text_from_latin1(out);
}

// Fills a cell from its field (its line marks already taken off).
void fill_cell(text_cell* cell, std::string field)
{
    size_t p = field.find_first_not_of(' ');
    if (p == std::string::npos)
        return;
    field.erase(0, p);
    if (field[0] == '{') {  // {format precision locked}
        const size_t close = field.find('}');
        field.erase(0, close == std::string::npos ? field.size() : close + 1);
    }
    if (!field.empty() && field[0] == '$')
        field.erase(0, 1);
    while (!field.empty() && field.back() == ' ')
        field.pop_back();
    if (field.empty())
        return;
    const char c = field[0];
    if (c == '\'' || c == '"' || c == '^') {
        cell->align = c == '\'' ? 'l' : c == '"' ? 'r' : 'c';
        cell->text = cell_string(field.substr(1));
    } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
        cell->text = cell_string(field);
    } else {
        cell->value = true;
        cell->align = 'r';
        cell->source = field[0] == '=' ? field.substr(1) : field;
    }
}

// Formulas of numbers, cell references [ROW,COL] (each an expression in
// which r and c are the cell's own row and column, from 1), + - * / and
// parentheses. Anything else is left as its source.
struct formula {
    const std::string& text;
    size_t at;
    long row, col;  // the cell's own, from 1
    const std::function<bool(long, long, double*)>& cell;
    bool ok = true;
};

double expression(formula* f, bool indices);

void skip_spaces(formula* f)
{
    while (f->at < f->text.size() && f->text[f->at] == ' ')
        ++f->at;
}

double factor(formula* f, bool indices)
{
    skip_spaces(f);
    if (f->at >= f->text.size()) {
        f->ok = false;
        return 0;
    }
    const char c = f->text[f->at];
    if (c == '-' || c == '+') {
        ++f->at;
        const double v = factor(f, indices);
        return c == '-' ? -v : v;
    }
    if (c == '(') {
        ++f->at;
        const double v = expression(f, indices);
        skip_spaces(f);
        if (f->at < f->text.size() && f->text[f->at] == ')')
            ++f->at;
        else
            f->ok = false;
        return v;
    }
    if (indices && (c == 'r' || c == 'c')) {
        ++f->at;
        return static_cast<double>(c == 'r' ? f->row : f->col);
    }
    if (c == '[' && !indices) {
        ++f->at;
        const double r = expression(f, true);
        skip_spaces(f);
        if (f->at >= f->text.size() || f->text[f->at] != ',') {
            f->ok = false;
            return 0;
        }
        ++f->at;
        const double k = expression(f, true);
        skip_spaces(f);
        if (f->at >= f->text.size() || f->text[f->at] != ']' || !f->ok) {
            f->ok = false;
            return 0;
        }
        ++f->at;
        double v = 0;
        if (!(r >= 1 && r <= 1e6 && k >= 1 && k <= 1e6) || !f->cell(static_cast<long>(r), static_cast<long>(k), &v))
            f->ok = false;
        return v;
    }
    if ((c >= '0' && c <= '9') || c == '.') {
        char* end = nullptr;
        double v = std::strtod(f->text.c_str() + f->at, &end);
        f->at = static_cast<size_t>(end - f->text.c_str());
        if (f->at < f->text.size() && f->text[f->at] == '%') {
            v /= 100;
            ++f->at;
        }
        return v;
    }
    f->ok = false;
    return 0;
}

double term(formula* f, bool indices)
{
    double v = factor(f, indices);
    for (;;) {
        skip_spaces(f);
        if (!f->ok || f->at >= f->text.size() || (f->text[f->at] != '*' && f->text[f->at] != '/'))
            return v;
        const char op = f->text[f->at++];
        const double w = factor(f, indices);
        if (op == '/' && w == 0)
            f->ok = false;
        v = op == '*' ? v * w : (w == 0 ? 0 : v / w);
    }
}

double expression(formula* f, bool indices)
{
    double v = term(f, indices);
    for (;;) {
        skip_spaces(f);
        if (!f->ok || f->at >= f->text.size() || (f->text[f->at] != '+' && f->text[f->at] != '-'))
            return v;
        const char op = f->text[f->at++];
        const double w = term(f, indices);
        v = op == '+' ? v + w : v - w;
    }
}

// A value drawn as the table draws it: up to 2 decimals, trailing zeros and
// a bare point dropped.
std::string format_value(double v)
{
    if (!std::isfinite(v) || std::fabs(v) > 1e15)
        return "ARITH!";
    return dw_number(v);
}

void compute_values(text_table* table)
{
    auto& rows = table->rows;
    // 0 not yet computed, 1 being computed, 2 done, 3 failed.
    std::vector<std::vector<int>> state(rows.size());
    std::vector<std::vector<double>> values(rows.size());
    for (size_t r = 0; r < rows.size(); ++r) {
        state[r].assign(rows[r].size(), 0);
        values[r].assign(rows[r].size(), 0);
    }
    std::function<bool(long, long, double*)> cell_value = [&](long row, long col, double* out) {
        auto r = static_cast<size_t>(row - 1);
        auto c = static_cast<size_t>(col - 1);
        if (r >= rows.size() || c >= rows[r].size())
            return false;
        // A joined cell stands for the cell it is joined to.
        while (rows[r][c].joined_above && r > 0 && c < rows[r - 1].size())
            --r;
        while (rows[r][c].joined_left && c > 0)
            --c;
        text_cell& cell = rows[r][c];
        if (!cell.value)
            return false;
        if (state[r][c] == 1 || state[r][c] == 3)
            return false;
        if (state[r][c] == 0) {
            state[r][c] = 1;
            formula f{cell.source, 0, static_cast<long>(r + 1), static_cast<long>(c + 1), cell_value};
            const double v = expression(&f, false);
            skip_spaces(&f);
            state[r][c] = f.ok && f.at == cell.source.size() ? 2 : 3;
            values[r][c] = v;
            if (state[r][c] == 3)
                return false;
        }
        *out = values[r][c];
        return true;
    };
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < rows[r].size(); ++c) {
            text_cell& cell = rows[r][c];
            if (!cell.value)
                continue;
            double v = 0;
            cell.text = cell_value(static_cast<long>(r + 1), static_cast<long>(c + 1), &v) ? format_value(v)
                                                                                           : text_from_latin1(cell.source);
        }
}

} // namespace

// \rows and \cols lines, then rows, each perhaps after a rule line, and a
// last rule line. A row line's cells are separated by tabs: "| " before a
// cell draws its left line, "= " joins it to the cell on its left; a final
// "| " draws the right edge. A rule line's fields, one per column: "-" a
// line above the cell, "=" the cell joined to the one above.
void text_read_table(document_reader* doc, text_object* object)
{
    pm_stream* in = doc->in;
    text_table& table = object->table;
    std::string line;
    std::vector<std::string> rule;  // the rule line before the next row
    uint64_t line_offset = pm_tell(in);
    bool ended = false;  // an object's continuation line was the table's end
    for (; !ended && doc_read_line(in, &line) && !is_end(line); line_offset = pm_tell(in)) {
        if (doc_starts_with(line, "\\rows"))
            continue;
        if (doc_starts_with(line, "\\cols")) {
            const char* p = line.c_str() + 5;
            char* end = nullptr;
            for (long w; (w = std::strtol(p, &end, 10)), end != p && table.widths.size() < 1024; p = end)
                table.widths.push_back(static_cast<int>(std::clamp(w, 0L, 4096L)));
            continue;
        }
        if (is_rule_line(line)) {
            rule = text_split(line, '\t');
            continue;
        }
        if (table.rows.size() >= 100000)
            continue;
        std::vector<text_cell> row;
        // The row's fields, line by line: an embedded object takes the rest
        // of its line and the lines up to its end marker, and the row goes on
        // on the line after.
        std::string rest = line;
        uint64_t rest_offset = line_offset;  // where rest starts in the input
        bool more = true;
        while (more) {
            std::vector<std::string> fields = text_split(rest, '\t');
            more = false;
            uint64_t field_offset = rest_offset;
            for (size_t i = 0; i < fields.size(); field_offset += fields[i].size() + 1, ++i) {
                std::string field = fields[i];
                size_t marks = 0;  // the line marks taken off its start
                const bool last = i + 1 == fields.size();
                if (last && !row.empty() && (field == "| " || field == "|") &&
                    (table.widths.empty() || row.size() >= table.widths.size())) {
                    table.right_edge = true;
                    break;
                }
                if (last && field.empty() && !row.empty() && fields.size() > 1)
                    break;
                text_cell cell;
                if (doc_starts_with(field, "| ") || field == "|") {
                    cell.line_left = true;
                    marks = std::min<size_t>(2, field.size());
                    field.erase(0, marks);
                } else if (doc_starts_with(field, "= ")) {
                    cell.joined_left = true;
                    marks = 2;
                    field.erase(0, 2);
                }
                const size_t start = field.find_first_not_of(' ');
                if (start != std::string::npos && doc_starts_with(field.substr(start), "\\begindata{") && last) {
                    const std::string marker = field.substr(start + 11);
                    const std::string type = marker.substr(0, marker.find(','));
                    if (row.size() < 1024)
                        cell.object = text_read_object(doc, type, field_offset + marks + start);
                    else
                        text_skip_object(in);
                    row.push_back(std::move(cell));
                    rest_offset = pm_tell(in) + 1;
                    if (doc_read_line(in, &rest) && !rest.empty() && rest[0] == '\t') {
                        rest.erase(0, 1);
                        more = true;
                    } else if (rest == "| " || rest == "|") {
                        table.right_edge = true;
                    } else if (is_end(rest)) {
                        ended = true;
                    }
                    break;
                }
                if (!cell.joined_left)
                    fill_cell(&cell, field);
                if (row.size() < 1024)
                    row.push_back(std::move(cell));
            }
        }
        for (size_t c = 0; c < rule.size() && c < row.size(); ++c) {
            row[c].line_above = rule[c] == "-";
            row[c].joined_above = rule[c] == "=";
        }
        rule.clear();
        table.rows.push_back(std::move(row));
    }
    for (const std::string& field : rule)
        table.line_below.push_back(field == "-");
    compute_values(&table);
}

// ---------------------------------------------------------------- equations

// Tokens separated by white space up to \enddata; { and } group them.
void text_read_equation(pm_stream* in, text_object* object)
{
    std::string token;
    std::vector<text_eq*> stack{&object->equation};
    auto flush = [&]() {
        if (token.empty())
            return;
        object->source += object->source.empty() ? "" : " ";
        object->source += token;
        if (token[0] == '{') {
            stack.back()->items.push_back(text_eq{token.substr(1), {}});
            if (stack.size() < 64)
                stack.push_back(&stack.back()->items.back());
        } else if (token == "}") {
            if (stack.size() > 1)
                stack.pop_back();
        } else if (stack.back()->items.size() < 100000) {
            stack.back()->items.push_back(text_eq{token, {}});
        }
        token.clear();
    };
    int c;
    while ((c = pm_getc(in)) != EOF) {
        if (c == '\\') {
            const int next = pm_getc(in);
            pm_ungetc(in, next);
            if (next == 'e' && pm_match(in, "enddata{")) {
                std::string rest;
                doc_read_line(in, &rest);
                break;
            }
        }
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            flush();
        } else if (token.size() < 256) {
            token.push_back(static_cast<char>(c));
        }
    }
    flush();
}
