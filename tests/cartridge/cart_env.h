// Cartridge tests: a CRT file builder, raw image files, and a fixture with
// the cartridge settings, the main CPU's alarms and interrupt lines, the
// memory map's tables and no cartridge attached.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cartridge/cartridge.h"
#include "cartridge/expansions.h"
#include "core/resources.h"
#include "machine/alarm.h"
#include "machine/c64io.h"
#include "machine/c64mem.h"
#include "machine/interrupt.h"
#include "machine/maincpu.h"
#include "machine/mem.h"
#include "support/temp_dir.h"
#include "video/vicii.h"

namespace cart_test {

// A CRT file as the published format lays it out: the 64-byte header and
// CHIP packets, numbers big-endian.
struct crt_builder {
    std::vector<uint8_t> bytes;

    explicit crt_builder(int type, uint8_t exrom = 0, uint8_t game = 0)
    {
        const char sig[] = "C64 CARTRIDGE   ";
        bytes.assign(sig, sig + 16);
        put32(0x40);
        bytes.push_back(1);   // version 1.0
        bytes.push_back(0);
        put16(static_cast<unsigned int>(type));
        bytes.push_back(exrom);
        bytes.push_back(game);
        bytes.resize(32, 0);
        const char name[] = "TELK TEST";
        bytes.insert(bytes.end(), name, name + sizeof(name) - 1);
        bytes.resize(64, 0);
    }
    void put16(unsigned int v)
    {
        bytes.push_back(static_cast<uint8_t>(v >> 8));
        bytes.push_back(static_cast<uint8_t>(v));
    }
    void put32(unsigned int v)
    {
        put16(v >> 16);
        put16(v & 0xFFFF);
    }
    // A packet whose data is `fill` throughout but for its first byte,
    // which is `first` (so each chip is told apart from the next).
    crt_builder &chip(unsigned int bank, unsigned int load, unsigned int size, uint8_t fill, uint8_t first,
                      unsigned int size_field = 0xFFFFFFFF)
    {
        const char tag[] = "CHIP";
        bytes.insert(bytes.end(), tag, tag + 4);
        put32(size + 16);
        put16(0);
        put16(bank);
        put16(load);
        put16(size_field == 0xFFFFFFFF ? size : size_field);
        const size_t at = bytes.size();
        bytes.resize(at + size, fill);
        if (size > 0) {
            bytes[at] = first;
        }
        return *this;
    }
    crt_builder &chip(unsigned int bank, unsigned int load, unsigned int size, uint8_t fill)
    {
        return chip(bank, load, size, fill, fill);
    }
    crt_builder &cut(size_t drop)
    {
        bytes.resize(bytes.size() - drop);
        return *this;
    }
};

inline bool write_file(const std::string &path, const std::vector<uint8_t> &data)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    const bool ok = data.empty() || fwrite(data.data(), data.size(), 1, f) == 1;
    return fclose(f) == 0 && ok;
}

// The machine's side, once per process: alarm context, interrupt status,
// the cartridge settings and its alarm and NMI source.
inline void machine_side_once()
{
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    static uint32_t opinfo;
    maincpu_alarm_context = alarm_context_new("MainCPU");
    maincpu_int_status = interrupt_status_new();
    interrupt_status_init(maincpu_int_status, &opinfo);
    ASSERT_EQ(resources_init("C64"), 0);
    ASSERT_EQ(cart_register_resources(), 0);
    ASSERT_EQ(isepic_register_resources(), 0);
    cart_init();
}

inline int cart_nmi_holders()
{
    return maincpu_int_status->nnmi;
}

class CartTest : public ::testing::Test {
protected:
    test_support::temp_dir tmp{"cart"};

    void SetUp() override
    {
        machine_side_once();
        ASSERT_TRUE(tmp.made());
        ASSERT_EQ(resources_set_int("CartridgeReset", 0), 0);
        isepic_enabled = 0;
        isepic_switch = 0;
        cart_detach();
        // Both settings assigned: no half pair is left from an earlier test.
        ASSERT_EQ(resources_set_int("CartridgeType", CARTRIDGE_NONE), 0);
        ASSERT_EQ(resources_set_string("CartridgeFile", ""), 0);
        c64io_line_resources_clear();
        maincpu_clk = 1000;
        c64mem_set_vbank(0);
        c64mem_initialize_memory();
        cart_ack_nmi();
    }
    void TearDown() override
    {
        cart_detach();
        cart_ack_nmi();
        isepic_enabled = 0;
        isepic_switch = 0;
    }

    std::string file(const std::string &name, const std::vector<uint8_t> &data)
    {
        const std::string path = tmp.file(name);
        EXPECT_TRUE(write_file(path, data));
        return path;
    }
    std::string crt(const crt_builder &b, const std::string &name = "test.crt")
    {
        return file(name, b.bytes);
    }
    // CPU view of the current memory configuration.
    static uint8_t cpu_read(uint16_t addr)
    {
        return c64mem_read(addr);
    }
    // A CRT attached and the machine's map rebuilt as after its reset.
    void attach_crt(const crt_builder &b)
    {
        ASSERT_EQ(cart_attach(CARTRIDGE_CRT, crt(b).c_str()), 0);
        cart_init_config();
        cpu_port_default();
    }
    static void lines(int exrom, int game)
    {
        EXPECT_EQ(c64io_port_lines.exrom, exrom);
        EXPECT_EQ(c64io_port_lines.game, game);
    }
    // No device answered the read: the bus value.
    static bool open_bus_at(uint16_t addr)
    {
        return c64mem_read(addr) == vicii_read_phi1();
    }
    // The port's default: LORAM, HIRAM, CHAREN set.
    static void cpu_port_default()
    {
        c64mem_cpu_port.dir = 0x07;
        c64mem_cpu_port.data = 0x07;
        c64mem_config_changed();
    }
};

} // namespace cart_test
