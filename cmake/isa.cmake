# The instruction-set levels the vector kernels are built for, lowest first.
# Each level names the processor features it needs, as the compilers name
# them both for -m flags and for __builtin_cpu_supports: this one list gives
# each kernel file its compiler flags and the program its run-time checks
# (the generated isa_checks.h), so the two cannot drift apart.
set(ANDREW2PBM_ISA_LEVELS AVX2 AVX512 AVX512_GFNI)
set(ANDREW2PBM_ISA_AVX2 avx2 bmi bmi2)
set(ANDREW2PBM_ISA_AVX512 ${ANDREW2PBM_ISA_AVX2} avx512f avx512bw avx512dq avx512vl avx512vbmi avx512vbmi2)
set(ANDREW2PBM_ISA_AVX512_GFNI ${ANDREW2PBM_ISA_AVX512} gfni)

# x86-64 only; emscripten calls its target x86, but has none of these.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64" AND NOT EMSCRIPTEN)
    set(ANDREW2PBM_X86_KERNELS ON)
else()
    set(ANDREW2PBM_X86_KERNELS OFF)
endif()

# Writes the run-time checks of every level to FILE.
function(andrew2pbm_write_isa_checks file)
    set(text "// Generated from cmake/isa.cmake: whether the processor has each level's\n// features.\n#pragma once\n\n")
    foreach(level ${ANDREW2PBM_ISA_LEVELS})
        set(test "")
        foreach(feature ${ANDREW2PBM_ISA_${level}})
            if(test)
                string(APPEND test " && ")
            endif()
            string(APPEND test "__builtin_cpu_supports(\"${feature}\")")
        endforeach()
        if(NOT ANDREW2PBM_X86_KERNELS)
            set(test "false")
        endif()
        string(APPEND text "#define PM_ISA_HAS_${level}() (${test})\n")
    endforeach()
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
