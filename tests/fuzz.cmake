# Fuzz targets (tests/fuzz/fuzz_NAME.cpp, seeds in tests/fuzz/corpus/NAME/):
# built by clang with libFuzzer in a build of their own inside this one
# ("fuzz"), and each run here for a fixed number of inputs from its seeds,
# so that they keep compiling and the readers stay clean.
if(NOT TELK_FUZZ_TESTS)
  return()
endif()
find_program(TELK_FUZZ_CXX NAMES clang++-14 clang++)
find_program(TELK_FUZZ_CC NAMES clang-14 clang)
if(NOT TELK_FUZZ_CXX OR NOT TELK_FUZZ_CC)
  message(FATAL_ERROR "The fuzz targets need clang with libFuzzer (run scripts/setup.sh), "
    "or configure with -DTELK_FUZZ_TESTS=OFF")
endif()
set(TELK_FUZZ_JOBS 4 CACHE STRING "Parallel jobs of the nested fuzz build")
set(TELK_FUZZ_RUNS 10000 CACHE STRING "Inputs each fuzz target runs under CTest (default)")

include(ExternalProject)
set(_fuzz_dir ${CMAKE_BINARY_DIR}/fuzz)
ExternalProject_Add(telk_fuzz
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${_fuzz_dir}
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Debug -DTELK_FUZZ=ON
    -DCMAKE_CXX_COMPILER=${TELK_FUZZ_CXX} -DCMAKE_C_COMPILER=${TELK_FUZZ_CC}
  BUILD_COMMAND ${CMAKE_COMMAND} --build ${_fuzz_dir} -j ${TELK_FUZZ_JOBS}
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  USES_TERMINAL_BUILD ON)

# A target may ask for another count with a line "// fuzz-runs: N" (a slow
# reader fewer, a fast one more).
file(GLOB _fuzz_targets CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/fuzz_*.cpp)
foreach(src IN LISTS _fuzz_targets)
  get_filename_component(_target ${src} NAME_WE)
  string(REGEX REPLACE "^fuzz_" "" _name ${_target})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${src})
  set(_runs ${TELK_FUZZ_RUNS})
  file(STRINGS ${src} _runs_line REGEX "^// fuzz-runs: [0-9]+$" LIMIT_COUNT 1)
  if(_runs_line)
    string(REGEX REPLACE "^// fuzz-runs: " "" _runs "${_runs_line}")
  endif()
  add_test(NAME fuzz.${_name}
    COMMAND ${CMAKE_COMMAND}
      -DFUZZER=${_fuzz_dir}/tests/fuzz/${_target}
      -DSEEDS=${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${_name}
      -DWORK=${CMAKE_BINARY_DIR}/fuzz-work/${_name}
      -DRUNS=${_runs}
      -P ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/run_fuzz.cmake)
  set_tests_properties(fuzz.${_name} PROPERTIES TIMEOUT 300 LABELS fuzz
    ENVIRONMENT "SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy")
endforeach()
