/*
 * vicii.cpp - VIC-II chip core: life cycle, timing per video standard, the
 * once-per-line draw alarm, catch-up before CPU accesses, the memory
 * pointers the drawing reads, the video-mode switch, the VIC bank and RAM
 * base, and the placement of mid-line changes into the raster's lists.
 *
 * Register reads and writes and the RAM stores are vicii-mem.cpp, the
 * phase-1 byte vicii-phi1.cpp, fetches and bad lines vicii-fetch.cpp,
 * interrupts vicii-irq.cpp, settings vicii-resources.cpp, the snapshot
 * module vicii-snapshot.cpp.
 */
#include "video/vicii.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "cartridge/cartridge.h"
#include "core/lib.h"
#include "core/log.h"
#include "core/resources.h"
#include "machine/alarm.h"
#include "machine/c64mem.h"
#include "machine/clkguard.h"
#include "machine/machine.h"
#include "machine/maincpu.h"
#include "machine/vsync.h"
#include "video/raster.h"
#include "video/video_color.h"
#include "video/viciitypes.h"

vicii_t vicii;
uint8_t vicii_sprite_pixels[VICII_MAX_SPRITE_WRAP_X];

namespace {

// What vicii_compute_memory_ptrs queued last, so that only changes are queued.
struct memory_ptr_cache_t {
    uint8_t *screen;
    uint8_t *bitmap_low;
    uint8_t *bitmap_high;
    uint8_t *chargen;
    int vbank_phi1;
    int vbank_phi2;
};
memory_ptr_cache_t ptr_cache;

struct timing_row_t {
    int screen_height;
    int cycles_per_line;
    int sprite_fetch_cycle;
    int sprite_wrap_x;
    // Per border mode: left border, right border, first and last displayed line.
    int border[3][4];
};

constexpr timing_row_t timing_pal = {312, 63, 54, 504, {{32, 32, 16, 287}, {48, 36, 8, 300}, {136, 48, 0, 311}}};
constexpr timing_row_t timing_ntsc = {263, 65, 55, 520, {{32, 32, 28, 274}, {56, 44, 30, 271}, {136, 64, 20, 282}}};
constexpr timing_row_t timing_ntsc_old = {262, 64, 54, 512, {{32, 32, 28, 274}, {56, 44, 30, 271}, {136, 56, 20, 281}}};

// The byte the idle state shows for the current $D011, from phase-2 RAM.
void fetch_idle_data_location(void)
{
    if (vicii.regs[0x11] & 0x40) {
        vicii.idle_data_location = VICII_IDLE_39FF;
    } else {
        vicii.idle_data_location = VICII_IDLE_3FFF;
    }
}

int idle_data_from_ram(void)
{
    const int offset = vicii.idle_data_location == VICII_IDLE_39FF ? 0x39FF : 0x3FFF;
    return vicii.ram_base_phi2[(vicii.vbank_phi2 + offset) & 0xFFFF];
}

void vicii_clock_overflow(uint32_t sub, void *)
{
    auto move = [sub](uint32_t &clk) {
        if (clk != VICII_CLK_NONE) {
            clk = clk > sub ? clk - sub : 0;
        }
    };
    move(vicii.fetch_clk);
    move(vicii.draw_clk);
    vicii_plain_store_update();
    move(vicii.raster_irq_clk);
    move(vicii.last_emulate_line_clk);
    move(vicii.sprite_fetch_clk);
    if (vicii.store_clk != VICII_CLK_NONE) {
        move(vicii.store_clk);
    }
    for (int i = 0; i < vicii.num_ram_stores; i++) {
        vicii.ram_stores[i].clk = vicii.ram_stores[i].clk > sub ? vicii.ram_stores[i].clk - sub : 0;
    }
    for (int i = 0; i < vicii.num_ram_stores_prev; i++) {
        vicii.ram_stores_prev[i].clk = vicii.ram_stores_prev[i].clk > sub ? vicii.ram_stores_prev[i].clk - sub : 0;
    }
}

// A displayed line: the frame's displayed range, plus the lines of the next
// frame shown below it when the range runs past the frame's end.
int line_is_displayed(int line)
{
    if (line >= vicii.first_displayed_line && line <= vicii.last_displayed_line) {
        return 1;
    }
    return vicii.last_displayed_line >= vicii.screen_height
           && line <= vicii.last_displayed_line - vicii.screen_height;
}

void frame_pacing(void)
{
    raster_set_skip_frame(&vicii.raster, vsync_end_of_frame(vicii.raster.canvas, vicii.raster.skip_frame));
}

} // namespace

