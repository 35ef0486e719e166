/*
 * drive.cpp - true drive emulation of units 8 to 11: the drive records, the
 * settings of the drive core, start-up, enabling and disabling, model
 * changes, the catch-up of every frame and the LED and track reports.
 *
 * The drive families (only the serial-bus one for now) are reached through
 * the machine's drive hooks. A unit without a running true drive is served
 * by the virtual devices as before.
 */
#include "drive/drive.h"

#include <cstdio>
#include <cstring>

#include "cartridge/cartridge.h"
#include "core/cmdline.h"
#include "core/lib.h"
#include "core/log.h"
#include "core/resources.h"
#include "drive/drivecpu.h"
#include "drive/driveimage.h"
#include "drive/drivemodel.h"
#include "drive/drivetypes.h"
#include "drive/iecbus.h"
#include "drive/iecdrive.h"
#include "drive/rotation.h"
#include "frontend/ui.h"
#include "machine/c64glue.h"
#include "machine/maincpu.h"
#include "storage/attach.h"
#include "storage/gcr.h"
#include "storage/diskimage.h"
#include "storage/vdrive.h"

// Keeps the four drive contexts, indexed by unit minus 8, and turns settings into drive state. The
// contexts must be allocated before start-up, while the resource setters may run before or after
// it: what they record early, drive_init checks against the loaded ROMs and starts. From then on
// time reaches the drives lazily, as looks at the bus and the end of a frame call drivecpu_run to
// catch a drive up with the main clock. A drive runs only while the core is started, true
// emulation is on, its enable flag is set and it has a model.
drive_context_t *drive_context[DRIVE_NUM];

