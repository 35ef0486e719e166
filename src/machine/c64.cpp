/*
 * c64.cpp - the computer's own lists: the settings and options of every
 * machine component, its initialisation, reset and shutdown order, the
 * video standards and their timing, the per-frame hook, whole-machine
 * snapshots, the RAM power-up pattern and the emulator identification
 * area.
 */

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "cartridge/cartridge.h"
#include "cartridge/expansions.h"
#include "core/cmdline.h"
#include "core/debug.h"
#include "core/event.h"
#include "core/init.h"
#include "core/lib.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/snapshot.h"
#include "core/translate.h"
#include "core/util.h"
#include "drive/drive.h"
#include "drive/drivecpu.h"
#include "drive/drivesnapshot.h"
#include "frontend/menu.h"
#include "frontend/tune_ui.h"
#include "machine/c64glue.h"
#include "machine/c64io.h"
#include "machine/c64mem.h"
#include "machine/c64rom.h"
#include "machine/c64timing.h"
#include "machine/cia.h"
#include "machine/clkguard.h"
#include "machine/kbdbuf.h"
#include "machine/maincpu.h"
#include "machine/c64.h"
#include "machine/c64cia.h"
#include "machine/joystick.h"
#include "machine/keyboard.h"
#include "machine/lightpen.h"
#include "machine/mouse.h"
#include "machine/psid.h"
#include "machine/traps.h"
#include "machine/vsync.h"
#include "monitor/monitor.h"
#include "sound/digimax.h"
#include "sound/sfx_soundexpander.h"
#include "sound/sfx_soundsampler.h"
#include "sound/sid.h"
#include "sound/sound.h"
#include "storage/autostart.h"
#include "storage/datasette.h"
#include "storage/imagecontents.h"
#include "storage/printer.h"
#include "storage/rs232.h"
#include "storage/serial.h"
#include "storage/tape.h"
#include "storage/tpi.h"
#include "video/screenshot.h"
#include "video/vicii.h"
#include "video/video.h"

// Holds the machine-wide state and drives the other components through it. Settings are registered
// first through the lists; storing the video standard runs c64_change_timing, which fills
// machine_timing and passes it on to sound, drives, SID, VIC-II and the CIA clocks.
// c64_setup_chip_contexts then has to run before c64_init, which uses both the timing and the chip
// contexts. zund_mode selects a tune player that skips drives, tape, serial and cartridges
// throughout. Snapshot reading first keeps a copy of the running machine in memory and goes back
// to it when a module is refused.
machine_timing_t machine_timing;
// As a global it starts zeroed. c64_setup_chip_contexts fills in the chips and c64_shutdown sets
// their pointers back to nullptr, which is what the null tests in c64_reset and
// c64_setup_chip_contexts look at.
machine_context_t machine_context;
int emuid_enabled;