/* ------------------------------------------------------------------------
 * Placing changes. A change whose position the beam has not reached goes
 * into the list the raster applies while it draws the line; one the beam
 * has passed takes effect from the next line.
 */

namespace {

// The part of a line a list's changes are placed in, on the list's scale:
// a change before `first` holds at once, one at or past `end` from the next
// line (the next-line list's window is empty, so all of its changes go there).
struct change_window_t {
    int first;
    int end;
};

change_window_t change_window(int list)
{
    const video_geometry_t *g = vicii.raster.geometry;
    switch (list) {
        case RASTER_CHANGES_FOREGROUND:
            return {1, VICII_SCREEN_TEXTCOLS};
        case RASTER_CHANGES_SPRITES:
            return {-g->extra_left, g->screen_width + g->extra_right};
        case RASTER_CHANGES_NEXT_LINE:
            return {INT_MIN, INT_MIN};
        default:
            return {1, g->screen_width};
    }
}

void add_change(raster_t *r, int list, int x, int *field, int value)
{
    raster_changes_add_int(r, list, x, field, value);
}

void add_change(raster_t *r, int list, int x, uint8_t **field, uint8_t *value)
{
    raster_changes_add_ptr(r, list, x, field, value);
}

template <typename F, typename V>
void place_change(int list, int x, F *field, V value)
{
    raster_t *r = &vicii.raster;
    const change_window_t w = change_window(list);
    if (x < w.first) {
        *field = value;
    } else if (x < w.end) {
        add_change(r, list, x, field, value);
    } else {
        add_change(r, RASTER_CHANGES_NEXT_LINE, 0, field, value);
    }
}

} // namespace

void vicii_change(int list, int x, int *field, int value)
{
    place_change(list, x, field, value);
}

void vicii_change_ptr(int list, int x, uint8_t **field, uint8_t *value)
{
    place_change(list, x, field, value);
}

/* ------------------------------------------------------------------------
 * Timing and geometry.
 */

void vicii_set_timing(int border_mode)
{
    int standard = MACHINE_SYNC_PAL;
    if (resources_get_int("MachineVideoStandard", &standard) < 0) {
        standard = MACHINE_SYNC_PAL;
    }
    const timing_row_t *t = &timing_pal;
    if (standard == MACHINE_SYNC_NTSC) {
        t = &timing_ntsc;
    } else if (standard == MACHINE_SYNC_NTSCOLD) {
        t = &timing_ntsc_old;
    }
    if (border_mode < 0 || border_mode > 2) {
        border_mode = 0;
    }

    vicii.screen_height = t->screen_height;
    vicii.cycles_per_line = t->cycles_per_line;
    vicii.draw_cycle = t->cycles_per_line;
    vicii.sprite_fetch_cycle = t->sprite_fetch_cycle;
    vicii.sprite_wrap_x = t->sprite_wrap_x;
    vicii.screen_leftborderwidth = t->border[border_mode][0];
    vicii.screen_rightborderwidth = t->border[border_mode][1];
    vicii.first_displayed_line = t->border[border_mode][2];
    vicii.last_displayed_line = t->border[border_mode][3];
    vicii.row25_start_line = 51;
    vicii.row25_stop_line = 251;
    vicii.row24_start_line = 55;
    vicii.row24_stop_line = 247;
    vicii.first_dma_line = 48;
    vicii.last_dma_line = 247;

    vicii.raster.display_xstart = vicii.screen_leftborderwidth;
    vicii.raster.display_xstop = vicii.screen_leftborderwidth + 320;
    // The pixel buffer has room for the longest line; only the line's width is used.
    std::memset(vicii_sprite_pixels, 0, sizeof vicii_sprite_pixels);
}

void vicii_set_geometry(void)
{
    const int width = vicii.screen_leftborderwidth + 320 + vicii.screen_rightborderwidth;
    const int height = vicii.last_displayed_line - vicii.first_displayed_line + 1;
    raster_set_geometry(&vicii.raster, width, height, width, vicii.screen_height, 320, 200, 40, 25,
                        vicii.screen_leftborderwidth, vicii.row25_start_line, 0,
                        vicii.first_displayed_line, vicii.last_displayed_line,
                        136 - vicii.screen_leftborderwidth,
                        vicii.sprite_wrap_x - vicii.screen_rightborderwidth - 456);
}

