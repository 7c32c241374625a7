// tarnwick: the small raster library layer the converter is built on; the
// core that every other part stands on, and that never ends the process.
//
//  - the instruction-set registry              pm_isa_level, pm_set_isa_level, ...
//  - a buffered byte stream for input          pm_open_stream, pm_openmem,
//    with the scans a textual format needs,    pm_close_stream, pm_getc,
//    able to go back to a kept offset          pm_ungetc, pm_feof, pm_fill,
//                                              pm_read_error, pm_tell, pm_keep,
//                                              pm_hold,
//                                              pm_seek_back, pm_count_lines,
//                                              pm_line_feeds, pm_skip_space,
//                                              pm_match, pm_scan_int, pm_scan_word
//  - pixel rows packed and unpacked            pm_unpackrow, pm_packbytes
//
// Every failure here is returned as a value: a stream that cannot be opened
// or read says so, and the caller decides. What ends the program (messages
// and exit, the writers to standard output) is the command line's own, in
// src/driver/edge.h, which nothing in the core includes.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// A PBM pixel: 0 is white, 1 is black. A pixel row holds one cell per column.
using bit = unsigned char;
constexpr bit PBM_WHITE = 0;
constexpr bit PBM_BLACK = 1;

// ---------------------------------------------------------------- instruction sets

// The vector instruction-set levels, lowest first: each has every feature of
// the ones below it (cmake/isa.cmake lists them). Every vector kernel is
// chosen by the level in use.
enum pm_isa { PM_ISA_NONE, PM_ISA_AVX2, PM_ISA_AVX512, PM_ISA_AVX512_GFNI };
constexpr pm_isa pm_isa_levels[] = {PM_ISA_NONE, PM_ISA_AVX2, PM_ISA_AVX512, PM_ISA_AVX512_GFNI};

// The best level the processor has, probed once.
pm_isa pm_isa_supported();

// The level in use: the best, unless a test or benchmark chose another.
pm_isa pm_isa_level();

// Chooses the level in use; false, changing nothing, when the processor
// lacks it. pm_reset_isa_level goes back to the best.
bool pm_set_isa_level(pm_isa level);
void pm_reset_isa_level();

const char* pm_isa_name(pm_isa level);

// ---------------------------------------------------------------- input

// A buffered input stream over a file descriptor or over bytes in memory.
// Readers may work on [pos, end) directly: consume by advancing pos, and call
// pm_fill when pos reaches end. The byte before pos is always the last one
// read, so pushing it back is a step back.
//
// A failed read does not end the program: it sets the sticky `failed` flag
// (as ferror does), and the stream then reads as ended. Whoever turns the
// end of input into a message checks the flag first (pm_read_error).
//
// Beyond plain reading, a stream can go back: pm_keep marks an offset that
// pm_seek_back may later return to. A stream over a file seeks; over a pipe
// it keeps the bytes from the mark on, in a buffer that grows for them.
struct pm_stream {
    const unsigned char* pos;    // next byte to read
    const unsigned char* end;    // end of the bytes in hand
    bool eof;                    // a read has met the end of input
    bool failed;                 // a read has failed; read_errno says why
    int read_errno;
    int fd;                      // source descriptor; -1 for a memory stream
    unsigned char* buf;          // read buffer of a descriptor stream
    size_t capacity;             // bytes buf holds
    size_t window;               // bytes asked of the system per read
    const unsigned char* start;  // the first byte in hand (buf, or the memory)
    uint64_t base;               // input offset of *start
    uint64_t origin;             // file offset of input offset 0
    bool seekable;               // the descriptor can seek back
    uint64_t keep;               // bytes from this offset on stay; pm_no_keep: none
    long keep_lines;             // line feeds before the kept offset
    bool hold;                   // the kept bytes stay in hand, even over a file

    // Line feeds counted so far, when count_lines is set: `lines` of them
    // before input offset lines_to. A refill counts what it drops.
    bool count_lines;
    long lines;
    uint64_t lines_to;

    char message[96];            // "read error: <reason>", once failed
};

constexpr uint64_t pm_no_keep = UINT64_MAX;

// Bytes asked of the system per read unless a caller sets another window:
// large enough that system calls cost little (a 100 MB input reads 1.4 ms
// faster than with 64 KiB), small enough to stay in the cache (512 KiB is
// slower again).
constexpr size_t pm_read_window = 128 * 1024;

// Opens a file for reading into *stream; "-" is standard input. Returns
// false with errno set when it cannot be opened or memory is short.
bool pm_open_stream(pm_stream* stream, const char* name);

// Makes *stream read the size bytes at data, which must outlive it. Nothing
// is allocated; closing is not needed.
void pm_openmem(pm_stream* stream, const void* data, size_t size);

// Releases what pm_open_stream took and closes its descriptor (not standard
// input's). Returns false with errno set when the close fails.
bool pm_close_stream(pm_stream* stream);

// Called when pos == end: brings in more bytes and returns true, or returns
// false and sets eof at the end of input or when a read fails.
bool pm_fill(pm_stream* stream);

// Why the input ended early: "read error: <reason>" when a read failed
// (the text lives in the stream), nullptr when it simply ended.
const char* pm_read_error(const pm_stream* stream);

// The message for a fault found where input may have ended: the read error,
// if a read failed, else message.
inline const char* pm_fault(const pm_stream* stream, const char* message)
{
    const char* read_error = pm_read_error(stream);
    return read_error != nullptr ? read_error : message;
}

