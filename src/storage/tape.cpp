/*
 * tape.cpp - the tape layer: attach and detach of the one tape on the
 * cassette port, the KERNAL traps that find a header and receive a file
 * from a T64 (or report the end of the tape), and the "TAPIMAGE" and
 * "TAPE" snapshot modules.
 *
 * While a TAP is attached the traps are out of the ROM: the KERNAL then
 * reads the pulses the datasette plays.
 */
#include "storage/tape.h"

#include <cstring>

#include "core/archdep.h"
#include "core/event.h"
#include "core/ioutil.h"
#include "core/lib.h"
#include "core/log.h"
#include "core/snapshot.h"
#include "frontend/ui.h"
#include "machine/c64.h"
#include "machine/c64glue.h"
#include "machine/maincpu.h"
#include "machine/mem.h"
#include "machine/traps.h"
#include "storage/datasette.h"
#include "storage/t64.h"
#include "storage/tap.h"

// Keeps one tape record, whose name tells whether a tape is in, and hands its data either to the
// datasette (TAP) or to the two KERNAL traps (T64). Attaching opens the new image first, then
// detaches the old one and plugs the new one in; detaching unplugs before it closes. tape_init has
// to run before the rest, since it allocates the record and sets the addresses the traps use. A
// snapshot read moves the user's tape into `held`, and the finish or abandon call that follows
// closes it or puts it back.
tape_image_t *tape_image_dev1 = nullptr;

