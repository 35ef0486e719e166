/*
 * viciitypes.h - the VIC-II chip record and what the chip's own files and
 * the drawing code share.
 *
 * One static record, `vicii`, holds the chip: the register file, the video
 * counters and idle state, the fetch and sprite-DMA state, the interrupt
 * latch, the memory views of both clock phases, the timing of the current
 * video standard and the raster engine it drives. The operations declared
 * here are for the chip's files (vicii*.cpp) and the drawing code only;
 * the rest of the machine uses vicii.h.
 */
#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>

#include "core/log.h"
#include "machine/c64mem.h"
#include "machine/alarm.h"
#include "machine/maincpu.h"
#include "video/raster.h"
#include "video/video.h"

// Clock value of an unset chip clock.
#define VICII_CLK_NONE 0xFFFFFFFFu

// Largest sprite wrap width (65-cycle lines): the sprite pixel buffer's size.
#define VICII_MAX_SPRITE_WRAP_X 520

#define VICII_NUM_SPRITES 8
#define VICII_SCREEN_TEXTCOLS 40
#define VICII_RAM_STORE_LOG_SIZE 64

// Where the idle state takes its graphics byte from.
enum { VICII_IDLE_NONE = 0, VICII_IDLE_3FFF = 1, VICII_IDLE_39FF = 2 };

// What the fetch alarm does next.
enum { VICII_FETCH_MATRIX = 0, VICII_CHECK_SPRITE_DMA = 1, VICII_FETCH_SPRITE = 2 };

// Settings words of the chip (outside the record).
struct vicii_resources_t {
    int border_mode;             // 0 normal, 1 full, 2 debug
    int check_ss_collisions;     // sprite-sprite collisions raise the interrupt
    int check_sb_collisions;     // sprite-background collisions raise the interrupt
    int new_luminances;
};
extern vicii_resources_t vicii_resources;

struct vicii_light_pen_t {
    int triggered;               // latched in this frame
    int x;                       // what $D013 reads (low byte)
    int y;                       // what $D014 reads (low byte)
    int x_extra_bits;            // sub-character position of the last conversion
};

// One CPU store to the byte the idle state and empty sprite fetches show.
struct vicii_ram_store_t {
    uint32_t clk;
    uint8_t value;
};

struct vicii_t {
    int initialized;
    raster_t raster;
    int regs[64];                // the register file as the chip keeps it
    int irq_status;              // $D019 latch; bit 7 while the chip holds the line
    int raster_irq_line;         // compare line of the armed raster interrupt

    uint8_t *ram_base_phi1;      // the 64K the chip sees in each clock phase
    uint8_t *ram_base_phi2;
    uint16_t vaddr_mask_phi1;
    uint16_t vaddr_mask_phi2;
    uint16_t vaddr_offset_phi1;
    uint16_t vaddr_offset_phi2;
    uint16_t vaddr_chargen_mask_phi1;   // the character ROM shows where
    uint16_t vaddr_chargen_mask_phi2;   //   (address & mask) == value
    uint16_t vaddr_chargen_value_phi1;
    uint16_t vaddr_chargen_value_phi2;

    uint8_t *screen_ptr;         // what the mode drawing reads
    uint8_t *chargen_ptr;
    uint8_t *bitmap_low_ptr;
    uint8_t *bitmap_high_ptr;
    uint8_t *screen_base_phi1;   // video matrix in phase 1 (sprite pointers)
    uint8_t *screen_base_phi2;   // and in phase 2 (matrix fetches)

    int buf_offset;              // first matrix column of a late bad line in idle state
    uint8_t vbuf[VICII_SCREEN_TEXTCOLS];
    uint8_t cbuf[VICII_SCREEN_TEXTCOLS];
    int allow_bad_lines;
    uint8_t sprite_sprite_collisions;       // $D01E latch
    uint8_t sprite_background_collisions;   // $D01F latch
    int ext_background_color[3];
    int video_mode;
    int idle_state;
    int idle_off_next_line;
    int fetch_check_state;       // 0 not made, 1 made, 2 made and matrix fetched
    int memptr;                  // video counter base
    int mem_counter;             // video counter
    int mem_counter_inc;         // what the line end adds to mem_counter
    int force_display_state;
    int ycounter_reset_checked;
    int fixed_gap_colors;        // a $D021 write changes only the background
    int last_fetched_char;       // matrix byte of column 39, $FF after an empty fetch
    vicii_light_pen_t light_pen;
    int vbank_phi1;              // $0000, $4000, $8000 or $C000
    int vbank_phi2;
    int idle_data;
    int idle_data_location;
    log_t log;

