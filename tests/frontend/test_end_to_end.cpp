// The whole road of a frame: the program runs the test ROM kit on its SDL
// display (dummy driver), and the page it shows after a number of frames is
// the computer's screen as the kit sets it up.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/frames_run.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::read_pgm;
using test_support::run_frames;

TEST(EndToEnd, TestKitScreenReachesTheDisplay)
{
    const test_support::temp_dir tmp("e2e");
    ASSERT_TRUE(tmp.made());
    const fs::path dir = tmp.path();
    const fs::path page_file = dir / "shown.pgm";
    const fs::path log = dir / "log.txt";

    const int status = run_frames(dir, 50, page_file, log);
    const std::string out = read_file(log);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << out;
    EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << out;

    int w = 0;
    int h = 0;
    std::vector<uint8_t> page;
    ASSERT_TRUE(read_pgm(read_file(page_file), &w, &h, &page));
    ASSERT_EQ(w, 320);
    ASSERT_EQ(h, 240);

    // The kit: border and characters light blue (14) on blue (6), "READY."
    // at the top left of the screen in the first character set. The PAL
    // text window starts on raster line 51; the centred window shows the
    // 320 text columns and the lines from raster line 32.
    const std::string chargen = read_file(fs::path(TELK_FIXTURE_DIR) / "testchargen.bin");
    ASSERT_EQ(chargen.size(), 4096u);
    const uint8_t prompt[] = {18, 5, 1, 4, 25, 46};
    constexpr int first_text_row = 51 - 32;
    int mismatches = 0;
    std::string first;
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            uint8_t expected = 14;
            const int ty = y - first_text_row;
            if (ty >= 0 && ty < 200) {
                const int column = x / 8;
                const uint8_t code = (ty < 8 && column < 6) ? prompt[column] : 32;
                const auto bits = static_cast<uint8_t>(chargen[static_cast<size_t>(code) * 8 + ty % 8]);
                expected = (bits & (0x80 >> (x % 8))) ? 14 : 6;
            }
            if (page[static_cast<size_t>(y * w + x)] != expected) {
                if (mismatches++ == 0) {
                    first = std::to_string(x) + "," + std::to_string(y);
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0) << "first at " << first;
}

namespace {

// The settings lines of the README's worked example for the joystick on
// other keys: the indented block that starts with "    [C64]" in its
// section.
std::string readme_joystick_example()
{
    const std::string readme = read_file(fs::path(TELK_SOURCE_DIR) / "README.md");
    const size_t section = readme.find("## The joystick on other keys");
    if (section == std::string::npos) {
        return {};
    }
    const size_t start = readme.find("\n    [C64]\n", section);
    if (start == std::string::npos) {
        return {};
    }
    std::string out;
    size_t at = start + 1;
    while (at < readme.size() && readme.compare(at, 4, "    ") == 0) {
        const size_t end = readme.find('\n', at);
        out += readme.substr(at + 4, end - at - 4) + "\n";
        at = end + 1;
    }
    return out;
}

} // namespace

// The README's example, end to end: its lines as the settings file, the
// program started on the memory back end, host key events in, control port
// 2 as CIA1 reads it out. The arrow keys and right Ctrl move and fire the
// joystick; the keypad (the handheld's pad) still does too.
TEST(EndToEnd, ReadmeJoystickExampleMovesThePortTwoJoystick)
{
    const std::string example = readme_joystick_example();
    ASSERT_NE(example.find("JoyDevice2=2"), std::string::npos) << example;
    const test_support::temp_dir tmp("e2e-joykeys");
    ASSERT_TRUE(tmp.made());
    const fs::path dir = tmp.path();
    fs::create_directories(dir / ".telk");
    std::ofstream(dir / ".telk" / "telkrc") << example;

    // Steps: a key goes down, and a few frames later (the latch's delay is
    // under one frame) the port is read; then it goes up.
    struct step_t {
        const char *what;     // "key CODE" or "buttons WORD"
        uint8_t port2;        // $DC00 while it is held
    } steps[] = {
        {"key 103", 0xFE},    // up
        {"key 108", 0xFD},    // down
        {"key 105", 0xFB},    // left
        {"key 106", 0xF7},    // right
        {"key 97", 0xEF},     // right Ctrl: fire
        {"buttons 1", 0xFE},  // the keypad's up
        {"buttons 8192", 0xEF}, // keypad 0: fire
    };
    std::ostringstream script;
    int frame = 30;
    script << frame << " port2\n";
    for (const step_t &s : steps) {
        script << frame + 1 << " " << s.what << " 1\n" << frame + 4 << " port2\n";
        const std::string w = s.what;
        if (w.rfind("key", 0) == 0) {
            script << frame + 5 << " " << s.what << " 0\n";
        } else {
            script << frame + 5 << " buttons 0\n";
        }
        script << frame + 8 << " port2\n";
        frame += 10;
    }
    script << frame << " quit\n";
    std::ofstream(dir / "script.txt") << script.str();

    const fs::path log = dir / "log.txt";
    const int status = test_support::run_tool("telk_input", {(dir / "script.txt").string(), (dir / "out.txt").string()},
                                              dir, log);
    const std::string out = read_file(log);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << out;

    std::istringstream lines(read_file(dir / "out.txt"));
    std::vector<unsigned> seen;
    for (std::string line; std::getline(lines, line);) {
        unsigned value = 0;
        long at = 0;
        ASSERT_EQ(sscanf(line.c_str(), "%ld port2 %x", &at, &value), 2) << line;
        seen.push_back(value);
    }
    std::vector<unsigned> expected = {0xFF};
    for (const step_t &s : steps) {
        expected.push_back(s.port2);
        expected.push_back(0xFF);
    }
    EXPECT_EQ(seen, expected);
}
