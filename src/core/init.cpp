/*
 * init.cpp - the start-up sequence and its three fixed lists.
 *
 * main_program scans the arguments for the mode switches, creates the
 * shared machine objects, registers every component's settings and then
 * its options (the registration order is the order of the help list and
 * of option matching), applies factory values and the settings file,
 * parses the command line, initialises every component and enters the
 * main CPU loop. Every way out after the exit handler is registered runs
 * the whole shutdown list.
 */
#include "core/init.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <libintl.h>

#include "core/archdep.h"
#include "core/cmdline.h"
#include "core/debug.h"
#include "core/event.h"
#include "core/lib.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/romset.h"
#include "core/sysfile.h"
#include "drive/drive.h"
#include "frontend/gp2x_canvas.h"
#include "frontend/ui.h"
#include "machine/joystick.h"
#include "machine/kbdbuf.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "machine/maincpu.h"
#include "monitor/monitor.h"
#include "storage/attach.h"
#include "storage/autostart.h"
#include "storage/diskimage.h"
#include "storage/fliplist.h"
#include "storage/fsdevice.h"
#include "storage/serial.h"
#include "storage/vdrive.h"
#include "video/gfxoutput.h"
#include "video/palette.h"
#include "video/screenshot.h"

int console_mode;
int video_disabled_mode;
int zund_mode;

namespace {

struct init_step_t {
    int (*func)(void);
    const char *label;
    bool skip_in_zund_mode;      // options only: not registered for the tune player
};

int register_registry_settings(void)
{
    return resources_init(MACHINE_NAME);
}

// The settings registration list. The first row is the registry itself,
// whose failure has its own message.
constexpr init_step_t settings_list[] = {
    {register_registry_settings, nullptr, false},
    {log_register_settings, "log", false},
    {sysfile_resources_init, "system file locator", false},
    {autostart_resources_init, "autostart", false},
    {romset_register_settings, "romset", false},
    {ui_resources_init, "UI", false},
    {fliplist_resources_init, "flip list", false},
    {attach_resources_init, "file system", false},
    {fsdevice_resources_init, "file system device", false},
    {diskimage_resources_init, "disk image", false},
    {event_register_settings, "event", false},
    {debug_register_settings, "debug", false},
    {c64_resources_init, "machine", false},
    {joystick_resources_init, "joystick", false},
    {ram_resources_init, "RAM", false},
    {gfxoutput_resources_init, "GFXOUTPUT", false},
};

// The options registration list; the first row is the option registry.
constexpr init_step_t options_list[] = {
    {cmdline_init, nullptr, false},
    {log_register_options, "log", false},
    {init_register_startup_options, "main", false},
    {sysfile_cmdline_options_init, "system file locator", false},
    {ui_cmdline_options_init, "UI", true},
    {autostart_cmdline_options_init, "autostart", false},
    {fliplist_cmdline_options_init, "flip list", false},
    {attach_cmdline_options_init, "attach", true},
    {diskimage_cmdline_options_init, "disk image", true},
    {event_register_options, "event", false},
    {mon_cmdline_options_init, "monitor", false},
    {c64_cmdline_options_init, "machine", false},
    {fsdevice_cmdline_options_init, "file system", true},
    {archdep_joystick_register_options, "joystick", true},
    {kbdbuf_cmdline_options_init, "keyboard", true},
    {ram_cmdline_options_init, "RAM", true},
    {gfxoutput_cmdline_options_init, "GFXOUTPUT", true},
};

// Test hook: the component with this label fails its registration. A
// fixed buffer, so that nothing is left to free when the start fails.
char failing_component[64];

bool fails_for_tests(const char *label)
{
    return failing_component[0] != '\0' && label != nullptr && strcmp(label, failing_component) == 0;
}

// The tune player forces these instead of reading the settings file.
struct zund_setting_t {
    const char *name;
    int value;
};
constexpr zund_setting_t zund_settings[] = {
    {"Drive8Type", 0},
    {"Sound", 1},
    {"SidEngine", 1},
    {"SidModel", 0},
    {"SidFilters", 1},
    {"SoundSampleRate", 44100},
    {"SoundSpeedAdjustment", 2},
    {"SoundBufferSize", 1000},
    {"SoundSuspendTime", 0},
};

// Between the steps of the start-up: a stop signal that arrived during
// the last one ends the program here, through the exit handler.
void step_done(void)
{
    archdep_signal_poll();
}

void scan_mode_switches(int argc, char **argv)
{
    for (int i = 0; i < argc; i++) {
        if (argv[i] == nullptr) {
            break;
        }
        if (strcmp(argv[i], "-console") == 0) {
            console_mode = 1;
            video_disabled_mode = 1;
        } else if (strcmp(argv[i], "-zund") == 0) {
            zund_mode = 1;
            video_disabled_mode = 1;
        } else if (strcmp(argv[i], "-config") == 0) {
            if (i + 1 < argc && argv[i + 1] != nullptr) {
                resources_set_config_file_name(argv[i + 1]);
                i++;
            }
        }
    }
}

} // namespace

