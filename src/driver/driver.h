// The converter's modes: one raster object, or the pictures of a document.
#pragma once

#include <cstdio>

enum output_format { OUTPUT_PBM, OUTPUT_PLAIN_PBM, OUTPUT_PNG };

// Writes a width x height raster (rows of (width + 7) / 8 packed bytes) to
// file in the given format, and closes the file.
void write_raster(FILE* file, int width, int height, const unsigned char* raster_bits, output_format format);

// The document modes. Each reads the whole document named (or "-") and
// returns the exit status.
int list_pictures(const char* name);
int write_picture(const char* name, long number, output_format format);
int extract_pictures(const char* name, const char* root, output_format format);

// --html: the whole document as one HTML file on standard output.
int write_html(const char* name);
