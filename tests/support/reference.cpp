/*
 * Converts a raster object through a stdio stream: convert checks the header fields in order, has
 * decode_row fill one packed row at a time, looks for the end marker and then writes the PBM. The
 * stream position is the state they share, so a character pushed back by one step is the next one
 * read by another. The two public functions put their input in a temporary file to get such a
 * stream.
 */
#include "reference.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// What the decoder holds between characters: nothing, a first hex digit, a repeat count, or a
// count and a first digit.
enum { IDLE, HIGH_DIGIT, REPEAT, REPEAT_HIGH_DIGIT };

// Returns '|' for a properly ended row, '\\' or '{' when one of those cuts it short, 0 when data
// goes on past a full row, or EOF.
int decode_row(FILE* f, unsigned char* dest, int n)
{
    int room = n;
    int state = IDLE;
    int count = 0;
    int high = 0;
    for (;;) {
        int c = getc(f);
        if (c == EOF)
            return EOF;
        int byte = -1;
        int digit = -1;
        // Skipped without touching the state, so a digit pair may be split by a space or newline.
        if (c <= 0x20)
            continue;
        // Tested before the room check, so a full row can still end. The unfilled rest becomes
        // white, and an unfinished digit or count is dropped.
        if (c == '|' || c == '\\' || c == '{') {
            if (c != '|')
                ungetc(c, f);
            while (room-- > 0)
                *dest++ = 0;
            return c;
        }
        // The range runs past '9': ':' to '?' stand for 10 to 15, just as 'A' to 'F' do.
        if (c >= 0x30 && c <= 0x3F)
            digit = c - 0x30;
        else if ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))
            digit = (c | 0x20) - 'a' + 10;
        bool repeat = c >= 0x21 && c <= 0x2F;
        bool black = c >= 'G' && c <= 'Z';
        bool white = c >= 'g' && c <= 'z';
        // Other characters cancel what is pending: in "A@B" the A is lost and B starts a new pair.
        if (digit < 0 && !repeat && !black && !white) {
            state = IDLE;
            continue;
        }
        if (room <= 0) {
            ungetc(c, f);
            return 0;
        }
        if (repeat) {
            // '!' gives 2 and '/' gives 16. The count applies to the digit pair that follows.
            count = c - 31;
            state = REPEAT;
            continue;
        }
        if (black || white) {
            // 'G' and 'g' give 1, 'Z' and 'z' give 20. This replaces a pending repeat count.
            count = black ? c - 70 : c - 102;
            byte = black ? 0xFF : 0x00;
        } else if (state == IDLE || state == REPEAT) {
            high = digit * 16;
            state = state == IDLE ? HIGH_DIGIT : REPEAT_HIGH_DIGIT;
            continue;
        } else {
            // A pair without a repeat is written once. In "#0F" the count is 4, so 0x0F is written
            // four times.
            if (state == HIGH_DIGIT)
                count = 1;
            byte = high + digit;
        }
        // A run longer than the row is cut off at its end.
        for (; count > 0 && room > 0; --count, --room)
            *dest++ = static_cast<unsigned char>(byte);
        state = IDLE;
    }
}

bool fail(std::string* message, const char* text)
{
    *message = text;
    return false;
}

bool convert(FILE* f, std::string* pbm, std::string* message)
{
    int id = 0;
    if (std::fscanf(f, "\\begindata{raster,%d", &id) != 1 || getc(f) != '}' || getc(f) != '\n')
        return fail(message, "input file not Andrew raster object");
    int version = 0;
    std::fscanf(f, " %d ", &version);
    // A version that can't be read stays 0 and is refused here too.
    if (version <= 1)
        return fail(message, "version too old to parse");
    unsigned u;
    long l1, l2, l3, l4, l5, l6;
    std::fscanf(f, " %u %ld %ld %ld %ld %ld %ld", &u, &l1, &l2, &l3, &l4, &l5, &l6);
    int c;
    while ((c = getc(f)) != '\n' && c != '\\' && c != EOF) {
    }
    char keyword[6] = {};
    std::fscanf(f, " %5s", keyword);
    // Five characters take in the terminating null, so "bitsy" doesn't pass.
    if (std::strncmp(keyword, "bits", 5) != 0)
        return fail(message, "keyword is not bits!");
    int width = 0;
    int height = 0;
    std::fscanf(f, " %d %d %d ", &id, &width, &height);
    if (width < 1 || height < 1 || width > 1000000 || height > 1000000)
        return fail(message, "bad width or height");
    const int row_bytes = (width + 7) / 8;
    std::vector<unsigned char> bits(static_cast<size_t>(row_bytes) * static_cast<size_t>(height));
    for (int r = 0; r < height; ++r) {
        int result = decode_row(f, bits.data() + static_cast<size_t>(r) * static_cast<size_t>(row_bytes), row_bytes);
        if (result == EOF)
            return fail(message, "premature EOF");
        if (result != '|')
            return fail(message, "bad format");
    }
    // The backslash is consumed here, which is why the pattern below starts at "enddata".
    while (!std::feof(f)) {
        if (getc(f) == '\\')
            break;
    }
    if (std::fscanf(f, "enddata{raster,%d", &id) != 1 || getc(f) != '}' || getc(f) != '\n')
        return fail(message, "missing end-of-object marker");

    *pbm = "P4\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
    const unsigned char* cursor = bits.data();
    for (int r = 0; r < height; ++r) {
        std::string packed(static_cast<size_t>(row_bytes), '\0');
        // Copying only width bits clears the padding: at width 10 a second byte of 0xFF becomes
        // 0xC0. The cursor moves when a ninth bit is needed and once more after the row.
        for (int col = 0, bit = 0, mask = 0x80; col < width; ++col) {
            if (bit > 7) {
                ++cursor;
                bit = 0;
                mask = 0x80;
            }
            if (*cursor & mask)
                packed[static_cast<size_t>(col / 8)] = static_cast<char>(packed[static_cast<size_t>(col / 8)] | (0x80 >> (col % 8)));
            ++bit;
            mask >>= 1;
        }
        ++cursor;
        *pbm += packed;
    }
    return true;
}

} // namespace

bool reference_convert(const std::string& input, std::string* pbm, std::string* message)
{
    FILE* f = std::tmpfile();
    std::fwrite(input.data(), 1, input.size(), f);
    std::rewind(f);
    bool ok = convert(f, pbm, message);
    std::fclose(f);
    return ok;
}

int reference_decode_row(const std::string& text, unsigned char* row, int n, size_t* consumed)
{
    FILE* f = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    int result = decode_row(f, row, n);
    // A pushed-back character lowers the position: with n = 1, "G|" consumes 2 bytes but "G\\"
    // only 1.
    long pos = std::ftell(f);
    *consumed = pos < 0 ? 0 : static_cast<size_t>(pos);
    std::fclose(f);
    return result;
}
