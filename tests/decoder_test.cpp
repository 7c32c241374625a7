// The row decoder on single rows held in memory.
#include "andrew_raster.h"
#include "edge.h"
#include "in_memory.h"
#include "isa_levels.h"
#include "reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct RowCase {
    std::string text;
    int n;
    std::vector<int> bytes;  // the destination after the call; -1: untouched
    int result;
    std::string rest;        // what the stream holds after the call
};

constexpr int U = -1;          // a byte the decoder must leave alone
constexpr unsigned char fill = 0x5A;

std::vector<int> rep(int value, int times) { return std::vector<int>(static_cast<size_t>(times), value); }
std::string times(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}
std::vector<int> cat(std::vector<int> a, const std::vector<int>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The row decoder at each level of the registry.
class DecodeRowAt : public EveryLevel {};
INSTANTIATE_TEST_SUITE_P(Level, DecodeRowAt, ::testing::ValuesIn(pm_isa_levels), level_name);

// Each case decodes text into n bytes that start out as `fill`.
const RowCase row_cases[] = {
    {"ff00G|", 3, {0xFF, 0x00, 0xFF}, '|', ""},
    {"z|", 3, {0, 0, 0}, '|', ""},
    {"Z|", 3, {0xFF, 0xFF, 0xFF}, '|', ""},
    {"g|G|", 2, {0x00, 0x00}, '|', "G|"},
    {"#a5|", 4, rep(0xA5, 4), '|', ""},
    {"/a5|", 16, rep(0xA5, 16), '|', ""},
    {"!a5|", 3, {0xA5, 0xA5, 0}, '|', ""},
    {":;|", 1, {0xAB}, '|', ""},
    {"?0|", 1, {0xF0}, '|', ""},
    {"aF|", 1, {0xAF}, '|', ""},
    {"a 5|", 1, {0xA5}, '|', ""},
    {"a\t5|", 1, {0xA5}, '|', ""},
    {"a\r5|", 1, {0xA5}, '|', ""},
    {"a\n5|", 1, {0xA5}, '|', ""},
    {std::string("a\0" "5|", 4), 1, {0xA5}, '|', ""},
    {"! \n a\t5|", 2, {0xA5, 0xA5}, '|', ""},
    {"a@5|", 2, {0, 0}, '|', ""},
    {"#Za5|", 22, cat(rep(0xFF, 20), {0xA5, 0}), '|', ""},
    {"!/ab|", 16, rep(0xAB, 16), '|', ""},
    {"/!ab|", 16, cat({0xAB, 0xAB}, rep(0, 14)), '|', ""},
    {"!a~bc|", 2, {0xBC, 0}, '|', ""},
    // every reset byte drops a pending digit
    {"a[5|a]5|", 1, {0}, '|', "a]5|"},
    {"a^b_c`d}e~f\x7f" "01|", 1, {0x01}, '|', ""},
    {"a\x80" "b\xff" "12|", 1, {0x12}, '|', ""},
    // full row: data ends the call, layout and reset do not
    {"ff00|", 1, {0xFF}, 0, "00|"},
    {"ffG|", 1, {0xFF}, 0, "G|"},
    {"ffg|", 1, {0xFF}, 0, "g|"},
    {"ff!|", 1, {0xFF}, 0, "!|"},
    {"ff  ~ |x", 1, {0xFF}, '|', "x"},
    {"|", 0, {}, '|', ""},
    {"0|", 0, {}, 0, "0|"},
    // object boundaries
    {"a5\\enddata", 3, {0xA5, 0, 0}, '\\', "\\enddata"},
    {"a5{", 2, {0xA5, 0}, '{', "{"},
    {"a{", 1, {0}, '{', "{"},
    // end of input leaves the rest untouched
    {"a5", 3, {0xA5, U, U}, EOF, ""},
    {"a", 2, {U, U}, EOF, ""},
    {"#", 2, {U, U}, EOF, ""},
    {"", 1, {U}, EOF, ""},
    // a long run of hex pairs, odd layout inside
    {"0123456789abcdef 0\t1|", 9, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x01}, '|', ""},
    // a pair's digits whole blocks of layout apart, in the middle of long runs
    {times("a5", 31) + "a" + std::string(129, ' ') + "b" + times("c3", 40) + "|", 72,
     cat(cat(rep(0xA5, 31), {0xAB}), rep(0xC3, 40)), '|', ""},
};

