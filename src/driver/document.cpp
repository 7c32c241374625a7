// The document modes: list, convert one, or extract every picture of an
// Andrew Toolkit document.
//
// Pictures are numbered from 0 in document order, rasters and images
// together, bad ones included. A raster is read from its begin marker by the
// raster reader, exactly as a whole raster input is; a fault it reports
// comes back here instead of ending the program, and scanning goes on just
// after its begin marker, so that one bad picture hides no other. After a
// good one scanning goes on after its end marker.
#include "andrew_document.h"
#include "andrew_raster.h"
#include "driver.h"
#include "tarnwick.h"

#include <cerrno>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Picture {
    doc_object object;
    const char* type;          // "raster", "gif", "jpeg", or "image" for another format
    const char* message;       // why it is bad; nullptr when good
    long width;                // -1 when unknown
    long height;
    unsigned char* raster_bits;  // a good raster's bits
    doc_image image;             // a good image's file
};

// While a raster is read, the reader's error reports jump back here. What
// the reader has handed out so far is kept outside the frame that jumps.
jmp_buf recover;
char failure[512];
int got_width;
int got_height;
unsigned char* got_bits;

[[noreturn]] void recover_from(const char* message)
{
    std::snprintf(failure, sizeof failure, "%s", message);
    std::longjmp(recover, 1);
}

// Reads the raster at the scanner's object into *picture and moves the
// scanner on.
void read_raster(doc_scanner* scanner, Picture* picture)
{
    const doc_object* object = &picture->object;
    got_width = got_height = 0;
    got_bits = nullptr;
    pm_stream in;
    pm_openmem(&in, scanner->data + object->begin, scanner->size - object->begin);
    if (setjmp(recover) != 0) {
        pm_set_error_handler(nullptr);
        std::free(got_bits);
        picture->message = failure;
        if (got_width > 0) {
            picture->width = got_width;
            picture->height = got_height;
        }
        doc_skip_marker(scanner, object);
        return;
    }
    pm_set_error_handler(recover_from);
    read_raster_object(&in, &got_width, &got_height, &got_bits);
    pm_set_error_handler(nullptr);
    picture->width = got_width;
    picture->height = got_height;
    picture->raster_bits = got_bits;
    doc_resume_at(scanner, static_cast<size_t>(in.pos - scanner->data));
}

void read_image(doc_scanner* scanner, Picture* picture)
{
    picture->message = doc_read_image(scanner, &picture->object, &picture->image);
    switch (picture->image.format) {
    case IMAGE_GIF: picture->type = "gif"; break;
    case IMAGE_JPEG: picture->type = "jpeg"; break;
    case IMAGE_OTHER: picture->type = "image"; break;
    }
    if (picture->message != nullptr) {
        doc_skip_marker(scanner, &picture->object);
        return;
    }
    picture->width = picture->image.width;
    picture->height = picture->image.height;
    doc_resume_at(scanner, picture->image.end);
}

// Finds and reads the next picture; false at the end of the document.
bool next_picture(doc_scanner* scanner, Picture* picture)
{
    *picture = Picture{};
    picture->width = picture->height = -1;
    if (!doc_next_object(scanner, &picture->object))
        return false;
    if (picture->object.kind == DOC_RASTER) {
        picture->type = "raster";
        read_raster(scanner, picture);
    } else {
        read_image(scanner, picture);
    }
    return true;
}

void release_picture(Picture* picture)
{
    std::free(picture->raster_bits);
    std::free(picture->image.bytes);
    picture->raster_bits = nullptr;
    picture->image.bytes = nullptr;
}

void open_document(const char* name, doc_scanner* scanner)
{
    const unsigned char* data;
    size_t size;
    pm_readwhole(name, &data, &size);
    doc_open(scanner, data, size);
}

const char* extension(const Picture& picture, output_format format)
{
    if (picture.object.kind == DOC_RASTER)
        return format == OUTPUT_PNG ? "png" : "pbm";
    return picture.image.format == IMAGE_GIF ? "gif" : "jpg";
}

