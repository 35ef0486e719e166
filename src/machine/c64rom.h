/*
 * c64rom.h - the computer's ROM images: loading through the system-file
 * search, checksums, the KERNAL revision and its patches, and two small
 * machine checks that sit beside them.
 */
#pragma once

#include <cstdint>

// Fills RAM with the power-up pattern, enables ROM loading and loads
// "KernalName", "BasicName" and "ChargenName". -1 at the first failure.
int c64rom_load_all(void);
// By name (data NULL), or a cartridge's own 8,192-byte image (name NULL).
// 0 also while ROM loading is not yet enabled (nothing is loaded then).
int c64rom_load_kernal(const char *name, const uint8_t *data);
int c64rom_load_basic(const char *name);
int c64rom_load_chargen(const char *name);
// Checksum and revision check, then the "KernalRev" patch; 0 / -1.
int c64rom_check_kernal(void);
int c64rom_check_basic(void);
// Patches the KERNAL image to a revision ("0", "3", "67", "sx", "100",
// "4064"); the patch bytes come from the system file "kernalrev".
int c64rom_patch_kernal(const char *rev);
// The cartridge that supplied its own KERNAL went away.
void c64rom_clear_kernal_supplied(void);
// 1 while a cartridge's KERNAL is installed.
int c64rom_kernal_supplied(void);
// 1 once c64rom_load_all has enabled ROM loading.
int c64rom_loading_enabled(void);

// 16-bit sum of all bytes of an image.
uint16_t c64rom_checksum(const uint8_t *image, unsigned int size);

void c64_romset_init(void);
// 0 for $D420-$D7E0 and $DE00-$DFE0, else -1.
int c64_sid_stereo_address_check(long addr);