// The input offset of the next byte to read.
inline uint64_t pm_tell(const pm_stream* s)
{
    return s->base + static_cast<uint64_t>(s->pos - s->start);
}

// Keeps the input from offset (in hand, not past pm_tell) within reach of
// pm_seek_back; pm_no_keep lets it go (inline: a search for markers lets go at
// each one).
void pm_keep_at(pm_stream* stream, uint64_t offset);
inline void pm_keep(pm_stream* s, uint64_t offset)
{
    if (offset != pm_no_keep) {
        pm_keep_at(s, offset);
        return;
    }
    s->keep = offset;
    s->hold = false;
}

// Keeps the input from offset (in hand) in hand, whatever the source: for a
// short look ahead that must be able to step back without a seek. Counts no
// lines; pm_keep or pm_no_keep ends it.
void pm_hold(pm_stream* stream, uint64_t offset);

// Goes back to offset, at or after the kept one; the next read returns the
// byte there. Returns false when that input is out of reach (a failed seek
// sets the stream's read error).
bool pm_seek_back(pm_stream* stream, uint64_t offset);

// Starts counting line feeds from the next byte to read: pm_line_feeds then
// gives the count before an offset.
void pm_count_lines(pm_stream* stream);

// Line feeds from where counting began up to offset, which must be in hand
// and at or after every offset asked before.
long pm_line_feeds(pm_stream* stream, uint64_t offset);

inline int pm_getc(pm_stream* s)
{
    if (s->pos == s->end && !pm_fill(s))
        return EOF;
    return *s->pos++;
}

// Pushes back c, which must be the byte just read (EOF is ignored).
inline void pm_ungetc(pm_stream* s, int c)
{
    if (c != EOF)
        --s->pos;
}

inline bool pm_feof(const pm_stream* s) { return s->eof; }

// The scans of formatted input. Whitespace is space, tab, LF, VT, FF and CR.
// A byte that stops a scan is left unread.

// Skips any amount of whitespace, including none.
void pm_skip_space(pm_stream* s);

// Matches the bytes of text one by one; stops at the first byte that differs
// and returns false.
bool pm_match(pm_stream* s, const char* text);

// Whitespace as formatted input takes it: space, and \t to \r.
inline bool pm_is_space(int c)
{
    return c == ' ' || static_cast<unsigned>(c - '\t') <= '\r' - '\t';
}

// pm_scan_int a byte at a time, through refills.
bool pm_scan_int_bytes(pm_stream* s, int* value);

// A number's magnitude as pm_scan_int holds it: just past the int range, so
// that it cannot overflow however many digits follow.
constexpr long long pm_scan_limit = static_cast<long long>(INT_MAX) + 1;

inline int pm_scanned_value(bool negative, long long magnitude)
{
    if (magnitude > pm_scan_limit)
        magnitude = pm_scan_limit;
    long long signed_value = negative ? -magnitude : magnitude;
    if (signed_value > INT_MAX)
        signed_value = INT_MAX;
    return static_cast<int>(signed_value);
}

// Skips whitespace and reads an optionally signed decimal number. A sign with
// no digit after it is consumed, and the scan fails; a failed scan leaves
// *value as it was. A value beyond the int range is read as INT_MAX or
// INT_MIN.
//
// By pointer, while the number ends in hand (the usual case: a header's
// short numbers), the stream's place written once and the call inline; else,
// from the start again, a byte at a time. A raster's header is eleven
// numbers, a fifth of a listing's time where rasters are small.
inline bool pm_scan_int(pm_stream* s, int* value)
{
    const unsigned char* p = s->pos;
    const unsigned char* const end = s->end;
    while (p < end && pm_is_space(*p))
        ++p;
    if (p < end) {
        const bool negative = *p == '-';
        if (*p == '-' || *p == '+')
            ++p;
        if (p < end && static_cast<unsigned>(*p - '0') > 9) {
            s->pos = p;
            return false;
        }
        long long magnitude = 0;
        while (p < end && static_cast<unsigned>(*p - '0') <= 9) {
            if (magnitude <= pm_scan_limit)
                magnitude = magnitude * 10 + (*p - '0');
            ++p;
        }
        if (p < end) {
            s->pos = p;
            *value = pm_scanned_value(negative, magnitude);
            return true;
        }
    }
    return pm_scan_int_bytes(s, value);
}

// Skips whitespace and reads a word of at most max non-whitespace bytes into
// word, which must hold max + 1 bytes; the word is NUL-terminated. Fails when
// input ends before the word's first byte.
bool pm_scan_word(pm_stream* s, char* word, size_t max);

// ---------------------------------------------------------------- pixels

// Sets cell c of row (cols cells) to bit 7 - c % 8 of bytes[c / 8]: the
// most significant bit is the leftmost pixel. Bits of the last byte beyond
// cols are never looked at.
void pm_unpackrow(const unsigned char* bytes, bit* row, size_t cols);

// Packs count whole bytes of cells (8 each, the first in the top bit) into
// out.
void pm_packbytes(const bit* cells, unsigned char* out, size_t count);

// ---------------------------------------------------------------- base64

// Appends the base64 form of size bytes at data to out, as a data: address
// holds it (padded, no line breaks).
void pm_base64(std::string* out, const unsigned char* data, size_t size);
