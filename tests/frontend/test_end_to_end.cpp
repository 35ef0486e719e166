// The whole road of a frame: the program runs the test ROM kit on its SDL
// display (dummy driver), and the page it shows after a number of frames is
// the computer's screen as the kit sets it up.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

const std::string frames_tool = std::string(TELK_BINARY_DIR) + "/tests/telk_frames";

std::string read_file(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A binary PGM: "P5", width, height, 255, then the pixels.
bool read_pgm(const std::string &data, int *w, int *h, std::vector<uint8_t> *pixels)
{
    std::istringstream in(data);
    std::string magic;
    int maxval = 0;
    if (!(in >> magic >> *w >> *h >> maxval) || magic != "P5" || maxval != 255) {
        return false;
    }
    in.get();
    const size_t n = static_cast<size_t>(*w) * static_cast<size_t>(*h);
    pixels->resize(n);
    in.read(reinterpret_cast<char *>(pixels->data()), static_cast<std::streamsize>(n));
    return static_cast<size_t>(in.gcount()) == n;
}

// Runs the program on the kit until it has shown `frames` frames; the
// shown page lands in `page`. The exit status of the run.
int run_frames(const fs::path &dir, int frames, const fs::path &page, const fs::path &log)
{
    const std::string fixtures = TELK_FIXTURE_DIR;
    const std::string count = std::to_string(frames);
    pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDOUT_FILENO);
        dup2(fd, STDERR_FILENO);
        if (chdir(dir.c_str()) != 0) {
            _exit(127);
        }
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        execl(frames_tool.c_str(), "telk_frames", count.c_str(), page.c_str(), "-warp", "-directory",
              fixtures.c_str(), "-kernal", "testkernal.bin", "-basic", "testbasic.bin", "-chargen",
              "testchargen.bin", static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    for (int waited = 0; waited < 600; waited++) {       // 60 s
        if (waitpid(pid, &status, WNOHANG) == pid) {
            return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

} // namespace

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