namespace {

log_t tape_log = LOG_ERR;
int tape_log_opened;
tape_init_t tape_params;
int tape_initialized;
// 1 while the machine's trap list is registered. It lets install and deinstall be called
// repeatedly without adding or removing a trap twice.
int traps_installed;
// The private copy a snapshot's embedded TAP was written to; removed when
// that tape is detached.
char *snapshot_temp_name;

// The tape a snapshot being read took out (for its own embedded one, or
// because it had none), still open: closed once the snapshot is taken
// whole, put back in when it is refused.
struct held_tape_t {
    // Set even when the deck was empty, so that "an empty deck was taken out" differs from
    // "nothing was taken out yet".
    bool held;
    tape_image_t image;   // its name NULL: no tape was in
    // Owned here while held; it moves back to snapshot_temp_name when the tape is put back, or is
    // deleted along with its file when the read is finished.
    char *temp_name;      // it is an earlier snapshot's private copy
};
held_tape_t held;

constexpr uint8_t SNAP_MAJOR = 1;
constexpr uint8_t SNAP_MINOR = 0;
// Bits that tape_receive_trap ORs into the KERNAL status byte. SHORT reports fewer bytes than the
// program asked for, or an end address below the start.
constexpr int TAPE_STATUS_EOF = 0x40;
constexpr int TAPE_STATUS_SHORT = 0x10;
constexpr uint8_t TAPE_HEADER_END = 5;
constexpr uint8_t STOP_KEY_CODE = 3;

// The mask wraps addresses at 64K, so a word read at $FFFF takes its high byte from $0000.
uint8_t ram(unsigned int addr) { return c64mem_ram[addr & 0xFFFF]; }
uint16_t ram_word(unsigned int addr) { return static_cast<uint16_t>(ram(addr) | (ram(addr + 1) << 8)); }
// Goes through c64mem_read for each byte, unlike ram_word, which takes the bytes straight from the
// RAM array. The cast to 16 bits gives the same wrap at $FFFF.
uint16_t mem_word(unsigned int addr)
{
    return static_cast<uint16_t>(c64mem_read(static_cast<uint16_t>(addr))
                                 | (c64mem_read(static_cast<uint16_t>(addr + 1)) << 8));
}

// Both traps call this before they return, since they stand in for KERNAL code that would have put
// the vector back. The low byte goes first: an irqval of $1234 stores $34 at irqtmp and $12 at
// irqtmp + 1. An irqtmp of 0 means there is nothing to restore.
void restore_irq(void)
{
    if (tape_params.irqtmp != 0) {
        c64mem_store(tape_params.irqtmp, static_cast<uint8_t>(tape_params.irqval & 0xFF));
        c64mem_store(static_cast<uint16_t>(tape_params.irqtmp + 1), static_cast<uint8_t>((tape_params.irqval >> 8) & 0xFF));
    }
}

// Deletes the file only when the detached name is the private copy itself, so a user's own image
// is never removed here. Call it after the image is closed, because some systems refuse to delete
// an open file.
void remove_snapshot_temp(const char *detached)
{
    if (snapshot_temp_name != nullptr && detached != nullptr && strcmp(detached, snapshot_temp_name) == 0) {
        ioutil_remove(snapshot_temp_name);
        lib_free(snapshot_temp_name);
        snapshot_temp_name = nullptr;
    }
}

// The tape in dev1 meets the machine: a TAP goes into the datasette (the
// traps stand down), a T64 closes the sense switch for the traps.
void plug_into_deck(void)
{
    // The image type decides what `data` points to: a tap_t here, a t64_t in the traps.
    // tape_image_attach_internal lets no other type through, so the else branch means T64.
    if (tape_image_dev1->type == TAPE_TYPE_TAP) {
        datasette_set_tape_image(static_cast<tap_t *>(tape_image_dev1->data));
        tape_traps_deinstall();
    } else {
        c64_datasette_set_sense(1);
    }
}

// The other way round, for a tape of the given type taken out.
void unplug_from_deck(int type)
{
    if (type == TAPE_TYPE_TAP) {
        datasette_set_tape_image(nullptr);
        tape_traps_install();
    } else {
        c64_datasette_set_sense(0);
    }
}

// Takes the tape out as a detach does, but leaves it open in `held`. Only
// the first tape taken out during one snapshot read is the user's.
void hold_tape(void)
{
    // A tape is already held, so the one in the deck now came in during this same read. It is
    // detached for good, which also deletes its private copy. This happens when a snapshot has an
    // embedded TAP but no "TAPE" module.
    if (held.held) {
        tape_image_detach_internal(1);
        return;
    }
    held.held = true;
    held.image = *tape_image_dev1;
    held.temp_name = nullptr;
    if (held.image.name == nullptr) {
        return;
    }
    // The private copy's name moves along with its tape. If it stayed in snapshot_temp_name, the
    // embedded tape attached next would overwrite it, and the file could no longer be deleted or
    // put back.
    if (snapshot_temp_name != nullptr && strcmp(snapshot_temp_name, held.image.name) == 0) {
        held.temp_name = snapshot_temp_name;
        snapshot_temp_name = nullptr;
    }
    // From here `held` owns the name and the open data. Clearing the record without closing it
    // makes the detach inside the next attach find an empty deck, so the held image stays open.
    unplug_from_deck(held.image.type);
    *tape_image_dev1 = tape_image_t{};
    ui_show_tape_image_name("");
}

// The held tape in again as it stood, in place of whatever is in now.
void put_back_held_tape(void)
{
    if (!held.held) {
        return;
    }
    // Detach must come before snapshot_temp_name is replaced below, because it compares against
    // that name to delete the refused snapshot's private copy.
    tape_image_detach_internal(1);
    held.held = false;
    // The deck was empty before the read, and the detach above has already restored that state.
    if (held.image.name == nullptr) {
        return;
    }
    *tape_image_dev1 = held.image;
    snapshot_temp_name = held.temp_name;
    // A TAP goes in from its start; the machine's own "TAPE" and
    // "DATASETTE" modules, read next, put it where it stood.
    plug_into_deck();
    ui_show_tape_image_name(tape_image_dev1->name);
}

// Shared by the user's attach, which is refused during event playback, and by the playback itself.
// Returns -1 with the tape in the deck untouched if the unit, name, file or type is unusable.
int tape_image_attach_internal(unsigned int unit, const char *name)
{
    if (unit != 1 || name == nullptr || *name == '\0') {
        return -1;
    }
    char *path = lib_strdup(name);
    tape_image_t *image = tape_internal_open_tape_image(path, 0);
    if (image == nullptr) {
        log_error(tape_log, "Cannot open file `%s'", path);
        lib_free(path);
        return -1;
    }
    if (image->type != TAPE_TYPE_T64 && image->type != TAPE_TYPE_TAP) {
        log_error(tape_log, "Unknown tape type %i.", image->type);
        tape_internal_close_tape_image(image);
        lib_free(path);
        return -1;
    }

    // The old tape goes out only now that the new one is open and its type known, so a failed
    // attach does not cost the user the current tape.
    tape_image_detach_internal(1);
    *tape_image_dev1 = *image;
    // Frees only the outer record. Its name and data pointers were copied into tape_image_dev1,
    // which owns them from here on, so closing the image instead would destroy the tape just
    // attached.
    lib_free(image);
    ui_show_tape_image_name(tape_image_dev1->name);

    if (tape_image_dev1->type == TAPE_TYPE_TAP) {
        const tap_t *tap = static_cast<const tap_t *>(tape_image_dev1->data);
        log_message(tape_log, "TAP image '%s' attached.", path);
        log_message(tape_log, "TAP image version: %i, system: %i.", tap->version, tap->system);
    } else {
        log_message(tape_log, "T64 image '%s' attached.", path);
    }
    plug_into_deck();
    event_record_attach_image(1, path, static_cast<unsigned int>(tape_image_dev1->read_only));
    lib_free(path);
    return 0;
}

} // namespace

