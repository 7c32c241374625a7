// Checking rows without writing them, many rows a block: what a listing
// needs to tell a good raster from a bad one. Shared by the kernel files,
// each of which first gives, for its instruction set:
//
//   struct Tally                 one block's weights added up:
//   classify_tally(in, &b, &t)   b's digit, prefix, run, other and row_end
//                                masks, and t, for the 64 bytes at in
//   tally_before(t, i)           the weights of the bytes before byte i (0 to
//                                63): a run letter weighs its count, a repeat
//                                prefix its count less one, anything else 0
//   tally_total(t)               the weights of all 64 bytes
//
// A row is vouched for only when the text up to its '|' is clean: pairs of
// adjacent digits, run letters, repeat prefixes each right before a pair,
// and layout between tokens, writing at most the row's bytes in all. Every
// token then starts with room left and none is cut, so the row decoder
// would take the row whole and return its '|'. Any other row (a reset, a
// boundary, a pair split by layout, a dangling digit, a run cut at the
// row's end, too many bytes) is left to the row decoder, which decides.
//
// In a clean row every digit is half of a pair, so what the row writes is
// its weights and half its digits: a pair writes 1 byte, a prefix with its
// pair its count. Counted in half bytes, neither needs to know where the
// pairs start, and the sums do not wait on the pairing. Each block's
// weights are added up once, and a row's share of a block is the difference
// of two sums, so that a block of many short rows costs little more than
// one of a single row.
//
// For example, with rows of 8 bytes:
//
//   "G!ff a5|"  weights 1 + 1, 4 digits: 2 + 2 = 4 bytes, vouched for
//   "hc0|"      weights 2, 2 digits: 3 bytes, vouched for
//   "z z|"      weights 40: left to the row decoder, which cuts the first z
//               to the row and then finds the second one with no room left
#pragma once

#include "block.h"
#include "tokens.h"

#include <cstddef>
#include <cstdint>
#include <immintrin.h>

namespace {

// What the bytes of a block before byte i write, in half bytes, if clean.
inline uint64_t halves_before(const Tally& t, uint64_t digits, unsigned i)
{
    return 2 * uint64_t{tally_before(t, i)} + static_cast<unsigned>(__builtin_popcountll(_bzhi_u64(digits, i)));
}

// How many of the rows that end at the bytes in ends, one after another,
// write at most n bytes (in half bytes: half_n), the first with written
// half bytes before the block.
inline unsigned rows_that_fit(const Tally& t, uint64_t digits, uint64_t ends, uint64_t written, uint64_t half_n)
{
    unsigned k = 0;
    uint64_t from = 0;  // written in this block before the row
    for (; ends != 0; ends &= ends - 1, ++k) {
        const uint64_t to = halves_before(t, digits, static_cast<unsigned>(__builtin_ctzll(ends)));
        if (written + (to - from) > half_n)
            break;
        // The '|' writes nothing: the next row starts at to.
        written = 0;
        from = to;
    }
    return k;
}

// Checks up to rows rows of at most n bytes each from in, each a row start,
// while whole blocks are in hand. Returns the rows vouched for, all of them
// whole, and in *used the input bytes they span, '|' included: the caller's
// row decoder goes on from there with the next row.
inline size_t check_rows(const unsigned char* in, const unsigned char* end, unsigned n, size_t rows, size_t* used)
{
    const uint64_t half_n = 2 * uint64_t{n};
    const unsigned char* p = in;    // the next block
    const unsigned char* row = in;  // the first row not yet vouched for
    size_t done = 0;
    uint64_t written = 0;           // by the row at hand in the blocks before, in half bytes
    unsigned skip = 0;              // bytes of this block that the last one's pair took
    while (rows > done && end - p >= block_input) {
        Block b;
        Tally t;
        classify_tally(p, &b, &t);
        // The stops as the block decoders find them (takeable), without
        // stopping at a row's end: a '|' is no digit, so no pair runs across
        // one. The pairs for each skip are worked out before the last
        // block's skip is known: one block's pairs then do not wait on the
        // last one's.
        const uint64_t d1 = b.digit & ~uint64_t{1};
        const uint64_t d2 = b.digit & ~uint64_t{3};
        const uint64_t pairs0 = pair_starts(b.digit);
        const uint64_t pairs1 = pair_starts(d1);
        const uint64_t pairs2 = pair_starts(d2);
        const uint64_t d = skip == 0 ? b.digit : skip == 1 ? d1 : d2;
        const uint64_t pairs = skip == 0 ? pairs0 : skip == 1 ? pairs1 : pairs2;
        const uint64_t digit_after = (d >> 1) | (uint64_t{token_table[p[64]] < 16} << 63);
        const uint64_t unpaired = pairs & ~digit_after;
        const uint64_t bad_prefix =
            b.prefix & (~digit_after | (unpaired >> 1) | (uint64_t{token_table[p[65]] >= 16} << 63));
        const uint64_t stop = b.other | unpaired | bad_prefix;

        // Rows that end before the first byte that stops a block are clean.
        const unsigned first_stop = stop == 0 ? 64 : static_cast<unsigned>(__builtin_ctzll(stop));
        const uint64_t ends = b.row_end & _bzhi_u64(~uint64_t{0}, first_stop);
        const auto all = static_cast<unsigned>(__builtin_popcountll(ends));
        const unsigned k = rows_that_fit(t, b.digit, ends, written, half_n);
        // Unless every row that ends in the block is vouched for and the row
        // at hand goes on into the next block, the rows end here.
        if (k < all || first_stop < 64 || all >= rows - done) {
            const unsigned take = k < rows - done ? k : static_cast<unsigned>(rows - done);
            if (take > 0) {
                // The take-th row's '|'.
                const uint64_t taken = _pdep_u64(_bzhi_u64(~uint64_t{0}, take), ends);
                row = p + 64 - __builtin_clzll(taken);
                done += take;
            }
            break;
        }
        const uint64_t total = 2 * uint64_t{tally_total(t)} + static_cast<unsigned>(__builtin_popcountll(b.digit));
        if (all > 0) {
            const auto e = static_cast<unsigned>(63 - __builtin_clzll(ends));
            row = p + e + 1;
            done += all;
            written = total - halves_before(t, b.digit, e);
        } else {
            written += total;
        }
        if (written > half_n)
            break;
        // A pair from the last byte reaches one byte on, a prefix there two.
        skip = static_cast<unsigned>((pairs >> 63) + 2 * (b.prefix >> 63));
        p += 64;
    }
    *used = static_cast<size_t>(row - in);
    return done;
}

} // namespace
