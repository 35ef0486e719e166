/*
 * c64cpuport.cpp - the 6510's on-chip port at $00/$01: memory
 * configuration lines, datasette lines and the charge that bits 6 and 7
 * keep for a while after they become inputs.
 *
 * The file holds the port record, the page-0 handlers (the only way to the
 * port), the configuration number and the port side of a configuration
 * change; the table side is in c64mem.cpp.
 */
#include "machine/c64mem.h"

#include "machine/maincpu.h"
#include "machine/c64cia.h"
#include "video/vicii.h"
#include "video/viciitypes.h"
#include "storage/datasette.h"

c64mem_cpu_port_t c64mem_cpu_port;
c64io_port_lines_t c64io_port_lines;

namespace {

// Lines with pull-up resistors: LORAM, HIRAM, CHAREN and the cassette sense.
constexpr uint8_t PULLUP_MASK = 0x17;
// How long a charged bit 6 or 7 keeps reading 1 once it is an input.
constexpr uint32_t FADE_CYCLES = 350000;

int tape_sense;
// Last levels reported to the datasette; 255 is a level the lines never
// take, so the first port update reports both.
int tape_motor_level = 255;
int tape_write_level = 255;

// RAM at $00/$01 receives what the VIC-II has on the bus, not the written
// value (the 6510 drives the port, the bus floats).
void store_port_ram(uint16_t addr)
{
    const uint8_t v = vicii_phi1_byte();
    if (c64mem_vbank != 0) {
        c64mem_ram[addr] = v;
        c64_handle_pending_video_alarms(maincpu_rmw_flag + 1);
    } else {
        vicii_ram_store(addr, v);
    }
}

} // namespace

int c64mem_compute_config(void)
{
    const c64mem_cpu_port_t &p = c64mem_cpu_port;
    const int port_bits = (~p.dir | p.data) & 7;
    return (port_bits | ((c64io_port_lines.exrom & 1) << 3) | ((c64io_port_lines.game & 1) << 4)) & 31;
}

void c64mem_pla_port_update(int sense)
{
    c64mem_cpu_port_t &p = c64mem_cpu_port;
    p.data_out = static_cast<uint8_t>((p.data_out & ~p.dir) | (p.data & p.dir));
    p.data_read = static_cast<uint8_t>((p.data | ~p.dir) & (p.data_out | PULLUP_MASK));
    if (!(p.dir & 0x20)) {
        p.data_read &= static_cast<uint8_t>(~0x20);     // motor line reads 0 as an input
    }
    if (sense && !(p.dir & 0x10)) {
        p.data_read &= static_cast<uint8_t>(~0x10);     // a pressed datasette button
    }
    const int motor = p.dir & p.data & 0x20;
    if (motor != tape_motor_level) {
        tape_motor_level = motor;
        datasette_set_motor(motor == 0 ? 1 : 0);
    }
    const int write = (~p.dir | p.data) & 0x08;
    if (write != tape_write_level) {
        tape_write_level = write;
        datasette_toggle_write_bit(write != 0 ? 1 : 0);
    }
    p.dir_read = p.dir;
}

void c64mem_pla_reset(void)
{
    c64mem_cpu_port_t &p = c64mem_cpu_port;
    p.dir = 0;
    p.data = 0x3F;
    p.data_out = 0x3F;
    p.data_read = 0x3F;
    p.dir_read = 0;
    p.charged_bit6 = 0;
    p.charged_bit7 = 0;
    p.fading_bit6 = 0;
    p.fading_bit7 = 0;
}

void c64mem_config_changed(void)
{
    c64mem_config = c64mem_compute_config();
    c64mem_pla_port_update(tape_sense);
    c64mem_switch_rows();
}

void c64mem_set_tape_sense(int sense)
{
    tape_sense = sense;
    c64mem_config_changed();
}

void c64mem_set_exrom_from_tpi(int value)
{
    c64io_port_lines.exrom = value ? 0 : 1;
    c64mem_config_changed();
}

