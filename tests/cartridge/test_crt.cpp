/*
 * test_crt.cpp - CRT files: the generic layouts and what they resolve to,
 * refused types, truncated and hostile packets, the bank loops, and banks
 * the file did not fill; the Expert's RAM written as a CRT file.
 */
#include "cart_env.h"

#include <cstring>

#include "support/file_size_limit.h"

using cart_test::CartTest;
using cart_test::crt_builder;

namespace {

// Builds CRT images in memory with crt_builder, has the fixture's crt() turn each into a file
// path, and hands that path to cart_attach. The outcome is then read from global state: the type
// queries, the ROML and ROMH owners, the port lines and the raw banks in cart_state. Because that
// state outlives a single attach, several tests load one cartridge over another without detaching,
// so leftovers of the first would show in the second. Layouts and damaged files run as tables,
// with SCOPED_TRACE naming the failing row. The last test goes the other way: it fills the
// Expert's RAM, writes it out and attaches the result.
struct generic_case_t {
    const char *what;
    std::vector<std::vector<unsigned int>> chips;   // load, size
    int resolved;                                   // -1: refused
    // A null owner means that nothing may claim the area. Refused rows have null for both.
    const char *roml_owner;
    const char *romh_owner;
};

TEST_F(CartTest, GenericFilesResolveByTheirChips)
{
    const generic_case_t cases[] = {
        { "8 KB at $8000", { { 0x8000, 0x2000 } }, CARTRIDGE_GENERIC_8KB, "Generic 8KB", nullptr },
        { "4 KB at $8000", { { 0x8000, 0x1000 } }, CARTRIDGE_GENERIC_8KB, "Generic 8KB", nullptr },
        { "16 KB at $8000", { { 0x8000, 0x4000 } }, CARTRIDGE_GENERIC_16KB, "Generic 16KB", "Generic 16KB" },
        { "8 KB at $8000, 4 KB at $F000", { { 0x8000, 0x2000 }, { 0xF000, 0x1000 } }, CARTRIDGE_ULTIMAX,
          "Generic Ultimax", "Generic Ultimax" },
        { "8 KB at $E000 alone", { { 0xE000, 0x2000 } }, CARTRIDGE_ULTIMAX, nullptr, "Generic Ultimax" },
        { "8 KB at $8000 and $A000", { { 0x8000, 0x2000 }, { 0xA000, 0x2000 } }, -1, nullptr, nullptr },
        { "4 KB at $E000 (not ending at $FFFF)", { { 0xE000, 0x1000 } }, -1, nullptr, nullptr },
        { "20 KB at $8000", { { 0x8000, 0x5000 } }, -1, nullptr, nullptr },
        { "no chip", {}, -1, nullptr, nullptr },
    };
    for (const generic_case_t &c : cases) {
        SCOPED_TRACE(c.what);
        crt_builder b(0);
        // Each chip of a row starts with its own byte over a fill of $EA. This test looks at types
        // and owners only, not at the data.
        uint8_t tag = 0x10;
        for (const std::vector<unsigned int> &chip : c.chips) {
            b.chip(0, chip[0], chip[1], 0xEA, tag++);
        }
        const int result = cart_attach(CARTRIDGE_CRT, crt(b).c_str());
        if (c.resolved == -1) {
            EXPECT_EQ(result, -1);
            EXPECT_EQ(cart_attached_type(), CARTRIDGE_NONE);
            EXPECT_EQ(cart_state.type, CARTRIDGE_NONE);
        } else {
            // ASSERT leaves the whole test, so the rows after a failed attach are not tried.
            ASSERT_EQ(result, 0);
            // The attached type stays the one asked for, CRT. What the file turned out to be is in
            // the resolved type and in cart_state.type.
            EXPECT_EQ(cart_attached_type(), CARTRIDGE_CRT);
            EXPECT_EQ(cart_resolved_type(), c.resolved);
            EXPECT_EQ(cart_state.type, c.resolved);
        }
        // STREQ compares the text and takes two null pointers as equal, so rows without an owner
        // need no branch of their own.
        EXPECT_STREQ(c64io_roml_owner(), c.roml_owner);
        EXPECT_STREQ(c64io_romh_owner(), c.romh_owner);
        cart_detach();
        EXPECT_EQ(c64io_roml_owner(), nullptr);
        EXPECT_EQ(c64io_romh_owner(), nullptr);
    }
}

// The last two arguments of chip() here are the fill and the first byte. As the first byte differs
// from the fill, a chip placed at the wrong address is noticed.
TEST_F(CartTest, GenericChipsLandWhereTheCpuSeesThem)
{
    // 16 KB: the second half is ROMH at $A000.
    ASSERT_EQ(cart_attach(CARTRIDGE_CRT, crt(crt_builder(0).chip(0, 0x8000, 0x4000, 0x22, 0x11)).c_str()), 0);
    EXPECT_EQ(cart_roml_read(0x8000), 0x11);
    // $9FFF and $A000 are file data offsets $1FFF and $2000, either side of the split. $11 at
    // $A000 would mean that ROMH repeats the first half.
    EXPECT_EQ(cart_roml_read(0x9FFF), 0x22);
    EXPECT_EQ(cart_romh_read(0xA000), 0x22);

    // Ultimax with a 4 KB chip at $F000: $E000-$EFFF was not in the file.
    ASSERT_EQ(cart_attach(CARTRIDGE_CRT, crt(crt_builder(0)
                                                 .chip(0, 0x8000, 0x2000, 0x33, 0x31)
                                                 .chip(0, 0xF000, 0x1000, 0x44, 0x41))
                                             .c_str()),
              0);
    EXPECT_EQ(cart_roml_read(0x8000), 0x31);
    EXPECT_EQ(cart_romh_read(0xF000), 0x41);
    EXPECT_EQ(cart_romh_read(0xFFFF), 0x44);
    // The 16 KB cartridge attached just before had $22 in ROMH and was not detached, so zero here
    // also shows that its data is gone.
    EXPECT_EQ(cart_romh_read(0xE000), 0x00);
    EXPECT_EQ(cart_romh_read(0xEFFF), 0x00);
}

TEST_F(CartTest, RefusedTypesDetachTheCartridgeBeforeFailing)
{
    for (int type : { 29, 33, 0xFFFF }) {
        SCOPED_TRACE(type);
        // Attached anew for each type, since the refusal before it has left the slot empty.
        ASSERT_EQ(cart_attach(CARTRIDGE_GENERIC_8KB, file("rom.bin", std::vector<uint8_t>(0x2000, 0x55)).c_str()),
                  0);
        // The same 8 KB chip at $8000 is accepted under type 0, so only the type can be the ground
        // for refusal.
        EXPECT_EQ(cart_attach(CARTRIDGE_CRT, crt(crt_builder(type).chip(0, 0x8000, 0x2000, 0x66)).c_str()), -1);
        EXPECT_EQ(cart_attached_type(), CARTRIDGE_NONE);
        EXPECT_EQ(cart_state.type, CARTRIDGE_NONE);
        EXPECT_EQ(c64io_roml_owner(), nullptr);
        EXPECT_EQ(c64io_port_lines.exrom, 0);
        EXPECT_EQ(c64io_port_lines.game, 0);
    }
}

// Each refusal says why in one line, so a truncated file is told apart
// from an unsupported type.
TEST_F(CartTest, DamagedFilesAreRefusedWithNothingAttached)
{
    struct damaged_t {
        const char *what;
        crt_builder file;
        // Text that must directly follow "refused: ". It is searched for as a substring, so a row
        // may leave off the end of the message.
        std::string why;
    };
    std::vector<damaged_t> cases;
    // The whole file is 64 + 16 + $2000 = 8272 bytes. With 100 cut off, the packet header at 64 is
    // complete but its data is not.
    cases.push_back({ "packet data cut short", crt_builder(0).chip(0, 0x8000, 0x2000, 0x11).cut(100),
                      "chip packet at offset 64 runs past the end of the file for type 0 \"Generic\"" });
    cases.push_back({ "Ultimax chip cut short",
                      crt_builder(0).chip(0, 0x8000, 0x2000, 0x11).chip(0, 0xE000, 0x2000, 0x22).cut(1),
                      "chip packet at offset 8272 runs past the end of the file" });
    // Two packets make 16480 bytes. Cutting $2008 leaves 8280, which is 8 of the 16 header bytes
    // of the packet at 8272.
    cases.push_back({ "chip header cut short", crt_builder(0).chip(0, 0x8000, 0x2000, 0x11).chip(0, 0xE000, 0x2000, 0x22).cut(0x2000 + 8),
                      "chip packet at offset 8272 runs past the end of the file" });
    cases.push_back({ "header cut short", crt_builder(0).cut(1), "not a CRT file: header length 63, 64 needed" });
    cases.push_back({ "bank-loop packet of 4 KB", crt_builder(19).chip(0, 0x8000, 0x1000, 0x11),
                      "chip packet at offset 64 holds $1000 bytes where this board takes $2000 for type 19 \"Magic Desk\"" });
    // The last argument is the size the packet header claims. The data is a full 8 KB, yet the
    // message quotes the claimed $1000.
    cases.push_back({ "bank-loop packet claiming 4 KB of 8 KB", crt_builder(19).chip(0, 0x8000, 0x2000, 0x11, 0x11, 0x1000),
                      "chip packet at offset 64 holds $1000 bytes where this board takes $2000" });
    // The first packet is good by itself, but the bad one after it must refuse the whole file.
    cases.push_back({ "bank 64", crt_builder(19).chip(0, 0x8000, 0x2000, 0x11).chip(64, 0x8000, 0x2000, 0x11),
                      "bank 64 outside 0..63 for type 19 \"Magic Desk\"" });
    cases.push_back({ "bank-loop packet at $E000", crt_builder(5).chip(0, 0xE000, 0x2000, 0x11),
                      "chip packet at offset 64 loads at $E000, not $8000 or $A000 for type 5 \"Ocean\"" });
    cases.push_back({ "bank loop without packets", crt_builder(17), "no chip packets for type 17 \"Dinamic\"" });
    cases.push_back({ "generic chip claiming 16 KB with 8 KB of data", crt_builder(0).chip(0, 0x8000, 0x2000, 0x11, 0x11, 0x4000),
                      "chip packet at offset 64 runs past the end of the file" });
    cases.push_back({ "too few packets", crt_builder(1).chip(0, 0x8000, 0x2000, 0x11).chip(1, 0x8000, 0x2000, 0x11),
                      "2 chip packets where this board needs 4 for type 1 \"Action Replay\"" });
    cases.push_back({ "Final V3 bank 4", crt_builder(3).chip(4, 0x8000, 0x4000, 0x11),
                      "bank 4 outside 0..3 for type 3 \"Final V3\"" });
    cases.push_back({ "unsupported type", crt_builder(33).chip(0, 0x8000, 0x2000, 0x11), "unsupported type 33." });
    crt_builder bad_sig(0);
    bad_sig.chip(0, 0x8000, 0x2000, 0x11);
    // Byte 15 is the last padding byte of the 16-byte signature field, so the padding counts as
    // well as the visible text.
    bad_sig.bytes[15] = 'X';
    cases.push_back({ "signature", bad_sig, "not a CRT file (no \"C64 CARTRIDGE\" signature)." });

    for (const damaged_t &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = crt(c.file);
        testing::internal::CaptureStdout();
        // EXPECT rather than ASSERT: leaving the test here would skip the call that ends the
        // capture.
        EXPECT_EQ(cart_attach(CARTRIDGE_CRT, path.c_str()), -1);
        const std::string said = testing::internal::GetCapturedStdout();
        EXPECT_NE(said.find("CRT file `" + path + "' refused: " + c.why), std::string::npos) << said;
        EXPECT_EQ(cart_attached_type(), CARTRIDGE_NONE);
        EXPECT_EQ(cart_state.type, CARTRIDGE_NONE);
        EXPECT_EQ(c64io_roml_owner(), nullptr);
        EXPECT_EQ(c64io_romh_owner(), nullptr);
    }
}

TEST_F(CartTest, BankLoopsPutEachPacketIntoItsBank)
{
    // Magic Desk: byte 11 is the bank.
    ASSERT_EQ(cart_attach(CARTRIDGE_CRT, crt(crt_builder(19)
                                                 .chip(0, 0x8000, 0x2000, 0x10)
                                                 .chip(5, 0x8000, 0x2000, 0x15)
                                                 .chip(63, 0x8000, 0x2000, 0x3F))
                                             .c_str()),
              0);
    EXPECT_EQ(cart_resolved_type(), CARTRIDGE_MAGIC_DESK);
    for (int bank : { 0, 5, 63 }) {
        // The expected bytes work out as $10, $10 + 5 = $15 and $10 + $2F = $3F, the fills given
        // above.
        EXPECT_EQ(cart_state.roml_banks[bank * 0x2000], 0x10 + (bank == 5 ? 5 : bank == 63 ? 0x2F : 0));
    }
    // Fun Play: bank bits 2-5 and bit 0 make the slot.
    ASSERT_EQ(cart_attach(CARTRIDGE_CRT, crt(crt_builder(7)
                                                 .chip(0x01, 0x8000, 0x2000, 0x71)
                                                 .chip(0x08, 0x8000, 0x2000, 0x72)
                                                 .chip(0x39, 0x8000, 0x2000, 0x73))
                                             .c_str()),
              0);
    // Slot is the upper bits shifted right by two, plus bit 0: $01 gives 1, $08 gives 2, and $39
    // gives 14 + 1 = 15.
    EXPECT_EQ(cart_state.roml_banks[1 * 0x2000], 0x71);
    EXPECT_EQ(cart_state.roml_banks[2 * 0x2000], 0x72);
    EXPECT_EQ(cart_state.roml_banks[15 * 0x2000], 0x73);
}

TEST_F(CartTest, BanksTheFileDidNotFillReadZero)
{
    // A previous cartridge filled every bank.
    crt_builder full(19);
    for (unsigned int bank = 0; bank < 64; bank++) {
        full.chip(bank, 0x8000, 0x2000, 0xFF);
    }
    ASSERT_EQ(cart_attach(CARTRIDGE_CRT, crt(full, "full.crt").c_str()), 0);
    // This one puts $FF into ROMH, which the Magic Desk files do not touch. With no detach between
    // the three attaches, the clearing has to come from attaching.
    ASSERT_EQ(cart_attach(CARTRIDGE_CRT, crt(crt_builder(0).chip(0, 0x8000, 0x4000, 0xFF), "16k.crt").c_str()), 0);
    ASSERT_EQ(cart_attach(CARTRIDGE_CRT, crt(crt_builder(19).chip(3, 0x8000, 0x2000, 0x33)).c_str()), 0);
    for (unsigned int bank = 0; bank < 64; bank++) {
        const uint8_t expected = bank == 3 ? 0x33 : 0x00;
        EXPECT_EQ(cart_state.roml_banks[bank * 0x2000], expected) << "bank " << bank;
        // First and last byte of each 8 KB bank, so a bank cleared or filled only in part is
        // caught at either end.
        EXPECT_EQ(cart_state.roml_banks[bank * 0x2000 + 0x1FFF], expected) << "bank " << bank;
    }
    // Magic Desk has no ROMH: what the 16 KB cartridge left there is gone.
    EXPECT_EQ(cart_state.romh_banks[0], 0x00);
    EXPECT_EQ(cart_state.romh_banks[0x1FFF], 0x00);
}

} // namespace

