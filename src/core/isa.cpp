// The one registry of instruction-set levels: one probe of the processor,
// one override for tests and benchmarks. Every vector kernel (the row
// decoder's blocks, unpacking and packing pixel rows) is chosen by the level
// it gives.
#include "tarnwick.h"

#include "isa_checks.h"

#include <cstdint>

// The GNU C library has read the processor's features at start-up, and
// gives what it found; elsewhere they are read here. (A cpuid costs
// microseconds under a hypervisor: the three here cost a small object's
// conversion about 6 %.) Clang's C++ lacks the _Bool that the library's
// header uses: built with it, the probe reads the processor itself.
#if PM_ISA_X86 && defined(__GLIBC__) && !defined(__clang__) && __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#define PM_ISA_FROM_LIBC 1
#elif PM_ISA_X86
#include <cpuid.h>
#endif

namespace {

// What the processor tells of its features (leaf 7, subleaf 0), and
// whether the system saves the vector registers' state that they need.
struct pm_cpu_bits {
    uint32_t leaf7_ebx = 0;
    uint32_t leaf7_ecx = 0;
    bool ymm = false;  // XCR0: SSE and AVX state
    bool zmm = false;  // and the AVX-512 state: opmasks and the upper registers
};

pm_cpu_bits read_cpu()
{
    pm_cpu_bits c;
#if defined(PM_ISA_FROM_LIBC)
    // Its usable features: a bit is set only where the system saves the
    // registers' state too.
    const cpuid_feature* leaf7 = __x86_get_cpuid_feature_leaf(CPUID_INDEX_7);
    c.leaf7_ebx = leaf7->active_array[cpuid_register_index_ebx];
    c.leaf7_ecx = leaf7->active_array[cpuid_register_index_ecx];
    c.ymm = true;
    c.zmm = true;
#elif PM_ISA_X86
    constexpr uint32_t osxsave = 1u << 27;  // leaf 1, ecx: xgetbv may be used
    constexpr uint64_t ymm_state = 0x6;
    constexpr uint64_t zmm_state = 0xE6;
    unsigned a, b, cx, d;
    if (__get_cpuid_max(0, nullptr) < 7)
        return c;
    __cpuid(1, a, b, cx, d);
    if ((cx & osxsave) != 0) {
        uint32_t low, high;
        asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        const uint64_t xcr0 = uint64_t{high} << 32 | low;
        c.ymm = (xcr0 & ymm_state) == ymm_state;
        c.zmm = (xcr0 & zmm_state) == zmm_state;
    }
    __cpuid_count(7, 0, a, b, cx, d);
    c.leaf7_ebx = b;
    c.leaf7_ecx = cx;
#endif
    return c;
}

pm_isa probe()
{
    [[maybe_unused]] const pm_cpu_bits c = read_cpu();
    if (PM_ISA_HAS_AVX512_GFNI(c))
        return PM_ISA_AVX512_GFNI;
    if (PM_ISA_HAS_AVX512(c))
        return PM_ISA_AVX512;
    if (PM_ISA_HAS_AVX2(c))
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
