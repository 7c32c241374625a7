// Checking rows without writing them, many rows a block: what a listing
// needs to tell a good raster from a bad one. Shared by the kernel files,
// each of which gives classify_tally for its instruction set: a block's
// masks, and its weights (a run letter weighs its count, a repeat prefix its
// count less one, anything else 0) added up into a Tally.
//
// A row is vouched for when no boundary ('\\' or '{') comes before its '|'
// and, counted in half bytes, its weights and its digits (half a byte each)
// come to at most the row's bytes. Then the row decoder takes the row whole
// and returns its '|', for whatever the row holds:
//
//   - The count is never less than what the row decoder writes: each byte
//     it writes comes from a pair (two digits), a run letter (its count) or a
//     prefix with its pair (count - 1, and the pair); a digit dropped by a
//     reset or by a token that comes before its pair is whole, or a run cut
//     at the row's end, only makes the count larger.
//   - The row decoder refuses a row only when a digit, prefix or run letter
//     comes after the row is full: the count before it is then at least the
//     row's bytes, and the token itself counts at least half a byte more.
//
// So no pairing needs to be known, and nothing waits on the block before. A
// row the count does not vouch for (rare: a run cut at the row's end, or a
// bad row) is left to the row decoder, which decides. Each block's weights
// are added up once, and a row's share of a block is the difference of two
// sums, so that a block of many short rows costs little more than one of a
// single row.
//
// For example, with rows of 8 bytes:
//
//   "G!ff a5|"  weights 1 + 1, 4 digits: 2 + 2 = 4 bytes, vouched for
//   "a@c0 hb|"  weights 2, 4 digits: 4 bytes, vouched for (the decoder
//               writes 3: the reset drops the a, and the b is left over)
//   "z z|"      weights 40: left to the row decoder, which cuts the first z
//               to the row and then finds the second one with no room left
#pragma once

#include <cstddef>
#include <cstdint>
#include <immintrin.h>

namespace {

// What the classification gives for one block, bit i for byte i.
struct Masks {
    uint64_t digit;
    uint64_t row_end;   // '|'
    uint64_t boundary;  // '\\', '{'
};

// A block's weights added up: within each eight bytes, and across them.
struct Tally {
    alignas(64) unsigned char before[64];  // the weights before byte i in its eight bytes
    alignas(64) uint64_t lane_before[8];   // the weights before each eight bytes
    unsigned total;                        // all the block's weights
};

// Classifies the 64 bytes at in (each kernel file's own).
inline void classify_tally(const unsigned char* in, Masks* m, Tally* t);

// The weights of the bytes before byte i (0 to 63).
inline unsigned tally_before(const Tally& t, unsigned i)
{
    return static_cast<unsigned>(t.lane_before[i >> 3]) + t.before[i];
}

// What the bytes of a block before byte i write at most, in half bytes.
inline uint64_t halves_before(const Tally& t, uint64_t digits, unsigned i)
{
    return 2 * uint64_t{tally_before(t, i)} + static_cast<unsigned>(__builtin_popcountll(_bzhi_u64(digits, i)));
}

// How many of the rows that end at the bytes in ends, one after another,
// write at most half_n half bytes, the first with written half bytes before
// the block; in *last, what the block writes before the last of them ends
// (so that the row after it need not be worked out again).
inline unsigned rows_that_fit(const Tally& t, uint64_t digits, uint64_t ends, uint64_t written, uint64_t half_n,
                              uint64_t* last)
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
    *last = from;
    return k;
}

// Takes the first k of the rows that end at the bytes in ends of the block
// at p, or as many of them as are still to come: *done counts them, and *row
// moves past the last one's '|'.
inline void take_rows(const unsigned char* p, uint64_t ends, unsigned k, size_t rows, size_t* done,
                      const unsigned char** row)
{
    const unsigned take = k < rows - *done ? k : static_cast<unsigned>(rows - *done);
    if (take > 0) {
        // The take-th row's '|'.
        const uint64_t taken = _pdep_u64(_bzhi_u64(~uint64_t{0}, take), ends);
        *row = p + 64 - __builtin_clzll(taken);
        *done += take;
    }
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
    while (rows > done && end - p >= 64) {
        Masks m;
        Tally t;
        classify_tally(p, &m, &t);
        // The rows that end before the block's first boundary.
        const unsigned first_stop = m.boundary == 0 ? 64 : static_cast<unsigned>(__builtin_ctzll(m.boundary));
        const uint64_t ends = m.row_end & _bzhi_u64(~uint64_t{0}, first_stop);
        const auto all = static_cast<unsigned>(__builtin_popcountll(ends));
        uint64_t last;
        const unsigned k = rows_that_fit(t, m.digit, ends, written, half_n, &last);
        // Unless every row that ends in the block is vouched for and the row
        // at hand goes on into the next block, the rows end here.
        if (k < all || first_stop < 64 || all >= rows - done) {
            take_rows(p, ends, k, rows, &done, &row);
            break;
        }
        const uint64_t total = 2 * uint64_t{t.total} + static_cast<unsigned>(__builtin_popcountll(m.digit));
        if (all > 0) {
            row = p + 64 - __builtin_clzll(ends);
            done += all;
            written = total - last;
        } else {
            written += total;
        }
        if (written > half_n)
            break;
        p += 64;
    }
    *used = static_cast<size_t>(row - in);
    return done;
}

} // namespace