void vicii_change_timing(machine_timing_t *, int border_mode)
{
    vicii_set_timing(border_mode);
    if (vicii.initialized) {
        vicii_set_geometry();
        video_canvases_rebuild();
    }
}

/* ------------------------------------------------------------------------
 * Life cycle.
 */

raster_t *vicii_init(int)
{
    vicii.log = log_open("VIC-II");

    vicii_irq_init();
    vicii_fetch_init();
    vicii.draw_alarm = alarm_new(maincpu_alarm_context, "VicIIRasterDraw", vicii_raster_draw_alarm, nullptr);

    raster_t *r = &vicii.raster;
    video_color_set_canvas(r->canvas);
    raster_sprite_status_new(r, VICII_NUM_SPRITES, vicii.screen_leftborderwidth - 24);
    raster_set_sprite_hooks(r);
    if (raster_init(r, 20) < 0) {
        return nullptr;
    }
    raster_set_idle_mode(r->modes, 19);

    resources_reapply("VICIIVideoCache");
    vicii_set_geometry();

    if (vicii_update_palette(r->canvas) < 0) {
        log_error(vicii.log, "Cannot load palette.");
        return nullptr;
    }

    raster_set_title(r, MACHINE_NAME);
    if (raster_realize(r) < 0) {
        return nullptr;
    }

    r->display_xstart = vicii.screen_leftborderwidth;
    r->display_xstop = vicii.screen_leftborderwidth + 320;
    r->display_ystart = vicii.row25_start_line;
    r->display_ystop = vicii.row25_stop_line;

    std::memset(vicii.regs, 0, sizeof vicii.regs);
    vicii.vaddr_mask_phi1 = 0xFFFF;
    vicii.vaddr_mask_phi2 = 0xFFFF;
    vicii.vaddr_offset_phi1 = 0;
    vicii.vaddr_offset_phi2 = 0;
    vicii.ram_base_phi1 = c64mem_ram;
    vicii.ram_base_phi2 = c64mem_ram;
    vicii_zp_view_update();
    vicii.sprite_sprite_collisions = 0;
    vicii.sprite_background_collisions = 0;
    vicii.irq_status = 0;
    vicii.raster_irq_line = 0;
    vicii.raster_irq_clk = 1;
    vicii.allow_bad_lines = 0;
    vicii.fetch_idx = VICII_FETCH_MATRIX;
    vicii.idle_state = 0;
    vicii.idle_off_next_line = 0;
    vicii.fetch_check_state = 0;
    vicii.memptr = 0;
    vicii.mem_counter = 0;
    vicii.mem_counter_inc = 0;
    vicii.force_display_state = 0;
    vicii.ycounter_reset_checked = 0;
    vicii.light_pen = vicii_light_pen_t{};
    vicii.vbank_phi1 = 0;
    vicii.vbank_phi2 = 0;
    vicii.idle_data = 0;
    vicii.idle_data_location = VICII_IDLE_NONE;
    vicii.last_emulate_line_clk = 0;

    vicii_reset();

    r->scroll_y = 0;
    r->display_off = 1;
    r->display_ystart = vicii.row24_start_line;
    r->display_ystop = vicii.row24_stop_line;

    vicii.video_mode = -1;
    ptr_cache = memory_ptr_cache_t{};
    vicii_update_video_mode(0);
    vicii_compute_memory_ptrs(0);
    vicii_draw_init();
    vicii_sprites_init();

    vicii.num_ram_stores = 0;
    vicii.num_ram_stores_prev = 0;
    vicii.buf_offset = 0;
    vicii.initialized = 1;
    vicii_plain_store_update();
    clkguard_add_callback(maincpu_clk_guard, vicii_clock_overflow, nullptr);
    return r;
}

