// The block decoder built for AVX2 (with BMI1 and BMI2): each block's bytes
// classified with compares, 32 at a time, and its tokens written one store
// each. A pair that the block's end cuts stops the block, and the next one
// starts with it; long runs of digits are staged (write_dense).
#include "block_target_avx2.h"

#include "block_common.h"
#include "check_common.h"

#include <cstring>

namespace {

// A run of this many digits stops the block and is staged (write_dense).
constexpr uint64_t dense_digits = 32;

// Bytes of x in [low, low + span], as a byte mask.
inline __m256i in_range(__m256i x, int low, int span)
{
    const __m256i d = _mm256_sub_epi8(x, _mm256_set1_epi8(static_cast<char>(low)));
    return _mm256_cmpeq_epi8(_mm256_min_epu8(d, _mm256_set1_epi8(static_cast<char>(span))), d);
}

// The value of each digit byte (other bytes give anything).
inline __m256i digit_value(__m256i x)
{
    const __m256i low = _mm256_sub_epi8(x, _mm256_set1_epi8(tok_digit_first));
    const __m256i letter = _mm256_add_epi8(_mm256_sub_epi8(_mm256_or_si256(x, _mm256_set1_epi8(tok_case_bit)),
                                                           _mm256_set1_epi8(tok_hex_first)),
                                           _mm256_set1_epi8(10));
    return _mm256_blendv_epi8(letter, low, in_range(x, tok_digit_first, tok_digit_last - tok_digit_first));
}

// High digit a, low digit b: the byte.
inline __m256i pair_byte(__m256i a, __m256i b)
{
    return _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(a, 4), _mm256_set1_epi8(static_cast<char>(0xF0))),
                           _mm256_and_si256(b, _mm256_set1_epi8(0x0F)));
}

// The bytes of x that are digits, repeat prefixes, and black and white run
// letters, as byte masks.
struct TokenBytes {
    __m256i digit;
    __m256i prefix;
    __m256i black;
    __m256i white;
};

inline TokenBytes token_bytes(__m256i x)
{
    return TokenBytes{_mm256_or_si256(in_range(x, tok_digit_first, tok_digit_last - tok_digit_first),
                                      in_range(_mm256_or_si256(x, _mm256_set1_epi8(tok_case_bit)), tok_hex_first,
                                               tok_hex_last - tok_hex_first)),
                      in_range(x, tok_repeat_first, tok_repeat_last - tok_repeat_first),
                      in_range(x, tok_black_first, tok_black_last - tok_black_first),
                      in_range(x, tok_white_first, tok_white_last - tok_white_first)};
}

inline void classify_half(const unsigned char* in, Block* b, unsigned half)
{
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    const __m256i v0 = digit_value(x);
    const __m256i v1 = digit_value(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 1)));
    const __m256i v2 = digit_value(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 2)));

    const auto [digit, prefix, black, white] = token_bytes(x);
    const __m256i layout = in_range(x, 0, tok_layout_last);

    // A run letter writes 0xFF or 0x00, a prefix the pair after it, a pair
    // its own byte.
    __m256i byte = _mm256_blendv_epi8(pair_byte(v0, v1), pair_byte(v1, v2), prefix);
    byte = _mm256_andnot_si256(white, _mm256_or_si256(byte, black));
    __m256i count = _mm256_set1_epi8(1);
    count = _mm256_blendv_epi8(count, _mm256_sub_epi8(x, _mm256_set1_epi8(repeat_bias)), prefix);
    count = _mm256_blendv_epi8(count, _mm256_sub_epi8(x, _mm256_set1_epi8(black_bias)), black);
    count = _mm256_blendv_epi8(count, _mm256_sub_epi8(x, _mm256_set1_epi8(white_bias)), white);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(b->byte + 32 * half), byte);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(b->count + 32 * half), count);

    const unsigned shift = 32 * half;
    const uint32_t d = mask_of(digit);
    const uint32_t p = mask_of(prefix);
    const uint32_t r = mask_of(_mm256_or_si256(black, white));
    b->digit |= uint64_t{d} << shift;
    b->prefix |= uint64_t{p} << shift;
    b->run |= uint64_t{r} << shift;
    b->other |= uint64_t{~(d | p | r | mask_of(layout))} << shift;
    b->row_end |= uint64_t{mask_of(_mm256_cmpeq_epi8(x, _mm256_set1_epi8(tok_row_end)))} << shift;
}


