// The toolkit's screen fonts: which design a font name gets, its ascent
// and descent, and the advance widths of its characters, so that text is
// placed where the toolkit placed it whatever font a viewer substitutes.
#include "drawing.h"

#include <algorithm>
#include <cctype>

namespace {

// Advance widths in pixels of the toolkit's andy and andysans screen fonts,
// codes 32 to 126, a character a code: 0-9, then a = 10 ... z = 35.
struct FontWidths {
    // True for the andysans rows, false for the andy ones; andytype has no rows, since
    // dw_text_width gives it fixed advances.
    bool sans;
    int size;
    bool bold;
    bool italic;
    // Indexed by character code less 32, so the places must keep their order. In the first row 'M'
    // is code 77, place 45, where 'a' stands for 10 pixels.
    const char* widths;
};

// Two families at six sizes in four styles, 48 rows. dw_text_width needs a row that matches
// family, size, bold and italic at once, so a size added to dw_screen_font_of needs its four rows
// in each family here, or its text has no known width.
constexpr FontWidths font_widths[] = {
    {false, 8, false, false, "334558834456343355556555553356549867766784576a876775688a886433553454644564364965554446696654247"},
    {false, 8, true, false, "34566994456643335555655555446666b877877795587a877786778a787534654655754664473976565547675655366"},
    {false, 8, false, true, "23455983445634346565655555335655a777866884576b8867766769766454553555655553463755664445574555346"},
    {false, 8, true, true, "36686b84667644456566655566356665b787877884586a9868867879766555754676766564464866665566685655456"},
    {false, 10, false, false, "335669a4556845446466666666348885b988988894486b987887789c897535664665654674374a75665557686666367"},
    {false, 10, true, false, "34566ca4446746446666766666447787c9989989a57a8b998997999c998434764887875895495b978766598b7765357"},
    {false, 10, false, true, "34566a94446735346666666666449896c887988895587b978786787a877535564765765564563966764546696655457"},
    {false, 10, true, true, "35777c94666746457667777777558786c999a99ab6699c9aaaa88a9ca88657865876776784695b77886758797776569"},
    {false, 12, false, false, "35677cb4557937347677767777448986db9ab99ba57a9dba9a989a9da99545774776765784484c867665588c8867378"},
    {false, 12, true, false, "44777ec4557936448777777777559897ebaabaabc67c9dab9bc9a9afca9545874887876895495d978776698b8877378"},
    {false, 12, false, true, "45777cb5557a4634777777777744a8a7da99aa9aa56a8cba9a988a9b988646675877875674574a87775658797766468"},
    {false, 12, true, true, "47787ea5667946367777777777548888f999aa9ab57b9dba9aa8aaad988665875876775684474b8777664769666757a"},
    {false, 14, false, false, "447a9dc577995647a89999999944b9b8edbbcaadc68baecdadb9acdhdab686885897876895595d989976699c9976279"},
    {false, 14, true, false, "457b9ed5668a5757b7aabababb55c9c8fcbbcbbce69dbgddcdeaccchccb6668869b9a98ab65b6gb9bb887baeaa98489"},
    {false, 14, false, true, "467caed577995646a8a9aa999955b9b8hbccdcbdd67caeccacc9abaeb9b858785998a76995695c889967588c9977679"},
    {false, 14, true, true, "469baee5889a6757a9aaaaa9aa55b9c9gccbdccde78dbgcbdbeacbaecab897a959a9a98aa68a6ea9a9886a9daaa787a"},
    {false, 16, false, false, "548a9fe5779a484598a999999944bbb8hfcddbbed67dcgdebedacddidcc6569959989869a5595fa999777aaeab8939b"},
    {false, 16, true, false, "56a99ig6669b5856999999999955bbb9heceedcff89fchegcfebcdehedc756b96998a87ab66b6gb9aa877b9da98848a"},
    {false, 16, false, true, "56899fe6669a4845999999999966cbc9hccbebbcd67cbgdcbcc9bdbfbbb757896b98a869a5695fa99978698d888858a"},
    {false, 16, true, true, "57999ff567aa5856999999999a67cbc9heddeccef79cchdececbbedhdab786b95ba9b999b65a6fbaaa887b8ca98657a"},
    {false, 22, false, false, "68adcji888cc7967cacbcccccc67dcdbmhgghfeij8ahfmiifihdfihpjgf878bd7bcbcb8cd66d6kdccc9a8dcjdcaa6ad"},
    {false, 22, true, false, "68cdcjl888dc6967dbccccdcdc88ececnigiihfjjacjfoijfjiegihoihh878fc8cdbeb8ce78f7ledeeba8eciccba6ad"},
    {false, 22, false, true, "68bdckj788dc6967dbcccccdcc88hchcngfgigfii8ahfkgififceifkgefa7abd7dcbdaacd77c6kdceca97cchbbaa6ae"},
    {false, 22, true, true, "6aefbkj888ac7978dcccdccccc88ccccngggjgfii9chfliifihefiglhefa9bed8edbeabcd78d8jdcdcaa8dbgcba76ae"},
    {true, 8, false, false, "33476983444635336566666666336666b8788778835769897977688a787333663665654662252866664545686653337"},
    {true, 8, true, false, "34566883444635466466666666445656b878866873676a897877778b897464563766665663473966664656697665356"},
    {true, 8, false, true, "34476983444636337566676667336766b7888768835759887877687a887434663665665673463977665556696664347"},
    {true, 8, true, true, "34676983556735356566666666336776a887876884786b988a88689b788454664776765774474a777756577a6775456"},
    {true, 10, false, false, "33576b93445745347577777777338787c989988993787b9a8a88789b9993436737777757733639777747477a7764347"},
    {true, 10, true, false, "34587c94666745447577777777448788c999988aa47a8b9a9a99899b998444774777775773383b777757678b7865457"},
    {true, 10, false, true, "33577b94445735347677777777338987ca99a989a4897caa9b99798ba894446738767657733749778757576a7666467"},
    {true, 10, true, true, "34677d94556835357677877777447778c9aaa88aa58a8daa9aa9798ba98454674887887884485c888867588a7776457"},
    {true, 12, false, false, "44588ca3557936348788888888348988db9aa99ba58a8dab9b999abfa99444783888885883473b88885858898875358"},
    {true, 12, true, false, "44798db5456a47448688988888558989eaabb99ba48a8dbcacaa8bae9a9545885888985994484c988968598a7866469"},
    {true, 12, false, true, "44598ca355893634a688888798449998dbaaba9bb59b8ebbacbb9badb9a565783887886884474b888867587a7775358"},
    {true, 12, true, true, "457a8db5566a48448588888888558999eaabba9bb59a8ecdacaaac9fda95658859a8986994684c999978697b7866469"},
    {true, 14, false, false, "545a9fb4557a48479699a99a9944a9a9fcbcca9db48b9ebdadbaabbgccb565794999996994594e9a997869ae9a97479"},
    {true, 14, true, false, "557bafb4667a4845b89abaaaaa44a9aafdbbbaacb59bafbcbcbbcbbgccb6768949a9a96a94494e9aaa7869adaa9646b"},
    {true, 14, false, true, "558caeb5667a4848a7bababbbb54b9b9jbcccbbcd59c9fddbdbb9cbgdbd7578949a9a96995595e99a9886a9d999757a"},
    {true, 14, true, true, "569bcfc5777a5848b8bbbbb9cb55a9aajcdcdccdd6adagddcddcbccgdbd747a95aaaaa7ab56a6fb9ba7a6bada9a666a"},
    {true, 16, false, false, "565aagd4667b5855a8aaaaaaaa55bbbaicdedbbed6adagdfcfcdbddiddc5559a4ababa6ba4494eabbb697aaeaa9646a"},
    {true, 16, true, false, "557bbge5779c5845aaaaaaaaaa55bbbaiddeecced5aebgegcgdcbddhcdb656aa5acacb7cb55a5fbccc8a6baea9a858b"},
    {true, 16, false, true, "557bagc4668b5855a7aabaaaba55bbbaicdddcbee69eagefcfecbechc9b555aa4ab9ba6ab4594ebaba8a6a9daa9647a"},
    {true, 16, true, true, "57ccbge6789d6965baaaaaaaab66bbbbidceecbed5afahefcgdcbddiccb656ba6bcabb7bb55a5fbbcb7a7baeaa9859b"},
    {true, 22, false, false, "768edmh688ae6a67d9dddddddd66fcfcphhiigeji8dieliigihfgihmhff777ce6deced9ed66c6kedee9c8edicdc868e"},
    {true, 22, true, false, "779edmi788af7a78dddddddddd77fcefoiiijgfjj7eifnjjhjhhfjinihg888ee7efdfe9ff77e7lfeffad9fekdfda7ae"},
    {true, 22, false, true, "778edmh688ae6b67d8dddddfdd66fdgdmhhiigeji8diemiigihggihmhef777ce6deced9ed67d6kedee9d8eaicdc969e"},
    {true, 22, true, true, "789edmi788af7b78e9fdddddde88fdffohiijgfjj7eifnjjhjhhfjgnihg888ee7efdfeaff88e7lfeffadafcjdeda7ae"},
};

} // namespace

