// The document modes: list, convert one, or extract every picture of an
// Andrew Toolkit document. Pictures are numbered from 0 in document order,
// rasters and images together, bad ones included.
#include "driver.h"
#include "pictures.h"
#include "tarnwick.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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

// The process's file creation mask, which the files written get, as if
// created under their own names.
mode_t creation_mask;

void remove_temporary()
{
    if (temporary[0] != '\0')
        unlink(temporary);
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
        temporary[0] = '\0';  // a name cut short is no file of ours
        errno = ENAMETOOLONG;
        cannot_create(path);
    }
    const int fd = mkostemp(temporary, O_CLOEXEC);
    if (fd < 0) {
        temporary[0] = '\0';
        cannot_create(path);
    }
    FILE* file = fdopen(fd, "wb");
    if (file == nullptr || fchmod(fd, 0666 & ~creation_mask) != 0)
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
