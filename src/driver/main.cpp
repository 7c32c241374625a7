// andrew2pbm: converts an Andrew raster object to a PBM image, or lists,
// converts and extracts the pictures of a whole Andrew Toolkit document.
//
//   andrew2pbm [-plain|--png] [raster obj]
//   andrew2pbm --list [document]
//   andrew2pbm --object N [-plain|--png] [document]
//   andrew2pbm --extract ROOT [-plain|--png] [document]
//   andrew2pbm --html [document]
//
// Reads the named file, or standard input, and writes to standard output.
// In the first form the whole object is read and checked before anything is
// written, so a faulty object leaves standard output empty.
#include "andrew_raster.h"
#include "driver.h"
#include "edge.h"

#include <cerrno>
#include <cstdlib>
#include <getopt.h>

#ifndef ANDREW2PBM_VERSION
#define ANDREW2PBM_VERSION "0"
#endif

namespace {

enum Mode { CONVERT, LIST, OBJECT, EXTRACT, HTML };

// Each mode's option and synopsis, by Mode.
struct ModeInfo {
    const char* option;
    const char* synopsis;
    bool takes_format;  // -plain and --png apply
};
constexpr ModeInfo modes[] = {
    {"", "[-plain|--png] [raster obj]", true},
    {"--list", "--list [document]", false},
    {"--object", "--object N [-plain|--png] [document]", true},
    {"--extract", "--extract ROOT [-plain|--png] [document]", true},
    {"--html", "--html [document]", false},
};

void print_help()
{
    const char* name = pm_progname();
    for (const ModeInfo& m : modes)
        std::printf("%s %s %s\n", &m == modes ? "usage:" : "      ", name, m.synopsis);
    std::printf("Convert an Andrew Toolkit raster object to a PBM image on standard output,\n"
                "or list, convert or extract the pictures of an Andrew Toolkit document:\n"
                "rasters, GIF and JPEG images, zip and figure drawings and fad animations\n"
                "(as SVG); "
                "or render the whole document, text and pictures, as one HTML file.\n"
                "\n"
                "  -plain, --plain  write plain PBM (P1) instead of raw PBM (P4)\n"
                "  --png            write rasters as 1-bit greyscale PNG\n"
                "  --list           list the document's pictures, one line each\n"
                "  --object N       write picture N (from 0) to standard output\n"
                "  --extract ROOT   write every good picture to ROOT-NNN.pbm, .png, .gif, .jpg or .svg\n"
                "  --html           write the whole document as one HTML file\n"
                "  -h, --help       print this help and exit\n"
                "  --version        print the version and exit\n"
                "  --               end of options: what follows is a file name\n"
                "  -                read standard input (also with no file named)\n"
                "Each long option also works with one dash.\n");
}

// A wrong command line: one message naming the argument.
[[noreturn]] void bad_usage(const char* format, const char* arg)
{
    char message[512];
    std::snprintf(message, sizeof message, format, arg);
    pm_error(message);
}

// A picture number: a decimal number from 0 up.
long parse_number(const char* text)
{
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(text, &end, 10);
    if (text[0] < '0' || text[0] > '9' || *end != '\0' || errno != 0)
        bad_usage("bad object number '%s'", text);
    return n;
}

// Converts the one raster object of the input.
int convert(const char* name, output_format format)
{
    pm_stream* in = pm_openr(name);
    int width;
    int height;
    unsigned char* raster_bits;
    read_raster_object(in, &width, &height, &raster_bits);
    pm_close(in);
    write_raster(stdout, width, height, raster_bits, format);
    std::free(raster_bits);
    return 0;
}

// What the command line asks for.
struct Command {
    Mode mode = CONVERT;
    bool plain = false;
    bool png = false;
    long number = 0;            // --object's
    const char* root = nullptr;  // --extract's
    const char* name = "-";      // the input
};

// Reads the command line; a wrong one ends the program with its message, as
// --help and --version end it once they have written.
Command parse_command_line(int argc, char** argv)
{
    enum { OPT_PLAIN = 256, OPT_PNG, OPT_LIST, OPT_OBJECT, OPT_EXTRACT, OPT_HTML, OPT_HELP, OPT_VERSION };
    static const option options[] = {
        {"plain", no_argument, nullptr, OPT_PLAIN},     {"png", no_argument, nullptr, OPT_PNG},
        {"list", no_argument, nullptr, OPT_LIST},       {"object", required_argument, nullptr, OPT_OBJECT},
        {"extract", required_argument, nullptr, OPT_EXTRACT}, {"html", no_argument, nullptr, OPT_HTML},
        {"help", no_argument, nullptr, OPT_HELP},
        {"h", no_argument, nullptr, OPT_HELP},          {"version", no_argument, nullptr, OPT_VERSION},
        {nullptr, 0, nullptr, 0},
    };

    Command command;
    const char* files[2] = {nullptr, nullptr};
    int file_count = 0;
    auto add_file = [&](const char* file) {
        if (file_count < 2)
            files[file_count] = file;
        ++file_count;
    };

    // "-" first: file names come back in order wherever they stand, as code
    // 1; ":" next: a missing argument comes back as ':'.
    opterr = 0;
    int c;
    while (argc > 0 && (c = getopt_long_only(argc, argv, "-:", options, nullptr)) != -1) {
        Mode asked = command.mode;
        switch (c) {
        case 1:
            add_file(optarg);
            continue;
        case OPT_PLAIN:
            command.plain = true;
            continue;
        case OPT_PNG:
            command.png = true;
            continue;
        case OPT_LIST:
            asked = LIST;
            break;
        case OPT_OBJECT:
            asked = OBJECT;
            command.number = parse_number(optarg);
            break;
        case OPT_EXTRACT:
            asked = EXTRACT;
            command.root = optarg;
            if (command.root[0] == '\0')
                pm_error("empty file name root for --extract");
            break;
        case OPT_HTML:
            asked = HTML;
            break;
        case OPT_HELP:
            print_help();
            pm_close(stdout);
            std::exit(0);
        case OPT_VERSION:
            std::printf("andrew2pbm %s\n", ANDREW2PBM_VERSION);
            pm_close(stdout);
            std::exit(0);
        case ':':
            bad_usage("option '%s' requires an argument", argv[optind - 1]);
        default:
            bad_usage("unrecognized option '%s'", argv[optind - 1]);
        }
        if (command.mode != CONVERT && command.mode == asked)
            bad_usage("option '%s' may be given only once", modes[command.mode].option);
        if (command.mode != CONVERT)
            pm_error("only one of --list, --object, --extract and --html may be given");
        command.mode = asked;
    }
    // After "--" the rest are file names.
    for (; optind > 0 && optind < argc; ++optind)
        add_file(argv[optind]);

    if (command.plain && command.png)
        pm_error("-plain and --png cannot be used together");
    if (!modes[command.mode].takes_format && (command.plain || command.png))
        bad_usage("%s takes no -plain or --png", modes[command.mode].option);
    // The one-object form's synopsis is the toolkit's own: "[raster obj]".
    if (file_count > 1)
        pm_usage(command.mode == CONVERT ? "[raster obj]" : modes[command.mode].synopsis);
    if (file_count == 1)
        command.name = files[0];
    return command;
}

} // namespace

int main(int argc, char** argv)
{
    pbm_init(&argc, argv);
    const Command command = parse_command_line(argc, argv);
    const output_format format = command.png ? OUTPUT_PNG : command.plain ? OUTPUT_PLAIN_PBM : OUTPUT_PBM;
    switch (command.mode) {
    case LIST:
        return list_pictures(command.name);
    case OBJECT:
        return write_picture(command.name, command.number, format);
    case EXTRACT:
        return extract_pictures(command.name, command.root, format);
    case HTML:
        return write_html(command.name);
    case CONVERT:
        break;
    }
    return convert(command.name, format);
}
