// The expansion port: ROML/ROMH claims, the read-collision report and the
// devices it switches off, the emulator identification area in I/O-2, and
// the expansion devices' part of the monitor's I/O list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cartridge/cartridge.h"
#include "cartridge/expansions.h"
#include "core/lib.h"
#include "machine/c64.h"
#include "machine/c64io.h"
#include "machine/c64mem.h"
#include "machine_env.h"
#include "monitor/monitor.h"
#include "video/vicii.h"

namespace {

TEST(C64ioLines, ClaimsOfRomlAndRomh)
{
    c64io_line_resources_clear();
    const c64io_line_resource_t a = {"CART A", 1, 0};
    const c64io_line_resource_t b = {"CART B", 1, 1};
    const c64io_line_resource_t b_romh = {"CART B", 0, 1};
    const c64io_line_resource_t a_romh = {"CART A", 0, 1};
    // The message names the line and its owner; a name is data, never a format.
    const c64io_line_resource_t hostile = {"%s%n%x", 1, 0};

    EXPECT_EQ(c64io_line_resources_claim(&a), 0);
    EXPECT_STREQ(c64io_roml_owner(), "CART A");
    EXPECT_EQ(c64io_line_resources_claim(&a), 0);      // the owner may claim again

    testing::internal::CaptureStderr();
    EXPECT_EQ(c64io_line_resources_claim(&b), -1);     // ROML is taken
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Resource ROML blocked by CART A."), std::string::npos) << err;
    EXPECT_STREQ(c64io_roml_owner(), "CART A");
    EXPECT_EQ(c64io_romh_owner(), nullptr);             // nothing changed

    EXPECT_EQ(c64io_line_resources_claim(&b_romh), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(c64io_line_resources_check(&a_romh), -1);
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Resource ROMH blocked by CART B."), std::string::npos) << err;

    // Releasing takes away only the releasing name's own claims.
    EXPECT_EQ(c64io_line_resources_release(&b), 0);
    EXPECT_STREQ(c64io_roml_owner(), "CART A");
    EXPECT_EQ(c64io_romh_owner(), nullptr);
    // A line nobody owns cannot be released; nothing changes.
    EXPECT_EQ(c64io_line_resources_release(&b), -1);
    EXPECT_STREQ(c64io_roml_owner(), "CART A");
    EXPECT_EQ(c64io_line_resources_release(&a), 0);
    EXPECT_EQ(c64io_roml_owner(), nullptr);
    EXPECT_EQ(c64io_line_resources_release(&a), -1);

    EXPECT_EQ(c64io_line_resources_claim(&hostile), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(c64io_line_resources_claim(&a), -1);
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Resource ROML blocked by %s%n%x."), std::string::npos) << err;

    EXPECT_EQ(c64io_line_resources_clear(), 0);
    EXPECT_EQ(c64io_roml_owner(), nullptr);
    EXPECT_EQ(c64io_romh_owner(), nullptr);
}

TEST(C64ioSources, NamesByIdAndUnknownIds)
{
    struct {
        int id;
        const char *name;
    } cases[] = {{0, "NONE"}, {3, "GEORAM"}, {17, "RETRO REPLAY"}, {21, "EMU ID"}, {30, "EASYFLASH"},
                 {31, "Unknown"}, {-1, "Unknown"}, {1000, "Unknown"}};
    for (const auto &c : cases) {
        EXPECT_STREQ(c64io_source_name(c.id), c.name) << c.id;
    }
}

// A read of I/O-1 with no device enabled starts a fresh collision state;
// then the responders of the list are recorded, slot by slot (0 = the
// device in that slot did not drive the bus).
void simulate_read(const std::vector<int> &sources)
{
    c64io_io1_read(0xDE00);
    for (size_t slot = 0; slot < sources.size(); slot++) {
        c64io_source = sources[slot];
        c64io_record_responder(static_cast<int>(slot));
    }
}

TEST(C64ioCollision, TextNamesTheRespondersInSlotOrder)
{
    c64mem_initialize_memory();
    struct {
        std::vector<int> sources;
        uint16_t addr;
        const char *text;
    } cases[] = {
        {{3, 4}, 0xDE00, "I/O read collision at DE00 from GEORAM and RAMCART.\nAll the named devices will be detached."},
        {{5, 0, 23, 29}, 0xDF10,
         "I/O read collision at DF10 from REU, MMC64 and SFX SOUND EXPANDER.\nAll the named devices will be detached."},
        {{0, 2, 99}, 0xDFFF, "I/O read collision at DFFF from C64 256K and Unknown.\nAll the named devices will be detached."},
    };
    for (const auto &c : cases) {
        simulate_read(c.sources);
        char *text = c64io_collision_text(c.addr);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, c.text);
        lib_free(text);
    }
    // One responder is no collision.
    simulate_read({0, 4, 0});
    EXPECT_EQ(c64io_collision_text(0xDE00), nullptr);
}

TEST(C64ioCollision, ReportSwitchesTheRespondersOff)
{
    machine_env::run_in_child([] {
        machine_env::rom_dir_t roms;
        ASSERT_EQ(machine_env::boot(roms.dir, {"-warp"}), 0);
        ASSERT_EQ(resources_set_int("GEORAM", 1), 0);
        ASSERT_EQ(resources_set_int("RAMCART", 1), 0);
        ASSERT_EQ(resources_set_int("REU", 1), 0);
        simulate_read({3, 4});
        testing::internal::CaptureStderr();
        c64io_report_collision(0xDE00);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("I/O read collision at DE00 from GEORAM and RAMCART."), std::string::npos) << err;
        int value = -1;
        resources_get_int("GEORAM", &value);
        EXPECT_EQ(value, 0);
        resources_get_int("RAMCART", &value);
        EXPECT_EQ(value, 0);
        resources_get_int("REU", &value);
        EXPECT_EQ(value, 1);   // not involved
        // Afterwards the page answers with the VIC-II's bus byte.
        EXPECT_EQ(c64io_io1_read(0xDE00), vicii_read_phi1());
    });
}

TEST(C64ioEmuId, IdentificationAreaInIo2)
{
    c64mem_initialize_memory();
    emuid_reset_for_tests();
    emuid_enabled = 0;
    EXPECT_EQ(c64io_io2_read(0xDFFF), vicii_read_phi1());
    emuid_enabled = 1;
    EXPECT_EQ(c64io_io2_read(0xDFFF), 0xAA);
    EXPECT_EQ(c64io_io2_read(0xDFFF), 0x55);
    EXPECT_EQ(c64io_io2_read(0xDFFF), 0xAA);
    const std::string text = "TELK 1.6  EMULATOR IDENTIFICATION/MACHINE C64/AREA DFA0 TO DFFF/READ ONLY/ASCII UPPERCASE";
    std::string read;
    for (uint16_t a = 0xDFA0; a < 0xDFA0 + 89; a++) {
        read.push_back(static_cast<char>(c64io_io2_read(a)));
    }
    EXPECT_EQ(read, text);
    const uint8_t tail[5] = {0, 0, 0, 1, 1};
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(c64io_io2_read(static_cast<uint16_t>(0xDFA0 + 89 + i)), tail[i]) << i;
    }
    EXPECT_EQ(c64io_io2_read(0xDFFE), 'T');
    EXPECT_EQ(emuid_read(96), 'T');   // offsets wrap at 96
    // Below the area the page is not served.
    EXPECT_EQ(c64io_io2_read(0xDF9F), vicii_read_phi1());
    emuid_enabled = 0;
}