namespace {

// Holds LOG_ERR until c64_init opens the machine's own log, because c64_change_timing can report
// an unknown timing earlier, while settings are still being given their values.
log_t c64_log = LOG_ERR;

// ---- settings ---------------------------------------------------------------

char *chargen_rom_name;
char *kernal_rom_name;
char *basic_rom_name;
char *kernal_rev;
char *keymap_sym_file;
char *keymap_pos_file;
char *keymap_sym_de_file;
// Compared in set_video_standard to tell a real change from a repeat, so 0 must not become the
// value of a valid standard.
int video_standard;          // 0 until the factory value makes the first timing change
int romset_flags[3];         // chargen, kernal, basic
int keymap_index;
// Copy of the accepted setting; sid_stereo_window holds the same start together with the end
// derived from it.
int sid_stereo_address_start;

// A ROM name: unchanged names load nothing; otherwise the load decides.
int set_rom_name(const char *name, char **var, int (*load)(const char *))
{
    // A null name counts as the empty one, so strcmp and the loader receive a real string.
    if (name == nullptr) {
        name = "";
    }
    // *var is null until a name has been stored, so the first call goes on to the loader whatever
    // the name is.
    if (*var != nullptr && strcmp(*var, name) == 0) {
        return 0;
    }
    // Loading comes before storing: a ROM that cannot be loaded leaves the old name in the
    // setting, still matching what was last accepted.
    if (load(name) < 0) {
        return -1;
    }
    util_string_set(var, name);
    return 0;
}

// Adapter for set_rom_name, which takes loaders with one argument; the KERNAL loader has a second
// one, given here as nullptr.
int load_kernal_by_name(const char *name)
{
    return c64rom_load_kernal(name, nullptr);
}

int set_chargen_rom_name(const char *name, void *)
{
    return set_rom_name(name, &chargen_rom_name, c64rom_load_chargen);
}

int set_kernal_rom_name(const char *name, void *)
{
    return set_rom_name(name, &kernal_rom_name, load_kernal_by_name);
}

int set_basic_rom_name(const char *name, void *)
{
    return set_rom_name(name, &basic_rom_name, c64rom_load_basic);
}

// Keeps the text and does nothing else: no ROM is loaded or patched from here. Null is stored as
// the empty string.
int set_kernal_rev(const char *rev, void *)
{
    util_string_set(&kernal_rev, rev != nullptr ? rev : "");
    return 0;
}

// One setter serves three settings. The number in param, set in machine_resources_string, picks
// the variable: 0 symbolic, 1 positional, 2 symbolic German; another number is refused before
// anything is stored.
int set_keymap_file(const char *name, void *param)
{
    char **var = nullptr;
    switch (reinterpret_cast<intptr_t>(param)) {
    case 0: var = &keymap_sym_file; break;
    case 1: var = &keymap_pos_file; break;
    case 2: var = &keymap_sym_de_file; break;
    default: return -1;
    }
    util_string_set(var, name != nullptr ? name : "");
    // Passes the stored string, not name, so a null name reaches the keyboard as the empty string.
    // The result is the keyboard's, and the name has already been stored by then.
    return keyboard_set_keymap_file(*var, param);
}

int set_keymap_index(int value, void *param)
{
    // The keyboard decides whether the index is usable. A refused index leaves the stored setting
    // as it was.
    if (keyboard_set_keymap_index(value, param) < 0) {
        return -1;
    }
    keymap_index = value;
    return 0;
}

// Reads the border mode by its setting name, as the VIC-II registers it and not this table. When
// the lookup fails, for example because the setting is not registered yet, mode 0 is used.
int border_mode_setting(void)
{
    int mode = 0;
    if (resources_get_int("VICIIBorderMode", &mode) < 0) {
        mode = 0;
    }
    return mode;
}

// While a snapshot's video standard is put back, the timing change keeps
// the machine's state.
bool timing_change_from_snapshot = false;

// Refuses values other than the three standards. Setting the standard already in force returns 0
// without touching the timing, which matters because a timing change normally asks for a hard
// reset.
int set_video_standard(int value, void *)
{
    if (value != MACHINE_SYNC_PAL && value != MACHINE_SYNC_NTSC && value != MACHINE_SYNC_NTSCOLD) {
        return -1;
    }
    if (value != video_standard) {
        video_standard = value;
        // Packs the border mode into the code by flipping bits 12 and 13, which c64_change_timing
        // undoes. With value -1 and mode 1 the code is -1 ^ 0x1000 = -4097; with mode 2 it is -1 ^
        // 0x2000 = -8193.
        c64_change_timing(value ^ (border_mode_setting() << 12));
    }
    return 0;
}

// param is used directly as the index into romset_flags with no range test, so the table entries
// must pass 0, 1 or 2. The value is stored as it comes.
int set_romset_flag(int value, void *param)
{
    romset_flags[reinterpret_cast<intptr_t>(param)] = value;
    return 0;
}

int set_emuid(int value, void *)
{
    emuid_enabled = value ? 1 : 0;
    return 0;
}

int set_sid_stereo_address_start(int value, void *)
{
    // The address check comes first, so a refused address changes neither the setting nor the
    // window.
    if (c64_sid_stereo_address_check(value) < 0) {
        return -1;
    }
    sid_stereo_address_start = value;
    // The window spans 32 addresses and must move together with the setting: the factory value
    // 0xDE00 gives a start of 0xDE00 and an end of 0xDE20.
    sid_stereo_window.start = value;
    sid_stereo_window.end = value + 32;
    return 0;
}

// The last column is handed to the setter as param. For the keymap entries it must agree with the
// variable in the same row, since set_keymap_file chooses its target by that number and not by the
// row.
const resource_string_t machine_resources_string[] = {
    {"ChargenName", "chargen", RES_EVENT_NO, nullptr, &chargen_rom_name, set_chargen_rom_name, nullptr},
    {"KernalName", "kernal", RES_EVENT_NO, nullptr, &kernal_rom_name, set_kernal_rom_name, nullptr},
    {"BasicName", "basic", RES_EVENT_NO, nullptr, &basic_rom_name, set_basic_rom_name, nullptr},
    {"KernalRev", "", RES_EVENT_SAME, nullptr, &kernal_rev, set_kernal_rev, nullptr},
    {"KeymapSymFile", "gp2x_sym.tkm", RES_EVENT_NO, nullptr, &keymap_sym_file, set_keymap_file,
     reinterpret_cast<void *>(0)},
    {"KeymapPosFile", "gp2x_pos.tkm", RES_EVENT_NO, nullptr, &keymap_pos_file, set_keymap_file,
     reinterpret_cast<void *>(1)},
    {"KeymapSymDeFile", "gp2x_sym.tkm", RES_EVENT_NO, nullptr, &keymap_sym_de_file, set_keymap_file,
     reinterpret_cast<void *>(2)},
    RESOURCE_STRING_LIST_END
};

// The romset rows repeat their index in the variable and in param; the two must stay equal, or a
// set would change one flag while a read returns another.
const resource_int_t machine_resources_int[] = {
    {"MachineVideoStandard", MACHINE_SYNC_PAL, RES_EVENT_SAME, 0, &video_standard, set_video_standard, nullptr},
    {"RomsetChargenName", 0, RES_EVENT_NO, 0, &romset_flags[0], set_romset_flag, reinterpret_cast<void *>(0)},
    {"RomsetKernalName", 1, RES_EVENT_NO, 0, &romset_flags[1], set_romset_flag, reinterpret_cast<void *>(1)},
    {"RomsetBasicName", 0, RES_EVENT_NO, 0, &romset_flags[2], set_romset_flag, reinterpret_cast<void *>(2)},
    {"EmuID", 0, RES_EVENT_SAME, 0, &emuid_enabled, set_emuid, nullptr},
    {"KeymapIndex", 0, RES_EVENT_NO, 0, &keymap_index, set_keymap_index, nullptr},
    {"SidStereoAddressStart", 0xDE00, RES_EVENT_SAME, 0, &sid_stereo_address_start,
     set_sid_stereo_address_start, nullptr},
    RESOURCE_INT_LIST_END
};

// Options reach their settings by name, so the names must match the registered ones exactly. Rows
// with 0 after SET_RESOURCE carry their value themselves, as -emuid with 1 and +emuid with 0; rows
// with 1 take it from the next argument.
const cmdline_option_t machine_cmdline_options[] = {
    {"-pal", SET_RESOURCE, 0, nullptr, nullptr, "MachineVideoStandard", MACHINE_SYNC_PAL, USE_PARAM_STRING,
     USE_DESCRIPTION_ID, 0, IDCLS_USE_PAL_SYNC_FACTOR, nullptr, nullptr},
    {"-ntsc", SET_RESOURCE, 0, nullptr, nullptr, "MachineVideoStandard", MACHINE_SYNC_NTSC, USE_PARAM_STRING,
     USE_DESCRIPTION_ID, 0, IDCLS_USE_NTSC_SYNC_FACTOR, nullptr, nullptr},
    {"-ntscold", SET_RESOURCE, 0, nullptr, nullptr, "MachineVideoStandard", MACHINE_SYNC_NTSCOLD, USE_PARAM_STRING,
     USE_DESCRIPTION_ID, 0, IDCLS_USE_OLD_NTSC_SYNC_FACTOR, nullptr, nullptr},
    {"-kernal", SET_RESOURCE, 1, nullptr, nullptr, "KernalName", 0, USE_PARAM_ID,
     USE_DESCRIPTION_ID, IDCLS_P_NAME, IDCLS_SPECIFY_KERNAL_ROM_NAME, nullptr, nullptr},
    {"-basic", SET_RESOURCE, 1, nullptr, nullptr, "BasicName", 0, USE_PARAM_ID,
     USE_DESCRIPTION_ID, IDCLS_P_NAME, IDCLS_SPECIFY_BASIC_ROM_NAME, nullptr, nullptr},
    {"-chargen", SET_RESOURCE, 1, nullptr, nullptr, "ChargenName", 0, USE_PARAM_ID,
     USE_DESCRIPTION_ID, IDCLS_P_NAME, IDCLS_SPECIFY_CHARGEN_ROM_NAME, nullptr, nullptr},
    {"-emuid", SET_RESOURCE, 0, nullptr, nullptr, "EmuID", 1, USE_PARAM_STRING,
     USE_DESCRIPTION_ID, 0, IDCLS_ENABLE_EMU_ID, nullptr, nullptr},
    {"+emuid", SET_RESOURCE, 0, nullptr, nullptr, "EmuID", 0, USE_PARAM_STRING,
     USE_DESCRIPTION_ID, 0, IDCLS_DISABLE_EMU_ID, nullptr, nullptr},
    {"-kernalrev", SET_RESOURCE, 1, nullptr, nullptr, "KernalRev", 0, USE_PARAM_ID,
     USE_DESCRIPTION_ID, IDCLS_P_REVISION, IDCLS_PATCH_KERNAL_TO_REVISION, nullptr, nullptr},
    {"-keymap", SET_RESOURCE, 1, nullptr, nullptr, "KeymapIndex", 0, USE_PARAM_ID,
     USE_DESCRIPTION_ID, IDCLS_P_NUMBER, IDCLS_SPECIFY_KEYMAP_INDEX, nullptr, nullptr},
    {"-symkeymap", SET_RESOURCE, 1, nullptr, nullptr, "KeymapSymFile", 0, USE_PARAM_ID,
     USE_DESCRIPTION_ID, IDCLS_P_NAME, IDCLS_SPECIFY_SYM_KEYMAP_NAME, nullptr, nullptr},
    {"-symdekeymap", SET_RESOURCE, 1, nullptr, nullptr, "KeymapSymDeFile", 0, USE_PARAM_ID,
     USE_DESCRIPTION_ID, IDCLS_P_NAME, IDCLS_SPECIFY_SYM_DE_KEYMAP_NAME, nullptr, nullptr},
    {"-poskeymap", SET_RESOURCE, 1, nullptr, nullptr, "KeymapPosFile", 0, USE_PARAM_ID,
     USE_DESCRIPTION_ID, IDCLS_P_NAME, IDCLS_SPECIFY_POS_KEYMAP_NAME, nullptr, nullptr},
    CMDLINE_LIST_END
};

// ---- power-up pattern -------------------------------------------------------

int ram_start_value;
// Number of bytes after which the fill value flips. Zero or less turns the flipping off.
int ram_value_invert = 64;
// A second, independent flip distance, off at 0. Where both distances meet, the two flips cancel.
int ram_pattern_invert;

// Clamps instead of refusing: -5 becomes 0 and 300 becomes 255. That way ram_init_pattern can
// narrow the value to a byte without losing bits.
int set_ram_start_value(int value, void *)
{
    ram_start_value = value < 0 ? 0 : (value > 255 ? 255 : value);
    return 0;
}

// param must point to an int. No range is enforced here; ram_init_pattern reads zero and negative
// distances as off.
int set_ram_int(int value, void *param)
{
    *static_cast<int *>(param) = value;
    return 0;
}

// For the two distances the variable appears twice, once for reading the setting and once as param
// for set_ram_int; both must name the same variable.
const resource_int_t ram_resources_int[] = {
    {"RAMInitStartValue", 0, RES_EVENT_SAME, 0, &ram_start_value, set_ram_start_value, nullptr},
    {"RAMInitValueInvert", 64, RES_EVENT_SAME, 0, &ram_value_invert, set_ram_int, &ram_value_invert},
    {"RAMInitPatternInvert", 0, RES_EVENT_SAME, 0, &ram_pattern_invert, set_ram_int, &ram_pattern_invert},
    RESOURCE_INT_LIST_END
};

const cmdline_option_t ram_cmdline_options[] = {
    {"-raminitstartvalue", SET_RESOURCE, 1, nullptr, nullptr, "RAMInitStartValue", 0, USE_PARAM_ID,
     USE_DESCRIPTION_ID, IDCLS_P_VALUE, IDCLS_SET_RAM_INIT_START_VALUE, nullptr, nullptr},
    {"-raminitvalueinvert", SET_RESOURCE, 1, nullptr, nullptr, "RAMInitValueInvert", 0, USE_PARAM_ID,
     USE_DESCRIPTION_ID, IDCLS_P_NUM_OF_BYTES, IDCLS_SET_RAM_INIT_VALUE_INVERT, nullptr, nullptr},
    {"-raminitpatterninvert", SET_RESOURCE, 1, nullptr, nullptr, "RAMInitPatternInvert", 0, USE_PARAM_ID,
     USE_DESCRIPTION_ID, IDCLS_P_NUM_OF_BYTES, IDCLS_SET_RAM_INIT_PATTERN_INVERT, nullptr, nullptr},
    CMDLINE_LIST_END
};

// ---- registration lists -----------------------------------------------------

int register_machine_tables(void)
{
    if (resources_register_string(machine_resources_string) < 0
        || resources_register_int(machine_resources_int) < 0) {
        return -1;
    }
    return 0;
}

int register_machine_options(void)
{
    return cmdline_register_options(machine_cmdline_options);
}

// Stands in resources_list ahead of the expansions. Moved behind them, it would wipe whatever line
// claims they had made while registering.
int clear_line_claims(void)
{
    return c64io_line_resources_clear();
}

typedef int (*register_func_t)(void);

// Called from top to bottom by run_list, in both modes of the emulator. The tune player's own
// settings are not here: c64_resources_init adds them afterwards.
constexpr register_func_t resources_list[] = {
    traps_resources_init,
    vsync_resources_init,
    c64_video_resources_init,
    register_machine_tables,
    clear_line_claims,
    reu_register_resources,
    georam_register_resources,
    ramcart_register_resources,
    isepic_register_resources,
    dqbb_register_resources,
    plus60k_register_resources,
    plus256k_register_resources,
    c64_256k_register_resources,
    mmc64_register_resources,
    digimax_resources_init,
    sfx_soundexpander_resources_init,
    sfx_soundsampler_resources_init,
    easyflash_register_resources,
    vicii_resources_init,
    sound_resources_init,
    sid_resources_init,
    acia_resources_init,
    rs232_host_resources_init,
    rsuser_resources_init,
    serial_resources_init,
    printer_resources_init,
    mouse_resources_init,
    lightpen_resources_init,
    drive_resources_init,
    datasette_resources_init,
    cart_register_resources,
};

// Used in place of options_list when zund_mode is set, so the options for drives, cartridges and
// the like are unknown to the tune player although their settings are still registered.
constexpr register_func_t tune_player_options_list[] = {
    sound_cmdline_options_init,
    sid_cmdline_options_init,
    psid_cmdline_options_init,
};

// A component with both settings and options needs an entry here and one in resources_list,
// because the options refer to settings by name.
constexpr register_func_t options_list[] = {
    traps_cmdline_options_init,
    vsync_cmdline_options_init,
    register_machine_options,
    reu_register_options,
    georam_register_options,
    ramcart_register_options,
    isepic_register_options,
    dqbb_register_options,
    plus60k_register_options,
    plus256k_register_options,
    c64_256k_register_options,
    mmc64_register_options,
    digimax_cmdline_options_init,
    sfx_soundexpander_cmdline_options_init,
    sfx_soundsampler_cmdline_options_init,
    easyflash_register_options,
    vicii_cmdline_options_init,
    sound_cmdline_options_init,
    sid_cmdline_options_init,
    acia_cmdline_options_init,
    rs232_host_cmdline_options_init,
    rsuser_cmdline_options_init,
    serial_cmdline_options_init,
    printer_cmdline_options_init,
    mouse_cmdline_options_init,
    lightpen_cmdline_options_init,
    drive_cmdline_options_init,
    datasette_cmdline_options_init,
    cart_register_options,
};

// The array is taken by reference, so its length is part of the type and the lists need no end
// marker. The first failure stops the run; entries already called are not undone.
template <size_t N>
int run_list(const register_func_t (&list)[N])
{
    for (register_func_t f : list) {
        if (f() < 0) {
            return -1;
        }
    }
    return 0;
}

// ---- timing -----------------------------------------------------------------

struct timing_row_t {
    int standard;
    machine_timing_t timing;
};

// Cycles per line times lines gives cycles per frame: 63 * 312 = 19656, 65 * 263 = 17095 and 64 *
// 262 = 16768. Other code depends on that agreement, such as the monitor's line and cycle. The
// refresh rate is worked out from the clock, about 50.12, 59.83 and 60.99 frames a second, and is
// not the mains frequency in the last column.
constexpr timing_row_t timing_table[] = {
    {MACHINE_SYNC_PAL, {63, 19656, 985248, 985248.0 / 19656.0, 312, 50}},
    {MACHINE_SYNC_NTSC, {65, 17095, 1022730, 1022730.0 / 17095.0, 263, 60}},
    {MACHINE_SYNC_NTSCOLD, {64, 16768, 1022730, 1022730.0 / 16768.0, 262, 60}},
};

} // namespace

