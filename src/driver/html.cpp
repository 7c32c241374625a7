// --html: the whole document as one HTML file on standard output.
//
// The text and the pictures are read by two readers over the same bytes,
// each at its own pace: a named file is opened twice; standard input is
// first copied to a temporary file (removed at once, kept open), so that a
// pipe costs disk, not memory. The body is held in memory up to a point and
// in another such file beyond it, since the head (title and style sheet)
// is known only at the end.
#include "driver.h"
#include "edge.h"
#include "html.h"
#include "text.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

constexpr size_t body_in_memory = 8 * 1024 * 1024;
constexpr char temporary_template[] = "/tmp/andrew2pbm-XXXXXX";

// A file of our own that no name reaches: created, then unlinked.
int anonymous_file()
{
    char path[sizeof temporary_template];
    std::memcpy(path, temporary_template, sizeof path);
    const int fd = mkostemp(path, O_CLOEXEC);
    if (fd < 0)
        pm_syserror("can't create a temporary file", nullptr);
    unlink(path);
    return fd;
}

void write_all(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            pm_syserror("can't write a temporary file", nullptr);
        data += n;
        size -= static_cast<size_t>(n);
    }
}

// Reads the descriptor to its end a block at a time, handing each to take;
// a failed read ends the program with "<failure>: <reason>".
template <typename Take>
void each_block(int fd, const char* failure, Take take)
{
    static char block[128 * 1024];
    for (;;) {
        const ssize_t n = read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            pm_syserror(failure, nullptr);
        if (n == 0)
            return;
        take(block, static_cast<size_t>(n));
    }
}

// Standard input, copied whole to a temporary file: its path through
// /proc, which opens it afresh for each reader.
std::string copy_standard_input()
{
    const int fd = anonymous_file();
    each_block(0, "read error", [fd](const char* data, size_t size) { write_all(fd, data, size); });
    return "/proc/self/fd/" + std::to_string(fd);
}

struct body_store {
    std::string memory;
    int fd = -1;  // the spill file, once memory is full
};

void store_body(void* context, const char* data, size_t size)
{
    auto* store = static_cast<body_store*>(context);
    if (store->fd < 0 && store->memory.size() + size <= body_in_memory) {
        store->memory.append(data, size);
        return;
    }
    if (store->fd < 0) {
        store->fd = anonymous_file();
        write_all(store->fd, store->memory.data(), store->memory.size());
        store->memory.clear();
        store->memory.shrink_to_fit();
    }
    write_all(store->fd, data, size);
}

void raster_uri(void*, std::string* out, long width, long height, const unsigned char* bits)
{
    const std::string png = pbm_pngbytes(static_cast<int>(width), static_cast<int>(height), bits);
    *out += "data:image/png;base64,";
    pm_base64(out, reinterpret_cast<const unsigned char*>(png.data()), png.size());
}

void take_paragraph(void* context, text_paragraph&& paragraph, const text_styles& styles)
{
    html_paragraph(static_cast<html_writer*>(context), paragraph, styles);
}

} // namespace

int write_html(const char* name)
{
    const std::string path = std::strcmp(name, "-") == 0 ? copy_standard_input() : std::string(name);
    pm_stream in;
    if (!pm_open_stream(&in, path.c_str()))
        pm_syserror("can't open", name);
    doc_scanner pictures;
    if (!doc_open_file(&pictures, path.c_str()))
        pm_syserror("can't open", name);

    body_store body;
    html_writer writer;
    html_start(&writer, html_sink{store_body, raster_uri, &body});
    text_styles styles;
    text_summary summary;
    const char* failed =
        text_read_document(&in, &pictures, text_output{take_paragraph, &writer}, &styles, &summary);
    if (failed == nullptr)
        failed = doc_read_error(&pictures);
    if (failed != nullptr)
        pm_error(failed);
    if (!pm_close_stream(&in) || !doc_close(&pictures))
        pm_syserror("read error", nullptr);

    std::string head;
    std::string tail;
    html_finish(&writer, summary, &head, &tail);
    pm_writebytes(stdout, head.data(), head.size());
    if (body.fd >= 0) {
        if (lseek(body.fd, 0, SEEK_SET) != 0)
            pm_syserror("can't read a temporary file", nullptr);
        each_block(body.fd, "can't read a temporary file",
                   [](const char* data, size_t size) { pm_writebytes(stdout, data, size); });
        close(body.fd);
    } else {
        pm_writebytes(stdout, body.memory.data(), body.memory.size());
    }
    pm_writebytes(stdout, tail.data(), tail.size());
    pm_close(stdout);
    return 0;
}
