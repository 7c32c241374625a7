// Whole Andrew Toolkit documents: the text datastream read into a small
// document model (paragraphs of runs and insets, each with its computed
// style), and written out of it as one HTML file (html.h).
//
// A text object, in short (the reader's comments give the details):
//
//   \begindata{text,ID}
//   \textdsversion{12}            the newline rule's version (11: every
//                                 newline is a line end)
//   \template{default}            a built-in template's styles
//   \define{NAME                  a style of the document's own, replacing
//   attr:[LeftMargin LeftMargin Inch 32768]}   any of the same name
//   text \bold{styled text} \\ \{ \}          environments nest; \\ \{ \}
//   \begindata{TYPE,ID} ... \enddata{TYPE,ID} an embedded object
//   \view{VIEWCLASS,ID,VIEWID,W,H}            places it: one character
//   \enddata{text,ID}
//
// One newline joins two lines (a space, or nothing after a blank); a run of
// n >= 2 newlines is n - 1 line ends. Text is ISO 8859-1; \^{...} sets the top
// bit of what it holds; the symbol fonts map to Unicode.
//
// The reader keeps nothing of the document but what is open: each top-level
// paragraph goes to the output as soon as it is whole. Nested texts (notes,
// table cells) are held whole, as are the objects a later \view may place.
// Pictures (rasters, images, drawings) come from the document room's scanner,
// which numbers them as the listing does.
#pragma once

#include "andrew_document.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// ---------------------------------------------------------------- styles

enum text_family { FAMILY_SERIF, FAMILY_SANS, FAMILY_MONO, FAMILY_SYMBOL, FAMILY_SYMBOLA };

enum text_justification { JUSTIFY_BOTH, JUSTIFY_LEFT, JUSTIFY_RIGHT, JUSTIFY_CENTER, JUSTIFY_LEFT_THEN_RIGHT };

// Faces and flags, as bits.
enum : unsigned {
    FACE_BOLD = 1u << 0,
    FACE_ITALIC = 1u << 1,
    FACE_SHADOW = 1u << 2,
    FACE_FIXED = 1u << 3,
    FACE_OTHER = 1u << 4,  // outline, thin, black, medium, heavy, condense: no effect on screen
};
enum : unsigned {
    FLAG_UNDERLINE = 1u << 0,
    FLAG_HIDDEN = 1u << 1,
    FLAG_STRIKE = 1u << 2,
    FLAG_OVERBAR = 1u << 3,
    FLAG_DOTTED_BOX = 1u << 4,
    FLAG_CHANGE_BAR = 1u << 5,
    FLAG_CONTINUE_INDENT = 1u << 6,
    FLAG_OTHER = 1u << 7,  // flags with no effect on display
};

// The look of a character: the start state with every style around it
// applied, outermost first. Lengths in points; the left and right margins
// from the text area's edges, the indent the first line's offset from the
// left margin; a negative script shift moves up.
struct text_style {
    text_family family = FAMILY_SERIF;
    int size = 12;
    unsigned faces = 0;
    int script = 0;
    text_justification justification = JUSTIFY_BOTH;
    int left = 0;
    int right = 0;
    int indent = 0;
    int spacing = 0;
    int spread = 0;
    unsigned flags = 0;
    std::string color;       // an X colour name or #rrggbb, "" for none
    std::string background;

    bool operator==(const text_style&) const = default;
};

// Every style state a document uses, each once; paragraphs and runs refer
// to them by index.
struct text_styles {
    std::vector<text_style> list;
    std::unordered_map<std::string, int> index;  // a state's fields as a key -> its place in list
};

int text_intern_style(text_styles* styles, const text_style& style);

// ---------------------------------------------------------------- the model

struct text_body;
struct text_object;

enum text_item_kind { ITEM_TEXT, ITEM_BREAK, ITEM_OBJECT };

// A piece of a paragraph: UTF-8 text in one style, a line break inside the
// paragraph (a CR), or an embedded object at its view.
struct text_item {
    text_item_kind kind = ITEM_TEXT;
    int style = 0;
    std::string text;
    std::shared_ptr<text_object> object;  // ITEM_OBJECT (an object may be viewed again)
    int view_width = 0;                          // the view's size in pixels, 0: the object decides
    int view_height = 0;
};

struct text_paragraph {
    int style = 0;    // the state at its first character: margins, indent, justification
    int heading = 0;  // 1 to 6 for a paragraph in a heading style, else 0
    std::vector<text_item> items;
};

