/*
 * drivesnapshot.cpp - the true drives of units 8 and 9 in a snapshot: the
 * drive records ("DRIVE"), each running drive's CPU ("DRIVECPU%d") and
 * chips, the disks ("GCRIMAGE%d", or "IMAGE%d"/"NOIMAGE%d" for the
 * controller drives' sector images) and the ROMs ("DRIVEROM%d").
 *
 * Reading stages and checks every module of both units before anything
 * changes: a module that is short, of a newer major version or holds a
 * value the drive could not have (a half-track its head cannot reach, a
 * head past the end of its track, a track size no disk has, a zone above
 * 3) is refused and the drives keep their state. Only the chips' modules,
 * which the chip cores check and apply whole themselves, come after the
 * drive records are put back; one refused there leaves those records in
 * place, and the machine snapshot reader, which keeps the whole machine's
 * state before it reads, puts them back with the rest. The disks, the ROMs
 * and the heads come in a second step, after the machine's other modules,
 * so that a snapshot refused anywhere leaves the user's disks attached.
 * There the files of both units' disks are written before either unit's
 * disk changes, and a unit that still cannot take its disk has the units'
 * disks of before put back.
 */
#include "drive/drivesnapshot.h"


#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

#include "core/archdep.h"
#include "core/lib.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/snapshot.h"
#include "core/zfile.h"
#include "drive/drive.h"
#include "drive/drivecpu.h"
#include "drive/driveimage.h"
#include "drive/drivemodel.h"
#include "drive/drivetypes.h"
#include "drive/iecbus.h"
#include "drive/rotation.h"
#include "drive/wd1770.h"
#include "machine/c64glue.h"
#include "machine/c64timing.h"
#include "machine/interrupt.h"
#include "machine/interrupt_snapshot.h"
#include "machine/maincpu.h"
#include "storage/attach.h"
#include "storage/diskimage.h"
#include "storage/gcr.h"
#include "storage/vdrive.h"

namespace {

constexpr snapshot_version_t drive_version = {1, 0};
constexpr snapshot_version_t cpu_version = {1, 1};
constexpr snapshot_version_t image_version = {1, 0};
constexpr int SNAP_UNITS = 2;   // units 8 and 9; 10 and 11 are the virtual drive's

constexpr unsigned int MIN_TRACK_SIZE = 5000;

log_t snap_log = LOG_ERR;

log_t log_of_snapshot(void)
{
    if (snap_log == LOG_ERR) {
        snap_log = log_open("DriveSnapshot");
    }
    return snap_log;
}

void module_name(char *out, size_t size, const char *format, int dnr)
{
    snprintf(out, size, format, dnr);
}

bool listed_model(int model)
{
    switch (model) {
        case DRIVE_TYPE_1001:
        case DRIVE_TYPE_1541:
        case DRIVE_TYPE_1541II:
        case DRIVE_TYPE_1551:
        case DRIVE_TYPE_1570:
        case DRIVE_TYPE_1571:
        case DRIVE_TYPE_1571CR:
        case DRIVE_TYPE_1581:
        case DRIVE_TYPE_2031:
        case DRIVE_TYPE_2040:
        case DRIVE_TYPE_3040:
        case DRIVE_TYPE_4040:
        case DRIVE_TYPE_8050:
        case DRIVE_TYPE_8250:
            return true;
        default:
            return false;
    }
}

bool is_1571_class(int model)
{
    return model == DRIVE_TYPE_1570 || model == DRIVE_TYPE_1571 || model == DRIVE_TYPE_1571CR;
}

unsigned int ram_size_of_model(int model)
{
    switch (model) {
        case DRIVE_TYPE_1581:
            return 0x2000;
        case DRIVE_TYPE_1001:
        case DRIVE_TYPE_2040:
        case DRIVE_TYPE_3040:
        case DRIVE_TYPE_4040:
        case DRIVE_TYPE_8050:
        case DRIVE_TYPE_8250:
            return 0x1100;
        default:
            return 0x800;
    }
}

// The ROM bytes a model keeps: the offset into the drive's $8000-$FFFF
// area and the length; 0 length for a model without one.
void rom_area_of_model(int model, unsigned int *offset, unsigned int *length)
{
    switch (model) {
        case DRIVE_TYPE_1541:
        case DRIVE_TYPE_1541II:
        case DRIVE_TYPE_1001:
        case DRIVE_TYPE_2031:
        case DRIVE_TYPE_8050:
        case DRIVE_TYPE_8250:
            *offset = 0x4000;
            *length = 0x4000;
            break;
        case DRIVE_TYPE_1570:
        case DRIVE_TYPE_1571:
        case DRIVE_TYPE_1571CR:
        case DRIVE_TYPE_1581:
            *offset = 0;
            *length = 0x8000;
            break;
        case DRIVE_TYPE_2040:
            *offset = 0x6000;
            *length = 0x2000;
            break;
        case DRIVE_TYPE_3040:
        case DRIVE_TYPE_4040:
            *offset = 0x5000;
            *length = 0x3000;
            break;
        default:
            *offset = 0;
            *length = 0;
            break;
    }
}

// Sector images a controller drive keeps as "IMAGE%d": their size in
// bytes, 0 for a type the module does not carry.
unsigned int image_bytes_of_type(unsigned int type)
{
    switch (type) {
        case DISK_IMAGE_TYPE_D81:
            return 819200;
        case DISK_IMAGE_TYPE_D80:
            return 533248;
        case DISK_IMAGE_TYPE_D82:
            return 1066496;
        default:
            return 0;
    }
}

// Sectors per track of these images: 40 on a D81; the zones of the 8050
// on a D80, and on each side of a D82.
unsigned int sectors_of_track(unsigned int type, unsigned int track)
{
    if (type == DISK_IMAGE_TYPE_D81) {
        return 40;
    }
    const unsigned int t = track > 77 ? track - 77 : track;
    return t <= 39 ? 29 : t <= 53 ? 27 : t <= 64 ? 25 : 23;
}

// The sectors of such an image in file order (track 1 up, sector 0 up).
template <typename F>
int for_each_sector(unsigned int type, unsigned int tracks, F f)
{
    for (unsigned int track = 1; track <= tracks; track++) {
        const unsigned int sectors = sectors_of_track(type, track);
        for (unsigned int sector = 0; sector < sectors; sector++) {
            if (f(track, sector) < 0) {
                return -1;
            }
        }
    }
    return 0;
}

unsigned int tracks_of_type(unsigned int type)
{
    switch (type) {
        case DISK_IMAGE_TYPE_D81: return 80;
        case DISK_IMAGE_TYPE_D80: return 77;
        case DISK_IMAGE_TYPE_D82: return 154;
        default: return 0;
    }
}

drive_context_t *context_of(int dnr)
{
    return drive_context[dnr];
}

// The unit's disk is the job-code controller's: the unit is a controller
// drive, or unit 9 holds the second disk of a dual drive in unit 8.
bool controller_disk(int dnr, int model, int model_of_unit8)
{
    return drive_type_has_fdc(model) || (dnr == 1 && drive_type_is_dual(model_of_unit8));
}

bool sector_image_of_gcr_family(unsigned int type)
{
    return type == DISK_IMAGE_TYPE_D64 || type == DISK_IMAGE_TYPE_KM4 || type == DISK_IMAGE_TYPE_D67
           || type == DISK_IMAGE_TYPE_G64;
}

// ---- staged values -------------------------------------------------------------

struct unit_stage_t {
    rotation_snapshot_t rot{};
    uint32_t attach_clk = 0, detach_clk = 0, attach_detach_clk = 0;
    uint8_t byte_ready_level = 0, clock_frequency = 1;
    uint16_t half_track = 0;
    uint8_t id1 = 0, id2 = 0, extend_policy = 0;
    uint32_t head_offset = 0;
    uint8_t gcr_read = 0, gcr_write = 0, idle = 0, parallel = 0, read_only = 0;
    int model = 0;
    uint8_t byte_ready_edge = 0, byte_ready_active = 0;