// ---- serial traps -----------------------------------------------------------

const trap_t c64_serial_traps[] = {
    {"SerialListen", 0xED24, 0xEDAB, {0x20, 0x97, 0xEE}, serial_trap_attention,
     c64mem_trap_rom_read, c64mem_trap_rom_store},
    {"SerialSaListen", 0xED37, 0xEDAB, {0x20, 0x8E, 0xEE}, serial_trap_attention,
     c64mem_trap_rom_read, c64mem_trap_rom_store},
    {"SerialSendByte", 0xED41, 0xEDAB, {0x20, 0x97, 0xEE}, serial_trap_send,
     c64mem_trap_rom_read, c64mem_trap_rom_store},
    {"SerialReceiveByte", 0xEE14, 0xEDAB, {0xA9, 0x00, 0x85}, serial_trap_receive,
     c64mem_trap_rom_read, c64mem_trap_rom_store},
    {"SerialReady", 0xEEA9, 0xEDAB, {0xAD, 0x00, 0xDD}, serial_trap_ready,
     c64mem_trap_rom_read, c64mem_trap_rom_store},
    {nullptr, 0, 0, {0, 0, 0}, nullptr, nullptr, nullptr},
};

namespace {

// ---- tape -------------------------------------------------------------------

const trap_t c64_tape_traps[] = {
    {"TapeFindHeader", 0xF72F, 0xF732, {0x20, 0x41, 0xF8}, tape_find_header_trap,
     c64mem_trap_rom_read, c64mem_trap_rom_store},
    {"TapeReceive", 0xF8A1, 0xFC93, {0x20, 0xBD, 0xFC}, tape_receive_trap,
     c64mem_trap_rom_read, c64mem_trap_rom_store},
    {nullptr, 0, 0, {0, 0, 0}, nullptr, nullptr, nullptr},
};

// The KERNAL's tape addresses and the CBM pulse classes in cycles.
const tape_init_t c64_tape_init = {
    0xB2, 0x90, 0x93, 0x29F, 0, 0xC1, 0xAE, 0x277, 0xC6, c64_tape_traps,
    36 * 8, 54 * 8, 55 * 8, 73 * 8, 74 * 8, 100 * 8,
};

// ---- monitor ----------------------------------------------------------------

mon_cpu_type_t monitor_cpu_type;
// The nullptr closes the list, so a further CPU type has to go in front of it.
mon_cpu_type_t *monitor_cpu_types[] = {&monitor_cpu_type, nullptr};

// Collects one interface per drive, gives the main CPU's interface its way to find the raster
// position, and then hands all of it to mon_init. The hook is set first so that the monitor has it
// from the moment it starts.
void init_monitor(void)
{
    mon_init_cpu_type_6502(&monitor_cpu_type);
    monitor_interface_t *drive_interfaces[DRIVE_NUM];
    for (unsigned int dnr = 0; dnr < DRIVE_NUM; dnr++) {
        drive_interfaces[dnr] = drivecpu_monitor_interface(dnr);
    }
    monitor_interface_t *mi = maincpu_monitor_interface_get();
    if (mi != nullptr) {
        mi->get_line_cycle = c64_monitor_get_line_cycle;
    }
    mon_init(mi, drive_interfaces, monitor_cpu_types);
}

// ---- tune player ------------------------------------------------------------

uint64_t tune_seconds_shown;

// ---- identification area ----------------------------------------------------

constexpr char emuid_text[] = "TELK 1.6  EMULATOR IDENTIFICATION/MACHINE C64/AREA DFA0 TO DFFF/READ ONLY/ASCII UPPERCASE";
// sizeof counts the closing zero, hence the minus one. The length is fixed because the copy loop
// uses 89 as well and the bytes from 92 on have their own contents; a changed text must keep its
// length or both numbers must follow.
static_assert(sizeof(emuid_text) - 1 == 89);

// A struct around the array, so the table can be returned from the lambda and copied whole by
// assignment, which a bare array does not allow.
struct emuid_table_t {
    uint8_t bytes[96];
};

// Built at compile time: text in bytes 0 to 88, zeros in 89 to 91 from the empty initialiser, then
// four fixed bytes, with the first letter of the text repeated at 94.
constexpr emuid_table_t emuid_initial = [] {
    emuid_table_t t{};
    for (int i = 0; i < 89; i++) {
        t.bytes[i] = static_cast<uint8_t>(emuid_text[i]);
    }
    t.bytes[92] = 1;
    t.bytes[93] = 1;
    t.bytes[94] = static_cast<uint8_t>(emuid_text[0]);
    t.bytes[95] = 0x55;
    return t;
}();

// The working copy. It is writable because emuid_read flips byte 95; emuid_initial stays as the
// state to go back to.
emuid_table_t emuid_table = emuid_initial;

// ---- snapshots --------------------------------------------------------------

constexpr uint8_t SNAP_MAJOR = 1;
// c64_snapshot_read accepts an exact match of both numbers and nothing else, so raising even the
// minor one makes existing snapshots unreadable.
constexpr uint8_t SNAP_MINOR = 0;

// mem_roms and drive_roms say whether the computer's and the drives' ROMs
// go in; a snapshot file has both or neither.
int write_modules(snapshot_t *s, int mem_roms, int drive_roms, int save_disks, int event_mode)
{
    // The chain stops at the first module that fails and leaves a partial snapshot, which the
    // callers throw away. The order is the one module_readers follows, so a module added here
    // needs its reader at the same place there.
    if (maincpu_snapshot_write_module(s) < 0
        || c64mem_snapshot_write_module(s, mem_roms) < 0
        || cia_snapshot_write_module(machine_context.cia1, s) < 0
        || cia_snapshot_write_module(machine_context.cia2, s) < 0
        || sid_snapshot_write(s) < 0
        || drive_snapshot_write_module(s, save_disks, drive_roms) < 0
        || vicii_snapshot_write(s) < 0
        || event_snapshot_write_module(s, event_mode) < 0
        || tape_snapshot_write_module(s, save_disks) < 0
        || keyboard_snapshot_write_module(s) != 0
        || joystick_snapshot_write_module(s) != 0) {
        return -1;
    }
    return 0;
}

// The readers in the order of the file. The drives' disks and the event
// history come last: a module refused before them leaves the user's disks
// attached and the history as they are.
// own: the machine's own state kept in memory is read back.
using module_reader_t = int (*)(snapshot_t *s, int event_mode, bool own);
// Drives and event history take two entries each: one in file order that reads the module, and one
// at the end that puts it into effect. The lambdas capture nothing, which lets them be stored as
// plain function pointers.
constexpr module_reader_t module_readers[] = {
    [](snapshot_t *s, int, bool) { return maincpu_snapshot_read_module(s); },
    [](snapshot_t *s, int, bool) { return c64mem_snapshot_read_module(s); },
    [](snapshot_t *s, int, bool) { return cia_snapshot_read_module(machine_context.cia1, s); },
    [](snapshot_t *s, int, bool) { return cia_snapshot_read_module(machine_context.cia2, s); },
    [](snapshot_t *s, int, bool) { return sid_snapshot_read(s); },
    [](snapshot_t *s, int, bool own) { return drive_snapshot_read_begin(s, own); },
    [](snapshot_t *s, int, bool) { return vicii_snapshot_read(s); },
    [](snapshot_t *s, int mode, bool) { return event_snapshot_read_begin(s, mode); },
    [](snapshot_t *s, int, bool) { return tape_snapshot_read_module(s); },
    [](snapshot_t *s, int, bool) { return keyboard_snapshot_read_module(s); },
    [](snapshot_t *s, int, bool) { return joystick_snapshot_read_module(s); },
    [](snapshot_t *s, int, bool) { return drive_snapshot_read_finish(s); },
    [](snapshot_t *, int, bool) {
        // Reports success unconditionally and is the last entry, so no later module can refuse the
        // snapshot once the history has been replaced.
        event_snapshot_read_finish();
        return 0;
    },
};

// -1 at the first reader that fails; with own (the machine's own state
// kept in memory) every reader still runs (each takes its module whole or
// not at all), to put back as much as can be.
int read_modules(snapshot_t *s, int event_mode, bool own = false)
{
    int rc = 0;
    for (module_reader_t read : module_readers) {
        if (read(s, event_mode, own) < 0) {
            // A later success does not clear this, so with own set the result still tells that
            // something was not put back.
            rc = -1;
            if (!own) {
                break;
            }
        }
    }
    // Reached on success and failure alike. After an early stop the finishing readers have not
    // run, so what the first halves hold must be given up here; after a full run these calls must
    // leave the finished work alone.
    drive_snapshot_read_abandon();
    event_snapshot_read_abandon();
    return rc;
}

// The machine as it is before a snapshot is read, to go back to when the
// snapshot is refused half way: every module but the disks (which a
// refused snapshot leaves alone) and the drive ROMs (put back only with
// the disks), and the settings such a snapshot may change that the
// modules do not carry while the true drives or a unit are off.
constexpr const char *unit_settings[] = {"Drive%dType", "Drive%dIdleMethod", "Drive%dExtendImagePolicy",
                                         "Drive%dParallelCable"};   // the model first

// Filled by keep_state and used up by one of two ends: return_to_kept_state reads it back and
// closes s, or c64_snapshot_read closes s after a successful read. The first index of the arrays
// is the drive, 0 for unit 8 and 1 for unit 9.
struct kept_state_t {
    snapshot_t *s = nullptr;
    int video_standard = 0;
    int unit_setting[2][std::size(unit_settings)] = {};
    bool drive_reset_pending[2] = {};   // a reset the drive CPU has not taken yet
};

// Units count from 8, so setting 0 with dnr 1 gives \"Drive9Type\". The longest name has 23
// characters and fits the callers' 40-byte buffers.
void unit_setting_name(char *name, size_t size, size_t setting, int dnr)
{
    snprintf(name, size, unit_settings[setting], dnr + 8);
}

// Returns 0 with k->s written and rewound, ready to be read, or -1 with k->s null and nothing left
// for the caller to close.
int keep_state(kept_state_t *k)
{
    k->s = snapshot_create_scratch(SNAP_MAJOR, SNAP_MINOR, MACHINE_NAME);
    if (k->s == nullptr) {
        return -1;
    }
    resources_get_int("MachineVideoStandard", &k->video_standard);
    for (int dnr = 0; dnr < 2; dnr++) {
        for (size_t i = 0; i < std::size(unit_settings); i++) {
            char name[40];
            unit_setting_name(name, sizeof name, i, dnr);
            resources_get_int(name, &k->unit_setting[dnr][i]);
        }
        const drive_context_t *drv = drive_context[dnr];
        // A drive without a context or CPU counts as having no reset pending. return_to_kept_state
        // relies on this when it uses the CPU pointer without testing it again.
        k->drive_reset_pending[dnr]
            = drv != nullptr && drv->cpu != nullptr && (drv->cpu->int_status->global_pending_int & IK_RESET) != 0;
    }
    // Sound and drives are brought up to the main clock before writing, so that the modules
    // describe one and the same moment.
    sound_run_before_snapshot();
    drivecpu_run_all(maincpu_clk);
    // The arguments ask for the computer's ROMs, but no drive ROMs, no disks and event mode 0. The
    // computer's ROMs are needed because the refused snapshot may already have replaced them.
    if (write_modules(k->s, 1, 0, 0, 0) < 0 || snapshot_scratch_rewind(k->s) < 0) {
        snapshot_close(k->s);
        k->s = nullptr;
        return -1;
    }
    return 0;
}

// Goes on after a failure so that as much as possible returns, and reports -1 if a module or a
// unit setting could not be put back. The kept snapshot is closed in either case, so the caller
// must not close it again.
int return_to_kept_state(kept_state_t *k)
{
    int video = 0;
    resources_get_int("MachineVideoStandard", &video);
    // The video standard goes back before the modules, so they are read under the timing they were
    // written with. The snapshot variant of the setter is used because the ordinary one would
    // request a hard reset.
    if (video != k->video_standard) {
        c64_set_video_standard_of_snapshot(k->video_standard);
    }
    vicii_snapshot_prepare();
    // Drops the tape read begun by the refused snapshot before the machine's own tape module is
    // read.
    tape_snapshot_read_abandon();
    int rc = read_modules(k->s, 0, true);
    tape_snapshot_read_finish();
    for (int dnr = 0; dnr < 2; dnr++) {
        for (size_t i = 0; i < std::size(unit_settings); i++) {
            char name[40];
            unit_setting_name(name, sizeof name, i, dnr);
            int value = 0;
            resources_get_int(name, &value);
            // Settings that already have the kept value are left alone, so their setters do not
            // run needlessly. The values are compared after the modules are back, since reading
            // those may have changed them.
            if (value != k->unit_setting[dnr][i] && resources_set_int(name, k->unit_setting[dnr][i]) < 0) {
                rc = -1;
            }
        }
        // Putting a drive's CPU back drops its requests; a model changed
        // just before still needs its reset.
        if (k->drive_reset_pending[dnr]) {
            // Has to follow both the modules and the settings, or the request would be lost again.
            interrupt_request_reset(drive_context[dnr]->cpu->int_status);
        }
    }
    snapshot_close(k->s);
    k->s = nullptr;
    serial_snapshot_restored();
    sound_resync_after_snapshot();
    return rc;
}

} // namespace