// The digits that start a run of at least dense_digits, and a prefix just
// before one (which would take its first pair): where a block stops for the
// dense loop.
inline uint64_t long_digit_runs(const Block& b)
{
    uint64_t long_run = b.digit;
    for (uint64_t n = 1; n < dense_digits; n <<= 1)
        long_run &= long_run >> n;
    long_run &= b.digit & ~(b.digit << 1);  // from the start of a run
    return long_run | ((long_run >> 1) & b.prefix);
}

// Dense rows, as the AVX-512 decoder stages them (block_avx512.cpp): each
// 32-byte block's digits' values gathered in order into a stage, and the
// pairs made 64 digits at a time. AVX2 has no compress: each 8 bytes' digits
// are gathered by one shuffle, taken from a table by the 8 bits of their
// digit mask, and stored 8 bytes at the stage's end, which then moves on by
// the count of digits. For instance, digit mask 0b10110101 gathers bytes 0,
// 2, 4, 5 and 7: the entry is {0, 2, 4, 5, 7, z, z, z}, z a shuffle index
// that gives 0.
constexpr unsigned stage_blocks = 128;
constexpr unsigned char shuffle_zero = 0x80;

struct Gathers {
    uint64_t low[256];   // for bytes 0 to 7 of a 16-byte lane
    uint64_t high[256];  // for bytes 8 to 15: each index 8 more
};

constexpr Gathers make_gathers()
{
    Gathers g{};
    for (unsigned m = 0; m < 256; ++m) {
        uint64_t low = 0;
        uint64_t high = 0;
        unsigned k = 0;
        for (unsigned i = 0; i < 8; ++i)
            if ((m >> i) & 1) {
                low |= uint64_t{i} << (8 * k);
                high |= uint64_t{i + 8} << (8 * k);
                ++k;
            }
        for (; k < 8; ++k) {
            low |= uint64_t{shuffle_zero} << (8 * k);
            high |= uint64_t{shuffle_zero} << (8 * k);
        }
        g.low[m] = low;
        g.high[m] = high;
    }
    return g;
}

constexpr Gathers gathers = make_gathers();

// The values of the digits of a 32-byte block under mask, in order, at
// stage; the bytes stored past them are 0. Returns their count.
inline unsigned stage_digits(const __m256i v, uint32_t mask, unsigned char* stage)
{
    const __m128i lanes[2] = {_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)};
    unsigned staged = 0;
    for (unsigned c = 0; c < 4; ++c) {
        const unsigned m = (mask >> (8 * c)) & 0xFF;
        const uint64_t entry = c % 2 == 0 ? gathers.low[m] : gathers.high[m];
        const __m128i gathered = _mm_shuffle_epi8(lanes[c / 2], _mm_cvtsi64_si128(static_cast<long long>(entry)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(stage + staged), gathered);
        staged += static_cast<unsigned>(__builtin_popcount(m));
    }
    return staged;
}

// 64 staged digits' 32 bytes.
inline __m256i stage_pairs(const unsigned char* stage)
{
    const __m256i weights = _mm256_set1_epi16(0x0110);  // high digit times 16, low digit times 1
    const __m256i low = _mm256_maddubs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(stage)), weights);
    const __m256i high =
        _mm256_maddubs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(stage + 32)), weights);
    // The packing works lane by lane: the quadwords come out in the order
    // 0, 2, 1, 3.
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(low, high), 0xD8);
}

// piece bytes (16, 8, 4, 2 or 1) from src to dst, by moves of that size.
inline void copy_piece(unsigned char* dst, const unsigned char* src, unsigned piece)
{
    switch (piece) {
    case 16: std::memcpy(dst, src, 16); break;
    case 8: std::memcpy(dst, src, 8); break;
    case 4: std::memcpy(dst, src, 4); break;
    case 2: std::memcpy(dst, src, 2); break;
    default: *dst = *src; break;
    }
}

// Each byte's digit value, and masks of its digits and of its bytes that
// are neither digits nor layout.
inline __m256i dense_classes(__m256i x, uint32_t* digit, uint32_t* other)
{
    const __m256i d = in_range(x, tok_digit_first, tok_digit_last - tok_digit_first);
    const __m256i letter = in_range(_mm256_or_si256(x, _mm256_set1_epi8(tok_case_bit)), tok_hex_first,
                                    tok_hex_last - tok_hex_first);
    const __m256i layout = _mm256_cmpeq_epi8(_mm256_min_epu8(x, _mm256_set1_epi8(0x20)), x);
    const __m256i digits = _mm256_or_si256(d, letter);
    *digit = mask_of(digits);
    *other = ~mask_of(_mm256_or_si256(digits, layout));
    // '0'..'?' are their low four bits, 'a'..'f' and 'A'..'F' theirs and 9.
    return _mm256_add_epi8(_mm256_and_si256(x, _mm256_set1_epi8(0x0F)), _mm256_and_si256(letter, _mm256_set1_epi8(9)));
}

