// Whole documents through the program: --list, --object, --extract, --png.
#include "isa_levels.h"
#include "run_program.h"
#include "samples.h"
#include "xml.h"

#include <gtest/gtest.h>

#include <png.h>

#include "andrew_document.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <random>
#include <thread>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A good 8 x 1 raster whose row is ff; the end marker as written in documents.
std::string raster(const std::string& id, const std::string& rows = "ff|\n", int height = 1)
{
    return "\\begindata{raster," + id + "}\n2 0 0 0 0 0 0 0\nbits " + id + " 8 " + std::to_string(height) +
           "\n" + rows + "\\enddata{raster, " + id + "}\n";
}

std::string image(const std::string& id, const std::string& format, const std::string& base64)
{
    return "\\begindata{image," + id + "}\nformat: " + format + "\n" + base64 + "\n\\enddata{image, " + id + "}\n";
}

// GIF89a, 2 x 3; and a JPEG whose frame is 7 x 5.
const std::string gif_base64 = "R0lGODlhAgADAAAAADs=";
// The length is given because the bytes hold zeros, at which a plain C string would end. It
// matches the base64 above: 20 characters with one '=' are 5 groups of 3 bytes less one, 14. Width
// and height are little-endian, 02 00 and 03 00.
const std::string gif_bytes("GIF89a\x02\x00\x03\x00\x00\x00\x00;", 14);
// Decoded, this is ff d8, a four-byte ff e0 segment, then the frame ff c0 00 0b 08 00 05 00 07.
// The frame gives the height (5) before the width (7), both big-endian, so the listing must say "7
// 5".
const std::string jpeg_base64 = "/9j/4AAEAAD/wAALCAAFAAcBAREA/9k=";

// Every listing starts with this line, that of an empty document too, so an expected output is
// this header plus the rows.
const std::string header = "num type id width height depth line status\n";

// One document and the listing it must give. SmallWindows runs these documents again through files
// and pipes, so a case added here is tested there as well.
struct ListCase {
    const char* what;
    std::string document;
    // A status of HUGE stands for either of two messages; Lists puts in the one that the program
    // printed.
    std::string rows;  // the listing after its header
};

const ListCase list_cases[] = {
    {"empty document", "", ""},
    {"a bare raster", raster("5"), "0 raster 5 8 1 0 1 ok\n"},
    {"nesting and depth",
     "\\begindata{text,1}\n\\begindata{cel,2}\n" + raster("3") + "\\enddata{cel,2}\n" + raster("4") +
         "\\enddata{text,1}\n" + raster("5"),
     "0 raster 3 8 1 2 3 ok\n1 raster 4 8 1 1 9 ok\n2 raster 5 8 1 0 15 ok\n"},
    {"a marker mid-line and a space after the comma",
     "\\begindata{text, 1}\nsee \\view{rasterview,7}\\begindata{raster,7}\n2 0 0 0 0 0 0 0\nbits 7 8 1\n3c|\n"
     "\\enddata{raster,7}\n\\enddata{text, 1}\n" + raster("8"),
     "0 raster 7 8 1 1 2 ok\n1 raster 8 8 1 0 8 ok\n"},
    {"escaped markers",
     "\\\\begindata{raster,1}\n\\\\\\\\begindata{raster,2}\n\\\\\\begindata{raster,3}\n2 0 0 0 0 0 0 0\nbits 3 8 1\n"
     "ff|\n\\enddata{raster,3}\n",
     "0 raster 3 8 1 0 3 ok\n"},
    {"a bad raster, then a good one",
     raster("1", "ff|\n", 2) + raster("2"),
     "0 raster 1 8 2 0 1 bad format\n1 raster 2 8 1 0 6 ok\n"},
    {"a raster cut short inside a text closes nothing",
     "\\begindata{text,1}\n\\begindata{raster,2}\n2 0 0 0 0 0 0 0\nbits 2 8 4\nff|\n\\enddata{text,1}\n" + raster("3"),
     "0 raster 2 8 4 1 2 bad format\n1 raster 3 8 1 0 7 ok\n"},
    {"faults before the dimensions leave them unknown",
     "\\begindata{raster,1}\n1\n" + raster("2") + "\\begindata{raster,3}\r\n",
     "0 raster 1 - - 0 1 version too old to parse\n1 raster 2 8 1 0 3 ok\n"
     "2 raster 3 - - 0 8 input file not Andrew raster object\n"},
    {"a begin word cut short, an end word after it",
     "\\begindata{text,1}\n\\begindaenddata{text,1}\n" + raster("2") + "\\enddata{text,1}\n",
     "0 raster 2 8 1 1 3 ok\n"},
    {"an end marker that matches no open object",
     "\\begindata{text,1}\n\\enddata{text,2}\n\\enddata{cel,1}\n" + raster("3") + "\\enddata{text,1}\n",
     "0 raster 3 8 1 1 4 ok\n"},
    {"an end marker closes the innermost of its name, whatever was opened after a mismatch",
     "\\begindata{text,1}\n\\begindata{text,1}\n\\begindata{cel,2}\n\\enddata{foo,9}\n\\enddata{text,1}\n" + raster("3") +
         "\\begindata{cel,5}\n\\begindata{cel,6}\n\\enddata{cel,5}\n" + raster("4") + "\\enddata{text,1}\n" + raster("7"),
     "0 raster 3 8 1 1 6 ok\n1 raster 4 8 1 1 14 ok\n2 raster 7 8 1 0 20 ok\n"},
    {"a huge claimed raster costs nothing and hides nothing",
     "\\begindata{raster,1}\n2 0 0 0 0 0 0 0\nbits 1 1000000 1000000\nZ|\n" + raster("2"),
     "0 raster 1 1000000 1000000 0 1 HUGE\n1 raster 2 8 1 0 5 ok\n"},
    {"one space, and nothing else, may follow a marker's comma",
     "\\begindata{text,\t7}\n\\begindata{bp,\n233088}\n\\begindata{text, 8}\n" + raster("3") + "\\enddata{text, 8}\n" +
         raster("4"),
     "0 raster 3 8 1 1 5 ok\n1 raster 4 8 1 0 11 ok\n"},
    {"long types and ids are whole",
     "\\begindata{" + std::string(100, 't') + "," + std::string(90, '7') + "}\n" + raster(std::string(80, '9')) +
         "\\enddata{" + std::string(100, 't') + "," + std::string(90, '7') + "}\n" + raster("5"),
     "0 raster " + std::string(80, '9') + " 8 1 1 2 ok\n1 raster 5 8 1 0 8 ok\n"},
    {"an image ends at its own end marker",
     image("20", "gif", gif_base64 + "\n\\enddata{image,21}\n" + gif_base64) + image("22", "gif", gif_base64) +
         "\\begindata{image,23}\nformat: gif\n" + gif_base64 + "\n\\enddata{image,+23}\n",
     "0 gif 20 - - 0 1 bad image data\n1 gif 22 2 3 0 7 ok\n2 gif 23 - - 0 11 bad image data\n"},
    {"image markers on one line",
     "\\begindata{image,1}\\begindata{image,1}\\begindata{image,1}\n" + raster("2"),
     "0 image 1 - - 0 1 bad image data\n1 image 1 - - 0 1 bad image data\n2 image 1 - - 0 1 unknown image format\n"
     "3 raster 2 8 1 0 2 ok\n"},
    {"drawings: a zip holding a raster, its view's size; a figure; a bad zip",
     "\\begindata{text,1}\n\\begindata{zip,2}\n%ViewWidth 100\n*I;-10,10\n>10,-10\n" + raster("3") +
         "\\enddata{zip,2}\n\\view{zipview,2,1,64,48}\n\\begindata{figure,4}\n$origin 0 0\n#empty\n\\enddata{figure,4}\n"
         "\\view{figview,4,2,30,20}\n\\begindata{zip, 5}\n*Q;0,0\n\\enddata{zip, 5}\n\\enddata{text,1}\n" + raster("6"),
     "0 zip 2 64 48 1 2 ok\n1 raster 3 8 1 2 6 ok\n2 figure 4 30 20 1 13 ok\n"
     "3 zip 5 - - 1 18 bad zip stream: unknown figure type (line 19)\n4 raster 6 8 1 0 22 ok\n"},
    {"fad animations: sized by $P, else by the view; a bad one",
     "\\begindata{text,1}\n\\begindata{fad,2}\n$P 0,0,90,60\n$F\n$V 1,1 5,5\n$$\n\\enddata{fad,2}\n"
     "\\view{fadview,2,1,0,0}\n\\begindata{fad,3}\n$F\n$B 1,1 5,5\n\\enddata{fad,3}\n\\view{fadview,3,2,40,30}\n"
     "\\begindata{fad,4}\n$F\n$V 1,1\n\\enddata{fad,4}\n\\enddata{text,1}\n" + raster("5"),
     "0 fad 2 90 60 1 2 ok\n1 fad 3 40 30 1 9 ok\n2 fad 4 - - 1 14 bad fad: an item's coordinates cannot be read (line 16)\n"
     "3 raster 5 8 1 0 19 ok\n"},
    {"a bare zip stream, and the raster in it",
     "# drawn by hand\n%ViewWidth 40\n%ViewHeight 30\n*I;-5,5\n>5,-5\n" + raster("7"),
     "0 zip - 40 30 0 1 ok\n1 raster 7 8 1 0 6 ok\n"},
    {"images",
     image("10", "gif", gif_base64) + image("11", "jpeg", jpeg_base64) + image("12", "gif", "R0lG*DlhAgAD") +
         image("13", "png", "iVBORw0K") + image("14", "jpeg", gif_base64) + raster("15"),
     "0 gif 10 2 3 0 1 ok\n1 jpeg 11 7 5 0 5 ok\n2 gif 12 - - 0 9 bad image data\n"
     "3 image 13 - - 0 13 unknown image format\n4 jpeg 14 - - 0 17 bad image data\n5 raster 15 8 1 0 21 ok\n"},
    {"drawings nested in drawings past eight are not read",
     [] {
         // Nine begin markers and no end marker: drawing i has depth i and stands at line i + 1.
         std::string d;
         for (int i = 0; i < 9; ++i)
             d += "\\begindata{zip,1}\n";
         return d;
     }(),
     [] {
         std::string rows;
         for (int i = 0; i < 9; ++i)
             rows += std::to_string(i) + " zip 1 - - " + std::to_string(i) + " " + std::to_string(i + 1) +
                     (i < 8 ? " bad zip stream: an embedded object has no end marker (line " + std::to_string(i + 2) +
                                  ")\n"
                            : " bad drawing: nested too deeply in other drawings\n");
         return rows;
     }()},
};