// ---- registration -----------------------------------------------------------

int c64_resources_init(void)
{
    if (run_list(resources_list) < 0) {
        return -1;
    }
    if (zund_mode && psid_resources_init() < 0) {
        return -1;
    }
    return 0;
}

int c64_cmdline_options_init(void)
{
    return zund_mode ? run_list(tune_player_options_list) : run_list(options_list);
}

void c64_resources_shutdown(void)
{
    // The owners of other settings free their strings themselves further down; the loop in between
    // covers the names kept by this machine's own table.
    serial_shutdown();
    video_resources_shutdown();
    // The list holds the addresses of the variables, so that clearing affects the globals and not
    // copies. A name that is null again also makes set_rom_name load afresh.
    for (char **var : {&chargen_rom_name, &kernal_rom_name, &basic_rom_name, &kernal_rev, &keymap_sym_file,
                       &keymap_pos_file, &keymap_sym_de_file}) {
        lib_free(*var);
        *var = nullptr;
    }
    reu_free_resources();
    georam_free_resources();
    ramcart_free_resources();
    plus60k_free_resources();
    plus256k_free_resources();
    c64_256k_free_resources();
    mmc64_free_resources();
    dqbb_free_resources();
    sound_resources_shutdown();
    rs232_host_resources_shutdown();
    printer_resources_shutdown();
    drive_resources_shutdown();
    cart_free_resources();
}

