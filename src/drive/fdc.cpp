/*
 * fdc.cpp - the job-code controller of the IEEE-488 dual drives and the
 * 1001.
 *
 * On the real units a second processor reads the job codes that the DOS
 * CPU posts into their shared RAM, runs the disk and writes a result code
 * in place of each job. Here an alarm of the drive wakes a routine at
 * fixed intervals that does each job on the disk image directly, a whole
 * 256-byte sector at a time. On the dual models bit 0 of a job picks the
 * drive: 0 the unit's own disk, 1 the disk of the second drive (attached
 * as unit 9). Code the DOS sends to run on the disk processor (the execute
 * job) cannot run here, with one exception: the controller's own start-up
 * routine, which the DOS keeps in its ROM and sends to restart it.
 */
#include "drive/fdc.h"

#include <cstdio>
#include <cstring>

#include "core/lib.h"
#include "core/log.h"
#include "core/snapshot.h"
#include "drive/drivecpu.h"
#include "drive/drivemodel.h"
#include "drive/drivetypes.h"
#include "drive/ieeedrive.h"
#include "machine/alarm.h"
#include "machine/clkguard.h"
#include "storage/attach.h"
#include "storage/vdrive.h"

namespace {

constexpr uint8_t SNAP_MAJOR = 0;
constexpr uint8_t SNAP_MINOR = 0;

// Result codes written in place of a job.
enum : uint8_t {
    FDC_OK = 1,
    FDC_NO_DISK = 3,
    FDC_VERIFY_ERROR = 7,
    FDC_WRITE_PROTECT = 8,
    FDC_ID_MISMATCH = 11,
    FDC_FORMAT_WRITE_ERROR = 5,
    FDC_FAILED = 15,
};

struct fdc_t {
    int state;
    alarm_t *alarm;
    uint32_t alarm_clk;
    uint8_t *buffer;            // shared RAM
    const uint8_t *rom;
    int model;
    uint8_t kept[2];            // carried through snapshots
    drive_context_t *drv;
    disk_image_t *image[2];     // own disk, second drive's disk
    uint8_t disk_id[2][2];
};

struct disk_params_t {
    uint8_t tracks, sides;
    uint8_t zone_end[4];
    uint8_t sectors[4];
};

// The 3040 and 4040 write the 1541's format; the 1001 class 77 tracks a
// side in the 8050's zones, on both sides but on the 8050.
constexpr disk_params_t params_4040 = {35, 1, {17, 24, 30, 35}, {21, 19, 18, 17}};
constexpr disk_params_t params_8050 = {77, 1, {39, 53, 64, 77}, {29, 27, 25, 23}};
constexpr disk_params_t params_8250 = {77, 2, {39, 53, 64, 77}, {29, 27, 25, 23}};

fdc_t fdcs[DRIVE_NUM];
log_t fdc_log = -1;

bool is_1001_class(int model)
{
    return model == DRIVE_TYPE_1001 || model == DRIVE_TYPE_8050 || model == DRIVE_TYPE_8250;
}

bool image_fits(const disk_image_t *image, int model)
{
    if (is_1001_class(model)) {
        return image->type == DISK_IMAGE_TYPE_D80 || image->type == DISK_IMAGE_TYPE_D82;
    }
    return image->type == DISK_IMAGE_TYPE_KM4 || image->type == DISK_IMAGE_TYPE_G64
           || image->type == DISK_IMAGE_TYPE_D64 || image->type == DISK_IMAGE_TYPE_D67;
}

// The controller and drive slot a unit's disk goes to, or false.
bool slot_of_unit(unsigned int unit, fdc_t **fdc, int *slot)
{
    if (unit != 8 && unit != 9) {
        return false;
    }
    drive_context_t *first = drive_context[0];
    if (unit == 9 && first != nullptr && drive_type_is_dual(first->drive->type)) {
        *fdc = &fdcs[0];
        *slot = 1;
        return true;
    }
    drive_context_t *drv = drive_context[unit - 8];
    if (drv == nullptr || !drive_type_has_fdc(drv->drive->type)) {
        return false;
    }
    *fdc = &fdcs[unit - 8];
    *slot = 0;
    return true;
}

void read_disk_id(const disk_image_t *image, uint8_t id[2])
{
    uint8_t sector[256];
    const bool d80 = image->type == DISK_IMAGE_TYPE_D80 || image->type == DISK_IMAGE_TYPE_D82;
    id[0] = id[1] = 0;
    if (diskimage_read_sector(image, sector, d80 ? 39 : 18, 0) == 0) {
        id[0] = sector[d80 ? 0x18 : 0xA2];
        id[1] = sector[d80 ? 0x19 : 0xA3];
    }
}

uint32_t drive_now(const fdc_t *fdc)
{
    return *fdc->drv->clk_ptr;
}

void arm(fdc_t *fdc, uint32_t clk)
{
    fdc->alarm_clk = clk;
    alarm_set(fdc->alarm, clk);
}

void reattach(unsigned int unit)
{
    vdrive_t *vdrive = attach_get_vdrive(unit);
    if (vdrive != nullptr && vdrive->image != nullptr) {
        fdc_attach_image(vdrive->image, unit);
    }
}

unsigned int format_tracks(const fdc_t *fdc, const disk_image_t *image)
{
    if (is_1001_class(fdc->model)) {
        return image->type == DISK_IMAGE_TYPE_D82 ? 154 : 77;
    }
    return 35;
}

uint8_t job_format(fdc_t *fdc, int slot)
{
    disk_image_t *image = fdc->image[slot];
    if (image->read_only) {
        return FDC_WRITE_PROTECT;
    }
    static const uint8_t zeros[256] = {};
    const unsigned int tracks = format_tracks(fdc, image);
    for (unsigned int track = 1; track <= tracks; track++) {
        // The second side of a D82 repeats the first side's zones.
        const unsigned int side_track = image->type == DISK_IMAGE_TYPE_D82 && track > 77 ? track - 77 : track;
        const unsigned int sectors = diskimage_sector_per_track(image->type, side_track);
        for (unsigned int sector = 0; sector < sectors; sector++) {
            if (diskimage_write_sector(image, zeros, track, sector) != 0) {
                log_error(fdc_log, "Could not update T:%u S:%u on disk image.", track, sector);
                return FDC_FORMAT_WRITE_ERROR;
            }
        }
    }
    fdc->disk_id[slot][0] = fdc->disk_id[slot][1] = 0;
    return FDC_OK;
}

void write_disk_params(const fdc_t *fdc)
{
    const disk_params_t &p = fdc->model == DRIVE_TYPE_8050 ? params_8050
                             : is_1001_class(fdc->model)  ? params_8250
                                                          : params_4040;
    uint8_t *out = fdc->buffer + FDC_PARAMS;
    out[0] = p.tracks;
    out[1] = p.sides;
    out[2] = 4;
    memcpy(out + 3, p.zone_end, 4);
    memcpy(out + 7, p.sectors, 4);
}

// The 3040 and 4040 DOS start their controller with an execute job in
// buffer 0, which the start-up answers itself.
bool startup_executes(int model)
{
    return model == DRIVE_TYPE_3040 || model == DRIVE_TYPE_4040;
}

// Is the code in a job's buffer the controller's start-up routine, copied
// from the model's DOS ROM? A run of one byte is ROM padding, not code.
bool is_startup_routine(const fdc_t *fdc, const uint8_t *code)
{
    const unsigned int start = ieeedrive_rom_start(fdc->model);
    if (start < 0x8000 || fdc->rom == nullptr) {
        return false;
    }
    bool varies = false;
    for (unsigned int i = 1; i < FDC_EXEC_MATCH; i++) {
        varies |= code[i] != code[0];
    }
    if (!varies) {
        return false;
    }
    const uint8_t *rom = fdc->rom + (start - 0x8000);
    const unsigned int size = 0x10000 - start;
    for (unsigned int at = 0; at + FDC_EXEC_MATCH <= size; at++) {
        if (rom[at] == code[0] && memcmp(rom + at, code, FDC_EXEC_MATCH) == 0) {
            return true;
        }
    }
    return false;
}

uint8_t do_job(fdc_t *fdc, uint8_t code, int slot, uint8_t *header, uint8_t *data)
{
    disk_image_t *image = fdc->image[slot];
    if (image == nullptr) {
        return FDC_NO_DISK;
    }
    const unsigned int track = header[2];
    const unsigned int sector = header[3];
    switch (code) {
        case 0x80:
            if (diskimage_read_sector(image, data, track, sector) != 0) {
                log_error(fdc_log, "Cannot read T:%u S:%u from disk image.", track, sector);
                return FDC_FAILED;
            }
            return FDC_OK;
        case 0x90:
            if (image->read_only) {
                return FDC_WRITE_PROTECT;
            }
            if (diskimage_write_sector(image, data, track, sector) != 0) {
                log_error(fdc_log, "Could not update T:%u S:%u on disk image.", track, sector);
                return FDC_FAILED;
            }
            return FDC_OK;
        case 0xA0: {
            uint8_t on_disk[256];
            if (diskimage_read_sector(image, on_disk, track, sector) != 0) {
                return FDC_FAILED;
            }
            return memcmp(on_disk, data, sizeof on_disk) == 0 ? FDC_OK : FDC_VERIFY_ERROR;
        }
        case 0xB0:
            header[0] = fdc->disk_id[slot][0];
            header[1] = fdc->disk_id[slot][1];
            header[3] = 1;
            return FDC_OK;
        case 0xC0:
            header[2] = fdc->model == DRIVE_TYPE_2040 ? 18 : 1;
            return FDC_OK;
        case 0xE0:
            return job_format(fdc, slot);
        case 0xF0:
            return header[0] == fdc->disk_id[slot][0] && header[1] == fdc->disk_id[slot][1] ? FDC_OK
                                                                                             : FDC_ID_MISMATCH;
        default:
            return 0;
    }
}

// One scan of the job codes; true when an execute job restarted the
// controller's start-up (the rest of the scan is left to the new start).
bool job_loop(fdc_t *fdc)
{
    uint8_t *shared = fdc->buffer;
    const bool dual = drive_type_is_dual(fdc->model);
    for (int n = FDC_JOB_SLOTS - 1; n >= 0; n--) {
        const uint8_t job = shared[FDC_JOB_FIRST + n];
        if (!(job & 0x80)) {
            continue;
        }
        uint8_t *header = shared + FDC_HEADERS + 8 * n;
        uint8_t *data = shared + 0x100 * (n + 1);
        const int slot = dual ? (job & 1) : 0;
        const uint8_t code = static_cast<uint8_t>(job & 0xF0) == (job & 0xFE) ? static_cast<uint8_t>(job & 0xF0) : 0;
        if (code == 0xD0) {
            // Runs on the controller, with or without a disk. Only its own
            // start-up routine can be run here; anything else fails.
            if (!is_startup_routine(fdc, data)) {
                shared[FDC_JOB_FIRST + n] = FDC_FAILED;
                continue;
            }
            // The start-up's handshake answers the 3040/4040's job in
            // buffer 0 once it has written the disk parameters.
            if (!(startup_executes(fdc->model) && n == 0)) {
                shared[FDC_JOB_FIRST + n] = FDC_OK;
            }
            fdc->state = 1;
            return true;
        }
        shared[FDC_JOB_FIRST + n] = do_job(fdc, code, slot, header, data);
        // The half-track of these models is clamped to their own range.
        drive_set_half_track(header[2] * 2, fdc->drv->drive);
    }
    shared[FDC_FLAGS] = 0;
    shared[FDC_FLAGS + 1] = 0;
    return false;
}

void job_alarm(uint32_t, void *data)
{
    fdc_t *fdc = static_cast<fdc_t *>(data);
    uint8_t *shared = fdc->buffer;
    const bool big = is_1001_class(fdc->model);
    uint32_t period = FDC_STARTUP_PERIOD;
    switch (fdc->state) {
        case 1:
            drive_set_half_track(big ? 76 : 36, fdc->drv->drive);
            shared[0] = big ? 2 : 63;
            if (fdc->model == DRIVE_TYPE_2040) {
                fdc->state = 4;
                period = FDC_ENTER_LOOP_PERIOD;
            } else {
                fdc->state = 2;
            }
            break;
        case 2:
            // The DOS answers: a job in buffer 0, or (4040 class) its
            // execute job there.
            if (big ? shared[FDC_JOB_FIRST] != 0 : shared[FDC_JOB_FIRST] == 0xD0) {
                fdc->state = 3;
            }
            break;
        case 3:
            write_disk_params(fdc);
            if (!big) {
                shared[FDC_JOB_FIRST] = FDC_OK;
            }
            fdc->state = 4;
            period = FDC_ENTER_LOOP_PERIOD;
            break;
        case 4:
            period = job_loop(fdc) ? FDC_START_DELAY : FDC_JOB_PERIOD;
            break;
        default:
            alarm_unset(fdc->alarm);
            return;
    }
    arm(fdc, fdc->alarm_clk + period);
}

char *module_name(unsigned int dnr)
{
    return lib_sprintf_alloc("FDC%u", dnr);
}

} // namespace

