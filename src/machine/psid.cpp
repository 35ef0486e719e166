/*
 * psid.cpp - the tune player: PSID and RSID files played by our driver.
 *
 * The loader reads the big-endian header and the data into one record and
 * finds free pages for the driver. The driver is an o65 object (built from
 * psiddrv.s); a work copy is relocated to the driver's page and stored in
 * RAM with the tune and a parameter block. At each reset a cartridge
 * signature at $8004 makes the KERNAL jump through $8000 into the driver.
 * Then the settings, the options and the reports of the tune's data.
 */
#include "machine/psid.h"

#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cmdline.h"
#include "core/init.h"
#include "core/lib.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/translate.h"
#include "core/util.h"
#include "core/zfile.h"
#include "frontend/tune_ui.h"
#include "machine/c64mem.h"
#include "machine/machine.h"
#include "machine/vsync.h"
#include "sound/sid.h"

// The extern on these const objects matters: without it C++ would give them internal linkage, and
// they would not link to the driver image defined elsewhere.
extern const uint8_t psid_driver_o65[];
extern const size_t psid_driver_o65_size;

namespace {

log_t zund_log = LOG_ERR;
// The loaded tune, owned here: psid_load_file allocates it and free_tune releases it. Null means
// no tune, and the functions that run per reset or per frame test for that first.
psid_t *psid;

int keep_env;
// Requested song number. 0 stands for the tune's own start song; psid_init_tune turns it into a
// real number and checks its range.
int psid_tune_setting;

// The relocated driver's text, stored again after a power-up.
std::array<uint8_t, 512> driver_text;
// Length of the text in driver_text. 0 means no driver is ready, which psid_reinstall takes as a
// reason to do nothing.
size_t driver_size;
uint16_t driver_addr;

// Parameter block offsets from the driver's start.
enum {
    // Nine bytes, offsets 3-11, keep what RAM held at $8000-$8008 before the hook went in; the
    // song number follows directly at 12.
    DRV_SAVED = 3,
    DRV_SONG = 12,
    DRV_SONGS = 13,
    DRV_LOAD = 14,
    DRV_INIT = 16,
    DRV_PLAY = 18,
    // Four bytes, lowest first, so the next field starts at 24.
    DRV_SPEED = 20,
    DRV_PAL = 24,
};

// What the reset hook puts at $8000-$8008 after the driver's address: the
// warm-start vector and the KERNAL's cartridge signature.
constexpr std::array<uint8_t, 7> hook_tail = {0x00, 0x00, 0xC3, 0xC2, 0xCD, 0x38, 0x30};
constexpr uint8_t HOOK_PAGE = 0x80;

// Pages the driver needs (text and parameter block).
constexpr unsigned DRIVER_PAGES = 2;

log_t zlog()
{
    // The log is opened on first use; LOG_ERR marks it as not yet open.
    if (zund_log == LOG_ERR) {
        zund_log = log_open("Zund");
    }
    return zund_log;
}

void free_tune()
{
    lib_free(psid);
    psid = nullptr;
}

unsigned be16(const uint8_t *p)
{
    return static_cast<unsigned>(p[0] << 8 | p[1]);
}

// Reads the full PSID_TEXT_LEN bytes of the field, then puts the terminator over the last one, so
// a text that fills its field loses its final character.
void copy_text(char *dst, const uint8_t *src)
{
    memcpy(dst, src, PSID_TEXT_LEN);
    dst[PSID_TEXT_LEN - 1] = '\0';
}

// Marks the tune's pages taken; data that runs past $FFFF wraps to $0000
// in RAM, so its pages there are taken too.
void mark_tune_pages(std::array<bool, 256> &taken, uint16_t load_addr, uint16_t data_size)
{
    // Leaving here keeps the subtraction below from wrapping: load address 0 with size 0 would
    // give a huge last page and a loop over millions of pages.
    if (data_size == 0) {
        return;
    }
    const unsigned first = load_addr >> 8;
    // The -1 makes this the page of the last byte. $1000 with $0801 bytes ends at $1800, so pages
    // $10-$18 are taken; $FF00 with $0200 bytes gives last = $100, which the mask below turns into
    // page 0.
    const unsigned last = (static_cast<unsigned>(load_addr) + data_size - 1u) >> 8;
    for (unsigned page = first; page <= last; page++) {
        taken[page & 0xFF] = true;
    }
}

// The strict map for the free-page search: besides I/O it rules out pages $02-$03 and the areas of
// the BASIC and KERNAL ROMs. header_page_fits lets a header choose those pages.
std::array<bool, 256> taken_pages(uint16_t load_addr, uint16_t data_size)
{
    std::array<bool, 256> taken{};
    for (unsigned p = 0x00; p <= 0x03; p++) {
        taken[p] = true;
    }
    for (unsigned p = 0xA0; p <= 0xBF; p++) {
        taken[p] = true;
    }
    for (unsigned p = 0xD0; p <= 0xFF; p++) {
        taken[p] = true;
    }
    // The reset hook writes $8000-$8008.
    taken[HOOK_PAGE] = true;
    mark_tune_pages(taken, load_addr, data_size);
    return taken;
}

// A header's start page is used when the driver there overlaps neither the
// tune, zero page and stack, I/O nor the reset hook.
bool header_page_fits(uint16_t load_addr, uint16_t data_size, unsigned page)
{
    std::array<bool, 256> taken{};
    taken[0x00] = taken[0x01] = true;
    for (unsigned p = 0xD0; p <= 0xDF; p++) {
        taken[p] = true;
    }
    taken[HOOK_PAGE] = true;
    mark_tune_pages(taken, load_addr, data_size);
    for (unsigned i = 0; i < DRIVER_PAGES; i++) {
        // The range test has to come first: with page $FF the second pass would index entry 256,
        // one past the array.
        if (page + i > 0xFF || taken[page + i]) {
            return false;
        }
    }
    return true;
}

// ---- o65 relocation -----------------------------------------------------------------

struct o65_reader_t {
    // Points into the caller's buffer; the reader does not own it, and put changes it in place.
    uint8_t *buf;
    size_t size;
    // Once cleared it stays cleared. Reads outside the buffer return 0 and writes there are
    // dropped, so the parser can run through a group of accesses and test this once afterwards.
    bool ok = true;

