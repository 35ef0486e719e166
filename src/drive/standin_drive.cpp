/*
 * standin_drive.cpp - the drive parts not built yet: the parallel cable and
 * its drive expansions. The cable reads back what the computer drives.
 */
#include <cstdint>

#include "drive/drive.h"
#include "drive/parallel.h"

namespace {

uint8_t parallel_cable_cpu_value = 0xFF;

} // namespace

int c64exp_resources_init(void)
{
    return 0;
}

void c64exp_resources_shutdown(void)
{
}

int c64exp_cmdline_options_init(void)
{
    return 0;
}

void c64exp_init(drive_context_t *)
{
}

void c64exp_reset(drive_context_t *)
{
}

void c64exp_mem_init(drive_context_t *, unsigned int)
{
}

void c64_iec_init(void)
{
}

void c64_fastserial_init(void)
{
}

// ---- parallel cable --------------------------------------------------------

void parallel_cable_cpu_execute(void)
{
}

void parallel_cable_cpu_pulse(void)
{
}

uint8_t parallel_cable_cpu_read(void)
{
    return parallel_cable_cpu_value;
}

void parallel_cable_cpu_undump(uint8_t data)
{
    parallel_cable_cpu_value = data;
}

void parallel_cable_cpu_write(uint8_t data)
{
    parallel_cable_cpu_value = data;
}
