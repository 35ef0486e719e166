// Autostart: the per-frame steps driven on screen RAM and zero page we
// write ourselves (the prompt found, the exact LOAD and RUN text typed,
// the KERNAL's messages followed, other text stopping it, a line pointer
// near $0000), the names chosen from a listing, the settings given back
// once the load is over, refused program files; and the whole program on
// our ROM kit's command-taking KERNAL starting our program from a D64 that
// cc1541 wrote, a T64 and a program file.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "core/resources.h"
#include "core/zfile.h"
#include "machine/c64.h"
#include "machine/kbdbuf.h"
#include "machine/machine_env.h"
#include "machine/maincpu.h"
#include "machine/mem.h"
#include "storage/autostart.h"
#include "storage/datasette.h"
#include "storage_test.h"
#include "support/frames_run.h"
#include "support/gzip_bomb.h"
#include "tape_test.h"

namespace {

namespace fs = std::filesystem;
using namespace storage_test;

constexpr uint32_t after_start_delay = 3000000;   // past the 3 s the machine waits after a reset

// The KERNAL's screen-editor cells as the steps read them, on the default
// screen at $0400 with 40-character lines, waiting for keys.
void cursor_at(uint16_t line_addr, uint8_t column = 0)
{
    c64mem_ram[0x0288] = 0x04;   // the screen's page
    c64mem_ram[0xC6] = 0;
    c64mem_ram[0xD1] = static_cast<uint8_t>(line_addr);
    c64mem_ram[0xD2] = static_cast<uint8_t>(line_addr >> 8);
    c64mem_ram[0xD3] = column;
    c64mem_ram[0xCC] = 0;
    c64mem_ram[0xD5] = 39;
}

// Text as screen codes (letters and signs) from addr on, the rest of the
// 40-character line blank.
void show(uint16_t addr, const char *text)
{
    for (unsigned int i = 0; i < 40; i++) {
        c64mem_ram[(addr + i) & 0xFFFF] = 0x20;
    }
    for (unsigned int i = 0; text[i] != '\0'; i++) {
        c64mem_ram[(addr + i) & 0xFFFF] = static_cast<uint8_t>(text[i]) & 0x3F;
    }
}

// A clear screen with the prompt on line 0 and the cursor at the start of
// line 1, as the KERNAL leaves them after a reset.
void show_prompt(void)
{
    memset(&c64mem_ram[0x0400], 0x20, 1000);
    show(0x0400, "READY.");
    cursor_at(0x0428);
}

// Everything typed so far: the KERNAL's buffer emptied as often as needed.
std::string typed(void)
{
    std::string out;
    for (int rounds = 0; rounds < 10; rounds++) {
        const unsigned int n = c64mem_ram[0xC6];
        for (unsigned int i = 0; i < n; i++) {
            out.push_back(static_cast<char>(c64mem_ram[0x277 + i]));
        }
        c64mem_ram[0xC6] = 0;
        kbdbuf_flush();
        if (kbdbuf_queue_is_empty() && c64mem_ram[0xC6] == 0) {
            break;
        }
    }
    return out;
}

int setting(const char *name)
{
    int v = -1;
    resources_get_int(name, &v);
    return v;
}

// One frame's step at a clock past the start delay.
void step(void)
{
    maincpu_clk = after_start_delay;
    autostart_advance();
}

// The machine of the test ROM kit, booted but never run: the steps see
// only what the test writes.
void boot(const machine_env::rom_dir_t &roms)
{
    ASSERT_EQ(machine_env::boot(roms.dir.string()), 0);
    c64mem_initialize_memory();   // what the first reset would build
    // A store through the video chip brings it up to the clock once, so
    // the steps' stores later find it there.
    maincpu_clk = after_start_delay;
    c64mem_store(0x02, 0);
}

std::string disk_with_files(const test_support::temp_dir &tmp)
{
    write_file(tmp.file("a.prg"), pattern(300, 1));
    EXPECT_EQ(cc1541(tmp, "-n 'disk' -i 01 -f 'first' -w a.prg -f game -w a.prg games.d64"), 0)
        << "cc1541 missing? scripts/setup.sh installs it";
    return tmp.file("games.d64");
}

// Runs body in a child process on the booted machine, with a temporary
// directory holding a disk of two files that cc1541 wrote.
void in_machine(const std::function<void(const test_support::temp_dir &, const std::string &)> &body)
{
    machine_env::run_in_child([&] {
        machine_env::rom_dir_t roms;
        boot(roms);
        test_support::temp_dir tmp("autostart");
        body(tmp, disk_with_files(tmp));
    });
}

TEST(Autostart, DiskStepsTypeLoadFollowTheMessagesAndRun)
{
    in_machine([](const test_support::temp_dir &, const std::string &disk) {
        ASSERT_EQ(setting("WarpMode"), 0);

        // File 2 of the listing: four letters and their 0xA0 padding.
        ASSERT_EQ(autostart_disk(disk.c_str(), nullptr, 2, AUTOSTART_MODE_RUN), 0);
        EXPECT_EQ(autostart_state(), AUTOSTART_HASDISK);
        EXPECT_EQ(setting("WarpMode"), 1);
        autostart_reset();                     // the reset it asked for

        // Before the start delay nothing is looked at.
        show_prompt();
        maincpu_clk = 1000;
        autostart_advance();
        EXPECT_EQ(autostart_state(), AUTOSTART_HASDISK);
        EXPECT_EQ(typed(), "");

        // The prompt above a cursor that still moves is not taken yet.
        cursor_at(0x0428, 3);
        step();
        EXPECT_EQ(typed(), "");
        cursor_at(0x0428);
        step();
        EXPECT_EQ(typed(), "LOAD\"GAME\",8,1:\r");
        EXPECT_EQ(autostart_state(), AUTOSTART_WAITSEARCHINGFOR);

        // A blank line is not yet an answer; then the KERNAL's lines.
        cursor_at(0x0478);
        show(0x0478, "");
        step();
        EXPECT_EQ(autostart_state(), AUTOSTART_WAITSEARCHINGFOR);
        show(0x0478, "SEARCHING FOR GAME");
        step();
        EXPECT_EQ(autostart_state(), AUTOSTART_WAITLOADING);
        step();                                // still the same line
        EXPECT_EQ(autostart_state(), AUTOSTART_WAITLOADING);
        cursor_at(0x04A0);
        show(0x04A0, "LOADING");
        step();
        EXPECT_EQ(autostart_state(), AUTOSTART_WAITLOADREADY);
        show(0x04C8, "READY.");
        cursor_at(0x04F0);
        step();
        EXPECT_EQ(autostart_state(), AUTOSTART_DONE);
        EXPECT_EQ(typed(), "RUN\r");
        EXPECT_EQ(setting("WarpMode"), 0);

        // A load over between two frames: its messages are already above
        // the prompt when the step looks for the first of them.
        ASSERT_EQ(autostart_disk(disk.c_str(), "GAME", 0, AUTOSTART_MODE_RUN), 0);
        autostart_reset();
        show_prompt();
        step();
        EXPECT_EQ(typed(), "LOAD\"GAME\",8,1:\r");
        show(0x0478, "SEARCHING FOR GAME");
        show(0x04A0, "LOADING");
        show(0x04C8, "READY.");
        cursor_at(0x04F0);
        step();
        EXPECT_EQ(autostart_state(), AUTOSTART_DONE);
        EXPECT_EQ(typed(), "RUN\r");
        EXPECT_EQ(setting("WarpMode"), 0);
    });
}

TEST(Autostart, OtherTextStopsItAndTheWarpItTurnedOnGoesOff)
{
    in_machine([](const test_support::temp_dir &, const std::string &disk) {
        struct {
            int state_before;   // after the prompt: the disk steps, then each of the KERNAL's lines
            const char *line;
        } cases[] = {
            {AUTOSTART_HASDISK, "SYNTAX ERROR"},
            {AUTOSTART_WAITSEARCHINGFOR, "?FILE NOT FOUND  ERROR"},
            {AUTOSTART_WAITLOADING, "?FILE NOT FOUND  ERROR"},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.line);
            ASSERT_EQ(autostart_disk(disk.c_str(), "FIRST", 0, AUTOSTART_MODE_RUN), 0);
            autostart_reset();
            if (c.state_before == AUTOSTART_HASDISK) {
                show_prompt();
                show(0x0400, c.line);
                cursor_at(0x0428);
            } else {
                show_prompt();
                step();
                EXPECT_EQ(typed(), "LOAD\"FIRST\",8,1:\r");
                cursor_at(0x0478);
                if (c.state_before == AUTOSTART_WAITLOADING) {
                    show(0x0478, "SEARCHING FOR FIRST");
                    step();
                    cursor_at(0x04A0);
                }
                ASSERT_EQ(autostart_state(), c.state_before);
                show(c.state_before == AUTOSTART_WAITLOADING ? 0x04A0 : 0x0478, c.line);
            }
            step();
            EXPECT_EQ(autostart_state(), AUTOSTART_ERROR);
            EXPECT_EQ(setting("WarpMode"), 0);
        }

        // A warp mode the user had on stays on.
        resources_set_int("WarpMode", 1);
        ASSERT_EQ(autostart_disk(disk.c_str(), nullptr, 0, AUTOSTART_MODE_LOAD), 0);
        autostart_reset();
        show_prompt();
        step();
        // Nothing to give back and no warp of its own: LOAD alone, done.
        EXPECT_EQ(typed(), "LOAD\"*\",8,1:\r");
        EXPECT_EQ(autostart_state(), AUTOSTART_DONE);
        EXPECT_EQ(setting("WarpMode"), 1);
    });
}

