// The row encoding. A row is a sequence of one-byte tokens ended by '|':
//
//   '0'..'9' ':'..'?'  digits 0..15 (0x30..0x3F: all sixteen are digits)
//   'A'..'F' 'a'..'f'  digits 10..15
//   two digits         one byte, high nibble first
//   '!'..'/'           repeat prefix: the next two-digit byte 2..16 times
//   'G'..'Z'           1..20 bytes of 0xFF (black)
//   'g'..'z'           1..20 bytes of 0x00 (white)
//   '|'                row end; bytes not written are 0x00
//   '\\' '{'           object boundary: the row ended early
//   0x00..0x20         layout, ignored (also between the digits of a byte)
//   anything else      reset: a pending digit or repeat count is dropped
//
// A run or repeat that overshoots the row is cut. Once the row is full, a
// further data token ends the call (result 0) with that token unread.
#include "andrew_raster.h"
#include "block.h"
#include "fill.h"
#include "tokens.h"

#include <array>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

enum State { IDLE, HIGH_DIGIT, REPEAT, REPEAT_HIGH_DIGIT };

// Pairs in one run of digits that make block decoding worth trying.
constexpr size_t long_run_pairs = 8;

// Input bytes passed over after a block attempt that decoded nothing.
constexpr ptrdiff_t block_backoff = 8;

// Input bytes looked through at once for the last '|' ahead.
constexpr size_t row_end_window = 64 * 1024;

// The last '|' among the n bytes at p, or nullptr.
const unsigned char* last_bar(const unsigned char* p, size_t n)
{
#ifdef __GLIBC__
    return static_cast<const unsigned char*>(memrchr(p, tok_row_end, n));
#else
    while (n > 0)
        if (p[--n] == tok_row_end)
            return p + n;
    return nullptr;
#endif
}

// Whether a '|' lies ahead of p in the bytes in hand. Each byte in hand is
// looked at once at most, from the end of a window backwards, so that one
// look serves many rows. What was looked at is kept in *look, which starts
// afresh whenever the bytes in hand have moved.
bool row_end_in_hand(row_look* look, const pm_stream* in, const unsigned char* p, const unsigned char* end)
{
    if (look->start != in->start || look->base != in->base || look->from == nullptr || p < look->from) {
        look->start = in->start;
        look->base = in->base;
        look->to = p;
        look->bar = nullptr;
    }
    look->from = p;
    if (look->bar != nullptr && look->bar >= p)
        return true;
    const unsigned char* from = look->to > p ? look->to : p;
    if (from >= end)
        return false;
    const size_t n = static_cast<size_t>(end - from) < row_end_window ? static_cast<size_t>(end - from) : row_end_window;
    look->to = from + n;
    look->bar = last_bar(from, n);
    return look->bar != nullptr;
}

// What a byte counts for when rows are checked (check_common.h), in half
// bytes: a digit half a byte, a run letter its count, a prefix its count
// less one; or a row's end, or a boundary.
constexpr unsigned char check_row_end = 0x80;
constexpr unsigned char check_boundary = 0x81;

constexpr std::array<unsigned char, 256> make_check_table()
{
    std::array<unsigned char, 256> table{};
    for (unsigned c = 0; c < 256; ++c) {
        const unsigned char e = token_table[c];
        const unsigned kind = e & kind_mask;
        table[c] = static_cast<unsigned char>(
            e < 16                   ? 1
            : e == entry_row_end     ? check_row_end
            : e == entry_boundary    ? check_boundary
            : kind == kind_repeat    ? 2 * ((e & count_mask) - 1)
            : kind != 0              ? 2 * (e & count_mask)
                                     : 0);
    }
    return table;
}

constexpr std::array<unsigned char, 256> check_table = make_check_table();

