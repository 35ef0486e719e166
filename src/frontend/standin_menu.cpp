/*
 * standin_menu.cpp - STAND-IN for the main menu until it is built.
 *
 * The machine's menu set-up does the display's and the on-screen
 * keyboard's part for real (window origins, video on, the left shift).
 * The menu loop keeps the emulation standing while the menu is open and
 * lets SELECT close it again; it shows only a one-line note. Whoever
 * builds the real menu deletes these functions from this file in the same
 * commit.
 */
#include <cstdlib>

#include "core/archdep.h"
#include "frontend/gp2x_canvas.h"
#include "frontend/gp2x_input.h"
#include "frontend/menu.h"
#include "frontend/menu_text.h"
#include "machine/vsync.h"
#include "platform/gp2x.h"
#include "platform/platform.h"

namespace {

// The computer's left shift key in the keyboard matrix.
constexpr int LEFT_SHIFT_ROW = 1;
constexpr int LEFT_SHIFT_COLUMN = 7;

void left_shift(int pressed)
{
    gp2x_key_sink()->set_key(LEFT_SHIFT_ROW, LEFT_SHIFT_COLUMN, pressed);
}

} // namespace

void menu_run(uint16_t, void *)
{
    vsync_restart_speed_measurement();
    while (gp2x_input()->menu_open) {
        // Frame pacing, which polls the stop requests, stands still too.
        archdep_signal_poll();
        if (platform_quit_requested()) {
            exit(0);
        }
        gp2x_timer_delay(20);
        gp2x_input_poll();
        menu_draw_main(gp2x_video_back_page());
        gp2x_video_flip();
    }
}

void menu_draw_main(uint8_t *page)
{
    menu_draw_text(page, gp2x_display()->width, 32, 16, " Menu not available (SELECT) ", MENU_INK, MENU_PAPER);
}

void menu_machine_init(void)
{
    gp2x_display_t *d = gp2x_display();
    d->centred_x = 136;
    d->centred_y = 32;
    d->uncentred_x = 104;
    d->uncentred_y = 16;
    d->window_x = d->centred_x;
    d->window_y = d->centred_y;
    d->video_on = 1;
    menu_vkbd_set_shift_hook(left_shift);
}

void menu_machine_shutdown(void) {}
