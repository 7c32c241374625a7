// The document modes: list, convert one, or extract every picture of an
// Andrew Toolkit document. Pictures are numbered from 0 in document order,
// rasters and images together, bad ones included.
#include "andrew_document.h"
#include "driver.h"
#include "edge.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The characters of a listing's number at most (a long's digits and sign).
constexpr size_t number_max = 20;

void open_document(const char* name, doc_scanner* scanner)
{
    if (!doc_open_file(scanner, name))
        pm_syserror("can't open", name);
}

// The end of the document: a failed read is reported, the input closed.
void close_document(doc_scanner* scanner)
{
    const char* read_error = doc_read_error(scanner);
    if (read_error != nullptr)
        pm_error(read_error);
    if (!doc_close(scanner))
        pm_syserror("read error", nullptr);
}

// A listing's field and the space after it, put in place at o (the line's
// room made sure of beforehand): the line's fields took a tenth of a listing's
// time where pictures are small when each was appended to a string, with a
// copy call for each, and a twentieth before that as formatted prints.
char* put_field(char* o, long value)
{
    o = std::to_chars(o, o + number_max, value).ptr;
    *o++ = ' ';
    return o;
}

char* put_field(char* o, std::string_view text)
{
    std::memcpy(o, text.data(), text.size());
    o += text.size();
    *o++ = ' ';
    return o;
}

const char* extension(const Picture& picture, output_format format)
{
    switch (picture.object.kind) {
    case DOC_RASTER: return format == OUTPUT_PNG ? "png" : "pbm";
    case DOC_IMAGE: return picture.image.format == IMAGE_GIF ? "gif" : "jpg";
    case DOC_ZIP:
    case DOC_FIGURE:
    case DOC_FAD: break;
    }
    return "svg";
}

// Writes a good picture to file and closes it.
void write_to(FILE* file, const Picture& picture, output_format format)
{
    if (picture.object.kind == DOC_RASTER) {
        write_raster(file, static_cast<int>(picture.width), static_cast<int>(picture.height),
                     picture.raster_bits.get(), format);
        return;
    }
    if (picture.object.kind == DOC_IMAGE)
        pm_writebytes(file, picture.image.bytes.get(), picture.image.size);
    else
        pm_writebytes(file, picture.svg.data(), picture.svg.size());
    pm_close(file);
}

// The file being written by --extract, under its temporary name: removed if
// the program ends before it is complete, by an error or by a signal. It is
// the one place a signal handler can find it.
char temporary[4096 + 64];
volatile sig_atomic_t temporary_set = 0;

// The process's file creation mask, which the files written get, as if
// created under their own names.
mode_t creation_mask;

void remove_temporary()
{
    if (temporary_set != 0)
        unlink(temporary);
}

// A signal that ends the program: the temporary file goes first, then the
// signal does what it would have done.
void end_by_signal(int signal_number)
{
    remove_temporary();
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

void remove_temporary_on_signals()
{
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction action {};
        struct sigaction old {};
        sigaction(signal_number, nullptr, &old);
        if (old.sa_handler == SIG_IGN)  // ignored by whoever started us: stays so
            continue;
        action.sa_handler = end_by_signal;
        sigemptyset(&action.sa_mask);
        sigaction(signal_number, &action, nullptr);
    }
    // Past a file size limit a write fails with its reason instead of the
    // program being killed, so the temporary file is removed as for any
    // failed write.
    std::signal(SIGXFSZ, SIG_IGN);
}

// The temporary file, if any, goes when the program ends (remove_temporary).
[[noreturn]] void cannot_create(const char* path)
{
    pm_syserror("can't create", path);
}