TEST_F(CartTest, ExpertRamWrittenAsCrtLoadsBack)
{
    const std::string path = tmp.file("expert.crt");
    EXPECT_EQ(expert_write_crt(path.c_str()), -1);   // no Expert attached
    ASSERT_EQ(cart_attach(CARTRIDGE_EXPERT, ""), 0);
    for (int i = 0; i < 0x2000; i++) {
        // The i >> 8 term makes neighbouring pages differ. i * 13 alone repeats every 256 bytes,
        // while here page 0 starts with 0 and page 1 with 1.
        cart_state.roml_banks[i] = static_cast<uint8_t>(i * 13 + (i >> 8));
    }
    // Copied before the RAM is changed below, as this is what the file must give back.
    const std::vector<uint8_t> ram(cart_state.roml_banks, cart_state.roml_banks + 0x2000);
    ASSERT_EQ(expert_write_crt(path.c_str()), 0);

    // A disk that takes no more than the header: the file written before stays.
    FILE *f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // One byte more than the expected 8272, so a file that is too long fails the size check
    // instead of being cut to fit.
    std::vector<uint8_t> first(64 + 16 + 0x2000 + 1);
    first.resize(fread(first.data(), 1, first.size(), f));
    fclose(f);
    ASSERT_EQ(first.size(), 64u + 16 + 0x2000);
    EXPECT_EQ(first[23], CARTRIDGE_EXPERT);
    EXPECT_EQ(first[24], 1);
    EXPECT_EQ(first[25], 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&first[32])), "Expert Cartridge");
    // RAM now differs from the file: byte 0 goes from 0 to $FF. Had the failing write below
    // replaced the data, the final comparison would show it.
    cart_state.roml_banks[0] ^= 0xFF;
    {
        // 100 bytes hold the file header and the packet header, 80 together, but not the 8 KB of
        // data. The inner block ends the limit's lifetime before the file is loaded again.
        test_support::file_size_limit limit(100);
        ASSERT_TRUE(limit.set());
        EXPECT_EQ(expert_write_crt(path.c_str()), -1);
    }
    // Drops the altered RAM, so that what is compared below comes from the file.
    cart_detach();

    ASSERT_EQ(cart_attach(CARTRIDGE_CRT, path.c_str()), 0);
    EXPECT_EQ(cart_resolved_type(), CARTRIDGE_EXPERT);
    EXPECT_EQ(std::vector<uint8_t>(cart_state.roml_banks, cart_state.roml_banks + 0x2000), ram);
}
