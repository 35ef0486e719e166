/*
 * serial_traps.cpp - the KERNAL's serial-bus routines served from the
 * device table: LISTEN/TALK and secondary bytes under ATN, byte send, byte
 * receive and the ready check each become one call of the bus dispatch,
 * and the CPU goes on at the routine's end as if the KERNAL had run it.
 */
#include "storage/serial.h"

#include "core/log.h"
#include "drive/iecbus.h"
#include "machine/maincpu.h"
#include "machine/mem.h"
#include "machine/traps.h"
#include "storage/iecdevice.h"
#include "storage/printer.h"
#include "storage/realdevice.h"

namespace {

constexpr uint16_t KERNAL_STATUS = 0x90;   // the KERNAL's status byte
constexpr uint16_t KERNAL_BSOUR = 0x95;    // the byte to send (under ATN or as data)
constexpr uint16_t KERNAL_FA = 0xBA;       // the KERNAL's current device

log_t serial_log = LOG_DEFAULT;
const trap_t *serial_traps;
int traps_installed;
int truedrive;
uint16_t receive_address = 0xA4;
uint8_t trap_device;      // last LISTEN or TALK byte
uint8_t trap_secondary;   // last secondary, OPEN or CLOSE byte
void (*eof_callback)(void);
void (*attention_callback)(void);

// With true drive emulation the drives hear the KERNAL on the lines; only
// the printers of units 4 and 5 are still served here.
bool served_unit(uint8_t device)
{
    const unsigned int unit = device & 0x0F;
    if (iec_device_enabled(unit)) {
        return false;   // it answers on the lines itself
    }
    // A unit without a running true drive stays with its virtual device.
    return !truedrive || unit == 4 || unit == 5 || !iecbus_unit_has_true_drive(unit);
}

void leave_served(void)
{
    maincpu_regs.p &= static_cast<uint8_t>(~(P_CARRY | P_INTERRUPT));
}

} // namespace

void serial_set_st(uint8_t st)
{
    c64mem_store(KERNAL_STATUS, static_cast<uint8_t>(c64mem_read(KERNAL_STATUS) | st));
}

int serial_trap_attention(void)
{
    const uint8_t b = c64mem_read(KERNAL_BSOUR);
    const uint8_t high = b & 0xF0;
    if (high == 0x20 || high == 0x40) {
        trap_device = b;
    }
    if (!served_unit(trap_device)) {
        return 0;
    }
    if (b == 0x3F) {
        serial_iec_bus_unlisten(trap_device, trap_secondary, serial_set_st);
    } else if (b == 0x5F) {
        serial_iec_bus_untalk(trap_device, trap_secondary, serial_set_st);
    } else if (high == 0x60) {
        trap_secondary = b;
        if ((trap_device & 0xF0) == 0x20) {
            serial_iec_bus_listen(trap_device, trap_secondary, serial_set_st);
        } else if ((trap_device & 0xF0) == 0x40) {
            serial_iec_bus_talk(trap_device, trap_secondary, serial_set_st);
        }
    } else if (high == 0xE0) {
        trap_secondary = b;
        serial_iec_bus_close(trap_device, trap_secondary, serial_set_st);
    } else if (high == 0xF0) {
        trap_secondary = b;
        serial_iec_bus_open(trap_device, trap_secondary, serial_set_st);
    }
    if (!serial_device_get(trap_device & 0x0F)->in_use) {
        serial_set_st(SERIAL_ST_NOT_PRESENT);
    }
    leave_served();
    if (attention_callback != nullptr) {
        attention_callback();
    }
    return 1;
}

int serial_trap_send(void)
{
    if (!served_unit(trap_device)) {
        return 0;
    }
    serial_iec_bus_write(trap_device, trap_secondary, c64mem_read(KERNAL_BSOUR), serial_set_st);
    leave_served();
    return 1;
}

int serial_trap_receive(void)
{
    if (!served_unit(trap_device)) {
        return 0;
    }
    const uint8_t byte = serial_iec_bus_read(trap_device, trap_secondary, serial_set_st);
    c64mem_store(receive_address, byte);
    if ((c64mem_read(KERNAL_STATUS) & SERIAL_ST_EOF) && eof_callback != nullptr) {
        eof_callback();
    }
    maincpu_regs.a = byte;
    maincpu_regs.n = byte;
    maincpu_regs.z = byte;
    leave_served();
    return 1;
}

int serial_trap_ready(void)
{
    if (!served_unit(trap_device)) {
        return 0;
    }
    maincpu_regs.a = 1;
    maincpu_regs.n = 0;
    maincpu_regs.z = 1;
    maincpu_regs.p &= static_cast<uint8_t>(~P_INTERRUPT);
    return 1;
}

// ---- module -----------------------------------------------------------------

void serial_install_traps(void)
{
    if (traps_installed || serial_traps == nullptr) {
        return;
    }
    for (const trap_t *t = serial_traps; t->func != nullptr; t++) {
        traps_add(t);
    }
    traps_installed = 1;
}

void serial_remove_traps(void)
{
    if (!traps_installed) {
        return;
    }
    for (const trap_t *t = serial_traps; t->func != nullptr; t++) {
        traps_remove(t);
    }
    traps_installed = 0;
}

int serial_init(const trap_t *trap_list)
{
    serial_log = log_open("Serial");
    serial_remove_traps();
    serial_traps = trap_list;
    serial_install_traps();
    return printer_serial_late_init() < 0 ? -1 : 0;
}

void serial_shutdown(void)
{
    for (int unit = 0; unit < SERIAL_UNITS; unit++) {
        serial_device_detach(unit);
    }
}

void serial_reset(void)
{
    serial_iec_bus_reset();
    iec_device_reset();
}

void serial_iec_init(uint16_t address)
{
    iec_device_init();
    receive_address = address;
}

int serial_resources_init(void)
{
    return iec_device_resources_init();
}

int serial_cmdline_options_init(void)
{
    return iec_device_cmdline_options_init();
}

void serial_snapshot_restored(void)
{
    // A snapshot taken in the middle of a transfer goes on with the device
    // the KERNAL talks to, not with the one this program last saw.
    trap_device = static_cast<uint8_t>((trap_device & 0xF0) | (c64mem_read(KERNAL_FA) & 0x0F));
}

void serial_set_truedrive(int flag)
{
    truedrive = flag;
}

void serial_set_eof_callback(void (*func)(void))
{
    eof_callback = func;
}

void serial_set_attention_callback(void (*func)(void))
{
    attention_callback = func;
}

int serial_realdevice_enable(void)
{
    return realdevice_enable();
}

void serial_realdevice_disable(void)
{
    realdevice_disable();
}
