// The text datastream reader: characters, escapes, keywords, style
// environments, the newline rule, and the objects a text embeds.
//
// Characters: any byte but \ { } stands for itself (ISO 8859-1); \\ \{ \}
// are the literal three; \ before a line feed is nothing; \WORD{ opens the
// environment WORD (or is one of the keywords begindata, enddata,
// textdsversion, template, define, view, ^) and the next unescaped } closes
// it; a } with nothing open is a character.
//
// Newlines (version 12): a run of newline bytes, with nothing inserted
// between them (style changes, definitions and embedded objects insert
// nothing; every character and every \view does), becomes:
//   1st newline   a space, or nothing when the text is empty or ends in a
//                 space or tab
//   each further  a line end; the 2nd turns the 1st's space into it
// so one newline joins two lines and n >= 2 make n - 1 line ends. A \view
// that follows a run which has made a line end, with nothing inserted since,
// continues the run: each newline after it is a line end at once. Version 11
// and lower: every newline is a line end.
//
// A line end ends a paragraph; CR is a line break inside one.
#include "reader_internal.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t keyword_max = 256;  // longer keywords are kept only this far

// A style environment open in the text: its name and the state inside.
struct open_env {
    std::string name;
    int state;
    bool caret;  // \^{...}: the top bit of each character set
};

struct text_reader {
    document_reader* doc;
    style_sheet sheet;
    int version = 12;
    int base = 0;  // the start state with the text's global style
    std::vector<open_env> envs;
    int carets = 0;

    // The newline rule.
    int run = 0;               // newlines in the current run
    bool space_pending = false;
    int space_state = 0;        // the state the pending space was made in
    bool run_made_end = false;  // the run has made a line end
    bool view_continues = false;
    bool empty = true;         // nothing inserted yet
    unsigned char last = 0;    // the last character inserted

    text_paragraph paragraph;
    bool started = false;  // the paragraph has its first character
    size_t held = 0;       // bytes of text the paragraph holds
    text_body* body = nullptr;         // a nested text's paragraphs go here,
    const text_output* out = nullptr;  // a top-level text's here
};

int heading_level(const std::string& name)
{
    static const std::pair<const char*, int> levels[] = {
        {"majorheading", 1}, {"chapter", 2},    {"heading", 2}, {"section", 3},
        {"subheading", 3},   {"subsection", 4}, {"paragraph", 5}, {"function", 6},
    };
    for (const auto& [style, level] : levels)
        if (name == style)
            return level;
    return 0;
}

int state(const text_reader* r)
{
    return r->envs.empty() ? r->base : r->envs.back().state;
}

const text_style& style_of(const text_reader* r)
{
    return r->doc->styles->list[static_cast<size_t>(state(r))];
}

void update_base(text_reader* r)
{
    const auto global = r->sheet.styles.find("global");
    const text_style start;
    r->base = text_intern_style(r->doc->styles,
                                global == r->sheet.styles.end() ? start : style_apply(start, global->second));
}

// The paragraph's first character comes: its state and heading are taken.
void start_paragraph(text_reader* r)
{
    if (r->started)
        return;
    r->started = true;
    r->paragraph.style = state(r);
    r->paragraph.heading = 0;
    for (auto env = r->envs.rbegin(); env != r->envs.rend(); ++env)
        if (const int level = heading_level(env->name); level > 0) {
            r->paragraph.heading = level;
            break;
        }
}

void end_paragraph(text_reader* r)
{
    if (!r->started)
        r->paragraph.style = state(r);  // an empty line
    if (r->out != nullptr)
        r->out->paragraph(r->out->context, std::move(r->paragraph), *r->doc->styles);
    else
        r->body->paragraphs.push_back(std::move(r->paragraph));
    r->paragraph = text_paragraph{};
    r->started = false;
    r->held = 0;
}

// A top-level paragraph is written whole; one that grows past this is
// written in parts, so that no input, however long its lines, is held
// whole.
constexpr size_t paragraph_held_max = 1 << 20;

void bound_paragraph(text_reader* r)
{
    if (r->out != nullptr && r->held > paragraph_held_max)
        end_paragraph(r);
}

