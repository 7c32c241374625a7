// Every message the core gives a faulty input, each named once here, and the
// kind of failure each one is, so that a caller can tell failures apart
// without comparing their text. Messages are short phrases without a final
// full stop; the raster reader's are the toolkit's own.
#pragma once

enum pm_failure {
    PM_GOOD,           // no failure: a null message
    PM_NOT_RASTER,     // the raster reader's seven faults
    PM_OLD_VERSION,
    PM_KEYWORD,
    PM_DIMENSIONS,
    PM_PREMATURE_EOF,
    PM_BAD_FORMAT,
    PM_NO_END_MARKER,
    PM_OUT_OF_MEMORY,  // anything that could not get the memory it needs
    PM_BAD_IMAGE,      // an image object's faults
    PM_IMAGE_FORMAT,
    PM_BAD_DRAWING,    // a drawing's faults: each message says which
    PM_READ_ERROR,     // reading the input failed: "read error: <reason>"
    PM_UNKNOWN,        // no message of the core's
};

// The raster reader.
inline constexpr char msg_not_raster[] = "input file not Andrew raster object";
inline constexpr char msg_old_version[] = "version too old to parse";
inline constexpr char msg_keyword[] = "keyword is not bits!";
inline constexpr char msg_dimensions[] = "bad width or height";
inline constexpr char msg_premature_eof[] = "premature EOF";
inline constexpr char msg_bad_format[] = "bad format";
inline constexpr char msg_no_end_marker[] = "missing end-of-object marker";
inline constexpr char msg_out_of_memory[] = "out of memory";

// Image objects.
inline constexpr char msg_bad_image[] = "bad image data";
inline constexpr char msg_image_format[] = "unknown image format";

// Drawings: zip streams, figure objects, fad animations, and drawings in
// drawings.
inline constexpr char msg_zip_figure_line[] = "bad zip stream: bad figure line";
inline constexpr char msg_zip_figure_type[] = "bad zip stream: unknown figure type";
inline constexpr char msg_zip_points[] = "bad zip stream: bad point list";
inline constexpr char msg_zip_few_points[] = "bad zip stream: a figure lacks its points";
inline constexpr char msg_zip_embedded[] = "bad zip stream: an embedded object has no end marker";
inline constexpr char msg_figure_part[] = "bad figure: a part is cut short";
inline constexpr char msg_figure_body[] = "bad figure: a part's coordinates cannot be read";
inline constexpr char msg_figure_points[] = "bad figure: a polyline's points cannot be read";
inline constexpr char msg_fad_item[] = "bad fad: an item's coordinates cannot be read";
inline constexpr char msg_fad_label[] = "bad fad: a label has no text";
inline constexpr char msg_drawing_depth[] = "bad drawing: nested too deeply in other drawings";

// The kind of a message the core gave: one of the constants above (the very
// pointer), or a stream's read error; PM_GOOD for nullptr, PM_UNKNOWN for
// any other text.
pm_failure pm_failure_of(const char* message);
