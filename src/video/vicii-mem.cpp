/*
 * vicii-mem.cpp - the CPU's side of the VIC-II: register reads (with and
 * without side effects), register writes with their mid-line effects, the
 * sprite X latch, and the RAM stores into the chip's bank.
 *
 * Every access first brings the chip up to the access cycle. A write then
 * either changes the drawing state at once, because the beam has not yet
 * reached the point where the change shows, or queues it in one of the
 * raster's change lists at the pixel or character column of the write.
 */
#include <algorithm>
#include <cstdint>

#include "machine/alarm.h"
#include "machine/c64mem.h"
#include "machine/maincpu.h"
#include "video/raster.h"
#include "video/vicii.h"
#include "video/viciitypes.h"

namespace {

// The raster counter as $D011/$D012 read it: cycle 0 of line 0 still
// shows the last line of the frame.
int register_raster_line(void)
{
    const int line = vicii_raster_line(maincpu_clk);
    if (line == 0 && vicii_cycle(maincpu_clk) == 0) {
        return vicii.screen_height - 1;
    }
    return line;
}

uint8_t irq_status_value(void)
{
    int v = vicii.irq_status & 0xFF;
    if (vicii_raster_line(maincpu_clk) == vicii.raster_irq_line && vicii.raster_irq_clk != VICII_CLK_NONE
        && vicii.raster_irq_clk <= maincpu_clk) {
        // The compare hit of this line is due but its alarm has not run yet.
        v |= (vicii.regs[0x1A] & 0x01) ? 0xF1 : 0x71;
    } else {
        v |= 0x70;
    }
    return static_cast<uint8_t>(v);
}

// What a read of register r gives now; changes nothing. Bits a register
// does not have read as 1.
uint8_t register_value(int r)
{
    switch (r) {
        case 0x11:
            return static_cast<uint8_t>((vicii.regs[0x11] & 0x7F) | ((register_raster_line() & 0x100) >> 1));
        case 0x12:
            return static_cast<uint8_t>(register_raster_line() & 0xFF);
        case 0x13:
            return static_cast<uint8_t>(vicii.light_pen.x & 0xFF);
        case 0x14:
            return static_cast<uint8_t>(vicii.light_pen.y & 0xFF);
        case 0x16:
            return static_cast<uint8_t>(vicii.regs[0x16] | 0xC0);
        case 0x18:
            return static_cast<uint8_t>(vicii.regs[0x18] | 0x01);
        case 0x19:
            return irq_status_value();
        case 0x1A:
            return static_cast<uint8_t>(vicii.regs[0x1A] | 0xF0);
        case 0x1E:
            return vicii_resources.check_ss_collisions ? vicii.sprite_sprite_collisions : 0;
        case 0x1F:
            return vicii_resources.check_sb_collisions ? vicii.sprite_background_collisions : 0;
        default:
            break;
    }
    if (r <= 0x1D) {
        return static_cast<uint8_t>(vicii.regs[r]);
    }
    if (r <= 0x2E) {
        return static_cast<uint8_t>(vicii.regs[r] | 0xF0);
    }
    return 0xFF;
}

// Sprite crunch: clearing the Y expansion in cycle 15 while the flip-flop
// is 0 makes the next DMA check add this to the sprite's data counter.
constexpr int sprite_crunch_tab[64] = {
    1, 4, 3, 4, 1, 0, -1, 0, 1, 4, 3, 4, 1, 8,   7,   8, 1, 4, 3, 4, 1, 0, -1, 0, 1, 4, 3, 4, 1, -8, -9, -8,
    1, 4, 3, 4, 1, 0, -1, 0, 1, 4, 3, 4, 1, 8,   7,   8, 1, 4, 3, 4, 1, 0, -1, 0, 1, 4, 3, 4, 1, -40, -41, 0};

int sprite_x9(int n, int d010)
{
    return vicii.regs[2 * n] + (((d010 >> n) & 1) << 8);
}

void set_fetch_check_at(uint32_t clk)
{
    vicii.fetch_idx = VICII_CHECK_SPRITE_DMA;
    vicii.fetch_clk = clk;
    alarm_set(vicii.fetch_alarm, clk);
    vicii_plain_store_update();
}

/* ------------------------------------------------------------------------
 * Register writes. c is the cycle of the write, line its raster line and
 * bx the beam's screen x.
 */

void store_d011(int v, int c, int line)
{
    raster_t *r = &vicii.raster;
    const int den = (v & 0x10) ? 1 : 0;
    const int a0 = vicii.allow_bad_lines;

    vicii_update_raster_irq_compare(v, 1);

    // The display enable bit is sampled in line $30 for the whole frame.
    if (line == vicii.first_dma_line && c == 0) {
        vicii.allow_bad_lines = den;
    }
    if (vicii_raster_line(maincpu_clk - 1) == vicii.first_dma_line && den) {
        vicii.allow_bad_lines = 1;
    }

    if (((v & 7) != r->scroll_y || vicii.allow_bad_lines != a0) && line >= vicii.first_dma_line
        && line <= vicii.last_dma_line) {
        vicii_check_bad_line_change(v, c, line, a0);
    }
    r->scroll_y = v & 7;

    if ((v ^ vicii.regs[0x11]) & 0x08) {
        if (v & 0x08) {
            r->display_ystart = vicii.row25_start_line;
            r->display_ystop = vicii.row25_stop_line;
            if (line == vicii.row24_stop_line && c > 0) {
                r->blank = 1;
            } else if (!r->display_off) {
                if (line == vicii.row24_start_line && c > 0) {
                    r->blank = 0;
                }
                if (line == r->display_ystart && c > 0) {
                    r->blank = 0;
                }
            }
        } else {
            r->display_ystart = vicii.row24_start_line;
            r->display_ystop = vicii.row24_stop_line;
            if (!r->display_off && line == vicii.row25_start_line && c > 0) {
                r->blank = 0;
            } else if (line == vicii.row25_stop_line && c > 0) {
                r->blank = 1;
            }
        }
    }

    if (line == r->display_ystart && c > 0 && !r->display_off) {
        r->start_line_override = 1;
    }

    vicii.regs[0x11] = v;
    r->display_off = 1 - den;
    vicii_update_video_mode(c);
}

void store_d015(int v, int c)
{
    raster_sprite_status_t *ss = vicii.raster.sprite_status;
    const uint32_t start = vicii_line_start_clk(maincpu_clk);
    const uint32_t sfc = static_cast<uint32_t>(vicii.sprite_fetch_cycle);

    // A sprite switched on right after the DMA check is checked once more.
    if (c == vicii.sprite_fetch_cycle + 1 && (v & ~vicii.regs[0x15])) {
        set_fetch_check_at(start + sfc + 1);
    }
    // Without active sprites the fetch alarm skips the DMA checks; the first
    // enabled sprite brings the next check back.
    if (v && !ss->enable_mask && !ss->dma_mask) {
        const int line = vicii.raster.current_line;
        if ((vicii.fetch_idx == VICII_FETCH_MATRIX && vicii.fetch_clk > maincpu_clk && c > 11
             && c <= vicii.sprite_fetch_cycle)
            || line < vicii.first_dma_line || line > vicii.last_dma_line) {
            uint32_t t = start + sfc;
            if (c > vicii.sprite_fetch_cycle) {
                t += static_cast<uint32_t>(vicii.cycles_per_line);
            }
            if (t < vicii.fetch_clk) {
                set_fetch_check_at(t);
            }
        }
    }
    ss->enable_mask = static_cast<uint8_t>(v);
    vicii.regs[0x15] = v;
}

void store_d016(int v, int c, int bx)
{
    raster_t *r = &vicii.raster;
    const int o = vicii.regs[0x16];
    const int s0 = o & 7;
    const int s = v & 7;
    const int L = vicii.screen_leftborderwidth;

    if (s != s0) {
        if (s > s0) {
            vicii_change_background(bx, &r->bg_scroll_fill, s - s0);
            vicii_change_sprite(bx + 8 + s0, &r->sprites_no_fg, 1);
            vicii_change_sprite(bx + 8 + s, &r->sprites_no_fg, 0);
        } else if (c <= 55) {
            vicii_change_foreground(c - 17, &r->fg_clip, s0 - s);
        }
        vicii_change_foreground(c - 16, &r->scroll_x, s);
        vicii_change_sprite(bx + 8 + s, &r->sprite_scroll_x, s);
    }

    if ((v ^ o) & 0x08) {
        if (v & 0x08) {
            if (c <= 17) {
                r->display_xstart = L;
                r->display_xstop = L + 320;
            } else {
                vicii_change_next_line(&r->display_xstart, L);
                if (c <= 56) {
                    r->display_xstop = L + 320;
                } else {
                    vicii_change_next_line(&r->display_xstop, L + 320);
                }
            }
            if (c == 17) {
                r->blank_this_line = 1;
            }
        } else {
            if (c <= 17) {
                r->display_xstart = L + 7;
                r->display_xstop = L + 311;
            } else {
                vicii_change_next_line(&r->display_xstart, L + 7);
                if (c < 57) {
                    r->display_xstop = L + 311;
                } else {
                    vicii_change_next_line(&r->display_xstop, L + 311);
                }
            }
            // 38 columns in cycle 56: the comparator for the right border
            // is passed before the border flip-flop is set.
            if (c == 56 && (r->open_left || (!r->blank && r->current_line != r->display_ystop))) {
                r->open_right = 1;
                if (vicii.get_background_from_vbuf == 2) {
                    vicii_change_background(L + 312, &r->scroll_gap_color, vicii.last_fetched_char & 15);
                } else if (vicii.get_background_from_vbuf == 4) {
                    vicii_change_background(L + 312, &r->scroll_gap_color,
                                            vicii.regs[0x21 + (vicii.last_fetched_char >> 6)] & 15);
                }
            }
        }
    }

    vicii.regs[0x16] = v;
    vicii_update_video_mode(c);
}

void store_d017(int v, int c)
{
    raster_sprite_status_t *ss = vicii.raster.sprite_status;
    for (int n = 0; n < VICII_NUM_SPRITES; n++) {
        raster_sprite_t *s = &ss->sprites[n];
        const int bit = (v >> n) & 1;
        s->y_expanded = bit;
        if (!bit && !s->exp_flop) {
            if (c == 15) {
                s->memptr_inc = sprite_crunch_tab[s->memptr & 0x3F];
            } else if (c <= 14 || c >= vicii.sprite_fetch_cycle) {
                s->memptr_inc = 3;
            }
            s->exp_flop = 1;
        }
    }
    vicii.regs[0x17] = v;
}

void store_d019(int v)
{
    const uint32_t clk = maincpu_clk;
    if (maincpu_rmw_flag) {
        // The first write of a read-modify-write wrote back what was read.
        vicii.irq_status &= ~((vicii.last_read & 0x0F) | 0x80);
        if (vicii.raster_irq_clk < clk - 1 && vicii.raster_irq_line < vicii.screen_height) {
            if (vicii.raster_irq_clk == clk - 2) {
                vicii_raster_irq_next_frame();
            } else {
                vicii_raster_irq_alarm(clk - vicii.raster_irq_clk, nullptr);
            }
        }
    }
    if ((v & 0x01) && vicii.raster_irq_clk < clk && vicii.raster_irq_line < vicii.screen_height) {
        // Acknowledging a hit that is due in this very cycle.
        if (clk == vicii.raster_irq_clk + 1) {
            vicii_raster_irq_next_frame();
        } else {
            vicii_raster_irq_alarm(clk - vicii.raster_irq_clk, nullptr);
        }
    }
    vicii.irq_status &= ~((v & 0x0F) | 0x80);
    vicii_irq_update_line();
}

void store_d01b(int v, int bx)
{
    raster_sprite_status_t *ss = vicii.raster.sprite_status;
    for (int n = 0; n < VICII_NUM_SPRITES; n++) {
        raster_sprite_t *s = &ss->sprites[n];
        const int bit = (v >> n) & 1;
        if (bx > s->x) {
            vicii_change_next_line(&s->in_background, bit);
        } else {
            s->in_background = bit;
        }
    }
    vicii.regs[0x1B] = v;
}

void store_d01c(int v, int bx)
{
    raster_sprite_status_t *ss = vicii.raster.sprite_status;
    const int changed = v ^ vicii.regs[0x1C];
    for (int n = 0; n < VICII_NUM_SPRITES; n++) {
        if (!((changed >> n) & 1)) {
            continue;
        }
        raster_sprite_t *s = &ss->sprites[n];
        const int t = (v >> n) & 1;
        const int P = vicii.screen_leftborderwidth + sprite_x9(n, vicii.regs[0x10]) - 32;
        const int expanded = (vicii.regs[0x1D] >> n) & 1;
        const int w = expanded ? 48 : 24;
        int a;
        if (bx <= P || bx > P + w) {
            a = bx + 6;
        } else {
            // The beam is inside the sprite: the pixel-pair phase changes
            // with the position of the switch.
            int mc_switch;
            if (t && !expanded) {
                mc_switch = 2 * (P & 1);
                a = bx + 6;
            } else if (t) {
                mc_switch = (P & 1) | ((P & 1) == ((P >> 1) & 1) ? 2 : 0);
                a = bx + 6 - (P & 1);
            } else if (!expanded) {
                mc_switch = 0;
                a = bx + 6 + (P & 1);
            } else {
                mc_switch = 0;
                a = (P & 1) ? bx + 7 : bx + 8 - (P & 2);
            }
            vicii_change_sprite(a, &s->mc_switch, mc_switch);
        }
        vicii_change_sprite(a, &s->multicolor, t);
    }
    vicii.regs[0x1C] = v;
}

void store_d01d(int v, int bx)
{
    raster_sprite_status_t *ss = vicii.raster.sprite_status;
    const int changed = v ^ vicii.regs[0x1D];
    const int x = bx + 6;
    for (int n = 0; n < VICII_NUM_SPRITES; n++) {
        if (!((changed >> n) & 1)) {
            continue;
        }
        raster_sprite_t *s = &ss->sprites[n];
        const int t = (v >> n) & 1;
        vicii_change_sprite(x, &s->x_expanded, t);
        if (x > s->x) {
            // A sprite being drawn keeps its shown pixels where they are.
            const int d = t ? (s->x - x) : (x - s->x) / 2;
            s->x_shift_total += d;
            vicii_change_sprite(x, &s->x_shift, s->x_shift_total);
        }
    }
    vicii.regs[0x1D] = v;
}

void store_ext_background(int r, int v, int c, int bx)
{
    const int nv = (vicii.regs[r] & 0xF0) | (v & 0x0F);
    if (nv == vicii.regs[r]) {
        return;
    }
    vicii.regs[r] = nv;
    if (vicii.video_mode == 4) {
        vicii_change_background(bx, &vicii.raster.scroll_gap_color,
                                vicii.regs[0x21 + (vicii.last_fetched_char >> 6)] & 15);
    }
    vicii_change_foreground(c - 16, &vicii.ext_background_color[r - 0x22], nv);
}

} // namespace