    uint8_t byte(size_t at)
    {
        if (at >= size) {
            ok = false;
            return 0;
        }
        return buf[at];
    }
    // The object file stores words low byte first, the opposite of the tune header that be16
    // reads.
    unsigned word(size_t at) { return static_cast<unsigned>(byte(at) | byte(at + 1) << 8); }
    void put(size_t at, uint8_t v)
    {
        if (at >= size) {
            ok = false;
            return;
        }
        buf[at] = v;
    }
};

// Applies one relocation table to the segment at seg (seg_len bytes);
// returns the position after the table.
size_t reloc_segment(o65_reader_t &r, size_t seg, size_t seg_len, size_t table, const std::array<int, 256> &offsets)
{
    // Distances in the table count from the byte before the segment, so a first step of 1 means
    // offset 0.
    long pos = -1;
    while (r.ok) {
        unsigned step = r.byte(table++);
        if (step == 0) {
            break;
        }
        // A step of 255 moves on by 254 and has no type byte. Steps 255 and 3 therefore lead from
        // -1 over 253 to offset 256.
        if (step == 255) {
            pos += 254;
            continue;
        }
        pos += step;
        // The top three bits choose how the address is stored, the low three name the segment it
        // points into, and with it the entry of offsets to add.
        const unsigned type = r.byte(table++);
        const unsigned segment = type & 0x07;
        const int offset = offsets[segment];
        // A position outside the segment marks the whole object as bad, so a broken table cannot
        // patch bytes belonging to another part of the image.
        if (pos < 0 || static_cast<size_t>(pos) >= seg_len) {
            r.ok = false;
            break;
        }
        const size_t at = seg + static_cast<size_t>(pos);
        switch (type & 0xE0) {
        case 0x80: {
            // A word needs its second byte inside the segment as well; the test above covered just
            // the first.
            if (static_cast<size_t>(pos) + 1 >= seg_len) {
                r.ok = false;
                break;
            }
            const unsigned v = (r.word(at) + static_cast<unsigned>(offset)) & 0xFFFF;
            r.put(at, static_cast<uint8_t>(v));
            r.put(at + 1, static_cast<uint8_t>(v >> 8));
            break;
        }
        case 0x40: {
            // Only the high byte is in the code; the table supplies the low byte so that the carry
            // comes out right. Code byte $10, table byte $F0 and offset $0020 give $1110: $11 goes
            // into the code and $10 back into the table.
            const unsigned v = (r.byte(at) * 256u + r.byte(table) + static_cast<unsigned>(offset)) & 0xFFFF;
            r.put(at, static_cast<uint8_t>(v >> 8));
            r.put(table, static_cast<uint8_t>(v));
            table++;
            break;
        }
        case 0x20:
            // For a low byte the carry is of no interest, so the sum is simply cut to eight bits.
            r.put(at, static_cast<uint8_t>(r.byte(at) + offset));
            break;
        default:
            break;
        }
        if (segment == 0) {
            table += 2;
        }
    }
    // The tables of text and data stand back to back, so the caller needs this position to find
    // the next one.
    return table;
}

// ---- settings and options -----------------------------------------------------------

int set_keep_env(int value, void *)
{
    keep_env = value;
    return 0;
}

int set_tune_setting(int value, void *)
{
    // psid_set_tune takes -1 as the order to drop the tune. Turning it into 0 here makes the
    // setting -1 mean the default song instead.
    psid_tune_setting = value == -1 ? 0 : value;
    psid_set_tune(psid_tune_setting);
    vsync_restart_speed_measurement();
    // A new song number has no effect on a tune already playing; psid_init_tune reads it on the
    // way through a reset.
    machine_request_reset(MACHINE_RESET_MODE_SOFT);
    return 0;
}

const resource_int_t psid_resources_int[] = {
    {"PSIDKeepEnv", 0, RES_EVENT_NO, 0, &keep_env, set_keep_env, nullptr},
    {"PSIDTune", 0, RES_EVENT_NO, 0, &psid_tune_setting, set_tune_setting, nullptr},
    RESOURCE_INT_LIST_END
};

// The start-up's scan has already set the tune-player mode.
int cmdline_zund(const char *, void *)
{
    return 0;
}

// The song number is stored as given: no reset before the machine runs.
// Anything but a whole decimal number is refused, as other numbers are.
int cmdline_tune(const char *arg, void *)
{
    const char *end = nullptr;
    // Parsed as long and then compared with the int range, because long can be wider than int and
    // the cast below would change such a number. Text after the digits, as in "12x", is caught by
    // the test on end.
    long tune = 0;
    if (arg == nullptr || util_parse_long(arg, &end, 10, &tune) < 0 || *end != '\0' || tune < INT_MIN
        || tune > INT_MAX) {
        return -1;
    }
    psid_tune_setting = static_cast<int>(tune);
    return 0;
}

const cmdline_option_t psid_cmdline_options[] = {
    {"-pal", SET_RESOURCE, 0, nullptr, nullptr, "MachineVideoStandard", MACHINE_SYNC_PAL, USE_PARAM_STRING,
     USE_DESCRIPTION_ID, 0, IDCLS_USE_PAL_SYNC_FACTOR, nullptr, nullptr},
    {"-ntsc", SET_RESOURCE, 0, nullptr, nullptr, "MachineVideoStandard", MACHINE_SYNC_NTSC, USE_PARAM_STRING,
     USE_DESCRIPTION_ID, 0, IDCLS_USE_NTSC_SYNC_FACTOR, nullptr, nullptr},
    {"-ntscold", SET_RESOURCE, 0, nullptr, nullptr, "MachineVideoStandard", MACHINE_SYNC_NTSCOLD,
     USE_PARAM_STRING, USE_DESCRIPTION_ID, 0, IDCLS_USE_OLD_NTSC_SYNC_FACTOR, nullptr, nullptr},
    {"-zund", CALL_FUNCTION, 0, cmdline_zund, nullptr, nullptr, 0, USE_PARAM_STRING, USE_DESCRIPTION_ID, 0,
     IDCLS_SID_PLAYER_MODE, nullptr, nullptr},
    {"-keepenv", SET_RESOURCE, 0, nullptr, nullptr, "PSIDKeepEnv", 1, USE_PARAM_STRING, USE_DESCRIPTION_ID, 0,
     IDCLS_OVERRIDE_PSID_SETTINGS, nullptr, nullptr},
    {"-tune", CALL_FUNCTION, 1, cmdline_tune, nullptr, nullptr, 0, USE_PARAM_ID, USE_DESCRIPTION_ID,
     IDCLS_P_NUMBER, IDCLS_SPECIFY_PSID_TUNE_NUMBER, nullptr, nullptr},
    CMDLINE_LIST_END
};

int video_standard()
{
    // Starts as PAL, since the result of the lookup is not checked.
    int value = MACHINE_SYNC_PAL;
    resources_get_int("MachineVideoStandard", &value);
    return value;
}

const char *sid_model_name(int model)
{
    return sid_model_names[model < 0 || model >= SID_MODEL_NAMES_COUNT ? 9 : model];
}

// Writes the complete RAM image of the player. The order matters: clearing comes first because a
// header may place the driver in the cleared pages, and the parameter block comes last because it
// lies near the start of the driver just copied.
void store_driver_and_tune()
{
    for (unsigned i = 0; i < 0x800; i++) {
        c64mem_ram_store(static_cast<uint16_t>(i), 0);
    }
    for (size_t i = 0; i < driver_size; i++) {
        c64mem_ram_store(static_cast<uint16_t>(driver_addr + i), driver_text[i]);
    }
    for (unsigned i = 0; i < psid->data_size; i++) {
        c64mem_ram_store(static_cast<uint16_t>(psid->load_addr + i), psid->data[i]);
    }
    // The cast keeps the low byte, so a 16-bit value takes two calls: $1003 goes in as $03 and,
    // shifted right by 8, as $10.
    auto put = [](unsigned offset, unsigned value) {
        c64mem_ram_store(static_cast<uint16_t>(driver_addr + offset), static_cast<uint8_t>(value));
    };
    // Only a placeholder; psid_init_tune writes the chosen song here later.
    put(DRV_SONG, 0);
    put(DRV_SONGS, psid->songs);
    put(DRV_LOAD, psid->load_addr);
    put(DRV_LOAD + 1, psid->load_addr >> 8);
    put(DRV_INIT, psid->init_addr);
    put(DRV_INIT + 1, psid->init_addr >> 8);
    put(DRV_PLAY, psid->play_addr);
    put(DRV_PLAY + 1, psid->play_addr >> 8);
    for (unsigned i = 0; i < 4; i++) {
        put(DRV_SPEED + i, psid->speed >> (8 * i));
    }
    // Takes the video standard as it is now, so psid_init_driver applies the header's wish before
    // it calls this function.
    put(DRV_PAL, video_standard() == MACHINE_SYNC_PAL ? 1 : 0);
}

} // namespace