// ---- set-up -------------------------------------------------------------------

int tape_init(const tape_init_t *init)
{
    // The log is opened once and kept, so a repeated tape_init does not open another.
    if (!tape_log_opened) {
        tape_log = log_open("Tape");
        tape_log_opened = 1;
    }
    t64_init(tape_log);
    tape_image_init();
    lib_free(tape_image_dev1);
    tape_image_dev1 = lib_new_array<tape_image_t>(1);
    if (init != nullptr) {
        tape_params = *init;
        tap_pulse_bounds_t bounds = {init->pulse_short_min, init->pulse_short_max, init->pulse_middle_min,
                                     init->pulse_middle_max, init->pulse_long_min, init->pulse_long_max};
        tap_init(&bounds);
    } else {
        // With all parameters zero there is no trap list and no IRQ vector, so tape_traps_install
        // and restore_irq do nothing.
        tape_params = tape_init_t{};
    }
    // Clearing the flag forces the install below to register the list just copied into
    // tape_params; a flag left at 1 would make it return at once.
    traps_installed = 0;
    tape_traps_install();
    tape_initialized = 1;
    return 0;
}

void tape_shutdown(void)
{
    lib_free(tape_image_dev1);
    tape_image_dev1 = nullptr;
    lib_free(snapshot_temp_name);
    snapshot_temp_name = nullptr;
    tape_initialized = 0;
}

void tape_traps_install(void)
{
    if (tape_params.trap_list == nullptr || traps_installed) {
        return;
    }
    // The list ends at the first record whose func is NULL, so that terminator must be present.
    for (const trap_t *t = tape_params.trap_list; t->func != nullptr; t++) {
        traps_add(t);
    }
    traps_installed = 1;
}

void tape_traps_deinstall(void)
{
    if (tape_params.trap_list == nullptr || !traps_installed) {
        return;
    }
    for (const trap_t *t = tape_params.trap_list; t->func != nullptr; t++) {
        traps_remove(t);
    }
    traps_installed = 0;
}

// ---- attach and detach ----------------------------------------------------------

int tape_image_attach(unsigned int unit, const char *name)
{
    if (event_playback_active()) {
        return -1;
    }
    return tape_image_attach_internal(unit, name);
}

int tape_image_detach(unsigned int unit)
{
    if (unit != 1 || event_playback_active()) {
        return -1;
    }
    return tape_image_detach_internal(unit);
}

// Carries no playback check, which lets event playback and the snapshot code use it. An empty deck
// counts as success and returns 0, so callers need not test for a tape first.
int tape_image_detach_internal(unsigned int unit)
{
    if (unit != 1) {
        return -1;
    }
    if (tape_image_dev1 == nullptr || tape_image_dev1->name == nullptr) {
        return 0;
    }
    switch (tape_image_dev1->type) {
    case TAPE_TYPE_T64:
        log_message(tape_log, "Detaching T64 image `%s'.", tape_image_dev1->name);
        // Unplugging comes before the close, so that the sense switch opens while the image still
        // exists. For a TAP the same order matters more: the datasette must let go of the tap_t
        // before it is closed.
        unplug_from_deck(TAPE_TYPE_T64);
        break;
    case TAPE_TYPE_TAP:
        log_message(tape_log, "Detaching TAP image `%s'.", tape_image_dev1->name);
        unplug_from_deck(TAPE_TYPE_TAP);
        break;
    default:
        log_error(tape_log, "Unknown tape type %i.", tape_image_dev1->type);
        break;
    }
    // Copied because the name is still needed after the close, to recognise a snapshot's private
    // copy.
    char *name = lib_strdup(tape_image_dev1->name);
    int rc = tape_image_close(tape_image_dev1);
    remove_snapshot_temp(name);
    lib_free(name);
    ui_show_tape_image_name("");
    uint8_t event_data[2] = {1, 0};
    event_record(EVENT_ATTACHTAPE, event_data, 2);
    return rc;
}

