// The WebAssembly build's entry points: a document's pictures one after the
// other, for the npm package and the page. JavaScript puts the document's
// bytes in the module's memory (a2p_alloc), opens a reader over them and
// steps through the pictures, reading each one's fields through the
// accessors until the next step or the close.
//
// Every failure comes back as a value: a bad picture has its message, the
// same text the program gives; nothing here ends the module.
#include "andrew_document.h"

#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

struct Reader {
    doc_scanner scanner;
    Picture picture;
    bool holding;  // picture is a picture of this reader's
};

} // namespace

extern "C" {

void* a2p_alloc(size_t size)
{
    return std::malloc(size == 0 ? 1 : size);
}

void a2p_free(void* p)
{
    std::free(p);
}

// A reader over the size bytes at data, which must stay until a2p_close;
// nullptr when memory is short.
Reader* a2p_open(const unsigned char* data, size_t size)
{
    auto* reader = new (std::nothrow) Reader{};
    if (reader != nullptr)
        doc_open_memory(&reader->scanner, data, size);
    return reader;
}

// Whether the next pictures come with their data (1, the default) or are only
// checked (0): a listing needs no data, and checking is much cheaper.
void a2p_contents(Reader* reader, int contents)
{
    doc_want_contents(&reader->scanner, contents != 0);
}

// Steps to the next picture: 1 when there is one, 0 at the document's end.
int a2p_next(Reader* reader)
{
    if (reader->holding)
        release_picture(&reader->picture);
    reader->holding = next_picture(&reader->scanner, &reader->picture);
    return reader->holding ? 1 : 0;
}

const char* a2p_type(const Reader* r) { return r->picture.type; }
const char* a2p_id(const Reader* r) { return r->picture.object.id.c_str(); }
int32_t a2p_width(const Reader* r) { return static_cast<int32_t>(r->picture.width); }
int32_t a2p_height(const Reader* r) { return static_cast<int32_t>(r->picture.height); }
int32_t a2p_depth(const Reader* r) { return r->picture.object.depth; }
int32_t a2p_line(const Reader* r) { return static_cast<int32_t>(r->picture.object.line); }

// "ok", or the message the picture gets.
const char* a2p_status(const Reader* r)
{
    return r->picture.message != nullptr ? r->picture.message : "ok";
}

// A good picture's data: a raster's packed rows, (width + 7) / 8 bytes
// each, the leftmost pixel in the top bit, a set bit black; an image's file;
// a drawing's SVG.
const unsigned char* a2p_data(const Reader* r)
{
    const Picture& p = r->picture;
    if (p.raster_bits != nullptr)
        return p.raster_bits;
    if (!p.svg.empty())
        return reinterpret_cast<const unsigned char*>(p.svg.data());
    return p.image.bytes;
}

uint32_t a2p_size(const Reader* r)
{
    const Picture& p = r->picture;
    if (p.raster_bits != nullptr)
        return static_cast<uint32_t>((static_cast<size_t>(p.width) + 7) / 8 * static_cast<size_t>(p.height));
    if (!p.svg.empty())
        return static_cast<uint32_t>(p.svg.size());
    return static_cast<uint32_t>(p.image.size);
}

void a2p_close(Reader* reader)
{
    if (reader->holding)
        release_picture(&reader->picture);
    doc_close(&reader->scanner);
    delete reader;
}

} // extern "C"