std::string row_name(const RowCase& c)
{
    std::string s;
    for (char byte : c.text) {
        const auto ch = static_cast<unsigned char>(byte);
        s += (ch >= 0x21 && ch < 0x7F) ? std::string(1, byte) : "\\x" + std::to_string(ch);
    }
    return "'" + s + "' n=" + std::to_string(c.n);
}

TEST_P(DecodeRowAt, Table)
{
    for (const RowCase& c : row_cases) {
        SCOPED_TRACE(row_name(c));
        pm_stream in;
        pm_openmem(&in, c.text.data(), c.text.size());
        std::vector<unsigned char> row(static_cast<size_t>(c.n) + 1, fill);
        int result = decode_raster_row(&in, row.data(), c.n);
        EXPECT_EQ(result, c.result);
        ASSERT_EQ(c.bytes.size(), static_cast<size_t>(c.n));
        for (size_t i = 0; i < c.bytes.size(); ++i)
            EXPECT_EQ(row[i], c.bytes[i] == U ? fill : c.bytes[i]) << "byte " << i;
        EXPECT_EQ(row[static_cast<size_t>(c.n)], fill) << "wrote past the row";
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(in.pos), static_cast<size_t>(in.end - in.pos)), c.rest);
    }
}

// Every byte value falls in the class the encoding gives it.
TEST(DecodeRow, EveryByteClass)
{
    for (int c = 0; c < 256; ++c) {
        SCOPED_TRACE(c);
        // "<c>7|" into 2 bytes, after a pending high digit 'a'.
        std::string text = {'a', static_cast<char>(c), '7', '|'};
        pm_stream in;
        pm_openmem(&in, text.data(), text.size());
        unsigned char row[2] = {fill, fill};
        int result = decode_raster_row(&in, row, 2);
        if (c <= 0x20) {  // layout: 'a' '7' still make a byte
            EXPECT_EQ(result, '|');
            EXPECT_EQ(row[0], 0xA7);
        } else if (c <= 0x2F) {  // repeat prefix: drops 'a', "7|" leaves a digit pending
            EXPECT_EQ(result, '|');
            EXPECT_EQ(row[0], 0);
        } else if (c <= 0x3F || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')) {
            int v = c <= 0x3F ? c - 0x30 : (c | 0x20) - 'a' + 10;
            EXPECT_EQ(result, '|');
            EXPECT_EQ(row[0], 0xA0 + v);
            EXPECT_EQ(row[1], 0);  // '7' pending at the row end
        } else if ((c >= 'G' && c <= 'Z') || (c >= 'g' && c <= 'z')) {
            // a run of one leaves room for the pending '7'; a longer one
            // fills the row, and '7' then ends the call
            const int b = c <= 'Z' ? 0xFF : 0x00;
            const bool one = c == 'G' || c == 'g';
            EXPECT_EQ(result, one ? '|' : 0);
            EXPECT_EQ(row[0], b);
            EXPECT_EQ(row[1], one ? 0 : b);
        } else if (c == '|') {
            EXPECT_EQ(result, '|');
            EXPECT_EQ(in.end - in.pos, 2);
        } else if (c == '\\' || c == '{') {
            EXPECT_EQ(result, c);
            EXPECT_EQ(*in.pos, c);
        } else {  // reset: 'a' dropped, '7' pending at the row end
            EXPECT_EQ(result, '|');
            EXPECT_EQ(row[0], 0);
        }
    }
}

// Decodes text with the decoder and with the stdio transcription: same
// result, same bytes, same bytes left unread.
void expect_same_as_reference(const std::string& text, int n)
{
    std::vector<unsigned char> want(static_cast<size_t>(n) + 1, fill), got(want);
    size_t want_consumed = 0;
    const int want_result = reference_decode_row(text, want.data(), n, &want_consumed);
    pm_stream in;
    pm_openmem(&in, text.data(), text.size());
    const int got_result = decode_raster_row(&in, got.data(), n);
    ASSERT_EQ(got_result, want_result) << "n=" << n << " text=" << text;
    ASSERT_EQ(got, want) << "n=" << n << " text=" << text;
    ASSERT_EQ(static_cast<size_t>(in.pos - reinterpret_cast<const unsigned char*>(text.data())), want_consumed)
        << "n=" << n << " text=" << text;
}

