/*
 * standin_monitor.cpp - Machine-code monitor: checkpoints, stand-in until
 * they are built.
 *
 * No checkpoint is ever armed, so the CPU loops never stop for one.
 */
#include "monitor/mon_internal.h"

int mon_check_checkpoint(MEMSPACE, unsigned int, checkpoint_list_t *)
{
    return 0;
}

int mon_breakpoint_set(unsigned int, unsigned int, int, int, int, int)
{
    mon_out("Breakpoints are not available yet.\n");
    return -1;
}
