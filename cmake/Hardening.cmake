# Debian's hardening flags, as dpkg-buildflags gives them to Debian's own
# packages (with hardening=+all, which adds -Wl,-z,now), for every build: the
# program users run, its tests and its benchmarks are compiled alike, so that
# make bench measures what users get. PIE is the compiler's default on Debian.
#
# Debian's optimisation and debug levels (-O2 -g) are left out: the build
# type chooses those. So are its path mappings (-ffile-prefix-map), which are
# for reproducible packages rather than hardening and would hide the sources
# from a debugger. _FORTIFY_SOURCE needs optimisation (glibc warns without
# it), so a Debug build goes without; the sanitizer build too, because
# glibc's checked string functions stand in for the ones AddressSanitizer
# intercepts and would hide the overflows it is there to find.
find_program(DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)

function(colortracker_debian_flags variable result)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all ${DPKG_BUILDFLAGS} --get ${variable}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "dpkg-buildflags --get ${variable} failed")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  list(FILTER flags EXCLUDE REGEX "^-(O|g|f[a-z]+-prefix-map=)")
  set(${result} ${flags} PARENT_SCOPE)
endfunction()

colortracker_debian_flags(CPPFLAGS hardening_cpp_flags)
colortracker_debian_flags(CXXFLAGS hardening_cxx_flags)
colortracker_debian_flags(LDFLAGS hardening_link_flags)

set(fortify_flags ${hardening_cpp_flags})
list(FILTER fortify_flags INCLUDE REGEX "_FORTIFY_SOURCE")
list(FILTER hardening_cpp_flags EXCLUDE REGEX "_FORTIFY_SOURCE")

add_compile_options(${hardening_cpp_flags} ${hardening_cxx_flags})
if(NOT COLORTRACKER_SANITIZE)
  add_compile_options("$<$<NOT:$<CONFIG:Debug>>:${fortify_flags}>")
endif()
add_link_options(${hardening_link_flags})
message(STATUS "Hardening: ${hardening_cpp_flags} ${hardening_cxx_flags} ${fortify_flags} ${hardening_link_flags}")