TEST(Autostart, EveryWaitEndsAfterItsBoundOfEmulatedTime)
{
    in_machine([](const test_support::temp_dir &, const std::string &disk) {
        // The prompt that never comes: a minute of frames.
        ASSERT_EQ(autostart_disk(disk.c_str(), "FIRST", 0, AUTOSTART_MODE_RUN), 0);
        autostart_reset();
        memset(&c64mem_ram[0x0400], 0x20, 1000);
        cursor_at(0x0428);
        for (int i = 0; i < 60 * 50; i++) {
            step();
        }
        EXPECT_EQ(autostart_state(), AUTOSTART_HASDISK);
        step();
        EXPECT_EQ(autostart_state(), AUTOSTART_ERROR);
        EXPECT_EQ(setting("WarpMode"), 0);

        // A load that never ends on the screen (a program that started
        // itself and stays in the ROMs): five minutes.
        ASSERT_EQ(autostart_disk(disk.c_str(), "FIRST", 0, AUTOSTART_MODE_RUN), 0);
        autostart_reset();
        show_prompt();
        step();
        EXPECT_EQ(typed(), "LOAD\"FIRST\",8,1:\r");
        show(0x0428, "LOAD\"FIRST\",8,1:");
        show(0x0478, "SEARCHING FOR FIRST");
        show(0x04A0, "LOADING");
        cursor_at(0x04C8);
        step();
        EXPECT_EQ(autostart_state(), AUTOSTART_WAITLOADREADY);
        for (int i = 0; i < 300 * 50; i++) {
            step();
        }
        EXPECT_EQ(autostart_state(), AUTOSTART_WAITLOADREADY);
        EXPECT_EQ(setting("WarpMode"), 1);
        step();
        EXPECT_EQ(autostart_state(), AUTOSTART_ERROR);
        EXPECT_EQ(setting("WarpMode"), 0);
        EXPECT_EQ(typed(), "");
    });
}

