// Rows and the PBM writer.
//
// Raw PBM (P4): "P4\n<cols> <rows>\n", then each row packed 8 pixels to a
// byte, the leftmost pixel in the most significant bit, the last byte padded
// with 0 bits. Plain PBM (P1): the same header with P1, then one character
// '0' or '1' per pixel, a row starting on a new line, lines at most 70
// characters long.
#include "tarnwick.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if __has_include(<stdio_ext.h>)
#include <stdio_ext.h>
#define PBM_STDIO_EXT 1
#endif

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define PBM_PACK_X86 1
#endif

namespace {

// Packed bytes gathered before one fwrite: a whole row for images up to
// 65536 pixels wide, in a few pieces beyond that.
constexpr size_t chunk_size = 8192;
// Alignment of a row of cells.
constexpr size_t row_align = 64;
// Longest line of plain PBM.
constexpr size_t plain_line = 70;

// Packs 8 cells, each 0 or 1, into one byte, the first cell in the top bit.
// Loaded little-endian, cell i is bit 8i; the multiply moves it to bit
// 63 - i, and no two partial products meet, so nothing carries.
unsigned char pack8(const bit* cells)
{
    uint64_t v;
    std::memcpy(&v, cells, 8);
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap64(v);
    return static_cast<unsigned char>((v * 0x8040201008040201u) >> 56);
}

#ifdef PBM_PACK_X86
// 64 cells to 8 bytes at a time: turn each group of 8 cells around, and the
// cells that are set make the bytes, the first cell in the top bit.
__attribute__((target("avx512f,avx512bw"))) size_t pack_bytes_avx512(const bit* cells, unsigned char* out,
                                                                     size_t count)
{
    const __m512i reverse = _mm512_set4_epi32(0x08090a0b, 0x0c0d0e0f, 0x00010203, 0x04050607);
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m512i v = _mm512_shuffle_epi8(_mm512_loadu_si512(cells + 8 * i), reverse);
        // Stored from the mask register itself: a move through a general
        // register first makes this loop a quarter slower.
        const __mmask64 eight = _mm512_test_epi8_mask(v, v);
        std::memcpy(out + i, &eight, 8);
    }
    return i;
}

// 512 cells to 64 bytes at a time. An affine product takes each 8 bytes of
// its second operand as a bit matrix whose row i is byte 7 - i, so for 8
// cells, each 0 or 1, a product with the byte 1 has bit i set when cell
// 7 - i is: the packed byte, first cell in the top bit. Each of 8 loads is
// multiplied by a vector that is 1 in one byte k of each 8 (0 elsewhere),
// which leaves load k's packed bytes at byte k of each 8 bytes; the eight
// are combined, and one permute puts the 64 bytes in order.
__attribute__((target("avx512f,avx512bw,avx512vbmi,gfni"))) inline __m512i packed_at(const bit* cells, int k)
{
    return _mm512_gf2p8affine_epi64_epi8(_mm512_set1_epi64(static_cast<long long>(uint64_t{1} << (8 * k))),
                                         _mm512_loadu_si512(cells + 64 * k), 0);
}

__attribute__((target("avx512f,avx512bw,avx512vbmi,gfni"))) size_t pack_bytes_gfni(const bit* cells,
                                                                                    unsigned char* out,
                                                                                    size_t count)
{
    // Byte 8q + k of the combined vector is packed byte 8k + q.
    const __m512i order = _mm512_set_epi64(0x3f372f271f170f07, 0x3e362e261e160e06, 0x3d352d251d150d05,
                                           0x3c342c241c140c04, 0x3b332b231b130b03, 0x3a322a221a120a02,
                                           0x3931292119110901, 0x3830282018100800);
    size_t i = 0;
    for (; i + 64 <= count; i += 64) {
        const bit* c = cells + 8 * i;
        const __m512i low = _mm512_ternarylogic_epi64(packed_at(c, 0), packed_at(c, 1), packed_at(c, 2), 0xFE);
        const __m512i high = _mm512_ternarylogic_epi64(packed_at(c, 3), packed_at(c, 4), packed_at(c, 5), 0xFE);
        const __m512i rest = _mm512_or_si512(packed_at(c, 6), packed_at(c, 7));
        const __m512i all = _mm512_ternarylogic_epi64(low, high, rest, 0xFE);
        // (The zero-masking form with every lane on: the plain one leaves
        // the compiler warning of an undefined source.)
        _mm512_storeu_si512(out + i, _mm512_maskz_permutexvar_epi8(~__mmask64{0}, order, all));
    }
    return i + pack_bytes_avx512(cells + 8 * i, out + i, count - i);
}

