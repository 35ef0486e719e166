/*
 * c64glue.cpp - the machine hooks of the storage layer, the drives, the
 * printers and the video layer, forwarded to the components that do the
 * work on this computer. None holds state.
 */
#include "machine/c64glue.h"

#include "drive/iecbus.h"
#include "drive/iecdrive.h"
#include "drive/ieeedrive.h"
#include "machine/c64.h"
#include "machine/c64mem.h"
#include "machine/cia.h"
#include "storage/ieee.h"
#include "storage/printer.h"
#include "storage/serial.h"
#include "video/vicii.h"
#include "video/video.h"

// ---- bus --------------------------------------------------------------------

int c64_bus_read_sector(unsigned int unit, unsigned int track, unsigned int sector, uint8_t *buffer)
{
    return serial_iec_lib_read_sector(unit, track, sector, buffer);
}

unsigned int c64_bus_device_type(unsigned int unit)
{
    return serial_device_type_get(unit);
}

void c64_bus_set_truedrive(int on)
{
    // The bus status takes a strict 0 or 1, so any nonzero argument is normalised first; the
    // serial layer gets the argument unchanged.
    iecbus_status_set(IECBUS_STATUS_TRUEDRIVE, 0, on ? 1u : 0u);
    serial_set_truedrive(on);
}

void c64_bus_set_drive_type(unsigned int unit, unsigned int type)
{
    iecbus_status_set(IECBUS_STATUS_DRIVETYPE, unit, type);
}

void c64_bus_set_virtual_devices(int on)
{
    // Both layers must hear of the change: the bus status keeps its own flag and the IEEE layer
    // another, and setting one alone would leave them disagreeing.
    iecbus_status_set(IECBUS_STATUS_VIRTUALDEVICES, 0, on ? 1u : 0u);
    ieee_set_virtual_devices(on);
}

// One function serves both layers, so it gets no hint whether the serial or the IEEE side reached
// the end of its data.
void c64_bus_set_eof_callback(void (*func)(void))
{
    serial_set_eof_callback(func);
    ieee_set_eof_callback(func);
}

void c64_bus_set_attention_callback(void (*func)(void))
{
    serial_set_attention_callback(func);
    ieee_set_attention_callback(func);
}

void c64_bus_init(void)
{
    iecbus_init();
}

// ---- datasette --------------------------------------------------------------

void c64_datasette_flag_pulse(int, int)
{
    // A pulse that arrives while no CIA1 exists is dropped. Both arguments are ignored, because
    // the FLAG input only needs the event.
    if (machine_context.cia1 != nullptr) {
        cia_set_flag(machine_context.cia1);
    }
}

void c64_datasette_set_sense(int sense)
{
    // This recomputes the whole port. After a reset, with all lines as inputs, $01 reads $1F; a
    // nonzero sense clears bit 4 and it reads $0F.
    c64mem_set_tape_sense(sense);
}

// ---- drive families ---------------------------------------------------------

int c64_drive_resources_init(void)
{
    // Every family registers, so that one failure does not hide the others.
    int failed = 0;
    failed |= drive_type_resources_init(1541) < 0;
    failed |= iecdrive_resources_init() < 0;
    failed |= c64exp_resources_init() < 0;
    failed |= ieeedrive_resources_init() < 0;
    return failed ? -1 : 0;
}

void c64_drive_resources_shutdown(void)
{
    iecdrive_resources_shutdown();
    c64exp_resources_shutdown();
    ieeedrive_resources_shutdown();
}

// As with the resources, the results are or-ed together and no call is skipped: one negative
// result gives -1, yet the other families keep their options.
int c64_drive_cmdline_options_init(void)
{
    int failed = 0;
    failed |= iecdrive_cmdline_options_init() < 0;
    failed |= c64exp_cmdline_options_init() < 0;
    failed |= ieeedrive_cmdline_options_init() < 0;
    return failed ? -1 : 0;
}

void c64_drive_init(drive_context_t *drv)
{
    iecdrive_init(drv);
    via2d_init(drv);
    c64exp_init(drv);
    ieeedrive_init(drv);
}

void c64_drive_shutdown(drive_context_t *drv)
{
    iecdrive_shutdown(drv);
    via2d_shutdown(drv);
    ieeedrive_shutdown(drv);
}

void c64_drive_reset(drive_context_t *drv)
{
    iecdrive_reset(drv);
    via2d_reset(drv);
    c64exp_reset(drv);
    ieeedrive_reset(drv);
}

// No family is selected here: all three receive the model number, whichever of them it belongs to.
void c64_drive_mem_init(drive_context_t *drv, unsigned int model)
{
    iecdrive_mem_init(drv, model);
    c64exp_mem_init(drv, model);
    ieeedrive_mem_init(drv, model);
}

