// The monitor driving the whole program: an initial breakpoint stops the
// test KERNAL in its idle loop, the commands typed on standard input load a
// program, run it to a breakpoint set by the start-up command file, save
// its result (after a snapshot taken there, memory overwritten and the
// snapshot read back) and a screenshot, and "quit" ends the program
// normally.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "monitor_machine.h"
#include "support/frames_run.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using test_support::read_file;

namespace {

unsigned int le32(const std::string &s, size_t at)
{
    return static_cast<uint8_t>(s[at]) | (static_cast<uint8_t>(s[at + 1]) << 8) |
           (static_cast<uint8_t>(s[at + 2]) << 16) | (static_cast<unsigned int>(static_cast<uint8_t>(s[at + 3])) << 24);
}

} // namespace

TEST(MonitorEndToEnd, ProgramRunToABreakpointSavesItsResultAndScreen)
{
    const test_support::temp_dir tmp("mon-e2e");
    ASSERT_TRUE(tmp.made());
    const fs::path dir = tmp.path();
    const fs::path fixtures = TELK_FIXTURE_DIR;
    const int idle = monitor_machine::idle_loop_address(read_file(fixtures / "testkernal.bin"));
    ASSERT_GT(idle, 0);

    std::ofstream(dir / "start.mon") << "break c006\n";
    std::ofstream(dir / "typed.txt") << "l \"" << (fixtures / "mon_squares.bin").string() << "\" 0\n"
                                     << "> 2008 00\n"
                                     << "g c000\n"
                                     << "r\n"
                                     << "dump \"stop.vsf\"\n"
                                     << "f 2000 2008 ff\n"
                                     << "undump \"stop.vsf\"\n"
                                     << "s \"result.bin\" 0 2000 2008\n"
                                     << "scrsh \"shot.bmp\" 0\n"
                                     << "quit\n";
    const fs::path log = dir / "log.txt";
    char initbreak[16];
    snprintf(initbreak, sizeof(initbreak), "0x%04x", static_cast<unsigned int>(idle));
    const int status = test_support::run_frames(dir, 100000, dir / "unused.pgm", log,
                                                {"-moncommands", "start.mon", "-initbreak", initbreak},
                                                dir / "typed.txt");
    const std::string out = read_file(log);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << out;
    EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(dir / "unused.pgm"));    // "quit" ended it, not the frame count

    // Both breakpoints were hit, in order, and the second stop shows the loop.
    const size_t first = out.find("#1 (Break) ");
    const size_t second = out.find("#2 (Break) .C:c006");
    ASSERT_NE(first, std::string::npos) << out;
    ASSERT_NE(second, std::string::npos) << out;
    EXPECT_LT(first, second);
    EXPECT_NE(out.find("Loading "), std::string::npos) << out;
    const size_t program = read_file(fixtures / "mon_squares.bin").size() - 2;
    char loaded[64];
    snprintf(loaded, sizeof(loaded), " from C000\nto %04X (%zx bytes)\n", 0xC000u + static_cast<unsigned int>(program) - 1,
             program);
    EXPECT_NE(out.find(loaded), std::string::npos) << out;
    EXPECT_NE(out.find(".;c006 "), std::string::npos) << out;

    const std::string result = read_file(dir / "result.bin");
    // The squares, and one start: the instruction at the goto address ran once.
    EXPECT_EQ(result, std::string("\x00\x20\x00\x01\x04\x09\x10\x19\x24\x31\x01", 11));

    // A 4-bit bitmap stored bottom up: its top row is the border, black
    // now, and its middle the blue background.
    const std::string bmp = read_file(dir / "shot.bmp");
    ASSERT_GT(bmp.size(), 54u);
    ASSERT_EQ(bmp.substr(0, 2), "BM");
    const unsigned int offset = le32(bmp, 10);
    const unsigned int width = le32(bmp, 18);
    const unsigned int height = le32(bmp, 22);
    ASSERT_EQ(static_cast<uint8_t>(bmp[28]), 4);
    const size_t row = ((width * 4 + 7) / 8 + 3) & ~static_cast<size_t>(3);
    ASSERT_EQ(bmp.size(), offset + row * height);
    auto pixel = [&](unsigned int x, unsigned int y) {
        const auto b = static_cast<uint8_t>(bmp[offset + (height - 1 - y) * row + x / 2]);
        return (x % 2 == 0) ? b >> 4 : b & 0x0F;
    };
    EXPECT_EQ(pixel(0, 0), 0);
    EXPECT_EQ(pixel(width / 2, height / 2), 6);
}

TEST(MonitorEndToEnd, DriveCommandsReadAndWriteTheAttachedImage)
{
    const test_support::temp_dir tmp("mon-disk");
    ASSERT_TRUE(tmp.made());
    const fs::path dir = tmp.path();
    const fs::path fixtures = TELK_FIXTURE_DIR;
    const int idle = monitor_machine::idle_loop_address(read_file(fixtures / "testkernal.bin"));
    ASSERT_GT(idle, 0);
    const std::string make = "cd '" + dir.string() + "' && cc1541 -q -n telk -i tk disk.d64 >/dev/null 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0) << "cc1541 missing? scripts/setup.sh installs it";
    const std::string before = read_file(dir / "disk.d64");
    ASSERT_EQ(before.size(), 174848u);
    constexpr size_t bam = 0x16500;     // track 18 sector 0 of a 35-track image

    std::ofstream(dir / "typed.txt") << "attach \"disk.d64\" 8\n"
                                     << "br +18 0 c000\n"
                                     << "s \"bam.bin\" 0 c000 c0ff\n"
                                     << "bw +18 +1 c000\n"
                                     << "@i0\n"
                                     << "detach 8\n"
                                     << "br +18 0\n"
                                     << "attach \"none.d64\" 8\n"
                                     << "attach \"disk.d64\" 5\n"
                                     << "attach \"disk.d64\" 10\n"
                                     << "detach 12\n"
                                     << "quit\n";
    char initbreak[16];
    snprintf(initbreak, sizeof(initbreak), "0x%04x", static_cast<unsigned int>(idle));
    const fs::path log = dir / "log.txt";
    const int status = test_support::run_frames(dir, 100000, dir / "unused.pgm", log, {"-initbreak", initbreak},
                                                dir / "typed.txt");
    const std::string out = read_file(log);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << out;
    EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << out;

    EXPECT_NE(out.find("Read track 18 sector 0 into address $c000\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Write data from address $c000 to track 18 sector 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("00, OK,00,00\n"), std::string::npos) << out;
    EXPECT_NE(out.find("No disk attached\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Failed.\n"), std::string::npos) << out;
    // Device numbers follow the radix: the message names both forms.
    EXPECT_NE(out.find("Unknown device 5 ($05).\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Unknown device 16 ($10).\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Unknown device 18 ($12).\n"), std::string::npos) << out;

    EXPECT_EQ(read_file(dir / "bam.bin"), std::string("\x00\xc0", 2) + before.substr(bam, 256));
    // The block went to the image file; the rest of it stayed.
    const std::string after = read_file(dir / "disk.d64");
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after.substr(bam + 256, 256), before.substr(bam, 256));
    EXPECT_EQ(after.substr(0, bam + 256), before.substr(0, bam + 256));
    EXPECT_EQ(after.substr(bam + 512), before.substr(bam + 512));
}
