/*
 * standin_cartridge.cpp - the memory expansions: stand-ins until they are
 * built.
 *
 * The RAM expansions other than the
 * REU and GEORAM register their enable settings and, when enabled, act as the
 * computer's own RAM; their registers read as unconnected, their windows show the cartridge,
 * stores to them are ignored, and their snapshot modules are absent. The
 * ISEPIC's freeze switches the computer into Ultimax mode for the CPU.
 */
#include "cartridge/cartridge.h"
#include "cartridge/expansions.h"

#include "core/resources.h"
#include "machine/c64mem.h"
#include "video/vicii.h"

namespace {

int set_flag(int value, void *param)
{
    *static_cast<int *>(param) = value ? 1 : 0;
    return 0;
}

int set_plus60k_base(int value, void *param)
{
    (void)param;
    if (value != 0xD100 && value != 0xD040) {
        return -1;
    }
    plus60k_base = value;
    return 0;
}

int set_c64_256k_base(int value, void *param)
{
    (void)param;
    if (value < 0xDE00 || value > 0xDF80 || (value & 0x7F) != 0) {
        return -1;
    }
    c64_256k_start = value;
    return 0;
}

// What the cartridge's own window shows: the devices stand aside.
uint8_t cart_bank_byte(const uint8_t *banks, int bank, uint16_t addr)
{
    return banks[(addr & 0x1FFFu) + (static_cast<unsigned int>(bank) & (CART_ROM_BANKS - 1)) * 0x2000u];
}

int register_flag(const char *name, int *var)
{
    const resource_int_t table[] = {
        { name, 0, RES_EVENT_STRICT, 0, var, set_flag, var },
        RESOURCE_INT_LIST_END
    };
    return resources_register_int(table);
}

} // namespace

int ramcart_enabled;
int isepic_enabled;
int isepic_switch;
int dqbb_enabled;
int plus60k_enabled;
int plus60k_base = 0xD100;
int plus256k_enabled;
int c64_256k_enabled;
int c64_256k_start = 0xDF80;

// Settings and life cycle of the expansions

int ramcart_register_resources(void) { return register_flag("RAMCART", &ramcart_enabled); }
int isepic_register_resources(void)
{
    if (register_flag("Isepic", &isepic_enabled) < 0) {
        return -1;
    }
    return register_flag("IsepicSwitch", &isepic_switch);
}
int dqbb_register_resources(void) { return register_flag("DQBB", &dqbb_enabled); }
int plus256k_register_resources(void) { return register_flag("PLUS256K", &plus256k_enabled); }

int plus60k_register_resources(void)
{
    const resource_int_t table[] = {
        { "PLUS60K", 0, RES_EVENT_STRICT, 0, &plus60k_enabled, set_flag, &plus60k_enabled },
        { "PLUS60Kbase", 0xD100, RES_EVENT_NO, 0, &plus60k_base, set_plus60k_base, nullptr },
        RESOURCE_INT_LIST_END
    };
    return resources_register_int(table);
}

int c64_256k_register_resources(void)
{
    const resource_int_t table[] = {
        { "C64_256K", 0, RES_EVENT_STRICT, 0, &c64_256k_enabled, set_flag, &c64_256k_enabled },
        { "C64_256Kbase", 0xDF80, RES_EVENT_NO, 0, &c64_256k_start, set_c64_256k_base, nullptr },
        RESOURCE_INT_LIST_END
    };
    return resources_register_int(table);
}

int ramcart_register_options(void) { return 0; }
int isepic_register_options(void) { return 0; }
int dqbb_register_options(void) { return 0; }
int plus60k_register_options(void) { return 0; }
int plus256k_register_options(void) { return 0; }
int c64_256k_register_options(void) { return 0; }

void ramcart_init(void) {}
void plus60k_init(void) {}
void plus256k_init(void) {}
void c64_256k_init(void) {}

void ramcart_reset(void) {}
void plus60k_reset(void) {}
void plus256k_reset(void) {}
void c64_256k_reset(void) {}
void dqbb_reset(void) {}

void ramcart_shutdown(void) {}
void dqbb_shutdown(void) {}
void plus60k_shutdown(void) {}
void plus256k_shutdown(void) {}
void c64_256k_shutdown(void) {}

void ramcart_free_resources(void) {}
void plus60k_free_resources(void) {}
void plus256k_free_resources(void) {}
void c64_256k_free_resources(void) {}
void dqbb_free_resources(void) {}

// Device handlers



void ramcart_init_config(void) {}
uint8_t ramcart_roml_read(uint16_t addr) { return cart_bank_byte(cart_state.roml_banks, cart_memory.roml_bank, addr); }
void ramcart_roml_store(uint16_t addr, uint8_t value) { (void)addr; (void)value; }
uint8_t ramcart_io1_read(uint16_t addr) { (void)addr; return vicii_read_phi1(); }
void ramcart_io1_store(uint16_t addr, uint8_t value) { (void)addr; (void)value; }
uint8_t ramcart_io2_read(uint16_t addr) { (void)addr; return vicii_read_phi1(); }
void ramcart_io2_store(uint16_t addr, uint8_t value) { (void)addr; (void)value; }

