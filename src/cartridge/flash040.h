/*
 * flash040.h - the AMD 29F040 flash chip (512 KB, eight 64 KB sectors):
 * its command state machine with autoselect, byte program, chip and
 * sector erase and the status bits read while an operation fails. One
 * record per chip; the data belongs to the cartridge that holds the chip.
 */
#pragma once

#include <cstdint>

// Chip variants: the unlock addresses differ.
enum flash040_type_t {
    FLASH040_TYPE_NORMAL = 0,   // 29F040: $5555/$2AAA
    FLASH040_TYPE_B = 1,        // 29F040B: $555/$2AA
    FLASH040_TYPE_NUM
};

enum flash040_state_t {
    FLASH040_STATE_READ = 0,
    FLASH040_STATE_MAGIC_1,
    FLASH040_STATE_MAGIC_2,
    FLASH040_STATE_AUTOSELECT,
    FLASH040_STATE_BYTE_PROGRAM,
    FLASH040_STATE_BYTE_PROGRAM_DONE,
    FLASH040_STATE_BYTE_PROGRAM_ERROR,
    FLASH040_STATE_ERASE_MAGIC_1,
    FLASH040_STATE_ERASE_MAGIC_2,
    FLASH040_STATE_ERASE_SELECT,
    FLASH040_STATE_CHIP_ERASE,
    FLASH040_STATE_SECTOR_ERASE,
    FLASH040_STATE_SECTOR_ERASE_SUSPEND,
};

#define FLASH040_SIZE 0x80000

typedef struct flash040_s {
    uint8_t *data;                  // FLASH040_SIZE bytes, not owned
    flash040_state_t state;
    uint8_t program_byte;           // last byte given to a program command
    int program_happened;           // a byte was programmed or a sector erased since init
    flash040_type_t type;
    uint8_t last_value;             // last value read or written (the double write of RMW)
} flash040_t;

// State read, no program yet.
void flash040_init(flash040_t *flash, flash040_type_t type, uint8_t *data);
void flash040_shutdown(flash040_t *flash);

// offset 0 to $7FFFF. A read can end a finished operation; a store made by
// a read-modify-write instruction first stores the value it read.
uint8_t flash040_read(flash040_t *flash, uint32_t offset);
void flash040_store(flash040_t *flash, uint32_t offset, uint8_t value);
