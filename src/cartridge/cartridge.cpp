/*
 * cartridge.cpp - the cartridge framework: the four cartridge settings
 * and the options, attach of CRT files and raw images, detach, and the
 * freeze button with its NMI and the alarm that switches the board into
 * its freeze configuration three cycles later.
 *
 * Attaching stores the type and the file name in "CartridgeType" and
 * "CartridgeFile" and detaching clears both, so saved settings always
 * name the cartridge that is plugged in. When the settings are assigned
 * (settings file, menu, monitor) the cartridge they name is attached once
 * both of them have been set since the last attach.
 */
#include "cartridge/cartridge.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "cartridge/boards.h"
#include "cartridge/expansions.h"
#include "core/cmdline.h"
#include "core/lib.h"
#include "core/resources.h"
#include "core/translate.h"
#include "core/util.h"
#include "machine/alarm.h"
#include "machine/c64io.h"
#include "machine/interrupt.h"
#include "machine/machine.h"
#include "machine/maincpu.h"
#include "monitor/monitor.h"

namespace {

// Setting values.
int type_value = CARTRIDGE_NONE;
// Null until the first assignment, so settings_changed reads null as an empty name. The string
// belongs to this module and is released in cart_free_resources.
char *file_value;
int mode_value;
int reset_value = 1;

// What is really plugged in, while type_value is what the setting says. The two can differ between
// the assignment of one setting and the other, and cart_attach and cart_detach bring them back
// together.
int attached_type = CARTRIDGE_NONE;
// Holds a real type only while attached_type is CARTRIDGE_CRT; for a raw image it stays
// CARTRIDGE_NONE.
int crt_hardware_type = CARTRIDGE_NONE;
char *attached_name;

// Which of "CartridgeType" (1) and "CartridgeFile" (2) were assigned since
// the last attach from the settings.
enum { SET_TYPE = 1, SET_FILE = 2 };
int settings_assigned;

// Null until cart_init finds an alarm context; raise_freeze_nmi then skips the delayed switch.
alarm_t *freeze_alarm;
// -1 means not registered yet, which lets cart_init add the source only once.
int nmi_source = -1;
int machine_running;     // cart_init ran: resets and NMIs reach the machine

void settings_changed(int bit)
{
    // Assigning the type alone gives 1 and returns; the file name then makes it 3 and the attach
    // runs. The order does not matter, and assigning the same setting twice still waits for the
    // other one.
    settings_assigned |= bit;
    if ((settings_assigned & (SET_TYPE | SET_FILE)) != (SET_TYPE | SET_FILE)) {
        return;
    }
    // Cleared before any outcome, so the next attach from the settings needs both values again,
    // even if this one is skipped or fails.
    settings_assigned = 0;
    const char *file = file_value != nullptr ? file_value : "";
    // Assigning the values already in force must not unplug and reload a running cartridge.
    // attached_name is null while nothing is attached, so it is tested before strcmp.
    if (type_value == attached_type && attached_name != nullptr && strcmp(file, attached_name) == 0) {
        return;
    }
    // Copies: the attach detaches first, which clears both values.
    const int type = type_value;
    const std::string name = file;
    cart_attach(type, name.c_str());
}

void freeze_alarm_cb(uint32_t offset, void *data)
{
    (void)offset;
    (void)data;
    // One press gives one switch: the alarm is taken off here and only set again by
    // raise_freeze_nmi.
    alarm_unset(freeze_alarm);
    cart_freeze_by_type(cart_resolved_type());
}

void raise_freeze_nmi(void)
{
    // The NMI goes out at the current clock and the board follows: with maincpu_clk at 1000 the
    // alarm is set for 1003.
    cart_trigger_nmi();
    if (freeze_alarm != nullptr) {
        alarm_set(freeze_alarm, maincpu_clk + 3);
    }
}

// A raw image of a board that needs no more than its ROM and its lines.
int load_raw(const char *filename, uint8_t *buffer, int size, const c64io_line_resource_t *lines)
{
    // The load comes first, so a file that is refused leaves no lines claimed.
    if (cart_load_raw_image(filename, buffer, size, 1, 0) < 0) {
        return -1;
    }
    return c64io_line_resources_claim(lines);
}

void set_expert_mode(int value)
{
    // The setting and the board change together here, whether the mode comes from "CartridgeMode"
    // or from attaching an Expert.
    mode_value = value;
    expert_set_mode(value);
}

// A raw image of a board that claims lines (or none) under its own name.
int load_raw_board(int type, const char *filename, uint8_t *buffer, int size, int skip_address, int repeat)
{
    if (cart_load_raw_image(filename, buffer, size, skip_address, repeat) < 0) {
        return -1;
    }
    // A board without a line table is valid and counts as success once its image has loaded.
    const c64io_line_resource_t *lines = cart_board_lines(type);
    return lines != nullptr ? c64io_line_resources_claim(lines) : 0;
}

// Loads the image by type; *hardware_type := the resolved CRT type.
int load_by_type(int type, const char *filename, uint8_t *buffer, int *hardware_type)
{
    switch (type) {
    case CARTRIDGE_CRT: {
        // crt_attach claims the lines itself and reports the type found in the file, so the Expert
        // can only be recognised after the call. Its mode is touched only when the load succeeded.
        const int r = crt_attach(filename, buffer, hardware_type);
        if (r == 0 && *hardware_type == CARTRIDGE_EXPERT) {
            set_expert_mode(2);
        }
        return r;
    }
    case CARTRIDGE_GENERIC_8KB:
        return load_raw(filename, buffer, 0x2000, &cart_generic_8kb_lines);
    case CARTRIDGE_GENERIC_16KB:
        return load_raw(filename, buffer, 0x4000, &cart_generic_16kb_lines);
    case CARTRIDGE_ACTION_REPLAY:
    case CARTRIDGE_ACTION_REPLAY4:
    case CARTRIDGE_ATOMIC_POWER:
    case CARTRIDGE_SUPER_SNAPSHOT:
        return load_raw_board(type, filename, buffer, 0x8000, 1, 0);
    case CARTRIDGE_ACTION_REPLAY3:
    case CARTRIDGE_WESTERMANN:
    case CARTRIDGE_STARDOS:
        return load_raw_board(type, filename, buffer, 0x4000, 1, 0);
    // Unlike the other raw boards here, no load address is skipped: the file is read from its
    // first byte.
    case CARTRIDGE_STRUCTURED_BASIC:
        return load_raw_board(type, filename, buffer, 0x4000, 0, 0);
    case CARTRIDGE_RETRO_REPLAY:
        // The only board here that accepts a short file: a 32 KB image is repeated to fill the 64
        // KB.
        return load_raw_board(type, filename, buffer, 0x10000, 1, 1);
    case CARTRIDGE_SUPER_SNAPSHOT_V5:
        return load_raw_board(type, filename, buffer, 0x10000, 1, 0);
    case CARTRIDGE_EPYX_FASTLOAD:
        return load_raw_board(type, filename, buffer, 0x2000, 1, 0);
    case CARTRIDGE_IEEE488:
        if (load_raw_board(type, filename, buffer, 0x1000, 1, 0) < 0) {
            return -1;
        }
        // A 4 KB chip in the 8 KB window: it shows twice.
        memcpy(buffer + 0x1000, buffer, 0x1000);
        return 0;
    case CARTRIDGE_IDE64:
        return ide64_load(filename, buffer);
    case CARTRIDGE_EXPERT:
        // No file is read and the name is ignored: the board is later set up from the zero-filled
        // buffer.
        set_expert_mode(1);
        return c64io_line_resources_claim(cart_board_lines(type));
    default:
        // Types that exist only as CRT hardware end here, for example CARTRIDGE_OCEAN given as a
        // raw image.
        return -1;
    }
}

const resource_string_t resources_string[] = {
    { "CartridgeFile", "", RES_EVENT_NO, nullptr, &file_value, cart_set_file, nullptr },
    RESOURCE_STRING_LIST_END
};

const resource_int_t resources_int[] = {
    { "CartridgeType", CARTRIDGE_NONE, RES_EVENT_STRICT, CARTRIDGE_NONE, &type_value, cart_set_type, nullptr },
    { "CartridgeMode", 0, RES_EVENT_NO, 0, &mode_value, cart_set_mode, nullptr },
    { "CartridgeReset", 1, RES_EVENT_NO, 0, &reset_value, cart_set_reset, nullptr },
    RESOURCE_INT_LIST_END
};

void *type_param(int type)
{
    // The cast goes through intptr_t because many types are negative: -29 has to come back as -29
    // in cart_option_attach.
    return reinterpret_cast<void *>(static_cast<intptr_t>(type));
}

// The options share one callback; the type travels in the parameter and the file name is the
// single argument.
#define CART_FILE_OPTION(name, type, text) \
    { name, CALL_FUNCTION, 1, cart_option_attach, type_param(type), nullptr, 0, USE_PARAM_ID, \
      USE_DESCRIPTION_STRING, IDCLS_P_NAME, 0, nullptr, text }

const cmdline_option_t cmdline_options[] = {
    { "-cartreset", SET_RESOURCE, 0, nullptr, nullptr, "CartridgeReset", 1, USE_PARAM_STRING,
      USE_DESCRIPTION_STRING, 0, 0, nullptr, "Reset machine if a cartridge is attached or detached" },
    { "+cartreset", SET_RESOURCE, 0, nullptr, nullptr, "CartridgeReset", 0, USE_PARAM_STRING,
      USE_DESCRIPTION_STRING, 0, 0, nullptr, "Do not reset machine if a cartridge is attached or detached" },
    CART_FILE_OPTION("-cartcrt", CARTRIDGE_CRT, "Attach CRT cartridge image"),
    CART_FILE_OPTION("-cart8", CARTRIDGE_GENERIC_8KB, "Attach generic 8KB cartridge image"),
    CART_FILE_OPTION("-cart16", CARTRIDGE_GENERIC_16KB, "Attach generic 16KB cartridge image"),
    CART_FILE_OPTION("-cartar", CARTRIDGE_ACTION_REPLAY, "Attach raw 32KB Action Replay cartridge image"),
    CART_FILE_OPTION("-cartar3", CARTRIDGE_ACTION_REPLAY3, "Attach raw 16KB Action Replay III cartridge image"),
    CART_FILE_OPTION("-cartar4", CARTRIDGE_ACTION_REPLAY4, "Attach raw 32KB Action Replay IV cartridge image"),
    CART_FILE_OPTION("-cartrr", CARTRIDGE_RETRO_REPLAY, "Attach raw 64KB Retro Replay cartridge image"),
    CART_FILE_OPTION("-cartide", CARTRIDGE_IDE64, "Attach raw 64KB IDE64 cartridge image"),
    CART_FILE_OPTION("-cartap", CARTRIDGE_ATOMIC_POWER, "Attach raw 32KB Atomic Power cartridge image"),
    CART_FILE_OPTION("-cartepyx", CARTRIDGE_EPYX_FASTLOAD, "Attach raw 8KB Epyx fastload cartridge image"),
    CART_FILE_OPTION("-cartss4", CARTRIDGE_SUPER_SNAPSHOT, "Attach raw 32KB Super Snapshot cartridge image"),
    CART_FILE_OPTION("-cartss5", CARTRIDGE_SUPER_SNAPSHOT_V5, "Attach raw 64KB Super Snapshot cartridge image"),
    CART_FILE_OPTION("-cartieee488", CARTRIDGE_IEEE488, "Attach CBM IEEE488 cartridge image"),
    CART_FILE_OPTION("-cartwestermann", CARTRIDGE_WESTERMANN, "Attach raw 16KB Westermann learning cartridge image"),
    CART_FILE_OPTION("-cartstb", CARTRIDGE_STRUCTURED_BASIC, "Attach raw Structured Basic cartridge image"),
    CART_FILE_OPTION("-cartstardos", CARTRIDGE_STARDOS, "Attach raw 16KB StarDOS cartridge image"),
    { "-cartexpert", CALL_FUNCTION, 0, cart_option_attach, type_param(CARTRIDGE_EXPERT), nullptr, 0,
      USE_PARAM_STRING, USE_DESCRIPTION_STRING, 0, 0, nullptr, "Enable expert cartridge" },
    { "+cart", CALL_FUNCTION, 0, cart_option_attach, type_param(CARTRIDGE_CRT), nullptr, 0,
      USE_PARAM_STRING, USE_DESCRIPTION_STRING, 0, 0, nullptr, "Disable default cartridge" },
    CMDLINE_LIST_END
};

} // namespace

