/*
 * debug.cpp - the debug component: whether fatal signals are left to the
 * system so that it can write a core file ("DoCoreDump").
 */
#include "core/debug.h"

#include "core/resources.h"

namespace {

int do_core_dumps;
unsigned int debug_cycles_per_line;
unsigned int debug_lines_per_frame;

const resource_int_t resources_int[] = {
    {"DoCoreDump", 0, RES_EVENT_NO, 0, &do_core_dumps, debug_set_core_dump, nullptr},
    RESOURCE_INT_LIST_END
};

} // namespace

int debug_set_core_dump(int value, void *)
{
    do_core_dumps = value;
    return 0;
}

int debug_register_settings(void)
{
    return resources_register_int(resources_int);
}

int debug_resources_init(void)
{
    return debug_register_settings();
}

int debug_core_dump_wanted(void)
{
    return do_core_dumps;
}

void debug_set_machine_parameter(unsigned int cycles_per_line, unsigned int lines_per_frame)
{
    debug_cycles_per_line = cycles_per_line;
    debug_lines_per_frame = lines_per_frame;
}
