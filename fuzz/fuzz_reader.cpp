// libFuzzer target: arbitrary bytes through the whole conversion, in-process.
// A fault must come back as one known message; a success as a raw PBM of the
// size the object declared. Every row decoder path the processor has must
// give the same result as the plain loop.
#include "andrew_raster.h"
#include "in_memory.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Objects larger than this are skipped (the header alone is read): enough
// for rows of every width class, small enough that each run stays fast and
// far below the fuzzer's memory limit.
constexpr size_t max_pixels = size_t{1} << 22;

constexpr raster_decoder_path block_paths[] = {RASTER_PATH_AVX2, RASTER_PATH_AVX512};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string pbm;
    std::string message;
    set_raster_decoder_path(RASTER_PATH_PLAIN);
    const Outcome outcome = convert_in_memory(data, size, max_pixels, &pbm, &message);
    switch (outcome) {
    case Outcome::rejected:
        if (!is_known_message(message))
            std::abort();
        break;
    case Outcome::converted:
        if (!is_well_formed_pbm(pbm))
            std::abort();
        break;
    case Outcome::too_large:
        return 0;
    }
    for (raster_decoder_path path : block_paths) {
        if (!set_raster_decoder_path(path))
            continue;
        std::string block_pbm;
        std::string block_message;
        if (convert_in_memory(data, size, max_pixels, &block_pbm, &block_message) != outcome ||
            block_pbm != pbm || block_message != message)
            std::abort();
    }
    set_raster_decoder_path(RASTER_PATH_BEST);
    return 0;
}
