/*
 * rs232.cpp - the host serial layer and the RS-232 device on the user port.
 *
 * The host layer is a stand-in: it opens no device and moves no byte. The
 * user port's lines are not connected on the computer's side, so its
 * receive engine never runs; what is live is its settings, the bit and
 * character times, reset and the rebasing of its clocks.
 */
#include <array>

#include "core/cmdline.h"
#include "core/log.h"
#include "core/resources.h"
#include "machine/alarm.h"
#include "machine/clkguard.h"
#include "machine/maincpu.h"
#include "storage/rs232.h"

// ---- host layer ----------------------------------------------------------------------

int rs232_host_resources_init(void)
{
    return 0;
}

void rs232_host_resources_shutdown(void)
{
}

int rs232_host_cmdline_options_init(void)
{
    return 0;
}

void rs232_host_init(void)
{
}

void rs232_host_reset(void)
{
}

int rs232_host_open(int)
{
    return -1;
}

void rs232_host_close(int)
{
}

int rs232_host_putc(int, uint8_t)
{
    return -1;
}

int rs232_host_getc(int, uint8_t *)
{
    return -1;
}

int rs232_host_set_status(int, int)
{
    return -1;
}

int rs232_host_get_status(int)
{
    return 0;
}

void rs232_host_set_bps(int, unsigned int)
{
}

// ---- user port -----------------------------------------------------------------------

namespace {

// Character time while the port is off: what the receive engine would
// wait for with no rate set.
constexpr int RSUSER_OFF_CHAR_TIME = 21111;

int rsuser_enabled;             // "RsUserEnable"
int rsuser_baudrate = 300;      // "RsUserBaud"
int rsuser_device;              // "RsUserDev"

long cycles_per_sec = 985248;
int char_clk_ticks = RSUSER_OFF_CHAR_TIME;
int bit_clk_ticks = RSUSER_OFF_CHAR_TIME / 10;
alarm_t *rsuser_alarm;
int fd = -1;
void (*start_bit_trigger)(unsigned int, unsigned int);
void (*byte_rx_func)(uint8_t);
std::array<uint8_t, 256> reverse_table;
int dtr;
int rts;
unsigned int rxdata;
int bitcount;
uint32_t clk_start_rx;          // start-bit clock
uint32_t clk_start_tx;          // frame-start clock
uint32_t clk_start_bit;         // next-bit clock
uint32_t clk_end_tx;            // end of frame
int rxstate;                    // byte phase

void calculate_bit_time(void)
{
    if (rsuser_enabled) {
        char_clk_ticks = static_cast<int>(static_cast<double>(cycles_per_sec) * 10.0 / rsuser_baudrate);
    } else {
        char_clk_ticks = RSUSER_OFF_CHAR_TIME;
    }
    bit_clk_ticks = char_clk_ticks / 10;
}

void close_host(void)
{
    if (fd >= 0) {
        rs232_host_close(fd);
    }
    fd = -1;
}

int set_enable(int val, void *)
{
    if (val != 0 && val != 1) {
        return -1;
    }
    const int on = val;
    if (on && !rsuser_enabled) {
        dtr = 4;
        rts = 2;
        fd = -1;
    } else if (!on && rsuser_enabled) {
        close_host();
        if (rsuser_alarm != nullptr) {
            alarm_unset(rsuser_alarm);
        }
    }
    rsuser_enabled = on;
    calculate_bit_time();
    return 0;
}

// A rate of 0 or below has no bit time.
int set_baudrate(int val, void *)
{
    if (val <= 0) {
        return -1;
    }
    rsuser_baudrate = val;
    calculate_bit_time();
    return 0;
}

int set_device(int val, void *)
{
    rsuser_device = val;
    if (fd >= 0) {
        close_host();
        fd = rs232_host_open(rsuser_device);
    }
    return 0;
}

const resource_int_t resources_int[] = {
    {"RsUserEnable", 0, RES_EVENT_NO, 0, &rsuser_enabled, set_enable, nullptr},
    {"RsUserBaud", 300, RES_EVENT_NO, 0, &rsuser_baudrate, set_baudrate, nullptr},
    {"RsUserDev", 0, RES_EVENT_NO, 0, &rsuser_device, set_device, nullptr},
    RESOURCE_INT_LIST_END};

const cmdline_option_t cmdline_options[] = {
    {"-rsuser", SET_RESOURCE, 0, nullptr, nullptr, "RsUserEnable", 1, USE_PARAM_STRING, USE_DESCRIPTION_STRING, 0, 0,
     nullptr, "Enable RS232 userport emulation"},
    {"+rsuser", SET_RESOURCE, 0, nullptr, nullptr, "RsUserEnable", 0, USE_PARAM_STRING, USE_DESCRIPTION_STRING, 0, 0,
     nullptr, "Disable RS232 userport emulation"},
    {"-rsuserbaud", SET_RESOURCE, 1, nullptr, nullptr, "RsUserBaud", 0, USE_PARAM_STRING, USE_DESCRIPTION_STRING, 0,
     0, "<baud>", "Set the baud rate of the RS232 userport emulation."},
    {"-rsuserdev", SET_RESOURCE, 1, nullptr, nullptr, "RsUserDev", 0, USE_PARAM_STRING, USE_DESCRIPTION_STRING, 0, 0,
     "<0-3>", "Specify TELK RS232 device for userport"},
    CMDLINE_LIST_END};

// Nothing schedules the alarm while the port's lines are unconnected.
void int_rsuser(uint32_t, void *)
{
    if (rsuser_alarm != nullptr) {
        alarm_unset(rsuser_alarm);
    }
}

void clk_overflow_callback(uint32_t sub, void *)
{
    for (uint32_t *clk : {&clk_start_rx, &clk_start_tx, &clk_start_bit}) {
        if (*clk != 0) {
            *clk -= sub;
        }
    }
}

} // namespace

