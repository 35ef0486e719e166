/*
 * acia.cpp - the ACIA, a 6551-type serial interface chip.
 *
 * Its registers are not in the computer's I/O space and its timers are
 * never started, so what runs is the state record, the settings, the
 * choice of interrupt line, the bit-rate and character-time arithmetic,
 * reset and the rebasing of the timer clocks. The chip's interrupt line
 * follows its interrupt flag: changing "Acia1Irq" moves a line only while
 * the ACIA holds one, so a quiet chip never blocks NMI or IRQ.
 */
#include "core/cmdline.h"
#include "core/log.h"
#include "core/resources.h"
#include "machine/alarm.h"
#include "machine/c64timing.h"
#include "machine/clkguard.h"
#include "machine/interrupt.h"
#include "machine/maincpu.h"
#include "storage/rs232.h"

namespace {

// Character time with no rate set: what a fresh record holds.
constexpr int ACIA_IDLE_CHAR_TIME = 21111;

struct acia_t {
    alarm_t *alarm_tx;
    alarm_t *alarm_rx;
    int int_num = -1;           // interrupt source "Acia1", -1 before init
    int ticks_tx = ACIA_IDLE_CHAR_TIME;
    int ticks_rx = ACIA_IDLE_CHAR_TIME;
    int fd = -1;                // host device, -1 closed
    int in_tx;                  // 0 idle, 2 a byte waits to be sent
    int irq;                    // 1 while the ACIA holds its interrupt line
    uint8_t cmd;
    uint8_t ctrl;
    uint8_t rxdata;
    uint8_t txdata;
    uint8_t status;
    uint8_t ectrl;
    int alarm_active_tx;
    int alarm_active_rx;
    log_t log = LOG_ERR;
    uint8_t last_read;
    uint32_t alarm_clk_tx;
    uint32_t alarm_clk_rx;
    int device;                 // "Acia1Dev"
    int irq_type = ACIA_INT_NONE;
    int irq_res;                // "Acia1Irq": 0 none, 1 IRQ, 2 NMI
    int mode;                   // "Acia1Mode"
    int rs232_status;           // bit 0 DTR, bit 1 RTS
};

acia_t acia;

constexpr double acia_baud_table[16] = {10,  50,   75,   109.92, 134.58, 150,  300,  600,
                                        1200, 1800, 2400, 3600,   4800,   7200, 9600, 19200};
constexpr double acia_ext_baud_table[4] = {230400, 115200, 57600, 28800};

log_t acia_log(void)
{
    return acia.log != LOG_ERR ? acia.log : LOG_DEFAULT;
}

void set_acia_ticks(void)
{
    const uint8_t databits[4] = {8, 7, 6, 5};
    unsigned int bits = 1 + databits[(acia.ctrl >> 5) & 3] + ((acia.ctrl & 0x80) ? 2 : 1);
    if (acia.cmd & 0x20) {
        bits++;
    }
    const double cycles = machine_timing.cycles_per_second > 0 ? machine_timing.cycles_per_second : 985248;
    acia.ticks_tx = static_cast<int>(cycles / get_acia_bps() * bits);
    acia.ticks_rx = acia.ticks_tx * 5 / 4;
    if (acia.alarm_active_rx && acia.alarm_rx != nullptr) {
        acia.alarm_clk_rx = maincpu_clk + static_cast<uint32_t>(acia.ticks_rx);
        alarm_set(acia.alarm_rx, acia.alarm_clk_rx);
    }
}

int set_device(int val, void *)
{
    if (acia.fd >= 0) {
        log_error(acia_log(), "acia_set_device(): Device open, change effective only after close!");
    }
    acia.device = val;
    return 0;
}

constexpr int irq_kind_of_setting[3] = {ACIA_INT_NONE, ACIA_INT_IRQ, ACIA_INT_NMI};

int set_irq(int val, void *)
{
    if (val < 0 || val > 2) {
        return -1;
    }
    const int kind = irq_kind_of_setting[val];
    if (kind != acia.irq_type && acia.irq) {
        acia_set_int(acia.irq_type, acia.int_num, 0);
        acia_set_int(kind, acia.int_num, kind);
    }
    acia.irq_type = kind;
    acia.irq_res = val;
    return 0;
}

int set_mode(int val, void *)
{
    if (val < 0 || val > 2) {
        return -1;
    }
    acia.mode = val;
    set_acia_ticks();
    return 0;
}

const resource_int_t resources_int[] = {
    {"Acia1Dev", 0, RES_EVENT_NO, 0, &acia.device, set_device, nullptr},
    {"Acia1Irq", 2, RES_EVENT_NO, 0, &acia.irq_res, set_irq, nullptr},
    {"Acia1Mode", 0, RES_EVENT_NO, 0, &acia.mode, set_mode, nullptr},
    RESOURCE_INT_LIST_END};

const cmdline_option_t cmdline_options[] = {
    {"-myaciadev", SET_RESOURCE, 1, nullptr, nullptr, "Acia1Dev", 0, USE_PARAM_STRING, USE_DESCRIPTION_STRING, 0, 0,
     "<0-3>", "Specify RS232 device this ACIA should work on"},
    CMDLINE_LIST_END};

// Nothing schedules the timers while the registers are unmapped.
void int_acia_tx(uint32_t, void *)
{
    alarm_unset(acia.alarm_tx);
    acia.alarm_active_tx = 0;
}

void int_acia_rx(uint32_t, void *)
{
    alarm_unset(acia.alarm_rx);
    acia.alarm_active_rx = 0;
}

void clk_overflow_callback(uint32_t sub, void *)
{
    acia.alarm_clk_tx -= sub;
    acia.alarm_clk_rx -= sub;
}

} // namespace