// A bad picture is no failure of --list: its fault goes in the status column, while the exit
// status stays 0 and standard error stays empty.
TEST(Document, Lists)
{
    for (const ListCase& c : list_cases) {
        SCOPED_TRACE(c.what);
        ProgramRun run = run_program({"--list"}, c.document);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        // The memory for a huge raster may be refused, or taken and never
        // touched: either message is right.
        std::string want = header + c.rows;
        // The offset is found in the expected text but used in the program's output. This works
        // because HUGE is in the first row and all before it is the same in both. A HUGE in a
        // later row would need another way to find the end of its line.
        const size_t huge = want.find("HUGE");
        if (huge != std::string::npos) {
            const size_t line_end = run.out.find('\n', header.size());
            const std::string status = run.out.substr(huge, line_end - huge);
            EXPECT_TRUE(status == "out of memory" || status == "bad format") << status;
            // The status has been held to one of the two messages just above, so copying it into
            // the expected text does not let any other message through. The rest of the listing,
            // the next raster included, is still compared exactly.
            want.replace(huge, 4, status);
        }
        EXPECT_EQ(run.out, want);
    }

    // A document through a pipe, not a file: read whole, listed the same.
    const ListCase& nested = list_cases[2];
    ProgramRun piped = run_program({"--list"}, nested.document, Stdin::pipe_bytewise);
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.out, header + nested.rows);
}

TEST(Document, OneObject)
{
    // The text object gets no number: the bad raster is 0, the good one 1 and the GIF 2. That is
    // why 3 is the first number out of range below and the message counts 3 objects.
    const std::string document = "\\begindata{text,1}\n" + raster("1", "ff|\n", 2) + raster("2", "3c|\n") +
                                 image("3", "gif", gif_base64) + "\\enddata{text,1}\n";

    ProgramRun good = run_program({"--object", "1"}, document);
    EXPECT_EQ(good.status, 0);
    EXPECT_EQ(good.err, "");
    // Picking a raster out of a document must give the very bytes that the default mode gives for
    // that raster alone. The next check pins those bytes, so that both cannot be wrong in the same
    // way: 3c is 00111100.
    EXPECT_EQ(good.out, run_program({}, raster("2", "3c|\n")).out);
    EXPECT_EQ(good.out, raw_pbm(8, 1, {"00111100"}));

    // The option is taken with one dash as well as two. An image comes out as its decoded bytes,
    // not converted to PBM.
    ProgramRun gif = run_program({"-object", "2"}, document);
    EXPECT_EQ(gif.status, 0);
    EXPECT_EQ(gif.out, gif_bytes);

    // Unlike --list, asking for a bad picture fails: status 1, the message on standard error and
    // nothing on standard output, so a caller cannot take half a picture for a whole one.
    ProgramRun bad = run_program({"--object", "0"}, document);
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err, "andrew2pbm: bad format\n");

    ProgramRun missing = run_program({"--object", "3"}, document);
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "andrew2pbm: no object 3: the document holds 3 objects\n");

    // A bare raster file: object 0 is what the default mode writes.
    const std::string example = EXAMPLE_RASTER;
    // Both output forms are tried, to see that they still take effect when joined with --object.
    for (const char* form : {"-plain", "--png"}) {
        ProgramRun whole = run_program({form, example}, "", Stdin::none);
        ProgramRun object = run_program({"--object", "0", form, example}, "", Stdin::none);
        EXPECT_EQ(object.status, 0);
        EXPECT_EQ(object.out, whole.out);
    }
}

