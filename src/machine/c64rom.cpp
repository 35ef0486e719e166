/*
 * c64rom.cpp - the KERNAL, BASIC and character ROM images: loading through
 * the system-file search, checksums, revision detection and patching.
 *
 * A load goes into a scratch buffer and replaces the image only when the
 * whole file was read, so a failed load leaves the ROM the machine runs.
 * The KERNAL's trap opcodes live in its execution copy; around the switch
 * to a new image "VirtualDevices" is turned off and back to what it was,
 * which takes the traps out of the old image and puts them into the new.
 */
#include "machine/c64rom.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "core/resources.h"
#include "core/sysfile.h"
#include "machine/c64mem.h"
#include "machine/kernalrev.h"
#include "machine/traps.h"

namespace {

int rom_loading_enabled;   // 0 until c64rom_load_all: the name setters run before
int kernal_supplied;       // 1 while a cartridge's own KERNAL is installed

// The sum wraps at 16 bits, so it compares directly with what c64rom_checksum returns. A different
// sum only causes a warning in c64rom_check_basic, and the image stays in use.
constexpr uint16_t BASIC_SUM = 15702;

struct kernal_sums_t {
    int revision;           // the byte at $FF80
    uint16_t sums[2];       // accepted sums; 0 ends the list
};
// Revision 3 is accepted with either of two sums; the others have one. A revision not listed here
// is not checked against a sum at all.
constexpr kernal_sums_t kernal_sums[] = {
    { 0, { 50955, 0 } },
    { 3, { 50954, 50633 } },
    { 67, { 50955, 0 } },
    { 100, { 49680, 0 } },
};

// Patch variant that makes a revision; -1 for a revision without one.
int variant_of(long revision)
{
    // The result is an index into the byte groups of each patch record, so the numbers must match
    // the order in the patch file. Revisions 100 and 4064 share group 3.
    switch (revision) {
    case 0: return 0;
    case 3: return 1;
    case 67: return 2;
    case 100: case 4064: return 3;
    default: return -1;
    }
}

// Puts the new KERNAL image in place and its copy under the traps.
void commit_kernal(const uint8_t *image)
{
    const int virtual_devices = traps_get_virtual_devices();
    traps_set_virtual_devices(0, nullptr);
    memcpy(c64mem_kernal_rom, image, C64_KERNAL_ROM_SIZE);
    // The check can patch the image just copied in, so it has to run before the execution copy is
    // made; otherwise fetches would run unpatched code. The traps go back last because the copy
    // would overwrite them.
    c64rom_check_kernal();
    memcpy(c64mem_kernal_trap_rom, c64mem_kernal_rom, C64_KERNAL_ROM_SIZE);
    traps_set_virtual_devices(virtual_devices, nullptr);
}

// Passing a null pointer to a %s conversion is undefined, so the error messages print an empty
// name instead.
const char *printable(const char *name)
{
    return name != nullptr ? name : "";
}

} // namespace

uint16_t c64rom_checksum(const uint8_t *image, unsigned int size)
{
    // The sum cannot overflow here for a ROM image: 8,192 bytes of 255 give 2,088,960. The cast on
    // return then keeps the low 16 bits, in that case 57,344.
    unsigned int sum = 0;
    for (unsigned int i = 0; i < size; i++) {
        sum += image[i];
    }
    return static_cast<uint16_t>(sum);
}

int c64rom_load_all(void)
{
    c64mem_powerup_pattern();
    c64mem_log();
    // This must come before the loads below, which otherwise return 0 without reading anything. It
    // stays set even if one of them fails, and images loaded before the failure remain in place.
    rom_loading_enabled = 1;
    const char *name = nullptr;
    if (resources_get_string("KernalName", &name) < 0 || c64rom_load_kernal(name, nullptr) < 0) {
        return -1;
    }
    if (resources_get_string("BasicName", &name) < 0 || c64rom_load_basic(name) < 0) {
        return -1;
    }
    if (resources_get_string("ChargenName", &name) < 0 || c64rom_load_chargen(name) < 0) {
        return -1;
    }
    return 0;
}

int c64rom_load_kernal(const char *name, const uint8_t *data)
{
    if (!rom_loading_enabled) {
        return 0;
    }
    uint8_t scratch[C64_KERNAL_ROM_SIZE];
    if (data != nullptr) {
        memcpy(scratch, data, C64_KERNAL_ROM_SIZE);
    } else {
        // A load by name is refused while a cartridge's KERNAL is installed, until
        // c64rom_clear_kernal_supplied is called. Another supplied image is still accepted and
        // replaces the current one.
        if (kernal_supplied) {
            return -1;
        }
        if (sysfile_load(name, scratch, C64_KERNAL_ROM_SIZE, C64_KERNAL_ROM_SIZE) < 0) {
            log_error(c64mem_log(), "Couldn't load kernal ROM `%s'.", printable(name));
            sysfile_explain_load_failure(name, C64_KERNAL_ROM_SIZE, C64_KERNAL_ROM_SIZE);
            return -1;
        }
    }
    if (data != nullptr) {
        kernal_supplied = 1;
    }
    commit_kernal(scratch);
    return 0;
}

int c64rom_load_basic(const char *name)
{
    if (!rom_loading_enabled) {
        return 0;
    }
    uint8_t scratch[C64_BASIC_ROM_SIZE];
    if (sysfile_load(name, scratch, C64_BASIC_ROM_SIZE, C64_BASIC_ROM_SIZE) < 0) {
        log_error(c64mem_log(), "Couldn't load basic ROM `%s'.", printable(name));
        sysfile_explain_load_failure(name, C64_BASIC_ROM_SIZE, C64_BASIC_ROM_SIZE);
        return -1;
    }
    memcpy(c64mem_basic_rom, scratch, C64_BASIC_ROM_SIZE);
    c64rom_check_basic();
    return 0;
}

