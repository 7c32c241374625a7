// The converter as a whole, run as a process: objects in, PBM or one message out.
#include "andrew_raster.h"
#include "in_memory.h"
#include "run_program.h"
#include "samples.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The tables below build their inputs from these three strings at namespace scope, and such
// objects are initialised in the order they stand in the file. The strings must therefore stay
// above the tables, or the inputs would be put together from strings not yet constructed.
const std::string begin = "\\begindata{raster,2}\n";
// The version comes first, then seven more numbers. One good case takes header.substr(2) to put a
// version of its own in front, so the version here has to stay one digit and one space.
const std::string header = "2 0 0 0 0 0 0 0\n";
const std::string end_marker = "\\enddata{raster,2}\n";

// An object with the usual framing around the given dimension line and rows.
std::string object(const std::string& dims, const std::string& rows)
{
    // Nothing is added between the parts: dims brings its own line feed, or a plain space when the
    // first row is to follow on the same line.
    return begin + header + dims + rows + end_marker;
}

// The expected image is spelled out as one string per row, '1' for black and '0' for white, so a
// case can be checked by eye against its hex digits.
struct GoodCase {
    const char* what;
    std::string input;
    int w, h;
    std::vector<std::string> pixels;
};

// In the run cases H gives two black bytes, G one, g one white byte, and ! doubles the byte after
// it: "!f0g" is f0 f0 00, 24 pixels. "Nff" is eight black bytes and ff, nine bytes for 72 pixels.
// With no height on the bits line, "1ff|" yields height 1 and then the row ff. The identifiers of
// the begin and end markers need not match, as the pairs -5 and 2, and 7 and 9, show. The NUL case
// passes its length, since a bare literal would end at the NUL.
const GoodCase good_cases[] = {
    {"the six-line example", object("bits 2 10 2\n", "ffc0|\n0080|\n"), 10, 2, {"1111111111", "0000000010"}},
    {"most significant bit leftmost", object("bits 2 8 1\n", "81|\n"), 8, 1, {"10000001"}},
    {"width 9 spans two bytes", object("bits 2 9 2\n", "ff80|\n007f|\n"), 9, 2, {"111111111", "000000000"}},
    {"width 1 takes the top bit", object("bits 2 1 2\n", "80|\n7f|\n"), 1, 2, {"1", "0"}},
    {"short rows are padded white", object("bits 2 16 1\n", "G|\n"), 16, 1, {"1111111100000000"}},
    {"signs on every number", "\\begindata{raster,-5}\n+2\n+1 -2 3 4 5 6 7\nbits -3 +8 +1\nff|\n" + end_marker, 8, 1, {"11111111"}},
    {"whitespace before the identifiers", "\\begindata{raster, \t7}\n2 0 0 0 0 0 0 0\nbits 2 8 1\n0f|\n\\enddata{raster,  9}\n", 8, 1, {"00001111"}},
    {"text after the header numbers", begin + "2 0 0 0 0 0 0 0 anything | { here\nbits 1 8 1\nf0|\n" + end_marker, 8, 1, {"11110000"}},
    {"a backslash in the header line ends it", begin + "2 0 0 0 0 0 0 0 x\\bits 1 8 1\nf0|\n" + end_marker, 8, 1, {"11110000"}},
    {"height from the first row's digits", object("bits 2 8\n", "1ff|\n"), 8, 1, {"11111111"}},
    {"rows on the dimension line", object("bits 2 8 1 ", "3c|"), 8, 1, {"00111100"}},
    {"version far beyond int", begin + "99999999999\n" + header.substr(2) + "bits 1 8 1\n01|\n" + end_marker, 8, 1, {"00000001"}},
    {"dimensions after many leading zeros", object("bits 2 00000000000000000000008 0000000000000000000001\n", "ff|\n"), 8, 1,
     {"11111111"}},
    {"stray text in the gap", object("bits 2 8 1\n", "ff|\n| { ff| junk\n"), 8, 1, {"11111111"}},
    {"nothing after the end marker is read", object("bits 2 8 1\n", "ff|\n") + "\\begindata{raster,3}\ngarbage", 8, 1, {"11111111"}},
    {"keyword with a NUL as its fifth byte", begin + header + std::string("bits\0 1 8 1\nff|\n", 15) + end_marker, 8, 1, {"11111111"}},
    {"runs and repeats", object("bits 2 24 2\n", "HG|\n!f0g|\n"), 24, 2, {std::string(24, '1'), "111100001111000000000000"}},
    {"rows the same as the one before, then not", object("bits 2 72 6\n", "Nff|\nNff|\nn01|\nn01|\nNff|\nn01|\n"), 72, 6,
     {std::string(72, '1'), std::string(72, '1'), std::string(71, '0') + "1", std::string(71, '0') + "1", std::string(72, '1'),
      std::string(71, '0') + "1"}},
};

