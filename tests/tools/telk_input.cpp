// telk_input SCRIPT OUTPUT [option ...]: runs the program with the given
// options on the handheld kit's memory back end and plays a script of
// input against it, one line per step, each at a frame the front end has
// shown:
//   FRAME key CODE 0|1     a host key (Linux key code) released or pressed
//   FRAME buttons WORD     the handheld's button word (decimal or 0x hex)
//   FRAME port2            writes "FRAME port2 VALUE" (hex): what CIA1's
//                          port A reads of control port 2 then
//   FRAME quit             ends the program normally (status 0)
// Steps run in the order given; FRAME counts the frames shown so far.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/init.h"
#include "frontend/gp2x_canvas.h"
#include "machine/c64cia.h"
#include "platform/platform.h"

namespace {

struct step_t {
    long frame;
    std::string what;
    long a;
    long b;
};

std::vector<step_t> steps;
size_t next_step;
long frames_shown;
FILE *output;

void after_flip()
{
    frames_shown++;
    while (next_step < steps.size() && steps[next_step].frame <= frames_shown) {
        const step_t &s = steps[next_step++];
        if (s.what == "key") {
            platform_key_event(static_cast<int>(s.a), static_cast<int>(s.b));
        } else if (s.what == "buttons") {
            platform_set_buttons(0, static_cast<uint32_t>(s.a));
        } else if (s.what == "port2") {
            fprintf(output, "%ld port2 %02x\n", s.frame, cia1_peek(0xDC00));
            fflush(output);
        } else if (s.what == "quit") {
            if (fclose(output) != 0) {
                exit(3);
            }
            exit(0);
        }
    }
}

gp2x_canvas_hooks_t hooks = {};

bool read_script(const char *name)
{
    FILE *f = fopen(name, "r");
    if (f == nullptr) {
        return false;
    }
    char line[256];
    while (fgets(line, sizeof line, f) != nullptr) {
        char what[32] = "";
        step_t s{};
        const int n = sscanf(line, "%ld %31s %li %li", &s.frame, what, &s.a, &s.b);
        if (n < 2) {
            continue;
        }
        s.what = what;
        steps.push_back(s);
    }
    fclose(f);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3 || !read_script(argv[1])) {
        fprintf(stderr, "usage: %s SCRIPT OUTPUT [option ...]\n", argv[0]);
        return 2;
    }
    output = fopen(argv[2], "w");
    if (output == nullptr) {
        fprintf(stderr, "telk_input: cannot write %s\n", argv[2]);
        return 2;
    }
    if (platform_select(PLATFORM_MEMORY) < 0) {
        return 2;
    }
    hooks.flipped = after_flip;
    gp2x_canvas_set_hooks(&hooks);
    // The program name moves into the place of the two arguments.
    argv[2] = argv[0];
    return main_program(argc - 2, argv + 2);
}
