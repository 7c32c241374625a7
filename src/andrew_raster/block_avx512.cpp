// The block decoder built for AVX-512 (BW, VL, VBMI, VBMI2, with AVX2, BMI1
// and BMI2): 64 bytes classified by table lookups, blocks of hex digits
// gathered with one compress and paired at once, blocks of short tokens
// written by places, other mixed blocks built in whole windows, exact stores
// masked.
#define BLOCK_DECODER decode_blocks_avx512
#include "block_impl.h"

block_decoder block_decoder_avx512()
{
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
                   __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                   __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
                   __builtin_cpu_supports("avx512vbmi2")
               ? decode_blocks_avx512
               : nullptr;
}
