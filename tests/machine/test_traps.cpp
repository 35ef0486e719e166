/*
 * test_traps.cpp - KERNAL traps: installation by check bytes, removal,
 * the "VirtualDevices" switch, the handler's answers, and traps served by
 * the CPU on our own test KERNAL (2 cycles, then the resume address; a
 * declined trap runs the original instruction).
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cartridge/expansions.h"
#include "cpu_lines.h"
#include "core/util.h"
#include "machine/c64mem.h"
#include "machine/maincpu.h"
#include "machine/traps.h"
#include "monitor/monitor.h"
#include "test_mem_cpu.h"

namespace {

// A 16-byte stand-in ROM for the list tests.
uint8_t fake_rom[0x10000];
uint8_t fake_read(uint16_t addr) { return fake_rom[addr]; }
void fake_store(uint16_t addr, uint8_t value) { fake_rom[addr] = value; }

int served_calls;
int serve_result = 1;
int serve(void)
{
    served_calls++;
    maincpu_regs.a = 0x5A;   // a trap works on the exported registers
    return serve_result;
}

const trap_t fake_trap_a = { "TrapA", 0x1000, 0x2000, { 0x20, 0x97, 0xEE }, serve, fake_read, fake_store };
const trap_t fake_trap_b = { "TrapB", 0x1000, 0x3000, { 0x20, 0x97, 0xEE }, serve, fake_read, fake_store };
const trap_t fake_trap_c = { "TrapC", 0x1100, 0x4000, { 0xA9, 0x00, 0x85 }, serve, fake_read, fake_store };

class Traps : public ::testing::Test {
protected:
    void SetUp() override
    {
        traps_shutdown();
        traps_set_virtual_devices(0, nullptr);
        memset(fake_rom, 0xEA, sizeof fake_rom);
        memcpy(fake_rom + 0x1000, "\x20\x97\xEE", 3);
        memcpy(fake_rom + 0x1100, "\xA9\x00\x85", 3);
        served_calls = 0;
        serve_result = 1;
    }
    void TearDown() override
    {
        traps_set_virtual_devices(0, nullptr);
        traps_shutdown();
    }
};

TEST_F(Traps, VirtualDevicesDecidesWhetherTrapsAreInTheRom)
{
    traps_add(&fake_trap_a);
    traps_add(&fake_trap_c);
    EXPECT_EQ(fake_rom[0x1000], 0x20);          // off: registered only
    traps_set_virtual_devices(1, nullptr);
    EXPECT_EQ(fake_rom[0x1000], TRAP_OPCODE);
    EXPECT_EQ(fake_rom[0x1001], 0x97);          // only the first byte changes
    EXPECT_EQ(fake_rom[0x1100], TRAP_OPCODE);
    fake_rom[0x1000] = 0x20;                    // someone put the byte back
    traps_set_virtual_devices(1, nullptr);      // on again: nothing installed twice
    EXPECT_EQ(fake_rom[0x1000], 0x20);
    fake_rom[0x1000] = TRAP_OPCODE;
    traps_set_virtual_devices(0, nullptr);
    EXPECT_EQ(fake_rom[0x1000], 0x20);
    EXPECT_EQ(fake_rom[0x1100], 0xA9);
    EXPECT_EQ(traps_get_virtual_devices(), 0);
}

TEST_F(Traps, WrongCheckBytesLeaveTheRomAlone)
{
    fake_rom[0x1102] = 0x86;
    traps_set_virtual_devices(1, nullptr);
    testing::internal::CaptureStdout();
    EXPECT_EQ(traps_add(&fake_trap_c), 0);      // registered anyway
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Incorrect checkbyte for trap `TrapC'.  Not installed."), std::string::npos) << out;
    EXPECT_EQ(fake_rom[0x1100], 0xA9);
    testing::internal::CaptureStdout();
    EXPECT_EQ(traps_remove(&fake_trap_c), 0);   // unregistered; the byte is not $02
    const std::string out2 = testing::internal::GetCapturedStdout();
    EXPECT_NE(out2.find("No trap `TrapC' installed?"), std::string::npos) << out2;
    EXPECT_EQ(fake_rom[0x1100], 0xA9);
    testing::internal::CaptureStdout();
    EXPECT_EQ(traps_remove(&fake_trap_c), -1);
    const std::string out3 = testing::internal::GetCapturedStdout();
    EXPECT_NE(out3.find("Trap `TrapC' not found."), std::string::npos) << out3;
}

TEST_F(Traps, HandlerAnswers)
{
    traps_set_virtual_devices(1, nullptr);
    traps_add(&fake_trap_a);
    traps_add(&fake_trap_c);
    maincpu_regs.pc = 0x1234;
    EXPECT_EQ(traps_handler(), -1);             // nothing registered here: a JAM
    maincpu_regs.pc = 0x1000;
    EXPECT_EQ(traps_handler(), 0);
    EXPECT_EQ(maincpu_regs.pc, 0x2000u);
    EXPECT_EQ(served_calls, 1);
    serve_result = 0;
    maincpu_regs.pc = 0x1100;
    EXPECT_EQ(traps_handler(), 0xA9 | (0x00 << 8) | (0x85 << 16));
    EXPECT_EQ(maincpu_regs.pc, 0x1100u);
}

TEST_F(Traps, TheNewestTrapAtAnAddressWins)
{
    traps_set_virtual_devices(1, nullptr);
    traps_add(&fake_trap_a);
    traps_add(&fake_trap_b);
    maincpu_regs.pc = 0x1000;
    EXPECT_EQ(traps_handler(), 0);
    EXPECT_EQ(maincpu_regs.pc, 0x3000u);
    EXPECT_EQ(traps_remove(&fake_trap_a), 0);   // the address alone names the trap
    maincpu_regs.pc = 0x1000;
    EXPECT_EQ(traps_handler(), 0);
    EXPECT_EQ(maincpu_regs.pc, 0x2000u);        // B went first; A is left
}

/* The CPU meeting trap opcodes in our test KERNAL. */

