/*
 * vicii-fetch.cpp - the VIC-II taking the bus: the video-matrix fetch of
 * bad lines, the sprite-DMA check and the sprite fetches, and a $D011
 * write that turns the current line into a bad line or back.
 *
 * The data are read at one moment per event (the whole matrix row at cycle
 * 11 or at the write that made the line bad, each sprite group at its first
 * cycle); what the CPU sees is exact: how many cycles are stolen, from which
 * cycle on, and that the 6510 is not stopped during its write cycles.
 */
#include <algorithm>
#include <array>
#include <cstring>

#include "cartridge/cartridge.h"
#include "machine/alarm.h"
#include "machine/c64mem.h"
#include "machine/interrupt.h"
#include "machine/maincpu.h"
#include "video/vicii.h"
#include "video/viciitypes.h"

namespace {

// Groups the sprites of a DMA mask: a sprite joins the previous group when
// it is at most two slots after the group's last sprite. Each group takes
// 3 cycles for the bus plus 2 per slot from its first to its last sprite.
constexpr vicii_sprite_fetch_tab_t make_sprite_fetch_tab()
{
    vicii_sprite_fetch_tab_t tab{};
    for (int mask = 0; mask < 256; mask++) {
        int groups = 0;
        int first = -1;
        int last = -1;
        for (int n = 0; n < 8; n++) {
            if (!(mask & (1 << n))) {
                continue;
            }
            if (first >= 0 && n - last <= 2) {
                last = n;
                continue;
            }
            if (first >= 0) {
                tab[mask][groups++] = {2 * first, 3 + 2 * (last - first + 1), first, last};
            }
            first = last = n;
        }
        if (first >= 0) {
            tab[mask][groups++] = {2 * first, 3 + 2 * (last - first + 1), first, last};
        }
        tab[mask][groups] = {-1, -1, -1, -1};
    }
    return tab;
}

}  // namespace

const vicii_sprite_fetch_tab_t vicii_sprite_fetch_tab = make_sprite_fetch_tab();

namespace {

const auto &sprite_fetch_tab = vicii_sprite_fetch_tab;

// Write cycles at the end of each instruction: stores and pushes end with
// one, read-modify-write instructions with two, JSR's two pushes and BRK's
// three sit at fixed places of their own (see the write window below).
constexpr std::array<int, 256> make_write_cycles_tab()
{
    std::array<int, 256> tab{};
    constexpr int one[] = {0x08, 0x48, 0x81, 0x83, 0x84, 0x85, 0x86, 0x87, 0x8C, 0x8D, 0x8E, 0x8F,
                           0x91, 0x93, 0x94, 0x95, 0x96, 0x97, 0x99, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F};
    constexpr int two[] = {0x03, 0x06, 0x07, 0x0E, 0x0F, 0x13, 0x16, 0x17, 0x1B, 0x1E, 0x1F, 0x20, 0x23,
                           0x26, 0x27, 0x2E, 0x2F, 0x33, 0x36, 0x37, 0x3B, 0x3E, 0x3F, 0x43, 0x46, 0x47,
                           0x4E, 0x4F, 0x53, 0x56, 0x57, 0x5B, 0x5E, 0x5F, 0x63, 0x66, 0x67, 0x6E, 0x6F,
                           0x73, 0x76, 0x77, 0x7B, 0x7E, 0x7F, 0xC3, 0xC6, 0xC7, 0xCE, 0xCF, 0xD3, 0xD6,
                           0xD7, 0xDB, 0xDE, 0xDF, 0xE3, 0xE6, 0xE7, 0xEE, 0xEF, 0xF3, 0xF6, 0xF7, 0xFB,
                           0xFE, 0xFF};
    for (int op : one) {
        tab[op] = 1;
    }
    for (int op : two) {
        tab[op] = 2;
    }
    tab[0x00] = 3;
    return tab;
}

}  // namespace

const std::array<int, 256> vicii_write_cycles_tab = make_write_cycles_tab();

