/*
 * test_easyflash.cpp - the 29F040 flash chip's command sequences and status
 * bits, and EasyFlash: banking and lines through $DE00/$DE02 for both
 * jumper positions, its I/O-2 RAM, programming through the memory map, and
 * the CRT file loaded, changed and written back.
 */
#include "cart_env.h"

#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <vector>

#include "cartridge/flash040.h"
#include "support/file_size_limit.h"

using cart_test::CartTest;
using cart_test::crt_builder;

namespace {

// ---- the flash chip -----------------------------------------------------------

struct flash_op {
    char kind;        // 'w' store, 'r' read expecting value
    uint32_t offset;
    uint8_t value;
};

struct flash_case {
    const char *name;
    flash040_type_t type;
    std::vector<flash_op> ops;
};

// Data byte n of the chip before each case.
uint8_t pattern(uint32_t n)
{
    return static_cast<uint8_t>(n * 7 + (n >> 8) * 3 + 0x0F);
}

std::vector<uint8_t> fresh_chip()
{
    std::vector<uint8_t> data(FLASH040_SIZE);
    for (uint32_t n = 0; n < FLASH040_SIZE; n++) {
        data[n] = pattern(n);
    }
    return data;
}

TEST(Flash040, CommandSequences)
{
    // Unlock of the B variant: $AA to $555, $55 to $2AA; only 11 address bits count.
    const std::vector<flash_op> unlock_b = { { 'w', 0x555, 0xAA }, { 'w', 0x2AA, 0x55 } };
    auto with = [](std::vector<flash_op> a, const std::vector<flash_op> &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const flash_case cases[] = {
        { "autoselect gives the ids, $F0 leaves it", FLASH040_TYPE_B,
          with(unlock_b, { { 'w', 0x555, 0x90 }, { 'r', 0, 0x01 }, { 'r', 1, 0xA4 }, { 'r', 2, 0x00 },
                           { 'r', 0x10100, 0x01 }, { 'r', 0x10101, 0xA4 }, { 'r', 3, pattern(3) },
                           { 'w', 0x1234, 0x00 }, { 'r', 0, 0x01 }, { 'w', 0, 0xF0 }, { 'r', 0, pattern(0) },
                           { 'r', 1, pattern(1) } }) },
        { "unlock addresses are taken modulo $800", FLASH040_TYPE_B,
          { { 'w', 0x3D55, 0xAA }, { 'w', 0x72AA, 0x55 }, { 'w', 0x1555, 0x90 }, { 'r', 0x4000, 0x01 } } },
        { "the 29F040 unlocks at $5555/$2AAA, not $555", FLASH040_TYPE_NORMAL,
          { { 'w', 0x555, 0xAA }, { 'w', 0x2AA, 0x55 }, { 'w', 0x555, 0x90 }, { 'r', 0, pattern(0) },
            { 'w', 0x5555, 0xAA }, { 'w', 0x2AAA, 0x55 }, { 'w', 0x5555, 0x90 }, { 'r', 0, 0x01 } } },
        { "a wrong second unlock ends the command", FLASH040_TYPE_B,
          { { 'w', 0x555, 0xAA }, { 'w', 0x2AB, 0x55 }, { 'w', 0x555, 0x90 }, { 'r', 0, pattern(0) } } },
        { "program clears bits only and completes at once", FLASH040_TYPE_B,
          with(unlock_b, { { 'w', 0x555, 0xA0 }, { 'w', 0x40000, static_cast<uint8_t>(0x0F & pattern(0x40000)) },
                           { 'r', 0x40000, static_cast<uint8_t>(0x0F & pattern(0x40000)) },
                           { 'w', 0x40000, 0x00 }, { 'r', 0x40000, static_cast<uint8_t>(0x0F & pattern(0x40000)) } }) },
        { "a store outside a command programs nothing", FLASH040_TYPE_B,
          { { 'w', 0x100, 0x00 }, { 'r', 0x100, pattern(0x100) } } },
    };
    for (const flash_case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> data = fresh_chip();
        flash040_t flash;
        flash040_init(&flash, c.type, data.data());
        for (size_t i = 0; i < c.ops.size(); i++) {
            SCOPED_TRACE(i);
            const flash_op &op = c.ops[i];
            if (op.kind == 'r') {
                EXPECT_EQ(flash040_read(&flash, op.offset), op.value);
            } else {
                flash040_store(&flash, op.offset, op.value);
            }
        }
    }
}

TEST(Flash040, ReadModifyWriteCanProgram)
{
    // INC on $555 after the unlock: the byte read ($A0) goes in as the
    // program command, the incremented byte as the data.
    std::vector<uint8_t> data = fresh_chip();
    data[0x555] = 0xA0;
    flash040_t flash;
    flash040_init(&flash, FLASH040_TYPE_B, data.data());
    flash040_store(&flash, 0x555, 0xAA);
    flash040_store(&flash, 0x2AA, 0x55);
    ASSERT_EQ(flash040_read(&flash, 0x555), 0xA0);
    maincpu_rmw_flag = 1;
    flash040_store(&flash, 0x555, 0x21);
    maincpu_rmw_flag = 0;
    EXPECT_EQ(data[0x555], 0x20);   // $A0 AND $21
    EXPECT_TRUE(flash.program_happened);
}

TEST(Flash040, ProgramErrorStatusToggles)
{
    std::vector<uint8_t> data = fresh_chip();
    data[0x1000] = 0x00;
    flash040_t flash;
    flash040_init(&flash, FLASH040_TYPE_B, data.data());
    flash040_store(&flash, 0x555, 0xAA);
    flash040_store(&flash, 0x2AA, 0x55);
    flash040_store(&flash, 0x555, 0xA0);
    flash040_store(&flash, 0x1000, 0xFF);   // cannot set bits
    EXPECT_EQ(data[0x1000], 0x00);
    // DQ7 the complement of the byte's bit 7, DQ6 toggling, DQ5 set, whatever the address.
    maincpu_clk = 1000;
    const uint8_t a = flash040_read(&flash, 0x1000);
    maincpu_clk = 1002;
    const uint8_t b = flash040_read(&flash, 0x7FFFF);
    EXPECT_EQ(a & 0xBF, 0x20);
    EXPECT_EQ(b & 0xBF, 0x20);
    EXPECT_EQ((a ^ b) & 0x40, 0x40);
    // It stays until $F0.
    flash040_store(&flash, 0x1000, 0x12);
    EXPECT_EQ(flash040_read(&flash, 0x1000) & 0x20, 0x20);
    flash040_store(&flash, 0, 0xF0);
    EXPECT_EQ(flash040_read(&flash, 0x1000), 0x00);
}

TEST(Flash040, EraseExtents)
{
    struct erase_case {
        const char *name;
        uint32_t address;
        uint8_t command;
        uint32_t first, end;   // erased range
    };
    const erase_case cases[] = {
        { "sector erase at the sector's first byte", 0x30000, 0x30, 0x30000, 0x40000 },
        { "sector erase at any address of the sector", 0x3ABCD, 0x30, 0x30000, 0x40000 },
        { "last sector", 0x7FFFF, 0x30, 0x70000, 0x80000 },
        { "chip erase", 0x555, 0x10, 0, FLASH040_SIZE },
        { "$10 away from the unlock address erases nothing", 0x556, 0x10, 0, 0 },
    };
    for (const erase_case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> data = fresh_chip();
        flash040_t flash;
        flash040_init(&flash, FLASH040_TYPE_B, data.data());
        for (const auto &[offset, value] : std::vector<std::pair<uint32_t, uint8_t>>{
                 { 0x555, 0xAA }, { 0x2AA, 0x55 }, { 0x555, 0x80 }, { 0x555, 0xAA }, { 0x2AA, 0x55 },
                 { c.address, c.command } }) {
            flash040_store(&flash, offset, value);
        }
        uint32_t wrong = 0;
        for (uint32_t n = 0; n < FLASH040_SIZE; n++) {
            const uint8_t want = n >= c.first && n < c.end ? 0xFF : pattern(n);
            wrong += data[n] != want;
        }
        EXPECT_EQ(wrong, 0u);
        EXPECT_EQ(flash.program_happened, c.end > c.first ? 1 : 0);
        // Suspend and resume are taken, a read ends the erase.
        flash040_store(&flash, 0, 0xB0);
        flash040_store(&flash, 0, 0x30);
        EXPECT_EQ(flash040_read(&flash, 0x20000), c.end > c.first && c.first == 0 ? 0xFF : pattern(0x20000));
        EXPECT_EQ(flash.state, FLASH040_STATE_READ);
    }
}

// ---- EasyFlash ------------------------------------------------------------------

class EasyFlash : public CartTest {
protected:
    void SetUp() override
    {
        CartTest::SetUp();
        static bool registered = false;
        if (!registered) {
            registered = true;
            ASSERT_EQ(easyflash_register_resources(), 0);
        }
        ASSERT_EQ(resources_set_int("EasyFlashJumper", 0), 0);
        ASSERT_EQ(resources_set_int("EasyFlashWriteCRT", 0), 0);
    }
    void TearDown() override
    {
        cart_detach();
        resources_set_int("EasyFlashWriteCRT", 0);
        CartTest::TearDown();
    }
    static void ultimax_program(uint16_t addr, uint8_t value)
    {
        // Unlock in the chip the address selects; the bank register stays.
        const uint16_t base = addr & 0xE000;
        c64mem_store(static_cast<uint16_t>(base | 0x555), 0xAA);
        c64mem_store(static_cast<uint16_t>(base | 0x2AA), 0x55);
        c64mem_store(static_cast<uint16_t>(base | 0x555), 0xA0);
        c64mem_store(addr, value);
    }
};

// ROML bank n reads $40 + n (first byte), ROMH bank n $80 + n.
crt_builder banked_easyflash()
{
    crt_builder b(CARTRIDGE_EASYFLASH, 1, 0);
    for (unsigned int bank = 0; bank < 8; bank++) {
        b.chip(bank, 0x8000, 0x2000, static_cast<uint8_t>(0x40 + bank));
        b.chip(bank, bank & 1 ? 0xE000 : 0xA000, 0x2000, static_cast<uint8_t>(0x80 + bank));
    }
    return b;
}

TEST_F(EasyFlash, ModeRegisterFollowsTheJumper)
{
    // exrom, game per mode bits 0-2 (0 8 KB, 1 16 KB, 2 off, 3 Ultimax).
    constexpr std::array<std::array<int, 8>, 2> want = { { { 3, 3, 1, 1, 2, 3, 0, 1 }, { 2, 3, 0, 1, 2, 3, 0, 1 } } };
    for (int j = 0; j < 2; j++) {
        ASSERT_EQ(resources_set_int("EasyFlashJumper", j), 0);
        attach_crt(banked_easyflash());
        SCOPED_TRACE(j);
        // Reset: Ultimax with the jumper off, invisible with it on.
        lines(0, j ? 0 : 1);
        for (int m = 0; m < 8; m++) {
            SCOPED_TRACE(m);
            c64mem_store(0xDE02, static_cast<uint8_t>(m | 0x80 | 0x30));   // LED and unused bits ignored
            const int mode = want[j][m];
            lines((mode & 2) ? 0 : 1, mode & 1);
        }
    }
}

TEST_F(EasyFlash, BanksAndRam)
{
    attach_crt(banked_easyflash());
    c64mem_store(0xDE02, 0x07);   // 16 KB
    lines(1, 1);
    c64mem_store(0xDE00, 0x45);   // bank 5: six bits
    EXPECT_EQ(cpu_read(0x8000), 0x45);
    EXPECT_EQ(cpu_read(0x8001), 0x45);
    EXPECT_EQ(cpu_read(0xA000), 0x85);
    c64mem_store(0xDE00, 3);
    EXPECT_EQ(cpu_read(0x8000), 0x43);
    EXPECT_EQ(cpu_read(0xA000), 0x83);
    c64mem_store(0xDE00, 9);      // never loaded: erased
    EXPECT_EQ(cpu_read(0x9FFF), 0xFF);

    c64mem_store(0xDE02, 0x05);   // Ultimax: ROMH at $E000
    c64mem_store(0xDE00, 2);
    EXPECT_EQ(cpu_read(0xE000), 0x82);
    EXPECT_EQ(cpu_read(0x8000), 0x42);

    // 256 bytes of RAM at $DF00, answering; I/O-1 does not answer.
    for (int i = 0; i < 256; i++) {
        c64mem_store(static_cast<uint16_t>(0xDF00 + i), static_cast<uint8_t>(i ^ 0x5A));
    }
    EXPECT_EQ(cpu_read(0xDF00), 0x5A);
    EXPECT_EQ(cpu_read(0xDFFF), 0xFF ^ 0x5A);
    EXPECT_TRUE(open_bus_at(0xDE00));
    EXPECT_TRUE(open_bus_at(0xDE02));
}

TEST_F(EasyFlash, ProgramsAndErasesThroughTheMemoryMap)
{
    attach_crt(banked_easyflash());
    c64mem_store(0xDE02, 0x05);   // Ultimax: stores reach both chips
    c64mem_store(0xDE00, 4);
    ultimax_program(0x8123, 0x00);
    ultimax_program(0xE456, 0x04);
    EXPECT_EQ(cpu_read(0x8123), 0x00);
    EXPECT_EQ(cpu_read(0xE456), 0x04);
    EXPECT_EQ(cpu_read(0xE457), 0x84);
    c64mem_store(0xDE00, 5);
    EXPECT_EQ(cpu_read(0x8123), 0x45);   // other banks untouched
    // In 16 KB mode a store to $8000 goes to RAM, not the flash.
    c64mem_store(0xDE02, 0x07);
    c64mem_store(0xDE00, 4);
    ultimax_program(0x8200, 0x00);
    EXPECT_EQ(cpu_read(0x8200), 0x44);
    // Sector erase of ROMH sector 0 (banks 0-7) through $E000.
    c64mem_store(0xDE02, 0x05);
    for (const auto &[addr, value] : std::vector<std::pair<uint16_t, uint8_t>>{
             { 0xE555, 0xAA }, { 0xE2AA, 0x55 }, { 0xE555, 0x80 }, { 0xE555, 0xAA }, { 0xE2AA, 0x55 },
             { 0xE000, 0x30 } }) {
        c64mem_store(addr, value);
    }
    EXPECT_EQ(cpu_read(0xE000), 0xFF);
    EXPECT_EQ(cpu_read(0x8000), 0x44);
}

TEST_F(EasyFlash, LoaderRefusesWhatDoesNotFit)
{
    struct bad_case {
        const char *name;
        crt_builder file;
    };
    const bad_case cases[] = {
        { "bank 64", crt_builder(CARTRIDGE_EASYFLASH).chip(64, 0x8000, 0x2000, 1) },
        { "4 KB packet", crt_builder(CARTRIDGE_EASYFLASH).chip(0, 0x8000, 0x1000, 1) },
        { "load $C000", crt_builder(CARTRIDGE_EASYFLASH).chip(0, 0xC000, 0x2000, 1) },
        { "16 KB at $A000", crt_builder(CARTRIDGE_EASYFLASH).chip(0, 0xA000, 0x4000, 1) },
        { "data cut short", crt_builder(CARTRIDGE_EASYFLASH).chip(0, 0x8000, 0x2000, 1).cut(1) },
        { "header cut short", crt_builder(CARTRIDGE_EASYFLASH).chip(0, 0x8000, 0x2000, 1).chip(1, 0x8000, 0x2000, 1).cut(0x2008) },
    };
    for (const bad_case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cart_attach(CARTRIDGE_CRT, crt(c.file).c_str()), -1);
        EXPECT_EQ(cart_state.type, CARTRIDGE_NONE);
    }
    // A 16 KB packet fills the bank of both chips, bank 63 included.
    attach_crt(crt_builder(CARTRIDGE_EASYFLASH).chip(63, 0x8000, 0x4000, 0x77, 0x11).chip(0, 0xA000, 0x2000, 0x22));
    c64mem_store(0xDE02, 0x07);
    c64mem_store(0xDE00, 63);
    EXPECT_EQ(cpu_read(0x8000), 0x11);
    EXPECT_EQ(cpu_read(0xA000), 0x77);
    c64mem_store(0xDE00, 0);
    EXPECT_EQ(cpu_read(0xA000), 0x22);
}

// The packets of a CRT file: (load, bank, first byte).
struct packet_t {
    unsigned int load, bank;
    uint8_t first;
    bool operator==(const packet_t &o) const { return load == o.load && bank == o.bank && first == o.first; }
};

std::vector<packet_t> packets_of(const std::vector<uint8_t> &f)
{
    std::vector<packet_t> out;
    for (size_t at = 64; at + 16 <= f.size();) {
        const unsigned int length = f[at + 4] << 24 | f[at + 5] << 16 | f[at + 6] << 8 | f[at + 7];
        EXPECT_EQ(length, 0x2010u);
        EXPECT_EQ(f[at + 9], 2);   // flash
        out.push_back({ static_cast<unsigned int>(f[at + 12] << 8 | f[at + 13]),
                        static_cast<unsigned int>(f[at + 10] << 8 | f[at + 11]), f[at + 16] });
        at += length;
    }
    return out;
}

std::vector<uint8_t> contents(const std::string &path)
{
    std::vector<uint8_t> data;
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return data;
    }
    uint8_t buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) {
        data.insert(data.end(), buf, buf + n);
    }
    fclose(f);
    return data;
}

