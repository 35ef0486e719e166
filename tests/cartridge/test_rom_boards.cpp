/*
 * test_rom_boards.cpp - the bank-switched and self-disabling ROM boards:
 * register writes and reads against the banks and lines the CPU then sees
 * (every bank filled with its own number), and the CRT loaders' refusals.
 */
#include "cart_env.h"

#include "machine/c64.h"
#include "machine/mem.h"
#include "storage/ieee.h"
#include "storage/tpi.h"
#include "video/vicii.h"

using cart_test::CartTest;
using cart_test::crt_builder;

namespace {

// Bank n of a board's file reads 0x10 + n throughout ($30 + n for ROMH).
crt_builder banked(int type, unsigned int banks, unsigned int load, unsigned int size)
{
    crt_builder b(type);
    for (unsigned int bank = 0; bank < banks; bank++) {
        b.chip(bank, load, size, static_cast<uint8_t>(0x10 + bank));
    }
    return b;
}

// The first byte of each 8 KB bank of the last chip reads first + bank.
void mark_banks(crt_builder &b, unsigned int banks, uint8_t first)
{
    const size_t start = b.bytes.size() - banks * 0x2000;
    for (unsigned int k = 0; k < banks; k++) {
        b.bytes[start + k * 0x2000] = static_cast<uint8_t>(first + k);
    }
}

class RomBoards : public CartTest {};

TEST_F(RomBoards, SuperGamesAndComalSwitchSixteenKilobyteBanks)
{
    // Super Games: bank in bits 0-1, bit 2 8 KB, $0C off.
    attach_crt(banked(CARTRIDGE_SUPER_GAMES, 4, 0x8000, 0x4000));
    EXPECT_EQ(cpu_read(0x8000), 0x10);
    c64mem_store(0xDF00, 0x02);
    lines(1, 1);
    EXPECT_EQ(cpu_read(0x8000), 0x12);
    EXPECT_EQ(cpu_read(0xA000), 0x12);
    c64mem_store(0xDF00, 0x07);
    lines(1, 0);
    EXPECT_EQ(cpu_read(0x8000), 0x13);
    c64mem_store(0xDF00, 0x0C);
    lines(0, 0);

    // Comal-80: only $80-$83 select a bank.
    attach_crt(banked(CARTRIDGE_COMAL80, 4, 0x8000, 0x4000));
    lines(1, 1);
    c64mem_store(0xDE00, 0x82);
    EXPECT_EQ(cpu_read(0x8000), 0x12);
    EXPECT_EQ(cpu_read(0xA000), 0x12);
    c64mem_store(0xDE00, 0x03);
    EXPECT_EQ(cpu_read(0x8000), 0x12);
}

TEST_F(RomBoards, DelaBoardsDecodeTheirRegisters)
{
    struct step_t {
        uint8_t value;
        int on;
        uint8_t roml;   // 0x10 + bank
    };
    struct board_t {
        const char *name;
        crt_builder file;
        std::vector<step_t> steps;
    };
    crt_builder ep64(CARTRIDGE_DELA_EP64);
    ep64.chip(0, 0x8000, 0x2000, 0x10);
    ep64.chip(1, 0x8000, 0x8000, 0x11);   // banks 1-4
    ep64.chip(2, 0x8000, 0x8000, 0x15);   // banks 5-8
    board_t boards[] = {
        // t = (v & 3) * 4 + (v >> 4 & 3); banks t - 3 for t 4-11.
        { "EP64", ep64, { { 0x01, 1, 0x11 }, { 0x32, 1, 0x15 }, { 0x03, 1, 0x10 }, { 0x81, 0, 0 }, { 0x00, 1, 0x10 } } },
        // The highest clear bit selects the bank; $FF off.
        { "EP7x8", banked(CARTRIDGE_DELA_EP7x8, 8, 0x8000, 0x2000),
          { { 0xFE, 1, 0x10 }, { 0x7F, 1, 0x17 }, { 0xF7, 1, 0x13 }, { 0xFF, 0, 0 }, { 0xFD, 1, 0x11 } } },
        // Bank ((v >> 4 XOR 3) & 3) * 8 + (v & 7) + 1.
        { "EP256", banked(CARTRIDGE_DELA_EP256, 33, 0x8000, 0x2000),
          { { 0x30, 1, 0x11 }, { 0x37, 1, 0x18 }, { 0x20, 1, 0x19 }, { 0x07, 1, 0x30 }, { 0x80, 0, 0 } } },
    };
    for (const board_t &b : boards) {
        SCOPED_TRACE(b.name);
        attach_crt(b.file);
        EXPECT_EQ(cpu_read(0x8000), 0x10);
        for (const step_t &s : b.steps) {
            SCOPED_TRACE(s.value);
            c64mem_store(0xDE00, s.value);
            lines(s.on, 0);
            if (s.on) {
                EXPECT_EQ(cpu_read(0x8000), s.roml);
            }
        }
    }
    // The EP64's register also takes the bus value of an I/O-1 read.
    attach_crt(ep64);
    c64mem_store(0xDE00, 0x32);
    const uint8_t bus = vicii_read_phi1();
    c64mem_read(0xDE00);
    lines(bus & 0x80 ? 0 : 1, 0);
}

TEST_F(RomBoards, RexEp256SelectsChipsBySocket)
{
    crt_builder b(CARTRIDGE_REX_EP256);
    b.chip(0, 0x8000, 0x2000, 0x10);
    b.chip(3, 0x8000, 0x8000, 0x20);   // socket 3: banks 1-4
    mark_banks(b, 4, 0x20);
    b.chip(1, 0x8000, 0x4000, 0x30);   // socket 1: banks 5-6
    mark_banks(b, 2, 0x30);
    b.chip(2, 0x8000, 0x2000, 0x40);   // socket 2: bank 7
    attach_crt(b);
    EXPECT_EQ(cpu_read(0x8000), 0x10);
    const struct {
        uint8_t value;
        uint8_t roml;
    } steps[] = {
        { 0x02, 0x20 },   // socket 3, chip bank 0
        { 0x32, 0x23 },   // chip bank 3 of the 32 KB chip
        { 0x10, 0x31 },   // socket 1, bank 1 of 16 KB
        { 0x30, 0x31 },   // bank 3 of 16 KB: its odd half
        { 0x20, 0x30 },
        { 0x31, 0x40 },   // socket 2, 8 KB: the chip bank is ignored
        { 0x0A, 0x40 },   // bit 3: ignored
        { 0x40, 0x40 },   // chip bank 4: ignored
        { 0x07, 0xFF },   // an empty socket reads $FF
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.value);
        c64mem_store(0xDFA0, s.value);
        EXPECT_EQ(cpu_read(0x8000), s.roml);
    }
    c64mem_store(0xDFA1, 0x02);
    EXPECT_EQ(cpu_read(0x8000), 0xFF);
    c64mem_read(0xDFC0);
    lines(0, 0);
    c64mem_read(0xDFE0);
    lines(1, 0);
    EXPECT_EQ(cpu_read(0x8000), 0xFF);
}

