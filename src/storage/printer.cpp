/*
 * printer.cpp - the printer framework: the lists of drivers and outputs,
 * their choice per printer by name, the serial printers of units 4 and 5
 * in the device table, and the user-port printer fed by CIA2's port B and
 * strobe line.
 *
 * Divided into the registries with their dispatch, the name settings, the
 * serial units, the user port, and the framework's life cycle.
 */
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/cmdline.h"
#include "core/lib.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/util.h"
#include "machine/c64glue.h"
#include "storage/printer.h"
#include "storage/printer_internal.h"
#include "storage/serial.h"

namespace {

// ---- registries ------------------------------------------------------------------

std::vector<printer_driver_t> drivers;
// Lookups scan from the front, so of two records registered under one name the earlier is used.
std::vector<printer_output_t> outputs;

// Both slot arrays start zeroed, so a printer without a selection has null entries and its
// dispatch calls answer -1. The slots are copies because a pointer into a registry would dangle
// once a later registration makes the vector grow.
printer_driver_t driver_slot[PRINTER_DEVICES];
printer_output_t output_slot[PRINTER_DEVICES];
// Owned heap strings: the setters below replace them and printer_resources_shutdown frees them.
// The resource tables hold the addresses of these variables, so the arrays must stay where they
// are.
char *driver_name[PRINTER_DEVICES];
char *output_name[PRINTER_DEVICES];

log_t driver_select_log = LOG_DEFAULT;
log_t interface_log = LOG_DEFAULT;     // "Serial Interface": units 4, 5 and the user port

// The result points into the vector and is good only until the next registration; callers copy the
// record at once. A null name matches nothing and never reaches strcmp.
const printer_driver_t *find_driver(const char *name)
{
    for (const printer_driver_t &d : drivers) {
        if (name != nullptr && strcmp(d.name, name) == 0) {
            return &d;
        }
    }
    return nullptr;
}

// Works as find_driver does, with the same short-lived result. The match is case-sensitive: "Text"
// does not find "text".
const printer_output_t *find_output(const char *name)
{
    for (const printer_output_t &o : outputs) {
        if (name != nullptr && strcmp(o.name, name) == 0) {
            return &o;
        }
    }
    return nullptr;
}

// ---- name settings ---------------------------------------------------------------

// A printer that is open when its driver or output changes is closed by
// the layers that opened it, so they give back what they hold (a text
// device's user, a page); the user-port printer opens again on the new
// ones, a serial printer with its next byte.
int close_for_change(unsigned int prnr);
void reopen_after_change(unsigned int prnr, int was_open);

// The lookup comes before any change, so an unknown name returns -1 with the printer still open
// and its old driver and name in place. param carries the printer number itself, not an address.
int set_driver_name(const char *name, void *param)
{
    const auto prnr = static_cast<unsigned int>(reinterpret_cast<uintptr_t>(param));
    const printer_driver_t *d = find_driver(name);
    if (d == nullptr) {
        return -1;
    }
    // Must run before the slot is overwritten: closing dispatches through driver_slot, and after
    // the copy the new driver would be asked to close what the old one had opened.
    const int was_open = close_for_change(prnr);
    driver_slot[prnr] = *d;
    util_string_set(&driver_name[prnr], name);
    reopen_after_change(prnr, was_open);
    return 0;
}

int set_output_name(const char *name, void *param)
{
    const auto prnr = static_cast<unsigned int>(reinterpret_cast<uintptr_t>(param));
    const printer_output_t *o = find_output(name);
    if (o == nullptr) {
        return -1;
    }
    // The output is not closed directly. This closes the driver, which reaches its output through
    // output_slot, so the old record has to stay there until the call is done.
    const int was_open = close_for_change(prnr);
    output_slot[prnr] = *o;
    util_string_set(&output_name[prnr], name);
    reopen_after_change(prnr, was_open);
    return 0;
}

// Packs a printer number into the void pointer that a resource hands to its setter. The setters
// cast it back and never dereference it, so printer 0 may travel as a null pointer.
void *printer_param(unsigned int prnr)
{
    return reinterpret_cast<void *>(static_cast<uintptr_t>(prnr));
}

// The position in each array is the printer number: 0 is unit 4, 1 is unit 5 and 2 the user port.
// The variable's index and the printer_param value in a row must agree, or a setting would change
// one printer and show the name of another.
const resource_string_t driver_resources[] = {
    {"Printer4Driver", "ascii", RES_EVENT_NO, nullptr, &driver_name[0], set_driver_name, printer_param(0)},
    {"Printer5Driver", "ascii", RES_EVENT_NO, nullptr, &driver_name[1], set_driver_name, printer_param(1)},
    {"PrinterUserportDriver", "ascii", RES_EVENT_NO, nullptr, &driver_name[2], set_driver_name, printer_param(2)},
    RESOURCE_STRING_LIST_END};

const resource_string_t output_resources[] = {
    {"Printer4Output", "text", RES_EVENT_NO, nullptr, &output_name[0], set_output_name, printer_param(0)},
    {"Printer5Output", "text", RES_EVENT_NO, nullptr, &output_name[1], set_output_name, printer_param(1)},
    {"PrinterUserportOutput", "text", RES_EVENT_NO, nullptr, &output_name[2], set_output_name, printer_param(2)},
    RESOURCE_STRING_LIST_END};

// An option that takes one argument and stores it in the string resource res. The fixed-value
// fields stay null and 0 because the value comes from the command line.
#define PRINTER_STRING_OPTION(opt, res, param, desc)                                                   \
    { opt, SET_RESOURCE, 1, nullptr, nullptr, res, 0, USE_PARAM_STRING, USE_DESCRIPTION_STRING, 0, 0, param, desc }

const cmdline_option_t driver_options[] = {
    PRINTER_STRING_OPTION("-pr4drv", "Printer4Driver", "<name>", "Specify name of printer driver for device #4"),
    PRINTER_STRING_OPTION("-pr5drv", "Printer5Driver", "<name>", "Specify name of printer driver for device #5"),
    PRINTER_STRING_OPTION("-pruserdrv", "PrinterUserportDriver", "<name>",
                          "Specify name of printer driver for the userport printer"),
    CMDLINE_LIST_END};

const cmdline_option_t output_options[] = {
    PRINTER_STRING_OPTION("-pr4output", "Printer4Output", "<name>", "Specify name of output device for device #4"),
    PRINTER_STRING_OPTION("-pr5output", "Printer5Output", "<name>", "Specify name of output device for device #5"),
    PRINTER_STRING_OPTION("-pruseroutput", "PrinterUserportOutput", "<name>",
                          "Specify name of output device for the userport printer"),
    CMDLINE_LIST_END};

// ---- serial units 4 and 5 --------------------------------------------------------

enum { PRINTER_NONE = 0, PRINTER_EMULATED = 1, PRINTER_REAL = 2 };

// Indexed by printer number, like serial_is_open, but with entries for 0 and 1 only. Code that may
// also be handed the user port's number 2 must test it before indexing.
int serial_type[2];            // "Printer4", "Printer5"
// 1 from a successful driver open until the matching close. It is kept per printer, not per
// secondary address.
int serial_is_open[2];

// Meaningful for the serial printers only: 0 gives unit 4 and 1 gives unit 5.
unsigned int unit_of(unsigned int prnr)
{
    return prnr + 4;
}

// A second open succeeds without reaching the driver. After opening with secondary 0 and then 7,
// the driver has seen only the 0; the 7 reaches it with the bytes written under it.
int serial_open_printer(unsigned int prnr, unsigned int secondary)
{
    if (serial_is_open[prnr]) {
        log_error(interface_log, "Open printer #%u while still open - ignoring.", unit_of(prnr));
        return 0;
    }
    if (driver_select_open(prnr, secondary) < 0) {
        log_error(interface_log, "Couldn't open device #%u.", unit_of(prnr));
        return -1;
    }
    serial_is_open[prnr] = 1;
    return 0;
}

// Opens the printer on demand, with the secondary address of the byte being written. This is also
// how a serial printer comes back after close_for_change has closed it. Whatever negative value
// the driver gives is reduced to -1.
int serial_write_printer(unsigned int prnr, uint8_t byte, unsigned int secondary)
{
    if (!serial_is_open[prnr]) {
        log_message(interface_log, "Auto-opening printer #%u.", unit_of(prnr));
        if (serial_open_printer(prnr, secondary) < 0) {
            return -1;
        }
    }
    return driver_select_putc(prnr, secondary, byte) < 0 ? -1 : 0;
}

// One close ends the whole printer, whichever secondary address it names. Closing a printer that
// is not open is logged but still counts as success.
int serial_close_printer(unsigned int prnr, unsigned int secondary)
{
    if (!serial_is_open[prnr]) {
        log_error(interface_log, "Close printer #%u while being closed - ignoring.", unit_of(prnr));
        return 0;
    }
    driver_select_close(prnr, secondary);
    serial_is_open[prnr] = 0;
    return 0;
}

void serial_flush_printer(unsigned int prnr, unsigned int secondary)
{
    if (!serial_is_open[prnr]) {
        log_error(interface_log, "Flush printer #%u while being closed - ignoring.", unit_of(prnr));
        return;
    }
    // The driver's result is dropped, since the device table's flush operation returns nothing.
    driver_select_flush(prnr, secondary);
}

// The device table's operations, one set per unit (the context is NULL
// below unit 8, so the unit is in the function).
template <unsigned int PRNR>
int op_open(struct vdrive_s *, const uint8_t *, unsigned int, unsigned int secondary, struct cbmdos_cmd_parse_s *)
{
    // PRNR is fixed at compile time, so each unit gets a function of its own with the plain
    // signature the table expects. The file name and its length are ignored.
    return serial_open_printer(PRNR, secondary);
}
template <unsigned int PRNR>
int op_write(struct vdrive_s *, uint8_t byte, unsigned int secondary)
{
    return serial_write_printer(PRNR, byte, secondary);
}
// Needs no unit number, so both units share this one function. The caller's buffer is left
// untouched.
int op_read(struct vdrive_s *, uint8_t *, unsigned int)
{
    return SERIAL_ST_NOT_PRESENT;
}
template <unsigned int PRNR>
int op_close(struct vdrive_s *, unsigned int secondary)
{
    return serial_close_printer(PRNR, secondary);
}
template <unsigned int PRNR>
void op_flush(struct vdrive_s *, unsigned int secondary)
{
    serial_flush_printer(PRNR, secondary);
}

// Template arguments must be constants, so the printer number is turned into one of two complete
// sets of operations here. Supporting another unit takes another branch, not just a larger number.
int serial_attach(unsigned int prnr)
{
    const char *name = prnr == 0 ? "Printer #4 device" : "Printer #5 device";
    const int rc = prnr == 0 ? serial_device_attach(4, name, op_read, op_write<0>, op_open<0>, op_close<0>, op_flush<0>,
                                                    nullptr)
                             : serial_device_attach(5, name, op_read, op_write<1>, op_open<1>, op_close<1>, op_flush<1>,
                                                    nullptr);
    if (rc != 0) {
        log_error(interface_log, "Cannot attach serial printer #%u.", unit_of(prnr));
        return -1;
    }
    return 0;
}

void serial_detach(unsigned int prnr)
{
    // Flushes and closes before the table entry goes, so pending output is not left in an open
    // driver. No bus call supplies a secondary address here, so 0 is used. A printer that is
    // already closed is skipped without a log line.
    if (serial_is_open[prnr]) {
        driver_select_flush(prnr, 0);
        driver_select_close(prnr, 0);
        serial_is_open[prnr] = 0;
    }
    serial_device_detach(static_cast<int>(unit_of(prnr)));
}

// The device table exists once the serial bus is set up: before that
// (settings registration, the settings file) only the value is kept, and
// printer_serial_late_init attaches.
int serial_table_ready;

// Keeps the device table in step with the setting: only the emulated type has an entry there.
// Going from 1 to 2 detaches the unit and stores 2; going from 0 to 1 attaches it first and then
// stores 1.
int set_serial_type(int val, void *param)
{
    const auto prnr = static_cast<unsigned int>(reinterpret_cast<uintptr_t>(param));
    if (val < PRINTER_NONE || val > PRINTER_REAL) {
        return -1;
    }
    // Setting the current value again must not detach, as that would close a printer in the middle
    // of a job.
    if (serial_table_ready && val != serial_type[prnr]) {
        if (serial_type[prnr] == PRINTER_EMULATED) {
            serial_detach(prnr);
        }
        // Returns before the value is stored, so a failed change from 0 to 1 leaves the setting at
        // 0.
        if (val == PRINTER_EMULATED && serial_attach(prnr) < 0) {
            return -1;
        }
    }
    serial_type[prnr] = val;
    return 0;
}

const resource_int_t serial_resources[] = {
    {"Printer4", PRINTER_NONE, RES_EVENT_STRICT, PRINTER_NONE, &serial_type[0], set_serial_type, printer_param(0)},
    {"Printer5", PRINTER_NONE, RES_EVENT_STRICT, PRINTER_NONE, &serial_type[1], set_serial_type, printer_param(1)},
    RESOURCE_INT_LIST_END};

const cmdline_option_t serial_options[] = {
    {"-device4", SET_RESOURCE, 1, nullptr, nullptr, "Printer4", 0, USE_PARAM_STRING, USE_DESCRIPTION_STRING, 0, 0,
     "<type>", "Set device type for device #4 (0: NONE, 1: FS, 2: REAL)"},
    {"-device5", SET_RESOURCE, 1, nullptr, nullptr, "Printer5", 0, USE_PARAM_STRING, USE_DESCRIPTION_STRING, 0, 0,
     "<type>", "Set device type for device #5 (0: NONE, 1: FS, 2: REAL)"},
    CMDLINE_LIST_END};

// ---- user port -------------------------------------------------------------------

int userport_enabled;          // "PrinterUserport"
// Holds the last byte written to the port until a strobe prints it. A further write before the
// strobe replaces it.
uint8_t userport_data = 0xFF;
int userport_strobe;           // 0: at rest (PA2 high)
// Stays null until the machine sets a callback; the strobe code then prints without signalling
// BUSY.
void (*userport_busy)(unsigned int) = nullptr;

// Returns 1 if it closed a printer, for reopen_after_change to act on. The test for prnr below 2
// comes first because serial_is_open has no third entry. For the user port the enabled flag
// doubles as the open flag and is left set, since a reopen is expected to follow.
int close_for_change(unsigned int prnr)
{
    if (prnr < 2 && serial_is_open[prnr]) {
        driver_select_close(prnr, 0);
        serial_is_open[prnr] = 0;
        return 1;
    }
    if (prnr == PRINTER_USERPORT && userport_enabled) {
        driver_select_close(prnr, 4);
        return 1;
    }
    return 0;
}

// Acts on the user port alone; a serial printer stays closed until serial_write_printer opens it.
// If the new combination cannot open, the flag is cleared so that strobes no longer go to a closed
// driver.
void reopen_after_change(unsigned int prnr, int was_open)
{
    if (was_open && prnr == PRINTER_USERPORT && driver_select_open(prnr, 4) < 0) {
        log_error(interface_log, "Couldn't open the userport printer.");
        userport_enabled = 0;
    }
}

// The driver is opened before the flag is set, so a failed open leaves the printer disabled.
// Repeating the current value returns early and so never opens or closes the driver twice.
int set_userport_enabled(int val, void *)
{
    if (val != 0 && val != 1) {
        return -1;
    }
    if (val == userport_enabled) {
        return 0;
    }
    if (val == 1) {
        if (driver_select_open(PRINTER_USERPORT, 4) < 0) {
            log_error(interface_log, "Couldn't open the userport printer.");
            return -1;
        }
    } else {
        driver_select_close(PRINTER_USERPORT, 4);
    }
    userport_enabled = val;
    return 0;
}

const resource_int_t userport_resources[] = {
    {"PrinterUserport", 0, RES_EVENT_STRICT, 0, &userport_enabled, set_userport_enabled, nullptr},
    RESOURCE_INT_LIST_END};

const cmdline_option_t userport_options[] = {
    {"-pruser", SET_RESOURCE, 0, nullptr, nullptr, "PrinterUserport", 1, USE_PARAM_STRING, USE_DESCRIPTION_STRING, 0,
     0, nullptr, "Enable the userport printer emulation"},
    {"+pruser", SET_RESOURCE, 0, nullptr, nullptr, "PrinterUserport", 0, USE_PARAM_STRING, USE_DESCRIPTION_STRING, 0,
     0, nullptr, "Disable the userport printer emulation"},
    CMDLINE_LIST_END};

} // namespace

