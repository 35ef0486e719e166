// The whole machine on the test ROM kit: boot to the prompt, the timing of
// the three video standards, the video-standard setting, snapshots that
// continue exactly like an uninterrupted run (the TOD mid-tenth too),
// refused snapshot versions, a failed snapshot write that keeps the earlier
// file, and the power-up pattern. Each boot runs in a child process of its
// own.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <csignal>
#include <fstream>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>

#include "core/snapshot.h"
#include "machine/c64timing.h"
#include "machine/c64glue.h"
#include "machine/c64mem.h"
#include "machine/c64cia.h"
#include "machine/cia.h"
#include "machine/mem.h"
#include "machine/vsync.h"
#include "machine_env.h"

namespace {

using machine_env::rom_dir_t;

constexpr uint8_t prompt[] = {0x12, 0x05, 0x01, 0x04, 0x19, 0x2E};   // "READY." in screen codes

bool prompt_shown(void)
{
    return memcmp(&c64mem_ram[0x0400], prompt, sizeof(prompt)) == 0 && c64mem_ram[0x0400 + sizeof(prompt)] == 0x20;
}

// Frame starts seen by frame pacing.
std::vector<uint32_t> frame_clocks;
void record_frame(struct video_canvas_s *, int)
{
    frame_clocks.push_back(maincpu_clk);
}

std::string read_file(const std::filesystem::path &p)
{
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

TEST(Machine, BootsFromResetToThePromptWithinTheFirstFrame)
{
    machine_env::run_in_child([] {
        rom_dir_t roms;
        ASSERT_EQ(machine_env::boot(roms.dir, {"-warp"}), 0);
        archdep_set_presync_callback(record_frame);
        // The CIA1 timer of the KERNAL interrupts every 16,422 cycles.
        constexpr uint32_t irq_period = 0x4025 + 1;
        int step = 0;
        bool before = true;
        bool after_one_frame = false;
        uint8_t jiffies_at[2] = {0, 0};
        machine_env::run(10, [&]() -> uint32_t {
            switch (step++) {
            case 0:
                // Just after the reset the screen still holds the power-up pattern.
                before = prompt_shown();
                EXPECT_EQ(c64mem_ram[0x0400], 0x00);
                return 19656;
            case 1:
                after_one_frame = prompt_shown();
                jiffies_at[0] = c64mem_ram[0xA2];
                return maincpu_clk + 10 * irq_period;
            default:
                jiffies_at[1] = c64mem_ram[0xA2];
                return 0;
            }
        });
        EXPECT_FALSE(before);
        EXPECT_TRUE(after_one_frame);
        EXPECT_EQ(static_cast<uint8_t>(jiffies_at[1] - jiffies_at[0]), 10);
        // Frame pacing saw every frame start, one frame apart (an alarm runs
        // at the first instruction boundary at or after its clock).
        uint32_t end_clk = maincpu_clk;
        ASSERT_EQ(frame_clocks.size(), end_clk / 19656);
        for (size_t k = 0; k < frame_clocks.size(); k++) {
            EXPECT_GE(frame_clocks[k], (k + 1) * 19656);
            EXPECT_LT(frame_clocks[k], (k + 1) * 19656 + 8);
        }
    });
}

TEST(Machine, TimingOfTheThreeVideoStandards)
{
    struct {
        const char *option;
        int cycles_per_line, lines_per_frame, cycles_per_frame, cycles_per_second;
        double refresh_rate;
        int frame_ticks;
        // The beam at two clocks: line 100 cycle 17 of the third frame, and
        // the last cycle of the first frame.
        uint32_t probe_clk[2];
        unsigned int probe_line[2], probe_cycle[2];
    } standards[] = {
        {"-pal", 63, 312, 19656, 985248, 50.124542124542124, 19950, {45629, 19655}, {100, 311}, {17, 62}},
        {"-ntsc", 65, 263, 17095, 1022730, 59.82626498976309, 16715, {40707, 17094}, {100, 262}, {17, 64}},
        {"-ntscold", 64, 262, 16768, 1022730, 60.99296278625955, 16395, {39953, 16767}, {100, 261}, {17, 63}},
    };
    for (const auto &s : standards) {
        SCOPED_TRACE(s.option);
        machine_env::run_in_child([&] {
            rom_dir_t roms;
            ASSERT_EQ(machine_env::boot(roms.dir, {s.option, "-warp"}), 0);
            EXPECT_EQ(machine_timing.cycles_per_line, s.cycles_per_line);
            EXPECT_EQ(machine_timing.lines_per_frame, s.lines_per_frame);
            EXPECT_EQ(machine_timing.cycles_per_frame, s.cycles_per_frame);
            EXPECT_EQ(machine_timing.cycles_per_second, s.cycles_per_second);
            EXPECT_DOUBLE_EQ(machine_timing.refresh_rate, s.refresh_rate);
            EXPECT_EQ(c64_get_cycles_per_second(), s.cycles_per_second);
            EXPECT_EQ(vsync_frame_ticks(), s.frame_ticks);

            archdep_set_presync_callback(record_frame);
            const uint32_t cpf = static_cast<uint32_t>(s.cycles_per_frame);
            machine_env::run(4 * cpf + 10, [] { return 0u; });
            // One frame start per frame (NTSC's frame pacing comes a few
            // lines into the frame, where its displayed lines end); each
            // seen at the first instruction boundary at or after its clock.
            ASSERT_EQ(frame_clocks.size(), 4u);
            for (size_t k = 1; k < frame_clocks.size(); k++) {
                int64_t apart = static_cast<int64_t>(frame_clocks[k]) - frame_clocks[0];
                EXPECT_GE(apart, static_cast<int64_t>(k * cpf) - 7);
                EXPECT_LE(apart, static_cast<int64_t>(k * cpf) + 7);
            }
            const uint32_t clk = maincpu_clk;
            for (int p = 0; p < 2; p++) {
                unsigned int line = 0;
                unsigned int cycle = 0;
                int half = 0;
                maincpu_clk = s.probe_clk[p];
                c64_monitor_get_line_cycle(&line, &cycle, &half);
                EXPECT_EQ(line, s.probe_line[p]) << s.probe_clk[p];
                EXPECT_EQ(cycle, s.probe_cycle[p]) << s.probe_clk[p];
                EXPECT_EQ(half, -1);
            }
            maincpu_clk = clk;
        });
    }
}

bool reset_pending(void)
{
    return (maincpu_int_status->global_pending_int & IK_RESET) != 0;
}

TEST(Machine, VideoStandardSettingAndTimingCodes)
{
    machine_env::run_in_child([] {
        rom_dir_t roms;
        ASSERT_EQ(machine_env::boot(roms.dir, {"-warp"}), 0);
        machine_env::run(100, [] {
            // The loop has taken the start's reset.
            EXPECT_FALSE(reset_pending());
            // The current value: nothing happens.
            EXPECT_EQ(resources_set_int("MachineVideoStandard", -1), 0);
            EXPECT_FALSE(reset_pending());
            // Unknown standards are refused and change nothing.
            for (int bad : {0, -4, 1}) {
                EXPECT_LT(resources_set_int("MachineVideoStandard", bad), 0) << bad;
            }
            EXPECT_FALSE(reset_pending());
            EXPECT_EQ(machine_timing.cycles_per_frame, 19656);
            // A new standard changes the timing and asks for a hard reset.
            EXPECT_EQ(resources_set_int("MachineVideoStandard", -2), 0);
            EXPECT_EQ(machine_timing.cycles_per_frame, 17095);
            EXPECT_TRUE(reset_pending());
            return 0u;
        });
        // Only the three border modes exist; a new one changes the timing.
        for (int bad : {3, -1, 4096}) {
            EXPECT_LT(resources_set_int("VICIIBorderMode", bad), 0) << bad;
        }
        maincpu_int_status->global_pending_int &= ~IK_RESET;
        EXPECT_EQ(resources_set_int("VICIIBorderMode", 2), 0);
        EXPECT_TRUE(reset_pending());
        EXPECT_EQ(machine_timing.cycles_per_frame, 17095);   // still NTSC
        // Combined codes carry the border mode in bits 12-13.
        struct {
            int code;
            int cycles_per_frame;
        } codes[] = {{-8194, 17095}, {-4097, 19656}, {-8195, 16768}, {-4098, 17095}, {-1, 19656}};
        for (const auto &c : codes) {
            c64_change_timing(c.code);
            EXPECT_EQ(machine_timing.cycles_per_frame, c.cycles_per_frame) << c.code;
        }
        // An unknown code keeps the timing and still resets.
        maincpu_int_status->global_pending_int &= ~IK_RESET;
        c64_change_timing(-5);
        EXPECT_EQ(machine_timing.cycles_per_frame, 19656);
        EXPECT_TRUE(reset_pending());
    });
}

// What must come out the same after a snapshot: registers, clock, RAM,
// colour RAM, both CIAs' registers and the jiffy clock.
struct machine_state_t {
    maincpu_regs_t regs;
    uint32_t clk;
    std::vector<uint8_t> ram;
    std::array<uint8_t, 0x400> colour;
    std::array<uint8_t, 32> cias;
};

machine_state_t capture(void)
{
    machine_state_t st;
    st.regs = maincpu_regs;
    st.clk = maincpu_clk;
    st.ram.assign(c64mem_ram, c64mem_ram + 0x10000);
    for (int i = 0; i < 0x400; i++) {
        st.colour[i] = c64mem_color_ram[i] & 0x0F;
    }
    for (int i = 0; i < 16; i++) {
        st.cias[i] = cia_peek(machine_context.cia1, static_cast<uint16_t>(i));
        st.cias[16 + i] = cia_peek(machine_context.cia2, static_cast<uint16_t>(i));
    }
    return st;
}

void expect_same(const machine_state_t &a, const machine_state_t &b)
{
    EXPECT_EQ(a.clk, b.clk);
    machine_env::expect_same_regs(a.regs, b.regs);
    EXPECT_TRUE(a.ram == b.ram);
    EXPECT_TRUE(a.colour == b.colour);
    EXPECT_TRUE(a.cias == b.cias);
}

TEST(Machine, SnapshotContinuesLikeTheUninterruptedRun)
{
    machine_env::run_in_child([] {
        rom_dir_t roms;
        ASSERT_EQ(machine_env::boot(roms.dir, {"-warp"}), 0);
        std::string file = (roms.dir / "machine.tsf").string();
        // Mid-line, mid-frame, between two timer interrupts.
        const uint32_t taken_at = 5 * 19656 + 1234;
        const uint32_t later = 7 * 19656 + 4321 - taken_at;
        uint32_t end_clk = 0;
        machine_state_t straight;
        machine_env::run(taken_at, [&]() -> uint32_t {
            if (end_clk == 0) {
                EXPECT_EQ(c64_snapshot_write(file.c_str(), 0, 0, 0), 0);
                end_clk = maincpu_clk + later;
                return end_clk;
            }
            straight = capture();
            return 0;
        });

        // A second run from a fresh reset: the snapshot puts the machine back
        // where it was taken.
        bool restored = false;
        machine_state_t resumed;
        machine_env::run(50, [&]() -> uint32_t {
            if (!restored) {
                restored = true;
                EXPECT_EQ(c64_snapshot_read(file.c_str(), 0), 0);
                EXPECT_FALSE(reset_pending());
                return end_clk;
            }
            resumed = capture();
            return 0;
        });
        ASSERT_TRUE(restored);
        EXPECT_GT(straight.ram[0xA2], 0);   // the interrupts kept running
        expect_same(straight, resumed);
    });
}

// The TOD counting from the mains, snapshot in the middle of a tenth: the
// restored machine's tenths fall on the same cycles, so the program timing
// them against CIA2 reads the same stopwatch values and the TOD the same
// time as in the run that went straight on.
TEST(Machine, SnapshotMidTenthKeepsTheTodOnItsCycles)
{
    const std::string program = read_file(std::filesystem::path(TELK_FIXTURE_DIR) / "cia_tod_rate.bin");
    ASSERT_FALSE(program.empty());
    machine_env::run_in_child([&] {
        rom_dir_t roms;
        ASSERT_EQ(machine_env::boot(roms.dir, {"-warp"}), 0);
        const std::string file = (roms.dir / "tod.tsf").string();
        int step = 0;
        uint32_t end_clk = 0;
        machine_state_t straight;
        machine_env::run(30000, [&]() -> uint32_t {
            switch (step++) {
            case 0:
                memcpy(&c64mem_ram[0xC000], program.data(), program.size());
                c64mem_ram[0xC0F0] = 0x00;      // 60 Hz divider: 6 pulses a tenth
                maincpu_regs.pc = 0xC000;
                return maincpu_clk + 400000;
            case 1:
                // Between two pulses, with pulses of this tenth counted.
                EXPECT_GT(machine_context.cia1->tod_prescaler, 0);
                EXPECT_NE(machine_context.cia1->tod_clk, maincpu_clk);
                EXPECT_EQ(c64_snapshot_write(file.c_str(), 0, 0, 0), 0);
                end_clk = maincpu_clk + 1100000;
                return end_clk;
            default:
                straight = capture();
                return 0;
            }
        });
        ASSERT_EQ(straight.ram[0xC0FC], 0xFF) << "the program did not finish";

        bool restored = false;
        machine_state_t resumed;
        machine_env::run(50, [&]() -> uint32_t {
            if (!restored) {
                restored = true;
                EXPECT_EQ(c64_snapshot_read(file.c_str(), 0), 0);
                return end_clk;
            }
            resumed = capture();
            return 0;
        });
        ASSERT_TRUE(restored);
        EXPECT_EQ(0, memcmp(&straight.ram[0xC0F8], &resumed.ram[0xC0F8], 5)) << "stopwatch readings";
        EXPECT_EQ(straight.clk, resumed.clk);
        EXPECT_EQ(straight.regs.pc, resumed.regs.pc);
        EXPECT_TRUE(straight.ram == resumed.ram);
        EXPECT_TRUE(straight.cias == resumed.cias) << "both CIAs' registers, the TOD's among them";
    });
}

TEST(Machine, SnapshotOfAnotherVersionIsRefusedWithASoftReset)
{
    machine_env::run_in_child([] {
        rom_dir_t roms;
        ASSERT_EQ(machine_env::boot(roms.dir, {"-warp"}), 0);
        machine_env::run(100, [&]() -> uint32_t {
            for (auto version : {std::pair<int, int>{1, 1}, {0, 9}}) {
                std::string file = (roms.dir / "old.tsf").string();
                snapshot_t *s = snapshot_create(file.c_str(), static_cast<uint8_t>(version.first),
                                                static_cast<uint8_t>(version.second), "C64");
                EXPECT_NE(s, nullptr);
                if (s == nullptr) {
                    return 0;
                }
                EXPECT_EQ(snapshot_close(s), 0);
                maincpu_int_status->global_pending_int &= ~IK_RESET;
                uint32_t clk = maincpu_clk;
                EXPECT_EQ(c64_snapshot_read(file.c_str(), 0), -1);
                EXPECT_TRUE(reset_pending());
                EXPECT_EQ(maincpu_clk, clk);
            }
            // A file that cannot be opened: -1 and nothing else.
            maincpu_int_status->global_pending_int &= ~IK_RESET;
            EXPECT_EQ(c64_snapshot_read((roms.dir / "missing.tsf").c_str(), 0), -1);
            EXPECT_FALSE(reset_pending());
            return 0u;
        });
    });
}

TEST(Machine, FailedSnapshotWriteKeepsTheEarlierFile)
{
    machine_env::run_in_child([] {
        rom_dir_t roms;
        ASSERT_EQ(machine_env::boot(roms.dir, {"-warp"}), 0);
        std::filesystem::path file = roms.dir / "keep.tsf";
        machine_env::run(2000, [&]() -> uint32_t {
            EXPECT_EQ(c64_snapshot_write(file.c_str(), 0, 0, 0), 0);
            std::string earlier = read_file(file);
            EXPECT_GT(earlier.size(), 0x10000u);
            // Writes stop at 16 KB: the memory module cannot be written.
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit = {0x4000, 0x4000};
            struct rlimit old;
            getrlimit(RLIMIT_FSIZE, &old);
            limit.rlim_max = old.rlim_max;
            EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
            EXPECT_EQ(c64_snapshot_write(file.c_str(), 0, 0, 0), -1);
            setrlimit(RLIMIT_FSIZE, &old);
            EXPECT_EQ(read_file(file), earlier);
            // Nothing else was left beside it.
            int entries = 0;
            for (const auto &e : std::filesystem::directory_iterator(roms.dir)) {
                (void)e;
                entries++;
            }
            EXPECT_EQ(entries, 4);   // the three ROMs and the snapshot
            return 0u;
        });
    });
}

TEST(Machine, PowerUpPattern)
{
    machine_env::run_in_child([] {
        rom_dir_t roms;
        ASSERT_EQ(machine_env::boot(roms.dir, {"-warp"}), 0);
        struct {
            int start, value_invert, pattern_invert;
            std::vector<uint8_t> expected;
        } cases[] = {
            {0, 0, 0, std::vector<uint8_t>(16, 0x00)},
            {0x5A, 0, 0, std::vector<uint8_t>(16, 0x5A)},
            // Both inversions at n = 8 cancel.
            {0, 4, 8, {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
            {0, 2, 0, {0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF}},
            {0xFF, 0, 3, {0xFF, 0xFF, 0xFF, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0}},
        };
        for (const auto &c : cases) {
            ASSERT_EQ(resources_set_int("RAMInitStartValue", c.start), 0);
            ASSERT_EQ(resources_set_int("RAMInitValueInvert", c.value_invert), 0);
            ASSERT_EQ(resources_set_int("RAMInitPatternInvert", c.pattern_invert), 0);
            std::vector<uint8_t> mem(16, 0x77);
            ram_init_pattern(mem.data(), 16);
            EXPECT_EQ(mem, c.expected) << c.start << " " << c.value_invert << " " << c.pattern_invert;
        }
        // The start value is clamped.
        int value = 0;
        for (auto c : {std::pair<int, int>{300, 255}, {-5, 0}, {128, 128}}) {
            ASSERT_EQ(resources_set_int("RAMInitStartValue", c.first), 0);
            resources_get_int("RAMInitStartValue", &value);
            EXPECT_EQ(value, c.second);
        }
        // Factory values: 64 bytes of $00, 64 of $FF, and so on; a hard
        // reset writes the pattern into RAM.
        resources_set_int("RAMInitStartValue", 0);
        resources_set_int("RAMInitValueInvert", 64);
        resources_set_int("RAMInitPatternInvert", 0);
        machine_perform_reset(MACHINE_RESET_MODE_HARD);
        EXPECT_EQ(c64mem_ram[0x3F], 0x00);
        EXPECT_EQ(c64mem_ram[0x40], 0xFF);
        EXPECT_EQ(c64mem_ram[0x7F], 0xFF);
        EXPECT_EQ(c64mem_ram[0x80], 0x00);
        EXPECT_EQ(c64mem_ram[0xFFFF], 0xFF);
    });
}

TEST(Machine, TunePlayTimePassesThirtyTwoBits)
{
    machine_env::run_in_child([] {
        rom_dir_t roms;
        ASSERT_EQ(machine_env::boot(roms.dir, {"-warp"}), 0);
        // Two hours at 50 frames a second: frames x cycles per frame is
        // beyond 32 bits.
        EXPECT_EQ(c64_tune_play_seconds(360000), 7182u);   // 360000 / 50.1245 Hz
        EXPECT_EQ(c64_tune_play_seconds(50), 0u);
        EXPECT_EQ(c64_tune_play_seconds(51), 1u);
    });
}

TEST(Machine, DatasetteAndPrinterHandshakesReachTheCiaFlagInputs)
{
    machine_env::run_in_child([] {
        rom_dir_t roms;
        ASSERT_EQ(machine_env::boot(roms.dir, {"-warp"}), 0);
        machine_env::run(30000, [] {
            cia_context_t *cia1 = machine_context.cia1;
            cia_context_t *cia2 = machine_context.cia2;
            // No interrupt source of CIA1 enabled: a tape pulse sets FLAG only.
            cia1_store(0xDC0D, 0x7F);
            cia1_read(0xDC0D);
            c64_datasette_flag_pulse(0, 0);
            EXPECT_EQ(cia_peek(cia1, CIA_ICR) & 0x9F, 0x10);
            EXPECT_EQ(cia1->irq_asserted, 0);
            // With FLAG enabled the pulse interrupts.
            cia1_read(0xDC0D);
            cia1_store(0xDC0D, 0x90);
            c64_datasette_flag_pulse(0, 0);
            EXPECT_EQ(cia_peek(cia1, CIA_ICR) & 0x90, 0x90);
            EXPECT_NE(cia1->irq_asserted, 0);

            // The user-port printer's busy line: strobe 0 does nothing.
            cia2_read(0xDD0D);
            c64_printer_userport_busy(0);
            EXPECT_EQ(cia_peek(cia2, CIA_ICR) & 0x10, 0);
            c64_printer_userport_busy(1);
            EXPECT_EQ(cia_peek(cia2, CIA_ICR) & 0x10, 0x10);
            return 0u;
        });
    });
}

TEST(Machine, ProgramRunsTheTestKitUntilItIsStopped)
{
    rom_dir_t roms;
    std::string log = (roms.dir / "log.txt").string();
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDOUT_FILENO);
        dup2(fd, STDERR_FILENO);
        if (chdir(roms.dir.c_str()) != 0) {
            _exit(127);
        }
        execl(TELK_PROGRAM, "telk", "-console", "-logfile", "-", "-directory", roms.dir.c_str(), nullptr);
        _exit(127);
    }
    // Still running after a while: the machine paces its frames.
    int status = 0;
    bool running = false;
    for (int i = 0; i < 100 && !running; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        running = read_file(log).find("Main CPU: RESET.") != std::string::npos;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0);
    kill(pid, SIGTERM);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(running);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << status;
    std::string out = read_file(log);
    EXPECT_NE(out.find("Received signal 15."), std::string::npos) << out;
    EXPECT_NE(out.find("\nExiting..."), std::string::npos) << out;
    EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << out;
}

} // namespace

namespace {

std::vector<std::string> jam_texts;
std::vector<int> jam_answers;

int scripted_jam_question(const char *text)
{
    jam_texts.push_back(text);
    const int answer = jam_answers.empty() ? -1 : jam_answers.front();
    if (!jam_answers.empty()) {
        jam_answers.erase(jam_answers.begin());
    }
    return answer;
}

} // namespace

// The JAM question: each answer's action; "stay" stops the asking until
// the next reset of any kind.
TEST(MachineJam, AnswersAndTheDoNotAskFlag)
{
    machine_set_jam_question(scripted_jam_question);
    machine_perform_reset(-1);   // no reset, only the flag cleared
    jam_texts.clear();
    jam_answers = {0, 1, 2, 7};
    EXPECT_EQ(machine_jam_dialog("   Main CPU: JAM at $%04X   ", 0x0402u), JAM_RESET);
    EXPECT_EQ(machine_jam_dialog("x"), JAM_HARD_RESET);
    EXPECT_EQ(machine_jam_dialog("x"), JAM_MONITOR);
    EXPECT_EQ(machine_jam_dialog("x"), JAM_NONE);   // 7: stay, and ask no more
    jam_answers = {0};
    EXPECT_EQ(machine_jam_dialog("x"), JAM_NONE);
    ASSERT_EQ(jam_texts.size(), 4u);
    EXPECT_EQ(jam_texts[0], "   Main CPU: JAM at $0402   ");

    machine_perform_reset(-1);
    EXPECT_EQ(machine_jam_dialog("%s CPU: JAM at $%04X  ", "8", 0xFE00u), JAM_RESET);
    ASSERT_EQ(jam_texts.size(), 5u);
    EXPECT_EQ(jam_texts[4], "8 CPU: JAM at $FE00  ");

    // The handheld asks nobody: the first JAM stays and the flag is set.
    machine_set_jam_question(nullptr);
    machine_perform_reset(-1);
    EXPECT_EQ(machine_jam_dialog("x"), JAM_NONE);
    machine_set_jam_question(scripted_jam_question);
    jam_answers = {0};
    EXPECT_EQ(machine_jam_dialog("x"), JAM_NONE);
    EXPECT_EQ(jam_texts.size(), 5u);
    machine_perform_reset(-1);
    machine_set_jam_question(nullptr);
}
