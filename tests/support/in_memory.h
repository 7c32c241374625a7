// The whole conversion in-process, over bytes in memory: for the fuzz target,
// its replay main and the mutation sweep. Error reports come back as results
// instead of ending the process.
#pragma once

#include <cstddef>
#include <string>

enum class Outcome { converted, rejected, too_large };

// Converts data[0 .. size-1]. On success *pbm is the raw PBM image; on a
// fault *message is the one message reported. An object that claims more
// than max_pixels is not converted (too_large), so that a claimed huge image
// costs no memory.
Outcome convert_in_memory(const void* data, size_t size, size_t max_pixels, std::string* pbm,
                          std::string* message);

// Reads the header "P4\n<width> <height>\n" exactly as the writer lays it
// out; *header is its length. The raster bytes after it may be anything.
bool parse_raw_pbm_header(const std::string& pbm, int* width, int* height, size_t* header);

// Whether pbm is a raw PBM whose data is exactly as long as its header says.
bool is_well_formed_pbm(const std::string& pbm);

// Whether message is one the converter can give for a faulty object.
bool is_known_message(const std::string& message);

// Reads the object at data both whole and only checking it: "" when the two
// agree on the message, the size and where they stop, else what each gave.
// An object that claims more than max_pixels is not read ("").
std::string checking_disagrees(const void* data, size_t size, size_t max_pixels);

// The document as --html writes it, each raster's data: URI given as
// "raster:WxH", read from memory, or from the named file through a window of
// window bytes (0: the usual) for both the text and its pictures. Returns ""
// with *message set when reading failed.
std::string html_of(const void* data, size_t size, std::string* message);
std::string html_of_file(const char* name, size_t window, std::string* message);
