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
unsigned int iecbus_kept;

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
void (*write_handler)(uint8_t, uint32_t) = write_none;

// A drive runs whole instructions, so a catch-up can end a few drive
// cycles past the computer's clock. A store to the bus port whose write
// cycle lies past the drive's stop clock is kept here until a catch-up
// reaches that cycle: till then the computer, the other drives and the ATN
// acknowledge gate see the unit's old outputs.
struct pending_store_t {
    uint8_t data;     // the port B outputs, inverted, as c64_iec_drive_write takes them
    uint32_t clk;     // the drive clock at which they reach the lines
};
pending_store_t pending_store[16];
constexpr int32_t MAX_KEPT_CYCLES = 64;
constexpr unsigned int KEPT_UNITS = 0x0F00;   // bits of iecbus_kept: a unit's store kept back
constexpr unsigned int KEPT_CPU_WRITE = 1u << 16;
constexpr unsigned int KEPT_ATN_EDGE = 1u << 20;   // bit 20 + drive index: the drive's ATN edge is still to come

// The computer's write while the drives catch up to it (KEPT_CPU_WRITE): a
// drive's read in a cycle at or past the write's drive cycle sees the lines
// it makes.
uint8_t cpu_write_data;
uint32_t cpu_write_clk[4];    // per drive index: the stop clock of its catch-up
int atn_edge_low;             // the level of the ATN edge the write makes

drive_context_t *drive_of_unit(unsigned int unit)
{
    return unit >= 8 && unit < 12 ? drive_context[unit - 8] : nullptr;
}

uint8_t cpu_bus_of(uint8_t value)
{
    return static_cast<uint8_t>(((value << 1) & 0x10) | ((value << 2) & 0xC0));
}

uint8_t drive_port_of(uint8_t combined, uint8_t cpu_bus)
{
    return static_cast<uint8_t>(((combined >> 4) & 0x04) | (combined >> 7) | ((cpu_bus & 0x10) << 3));
}

