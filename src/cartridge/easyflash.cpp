/*
 * easyflash.cpp - EasyFlash: 1 MB of flash in two 29F040B chips, one behind
 * ROML and one behind ROMH, 64 banks of 8 KB selected through $DE00, the
 * lines through the mode register at $DE02 (read with the boot jumper), and
 * 256 bytes of RAM at $DF00. The flash can be written back to its CRT file.
 */
#include <cerrno>
#include <cstring>
#include <string>

#include "cartridge/boards.h"
#include "cartridge/cartridge.h"
#include "cartridge/expansions.h"
#include "cartridge/flash040.h"
#include "cartridge/ramimage.h"
#include "core/archdep.h"
#include "core/cmdline.h"
#include "core/lib.h"
#include "core/log.h"
#include "core/resources.h"
#include "machine/c64io.h"
#include "machine/c64mem.h"

namespace {

// Settings.
int jumper;
int write_crt_setting;

struct easyflash_t {
    flash040_t roml;
    flash040_t romh;
    int bank;                       // 0-63
    uint8_t mode;                   // register value & $87 (bit 7 the LED)
    uint8_t ram[256];
    std::string crt_name;           // the file the flash came from
    uint8_t name_field[CRT_NAME_SIZE];
} ef;

// Lines by jumper and mode bits 0-2 (0 8 KB, 1 16 KB, 2 off, 3 Ultimax):
// bit 0 is GAME unless the jumper holds it, bit 1 EXROM, bit 2 lets bit 0
// through.
constexpr uint8_t mode_table[2][8] = {
    { 3, 3, 1, 1, 2, 3, 0, 1 },
    { 2, 3, 0, 1, 2, 3, 0, 1 },
};

inline uint32_t offset_of(uint16_t addr)
{
    return (addr & 0x1FFFu) | static_cast<uint32_t>(ef.bank) << 13;
}

int set_jumper(int value, void *param)
{
    (void)param;
    jumper = value ? 1 : 0;
    return 0;
}

int set_write_crt(int value, void *param)
{
    (void)param;
    write_crt_setting = value ? 1 : 0;
    return 0;
}

const resource_int_t resources_int[] = {
    { "EasyFlashJumper", 0, RES_EVENT_STRICT, 0, &jumper, set_jumper, nullptr },
    { "EasyFlashWriteCRT", 0, RES_EVENT_STRICT, 0, &write_crt_setting, set_write_crt, nullptr },
    RESOURCE_INT_LIST_END
};

const cmdline_option_t cmdline_options[] = {
    { "-easyflashjumper", SET_RESOURCE, 0, nullptr, nullptr, "EasyFlashJumper", 1, USE_PARAM_STRING,
      USE_DESCRIPTION_STRING, 0, 0, nullptr, "Enable EasyFlash jumper" },
    { "+easyflashjumper", SET_RESOURCE, 0, nullptr, nullptr, "EasyFlashJumper", 0, USE_PARAM_STRING,
      USE_DESCRIPTION_STRING, 0, 0, nullptr, "Disable EasyFlash jumper" },
    { "-easyflashcrtwrite", SET_RESOURCE, 0, nullptr, nullptr, "EasyFlashWriteCRT", 1, USE_PARAM_STRING,
      USE_DESCRIPTION_STRING, 0, 0, nullptr, "Enable writing to EasyFlash .crt image" },
    { "+easyflashcrtwrite", SET_RESOURCE, 0, nullptr, nullptr, "EasyFlashWriteCRT", 0, USE_PARAM_STRING,
      USE_DESCRIPTION_STRING, 0, 0, nullptr, "Disable writing to EasyFlash .crt image" },
    CMDLINE_LIST_END
};

bool bank_erased(const uint8_t *bank)
{
    for (int i = 0; i < CART_ROM_BANK_SIZE; i++) {
        if (bank[i] != 0xFF) {
            return false;
        }
    }
    return true;
}

} // namespace

int easyflash_register_resources(void)
{
    return resources_register_int(resources_int);
}

int easyflash_register_options(void)
{
    return cmdline_register_options(cmdline_options);
}

