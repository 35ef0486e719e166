/*
 * fuzz_monitor_env.h - the monitor's fuzz targets' computer: 64 KB of RAM
 * behind the monitor interface and a 6502 register record, no drives.
 */
#pragma once

#include <cstdint>

#include "machine/maincpu.h"
#include "monitor/mon_internal.h"

namespace fuzz_monitor {

inline uint8_t ram[0x10000];
inline maincpu_regs_t regs;

inline uint8_t ram_read(int, uint16_t addr, void *) { return ram[addr]; }
inline void ram_store(int, uint16_t addr, uint8_t value, void *) { ram[addr] = value; }

// A fresh monitor on that computer (mon_shutdown ends it).
inline void start(void)
{
    static monitor_interface_t mi;
    static mon_cpu_type_t type6502;
    mi = monitor_interface_t{};
    mi.cpu_regs = &regs;
    mi.bank_read = ram_read;
    mi.bank_peek = ram_read;
    mi.bank_store = ram_store;
    mon_init_cpu_type_6502(&type6502);
    monitor_interface_t *drives[4] = {nullptr, nullptr, nullptr, nullptr};
    mon_cpu_type_t *types[] = {&type6502, nullptr};
    mon_init(&mi, drives, types);
}

} // namespace fuzz_monitor