void init_set_failing_component_for_tests(const char *label)
{
    failing_component[0] = '\0';
    if (label != nullptr) {
        strncat(failing_component, label, sizeof(failing_component) - 1);
    }
}

void init_resource_failure(const char *module)
{
    archdep_startup_error("Cannot initialize %s resources.\n", module);
}

void init_cmdline_failure(const char *module)
{
    archdep_startup_error("Cannot initialize %s command-line options.\n", module);
}

void init_set_console_mode(void)
{
    console_mode = 1;
}

int init_register_all_settings(void)
{
    for (const init_step_t &step : settings_list) {
        if (step.func() < 0 || fails_for_tests(step.label)) {
            if (step.label == nullptr) {
                archdep_startup_error("Cannot initialize resource handling.\n");
            } else {
                init_resource_failure(step.label);
            }
            return -1;
        }
    }
    return 0;
}

int init_register_all_options(void)
{
    for (const init_step_t &step : options_list) {
        if (step.skip_in_zund_mode && zund_mode) {
            continue;
        }
        if (step.func() < 0 || fails_for_tests(step.label)) {
            if (step.label == nullptr) {
                archdep_startup_error("Cannot initialize command-line handling.\n");
            } else {
                init_cmdline_failure(step.label);
            }
            return -1;
        }
    }
    return 0;
}

int init_subsystems(void)
{
    int core_dump = 0;
    resources_get_int("DoCoreDump", &core_dump);
    archdep_signals_init(core_dump);

    romset_init();
    if (!video_disabled_mode) {
        palette_init();
    }
    if (!zund_mode) {
        gfxoutput_init();
        screenshot_init();
        drive_setup_alarms_all();
    }
    serial_device_init();
    maincpu_init();
    event_init();
    if (machine_init() < 0) {
        log_error(LOG_DEFAULT, "Machine initialization failed.");
        return -1;
    }
    if (!zund_mode && archdep_console_init() < 0) {
        log_error(LOG_DEFAULT, "Console initialization failed.");
        return -1;
    }
    keyboard_init();
    if (!video_disabled_mode) {
        joystick_init();
    }
    if (!zund_mode) {
        diskimage_init();
        vdrive_init();
    }
    if (ui_init_complete() < 0) {
        return -1;
    }
    return 0;
}

int main_program(int argc, char **argv)
{
    scan_mode_switches(argc, argv);

    setlocale(LC_ALL, "");
    bindtextdomain("telk", "/usr/local/share/locale");
    textdomain("telk");

    archdep_init(&argc, argv);

    if (atexit(archdep_exit_handler) != 0) {
        archdep_startup_error("atexit");
        return -1;
    }
    // From here a stop signal ends the start through the exit handler: at
    // the next poll between the steps below (each step_done), even when
    // the step it interrupted was blocked.
    archdep_signals_init_startup();

    maincpu_int_status_alloc();
    c64_setup_chip_contexts();
    drive_contexts_allocate();
    machine_early_init();
    sysfile_init(MACHINE_NAME);
    gfxoutput_early_init();
    step_done();

    if (init_register_all_settings() < 0) {
        return -1;
    }
    if (init_register_all_options() < 0) {
        return -1;
    }
    step_done();
    if (resources_set_defaults() < 0) {
        archdep_startup_error("Cannot set defaults.\n");
        return -1;
    }
    step_done();

    if (!console_mode && ui_init() < 0) {
        archdep_startup_error("Cannot initialize the UI.\n");
        return -1;
    }
    step_done();

    if (zund_mode) {
        for (const zund_setting_t &s : zund_settings) {
            resources_set_int(s.name, s.value);
        }
    } else if (int loaded = resources_load(nullptr); loaded == -1 || loaded == -3) {
        // A missing file or section is not reported: the factory values
        // stand in for it. A file with some invalid lines (-2) keeps its
        // valid settings; the invalid lines were logged.
        if (resources_set_defaults() < 0) {
            archdep_startup_error("Cannot set defaults.\n");
            return -1;
        }
    }
    step_done();

    if (log_init() < 0) {
        archdep_startup_error("Cannot startup logging system.\n");
    }
    step_done();

    if (init_parse_command_line(argc, argv) < 0) {
        return -1;
    }
    step_done();

    log_message(LOG_DEFAULT, "\n*** Telk Version %s ***", TELK_VERSION);

    if (!console_mode) {
        if (ui_init_finish() < 0) {
            return -1;
        }
        if (gp2x_video_init() < 0) {
            return -1;
        }
        step_done();
    }

    if (init_check_psid_file() < 0) {
        return -1;
    }
    step_done();
    if (init_subsystems() < 0) {
        return -1;
    }
    step_done();
    init_attach_command_line_images();
    step_done();

    log_message(LOG_DEFAULT, "Main CPU: starting at ($FFFC).");
    maincpu_mainloop();
    // The loop leaves only through exit.
    return -1;
}
