/*
 * wd1770.cpp - the WD1770 floppy controller of the 1581.
 *
 * There is no MFM bit stream: a command completes at once into a transfer
 * buffer that the drive CPU drains or fills through the data register,
 * and the status follows a short busy period and the motor's spin-up. A
 * 512-byte controller sector on one side of a track is two 256-byte
 * sectors of the D81 image: track t, sector s (1-10), side h are image
 * track t + 1, sectors 2(s - 1) + 20h and the one after it.
 */
#include "drive/wd1770.h"

#include <cstring>
#include <initializer_list>

#include "core/log.h"
#include "drive/drive.h"
#include "drive/drivecpu.h"
#include "drive/drivemodel.h"
#include "drive/drivetypes.h"
#include "core/snapshot.h"
#include "machine/clkguard.h"
#include "storage/diskimage.h"

namespace {

// Holds the longest transfer, a written track of 6800 bytes; a ten-sector read or write needs
// 5120.
constexpr int BUFFER_SIZE = 6800;
constexpr uint32_t BUSY_CYCLES = 99;
constexpr uint32_t SPIN_UP_CYCLES = 50;
constexpr uint32_t DISK_CHANGE_CYCLES = 1799999;
constexpr int LAST_TRACK = 79;
constexpr int SECTORS = 10;
// The last place where a data mark still has its 512 bytes inside the buffer: 6287 + 512 = 6799,
// the final index. A higher value would let finish_write read past the end.
constexpr int WRITE_TRACK_LAST_MARK = 6287;
constexpr snapshot_version_t SNAP_VERSION = {1, 0};

// Bit 0x02 has two meanings; status_byte picks between them by the type of the last command.
enum : uint8_t {
    ST_BUSY = 0x01,
    ST_INDEX = 0x02,       // type I
    ST_DRQ = 0x02,         // type II/III
    ST_TRACK0 = 0x04,
    ST_RNF = 0x10,
    ST_SPUN_UP = 0x20,
    ST_WP = 0x40,
    ST_MOTOR = 0x80
};

// One controller per drive. The transfer state is count, index and pending_command: count >= 0
// means bytes are due, and pending_command tells whether the CPU supplies them or takes them. A
// clock stamp of 0 means "not running", so real stamps come from stamp().
struct wd1770_t {
    // The track register is separate from head_track: the CPU may write any value here without
    // moving the head.
    uint8_t status, track, sector, data;
    int command_type;
    uint32_t busy_clk;
    // busy and spun_up are brought up to date when the status register is read, so between reads
    // they may lag behind the clock.
    int busy;
    uint32_t motor_clk;
    int motor, spun_up, record_not_found;
    int head_track;
    int side;
    // count is the number of bytes left less one, -1 when there are none; index is the next buffer
    // position. Both move together, so index + count stays constant during a transfer.
    int count, index;
    // Latched by the last command for the status byte; a change of disk does not alter it.
    int write_protect;
    int index_counter;
    // The write command whose data are being collected, or 0. Write commands are 0xA0-0xBF and
    // 0xF0-0xFF, so 0 cannot be one of them.
    int pending_command;
    // When the disk went in; 0 once the disk-change period has been seen to end.
    uint32_t attach_clk;
    // Not owned: attach sets it, detach clears it, and nothing here frees it.
    disk_image_t *image;
    uint8_t buffer[BUFFER_SIZE];
};

wd1770_t fdc[DRIVE_NUM];
log_t wd_log = LOG_ERR;

// Attach and detach reach the same record as fdc[unit - 8], so mynumber must be the unit number
// less 8.
wd1770_t &fdc_of(const drive_context_t *drv)
{
    return fdc[drv->mynumber & 3];
}

uint32_t now(const drive_context_t *drv)
{
    return *drv->clk_ptr;
}

// Clock 0 is stored as 1, because a stamp of 0 would read as "not running".
uint32_t stamp(const drive_context_t *drv)
{
    return now(drv) != 0 ? now(drv) : 1;
}

// Moves the stamps back with the clock, so that differences from now() stay the same. With amount
// 1000, a stamp of 1500 becomes 500; one of 900 becomes 1 and not 0, which would cancel the period
// it marks.
void clock_overflow(uint32_t amount, void *data)
{
    wd1770_t &w = fdc[reinterpret_cast<intptr_t>(data) & 3];
    for (uint32_t *c : {&w.busy_clk, &w.motor_clk, &w.attach_clk}) {
        if (*c != 0) {
            *c = *c > amount ? *c - amount : 1;
        }
    }
}

// A command stamped at 1000 is busy through clock 1099 and idle from 1100. The test for 0 is
// needed, or an idle chip would look busy during the first 100 cycles of the clock.
bool busy_now(const drive_context_t *drv, const wd1770_t &w)
{
    return w.busy_clk != 0 && now(drv) - w.busy_clk <= BUSY_CYCLES;
}

// True from 51 cycles after the motor's start, and false again once update_clocked_status has
// cleared motor_clk; from then on w.spun_up holds the answer, so callers must look at both.
bool spun_up_now(const drive_context_t *drv, const wd1770_t &w)
{
    return w.motor_clk != 0 && now(drv) - w.motor_clk > SPIN_UP_CYCLES;
}

void update_clocked_status(const drive_context_t *drv, wd1770_t &w)
{
    if (busy_now(drv, w)) {
        w.busy = 1;
    } else {
        // Dropping the stamp keeps a later wrap of the unsigned difference from making an old
        // command busy again.
        w.busy_clk = 0;
        w.busy = 0;
    }
    if (spun_up_now(drv, w)) {
        w.motor_clk = 0;
        w.spun_up = 1;
    }
}

// Bit 3 of the command byte decides: set runs the motor, clear stops it and forgets the spin-up. A
// motor already running keeps its stamp, so a series of commands does not restart the spin-up.
void motor_control(const drive_context_t *drv, wd1770_t &w, uint8_t command)
{
    if (!(command & 0x08)) {
        w.motor = 0;
        w.spun_up = 0;
        w.motor_clk = 0;
    } else if (!w.motor) {
        w.motor = 1;
        w.spun_up = 0;
        w.motor_clk = stamp(drv);
    }
}

// An empty drive counts as writable; callers that write must test for the image themselves.
int image_read_only(const wd1770_t &w)
{
    return w.image != nullptr && w.image->read_only ? 1 : 0;
}

// The head on a track: the controller's own range, and the drive's
// half-track on the 1581. On a 1570/1571 the DOS steps the head through
// VIA2 and the controller's step lines reach nothing.
void head_to(drive_context_t *drv, wd1770_t &w, int track)
{
    // Seeks pass the data register unfiltered, so a target of 200 ends on track 79.
    w.head_track = track < 0 ? 0 : track > LAST_TRACK ? LAST_TRACK : track;
    if (drv->drive->type == DRIVE_TYPE_1581) {
        // Two half-tracks per track, starting at 2: head track 0 gives 2 and head track 39 gives
        // 80.
        drive_set_half_track(w.head_track * 2 + 2, drv->drive);
    }
}

// Shared by restore, seek and the steps. Bit 4 asks a step to update the track register; restore
// and seek pass update, since in their command bytes bit 4 tells the two apart.
void type_one(drive_context_t *drv, wd1770_t &w, uint8_t command, int target, bool update)
{
    w.command_type = 1;
    head_to(drv, w, target);
    if (update || (command & 0x10)) {
        // Taken after head_to, so the register gets the track really reached and not the target
        // asked for.
        w.track = static_cast<uint8_t>(w.head_track);
    }
    motor_control(drv, w, command);
    w.write_protect = image_read_only(w);
}

// The image sectors of controller sector s on the current side.
unsigned int image_sector(const wd1770_t &w, int s)
{
    // Sector 1 on side 0 gives 0; sector 10 on side 1 gives 18 + 20 = 38, and its second half is
    // 39.
    return static_cast<unsigned int>(2 * (s - 1) + 20 * w.side);
}

// Bit 4 asks for all sectors up to the end of the track. Without it the result is the starting
// sector, so the callers' loops run once.
int last_sector(const wd1770_t &w, uint8_t command)
{
    return (command & 0x10) ? SECTORS : w.sector;
}

// The image track under the head: the controller reads and writes there.
unsigned int image_track(const wd1770_t &w)
{
    return static_cast<unsigned int>(w.head_track) + 1u;
}

// Whether a sector command finds its ID: the disk has the track under the
// head and its IDs carry that track, so the track register must agree.
bool sector_id_found(const wd1770_t &w)
{
    // The image is tested before image_track is compared with its track count; the order protects
    // an empty drive. Past this test the sector is 1-10, which bounds the transfer sizes.
    return w.sector >= 1 && w.sector <= SECTORS && w.image != nullptr && w.track == w.head_track
           && image_track(w) <= w.image->tracks;
}

// Fetches the whole run at once; the CPU drains it later through wd1770_read. Sector 3 alone takes
// image sectors 4 and 5. With bit 4 set it takes controller sectors 3 to 10, which is 4096 bytes.
void read_sectors(wd1770_t &w, uint8_t command)
{
    // Set first, so that the early returns below leave no data on offer.
    w.count = -1;
    w.index = 0;
    const int first = w.sector;
    const int last = last_sector(w, command);
    if (!sector_id_found(w)) {
        w.record_not_found = 1;
        return;
    }
    int bytes = 0;
    for (int s = first; s <= last; s++) {
        for (unsigned int half = 0; half < 2; half++) {
            const unsigned int track = image_track(w);
            const unsigned int sector = image_sector(w, s) + half;
            const int rc = diskimage_read_sector(w.image, w.buffer + bytes, track, sector);
            // Other nonzero results do not stop the transfer: the sector's buffer contents go to
            // the CPU like a good read.
            if (rc < 0 || rc == 66 || rc == 74) {
                log_error(wd_log, "Cannot read T:%u S:%u from disk image.", track, sector);
                // Nothing of a read that failed reaches the CPU.
                w.record_not_found = 1;
                return;
            }
            bytes += 256;
        }
    }
    // Set last, when all halves are in: 512 bytes give 511.
    w.count = bytes - 1;
}

// Needs 512 bytes at data. A failure in the first half is noted for the status but does not keep
// the second from being tried.
void write_sector_pair(wd1770_t &w, int s, const uint8_t *data)
{
    for (unsigned int half = 0; half < 2; half++) {
        const unsigned int track = image_track(w);
        const unsigned int sector = image_sector(w, s) + half;
        if (diskimage_write_sector(w.image, data + 256 * half, track, sector) != 0) {
            log_error(wd_log, "Cannot write T:%u S:%u to disk image.", track, sector);
            w.record_not_found = 1;
        }
    }
}

// Called by wd1770_store when the last expected byte has arrived; until then nothing has reached
// the image.
void finish_write(wd1770_t &w)
{
    const uint8_t command = static_cast<uint8_t>(w.pending_command);
    // The disk may have been detached while the bytes were coming in; they are then dropped and
    // the transfer ends normally.
    if (w.image != nullptr) {
        if ((command & 0xE0) == 0xA0) {
            const int last = last_sector(w, command);
            for (int s = w.sector, chunk = 0; s <= last && s <= SECTORS; s++, chunk++) {
                write_sector_pair(w, s, w.buffer + 512 * chunk);
            }
        } else {
            // Sectors are numbered in the order their 0xFB data marks appear, 1 to 10; the ID
            // fields in the stream are not looked at.
            int s = 1;
            for (int at = 0; at <= WRITE_TRACK_LAST_MARK && s <= SECTORS; at++) {
                if (w.buffer[at] == 0xFB) {
                    write_sector_pair(w, s++, w.buffer + at + 1);
                    // With the loop's own increment this lands just after the data, so a 0xFB
                    // inside a sector is not taken for a mark. A mark at 100 has data 101-612, and
                    // the search resumes at 613.
                    at += 512;
                }
            }
        }
    }
    w.pending_command = 0;
    w.index = 0;
    w.count = -1;
}

// CRC-CCITT (0x1021, from 0xFFFF) of an ID field: its three sync bytes
// 0xA1, the mark 0xFE and the four ID bytes.
uint16_t id_crc(const uint8_t *id)
{
    // The sync bytes and the mark are not among the bytes the CPU gets, but they count in the
    // checksum: after these four the CRC is 0xB230.
    const uint8_t field[8] = {0xA1, 0xA1, 0xA1, 0xFE, id[0], id[1], id[2], id[3]};
    uint16_t crc = 0xFFFF;
    for (uint8_t byte : field) {
        crc ^= static_cast<uint16_t>(byte << 8);
        for (int bit = 0; bit < 8; bit++) {
            // The top bit is tested before the shift, and the cast drops what the shift pushes
            // beyond 16 bits.
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
        }
    }
    return crc;
}

void command(drive_context_t *drv, wd1770_t &w, uint8_t byte)
{
    // A new command ends a write whose data were still being collected.
    if ((byte & 0xF0) != 0xD0) {
        // Comes before the dispatch, because the command itself may set record_not_found. A force
        // interrupt skips this, so a busy period already begun runs out on its own.
        w.busy_clk = stamp(drv);
        w.record_not_found = 0;
    }
    // The bytes collected so far are lost: a sector write abandoned after 300 of 512 bytes changes
    // nothing on the image.
    w.pending_command = 0;
    // The top three bits select the group and bit 4 splits some of them: 0x08 is restore, 0x18
    // seek, both in group 0.
    switch (byte >> 5) {
        case 0:
            if (byte & 0x10) {
                type_one(drv, w, byte, w.data, true);   // seek
            } else {
                type_one(drv, w, byte, 0, true);        // restore
            }
            break;
        case 1:
            type_one(drv, w, byte, w.head_track, false);   // step: the head stays
            break;
        case 2:
            type_one(drv, w, byte, w.head_track < LAST_TRACK ? w.head_track + 1 : LAST_TRACK, false);
            break;
        case 3:
            type_one(drv, w, byte, w.head_track > 0 ? w.head_track - 1 : 0, false);
            break;
        case 4:
            w.command_type = 2;
            read_sectors(w, byte);
            motor_control(drv, w, byte);
            w.write_protect = 0;
            break;
        case 5: {
            w.command_type = 2;
            motor_control(drv, w, byte);
            // Cleared before the checks, so a refused write asks the CPU for no data and shows
            // just its error bits.
            w.index = 0;
            w.count = -1;
            w.write_protect = image_read_only(w);
            // Starting at sector 3 with bit 4 set, n is 11 - 3 = 8. For a sector outside 1-10 the
            // value is meaningless, but sector_id_found then keeps it from being used.
            const int n = (byte & 0x10) ? SECTORS + 1 - w.sector : 1;
            // The chip finds the sector's ID before it asks for data: on a
            // track the disk does not have there is none.
            if (!sector_id_found(w)) {
                w.record_not_found = 1;
            } else if (!w.write_protect) {
                // wd1770_store accepts data when both count and pending_command are set. The most
                // asked for is 10 * 512 bytes, within the buffer.
                w.count = n * 512 - 1;
                w.pending_command = byte;
            }
            break;
        }
        case 6:
            if ((byte & 0xF0) == 0xD0) {   // force interrupt
                w.command_type = 1;
                w.record_not_found = 0;
                w.write_protect = 0;
                w.index = 0;
                w.count = -1;
            } else if (drv->drive->type != DRIVE_TYPE_1581) {
                // A 1570/1571's controller finds no MFM disk here.
                w.command_type = 3;
                w.record_not_found = 1;
                w.count = -1;
                w.write_protect = 0;
            } else {                       // read address
                w.command_type = 3;
                w.buffer[0] = static_cast<uint8_t>(w.head_track);
                w.buffer[1] = static_cast<uint8_t>(w.side);
                // The ID reported is that of sector 1, whatever the sector register holds; the
                // length code 2 stands for 128 << 2 = 512 bytes.
                w.buffer[2] = 1;
                w.buffer[3] = 2;
                // The ID field's CRC as the disk has it: the DOS checks it.
                const uint16_t crc = id_crc(w.buffer);
                w.buffer[4] = static_cast<uint8_t>(crc >> 8);
                w.buffer[5] = static_cast<uint8_t>(crc);
                w.count = 5;
                w.index = 0;
                motor_control(drv, w, byte);
                w.write_protect = 0;
            }
            break;
        default:
            w.command_type = 3;
            if ((byte & 0xF0) == 0xE0) {   // read track: no data
                w.write_protect = 0;
                w.count = -1;
            } else {                       // write track
                motor_control(drv, w, byte);
                w.index = 0;
                w.count = -1;
                w.write_protect = image_read_only(w);
                if (w.image == nullptr) {
                    w.record_not_found = 1;
                } else if (!w.write_protect) {
                    // A track write takes a full buffer, and finish_write runs after byte 6800. No
                    // sector ID is looked for, as the track's IDs are part of what is being
                    // written.
                    w.count = BUFFER_SIZE - 1;
                    w.pending_command = byte;
                }
            }
            break;
    }
}

// The status as it reads with the clocked bits `busy` and `spun_up`.
uint8_t status_byte(const wd1770_t &w, bool busy, bool spun_up)
{
    // Stores nothing, so wd1770_read and wd1770_peek can share it.
    uint8_t st = 0;
    switch (w.command_type) {
        case 1:
            // index_counter runs from 0 to 10, so on a 1581 the index bit is up for one frame in
            // eleven.
            st = static_cast<uint8_t>((busy ? ST_BUSY : 0) | (w.index_counter == 0 ? ST_INDEX : 0)
                                      | (w.head_track == 0 ? ST_TRACK0 : 0) | (spun_up ? ST_SPUN_UP : 0));
            break;
        case 2:
        case 3:
            // While bytes are due the chip stays busy with DRQ up, even after the clocked busy
            // period has passed.
            st = w.count >= 0 ? static_cast<uint8_t>(ST_BUSY | ST_DRQ) : static_cast<uint8_t>(busy ? ST_BUSY : 0);
            break;
        default:
            return 0;
    }
    return static_cast<uint8_t>(st | (w.record_not_found ? ST_RNF : 0) | (w.write_protect ? ST_WP : 0)
                                | (w.motor ? ST_MOTOR : 0));
}

} // namespace