int c64rom_load_chargen(const char *name)
{
    if (!rom_loading_enabled) {
        return 0;
    }
    uint8_t scratch[C64_CHARGEN_ROM_SIZE];
    if (sysfile_load(name, scratch, C64_CHARGEN_ROM_SIZE, C64_CHARGEN_ROM_SIZE) < 0) {
        log_error(c64mem_log(), "Couldn't load character ROM `%s'.", printable(name));
        sysfile_explain_load_failure(name, C64_CHARGEN_ROM_SIZE, C64_CHARGEN_ROM_SIZE);
        return -1;
    }
    memcpy(c64mem_chargen_rom, scratch, C64_CHARGEN_ROM_SIZE);
    // The count has to move with every change of the contents, or the video chip would keep
    // showing cached lines built from the old characters.
    c64mem_chargen_generation++;
    return 0;
}

void c64rom_clear_kernal_supplied(void)
{
    // Only the flag changes. The cartridge's image stays installed until another KERNAL is loaded.
    kernal_supplied = 0;
}

int c64rom_kernal_supplied(void)
{
    return kernal_supplied;
}

int c64rom_loading_enabled(void)
{
    return rom_loading_enabled;
}

int c64rom_check_kernal(void)
{
    const uint16_t sum = c64rom_checksum(c64mem_kernal_rom, C64_KERNAL_ROM_SIZE);
    // $FF80 is offset $1F80 in the KERNAL image, which starts at $E000.
    const int revision = c64mem_rom_read(0xFF80);
    log_message(c64mem_log(), "Kernal rev #%d.", revision);
    for (const kernal_sums_t &k : kernal_sums) {
        if (k.revision != revision) {
            continue;
        }
        // The test for 0 keeps an image whose sum is 0 from matching the end mark. For example,
        // revision 3 with sum 50633 passes on the second entry, while revision 0 with that sum is
        // reported as unknown and returns before "KernalRev" is applied.
        if (sum != k.sums[0] && (k.sums[1] == 0 || sum != k.sums[1])) {
            log_warning(c64mem_log(), "Warning: Unknown Kernal image.  Sum: %d ($%04X).", sum, sum);
            return 0;
        }
        break;
    }
    const char *rev = nullptr;
    if (resources_get_string("KernalRev", &rev) == 0 && rev != nullptr && *rev != '\0') {
        return c64rom_patch_kernal(rev);
    }
    return 0;
}

int c64rom_check_basic(void)
{
    const uint16_t sum = c64rom_checksum(c64mem_basic_rom, C64_BASIC_ROM_SIZE);
    if (sum != BASIC_SUM) {
        log_warning(c64mem_log(), "Warning: Unknown Basic image.  Sum: %d ($%04X).", sum, sum);
    }
    return 0;
}

int c64rom_patch_kernal(const char *text)
{
    if (text == nullptr || *text == '\0') {
        return 0;
    }
    long revision;
    if (strcmp(text, "sx") == 0) {
        revision = 67;
    } else {
        // Only digits pass, so signs, spaces and trailing letters are rejected before strtol sees
        // them.
        if (strspn(text, "0123456789") != strlen(text)) {
            log_error(LOG_DEFAULT, "Invalid ROM revision `%s'.", text);
            return -1;
        }
        revision = strtol(text, nullptr, 10);
        // Without this limit the cast below could turn a huge number into a valid revision: with a
        // 64-bit long, 4294967299 would become 3.
        if (revision > INT_MAX) {
            revision = INT_MAX;
        }
    }
    const int rev = static_cast<int>(revision);
    if (rev == c64mem_rom_read(0xFF80)) {
        log_warning(LOG_DEFAULT, "ROM not patched: Already revision #%d.", rev);
        return 0;
    }
    // The variant is settled before the patch file is opened, so an unsupported revision fails
    // without touching the image.
    const int variant = variant_of(rev);
    if (variant < 0) {
        log_error(LOG_DEFAULT, "Cannot patch ROM to revision #%d.", rev);
        return -1;
    }
    kernalrev_table_t table;
    int missing = 0;
    if (kernalrev_load(&table, &missing) < 0) {
        if (missing) {
            log_warning(LOG_DEFAULT, "ROM not patched to revision #%d: patch file `%s' not found; "
                        "the KERNAL is used as loaded.", rev, KERNALREV_FILE_NAME);
        }
        return -1;
    }
    log_message(LOG_DEFAULT, "Installing ROM patch for revision #%d:", rev);
    for (unsigned int i = 0; i < table.num_records; i++) {
        const kernalrev_record_t &r = table.records[i];
        log_message(LOG_DEFAULT, "%.4X (%d byte%s)", r.address, static_cast<int>(r.count), r.count > 1 ? "s" : "");
        // A record holds its variants one after another, r.count bytes each. With a count of 2 and
        // variant 3, the bytes used are those at offsets 6 and 7.
        const uint8_t *bytes = r.bytes + variant * r.count;
        for (unsigned int n = 0; n < r.count; n++) {
            c64mem_rom_store(static_cast<uint16_t>(r.address + n), bytes[n]);
        }
    }
    kernalrev_free(&table);
    log_message(LOG_DEFAULT, "Patch installed.");
    return 0;
}

void c64_romset_init(void)
{
}

int c64_sid_stereo_address_check(long addr)
{
    // Both ends are included. The upper limits leave room for a 32-byte register block,
    // $D7E0-$D7FF or $DFE0-$DFFF; $D400, the address of the first SID, is refused.
    if ((addr >= 0xD420 && addr <= 0xD7E0) || (addr >= 0xDE00 && addr <= 0xDFE0)) {
        return 0;
    }
    return -1;
}
