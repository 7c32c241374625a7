// Drawings: small zip streams, figure objects and fad animations, each
// checked by what its SVG must hold; and bad ones by their message.
#include "drawing.h"
#include "xml.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace {

struct DrawingCase {
    const char* what;
    const char* (*read)(const std::string&, dw_view, dw_drawing*);
    std::string text;
    std::vector<std::string> holds;  // what the SVG must contain
    int width = 0;
    int height = 0;
    std::vector<std::string> lacks = {};  // what it must not
};

// A figure around the given parts, at origin 0 0, in a root group.
std::string figure(const std::string& parts, const std::string& root_attributes = "\\figattr{\n}\n")
{
    return "$origin 0 0\n$printscale 1.000000 1.000000\n#none 0\n\\begindata{figogrp,1}\n" + root_attributes +
           "$ 0 0 0 0 0\n$endatt\n\\enddata{figogrp,1}\n" + parts + "#end\n";
}

std::string part(const std::string& type, const std::string& attributes, const std::string& body)
{
    return "\\begindata{" + type + ",9}\n" + attributes + body + "$endatt\n\\enddata{" + type + ",9}\n";
}

const std::string plain = "attrs: -1 1 10 black 12 0 andy 0 8 0 5 0\n";

const DrawingCase cases[] = {
    // The frame (-100..100) x (-50..50) fitted into 200 x 100: 100 / 101, the
    // sum truncated: -100 is trunc(100 - 99.01), pixel 0. In
    // the default 512 x 512 a frame of +-100 is 512 / 201: 100 is 254 pixels.
    {"the fit's integer ratio, y up", dw_read_zip, "%ViewWidth 200\n%ViewHeight 100\n*G;-100,50\n>100,-50\n",
     {"d=\"M0 0H199V99H0Z\""}, 200, 100},
    // The page marker sets the frame to +-1000 x +-1400 and paints the one
    // pixel it falls on: in 512 x 512, 512 / 2801, pixel (73, 0).
    {"the page marker sets the extents and paints one pixel", dw_read_zip,
     "*D;-1000,1400\nN8.5X11\n>-1000,1400\n*C;0,0\n>1000,0\n",
     {"<path d=\"M73 0H74V1H73Z\" fill=\"#000000\" stroke=\"none\"/>", "d=\"M256 256H438\""}, 512, 512},
    // Arrow heads: style 1 a filled triangle, 2 a white one, past 2 nothing
    // at all; width 0 hides an arrow and a line whole.
    {"arrow styles, and width 0", dw_read_zip,
     "*O;-100,0\n>0,0\nS1\n*O;0,50\n>100,50\nS2\n*O;0,-50\n>100,-50\nS3\n*C;0,-80\n>90,-80\nLW0\n",
     {"d=\"M250 258L251 253L256 256Z\" transform=\"translate(0.5 0.5)\" fill=\"#000000\"", "fill=\"#ffffff\" stroke=\"#000000\""},
     0, 0, {"383L", "459L", "<g>\n  </g>"}},
    {"a caption: its anchor, alignment, font and lines", dw_read_zip,
     "*A;0,0\nFandysans10b\nTHello\\nWorld\nMLT\n*C;-256,-256\n>256,256\n",
     {"x=\"256\" y=\"265\"", "sans-serif", "font-size=\"12\"", "font-weight=\"bold\"", ">Hello</text>", "<text x=\"256\" y=\"280\" textLength=\"33\""},
     512, 512},
    // The toolkit puts a caption's first line at the anchor and each further
    // line N + 5 px below, whatever the placement; its andyN font is N + 2 px,
    // ascent and descent from the screen font (andy12: 10 and 5).
    {"a bottom-aligned caption grows downward; a blank line keeps its step", dw_read_zip,
     "*A;0,0\nFandy12\nTOne\\n\\nThree\nMbc\n*C;-256,-256\n>256,256\n",
     {"<text x=\"244\" y=\"252\" textLength=\"24\"", "font-size=\"14\"", ">One</text>\n    <text x=\"239\" y=\"286\" textLength=\"35\""}},
    {"without a placement: the baseline and the left end at the anchor", dw_read_zip,
     "*A;0,0\nTLeft\n*C;-256,-256\n>256,256\n", {"<text x=\"256\" y=\"257\"", ">Left</text>"}},
    {"the middle of andy12 is 3 px below the anchor", dw_read_zip,
     "*A;0,0\nTMid\nMCM\n*C;-256,-256\n>256,256\n", {"<text x=\"244\" y=\"260\""}},
    // Placed by the toolkit's advance widths: Andrew File System is 123 px
    // in andy12, so centred its left end is 61 px left of the anchor; the
    // line as wide in whatever font draws it.
    {"centred by the screen font's advance widths", dw_read_zip, "*A;0,0\nFandy12\nTAndrew File System\nMCM\n",
     {"<text x=\"195\" y=\"260\"", "textLength=\"123\" lengthAdjust=\"spacingAndGlyphs\""}},
    {"right-aligned by them; a family without widths anchored at its end", dw_read_zip,
     "*A;0,0\nFandysans12\nTAB\nMMR\n*A;0,-10\nFhelvetica12\nTAB\nMMR\n",
     {"<text x=\"236\"", "textLength=\"20\"", "text-anchor=\"end\"", "sans-serif"}},
    {"a caption in the serif face, its markup characters escaped", dw_read_zip, "*A;0,0\nTx < y & z\n",
     {"serif", "x &lt; y &amp; z"}},
    {"an arrow's head at its last point", dw_read_zip, "*O;-100,0\n>100,0\n",
     {"d=\"M1 256H510\"", "d=\"M510 256L504 258M510 256L505 253\""}},
    {"an arc, clockwise from start to end", dw_read_zip, "*M;0,0\n>100,0;0,-100;100,100\n*C;-100,-100\n>100,100\n",
     {"d=\"M510 256A254 254 0 0 1 256 510\""}},
    // Each vertex truncated, worked out with the toolkit's pi of 3.14159:
    // the top two land a pixel left of where the bottom two mirror them.
    {"a regular hexagon, a vertex on the horizontal axis", dw_read_zip, "*E;0,0\n>100,6\n",
     {"d=\"M510 256L383 475H129L2 256L128 36H382Z\""}},
    {"a rounded rectangle: a quarter of the shorter side", dw_read_zip, "*N;-100,50\n>100,-50\n",
     {"A63 63 0 0 1"}},
    // Shades as the screen shows them: G/10 picks a pattern whose share of
    // black pixels gives the grey (90 to 100 solid, 1 to 9 white, 50 half).
    {"shades as the screen's pattern coverage", dw_read_zip,
     "*G;-10,10\n>10,-10\nG90\n*G;-5,5\n>5,-5\nG9\n*G;-2,2\n>2,-2\nG35\n",
     {"fill=\"#000000\"", "fill=\"#ffffff\"", "fill=\"#dfdfdf\""}},
    // A group's shade fills the rectangles with a shade of their own, G0
    // included; a circle only by its own.
    {"a group's line width and shade are inherited where the toolkit inherits them", dw_read_zip,
     "{group\nLW3\nG50\n*J;0,0\n>50,0\n*G;-10,10\n>10,-10\nG0\n}group\n",
     {"fill=\"none\" stroke=\"#000000\" stroke-width=\"3\"/>", "fill=\"#808080\""}},
    {"a 1-px line through pixel centres, a 2-px one where it is", dw_read_zip,
     "%ViewWidth 100\n%ViewHeight 100\n*C;0,0\n>10,0\n*C;0,10\n>10,10\nLW2\n",
     {"<path d=\"M50 50H97\" transform=\"translate(0.5 0.5)\" fill=\"none\"",
      "<path d=\"M50 2H97\" fill=\"none\" stroke=\"#000000\" stroke-width=\"2\""}},
    {"a polygon of fewer than 3 sides is skipped, as the toolkit skips it", dw_read_zip,
     "%ViewWidth 100\n%ViewHeight 100\n*E;0,0\n>10,2\n*C;0,0\n>10,0\n", {"<path d=\"M50 50H97"}},
    // The toolkit paints a group's own figures, then its groups: a
    // top-level figure after a group comes before the group's figures. A
    // group's zoom hides nothing.
    {"paint order, depth first; a group's zoom unused", dw_read_zip,
     "{g\nZ1\n*C;0,0\n>10,0\n}g\n*C;0,10\n>10,10\n",
     {"d=\"M256 12H499\" transform=\"translate(0.5 0.5)\" fill=\"none\" stroke=\"#000000\" stroke-width=\"1\"/>\n"
      "  <path d=\"M256 256H499\""},
     0, 0, {"display=\"none\""}},
    // With pages, only the first is shown, fitted to its own extents about
    // their middle: [100, 200] across 101 pixels.
    {"pages: the first one alone, about its own middle", dw_read_zip,
     "%ViewWidth 101\n%ViewHeight 101\n{ZIP_PAGE_IMAGE_001\n*C;100,100\n>200,200\n}ZIP_PAGE_IMAGE_001\n"
     "{ZIP_PAGE_IMAGE_002\n*C;-500,0\n>-400,0\n}ZIP_PAGE_IMAGE_002\n*C;150,150\n>160,150\n",
     {"<path d=\"M0 100L100 0\""}, 101, 101, {"H"}},
    {"a figure above the default zoom kept but not shown", dw_read_zip, "*C;0,0\n>10,10\nZ1\n",
     {"<g display=\"none\">"}},
    {"an embedded raster as a PNG image", dw_read_zip,
     "*I;-50,50\n>50,-50\n\\begindata{raster,1}\n2 0 0 0 0 0 0 0\nbits 1 8 1\nff|\n\\enddata{raster,1}\n",
     {"<image", "data:image/png;base64,iVBORw0KGgo"}},
    {"another embedded object as a labelled box", dw_read_zip,
     "*I;-50,50\n>50,-50\n\\begindata{table,1}\nanything\n\\enddata{table,1}\n", {"stroke-dasharray=\"4,3\"", ">table<"}},
    // A link is its button: in the box inset by a pixel, a 4-px bevel and
    // its label shadowed in white; the box framed with a pixel.
    {"a link as its three-dimensional button, framed", dw_read_zip,
     "%ViewWidth 100\n%ViewHeight 100\n*I;-50,20\n>50,-20\n\\begindata{link,5}\n4\nHelp.d\n0\n0\nR\n"
     "\\begindata{link,5}\nDatastream version: 2\nHelp\n2\nandysans8b\nblack\nwhite\n\\enddata{link,5}\n"
     "\\enddata{link,5}\n",
     {"d=\"M1 31H98L94 35H5V64L1 68Z\" fill=\"#bfbfbf\"", "d=\"M98 31V68H1L5 64H94V35Z\" fill=\"#404040\"",
      "d=\"M5 35H94V64H5Z\" fill=\"#808080\"", "<text x=\"39\" y=\"46\"", "fill=\"#ffffff\"",
      "<text x=\"38\" y=\"45\" font-family=\"Helvetica", "bold\" fill=\"#000000\" textLength=\"22\"",
      "<path d=\"M0 30H99V69H0Z\" transform=\"translate(0.5 0.5)\" fill=\"none\""}},
    {"a symbol, whose library a document does not carry", dw_read_zip, "*P;-50,50\n>50,-50\nTshapes;3\n",
     {">symbol shapes;3<"}},
    {"a rectangle, filled by its shade as a tint of its colour", dw_read_figure,
     figure(part("figorect", "attrs: 4 2 10 red 12 0 andy 0 8 0 5 0\n", "$ 80 80\n$ 160 -80\n")),
     {"d=\"M10 0H30V10H10Z\"", "fill=\"#ff8080\"", "stroke=\"#ff0000\"", "stroke-width=\"2\""}},
    {"attributes inherited from the group, long form", dw_read_figure,
     figure(part("figoell", "\\figattr{\n}\n", "$ 0 0\n$ 80 80\n"), "\\figattr{\ncolor:green\nlinestyle:2\n}\n"),
     {"<ellipse cx=\"5\" cy=\"5\" rx=\"5\" ry=\"5\"", "stroke=\"#00ff00\"", "stroke-dasharray=\"2,2\""}},
    {"text: octal escapes decoded, lines, left by its position", dw_read_figure,
     figure(part("figotext", "attrs: -1 1 10 blue 10 3 andysans 1 8 0 5 0\n", "$ 80 160\n$ 0 0\nHello=040W\norld=012and=040more=000\n")),
     {">Hello World</text>", ">and more</text>", "font-weight=\"bold\"", "font-style=\"italic\"", "fill=\"#0000ff\""}},
    {"a closed spline through its points", dw_read_figure,
     figure(part("figospli", plain, "$$ 1 3 0 0\n$ 0 0\n$ 160 0\n$ 80 160\n")), {"Z\""}},
    {"a polyline: first point absolute, the others relative, a head at the last", dw_read_figure,
     figure(part("figoplin", "attrs: -1 1 10 black 12 0 andy 0 8 1 0 0\n", "$$ 0 2 0 0\n$ 80 80\n$ 160 0\n")),
     {"d=\"M10 10H14\"", "<path d=\"M30 10L14 6V14Z\" transform=\"translate(0.5 0.5)\" fill=\"#000000\"",
      "stroke-linejoin=\"bevel\""}},
    {"ISO 8859-1 text written as UTF-8", dw_read_figure,
     figure(part("figotext", plain, "$ 80 80\n$ 0 0\ncaf=351=000\n")), {">caf\xc3\xa9<"}},
    // UTF-8 that XML does not allow (a surrogate, an overlong form, U+FFFF,
    // past U+10FFFF) is taken as ISO 8859-1 too, byte by byte.
    {"a surrogate is not UTF-8 for XML", dw_read_figure,
     figure(part("figotext", plain, "$ 80 80\n$ 0 0\na=355=240=200b=000\n")), {">a\xc3\xad\xc2\xa0\xc2\x80" "b<"}},
    {"an overlong form is not either", dw_read_figure,
     figure(part("figotext", plain, "$ 80 80\n$ 0 0\n=340=200=257=000\n")), {">\xc3\xa0\xc2\x80\xc2\xaf<"}},
    {"nor U+FFFF, nor past U+10FFFF", dw_read_figure,
     figure(part("figotext", plain, "$ 80 80\n$ 0 0\n=357=277=277 =364=220=200=200=000\n")),
     {">\xc3\xaf\xc2\xbf\xc2\xbf \xc3\xb4\xc2\x90\xc2\x80\xc2\x80<"}},
    {"well-formed UTF-8 stays as it is", dw_read_figure,
     figure(part("figotext", plain, "$ 80 80\n$ 0 0\n=342=202=254=000\n")), {">\xe2\x82\xac<"}},
    {"an inset as a labelled box", dw_read_figure,
     figure(part("figoins", plain, "$ 0 0\n$ 80 80\n\\begindata{cel,3}\n\\enddata{cel,3}\n")), {">cel<"}},
    // fad: key frames of pixel items, each moving to the item at its place
    // in the next frame; frame k at k / frames of a cycle of frames x $C x $T
    // ms, the last one held. Lines are thin: through pixel centres, both
    // ends painted.
    {"fad: an item moves to its place in the next key frame", dw_read_fad,
     "$C 10\n$T 50\n$P 0,0,200,120\n$F\n$V 20,20 60,20\n$F\n$V 20,40 60,40\n$$\n",
     {"<path class=\"v\" d=\"M20.5 20.5L60.5 20.5\"><animate attributeName=\"d\" "
      "values=\"M20.5 20.5L60.5 20.5;M20.5 40.5L60.5 40.5;M20.5 40.5L60.5 40.5\" keyTimes=\"0;0.5;1\" dur=\"1000ms\""},
     200, 120},
    // Everything is drawn inverting: a box is its four sides, so that its
    // corners are inverted twice, as on screen.
    {"fad: a box as four lines, drawn inverting", dw_read_fad, "$F\n$B 10,10 30,20\n",
     {"mix-blend-mode:difference", "d=\"M10.5 10.5L30.5 10.5\"", "d=\"M30.5 10.5L30.5 20.5\"",
      "d=\"M30.5 20.5L10.5 20.5\"", "d=\"M10.5 20.5L10.5 10.5\""}},
    {"fad: an item of a later frame only is hidden in the still view", dw_read_fad,
     "$F\n$V 1,1 1,1\n$F\n$V 1,1 1,1\n$V 5,5 9,5\n$F\n$V 1,1 1,1\n",
     {"<path class=\"v\" visibility=\"hidden\" d=\"M5.5 5.5L9.5 5.5\"><animate attributeName=\"visibility\" "
      "calcMode=\"discrete\" values=\"hidden;visible;hidden\" keyTimes=\"0;0.333333;0.666667\""}},
    // andy25 is drawn in the 24-pixel Times; a baseline one below its row.
    {"fad: a label in its font, its next line the text", dw_read_fad, "$L andy25\n$F\n$S 10,40\nTitle & more\n",
     {"<text class=\"s\" x=\"10\" y=\"41\"", "font-size=\"24\"", ">Title &amp; more<"}},
    {"fad: the button's icon as its font draws it; another font's a mark; -10000 nothing", dw_read_fad,
     "$N icon12\n$N mine\n$P 0,0,20000,100\n$F\n$A 50,50 -1,76\n$V 80,50 -2,65\n$V 1,1 -10000,3\n",
     {"<g class=\"s\" transform=\"translate(50 50)\"><path d=\"M-3 -9h2v1h-2z", ">A</text>"}, 107, 100},
};

