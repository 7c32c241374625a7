// The one registry of instruction-set levels: one probe of the processor,
// one override for tests and benchmarks. Every vector kernel (the row
// decoder's blocks, unpacking and packing pixel rows) is chosen by the level
// it gives.
#include "tarnwick.h"

#include "isa_checks.h"

namespace {

pm_isa probe()
{
    if (PM_ISA_HAS_AVX512_GFNI())
        return PM_ISA_AVX512_GFNI;
    if (PM_ISA_HAS_AVX512())
        return PM_ISA_AVX512;
    if (PM_ISA_HAS_AVX2())
        return PM_ISA_AVX2;
    return PM_ISA_NONE;
}

// The level a test or benchmark chose; -1: the best.
int chosen_level = -1;

} // namespace

pm_isa pm_isa_supported()
{
    static const pm_isa supported = probe();
    return supported;
}

pm_isa pm_isa_level()
{
    return chosen_level < 0 ? pm_isa_supported() : static_cast<pm_isa>(chosen_level);
}

bool pm_set_isa_level(pm_isa level)
{
    if (level > pm_isa_supported())
        return false;
    chosen_level = level;
    return true;
}

void pm_reset_isa_level()
{
    chosen_level = -1;
}

const char* pm_isa_name(pm_isa level)
{
    switch (level) {
    case PM_ISA_NONE: return "none";
    case PM_ISA_AVX2: return "avx2";
    case PM_ISA_AVX512: return "avx512";
    case PM_ISA_AVX512_GFNI: return "avx512-gfni";
    }
    return "?";
}