const std::string digits = "0123456789:;<=>?ABCDEFabcdef";

// Random rows, rich in long runs of digits (which are decoded in blocks)
// broken by every other kind of token.
TEST_P(DecodeRowAt, AgreesWithReferenceOnRandomDenseRows)
{
        std::mt19937 rng(5);
        const std::string others = "!#/GZgz \t\r\n@~\x80\xff[|\\{";
        auto pick = [&](const std::string& from) { return from[rng() % from.size()]; };
        for (int round = 0; round < 3000; ++round) {
            std::string text;
            const int segments = 1 + static_cast<int>(rng() % 8);
            for (int s = 0; s < segments; ++s) {
                const size_t run = rng() % 4 == 0 ? rng() % 4 : 8 + rng() % 80;
                for (size_t i = 0; i < run; ++i)
                    text += pick(digits);
                text += pick(others);
            }
            if (rng() % 4 != 0)
                text += '|';
            expect_same_as_reference(text, static_cast<int>(rng() % 70));
            if (testing::Test::HasFatalFailure())
                return;
        }
}

// Long dense rows, as a scanned photograph's: thousands of digits with
// layout now and then (a block's digits odd or even, a pair split across
// blocks), into rows wider or narrower than the digits make, ended by any
// other token or by the input's end.
TEST_P(DecodeRowAt, AgreesWithReferenceOnLongDenseRows)
{
    std::mt19937 rng(11);
    const std::string others = "!Gg@\\\x80|";
    auto pick = [&](const std::string& from) { return from[rng() % from.size()]; };
    for (int round = 0; round < 400; ++round) {
        std::string text;
        const size_t run = rng() % 20000;
        const auto layout_every = static_cast<unsigned>(2 + rng() % 200);
        for (size_t i = 0; i < run; ++i) {
            text += pick(digits);
            if (rng() % layout_every == 0)
                text.append(1 + rng() % 3, pick(" \t\n"));
        }
        if (rng() % 8 != 0)
            text += pick(others);
        text += "|";
        const int n = rng() % 2 ? static_cast<int>(run / 2) - 40 + static_cast<int>(rng() % 80)
                                : static_cast<int>(rng() % 12000);
        expect_same_as_reference(text, n < 0 ? 0 : n);
        if (testing::Test::HasFatalFailure())
            return;
    }
}

// Random rows of short tokens, as on a page: pairs, run letters and repeats
// with layout between them and, unless clean, now and then a pair split by
// layout, a prefix without its pair, a reset, a boundary, a long run of
// digits or of one run letter (a margin).
std::string random_page_row(std::mt19937& rng, int tokens, bool clean)
{
    auto pick = [&](const std::string& from) { return from[rng() % from.size()]; };
    std::string text;
    for (int t = 0; t < tokens; ++t) {
        switch (rng() % (clean ? 12 : 16)) {
        case 0: case 1: case 2: case 3: case 4:  // a pair
            text += pick(digits);
            text += pick(digits);
            break;
        case 5: case 6: case 7:  // a run letter
            text += static_cast<char>(rng() % 2 ? 'G' + rng() % 20 : 'g' + rng() % 20);
            break;
        case 8: case 9:  // a repeat
            text += static_cast<char>('!' + rng() % 15);
            text += pick(digits);
            text += pick(digits);
            break;
        case 10:  // layout
            if (clean && rng() % 4 != 0)
                break;
            text += pick(" \t\n\r");
            break;
        case 11:  // a pair and a run letter: most tokens write one byte
            text += pick(digits);
            text += pick(digits);
            text += pick("Ggh");
            break;
        case 12:  // a pair split by layout, or a digit alone
            text += pick(digits);
            if (rng() % 2)
                text += pick(" \t\n");
            break;
        case 13:  // a prefix alone, or before another prefix
            text += static_cast<char>('!' + rng() % 15);
            break;
        case 14:  // a reset
            text += pick("@~[]^_`}\x7f\x80\xff");
            break;
        default:  // a long run of digits or of one run letter, rarely a boundary
            if (rng() % 8 == 0) {
                text += pick("\\{");
            } else if (rng() % 2 == 0) {
                text += std::string(1 + rng() % 150, pick("GHYZghyz"));
            } else {
                for (size_t i = 0, run = 20 + rng() % 60; i < run; ++i)
                    text += pick(digits);
            }
            break;
        }
    }
    return text;
}

