// The block decoder built for AVX-512 (BW, DQ, VL, VBMI, VBMI2, with AVX2,
// BMI1 and BMI2): 64 bytes classified by table lookups, blocks of hex digits
// gathered with one compress and paired at once, blocks of short tokens
// written by places, other mixed blocks built in whole windows, a wide row's
// blocks of run letters by stretches of one colour, exact stores masked.
//
// A pair that runs past a block's end (or a prefix's pair) is taken with
// that block, and the next block, still 64 bytes on, skips the byte or two
// it took: where a block starts never waits on how the one before was
// decoded. For instance, with "!a" at bytes 62 and 63 and "5" at byte 64,
// the prefix takes the pair "a5", which runs one byte past the block (carry
// 1), and the next block, starting at byte 64, leaves that byte out of its
// digits (skip 1). A prefix at byte 63 reaches two bytes on (carry 2).
#include "block_target_avx512.h"

#include "block_common.h"
#include "check_common.h"

namespace {

// Each block classified in one pass over its 64 bytes, by table: one
// two-register permute looks up each byte's class bits (and another its
// count), one permute each digit's value. A byte's low seven bits index the
// tables; bytes from 0x80 up are of no class, so "other".
constexpr unsigned char class_digit = 0x01;
constexpr unsigned char class_prefix = 0x02;
constexpr unsigned char class_run = 0x04;
constexpr unsigned char class_black = 0x08;
constexpr unsigned char class_layout = 0x10;
constexpr unsigned char class_row_end = 0x20;
constexpr unsigned char class_other = 0x40;

// A dense block's bytes by one lookup: a digit's value, or one of these.
constexpr unsigned char dense_layout = 0x40;
constexpr unsigned char dense_other = 0x80;

struct alignas(64) Tables {
    unsigned char kind[128];   // class bits
    unsigned char count[128];  // bytes a token starting there writes
    unsigned char letter[128]; // bytes a run letter writes, 0 for any other byte
    unsigned char value[64];   // a digit's value, by its low six bits
    unsigned char dense[128];  // a digit's value, dense_layout or dense_other
    unsigned char place[64];   // 0, 1, ..., 63
    unsigned char weight[128]; // a run letter's count, a prefix's less one, else 0
    unsigned char halves[128]; // 2 * weight, and 1 for a digit: half bytes written at most
    unsigned char back[3][64]; // byte i - 1, i - 2, i - 4 of a block for byte i (wrapping)
    unsigned char lane_sums[64];     // byte 8 * (i % 8): lane i % 8's first byte, for byte i
    unsigned char lanes_before[64];  // 0xFF where i % 8 < i / 8: lane i / 8 keeps the lanes before it
    uint16_t lane_word[64];    // the first word of 64-bit lane w / 8: 4 * (w / 8)
};

constexpr Tables make_tables()
{
    Tables t{};
    for (unsigned i = 0; i < 64; ++i) {
        t.place[i] = static_cast<unsigned char>(i);
        t.lane_word[i] = static_cast<uint16_t>(4 * (i / 8));
        for (unsigned j = 0; j < 3; ++j)
            t.back[j][i] = static_cast<unsigned char>((i - (1u << j)) & 63);
        t.lane_sums[i] = static_cast<unsigned char>(8 * (i % 8));
        t.lanes_before[i] = i % 8 < i / 8 ? 0xFF : 0;
    }
    for (unsigned c = 0; c < 128; ++c) {
        const unsigned char e = token_table[c];
        const bool digit = e < 16;
        const bool counted = !digit && (e & kind_mask) != 0;
        const bool run = counted && (e & kind_mask) != kind_repeat;
        t.kind[c] = static_cast<unsigned char>(
            (digit ? class_digit : 0) | (counted && !run ? class_prefix : 0) | (run ? class_run : 0) |
            (run && (e & kind_mask) == kind_black ? class_black : 0) | (e == entry_layout ? class_layout : 0) |
            (e == entry_row_end ? class_row_end : 0) | (digit || counted || e == entry_layout ? 0 : class_other));
        t.count[c] = static_cast<unsigned char>(counted ? e & count_mask : 1);
        t.letter[c] = static_cast<unsigned char>(run ? e & count_mask : 0);
        t.weight[c] = static_cast<unsigned char>(run ? e & count_mask : counted ? (e & count_mask) - 1 : 0);
        t.halves[c] = static_cast<unsigned char>(2 * t.weight[c] + (digit ? 1 : 0));
        if (digit)
            t.value[c & 63] = e;
        t.dense[c] = digit ? e : e == entry_layout ? dense_layout : dense_other;
    }
    return t;
}

constexpr Tables tables = make_tables();

// High digit a, low digit b: the byte.
inline __m512i pair_byte512(__m512i a, __m512i b)
{
    return _mm512_ternarylogic_epi32(_mm512_slli_epi16(a, 4), b, _mm512_set1_epi8(0x0F), 0xD8);  // low nibble from b, high from a
}

// Each byte's class bits.
inline __m512i kind_of(__m512i x)
{
    return _mm512_maskz_permutex2var_epi8(~_mm512_movepi8_mask(x), _mm512_load_si512(tables.kind), x,
                                          _mm512_load_si512(tables.kind + 64));
}

// The bytes a token starting at each byte writes (1 for a pair).
inline __m512i count_of(__m512i x)
{
    return _mm512_permutex2var_epi8(_mm512_load_si512(tables.count), x, _mm512_load_si512(tables.count + 64));
}

// The bytes a run letter at each byte writes, 0 for any other byte below
// 0x80 (and up to 20 for those above).
inline __m512i letter_count_of(__m512i x)
{
    return _mm512_permutex2var_epi8(_mm512_load_si512(tables.letter), x, _mm512_load_si512(tables.letter + 64));
}

inline __mmask64 has(__m512i kind, unsigned char bits)
{
    return _mm512_test_epi8_mask(kind, _mm512_set1_epi8(static_cast<char>(bits)));
}

inline __m512i value_of(__m512i x)
{
    // (The zero-masking form with every lane on: the plain one leaves the
    // compiler warning of an undefined source.)
    return _mm512_maskz_permutexvar_epi8(~__mmask64{0}, x, _mm512_load_si512(tables.value));
}

inline void classify_all(const unsigned char* in, const __m512i x, const __m512i kind, Block* b, __m512i* byte_out,
                         __m512i* count_out)
{
    const __m512i v0 = value_of(x);
    const __m512i v1 = value_of(_mm512_loadu_si512(in + 1));
    const __m512i v2 = value_of(_mm512_loadu_si512(in + 2));
    const __mmask64 prefix = has(kind, class_prefix);
    const __mmask64 run = has(kind, class_run);

    // A pair writes its own byte, a prefix the pair after it, a run letter
    // 0xFF or 0x00.
    __m512i byte = _mm512_mask_blend_epi8(prefix, pair_byte512(v0, v1), pair_byte512(v1, v2));
    byte = _mm512_mask_mov_epi8(byte, run, _mm512_movm_epi8(has(kind, class_black)));
    const __m512i count = count_of(x);
    _mm512_storeu_si512(b->byte, byte);
    _mm512_storeu_si512(b->count, count);
    *byte_out = byte;
    *count_out = count;

    b->digit = has(kind, class_digit);
    b->prefix = prefix;
    b->run = run;
    b->other = has(kind, class_other) | _mm512_movepi8_mask(x);
    b->row_end = has(kind, class_row_end);
}

// Dense rows: blocks of hex digits and layout only, one after another. Layout
// between the two digits of a pair does not split it, so the digits pair up in
// order whatever the layout. Each block's bytes are looked up at once (a
// digit's value, or layout, or no token), and its digits' values gathered by
// one compress and stored one after another in a stage; every 64 blocks, or
// where the dense bytes end, the stage's pairs are combined and narrowed to
// bytes 64 at a time. Staged, a block costs a lookup, a compress and a store,
// and a digit left over at a block's end needs nothing: it is the next pair's
// first. (Paired block by block, each block also put the digit left over
// from the one before in front and narrowed its own pairs: two permutes more
// a block, and the staged writer is about 1.5 times as fast.)
constexpr unsigned stage_blocks = 64;

// The bytes of 128 staged digits, the first 64 in low and the next in high
// (fewer, at the end: the bytes past their pairs are of no use).
inline __m512i stage_pairs(__m512i low, __m512i high)
{
    const __m512i place = _mm512_load_si512(tables.place);
    return _mm512_permutex2var_epi8(_mm512_maddubs_epi16(low, _mm512_set1_epi16(0x0110)), _mm512_add_epi8(place, place),
                                    _mm512_maddubs_epi16(high, _mm512_set1_epi16(0x0110)));
}

// Takes dense blocks from in while whole blocks are dense, then the dense
// bytes that start the next block (before a row's '|', say), and writes
// their bytes at *out; stops before a block's digits that write more than
// *left bytes. Returns the input bytes taken: up to a pair's first digit
// when the digits end between a pair's two (0 when nothing is taken).
// scratch: the room past the bytes written may be written over, so that the
// last store need not be masked. (Kept out of line: inlined, its registers
// crowded the block decoder's other loops, about 8 % slower on runs.)
__attribute__((noinline)) size_t write_dense(const unsigned char* in, const unsigned char* end, unsigned char** out,
                                             unsigned* left, bool scratch);

// Output bytes a window of tokens builds in one register.
constexpr unsigned window = 64;

// Builds in one register the output of the first tokens of a block, as many
// as fit whole in one window, and writes it with one store. Every token's
// byte is gathered in order with one compress and put at the token's first
// place with one expand; the places after the first of a longer token (its
// repeats) are then filled from the byte before them, the distance doubling
// each step. Writes a whole window at out, returns the input offset of the
// first token not taken (or limit), and sets *made to the bytes built.
inline unsigned write_window(const Block& b, uint64_t tokens, unsigned limit, const __m512i bytes,
                             const uint64_t ones, unsigned char* out, unsigned* made)
{
    uint64_t longer = tokens & ~ones;
    uint64_t repeats = 0;
    unsigned extra = 0;  // the repeats so far: each token takes one place and these
    unsigned cut = limit;
    while (longer != 0) {
        const auto i = static_cast<unsigned>(__builtin_ctzll(longer));
        const unsigned at = static_cast<unsigned>(__builtin_popcountll(_bzhi_u64(tokens, i))) + extra;
        const unsigned count = b.count[i];
        if (at + count > window) {
            cut = i;
            break;
        }
        repeats |= _bzhi_u64(~uint64_t{0}, count - 1) << (at + 1);
        extra += count - 1;
        longer &= longer - 1;
    }
    uint64_t taken = _bzhi_u64(tokens, cut);
    unsigned total = static_cast<unsigned>(__builtin_popcountll(taken)) + extra;
    if (total > window) {
        // The tokens after the last longer one run past the window: they
        // are one byte each, so the first that does not fit is the token
        // numbered window - extra.
        cut = static_cast<unsigned>(__builtin_ctzll(_pdep_u64(uint64_t{1} << (window - extra), tokens)));
        taken = _bzhi_u64(tokens, cut);
        total = window;
    }
    __m512i built = _mm512_maskz_expand_epi8(_bzhi_u64(~repeats, total), _mm512_maskz_compress_epi8(taken, bytes));
    const __m512i place = _mm512_load_si512(tables.place);
    for (unsigned step = 1; repeats != 0; step *= 2) {
        // Those whose byte step places back is already in place take it.
        const uint64_t now = repeats & ~(repeats << step);
        built = _mm512_mask_permutexvar_epi8(built, now, _mm512_sub_epi8(place, _mm512_set1_epi8(static_cast<char>(step))),
                                             built);
        repeats &= ~now;
    }
    _mm512_storeu_si512(out, built);
    *made = total;
    return cut;
}

// A block whose tokens write at most `slots` bytes each (a page's text),
// written without going through the tokens one by one: every input byte
// gets `slots` places, 64 / slots input bytes at a time, and a place is
// filled with the byte's output while it is below the byte's count (counts
// holds 0 where no token starts); one compress packs the filled places and
// one whole 64-byte store writes them. Every group is written, even one past
// the last token (a store of nothing but the room it may write over): a
// fixed count of turns costs less than a test that goes either way.
template <unsigned slots>
inline void write_short(const __m512i counts, const __m512i bytes, unsigned char** out)
{
    static_assert(slots == 4 || slots == 8);
    constexpr unsigned per_store = 64 / slots;  // input bytes
    const __m512i place = _mm512_load_si512(tables.place);
    // Place p belongs to input byte p / slots of the group and is its
    // (p % slots)-th. The mask keeps the 16-bit shift within each byte.
    const __m512i owner = _mm512_srli_epi16(
        _mm512_and_si512(place, _mm512_set1_epi8(static_cast<char>(0x100 - slots))), slots == 4 ? 2 : 3);
    const __m512i nth = _mm512_and_si512(place, _mm512_set1_epi8(static_cast<char>(slots - 1)));
    unsigned char* o = *out;
    for (unsigned first = 0; first < 64; first += per_store) {
        const __m512i index = _mm512_add_epi8(owner, _mm512_set1_epi8(static_cast<char>(first)));
        const __mmask64 filled =
            _mm512_cmpgt_epu8_mask(_mm512_maskz_permutexvar_epi8(~__mmask64{0}, index, counts), nth);
        _mm512_storeu_si512(
            o, _mm512_maskz_compress_epi8(filled, _mm512_maskz_permutexvar_epi8(~__mmask64{0}, index, bytes)));
        o += __builtin_popcountll(filled);
    }
    *out = o;
}

// A block's tokens in order: their bytes and counts gathered by one compress
// each, so that a block of long runs steps through them two a turn instead
// of finding each token's bit. Past the last token both are 0: the second
// store of a turn that has one token left writes 32 bytes of 0x00 at the
// output's end, where a whole store may write anyway, and moves nothing.
// (Taking the checked loop of a row's last block the same way measured
// slower on short rows.)
struct Ordered {
    alignas(64) unsigned char byte[64];
    alignas(64) unsigned char count[64];
    unsigned n;
};

inline void order_tokens(uint64_t tokens, const __m512i bytes, const __m512i counts, Ordered* t)
{
    _mm512_store_si512(t->byte, _mm512_maskz_compress_epi8(tokens, bytes));
    _mm512_store_si512(t->count, _mm512_maskz_compress_epi8(tokens, counts));
    t->n = static_cast<unsigned>(__builtin_popcountll(tokens));
}

// Tokens k and k + 1 (k even, below t.n), one 32-byte store each.
inline unsigned char* write_two(unsigned char* out, const Ordered& t, unsigned k)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_set1_epi8(static_cast<char>(t.byte[k])));
    out += t.count[k];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_set1_epi8(static_cast<char>(t.byte[k + 1])));
    return out + t.count[k + 1];
}
// The sum of the eight 64-bit lanes of v.
inline unsigned sum_lanes(const __m512i v)
{
    const __m256i half =
        _mm256_add_epi64(_mm512_maskz_extracti64x4_epi64(0xF, v, 0), _mm512_maskz_extracti64x4_epi64(0xF, v, 1));
    const __m128i quarter = _mm_add_epi64(_mm256_castsi256_si128(half), _mm256_extracti128_si256(half, 1));
    return static_cast<unsigned>(_mm_cvtsi128_si64(quarter) + _mm_extract_epi64(quarter, 1));
}

