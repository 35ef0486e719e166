/*
 * test_cpu_lines.cpp - PLUS60K, PLUS256K and 256K through the memory map:
 * their registers and banking, the RAM the video chip fetches from, their
 * exclusion of each other and their image files.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cart_env.h"
#include "core/snapshot.h"
#include "support/frames_run.h"
#include "video/viciitypes.h"

namespace {

using cart_test::CartTest;

// The order is shared: the exclusion test pairs this list with its own names array, and the
// snapshot test's unit numbers 0 to 2 index it, so an entry added or moved here has to be matched
// in both.
const char *const SETTINGS[] = { "PLUS60K", "PLUS256K", "C64_256K" };

// Fixture that adds the three RAM expansions to the cartridge environment. The units keep their
// state in globals and settings, so SetUp and TearDown bring both back to a known start around
// each test.
class CpuLinesTest : public CartTest {
protected:
    void SetUp() override
    {
        CartTest::SetUp();
        // The fixture is built anew for each test but the settings table lasts for the whole
        // process, so registration runs once. The flag is set before the asserts, which means a
        // failed registration is not tried again by the next test.
        static bool registered = false;
        if (!registered) {
            registered = true;
            ASSERT_EQ(plus60k_register_resources(), 0);
            ASSERT_EQ(plus256k_register_resources(), 0);
            ASSERT_EQ(c64_256k_register_resources(), 0);
        }
        vicii_set_ram_base(nullptr);                 // the computer's RAM
        cpu_port_default();
    }
    void TearDown() override
    {
        // Units go off before their file names are cleared, because switching off is what writes
        // an image back to the named file. Results are not checked, so the cleanup runs to its end
        // after a failed test too.
        for (const char *s : SETTINGS) {
            resources_set_int(s, 0);
        }
        for (const char *s : { "PLUS60Kfilename", "PLUS256Kfilename", "C64_256Kfilename" }) {
            resources_set_string(s, "");
        }
        // The PLUS60K test ends with the base at $D040, while the others address the register at
        // $D100.
        resources_set_int("PLUS60Kbase", 0xD100);
        c64mem_set_vbank(0);
        c64mem_initialize_memory();
        CartTest::TearDown();
    }
    // On, and the map rebuilt as the hard reset it asks for does.
    static void enable(const char *setting)
    {
        // A failure here ends this helper alone; the calling test carries on with the unit still
        // off.
        ASSERT_EQ(resources_set_int(setting, 1), 0);
        c64mem_initialize_memory();
        cpu_port_default();
    }
    // What the video chip fetches at offset in its bank.
    static uint8_t video_byte(int offset)
    {
        // Reads through the chip's phase 1 base pointer instead of the CPU's map, so it shows
        // whether a unit has moved that pointer. The sum wraps at 64 KB: bank $C000 with offset
        // $3FFF gives $FFFF.
        return vicii.ram_base_phi1[(vicii.vbank_phi1 + offset) & 0xFFFF];
    }
};

TEST_F(CpuLinesTest, Plus60kRegisterBanksTheRamAboveFourKilobytes)
{
    // For each base: the register itself, the start of the VIC-II registers, and two addresses
    // that read as their own high byte. $D100 is the register in the first row but a mere mirror
    // in the second.
    struct row { int base; uint16_t reg; uint16_t vic, mirror1, mirror2; };
    for (const row &r : { row{0xD100, 0xD100, 0xD000, 0xD200, 0xD3C0}, row{0xD040, 0xD040, 0xD000, 0xD080, 0xD100} }) {
        SCOPED_TRACE(r.base);
        // Off and on again between the rows also renews the unit's RAM: the first row leaves $51
        // at $1000 of bank 1, yet the second expects to read $00 there.
        ASSERT_EQ(resources_set_int("PLUS60K", 0), 0);
        ASSERT_EQ(resources_set_int("PLUS60Kbase", r.base), 0);
        enable("PLUS60K");
        // Written straight into the computer's array, past the map, on both sides of the $1000
        // boundary and at the last byte of the first video bank. Distinct values tell later which
        // memory answered.
        c64mem_ram[0x0FFF] = 0xA0;
        c64mem_ram[0x1000] = 0xA1;
        c64mem_ram[0x3FFF] = 0xA3;
        c64mem_store(r.reg, 0x80);                   // bank 1
        EXPECT_EQ(cpu_read(0x1000), 0x00);
        c64mem_store(0x1000, 0x51);
        c64mem_store(0x3FFF, 0x53);                  // through the video chip's store in bank 0
        c64mem_store(0x0FFF, 0x50);                  // below $1000: always the computer's
        EXPECT_EQ(c64mem_ram[0x1000], 0xA1);
        EXPECT_EQ(c64mem_ram[0x3FFF], 0xA3);
        EXPECT_EQ(c64mem_ram[0x0FFF], 0x50);
        EXPECT_EQ(video_byte(0x3FFF), 0xA3);         // the video chip keeps the computer's RAM
        EXPECT_EQ(cpu_read(0x3FFF), 0x53);
        EXPECT_EQ(cpu_read(r.reg), 0xFF);            // the register reads $FF
        EXPECT_EQ(cpu_read(r.mirror1), r.mirror1 >> 8);
        EXPECT_EQ(cpu_read(r.mirror2), r.mirror2 >> 8);
        EXPECT_EQ(cpu_read(r.vic + 0x12), vicii_peek(static_cast<uint16_t>(r.vic + 0x12)));
        // Had the store reached the register, bank 0 would be back and $1000 would read $A1
        // instead of $51.
        c64mem_store(r.mirror1, 0x00);               // mirrors take no stores
        EXPECT_EQ(cpu_read(0x1000), 0x51);
        c64mem_store(r.reg, 0x7F);                   // only bit 7 counts
        EXPECT_EQ(cpu_read(0x1000), 0xA1);
        // Bank 1 is chosen once more so that the reset has something to undo.
        c64mem_store(r.reg, 0x80);
        plus60k_reset();
        EXPECT_EQ(cpu_read(0x1000), 0xA1);
    }
    // $D080 is refused as a base; with the register at $D040 it is one of the mirrors.
    EXPECT_EQ(resources_set_int("PLUS60Kbase", 0xD080), -1);
}

TEST_F(CpuLinesTest, Plus256kRegisterPicksLowHighAndVideoBanks)
{
    enable("PLUS256K");
    for (int b = 0; b < 4; b++) {                    // each bank holds its number
        // The same number goes into bits 0-1 (the bank below $1000) and bits 6-7 (the bank from
        // $1000 up). For b = 2 the value is $82, and the three marks land in bank 2 as $12, $22
        // and $32.
        c64mem_store(0xD100, static_cast<uint8_t>(b << 6 | b));
        c64mem_store(0x0800, static_cast<uint8_t>(0x10 + b));
        c64mem_store(0x2000, static_cast<uint8_t>(0x20 + b));
        c64mem_store(0x3FFF, static_cast<uint8_t>(0x30 + b));
    }
    struct row { uint8_t value; int low, high, video; };
    // Bits 2-3 pick the video bank. $4D is %01001101: high bank 1, video bank 3, low bank 1. $C2
    // gives high 3 and low 2, which shows that the two CPU fields are independent.
    const row rows[] = {
        { 0x00, 0, 0, 0 }, { 0x41, 1, 1, 0 }, { 0xC2, 2, 3, 0 }, { 0x83, 3, 2, 0 },
        { 0x04, 0, 0, 1 }, { 0x08, 0, 0, 2 }, { 0x4D, 1, 1, 3 },
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.value);
        c64mem_store(0xD100, r.value);
        EXPECT_EQ(cpu_read(0x0800), 0x10 + r.low);
        EXPECT_EQ(cpu_read(0x2000), 0x20 + r.high);
        EXPECT_EQ(video_byte(0x3FFF), 0x30 + r.video);
    }
    EXPECT_EQ(cpu_read(0xD100), 0xFF);
    EXPECT_EQ(cpu_read(0xD2F0), 0xD2);
    EXPECT_EQ(cpu_read(0xD3F0), 0xD3);

    // Bit 4 is the lock. The $8C that follows would pick high bank 2 and video bank 3, but both
    // reads stay at the marks of high bank 1 and video bank 0.
    c64mem_store(0xD100, 0x50);                      // bank 1 above, locked
    c64mem_store(0xD100, 0x8C);
    EXPECT_EQ(cpu_read(0x2000), 0x21);
    EXPECT_EQ(video_byte(0x3FFF), 0x30);
    plus256k_reset();                                // unlocked, all banks 0
    EXPECT_EQ(cpu_read(0x2000), 0x20);
    // A store that takes effect again proves that the reset cleared the lock and not just the bank
    // numbers.
    c64mem_store(0xD100, 0x80);
    EXPECT_EQ(cpu_read(0x2000), 0x22);
    ASSERT_EQ(resources_set_int("PLUS256K", 0), 0);
    EXPECT_EQ(vicii.ram_base_phi1, c64mem_ram);      // back on the computer's RAM
}

TEST_F(CpuLinesTest, C64256kPortsPickBlocksAndTheVideoBlock)
{
    enable("C64_256K");
    const uint16_t reg = 0xDF80;
    // Offsets 0 and 2 are ports A and B, 1 and 3 their control registers. Each port holds two
    // block numbers, low nibble first: $DC puts block 12 in the first 16 KB quarter and block 13
    // in the second, and $FE does the same with 14 and 15 for the upper two.
    auto rd = [&](int r) { return c64io_io2_read(static_cast<uint16_t>(reg + r)); };
    auto wr = [&](int r, uint8_t v) { c64io_io2_store(static_cast<uint16_t>(reg + r), v); };
    EXPECT_EQ(rd(0), 0xDC);                          // reset: blocks 12, 13, 14, 15
    EXPECT_EQ(rd(1), 0x04);
    EXPECT_EQ(rd(2), 0xFE);
    EXPECT_EQ(rd(3), 0x04);
    EXPECT_EQ(rd(0x7C), 0xDC);                       // mirrored over 128 bytes by addr & 3
    EXPECT_EQ(c64_256k_video_block(), 12);
    // Only the first quarter is used for filling: b goes into the low nibble of port A, and the
    // second quarter sits on block 0 meanwhile. The mark at $3FFF has $40 added so that the video
    // check cannot mistake it for the CPU's mark.
    for (int b = 0; b < 16; b++) {                   // each block holds its number
        wr(0, static_cast<uint8_t>(b));
        c64mem_store(0x2000, static_cast<uint8_t>(b));
        c64mem_store(0x3FFF, static_cast<uint8_t>(0x40 + b));
    }
    struct row { int reg; uint8_t value; int seg[4]; };
    // The rows build on each other and must keep their order. With control A at $00, the $65 goes
    // to the direction register and moves no block; once bit 2 is set again, $98 reaches the port
    // and selects blocks 8 and 9.
    const row rows[] = {
        { 0, 0x21, { 1, 2, 14, 15 } },
        { 2, 0x43, { 1, 2, 3, 4 } },
        { 1, 0x00, { 1, 2, 3, 4 } },                 // control A bit 2 clear: DDR A
        { 0, 0x65, { 1, 2, 3, 4 } },
        { 1, 0xFF, { 1, 2, 3, 4 } },                 // kept as $3F: bit 2 set again
        { 0, 0x98, { 8, 9, 3, 4 } },
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::to_string(r.reg) + ": " + std::to_string(r.value));
        wr(r.reg, r.value);
        // The upper quarters are probed at $A000 and $E000, where ROM would otherwise hide the
        // blocks. The field is set directly, so the map has to be told of the change.
        c64mem_cpu_port.data = 0x05;                 // RAM at $A000 and $E000
        c64mem_config_changed();
        for (int s = 0; s < 4; s++) {
            EXPECT_EQ(cpu_read(static_cast<uint16_t>(s * 0x4000 + 0x2000)), r.seg[s]) << "quarter " << s;
        }
        cpu_port_default();
    }
    // Clearing bit 2 brings back the $65 stored while the direction register was selected, and
    // setting it shows $98 again, so the two registers behind offset 0 are kept apart.
    wr(1, 0x00);
    EXPECT_EQ(rd(0), 0x65);                          // DDR A as written
    EXPECT_EQ(rd(1), 0x00);
    wr(1, 0x04);
    EXPECT_EQ(rd(0), 0x98);
    EXPECT_EQ(rd(1), 0x04);

    // Video block = CIA 2 bank + 4 * port B bits 6-7.
    struct vrow { uint8_t port_b; int cia_bank; int block; };
    // Port B bits 6-7 do double duty, as part of the last quarter's block number and as the video
    // block's upper bits. $43 with CIA bank 1 gives 1 + 4 * 1 = 5; $C3 with bank 3 gives 3 + 4 * 3
    // = 15.
    for (const vrow &v : { vrow{0x03, 0, 0}, vrow{0x03, 2, 2}, vrow{0x43, 1, 5}, vrow{0xC3, 3, 15} }) {
        wr(2, v.port_b);
        c64_256k_cia_set_vbank(v.cia_bank);
        EXPECT_EQ(c64_256k_video_block(), v.block);
        EXPECT_EQ(video_byte(0x3FFF), 0x40 + v.block);
    }
    // The video block falls from 15 to 12: port B is $FE again, which contributes 4 * 3, so the
    // CIA bank of 3 must have been cleared as well.
    c64_256k_reset();
    EXPECT_EQ(rd(0), 0xDC);
    EXPECT_EQ(c64_256k_video_block(), 12);
    EXPECT_EQ(video_byte(0x3FFF), 0x40 + 12);
    EXPECT_EQ(resources_set_int("C64_256Kbase", 0xDE40), -1);
    // The registers move from the I/O-2 page to I/O-1 while the unit stays on, and port B still
    // reads its reset value there.
    ASSERT_EQ(resources_set_int("C64_256Kbase", 0xDE00), 0);
    EXPECT_EQ(c64io_io1_read(0xDE02), 0xFE);
    // TearDown does not touch this base, so it is put back here for the tests that follow.
    ASSERT_EQ(resources_set_int("C64_256Kbase", 0xDF80), 0);
}

TEST_F(CpuLinesTest, OnlyOneOfThemCanBeOn)
{
    // The names as the message prints them, in the order of SETTINGS; the last differs from its
    // setting, C64_256K.
    const char *const names[] = { "PLUS60K", "PLUS256K", "256K" };
    for (int on = 0; on < 3; on++) {
        enable(SETTINGS[on]);
        for (int other = 0; other < 3; other++) {
            if (other == on) {
                continue;
            }
            testing::internal::CaptureStderr();
            EXPECT_EQ(resources_set_int(SETTINGS[other], 1), -1);
            const std::string err = testing::internal::GetCapturedStderr();
            EXPECT_NE(err.find(std::string("Resource CPU-LINES blocked by ") + names[on] + "."), std::string::npos)
                << err;
            // Starts at 1 so that the 0 expected below has to come from the setting: a refused
            // switch-on must leave it off.
            int value = 1;
            ASSERT_EQ(resources_get_int(SETTINGS[other], &value), 0);
            EXPECT_EQ(value, 0);
        }
        // Without this the next enable() would itself be blocked.
        ASSERT_EQ(resources_set_int(SETTINGS[on], 0), 0);
    }
}

TEST_F(CpuLinesTest, ImagesOfTheExactSizeAreUsedOthersLeftAlone)
{
    struct row { const char *setting, *file_setting; size_t size; uint16_t probe; size_t at; };
    // The file offset of the probed byte depends on the unit. PLUS60K's image begins at $1000, so
    // $2345 is at $1345; PLUS256K starts in bank 0, where address and offset agree; 256K starts
    // with block 12 in the first quarter, hence 12 * $4000 + $2345.
    const row rows[] = {
        { "PLUS60K", "PLUS60Kfilename", 61440, 0x2345, 0x1345 },
        { "PLUS256K", "PLUS256Kfilename", 262144, 0x2345, 0x2345 },
        { "C64_256K", "C64_256Kfilename", 262144, 0x2345, 12 * 0x4000 + 0x2345 },
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.setting);
        std::vector<uint8_t> image(r.size, 0);
        image[r.at] = 0x6D;
        const std::string path = file(std::string(r.setting) + ".img", image);
        ASSERT_EQ(resources_set_string(r.file_setting, path.c_str()), 0);
        enable(r.setting);
        // PLUS60K comes up showing the computer's RAM, so bank 1 is needed before the image can be
        // seen.
        if (r.setting == std::string("PLUS60K")) {
            c64mem_store(0xD100, 0x80);
        }
        EXPECT_EQ(cpu_read(r.probe), 0x6D);
        c64mem_store(static_cast<uint16_t>(r.probe + 1), 0x6E);
        ASSERT_EQ(resources_set_int(r.setting, 0), 0);   // written back
        // Comparing the whole file shows that the one store was saved and that no other byte, nor
        // the length, has changed.
        image[r.at + 1] = 0x6E;
        EXPECT_EQ(test_support::read_file(path), std::string(image.begin(), image.end()));

        // One byte off in either direction refuses the switch-on, and the file must come through
        // untouched, neither cut nor padded.
        for (size_t wrong : { r.size - 1, r.size + 1 }) {
            const std::vector<uint8_t> other(wrong, 0x3C);
            const std::string bad = file(std::string(r.setting) + "-bad.img", other);
            ASSERT_EQ(resources_set_string(r.file_setting, bad.c_str()), 0);
            EXPECT_EQ(resources_set_int(r.setting, 1), -1);
            EXPECT_EQ(test_support::read_file(bad), std::string(other.begin(), other.end()));
        }
        const std::string fresh = tmp.file(std::string(r.setting) + "-new.img");
        ASSERT_EQ(resources_set_string(r.file_setting, fresh.c_str()), 0);
        enable(r.setting);                           // no file: a zeroed image is made
        // The file is checked while the unit is still on, so it is made on switching on and not by
        // the write-back.
        EXPECT_EQ(test_support::read_file(fresh), std::string(r.size, '\0'));
        ASSERT_EQ(resources_set_int(r.setting, 0), 0);
        ASSERT_EQ(resources_set_string(r.file_setting, ""), 0);
    }
}

// A snapshot holds the unit that is on with its registers and RAM;
// reading it switches the units to match without a reset.
TEST_F(CpuLinesTest, SnapshotBringsBackTheUnitItsRegistersAndRam)
{
    struct row { int unit; uint16_t reg; uint8_t value; uint16_t probe; };
    const row rows[] = {
        { 0, 0xD100, 0x80, 0x2000 },                 // PLUS60K bank 1
        { 1, 0xD100, 0x5A, 0x2000 },                 // PLUS256K: low 2, high 1, video 2, locked
        { 2, 0xDF80, 0x37, 0x2000 },                 // 256K port A: blocks 7 and 3
    };
    const std::string snap = tmp.file("lines.tsf");
    for (const row &r : rows) {
        SCOPED_TRACE(SETTINGS[r.unit]);
        enable(SETTINGS[r.unit]);
        if (r.unit == 2) {
            c64io_io2_store(0xDF80, 0x01);           // block 1 holds the mark at $2000 too
            c64mem_store(r.probe, 0x99);
        }
        // The register comes first, so the mark lands in the selected bank. Restoring RAM without
        // the register would leave another bank at $2000, and the read of $77 would fail.
        c64mem_store(r.reg, r.value);
        c64mem_store(r.probe, 0x77);
        const uint8_t video = video_byte(0x2000);
        snapshot_t *s = snapshot_create(snap.c_str(), 1, 0, "C64");
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(cpulines_write_snapshot_module(s), 0);
        ASSERT_EQ(snapshot_close(s), 0);

        ASSERT_EQ(resources_set_int(SETTINGS[r.unit], 0), 0);
        // Reading the snapshot then has to switch this unit off before its own can go on, as they
        // exclude each other. Unit 2 wraps round to unit 0.
        enable(SETTINGS[(r.unit + 1) % 3]);          // another unit on meanwhile
        s = snapshot_open(snap.c_str(), nullptr, nullptr, "C64");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(cpulines_read_snapshot_module(s), 0);
        snapshot_close(s);
        // No c64mem_initialize_memory() follows the read, unlike in enable(), so the checks below
        // rely on the reader having remapped the memory itself.
        cpu_port_default();
        for (int u = 0; u < 3; u++) {
            int on = -1;
            ASSERT_EQ(resources_get_int(SETTINGS[u], &on), 0);
            EXPECT_EQ(on, u == r.unit ? 1 : 0);
        }
        EXPECT_EQ(cpu_read(r.probe), 0x77);
        EXPECT_EQ(video_byte(0x2000), video);
        if (r.unit == 1) {
            // $5A has bit 4 set. If the lock had been lost, this store would select bank 0 and the
            // mark in bank 1 would vanish.
            c64mem_store(0xD100, 0x00);              // still locked
            EXPECT_EQ(cpu_read(r.probe), 0x77);
        }
        ASSERT_EQ(resources_set_int(SETTINGS[r.unit], 0), 0);
    }

    // Refused: two units, registers out of range, too little RAM; nothing changes.
    enable("PLUS256K");
    // A mark in the running unit's RAM, to be found intact after each refusal.
    c64mem_store(0x2000, 0x42);
    struct bad { const char *module; std::vector<uint8_t> body; const char *second; };
    // Each body is register bytes followed by RAM, filled with one value. The first has its full
    // length and fails because a second unit's module stands beside it; the next is one byte
    // short; the last two carry $02 and $40 in their registers.
    const bad bads[] = {
        { "PLUS256K", std::vector<uint8_t>(4 + 262144, 0), "PLUS60K" },
        { "PLUS256K", std::vector<uint8_t>(4 + 262143, 0), nullptr },
        { "PLUS60K", std::vector<uint8_t>(1 + 61440, 2), nullptr },
        { "C64_256K", std::vector<uint8_t>(7 + 262144, 0x40), nullptr },
    };
    for (const bad &b : bads) {
        SCOPED_TRACE(b.module);
        snapshot_t *s = snapshot_create(snap.c_str(), 1, 0, "C64");
        ASSERT_NE(s, nullptr);
        for (const char *name : { b.module, b.second }) {
            if (name != nullptr) {
                snapshot_module_t *m = snapshot_module_create(s, name, 0, 0);
                snapshot_module_write_byte_array(m, b.body.data(), static_cast<unsigned int>(b.body.size()));
                snapshot_module_close(m);
            }
        }
        ASSERT_EQ(snapshot_close(s), 0);
        s = snapshot_open(snap.c_str(), nullptr, nullptr, "C64");
        EXPECT_EQ(cpulines_read_snapshot_module(s), -1);
        snapshot_close(s);
        // A reader that switched units or loaded RAM before checking the whole snapshot would fail
        // here, even if it returned -1.
        EXPECT_EQ(plus256k_enabled, 1);
        EXPECT_EQ(plus60k_enabled + c64_256k_enabled, 0);
        EXPECT_EQ(cpu_read(0x2000), 0x42);
    }
}

} // namespace
