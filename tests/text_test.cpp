// Whole documents as HTML: the text datastream's rules, each shown by a small
// text object against the HTML it must give; the samples through --html.
#include "in_memory.h"
#include "run_program.h"
#include "samples.h"
#include "text.h"
#include <gtest/gtest.h>

#include <filesystem>
#include <cctype>
#include <set>
#include <string>
#include <vector>

namespace {

// A failed reading is recorded but does not stop the test; the checks on the returned HTML still
// run and show what came out.
std::string render(const std::string& document)
{
    std::string message;
    std::string html = html_of(document.data(), document.size(), &message);
    EXPECT_EQ(message, "");
    return html;
}

// A text object with the default template around body.
std::string text(const std::string& body, const std::string& head = "\\template{default}\n")
{
    // The head stands between the version line and the body, so a case can add definitions after
    // the template or pass "" to have none. The version 11 case puts a second version line there
    // and expects that one to rule. Bodies mostly end in a backslash and newline, which add
    // nothing to the text, so that \enddata starts its own line without a trailing space or
    // paragraph appearing in the result.
    return "\\begindata{text,1}\n\\textdsversion{12}\n" + head + body + "\\enddata{text,1}\n";
}

std::string object(const std::string& type, const std::string& id, const std::string& body)
{
    // The id must be the one the case's \view names. Joining std::strings keeps a zero byte inside
    // a type name, which one case relies on.
    return "\\begindata{" + type + "," + id + "}\n" + body + "\\enddata{" + type + "," + id + "}\n";
}

// One rule of the format: a document, and fragments its HTML must and must not hold. Matching
// fragments rather than the whole page keeps a case independent of the rest of the page.
struct TextCase {
    // Also becomes the test's name, so no two cases may share a text, nor differ only in
    // punctuation or spaces.
    const char* what;
    std::string document;
    std::vector<std::string> present;  // in the whole file, in this order
    // Searched through the whole page, style sheet included, without regard to order.
    std::vector<std::string> absent;
};

const TextCase text_cases[] = {
    {"one newline joins with a space", text("one\ntwo\\\n"), {"<p>one two</p>"}, {}},
    {"a newline after a blank adds nothing", text("one \ntwo\\\n"), {"<p>one two</p>"}, {"one  two"}},
    {"two newlines end a paragraph", text("one\n\ntwo\\\n"), {"<p>one</p>\n<p>two</p>"}, {}},
    {"three leave an empty line", text("one\n\n\ntwo\\\n"), {"<p>one</p>\n<p><br></p>\n<p>two</p>"}, {}},
    {"backslash newline is nothing", text("no blank\\\nhere\\\n"), {"<p>no blankhere</p>"}, {}},
    {"styles do not break a newline run", text("\\bold{one}\n\\italic{two}\n\n\\bold{\n\nthree}\\\n"),
     {"one</span> <span", "two</span></p>\n<p><br></p>\n<p><br></p>\n<p><span class=\"s1\">three"}, {}},
    {"version 11 keeps every newline", text("one\ntwo\\\n", "\\textdsversion{11}\n"),
     {"<p>one</p>\n<p>two</p>"}, {}},
    {"escapes and a stray brace", text("\\\\ \\{ \\} x}y\\\n"), {"<p>\\ { } x}y</p>"}, {}},
    {"an unknown style shows plain", text("\\nosuch{plain}\\\n"), {"<p>plain</p>"}, {}},
    {"top bit runs", text("\\^{)} 1992 \\^{i}t\\^{\\\\}\\\n"), {"<p>© 1992 ét\u00dc</p>"}, {}},
    {"the symbol fonts", text("\\symbola{7} \\symbol{a\\^{7}} \\symbola{H}\\\n"), {"• α• ∪"}, {}},
    {"CR breaks a line in its paragraph", text("one\rtwo\\\n"), {"<p>one<br>two</p>"}, {}},
    {"control bytes as the editor shows them", text("a\001b\x90\\\n"), {"a\\001b\\220"}, {"\001"}},
    {"markup characters escaped", text("<a href=\"x\">&amp;\\\n"), {"&lt;a href=&quot;x&quot;&gt;&amp;amp;"}, {}},
    {"sizes add", text("\\bigger{\\bigger{x}}\\\n"), {"{font-size:18.6px;}"}, {}},
    {"a hanging indent and a margin", text("\\description{term\tits text}\\\n"),
     {"{margin-left:42px;text-indent:-42px;}", "term\tits text"}, {}},
    {"hidden text is not shown",
     text("seen\\secret{unseen\n\nstill}\\\n", "\\template{default}\n\\define{secret\nattr:[Flags Hidden Int Set]}\n"),
     {"<p>seen</p>"}, {"unseen", "still"}},
    {"a definition replaces a template style",
     text("\\bold{x}\\\n", "\\template{default}\n\\define{bold\nattr:[FontFace Italic Int Set]}\n"),
     {"{font-style:italic;}"}, {"font-weight:bold;}"}},
    {"an unknown entry ends a definition where it stands",
     text("\\odd{x}\\\n",
          "\\template{default}\n\\define{odd\nattr:[FontFace Italic Int Set]\nattr:[Nonsense A B C]\n"
          "attr:[FontFace Bold Int Set]}\n"),
     {"{font-style:italic;}"}, {"font-weight:bold;}"}},
    {"no template: no styles", text("\\bold{x}\\\n", ""), {"<p>x</p>"}, {"<span"}},
    {"a heading and the title", text("\\chapter{The Title\n}\nText\\\n"),
     {"<title>The Title</title>", "<h2 class=\"p1\"><span class=\"s1\">The Title</span></h2>"}, {}},
    {"majorheading is centred and not bold", text("\\majorheading{Big}\\\n"),
     {".p1{text-align:center;}", ".s1{font-size:18.6px;}", "<h1"}, {}},
    {"a footnote, numbered and linked both ways",
     text("See\\footnote{\\\n" + object("fnote", "2", "The note.\\\n") + "\\view{fnotev,2,0,0,0}} here.\\\n"),
     {"See<sup class=\"fnref\"><a id=\"fnref1\" href=\"#fn1\">1</a></sup> here.",
      "<section class=\"footnotes\"", "<li id=\"fn1\"><p>The note. <a class=\"fnback\" href=\"#fnref1\""},
     {}},
    {"an object viewed twice, a page break on a line of its own",
     text("Some text.\n\n" + object("bp", "7", "") + "\\view{bpv,7,0,0,0}\nA line.\n\n\\view{bpv,7,0,0,0}\nEnd\\\n"),
     {"<p>Some text.</p>\n<div class=\"para\"><hr class=\"bp\"></div>\n<p>A line.</p>\n<div class=\"para\"><hr "
      "class=\"bp\"></div>\n<p>End</p>"},
     {}},
    {"a view after text keeps its line",
     text("see the\n" + object("bp", "8", "") + "\\view{bpv,8,0,0,0} for details.\\\n"),
     {"<div class=\"para\">see the <hr class=\"bp\"> for details.</div>"}, {}},
    {"a table with a joined cell and formulas",
     text(object("table", "3", "\\cols 99 99\n-\t-\n| 'Name\t| 1.5\t| \n=\t\n| \t| =[r-1,c]*2+1\t| \n-\t-\n") +
          "\\view{spread,3,0,0,0}\n"),
     {"<td class=\"bl bt bb\" rowspan=\"2\">Name</td><td class=\"bl bt br ar\">1.5</td></tr><tr><td class=\"bl br "
      "bb ar\">4</td>"},
     {}},
    {"a formula it cannot compute shows its source",
     text(object("table", "3", "sum([1,1]:[1,2])\t2\n") + "\\view{spread,3,0,0,0}\n"), {"sum([1,1]:[1,2])"}, {}},
    {"a link to a file and one to a URL",
     text(object("link", "4",
                 "4\n$ANDREWDIR/help/ez.help\n0\n0\nF\n\\begindata{link,4}\nDatastream version: 2\nEZ help\n2\n"
                 "andysans8b\nblack\nwhite\n\\enddata{link,4}\n") +
          "\\view{linkview,4,0,0,0} and " +
          object("link", "5",
                 "4\nhttp://example.org/\n0\n0\nU\n\\begindata{link,5}\nDatastream version: 2\n\n2\n\n\n\n"
                 "\\enddata{link,5}\n") +
          "\\view{linkview,5,0,0,0}\\\n"),
     {"<a class=\"link\" title=\"$ANDREWDIR/help/ez.help\">EZ help</a> and <a class=\"link\" "
      "href=\"http://example.org/\" target=\"_blank\" rel=\"noopener\" title=\"http://example.org/\">Push Me</a>"},
     {}},
    {"a tag and a reference to it",
     text("\\footnote{\\\n" + object("texttag", "6", "undo\\\n") + "\\view{texttagv,6,0,0,0}}Undo. \\footnote{\\\n" +
          object("textref", "7", "undo\\\n") + "\\view{textrefv,7,0,0,0}}\\\n"),
     {"<a class=\"tag\" id=\"tag-undo\"></a>", "<a class=\"ref\" href=\"#tag-undo\">undo</a>"}, {}},
    {"a writestamp formatted by its own format",
     text(object("writestamp", "8", "Datastream version: 1\n%o %A, %Y at %u:%M %P\nandysans12\n717969942\n") +
          "\\view{writestampview,8,0,0,0}\\\n"),
     {"<span class=\"date\">October 1, 1992 at 4:05 PM</span>"}, {}},
    {"an equation as MathML",
     text(object("eq", "9", "{ x sup { 2 } + alpha over beta + root { y } }\n") + "\\view{eqview,9,0,0,0}\\\n"),
     {"<math class=\"eq\"><mrow><mrow><msup><mi>x</mi><mrow><mn>2</mn></mrow></msup><mo>+</mo><mfrac><mi>α</mi>"
      "<mi>β</mi></mfrac><mo>+</mo><msqrt><mrow><mi>y</mi></mrow></msqrt></mrow></mrow></math>"},
     {}},
    {"a type name's control bytes shown as the editor shows them",
     text(object(std::string("od\0d", 4), "10", "") + "\\view{x,10,0,0,0}\\\n"),
     {"data-type=\"od\\000d\">od\\000d</span>"}, {std::string(1, '\0')}},
    {"an unknown inset is a labelled box; a script is not shown",
     text(object("clock", "10", "1 2 3\n") + "\\view{clockview,10,0,40,30}" + object("ness", "11", "x := 1;\n") +
          "\\view{nessview,11,0,0,0}\\\n"),
     {"<span class=\"inset\" data-type=\"clock\" style=\"width:40px;height:30px\">clock</span>"}, {"x := 1"}},
    {"an inset passed over to its own end, past a begin word cut short",
     text(object("ness", "12", "\\begindaenddata{ness,12}\ny := 2;\n") + "\\view{nessview,12,0,0,0}after\\\n"),
     {"after"}, {"y := 2"}},
    {"pictures in place, numbered as listed, a bad one shown with its message",
     text("\\begindata{raster,12}\n2 0 0 0 0 0 0 0\nbits 12 8 1\nff|\n\\enddata{raster,12}\n"
          "\\view{rasterview,12,0,0,0} then \\begindata{raster,13}\n2 0 0 0 0 0 0 0\nbits 13 8 2\nff|\n"
          "\\enddata{raster,13}\n\\view{rasterview,13,0,0,0}\\\n"),
     {"<img class=\"picture\" id=\"picture-0\" data-num=\"0\" alt=\"raster picture 0, 8 x 1\"", "src=\"raster:8x1\"",
      "<span class=\"inset bad\" role=\"img\" data-num=\"1\" data-type=\"raster\">raster picture 1: bad format</span>"},
     {}},
    {"a mail message",
     "Date: Thu, 26 Oct 89 09:58:52 -0400 (EDT)\nFrom: Site.Administrator\nSubject: Welcome\nTo: New "
     "Users\nContent-Type: X-BE2; 12\n\n" +
         text("Hello.\\\n"),
     {"<title>Welcome</title>", "<dt>Date:</dt><dd>Thu, 26 Oct 89", "<dt>Subject:</dt><dd>Welcome</dd>",
      "<p>Hello.</p>"},
     {}},
    {"not a document", "just some words\non two lines\n",
     {"This file is not an Andrew Toolkit document", "<p>just some words<br>on two lines<br></p>"}, {}},
};

// Empty, since it serves only to hand each case to the test through GetParam().
class TextRules : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextRules, GivesItsHtml)
{
    const TextCase& c = GetParam();
    const std::string html = render(c.document);
    // Each search starts where the last match ended, so fragments must appear in order and cannot
    // overlap.
    size_t at = 0;
    for (const std::string& want : c.present) {
        const size_t found = html.find(want, at);
        // EXPECT lets the remaining fragments be checked too. A missing one leaves the position
        // alone, so those after it are still sought from the last match and one fault does not
        // make them all fail.
        EXPECT_NE(found, std::string::npos) << "missing, or out of order: " << want << "\nin:\n" << html;
        if (found != std::string::npos)
            at = found + want.size();
    }
    for (const std::string& unwanted : c.absent)
        EXPECT_EQ(html.find(unwanted), std::string::npos) << "should not hold: " << unwanted << "\nin:\n" << html;
}