TEST(Drawing, Shapes)
{
    for (const DrawingCase& c : cases) {
        SCOPED_TRACE(c.what);
        dw_drawing drawing;
        const char* message = c.read(c.text, dw_view{}, &drawing);
        ASSERT_EQ(message, nullptr) << message;
        const std::string svg = dw_write_svg(drawing);
        for (const std::string& piece : c.holds)
            EXPECT_NE(svg.find(piece), std::string::npos) << piece << "\n" << svg;
        for (const std::string& piece : c.lacks)
            EXPECT_EQ(svg.find(piece), std::string::npos) << piece << "\n" << svg;
        if (c.width > 0) {
            EXPECT_EQ(drawing.width, c.width);
            EXPECT_EQ(drawing.height, c.height);
        }
    }
}

// What one line of a stream may make is bounded: a regular polygon has no
// more sides than its circumference has pixels (nor more than 360), and an
// embedded raster of more than 4 M pixels is named in its box, not drawn.
TEST(Drawing, BoundedOutput)
{
    dw_drawing drawing;
    ASSERT_EQ(dw_read_zip("%ViewWidth 100\n%ViewHeight 100\n*E;0,0\n>5,100000\n", dw_view{}, &drawing), nullptr);
    std::string svg = dw_write_svg(drawing);
    const size_t corners = static_cast<size_t>(std::count(svg.begin(), svg.end(), 'L')) + 1;
    EXPECT_GE(corners, 3u);
    EXPECT_LE(corners, 360u);
    EXPECT_LT(svg.size(), 6000u);

    const std::string rows(20000, '|');
    std::string lines;
    for (char c : rows) {
        lines += c;
        lines += '\n';
    }
    ASSERT_EQ(dw_read_zip("*I;-50,50\n>50,-50\n\\begindata{raster,1}\n2 0 0 0 0 0 0 0\nbits 1 20000 20000\n" + lines +
                              "\\enddata{raster,1}\n",
                          dw_view{}, &drawing),
              nullptr);
    svg = dw_write_svg(drawing);
    EXPECT_NE(svg.find(">raster 20000 x 20000<"), std::string::npos);
    EXPECT_LT(svg.size(), 4000u);
}

