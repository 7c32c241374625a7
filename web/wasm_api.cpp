// The WebAssembly build's entry points: a document's pictures one after the
// other, and the whole document as HTML, for the npm package and the page. JavaScript puts the document's
// bytes in the module's memory (a2p_alloc), opens a reader over them and
// steps through the pictures, reading each one's fields through the
// accessors until the next step or the close.
//
// Every failure comes back as a value: a bad picture has its message, the
// same text the program gives; nothing here ends the module.
#include "andrew_document.h"
#include "html.h"
#include "text.h"

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace {

// A document as HTML: the file, but for each good raster's data: URI, which
// stands in it as \x01N\x01 (no such byte is otherwise in the file) for
// JavaScript to put in as PNG; and those rasters.
struct Raster {
    long width;
    long height;
    std::vector<unsigned char> bits;
};

struct Html {
    std::string text;
    std::string body;
    std::vector<Raster> rasters;
};

void keep_body(void* context, const char* data, size_t size)
{
    static_cast<Html*>(context)->body.append(data, size);
}

void keep_raster(void* context, std::string* out, long width, long height, const unsigned char* bits)
{
    auto* html = static_cast<Html*>(context);
    const size_t size = (static_cast<size_t>(width) + 7) / 8 * static_cast<size_t>(height);
    *out += '\x01';
    *out += std::to_string(html->rasters.size());
    *out += '\x01';
    html->rasters.push_back(Raster{width, height, std::vector<unsigned char>(bits, bits + size)});
}

void take_paragraph(void* context, text_paragraph&& paragraph, const text_styles& styles)
{
    html_paragraph(static_cast<html_writer*>(context), paragraph, styles);
}

constexpr size_t raster_shown_max = 64u * 1024 * 1024 / 8;

struct Reader {
    doc_scanner scanner;
    Picture picture;
    bool holding;  // picture is a picture of this reader's
    std::string status;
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
const char* a2p_status(Reader* r)
{
    r->status = doc_status(r->picture);
    return r->status.c_str();
}

// A good picture's data: a raster's packed rows, (width + 7) / 8 bytes
// each, the leftmost pixel in the top bit, a set bit black; an image's file;
// a drawing's SVG.
const unsigned char* a2p_data(const Reader* r)
{
    const Picture& p = r->picture;
    if (p.raster_bits != nullptr)
        return p.raster_bits.get();
    if (!p.svg.empty())
        return reinterpret_cast<const unsigned char*>(p.svg.data());
    return p.image.bytes.get();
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

// The document at data as one HTML file, as `andrew2pbm --html` writes it
// (rasters aside: a2p_html_raster_*); nullptr when memory is short or a
// read failed.
Html* a2p_html(const unsigned char* data, size_t size)
{
    auto* html = new (std::nothrow) Html{};
    if (html == nullptr)
        return nullptr;
    pm_stream in;
    pm_openmem(&in, data, size);
    doc_scanner pictures;
    doc_open_memory(&pictures, data, size);
    // A raster is shown up to 64 million pixels: beyond, its PNG would take
    // the page's memory and time, and it is named with its size instead.
    doc_limit_contents(&pictures, raster_shown_max);
    html_writer writer;
    html_start(&writer, html_sink{keep_body, keep_raster, html});
    text_styles styles;
    text_summary summary;
    const char* failed = text_read_document(&in, &pictures, text_output{take_paragraph, &writer}, &styles, &summary);
    doc_close(&pictures);
    if (failed != nullptr) {
        delete html;
        return nullptr;
    }
    std::string head;
    std::string tail;
    html_finish(&writer, summary, &head, &tail);
    html->text = head + html->body + tail;
    html->body.clear();
    html->body.shrink_to_fit();
    return html;
}

const char* a2p_html_text(const Html* html) { return html->text.data(); }
uint32_t a2p_html_size(const Html* html) { return static_cast<uint32_t>(html->text.size()); }
uint32_t a2p_html_rasters(const Html* html) { return static_cast<uint32_t>(html->rasters.size()); }
int32_t a2p_html_raster_width(const Html* html, uint32_t n) { return static_cast<int32_t>(html->rasters[n].width); }
int32_t a2p_html_raster_height(const Html* html, uint32_t n) { return static_cast<int32_t>(html->rasters[n].height); }
const unsigned char* a2p_html_raster_data(const Html* html, uint32_t n) { return html->rasters[n].bits.data(); }
void a2p_html_free(Html* html) { delete html; }

} // extern "C"
