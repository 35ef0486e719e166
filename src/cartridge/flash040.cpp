/*
 * flash040.cpp - the 29F040 command set. Commands are byte stores preceded
 * by the two unlock stores; program and erase complete at once here and
 * the first read afterwards sees the chip back in read mode.
 */
#include "cartridge/flash040.h"

#include <cstring>

#include "machine/maincpu.h"

namespace {

// One row per chip variant. The masks choose which address bits take part in the unlock
// comparison, so the unlock addresses repeat through the whole chip: for the 29F040B, offset
// $12555 & $7FF is $555 and counts as the first unlock address.
struct flash_type_info_t {
    const char *name;
    uint8_t manufacturer_id;
    uint8_t device_id;
    uint32_t size;
    uint32_t unlock_1;
    uint32_t unlock_2;
    uint32_t mask_1;
    uint32_t mask_2;
};

// Indexed directly by flash040_type_t, so the rows must stand in the order of the enum. The
// assertion below checks only their number.
constexpr flash_type_info_t flash_types[] = {
    { "29F040", 0x01, 0xA4, FLASH040_SIZE, 0x5555, 0x2AAA, 0x7FFF, 0x7FFF },
    { "29F040B", 0x01, 0xA4, FLASH040_SIZE, 0x555, 0x2AA, 0x7FF, 0x7FF },
};
static_assert(sizeof(flash_types) / sizeof(flash_types[0]) == FLASH040_TYPE_NUM, "one row per chip type");

// Keeps bits 16-18 of an offset, which gives the start of its sector: $2ABCD becomes $20000.
constexpr uint32_t SECTOR_MASK = 0x70000;   // 64 KB sectors
constexpr uint32_t SECTOR_SIZE = 0x10000;

inline const flash_type_info_t &info(const flash040_t *flash)
{
    return flash_types[flash->type];
}

inline bool at_unlock_1(const flash040_t *flash, uint32_t offset)
{
    return (offset & info(flash).mask_1) == info(flash).unlock_1;
}

inline bool at_unlock_2(const flash040_t *flash, uint32_t offset)
{
    return (offset & info(flash).mask_2) == info(flash).unlock_2;
}

// Takes one store and advances the command by at most one step. The offset must already be reduced
// below FLASH040_SIZE, because it indexes the data directly.
void state_machine_store(flash040_t *flash, uint32_t offset, uint8_t value)
{
    switch (flash->state) {
    case FLASH040_STATE_READ:
        if (at_unlock_1(flash, offset) && value == 0xAA) {
            flash->state = FLASH040_STATE_MAGIC_1;
        }
        break;
    case FLASH040_STATE_MAGIC_1:
        // A wrong address or value here drops the whole sequence, which then has to start again
        // from the first unlock store.
        flash->state = at_unlock_2(flash, offset) && value == 0x55 ? FLASH040_STATE_MAGIC_2 : FLASH040_STATE_READ;
        break;
    case FLASH040_STATE_MAGIC_2:
        // Set first, so that an unknown command or a wrong address ends in read mode; only the
        // three commands below override it.
        flash->state = FLASH040_STATE_READ;
        if (at_unlock_1(flash, offset)) {
            switch (value) {
            case 0x90:
                flash->state = FLASH040_STATE_AUTOSELECT;
                break;
            case 0xA0:
                flash->state = FLASH040_STATE_BYTE_PROGRAM;
                break;
            case 0x80:
                flash->state = FLASH040_STATE_ERASE_MAGIC_1;
                break;
            default:
                break;
            }
        }
        break;
    // Both states last until $F0 is stored, at any address and without unlock stores. Other values
    // are ignored.
    case FLASH040_STATE_AUTOSELECT:
    case FLASH040_STATE_BYTE_PROGRAM_ERROR:
        if (value == 0xF0) {
            flash->state = FLASH040_STATE_READ;
        }
        break;
    case FLASH040_STATE_BYTE_PROGRAM: {
        // Programming can only turn bits from 1 to 0.
        const uint8_t result = flash->data[offset] & value;
        flash->data[offset] = result;
        flash->program_byte = value;
        // Set even when the stored byte did not change. easyflash_detach looks at this flag to
        // decide whether the image file needs writing.
        flash->program_happened = 1;
        // Programming $F0 over $3C leaves $30, which differs from the requested byte and gives the
        // error state; $30 over $3C succeeds.
        flash->state = result == value ? FLASH040_STATE_BYTE_PROGRAM_DONE : FLASH040_STATE_BYTE_PROGRAM_ERROR;
        break;
    }
    case FLASH040_STATE_ERASE_MAGIC_1:
        flash->state = at_unlock_1(flash, offset) && value == 0xAA ? FLASH040_STATE_ERASE_MAGIC_2 : FLASH040_STATE_READ;
        break;
    case FLASH040_STATE_ERASE_MAGIC_2:
        flash->state = at_unlock_2(flash, offset) && value == 0x55 ? FLASH040_STATE_ERASE_SELECT : FLASH040_STATE_READ;
        break;
    case FLASH040_STATE_ERASE_SELECT:
        // Chip erase needs the unlock address once more. Sector erase accepts any address, since
        // the offset itself names the sector to clear.
        if (at_unlock_1(flash, offset) && value == 0x10) {
            memset(flash->data, 0xFF, info(flash).size);
            flash->program_happened = 1;
            flash->state = FLASH040_STATE_CHIP_ERASE;
        } else if (value == 0x30) {
            memset(flash->data + (offset & SECTOR_MASK), 0xFF, SECTOR_SIZE);
            flash->program_happened = 1;
            flash->state = FLASH040_STATE_SECTOR_ERASE;
        } else {
            flash->state = FLASH040_STATE_READ;
        }
        break;
    case FLASH040_STATE_SECTOR_ERASE:
        if (value == 0xB0) {
            flash->state = FLASH040_STATE_SECTOR_ERASE_SUSPEND;
        }
        break;
    case FLASH040_STATE_SECTOR_ERASE_SUSPEND:
        if (value == 0x30) {
            flash->state = FLASH040_STATE_SECTOR_ERASE;
        }
        break;
    // Stores have no effect in these states; flash040_read is what returns the chip to read mode.
    case FLASH040_STATE_BYTE_PROGRAM_DONE:
    case FLASH040_STATE_CHIP_ERASE:
        break;
    }
}

} // namespace