TEST(Drawing, BadStreams)
{
    // Each with the line of the stream where it goes wrong.
    const std::tuple<std::string, const char*, size_t> zips[] = {
        {"*Q;0,0\n", "bad zip stream: unknown figure type", 1},
        {"# a comment\n*G;0\n>1,1\n", "bad zip stream: bad figure line", 2},
        {">1,2\n", "bad zip stream: bad point list", 1},
        {"*C;0,0\n>1,x\n", "bad zip stream: bad point list", 2},
        {"*C;0,0\n>1,1\n*G;0,0\n", "bad zip stream: a figure lacks its points", 3},
        {"*I;0,0\n>1,1\n\\begindata{raster,1}\n", "bad zip stream: an embedded object has no end marker", 3},
    };
    for (const auto& [text, want, line] : zips) {
        SCOPED_TRACE(text);
        dw_drawing drawing;
        const char* message = dw_read_zip(text, dw_view{}, &drawing);
        ASSERT_NE(message, nullptr);
        EXPECT_STREQ(message, want);
        EXPECT_EQ(drawing.fault_line, line);
    }
    dw_drawing drawing;
    EXPECT_STREQ(dw_read_figure(figure("\\begindata{figorect,2}\n$ 1 1\n"), dw_view{}, &drawing),
                 "bad figure: a part is cut short");
    EXPECT_STREQ(dw_read_figure(figure(part("figorect", plain, "$ 1 x\n")), dw_view{}, &drawing),
                 "bad figure: a part's coordinates cannot be read");
    EXPECT_EQ(drawing.fault_line, 12u);  // the $ 1 x line
    EXPECT_STREQ(dw_read_fad("$F\n$V 1,2 3\n", dw_view{}, &drawing), "bad fad: an item's coordinates cannot be read");
    EXPECT_EQ(drawing.fault_line, 2u);
    EXPECT_STREQ(dw_read_fad("$F\n$S 1,2\n", dw_view{}, &drawing), "bad fad: a label has no text");
}