/* ------------------------------------------------------------------------
 * Register reads.
 */

uint8_t vicii_read(uint16_t addr)
{
    const int r = addr & 0x3F;
    if (!vicii.initialized) {
        return 0xFF;
    }
    // Most reads (a loop polling the raster line) find the chip caught up.
    if (vicii.fetch_clk <= maincpu_clk || vicii.draw_clk <= maincpu_clk) {
        vicii_handle_pending_alarms(0);
    }

    const uint8_t v = register_value(r);
    switch (r) {
        case 0x11:
        case 0x12:
        case 0x19:
            vicii.last_read = v;
            break;
        case 0x1E:
            vicii_irq_ss_clear();
            if (vicii_resources.check_ss_collisions) {
                vicii.regs[0x1E] = v;
            }
            vicii.sprite_sprite_collisions = 0;
            break;
        case 0x1F:
            vicii_irq_sb_clear();
            if (vicii_resources.check_sb_collisions) {
                vicii.regs[0x1F] = v;
            }
            vicii.sprite_background_collisions = 0;
            break;
        default:
            break;
    }
    return v;
}

uint8_t vicii_peek(uint16_t addr)
{
    if (!vicii.initialized) {
        return 0xFF;
    }
    return register_value(addr & 0x3F);
}

/* ------------------------------------------------------------------------
 * Register writes.
 */