void vicii_reset(void)
{
    // A machine reset may come to a chip whose initialisation never ran or failed.
    if (vicii.draw_alarm == nullptr || vicii.raster.changes == nullptr) {
        return;
    }
    raster_reset(&vicii.raster);

    vicii.last_emulate_line_clk = 0;
    vicii.draw_clk = static_cast<uint32_t>(vicii.draw_cycle);
    alarm_set(vicii.draw_alarm, vicii.draw_clk);

    vicii.fetch_clk = 11;
    alarm_set(vicii.fetch_alarm, vicii.fetch_clk);
    vicii_plain_store_update();

    vicii.sprite_fetch_clk = VICII_CLK_NONE;
    vicii.regs[0x12] = 0;
    vicii.regs[0x11] = 0;
    vicii.sprite_fetch_idx = 0;
    vicii.sprite_fetch_msk = 0;
    vicii.raster_irq_line = 0;
    vicii.raster_irq_clk = 0;
    vicii.fetch_idx = VICII_FETCH_MATRIX;
    // The first compare hit latches at clock 1 and re-arms every frame.
    alarm_set(vicii.raster_irq_alarm, 1);

    vicii.raster.display_ystart = vicii.row25_start_line;
    vicii.raster.display_ystop = vicii.row25_stop_line;
    vicii.store_clk = VICII_CLK_NONE;
    vicii.idle_off_next_line = 0;
    vicii.light_pen = vicii_light_pen_t{};
    vicii.regs[0x1A] = 0;
    for (int r = 0x20; r <= 0x24; r++) {
        vicii.regs[r] &= 0x0F;
    }
}

void vicii_powerup(void)
{
    if (!vicii.initialized) {
        return;
    }
    for (int r = 0; r < 0x40; r++) {
        vicii_store(static_cast<uint16_t>(r), 0);
    }
    raster_sprite_status_reset(vicii.raster.sprite_status, vicii.screen_leftborderwidth - 24);
}

void vicii_shutdown(void)
{
    if (vicii.raster.sprite_status != nullptr) {
        raster_sprite_status_destroy(vicii.raster.sprite_status);
        vicii.raster.sprite_status = nullptr;
    }
    if (vicii.raster.changes != nullptr) {
        raster_shutdown(&vicii.raster);
    }
    vicii.num_ram_stores = 0;
    vicii.num_ram_stores_prev = 0;
    vicii.initialized = 0;
    vicii_plain_store_update();
}

video_canvas_t *vicii_get_canvas(void)
{
    return vicii.raster.canvas;
}

int vicii_screenshot_geometry(struct screenshot_s *screenshot)
{
    return raster_screenshot(&vicii.raster, screenshot);
}

/* ------------------------------------------------------------------------
 * The draw alarm: the line that has just ended is drawn, and the video
 * counters, row counter and idle state step as the chip does at the end
 * of a raster line.
 */

void vicii_raster_draw_alarm(uint32_t, void *)
{
    raster_t *r = &vicii.raster;
    raster_sprite_status_t *ss = r->sprite_status;

    const int line = r->current_line;
    const uint8_t ss0 = vicii.sprite_sprite_collisions;
    const uint8_t sb0 = vicii.sprite_background_collisions;
    const int displayed = line_is_displayed(line);

    r->fg_clip = 0;
    for (int i = 0; i < VICII_NUM_SPRITES; i++) {
        ss->sprites[i].x_shift = 0;
        ss->sprites[i].x_shift_total = 0;
        ss->sprites[i].mc_switch = 0;
    }
    ss->ss_collisions = 0;
    ss->sb_collisions = 0;

    raster_emulate_line(r);

    const int next = r->current_line;
    if (next == 0) {
        if (vicii.last_displayed_line < vicii.screen_height) {
            frame_pacing();
        }
        vicii.memptr = 0;
        vicii.mem_counter = 0;
        vicii.light_pen.triggered = 0;
        r->start_line_override = 0;
    }
    // A frame that shows the next frame's first lines ends after them.
    if (vicii.last_displayed_line >= vicii.screen_height
        && next == vicii.last_displayed_line - vicii.screen_height + 1) {
        frame_pacing();
    }

    if (displayed) {
        if (!vicii.idle_state) {
            vicii.mem_counter = (vicii.mem_counter + vicii.mem_counter_inc) & 0x3FF;
        }
        vicii.mem_counter_inc = VICII_SCREEN_TEXTCOLS;
        if (r->row_counter == 7) {
            vicii.idle_state = 1;
            vicii.memptr = vicii.mem_counter;
        }
        if (!vicii.idle_state || vicii.force_display_state) {
            r->row_counter = (r->row_counter + 1) & 7;
            vicii.idle_state = 0;
        }
        if (vicii.idle_off_next_line) {
            vicii.idle_state = 0;
            vicii.idle_off_next_line = 0;
        }
        vicii.force_display_state = 0;
        r->idle_state = vicii.idle_state;
    }

    vicii.buf_offset = 0;
    vicii.ycounter_reset_checked = 0;
    vicii.fetch_check_state = 0;
    if (next == vicii.first_dma_line) {
        vicii.allow_bad_lines = !r->display_off;
    }

    if (vicii_resources.check_ss_collisions && ss->ss_collisions && ss0 == 0) {
        vicii_irq_ss_set();
    }
    if (vicii_resources.check_sb_collisions && ss->sb_collisions && sb0 == 0) {
        vicii_irq_sb_set();
    }

    if (!vicii.idle_state) {
        vicii.idle_data_location = VICII_IDLE_NONE;
    } else {
        fetch_idle_data_location();
        vicii.idle_data = idle_data_from_ram();
    }

    vicii.last_emulate_line_clk += static_cast<uint32_t>(vicii.cycles_per_line);
    vicii.draw_clk = vicii.last_emulate_line_clk + static_cast<uint32_t>(vicii.draw_cycle);
    alarm_set(vicii.draw_alarm, vicii.draw_clk);
    vicii_plain_store_update();
}