    // "DRIVECPU%d"
    bool have_cpu = false;
    uint32_t clk = 0, last_opcode_info = 0, last_clk = 0, cycle_accum = 0, exc_cycles = 0;
    uint8_t a = 0, x = 0, y = 0, sp = 0, status = 0;
    uint16_t pc = 0;
    interrupt_snapshot_data_t ints{};
    uint8_t ram[DRIVE_RAM_SIZE] = {};

    // "GCRIMAGE%d"
    std::unique_ptr<gcr_t> gcr;
    // "IMAGE%d" (its bytes are read when applied) / "NOIMAGE%d"
    bool have_image = false, no_image = false;
    unsigned int image_type = 0;
    // "DRIVEROM%d"
    bool have_rom = false;
    uint8_t rom[DRIVE_ROM_SIZE] = {};
};

struct stage_t {
    uint32_t video_standard = 0;
    unit_stage_t unit[SNAP_UNITS];
    bool every_unit = false;   // the records of a unit without a model go back too
};

int read_unit_fields(snapshot_module_t *m, unit_stage_t *u)
{
    uint32_t bits_moved = 0, model = 0;
    uint8_t finish = 0, last_mode = 0;
    if (snapshot_module_read_dword(m, &u->rot.accum) < 0 || snapshot_module_read_dword(m, &u->attach_clk) < 0
        || snapshot_module_read_dword(m, &bits_moved) < 0 || snapshot_module_read_byte(m, &u->byte_ready_level) < 0
        || snapshot_module_read_byte(m, &u->clock_frequency) < 0 || snapshot_module_read_word(m, &u->half_track) < 0
        || snapshot_module_read_dword(m, &u->detach_clk) < 0 || snapshot_module_read_byte(m, &u->id1) < 0
        || snapshot_module_read_byte(m, &u->id2) < 0 || snapshot_module_read_byte(m, &u->extend_policy) < 0
        || snapshot_module_read_byte(m, &finish) < 0 || snapshot_module_read_dword(m, &u->head_offset) < 0
        || snapshot_module_read_byte(m, &u->gcr_read) < 0 || snapshot_module_read_byte(m, &u->gcr_write) < 0
        || snapshot_module_read_byte(m, &u->idle) < 0 || snapshot_module_read_byte(m, &last_mode) < 0
        || snapshot_module_read_byte(m, &u->parallel) < 0 || snapshot_module_read_byte(m, &u->read_only) < 0
        || snapshot_module_read_dword(m, &u->rot.last_clk) < 0 || snapshot_module_read_dword(m, &u->rot.zone_offset) < 0
        || snapshot_module_read_dword(m, &model) < 0) {
        return -1;
    }
    u->rot.bits_moved = bits_moved > 64 ? 64 : static_cast<int>(bits_moved);
    u->rot.finish_byte = finish;
    u->rot.last_mode = last_mode;
    u->model = model > 0xFFFF ? -1 : static_cast<int>(model);
    return 0;
}

// Why a unit's values cannot be taken, or NULL when they can.
const char *check_unit(int dnr, const unit_stage_t &u)
{
    const int model = u.model;
    if (model != DRIVE_TYPE_NONE) {
        if (!listed_model(model)) {
            return "unknown drive model";
        }
        if (dnr > 0 && drive_type_is_dual(model)) {
            return "a dual drive in unit 9";
        }
        if (!drive_core_initialised() || c64_drive_rom_check_loaded(static_cast<unsigned int>(model)) < 0
            || !drive_type_fits_bus(model, static_cast<unsigned int>(dnr) + 8, drive_available_busses())) {
            return "a drive model that cannot run here";
        }
        int lowest, highest;
        drive_half_track_range(model, &lowest, &highest);
        if (u.half_track < lowest || u.half_track > highest) {
            return "half-track out of range";
        }
        const int mhz_ok = is_1571_class(model) ? (u.clock_frequency == 1 || u.clock_frequency == 2)
                                                 : u.clock_frequency
                                                       == (model == DRIVE_TYPE_1551 || model == DRIVE_TYPE_1581 ? 2 : 1);
        if (!mhz_ok) {
            return "clock frequency of another model";
        }
    }
    if (u.head_offset >= GCR_TRACK_BYTES) {
        return "head offset past the track";
    }
    if (u.gcr != nullptr && model != DRIVE_TYPE_NONE && drive_type_is_gcr(model)) {
        const unsigned int size = u.gcr->track_size[u.half_track / 2 - 1];
        if (size == 0 ? u.head_offset != 0 : u.head_offset >= size) {
            return "head offset past the track";
        }
    }
    rotation_snapshot_t rot = u.rot;
    if (rotation_snapshot_check(&rot) < 0) {
        return "rotation values out of range";
    }
    if (u.byte_ready_level > 1 || u.byte_ready_edge > 1 || (u.byte_ready_active & ~BRA_ROTATING) != 0
        || u.idle > 2 || u.parallel > 2 || u.read_only > 1 || u.extend_policy > 2) {
        return "flag out of range";
    }
    return nullptr;
}

int stage_drive(snapshot_t *s, stage_t *st)
{
    snapshot_module_t *m = nullptr;
    const int found
        = snapshot_module_open_checked(s, "DRIVE", drive_version, SNAPSHOT_VERSION_SAME_MAJOR, log_of_snapshot(), &m, nullptr);
    if (found != SNAPSHOT_MODULE_OPENED) {
        return found;
    }
    int rc = snapshot_module_read_dword(m, &st->video_standard);
    for (int dnr = 0; rc == 0 && dnr < SNAP_UNITS; dnr++) {
        rc = read_unit_fields(m, &st->unit[dnr]);
    }
    for (int dnr = 0; rc == 0 && dnr < SNAP_UNITS; dnr++) {
        rc = snapshot_module_read_dword(m, &st->unit[dnr].attach_detach_clk);
    }
    for (int dnr = 0; rc == 0 && dnr < SNAP_UNITS; dnr++) {
        if (snapshot_module_read_byte(m, &st->unit[dnr].byte_ready_edge) < 0
            || snapshot_module_read_byte(m, &st->unit[dnr].byte_ready_active) < 0) {
            rc = -1;
        }
    }
    snapshot_module_close(m);
    if (rc < 0) {
        log_error(log_of_snapshot(), "Snapshot module DRIVE is truncated.");
        return SNAPSHOT_MODULE_REFUSED;
    }
    return SNAPSHOT_MODULE_OPENED;
}

// An optional module of one unit: -1 refused, 0 missing, 1 opened.
int open_optional(snapshot_t *s, const char *format, int dnr, snapshot_version_t ours, snapshot_module_t **m)
{
    char name[SNAPSHOT_MODULE_NAME_LEN + 1];
    module_name(name, sizeof name, format, dnr);
    const int found = snapshot_module_open_checked(s, name, ours, SNAPSHOT_VERSION_SAME_MAJOR, log_of_snapshot(), m, nullptr);
    if (found == SNAPSHOT_MODULE_REFUSED) {
        return -1;
    }
    return found == SNAPSHOT_MODULE_OPENED ? 1 : 0;
}

int stage_cpu(snapshot_t *s, int dnr, unit_stage_t *u)
{
    snapshot_module_t *m = nullptr;
    const int found = open_optional(s, "DRIVECPU%d", dnr, cpu_version, &m);
    if (found <= 0) {
        log_error(log_of_snapshot(), "Snapshot module DRIVECPU%d is missing or refused.", dnr);
        return -1;
    }
    const interrupt_status_t *cs = context_of(dnr)->cpu->int_status;
    const int rc = snapshot_module_read_dword(m, &u->clk) < 0 || snapshot_module_read_byte(m, &u->a) < 0
                           || snapshot_module_read_byte(m, &u->x) < 0 || snapshot_module_read_byte(m, &u->y) < 0
                           || snapshot_module_read_byte(m, &u->sp) < 0 || snapshot_module_read_word(m, &u->pc) < 0
                           || snapshot_module_read_byte(m, &u->status) < 0
                           || snapshot_module_read_dword(m, &u->last_opcode_info) < 0
                           || snapshot_module_read_dword(m, &u->last_clk) < 0
                           || snapshot_module_read_dword(m, &u->cycle_accum) < 0
                           || snapshot_module_read_dword(m, &u->exc_cycles) < 0
                           || interrupt_snapshot_stage_clocks(m, &u->ints) < 0
                           || snapshot_module_read_byte_array(m, u->ram, ram_size_of_model(u->model)) < 0
                           || interrupt_snapshot_stage_lines(cs, m, &u->ints) < 0
                       ? -1
                       : 0;
    snapshot_module_close(m);
    if (rc < 0) {
        log_error(log_of_snapshot(), "Snapshot module DRIVECPU%d is truncated or bad.", dnr);
        return -1;
    }
    u->have_cpu = true;
    return 0;
}

int stage_gcr(snapshot_t *s, int dnr, unit_stage_t *u)
{
    snapshot_module_t *m = nullptr;
    const int found = open_optional(s, "GCRIMAGE%d", dnr, image_version, &m);
    if (found <= 0) {
        return found;
    }
    u->gcr = std::make_unique<gcr_t>();
    uint32_t sizes[GCR_NUM_TRACKS];
    int rc = snapshot_module_read_byte_array(m, u->gcr->data, sizeof u->gcr->data) < 0
                     || snapshot_module_read_byte_array(m, u->gcr->speed_zone, sizeof u->gcr->speed_zone) < 0
                     || snapshot_module_read_dword_array(m, sizes, GCR_NUM_TRACKS) < 0
                 ? -1
                 : 0;
    snapshot_module_close(m);
    for (unsigned int i = 0; rc == 0 && i < GCR_NUM_TRACKS; i++) {
        // 0 is an unused slot; a track holds at least a slow zone's worth
        // and at most the slot.
        if (sizes[i] != 0 && (sizes[i] < MIN_TRACK_SIZE || sizes[i] > GCR_TRACK_BYTES)) {
            rc = -1;
        }
        u->gcr->track_size[i] = sizes[i];
    }
    for (unsigned int i = 0; rc == 0 && i < sizeof u->gcr->speed_zone; i++) {
        if (u->gcr->speed_zone[i] > 3) {
            rc = -1;
        }
    }
    if (rc < 0) {
        log_error(log_of_snapshot(), "Snapshot module GCRIMAGE%d is truncated or bad.", dnr);
        u->gcr.reset();
        return -1;
    }
    return 1;
}

int stage_image(snapshot_t *s, int dnr, unit_stage_t *u)
{
    snapshot_module_t *m = nullptr;
    int found = open_optional(s, "NOIMAGE%d", dnr, image_version, &m);
    if (found < 0) {
        return -1;
    }
    if (found > 0) {
        snapshot_module_close(m);
        u->no_image = true;
        return 0;
    }
    found = open_optional(s, "IMAGE%d", dnr, image_version, &m);
    if (found <= 0) {
        return found;
    }
    uint16_t type = 0;
    const int rc = snapshot_module_read_word(m, &type);
    if (rc < 0 || image_bytes_of_type(type) == 0) {
        snapshot_module_close(m);
        log_error(log_of_snapshot(), "Snapshot of disk image unknown (type %d)", rc < 0 ? -1 : type);
        return -1;
    }
    // Every sector must be there before anything changes.
    bool whole = true;
    uint8_t sector[256];
    for (unsigned int left = image_bytes_of_type(type); whole && left > 0; left -= sizeof sector) {
        whole = snapshot_module_read_byte_array(m, sector, sizeof sector) == 0;
    }
    snapshot_module_close(m);
    if (!whole) {
        log_error(log_of_snapshot(), "Snapshot module IMAGE%d is truncated.", dnr);
        return -1;
    }
    u->have_image = true;
    u->image_type = type;
    return 0;
}

int stage_rom(snapshot_t *s, int dnr, unit_stage_t *u)
{
    snapshot_module_t *m = nullptr;
    const int found = open_optional(s, "DRIVEROM%d", dnr, image_version, &m);
    if (found <= 0) {
        return found;
    }
    unsigned int offset, length;
    rom_area_of_model(u->model, &offset, &length);
    const int rc = length == 0 ? -1 : snapshot_module_read_byte_array(m, u->rom + offset, length);
    snapshot_module_close(m);
    if (rc < 0) {
        log_error(log_of_snapshot(), "Snapshot module DRIVEROM%d does not fit the drive model.", dnr);
        return -1;
    }
    u->have_rom = true;
    return 0;
}

// ---- applying ------------------------------------------------------------------

int set_unit_int(const char *format, int dnr, int value)
{
    char name[40];
    snprintf(name, sizeof name, format, dnr + 8);
    return resources_set_int(name, value);
}

void apply_cpu(int dnr, const unit_stage_t &u)
{
    drive_context_t *drv = context_of(dnr);
    drivecpu_context_t *cpu = drv->cpu;
    *drv->clk_ptr = u.clk;
    cpu->regs.a = u.a;
    cpu->regs.x = u.x;
    cpu->regs.y = u.y;
    cpu->regs.sp = u.sp;
    cpu->regs.pc = u.pc;
    maincpu_regs_set_status(&cpu->regs, u.status);
    cpu->last_opcode_info = u.last_opcode_info;
    cpu->last_clk = u.last_clk;
    cpu->cycle_accum = u.cycle_accum;
    cpu->last_exc_cycles = u.exc_cycles;
    cpu->stop_clk = u.clk;
    cpu->rmw_flag = 0;
    log_message(drv->drive->log, "RESET (For undump).");
    interrupt_status_reset(cpu->int_status);
    c64_drive_reset(drv);
    interrupt_snapshot_commit_clocks(cpu->int_status, &u.ints);
    memcpy(drv->cpud->drive_ram, u.ram, ram_size_of_model(u.model));
    drivecpu_refresh_fetch_bank(drv);
    interrupt_snapshot_commit_lines(cpu->int_status, &u.ints);
}

// The temporary file name (owned, freed here) attached to the unit when rc
// is 0 and offered for keeping on close; removed when anything failed.
int attach_temporary(unsigned int unit, char *name, int rc)
{
    if (rc == 0 && attach_disk_image(unit, name) < 0) {
        log_error(log_of_snapshot(), "Invalid Disk Image");
        rc = -1;
    }
    if (rc == 0) {
        char text[64];
        snprintf(text, sizeof text, "Disk image unit #%u imported from snapshot", unit);
        zfile_set_close_action(name, ZFILE_REQUEST, text);
    } else if (name != nullptr) {
        unlink(name);
    }
    lib_free(name);
    return rc;
}

// The temporary file (owned) of a disk the snapshot brings, or -1 with
// none left behind; written for both units before either unit's disk
// changes, so that a host failure there changes no disk.
int drop_file(char **name, int rc)
{
    if (rc < 0 && *name != nullptr) {
        unlink(*name);
        lib_free(*name);
        *name = nullptr;
    }
    return rc;
}

// A sector image of "IMAGE%d", as its file was.
int write_image_file(int dnr, snapshot_t *s, char **name)
{
    snapshot_module_t *m = nullptr;
    if (open_optional(s, "IMAGE%d", dnr, image_version, &m) <= 0) {
        return -1;
    }
    uint16_t type = 0;
    FILE *f = nullptr;
    int rc = snapshot_module_read_word(m, &type);
    if (rc == 0) {
        f = archdep_open_temp_file(name, "wb");
        if (f == nullptr) {
            log_error(log_of_snapshot(), "Could not create temporary file!");
            rc = -1;
        }
    }
    uint8_t sector[256];
    for (unsigned int left = image_bytes_of_type(type); rc == 0 && left > 0; left -= sizeof sector) {
        if (snapshot_module_read_byte_array(m, sector, sizeof sector) < 0 || fwrite(sector, 1, sizeof sector, f) != sizeof sector) {
            log_error(log_of_snapshot(), "Could not create large temporary file");
            rc = -1;
        }
    }
    snapshot_module_close(m);
    if (f != nullptr && fclose(f) != 0 && rc == 0) {
        log_error(log_of_snapshot(), "Could not create large temporary file");
        rc = -1;
    }
    return drop_file(name, rc);
}

// A D64-family disk of the job-code controller, kept as GCR: it comes back
// as a temporary G64, which the controller reads and writes sector by
// sector.
int write_gcr_file(int dnr, const unit_stage_t &u, char **name)
{
    FILE *f = archdep_open_temp_file(name, "wb");
    if (f == nullptr) {
        log_error(log_of_snapshot(), "Could not create temporary file!");
        return -1;
    }
    int rc = diskimage_g64_create(f);
    if (fclose(f) != 0) {
        rc = -1;
    }
    if (rc == 0) {
        disk_image_t *image = diskimage_image_new();
        image->device = DISK_IMAGE_DEVICE_FS;
        diskimage_media_create(image);
        diskimage_name_set(image, *name);
        rc = diskimage_open(image);
        // A G64 holds 42 tracks; the disks of these drives have at most
        // 40, the slots past them hold no sectors.
        for (unsigned int track = 1; rc == 0 && track <= 42; track++) {
            const unsigned int size = u.gcr->track_size[track - 1];
            if (size != 0) {
                rc = diskimage_write_gcr_track(image, track, size, u.gcr->speed_zone,
                                               u.gcr->data + (track - 1) * GCR_TRACK_BYTES);
            }
        }
        diskimage_close(image);
        diskimage_media_destroy(image);
        diskimage_image_destroy(image);
    }
    if (rc < 0) {
        log_error(log_of_snapshot(), "Cannot make a disk image of the GCR data of unit %d.", dnr + 8);
    }
    return drop_file(name, rc);
}

void apply_gcr(int dnr, unit_stage_t &u)
{
    drive_t *drive = context_of(dnr)->drive;
    memcpy(drive->gcr, u.gcr.get(), sizeof(gcr_t));
    drive->gcr_image_loaded = 1;
    drive->gcr_dirty_track = 0;
    if (drive->image != nullptr) {
        // The snapshot's disk is not the file's: the drive's writes stay off it.
        drive->image->gcr = nullptr;
        drive->image = nullptr;
    }
}

void apply_rom(int dnr, const unit_stage_t &u)
{
    drive_t *drive = context_of(dnr)->drive;
    unsigned int offset, length;
    rom_area_of_model(u.model, &offset, &length);
    memcpy(drive->rom + offset, u.rom + offset, length);
    if (length == 0x4000 && offset == 0x4000) {
        memcpy(drive->rom, u.rom + offset, length);   // a 16 KB ROM answers in both halves
    }
    drive_rom_apply_idle_patches(drive);
    c64_drive_rom_do_checksum(static_cast<unsigned int>(dnr));
}

// The head, the disk's turning and the disk-change clocks, once the disk
// and the chips are back.
void apply_head(int dnr, const unit_stage_t &u)
{
    drive_t *drive = context_of(dnr)->drive;
    if (drive->type == DRIVE_TYPE_NONE) {
        drive->current_half_track = u.half_track;   // a unit that is off: no head to move, the number as it was
    } else {
        drive_set_half_track(u.half_track, drive);
    }
    if (drive_type_is_gcr(drive->type)) {
        const unsigned int size = drive->gcr_current_track_size;
        // Without the snapshot's disk the head keeps its place on this one.
        drive->gcr_head_offset = size == 0 ? 0 : u.head_offset % size;
    } else {
        drive->gcr_head_offset = 0;
    }
    rotation_snapshot_restore(static_cast<unsigned int>(dnr), &u.rot);
    drive->byte_ready_active = u.byte_ready_active;
    drive->byte_ready_level = u.byte_ready_level;
    drive->byte_ready_edge = u.byte_ready_edge;
    drive->attach_clk = u.attach_clk;
    drive->detach_clk = u.detach_clk;
    drive->attach_detach_clk = u.attach_detach_clk;
}

int write_unit_fields(snapshot_module_t *m, int dnr)
{
    const drive_t *drive = context_of(dnr)->drive;
    rotation_snapshot_t rot{};
    rotation_snapshot_save(static_cast<unsigned int>(dnr), &rot);
    return snapshot_module_write_dword(m, rot.accum) < 0 || snapshot_module_write_dword(m, drive->attach_clk) < 0
                   || snapshot_module_write_dword(m, static_cast<uint32_t>(rot.bits_moved)) < 0
                   || snapshot_module_write_byte(m, static_cast<uint8_t>(drive->byte_ready_level)) < 0
                   || snapshot_module_write_byte(m, static_cast<uint8_t>(drive->clock_frequency)) < 0
                   || snapshot_module_write_word(m, static_cast<uint16_t>(drive->current_half_track)) < 0
                   || snapshot_module_write_dword(m, drive->detach_clk) < 0
                   || snapshot_module_write_byte(m, drive->diskID1) < 0
                   || snapshot_module_write_byte(m, drive->diskID2) < 0
                   || snapshot_module_write_byte(m, static_cast<uint8_t>(drive->extend_image_policy)) < 0
                   || snapshot_module_write_byte(m, static_cast<uint8_t>(rot.finish_byte)) < 0
                   // A drive without GCR has no head position on it (a
                   // model switched from one may have left one there).
                   || snapshot_module_write_dword(m, drive_type_is_gcr(drive->type) ? drive->gcr_head_offset : 0) < 0
                   || snapshot_module_write_byte(m, drive->gcr_read) < 0
                   || snapshot_module_write_byte(m, drive->gcr_write_value) < 0
                   || snapshot_module_write_byte(m, static_cast<uint8_t>(drive->idling_method)) < 0
                   || snapshot_module_write_byte(m, static_cast<uint8_t>(rot.last_mode)) < 0
                   || snapshot_module_write_byte(m, static_cast<uint8_t>(drive->parallel_cable)) < 0
                   || snapshot_module_write_byte(m, static_cast<uint8_t>(drive->read_only)) < 0
                   || snapshot_module_write_dword(m, rot.last_clk) < 0
                   || snapshot_module_write_dword(m, rot.zone_offset) < 0
                   || snapshot_module_write_dword(m, static_cast<uint32_t>(drive->type)) < 0
               ? -1
               : 0;
}

int write_drive_module(snapshot_t *s)
{
    snapshot_module_t *m = snapshot_module_create(s, "DRIVE", drive_version.major, drive_version.minor);
    if (m == nullptr) {
        return -1;
    }
    int video = 0;
    resources_get_int("MachineVideoStandard", &video);
    int rc = snapshot_module_write_dword(m, static_cast<uint32_t>(video));
    for (int dnr = 0; rc == 0 && dnr < SNAP_UNITS; dnr++) {
        rc = write_unit_fields(m, dnr);
    }
    for (int dnr = 0; rc == 0 && dnr < SNAP_UNITS; dnr++) {
        rc = snapshot_module_write_dword(m, context_of(dnr)->drive->attach_detach_clk);
    }
    for (int dnr = 0; rc == 0 && dnr < SNAP_UNITS; dnr++) {
        const drive_t *drive = context_of(dnr)->drive;
        if (snapshot_module_write_byte(m, static_cast<uint8_t>(drive->byte_ready_edge)) < 0
            || snapshot_module_write_byte(m, static_cast<uint8_t>(drive->byte_ready_active)) < 0) {
            rc = -1;
        }
    }
    if (snapshot_module_close(m) < 0) {
        rc = -1;
    }
    return rc;
}

int write_cpu_module(snapshot_t *s, int dnr)
{
    drive_context_t *drv = context_of(dnr);
    const drivecpu_context_t *cpu = drv->cpu;
    snapshot_module_t *m = snapshot_module_create(s, cpu->snap_module_name, cpu_version.major, cpu_version.minor);
    if (m == nullptr) {
        return -1;
    }
    const maincpu_regs_t &r = cpu->regs;
    int rc = snapshot_module_write_dword(m, *drv->clk_ptr) < 0 || snapshot_module_write_byte(m, r.a) < 0
                     || snapshot_module_write_byte(m, r.x) < 0 || snapshot_module_write_byte(m, r.y) < 0
                     || snapshot_module_write_byte(m, r.sp) < 0
                     || snapshot_module_write_word(m, static_cast<uint16_t>(r.pc)) < 0
                     || snapshot_module_write_byte(m, static_cast<uint8_t>(maincpu_regs_get_status(&r) | P_UNUSED)) < 0
                     || snapshot_module_write_dword(m, cpu->last_opcode_info) < 0
                     || snapshot_module_write_dword(m, cpu->last_clk) < 0
                     || snapshot_module_write_dword(m, cpu->cycle_accum) < 0
                     || snapshot_module_write_dword(m, cpu->last_exc_cycles) < 0
                     || interrupt_snapshot_write_clocks(cpu->int_status, m) < 0
                     || snapshot_module_write_byte_array(m, drv->cpud->drive_ram, ram_size_of_model(drv->drive->type)) < 0
                     || interrupt_snapshot_write_lines(cpu->int_status, m) < 0
                 ? -1
                 : 0;
    if (snapshot_module_close(m) < 0) {
        rc = -1;
    }
    return rc;
}

int write_gcr_module(snapshot_t *s, int dnr)
{
    const gcr_t *gcr = context_of(dnr)->drive->gcr;
    char name[SNAPSHOT_MODULE_NAME_LEN + 1];
    module_name(name, sizeof name, "GCRIMAGE%d", dnr);
    snapshot_module_t *m = snapshot_module_create(s, name, image_version.major, image_version.minor);
    if (m == nullptr) {
        return -1;
    }
    uint32_t sizes[GCR_NUM_TRACKS];
    for (unsigned int i = 0; i < GCR_NUM_TRACKS; i++) {
        sizes[i] = gcr->track_size[i];
    }
    int rc = snapshot_module_write_byte_array(m, gcr->data, sizeof gcr->data) < 0
                     || snapshot_module_write_byte_array(m, gcr->speed_zone, sizeof gcr->speed_zone) < 0
                     || snapshot_module_write_dword_array(m, sizes, GCR_NUM_TRACKS) < 0
                 ? -1
                 : 0;
    if (snapshot_module_close(m) < 0) {
        rc = -1;
    }
    return rc;
}

int write_no_image_module(snapshot_t *s, int dnr)
{
    char name[SNAPSHOT_MODULE_NAME_LEN + 1];
    module_name(name, sizeof name, "NOIMAGE%d", dnr);
    snapshot_module_t *m = snapshot_module_create(s, name, image_version.major, image_version.minor);
    return m == nullptr || snapshot_module_close(m) < 0 ? -1 : 0;
}

int write_disk(snapshot_t *s, int dnr)
{
    drive_t *drive = context_of(dnr)->drive;
    const vdrive_t *vdrive = attach_get_vdrive(static_cast<unsigned int>(dnr) + 8);
    disk_image_t *image = vdrive != nullptr ? vdrive->image : nullptr;
    if (controller_disk(dnr, drive->type, context_of(0)->drive->type) && image != nullptr
        && sector_image_of_gcr_family(image->type)) {
        // The controller changed the disk by sectors, past the GCR the drive
        // took at attach: the GCR is made again from the disk as it is now.
        if (drive->gcr == nullptr || drive_image_gcr_of_disk(drive, image) < 0) {
            log_error(log_of_snapshot(), "Cannot read the disk image of unit %d.", dnr + 8);
            return -1;
        }
        return write_gcr_module(s, dnr);
    }
    if (drive->gcr_image_loaded) {
        return write_gcr_module(s, dnr);
    }
    if (image == nullptr) {
        return write_no_image_module(s, dnr);
    }
    if (image_bytes_of_type(image->type) != 0) {
        return drive_snapshot_write_image_module(s, dnr, image);
    }
    // A disk the true drive does not hold (the virtual drive's): not ours.
    return 0;
}

int write_rom_module(snapshot_t *s, int dnr)
{
    const drive_t *drive = context_of(dnr)->drive;
    unsigned int offset, length;
    rom_area_of_model(drive->type, &offset, &length);
    if (length == 0) {
        return -1;
    }
    // The ROM as loaded: the idle patches are the reader's to apply.
    uint8_t rom[DRIVE_ROM_SIZE];
    memcpy(rom, drive->rom, sizeof rom);
    if ((drive->type == DRIVE_TYPE_1541 || drive->type == DRIVE_TYPE_1541II) && drive->idling_method == 2) {
        static constexpr uint16_t sites[5] = {0xEC9B, 0xEAE4, 0xEAE5, 0xEAE8, 0xEAE9};
        static constexpr int slots[5] = {0, 4, 5, 6, 7};
        for (int i = 0; i < 5; i++) {
            rom[sites[i] & 0x7FFF] = drive->rom_idle_saved[slots[i]];
        }
    }
    char name[SNAPSHOT_MODULE_NAME_LEN + 1];
    module_name(name, sizeof name, "DRIVEROM%d", dnr);
    snapshot_module_t *m = snapshot_module_create(s, name, image_version.major, image_version.minor);
    if (m == nullptr) {
        return -1;
    }
    int rc = snapshot_module_write_byte_array(m, rom + offset, length);
    if (snapshot_module_close(m) < 0) {
        rc = -1;
    }
    return rc;
}

// The disk a unit holds before the snapshot's goes in, to put back when
// another unit cannot take its own (a host failure: the snapshot's files
// were written and checked before).
struct held_disk_t {
    std::string name;            // empty: no disk, or none of a file
    bool drive_changed = false;  // the true drive took the snapshot's GCR
};

held_disk_t hold_disk(unsigned int unit)
{
    held_disk_t h;
    const char *name = attach_get_image_name(unit);
    h.name = name != nullptr ? name : "";
    return h;
}

void put_back_disk(unsigned int unit, const held_disk_t &h)
{
    const char *now = attach_get_image_name(unit);
    const std::string current = now != nullptr ? now : "";
    if (current == h.name && !h.drive_changed) {
        return;
    }
    if (!current.empty() && current != h.name) {
        zfile_set_close_action(current.c_str(), ZFILE_DELETE, nullptr);   // the snapshot's copy goes
    }
    if (h.name.empty()) {
        attach_detach(static_cast<int>(unit));
    } else if (attach_disk_image(unit, h.name.c_str()) < 0) {
        log_error(log_of_snapshot(), "Cannot attach the disk of unit %u again: %s.", unit, h.name.c_str());
    }
}

// What drive_snapshot_read_begin took and drive_snapshot_read_finish is
// still to put back.
std::unique_ptr<stage_t> pending;

bool unit_running(int dnr)
{
    const drive_t *drive = context_of(dnr)->drive;
    return drive->enable && drive->type != DRIVE_TYPE_NONE;
}

} // namespace