// Rows are long enough for the block decoders, and the room is sometimes
// too small, so that runs are cut and data arrives after a full row.
TEST_P(DecodeRowAt, AgreesWithReferenceOnRandomPageRows)
{
        std::mt19937 rng(11);
        for (int round = 0; round < 20000; ++round) {
            std::string text = random_page_row(rng, static_cast<int>(rng() % 200), false);
            if (rng() % 8 != 0)
                text += '|';
            const int n = rng() % 4 == 0 ? static_cast<int>(rng() % 40) : static_cast<int>(rng() % 2000);
            expect_same_as_reference(text, n);
            if (testing::Test::HasFatalFailure())
                return;
        }
}

// The bytes a row of whole tokens and layout between them writes.
int clean_row_bytes(const std::string& text)
{
    int bytes = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= '!' && c <= '/') {
            bytes += c - 31;
            i += 2;
        } else if (c >= 'G' && c <= 'Z') {
            bytes += c - 70;
        } else if (c >= 'g' && c <= 'z') {
            bytes += c - 102;
        } else if (c > ' ' && c != '|') {
            bytes += 1;
            i += 1;
        }
    }
    return bytes;
}

// Long clean rows, as a line of text is written: many tokens in every block
// and many blocks in a row, so that output is built in whole windows, tokens
// meet a window's end at every place, and a pair or a prefix is cut by a
// block's end. Now and then a row is longer than the stretch the decoder
// searches ahead of a block for the row's end, and half of those stop short
// of their '|'. The room is about what the row writes: a little less, just
// enough or more.
TEST_P(DecodeRowAt, AgreesWithReferenceOnLongTextRows)
{
        std::mt19937 rng(13);
        for (int round = 0; round < 4000; ++round) {
            const bool very_long = round % 40 == 0;
            const int tokens = very_long ? 2500 + static_cast<int>(rng() % 2500) : 100 + static_cast<int>(rng() % 700);
            const std::string text = random_page_row(rng, tokens, true) + (very_long && round % 80 == 0 ? "" : "|");
            const int full = clean_row_bytes(text);
            const int n = std::max(0, full - 40 + static_cast<int>(rng() % 80));
            expect_same_as_reference(text, n);
            if (testing::Test::HasFatalFailure())
                return;
        }
}

// Rows of run letters only, as a page's rules and blank rows are written:
// stretches of one colour of up to 40 letters (so some write more than 256
// bytes), now and then layout, then mostly '|', sometimes a boundary, a pair
// or nothing, and half the time the next row. The room is about what the
// row writes, or anything less.
TEST_P(DecodeRowAt, AgreesWithReferenceOnRunRows)
{
        std::mt19937 rng(17);
        for (int round = 0; round < 6000; ++round) {
            std::string text;
            bool black = rng() % 2 != 0;
            int full = 0;
            for (int stretches = static_cast<int>(rng() % 40); stretches > 0; --stretches) {
                for (int k = 1 + static_cast<int>(rng() % (rng() % 4 == 0 ? 40 : 8)); k > 0; --k) {
                    const int count = 1 + static_cast<int>(rng() % 20);
                    text += static_cast<char>((black ? 'F' : 'f') + count);
                    full += count;
                    if (rng() % 50 == 0)
                        text += " \t\n\r"[rng() % 4];
                }
                if (rng() % 8 != 0)
                    black = !black;
            }
            const unsigned ending = rng() % 16;
            text += ending < 12 ? "|" : ending == 12 ? "\\enddata" : ending == 13 ? "a5|" : "";
            if (rng() % 2 != 0)  // the next row: the row's last block is in hand whole
                text += std::string(70, 'z');
            const int n = rng() % 3 == 0 ? static_cast<int>(rng() % static_cast<unsigned>(full + 1))
                                         : std::max(0, full - 30 + static_cast<int>(rng() % 60));
            expect_same_as_reference(text, n);
            if (testing::Test::HasFatalFailure())
                return;
        }
}

// Rows one after another in one stream, the last cut short: the rows
// before it end in '|', which must not be taken for the last row's end, so
// that the last row leaves every byte past those it decodes untouched. The