// Turns the size asked for into an index k, reads size, ascent and descent at k, then corrects
// them for some styles. Plain andy at 12 gives k = 2, and so 14 pixels, ascent 10 and descent 5.
// The pixels are the size plus 2, and dw_text_width takes the same 2 off again to find its row.
dw_screen_font dw_screen_font_of(const dw_font& font)
{
    // The sizes installed, and each size asked for taken to the nearest
    // (9 to 10, 11 to 12, 17 to 21 and over 22 to 16 or 22 as the toolkit
    // picks them on a display with only the standard bitmap fonts).
    static constexpr int sizes[] = {8, 10, 12, 14, 16, 22};
    static constexpr int andy[][2] = {{7, 4}, {9, 4}, {10, 5}, {11, 5}, {13, 5}, {18, 6}};
    static constexpr int andysans[][2] = {{7, 3}, {8, 4}, {10, 4}, {12, 5}, {13, 5}, {19, 6}};
    static constexpr int andytype[][2] = {{6, 4}, {8, 5}, {9, 4}, {11, 6}, {11, 6}, {11, 6}};
    const int n = font.size;
    // Sizes up to 8 take the first place and sizes from 19 up the last: 9 gives 10, 17 gives 16
    // and 20 gives 22.
    size_t k = n <= 8 ? 0 : n <= 10 ? 1 : n <= 12 ? 2 : n <= 14 ? 3 : n <= 18 ? 4 : 5;
    // A larger andytype is drawn as 14, in step with the fixed advance of 10 that dw_text_width
    // uses above 12.
    if (font.family == "andytype" && k > 3)
        k = 3;
    // A family that is none of the three gets andy's figures, so its text still has a baseline
    // although its width is unknown.
    const int (*table)[2] = font.family == "andysans" ? andysans : font.family == "andytype" ? andytype : andy;
    dw_screen_font f{sizes[k] + 2, table[k][0], table[k][1]};
    // The styles whose largest glyphs differ from the plain face's.
    const bool styled = font.bold || font.italic;
    if (font.family == "andysans") {
        if (sizes[k] == 14 && font.italic && !font.bold)
            f.ascent = 11;
    } else if (font.family == "andytype") {
        // At 8 the descent goes from 4 to 3 and at 10 from 5 to 4, whether bold, italic or both.
        if (styled && sizes[k] <= 10)
            --f.descent;
    } else if (font.bold && font.italic) {
        // Reached by andy and by the families that borrow its figures: the descent goes from 5 to
        // 4 at 12, and from 5 to 6 at 16.
        if (sizes[k] == 12)
            f.descent = 4;
        else if (sizes[k] == 16)
            f.descent = 6;
    }
    return f;
}