// The row checker without vector kernels: the same count, a byte at a time.
size_t check_rows_plain(const unsigned char* in, const unsigned char* end, unsigned n, size_t rows, size_t* used)
{
    const uint64_t half_n = 2 * uint64_t{n};
    const unsigned char* row = in;
    size_t done = 0;
    uint64_t halves = 0;
    for (const unsigned char* p = in; p != end; ++p) {
        const unsigned char e = check_table[*p];
        if (e < check_row_end) {
            halves += e;
            continue;
        }
        if (e != check_row_end || halves > half_n)
            break;
        halves = 0;
        row = p + 1;
        if (++done == rows)
            break;
    }
    *used = static_cast<size_t>(row - in);
    return done;
}

#ifdef __SSE2__
// Decodes 16 bytes that are all hex digits into 8 bytes at out; returns
// false, writing nothing, if any of them is not a digit. Every one of the
// sixteen codes '0'..'?' is a digit, as are 'A'..'F' and 'a'..'f'.
inline bool decode_hex16(const unsigned char* in, unsigned char* out)
{
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i d = _mm_sub_epi8(x, _mm_set1_epi8(tok_digit_first));  // '0'..'?' -> 0..15
    const __m128i is_digit = _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(tok_digit_last - tok_digit_first)), d);
    const __m128i a = _mm_sub_epi8(_mm_or_si128(x, _mm_set1_epi8(tok_case_bit)), _mm_set1_epi8(tok_hex_first));  // 'a'..'f' -> 0..5
    const __m128i is_letter = _mm_cmpeq_epi8(_mm_min_epu8(a, _mm_set1_epi8(tok_hex_last - tok_hex_first)), a);
    if (_mm_movemask_epi8(_mm_or_si128(is_digit, is_letter)) != 0xFFFF)
        return false;
    const __m128i v = _mm_or_si128(_mm_and_si128(is_digit, d),
                                   _mm_andnot_si128(is_digit, _mm_add_epi8(a, _mm_set1_epi8(10))));
    // Each 16-bit lane holds a pair, high digit in its low byte.
    const __m128i pairs = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(v, 4), _mm_set1_epi16(0x00F0)),
                                       _mm_srli_epi16(v, 8));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(pairs, pairs));
    return true;
}
#endif

} // namespace

int decode_raster_row(pm_stream* in, unsigned char* row, int n)
{
    row_look look;
    return decode_raster_rows_looking(in, row, n, &look);
}

