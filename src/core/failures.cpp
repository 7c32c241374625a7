// The kind of each of the core's messages.
#include "failures.h"

#include <cstring>

namespace {

// Pairs a message's address with its kind; several messages may share a kind, as the drawing
// faults do.
struct known {
    const char* message;
    pm_failure kind;
};

constexpr known messages[] = {
    {msg_not_raster, PM_NOT_RASTER},          {msg_old_version, PM_OLD_VERSION},
    {msg_keyword, PM_KEYWORD},                {msg_dimensions, PM_DIMENSIONS},
    {msg_premature_eof, PM_PREMATURE_EOF},    {msg_bad_format, PM_BAD_FORMAT},
    {msg_no_end_marker, PM_NO_END_MARKER},    {msg_out_of_memory, PM_OUT_OF_MEMORY},
    {msg_bad_image, PM_BAD_IMAGE},            {msg_image_format, PM_IMAGE_FORMAT},
    {msg_zip_figure_line, PM_BAD_DRAWING},    {msg_zip_figure_type, PM_BAD_DRAWING},
    {msg_zip_points, PM_BAD_DRAWING},         {msg_zip_few_points, PM_BAD_DRAWING},
    {msg_zip_embedded, PM_BAD_DRAWING},
    {msg_figure_part, PM_BAD_DRAWING},        {msg_figure_body, PM_BAD_DRAWING},
    {msg_figure_points, PM_BAD_DRAWING},      {msg_drawing_depth, PM_BAD_DRAWING},
    {msg_fad_item, PM_BAD_DRAWING},           {msg_fad_label, PM_BAD_DRAWING},
};

} // namespace

pm_failure pm_failure_of(const char* message)
{
    // Null has to leave here, since strncmp below needs a real string.
    if (message == nullptr)
        return PM_GOOD;
    // Addresses are compared, not text: the header's inline constants have one address
    // program-wide, so a copy of a message matches no row.
    for (const known& k : messages)
        if (message == k.message)
            return k.kind;
    // A read error's text is the stream's own, made when the read failed.
    constexpr char read_error[] = "read error: ";
    // sizeof counts the terminating null, so 13 - 1 = 12 characters are compared and any reason
    // may follow.
    if (std::strncmp(message, read_error, sizeof read_error - 1) == 0)
        return PM_READ_ERROR;
    // A message constant without a row in the table ends here too.
    return PM_UNKNOWN;
}