/* ------------------------------------------------------------------------
 * Catch-up before an access the chip could observe.
 */

void vicii_handle_pending_alarms(int cycles)
{
    // With cycles > 0 the chip is brought to that many cycles before the
    // CPU's clock (never before clock 0), and a fetch due exactly then is
    // left to its alarm. The CPU's clock itself is never moved.
    const uint32_t behind = cycles > 0 ? std::min(static_cast<uint32_t>(cycles), maincpu_clk) : 0;
    int ran;
    do {
        ran = 0;
        const uint32_t now = maincpu_clk - behind;
        if (behind > 0 ? vicii.fetch_clk < now : vicii.fetch_clk <= now) {
            vicii_fetch_run(0, behind);
            ran = 1;
        }
        if (vicii.draw_clk <= maincpu_clk - behind) {
            vicii_raster_draw_alarm(maincpu_clk - behind - vicii.draw_clk, nullptr);
            ran = 1;
        }
    } while (ran);
}

const vicii_due_clocks_t vicii_due_clocks = {&vicii.initialized, &vicii.fetch_clk, &vicii.draw_clk};

void vicii_run_pending_alarms_slow(int cycles)
{
    if (vicii.initialized) {
        vicii_handle_pending_alarms(cycles);
    }
}

void vicii_run_pending_alarms_before_write(void)
{
    if (vicii.initialized) {
        vicii_handle_pending_alarms(maincpu_rmw_flag + 1);
    }
}

/* ------------------------------------------------------------------------
 * VIC bank, RAM base and character ROM addressing.
 */

namespace {

// Brings the chip up to the CPU's write cycle before its view of memory changes.
void catch_up_for_memory_change(void)
{
    vicii_handle_pending_alarms(maincpu_rmw_flag + 1);
    if (vicii.draw_clk <= maincpu_clk) {
        vicii_raster_draw_alarm(maincpu_clk - vicii.draw_clk, nullptr);
    }
}

} // namespace

void vicii_set_vbank(int bank)
{
    if (!vicii.initialized) {
        vicii.vbank_phi1 = vicii.vbank_phi2 = (bank & 3) * 0x4000;
        vicii_zp_view_update();
        return;
    }
    catch_up_for_memory_change();
    vicii.vbank_phi1 = vicii.vbank_phi2 = (bank & 3) * 0x4000;
    vicii_compute_memory_ptrs(vicii_cycle(maincpu_clk));
    vicii_zp_view_update();
}

void vicii_set_ram_base(uint8_t *base)
{
    if (base == nullptr) {
        base = c64mem_ram;
    }
    if (!vicii.initialized) {
        vicii.ram_base_phi1 = vicii.ram_base_phi2 = base;
        vicii_zp_view_update();
        return;
    }
    catch_up_for_memory_change();
    vicii.ram_base_phi1 = vicii.ram_base_phi2 = base;
    vicii_compute_memory_ptrs(vicii_cycle(maincpu_clk));
    vicii_zp_view_update();
}

void vicii_set_chargen_addr_options(uint16_t mask, uint16_t value)
{
    vicii.vaddr_chargen_mask_phi1 = vicii.vaddr_chargen_mask_phi2 = mask;
    vicii.vaddr_chargen_value_phi1 = vicii.vaddr_chargen_value_phi2 = value;
    vicii_update_memory_ptrs();
}

