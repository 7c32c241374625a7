// What the text reader's parts share: the whole document's reading state,
// and the readers of the objects a text embeds (insets.cpp).
#pragma once

#include "styles.h"
#include "text.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// Nested objects deeper than this are boxes: their text is not read.
constexpr int text_depth_max = 48;

struct document_reader {
    pm_stream* in;
    doc_scanner* pictures;
    Picture current;        // the scanner's picture not yet taken
    bool have_current = false;
    bool pictures_done = false;
    long next_number = 0;   // the listing's number of the next picture the scanner gives
    text_styles* styles;
    text_summary* summary;
    // The objects a \view may place, by id: those read directly in a text.
    std::unordered_map<std::string, std::shared_ptr<text_object>> objects;
    int depth = 0;
};

// The fields of text between each separator (one field more than
// separators).
std::vector<std::string> text_split(const std::string& text, char separator);

// Steps over the rest of an object whose begin marker's line has been read,
// through its end marker's line: markers counted, escaped backslashes not.
void text_skip_object(pm_stream* in);

// Reads the object of type and id whose begin marker's line has been read,
// through its end marker's line. begin is the offset of the marker's
// backslash.
std::shared_ptr<text_object> text_read_object(document_reader* doc, const std::string& type, uint64_t begin);

// The readers of each kind of inset, from just after the begin marker's line
// through the end marker's line.
void text_read_link(pm_stream* in, text_object* object);
void text_read_date(pm_stream* in, text_object* object);
void text_read_table(document_reader* doc, text_object* object);
void text_read_equation(pm_stream* in, text_object* object);

// Reads a nested text object (a footnote, a note's text, a cell) into body.
void text_read_body(document_reader* doc, text_body* body);