TEST_F(EasyFlash, WritesBackOnlyAChangedFlash)
{
    // ROMH before ROML, a bank all $FF, an $E000 packet and a 16 KB one.
    crt_builder b(CARTRIDGE_EASYFLASH, 1, 0);
    b.chip(3, 0xE000, 0x2000, 0x33);
    b.chip(0, 0x8000, 0x2000, 0x10);
    b.chip(1, 0x8000, 0x2000, 0xFF);
    b.chip(2, 0x8000, 0x4000, 0x66, 0x12);
    const std::string path = crt(b);
    ASSERT_EQ(resources_set_int("EasyFlashWriteCRT", 1), 0);

    // Unchanged: the file stays as it was, order and all.
    ASSERT_EQ(cart_attach(CARTRIDGE_CRT, path.c_str()), 0);
    cart_detach();
    EXPECT_EQ(contents(path), b.bytes);

    // Programmed: rewritten with ROML banks first, erased banks left out.
    ASSERT_EQ(cart_attach(CARTRIDGE_CRT, path.c_str()), 0);
    cart_init_config();
    cpu_port_default();
    c64mem_store(0xDE00, 3);
    ultimax_program(0xE000, 0x03);
    cart_detach();
    const std::vector<uint8_t> written = contents(path);
    ASSERT_GE(written.size(), 64u);
    EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.begin() + 16),
              std::vector<uint8_t>(b.bytes.begin(), b.bytes.begin() + 16));
    EXPECT_EQ(written[23], CARTRIDGE_EASYFLASH);
    EXPECT_EQ(written[24], 1);
    EXPECT_EQ(written[25], 0);
    // The name field is the file's own.
    EXPECT_EQ(std::vector<uint8_t>(written.begin() + 32, written.begin() + 64),
              std::vector<uint8_t>(b.bytes.begin() + 32, b.bytes.begin() + 64));
    const std::vector<packet_t> want = { { 0x8000, 0, 0x10 }, { 0x8000, 2, 0x12 }, { 0xA000, 2, 0x66 }, { 0xA000, 3, 0x03 } };
    EXPECT_EQ(packets_of(written), want);
    EXPECT_EQ(written.size(), 64u + 4 * 0x2010u);

    // Loaded again it holds the same flash; written again without change, nothing moves.
    ASSERT_EQ(cart_attach(CARTRIDGE_CRT, path.c_str()), 0);
    cart_init_config();
    cpu_port_default();
    c64mem_store(0xDE02, 0x07);
    c64mem_store(0xDE00, 3);
    EXPECT_EQ(cpu_read(0xA000), 0x03);
    EXPECT_EQ(cpu_read(0xA001), 0x33);
    c64mem_store(0xDE00, 2);
    EXPECT_EQ(cpu_read(0x8000), 0x12);
    EXPECT_EQ(cpu_read(0x9FFF), 0x66);
    EXPECT_EQ(cpu_read(0xA000), 0x66);
    c64mem_store(0xDE00, 1);
    EXPECT_EQ(cpu_read(0x8000), 0xFF);
    cart_detach();
    EXPECT_EQ(contents(path), written);

    // Programmed again with the byte it holds, it is written byte for byte the same.
    ASSERT_EQ(cart_attach(CARTRIDGE_CRT, path.c_str()), 0);
    cart_init_config();
    cpu_port_default();
    c64mem_store(0xDE00, 3);
    ultimax_program(0xE000, 0x03);
    struct stat st_before;
    ASSERT_EQ(stat(path.c_str(), &st_before), 0);
    cart_detach();
    struct stat st_after;
    ASSERT_EQ(stat(path.c_str(), &st_after), 0);
    EXPECT_NE(st_before.st_ino, st_after.st_ino);   // a new file took its place
    EXPECT_EQ(contents(path), written);

    // With writing switched off a programmed flash is not written.
    ASSERT_EQ(resources_set_int("EasyFlashWriteCRT", 0), 0);
    ASSERT_EQ(cart_attach(CARTRIDGE_CRT, path.c_str()), 0);
    cart_init_config();
    cpu_port_default();
    ultimax_program(0x8000, 0x00);
    cart_detach();
    EXPECT_EQ(contents(path), written);
}