TEST(Autostart, NamesFromTheListingAndThePointerNearZero)
{
    in_machine([](const test_support::temp_dir &, const std::string &disk) {
        struct {
            const char *name;
            unsigned int index;
            const char *want;
        } cases[] = {
            {nullptr, 0, "LOAD\"*\",8,1:\r"},
            {nullptr, 1, "LOAD\"FIRST\",8,1:\r"},
            {nullptr, 9, "LOAD\"*\",8,1:\r"},           // no such file: the first
            {"\xA0" "ABC", 0, "LOAD\"\",8,1:\r"},     // starts with padding: empty
            {"AB\xA0\xA0", 0, "LOAD\"AB\",8,1:\r"},
        };
        resources_set_int("AutostartWarp", 0);
        for (const auto &c : cases) {
            SCOPED_TRACE(c.want);
            ASSERT_EQ(autostart_disk(disk.c_str(), c.name, c.index, AUTOSTART_MODE_LOAD), 0);
            autostart_reset();
            show_prompt();
            step();
            EXPECT_EQ(typed(), c.want);
        }

        // The line above a cursor line at $0010 starts at $FFE8: the
        // pointer is two bytes of RAM and wraps.
        ASSERT_EQ(autostart_disk(disk.c_str(), nullptr, 0, AUTOSTART_MODE_LOAD), 0);
        autostart_reset();
        show_prompt();
        show(0x0400, "");
        show(0xFFE8, "READY.");
        cursor_at(0x0010);
        step();
        EXPECT_EQ(typed(), "LOAD\"*\",8,1:\r");
    });
}

