// Program set-up and messages.
#include "tarnwick.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#ifndef TARNWICK_PROGRAM
#define TARNWICK_PROGRAM "andrew2pbm"
#endif

namespace {

const char* program_name = TARNWICK_PROGRAM;
pm_error_handler error_handler = nullptr;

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

pm_error_handler pm_set_error_handler(pm_error_handler handler)
{
    const pm_error_handler previous = error_handler;
    error_handler = handler;
    return previous;
}

void pm_message(const char* message)
{
    std::fprintf(stderr, "%s: %s\n", program_name, message);
}

void pm_error(const char* message)
{
    if (error_handler != nullptr)
        error_handler(message);
    pm_message(message);
    std::exit(1);
}

void pm_usage(const char* synopsis)
{
    std::fprintf(stderr, "usage: %s %s\n", program_name, synopsis);
    std::exit(1);
}