// Each case is a process of its own, so no state can carry over from one object to the next;
// ParsesInProcess covers the shared process.
TEST(Program, ConvertsObjects)
{
    for (const GoodCase& c : good_cases) {
        // Names the case in a failure message; the checks are EXPECTs, so one bad case does not
        // hide those after it.
        SCOPED_TRACE(c.what);
        ProgramRun run = run_program({}, c.input);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out, raw_pbm(c.w, c.h, c.pixels));
    }
}

// A million is the largest width and height taken; bad_cases holds 1000001 for both. A bare "|" is
// a row with no data, padded white to its full width.
TEST(Program, LargestDimensions)
{
    // 1000000 x 1 and 1 x 1000000, every row white.
    ProgramRun wide = run_program({}, object("bits 2 1000000 1\n", "|\n"));
    EXPECT_EQ(wide.status, 0);
    // 1000000 pixels pack into 125000 bytes with no bits left over.
    EXPECT_EQ(wide.out, "P4\n1000000 1\n" + std::string(125000, '\0'));

    std::string rows;
    // Rows need no line feed between them: the bar alone ends a row.
    for (int i = 0; i < 1000000; ++i)
        rows += "|";
    ProgramRun tall = run_program({}, object("bits 2 1 1000000\n", rows));
    EXPECT_EQ(tall.status, 0);
    // A row one pixel wide still fills a whole byte, hence a million bytes here against 125000 for
    // the wide image.
    EXPECT_EQ(tall.out, "P4\n1 1000000\n" + std::string(1000000, '\0'));
}

// The message is the parser's bare text. RejectsFaultyObjects adds the program's name and the line
// feed, while ParsesInProcess compares it as it stands.
struct BadCase {
    const char* what;
    std::string input;
    const char* message;
};

const char* const not_raster = "input file not Andrew raster object";
const char* const too_old = "version too old to parse";
const char* const keyword = "keyword is not bits!";
const char* const bad_size = "bad width or height";
const char* const premature = "premature EOF";
const char* const bad_format = "bad format";
const char* const no_end = "missing end-of-object marker";