void wd1770_init(drive_context_t *drv)
{
    if (wd_log == LOG_ERR) {
        wd_log = log_open("WD1770");
    }
    // A second registration would make clock_overflow take amount off the stamps twice. The drive
    // number travels as the pointer value itself, so nothing has to outlive the call.
    static bool subscribed[DRIVE_NUM];
    if (subscribed[drv->mynumber & 3]) {
        return;   // once for the program's life
    }
    subscribed[drv->mynumber & 3] = true;
    clkguard_add_callback(drv->cpu->clk_guard, clock_overflow,
                          reinterpret_cast<void *>(static_cast<intptr_t>(drv->mynumber)));
}

// The image, the attach stamp and the selected side survive a reset.
void wd1770_reset(drive_context_t *drv)
{
    wd1770_t &w = fdc_of(drv);
    w.head_track = 20;
    w.command_type = 1;
    // Zero would mean one byte still to transfer.
    w.count = -1;
    w.busy_clk = w.motor_clk = 0;
    w.index = w.write_protect = w.motor = w.spun_up = w.index_counter = w.pending_command = 0;
    w.record_not_found = 0;
    w.status = w.track = w.sector = w.data = 0;
}

// Two address bits are decoded, so the four registers repeat through the address range.
void wd1770_store(drive_context_t *drv, uint16_t addr, uint8_t value)
{
    wd1770_t &w = fdc_of(drv);
    switch (addr & 3) {
        case 0:
            command(drv, w, value);
            break;
        case 1:
            w.track = value;
            break;
        case 2:
            w.sector = value;
            break;
        default:
            w.data = value;
            // The data register takes the value in any case; it also goes to the buffer while a
            // write is collecting. For one sector, count runs from 511 to -1 and the 512th byte
            // triggers finish_write.
            if (w.pending_command != 0 && w.count >= 0) {
                w.buffer[w.index++] = value;
                if (--w.count < 0) {
                    finish_write(w);
                }
            }
            break;
    }
}

