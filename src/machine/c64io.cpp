/*
 * c64io.cpp - the I/O-1 and I/O-2 dispatch, read collisions, the ROML and
 * ROMH line claims, and the expansion devices' part of the monitor's I/O
 * register list.
 *
 * A read asks every enabled device whose window holds the address, in a
 * fixed order, each in the next slot of the per-read collision state. A
 * device that drove the bus has set c64io_source; when more than one did,
 * the read is a collision: the user is told, the devices are switched off
 * and the read gives the VIC-II's bus byte. Stores reach every device of
 * the window, with no collision logic.
 */
#include "machine/c64io.h"

#include <cstring>

#include "cartridge/cartridge.h"
#include "cartridge/expansions.h"
#include "core/lib.h"
#include "core/resources.h"
#include "core/translate.h"
#include "frontend/ui.h"
#include "machine/c64.h"
#include "monitor/monitor.h"
#include "sound/digimax.h"
#include "sound/sfx_soundexpander.h"
#include "sound/sfx_soundsampler.h"
#include "sound/sid.h"
#include "video/vicii.h"

// Turns an access to page $DE or $DF into calls on the devices present, and keeps track of who
// holds the ROML and ROMH lines. Reads and monitor peeks share io1_answer and io2_answer:
// answer_start clears the record, asked enters each device's value, and read_result or peek_result
// picks the byte. This variable is the handshake: a device that drives the bus leaves its id here,
// and c64io_record_responder consumes it before the next device is asked. The record is one static
// object, so a nested read overwrites it. Line claims and the monitor list do not use it.
int c64io_source;

// Searched by id up to the row with id -1, which must stay last. Where the third column is 1, a
// collision sets the resource named in the fourth to 0, so that name must be present; where it is
// 0, the cartridge is detached and no name is needed. The NONE row must stay first, since
// c64io_report_collision falls back on it.
const c64io_source_t c64io_source_list[] = {
    {IO_SOURCE_NONE, "NONE", 0, nullptr},
    {IO_SOURCE_ACIA, "ACIA/SWIFTLINK/TURBO232", 1, "Acia1Enable"},
    {IO_SOURCE_C64_256K, "C64 256K", 1, "C64_256K"},
    {IO_SOURCE_GEORAM, "GEORAM", 1, "GEORAM"},
    {IO_SOURCE_RAMCART, "RAMCART", 1, "RAMCART"},
    {IO_SOURCE_REU, "REU", 1, "REU"},
    {IO_SOURCE_ETHERNET_CART, "ETHERNET CART", 1, "ETHERNET_ACTIVE"},
    {IO_SOURCE_STEREO_SID, "STEREO SID", 1, "SidStereo"},
    {IO_SOURCE_ACTION_REPLAY, "ACTION_REPLAY", 0, nullptr},
    {IO_SOURCE_ATOMIC_POWER, "ATOMIC POWER", 0, nullptr},
    {IO_SOURCE_EPYX_FASTLOAD, "EPYX FASTLOAD", 0, nullptr},
    {IO_SOURCE_FINAL1, "FINAL I", 0, nullptr},
    {IO_SOURCE_FINAL3, "FINAL III", 0, nullptr},
    {IO_SOURCE_IDE64, "IDE64", 0, nullptr},
    {IO_SOURCE_IEEE488, "IEEE488", 0, nullptr},
    {IO_SOURCE_KCS_POWER, "KCS POWER", 0, nullptr},
    {IO_SOURCE_MAGIC_FORMEL, "MAGIC FORMEL", 0, nullptr},
    {IO_SOURCE_RR, "RETRO REPLAY", 0, nullptr},
    {IO_SOURCE_SS4, "SUPER SNAPSHOT 4", 0, nullptr},
    {IO_SOURCE_SS5, "SUPER SNAPSHOT 5", 0, nullptr},
    {IO_SOURCE_WARPSPEED, "WARPSPEED", 0, nullptr},
    {IO_SOURCE_EMUID, "EMU ID", 1, "EmuID"},
    {IO_SOURCE_MIKRO_ASSEMBLER, "MIKRO ASSEMBLER", 0, nullptr},
    {IO_SOURCE_MMC64, "MMC64", 1, "MMC64"},
    {IO_SOURCE_DIGIMAX, "DIGIMAX", 1, "DIGIMAX"},
    {IO_SOURCE_ACTION_REPLAY4, "ACTION REPLAY 4", 0, nullptr},
    {IO_SOURCE_STARDOS, "STARDOS", 0, nullptr},
    {IO_SOURCE_MIDI, "MIDI", 1, "MIDIEnable"},
    {IO_SOURCE_ISEPIC, "ISEPIC", 1, "Isepic"},
    {IO_SOURCE_SFX_SE, "SFX SOUND EXPANDER", 1, "SFXSoundExpander"},
    {IO_SOURCE_EASYFLASH, "EASYFLASH", 0, nullptr},
    {-1, nullptr, 0, nullptr},
};

