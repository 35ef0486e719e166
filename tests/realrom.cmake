# The real-ROM tier: the whole program on the user's real KERNAL, BASIC and
# DOS images (../shared/roms beside the project, or TELK_REAL_ROMS); every
# case skips itself where neither is there.
file(GLOB _realrom CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/realrom/*.cpp)
add_executable(test_realrom ${_realrom})
target_link_libraries(test_realrom PRIVATE telk_testsupport GTest::gtest_main)
add_dependencies(test_realrom fixtures)
gtest_discover_tests(test_realrom WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  PROPERTIES ENVIRONMENT "SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy;LSAN_OPTIONS=suppressions=${TELK_LSAN_SUPPRESSIONS}"
  DISCOVERY_TIMEOUT 60)