TEST_F(EasyFlash, FailedWriteBackLeavesTheFile)
{
    crt_builder b(CARTRIDGE_EASYFLASH, 1, 0);
    for (unsigned int bank = 0; bank < 4; bank++) {
        b.chip(bank, 0x8000, 0x2000, static_cast<uint8_t>(bank));
    }
    const std::string path = crt(b);
    ASSERT_EQ(resources_set_int("EasyFlashWriteCRT", 1), 0);
    ASSERT_EQ(cart_attach(CARTRIDGE_CRT, path.c_str()), 0);
    cart_init_config();
    cpu_port_default();
    // A changed flash of five banks: more than the disk takes.
    c64mem_store(0xDE00, 7);
    ultimax_program(0xE000, 0x00);
    {
        test_support::file_size_limit limit(0x3000);
        ASSERT_TRUE(limit.set());
        testing::internal::CaptureStderr();
        cart_detach();
    }
    // The user is told that the flash was not saved.
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("ui_error: The EasyFlash cartridge " + path + " could not be written"), std::string::npos)
        << said;
    EXPECT_EQ(contents(path), b.bytes);
    // No temporary file is left beside it.
    int entries = 0;
    for (const auto &entry : std::filesystem::directory_iterator(tmp.path())) {
        entries += entry.path().filename().string().rfind("test.crt", 0) == 0;
    }
    EXPECT_EQ(entries, 1);
}