// The cases go through the object from front to back. The two wrapping widths are 2^32 + 8 and
// 2^64 + 8, which would pass for 8 if the number were cut to 32 or 64 bits. Too few rows give
// bad_format when the end marker stands where a row is due, but premature when the input just
// stops. A row of width 8 holds one byte, so the second byte in "ff00|" or "ffg|" is one too many.
// CR LF lines get through the header and rows and fail only at the end marker.
const BadCase bad_cases[] = {
    {"empty input", "", not_raster},
    {"leading whitespace", " " + object("bits 2 8 1\n", "ff|\n"), not_raster},
    {"space before the brace", "\\begindata{raster,2 }\n" + header + "bits 2 8 1\nff|\n" + end_marker, not_raster},
    {"CR LF after the begin marker", "\\begindata{raster,2}\r\n" + header + "bits 2 8 1\nff|\n" + end_marker, not_raster},
    {"no identifier", "\\begindata{raster,}\n" + header + "bits 2 8 1\nff|\n" + end_marker, not_raster},
    {"sign without digits", "\\begindata{raster,-}\n", not_raster},
    {"another object", "\\begindata{text,2}\n", not_raster},
    {"version 1", begin + "1 0 0 0 0 0 0 0\nbits 2 8 1\nff|\n" + end_marker, too_old},
    {"version 0", begin + "0\n", too_old},
    {"version negative", begin + "-2\n", too_old},
    {"version missing", begin + "x\n", too_old},
    {"version at end of input", begin, too_old},
    {"keyword BITS", object("BITS 2 8 1\n", "ff|\n"), keyword},
    {"keyword bit", object("bit 2 8 1\n", "ff|\n"), keyword},
    {"keyword bitsy", object("bitsy 2 8 1\n", "ff|\n"), keyword},
    {"keyword bitmap", object("bitmap 2 8 1\n", "ff|\n"), keyword},
    {"no keyword", begin + header, keyword},
    {"fewer than seven header numbers", begin + "2 0 0 0\nbits 2 8 1\nff|\n" + end_marker, keyword},
    {"width 0", object("bits 2 0 1\n", "ff|\n"), bad_size},
    {"width -1", object("bits 2 -1 1\n", "ff|\n"), bad_size},
    {"width 1000001", object("bits 2 1000001 1\n", "ff|\n"), bad_size},
    {"height 0", object("bits 2 8 0\n", "ff|\n"), bad_size},
    {"height 1000001", object("bits 2 8 1000001\n", "ff|\n"), bad_size},
    {"width that wraps to 8 in 32 bits", object("bits 2 4294967304 1\n", "ff|\n"), bad_size},
    {"width that wraps to 8 in 64 bits", object("bits 2 18446744073709551624 1\n", "ff|\n"), bad_size},
    {"no dimensions", begin + header + "bits\n", bad_size},
    {"one dimension", begin + header + "bits 2 8\n", bad_size},
    {"end of input after the dimensions", begin + header + "bits 2 8 2\n", premature},
    {"end of input inside a row", begin + header + "bits 2 8 2\nff|\n0", premature},
    {"end of input between rows", begin + header + "bits 2 8 2\nff|\n", premature},
    {"fewer rows than the height", object("bits 2 8 2\n", "ff|\n"), bad_format},
    {"left brace in a row", object("bits 2 8 1\n", "f{f|\n"), bad_format},
    {"data after a full row", object("bits 2 8 1\n", "ff00|\n"), bad_format},
    {"run after a full row", object("bits 2 8 1\n", "ffg|\n"), bad_format},
    {"no end marker", begin + header + "bits 2 8 1\nff|\n", no_end},
    {"stray backslash in the gap", object("bits 2 8 1\n", "ff|\n\\"), no_end},
    {"end marker without its line feed", begin + header + "bits 2 8 1\nff|\n\\enddata{raster,2}", no_end},
    {"CR before the final line feed", begin + header + "bits 2 8 1\nff|\n\\enddata{raster,2}\r\n", no_end},
    {"whitespace before the end marker's brace", begin + header + "bits 2 8 1\nff|\n\\enddata {raster,2}\n", no_end},
    {"CR LF lines after the begin marker", begin + "2 0 0 0 0 0 0 0\r\nbits 2 8 1\r\nff|\r\n\\enddata{raster,2}\r\n", no_end},
};

TEST(Program, RejectsFaultyObjects)
{
    for (const BadCase& c : bad_cases) {
        SCOPED_TRACE(c.what);
        ProgramRun run = run_program({}, c.input);
        EXPECT_EQ(run.status, 1);
        // Holds also for faults found after good rows, such as a missing end marker: no part of an
        // image may be out by then.
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, std::string("andrew2pbm: ") + c.message + "\n");
    }
}