int drive_snapshot_write_image_module(snapshot_t *s, int dnr, const disk_image_t *image)
{
    const unsigned int bytes = image_bytes_of_type(image->type);
    if (bytes == 0) {
        return -1;
    }
    char name[SNAPSHOT_MODULE_NAME_LEN + 1];
    module_name(name, sizeof name, "IMAGE%d", dnr);
    snapshot_module_t *m = snapshot_module_create(s, name, image_version.major, image_version.minor);
    if (m == nullptr) {
        return -1;
    }
    int rc = snapshot_module_write_word(m, static_cast<uint16_t>(image->type));
    // Every sector goes in, so the reader takes the module as the file it
    // was; one that cannot be read is kept as zeros.
    if (rc == 0) {
        rc = for_each_sector(image->type, tracks_of_type(image->type), [&](unsigned int track, unsigned int sector) {
            uint8_t buffer[256];
            const int got = diskimage_read_sector(image, buffer, track, sector);
            if (got < 0 || got == 66 || got == 74) {
                log_error(log_of_snapshot(), "Cannot read T:%u S:%u from disk image.", track, sector);
                memset(buffer, 0, sizeof buffer);
            }
            return snapshot_module_write_byte_array(m, buffer, sizeof buffer);
        });
    }
    if (snapshot_module_close(m) < 0) {
        rc = -1;
    }
    return rc;
}

