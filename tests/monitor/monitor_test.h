/*
 * monitor_test.h - the monitor tests' computer: 64 KB of RAM behind the
 * monitor interface and a 6502 register record, no drives; sessions typed
 * on the console and lines executed outside one.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "machine/maincpu.h"
#include "monitor/mon_internal.h"
#include "support/temp_dir.h"

namespace monitor_test {

inline uint8_t ram[0x10000];
inline maincpu_regs_t regs;

// The CPU's read counts the bytes it was asked for, as an acknowledging
// chip register would notice; the peek only looks.
inline unsigned int ram_reads;
inline uint8_t ram_read(int, uint16_t addr, void *)
{
    ram_reads++;
    return ram[addr];
}
inline uint8_t ram_peek(int, uint16_t addr, void *) { return ram[addr]; }
inline void ram_store(int, uint16_t addr, uint8_t value, void *) { ram[addr] = value; }

class MonitorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (unsigned int i = 0; i < 0x10000; i++) {
            ram[i] = static_cast<uint8_t>(i & 0xFF);
        }
        regs = maincpu_regs_t{};
        regs.pc = 0xC000;
        mi = monitor_interface_t{};
        mi.cpu_regs = &regs;
        mi.bank_read = ram_read;
        mi.bank_peek = ram_peek;
        ram_reads = 0;
        mi.bank_store = ram_store;
        mon_init_cpu_type_6502(&type6502);
        start_monitor();
    }
    void TearDown() override { mon_shutdown(); }

    void start_monitor()
    {
        monitor_interface_t *drives[4] = {nullptr, nullptr, nullptr, nullptr};
        mon_cpu_type_t *types[] = {&type6502, nullptr};
        mon_init(&mi, drives, types);
    }

    // Types the lines on the console of one session; what it printed.
    std::string session(const std::vector<std::string> &lines)
    {
        std::string input;
        for (const std::string &l : lines) {
            input += l + "\n";
        }
        const std::string name = dir.file("input");
        std::ofstream(name) << input;
        EXPECT_NE(freopen(name.c_str(), "r", stdin), nullptr);
        testing::internal::CaptureStdout();
        mon_current_space = e_comp_space;
        mon_enter(regs.pc);
        fflush(stdout);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(freopen("/dev/null", "r", stdin), nullptr);
        return out;
    }

    // Output of one line executed outside a session.
    std::string run(const char *line)
    {
        mon_take_output();
        mon_parse_and_execute(line);
        return mon_take_output();
    }

    test_support::temp_dir dir{"monitor"};
    monitor_interface_t mi{};
    mon_cpu_type_t type6502{};
};

} // namespace monitor_test