uint8_t wd1770_read(drive_context_t *drv, uint16_t addr)
{
    wd1770_t &w = fdc_of(drv);
    switch (addr & 3) {
        case 0:
            update_clocked_status(drv, w);
            w.status = status_byte(w, w.busy != 0, w.spun_up != 0);
            return w.status;
        case 1:
            return w.track;
        case 2:
            return w.sector;
        default:
            // A pending write shares count and index, so reads must not advance them. After the
            // last byte, further reads repeat it from the data register.
            if (w.pending_command == 0 && w.count >= 0) {
                w.data = w.buffer[w.index++];
                w.count--;
            }
            return w.data;
    }
}

// Must give what wd1770_read would give at the same clock, so the two have to be changed together.
uint8_t wd1770_peek(drive_context_t *drv, uint16_t addr)
{
    const wd1770_t &w = fdc_of(drv);
    switch (addr & 3) {
        case 0:
            // The busy period ends and the motor spins up by the clock, not
            // by being looked at: the same bits, nothing stored.
            return status_byte(w, busy_now(drv, w), w.spun_up || spun_up_now(drv, w));
        case 1:
            return w.track;
        case 2:
            return w.sector;
        default:
            // The byte a read would take next, left for the CPU.
            return w.pending_command == 0 && w.count >= 0 ? w.buffer[w.index] : w.data;
    }
}

