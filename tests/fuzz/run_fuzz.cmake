# Runs one fuzz target for RUNS inputs from its seeds (cmake -P, from CTest).
# New inputs go to a fresh folder under the build, never into the seeds; a
# crash leaves its input there as "crash-..." and fails the test.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/corpus)
if(NOT EXISTS ${FUZZER})
  message(FATAL_ERROR "${FUZZER} is not built")
endif()
set(_dirs ${WORK}/corpus)
if(IS_DIRECTORY ${SEEDS})
  list(APPEND _dirs ${SEEDS})
endif()
# Readers that write (snapshots, settings) sync their files: on a memory
# file system that costs nothing.
if(IS_DIRECTORY /dev/shm AND NOT DEFINED ENV{TMPDIR})
  execute_process(COMMAND test -w /dev/shm RESULT_VARIABLE _writable)
  if(_writable EQUAL 0)
    set(ENV{TMPDIR} /dev/shm)
  endif()
endif()
execute_process(COMMAND ${FUZZER} -runs=${RUNS} -seed=1 -timeout=25 -rss_limit_mb=2048
    -print_final_stats=1 -close_fd_mask=1 -artifact_prefix=${WORK}/ ${_dirs}
  RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "${FUZZER} failed (${_rc}); its input is in ${WORK}")
endif()
