/*
 * vdrive.h - the virtual drive: CBM DOS at the level of files and channels,
 * served straight from a disk image without running drive code.
 *
 * vdrive.cpp holds the record, the geometry of each DOS format, the BAM and
 * block allocation; vdrive_dir.cpp the directory; vdrive_iec.cpp the sixteen
 * channels, the six device operations and the error channel.
 */
#pragma once

#include <cstdint>

#include "core/log.h"
#include "storage/cbmdos.h"

struct disk_image_s;
struct vdrive_rel_s;
struct vdrive_append_s;
struct snapshot_s;

// DOS formats.
enum {
    VDRIVE_IMAGE_FORMAT_1541 = 0,
    VDRIVE_IMAGE_FORMAT_1571 = 1,
    VDRIVE_IMAGE_FORMAT_1581 = 2,
    VDRIVE_IMAGE_FORMAT_8050 = 3,
    VDRIVE_IMAGE_FORMAT_8250 = 4,
    VDRIVE_IMAGE_FORMAT_2040 = 5,
};

// Channel modes.
enum {
    BUFFER_NOT_IN_USE = 0,
    BUFFER_DIRECTORY_READ = 1,   // "$" on secondary 0: the listing in memory
    BUFFER_SEQUENTIAL = 2,       // a file's block chain (also "$" on other secondaries)
    BUFFER_MEMORY_BUFFER = 3,    // "#" direct-access buffer
    BUFFER_RELATIVE = 4,
    BUFFER_COMMAND_CHANNEL = 5,  // channel 15 only
};

enum {
    VDRIVE_BAM_SIZE = 5 * 256,
    VDRIVE_LISTING_SIZE = 10240,
    VDRIVE_MAX_TRACKS = 154,
    VDRIVE_COMMAND_BUFFER_SIZE = 257,  // channel 15: 256 memory-read bytes and a carriage return
};

typedef struct vdrive_channel_s {
    int mode;            // BUFFER_*
    int readmode;        // CBMDOS_FAM_*; on channel 15: a command is being written
    uint8_t *buffer;     // 256 bytes (VDRIVE_LISTING_SIZE for a listing)
    uint8_t *slot;       // the channel's own copy of the file's 32-byte entry, or NULL
    int bufptr;          // next byte
    int track, sector;   // the block in the buffer; writing: the block being filled (0 before the first)
    int length;          // listing: size; "#": 256; channel 15: index of its last byte
    int blocks;          // blocks of the chain this channel has followed (loop guard)
    uint8_t *visited;    // reading: a bit per block of the chain read so far, or NULL
    int write_failed;    // set when a block could not be allocated or written: no more bytes
    uint8_t replace;     // the file replaces an existing one ("@")
    uint8_t dir_track, dir_sector, dir_slot;  // where the file's directory entry lives
    struct vdrive_rel_s *rel;  // a relative file's side sectors, blocks and record (vdrive_rel.cpp)
    struct vdrive_append_s *append;  // appending: the file as it was, to fall back to on failure
} vdrive_channel_t;

typedef struct vdrive_s {
    struct disk_image_s *image;  // NULL without an attached image
    int image_format;            // VDRIVE_IMAGE_FORMAT_*
    unsigned int unit;
    unsigned int bam_track, bam_sector;
    unsigned int bam_name_offset, bam_id_offset;
    unsigned int dir_track, dir_sector;
    unsigned int num_tracks;
    uint8_t bam[VDRIVE_BAM_SIZE];
    int bam_error;               // 0, or the DOS error of the last BAM read: until the BAM
                                 // reads, commands that need it answer this and nothing is written
    vdrive_channel_t channels[16];

    // Directory search state.
    uint8_t dir_buffer[256];     // the buffered directory sector
    int dir_buffer_track, dir_buffer_sector;
    int dir_valid;               // 0 once the chain ended or could not be read
    int slot;                    // slot index in the buffered sector, -1 before the first
    int find_length;             // -1 while looking for a free entry
    uint8_t find_pattern[16];
    unsigned int find_type;      // 0 any
    uint8_t dir_visited[(VDRIVE_MAX_TRACKS + 1) * 64 / 8];  // directory blocks seen by this search
    uint8_t dir_entry[32];       // copy of the last entry found

    int deleted_files;           // files removed by the last scratch
    int last_code;               // the DOS error recorded on this drive's channel 15
    uint8_t mem_buffer[256];     // memory-read bytes (error code 4)
    int mem_length;
} vdrive_t;

