// The real-ROM tier: the whole program (SDL with dummy drivers) started
// on the user's real KERNAL, BASIC and DOS images, driven through its own
// options and the keyboard buffer, and checked by reading screen RAM,
// colour RAM, memory, the log and files on disk.
//
// Each run is a child process forked from the test (the test process
// itself never boots the machine), so every run starts from nothing. The
// child runs the program's own start-up with the given options; once per
// emulated frame it works through the run's steps: each waits until its
// condition holds on the running machine, then acts (types, presses,
// changes a setting). All bounds are emulated time (frames), never host
// time, so a slow or loaded host gives the same answers; host time only
// kills a run that hangs.
//
// The ROM folder is ../shared/roms beside the project, or the folder that
// TELK_REAL_ROMS names. Without it a test skips itself:
//
//     TEST(RealRomX, Y) {
//         REALROM_REQUIRE_ROMS();
//         realrom::workdir wd;
//         wd.put("hello.prg", bytes);
//         realrom::run_t run{wd.path(), {"-autostart", "hello.prg"}};
//         run.steps = {realrom::wait_text("HELLO", 20)};
//         const realrom::result_t r = realrom::run(run);
//         ASSERT_TRUE(r.done) << r;
//     }
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace realrom {

// The folder that holds kernal, basic, chargen, dos1541, ...; empty when
// there is none.
std::filesystem::path rom_dir(void);

#define REALROM_REQUIRE_ROMS()                                                                         \
    do {                                                                                               \
        if (realrom::rom_dir().empty()) {                                                              \
            GTEST_SKIP() << "no real ROMs: put them at ../shared/roms beside the project or name "     \
                            "their folder in TELK_REAL_ROMS";                                          \
        }                                                                                              \
    } while (0)

// A PAL frame: 312 lines of 63 cycles at 985,248 Hz.
constexpr double frames_per_second = 985248.0 / (312.0 * 63.0);
long frames_for(double seconds);

// Screen code (the low seven bits; reverse video shows the same character)
// as ASCII in the upper-case set: '@', 'A'-'Z', '[', '\\' for the pound,
// ']', '^' for the up arrow, '_' for the left arrow, 32-63 as themselves;
// any graphics character is '~'.
char screen_code_to_ascii(uint8_t code);

// A 40 x 25 text screen: its codes and their colours (0-15).
struct screen_t {
    std::array<uint8_t, 1000> codes{};
    std::array<uint8_t, 1000> colours{};

    // One line (0-24) as 40 ASCII characters.
    std::string line(int row) const;
    // The lines joined by '\n', trailing blanks cut.
    std::string text(void) const;
    // The first place of text on the screen read as one 1000-character
    // run (so a text that wraps into the next line is found too), -1 when
    // it is not there; row = place / 40, column = place % 40.
    int find(const std::string &text) const;
    bool has(const std::string &text) const { return find(text) >= 0; }
    // The line a text starts on, -1 when it is not there.
    int row_of(const std::string &text) const;
    uint8_t colour_at(int row, int column) const { return colours[static_cast<size_t>(row * 40 + column)] & 15; }
};

// What a step sees of the running machine, inside the child.
struct machine_t {
    long frame = 0;         // frames since the start
    long step_frame = 0;    // frames since the current step began
    std::string *notes;     // handed back in the result

    double seconds(void) const { return static_cast<double>(frame) / frames_per_second; }
    // The screen at $0400 with colour RAM.
    screen_t screen(void) const;
    uint8_t peek(uint16_t addr) const;    // RAM as the program sees it under the ROMs
    void poke(uint16_t addr, uint8_t value) const;
    // Queues text for the KERNAL's keyboard buffer (as -keybuf; "\r" is
    // RETURN, "\xx" escapes are not decoded).
    void type(const std::string &text) const;
    int setting(const char *name) const;                 // an integer setting, -1 when unknown
    std::string string_setting(const char *name) const;
    void note(const std::string &text) const { *notes += text + "\n"; }
    // Runs fn at the next instruction boundary with the CPU's registers
    // exported (as the menu and the monitor run); the next step starts
    // after it ran. For snapshots, the monitor, the menu's actions.
    void in_trap(std::function<void()> fn) const;
    // Writes a snapshot of the machine (through in_trap); "saved <name>"
    // or "not saved <name>" goes into the notes.
    void save_snapshot(const std::string &name) const;
    // The user's way through the main menu (through in_trap, as the
    // front end runs it): opens the menu, walks to row (MENU_ROW_...),
    // presses B, walks the file browser (which starts in the working
    // folder) to file and presses B; with listing_down >= 0 the image
    // listing that opens then gets that many downs and B. What went wrong
    // goes into the notes as "menu: ...".
    void menu_choose(int row, const std::string &file, int listing_down = -1) const;
};

// One step: runs every frame until `until` holds, then `then` once. A
// step whose bound passes ends the run (the result's done stays false).
struct step_t {
    std::string what;                              // said in failures
    std::function<bool(machine_t &)> until;        // NULL: holds at once
    std::function<void(machine_t &)> then;         // may be NULL
    double seconds = 0;                            // emulated bound from the step's start; 0: the run's
};

struct run_t {
    run_t() = default;
    run_t(std::filesystem::path d, std::vector<std::string> a) : dir(std::move(d)), args(std::move(a)) {}

    std::filesystem::path dir;          // the working folder: the user's files, settings in .telk
    std::vector<std::string> args;      // options after the ROM folder and the defaults
    std::vector<step_t> steps;          // none: run until the bound, then report
    double seconds = 60;                // emulated bound of the whole run
    // Given before args: -warp, no sound device, no pacing, and the
    // virtual drives (the serial-bus traps) rather than the true drives.
    // A test that watches warp, sound or a true drive names its own.
    std::vector<std::string> defaults = {"-warp", "+sound", "-speed", "0", "+truedrive"};
    int host_seconds = 240;             // a run still going after this is killed
    std::filesystem::path input;        // standard input (the monitor's console); empty: /dev/null
};

struct result_t {
    int status = -1;        // wait status of the child; -1: killed or not started
    bool done = false;      // every step held within its bound
    int failed_step = -1;   // the step whose bound passed
    std::string failure;    // why the run is not done
    long frames = 0;
    screen_t screen;        // at the end
    std::vector<uint8_t> ram;     // 64 KB at the end (empty when the child left early)
    std::string log;        // everything the program printed
    std::string notes;      // what the steps noted

    double seconds(void) const { return static_cast<double>(frames) / frames_per_second; }
    bool log_has(const std::string &text) const { return log.find(text) != std::string::npos; }
    // Lines of the log that contain text.
    int log_count(const std::string &text) const;
};
// For failure messages: the failure, the screen, the log's autostart lines.
std::ostream &operator<<(std::ostream &out, const result_t &r);

result_t run(const run_t &run);

// ---- steps ----------------------------------------------------------------------------

// Waits until text is on the screen.
step_t wait_text(const std::string &text, double seconds = 0);
// Waits until text is on the screen, then types what.
step_t type_after(const std::string &text, const std::string &what, double seconds = 0);
// Waits a number of emulated seconds.
step_t wait_seconds(double seconds);
// Waits for "READY." with the cursor on a blank line below it (the
// prompt after a reset or a finished command).
step_t wait_prompt(double seconds = 0);

// ---- files ------------------------------------------------------------------------------

// A private working folder for one test, removed afterwards.
struct workdir {
    test_support::temp_dir tmp{"realrom"};
    const std::filesystem::path &path(void) const { return tmp.path(); }
    std::filesystem::path operator/(const std::string &name) const { return tmp.path() / name; }
    void put(const std::string &name, const std::vector<uint8_t> &bytes) const;
    std::vector<uint8_t> get(const std::string &name) const;
};

// A fixture of ours (build/fixtures/NAME).
std::vector<uint8_t> fixture(const std::string &name);
// Runs a shell command in dir; its exit status (cc1541, acme, ...).
int shell(const std::filesystem::path &dir, const std::string &command);

} // namespace realrom
