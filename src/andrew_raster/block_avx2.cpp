// The block decoder built for AVX2 (with BMI1 and BMI2): each block's bytes
// classified with compares, 32 at a time, and its tokens written one store
// each. A pair that the block's end cuts stops the block, and the next one
// starts with it; long runs of digits are left to the row decoder's 16 at a
// time.
#include "block_target_avx2.h"

#include "block_common.h"
#include "check_common.h"

namespace {

// A run of this many digits is left to the row decoder's dense loop.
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
        uint64_t tokens = takeable(&b, 0, false, false, long_digit_runs(b), &limit, &carry);
        // A block with nothing to write (a long run of digits) needs no look.
        if (!p.scratch && tokens != 0)
            p.scratch = row_end_near(b, p.in, p.end, &p.looked_to);
        if (fits_whole(b, limit, p)) {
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