// ---- settings and options ---------------------------------------------------

int cart_set_type(int value, void *param)
{
    (void)param;
    // Any number is stored. One that load_by_type does not know fails in cart_attach, which sets
    // the value back to CARTRIDGE_NONE.
    type_value = value;
    settings_changed(SET_TYPE);
    return 0;
}

int cart_set_file(const char *value, void *param)
{
    (void)param;
    util_string_set(&file_value, value != nullptr ? value : "");
    settings_changed(SET_FILE);
    return 0;
}

int cart_set_mode(int value, void *param)
{
    (void)param;
    // Checked before anything is stored, so a refused value leaves both the setting and the
    // board's mode alone.
    if (value < 0 || value > 2) {
        return -1;
    }
    set_expert_mode(value);
    return 0;
}

int cart_set_reset(int value, void *param)
{
    (void)param;
    reset_value = value ? 1 : 0;
    return 0;
}

int cart_option_attach(const char *arg, void *param)
{
    const int type = static_cast<int>(reinterpret_cast<intptr_t>(param));
    if (arg != nullptr) {
        return cart_attach(type, arg);
    }
    // The Expert option has no argument, and this is the one type for which cart_attach accepts an
    // empty name.
    if (type == CARTRIDGE_EXPERT) {
        return cart_attach(type, "");
    }
    // Reached by "+cart", which also comes without an argument but carries CARTRIDGE_CRT.
    cart_detach();
    return 0;
}