    alarm_t *fetch_alarm;
    alarm_t *draw_alarm;
    alarm_t *raster_irq_alarm;
    int fetch_idx;
    int sprite_fetch_idx;        // entry of the sprite fetch table due next
    int sprite_fetch_msk;        // sprites with DMA on this line
    uint32_t fetch_clk;
    uint32_t draw_clk;
    uint32_t plain_store_below;  // min(fetch_clk, draw_clk) while initialized, else 0
    uint32_t zp_plain_below;     // plain_store_below | zp_hidden
    uint32_t zp_hidden;          // VICII_CLK_NONE while the chip does not show page 0, else 0
    uint32_t raster_irq_clk;
    uint32_t last_emulate_line_clk;
    uint32_t sprite_fetch_clk;

    int screen_height;
    int first_displayed_line;
    int last_displayed_line;
    int row25_start_line;
    int row25_stop_line;
    int row24_start_line;
    int row24_stop_line;
    int screen_leftborderwidth;
    int screen_rightborderwidth;
    int cycles_per_line;
    int draw_cycle;
    int sprite_fetch_cycle;
    int sprite_wrap_x;
    int first_dma_line;
    int last_dma_line;

    int get_background_from_vbuf;   // 0, 2 (hires bitmap) or 4 (extended colour)

    uint32_t store_clk;          // a store waiting for the sprite-DMA check
    uint16_t store_addr;
    uint8_t store_value;

    int num_ram_stores;
    vicii_ram_store_t ram_stores[VICII_RAM_STORE_LOG_SIZE];
    int num_ram_stores_prev;
    vicii_ram_store_t ram_stores_prev[VICII_RAM_STORE_LOG_SIZE];

    uint8_t last_read;           // last value read from $D011, $D012 or $D019
    video_chip_cap_t *video_chip_cap;
    int int_num;
};

extern vicii_t vicii;

// One byte per pixel of a whole raster line: which sprites covered it.
// Index of screen x: x - screen_leftborderwidth + 136; sprite_wrap_x bytes used.
extern uint8_t vicii_sprite_pixels[VICII_MAX_SPRITE_WRAP_X];
// Clears the buffer for a new line: only the bytes sprites marked since the
// last clear (vicii-sprites.cpp).
void vicii_sprite_pixels_clear(void);

// A CPU store into the chip's bank now needs no catch-up: the chip runs
// and its next fetch and its drawing come after the store's write cycle,
// so the store is a plain write to the chip's RAM (ram_base_phi2). The CPU
// tells this apart inline; every other store goes through the chip.
inline bool vicii_store_is_plain(void)
{
    const uint32_t w = maincpu_clk - static_cast<uint32_t>(maincpu_rmw_flag) - 1;
    assert(vicii.plain_store_below == (vicii.initialized ? std::min(vicii.fetch_clk, vicii.draw_clk) : 0u));
    return w < vicii.plain_store_below;
}

// A CPU store to $02-$FF that is a plain write to the computer's RAM: the
// chip does not show page 0 (another bank or another RAM base), or it does
// and the store needs no catch-up.
inline bool vicii_zp_store_is_plain(void)
{
    const uint32_t w = maincpu_clk - static_cast<uint32_t>(maincpu_rmw_flag) - 1;
    assert(vicii.zp_hidden == 0 || c64mem_vbank != 0 || vicii.ram_base_phi2 != c64mem_ram);
    assert(vicii.zp_plain_below == (vicii.plain_store_below | vicii.zp_hidden));
    return w < vicii.zp_plain_below;
}

// Keeps plain_store_below and zp_plain_below current, so the tests above
// are one compare: run wherever fetch_clk, draw_clk or initialized change.
inline void vicii_plain_store_update(void)
{
    const uint32_t live = vicii.initialized ? ~0u : 0u;
    const uint32_t below = std::min(vicii.fetch_clk, vicii.draw_clk) & live;
    vicii.plain_store_below = below;
    vicii.zp_plain_below = below | vicii.zp_hidden;
}

// The same where the chip's view of page 0 may change: the bank or the RAM base.
inline void vicii_zp_view_update(void)
{
    vicii.zp_hidden = c64mem_vbank == 0 && vicii.ram_base_phi2 == c64mem_ram ? 0 : VICII_CLK_NONE;
    vicii_plain_store_update();
}