TEST(Drawing, ViewSizeAndBareStreams)
{
    dw_drawing drawing;
    ASSERT_EQ(dw_read_zip("%ViewWidth 300\n*C;0,0\n>10,10\n", dw_view{120, 80}, &drawing), nullptr);
    EXPECT_EQ(drawing.width, 120);
    EXPECT_EQ(drawing.height, 80);
    ASSERT_EQ(dw_read_figure(figure(part("figorect", plain, "$ 0 0\n$ 800 400\n")), dw_view{0, 0}, &drawing), nullptr);
    EXPECT_EQ(drawing.width, 101);  // the parts' extent where the view gives no size
    EXPECT_EQ(drawing.height, 51);

    EXPECT_TRUE(dw_is_zip_stream("# a comment\n\n%ViewWidth 512\n"));
    EXPECT_TRUE(dw_is_zip_stream("*D;1570,437\nN01\n"));
    EXPECT_TRUE(dw_is_zip_stream("{group\n*C;0,0\n>1,1\n}group\n"));  // a group first
    EXPECT_FALSE(dw_is_zip_stream("{ not a group\n"));
    EXPECT_FALSE(dw_is_zip_stream("%!PS-Adobe-2.0\n"));
    EXPECT_FALSE(dw_is_zip_stream("\\begindata{text,1}\n"));
    EXPECT_FALSE(dw_is_zip_stream("Dear Sir,\n"));
}

} // namespace