int cart_register_resources(void)
{
    if (ide64_register_resources() < 0 || resources_register_string(resources_string) < 0) {
        return -1;
    }
    return resources_register_int(resources_int);
}

int cart_register_options(void)
{
    // The monitor uses the same entry points as the options. Its NMI-only command bypasses
    // cart_freeze, so neither the board type is checked nor the freeze alarm set.
    mon_cart_cmd.cartridge_attach_image = cart_attach;
    mon_cart_cmd.cartridge_detach_image = cart_detach;
    mon_cart_cmd.cartridge_trigger_freeze = cart_freeze;
    mon_cart_cmd.cartridge_trigger_freeze_nmi_only = cart_trigger_nmi;
    if (ide64_register_options() < 0) {
        return -1;
    }
    return cmdline_register_options(cmdline_options);
}

void cart_free_resources(void)
{
    ide64_free_resources();
    lib_free(file_value);
    file_value = nullptr;
    lib_free(attached_name);
    attached_name = nullptr;
}

// ---- life cycle -------------------------------------------------------------

void cart_init(void)
{
    if (freeze_alarm == nullptr && maincpu_alarm_context != nullptr) {
        freeze_alarm = alarm_new(maincpu_alarm_context, "Cartridge", freeze_alarm_cb, nullptr);
    }
    if (nmi_source < 0 && maincpu_int_status != nullptr) {
        nmi_source = interrupt_status_add_source(maincpu_int_status, "Cartridge");
    }
    // Set after the NMI source is registered, because cart_trigger_nmi and cart_ack_nmi rely on
    // this flag alone before using nmi_source.
    machine_running = 1;
    ide64_machine_ready();
}