// Must run before c64_init, which initialises the CIAs and passes the TPI context on.
void c64_setup_chip_contexts(void)
{
    cia1_setup_context(&machine_context);
    cia2_setup_context(&machine_context);
    // An existing TPI context is kept when this is called again; after c64_shutdown the pointer is
    // null and a new one is made.
    if (machine_context.tpi == nullptr) {
        tpi_setup_context(&machine_context);
    }
    c64_printer_setup_context();
}

int ram_resources_init(void)
{
    return resources_register_int(ram_resources_int);
}

int ram_cmdline_options_init(void)
{
    return cmdline_register_options(ram_cmdline_options);
}

// Fills memory with the start value and flips all its bits after the set distances. With the
// factory values bytes 0 to 63 are 0x00, 64 to 127 are 0xFF, and so on. With a value distance of
// 64 and a pattern distance of 128, both flips fall together at 128, so bytes 64 to 191 are 0xFF
// and 192 to 319 are 0x00.
void ram_init_pattern(uint8_t *memory, unsigned int size)
{
    uint8_t v = static_cast<uint8_t>(ram_start_value);
    for (unsigned int i = 0; i < size; i++) {
        memory[i] = v;
        // Counts the bytes written so far, so the flip takes effect from the next byte on and byte
        // 0 has the start value.
        unsigned int n = i + 1;
        // The test for greater than zero also keeps a distance of 0 from becoming a division by
        // zero in the remainder.
        if (ram_value_invert > 0 && n % static_cast<unsigned int>(ram_value_invert) == 0) {
            v ^= 0xFF;
        }
        if (ram_pattern_invert > 0 && n % static_cast<unsigned int>(ram_pattern_invert) == 0) {
            v ^= 0xFF;
        }
    }
}

