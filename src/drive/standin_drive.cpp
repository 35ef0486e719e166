/*
 * standin_drive.cpp - True drive emulation: stand-in until the drives are
 * built.
 *
 * The four drive contexts exist with their unit numbers, "Drive8Type" to
 * "Drive11Type" store their values, and the IEC bus and parallel cable
 * answer with what the computer itself drives: no drive CPU ever runs.
 */
#include <cstdint>

#include "core/lib.h"
#include "core/resources.h"
#include "drive/drive.h"
#include "drive/drivetypes.h"
#include "drive/iecbus.h"
#include "drive/iecdrive.h"
#include "drive/ieeedrive.h"
#include "drive/parallel.h"


drive_context_t *drive_context[DRIVE_NUM];
iecbus_t iecbus;

namespace {

int drive_type[DRIVE_NUM];
uint8_t parallel_cable_cpu_value = 0xFF;

int set_drive_type(int value, void *param)
{
    drive_type[reinterpret_cast<intptr_t>(param)] = value;
    return 0;
}

} // namespace

void drive_contexts_allocate(void)
{
    for (unsigned int i = 0; i < DRIVE_NUM; i++) {
        if (drive_context[i] == nullptr) {
            drive_context[i] = lib_new_array<drive_context_t>(1);
            drive_context[i]->mynumber = static_cast<int>(i);
        }
    }
}

int drive_resources_init(void)
{
    return 0;
}

void drive_resources_shutdown(void)
{
}

int drive_cmdline_options_init(void)
{
    return 0;
}

int drive_type_resources_init(int default_type)
{
    // The registry may keep pointers into the table: it lives as long as the program.
    static resource_int_t table[] = {
        {"Drive8Type", 0, RES_EVENT_SAME, 0, &drive_type[0], set_drive_type, reinterpret_cast<void *>(0)},
        {"Drive9Type", 0, RES_EVENT_SAME, 0, &drive_type[1], set_drive_type, reinterpret_cast<void *>(1)},
        {"Drive10Type", 0, RES_EVENT_SAME, 0, &drive_type[2], set_drive_type, reinterpret_cast<void *>(2)},
        {"Drive11Type", 0, RES_EVENT_SAME, 0, &drive_type[3], set_drive_type, reinterpret_cast<void *>(3)},
        RESOURCE_INT_LIST_END
    };
    table[0].factory_value = default_type;
    return resources_register_int(table);
}

int drive_init(void)
{
    return 0;
}

void drive_shutdown(void)
{
    for (drive_context_t *&drv : drive_context) {
        lib_free(drv);
        drv = nullptr;
    }
}

void drive_reset_all(void)
{
}

void drive_setup_alarms_all(void)
{
}

void drive_frame_end(void)
{
}

void drive_gcr_flush_all(void)
{
}

int drive_snapshot_write_module(struct snapshot_s *, int, int)
{
    return 0;
}

int drive_snapshot_read_module(struct snapshot_s *)
{
    return 0;
}

void drivecpu_clock_overflow_all(uint32_t)
{
}

void drivecpu_run_all(uint32_t)
{
}

void drivecpu_jam(drive_context_t *)
{
}

struct monitor_interface_s *drivecpu_monitor_interface(unsigned int)
{
    return nullptr;
}

void c64_iec_init(void)
{
}

void c64_fastserial_init(void)
{
}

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

// ---- IEC bus ---------------------------------------------------------------

void iecbus_init(void)
{
    for (uint8_t &b : iecbus.drv_bus) {
        b = 0xFF;
    }
    for (uint8_t &b : iecbus.drv_data) {
        b = 0xFF;
    }
    iecbus.drv_port = 0xFF;
    iecbus.cpu_bus = 0xFF;
    iecbus.cpu_port = 0x85;
}

uint8_t iecbus_callback_read(uint32_t)
{
    // No drive on the bus: the computer reads back its own CLK and DATA.
    return static_cast<uint8_t>((iecbus.cpu_bus << 2) & 0xC0);
}

void iecbus_callback_write(uint8_t data, uint32_t)
{
    iecbus.cpu_bus = data;
}

void iecbus_cpu_undump(uint8_t data)
{
    iecbus.cpu_bus = data;
}

void iecbus_status_set(unsigned int, unsigned int, unsigned int)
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

// ---- drive families --------------------------------------------------------

int iecdrive_resources_init(void) { return 0; }
void iecdrive_resources_shutdown(void) {}
int iecdrive_cmdline_options_init(void) { return 0; }
void iecdrive_init(drive_context_t *) {}
void iecdrive_shutdown(drive_context_t *) {}
void iecdrive_reset(drive_context_t *) {}
void iecdrive_mem_init(drive_context_t *, unsigned int) {}
void iecdrive_setup_context(drive_context_t *) {}
void iecdrive_idle_method_reapply(unsigned int) {}
void iecdrive_frame_end(void) {}
void iecdrive_rom_load_all(void) {}
void iecdrive_rom_copy_to_drive(unsigned int) {}
int iecdrive_rom_read(unsigned int, uint16_t, uint8_t *) { return -1; }
int iecdrive_rom_check_loaded(unsigned int) { return -1; }
void iecdrive_rom_checksum(unsigned int) {}
int iecdrive_snapshot_read(drive_context_t *, struct snapshot_s *) { return 0; }
int iecdrive_snapshot_write(drive_context_t *, struct snapshot_s *) { return 0; }
int drive_image_attach(disk_image_t *, unsigned int) { return -1; }
int drive_image_detach(disk_image_t *, unsigned int) { return -1; }
int iecdrive_image_attach(disk_image_t *, unsigned int) { return -1; }
int iecdrive_image_detach(disk_image_t *, unsigned int) { return -1; }
void iecdrive_bus_release(drive_context_t *) {}

void via2d_init(drive_context_t *) {}
void via2d_shutdown(drive_context_t *) {}
void via2d_reset(drive_context_t *) {}
void via2d_setup_context(drive_context_t *) {}
int via2d_snapshot_read(drive_context_t *, struct snapshot_s *) { return 0; }
int via2d_snapshot_write(drive_context_t *, struct snapshot_s *) { return 0; }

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