namespace {

const auto &write_cycles_tab = vicii_write_cycles_tab;


uint32_t line_start(uint32_t clk)
{
    return vicii_line_start_clk(clk);
}

// A sprite's 64-byte data block as the given phase sees it.
const uint8_t *sprite_source(int p, uint8_t *ram_base, int vbank, uint16_t cg_mask, uint16_t cg_value,
                             int ultimax)
{
    const unsigned int addr = static_cast<unsigned int>(64 * p);
    if (ultimax) {
        if (p >= 0xC0 && cart_memory.romh_banks != nullptr) {
            return cart_memory.romh_banks + 0x1000u + static_cast<unsigned int>(cart_memory.romh_bank) * 0x2000u
                   + static_cast<unsigned int>(64 * (p - 0xC0));
        }
        return ram_base + vbank + addr;
    }
    if (((addr + static_cast<unsigned int>(vbank)) & cg_mask) == cg_value) {
        const uint8_t *rom = c64mem_chargen_rom_ptr != nullptr ? c64mem_chargen_rom_ptr : c64mem_chargen_rom;
        return rom + 64 * (p & 0x3F);
    }
    return ram_base + vbank + addr;
}

void sprite_dma_start(raster_sprite_t *s, raster_sprite_status_t *ss, int bit)
{
    ss->new_dma_mask |= static_cast<uint8_t>(bit);
    s->memptr = 0;
    s->exp_flop = s->y_expanded ? 0 : 1;
    s->memptr_inc = s->exp_flop ? 3 : 0;
    s->dma = 1;
}

// Sprite-DMA check at sprite_fetch_cycle: which sprites show from the next
// line, and the data counters of those that already do.
void check_sprite_dma(void)
{
    raster_sprite_status_t *ss = vicii.raster.sprite_status;
    std::swap(ss->new_sprite_data, ss->sprite_data);

    if (ss->enable_mask || ss->dma_mask) {
        ss->new_dma_mask = ss->dma_mask;
        const int line = vicii.raster.current_line & 0xFF;
        for (int n = 0; n < VICII_NUM_SPRITES; n++) {
            const int bit = 1 << n;
            raster_sprite_t *s = &ss->sprites[n];
            const int y_match = (ss->enable_mask & bit) && s->y == line;
            if (y_match && !s->dma) {
                sprite_dma_start(s, ss, bit);
            } else if (s->dma) {
                s->memptr = (s->memptr + s->memptr_inc) & 0x3F;
                if (s->y_expanded) {
                    s->exp_flop = 1 - s->exp_flop;
                }
                s->memptr_inc = s->exp_flop ? 3 : 0;
                if (s->memptr == 63) {
                    s->dma = 0;
                    ss->new_dma_mask &= static_cast<uint8_t>(~bit);
                    if (y_match) {
                        sprite_dma_start(s, ss, bit);
                    }
                }
            }
        }
    }

    vicii_sprite_pixels_clear();
}

// Step 0 of the alarm at cycle 11: bad-line test and matrix fetch. Sets
// *stolen to the cycles taken; returns 1 when the next event is the next
// line's test (no sprites), 0 when it is this line's sprite-DMA check.
int fetch_matrix_step(uint32_t d, uint32_t *stolen)
{
    raster_t *r = &vicii.raster;
    raster_sprite_status_t *ss = r->sprite_status;
    const int line = r->current_line;
    *stolen = 0;

    if (vicii.fetch_check_state == 0) {
        vicii.mem_counter = vicii.memptr;
        vicii.fetch_check_state = 1;
        const int bad = (line & 7) == r->scroll_y && vicii.allow_bad_lines && line >= vicii.first_dma_line
                        && line <= vicii.last_dma_line;
        if (bad) {
            vicii_fetch_matrix(0, VICII_SCREEN_TEXTCOLS, 0, 11);
            vicii.idle_data_location = VICII_IDLE_NONE;
            vicii.ycounter_reset_checked = 1;
            vicii.fetch_check_state = 2;
            r->idle_state = 0;
            r->row_counter = 0;
            vicii.idle_state = 0;
            // Three cycles to take the bus, then one per column.
            dma_steal_maincpu_cycles(vicii.fetch_clk, 43 - d, d);
            *stolen = 43;
            vicii.force_display_state = 1;
        }
    }

    const uint32_t cpl = static_cast<uint32_t>(vicii.cycles_per_line);
    if (!ss->enable_mask && !ss->dma_mask) {
        // No sprites: the next event is the next line's bad-line test.
        if (line < vicii.first_dma_line) {
            vicii.fetch_clk += cpl * static_cast<uint32_t>(vicii.first_dma_line - line);
        } else if (line < vicii.last_dma_line) {
            vicii.fetch_clk += cpl;
        } else {
            vicii.fetch_clk += cpl * static_cast<uint32_t>(vicii.screen_height - line + vicii.first_dma_line);
        }
        return 1;
    }
    vicii.fetch_idx = VICII_CHECK_SPRITE_DMA;
    vicii.fetch_clk = line_start(vicii.fetch_clk) + static_cast<uint32_t>(vicii.sprite_fetch_cycle);
    return 0;
}

} // namespace

