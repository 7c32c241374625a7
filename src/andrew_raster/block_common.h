// The block decoders' shared bit logic: what every instruction set's loop
// does the same way. Included once by each kernel file (block_avx2.cpp,
// block_avx512.cpp) after its target header, which gives store_margin,
// store_exact and fill_run; everything here is local to that file and built
// with its flags, so that no code built for one set can be linked in place of
// another's.
//
// A block is 64 bytes of row text classified into bit masks, bit i for byte
// i. With D the digits, a run of digits pairs up from its first digit: the
// pair starts are the digits at an even distance from the start of their
// run. A run starting at an even position is found by adding its start bit
// to D, which carries through the run and clears it; the runs left start at
// odd positions. A repeat prefix takes the pair right after it. Whatever
// cannot be decoded this way (a digit whose pair is split by layout, a prefix
// without a pair after it, any other byte) stops the block before it, and the
// row decoder's own loop takes over there.
//
// A worked example, the masks written with byte 0 on the left:
//
//   text            a 5 G b c 3 _ d e ! 1 2 |      (_ is a space)
//   byte            0 1 2 3 4 5 6 7 8 9 10 11 12
//   D               1 1 0 1 1 1 0 1 1 0 1  1  0
//   starts of runs  1 0 0 1 0 0 0 1 0 0 1  0  0    D & ~(D << 1)
//   even starts     1 0 0 0 0 0 0 0 0 0 1  0  0    & even_bits
//   D + even starts 0 0 1 1 1 1 0 1 1 0 0  0  1    the even runs carry out
//   in even runs    1 1 0 0 0 0 0 0 0 0 1  1  0    (sum ^ D) & D
//   pair starts     1 0 0 1 0 1 0 1 0 0 1  0  0    even bits of even runs,
//                                                  odd bits of the others
//   digit after     1 0 1 1 1 0 1 1 0 1 1  0  0    D >> 1
//   unpaired        0 0 0 0 0 1 0 0 0 0 0  0  0    starts & ~digit after
//   stop            0 0 0 0 0 1 0 0 0 0 0  0  1    other | unpaired | ...
//   tokens          1 0 1 1 0 0 0 0 0 0 0  0  0    below the first stop
//
// The block takes "a5", "G" and "bc" and stops at byte 5, whose pair "3d"
// the layout splits; the row decoder's loop goes on from there.
#pragma once

#include "block.h"
#include "fill.h"
#include "tokens.h"

#include <cstdint>
#include <cstring>
#include <immintrin.h>

namespace {

constexpr uint64_t even_bits = 0x5555555555555555u;
constexpr uint64_t odd_bits = ~even_bits;
// Repeats of one run letter at least this long are written with one fill.
constexpr unsigned letter_run = 4;
// The most a block can write: 64 tokens of 20 bytes.
constexpr unsigned block_output_max = 64 * 20;
// Rows of at least this many bytes are tried for blocks of run letters only.
constexpr unsigned long_row = 1024;
// The run letters before a row's end are written one by one up to this many.
constexpr unsigned few_letters = 8;
// How far ahead of a block its input is fetched.
constexpr ptrdiff_t prefetch_ahead = 512;
// How far ahead of a block the row's end is looked for.
constexpr size_t look_ahead = 4096;

// What the classification gives for one block.
struct Block {
    uint64_t digit;
    uint64_t prefix;
    uint64_t run;
    uint64_t other;           // neither a token nor layout
    uint64_t row_end;         // '|'
    unsigned char byte[64];   // at a token's first byte: the byte it writes
    unsigned char count[64];  // and how many times
};

// The digits that start a pair: those at an even distance from the start of
// their run of digits.
inline uint64_t pair_starts(uint64_t d)
{
    const uint64_t starts = d & ~(d << 1);
    const uint64_t in_even_runs = ((d + (starts & even_bits)) ^ d) & d;
    return (in_even_runs & even_bits) | (d & ~in_even_runs & odd_bits);
}

// The token starts of a classified block that can be taken, and in *limit
// the bytes they span (with the layout among them). The block's first skip
// bytes (0 to 2) are the end of a pair that the block before took; digit64
// and digit65 say whether the two bytes after the block are digits, so that
// a pair or a prefix's pair may end past the block. also_stop: bytes the
// caller leaves to another decoder. When every byte is taken (*limit is 64),
// *carry says how many of the next block's bytes the tokens reach into: 1
// for a pair that starts at byte 63, 2 for a prefix there.
inline uint64_t takeable(const Block* b, unsigned skip, bool digit64, bool digit65, uint64_t also_stop,
                         unsigned* limit, unsigned* carry)
{
    const uint64_t d = b->digit & ~_bzhi_u64(~uint64_t{0}, skip);
    const uint64_t pairs = pair_starts(d);
    const uint64_t digit_after = (d >> 1) | (uint64_t{digit64} << 63);
    const uint64_t unpaired = pairs & ~digit_after;
    // A prefix in the last byte needs both bytes after the block.
    const uint64_t bad_prefix =
        b->prefix & (~digit_after | (unpaired >> 1) | (uint64_t{!digit65} << 63));
    const uint64_t stop = b->other | unpaired | bad_prefix | also_stop;
    *limit = stop == 0 ? 64 : static_cast<unsigned>(__builtin_ctzll(stop));
    // A pair from the last byte reaches one byte on, a prefix there two.
    *carry = static_cast<unsigned>((pairs >> 63) + 2 * (b->prefix >> 63));
    const uint64_t below = *limit == 64 ? ~uint64_t{0} : (uint64_t{1} << *limit) - 1;
    return (b->run | b->prefix | (pairs & ~(b->prefix << 1))) & below;
}

// At least the bytes the tokens below limit write: the counts of every byte
// below limit added up (a byte that starts no token counts 1 or more).
inline unsigned output_bound(const Block& b, unsigned limit)
{
    const __m256i below = _mm256_set1_epi8(static_cast<char>(limit));
    const __m256i index0 = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                                            20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
    const __m256i index1 = _mm256_add_epi8(index0, _mm256_set1_epi8(32));
    const __m256i c0 = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b.count)),
                                        _mm256_cmpgt_epi8(below, index0));
    const __m256i c1 = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b.count + 32)),
                                        _mm256_cmpgt_epi8(below, index1));
    const __m256i sums = _mm256_add_epi64(_mm256_sad_epu8(c0, _mm256_setzero_si256()),
                                          _mm256_sad_epu8(c1, _mm256_setzero_si256()));
    const __m128i half = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    return static_cast<unsigned>(_mm_cvtsi128_si64(half) + _mm_extract_epi64(half, 1));
}