TEST_F(RomBoards, BoardsSwitchedByReads)
{
    // Structured Basic: $DE00/$DE01 bank 0, $DE02 bank 1, $DE03 off.
    attach_crt(banked(CARTRIDGE_STRUCTURED_BASIC, 2, 0x8000, 0x2000));
    c64mem_read(0xDE02);
    EXPECT_EQ(cpu_read(0x8000), 0x11);
    c64mem_store(0xDE41, 0);
    EXPECT_EQ(cpu_read(0x8000), 0x10);
    c64mem_read(0xDE03);
    lines(0, 0);

    // Ross: an I/O-1 read selects bank 1, an I/O-2 read switches it off.
    attach_crt(banked(CARTRIDGE_ROSS, 2, 0x8000, 0x4000));
    EXPECT_EQ(cpu_read(0x8000), 0x10);
    c64mem_read(0xDE00);
    EXPECT_EQ(cpu_read(0x8000), 0x11);
    c64mem_read(0xDF00);
    lines(0, 0);
    // One 16 KB packet fills both banks.
    attach_crt(banked(CARTRIDGE_ROSS, 1, 0x8000, 0x4000));
    c64mem_read(0xDE00);
    EXPECT_EQ(cpu_read(0x8000), 0x10);

    // Epyx: the last page of the ROM in I/O-2; $DF38 switches off, $DF18 on.
    crt_builder epyx(CARTRIDGE_EPYX_FASTLOAD);
    epyx.chip(0, 0x8000, 0x2000, 0x10);
    epyx.bytes[epyx.bytes.size() - 0x100 + 0x38] = 0x5A;
    attach_crt(epyx);
    EXPECT_EQ(c64mem_read(0xDF38), 0x5A);
    lines(0, 0);
    EXPECT_EQ(c64mem_read(0xDF18), 0x10);
    lines(1, 0);

    // Mikro Assembler: $1E00 and $1F00 of the ROM in I/O-1 and I/O-2.
    crt_builder mikro(CARTRIDGE_MIKRO_ASSEMBLER);
    mikro.chip(0, 0x8000, 0x2000, 0x10);
    mikro.bytes[mikro.bytes.size() - 0x200 + 0x05] = 0x1E;
    mikro.bytes[mikro.bytes.size() - 0x100 + 0x05] = 0x1F;
    attach_crt(mikro);
    EXPECT_EQ(c64mem_read(0xDE05), 0x1E);
    EXPECT_EQ(c64mem_read(0xDF05), 0x1F);
}

