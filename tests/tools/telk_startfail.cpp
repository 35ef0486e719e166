// telk_startfail LABEL [option ...]: runs the program's start-up with the
// registration of the component labelled LABEL failing, so tests can follow
// a failed start through the exit handler and the shutdown list.
#include <cstdio>

#include "core/init.h"

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s LABEL [option ...]\n", argv[0]);
        return 2;
    }
    init_set_failing_component_for_tests(argv[1]);
    // The program name moves into the label's place.
    argv[1] = argv[0];
    return main_program(argc - 1, argv + 1);
}
