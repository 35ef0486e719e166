// The settings file as the program reads it at start: a partly invalid or
// hostile file keeps its valid settings. The KERNAL named by the file does
// not exist, so the program stops at the ROM load and its message shows
// which name the settings gave.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

struct run_result {
    int status = -1;
    std::string out;
    std::string err;
};

std::string read_file(const fs::path &p)
{
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

run_result run_telk(const fs::path &dir, std::vector<std::string> args)
{
    std::string program = TELK_PROGRAM;
    std::vector<char *> argv{program.data()};
    for (std::string &a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    fs::path out = dir / "stdout.txt";
    fs::path err = dir / "stderr.txt";
    pid_t pid = fork();
    if (pid == 0) {
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (o < 0 || e < 0 || chdir(dir.c_str()) != 0) {
            _exit(127);
        }
        dup2(o, STDOUT_FILENO);
        dup2(e, STDERR_FILENO);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    run_result r;
    waitpid(pid, &r.status, 0);
    r.out = read_file(out);
    r.err = read_file(err);
    return r;
}

} // namespace

TEST(SettingsAtStart, InvalidAndHostileLinesKeepTheValidSettings)
{
    const test_support::temp_dir tmp("rcstart");
    ASSERT_TRUE(tmp.made());
    const fs::path dir = tmp.path();
    fs::create_directories(dir / ".telk");

    std::string hostile = "[C64]\n";
    hostile += "no equals sign\n";
    hostile += std::string(3u << 20, 'X') + "=1\n";
    hostile += std::string("\x80\xff\x01=\"\x00\"\n", 8);
    hostile += "KernalName=\"kept-kernal\"\n";
    hostile += "NoSuchSetting=5\n";
    struct {
        const char *name;
        std::string text;
        const char *kernal;
    } cases[] = {
        {"one invalid line", "[C64]\nKernalName=\"kept-kernal\"\ninvalid\n", "kept-kernal"},
        {"hostile lines", hostile, "kept-kernal"},
        {"no section", "[VIC20]\nKernalName=\"other\"\n", "kernal"},
    };
    for (const auto &c : cases) {
        {
            std::ofstream f(dir / ".telk" / "telkrc", std::ios::binary | std::ios::trunc);
            f << c.text;
        }
        run_result r = run_telk(dir, {"-console"});
        EXPECT_NE(r.out.find(std::string("Couldn't load kernal ROM `") + c.kernal + "'."), std::string::npos)
            << c.name << "\n" << r.out.substr(0, 2000);
        EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 255) << c.name;
        EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << c.name << r.err;
    }
}
