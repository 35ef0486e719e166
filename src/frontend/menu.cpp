/*
 * menu.cpp - the main menu: its 26 rows, their actions, and the snapshot.
 *
 * The menu runs as a CPU trap, so the machine stands still while it is
 * open. A row's action that needs a file opens the browser; the browser's
 * choice goes back to that row's action. What fails is said on the menu's
 * bottom line, and the menu stays open for it.
 */
#include "frontend/menu.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cartridge/cartridge.h"
#include "core/archdep.h"
#include "core/lib.h"
#include "core/resources.h"
#include "frontend/gp2x_canvas.h"
#include "frontend/gp2x_input.h"
#include "frontend/menu_text.h"
#include "frontend/ui.h"
#include "machine/c64.h"
#include "machine/interrupt.h"
#include "machine/machine.h"
#include "machine/vsync.h"
#include "platform/gp2x.h"
#include "platform/platform.h"
#include "sound/sid.h"
#include "storage/attach.h"
#include "storage/autostart.h"
#include "storage/imagecontents.h"
#include "video/screenshot.h"
#include "video/vicii.h"

namespace {

// Draws the main menu and turns pad events into actions on the emulated machine. menu_run loops a
// frame at a time: it polls input, then menu_draw_main either gives the frame to an open
// sub-screen or moves the cursor, changes a value or starts a row's action. Choices made in the
// sub-screens come back through file_chosen and program_chosen, which use the row or image
// remembered when the screen was opened. Most actions go through the hooks table, so they can be
// swapped. Snapshots are written by a second trap, which reopens the menu when a failure message
// is waiting.
constexpr int MENU_X = 32;
constexpr int MENU_TOP = 16;
constexpr int VALUE_X = 224;
// The line right below the last row: 16 + 8 * 26 = 224, while row 25 is drawn at 216.
constexpr int MESSAGE_Y = MENU_TOP + 8 * MENU_ROWS;
constexpr int FRAME_MS = 20;
// Numbers run from 0 to 9999, which is what the four digits in the file names can hold; a larger
// count would need wider names and a wider scan in menu_snapshot_number.
constexpr int SNAPSHOT_NUMBERS = 10000;
constexpr const char *SNAPSHOT_DIRECTORY = "./snapshots";

// The computer's left shift key in the keyboard matrix.
constexpr int LEFT_SHIFT_ROW = 1;
constexpr int LEFT_SHIFT_COLUMN = 7;

// Indexed by the MENU_ROW_ numbers, so an entry added or moved here needs the same change in that
// enum. An empty label makes a separator (rows 7, 8, 10 and 11), which move_cursor passes over.
constexpr const char *row_labels[MENU_ROWS] = {
    "Autostart image...",
    "Browse d64...",
    "Attach unit8...",
    "Attach unit9...",
    "Attach cartridge...",
    "Detach cartridge",
    "Cartridge freeze",
    "",
    "",
    "Reset machine",
    "",
    "",
    "Save snapshot",
    "Keymapping",
    "GP2X Joystick in port",
    "USB Joystick 1 in port",
    "USB Joystick 2 in port",
    "Frameskip",
    "Warp mode",
    "True drive emulation",
    "Virtual devices",
    "SID engine",
    "Display scaling",
    "Display centred",
    "CPU speed",
    "Exit TELK",
};

// ---- the machine's calls ---------------------------------------------------------

int real_autostart(const char *file_name, const char *program_name)
{
    return autostart_autodetect(file_name, program_name, 0, AUTOSTART_MODE_RUN);
}

int real_attach_cartridge(const char *file_name) { return cart_attach(0, file_name); }

int real_set_sid_engine(int engine) { return resources_set_int("SidEngine", engine); }

// Any number other than SID_ENGINE_FASTSID shows the second name.
const char *real_sid_engine_name(int engine) { return engine == SID_ENGINE_FASTSID ? "FastSID" : "Ormix"; }

void real_reset_machine(void) { machine_request_reset(MACHINE_RESET_MODE_SOFT); }

int real_write_snapshot(const char *file_name) { return c64_write_snapshot(file_name, 1, 1, 0); }

int real_save_screenshot(const char *file_name) { return screenshot_save("BMP", file_name, vicii_get_canvas()); }

// Without a name the settings go where start-up read them: the "-config"
// file, else the default settings file.
int real_save_settings(void) { return resources_save(nullptr); }

void real_exit_program(int status) { exit(status); }

// Tries the file as a disk image, then as a tape image, and turns the contents into separate
// strings. The caller frees the strings and the array, as menu_image_directory_open does.
char **real_list_image(const char *file_name)
{
    image_contents_t *contents = imagecontents_disk_read(file_name);
    if (contents == nullptr) {
        contents = imagecontents_tape_read(file_name);
    }
    if (contents == nullptr) {
        return nullptr;
    }
    std::vector<char *> lines;
    lines.push_back(imagecontents_to_string(contents, 0));
    for (image_contents_file_list_t *f = contents->file_list; f != nullptr; f = f->next) {
        lines.push_back(imagecontents_file_to_string(f, 0));
    }
    // The file list belongs to contents, so this has to wait until the loop above has made its
    // strings.
    imagecontents_destroy(contents);
    char **out = lib_new_array<char *>(lines.size() + 1);
    size_t n = 0;
    for (char *l : lines) {
        // A line that could not be made is left out, not stored: the reader stops at the first
        // null, so a gap would hide the lines after it and leave them unfreed.
        if (l != nullptr) {
            out[n++] = l;
        }
    }
    return out;
}

void real_left_shift(int pressed)
{
    gp2x_key_sink()->set_key(LEFT_SHIFT_ROW, LEFT_SHIFT_COLUMN, pressed);
}

const menu_hooks_t machine_hooks = {
    .autostart = real_autostart,
    .attach_disk = attach_disk_image,
    .attach_cartridge = real_attach_cartridge,
    .detach_cartridge = cart_detach,
    .freeze_cartridge = cart_freeze,
    .set_sid_engine = real_set_sid_engine,
    .sid_engine_name = real_sid_engine_name,
    .reset_machine = real_reset_machine,
    .write_snapshot = real_write_snapshot,
    .save_screenshot = real_save_screenshot,
    .save_settings = real_save_settings,
    .exit_program = real_exit_program,
    .list_image = real_list_image,
    .left_shift = real_left_shift,
};

// The table in use. It is never null, because menu_set_hooks turns a null into machine_hooks, so
// callers use it without a test.
const menu_hooks_t *hooks = &machine_hooks;

constexpr menu_state_t start_state()
{
    menu_state_t s{};
    s.cpu_mhz = MENU_CPU_MHZ_START;
    // No row has the number -1, so file_chosen would do nothing with it but free the path.
    s.browser_row = -1;
    return s;
}

menu_state_t state = start_state();

// The file of the row that opened the browser, waiting for the image
// directory's choice ("Browse d64...").
char *browsed_image;

// Keeps its own copy, so the caller may free text afterwards; null clears the line. The old
// message is freed before the copy is made, so text must not be state.message itself.
void set_message(const char *text)
{
    lib_free(state.message);
    state.message = text != nullptr ? lib_strdup(text) : nullptr;
}

// Only clears the flag. The loop in menu_run tests it at the top, so the current frame is still
// finished and flipped.
void close_menu(void) { gp2x_input()->menu_open = 0; }

// A setting that cannot be read counts as 0, which the menu shows as "Off", or as "auto" for the
// frameskip.
int get_setting(const char *name)
{
    int value = 0;
    return resources_get_int(name, &value) < 0 ? 0 : value;
}

void set_flag_setting(const char *name, int value, const char *failure)
{
    if (resources_set_int(name, value) < 0) {
        set_message(failure);
    }
}

void open_browser(int row)
{
    state.browser_open = 1;
    // The choice arrives frames later, so the row has to be remembered for file_chosen.
    state.browser_row = row;
    set_message(nullptr);
    menu_file_browser_open(".");
    gp2x_input_screen_opened();
}

void close_browser(void)
{
    state.browser_open = 0;
    menu_file_browser_close();
}

// The browser's choice reaches the row that asked for it.
void file_chosen(char *path)
{
    // Owns path and frees it at the end, whichever row asked. A successful autostart closes the
    // menu; attaching a disk or cartridge leaves it open.
    const int row = state.browser_row;
    close_browser();
    switch (row) {
    case MENU_ROW_AUTOSTART:
        if (hooks->autostart(path, nullptr) < 0) {
            set_message("Cannot autostart that file.");
        } else {
            close_menu();
        }
        break;
    case MENU_ROW_BROWSE:
        if (menu_image_directory_open(path) < 0) {
            set_message("Not a disk or tape image.");
        } else {
            state.image_directory_open = 1;
            // An image may still be held here from a listing that was cancelled, since cancelling
            // does not free it.
            lib_free(browsed_image);
            browsed_image = lib_strdup(path);
            gp2x_input_screen_opened();
        }
        break;
    case MENU_ROW_ATTACH8:
    case MENU_ROW_ATTACH9:
        // Row 2 gives unit 8 and row 3 gives unit 9.
        if (hooks->attach_disk(row == MENU_ROW_ATTACH8 ? 8 : 9, path) < 0) {
            set_message("Cannot attach that image.");
        }
        break;
    case MENU_ROW_CART_ATTACH:
        if (hooks->attach_cartridge(path) < 0) {
            set_message("Cannot attach that cartridge.");
        }
        break;
    default:
        break;
    }
    lib_free(path);
}

// Starts the chosen program from the image kept in browsed_image, and owns name.
void program_chosen(char *name)
{
    state.image_directory_open = 0;
    menu_image_directory_close();
    // The listing pads names with blanks, which LOAD would take as part of
    // the name.
    for (size_t n = strlen(name); n > 0 && name[n - 1] == ' '; n--) {
        name[n - 1] = '\0';
    }
    if (hooks->autostart(browsed_image, name) < 0) {
        set_message("Cannot autostart that program.");
    } else {
        close_menu();
    }
    // Autostart has just read this string, so it is freed only now. The null keeps a later
    // file_chosen or menu_reset from freeing it twice.
    lib_free(browsed_image);
    browsed_image = nullptr;
    lib_free(name);
}

void save_snapshot(void)
{
    struct stat st;
    if (stat(SNAPSHOT_DIRECTORY, &st) != 0) {
        // The result is not tested: if the directory is still not there, opendir fails in
        // menu_snapshot_number and the -1 below stops the save.
        mkdir(SNAPSHOT_DIRECTORY, 0755);
    }
    const int n = menu_snapshot_number(SNAPSHOT_DIRECTORY);
    if (n < 0) {
        set_message("No free snapshot number in ./snapshots.");
        return;
    }
    // Both files share one number: 7 gives ./snapshots/0007.sna and ./snapshots/screen0007.bmp.
    char *sna = lib_sprintf_alloc("%s/%04d.sna", SNAPSHOT_DIRECTORY, n);
    char *bmp = lib_sprintf_alloc("%s/screen%04d.bmp", SNAPSHOT_DIRECTORY, n);
    const int shot = hooks->save_screenshot(bmp);
    lib_free(bmp);
    if (shot < 0) {
        // The snapshot still goes; the trap tells of both.
        ui_error("%s", "Cannot write the screenshot.");
    }
    // From here sna belongs to menu_snapshot_trap, which frees it; bmp was only needed for the
    // call above.
    interrupt_request_trap(menu_snapshot_trap, sna);
    // The trap reopens the menu whenever a message is set. Clearing it after a good screenshot
    // matters, since an old failure would otherwise bring the menu back after a snapshot that went
    // well.
    set_message(shot < 0 ? "Cannot write the screenshot." : nullptr);
    close_menu();
}

void exit_program(void)
{
    // Saved before the shutdown runs: it detaches the cartridge, which
    // clears the cartridge settings.
    if (hooks->save_settings() < 0) {
        set_message("Cannot save the settings: not leaving.");
        return;
    }
    // The machine's hook calls exit and does not come back; a replacement that returns leads back
    // into the menu loop with the menu still open.
    hooks->exit_program(0);
}

// Acts on the rows that start something. Rows 14 to 24 hold values and fall to the default, so
// they answer to LEFT and RIGHT only.
void select_row(int row)
{
    switch (row) {
    case MENU_ROW_AUTOSTART:
    case MENU_ROW_BROWSE:
    case MENU_ROW_ATTACH8:
    case MENU_ROW_ATTACH9:
    case MENU_ROW_CART_ATTACH:
        open_browser(row);
        break;
    case MENU_ROW_CART_DETACH:
        hooks->detach_cartridge();
        break;
    case MENU_ROW_CART_FREEZE:
        hooks->freeze_cartridge();
        break;
    case MENU_ROW_RESET:
        hooks->reset_machine();
        close_menu();
        break;
    case MENU_ROW_SNAPSHOT:
        save_snapshot();
        break;
    case MENU_ROW_KEYMAPPING:
        state.keymapping_open = 1;
        gp2x_input_screen_opened();
        break;
    case MENU_ROW_EXIT:
        exit_program();
        break;
    default:
        break;
    }
}

void set_port(int pad, int port)
{
    gp2x_input()->port[pad] = port;
}

// LEFT (step -1) or RIGHT (step +1) on a row with a value.
void change_row(int row, int step)
{
    gp2x_input_t *in = gp2x_input();
    // Two-way rows are set, not toggled: LEFT gives off or port 1, RIGHT gives on or port 2, and
    // pressing the same way again changes nothing.
    const int on = step > 0 ? 1 : 0;
    switch (row) {
    case MENU_ROW_PORT_HANDHELD:
        set_port(GP2X_PAD_HANDHELD, on + 1);
        break;
    case MENU_ROW_PORT_USB1:
        // Without that pad the row is inert, in step with the "none" that port_text shows for it.
        if (in->usb_pads >= 1) {
            set_port(GP2X_PAD_USB1, on + 1);
        }
        break;
    case MENU_ROW_PORT_USB2:
        if (in->usb_pads >= 2) {
            set_port(GP2X_PAD_USB2, on + 1);
        }
        break;
    case MENU_ROW_FRAMESKIP: {
        const int rate = get_setting("RefreshRate") + step;
        // A step past either end is dropped and does not wrap: LEFT at 0 would give -1, RIGHT at
        // 50 would give 51.
        if (rate >= 0 && rate <= MENU_FRAMESKIP_MAX) {
            resources_set_int("RefreshRate", rate);
        }
        break;
    }
    case MENU_ROW_WARP:
        set_flag_setting("WarpMode", on, "Cannot change warp mode.");
        break;
    case MENU_ROW_TRUE_DRIVE:
        set_flag_setting("DriveTrueEmulation", on, "Cannot change true drive emulation.");
        break;
    case MENU_ROW_VIRTUAL_DEVICES:
        set_flag_setting("VirtualDevices", on, "Cannot change virtual devices.");
        break;
    case MENU_ROW_SID_ENGINE:
        if (hooks->set_sid_engine(on) < 0) {
            set_message("Cannot change the SID engine.");
        }
        break;
    case MENU_ROW_SCALING:
        // The call below takes no argument, so the new choice has to be stored before it.
        gp2x_display()->scaling = on;
        gp2x_set_display_scaling();
        break;
    case MENU_ROW_CENTRED: {
        gp2x_display_t *d = gp2x_display();
        d->window_x = on ? d->centred_x : d->uncentred_x;
        d->window_y = on ? d->centred_y : d->uncentred_y;
        break;
    }
    case MENU_ROW_CPU_SPEED: {
        const int mhz = state.cpu_mhz + step * MENU_CPU_MHZ_STEP;
        // From 200, RIGHT gives 205; at 280 the result would be 285, so neither the shown number
        // nor the clock changes.
        if (mhz >= MENU_CPU_MHZ_MIN && mhz <= MENU_CPU_MHZ_MAX) {
            state.cpu_mhz = mhz;
            gp2x_set_cpu_clock(mhz);
        }
        break;
    }
    default:
        break;
    }
}

const char *on_off(int value) { return value ? "On" : "Off"; }

const char *port_text(int pad)
{
    const gp2x_input_t *in = gp2x_input();
    // Compares a pad's number with a count, so the USB pads must be numbered from 1: with one pad
    // plugged in, pad 2 is above 1 and shows "none".
    if (pad > in->usb_pads) {
        return "none";
    }
    return in->port[pad] == 1 ? "1" : "2";
}

} // namespace