// The text run of a state at the paragraph's end, to append to.
std::string* text_run(text_reader* r, int s)
{
    start_paragraph(r);
    auto& items = r->paragraph.items;
    if (items.empty() || items.back().kind != ITEM_TEXT || items.back().style != s) {
        items.emplace_back();
        items.back().style = s;
    }
    return &items.back().text;
}

// Shows one byte of text in a state.
void show_byte(text_reader* r, unsigned char c, int in_state)
{
    const text_style& st = r->doc->styles->list[static_cast<size_t>(in_state)];
    if ((st.flags & FLAG_HIDDEN) != 0)
        return;
    std::string* out = text_run(r, in_state);
    if ((st.family == FAMILY_SYMBOL || st.family == FAMILY_SYMBOLA) && c != ' ' && c != '\t') {
        if (const uint32_t code = style_symbol_char(st.family, c); code != 0) {
            text_append_utf8(out, code);
            return;
        }
    }
    if (c == '\t' || (c >= 0x20 && c < 0x7F) || c >= 0xA0)
        text_append_utf8(out, c);
    else  // no glyph: the editor shows a backslash and three octal digits
        *out += text_from_latin1(std::string(1, static_cast<char>(c)));
}

// Something is inserted: the newline run before it ends.
void end_run(text_reader* r)
{
    if (r->space_pending) {
        r->space_pending = false;
        show_byte(r, ' ', r->space_state);
        r->last = ' ';
    }
    r->run = 0;
    r->run_made_end = false;
    r->view_continues = false;
    r->empty = false;
}

void insert_byte(text_reader* r, unsigned char c)
{
    end_run(r);
    if (r->carets > 0)
        c = static_cast<unsigned char>(c | 0x80);
    r->last = c;
    show_byte(r, c, state(r));
}

// A CR: the line ends, the paragraph goes on.
void line_break(text_reader* r)
{
    end_run(r);
    r->last = '\r';
    if ((style_of(r).flags & FLAG_HIDDEN) != 0)
        return;
    start_paragraph(r);
    text_item item;
    item.kind = ITEM_BREAK;
    item.style = state(r);
    r->paragraph.items.push_back(std::move(item));
    r->held += sizeof(text_item);
    bound_paragraph(r);
}

void line_end(text_reader* r)
{
    r->run_made_end = true;
    if ((style_of(r).flags & FLAG_HIDDEN) != 0)
        return;  // a hidden newline ends no paragraph on screen
    end_paragraph(r);
}

void newline(text_reader* r)
{
    if (r->version <= 11) {
        end_run(r);
        r->last = '\n';
        line_end(r);
        return;
    }
    if (r->view_continues) {
        line_end(r);
        return;
    }
    if (++r->run == 1) {
        r->space_pending = !(r->empty || r->last == ' ' || r->last == '\t');
        r->space_state = state(r);
        return;
    }
    r->space_pending = false;
    r->empty = false;
    r->last = '\n';
    line_end(r);
}

// Reads up to and including the closing brace into *text (at most max bytes
// kept); false at the end of input.
bool read_to_brace(pm_stream* in, std::string* text, size_t max)
{
    int c;
    while ((c = pm_getc(in)) != EOF && c != '}')
        if (text->size() < max)
            text->push_back(static_cast<char>(c));
    return c == '}';
}

void skip_newline(pm_stream* in)
{
    const int c = pm_getc(in);
    if (c != '\n')
        pm_ungetc(in, c);
}

