// Writes a large Andrew raster object to standard output, deterministically,
// for benchmarks.
//
//   gen_raster dense|page WIDTH HEIGHT [SEED]
//
// dense: random bytes, every byte as two hex digits, the row text wrapped
//        every 64 characters with a tab and a line feed: the worst case for a
//        decoder.
// page:  a scanned page: white margins, lines of text-like strokes, blank
//        bands between paragraphs, encoded as a writer would: runs of white
//        and black bytes as run letters, repeated bytes with a repeat prefix,
//        hex pairs for the rest.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "rows.h"

using bench::encode_dense;
using bench::encode_page;
using bench::page_row;

int main(int argc, char** argv)
{
    if (argc < 4 || (std::strcmp(argv[1], "dense") != 0 && std::strcmp(argv[1], "page") != 0)) {
        std::fprintf(stderr, "usage: gen_raster dense|page WIDTH HEIGHT [SEED]\n");
        return 2;
    }
    const bool dense = std::strcmp(argv[1], "dense") == 0;
    const long width = std::atol(argv[2]);
    const long height = std::atol(argv[3]);
    const unsigned seed = argc > 4 ? static_cast<unsigned>(std::atol(argv[4])) : 1u;
    if (width < 1 || height < 1 || width > 1000000 || height > 1000000) {
        std::fprintf(stderr, "gen_raster: width and height must be 1 to 1000000\n");
        return 2;
    }
    std::mt19937 rng(seed);
    std::printf("\\begindata{raster,1}\n2 0 65536 65536 0 0 %ld %ld\nbits 1 %ld %ld\n", width, height,
                width, height);
    const size_t row_bytes = static_cast<size_t>(width + 7) / 8;
    std::vector<unsigned char> row(row_bytes), line_template(row_bytes);
    std::string out;
    std::uniform_int_distribution<int> byte(0, 255);
    for (long y = 0; y < height; ++y) {
        out.clear();
        if (dense) {
            for (unsigned char& b : row)
                b = static_cast<unsigned char>(byte(rng));
            encode_dense(row, out);
        } else {
            page_row(rng, static_cast<size_t>(y), static_cast<size_t>(height), row, line_template);
            encode_page(row, out);
        }
        if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size())
            return 1;
    }
    std::printf("\\enddata{raster,1}\n");
    return std::fflush(stdout) == 0 ? 0 : 1;
}