// ---- initialisation ---------------------------------------------------------

int c64_init(void)
{
    c64_log = log_open("C64");

    // ROMs come first: without them there is no machine to run, and stopping here means no
    // component has been started yet.
    if (c64rom_load_all() < 0) {
        return -1;
    }

    // The tune player needs its driver in place of traps, serial bus, printer, tape, drives and
    // autostart. Code shared by both modes must not count on those having been initialised.
    if (zund_mode) {
        psid_init_driver();
    } else {
        traps_init();
        if (serial_init(c64_serial_traps) < 0) {
            return -1;
        }
        serial_iec_init(0xA4);
        serial_iec_bus_init();
        rs232_host_init();
        // machine_timing is read from here on, so the video standard must have been set before
        // c64_init is called.
        rsuser_init(machine_timing.cycles_per_second, c64_rsuser_flag, c64_rsuser_sdr);
        printer_init();
        tape_init(&c64_tape_init);
        datasette_init();
        drive_init();
        autostart_init(2955744, 1, 0xCC, 0xD1, 0xD3, 0xD5);
    }

    // A missing VIC-II canvas is an error unless video was switched off on purpose.
    if (vicii_init(0) == nullptr && !video_disabled_mode) {
        return -1;
    }

    c64mem_port_fade_init();
    cia1_init();
    cia2_init();

    if (!zund_mode) {
        tpi_init(machine_context.tpi);
        acia_init();
        c64_keyboard_init();
    }

    // A command file from the command line runs when the monitor starts:
    // its memory reads need the page tables, which the first reset would
    // otherwise build only later.
    c64mem_initialize_memory();
    init_monitor();
    screenshot_set_geometry_func(c64_screenshot);

    vsync_init(c64_vsync_hook);
    vsync_set_machine_parameter(machine_timing.refresh_rate, machine_timing.cycles_per_second);
    sound_init(static_cast<unsigned int>(machine_timing.cycles_per_second),
               static_cast<unsigned int>(machine_timing.cycles_per_frame));
    // 0x277 is the KERNAL's keyboard buffer, 0xC6 its fill count and 10 its length. The refresh
    // rate was derived as clock over cycles per frame, so the product gives the CPU clock back,
    // about 985248 for PAL.
    kbdbuf_init(0x277, 0xC6, 10,
                static_cast<unsigned long>(machine_timing.refresh_rate * machine_timing.cycles_per_frame));

    // With console_mode neither user interface is started; otherwise the mode decides between the
    // tune display and the menu.
    if (!console_mode) {
        if (zund_mode) {
            tune_ui_init();
        } else {
            menu_machine_init();
        }
    }

    if (!zund_mode) {
        reu_init();
        georam_init();
        ramcart_init();
        plus60k_init();
        plus256k_init();
        c64_256k_init();
        mmc64_init();
        mouse_init();
        lightpen_init();
        // Window 0 gets the VIC-II's functions for light pen timing and triggering, so this has to
        // follow vicii_init and lightpen_init.
        lightpen_register_window(vicii_light_pen_clock, 0);
        lightpen_register_trigger(vicii_trigger_light_pen);
        c64_iec_init();
        c64_fastserial_init();
        cart_init();
    }
    c64_drive_init_stub();
    return 0;
}