// A block of long runs by their stretches of one colour: the letters' colours
// gathered in order (pext) give the last token of each stretch, and the
// counts added up at the tokens' places (within each 8 bytes of the block,
// then the 8 sums) give where it ends in the output. Each stretch is
// written exactly, by whole stores from both of its ends (a masked one up to
// 64 bytes, a fill past 256), and the stretches take turns in colour: each
// costs one load, of where it ends, and its stores. tokens: the run letters
// taken (those before the first byte that stops the block); all_letters
// and black: every run letter of the block, and the black ones; letters:
// each byte's count as a run letter; whole: every byte of the block is a
// run letter or layout. Writes nothing and returns false when the
// stretches are more than half the tokens (and four, so that the few tokens
// before a row's end are taken) or the tokens write more than left bytes;
// else writes them at *out and moves it on.
inline bool write_stretches(uint64_t tokens, uint64_t all_letters, uint64_t black, const __m512i letters, bool whole,
                            unsigned left, unsigned char** out)
{
    const auto n = static_cast<unsigned>(__builtin_popcountll(tokens));
    // Bit j: the block's j-th run letter is black. The letters past the
    // tokens are taken too, so that this does not wait on where they stop.
    const uint64_t colour = _pext_u64(black, all_letters);
    // At a letter's place: its colour differs from the next letter's. The
    // last token of each stretch is one of these, or the last token.
    const uint64_t last = uint64_t{1} << (63 - __builtin_clzll(tokens));
    uint64_t end_places = (_pdep_u64(colour ^ (colour >> 1), all_letters) & tokens) | last;
    if (2 * static_cast<unsigned>(__builtin_popcountll(end_places)) > n + 8)
        return false;
    // letters holds each run letter's count (up to 20), 0 for layout, 8 to
    // a 64-bit lane: each lane's running sum stays within a byte. Bytes past
    // the tokens may hold anything up to 20 too: they add only to the sums
    // at or after them, and every stretch ends before them. The lanes' sums
    // are taken from the counts themselves, beside the running sums rather
    // than after them, and none of it waits on which bytes are tokens.
    // (The zero-masking forms, every lane on: the plain ones leave the
    // compiler warning of an undefined source.)
    // Within a lane by one multiply by 0x0101...01 (byte i of the product is
    // the sum of bytes 0 to i); lane i of before, the sum of the lanes below
    // it, from each lane's sum put in every lane and the lower ones added up
    // (as in classify_tally).
    const __m512i zero = _mm512_setzero_si512();
    const __m512i within = _mm512_mullo_epi64(letters, _mm512_set1_epi64(0x0101010101010101));
    const __m512i lane = _mm512_sad_epu8(letters, zero);
    const __m512i sums = _mm512_maskz_permutexvar_epi8(~__mmask64{0}, _mm512_load_si512(tables.lane_sums), lane);
    const __m512i before = _mm512_sad_epu8(_mm512_and_si512(sums, _mm512_load_si512(tables.lanes_before)), zero);
    // Each letter's end in the output, a word each: its running sum
    // widened, and the sum of the lanes before its own (the low word of
    // that lane of before: a block writes at most 64 * 20 bytes).
    alignas(64) uint16_t ends[64];
    _mm512_store_si512(ends, _mm512_add_epi16(_mm512_cvtepu8_epi16(_mm512_maskz_extracti64x4_epi64(0xF, within, 0)),
                                              _mm512_permutexvar_epi16(_mm512_load_si512(tables.lane_word), before)));
    _mm512_store_si512(ends + 32,
                       _mm512_add_epi16(_mm512_cvtepu8_epi16(_mm512_maskz_extracti64x4_epi64(0xF, within, 1)),
                                        _mm512_permutexvar_epi16(_mm512_load_si512(tables.lane_word + 32), before)));
    // The block's output, from the tokens' counts alone (in a whole block
    // of letters and layout, all of them): where the next block's output
    // starts does not wait on the running sums, the stretches, or which
    // bytes are tokens.
    const unsigned total = whole ? sum_lanes(lane)
                                 : sum_lanes(_mm512_sad_epu8(_mm512_maskz_mov_epi8(tokens, letters),
                                                             _mm512_setzero_si512()));
    if (total > left)
        return false;
    unsigned char* o = *out;
    unsigned done = 0;
    // The stretches' colours take turns, from the first token's.
    __m512i v = _mm512_set1_epi8(static_cast<char>(-(colour & 1)));
    do {
        const auto k = static_cast<unsigned>(__builtin_ctzll(end_places));
        const unsigned at = ends[k];
        // Exactly the stretch's bytes: whole stores from both its ends,
        // overlapping in the middle.
        const unsigned length = at - done;
        unsigned char* const from = o + done;
        if (length <= 64) {
            _mm512_mask_storeu_epi8(from, _bzhi_u64(~uint64_t{0}, length), v);
        } else if (length <= 2 * 64) {
            _mm512_storeu_si512(from, v);
            _mm512_storeu_si512(from + length - 64, v);
        } else if (length <= 4 * 64) {
            _mm512_storeu_si512(from, v);
            _mm512_storeu_si512(from + 64, v);
            _mm512_storeu_si512(from + length - 128, v);
            _mm512_storeu_si512(from + length - 64, v);
        } else {
            fill_run(from, v, length);
        }
        v = _mm512_ternarylogic_epi32(v, v, v, 0x55);  // the other colour
        done = at;
        end_places &= end_places - 1;
    } while (end_places != 0);
    *out = o + total;
    return true;
}