namespace {

// ---- line claims ------------------------------------------------------------

const char *roml_owner;
// A null owner means the line is free. The pointer is the claimant's own string, not a copy, so it
// must stay valid for as long as the claim stands.
const char *romh_owner;

// Names are compared by content, so a claimant may claim again under the same name. A claimant
// without a name counts as a stranger to any owner, which also keeps a null pointer away from
// strcmp.
bool owned_by_other(const char *owner, const char *name)
{
    return owner != nullptr && (name == nullptr || strcmp(owner, name) != 0);
}

void report_blocked(const char *line, const char *owner)
{
    // The owner's name is data: the message is formatted here, once.
    char *text = lib_sprintf_alloc(translate_text(IDGS_RESOURCE_S_BLOCKED_BY_S), line, owner);
    // The text goes through "%s" because it contains the owner's name, and a percent sign in that
    // would otherwise be read as a format.
    ui_error("%s", text);
    lib_free(text);
}

// ---- per-read collision state -----------------------------------------------

constexpr int MAX_SLOTS = 13;

// A slot belongs to a device only for the length of one read: slots are handed out in the order of
// asking, and a device that stays silent uses one up too, with source 0.
struct collision_state_t {
    int responders;
    // Slot numbers of the first and last responders, or -1 while there is none. They bound the
    // loops that name the devices and switch them off.
    int first;
    int last;
    int source[MAX_SLOTS];
    // Overwritten by silent devices as well, which is why the responder's byte needs its own copy
    // in last_value.
    uint8_t value;        // of the device just asked
    uint8_t last_value;   // of the last responder
};

collision_state_t coll;
int next_slot;

void collision_reset(void)
{
    coll.responders = 0;
    coll.first = -1;
    coll.last = -1;
    for (int &s : coll.source) {
        s = 0;
    }
    coll.value = 0;
    coll.last_value = 0;
    next_slot = 0;
    // An id left over from earlier code would otherwise be credited to the first device asked,
    // even if that device stayed silent.
    c64io_source = 0;
}

// Records the value of the device just asked in the next slot.
void asked(uint8_t value)
{
    // The device's read ran while the argument was evaluated, so its id is already in
    // c64io_source. The value must be stored before the call below, which copies it to last_value.
    coll.value = value;
    // I/O-1 asks at most seven devices and I/O-2 at most ten, so the 13 slots suffice. A new
    // device on either page must keep within them.
    if (next_slot < MAX_SLOTS) {
        c64io_record_responder(next_slot);
        next_slot++;
    } else {
        // With no slot left the answer is not counted, and its id is dropped so that it cannot
        // stick to a later device.
        c64io_source = 0;
    }
}

uint8_t read_result(uint16_t addr)
{
    // One responder gives its own byte. None gives the VIC-II's bus byte, as does a collision, but
    // only after the report has switched the devices off.
    if (coll.responders == 1) {
        return coll.last_value;
    }
    if (coll.responders > 1) {
        c64io_report_collision(addr);
    }
    return vicii_read_phi1();
}

// ---- device windows ---------------------------------------------------------

c64io_sound_expansions_t sound_expansions;

int setting_value(const int *var)
{
    // The table holds pointers to the devices' own variables, so a changed setting takes effect at
    // the next access. An unregistered device has a null pointer and counts as 0, that is,
    // disabled.
    return var != nullptr ? *var : 0;
}

int digimax_enabled(void)
{
    return setting_value(sound_expansions.digimax_enabled);
}

int digimax_address(void)
{
    return setting_value(sound_expansions.digimax_address);
}

int sfx_soundsampler_enabled(void)
{
    return setting_value(sound_expansions.sfx_soundsampler_enabled);
}

int sfx_soundexpander_enabled(void)
{
    return setting_value(sound_expansions.sfx_soundexpander_enabled);
}

bool sid_second_in(uint16_t addr)
{
    // The window is 32 bytes: a start of $DE00 covers $DE00 to $DE1F. The sum is computed as an
    // int, so it cannot wrap at 16 bits.
    return sid_stereo_window.enabled && addr >= sid_stereo_window.start && addr < sid_stereo_window.start + 32;
}

bool c64_256k_in(uint16_t addr)
{
    // The window is 128 bytes, but callers pass on only the low two address bits, so four
    // registers repeat through it: with a start of $DE80, address $DE85 reaches register 1.
    return c64_256k_enabled && addr >= c64_256k_start && addr < c64_256k_start + 128;
}

bool digimax_in(uint16_t addr)
{
    int base = digimax_address();
    // Four registers from the base. The base may also be $DD00, outside both pages handled here,
    // and then this test fails for their addresses.
    return digimax_enabled() && addr >= base && addr < base + 4;
}

bool cart_attached(void)
{
    return cart_state.type != CARTRIDGE_NONE;
}

bool mmc64_spi_in(uint16_t addr)
{
    return mmc64_enabled && addr >= 0xDF10 && addr <= 0xDF13;
}

bool sfx_status_at(uint16_t addr)
{
    // The same register at two places, which differ only in address bit 7.
    return addr == 0xDF60 || addr == 0xDFE0;
}

bool sfx_unused_at(uint16_t addr)
{
    // True where bit 3 is set and bit 4 clear, in each 32-byte stretch. $DF2A gives $2A & $18 =
    // $08 and matches; $DF18 gives $18 and does not. The status addresses give 0, so the two tests
    // never overlap.
    return (addr & 0x18) == 0x08;
}

} // namespace