int wd1770_attach_image(disk_image_t *image, unsigned int unit)
{
    // The unit is checked first since it indexes drive_context, and the drive must exist because
    // its clock supplies the attach stamp.
    if (unit < 8 || unit > 11 || image == nullptr || image->type != DISK_IMAGE_TYPE_D81
        || drive_context[unit - 8] == nullptr) {
        return -1;
    }
    // An image may be attached before wd1770_init has opened the log.
    if (wd_log == LOG_ERR) {
        wd_log = log_open("WD1770");
    }
    diskimage_attach_log(image, wd_log, unit);
    wd1770_t &w = fdc[unit - 8];
    w.image = image;
    w.attach_clk = stamp(drive_context[unit - 8]);
    return 0;
}

int wd1770_detach_image(disk_image_t *image, unsigned int unit)
{
    if (unit < 8 || unit > 11 || image == nullptr || image->type != DISK_IMAGE_TYPE_D81) {
        return -1;
    }
    wd1770_t &w = fdc[unit - 8];
    // Detaching an image that is not the one in this drive is refused and leaves the present disk
    // alone.
    if (w.image != image) {
        return -1;
    }
    diskimage_detach_log(image, wd_log, unit);
    w.image = nullptr;
    return 0;
}

// Gives 1 for an empty drive and for 1,800,000 cycles from the attach, then 0.
int wd1770_disk_change(drive_context_t *drv)
{
    wd1770_t &w = fdc_of(drv);
    if (w.image == nullptr) {
        return 1;
    }
    if (w.attach_clk != 0) {
        if (now(drv) - w.attach_clk <= DISK_CHANGE_CYCLES) {
            return 1;
        }
        // Cleared so that the period cannot seem to begin again when the clock difference wraps.
        w.attach_clk = 0;
    }
    return 0;
}