// Makes one separately named and runnable test per row of the table, so a new rule needs only a
// new row.
INSTANTIATE_TEST_SUITE_P(Text, TextRules, ::testing::ValuesIn(text_cases), [](const auto& param_info) {
    // Googletest accepts only letters, digits and underscores in these names: "sizes add" becomes
    // "sizes_add". The cast is needed because isalnum is undefined for negative char values.
    std::string name = param_info.param.what;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
});

TEST(TextDates, FormatCodesInEasternTime)
{
    // 717969942 is 1992-10-01 20:05:42 UTC, 16:05:42 EDT; 694224000 is
    // 1992-01-01 00:00 UTC, the evening before in EST.
    EXPECT_EQ(text_format_date("%o %A, %Y", 717969942), "October 1, 1992");
    // Several codes differ from strftime: %W is the weekday's name, %Z the day as an ordinal, %h
    // the short month and %O the month's number. The day of the year counts from 1: 274 days of
    // the leap year 1992 come before October 1, so %j gives 275. %% yields one percent sign and %q
    // yields nothing.
    EXPECT_EQ(text_format_date("%D %T %r %j %w %W %a %h %Z %m/%d/%y %O %H%%%q", 717969942),
              "10/01/92 16:05:42 04:05:42 PM 275 4 Thursday Thu Oct 1st 10/01/92 10 16%");
    // Winter time is five hours behind UTC, so hour, day, month and year must all roll back
    // together; the October time above is only four behind.
    EXPECT_EQ(text_format_date("%Y-%m-%d %H:%M", 694224000), "1991-12-31 19:00");
}

