/*
 * standin_drive.cpp - the drive parts not built yet: the parallel cable and
 * its drive expansions, and the IEEE-488 drive family. The cable reads
 * back what the computer drives; no IEEE-488 model is offered.
 */
#include <cstdint>

#include "drive/drive.h"
#include "drive/ieeedrive.h"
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

// ---- IEEE-488 drive family --------------------------------------------------

int ieeedrive_resources_init(void) { return 0; }
void ieeedrive_resources_shutdown(void) {}
int ieeedrive_cmdline_options_init(void) { return 0; }
void ieeedrive_init(drive_context_t *) {}
void ieeedrive_shutdown(drive_context_t *) {}
void ieeedrive_reset(drive_context_t *) {}
void ieeedrive_mem_init(drive_context_t *, unsigned int) {}
void ieeedrive_setup_context(drive_context_t *) {}
void ieeedrive_rom_load_all(void) {}
void ieeedrive_rom_copy_to_drive(unsigned int) {}
int ieeedrive_rom_read(unsigned int, uint16_t, uint8_t *) { return -1; }
int ieeedrive_rom_check_loaded(unsigned int) { return -1; }
void ieeedrive_rom_checksum(unsigned int) {}
int ieeedrive_snapshot_read(drive_context_t *, struct snapshot_s *) { return 0; }
int ieeedrive_snapshot_write(drive_context_t *, struct snapshot_s *) { return 0; }
int ieeedrive_image_attach(disk_image_t *, unsigned int) { return -1; }
int ieeedrive_image_detach(disk_image_t *, unsigned int) { return -1; }
