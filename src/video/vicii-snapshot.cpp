/*
 * vicii-snapshot.cpp - the "VIC-II" snapshot module, version 1.1.
 *
 * The module holds the registers, the video-counter and sprite-DMA state,
 * the colour RAM, the two 40-byte buffers and the fetch alarm's clock
 * relative to the CPU clock. The raster's drawing state is rebuilt from
 * the registers and the next frame is drawn in full.
 *
 * Reading is staged: the whole module is read and checked first, and only
 * a module that describes a state the chip can be in is applied. Which RAM
 * the chip sees is stored as 0 for the computer's own RAM; a view another
 * component set up (a memory expansion) is stored as "other RAM" and is
 * left to that component to restore.
 */
#include <cstring>

#include "core/log.h"
#include "core/snapshot.h"
#include "machine/alarm.h"
#include "machine/c64mem.h"
#include "machine/interrupt.h"
#include "machine/maincpu.h"
#include "video/raster.h"
#include "video/vicii.h"
#include "video/viciitypes.h"

namespace {

// Saves the chip's state to a snapshot module and restores it in three steps: read_staged fills a
// staged_t, check_staged compares it with the running machine, and apply_staged copies it into the
// shared vicii state and rebuilds what is derived from it. A failure in the first two steps leaves
// the chip state as it was. The cycle and line checks use maincpu_clk, so the CPU clock must
// already be restored when vicii_snapshot_read runs. The write and read sequences must stay in the
// same field order.
constexpr const char *module_name = "VIC-II";
constexpr uint8_t module_major = 1;
constexpr uint8_t module_minor = 1;

// The RAM-view words of the module.
constexpr uint32_t view_own_ram = 0;
constexpr uint32_t view_other_ram = 0xFFFFFFFFu;

// One sprite's three bytes in the module. memptr_inc holds a signed step as a raw byte, so -1 is
// kept as 255.
struct sprite_words_t {
    uint8_t memptr;
    uint8_t memptr_inc;
    uint8_t exp_flop;
};

// The module's fields as read, before any check.
struct staged_t {
    uint8_t allow_bad_lines;
    uint8_t force_display_state;
    uint8_t blank;
    uint8_t cbuf[40];
    uint8_t color_ram[0x400];
    uint8_t idle_state;
    uint8_t light_pen_triggered;
    uint8_t light_pen_x;
    uint8_t light_pen_y;
    uint8_t vbuf[40];
    uint8_t new_dma_mask;
    // One of the two RAM-view words, not an address; view_base turns it back into a pointer.
    uint32_t view_phi1;
    uint8_t cycle;
    // Needs 16 bits because raster lines go past 255.
    uint16_t line;
    uint8_t regs[64];
    uint8_t sprite_background_collisions;
    uint8_t dma_mask;
    uint8_t sprite_sprite_collisions;
    uint16_t vbank_phi1;
    uint16_t mem_counter;
    uint8_t mem_counter_inc;
    uint16_t memptr;
    uint8_t irq_status;
    sprite_words_t sprites[8];
    // Distance from the CPU clock to the fetch clock, modulo 2^32. It is read as a signed number
    // when its range is checked, since the fetch may lie slightly in the past.
    uint32_t fetch_offset;
    uint8_t fetch_idx;
    // Not stored in the module: it is derived from the module version and tells whether the phi2
    // words were present.
    int have_phi2;
    uint32_t view_phi2;
    uint16_t vbank_phi2;
};

// Host pointers mean nothing in another run, so only the fact whether the base is the computer's
// own RAM is saved.
uint32_t view_word(const uint8_t *base)
{
    return base == c64mem_ram ? view_own_ram : view_other_ram;
}

int write_module(snapshot_module_t *m)
{
    raster_t *r = &vicii.raster;
    raster_sprite_status_t *ss = r->sprite_status;
    uint8_t color_ram[0x400];
    c64mem_colorram_copy_out(color_ram);

    uint8_t regs[64];
    for (int i = 0; i < 64; i++) {
        regs[i] = static_cast<uint8_t>(vicii.regs[i]);
    }

    // The order of these calls is the module format, and read_staged repeats it field by field.
    // The chain stops at the first failed write.
    if (snapshot_module_write_byte(m, static_cast<uint8_t>(vicii.allow_bad_lines)) < 0
        || snapshot_module_write_byte(m, static_cast<uint8_t>(vicii.force_display_state)) < 0
        || snapshot_module_write_byte(m, static_cast<uint8_t>(r->blank)) < 0
        || snapshot_module_write_byte_array(m, vicii.cbuf, 40) < 0
        || snapshot_module_write_byte_array(m, color_ram, 0x400) < 0
        || snapshot_module_write_byte(m, static_cast<uint8_t>(vicii.idle_state)) < 0
        || snapshot_module_write_byte(m, static_cast<uint8_t>(vicii.light_pen.triggered)) < 0
        || snapshot_module_write_byte(m, static_cast<uint8_t>(vicii.light_pen.x)) < 0
        || snapshot_module_write_byte(m, static_cast<uint8_t>(vicii.light_pen.y)) < 0
        || snapshot_module_write_byte_array(m, vicii.vbuf, 40) < 0
        || snapshot_module_write_byte(m, ss->new_dma_mask) < 0
        || snapshot_module_write_dword(m, view_word(vicii.ram_base_phi1)) < 0
        || snapshot_module_write_byte(m, static_cast<uint8_t>(vicii_cycle(maincpu_clk))) < 0
        || snapshot_module_write_word(m, static_cast<uint16_t>(vicii_raster_line(maincpu_clk))) < 0
        || snapshot_module_write_byte_array(m, regs, 64) < 0
        || snapshot_module_write_byte(m, vicii.sprite_background_collisions) < 0
        || snapshot_module_write_byte(m, ss->dma_mask) < 0
        || snapshot_module_write_byte(m, vicii.sprite_sprite_collisions) < 0
        || snapshot_module_write_word(m, static_cast<uint16_t>(vicii.vbank_phi1)) < 0
        || snapshot_module_write_word(m, static_cast<uint16_t>(vicii.mem_counter)) < 0
        || snapshot_module_write_byte(m, static_cast<uint8_t>(vicii.mem_counter_inc)) < 0
        || snapshot_module_write_word(m, static_cast<uint16_t>(vicii.memptr)) < 0
        || snapshot_module_write_byte(m, static_cast<uint8_t>(vicii.irq_status)) < 0) {
        return -1;
    }
    // Three bytes per sprite, sprite 0 first, which read_staged takes back as one block of 24.
    for (int n = 0; n < VICII_NUM_SPRITES; n++) {
        const raster_sprite_t *s = &ss->sprites[n];
        if (snapshot_module_write_byte(m, static_cast<uint8_t>(s->memptr)) < 0
            || snapshot_module_write_byte(m, static_cast<uint8_t>(s->memptr_inc)) < 0
            || snapshot_module_write_byte(m, static_cast<uint8_t>(s->exp_flop)) < 0) {
            return -1;
        }
    }
    // The subtraction may wrap: a fetch clock of 100 with a CPU clock of 103 is written as
    // 0xFFFFFFFD, which reads back as -3. Storing a distance makes the value independent of the
    // absolute clock.
    if (snapshot_module_write_dword(m, vicii.fetch_clk - maincpu_clk) < 0
        || snapshot_module_write_byte(m, static_cast<uint8_t>(vicii.fetch_idx)) < 0
        || snapshot_module_write_dword(m, view_word(vicii.ram_base_phi2)) < 0
        || snapshot_module_write_word(m, static_cast<uint16_t>(vicii.vbank_phi2)) < 0) {
        return -1;
    }
    return 0;
}

// Only transfers bytes into st and leaves the judgement to check_staged. Returns -1 as soon as a
// read fails.
int read_staged(snapshot_module_t *m, staged_t *st, int have_phi2)
{
    uint8_t sprite_bytes[24];
    if (snapshot_module_read_byte(m, &st->allow_bad_lines) < 0
        || snapshot_module_read_byte(m, &st->force_display_state) < 0
        || snapshot_module_read_byte(m, &st->blank) < 0
        || snapshot_module_read_byte_array(m, st->cbuf, 40) < 0
        || snapshot_module_read_byte_array(m, st->color_ram, 0x400) < 0
        || snapshot_module_read_byte(m, &st->idle_state) < 0
        || snapshot_module_read_byte(m, &st->light_pen_triggered) < 0
        || snapshot_module_read_byte(m, &st->light_pen_x) < 0
        || snapshot_module_read_byte(m, &st->light_pen_y) < 0
        || snapshot_module_read_byte_array(m, st->vbuf, 40) < 0
        || snapshot_module_read_byte(m, &st->new_dma_mask) < 0
        || snapshot_module_read_dword(m, &st->view_phi1) < 0
        || snapshot_module_read_byte(m, &st->cycle) < 0
        || snapshot_module_read_word(m, &st->line) < 0
        || snapshot_module_read_byte_array(m, st->regs, 64) < 0
        || snapshot_module_read_byte(m, &st->sprite_background_collisions) < 0
        || snapshot_module_read_byte(m, &st->dma_mask) < 0
        || snapshot_module_read_byte(m, &st->sprite_sprite_collisions) < 0
        || snapshot_module_read_word(m, &st->vbank_phi1) < 0
        || snapshot_module_read_word(m, &st->mem_counter) < 0
        || snapshot_module_read_byte(m, &st->mem_counter_inc) < 0
        || snapshot_module_read_word(m, &st->memptr) < 0
        || snapshot_module_read_byte(m, &st->irq_status) < 0
        || snapshot_module_read_byte_array(m, sprite_bytes, 24) < 0
        || snapshot_module_read_dword(m, &st->fetch_offset) < 0
        || snapshot_module_read_byte(m, &st->fetch_idx) < 0) {
        return -1;
    }
    for (int n = 0; n < 8; n++) {
        // Unpacks the block written sprite by sprite: sprite 2 takes bytes 6, 7 and 8.
        st->sprites[n] = {sprite_bytes[3 * n], sprite_bytes[3 * n + 1], sprite_bytes[3 * n + 2]};
    }
    st->have_phi2 = have_phi2;
    if (have_phi2) {
        if (snapshot_module_read_dword(m, &st->view_phi2) < 0 || snapshot_module_read_word(m, &st->vbank_phi2) < 0) {
            return -1;
        }
    } else {
        // A 1.0 module has no phi2 words. Copying the phi1 values gives check_staged valid fields
        // to test.
        st->view_phi2 = st->view_phi1;
        st->vbank_phi2 = st->vbank_phi1;
    }
    return 0;
}

// The chip addresses 16 KB at a time, so a bank base is one of the four multiples of 0x4000 in 64
// KB.
int valid_vbank(unsigned int bank)
{
    return bank == 0x0000 || bank == 0x4000 || bank == 0x8000 || bank == 0xC000;
}

int valid_view(uint32_t view)
{
    return view == view_own_ram || view == view_other_ram;
}

// What the DMA check or a Y-expansion write can leave in a sprite's increment.
int valid_memptr_inc(int inc)
{
    static constexpr int values[] = {0, 3, 1, 4, -1, 8, 7, -8, -9, -40, -41};
    for (int v : values) {
        // The staged step is an unsigned byte, so negative steps are compared in that form: -41
        // matches 215, which apply_staged turns back into -41.
        if (static_cast<uint8_t>(v) == inc) {
            return 1;
        }
    }
    return 0;
}

// Checks the staged module against the chip's timing; logs the first fault.
int check_staged(const staged_t *st)
{
    // Masked because the module stores the cycle as a single byte.
    const int cycle = vicii_cycle(maincpu_clk) & 0xFF;
    const int line = vicii_raster_line(maincpu_clk);
    if (st->cycle != cycle) {
        log_error(vicii.log, "Not matching raster cycle (%d) in snapshot; should be %d.", st->cycle, cycle);
        return -1;
    }
    if (st->line != line) {
        log_error(vicii.log, "VIC-II: Not matching raster line (%d) in snapshot; should be %d.", st->line, line);
        return -1;
    }
    const char *fault = nullptr;
    if (!valid_vbank(st->vbank_phi1) || !valid_vbank(st->vbank_phi2)) {
        fault = "VIC bank";
    } else if (!valid_view(st->view_phi1) || !valid_view(st->view_phi2)) {
        fault = "RAM view";
    } else if (st->fetch_idx > VICII_FETCH_SPRITE) {
        // This bound matters because the index is later assigned to vicii.fetch_idx unchanged.
        fault = "fetch state";
    } else if (st->mem_counter > 0x3FF || st->memptr > 0x3FF || st->mem_counter_inc > 40) {
        // The counters cover 1024 character cells, so they fit in 10 bits, and a line advances
        // them by 40 at most.
        fault = "video counter";
    } else {
        const int32_t offset = static_cast<int32_t>(st->fetch_offset);
        const int32_t frame = vicii.cycles_per_line * vicii.screen_height;
        // Accepts from two lines behind the CPU clock to two frames ahead. With 63 cycles and 312
        // lines that is -126 to 39312.
        if (offset < -2 * vicii.cycles_per_line || offset > 2 * frame) {
            fault = "fetch clock";
        }
        // Runs only while no fault is known, so the message names the first one found. The data
        // counter has six bits, hence the limit of 63.
        for (int n = 0; n < 8 && fault == nullptr; n++) {
            const sprite_words_t &s = st->sprites[n];
            if (s.memptr > 63 || !valid_memptr_inc(s.memptr_inc) || s.exp_flop > 1) {
                fault = "sprite data counter";
            }
        }
    }
    if (fault != nullptr) {
        log_error(vicii.log, "Invalid %s in snapshot.", fault);
        return -1;
    }
    return 0;
}

// For other RAM the current pointer is kept, because the module cannot say where that memory
// lives.
uint8_t *view_base(uint32_t view, uint8_t *current)
{
    return view == view_own_ram ? c64mem_ram : current;
}

// The entry of the sprite fetch table the restored fetch clock points at.
int restored_sprite_fetch_idx(int mask)
{
    // Up to four fetch groups exist per DMA mask, and a cycle of -1 ends a shorter list.
    const auto &tab = vicii_sprite_fetch_tab[mask & 0xFF];
    // When a sprite fetch is pending, its group is the one whose start clock equals fetch_clk.
    // This needs sprite_fetch_clk and fetch_clk to be restored already.
    if (vicii.fetch_idx == VICII_FETCH_SPRITE) {
        for (int i = 0; i < 4 && tab[i].cycle != -1; i++) {
            if (vicii.sprite_fetch_clk + static_cast<uint32_t>(tab[i].cycle) == vicii.fetch_clk) {
                return i;
            }
        }
    }
    // Otherwise skip the groups that start within the line of the DMA check and return the first
    // that reaches past its end. With a check cycle of 54 and 63 cycles per line, an offset of 9
    // is skipped and 10 is not.
    int i = 0;
    while (i < 4 && tab[i].cycle != -1 && vicii.sprite_fetch_cycle + tab[i].cycle <= vicii.cycles_per_line) {
        i++;
    }
    return i;
}

// Expects a module that passed check_staged, since nothing here can fail or be undone. Registers
// are restored first, because much of the later state is computed from them.
void apply_staged(const staged_t *st)
{
    raster_t *r = &vicii.raster;
    raster_sprite_status_t *ss = r->sprite_status;
    const int cycle = vicii_cycle(maincpu_clk);
    const uint32_t line_start = vicii_line_start_clk(maincpu_clk);
    const uint32_t cpl = static_cast<uint32_t>(vicii.cycles_per_line);

    // Flag bytes are not range-checked, so they are reduced to 0 or 1 here; a stored 0xFF becomes
    // 1.
    vicii.allow_bad_lines = st->allow_bad_lines ? 1 : 0;
    vicii.force_display_state = st->force_display_state ? 1 : 0;
    r->blank = st->blank ? 1 : 0;
    std::memcpy(vicii.cbuf, st->cbuf, 40);
    c64mem_colorram_copy_in(st->color_ram);
    vicii.idle_state = st->idle_state ? 1 : 0;
    vicii.light_pen.triggered = st->light_pen_triggered ? 1 : 0;
    vicii.light_pen.x = st->light_pen_x;
    vicii.light_pen.y = st->light_pen_y;
    std::memcpy(vicii.vbuf, st->vbuf, 40);
    ss->new_dma_mask = st->new_dma_mask;
    vicii.ram_base_phi1 = view_base(st->view_phi1, vicii.ram_base_phi1);

    for (int i = 0; i < 64; i++) {
        vicii.regs[i] = st->regs[i];
    }
    // Registers the chip keeps as nibbles, and those it does not keep.
    vicii.regs[0x1A] &= 0x0F;
    for (int i = 0x20; i <= 0x2E; i++) {
        vicii.regs[i] &= 0x0F;
    }
    for (int i = 0x2F; i < 0x40; i++) {
        vicii.regs[i] = 0;
    }
    vicii.sprite_background_collisions = st->sprite_background_collisions;
    ss->dma_mask = st->dma_mask;
    vicii.sprite_sprite_collisions = st->sprite_sprite_collisions;
    vicii.vbank_phi1 = st->vbank_phi1;
    vicii.mem_counter = st->mem_counter;
    vicii.mem_counter_inc = st->mem_counter_inc;
    vicii.memptr = st->memptr;
    // Keeps the four interrupt source bits and bit 7, the summary bit tested near the end of this
    // function.
    vicii.irq_status = st->irq_status & 0x8F;
    for (int n = 0; n < VICII_NUM_SPRITES; n++) {
        ss->sprites[n].memptr = st->sprites[n].memptr;
        // The cast through int8_t restores the sign, so a stored 255 becomes a step of -1.
        ss->sprites[n].memptr_inc = static_cast<int8_t>(st->sprites[n].memptr_inc);
        ss->sprites[n].exp_flop = st->sprites[n].exp_flop;
    }

    // The compare line has nine bits, the top one being bit 7 of register 0x11. With 0x9B there
    // and 0x20 in 0x12 it is 32 + 256 = 288.
    const int cl = vicii.regs[0x12] + ((vicii.regs[0x11] & 0x80) << 1);
    if (cl < vicii.screen_height) {
        vicii.raster_irq_clk = VICII_CLK_NONE;
        vicii.raster_irq_line = -1;
        vicii_set_raster_irq_line(cl);
    } else {
        vicii.raster_irq_clk = VICII_CLK_NONE;
        // A compare line at or beyond the frame height is never reached, so no alarm is left
        // running for it.
        alarm_unset(vicii.raster_irq_alarm);
    }
    vicii.raster_irq_line = cl;

    vicii.ram_base_phi2 = vicii.ram_base_phi1;
    vicii.vbank_phi2 = vicii.vbank_phi1;
    // Needs the registers and the banks set above.
    vicii_compute_memory_ptrs(cycle);
    vicii_zp_view_update();

    const int L = vicii.screen_leftborderwidth;
    for (int n = 0; n < VICII_NUM_SPRITES; n++) {
        raster_sprite_t *s = &ss->sprites[n];
        const int bit = 1 << n;
        // X also has nine bits, with the top ones gathered in register 0x10. Sprite 3 with 0x20 in
        // register 6 and bit 3 set stands at 32 + 256 = 288.
        vicii_store_sprite_x(n, vicii.regs[2 * n] + ((vicii.regs[0x10] & bit) ? 256 : 0), -65535);
        s->y = vicii.regs[2 * n + 1];
        s->x_expanded = (vicii.regs[0x1D] & bit) ? 1 : 0;
        s->y_expanded = (vicii.regs[0x17] & bit) ? 1 : 0;
        s->multicolor = (vicii.regs[0x1C] & bit) ? 1 : 0;
        s->in_background = (vicii.regs[0x1B] & bit) ? 1 : 0;
        s->color = vicii.regs[0x27 + n] & 15;
        s->dma = (ss->new_dma_mask & bit) ? 1 : 0;
    }

    // The fetch clock, before the sprite fetch index that depends on it.
    vicii.fetch_clk = maincpu_clk + st->fetch_offset;
    vicii.fetch_idx = st->fetch_idx;
    vicii.sprite_fetch_msk = ss->new_dma_mask;
    // The DMA check whose fetches are still running: this line's once the
    // check cycle has passed, else the previous line's (its last groups
    // reach into this line).
    vicii.sprite_fetch_clk = line_start + static_cast<uint32_t>(vicii.sprite_fetch_cycle);
    if (!(vicii.fetch_idx == VICII_FETCH_SPRITE && cycle >= vicii.sprite_fetch_cycle)) {
        vicii.sprite_fetch_clk -= cpl;
    }
    // Comes after fetch_clk, fetch_idx and sprite_fetch_clk, as the lookup reads all three.
    vicii.sprite_fetch_idx = restored_sprite_fetch_idx(vicii.sprite_fetch_msk);

    // Packs the three mode bits into a number from 0 to 7: extended colour counts 4, bitmap 2 and
    // multicolour 1. With 0x1B in register 0x11 and 0x18 in 0x16 the result is 1, multicolour
    // text.
    const int m = ((vicii.regs[0x11] & 0x60) | (vicii.regs[0x16] & 0x10)) >> 4;
    r->scroll_x = vicii.regs[0x16] & 7;
    r->scroll_y = vicii.regs[0x11] & 7;
    r->sprite_scroll_x = r->scroll_x;
    r->current_line = vicii_raster_line(maincpu_clk);
    ss->enable_mask = static_cast<uint8_t>(vicii.regs[0x15]);
    r->border_color = vicii.regs[0x20] & 15;
    r->background_color = vicii.regs[0x21] & 15;
    for (int i = 0; i < 3; i++) {
        vicii.ext_background_color[i] = vicii.regs[0x22 + i] & 15;
    }
    ss->mc_color_1 = vicii.regs[0x25] & 15;
    ss->mc_color_2 = vicii.regs[0x26] & 15;
    r->display_off = (vicii.regs[0x11] & 0x10) ? 0 : 1;
    // Modes 5 to 7 combine extended colour with another mode bit. The chip shows black for these,
    // hence colour 0 instead of the background register.
    if (m >= 5) {
        r->idle_background_color = 0;
        vicii.fixed_gap_colors = 1;
    } else {
        r->idle_background_color = r->background_color;
        vicii.fixed_gap_colors = 0;
    }
    if (vicii.regs[0x11] & 0x08) {
        r->display_ystart = vicii.row25_start_line;
        r->display_ystop = vicii.row25_stop_line;
    } else {
        r->display_ystart = vicii.row24_start_line;
        r->display_ystop = vicii.row24_stop_line;
    }
    // Bit 3 selects 40 columns, 320 pixels wide. Without it the window runs from 7 to 311, which
    // is 304 pixels or 38 columns.
    if (vicii.regs[0x16] & 0x08) {
        r->display_xstart = L;
        r->display_xstop = L + 320;
    } else {
        r->display_xstart = L + 7;
        r->display_xstop = L + 311;
    }

    vicii.fetch_check_state = 0;
    // -1 is none of the modes 0 to 7, so the restored mode cannot be taken for one already in
    // force.
    vicii.video_mode = -1;
    vicii_update_video_mode(cycle);

    // Places the draw event at the draw cycle of the current line; the last emulated line is then
    // dated exactly one line earlier.
    vicii.draw_clk = maincpu_clk + static_cast<uint32_t>(vicii.draw_cycle - cycle);
    vicii.last_emulate_line_clk = vicii.draw_clk - cpl;
    alarm_set(vicii.draw_alarm, vicii.draw_clk);

    alarm_set(vicii.fetch_alarm, vicii.fetch_clk);
    // Called once both the fetch and the draw clock hold their new values.
    vicii_plain_store_update();

    // Bit 7 means the chip was holding its interrupt line active, so the CPU's interrupt state has
    // to be told again.
    if (vicii.irq_status & 0x80) {
        interrupt_restore_irq(maincpu_int_status, vicii.int_num, 1);
    }

    // The phi2 bank may differ from the phi1 bank copied earlier, so the memory pointers are
    // computed a second time.
    if (st->have_phi2) {
        vicii.ram_base_phi2 = view_base(st->view_phi2, vicii.ram_base_phi2);
        vicii.vbank_phi2 = st->vbank_phi2;
        vicii_compute_memory_ptrs(cycle);
        vicii_zp_view_update();
    }

    raster_force_repaint(r);
}

} // namespace