void c64io_register_sound_expansions(const c64io_sound_expansions_t *table)
{
    // The table is copied, so the caller's may go away, but the variables it points to must
    // remain. A null table clears the pointers, which turns these devices off for the dispatch.
    sound_expansions = table != nullptr ? *table : c64io_sound_expansions_t{};
}

c64io_sound_expansions_t c64io_sound_expansions_current(void)
{
    return sound_expansions;
}

// ---- line claims ------------------------------------------------------------

int c64io_line_resources_check(const c64io_line_resource_t *record)
{
    // ROML is tested first and the first conflict ends the check, so the user sees one message
    // even if both lines are taken.
    if (record->uses_roml && owned_by_other(roml_owner, record->name)) {
        report_blocked("ROML", roml_owner);
        return -1;
    }
    if (record->uses_romh && owned_by_other(romh_owner, record->name)) {
        report_blocked("ROMH", romh_owner);
        return -1;
    }
    return 0;
}

int c64io_line_resources_claim(const c64io_line_resource_t *record)
{
    // Both lines are checked before either is taken, so a claim succeeds whole or changes nothing:
    // if ROML is free but ROMH belongs to another owner, ROML stays free.
    if (c64io_line_resources_check(record) < 0) {
        return -1;
    }
    if (record->uses_roml) {
        roml_owner = record->name;
    }
    if (record->uses_romh) {
        romh_owner = record->name;
    }
    return 0;
}

