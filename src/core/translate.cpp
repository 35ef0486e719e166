/*
 * translate.cpp - the message table and its lookup through the host's
 * message catalogue.
 *
 * One constant row per text; the rows are not sorted and the search is
 * bounded by their number. Each text is exactly what its users print or
 * join, placeholders and blanks included.
 */
#include "core/translate.h"

#include <libintl.h>

#include "core/log.h"

namespace {

struct translate_entry_t {
    int id;
    const char *text;
};

constexpr translate_entry_t translate_table[] = {
    {IDGS_CANNOT_LOAD_SNAPSHOT_FILE, "Cannot load snapshot file."},
    {IDGS_CANNOT_OPEN_END_SNAPSHOT_S, "Could not open end snapshot file %s."},
    {IDGS_NO_EVENT_SECTION_IN_END_SNAPSHOT, "Could not find event section in end snapshot file."},
    {IDGS_ERROR_READING_START_SNAPSHOT_TRIED_S_S, "Error reading start snapshot file. Tried %s and %s"},
    {IDGS_ERROR_READING_START_SNAPSHOT, "Error reading start snapshot file."},
    {IDGS_CANNOT_CREATE_IMAGE_FILE, "Cannot create image file!"},
    {IDGS_CANNOT_WRITE_IMAGE_FILE_S, "Cannot write image file %s"},
    {IDGS_CANNOT_FIND_MAPPED_NAME_S, "Cannot find mapped name for %s"},
    {IDGS_PLEASE_ATTACH_IMAGE_S_CRC32_X, "Please attach image %s (CRC32 checksum 0x%x)"},
    {IDGS_RESOURCE_S_BLOCKED_BY_S, "Resource %s blocked by %s."},
    {IDGS_IO_READ_COLL_AT_X_FROM, "I/O read collision at %X from "},
    {IDGS_AND, " and "},
    {IDGS_ALL_DEVICES_DETACHED, ".\nAll the named devices will be detached."},
    {IDCLS_P_FILENAME, "<filename>"},
    {IDCLS_P_PATH, "<path>"},
    {IDCLS_P_NUMBER, "<number>"},
    {IDCLS_P_VALUE, "<value>"},
    {IDCLS_P_PERCENT, "<percent>"},
    {IDCLS_P_REVISION, "<revision>"},
    {IDCLS_P_MODE, "<mode>"},
    {IDCLS_P_NUM_OF_BYTES, "<num of bytes>"},
    {IDCLS_P_DEVICE, "<device>"},
    {IDCLS_SPECIFY_LOG_FILE_NAME, "Specify log file name"},
    {IDCLS_P_NAME, "<name>"},
    {IDCLS_CONSOLE_MODE, "Console mode (for music playback)"},
    {IDCLS_ALLOW_CORE_DUMPS, "Allow production of core dumps"},
    {IDCLS_DONT_ALLOW_CORE_DUMPS, "Do not produce core dumps"},
    {IDCLS_RESTORE_DEFAULT_SETTINGS, "Restore default (factory) settings"},
    {IDCLS_SPECIFY_CONFIG_FILE, "Specify config file"},
    {IDCLS_ATTACH_AND_AUTOSTART, "Attach and autostart tape/disk image <name>"},
    {IDCLS_ATTACH_AND_AUTOLOAD, "Attach and autoload tape/disk image <name>"},
    {IDCLS_ATTACH_AS_TAPE, "Attach <name> as a tape image"},
    {IDCLS_ATTACH_AS_DISK_8, "Attach <name> as a disk image in drive #8"},
    {IDCLS_ATTACH_AS_DISK_9, "Attach <name> as a disk image in drive #9"},
    {IDCLS_ATTACH_AS_DISK_10, "Attach <name> as a disk image in drive #10"},
    {IDCLS_ATTACH_AS_DISK_11, "Attach <name> as a disk image in drive #11"},
    {IDCLS_DEFINE_SYSFILE_SEARCH_PATH, "Define search path to locate system files"},
    {IDCLS_PLAYBACK_RECORDED_EVENTS, "Playback recorded events"},
    {IDCLS_USE_PAL_SYNC_FACTOR, "Use PAL sync factor"},
    {IDCLS_USE_NTSC_SYNC_FACTOR, "Use NTSC sync factor"},
    {IDCLS_USE_OLD_NTSC_SYNC_FACTOR, "Use old NTSC sync factor"},
    {IDCLS_SPECIFY_KERNAL_ROM_NAME, "Specify name of Kernal ROM image"},
    {IDCLS_SPECIFY_BASIC_ROM_NAME, "Specify name of BASIC ROM image"},
    {IDCLS_SPECIFY_CHARGEN_ROM_NAME, "Specify name of character generator ROM image"},
    {IDCLS_ENABLE_EMU_ID, "Enable emulator identification"},
    {IDCLS_DISABLE_EMU_ID, "Disable emulator identification"},
    {IDCLS_PATCH_KERNAL_TO_REVISION, "Patch the Kernal ROM to the specified <revision>"},
    {IDCLS_SPECIFY_KEYMAP_INDEX, "Specify index of keymap file (0=symbolic, 1=positional, 2=symbolic (German))"},
    {IDCLS_SPECIFY_SYM_KEYMAP_NAME, "Specify name of symbolic keymap file"},
    {IDCLS_SPECIFY_SYM_DE_KEYMAP_NAME, "Specify name of symbolic German keymap file"},
    {IDCLS_SPECIFY_POS_KEYMAP_NAME, "Specify name of positional keymap file"},
    {IDCLS_SET_RAM_INIT_START_VALUE, "Set the value for the very first RAM address after powerup"},
    {IDCLS_SET_RAM_INIT_VALUE_INVERT, "Length of memory block initialized with the same value"},
    {IDCLS_SET_RAM_INIT_PATTERN_INVERT, "Length of memory block initialized with the same pattern"},
    {IDCLS_ENABLE_VIRTUAL_DEVICES, "Enable general mechanisms for fast disk/tape emulation"},
    {IDCLS_DISABLE_VIRTUAL_DEVICES, "Disable general mechanisms for fast disk/tape emulation"},
    {IDCLS_LIMIT_SPEED_TO_VALUE, "Limit emulation speed to specified value"},
    {IDCLS_UPDATE_EVERY_VALUE_FRAMES, "Update every <value> frames (`0' for automatic)"},
    {IDCLS_ENABLE_WARP_MODE, "Enable warp mode"},
    {IDCLS_DISABLE_WARP_MODE, "Disable warp mode"},
    {IDCLS_SID_PLAYER_MODE, "SID player mode"},
    {IDCLS_OVERRIDE_PSID_SETTINGS, "Override PSID settings for Video standard and SID model"},
    {IDCLS_SPECIFY_PSID_TUNE_NUMBER, "Specify PSID tune <number>"},
    {IDCLS_SET_BORDER_MODE, "Set VIC-II border display mode (0: normal, 1: full, 2: debug)"},
    {IDCLS_ENABLE_SPRITE_BACKGROUND, "Enable sprite-background collision registers"},
    {IDCLS_DISABLE_SPRITE_BACKGROUND, "Disable sprite-background collision registers"},
    {IDCLS_ENABLE_SPRITE_SPRITE, "Enable sprite-sprite collision registers"},
    {IDCLS_DISABLE_SPRITE_SPRITE, "Disable sprite-sprite collision registers"},
    {IDCLS_USE_NEW_LUMINANCES, "Use new luminances"},
    {IDCLS_USE_OLD_LUMINANCES, "Use old luminances"},
    {IDCLS_ENABLE_DOUBLE_SIZE, "Enable double size"},
    {IDCLS_DISABLE_DOUBLE_SIZE, "Disable double size"},
    {IDCLS_ENABLE_DOUBLE_SCAN, "Enable double scan"},
    {IDCLS_DISABLE_DOUBLE_SCAN, "Disable double scan"},
    {IDCLS_ENABLE_HARDWARE_SCALING, "Enable hardware scaling"},
    {IDCLS_DISABLE_HARDWARE_SCALING, "Disable hardware scaling"},
    {IDCLS_ENABLE_SCALE2X, "Enable Scale2x"},
    {IDCLS_DISABLE_SCALE2X, "Disable Scale2x"},
    {IDCLS_USE_INTERNAL_CALC_PALETTE, "Use an internal calculated palette"},
    {IDCLS_USE_EXTERNAL_FILE_PALETTE, "Use an external palette (file)"},
    {IDCLS_SPECIFY_EXTERNAL_PALETTE_NAME, "Specify name of file of external palette"},
    {IDCLS_SELECT_FULLSCREEN_DEVICE, "Select fullscreen device"},
    {IDCLS_SELECT_FULLSCREEN_MODE, "Select fullscreen mode"},
    {IDCLS_ENABLE_VIDEO_CACHE, "Enable the video cache"},
    {IDCLS_DISABLE_VIDEO_CACHE, "Disable the video cache"},
    {IDCLS_ENABLE_AUTO_DATASETTE_RESET, "Enable automatic Datasette-Reset"},
    {IDCLS_DISABLE_AUTO_DATASETTE_RESET, "Disable automatic Datasette-Reset"},
    {IDCLS_SET_ZERO_TAP_DELAY, "Set delay in cycles for a zero in the tap"},
    {IDCLS_SET_CYCLES_ADDED_GAP_TAP, "Set number of cycles added to each gap in the tap"},
    {IDCLS_SHOW_COMMAND_LINE_OPTIONS, "Show a list of the available options and exit normally"},
    {IDGS_MON_COMMAND_S_UNKNOWN, "Command `%s' unknown.\n"},
    {IDGS_MON_AVAILABLE_COMMANDS_ARE, "Available commands are:"},
};

constexpr int NUM_ENTRIES = static_cast<int>(sizeof translate_table / sizeof translate_table[0]);

constexpr bool ids_well_formed()
{
    for (int i = 0; i < NUM_ENTRIES; i++) {
        int id = translate_table[i].id;
        if (id < 0x10002 || id > 0x1179A || (id - 0x10002) % 10 != 0) {
            return false;
        }
        for (int j = i + 1; j < NUM_ENTRIES; j++) {
            if (translate_table[j].id == id) {
                return false;
            }
        }
    }
    return true;
}
static_assert(ids_well_formed(), "message ids must be 0x10002 + 10 n, each once");

} // namespace

const char *translate_text(int id)
{
    if (id == IDCLS_UNUSED) {
        return nullptr;
    }
    if (id == IDGS_UNUSED) {
        log_error(LOG_DEFAULT, "TRANSLATE ERROR: ID 0 was requested.");
        return "ID 0 translate error";
    }
    for (const translate_entry_t &e : translate_table) {
        if (e.id == id) {
            return dgettext(TRANSLATE_DOMAIN, e.text);
        }
    }
    return nullptr;
}