// ---- core and BAM (vdrive.cpp) -------------------------------------------

// Opens the virtual drive's logs.
void vdrive_init(void);
// Resets the record for a unit: channels 0-14 free (their buffers freed),
// channel 15 the command channel showing error 73.
void vdrive_device_setup(vdrive_t *vdrive, unsigned int unit);
// Frees every channel's buffers.
void vdrive_device_shutdown(vdrive_t *vdrive);
// Frees a channel's buffer and entry copy; the channel becomes free.
void vdrive_channel_free(vdrive_channel_t *p);
// Takes the image: geometry from its type, then the BAM. -1 for a type
// without a DOS format or an image without the directory track. An unreadable BAM is logged and kept in bam_error:
// the directory and the files stay readable.
int vdrive_attach_image(struct disk_image_s *image, unsigned int unit, vdrive_t *vdrive);
// Closes every open channel (files being written are completed) and forgets the image.
void vdrive_detach_image(struct disk_image_s *image, unsigned int unit, vdrive_t *vdrive);

// Sectors of a track in a format; 0 for a track the format lacks, -1 (logged) for an unknown format.
int vdrive_get_max_sectors(int format, unsigned int track);
// 1 when (track, sector) lies on the attached image.
int vdrive_sector_valid(const vdrive_t *vdrive, unsigned int track, unsigned int sector);
// Blocks of the attached image: the bound of every chain walk.
int vdrive_block_count(const vdrive_t *vdrive);
// Writes a sector of the attached image as the drive writes a data block:
// a data block error (22, 23) the image's error bytes kept for it is gone
// with the write, while header errors stay. 0, a DOS error of a G64 sector
// write, or -1 (also when the error byte could not be updated).
int vdrive_write_sector(vdrive_t *vdrive, const uint8_t *buf, unsigned int track, unsigned int sector);

// 0, the DOS error of a sector read, or 74 for a read that failed outright
// (also kept in bam_error).
int vdrive_bam_read_bam(vdrive_t *vdrive);
int vdrive_bam_reread_bam(unsigned int unit);
// The OR of the sector write results (0 when all succeeded).
int vdrive_bam_write_bam(vdrive_t *vdrive);
// 1 when the sector was free and is now taken / was taken and is now free, else 0.
int vdrive_bam_allocate_sector(int format, uint8_t *bam, unsigned int track, unsigned int sector);
int vdrive_bam_free_sector(int format, uint8_t *bam, unsigned int track, unsigned int sector);
// 1 when the BAM marks the sector free.
int vdrive_bam_is_sector_free(int format, const uint8_t *bam, unsigned int track, unsigned int sector);
// The first block of a new file, or the next one after *track/*sector: 0
// with the block allocated, or -1 when the disk is full.
int vdrive_bam_alloc_first_free_sector(vdrive_t *vdrive, uint8_t *bam, unsigned int *track, unsigned int *sector);
int vdrive_bam_alloc_next_free_sector(vdrive_t *vdrive, uint8_t *bam, unsigned int *track, unsigned int *sector);
// Frees a linked chain (stops at a block outside the image or already free).
void vdrive_bam_free_chain(vdrive_t *vdrive, unsigned int track, unsigned int sector);
// Marks a linked chain taken: 0, or 65 / 66 / a read error (set on channel 15).
int vdrive_bam_allocate_chain(vdrive_t *vdrive, unsigned int track, unsigned int sector);
// Clears the entries of tracks 1..tracks: no sector free.
void vdrive_bam_clear_all(int format, uint8_t *bam, unsigned int tracks);
// A fresh header and BAM with every track entry empty; name and id NUL-terminated.
void vdrive_bam_create_empty_bam(vdrive_t *vdrive, const char *name, const uint8_t *id);
// Blocks free as the directory listing shows them.
int vdrive_bam_free_block_count(const vdrive_t *vdrive);

