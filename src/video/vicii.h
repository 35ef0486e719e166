/*
 * vicii.h - the VIC-II video chip as the rest of the machine sees it.
 *
 * The chip runs inside the "MainCPU" alarm context (a draw alarm once per
 * raster line, a fetch alarm for bad lines and sprite DMA, a raster
 * interrupt alarm) and inside the CPU's accesses to its registers and to
 * the RAM of its bank. Every access the chip could observe first lets it
 * catch up to the access cycle.
 */
#pragma once

#include <cstdint>

struct raster_s;
struct video_canvas_s;
struct screenshot_s;
struct snapshot_s;
struct machine_timing_s;

// Life cycle (the machine).
int vicii_resources_init(void);
int vicii_cmdline_options_init(void);
// The chip's raster, or nullptr when the raster or the palette cannot be set up.
struct raster_s *vicii_init(int type);
void vicii_reset(void);
void vicii_powerup(void);
void vicii_shutdown(void);
void vicii_change_timing(struct machine_timing_s *timing, int border_mode);
struct video_canvas_s *vicii_get_canvas(void);
// Fills the screenshot record for the chip's canvas; 0.
int vicii_screenshot_geometry(struct screenshot_s *screenshot);
int vicii_update_palette(struct video_canvas_s *canvas);

// Memory map, second CIA and memory expansions.
void vicii_set_vbank(int bank);
void vicii_set_ram_base(uint8_t *base);
void vicii_set_chargen_addr_options(uint16_t mask, uint16_t value);
void vicii_update_memory_ptrs(void);

// Catch-up before an access: as of maincpu_clk - cycles, and as of the
// CPU's write cycle.
void vicii_run_pending_alarms_slow(int cycles);
void vicii_run_pending_alarms_before_write(void);

// The chip's set-up flag and the clocks of its next fetch and draw, for
// the look a read takes first: the CIAs read their ports far more often
// than a fetch or a line falls due.
struct vicii_due_clocks_t {
    const int *initialized;
    const uint32_t *fetch_clk;
    const uint32_t *draw_clk;
};
extern const vicii_due_clocks_t vicii_due_clocks;
extern uint32_t maincpu_clk;

inline void vicii_run_pending_alarms(int cycles)
{
    if (cycles != 0
        || (*vicii_due_clocks.initialized
            && (*vicii_due_clocks.fetch_clk <= maincpu_clk || *vicii_due_clocks.draw_clk <= maincpu_clk))) {
        vicii_run_pending_alarms_slow(cycles);
    }
}

// Register file at $D000-$D3FF (mirrored every 64 bytes).
uint8_t vicii_read(uint16_t addr);
void vicii_store(uint16_t addr, uint8_t value);
// What a CPU read would return now, without any side effect.
uint8_t vicii_peek(uint16_t addr);

// The byte the chip puts on the bus in the first clock phase of this cycle.
uint8_t vicii_phi1_byte(void);
// The same after the chip has caught up to now (unconnected reads).
uint8_t vicii_read_phi1(void);

// CPU stores into the RAM of the chip's bank.
void vicii_ram_store(uint16_t addr, uint8_t value);
void vicii_ram_store_page_39(uint16_t addr, uint8_t value);
void vicii_ram_store_page_3f(uint16_t addr, uint8_t value);
// A CPU store into RAM that is not the computer's own (the expansions on
// the CPU's lines): when the cell lies in the 16 KB the chip shows, the
// chip catches up first as for vicii_ram_store; otherwise only stored.
void vicii_outside_ram_store(uint8_t *cell, uint8_t value);

// Light pen: the input went active at clk; the clock at which the beam
// passes canvas position (x, y), or 0 for none.
void vicii_trigger_light_pen(uint32_t clk);
uint32_t vicii_light_pen_clock(int x, int y);

// Snapshot module "VIC-II".
void vicii_snapshot_prepare(void);
int vicii_snapshot_write(struct snapshot_s *s);
int vicii_snapshot_read(struct snapshot_s *s);