// Writes the picture to path: under a temporary name in the same folder,
// renamed into place once whole, so that no partial file ever bears the name.
void write_file(const char* path, const Picture& picture, output_format format)
{
    if (std::snprintf(temporary, sizeof temporary, "%s.XXXXXX", path) >= static_cast<int>(sizeof temporary)) {
        errno = ENAMETOOLONG;  // a name cut short is no file of ours
        cannot_create(path);
    }
    // The signals that remove the file wait until its name is recorded.
    sigset_t ending;
    sigset_t before;
    sigemptyset(&ending);
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&ending, signal_number);
    sigprocmask(SIG_BLOCK, &ending, &before);
    const int fd = mkostemp(temporary, O_CLOEXEC);
    temporary_set = fd >= 0 ? 1 : 0;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (fd < 0)
        cannot_create(path);
    FILE* file = fdopen(fd, "wb");
    if (file == nullptr || fchmod(fd, 0666 & ~creation_mask) != 0)
        cannot_create(path);
    write_to(file, picture, format);
    if (rename(temporary, path) != 0)
        cannot_create(path);
    temporary_set = 0;
}

} // namespace

int list_pictures(const char* name)
{
    doc_scanner scanner;
    open_document(name, &scanner);
    doc_want_contents(&scanner, false);
    std::fputs("num type id width height depth line status\n", stdout);
    Picture picture;
    // The lines, gathered and written 64 KiB at a time.
    std::vector<char> lines(64 * 1024);
    size_t held = 0;
    for (long n = 0; next_picture(&scanner, &picture); ++n) {
        const std::string status = doc_status(picture);
        const std::string_view type = picture.type;
        // Six numbers, the type, the id and the status, each with its space.
        const size_t most = 6 * (number_max + 1) + type.size() + picture.object.id.size() + status.size() + 3;
        if (lines.size() - held < most) {
            pm_writebytes(stdout, lines.data(), held);
            held = 0;
            if (lines.size() < most)
                lines.resize(most);
        }
        char* o = lines.data() + held;
        o = put_field(o, n);
        o = put_field(o, type);
        o = put_field(o, picture.object.id);
        if (picture.width >= 0) {
            o = put_field(o, picture.width);
            o = put_field(o, picture.height);
        } else {
            o = put_field(o, "-");
            o = put_field(o, "-");
        }
        o = put_field(o, picture.object.depth);
        o = put_field(o, picture.object.line);
        std::memcpy(o, status.data(), status.size());
        o += status.size();
        *o++ = '\n';
        held = static_cast<size_t>(o - lines.data());
        release_picture(&picture);
    }
    // (Before a read error's message.)
    pm_writebytes(stdout, lines.data(), held);
    close_document(&scanner);
    pm_close(stdout);
    return 0;
}

int write_picture(const char* name, long number, output_format format)
{
    doc_scanner scanner;
    open_document(name, &scanner);
    Picture picture;
    long n = 0;
    for (;; ++n) {
        // The pictures before the one asked for are only passed over.
        doc_want_contents(&scanner, n == number);
        if (!next_picture(&scanner, &picture))
            break;
        if (n == number) {
            if (picture.message != nullptr)
                pm_error(doc_status(picture).c_str());
            if (!doc_close(&scanner))
                pm_syserror("read error", nullptr);
            write_to(stdout, picture, format);
            release_picture(&picture);
            return 0;
        }
        release_picture(&picture);
    }
    close_document(&scanner);
    char message[128];
    std::snprintf(message, sizeof message, "no object %ld: the document holds %ld object%s", number, n,
                  n == 1 ? "" : "s");
    pm_error(message);
}

int extract_pictures(const char* name, const char* root, output_format format)
{
    std::atexit(remove_temporary);
    remove_temporary_on_signals();
    creation_mask = umask(0);
    umask(creation_mask);
    doc_scanner scanner;
    open_document(name, &scanner);
    int status = 0;
    Picture picture;
    for (long n = 0; next_picture(&scanner, &picture); ++n) {
        if (picture.message != nullptr) {
            char message[640];
            std::snprintf(message, sizeof message, "object %ld (line %ld): %s", n, picture.object.line,
                          doc_status(picture).c_str());
            pm_message(message);
            status = 1;
            release_picture(&picture);
            continue;
        }
        char path[4096];
        if (std::snprintf(path, sizeof path, "%s-%03ld.%s", root, n, extension(picture, format)) >=
            static_cast<int>(sizeof path)) {
            errno = ENAMETOOLONG;
            cannot_create(root);
        }
        write_file(path, picture, format);
        release_picture(&picture);
    }
    close_document(&scanner);
    return status;
}