// Keeps the pointer and leaves the contents alone, so the buffer must hold FLASH040_SIZE bytes and
// outlive the chip's use.
void flash040_init(flash040_t *flash, flash040_type_t type, uint8_t *data)
{
    flash->data = data;
    flash->state = FLASH040_STATE_READ;
    flash->program_byte = 0;
    flash->program_happened = 0;
    flash->type = type;
    flash->last_value = 0;
}

void flash040_shutdown(flash040_t *flash)
{
    (void)flash;
}

uint8_t flash040_read(flash040_t *flash, uint32_t offset)
{
    offset &= FLASH040_SIZE - 1;
    uint8_t value;
    switch (flash->state) {
    case FLASH040_STATE_AUTOSELECT:
        // Only the low eight bits select an identification byte, so $12301 gives the device ID
        // just as $00001 does.
        switch (offset & 0xFF) {
        case 0:
            value = info(flash).manufacturer_id;
            break;
        case 1:
            value = info(flash).device_id;
            break;
        case 2:
            value = 0;   // sector not protected
            break;
        default:
            value = flash->data[offset];
            break;
        }
        break;
    // With program_byte $00 the status reads $A0 or $E0, depending on bit 1 of the CPU clock.
    // Reading does not leave this state.
    case FLASH040_STATE_BYTE_PROGRAM_ERROR:
        // DQ7 inverted, DQ6 toggling on every other read, DQ5 (time limit) set.
        value = static_cast<uint8_t>((~flash->program_byte & 0x80) | ((maincpu_clk & 2) << 5) | 0x20);
        break;
    case FLASH040_STATE_BYTE_PROGRAM_DONE:
    case FLASH040_STATE_CHIP_ERASE:
    case FLASH040_STATE_SECTOR_ERASE:
    case FLASH040_STATE_SECTOR_ERASE_SUSPEND:
        flash->state = FLASH040_STATE_READ;
        value = flash->data[offset];
        break;
    // Also covers a half-entered command: the read returns plain data and leaves the sequence
    // where it was.
    default:
        value = flash->data[offset];
        break;
    }
    // Remembered because a read-modify-write instruction stores this value back first.
    flash->last_value = value;
    return value;
}

void flash040_store(flash040_t *flash, uint32_t offset, uint8_t value)
{
    offset &= FLASH040_SIZE - 1;
    // An INC that reads $41 presents $41 and then $42, and both go through the state machine, so
    // the first may already complete a pending step. The clock is moved back for that store and
    // restored before the second.
    if (maincpu_rmw_flag) {
        // The instruction writes back the byte it read one cycle before.
        maincpu_clk--;
        state_machine_store(flash, offset, flash->last_value);
        maincpu_clk++;
    }
    state_machine_store(flash, offset, value);
    flash->last_value = value;
}