// A nested text (a footnote, a note, a table cell): its paragraphs, with
// styles of its own sheet.
struct text_body {
    std::vector<text_paragraph> paragraphs;
};

struct text_cell {
    bool joined_left = false;   // part of the cell on its left
    bool joined_above = false;  // part of the cell above
    bool line_left = false;
    bool line_above = false;
    char align = 'l';           // 'l', 'r' or 'c'
    bool value = false;         // a number or formula: source holds it, text its value once computed
    std::string source;
    std::string text;           // a string or a value as it is to be shown (UTF-8)
    std::shared_ptr<text_object> object;  // an embedded object
};

struct text_table {
    std::vector<std::vector<text_cell>> rows;
    std::vector<bool> line_below;  // per column: a rule below the last row
    bool right_edge = false;
    std::vector<int> widths;       // column widths in pixels
};

// A node of an equation: a token, or a group of nodes.
struct text_eq {
    std::string token;  // "" for a group
    std::vector<text_eq> items;
};

enum text_object_kind {
    OBJECT_PICTURE,   // a raster, image or drawing, numbered as the listing numbers it
    OBJECT_FOOTNOTE,  // fnote: body, or empty when its text follows the view
    OBJECT_NOTE,      // note: title (its author) and body
    OBJECT_TEXT,      // a text viewed in a text: body
    OBJECT_LINK,      // link: label and target
    OBJECT_TAG,       // texttag: name
    OBJECT_REF,       // textref: name
    OBJECT_BREAK,     // bp: a page break
    OBJECT_DATE,      // writestamp, timeoday: label
    OBJECT_TABLE,
    OBJECT_EQUATION,
    OBJECT_HIDDEN,    // not meant for readers (a script, a style-editor panel)
    OBJECT_BOX,       // anything else: a box labelled with its type
};

// A picture as the document room read it.
struct text_picture {
    long number = -1;
    std::string type;          // "raster", "gif", "jpeg", "image", "zip", "figure", "fad"
    std::string message;       // why it is bad; "" when good
    long width = -1;
    long height = -1;
    malloc_buffer bits;  // a raster's rows, (width + 7) / 8 bytes each
    malloc_buffer file;  // an image's file
    size_t file_size = 0;
    // Written once, its data let go: a picture is held no longer than it
    // must be (real documents view only page breaks and the like twice).
    bool written = false;
    std::string svg;                  // a drawing
};

struct text_object {
    text_object_kind kind = OBJECT_BOX;
    std::string type;    // the datastream's type name
    std::string label;   // link label, note title, date text, tag or reference name
    std::string target;  // link target
    bool url = false;    // the target is a URL to follow
    text_picture picture;
    std::unique_ptr<text_body> body;  // footnote, note
    text_table table;
    text_eq equation;
    std::string source;  // an equation's text
};

// ---------------------------------------------------------------- reading

// Where each top-level paragraph goes as soon as it is whole.
struct text_output {
    void (*paragraph)(void* context, text_paragraph&& paragraph, const text_styles& styles);
    void* context;
};

// What the document turned out to be.
enum text_kind { TEXT_DOCUMENT, TEXT_MAIL, TEXT_PLAIN, TEXT_PICTURE };

struct text_summary {
    text_kind kind = TEXT_DOCUMENT;
    std::vector<std::pair<std::string, std::string>> headers;  // a mail message's, in order
    std::string unknown_template;  // a template named that is not built in
};

// Reads the whole document from in, handing each top-level paragraph to out.
// Its pictures are read by pictures, a scanner over the same bytes, which
// must be opened over them and left to this function until it returns.
// Returns nullptr, or the read error that stopped it (what was read before
// has gone to out).
const char* text_read_document(pm_stream* in, doc_scanner* pictures, const text_output& out, text_styles* styles,
                               text_summary* summary);

// The name of a text, tag or reference: the text with leading spaces
// dropped, each space and tab a '-', trailing '-' removed.
std::string text_anchor_name(const text_body& body);

// ISO 8859-1 text as UTF-8, each byte with no glyph (controls, 0x80 to
// 0x9F) as the editor shows it: a backslash and three octal digits.
std::string text_from_latin1(const std::string& text);

// Appends the UTF-8 form of a code point (at most U+FFFF).
void text_append_utf8(std::string* out, uint32_t code);

// Formats a time (seconds since 1970, UTC) by the toolkit's date codes, in
// US Eastern time as the documents' authors saw it.
std::string text_format_date(const std::string& format, int64_t seconds);