// Tags balance (void elements aside), every listed picture has its place,
// and nothing is fetched from outside the file.
void expect_well_formed(const std::string& html, const std::string& name)
{
    // These elements have no end tag, so they must never go on the stack, where they would block
    // the match of the element around them.
    static const std::set<std::string> void_elements = {"br", "hr", "img", "meta", "col", "link", "input"};
    // Names of the elements still open, innermost last.
    std::vector<std::string> open;
    // Each tag: "<", an optional "/", a name, anything up to ">" (no ">"
    // stands inside an attribute: the writer escapes it), a "/" before it
    // for a tag that closes itself.
    for (size_t at = html.find("<html"); at != std::string::npos; at = html.find('<', at + 1)) {
        size_t p = at + 1;
        const bool closing = p < html.size() && html[p] == '/';
        p += closing ? 1 : 0;
        const size_t name_start = p;
        // Digits belong to the name, so that h2 is compared whole.
        while (p < html.size() && std::isalnum(static_cast<unsigned char>(html[p])))
            ++p;
        if (p == name_start)
            continue;  // "<!DOCTYPE", or text
        const std::string element = html.substr(name_start, p - name_start);
        const size_t end = html.find('>', p);
        // ASSERT leaves only this function, which must therefore return void; the calling test
        // goes on to its own checks.
        ASSERT_NE(end, std::string::npos) << name << ": <" << element << " never ends";
        if (html[end - 1] == '/' || void_elements.count(element) != 0)
            continue;
        if (closing) {
            // The stack must be known to hold something before back() is read in the next check.
            ASSERT_FALSE(open.empty()) << name << ": </" << element << "> closes nothing";
            ASSERT_EQ(open.back(), element) << name << ": </" << element << "> closes <" << open.back() << ">";
            open.pop_back();
        } else {
            open.push_back(element);
        }
    }
    // Whatever remains was never closed; the message names only the innermost.
    EXPECT_TRUE(open.empty()) << name << ": left open: " << (open.empty() ? "" : open.back());
    // Pictures have to be carried inside the page. Only src is checked for web addresses, because
    // an ordinary link's href may hold one and loads nothing until it is followed.
    EXPECT_EQ(html.find("src=\"http"), std::string::npos) << name;
    EXPECT_EQ(html.find("<script"), std::string::npos) << name;
    EXPECT_EQ(html.find("<link"), std::string::npos) << name;
}

