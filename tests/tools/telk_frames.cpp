// telk_frames FRAMES OUTPUT [option ...]: runs the program with the given
// options until the front end has shown FRAMES frames, then writes the
// shown page to OUTPUT as a binary PGM whose grey values are the palette
// indexes, and ends the program normally (status 0, the shutdown list
// runs). A start that fails ends with the program's own status.
#include <cstdio>
#include <cstdlib>

#include "core/init.h"
#include "frontend/gp2x_canvas.h"
#include "platform/platform.h"

namespace {

long frames_wanted;
long frames_shown;
const char *output_name;

void after_flip()
{
    if (++frames_shown < frames_wanted) {
        return;
    }
    const int w = platform_shown_width();
    const int h = platform_shown_height();
    FILE *f = fopen(output_name, "wb");
    if (f == nullptr || fprintf(f, "P5\n%d %d\n255\n", w, h) < 0 ||
        fwrite(platform_shown_page(), 1, static_cast<size_t>(w) * static_cast<size_t>(h), f) !=
            static_cast<size_t>(w) * static_cast<size_t>(h) ||
        fclose(f) != 0) {
        fprintf(stderr, "telk_frames: cannot write %s\n", output_name);
        exit(3);
    }
    exit(0);
}

gp2x_canvas_hooks_t hooks = {};

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3 || (frames_wanted = strtol(argv[1], nullptr, 10)) < 1) {
        fprintf(stderr, "usage: %s FRAMES OUTPUT [option ...]\n", argv[0]);
        return 2;
    }
    output_name = argv[2];
    hooks.flipped = after_flip;
    gp2x_canvas_set_hooks(&hooks);
    // The program name moves into the place of the two arguments.
    argv[2] = argv[0];
    return main_program(argc - 2, argv + 2);
}
