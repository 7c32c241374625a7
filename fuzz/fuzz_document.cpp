// libFuzzer target: arbitrary bytes as a whole document, every picture read
// in-process. Each picture must come back good, with its size in range and
// its data, or with one known message; the scan must move forward.
#include "andrew_document.h"
#include "in_memory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    doc_scanner scanner;
    doc_open_memory(&scanner, data, size);
    Picture picture;
    uint64_t last_begin = 0;
    bool first = true;
    while (next_picture(&scanner, &picture)) {
        const doc_object& object = picture.object;
        if ((!first && object.begin <= last_begin) || doc_position(&scanner) <= object.begin || object.depth < 0 ||
            object.line < 1)
            std::abort();
        first = false;
        last_begin = object.begin;
        if (picture.message == nullptr) {
            if (object.kind == DOC_RASTER &&
                (picture.raster_bits == nullptr || picture.width < 1 || picture.width > 1000000 ||
                 picture.height < 1 || picture.height > 1000000))
                std::abort();
            if (object.kind == DOC_IMAGE && (picture.image.bytes == nullptr || picture.image.size == 0))
                std::abort();
        } else if (!is_known_message(picture.message) && std::strcmp(picture.message, msg_bad_image) != 0 &&
                   std::strcmp(picture.message, msg_image_format) != 0) {
            std::abort();
        }
        release_picture(&picture);
    }
    doc_close(&scanner);
    return 0;
}