void vicii_fetch_plan_next_line(void)
{
    const uint32_t cpl = static_cast<uint32_t>(vicii.cycles_per_line);
    const int line = vicii.raster.current_line;
    if (line < vicii.first_dma_line - 1 || line > vicii.last_dma_line + 1) {
        vicii.fetch_clk = vicii.sprite_fetch_clk + cpl;
        vicii.fetch_idx = VICII_CHECK_SPRITE_DMA;
    } else {
        vicii.fetch_clk = vicii.sprite_fetch_clk - static_cast<uint32_t>(vicii.sprite_fetch_cycle) + cpl + 11;
        vicii.fetch_idx = VICII_FETCH_MATRIX;
    }
}

void vicii_fetch_init(void)
{
    vicii.fetch_alarm = alarm_new(maincpu_alarm_context, "VicIIRasterFetch", vicii_raster_fetch_alarm, nullptr);
}

void vicii_fetch_run(uint32_t offset, uint32_t behind)
{
    // The clock the chip is brought to; the CPU's own clock is never moved.
    auto now = [behind] { return maincpu_clk - behind; };

    // The CPU's write cycles at the end of the last instruction: a steal
    // that falls on them begins only after them.
    int window = 0;
    uint32_t lo = 0;
    uint32_t hi = 0;
    if (offset != 0) {
        const int op = static_cast<int>(last_opcode_info & 0xFF);
        if (op == 0x00) {
            lo = now() - 5;
            hi = now() - 3;
            window = 1;
        } else if (op == 0x20) {
            lo = now() - 3;
            hi = now() - 2;
            window = 1;
        } else if (write_cycles_tab[static_cast<size_t>(op)] > 0) {
            lo = now() - static_cast<uint32_t>(write_cycles_tab[static_cast<size_t>(op)]);
            hi = now() - 1;
            window = 1;
        }
    }

    for (;;) {
        const uint32_t d = (window && lo <= vicii.fetch_clk && vicii.fetch_clk <= hi) ? hi - vicii.fetch_clk + 1 : 0;
        uint32_t stolen = 0;

        switch (vicii.fetch_idx) {
            case VICII_FETCH_MATRIX:
                if (fetch_matrix_step(d, &stolen)) {
                    alarm_set(vicii.fetch_alarm, vicii.fetch_clk);
                    vicii_plain_store_update();
                    return;
                }
                break;
            case VICII_CHECK_SPRITE_DMA: {
                check_sprite_dma();
                raster_sprite_status_t *ss = vicii.raster.sprite_status;
                vicii.sprite_fetch_clk = line_start(vicii.fetch_clk) + static_cast<uint32_t>(vicii.sprite_fetch_cycle);
                vicii.sprite_fetch_msk = ss->new_dma_mask;
                const vicii_sprite_fetch_t &e = sprite_fetch_tab[ss->new_dma_mask][0];
                if (e.cycle == -1) {
                    vicii_fetch_plan_next_line();
                } else {
                    vicii.fetch_clk = vicii.sprite_fetch_clk + static_cast<uint32_t>(e.cycle);
                    vicii.fetch_idx = VICII_FETCH_SPRITE;
                    vicii.sprite_fetch_idx = 0;
                }
                // A store noted in the check's cycle lands now unless a fetch
                // comes first.
                if (vicii.store_clk != VICII_CLK_NONE) {
                    if (vicii.store_clk + offset - 3 < vicii.fetch_clk) {
                        vicii.ram_base_phi2[vicii.store_addr] = vicii.store_value;
                    }
                    vicii.store_clk = VICII_CLK_NONE;
                }
                vicii.num_ram_stores_prev = vicii.num_ram_stores;
                std::copy(vicii.ram_stores, vicii.ram_stores + vicii.num_ram_stores, vicii.ram_stores_prev);
                vicii.num_ram_stores = 0;
                break;
            }
            default: {
                raster_sprite_status_t *ss = vicii.raster.sprite_status;
                const int idx = std::clamp(vicii.sprite_fetch_idx, 0, 3);
                const vicii_sprite_fetch_t &e = sprite_fetch_tab[vicii.sprite_fetch_msk & 0xFF][idx];
                if (e.cycle < 0) {
                    // Nothing left to fetch on this line.
                    vicii_fetch_plan_next_line();
                    break;
                }
                for (int n = e.first; n <= e.last; n++) {
                    if (!(vicii.sprite_fetch_msk & (1 << n))) {
                        continue;
                    }
                    const int p = vicii.screen_base_phi1[0x3F8 + n];
                    const int mc = ss->sprites[n].memptr & 0x3F;
                    const uint8_t *src1 = sprite_source(p, vicii.ram_base_phi1, vicii.vbank_phi1,
                                                        vicii.vaddr_chargen_mask_phi1, vicii.vaddr_chargen_value_phi1,
                                                        cart_memory.ultimax_phi1);
                    const uint8_t *src2 = sprite_source(p, vicii.ram_base_phi2, vicii.vbank_phi2,
                                                        vicii.vaddr_chargen_mask_phi2, vicii.vaddr_chargen_value_phi2,
                                                        cart_memory.ultimax_phi2);
                    ss->sprite_data[n] = (static_cast<uint32_t>(src2[mc]) << 16)
                                         | (static_cast<uint32_t>(src1[(mc + 1) & 0x3F]) << 8)
                                         | static_cast<uint32_t>(src2[(mc + 2) & 0x3F]);
                }
                dma_steal_maincpu_cycles(vicii.fetch_clk, static_cast<uint32_t>(e.num) - d, d);
                stolen = static_cast<uint32_t>(e.num);

                vicii.sprite_fetch_idx++;
                const int o = vicii.sprite_fetch_idx <= 3 ? sprite_fetch_tab[vicii.sprite_fetch_msk & 0xFF][vicii.sprite_fetch_idx].cycle : -1;
                if (o == -1) {
                    vicii_fetch_plan_next_line();
                } else {
                    vicii.fetch_clk = vicii.sprite_fetch_clk + static_cast<uint32_t>(o);
                }
                if (vicii.draw_clk <= now()) {
                    vicii_raster_draw_alarm(now() - vicii.draw_clk, nullptr);
                }
                if (offset != 0 && vicii.fetch_clk <= now() && now() >= vicii.raster_irq_clk) {
                    vicii_raster_irq_alarm(now() - vicii.raster_irq_clk, nullptr);
                }
                break;
            }
        }

        if (offset == 0 || vicii.fetch_clk > now()) {
            alarm_set(vicii.fetch_alarm, vicii.fetch_clk);
            vicii_plain_store_update();
            return;
        }
        // The alarm ran late and the stolen cycles carried the clock past
        // the next event: run it now, with the write window moved along.
        if (d == 0) {
            lo += stolen;
            hi += stolen;
        }
    }
}