// The few run letters at the places in runs of in (the last ones of a row),
// one exact store each. Writes nothing and returns false when they write
// more than *left bytes.
inline bool write_few_letters(const unsigned char* in, uint64_t runs, unsigned char** out, unsigned* left)
{
    unsigned total = 0;
    for (uint64_t t = runs; t != 0; t &= t - 1)
        total += tables.letter[in[__builtin_ctzll(t)]];
    if (total > *left)
        return false;
    unsigned char* o = *out;
    for (uint64_t t = runs; t != 0; t &= t - 1) {
        const unsigned char c = in[__builtin_ctzll(t)];
        store_exact(o, run_letter_byte(c), tables.letter[c]);
        o += tables.letter[c];
    }
    *out = o;
    *left -= total;
    return true;
}

// Blocks of run letters and layout only, by stretches, from a row's start
// (a blank row, or one of a page's rules), and the few letters of the last
// one by one: returns the input bytes taken and sets *stopped when a byte
// that is no token ends them (the row's end). Stops at the first block of
// anything else, or whose stretches are short.
inline size_t write_run_blocks(const unsigned char* in, const unsigned char* end, unsigned char** out,
                               unsigned* left, bool* stopped)
{
    const unsigned char* p = in;
    while (end - p >= block_input) {
        const __m512i x = _mm512_loadu_si512(p);
        const __m512i kind = kind_of(x);
        const uint64_t stop = has(kind, class_other) | _mm512_movepi8_mask(x);
        const unsigned upto = stop == 0 ? 64 : static_cast<unsigned>(__builtin_ctzll(stop));
        const uint64_t all_letters = has(kind, class_run);
        const uint64_t runs = all_letters & _bzhi_u64(~uint64_t{0}, upto);
        if (runs == 0 || _bzhi_u64(~has(kind, class_run | class_layout), upto) != 0)
            break;
        if (stop != 0 && static_cast<unsigned>(__builtin_popcountll(runs)) <= few_letters) {
            // Too few for the stretches to pay.
            if (!write_few_letters(p, runs, out, left))
                break;
        } else {
            unsigned char* const o = *out;
            if (!write_stretches(runs, all_letters, has(kind, class_black), letter_count_of(x), stop == 0, *left,
                                 out))
                break;
            *left -= static_cast<unsigned>(*out - o);
        }
        p += upto;
        if (upto < 64) {
            *stopped = true;
            break;
        }
    }
    return static_cast<size_t>(p - in);
}

} // namespace