// ---- reset ------------------------------------------------------------------

void c64_reset(void)
{
    serial_reset();
    // The chips exist once c64_setup_chip_contexts ran; a bare CPU loop
    // (tests, tools) resets without them.
    for (cia_context_t *cia : {machine_context.cia1, machine_context.cia2}) {
        if (cia != nullptr) {
            cia_reset(cia);
        }
    }
    sid_reset();
    if (!zund_mode) {
        tpi_core_reset(machine_context.tpi);
        acia_reset();
        rs232_host_reset();
        rsuser_reset();
        printer_reset();
    }
    vicii_reset();
    if (zund_mode) {
        // The tune player ends its reset here; the cartridge, drive, tape and memory expansion
        // resets below belong to the full machine.
        psid_init_tune();
        return;
    }
    cart_reset();
    drive_reset_all();
    datasette_machine_reset();
    reu_reset();
    georam_reset();
    ramcart_reset();
    plus60k_reset();
    plus256k_reset();
    c64_256k_reset();
    mmc64_reset();
    dqbb_reset();
}

// Covers what a power-up needs beyond c64_reset, which does the resetting of the chips.
void c64_powerup(void)
{
    vicii_powerup();
    // A power-up refills RAM: the driver and the tune go back before the
    // reset hook sends the KERNAL into them.
    if (zund_mode) {
        psid_reinstall();
    }
}

void c64_shutdown(void)
{
    // Tape image and cartridge are detached first, while the chips and expansions they may still
    // use exist.
    tape_image_detach_internal(1);
    cart_detach();
    cia_shutdown(machine_context.cia1);
    // Cleared so that a later c64_reset skips this chip instead of using a context that has been
    // shut down.
    machine_context.cia1 = nullptr;
    cia_shutdown(machine_context.cia2);
    machine_context.cia2 = nullptr;
    tpi_core_shutdown(machine_context.tpi);
    machine_context.tpi = nullptr;
    vicii_shutdown();
    if (zund_mode) {
        tune_ui_shutdown();
    } else {
        menu_machine_shutdown();
    }
    reu_shutdown();
    georam_shutdown();
    ramcart_shutdown();
    dqbb_shutdown();
    plus60k_shutdown();
    plus256k_shutdown();
    c64_256k_shutdown();
    mmc64_shutdown();
}

// ---- timing -----------------------------------------------------------------

void c64_change_timing(int code)
{
    int border_mode = 0;
    // Codes -8195 to -8193 are standards -3 to -1 with bit 13 flipped. Flipping it again restores
    // them: -8194 ^ 0x2000 = -2, with border mode 2.
    if (code >= -8195 && code <= -8193) {
        code ^= 0x2000;
        border_mode = 2;
    } else if (code >= -4099 && code <= -4097) {
        // The same for bit 12: -4099 ^ 0x1000 = -3, with border mode 1. A code outside both ranges
        // is taken as a plain standard with border mode 0.
        code ^= 0x1000;
        border_mode = 1;
    }

    bool known = false;
    for (const timing_row_t &row : timing_table) {
        if (row.standard == code) {
            machine_timing = row.timing;
            known = true;
        }
    }
    // machine_timing keeps its former contents in this case, and the calls below pass those on.
    if (!known) {
        log_error(c64_log, "Unknown machine timing.");
    }

    vsync_set_machine_parameter(machine_timing.refresh_rate, machine_timing.cycles_per_second);
    sound_set_machine_timing(static_cast<unsigned int>(machine_timing.cycles_per_second),
                             static_cast<unsigned int>(machine_timing.cycles_per_frame));
    debug_set_machine_parameter(static_cast<unsigned int>(machine_timing.cycles_per_line),
                                static_cast<unsigned int>(machine_timing.lines_per_frame));
    drive_set_sync_factor(static_cast<unsigned int>(machine_timing.cycles_per_second));
    iec_device_set_machine_parameter(machine_timing.cycles_per_second);
    sid_set_machine_timing(static_cast<unsigned int>(machine_timing.cycles_per_second));
    // The timing can be set before the CPU's clock guard exists, so its absence is normal here.
    if (maincpu_clk_guard != nullptr) {
        clkguard_set_base(maincpu_clk_guard, static_cast<uint32_t>(machine_timing.cycles_per_frame));
    }
    vicii_change_timing(&machine_timing, border_mode);
    c64cia_set_tod_input(static_cast<uint32_t>(machine_timing.mains_frequency),
                         static_cast<uint32_t>(machine_timing.cycles_per_second));

    // Running software was started under the old timing, so an ordinary change restarts the
    // machine. While a snapshot is handled, that reset would destroy the state being put back.
    if (!timing_change_from_snapshot) {
        machine_request_reset(MACHINE_RESET_MODE_HARD);
    }
}

// Raises the flag around the ordinary setter, which leads through set_video_standard to
// c64_change_timing. The flag is lowered before the result is looked at, so a refused standard
// cannot suppress the reset of a later change.
int c64_set_video_standard_of_snapshot(int standard)
{
    timing_change_from_snapshot = true;
    const int rc = resources_set_int("MachineVideoStandard", standard);
    timing_change_from_snapshot = false;
    return rc;
}

int c64_get_cycles_per_second(void)
{
    return machine_timing.cycles_per_second;
}

// ---- per frame --------------------------------------------------------------

void c64_vsync_hook(void)
{
    if (zund_mode) {
        uint64_t seconds = c64_tune_play_seconds(psid_frame_tick());
        // The hook runs many times a second, so the display is touched just when the whole second
        // differs, which also covers a count that starts again.
        if (seconds != tune_seconds_shown) {
            tune_ui_show_play_time(static_cast<unsigned int>(seconds));
            tune_seconds_shown = seconds;
        }
        clkguard_check_overflow(maincpu_clk_guard);
        return;
    }
    drive_frame_end();
    autostart_advance();
    screenshot_record_frame();
    // When the main clock is wound back to avoid overflow, the drives must be wound back by the
    // same amount, or they would appear far ahead of the computer. sub carries that amount.
    uint32_t sub = clkguard_check_overflow(maincpu_clk_guard);
    drivecpu_clock_overflow_all(sub);
}

