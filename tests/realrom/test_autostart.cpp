// Autostart on the real KERNAL and BASIC, every way a user starts it: the
// option and the bare file argument with a program file, a P00, a D64
// (first program and "disk.d64:name"), a T64, a TAP and a snapshot; warp
// and the RUN-with-colon setting each way; each PRG mode. The program
// (our fixture) writes "RAN" at the top left when RUN reaches it.
#include "realrom/realrom.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <sstream>

#include "frontend/menu.h"
#include "realrom/session.h"
#include "storage/tape_test.h"

namespace {

using realrom::machine_t;
using realrom::result_t;
using realrom::run_t;
using realrom::step_t;

std::vector<uint8_t> program(void)
{
    return realrom::fixture("autostart_prog.bin");
}

// The settings autostart changes, noted once the program ran.
step_t ran(double seconds = 40)
{
    step_t st = realrom::wait_text("RAN", seconds);
    st.then = [](machine_t &m) {
        m.note("WarpMode=" + std::to_string(m.setting("WarpMode")));
        m.note("VirtualDevices=" + std::to_string(m.setting("VirtualDevices")));
        m.note("FileSystemDevice8=" + std::to_string(m.setting("FileSystemDevice8")));
    };
    return st;
}

// The program ran: "RAN" where it writes it, typed RUN on the screen, and
// autostart ended without an error.
void expect_ran(const result_t &r, const char *run_text = "RUN")
{
    ASSERT_TRUE(r.done) << r;
    EXPECT_EQ(r.screen.find("RAN"), 0) << r;
    EXPECT_GE(r.screen.row_of(run_text), 0) << r;
    EXPECT_FALSE(r.log_has("Turned off")) << r;
    EXPECT_NE(r.notes.find("WarpMode=0"), std::string::npos) << r;
}

result_t autostart(const realrom::workdir &wd, std::vector<std::string> args, double seconds = 40)
{
    run_t run(wd.path(), std::move(args));
    // Warp off as a user has it: autostart turns it on and off again.
    run.defaults = {"+warp", "+sound", "-speed", "0"};
    run.steps = {ran(seconds)};
    return realrom::run(run);
}


TEST(RealRomAutostart, ProgramFileEveryWay)
{
    REALROM_REQUIRE_ROMS();
    struct row_t {
        const char *file;
        std::vector<std::string> options;
    };
    const row_t rows[] = {
        {"hello.prg", {"-autostart", "hello.prg"}},
        {"hello.prg", {"hello.prg"}},
        {"hello.prg", {"-autostartprgmode", "1", "hello.prg"}},
        {"hello.prg", {"-autostartprgmode", "2", "-autostartprgdiskimage", "auto.d64", "hello.prg"}},
        {"game.p00", {"-autostart", "game.p00"}},
        {"game.p00", {"game.p00"}},
    };
    for (const row_t &row : rows) {
        SCOPED_TRACE(row.options.back() + " " + row.options.front());
        realrom::workdir wd;
        const bool is_p00 = std::string(row.file).find(".p00") != std::string::npos;
        wd.put(row.file, is_p00 ? realrom::p00_file("GAME", program()) : program());
        // Unit 8 on the virtual drive: mode 0 makes it the file-system
        // drive for the load only.
        std::vector<std::string> args = {"-device8", "0"};
        args.insert(args.end(), row.options.begin(), row.options.end());
        const result_t r = autostart(wd, args);
        expect_ran(r);
        EXPECT_TRUE(r.log_has("Turning Warp mode on")) << r;
        // Unit 8 goes back to what the user had.
        EXPECT_NE(r.notes.find("FileSystemDevice8=0"), std::string::npos) << r;
    }
}

TEST(RealRomAutostart, DiskImageFirstProgramAndByName)
{
    REALROM_REQUIRE_ROMS();
    struct row_t {
        std::vector<std::string> options;
        const char *loaded;
    };
    const row_t rows[] = {
        {{"-autostart", "games.d64"}, "SEARCHING FOR *"},
        {{"games.d64"}, "SEARCHING FOR *"},
        {{"-autostart", "games.d64:game"}, "SEARCHING FOR GAME"},
        {{"games.d64:game"}, "SEARCHING FOR GAME"},
    };
    for (const row_t &row : rows) {
        SCOPED_TRACE(row.options.back());
        realrom::workdir wd;
        wd.put("prog.bin", program());
        // The first file is ours too, so "*" and the name both run it;
        // the name picks the second.
        wd.put("other.bin", program());
        ASSERT_EQ(realrom::shell(wd.path(), "cc1541 -n 'telk' -i as -f 'first' -w prog.bin -f 'game' -w other.bin "
                                            "games.d64"),
                  0)
            << "cc1541 missing? scripts/setup.sh installs it";
        const result_t r = autostart(wd, row.options);
        expect_ran(r);
        EXPECT_GE(r.screen.row_of(row.loaded), 0) << r;
    }
}

TEST(RealRomAutostart, TapeImages)
{
    REALROM_REQUIRE_ROMS();
    const std::vector<uint8_t> prg = program();
    const std::vector<uint8_t> body(prg.begin() + 2, prg.end());
    {
        realrom::workdir wd;
        wd.put("game.t64", tape_test::t64_file({{1, 0x0801, body, "GAME"}}, 1, 1));
        expect_ran(autostart(wd, {"-autostart", "game.t64"}));
    }
    {
        // The KERNAL's own tape routines read the pulses through CIA1's
        // FLAG line after autostart pressed PLAY.
        realrom::workdir wd;
        tape_test::tap_writer tap;
        tap.cbm_program(0x0801, body, "GAME");
        wd.put("game.tap", tap.file());
        const result_t r = autostart(wd, {"game.tap"}, 200);
        expect_ran(r);
        EXPECT_TRUE(r.log_has("Pressing PLAY.")) << r;
    }
}

TEST(RealRomAutostart, SnapshotTakenWhileTheProgramRan)
{
    REALROM_REQUIRE_ROMS();
    realrom::workdir wd;
    wd.put("hello.prg", program());
    {
        run_t run(wd.path(), {"hello.prg"});
        run.steps = {ran()};
        run.steps.back().then = [](machine_t &m) { m.save_snapshot("state.vsf"); };
        const result_t r = realrom::run(run);
        ASSERT_TRUE(r.done) << r;
        ASSERT_NE(r.notes.find("saved state.vsf"), std::string::npos) << r;
        ASSERT_EQ(r.notes.find("not saved"), std::string::npos) << r;
    }
    {
        // A fresh machine: only the snapshot brings "RAN" back.
        run_t run(wd.path(), {"-autostart", "state.vsf"});
        run.defaults = {"+warp", "+sound", "-speed", "0"};
        run.steps = {realrom::wait_text("RAN", 20)};
        const result_t r = realrom::run(run);
        ASSERT_TRUE(r.done) << r;
        EXPECT_TRUE(r.log_has("recognized as snapshot image")) << r;
        EXPECT_TRUE(r.log_has("Restoring snapshot.")) << r;
        EXPECT_EQ(r.screen.find("RAN"), 0) << r;
    }
}

TEST(RealRomAutostart, MenuRowsFromTheRunningMachine)
{
    REALROM_REQUIRE_ROMS();
    struct row_t {
        int row;
        const char *file;
        int listing_down;
        const char *loaded;
    };
    const row_t rows[] = {
        {MENU_ROW_AUTOSTART, "hello.prg", -1, "SEARCHING FOR HELLO.PRG"},
        {MENU_ROW_AUTOSTART, "games.d64", -1, "SEARCHING FOR *"},
        {MENU_ROW_BROWSE, "games.d64", 1, "SEARCHING FOR GAME"},
    };
    for (const row_t &row : rows) {
        SCOPED_TRACE(std::string(row.file) + " " + std::to_string(row.row));
        realrom::workdir wd;
        wd.put("hello.prg", program());
        ASSERT_EQ(realrom::shell(wd.path(), "cc1541 -n 'telk' -i as -f 'first' -w hello.prg -f 'game' -w hello.prg "
                                            "games.d64"),
                  0);
        run_t run(wd.path(), {});
        run.defaults = {"+warp", "+sound", "-speed", "0"};
        step_t choose = realrom::wait_prompt(10);
        choose.then = [row](machine_t &m) { m.menu_choose(row.row, row.file, row.listing_down); };
        run.steps = {choose, ran()};
        const result_t r = realrom::run(run);
        expect_ran(r);
        EXPECT_GE(r.screen.row_of(row.loaded), 0) << r;
        EXPECT_EQ(r.notes.find("menu:"), std::string::npos) << r;
    }
}

TEST(RealRomAutostart, WarpAndRunWithColonSettings)
{
    REALROM_REQUIRE_ROMS();
    struct row_t {
        std::vector<std::string> options;
        const char *run_text;
        bool warp_turned_on;
    };
    const row_t rows[] = {
        {{"-autostart-warp", "+autostartwithcolon"}, "RUN", true},
        {{"+autostart-warp", "+autostartwithcolon"}, "RUN", false},
        {{"-autostart-warp", "-autostartwithcolon"}, "RUN:", true},
        {{"+autostart-warp", "-autostartwithcolon"}, "RUN:", false},
    };
    for (const char *file : {"hello.prg", "games.d64"}) {
        for (const row_t &row : rows) {
            SCOPED_TRACE(std::string(file) + " " + row.options[0] + " " + row.options[1]);
            realrom::workdir wd;
            wd.put("hello.prg", program());
            ASSERT_EQ(realrom::shell(wd.path(), "cc1541 -n 'telk' -i as -f 'game' -w hello.prg games.d64"), 0);
            std::vector<std::string> args = row.options;
            args.push_back(file);
            const result_t r = autostart(wd, args);
            expect_ran(r, row.run_text);
            EXPECT_EQ(r.log_has("Turning Warp mode on"), row.warp_turned_on) << r;
        }
    }
}

TEST(RealRomAutostart, ManyRunsBesideABusyHost)
{
    REALROM_REQUIRE_ROMS();
    // Busy loops on every core but one: the runs' steps count emulated
    // frames, so a slow host changes nothing.
    // (A few, not every core: the machine is shared.)
    const unsigned int cores = 4;
    std::vector<pid_t> busy;
    for (unsigned int i = 0; i < cores; i++) {
        const pid_t pid = fork();
        if (pid == 0) {
            alarm(120);
            volatile unsigned long n = 0;
            for (;;) {
                n = n + 1;
            }
        }
        busy.push_back(pid);
    }
    int started = 0;
    std::string first_failure;
    for (int i = 0; i < 20; i++) {
        realrom::workdir wd;
        wd.put("hello.prg", program());
        const result_t r = autostart(wd, {"-autostart", "hello.prg"});
        if (r.done && r.screen.find("RAN") == 0 && !r.log_has("Turned off")) {
            started++;
        } else if (first_failure.empty()) {
            std::ostringstream o;
            o << r;
            first_failure = o.str();
        }
    }
    for (pid_t pid : busy) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    EXPECT_EQ(started, 20) << first_failure;
}

} // namespace
