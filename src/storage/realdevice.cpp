/*
 * realdevice.cpp - the serial layer's operations on a real drive through
 * the host's real-drive library.
 *
 * The calls go through a table of entry points filled by a loader (the
 * host library by default). Access is enabled only when every entry was
 * found and the driver opened, so no call can reach a missing entry; while
 * it is not enabled a unit of the real type answers "not present".
 */
#include "storage/realdevice.h"

#include "core/log.h"
#include "machine/vsync.h"
#include "storage/opencbmlib.h"

namespace {

log_t realdevice_log = LOG_DEFAULT;
// Entry points filled in by the loader; all null while no library is loaded.
opencbmlib_t lib;
// Holds a valid handle only while driver_open is 1.
opencbm_handle_t driver;
// Two stages: available means the library is loaded, driver_open that its driver is open too. The
// second implies the first, so the bus calls test driver_open alone.
int available;
int driver_open;

const opencbmlib_loader_t host_loader = { opencbmlib_open, opencbmlib_close };
const opencbmlib_loader_t *loader = &host_loader;

// The name of the first entry the library lacks, or NULL.
const char *missing_entry(void)
{
    // Built anew on each call, because it has to read the pointers of the library loaded now. An
    // entry point newly used in this file must be added here, or it could be called while null.
    const struct {
        const void *entry;
        const char *name;
    } entries[] = {
        {reinterpret_cast<const void *>(lib.p_cbm_driver_open), "cbm_driver_open"},
        {reinterpret_cast<const void *>(lib.p_cbm_driver_close), "cbm_driver_close"},
        {reinterpret_cast<const void *>(lib.p_cbm_get_driver_name), "cbm_get_driver_name"},
        {reinterpret_cast<const void *>(lib.p_cbm_listen), "cbm_listen"},
        {reinterpret_cast<const void *>(lib.p_cbm_talk), "cbm_talk"},
        {reinterpret_cast<const void *>(lib.p_cbm_open), "cbm_open"},
        {reinterpret_cast<const void *>(lib.p_cbm_close), "cbm_close"},
        {reinterpret_cast<const void *>(lib.p_cbm_raw_read), "cbm_raw_read"},
        {reinterpret_cast<const void *>(lib.p_cbm_raw_write), "cbm_raw_write"},
        {reinterpret_cast<const void *>(lib.p_cbm_unlisten), "cbm_unlisten"},
        {reinterpret_cast<const void *>(lib.p_cbm_untalk), "cbm_untalk"},
        {reinterpret_cast<const void *>(lib.p_cbm_get_eoi), "cbm_get_eoi"},
        {reinterpret_cast<const void *>(lib.p_cbm_reset), "cbm_reset"},
    };
    for (const auto &e : entries) {
        if (e.entry == nullptr) {
            return e.name;
        }
    }
    return nullptr;
}

int load_library(void)
{
    if (available) {
        return 0;
    }
    // Cleared first, so an entry the loader does not fill in reads as null and missing_entry can
    // find it.
    lib = {};
    if (loader->open(&lib) < 0) {
        return -1;
    }
    available = 1;
    return 0;
}

void unload_library(void)
{
    if (available) {
        loader->close();
    }
    available = 0;
    // The pointers lead into the library just closed, so none may remain.
    lib = {};
}

// Calls through the table unchecked: use it only after missing_entry has found nothing and before
// the library is unloaded.
const char *driver_name(void)
{
    const char *name = lib.p_cbm_get_driver_name(0);
    return name != nullptr ? name : "real-drive driver";
}

} // namespace

void realdevice_set_loader(const opencbmlib_loader_t *l)
{
    // The old loader must close its own library before it is replaced. The new record is kept by
    // pointer, so it has to outlive its use; null brings back the host loader.
    realdevice_disable();
    loader = l != nullptr ? l : &host_loader;
}

int realdevice_init(void)
{
    realdevice_log = log_open("Real Device");
    // Loads the library but does not open the driver, so access stays disabled until
    // realdevice_enable.
    return load_library();
}

