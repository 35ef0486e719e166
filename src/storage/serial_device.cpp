/*
 * serial_device.cpp - the device table of the serial bus (units 0 to 15)
 * and the dispatch of bus commands: units of the real type go to the
 * real-device layer, every other unit to the emulated-device layer.
 */
#include "storage/serial.h"

#include "core/lib.h"
#include "core/log.h"
#include "core/util.h"
#include "machine/c64glue.h"
#include "storage/fsdrive.h"
#include "storage/realdevice.h"

namespace {

// Zeroed at program start, so the operation pointers are null until serial_device_init or an
// attach fills them in; one of the two must run before anything calls through a record.
serial_t serial_devices[SERIAL_UNITS];

// Takes a bare unit number as well as a bus byte: 8, 0x28 (LISTEN) and 0x48 (TALK) all give 8. The
// result stays within 0 to 15, so it can index the table without a range check.
constexpr unsigned int unit_of(unsigned int device)
{
    return device & 0x0F;
}

// An empty unit answers "not present" to every operation.
void set_not_present(serial_t *p)
{
    p->read = serial_device_not_present;
    p->write = serial_device_not_present;
    p->open = serial_device_not_present;
    p->close = serial_device_not_present;
    p->flush = nullptr;
    p->listen = nullptr;
}

// Looks the type up afresh for each command and ignores in_use, so a unit of the real type goes to
// the real-device layer even with nothing attached to it.
bool is_real(unsigned int device)
{
    return serial_device_type_get(unit_of(device)) == SERIAL_DEVICE_REAL;
}

} // namespace

// ---- device table -----------------------------------------------------

int serial_device_not_present(struct vdrive_s *, uint8_t *, unsigned int)
{
    // The byte behind the pointer is not written; a caller has to look at the status before using
    // it.
    return SERIAL_ST_NOT_PRESENT;
}

// The overloads share one name so that set_not_present can assign it to every pointer; the
// pointer's type selects the matching one.
int serial_device_not_present(struct vdrive_s *, uint8_t, unsigned int)
{
    return SERIAL_ST_NOT_PRESENT;
}

int serial_device_not_present(struct vdrive_s *, const uint8_t *, unsigned int, unsigned int,
                              struct cbmdos_cmd_parse_s *)
{
    return SERIAL_ST_NOT_PRESENT;
}

int serial_device_not_present(struct vdrive_s *, unsigned int)
{
    return SERIAL_ST_NOT_PRESENT;
}

void serial_device_init(void)
{
    // device_type is left alone here, as it is by attach and detach: the type belongs to the unit,
    // not to the device registered on it.
    for (serial_t &p : serial_devices) {
        p.in_use = 0;
        lib_free(p.name);
        p.name = nullptr;
        set_not_present(&p);
    }
    c64_bus_init();
}

int serial_device_attach(int unit, const char *name, serial_read_t read, serial_write_t write,
                         serial_open_t open, serial_close_t close, serial_flush_t flush,
                         serial_listen_t listen)
{
    if (unit < 0 || unit >= SERIAL_UNITS) {
        return 1;
    }
    serial_t *p = &serial_devices[unit];
    // Detaching comes before the new pointers are stored, because detach would overwrite them with
    // the "not present" operations.
    if (p->in_use) {
        serial_device_detach(unit);
    }
    p->read = read;
    p->write = write;
    p->open = open;
    p->close = close;
    p->flush = flush;
    p->listen = listen;
    p->in_use = 1;
    util_string_set(&p->name, name);
    // Nothing the unit's previous device read ahead is handed on as the
    // new device's.
    for (unsigned int ch = 0; ch < SERIAL_CHANNELS; ch++) {
        // Clearing the valid flags is enough to drop the old bytes; the byte and status arrays
        // keep their contents.
        p->channel_state[ch] = 0;
        p->next_valid[ch] = 0;
        p->last_valid[ch] = 0;
    }
    return 0;
}

// May be called on an empty unit: the name is released only while in_use is set, and the
// operations are simply set again.
int serial_device_detach(int unit)
{
    if (unit < 0 || unit >= SERIAL_UNITS) {
        log_error(LOG_DEFAULT, "Illegal device number %d.", unit);
        return -1;
    }
    serial_t *p = &serial_devices[unit];
    if (p->in_use) {
        p->in_use = 0;
        lib_free(p->name);
        p->name = nullptr;
    }
    // A switched-off device must not be called any more: it may have freed
    // the context its operations use.
    set_not_present(p);
    return 0;
}

serial_t *serial_device_get(unsigned int unit)
{
    return &serial_devices[unit_of(unit)];
}

unsigned int serial_device_type_get(unsigned int unit)
{
    return serial_devices[unit_of(unit)].device_type;
}

void serial_device_type_set(unsigned int type, unsigned int unit)
{
    // Larger numbers are ignored, not wrapped as in serial_device_type_get: setting unit 24
    // changes nothing, while getting unit 24 reads unit 8.
    if (unit < SERIAL_UNITS) {
        serial_devices[unit].device_type = type;
    }
}

// ---- bus dispatch -------------------------------------------------------

void serial_iec_bus_open(unsigned int device, uint8_t secondary, serial_status_t)
{
    // Neither layer receives the status callback, so an OPEN adds no bits itself; a caller learns
    // of trouble from the writes and the UNLISTEN that follow.
    if (is_real(device)) {
        realdevice_open(device, secondary);
    } else {
        fsdrive_open(device, secondary);
    }
}

void serial_iec_bus_close(unsigned int device, uint8_t secondary, serial_status_t status)
{
    if (is_real(device)) {
        realdevice_close(device, secondary);
    } else {
        fsdrive_close(device, secondary, status);
    }
}

void serial_iec_bus_listen(unsigned int device, uint8_t secondary, serial_status_t status)
{
    if (is_real(device)) {
        realdevice_listen(device, secondary);
    } else {
        fsdrive_listen_talk(device, secondary, status);
    }
}

void serial_iec_bus_talk(unsigned int device, uint8_t secondary, serial_status_t status)
{
    if (is_real(device)) {
        realdevice_talk(device, secondary);
    } else {
        fsdrive_listen_talk(device, secondary, status);
    }
}

void serial_iec_bus_unlisten(unsigned int device, uint8_t secondary, serial_status_t status)
{
    // The real layer gets no unit or channel here, nor for UNTALK, writes and reads. Those act on
    // whatever the preceding LISTEN, TALK or OPEN addressed, so the order of calls matters for
    // real units.
    if (is_real(device)) {
        realdevice_unlisten(status);
    } else {
        fsdrive_unlisten(device, secondary, status);
    }
}

void serial_iec_bus_untalk(unsigned int device, uint8_t, serial_status_t status)
{
    // An emulated device has nothing to do when its talker stops.
    if (is_real(device)) {
        realdevice_untalk(status);
    }
}

void serial_iec_bus_write(unsigned int device, uint8_t secondary, uint8_t data, serial_status_t status)
{
    if (is_real(device)) {
        realdevice_write(data, status);
    } else {
        fsdrive_write(device, secondary, data, status);
    }
}

uint8_t serial_iec_bus_read(unsigned int device, uint8_t secondary, serial_status_t status)
{
    if (is_real(device)) {
        return realdevice_read(status);
    }
    return fsdrive_read(device, secondary, status);
}

void serial_iec_bus_reset(void)
{
    fsdrive_reset();
    realdevice_reset();
}

void serial_iec_bus_init(void)
{
    // The result of realdevice_init is dropped: without the library the emulated units still
    // start.
    fsdrive_init();
    realdevice_init();
}