// \define{NAME entries}: NAME up to white space, then entries
// word:[body], white space between; a } where an entry would start ends it.
// An entry the toolkit does not understand ends the definition there: the
// rest up to the next } is skipped. The character after the } is consumed.
void read_define(text_reader* r)
{
    pm_stream* in = r->doc->in;
    int c;
    while ((c = pm_getc(in)) == ' ' || c == '\t' || c == '\n' || c == '\r') {
    }
    if (c == '}' || c == EOF) {
        pm_getc(in);
        return;
    }
    std::string name;
    while (c != EOF && c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '}') {
        if (name.size() < keyword_max)
            name.push_back(static_cast<char>(c));
        c = pm_getc(in);
    }
    style_definition definition;
    bool ended = false;
    while (!ended) {
        while (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            c = pm_getc(in);
        if (c == '}' || c == EOF)
            break;
        std::string word;
        while (c != EOF && c != ':' && c != ' ' && c != '\t' && c != '\n' && c != '}' && c != '[') {
            if (word.size() < keyword_max)
                word.push_back(static_cast<char>(c));
            c = pm_getc(in);
        }
        while (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            c = pm_getc(in);
        bool understood = c == ':';
        if (understood) {
            do
                c = pm_getc(in);
            while (c == ' ' || c == '\t' || c == '\n' || c == '\r');
            understood = c == '[';
        }
        std::string entry;
        if (understood) {
            while ((c = pm_getc(in)) != EOF && c != ']' && c != '}')
                if (entry.size() < keyword_max)
                    entry.push_back(static_cast<char>(c));
            understood = c == ']';
        }
        if (understood && word == "attr") {
            style_op op;
            if (style_parse_attr(entry, &op))
                definition.ops.push_back(op);
            else
                understood = false;
        } else if (understood && word != "menu" && word != "device") {
            understood = false;
        }
        if (!understood) {
            while (c != '}' && c != EOF)
                c = pm_getc(in);
            ended = true;
        } else {
            c = pm_getc(in);
        }
    }
    pm_getc(in);  // the character after the closing brace
    r->sheet.styles[name] = std::move(definition);
    if (name == "global" && r->envs.empty())
        update_base(r);
}

// \view{VIEWCLASS,OBJID,VIEWID,W,H}: places the object read before with
// that id, as one character.
void read_view(text_reader* r)
{
    std::string args;
    if (!read_to_brace(r->doc->in, &args, keyword_max))
        return;
    const std::vector<std::string> fields = text_split(args, ',');
    if (fields.size() < 2)
        return;
    std::string id = fields[1];
    id.erase(std::remove_if(id.begin(), id.end(), [](char ch) { return ch < '0' || ch > '9'; }), id.end());
    const auto found = r->doc->objects.find(id);
    if (found == r->doc->objects.end())
        return;  // a view of no object inserts nothing
    // A view right after a run that has made a line end continues the run.
    const bool continues = r->run > 0 && r->run_made_end;
    const int run = r->run;
    end_run(r);
    r->last = 0xFF;
    if ((style_of(r).flags & FLAG_HIDDEN) == 0 && found->second->kind != OBJECT_HIDDEN) {
        start_paragraph(r);
        text_item item;
        item.kind = ITEM_OBJECT;
        item.style = state(r);
        item.object = found->second;
        auto size = [&](size_t i) {
            const long v = i < fields.size() ? std::strtol(fields[i].c_str(), nullptr, 10) : 0;
            return static_cast<int>(std::clamp(v, 0L, 4096L));
        };
        item.view_width = size(3);
        item.view_height = size(4);
        r->paragraph.items.push_back(std::move(item));
        r->held += sizeof(text_item);
        bound_paragraph(r);
    }
    if (continues) {
        r->run = run;
        r->run_made_end = true;
        r->view_continues = true;
    }
}

// \begindata{TYPE,ID}: the object is read whole and kept by its id for the
// views that place it. The newline after its end marker's line is consumed,
// and one more directly after it.
void read_embedded(text_reader* r, uint64_t begin)
{
    pm_stream* in = r->doc->in;
    std::string marker;
    if (!read_to_brace(in, &marker, keyword_max))
        return;
    std::string line;
    doc_read_line(in, &line);  // the rest of the marker's line
    const size_t comma = marker.find(',');
    std::string type = marker.substr(0, comma);
    std::string id = comma == std::string::npos ? std::string() : marker.substr(comma + 1);
    id.erase(std::remove_if(id.begin(), id.end(), [](char ch) { return ch < '0' || ch > '9'; }), id.end());
    std::shared_ptr<text_object> object = text_read_object(r->doc, type, begin);
    skip_newline(in);
    r->doc->objects[id] = std::move(object);
}

// A backslash has been read. Returns false at the text's end marker.
bool keyword(text_reader* r)
{
    pm_stream* in = r->doc->in;
    const uint64_t begin = pm_tell(in) - 1;
    int c = pm_getc(in);
    if (c == '\\' || c == '{' || c == '}') {
        insert_byte(r, static_cast<unsigned char>(c));
        return true;
    }
    if (c == '\n')
        return true;
    std::string word;
    while (c != EOF && c != '{') {
        if (word.size() < keyword_max)
            word.push_back(static_cast<char>(c));
        c = pm_getc(in);
    }
    if (c == EOF) {  // the file ends inside a keyword: kept as text
        insert_byte(r, '\\');
        for (char ch : word)
            insert_byte(r, static_cast<unsigned char>(ch));
        return true;
    }
    if (word == "begindata") {
        read_embedded(r, begin);
    } else if (word == "enddata") {
        std::string rest;
        read_to_brace(in, &rest, keyword_max);
        skip_newline(in);
        return false;
    } else if (word == "textdsversion") {
        std::string digits;
        read_to_brace(in, &digits, keyword_max);
        r->version = static_cast<int>(std::strtol(digits.c_str(), nullptr, 10));
        std::string rest;
        doc_read_line(in, &rest);
    } else if (word == "template") {
        std::string name;
        read_to_brace(in, &name, 4096);
        pm_getc(in);
        if (!style_load_template(&r->sheet, name) && r->doc->summary->unknown_template.empty())
            r->doc->summary->unknown_template = text_from_latin1(name);
        if (r->envs.empty())
            update_base(r);
    } else if (word == "define") {
        read_define(r);
    } else if (word == "view") {
        read_view(r);
    } else if (word == "^") {
        r->envs.push_back(open_env{"^", state(r), true});
        ++r->carets;
    } else {
        const auto found = r->sheet.styles.find(word);
        const int inner = found == r->sheet.styles.end()
                              ? state(r)
                              : text_intern_style(r->doc->styles, style_apply(style_of(r), found->second));
        r->envs.push_back(open_env{std::move(word), inner, false});
    }
    return true;
}

// Whether characters show as themselves in the current state: not hidden,
// not a symbol font.
bool plain_state(const text_reader* r)
{
    const text_style& st = style_of(r);
    return (st.flags & FLAG_HIDDEN) == 0 && st.family != FAMILY_SYMBOL && st.family != FAMILY_SYMBOLA;
}

// Reads the text from the stream's position up to its end marker (or the
// end of input), paragraph by paragraph.
void read_text(text_reader* r)
{
    pm_stream* in = r->doc->in;
    update_base(r);
    // The very first newline of a text object is dropped: the text is empty.
    bool going = true;
    while (going) {
        if (in->pos == in->end && !pm_fill(in))
            break;
        const int c = *in->pos++;
        switch (c) {
        case '\\': going = keyword(r); break;
        case '}':
            if (r->envs.empty()) {
                insert_byte(r, '}');
            } else {
                r->carets -= r->envs.back().caret ? 1 : 0;
                r->envs.pop_back();
            }
            break;
        case '\n': newline(r); break;
        case '\r': line_break(r); break;
        default:
            if (c >= 0x20 && c < 0x7F && c != '{' && r->carets == 0 && plain_state(r)) {
                // A stretch of plain characters in one go.
                const unsigned char* start = in->pos - 1;
                const unsigned char* p = in->pos;
                while (p < in->end && *p >= 0x20 && *p < 0x7F && *p != '\\' && *p != '{' && *p != '}')
                    ++p;
                end_run(r);
                r->last = p[-1];
                text_run(r, state(r))->append(start, p);
                r->held += static_cast<size_t>(p - start);
                in->pos = p;
                bound_paragraph(r);
                break;
            }
            insert_byte(r, static_cast<unsigned char>(c));
            ++r->held;
            bound_paragraph(r);
            break;
        }
    }
    if (r->started)
        end_paragraph(r);
}

} // namespace

void text_read_body(document_reader* doc, text_body* body)
{
    text_reader r;
    r.doc = doc;
    r.body = body;
    ++doc->depth;
    read_text(&r);
    --doc->depth;
}

void text_append_utf8(std::string* out, uint32_t code)
{
    if (code < 0x80) {
        out->push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (code >> 6)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xE0 | (code >> 12)));
        out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

std::vector<std::string> text_split(const std::string& text, char separator)
{
    std::vector<std::string> fields;
    size_t from = 0;
    for (;;) {
        const size_t at = text.find(separator, from);
        fields.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos)
            return fields;
        from = at + 1;
    }
}