namespace {

// The drives' own clocks. Each context holds a pointer to its entry, shared by its CPU, disk
// rotation and chips, so the entries must outlive the contexts.
uint32_t drive_clk[DRIVE_NUM];
int initialised;
int rom_loading;
int true_emulation;
int drive_type[DRIVE_NUM];
int extend_policy[DRIVE_NUM];
int led_colour[DRIVE_NUM];
log_t drive_log = -1;

constexpr int listed_models[] = {DRIVE_TYPE_1001, DRIVE_TYPE_1541, DRIVE_TYPE_1541II, DRIVE_TYPE_1551,
                                 DRIVE_TYPE_1570, DRIVE_TYPE_1571, DRIVE_TYPE_1571CR, DRIVE_TYPE_1581,
                                 DRIVE_TYPE_2031, DRIVE_TYPE_2040, DRIVE_TYPE_3040, DRIVE_TYPE_4040,
                                 DRIVE_TYPE_8050, DRIVE_TYPE_8250};

bool listed(int model)
{
    for (int m : listed_models) {
        if (m == model) {
            return true;
        }
    }
    return false;
}


void mem_init_hook(drive_context_t *drv, int model)
{
    c64_drive_mem_init(drv, static_cast<unsigned int>(model));
}

// The enable flag alone is not enough: it can be set before start-up, when no ROM is loaded yet.
bool running(const drive_context_t *drv)
{
    return initialised && true_emulation && drv->drive->enable && drv->drive->type != DRIVE_TYPE_NONE;
}

// Sends one mask for all units, bit 0 for unit 8: with units 8 and 10 running it is 1 | 4 = 5. It
// has to be called after an enable flag changes, as the mask is built from the flags.
void report_leds(void)
{
    unsigned int mask = 0;
    for (int dnr = 0; dnr < DRIVE_NUM; dnr++) {
        if (drive_context[dnr] == nullptr) {
            continue;
        }
        drive_t *drive = drive_context[dnr]->drive;
        if (running(drive_context[dnr])) {
            mask |= 1u << dnr;
            // No real LED or track value is -1, so the next update_drive_ui shows both again.
            drive->old_led_status = -1;
            drive->old_half_track = -1;
        }
    }
    ui_enable_drive_leds(mask, led_colour);
}

void set_led_colour(int model, int dnr)
{
    led_colour[dnr] = model == DRIVE_TYPE_1541II || model == DRIVE_TYPE_1581 ? 1 : 0;
}

// Sets the model through its resource, so that set_drive_type does the whole change and the
// setting agrees with the drive. The name must match the one built in drive_type_resources_init:
// dnr 1 gives Drive9Type.
void set_unit_type_setting(int dnr, int model)
{
    char name[32];
    snprintf(name, sizeof name, "Drive%dType", dnr + 8);
    resources_set_int(name, model);
}

// Rebuilds a drive as the given model. The ROM check comes first, so a model without a ROM returns
// -1 with the drive untouched.
int drive_set_type(int model, drive_context_t *drv)
{
    if (c64_drive_rom_check_loaded(static_cast<unsigned int>(model)) < 0) {
        return -1;
    }
    drive_t *drive = drv->drive;
    // The disk is turned up to the present while the old model and clock rate still hold; both
    // change below.
    if (drive->byte_ready_active == BRA_ROTATING) {
        rotation_rotate_disk(drive);
    }
    drive->side = 0;
    drive->type = model;
    if (!via2d_in_model(model)) {
        // No VIA2 turns this model's disk or puts a byte-ready edge on V;
        // a 1541 switched away from while it read left both on.
        drive->byte_ready_active = 0;
        drive->byte_ready_edge = 0;
    }
    drivecpu_set_frequency(drv, model == DRIVE_TYPE_1551 || model == DRIVE_TYPE_1581 ? 2 : 1);
    c64_drive_rom_setup_image(static_cast<unsigned int>(drv->mynumber));
    set_led_colour(model, drv->mynumber);
    // Makes the new memory map, sets the drive level with the main clock and requests a CPU reset,
    // so the new model starts from its own reset vector. The ROM image and the frequency are in
    // place by then.
    drivecpu_setup_for_model(drv, model, maincpu_clk);
    drive_set_half_track(drive->current_half_track, drive);
    return 0;
}

// Finishes switching a drive on; the caller has already set the enable flag. With true emulation
// off or no model there is nothing to do and that counts as success, while a call before start-up
// gives -1.
int drive_enable(drive_context_t *drv)
{
    if (!initialised) {
        return -1;
    }
    drive_t *drive = drv->drive;
    if (!true_emulation || drive->type == DRIVE_TYPE_NONE) {
        return 0;
    }
    // The disk is read again: the virtual drive may have written to it
    // while the true drive was off. The drive sees it as put in anew.
    const unsigned int unit = static_cast<unsigned int>(drv->mynumber) + 8;
    vdrive_t *vdrive = attach_get_vdrive(unit);
    if (vdrive != nullptr && vdrive->image != nullptr) {
        drive_image_attach(vdrive->image, unit);
    }
    // A drive that has fallen far behind would otherwise run all the missed cycles at its next
    // catch-up.
    drivecpu_skip_stale_cycles(drv, maincpu_clk);
    report_leds();
    return 0;
}

void drive_disable(drive_context_t *drv)
{
    // Cleared first, because report_leds below leaves out drives by this flag.
    drv->drive->enable = 0;
    if (initialised) {
        c64_drive_port_default(drv);
        drive_gcr_flush(drv->drive);
    }
    report_leds();
}

int set_true_emulation(int value, void *)
{
    // Any non-zero value counts as on and is kept as 1.
    true_emulation = value ? 1 : 0;
    c64_bus_set_truedrive(true_emulation);
    if (!initialised) {
        // Start-up sets the models and this in any order: a drive with a
        // model runs once the core starts whichever came first.
        for (drive_context_t *drv : drive_context) {
            if (drv != nullptr) {
                drv->drive->enable = true_emulation && drv->drive->type != DRIVE_TYPE_NONE;
            }
        }
        return 0;
    }
    if (true_emulation) {
        // All flags are set before any drive_enable, whose LED report looks at every drive.
        // Setting the clocks level here means that the time spent switched off is never run.
        for (drive_context_t *drv : drive_context) {
            if (drv->drive->type != DRIVE_TYPE_NONE) {
                drv->drive->enable = 1;
                drivecpu_sync_to_now(drv, maincpu_clk);
                c64_bus_set_drive_type(static_cast<unsigned int>(drv->mynumber) + 8,
                                       drive_type_fits_bus(drv->drive->type, 0, DRIVE_BUS_IEC) ? 1 : 0);
            }
        }
        for (drive_context_t *drv : drive_context) {
            drive_enable(drv);
        }
    } else {
        for (drive_context_t *drv : drive_context) {
            const unsigned int unit = static_cast<unsigned int>(drv->mynumber) + 8;
            // Comes before the BAM is read again, since it flushes the drive's GCR data.
            drive_disable(drv);
            c64_bus_set_drive_type(unit, 0);
            vdrive_t *vdrive = attach_get_vdrive(unit);
            if (vdrive != nullptr && vdrive->image != nullptr) {
                // The drive may have written to the disk.
                vdrive_bam_reread_bam(unit);
            }
        }
    }
    return 0;
}

// The drive index travels in param, not in the value. A policy outside 0 to 2 is refused and the
// old one stays; a valid one goes into the setting and, if the drive exists, into its record.
int set_extend_policy(int value, void *param)
{
    const int dnr = static_cast<int>(reinterpret_cast<intptr_t>(param));
    if (value < 0 || value > 2) {
        return -1;
    }
    extend_policy[dnr] = value;
    if (drive_context[dnr] != nullptr) {
        drive_context[dnr]->drive->extend_image_policy = value;
    }
    return 0;
}

// Settles which model the unit really gets before changing anything in its drive: IEEE-488 models
// are refused above unit 9, a model without its bus is replaced, and a dual drive rules out
// others. Only then are the type, enable flag, ROM and memory map changed. A return of -1 leaves
// this drive's old model in force.
int set_drive_type(int model, void *param)
{
    const int dnr = static_cast<int>(reinterpret_cast<intptr_t>(param));
    if (dnr < 0 || dnr >= DRIVE_NUM) {
        return -1;
    }
    drive_context_t *drv = drive_context[dnr];
    if (drv == nullptr) {
        drive_type[dnr] = model;   // no drives made (a tool or a test): only kept
        return 0;
    }
    drive_t *drive = drv->drive;
    const unsigned int unit = static_cast<unsigned int>(dnr) + 8;
    if (drive_type_is_ieee(model) && unit > 9) {
        // The unit pins of these drives say only 8 or 9: one here would
        // answer as another unit.
        log_error(drive->log != -1 ? drive->log : drive_log,
                  "Drive type %d is an IEEE-488 drive: only units 8 and 9 can have one, not unit %u.", model, unit);
        return -1;
    }
    const unsigned int busses = drive_available_busses();
    if (!drive_type_fits_bus(model, unit, busses)) {
        // A model whose bus is absent is replaced, not refused. As drive_available_busses always
        // includes the serial bus, the replacement is a 1541: asking for a 2031 on unit 8 without
        // the IEEE-488 interface gives a 1541.
        model = (busses & DRIVE_BUS_IEC) ? DRIVE_TYPE_1541 : (busses & DRIVE_BUS_IEEE488) ? DRIVE_TYPE_2031 : 0;
    }
    if (dnr == 0 && drive_type_is_dual(model)) {
        log_warning(drive->log, "Dual disk drive disables second emulated drive");
        // This runs the present setter again for unit 9, which is switched off before unit 8
        // becomes the dual drive.
        set_unit_type_setting(1, DRIVE_TYPE_NONE);
    } else if (dnr > 0 && drive_context[0]->drive->enable && drive_type_is_dual(drive_context[0]->drive->type)) {
        log_warning(drive->log, "Dual disk drive disables second emulated drive");
        model = DRIVE_TYPE_NONE;
    }
    if (model == DRIVE_TYPE_NONE) {
        drive_type[dnr] = 0;
        drive->type = 0;
        drive_disable(drv);
        c64_bus_set_drive_type(unit, 0);
        return 0;
    }
    if (!listed(model)) {
        return -1;
    }
    // Before start-up no ROM has been loaded, so the model is accepted unchecked; drive_init looks
    // again and drops a drive whose ROM is missing.
    if (initialised && c64_drive_rom_check_loaded(static_cast<unsigned int>(model)) < 0) {
        return -1;
    }
    // Must come before drive->type is overwritten, or no change would be seen. Half-tracks count
    // two to a track: 76 is track 38 and 36 is track 18. Setting the same model again leaves the
    // head where it is.
    if (model != drive->type) {
        drive->current_half_track = model == DRIVE_TYPE_1001 || model == DRIVE_TYPE_8050 || model == DRIVE_TYPE_8250
                                        ? 76
                                        : 36;
    }
    drive_type[dnr] = model;
    // Needed before drive_enable, which returns at once for a drive without a model.
    drive->type = model;
    if (true_emulation) {
        drive->enable = 1;
        drive_enable(drv);
        c64_bus_set_drive_type(unit, drive_type_fits_bus(model, unit, DRIVE_BUS_IEC) ? 1 : 0);
    }
    // The ROM copy takes the idle patches of the drive's idle method.
    drive_set_type(model, drv);
    c64_drive_idling_method(static_cast<unsigned int>(dnr));
    return 0;
}

// These buffers are static because the tables that point to them are locals. The command line
// options use the same type_names and policy_names that the resource functions fill.
char policy_names[DRIVE_NUM][32];
char type_option[DRIVE_NUM][32];
char extend_option[DRIVE_NUM][32];
char type_names[DRIVE_NUM][32];

// Calls the user interface only when the LED or the head differs from what was last shown.
void update_drive_ui(drive_context_t *drv)
{
    drive_t *drive = drv->drive;
    // Skipping cycles leaves the LED meaningless: it is shown off.
    const unsigned int pwm = drive->idling_method == 1 ? 0 : drive_led_pwm(drive);
    if (static_cast<int>(pwm) != drive->old_led_status) {
        drive->old_led_status = static_cast<int>(pwm);
        ui_display_drive_led(drv->mynumber, pwm, (drive->led_status & 2) ? 1000 : 0);
    }
    if (drive->current_half_track != drive->old_half_track) {
        drive->old_half_track = drive->current_half_track;
        ui_display_drive_track(static_cast<unsigned int>(drv->mynumber), 8,
                               static_cast<unsigned int>(drive->current_half_track));
    }
}

} // namespace