void cart_reset(void)
{
    // Boards that can switch themselves off come back on here.
    cart_board_reset();
}

void cart_request_reset(void)
{
    // Before the machine runs (command line, settings file) its first
    // reset comes anyway.
    if (reset_value && machine_running) {
        machine_request_reset(MACHINE_RESET_MODE_HARD);
    }
}

int cart_attached_type(void)
{
    return attached_type;
}

int cart_resolved_type(void)
{
    // A CRT file holding a Final III has attached type 0 and resolves to 3; a raw Retro Replay
    // image is -5 in both.
    return attached_type == CARTRIDGE_CRT ? crt_hardware_type : attached_type;
}

const char *cart_attached_name(void)
{
    // The pointer is valid only until the next attach or detach; a caller that needs the name
    // longer must copy it.
    return attached_name;
}

// ---- attach and detach --------------------------------------------------------

int cart_load_raw_image(const char *filename, uint8_t *buffer, int size, int skip_address, int repeat)
{
    const unsigned int flags = (skip_address ? static_cast<unsigned int>(UTIL_FILE_LOAD_SKIP_ADDRESS) : 0u)
                               | (repeat ? static_cast<unsigned int>(UTIL_FILE_LOAD_FILL) : 0u);
    return load_file(filename, buffer, size, flags);
}

