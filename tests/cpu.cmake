# Our own self-checking 6502 programs, run on the bare CPU core by cpurun.
# Each ends in "jmp *" at $0406 when every check passed ($0403 otherwise).
foreach(prog cpu_decimal cpu_binary cpu_modes)
  add_test(NAME cpurun.${prog} COMMAND cpurun ${TELK_FIXTURE_DIR}/${prog}.bin 0400 0400)
  set_tests_properties(cpurun.${prog} PROPERTIES PASS_REGULAR_EXPRESSION "PC=0406 ")
endforeach()

# Without a start address the reset vector is used.
add_test(NAME cpurun.reset_vector COMMAND cpurun ${TELK_FIXTURE_DIR}/cpu_vector.bin $FFF0)
set_tests_properties(cpurun.reset_vector PROPERTIES PASS_REGULAR_EXPRESSION "PC=FFF2 A=42 .* CYCLES=5\n")

# A JAM ends the run with status 1, the PC on the opcode.
add_test(NAME cpurun.jam COMMAND cpurun ${TELK_FIXTURE_DIR}/cpu_jam.bin 0400 0400)
set_tests_properties(cpurun.jam PROPERTIES WILL_FAIL TRUE)
add_test(NAME cpurun.jam_pc COMMAND cpurun ${TELK_FIXTURE_DIR}/cpu_jam.bin 0400 0400)
set_tests_properties(cpurun.jam_pc PROPERTIES PASS_REGULAR_EXPRESSION "PC=0402 A=12 ")

# The cycle limit ends an endless program with status 1.
add_test(NAME cpurun.cycle_limit COMMAND cpurun ${TELK_FIXTURE_DIR}/cpu_bench.bin 0400 0400 --max-cycles 5000)
set_tests_properties(cpurun.cycle_limit PROPERTIES WILL_FAIL TRUE)

# Bad arguments are refused.
add_test(NAME cpurun.bad_address COMMAND cpurun ${TELK_FIXTURE_DIR}/cpu_bench.bin 10000)
set_tests_properties(cpurun.bad_address PROPERTIES WILL_FAIL TRUE)
add_test(NAME cpurun.missing_file COMMAND cpurun ${TELK_FIXTURE_DIR}/no_such_program.bin 0400)
set_tests_properties(cpurun.missing_file PROPERTIES WILL_FAIL TRUE)
