/*
 * test_cartmem.cpp - the mode byte, the Ultimax areas' open bus, export
 * RAM, the cartridge NMI with the freeze button and its alarm, the
 * ISEPIC's freeze taking precedence, and the boards whose registers are a
 * bank number or a mode byte.
 */
#include "cart_env.h"

#include "video/vicii.h"

using cart_test::CartTest;
using cart_test::crt_builder;

namespace {

TEST_F(CartTest, ModeByteSetsLinesBanksExportRamAndViews)
{
    struct mode_case_t {
        uint8_t phi1, phi2;
        int exrom, game, bank, export_ram, view_phi1, view_phi2;
    };
    const mode_case_t cases[] = {
        { 0x00, 0x00, 1, 0, 0, 0, 0, 0 },   // 8 KB
        { 0x01, 0x01, 1, 1, 0, 0, 0, 0 },   // 16 KB
        { 0x02, 0x02, 0, 0, 0, 0, 0, 0 },   // off
        { 0x03, 0x03, 0, 1, 0, 0, 1, 1 },   // Ultimax
        { 0x06, 0x06, 0, 0, 0, 0, 0, 0 },   // detached
        { 0x07, 0x07, 0, 1, 0, 0, 1, 0 },   // Ultimax, the VIC-II's second phase sees none
        { 0x08, 0x08, 1, 0, 1, 0, 0, 0 },   // 8 KB bank 1
        { 0x19, 0x19, 1, 1, 3, 0, 0, 0 },   // 16 KB bank 3
        { 0x23, 0x23, 0, 1, 0, 1, 1, 1 },   // freeze: Ultimax with export RAM
        { 0x42, 0x42, 0, 0, 0, 0, 0, 0 },
        { 0x83, 0x83, 0, 1, 0, 0, 1, 1 },   // bit 7 means nothing
        { 0x02, 0x03, 0, 1, 0, 0, 0, 1 },   // CPU Ultimax, first phase not
        { 0x01, 0x03, 0, 1, 0, 0, 0, 1 },
    };
    for (const mode_case_t &c : cases) {
        SCOPED_TRACE(::testing::Message() << "phi1 " << int(c.phi1) << " phi2 " << int(c.phi2));
        cart_config_changed(c.phi1, c.phi2, 0);
        EXPECT_EQ(c64io_port_lines.exrom, c.exrom);
        EXPECT_EQ(c64io_port_lines.game, c.game);
        EXPECT_EQ(cart_memory.roml_bank, c.bank);
        EXPECT_EQ(cart_memory.romh_bank, c.bank);
        EXPECT_EQ(cart_memory.export_ram, c.export_ram);
        EXPECT_EQ(cart_memory.ultimax_phi1 != 0, c.view_phi1 != 0);
        EXPECT_EQ(cart_memory.ultimax_phi2 != 0, c.view_phi2 != 0);
    }
}

TEST_F(CartTest, ModeTwoShowsTheComputerAndModeThreeOpensUltimax)
{
    cart_state.roml_banks[0] = 0x81;
    cart_state.romh_banks[0x1FFC] = 0xE1;
    c64mem_ram[0x3FFF] = 0xB5;   // what the VIC-II's idle fetch shows
    for (uint16_t addr : { 0x1000, 0x7FFF, 0x8000, 0xA000, 0xBFFF, 0xC000, 0xCFFF }) {
        c64mem_ram[addr] = 0x5C;
    }
    cpu_port_default();

    cart_config_changed(CMODE_RAM, CMODE_RAM, 0);
    EXPECT_EQ(cpu_read(0x8000), 0x5C);
    EXPECT_EQ(cpu_read(0xFFFC), c64mem_kernal_rom[0x1FFC]);
    EXPECT_EQ(cpu_read(0xA000), c64mem_basic_rom[0]);

    cart_config_changed(CMODE_ULTIMAX, CMODE_ULTIMAX, 0);
    EXPECT_EQ(cpu_read(0xFFFC), 0xE1);
    EXPECT_EQ(cpu_read(0x8000), 0x81);
    for (uint16_t addr : { 0x1000, 0x7FFF, 0xA000, 0xBFFF, 0xC000, 0xCFFF }) {
        EXPECT_EQ(cpu_read(addr), 0xB5) << std::hex << addr;
    }
    // Stores there reach nothing; $0000-$0FFF stays RAM.
    c64mem_store(0x1000, 0x99);
    EXPECT_EQ(c64mem_ram[0x1000], 0x5C);
    c64mem_store(0x0800, 0x99);
    EXPECT_EQ(cpu_read(0x0800), 0x99);
}

TEST_F(CartTest, ExportRamTakesRomlReadsAndUltimaxStores)
{
    cart_state.roml_banks[0x0123] = 0x81;
    cpu_port_default();
    cart_config_changed(CMODE_ULTIMAX | CMODE_EXPORT_RAM, CMODE_ULTIMAX | CMODE_EXPORT_RAM, 0);
    c64mem_store(0x8123, 0x4D);
    EXPECT_EQ(cpu_read(0x8123), 0x4D);
    EXPECT_EQ(cart_state.export_ram[0x0123], 0x4D);
    cart_config_changed(CMODE_ULTIMAX, CMODE_ULTIMAX, 0);
    EXPECT_EQ(cpu_read(0x8123), 0x81);
    c64mem_store(0x8123, 0x11);   // ROM: ignored
    EXPECT_EQ(cart_state.export_ram[0x0123], 0x4D);
}

TEST_F(CartTest, ModeBitSixReleasesTheCartridgeNmi)
{
    cart_config_changed(CMODE_RAM, CMODE_RAM, 0);
    cart_trigger_nmi();
    ASSERT_EQ(cart_test::cart_nmi_holders(), 1);
    // The lines do not change; the acknowledge still releases the NMI.
    cart_config_changed(CMODE_RAM | CMODE_RELEASE_FREEZE, CMODE_RAM | CMODE_RELEASE_FREEZE, 0);
    EXPECT_EQ(cart_test::cart_nmi_holders(), 0);
    cart_trigger_nmi();
    cart_config_changed(CMODE_ULTIMAX | CMODE_RELEASE_FREEZE, CMODE_ULTIMAX | CMODE_RELEASE_FREEZE, 0);
    EXPECT_EQ(cart_test::cart_nmi_holders(), 0);
    EXPECT_EQ(c64io_port_lines.game, 1);
    // Without the bit the NMI stays.
    cart_trigger_nmi();
    cart_config_changed(CMODE_RAM, CMODE_RAM, 0);
    EXPECT_EQ(cart_test::cart_nmi_holders(), 1);
}

TEST_F(CartTest, TwoFreezesBeforeTheAlarmGiveOneNmi)
{
    isepic_enabled = 1;
    isepic_switch = 1;
    maincpu_clk = 2000;
    cart_freeze();
    const uint32_t nmi_clk = maincpu_int_status->nmi_clk;
    maincpu_clk = 2002;
    cart_freeze();
    EXPECT_EQ(cart_test::cart_nmi_holders(), 1);
    EXPECT_EQ(maincpu_int_status->nmi_clk, nmi_clk);
    EXPECT_EQ(alarm_context_next_pending_clk(maincpu_alarm_context), 2005u);

    // Not before its clock; then the freeze configuration (the CPU in
    // Ultimax mode).
    EXPECT_EQ(alarm_context_dispatch_one(maincpu_alarm_context, 2004), 0);
    EXPECT_EQ(c64io_port_lines.game, 0);
    EXPECT_EQ(alarm_context_dispatch_one(maincpu_alarm_context, 2005), 1);
    EXPECT_EQ(c64io_port_lines.game, 1);
    EXPECT_EQ(c64io_port_lines.exrom, 0);
    EXPECT_EQ(alarm_context_next_pending_clk(maincpu_alarm_context), ALARM_CLK_NONE);
}

TEST_F(CartTest, FreezeDoesNothingWithoutAFreezer)
{
    ASSERT_EQ(cart_attach(CARTRIDGE_GENERIC_8KB, file("rom.bin", std::vector<uint8_t>(0x2000, 0x55)).c_str()), 0);
    cart_freeze();
    EXPECT_EQ(cart_test::cart_nmi_holders(), 0);
    EXPECT_EQ(alarm_context_next_pending_clk(maincpu_alarm_context), ALARM_CLK_NONE);
}

TEST_F(CartTest, IsepicFreezeTakesPrecedence)
{
    // A freezer's own configuration: Ultimax with export RAM.
    cart_freeze_by_type(CARTRIDGE_SUPER_SNAPSHOT_V5);
    EXPECT_EQ(cart_memory.export_ram, 1);
    EXPECT_NE(cart_memory.ultimax_phi1, 0);

    // With the ISEPIC switched on its Ultimax configuration replaces it.
    cart_config_changed(CMODE_RAM, CMODE_RAM, 0);
    isepic_enabled = 1;
    isepic_switch = 1;
    cart_freeze_by_type(CARTRIDGE_SUPER_SNAPSHOT_V5);
    EXPECT_EQ(cart_memory.export_ram, 0);
    EXPECT_EQ(cart_memory.ultimax_phi1, 0);
    EXPECT_EQ(c64io_port_lines.game, 1);
    EXPECT_EQ(c64io_port_lines.exrom, 0);

    // Enabled but not switched on: the board's own.
    isepic_switch = 0;
    cart_freeze_by_type(CARTRIDGE_SUPER_SNAPSHOT_V5);
    EXPECT_EQ(cart_memory.export_ram, 1);
}

TEST_F(CartTest, BankRegistersOfTheSimpleBoards)
{
    // Magic Desk: $80 switches the cartridge off, a bank with bit 7 clear
    // brings it back.
    crt_builder desk(CARTRIDGE_MAGIC_DESK);
    for (unsigned int bank = 0; bank < 8; bank++) {
        desk.chip(bank, 0x8000, 0x2000, static_cast<uint8_t>(0x40 + bank));
    }
    ASSERT_EQ(cart_attach(CARTRIDGE_CRT, crt(desk).c_str()), 0);
    cart_init_config();
    cpu_port_default();
    EXPECT_EQ(cpu_read(0x8000), 0x40);
    c64mem_store(0xDE00, 0x05);
    EXPECT_EQ(cpu_read(0x8000), 0x45);
    c64mem_ram[0x8000] = 0x77;
    c64mem_store(0xDE00, 0x80);
    EXPECT_EQ(c64io_port_lines.exrom, 0);
    EXPECT_EQ(cpu_read(0x8000), 0x77);
    c64mem_store(0xDE00, 0x02);
    EXPECT_EQ(cpu_read(0x8000), 0x42);

    // C64 Game System: the address selects the bank, whatever the value.
    crt_builder gs(CARTRIDGE_GS);
    for (unsigned int bank = 0; bank < 8; bank++) {
        gs.chip(bank, 0x8000, 0x2000, static_cast<uint8_t>(0x60 + bank));
    }
    ASSERT_EQ(cart_attach(CARTRIDGE_CRT, crt(gs).c_str()), 0);
    cart_init_config();
    cpu_port_default();
    c64mem_store(0xDE05, 0x00);
    EXPECT_EQ(cpu_read(0x8000), 0x65);

    // Ocean: both banks, the ROMH area reading the ROML memory.
    crt_builder ocean(CARTRIDGE_OCEAN);
    for (unsigned int bank = 0; bank < 4; bank++) {
        ocean.chip(bank, bank < 2 ? 0x8000 : 0xA000, 0x2000, static_cast<uint8_t>(0x20 + bank));
    }
    ASSERT_EQ(cart_attach(CARTRIDGE_CRT, crt(ocean).c_str()), 0);
    cart_init_config();
    cpu_port_default();
    c64mem_store(0xDE00, 0x03);
    EXPECT_EQ(cpu_read(0x8000), 0x23);
    EXPECT_EQ(cpu_read(0xA000), 0x23);
}

} // namespace