int c64io_line_resources_release(const c64io_line_resource_t *record)
{
    // Releasing a line that nobody holds is an error, found before anything is cleared. A line
    // held by another owner is not an error: it is left alone and the result is still 0.
    if ((record->uses_roml && roml_owner == nullptr) || (record->uses_romh && romh_owner == nullptr)) {
        return -1;
    }
    // Only the releasing claimant's own claims go; another owner's stay.
    if (record->uses_roml && !owned_by_other(roml_owner, record->name)) {
        roml_owner = nullptr;
    }
    if (record->uses_romh && !owned_by_other(romh_owner, record->name)) {
        romh_owner = nullptr;
    }
    return 0;
}

int c64io_line_resources_clear(void)
{
    // Drops the claims whoever holds them, unlike a release, which compares names.
    roml_owner = nullptr;
    romh_owner = nullptr;
    return 0;
}

const char *c64io_roml_owner(void)
{
    return roml_owner;
}

const char *c64io_romh_owner(void)
{
    return romh_owner;
}

// ---- collisions -------------------------------------------------------------

const char *c64io_source_name(int id)
{
    for (const c64io_source_t *row = c64io_source_list; row->id != -1; row++) {
        if (row->id == id) {
            return row->name;
        }
    }
    // An id without a row still gets a printable name, so callers can format the result without a
    // null check.
    return "Unknown";
}

void c64io_record_responder(int slot)
{
    // A device counts only if it left an id. Silent ones change nothing in the record, so first
    // and last may have gaps of 0 between them.
    if (c64io_source != 0 && slot >= 0 && slot < MAX_SLOTS) {
        coll.responders++;
        coll.source[slot] = c64io_source;
        coll.last_value = coll.value;
        coll.last = slot;
        if (coll.first < 0) {
            coll.first = slot;
        }
    }
    // Cleared whether or not the answer was counted; the next device must start from 0 to be
    // judged on its own.
    c64io_source = 0;
}

char *c64io_collision_text(uint16_t addr)
{
    // Needs two responders; otherwise there is no collision and the result is null. A text that is
    // returned belongs to the caller, who frees it with lib_free.
    if (coll.responders < 2 || coll.first < 0 || coll.last < 0) {
        return nullptr;
    }
    char *text = lib_sprintf_alloc(translate_text(IDGS_IO_READ_COLL_AT_X_FROM), addr);
    for (int slot = coll.first; slot <= coll.last; slot++) {
        if (coll.source[slot] == 0) {
            continue;
        }
        const char *name = c64io_source_name(coll.source[slot]);
        char *longer;
        // The position decides the separator. With RAMCART, ISEPIC and REU answering, RAMCART
        // follows the opening text directly, ISEPIC comes after a comma, and REU after the
        // translated "and", followed by the closing text. Silent slots were skipped above.
        if (slot == coll.first) {
            longer = lib_sprintf_alloc("%s%s", text, name);
        } else if (slot == coll.last) {
            longer = lib_sprintf_alloc("%s%s%s%s", text, translate_text(IDGS_AND), name,
                                       translate_text(IDGS_ALL_DEVICES_DETACHED));
        } else {
            longer = lib_sprintf_alloc("%s, %s", text, name);
        }
        // The old text is an input of the new one, so it can be freed only after the longer string
        // has been built.
        lib_free(text);
        text = longer;
    }
    return text;
}