inline uint32_t mask_of(__m256i v)
{
    return static_cast<uint32_t>(_mm256_movemask_epi8(v));
}

// How many times the run letter at in[0] repeats from there, up to 64; 0 if
// in[0] is not a run letter.
inline unsigned leading_letters(const unsigned char* in)
{
    const unsigned char c = in[0];
    if (!is_run_letter(c))
        return 0;
    const __m256i letter = _mm256_set1_epi8(static_cast<char>(c));
    const uint64_t same =
        uint64_t{mask_of(_mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in)), letter))} |
        uint64_t{mask_of(_mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32)), letter))}
            << 32;
    return ~same == 0 ? 64 : static_cast<unsigned>(__builtin_ctzll(~same));
}

// What a block that starts with one run letter again and again became.
enum class Letters {
    none,  // fewer than letter_run of them: a block like any other
    all,   // all written: the next block starts after them
    stop,  // not all fit the row: the row decoder's loop goes on
};

// What a dense writer (write_dense) took of the input from in: up to p, or,
// with an odd count of digits staged, up to the last digit before p, which
// is left over (the row decoder's: it is the first of a pair).
inline size_t dense_taken(const unsigned char* in, const unsigned char* p, unsigned staged)
{
    if (staged % 2 == 0)
        return static_cast<size_t>(p - in);
    const unsigned char* d = p - 1;
    while (token_table[*d] >= 16)
        --d;
    return static_cast<size_t>(d - in);
}

// Whether in starts with four bytes alike: a run of one letter, if any
// (fill_letters).
inline bool four_alike(const unsigned char* in)
{
    uint32_t four;
    std::memcpy(&four, in, 4);
    return four == in[0] * 0x01010101u;
}

// A margin or a blank row: one run letter again and again at *in, written
// with one fill, *in, *out and *left moved on past what was written.
inline Letters fill_letters(const unsigned char** in, unsigned char** out, unsigned* left)
{
    const unsigned char* const p = *in;
    const unsigned letters = four_alike(p) ? leading_letters(p) : 0;
    if (letters < letter_run)
        return Letters::none;
    const unsigned count = run_letter_count(p[0]);
    const unsigned fit = letters < *left / count ? letters : *left / count;
    if (fit == 0)
        return Letters::stop;
    fill_run(*out, run_letter_byte(p[0]), fit * count);
    *out += fit * count;
    *left -= fit * count;
    *in += fit;
    return fit == letters ? Letters::all : Letters::stop;
}

