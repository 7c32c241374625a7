// Benchmark rows: a scanned-page model and the two encodings, shared by the
// object generator and the micro-benchmarks.
#pragma once

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace bench {

inline const char hex[] = "0123456789abcdef";

inline void put_hex(std::string& out, unsigned char b)
{
    out += hex[b >> 4];
    out += hex[b & 15];
}

inline void encode_dense(const std::vector<unsigned char>& row, std::string& out)
{
    size_t column = 0;
    for (unsigned char b : row) {
        put_hex(out, b);
        column += 2;
        if (column == 64) {
            out += "\t\n";
            column = 0;
        }
    }
    out += "|\n";
}

// Runs of a byte: white and black as run letters of up to 20, any other byte
// repeated 2 to 16 times with a prefix, single bytes as hex pairs.
inline void encode_page(const std::vector<unsigned char>& row, std::string& out)
{
    size_t i = 0;
    while (i < row.size()) {
        unsigned char b = row[i];
        size_t run = 1;
        while (i + run < row.size() && row[i + run] == b)
            ++run;
        i += run;
        if (b == 0x00 || b == 0xFF) {
            const char first = b == 0x00 ? 'g' : 'G';
            for (; run >= 20; run -= 20)
                out += static_cast<char>(first + 19);
            if (run > 0)
                out += static_cast<char>(first + static_cast<char>(run - 1));
            continue;
        }
        for (; run >= 2; run -= std::min<size_t>(run, 16)) {
            out += static_cast<char>(31 + std::min<size_t>(run, 16));
            put_hex(out, b);
        }
        if (run == 1)
            put_hex(out, b);
    }
    out += " |\n";
}

// One row of a page: margins white; inside a text line, words of strokes.
inline void page_row(std::mt19937& rng, size_t y, size_t height, std::vector<unsigned char>& row,
              std::vector<unsigned char>& line_template)
{
    const size_t n = row.size();
    std::fill(row.begin(), row.end(), 0);
    const size_t margin = n / 12;
    const size_t top = height / 14;
    if (y < top || y >= height - top)
        return;
    const size_t line_height = 48, ink = 30;
    const size_t in_line = (y - top) % line_height;
    const size_t line = (y - top) / line_height;
    if (line % 9 == 8 || in_line >= ink)  // paragraph break or leading
        return;
    if (in_line == 0) {  // a new line of words; its rows vary slightly
        std::uniform_int_distribution<int> byte(0, 255), word(3, 14), gap(1, 3), kind(0, 9);
        std::fill(line_template.begin(), line_template.end(), 0);
        size_t x = margin;
        while (x < n - margin) {
            size_t w = static_cast<size_t>(word(rng));
            for (size_t k = 0; k < w && x < n - margin; ++k, ++x) {
                int t = kind(rng);
                line_template[x] = t < 3 ? 0xFF : t < 5 ? 0x00 : static_cast<unsigned char>(byte(rng));
            }
            x += static_cast<size_t>(gap(rng));
        }
    }
    std::uniform_int_distribution<int> flip(0, 15);
    for (size_t x = margin; x < n - margin; ++x) {
        unsigned char b = line_template[x];
        if (b != 0 && b != 0xFF && flip(rng) == 0)
            b = static_cast<unsigned char>(b ^ (1u << (flip(rng) & 7)));
        row[x] = b;
    }
}

} // namespace bench
