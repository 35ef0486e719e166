/*
 * isepic.cpp - the ISEPIC: a 2 KB RAM freezer. Turning its switch on
 * presses the freeze button; while the switch is on the CPU sees Ultimax,
 * I/O-2 shows one of its eight RAM pages (chosen by the address lines of
 * any I/O-1 access) and the NMI vector at $FFFA/$FFFB comes from that
 * page; the rest of memory reads as without a cartridge.
 */
#include "cartridge/expansions.h"

#include <vector>

#include "cartridge/cartridge.h"
#include "core/cmdline.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/snapshot.h"
#include "machine/c64io.h"
#include "machine/c64mem.h"

namespace {

// Two flags, a page number and the RAM make up the whole state. The resource setters turn the
// flags into memory map changes, I/O-1 accesses move the page, and I/O-2 and the NMI vector both
// reach the RAM through cell(), whose callers first make sure that the RAM exists. A snapshot
// carries the same state, and loading one may enable or disable the device through its own
// resource.
constexpr size_t RAM_SIZE = 0x800;

// Empty while the device is disabled, RAM_SIZE bytes while it is enabled.
std::vector<uint8_t> ram;
int page;

void switch_off_mode(void)
{
    cart_config_changed(CMODE_RAM, CMODE_RAM, 0);
    cart_ack_nmi();
}

int set_enabled(int value, void *param)
{
    (void)param;
    const int on = value ? 1 : 0;
    if (on == isepic_enabled) {
        return 0;
    }
    if (on) {
        // The RAM is there before the mapping can change. Enabling with the switch already on only
        // sets the Ultimax map and does not call cart_freeze().
        ram.assign(RAM_SIZE, 0);
        isepic_enabled = 1;
        if (isepic_switch) {
            isepic_freeze();
        }
    } else {
        ram.clear();
        ram.shrink_to_fit();
        isepic_enabled = 0;
        if (isepic_switch) {
            switch_off_mode();
        }
    }
    return 0;
}

int set_switch(int value, void *param)
{
    (void)param;
    const int on = value ? 1 : 0;
    if (on == isepic_switch) {
        return 0;
    }
    // Kept even while the device is disabled; set_enabled() acts on it later.
    isepic_switch = on;
    if (isepic_enabled) {
        if (on) {
            cart_freeze();
        } else {
            switch_off_mode();
        }
    }
    return 0;
}

const resource_int_t resources_int[] = {
    { "Isepic", 0, RES_EVENT_STRICT, 0, &isepic_enabled, set_enabled, nullptr },
    { "IsepicSwitch", 0, RES_EVENT_STRICT, 0, &isepic_switch, set_switch, nullptr },
    RESOURCE_INT_LIST_END
};

const cmdline_option_t cmdline_options[] = {
    { "-isepic", SET_RESOURCE, 0, nullptr, nullptr, "Isepic", 1, USE_PARAM_STRING, USE_DESCRIPTION_STRING, 0, 0,
      nullptr, "Enable the isepic cart" },
    { "+isepic", SET_RESOURCE, 0, nullptr, nullptr, "Isepic", 0, USE_PARAM_STRING, USE_DESCRIPTION_STRING, 0, 0,
      nullptr, "Disable the isepic cart" },
    CMDLINE_LIST_END
};

constexpr uint8_t SNAP_MAJOR = 0;
constexpr uint8_t SNAP_MINOR = 0;

// Needs an allocated RAM and a page of 0 to 7; the highest index is then 7 * 256 + 255 = 2047. For
// $FFFA on page 3 it is 0x3FA.
inline uint8_t &cell(uint16_t addr)
{
    return ram[static_cast<size_t>(page) * 256u + (addr & 0xFFu)];
}

bool vector_at(uint16_t addr)
{
    return addr == 0xFFFA || addr == 0xFFFB;
}

} // namespace

int isepic_enabled;
int isepic_switch;

int isepic_register_resources(void)
{
    return resources_register_int(resources_int);
}

int isepic_register_options(void)
{
    return cmdline_register_options(cmdline_options);
}