void vicii_update_memory_ptrs(void)
{
    if (vicii.initialized) {
        vicii_compute_memory_ptrs(vicii_cycle(maincpu_clk));
    }
}

/* ------------------------------------------------------------------------
 * Memory pointers of the drawing. The video matrix is fetched in phase 2,
 * character and bitmap data and sprite pointers in phase 1; the character
 * ROM shows in two of the banks, and a cartridge in Ultimax mode puts its
 * ROMH image into the top 4K of every bank.
 */

namespace {

uint8_t *romh_image(unsigned int offset)
{
    if (cart_memory.romh_banks == nullptr) {
        return nullptr;
    }
    return cart_memory.romh_banks + 0x1000u + static_cast<unsigned int>(cart_memory.romh_bank) * 0x2000u + offset;
}

// ROMH in place of RAM where the 14-bit address is $3000 or above.
uint8_t *ultimax_ptr(uint8_t *ram_base, unsigned int addr)
{
    if ((addr & 0x3FFF) < 0x3000) {
        return ram_base + addr;
    }
    uint8_t *p = romh_image(addr & 0xFFF);
    return p != nullptr ? p : ram_base + addr;
}

} // namespace

void vicii_compute_memory_ptrs(int cycle)
{
    const int d = vicii.regs[0x18];
    const int col = cycle - 15;
    uint8_t *chargen_rom = c64mem_chargen_rom_ptr != nullptr ? c64mem_chargen_rom_ptr : c64mem_chargen_rom;

    const unsigned int char_addr =
        ((static_cast<unsigned int>(vicii.vbank_phi1) + ((d & 0x0E) << 10)) & vicii.vaddr_mask_phi1)
        | vicii.vaddr_offset_phi1;
    const unsigned int scr_addr =
        ((static_cast<unsigned int>(vicii.vbank_phi2) + ((d & 0xF0) << 6)) & vicii.vaddr_mask_phi2)
        | vicii.vaddr_offset_phi2;

    uint8_t *bitmap_low = vicii.ram_base_phi1 + (char_addr & 0xE000);
    uint8_t *bitmap_high;
    uint8_t *char_base;
    uint8_t *screen_phi1;
    uint8_t *screen_phi2;

    if (cart_memory.ultimax_phi2) {
        screen_phi2 = ultimax_ptr(vicii.ram_base_phi2, scr_addr);
    } else if ((scr_addr & vicii.vaddr_chargen_mask_phi2) == vicii.vaddr_chargen_value_phi2) {
        screen_phi2 = chargen_rom + (scr_addr & 0xC00);
    } else {
        screen_phi2 = vicii.ram_base_phi2 + scr_addr;
    }

    if (cart_memory.ultimax_phi1) {
        screen_phi1 = ultimax_ptr(vicii.ram_base_phi1, scr_addr);
        char_base = ultimax_ptr(vicii.ram_base_phi1, char_addr);
        const unsigned int high = (char_addr & 0xE000) + 0x1000;
        if ((high & 0x3FFF) < 0x3000) {
            bitmap_high = bitmap_low + 0x1000;
        } else {
            uint8_t *p = romh_image(0);
            bitmap_high = p != nullptr ? p : bitmap_low + 0x1000;
        }
    } else {
        if ((scr_addr & vicii.vaddr_chargen_mask_phi1) == vicii.vaddr_chargen_value_phi1) {
            screen_phi1 = chargen_rom + (scr_addr & 0xC00);
        } else {
            screen_phi1 = vicii.ram_base_phi1 + scr_addr;
        }
        if ((char_addr & vicii.vaddr_chargen_mask_phi1) == vicii.vaddr_chargen_value_phi1) {
            char_base = chargen_rom + (char_addr & 0x800);
        } else {
            char_base = vicii.ram_base_phi1 + char_addr;
        }
        if ((((char_addr & 0xE000) + 0x1000) & vicii.vaddr_chargen_mask_phi1) == vicii.vaddr_chargen_value_phi1) {
            bitmap_high = chargen_rom;
        } else {
            bitmap_high = bitmap_low + 0x1000;
        }
    }

    vicii.screen_base_phi1 = screen_phi1;
    vicii.screen_base_phi2 = screen_phi2;

    if (vicii.idle_data_location != VICII_IDLE_NONE && vicii.vbank_phi2 != ptr_cache.vbank_phi2) {
        vicii_change_foreground(col, &vicii.idle_data, idle_data_from_ram());
    }

    if (col <= 0 && vicii.draw_clk > maincpu_clk) {
        vicii.screen_ptr = screen_phi2;
        vicii.bitmap_low_ptr = bitmap_low;
        vicii.bitmap_high_ptr = bitmap_high;
        vicii.chargen_ptr = char_base;
        ptr_cache.screen = screen_phi2;
        ptr_cache.bitmap_low = bitmap_low;
        ptr_cache.bitmap_high = bitmap_high;
        ptr_cache.chargen = char_base;
    } else {
        if (screen_phi2 != ptr_cache.screen) {
            vicii_change_foreground_ptr(col, &vicii.screen_ptr, screen_phi2);
            ptr_cache.screen = screen_phi2;
        }
        if (bitmap_low != ptr_cache.bitmap_low) {
            vicii_change_foreground_ptr(col, &vicii.bitmap_low_ptr, bitmap_low);
            ptr_cache.bitmap_low = bitmap_low;
        }
        if (bitmap_high != ptr_cache.bitmap_high) {
            vicii_change_foreground_ptr(col, &vicii.bitmap_high_ptr, bitmap_high);
            ptr_cache.bitmap_high = bitmap_high;
        }
        if (char_base != ptr_cache.chargen) {
            vicii_change_foreground_ptr(col, &vicii.chargen_ptr, char_base);
            ptr_cache.chargen = char_base;
        }
    }

    ptr_cache.vbank_phi1 = vicii.vbank_phi1;
    ptr_cache.vbank_phi2 = vicii.vbank_phi2;
}

