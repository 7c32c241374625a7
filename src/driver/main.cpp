// andrew2pbm: converts an Andrew raster object to a PBM image.
//
//   andrew2pbm [raster obj]
//
// Reads the object from the named file, or from standard input, and writes
// the image to standard output. The whole object is read and checked before
// anything is written, so a faulty object leaves standard output empty.
#include "andrew_raster.h"
#include "tarnwick.h"
#include "unpack_row.h"

int main(int argc, char** argv)
{
    pbm_init(&argc, argv);
    if (argc > 2)
        pm_usage("[raster obj]");
    pm_stream* in = pm_openr(argc == 2 ? argv[1] : "-");

    int width;
    int height;
    unsigned char* raster_bits;
    read_raster_object(in, &width, &height, &raster_bits);
    pm_close(in);

    pbm_writepbminit(stdout, width, height, 0);
    bit* row = static_cast<bit*>(pm_allocrow(width, 1));

    const size_t row_bytes = (static_cast<size_t>(width) + 7) / 8;
    const unsigned char* cursor = raster_bits;
    for (int r = 0; r < height; ++r) {
        unpack_row(cursor, row, static_cast<size_t>(width));
        cursor += row_bytes;
        pbm_writepbmrow(stdout, row, width, 0);
    }
    pm_close(stdout);
    return 0;
}
