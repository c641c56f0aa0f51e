# GoogleTest for the Windows build, compiled from the sources Debian ships.
set(SELFPATCH_GTEST_SOURCE /usr/src/googletest CACHE PATH "googletest source tree")
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${SELFPATCH_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/third_party/googletest EXCLUDE_FROM_ALL SYSTEM)
