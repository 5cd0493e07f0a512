# The voices render side by side in vector lanes written with Highway: one file per instruction set,
# each with its own flags, from which Highway picks its static target (contraction stays off, so no
# width fuses a multiply-add), chosen at run time. The lane files need only Highway's headers; the
# run-time choice asks libhwy which targets the processor has. The fuzzing project compiles the same
# files, so both take their flags from here.
#
#     kivo_voice_lanes (<target> <source root>)
function (kivo_voice_lanes target root)
    set (lanes ${root}/source/engine/voice)
    find_path (KIVO_HWY_INCLUDE hwy/highway.h REQUIRED)
    find_library (KIVO_HWY hwy REQUIRED)
    target_include_directories (${target} SYSTEM PRIVATE ${KIVO_HWY_INCLUDE})
    target_link_libraries (${target} PUBLIC ${KIVO_HWY})
    file (GLOB voice_sources CONFIGURE_DEPENDS ${lanes}/*.cpp)
    set_source_files_properties (${voice_sources} PROPERTIES COMPILE_OPTIONS -Wno-psabi)
    if (CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
        target_compile_definitions (${target} PRIVATE KIVO_WIDE_LANES)
        # Highway's x86 targets would also want the flags of AES and CLMUL (from AVX2 on also FMA,
        # BMI2 and F16C); the lanes use none of them, and without -mfma no fused multiply-add can appear.
        set (hwy_flags -DHWY_DISABLE_BMI2_FMA -DHWY_DISABLE_F16C -DHWY_DISABLE_PCLMUL_AES)
        # Highway holds its 128-bit emulation back on GCC before 12.3 for a wrong vectorisation of
        # high-half multiplies (seen on 32-bit and other architectures), which the lanes never use; its
        # one-lane fallback cannot hold two voices. The lane test renders the golden performances
        # through the emulation on every machine.
        set_source_files_properties (${lanes}/LanesPortable.cpp PROPERTIES COMPILE_OPTIONS "-Wno-psabi;-DHWY_BROKEN_EMU128=0")
        set_source_files_properties (${lanes}/LanesBaseline.cpp PROPERTIES COMPILE_OPTIONS "-Wno-psabi;-msse4.2;${hwy_flags}")
        set_source_files_properties (${lanes}/LanesAvx2.cpp PROPERTIES COMPILE_OPTIONS "-Wno-psabi;-mavx2;${hwy_flags}")
        set_source_files_properties (${lanes}/LanesAvx512.cpp
                                     PROPERTIES COMPILE_OPTIONS "-Wno-psabi;-mavx512f;-mavx512vl;-mavx512dq;-mavx512bw;${hwy_flags}")
    else()
        set_source_files_properties (${lanes}/LanesPortable.cpp ${lanes}/LanesAvx2.cpp ${lanes}/LanesAvx512.cpp
                                     PROPERTIES HEADER_FILE_ONLY ON)
    endif()
endfunction()
