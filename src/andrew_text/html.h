// Writing a document model as one self-contained HTML5 file: a paragraph
// at a time, as the reader hands them over, with one class per style state
// in use, pictures as data: URIs, footnotes gathered at the end.
//
// The style sheet and the title can be known only at the end, so the file
// comes in three parts: the body, handed to the sink as it is written, then
// the head and the tail from html_finish. The file is head + body + tail.
#pragma once

#include "text.h"

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

struct html_sink {
    // Takes the next piece of the body.
    void (*body)(void* context, const char* data, size_t size);
    // Appends to out what follows src=" for a good raster: a data: URI.
    void (*raster)(void* context, std::string* out, long width, long height, const unsigned char* bits);
    void* context;
};

struct html_writer {
    html_sink sink;
    std::string buffer;  // body not yet handed over
    std::unordered_map<std::string, int> paragraph_classes;  // declarations -> class number
    std::unordered_map<std::string, int> run_classes;
    std::vector<int> paragraph_class_of;  // style state -> class, -1 none yet
    std::vector<int> run_class_of;
    std::string css;    // the classes' rules, in order of first use
    std::string title;  // the first heading's text
    std::string first_text;  // the first paragraph's text, for want of a heading
    std::string notes;  // the footnotes' list items
    int note_count = 0;
    std::unordered_map<const text_object*, int> note_numbers;
    std::unordered_map<std::string, int> anchors;  // tag names used, for unique ids
};

void html_start(html_writer* writer, const html_sink& sink);

// Writes one top-level paragraph.
void html_paragraph(html_writer* writer, const text_paragraph& paragraph, const text_styles& styles);

// Hands over the rest of the body, and returns the head (with the title and
// the style sheet) and the tail (the notes and the closing tags).
void html_finish(html_writer* writer, const text_summary& summary, std::string* head, std::string* tail);