int cart_attach(int type, const char *filename)
{
    // Nothing to do is not an error, and the cartridge already plugged in stays.
    if (type == CARTRIDGE_NONE) {
        return 0;
    }
    if ((filename == nullptr || *filename == '\0') && type != CARTRIDGE_EXPERT) {
        return 0;
    }
    // The name may be the attached one, which the detach frees.
    const std::string name = filename != nullptr ? filename : "";

    // Zero-filled: banks the file does not fill read 0.
    uint8_t *buffer = static_cast<uint8_t *>(lib_calloc(1, CART_LOAD_BUFFER_SIZE));
    // The old board goes before the new one loads, since loading claims lines. A failed load
    // therefore ends with no cartridge rather than the previous one.
    cart_detach();
    cart_memory_clear();

    int hardware_type = CARTRIDGE_NONE;
    if (load_by_type(type, name.c_str(), buffer, &hardware_type) < 0) {
        lib_free(buffer);
        crt_hardware_type = CARTRIDGE_NONE;
        // The settings name what is plugged in: nothing.
        type_value = CARTRIDGE_NONE;
        util_string_set(&file_value, "");
        return -1;
    }

    attached_type = type;
    type_value = type;
    crt_hardware_type = type == CARTRIDGE_CRT ? hardware_type : CARTRIDGE_NONE;
    util_string_set(&attached_name, name.c_str());
    util_string_set(&file_value, name.c_str());
    // Drops a half-finished pair: if only the type had been assigned before this attach, a later
    // file name alone does not start another one.
    settings_assigned = 0;
    // Runs after attached_type and crt_hardware_type are set, as cart_resolved_type reads both.
    // The buffer is freed right afterwards, so a board must copy what it keeps.
    cart_setup_from_buffer(cart_resolved_type(), buffer);
    lib_free(buffer);
    return 0;
}

void cart_detach(void)
{
    // Makes a second detach harmless, which matters because crt_attach detaches as well after
    // cart_attach already has.
    if (attached_type == CARTRIDGE_NONE) {
        return;
    }
    // Must come before the types are cleared below, or the board to shut down could no longer be
    // found.
    cart_detach_by_type(cart_resolved_type());
    // Written directly and not through cart_set_type, which would count as an assignment and could
    // start an attach.
    type_value = CARTRIDGE_NONE;
    util_string_set(&file_value, "");
    attached_type = CARTRIDGE_NONE;
    crt_hardware_type = CARTRIDGE_NONE;
    lib_free(attached_name);
    attached_name = nullptr;
}

// ---- freeze -----------------------------------------------------------------

void cart_freeze(void)
{
    // The resolved type is used so that a board behaves the same from a CRT file and from a raw
    // image.
    switch (cart_resolved_type()) {
    case CARTRIDGE_ACTION_REPLAY:
    case CARTRIDGE_KCS_POWER:
    case CARTRIDGE_FINAL_III:
    case CARTRIDGE_ATOMIC_POWER:
    case CARTRIDGE_FINAL_I:
    case CARTRIDGE_SUPER_SNAPSHOT_V5:
    case CARTRIDGE_ACTION_REPLAY4:
    case CARTRIDGE_ACTION_REPLAY3:
    case CARTRIDGE_SUPER_SNAPSHOT:
        raise_freeze_nmi();
        break;
    case CARTRIDGE_RETRO_REPLAY:
        // This board can refuse the button, in which case neither the NMI nor the alarm is raised.
        if (cart_board_freeze_allowed(CARTRIDGE_RETRO_REPLAY)) {
            raise_freeze_nmi();
        }
        break;
    default:
        break;
    }
    // Tested apart from the switch, so it works with any attached type and with none.
    if (isepic_enabled && isepic_switch) {
        raise_freeze_nmi();
    }
}

void cart_trigger_nmi(void)
{
    if (machine_running) {
        // The request stays up until cart_ack_nmi passes 0 for the same source.
        interrupt_set_nmi(maincpu_int_status, nmi_source, 1, maincpu_clk);
    }
}

void cart_ack_nmi(void)
{
    if (machine_running) {
        interrupt_set_nmi(maincpu_int_status, nmi_source, 0, maincpu_clk);
    }
}
