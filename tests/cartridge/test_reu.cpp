/*
 * test_reu.cpp - the RAM expansion unit: registers and their shadows,
 * transfers of every type with their cycle counts and wrap rules, the
 * $FF00 trigger, the interrupt, the image file and the snapshot module.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cart_env.h"
#include "core/snapshot.h"
#include "support/frames_run.h"
#include "support/file_size_limit.h"
#include "support/in_child.h"

namespace {

using cart_test::CartTest;

constexpr uint16_t REG = 0xDF00;

class ReuTest : public CartTest {
protected:
    void SetUp() override
    {
        CartTest::SetUp();
        static bool registered = false;
        if (!registered) {
            registered = true;
            ASSERT_EQ(reu_register_resources(), 0);
            reu_init();
        }
        // The unit goes off first, so the image name, the size and the first unused register can
        // change without touching an image. Switching on comes last and gives each test a 512 KB
        // unit.
        ASSERT_EQ(resources_set_int("REU", 0), 0);
        ASSERT_EQ(resources_set_string("REUfilename", ""), 0);
        ASSERT_EQ(resources_set_int("REUsize", 512), 0);
        ASSERT_EQ(resources_set_int("REUfirstUnusedRegister", 11), 0);
        ASSERT_EQ(resources_set_int("REU", 1), 0);
        cpu_port_default();
    }
    void TearDown() override
    {
        resources_set_int("REU", 0);
        resources_set_string("REUfilename", "");
        CartTest::TearDown();
    }

    static void enable(int size_kb)
    {
        ASSERT_EQ(resources_set_int("REU", 0), 0);
        ASSERT_EQ(resources_set_int("REUsize", size_kb), 0);
        ASSERT_EQ(resources_set_int("REU", 1), 0);
    }
    static uint8_t rd(int reg) { return c64io_io2_read(static_cast<uint16_t>(REG + reg)); }
    static void wr(int reg, uint8_t v) { c64io_io2_store(static_cast<uint16_t>(REG + reg), v); }
    // Programs host address, REU address (24 bits) and length.
    static void program(uint16_t host, uint32_t reu, uint16_t len)
    {
        // Both halves of every register pair are written, so nothing of an earlier shadow remains.
        // A length of 0 means 65536 bytes.
        wr(2, static_cast<uint8_t>(host));
        wr(3, static_cast<uint8_t>(host >> 8));
        wr(4, static_cast<uint8_t>(reu));
        wr(5, static_cast<uint8_t>(reu >> 8));
        wr(6, static_cast<uint8_t>(reu >> 16));
        wr(7, static_cast<uint8_t>(len));
        wr(8, static_cast<uint8_t>(len >> 8));
    }
    // Runs a transfer at once and gives the cycles it took.
    static uint32_t run(uint8_t type, uint8_t extra = 0)
    {
        // $90 sets the execute bit and bit 4, which turns the $FF00 trigger off, so the transfer
        // runs inside this store and moves maincpu_clk. Type 0 copies from computer to REU, 1 from
        // REU to computer, 2 swaps and 3 verifies; an extra of $20 adds autoload.
        const uint32_t before = maincpu_clk;
        wr(1, static_cast<uint8_t>(0x90 | extra | type));
        return maincpu_clk - before;
    }
    static uint16_t host_reg() { return static_cast<uint16_t>(rd(2) | (rd(3) << 8)); }
    // Bank bits the unit lacks come back as ones. Up to 512 KB, bank 2 reads as $FA, which is why
    // many expected addresses contain $F80000.
    static uint32_t reu_reg() { return static_cast<uint32_t>(rd(4) | (rd(5) << 8) | (rd(6) << 16)); }
    static uint16_t len_reg() { return static_cast<uint16_t>(rd(7) | (rd(8) << 8)); }
    static bool irq_held() { return maincpu_int_status->nirq > 0; }

    // The REU byte at addr, fetched through a one-byte transfer to $0400.
    static uint8_t reu_byte(uint32_t addr)
    {
        // This overwrites $0400 and the address and length registers, and leaves end-of-block set
        // in the status. A test has to check those registers before calling it, and read register
        // 0 afterwards if it needs a clear status.
        program(0x0400, addr, 1);
        run(1);
        return c64mem_read(0x0400);
    }
    static void reu_put(uint32_t addr, uint8_t v)
    {
        c64mem_store(0x0400, v);
        program(0x0400, addr, 1);
        run(0);
    }
    static std::vector<uint8_t> read_all(const std::string &path)
    {
        const std::string s = test_support::read_file(path);
        return std::vector<uint8_t>(s.begin(), s.end());
    }
};

TEST_F(ReuTest, RegistersResetAndReadBackPerSize)
{
    struct row { int kb; uint8_t status; uint8_t bank; };
    for (const row &r : { row{128, 0x00, 0xF8}, row{256, 0x10, 0xF8}, row{512, 0x10, 0xF8}, row{2048, 0x10, 0x00},
                          row{16384, 0x10, 0x00} }) {
        SCOPED_TRACE(r.kb);
        enable(r.kb);
        // In order: status, command, host address, REU address with its bank, length, interrupt
        // mask and address control. Only status and bank depend on the size: bit 4 of the status
        // is missing at 128 KB, and the upper five bank bits read as ones up to 512 KB.
        const uint8_t expect[11] = { r.status, 0x10, 0, 0, 0, 0, r.bank, 0xFF, 0xFF, 0x1F, 0x3F };
        for (int i = 0; i < 11; i++) {
            EXPECT_EQ(rd(i), expect[i]) << "register " << i;
        }
        wr(6, 0xFF);
        EXPECT_EQ(rd(6), 0xFF);
    }
    wr(9, 0x00);
    wr(10, 0x00);
    wr(0, 0xFF);
    EXPECT_EQ(rd(9), 0x1F);
    EXPECT_EQ(rd(10), 0x3F);
    EXPECT_EQ(rd(0), 0x10);
}

TEST_F(ReuTest, UnusedRegistersDoNotAnswerUnlessTheFirstUnusedIsMoved)
{
    // The handler sets c64io_source when it answers, so presetting 0 shows whether it did. Calling
    // it directly keeps other devices on the I/O-2 page out of the result.
    c64io_source = 0;
    reu_io2_read(0xDF0B);
    EXPECT_EQ(c64io_source, 0);
    reu_io2_read(0xDF0A);
    EXPECT_EQ(c64io_source, IO_SOURCE_REU);
    EXPECT_EQ(resources_set_int("REUfirstUnusedRegister", 10), -1);
    // With 64 the whole range $DF00-$DF3F answers and the eleven registers repeat every 32 bytes:
    // $22 & $1F = 2 and $2A & $1F = 10.
    ASSERT_EQ(resources_set_int("REUfirstUnusedRegister", 64), 0);
    wr(0x22, 0x34);                 // $DF22 mirrors the host address low byte
    EXPECT_EQ(rd(2), 0x34);
    EXPECT_EQ(rd(0x2A), 0x3F);
    EXPECT_EQ(rd(0x1F), 0xFF);      // inside the answering range but no register
    c64io_source = 0;
    reu_io2_read(0xDF40);
    EXPECT_EQ(c64io_source, 0);
}

TEST_F(ReuTest, ByteWritesCombineWithTheShadow)
{
    // The transfer takes the host register to $1234 + $ABCD = $BE01 and the length to 1. Low-byte
    // writes that combined with the registers would give $BE00 and $0010, so the expected $1200
    // and $AB10 can only come from the shadows.
    program(0x1234, 0x056789, 0xABCD);
    run(0);                         // no autoload: the registers move on, the shadows stay
    EXPECT_EQ(len_reg(), 1);
    wr(7, 0x10);                    // high byte from the shadow, not from the register
    EXPECT_EQ(len_reg(), 0xAB10);
    wr(2, 0x00);
    EXPECT_EQ(host_reg(), 0x1200);
    wr(4, 0x00);
    EXPECT_EQ(reu_reg() & 0xFFFF, 0x6700u);
}

TEST_F(ReuTest, LengthZeroMovesAllOf65536BytesAtOneCyclePerByte)
{
    c64mem_cpu_port.data = 0x00;                     // RAM everywhere: no chip is touched
    c64mem_config_changed();
    // The loop starts at 2 because addresses 0 and 1 are the CPU port. Adding the high byte makes
    // each page different; a * 7 alone would repeat every 256 bytes and hide a wrong page.
    for (uint32_t a = 2; a < 0x10000; a++) {
        c64mem_ram[a] = static_cast<uint8_t>(a * 7 + (a >> 8));
    }
    program(0x0000, 0x010000, 0);
    EXPECT_EQ(run(0), 65536u);
    EXPECT_EQ(reu_reg(), 0xF80000u | 0x020000u);
    EXPECT_EQ(host_reg(), 0x0000);                   // the host address wraps at 64 KB
    EXPECT_EQ(len_reg(), 1);
    program(0x0000, 0x010000, 0);
    EXPECT_EQ(run(3), 65536u);                       // verify: every byte arrived
    EXPECT_EQ(rd(0) & 0xE0, 0x40);
    EXPECT_EQ(reu_byte(0x01FFFF), c64mem_ram[0xFFFF]);

    wr(10, 0x80);                                    // host fixed: the host side stays put
    program(0x0400, 0x010000, 0);
    EXPECT_EQ(run(1), 65536u);
    // Every fetched byte lands on $0400, so the last one stays: the pattern for address $FFFF,
    // which comes to $F8.
    EXPECT_EQ(c64mem_ram[0x0400], static_cast<uint8_t>(0xFFFF * 7 + 0xFF));
    EXPECT_EQ(reu_reg(), 0xF80000u | 0x020000u);
    program(0x0400, 0x010000, 0);
    EXPECT_EQ(run(2), 131072u);                      // swap: two cycles per byte
    EXPECT_EQ(reu_reg(), 0xF80000u | 0x020000u);
}

TEST_F(ReuTest, WrapAndOpenReadsPerSize)
{
    enable(256);
    reu_put(0x000000, 0x11);
    EXPECT_EQ(reu_byte(0x040000), 0xFF);             // no chip past 256 KB
    reu_put(0x040000, 0x22);                         // dropped
    EXPECT_EQ(reu_byte(0x000000), 0x11);
    c64mem_store(0x0400, 0xA1);
    c64mem_store(0x0401, 0xA2);
    // A 256 KB unit still counts addresses through 512 KB. Of these two bytes, $A1 falls on
    // $07FFFF in the empty half and is lost, while $A2 lands at 0.
    program(0x0400, 0x07FFFF, 2);
    run(0);
    EXPECT_EQ(reu_byte(0x000000), 0xA2);             // $7FFFF wraps to 0
    EXPECT_EQ(reu_reg(), 0xF80000u | 0x000001u);

    enable(128);
    c64mem_store(0x0400, 0xB1);
    c64mem_store(0x0401, 0xB2);
    program(0x0400, 0x01FFFF, 2);
    run(0);
    EXPECT_EQ(reu_byte(0x000000), 0xB2);             // wraps at $20000
    // Only 17 address bits reach the RAM: $03FFFF & $1FFFF = $1FFFF, and $060000 & $1FFFF = 0.
    EXPECT_EQ(reu_byte(0x03FFFF), 0xB1);             // higher banks masked
    EXPECT_EQ(reu_byte(0x060000), 0xB2);

    enable(1024);
    // The last reu_byte left $B2 in $0400, and $0401 still holds $B2 from the step above. The
    // second of the two bytes is the one expected at $080000.
    program(0x0400, 0x07FFFF, 2);
    run(0);
    EXPECT_EQ(reu_reg(), 0x080001u);                 // no wrap at $80000
    EXPECT_EQ(reu_byte(0x080000), 0xB2);
    EXPECT_EQ(reu_byte(0x100000), 0xFF);             // past 1 MB
}

TEST_F(ReuTest, FixedAddressesAndAutoload)
{
    for (int i = 0; i < 4; i++) {
        reu_put(static_cast<uint32_t>(0x100 + i), static_cast<uint8_t>(0x40 + i));
        for (uint16_t page : {0x0500, 0x0600, 0x0700}) {
            c64mem_store(static_cast<uint16_t>(page + i), 0x00);
        }
    }
    // Four bytes from REU $100 on all go to $0500, so $43 from $103 is left there while $0501
    // stays 0. The REU address still moves on by four.
    wr(10, 0x80);                                    // host address fixed
    program(0x0500, 0x000100, 4);
    run(1);
    EXPECT_EQ(c64mem_read(0x0500), 0x43);
    EXPECT_EQ(c64mem_read(0x0501), 0x00);
    EXPECT_EQ(host_reg(), 0x0500);
    EXPECT_EQ(reu_reg(), 0xF80104u);

    wr(10, 0x40);                                    // REU address fixed
    program(0x0600, 0x000102, 3);
    run(1);
    EXPECT_EQ(c64mem_read(0x0600), 0x42);
    EXPECT_EQ(c64mem_read(0x0602), 0x42);
    EXPECT_EQ(host_reg(), 0x0603);
    EXPECT_EQ(reu_reg(), 0xF80102u);

    wr(10, 0x00);
    program(0x0700, 0x000100, 4);
    run(1, 0x20);                                    // autoload: back to the programmed values
    EXPECT_EQ(c64mem_read(0x0703), 0x43);
    EXPECT_EQ(host_reg(), 0x0700);
    EXPECT_EQ(reu_reg(), 0xF80100u);
    EXPECT_EQ(len_reg(), 4);
    // The command stored was $90 | $20 | 1 = $B1; the end of the transfer clears the execute bit
    // and leaves $31. Thanks to autoload the second run needs no new programming.
    EXPECT_EQ(rd(1), 0x31);
    run(1, 0x20);
    EXPECT_EQ(host_reg(), 0x0700);
}

// A fetch whose computer address is fixed on the command register: every
// byte lands in the register file, none starts a transfer of its own.
TEST_F(ReuTest, StoresIntoItsOwnRegistersDuringATransferDoNotStartOne)
{
    // If every stored $91 started a fetch of its own, the calls could nest without end; the child
    // process keeps that away from the other tests.
    test_support::in_child([&] {
        for (uint32_t i = 0; i < 16; i++) {
            reu_put(i, i == 15 ? 0x92 : 0x91);       // "execute at once": fetch, then swap
        }
        wr(10, 0x80);
        program(0xDF01, 0, 16);
        // Fifteen times $91 and then $92 are written to $DF01. A count of 16 cycles means one
        // transfer and no nested ones, and $92 without its execute bit reads back as $12.
        const uint32_t cycles = run(1);
        bool ok = cycles == 16;
        ok = ok && rd(1) == 0x12;                    // the last byte, execute cleared
        ok = ok && host_reg() == 0xDF01 && reu_reg() == 0xF80010u;
        ok = ok && (rd(0) & 0x40) != 0;
        return ok;
    });
}

TEST_F(ReuTest, FF00TriggerWaitsForTheStoreAndIsDisarmedByReset)
{
    reu_put(0x000000, 0x5A);
    program(0x0400, 0x000000, 1);
    c64mem_store(0x0400, 0);
    // $81 has the execute bit set and bit 4 clear: a fetch that waits for a store to $FF00. The
    // store to the neighbouring $FF01 must not release it.
    wr(1, 0x81);                                     // armed, nothing moved yet
    EXPECT_EQ(c64mem_read(0x0400), 0x00);
    EXPECT_EQ(rd(1), 0x81);
    c64mem_store(0xFF01, 0x12);
    EXPECT_EQ(c64mem_read(0x0400), 0x00);
    const uint32_t before = maincpu_clk;
    c64mem_store(0xFF00, 0x77);                      // through the page-$FF RAM store
    EXPECT_EQ(maincpu_clk - before, 1u);
    EXPECT_EQ(c64mem_read(0x0400), 0x5A);
    EXPECT_EQ(c64mem_ram[0xFF00], 0x77);             // the store itself happened
    EXPECT_EQ(rd(1), 0x11);                          // execute cleared, $FF00 trigger off

    c64mem_store(0x0400, 0);
    wr(1, 0x81);
    reu_reset();
    // The registers are programmed again after the reset, so a trigger still armed would bring $5A
    // to $0400 and be noticed.
    program(0x0400, 0x000000, 1);
    c64mem_store(0xFF00, 0x78);
    EXPECT_EQ(c64mem_read(0x0400), 0x00);

    wr(1, 0x01);                                     // no execute bit: nothing at all
    c64mem_store(0xFF00, 0x79);
    EXPECT_EQ(c64mem_read(0x0400), 0x00);
}

TEST_F(ReuTest, VerifyEndsAsTheChipDoes)
{
    struct row {
        const char *name;
        std::vector<uint8_t> reu;
        std::vector<uint8_t> host;
        uint8_t status;        // bits 5-7 left after the transfer
        uint16_t length;
        uint16_t next_host;    // host address register after it
        uint32_t cycles;
    };
    // A mismatch with bytes left costs one extra cycle: a differing second byte takes 2 + 1 = 3, a
    // differing third 3 + 1 = 4. A differing last byte takes just 4. With one byte left, that byte
    // still decides end-of-block: equal gives $60, different gives $20. The host address ends up
    // just past the first differing byte.
    const std::vector<row> rows = {
        { "all equal", { 1, 2, 3, 4 }, { 1, 2, 3, 4 }, 0x40, 1, 0x0804, 4 },
        { "last byte differs", { 1, 2, 3, 4 }, { 1, 2, 3, 9 }, 0x60, 1, 0x0804, 4 },
        { "one left, equal", { 1, 2, 3, 4 }, { 1, 2, 9, 4 }, 0x60, 1, 0x0803, 4 },
        { "one left, different", { 1, 2, 3, 4 }, { 1, 2, 9, 9 }, 0x20, 1, 0x0803, 4 },
        { "more left", { 1, 2, 3, 4 }, { 1, 9, 3, 4 }, 0x20, 2, 0x0802, 3 },
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        rd(0);
        for (size_t i = 0; i < r.reu.size(); i++) {
            reu_put(static_cast<uint32_t>(0x200 + i), r.reu[i]);
            c64mem_store(static_cast<uint16_t>(0x0800 + i), r.host[i]);
        }
        // The reu_put calls have left end-of-block set, and reading the status clears it. Without
        // this the rows expecting $20 would show $60.
        rd(0);
        program(0x0800, 0x000200, static_cast<uint16_t>(r.reu.size()));
        EXPECT_EQ(run(3), r.cycles);
        EXPECT_EQ(rd(0) & 0xE0, r.status);
        EXPECT_EQ(len_reg(), r.length);
        EXPECT_EQ(host_reg(), r.next_host);
    }
}

TEST_F(ReuTest, StatusReadClearsAndInterruptFollowsTheMask)
{
    program(0x0400, 0, 1);
    run(0);
    EXPECT_FALSE(irq_held());                        // mask off
    // Bit 7 enables interrupts, bit 6 selects end-of-block and bit 5 verify errors. The event is
    // latched in the status, so a mask written after the transfer still finds it.
    wr(9, 0xC0);                                     // enabling with end-of-block set raises it now
    EXPECT_TRUE(irq_held());
    // $D0 is interrupt pending, end-of-block and the size bit $10. The read itself clears the
    // upper three bits and releases the line.
    EXPECT_EQ(rd(0), 0xD0);
    EXPECT_FALSE(irq_held());
    EXPECT_EQ(rd(0), 0x10);

    program(0x0400, 0, 1);
    run(0);
    EXPECT_TRUE(irq_held());
    rd(0);
    wr(9, 0xA0);                                     // verify errors only
    reu_put(0x10, 0x02);
    c64mem_store(0x0400, 0x01);
    rd(0);
    EXPECT_FALSE(irq_held());
    program(0x0400, 0x10, 1);
    run(3);
    EXPECT_TRUE(irq_held());
    EXPECT_EQ(rd(0), 0xF0);
    EXPECT_FALSE(irq_held());
}

TEST_F(ReuTest, ImageIsLoadedCreatedAndWrittenBack)
{
    std::vector<uint8_t> image(128 * 1024, 0);
    image[0x1FFFF] = 0xC3;
    const std::string path = file("reu.img", image);
    ASSERT_EQ(resources_set_int("REU", 0), 0);
    ASSERT_EQ(resources_set_int("REUsize", 128), 0);
    ASSERT_EQ(resources_set_string("REUfilename", path.c_str()), 0);
    ASSERT_EQ(resources_set_int("REU", 1), 0);
    EXPECT_EQ(reu_byte(0x1FFFF), 0xC3);
    reu_put(0x00005, 0x99);
    ASSERT_EQ(resources_set_int("REU", 0), 0);
    image[5] = 0x99;
    EXPECT_EQ(read_all(path), image);

    const std::string fresh = tmp.file("new.img");   // no file: made from the zeroed RAM
    ASSERT_EQ(resources_set_string("REUfilename", fresh.c_str()), 0);
    ASSERT_EQ(resources_set_int("REU", 1), 0);
    EXPECT_EQ(read_all(fresh), std::vector<uint8_t>(128 * 1024, 0));
    EXPECT_EQ(reu_byte(0x1FFFF), 0x00);
}

TEST_F(ReuTest, ImageOfTheWrongSizeOrUnreadableIsLeftAlone)
{
    ASSERT_EQ(resources_set_int("REU", 0), 0);
    const std::vector<uint8_t> small(1000, 0x5C);
    const std::string path = file("short.img", small);
    ASSERT_EQ(resources_set_string("REUfilename", path.c_str()), 0);
    EXPECT_EQ(resources_set_int("REU", 1), -1);
    EXPECT_EQ(reu_enabled, 0);
    EXPECT_EQ(read_all(path), small);

    const std::string dir = tmp.file("adir");        // exists, cannot be read as a file
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    resources_set_string("REUfilename", dir.c_str());
    EXPECT_EQ(resources_set_int("REU", 1), -1);
    EXPECT_TRUE(std::filesystem::is_directory(dir));

    // An image of the old size after a size change: refused, the unit off.
    const std::string good = file("good.img", std::vector<uint8_t>(512 * 1024, 0x21));
    ASSERT_EQ(resources_set_string("REUfilename", good.c_str()), 0);
    ASSERT_EQ(resources_set_int("REU", 1), 0);
    // The unit holds a loaded 512 KB image here. The new size stays set although the call fails,
    // so switching on again meets the same mismatch.
    EXPECT_EQ(resources_set_int("REUsize", 256), -1);
    EXPECT_EQ(reu_enabled, 0);
    EXPECT_EQ(read_all(good), std::vector<uint8_t>(512 * 1024, 0x21));
    EXPECT_EQ(resources_set_int("REU", 1), -1);
}

TEST_F(ReuTest, FailedWriteBackLeavesTheImageAndTheUnit)
{
    std::vector<uint8_t> image(128 * 1024, 0x33);
    const std::string path = file("keep.img", image);
    enable(128);
    // Naming the image while the unit is on loads it at once: at the end the file is still $33
    // everywhere except at offset $10.
    ASSERT_EQ(resources_set_string("REUfilename", path.c_str()), 0);
    reu_put(0x10, 0x44);

    int result;
    {
        // 4096 bytes are far less than the 128 KB image, so the write fails. Leaving the inner
        // block lifts the limit before the checks and before the second write-back.
        test_support::file_size_limit limit(4096);
        ASSERT_TRUE(limit.set());
        testing::internal::CaptureStderr();
        result = resources_set_int("REU", 0);
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("ui_error: The REU image " + path + " could not be written"), std::string::npos) << said;

    EXPECT_EQ(result, -1);
    EXPECT_EQ(read_all(path), image);
    EXPECT_EQ(reu_enabled, 1);                       // RAM kept: the write can be tried again
    EXPECT_EQ(reu_byte(0x10), 0x44);
    for (const auto &entry : std::filesystem::directory_iterator(tmp.path())) {
        // rfind with position 0 matches only at the start of the name, so this finds names that
        // continue after "keep.img." but not the image itself.
        EXPECT_EQ(entry.path().filename().string().rfind("keep.img.", 0), std::string::npos)
            << "temporary file left: " << entry.path();
    }
    ASSERT_EQ(resources_set_int("REU", 0), 0);
    image[0x10] = 0x44;
    EXPECT_EQ(read_all(path), image);
}

// The image goes back to the file that was read, whatever the current
// folder has become since; a read-only image is refused with a message to
// the user and the unit keeps its RAM.
TEST_F(ReuTest, WriteBackGoesToTheImageReadAndRefusesAReadOnlyOne)
{
    const std::string a = tmp.file("a");
    const std::string other = tmp.file("other");
    ASSERT_EQ(mkdir(a.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(other.c_str(), 0700), 0);
    const std::vector<uint8_t> image(128 * 1024, 0x11);
    ASSERT_TRUE(cart_test::write_file(a + "/reu.img", image));
    ASSERT_TRUE(cart_test::write_file(other + "/reu.img", image));
    const std::filesystem::path start = std::filesystem::current_path();

    // The relative name is resolved here, in folder a. Switching off happens in the other folder,
    // which has a file of the same name: a name resolved again at that point would change the
    // wrong file.
    std::filesystem::current_path(a);
    ASSERT_EQ(resources_set_int("REU", 0), 0);
    ASSERT_EQ(resources_set_int("REUsize", 128), 0);
    ASSERT_EQ(resources_set_string("REUfilename", "reu.img"), 0);
    ASSERT_EQ(resources_set_int("REU", 1), 0);
    reu_put(0x20, 0x5A);
    std::filesystem::current_path(other);
    const int off = resources_set_int("REU", 0);
    // The working directory belongs to the whole process, so it is put back before the results are
    // checked.
    std::filesystem::current_path(start);
    EXPECT_EQ(off, 0);
    EXPECT_EQ(read_all(other + "/reu.img"), image);
    std::vector<uint8_t> changed = image;
    changed[0x20] = 0x5A;
    EXPECT_EQ(read_all(a + "/reu.img"), changed);

    const std::string ro = a + "/reu.img";
    ASSERT_EQ(chmod(ro.c_str(), 0444), 0);
    ASSERT_EQ(resources_set_string("REUfilename", ro.c_str()), 0);
    ASSERT_EQ(resources_set_int("REU", 1), 0);
    reu_put(0x21, 0xA5);
    testing::internal::CaptureStderr();
    EXPECT_EQ(resources_set_int("REU", 0), -1);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("ui_error: The REU image " + ro + " could not be written"), std::string::npos) << said;
    EXPECT_EQ(read_all(ro), changed);
    EXPECT_EQ(reu_enabled, 1);
    EXPECT_EQ(reu_byte(0x21), 0xA5);
    ASSERT_EQ(chmod(ro.c_str(), 0644), 0);
    ASSERT_EQ(resources_set_int("REU", 0), 0);
    changed[0x21] = 0xA5;
    EXPECT_EQ(read_all(ro), changed);
}

class ReuSnapshotTest : public ReuTest {
protected:
    std::string snap;
    void SetUp() override
    {
        ReuTest::SetUp();
        snap = tmp.file("reu.vsf");
    }
    bool write_snapshot()
    {
        snapshot_t *s = snapshot_create(snap.c_str(), 1, 0, "C64");
        if (s == nullptr) {
            return false;
        }
        const int r = reu_write_snapshot_module(s);
        // snapshot_close stands first in the condition so that the file is closed even when the
        // module writer failed.
        return snapshot_close(s) == 0 && r == 0;
    }
    int read_snapshot()
    {
        uint8_t major = 0;
        uint8_t minor = 0;
        snapshot_t *s = snapshot_open(snap.c_str(), &major, &minor, "C64");
        if (s == nullptr) {
            return -2;
        }
        const int r = reu_read_snapshot_module(s);
        snapshot_close(s);
        return r;
    }
    // A snapshot holding one hand-made "REU1764" module.
    void write_module(uint8_t major, uint32_t kb, size_t ram_bytes)
    {
        snapshot_t *s = snapshot_create(snap.c_str(), 1, 0, "C64");
        ASSERT_NE(s, nullptr);
        snapshot_module_t *m = snapshot_module_create(s, "REU1764", major, 0);
        ASSERT_NE(m, nullptr);
        snapshot_module_write_dword(m, kb);
        // Sixteen bytes stand between the size and the RAM. Everything after the size is $66,
        // which differs from the $4D the refusal test puts in the REU.
        const std::vector<uint8_t> rest(16 + ram_bytes, 0x66);
        snapshot_module_write_byte_array(m, rest.data(), static_cast<unsigned int>(rest.size()));
        snapshot_module_close(m);
        ASSERT_EQ(snapshot_close(s), 0);
    }
};

TEST_F(ReuSnapshotTest, RoundTripRestoresRamRegistersStatusAndInterrupt)
{
    enable(256);
    reu_put(0x3FFFF, 0xE7);
    // reu_put has left end-of-block set, so this mask raises the interrupt at once and makes it
    // part of the state to be saved.
    wr(9, 0xE0);
    wr(10, 0x80);                                    // the transfer's end left status $D0
    program(0x1234, 0x020304, 0x0506);
    wr(1, 0x31);                                     // autoload, not executing
    ASSERT_TRUE(irq_held());
    std::vector<uint8_t> before(16);
    for (int i = 0; i < 16; i++) {
        // An ordinary read of register 0 would clear the status and drop the interrupt before the
        // snapshot is written.
        before[static_cast<size_t>(i)] = reu_read_without_sideeffects(static_cast<uint16_t>(i));
    }
    ASSERT_TRUE(write_snapshot());

    enable(1024);
    rd(0);
    ASSERT_FALSE(irq_held());
    ASSERT_EQ(read_snapshot(), 0);
    int kb = 0;
    ASSERT_EQ(resources_get_int("REUsize", &kb), 0);
    EXPECT_EQ(kb, 256);
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(reu_read_without_sideeffects(static_cast<uint16_t>(i)), before[static_cast<size_t>(i)]) << i;
    }
    EXPECT_TRUE(irq_held());
    EXPECT_EQ(rd(0) & 0xE0, 0xC0);
    // Storing 0 in the low byte takes the high byte 5 from the length's shadow, giving $0500. The
    // reu_byte check has to come last, as it reprograms the registers.
    wr(7, 0x00);                                     // the shadows took the saved values too
    EXPECT_EQ(len_reg(), 0x0500);
    EXPECT_EQ(reu_byte(0x3FFFF), 0xE7);
}

TEST_F(ReuSnapshotTest, BadModulesAreRefusedBeforeAnyRamIsRead)
{
    struct row { const char *name; uint8_t major; uint32_t kb; size_t ram; };
    // The sizes 300 and 32768 KB fit no unit, while the last row has a valid size but only 1000
    // bytes of RAM where 131072 are due.
    for (const row &r : { row{"major 1", 1, 128, 128 * 1024}, row{"size not a unit's", 0, 300, 300 * 1024},
                          row{"size too large", 0, 32768, 0}, row{"RAM cut short", 0, 128, 1000} }) {
        SCOPED_TRACE(r.name);
        enable(512);
        write_module(r.major, r.kb, r.ram);
        reu_put(0x1234, 0x4D);
        EXPECT_EQ(read_snapshot(), -1);
        EXPECT_EQ(reu_enabled, 1);                   // the unit as it was
        int kb = 0;
        ASSERT_EQ(resources_get_int("REUsize", &kb), 0);
        EXPECT_EQ(kb, 512);
        EXPECT_EQ(reu_byte(0x1234), 0x4D);
    }

    snapshot_t *s = snapshot_create(snap.c_str(), 1, 0, "C64");   // no unit in it: switched off
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(snapshot_close(s), 0);
    // A snapshot with no REU module is read successfully, and the unit that was running goes off
    // to match it.
    EXPECT_EQ(read_snapshot(), 0);
    EXPECT_EQ(reu_enabled, 0);
}

} // namespace
