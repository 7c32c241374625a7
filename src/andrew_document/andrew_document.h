// Finding and reading the pictures of a whole Andrew Toolkit document.
//
// A document is text with data objects nested in it:
//
//   \begindata{TYPE,ID}          an object opens (a space may follow the comma)
//   ...                          its contents: text, other objects
//   \enddata{TYPE,ID}            it closes
//
// A marker may stand anywhere on a line. Text escapes a literal backslash
// as "\\", so a marker preceded by an odd number of backslashes is text.
// Pictures are objects of four types:
//
//   raster   the textual raster (andrew_raster.h), read from its begin
//            marker exactly as a whole raster input is read
//   image    a line "format: gif" or "format: jpeg", then the image file in
//            base64 up to its own \enddata{image,ID}
//   zip      a drawing of the zip editor, and
//   figure   a drawing of the figure inset (andrew_drawing's drawing.h):
//            their lines up to the \enddata at their own level, then the
//            \view line's size, written as SVG
//
// A file that is a bare zip stream (no begin marker; its first line that is
// not a comment a % parameter or a *X;x,y figure) is itself a zip picture,
// number 0, and the pictures in it follow.
//
// Other objects are stepped over and counted only for the nesting depth. An
// \enddata closes the innermost open object of the same type and id; one that
// matches no open object changes nothing.
//
// The document is read through a window of fixed size, never whole. After a
// good raster or image reading goes on after its end marker; after a bad one,
// and after any drawing, just after its begin marker "\begindata{TYPE,", so
// that one bad picture hides no other and a picture inside a drawing is found
// too: the stream keeps what a picture needs to go back there (over a file
// it seeks, over a pipe it keeps the picture's bytes).
//
// Failures come back as values; nothing here ends the program or keeps
// state outside the scanner.
#pragma once

#include "failures.h"
#include "tarnwick.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

enum doc_kind { DOC_RASTER, DOC_IMAGE, DOC_ZIP, DOC_FIGURE, DOC_FAD };

// Longest type or id of a marker: far beyond any the toolkit writes; a
// marker's name is looked at in one piece, so it bounds that look.
constexpr size_t doc_name_max = 64 * 1024;

struct doc_object {
    doc_kind kind;
    uint64_t begin;   // offset of the begin marker's backslash
    uint64_t body;    // offset just after "\begindata{TYPE,"
    std::string id;   // the id as written (sign and digits), "-" if none
    int depth;        // data objects open around it
    long line;        // 1-based line of the begin marker
};

// Memory from malloc, as the readers hand it out, freed when its owner goes.
struct malloc_deleter {
    void operator()(unsigned char* p) const { std::free(p); }
};
using malloc_buffer = std::unique_ptr<unsigned char[], malloc_deleter>;

enum image_format { IMAGE_GIF, IMAGE_JPEG, IMAGE_OTHER };

struct doc_image {
    image_format format;
    malloc_buffer bytes;   // the decoded file
    size_t size;
    long width;            // from the file's own header; -1 when unknown
    long height;
};

// A picture owns what it holds: it can be moved, not copied, and what it
// holds goes with it (or earlier, by release_picture). next_picture sets
// every field afresh (a field added here is reset there too).
struct Picture {
    doc_object object;
    const char* type;            // "raster", "gif", "jpeg", "image" for another format, "zip", "figure", "fad"
    const char* message;         // why it is bad (static storage); nullptr when good
    uint64_t message_line;       // a bad drawing's: the document's line where it goes wrong (0: not known)
    long width;                  // -1 when unknown
    long height;
    malloc_buffer raster_bits;   // a good raster's bits
    doc_image image;             // a good image's file
    std::string svg;             // a good drawing, as SVG
};

struct doc_nesting;  // the open objects, indexed by type and id
struct doc_nesting_deleter {
    void operator()(doc_nesting* nesting) const;
};

struct doc_scanner {
    pm_stream in;
    std::unique_ptr<doc_nesting, doc_nesting_deleter> nesting;
    bool started;   // the file was looked at for a bare zip stream
    bool contents;  // good pictures come with their contents
    size_t contents_limit;  // bytes a raster's rows may take to come with them; 0 no limit
};

// Starts reading the named file ("-" is standard input). Returns false with
// errno set when it cannot be opened.
bool doc_open_file(doc_scanner* scanner, const char* name);

// Starts reading data[0 .. size-1], which must outlive the scanner.
void doc_open_memory(doc_scanner* scanner, const void* data, size_t size);