// 32 cells to 4 bytes at a time: reverse the cells of each group of 8, move
// each cell's bit to the top of its byte, and collect the tops. Returns the
// bytes done.
__attribute__((target("avx2"))) size_t pack_bytes_avx2(const bit* cells, unsigned char* out, size_t count)
{
    const __m256i reverse = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8,  //
                                             7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cells + 8 * i));
        v = _mm256_slli_epi16(_mm256_shuffle_epi8(v, reverse), 7);
        const uint32_t four = static_cast<uint32_t>(_mm256_movemask_epi8(v));
        std::memcpy(out + i, &four, 4);
    }
    return i;
}
#endif

// Packs count whole bytes of cells into out.
void pack_bytes(const bit* cells, unsigned char* out, size_t count)
{
    size_t i = 0;
#ifdef PBM_PACK_X86
    const pm_simd level = pm_simd_level();
    if (level == PM_SIMD_AVX512_GFNI)
        i = pack_bytes_gfni(cells, out, count);
    else if (level == PM_SIMD_AVX512)
        i = pack_bytes_avx512(cells, out, count);
    else if (level == PM_SIMD_AVX2)
        i = pack_bytes_avx2(cells, out, count);
#endif
    for (; i < count; ++i)
        out[i] = pack8(cells + 8 * i);
}

void write_raw_row(FILE* file, const bit* row, size_t cols)
{
    alignas(64) unsigned char chunk[chunk_size];
    size_t used = 0;
    size_t col = 0;
    while (cols - col >= 8) {
        size_t count = std::min((cols - col) / 8, chunk_size - used);
        pack_bytes(row + col, chunk + used, count);
        used += count;
        col += 8 * count;
        if (used == chunk_size) {
            pm_writebytes(file, chunk, used);
            used = 0;
        }
    }
    if (col < cols) {
        bit tail[8] = {};
        std::memcpy(tail, row + col, cols - col);
        chunk[used++] = pack8(tail);
    }
    pm_writebytes(file, chunk, used);
}

void write_plain_row(FILE* file, const bit* row, size_t cols)
{
    char chunk[chunk_size];
    size_t used = 0;
    for (size_t col = 0; col < cols; ++col) {
        if (col > 0 && col % plain_line == 0)
            chunk[used++] = '\n';
        chunk[used++] = row[col] ? '1' : '0';
        if (used >= chunk_size - 2) {
            pm_writebytes(file, chunk, used);
            used = 0;
        }
    }
    chunk[used++] = '\n';
    pm_writebytes(file, chunk, used);
}

int simd_level = -1;  // not yet probed

} // namespace

pm_simd pm_simd_level()
{
    if (simd_level < 0) {
        simd_level = PM_SIMD_NONE;
#ifdef PBM_PACK_X86
        if (__builtin_cpu_supports("avx2"))
            simd_level = PM_SIMD_AVX2;
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw"))
            simd_level = PM_SIMD_AVX512;
        if (simd_level == PM_SIMD_AVX512 && __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("gfni"))
            simd_level = PM_SIMD_AVX512_GFNI;
#endif
    }
    return static_cast<pm_simd>(simd_level);
}

void pm_set_simd_level(pm_simd level)
{
    simd_level = -1;
    if (level < pm_simd_level())
        simd_level = level;
}

void* pm_allocrow(int cols, int size)
{
    if (cols < 0 || size < 0)
        pm_error("out of memory");
    size_t n = static_cast<size_t>(cols);
    size_t s = static_cast<size_t>(size);
    void* row = nullptr;
    // On a cache line's start: whole-vector loads and stores of the row
    // then never straddle two lines.
    if (s == 0 || n <= (SIZE_MAX - row_align) / s)
        row = std::aligned_alloc(row_align, (n * s + row_align) / row_align * row_align);
    if (row == nullptr)
        pm_error("out of memory");
    return row;
}

void pm_freerow(void* row)
{
    std::free(row);
}

void pbm_writepbminit(FILE* file, int cols, int rows, int forceplain)
{
#ifdef PBM_STDIO_EXT
    // The program has one thread: the stream need not be locked for every
    // row written (a locked instruction each time, 3% of writing a page).
    __fsetlocking(file, FSETLOCKING_BYCALLER);
#endif
    if (std::fprintf(file, "%s\n%d %d\n", forceplain != 0 ? "P1" : "P4", cols, rows) < 0)
        pm_syserror("write error", nullptr);
}

void pbm_writepbmrow(FILE* file, const bit* row, int cols, int forceplain)
{
    size_t n = cols > 0 ? static_cast<size_t>(cols) : 0;
    if (forceplain != 0)
        write_plain_row(file, row, n);
    else
        write_raw_row(file, row, n);
}

void pm_writebytes(FILE* file, const void* data, size_t size)
{
    if (std::fwrite(data, 1, size, file) != size)
        pm_syserror("write error", nullptr);
}

void pm_close(FILE* file)
{
    if (std::fflush(file) != 0 || std::ferror(file) != 0)
        pm_syserror("write error", nullptr);
    if (std::fclose(file) != 0)
        pm_syserror("write error", nullptr);
}