// Runs the converter twice on each sample, once for the page and once for the listing, and uses
// the listing to tell which pictures the page must show. No expected pages are stored, so only
// structure and completeness are checked.
TEST(TextSamples, WholeDocumentsAsHtml)
{
    // The skip inside this macro returns from the function it stands in, so it has to be in the
    // test body itself and come before the folders are opened.
    REQUIRE_SAMPLES();
    // Takes every entry directly inside these folders, in whatever order the file system gives, so
    // a document added there is tested without a change here.
    for (const char* folder : {"text", "documents", "drawings"})
        for (const auto& entry : std::filesystem::directory_iterator(sample_path(folder))) {
            const std::string path = entry.path().string();
            const ProgramRun html = run_program({"--html", path});
            // A document that fails to convert ends the whole test here, whereas the softer checks
            // below let the other samples run.
            ASSERT_EQ(html.status, 0) << path << ": " << html.err;
            EXPECT_EQ(html.err, "");
            expect_well_formed(html.out, path);
            // Every picture of the listing in its place, in order.
            const ProgramRun list = run_program({"--list", path});
            // The listing has one line more than it has pictures, so four lines mean three
            // pictures, numbered 0 to 2.
            const long pictures = static_cast<long>(std::count(list.out.begin(), list.out.end(), '\n')) - 1;
            size_t at = 0;
            for (long n = 0; n < pictures; ++n) {
                // The closing quote is part of the search, or number 1 would also match 12.
                // Starting from the previous find makes the order count.
                const size_t found = html.out.find("data-num=\"" + std::to_string(n) + "\"", at);
                EXPECT_NE(found, std::string::npos) << path << ": picture " << n;
                // After a miss the position stays, so the pictures that follow are still looked
                // for.
                at = found == std::string::npos ? at : found;
            }
        }
}