// ---- dispatch ----------------------------------------------------------------------

void printer_driver_register(const printer_driver_t *driver)
{
    // The copy is shallow: the record itself may be temporary, but its name string and functions
    // must outlive the registry.
    drivers.push_back(*driver);
}

void printer_output_register(const printer_output_t *output)
{
    outputs.push_back(*output);
}

int driver_select_open(unsigned int prnr, unsigned int secondary)
{
    // The driver_select_* and output_select_* calls index their slot unchecked, so prnr must be 0
    // to 2. A result of -1 can mean a missing entry as well as a failure reported by the driver or
    // output.
    return driver_slot[prnr].open != nullptr ? driver_slot[prnr].open(prnr, secondary) : -1;
}

void driver_select_close(unsigned int prnr, unsigned int secondary)
{
    if (driver_slot[prnr].close != nullptr) {
        driver_slot[prnr].close(prnr, secondary);
    }
}

int driver_select_putc(unsigned int prnr, unsigned int secondary, uint8_t b)
{
    return driver_slot[prnr].putc != nullptr ? driver_slot[prnr].putc(prnr, secondary, b) : -1;
}

int driver_select_getc(unsigned int prnr, unsigned int secondary, uint8_t *b)
{
    return driver_slot[prnr].getc != nullptr ? driver_slot[prnr].getc(prnr, secondary, b) : -1;
}

