// The block decoder built for AVX-512 (BW and VL, with AVX2, BMI1 and BMI2):
// exact stores are masked stores.
#define BLOCK_DECODER decode_blocks_avx512
#include "block_impl.h"

block_decoder block_decoder_avx512()
{
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
                   __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                   __builtin_cpu_supports("avx512vl")
               ? decode_blocks_avx512
               : nullptr;
}