// Worked out afresh at each call, so a cartridge change counts from the next question on.
unsigned int drive_available_busses(void)
{
    return cart_attached_type() == CARTRIDGE_IEEE488 ? DRIVE_BUS_IEC | DRIVE_BUS_IEEE488 : DRIVE_BUS_IEC;
}

int drive_core_initialised(void)
{
    return initialised;
}

int drive_core_rom_loading_enabled(void)
{
    return rom_loading;
}

// The lower bound is tested first, so unit - 8 cannot wrap around and the array is indexed only
// with 0 to 3.
int drive_unit_running(unsigned int unit)
{
    return unit >= 8 && unit < 12 && drive_context[unit - 8] != nullptr && running(drive_context[unit - 8]);
}

namespace {

bool keeps_id_in_ram(int model)
{
    return model == DRIVE_TYPE_1541 || model == DRIVE_TYPE_1541II || model == DRIVE_TYPE_1570
           || model == DRIVE_TYPE_1571 || model == DRIVE_TYPE_1571CR;
}

} // namespace

// Writes straight into the drive's RAM, past its page tables. For track 18, sector 1, $18 and $22
// become 18 and $19 becomes 1. Models that keep these values elsewhere are left alone.
void drive_store_disk_id(const uint8_t id[2], unsigned int track, unsigned int sector, drive_context_t *drv)
{
    if (!keeps_id_in_ram(drv->drive->type)) {
        return;
    }
    uint8_t *ram = drv->cpud->drive_ram;
    ram[0x12] = ram[0x16] = id[0];
    ram[0x13] = ram[0x17] = id[1];
    ram[0x18] = ram[0x22] = static_cast<uint8_t>(track);
    ram[0x19] = static_cast<uint8_t>(sector);
}