std::string text_from_latin1(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\t' || (c >= 0x20 && c < 0x7F) || c >= 0xA0) {
            text_append_utf8(&out, c);
        } else {
            const char digits[] = {'\\', static_cast<char>('0' + (c >> 6)), static_cast<char>('0' + ((c >> 3) & 7)),
                                   static_cast<char>('0' + (c & 7))};
            out.append(digits, sizeof digits);
        }
    }
    return out;
}

void text_skip_object(pm_stream* in)
{
    long level = 1;
    for (;;) {
        const auto* slash =
            static_cast<const unsigned char*>(std::memchr(in->pos, '\\', static_cast<size_t>(in->end - in->pos)));
        if (slash == nullptr) {
            in->pos = in->end;
            if (!pm_fill(in))
                return;
            continue;
        }
        in->pos = slash + 1;
        int c = pm_getc(in);
        if (c == '\\')
            continue;  // an escaped backslash
        pm_ungetc(in, c);
        // By the first letter: a begin word cut short has read on.
        if (c == 'b' && pm_match(in, "begindata{")) {
            ++level;
        } else if (c == 'e' && pm_match(in, "enddata{") && --level == 0) {
            std::string rest;
            doc_read_line(in, &rest);
            return;
        }
    }
}

// A line of a mail header: false, too, for one longer than any header.
bool read_short_line(pm_stream* in, std::string* line)
{
    line->clear();
    int c;
    while ((c = pm_getc(in)) != '\n' && c != EOF) {
        if (line->size() >= 16 * 1024)
            return false;
        line->push_back(static_cast<char>(c));
    }
    return c != EOF || !line->empty();
}

