// libFuzzer target: arbitrary bytes through the whole conversion, in-process.
// A fault must come back as one known message; a success as a raw PBM of the
// size the object declared.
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
    switch (convert_in_memory(data, size, max_pixels, &pbm, &message)) {
    case Outcome::rejected:
        if (!is_known_message(message))
            std::abort();
        break;
    case Outcome::converted:
        if (!is_well_formed_pbm(pbm))
            std::abort();
        break;
    case Outcome::too_large:
        break;
    }
    return 0;
}
