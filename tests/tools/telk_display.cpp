// telk_display [option ...]: runs the program on the handheld kit's memory
// back end, which records whether its display (the window) was opened, and
// ends the program normally after the first shown frame. At the very end
// it prints "display opened N" on standard error, N being how often the
// display was opened; the exit status is the program's own.
#include <cstdio>
#include <cstdlib>

#include "core/init.h"
#include "frontend/gp2x_canvas.h"
#include "platform/platform.h"

namespace {

void report()
{
    fprintf(stderr, "display opened %d\n", platform_display_open_count());
}

void after_flip()
{
    exit(0);
}

gp2x_canvas_hooks_t hooks = {};

} // namespace

int main(int argc, char **argv)
{
    if (platform_select(PLATFORM_MEMORY) < 0) {
        return 2;
    }
    // Registered before the program's exit handler, so it runs after it.
    atexit(report);
    hooks.flipped = after_flip;
    gp2x_canvas_set_hooks(&hooks);
    return main_program(argc, argv);
}