uint8_t c64mem_zero_page_read(uint16_t addr)
{
    c64mem_cpu_port_t &p = c64mem_cpu_port;
    switch (addr & 0xFF) {
    case 0:
        return p.dir_read;
    case 1: {
        // Each bit fades against its own deadline only: a bit that is still
        // an output keeps its charge whatever another bit's fade does.
        if (p.fading_bit6 && p.fade_clk_bit6 < maincpu_clk) {
            p.charged_bit6 = 0;
            p.fading_bit6 = 0;
        }
        if (p.fading_bit7 && p.fade_clk_bit7 < maincpu_clk) {
            p.charged_bit7 = 0;
            p.fading_bit7 = 0;
        }
        uint8_t v = p.data_read;
        if (!p.charged_bit6) {
            v &= static_cast<uint8_t>(~0x40);
        }
        if (!p.charged_bit7) {
            v &= static_cast<uint8_t>(~0x80);
        }
        return v;
    }
    default:
        // With the 256K expansions pages 0 and 1 stay in the computer's RAM
        // for reads and stores alike, as the CPU's stack accesses do.
        return c64mem_ram[addr & 0xFF];
    }
}

void c64mem_zero_page_store(uint16_t addr, uint8_t value)
{
    c64mem_cpu_port_t &p = c64mem_cpu_port;
    const uint16_t a = addr & 0xFF;
    switch (a) {
    case 0:
        store_port_ram(a);
        if (p.charged_bit7 && !(value & 0x80) && !p.fading_bit7) {
            p.fading_bit7 = 1;
            p.fade_clk_bit7 = maincpu_clk + FADE_CYCLES;
        }
        if (p.charged_bit6 && !(value & 0x40) && !p.fading_bit6) {
            p.fading_bit6 = 1;
            p.fade_clk_bit6 = maincpu_clk + FADE_CYCLES;
        }
        if (p.charged_bit7 && (value & 0x80) && p.fading_bit7) {
            p.fading_bit7 = 0;        // driven again: the charge stays
        }
        if (p.charged_bit6 && (value & 0x40) && p.fading_bit6) {
            p.fading_bit6 = 0;
        }
        if (value != p.dir) {
            p.dir = value;
            c64mem_config_changed();
        }
        break;
    case 1:
        store_port_ram(a);
        if ((value & 0x80) && (p.dir & 0x80)) {
            p.charged_bit7 = 1;
        }
        if ((value & 0x40) && (p.dir & 0x40)) {
            p.charged_bit6 = 1;
        }
        if (value != p.data) {
            p.data = value;
            c64mem_config_changed();
        }
        break;
    default:
        // Zero page is read from the computer's RAM: only when the video
        // chip shows that RAM in bank 0 does the store go through it.
        if (c64mem_vbank != 0 || vicii.ram_base_phi2 != c64mem_ram) {
            c64mem_ram[a] = value;
        } else {
            vicii_ram_store(a, value);
        }
        break;
    }
}

void c64mem_port_fade_clk_overflow(uint32_t sub, void *data)
{
    (void)data;
    c64mem_cpu_port_t &p = c64mem_cpu_port;
    if (p.fading_bit6 && ++p.fading_bit6 >= 3) {
        p.charged_bit6 = 0;
        p.fading_bit6 = 0;
    }
    if (p.fading_bit7 && ++p.fading_bit7 >= 3) {
        p.charged_bit7 = 0;
        p.fading_bit7 = 0;
    }
    // A deadline already behind the rebased clock stays behind it.
    p.fade_clk_bit6 = p.fade_clk_bit6 > sub ? p.fade_clk_bit6 - sub : 0;
    p.fade_clk_bit7 = p.fade_clk_bit7 > sub ? p.fade_clk_bit7 - sub : 0;
}

void c64mem_port_fade_init(void)
{
    clkguard_add_callback(maincpu_clk_guard, c64mem_port_fade_clk_overflow, nullptr);
}
