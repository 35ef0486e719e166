# Our own self-checking 6502 programs, run on the bare CPU core by cpurun.
# Each ends in "jmp *" at $0406 when every check passed ($0403 otherwise).
foreach(prog cpu_decimal cpu_binary cpu_modes)
  add_test(NAME cpurun.${prog} COMMAND cpurun ${TELK_FIXTURE_DIR}/${prog}.bin 0400 0400)
  set_tests_properties(cpurun.${prog} PROPERTIES PASS_REGULAR_EXPRESSION "PC=0406 ")
endforeach()

# Without a start address the reset vector is used.
add_test(NAME cpurun.reset_vector COMMAND cpurun ${TELK_FIXTURE_DIR}/cpu_vector.bin $FFF0)
set_tests_properties(cpurun.reset_vector PROPERTIES PASS_REGULAR_EXPRESSION "PC=FFF2 A=42 .* CYCLES=5\n")

# A failure test passes on the exit status and the message it expects.
function(cpurun_expect_exit name status regex)
  add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -DSTATUS=${status} "-DREGEX=${regex}"
           -P ${CMAKE_CURRENT_SOURCE_DIR}/tools/expect_exit.cmake -- $<TARGET_FILE:cpurun> ${ARGN})
endfunction()

# A JAM ends the run with status 1, the PC on the opcode.
cpurun_expect_exit(cpurun.jam 1 "PC=0402 .*cpurun: JAM at \\$0402" ${TELK_FIXTURE_DIR}/cpu_jam.bin 0400 0400)
add_test(NAME cpurun.jam_pc COMMAND cpurun ${TELK_FIXTURE_DIR}/cpu_jam.bin 0400 0400)
set_tests_properties(cpurun.jam_pc PROPERTIES PASS_REGULAR_EXPRESSION "PC=0402 A=12 ")

# The cycle limit ends an endless program with status 1.
# It stops at the first instruction boundary at or past the limit.
cpurun_expect_exit(cpurun.cycle_limit 1 "CYCLES=500[0-6]\n"
                   ${TELK_FIXTURE_DIR}/cpu_bench.bin 0400 0400 --max-cycles 5000)

# Bad arguments are refused.
cpurun_expect_exit(cpurun.bad_address 2 "^cpurun: bad address\n$" ${TELK_FIXTURE_DIR}/cpu_bench.bin 10000)
cpurun_expect_exit(cpurun.missing_file 2 "cpurun: cannot open .*no_such_program.bin: No such file or directory"
                   ${TELK_FIXTURE_DIR}/no_such_program.bin 0400)
