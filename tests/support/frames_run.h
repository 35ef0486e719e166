// Runs the program with the test ROM kit through one of the test tools:
// on its SDL display (dummy drivers) until it has shown a number of frames
// (telk_frames), reading back the page it showed, or on the memory back
// end with scripted input (telk_input). Header-only.
#pragma once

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

namespace test_support {

inline std::string read_file(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A binary PGM: "P5", width, height, 255, then the pixels.
inline bool read_pgm(const std::string &data, int *w, int *h, std::vector<uint8_t> *pixels)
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

// Runs one of the test tools that start the program (tests/tools: the
// tool's own arguments first) in dir, with warp, the kit from the fixtures
// and then the extra options; the output lands in `log`, standard input
// comes from `input` (when given). The exit status of the run, -1 after 60 s.
inline int run_tool(const std::string &tool, const std::vector<std::string> &tool_args,
                    const std::filesystem::path &dir, const std::filesystem::path &log,
                    const std::vector<std::string> &extra = {}, const std::filesystem::path &input = {})
{
    const std::string tool_path = std::string(TELK_BINARY_DIR) + "/tests/" + tool;
    const std::string fixtures = TELK_FIXTURE_DIR;
    std::vector<std::string> args = {tool};
    args.insert(args.end(), tool_args.begin(), tool_args.end());
    const std::vector<std::string> kit = {"-warp", "-directory", fixtures, "-kernal", "testkernal.bin", "-basic",
                                          "testbasic.bin", "-chargen", "testchargen.bin"};
    args.insert(args.end(), kit.begin(), kit.end());
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char *> argv;
    for (std::string &a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDOUT_FILENO);
        dup2(fd, STDERR_FILENO);
        if (!input.empty()) {
            const int in = open(input.c_str(), O_RDONLY);
            if (in < 0 || dup2(in, STDIN_FILENO) < 0) {
                _exit(127);
            }
        }
        if (chdir(dir.c_str()) != 0) {
            _exit(127);
        }
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        execv(tool_path.c_str(), argv.data());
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

// Runs the program in dir (as run_tool) until it has shown `frames`
// frames; the shown page lands in `page`.
inline int run_frames(const std::filesystem::path &dir, int frames, const std::filesystem::path &page,
                      const std::filesystem::path &log, const std::vector<std::string> &extra = {},
                      const std::filesystem::path &input = {})
{
    return run_tool("telk_frames", {std::to_string(frames), page.string()}, dir, log, extra, input);
}

} // namespace test_support