// Writes the text into buf, cut to size, which must be at least 1 because the terminator is stored
// first. That empty string is the answer for rows without a value.
void menu_row_value(int row, char *buf, size_t size)
{
    const gp2x_display_t *d = gp2x_display();
    buf[0] = '\0';
    switch (row) {
    case MENU_ROW_PORT_HANDHELD:
        snprintf(buf, size, "%s", gp2x_input()->port[GP2X_PAD_HANDHELD] == 1 ? "1" : "2");
        break;
    case MENU_ROW_PORT_USB1:
        snprintf(buf, size, "%s", port_text(GP2X_PAD_USB1));
        break;
    case MENU_ROW_PORT_USB2:
        snprintf(buf, size, "%s", port_text(GP2X_PAD_USB2));
        break;
    case MENU_ROW_FRAMESKIP: {
        const int rate = get_setting("RefreshRate");
        if (rate == 0) {
            snprintf(buf, size, "auto");
        } else {
            snprintf(buf, size, "%d", rate);
        }
        break;
    }
    case MENU_ROW_WARP:
        snprintf(buf, size, "%s", on_off(get_setting("WarpMode")));
        break;
    case MENU_ROW_TRUE_DRIVE:
        snprintf(buf, size, "%s", on_off(get_setting("DriveTrueEmulation")));
        break;
    case MENU_ROW_VIRTUAL_DEVICES:
        snprintf(buf, size, "%s", on_off(get_setting("VirtualDevices")));
        break;
    case MENU_ROW_SID_ENGINE:
        snprintf(buf, size, "%s", hooks->sid_engine_name(get_setting("SidEngine")));
        break;
    case MENU_ROW_SCALING:
        snprintf(buf, size, "%s", d->scaling ? "scaled" : "1:1");
        break;
    case MENU_ROW_CENTRED:
        // There is no flag for this: the row reads "on" only while both coordinates equal the
        // centred origin that change_row or menu_machine_init stored.
        snprintf(buf, size, "%s", d->window_x == d->centred_x && d->window_y == d->centred_y ? "on" : "off");
        break;
    case MENU_ROW_CPU_SPEED:
        snprintf(buf, size, "%dmhz", state.cpu_mhz);
        break;
    default:
        break;
    }
}

