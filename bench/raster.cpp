// Drawing cost of the raster engine with the VIC-II's modes and sprites.
//
//   BM_DrawFrame/<cache>/<sprites>: one PAL frame (312 lines) of a text
//     screen drawn through the engine, with the line cache off or on and
//     with 0 or 8 sprites shown; the screen does not change, so with the
//     cache every displayed line costs its comparisons only.
//   BM_DrawFrameChanging/<cache>: the same with one character changed on
//     every text row each frame and the sprites moving.
//   BM_DrawFrameSkipped/<sprites>: the changing frame when it is not handed
//     off (cache on): no pixel is drawn, lines with sprites are drawn into
//     the work line for their collisions only.
//   BM_MachineWarp/<mode>: the whole machine on the test ROM kit in warp
//     mode, one emulated second per iteration: 0 drawing every displayed
//     line with the cache, 1 without it, 2 with no line displayed (drawing
//     skipped: only the sprites' collisions are worked out).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "../tests/machine/machine_boot.h"
#include "core/lib.h"
#include "video/raster.h"
#include "video/viciitypes.h"

namespace {

// --- The whole machine ---

machine_env::rom_dir_t *roms;
int boot_state;                   // 0 not tried, 1 running, -1 failed

void BM_MachineWarp(benchmark::State &state)
{
    if (boot_state == 0) {
        roms = new machine_env::rom_dir_t;
        boot_state = machine_env::boot(roms->dir, {"-warp", "-logfile", "/dev/null"}) == 0 ? 1 : -1;
    }
    if (boot_state < 0) {
        state.SkipWithError("machine start failed");
        return;
    }
    resources_set_int("WarpMode", 1);
    video_geometry_t *g = vicii.raster.geometry;
    const int first = g->first_displayed_line;
    const int last = g->last_displayed_line;
    const int mode = static_cast<int>(state.range(0));
    raster_enable_cache(&vicii.raster, mode == 0);
    if (mode == 2) {
        // No line is displayed: every line takes the path of lines off the screen.
        g->first_displayed_line = g->screen_height + 1;
        g->last_displayed_line = g->screen_height - 1;
    }
    const uint32_t second = static_cast<uint32_t>(c64_get_cycles_per_second());
    for (auto _ : state) {
        machine_env::run(second, [] { return 0u; });
    }
    g->first_displayed_line = first;
    g->last_displayed_line = last;
    state.counters["emulated_s_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MachineWarp)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// --- The drawing alone, on a chip record set up by hand ---
//
// Registered after the machine: it takes over the chip record.

struct draw_bench {
    std::vector<uint8_t> ram = std::vector<uint8_t>(0x10000);
    bool ready = false;

    void setup()
    {
        if (ready) {
            return;
        }
        ready = true;
        raster_t *r = &vicii.raster;
        r->canvas = video_canvas_new();
        vicii.screen_leftborderwidth = 32;
        vicii.sprite_wrap_x = 504;
        vicii.cycles_per_line = 63;
        vicii.screen_height = 312;
        vicii.ram_base_phi1 = vicii.ram_base_phi2 = ram.data();
        vicii.chargen_ptr = ram.data() + 0x1000;
        vicii.bitmap_low_ptr = ram.data() + 0x2000;
        vicii.bitmap_high_ptr = ram.data() + 0x3000;
        for (size_t i = 0; i < ram.size(); i++) {
            ram[i] = static_cast<uint8_t>(i * 37 + (i >> 5));
        }
        raster_sprite_status_new(r, 8, 8);
        raster_set_sprite_hooks(r);
        raster_init(r, 20);
        raster_set_idle_mode(r->modes, 19);
        raster_set_geometry(r, 384, 272, 384, 312, 320, 200, 40, 25, 32, 51, 0, 16, 287, 104, 16);
        raster_set_canvas_updates(r, 0);
        r->display_xstart = 32;
        r->display_xstop = 352;
        r->display_ystart = 51;
        r->display_ystop = 251;
        r->border_color = 14;
        r->background_color = 6;
        r->idle_background_color = 6;
        r->scroll_gap_color = 6;
        r->previous_video_mode = -1;
        vicii_draw_init();
        vicii_sprites_init();
        for (int c = 0; c < 40; c++) {
            vicii.vbuf[c] = static_cast<uint8_t>(c + 1);
            vicii.cbuf[c] = static_cast<uint8_t>(c % 15 + 1);
        }
    }

    void show_sprites(int count, int frame)
    {
        raster_sprite_status_t *st = vicii.raster.sprite_status;
        const uint8_t mask = static_cast<uint8_t>((1 << count) - 1);
        st->dma_mask = st->new_dma_mask = mask;
        for (int n = 0; n < 8; n++) {
            st->sprites[n].x = 40 + 40 * n + frame % 16;
            st->sprites[n].color = n + 1;
            st->sprites[n].multicolor = n & 1;
            st->sprites[n].x_expanded = (n >> 1) & 1;
            st->new_sprite_data[n] = 0x7E3C18u + static_cast<uint32_t>(n);
        }
    }

    // One frame as the chip steps it: row counter and idle state per line.
    void frame(bool changing, int number)
    {
        raster_t *r = &vicii.raster;
        for (int line = 0; line < 312; line++) {
            r->idle_state = line < 51 || line >= 251;
            r->row_counter = (line - 51) & 7;
            if (changing && r->row_counter == 0) {
                vicii.vbuf[(line / 8 + number) % 40] ^= 0x01;
            }
            r->fg_clip = 0;
            raster_sprite_status_t *st = r->sprite_status;
            st->ss_collisions = st->sb_collisions = 0;
            vicii_sprite_pixels_clear();
            raster_emulate_line(r);
        }
    }
};

draw_bench drawing;

void BM_DrawFrame(benchmark::State &state)
{
    drawing.setup();
    raster_enable_cache(&vicii.raster, static_cast<int>(state.range(0)));
    drawing.show_sprites(static_cast<int>(state.range(1)), 0);
    for (auto _ : state) {
        drawing.frame(false, 0);
    }
    state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                        benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DrawFrame)->ArgsProduct({{0, 1}, {0, 8}})->Unit(benchmark::kMicrosecond);

void BM_DrawFrameChanging(benchmark::State &state)
{
    drawing.setup();
    raster_enable_cache(&vicii.raster, static_cast<int>(state.range(0)));
    int number = 0;
    for (auto _ : state) {
        drawing.show_sprites(8, number);
        drawing.frame(true, number++);
    }
    state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                        benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DrawFrameChanging)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_DrawFrameSkipped(benchmark::State &state)
{
    drawing.setup();
    raster_enable_cache(&vicii.raster, 1);
    drawing.frame(false, 0);              // the repaint after the cache switch is drawn
    raster_set_skip_frame(&vicii.raster, 1);
    int number = 0;
    for (auto _ : state) {
        drawing.show_sprites(static_cast<int>(state.range(0)), number);
        drawing.frame(true, number++);
    }
    raster_set_skip_frame(&vicii.raster, 0);
    state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                        benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DrawFrameSkipped)->Arg(0)->Arg(8)->Unit(benchmark::kMicrosecond);

} // namespace
