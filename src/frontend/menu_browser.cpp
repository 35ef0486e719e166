/*
 * menu_browser.cpp - the menu's file browser and image directory.
 *
 * The browser lists one host directory at a time, directories first, and
 * keeps its path canonical (no "." or ".." parts, no doubled "/"), so a
 * path handed on is the file the user saw. Names come from the disk and
 * are drawn cut to the screen. The unpacker runs without a shell, the
 * archive one argument of its own, and never with the option that lets
 * "../" members out of the target directory.
 */
#include "frontend/menu.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/archdep.h"
#include "core/lib.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/util.h"
#include "frontend/gp2x_canvas.h"
#include "frontend/gp2x_input.h"
#include "frontend/menu_text.h"

namespace {

constexpr int LIST_X = 32;
constexpr int LIST_TOP = 16;
constexpr int BROWSER_ROWS = 25;
constexpr int IMAGE_FILE_ROWS = 24;
constexpr int PAGE_STEP = 10;
constexpr size_t QUOTED_NAME_MAX = 32;
constexpr const char *UNPACK_DIRECTORY = "./tmp";
constexpr const char *DIR_PREFIX = "<DIR> ";
constexpr const char *BROWSER_FOOTER = "B=load/browse, Y=unzip";

char *unzip_program;

int set_unzip_program(const char *value, void *)
{
    util_string_set(&unzip_program, value);
    return 0;
}

const resource_string_t menu_string_resources[] = {
    {"UnzipProgram", "unzip", RES_EVENT_NO, nullptr, &unzip_program, set_unzip_program, nullptr},
    RESOURCE_STRING_LIST_END,
};

// A list cursor with the first line shown.
struct list_view_t {
    int cursor = 0;
    int first = 0;
};

// Moves the cursor on this frame's up/down (one) and left/right (ten)
// events within count entries; the shown window follows it.
void list_navigate(list_view_t &view, int count, int rows)
{
    gp2x_events_t &ev = gp2x_input()->ev;
    if (ev.up) {
        ev.up = 0;
        view.cursor--;
    }
    if (ev.down) {
        ev.down = 0;
        view.cursor++;
    }
    if (ev.left) {
        ev.left = 0;
        view.cursor -= PAGE_STEP;
    }
    if (ev.right) {
        ev.right = 0;
        view.cursor += PAGE_STEP;
    }
    view.cursor = std::clamp(view.cursor, 0, std::max(count - 1, 0));
    if (view.cursor < view.first) {
        view.first = view.cursor;
    }
    if (view.cursor >= view.first + rows) {
        view.first = view.cursor - rows + 1;
    }
}

// A host file name as the painter draws it: the signs the character set
// holds below the letters (where ASCII has them among the capitals' block,
// which the set fills with graphics) go to those glyphs; "_" shows as the
// left arrow, the sign the machine types for it.
std::string host_name_text(const char *name)
{
    std::string text(name);
    for (char &c : text) {
        switch (c) {
        case '[': c = '\x1b'; break;
        case ']': c = '\x1d'; break;
        case '^': c = '\x1e'; break;
        case '_': c = '\x1f'; break;
        default: break;
        }
    }
    return text;
}

// Takes the event: 1 when it was set.
int take(int &event)
{
    const int was = event;
    event = 0;
    return was != 0;
}

// ---- browser -------------------------------------------------------------------

struct browser_t {
    std::string directory;
    std::vector<menu_entry_t> entries;
    list_view_t view;
    std::string footer;          // the help line, or what went wrong
};

browser_t browser;

void free_entries()
{
    for (menu_entry_t &e : browser.entries) {
        lib_free(e.name);
    }
    browser.entries.clear();
}

// The canonical form of path, or "" when it cannot be resolved.
std::string canonical(const char *path)
{
    char *resolved = realpath(path, nullptr);
    if (resolved == nullptr) {
        return {};
    }
    std::string out(resolved);
    free(resolved);
    return out;
}

// Appended in place: GCC 12 warns falsely (-Wrestrict) about the
// temporaries of a "/" + name expression.
std::string join(const std::string &directory, const char *name)
{
    std::string path = directory;
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    path += name;
    return path;
}

void read_directory()
{
    free_entries();
    browser.view = {};
    DIR *dir = opendir(browser.directory.c_str());
    if (dir == nullptr) {
        printf("error opening directory %s\n", browser.directory.c_str());
        return;
    }
    while (browser.entries.size() < MENU_BROWSER_MAX_ENTRIES) {
        const dirent *d = readdir(dir);
        if (d == nullptr) {
            break;
        }
        struct stat st;
        const std::string path = join(browser.directory, d->d_name);
        const int is_dir = stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        browser.entries.push_back({lib_strdup(d->d_name), !is_dir});
    }
    closedir(dir);
    menu_sort_entries(browser.entries.data(), browser.entries.size(), 1);
}

// Shows directory (canonical); 0, or -1 when it does not resolve (the
// browser stays where it was).
int change_directory(const char *directory)
{
    std::string resolved = canonical(directory);
    if (resolved.empty()) {
        printf("error opening directory %s\n", directory);
        return -1;
    }
    browser.directory = std::move(resolved);
    browser.footer = BROWSER_FOOTER;
    read_directory();
    return 0;
}

// Text cut to the menu's box (as wide as its rows, or the screen when that
// is narrower) and padded with blanks to the box's edge, so a short line
// leaves nothing of an old one and the highlight ends where the menu's does.
void draw_line(uint8_t *page, int pitch, int y, const char *text, int paper, int screen_codes)
{
    const size_t chars = static_cast<size_t>(std::clamp((pitch - LIST_X) / 8, 0, static_cast<int>(MENU_LABEL_CHARS)));
    std::string line(text, strnlen(text, chars));
    line.resize(chars, ' ');
    menu_draw_clipped(page, pitch, LIST_X, y, line.c_str(), MENU_INK, paper, screen_codes);
}

void unpack_under_cursor()
{
    const menu_entry_t &e = browser.entries[static_cast<size_t>(browser.view.cursor)];
    const std::string path = join(browser.directory, e.name);
    const int status = menu_unpack(path.c_str(), UNPACK_DIRECTORY);
    // unzip's 1 means warnings only: the members were unpacked.
    if (status != 0 && status != 1) {
        browser.footer = "Unpacking failed.";
        return;
    }
    if (change_directory(UNPACK_DIRECTORY) < 0) {
        browser.footer = "Unpacking failed.";
    }
}

// ---- image directory ---------------------------------------------------------

struct image_directory_t {
    std::vector<std::string> lines;     // the header, then one per file
    list_view_t view;
};

image_directory_t image_dir;

} // namespace

