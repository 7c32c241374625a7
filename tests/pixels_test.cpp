// Unpacking raster rows into cells and packing cells into PBM rows agree with
// the per-pixel rule at every width, across the wide paths and their tails;
// the two PNG writers make the same image; a stream's line feeds are counted
// alike at every level; the processor's probe finds the level the
// compiler's own would.
#include "isa_levels.h"
#include "edge.h"
#include "isa_checks.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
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

// The program reads the processor's feature bits itself; the compiler's
// probe of the same features is the oracle.
TEST(Isa, ProbeFindsTheCompilersLevel)
{
    const bool has[] = PM_ISA_COMPILER_HAS_LEVELS;
    static_assert(std::size(has) == std::size(pm_isa_levels));
    pm_isa expected = PM_ISA_NONE;
    for (size_t i = 0; i < std::size(has); ++i)
        if (has[i])
            expected = pm_isa_levels[i];
    EXPECT_EQ(std::string(pm_isa_name(pm_isa_supported())), pm_isa_name(expected));
}

class Pixels : public EveryLevel {};
INSTANTIATE_TEST_SUITE_P(Level, Pixels, ::testing::ValuesIn(pm_isa_levels), level_name);

// Every stretch of up to 300 bytes from every start in a block, and stretches
// long enough that a byte's count is emptied before it wraps, the longest
// all line feeds.
TEST_P(Pixels, LineFeedsCountedAsByBytes)
{
    std::mt19937 rng(17);
    std::string text(400, ' ');
    for (char& c : text)
        c = rng() % 3 == 0 ? '\n' : static_cast<char>(rng() % 256);
    auto counted = [](const std::string& bytes, size_t from, size_t to) {
        pm_stream in;
        pm_openmem(&in, bytes.data(), bytes.size());
        in.pos += from;
        pm_count_lines(&in);
        return pm_line_feeds(&in, to);
    };
    for (size_t from = 0; from < 64; ++from)
        for (size_t to = from; to <= from + 300; ++to)
            ASSERT_EQ(counted(text, from, to), std::count(text.begin() + from, text.begin() + to, '\n'))
                << from << " to " << to;
    for (const std::string& long_one : {std::string(100000, '\n'), std::string(70001, 'x') + "\n"})
        EXPECT_EQ(counted(long_one, 3, long_one.size()), std::count(long_one.begin() + 3, long_one.end(), '\n'));
}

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

namespace {

// A PNG's pixels, one byte per pixel (0 black, 255 white), by libpng.
std::vector<unsigned char> png_pixels(const std::string& png, int* width, int* height)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
        return {};
    image.format = PNG_FORMAT_GRAY;
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
        return {};
    *width = static_cast<int>(image.width);
    *height = static_cast<int>(image.height);
    return pixels;
}

// The PNG made whole in memory for --html and the one written a row at a
// time: the same image, whatever the width's tail and the bits beyond it.
TEST(Png, MadeInMemoryAsWritten)
{
    std::mt19937 rng(5);
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{1, 1}, {7, 3}, {8, 2}, {9, 5}, {490, 305}, {1000, 1}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        std::vector<unsigned char> bits(static_cast<size_t>((w + 7) / 8 * h));
        for (unsigned char& b : bits)
            b = static_cast<unsigned char>(rng());
        char* data = nullptr;
        size_t size = 0;
        FILE* f = open_memstream(&data, &size);
        pbm_writepng(f, w, h, bits.data());
        std::fclose(f);
        const std::string written(data, size);
        std::free(data);
        int ww = 0, wh = 0, mw = 0, mh = 0;
        const std::vector<unsigned char> want = png_pixels(written, &ww, &wh);
        const std::vector<unsigned char> got = png_pixels(pbm_pngbytes(w, h, bits.data()), &mw, &mh);
        ASSERT_FALSE(got.empty()) << "libpng cannot read it";
        EXPECT_EQ(mw, w);
        EXPECT_EQ(mh, h);
        EXPECT_EQ(got, want);
    }
}

} // namespace