void isepic_freeze(void) { cart_config_changed(CMODE_RAM, CMODE_ULTIMAX, 0); }
uint8_t isepic_romh_read(uint16_t addr) { return cart_bank_byte(cart_state.romh_banks, cart_memory.romh_bank, addr); }
void isepic_romh_store(uint16_t addr, uint8_t value) { (void)addr; (void)value; }
uint8_t isepic_page_read(uint16_t addr) { (void)addr; return vicii_read_phi1(); }
void isepic_page_store(uint16_t addr, uint8_t value) { (void)addr; (void)value; }
uint8_t isepic_io1_read(uint16_t addr) { (void)addr; return vicii_read_phi1(); }
void isepic_io1_store(uint16_t addr, uint8_t value) { (void)addr; (void)value; }
uint8_t isepic_io2_read(uint16_t addr) { (void)addr; return vicii_read_phi1(); }
void isepic_io2_store(uint16_t addr, uint8_t value) { (void)addr; (void)value; }

void dqbb_init_config(void) {}
void dqbb_io1_store(uint16_t addr, uint8_t value) { (void)addr; (void)value; }
uint8_t dqbb_roml_read(uint16_t addr) { return cart_bank_byte(cart_state.roml_banks, cart_memory.roml_bank, addr); }
void dqbb_roml_store(uint16_t addr, uint8_t value) { c64mem_store_all_ram(addr, value); }
uint8_t dqbb_romh_read(uint16_t addr) { return cart_bank_byte(cart_state.romh_banks, cart_memory.romh_bank, addr); }
void dqbb_romh_store(uint16_t addr, uint8_t value) { c64mem_store_all_ram(addr, value); }


void plus60k_vicii_ram_store(uint16_t addr, uint8_t value) { vicii_ram_store(addr, value); }
void plus60k_vicii_ram_store_page_39(uint16_t addr, uint8_t value) { vicii_ram_store_page_39(addr, value); }
void plus60k_vicii_ram_store_page_3f(uint16_t addr, uint8_t value) { vicii_ram_store_page_3f(addr, value); }
void plus60k_ram_store_page_ff(uint16_t addr, uint8_t value) { c64mem_ram_store(addr, value); }
uint8_t plus60k_ram_read(uint16_t addr) { return c64mem_ram_read(addr); }
void plus60k_ram_store(uint16_t addr, uint8_t value) { c64mem_ram_store(addr, value); }
uint8_t plus60k_register_read(uint16_t addr) { (void)addr; return 0xFF; }
void plus60k_register_store(uint16_t addr, uint8_t value) { (void)addr; (void)value; }
uint8_t plus60k_mirror_read(uint16_t addr) { return vicii_read(addr); }
void plus60k_mirror_store(uint16_t addr, uint8_t value) { vicii_store(addr, value); }
uint8_t plus60k_d000_read(uint16_t addr) { return vicii_read(addr); }
void plus60k_d000_store(uint16_t addr, uint8_t value) { vicii_store(addr, value); }

uint8_t plus256k_low_ram_read(uint16_t addr) { return c64mem_ram_read(addr); }
void plus256k_low_ram_store(uint16_t addr, uint8_t value) { c64mem_ram_store(addr, value); }
uint8_t plus256k_ram_read(uint16_t addr) { return c64mem_ram_read(addr); }
void plus256k_ram_store(uint16_t addr, uint8_t value) { c64mem_ram_store(addr, value); }
uint8_t plus256k_register_read(uint16_t addr) { (void)addr; return 0xFF; }
void plus256k_register_store(uint16_t addr, uint8_t value) { (void)addr; (void)value; }
uint8_t plus256k_mirror_read(uint16_t addr) { return static_cast<uint8_t>(addr >> 8); }
void plus256k_mirror_store(uint16_t addr, uint8_t value) { (void)addr; (void)value; }

uint8_t c64_256k_seg0_read(uint16_t addr) { return c64mem_ram_read(addr); }
uint8_t c64_256k_seg1_read(uint16_t addr) { return c64mem_ram_read(addr); }
uint8_t c64_256k_seg2_read(uint16_t addr) { return c64mem_ram_read(addr); }
uint8_t c64_256k_seg3_read(uint16_t addr) { return c64mem_ram_read(addr); }
void c64_256k_seg0_store(uint16_t addr, uint8_t value) { c64mem_ram_store(addr, value); }
void c64_256k_seg1_store(uint16_t addr, uint8_t value) { c64mem_ram_store(addr, value); }
void c64_256k_seg2_store(uint16_t addr, uint8_t value) { c64mem_ram_store(addr, value); }
void c64_256k_seg3_store(uint16_t addr, uint8_t value)
{
    c64mem_ram_store(addr, value);
    if (addr == 0xFF00) {
        reu_dma(-1);
    }
}
uint8_t c64_256k_io_read(uint16_t reg) { (void)reg; return vicii_read_phi1(); }
void c64_256k_io_store(uint16_t reg, uint8_t value) { (void)reg; (void)value; }
void c64_256k_cia_set_vbank(int bank) { c64mem_set_vbank(bank); }
void c64_256k_remove(void) {}