int driver_select_flush(unsigned int prnr, unsigned int secondary)
{
    return driver_slot[prnr].flush != nullptr ? driver_slot[prnr].flush(prnr, secondary) : -1;
}

int driver_select_formfeed(unsigned int prnr)
{
    return driver_slot[prnr].formfeed != nullptr ? driver_slot[prnr].formfeed(prnr) : -1;
}

int output_select_open(unsigned int prnr, output_parameter_t *param)
{
    // Called from the driver's side: param goes to the output unchanged, and the palette it may
    // point to still belongs to the driver.
    return output_slot[prnr].open != nullptr ? output_slot[prnr].open(prnr, param) : -1;
}

void output_select_close(unsigned int prnr)
{
    if (output_slot[prnr].close != nullptr) {
        output_slot[prnr].close(prnr);
    }
}

int output_select_putc(unsigned int prnr, uint8_t b)
{
    return output_slot[prnr].putc != nullptr ? output_slot[prnr].putc(prnr, b) : -1;
}

int output_select_getc(unsigned int prnr, uint8_t *b)
{
    return output_slot[prnr].getc != nullptr ? output_slot[prnr].getc(prnr, b) : -1;
}

int output_select_flush(unsigned int prnr)
{
    return output_slot[prnr].flush != nullptr ? output_slot[prnr].flush(prnr) : -1;
}