// Takes the chip's pending events out of the alarm system. apply_staged later sets the fetch and
// draw alarms again from the module.
void vicii_snapshot_prepare(void)
{
    vicii.fetch_clk = VICII_CLK_NONE;
    vicii.draw_clk = VICII_CLK_NONE;
    vicii_plain_store_update();
    vicii.raster_irq_clk = VICII_CLK_NONE;
    // Before the alarms have been created only the clocks are reset.
    if (vicii.fetch_alarm != nullptr) {
        alarm_unset(vicii.fetch_alarm);
        alarm_unset(vicii.draw_alarm);
        alarm_unset(vicii.raster_irq_alarm);
    }
}

// The module is closed on failure too, and on success the result of closing it is the result of
// the write.
int vicii_snapshot_write(snapshot_t *s)
{
    snapshot_module_t *m = snapshot_module_create(s, module_name, module_major, module_minor);
    if (m == nullptr) {
        return -1;
    }
    if (write_module(m) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    return snapshot_module_close(m);
}

// A module newer than 1.1 is refused when it is opened. Once open, it is closed on either path,
// and the chip is changed only after that.
int vicii_snapshot_read(snapshot_t *s)
{
    snapshot_module_t *m = nullptr;
    snapshot_version_t stored{};
    if (snapshot_module_open_checked(s, module_name, {module_major, module_minor}, SNAPSHOT_VERSION_NOT_ABOVE,
                                     vicii.log, &m, &stored)
        != SNAPSHOT_MODULE_OPENED) {
        return -1;
    }

    staged_t st{};
    // The phi2 words exist from version 1.1 on, so 1.0 passes 0 here. The short circuit keeps a
    // partly read module from being checked.
    if (read_staged(m, &st, stored.major == 1 && stored.minor >= 1) < 0 || check_staged(&st) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    snapshot_module_close(m);
    apply_staged(&st);
    return 0;
}