// The flash goes back to the file it came from: after the current folder
// moved, through a link (which stays a link), and never into a file the
// user made read-only, which is refused with a message to the user.
TEST_F(EasyFlash, WriteBackGoesToTheFileReadAndNeverWidensIt)
{
    crt_builder b(CARTRIDGE_EASYFLASH, 1, 0);
    b.chip(0, 0x8000, 0x2000, 0x10);
    const std::string a = tmp.file("a");
    const std::string other = tmp.file("other");
    ASSERT_EQ(mkdir(a.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(other.c_str(), 0700), 0);
    const std::string mine = a + "/ef2.crt";
    const std::string theirs = other + "/ef2.crt";
    ASSERT_TRUE(cart_test::write_file(mine, b.bytes));
    ASSERT_TRUE(cart_test::write_file(theirs, b.bytes));
    ASSERT_EQ(chmod(mine.c_str(), 0600), 0);
    ASSERT_EQ(resources_set_int("EasyFlashWriteCRT", 1), 0);
    const std::filesystem::path start = std::filesystem::current_path();
    auto attach_and_program = [&](const std::string &name, uint8_t value) {
        ASSERT_EQ(cart_attach(CARTRIDGE_CRT, name.c_str()), 0);
        cart_init_config();
        cpu_port_default();
        c64mem_store(0xDE00, 1);
        ultimax_program(0x8000, value);
    };

    std::filesystem::current_path(a);
    attach_and_program("ef2.crt", 0x01);
    std::filesystem::current_path(other);
    cart_detach();
    std::filesystem::current_path(start);
    EXPECT_EQ(contents(theirs), b.bytes);
    std::vector<packet_t> want = { { 0x8000, 0, 0x10 }, { 0x8000, 1, 0x01 } };
    EXPECT_EQ(packets_of(contents(mine)), want);
    struct stat st {};
    ASSERT_EQ(stat(mine.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    const std::string link = tmp.file("link.crt");
    ASSERT_EQ(symlink(mine.c_str(), link.c_str()), 0);
    attach_and_program(link, 0x02);
    cart_detach();
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    want = { { 0x8000, 0, 0x10 }, { 0x8000, 1, 0x00 } };
    EXPECT_EQ(packets_of(contents(mine)), want);

    const std::vector<uint8_t> kept = contents(mine);
    ASSERT_EQ(chmod(mine.c_str(), 0444), 0);
    attach_and_program(link, 0x00);
    ultimax_program(0x8001, 0x00);
    testing::internal::CaptureStderr();
    cart_detach();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("ui_error: The EasyFlash cartridge " + link + " could not be written"), std::string::npos)
        << said;
    EXPECT_EQ(contents(mine), kept);
    ASSERT_EQ(stat(mine.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
}

} // namespace