std::vector<std::string> monitor_blocks(void)
{
    mon_ioreg_list_t *list = nullptr;
    c64io_monitor_io_list(&list);
    std::vector<std::string> blocks;
    for (size_t i = 0; list != nullptr; i++) {
        char buf[64];
        snprintf(buf, sizeof(buf), "%s %04X-%04X", list[i].name, list[i].start, list[i].end);
        blocks.push_back(buf);
        if (!list[i].next) {
            break;
        }
    }
    lib_free(list);
    return blocks;
}

TEST(C64ioMonitor, ListsEnabledDevicesThenTheCartridge)
{
    int saved_type = cart_state.type;
    reu_enabled = 1;
    georam_enabled = 1;
    EXPECT_EQ(monitor_blocks(),
              (std::vector<std::string>{"GEORAM DE00-DEFF", "GEORAM DFFE-DFFF", "REU DF00-DF0F"}));
    reu_enabled = 0;
    georam_enabled = 0;
    cart_state.type = CARTRIDGE_IDE64;
    EXPECT_EQ(monitor_blocks(), (std::vector<std::string>{"IDE64 DE30-DE32", "IDE64 DE5F-DEFF"}));
    cart_state.type = saved_type;
    EXPECT_TRUE(monitor_blocks().empty());
}

// The boards with fixed register blocks, by their published type numbers.
TEST(C64ioMonitor, CartridgeBlocksByTypeNumber)
{
    const int saved_type = cart_state.type;
    const struct {
        int type;
        const char *block;
    } cases[] = {
        {2, "KCS POWER DE00-DFFF"},          {3, "FINAL CARTRIDGE III DE00-DFFF"},
        {8, "ACTION REPLAY DE00-DEFF"},      {10, "EPYX FASTLOAD DF00-DFFF"},
        {13, "FINAL CARTRIDGE I DE00-DFFF"}, {14, "MAGIC FORMEL DE00-DEFF"},
        {16, "WARPSPEED DE00-DFFF"},         {20, "SUPER SNAPSHOT V5 DE00-DEFF"},
        {28, "MIKRO ASSEMBLER DE00-DFFF"},   {32, "EASYFLASH DF00-DFFF"},
        {-11, "IEEE488 DF00-DF07"},          {-4, "SUPER SNAPSHOT V4 DE00-DFFF"},
    };
    for (const auto &c : cases) {
        cart_state.type = c.type;
        EXPECT_EQ(monitor_blocks(), std::vector<std::string>{c.block}) << c.type;
    }
    for (int type : {0, 4, 6, 31, 33}) {
        cart_state.type = type;
        EXPECT_TRUE(monitor_blocks().empty()) << type;
    }
    cart_state.type = saved_type;
}

// The sound expansions are off until the sound subsystem registers their
// settings; then the dispatch follows the registered values.
TEST(C64ioMonitor, SoundExpansionsFollowTheirRegisteredSettings)
{
    EXPECT_TRUE(monitor_blocks().empty());
    int digimax = 1;
    int digimax_base = 0xDE40;
    int expander = 0;
    const c64io_sound_expansions_t table = {&digimax, &digimax_base, nullptr, &expander};
    c64io_register_sound_expansions(&table);
    EXPECT_EQ(monitor_blocks(), std::vector<std::string>{"DIGIMAX DE40-DE43"});
    digimax_base = 0xDD00;   // on the user port: no I/O block
    expander = 1;
    EXPECT_EQ(monitor_blocks(), (std::vector<std::string>{"SFX SOUND EXPANDER DF60-DF60", "SFX SOUND EXPANDER DFE0-DFE0",
                                                          "SFX SOUND EXPANDER PIANO DF08-DF08"}));
    c64io_register_sound_expansions(nullptr);
    EXPECT_TRUE(monitor_blocks().empty());
}

} // namespace
