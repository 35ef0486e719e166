// The computer's CPU loop on the real memory map: the reset taken at the
// first pass, a run that leaves the KERNAL at $FFFF and continues at $0000
// (the fetch cells must not keep pointing into the KERNAL copy), and a
// memory configuration change in the middle of a code page.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "machine/c64mem.h"
#include "machine/maincpu.h"

namespace {

struct seen_t {
    maincpu_regs_t regs;
    uint32_t clk;
};

std::vector<uint32_t> capture_clocks;   // when to look, ascending
std::vector<seen_t> seen;
std::jmp_buf leave_loop;
alarm_t *capture_alarm;

// Runs with the registers exported; the last one leaves the loop.
void capture_trap(uint16_t, void *)
{
    seen.push_back({maincpu_regs, maincpu_clk});
    if (seen.size() == capture_clocks.size()) {
        std::longjmp(leave_loop, 1);
    }
}

void capture_alarm_cb(uint32_t, void *)
{
    interrupt_request_trap(capture_trap, nullptr);
    size_t next = seen.size() + 1;
    if (next < capture_clocks.size()) {
        alarm_set(capture_alarm, capture_clocks[next]);
    } else {
        alarm_unset(capture_alarm);
    }
}

// Starts the main loop (which takes its reset first) and stops it at the
// first instruction boundaries at or after the given clocks.
void run_main_loop(std::vector<uint32_t> clocks)
{
    maincpu_int_status_alloc();
    maincpu_int_status_init();
    if (maincpu_alarm_context == nullptr) {
        maincpu_alarm_context = alarm_context_new("MainCPU");   // lives as long as the program
    }
    capture_clocks = std::move(clocks);
    seen.clear();
    capture_alarm = alarm_new(maincpu_alarm_context, "Capture", capture_alarm_cb, nullptr);
    alarm_set(capture_alarm, capture_clocks[0]);
    maincpu_clk = 0;
    if (setjmp(leave_loop) == 0) {
        maincpu_main_loop();
    }
    alarm_destroy(capture_alarm);
    maincpu_int_status_free();
}

// The KERNAL as fetched and as read.
void kernal_fill(uint8_t value)
{
    std::memset(c64mem_kernal_rom, value, C64_KERNAL_ROM_SIZE);
    std::memset(c64mem_kernal_trap_rom, value, C64_KERNAL_ROM_SIZE);
}

void kernal_put(uint16_t addr, const std::vector<uint8_t> &bytes)
{
    for (size_t i = 0; i < bytes.size(); i++) {
        c64mem_kernal_rom[(addr + i) & 0x1FFF] = bytes[i];
        c64mem_kernal_trap_rom[(addr + i) & 0x1FFF] = bytes[i];
    }
}

TEST(MainCpuLoop, ResetAtStartAndRunPastTheTopOfMemory)
{
    // NOPs everywhere, the reset and BRK vectors $EAEA, where a JMP $FFF0
    // sends the CPU to the last 16 bytes.
    kernal_fill(0xEA);
    kernal_put(0xEAEA, {0x4C, 0xF0, 0xFF});
    std::memset(c64mem_ram, 0, C64_RAM_SIZE);

    run_main_loop({6, 45});
    ASSERT_EQ(seen.size(), 2u);

    // The reset made the clock 6 and loaded PC from $FFFC; the trap asked for
    // at clock 6 is served after the first instruction (JMP $FFF0, 3 cycles).
    const seen_t &first = seen[0];
    EXPECT_EQ(first.regs.pc, 0xFFF0u);
    EXPECT_EQ(first.clk, 9u);
    EXPECT_EQ(first.regs.a, 0);
    EXPECT_EQ(first.regs.x, 0);
    EXPECT_EQ(first.regs.y, 0);
    EXPECT_EQ(first.regs.sp, 0);
    EXPECT_EQ(first.regs.p & P_INTERRUPT, 0);
    EXPECT_EQ(first.regs.z, 0);   // Z reads as set

    // 16 NOPs to $FFFF, then $0000 (the CPU port's direction register, 0:
    // a BRK) through the page-0 handler; BRK pushed $0002 and went to $EAEA.
    const seen_t &second = seen[1];
    EXPECT_EQ(second.clk, 9u + 16 * 2 + 7);
    EXPECT_EQ(second.regs.pc, 0xEAEAu);
    EXPECT_EQ(second.regs.sp, 0xFD);
    EXPECT_EQ(c64mem_ram[0x0100], 0x00);
    EXPECT_EQ(c64mem_ram[0x01FF], 0x02);
}

TEST(MainCpuLoop, BankingOutTheKernalUnderTheRunningCode)
{
    // From the KERNAL at $E000: make the port an output and switch to RAM at
    // $E000-$FFFF. The next instruction, at $E008, comes from RAM.
    kernal_fill(0xEA);
    kernal_put(0xFFFC, {0x00, 0xE0});
    kernal_put(0xE000, {0xA9, 0x2F, 0x85, 0x00, 0xA9, 0x35, 0x85, 0x01,   // LDA #$2F STA $00 LDA #$35 STA $01
                        0xA9, 0x11, 0x4C, 0x0A, 0xE0});                   // LDA #$11 JMP *
    std::memset(c64mem_ram, 0, C64_RAM_SIZE);
    const uint8_t ram_code[] = {0xA9, 0x22, 0x4C, 0x0A, 0xE0};          // LDA #$22 JMP *
    std::memcpy(c64mem_ram + 0xE008, ram_code, sizeof ram_code);

    run_main_loop({100});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].regs.a, 0x22);
    EXPECT_EQ(seen[0].regs.pc, 0xE00Au);
    EXPECT_EQ(c64mem_config, 5);
}

}  // namespace