namespace {

// Checking rows (check_common.h): the weights, by table, are added up within
// each eight bytes by shifts, and the eight sums across the block by lane
// shifts.
inline void classify_tally(const unsigned char* in, Masks* m, Tally* t)
{
    const __m512i x = _mm512_loadu_si512(in);
    m->digit = has(kind_of(x), class_digit);
    // The '|'s by a compare of their own, not by the class lookup: the loop
    // over a block's rows turns on them, and known a lookup's latency sooner
    // the loop's end is foreseen, or found wrong, that much sooner (about 6 %
    // less time for rows of 45 to 78 bytes).
    m->row_end = _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8(tok_row_end));
    m->boundary = _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8(tok_backslash)) |
                  _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8(tok_left_brace));

    // Each byte's weight (20 at most) added to those after it in its 64-bit
    // lane: at most 160, so no byte overflows, and a multiply by 0x0101...01
    // adds them so in one step (byte i of the product is the sum of bytes 0
    // to i; three shifts and adds took longer). (A byte from 0x80 up weighs
    // as the byte 0x80 below it, if anything: more than it writes.)
    const __m512i zero = _mm512_setzero_si512();
    const __m512i w = _mm512_permutex2var_epi8(_mm512_load_si512(tables.weight), x,
                                               _mm512_load_si512(tables.weight + 64));
    const __m512i through = _mm512_mullo_epi64(w, _mm512_set1_epi64(0x0101010101010101));
    _mm512_store_si512(t->before, _mm512_sub_epi8(through, w));
    // The weights before each lane, beside that rather than after it: each
    // lane's sum (a byte: at most 160) put in every lane, as byte l of it for
    // lane l, by one permute, and each lane's bytes of the lanes before it
    // added up. For lane 3, bytes 0 to 2 are kept: the sums of lanes 0 to 2.
    // (Four steps of a shift across lanes and an add took twice as long.)
    const __m512i lane = _mm512_sad_epu8(w, zero);
    const __m512i sums = _mm512_maskz_permutexvar_epi8(~__mmask64{0}, _mm512_load_si512(tables.lane_sums), lane);
    _mm512_store_si512(t->lane_before, _mm512_sad_epu8(_mm512_and_si512(sums, _mm512_load_si512(tables.lanes_before)), zero));
    // (From the registers: a load just after the store waits for it.)
    t->total = static_cast<unsigned>(
        _mm_cvtsi128_si32(_mm_sad_epu8(_mm512_maskz_extracti32x4_epi32(0xF, sums, 0), _mm_setzero_si128())));
}

} // namespace