void isepic_freeze(void)
{
    cart_config_changed(CMODE_RAM, CMODE_ULTIMAX, 0);
}

// Any I/O-1 access picks the page by A0-A2, wired in reverse order.
uint8_t isepic_io1_read(uint16_t addr)
{
    // Reading selects a page just as writing does. The 0 is returned without claiming
    // c64io_source.
    isepic_io1_store(addr, 0);
    return 0;
}

void isepic_io1_store(uint16_t addr, uint8_t value)
{
    (void)value;
    if (isepic_switch) {
        // A0 becomes bit 2 and A2 becomes bit 0: $DE01 selects page 4 and $DE06 page 3.
        page = ((addr >> 2) & 1) | (addr & 2) | ((addr & 1) << 2);
    }
}

uint8_t isepic_io2_read(uint16_t addr)
{
    if (!isepic_switch || ram.empty()) {
        return 0;
    }
    c64io_source = IO_SOURCE_ISEPIC;
    return cell(addr);
}

void isepic_io2_store(uint16_t addr, uint8_t value)
{
    if (isepic_switch && !ram.empty()) {
        cell(addr) = value;
    }
}

uint8_t isepic_romh_read(uint16_t addr)
{
    // The two vector bytes are offsets 0xFA and 0xFB of the selected page, so the same cells show
    // up at $DFFA and $DFFB.
    if (vector_at(addr) && !ram.empty()) {
        return cell(addr);
    }
    return c64mem_read_no_cart(addr);
}

void isepic_romh_store(uint16_t addr, uint8_t value)
{
    if (vector_at(addr) && !ram.empty()) {
        cell(addr) = value;
    } else {
        c64mem_store_no_cart(addr, value);
    }
}

uint8_t isepic_page_read(uint16_t addr)
{
    return c64mem_read_no_cart(addr);
}

void isepic_page_store(uint16_t addr, uint8_t value)
{
    c64mem_store_no_cart(addr, value);
}

int isepic_write_snapshot_module(snapshot_t *s)
{
    snapshot_module_t *m = snapshot_module_create(s, "ISEPIC", SNAP_MAJOR, SNAP_MINOR);
    if (m == nullptr) {
        return -1;
    }
    if (snapshot_module_write_byte(m, static_cast<uint8_t>(isepic_switch)) < 0
        || snapshot_module_write_byte(m, static_cast<uint8_t>(page)) < 0
        || snapshot_module_write_byte_array(m, ram.data(), static_cast<unsigned int>(ram.size())) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    return snapshot_module_close(m);
}

// The switch comes back as it was without pressing the freeze button
// again: the memory module has already restored the lines.
int isepic_read_snapshot_module(snapshot_t *s)
{
    uint8_t major = 0;
    uint8_t minor = 0;
    snapshot_module_t *m = snapshot_module_open(s, "ISEPIC", &major, &minor);
    if (m == nullptr) {
        // A snapshot without this module was taken without the device, so it is disabled here.
        return (isepic_enabled && resources_set_int("Isepic", 0) < 0) ? -1 : 0;
    }
    auto fail = [m]() {
        snapshot_module_close(m);
        return -1;
    };
    uint8_t regs[2];
    // All is checked before any state changes. The page limit of 7 matters most, as cell() does
    // not check its index.
    if (major != SNAP_MAJOR || snapshot_module_bytes_left(m) < 2 + RAM_SIZE
        || snapshot_module_read_byte_array(m, regs, 2) < 0 || regs[0] > 1 || regs[1] > 7) {
        return fail();
    }
    if (!isepic_enabled) {
        isepic_switch = 0;      // enabling must not freeze
        // Goes through set_enabled(), which allocates the RAM that the next read fills.
        if (resources_set_int("Isepic", 1) < 0) {
            return fail();
        }
    }
    if (snapshot_module_read_byte_array(m, ram.data(), static_cast<unsigned int>(ram.size())) < 0) {
        return fail();
    }
    isepic_switch = regs[0];
    page = regs[1];
    if (isepic_switch) {
        // Only sets the map; cart_freeze() is what set_switch() uses for the button.
        isepic_freeze();
    }
    return snapshot_module_close(m);
}