TEST_F(RomBoards, ZaxxonReadsOfRomlPickTheRomhBank)
{
    crt_builder b(CARTRIDGE_ZAXXON);
    b.chip(0, 0x8000, 0x1000, 0x10, 0x01);
    b.chip(0, 0xA000, 0x2000, 0x30);
    b.chip(1, 0xA000, 0x2000, 0x31);
    attach_crt(b);
    EXPECT_EQ(cpu_read(0x8000), 0x01);
    EXPECT_EQ(cpu_read(0xA000), 0x30);
    // The 4 KB ROM shows in both halves; its upper half selects bank 1.
    EXPECT_EQ(cpu_read(0x9000), 0x01);
    EXPECT_EQ(cpu_read(0xA000), 0x31);
    cpu_read(0x8001);
    EXPECT_EQ(cpu_read(0xA000), 0x30);
}

TEST_F(RomBoards, StarDosCountsReadsUntilTheTwoHundredFiftySixth)
{
    crt_builder b(CARTRIDGE_STARDOS);
    b.chip(0, 0x8000, 0x2000, 0x10);
    b.chip(0, 0xE000, 0x2000, 0xEE);
    attach_crt(b);
    lines(0, 0);
    for (int i = 0; i < 255; i++) {
        c64mem_read(0xDE61);
    }
    lines(0, 0);
    c64mem_read(0xDE61);
    lines(1, 0);
    EXPECT_EQ(cpu_read(0x8000), 0x10);
    // Other addresses do not count; 256 reads of $DFA1 switch it off.
    for (int i = 0; i < 255; i++) {
        c64mem_read(0xDFA1);
        c64mem_read(0xDFA2);
    }
    lines(1, 0);
    c64mem_read(0xDFA1);
    lines(0, 0);
    // That cleared the on-counter: one read is not enough again.
    c64mem_read(0xDE61);
    lines(0, 0);
}

