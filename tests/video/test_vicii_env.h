// The VIC-II tests' machine: the chip on a canvas of its own, the "MainCPU"
// alarms, the main interrupt status and a 6510 on a small bus (the chip's
// registers at $D000-$D3FF, bank 0 stores through the chip, colour RAM at
// $D800, a CIA with idle ports at $DC00), set up once per program and
// reset for every test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/init.h"
#include "video/viciitypes.h"

namespace vicii_test {

enum { PAL = -1, NTSC = -2, NTSC_OLD = -3 };

// Video standard and border mode, clock 0, chip reset and powered up,
// RAM, colour RAM and character ROM cleared, interrupt status reset.
void chip_reset(int standard = PAL, int border_mode = 0);

// Clock of a cycle of a raster line in frame 0.
uint32_t clk_at(int line, int cycle);

// Advances the clock one cycle at a time without CPU accesses, running the
// due alarms before each cycle as the CPU loop does between instructions.
// The "last instruction" seen by the fetch alarm is a NOP.
void idle_to(uint32_t clk);

// The cycles the chip took from the CPU since the last call (from the
// interrupt status' steal records of the running "instruction").
struct steal_t {
    uint32_t start;
    uint32_t num;
};
std::vector<steal_t> take_steals();

// A register write as the CPU's bus makes it in the write cycle `clk`
// (the handler runs one cycle later), with the read-modify-write flag.
void cpu_store(uint16_t addr, uint8_t value, uint32_t clk, int rmw = 0);
// A register read in cycle `clk`.
uint8_t cpu_read(uint16_t addr, uint32_t clk);

// The 6510 on the test bus. Loads `code` at `addr`, starts there at clock
// `start` and runs until the PC reaches `stop_pc` or the clock passes
// `max_clk`. `marks` (PCs) record the clock each time the CPU is about to
// execute the instruction there. Returns the clock at the stop.
struct cpu_run_t {
    uint32_t clk;
    int stopped;                       // reached stop_pc
    std::vector<uint32_t> mark_clks;   // in order of execution
};
cpu_run_t cpu_run(const std::vector<uint8_t> &code, uint16_t addr, uint32_t start, uint16_t stop_pc,
                  uint32_t max_clk, const std::vector<uint16_t> &marks = {});
// Loads an assembled fixture (a raw binary from tests/fixtures) at addr.
std::vector<uint8_t> load_fixture(const char *name);

// Each test starts from a reset PAL chip; the picture goes nowhere.
class VicTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_video_disabled_ = video_disabled_mode;
        video_disabled_mode = 1;
        chip_reset();
    }
    void TearDown() override { video_disabled_mode = saved_video_disabled_; }

private:
    int saved_video_disabled_ = 0;
};

} // namespace vicii_test
