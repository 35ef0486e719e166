// Autostart's ends and edges on the real KERNAL and BASIC: a program that
// starts itself from its ,8,1 load ends the wait (and warp); host names of
// any length and with a comma load; the PRG disk image's folder is made;
// files that are no program are refused with their reason and nothing is
// typed.
#include "realrom/realrom.h"

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using realrom::machine_t;
using realrom::result_t;
using realrom::run_t;
using realrom::step_t;

// Warp off as a user has it; the factory "AutostartWarp" turns it on.
run_t user_run(const realrom::workdir &wd, std::vector<std::string> args)
{
    run_t run(wd.path(), std::move(args));
    run.defaults = {"+warp", "+sound", "-speed", "0"};
    return run;
}

step_t note_warp(void)
{
    step_t st = realrom::wait_seconds(1);
    st.then = [](machine_t &m) { m.note("WarpMode=" + std::to_string(m.setting("WarpMode"))); };
    return st;
}

TEST(RealRomAutostartEnds, ProgramThatStartsItselfEndsTheWait)
{
    REALROM_REQUIRE_ROMS();
    for (const char *file : {"self.prg", "self.d64"}) {
        SCOPED_TRACE(file);
        realrom::workdir wd;
        wd.put("self.prg", realrom::fixture("autostart_selfstart.bin"));
        ASSERT_EQ(realrom::shell(wd.path(), "cc1541 -n 'self' -i ss -f 'self' -w self.prg self.d64"), 0);
        run_t run = user_run(wd, {"-autostart", file});
        run.steps = {realrom::wait_text("SELF", 30), note_warp()};
        const result_t r = realrom::run(run);
        ASSERT_TRUE(r.done) << r;
        // The load's vector took BASIC's READY. to the program, in RAM.
        EXPECT_EQ(r.screen.find("SELF"), 0) << r;
        EXPECT_FALSE(r.screen.has("READY.\n")) << r;
        EXPECT_TRUE(r.log_has("Left ROM for $03")) << r;
        EXPECT_TRUE(r.log_has("Turning Warp mode off")) << r;
        EXPECT_NE(r.notes.find("WarpMode=0"), std::string::npos) << r;
        // No RUN was typed into the program's keyboard buffer.
        EXPECT_LT(r.screen.row_of("RUN"), 0) << r;
    }
}

TEST(RealRomAutostartEnds, AnErrorOnTheScreenStopsItAndSaysWhich)
{
    REALROM_REQUIRE_ROMS();
    realrom::workdir wd;
    wd.put("hello.prg", realrom::fixture("autostart_prog.bin"));
    ASSERT_EQ(realrom::shell(wd.path(), "cc1541 -n 'disk' -i 01 -f 'game' -w hello.prg games.d64"), 0);
    run_t run = user_run(wd, {"-autostart", "games.d64:nosuch"});
    run.steps = {realrom::wait_text("?FILE NOT FOUND  ERROR", 30), realrom::wait_prompt(5), note_warp()};
    const result_t r = realrom::run(run);
    ASSERT_TRUE(r.done) << r;
    EXPECT_TRUE(r.log_has("The load stopped with `?FILE NOT FOUND  ERROR'.")) << r;
    EXPECT_TRUE(r.log_has("Turned off.")) << r;
    EXPECT_NE(r.notes.find("WarpMode=0"), std::string::npos) << r;
    EXPECT_LT(r.screen.row_of("RUN"), 0) << r;
}

