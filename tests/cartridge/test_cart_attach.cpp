/*
 * test_cart_attach.cpp - attach and detach: raw image sizes with and
 * without a load address, the settings that name the attached cartridge,
 * attaching from the settings once type and file are both assigned, and
 * detach with and without the reset, and the options.
 */
#include "cart_env.h"

#include <string>
#include <vector>

#include "core/cmdline.h"

using cart_test::CartTest;
using cart_test::crt_builder;

namespace {

std::string setting_string(const char *name)
{
    const char *value = nullptr;
    EXPECT_EQ(resources_get_string(name, &value), 0);
    return value != nullptr ? value : "(null)";
}

int setting_int(const char *name)
{
    int value = -99;
    EXPECT_EQ(resources_get_int(name, &value), 0);
    return value;
}

// An image of `size` bytes: a two-byte address $8000 first when
// with_address, then byte i = i & $FF ^ $5A.
std::vector<uint8_t> raw_image(size_t size, bool with_address)
{
    std::vector<uint8_t> v;
    if (with_address) {
        v = { 0x00, 0x80 };
    }
    while (v.size() < size) {
        v.push_back(static_cast<uint8_t>(((v.size() - (with_address ? 2 : 0)) & 0xFF) ^ 0x5A));
    }
    return v;
}

TEST_F(CartTest, RawImageSizesAfterTheLoadAddress)
{
    struct raw_case_t {
        int type;
        size_t size;
        bool with_address;
        bool accepted;
    };
    const raw_case_t cases[] = {
        { CARTRIDGE_GENERIC_8KB, 8192, false, true },
        { CARTRIDGE_GENERIC_8KB, 8194, true, true },     // address skipped, then 8 KB
        { CARTRIDGE_GENERIC_8KB, 8193, false, false },   // bit 1 clear: one byte too many
        { CARTRIDGE_GENERIC_8KB, 8195, true, false },
        { CARTRIDGE_GENERIC_8KB, 8190, false, false },   // short
        { CARTRIDGE_GENERIC_8KB, 0, false, false },
        { CARTRIDGE_GENERIC_16KB, 16384, false, true },
        { CARTRIDGE_GENERIC_16KB, 16386, true, true },
        { CARTRIDGE_GENERIC_16KB, 8194, true, false },   // 8 KB is short for 16 KB
    };
    for (const raw_case_t &c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " / " + std::to_string(c.size));
        const std::string path = file("rom.bin", raw_image(c.size, c.with_address));
        EXPECT_EQ(cart_attach(c.type, path.c_str()), c.accepted ? 0 : -1);
        if (c.accepted) {
            EXPECT_EQ(cart_state.type, c.type);
            EXPECT_EQ(cart_roml_read(0x8000), 0x00 ^ 0x5A);
            EXPECT_EQ(cart_roml_read(0x8001), 0x01 ^ 0x5A);
            EXPECT_EQ(cart_roml_read(0x9FFF), 0xFF ^ 0x5A);
        } else {
            EXPECT_EQ(cart_attached_type(), CARTRIDGE_NONE);
            EXPECT_EQ(c64io_roml_owner(), nullptr);
        }
        cart_detach();
    }
}

TEST_F(CartTest, RepeatedRawImageFillsTheWholeSize)
{
    // The Retro Replay's rule: a shorter image repeats up to 64 KB.
    std::vector<uint8_t> image(0x4000);
    for (size_t i = 0; i < image.size(); i++) {
        image[i] = static_cast<uint8_t>(i >> 8);
    }
    std::vector<uint8_t> buffer(0x10000, 0xEE);
    ASSERT_EQ(cart_load_raw_image(file("rr.bin", image).c_str(), buffer.data(), 0x10000, 1, 1), 0);
    for (size_t i = 0; i < buffer.size(); i += 0x0FFF) {
        EXPECT_EQ(buffer[i], image[i % 0x4000]) << i;
    }
    // Without repeating the same image is short; longer is refused either way.
    EXPECT_EQ(cart_load_raw_image(file("rr.bin", image).c_str(), buffer.data(), 0x10000, 1, 0), -1);
    EXPECT_EQ(cart_load_raw_image(file("big.bin", std::vector<uint8_t>(0x10001)).c_str(), buffer.data(), 0x10000, 1, 1), -1);
}