namespace {

void draw_rows(uint8_t *page, int pitch)
{
    for (int row = 0; row < MENU_ROWS; row++) {
        char label[MENU_LABEL_CHARS + 1];
        // Padding to 33 characters makes the highlight bar the same width on every row.
        snprintf(label, sizeof label, "%-*s", MENU_LABEL_CHARS, row_labels[row]);
        const int paper = row == state.cursor ? MENU_HIGHLIGHT : MENU_PAPER;
        const int y = MENU_TOP + 8 * row;
        menu_draw_text(page, pitch, MENU_X, y, label, MENU_INK, paper);
        char value[16];
        menu_row_value(row, value, sizeof value);
        // Drawn after the label, whose padding covers this spot too. Column 224 is 24 characters
        // in from 32, which leaves 9 characters up to the end of the bar.
        if (value[0] != '\0') {
            menu_draw_text(page, pitch, VALUE_X, y, value, MENU_INK, paper);
        }
    }
    char line[MENU_LABEL_CHARS + 1];
    // Padded even when there is no message, so the blanks cover an earlier one. The buffer cuts
    // longer text to 33 characters.
    snprintf(line, sizeof line, "%-*s", MENU_LABEL_CHARS, state.message != nullptr ? state.message : "");
    menu_draw_clipped(page, pitch, MENU_X, MESSAGE_Y, line, MENU_INK, MENU_PAPER, 0);
}

// The cursor steps over the blank separator rows; it stays where it is
// when no labelled row lies that way.
void move_cursor(int step)
{
    // From row 6, stepping down passes 7 and 8 and lands on 9. At row 0, stepping up ends the loop
    // at once, so the cursor does not wrap.
    for (int row = state.cursor + step; row >= 0 && row < MENU_ROWS; row += step) {
        if (row_labels[row][0] != '\0') {
            state.cursor = row;
            return;
        }
    }
}

// The sub-screens take the frame while open: 1 when one did.
int sub_screen(uint8_t *page)
{
    // The screens are tested in a fixed order and one at most runs per frame. The frame in which a
    // screen closes still counts as taken, so the main menu reads events again only from the next
    // one.
    if (state.keymapping_open) {
        if (menu_keymapping(page) == 1) {
            state.keymapping_open = 0;
        }
        return 1;
    }
    if (state.image_directory_open) {
        char *name = nullptr;
        const int r = menu_image_directory(page, &name);
        if (r == 1) {
            program_chosen(name);
        } else if (r < 0) {
            // Cancelling goes back to the main menu, not to the file browser, which was closed
            // when the image was chosen.
            state.image_directory_open = 0;
            menu_image_directory_close();
        }
        return 1;
    }
    if (state.browser_open) {
        char *path = nullptr;
        const int r = menu_file_browser(page, &path);
        if (r == 1) {
            file_chosen(path);
        } else if (r < 0) {
            close_browser();
        }
        return 1;
    }
    return 0;
}

} // namespace

