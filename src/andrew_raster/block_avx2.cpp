// The block decoder built for AVX2 (with BMI1 and BMI2).
#define BLOCK_DECODER decode_blocks_avx2
#include "block_impl.h"

block_decoder block_decoder_avx2()
{
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2")
               ? decode_blocks_avx2
               : nullptr;
}