// One entry of the sprite fetch table: a group of sprites fetched together.
struct vicii_sprite_fetch_t {
    int cycle;                   // offset from sprite_fetch_cycle; -1 ends the list
    int num;                     // cycles taken from the CPU
    int first;
    int last;
};
// Per DMA mask, up to three groups and an end entry.
typedef std::array<std::array<vicii_sprite_fetch_t, 4>, 256> vicii_sprite_fetch_tab_t;
extern const vicii_sprite_fetch_tab_t vicii_sprite_fetch_tab;

// Write cycles at the end of each opcode.
extern const std::array<int, 256> vicii_write_cycles_tab;

// --- Raster time ---

inline int vicii_cycle(uint32_t clk)
{
    return static_cast<int>(clk % static_cast<uint32_t>(vicii.cycles_per_line));
}

inline int vicii_raster_line(uint32_t clk)
{
    return static_cast<int>((clk / static_cast<uint32_t>(vicii.cycles_per_line))
                            % static_cast<uint32_t>(vicii.screen_height));
}

inline uint32_t vicii_line_start_clk(uint32_t clk)
{
    return clk - clk % static_cast<uint32_t>(vicii.cycles_per_line);
}

// Screen x of the beam in cycle c.
inline int vicii_raster_x(int cycle)
{
    return vicii.screen_leftborderwidth + 8 * cycle - 136;
}

// --- Placing a change for the drawing (vicii-changes in vicii.cpp) ---

// The one placer: x is the position on the list's scale (screen pixel for
// the background, border and sprite lists, character column for the
// foreground list). Before the part of the line still to be drawn the
// change holds at once (x <= 0; x < -extra_left for sprites), within it it
// goes into the list, past it into the next-line list.
void vicii_change(int list, int x, int *field, int value);
void vicii_change_ptr(int list, int x, uint8_t **field, uint8_t *value);

inline void vicii_change_background(int x, int *field, int value)
{
    vicii_change(RASTER_CHANGES_BACKGROUND, x, field, value);
}
inline void vicii_change_border(int x, int *field, int value) { vicii_change(RASTER_CHANGES_BORDER, x, field, value); }
inline void vicii_change_sprite(int x, int *field, int value) { vicii_change(RASTER_CHANGES_SPRITES, x, field, value); }
inline void vicii_change_foreground(int k, int *field, int value)
{
    vicii_change(RASTER_CHANGES_FOREGROUND, k, field, value);
}
inline void vicii_change_foreground_ptr(int k, uint8_t **field, uint8_t *value)
{
    vicii_change_ptr(RASTER_CHANGES_FOREGROUND, k, field, value);
}
// From the next line on.
inline void vicii_change_next_line(int *field, int value) { vicii_change(RASTER_CHANGES_NEXT_LINE, 0, field, value); }

// --- Chip internals shared between the chip's files ---

void vicii_raster_draw_alarm(uint32_t offset, void *data);
void vicii_raster_fetch_alarm(uint32_t offset, void *data);
// The fetch alarm's work as of maincpu_clk - behind (offset as the alarm's).
void vicii_fetch_run(uint32_t offset, uint32_t behind);
void vicii_raster_irq_alarm(uint32_t offset, void *data);

void vicii_fetch_init(void);
void vicii_irq_init(void);
void vicii_fetch_matrix(int first, int count, int count_ff, int cycle);
void vicii_check_bad_line_change(int value, int cycle, int line, int old_allow_bad_lines);
// Plans the fetch after a line without sprite DMA (fetch alarm step 1.5).
void vicii_fetch_plan_next_line(void);

void vicii_compute_memory_ptrs(int cycle);
void vicii_update_video_mode(int cycle);
void vicii_set_timing(int border_mode);
void vicii_set_geometry(void);
// Catch-up of the fetch and draw alarms as of maincpu_clk - cycles
// (without the initialized test).
void vicii_handle_pending_alarms(int cycles);

// Interrupt latch and line.
void vicii_irq_set_line_clk(uint32_t clk);
void vicii_irq_update_line(void);
void vicii_irq_raster_set(uint32_t clk);
void vicii_irq_lightpen_set(uint32_t clk);
void vicii_irq_ss_set(void);
void vicii_irq_sb_set(void);
void vicii_irq_ss_clear(void);
void vicii_irq_sb_clear(void);
void vicii_set_raster_irq_line(int line);
void vicii_update_raster_irq_compare(int value, int is_d011);
void vicii_raster_irq_next_frame(void);

void vicii_store_sprite_x(int n, int x9, int beam_x);

// Draw and sprite operations of the drawing code.
void vicii_draw_init(void);
void vicii_sprites_init(void);