void c64io_report_collision(uint16_t addr)
{
    // The text is built from the live record, so this has to come before any device is switched
    // off.
    char *text = c64io_collision_text(addr);
    if (text == nullptr) {
        return;
    }
    ui_error("%s", text);
    lib_free(text);

    // Copy the responders first: switching a device off may run code that
    // reads I/O again.
    int sources[MAX_SLOTS];
    int first = coll.first;
    int last = coll.last;
    memcpy(sources, coll.source, sizeof(sources));
    for (int slot = first; slot <= last; slot++) {
        if (sources[slot] == 0) {
            continue;
        }
        // An id that is not in the table leaves this at the NONE row, whose kind is 0, and so
        // leads to a cartridge detach.
        const c64io_source_t *row = &c64io_source_list[0];
        for (const c64io_source_t *r = c64io_source_list; r->id != -1; r++) {
            if (r->id == sources[slot]) {
                row = r;
                break;
            }
        }
        // Kind 0 marks hardware in the cartridge port, removed as a whole; the others are switched
        // off through their own resource. With REU and RAMCART in collision, both resources are
        // set to 0 and the cartridge stays.
        if (row->detach_kind == 0) {
            cart_detach();
        } else {
            resources_set_int(row->setting, 0);
        }
        ui_settings_changed();
    }
}

// ---- I/O-1 ------------------------------------------------------------------

namespace {

// The answer of the I/O pages: the devices of one page asked in turn. A
// peek (the monitor with side effects off) changes no device state and
// reports no collision; it leaves the bus-source id as it found it.
uint8_t peek_result(void)
{
    // With several responders the one asked last wins, where a real read would report a collision
    // and return the bus byte.
    return coll.responders >= 1 ? coll.last_value : vicii_read_phi1();
}

// Both pages begin alike: the video chip catches up, then the devices
// whose base may lie in either page.
void answer_start(uint16_t addr, bool peek)
{
    // Running the alarms advances the video chip's state, which a peek must not do; a real read
    // needs it, because the bus byte depends on how far the chip has got.
    if (!peek) {
        vicii_run_pending_alarms(0);
    }
    collision_reset();
    if (sid_second_in(addr)) {
        if (peek) {
            // The id is set by hand for the peek, because asked ignores a value that comes without
            // one.
            c64io_source = IO_SOURCE_STEREO_SID;
            asked(sid_peek_chip(addr, 1));
        } else {
            asked(sid_second_read(addr));
        }
    }
    if (c64_256k_in(addr)) {
        // The 256K expansion and the DigiMAX are read by the same call for a peek as for a real
        // read.
        asked(c64_256k_io_read(addr & 3));
    }
    if (digimax_in(addr)) {
        asked(digimax_read(addr & 3));
    }
}

uint8_t peek_keeping_source(uint8_t (*answer)(uint16_t, bool), uint16_t addr)
{
    // The answer clears the id, both in collision_reset and after each device, so it is saved
    // around the call. The collision record is not saved: after a peek it describes the peek.
    const int source = c64io_source;
    const uint8_t value = answer(addr, true);
    c64io_source = source;
    return value;
}

uint8_t io1_answer(uint16_t addr, bool peek)
{
    answer_start(addr, peek);
    if (georam_enabled) {
        asked(georam_io1_read(addr & 0xFF));
    }
    if (ramcart_enabled) {
        // Only address bit 0 is passed on, so the RAMCART's two registers repeat through the whole
        // page.
        asked(ramcart_io1_read(addr & 1));
    }
    // A read of the ISEPIC's I/O-1 page turns its page; it drives no value.
    if (isepic_enabled && !peek) {
        asked(isepic_io1_read(addr));
    }
    if (cart_attached()) {
        // The cartridge is asked last, so in a peek its byte takes precedence over those of the
        // other devices.
        asked(peek ? cart_io1_peek(addr) : cart_io1_read(addr));
    }
    return peek ? peek_result() : read_result(addr);
}

} // namespace

uint8_t c64io_io1_read(uint16_t addr)
{
    return io1_answer(addr, false);
}

uint8_t c64io_io1_peek(uint16_t addr)
{
    return peek_keeping_source(io1_answer, addr);
}