// Checking narrow rows, of at most narrow_row bytes. Such rows come several
// to a block, and reading each row's sum apart (check_rows) costs more than
// adding up all of a block's rows at once: a scan of the block that starts
// again at each row, in six steps, each adding to every byte the sum that
// ends 1, 2, 4, ... 32 bytes before it unless a row has started since
// (heads, one bit a byte: the byte after each '|', known before the vector
// work). A row's sum is read at its '|', which weighs nothing. Counted in
// bytes that stop at 255, the sums still tell a row that fits (at most
// 2 * narrow_row half bytes) from one that does not. For instance, with
// half bytes 1 2 0 2 2 1, the 0 a '|' (heads at bytes 0 and 3):
//
//   h          1 2 0 2 2 1
//   1 back     1 3 2 2 4 3    (byte 3, a head, keeps its own 2)
//   2 back     1 3 3 2 4 5    (byte 2 adds byte 0's 1, byte 5 byte 3's 2)
//   4 back     the same: every byte has met its head
//
// so the row of bytes 0 to 2 writes 3 half bytes, and the next has 5 so far.
// What the row at hand wrote in the blocks before is added to the block's
// first row. (The scan would serve rows of up to 127 bytes; past 32 bytes
// rows are few to a block and check_rows is the faster.)
constexpr unsigned narrow_row = 32;

// A block's rows added up: each byte's sum since its row's head (bytes
// from 255 up stop at 255), the '|'s and the first boundary.
struct NarrowBlock {
    __m512i sums;
    uint64_t ends;
    uint64_t boundary;
    unsigned last;  // byte 63's sum
};

