/*
 * iecbus.cpp - the serial bus between the computer's CIA2 and the drives.
 *
 * Every party's outputs are kept as a byte (1 = released); the line levels
 * are their AND. The computer's reads and writes go through a handler pair
 * chosen by who is on the bus, so a computer without true drives pays
 * nothing, and a bus with drives runs them up to the computer's clock
 * before the lines are looked at.
 */
#include "drive/iecbus.h"

#include "drive/drive.h"
#include "drive/drivecpu.h"
#include "drive/drivetypes.h"
#include "drive/viacore.h"
#include "machine/cia.h"
#include "storage/iecdevice.h"

iecbus_t iecbus;

namespace {

uint8_t cpu_kept = 0xFF;      // the computer's byte while no drive listens
uint8_t last_atn = 0x10;      // the computer's ATN output as the drives last saw it

// Weights of the role inputs.
unsigned int truedrive_on;             // "DriveTrueEmulation"
unsigned int unit_has_drive[16];       // a true drive of a model on the IEC bus
unsigned int unit_has_device[16];      // a line-level device
unsigned int virtual_devices;

enum role_t : uint8_t { ROLE_NONE = 0, ROLE_DRIVE = 1, ROLE_DEVICE = 2 };
uint8_t role[16];

uint8_t read_none(uint32_t);
void write_none(uint8_t, uint32_t);
uint8_t (*read_handler)(uint32_t) = read_none;
void (*write_handler)(uint8_t, uint32_t) = write_none;

drive_context_t *drive_of_unit(unsigned int unit)
{
    return unit >= 8 && unit < 12 ? drive_context[unit - 8] : nullptr;
}

// The bus byte of a drive from its port B outputs and the computer's ATN.
uint8_t drive_bus_byte(unsigned int unit, uint8_t data)
{
    const drive_context_t *drv = drive_of_unit(unit);
    const bool is_1581 = drv != nullptr && drv->drive->type == DRIVE_TYPE_1581;
    const bool atn_bit = (iecbus.cpu_bus & 0x10) != 0;
    uint8_t byte = 0;
    if (data & 0x08) {
        byte |= 0x40;   // CLK output set: released on the bus (through the inverter)
    }
    // DATA is held low by the ATN acknowledge gate until the drive answers
    // ATN with PB4; the 1581 gates with OR.
    const bool data_out = (data & 0x02) != 0;
    const bool ack = (data & 0x10) != 0;
    if (is_1581 ? (data_out && (ack || atn_bit)) : (data_out && ack == atn_bit)) {
        byte |= 0x80;
    }
    return byte;
}

void signal_atn(unsigned int unit)
{
    drive_context_t *drv = drive_of_unit(unit);
    if (drv == nullptr || !drv->drive->enable) {
        return;
    }
    const int atn_low = !(iecbus.cpu_bus & 0x10);
    if (drv->drive->type == DRIVE_TYPE_1581) {
        if (atn_low && drv->cia1581 != nullptr) {
            cia_set_flag(drv->cia1581);
        }
    } else if (drv->via1d1541 != nullptr) {
        via_signal(drv->via1d1541, VIA_SIG_CA1, atn_low);
    }
}

void computer_write(uint8_t data)
{
    c64_iec_cpu_write(data);
}

void after_computer_write(unsigned int first, unsigned int last)
{
    const uint8_t atn = iecbus.cpu_bus & 0x10;
    const bool atn_changed = atn != last_atn;
    last_atn = atn;
    for (unsigned int unit = first; unit <= last; unit++) {
        if (role[unit] != ROLE_DRIVE) {
            continue;
        }
        if (atn_changed) {
            signal_atn(unit);
        }
        iecbus.drv_bus[unit] = drive_bus_byte(unit, iecbus.drv_data[unit]);
    }
    c64_iec_update_ports();
}

uint8_t read_none(uint32_t)
{
    return static_cast<uint8_t>((cpu_kept << 2) & 0xC0);
}

void write_none(uint8_t data, uint32_t)
{
    cpu_kept = data;
    computer_write(data);
    last_atn = iecbus.cpu_bus & 0x10;
    c64_iec_update_ports();
}

uint8_t read_drives(uint32_t clk)
{
    drivecpu_run_all(clk);
    return iecbus.cpu_port & 0xC0;
}

template <unsigned int UNIT>
void write_one(uint8_t data, uint32_t clk)
{
    drive_context_t *drv = drive_of_unit(UNIT);
    if (drv != nullptr && drv->drive->enable) {
        drivecpu_run(drv, clk);
    }
    cpu_kept = data;
    computer_write(data);
    after_computer_write(UNIT, UNIT);
}

// Line-level devices answer only when the computer looks or acts, so
// they are run right before each read and right after each write.
uint8_t read_several(uint32_t clk)
{
    drivecpu_run_all(clk);
    iec_device_update(clk);
    return iecbus.cpu_port & 0xC0;
}

void write_several(uint8_t data, uint32_t clk)
{
    drivecpu_run_all(clk);
    cpu_kept = data;
    computer_write(data);
    after_computer_write(8, 11);
    iec_device_update(clk);
}

void choose_handlers(void)
{
    static constexpr uint8_t table[16] = {0, 0, 2, 2, 0, 0, 2, 2, 0, 0, 2, 2, 1, 1, 2, 2};
    unsigned int with_role = 0;
    unsigned int drive_units = 0;
    int only = -1;
    for (unsigned int unit = 0; unit < 16; unit++) {
        const unsigned int weight = truedrive_on * 8 + unit_has_drive[unit] * 4 + unit_has_device[unit] * 2
                                    + virtual_devices;
        role[unit] = table[weight & 15];
        if (unit >= 4 && unit < 12 && role[unit] != ROLE_NONE) {
            with_role++;
            if (role[unit] == ROLE_DRIVE) {
                drive_units++;
                only = static_cast<int>(unit);
            }
        }
    }
    if (with_role == 0) {
        read_handler = read_none;
        write_handler = write_none;
    } else if (with_role == 1 && drive_units == 1 && only == 8) {
        read_handler = read_drives;
        write_handler = write_one<8>;
    } else if (with_role == 1 && drive_units == 1 && only == 9) {
        read_handler = read_drives;
        write_handler = write_one<9>;
    } else {
        read_handler = read_several;
        write_handler = write_several;
    }
    // The lines of a unit that left the bus are released.
    for (unsigned int unit = 0; unit < 16; unit++) {
        if (role[unit] == ROLE_NONE) {
            iecbus.drv_bus[unit] = 0xFF;
        }
    }
    c64_iec_update_ports();
}

} // namespace