void c64io_io1_store(uint16_t addr, uint8_t value)
{
    // The video chip must catch up before any device sees the value, so that what it draws up to
    // this cycle still uses the old state.
    vicii_run_pending_alarms_before_write();
    if (sid_second_in(addr)) {
        sid_second_store(addr, value);
    }
    if (c64_256k_in(addr)) {
        c64_256k_io_store(addr & 3, value);
    }
    if (digimax_in(addr)) {
        digimax_store(addr & 3, value);
    }
    // The sampler is reached by stores only; io1_answer does not ask it.
    if (sfx_soundsampler_enabled()) {
        sfx_soundsampler_store(addr, value);
    }
    if (georam_enabled) {
        georam_io1_store(addr & 0xFF, value);
    }
    if (ramcart_enabled) {
        ramcart_io1_store(addr & 1, value);
    }
    if (isepic_enabled) {
        isepic_io1_store(addr, value);
    }
    // The enable register lies one byte below the clock port, so it is decoded here only while the
    // port is set to $DE02. c64io_io2_store has the matching pair, $DF22 and $DF21.
    if (mmc64_enabled && mmc64_clockport == 0xDE02 && addr == 0xDE01) {
        mmc64_clockport_enable_store(value);
    }
    if (cart_attached()) {
        cart_io1_store(addr, value);
    }
    if (dqbb_enabled) {
        dqbb_io1_store(addr, value);
    }
}

// ---- I/O-2 ------------------------------------------------------------------

namespace {

uint8_t io2_answer(uint16_t addr, bool peek)
{
    answer_start(addr, peek);
    if (ramcart_enabled) {
        asked(ramcart_io2_read(addr));
    }
    if (isepic_enabled) {
        asked(isepic_io2_read(addr));
    }
    // Retro Replay is asked here, ahead of the REU, and other cartridges further down. The two
    // conditions exclude each other, so the cartridge takes one slot and is not counted twice.
    if (cart_state.type == CARTRIDGE_RETRO_REPLAY) {
        asked(peek ? cart_io2_peek(addr) : cart_io2_read(addr));
    }
    if (reu_enabled) {
        asked(peek ? reu_io2_peek(addr) : reu_io2_read(addr));
    }
    if (mmc64_spi_in(addr)) {
        asked(peek ? mmc64_spi_peek(addr) : mmc64_spi_read(addr));
    }
    if (sfx_soundexpander_enabled()) {
        // Other addresses are not put to the expander at all, so it uses no slot there and cannot
        // collide.
        if (sfx_status_at(addr)) {
            asked(sfx_soundexpander_read_status(addr));
        } else if (sfx_unused_at(addr)) {
            asked(sfx_soundexpander_read_unused(addr));
        }
    }
    if (cart_attached() && cart_state.type != CARTRIDGE_RETRO_REPLAY) {
        asked(peek ? cart_io2_peek(addr) : cart_io2_read(addr));
    }
    if (emuid_enabled && addr >= 0xDFA0) {
        uint8_t value = emuid_read(static_cast<uint16_t>(addr - 0xDFA0));
        // Set after the read, so this id stands whatever the call left behind. The device gets an
        // offset from $DFA0: address $DFA5 reads its byte 5.
        c64io_source = IO_SOURCE_EMUID;
        asked(value);
    }
    return peek ? peek_result() : read_result(addr);
}

} // namespace

uint8_t c64io_io2_read(uint16_t addr)
{
    return io2_answer(addr, false);
}

uint8_t c64io_io2_peek(uint16_t addr)
{
    return peek_keeping_source(io2_answer, addr);
}

