// The monitor on the whole machine: the test ROM kit boots, an initial
// breakpoint stops it in the KERNAL's idle loop, and the lines typed on
// standard input drive the monitor from there through the real CPU loop.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../machine/machine_boot.h"
#include "support/frames_run.h"
#include "support/temp_dir.h"

namespace monitor_machine {

// The KERNAL's idle loop: the one JMP that jumps to itself.
inline int idle_loop_address(const std::string &kernal)
{
    for (size_t i = 0; i + 2 < kernal.size(); i++) {
        const unsigned int self = 0xE000 + static_cast<unsigned int>(i);
        if (static_cast<uint8_t>(kernal[i]) == 0x4C && static_cast<uint8_t>(kernal[i + 1]) == (self & 0xFF)
            && static_cast<uint8_t>(kernal[i + 2]) == (self >> 8)) {
            return static_cast<int>(self);
        }
    }
    return -1;
}

inline std::string initbreak_option()
{
    const int idle = idle_loop_address(test_support::read_file(std::filesystem::path(TELK_FIXTURE_DIR)
                                                               / "testkernal.bin"));
    char text[16];
    snprintf(text, sizeof(text), "0x%04x", static_cast<unsigned int>(idle));
    return text;
}

// Boots the machine in a child process with `typed` on standard input and
// runs its CPU loop up to clock `until`; check then runs there (registers
// exported) and gets what the monitor printed. The test fails when a check
// fails, when the child ends early (end of input, "quit", a crash) or hangs;
// the output is shown then. setup runs in the child after the boot.
inline void run_typed(const std::string &typed, uint32_t until, const std::function<void(const std::string &)> &check,
                      const std::vector<std::string> &options = {}, const std::function<void()> &setup = {})
{
    const test_support::temp_dir tmp("monmachine");
    ASSERT_TRUE(tmp.made());
    const std::string input = tmp.file("typed.txt");
    const std::string log = tmp.file("out.txt");
    std::ofstream(input, std::ios::binary) << typed;
    const std::string initbreak = initbreak_option();

    // The child inherits the test's results so far: only what it adds counts.
    const testing::TestResult *result = testing::UnitTest::GetInstance()->current_test_info()->result();
    const int parts_before = result->total_part_count();
    fflush(stdout);
    fflush(stderr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (freopen(input.c_str(), "r", stdin) == nullptr || freopen(log.c_str(), "w", stdout) == nullptr) {
            _exit(4);
        }
        alarm(60);
        {
            machine_env::rom_dir_t roms;
            std::vector<std::string> args = {"-initbreak", initbreak};
            args.insert(args.end(), options.begin(), options.end());
            if (machine_env::boot(roms.dir, args) != 0) {
                _exit(5);
            }
            if (setup) {
                setup();
            }
            // Leaving through exit() means the monitor ended the program.
            std::atexit([] { _exit(3); });
            machine_env::run(until, [&]() -> uint32_t {
                fflush(stdout);
                check(test_support::read_file(log));
                return 0;
            });
        }
        fflush(stdout);
        for (int i = parts_before; i < result->total_part_count(); i++) {
            if (result->GetTestPartResult(i).failed()) {
                _exit(1);
            }
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "child status " << status << "\n" << test_support::read_file(log);
}

} // namespace monitor_machine