// The same objects through parse_raster_object, one after the other in this
// process: the program's message, nothing left allocated (the sanitized
// build checks for leaks at exit), the process going on; the bits line's
// size once that line was accepted. Every good object comes back whole.
TEST(Program, ParsesInProcess)
{
    for (const BadCase& c : bad_cases) {
        SCOPED_TRACE(c.what);
        pm_stream in;
        pm_openmem(&in, c.input.data(), c.input.size());
        // Starting from -1 shows that the parser sets both sizes itself, even when it fails before
        // the bits line.
        int width = -1;
        int height = -1;
        // A non-null pointer that is not from the heap: the parser must overwrite it with null on
        // failure, and must neither keep nor free what the caller had there.
        unsigned char* bits = reinterpret_cast<unsigned char*>(&in);
        const char* message = parse_raster_object(&in, &width, &height, &bits);
        // Fatal, because a null message means success and the string built from it below needs a
        // real one.
        ASSERT_NE(message, nullptr);
        EXPECT_STREQ(message, c.message);
        EXPECT_EQ(bits, nullptr);
        const std::string got = message;
        // These three messages can arise only once the dimensions were accepted. The comparison is
        // by text, since got is a std::string.
        const bool after_bits_line = got == premature || got == bad_format || got == no_end;
        // A true equivalence: a positive size with an earlier message fails the test, and so does
        // a late message without one.
        EXPECT_EQ(width > 0 && height > 0, after_bits_line) << width << " x " << height;
        if (!after_bits_line) {
            // Left untouched, the two would add up to -2.
            EXPECT_EQ(width + height, 0);
        }
    }
    for (const GoodCase& c : good_cases) {
        SCOPED_TRACE(c.what);
        pm_stream in;
        pm_openmem(&in, c.input.data(), c.input.size());
        int width = 0;
        int height = 0;
        unsigned char* bits = nullptr;
        // Null is the parser's sign of success; the size and the rows are worth reading only then.
        ASSERT_EQ(parse_raster_object(&in, &width, &height, &bits), nullptr);
        EXPECT_EQ(width, c.w);
        EXPECT_EQ(height, c.h);
        ASSERT_NE(bits, nullptr);
        // The rows belong to the caller after success and are released with free, not delete.
        std::free(bits);
    }

    // A failed read is the stream's sticky state, and the parser's message.
    pm_stream directory;
    // A directory can be opened for reading; it is the first read that fails. The open must
    // therefore succeed here, and the error comes out through the parser.
    ASSERT_TRUE(pm_open_stream(&directory, std::filesystem::temp_directory_path().c_str()));
    int width = 0;
    int height = 0;
    unsigned char* bits = nullptr;
    EXPECT_STREQ(parse_raster_object(&directory, &width, &height, &bits), "read error: Is a directory");
    EXPECT_EQ(bits, nullptr);
    // Reading on after the failure gives end of file, and the first error's text stays in place
    // for whoever asks later.
    EXPECT_EQ(pm_getc(&directory), EOF);
    EXPECT_STREQ(pm_read_error(&directory), "read error: Is a directory");
    // The earlier read error does not make closing fail.
    EXPECT_TRUE(pm_close_stream(&directory));
}

// Minimised inputs kept as fixtures: name.raster with the expected message
// line in name.expect (should-fail), or the expected image in name.pbm
// (should-pass).
TEST(Program, Fixtures)
{
    namespace fs = std::filesystem;
    struct Kind {
        const char* dir;
        const char* expected;
        int status;
    };
    for (const Kind& kind : {Kind{"should-fail", ".expect", 1}, Kind{"should-pass", ".pbm", 0}}) {
        for (const auto& entry : fs::directory_iterator(fs::path(TEST_DATA_DIR) / kind.dir)) {
            // The expected results lie in the same folder and are not inputs themselves.
            if (entry.path().extension() != ".raster")
                continue;
            SCOPED_TRACE(entry.path().string());
            ProgramRun run = run_program({entry.path().string()});
            fs::path expected = entry.path();
            // Only the extension changes, so an input and its expected result must share their
            // name up to the last dot.
            expected.replace_extension(kind.expected);
            EXPECT_EQ(run.status, kind.status);
            // The image is expected on standard output and the message on standard error; the next
            // check wants the other of the two empty.
            EXPECT_EQ(kind.status == 0 ? run.out : run.err, read_file(expected.string()));
            EXPECT_EQ(kind.status == 0 ? run.err : run.out, "");
        }
    }
}