// ---------------------------------------------------------------- objects

namespace {

// The scanner's picture whose begin marker is at begin, numbered as the
// listing numbers it; pictures before it (inside objects the text does not
// show) are passed over, keeping their numbers. False when the scanner has
// no picture there.
bool take_picture(document_reader* doc, uint64_t begin, text_picture* out)
{
    if (doc->pictures == nullptr)
        return false;
    for (;;) {
        if (!doc->have_current) {
            if (doc->pictures_done)
                return false;
            // Only the picture asked for needs its contents; but which one it
            // is shows only once it is read.
            doc_want_contents(doc->pictures, true);
            if (!next_picture(doc->pictures, &doc->current)) {
                doc->pictures_done = true;
                return false;
            }
            doc->have_current = true;
        }
        if (doc->current.object.begin > begin)
            return false;
        const bool found = doc->current.object.begin == begin;
        if (found) {
            Picture& p = doc->current;
            out->number = doc->next_number;
            out->type = p.type;
            out->message = p.message != nullptr ? doc_status(p) : "";
            out->width = p.width;
            out->height = p.height;
            if (p.message == nullptr) {  // what the picture holds is handed over
                out->bits = std::move(p.raster_bits);
                out->file = std::move(p.image.bytes);
                out->file_size = p.image.size;
                out->svg = std::move(p.svg);
            }
        }
        release_picture(&doc->current);
        doc->have_current = false;
        ++doc->next_number;
        if (found)
            return true;
    }
}

bool is_text_type(const std::string& type)
{
    return type == "text" || type == "ctext";
}

} // namespace

namespace {

constexpr char begin_marker[] = "\\begindata{";

// Whether the next bytes are a begin marker; the stream stays where it was.
bool at_begin_marker(pm_stream* in)
{
    const uint64_t at = pm_tell(in);
    pm_hold(in, at);
    std::string start;
    for (int c; start.size() < std::strlen(begin_marker) && (c = pm_getc(in)) != EOF;)
        start.push_back(static_cast<char>(c));
    pm_seek_back(in, at);
    pm_keep(in, pm_no_keep);
    return start == begin_marker;
}

// A mail message's header lines at the file's start: "Name: value", each
// continued on lines that start with a space or a tab, then an empty line;
// one of them a header mail always has. True with the stream after the
// empty line and the headers in *summary; else the stream is back at the
// start.
bool read_mail_headers(pm_stream* in, text_summary* summary)
{
    std::vector<std::pair<std::string, std::string>> headers;
    std::string line;
    bool mail = true;
    pm_keep(in, 0);
    while (read_short_line(in, &line) && !line.empty() && headers.size() < 256) {
        if ((line[0] == ' ' || line[0] == '\t') && !headers.empty()) {
            const size_t start = line.find_first_not_of(" \t");
            if (start != std::string::npos) {
                headers.back().second += ' ';
                headers.back().second.append(line, start);
            }
            continue;
        }
        const size_t colon = line.find(':');
        if (colon == 0 || colon == std::string::npos || line.find(' ') < colon) {
            mail = false;
            break;
        }
        const size_t value = line.find_first_not_of(" \t", colon + 1);
        headers.emplace_back(text_from_latin1(line.substr(0, colon)),
                             value == std::string::npos ? "" : line.substr(value));
    }
    const auto known = [](const std::string& name) {
        std::string lower;
        for (char ch : name)
            lower.push_back(static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch));
        return lower == "from" || lower == "date" || lower == "subject" || lower == "to" ||
               lower == "content-type" || lower == "x-andrew-scribeformat";
    };
    mail = mail && line.empty() &&
           std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return known(h.first); });
    if (mail) {
        for (auto& header : headers)
            header.second = text_from_latin1(header.second);
        summary->kind = TEXT_MAIL;
        summary->headers = std::move(headers);
    } else {
        pm_seek_back(in, 0);
    }
    pm_keep(in, pm_no_keep);
    return mail;
}