// An image that cannot get the memory to hold it is "out of memory", as a
// raster is, not "bad image data": its data is good.
TEST(Document, ImageOutOfMemory)
{
#ifdef ANDREW2PBM_SANITIZED
    // Sanitizers reserve far more address space than the limit used below allows.
    GTEST_SKIP() << "a limit on address space stops the sanitizers first";
#else
    // A GIF of 30 MB, under a 25 MB limit on the program's address space.
    const std::string gif = std::string("GIF89a\x02\x00\x03\x00\x00\x00\x00", 13) + std::string(30000000, '\0') + ";";
    // Encodes in place rather than through to_base64, in lines of another length (76 digits).
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    // Takes whole groups of three bytes, so no '=' padding comes up. The text is about 40 MB,
    // which, like the 30 MB it decodes to, is more than the limit.
    for (size_t i = 0; i + 3 <= gif.size(); i += 3) {
        // Three bytes make one 24-bit number, cut into four 6-bit digits from the top. "GIF" is
        // 474946, whose digits 17, 52, 37 and 6 are "R0lG". The casts through unsigned char keep a
        // byte over 7f from spreading its sign over the higher bits.
        const auto v = static_cast<unsigned>(static_cast<unsigned char>(gif[i])) << 16 |
                       static_cast<unsigned>(static_cast<unsigned char>(gif[i + 1])) << 8 |
                       static_cast<unsigned char>(gif[i + 2]);
        for (int k = 18; k >= 0; k -= 6)
            text += digits[v >> k & 63];
        // i moves in steps of 3, so this holds once in 19 groups and ends a line after 76 digits.
        if (i % 57 == 54)
            text += '\n';
    }
    const std::string path = ::testing::TempDir() + "big-image.d";
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the program opens it.
    std::ofstream(path, std::ios::binary) << "\\begindata{image,1}\nformat: gif\n" << text << "\n\\enddata{image,1}\n";
    // The shell sets the limit on itself, in units of 1024 bytes, so the test's own process is not
    // held to it. exec then puts the program in the shell's place, so the status and messages are
    // the program's own. After -c and its script, the next two arguments are $0 (the program) and
    // $1 (the document).
    const ProgramRun run = run_program({"-c", "ulimit -v 25000; exec \"$0\" --object 0 \"$1\" > /dev/null", ANDREW2PBM_EXE, path},
                                       "", Stdin::text, Stdout::capture, "/bin/sh");
    std::filesystem::remove(path);
    EXPECT_EQ(run.err, "andrew2pbm: out of memory\n");
    EXPECT_EQ(run.status, 1);
#endif
}

// Each run gets a good raster as its input, so a failure can come from the arguments alone. A
// refused command line must write nothing to standard output.
TEST(Document, CommandLine)
{
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // Some rules that the cases fix: "-list" counts as a second "--list", and the message names
    // the two-dash form whichever was typed; "--extract=a" and "--extract b" are the same option
    // given twice; and "-1" after --object is taken as its argument, a bad number, not as an
    // option.
    const Case cases[] = {
        {{"-plain", "--png"}, "andrew2pbm: -plain and --png cannot be used together\n"},
        {{"--list", "--png"}, "andrew2pbm: --list takes no -plain or --png\n"},
        {{"--list", "--object", "1"}, "andrew2pbm: only one of --list, --object, --extract and --html may be given\n"},
        {{"--object", "0", "--object", "1"}, "andrew2pbm: option '--object' may be given only once\n"},
        {{"--extract=a", "--extract", "b"}, "andrew2pbm: option '--extract' may be given only once\n"},
        {{"--list", "-list"}, "andrew2pbm: option '--list' may be given only once\n"},
        {{"--object", "x"}, "andrew2pbm: bad object number 'x'\n"},
        {{"--object", "-1"}, "andrew2pbm: bad object number '-1'\n"},
        {{"--object"}, "andrew2pbm: option '--object' requires an argument\n"},
        {{"--extract", ""}, "andrew2pbm: empty file name root for --extract\n"},
        {{"--list", "a", "b"}, "usage: andrew2pbm --list [document]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        ProgramRun run = run_program(c.args, raster("1"));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
    }
}

// Bare names with no folder, in a set, so that a test can compare them with a literal list
// whatever order the directory gives. Subfolders are listed too, but not what they hold.
std::set<std::string> files_in(const fs::path& dir)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

// A fresh directory for one test, removed with all that is in it at the end of the scope. Keep it
// as a named local that outlives each use of its path; what a test wants from the files must be
// read before then.
struct TempDir {
    fs::path path;
    TempDir()
    {
        // mkdtemp writes the name it chose over the X's, so this must be a writable array and not
        // a pointer to a literal.
        char name[] = "/tmp/andrew2pbm-extract-XXXXXX";
        path = mkdtemp(name);
    }
    ~TempDir() { fs::remove_all(path); }
};

TEST(Document, Extracts)
{
    const std::string document = raster("1", "ff|\n", 2) + raster("2", "3c|\n") + image("3", "gif", gif_base64) +
                                 image("4", "gif", "!!!!");
    TempDir dir;
    const std::string root = (dir.path / "pic").string();
    ProgramRun run = run_program({"--extract", root}, document);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "andrew2pbm: object 0 (line 1): bad format\n"
                       "andrew2pbm: object 3 (line 15): bad image data\n");
    // Files are named by the number of the object in the document, not by a count of the files
    // written, so the bad objects 0 and 3 leave gaps. The whole set is compared, which also shows
    // that no temporary file is left.
    EXPECT_EQ(files_in(dir.path), (std::set<std::string>{"pic-001.pbm", "pic-002.gif"}));
    EXPECT_EQ(read_file(root + "-001.pbm"), raw_pbm(8, 1, {"00111100"}));
    EXPECT_EQ(read_file(root + "-002.gif"), gif_bytes);

    // All good: status 0, and files are replaced whole.
    ProgramRun again = run_program({"-extract", root}, raster("9", "0f|\n"));
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(read_file(root + "-000.pbm"), raw_pbm(8, 1, {"00001111"}));
}