TEST(Autostart, TapeTypesLoadAndGivesVirtualDevicesBack)
{
    in_machine([](const test_support::temp_dir &tmp, const std::string &) {
        write_file(tmp.file("game.t64"), tape_test::t64_file({{1, 0x0801, pattern(40, 1), "TAPEGAME"}}, 1, 1));
        resources_set_int("VirtualDevices", 0);

        ASSERT_EQ(autostart_tape(tmp.file("game.t64").c_str(), nullptr, 0, AUTOSTART_MODE_RUN), 0);
        EXPECT_EQ(setting("VirtualDevices"), 1);
        autostart_reset();
        show_prompt();
        step();
        EXPECT_EQ(typed(), "LOAD:\r");
        EXPECT_EQ(autostart_state(), AUTOSTART_LOADINGTAPE);
        show(0x0428, "LOAD:");
        cursor_at(0x0478);
        show(0x0478, "LOADING");
        step();
        EXPECT_EQ(autostart_state(), AUTOSTART_LOADINGTAPE);
        show(0x0478, "READY.");
        cursor_at(0x04A0);
        step();
        EXPECT_EQ(typed(), "RUN\r");
        EXPECT_EQ(autostart_state(), AUTOSTART_DONE);
        EXPECT_EQ(setting("VirtualDevices"), 0);

        // A TAP: LOAD waits for the KERNAL's request, then PLAY goes down
        // (the cassette sense line, bit 4 of the CPU port, reads 0).
        tape_test::tap_writer w;
        w.cbm_program(0x0801, pattern(40, 2), "TAPPROG");
        write_file(tmp.file("game.tap"), w.file());
        ASSERT_EQ(autostart_tape(tmp.file("game.tap").c_str(), nullptr, 0, AUTOSTART_MODE_LOAD), 0);
        autostart_reset();
        show_prompt();
        step();
        EXPECT_EQ(typed(), "LOAD:\r");
        EXPECT_EQ(autostart_state(), AUTOSTART_PRESSPLAYONTAPE);
        EXPECT_NE(c64mem_read(0x01) & 0x10, 0);
        cursor_at(0x0478);
        show(0x0478, "PRESS PLAY ON TAPE");
        step();
        EXPECT_EQ(autostart_state(), AUTOSTART_LOADINGTAPE);
        EXPECT_EQ(c64mem_read(0x01) & 0x10, 0);
        datasette_control(DATASETTE_CONTROL_STOP);

        // A reset autostart did not ask for ends it, and gives the setting back.
        ASSERT_EQ(autostart_tape(tmp.file("game.t64").c_str(), "TAPEGAME", 0, AUTOSTART_MODE_LOAD), 0);
        autostart_reset();
        EXPECT_EQ(autostart_state(), AUTOSTART_HASTAPE);
        autostart_reset();
        EXPECT_EQ(autostart_state(), AUTOSTART_NONE);
        EXPECT_EQ(setting("VirtualDevices"), 0);
        EXPECT_EQ(setting("WarpMode"), 0);
    });
}