// A file that is no datastream at all, as the scanner sees it: a bare zip
// stream, its first picture.
bool show_bare_zip(document_reader* doc, text_reader* r)
{
    Picture picture;
    if (doc->pictures == nullptr || !next_picture(doc->pictures, &picture) || picture.object.body != 0 ||
        picture.object.begin != 0 || picture.object.id != "-")
        return false;
    doc->current = std::move(picture);
    doc->have_current = true;
    doc->summary->kind = TEXT_PICTURE;
    auto object = std::make_shared<text_object>();
    object->kind = OBJECT_PICTURE;
    object->type = "zip";
    take_picture(doc, 0, &object->picture);
    text_item item;
    item.kind = ITEM_OBJECT;
    item.object = std::move(object);
    r->paragraph.items.push_back(std::move(item));
    r->started = true;
    end_paragraph(r);
    return true;
}

// Plain text: one paragraph, each newline a line break in it, nothing a
// keyword.
void show_plain_text(text_reader* r)
{
    pm_stream* in = r->doc->in;
    update_base(r);
    for (int c; (c = pm_getc(in)) != EOF;) {
        if (c == '\n')
            line_break(r);
        else
            insert_byte(r, static_cast<unsigned char>(c));
    }
    if (r->started)
        end_paragraph(r);
}

// The top-level objects: a text is read as the document; anything else is
// placed as if viewed at its start. Files that hold several documents one
// after the other (the same file saved twice over, a folder of messages)
// show each in turn; anything else after the last is not read.
void read_top_level(document_reader* doc, const text_output& out)
{
    pm_stream* in = doc->in;
    while (pm_match(in, begin_marker)) {
        const uint64_t begin = pm_tell(in) - std::strlen(begin_marker);
        std::string marker;
        read_to_brace(in, &marker, keyword_max);
        std::string rest;
        doc_read_line(in, &rest);
        const std::string type = marker.substr(0, marker.find(','));
        text_reader top;
        top.doc = doc;
        top.out = &out;
        if (type == "text" || type == "ctext") {
            read_text(&top);
        } else {
            text_item item;
            item.kind = ITEM_OBJECT;
            item.object = text_read_object(doc, type, begin);
            if (item.object->kind != OBJECT_HIDDEN) {
                start_paragraph(&top);
                top.paragraph.items.push_back(std::move(item));
                end_paragraph(&top);
            }
        }
        if (pm_read_error(in) != nullptr)
            return;
        int c;
        while ((c = pm_getc(in)) == ' ' || c == '\t' || c == '\n' || c == '\r') {
        }
        pm_ungetc(in, c);
    }
}

} // namespace

const char* text_read_document(pm_stream* in, doc_scanner* pictures, const text_output& out, text_styles* styles,
                               text_summary* summary)
{
    document_reader doc;
    doc.in = in;
    doc.pictures = pictures;
    doc.styles = styles;
    doc.summary = summary;
    text_intern_style(styles, text_style{});  // state 0: the plain start

    // A document opens with a begin marker; a mail message with its header
    // lines, then the body, a datastream or plain text.
    if (!at_begin_marker(in)) {
        const bool mail = read_mail_headers(in, summary);
        if (!at_begin_marker(in)) {
            if (!mail)
                summary->kind = TEXT_PLAIN;
            text_reader r;
            r.doc = &doc;
            r.out = &out;
            if (mail || !show_bare_zip(&doc, &r))
                show_plain_text(&r);
            return pm_read_error(in);
        }
    }
    read_top_level(&doc, out);
    return pm_read_error(in);
}

