/*
 * standin_monitor.cpp - Machine-code monitor: stand-in until the monitor is
 * built.
 *
 * No checkpoint or step is ever armed, so the CPU loops never stop for
 * the monitor; entering it only says that it is not there. The stop
 * request and the I/O register lists work as the real ones do.
 */
#include <csignal>

#include "core/lib.h"
#include "core/log.h"
#include "monitor/monitor.h"

int mon_mask[NUM_MEMSPACES];
MEMSPACE mon_current_space;
checkpoint_list_t *mon_breakpoints[NUM_MEMSPACES];
mon_watch_flags_t mon_watch_flags;

namespace {

volatile sig_atomic_t abort_requested;

} // namespace

int mon_cmdline_options_init(void)
{
    return 0;
}

void mon_init(monitor_interface_t *, monitor_interface_t *[], monitor_cpu_type_t **)
{
}

void mon_init_cpu_type_6502(monitor_cpu_type_t *cpu_type)
{
    *cpu_type = monitor_cpu_type_t{};
    cpu_type->cpu_type = 0;
}

void mon_shutdown(void)
{
}

void mon_enter(unsigned int)
{
    log_message(LOG_DEFAULT, "The monitor is not available.");
}

void mon_abort(void)
{
    abort_requested = 1;
}

int mon_abort_requested(void)
{
    return abort_requested;
}

void mon_abort_clear(void)
{
    abort_requested = 0;
}

int mon_check_checkpoint(MEMSPACE, unsigned int, checkpoint_list_t *)
{
    return 0;
}

void mon_check_step(unsigned int)
{
}

void mon_check_watch_queues(unsigned int)
{
}

void mon_step_over_interrupt(void)
{
}

int mon_take_registers_changed(MEMSPACE)
{
    return 0;
}

void mon_watch_push_load(unsigned int, MEMSPACE)
{
}

void mon_watch_push_store(unsigned int, MEMSPACE)
{
}

void mon_ioreg_add_list(mon_ioreg_list_t **list, const char *name, unsigned int start, unsigned int end)
{
    mon_ioreg_list_t *entry = lib_new_array<mon_ioreg_list_t>(1);
    entry->name = name;
    entry->start = start;
    entry->end = end;
    mon_ioreg_list_t **tail = list;
    while (*tail != nullptr) {
        tail = &(*tail)->next;
    }
    *tail = entry;
}
