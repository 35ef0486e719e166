// Program entry; the start-up sequence lives in main_program.
#include "core/init.h"

int main(int argc, char **argv)
{
    return main_program(argc, argv);
}