void fdc_init(drive_context_t *drv)
{
    const unsigned int dnr = static_cast<unsigned int>(drv->mynumber);
    fdc_t *fdc = &fdcs[dnr];
    if (fdc_log == -1) {
        fdc_log = log_open("fdc");
    }
    fdc->drv = drv;
    fdc->buffer = drv->cpud->drive_ram + FDC_SHARED_OFFSET;
    fdc->rom = drv->drive->rom;
    if (fdc->alarm != nullptr) {
        return;   // set up once per drive: a second alarm would run every job twice
    }
    char *name = lib_sprintf_alloc("fdc%u", dnr);
    fdc->alarm = alarm_new(drv->cpu->alarm_context, name, job_alarm, fdc);
    lib_free(name);
    clkguard_add_callback(drv->cpu->clk_guard, fdc_clock_overflow, fdc);
}

void fdc_shutdown(drive_context_t *drv)
{
    fdc_t *fdc = &fdcs[drv->mynumber];
    *fdc = fdc_t{};
}

void fdc_reset(unsigned int dnr, int model)
{
    if (dnr >= DRIVE_NUM || fdcs[dnr].alarm == nullptr) {
        return;
    }
    fdc_t *fdc = &fdcs[dnr];
    fdc->image[0] = fdc->image[1] = nullptr;
    if (drive_type_has_fdc(model)) {
        fdc->state = 1;
        fdc->model = model;
        arm(fdc, drive_now(fdc) + FDC_START_DELAY);
    } else {
        fdc->model = 0;
        alarm_unset(fdc->alarm);
        fdc->state = 0;
    }
    if (dnr < 2) {
        reattach(dnr + 8);
        if (dnr == 0 && drive_type_is_dual(model)) {
            reattach(9);
        }
    }
}