// The two disk ID bytes of a unit's BAM: 0, or -1 for a NULL buffer or a unit without vdrive.
int vdrive_get_disk_id(unsigned int unit, uint8_t *id);
int vdrive_set_disk_id(unsigned int unit, const uint8_t *id);

// The last block a sequential read channel loaded (of any unit).
void vdrive_get_last_read(unsigned int *track, unsigned int *sector, uint8_t **buffer);
void vdrive_set_last_read(unsigned int track, unsigned int sector, const uint8_t *buffer);

// ---- directory (vdrive_dir.cpp) ------------------------------------------

// Starts a search (length > 0 builds a new pattern; -1 looks for a free entry).
void vdrive_dir_find_first_slot(vdrive_t *vdrive, const uint8_t *name, int length, unsigned int type);
// The drive's copy of the next matching (or free) entry, or NULL. The
// entry's sector stays in dir_buffer at index slot. A free-entry search
// extends the directory on the directory track when the chain is full.
uint8_t *vdrive_dir_find_next_slot(vdrive_t *vdrive);
// Scratches the file an entry names: its blocks are freed and its type byte
// cleared. 0, or -1 when the entry is not found or its sector cannot be written.
int vdrive_dir_remove_slot(vdrive_t *vdrive, const uint8_t *entry);
// The same for the entry the last vdrive_dir_find_next_slot returned, in
// place: another entry of the same name and type is left alone.
int vdrive_dir_remove_found_slot(vdrive_t *vdrive);
// The "$" listing as a BASIC program in buffer (VDRIVE_LISTING_SIZE bytes): its length, or -1.
int vdrive_dir_create_directory(vdrive_t *vdrive, const uint8_t *pattern, int length, unsigned int type,
                                uint8_t *buffer);
// Writes the buffered directory sector back: 0 or -1.
int vdrive_dir_write_buffer(vdrive_t *vdrive);

// ---- channels and device operations (vdrive_iec.cpp) ---------------------

// Registers the unit's virtual drive on the serial device table: 0 or 1.
int vdrive_iec_attach(unsigned int unit, const char *name);
// Status results: 0, 0x40 end of data (with the last byte), 2 failure (the
// error is on channel 15), 0x80 nothing opened.
int vdrive_iec_open(vdrive_t *vdrive, const uint8_t *name, unsigned int length, unsigned int secondary,
                    cbmdos_cmd_parse_t *parse);
int vdrive_iec_read(vdrive_t *vdrive, uint8_t *data, unsigned int secondary);
int vdrive_iec_write(vdrive_t *vdrive, uint8_t data, unsigned int secondary);
int vdrive_iec_close(vdrive_t *vdrive, unsigned int secondary);
// Channel 15: runs the command written to it.
void vdrive_iec_flush(vdrive_t *vdrive, unsigned int secondary);
// A relative-file channel completes its pending record.
void vdrive_iec_listen(vdrive_t *vdrive, unsigned int secondary);
// Writes the channel's entry copy into its directory sector: 0 or -1.
int vdrive_channel_write_entry(vdrive_t *vdrive, const vdrive_channel_t *p);
// Puts an error on channel 15. A new error replaces a shown one only after
// the channel was set back to 0 (read to its end, closed, or a data channel opened).
void vdrive_command_set_error(vdrive_t *vdrive, int code, unsigned int track, unsigned int sector);
// Closes every channel that is neither free nor the command channel.
void vdrive_close_all_channels(vdrive_t *vdrive);

// ---- DOS commands and relative files (their own modules) -----------------