void iecbus_init(void)
{
    for (uint8_t &b : iecbus.drv_bus) {
        b = 0xFF;
    }
    for (uint8_t &b : iecbus.drv_data) {
        b = 0xFF;
    }
    iecbus.drv_port = 0x85;
    iecbus.cpu_bus = 0xFF;
    iecbus.cpu_port = 0xFF;
    cpu_kept = 0xFF;
    last_atn = 0x10;
    choose_handlers();
}

uint8_t iecbus_callback_read(uint32_t clock)
{
    return read_handler(clock);
}

void iecbus_callback_write(uint8_t data, uint32_t clock)
{
    write_handler(data, clock);
}

void iecbus_cpu_undump(uint8_t data)
{
    cpu_kept = data;
    c64_iec_cpu_write(data);
    last_atn = iecbus.cpu_bus & 0x10;
    c64_iec_update_ports();
}

void iecbus_status_set(unsigned int type, unsigned int unit, unsigned int enable)
{
    const unsigned int on = enable ? 1u : 0u;
    switch (type) {
        case IECBUS_STATUS_TRUEDRIVE:
            truedrive_on = on;
            break;
        case IECBUS_STATUS_DRIVETYPE:
            if (unit < 16) {
                unit_has_drive[unit] = on;
            }
            break;
        case IECBUS_STATUS_IECDEVICE:
            if (unit < 16) {
                unit_has_device[unit] = on;
            }
            break;
        case IECBUS_STATUS_VIRTUALDEVICES:
            virtual_devices = on;
            break;
        default:
            return;
    }
    choose_handlers();
}

int iecbus_unit_has_true_drive(unsigned int unit)
{
    return unit < 16 && role[unit] == ROLE_DRIVE;
}

void c64_iec_cpu_write(uint8_t value)
{
    iecbus.cpu_bus = static_cast<uint8_t>(((value << 1) & 0x10) | ((value << 2) & 0xC0));
}

void c64_iec_update_ports(void)
{
    uint8_t combined = iecbus.cpu_bus;
    for (unsigned int unit = 4; unit < 12; unit++) {
        combined &= iecbus.drv_bus[unit];
    }
    iecbus.cpu_port = combined;
    iecbus.drv_port = static_cast<uint8_t>(((combined >> 4) & 0x04) | (combined >> 7) | ((iecbus.cpu_bus & 0x10) << 3));
}

void c64_iec_drive_write(uint8_t value, unsigned int dnr)
{
    const unsigned int unit = dnr + 8;
    if (unit >= 16) {
        return;
    }
    iecbus.drv_data[unit] = value;
    // A line-level device on the unit owns its lines.
    if (role[unit] != ROLE_DEVICE) {
        iecbus.drv_bus[unit] = drive_bus_byte(unit, value);
    }
    c64_iec_update_ports();
}

uint8_t c64_iec_drive_read(void)
{
    return iecbus.drv_port;
}
