/*
 * serial.h - the serial-bus traps and the device table of units 0 to 15.
 *
 * Every emulated device of the serial bus (virtual drives, file-system
 * drives, serial printers) registers its six operations here; everything
 * that speaks bus commands reaches a unit through the serial_iec_bus_*
 * dispatch, which sends each command to the real-device layer (units of
 * type 2) or to the emulated-device layer.
 */
#pragma once

#include <cstdint>

struct trap_s;
struct vdrive_s;
struct cbmdos_cmd_parse_s;

// Bus status bits as the KERNAL keeps them in its status byte at $90.
enum {
    SERIAL_ST_TIMEOUT_READ = 0x02,
    SERIAL_ST_TIMEOUT_WRITE = 0x03,  // with 0x80: a write to an unregistered unit
    SERIAL_ST_EOF = 0x40,
    SERIAL_ST_NOT_PRESENT = 0x80,
};

// Device types of a unit: only SERIAL_DEVICE_REAL changes the dispatch.
enum {
    SERIAL_DEVICE_VIRT = 0,   // virtual drive on a disk image (and printers)
    SERIAL_DEVICE_FS = 1,     // file-system drive on a host directory
    SERIAL_DEVICE_REAL = 2,   // real drive on a real bus
    SERIAL_DEVICE_RAW = 3,    // raw drive: never set in this system
};

enum { SERIAL_UNITS = 16, SERIAL_CHANNELS = 16 };

// The six operations of a device. The context is the unit's virtual drive
// record for units 8 and up, NULL for units 0 to 7. Status results are
// bus status bits.
typedef int (*serial_read_t)(struct vdrive_s *context, uint8_t *byte, unsigned int secondary);
typedef int (*serial_write_t)(struct vdrive_s *context, uint8_t byte, unsigned int secondary);
// name may be NULL with length 0; parsed is always NULL here.
typedef int (*serial_open_t)(struct vdrive_s *context, const uint8_t *name, unsigned int length,
                             unsigned int secondary, struct cbmdos_cmd_parse_s *parsed);
typedef int (*serial_close_t)(struct vdrive_s *context, unsigned int secondary);
typedef void (*serial_flush_t)(struct vdrive_s *context, unsigned int secondary);
typedef void (*serial_listen_t)(struct vdrive_s *context, unsigned int secondary);

typedef struct serial_device_ops_s {
    serial_read_t read;
    serial_write_t write;
    serial_open_t open;
    serial_close_t close;
    serial_flush_t flush;     // may be NULL: end of a transfer to a channel
    serial_listen_t listen;   // may be NULL: the channel is addressed again
} serial_device_ops_t;

typedef struct serial_s {
    int in_use;
    int channel_state[SERIAL_CHANNELS];  // 0 closed, 1 collecting an OPEN's name, 2 open
    char *name;                          // owned copy
    serial_read_t read;
    serial_write_t write;
    serial_open_t open;
    serial_close_t close;
    serial_flush_t flush;
    serial_listen_t listen;
    uint8_t next_byte[SERIAL_CHANNELS];  // read-ahead byte per channel
    uint8_t next_valid[SERIAL_CHANNELS];
    int next_status[SERIAL_CHANNELS];
    unsigned int device_type;            // SERIAL_DEVICE_*
    uint8_t last_byte[SERIAL_CHANNELS];  // byte last handed out (IEEE-488 bus)
    uint8_t last_valid[SERIAL_CHANNELS];
    int last_status[SERIAL_CHANNELS];
} serial_t;

// Status callback of the dispatch: ORs bits into the caller's status.
typedef void (*serial_status_t)(uint8_t st);

// ---- device table -----------------------------------------------------

// Empties all 16 units and releases the IEC bus lines. Called once at start.
void serial_device_init(void);
// Registers a device; an occupied unit is detached first (its close is not
// called). 0, or 1 for a unit outside 0-15 (nothing changed).
int serial_device_attach(int unit, const char *name, serial_read_t read, serial_write_t write,
                         serial_open_t open, serial_close_t close, serial_flush_t flush,
                         serial_listen_t listen);
// Frees the unit: it answers like an empty one from now on. 0, or -1 (logged)
// for a unit outside 0-15.
int serial_device_detach(int unit);
// The operations of an empty unit: status 0x80.
int serial_device_not_present(struct vdrive_s *context, uint8_t *byte, unsigned int secondary);
int serial_device_not_present(struct vdrive_s *context, uint8_t byte, unsigned int secondary);
int serial_device_not_present(struct vdrive_s *context, const uint8_t *name, unsigned int length,
                              unsigned int secondary, struct cbmdos_cmd_parse_s *parsed);