TEST(Autostart, ProgramFilesAndWhatIsRefused)
{
    in_machine([](const test_support::temp_dir &tmp, const std::string &) {

        // Injected: the bytes in memory behind the BASIC pointers, then RUN.
        bytes prg = {0x00, 0xC0, 1, 2, 3};
        write_file(tmp.file("inject.prg"), prg);
        resources_set_int("AutostartPrgMode", AUTOSTART_PRG_MODE_INJECT);
        ASSERT_EQ(autostart_autodetect(tmp.file("inject.prg").c_str(), nullptr, 0, AUTOSTART_MODE_RUN), 0);
        autostart_reset();
        EXPECT_EQ(autostart_state(), AUTOSTART_INJECT);
        show_prompt();
        step();
        EXPECT_EQ(memcmp(&c64mem_ram[0xC000], "\x01\x02\x03", 3), 0);
        EXPECT_EQ(c64mem_ram[0x2D] | (c64mem_ram[0x2E] << 8), 0xC003);
        EXPECT_EQ(autostart_state(), AUTOSTART_WAITLOADREADY);
        step();
        EXPECT_EQ(typed(), "RUN\r");

        // Start plus size past $FFFF, a file without a whole start address.
        write_file(tmp.file("over.prg"), bytes{0xF0, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        EXPECT_EQ(autostart_prg(tmp.file("over.prg").c_str(), AUTOSTART_MODE_RUN), -1);
        write_file(tmp.file("short.prg"), bytes{0x01});
        EXPECT_EQ(autostart_prg(tmp.file("short.prg").c_str(), AUTOSTART_MODE_RUN), -1);
        EXPECT_EQ(autostart_prg(tmp.file("missing.prg").c_str(), AUTOSTART_MODE_RUN), -1);

        // Through the file-system drive on the file's directory, whatever
        // unit 8 was set to; every setting is given back after the load.
        resources_set_int("AutostartPrgMode", AUTOSTART_PRG_MODE_VFS);
        resources_set_int("FileSystemDevice8", 0);
        resources_set_string("FSDevice8Dir", "/nowhere");
        resources_set_int("FSDevice8ConvertP00", 0);
        resources_set_int("VirtualDevices", 0);
        ASSERT_EQ(autostart_prg(tmp.file("inject.prg").c_str(), AUTOSTART_MODE_RUN), 0);
        autostart_reset();
        const char *dir = nullptr;
        resources_get_string("FSDevice8Dir", &dir);
        EXPECT_EQ(fs::path(dir), fs::canonical(tmp.path()));
        EXPECT_EQ(setting("FileSystemDevice8"), 1);
        EXPECT_EQ(setting("FSDevice8ConvertP00"), 1);
        EXPECT_EQ(setting("VirtualDevices"), 1);
        show_prompt();
        step();
        EXPECT_EQ(typed(), "LOAD\"INJECT.PRG\",8,1:\r");
        show(0x0478, "SEARCHING FOR INJECT.PRG");
        show(0x04A0, "LOADING");
        show(0x04C8, "READY.");
        cursor_at(0x04F0);
        step();
        EXPECT_EQ(typed(), "RUN\r");
        resources_get_string("FSDevice8Dir", &dir);
        EXPECT_STREQ(dir, "/nowhere");
        EXPECT_EQ(setting("FileSystemDevice8"), 0);
        EXPECT_EQ(setting("FSDevice8ConvertP00"), 0);
        EXPECT_EQ(setting("VirtualDevices"), 0);
        EXPECT_EQ(setting("WarpMode"), 0);

        // Neither disk nor tape nor program: a snapshot of this machine.
        const std::string snap = tmp.file("state.vsf");
        ASSERT_EQ(c64_write_snapshot(snap.c_str(), 0, 0, 0), 0);
        ASSERT_EQ(autostart_autodetect(snap.c_str(), nullptr, 0, AUTOSTART_MODE_RUN), 0);
        EXPECT_EQ(autostart_state(), AUTOSTART_HASSNAPSHOT);
        EXPECT_EQ(setting("WarpMode"), 0);   // a snapshot loads without warp
    });
}

// A compressed file that no kind takes is decoded once, not once per kind
// autostart tries: here a gzip bomb, refused at the expansion limit.
TEST(Autostart, ACompressedFileIsDecodedOnceForAllKinds)
{
    in_machine([](const test_support::temp_dir &tmp, const std::string &) {
        const std::string bomb = tmp.file("bomb.d64.gz");
        ASSERT_TRUE(test_support::write_gzip_bomb(bomb, 80));

        const int before = zfile_decode_count();
        EXPECT_EQ(autostart_autodetect(bomb.c_str(), nullptr, 0, AUTOSTART_MODE_RUN), -1);
        EXPECT_EQ(zfile_decode_count(), before + 1);
        EXPECT_EQ(autostart_state(), AUTOSTART_NONE);
    });
}

// ---- the whole program on our command-taking KERNAL -----------------------------

// Runs the program on the file (and options) until it has shown `frames`
// frames; true when our program ran: border and background green, "RAN"
// written. The log is kept for messages.
bool program_ran(const test_support::temp_dir &tmp, const std::vector<std::string> &extra, std::string *log,
                 int frames = 200)
{
    std::vector<std::string> args = {"-kernal", "loadkernal.bin"};
    args.insert(args.end(), extra.begin(), extra.end());
    const fs::path page = tmp.path() / "shown.pgm";
    const int status = test_support::run_frames(tmp.path(), frames, page, tmp.path() / "log.txt", args);
    *log = test_support::read_file(tmp.path() / "log.txt");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return false;
    }
    int w = 0, h = 0;
    std::vector<uint8_t> pixels;
    if (!test_support::read_pgm(test_support::read_file(page), &w, &h, &pixels) || w != 320 || h != 240) {
        return false;
    }
    // A border corner and a background cell far from any text.
    return pixels[0] == 5 && pixels[static_cast<size_t>(200 * w + 300)] == 5;
}

fs::path program_fixture(void)
{
    return fs::path(TELK_FIXTURE_DIR) / "autostart_prog.bin";
}

TEST(AutostartWholeProgram, DiskImageOfTheCc1541Tool)
{
    test_support::temp_dir tmp("autostart");
    fs::copy_file(program_fixture(), tmp.path() / "prog.bin");
    ASSERT_EQ(cc1541(tmp, "-n 'telk' -i as -f 'other' -w prog.bin -f 'game' -w prog.bin game.d64"), 0)
        << "cc1541 missing? scripts/setup.sh installs it";
    std::string log;
    // Warp off at the start: autostart turns it on, follows the KERNAL's
    // messages and turns it off again.
    EXPECT_TRUE(program_ran(tmp, {"+warp", "game.d64"}, &log)) << log;
    EXPECT_NE(log.find("Turning Warp mode off"), std::string::npos) << log;
    EXPECT_EQ(log.find("Turned off"), std::string::npos) << log;
    EXPECT_EQ(log.find("Sanitizer"), std::string::npos) << log;
}

TEST(AutostartWholeProgram, TapeImage)
{
    test_support::temp_dir tmp("autostart");
    const bytes prg = read_file(program_fixture().string());
    ASSERT_GT(prg.size(), 2u);
    const bytes body(prg.begin() + 2, prg.end());
    write_file(tmp.file("game.t64"), tape_test::t64_file({{1, 0x0801, body, "GAME"}}, 1, 1));
    std::string log;
    EXPECT_TRUE(program_ran(tmp, {"game.t64"}, &log)) << log;
    EXPECT_EQ(log.find("Sanitizer"), std::string::npos) << log;
}

TEST(AutostartWholeProgram, ProgramFileOfEachMode)
{
    // Mode 0 with unit 8 set to the virtual drive: autostart makes it the
    // file-system drive for the load.
    for (const char *mode : {"0", "1", "2"}) {
        SCOPED_TRACE(mode);
        test_support::temp_dir tmp("autostart");
        fs::copy_file(program_fixture(), tmp.path() / "game.prg");
        fs::create_directory(tmp.path() / "images");
        std::string log;
        EXPECT_TRUE(program_ran(tmp,
                                {"-device8", "0", "-autostartprgmode", mode, "-autostartprgdiskimage",
                                 (tmp.path() / "images" / "auto.d64").string(), "game.prg"},
                                &log))
            << log;
        EXPECT_EQ(fs::exists(tmp.path() / "images" / "auto.d64"), std::string(mode) == "2");
        EXPECT_EQ(log.find("Sanitizer"), std::string::npos) << log;
    }
}

} // namespace
