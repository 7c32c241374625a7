// Unpacking raster rows into cells and packing cells into PBM rows agree with
// the per-pixel rule at every width, across the wide paths and their tails.
#include "isa_levels.h"
#include "edge.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

std::string written(bool plain, const std::vector<bit>& row)
{
    char* data = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&data, &size);
    pbm_writepbmrow(f, row.data(), static_cast<int>(row.size()), plain ? 1 : 0);
    std::fclose(f);
    std::string s(data, size);
    std::free(data);
    return s;
}

class Pixels : public EveryLevel {};
INSTANTIATE_TEST_SUITE_P(Level, Pixels, ::testing::ValuesIn(pm_isa_levels), level_name);

TEST_P(Pixels, UnpackAndPackFollowThePerPixelRule)
{
    std::vector<size_t> widths;
    for (size_t width = 1; width <= 300; ++width)
        widths.push_back(width);
    // 512 pixels and more reach the widest packing, 64 bytes at a time.
    for (size_t width : {511, 512, 513, 1023, 1024, 1030, 4100, 20001})
        widths.push_back(width);
    std::mt19937 rng(11);
    for (size_t width : widths) {
        SCOPED_TRACE(width);
        const size_t row_bytes = (width + 7) / 8;
        std::vector<unsigned char> bytes(row_bytes);
        for (unsigned char& b : bytes)
            b = static_cast<unsigned char>(rng());

        std::vector<bit> row(width + 1, 7);  // one guard cell past the row
        pm_unpackrow(bytes.data(), row.data(), width);
        ASSERT_EQ(row[width], 7) << "wrote past the row";
        row.pop_back();
        std::string plain;
        for (size_t c = 0; c < width; ++c) {
            bit expected = (bytes[c / 8] >> (7 - c % 8)) & 1;
            ASSERT_EQ(row[c], expected) << "cell " << c;
            if (c > 0 && c % 70 == 0)
                plain += '\n';
            plain += expected ? '1' : '0';
        }

        // Raw: the same bytes, with the bits beyond the width cleared.
        std::string raw(bytes.begin(), bytes.end());
        if (width % 8 != 0)
            raw.back() = static_cast<char>(raw.back() & (0xFF00 >> (width % 8)));
        EXPECT_EQ(written(false, row), raw);
        EXPECT_EQ(written(true, row), plain + "\n");
    }
}

} // namespace