// ---- serial and user-port glue --------------------------------------------------------

int printer_serial_resources_init(void)
{
    return resources_register_int(serial_resources);
}

int printer_serial_cmdline_options_init(void)
{
    return cmdline_register_options(serial_options);
}

void printer_serial_init(void)
{
    interface_log = log_open("Serial Interface");
}

int printer_serial_late_init(void)
{
    // From here on set_serial_type attaches and detaches by itself. The loop catches up on values
    // stored earlier: with Printer4 at 1 and Printer5 at 2, only unit 4 is attached.
    serial_table_ready = 1;
    for (unsigned int prnr = 0; prnr < 2; prnr++) {
        if (serial_type[prnr] == PRINTER_EMULATED && serial_attach(prnr) < 0) {
            return -1;
        }
    }
    return 0;
}

void printer_serial_shutdown(void)
{
    for (unsigned int prnr = 0; prnr < 2; prnr++) {
        // Other types have no table entry to remove. The setting itself is kept; serial_detach
        // also closes a printer that is still open.
        if (serial_type[prnr] == PRINTER_EMULATED) {
            serial_detach(prnr);
        }
    }
}

int printer_userport_resources_init(void)
{
    return resources_register_int(userport_resources);
}

int printer_userport_cmdline_options_init(void)
{
    return cmdline_register_options(userport_options);
}