void c64_drive_setup_context(drive_context_t *drv)
{
    iecdrive_setup_context(drv);
    via2d_setup_context(drv);
    ieeedrive_setup_context(drv);
}

void c64_drive_idling_method(unsigned int dnr)
{
    iecdrive_idle_method_reapply(dnr);
}

void c64_drive_vsync_hook(void)
{
    iecdrive_frame_end();
}

void c64_drive_rom_load(void)
{
    iecdrive_rom_load_all();
    ieeedrive_rom_load_all();
}

void c64_drive_rom_setup_image(unsigned int dnr)
{
    iecdrive_rom_copy_to_drive(dnr);
    ieeedrive_rom_copy_to_drive(dnr);
}

// The IEC family is asked first and 0 means it served the byte. Any other result is discarded and
// the IEEE family's answer becomes the caller's, success or failure.
int c64_drive_rom_read(unsigned int model, uint16_t addr, uint8_t *data)
{
    if (iecdrive_rom_read(model, addr, data) == 0) {
        return 0;
    }
    return ieeedrive_rom_read(model, addr, data);
}

int c64_drive_rom_check_loaded(unsigned int model)
{
    if (iecdrive_rom_check_loaded(model) == 0) {
        return 0;
    }
    return ieeedrive_rom_check_loaded(model);
}

void c64_drive_rom_do_checksum(unsigned int dnr)
{
    iecdrive_rom_checksum(dnr);
    ieeedrive_rom_checksum(dnr);
}

int c64_drive_snapshot_read(drive_context_t *drv, struct snapshot_s *s)
{
    // The first negative result stops the chain, so on failure the families before it have already
    // been read back and those after it are untouched. Keep the order equal to that of the write.
    if (iecdrive_snapshot_read(drv, s) < 0 || via2d_snapshot_read(drv, s) < 0
        || ieeedrive_snapshot_read(drv, s) < 0) {
        return -1;
    }
    return 0;
}

int c64_drive_snapshot_write(drive_context_t *drv, struct snapshot_s *s)
{
    if (iecdrive_snapshot_write(drv, s) < 0 || via2d_snapshot_write(drv, s) < 0
        || ieeedrive_snapshot_write(drv, s) < 0) {
        return -1;
    }
    return 0;
}

// The operator is & and not &&, so both families are called, in an order C++ leaves open. It
// relies on results of 0 or -1: 0 & -1 is 0, and -1 & -1 is -1, but 1 & 2 would also look like
// success.
int c64_drive_image_attach(disk_image_t *image, unsigned int unit)
{
    // 0 when either family took the image.
    return iecdrive_image_attach(image, unit) & ieeedrive_image_attach(image, unit);
}

// Combined like the attach: 0 as soon as one family reports 0, and both are called in any case.
int c64_drive_image_detach(disk_image_t *image, unsigned int unit)
{
    return iecdrive_image_detach(image, unit) & ieeedrive_image_detach(image, unit);
}

void c64_drive_port_default(drive_context_t *drv)
{
    iecdrive_bus_release(drv);
}

void c64_drive_flush(void)
{
    drive_gcr_flush_all();
}

void c64_drive_init_stub(void)
{
}

// ---- printers ---------------------------------------------------------------

int c64_printer_resources_init(void)
{
    // Unlike the drive families, a failure here stops at once: if the serial printers fail, the
    // userport printers are not registered.
    if (printer_serial_resources_init() < 0 || printer_userport_resources_init() < 0) {
        return -1;
    }
    return 0;
}

int c64_printer_cmdline_options_init(void)
{
    if (printer_serial_cmdline_options_init() < 0 || printer_userport_cmdline_options_init() < 0) {
        return -1;
    }
    return 0;
}

void c64_printer_init(void)
{
    printer_serial_init();
    // From here on the userport printer code reaches CIA2 through c64_printer_userport_busy;
    // without this call its busy signal would have no receiver.
    printer_userport_set_busy_callback(c64_printer_userport_busy);
}

void c64_printer_shutdown(void)
{
    printer_serial_shutdown();
}

void c64_printer_setup_context(void)
{
}

void c64_printer_userport_busy(unsigned int strobe)
{
    // Only a nonzero strobe raises CIA2's FLAG input; the return to 0 is ignored, so one full
    // strobe gives one event.
    if (strobe != 0 && machine_context.cia2 != nullptr) {
        cia_set_flag(machine_context.cia2);
    }
}

// ---- video ------------------------------------------------------------------

void c64_video_init(void)
{
    video_render_2x2_init();
    video_render_pal_init();
}

int c64_video_resources_init(void)
{
    if (video_resources_init() < 0 || video_port_resources_init() < 0) {
        return -1;
    }
    return 0;
}

struct video_canvas_s *c64_get_canvas(int window)
{
    // Only window 0 has a canvas. Callers must expect a null pointer for any other number.
    return window == 0 ? vicii_get_canvas() : nullptr;
}