// Takes dense blocks from in while whole blocks are dense, then the dense
// bytes that start the next block, and writes their bytes at *out; stops
// before a block's digits that write more than *left bytes. Returns the
// input bytes taken: up to a pair's first digit when the digits end between
// a pair's two (0 when nothing is taken). scratch: the room past the bytes
// written may be written over.
// (Kept out of line, as the AVX-512 decoder's is.)
__attribute__((noinline)) size_t write_dense(const unsigned char* in, const unsigned char* end, unsigned char** out,
                                             unsigned* left, bool scratch)
{
    // Digits carried over (fewer than 64), the blocks' and one more
    // block's, and a whole 64 past them (the last pairs are read so).
    alignas(32) unsigned char stage[64 + (stage_blocks + 1) * 32 + 64];
    const unsigned char* p = in;
    unsigned char* o = *out;
    const unsigned room = *left;
    unsigned written = 0;
    unsigned staged = 0;
    for (bool more = true; more;) {
        const size_t whole = end - p < 34 ? 0 : static_cast<size_t>(end - p - 34) / 32 + 1;
        const unsigned blocks = whole < stage_blocks ? static_cast<unsigned>(whole) : stage_blocks;
        const unsigned most = 2 * (room - written) + 1;
        unsigned b = 0;
        for (; b < blocks; ++b) {
            uint32_t digit, other;
            const __m256i v = dense_classes(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), &digit, &other);
            if (other != 0 || staged + static_cast<unsigned>(__builtin_popcount(digit)) > most)
                break;
            staged += stage_digits(v, digit, stage + staged);
            p += 32;
        }
        if (b < blocks || blocks == 0) {
            // The last block: its dense bytes before the first other, if
            // they fit.
            more = false;
            if (end - p >= 34) {
                uint32_t digit, other;
                const __m256i v = dense_classes(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), &digit, &other);
                const unsigned upto = other == 0 ? 32 : static_cast<unsigned>(__builtin_ctz(other));
                digit = _bzhi_u32(digit, upto);
                if (staged + static_cast<unsigned>(__builtin_popcount(digit)) <= most) {
                    staged += stage_digits(v, digit, stage + staged);
                    p += upto;
                }
            }
        }
        unsigned at = 0;
        for (; at + 64 <= staged; at += 64, o += 32)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), stage_pairs(stage + at));
        written += at / 2;
        staged -= at;
        if (more) {
            std::memmove(stage, stage + at, staged);
        } else if (staged >= 2) {
            // The last pairs, fewer than 32 bytes.
            const unsigned n = staged / 2;
            // (The stage past the digits zeroed: it is read, and its bytes
            // there may never have been written.)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(stage + at + staged), _mm256_setzero_si256());
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(stage + at + staged + 32), _mm256_setzero_si256());
            const __m256i bytes = stage_pairs(stage + at);
            if (scratch && room - written >= 32) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), bytes);
            } else {
                // Exactly n bytes, in pieces of 16, 8, 4, 2 and 1.
                alignas(32) unsigned char last[32];
                _mm256_store_si256(reinterpret_cast<__m256i*>(last), bytes);
                unsigned done = 0;
                for (unsigned piece = 16; piece > 0; piece /= 2)
                    if ((n & piece) != 0) {
                        copy_piece(o + done, last + done, piece);
                        done += piece;
                    }
            }
            o += n;
            written += n;
        }
    }
    *out = o;
    *left = room - written;
    return dense_taken(in, p, staged);
}

} // namespace

