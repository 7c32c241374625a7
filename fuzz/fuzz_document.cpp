// libFuzzer target: arbitrary bytes as a whole document, every picture read
// in-process. Each picture must come back good, with its size in range and
// its data (a drawing's SVG well-formed XML), or with one known message; the
// scan must move forward. The same
// bytes read from a file through a window of a few dozen bytes, once going
// back by seeking and once by keeping the bytes (as from a pipe), must give
// the same pictures with the same data; and only checking the pictures, as a
// listing does, the same pictures (but for a raster that reading could not
// find memory for). The whole document as HTML must be UTF-8 with no control
// byte, show only pictures the scanner numbered, and come out the same
// through a small window.
#include "andrew_document.h"
#include "in_memory.h"
#include "xml.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Every picture's row, and its data.
struct Listing {
    std::string rows;
    std::string data;
    bool operator==(const Listing&) const = default;
};

Listing read_all(doc_scanner* scanner, bool check)
{
    Listing all;
    Picture picture;
    uint64_t last_begin = 0;
    bool first = true;
    while (next_picture(scanner, &picture)) {
        const doc_object& object = picture.object;
        if (check) {
            // A bare zip file is picture 0, and the scan then starts over
            // from the file's beginning for the pictures in it.
            const bool bare = first && object.kind == DOC_ZIP && object.begin == 0 && object.id == "-";
            if ((!first && object.begin <= last_begin) || (doc_position(scanner) <= object.begin && !bare) ||
                object.depth < 0 || object.line < 1)
                std::abort();
            if (picture.message == nullptr) {
                if (object.kind == DOC_RASTER &&
                    (picture.raster_bits == nullptr || picture.width < 1 || picture.width > 1000000 ||
                     picture.height < 1 || picture.height > 1000000))
                    std::abort();
                if (object.kind == DOC_IMAGE && (picture.image.bytes == nullptr || picture.image.size == 0))
                    std::abort();
            } else if (pm_failure_of(picture.message) == PM_UNKNOWN || pm_failure_of(picture.message) == PM_READ_ERROR) {
                std::abort();
            }
            if (picture.message == nullptr &&
                (object.kind == DOC_ZIP || object.kind == DOC_FIGURE || object.kind == DOC_FAD) &&
                !is_well_formed_xml(picture.svg))
                std::abort();
        }
        first = false;
        last_begin = object.begin;
        all.rows += std::string(picture.type) + " " + object.id + " " + std::to_string(picture.width) + " " +
               std::to_string(picture.height) + " " + std::to_string(object.depth) + " " +
               std::to_string(object.line) + "\t" + (picture.message != nullptr ? picture.message : "ok") + "\n";
        if (picture.raster_bits != nullptr)
            all.data.append(reinterpret_cast<const char*>(picture.raster_bits.get()),
                       (static_cast<size_t>(picture.width) + 7) / 8 * static_cast<size_t>(picture.height));
        if (picture.image.bytes != nullptr)
            all.data.append(reinterpret_cast<const char*>(picture.image.bytes.get()), picture.image.size);
        all.data += picture.svg;
        release_picture(&picture);
    }
    if (doc_read_error(scanner) != nullptr)
        all.rows += doc_read_error(scanner);
    return all;
}

// Whether a listing without contents is the one with them: the same rows,
// but where reading a raster asked for more memory than there was, checking
// it (which asks for none) may find it good, or find what else is wrong.
bool same_but_memory(const std::string& checked, const std::string& read)
{
    size_t c = 0;
    size_t r = 0;
    while (c < checked.size() && r < read.size()) {
        const size_t c_end = checked.find('\n', c);
        const size_t r_end = read.find('\n', r);
        if (c_end == std::string::npos || r_end == std::string::npos)
            break;
        const std::string got = checked.substr(c, c_end - c);
        const std::string want = read.substr(r, r_end - r);
        const size_t tab = want.find('\t');
        if (got != want && (tab == std::string::npos || want.substr(tab + 1) != msg_out_of_memory ||
                            got.compare(0, tab + 1, want, 0, tab + 1) != 0))
            return false;
        c = c_end + 1;
        r = r_end + 1;
    }
    return checked.substr(c) == read.substr(r);
}

// UTF-8 throughout, no control byte but tab and line feed, and every
// data-num one of the pictures listed.
bool html_is_sound(const std::string& html, const std::string& rows)
{
    const long pictures = static_cast<long>(std::count(rows.begin(), rows.end(), '\n'));
    for (size_t i = 0; i < html.size();) {
        const auto c = static_cast<unsigned char>(html[i]);
        if (c < 0x20 && c != '\n' && c != '\t')
            return false;
        const size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 0;
        if (length == 0 || i + length > html.size())
            return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(html[i + k]) & 0xC0) != 0x80)
                return false;
        i += length;
    }
    for (size_t at = html.find("data-num=\""); at != std::string::npos; at = html.find("data-num=\"", at + 1))
        if (std::strtol(html.c_str() + at + 10, nullptr, 10) >= pictures)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    doc_scanner scanner;
    doc_open_memory(&scanner, data, size);
    const Listing want = read_all(&scanner, true);
    doc_close(&scanner);
    doc_open_memory(&scanner, data, size);
    doc_want_contents(&scanner, false);
    const Listing checked = read_all(&scanner, false);
    if (!same_but_memory(checked.rows, want.rows) || !checked.data.empty())
        std::abort();
    doc_close(&scanner);

    const int fd = memfd_create("document", MFD_CLOEXEC);
    if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size))
        std::abort();
    const std::string name = "/proc/self/fd/" + std::to_string(fd);
    for (const bool seek : {true, false}) {
        if (!doc_open_file(&scanner, name.c_str()))
            std::abort();
        doc_set_window(&scanner, 24 + size % 41);
        scanner.in.seekable = seek;  // without it, bytes are kept as from a pipe
        if (read_all(&scanner, false) != want)
            std::abort();
        doc_close(&scanner);
    }
    std::string message;
    const std::string html = html_of(data, size, &message);
    if (!message.empty() || !html_is_sound(html, want.rows))
        std::abort();
    if (html_of_file(name.c_str(), 24 + size % 41, &message) != html)
        std::abort();
    close(fd);
    return 0;
}