void drive_load_sector_into_ram(unsigned int track, unsigned int, const uint8_t *buffer, drive_context_t *drv)
{
    drive_t *drive = drv->drive;
    // Flushed while the head is still on the old track, which the next line leaves: track 18 moves
    // it to half-track 36. The head moves for every model, but the buffer is copied only for the
    // 1541 family.
    drive_gcr_flush(drive);
    drive_set_half_track(static_cast<int>(track) * 2, drive);
    if (keeps_id_in_ram(drive->type)) {
        memcpy(drv->cpud->drive_ram + 0x0400, buffer, 256);
    }
}

// Not only the map changes: the set-up also requests a reset of the drive CPU, so the program
// running in the drive is lost.
void drive_rebuild_memory_map(drive_context_t *drv)
{
    drivecpu_setup_for_model(drv, drv->drive->type, maincpu_clk);
}

void drive_contexts_allocate(void)
{
    for (unsigned int dnr = 0; dnr < DRIVE_NUM; dnr++) {
        // Existing drives are kept, so a repeated call fills only empty slots.
        if (drive_context[dnr] != nullptr) {
            continue;
        }
        drive_context_t *drv = drivecpu_context_new(dnr, &drive_clk[dnr]);
        // The context was made without this hook, so its pages are all open bus until the next
        // drivecpu_setup_for_model.
        drv->cpu->mem_init = mem_init_hook;
        drv->cpu->chips_reset = c64_drive_reset;
        drv->drive->gcr = gcr_create_image();
        drv->drive->gcr_write_value = 0x55;
        drive_context[dnr] = drv;
        c64_drive_setup_context(drv);
    }
}