namespace {

// The points of a path's moves and lines, up to its first close.
std::vector<std::pair<double, double>> path_points(const dw_path& path)
{
    std::vector<std::pair<double, double>> points;
    size_t k = 0;
    for (const dw_verb verb : path.verbs) {
        if (verb == DW_CLOSE || verb == DW_ARC)
            break;
        points.emplace_back(path.values[k], path.values[k + 1]);
        k += 2;
    }
    return points;
}

// A closed figure spline is smooth where it closes, as the toolkit closes
// it: the way in and the way out of its first point turn by no more than
// they do at its other knots (natural ends made a corner there).
TEST(Drawing, ClosedSplineSmoothAtItsJoint)
{
    const std::string text = figure(part("figospli", "attrs: -1 1 10 black 12 0 andy 0 8 0 5 0\n",
                                         "$$ 1 4 0 0\n$ 0 0\n$ 800 0\n$ 800 800\n$ 0 800\n"));
    dw_drawing drawing;
    ASSERT_EQ(dw_read_figure(text, dw_view{}, &drawing), nullptr);
    dw_path path;
    std::function<void(const std::vector<dw_shape>&)> find = [&](const std::vector<dw_shape>& shapes) {
        for (const dw_shape& s : shapes) {
            if (s.kind == DW_PATH && path.verbs.empty())
                path = s.path;
            find(s.children);
        }
    };
    find(drawing.shapes);
    const auto points = path_points(path);
    ASSERT_GE(points.size(), 10u);
    const auto angle = [](std::pair<double, double> a, std::pair<double, double> b) {
        return std::atan2(b.second - a.second, b.first - a.first);
    };
    const auto turn = [&](size_t before, size_t at, size_t after) {
        double t = angle(points[at], points[after]) - angle(points[before], points[at]);
        while (t > M_PI)
            t -= 2 * M_PI;
        while (t < -M_PI)
            t += 2 * M_PI;
        return std::fabs(t);
    };
    const size_t last = points.size() - 1;  // the same place as the first
    const double at_joint = turn(last - 1, 0, 1);
    const double at_next_knot = turn(7, 8, 9);
    EXPECT_LT(at_joint, at_next_knot * 2 + 0.05);
}

} // namespace

