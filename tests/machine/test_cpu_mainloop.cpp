// The computer's CPU loop on the real memory map: the reset taken at the
// first pass, and a run that leaves the KERNAL at $FFFF and continues at
// $0000 (the fetch cells must not keep pointing into the KERNAL copy).
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstring>

#include "machine/c64mem.h"
#include "machine/maincpu.h"

namespace {

struct seen_t {
    maincpu_regs_t regs;
    uint32_t clk;
};

seen_t first, second;
int traps_seen;
std::jmp_buf leave_loop;

// Runs with the registers exported; the second call leaves the loop.
void capture_trap(uint16_t, void *)
{
    seen_t &s = traps_seen == 0 ? first : second;
    s.regs = maincpu_regs;
    s.clk = maincpu_clk;
    if (++traps_seen == 2) {
        std::longjmp(leave_loop, 1);
    }
}

alarm_t *capture_alarm;

void capture_alarm_cb(uint32_t, void *)
{
    interrupt_request_trap(capture_trap, nullptr);
    if (traps_seen == 0 && capture_alarm->context->pending[capture_alarm->pending_idx].clk == 6) {
        alarm_set(capture_alarm, 45);
    } else {
        alarm_unset(capture_alarm);
    }
}

TEST(MainCpuLoop, ResetAtStartAndRunPastTheTopOfMemory)
{
    // KERNAL (as fetched and as read): NOPs, with the reset and BRK vectors
    // $EAEA, where a JMP $FFF0 sends the CPU to the last 16 bytes.
    std::memset(c64mem_kernal_rom, 0xEA, C64_KERNAL_ROM_SIZE);
    std::memset(c64mem_kernal_trap_rom, 0xEA, C64_KERNAL_ROM_SIZE);
    const uint8_t jmp[] = {0x4C, 0xF0, 0xFF};
    std::memcpy(c64mem_kernal_rom + 0x0AEA, jmp, sizeof jmp);
    std::memcpy(c64mem_kernal_trap_rom + 0x0AEA, jmp, sizeof jmp);
    std::memset(c64mem_ram, 0, C64_RAM_SIZE);

    maincpu_int_status_alloc();
    maincpu_int_status_init();
    if (maincpu_alarm_context == nullptr) {
        maincpu_alarm_context = alarm_context_new("MainCPU");   // lives as long as the program
    }
    capture_alarm = alarm_new(maincpu_alarm_context, "Capture", capture_alarm_cb, nullptr);
    alarm_set(capture_alarm, 6);
    traps_seen = 0;
    maincpu_clk = 0;

    if (setjmp(leave_loop) == 0) {
        maincpu_main_loop();
    }
    alarm_destroy(capture_alarm);
    maincpu_int_status_free();

    // The reset made the clock 6 and loaded PC from $FFFC; the trap asked for
    // at clock 6 is served after the first instruction (JMP $FFF0, 3 cycles).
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
    EXPECT_EQ(second.clk, 9u + 16 * 2 + 7);
    EXPECT_EQ(second.regs.pc, 0xEAEAu);
    EXPECT_EQ(second.regs.sp, 0xFD);
    EXPECT_EQ(c64mem_ram[0x0100], 0x00);
    EXPECT_EQ(c64mem_ram[0x01FF], 0x02);
}

}  // namespace
