/*
 * Runs the converter's parser and its HTML writer inside the test process, so that a fault comes
 * back as a value. Raster input is parsed into packed bits, unpacked row by row and written again
 * as PBM into a memory stream. A second route parses the same bytes twice, once keeping the bits
 * and once only checking, and compares the outcomes as text. The HTML route drives a text reader
 * whose paragraphs go through callbacks into one body string, which is joined with the head and
 * tail once reading has ended.
 */
#include "in_memory.h"

#include "andrew_raster.h"
#include "failures.h"
#include "edge.h"
#include "html.h"
#include "text.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

// Compares the text, not the pointer, so a message copied into a string still matches; it must
// match in full.
bool is_known_message(const std::string& message)
{
    for (const char* known : {msg_not_raster, msg_old_version, msg_keyword, msg_dimensions, msg_premature_eof,
                              msg_bad_format, msg_no_end_marker, msg_out_of_memory})
        if (message == known)
            return true;
    return false;
}

// Walks the header by position. For "P4\n10 2\n" the width ends at the space, the height at the
// newline, and *header becomes 8. On false the outputs may be partly set.
bool parse_raw_pbm_header(const std::string& pbm, int* width, int* height, size_t* header)
{
    if (pbm.compare(0, 3, "P4\n") != 0)
        return false;
    size_t pos = 3;
    for (int* value : {width, height}) {
        const char end = value == width ? ' ' : '\n';
        long long v = 0;
        const size_t start = pos;
        // Stopping after 8 digits keeps the value within an int; a ninth digit then fails the test
        // for the end character.
        while (pos < pbm.size() && pbm[pos] >= '0' && pbm[pos] <= '9' && pos - start < 8)
            v = v * 10 + (pbm[pos++] - '0');
        if (pos == start || pos >= pbm.size() || pbm[pos] != end)
            return false;
        ++pos;
        *value = static_cast<int>(v);
    }
    *header = pos;
    return *width > 0 && *height > 0;
}

bool is_well_formed_pbm(const std::string& pbm)
{
    int width = 0;
    int height = 0;
    size_t header = 0;
    if (!parse_raw_pbm_header(pbm, &width, &height, &header))
        return false;
    // Rows are padded to whole bytes: 10 x 2 takes 2 bytes a row, so with its 8-byte header the
    // image must be 12 bytes.
    const size_t row_bytes = (static_cast<size_t>(width) + 7) / 8;
    return pbm.size() == header + row_bytes * static_cast<size_t>(height);
}

Outcome convert_in_memory(const void* data, size_t size, size_t max_pixels, std::string* pbm,
                          std::string* message)
{
    pm_stream in;
    int width = 0;
    int height = 0;
    pm_openmem(&in, data, size);
    const char* fault = parse_raster_header(&in, &width, &height);
    // The product is taken in size_t, since 50000 x 50000 would already overflow a 32-bit int. A
    // faulty header passes on to the full parse, which supplies the message.
    if (fault == nullptr && static_cast<size_t>(width) * static_cast<size_t>(height) > max_pixels)
        return Outcome::too_large;

    unsigned char* raster_bits = nullptr;
    // Opened again because the header parse has already moved through the stream.
    pm_openmem(&in, data, size);
    fault = parse_raster_object(&in, &width, &height, &raster_bits);
    if (fault != nullptr) {
        *message = fault;
        return Outcome::rejected;
    }
    char* out = nullptr;
    size_t out_size = 0;
    FILE* file = open_memstream(&out, &out_size);
    pbm_writepbminit(file, width, height, 0);
    std::vector<bit> row(static_cast<size_t>(width));
    const size_t row_bytes = (static_cast<size_t>(width) + 7) / 8;
    for (int r = 0; r < height; ++r) {
        pm_unpackrow(raster_bits + static_cast<size_t>(r) * row_bytes, row.data(), row.size());
        pbm_writepbmrow(file, row.data(), width, 0);
    }
    // The memory stream settles out and out_size only when flushed or closed, so this must come
    // before they are read. The buffer then belongs to this function, which frees it.
    std::fclose(file);
    pbm->assign(out, out_size);
    std::free(out);
    std::free(raster_bits);
    return Outcome::converted;
}

std::string checking_disagrees(const void* data, size_t size, size_t max_pixels)
{
    pm_stream in;
    int width = 0;
    int height = 0;
    pm_openmem(&in, data, size);
    if (parse_raster_header(&in, &width, &height) == nullptr &&
        static_cast<size_t>(width) * static_cast<size_t>(height) > max_pixels)
        return "";

    pm_openmem(&in, data, size);
    unsigned char* bits = nullptr;
    const char* read = parse_raster_object(&in, &width, &height, &bits);
    // Only the message, size and stopping place are compared, so the bits can go at once; freeing
    // null is harmless.
    std::free(bits);
    const std::string want = std::string(read != nullptr ? read : "good") + " " + std::to_string(width) + " x " +
                             std::to_string(height) + ", stopped at " + std::to_string(pm_tell(&in));
    pm_openmem(&in, data, size);
    // Reset so that sizes left from the first read can't pass for ones the checker set.
    width = height = -1;
    const char* checked = check_raster_object(&in, &width, &height);
    const std::string got = std::string(checked != nullptr ? checked : "good") + " " + std::to_string(width) +
                            " x " + std::to_string(height) + ", stopped at " + std::to_string(pm_tell(&in));
    return got == want ? "" : "read: " + want + "; checked: " + got;
}

namespace {

void keep_body(void* context, const char* data, size_t size)
{
    static_cast<std::string*>(context)->append(data, size);
}

void raster_placeholder(void*, std::string* out, long width, long height, const unsigned char*)
{
    *out += "raster:" + std::to_string(width) + "x" + std::to_string(height);
}

void take_paragraph(void* context, text_paragraph&& paragraph, const text_styles& styles)
{
    html_paragraph(static_cast<html_writer*>(context), paragraph, styles);
}

// Connects the reader to the writer: paragraphs reach html_paragraph through take_paragraph, and
// its output reaches body through keep_body. html_finish needs the summary that reading fills in,
// so the head is made last although it stands first. On failure the partial body is dropped.
std::string render(pm_stream* in, doc_scanner* pictures, std::string* message)
{
    std::string body;
    html_writer writer;
    html_start(&writer, html_sink{keep_body, raster_placeholder, &body});
    text_styles styles;
    text_summary summary;
    const char* failed = text_read_document(in, pictures, text_output{take_paragraph, &writer}, &styles, &summary);
    if (failed != nullptr) {
        *message = failed;
        return "";
    }
    std::string head;
    std::string tail;
    html_finish(&writer, summary, &head, &tail);
    return head + body + tail;
}

} // namespace

// The text and the pictures are read by two separate readers over the same bytes, so data must
// stay valid until both are done.
std::string html_of(const void* data, size_t size, std::string* message)
{
    pm_stream in;
    pm_openmem(&in, data, size);
    doc_scanner pictures;
    doc_open_memory(&pictures, data, size);
    std::string html = render(&in, &pictures, message);
    doc_close(&pictures);
    return html;
}

std::string html_of_file(const char* name, size_t window, std::string* message)
{
    pm_stream in;
    doc_scanner pictures;
    if (!pm_open_stream(&in, name) || !doc_open_file(&pictures, name)) {
        *message = "can't open";
        return "";
    }
    // The window is set on both readers after opening and before the first read; 0 leaves their
    // own default.
    if (window > 0) {
        in.window = window;
        doc_set_window(&pictures, window);
    }
    std::string html = render(&in, &pictures, message);
    doc_close(&pictures);
    pm_close_stream(&in);
    return html;
}