/* ------------------------------------------------------------------------
 * Video mode: extended colour (bit 2), bitmap (bit 1) and multicolour
 * (bit 0) from $D011 and $D016. The border and gap colours follow the
 * mode at the beam's pixel, the graphics at the character column.
 */

void vicii_update_video_mode(int cycle)
{
    const int m = ((vicii.regs[0x11] & 0x60) | (vicii.regs[0x16] & 0x10)) >> 4;
    if (m == vicii.video_mode) {
        return;
    }
    raster_t *r = &vicii.raster;
    const int x = vicii_raster_x(cycle);
    const int x_now = vicii_raster_x(vicii_cycle(maincpu_clk));

    switch (m) {
        case 2:   // hires bitmap: the gap shows the colour of the last matrix byte
            vicii_change_background(x, &r->idle_background_color, 0);
            vicii_change_background(x_now, &r->scroll_gap_color, vicii.last_fetched_char & 15);
            vicii.get_background_from_vbuf = 2;
            vicii.fixed_gap_colors = 1;
            break;
        case 4:   // extended colour text
            vicii_change_background(x, &r->idle_background_color, vicii.regs[0x21]);
            vicii_change_background(x_now, &r->scroll_gap_color, vicii.regs[0x21]);
            vicii.get_background_from_vbuf = 4;
            vicii.fixed_gap_colors = 0;
            break;
        case 5:
        case 6:
        case 7:   // invalid modes draw black
            vicii_change_background(x, &r->idle_background_color, 0);
            vicii_change_background(x_now, &r->scroll_gap_color, 0);
            vicii.get_background_from_vbuf = 0;
            vicii.fixed_gap_colors = 1;
            break;
        default:  // text, multicolour text, multicolour bitmap
            vicii_change_background(x, &r->idle_background_color, vicii.regs[0x21]);
            vicii_change_background(x_now, &r->scroll_gap_color, vicii.regs[0x21]);
            vicii.get_background_from_vbuf = 0;
            vicii.fixed_gap_colors = 0;
            break;
    }

    vicii_change_background(x, &r->video_mode, m);
    vicii_change_foreground(cycle - 16, &r->previous_video_mode, vicii.video_mode);
    vicii_change_foreground(cycle - 16, &r->video_mode, m);

    if (vicii.idle_data_location != VICII_IDLE_NONE) {
        fetch_idle_data_location();
        vicii_change_foreground(cycle - 15, &vicii.idle_data, idle_data_from_ram());
    }

    vicii_change_foreground(cycle - 14, &r->previous_video_mode, -1);
    vicii.video_mode = m;
}
