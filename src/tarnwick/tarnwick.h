// tarnwick: the small raster library layer the converter is built on.
//
//  - program set-up                            pbm_init
//  - reporting, and ending the program         pm_message, pm_error, pm_syserror,
//                                              pm_usage
//  - a buffered byte stream for input          pm_openr, pm_openmem, pm_close,
//    with the scans a textual format needs     pm_getc, pm_ungetc, pm_feof, pm_fill,
//                                              pm_skip_space, pm_match, pm_scan_int,
//                                              pm_scan_word
//  - a whole input in memory                   pm_readwhole
//  - rows and the PBM writer                   pm_allocrow, pm_freerow,
//                                              pbm_writepbminit, pbm_writepbmrow,
//                                              pm_close
//  - the PNG writer                            pbm_writepng
//
// Every operation either completes or ends the program through pm_error with
// exit status 1; none returns a failure for the caller to test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// A PBM pixel: 0 is white, 1 is black. A pixel row holds one cell per column.
using bit = unsigned char;
constexpr bit PBM_WHITE = 0;
constexpr bit PBM_BLACK = 1;

// ---------------------------------------------------------------- program

// Records the program name (last component of argv[0]) for messages and
// gives standard output a large buffer. The arguments are left as they are:
// options are the program's own.
void pbm_init(int* argc, char** argv);

// The program's name, as messages give it.
const char* pm_progname();

// Writes "<program>: <message>" to standard error and goes on.
void pm_message(const char* message);

// Writes "<program>: <message>" to standard error and exits with status 1.
[[noreturn]] void pm_error(const char* message);

// Ends the program through pm_error with "<what>: <reason>", or
// "<what> <name>: <reason>" when name is given, the reason from errno.
[[noreturn]] void pm_syserror(const char* what, const char* name);

// Writes "usage: <program> <synopsis>" to standard error and exits with status 1.
[[noreturn]] void pm_usage(const char* synopsis);

// Lets an in-process caller (a test or a fuzzer) take over error reports:
// pm_error calls the handler instead of printing. The handler must not return
// (it throws or jumps); if it does, pm_error exits as usual. nullptr restores
// the default.
void pm_set_error_handler(void (*handler)(const char* message));

// ---------------------------------------------------------------- input

// A buffered input stream over a file descriptor or over bytes in memory.
// Readers may work on [pos, end) directly: consume by advancing pos, and call
// pm_fill when pos reaches end. The byte before pos is always the last one
// read, so pushing it back is a step back.
struct pm_stream {
    const unsigned char* pos;  // next byte to read
    const unsigned char* end;  // end of the bytes in hand
    bool eof;                  // a read has met the end of input
    int fd;                    // source descriptor; -1 for a memory stream
    unsigned char* buf;        // read buffer of a descriptor stream
};

// Opens a file for reading; "-" is standard input. Ends the program with
// "can't open <name>: <reason>" when the file cannot be opened.
pm_stream* pm_openr(const char* name);

// Makes *stream read the size bytes at data, which must outlive it. Nothing
// is allocated; pm_close is not needed.
void pm_openmem(pm_stream* stream, const void* data, size_t size);

// Closes an input stream opened by pm_openr, standard input included.
void pm_close(pm_stream* stream);

// Called when pos == end: brings in more bytes and returns true, or returns
// false and sets eof at the end of input. A failed read ends the program with
// "read error: <reason>".
bool pm_fill(pm_stream* stream);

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

// Skips whitespace and reads an optionally signed decimal number. A sign with
// no digit after it is consumed, and the scan fails; a failed scan leaves
// *value as it was. A value beyond the int range is read as INT_MAX or
// INT_MIN.
bool pm_scan_int(pm_stream* s, int* value);

// Skips whitespace and reads a word of at most max non-whitespace bytes into
// word, which must hold max + 1 bytes; the word is NUL-terminated. Fails when
// input ends before the word's first byte.
bool pm_scan_word(pm_stream* s, char* word, size_t max);

// ---------------------------------------------------------------- output

// Returns a row of cols cells of size bytes each. Ends the program with
// "out of memory" when it cannot be had.
void* pm_allocrow(int cols, int size);

// The widest vector instructions the row code (unpacking and packing pixel
// rows) uses: the best the processor has, or a lower level that tests and
// benchmarks set to reach every path. A level the processor lacks is
// lowered to one it has. PM_SIMD_AVX512_GFNI is AVX-512 (F, BW, VBMI) with
// GFNI, whose affine product packs cells.
enum pm_simd { PM_SIMD_NONE, PM_SIMD_AVX2, PM_SIMD_AVX512, PM_SIMD_AVX512_GFNI };
pm_simd pm_simd_level();
void pm_set_simd_level(pm_simd level);

// Releases a row from pm_allocrow.
void pm_freerow(void* row);

// Writes the PBM header of a cols x rows image: raw PBM (P4), or plain PBM
// (P1) when forceplain is set.
void pbm_writepbminit(FILE* file, int cols, int rows, int forceplain);

// Writes one row of cols pixels, each cell PBM_WHITE or PBM_BLACK.
void pbm_writepbmrow(FILE* file, const bit* row, int cols, int forceplain);

// Writes size bytes to file; a failed write ends the program with
// "write error: <reason>".
void pm_writebytes(FILE* file, const void* data, size_t size);

// Flushes and closes an output stream; any failed write ends the program with
// "write error: <reason>".
void pm_close(FILE* file);

// Writes a cols x rows image as a 1-bit greyscale PNG. bits holds rows rows
// of (cols + 7) / 8 bytes packed as in raw PBM: the leftmost pixel in the top
// bit, a set bit black. A failed write ends the program with
// "write error: <reason>".
void pbm_writepng(FILE* file, int cols, int rows, const unsigned char* bits);

// ---------------------------------------------------------------- whole input

// Reads the whole of the named file ("-" is standard input) into memory.
// Ends the program with "can't open <name>: <reason>", "read error:
// <reason>" or "out of memory". The bytes stay until the program ends.
void pm_readwhole(const char* name, const unsigned char** data, size_t* size);