int fdc_attach_image(disk_image_t *image, unsigned int unit)
{
    fdc_t *fdc = nullptr;
    int slot = 0;
    if (image == nullptr || !slot_of_unit(unit, &fdc, &slot)) {
        return -1;
    }
    const drive_context_t *owner = fdc->drv != nullptr ? fdc->drv : drive_context[fdc - fdcs];
    if (owner == nullptr || !image_fits(image, owner->drive->type)) {
        return -1;
    }
    if (fdc_log == -1) {
        fdc_log = log_open("fdc");
    }
    diskimage_attach_log(image, fdc_log, unit);
    fdc->image[slot] = image;
    read_disk_id(image, fdc->disk_id[slot]);
    return 0;
}

int fdc_detach_image(disk_image_t *image, unsigned int unit)
{
    fdc_t *fdc = nullptr;
    int slot = 0;
    if (image == nullptr || !slot_of_unit(unit, &fdc, &slot) || fdc->image[slot] != image) {
        return -1;
    }
    diskimage_detach_log(image, fdc_log, unit);
    fdc->image[slot] = nullptr;
    return 0;
}

void fdc_clock_overflow(uint32_t amount, void *data)
{
    fdc_t *fdc = static_cast<fdc_t *>(data);
    if (fdc->state == 0) {
        return;
    }
    arm(fdc, fdc->alarm_clk > amount ? fdc->alarm_clk - amount : 0);
}

