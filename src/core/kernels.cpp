// The registry's tables, one for each level, in pm_isa's order. A level
// takes the best kernel of its own or of a level below it.
#include "kernels.h"

namespace {

#ifdef ANDREW2PBM_X86_KERNELS
constexpr pm_kernels tables[] = {
    // PM_ISA_NONE: the plain loops.
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    // PM_ISA_AVX2
    {unpack_bytes_avx2, pack_bytes_avx2, count_line_feeds_avx2, decode_blocks_avx2, check_rows_avx2,
     base64_span_avx2, marker_span_avx2},
    // PM_ISA_AVX512
    {unpack_bytes_avx512, pack_bytes_avx512, count_line_feeds_avx512, decode_blocks_avx512, check_rows_avx512,
     base64_span_avx512, marker_span_avx2},
    // PM_ISA_AVX512_GFNI
    {unpack_bytes_avx512, pack_bytes_gfni, count_line_feeds_avx512, decode_blocks_avx512, check_rows_avx512,
     base64_span_avx512, marker_span_avx2},
};
#else
// No vector kernels on this target: every level is the plain one.
constexpr pm_kernels tables[] = {{}, {}, {}, {}};
#endif
static_assert(sizeof tables / sizeof tables[0] == sizeof pm_isa_levels / sizeof pm_isa_levels[0]);

} // namespace

const pm_kernels& pm_kernels_at(pm_isa level)
{
    return tables[level];
}