int drive_resources_init(void)
{
    for (int dnr = 0; dnr < DRIVE_NUM; dnr++) {
        snprintf(policy_names[dnr], sizeof policy_names[dnr], "Drive%dExtendImagePolicy", dnr + 8);
        // One table per drive, all with the same setter; param tells it which drive is meant.
        const resource_int_t table[] = {{policy_names[dnr], 0, RES_EVENT_NO, 0, &extend_policy[dnr],
                                         set_extend_policy, reinterpret_cast<void *>(static_cast<intptr_t>(dnr))},
                                        RESOURCE_INT_LIST_END};
        if (resources_register_int(table) < 0) {
            return -1;
        }
    }
    if (c64_drive_resources_init() < 0) {
        return -1;
    }
    static const resource_int_t tde[] = {
        {"DriveTrueEmulation", 1, RES_EVENT_STRICT, 1, &true_emulation, set_true_emulation, nullptr},
        RESOURCE_INT_LIST_END};
    return resources_register_int(tde);
}

void drive_resources_shutdown(void)
{
    c64_drive_resources_shutdown();
}

int drive_type_resources_init(int default_type)
{
    for (int dnr = 0; dnr < DRIVE_NUM; dnr++) {
        snprintf(type_names[dnr], sizeof type_names[dnr], "Drive%dType", dnr + 8);
        // Only unit 8 gets the default model; the others start with no drive.
        const resource_int_t table[] = {{type_names[dnr], dnr == 0 ? default_type : 0, RES_EVENT_SAME, 0,
                                         &drive_type[dnr], set_drive_type,
                                         reinterpret_cast<void *>(static_cast<intptr_t>(dnr))},
                                        RESOURCE_INT_LIST_END};
        if (resources_register_int(table) < 0) {
            return -1;
        }
    }
    return 0;
}