// ---- settings ------------------------------------------------------------------

int menu_resources_init(void)
{
    return resources_register_string(menu_string_resources);
}

void menu_resources_shutdown(void)
{
    lib_free(unzip_program);
    unzip_program = nullptr;
}

// ---- shared drawing ---------------------------------------------------------------

void menu_draw_clipped(uint8_t *page, int pitch, int x, int y, const char *text, int ink, int paper,
                       int screen_codes)
{
    const int room = (pitch - x) / 8;
    if (room <= 0 || text == nullptr) {
        return;
    }
    std::string cut(text, strnlen(text, static_cast<size_t>(room)));
    if (screen_codes) {
        menu_draw_screen_codes(page, pitch, x, y, cut.c_str(), ink, paper);
    } else {
        menu_draw_text(page, pitch, x, y, cut.c_str(), ink, paper);
    }
}

// ---- browser -------------------------------------------------------------------

void menu_sort_entries(menu_entry_t *entries, size_t count, int directories_first)
{
    std::stable_sort(entries, entries + count, [directories_first](const menu_entry_t &a, const menu_entry_t &b) {
        if (directories_first && a.is_file != b.is_file) {
            return !a.is_file;
        }
        return strcmp(a.name, b.name) < 0;
    });
}

int menu_file_browser_open(const char *directory)
{
    menu_file_browser_close();
    if (change_directory(directory) < 0) {
        // Somewhere to stand: the list stays empty.
        browser.directory = directory;
        browser.footer = BROWSER_FOOTER;
        return -1;
    }
    return 0;
}

void menu_file_browser_close(void)
{
    free_entries();
    browser.directory.clear();
    browser.view = {};
}

const char *menu_file_browser_directory(void) { return browser.directory.c_str(); }

const menu_entry_t *menu_file_browser_entries(size_t *count)
{
    *count = browser.entries.size();
    return browser.entries.data();
}

int menu_file_browser(uint8_t *page, char **chosen)
{
    const int pitch = gp2x_display()->width;
    const int count = static_cast<int>(browser.entries.size());
    list_navigate(browser.view, count, BROWSER_ROWS);

    for (int row = 0; row < BROWSER_ROWS; row++) {
        const int i = browser.view.first + row;
        std::string text;
        if (i < count) {
            const menu_entry_t &e = browser.entries[static_cast<size_t>(i)];
            text = host_name_text(e.name);
            if (!e.is_file) {
                text.insert(0, DIR_PREFIX);
            }
        }
        draw_line(page, pitch, LIST_TOP + 8 * row, text.c_str(), i == browser.view.cursor && i < count
                  ? MENU_HIGHLIGHT : MENU_PAPER, 0);
    }
    draw_line(page, pitch, LIST_TOP + 8 * BROWSER_ROWS, browser.footer.c_str(), MENU_PAPER, 0);

    gp2x_events_t &ev = gp2x_input()->ev;
    if (take(ev.x)) {
        return -1;
    }
    // Nothing to act on in an empty list.
    if (take(ev.select) && count > 0) {
        const menu_entry_t &e = browser.entries[static_cast<size_t>(browser.view.cursor)];
        const std::string path = join(browser.directory, e.name);
        if (e.is_file) {
            *chosen = lib_strdup(path.c_str());
            return 1;
        }
        if (change_directory(path.c_str()) < 0) {
            browser.footer = "Cannot open that directory.";
        }
        return 0;
    }
    if (take(ev.y) && count > 0) {
        unpack_under_cursor();
    }
    return 0;
}