// Takes y as the top, middle or bottom of a line of text, or for other letters as its baseline,
// and gives the y to draw at. For plain andy 12 and y = 100, 'T' gives 111, 'M' 104, 'B' 96 and
// the rest 101.
double dw_baseline(const dw_font& font, char vertical, double y)
{
    const dw_screen_font f = dw_screen_font_of(font);
    switch (vertical) {
    case 'T': y += f.ascent; break;
    case 'M': y += f.ascent - (f.ascent + f.descent) / 2; break;
    case 'B': y -= f.descent; break;
    default: break;
    }
    // A letter's bottom row is the baseline row itself, so the drawn baseline is that row's lower
    // edge, one pixel further down.
    return y + 1;
}

// Splits the name after its first letters and after the digits that follow them. "andysans12b"
// splits at 8 and 10: family andysans, size 12, bold. Whatever the name lacks keeps the value
// dw_font starts with.
dw_font dw_font_of(const std::string& name)
{
    // Family letters, size digits, then style letters in any order (b bold,
    // i italic; f fixed and s shadow change nothing drawn here). A name
    // without digits is its family at 12, plain.
    constexpr long max_font_size = 1000;  // pixels: past any screen
    dw_font font;
    size_t i = 0;
    while (i < name.size() && std::isalpha(static_cast<unsigned char>(name[i])))
        ++i;
    size_t digits = i;
    while (digits < name.size() && std::isdigit(static_cast<unsigned char>(name[digits])))
        ++digits;
    // Digits count only directly after the first run of letters. In "my font12" the space ends
    // that run, so the family becomes "my font" and the 12 is not read as a size.
    if (digits == i) {
        // No size: every letter is the family's.
        i = name.size();
        while (i > 0 && !std::isalpha(static_cast<unsigned char>(name[i - 1])))
            --i;
        digits = i;
    }
    // The family is lower-cased because it is compared with lower-case names. A name such as "10b"
    // has no letters in front and keeps the default family.
    if (i > 0) {
        font.family.clear();
        for (size_t k = 0; k < i; ++k)
            font.family.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(name[k]))));
    }
    long size = 0;
    const char* p = name.c_str() + i;
    // The clamp turns a size of 0 into 1 and keeps the value within int.
    if (digits > i && dw_parse_long(&p, &size))
        font.size = static_cast<int>(std::clamp(size, 1L, max_font_size));
    for (size_t k = digits; k < name.size(); ++k) {
        font.bold = font.bold || name[k] == 'b';
        font.italic = font.italic || name[k] == 'i';
    }
    return font;
}

