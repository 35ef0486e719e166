// The leak checker's suppression file of the test set-up: it names only
// system libraries, a leak inside the message-bus library is let through,
// and a leak in our own code still fails.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::vector<std::string> suppression_patterns()
{
    std::ifstream in(TELK_LSAN_SUPPRESSIONS);
    EXPECT_TRUE(in.good()) << TELK_LSAN_SUPPRESSIONS;
    std::vector<std::string> patterns;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        patterns.push_back(line);
    }
    return patterns;
}

TEST(LeakSuppressions, NameOnlyLibrariesTheSystemInstalled)
{
    std::vector<std::string> patterns = suppression_patterns();
    ASSERT_FALSE(patterns.empty());
    std::ifstream maps("/proc/self/maps");
    std::vector<std::string> mapped;
    for (std::string line; std::getline(maps, line);) {
        size_t slash = line.find('/');
        if (slash != std::string::npos) {
            mapped.push_back(line.substr(slash));
        }
    }
    // leak:<shared library>, no wildcard that could reach a frame of ours.
    const std::regex library_rule("leak:lib[A-Za-z0-9_+-]+\\.so");
    for (const std::string &p : patterns) {
        SCOPED_TRACE(p);
        ASSERT_TRUE(std::regex_match(p, library_rule));
        const std::string library = p.substr(5);
        EXPECT_EQ(library.find("telk"), std::string::npos);
        // This test program links what the emulator links: the library is
        // loaded, from the system's library directories.
        bool found = false;
        for (const std::string &path : mapped) {
            if (path.find("/" + library) != std::string::npos) {
                found = true;
                EXPECT_TRUE(path.rfind("/lib/", 0) == 0 || path.rfind("/usr/lib/", 0) == 0) << path;
            }
        }
        EXPECT_TRUE(found) << library << " is not loaded";
    }
}

struct probe_result_t {
    int status = -1;
    std::string err;
};

probe_result_t run_probe(const char *mode, bool suppressed)
{
    const std::string program = std::string(TELK_BINARY_DIR) + "/tests/leak_probe";
    char err_name[] = "/tmp/telk-leakprobe-XXXXXX";
    int err_fd = mkstemp(err_name);
    EXPECT_GE(err_fd, 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(err_fd, STDERR_FILENO);
        setenv("ASAN_OPTIONS", "detect_leaks=1", 1);
        if (suppressed) {
            setenv("LSAN_OPTIONS", "suppressions=" TELK_LSAN_SUPPRESSIONS, 1);
        } else {
            unsetenv("LSAN_OPTIONS");
        }
        execl(program.c_str(), program.c_str(), mode, static_cast<char *>(nullptr));
        _exit(127);
    }
    probe_result_t r;
    waitpid(pid, &r.status, 0);
    close(err_fd);
    std::ifstream in(err_name);
    r.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    unlink(err_name);
    return r;
}

TEST(LeakSuppressions, OurLeaksStillFailAndTheBusLibrarysDoNot)
{
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "built without the leak checker";
#else
    probe_result_t ours = run_probe("ours", true);
    EXPECT_TRUE(WIFEXITED(ours.status) && WEXITSTATUS(ours.status) != 0) << ours.status;
    EXPECT_NE(ours.err.find("LeakSanitizer: detected memory leaks"), std::string::npos) << ours.err;

    // The bus library's leak is real (reported without the file) and only
    // the file lets it through.
    probe_result_t bare = run_probe("dbus", false);
    EXPECT_TRUE(WIFEXITED(bare.status) && WEXITSTATUS(bare.status) != 0) << bare.status;
    EXPECT_NE(bare.err.find("libdbus-1.so"), std::string::npos) << bare.err;
    probe_result_t bus = run_probe("dbus", true);
    EXPECT_TRUE(WIFEXITED(bus.status) && WEXITSTATUS(bus.status) == 0) << bus.status << "\n" << bus.err;
    EXPECT_EQ(bus.err.find("detected memory leaks"), std::string::npos) << bus.err;
#endif
}

} // namespace