int drive_snapshot_write_module(snapshot_t *s, int save_disks, int save_roms)
{
    int true_drive = 0;
    resources_get_int("DriveTrueEmulation", &true_drive);
    if (vdrive_snapshot_write_module(s, true_drive ? 10 : 8) < 0) {
        return -1;
    }
    if (!true_drive) {
        return 0;
    }
    drive_gcr_flush_all();
    if (write_drive_module(s) < 0) {
        return -1;
    }
    for (int dnr = 0; dnr < SNAP_UNITS; dnr++) {
        if (unit_running(dnr)
            && (write_cpu_module(s, dnr) < 0 || c64_drive_snapshot_write(context_of(dnr), s) < 0)) {
            return -1;
        }
    }
    if (save_disks) {
        for (int dnr = 0; dnr < SNAP_UNITS; dnr++) {
            if (write_disk(s, dnr) < 0) {
                return -1;
            }
        }
    }
    if (save_roms) {
        for (int dnr = 0; dnr < SNAP_UNITS; dnr++) {
            if (unit_running(dnr) && write_rom_module(s, dnr) < 0) {
                return -1;
            }
        }
    }
    return 0;
}

int drive_snapshot_read_begin(snapshot_t *s, int every_unit)
{
    pending.reset();
    auto st = std::make_unique<stage_t>();
    st->every_unit = every_unit != 0;
    const int found = stage_drive(s, st.get());
    if (found == SNAPSHOT_MODULE_MISSING) {
        resources_set_int("DriveTrueEmulation", 0);
        return 0;
    }
    if (found != SNAPSHOT_MODULE_OPENED) {
        return -1;
    }
    // Everything of both units is read and checked before anything changes.
    for (int dnr = 0; dnr < SNAP_UNITS; dnr++) {
        unit_stage_t &u = st->unit[dnr];
        if (stage_gcr(s, dnr, &u) < 0 || stage_image(s, dnr, &u) < 0) {
            return -1;
        }
        const char *why = check_unit(dnr, u);
        if (why != nullptr) {
            log_error(log_of_snapshot(), "Snapshot module DRIVE refused: unit %d: %s.", dnr + 8, why);
            return -1;
        }
        if (u.model != DRIVE_TYPE_NONE && (stage_cpu(s, dnr, &u) < 0 || stage_rom(s, dnr, &u) < 0)) {
            return -1;
        }
        if (u.model == DRIVE_TYPE_1581 && wd1770_snapshot_read_module(context_of(dnr), s, 1) < 0) {
            return -1;
        }
    }

    drive_gcr_flush_all();
    int video = 0;
    resources_get_int("MachineVideoStandard", &video);
    if (static_cast<uint32_t>(video) != st->video_standard
        && c64_set_video_standard_of_snapshot(static_cast<int>(st->video_standard)) < 0) {
        log_error(log_of_snapshot(), "Snapshot module DRIVE refused: video standard %u.", st->video_standard);
        return -1;
    }
    resources_set_int("DriveTrueEmulation", 1);
    for (int dnr = 0; dnr < SNAP_UNITS; dnr++) {
        unit_stage_t &u = st->unit[dnr];
        drive_context_t *drv = context_of(dnr);
        drive_t *drive = drv->drive;
        if (set_unit_int("Drive%dType", dnr, u.model) < 0) {
            return -1;
        }
        if (u.model == DRIVE_TYPE_NONE && !st->every_unit) {
            continue;
        }
        if (u.model != DRIVE_TYPE_NONE) {
            set_unit_int("Drive%dIdleMethod", dnr, u.idle);
            set_unit_int("Drive%dExtendImagePolicy", dnr, u.extend_policy);
            drive->parallel_cable = u.parallel;
            set_unit_int("Drive%dParallelCable", dnr, u.parallel);   // and the map follows
        }
        drivecpu_set_frequency(drv, u.clock_frequency);
        drive->diskID1 = u.id1;
        drive->diskID2 = u.id2;
        drive->gcr_read = u.gcr_read;
        drive->gcr_write_value = u.gcr_write;
    }
    for (int dnr = 0; dnr < SNAP_UNITS; dnr++) {
        if (st->unit[dnr].have_cpu) {
            apply_cpu(dnr, st->unit[dnr]);
            if (c64_drive_snapshot_read(context_of(dnr), s) < 0) {
                c64_iec_update_ports();
                return -1;
            }
        }
    }
    pending = std::move(st);
    return 0;
}