void vicii_raster_fetch_alarm(uint32_t offset, void *)
{
    vicii_fetch_run(offset, 0);
}

/* ------------------------------------------------------------------------
 * Matrix fetch and bad-line changes.
 */

void vicii_fetch_matrix(int first, int count, int count_ff, int)
{
    raster_t *r = &vicii.raster;
    if (first < 0 || count <= 0 || first + count > VICII_SCREEN_TEXTCOLS) {
        return;
    }
    if (count_ff > 0) {
        // Columns the chip could not read in time show $FF on the colour of
        // the byte the CPU is fetching.
        const int n = std::min(count, count_ff);
        const uint8_t c = vicii.ram_base_phi2[maincpu_fetch_pc & 0xFFFF] & 0x0F;
        std::memset(vicii.vbuf + first, 0xFF, static_cast<size_t>(n));
        std::memset(vicii.cbuf + first, c, static_cast<size_t>(n));
        if (count <= count_ff) {
            vicii.last_fetched_char = 0xFF;
            first += n;
            count = 0;
        } else {
            first += count_ff;
            count -= count_ff;
        }
    }
    if (count > 0) {
        const uint8_t *color_ram = c64mem_color_ram_ptr != nullptr ? c64mem_color_ram_ptr : c64mem_color_ram;
        int s = (first + vicii.mem_counter) & 0x3FF;
        for (int i = 0; i < count; i++) {
            vicii.vbuf[first + i] = vicii.screen_base_phi2[s];
            vicii.cbuf[first + i] = color_ram[s];
            s = (s + 1) & 0x3FF;
        }
        vicii.last_fetched_char = vicii.vbuf[VICII_SCREEN_TEXTCOLS - 1];
        first += count;
    }
    if (first >= VICII_SCREEN_TEXTCOLS) {
        if (vicii.get_background_from_vbuf == 2) {
            vicii_change_next_line(&r->scroll_gap_color, vicii.last_fetched_char & 15);
        } else if (vicii.get_background_from_vbuf == 4) {
            vicii_change_next_line(&r->scroll_gap_color, vicii.regs[0x21 + (vicii.last_fetched_char >> 6)] & 15);
        }
    }
}

