/*
 * Steps through a document held in memory, one embedded object per call, filling a Picture that
 * owns its pixel or image bytes until release_picture. A failed read still yields a Picture, with
 * message set, and the scanner moves on so the walk can continue. Raster faults come back by
 * longjmp through file-scope state, so raster reads must not overlap.
 */
#include "pictures.h"

#include "andrew_raster.h"
#include "tarnwick.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

namespace {

// While a raster is read, the reader's error reports jump back here. What
// the reader has handed out so far is kept outside the frame that jumps.
jmp_buf recover;
// A failed raster's message points here, so it lasts only until the next raster failure overwrites
// it.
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
    // Cleared first because the last good raster's bits now belong to its Picture, and the fault
    // path would free them again.
    got_width = got_height = 0;
    got_bits = nullptr;
    pm_stream in;
    pm_openmem(&in, scanner->data + object->begin, scanner->size - object->begin);
    if (setjmp(recover) != 0) {
        pm_set_error_handler(nullptr);
        std::free(got_bits);
        picture->message = failure;
        // A width still 0 leaves the -1 sizes set by next_picture.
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
    // Set before the failure check, so a faulty image still reports its type.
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

} // namespace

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
    // Nulling the pointers afterwards makes a second release harmless.
    std::free(picture->raster_bits);
    std::free(picture->image.bytes);
    picture->raster_bits = nullptr;
    picture->image.bytes = nullptr;
}