void vicii_store(uint16_t addr, uint8_t value)
{
    if (!vicii.initialized) {
        return;
    }
    const int r = addr & 0x3F;
    const int v = value;

    vicii_handle_pending_alarms(maincpu_rmw_flag + 1);
    if (vicii.draw_clk <= maincpu_clk) {
        vicii_raster_draw_alarm(maincpu_clk - vicii.draw_clk, nullptr);
    }

    const int c = vicii_cycle(maincpu_clk);
    const int line = vicii_raster_line(maincpu_clk);
    const int bx = vicii_raster_x(c);
    raster_t *rs = &vicii.raster;
    raster_sprite_status_t *ss = rs->sprite_status;

    switch (r) {
        case 0x00: case 0x02: case 0x04: case 0x06:
        case 0x08: case 0x0A: case 0x0C: case 0x0E:
            if (vicii.regs[r] == v) {
                return;
            }
            vicii.regs[r] = v;
            vicii_store_sprite_x(r / 2, sprite_x9(r / 2, vicii.regs[0x10]), bx);
            return;

        case 0x01: case 0x03: case 0x05: case 0x07:
        case 0x09: case 0x0B: case 0x0D: case 0x0F:
            if (vicii.regs[r] == v) {
                return;
            }
            // A Y position matching the line right after the DMA check
            // starts the sprite's DMA after all.
            if (c == vicii.sprite_fetch_cycle + 1 && v == (rs->current_line & 0xFF)) {
                set_fetch_check_at(vicii_line_start_clk(maincpu_clk)
                                   + static_cast<uint32_t>(vicii.sprite_fetch_cycle + 1));
            }
            ss->sprites[(r - 1) / 2].y = v;
            vicii.regs[r] = v;
            return;

        case 0x10:
            if (vicii.regs[0x10] == v) {
                return;
            }
            vicii.regs[0x10] = v;
            for (int n = 0; n < VICII_NUM_SPRITES; n++) {
                vicii_store_sprite_x(n, sprite_x9(n, v), bx);
            }
            return;

        case 0x11:
            store_d011(v, c, line);
            return;

        case 0x12:
            if (vicii.regs[0x12] == v) {
                return;
            }
            vicii.regs[0x12] = v;
            vicii_update_raster_irq_compare(v, 0);
            return;

        case 0x15:
            store_d015(v, c);
            return;

        case 0x16:
            store_d016(v, c, bx);
            return;

        case 0x17:
            if (vicii.regs[0x17] != v) {
                store_d017(v, c);
            }
            return;

        case 0x18:
            if (vicii.regs[0x18] == v) {
                return;
            }
            vicii.regs[0x18] = v;
            vicii_compute_memory_ptrs(c);
            return;

        case 0x19:
            store_d019(v);
            return;

        case 0x1A:
            vicii.regs[0x1A] = v & 0x0F;
            vicii_irq_update_line();
            return;

        case 0x1B:
            if (vicii.regs[0x1B] != v) {
                store_d01b(v, bx);
            }
            return;

        case 0x1C:
            if (vicii.regs[0x1C] != v) {
                store_d01c(v, bx);
            }
            return;

        case 0x1D:
            if (vicii.regs[0x1D] != v) {
                store_d01d(v, bx);
            }
            return;

        case 0x20: {
            const int nv = (vicii.regs[0x20] & 0xF0) | (v & 0x0F);
            if (nv == vicii.regs[0x20]) {
                return;
            }
            vicii.regs[0x20] = nv;
            vicii_change_border(bx, &rs->border_color, nv);
            return;
        }

        case 0x21: {
            const int nv = (vicii.regs[0x21] & 0xF0) | (v & 0x0F);
            if (nv == vicii.regs[0x21]) {
                return;
            }
            if (!vicii.fixed_gap_colors) {
                vicii_change_background(bx, &rs->idle_background_color, nv);
                vicii_change_background(bx, &rs->scroll_gap_color, nv);
            }
            vicii_change_background(bx, &rs->background_color, nv);
            vicii.regs[0x21] = nv;
            return;
        }

        case 0x22: case 0x23: case 0x24:
            store_ext_background(r, v, c, bx);
            return;

        case 0x25:
        case 0x26: {
            const int nv = v & 0x0F;
            if (nv == vicii.regs[r]) {
                return;
            }
            vicii_change_sprite(bx + 1, r == 0x25 ? &ss->mc_color_1 : &ss->mc_color_2, nv);
            vicii.regs[r] = nv;
            return;
        }

        case 0x27: case 0x28: case 0x29: case 0x2A:
        case 0x2B: case 0x2C: case 0x2D: case 0x2E: {
            const int nv = v & 0x0F;
            if (nv == vicii.regs[r]) {
                return;
            }
            vicii_change_sprite(bx + 1, &ss->sprites[r - 0x27].color, nv);
            vicii.regs[r] = nv;
            return;
        }

        default:
            // $13, $14, $1E, $1F and $2F-$3F are not stored.
            return;
    }
}