inline NarrowBlock add_up_narrow(const unsigned char* in)
{
    const __mmask64 all = ~__mmask64{0};
    const __m512i zero = _mm512_setzero_si512();
    const __m512i x = _mm512_loadu_si512(in);
    NarrowBlock b;
    b.ends = _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8(tok_row_end));
    b.boundary = _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8(tok_backslash)) |
                 _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8(tok_left_brace));
    // g: no head yet within the bytes a step has added up so far.
    uint64_t g = ~((b.ends << 1) | 1);
    __m512i s = _mm512_permutex2var_epi8(_mm512_load_si512(tables.halves), x, _mm512_load_si512(tables.halves + 64));
    s = _mm512_mask_adds_epu8(s, g, s, _mm512_maskz_permutexvar_epi8(all, _mm512_load_si512(tables.back[0]), s));
    g &= g << 1;
    s = _mm512_mask_adds_epu8(s, g, s, _mm512_maskz_permutexvar_epi8(all, _mm512_load_si512(tables.back[1]), s));
    g &= g << 2;
    s = _mm512_mask_adds_epu8(s, g, s, _mm512_maskz_permutexvar_epi8(all, _mm512_load_si512(tables.back[2]), s));
    g &= g << 4;
    s = _mm512_mask_adds_epu8(s, g, s, _mm512_maskz_alignr_epi64(0xFF, s, zero, 7));
    g &= g << 8;
    // Once every byte has met its head (rows of at most 16 bytes, as most
    // narrow rows are), the steps left add nothing: 17 % less time for the
    // sample documents' narrow rows.
    if (g != 0) {
        s = _mm512_mask_adds_epu8(s, g, s, _mm512_maskz_alignr_epi64(0xFF, s, zero, 6));
        g &= g << 16;
        if (g != 0)
            s = _mm512_mask_adds_epu8(s, g, s, _mm512_maskz_alignr_epi64(0xFF, s, zero, 4));
    }
    b.sums = s;
    b.last = static_cast<unsigned>(_mm_extract_epi8(_mm512_maskz_extracti32x4_epi32(0xF, s, 3), 15));
    return b;
}

inline size_t check_narrow_rows(const unsigned char* in, const unsigned char* end, unsigned n, size_t rows,
                                size_t* used)
{
    const __m512i limit = _mm512_set1_epi8(static_cast<char>(2 * n));
    const unsigned char* p = in;    // the next block
    const unsigned char* row = in;  // the first row not yet vouched for
    size_t done = 0;
    unsigned written = 0;           // by the row at hand in the blocks before, in half bytes
    NarrowBlock next{};
    if (end - p >= 64)
        next = add_up_narrow(p);
    while (rows > done && end - p >= 64) {
        const NarrowBlock b = next;
        // The next block's sums wait on nothing of this one's: started
        // first, they overlap.
        if (end - p >= 128)
            next = add_up_narrow(p + 64);
        const unsigned first_stop = b.boundary == 0 ? 64 : static_cast<unsigned>(__builtin_ctzll(b.boundary));
        const uint64_t valid = b.ends & _bzhi_u64(~uint64_t{0}, first_stop);
        const auto all = static_cast<unsigned>(__builtin_popcountll(valid));
        // The bytes up to the first '|' belong to the row at hand.
        const uint64_t first_row = valid == 0 ? ~uint64_t{0} : _blsmsk_u64(valid);
        const __m512i sums =
            _mm512_mask_adds_epu8(b.sums, first_row, b.sums, _mm512_set1_epi8(static_cast<char>(written)));
        const uint64_t over = _mm512_mask_cmpgt_epu8_mask(valid, sums, limit);
        const unsigned k = over == 0 ? all : static_cast<unsigned>(__builtin_popcountll(valid & (_blsi_u64(over) - 1)));
        // Unless every row that ends in the block is vouched for and the row
        // at hand goes on into the next block, the rows end here.
        if (k < all || first_stop < 64 || all >= rows - done) {
            take_rows(p, valid, k, rows, &done, &row);
            break;
        }
        if (all > 0) {
            row = p + 64 - __builtin_clzll(valid);
            done += all;
            written = valid >> 63 != 0 ? 0 : b.last;
        } else {
            written += b.last;
        }
        if (written > 2 * n)
            break;
        p += 64;
    }
    *used = static_cast<size_t>(row - in);
    return done;
}

size_t check_rows_avx512(const unsigned char* in, const unsigned char* end, unsigned n, size_t rows, size_t* used)
{
    if (n <= narrow_row)
        return check_narrow_rows(in, end, n, rows, used);
    return check_rows(in, end, n, rows, used);
}