// The bus byte of a drive from its port B outputs and the computer's ATN.
uint8_t drive_bus_byte(unsigned int unit, uint8_t data, uint8_t cpu_bus = iecbus.cpu_bus)
{
    const drive_context_t *drv = drive_of_unit(unit);
    const bool is_1581 = drv != nullptr && drv->drive->type == DRIVE_TYPE_1581;
    const bool atn_bit = (cpu_bus & 0x10) != 0;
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

void apply_drive_data(unsigned int unit, uint8_t value)
{
    iecbus.drv_data[unit] = value;
    // A line-level device on the unit owns its lines.
    if (role[unit] != ROLE_DEVICE) {
        iecbus.drv_bus[unit] = drive_bus_byte(unit, value);
    }
}

// Puts on the lines the kept stores that a catch-up has passed.
void settle_slow(void)
{
    bool changed = false;
    for (unsigned int unit = 8; unit < 12; unit++) {
        if (!(iecbus_kept & (1u << unit))) {
            continue;
        }
        // A store is kept back by at most an instruction's cycles; one
        // further ahead belongs to a clock that was reset or restored since.
        const drive_context_t *drv = drive_of_unit(unit);
        const int32_t ahead = drv != nullptr ? static_cast<int32_t>(pending_store[unit].clk - drv->cpu->stop_clk) : 0;
        if (drv != nullptr && drv->drive->enable && ahead > 0 && ahead <= MAX_KEPT_CYCLES) {
            continue;
        }
        iecbus_kept &= ~(1u << unit);
        apply_drive_data(unit, pending_store[unit].data);
        changed = true;
    }
    if (changed) {
        c64_iec_update_ports();
    }
}

inline void settle(void)
{
    if (iecbus_kept & KEPT_UNITS) {
        settle_slow();
    }
}

// The drives' view of the lines once the computer's pending write is on them.
uint8_t drive_port_after_cpu_write(void)
{
    const uint8_t cpu_bus = cpu_bus_of(cpu_write_data);
    uint8_t combined = cpu_bus;
    for (unsigned int unit = 4; unit < 12; unit++) {
        combined &= role[unit] == ROLE_DRIVE ? drive_bus_byte(unit, iecbus.drv_data[unit], cpu_bus)
                                             : iecbus.drv_bus[unit];
    }
    return drive_port_of(combined, cpu_bus);
}

// Before the drives catch up to the computer's write: where it lands for each.
void announce_cpu_write(uint8_t data, uint32_t clk, unsigned int first, unsigned int last)
{
    for (unsigned int unit = first; unit <= last; unit++) {
        const drive_context_t *drv = drive_of_unit(unit);
        if (drv != nullptr) {
            cpu_write_clk[unit - 8] = drivecpu_stop_clock_at(drv, clk);
        }
    }
    cpu_write_data = data;
    iecbus_kept |= KEPT_CPU_WRITE;
    // An ATN edge reaches each drive's chip at that same drive cycle.
    const uint8_t atn = cpu_bus_of(data) & 0x10;
    if (atn == last_atn) {
        return;
    }
    atn_edge_low = atn == 0;
    for (unsigned int unit = first; unit <= last; unit++) {
        const drive_context_t *drv = drive_of_unit(unit);
        if (role[unit] == ROLE_DRIVE && drv != nullptr && drv->drive->enable) {
            iecbus_kept |= KEPT_ATN_EDGE << (unit - 8);
        }
    }
}

void signal_atn(drive_context_t *drv)
{
    const unsigned int dnr = static_cast<unsigned int>(drv->mynumber) & 3;
    iecbus_kept &= ~(KEPT_ATN_EDGE << dnr);
    const uint32_t clk = cpu_write_clk[dnr];
    if (drv->drive->type == DRIVE_TYPE_1581) {
        if (atn_edge_low && drv->cia1581 != nullptr) {
            cia_set_flag_at(drv->cia1581, clk);
        }
    } else if (drv->via1d1541 != nullptr) {
        via_signal_at(drv->via1d1541, VIA_SIG_CA1, atn_edge_low, clk);
    }
}

// After the catch-up: the edges no chip access has taken yet, at their own
// cycles, so the interrupt counts from there.
void signal_atn_left(unsigned int first, unsigned int last)
{
    for (unsigned int unit = first; unit <= last; unit++) {
        if (iecbus_kept & (KEPT_ATN_EDGE << (unit - 8))) {
            signal_atn(drive_of_unit(unit));
        }
    }
}

void computer_write(uint8_t data)
{
    c64_iec_cpu_write(data);
}

void after_computer_write(unsigned int first, unsigned int last)
{
    last_atn = iecbus.cpu_bus & 0x10;
    for (unsigned int unit = first; unit <= last; unit++) {
        if (role[unit] != ROLE_DRIVE) {
            continue;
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
    settle();
    return iecbus.cpu_port & 0xC0;
}

template <unsigned int UNIT>
void write_one(uint8_t data, uint32_t clk)
{
    drive_context_t *drv = drive_of_unit(UNIT);
    if (drv != nullptr && drv->drive->enable) {
        announce_cpu_write(data, clk, UNIT, UNIT);
        drivecpu_run(drv, clk);
        signal_atn_left(UNIT, UNIT);
        iecbus_kept &= ~KEPT_CPU_WRITE;
    }
    settle();
    cpu_kept = data;
    computer_write(data);
    after_computer_write(UNIT, UNIT);
}

// Line-level devices answer only when the computer looks or acts, so
// they are run right before each read and right after each write.
uint8_t read_several(uint32_t clk)
{
    drivecpu_run_all(clk);
    settle();
    iec_device_update(clk);
    return iecbus.cpu_port & 0xC0;
}

void write_several(uint8_t data, uint32_t clk)
{
    announce_cpu_write(data, clk, 8, 11);
    drivecpu_run_all(clk);
    signal_atn_left(8, 11);
    iecbus_kept &= ~KEPT_CPU_WRITE;
    settle();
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
        iecbus_read_handler = read_none;
        write_handler = write_none;
    } else if (with_role == 1 && drive_units == 1 && only == 8) {
        iecbus_read_handler = read_drives;
        write_handler = write_one<8>;
    } else if (with_role == 1 && drive_units == 1 && only == 9) {
        iecbus_read_handler = read_drives;
        write_handler = write_one<9>;
    } else {
        iecbus_read_handler = read_several;
        write_handler = write_several;
    }
    // The lines of a unit that left the bus are released.
    for (unsigned int unit = 0; unit < 16; unit++) {
        if (role[unit] == ROLE_NONE) {
            iecbus.drv_bus[unit] = 0xFF;
        }
        if (role[unit] != ROLE_DRIVE) {
            iecbus_kept &= ~(1u << unit);
        }
    }
    c64_iec_update_ports();
}

} // namespace

uint8_t (*iecbus_read_handler)(uint32_t) = read_none;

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
    iecbus_kept = 0;
    choose_handlers();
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
    iecbus.cpu_bus = cpu_bus_of(value);
}