TEST_F(CartTest, NothingToAttachChangesNothing)
{
    ASSERT_EQ(cart_attach(CARTRIDGE_GENERIC_8KB, file("rom.bin", raw_image(8192, false)).c_str()), 0);
    EXPECT_EQ(cart_attach(CARTRIDGE_CRT, ""), 0);
    EXPECT_EQ(cart_attach(CARTRIDGE_GENERIC_16KB, nullptr), 0);
    EXPECT_EQ(cart_attach(CARTRIDGE_NONE, "rom.bin"), 0);
    EXPECT_EQ(cart_attached_type(), CARTRIDGE_GENERIC_8KB);
    EXPECT_EQ(cart_state.type, CARTRIDGE_GENERIC_8KB);
}

TEST_F(CartTest, SettingsNameTheAttachedCartridge)
{
    const std::string rom = file("rom.bin", raw_image(8192, false));
    ASSERT_EQ(cart_attach(CARTRIDGE_GENERIC_8KB, rom.c_str()), 0);
    EXPECT_EQ(setting_int("CartridgeType"), CARTRIDGE_GENERIC_8KB);
    EXPECT_EQ(setting_string("CartridgeFile"), rom);

    const std::string game = crt(crt_builder(0).chip(0, 0x8000, 0x4000, 0x12), "game.crt");
    ASSERT_EQ(cart_attach(CARTRIDGE_CRT, game.c_str()), 0);
    EXPECT_EQ(setting_int("CartridgeType"), CARTRIDGE_CRT);
    EXPECT_EQ(setting_string("CartridgeFile"), game);
    EXPECT_STREQ(cart_attached_name(), game.c_str());

    cart_detach();
    EXPECT_EQ(setting_int("CartridgeType"), CARTRIDGE_NONE);
    EXPECT_EQ(setting_string("CartridgeFile"), "");
    EXPECT_EQ(cart_attached_name(), nullptr);

    // A failed attach leaves settings that name no cartridge, like the port.
    ASSERT_EQ(resources_set_int("CartridgeType", CARTRIDGE_CRT), 0);
    ASSERT_EQ(resources_set_string("CartridgeFile", tmp.file("missing.crt").c_str()), 0);
    EXPECT_EQ(cart_attached_type(), CARTRIDGE_NONE);
    EXPECT_EQ(setting_int("CartridgeType"), CARTRIDGE_NONE);
    EXPECT_EQ(setting_string("CartridgeFile"), "");
}

TEST_F(CartTest, SettingsAttachOnceBothTypeAndFileAreSet)
{
    const std::string game = crt(crt_builder(0).chip(0, 0x8000, 0x2000, 0x12), "game.crt");
    const std::string rom = file("rom16.bin", raw_image(16384, false));

    // Type first: nothing yet; the file completes the pair.
    ASSERT_EQ(resources_set_int("CartridgeType", CARTRIDGE_CRT), 0);
    EXPECT_EQ(cart_attached_type(), CARTRIDGE_NONE);
    ASSERT_EQ(resources_set_string("CartridgeFile", game.c_str()), 0);
    EXPECT_EQ(cart_attached_type(), CARTRIDGE_CRT);
    EXPECT_EQ(cart_resolved_type(), CARTRIDGE_GENERIC_8KB);

    // File first this time, to another cartridge: attached once the type
    // follows, never the new file as the old type.
    ASSERT_EQ(resources_set_string("CartridgeFile", rom.c_str()), 0);
    EXPECT_EQ(cart_resolved_type(), CARTRIDGE_GENERIC_8KB);
    EXPECT_STREQ(cart_attached_name(), game.c_str());
    ASSERT_EQ(resources_set_int("CartridgeType", CARTRIDGE_GENERIC_16KB), 0);
    EXPECT_EQ(cart_attached_type(), CARTRIDGE_GENERIC_16KB);
    EXPECT_STREQ(cart_attached_name(), rom.c_str());

    // An attach in between starts the pair afresh: a lone type change
    // after it does not re-attach with the earlier file.
    cart_detach();
    ASSERT_EQ(resources_set_string("CartridgeFile", game.c_str()), 0);
    ASSERT_EQ(cart_attach(CARTRIDGE_GENERIC_16KB, rom.c_str()), 0);
    ASSERT_EQ(resources_set_int("CartridgeType", CARTRIDGE_CRT), 0);
    EXPECT_EQ(cart_attached_type(), CARTRIDGE_GENERIC_16KB);
    EXPECT_STREQ(cart_attached_name(), rom.c_str());
}