int acia_resources_init(void)
{
    acia = acia_t{};
    return resources_register_int(resources_int);
}

int acia_cmdline_options_init(void)
{
    return cmdline_register_options(cmdline_options);
}

void acia_init(void)
{
    if (maincpu_int_status != nullptr && acia.int_num < 0) {
        acia.int_num = interrupt_status_add_source(maincpu_int_status, "Acia1");
    }
    if (maincpu_alarm_context != nullptr && acia.alarm_tx == nullptr) {
        acia.alarm_tx = alarm_new(maincpu_alarm_context, "Acia1", int_acia_tx, nullptr);
        acia.alarm_rx = alarm_new(maincpu_alarm_context, "Acia1", int_acia_rx, nullptr);
        if (maincpu_clk_guard != nullptr) {
            clkguard_add_callback(maincpu_clk_guard, clk_overflow_callback, nullptr);
        }
    }
    if (acia.log == LOG_ERR) {
        acia.log = log_open("Acia1");
    }
}

void acia_reset(void)
{
    acia.rs232_status = 0;
    rs232_host_set_status(acia.fd, acia.rs232_status);
    acia.cmd = 0;
    acia.ctrl = 0;
    acia.ectrl = 0;
    set_acia_ticks();
    acia.status = 0x10;
    acia.in_tx = 0;
    if (acia.fd >= 0) {
        rs232_host_close(acia.fd);
    }
    acia.fd = -1;
    if (acia.alarm_tx != nullptr) {
        alarm_unset(acia.alarm_tx);
        alarm_unset(acia.alarm_rx);
    }
    acia.alarm_active_tx = 0;
    acia.alarm_active_rx = 0;
    acia_set_int(acia.irq_type, acia.int_num, 0);
    acia.irq = 0;
}

double get_acia_bps(void)
{
    const double base = acia_baud_table[acia.ctrl & 0x0F];
    switch (acia.mode) {
    case 0:
        return base;
    case 1:
        return base * 2;
    case 2:
        return (acia.ctrl & 0x0F) != 0 ? base * 2 : acia_ext_baud_table[acia.ectrl & 3];
    default:
        log_error(acia_log(), "Invalid acia.mode = %u in get_acia_bps()", static_cast<unsigned int>(acia.mode));
        return 10;
    }
}

void acia_set_int(int kind, int source, int value)
{
    if (maincpu_int_status == nullptr || source < 0
        || static_cast<uint32_t>(source) >= maincpu_int_status->num_ints) {
        return;
    }
    if (kind == ACIA_INT_NMI) {
        interrupt_set_nmi(maincpu_int_status, source, value, maincpu_clk);
    } else if (kind == ACIA_INT_IRQ) {
        interrupt_set_irq(maincpu_int_status, source, value, maincpu_clk);
    }
}

int acia_get_tx_time(void)
{
    return acia.ticks_tx;
}

int acia_get_rx_time(void)
{
    return acia.ticks_rx;
}