std::shared_ptr<text_object> text_read_object(document_reader* doc, const std::string& type, uint64_t begin)
{
    auto object = std::make_shared<text_object>();
    object->type = text_from_latin1(type);
    pm_stream* in = doc->in;
    if (doc->depth >= text_depth_max) {
        object->kind = OBJECT_BOX;
        text_skip_object(in);
        return object;
    }
    ++doc->depth;
    if (type == "raster" || type == "image" || type == "zip" || type == "figure" || type == "fad") {
        object->kind = OBJECT_PICTURE;
        if (!take_picture(doc, begin, &object->picture))
            object->kind = OBJECT_BOX;
        text_skip_object(in);
    } else if (type == "fnote" || type == "texttag" || type == "textref" || is_text_type(type)) {
        object->kind = type == "fnote"     ? OBJECT_FOOTNOTE
                       : type == "texttag" ? OBJECT_TAG
                       : type == "textref" ? OBJECT_REF
                                           : OBJECT_TEXT;
        object->body = std::make_unique<text_body>();
        text_read_body(doc, object->body.get());
        if (object->kind == OBJECT_TAG || object->kind == OBJECT_REF)
            object->label = text_anchor_name(*object->body);
    } else if (type == "note") {
        object->kind = OBJECT_NOTE;
        object->body = std::make_unique<text_body>();
        std::string line;
        while (doc_read_line(in, &line)) {
            if (doc_starts_with(line, "\\title{")) {
                // \title{...}, with \\ and \} escaped.
                for (size_t i = 7; i < line.size() && line[i] != '}'; ++i) {
                    if (line[i] == '\\' && i + 1 < line.size())
                        ++i;
                    object->label.push_back(line[i]);
                }
                object->label = text_from_latin1(object->label);
            } else if (doc_starts_with(line, "\\begindata{")) {
                text_read_body(doc, object->body.get());
            } else if (doc_starts_with(line, "\\enddata{")) {
                break;
            }
        }
    } else if (type == "link" || type == "pushbutton") {
        object->kind = OBJECT_LINK;
        text_read_link(in, object.get());
    } else if (type == "bp") {
        object->kind = OBJECT_BREAK;
        text_skip_object(in);
    } else if (type == "writestamp" || type == "timeoday") {
        object->kind = OBJECT_DATE;
        text_read_date(in, object.get());
    } else if (type == "table") {
        object->kind = OBJECT_TABLE;
        text_read_table(doc, object.get());
    } else if (type == "eq") {
        object->kind = OBJECT_EQUATION;
        text_read_equation(in, object.get());
    } else if (type == "cel") {
        // An ADEW cell shows the object it holds.
        object->kind = OBJECT_BOX;
        std::string line;
        for (uint64_t at = pm_tell(in); doc_read_line(in, &line); at = pm_tell(in)) {
            if (doc_starts_with(line, "\\enddata{"))
                break;
            if (doc_starts_with(line, "\\begindata{")) {
                const std::string child = line.substr(11, line.find_first_of(",}", 11) - 11);
                std::shared_ptr<text_object> inner = text_read_object(doc, child, at);
                --doc->depth;
                text_skip_object(in);
                return inner;
            }
        }
    } else if (type == "ness" || type == "lookz") {
        object->kind = OBJECT_HIDDEN;
        text_skip_object(in);
    } else {
        object->kind = OBJECT_BOX;
        text_skip_object(in);
    }
    --doc->depth;
    return object;
}

std::string text_anchor_name(const text_body& body)
{
    std::string text;
    for (const text_paragraph& paragraph : body.paragraphs) {
        if (!text.empty())
            text += ' ';
        for (const text_item& item : paragraph.items)
            if (item.kind == ITEM_TEXT)
                text += item.text;
    }
    const size_t start = text.find_first_not_of(' ');
    std::string name = start == std::string::npos ? std::string() : text.substr(start);
    for (char& c : name)
        if (c == ' ' || c == '\t')
            c = '-';
    while (!name.empty() && name.back() == '-')
        name.pop_back();
    return name;
}