// Uses the internal calls because the public attach and detach refuse to work while playback is
// active. An empty or NULL name means detach.
void tape_image_event_playback(unsigned int unit, const char *filename)
{
    if (filename != nullptr && *filename != '\0') {
        tape_image_attach_internal(unit, filename);
    } else {
        tape_image_detach_internal(unit);
    }
}

int tape_tap_attached(void)
{
    return tape_image_dev1 != nullptr && tape_image_dev1->name != nullptr && tape_image_dev1->type == TAPE_TYPE_TAP;
}

// ---- traps --------------------------------------------------------------------

int tape_find_header_trap(void)
{
    unsigned int buffer = ram_word(tape_params.buffer_pointer_addr);
    bool found = false;

    if (tape_image_dev1 != nullptr && tape_image_dev1->name != nullptr && tape_image_dev1->type == TAPE_TYPE_T64) {
        t64_t *t64 = static_cast<t64_t *>(tape_image_dev1->data);
        if (t64_seek_to_next_file(t64, 1) == 0) {
            const tape_file_record_t *rec = t64_get_current_file_record(t64);
            c64mem_ram[buffer & 0xFFFF] = static_cast<uint8_t>(c64_tape_program_header_type());
            c64mem_ram[(buffer + 1) & 0xFFFF] = static_cast<uint8_t>(rec->start_addr);
            c64mem_ram[(buffer + 2) & 0xFFFF] = static_cast<uint8_t>(rec->start_addr >> 8);
            c64mem_ram[(buffer + 3) & 0xFFFF] = static_cast<uint8_t>(rec->end_addr);
            c64mem_ram[(buffer + 4) & 0xFFFF] = static_cast<uint8_t>(rec->end_addr >> 8);
            for (unsigned int i = 0; i < 16; i++) {
                c64mem_ram[(buffer + 5 + i) & 0xFFFF] = rec->name[i];
            }
            found = true;
        }
    }
    // Covers an empty deck as well as a T64 that yields no further file. Only the type byte is
    // written; the rest of the buffer keeps its old contents.
    if (!found) {
        c64mem_ram[buffer & 0xFFFF] = TAPE_HEADER_END;
    }

    c64mem_store(tape_params.st_addr, 0);
    c64mem_store(tape_params.verify_flag_addr, 0);
    restore_irq();

    // Carry reports a STOP key. It starts cleared and is set if any waiting key has code 3: with
    // two keys pending, $41 and $03, the second one sets it.
    maincpu_regs.p &= static_cast<uint8_t>(~P_CARRY);
    unsigned int pending = ram(tape_params.kbd_buf_pending_addr);
    for (unsigned int i = 0; i < pending; i++) {
        if (ram(tape_params.kbd_buf_addr + i) == STOP_KEY_CODE) {
            maincpu_regs.p |= P_CARRY;
            break;
        }
    }
    maincpu_regs.z = 0;
    return 1;
}