// ---- loading ------------------------------------------------------------------------

const psid_t *psid_tune(void)
{
    return psid;
}

void psid_find_driver_page(uint16_t load_addr, uint16_t data_size, uint8_t header_page, uint8_t header_pages,
                           uint8_t *start_page, uint8_t *max_pages)
{
    // Page 0 in the header asks for a search. $FF is passed on unchanged and psid_load_file then
    // reports that there is no room; another page is used only if the driver fits there.
    if (header_page != 0 && (header_page == 0xFF || header_page_fits(load_addr, data_size, header_page))) {
        *start_page = header_page;
        *max_pages = header_pages;
        return;
    }
    // Finds the longest run of free pages. A tune at $1000 with $2000 bytes takes $10-$2F and
    // leaves $04-$0F, $30-$7F, $81-$9F and $C0-$CF; the result is start $30 with 80 pages. Of
    // equal runs the lowest wins, and with no free page the result is $FF and 0.
    const std::array<bool, 256> taken = taken_pages(load_addr, data_size);
    unsigned best_start = 0xFF;
    unsigned best_len = 0;
    unsigned run_start = 0;
    for (unsigned page = 0; page < 256; page++) {
        if (!taken[page]) {
            continue;
        }
        // A run is measured when the taken page after it is reached. Page $FF is marked taken by
        // taken_pages, so the last run is closed inside the loop too.
        if (page - run_start > best_len) {
            best_start = run_start;
            best_len = page - run_start;
        }
        run_start = page + 1;
    }
    *start_page = static_cast<uint8_t>(best_start);
    *max_pages = static_cast<uint8_t>(best_len);
}

