// Base64, as data: addresses hold pictures.
#include "tarnwick.h"

#include <string>

// Appends to *out, keeping what it already holds: three bytes become four digits, and one or two
// left over are padded with '=' to a full group. Empty data adds nothing.
void pm_base64(std::string* out, const unsigned char* data, size_t size)
{
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    out->reserve(out->size() + (size + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const uint32_t v = uint32_t{data[i]} << 16 | uint32_t{data[i + 1]} << 8 | data[i + 2];
        const char group[4] = {digits[v >> 18], digits[(v >> 12) & 63], digits[(v >> 6) & 63], digits[v & 63]};
        out->append(group, 4);
    }
    if (i < size) {
        // Missing bytes count as zero bits: a lone 0x4D gives digits 19 and 16, so "TQ==".
        const uint32_t v = uint32_t{data[i]} << 16 | (i + 1 < size ? uint32_t{data[i + 1]} << 8 : 0);
        out->push_back(digits[v >> 18]);
        out->push_back(digits[(v >> 12) & 63]);
        out->push_back(i + 1 < size ? digits[(v >> 6) & 63] : '=');
        out->push_back('=');
    }
}