int serial_device_not_present(struct vdrive_s *context, unsigned int secondary);
// The unit's record (the unit is taken modulo 16).
serial_t *serial_device_get(unsigned int unit);
unsigned int serial_device_type_get(unsigned int unit);
void serial_device_type_set(unsigned int type, unsigned int unit);

// ---- bus dispatch -------------------------------------------------------
// device is the LISTEN or TALK byte of the unit (its low four bits select
// the unit), secondary the current secondary byte.

void serial_iec_bus_open(unsigned int device, uint8_t secondary, serial_status_t status);
void serial_iec_bus_close(unsigned int device, uint8_t secondary, serial_status_t status);
void serial_iec_bus_listen(unsigned int device, uint8_t secondary, serial_status_t status);
void serial_iec_bus_talk(unsigned int device, uint8_t secondary, serial_status_t status);
void serial_iec_bus_unlisten(unsigned int device, uint8_t secondary, serial_status_t status);
void serial_iec_bus_untalk(unsigned int device, uint8_t secondary, serial_status_t status);
void serial_iec_bus_write(unsigned int device, uint8_t secondary, uint8_t data, serial_status_t status);
uint8_t serial_iec_bus_read(unsigned int device, uint8_t secondary, serial_status_t status);
// Closes every open channel of the emulated devices, then resets the real bus.
void serial_iec_bus_reset(void);
// Opens the emulated-device layer's log and initialises the real-device layer.
void serial_iec_bus_init(void);

// ---- serial-bus traps ---------------------------------------------------

int serial_resources_init(void);
int serial_cmdline_options_init(void);
// Opens log "Serial", installs the serial KERNAL traps of the table (its
// last row has no function) and attaches the serial printers; -1 when
// they fail.
int serial_init(const struct trap_s *trap_list);
void serial_install_traps(void);
void serial_remove_traps(void);
void serial_shutdown(void);
void serial_reset(void);
void serial_iec_init(uint16_t receive_address);
void serial_set_truedrive(int flag);
// After a machine snapshot was read: the unit the KERNAL is busy with
// decides again who serves its next bus request.
void serial_snapshot_restored(void);
void serial_set_eof_callback(void (*func)(void));
void serial_set_attention_callback(void (*func)(void));
void iec_device_set_machine_parameter(long cycles_per_sec);
// Negative when the real-device layer is not available.
int serial_realdevice_enable(void);
void serial_realdevice_disable(void);
// ---- IEC lib: whole transfers on the bus dispatch ---------------------------------
// Each returns the bus status bits of its operation. The lib keeps whether
// the unit listens or talks and sends UNLISTEN, UNTALK, LISTEN and TALK as
// a change of direction needs them.

enum { SERIAL_IEC_LIB_DIRECTORY_MAX = 65536 };

// OPEN with the name, then UNLISTEN.
int serial_iec_lib_open(unsigned int unit, unsigned int secondary, const uint8_t *name, unsigned int length);
int serial_iec_lib_write(unsigned int unit, unsigned int secondary, uint8_t data);
int serial_iec_lib_read(unsigned int unit, unsigned int secondary, uint8_t *data);
int serial_iec_lib_close(unsigned int unit, unsigned int secondary);
// The listing of pattern read from secondary 0 into a new buffer (lib_free),
// at most SERIAL_IEC_LIB_DIRECTORY_MAX bytes; its length, or -1 with no
// buffer when the unit sends nothing.
int serial_iec_lib_directory(unsigned int unit, const char *pattern, uint8_t **buf);
// Block read and write through the drive's U1 and U2 commands: 0, or -1
// when the drive reports an error or a byte fails (buf is then untouched).
int serial_iec_lib_read_sector(unsigned int unit, unsigned int track, unsigned int sector, uint8_t *buf);
int serial_iec_lib_write_sector(unsigned int unit, unsigned int track, unsigned int sector, const uint8_t *buf);

// The traps' status callback: ORs the bits into the KERNAL status at $90.
void serial_set_st(uint8_t st);

// The trap functions on the KERNAL's LISTEN/SECOND (attention), byte send,
// byte receive and ready routines: 1 when served, 0 to run the KERNAL's code.
// The byte to send is read at $95; a received byte is also stored at the
// receive address ($A4).
int serial_trap_attention(void);
int serial_trap_send(void);
int serial_trap_receive(void);
int serial_trap_ready(void);