// Bytes asked of the system per read (tests make it tiny, so that every
// marker, escape and line end falls across a window's edge somewhere).
void doc_set_window(doc_scanner* scanner, size_t window);

// Whether the next pictures come with their contents (the default): without,
// a good raster holds no bits, a good image no file and a good drawing no
// SVG, which spares most of the work of a listing. Every picture is still
// checked whole, with the same messages, sizes and next picture as with
// contents, except that a raster is not refused for want of memory to hold
// it.
void doc_want_contents(doc_scanner* scanner, bool contents);

// With contents, a raster whose rows would take more than raster_bytes
// (0, the default: no limit) comes good but without its bits, as it would
// without contents: for a caller that shows pictures only up to a size.
void doc_limit_contents(doc_scanner* scanner, size_t raster_bytes);

// Finds and reads the next picture, whole, and moves the scanner past it.
// Returns false at the end of the document, or when a read failed
// (doc_read_error). A good picture holds its raster, image file or SVG
// (what *picture held before is let go); a bad one holds nothing and has its
// message.
bool next_picture(doc_scanner* scanner, Picture* picture);

// Lets go of what a picture holds before the picture itself goes.
void release_picture(Picture* picture);

// What a picture's status says: "ok", its message, or for a drawing the
// message and the line where it goes wrong ("bad zip stream: bad point
// list (line 12)").
std::string doc_status(const Picture& picture);

// "read error: <reason>" when reading the document failed, else nullptr.
const char* doc_read_error(const doc_scanner* scanner);

// The input offset reading goes on from.
uint64_t doc_position(const doc_scanner* scanner);

// Releases everything; false with errno set when closing the file failed.
bool doc_close(doc_scanner* scanner);

// Reads a line of the stream into *line, without its line feed; false at
// the end of input with nothing read.
bool doc_read_line(pm_stream* in, std::string* line);

// Inline, so that a literal prefix's length is known where it is used.
inline bool doc_starts_with(std::string_view text, std::string_view prefix)
{
    return text.starts_with(prefix);
}

// The id of a begin or end marker as written, after its comma: whitespace but
// a line feed skipped (as the raster reader skips it), then an optional sign
// and up to max digits; "-" if there is no digit. The byte after it is left
// unread.
std::string doc_scan_id(pm_stream* in, size_t max);

// ---------------------------------------------------------------- images


// Reads the image object whose begin marker's "\begindata{image," was just
// read from in: the rest of the marker's line, the format line, the base64
// body and the end marker with the object's own id. Returns nullptr with
// *image filled in and the stream after the end marker's line, or the
// message the object gets (msg_bad_image, msg_image_format,
// msg_out_of_memory, or the stream's read error) with nothing left allocated. The format is set once its line
// is read. Without contents, the image is checked whole as well but not
// kept: image->bytes stays null (its size and dimensions are set).
const char* doc_read_image(pm_stream* in, const doc_object* object, bool contents, doc_image* image);

// Base64 text taken piece by piece: whitespace allowed anywhere, '=' padding
// optional, nothing but padding and whitespace after padding.
struct base64_state {
    uint32_t group;  // sextets gathered
    unsigned have;   // how many
    bool padded;     // padding seen
    bool bad;        // something else seen
};

// Decodes size bytes of text into out, which must hold size / 4 * 3 + 3
// bytes, and returns the bytes written.
size_t base64_feed(base64_state* state, const unsigned char* text, size_t size, unsigned char* out);

// As base64_feed, but writing nothing: returns the bytes it would write. The
// last partial group's bits are not kept either (base64_finish then says
// only whether the text was base64, and how many bytes are left).
size_t base64_check(base64_state* state, const unsigned char* text, size_t size);

// As base64_check, over the text up to the first stop byte (a byte that is
// neither a digit, layout nor padding; -1 for none), or all of it: *taken
// is where the stop byte is, or size.
size_t base64_check_to(base64_state* state, const unsigned char* text, size_t size, int stop, size_t* taken);

// The length of the stretch at the start of text that holds only base64
// digits and layout, and in *digits how many digits it holds.
size_t base64_span(const unsigned char* text, size_t size, size_t* digits);

// Ends the text: writes the last partial group's bytes (at most 2) to out and
// returns how many, or returns false when the text was not base64.
bool base64_finish(base64_state* state, unsigned char* out, size_t* written);

// Reads the width and height from a GIF's or a JPEG's header; false when the
// header is not there or not whole.
bool image_dimensions(image_format format, const unsigned char* bytes, size_t size, long* width,
                      long* height);