// A file that cannot be created or written stops the run, and no file, whole
// or partial, is left behind.
TEST(Document, ExtractFailuresLeaveNothing)
{
    TempDir dir;
    const std::string document = raster("1") + raster("2");

    // The document holds two good rasters, yet one message is expected: a file that cannot be
    // created ends the run at the first, where a bad picture would be passed over.
    const std::string missing = (dir.path / "no-such-folder" / "pic").string();
    ProgramRun run = run_program({"--extract", missing}, document);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "andrew2pbm: can't create " + missing + "-000.pbm: No such file or directory\n");

    // Writes beyond a file size limit fail as on a full disk (the program
    // itself keeps the limit's signal from killing it).
    std::ofstream(dir.path / "file") << "x";
    const std::string root = (dir.path / "pic").string();
    std::string big_rows;
    for (int i = 0; i < 4000; ++i)
        big_rows += "Z|";
    // At 160 pixels a row takes 20 bytes, so 4000 rows make 80,000 bytes of PBM, past the limit of
    // 65,536 set below. The input itself is about 8,000 characters and stays well under it.
    const std::string big = "\\begindata{raster,1}\n2 0 0 0 0 0 0 0\nbits 1 160 4000\n" + big_rows + "\\enddata{raster,1}\n";
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // The soft limit alone is lowered. The hard one stays as it was, since a process without
    // privileges could not raise it again afterwards.
    small.rlim_cur = 64 * 1024;
    // The limit is inherited by the program, but it holds for the test's process too until it is
    // put back, so nothing large should be written between the two calls.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    ProgramRun full = run_program({"--extract", root}, big);
    // Put back before the checks, so that neither they nor later tests run under the small limit.
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "andrew2pbm: write error: File too large\n");
    // The one file left is the "file" made by the test: what had been written of the picture
    // before the limit was reached is gone.
    EXPECT_EQ(files_in(dir.path), (std::set<std::string>{"file"}));

    // Here a part of the path is a plain file, so the system gives another reason than for a
    // missing folder, and the message must pass it on.
    const std::string under_file = (dir.path / "file" / "pic").string();
    ProgramRun not_dir = run_program({"--extract", under_file}, document);
    EXPECT_EQ(not_dir.status, 1);
    EXPECT_EQ(not_dir.err, "andrew2pbm: can't create " + under_file + "-000.pbm: Not a directory\n");
    EXPECT_EQ(files_in(dir.path), (std::set<std::string>{"file"}));
}

// Decodes a PNG with libpng: its size, and its rows as '0'/'1' strings with
// PBM's sense (1 black).
bool decode_png(const std::string& bytes, int* width, int* height, std::vector<std::string>* rows)
{
    // libpng's simplified interface wants this structure zeroed, with the version set, before the
    // first call. On the two early returns below, the caller's width, height and rows are left as
    // they were.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return false;
    // The header as written: colour type 0, bit depth 1, not interlaced.
    const bool bilevel = bytes.size() > 28 && bytes[24] == 1 && bytes[25] == 0 && bytes[28] == 0;
    // Asks for one byte a pixel, whatever the file holds, so a 1-bit image comes back as 0 for
    // black and 255 for white. It must be set before PNG_IMAGE_SIZE, which reckons the buffer from
    // it.
    image.format = PNG_FORMAT_GRAY;
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means rows packed with no gap, which the index y * width + x below relies
    // on.
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
        return false;
    *width = static_cast<int>(image.width);
    *height = static_cast<int>(image.height);
    rows->clear();
    for (int y = 0; y < *height; ++y) {
        std::string row;
        for (int x = 0; x < *width; ++x)
            row += pixels[static_cast<size_t>(y) * image.width + static_cast<size_t>(x)] == 0 ? '1' : '0';
        rows->push_back(row);
    }
    // False also for a PNG that decodes well but is not written as 1-bit grey, so a test of this
    // result covers the form as well as the pixels. The header's fields start at byte 16, after
    // the 8-byte signature and the chunk's length and name: width, height, then depth at 24,
    // colour type at 25 and interlacing at 28.
    return bilevel;
}

TEST(Document, PngBits)
{
    // Widths around byte boundaries, rows with every bit pattern of a byte.
    for (int width : {1, 7, 8, 9, 17}) {
        SCOPED_TRACE(width);
        std::string rows_text;
        std::vector<std::string> expected;
        for (int y = 0; y < 3; ++y) {
            std::string row;
            const std::string bytes[] = {"a5", "3c", "f0"};
            // A row takes its width rounded up to whole bytes: 1 for widths 1, 7 and 8, then 2 for
            // 9 and 3 for 17. Each row starts one further on in the list, so at width 17 the rows
            // are a53cf0, 3cf0a5 and f0a53c.
            for (int b = 0; b < (width + 7) / 8; ++b)
                row += bytes[(y + b) % 3];
            rows_text += row + "|\n";
            std::string pixels;
            for (int x = 0; x < width; ++x) {
                // Pixel x is in byte x / 8, which is two hex digits of the row, with the leftmost
                // pixel in the highest bit. For x = 10 in a53c the byte is 3c and the bit 5, which
                // is 1. Bits past the width are not expected at all: at width 1 just the top bit
                // of each byte counts.
                const int v = std::stoi(row.substr(static_cast<size_t>(x / 8) * 2, 2), nullptr, 16);
                pixels += (v >> (7 - x % 8)) & 1 ? '1' : '0';
            }
            expected.push_back(pixels);
        }
        const std::string object = "\\begindata{raster,1}\n2 0 0 0 0 0 0 0\nbits 1 " + std::to_string(width) +
                                   " 3\n" + rows_text + "\\enddata{raster,1}\n";
        ProgramRun run = run_program({"--png"}, object);
        ASSERT_EQ(run.status, 0) << run.err;
        int w = 0, h = 0;
        std::vector<std::string> rows;
        // Asserted, not merely expected: the size and rows checked next mean nothing if the PNG
        // could not be read.
        ASSERT_TRUE(decode_png(run.out, &w, &h, &rows));
        EXPECT_EQ(w, width);
        EXPECT_EQ(h, 3);
        EXPECT_EQ(rows, expected);
    }
}

// The shared documents: every picture, where it stands, and what it is.
struct SampleRow {
    const char* type;
    // As the listing prints it: "-" for a bare stream, which has no begin marker to give an id.
    const char* id;
    // The line is that of the begin marker, counted from 1 over the whole document. It is checked
    // in the listing and also used to cut the text for the comparison in SampleDocuments.
    int width, height, depth, line;
};

// The place of a row in the vector is its object number, and so also the number in the name of the
// extracted file. Rows must stay in document order, with none left out.
struct SampleDocument {
    const char* name;
    std::vector<SampleRow> rows;
};

