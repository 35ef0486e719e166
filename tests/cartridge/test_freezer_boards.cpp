/*
 * test_freezer_boards.cpp - the Action Replay family, Atomic Power and the
 * Retro Replay: control registers against the banks and lines the CPU
 * sees (every bank filled with its own number), the I/O windows,
 * switching off, the freeze button, and their loaders.
 */
#include "cart_env.h"

#include "machine/mem.h"
#include "video/vicii.h"

using cart_test::CartTest;
using cart_test::crt_builder;

namespace {

crt_builder banked(int type, unsigned int banks)
{
    crt_builder b(type);
    for (unsigned int bank = 0; bank < banks; bank++) {
        b.chip(bank, 0x8000, 0x2000, static_cast<uint8_t>(0x10 + bank));
    }
    return b;
}

// A raw image after a two-byte load address, 8 KB bank n reading 0x10 + n.
std::vector<uint8_t> raw_banks(unsigned int banks)
{
    std::vector<uint8_t> data = { 0x00, 0x80 };
    for (unsigned int bank = 0; bank < banks; bank++) {
        data.insert(data.end(), 0x2000, static_cast<uint8_t>(0x10 + bank));
    }
    return data;
}

class FreezerBoards : public CartTest {
protected:
    void attach_raw(int type, const std::vector<uint8_t> &data)
    {
        ASSERT_EQ(cart_attach(type, file("raw.bin", data).c_str()), 0);
        cart_init_config();
        cpu_port_default();
    }
    // The freeze button and the alarm three cycles later.
    static void freeze()
    {
        maincpu_clk = 3000;
        cart_freeze();
        alarm_context_dispatch_one(maincpu_alarm_context, 3003);
    }
};

TEST_F(FreezerBoards, ActionReplaySwitchesOffUntilFreezeOrReset)
{
    attach_crt(banked(CARTRIDGE_ACTION_REPLAY, 4));
    EXPECT_EQ(actionreplay_is_active(), 1);
    EXPECT_EQ(cpu_read(0x8000), 0x10);
    // Bank 2; the I/O-2 window is the bank's last page.
    c64mem_store(0xDE00, 0x10);
    EXPECT_EQ(cpu_read(0x8000), 0x12);
    EXPECT_EQ(c64mem_read(0xDF80), 0x12);
    // Export RAM in ROML and in the I/O-2 window.
    c64mem_store(0xDE00, 0x20);
    c64mem_store(0xDF10, 0x99);
    EXPECT_EQ(c64mem_read(0xDF10), 0x99);
    EXPECT_EQ(cpu_read(0x9F10), 0x99);

    // Bit 2 switches it off: stores are ignored, I/O-2 does not answer.
    c64mem_store(0xDE00, 0x04);
    EXPECT_EQ(actionreplay_is_active(), 0);
    c64mem_store(0xDE00, 0x08);
    EXPECT_EQ(cpu_read(0x8000), 0x10);
    EXPECT_TRUE(open_bus_at(0xDF10));

    // The freeze brings it back in Ultimax with the export RAM.
    freeze();
    EXPECT_EQ(cart_test::cart_nmi_holders(), 1);
    EXPECT_EQ(actionreplay_is_active(), 1);
    lines(0, 1);
    EXPECT_EQ(cart_memory.export_ram, 1);
    EXPECT_EQ(c64mem_read(0xDF10), 0x99);

    // So does a machine reset.
    c64mem_store(0xDE00, 0x06);
    EXPECT_EQ(actionreplay_is_active(), 0);
    cart_reset();
    EXPECT_EQ(actionreplay_is_active(), 1);
}

TEST_F(FreezerBoards, ActionReplayFourAndThreeConvertTheirRegisters)
{
    struct step_t {
        uint8_t value;
        int exrom, game;
        uint8_t roml;
    };
    // Action Replay 4: GAME = NOT bit 1, EXROM = bit 3, bank bits 0 and 4.
    attach_crt(banked(CARTRIDGE_ACTION_REPLAY4, 4));
    EXPECT_EQ(actionreplay4_is_active(), 1);
    EXPECT_EQ(cpu_read(0x8000), 0x11);   // bank 1 from the start
    const step_t ar4[] = {
        { 0x0A, 1, 0, 0x10 }, { 0x08, 1, 1, 0x10 }, { 0x19, 1, 1, 0x13 }, { 0x0B, 1, 0, 0x11 }, { 0x00, 0, 1, 0 },
    };
    for (const step_t &s : ar4) {
        SCOPED_TRACE(s.value);
        c64mem_store(0xDE00, s.value);
        lines(s.exrom, s.game);
        EXPECT_EQ(cart_memory.export_ram, 0);
        if (s.exrom) {
            EXPECT_EQ(cpu_read(0x8000), s.roml);
        }
    }
    c64mem_store(0xDE00, 0x1F);
    EXPECT_EQ(actionreplay4_is_active(), 0);
    c64mem_store(0xDE00, 0x08);
    lines(1, 0);
    freeze();
    EXPECT_EQ(actionreplay4_is_active(), 1);
    lines(0, 1);
    EXPECT_EQ(cart_memory.export_ram, 0);

    // Action Replay III from a raw 16 KB image: never GAME, one bank bit.
    attach_raw(CARTRIDGE_ACTION_REPLAY3, raw_banks(2));
    EXPECT_EQ(cpu_read(0x8000), 0x11);
    const step_t ar3[] = { { 0x08, 1, 0, 0x10 }, { 0x0B, 1, 0, 0x11 }, { 0x01, 0, 0, 0 } };
    for (const step_t &s : ar3) {
        SCOPED_TRACE(s.value);
        c64mem_store(0xDE00, s.value);
        lines(s.exrom, s.game);
        if (s.exrom) {
            EXPECT_EQ(cpu_read(0x8000), s.roml);
            EXPECT_EQ(c64mem_read(0xDF00), s.roml);
        }
    }
    c64mem_store(0xDE00, 0x0C);
    EXPECT_EQ(actionreplay3_is_active(), 0);
    EXPECT_TRUE(open_bus_at(0xDF00));
}

TEST_F(FreezerBoards, AtomicPowerMapsRamAtA000OnlyForTwentyTwo)
{
    attach_crt(banked(CARTRIDGE_ATOMIC_POWER, 4));
    EXPECT_STREQ(c64io_roml_owner(), "Action Power");
    // $22: Ultimax, the export RAM at $A000 and $E000.
    c64mem_store(0xDE00, 0x22);
    lines(0, 1);
    c64mem_store(0xA005, 0x77);
    EXPECT_EQ(c64mem_read(0xA005), 0x77);
    EXPECT_EQ(c64mem_read(0xE005), 0x77);
    // Plain Ultimax: $55 at $A000, the ROM at $E000.
    c64mem_store(0xDE00, 0x03);
    EXPECT_EQ(c64mem_read(0xA005), 0x55);
    EXPECT_EQ(c64mem_read(0xE005), 0x10);
    c64mem_store(0xA005, 0x11);
    c64mem_store(0xDE00, 0x22);
    EXPECT_EQ(c64mem_read(0xA005), 0x77);
    // It never switches off: bit 2 changes nothing but the mode.
    c64mem_store(0xDE00, 0x0C);
    EXPECT_EQ(cpu_read(0x8000), 0x11);
    EXPECT_EQ(c64mem_read(0xDF00), 0x11);
    c64mem_store(0xDE00, 0x18);
    EXPECT_EQ(cpu_read(0x8000), 0x13);
}

TEST_F(FreezerBoards, FreezerLoadersTakeExactlyFourBanks)
{
    const struct {
        const char *what;
        crt_builder file;
        int ok;
    } cases[] = {
        { "four", banked(CARTRIDGE_ACTION_REPLAY, 4), 0 },
        { "a fifth is not read", banked(CARTRIDGE_ACTION_REPLAY4, 5), 0 },
        { "three", banked(CARTRIDGE_ATOMIC_POWER, 3), -1 },
        { "bank 4", crt_builder(CARTRIDGE_ACTION_REPLAY)
                        .chip(0, 0x8000, 0x2000, 0x10)
                        .chip(1, 0x8000, 0x2000, 0x11)
                        .chip(2, 0x8000, 0x2000, 0x12)
                        .chip(4, 0x8000, 0x2000, 0x14), -1 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(cart_attach(CARTRIDGE_CRT, crt(c.file).c_str()), c.ok);
    }
    // Raw images: 32 KB after the load address, shorter ones refused.
    EXPECT_EQ(cart_attach(CARTRIDGE_ACTION_REPLAY, file("ar.bin", raw_banks(4)).c_str()), 0);
    EXPECT_EQ(cart_roml_read(0x8000), 0x10);
    EXPECT_EQ(cart_attach(CARTRIDGE_ACTION_REPLAY, file("short.bin", raw_banks(3)).c_str()), -1);
}

TEST_F(FreezerBoards, RetroReplayBanksAndItsOneTimeRegister)
{
    // A 32 KB image is repeated to fill the 64 KB.
    attach_raw(CARTRIDGE_RETRO_REPLAY, raw_banks(4));
    EXPECT_EQ(cart_roml_read(0x8000 + 0), 0x10);
    c64mem_store(0xDE00, 0x80);
    EXPECT_EQ(cpu_read(0x8000), 0x10);   // bank 4 = bank 0 of the repeat
    attach_raw(CARTRIDGE_RETRO_REPLAY, raw_banks(8));
    EXPECT_STREQ(c64io_romh_owner(), "Retro Replay");

    // Bit 7 selects banks 4-7; the register reads back the bank.
    const struct {
        uint8_t value;
        uint8_t roml;
    } banks[] = { { 0x00, 0x10 }, { 0x18, 0x13 }, { 0x80, 0x14 }, { 0x98, 0x17 }, { 0x88, 0x15 } };
    for (const auto &b : banks) {
        SCOPED_TRACE(b.value);
        c64mem_store(0xDE00, b.value);
        EXPECT_EQ(cpu_read(0x8000), b.roml);
        EXPECT_EQ(c64mem_read(0xDE00), b.value);
        EXPECT_EQ(c64mem_read(0xDF00), b.roml);
    }

    // $DE01 once after reset: allow-bank and REU mapping; a second is ignored.
    c64mem_store(0xDE01, 0x42);
    c64mem_store(0xDE01, 0x00);
    EXPECT_EQ(c64mem_read(0xDE01), 0x42);
    // REU mapping: I/O-2 is left to the REU, the window is at $DE02-$DEFF.
    EXPECT_TRUE(open_bus_at(0xDF00));
    EXPECT_EQ(c64mem_read(0xDE02), 0x10);
    // With export RAM, bank 1 of the RAM (allow-bank) in the window.
    c64mem_store(0xDE00, 0x28);
    c64mem_store(0xDE10, 0x5A);
    EXPECT_EQ(c64mem_read(0xDE10), 0x5A);
    EXPECT_EQ(cart_roml_read(0x9E10), 0x5A);
    c64mem_store(0xDE00, 0x20);
    EXPECT_NE(cart_roml_read(0x9E10), 0x5A);
    EXPECT_NE(c64mem_read(0xDE10), 0x5A);

    // A reset (the map rebuild) opens the register again.
    cart_init_config();
    EXPECT_EQ(rr_regs_in_io1, 0);
    c64mem_store(0xDE01, 0x00);
    EXPECT_EQ(c64mem_read(0xDE01), 0x00);
    EXPECT_EQ(c64mem_read(0xDF00), 0x10);
}

TEST_F(FreezerBoards, RetroReplayFreezeLockAndSwitchingOff)
{
    attach_raw(CARTRIDGE_RETRO_REPLAY, raw_banks(8));
    c64mem_store(0xDE01, 0x04);
    freeze();
    EXPECT_EQ(cart_test::cart_nmi_holders(), 0);
    lines(1, 0);

    cart_init_config();
    freeze();
    EXPECT_EQ(cart_test::cart_nmi_holders(), 1);
    lines(0, 1);
    EXPECT_EQ(cart_memory.export_ram, 1);
    // The video chip never sees Ultimax from a register store.
    c64mem_store(0xDE00, 0x23);
    lines(0, 1);
    EXPECT_EQ(cart_memory.ultimax_phi1, 0);

    c64mem_store(0xDE00, 0x04);
    EXPECT_EQ(rr_active, 0);
    EXPECT_TRUE(open_bus_at(0xDE00));
    c64mem_store(0xDE00, 0x18);
    EXPECT_EQ(cpu_read(0x8000), 0x10);
    cart_reset();
    EXPECT_EQ(rr_active, 1);
    EXPECT_EQ(c64mem_read(0xDE00), 0x00);
}

} // namespace