void easyflash_setup(const uint8_t *buffer)
{
    memcpy(cart_state.roml_banks, buffer, CART_ROM_SIZE);
    memcpy(cart_state.romh_banks, buffer + CART_ROM_SIZE, CART_ROM_SIZE);
    flash040_init(&ef.roml, FLASH040_TYPE_B, cart_state.roml_banks);
    flash040_init(&ef.romh, FLASH040_TYPE_B, cart_state.romh_banks);
    ef.bank = 0;
    ef.mode = 0;
}

void easyflash_io1_store(uint16_t addr, uint8_t value)
{
    if (addr & 2) {
        ef.mode = value & 0x87;
        const uint8_t m = mode_table[jumper][ef.mode & 7];
        cart_config_changed(m, m, 0);
    } else {
        ef.bank = value & 0x3F;
    }
    // The mode byte sets the glue's banks to 0-3: ours are wider.
    cart_set_roml_bank(ef.bank);
    cart_set_romh_bank(ef.bank);
    c64mem_config_changed();
}

uint8_t easyflash_io2_read(uint16_t addr)
{
    c64io_source = IO_SOURCE_EASYFLASH;
    return ef.ram[addr & 0xFF];
}

void easyflash_io2_store(uint16_t addr, uint8_t value)
{
    ef.ram[addr & 0xFF] = value;
}

uint8_t easyflash_roml_read(uint16_t addr)
{
    return flash040_read(&ef.roml, offset_of(addr));
}

void easyflash_roml_store(uint16_t addr, uint8_t value)
{
    flash040_store(&ef.roml, offset_of(addr), value);
}

uint8_t easyflash_romh_read(uint16_t addr)
{
    return flash040_read(&ef.romh, offset_of(addr));
}

void easyflash_romh_store(uint16_t addr, uint8_t value)
{
    flash040_store(&ef.romh, offset_of(addr), value);
}

void easyflash_crt_loaded(const char *filename, const uint8_t *name)
{
    // Taken now: the flash goes back to this file whatever the current
    // directory is when the cartridge is detached.
    char *abs = nullptr;
    archdep_absolute_path(&abs, filename != nullptr ? filename : "");
    ef.crt_name = filename != nullptr && *filename != '\0' ? abs : "";
    lib_free(abs);
    memcpy(ef.name_field, name, CRT_NAME_SIZE);
}

int easyflash_write_crt(void)
{
    if (ef.crt_name.empty()) {
        return -1;
    }
    crt_chip_t chips[2 * CART_ROM_BANKS];
    int count = 0;
    for (int n = 0; n < 2 * CART_ROM_BANKS; n++) {
        const bool roml = n < CART_ROM_BANKS;
        const int bank = roml ? n : n - CART_ROM_BANKS;
        const uint8_t *data = (roml ? cart_state.roml_banks : cart_state.romh_banks) + bank * CART_ROM_BANK_SIZE;
        if (!bank_erased(data)) {
            chips[count++] = { static_cast<unsigned int>(bank), roml ? 0x8000u : 0xA000u, data, CART_ROM_BANK_SIZE };
        }
    }
    return crt_write(ef.crt_name.c_str(), CARTRIDGE_EASYFLASH, 1, 0, ef.name_field, chips, count);
}

void easyflash_detach(void)
{
    // An unchanged flash leaves the file as it is.
    if (write_crt_setting && (ef.roml.program_happened || ef.romh.program_happened)) {
        errno = 0;
        if (easyflash_write_crt() < 0) {
            const int err = errno != 0 ? errno : EIO;
            log_error(LOG_DEFAULT, "EasyFlash: Writing %s failed; the file is left as it was.", ef.crt_name.c_str());
            ramimage_report_failed_write("The EasyFlash cartridge", ef.crt_name.c_str(), err);
        } else {
            log_message(LOG_DEFAULT, "EasyFlash: Wrote %s.", ef.crt_name.c_str());
        }
    }
    flash040_shutdown(&ef.roml);
    flash040_shutdown(&ef.romh);
    ef.roml.program_happened = 0;
    ef.romh.program_happened = 0;
    ef.crt_name.clear();
}