// SampleDocuments takes whatever is not "gif" here for a raster and looks for a .pbm file, so
// documents with pictures of other kinds need another table.
const SampleDocument sample_documents[] = {
    {"adew-overview.doc",
     {{"raster", "539699336", 490, 305, 1, 603}, {"raster", "539699080", 552, 517, 1, 930},
      {"raster", "539698824", 517, 337, 1, 1630}, {"raster", "539698568", 622, 731, 1, 2249},
      {"raster", "539698312", 552, 517, 1, 3248}, {"raster", "539698056", 552, 517, 1, 4179},
      {"raster", "539697800", 518, 408, 1, 4921}, {"raster", "539697544", 621, 332, 1, 5375},
      {"raster", "539697288", 362, 623, 1, 5730}}},
    {"calcr.d",
     {{"raster", "537471232", 36, 38, 2, 6},   {"raster", "537471488", 36, 38, 2, 56},
      {"raster", "537471744", 36, 38, 2, 106}, {"raster", "537472000", 36, 38, 2, 158},
      {"raster", "537472256", 36, 38, 2, 210}, {"raster", "537472512", 36, 38, 2, 261},
      {"raster", "537472768", 36, 38, 2, 312}, {"raster", "538423304", 36, 38, 2, 364},
      {"raster", "538423560", 36, 38, 2, 416}, {"raster", "538423816", 36, 38, 2, 467},
      {"raster", "538424072", 36, 38, 2, 518}, {"raster", "538424328", 36, 38, 2, 570},
      {"raster", "538424584", 36, 38, 2, 622}, {"raster", "538424840", 36, 38, 2, 673},
      {"raster", "538425096", 36, 38, 2, 724}, {"raster", "538425352", 36, 38, 2, 776},
      {"raster", "538425608", 36, 38, 2, 831}, {"raster", "538425864", 36, 38, 2, 882},
      {"raster", "538426120", 36, 38, 2, 933}, {"raster", "538426376", 36, 38, 2, 985}}},
    {"ezscan.help",
     {{"raster", "538755464", 160, 217, 1, 231},  {"raster", "538755720", 160, 217, 1, 464},
      {"raster", "538755976", 160, 217, 1, 720},  {"raster", "538756232", 160, 217, 1, 943},
      {"raster", "538756488", 160, 217, 1, 1177}, {"raster", "538756744", 160, 217, 1, 1400},
      {"raster", "538757000", 160, 217, 1, 1671}, {"raster", "538757256", 160, 217, 1, 1894},
      {"raster", "538757512", 160, 217, 1, 2123}, {"raster", "538757768", 160, 217, 1, 2346},
      {"raster", "538758024", 160, 217, 1, 2575}, {"raster", "538758280", 160, 217, 1, 2798},
      {"raster", "538758536", 160, 217, 1, 3027}, {"raster", "538758792", 160, 217, 1, 3250},
      {"raster", "538759048", 160, 217, 1, 3479}, {"raster", "539103368", 160, 217, 1, 3702},
      {"raster", "539103624", 160, 217, 1, 3957}, {"raster", "539103880", 160, 217, 1, 4194},
      {"raster", "539104136", 160, 217, 1, 4417}}},
    {"glied-mail.d",
     {{"gif", "748416", 554, 854, 1, 138}, {"gif", "748160", 500, 333, 1, 653},
      {"gif", "748032", 474, 366, 1, 820}, {"gif", "747904", 105, 155, 1, 1075}}},
};

// The text from the given 1-based line on.
std::string from_line(const std::string& text, int line)
{
    size_t pos = 0;
    for (int l = 1; l < line; ++l)
        pos = text.find('\n', pos) + 1;
    return text.substr(pos);
}

// The listing a sample's table of good pictures makes.
std::string listing_of(const SampleDocument& doc)
{
    // Written out here apart from list_in_process, which makes its rows from the scanner; this one
    // uses the table alone, and every row ends in "ok".
    std::string listing = header;
    for (size_t n = 0; n < doc.rows.size(); ++n) {
        const SampleRow& r = doc.rows[n];
        listing += std::to_string(n) + " " + r.type + " " + r.id + " " + std::to_string(r.width) + " " +
                   std::to_string(r.height) + " " + std::to_string(r.depth) + " " + std::to_string(r.line) + " ok\n";
    }
    return listing;
}

const SampleDocument sample_drawings[] = {
    {"AndrewProgramming.ez",
     {{"figure", "538136856", 172, 143, 1, 1237}, {"figure", "538154456", 220, 187, 1, 1335},
      {"figure", "538178360", 139, 124, 1, 1572}, {"figure", "538192616", 193, 153, 1, 1695},
      {"figure", "538248168", 271, 207, 1, 1853}}},
    {"SuitePG.doc",
     {{"zip", "539485448", 436, 388, 1, 258}, {"zip", "539485192", 355, 288, 1, 667},
      {"zip", "539484936", 319, 199, 1, 827}, {"zip", "539484680", 279, 321, 1, 933},
      {"zip", "539484424", 265, 147, 1, 1117}, {"zip", "539484168", 487, 546, 1, 3864},
      {"zip", "539314696", 214, 193, 1, 4211}}},
    {"ex1.doc",
     {{"raster", "539010728", 183, 138, 1, 128}, {"figure", "539714152", 376, 193, 1, 774},
      {"figure", "539014712", 436, 316, 1, 922}}},
    {"states.zip", {{"zip", "-", 512, 512, 0, 1}}},
};

// The drawing samples: every drawing listed, and extracted as well-formed
// SVG of the listed size with something drawn in it.
TEST(Document, SampleDrawings)
{
    REQUIRE_SAMPLES();
    for (const SampleDocument& doc : sample_drawings) {
        SCOPED_TRACE(doc.name);
        const std::string path = sample_path("drawings/" + std::string(doc.name));
        EXPECT_EQ(run_program({"--list", path}, "", Stdin::none).out, listing_of(doc));

        TempDir dir;
        const std::string root = (dir.path / "d").string();
        ProgramRun extract = run_program({"--extract", root, path}, "", Stdin::none);
        EXPECT_EQ(extract.status, 0);
        for (size_t n = 0; n < doc.rows.size(); ++n) {
            const SampleRow& r = doc.rows[n];
            // Skipped without renumbering: n goes on counting rasters, because the files are named
            // by object number.
            if (std::string(r.type) == "raster")
                continue;
            char number[24];
            // At least three digits, as the program names its files: 3 gives "003". The buffer has
            // room for the 20 digits of the largest 64-bit number and the final zero.
            std::snprintf(number, sizeof number, "%03zu", n);
            const std::string svg = read_file(root + "-" + number + ".svg");
            std::string why;
            EXPECT_TRUE(is_well_formed_xml(svg, &why)) << n << ": " << why;
            // The two attributes are looked for as one string, so they must stand side by side in
            // this order, as in width="172" height="143" for the first figure.
            EXPECT_NE(svg.find("width=\"" + std::to_string(r.width) + "\" height=\"" + std::to_string(r.height) + "\""),
                      std::string::npos) << n;
            EXPECT_NE(svg.find("<path"), std::string::npos) << n;
        }
    }
}

// A listing is written a buffer at a time: more lines than one buffer holds,
// and a line longer than the buffer (the longest id), come out whole.
TEST(Document, ListingLongerThanItsWrites)
{
    std::string document;
    std::string rows;
    for (int i = 0; i < 3000; ++i) {
        // One id in the middle is as long as the scanner allows, so the long line comes with short
        // ones already written before it and more to follow.
        const std::string id = i == 1500 ? std::string(doc_name_max, '7') : std::to_string(i);
        document += raster(id);
        rows += std::to_string(i) + " raster " + id + " 8 1 0 " + std::to_string(5 * i + 1) + " ok\n";
    }
    const ProgramRun run = run_program({"--list"}, document);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, header + rows);
}

