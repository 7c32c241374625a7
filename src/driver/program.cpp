// Program set-up and messages.
#include "andrew_raster.h"
#include "edge.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#ifndef TARNWICK_PROGRAM
#define TARNWICK_PROGRAM "andrew2pbm"
#endif

namespace {

const char* program_name = TARNWICK_PROGRAM;

// The standard output buffer: large writes, few system calls.
constexpr size_t output_buffer_size = 128 * 1024;
char output_buffer[output_buffer_size];

} // namespace

// Room for a long path name in a message; a longer one is cut.
constexpr size_t message_max = 4096 + 256;

void pm_syserror(const char* what, const char* name)
{
    char message[message_max];
    if (name != nullptr)
        std::snprintf(message, sizeof message, "%s %s: %s", what, name, std::strerror(errno));
    else
        std::snprintf(message, sizeof message, "%s: %s", what, std::strerror(errno));
    pm_error(message);
}

void pbm_init(int* argc, char** argv)
{
    // The C library ignores the size asked for unless it is also given the
    // buffer.
    std::setvbuf(stdout, output_buffer, _IOFBF, output_buffer_size);
    if (*argc < 1 || argv[0][0] == '\0')  // started with no usable argument vector
        return;
    const char* slash = std::strrchr(argv[0], '/');
    program_name = slash != nullptr ? slash + 1 : argv[0];
}

const char* pm_progname()
{
    return program_name;
}

void pm_message(const char* message)
{
    std::fprintf(stderr, "%s: %s\n", program_name, message);
}

void pm_error(const char* message)
{
    pm_message(message);
    std::exit(1);
}

void pm_usage(const char* synopsis)
{
    std::fprintf(stderr, "usage: %s %s\n", program_name, synopsis);
    std::exit(1);
}

pm_stream* pm_openr(const char* name)
{
    auto* stream = static_cast<pm_stream*>(std::malloc(sizeof(pm_stream)));
    if (stream == nullptr)
        pm_error("out of memory");
    if (!pm_open_stream(stream, name))
        pm_syserror("can't open", name);
    return stream;
}

void pm_close(pm_stream* s)
{
    const bool closed = pm_close_stream(s);
    std::free(s);
    if (!closed)
        pm_syserror("read error", nullptr);
}

void read_raster_object(pm_stream* in, int* width, int* height, unsigned char** raster_bits)
{
    const char* message = parse_raster_object(in, width, height, raster_bits);
    if (message != nullptr)
        pm_error(message);
}
