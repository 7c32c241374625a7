// Finding the pictures in a whole Andrew Toolkit document.
//
// A document is text with data objects nested in it:
//
//   \begindata{TYPE,ID}          an object opens (a space may follow the comma)
//   ...                          its contents: text, other objects
//   \enddata{TYPE,ID}            it closes
//
// A marker may stand anywhere on a line. Text escapes a literal backslash
// as "\\", so a marker preceded by an odd number of backslashes is text.
// Pictures are objects of two types:
//
//   raster   the textual raster (andrew_raster.h), read from its begin
//            marker exactly as a whole raster input is read
//   image    a line "format: gif" or "format: jpeg", then the image file in
//            base64 up to \enddata{image,ID}
//
// Other objects are stepped over and counted only for the nesting depth. An
// \enddata closes the innermost open object of the same type and id; one that
// matches no open object changes nothing.
//
// The scanner works on the whole document in memory. It stops at each
// picture's begin marker; the caller reads the picture and tells the scanner
// where to go on: just after the raster's end marker when it was accepted,
// just after its begin marker (doc_skip_marker) when it was not.
#pragma once

#include <cstddef>

enum doc_kind { DOC_RASTER, DOC_IMAGE };

// Longest id and type name kept; a longer one is not a marker.
constexpr size_t doc_name_max = 64;

struct doc_object {
    doc_kind kind;
    size_t begin;                // offset of the begin marker's backslash
    size_t body;                 // offset just after "\begindata{TYPE,"
    char id[doc_name_max + 1];   // the id as written (sign and digits), "-" if none
    int depth;                   // data objects open around it
    long line;                   // 1-based line of the begin marker
};

struct doc_open_object;  // an entry of the nesting stack

struct doc_scanner {
    const unsigned char* data;
    size_t size;
    size_t pos;          // where the search goes on
    long line;           // line number at line_pos
    size_t line_pos;     // lines are counted up to here
    doc_open_object* stack;
    size_t depth;        // open objects
    size_t capacity;
};

// Starts scanning data[0 .. size-1], which must outlive the scanner.
void doc_open(doc_scanner* scanner, const void* data, size_t size);

// Releases the nesting stack.
void doc_close(doc_scanner* scanner);

// Finds the next picture's begin marker from the scanner's position, fills
// *object and returns true; returns false at the end of the document. The
// scanner then stands at the marker: the caller moves it on with
// doc_resume_at or doc_skip_marker.
bool doc_next_object(doc_scanner* scanner, doc_object* object);

// Goes on scanning from offset (not before the current position).
void doc_resume_at(doc_scanner* scanner, size_t offset);

// Goes on scanning just after the object's begin marker "\begindata{TYPE,".
void doc_skip_marker(doc_scanner* scanner, const doc_object* object);

// ---------------------------------------------------------------- images

enum image_format { IMAGE_GIF, IMAGE_JPEG, IMAGE_OTHER };

struct doc_image {
    image_format format;
    unsigned char* bytes;  // the decoded file (malloc'd; the caller frees it)
    size_t size;
    long width;            // from the file's own header; -1 when unknown
    long height;
    size_t end;            // offset just after the end marker and its line feed
};

constexpr char msg_bad_image[] = "bad image data";
constexpr char msg_image_format[] = "unknown image format";

// Reads the image object that starts at object->begin: its format line, the
// base64 body and the end marker. Returns nullptr with *image filled in, or
// the message the object gets (msg_bad_image, msg_image_format); on failure
// nothing is left allocated. The format is set once its line is read.
const char* doc_read_image(const doc_scanner* scanner, const doc_object* object, doc_image* image);

// Decodes base64 text (whitespace allowed anywhere, '=' padding optional)
// into out, which must hold (size / 4 + 1) * 3 bytes. Returns false when the
// text holds anything else or ends in a lone sixth bit group.
bool base64_decode(const unsigned char* text, size_t size, unsigned char* out, size_t* out_size);

// Reads the width and height from a GIF's or a JPEG's header; false when the
// header is not there or not whole.
bool image_dimensions(image_format format, const unsigned char* bytes, size_t size, long* width,
                      long* height);