// Whether the row's end is in this block, or less than look_ahead bytes
// after it: the stretch searched (up to *looked_to) moves on with the
// blocks, each byte searched once, so that a long row is decoded exactly
// only while its end is far.
inline bool row_end_near(const Block& b, const unsigned char* in, const unsigned char* end,
                         const unsigned char** looked_to)
{
    if (b.row_end != 0)
        return true;
    const unsigned char* const reach =
        static_cast<size_t>(end - in) - 64 < look_ahead ? end : in + 64 + look_ahead;
    if (reach <= *looked_to)
        return false;
    const unsigned char* const from = *looked_to > in + 64 ? *looked_to : in + 64;
    *looked_to = reach;
    return std::memchr(from, tok_row_end, static_cast<size_t>(reach - from)) != nullptr;
}

// The block does not fit whole, but its tokens fit one by one while a 32-byte
// store does (up to last_store): one check on the output each.
inline void write_checked(const Block& b, uint64_t* tokens, unsigned char** out, const unsigned char* last_store)
{
    unsigned char* o = *out;
    uint64_t t = *tokens;
    while (t != 0 && o <= last_store) {
        const auto i = static_cast<unsigned>(__builtin_ctzll(t));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), _mm256_set1_epi8(static_cast<char>(b.byte[i])));
        o += b.count[i];
        t &= t - 1;
    }
    *out = o;
    *tokens = t;
}

// The tokens left, exactly: less than 32 bytes of the row, or all of a block
// before the row's end is in hand. The first that does not fit the room
// becomes *limit, where the block stops.
inline void write_exact(const Block& b, uint64_t tokens, unsigned char** out, unsigned* left, unsigned* limit)
{
    while (tokens != 0) {
        const auto i = static_cast<unsigned>(__builtin_ctzll(tokens));
        const unsigned k = b.count[i];
        if (k > *left) {
            *limit = i;
            return;
        }
        store_exact(*out, b.byte[i], k);
        *out += k;
        *left -= k;
        tokens &= tokens - 1;
    }
}

// Where a block decoder's loop stands: what it was given and how far it
// has come.
struct Progress {
    const unsigned char* start;      // the first input byte
    const unsigned char* in;         // the next block
    const unsigned char* end;        // the end of the input in hand
    unsigned char* first;            // the row's room
    unsigned char* out;              // the next output byte
    unsigned room;                   // the room's size
    unsigned left;                   // bytes of room not yet written
    bool scratch;                    // the row's end is in hand
    const unsigned char* looked_to;  // the input searched for the row's end
};

inline Progress begin_blocks(const unsigned char* in, const unsigned char* end, unsigned char* out, int room,
                             bool end_in_hand)
{
    const auto size = static_cast<unsigned>(room);
    return Progress{in, in, end, out, out, size, size, end_in_hand, in};
}

inline size_t finish_blocks(const Progress& p, bool* end_in_hand, int* written)
{
    *end_in_hand = p.scratch;
    *written = static_cast<int>(p.out - p.first);
    return static_cast<size_t>(p.in - p.start);
}

// Input met for the first time arrives from memory: what comes a few blocks
// ahead is asked for.
inline void prefetch(const unsigned char* in, const unsigned char* end)
{
    if (end - in >= prefetch_ahead + 64)
        _mm_prefetch(reinterpret_cast<const char*>(in + prefetch_ahead), _MM_HINT_T0);
}

inline void prefetch(const Progress& p)
{
    prefetch(p.in, p.end);
}

// A block that starts with one run letter again and again: one fill.
inline Letters fill_letters(Progress* p)
{
    return fill_letters(&p->in, &p->out, &p->left);
}

// Whether every token below limit fits with a whole store to spare, so that
// the block's own writer may write it unchecked: far from the row's end any
// block fits, and its output is not added up. each: the most a byte below
// limit writes, where the caller knows it (block_output_max / 64 if not).
inline bool fits_whole(const Block& b, unsigned limit, unsigned each, const Progress& p)
{
    const bool roomy = limit * each + store_margin <= p.left;
    return p.scratch && limit + store_margin <= p.left && (roomy || output_bound(b, limit) + store_margin <= p.left);
}

// The block's tokens that its own writer left: one by one with a whole
// store each while one fits, then exactly; *limit becomes the place of the
// first that does not fit.
inline void write_rest(const Block& b, uint64_t tokens, Progress* p, unsigned* limit)
{
    if (p->scratch && p->left >= 32) {
        write_checked(b, &tokens, &p->out, p->first + p->room - 32);
        p->left = p->room - static_cast<unsigned>(p->out - p->first);
    }
    write_exact(b, tokens, &p->out, &p->left, limit);
}

} // namespace