namespace {

// A block classified and its tokens found: what its writers need.
struct Classified {
    Block b;
    // The bytes and counts of b, also kept in registers: a masked load just
    // after their store waits for the store.
    __m512i byte_all;
    __m512i count_all;
    uint64_t tokens;
    unsigned limit;
    unsigned carry;
    // Every byte's count at most 4, or 8 (more than the tokens' only where
    // the block is cut short): which short-token writer the block takes is
    // known before its tokens are, so that a wrong guess of the branch
    // costs less.
    bool short4;
    bool short8;
};

// Classifies the block at in (x, its bytes, of kind), whose first skip bytes
// the block before took; digit64 and digit65: whether the two bytes after it
// are digits. A pair or a prefix's pair across the block's end is taken with
// it, and the next block skips its end. Long runs of digits are this
// decoder's own (write_dense): none are left to another.
inline void classify_block(const unsigned char* in, const __m512i x, const __m512i kind, unsigned skip,
                           bool digit64, bool digit65, Classified* c)
{
    classify_all(in, x, kind, &c->b, &c->byte_all, &c->count_all);
    c->short4 = _mm512_cmpgt_epu8_mask(c->count_all, _mm512_set1_epi8(4)) == 0;
    c->short8 = _mm512_cmpgt_epu8_mask(c->count_all, _mm512_set1_epi8(8)) == 0;
    c->tokens = takeable(&c->b, skip, digit64, digit65, 0, &c->limit, &c->carry);
}

// A block of a line of text: every byte taken, no token of more than 8
// bytes.
inline bool is_text(const Classified& c)
{
    return c.limit == 64 && c.short8;
}

// Classifies the block at in, after one that reaches skip bytes into it, if
// it is whole in hand and starts neither a dense run nor a run of one
// letter (both the block loop's); returns whether it is a block of text.
// Its pair or prefix's pair across its end is taken on trust: the next
// block's classification checks that what it reaches into is digits.
// *sound: the first skip bytes at in are digits.
inline bool classify_text(const unsigned char* in, const unsigned char* end, unsigned skip, Classified* c,
                          bool* sound)
{
    if (end - in < block_input) {
        *sound = (skip < 1 || token_table[in[0]] < 16) && (skip < 2 || token_table[in[1]] < 16);
        return false;
    }
    prefetch(in, end);
    const __m512i x = _mm512_loadu_si512(in);
    const __m512i kind = kind_of(x);
    const uint64_t digit = has(kind, class_digit);
    *sound = _bzhi_u64(~digit, skip) == 0;
    if (has(kind, class_digit | class_layout) == ~uint64_t{0} || four_alike(in))
        return false;
    // Both bytes after the block taken to be digits.
    classify_block(in, x, kind, skip, true, true, c);
    return is_text(*c);
}

// Lines of text: blocks of text one after another, each fitting whole, from
// first (the block at p->in, one of them, which the block before reaches
// skip bytes into). Each is written while the next is classified, so that
// its writer waits on nothing of its own block's scalar work (finding the
// tokens): written after it, the writer's vector work waited on it and
// crowded out the next block's (a page in 9 % less time). Returns, at the
// first block that is not one of them, the bytes that the block before it
// reaches into it; a block whose pair across its end turns out to reach
// into no digit is left unwritten, to the block loop.
inline unsigned write_text_blocks(Progress* progress, const Classified& first, unsigned skip)
{
    Progress& p = *progress;
    __m512i bytes = first.byte_all;
    __m512i counts = _mm512_maskz_mov_epi8(first.tokens, first.count_all);
    bool four = first.short4;
    unsigned carry = first.carry;
    for (;;) {
        Classified next;
        bool sound;
        const bool more = classify_text(p.in + 64, p.end, carry, &next, &sound);
        if (!sound)
            return skip;
        if (four)
            write_short<4>(counts, bytes, &p.out);
        else
            write_short<8>(counts, bytes, &p.out);
        p.left = p.room - static_cast<unsigned>(p.out - p.first);
        p.in += 64;
        skip = carry;
        if (!more || !fits_whole(next.b, 64, next.short4 ? 4 : 8, p))
            return skip;
        bytes = next.byte_all;
        counts = _mm512_maskz_mov_epi8(next.tokens, next.count_all);
        four = next.short4;
        carry = next.carry;
    }
}

// The blocks from p->in that are not dense, up to the end of those in hand
// or the first byte that stops them. Returns true, at a block's start, when
// the block there is dense (unless it is declined, one that write_dense did
// not take): dense blocks are written out of line, so that this loop holds
// its constants in registers across none of its calls. (Inlined by force:
// out of line, its calls cost rows of runs about 7 %.)
__attribute__((always_inline)) inline bool write_blocks(Progress* progress, const unsigned char* declined)
{
    // (A copy: the output's stores may write anything as far as the
    // compiler knows, and through the pointer every field would be loaded
    // again after each.)
    Progress p = *progress;
    // The first bytes of the block that the block before took (the end of
    // its last pair), so that each block starts 64 bytes after the last one
    // and where it starts never waits on how the last one was decoded.
    unsigned skip = 0;
    while (p.end - p.in >= block_input) {
        prefetch(p);
        const __m512i x = _mm512_loadu_si512(p.in);
        const __m512i kind = kind_of(x);
        if (skip == 0 && p.in != declined && has(kind, class_digit | class_layout) == ~uint64_t{0}) {
            *progress = p;
            return true;
        }
        const Letters letters = fill_letters(&p);
        if (letters == Letters::all)
            continue;
        if (letters == Letters::stop)
            break;

        Classified c;
        classify_block(p.in, x, kind, skip, token_table[p.in[64]] < 16, token_table[p.in[65]] < 16, &c);
        const Block& b = c.b;
        uint64_t tokens = c.tokens;
        unsigned limit = c.limit;
        // A block with nothing to write needs no look for the row's end.
        if (!p.scratch && tokens != 0)
            p.scratch = row_end_near(b, p.in, p.end, &p.looked_to);
        if (is_text(c) && fits_whole(b, limit, c.short4 ? 4 : 8, p)) {
            skip = write_text_blocks(&p, c, skip);
            continue;
        }
        if (fits_whole(b, limit, c.short8 ? 8 : block_output_max / 64, p)) {
            // Every token fits with a whole store to spare: no checks.
            // Tokens of up to 8 bytes each by places (those of a block cut
            // short); longer ones a window at a time, while the block's
            // output is not much more than its input; a block of long runs
            // token by token, two a turn.
            if (c.short8) {
                const __m512i counts = _mm512_maskz_mov_epi8(tokens, c.count_all);
                if (c.short4)
                    write_short<4>(counts, c.byte_all, &p.out);
                else
                    write_short<8>(counts, c.byte_all, &p.out);
                tokens = 0;
            } else if (output_bound(b, limit) <= 2 * window) {
                const uint64_t ones = _mm512_cmpeq_epi8_mask(c.count_all, _mm512_set1_epi8(1));
                while (tokens != 0) {
                    unsigned made;
                    const unsigned cut = write_window(b, tokens, limit, c.byte_all, ones, p.out, &made);
                    p.out += made;
                    tokens &= ~_bzhi_u64(~uint64_t{0}, cut);
                }
            }
            if (tokens != 0) {
                Ordered t;
                order_tokens(tokens, c.byte_all, c.count_all, &t);
                for (unsigned k = 0; k < t.n; k += 2)
                    p.out = write_two(p.out, t, k);
            }
            p.left = p.room - static_cast<unsigned>(p.out - p.first);
            tokens = 0;
        }
        write_rest(b, tokens, &p, &limit);
        if (limit < 64) {
            p.in += limit;
            // Anything that stops the block is the row decoder's.
            skip = 0;
            break;
        }
        p.in += 64;
        skip = c.carry;
    }
    p.in += skip;
    *progress = p;
    return false;
}

} // namespace