/* ------------------------------------------------------------------------
 * The sprite X latch: a new X position takes effect at the sprite's slot
 * of the line (where the chip starts the sprite's shift register), unless
 * the beam has not passed the old and the new position yet.
 */

void vicii_store_sprite_x(int n, int x9, int beam_x)
{
    raster_sprite_t *s = &vicii.raster.sprite_status->sprites[n];
    const int W = vicii.sprite_wrap_x;
    const int L = vicii.screen_leftborderwidth;
    const int old = s->x;
    const unsigned int uw = static_cast<unsigned int>(W);

    int g = x9;
    if (g > 391 && W > 512) {
        // The 65-cycle line has eight more positions before the wrap.
        g += W - 512;
    }
    g += L - 24;

    const int h = L + 16 * n;
    const unsigned int rn = static_cast<unsigned int>(g - h + W - 342) % uw;
    const unsigned int ro = old == W ? static_cast<unsigned int>(old) : static_cast<unsigned int>(old - h + 2 * W - 342) % uw;
    const unsigned int rb = static_cast<unsigned int>(beam_x - h + 2 * W - 334) % uw;

    int gp = g;
    if (g >= W + L - 136) {
        gp = g < L - 24 + W ? g - W : W;
    }
    const int q = beam_x + 8;
    const int slot = h + 342;
    const int extra_left = vicii.raster.geometry->extra_left;

    if (rn < ro && rn < rb) {
        if (rb <= ro) {
            s->x = W;
        } else if (q < gp && q < old) {
            s->x = gp;
        } else {
            vicii_change_sprite(slot, &s->x, gp);
        }
    } else if (rn < ro) {
        if (gp < q) {
            vicii_change_sprite(slot, &s->x, gp);
        } else {
            s->x = gp;
        }
    } else if (ro < rb) {
        if (rb >= rn) {
            if ((q < old && q < gp) || slot < -extra_left) {
                s->x = gp;
            } else {
                vicii_change_sprite(slot, &s->x, gp);
            }
        }
    } else {
        if (gp < q) {
            vicii_change_sprite(slot, &s->x, gp);
        } else {
            s->x = gp;
        }
    }
    vicii_change_sprite(slot, &s->x, gp);
}