// The least room into which the reference decodes text without a data byte
// left over (result 0): the room the row's tokens fill exactly.
int output_length(const std::string& text)
{
    int n = 0;  // the largest room found too small
    for (int step = 1 << 15; step > 0; step /= 2) {
        std::vector<unsigned char> row(static_cast<size_t>(n + step));
        size_t consumed = 0;
        if (reference_decode_row(text, row.data(), n + step, &consumed) == 0)
            n += step;
    }
    return n + 1;
}

// Tokens at every place around a block's end (bytes 58 to 67, and 122 to
// 131, the end of a block that follows one of text: where a pair across it
// is first taken on trust): pairs and a prefix's pair cut by the end or
// split by layout there, into rooms one short of, exactly, a little past
// and well past what they write; and a wide row of letters whose colour
// changes every token, which the stretch writer hands back to the block
// loop.
TEST_P(DecodeRowAt, BlockEdges)
{
    const std::string probes[] = {"a5", "!a5", "a 5", "! a5", "!a 5", "#Z", "G", "|", "~a5"};
    std::vector<int> places;
    for (int at = 58; at <= 67; ++at) {
        places.push_back(at);
        places.push_back(at + 64);
    }
    for (int at : places) {
        for (const std::string& probe : probes) {
            for (const std::string& filler : {std::string("Gg"), std::string("3c"), std::string("g!a5")}) {
                std::string text;
                while (text.size() < static_cast<size_t>(at))
                    text += filler;
                text.resize(static_cast<size_t>(at));
                if (filler == "3c" && at % 2 == 1)
                    text.back() = 'g';  // no digit left waiting for the probe
                // A long tail, and one short enough that the block after
                // the probe is not whole in hand.
                for (const std::string& tail : {times("hH7e", 20), times("hH7e", 5)}) {
                    const std::string row = text + probe + tail + "|";
                    const int exact = output_length(row);
                    for (int n : {exact - 1, exact, exact + 1, exact + 40, exact + 200})
                        if (n >= 0)
                            expect_same_as_reference(row, n);
                }
            }
        }
    }
    for (const std::string& text : {times("Gg", 1500) + "|", times("Zz", 700) + "a5|", times("GGg", 900) + "|"}) {
        const int exact = output_length(text);
        for (int n : {exact - 1, exact, exact + 1, exact + 64, 1024, 1100})
            expect_same_as_reference(text, n);
    }
}

// room is well past what each row writes.
TEST_P(DecodeRowAt, RowsInOneStreamLastCutShort)
{
        std::mt19937 rng(19);
        for (int round = 0; round < 300; ++round) {
            std::vector<std::string> rows;
            for (int r = static_cast<int>(rng() % 6); r >= 0; --r)
                rows.push_back(random_page_row(rng, 50 + static_cast<int>(rng() % 400), true) + "|");
            rows.back().pop_back();
            std::string text;
            for (const std::string& row : rows)
                text += row;
            pm_stream in;
            pm_openmem(&in, text.data(), text.size());
            for (const std::string& row : rows) {
                const int n = clean_row_bytes(row) + 200;
                std::vector<unsigned char> want(static_cast<size_t>(n), fill), got(want);
                size_t consumed = 0;
                const int want_result = reference_decode_row(row, want.data(), n, &consumed);
                ASSERT_EQ(decode_raster_row(&in, got.data(), n), want_result) << "round " << round;
                ASSERT_EQ(got, want) << "round " << round;
            }
        }
}