int drive_snapshot_read_finish(snapshot_t *s)
{
    const std::unique_ptr<stage_t> st = std::move(pending);
    if (st == nullptr) {
        return 0;   // no "DRIVE": nothing of the true drives to take
    }
    char *files[SNAP_UNITS] = {};
    int rc = 0;
    for (int dnr = 0; rc == 0 && dnr < SNAP_UNITS; dnr++) {
        const unit_stage_t &u = st->unit[dnr];
        if (u.have_image) {
            rc = write_image_file(dnr, s, &files[dnr]);
        } else if (u.gcr != nullptr && controller_disk(dnr, u.model, st->unit[0].model)) {
            rc = write_gcr_file(dnr, u, &files[dnr]);
        }
    }
    held_disk_t held[SNAP_UNITS];
    int touched = 0;   // units whose disk this has changed
    for (int dnr = 0; rc == 0 && dnr < SNAP_UNITS; dnr++) {
        unit_stage_t &u = st->unit[dnr];
        const unsigned int unit = static_cast<unsigned int>(dnr) + 8;
        held[dnr] = hold_disk(unit);
        touched = dnr + 1;
        if (u.no_image) {
            attach_detach(static_cast<int>(unit));
        } else if (files[dnr] != nullptr) {
            rc = attach_temporary(unit, files[dnr], 0);
            files[dnr] = nullptr;
        } else if (u.gcr != nullptr) {
            apply_gcr(dnr, u);
            held[dnr].drive_changed = true;
        }
        // The controller after its disk, so that the restore is no disk change.
        if (rc == 0 && u.model == DRIVE_TYPE_1581) {
            rc = wd1770_snapshot_read_module(context_of(dnr), s, 0);
        }
    }
    if (rc < 0) {
        for (char *&name : files) {
            drop_file(&name, -1);
        }
        for (int dnr = 0; dnr < touched; dnr++) {
            put_back_disk(static_cast<unsigned int>(dnr) + 8, held[dnr]);
        }
    }
    for (int dnr = 0; dnr < SNAP_UNITS; dnr++) {
        unit_stage_t &u = st->unit[dnr];
        if (u.have_rom) {
            apply_rom(dnr, u);
        }
        if (u.model != DRIVE_TYPE_NONE || st->every_unit) {
            context_of(dnr)->drive->read_only = u.read_only;
            apply_head(dnr, u);
        }
    }
    c64_iec_update_ports();
    if (rc < 0) {
        return -1;
    }
    return vdrive_snapshot_read_module(s, 10);
}

void drive_snapshot_read_abandon(void)
{
    pending.reset();
}

int drive_snapshot_read_module(snapshot_t *s)
{
    if (drive_snapshot_read_begin(s, 0) < 0) {
        return -1;
    }
    return drive_snapshot_read_finish(s);
}