int fdc_state(unsigned int dnr)
{
    return dnr < DRIVE_NUM ? fdcs[dnr].state : 0;
}

uint32_t fdc_alarm_clock(unsigned int dnr)
{
    return dnr < DRIVE_NUM ? fdcs[dnr].alarm_clk : 0;
}

int fdc_snapshot_write_module(snapshot_t *s, unsigned int dnr)
{
    if (dnr >= DRIVE_NUM) {
        return -1;
    }
    const fdc_t *fdc = &fdcs[dnr];
    if (fdc->state == 0) {
        return 0;
    }
    char *name = module_name(dnr);
    snapshot_module_t *m = snapshot_module_create(s, name, SNAP_MAJOR, SNAP_MINOR);
    lib_free(name);
    if (m == nullptr) {
        return -1;
    }
    int err = 0;
    err |= snapshot_module_write_byte(m, static_cast<uint8_t>(fdc->state));
    err |= snapshot_module_write_dword(m, fdc->alarm_clk - drive_now(fdc));
    err |= snapshot_module_write_byte(m, 1);
    err |= snapshot_module_write_byte(m, fdc->kept[0]);
    err |= snapshot_module_write_byte(m, fdc->kept[1]);
    if (snapshot_module_close(m) < 0 || err < 0) {
        return -1;
    }
    return 0;
}