// Returns 0 with the tune in psid, or -1. If the file cannot be opened the previous tune stays;
// after that point it is gone, and a failure leaves no tune at all.
int psid_load_file(const char *name)
{
    FILE *f = zfile_fopen(name, "rb");
    if (f == nullptr) {
        return -1;
    }
    free_tune();
    // The zero fill counts: a version 1 header has no flags or page fields, and their zeros mean
    // no special flags and a search for the driver's page.
    psid = static_cast<psid_t *>(lib_calloc(1, sizeof(psid_t)));

    // Common way out for errors. It frees psid, so a message that quotes its fields has to be
    // logged before the call; those callers pass nullptr.
    auto fail = [f](const char *message) {
        if (message != nullptr) {
            log_error(zlog(), "%s", message);
        }
        zfile_fclose(f);
        free_tune();
        return -1;
    };

    uint8_t header[124];
    if (fread(header, 1, 6, f) != 6 || (memcmp(header, "PSID", 4) != 0 && memcmp(header, "RSID", 4) != 0)) {
        return fail(nullptr);
    }
    psid->version = static_cast<uint16_t>(be16(header + 4));
    if (psid->version != 1 && psid->version != 2) {
        log_error(zlog(), "Unknown PSID version number: %d.", psid->version);
        return fail(nullptr);
    }
    // Bytes still to read after the first 6: the whole header is 118 bytes in version 1 and 124 in
    // version 2, the size of the buffer.
    const size_t rest = psid->version == 1 ? 112 : 118;
    if (fread(header + 6, 1, rest, f) != rest) {
        return fail("Reading PSID header.");
    }
    psid->data_offset = static_cast<uint16_t>(be16(header + 6));
    // The data follows the header directly: an offset that says otherwise
    // belongs to a file this reader would misread.
    if (psid->data_offset != 6 + rest) {
        log_error(zlog(), "PSID data offset $%04X does not match the version %d header size $%04X.",
                  psid->data_offset, psid->version, static_cast<unsigned>(6 + rest));
        return fail(nullptr);
    }
    psid->load_addr = static_cast<uint16_t>(be16(header + 8));
    psid->init_addr = static_cast<uint16_t>(be16(header + 10));
    psid->play_addr = static_cast<uint16_t>(be16(header + 12));
    psid->songs = static_cast<uint16_t>(be16(header + 14));
    psid->start_song = static_cast<uint16_t>(be16(header + 16));
    // One bit per song, song 1 in bit 0; psid_init_tune picks the bit that names the interrupt
    // source.
    psid->speed = static_cast<uint32_t>(be16(header + 18)) << 16 | be16(header + 20);
    copy_text(psid->name, header + 22);
    copy_text(psid->author, header + 54);
    copy_text(psid->released, header + 86);
    if (psid->version == 2) {
        psid->flags = static_cast<uint16_t>(be16(header + 118));
        psid->start_page = header[120];
        psid->max_pages = header[121];
        psid->reserved = static_cast<uint16_t>(be16(header + 122));
    }
    if (psid->flags & 0x01) {
        return fail("SIDPLAYER MUS files not supported.");
    }
    // A file holds 1 to 256 songs; one that says 0 is played as one song.
    if (psid->songs > PSID_SONGS_MAX) {
        log_error(zlog(), "PSID song count %d is more than %d.", psid->songs, PSID_SONGS_MAX);
        return fail(nullptr);
    }
    if (psid->songs == 0) {
        log_warning(zlog(), "PSID song count 0: playing it as one song.");
        psid->songs = 1;
    }
    // Players start a start song outside the songs with song 1.
    if (psid->start_song < 1 || psid->start_song > psid->songs) {
        log_warning(zlog(), "PSID start song %d out of range 1-%d: starting with song 1.", psid->start_song,
                    psid->songs);
        psid->start_song = 1;
    }
    // A load address of 0 means the data begins with its own, low byte first. Reading it here
    // moves the file on, so these two bytes do not become part of the tune.
    if (psid->load_addr == 0) {
        uint8_t addr[2];
        if (fread(addr, 1, 2, f) != 2) {
            return fail("Reading PSID load address.");
        }
        psid->load_addr = static_cast<uint16_t>(addr[0] | addr[1] << 8);
    }
    // Has to follow the step above, which may only just have found the real load address.
    if (psid->init_addr == 0) {
        psid->init_addr = psid->load_addr;
    }
    const size_t count = fread(psid->data, 1, sizeof(psid->data), f);
    // A short count from fread can mean the end of the file or a read error; only ferror tells
    // them apart.
    if (ferror(f)) {
        return fail("Reading PSID data.");
    }
    // 65,536 bytes or more do not fit the 16-bit size.
    if (count == sizeof(psid->data)) {
        return fail("More than 64K PSID data.");
    }
    psid->data_size = static_cast<uint16_t>(count);
    // Data may end exactly at $FFFF: $C000 with $4000 bytes sums to $10000 and passes, one byte
    // more is refused.
    if (static_cast<unsigned>(psid->load_addr) + count > 0x10000u) {
        log_error(zlog(), "PSID data $%04X-$%05X runs past $FFFF.", psid->load_addr,
                  static_cast<unsigned>(psid->load_addr + count - 1));
        return fail(nullptr);
    }

    psid_find_driver_page(psid->load_addr, psid->data_size, psid->start_page, psid->max_pages, &psid->start_page,
                          &psid->max_pages);
    // Also refuses a page taken from the header when the header's own page count is below what the
    // driver needs.
    if (psid->start_page == 0xFF || psid->max_pages < DRIVER_PAGES) {
        return fail("No space for driver.");
    }
    zfile_fclose(f);
    return 0;
}