void wd1770_set_side(drive_context_t *drv, int side)
{
    // Reduced to 0 or 1, because image_sector multiplies it and the snapshot reader refuses
    // anything larger.
    fdc_of(drv).side = side ? 1 : 0;
}

// Asks the image as it is now, unlike the status bit, which dates from the last command.
int wd1770_write_protected(drive_context_t *drv)
{
    return image_read_only(fdc_of(drv));
}

void wd1770_frame_end(void)
{
    for (drive_context_t *drv : drive_context) {
        if (drv != nullptr && drv->drive->type == DRIVE_TYPE_1581) {
            wd1770_t &w = fdc_of(drv);
            w.index_counter = w.index_counter >= 10 ? 0 : w.index_counter + 1;
        }
    }
}

namespace {

void module_name(char *name, size_t size, const drive_context_t *drv)
{
    snprintf(name, size, "WD1770D%d", drv->mynumber);
}

// Must accept the same bytes that command() puts into pending_command, or a snapshot taken during
// a write could not be loaded.
bool is_write_command(int command)
{
    return (command & 0xE0) == 0xA0 || (command & 0xF0) == 0xF0;
}

// Everything a running controller holds but its disk.
int read_fields(snapshot_module_t *m, wd1770_t *w)
{
    // Read into locals first, so the int fields of the record are set after the range checks have
    // passed.
    uint8_t command_type, busy, motor, spun_up, rnf, head, side, wp, index_counter, pending;
    uint32_t count, index;
    // The order and widths must match wd1770_snapshot_write_module; the chain stops at the first
    // read that fails.
    if (snapshot_module_read_byte(m, &w->status) < 0 || snapshot_module_read_byte(m, &w->track) < 0
        || snapshot_module_read_byte(m, &w->sector) < 0 || snapshot_module_read_byte(m, &w->data) < 0
        || snapshot_module_read_byte(m, &command_type) < 0 || snapshot_module_read_dword(m, &w->busy_clk) < 0
        || snapshot_module_read_byte(m, &busy) < 0 || snapshot_module_read_dword(m, &w->motor_clk) < 0
        || snapshot_module_read_byte(m, &motor) < 0 || snapshot_module_read_byte(m, &spun_up) < 0
        || snapshot_module_read_byte(m, &rnf) < 0 || snapshot_module_read_byte(m, &head) < 0
        || snapshot_module_read_byte(m, &side) < 0 || snapshot_module_read_dword(m, &count) < 0
        || snapshot_module_read_dword(m, &index) < 0 || snapshot_module_read_byte(m, &wp) < 0
        || snapshot_module_read_byte(m, &index_counter) < 0 || snapshot_module_read_byte(m, &pending) < 0
        || snapshot_module_read_dword(m, &w->attach_clk) < 0
        || snapshot_module_read_byte_array(m, w->buffer, BUFFER_SIZE) < 0) {
        return -1;
    }
    // A transfer stays inside the buffer: count is -1 or the bytes left
    // after index.
    const int32_t left = static_cast<int32_t>(count);
    // Index 0 with 6799 left is the largest full transfer; index 1 with 6799 left would touch byte
    // 6800 and is refused. The sum is taken in 64 bits so that a huge count cannot overflow it.
    if (command_type > 3 || busy > 1 || motor > 1 || spun_up > 1 || rnf > 1 || head > LAST_TRACK || side > 1
        || wp > 1 || index_counter > 10 || (pending != 0 && !is_write_command(pending)) || left < -1
        || index > BUFFER_SIZE || (left >= 0 && static_cast<int64_t>(index) + left >= BUFFER_SIZE)) {
        return -1;
    }
    w->command_type = command_type;
    w->busy = busy;
    w->motor = motor;
    w->spun_up = spun_up;
    w->record_not_found = rnf;
    w->head_track = head;
    w->side = side;
    w->count = left;
    w->index = static_cast<int>(index);
    w->write_protect = wp;
    w->index_counter = index_counter;
    w->pending_command = pending;
    return 0;
}

} // namespace

