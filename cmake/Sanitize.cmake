# The checked build (COLORTRACKER_SANITIZE=ON, clang only): everything is
# compiled with AddressSanitizer and UndefinedBehaviorSanitizer, stopping at
# the first report, and with libFuzzer's coverage hooks, so that one build
# serves both the unit tests and the fuzz targets of fuzz/. The end-to-end
# tests, the program and the benchmarks are left out of it.
option(COLORTRACKER_SANITIZE "Build the unit tests and fuzz targets with sanitizers (clang)" OFF)

if(COLORTRACKER_SANITIZE)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "COLORTRACKER_SANITIZE needs clang (configure with CXX=clang++)")
  endif()
  set(COLORTRACKER_SANITIZER_FLAGS
    -fsanitize=address,undefined,float-divide-by-zero -fno-sanitize-recover=all
    -fno-omit-frame-pointer)
  add_compile_options(${COLORTRACKER_SANITIZER_FLAGS} -fsanitize=fuzzer-no-link)
  add_link_options(${COLORTRACKER_SANITIZER_FLAGS})
endif()