// Adds up advances in whole pixels, or returns -1 where they are unknown: a family without
// figures, or a character outside codes 32 to 126. Empty text in a known family gives 0. The SVG
// writer uses the width only when it is above 0.
double dw_text_width(const dw_font& font, std::string_view text)
{
    const bool sans = font.family == "andysans";
    if (font.family == "andytype") {
        // Fixed advances: 6, 7, 8 and 10 pixels at 8, 10, 12 and 14 (and
        // above, the 14's).
        const int n = font.size;
        const int advance = n <= 8 ? 6 : n <= 10 ? 7 : n <= 12 ? 8 : 10;
        // Where char is signed, bytes from 128 up are negative and fail the first test; where it
        // is unsigned, they fail the second.
        for (const char c : text)
            if (c < 32 || c > 126)
                return -1;
        return static_cast<double>(advance) * static_cast<double>(text.size());
    }
    if (!sans && font.family != "andy")
        return -1;
    // The size goes through dw_screen_font_of so that it has a row: 20 becomes 24 pixels, and then
    // 22.
    const int size = dw_screen_font_of(font).pixels - 2;
    for (const FontWidths& f : font_widths) {
        if (f.sans != sans || f.size != size || f.bold != font.bold || f.italic != font.italic)
            continue;
        int width = 0;
        for (const char c : text) {
            if (c < 32 || c > 126)
                return -1;  // not in these fonts
            // The test above keeps the index within 0 to 94. Digits come before letters in ASCII,
            // so one comparison tells them apart: in plain andy 8, "Mi" is 10 + 4 = 14.
            const char w = f.widths[c - 32];
            width += w <= '9' ? w - '0' : w - 'a' + 10;
        }
        return width;
    }
    return -1;
}