// Runs a command written to channel 15: its DOS error number (also on channel 15).
int vdrive_command_execute(vdrive_t *vdrive, const uint8_t *text, unsigned int length);
// Formats the disk: text is "name,id" (NUL-terminated). The DOS error number.
int vdrive_command_format(vdrive_t *vdrive, const char *text);
// Rebuilds the BAM from the directory; unclosed entries are deleted. The DOS error number.
int vdrive_command_validate(vdrive_t *vdrive);
// Closes the data channels and reads the BAM again. The DOS error number.
int vdrive_command_initialize(vdrive_t *vdrive);
// B-A, B-F ('A', 'F': n = drive, track, sector) and B-P ('P': n = channel,
// position). B-A on a taken block gives 65 with n[1], n[2] the next free
// block above it (0, 0 when there is none).
int vdrive_command_block(vdrive_t *vdrive, char command, int *n);
// Fills the memory-read buffer with count bytes (0 means 256), up to the end
// of the address's page: 4. The channel then gives the bytes and a carriage
// return with end of data.
int vdrive_command_memory_read(vdrive_t *vdrive, unsigned int address, unsigned int count);
// The "P" command on a relative-file channel: 0 or a DOS error.
int vdrive_rel_position(vdrive_t *vdrive, unsigned int channel, unsigned int record_low, unsigned int record_high,
                        unsigned int position);
// Relative files: opens (or creates, with the ",L," length) the file the
// parse names on a channel, positioned at record 1: 0, or 2 with the error
// on channel 15. A file whose record length or side sectors do not hold
// together is refused.
int vdrive_rel_open(vdrive_t *vdrive, unsigned int secondary, cbmdos_cmd_parse_t *parse, const uint8_t *name);
// Status results as vdrive_iec_read/_write: a record's last byte comes with 0x40.
int vdrive_rel_read(vdrive_t *vdrive, uint8_t *data, unsigned int secondary);
int vdrive_rel_write(vdrive_t *vdrive, uint8_t data, unsigned int secondary);
int vdrive_rel_close(vdrive_t *vdrive, unsigned int secondary);
// The end of a transfer that wrote to a record (UNLISTEN; also a LISTEN or
// TALK after it) completes the record and moves on to the next one.
void vdrive_rel_listen(vdrive_t *vdrive, unsigned int secondary);
// Extends the file on the channel until it holds the record (from 0): 0 or a DOS error.
int vdrive_rel_grow(vdrive_t *vdrive, unsigned int secondary, unsigned int record);

// ---- snapshot markers and the internal drive (vdrive_internal.cpp) -------

// An empty "VDRIVEIMAGE%i" module for each unit first_unit..11 with an
// image on its virtual drive: 0, or -1 when a module cannot be written.
int vdrive_snapshot_write_module(struct snapshot_s *s, unsigned int first_unit);
// Reads those modules back up to the first missing one; nothing is restored. 0.
int vdrive_snapshot_read_module(struct snapshot_s *s, unsigned int first_unit);
// A virtual drive of unit 100, off the serial bus, on an image file: NULL
// (logged) when the file does not open as an image.
vdrive_t *vdrive_internal_open_fsimage(const char *name, unsigned int read_only);
// Detaches, closes and frees an internal drive: 0, or -1 when the image
// does not close. A drive of units 8 to 11 is left alone.
int vdrive_internal_close_disk_image(vdrive_t *vdrive);
// Writes a blank image of a DISK_IMAGE_TYPE_* and formats it ("name,id",
// or NULL for a blank name): 0 or -1.
int vdrive_internal_create_format_disk_image(const char *name, const char *text, unsigned int type);

// The virtual drive's logs (opened by vdrive_init).
extern log_t vdrive_log;
extern log_t vdrive_command_log;
extern log_t vdrive_dir_log;
extern log_t vdrive_iec_log;
extern log_t vdrive_internal_log;
extern log_t vdrive_rel_log;
extern log_t vdrive_snapshot_log;
