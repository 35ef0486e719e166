// Test side of the whole machine (machine_boot.h): every test that boots
// one runs in a child process of its own.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>

#include "machine_boot.h"
#include "machine/maincpu.h"

namespace machine_env {

// Two register sets of a 6502 (the computer's or a drive's) are the same.
inline void expect_same_regs(const maincpu_regs_t &a, const maincpu_regs_t &b)
{
    EXPECT_EQ(a.pc, b.pc);
    EXPECT_EQ(a.a, b.a);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.sp, b.sp);
    EXPECT_EQ(maincpu_regs_get_status(&a), maincpu_regs_get_status(&b));
}

// Runs body in a child process and gives its exit status (-1 when it did
// not exit normally).
inline int child_exit_status(const std::function<void()> &body)
{
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid < 0) {
        return -1;
    }
    if (pid == 0) {
        body();
        fflush(stdout);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// Runs body in a child process (the machine is built once per process);
// the test fails when the child's assertions failed or it did not finish.
inline void run_in_child(const std::function<void()> &body)
{
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        body();
        fflush(stdout);
        fflush(stderr);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
}

} // namespace machine_env