void vicii_check_bad_line_change(int value, int cycle, int line, int old_allow_bad_lines)
{
    raster_t *r = &vicii.raster;
    const int was = old_allow_bad_lines && r->scroll_y == (line & 7);
    const int now = vicii.allow_bad_lines && (value & 7) == (line & 7);
    const int beam_x = vicii_raster_x(cycle);

    if (was && !now) {
        if (cycle < 11) {
            vicii.force_display_state = 0;
        }
        if (cycle > 0) {
            vicii_change_foreground(cycle - 15, &r->idle_state, 0);
            vicii_change_background(beam_x, &r->idle_state, 0);
            vicii.idle_data_location = VICII_IDLE_NONE;
            vicii.idle_state = 0;
            if (cycle > 13 && !vicii.ycounter_reset_checked) {
                vicii.ycounter_reset_checked = 1;
                r->row_counter = 0;
            }
        }
        return;
    }
    if (!now || was) {
        return;
    }

    const int k = cycle - 14;
    if (cycle >= 11 && cycle <= 53) {
        // The chip takes the bus at once and reads the rest of the row; the
        // columns it missed show as empty.
        int first;
        int count;
        int count_ff;
        vicii.force_display_state = 1;
        if (cycle < 14) {
            r->row_counter = 0;
        }
        dma_steal_maincpu_cycles(maincpu_clk, static_cast<uint32_t>(40 - k), 0);
        if (cycle < 14) {
            first = 0;
            count = VICII_SCREEN_TEXTCOLS;
            count_ff = cycle - 11;
            vicii.mem_counter_inc = VICII_SCREEN_TEXTCOLS;
        } else if (!vicii.idle_state) {
            first = k;
            count = VICII_SCREEN_TEXTCOLS - k;
            count_ff = 3;
            vicii.mem_counter_inc = VICII_SCREEN_TEXTCOLS;
        } else {
            first = 0;
            count = VICII_SCREEN_TEXTCOLS - k;
            count_ff = 3;
            vicii.mem_counter_inc = VICII_SCREEN_TEXTCOLS - k;
            vicii.buf_offset = k;
        }
        vicii.mem_counter = vicii.memptr;
        vicii_change_foreground(k, &r->idle_state, 0);
        vicii_change_background(beam_x + 8, &r->idle_state, 0);
        vicii.idle_data_location = VICII_IDLE_NONE;
        vicii.idle_state = 0;
        vicii_fetch_matrix(first, count, count_ff, cycle);
        vicii.fetch_check_state = 2;
        vicii.ycounter_reset_checked = 1;
    } else if (cycle < 11 || (cycle >= 54 && cycle <= 57)) {
        if (vicii.idle_state) {
            vicii.mem_counter_inc = 0;
        }
        vicii.force_display_state = 1;
        vicii_change_foreground(k, &r->idle_state, 0);
        vicii_change_background(beam_x + 8, &r->idle_state, 0);
        vicii.idle_data_location = VICII_IDLE_NONE;
        vicii.idle_state = 0;
    } else {
        vicii.idle_off_next_line = 1;
    }
    vicii.ycounter_reset_checked = 1;
}