// Copies the file's bytes into RAM between the start and end pointers. The end is exclusive: $0801
// to $0810 asks for 15 bytes. Only command $0E in X is served; any other is logged and loads
// nothing.
int tape_receive_trap(void)
{
    unsigned int start = mem_word(tape_params.stal_addr);
    unsigned int end = mem_word(tape_params.eal_addr);
    int st;

    if (maincpu_regs.x == 0x0E) {
        // Tested before the subtraction, which is unsigned: an end below the start would wrap to a
        // length of nearly 4 GB.
        if (end < start) {
            log_error(tape_log, "Tape file ends at $%04X below its start $%04X: not loaded.", end, start);
            st = TAPE_STATUS_SHORT;
        } else {
            unsigned int len = end - start;
            int got = 0;
            if (len > 0) {
                uint8_t *data = static_cast<uint8_t *>(lib_malloc(len));
                t64_t *t64 = (tape_image_dev1 != nullptr && tape_image_dev1->name != nullptr
                              && tape_image_dev1->type == TAPE_TYPE_T64)
                                 ? static_cast<t64_t *>(tape_image_dev1->data)
                                 : nullptr;
                // Without a T64 the result is -1, so the copy loop does not run and the comparison
                // below reports a short file. An empty range skips all this with got at 0 and
                // counts as a complete load.
                got = t64 != nullptr ? t64_read(t64, data, len) : -1;
                for (int i = 0; i < got; i++) {
                    c64mem_ram[(start + static_cast<unsigned int>(i)) & 0xFFFF] = data[i];
                }
                lib_free(data);
            }
            if (got < static_cast<int>(len)) {
                log_warning(tape_log, "Unexpected end of tape: file may be truncated.");
                st = TAPE_STATUS_SHORT;
            } else {
                st = TAPE_STATUS_EOF;
            }
        }
    } else {
        log_error(tape_log, "Kernal command %x not supported.", maincpu_regs.x);
        st = TAPE_STATUS_EOF;
    }

    restore_irq();
    // ORed into the current status so that bits already set survive; tape_find_header_trap is what
    // clears the byte.
    c64mem_store(tape_params.st_addr, static_cast<uint8_t>(c64mem_read(tape_params.st_addr) | st));
    maincpu_regs.p &= static_cast<uint8_t>(~(P_CARRY | P_INTERRUPT));
    return 1;
}

// ---- snapshot -------------------------------------------------------------------

namespace {

// The attached TAP's whole file as module "TAPIMAGE".
int write_tap_image(snapshot_t *s, tap_t *tap)
{
    if (tap->fd == nullptr) {
        log_error(tape_log, "Cannot open tapfile for reading");
        return -1;
    }
    // The datasette uses this same open file, so its position is remembered here and restored on
    // the later ways out, failed or not.
    long pos = ftell(tap->fd);
    if (fseek(tap->fd, 0, SEEK_END) != 0) {
        log_error(tape_log, "Cannot move to end of tapfile");
        return -1;
    }
    long size = ftell(tap->fd);
    if (size < 0 || fseek(tap->fd, 0, SEEK_SET) != 0) {
        log_error(tape_log, "Cannot move to beginning of tapfile");
        fseek(tap->fd, pos, SEEK_SET);
        return -1;
    }
    snapshot_module_t *m = snapshot_module_create(s, "TAPIMAGE", SNAP_MAJOR, SNAP_MINOR);
    if (m == nullptr) {
        fseek(tap->fd, pos, SEEK_SET);
        return -1;
    }
    int rc = 0;
    if (snapshot_module_write_dword(m, static_cast<uint32_t>(size)) < 0) {
        log_error(tape_log, "Cannot write size of tap image");
        rc = -1;
    }
    uint8_t chunk[256];
    long left = size;
    while (rc == 0 && left > 0) {
        size_t want = left < 256 ? static_cast<size_t>(left) : sizeof chunk;
        size_t got = fread(chunk, 1, want, tap->fd);
        if (got != want || snapshot_module_write_byte_array(m, chunk, static_cast<unsigned int>(got)) < 0) {
            log_error(tape_log, "Cannot write tap image");
            rc = -1;
        }
        left -= static_cast<long>(got);
    }
    fseek(tap->fd, pos, SEEK_SET);
    if (snapshot_module_close(m) < 0) {
        rc = -1;
    }
    return rc;
}

// Module "TAPIMAGE" into a private temporary file, attached as the tape.
int read_tap_image(snapshot_t *s)
{
    snapshot_module_t *m;
    snapshot_version_t found;
    int r = snapshot_module_open_checked(s, "TAPIMAGE", {SNAP_MAJOR, SNAP_MINOR}, SNAPSHOT_VERSION_ANY, tape_log,
                                         &m, &found);
    if (r == SNAPSHOT_MODULE_MISSING) {
        return 0;
    }
    if (r != SNAPSHOT_MODULE_OPENED) {
        return -1;
    }
    if (found.major > SNAP_MAJOR || (found.major == SNAP_MAJOR && found.minor > SNAP_MINOR)) {
        log_error(tape_log, "Snapshot module version (%d.%d) newer than %d.%d.", found.major, found.minor,
                  SNAP_MAJOR, SNAP_MINOR);
    }
    uint32_t size;
    // The stored size must fit in what is left of the module. Checking here refuses a damaged
    // length before any file is created.
    if (snapshot_module_read_dword(m, &size) < 0 || size > snapshot_module_bytes_left(m)) {
        log_error(tape_log, "The embedded tap image is larger than its snapshot module.");
        snapshot_module_close(m);
        return -1;
    }
    char *name = nullptr;
    FILE *f = archdep_open_temp_file(&name, "wb");
    if (f == nullptr) {
        log_error(tape_log, "Could not create temporary file!");
        snapshot_module_close(m);
        return -1;
    }
    bool ok = true;
    uint8_t chunk[256];
    uint32_t left = size;
    while (ok && left > 0) {
        unsigned int n = left < sizeof chunk ? left : static_cast<unsigned int>(sizeof chunk);
        ok = snapshot_module_read_byte_array(m, chunk, n) == 0 && fwrite(chunk, 1, n, f) == n;
        left -= n;
    }
    // fclose comes first in the expression so that it runs even after a failed copy. Its result
    // counts too, as buffered data may only reach the disk, and fail, at that point.
    ok = (fclose(f) == 0) && ok;
    snapshot_module_close(m);
    if (!ok) {
        log_error(tape_log, "Could not create temporary file");
        log_error(tape_log, "filename=%s", name);
        ioutil_remove(name);
        lib_free(name);
        return -1;
    }
    // Remembers whether an earlier step already held the user's tape. On a failed attach only the
    // call that took the tape out puts it back; otherwise that is left to
    // tape_snapshot_read_abandon.
    const bool was_held = held.held;
    hold_tape();
    if (tape_image_attach(1, name) < 0) {
        if (!was_held) {
            put_back_held_tape();
        }
        ioutil_remove(name);
        lib_free(name);
        return -1;
    }
    lib_free(snapshot_temp_name);
    // Ownership of the name passes to snapshot_temp_name, so the file is deleted when this tape is
    // detached.
    snapshot_temp_name = name;
    return 0;
}

} // namespace