// Serial traps of the machine as the serial layer registers them.
int serial_served;
int serial_result = 1;
int serial_func(void)
{
    serial_served++;
    return serial_result;
}
const trap_t serial_listen = { "SerialListen", 0xED24, 0xEDAB, { 0x20, 0x97, 0xEE }, serial_func,
                               c64mem_trap_rom_read, c64mem_trap_rom_store };

class TrapsOnCpu : public ::testing::Test {
protected:
    void SetUp() override
    {
        traps_shutdown();
        traps_set_virtual_devices(0, nullptr);
        ASSERT_EQ(load_file(TELK_FIXTURE_DIR "/testkernal.bin", c64mem_kernal_rom, C64_KERNAL_ROM_SIZE, 0), 0);
        memcpy(c64mem_kernal_trap_rom, c64mem_kernal_rom, C64_KERNAL_ROM_SIZE);
        mon_watch_flags.load = mon_watch_flags.store = 0;
        c64mem_initialize_memory();
        c64mem_zero_page_store(0, 0x2F);
        c64mem_zero_page_store(1, 0x37);           // configuration 7: the KERNAL is visible
        mem_cpu_open(&tc);
        saved_clk = maincpu_clk;
        serial_served = 0;
        serial_result = 1;
        // $1000: JSR $ED24; $1003: JMP $1003
        const uint8_t prog[] = { 0x20, 0x24, 0xED, 0x4C, 0x03, 0x10 };
        memcpy(c64mem_ram + 0x1000, prog, sizeof prog);
    }
    void TearDown() override
    {
        traps_set_virtual_devices(0, nullptr);
        traps_shutdown();
        mem_cpu_close(&tc);
        maincpu_clk = saved_clk;
    }
    // Runs from $1000 until the PC reaches stop; the cycles it took.
    uint32_t run_program(uint32_t stop)
    {
        tc.stop_pc = stop;
        maincpu_clk = 100;
        mem_cpu_run(&tc, 0x1000);
        return maincpu_clk - 100;
    }
    uint32_t saved_clk = 0;
    mem_cpu_t tc;
};

TEST_F(TrapsOnCpu, ServedTrapCostsTwoCyclesAndResumes)
{
    traps_add(&serial_listen);
    traps_set_virtual_devices(1, nullptr);
    ASSERT_EQ(c64mem_kernal_trap_rom[0xED24 - 0xE000], TRAP_OPCODE);
    EXPECT_EQ(c64mem_read(0xED24), 0x20);       // data reads see the unpatched image
    // JSR (6), the trap (2), RTS at the resume address $EDAB (6).
    EXPECT_EQ(run_program(0x1003), 6u + 2u + 6u);
    EXPECT_EQ(serial_served, 1);
    EXPECT_EQ(tc.jams, 0);
}

TEST_F(TrapsOnCpu, DeclinedTrapRunsTheOriginalInstruction)
{
    traps_add(&serial_listen);
    traps_set_virtual_devices(1, nullptr);
    serial_result = 0;
    // JSR $ED24 (6), the unpatched JSR $EE97 (6), RTS (6), RTS at $ED27 (6).
    EXPECT_EQ(run_program(0x1003), 24u);
    EXPECT_EQ(serial_served, 1);
    EXPECT_EQ(tc.jams, 0);
}

// The RAM expansions take fast fetch away from the RAM they bank, not from
// the KERNAL: its fetches still come from the execution copy with the traps.
TEST_F(TrapsOnCpu, TrapsFireWithTheRamExpansionsOn)
{
    traps_add(&serial_listen);
    traps_set_virtual_devices(1, nullptr);
    for (int which = 0; which < 3; which++) {
        ASSERT_EQ(cpu_lines::only(which), 0);
        c64mem_initialize_memory();
        c64mem_zero_page_store(0, 0x2F);
        c64mem_zero_page_store(1, 0x37);
        for (uint16_t a = 0x1000; a < 0x1006; a++) {
            c64mem_store(a, c64mem_ram[a]);     // the program into the RAM the expansion shows
        }
        serial_served = 0;
        EXPECT_EQ(run_program(0x1003), 14u);
        EXPECT_EQ(serial_served, 1);
    }
    ASSERT_EQ(cpu_lines::only(-1), 0);
    c64mem_initialize_memory();
}

TEST_F(TrapsOnCpu, TrapOpcodeOutsideTheKernalIsAJam)
{
    traps_add(&serial_listen);
    traps_set_virtual_devices(1, nullptr);
    c64mem_zero_page_store(1, 0x35);             // configuration 5: RAM at $E000
    c64mem_ram[0xED24] = TRAP_OPCODE;
    run_program(0xFFFFFFFF);
    EXPECT_EQ(tc.jams, 1);
    EXPECT_EQ(tc.jam_pc, 0xED24u);
    EXPECT_EQ(serial_served, 0);
}

TEST_F(TrapsOnCpu, UnregisteredTrapOpcodeIsAJam)
{
    c64mem_kernal_trap_rom[0xED24 - 0xE000] = TRAP_OPCODE;
    c64mem_initialize_memory();
    c64mem_zero_page_store(0, 0x2F);
    c64mem_zero_page_store(1, 0x37);
    run_program(0xFFFFFFFF);
    EXPECT_EQ(tc.jams, 1);
    EXPECT_EQ(tc.jam_pc, 0xED24u);
}

} // namespace
