// libFuzzer target: arbitrary bytes through the whole conversion, in-process.
// A fault must come back as one known message; a success as a raw PBM of the
// size the object declared. Every row decoder path the processor has must
// give the same result as the plain loop, and only checking the object must
// agree with reading it, at every level.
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string pbm;
    std::string message;
    pm_set_isa_level(PM_ISA_NONE);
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
    if (!checking_disagrees(data, size, max_pixels).empty())
        std::abort();
    // Every other level of the registry against the plain one.
    for (pm_isa level : pm_isa_levels) {
        if (level == PM_ISA_NONE || !pm_set_isa_level(level))
            continue;
        if (!checking_disagrees(data, size, max_pixels).empty())
            std::abort();
        std::string block_pbm;
        std::string block_message;
        if (convert_in_memory(data, size, max_pixels, &block_pbm, &block_message) != outcome ||
            block_pbm != pbm || block_message != message)
            std::abort();
    }
    pm_reset_isa_level();
    return 0;
}