// Reads the same bytes from memory and through small file windows; since the two must agree, no
// expected page has to be written down.
TEST(TextSamples, SmallWindowsGiveTheSameAsMemory)
{
    REQUIRE_SAMPLES();
    // Every keyword, escape and newline run falls across a window's edge
    // somewhere.
    for (const char* name : {"text/gemacsdf.help", "documents/ezscan.help", "text/cattey.paper"}) {
        const std::string path = sample_path(name);
        const std::string bytes = read_file(path);
        std::string message;
        // This reading has no window edges, so it serves as the yardstick. Rasters appear in it as
        // their sizes, so the comparison covers each picture's width and height but not its
        // pixels.
        const std::string whole = html_of(bytes.data(), bytes.size(), &message);
        // A window of 1 puts an edge between every two bytes; 7 and 64 move the edges to other
        // places, with several bytes on each side.
        for (size_t window : {1, 7, 64}) {
            EXPECT_EQ(html_of_file(path.c_str(), window, &message), whole) << name << ", window " << window;
            EXPECT_EQ(message, "");
        }
    }
}

// A pipe cannot be seeked and does not tell its length, and single-byte writes make for short
// reads, so this covers input that arrives piecemeal and cannot be gone back over.
TEST(TextSamples, PipeGivesTheSameAsAFile)
{
    REQUIRE_SAMPLES();
    const std::string path = sample_path("text/gemacsdf.help");
    const ProgramRun file = run_program({"--html", path});
    // With no file named, the program takes its document from standard input.
    const ProgramRun pipe = run_program({"--html"}, read_file(path), Stdin::pipe_bytewise);
    // Checked first, so that a failed run shows its error message instead of a long difference
    // between two pages.
    ASSERT_EQ(pipe.status, 0) << pipe.err;
    EXPECT_EQ(pipe.out, file.out);
}

// Combining --html with another mode, or giving it twice, must end with status 1 and write nothing
// to standard output.
TEST(TextProgram, HtmlIsAModeOfItsOwn)
{
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--html", "--png", "-"}, {"--html", "-plain"}, {"--html", "--list"}, {"--html", "--html"}}) {
        // The input "x" is no obstacle in itself, since text that is not a document still gives a
        // page, so a refusal here comes from the arguments.
        const ProgramRun run = run_program(args, "x");
        // args[1] is the option set beside --html, which tells the failing pair apart.
        EXPECT_EQ(run.status, 1) << args[1];
        EXPECT_EQ(run.out, "");
    }
    // A file that cannot be opened gives the same status, and the message must name it.
    const ProgramRun missing = run_program({"--html", "/nonexistent/file.d"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("can't open /nonexistent/file.d"), std::string::npos);
}

} // namespace
