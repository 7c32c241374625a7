# The instruction-set levels the vector kernels are built for, lowest first.
# Each level names the processor features it needs, as the compilers name
# them for -m flags: this one list gives each kernel file its compiler flags
# and the program its run-time checks (the generated isa_checks.h), so the
# two cannot drift apart.
set(ANDREW2PBM_ISA_LEVELS AVX2 AVX512 AVX512_GFNI)
set(ANDREW2PBM_ISA_AVX2 avx2 bmi bmi2)
set(ANDREW2PBM_ISA_AVX512 ${ANDREW2PBM_ISA_AVX2} avx512f avx512bw avx512dq avx512vl avx512vbmi avx512vbmi2)
set(ANDREW2PBM_ISA_AVX512_GFNI ${ANDREW2PBM_ISA_AVX512} gfni)

# Where the processor tells of each feature: the register of cpuid's leaf 7
# (subleaf 0) and the bit, and the register state the system must save for
# it (xgetbv's XCR0): ymm for AVX, zmm for AVX-512, none. (The program reads
# these itself: the compiler's own probe asks the processor for far more,
# and each question costs microseconds under a hypervisor.)
set(ANDREW2PBM_CPUID_avx2 ebx 5 ymm)
set(ANDREW2PBM_CPUID_bmi ebx 3 none)
set(ANDREW2PBM_CPUID_bmi2 ebx 8 none)
set(ANDREW2PBM_CPUID_avx512f ebx 16 zmm)
set(ANDREW2PBM_CPUID_avx512dq ebx 17 zmm)
set(ANDREW2PBM_CPUID_avx512bw ebx 30 zmm)
set(ANDREW2PBM_CPUID_avx512vl ebx 31 zmm)
set(ANDREW2PBM_CPUID_avx512vbmi ecx 1 zmm)
set(ANDREW2PBM_CPUID_avx512vbmi2 ecx 6 zmm)
set(ANDREW2PBM_CPUID_gfni ecx 8 none)

# x86-64 only; emscripten calls its target x86, but has none of these.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64" AND NOT EMSCRIPTEN)
    set(ANDREW2PBM_X86_KERNELS ON)
else()
    set(ANDREW2PBM_X86_KERNELS OFF)
endif()

# Writes the run-time checks of every level to FILE.
function(andrew2pbm_write_isa_checks file)
    set(text "// Generated from cmake/isa.cmake: whether the processor has each level's\n// features, from what it tells (c: the fields of pm_cpu_bits).\n#pragma once\n\n")
    if(ANDREW2PBM_X86_KERNELS)
        string(APPEND text "#define PM_ISA_X86 1\n")
    else()
        string(APPEND text "#define PM_ISA_X86 0\n")
    endif()
    foreach(level ${ANDREW2PBM_ISA_LEVELS})
        set(test "")
        foreach(feature ${ANDREW2PBM_ISA_${level}})
            if(NOT DEFINED ANDREW2PBM_CPUID_${feature})
                message(FATAL_ERROR "cmake/isa.cmake: no cpuid bit for ${feature}")
            endif()
            list(GET ANDREW2PBM_CPUID_${feature} 0 reg)
            list(GET ANDREW2PBM_CPUID_${feature} 1 bit)
            list(GET ANDREW2PBM_CPUID_${feature} 2 state)
            if(test)
                string(APPEND test " && ")
            endif()
            string(APPEND test "((c).leaf7_${reg} >> ${bit} & 1u)")
            if(NOT state STREQUAL "none")
                string(APPEND test " && (c).${state}")
            endif()
        endforeach()
        # The compiler's own probe of the same features, for the tests.
        set(oracle "")
        foreach(feature ${ANDREW2PBM_ISA_${level}})
            if(oracle)
                string(APPEND oracle " && ")
            endif()
            string(APPEND oracle "__builtin_cpu_supports(\"${feature}\")")
        endforeach()
        if(NOT ANDREW2PBM_X86_KERNELS)
            set(test "false")
            set(oracle "false")
        endif()
        string(APPEND text "#define PM_ISA_HAS_${level}(c) (${test})\n")
        string(APPEND text "#define PM_ISA_COMPILER_HAS_${level}() (${oracle})\n")
        list(APPEND oracles "PM_ISA_COMPILER_HAS_${level}()")
    endforeach()
    # Every level's, in order, the one without vectors first.
    list(JOIN oracles ", " oracles)
    string(APPEND text "#define PM_ISA_COMPILER_HAS_LEVELS {true, ${oracles}}\n")
    file(CONFIGURE OUTPUT ${file} CONTENT "${text}" @ONLY)
endfunction()

# Builds each source with the compiler flags of LEVEL.
function(andrew2pbm_isa_sources level)
    # Loops aligned to whole cache lines: where a kernel's loops fell moved
    # their speed by 5 to 10 % with every change to the code around them.
    set(flags "-falign-loops=64")
    foreach(feature ${ANDREW2PBM_ISA_${level}})
        list(APPEND flags "-m${feature}")
    endforeach()
    set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "${flags}")
endfunction()
