/*
 * test_mem_snapshot.cpp - the memory map's snapshot modules "C64MEM" and
 * "C64ROM": round trips, older and hostile modules that leave memory as it
 * was, normalised expansion lines, and ROM images saved without traps.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/snapshot.h"
#include "machine/c64mem.h"
#include "machine/traps.h"
#include "monitor/monitor.h"
#include "support/temp_dir.h"

namespace {

// Writes memory snapshots to a file in a temporary directory, alters the machine, loads the file
// again and compares RAM, port, lines and ROMs with what they should be. Good modules come from
// the real writer, while odd ones are put together byte by byte with mem_body() and
// write_module(). Both end up at the same path, which read_back() opens to run the real reader.
// The ROM tests also use a KERNAL trap, because its opcode must stay in the execution copy without
// getting into the saved image.
int never(void)
{
    return 0;
}
// The three check bytes are the ones SetUp puts at offset 0x0D24 of the KERNAL, which is $ED24 -
// $E000. Change both together.
const trap_t listen_trap = { "SerialListen", 0xED24, 0xEDAB, { 0x20, 0x97, 0xEE }, never,
                             c64mem_trap_rom_read, c64mem_trap_rom_store };

// Gives each test known RAM and ROM contents with no trap installed, and leaves a plain machine
// with released lines behind.
class MemSnapshot : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.made());
        dir = tmp.path();
        path = dir + "/s.tsf";
        mon_watch_flags.load = mon_watch_flags.store = 0;
        // Old traps go before the ROMs are filled, so that the two KERNAL images start out equal.
        traps_shutdown();
        traps_set_virtual_devices(0, nullptr);
        c64mem_initialize_memory();
        for (int i = 0; i < C64_RAM_SIZE; i++) {
            // Mixing in the high byte makes pages differ as well as neighbours: $0000 holds 0 and
            // $0100 holds 1, so RAM restored at a shifted offset would show.
            c64mem_ram[i] = static_cast<uint8_t>(i ^ (i >> 8));
        }
        memset(c64mem_kernal_rom, 0xEA, C64_KERNAL_ROM_SIZE);
        memcpy(c64mem_kernal_rom + 0x0D24, "\x20\x97\xEE", 3);
        memcpy(c64mem_kernal_trap_rom, c64mem_kernal_rom, C64_KERNAL_ROM_SIZE);
        memset(c64mem_basic_rom, 0xBA, C64_BASIC_ROM_SIZE);
        memset(c64mem_chargen_rom, 0xC4, C64_CHARGEN_ROM_SIZE);
    }
    void TearDown() override
    {
        traps_set_virtual_devices(0, nullptr);
        traps_shutdown();
        c64io_port_lines.exrom = c64io_port_lines.game = 0;
        c64mem_initialize_memory();
    }
    // A snapshot file holding one hand-made module.
    void write_module(const char *name, uint8_t major, uint8_t minor, const std::vector<uint8_t> &body)
    {
        snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
        ASSERT_NE(s, nullptr);
        snapshot_module_t *m = snapshot_module_create(s, name, major, minor);
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(snapshot_module_write_byte_array(m, body.data(), static_cast<unsigned int>(body.size())), 0);
        ASSERT_EQ(snapshot_module_close(m), 0);
        ASSERT_EQ(snapshot_close(s), 0);
    }
    // Returns the reader's own result, or -2 if the file could not be opened, so a test expecting
    // -1 is not satisfied by a missing file. The early return is needed because a fatal gtest
    // assertion cannot be used in a function that returns a value.
    int read_back()
    {
        uint8_t major = 0, minor = 0;
        snapshot_t *s = snapshot_open(path.c_str(), &major, &minor, "C64");
        EXPECT_NE(s, nullptr);
        if (s == nullptr) {
            return -2;
        }
        const int r = c64mem_snapshot_read_module(s);
        snapshot_close(s);
        return r;
    }
    // The module starts with data before direction, the reverse of addresses 1 and 0, followed by
    // exrom, game, the RAM and three tail bytes. A smaller ram_bytes or tail = false gives a
    // truncated or an older module.
    static std::vector<uint8_t> mem_body(uint8_t data, uint8_t dir, uint8_t exrom, uint8_t game, uint8_t fill,
                                         size_t ram_bytes = C64_RAM_SIZE, bool tail = true)
    {
        std::vector<uint8_t> b = { data, dir, exrom, game };
        b.insert(b.end(), ram_bytes, fill);
        if (tail) {
            b.insert(b.end(), { 0x07, 0x17, dir });
        }
        return b;
    }
    test_support::temp_dir tmp{"memsnap"};
    std::string dir, path;
};

TEST_F(MemSnapshot, RoundTripWithRoms)
{
    c64mem_zero_page_store(0, 0x2F);
    c64mem_zero_page_store(1, 0x35);
    c64io_port_lines.exrom = 1;
    c64mem_config_changed();
    // Port data 0x35 gives 5 in its low three bits, and exrom adds 8.
    ASSERT_EQ(c64mem_config, 13);
    const std::vector<uint8_t> ram(c64mem_ram, c64mem_ram + C64_RAM_SIZE);
    const c64mem_cpu_port_t port = c64mem_cpu_port;

    snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(c64mem_snapshot_write_module(s, 1), 0);
    ASSERT_EQ(snapshot_close(s), 0);

    // Everything compared later is reset or wiped first, so the expected values can only have come
    // from the file.
    c64mem_initialize_memory();             // configuration 7, lines released
    memset(c64mem_ram, 0, C64_RAM_SIZE);
    memset(c64mem_basic_rom, 0, C64_BASIC_ROM_SIZE);
    memset(c64mem_chargen_rom, 0, C64_CHARGEN_ROM_SIZE);
    ASSERT_EQ(read_back(), 0);
    EXPECT_EQ(memcmp(c64mem_ram, ram.data(), C64_RAM_SIZE), 0);
    EXPECT_EQ(c64mem_cpu_port.dir, port.dir);
    EXPECT_EQ(c64mem_cpu_port.data, port.data);
    EXPECT_EQ(c64mem_cpu_port.data_out, port.data_out);
    // Direction 0x2F drives 0x25 of the stored 0x35. Bit 4 is an input that reads 1, which makes
    // 0x35 again.
    EXPECT_EQ(c64mem_zero_page_read(1), 0x35);
    EXPECT_EQ(c64io_port_lines.exrom, 1);
    EXPECT_EQ(c64mem_config, 13);
    EXPECT_EQ(c64mem_basic_rom[100], 0xBA);
    EXPECT_EQ(c64mem_chargen_rom[100], 0xC4);
}

TEST_F(MemSnapshot, ModuleWithoutThePortTailStillLoads)
{
    c64mem_cpu_port.data_out = 0x2A;
    // Data is 0x3F so that it differs from the preset 0x2A: if the loader drove the lines despite
    // direction 0, data_out would change.
    write_module("C64MEM", 0, 0, mem_body(0x3F, 0x00, 0, 0, 0x44, C64_RAM_SIZE, false));
    ASSERT_EQ(read_back(), 0);
    EXPECT_EQ(c64mem_ram[0x8000], 0x44);
    EXPECT_EQ(c64mem_cpu_port.data_out, 0x2A);   // all lines inputs: they keep their levels
}

// Any nonzero byte must become 1, since the lines are used as bits of the configuration number: 7
// + 8 + 16 = 31. An unreduced 0x05 in the exrom place would already add 40, past the 32 rows.
TEST_F(MemSnapshot, ExpansionLinesAreNormalised)
{
    write_module("C64MEM", 0, 0, mem_body(0x37, 0x2F, 0x05, 0x80, 0x00));
    ASSERT_EQ(read_back(), 0);
    EXPECT_EQ(c64io_port_lines.exrom, 1);
    EXPECT_EQ(c64io_port_lines.game, 1);
    EXPECT_EQ(c64mem_config, 31);
}

// The modules hold RAM bytes of 0x55 and settings for configuration 24 (port bits 0, exrom 8, game
// 16). If the reader applied any of this before finding the fault, the RAM, the configuration or
// exrom would show it.
TEST_F(MemSnapshot, BadModulesLeaveTheMachineAsItWas)
{
    const std::vector<uint8_t> ram(c64mem_ram, c64mem_ram + C64_RAM_SIZE);
    const struct {
        const char *name;
        uint8_t major, minor;
        std::vector<uint8_t> body;
        const char *message;
    } cases[] = {
        { "C64MEM", 0, 0, mem_body(0x30, 0x07, 1, 1, 0x55, 1000, false), nullptr },    // RAM cut short
        { "C64MEM", 0, 1, mem_body(0x30, 0x07, 1, 1, 0x55), "Snapshot module version (0.1) newer than 0.0." },
        { "C64MEM", 1, 0, mem_body(0x30, 0x07, 1, 1, 0x55), "Snapshot module version (1.0) newer than 0.0." },
        { "OTHER", 0, 0, mem_body(0x30, 0x07, 1, 1, 0x55), nullptr },                 // no C64MEM at all
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write_module(c.name, c.major, c.minor, c.body);
        // The version message is printed to standard output, so it is captured around the load;
        // cases without a message check only the result and the machine.
        testing::internal::CaptureStdout();
        EXPECT_EQ(read_back(), -1);
        const std::string out = testing::internal::GetCapturedStdout();
        if (c.message != nullptr) {
            EXPECT_NE(out.find(c.message), std::string::npos) << out;
        }
        EXPECT_EQ(memcmp(c64mem_ram, ram.data(), C64_RAM_SIZE), 0);
        EXPECT_EQ(c64mem_config, 7);
        EXPECT_EQ(c64io_port_lines.exrom, 0);
    }
}

TEST_F(MemSnapshot, RomModuleSavedWithoutTrapsAndRestoredWithThem)
{
    traps_add(&listen_trap);
    traps_set_virtual_devices(1, nullptr);
    ASSERT_EQ(c64mem_kernal_trap_rom[0x0D24], TRAP_OPCODE);
    snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(c64mem_snapshot_write_module(s, 1), 0);
    ASSERT_EQ(snapshot_close(s), 0);
    // Saving must not disturb the running machine: virtual devices stay on and the opcode stays in
    // the execution copy.
    EXPECT_EQ(traps_get_virtual_devices(), 1);
    EXPECT_EQ(c64mem_kernal_trap_rom[0x0D24], TRAP_OPCODE);

    uint8_t major = 0, minor = 0;
    s = snapshot_open(path.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    // The module is opened by hand to see the raw bytes in the file, which begin with the KERNAL.
    // Going through the loader would put the trap back and hide them.
    snapshot_module_t *m = snapshot_module_open(s, "C64ROM", &major, &minor);
    ASSERT_NE(m, nullptr);
    std::vector<uint8_t> kernal(C64_KERNAL_ROM_SIZE);
    ASSERT_EQ(snapshot_module_read_byte_array(m, kernal.data(), C64_KERNAL_ROM_SIZE), 0);
    EXPECT_EQ(kernal[0x0D24], 0x20);          // the image without its trap opcode
    snapshot_module_close(m);
    snapshot_close(s);

    memset(c64mem_kernal_trap_rom, 0, C64_KERNAL_ROM_SIZE);
    // Both images are wiped, but the opcode stays where an installed trap has it. The 0xEA bytes
    // expected below must therefore come from the file, in the execution copy too.
    c64mem_kernal_trap_rom[0x0D24] = TRAP_OPCODE;
    memset(c64mem_kernal_rom, 0, C64_KERNAL_ROM_SIZE);
    ASSERT_EQ(read_back(), 0);
    EXPECT_EQ(c64mem_kernal_rom[0x0D24], 0x20);
    EXPECT_EQ(c64mem_kernal_rom[0], 0xEA);
    EXPECT_EQ(c64mem_kernal_trap_rom[0], 0xEA);
    EXPECT_EQ(c64mem_kernal_trap_rom[0x0D24], TRAP_OPCODE);   // put back into the new image
    EXPECT_EQ(traps_get_virtual_devices(), 1);
}

TEST_F(MemSnapshot, ShortRomModuleKeepsTheRoms)
{
    snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    // With 0 the writer leaves the ROMs out, so the C64ROM module made by hand below is the one
    // the reader finds.
    ASSERT_EQ(c64mem_snapshot_write_module(s, 0), 0);
    snapshot_module_t *m = snapshot_module_create(s, "C64ROM", 0, 0);
    ASSERT_NE(m, nullptr);
    // The KERNAL part is complete, but BASIC ends after 100 bytes. The load must fail without
    // installing even the complete KERNAL, so the ROMs change all together or not at all.
    std::vector<uint8_t> part(C64_KERNAL_ROM_SIZE + 100, 0x11);
    ASSERT_EQ(snapshot_module_write_byte_array(m, part.data(), static_cast<unsigned int>(part.size())), 0);
    ASSERT_EQ(snapshot_module_close(m), 0);
    ASSERT_EQ(snapshot_close(s), 0);
    EXPECT_EQ(read_back(), -1);
    EXPECT_EQ(c64mem_kernal_rom[0], 0xEA);
    EXPECT_EQ(c64mem_kernal_trap_rom[0], 0xEA);
    EXPECT_EQ(c64mem_basic_rom[0], 0xBA);
}

} // namespace
