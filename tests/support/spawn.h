/*
 * spawn.h - starts the program (or a tool) in a child process with the SDL
 * dummy drivers and its output in a log file, for tests that stop it
 * themselves (a signal after a while, or when a file has grown).
 */
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

// args[0] is the program's path. The child's pid, or -1.
inline pid_t spawn_program(std::vector<std::string> args, const std::filesystem::path &log)
{
    std::vector<char *> argv;
    for (std::string &a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDOUT_FILENO);
        dup2(fd, STDERR_FILENO);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

} // namespace test_support
