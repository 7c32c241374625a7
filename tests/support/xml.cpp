// A well-formedness check for the XML the SVG writer makes: enough of XML
// 1.0 to refuse what a strict parser refuses in such files.
#include "xml.h"

#include <cctype>
#include <cstdint>
#include <string_view>
#include <vector>

namespace {

// Every byte from 0x80 up passes, so a multi-byte character counts whole as part of a name;
// characters() has already checked its encoding.
bool name_start(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}

bool name_char(unsigned char c)
{
    return name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Well-formed UTF-8 of characters XML allows.
bool characters(std::string_view text, std::string* why)
{
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length. 0xC0 and 0xC1 could only start overlong forms and 0xF5
        // upward would pass U+10FFFF, so they get 0, as does a stray continuation byte.
        const size_t n = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : (c & 0xF0) == 0xE0 ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        if (n == 0 || i + n > text.size()) {
            *why = "not UTF-8 at byte " + std::to_string(i);
            return false;
        }
        // The mask keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for two, three or four
        // bytes. For C3 A9 that is 3, and 3 << 6 | 0x29 gives 0xE9.
        uint32_t code = n == 1 ? c : c & (0x7F >> n);
        for (size_t k = 1; k < n; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            if ((b & 0xC0) != 0x80) {
                *why = "not UTF-8 at byte " + std::to_string(i);
                return false;
            }
            code = code << 6 | (b & 0x3F);
        }
        // Indexed by length, the smallest code that needs that many bytes. E0 80 AF decodes to
        // 0x2F, below 0x800, and is refused as overlong.
        static constexpr uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        const bool allowed = code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
                             (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
        if (code < least[n] || !allowed) {
            *why = "a character XML does not allow at byte " + std::to_string(i);
            return false;
        }
        i += n;
    }
    return true;
}

// A reference at text[i] ('&'): one of the five named ones or a character
// reference; i moved past it.
bool reference(std::string_view text, size_t* i)
{
    // The nearest semicolon ends the reference, however far off; a bare '&' in "a & b;" yields "
    // b", which is no known name.
    const size_t semi = text.find(';', *i);
    if (semi == std::string_view::npos)
        return false;
    const std::string_view r = text.substr(*i + 1, semi - *i - 1);
    bool ok = r == "amp" || r == "lt" || r == "gt" || r == "quot" || r == "apos";
    if (!ok && r.size() > 1 && r[0] == '#') {
        ok = true;
        const bool hex = r[1] == 'x';
        for (size_t k = hex ? 2 : 1; k < r.size(); ++k)
            ok = ok && (hex ? std::isxdigit(static_cast<unsigned char>(r[k])) : std::isdigit(static_cast<unsigned char>(r[k])));
        // "#x" without digits must fail, hence the minimum length after the prefix.
        ok = ok && r.size() > (hex ? 2u : 1u);
    }
    *i = semi + 1;
    return ok;
}

} // namespace

// Checks the characters first, then makes one pass over the markup with a stack of open element
// names. The names are views into xml, so nothing is copied.
bool is_well_formed_xml(const std::string& xml, std::string* why)
{
    std::string ignored;
    if (why == nullptr)
        why = &ignored;
    const std::string_view text = xml;
    if (!characters(text, why))
        return false;
    // Always returns false, so each check can report and leave in one statement.
    auto fail = [&](size_t at, const char* what) {
        *why = std::string(what) + " at byte " + std::to_string(at);
        return false;
    };
    std::vector<std::string_view> open;
    bool root_seen = false;
    size_t i = 0;
    // The declaration is skipped unread, and only at the very start. Elsewhere "<?", like
    // "<!DOCTYPE", fails as a bad tag name because neither '?' nor '!' starts a name.
    if (text.starts_with("<?xml")) {
        i = text.find("?>");
        if (i == std::string_view::npos)
            return fail(0, "an unclosed declaration");
        i += 2;
    }
    while (i < text.size()) {
        const char c = text[i];
        if (c == '&') {
            if (open.empty() || !reference(text, &i))
                return fail(i, "a bad reference");
            continue;
        }
        if (c != '<') {
            // Before and after the root only white space and comments may stand.
            if (open.empty() && !space(c))
                return fail(i, "text outside the root");
            if (c == '>' && i >= 2 && text.substr(i - 2, 3) == "]]>")
                return fail(i, "]]> in text");
            ++i;
            continue;
        }
        if (text.substr(i, 4) == "<!--") {
            // Searching from i + 4 keeps the opening's own dashes from closing it, as in "<!-->".
            const size_t end = text.find("-->", i + 4);
            if (end == std::string_view::npos)
                return fail(i, "an unclosed comment");
            i = end + 3;
            continue;
        }
        const bool closing = i + 1 < text.size() && text[i + 1] == '/';
        // k scans ahead while i stays on the '<', so errors about the tag point at its start.
        size_t k = i + (closing ? 2 : 1);
        const size_t name_from = k;
        if (k >= text.size() || !name_start(static_cast<unsigned char>(text[k])))
            return fail(i, "a bad tag name");
        while (k < text.size() && name_char(static_cast<unsigned char>(text[k])))
            ++k;
        const std::string_view name = text.substr(name_from, k - name_from);
        if (closing) {
            while (k < text.size() && space(text[k]))
                ++k;
            // Only the innermost open element may close: "<a><b></a>" fails at "</a>". The test
            // for an empty stack comes before back().
            if (k >= text.size() || text[k] != '>' || open.empty() || open.back() != name)
                return fail(i, "an end tag that closes nothing open");
            open.pop_back();
            i = k + 1;
            continue;
        }
        // Once the stack has emptied after a root, as in "<a/><b/>", another start tag is refused.
        if (open.empty() && root_seen)
            return fail(i, "a second root");
        root_seen = true;
        // Attributes: name="value", each name once.
        std::vector<std::string_view> names;
        for (;;) {
            const size_t before = k;
            while (k < text.size() && space(text[k]))
                ++k;
            if (k >= text.size())
                return fail(i, "an unclosed tag");
            if (text[k] == '>' || text.substr(k, 2) == "/>")
                break;
            // k == before means no white space was passed, so a="1"b="2" fails at b.
            if (k == before || !name_start(static_cast<unsigned char>(text[k])))
                return fail(k, "a bad attribute");
            const size_t from = k;
            while (k < text.size() && name_char(static_cast<unsigned char>(text[k])))
                ++k;
            const std::string_view attribute = text.substr(from, k - from);
            for (const std::string_view n : names)
                if (n == attribute)
                    return fail(from, "an attribute given twice");
            names.push_back(attribute);
            // The '=' and the opening quote must follow the name directly, and either kind of
            // quote will do.
            if (k + 1 >= text.size() || text[k] != '=' || (text[k + 1] != '"' && text[k + 1] != '\''))
                return fail(k, "an attribute without a quoted value");
            const char quote = text[k + 1];
            k += 2;
            // The value runs to the same kind of quote that opened it, so the other kind may stand
            // inside.
            while (k < text.size() && text[k] != quote) {
                if (text[k] == '<')
                    return fail(k, "< in an attribute value");
                if (text[k] == '&') {
                    // reference() moves k past the semicolon itself, so the loop continues without
                    // a step.
                    if (!reference(text, &k))
                        return fail(k, "a bad reference");
                    continue;
                }
                ++k;
            }
            if (k >= text.size())
                return fail(from, "an unclosed attribute value");
            ++k;
        }
        // The loop above stops only at '>' or "/>", so a slash here is the second form: two bytes
        // are passed and nothing is left open.
        if (text[k] == '/') {
            i = k + 2;
        } else {
            open.push_back(name);
            i = k + 1;
        }
    }
    if (!open.empty())
        return fail(text.size(), "an element left open");
    // Reached by empty text or by comments alone.
    if (!root_seen)
        return fail(0, "no root element");
    return true;
}