void c64io_io2_store(uint16_t addr, uint8_t value)
{
    vicii_run_pending_alarms_before_write();
    if (sid_second_in(addr)) {
        sid_second_store(addr, value);
    }
    // Stores follow the same split as reads: Retro Replay before the REU, any other cartridge at
    // the end, one call in either case.
    if (cart_state.type == CARTRIDGE_RETRO_REPLAY) {
        cart_io2_store(addr, value);
    }
    if (c64_256k_in(addr)) {
        c64_256k_io_store(addr & 3, value);
    }
    if (digimax_in(addr)) {
        digimax_store(addr & 3, value);
    }
    if (reu_enabled) {
        reu_io2_store(addr, value);
    }
    // The GEORAM's two registers repeat through the upper half of the page: $DF80 is register 0
    // and $DFFF register 1. io2_answer does not ask the GEORAM, so they cannot be read back here.
    if (georam_enabled && addr >= 0xDF80) {
        georam_io2_store(addr & 1, value);
    }
    if (ramcart_enabled) {
        ramcart_io2_store(addr, value);
    }
    if (isepic_enabled) {
        isepic_io2_store(addr, value);
    }
    if (mmc64_spi_in(addr)) {
        mmc64_spi_store(addr, value);
    }
    if (mmc64_enabled && mmc64_clockport == 0xDF22 && addr == 0xDF21) {
        mmc64_clockport_enable_store(value);
    }
    if (sfx_soundexpander_enabled()) {
        // Register select and data each answer at two addresses, $80 apart, as the status register
        // does for reads.
        if (addr == 0xDF40 || addr == 0xDFC0) {
            sfx_soundexpander_store_register_select(addr, value);
        } else if (addr == 0xDF50 || addr == 0xDFD0) {
            sfx_soundexpander_store_data(addr, value);
        }
    }
    if (cart_attached() && cart_state.type != CARTRIDGE_RETRO_REPLAY) {
        cart_io2_store(addr, value);
    }
}

// ---- monitor list -----------------------------------------------------------

namespace {

// The boards with one fixed register block, listed while active (when the
// board can say) after the port's other devices.
struct cart_block_t {
    int type;
    const char *name;
    // Both ends are inclusive, as in the other ranges given to mon_ioreg_add_list.
    unsigned int start, end;
    // Null means the board cannot say, and it is then listed whenever it is the attached type.
    int (*active)(void);
};

// Each type has one row, so at most one block is added. IDE64 and Retro Replay are handled in the
// switch below the loop, because their ranges depend on register state.
const cart_block_t cart_blocks[] = {
    {CARTRIDGE_ACTION_REPLAY, "ACTION REPLAY", 0xDF00, 0xDFFF, actionreplay_is_active},
    {CARTRIDGE_KCS_POWER, "KCS POWER", 0xDE00, 0xDFFF, nullptr},
    {CARTRIDGE_FINAL_III, "FINAL CARTRIDGE III", 0xDE00, 0xDFFF, nullptr},
    {CARTRIDGE_SUPER_GAMES, "ACTION REPLAY", 0xDE00, 0xDEFF, nullptr},
    {CARTRIDGE_EPYX_FASTLOAD, "EPYX FASTLOAD", 0xDF00, 0xDFFF, nullptr},
    {CARTRIDGE_FINAL_I, "FINAL CARTRIDGE I", 0xDE00, 0xDFFF, nullptr},
    {CARTRIDGE_MAGIC_FORMEL, "MAGIC FORMEL", 0xDE00, 0xDEFF, nullptr},
    {CARTRIDGE_WARPSPEED, "WARPSPEED", 0xDE00, 0xDFFF, nullptr},
    {CARTRIDGE_SUPER_SNAPSHOT_V5, "SUPER SNAPSHOT V5", 0xDE00, 0xDEFF, nullptr},
    {CARTRIDGE_MIKRO_ASSEMBLER, "MIKRO ASSEMBLER", 0xDE00, 0xDFFF, nullptr},
    {CARTRIDGE_ACTION_REPLAY4, "ACTION REPLAY 4", 0xDF00, 0xDFFF, actionreplay4_is_active},
    {CARTRIDGE_EASYFLASH, "EASYFLASH", 0xDF00, 0xDFFF, nullptr},
    {CARTRIDGE_ACTION_REPLAY3, "ACTION REPLAY 3", 0xDF00, 0xDFFF, actionreplay3_is_active},
    {CARTRIDGE_IEEE488, "IEEE488", 0xDF00, 0xDF07, nullptr},
    {CARTRIDGE_SUPER_SNAPSHOT, "SUPER SNAPSHOT V4", 0xDE00, 0xDFFF, nullptr},
};

} // namespace