TEST_F(CartTest, DetachLeavesTheLinesInactive)
{
    ASSERT_EQ(cart_attach(CARTRIDGE_GENERIC_16KB, file("rom16.bin", raw_image(16384, false)).c_str()), 0);
    EXPECT_EQ(c64io_port_lines.exrom, 1);
    EXPECT_EQ(c64io_port_lines.game, 1);
    cpu_port_default();
    EXPECT_EQ(cpu_read(0x8000), 0x5A);

    c64mem_ram[0x8000] = 0x77;
    cart_detach();
    EXPECT_EQ(c64io_port_lines.exrom, 0);
    EXPECT_EQ(c64io_port_lines.game, 0);
    EXPECT_EQ(cart_memory.ultimax_phi1, 0);
    EXPECT_EQ(cart_memory.ultimax_phi2, 0);
    EXPECT_EQ(cpu_read(0x8000), 0x77);
    // Another attach claims the lines again: the detach released them.
    EXPECT_EQ(cart_attach(CARTRIDGE_GENERIC_8KB, file("rom.bin", raw_image(8192, false)).c_str()), 0);
}

} // namespace

namespace {

// Parses the words as a command line of the cartridge options alone.
int parse(std::vector<std::string> words)
{
    words.insert(words.begin(), "telk");
    std::vector<char *> argv;
    for (std::string &w : words) {
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);
    int argc = static_cast<int>(words.size());
    return cmdline_parse(&argc, argv.data());
}

TEST_F(CartTest, OptionsAttachAndDetach)
{
    ASSERT_EQ(cmdline_init(), 0);
    ASSERT_EQ(cart_register_options(), 0);
    const std::string rom8 = file("rom.bin", raw_image(8192, false));
    const std::string rom16 = file("rom16.bin", raw_image(16384, false));
    const std::string game = crt(crt_builder(0).chip(0, 0xE000, 0x2000, 0x12), "game.crt");

    struct option_case_t {
        std::vector<std::string> words;
        int result;
        int attached;
    };
    const option_case_t cases[] = {
        { { "-cart8", rom8 }, 0, CARTRIDGE_GENERIC_8KB },
        { { "-cart16", rom16 }, 0, CARTRIDGE_GENERIC_16KB },
        { { "-cartcrt", game }, 0, CARTRIDGE_CRT },
        { { "+cart" }, 0, CARTRIDGE_NONE },
        { { "-cart16", rom8 }, -1, CARTRIDGE_NONE },          // short for 16 KB
        { { "-cartcrt", tmp.file("missing.crt") }, -1, CARTRIDGE_NONE },
        { { "+cartreset", "-cart8", rom8 }, 0, CARTRIDGE_GENERIC_8KB },
    };
    for (const option_case_t &c : cases) {
        SCOPED_TRACE(c.words[0]);
        EXPECT_EQ(parse(c.words), c.result);
        EXPECT_EQ(cart_attached_type(), c.attached);
    }
    EXPECT_EQ(setting_int("CartridgeReset"), 0);
    ASSERT_EQ(parse({ "-cartreset" }), 0);
    EXPECT_EQ(setting_int("CartridgeReset"), 1);
    ASSERT_EQ(resources_set_int("CartridgeReset", 0), 0);
    cmdline_shutdown();
}

} // namespace