TEST(Document, SampleDocuments)
{
    REQUIRE_SAMPLES();
    for (const SampleDocument& doc : sample_documents) {
        SCOPED_TRACE(doc.name);
        const std::string path = sample_path("documents/" + std::string(doc.name));
        const std::string text = read_file(path);
        // An empty text would leave nothing to cut at a row's line in the comparison below, so the
        // test stops here.
        ASSERT_FALSE(text.empty());

        ProgramRun list = run_program({"--list", path}, "", Stdin::none);
        EXPECT_EQ(list.status, 0);
        EXPECT_EQ(list.out, listing_of(doc));

        TempDir dir;
        const std::string root = (dir.path / "x").string();
        ProgramRun extract = run_program({"--extract", root, path}, "", Stdin::none);
        EXPECT_EQ(extract.status, 0);
        EXPECT_EQ(extract.err, "");
        // One file for each row and none besides; the loop below then looks at each file by its
        // name.
        EXPECT_EQ(files_in(dir.path).size(), doc.rows.size());
        for (size_t n = 0; n < doc.rows.size(); ++n) {
            const SampleRow& r = doc.rows[n];
            char number[24];
            std::snprintf(number, sizeof number, "%03zu", n);
            if (std::string(r.type) == "gif") {
                // An image is copied out, not converted, so the signature of the sample's own GIFs
                // must be at the front.
                EXPECT_EQ(read_file(root + "-" + number + ".gif").substr(0, 6), "GIF87a");
                continue;
            }
            // Each raster as the default mode converts the document cut at
            // its begin marker.
            const std::string file = read_file(root + "-" + number + ".pbm");
            // The raster is reached in two ways that must agree: by the search through the whole
            // document, and by the default mode given a text that starts at the marker. All of the
            // document after the raster is still in that text, and must not disturb the result.
            EXPECT_EQ(file, run_program({}, from_line(text, r.line)).out) << n;
        }
    }
}



// The pictures of a document listed in this process, as --list lists them.
std::string list_in_process(doc_scanner* scanner)
{
    // Takes an open scanner, reads it to its end and closes it, so the caller must open it again
    // before another listing. The same Picture is filled on each pass, and is released before the
    // next one.
    std::string rows;
    Picture picture;
    for (long n = 0; next_picture(scanner, &picture); ++n) {
        // A negative width means that the size is not known, and then neither number is printed. A
        // null message means a good picture.
        rows += std::to_string(n) + " " + picture.type + " " + picture.object.id + " " +
                (picture.width >= 0 ? std::to_string(picture.width) + " " + std::to_string(picture.height) : "- -") +
                " " + std::to_string(picture.object.depth) + " " + std::to_string(picture.object.line) + " " +
                (picture.message != nullptr ? picture.message : "ok") + "\n";
        release_picture(&picture);
    }
    // A read error ends the loop just as the end of the document does. Adding its text to the rows
    // makes a failed read show up as a different listing, not as a shorter document. It is asked
    // for before the scanner is closed.
    if (doc_read_error(scanner) != nullptr)
        rows += doc_read_error(scanner);
    EXPECT_TRUE(doc_close(scanner));
    return rows;
}

std::string to_base64(const std::string& bytes)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t group = 0;
        // Bytes past the end count as zeros, so the last group is filled up to 24 bits like the
        // others.
        for (size_t k = 0; k < 3; ++k)
            group = group << 8 | (i + k < bytes.size() ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        // With r bytes left, digits are written for k up to r and '=' after them: one byte gives
        // two digits and "==", two give three and "=", three or more give four digits.
        for (size_t k = 0; k < 4; ++k)
            text += k <= bytes.size() - i ? digits[(group >> (18 - 6 * k)) & 63] : '=';
        // True once in 18 groups, so a line holds 72 digits.
        if (i % 54 == 51)
            text += '\n';
    }
    return text;
}

// A marker read in hand whose type ends its last bytes in hand (the comma
// last, or the comma and a space): nothing past them is looked at, however
// the document ends there. (The bytes are exactly the document's, so that
// a read past them is caught where memory is checked.)
TEST(Document, AMarkerEndingWhereTheBytesInHandEndIsReadNoFurther)
{
    const std::string markers[] = {"\\begindata{", "\\enddata{"};
    for (const std::string& marker : markers) {
        for (const std::string tail : {",", ", "}) {
            // The type is padded so that the comma, or the comma and space, is the last of exactly
            // 256 bytes: after "\begindata{", which is 11, and "," that takes 244 letters.
            const std::string text = marker + std::string(256 - marker.size() - tail.size(), 'a') + tail;
            SCOPED_TRACE(text.substr(0, 12) + "..." + tail);
            ASSERT_EQ(text.size(), 256u);
            // A heap block of the exact size. The string itself would not do, since it keeps a
            // zero byte after its text, and a read one too far would land there unnoticed.
            const std::unique_ptr<char[]> bytes(new char[text.size()]);
            std::memcpy(bytes.get(), text.data(), text.size());
            doc_scanner scanner;
            doc_open_memory(&scanner, bytes.get(), text.size());
            Picture picture;
            // The marker has no id and no closing brace, so it opens nothing. The document ends
            // with no picture, and that is not a read error.
            EXPECT_FALSE(next_picture(&scanner, &picture));
            EXPECT_EQ(doc_read_error(&scanner), nullptr);
            EXPECT_TRUE(doc_close(&scanner));
        }
    }
}

// A listing only checks each picture; extracting reads it. Both must say the
// same of every picture: an image's size found past the first piece of its
// head, a bad byte of base64 far past it, rows the checker leaves to the row
// decoder, a bad row among good ones.
TEST(Document, ListingChecksWhatReadingReads)
{
    // A JPEG whose frame (9 x 4) comes after a long application segment.
    std::string jpeg("\xFF\xD8\xFF\xE1\x0B\xBA", 6);
    // The segment's length, 0bba, is 3002: its own two bytes and these 3000. The frame therefore
    // starts at byte 3006, well past the front of the data.
    jpeg += std::string(3000, '\0');
    jpeg += std::string("\xFF\xC0\x00\x0B\x08\x00\x04\x00\x09\x01\x01\x11\x00\xFF\xD9", 15);
    // 5014 bytes, one more than a multiple of 3, so this text ends in "==". Image 4 below adds
    // "==x" to it and so has a digit after the padding, at the very end of the text.
    const std::string long_gif = to_base64(gif_bytes + std::string(5000, 'x'));
    const std::string document =
        image("1", "jpeg", to_base64(jpeg)) + image("2", "gif", long_gif) +
        image("3", "gif", long_gif.substr(0, 4000) + "*" + long_gif.substr(4000)) +
        image("4", "gif", long_gif + "==x") + raster("5", "a 5|\nZ|\n", 2) + raster("6", "G|@z|\n!ff|\n", 3) +
        raster("7", std::string(80, 'G') + "|\n" + std::string(70, 'G') + "|\n", 2) + raster("8", "ff|\nfff|\n", 2);
    // Indexed by whether the contents were asked for: 0 for listing, 1 for reading.
    std::string listed[2];
    for (const bool contents : {true, false}) {
        doc_scanner scanner;
        doc_open_memory(&scanner, document.data(), document.size());
        // Set after opening and before the first picture is asked for, so that it holds for all of
        // them.
        doc_want_contents(&scanner, contents);
        Picture picture;
        while (next_picture(&scanner, &picture)) {
            listed[contents] += std::string(picture.type) + " " + std::to_string(picture.width) + " x " +
                                std::to_string(picture.height) + " " +
                                (picture.message != nullptr ? picture.message : "ok") + "\n";
            // The picture carries data exactly when contents were asked for and it is good. A
            // listing holds none, nor does a bad picture, even one found bad late in its text.
            EXPECT_EQ(picture.raster_bits != nullptr || picture.image.bytes != nullptr,
                      contents && picture.message == nullptr);
            release_picture(&picture);
        }
        EXPECT_TRUE(doc_close(&scanner));
    }
    EXPECT_EQ(listed[false], listed[true]);
    // The exact text is checked as well as the agreement, so that the two ways cannot be wrong
    // together. An image found bad gives no size, although its head could be read; a bad raster
    // keeps the size from its bits line.
    EXPECT_EQ(listed[false], "jpeg 9 x 4 ok\ngif 2 x 3 ok\ngif -1 x -1 bad image data\ngif -1 x -1 bad image data\n"
                             "raster 8 x 2 ok\nraster 8 x 3 ok\nraster 8 x 2 bad format\nraster 8 x 2 bad format\n");
}