void c64_iec_update_ports(void)
{
    uint8_t combined = iecbus.cpu_bus;
    for (unsigned int unit = 4; unit < 12; unit++) {
        combined &= iecbus.drv_bus[unit];
    }
    iecbus.cpu_port = combined;
    iecbus.drv_port = drive_port_of(combined, iecbus.cpu_bus);
}

void c64_iec_drive_write(uint8_t value, unsigned int dnr)
{
    const unsigned int unit = dnr + 8;
    if (unit >= 16) {
        return;
    }
    iecbus_kept &= ~(1u << unit);
    apply_drive_data(unit, value);
    c64_iec_update_ports();
}

uint8_t c64_iec_drive_read(void)
{
    return iecbus.drv_port;
}

void iecbus_drive_store(const drive_context_t *drv, uint8_t value)
{
    const unsigned int unit = static_cast<unsigned int>(drv->mynumber) + 8;
    if (unit >= 12) {
        return;
    }
    // This drive's earlier kept store lies before this instruction: due.
    settle();
    // Stores from outside the drive's run (the monitor, a restored port)
    // act at once.
    const uint32_t clk = *drv->clk_ptr;
    if (drv->cpu->running && static_cast<int32_t>(clk - drv->cpu->stop_clk) > 0) {
        pending_store[unit] = pending_store_t{value, clk};
        iecbus_kept |= 1u << unit;
        return;
    }
    iecbus_kept &= ~(1u << unit);
    apply_drive_data(unit, value);
    c64_iec_update_ports();
}

uint8_t iecbus_drive_lines_kept(const drive_context_t *drv)
{
    settle();
    if (iecbus_kept & KEPT_CPU_WRITE) {
        const unsigned int dnr = static_cast<unsigned int>(drv->mynumber) & 3;
        if (static_cast<int32_t>(*drv->clk_ptr - cpu_write_clk[dnr]) >= 0) {
            return drive_port_after_cpu_write();
        }
    }
    return iecbus.drv_port;
}

void iecbus_drive_atn_due(drive_context_t *drv)
{
    const unsigned int dnr = static_cast<unsigned int>(drv->mynumber) & 3;
    if ((iecbus_kept & (KEPT_ATN_EDGE << dnr)) && static_cast<int32_t>(*drv->clk_ptr - cpu_write_clk[dnr]) >= 0) {
        signal_atn(drv);
    }
}

void iecbus_unit_release(unsigned int unit)
{
    if (unit >= 16) {
        return;
    }
    iecbus_kept &= ~(1u << unit);
    iecbus.drv_bus[unit] = 0xFF;
    iecbus.drv_data[unit] = 0xFF;
    c64_iec_update_ports();
}

void iecbus_drive_clock_overflow(unsigned int dnr, uint32_t amount)
{
    const unsigned int unit = dnr + 8;
    if (unit < 12) {
        pending_store[unit].clk -= amount;
        cpu_write_clk[dnr] -= amount;
    }
}