/* ------------------------------------------------------------------------
 * RAM stores into the chip's bank: the chip first finishes the fetches and
 * drawing before the CPU's write cycle.
 */

namespace {

void ram_store_catch_up(uint16_t addr, uint8_t value)
{
    for (;;) {
        const uint32_t w = maincpu_clk - static_cast<uint32_t>(maincpu_rmw_flag) - 1;
        if (w >= vicii.fetch_clk) {
            if (w == vicii.fetch_clk) {
                // A fetch in the write's own cycle sees the new byte.
                vicii.ram_base_phi2[addr] = value;
            }
            if (vicii.fetch_idx == VICII_CHECK_SPRITE_DMA) {
                vicii.store_clk = w;
                vicii.store_addr = addr;
                vicii.store_value = value;
            }
            vicii_raster_fetch_alarm(maincpu_clk - vicii.fetch_clk, nullptr);
            vicii.store_clk = VICII_CLK_NONE;
            continue;
        }
        if (w >= vicii.draw_clk) {
            vicii_raster_draw_alarm(0, nullptr);
            continue;
        }
        break;
    }
}

// The idle state shows this byte: the change shows from the next column.
void idle_byte_stored(uint8_t value)
{
    const int k = vicii_cycle(maincpu_clk) - 15;
    vicii_change_foreground(k, &vicii.idle_data, value);
}

void after_store_39(uint16_t addr, uint8_t value)
{
    if (vicii.idle_data_location == VICII_IDLE_39FF && (addr & 0x3FFF) == 0x39FF) {
        idle_byte_stored(value);
    }
}

void after_store_3f(uint16_t addr, uint8_t value)
{
    if ((addr & 0x3FFF) != 0x3FFF) {
        return;
    }
    if (vicii.idle_data_location == VICII_IDLE_3FFF) {
        idle_byte_stored(value);
    }
    const raster_sprite_status_t *ss = vicii.raster.sprite_status;
    if (ss->enable_mask || ss->dma_mask) {
        // Empty sprite fetches read $3FFF: the drawing needs the byte that
        // stood there at each sprite's fetch. When the log is full the
        // oldest store goes; the drawing looks for the newest ones.
        if (vicii.num_ram_stores >= VICII_RAM_STORE_LOG_SIZE) {
            std::copy(vicii.ram_stores + 1, vicii.ram_stores + VICII_RAM_STORE_LOG_SIZE, vicii.ram_stores);
            vicii.num_ram_stores = VICII_RAM_STORE_LOG_SIZE - 1;
        }
        vicii.ram_stores[vicii.num_ram_stores].clk = maincpu_clk;
        vicii.ram_stores[vicii.num_ram_stores].value = value;
        vicii.num_ram_stores++;
    }
}

} // namespace

