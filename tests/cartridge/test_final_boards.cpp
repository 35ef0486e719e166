/*
 * test_final_boards.cpp - Final Cartridge I and III, KCS Power, Super
 * Snapshot V4 and V5, the Expert and Magic Formel: their registers and
 * windows against the banks, lines and NMI (every bank filled with its own
 * number), and their loaders.
 */
#include "cart_env.h"

#include "machine/mem.h"
#include "video/vicii.h"

using cart_test::CartTest;
using cart_test::crt_builder;

namespace {

// 16 KB banks: ROML bank n reads 0x10 + n, ROMH bank n 0x30 + n.
crt_builder banked16(int type, unsigned int banks)
{
    crt_builder b(type);
    for (unsigned int bank = 0; bank < banks; bank++) {
        b.chip(bank, 0x8000, 0x4000, static_cast<uint8_t>(0x10 + bank));
        std::fill(b.bytes.end() - 0x2000, b.bytes.end(), static_cast<uint8_t>(0x30 + bank));
    }
    return b;
}

class FinalBoards : public CartTest {};

TEST_F(FinalBoards, FinalCartridgeThreeRegisterAtDfff)
{
    attach_crt(banked16(CARTRIDGE_FINAL_III, 4));
    EXPECT_STREQ(c64io_roml_owner(), "Final V3");
    EXPECT_EQ(c64io_romh_owner(), nullptr);
    lines(1, 1);
    c64mem_store(0xDFFE, 0x10);
    lines(1, 1);
    EXPECT_EQ(cart_test::cart_nmi_holders(), 0);

    // $10: Ultimax, seen by the video chip too, and the NMI.
    c64mem_store(0xDFFF, 0x10);
    lines(0, 1);
    EXPECT_EQ(cart_memory.ultimax_phi1, 1);
    EXPECT_EQ(cart_memory.ultimax_phi2, 1);
    EXPECT_EQ(cart_test::cart_nmi_holders(), 1);
    EXPECT_EQ(c64mem_read(0xE000), 0x30);

    // Bank 2, 16 KB, bit 6 acknowledges the NMI; the I/O windows follow the bank.
    c64mem_store(0xDFFF, 0x42);
    lines(1, 1);
    EXPECT_EQ(cart_test::cart_nmi_holders(), 0);
    EXPECT_EQ(cart_memory.ultimax_phi1, 0);
    EXPECT_EQ(cpu_read(0x8000), 0x12);
    EXPECT_EQ(cpu_read(0xA000), 0x32);
    EXPECT_EQ(c64mem_read(0xDE05), 0x12);
    EXPECT_EQ(c64mem_read(0xDF05), 0x12);
    c64mem_store(0xDFFF, 0x21);
    lines(1, 0);
    EXPECT_EQ(cpu_read(0x8000), 0x11);
    c64mem_store(0xDFFF, 0x30);
    lines(0, 0);
    // The register stays at I/O-2 while the cartridge is off.
    EXPECT_EQ(c64mem_read(0xDF05), 0x10);

    // Exactly four 16 KB packets.
    EXPECT_EQ(cart_attach(CARTRIDGE_CRT, crt(banked16(CARTRIDGE_FINAL_III, 3)).c_str()), -1);
}

TEST_F(FinalBoards, FinalCartridgeOneAndKcsSwitchByAccess)
{
    attach_crt(banked16(CARTRIDGE_FINAL_I, 1));
    cart_trigger_nmi();
    EXPECT_EQ(c64mem_read(0xDE00), 0x10);
    lines(0, 0);
    EXPECT_EQ(cart_test::cart_nmi_holders(), 0);
    EXPECT_EQ(c64mem_read(0xDF00), 0x10);
    lines(1, 1);
    c64mem_store(0xDE10, 0);
    lines(0, 0);
    c64mem_store(0xDF10, 0);
    lines(1, 1);

    // KCS Power: the chips in either order.
    crt_builder kcs(CARTRIDGE_KCS_POWER);
    kcs.chip(0, 0xA000, 0x2000, 0x30);
    kcs.chip(0, 0x8000, 0x2000, 0x10);
    attach_crt(kcs);
    EXPECT_STREQ(c64io_romh_owner(), "KCS Power");
    lines(1, 0);
    EXPECT_EQ(c64mem_read(0xDE02), 0x10);
    lines(0, 0);
    EXPECT_EQ(c64mem_read(0xDE00), 0x10);
    lines(1, 0);
    c64mem_store(0xDE00, 0);
    lines(1, 1);
    EXPECT_EQ(cpu_read(0xA000), 0x30);
    // I/O-2 is RAM; a read with bit 7 gives Ultimax with the NMI acknowledged.
    c64mem_store(0xDF10, 0x5A);
    c64mem_store(0xDF90, 0x3C);
    EXPECT_EQ(c64mem_read(0xDF10), 0x5A);
    lines(1, 1);
    cart_trigger_nmi();
    EXPECT_EQ(c64mem_read(0xDF90), 0x3C);
    lines(0, 1);
    EXPECT_EQ(cart_test::cart_nmi_holders(), 0);
    // A store in Ultimax keeps it.
    c64mem_store(0xDF11, 0x66);
    lines(0, 1);
    EXPECT_EQ(c64mem_read(0xDF11), 0x66);
}

TEST_F(FinalBoards, SuperSnapshotFourToggles)
{
    // Raw 32 KB: two 16 KB banks, starting in 16 KB bank 1.
    std::vector<uint8_t> raw = { 0x00, 0x80 };
    for (uint8_t v : { 0x10, 0x30, 0x11, 0x31 }) {
        raw.insert(raw.end(), 0x2000, v);
    }
    ASSERT_EQ(cart_attach(CARTRIDGE_SUPER_SNAPSHOT, file("ss4.bin", raw).c_str()), 0);
    cart_init_config();
    cpu_port_default();
    EXPECT_EQ(cpu_read(0x8000), 0x11);
    EXPECT_EQ(cpu_read(0xA000), 0x31);
    EXPECT_EQ(c64mem_read(0xDF01), 0xFF);

    // One below the register: export RAM and Ultimax; one above: off again.
    c64mem_store(0xDF01, 0xFE);
    lines(0, 1);
    EXPECT_EQ(cart_memory.export_ram, 1);
    EXPECT_EQ(c64mem_read(0xDF01), 0xFE);
    c64mem_store(0xDF01, 0x10);
    lines(0, 1);
    c64mem_store(0xDF01, 0xFF);
    lines(1, 1);
    EXPECT_EQ(cart_memory.export_ram, 0);
    EXPECT_EQ(cpu_read(0x8000), 0x11);

    // $DF00 commands.
    const struct {
        uint8_t value;
        int exrom, game, export_ram;
        uint8_t roml;
    } cases[] = {
        { 0x00, 0, 1, 1, 0 }, { 0x01, 1, 0, 0, 0x10 }, { 0x09, 0, 0, 0, 0 }, { 0x86, 1, 1, 0, 0x11 },
        { 0x02, 1, 1, 0, 0x10 }, { 0x03, 1, 0, 0, 0x10 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        c64mem_store(0xDF00, c.value);
        lines(c.exrom, c.game);
        EXPECT_EQ(cart_memory.export_ram, c.export_ram);
        if (c.roml) {
            EXPECT_EQ(cpu_read(0x8000), c.roml);
        }
    }
    // I/O-1 is export RAM; other I/O-2 addresses show the ROM.
    c64mem_store(0xDE10, 0x66);
    EXPECT_EQ(c64mem_read(0xDE10), 0x66);
    EXPECT_EQ(c64mem_read(0xDF10), 0x10);
}

TEST_F(FinalBoards, SuperSnapshotFiveBanksRomAndRam)
{
    crt_builder b = banked16(CARTRIDGE_SUPER_SNAPSHOT_V5, 4);
    attach_crt(b);
    lines(1, 1);
    EXPECT_EQ(cpu_read(0x8000), 0x10);
    c64mem_store(0xDE00, 0x16);
    lines(1, 1);
    EXPECT_EQ(cpu_read(0x8000), 0x13);
    EXPECT_EQ(cpu_read(0xA000), 0x33);
    EXPECT_EQ(c64mem_read(0xDE05), 0x13);
    cart_trigger_nmi();
    c64mem_store(0xDE01, 0x03);
    lines(1, 0);
    EXPECT_EQ(cart_test::cart_nmi_holders(), 0);

    // Bit 1 clear: Ultimax for the CPU only, export RAM bank b.
    c64mem_store(0xDE00, 0x04);
    lines(0, 1);
    EXPECT_EQ(cart_memory.ultimax_phi1, 0);
    c64mem_store(0x8010, 0x44);
    EXPECT_EQ(cpu_read(0x8010), 0x44);
    c64mem_store(0xDE00, 0x00);
    EXPECT_NE(cpu_read(0x8010), 0x44);
    c64mem_store(0xDE00, 0x04);
    EXPECT_EQ(cpu_read(0x8010), 0x44);
    c64mem_store(0xDE02, 0x02);
    lines(0, 1);

    // Four packets of 16 KB at $8000.
    const crt_builder bad = crt_builder(CARTRIDGE_SUPER_SNAPSHOT_V5)
                                .chip(0, 0x8000, 0x4000, 0x10)
                                .chip(1, 0x8000, 0x4000, 0x11)
                                .chip(2, 0xA000, 0x4000, 0x12)
                                .chip(3, 0x8000, 0x4000, 0x13);
    EXPECT_EQ(cart_attach(CARTRIDGE_CRT, crt(bad).c_str()), -1);
}

TEST_F(FinalBoards, ExpertModesAndItsHooks)
{
    // Without a file: program mode, the RAM at $8000 takes stores.
    ASSERT_EQ(cart_attach(CARTRIDGE_EXPERT, ""), 0);
    EXPECT_STREQ(c64io_romh_owner(), "Expert");
    c64mem_initialize_memory();
    cpu_port_default();
    int mode = -1;
    EXPECT_EQ(resources_get_int("CartridgeMode", &mode), 0);
    EXPECT_EQ(mode, 1);
    lines(1, 0);
    c64mem_store(0x8010, 0xA5);
    EXPECT_EQ(cpu_read(0x8010), 0xA5);
    EXPECT_EQ(cart_roml_read(0x9FFA), 0x00);
    c64mem_store(0x9FFA, 0x34);

    // On: invisible until an NMI, then Ultimax with the RAM at $E000.
    ASSERT_EQ(resources_set_int("CartridgeMode", 2), 0);
    lines(0, 0);
    ASSERT_NE(maincpu_int_status->nmi_trap_func, nullptr);
    maincpu_int_status->nmi_trap_func();
    lines(0, 1);
    EXPECT_EQ(c64mem_read(0xE010), 0xA5);
    EXPECT_EQ(c64mem_read(0xFFFA), 0x34);
    c64mem_read(0xDE00);
    lines(0, 0);
    // A reset comes up in Ultimax once.
    maincpu_int_status->reset_trap_func();
    cart_init_config();
    lines(0, 1);
    c64mem_store(0xDE00, 0);
    lines(0, 0);
    cart_init_config();
    lines(0, 0);

    // Off: the NMI changes nothing.
    ASSERT_EQ(resources_set_int("CartridgeMode", 0), 0);
    maincpu_int_status->nmi_trap_func();
    lines(0, 0);
    EXPECT_EQ(resources_set_int("CartridgeMode", 3), -1);

    // Detach takes the hooks away.
    cart_detach();
    EXPECT_EQ(maincpu_int_status->nmi_trap_func, nullptr);
    EXPECT_EQ(c64io_romh_owner(), nullptr);

    // From a CRT the RAM is the file's packet and the mode is on.
    ASSERT_EQ(cart_attach(CARTRIDGE_CRT, crt(crt_builder(CARTRIDGE_EXPERT).chip(0, 0x8000, 0x2000, 0x5E)).c_str()), 0);
    EXPECT_EQ(resources_get_int("CartridgeMode", &mode), 0);
    EXPECT_EQ(mode, 2);
    lines(0, 0);
    EXPECT_EQ(cart_roml_read(0x8001), 0x5E);
}

TEST_F(FinalBoards, MagicFormelPagesBanksAndSwitchOff)
{
    crt_builder b(CARTRIDGE_MAGIC_FORMEL);
    for (unsigned int bank = 0; bank < 8; bank++) {
        b.chip(bank, 0x8000, 0x2000, static_cast<uint8_t>(0x10 + bank));
    }
    attach_crt(b);
    // The CPU sees Ultimax, the video chip does not.
    lines(0, 1);
    EXPECT_EQ(cart_memory.ultimax_phi1, 0);
    EXPECT_EQ(c64mem_read(0xE000), 0x10);
    c64mem_store(0xDF05, 0);
    EXPECT_EQ(c64mem_read(0xE000), 0x15);
    // Below the cartridge the computer's own memory, RAM at $8000.
    c64mem_store(0x8000, 0x42);
    EXPECT_EQ(c64mem_ram[0x8000], 0x42);
    EXPECT_EQ(c64mem_read(0x8000), 0x42);
    c64mem_store(0x4000, 0x43);
    EXPECT_EQ(c64mem_read(0x4000), 0x43);

    // The I/O-1 window is the RAM page the register selects.
    c64mem_store(0xDF83, 0);
    c64mem_store(0xDE10, 0x77);
    EXPECT_EQ(c64mem_read(0xDE10), 0x77);
    c64mem_store(0xDF80, 0);
    EXPECT_NE(c64mem_read(0xDE10), 0x77);
    EXPECT_EQ(cart_state.export_ram[3 * 256 + 0x10], 0x77);
    // Stores to $E000-$FFFF go into the export RAM.
    c64mem_store(0xE310, 0x78);
    c64mem_store(0xDF83, 0);
    EXPECT_EQ(c64mem_read(0xDE10), 0x78);
    EXPECT_TRUE(open_bus_at(0xDF20));

    // $DF11 switches it off until the next reset.
    c64mem_store(0xDF11, 0xFF);
    lines(0, 0);
    c64mem_store(0xDF02, 0);
    lines(0, 0);
    cart_init_config();
    lines(0, 1);

    // Exactly eight packets.
    crt_builder seven(CARTRIDGE_MAGIC_FORMEL);
    for (unsigned int bank = 0; bank < 7; bank++) {
        seven.chip(bank, 0x8000, 0x2000, 0x10);
    }
    EXPECT_EQ(cart_attach(CARTRIDGE_CRT, crt(seven).c_str()), -1);
}

} // namespace