void menu_set_hooks(const menu_hooks_t *new_hooks) { hooks = new_hooks != nullptr ? new_hooks : &machine_hooks; }

const menu_hooks_t *menu_hooks(void) { return hooks; }

const menu_hooks_t *menu_machine_hooks(void) { return &machine_hooks; }

const menu_state_t *menu_state(void) { return &state; }

void menu_reset(void)
{
    close_browser();
    menu_image_directory_close();
    lib_free(browsed_image);
    browsed_image = nullptr;
    // Has to come before the assignment below, which overwrites the pointer with null and would
    // leak the string. The hooks table is left as it is.
    lib_free(state.message);
    state = start_state();
}

void menu_run(uint16_t, void *)
{
    vsync_restart_speed_measurement();
    while (gp2x_input()->menu_open) {
        // Frame pacing, which polls the stop requests, stands still too.
        archdep_signal_poll();
        // This way out does not go through exit_program, so the settings are not saved here and a
        // failed save cannot hold it up.
        if (platform_quit_requested()) {
            exit(0);
        }
        gp2x_timer_delay(FRAME_MS);
        gp2x_input_poll();
        menu_draw_main(gp2x_video_back_page());
        gp2x_video_flip();
    }
    // SELECT leaves the keymapping screen with the menu, so the next SELECT
    // opens the main menu again.
    state.keymapping_open = 0;
}

