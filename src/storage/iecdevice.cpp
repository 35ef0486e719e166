/*
 * iecdevice.cpp - devices that answer on the serial bus's lines.
 *
 * Each switched-on unit runs a small state machine on the computer's ATN,
 * CLK and DATA as the bus layer hands it the clock around every access of
 * the computer's to the bus: it answers ATN, receives bytes as a listener
 * (with the EOI acknowledge after the talker's 200 us pause), takes the
 * bus over after TALK and sends bytes with EOI on the last one. Commands
 * and bytes go to the unit's device through the bus dispatch, as the
 * KERNAL traps would send them.
 *
 * A state changes at most once per access, and every timed step lasts at
 * least its time, so the computer's polling loops see every phase of a
 * bit however late the machine lets them look.
 */
#include "storage/iecdevice.h"

#include <cstdint>

#include "core/cmdline.h"
#include "core/resources.h"
#include "drive/iecbus.h"
#include "machine/clkguard.h"
#include "machine/maincpu.h"
#include "storage/serial.h"

namespace {

enum state_t {
    IDLE,             // lines released, waiting for ATN
    L_WAIT_CLK_LO,    // DATA held: the talker must hold CLK first
    L_WAIT_CLK_HI,    // DATA held until the talker is ready to send
    L_READY,          // DATA released: ready for data; a long wait is EOI
    L_EOI_ACK,        // DATA held to acknowledge EOI
    L_BIT_HI,         // waiting for CLK released: the bit is valid
    L_BIT_LO,         // waiting for CLK held: the next bit comes
    T_TURN,           // after TALK: waiting for the computer to release CLK
    T_PREP,           // CLK held while the byte is fetched
    T_WAIT_LISTENER,  // CLK released: waiting for the listener to release DATA
    T_EOI_LO,         // EOI: waiting for the listener's acknowledge
    T_EOI_HI,         //      and its end
    T_START,          // listener ready: the first bit goes out
    T_BIT_SETUP,      // CLK held, DATA carries the bit
    T_BIT_VALID,      // CLK released: the bit is valid
    T_FRAME,          // all bits sent: waiting for the listener's acknowledge
};

enum role_t { ROLE_NONE, ROLE_LISTENER, ROLE_TALKER };

// Times of the protocol in microseconds. Each half of a bit outlasts a bad
// line's stall of the computer's CPU (some 43 us) plus the KERNAL's
// debounced read, so the KERNAL sees both halves even when the stall falls
// between its two reads.
constexpr double EOI_TIMEOUT_US = 200;
constexpr double EOI_ACK_US = 60;
constexpr double BYTE_PREP_US = 80;
constexpr double BIT_SETUP_US = 70;
constexpr double BIT_VALID_US = 70;

struct unit_state_t {
    int enabled;
    state_t state;
    uint32_t since;     // clock when the state began
    int prev_atn_low;
    int clk_low, data_low;
    role_t role;
    int under_atn;
    uint8_t device;     // the LISTEN or TALK byte that addressed the unit
    uint8_t secondary;
    uint8_t byte;
    int bit;
    int eoi;
    int have_byte;
    int silent;
};

constexpr unsigned int UNITS = 16;
unit_state_t units[UNITS];
int setting[UNITS];
int initialised;
double cycles_per_us = 985248.0 / 1000000.0;
uint8_t bus_status;

bool valid_unit(unsigned int unit)
{
    return unit == 4 || unit == 5 || (unit >= 8 && unit <= 11);
}

void keep_status(uint8_t st)
{
    bus_status = static_cast<uint8_t>(bus_status | st);
}

void put_lines(unsigned int unit)
{
    const unit_state_t &u = units[unit];
    uint8_t out = 0xFF;
    if (u.clk_low) {
        out = static_cast<uint8_t>(out & ~0x40);
    }
    if (u.data_low) {
        out = static_cast<uint8_t>(out & ~0x80);
    }
    iecbus.drv_bus[unit] = out;
}

void enter(unit_state_t &u, state_t state, uint32_t clock)
{
    u.state = state;
    u.since = clock;
}

bool elapsed(const unit_state_t &u, uint32_t clock, double us)
{
    return static_cast<double>(clock - u.since) >= us * cycles_per_us;
}

void release(unit_state_t &u)
{
    u.clk_low = 0;
    u.data_low = 0;
}

// A byte received under ATN.
void command(unsigned int unit, unit_state_t &u, uint8_t b, uint32_t clock)
{
    bus_status = 0;
    if (b == 0x3F) {
        if (u.role == ROLE_LISTENER) {
            serial_iec_bus_unlisten(u.device, u.secondary, keep_status);
        }
        if (u.role != ROLE_TALKER) {
            u.role = ROLE_NONE;
        }
        return;
    }
    if (b == 0x5F) {
        if (u.role == ROLE_TALKER) {
            serial_iec_bus_untalk(u.device, u.secondary, keep_status);
            u.role = ROLE_NONE;
        }
        return;
    }
    const unsigned int group = b & 0xE0;
    if (group == 0x20 || group == 0x40) {
        if ((b & 0x1F) == unit) {
            u.device = b;
            u.secondary = 0;
            u.role = group == 0x20 ? ROLE_LISTENER : ROLE_TALKER;
            return;
        }
        // Another unit's turn: this one keeps off the lines until the next ATN.
        u.role = ROLE_NONE;
        release(u);
        enter(u, IDLE, clock);
        return;
    }
    if (u.role == ROLE_NONE) {
        return;
    }
    switch (b & 0xF0) {
    case 0x60:
        u.secondary = b;
        if (u.role == ROLE_LISTENER) {
            serial_iec_bus_listen(u.device, b, keep_status);
        } else {
            serial_iec_bus_talk(u.device, b, keep_status);
        }
        break;
    case 0xE0:
        u.secondary = b;
        serial_iec_bus_close(u.device, b, keep_status);
        break;
    case 0xF0:
        u.secondary = b;
        serial_iec_bus_open(u.device, b, keep_status);
        break;
    default:
        break;
    }
}

void byte_received(unsigned int unit, unit_state_t &u, uint32_t clock)
{
    if (u.under_atn) {
        command(unit, u, u.byte, clock);
    } else if (u.role == ROLE_LISTENER) {
        bus_status = 0;
        serial_iec_bus_write(u.device, u.secondary, u.byte, keep_status);
    }
}

void step(unsigned int unit, unit_state_t &u, uint32_t clock)
{
    const uint8_t lines = iecbus.cpu_port;
    const int atn_low = !(iecbus.cpu_bus & 0x10);
    const int clk_high = (lines & 0x40) != 0;
    const int data_high = (lines & 0x80) != 0;

    if (atn_low != u.prev_atn_low) {
        u.prev_atn_low = atn_low;
        if (atn_low) {
            // Every unit answers ATN by holding DATA, whatever it was doing.
            u.under_atn = 1;
            u.clk_low = 0;
            u.data_low = 1;
            u.eoi = 0;
            enter(u, L_WAIT_CLK_LO, clock);
            return;
        }
        u.under_atn = 0;
        if (u.role == ROLE_TALKER) {
            enter(u, T_TURN, clock);
        } else if (u.role == ROLE_NONE) {
            release(u);
            enter(u, IDLE, clock);
        }
        return;
    }

    switch (u.state) {
    case IDLE:
        break;
    case L_WAIT_CLK_LO:
        if (!clk_high) {
            enter(u, L_WAIT_CLK_HI, clock);
        }
        break;
    case L_WAIT_CLK_HI:
        if (clk_high) {
            u.data_low = 0;
            enter(u, L_READY, clock);
        }
        break;
    case L_READY:
        if (!clk_high) {
            u.byte = 0;
            u.bit = 0;
            enter(u, L_BIT_HI, clock);
        } else if (!u.eoi && elapsed(u, clock, EOI_TIMEOUT_US)) {
            u.eoi = 1;
            u.data_low = 1;
            enter(u, L_EOI_ACK, clock);
        }
        break;
    case L_EOI_ACK:
        if (elapsed(u, clock, EOI_ACK_US)) {
            u.data_low = 0;
            enter(u, L_READY, clock);
        }
        break;
    case L_BIT_HI:
        if (clk_high) {
            if (data_high) {
                u.byte = static_cast<uint8_t>(u.byte | (1u << u.bit));
            }
            u.bit++;
            enter(u, L_BIT_LO, clock);
        }
        break;
    case L_BIT_LO:
        if (!clk_high) {
            if (u.bit < 8) {
                enter(u, L_BIT_HI, clock);
                break;
            }
            u.data_low = 1;   // the frame is taken
            u.eoi = 0;
            enter(u, L_WAIT_CLK_HI, clock);
            byte_received(unit, u, clock);
        }
        break;
    case T_TURN:
        if (clk_high) {
            u.clk_low = 1;
            u.data_low = 0;
            u.have_byte = 0;
            enter(u, T_PREP, clock);
        }
        break;
    case T_PREP:
        if (!u.have_byte) {
            bus_status = 0;
            u.byte = serial_iec_bus_read(u.device, u.secondary, keep_status);
            u.eoi = (bus_status & SERIAL_ST_EOF) != 0;
            u.have_byte = 1;
            // Nothing to send: after the turnaround the lines are let go and
            // the listener times out, as with a drive whose file did not open.
            u.silent = (bus_status & ~SERIAL_ST_EOF) != 0;
        } else if (elapsed(u, clock, BYTE_PREP_US)) {
            if (u.silent) {
                release(u);
                enter(u, IDLE, clock);
            } else {
                u.clk_low = 0;
                enter(u, T_WAIT_LISTENER, clock);
            }
        }
        break;
    case T_WAIT_LISTENER:
        if (data_high) {
            enter(u, u.eoi ? T_EOI_LO : T_START, clock);
        }
        break;
    case T_EOI_LO:
        if (!data_high) {
            enter(u, T_EOI_HI, clock);
        }
        break;
    case T_EOI_HI:
        if (data_high) {
            enter(u, T_START, clock);
        }
        break;
    case T_START:
        u.bit = 0;
        u.clk_low = 1;
        u.data_low = !(u.byte & 1);
        enter(u, T_BIT_SETUP, clock);
        break;
    case T_BIT_SETUP:
        if (elapsed(u, clock, BIT_SETUP_US)) {
            u.clk_low = 0;
            enter(u, T_BIT_VALID, clock);
        }
        break;
    case T_BIT_VALID:
        if (elapsed(u, clock, BIT_VALID_US)) {
            u.clk_low = 1;
            u.bit++;
            if (u.bit < 8) {
                u.data_low = !((u.byte >> u.bit) & 1);
                enter(u, T_BIT_SETUP, clock);
            } else {
                u.data_low = 0;
                enter(u, T_FRAME, clock);
            }
        }
        break;
    case T_FRAME:
        if (!data_high) {
            if (u.eoi) {
                // The last byte is taken: off the lines until the computer's UNTALK.
                release(u);
                enter(u, IDLE, clock);
            } else {
                u.have_byte = 0;
                enter(u, T_PREP, clock);
            }
        }
        break;
    }
}

int set_enabled(int value, void *param)
{
    const unsigned int unit = static_cast<unsigned int>(reinterpret_cast<intptr_t>(param));
    if (!valid_unit(unit)) {
        return -1;
    }
    setting[unit] = value ? 1 : 0;
    if (initialised) {
        return value ? iec_device_enable(unit) : iec_device_disable(unit);
    }
    return 0;
}

#define IEC_DEVICE_RESOURCE(n)                                                                     \
    {"IECDevice" #n, 0, RES_EVENT_SAME, 0, &setting[n], set_enabled, reinterpret_cast<void *>(n)}

const resource_int_t resources[] = {
    IEC_DEVICE_RESOURCE(4), IEC_DEVICE_RESOURCE(5),  IEC_DEVICE_RESOURCE(8),
    IEC_DEVICE_RESOURCE(9), IEC_DEVICE_RESOURCE(10), IEC_DEVICE_RESOURCE(11),
    RESOURCE_INT_LIST_END,
};

#define IEC_DEVICE_OPTIONS(n)                                                                      \
    {"-iecdevice" #n, SET_RESOURCE, 0, nullptr, nullptr, "IECDevice" #n, 1, USE_PARAM_STRING,      \
     USE_DESCRIPTION_STRING, 0, 0, nullptr, "Enable IEC device emulation for device #" #n},        \
    {"+iecdevice" #n, SET_RESOURCE, 0, nullptr, nullptr, "IECDevice" #n, 0, USE_PARAM_STRING,      \
     USE_DESCRIPTION_STRING, 0, 0, nullptr, "Disable IEC device emulation for device #" #n}

const cmdline_option_t options[] = {
    IEC_DEVICE_OPTIONS(4), IEC_DEVICE_OPTIONS(5),  IEC_DEVICE_OPTIONS(8),
    IEC_DEVICE_OPTIONS(9), IEC_DEVICE_OPTIONS(10), IEC_DEVICE_OPTIONS(11),
    CMDLINE_LIST_END,
};

} // namespace

int iec_device_resources_init(void)
{
    return resources_register_int(resources);
}

int iec_device_cmdline_options_init(void)
{
    return cmdline_register_options(options);
}

void iec_device_init(void)
{
    if (!initialised && maincpu_clk_guard != nullptr) {
        clkguard_add_callback(maincpu_clk_guard, iec_device_clk_overflow, nullptr);
    }
    initialised = 1;
    for (unsigned int unit = 0; unit < UNITS; unit++) {
        units[unit] = unit_state_t{};
        if (valid_unit(unit)) {
            iecbus.drv_bus[unit] = 0xFF;
            if (setting[unit]) {
                iec_device_enable(unit);
            }
        }
    }
    c64_iec_update_ports();
}

void iec_device_reset(void)
{
    for (unsigned int unit = 0; unit < UNITS; unit++) {
        unit_state_t &u = units[unit];
        if (u.enabled) {
            u = unit_state_t{};
            u.enabled = 1;
            u.prev_atn_low = !(iecbus.cpu_bus & 0x10);
            put_lines(unit);
        }
    }
    c64_iec_update_ports();
}

int iec_device_enable(unsigned int unit)
{
    if (!valid_unit(unit)) {
        return -1;
    }
    if (!units[unit].enabled) {
        units[unit] = unit_state_t{};
        units[unit].enabled = 1;
        units[unit].prev_atn_low = !(iecbus.cpu_bus & 0x10);
        put_lines(unit);
        iecbus_status_set(IECBUS_STATUS_IECDEVICE, unit, 1);
    }
    return 0;
}

int iec_device_disable(unsigned int unit)
{
    if (!valid_unit(unit)) {
        return -1;
    }
    if (units[unit].enabled) {
        units[unit] = unit_state_t{};
        iecbus.drv_bus[unit] = 0xFF;
        iecbus_status_set(IECBUS_STATUS_IECDEVICE, unit, 0);
    }
    return 0;
}

int iec_device_enabled(unsigned int unit)
{
    return unit < UNITS && units[unit].enabled;
}

void iec_device_set_machine_parameter(long cycles_per_sec)
{
    if (cycles_per_sec > 0) {
        cycles_per_us = static_cast<double>(cycles_per_sec) / 1000000.0;
    }
}

void iec_device_update(uint32_t clock)
{
    bool changed = false;
    for (unsigned int unit = 0; unit < UNITS; unit++) {
        unit_state_t &u = units[unit];
        if (!u.enabled) {
            continue;
        }
        step(unit, u, clock);
        const uint8_t before = iecbus.drv_bus[unit];
        put_lines(unit);
        changed = changed || before != iecbus.drv_bus[unit];
    }
    if (changed) {
        c64_iec_update_ports();
    }
}

void iec_device_clk_overflow(uint32_t sub, void *)
{
    for (unit_state_t &u : units) {
        u.since -= sub;
    }
}
