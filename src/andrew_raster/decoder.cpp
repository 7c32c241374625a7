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

// Where a row's decoding stands: the input in hand, the row's rest, and what
// the tokens so far leave pending.
struct Decoding {
    const unsigned char* p;
    const unsigned char* end;
    unsigned char* out;
    int room;
    State state = IDLE;
    unsigned high = 0;       // pending high digit, times 16
    int count = 0;           // pending repeat count
    bool long_runs = false;  // the last digit run was long: try 16 digits at a time
};

// Writes the run of hex pairs that starts with the high digit e (the row has
// room), straight from the buffer. Returns the entry of the byte that ended
// it, or no_entry when there is none to take (a high digit left pending).
inline unsigned write_pairs(Decoding* d, unsigned e)
{
#ifdef __SSE2__
    // Long runs of digits, 16 at a time, starting with e at p - 1, while
    // the row has room for all 8 bytes. Tried only once the row has shown a
    // long run, so that rows of short digit groups between run letters pay
    // nothing.
    if (d->long_runs && d->room >= 8 && d->end - d->p >= 15) {
        const unsigned char* block = d->p - 1;
        const unsigned char* first = d->out;
        while (d->room >= 8 && d->end - block >= 16 && decode_hex16(block, d->out)) {
            block += 16;
            d->out += 8;
            d->room -= 8;
        }
        if (d->out != first) {
            d->p = block;
            return no_entry;
        }
        d->long_runs = false;
    }
#endif
    const unsigned char* p = d->p;
    const unsigned char* const end = d->end;
    unsigned char* const out = d->out;
    const size_t room = static_cast<size_t>(d->room);
    size_t j = 0;
    for (;;) {
        if (p == end) {  // the low digit is not in hand yet
            d->high = e << 4;
            d->state = HIGH_DIGIT;
            e = no_entry;
            break;
        }
        const unsigned low = token_table[*p++];
        if (low >= 16) {
            d->high = e << 4;
            d->state = HIGH_DIGIT;
            e = low;
            break;
        }
        out[j++] = static_cast<unsigned char>(e << 4 | low);
        if (j == room || p == end) {
            e = no_entry;
            break;
        }
        e = token_table[*p++];
        if (e >= 16)
            break;
    }
    d->p = p;
    d->out += j;
    d->room -= static_cast<int>(j);
    d->long_runs = j >= long_run_pairs;
    return e;
}

// Takes the digit e (the row has room) as what is pending makes it. Returns
// the entry to take next, or no_entry.
inline unsigned take_digit(Decoding* d, unsigned e)
{
    switch (d->state) {
    case IDLE:
        return write_pairs(d, e);
    case HIGH_DIGIT:
        *d->out++ = static_cast<unsigned char>(d->high | e);
        --d->room;
        d->state = IDLE;
        break;
    case REPEAT:
        d->high = e << 4;
        d->state = REPEAT_HIGH_DIGIT;
        break;
    case REPEAT_HIGH_DIGIT: {
        const int k = d->count < d->room ? d->count : d->room;
        fill_bytes(d->out, static_cast<unsigned char>(d->high | e), k);
        d->out += k;
        d->room -= k;
        d->state = IDLE;
        break;
    }
    }
    return no_entry;
}

// Takes the repeat prefix or run letter e (the row has room). The same run
// letter again adds to the run while the row has room; one fill then writes
// it all.
inline void take_count(Decoding* d, unsigned e)
{
    const unsigned kind = e & kind_mask;
    d->count = static_cast<int>(e & count_mask);
    if (kind == kind_repeat) {
        d->state = REPEAT;
        return;
    }
    const unsigned char* p = d->p;
    const unsigned char letter = p[-1];
    const int count = d->count;
    const int room = d->room;
    int k = count;
    while (k < room && p != d->end && *p == letter) {
        k += count;
        ++p;
    }
    if (k > room)
        k = room;
    fill_bytes(d->out, kind == kind_black ? 0xFF : 0x00, k);
    d->p = p;
    d->out += k;
    d->room = room - k;
    d->state = IDLE;
}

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
    Decoding d{in->pos, in->end, row, n};
    const unsigned char* next_block = d.p;
    // The row's '|' is in the buffer.
    bool end_in_hand = decode_block != nullptr && row_end_in_hand(look, in, d.p, d.end);

    for (;;) {
        // Short tokens, 64 input bytes at a time, while nothing is pending
        // and the row is not in the middle of long runs of digits.
        if (!d.long_runs && d.state == IDLE && decode_block != nullptr && d.p >= next_block &&
            d.end - d.p >= block_input) {
            int written;
            const size_t used = decode_block(d.p, d.end, d.out, d.room, &end_in_hand, &written);
            d.out += written;
            d.room -= written;
            d.p += used;
            if (used == 0)
                next_block = d.p + block_backoff;
        }
        if (d.p == d.end) {
            in->pos = d.p;
            if (!pm_fill(in))
                return EOF;
            d.p = next_block = in->pos;
            d.end = in->end;
            end_in_hand = false;
        }
        // The token's entry; a run of hex pairs gives back the entry of the
        // byte that ended it, taken at once.
        unsigned e = token_table[*d.p++];
        for (;;) {
            // A digit, repeat prefix or run letter once the row is full is
            // left unread.
            if (e < 16) {
                if (d.room <= 0) {
                    in->pos = d.p - 1;
                    return 0;
                }
                e = take_digit(&d, e);
                if (e == no_entry)
                    break;
                continue;
            }
            if ((e & kind_mask) != 0) {
                if (d.room <= 0) {
                    in->pos = d.p - 1;
                    return 0;
                }
                take_count(&d, e);
                break;
            }
            if (e == entry_layout)
                break;
            if (e == entry_reset) {
                d.state = IDLE;
                break;
            }
            // The row's end, or a boundary: the row is over.
            in->pos = e == entry_row_end ? d.p : d.p - 1;
            if (d.room > 0)
                std::memset(d.out, 0, static_cast<size_t>(d.room));
            return e == entry_row_end ? tok_row_end : d.p[-1];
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
