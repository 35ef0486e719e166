/*
 * test_mmc64.cpp - MMC64: the BIOS at ROML and its flash write-back, the
 * registers and the unlock sequence, and the SPI card commands against a
 * card image: reset, init, block length, block read and block write.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "cart_env.h"
#include "machine/machine_env.h"
#include "support/file_size_limit.h"
#include "support/frames_run.h"
#include "support/in_child.h"

namespace {

using cart_test::CartTest;

// Eight blocks of 512 bytes: small enough to compare the whole file after each write and to reach
// past its end easily.
constexpr size_t CARD_SIZE = 4096;

std::vector<uint8_t> pattern(size_t size, unsigned int seed)
{
    std::vector<uint8_t> v(size);
    for (size_t i = 0; i < size; i++) {
        // The seed keeps the files of one test apart, and i >> 8 makes neighbouring 256-byte
        // stretches differ. With seed 5, byte 0 is 5, byte $100 is 6 and byte $200 is 7.
        v[i] = static_cast<uint8_t>(i * 7 + seed + (i >> 8));
    }
    return v;
}

std::vector<uint8_t> file_bytes(const std::string &path)
{
    const std::string s = test_support::read_file(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}

// SetUp writes a BIOS and a card image and names them in the resources, but leaves the module off.
// A test that needs it calls enable(), then works through $DF10, the card's data register, and
// $DF11 to $DF13.
class Mmc64 : public CartTest {
protected:
    std::string bios_path;
    std::string card_path;
    std::vector<uint8_t> bios_file;
    std::vector<uint8_t> card;

    void SetUp() override
    {
        CartTest::SetUp();
        // Registration is done once per process, on the first test's SetUp.
        static bool registered = false;
        if (!registered) {
            registered = true;
            ASSERT_EQ(mmc64_register_resources(), 0);
            mmc64_init();
        }
        // Two bytes of load address followed by the 8192 bytes of the BIOS, so the byte seen at
        // $8000 is bios_file[2].
        bios_file = pattern(8194, 1);
        bios_path = file("mmc64.bin", bios_file);
        card = pattern(CARD_SIZE, 5);
        card_path = file("card.img", card);
        ASSERT_EQ(resources_set_string("MMC64BIOSfilename", bios_path.c_str()), 0);
        ASSERT_EQ(resources_set_string("MMC64imagefilename", card_path.c_str()), 0);
    }
    void TearDown() override
    {
        // Write-back goes off first: switching the module off with it set would store a changed
        // BIOS in its file.
        resources_set_int("MMC64_bios_write", 0);
        resources_set_int("MMC64", 0);
        resources_set_int("MMC64_RO", 0);
        resources_set_int("MMC64_flashjumper", 0);
        resources_set_int("MMC64_revision", 0);
        resources_set_string("MMC64imagefilename", "");
        resources_set_string("MMC64BIOSfilename", "");
        CartTest::TearDown();
    }
    void enable()
    {
        ASSERT_EQ(resources_set_int("MMC64", 1), 0);
        c64mem_initialize_memory();   // the hard reset's map rebuild
        cpu_port_default();
    }
    static void spi(std::initializer_list<uint8_t> bytes)
    {
        // Each store clocks one byte out to the card, so the order and number of the bytes are
        // part of the protocol.
        for (uint8_t b : bytes) {
            c64io_io2_store(0xDF10, b);
        }
    }
    // A command as the BIOS clocks it out: $FF, the command, the argument
    // big-endian, the checksum byte and three bytes clocking the response.
    static void command(uint8_t code, uint32_t arg)
    {
        // Command $51 at $405 goes out as FF 51 00 00 04 05 95 FF FF, plus the further $FF below.
        // The same checksum byte is used for whatever command is sent.
        spi({ 0xFF, code, static_cast<uint8_t>(arg >> 24), static_cast<uint8_t>(arg >> 16),
              static_cast<uint8_t>(arg >> 8), static_cast<uint8_t>(arg), 0x95, 0xFF, 0xFF });
        // Setting the block length takes nine bytes; the other commands get a tenth.
        if (code != 0x50) {
            spi({ 0xFF });
        }
    }
    static std::vector<uint8_t> reads(int n)
    {
        std::vector<uint8_t> v;
        for (int i = 0; i < n; i++) {
            // A read also clocks the card and moves its answer on, so reading one byte too many or
            // too few shifts what follows.
            v.push_back(c64io_io2_read(0xDF10));
        }
        return v;
    }
    // A block write of data at addr after some bytes before the $FE token;
    // the read after the two checksum bytes ends the write.
    static uint8_t block_write(uint32_t addr, const std::vector<uint8_t> &data)
    {
        // data must be as long as the block length in force, because the two bytes after it are
        // sent as the checksum. The $FF and $00 before the token must not be taken as data.
        command(0x58, addr);
        spi({ 0xFF, 0x00, 0xFE });
        for (uint8_t b : data) {
            c64io_io2_store(0xDF10, b);
        }
        spi({ 0x12, 0x34 });
        return c64io_io2_read(0xDF10);
    }
};

TEST_F(Mmc64, BiosShowsAtRomlFromItsLoadAddressOnAndBadImagesFailTheEnable)
{
    struct row { size_t size; bool name; };
    // Accepted lengths are 8192 and 8194, so 8193 and 8196 lie one below and two above the longer
    // one.
    for (const row &r : { row{8193, true}, row{8192 + 4, true}, row{0, true}, row{8192, false} }) {
        const std::string bad = file("bad.bin", pattern(r.size, 9));
        ASSERT_EQ(resources_set_string("MMC64BIOSfilename", r.name ? bad.c_str() : ""), 0);
        EXPECT_EQ(resources_set_int("MMC64", 1), -1) << r.size;
        EXPECT_EQ(mmc64_enabled, 0);
        // A failed enable must not keep ROML claimed, or other cartridges would find it taken.
        EXPECT_EQ(c64io_roml_owner(), nullptr);
    }
    ASSERT_EQ(resources_set_string("MMC64BIOSfilename", bios_path.c_str()), 0);
    enable();
    EXPECT_STREQ(c64io_roml_owner(), "MMC64");
    lines(1, 0);
    EXPECT_EQ(cpu_read(0x8000), bios_file[2]);
    // $9FFF is offset 8191 of the ROM, which the load address moves to byte 8193 of the file.
    EXPECT_EQ(cpu_read(0x9FFF), bios_file[8193]);

    // A plain 8192-byte BIOS starts at its first byte.
    ASSERT_EQ(resources_set_string("MMC64BIOSfilename", file("plain.bin", pattern(8192, 3)).c_str()), 0);
    // The BIOS was replaced while the module was on, so the memory map is built again before $8000
    // is read.
    c64mem_initialize_memory();
    cpu_port_default();
    EXPECT_EQ(cpu_read(0x8000), pattern(8192, 3)[0]);

    // Another ROML user is blocked while the MMC64 holds the line.
    EXPECT_EQ(cart_attach(CARTRIDGE_GENERIC_8KB, file("c.bin", pattern(8192, 4)).c_str()), -1);
    // A BIOS that cannot be used switches the module off.
    EXPECT_EQ(resources_set_string("MMC64BIOSfilename", file("short.bin", pattern(100, 1)).c_str()), -1);
    // Here the failure comes from a running module, which must switch off and release ROML as
    // well.
    EXPECT_EQ(mmc64_enabled, 0);
    EXPECT_EQ(c64io_roml_owner(), nullptr);
    lines(0, 0);
}

TEST_F(Mmc64, RegistersReadBack)
{
    enable();
    struct row { const char *what; int jumper, revision; uint8_t control; uint8_t df11, df12, df13; int clockport; };
    // Without the jumper the flash write bit, $10, does not stick, so $7F reads back as $6F. The
    // jumper itself shows as $20 in $DF12. $DF13 reads 100 until control bit 1 turns it into an
    // identification, 1 or 2 by revision. Bit 7 is dropped while the module is locked.
    const row rows[] = {
        { "after reset", 0, 0, 0x00, 0x00, 0x06, 100, 0xDE02 },
        { "all bits, no jumper", 0, 0, 0x7F, 0x6F, 0x06, 1, 0xDF22 },
        { "all bits, jumper", 1, 0, 0x7F, 0x7F, 0x26, 1, 0xDF22 },
        { "identification, revision", 0, 1, 0x02, 0x02, 0x06, 2, 0xDE02 },
        { "bit 7 while locked", 0, 0, 0x80, 0x00, 0x06, 100, 0xDE02 },
    };
    for (const row &r : rows) {
        ASSERT_EQ(resources_set_int("MMC64_flashjumper", r.jumper), 0);
        ASSERT_EQ(resources_set_int("MMC64_revision", r.revision), 0);
        c64io_io2_store(0xDF11, r.control);
        EXPECT_EQ(c64io_io2_read(0xDF11), r.df11) << r.what;
        EXPECT_EQ(c64io_io2_read(0xDF12), r.df12) << r.what;
        EXPECT_EQ(c64io_io2_read(0xDF13), r.df13) << r.what;
        EXPECT_EQ(mmc64_clockport, r.clockport) << r.what;
    }
    // Bit 0 hides the BIOS: EXROM goes, $8000 is RAM again.
    c64mem_ram_store(0x8010, 0xA5);
    c64io_io2_store(0xDF11, 0x01);
    lines(0, 0);
    EXPECT_EQ(cpu_read(0x8010), 0xA5);
    c64io_io2_store(0xDF11, 0x00);
    EXPECT_EQ(cpu_read(0x8010), bios_file[2 + 0x10]);
    // No card: the absent bit; MMC64_RO: write protect.
    ASSERT_EQ(resources_set_string("MMC64imagefilename", ""), 0);
    ASSERT_EQ(resources_set_int("MMC64_RO", 1), 0);
    // 8 reports that no card is present and 16 that it is write protected; the 6 was there before.
    EXPECT_EQ(c64io_io2_read(0xDF12), 0x06 | 8 | 16);
    // The clock port's enable bit.
    EXPECT_EQ(mmc64_clockport_enabled(), 1);
    // Storing $02 here clears the enable bit, and a reset sets it again.
    c64io_io1_store(0xDE01, 0x02);
    EXPECT_EQ(mmc64_clockport_enabled(), 0);
    mmc64_reset();
    EXPECT_EQ(mmc64_clockport_enabled(), 1);
}

TEST_F(Mmc64, UnlockSequenceHidesTheModuleUntilReenabled)
{
    enable();
    c64mem_ram_store(0x8000, 0x3C);
    c64io_io2_store(0xDF11, 0x80);          // not unlocked: ignored
    EXPECT_EQ(cpu_read(0x8000), bios_file[2]);
    // $55 and $AA in $DF13 arm the next control store, and just then does bit 7 switch the module
    // off.
    c64io_io2_store(0xDF13, 0x55);
    c64io_io2_store(0xDF13, 0xAA);
    c64io_io2_store(0xDF11, 0x80);
    lines(0, 0);
    EXPECT_EQ(cpu_read(0x8000), 0x3C);
    // Were this store accepted, the control register would be clear again and the BIOS back at
    // $8000.
    c64io_io2_store(0xDF11, 0x00);          // ignored while disabled
    EXPECT_EQ(cpu_read(0x8000), 0x3C);
    command(0x40, 0);                       // ignored too
    EXPECT_EQ(reads(1), std::vector<uint8_t>{ 0 });
    // $0A and $1C in the same register are the way back; the BIOS shows again without a reset.
    c64io_io2_store(0xDF13, 0x0A);
    c64io_io2_store(0xDF13, 0x1C);
    lines(1, 0);
    EXPECT_EQ(cpu_read(0x8000), bios_file[2]);
    // The unlock lasts for one control store only.
    c64io_io2_store(0xDF13, 0x55);
    c64io_io2_store(0xDF13, 0xAA);
    // This harmless store uses up the unlock, so the $80 after it is ignored.
    c64io_io2_store(0xDF11, 0x00);
    c64io_io2_store(0xDF11, 0x80);
    EXPECT_EQ(cpu_read(0x8000), bios_file[2]);
}

TEST_F(Mmc64, ResetInitAndBlockReadInBothTimingModes)
{
    enable();
    command(0x40, 0);
    // The answer to the reset runs 0, 1, 1 and starts over; seven reads cover two rounds and the
    // start of a third.
    EXPECT_EQ(reads(7), (std::vector<uint8_t>{ 0, 1, 1, 0, 1, 1, 0 }));
    command(0x41, 0);
    EXPECT_EQ(reads(2), (std::vector<uint8_t>{ 0, 0 }));
    // Six-byte blocks keep the expected answers below short enough to write out whole.
    command(0x50, 6);                        // nine bytes make this command
    EXPECT_EQ(reads(1), std::vector<uint8_t>{ 0 });

    // The argument is a byte address and need not be a multiple of the block length: the block
    // starts at byte 1029 of the image.
    const uint32_t addr = 0x405;
    const std::vector<uint8_t> block(card.begin() + addr, card.begin() + addr + 6);
    struct row { uint8_t control; std::vector<uint8_t> head, tail; };
    // Control bit 6 changes the timing of reads: with it set the $FE token is seen twice before
    // the data, and the bytes after the data differ. The answers are 1 + 6 + 4 = 11 and 2 + 6 + 4
    // = 12 bytes long.
    const row rows[] = {
        { 0x00, { 0xFE }, { 0, 1, 1, 1 } },
        { 0x40, { 0xFE, 0xFE }, { 0, 1, 0, 0 } },
    };
    for (const row &r : rows) {
        c64io_io2_store(0xDF11, r.control);
        command(0x51, addr);
        std::vector<uint8_t> want = r.head;
        want.insert(want.end(), block.begin(), block.end());
        want.insert(want.end(), r.tail.begin(), r.tail.end());
        EXPECT_EQ(reads(static_cast<int>(want.size())), want) << int(r.control);
    }
    // Stop, then a reset command brings the block length back to 512.
    command(0x4C, 0);
    EXPECT_EQ(reads(1), std::vector<uint8_t>{ 0 });
    command(0x40, 0);
    c64io_io2_store(0xDF11, 0x00);
    command(0x51, 0x200);
    // One token, 512 data bytes and two checksum bytes; the comparison strips the first and the
    // last two.
    const std::vector<uint8_t> got = reads(1 + 512 + 2);
    EXPECT_EQ(std::vector<uint8_t>(got.begin() + 1, got.end() - 2),
              std::vector<uint8_t>(card.begin() + 0x200, card.begin() + 0x400));
}

TEST_F(Mmc64, BlocksPastTheCardsEndAndWithoutACardGiveZerosAndDiscardWrites)
{
    enable();
    command(0x50, 16);
    struct row { const char *what; uint32_t addr; };
    // 4088 + 16 = 4104 runs past the 4096 bytes of the card. $FFFFFFF8 + 16 wraps to 8 in 32 bits,
    // so a bounds check on such a sum would wrongly let it pass.
    for (const row &r : { row{ "straddles the end", CARD_SIZE - 8 }, row{ "far past", 0xFFFFFFF8u } }) {
        command(0x51, r.addr);
        EXPECT_EQ(reads(1 + 16 + 2), (std::vector<uint8_t>{ 0xFE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1 }))
            << r.what;
        // The write is answered like a good one; that nothing was stored is shown by comparing the
        // file further down.
        EXPECT_EQ(block_write(r.addr, std::vector<uint8_t>(16, 0xEE)), 0xFF) << r.what;
    }
    // The last block that fits is read whole.
    command(0x51, CARD_SIZE - 16);
    // 4080 + 16 = 4096 ends exactly at the card's end and is still within it.
    const std::vector<uint8_t> got = reads(1 + 16);
    EXPECT_EQ(std::vector<uint8_t>(got.begin() + 1, got.end()), std::vector<uint8_t>(card.end() - 16, card.end()));
    EXPECT_EQ(file_bytes(card_path), card);

    ASSERT_EQ(resources_set_string("MMC64imagefilename", tmp.file("none.img").c_str()), 0);
    EXPECT_EQ(c64io_io2_read(0xDF12) & 8, 8);
    command(0x50, 16);                       // the new card reset the block length
    command(0x51, 0);
    EXPECT_EQ(reads(3), (std::vector<uint8_t>{ 0xFE, 0, 0 }));
    EXPECT_EQ(block_write(0, std::vector<uint8_t>(16, 1)), 0xFF);
    // Neither naming a missing image nor writing to it may create the file.
    EXPECT_FALSE(std::filesystem::exists(tmp.file("none.img")));
}

TEST_F(Mmc64, BlockWriteAfterTheTokenReachesTheCard)
{
    enable();
    command(0x50, 8);
    const std::vector<uint8_t> data = { 1, 2, 3, 4, 5, 6, 7, 8 };
    EXPECT_EQ(block_write(0x300, data), 0xFF);
    EXPECT_EQ(reads(1), std::vector<uint8_t>{ 0 });   // idle again
    // The expected card is changed in the same place, so the comparison also proves that the bytes
    // around the block stayed.
    std::copy(data.begin(), data.end(), card.begin() + 0x300);
    // The module is still on: the block reaches the file with the write itself.
    EXPECT_EQ(file_bytes(card_path), card);
    // The card reads it back.
    command(0x51, 0x300);
    // The first byte is the $FE token, which is dropped before comparing.
    const std::vector<uint8_t> got = reads(1 + 8);
    EXPECT_EQ(std::vector<uint8_t>(got.begin() + 1, got.end()), data);

    // MMC64_RO protects the card: the data is taken and dropped.
    ASSERT_EQ(resources_set_int("MMC64_RO", 1), 0);
    EXPECT_EQ(block_write(0x300, std::vector<uint8_t>(8, 0)), 0xFF);
    EXPECT_EQ(file_bytes(card_path), card);
}

TEST_F(Mmc64, CardThatCannotBeOpenedForWritingIsReadOnlyWithoutChangingTheSetting)
{
    // The directory stays open to the user the child changes to, and the card file becomes
    // read-only.
    ASSERT_EQ(chmod(tmp.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(card_path.c_str(), 0444), 0);
    // Giving up root is final for a process, so it is done in a child. The child's verdict is its
    // return value, and the file is compared by the parent.
    test_support::in_child([&] {
        // Root may write any file: drop to an ordinary user first.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
            return false;
        }
        if (resources_set_int("MMC64", 1) != 0) {
            return false;
        }
        int ro = -1;
        resources_get_int("MMC64_RO", &ro);
        // $18 covers both card bits; 16 alone means that a card is present but write protected.
        const bool protect = (c64io_io2_read(0xDF12) & 0x18) == 16;
        // The resource already reads 0, yet setting it to 0 is refused because the image cannot be
        // opened for writing.
        const bool refused = resources_set_int("MMC64_RO", 0) == -1;
        command(0x51, 0);
        const std::vector<uint8_t> got = reads(3);
        // got[0] is the token, so the card's first byte is got[1].
        const bool readable = got[1] == card[0] && got[2] == card[1];
        block_write(0, std::vector<uint8_t>(512, 0));
        return ro == 0 && protect && refused && readable && (c64io_io2_read(0xDF12) & 16) == 16;
    });
    EXPECT_EQ(file_bytes(card_path), card);
}

TEST_F(Mmc64, FlashedBiosIsWrittenBackWithItsLoadAddressAndAFailedWriteKeepsTheFile)
{
    // The jumper comes first, as the flash write bit does not stick without it.
    ASSERT_EQ(resources_set_int("MMC64_flashjumper", 1), 0);
    enable();
    c64mem_ram_store(0x8005, 0x00);
    c64mem_store(0x8005, 0x99);              // flash write off: the RAM below
    // While flash writing is off, a store to the ROM area lands in the RAM beneath, and reads
    // still give the BIOS: offset 5 plus the load address is byte 7 of the file.
    EXPECT_EQ(c64mem_ram_read(0x8005), 0x99);
    EXPECT_EQ(cpu_read(0x8005), bios_file[7]);
    // $10 is the flash write bit; from here on a store at ROML changes the BIOS in memory.
    c64io_io2_store(0xDF11, 0x10);
    c64mem_store(0x8005, 0x42);
    EXPECT_EQ(cpu_read(0x8005), 0x42);

    // Without MMC64_bios_write the file stays as it was.
    ASSERT_EQ(resources_set_int("MMC64", 0), 0);
    EXPECT_EQ(file_bytes(bios_path), bios_file);

    ASSERT_EQ(resources_set_int("MMC64_bios_write", 1), 0);
    // Enabling loads the BIOS from the file again, so the $42 from before is gone and the byte at
    // $9FFF is the one change to be written back.
    enable();
    c64io_io2_store(0xDF11, 0x10);
    c64mem_store(0x9FFF, 0x24);
    // The size limit holds for the whole process, so it is set in a child. The child works on its
    // own copy of the module, and the parent still has its changed BIOS to write afterwards.
    test_support::in_child([&] {
        test_support::file_size_limit limit(4096);
        // With 4096 bytes allowed, the 8194-byte file cannot be written. The switch-off then fails
        // and the module stays on, which keeps the changed BIOS in memory.
        return limit.set() && resources_set_int("MMC64", 0) == -1 && mmc64_enabled == 1;
    });
    EXPECT_EQ(file_bytes(bios_path), bios_file);
    size_t entries = 0;
    for (const auto &e : std::filesystem::directory_iterator(tmp.path())) {
        (void)e;
        entries++;
    }
    // The two are the BIOS and the card image.
    EXPECT_EQ(entries, 2u);                  // no temporary file left beside it

    ASSERT_EQ(resources_set_int("MMC64", 0), 0);
    bios_file[8193] = 0x24;
    EXPECT_EQ(file_bytes(bios_path), bios_file);
}

TEST(Mmc64Boot, OptionsEnableItAndTheKernalStartsTheBiosWhichReadsAndWritesTheCard)
{
    // This test boots a whole machine, so it uses no fixture and runs in a child, away from the
    // state of the other tests.
    machine_env::run_in_child([] {
        machine_env::rom_dir_t roms;
        ASSERT_TRUE(roms.tmp.made());
        const std::string bios = (roms.dir / "mmc64.bin").string();
        // The fixture BIOS is copied into the temporary directory, so the machine works on the
        // copy.
        std::filesystem::copy_file(std::filesystem::path(TELK_FIXTURE_DIR) / "mmc64_bios.bin", bios);
        const std::string image = (roms.dir / "card.img").string();
        std::vector<uint8_t> card = pattern(CARD_SIZE, 11);
        ASSERT_TRUE(cart_test::write_file(image, card));

        ASSERT_EQ(machine_env::boot(roms.dir.string(), { "-mmc64bios", bios, "-mmc64image", image, "-mmc64" }), 0);
        EXPECT_EQ(mmc64_enabled, 1);
        uint8_t first_count = 0;
        int checkpoints = 0;
        // The callback returns the clock of its next stop, and 0 when it wants no more. The first
        // stop notes the counter at $02, the second comes 20000 cycles later; a changed counter
        // shows that the BIOS is still running.
        machine_env::run(20000, [&]() -> uint32_t {
            if (++checkpoints == 1) {
                first_count = c64mem_ram[0x02];
                return maincpu_clk + 20000;
            }
            return 0;
        });
        EXPECT_NE(c64mem_ram[0x02], first_count);
        EXPECT_EQ(std::vector<uint8_t>(c64mem_ram + 0x400, c64mem_ram + 0x410),
                  std::vector<uint8_t>(card.begin() + 0x200, card.begin() + 0x210));
        EXPECT_EQ(c64mem_ram[0x410], 0xFF);
        for (int i = 0; i < 16; i++) {
            // The BIOS reads the block at $200 and writes its first 16 bytes, each plus one, at
            // $400. With seed 11, card[$200] is 13, so card[$400] must become 14. The rest of the
            // image has to stay as it was made.
            card[0x400 + i] = static_cast<uint8_t>(card[0x200 + i] + 1);
        }
        EXPECT_EQ(file_bytes(image), card);
    });
}

} // namespace
