# Programs of the computer's world that the real-ROM tier puts on disk and
# tape, built with cc65 at build time: the cc65 samples as Debian ships
# them. Where cl65 or the samples are missing nothing is built and the
# cases that need them skip themselves.
find_program(TELK_CL65 cl65)
find_path(TELK_CC65_SAMPLES hello.c PATHS /usr/share/cc65/samples /usr/local/share/cc65/samples NO_DEFAULT_PATH)
set(TELK_REALROM_PROGRAMS ${CMAKE_BINARY_DIR}/realrom_programs)
set(_cc65_programs)
if(TELK_CL65 AND TELK_CC65_SAMPLES)
  foreach(sample hello sieve)
    set(_prg ${TELK_REALROM_PROGRAMS}/${sample}.prg)
    add_custom_command(OUTPUT ${_prg}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${TELK_REALROM_PROGRAMS}
      COMMAND ${TELK_CL65} -t c64 -O -o ${_prg} ${TELK_CC65_SAMPLES}/${sample}.c
      DEPENDS ${TELK_CC65_SAMPLES}/${sample}.c
      WORKING_DIRECTORY ${TELK_REALROM_PROGRAMS}
      COMMENT "cc65 sample ${sample}.prg for the real-ROM tier")
    list(APPEND _cc65_programs ${_prg})
  endforeach()
endif()
add_custom_target(realrom_programs DEPENDS ${_cc65_programs})
add_dependencies(test_realrom realrom_programs)
target_compile_definitions(test_realrom PRIVATE TELK_REALROM_PROGRAMS="${TELK_REALROM_PROGRAMS}")