// The search for markers finds the same pictures at each level as at the
// plain one: documents dense with backslashes (markup, escaped runs, near
// misses of both markers) around real markers, at every place in a block;
// and their lines, counted from every length of stretch, the same.
class MarkersAt : public EveryLevel {};
INSTANTIATE_TEST_SUITE_P(Level, MarkersAt, ::testing::ValuesIn(pm_isa_levels), level_name);

TEST_P(MarkersAt, FindTheSamePicturesAsThePlainSearch)
{
    // Strung together at random these make runs of backslashes of many lengths before a marker.
    // Backslashes pair up as escapes, so a marker after an even number of extra ones is real and
    // after an odd number is not. Words cut short, such as "\begin" and "\end", may be completed
    // by nothing or run into another piece.
    const std::string pieces[] = {"\\bold{", "}", "\\\\", "\\b", "\\be", "\\e", "\\en", "\\end", "x", "\n",
                                  "\\begindata{text,3}\n", "\\enddata{text,3}\n", "\\\\begindata{raster,5}", " ",
                                  raster("7"), "\\begin", "\\\\\\"};
    // Rows carry the byte offset and line of each picture, so a marker found in the wrong place
    // shows even if its type and id are right. Contents are not wanted, since the search is what
    // is compared.
    auto list = [](const std::string& document) {
        doc_scanner scanner;
        doc_open_memory(&scanner, document.data(), document.size());
        doc_want_contents(&scanner, false);
        std::string rows;
        Picture picture;
        while (next_picture(&scanner, &picture))
            rows += std::to_string(picture.object.begin) + " " + picture.type + " " + picture.object.id + " line " +
                    std::to_string(picture.object.line) + "\n";
        doc_close(&scanner);
        return rows;
    };
    // A fixed seed gives the same documents at each level and on each run, so a failure can be
    // repeated.
    std::mt19937 rng(41);
    for (int round = 0; round < 400; ++round) {
        std::string document;
        const size_t count = rng() % 120;
        for (size_t i = 0; i < count; ++i)
            document += pieces[rng() % std::size(pieces)];
        // The plain search is the reference and is run at PM_ISA_NONE. The level under test is
        // kept and put back before the second listing; without that the plain search would be
        // compared with itself.
        const pm_isa level = pm_isa_level();
        pm_set_isa_level(PM_ISA_NONE);
        const std::string plain = list(document);
        pm_set_isa_level(level);
        ASSERT_EQ(list(document), plain) << document;
    }
}

// Checking base64 without decoding it takes text as decoding does, piece by
// piece, at each level.
class Base64At : public EveryLevel {};
INSTANTIATE_TEST_SUITE_P(Level, Base64At, ::testing::ValuesIn(pm_isa_levels), level_name);

TEST_P(Base64At, CheckingAgreesWithDecoding)
{
    std::mt19937 rng(29);
    // The order matters, since the loop below takes a prefix: 24 digits, then 4 layout characters
    // up to place 28, then the padding sign and three bytes that are not base64, 32 in all.
    const std::string bytes = "AZaz09+/AZaz09+/AZaz09+/ \n\t\r=*-\x80";
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const size_t length = rng() % 300;
        // 0 draws from all 32 bytes, 1 from the first 28 (digits and layout), 2 and 3 from the 24
        // digits. Half of the texts are thus clean before the one byte is put in, and long clean
        // stretches come up.
        const size_t odd = rng() % 4;  // how rare the layout, padding and bad bytes are
        for (size_t i = 0; i < length; ++i)
            text += bytes[rng() % (odd == 0 ? bytes.size() : odd == 1 ? 28 : 24)];
        // And one byte of every value in turn, somewhere: every byte next to
        // a range of digits or layout comes up in clean text.
        if (!text.empty())
            text[rng() % text.size()] = static_cast<char>(round % 256);
        base64_state fed{};
        base64_state checked{};
        // Four digits give three bytes, and the 3 more cover what the division drops: 299
        // characters give room for 225.
        std::vector<unsigned char> out(text.size() / 4 * 3 + 3);
        size_t wrote = 0;
        size_t counted = 0;
        for (size_t at = 0; at < text.size();) {
            // Pieces of 1 to 90 bytes, cut at random, so that groups of four digits are split
            // between calls and must be carried over in the state. Both functions get the same
            // cuts.
            const size_t piece = std::min(text.size() - at, 1 + static_cast<size_t>(rng() % 90));
            const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + at;
            wrote += base64_feed(&fed, p, piece, out.data() + wrote);
            counted += base64_check(&checked, p, piece);
            at += piece;
        }
        ASSERT_EQ(counted, wrote) << text;
        // What is carried over must agree as well as the count, since the finish below works from
        // it.
        ASSERT_EQ(checked.have, fed.have) << text;
        ASSERT_EQ(checked.padded, fed.padded) << text;
        ASSERT_EQ(checked.bad, fed.bad) << text;
        // An unfinished last group can hold at most two whole bytes. The buffer serves both calls
        // because the number of bytes is compared, not what they are.
        unsigned char tail[2];
        size_t fed_last = 0;
        size_t checked_last = 0;
        ASSERT_EQ(base64_finish(&checked, tail, &checked_last), base64_finish(&fed, tail, &fed_last)) << text;
        ASSERT_EQ(checked_last, fed_last) << text;

        // Checked to a backslash, as a listing checks an image's body: the
        // same as checking the text before the first one, which is where
        // it stops.
        const std::string marked = text + "\\enddata{image,1}";
        // Searched for, and not taken to be text.size(): when round % 256 is 92, the byte put into
        // the text is itself a backslash, and the check must stop there.
        const size_t slash = marked.find('\\');
        base64_state before{};
        const size_t expected = base64_check(&before, reinterpret_cast<const unsigned char*>(marked.data()), slash);
        base64_state to{};
        size_t counted_to = 0;
        size_t at = 0;
        while (at < marked.size()) {
            const size_t piece = std::min(marked.size() - at, 1 + static_cast<size_t>(rng() % 90));
            size_t taken = 0;
            // taken is how much of the piece was used. Less than the whole piece means that the
            // backslash, or a bad byte, was met; it is 0 when the backslash is the first byte of
            // the piece.
            counted_to += base64_check_to(&to, reinterpret_cast<const unsigned char*>(marked.data()) + at, piece,
                                          '\\', &taken);
            at += taken;
            if (taken < piece || to.bad)
                break;
        }
        // The stopping place is fixed for good text alone. After a bad byte the count and state
        // below must still match, but how far the call went is left open.
        if (!to.bad) {
            ASSERT_EQ(at, slash) << marked;
        }
        ASSERT_EQ(counted_to, expected) << marked;
        ASSERT_EQ(to.have, before.have) << marked;
        ASSERT_EQ(to.padded, before.padded) << marked;
        ASSERT_EQ(to.bad, before.bad) << marked;
    }
}