void menu_draw_main(uint8_t *page)
{
    const int pitch = gp2x_display()->width;
    // An open sub-screen gets the events untouched, so a press meant for it cannot also move the
    // cursor or start a row here.
    if (sub_screen(page)) {
        return;
    }
    gp2x_events_t &ev = gp2x_input()->ev;
    // Each flag is cleared as it is taken, so one press acts once.
    if (ev.up) {
        ev.up = 0;
        move_cursor(-1);
    }
    if (ev.down) {
        ev.down = 0;
        move_cursor(+1);
    }
    if (ev.left) {
        ev.left = 0;
        change_row(state.cursor, -1);
    }
    if (ev.right) {
        ev.right = 0;
        change_row(state.cursor, +1);
    }
    if (ev.select) {
        ev.select = 0;
        select_row(state.cursor);
    }
    // The row just selected may have opened a screen, which draws itself from the next frame on.
    // The image directory needs no test, since it opens only from file_chosen, inside sub_screen.
    if (state.browser_open || state.keymapping_open) {
        return;
    }
    draw_rows(page, pitch);
}

void menu_machine_init(void)
{
    gp2x_display_t *d = gp2x_display();
    d->centred_x = 136;
    d->centred_y = 32;
    d->uncentred_x = 104;
    d->uncentred_y = 16;
    // Starts centred, so the "Display centred" row reads "on" until it is changed.
    d->window_x = d->centred_x;
    d->window_y = d->centred_y;
    d->video_on = 1;
    // Taken from the machine's own table, so a table given to menu_set_hooks does not change this
    // call.
    menu_vkbd_set_shift_hook(machine_hooks.left_shift);
}

