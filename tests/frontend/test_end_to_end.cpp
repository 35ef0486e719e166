// The whole road of a frame: the program runs the test ROM kit on its SDL
// display (dummy driver), and the page it shows after a number of frames is
// the computer's screen as the kit sets it up.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdint>
#include <filesystem>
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