// Whole objects of many rows only checked, as a listing does, against
// reading them: rows that write exactly the room, one byte more or less, or
// well within it; clean or not; short and long, so that rows end at every
// place in a block and run across blocks; now and then a row's '|' missing,
// and the object cut short.
TEST_P(DecodeRowAt, CheckingAgreesWithReading)
{
    std::mt19937 rng(23);
    for (int round = 0; round < 1500; ++round) {
        const int n = 1 + static_cast<int>(rng() % (round % 3 == 0 ? 300 : 60));
        const int height = 1 + static_cast<int>(rng() % 40);
        std::string object = "\\begindata{raster,1}\n2 0 0 0 0 0 0 0\nbits 1 " + std::to_string(8 * n) + " " +
                             std::to_string(height) + "\n";
        for (int r = 0; r < height; ++r) {
            std::string row;
            const bool clean = rng() % 8 != 0;
            // Tokens until the row writes about n bytes.
            while (clean_row_bytes(row) < n - 20)
                row += random_page_row(rng, 1, true);
            if (!clean)
                row += random_page_row(rng, 1 + static_cast<int>(rng() % 3), false);
            // Then single bytes up to n, give or take one.
            const int want = n - 1 + static_cast<int>(rng() % 3);
            while (clean_row_bytes(row) < want)
                row += rng() % 2 ? "G" : "5a";
            if (rng() % 50 != 0)
                row += '|';
            if (rng() % 4 == 0)
                row += '\n';
            object += row;
        }
        object += "\n\\enddata{raster,1}\n";
        if (rng() % 10 == 0)
            object.resize(rng() % object.size());
        ASSERT_EQ(checking_disagrees(object.data(), object.size(), SIZE_MAX), "") << "round " << round << "\n" << object;
    }
}

// Narrow rows whose counts pass what a byte holds, or that run across
// blocks, after good rows of every length, so that each comes at every place
// in a block: checking agrees with reading whether the row fits or not.
TEST_P(DecodeRowAt, CheckingNarrowRowsAgreesWithReading)
{
    struct Case {
        int n;
        const char* row;
    };
    const Case cases[] = {
        {4, "zzzzzzzzzzzzz|"},                  // 260 bytes in a row of 4
        {4, "z z z z z z z z z z z z z z z z|"}, // the same, spread over blocks
        {8, "/Z/Z|"},                           // a repeat prefix's pair counts 16 times
        {32, "ZZff|"},                          // 41 bytes: one run too many
        {32, "Zlggggg|"},                       // 32 bytes exactly
        {32, "0 1 2 3 4 5 6 7 8 9 a b c d e f 0 1 2 3 4 5 6 7 8 9 a b c d e f "
             "0 1 2 3 4 5 6 7 8 9 a b c d e f 0 1 2 3 4 5 6 7 8 9 a b c d e f|"},  // 32 pairs, spaced out
        {33, "Zmgggggg|"},                      // just past the narrow rows
    };
    // White runs that write k bytes.
    const auto white = [](int k) {
        std::string runs(static_cast<size_t>(k / 20), 'z');
        if (k % 20 != 0)
            runs += static_cast<char>('g' + k % 20 - 1);
        return runs;
    };
    for (const Case& c : cases)
        for (int before = 0; before < 70; ++before) {
            std::string object = "\\begindata{raster,1}\n2 0 0 0 0 0 0 0\nbits 1 " + std::to_string(8 * c.n) +
                                 " " + std::to_string(before + 2) + "\n";
            // Good rows, of two lengths in the input.
            for (int i = 0; i < before; ++i)
                object += (i % 3 == 0 ? "00" : "G") + white(c.n - 1) + "|";
            object += std::string(c.row) + c.row + "\n\\enddata{raster,1}\n";
            ASSERT_EQ(checking_disagrees(object.data(), object.size(), SIZE_MAX), "")
                << "n " << c.n << ", " << before << " rows before\n" << object;
        }
}

// Bytes that arrive one read at a time decode as one piece: the decoder
// refills in the middle of tokens and pushes back across a refill.
TEST(DecodeRow, TokensAcrossRefills)
{
    const std::string text = "0a1b2c!3d\t4eG50|ab12|";
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::thread writer([&] {
        for (char c : text) {
            if (write(fds[1], &c, 1) != 1)
                break;
            usleep(200);
        }
        close(fds[1]);
    });
    pm_stream* in = pm_openr(("/dev/fd/" + std::to_string(fds[0])).c_str());
    unsigned char row[8];
    EXPECT_EQ(decode_raster_row(in, row, 8), '|');
    const unsigned char want[8] = {0x0A, 0x1B, 0x2C, 0x3D, 0x3D, 0x4E, 0xFF, 0x50};
    EXPECT_EQ(std::vector<unsigned char>(row, row + 8), std::vector<unsigned char>(want, want + 8));
    EXPECT_EQ(decode_raster_row(in, row, 1), 0);
    EXPECT_EQ(pm_getc(in), '1');
    writer.join();
    pm_close(in);
    close(fds[0]);
}

} // namespace