void vicii_ram_store(uint16_t addr, uint8_t value)
{
    if (!vicii.initialized) {
        c64mem_ram[addr] = value;
        return;
    }
    ram_store_catch_up(addr, value);
    vicii.ram_base_phi2[addr] = value;
}

void vicii_ram_store_page_39(uint16_t addr, uint8_t value)
{
    if (!vicii.initialized) {
        c64mem_ram[addr] = value;
        return;
    }
    ram_store_catch_up(addr, value);
    vicii.ram_base_phi2[addr] = value;
    after_store_39(addr, value);
}

void vicii_ram_store_page_3f(uint16_t addr, uint8_t value)
{
    if (!vicii.initialized) {
        c64mem_ram[addr] = value;
        return;
    }
    ram_store_catch_up(addr, value);
    vicii.ram_base_phi2[addr] = value;
    after_store_3f(addr, value);
}

void vicii_outside_ram_store(uint8_t *cell, uint8_t value)
{
    // Offset of the cell in the 16 KB the chip shows; any other cell is
    // out of its sight and only stored.
    const uintptr_t shown = reinterpret_cast<uintptr_t>(vicii.ram_base_phi2) + static_cast<uintptr_t>(vicii.vbank_phi2);
    const uintptr_t offset = reinterpret_cast<uintptr_t>(cell) - shown;
    if (offset >= 0x4000 || !vicii.initialized) {
        *cell = value;
        return;
    }
    const uint16_t addr = static_cast<uint16_t>(vicii.vbank_phi2 + static_cast<int>(offset));
    ram_store_catch_up(addr, value);
    *cell = value;
    after_store_39(addr, value);
    after_store_3f(addr, value);
}
