// Reading the pictures of a document one after the other, each to its end
// or to the message it gets.
//
// A raster is read from its begin marker by the raster reader, exactly as a
// whole raster input is; a fault it reports comes back here instead of
// ending the program, and scanning goes on just after its begin marker, so
// that one bad picture hides no other. After a good one scanning goes on
// after its end marker.
#pragma once

#include "andrew_document.h"

struct Picture {
    doc_object object;
    const char* type;          // "raster", "gif", "jpeg", or "image" for another format
    const char* message;       // why it is bad; nullptr when good
    long width;                // -1 when unknown
    long height;
    unsigned char* raster_bits;  // a good raster's bits
    doc_image image;             // a good image's file
};

// Finds and reads the next picture; false at the end of the document. A
// good picture holds its raster or image file until release_picture.
bool next_picture(doc_scanner* scanner, Picture* picture);

void release_picture(Picture* picture);