int drive_cmdline_options_init(void)
{
    for (int dnr = 0; dnr < DRIVE_NUM; dnr++) {
        snprintf(type_option[dnr], sizeof type_option[dnr], "-drive%dtype", dnr + 8);
        snprintf(extend_option[dnr], sizeof extend_option[dnr], "-drive%dextend", dnr + 8);
        const cmdline_option_t table[] = {
            {type_option[dnr], SET_RESOURCE, 1, nullptr, nullptr, type_names[dnr], 0, USE_PARAM_STRING,
             USE_DESCRIPTION_STRING, 0, 0, "<type>",
             "Set drive type (0: no drive, 1541, 1542: 1541-II, 1570, 1571, 1581; with the IEEE-488 interface "
             "also 2031, 2040, 3040, 4040, 1001, 8050, 8250)"},
            {extend_option[dnr], SET_RESOURCE, 1, nullptr, nullptr, policy_names[dnr], 0, USE_PARAM_STRING,
             USE_DESCRIPTION_STRING, 0, 0, "<method>",
             "Set drive 40 track extension policy (0: never, 1: ask, 2: on access)"},
            CMDLINE_LIST_END};
        if (cmdline_register_options(table) < 0) {
            return -1;
        }
    }
    if (c64_drive_cmdline_options_init() < 0) {
        return -1;
    }
    // Both options set one resource, the minus form to 1 and the plus form to 0.
    static const cmdline_option_t tde[] = {
        {"-truedrive", SET_RESOURCE, 0, nullptr, nullptr, "DriveTrueEmulation", 1, USE_PARAM_STRING,
         USE_DESCRIPTION_STRING, 0, 0, nullptr, "Enable hardware-level emulation of disk drives"},
        {"+truedrive", SET_RESOURCE, 0, nullptr, nullptr, "DriveTrueEmulation", 0, USE_PARAM_STRING,
         USE_DESCRIPTION_STRING, 0, 0, nullptr, "Disable hardware-level emulation of disk drives"},
        CMDLINE_LIST_END};
    return cmdline_register_options(tde);
}

// Loads the ROMs, then gives each drive its first state and starts those enabled by earlier
// settings. Every context must exist, as none is tested for null.
int drive_init(void)
{
    if (initialised) {
        return 0;
    }
    if (drive_log == -1) {
        drive_log = log_open("Drive");
    }
    for (drive_context_t *drv : drive_context) {
        char name[32];
        snprintf(name, sizeof name, "Drive %d", drv->mynumber + 8);
        drv->drive->log = log_open(name);
    }
    rom_loading = 1;
    c64_drive_rom_load();
    // Set before the ROM checks below, so the setters they call act as on a started core. It stays
    // set when no ROM is found, and a later call then returns 0 at once.
    initialised = 1;
    log_message(drive_log, "Finished loading ROM images.");
    rotation_set_frequency(0, 0);
    if (c64_drive_rom_check_loaded(DRIVE_TYPE_ANY) < 0) {
        log_error(log_open("DriveROM"), "No ROM image found at all!  Hardware-level emulation is not available.");
        set_unit_type_setting(0, DRIVE_TYPE_NONE);
        set_unit_type_setting(1, DRIVE_TYPE_NONE);
        return -1;
    }
    for (drive_context_t *drv : drive_context) {
        const int dnr = drv->mynumber;
        drive_t *drive = drv->drive;
        c64_drive_port_default(drv);
        // The setter clears both type and enable, so a drive dropped here is not started at the
        // end of the loop.
        if (drive->type != DRIVE_TYPE_NONE && c64_drive_rom_check_loaded(static_cast<unsigned int>(drive->type)) < 0) {
            set_unit_type_setting(dnr, DRIVE_TYPE_NONE);
        }
        c64_drive_rom_setup_image(static_cast<unsigned int>(dnr));
        drive->gcr_write_value = 0x55;
        drive->byte_ready_level = 1;
        drive->byte_ready_edge = 1;
        drive->gcr_track_start_ptr = drive->gcr->data;
        drive->led_last_change_clk = *drive->clk;
        drive->led_last_uiupdate_clk = *drive->clk;
        rotation_reset(drive);
        drive_set_half_track(36, drive);
        drivecpu_set_frequency(drv, drive->type == DRIVE_TYPE_1581 ? 2 : 1);
        drivecpu_setup_for_model(drv, drive->type, maincpu_clk);
        if (drive->enable) {
            c64_bus_set_drive_type(static_cast<unsigned int>(dnr) + 8,
                                   drive_type_fits_bus(drive->type, 0, DRIVE_BUS_IEC) ? 1 : 0);
            drive_enable(drv);
        }
    }
    return 0;
}