int wd1770_snapshot_write_module(drive_context_t *drv, snapshot_t *s)
{
    const wd1770_t &w = fdc_of(drv);
    char name[SNAPSHOT_MODULE_NAME_LEN + 1];
    module_name(name, sizeof name, drv);
    snapshot_module_t *m = snapshot_module_create(s, name, SNAP_VERSION.major, SNAP_VERSION.minor);
    if (m == nullptr) {
        return -1;
    }
    // A count of -1 is stored as 0xFFFFFFFF, which read_fields turns back into -1. A failed write
    // skips the remaining fields, but the module is still closed below.
    int rc = snapshot_module_write_byte(m, w.status) < 0 || snapshot_module_write_byte(m, w.track) < 0
                     || snapshot_module_write_byte(m, w.sector) < 0 || snapshot_module_write_byte(m, w.data) < 0
                     || snapshot_module_write_byte(m, static_cast<uint8_t>(w.command_type)) < 0
                     || snapshot_module_write_dword(m, w.busy_clk) < 0
                     || snapshot_module_write_byte(m, static_cast<uint8_t>(w.busy)) < 0
                     || snapshot_module_write_dword(m, w.motor_clk) < 0
                     || snapshot_module_write_byte(m, static_cast<uint8_t>(w.motor)) < 0
                     || snapshot_module_write_byte(m, static_cast<uint8_t>(w.spun_up)) < 0
                     || snapshot_module_write_byte(m, static_cast<uint8_t>(w.record_not_found)) < 0
                     || snapshot_module_write_byte(m, static_cast<uint8_t>(w.head_track)) < 0
                     || snapshot_module_write_byte(m, static_cast<uint8_t>(w.side)) < 0
                     || snapshot_module_write_dword(m, static_cast<uint32_t>(w.count)) < 0
                     || snapshot_module_write_dword(m, static_cast<uint32_t>(w.index)) < 0
                     || snapshot_module_write_byte(m, static_cast<uint8_t>(w.write_protect)) < 0
                     || snapshot_module_write_byte(m, static_cast<uint8_t>(w.index_counter)) < 0
                     || snapshot_module_write_byte(m, static_cast<uint8_t>(w.pending_command)) < 0
                     || snapshot_module_write_dword(m, w.attach_clk) < 0
                     || snapshot_module_write_byte_array(m, w.buffer, BUFFER_SIZE) < 0
                 ? -1
                 : 0;
    if (snapshot_module_close(m) < 0) {
        rc = -1;
    }
    return rc;
}

