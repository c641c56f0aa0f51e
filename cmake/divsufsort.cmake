# libdivsufsort for the Windows build, compiled from Debian's source that scripts/setup fetched,
# configured as Debian's own build configures it (32-bit indices, no OpenMP), as a static library.
set(SELFPATCH_DIVSUFSORT_SOURCE "${PROJECT_SOURCE_DIR}/.cache/divsufsort-src" CACHE PATH "libdivsufsort source tree")
if(NOT EXISTS "${SELFPATCH_DIVSUFSORT_SOURCE}/lib/divsufsort.c")
  message(FATAL_ERROR "libdivsufsort source not found in ${SELFPATCH_DIVSUFSORT_SOURCE}; run scripts/setup")
endif()
set(divsufsort_generated "${CMAKE_BINARY_DIR}/divsufsort-include")
# The templates' values: upstream's CMake files compute the same for this target.
set(W64BIT "")
set(INCFILE "#include <inttypes.h>")
set(DIVSUFSORT_EXPORT "")
set(DIVSUFSORT_IMPORT "")
set(SAUCHAR_TYPE "unsigned char")
set(SAINT32_TYPE "int32_t")
set(SAINDEX_TYPE "int32_t")
set(SAINT_PRId "PRId32")
set(SAINDEX_PRId "PRId32")
set(PROJECT_VERSION_FULL "2.0.1")
set(INLINE "inline")
foreach(have INTTYPES_H STDDEF_H STDINT_H STDLIB_H STRING_H MEMORY_H SYS_TYPES_H)
  set(HAVE_${have} 1)
endforeach()
configure_file("${SELFPATCH_DIVSUFSORT_SOURCE}/include/divsufsort.h.cmake" "${divsufsort_generated}/divsufsort.h" @ONLY)
configure_file("${SELFPATCH_DIVSUFSORT_SOURCE}/include/config.h.cmake" "${CMAKE_BINARY_DIR}/divsufsort-config/config.h")
add_library(divsufsort STATIC
  ${SELFPATCH_DIVSUFSORT_SOURCE}/lib/divsufsort.c ${SELFPATCH_DIVSUFSORT_SOURCE}/lib/sssort.c
  ${SELFPATCH_DIVSUFSORT_SOURCE}/lib/trsort.c ${SELFPATCH_DIVSUFSORT_SOURCE}/lib/utils.c)
target_include_directories(divsufsort SYSTEM PUBLIC ${divsufsort_generated})
target_include_directories(divsufsort PRIVATE ${CMAKE_BINARY_DIR}/divsufsort-config ${SELFPATCH_DIVSUFSORT_SOURCE}/include)
target_compile_definitions(divsufsort PRIVATE HAVE_CONFIG_H=1 __STDC_LIMIT_MACROS __STDC_FORMAT_MACROS)
# Third-party code: built without the project's warning flags.
target_compile_options(divsufsort PRIVATE -w)
