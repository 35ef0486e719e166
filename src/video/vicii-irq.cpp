/*
 * vicii-irq.cpp - the VIC-II's interrupt latch and IRQ line, the raster
 * compare with its alarm, and the light pen.
 *
 * The chip latches four flags in $D019 (raster, sprite-background,
 * sprite-sprite, light pen) and holds the CPU's IRQ line while a latched
 * flag is enabled in $D01A. The compare alarm fires once per frame at the
 * compare line's hit, whether or not the interrupt is enabled, so the flag
 * is latched every frame.
 */
#include "machine/alarm.h"
#include "machine/interrupt.h"
#include "machine/maincpu.h"
#include "video/vicii.h"
#include "video/viciitypes.h"

void vicii_irq_set_line_clk(uint32_t clk)
{
    if (vicii.irq_status & vicii.regs[0x1A]) {
        vicii.irq_status |= 0x80;
        interrupt_set_irq(maincpu_int_status, vicii.int_num, 1, clk);
    } else {
        vicii.irq_status &= 0x7F;
        interrupt_set_irq(maincpu_int_status, vicii.int_num, 0, clk);
    }
}

void vicii_irq_update_line(void)
{
    vicii_irq_set_line_clk(maincpu_clk);
}

void vicii_irq_raster_set(uint32_t clk)
{
    vicii.irq_status |= 0x01;
    vicii_irq_set_line_clk(clk);
}

void vicii_irq_lightpen_set(uint32_t clk)
{
    vicii.irq_status |= 0x08;
    vicii_irq_set_line_clk(clk);
}

void vicii_irq_sb_set(void)
{
    vicii.irq_status |= 0x02;
    vicii_irq_update_line();
}

void vicii_irq_ss_set(void)
{
    vicii.irq_status |= 0x04;
    vicii_irq_update_line();
}

void vicii_irq_sb_clear(void)
{
    vicii.irq_status &= ~0x02;
    vicii_irq_update_line();
}

void vicii_irq_ss_clear(void)
{
    vicii.irq_status &= ~0x04;
    vicii_irq_update_line();
}

void vicii_irq_init(void)
{
    vicii.int_num = interrupt_status_add_source(maincpu_int_status, "VICII");
    vicii.raster_irq_alarm = alarm_new(maincpu_alarm_context, "VicIIRasterIrq", vicii_raster_irq_alarm, nullptr);
}

/* ------------------------------------------------------------------------
 * Raster compare.
 */

void vicii_set_raster_irq_line(int line)
{
    if (line == vicii.raster_irq_line && vicii.raster_irq_clk != VICII_CLK_NONE) {
        return;
    }
    if (line < 0 || line >= vicii.screen_height) {
        // A compare line past the frame never matches the raster counter.
        vicii.raster_irq_clk = VICII_CLK_NONE;
        alarm_unset(vicii.raster_irq_alarm);
        vicii.raster_irq_line = line;
        return;
    }
    const uint32_t cpl = static_cast<uint32_t>(vicii.cycles_per_line);
    const uint32_t frame = cpl * static_cast<uint32_t>(vicii.screen_height);
    const uint32_t n = maincpu_clk / cpl;
    const uint32_t cur = n % static_cast<uint32_t>(vicii.screen_height);
    uint32_t clk = cpl * (n - cur + static_cast<uint32_t>(line));
    if (line == 0) {
        // Line 0 matches one cycle late, in the next frame.
        clk += 1 + frame;
    } else if (static_cast<uint32_t>(line) <= cur) {
        clk += frame;
    }
    vicii.raster_irq_clk = clk;
    alarm_set(vicii.raster_irq_alarm, clk);
    vicii.raster_irq_line = line;
}

void vicii_raster_irq_next_frame(void)
{
    vicii.raster_irq_clk += static_cast<uint32_t>(vicii.cycles_per_line * vicii.screen_height);
    alarm_set(vicii.raster_irq_alarm, vicii.raster_irq_clk);
}

void vicii_raster_irq_alarm(uint32_t, void *)
{
    // The flag carries the clock of the hit, not of a late call.
    vicii_irq_raster_set(vicii.raster_irq_clk);
    vicii_raster_irq_next_frame();
}

void vicii_update_raster_irq_compare(int value, int is_d011)
{
    const int old = vicii.raster_irq_line;
    const uint32_t old_clk = vicii.raster_irq_clk;
    const int new_line = is_d011 ? (((value & 0x80) << 1) | (old & 0xFF)) : ((old & 0x100) | (value & 0xFF));
    if (new_line == old) {
        return;
    }

    const int cur = vicii_raster_line(maincpu_clk);
    vicii_set_raster_irq_line(new_line);

    if (!(vicii.regs[0x1A] & 0x01)) {
        return;
    }

    int late = 0;
    const uint32_t line_start = vicii_line_start_clk(maincpu_clk);
    if (old_clk == line_start + (cur == 0 ? 1u : 0u)) {
        // The old compare line hit on this line and its alarm has not run yet.
        late = 2;
    }
    if (maincpu_rmw_flag) {
        // The instruction's first write stored the value it read, and the
        // raster counter reads as the previous line in cycle 0.
        const int cycle = vicii_cycle(maincpu_clk);
        const int prev = cur == 0 ? vicii.screen_height - 1 : cur - 1;
        if (is_d011) {
            if (cycle == 0 && (cur & 0xFF) == 0) {
                if (prev != old && (prev & 0xFF) == (old & 0xFF)) {
                    late = 1;
                }
            } else if (cur != old && (old & 0xFF) == (cur & 0xFF)) {
                late = 1;
            }
        } else {
            if (cycle == 0) {
                if (prev != old && (prev & 0x100) == (old & 0x100)) {
                    late = 1;
                }
            } else if (cur != old && (old & 0x100) == (cur & 0x100)) {
                late = 1;
            }
        }
    }

    if ((new_line == cur && old != cur) || late == 1) {
        vicii_irq_raster_set(maincpu_clk);
    } else if (late == 2) {
        vicii_irq_raster_set(old_clk);
    }
}

/* ------------------------------------------------------------------------
 * Light pen.
 */

void vicii_trigger_light_pen(uint32_t clk)
{
    if (vicii.light_pen.triggered) {
        return;
    }
    vicii.light_pen.triggered = 1;

    int x = vicii_cycle(clk) * 8 - 104;
    if (x < 0) {
        x += vicii.sprite_wrap_x;
    }
    vicii.light_pen.x = x / 2 + vicii.light_pen.x_extra_bits + 2;
    vicii.light_pen.x_extra_bits = 0;
    vicii.light_pen.y = vicii_raster_line(clk);
    vicii_irq_lightpen_set(clk);
}

uint32_t vicii_light_pen_clock(int x, int y)
{
    const int d = x - vicii.screen_leftborderwidth + 128;
    if (d <= 103) {
        return 0;
    }
    vicii.light_pen.x_extra_bits = (d >> 1) & 3;
    return vicii_line_start_clk(maincpu_clk)
           + static_cast<uint32_t>((y + vicii.first_displayed_line) * vicii.cycles_per_line)
           + static_cast<uint32_t>(d >> 3);
}