void drive_shutdown(void)
{
    // Taken by reference so that the slot itself becomes null, which the other loops test for.
    for (drive_context_t *&drv : drive_context) {
        if (drv == nullptr) {
            continue;
        }
        c64_drive_shutdown(drv);
        // Has to precede the context's destruction, which frees the drive record holding this
        // pointer.
        gcr_destroy_image(drv->drive->gcr);
        drivecpu_context_destroy(drv);
        drv = nullptr;
    }
}

void drive_reset_all(void)
{
    for (drive_context_t *drv : drive_context) {
        if (drv == nullptr) {
            continue;
        }
        // Only requests the reset: the CPU takes it when it next runs. The LED times are restarted
        // from the drive's clock, not the computer's.
        drivecpu_reset(drv, maincpu_clk);
        drv->drive->led_last_change_clk = *drv->clk_ptr;
        drv->drive->led_last_uiupdate_clk = *drv->clk_ptr;
        drv->drive->led_active_ticks = 0;
    }
}

void drive_setup_alarms_all(void)
{
    for (drive_context_t *drv : drive_context) {
        if (drv != nullptr) {
            c64_drive_init(drv);
        }
    }
}

void drive_frame_end(void)
{
    for (drive_context_t *drv : drive_context) {
        if (drv == nullptr || !running(drv)) {
            continue;
        }
        update_drive_ui(drv);
        // With idling method 1 a drive is not caught up here, only when the computer looks at the
        // bus.
        if (drv->drive->idling_method != 1) {
            drivecpu_run(drv, maincpu_clk);
        }
    }
    c64_drive_vsync_hook();
}

int drive_image_attach(disk_image_t *image, unsigned int unit)
{
    if (unit < 8 || unit > 11 || drive_context[unit - 8] == nullptr) {
        return -1;
    }
    return drive_image_attach_drive(drive_context[unit - 8]->drive, image, unit);
}

int drive_image_detach(disk_image_t *image, unsigned int unit)
{
    if (unit < 8 || unit > 11 || drive_context[unit - 8] == nullptr) {
        return -1;
    }
    return drive_image_detach_drive(drive_context[unit - 8]->drive, image, unit);
}

// Called with maincpu_clk already lowered by amount. The first step may run a drive up to the old
// time and so advance its clock, which is why the drive's own overflow is checked second.
void drivecpu_clock_overflow_all(uint32_t amount)
{
    for (drive_context_t *drv : drive_context) {
        if (drv == nullptr) {
            continue;
        }
        drivecpu_main_clock_overflow(drv, amount, maincpu_clk);
        drivecpu_check_clock_overflow(drv);
    }
}

void drivecpu_run_all(uint32_t main_clk)
{
    // The computer's every look at the bus comes here.
    if (!initialised || !true_emulation) {
        return;
    }
    for (drive_context_t *drv : drive_context) {
        // The same conditions as in running, with the two that hold for all drives tested once
        // above.
        if (drv != nullptr && drv->drive->enable && drv->drive->type != DRIVE_TYPE_NONE) {
            drivecpu_run(drv, main_clk);
        }
    }
}

void drivecpu_jam(drive_context_t *)
{
}

// Takes the drive index 0 to 3, not the unit number, and gives null for an index out of range or a
// drive not made.
struct monitor_interface_s *drivecpu_monitor_interface(unsigned int dnr)
{
    return dnr < DRIVE_NUM && drive_context[dnr] != nullptr ? drive_context[dnr]->cpu->monitor_interface : nullptr;
}