namespace {

// Small streams of each kind, with text, markup characters, nesting and
// embedded objects, each cut short at every length and with every byte
// replaced by each of a set of telling bytes: every variant is refused with
// a message or drawn as well-formed XML.
TEST(Drawing, EveryVariantIsWellFormedOrRefused)
{
    const std::string zip = "%ViewWidth 120\n%ViewHeight 90\n{g\nG40\nFandysans10b\n*A;0,20\nTa<b & \"c\"\\nd\nMTC\n"
                            "*O;-50,-30\n>40,-30\nS1\n*M;0,0\n>30,0;0,-30;30,30\n}g\n*E;0,0\n>20,5\n"
                            "*I;-50,40\n>-10,10\n\\begindata{link,3}\nDatastream version: 1\nGo\nx.d\nandy12b\n"
                            "\\enddata{link,3}\n*I;10,40\n>50,10\n\\begindata{raster,4}\n2 0 0 0 0 0 0 0\nbits 4 8 2\n"
                            "ff|\n81|\n\\enddata{raster,4}\n";
    const std::string fig = figure(part("figotext", "attrs: -1 1 10 red 12 3 andysans 2 8 0 5 0\n",
                                        "$ 80 160\n$ 0 0\nx<&=042y=012z=000\n") +
                                   part("figospli", "attrs: 2 1 10 blue 12 0 andy 0 8 3 16 0\n",
                                        "$$ 0 3 0 0\n$ 0 0\n$ 160 0\n$ 80 160\n"));
    const std::string fad = "$N icon12\n$C 3\n$T 20\n$L andy12b\n$F\n$B 1,1 20,20\n$S 5,30\n<&\"'>\n$A 40,20 -1,76\n"
                            "$F\n$B 5,5 30,30\n$S 9,30\n<&\"'>\n$V 1,1 -2,65\n$$\n";
    const unsigned char telling[] = {'<', '&', '"', '>', '\n', '\\', '$', '{', '}', '-', '9', ',', '=', 0x80, 0xFF, 0x00, 0xED};
    struct Kind {
        const char* name;
        const char* (*read)(const std::string&, dw_view, dw_drawing*);
        const std::string& text;
    };
    const Kind kinds[] = {{"zip", dw_read_zip, zip}, {"figure", dw_read_figure, fig}, {"fad", dw_read_fad, fad}};
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        size_t drawn = 0;
        auto check = [&](const std::string& variant) {
            dw_drawing drawing;
            if (k.read(variant, dw_view{}, &drawing) != nullptr)
                return;
            ++drawn;
            const std::string svg = dw_write_svg(drawing);
            std::string why;
            ASSERT_TRUE(is_well_formed_xml(svg, &why)) << why << "\n" << variant << "\n" << svg;
        };
        for (size_t length = 0; length <= k.text.size(); ++length)
            check(k.text.substr(0, length));
        std::string variant = k.text;
        for (size_t i = 0; i < k.text.size(); ++i) {
            for (const unsigned char b : telling) {
                variant[i] = static_cast<char>(b);
                check(variant);
            }
            variant[i] = k.text[i];
        }
        EXPECT_GT(drawn, k.text.size());  // most variants are still drawings
    }
}

} // namespace
