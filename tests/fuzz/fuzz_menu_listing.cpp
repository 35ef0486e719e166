// Image listings as the menu's image directory shows them: any lines (the
// names come from the image) are drawn and picked from without harm, and a
// picked name is at most 32 characters of its line.
// fuzz-runs: 3000
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/lib.h"
#include "frontend/gp2x_input.h"
#include "frontend/menu.h"
#include "platform/gp2x.h"

namespace {

std::vector<std::string> lines;

char **list_image(const char *)
{
    char **out = lib_new_array<char *>(lines.size() + 1);
    for (size_t i = 0; i < lines.size(); i++) {
        out[i] = lib_strdup(lines[i].c_str());
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static menu_hooks_t hooks = *menu_machine_hooks();
    hooks.list_image = list_image;
    menu_set_hooks(&hooks);

    // The first byte drives the cursor, the rest are the lines.
    const uint8_t moves = size > 0 ? data[0] : 0;
    lines.clear();
    std::string line;
    for (size_t i = 1; i < size; i++) {
        if (data[i] == '\n' || data[i] == '\0') {
            lines.push_back(line);
            line.clear();
        } else {
            line.push_back(static_cast<char>(data[i]));
        }
    }
    lines.push_back(line);

    if (menu_image_directory_open("image") != 0) {
        abort();
    }
    gp2x_events_t &ev = gp2x_input()->ev;
    for (int frame = 0; frame < 2; frame++) {
        ev.down = (moves >> frame) & 1;
        ev.right = (moves >> (frame + 2)) & 1;
        ev.up = (moves >> (frame + 4)) & 1;
        ev.left = (moves >> (frame + 6)) & 1;
        char *chosen = nullptr;
        if (menu_image_directory(gp2x_video_back_page(), &chosen) != 0) {
            abort();
        }
    }
    ev.select = 1;
    char *chosen = nullptr;
    const int r = menu_image_directory(gp2x_video_back_page(), &chosen);
    if (r == 1) {
        if (chosen == nullptr || strlen(chosen) > 32) {
            abort();
        }
    } else if (r != 0 || chosen != nullptr) {
        abort();
    }
    lib_free(chosen);
    menu_image_directory_close();
    menu_set_hooks(nullptr);
    return 0;
}