int decode_raster_rows_looking(pm_stream* in, unsigned char* row, int n, row_look* look)
{
    // The level's block decoder, for rows of short tokens (run letters,
    // repeats and pairs mixed, as on a page) 64 input bytes at a time;
    // without one, the loop below does it all.
    const auto decode_block = pm_kernels_now().decode_blocks;
    unsigned char* out = row;
    int room = n;
    State state = IDLE;
    unsigned high = 0;   // pending high digit, times 16
    int count = 0;       // pending repeat count
    bool long_runs = false;  // the last digit run was long: try 16 digits at a time
    const unsigned char* p = in->pos;
    const unsigned char* end = in->end;
    const unsigned char* next_block = p;
    // The row's '|' is in the buffer.
    bool end_in_hand = decode_block != nullptr && row_end_in_hand(look, in, p, end);
    unsigned e;

    for (;;) {
        // Short tokens, 64 input bytes at a time, while nothing is pending
        // and the row is not in the middle of long runs of digits.
        if (!long_runs && state == IDLE && decode_block != nullptr && p >= next_block && end - p >= block_input) {
            int written;
            const size_t used = decode_block(p, end, out, room, &end_in_hand, &written);
            out += written;
            room -= written;
            p += used;
            if (used == 0)
                next_block = p + block_backoff;
        }
        if (p == end) {
            in->pos = p;
            if (!pm_fill(in))
                return EOF;
            p = in->pos;
            end = in->end;
            next_block = p;
            end_in_hand = false;
        }
        e = token_table[*p++];
    dispatch:
        if (e < 16) {  // digit
            if (room <= 0) {
                in->pos = p - 1;
                return 0;
            }
            switch (state) {
            case IDLE: {
#ifdef __SSE2__
                // Long runs of digits, 16 at a time, starting with e at
                // p - 1, while the row has room for all 8 bytes. Tried
                // only once the row has shown a long run, so that rows of
                // short digit groups between run letters pay nothing.
                if (long_runs && room >= 8 && end - p >= 15) {
                    const unsigned char* block = p - 1;
                    const unsigned char* first = out;
                    while (room >= 8 && end - block >= 16 && decode_hex16(block, out)) {
                        block += 16;
                        out += 8;
                        room -= 8;
                    }
                    if (out != first) {
                        p = block;
                        continue;
                    }
                    long_runs = false;
                }
#endif
                // Runs of hex pairs straight from the buffer. Here e is a
                // high digit and room > 0. The loop ends with e holding the
                // entry of the byte that stopped it, or no_entry.
                size_t j = 0;
                for (;;) {
                    if (p == end) {  // the low digit is not in hand yet
                        high = e << 4;
                        state = HIGH_DIGIT;
                        e = no_entry;
                        break;
                    }
                    const unsigned low = token_table[*p++];
                    if (low >= 16) {
                        high = e << 4;
                        state = HIGH_DIGIT;
                        e = low;
                        break;
                    }
                    out[j++] = static_cast<unsigned char>(e << 4 | low);
                    if (static_cast<int>(j) == room || p == end) {
                        e = no_entry;
                        break;
                    }
                    e = token_table[*p++];
                    if (e >= 16)
                        break;
                }
                out += j;
                room -= static_cast<int>(j);
                long_runs = j >= long_run_pairs;
                if (e != no_entry)
                    goto dispatch;
                break;
            }
            case HIGH_DIGIT:
                *out++ = static_cast<unsigned char>(high | e);
                --room;
                state = IDLE;
                break;
            case REPEAT:
                high = e << 4;
                state = REPEAT_HIGH_DIGIT;
                break;
            case REPEAT_HIGH_DIGIT: {
                int k = count < room ? count : room;
                fill_bytes(out, static_cast<unsigned char>(high | e), k);
                out += k;
                room -= k;
                state = IDLE;
                break;
            }
            }
            continue;
        }

        const unsigned kind = e & kind_mask;
        if (kind != 0) {  // repeat prefix or run
            if (room <= 0) {
                in->pos = p - 1;
                return 0;
            }
            count = static_cast<int>(e & count_mask);
            if (kind == kind_repeat) {
                state = REPEAT;
                continue;
            }
            // The same run letter again adds to the run while the row has
            // room; one fill then writes it all.
            const unsigned char letter = p[-1];
            int k = count;
            while (k < room && p != end && *p == letter) {
                k += count;
                ++p;
            }
            if (k > room)
                k = room;
            fill_bytes(out, kind == kind_black ? 0xFF : 0x00, k);
            out += k;
            room -= k;
            state = IDLE;
            continue;
        }

        switch (e) {
        case entry_layout:
            continue;
        case entry_reset:
            state = IDLE;
            continue;
        case entry_row_end:
            in->pos = p;
            if (room > 0)
                std::memset(out, 0, static_cast<size_t>(room));
            return tok_row_end;
        default:  // entry_boundary
            in->pos = p - 1;
            if (room > 0)
                std::memset(out, 0, static_cast<size_t>(room));
            return p[-1];
        }
    }
}

size_t check_raster_rows(pm_stream* in, int n, size_t rows)
{
    const auto kernel = pm_kernels_now().check_rows;
    const auto check = kernel != nullptr ? kernel : check_rows_plain;
    if (n < 1)
        return 0;
    size_t used = 0;
    const size_t done = check(in->pos, in->end, static_cast<unsigned>(n), rows, &used);
    in->pos += used;
    return done;
}
