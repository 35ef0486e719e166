// A whole machine for tests and benchmarks: the start-up sequence of the
// program up to the CPU loop, with the test ROM kit as the system files,
// and a way to run the CPU loop to chosen clocks and act there with the
// registers exported (as the menu and the monitor do).
//
// The machine is process-wide state that is built once per process.
#pragma once

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/archdep.h"
#include "core/cmdline.h"
#include "core/init.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/sysfile.h"
#include "drive/drive.h"
#include "machine/alarm.h"
#include "machine/c64.h"
#include "machine/interrupt.h"
#include "machine/machine.h"
#include "machine/maincpu.h"
#include "video/gfxoutput.h"
#include "../support/temp_dir.h"

namespace machine_env {

// A private directory with the test ROM kit under the names the machine
// loads by default. Removed by the destructor.
struct rom_dir_t {
    test_support::temp_dir tmp{"machine"};
    std::filesystem::path dir = tmp.path();
    rom_dir_t()
    {
        if (!tmp.made()) {
            return;
        }
        std::filesystem::path fixtures(TELK_FIXTURE_DIR);
        std::filesystem::copy_file(fixtures / "testkernal.bin", dir / "kernal");
        std::filesystem::copy_file(fixtures / "testbasic.bin", dir / "basic");
        std::filesystem::copy_file(fixtures / "testchargen.bin", dir / "chargen");
    }
};

// The start-up of the program without the front end (console mode), with
// the ROM kit in rom_dir and the extra options; 0 when the machine is ready
// for its CPU loop.
inline int boot(const std::string &rom_dir, std::vector<std::string> options = {})
{
    static std::vector<std::string> args;
    static std::vector<char *> argv;
    args = {"telk", "-directory", rom_dir};
    args.insert(args.end(), options.begin(), options.end());
    argv.clear();
    for (std::string &a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    int argc = static_cast<int>(args.size());

    console_mode = 1;
    // The program starts at clock 0: the chips set their alarms from it
    // while they start, whatever clock an earlier test in the process left.
    maincpu_clk = 0;
    archdep_init(&argc, argv.data());
    maincpu_int_status_alloc();
    c64_setup_chip_contexts();
    drive_contexts_allocate();
    machine_early_init();
    sysfile_init(MACHINE_NAME);
    gfxoutput_early_init();
    if (init_register_all_settings() < 0 || init_register_all_options() < 0 || resources_set_defaults() < 0) {
        return -1;
    }
    if (init_parse_command_line(argc, argv.data()) < 0) {
        return -1;
    }
    if (init_subsystems() < 0) {
        return -1;
    }
    return 0;
}

// ---- running to checkpoints -------------------------------------------------

inline std::function<uint32_t()> checkpoint_fn;
inline alarm_t *checkpoint_alarm;
inline std::jmp_buf leave_loop;

inline void checkpoint_trap(uint16_t, void *)
{
    uint32_t next = checkpoint_fn();
    if (next == 0) {
        std::longjmp(leave_loop, 1);
    }
    alarm_set(checkpoint_alarm, next);
}

inline void checkpoint_alarm_cb(uint32_t, void *)
{
    alarm_unset(checkpoint_alarm);
    interrupt_request_trap(checkpoint_trap, nullptr);
}

// Runs the CPU loop from its reset. At the first instruction boundary at or
// after first_clk, and then after each clock it returns, at_checkpoint runs
// with the registers exported in maincpu_regs; returning 0 leaves the loop.
// A checkpoint may read a snapshot: the loop then goes on from it.
inline void run(uint32_t first_clk, std::function<uint32_t()> at_checkpoint)
{
    checkpoint_fn = std::move(at_checkpoint);
    if (checkpoint_alarm == nullptr) {
        checkpoint_alarm = alarm_new(maincpu_alarm_context, "Checkpoint", checkpoint_alarm_cb, nullptr);
    }
    alarm_set(checkpoint_alarm, first_clk);
    // The loop takes its reset (clock 6) before the first checkpoint.
    maincpu_clk = 0;
    if (setjmp(leave_loop) == 0) {
        maincpu_mainloop();
    }
}

} // namespace machine_env