// Read through windows of a few bytes, from a file (which seeks back after a
// bad picture) or a pipe (which keeps the bytes instead), every marker,
// escape and line end falls across a window's edge somewhere: the listing is
// the same as from memory.
TEST(Document, SmallWindows)
{
    std::vector<std::pair<std::string, std::string>> documents;
    // Cases marked HUGE are left out because their message depends on whether the memory is
    // granted, which may differ from one listing to the next.
    for (const ListCase& c : list_cases)
        if (c.rows.find("HUGE") == std::string::npos) {
            documents.emplace_back(c.what, c.document);
            // Followed by enough text that from memory every marker is read in hand.
            documents.emplace_back(std::string(c.what) + ", then text", c.document + std::string(300, 'x'));
        }
    // The samples are optional here: without their folder the test runs on the other documents.
    if (fs::is_directory(SAMPLES_DIR))
        for (const char* name : {"documents/calcr.d", "documents/glied-mail.d"})
            documents.emplace_back(name, read_file(sample_path(name)));
    // A bad raster and a bad image whose text runs over many windows.
    documents.emplace_back("long bad pictures", raster("1", std::string(5000, 'G') + "|\n", 1) + raster("2") +
                                                    image("3", "gif", std::string(3000, 'R') + "\\x") + raster("4"));

    TempDir dir;
    const std::string path = (dir.path / "document").string();
    for (const auto& [what, document] : documents) {
        SCOPED_TRACE(what);
        // One scanner serves all the listings in turn. That works because list_in_process closes
        // it at the end of each, before it is opened again.
        doc_scanner scanner;
        doc_open_memory(&scanner, document.data(), document.size());
        const std::string want = list_in_process(&scanner);
        // Replaces the previous document in the same file, and is closed at the end of the
        // statement, before the scanner opens the file.
        std::ofstream(path, std::ios::binary) << document;
        for (size_t window : {1, 2, 3, 5, 8, 64}) {
            SCOPED_TRACE("file, window " + std::to_string(window));
            ASSERT_TRUE(doc_open_file(&scanner, path.c_str()));
            // Set right after opening, before anything is asked of the scanner. With a window of 1
            // each byte of a marker comes in by itself.
            doc_set_window(&scanner, window);
            EXPECT_EQ(list_in_process(&scanner), want);
        }
        for (size_t window : {1, 3, 7}) {
            SCOPED_TRACE("pipe, window " + std::to_string(window));
            int fds[2];
            ASSERT_EQ(pipe(fds), 0);
            // A pipe holds a limited amount, so writing a longer document from this thread would
            // block with nobody reading. The descriptor is copied into the thread; the document is
            // used by reference, which holds because the thread is joined within the same pass.
            std::thread writer([&document, fd = fds[1]] {
                for (size_t at = 0; at < document.size();) {
                    // A write may take less than it was given, so the place moves on by what was
                    // really written.
                    const ssize_t n = write(fd, document.data() + at, std::min<size_t>(document.size() - at, 4096));
                    if (n <= 0)
                        break;
                    at += static_cast<size_t>(n);
                }
                // Reached after a failed write too. Closing this end is what tells the reader that
                // the document is over; without it the listing would wait for more.
                close(fd);
            });
            // Gives the pipe a path, so that it goes through the same opening call as a file.
            const std::string name = "/dev/fd/" + std::to_string(fds[0]);
            ASSERT_TRUE(doc_open_file(&scanner, name.c_str()));
            doc_set_window(&scanner, window);
            EXPECT_EQ(list_in_process(&scanner), want);
            // Joined before the read end is closed: writing to a pipe with no reader would raise a
            // signal that ends the test program.
            writer.join();
            close(fds[0]);
        }
    }
}

// A signal that ends --extract removes the file being written.
TEST(Document, SignalRemovesTheTemporaryFile)
{
    TempDir dir;
    const std::string input = (dir.path / "big.raster").string();
    std::string rows;
    std::mt19937 random(7);
    for (int i = 0; i < 4000; ++i) {
        // 600 hex digits are the 2400 pixels of a row, 300 bytes, so the picture is 1.2 MB of
        // random bits that compression cannot shrink.
        for (int j = 0; j < 600; ++j)
            rows += "0123456789abcdef"[random() % 16];
        rows += "|\n";
    }
    std::ofstream(input, std::ios::binary) << "\\begindata{raster,1}\n2 0 0 0 0 0 0 0\nbits 1 2400 4000\n" << rows
                                           << "\\enddata{raster,1}\n";
    // The output has a folder of its own, apart from the input file, so that what is found in it
    // comes from the program alone.
    const fs::path out = dir.path / "out";
    fs::create_directory(out);
    const std::string root = (out / "x").string();
    // Written as PNG, large and incompressible enough to take a while; the
    // signal comes once the temporary file is there.
    for (int attempt = 0; attempt < 20; ++attempt) {
        // Started by hand because the test needs the process id while the program is still
        // running.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            execl(ANDREW2PBM_EXE, "andrew2pbm", "--extract", root.c_str(), "--png", input.c_str(),
                  static_cast<char*>(nullptr));
            // Reached if the program cannot be started. _exit leaves out the exit handlers and
            // buffered output that the child has copied from the test.
            _exit(127);
        }
        bool seen = false;
        // Looks again every 50 microseconds or so, for a second at the least.
        for (int i = 0; i < 20000 && !seen; ++i) {
            // The final name ends in ".png", so a dot after it marks the temporary file: its
            // presence shows that writing is under way.
            for (const std::string& name : files_in(out))
                seen = seen || name.find(".png.") != std::string::npos;
            if (!seen)
                usleep(50);
        }
        if (seen)
            kill(child, SIGTERM);
        int status = 0;
        // Waited for whether or not a signal was sent, so that no child outlives its attempt or
        // writes into the folder while it is being emptied.
        waitpid(child, &status, 0);
        // The program may have finished before the signal came, or before the file was seen. That
        // proves nothing either way, so the folder is emptied and the attempt made again.
        if (!seen || !WIFSIGNALED(status)) {
            fs::remove_all(out);
            fs::create_directory(out);
            continue;
        }
        // The program must end by the signal itself, as its parent would expect, and not by an
        // exit status of its own after tidying up.
        EXPECT_EQ(WTERMSIG(status), SIGTERM);
        EXPECT_EQ(files_in(out), std::set<std::string>{});
        return;
    }
    // A machine on which the moment is missed twenty times gives a skipped test and not a failed
    // one.
    GTEST_SKIP() << "the program never stood still long enough to be signalled while writing";
}

} // namespace
