// LOAD and SAVE driven by the CPU through the serial trap sites of our test
// KERNAL: the kit's KERNAL in the memory map with the serial traps
// installed and the serial_io program at $C000 (load at $C000, save at
// $C003, both ending in the loop at $C006).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/util.h"
#include "machine/c64.h"
#include "machine/c64mem.h"
#include "machine/maincpu.h"
#include "machine/test_mem_cpu.h"
#include "machine/traps.h"
#include "monitor/monitor.h"
#include "storage/serial.h"
#include "storage_test.h"

namespace serial_cpu_test {

constexpr uint16_t LOAD = 0xC000;
constexpr uint16_t SAVE = 0xC003;

struct kernal_cpu_t {
    // The machine's serial traps on the kit's KERNAL; the devices in the
    // table are the caller's.
    void open()
    {
        mon_watch_flags.load = mon_watch_flags.store = 0;
        traps_shutdown();
        traps_set_virtual_devices(0, nullptr);
        ASSERT_EQ(load_file(TELK_FIXTURE_DIR "/testkernal.bin", c64mem_kernal_rom, C64_KERNAL_ROM_SIZE, 0), 0);
        memcpy(c64mem_kernal_trap_rom, c64mem_kernal_rom, C64_KERNAL_ROM_SIZE);
        c64mem_initialize_memory();
        c64mem_zero_page_store(0, 0x2F);
        c64mem_zero_page_store(1, 0x37);
        const std::vector<uint8_t> io = storage_test::read_file(TELK_FIXTURE_DIR "/serial_io.bin");
        ASSERT_FALSE(io.empty());
        memcpy(c64mem_ram + 0xC000, io.data(), io.size());
        serial_set_truedrive(0);
        serial_iec_init(0xA4);
        c64mem_ram[0x90] = 0;
        traps_set_virtual_devices(1, nullptr);
        ASSERT_EQ(serial_init(c64_serial_traps), 0);
        mem_cpu_open(&tc);
        saved_clk = maincpu_clk;
        opened = true;
    }
    void close()
    {
        if (!opened) {
            return;
        }
        serial_remove_traps();
        traps_set_virtual_devices(0, nullptr);
        traps_shutdown();
        mem_cpu_close(&tc);
        maincpu_clk = saved_clk;
        opened = false;
    }
    // Runs the load or the save on a unit with a file name.
    void run(uint16_t entry, const std::string &name, uint8_t unit = 8)
    {
        c64mem_ram[0xBA] = unit;
        c64mem_ram[0xB7] = static_cast<uint8_t>(name.size());
        memcpy(c64mem_ram + 0xC200, name.data(), name.size());
        tc.stop_pc = 0xC006;
        mem_cpu_run(&tc, entry);
        ASSERT_EQ(tc.jams, 0);
        ASSERT_EQ(maincpu_regs.pc, 0xC006u);
    }
    // The save's memory range: from, up to (not including) to.
    static void save_range(uint16_t from, uint16_t to)
    {
        c64mem_ram[0xC1F0] = from & 0xFF;
        c64mem_ram[0xC1F1] = from >> 8;
        c64mem_ram[0xC1F2] = to & 0xFF;
        c64mem_ram[0xC1F3] = to >> 8;
    }
    // The end address a load left in $AE/$AF.
    static unsigned int load_end() { return c64mem_ram[0xAE] | (c64mem_ram[0xAF] << 8); }

    uint32_t saved_clk = 0;
    mem_cpu_t tc;
    bool opened = false;
};

} // namespace serial_cpu_test