// Writes a good picture to file and closes it.
void write_to(FILE* file, const Picture& picture, output_format format)
{
    if (picture.object.kind == DOC_RASTER) {
        write_raster(file, static_cast<int>(picture.width), static_cast<int>(picture.height),
                     picture.raster_bits, format);
        return;
    }
    pm_writebytes(file, picture.image.bytes, picture.image.size);
    pm_close(file);
}

// The file being written by --extract, under its temporary name: removed if
// the program ends before it is complete.
char temporary[4096 + 64];

void remove_temporary()
{
    if (temporary[0] != '\0')
        unlink(temporary);
}

[[noreturn]] void cannot_create(const char* path)
{
    char message[4096 + 256];
    std::snprintf(message, sizeof message, "can't create %s: %s", path, std::strerror(errno));
    remove_temporary();
    temporary[0] = '\0';
    pm_error(message);
}

// Writes the picture to path: under a temporary name in the same folder,
// renamed into place once whole, so that no partial file ever bears the name.
void write_file(const char* path, const Picture& picture, output_format format)
{
    static const mode_t mask = [] {
        const mode_t m = umask(0);
        umask(m);
        return m;
    }();
    if (std::snprintf(temporary, sizeof temporary, "%s.XXXXXX", path) >= static_cast<int>(sizeof temporary)) {
        errno = ENAMETOOLONG;
        cannot_create(path);
    }
    const int fd = mkostemp(temporary, O_CLOEXEC);
    if (fd < 0) {
        temporary[0] = '\0';
        cannot_create(path);
    }
    FILE* file = fdopen(fd, "wb");
    if (file == nullptr || fchmod(fd, 0666 & ~mask) != 0)
        cannot_create(path);
    write_to(file, picture, format);
    if (rename(temporary, path) != 0)
        cannot_create(path);
    temporary[0] = '\0';
}

} // namespace

int list_pictures(const char* name)
{
    doc_scanner scanner;
    open_document(name, &scanner);
    std::printf("num type id width height depth line status\n");
    Picture picture;
    for (long n = 0; next_picture(&scanner, &picture); ++n) {
        char width[24] = "-";
        char height[24] = "-";
        if (picture.width >= 0) {
            std::snprintf(width, sizeof width, "%ld", picture.width);
            std::snprintf(height, sizeof height, "%ld", picture.height);
        }
        std::printf("%ld %s %s %s %s %d %ld %s\n", n, picture.type, picture.object.id, width, height,
                    picture.object.depth, picture.object.line,
                    picture.message != nullptr ? picture.message : "ok");
        release_picture(&picture);
    }
    doc_close(&scanner);
    pm_close(stdout);
    return 0;
}

int write_picture(const char* name, long number, output_format format)
{
    doc_scanner scanner;
    open_document(name, &scanner);
    Picture picture;
    long n = 0;
    for (; next_picture(&scanner, &picture); ++n) {
        if (n == number) {
            if (picture.message != nullptr)
                pm_error(picture.message);
            write_to(stdout, picture, format);
            return 0;
        }
        release_picture(&picture);
    }
    char message[128];
    std::snprintf(message, sizeof message, "no object %ld: the document holds %ld object%s", number, n,
                  n == 1 ? "" : "s");
    pm_error(message);
}

int extract_pictures(const char* name, const char* root, output_format format)
{
    std::atexit(remove_temporary);
    doc_scanner scanner;
    open_document(name, &scanner);
    int status = 0;
    Picture picture;
    for (long n = 0; next_picture(&scanner, &picture); ++n) {
        if (picture.message != nullptr) {
            char message[640];
            std::snprintf(message, sizeof message, "object %ld (line %ld): %s", n, picture.object.line,
                          picture.message);
            pm_message(message);
            status = 1;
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
    doc_close(&scanner);
    return status;
}