int realdevice_enable(void)
{
    // Does nothing if the library is already loaded, and tries again if an earlier load failed.
    // The result shows in available, tested next.
    load_library();
    if (!available) {
        log_error(realdevice_log, "Real device emulation is not available!");
        return -1;
    }
    if (driver_open) {
        return 0;
    }
    if (const char *name = missing_entry()) {
        log_error(realdevice_log, "Real device emulation is not available: the library lacks %s.", name);
        unload_library();
        return -1;
    }
    // On failure the library stays loaded, so a later attempt only has to open the driver.
    if (lib.p_cbm_driver_open(&driver, 0) != 0) {
        log_error(realdevice_log, "Cannot open %s, realdevice not available!", driver_name());
        return -1;
    }
    driver_open = 1;
    log_message(realdevice_log, "%s opened.", driver_name());
    return 0;
}

// The driver is closed and its name logged while the table is still filled; unloading first would
// leave both calls with null pointers.
void realdevice_disable(void)
{
    if (driver_open) {
        lib.p_cbm_driver_close(driver);
        log_message(realdevice_log, "%s closed.", driver_name());
        driver_open = 0;
    }
    unload_library();
}

int realdevice_is_enabled(void)
{
    return driver_open;
}

void realdevice_open(unsigned int device, uint8_t secondary)
{
    if (!driver_open) {
        return;
    }
    // The bus call runs synchronously while the emulation stands still, so the speed measurement
    // starts afresh. The other bus operations do the same.
    vsync_restart_speed_measurement();
    // Only the low four bits are passed on, so a device byte of 0x28 becomes 8 and a secondary of
    // 0x6F becomes 15. No file name goes with the open.
    lib.p_cbm_open(driver, static_cast<unsigned char>(device & 0x0F), static_cast<unsigned char>(secondary & 0x0F),
                   nullptr, 0);
}

void realdevice_close(unsigned int device, uint8_t secondary)
{
    if (!driver_open) {
        return;
    }
    vsync_restart_speed_measurement();
    lib.p_cbm_close(driver, static_cast<unsigned char>(device & 0x0F), static_cast<unsigned char>(secondary & 0x0F));
}

void realdevice_listen(unsigned int device, uint8_t secondary)
{
    if (!driver_open) {
        return;
    }
    vsync_restart_speed_measurement();
    lib.p_cbm_listen(driver, static_cast<unsigned char>(device & 0x0F), static_cast<unsigned char>(secondary & 0x0F));
}

void realdevice_talk(unsigned int device, uint8_t secondary)
{
    if (!driver_open) {
        return;
    }
    vsync_restart_speed_measurement();
    lib.p_cbm_talk(driver, static_cast<unsigned char>(device & 0x0F), static_cast<unsigned char>(secondary & 0x0F));
}

// The status callback is not called; only reading and writing a byte report a status.
void realdevice_unlisten(serial_status_t)
{
    if (!driver_open) {
        return;
    }
    vsync_restart_speed_measurement();
    lib.p_cbm_unlisten(driver);
}

void realdevice_untalk(serial_status_t)
{
    if (!driver_open) {
        return;
    }
    vsync_restart_speed_measurement();
    lib.p_cbm_untalk(driver);
}

void realdevice_write(uint8_t data, serial_status_t status)
{
    if (!driver_open) {
        status(SERIAL_ST_NOT_PRESENT | SERIAL_ST_TIMEOUT_WRITE);
        return;
    }
    vsync_restart_speed_measurement();
    // Success means exactly one byte was taken; a count of 0 or a negative error gives the same
    // status as a closed driver. The callback runs once on either path.
    status(lib.p_cbm_raw_write(driver, &data, 1) == 1 ? 0 : SERIAL_ST_NOT_PRESENT | SERIAL_ST_TIMEOUT_WRITE);
}

uint8_t realdevice_read(serial_status_t status)
{
    if (!driver_open) {
        status(SERIAL_ST_NOT_PRESENT);
        return 0;
    }
    vsync_restart_speed_measurement();
    uint8_t byte = 0;
    const bool moved = lib.p_cbm_raw_read(driver, &byte, 1) == 1;
    // Asked after the read, so it belongs to the byte just fetched. Both conditions can be
    // reported together: a last byte of 0x0D returns 0x0D with the EOF bit, while a failed read
    // returns 0 with the timeout bit, plus EOF if that is signalled.
    const bool eoi = lib.p_cbm_get_eoi(driver) != 0;
    status(static_cast<uint8_t>((eoi ? SERIAL_ST_EOF : 0) | (moved ? 0 : SERIAL_ST_TIMEOUT_READ)));
    return moved ? byte : 0;
}

void realdevice_reset(void)
{
    if (driver_open) {
        vsync_restart_speed_measurement();
        lib.p_cbm_reset(driver);
    }
}