TEST(Program, Arguments)
{
    const std::string example = EXAMPLE_RASTER;
    // With no standard input to fall back on, the image can only have come from the named file.
    ProgramRun from_file = run_program({example}, "", Stdin::none);
    EXPECT_EQ(from_file.status, 0);
    EXPECT_EQ(from_file.out.substr(0, 9), "P4\n48 32\n");
    // The header "P4\n48 32\n" is 9 bytes; 48 pixels make 6 bytes a row, so 32 rows add 192, 201
    // in all.
    EXPECT_EQ(from_file.out.size(), 9u + 32 * 6);

    ProgramRun from_stdin = run_program({}, read_file(example));
    EXPECT_EQ(from_stdin.out, from_file.out);
    ProgramRun from_dash = run_program({"-"}, read_file(example));
    EXPECT_EQ(from_dash.out, from_file.out);

    // The first list names a file that exists, so it is the count alone that is refused.
    for (const std::vector<std::string>& args : {std::vector<std::string>{example, example},
                                                 std::vector<std::string>{"a", "b", "c"}}) {
        ProgramRun usage = run_program(args, read_file(example));
        EXPECT_EQ(usage.status, 1);
        EXPECT_EQ(usage.out, "");
        EXPECT_EQ(usage.err, "usage: andrew2pbm [raster obj]\n");
    }

    ProgramRun missing = run_program({"no-such-file.raster"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "andrew2pbm: can't open no-such-file.raster: No such file or directory\n");
}

// The plain form of a raw PBM: the same pixels as '0' and '1', 70 to a line.
std::string plain_from_raw(const std::string& raw)
{
    int w = 0, h = 0;
    size_t n = 0;
    // n receives the offset of the first pixel byte, just past the header. A fatal assertion
    // cannot be used in a function that returns a value.
    EXPECT_TRUE(parse_raw_pbm_header(raw, &w, &h, &n));
    std::string plain = "P1\n" + std::to_string(w) + " " + std::to_string(h) + "\n";
    const size_t row_bytes = (static_cast<size_t>(w) + 7) / 8;
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            // The break goes before pixel 70, 140 and so on, so a row of exactly 70 pixels gets no
            // empty line after it.
            if (c > 0 && c % 70 == 0)
                plain += '\n';
            // Rows start on byte boundaries, so the row's offset counts whole bytes. Pixel 10 of a
            // row lies in its byte 1, and the shift of 7 - 2 = 5 brings its bit to the bottom.
            unsigned char b = static_cast<unsigned char>(raw[n + static_cast<size_t>(r) * row_bytes + static_cast<size_t>(c / 8)]);
            plain += (b >> (7 - c % 8)) & 1 ? '1' : '0';
        }
        plain += '\n';
    }
    return plain;
}

TEST(Program, Options)
{
    const std::string example = EXAMPLE_RASTER;
    const std::string raw = run_program({example}).out;
    const std::string plain = plain_from_raw(raw);

    // Options are recognised on either side of the file name, with one dash or two.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-plain", example}, {"--plain", example}, {example, "-plain"}}) {
        ProgramRun run = run_program(args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, plain);
    }
    EXPECT_EQ(run_program({"--plain", "-"}, read_file(example)).out, plain);

    ProgramRun help = run_program({"--help"});
    EXPECT_EQ(help.status, 0);
    // rfind with position 0 looks only at the very start, so the usage line must come first in the
    // help text.
    EXPECT_EQ(help.out.rfind("usage: andrew2pbm [-plain|--png] [raster obj]\n", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("--version"), std::string::npos);
    // Help takes precedence over a file already named: no image is written.
    EXPECT_EQ(run_program({example, "-h"}).out, help.out);

    ProgramRun version = run_program({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "andrew2pbm " ANDREW2PBM_VERSION "\n");

    ProgramRun unknown = run_program({"-x", example});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.out, "");
    EXPECT_EQ(unknown.err, "andrew2pbm: unrecognized option '-x'\n");

    // "--" ends the options: a file may be named -plain.
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / "andrew2pbm-options-test";
    fs::create_directories(dir);
    // Overwriting lets the test run again when an earlier run left the copy behind.
    fs::copy_file(example, dir / "-plain", fs::copy_options::overwrite_existing);
    ProgramRun dashed = run_program({"--", (dir / "-plain").string()});
    EXPECT_EQ(dashed.status, 0);
    EXPECT_EQ(dashed.out, raw);
    ProgramRun both = run_program({"-plain", "--", (dir / "-plain").string()});
    EXPECT_EQ(both.out, plain);
    // After "--" the word -plain counts as a second file name, hence the usage message rather than
    // a plain image.
    ProgramRun two_files = run_program({"--", example, "-plain"});
    EXPECT_EQ(two_files.err, "usage: andrew2pbm [raster obj]\n");
    fs::remove_all(dir);
}