// Writes no module for an empty deck, which the reader takes to mean that no tape was in. With
// save_image 0 the TAP's contents stay out, and only its state is stored.
int tape_snapshot_write_module(snapshot_t *s, int save_image)
{
    if (tape_image_dev1 == nullptr || tape_image_dev1->name == nullptr) {
        return 0;
    }
    // NULL for a T64, whose "TAPE" module then holds just the read-only flag and the type.
    tap_t *tap = tape_image_dev1->type == TAPE_TYPE_TAP ? static_cast<tap_t *>(tape_image_dev1->data) : nullptr;
    if (save_image && tap != nullptr && write_tap_image(s, tap) < 0) {
        return -1;
    }
    snapshot_module_t *m = snapshot_module_create(s, "TAPE", SNAP_MAJOR, SNAP_MINOR);
    if (m == nullptr) {
        return -1;
    }
    int bad = snapshot_module_write_byte(m, static_cast<uint8_t>(tape_image_dev1->read_only)) < 0
              || snapshot_module_write_byte(m, static_cast<uint8_t>(tape_image_dev1->type)) < 0;
    if (!bad && tap != nullptr) {
        bad = snapshot_module_write_dword(m, static_cast<uint32_t>(tap->size)) < 0
              || snapshot_module_write_byte(m, tap->version) < 0
              || snapshot_module_write_byte(m, tap->system) < 0
              || snapshot_module_write_dword(m, static_cast<uint32_t>(tap->current_file_seek_position)) < 0
              || snapshot_module_write_dword(m, static_cast<uint32_t>(tap->offset)) < 0
              || snapshot_module_write_dword(m, static_cast<uint32_t>(tap->cycle_counter)) < 0
              || snapshot_module_write_dword(m, static_cast<uint32_t>(tap->cycle_counter_total)) < 0
              || snapshot_module_write_dword(m, static_cast<uint32_t>(tap->counter)) < 0
              || snapshot_module_write_dword(m, static_cast<uint32_t>(tap->mode)) < 0
              || snapshot_module_write_dword(m, static_cast<uint32_t>(tap->read_only)) < 0
              || snapshot_module_write_dword(m, static_cast<uint32_t>(tap->has_changes)) < 0;
    }
    // The close stands first in the condition so that the module is closed even when a write has
    // failed.
    if (snapshot_module_close(m) < 0 || bad) {
        return -1;
    }
    return datasette_write_snapshot(s) < 0 ? -1 : 0;
}