namespace {

// Checking rows (check_common.h): each half's weights added up within each
// eight bytes by shifts, and the eight sums one by one.
inline void classify_tally(const unsigned char* in, Masks* m, Tally* t)
{
    m->digit = m->row_end = m->boundary = 0;
    alignas(32) uint64_t lanes[8];
    for (unsigned half = 0; half < 2; ++half) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32 * half));
        const auto [digit, prefix, black, white] = token_bytes(x);
        const __m256i boundary = _mm256_or_si256(_mm256_cmpeq_epi8(x, _mm256_set1_epi8(tok_backslash)),
                                                 _mm256_cmpeq_epi8(x, _mm256_set1_epi8(tok_left_brace)));
        const unsigned shift = 32 * half;
        m->digit |= uint64_t{mask_of(digit)} << shift;
        m->row_end |= uint64_t{mask_of(_mm256_cmpeq_epi8(x, _mm256_set1_epi8(tok_row_end)))} << shift;
        m->boundary |= uint64_t{mask_of(boundary)} << shift;

        // A run letter weighs its count, a prefix its count less one. Each
        // weight (20 at most) added to those after it in its 64-bit lane: at
        // most 160, so no byte overflows.
        __m256i w = _mm256_and_si256(prefix, _mm256_sub_epi8(x, _mm256_set1_epi8(repeat_bias + 1)));
        w = _mm256_blendv_epi8(w, _mm256_sub_epi8(x, _mm256_set1_epi8(black_bias)), black);
        w = _mm256_blendv_epi8(w, _mm256_sub_epi8(x, _mm256_set1_epi8(white_bias)), white);
        __m256i through = _mm256_add_epi8(w, _mm256_slli_epi64(w, 8));
        through = _mm256_add_epi8(through, _mm256_slli_epi64(through, 16));
        through = _mm256_add_epi8(through, _mm256_slli_epi64(through, 32));
        _mm256_store_si256(reinterpret_cast<__m256i*>(t->before + 32 * half), _mm256_sub_epi8(through, w));
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes + 4 * half), _mm256_srli_epi64(through, 56));
    }
    unsigned sum = 0;
    for (unsigned k = 0; k < 8; ++k) {
        t->lane_before[k] = sum;
        sum += static_cast<unsigned>(lanes[k]);
    }
    t->total = sum;
}

} // namespace

size_t check_rows_avx2(const unsigned char* in, const unsigned char* end, unsigned n, size_t rows, size_t* used)
{
    return check_rows(in, end, n, rows, used);
}

size_t decode_blocks_avx2(const unsigned char* in, const unsigned char* end, unsigned char* out, int room,
                          bool* end_in_hand, int* written)
{
    Progress p = begin_blocks(in, end, out, room, *end_in_hand);
    while (p.end - p.in >= block_input) {
        prefetch(p);
        const Letters letters = fill_letters(&p);
        if (letters == Letters::all)
            continue;
        if (letters == Letters::stop)
            break;

        Block b;
        b.digit = b.prefix = b.run = b.other = b.row_end = 0;
        classify_half(p.in, &b, 0);
        classify_half(p.in + 32, &b, 1);
        // No pair is taken across the block's end: cheaper here, where each
        // block takes longer, to stop the block and start the next with it.
        unsigned limit, carry;
        const uint64_t long_runs = long_digit_runs(b);
        uint64_t tokens = takeable(&b, 0, false, false, long_runs, &limit, &carry);
        // A block with nothing to write (a long run of digits) needs no look.
        if (!p.scratch && tokens != 0)
            p.scratch = row_end_near(b, p.in, p.end, &p.looked_to);
        if (fits_whole(b, limit, block_output_max / 64, p)) {
            // Every token fits with a whole store to spare: one whole store a
            // token, without write_checked's check, which would cost every
            // block a few percent.
            while (tokens != 0) {
                const auto i = static_cast<unsigned>(__builtin_ctzll(tokens));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(p.out), _mm256_set1_epi8(static_cast<char>(b.byte[i])));
                p.out += b.count[i];
                tokens &= tokens - 1;
            }
            p.left = p.room - static_cast<unsigned>(p.out - p.first);
        }
        write_rest(b, tokens, &p, &limit);
        if (limit < 64) {
            p.in += limit;
            // A long run of digits: staged, and the blocks go on after it.
            if (((long_runs >> limit) & 1) != 0) {
                if (const size_t taken = write_dense(p.in, p.end, &p.out, &p.left, p.scratch)) {
                    p.in += taken;
                    if (*p.in == tok_row_end)
                        break;
                    continue;
                }
                break;
            }
            // A pair or a prefix that the block's end cuts: go on from it.
            if (limit >= 62 && ((b.other >> limit) & 1) == 0)
                continue;
            // Anything else that stops the block is the row decoder's.
            break;
        }
        p.in += 64;
    }
    return finish_blocks(p, end_in_hand, written);
}