namespace {

// Removes the symbolic links under dir that lead out of it (or nowhere
// that can be told): an archive unpacked for browsing must not reach any
// file beyond its own folder.
void remove_links_leading_out(const char *dir)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path root = fs::canonical(dir, ec);
    if (ec) {
        return;
    }
    std::vector<fs::path> out;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code link_ec;
        if (!it->is_symlink(link_ec)) {
            continue;
        }
        // Where the link points, resolved through what exists of the way
        // (a link to a file not there yet counts where it would be).
        fs::path target = fs::read_symlink(it->path(), link_ec);
        if (!link_ec) {
            target = fs::weakly_canonical(it->path().parent_path() / target, link_ec);
        }
        const auto [r, t] = std::mismatch(root.begin(), root.end(), target.begin(), target.end());
        (void)t;
        if (link_ec || r != root.end()) {
            out.push_back(it->path());
        }
    }
    for (const fs::path &link : out) {
        std::error_code rm_ec;
        if (fs::remove(link, rm_ec)) {
            log_warning(LOG_DEFAULT, "Removed `%s': a link from the archive out of `%s'.", link.c_str(), root.c_str());
        }
    }
}

} // namespace

int menu_unpack(const char *archive, const char *target_directory)
{
    const char *program = unzip_program != nullptr && *unzip_program != '\0' ? unzip_program : "unzip";
    char *argv[] = {
        lib_strdup(program), lib_strdup("-o"), lib_strdup("-d"), lib_strdup(target_directory),
        archdep_spawn_argument(archive), nullptr,
    };
    const int status = archdep_spawn(program, argv, nullptr, nullptr);
    for (char *arg : argv) {
        lib_free(arg);
    }
    // unzip restores the links an archive holds; also after a partial run.
    remove_links_leading_out(target_directory);
    if (status == 255) {
        log_error(LOG_DEFAULT, "Cannot run `%s' to unpack `%s'.", program, archive);
    }
    return status < 0 ? -1 : status;
}

// ---- image directory ---------------------------------------------------------

int menu_image_directory_open(const char *image_path)
{
    menu_image_directory_close();
    char **lines = menu_hooks()->list_image(image_path);
    if (lines == nullptr) {
        return -1;
    }
    for (char **l = lines; *l != nullptr; l++) {
        image_dir.lines.emplace_back(*l);
        lib_free(*l);
    }
    lib_free(lines);
    if (image_dir.lines.empty()) {
        image_dir.lines.emplace_back("");
    }
    return 0;
}

void menu_image_directory_close(void)
{
    image_dir.lines.clear();
    image_dir.view = {};
}

int menu_image_directory(uint8_t *page, char **chosen)
{
    const int pitch = gp2x_display()->width;
    const int files = static_cast<int>(image_dir.lines.size()) - 1;
    list_navigate(image_dir.view, files, IMAGE_FILE_ROWS);

    draw_line(page, pitch, LIST_TOP, image_dir.lines.empty() ? "" : image_dir.lines[0].c_str(), MENU_PAPER, 1);
    for (int row = 0; row < IMAGE_FILE_ROWS; row++) {
        const int i = image_dir.view.first + row;
        const int y = LIST_TOP + 8 + 8 * row;
        if (files <= 0 && row == 0) {
            draw_line(page, pitch, y, "(EMPTY IMAGE.)", MENU_PAPER, 0);
        } else if (i < files) {
            draw_line(page, pitch, y, image_dir.lines[static_cast<size_t>(i) + 1].c_str(),
                      i == image_dir.view.cursor ? MENU_HIGHLIGHT : MENU_PAPER, 1);
        } else {
            draw_line(page, pitch, y, "", MENU_PAPER, 0);
        }
    }

    gp2x_events_t &ev = gp2x_input()->ev;
    if (take(ev.x)) {
        return -1;
    }
    if (take(ev.select) && files > 0) {
        char *name = menu_quoted_name(image_dir.lines[static_cast<size_t>(image_dir.view.cursor) + 1].c_str());
        if (name != nullptr) {
            *chosen = name;
            return 1;
        }
    }
    return 0;
}

char *menu_quoted_name(const char *line)
{
    const char *open = line != nullptr ? strchr(line, '"') : nullptr;
    if (open == nullptr) {
        return nullptr;
    }
    open++;
    const char *close = strchr(open, '"');
    size_t length = close != nullptr ? static_cast<size_t>(close - open) : strlen(open);
    length = std::min(length, QUOTED_NAME_MAX);
    char *name = lib_new_array<char>(length + 1);
    memcpy(name, open, length);
    name[length] = '\0';
    return name;
}