// ---- relocation ---------------------------------------------------------------------

int psid_o65_relocate(uint8_t **image, size_t *size, uint16_t address)
{
    o65_reader_t r{*image, *size};
    static constexpr uint8_t magic[5] = {0x01, 0x00, 'o', '6', '5'};
    if (r.size < 26 || memcmp(r.buf, magic, sizeof(magic)) != 0) {
        return 0;
    }
    const unsigned mode = r.word(6);
    // These mode bits announce pagewise relocation or 32-bit sizes; the code below handles
    // neither.
    if (mode & 0x6000) {
        return 0;
    }
    const unsigned tbase = r.word(8);
    const size_t tlen = r.word(10);
    const size_t dlen = r.word(14);

    std::array<int, 256> offsets{};
    // Segment 2 is the text, the only one that moves; the other offsets stay 0. Text linked for
    // $1000 and placed at $3000 gets $2000, and a move downwards gives a negative offset, hence
    // the signed type.
    offsets[2] = static_cast<int>(address) - static_cast<int>(tbase);

    // Option blocks follow the 26-byte header. The first byte of a block is its full length,
    // itself included, and a length of 0 ends the list.
    size_t pos = 26;
    while (r.ok) {
        const unsigned len = r.byte(pos);
        if (len == 0) {
            pos++;
            break;
        }
        pos += len;
    }
    const size_t text = pos;
    const size_t data = text + tlen;
    pos = data + dlen;
    // A count and that many zero-terminated names of undefined symbols stand between the data and
    // the relocation tables; they are only stepped over.
    unsigned undefined = r.word(pos);
    pos += 2;
    for (unsigned i = 0; i < undefined && r.ok; i++) {
        while (r.ok && r.byte(pos) != 0) {
            pos++;
        }
        pos++;
    }
    // The segment bounds are settled before the first byte is patched.
    if (!r.ok || data > r.size || pos > r.size) {
        return 0;
    }
    pos = reloc_segment(r, text, tlen, pos, offsets);
    pos = reloc_segment(r, data, dlen, pos, offsets);
    const unsigned exports = r.word(pos);
    pos += 2;
    for (unsigned i = 0; i < exports && r.ok; i++) {
        while (r.ok && r.byte(pos) != 0) {
            pos++;
        }
        pos++;
        // The segment number is a full byte here, which is why offsets has 256 entries although
        // relocation entries use only eight of them.
        const unsigned segment = r.byte(pos) & 0xFF;
        const unsigned v = (r.word(pos + 1) + static_cast<unsigned>(offsets[segment])) & 0xFFFF;
        r.put(pos + 1, static_cast<uint8_t>(v));
        r.put(pos + 2, static_cast<uint8_t>(v >> 8));
        pos += 3;
    }
    if (!r.ok) {
        return 0;
    }
    // The header's text base follows the move, so another relocation of this buffer would compute
    // its offset from the current address.
    r.put(8, static_cast<uint8_t>(address));
    r.put(9, static_cast<uint8_t>(address >> 8));
    *image = r.buf + text;
    *size = tlen;
    return 1;
}