int fdc_snapshot_read_module(snapshot_t *s, unsigned int dnr)
{
    if (dnr >= DRIVE_NUM || fdcs[dnr].alarm == nullptr) {
        return -1;
    }
    fdc_t *fdc = &fdcs[dnr];
    char *name = module_name(dnr);
    snapshot_module_t *m = nullptr;
    const int res = snapshot_module_open_checked(s, name, {SNAP_MAJOR, SNAP_MINOR}, SNAPSHOT_VERSION_SAME_MAJOR,
                                                 fdc_log, &m, nullptr);
    if (res == SNAPSHOT_MODULE_MISSING) {
        log_error(fdc_log, "Could not find snapshot module %s", name);
    }
    lib_free(name);
    if (res != SNAPSHOT_MODULE_OPENED) {
        return -1;
    }
    uint8_t state = 0, marker = 0, kept0 = 0, kept1 = 0;
    uint32_t offset = 0;
    int err = 0;
    err |= snapshot_module_read_byte(m, &state);
    err |= snapshot_module_read_dword(m, &offset);
    err |= snapshot_module_read_byte(m, &marker);
    err |= snapshot_module_read_byte(m, &kept0);
    err |= snapshot_module_read_byte(m, &kept1);
    snapshot_module_close(m);
    if (err < 0) {
        log_error(fdc_log, "Snapshot module FDC%u is truncated.", dnr);
        return -1;
    }
    // The controller never sleeps longer than one job period.
    if (state > 4 || offset > FDC_JOB_PERIOD) {
        log_error(fdc_log, "Snapshot module FDC%u holds an impossible state.", dnr);
        return -1;
    }
    fdc->state = state;
    fdc->kept[0] = kept0;
    fdc->kept[1] = kept1;
    if (state == 0) {
        alarm_unset(fdc->alarm);
    } else {
        arm(fdc, drive_now(fdc) + offset);
    }
    return 0;
}