// The host names' lengths that failed (26, 27, 36), the longest that fits
// the editor's line (68), and longer ones; underscores as users name files.
TEST(RealRomAutostartEnds, HostNamesOfAnyLengthAndWithAComma)
{
    REALROM_REQUIRE_ROMS();
    std::vector<std::string> names;
    for (const size_t length : {20u, 26u, 27u, 36u, 68u, 69u, 90u}) {
        std::string base = "a_long_name";
        base.resize(length - 4, 'x');
        names.push_back(base + ".prg");
    }
    names.push_back("x,y.prg");
    names.push_back("one:two.prg");
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        realrom::workdir wd;
        wd.put(name, realrom::fixture("autostart_prog.bin"));
        run_t run = user_run(wd, {"-autostart", name});
        run.steps = {realrom::wait_text("RAN", 30), note_warp()};
        const result_t r = realrom::run(run);
        ASSERT_TRUE(r.done) << r;
        EXPECT_EQ(r.screen.find("RAN"), 0) << r;
        EXPECT_FALSE(r.log_has("Turned off")) << r;
        EXPECT_NE(r.notes.find("WarpMode=0"), std::string::npos) << r;
        const bool typed_whole = name.size() <= 68 && name.find_first_of(",:") == std::string::npos;
        EXPECT_EQ(r.log_has("cannot be asked for"), !typed_whole) << r;
        EXPECT_EQ(r.screen.has("SEARCHING FOR *"), !typed_whole) << r;
    }
}

TEST(RealRomAutostartEnds, DiskImageModeMakesItsFolder)
{
    REALROM_REQUIRE_ROMS();
    {
        // The factory image, in ".telk" under a folder that has none yet;
        // a name with a comma goes into it too.
        realrom::workdir wd;
        wd.put("x,y.prg", realrom::fixture("autostart_prog.bin"));
        run_t run = user_run(wd, {"-autostartprgmode", "2", "x,y.prg"});
        run.steps = {realrom::wait_text("RAN", 30)};
        const result_t r = realrom::run(run);
        ASSERT_TRUE(r.done) << r;
        EXPECT_TRUE(fs::is_regular_file(wd / ".telk/autostart-C64.d64")) << r;
        EXPECT_TRUE(r.log_has("Made the folder")) << r;
    }
    {
        // Where the folder cannot be made it says why, and types nothing.
        realrom::workdir wd;
        wd.put("hello.prg", realrom::fixture("autostart_prog.bin"));
        wd.put("blocker", {1});
        run_t run = user_run(wd, {"-autostartprgmode", "2", "-autostartprgdiskimage", "blocker/auto.d64",
                                  "hello.prg"});
        run.steps = {realrom::wait_prompt(10), realrom::wait_seconds(1)};
        const result_t r = realrom::run(run);
        ASSERT_TRUE(r.done) << r;
        EXPECT_TRUE(r.log_has("`blocker' is not a folder")) << r;
        EXPECT_LT(r.screen.row_of("LOAD"), 0) << r;
    }
}

TEST(RealRomAutostartEnds, WhatIsNoProgramIsRefusedAndNothingTyped)
{
    REALROM_REQUIRE_ROMS();
    struct row_t {
        const char *file;
        std::vector<uint8_t> bytes;
        const char *reason;
    };
    std::vector<uint8_t> g64 = {'G', 'C', 'R', '-', '1', '5', '4', '1', 0, 84, 0xF8, 0x1E};
    std::vector<uint8_t> sid = {'P', 'S', 'I', 'D', 0, 2, 0, 0x7C};
    sid.resize(200, 0);
    const row_t rows[] = {
        {"empty.prg", {}, "too short for a program: 0 bytes"},
        {"one.prg", {0x01}, "too short for a program: 1 bytes"},
        {"address.prg", {0x01, 0x08}, "too short for a program: 2 bytes"},
        {"broken.g64", g64, "is a G64 disk image the disk reader refused"},
        {"tune.sid", sid, "is a SID tune (tunes are played with -zund); it is not run as a program."},
    };
    for (const row_t &row : rows) {
        SCOPED_TRACE(row.file);
        realrom::workdir wd;
        wd.put(row.file, row.bytes);
        run_t run = user_run(wd, {"-autostart", row.file});
        run.steps = {realrom::wait_prompt(10), realrom::wait_seconds(1)};
        const result_t r = realrom::run(run);
        ASSERT_TRUE(r.done) << r;
        EXPECT_TRUE(r.log_has(row.reason)) << r;
        EXPECT_FALSE(r.log_has("Running program")) << r;
        EXPECT_LT(r.screen.row_of("LOAD"), 0) << r;
        EXPECT_FALSE(r.log_has("Turning Warp mode on")) << r;
    }
}

} // namespace