// ---- installing and starting --------------------------------------------------------

void psid_init_driver(void)
{
    if (psid == nullptr) {
        return;
    }
    std::array<uint8_t, 1024> work{};
    if (psid_driver_o65_size > work.size()) {
        log_error(zlog(), "Relocation.");
        psid_set_tune(-1);
        return;
    }
    // The relocation patches bytes in place and the built-in object is const, so it gets a copy.
    memcpy(work.data(), psid_driver_o65, psid_driver_o65_size);

    if (!keep_env) {
        // Bits 2-3 hold the video standard and bits 4-5 the SID model; values 0 and 3 leave the
        // user's setting alone. Flags $14 give 1 for both: PAL and a 6581.
        const unsigned sync = (psid->flags >> 2) & 0x03;
        if (sync == 1) {
            resources_set_int("MachineVideoStandard", MACHINE_SYNC_PAL);
        } else if (sync == 2) {
            resources_set_int("MachineVideoStandard", MACHINE_SYNC_NTSC);
        }
        const unsigned model = (psid->flags >> 4) & 0x03;
        if (model == 1) {
            resources_set_int("SidModel", 0);
        } else if (model == 2) {
            resources_set_int("SidModel", 1);
        }
    }

    driver_addr = static_cast<uint16_t>(psid->start_page << 8);
    uint8_t *text = work.data();
    size_t size = psid_driver_o65_size;
    if (!psid_o65_relocate(&text, &size, driver_addr) || size > driver_text.size()) {
        log_error(zlog(), "Relocation.");
        // Without a driver the tune cannot play, so it is dropped and the later calls find no
        // tune.
        psid_set_tune(-1);
        return;
    }
    // text points into work, which ends with this function; the kept copy is what psid_reinstall
    // stores later.
    memcpy(driver_text.data(), text, size);
    driver_size = size;
    store_driver_and_tune();
}