// With check nonzero the module is opened and validated but the controller is left alone. Returns
// 0 on success, or -1 for a refused or bad module.
int wd1770_snapshot_read_module(drive_context_t *drv, snapshot_t *s, int check)
{
    wd1770_t &w = fdc_of(drv);
    char name[SNAPSHOT_MODULE_NAME_LEN + 1];
    module_name(name, sizeof name, drv);
    snapshot_module_t *m = nullptr;
    const int found = snapshot_module_open_checked(s, name, SNAP_VERSION, SNAPSHOT_VERSION_SAME_MAJOR, wd_log, &m, nullptr);
    if (found == SNAPSHOT_MODULE_REFUSED) {
        return -1;
    }
    // A snapshot without this module is not an error: the registers stay as they are.
    if (found == SNAPSHOT_MODULE_MISSING) {
        if (!check) {
            w.attach_clk = 0;   // the disk was in the drive before
        }
        return 0;
    }
    // Read into a copy: a bad module leaves the controller as it was.
    wd1770_t staged = w;
    const int rc = read_fields(m, &staged);
    snapshot_module_close(m);
    if (rc < 0) {
        log_error(wd_log, "Snapshot module %s is truncated or bad.", name);
        return -1;
    }
    if (!check) {
        // The module carries no disk, so the image attached now is kept across the copy.
        disk_image_t *image = w.image;
        w = staged;
        w.image = image;
    }
    return 0;
}