int tape_snapshot_read_module(snapshot_t *s)
{
    // Has to come first: the type check below looks at the tape in the deck, which must by then be
    // the snapshot's own.
    if (read_tap_image(s) < 0) {
        return -1;
    }
    snapshot_module_t *m;
    int r = snapshot_module_open_checked(s, "TAPE", {SNAP_MAJOR, SNAP_MINOR}, SNAPSHOT_VERSION_NOT_ABOVE, tape_log,
                                         &m, nullptr);
    if (r == SNAPSHOT_MODULE_MISSING) {
        // The snapshot was taken with an empty deck, so the current tape comes out, but stays open
        // in case the rest of the snapshot is refused.
        hold_tape();
        return 0;
    }
    if (r != SNAPSHOT_MODULE_OPENED) {
        return -1;
    }
    uint8_t read_only, type;
    if (snapshot_module_read_byte(m, &read_only) < 0 || snapshot_module_read_byte(m, &type) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    if (tape_image_dev1 == nullptr || tape_image_dev1->name == nullptr || tape_image_dev1->type != type) {
        log_error(tape_log, "No tape image attached or type not correct.");
        snapshot_module_close(m);
        return -1;
    }
    if (type == TAPE_TYPE_TAP) {
        tap_t *tap = static_cast<tap_t *>(tape_image_dev1->data);
        // The dwords in the order written: size, position, offset, the two cycle counters,
        // displayed counter, mode, read-only, has-changes. The version and system bytes sit
        // between v[0] and v[1], hence the two separate reads.
        uint32_t v[9];
        uint8_t version, system;
        if (snapshot_module_read_dword(m, &v[0]) < 0 || snapshot_module_read_byte(m, &version) < 0
            || snapshot_module_read_byte(m, &system) < 0 || snapshot_module_read_dword_array(m, v + 1, 8) < 0) {
            snapshot_module_close(m);
            return -1;
        }
        // A position outside the pulse data or a mode the deck does not
        // know would send the deck astray: refuse them.
        if (v[0] > 0x7FFFFFFFu || v[1] > v[0] || v[2] != TAP_HDR_SIZE || v[3] > 0x7FFFFFFFu
            || v[4] > 0x7FFFFFFFu || v[5] > 999 || v[6] > 4) {
            log_error(tape_log, "Tape state in the snapshot is out of range.");
            snapshot_module_close(m);
            return -1;
        }
        tap->size = static_cast<int>(v[0]);
        tap->version = version;
        tap->system = system;
        tap->current_file_seek_position = static_cast<int>(v[1]);
        tap->offset = static_cast<int>(v[2]);
        tap->cycle_counter = static_cast<int>(v[3]);
        tap->cycle_counter_total = static_cast<int>(v[4]);
        tap->counter = static_cast<int>(v[5]);
        tap->mode = static_cast<int>(v[6]);
        // A snapshot can make the tape read-only but cannot lift the protection of an image that
        // was opened read-only.
        tap->read_only = tap->read_only || v[7] != 0;
        tap->has_changes = v[8] != 0;
    }
    snapshot_module_close(m);
    // Read last, once the tap_t holds its restored position and mode.
    return datasette_read_snapshot(s);
}

// The held tape was already unplugged in hold_tape, so only closing remains. Does nothing if no
// tape was taken out, and the private copy is deleted after the close.
void tape_snapshot_read_finish(void)
{
    if (!held.held) {
        return;
    }
    held.held = false;
    if (held.image.name != nullptr) {
        log_message(tape_log, "Detaching %s image `%s'.", held.image.type == TAPE_TYPE_TAP ? "TAP" : "T64",
                    held.image.name);
        tape_image_close(&held.image);
    }
    if (held.temp_name != nullptr) {
        ioutil_remove(held.temp_name);
        lib_free(held.temp_name);
        held.temp_name = nullptr;
    }
    held.image = tape_image_t{};
}

void tape_snapshot_read_abandon(void)
{
    put_back_held_tape();
    // Wipes the leftover pointers without freeing them: the image and temporary name now belong to
    // tape_image_dev1 and snapshot_temp_name again.
    held = held_tape_t{};
}