int rsuser_resources_init(void)
{
    return resources_register_int(resources_int);
}

int rsuser_cmdline_options_init(void)
{
    return cmdline_register_options(cmdline_options);
}

void rsuser_init(long cycles, void (*startfunc)(unsigned int, unsigned int), void (*bytefunc)(uint8_t))
{
    if (rsuser_alarm == nullptr && maincpu_alarm_context != nullptr) {
        rsuser_alarm = alarm_new(maincpu_alarm_context, "RSUser", int_rsuser, nullptr);
        if (maincpu_clk_guard != nullptr) {
            clkguard_add_callback(maincpu_clk_guard, clk_overflow_callback, nullptr);
        }
    }
    cycles_per_sec = cycles;
    calculate_bit_time();
    start_bit_trigger = startfunc;
    byte_rx_func = bytefunc;
    for (unsigned int n = 0; n < 256; n++) {
        unsigned int r = 0;
        for (unsigned int bit = 0; bit < 8; bit++) {
            if (n & (1u << bit)) {
                r |= 0x80u >> bit;
            }
        }
        reverse_table[n] = static_cast<uint8_t>(r);
    }
    dtr = 4;
    rts = 2;
    rxdata = 0xFFFFFFFFu;
    bitcount = 0;
    fd = -1;
}

void rsuser_reset(void)
{
    clk_start_rx = 0;
    clk_start_tx = 0;
    clk_start_bit = 0;
    clk_end_tx = 0;
    rxstate = 0;
    close_host();
    if (rsuser_alarm != nullptr) {
        alarm_unset(rsuser_alarm);
    }
}

int rsuser_get_char_time(void)
{
    return char_clk_ticks;
}

int rsuser_get_bit_time(void)
{
    return bit_clk_ticks;
}

uint8_t rsuser_reverse_bits(uint8_t n)
{
    return reverse_table[n];
}