void printer_userport_set_busy_callback(void (*func)(unsigned int b))
{
    userport_busy = func;
}

void printer_userport_write_data(uint8_t b)
{
    // Only latches; nothing is printed until the strobe falls.
    userport_data = b;
}

// A falling strobe prints the latched byte; the printer answers with a
// BUSY pulse, which the machine turns into an edge on CIA2's FLAG.
void printer_userport_write_strobe(int s)
{
    // Prints on the change from non-zero to 0, not on the level. The strobe sequence 1, 0, 0, 1, 0
    // prints two bytes, and a first write of 0 prints none because the stored level starts at 0.
    if (userport_enabled && userport_strobe != 0 && s == 0) {
        // The result is ignored, so the computer gets its BUSY answer even for a byte the driver
        // refused, and a program waiting for the handshake can go on.
        driver_select_putc(PRINTER_USERPORT, 4, userport_data);
        if (userport_busy != nullptr) {
            userport_busy(1);
            userport_busy(0);
        }
    }
    // Recorded even while the printer is disabled, so that after enabling the next write is
    // compared with the line's true level.
    userport_strobe = s;
}

// ---- life cycle ------------------------------------------------------------------------

int printer_resources_init(void)
{
    // The setters accept only names already in the registries, so the component calls stand ahead
    // of the table whose defaults name them: outputs first, then drivers. The chain stops at the
    // first failure.
    if (output_graphics_init_resources() < 0 || output_text_init_resources() < 0
        || resources_register_string(output_resources) < 0 || drv_ascii_init_resources() < 0
        || drv_mps803_init_resources() < 0 || drv_nl10_init_resources() < 0
        || resources_register_string(driver_resources) < 0 || c64_printer_resources_init() < 0) {
        return -1;
    }
    return 0;
}