// The IEEE-488 interface: its TPI answers throughout I/O-2 (eight
// registers repeating) and port C bit 3 holds EXROM, mapping its ROM, while
// high (a floating input after reset); driven low it frees the line.
TEST_F(RomBoards, Ieee488InterfaceTpiInIo2DrivesExrom)
{
    tpi_setup_context(&machine_context);
    tpi_core_reset(machine_context.tpi);
    ieee_set_virtual_devices(0);
    std::vector<uint8_t> rom(0x1000, 0x4E);
    ASSERT_EQ(cart_attach(CARTRIDGE_IEEE488, file("ieee.bin", rom).c_str()), 0);
    cart_init_config();
    cpu_port_default();
    lines(1, 0);
    EXPECT_EQ(cpu_read(0x8000), 0x4E);
    EXPECT_EQ(cpu_read(0x9FFF), 0x4E);
    c64mem_store(0xDF05, 0x08);   // DDRC: bit 3 an output, low
    EXPECT_EQ(cpu_read(0xDF0D), 0x08);
    lines(0, 0);
    EXPECT_NE(cpu_read(0x8000), 0x4E);
    c64mem_store(0xDFFA, 0x08);   // PC (a mirror): bit 3 high
    lines(1, 0);
    EXPECT_EQ(cpu_read(0x8000), 0x4E);
    // Port B drives the data lines while the computer talks (after reset).
    c64mem_store(0xDF04, 0xFF);
    c64mem_store(0xDF01, 0x5A);
    EXPECT_EQ(ieee_lines().bus, 0x5A);
    cart_detach();
    tpi_core_reset(machine_context.tpi);
    tpi_core_shutdown(machine_context.tpi);
    machine_context.tpi = nullptr;
    ieee_bus_reset();
    ieee_set_virtual_devices(1);
}

struct refusal_t {
    const char *what;
    crt_builder file;
};