void menu_machine_shutdown(void)
{
    menu_reset();
}

void menu_snapshot_trap(uint16_t, void *data)
{
    char *name = static_cast<char *>(data);
    if (hooks->write_snapshot(name) < 0) {
        char *text = lib_sprintf_alloc("Cannot write snapshot %s.", name);
        ui_error("%s", text);
        // Replaces a screenshot message if there was one; set_message copies, so text can be freed
        // right after.
        set_message(text);
        lib_free(text);
    }
    // The message may come from the failed write above or from the screenshot in save_snapshot;
    // either one brings the menu back.
    if (state.message != nullptr) {
        // Back into the menu, where the message shows.
        gp2x_input()->menu_open = 1;
    }
    lib_free(name);
}

// Marks each number that a snapshot or a screenshot already uses, then takes the first gap: with
// 0000.sna and screen0001.bmp present the result is 2.
int menu_snapshot_number(const char *directory)
{
    DIR *dir = opendir(directory);
    if (dir == nullptr) {
        return -1;
    }
    std::vector<bool> used(SNAPSHOT_NUMBERS, false);
    for (const dirent *d = readdir(dir); d != nullptr; d = readdir(dir)) {
        int n = -1;
        // Stays 0 unless the scan gets through the extension, because %n comes last in the
        // pattern. For "0012.sna" it becomes 8; "12.sna" gives 6 and is passed over.
        int end = 0;
        // Exactly four digits before the extension, as the names are made.
        if ((sscanf(d->d_name, "%4d.sna%n", &n, &end) == 1 && end == 8 && strlen(d->d_name) == 8) ||
            (sscanf(d->d_name, "screen%4d.bmp%n", &n, &end) == 1 && end == 14 && strlen(d->d_name) == 14)) {
            // The scan accepts a sign as one of its four characters: "-001.sna" passes the length
            // tests with n = -1, which must not be used as an index.
            if (n >= 0 && n < SNAPSHOT_NUMBERS) {
                used[static_cast<size_t>(n)] = true;
            }
        }
    }
    closedir(dir);
    // Counting up from 0 means the number of a deleted pair is used again before higher ones.
    for (int n = 0; n < SNAPSHOT_NUMBERS; n++) {
        if (!used[static_cast<size_t>(n)]) {
            return n;
        }
    }
    return -1;
}