void printer_resources_shutdown(void)
{
    for (unsigned int prnr = 0; prnr < PRINTER_DEVICES; prnr++) {
        lib_free(driver_name[prnr]);
        // The resource tables still point at these variables, so they must not be left holding a
        // freed string.
        driver_name[prnr] = nullptr;
        lib_free(output_name[prnr]);
        output_name[prnr] = nullptr;
    }
    output_text_shutdown();
}

// The machine's options come first: "-pruser" registered after the longer
// "-prusertxtdev", "-pruseroutput" and "-pruserdrv" would only ever be an
// ambiguous prefix of them.
int printer_cmdline_options_init(void)
{
    if (c64_printer_cmdline_options_init() < 0 || output_text_init_cmdline_options() < 0
        || cmdline_register_options(output_options) < 0 || cmdline_register_options(driver_options) < 0) {
        return -1;
    }
    return 0;
}

void printer_init(void)
{
    output_graphics_init();
    output_text_init();
    drv_ascii_init();
    drv_mps803_init();
    drv_nl10_init();
    driver_select_log = log_open("Driver Select");
    c64_printer_init();
}

void printer_reset(void)
{
    output_text_reset();
    drv_nl10_reset();
}

void printer_shutdown(void)
{
    c64_printer_shutdown();
    // Has to come before the component shutdowns below, because closing still runs through the
    // selected driver and its output.
    if (userport_enabled) {
        driver_select_close(PRINTER_USERPORT, 4);
        userport_enabled = 0;
    }
    output_graphics_shutdown();
    drv_mps803_shutdown();
    drv_nl10_shutdown();
    // Later changes of the serial type are only stored again, until printer_serial_late_init runs
    // once more.
    serial_table_ready = 0;
}

int printer_formfeed(unsigned int prnr)
{
    // The dispatch does not check its index, so this entry point for other components does: 3
    // gives -1. The type is unsigned, so no lower bound is needed.
    if (prnr >= PRINTER_DEVICES) {
        return -1;
    }
    return driver_select_formfeed(prnr);
}
