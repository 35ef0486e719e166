/*
 * c64io.h - the expansion port's I/O pages $DE00-$DEFF (I/O-1) and
 * $DF00-$DFFF (I/O-2), and the ownership of its ROML and ROMH lines.
 *
 * Several devices may sit in these pages at once. Every device read that
 * drives the data bus sets c64io_source to its source id; a read answered
 * by more than one device is a collision: the user is told and the
 * devices involved are switched off.
 */
#pragma once

#include <cstdint>

struct mon_ioreg_list_s;

// A claimant of the cartridge port's ROML / ROMH lines (owned statically
// by the expansion or cartridge that needs them).
typedef struct c64io_line_resource_s {
    const char *name;
    int uses_roml;
    int uses_romh;
} c64io_line_resource_t;

int c64io_line_resources_check(const c64io_line_resource_t *record);
int c64io_line_resources_claim(const c64io_line_resource_t *record);
int c64io_line_resources_release(const c64io_line_resource_t *record);
int c64io_line_resources_clear(void);
// Name of the current owner of a line, or NULL.
const char *c64io_roml_owner(void);
const char *c64io_romh_owner(void);

// Source ids of the devices that can drive the bus in I/O-1 and I/O-2.
enum {
    IO_SOURCE_NONE = 0,
    IO_SOURCE_ACIA = 1,
    IO_SOURCE_C64_256K = 2,
    IO_SOURCE_GEORAM = 3,
    IO_SOURCE_RAMCART = 4,
    IO_SOURCE_REU = 5,
    IO_SOURCE_ETHERNET_CART = 6,
    IO_SOURCE_STEREO_SID = 7,
    IO_SOURCE_ACTION_REPLAY = 8,
    IO_SOURCE_ATOMIC_POWER = 9,
    IO_SOURCE_EPYX_FASTLOAD = 10,
    IO_SOURCE_FINAL1 = 11,
    IO_SOURCE_FINAL3 = 12,
    IO_SOURCE_IDE64 = 13,
    IO_SOURCE_IEEE488 = 14,
    IO_SOURCE_KCS_POWER = 15,
    IO_SOURCE_MAGIC_FORMEL = 16,
    IO_SOURCE_RR = 17,
    IO_SOURCE_SS4 = 18,
    IO_SOURCE_SS5 = 19,
    IO_SOURCE_WARPSPEED = 20,
    IO_SOURCE_EMUID = 21,
    IO_SOURCE_MIKRO_ASSEMBLER = 22,
    IO_SOURCE_MMC64 = 23,
    IO_SOURCE_DIGIMAX = 24,
    IO_SOURCE_ACTION_REPLAY4 = 25,
    IO_SOURCE_STARDOS = 26,
    IO_SOURCE_MIDI = 27,
    IO_SOURCE_ISEPIC = 28,
    IO_SOURCE_SFX_SE = 29,
    IO_SOURCE_EASYFLASH = 30
};

// The sound expansions' settings as the dispatch reads them: each points
// at the setting's value ("DIGIMAX" with "DIGIMAXbase", "SFXSoundSampler",
// "SFXSoundExpander"). The sound subsystem registers them when it builds
// its settings; until then, and for a NULL table or member, they read as
// off (and the Digimax base as 0).
typedef struct c64io_sound_expansions_s {
    const int *digimax_enabled;
    const int *digimax_address;
    const int *sfx_soundsampler_enabled;
    const int *sfx_soundexpander_enabled;
} c64io_sound_expansions_t;
void c64io_register_sound_expansions(const c64io_sound_expansions_t *table);
// The table as registered so far (each expansion adds its own members).
c64io_sound_expansions_t c64io_sound_expansions_current(void);

// Source id of the device that drove the bus in the current read (0 none).
extern int c64io_source;

// A row of the source table: detach kind 0 detaches the cartridge, 1 sets
// the named integer setting to 0.
typedef struct c64io_source_s {
    int id;
    const char *name;
    int detach_kind;
    const char *setting;
} c64io_source_t;
extern const c64io_source_t c64io_source_list[];   // ends with id -1

// Page handlers of $DE and $DF.
uint8_t c64io_io1_read(uint16_t addr);
void c64io_io1_store(uint16_t addr, uint8_t value);
uint8_t c64io_io2_read(uint16_t addr);
void c64io_io2_store(uint16_t addr, uint8_t value);
// The monitor's reads of the pages: the answer a read would give, with no
// register acknowledged, no bank switched and no collision reported.
uint8_t c64io_io1_peek(uint16_t addr);
uint8_t c64io_io2_peek(uint16_t addr);

const char *c64io_source_name(int id);
// Steps of a read: counts the device just asked (slot) when it drove the
// bus; the report names every responder and switches them off.
void c64io_record_responder(int slot);
void c64io_report_collision(uint16_t addr);
// The text of the collision report for the responders recorded in the
// current read, formatted with addr (new string; NULL with fewer than two).
char *c64io_collision_text(uint16_t addr);

// Appends the enabled expansion devices to the monitor's I/O list.
void c64io_monitor_io_list(struct mon_ioreg_list_s **list);