TEST_F(RomBoards, LoadersRefuseChipsTheBoardCannotHold)
{
    auto rex = [](std::vector<std::vector<unsigned int>> chips) {
        crt_builder b(CARTRIDGE_REX_EP256);
        b.chip(0, 0x8000, 0x2000, 0x10);
        for (const auto &c : chips) {
            b.chip(c[0], 0x8000, c[1], 0x20);
        }
        return b;
    };
    const refusal_t cases[] = {
        { "Super Games bank 4", banked(CARTRIDGE_SUPER_GAMES, 5, 0x8000, 0x4000) },
        { "Comal-80 bank 4 at $8000", crt_builder(CARTRIDGE_COMAL80).chip(4, 0x8000, 0x4000, 0x10) },
        { "Ross bank 2", banked(CARTRIDGE_ROSS, 3, 0x8000, 0x4000) },
        { "Structured Basic bank 2", banked(CARTRIDGE_STRUCTURED_BASIC, 3, 0x8000, 0x2000) },
        { "Zaxxon ROMH bank 2", crt_builder(CARTRIDGE_ZAXXON)
                                    .chip(0, 0x8000, 0x2000, 0x10)
                                    .chip(0, 0xA000, 0x2000, 0x30)
                                    .chip(2, 0xA000, 0x2000, 0x31) },
        { "Zaxxon one ROMH bank", crt_builder(CARTRIDGE_ZAXXON).chip(0, 0x8000, 0x2000, 0x10).chip(0, 0xA000, 0x2000, 0x30) },
        { "Zaxxon 16 KB first chip", crt_builder(CARTRIDGE_ZAXXON).chip(0, 0x8000, 0x4000, 0x10) },
        { "EP64 bank 9", crt_builder(CARTRIDGE_DELA_EP64).chip(0, 0x8000, 0x2000, 0x10).chip(9, 0x8000, 0x2000, 0x11) },
        { "EP64 32 KB bank 3", crt_builder(CARTRIDGE_DELA_EP64).chip(0, 0x8000, 0x2000, 0x10).chip(3, 0x8000, 0x8000, 0x11) },
        { "EP64 mixed sizes", crt_builder(CARTRIDGE_DELA_EP64)
                                  .chip(0, 0x8000, 0x2000, 0x10)
                                  .chip(1, 0x8000, 0x8000, 0x11)
                                  .chip(5, 0x8000, 0x2000, 0x12) },
        { "EP7x8 bank 8", banked(CARTRIDGE_DELA_EP7x8, 9, 0x8000, 0x2000) },
        { "EP256 bank 33", banked(CARTRIDGE_DELA_EP256, 34, 0x8000, 0x2000) },
        { "REX EP256 socket 9", rex({ { 9, 0x2000 } }) },
        { "REX EP256 socket 0", rex({ { 0, 0x2000 } }) },
        { "REX EP256 socket twice", rex({ { 1, 0x2000 }, { 1, 0x2000 } }) },
        { "REX EP256 24 KB chip", rex({ { 1, 0x6000 } }) },
        // Nine chips of 32 KB would run past the 33 banks of ROM memory.
        { "REX EP256 ninth chip", rex({ { 1, 0x8000 }, { 2, 0x8000 }, { 3, 0x8000 }, { 4, 0x8000 }, { 5, 0x8000 },
                                         { 6, 0x8000 }, { 7, 0x8000 }, { 8, 0x8000 }, { 8, 0x8000 } }) },
        { "KCS one chip", crt_builder(CARTRIDGE_KCS_POWER).chip(0, 0x8000, 0x2000, 0x10) },
        { "Simon's Basic at $E000", crt_builder(CARTRIDGE_SIMONS_BASIC).chip(0, 0x8000, 0x2000, 0x10).chip(0, 0xE000, 0x2000, 0x10) },
        { "Westermann 8 KB", crt_builder(CARTRIDGE_WESTERMANN).chip(0, 0x8000, 0x2000, 0x10) },
        { "StarDOS one chip", crt_builder(CARTRIDGE_STARDOS).chip(0, 0x8000, 0x2000, 0x10) },
    };
    for (const refusal_t &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(cart_attach(CARTRIDGE_CRT, crt(c.file).c_str()), -1);
        EXPECT_EQ(cart_state.type, CARTRIDGE_NONE);
        EXPECT_EQ(c64io_roml_owner(), nullptr);
    }
    // All eight sockets with 32 KB chips fill the board exactly.
    EXPECT_EQ(cart_attach(CARTRIDGE_CRT, crt(rex({ { 1, 0x8000 }, { 2, 0x8000 }, { 3, 0x8000 }, { 4, 0x8000 },
                                                   { 5, 0x8000 }, { 6, 0x8000 }, { 7, 0x8000 }, { 8, 0x8000 } }))
                                         .c_str()),
              0);
    EXPECT_STREQ(c64io_roml_owner(), "REX EP256");
    EXPECT_EQ(c64io_romh_owner(), nullptr);
}

TEST_F(RomBoards, ClaimsNameTheBoard)
{
    const struct {
        crt_builder file;
        const char *roml;
        const char *romh;
    } cases[] = {
        { banked(CARTRIDGE_SUPER_GAMES, 1, 0x8000, 0x4000), "Super Games", "Super Games" },
        { crt_builder(CARTRIDGE_WESTERMANN).chip(0, 0x8000, 0x4000, 0x10), "Westermann", nullptr },
        { crt_builder(CARTRIDGE_EPYX_FASTLOAD).chip(0, 0x8000, 0x2000, 0x10), nullptr, nullptr },
    };
    for (const auto &c : cases) {
        ASSERT_EQ(cart_attach(CARTRIDGE_CRT, crt(c.file).c_str()), 0);
        EXPECT_STREQ(c64io_roml_owner(), c.roml);
        EXPECT_STREQ(c64io_romh_owner(), c.romh);
        cart_detach();
        EXPECT_EQ(c64io_roml_owner(), nullptr);
        EXPECT_EQ(c64io_romh_owner(), nullptr);
    }
}

} // namespace