// Failures of the system are reported as such, never as a fault of the
// file, and never as success.
TEST(Program, SystemFailures)
{
    const std::string example = EXAMPLE_RASTER;
    // Writes to /dev/full fail as on a full disk, so the program has to notice the failure of its
    // output before it exits with a status.
    ProgramRun full = run_program({example}, "", Stdin::none, Stdout::dev_full);
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "andrew2pbm: write error: No space left on device\n");

    // With standard output closed, the input file takes descriptor 1, and
    // writing to it fails.
    ProgramRun closed = run_program({example}, "", Stdin::none, Stdout::closed);
    EXPECT_EQ(closed.status, 1);
    EXPECT_EQ(closed.err, "andrew2pbm: write error: Bad file descriptor\n");

    ProgramRun directory = run_program({std::filesystem::temp_directory_path().string()});
    EXPECT_EQ(directory.status, 1);
    EXPECT_EQ(directory.out, "");
    EXPECT_EQ(directory.err, "andrew2pbm: read error: Is a directory\n");

    // A standard input that cannot be read is told apart from an empty one, which is reported as
    // not being a raster object.
    ProgramRun no_stdin = run_program({}, "", Stdin::none);
    EXPECT_EQ(no_stdin.status, 1);
    EXPECT_EQ(no_stdin.out, "");
    EXPECT_EQ(no_stdin.err, "andrew2pbm: read error: Bad file descriptor\n");
}

// Input that trickles in through a pipe, a byte per write, converts the same.
TEST(Program, InputInSmallPieces)
{
    for (const std::string& path : {std::string(EXAMPLE_RASTER), sample_path("fred.raster")}) {
        SCOPED_TRACE(path);
        const std::string object_text = read_file(path);
        if (object_text.empty())
            continue;  // no sample folder: our own example alone
        ProgramRun whole = run_program({}, object_text);
        // Tokens are split across reads here, so a short read must not be taken for the end of the
        // input.
        ProgramRun trickled = run_program({}, object_text, Stdin::pipe_bytewise);
        EXPECT_EQ(trickled.status, 0);
        EXPECT_EQ(trickled.err, "");
        EXPECT_EQ(trickled.out, whole.out);
    }
}

// Headers that claim huge images cost no memory for rows never seen.
TEST(Program, HostileHeaders)
{
    // Such an image would need 12500 bytes a row, 1.25 GB in all, yet the input ends before the
    // first row.
    const std::string claims_big = begin + header + "bits 2 100000 100000\n";
    ProgramRun big = run_program({}, claims_big);
    EXPECT_EQ(big.status, 1);
    EXPECT_EQ(big.out, "");
    EXPECT_EQ(big.err, "andrew2pbm: premature EOF\n");
#ifndef ANDREW2PBM_SANITIZED  // the sanitizers' own memory would be counted
    // 64 MB, in kilobytes, is far below what the claimed rows would fill.
    EXPECT_LT(peak_memory_kb({}, claims_big), 64 * 1024);
#endif

    // 125 GB: refused by the system, or taken untouched.
    ProgramRun huge = run_program({}, begin + header + "bits 2 1000000 1000000\nff|\n");
    EXPECT_EQ(huge.status, 1);
    EXPECT_EQ(huge.out, "");
    // Which message appears depends on whether the system grants the 125 GB. If it does, the one
    // row is read and the input ends before the second.
    EXPECT_TRUE(huge.err == "andrew2pbm: out of memory\n" || huge.err == "andrew2pbm: premature EOF\n")
        << huge.err;
}

} // namespace
