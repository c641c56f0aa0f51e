# libbz2 for the Windows build, compiled from Debian's bzip2 source that scripts/setup fetched.
set(SELFPATCH_BZIP2_SOURCE "${PROJECT_SOURCE_DIR}/.cache/bzip2-src" CACHE PATH "bzip2 source tree")
if(NOT EXISTS "${SELFPATCH_BZIP2_SOURCE}/bzlib.h")
  message(FATAL_ERROR "bzip2 source not found in ${SELFPATCH_BZIP2_SOURCE}; run scripts/setup")
endif()
add_library(bz2 STATIC
  ${SELFPATCH_BZIP2_SOURCE}/blocksort.c ${SELFPATCH_BZIP2_SOURCE}/huffman.c
  ${SELFPATCH_BZIP2_SOURCE}/crctable.c ${SELFPATCH_BZIP2_SOURCE}/randtable.c
  ${SELFPATCH_BZIP2_SOURCE}/compress.c ${SELFPATCH_BZIP2_SOURCE}/decompress.c
  ${SELFPATCH_BZIP2_SOURCE}/bzlib.c)
target_include_directories(bz2 SYSTEM PUBLIC ${SELFPATCH_BZIP2_SOURCE})
# Third-party code: built without the project's warning flags.
target_compile_options(bz2 PRIVATE -w)