void c64io_monitor_io_list(struct mon_ioreg_list_s **list)
{
    if (c64_256k_enabled) {
        mon_ioreg_add_list(list, "C64_256K", static_cast<unsigned int>(c64_256k_start),
                           static_cast<unsigned int>(c64_256k_start + 127));
    }
    // At $DD00 the DigiMAX lies outside the two expansion pages and is left out of this list.
    if (digimax_enabled() && digimax_address() != 0xDD00) {
        unsigned int base = static_cast<unsigned int>(digimax_address());
        mon_ioreg_add_list(list, "DIGIMAX", base, base + 3);
    }
    if (georam_enabled) {
        mon_ioreg_add_list(list, "GEORAM", 0xDE00, 0xDEFF);
        // Only the top two addresses are listed, although stores from $DF80 upwards reach the same
        // two registers.
        mon_ioreg_add_list(list, "GEORAM", 0xDFFE, 0xDFFF);
    }
    if (isepic_enabled) {
        mon_ioreg_add_list(list, "ISEPIC", 0xDE00, 0xDFFF);
    }
    if (mmc64_enabled) {
        mon_ioreg_add_list(list, "MMC64", 0xDF10, 0xDF13);
    }
    if (ramcart_enabled) {
        mon_ioreg_add_list(list, "RAMCART", 0xDE00, 0xDE01);
        mon_ioreg_add_list(list, "RAMCART", 0xDF00, 0xDFFF);
    }
    if (reu_enabled) {
        mon_ioreg_add_list(list, "REU", 0xDF00, 0xDF0F);
    }
    if (sfx_soundexpander_enabled()) {
        mon_ioreg_add_list(list, "SFX SOUND EXPANDER", 0xDF60, 0xDF60);
        mon_ioreg_add_list(list, "SFX SOUND EXPANDER", 0xDFE0, 0xDFE0);
        mon_ioreg_add_list(list, "SFX SOUND EXPANDER PIANO", 0xDF08, 0xDF08);
    }
    if (sid_stereo_window.enabled) {
        unsigned int start = static_cast<unsigned int>(sid_stereo_window.start);
        // The end is inclusive, so 31 here matches the 32-byte window of sid_second_in.
        mon_ioreg_add_list(list, "STEREO SID", start, start + 31);
    }

    for (const cart_block_t &b : cart_blocks) {
        // The null test must come first, since most rows have no function to call.
        if (b.type == cart_state.type && (b.active == nullptr || b.active())) {
            mon_ioreg_add_list(list, b.name, b.start, b.end);
        }
    }
    switch (cart_state.type) {
    case CARTRIDGE_IDE64:
        mon_ioreg_add_list(list, "IDE64", 0xDE30, 0xDE32);
        // The second block is listed only while bit 0 of the kill register is clear; the registers
        // at $DE30 are listed either way.
        if (!(ide64_get_kill_register() & 1)) {
            mon_ioreg_add_list(list, "IDE64", 0xDE5F, 0xDEFF);
        }
        break;
    case CARTRIDGE_RETRO_REPLAY:
        // An inactive board adds nothing. An active one shows its two registers at $DE00, and the
        // rest of its range in one page only, chosen by rr_regs_in_io1.
        if (rr_active) {
            mon_ioreg_add_list(list, "RETRO REPLAY", 0xDE00, 0xDE01);
            if (rr_regs_in_io1) {
                mon_ioreg_add_list(list, "RETRO REPLAY", 0xDE02, 0xDEFF);
            } else {
                mon_ioreg_add_list(list, "RETRO REPLAY", 0xDF00, 0xDFFF);
            }
        }
        break;
    default:
        break;
    }
}
