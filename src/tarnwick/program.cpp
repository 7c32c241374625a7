// Program set-up, the common options, and error reports.
#include "tarnwick.h"
#include "internal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#ifndef TARNWICK_PROGRAM
#define TARNWICK_PROGRAM "andrew2pbm"
#endif
#ifndef TARNWICK_VERSION
#define TARNWICK_VERSION "0"
#endif
#ifndef TARNWICK_SUMMARY
#define TARNWICK_SUMMARY ""
#endif
#ifndef TARNWICK_SYNOPSIS
#define TARNWICK_SYNOPSIS "[file]"
#endif

namespace {

const char* program_name = TARNWICK_PROGRAM;
void (*error_handler)(const char*) = nullptr;

// Size of the standard output buffer: large writes, few system calls.
constexpr size_t output_buffer_size = 64 * 1024;

void print_help()
{
    std::printf("usage: %s [-plain] %s\n"
                "%s\n"
                "\n"
                "  -plain, --plain  write plain PBM (P1) instead of raw PBM (P4)\n"
                "  -h, --help       print this help and exit\n"
                "  --version        print the version and exit\n"
                "  --               end of options: what follows is a file name\n"
                "  -                read standard input (also with no file named)\n",
                program_name, TARNWICK_SYNOPSIS, TARNWICK_SUMMARY);
}

// Prints what an informational option asked for and ends the program.
[[noreturn]] void finish_info(void (*print)())
{
    print();
    pm_close(stdout);
    std::exit(0);
}

} // namespace

bool tarnwick_plain_option = false;

// Room for a long path name in a message; a longer one is cut.
constexpr size_t message_max = 4096 + 256;

void tarnwick_system_error(const char* what, const char* name)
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
    std::setvbuf(stdout, nullptr, _IOFBF, output_buffer_size);
    if (*argc < 1)  // started with no argument vector at all
        return;
    if (argv[0][0] != '\0') {
        const char* slash = std::strrchr(argv[0], '/');
        program_name = slash != nullptr ? slash + 1 : argv[0];
    }

    // Take out the options we know, keep the rest in order. After "--"
    // every argument is kept as it stands.
    int kept = 1;
    bool options_ended = false;
    for (int i = 1; i < *argc; ++i) {
        const char* arg = argv[i];
        if (options_ended || arg[0] != '-' || arg[1] == '\0') {
            argv[kept++] = argv[i];
        } else if (std::strcmp(arg, "--") == 0) {
            options_ended = true;
        } else if (std::strcmp(arg, "-plain") == 0 || std::strcmp(arg, "--plain") == 0) {
            tarnwick_plain_option = true;
        } else if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
            finish_info(print_help);
        } else if (std::strcmp(arg, "--version") == 0) {
            finish_info([] { std::printf("%s %s\n", TARNWICK_PROGRAM, TARNWICK_VERSION); });
        } else {
            char message[256];
            std::snprintf(message, sizeof message, "unrecognized option '%s'", arg);
            pm_error(message);
        }
    }
    argv[kept] = nullptr;
    *argc = kept;
}

void pm_set_error_handler(void (*handler)(const char* message))
{
    error_handler = handler;
}

void pm_error(const char* message)
{
    if (error_handler != nullptr)
        error_handler(message);
    std::fprintf(stderr, "%s: %s\n", program_name, message);
    std::exit(1);
}

void pm_usage(const char* synopsis)
{
    std::fprintf(stderr, "usage: %s %s\n", program_name, synopsis);
    std::exit(1);
}
