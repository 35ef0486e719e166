// Start-up and shutdown, run as a separate program: the help list, failed
// starts through the exit handler, the settings file chosen by "-config",
// the tune-player option set, and the ways a running program is stopped.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <string>
#include <utility>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/gzip_bomb.h"
#include "support/special_files.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

const std::string telk_program = TELK_PROGRAM;
const std::string startfail_program = std::string(TELK_BINARY_DIR) + "/tests/telk_startfail";
const std::string display_program = std::string(TELK_BINARY_DIR) + "/tests/telk_display";

struct run_result_t {
    int status = -1;         // raw wait status
    std::string out;
    std::string err;
    double seconds = 0;      // from the start to the end of the program
    bool killed = false;     // it ran past its time limit and was killed

    bool exited_with(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
    bool sanitizer_clean() const { return err.find("Sanitizer") == std::string::npos; }
};

std::string read_file(const fs::path &p)
{
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void write_file(const fs::path &p, const std::string &text)
{
    std::ofstream f(p, std::ios::binary);
    f << text;
}

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.made());
        dir = tmp.path();
    }

    // A ROM directory "roms/C64" with the tiny fixture images under the
    // names the machine loads by default.
    std::string make_rom_dir()
    {
        fs::path roms = dir / "roms" / "C64";
        fs::create_directories(roms);
        fs::copy_file(fs::path(TELK_FIXTURE_DIR) / "tinykernal.bin", roms / "kernal");
        fs::copy_file(fs::path(TELK_FIXTURE_DIR) / "tinybasic.bin", roms / "basic");
        fs::copy_file(fs::path(TELK_FIXTURE_DIR) / "tinychargen.bin", roms / "chargen");
        return roms.string();
    }

    // Child set-up: working directory, output files or pipe, no core files.
    static void child_setup(const fs::path &cwd, int out_fd, int err_fd, const char *asan_options)
    {
        if (chdir(cwd.c_str()) != 0) {
            _exit(127);
        }
        dup2(out_fd, STDOUT_FILENO);
        dup2(err_fd, STDERR_FILENO);
        struct rlimit no_core = {0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        if (asan_options != nullptr) {
            setenv("ASAN_OPTIONS", asan_options, 1);
        }
    }

    static std::vector<char *> make_argv(const std::string &program, std::vector<std::string> &args)
    {
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(program.c_str()));
        for (std::string &a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        return argv;
    }

    // Waits for the child, killing it when it runs past limit seconds.
    static void wait_limited(pid_t pid, run_result_t &r, std::chrono::steady_clock::time_point start,
                             double limit)
    {
        for (;;) {
            pid_t done = waitpid(pid, &r.status, WNOHANG);
            r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (done == pid) {
                return;
            }
            if (r.seconds > limit && !r.killed) {
                kill(pid, SIGKILL);
                r.killed = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // Starts the program with its output going into files.
    pid_t start_program(const std::string &program, std::vector<std::string> args)
    {
        std::vector<char *> argv = make_argv(program, args);
        pid_t pid = fork();
        if (pid == 0) {
            int o = open((dir / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int e = open((dir / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            child_setup(dir, o, e, nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        return pid;
    }

    // Waits for a program started by start_program (killing it after limit
    // seconds from start) and collects its output.
    run_result_t finish_program(pid_t pid, std::chrono::steady_clock::time_point start, double limit)
    {
        run_result_t r;
        wait_limited(pid, r, start, limit);
        r.out = read_file(dir / "stdout.txt");
        r.err = read_file(dir / "stderr.txt");
        return r;
    }

    // Runs the program to its end with output into files; a program still
    // running after limit seconds is killed (so a hang cannot stop the run).
    run_result_t run(const std::string &program, std::vector<std::string> args, double limit = 120)
    {
        const auto start = std::chrono::steady_clock::now();
        return finish_program(start_program(program, std::move(args)), start, limit);
    }

    // Starts the program, waits until its log says the CPU loop runs, sends
    // the signal and collects the rest of the output.
    run_result_t run_and_signal(std::vector<std::string> args, int signo, const char *asan_options = nullptr,
                                const std::string &program = telk_program)
    {
        fs::path err = dir / "stderr.txt";
        std::vector<char *> argv = make_argv(program, args);
        int pipefd[2];
        EXPECT_EQ(pipe(pipefd), 0);
        pid_t pid = fork();
        if (pid == 0) {
            close(pipefd[0]);
            int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            child_setup(dir, pipefd[1], e, asan_options);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(pipefd[1]);
        run_result_t r;
        bool signalled = false;
        char buf[4096];
        for (;;) {
            struct pollfd p = {pipefd[0], POLLIN, 0};
            int ready = poll(&p, 1, 20000);
            if (ready <= 0) {
                break;      // no output for 20 s: give up, the assertions will say why
            }
            ssize_t n = read(pipefd[0], buf, sizeof(buf));
            if (n <= 0) {
                break;
            }
            r.out.append(buf, static_cast<size_t>(n));
            if (!signalled && r.out.find("Main CPU: starting at ($FFFC).") != std::string::npos) {
                kill(pid, signo);
                signalled = true;
            }
        }
        close(pipefd[0]);
        if (!signalled) {
            kill(pid, SIGKILL);
        }
        waitpid(pid, &r.status, 0);
        r.err = read_file(err);
        EXPECT_TRUE(signalled) << "the program never reached its CPU loop:\n" << r.out << r.err;
        return r;
    }

    test_support::temp_dir tmp{"startup"};
    fs::path dir;
};

TEST_F(StartupTest, HelpListsEveryRegisteredOptionAndExitsWithZero)
{
    run_result_t r = run(telk_program, {"-help"});
    EXPECT_TRUE(r.exited_with(0)) << r.status;
    EXPECT_EQ(r.out.rfind("\nAvailable command-line options:\n\n", 0), 0u) << r.out;
    // Options of the start-up itself, of the host layer, of the machine and of
    // the last list entry: the whole registration list went into the help.
    for (const char *row : {"\n-logfile <name>\n\tSpecify log file name\n",
                            "\n-help\n\tShow a list of the available options and exit normally\n",
                            "\n-core\n\tAllow production of core dumps\n",
                            "\n+core\n\tDo not produce core dumps\n",
                            "\n-directory <path>\n\tDefine search path to locate system files\n",
                            "\n-joydev1 <0-8>\n\tSet device for joystick port 1\n",
                            "\n-extrajoydev2 <0-8>\n\tSet device for extra joystick port 2\n",
                            "\n-kernal <name>\n\tSpecify name of Kernal ROM image\n",
                            "\n-raminitpatterninvert <num of bytes>\n\tLength of memory block initialized with the same pattern\n"}) {
        EXPECT_NE(r.out.find(row), std::string::npos) << "missing: " << row;
    }
    // Registration order is help order.
    EXPECT_LT(r.out.find("\n-logfile "), r.out.find("\n-help\n"));
    EXPECT_LT(r.out.find("\n-directory "), r.out.find("\n-joydev1 "));
    // Leaving through exit ran the exit handler.
    EXPECT_NE(r.out.find("\nExiting...\n\n"), std::string::npos);
    EXPECT_TRUE(r.sanitizer_clean()) << r.err;
}

TEST_F(StartupTest, TunePlayerModeHasOnlyItsOwnOptions)
{
    run_result_t r = run(telk_program, {"-zund", "-help"});
    EXPECT_TRUE(r.exited_with(0));
    EXPECT_NE(r.out.find("\n-logfile <name>\n"), std::string::npos);
    EXPECT_NE(r.out.find("\n-directory <path>\n"), std::string::npos);
    for (const char *absent : {"\n-autostart ", "\n-8 ", "\n-joydev1 ", "\n-kernal ", "\n-raminitstartvalue "}) {
        EXPECT_EQ(r.out.find(absent), std::string::npos) << absent;
    }
}

TEST_F(StartupTest, FailingComponentStopsTheStartAfterTheFullShutdown)
{
    struct {
        const char *label;
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {"log", {}, "Cannot initialize log resources.\n"},
        {"flip list", {}, "Cannot initialize flip list resources.\n"},
        {"machine", {}, "Cannot initialize machine resources.\n"},
        {"GFXOUTPUT", {}, "Cannot initialize GFXOUTPUT resources.\n"},
        {"main", {}, "Cannot initialize main command-line options.\n"},
        {"monitor", {}, "Cannot initialize monitor command-line options.\n"},
        {"keyboard", {}, "Cannot initialize keyboard command-line options.\n"},
        // Not registered for the tune player, so its failure cannot happen
        // there; the start then fails later, at the machine.
        {"attach", {"-zund"}, nullptr},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> args = {c.label};
        args.insert(args.end(), c.args.begin(), c.args.end());
        run_result_t r = run(startfail_program, args);
        EXPECT_TRUE(r.exited_with(255)) << r.status;
        if (c.message != nullptr) {
            EXPECT_EQ(r.err, c.message);
        } else {
            EXPECT_EQ(r.err.find("Cannot initialize"), std::string::npos) << r.err;
            EXPECT_NE(r.out.find("Machine initialization failed."), std::string::npos) << r.out;
        }
        EXPECT_NE(r.out.find("\nExiting...\n\n"), std::string::npos) << r.out;
        EXPECT_TRUE(r.sanitizer_clean()) << r.err;
    }
}

TEST_F(StartupTest, MissingRomFailsTheMachineInitialisation)
{
    run_result_t r = run(telk_program, {"-console"});
    EXPECT_TRUE(r.exited_with(255));
    EXPECT_NE(r.out.find("C64MEM: Error - Couldn't load kernal ROM `kernal'."), std::string::npos) << r.out;
    // What to do follows: the size, every directory searched in order, and
    // where to read on.
    const std::string cwd = fs::canonical(dir).string();
    size_t at = r.out.find("`kernal' (8192 bytes) was looked for in these directories, in order:\n"
                           "  /usr/local/lib/telk/C64: not there\n"
                           "  " + cwd + "/./.telk/C64: not there\n");
    EXPECT_NE(at, std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  " + cwd + "/./.telk/PRINTER: not there\n", at), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("with -directory '/your/roms:$$' (see README.md, \"ROM images\").\n", at),
              std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Machine initialization failed."), std::string::npos);
    EXPECT_NE(r.out.find("\nExiting..."), std::string::npos);
    EXPECT_TRUE(r.sanitizer_clean()) << r.err;
}

TEST_F(StartupTest, NumericOptionsRefuseWhatIsNoNumber)
{
    struct {
        const char *option;
        const char *argument;
    } cases[] = {
        {"-speed", "abc"}, {"-speed", "-1"}, {"-speed", "50x"}, {"-speed", ""},
        {"-refresh", "x"}, {"-keymap", "1x"}, {"-keymap", "99999999999"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.option) + " '" + c.argument + "'");
        run_result_t r = run(telk_program, {"-console", c.option, c.argument});
        EXPECT_TRUE(r.exited_with(255)) << r.status;
        EXPECT_EQ(r.err, std::string("Argument '") + c.argument + "' not valid for option `" + c.option +
                             "'.\nError parsing command-line options, bailing out. For help use '-help'\n");
    }
}

TEST_F(StartupTest, ShippedKeyMapIsFoundWhenOnlyARomDirectoryIsNamed)
{
    // The shipped data sits beside the program, in C64.
    const std::string shipped = fs::path(telk_program).parent_path().string() + "/C64/gp2x_sym.tkm";
    ASSERT_TRUE(fs::exists(shipped));
    std::string roms = make_rom_dir();
    run_result_t r = run_and_signal({"-console", "-logfile", "-", "-directory", roms}, SIGTERM);
    EXPECT_NE(r.out.find("Keyboard: Loading keymap `" + shipped + "'."), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Cannot load keymap"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("keymap"), std::string::npos) << r.err;

    // Started from a folder without the shipped data the keyboard has no
    // key map, and the user is told so, not only the log.
    fs::create_directories(dir / "bare");
    const std::string bare = (dir / "bare" / "telk").string();
    fs::create_symlink(telk_program, bare);
    r = run_and_signal({"-console", "-logfile", "-", "-directory", roms}, SIGTERM, nullptr, bare);
    EXPECT_NE(r.out.find("Keyboard: Error - Cannot load keymap `gp2x_sym.tkm'."), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("ui_error: Cannot load keymap `gp2x_sym.tkm'.\n"), std::string::npos) << r.err;
}

TEST_F(StartupTest, RunScriptKeepsTheCallersDirectory)
{
    // A copy of the source tree's script whose set-up and build are stubs,
    // with the real build beside it; called from another directory that
    // holds its ROMs in ./.telk/C64.
    fs::path tree = dir / "tree";
    fs::create_directories(tree / "scripts");
    fs::copy_file(fs::path(TELK_SOURCE_DIR) / "scripts" / "run.sh", tree / "scripts" / "run.sh");
    write_file(tree / "scripts" / "setup.sh", "#!/bin/sh\nexit 0\n");
    fs::permissions(tree / "scripts" / "setup.sh", fs::perms::owner_all);
    fs::create_directory_symlink(fs::path(telk_program).parent_path(), tree / "build");
    fs::create_directories(dir / "stubs");
    write_file(dir / "stubs" / "cmake", "#!/bin/sh\nexit 0\n");
    fs::permissions(dir / "stubs" / "cmake", fs::perms::owner_all);
    fs::create_directories(dir / ".telk");
    fs::rename(fs::path(make_rom_dir()), dir / ".telk" / "C64");

    const char *old_path = getenv("PATH");
    const std::string saved = old_path != nullptr ? old_path : "/usr/bin:/bin";
    setenv("PATH", ((dir / "stubs").string() + ":" + saved).c_str(), 1);
    run_result_t r = run_and_signal({(tree / "scripts" / "run.sh").string(), "-console", "-logfile", "-"},
                                    SIGTERM, nullptr, "/bin/sh");
    setenv("PATH", saved.c_str(), 1);
    const std::string cwd = fs::canonical(dir).string();
    EXPECT_NE(r.out.find("Loading system file `" + cwd + "/./.telk/C64/kernal'."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Keyboard: Loading keymap `" + (tree / "build" / "C64" / "gp2x_sym.tkm").string()),
              std::string::npos) << r.out;
    EXPECT_TRUE(r.exited_with(255)) << r.status;
}

TEST_F(StartupTest, WindowOpensOnlyWhenTheEmulationStarts)
{
    std::string roms = make_rom_dir();
    struct {
        const char *name;
        std::vector<std::string> args;
        int status;
        int opens;
    } cases[] = {
        {"help", {"-help"}, 0, 0},
        {"option error", {"-speed", "abc"}, 255, 0},
        {"failed start", {"-directory", (dir / "nothing").string()}, 255, 0},
        {"emulation runs", {"-directory", roms}, 0, 1},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        run_result_t r = run(display_program, c.args);
        EXPECT_TRUE(r.exited_with(c.status)) << r.status << "\n" << r.out << r.err;
        EXPECT_NE(r.err.find("display opened " + std::to_string(c.opens) + "\n"), std::string::npos) << r.err;
    }
}

TEST_F(StartupTest, NoDisplayEndsTheStartWithOneLine)
{
    if (access("/dev/dri", F_OK) == 0) {
        GTEST_SKIP() << "this host may have a console display";
    }
    std::string roms = make_rom_dir();
    // No X or Wayland display and no driver chosen.
    std::vector<std::pair<std::string, std::string>> saved;
    for (const char *name : {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY"}) {
        if (const char *v = getenv(name)) {
            saved.emplace_back(name, v);
        }
        unsetenv(name);
    }
    const auto start = std::chrono::steady_clock::now();
    run_result_t r = run(telk_program, {"-directory", roms});
    const auto took = std::chrono::steady_clock::now() - start;
    for (auto &[name, value] : saved) {
        setenv(name.c_str(), value.c_str(), 1);
    }
    EXPECT_TRUE(r.exited_with(255)) << r.status;
    EXPECT_EQ(r.err, "No display: set DISPLAY, or SDL_VIDEODRIVER=dummy to run without a window\n");
    // The start ended through the shutdown list, not in a CPU loop showing
    // nothing; at once (the bound leaves room for a loaded machine).
    EXPECT_NE(r.out.find("\nExiting...\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Main CPU: starting"), std::string::npos) << r.out;
    EXPECT_LT(took, std::chrono::seconds(5));
}

TEST_F(StartupTest, ConfigSwitchChoosesTheSettingsFile)
{
    // Each settings file names a different KERNAL; the error of the ROM
    // load tells which file was read.
    fs::create_directories(dir / ".telk");
    write_file(dir / ".telk" / "telkrc", "[C64]\nKernalName=\"from-default\"\n");
    write_file(dir / "other.rc", "[C64]\nKernalName=\"from-other\"\n");
    write_file(dir / "third.rc", "[C64]\nKernalName=\"from-third\"\n");
    struct {
        std::vector<std::string> args;
        const char *kernal;
    } cases[] = {
        {{"-console"}, "from-default"},
        {{"-console", "-config", "other.rc"}, "from-other"},
        {{"-config", "other.rc", "-config", "third.rc", "-console"}, "from-third"},
    };
    for (auto &c : cases) {
        run_result_t r = run(telk_program, c.args);
        std::string expected = std::string("Couldn't load kernal ROM `") + c.kernal + "'.";
        EXPECT_NE(r.out.find(expected), std::string::npos) << c.kernal << "\n" << r.out;
        EXPECT_TRUE(r.exited_with(255));
    }

    // "-config" as the last element names no file: the default one is read
    // (the option parser then refuses the option without its argument).
    run_result_t r = run(telk_program, {"-console", "-config"});
    EXPECT_NE(r.out.find("Reading configuration file `./.telk/telkrc'."), std::string::npos) << r.out;
    EXPECT_TRUE(r.exited_with(255));
    EXPECT_NE(r.out.find("\nExiting..."), std::string::npos);
}

TEST_F(StartupTest, TunePlayerModeDoesNotReadTheSettingsFile)
{
    fs::create_directories(dir / ".telk");
    write_file(dir / ".telk" / "telkrc", "[C64]\nKernalName=\"from-default\"\n");
    run_result_t r = run(telk_program, {"-zund"});
    EXPECT_EQ(r.out.find("Reading configuration file"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Couldn't load kernal ROM `kernal'."), std::string::npos) << r.out;
    EXPECT_TRUE(r.exited_with(255));
}

TEST_F(StartupTest, StopSignalEndsTheRunThroughTheNormalShutdown)
{
    std::string roms = make_rom_dir();
    for (int signo : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signo);
        run_result_t r = run_and_signal({"-console", "-logfile", "-", "-directory", roms}, signo);
        EXPECT_TRUE(r.exited_with(255)) << r.status;
        std::string received = "Received signal " + std::to_string(signo) + ".\n";
        size_t at = r.out.find(received);
        ASSERT_NE(at, std::string::npos) << r.out;
        // The shutdown may log (the sound device closing) before its last newline.
        EXPECT_NE(r.out.find("\nExiting...\n", at), std::string::npos) << r.out;
        EXPECT_TRUE(r.sanitizer_clean()) << r.err;
    }
}

TEST_F(StartupTest, FaultSignalEndsAtOnceUnlessCoreDumpsAreWanted)
{
    std::string roms = make_rom_dir();
    {
        run_result_t r = run_and_signal({"-console", "-logfile", "-", "-directory", roms}, SIGSEGV);
        EXPECT_TRUE(r.exited_with(255)) << r.status;
        EXPECT_EQ(r.err, "Received signal 11.\n");
        // No shutdown ran: nothing is written back from a broken state.
        EXPECT_EQ(r.out.find("Exiting..."), std::string::npos) << r.out;
    }
    {
        // "-core" leaves the fault to the system (the sanitizer's own fault
        // handler is switched off so the default action shows).
        run_result_t r = run_and_signal({"-console", "-core", "-logfile", "-", "-directory", roms}, SIGSEGV,
                                        "handle_segv=0");
        EXPECT_TRUE(WIFSIGNALED(r.status)) << r.status;
        if (WIFSIGNALED(r.status)) {
            EXPECT_EQ(WTERMSIG(r.status), SIGSEGV);
        }
    }
}

} // namespace

// ---- files that are not regular files, and signals during the start ----

namespace {

// Kernel state of a process: in an open that waits for the other end of a
// FIFO (wchan "wait_for_partner"; where wchan is hidden, a sleeping openat).
bool blocked_in_fifo_open(pid_t pid)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    std::string wchan = read_file(proc + "/wchan");
    if (wchan == "wait_for_partner") {
        return true;
    }
    std::string syscall = read_file(proc + "/syscall");
    std::string stat = read_file(proc + "/stat");
    size_t paren = stat.rfind(')');
    bool sleeping = paren != std::string::npos && stat.compare(paren + 2, 1, "S") == 0;
    return (wchan.empty() || wchan == "0") && sleeping && syscall.rfind("257 ", 0) == 0;
}

} // namespace

TEST_F(StartupTest, SystemFileThatIsNotARegularFileFailsTheStartAtOnce)
{
    std::string roms = make_rom_dir();
    for (const special_file_t &s : special_files_make(dir.string())) {
        const std::string refusal = "`" + s.path + "' is not a regular file.\n";
        for (const char *option : {"-kernal", "-basic", "-chargen"}) {
            SCOPED_TRACE(std::string(s.kind) + " " + option);
            run_result_t r = run(telk_program, {"-console", "-directory", roms, option, s.path}, 10);
            EXPECT_FALSE(r.killed) << "the start hung";
            // Far below the 10 s a blocked open would take, with room for a
            // sanitizer build on a busy machine.
            EXPECT_LT(r.seconds, 5.0);
            EXPECT_TRUE(r.exited_with(255)) << r.status;
            EXPECT_NE(r.out.find(refusal), std::string::npos) << r.out;
            // The explanation of the failed load says the same.
            const bool dir_kind = std::string(s.kind) == "directory";
            EXPECT_NE(r.out.find(dir_kind ? ": a directory.\n" : ": not a regular file.\n"), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("Machine initialization failed."), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("\nExiting...\n"), std::string::npos) << r.out;
            EXPECT_TRUE(r.sanitizer_clean()) << r.err;
        }
        // A settings file is refused like a missing one: the start goes on
        // with the factory values (and fails here at the missing ROMs).
        SCOPED_TRACE(std::string(s.kind) + " -config");
        run_result_t r = run(telk_program, {"-console", "-config", s.path}, 10);
        EXPECT_FALSE(r.killed) << "the start hung";
        EXPECT_LT(r.seconds, 5.0);
        EXPECT_TRUE(r.exited_with(255)) << r.status;
        EXPECT_NE(r.out.find(refusal), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Reading configuration file"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Machine initialization failed."), std::string::npos) << r.out;
        EXPECT_TRUE(r.sanitizer_clean()) << r.err;
    }
}

// A 1 MB file that would expand to 1 GB: the start-up decodes it once, up
// to the limit, refuses it with a message, reaches its CPU loop at once,
// and a stop signal then leaves no temporary file behind.
TEST_F(StartupTest, AutostartOfAGzipBombIsRefusedOnceAndLeavesNothing)
{
    const std::string roms = make_rom_dir();
    const fs::path bomb = dir / "bomb.d64.gz";
    ASSERT_TRUE(test_support::write_gzip_bomb(bomb.string(), 1024));
    const fs::path temp = dir / "temp";
    fs::create_directories(temp);
    const char *old = getenv("TMPDIR");
    const std::string saved = old != nullptr ? old : "";
    setenv("TMPDIR", temp.c_str(), 1);
    run_result_t r =
        run_and_signal({"-console", "-logfile", "-", "-directory", roms, "-autostart", bomb.string()}, SIGTERM);
    if (old != nullptr) {
        setenv("TMPDIR", saved.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
    EXPECT_TRUE(r.exited_with(255)) << r.status;
    const std::string refusal = "expands to more than 64 MB";
    const size_t at = r.out.find(refusal);
    EXPECT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(refusal, at + 1), std::string::npos) << r.out;
    EXPECT_TRUE(fs::is_empty(temp)) << "temporary files left behind";
}

TEST_F(StartupTest, StopSignalWhileAStartUpStepBlocksEndsTheStartThroughTheShutdown)
{
    // The settings file names a FIFO nobody reads as the log file: opening
    // it blocks the start-up's logging step until the signal comes.
    fs::create_directories(dir / ".telk");
    write_file(dir / ".telk" / "telkrc", "[C64]\nLogFileName=\"log.fifo\"\n");
    ASSERT_EQ(mkfifo((dir / "log.fifo").c_str(), 0600), 0);
    for (int signo : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signo);
        pid_t pid = start_program(telk_program, {"-console"});
        bool blocked = false;
        for (int i = 0; i < 2000 && !blocked; i++) {
            blocked = blocked_in_fifo_open(pid);
            if (!blocked) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        EXPECT_TRUE(blocked) << "the start never reached the log file";
        kill(pid, signo);
        run_result_t r = finish_program(pid, std::chrono::steady_clock::now(), 5);
        EXPECT_FALSE(r.killed) << "the signal did not end the start";
        EXPECT_LT(r.seconds, 3.0);
        EXPECT_TRUE(r.exited_with(255)) << r.status;
        std::string received = "Received signal " + std::to_string(signo) + ".\n";
        size_t at = r.out.find(received);
        ASSERT_NE(at, std::string::npos) << r.out << r.err;
        EXPECT_NE(r.out.find("\nExiting...\n", at), std::string::npos) << r.out;
        // Nothing after the interrupted step ran.
        EXPECT_EQ(r.out.find("*** Telk Version"), std::string::npos) << r.out;
        EXPECT_TRUE(r.sanitizer_clean()) << r.err;
    }
}