// Converts frames to whole seconds, rounding down. Under PAL, 3000 frames are 3000 * 19656 =
// 58968000 cycles, and divided by 985248 that is 59 seconds, not 60, because PAL shows slightly
// more than 50 frames a second.
uint64_t c64_tune_play_seconds(uint64_t frames)
{
    // 64 bits: frames times cycles per frame passes 32 bits after about
    // 73 minutes of play.
    if (machine_timing.cycles_per_second <= 0) {
        return 0;
    }
    return frames * static_cast<uint64_t>(machine_timing.cycles_per_frame)
           / static_cast<uint64_t>(machine_timing.cycles_per_second);
}

// ---- snapshots --------------------------------------------------------------

int c64_snapshot_write(const char *name, int save_roms, int save_disks, int event_mode)
{
    snapshot_t *s = snapshot_create(name, SNAP_MAJOR, SNAP_MINOR, MACHINE_NAME);
    if (s == nullptr) {
        return -1;
    }
    // Sound and drives may lag behind the main CPU; they catch up here so that the file does not
    // mix different moments.
    sound_run_before_snapshot();
    drivecpu_run_all(maincpu_clk);
    if (write_modules(s, save_roms, save_roms, save_disks, event_mode) < 0) {
        // The partial file is thrown away; an earlier snapshot of this name stays.
        snapshot_close_abort(s);
        return -1;
    }
    // Closing can fail too, and then the snapshot must not be reported as written.
    return snapshot_close(s) < 0 ? -1 : 0;
}

int c64_write_snapshot(const char *name, int save_roms, int save_disks, int event_mode)
{
    return c64_snapshot_write(name, save_roms, save_disks, event_mode);
}

// Returns 0 with the snapshot's machine running, or -1. A file that cannot be opened leaves the
// machine running as it was; every refusal after that ends in a soft reset.
int c64_snapshot_read(const char *name, int event_mode)
{
    uint8_t major = 0;
    uint8_t minor = 0;
    snapshot_t *s = snapshot_open(name, &major, &minor, MACHINE_NAME);
    if (s == nullptr) {
        return -1;
    }
    if (major != SNAP_MAJOR || minor != SNAP_MINOR) {
        log_error(LOG_DEFAULT, "Snapshot version (%d.%d) not valid: expecting %d.%d.", major, minor, SNAP_MAJOR,
                  SNAP_MINOR);
        snapshot_close(s);
        machine_request_reset(MACHINE_RESET_MODE_SOFT);
        return -1;
    }
    // A snapshot refused half way must not leave a machine that is part the
    // snapshot's and part its own: the machine's state is kept first and
    // put back then, before the reset that follows every refused snapshot.
    kept_state_t kept;
    // Done before the first module is read, since afterwards the old state would be partly
    // overwritten. If it cannot be kept, the snapshot is not tried at all.
    if (keep_state(&kept) < 0) {
        log_error(LOG_DEFAULT, "Snapshot: cannot keep the machine's state to go back to; the snapshot is not read.");
        snapshot_close(s);
        machine_request_reset(MACHINE_RESET_MODE_SOFT);
        return -1;
    }
    vicii_snapshot_prepare();
    // No own argument, so reading stops at the first refused module.
    if (read_modules(s, event_mode) < 0) {
        snapshot_close(s);
        log_error(LOG_DEFAULT, "Snapshot `%s' refused; the machine's state before it is put back.", name);
        // This also closes kept.s, which is why the failing path has no close for it.
        if (return_to_kept_state(&kept) < 0) {
            log_error(LOG_DEFAULT, "Snapshot: the machine's own state could not be put back whole.");
        }
        machine_request_reset(MACHINE_RESET_MODE_SOFT);
        return -1;
    }
    // The tape read is completed here and not in read_modules, once all modules have been
    // accepted; on refusal return_to_kept_state abandons it instead.
    tape_snapshot_read_finish();
    // The kept state is no longer needed and is dropped unread.
    snapshot_close(kept.s);
    snapshot_close(s);
    serial_snapshot_restored();
    sound_resync_after_snapshot();
    return 0;
}

int c64_read_snapshot(const char *name, int event_mode)
{
    return c64_snapshot_read(name, event_mode);
}

// ---- identification area ----------------------------------------------------

uint8_t emuid_read(uint16_t offset)
{
    unsigned int i = offset % 96u;
    if (i == 95) {
        emuid_table.bytes[95] ^= 0xFF;
    }
    return emuid_table.bytes[i];
}

void emuid_reset_for_tests(void)
{
    emuid_table = emuid_initial;
}

// ---- small queries ----------------------------------------------------------

void c64_monitor_get_line_cycle(unsigned int *line, unsigned int *cycle, int *half_cycle)
{
    // Before a timing has been set the values are 0; using 1 instead avoids dividing by zero.
    unsigned int cpl = machine_timing.cycles_per_line > 0 ? static_cast<unsigned int>(machine_timing.cycles_per_line) : 1u;
    unsigned int lpf = machine_timing.lines_per_frame > 0 ? static_cast<unsigned int>(machine_timing.lines_per_frame) : 1u;
    *line = (maincpu_clk / cpl) % lpf;
    *cycle = maincpu_clk % cpl;
    *half_cycle = -1;
}

void c64_handle_pending_video_alarms(int num_write_cycles)
{
    vicii_run_pending_alarms(num_write_cycles);
}

void c64_restore_key(int pressed)
{
    c64_keyboard_restore_nmi(pressed);
}

int c64_has_restore_key(void)
{
    return 1;
}

// Despite the question in its name this loads the file as a tune, and the loader's result is the
// answer.
int c64_autodetect_psid(const char *name)
{
    if (name == nullptr) {
        return -1;
    }
    return psid_load_file(name);
}

int c64_screenshot(struct screenshot_s *screenshot, struct video_canvas_s *canvas)
{
    // Serves the VIC-II's canvas and refuses others. Null is tested separately, since it would
    // otherwise count as a match whenever the VIC-II has no canvas.
    if (canvas == nullptr || canvas != vicii_get_canvas()) {
        return -1;
    }
    return vicii_screenshot_geometry(screenshot);
}

void c64_video_memory_changed(void)
{
    vicii_update_memory_ptrs();
}

// Matches the three keymap files in the settings: symbolic, positional and symbolic German. A
// further keymap needs a case in set_keymap_file as well.
int c64_keymap_count(void)
{
    return 3;
}

struct image_contents_s *c64_bus_read_directory(int unit)
{
    return imagecontents_read_from_bus(static_cast<unsigned int>(unit));
}

// In the KERNAL's tape format, type 3 marks a program that loads to a fixed address.
int c64_tape_program_header_type(void)
{
    return 3;
}