void psid_reinstall(void)
{
    if (psid == nullptr || driver_size == 0) {
        return;
    }
    // This puts song 0 back into the parameter block and does not write the hook, so
    // psid_init_tune has to run afterwards.
    store_driver_and_tune();
}

void psid_init_tune(void)
{
    if (psid == nullptr) {
        return;
    }
    psid->frames = 0;
    // Address of the last byte, not the one after it: $1000 with $0800 bytes ends at $17FF.
    const unsigned image_end = (static_cast<unsigned>(psid->load_addr) + psid->data_size - 1u) & 0xFFFF;
    const char *driver_fmt = "Driver=$%04X, Image=$%04X-$%04X, Init=$%04X, Play=$%04X";
    log_message(zlog(), driver_fmt, driver_addr, psid->load_addr, image_end, psid->init_addr, psid->play_addr);

    int song = psid_tune_setting;
    // The fallback is a valid song in both cases, because psid_load_file has forced start_song
    // into 1 to songs.
    if (song == 0) {
        song = psid->start_song;
    } else if (song < 0 || song > psid->songs) {
        log_warning(zlog(), "Tune out of range.");
        song = psid->start_song;
    }
    if (psid->flags & 0x02) {
        log_warning(zlog(), "Image is PlaySID specific - trying anyway.");
    }

    // Song 5 uses bit 4; songs from 32 on share bit 31, as the field has only 32 bits.
    const int bit = song <= 1 ? 0 : (song - 1 > 31 ? 31 : song - 1);
    const char *source = (psid->speed >> bit) & 1 ? "CIA 1" : "VICII";
    char irq[32];
    // With no play address the tune's init routine sets up its own interrupt, so the source taken
    // from the speed bits is only a guess and is shown with a question mark.
    if (psid->play_addr == 0) {
        snprintf(irq, sizeof(irq), "custom (%s ?)", source);
    } else {
        snprintf(irq, sizeof(irq), "%s", source);
    }

    const int sync = video_standard();
    int sid_model = 0;
    resources_get_int("SidModel", &sid_model);
    if (console_mode) {
        static constexpr const char *header_models[4] = {"UNKNOWN", "6581", "8580", "ANY"};
        log_message(zlog(), "   Title: %s", psid->name);
        log_message(zlog(), "  Author: %s", psid->author);
        log_message(zlog(), "Released: %s", psid->released);
        log_message(zlog(), "Using %s sync", sync == MACHINE_SYNC_PAL ? "PAL" : "NTSC");
        log_message(zlog(), "SID model: %s  (Using %s)", header_models[(psid->flags >> 4) & 3],
                    sid_model_name(sid_model));
        log_message(zlog(), "Using %s interrupt", irq);
        log_message(zlog(), "Playing tune %d out of %d (default=%d)", song, psid->songs, psid->start_song);
    } else {
        char *info = lib_sprintf_alloc(driver_fmt, driver_addr, psid->load_addr, image_end, psid->init_addr,
                                       psid->play_addr);
        tune_ui_set_driver_info(info);
        lib_free(info);
        tune_ui_set_name(psid->name);
        tune_ui_set_author(psid->author);
        tune_ui_set_released(psid->released);
        tune_ui_set_sync(sync);
        tune_ui_set_sid_model(sid_model);
        tune_ui_set_irq(irq);
        tune_ui_set_tune(song);
        tune_ui_set_default_tune(psid->start_song);
        tune_ui_set_tune_count(psid->songs);
        tune_ui_show_play_time(0);
    }

    // The cartridge start vector comes first, low byte before high: a driver at $3000 gives $00,
    // $30.
    const uint8_t hook[9] = {static_cast<uint8_t>(driver_addr), static_cast<uint8_t>(driver_addr >> 8),
                             hook_tail[0], hook_tail[1], hook_tail[2], hook_tail[3], hook_tail[4], hook_tail[5],
                             hook_tail[6]};
    for (unsigned i = 0; i < 9; i++) {
        const uint16_t hook_addr = static_cast<uint16_t>(0x8000 + i);
        // Saves the old byte in the driver's block before the next line overwrites it.
        c64mem_ram_store(static_cast<uint16_t>(driver_addr + DRV_SAVED + i), c64mem_ram_read(hook_addr));
        c64mem_ram_store(hook_addr, hook[i]);
    }
    // Replaces the 0 from store_driver_and_tune with the song to play.
    c64mem_ram_store(static_cast<uint16_t>(driver_addr + DRV_SONG), static_cast<uint8_t>(song));
}

// ---- song selection and time --------------------------------------------------------

void psid_set_tune(int tune)
{
    // -1 unloads the tune and makes the kept driver text invalid. Other numbers are just noted,
    // unchecked, until psid_init_tune runs.
    if (tune == -1) {
        psid_tune_setting = 0;
        free_tune();
        driver_size = 0;
    } else {
        psid_tune_setting = tune;
    }
}

// With no tune loaded both the default song and the returned count are 0.
int psid_get_tune_counts(int *default_tune)
{
    *default_tune = psid != nullptr ? psid->start_song : 0;
    return psid != nullptr ? psid->songs : 0;
}

uint32_t psid_frame_tick(void)
{
    if (psid == nullptr) {
        return 0;
    }
    // Counts before returning, so the first frame after psid_init_tune yields 1 and 0 is left to
    // mean that no tune is loaded.
    return ++psid->frames;
}

int psid_resources_init(void)
{
    return resources_register_int(psid_resources_int);
}

int psid_cmdline_options_init(void)
{
    return cmdline_register_options(psid_cmdline_options);
}