size_t decode_blocks_avx512(const unsigned char* in, const unsigned char* end, unsigned char* out, int room,
                            bool* end_in_hand, int* written)
{
    Progress p = begin_blocks(in, end, out, room, *end_in_hand);
    bool stopped = false;
    if (p.left >= long_row)
        p.in += write_run_blocks(p.in, p.end, &p.out, &p.left, &stopped);
    if (stopped)
        return finish_blocks(p, end_in_hand, written);
    const unsigned char* declined = nullptr;
    while (write_blocks(&p, declined)) {
        // (Through copies: with their addresses taken, the loop above kept
        // the output's place in memory.)
        unsigned char* out_at = p.out;
        unsigned left = p.left;
        const size_t taken = write_dense(p.in, p.end, &out_at, &left, p.scratch);
        p.out = out_at;
        p.left = left;
        if (taken == 0) {
            declined = p.in;
            continue;
        }
        p.in += taken;
        // The row's end is the row decoder's.
        if (*p.in == tok_row_end)
            break;
    }
    return finish_blocks(p, end_in_hand, written);
}

namespace {

// (Defined after the block decoder, which reads better; the compiler places
// the two as it will.)
__attribute__((noinline)) size_t write_dense(const unsigned char* in, const unsigned char* end, unsigned char** out,
                                             unsigned* left, bool scratch)
{
    const __m512i dense_low = _mm512_load_si512(tables.dense);
    const __m512i dense_high = _mm512_load_si512(tables.dense + 64);
    const __m512i other_bit = _mm512_set1_epi8(static_cast<char>(dense_other));
    const __m512i layout_bit = _mm512_set1_epi8(static_cast<char>(dense_layout));
    // Digits' values, at most 127 carried over, the blocks' and one more
    // block's, and room for a whole store past them.
    alignas(64) unsigned char stage[128 + (stage_blocks + 1) * 64 + 64];
    const unsigned char* p = in;
    unsigned char* o = *out;
    const unsigned room = *left;
    unsigned written = 0;
    unsigned staged = 0;  // digits in the stage
    for (bool more = true; more;) {
        // The blocks in hand, up to a stage's worth; digits up to twice
        // the room left.
        const size_t whole = end - p < block_input ? 0 : static_cast<size_t>(end - p - block_input) / 64 + 1;
        const unsigned blocks = whole < stage_blocks ? static_cast<unsigned>(whole) : stage_blocks;
        const unsigned most = 2 * (room - written) + 1;
        unsigned b = 0;
        for (; b < blocks; ++b) {
            if (end - p >= prefetch_ahead + 64)
                _mm_prefetch(reinterpret_cast<const char*>(p + prefetch_ahead), _MM_HINT_T0);
            const __m512i x = _mm512_loadu_si512(p);
            // Each byte's value by its low seven bits; a byte from 0x80 up
            // is no token whatever its entry.
            const __m512i v = _mm512_permutex2var_epi8(dense_low, x, dense_high);
            if (_mm512_test_epi8_mask(_mm512_or_si512(v, x), other_bit) != 0)
                break;
            const __mmask64 digit = _mm512_testn_epi8_mask(v, layout_bit);
            const unsigned k = static_cast<unsigned>(__builtin_popcountll(_cvtmask64_u64(digit)));
            if (staged + k > most)
                break;
            _mm512_storeu_si512(stage + staged, _mm512_maskz_compress_epi8(digit, v));
            staged += k;
            p += 64;
        }
        if (b < blocks || blocks == 0) {
            // The last block: its dense bytes before the first other,
            // if they fit.
            more = false;
            if (end - p >= block_input) {
                const __m512i x = _mm512_loadu_si512(p);
                const __m512i v = _mm512_permutex2var_epi8(dense_low, x, dense_high);
                const uint64_t other = _mm512_test_epi8_mask(_mm512_or_si512(v, x), other_bit);
                const unsigned upto = other == 0 ? 64 : static_cast<unsigned>(__builtin_ctzll(other));
                // (Bytes of no token are not layout: those from the first
                // one on are cut off.)
                const uint64_t digit = _bzhi_u64(_mm512_testn_epi8_mask(v, layout_bit), upto);
                const auto k = static_cast<unsigned>(__builtin_popcountll(digit));
                if (written + (staged + k) / 2 <= room) {
                    _mm512_storeu_si512(stage + staged, _mm512_maskz_compress_epi8(_cvtu64_mask64(digit), v));
                    staged += k;
                    p += upto;
                }
            }
        }
        // The pairs, 64 bytes a store, then those of fewer than 128 digits
        // left: carried to the stage's start, or at the end written.
        unsigned at = 0;
        for (; at + 128 <= staged; at += 128, o += 64)
            _mm512_storeu_si512(o, stage_pairs(_mm512_load_si512(stage + at), _mm512_load_si512(stage + at + 64)));
        written += at / 2;
        staged -= at;
        const __m512i low = _mm512_maskz_loadu_epi8(_bzhi_u64(~uint64_t{0}, staged), stage + at);
        const __m512i high = _mm512_maskz_loadu_epi8(_bzhi_u64(~uint64_t{0}, staged > 64 ? staged - 64 : 0), stage + at + 64);
        if (more) {
            _mm512_store_si512(stage, low);
            _mm512_store_si512(stage + 64, high);
        } else {
            const unsigned n = staged / 2;
            const __m512i bytes = stage_pairs(low, high);
            if (scratch && room - written >= 64)
                _mm512_storeu_si512(o, bytes);
            else
                _mm512_mask_storeu_epi8(o, _bzhi_u64(~uint64_t{0}, n), bytes);
            o += n;
            written += n;
        }
    }
    *out = o;
    *left = room - written;
    return dense_taken(in, p, staged);
}

} // namespace
