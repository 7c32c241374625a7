// The command line's edge: the operations that report a fault and end the
// process, and the writers to an output stream that end it on a failed
// write. The core (tarnwick.h and the readers) never includes this file; it
// returns failures as values, and only the program turns them into one
// message and an exit status here.
#pragma once

#include "tarnwick.h"

#include <cstdio>
#include <string>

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

// ---------------------------------------------------------------- input

// As pm_open_stream, but ends the program with "can't open <name>: <reason>".
pm_stream* pm_openr(const char* name);

// Closes a stream from pm_openr, standard input included; a failed close
// ends the program with "read error: <reason>".
void pm_close(pm_stream* stream);

// As parse_raster_object (andrew_raster.h), but a fault ends the program
// through pm_error with the reader's message.
void read_raster_object(pm_stream* in, int* width, int* height, unsigned char** raster_bits);

// ---------------------------------------------------------------- output

// Returns a row of cols cells of size bytes each. Ends the program with
// "out of memory" when it cannot be had.
void* pm_allocrow(int cols, int size);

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

// The same image as pbm_writepng writes, whole in memory, made for speed
// (the --html data: URIs): the same header and pixels, other compressed
// bytes. Ends the program with "out of memory" when memory is short.
std::string pbm_pngbytes(int cols, int rows, const unsigned char* bits);
