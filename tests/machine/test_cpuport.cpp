/*
 * test_cpuport.cpp - the 6510's port at $00/$01: read values, the charge
 * and fading of bits 6 and 7, the datasette lines as the port reads them,
 * and what lands in RAM at $00/$01.
 */
#include <gtest/gtest.h>

#include <vector>

#include "machine/c64mem.h"
#include "machine/maincpu.h"
#include "video/vicii.h"
#include "monitor/monitor.h"

namespace {

class CpuPort : public ::testing::Test {
protected:
    void SetUp() override
    {
        mon_watch_flags.load = mon_watch_flags.store = 0;
        saved_clk = maincpu_clk;
        maincpu_clk = 1000;
        c64mem_set_vbank(0);
        c64mem_initialize_memory();
        c64mem_set_tape_sense(0);
    }
    void TearDown() override
    {
        c64mem_set_tape_sense(0);
        maincpu_clk = saved_clk;
    }
    static void w(uint16_t addr, uint8_t v) { c64mem_zero_page_store(addr, v); }
    static uint8_t r(uint16_t addr) { return c64mem_zero_page_read(addr); }
    uint32_t saved_clk = 0;
};

TEST_F(CpuPort, ReadValuesAfterWrites)
{
    const struct {
        std::vector<std::pair<uint16_t, uint8_t>> writes;
        uint8_t dir, data;
    } cases[] = {
        { {}, 0x00, 0x1F },                                  // reset: motor input reads 0
        { { { 0, 0xFF } }, 0xFF, 0x3F },                     // no charge: only written as outputs later
        { { { 0, 0x2F }, { 1, 0x37 } }, 0x2F, 0x37 },        // the KERNAL's setting
        { { { 0, 0x2F }, { 1, 0x07 } }, 0x2F, 0x17 },        // motor driven low, bit 4 pulled up
        { { { 0, 0x07 }, { 1, 0x00 } }, 0x07, 0x18 },        // bits 3 and 4: last level / pull-up
        { { { 0, 0xFF }, { 1, 0x00 }, { 0, 0x00 } }, 0x00, 0x17 },  // bit 3 keeps its driven 0
    };
    for (const auto &c : cases) {
        c64mem_initialize_memory();
        for (const auto &wr : c.writes) {
            w(wr.first, wr.second);
        }
        EXPECT_EQ(r(0), c.dir);
        EXPECT_EQ(r(1), c.data);
    }
}

TEST_F(CpuPort, ChargedBitsFadeAfterTheirDeadline)
{
    w(0, 0xC0);
    w(1, 0xFF);
    maincpu_clk = 5000;
    w(0, 0x00);
    EXPECT_EQ(r(1), 0xDF);           // bits 6 and 7 still charged, motor input 0
    maincpu_clk = 5000 + 350000;
    EXPECT_EQ(r(1), 0xDF);           // not yet past the deadline
    maincpu_clk = 5000 + 350001;
    EXPECT_EQ(r(1), 0x1F);
    EXPECT_EQ(c64mem_cpu_port.charged_bit6, 0);
    EXPECT_EQ(c64mem_cpu_port.fading_bit7, 0);
}

TEST_F(CpuPort, DrivingABitAgainCancelsItsFade)
{
    w(0, 0xC0);
    w(1, 0xC0);
    w(0, 0x00);
    w(0, 0xC0);                      // outputs again: charge kept, no fade
    maincpu_clk += 1000000;
    EXPECT_EQ(r(1) & 0xC0, 0xC0);
}

// Bit 7 fades while bit 6 stays an output with its charge: a stale
// deadline of bit 6 from an earlier fade must not take its charge.
TEST_F(CpuPort, EachBitFadesOnItsOwnDeadline)
{
    w(0, 0x40);
    w(1, 0x40);
    w(0, 0x00);                      // bit 6 starts fading, deadline clk + 350000
    w(0, 0x40);                      // driven again: its old deadline stays behind
    maincpu_clk += 400000;           // bit 6's stale deadline is now in the past
    w(0, 0xC0);
    w(1, 0xC0);
    w(0, 0x40);                      // only bit 7 fades now
    EXPECT_EQ(r(1) & 0xC0, 0xC0);
    EXPECT_EQ(c64mem_cpu_port.charged_bit6, 1);
    maincpu_clk += 350001;
    EXPECT_EQ(r(1) & 0xC0, 0x40);
}

TEST_F(CpuPort, ClockRebaseEndsAFadeAfterTwoRebasesAndClampsDeadlines)
{
    w(0, 0x80);
    w(1, 0x80);
    maincpu_clk = 100;
    w(0, 0x00);
    EXPECT_EQ(c64mem_cpu_port.fade_clk_bit7, 100u + 350000u);
    c64mem_port_fade_clk_overflow(300000, nullptr);
    EXPECT_EQ(c64mem_cpu_port.fade_clk_bit7, 50100u);
    EXPECT_EQ(c64mem_cpu_port.fading_bit7, 2);
    EXPECT_EQ(c64mem_cpu_port.charged_bit7, 1);
    c64mem_cpu_port.fade_clk_bit6 = 10;             // a stale deadline below the amount
    c64mem_port_fade_clk_overflow(300000, nullptr);
    EXPECT_EQ(c64mem_cpu_port.fading_bit7, 0);      // second rebase: the fade ends
    EXPECT_EQ(c64mem_cpu_port.charged_bit7, 0);
    EXPECT_EQ(c64mem_cpu_port.fade_clk_bit7, 0u);   // clamped, not wrapped
    EXPECT_EQ(c64mem_cpu_port.fade_clk_bit6, 0u);
}

TEST_F(CpuPort, PortStoresPutTheBusByteIntoRam)
{
    c64mem_ram[0x3FFF] = 0xA5;       // what the VIC-II has on the bus here
    const uint8_t bus = vicii_phi1_byte();
    ASSERT_NE(bus, 0x2F);
    w(0, 0x2F);
    EXPECT_EQ(c64mem_ram[0], bus);
    w(1, 0x36);
    EXPECT_EQ(c64mem_ram[1], bus);
    EXPECT_EQ(r(0), 0x2F);
    w(0x42, 0x99);                   // the rest of page 0 is plain RAM
    EXPECT_EQ(c64mem_ram[0x42], 0x99);
    EXPECT_EQ(r(0x42), 0x99);
    EXPECT_EQ(c64mem_zero_page_read(0x1042), 0x99);   // only the low 8 bits count
}

TEST_F(CpuPort, TapeSenseAndMotorLines)
{
    c64mem_set_tape_sense(1);
    EXPECT_EQ(r(1), 0x0F);           // a pressed button reads 0 on bit 4
    w(0, 0x10);                      // bit 4 an output: the button is not seen
    EXPECT_EQ(r(1) & 0x10, 0x10);
    c64mem_set_tape_sense(0);
    w(0, 0x20);
    w(1, 0x20);
    EXPECT_EQ(r(1) & 0x20, 0x20);    // motor line driven high reads high
}

TEST_F(CpuPort, PortWritesSwitchTheConfiguration)
{
    w(0, 0x07);
    w(1, 0x00);
    EXPECT_EQ(c64mem_config, 0);
    w(1, 0x05);
    EXPECT_EQ(c64mem_config, 5);
    w(0, 0x00);                      // all inputs read 1
    EXPECT_EQ(c64mem_config, 7);
    c64mem_set_exrom_from_tpi(0);    // TPI drives EXROM active low
    EXPECT_EQ(c64io_port_lines.exrom, 1);
    EXPECT_EQ(c64mem_config, 15);
    c64mem_set_exrom_from_tpi(1);
    EXPECT_EQ(c64mem_config, 7);
}

} // namespace
