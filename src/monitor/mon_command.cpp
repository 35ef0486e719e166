/*
 * mon_command.cpp - what the monitor's commands do: registers and
 * stepping, memory changes and searches, loading and saving memory,
 * screenshots, resets and the small commands that call other subsystems.
 *
 * Divided into: registers and stepping, memory, files, machine; snapshots,
 * directories, keyboard, tape and cartridge; unit 8; screen, I/O, banks
 * and the stack; text, character and sprite displays.
 */
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/charset.h"
#include "core/ioutil.h"
#include "core/resources.h"
#include "core/util.h"
#include "machine/c64.h"
#include "machine/interrupt.h"
#include "machine/kbdbuf.h"
#include "machine/machine.h"
#include "monitor/mon_internal.h"
#include "storage/attach.h"
#include "storage/cbmdos.h"
#include "storage/datasette.h"
#include "storage/diskimage.h"
#include "storage/serial.h"
#include "storage/tape.h"
#include "storage/vdrive.h"
#include "video/screenshot.h"

// Carries out monitor commands and answers through mon_out; the command functions return nothing,
// so a failure shows up as a printed message. An address argument packs a memspace with a 16-bit
// location. Range commands resolve it with mon_evaluate_address_range, check that the space is
// usable, and then move bytes through peek and poke. The bytes for fill, enter and hunt come from
// the shared mon_pattern, which must be set before those commands run. Stepping and machine resets
// leave requests in shared state and set exit_request, so their effect comes after the command has
// returned. Loads and saves take device 0 as the host file system and other numbers as an emulated
// drive.
mon_pattern_t mon_pattern;
// Cartridge functions supplied from outside. Each pointer may be null, so the commands below test
// it before the call and print "Unsupported." instead.
mon_cart_hooks_t mon_cart_cmd;

namespace {

mon_cpu_type_t *cpu_of(MEMSPACE mem)
{
    // The lower bound rejects e_default_space, which stands for "whichever space is current" and
    // has no CPU of its own. Callers translate it to mon_state.default_space first, or get null.
    return (mem > e_default_space && mem < NUM_MEMSPACES) ? mon_state.cpu[mem] : nullptr;
}

unsigned int pc_of(MEMSPACE mem)
{
    // Register number 3 is the program counter. A space without a CPU, a register reader or an
    // interface yields 0, which a caller cannot tell apart from a real PC of $0000.
    mon_cpu_type_t *cpu = cpu_of(mem);
    if (cpu == nullptr || cpu->register_get == nullptr || mon_state.mi[mem] == nullptr) {
        return 0;
    }
    return cpu->register_get(mem, 3) & 0xFFFF;
}

// Reads a byte as the monitor itself: never reported to the watch queues.
uint8_t peek(MEMSPACE mem, unsigned int loc)
{
    // The previous flag is put back instead of being cleared, so a read made while the monitor is
    // already inside leaves that state as it was. The location is cut to 16 bits, so callers may
    // run past the top: $FFFF + 1 reads $0000.
    const int inside = mon_state.inside;
    mon_state.inside = 1;
    const uint8_t v = mon_get_mem_val(mem, loc & 0xFFFF);
    mon_state.inside = inside;
    return v;
}

void poke(MEMSPACE mem, unsigned int loc, uint8_t value)
{
    // Same save and restore as in peek, and the same wrap: a write to location $10000 lands at
    // $0000.
    const int inside = mon_state.inside;
    mon_state.inside = 1;
    mon_set_mem_val(mem, loc & 0xFFFF, value);
    mon_state.inside = inside;
}

// Shared tail of step, next and return: it records how far to run, asks the CPU to stop again, and
// lets the monitor exit. Nothing is executed here. nesting is the starting subroutine depth for
// next mode, worked out by the caller from the opcode at the PC.
void start_stepping(int count, int next, int nesting)
{
    const MEMSPACE mem = mon_current_space;
    mon_state.step_count = count;
    mon_state.next_mode = next;
    mon_state.nesting = nesting;
    if (count == 1) {
        mon_state.window_flag = 0;
    }
    // The bit is added to the mask so that other reasons for entering the monitor in this space
    // stay in force.
    mon_mask[mem] |= MI_STEP;
    monitor_interface_t *mi = mon_state.mi[mem];
    if (mi != nullptr && mi->int_status != nullptr) {
        interrupt_request_monitor(mi->int_status);
    }
    // Set last, after the step state is complete, because the CPU has to run before the step can
    // take place.
    mon_state.exit_request = 1;
}

// The bytes a save or load moves: the host file system for device 0.
FILE *open_host(const char *name, const char *mode)
{
    return ioutil_open_user_file(name, mode);
}

// A file on one of the emulated drives 8 to 11, reached through the
// operations the unit registered in the device table, on the secondary
// address a LOAD (0) or SAVE (1) of the KERNAL would use.
struct drive_file_t {
    serial_t *dev = nullptr;
    vdrive_t *ctx = nullptr;
    unsigned int secondary = 0;
    // Set together with the last byte, not after it: the device reports the end while handing that
    // byte over, so the following drive_getc must return EOF without another read.
    bool at_end = false;
    // Tells a read error from a normal end, since drive_getc returns EOF for both. source_close
    // turns it into its result.
    bool failed = false;
};

// Typed letters are the drive's unshifted PETSCII letters, as on the
// computer's keyboard.
std::string drive_name(const char *name)
{
    std::string petscii = name;
    for (char &c : petscii) {
        // The cast to unsigned char is required: toupper is undefined for negative values, which a
        // plain char above 127 can have.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return petscii;
}

// Opens the name on the unit's channel; false when there is no emulated
// device, the channel is busy with a transfer of the computer's, or the
// device refuses the name.
bool drive_open(drive_file_t *f, int device, const std::string &name, unsigned int secondary)
{
    if (device < 8 || device > 11 || name.empty()) {
        return false;
    }
    const unsigned int unit = static_cast<unsigned int>(device);
    serial_t *dev = serial_device_get(unit);
    // These tests come before the open, so a channel that the emulated computer is using is left
    // untouched. A unit of type SERIAL_DEVICE_REAL is refused too.
    if (!dev->in_use || serial_device_type_get(unit) == SERIAL_DEVICE_REAL || dev->channel_state[secondary] != 0) {
        return false;
    }
    f->dev = dev;
    f->ctx = attach_get_vdrive(unit);
    f->secondary = secondary;
    if (dev->open(f->ctx, reinterpret_cast<const uint8_t *>(name.data()), static_cast<unsigned int>(name.size()),
                  secondary, nullptr) != 0) {
        // A refused open is followed by a close on the same channel, so that later commands do not
        // find it occupied. The caller must not close it again after false.
        dev->close(f->ctx, secondary);
        return false;
    }
    return true;
}

// The next byte of the file, or EOF after its last byte or on a read error.
int drive_getc(drive_file_t *f)
{
    if (f->at_end) {
        return EOF;
    }
    uint8_t b = 0;
    const int st = f->dev->read(f->ctx, &b, f->secondary);
    // SERIAL_ST_EOF alone still comes with a valid byte; other status bits mean the byte is
    // worthless. With a two-byte file the reads give byte one with status 0, then byte two with
    // the end flag, and the third call returns EOF from at_end alone.
    if ((st & ~SERIAL_ST_EOF) != 0) {
        f->at_end = f->failed = true;
        return EOF;
    }
    f->at_end = (st & SERIAL_ST_EOF) != 0;
    return b;
}

// A file that could not be written whole is scratched again, so that no
// half-written file stands under its name. Not for a replacing save ("@"),
// where the device keeps the old file, nor for a name with wildcards, which
// could match other files.
void drive_discard(drive_file_t *f, const std::string &name)
{
    // Indexing the first character is valid because drive_open has already refused an empty name.
    // The caller closes the file before coming here, so the scratch does not meet an open file.
    if (name[0] == '@' || f->dev->flush == nullptr) {
        return;
    }
    cbmdos_cmd_parse_t parse{};
    parse.cmd = reinterpret_cast<const uint8_t *>(name.data());
    parse.cmdlength = static_cast<unsigned int>(name.size());
    parse.secondary = f->secondary;
    if (cbmdos_command_parse(&parse) == 0 && parse.parselength > 0 &&
        cbmdos_parse_wildcard_check(reinterpret_cast<const uint8_t *>(parse.parsecmd), parse.parselength) == 0) {
        // The command is rebuilt from the parsed name, not the typed one, so drive prefixes and
        // type suffixes stay out of it. A parsed name of GAME gives "S:GAME", which goes to the
        // command channel, 15.
        const std::string command = "S:" + std::string(parse.parsecmd, parse.parselength);
        f->dev->open(f->ctx, reinterpret_cast<const uint8_t *>(command.data()),
                     static_cast<unsigned int>(command.size()), 15, nullptr);
        f->dev->flush(f->ctx, 15);
    }
    lib_free(parse.parsecmd);
}

// Where a load reads from: a host file or a drive's file.
struct load_source_t {
    // Non-null selects the host file; null means that drive holds an opened channel. mon_load
    // fills exactly one of them before the first read.
    FILE *host = nullptr;
    drive_file_t drive;
};

int source_getc(load_source_t *s)
{
    return s->host != nullptr ? fgetc(s->host) : drive_getc(&s->drive);
}

// Closes the source; false when it did not read to its end cleanly.
bool source_close(load_source_t *s)
{
    if (s->host != nullptr) {
        // fgetc returns EOF both at the end and on an error, so ferror decides which it was. It
        // has to be asked before fclose, after which the stream may not be used.
        const bool ok = ferror(s->host) == 0;
        fclose(s->host);
        return ok;
    }
    s->drive.dev->close(s->drive.ctx, s->drive.secondary);
    return !s->drive.failed;
}

} // namespace

// ---- registers and stepping ------------------------------------------------------

void mon_registers_print(MEMSPACE mem)
{
    if (mem == e_default_space) {
        mem = mon_state.default_space;
    }
    mon_cpu_type_t *cpu = cpu_of(mem);
    if (mon_state.mi[mem] == nullptr || cpu == nullptr || cpu->register_print == nullptr) {
        mon_out("Unknown memory space!\n");
        return;
    }
    cpu->register_print(mem);
}

void mon_register_set(int reg_id, unsigned int value)
{
    // Takes no memspace argument: the register is set in the default space. The CPU type's
    // register_set does the work, with reg_id and value passed on unchanged.
    const MEMSPACE mem = mon_state.default_space;
    mon_cpu_type_t *cpu = cpu_of(mem);
    if (mon_state.mi[mem] == nullptr || cpu == nullptr || cpu->register_set == nullptr) {
        mon_out("Unknown memory space!\n");
        return;
    }
    cpu->register_set(mem, reg_id, value);
}

void mon_step(int count, int given, int next)
{
    if (count < 1) {
        count = 1;
    }
    int nesting = 0;
    if (next) {
        mon_out("Nexting through the next %d instruction(s).\n", count);
        // Over a JSR at the PC: its subroutine is one instruction.
        if (peek(mon_current_space, pc_of(mon_current_space)) == 0x20) {
            nesting = 1;
        }
    } else if (given) {
        mon_out("Stepping through the next %d instruction(s).\n", count);
    }
    start_stepping(count, next, nesting);
}

void mon_return(void)
{
    const uint8_t op = peek(mon_current_space, pc_of(mon_current_space));
    // The depth is the number of returns still to come after the current instruction. On RTS ($60)
    // that instruction is itself the return, so 0. On JSR ($20) the called routine's return and
    // our own must both pass, so 2. Elsewhere our own return remains, so 1.
    start_stepping(1, 1, op == 0x60 ? 0 : op == 0x20 ? 2 : 1);
}

// ---- memory ---------------------------------------------------------------------------

void mon_move(unsigned int start, unsigned int end, unsigned int dest)
{
    // The range is passed by pointer so that its ends can be resolved in place; the memspace is
    // therefore taken from start after this call, not before.
    const long len = mon_evaluate_address_range(&start, &end, true, 0);
    if (len <= 0) {
        mon_out("Invalid range.\n");
        return;
    }
    const MEMSPACE src_mem = mon_addr_space(start);
    // A destination typed without a memspace means the same space as the source, not the monitor's
    // default space.
    const MEMSPACE dst_mem = mon_addr_space(dest) != e_default_space ? mon_addr_space(dest) : src_mem;
    if (!mon_memspace_usable(src_mem) || !mon_memspace_usable(dst_mem)) {
        return;
    }
    // Through a copy: the two ranges may overlap.
    std::vector<uint8_t> buf(static_cast<size_t>(len));
    // The whole source is read before the first write. Moving $1000-$1003 to $1001 byte by byte
    // would otherwise copy the first byte over the rest.
    for (long i = 0; i < len; i++) {
        buf[static_cast<size_t>(i)] = peek(src_mem, mon_addr_loc(start) + static_cast<unsigned int>(i));
    }
    for (long i = 0; i < len; i++) {
        poke(dst_mem, mon_addr_loc(dest) + static_cast<unsigned int>(i), buf[static_cast<size_t>(i)]);
    }
}

void mon_compare(unsigned int start, unsigned int end, unsigned int dest)
{
    const long len = mon_evaluate_address_range(&start, &end, true, 0);
    if (len <= 0) {
        mon_out("Invalid range.\n");
        return;
    }
    const MEMSPACE src_mem = mon_addr_space(start);
    const MEMSPACE dst_mem = mon_addr_space(dest) != e_default_space ? mon_addr_space(dest) : src_mem;
    if (!mon_memspace_usable(src_mem) || !mon_memspace_usable(dst_mem)) {
        return;
    }
    // Prints a line for each pair that differs and nothing for equal ranges. Both addresses wrap
    // at 64 KB on their own, and a user abort ends the listing between two pairs.
    for (long i = 0; i < len && !mon_abort_requested(); i++) {
        const unsigned int a = (mon_addr_loc(start) + static_cast<unsigned int>(i)) & 0xFFFF;
        const unsigned int b = (mon_addr_loc(dest) + static_cast<unsigned int>(i)) & 0xFFFF;
        const uint8_t va = peek(src_mem, a);
        const uint8_t vb = peek(dst_mem, b);
        if (va != vb) {
            mon_out("$%04x $%04x: %02x %02x\n", a, b, va, vb);
        }
    }
}

void mon_fill(unsigned int start, unsigned int end)
{
    if (!mon_addr_present(start)) {
        mon_out("Invalid start address\n");
        return;
    }
    // With no end address the pattern length serves as the default length, so the pattern is
    // written once.
    const long len = mon_evaluate_address_range(&start, &end, false, static_cast<unsigned int>(mon_pattern.len));
    // The test on the pattern length also protects the modulo below from a zero divisor.
    if (len <= 0 || mon_pattern.len <= 0) {
        mon_out("Invalid range.\n");
        return;
    }
    const MEMSPACE mem = mon_addr_space(start);
    if (!mon_memspace_usable(mem)) {
        return;
    }
    for (long i = 0; i < len; i++) {
        poke(mem, mon_addr_loc(start) + static_cast<unsigned int>(i),
             mon_pattern.value[static_cast<size_t>(i % mon_pattern.len)]);
    }
}

void mon_enter_data(unsigned int addr)
{
    MEMSPACE mem = mon_addr_space(addr);
    if (mem == e_default_space) {
        mem = mon_state.default_space;
    }
    if (!mon_memspace_usable(mem)) {
        return;
    }
    // Writes the pattern once, with no range to limit it, and wraps at $FFFF through poke. An
    // empty pattern leaves memory unchanged.
    for (int i = 0; i < mon_pattern.len; i++) {
        poke(mem, mon_addr_loc(addr) + static_cast<unsigned int>(i), mon_pattern.value[i]);
    }
}

void mon_hunt(unsigned int start, unsigned int end)
{
    const long len = mon_evaluate_address_range(&start, &end, true, 0);
    if (len <= 0 || mon_pattern.len <= 0) {
        mon_out("Invalid range.\n");
        return;
    }
    const MEMSPACE mem = mon_addr_space(start);
    if (!mon_memspace_usable(mem)) {
        return;
    }
    const long n = mon_pattern.len;
    // Every match lies wholly inside the range.
    for (long i = 0; i + n <= len && !mon_abort_requested(); i++) {
        const unsigned int a = mon_addr_loc(start) + static_cast<unsigned int>(i);
        bool match = true;
        for (long j = 0; j < n && match; j++) {
            const uint8_t v = peek(mem, a + static_cast<unsigned int>(j));
            // A set mask bit must agree and a clear one is ignored. With mask $F0 and value $20,
            // memory bytes $20 to $2F match; with mask $00 every byte does.
            match = ((v ^ mon_pattern.value[j]) & mon_pattern.mask[j]) == 0;
        }
        if (match) {
            mon_out("%04x\n", a & 0xFFFF);
        }
    }
}

// Prints the number in decimal, hexadecimal, octal and binary, choosing widths by size. For 300
// the lines are +300, $012c, 0454 and 0001 00101100: below 4096 it uses 12 binary digits, with a
// space before the low eight.
void mon_convert(long value)
{
    const unsigned long v = static_cast<unsigned long>(value) & 0xFFFFFFFFul;
    mon_out("+%ld\n", value);
    mon_out(v < 256 ? "$%02lx\n" : "$%04lx\n", v);
    mon_out(v < 512 ? "0%03lo\n" : "0%06lo\n", v);
    const int bits = v < 256 ? 8 : v < 4096 ? 12 : 16;
    std::string digits;
    for (int b = bits - 1; b >= 0; b--) {
        digits += ((v >> b) & 1) ? '1' : '0';
        if (b % 8 == 0 && b > 0) {
            digits += ' ';
        }
    }
    mon_out("%s\n", digits.c_str());
}

// ---- files -------------------------------------------------------------------------------

void mon_load(const char *name, int device, unsigned int addr, int raw)
{
    // A raw file has no address in front of it, so the user must supply one. This is checked
    // before a file or channel is opened.
    if (raw && !mon_addr_present(addr)) {
        mon_out("No LOAD address given.\n");
        return;
    }
    load_source_t src;
    if (device == 0) {
        src.host = open_host(name, "rb");
        if (src.host == nullptr) {
            mon_out("Cannot open %s.\n", name);
            return;
        }
    } else if (!drive_open(&src.drive, device, drive_name(name), 0)) {
        mon_out("Cannot open %s.\n", name);
        return;
    }
    mon_out("Loading %s", name);
    unsigned int start;
    MEMSPACE mem = mon_addr_space(addr);
    // The default space is used when the address is missing as well as when it names no space. The
    // memspace is settled separately from the location, which may still come from the file.
    if (mem == e_default_space || !mon_addr_present(addr)) {
        mem = mon_state.default_space;
    }
    if (!raw) {
        const int lo = source_getc(&src);
        // The second byte is not requested after a failed first one. A file shorter than its
        // two-byte header is closed and reported like one that could not be opened.
        const int hi = lo == EOF ? EOF : source_getc(&src);
        if (lo == EOF || hi == EOF) {
            source_close(&src);
            mon_out("\n");
            mon_out("Cannot open %s.\n", name);
            return;
        }
        // The header is low byte first: 01 08 gives $0801.
        start = static_cast<unsigned int>(lo | (hi << 8));
        // A typed address overrides the header, but the two bytes have already been consumed and
        // so do not end up in memory as data.
        if (mon_addr_present(addr)) {
            start = mon_addr_loc(addr);
        }
    } else {
        start = mon_addr_loc(addr);
    }
    mon_out(" from %04X\n", start);
    unsigned int loc = start;
    long count = 0;
    int c;
    while ((c = source_getc(&src)) != EOF) {
        poke(mem, loc, static_cast<uint8_t>(c));
        count++;
        // Loading stops at the top of memory instead of wrapping to $0000. One further read tells
        // a file that ends exactly at $FFFF from one with bytes left over; only the latter gets
        // the message.
        if (loc == 0xFFFF) {
            if (source_getc(&src) != EOF) {
                mon_out("Crossing 64k boundary.\n");
            }
            break;
        }
        loc++;
    }
    const bool ok = source_close(&src);
    // The last address written is inclusive: 3 bytes from $0801 end at $0803. For an empty body
    // the subtraction would name the address before start, so start itself is shown.
    const unsigned int last = count > 0 ? (start + static_cast<unsigned int>(count) - 1) & 0xFFFF : start;
    mon_out("to %04X (%lx bytes)\n", last, count);
    if (!ok) {
        // What arrived is in memory; the rest of the file could not be read.
        mon_out("Cannot open %s.\n", name);
    }
}

namespace {

// A save on one of the emulated drives: every byte and the close must
// succeed, else the partial file is scratched again.
void save_to_drive(const char *name, int device, MEMSPACE mem, unsigned int start, long len, int raw)
{
    const std::string petscii = drive_name(name);
    drive_file_t f;
    if (!drive_open(&f, device, petscii, 1)) {
        mon_out("Cannot open %s.\n", name);
        return;
    }
    const unsigned int from = mon_addr_loc(start);
    bool ok = true;
    // Once ok is false the short circuit skips further writes, so a single failure sticks and the
    // device sees no more bytes after it.
    auto put = [&](uint8_t b) { ok = ok && f.dev->write(f.ctx, b, f.secondary) == 0; };
    if (!raw) {
        put(static_cast<uint8_t>(from & 0xFF));
        put(static_cast<uint8_t>(from >> 8));
    }
    for (long i = 0; i < len && ok; i++) {
        put(peek(mem, from + static_cast<unsigned int>(i)));
    }
    // The close stands first in the expression so that it runs even when a write has failed.
    // Swapping the operands would leave the channel open in that case.
    ok = f.dev->close(f.ctx, f.secondary) == 0 && ok;
    if (!ok) {
        // The scratch gets the converted name, the one the drive was given at the open, while the
        // message shows the name as typed.
        drive_discard(&f, petscii);
        mon_out("Saving for `%s' failed.\n", name);
    }
}

} // namespace

void mon_save(const char *name, int device, unsigned int start, unsigned int end, int raw)
{
    if (!mon_addr_present(start) || !mon_addr_present(end)) {
        mon_out("Invalid range.\n");
        return;
    }
    // A range running through $FFFF to $0000 is refused here, before the general range evaluation.
    // The comparison covers locations alone, without their memspaces, and equal addresses save one
    // byte.
    if (mon_addr_loc(end) < mon_addr_loc(start)) {
        mon_out("Start address must be below end address.\n");
        return;
    }
    const long len = mon_evaluate_address_range(&start, &end, true, 0);
    if (len <= 0) {
        mon_out("Invalid range.\n");
        return;
    }
    const MEMSPACE mem = mon_addr_space(start);
    if (!mon_memspace_usable(mem)) {
        return;
    }
    mon_out("Saving file `%s'...\n", name);
    if (device != 0) {
        save_to_drive(name, device, mem, start, len, raw);
        return;
    }
    char *tmp_name = nullptr;
    FILE *f = util_open_temp_beside(name, &tmp_name);
    if (f == nullptr) {
        mon_out("Cannot open %s.\n", name);
        return;
    }
    bool ok = true;
    // The start address goes in front, low byte first, in the form mon_load expects. A raw save
    // leaves it out, so loading that file again needs the raw form and an address.
    if (!raw) {
        ok = fputc(static_cast<int>(mon_addr_loc(start) & 0xFF), f) != EOF &&
             fputc(static_cast<int>(mon_addr_loc(start) >> 8), f) != EOF;
    }
    for (long i = 0; i < len && ok; i++) {
        ok = fputc(peek(mem, mon_addr_loc(start) + static_cast<unsigned int>(i)), f) != EOF;
    }
    // The old file stays unless every byte reached the new one.
    if (util_commit_temp_beside(f, tmp_name, name, ok) < 0) {
        mon_out("Saving for `%s' failed.\n", name);
    }
}

void mon_screenshot(const char *name, int format)
{
    static constexpr const char *drivers[] = {"BMP", "PCX", "PNG", "GIF", "IFF"};
    // The format number indexes the driver table directly, so this check keeps the access within
    // its five entries.
    if (format < 0 || format > 4) {
        mon_out("Unknown screenshot format %d: 0 BMP, 1 PCX, 2 PNG, 3 GIF, 4 IFF.\n", format);
        return;
    }
    if (screenshot_save(drivers[format], name, c64_get_canvas(0)) < 0) {
        mon_out("Failed.\n");
    }
}

// ---- machine ---------------------------------------------------------------------------------

void mon_reset(int type)
{
    // Types 8 to 11 reset the CPU of a single drive, 8 being drive 0. The request is left in that
    // CPU's interrupt state and the monitor stays open, unlike the machine reset further down.
    if (type >= 8 && type <= 11) {
        const MEMSPACE mem = mon_memspace_of_drive(type - 8);
        if (!mon_memspace_usable(mem)) {
            return;
        }
        monitor_interface_t *mi = mon_state.mi[mem];
        if (mi->int_status != nullptr) {
            interrupt_request_reset(mi->int_status);
        }
        return;
    }
    // Type 1 is the hard reset; any other number that reaches this line, 0 or 5 for instance,
    // gives a soft one. The monitor must exit for the machine to act on the request.
    machine_request_reset(type == 1 ? MACHINE_RESET_MODE_HARD : MACHINE_RESET_MODE_SOFT);
    mon_state.exit_request = 1;
}

void mon_resource_get(const char *name)
{
    // The name is checked first, so an unknown one is not handed to the formatter. The returned
    // text belongs to this function and is released with lib_free after printing.
    char *line = resources_get_type(name) < 0 ? nullptr : resources_format_item(name, "\n");
    if (line == nullptr) {
        mon_out("Unknown resource \"%s\".\n", name);
        return;
    }
    mon_out("%s", line);
    lib_free(line);
}

void mon_resource_set(const char *name, const char *value)
{
    if (resources_get_type(name) < 0) {
        mon_out("Unknown resource \"%s\".\n", name);
        return;
    }
    if (resources_set_from_text(name, value) < 0) {
        mon_out("Failed.\n");
    }
}

// ---- snapshots, directories, keyboard, tape and cartridge ---------------------------

void mon_dump(const char *name)
{
    if (c64_write_snapshot(name, 0, 0, 0) < 0) {
        mon_out("Failed.\n");
    }
}

void mon_undump(const char *name)
{
    if (c64_read_snapshot(name, 0) < 0) {
        mon_out("Failed.\n");
        return;
    }
    // The CPU loop takes the restored registers before the next instruction.
    mon_state.registers_changed[e_comp_space] = 1;
    // The current address moves to the restored program counter. It has to be read after the
    // snapshot is loaded, as it would otherwise be the old one; a failed load returns before this.
    mon_state.dot_addr[e_comp_space] = mon_new_addr(e_comp_space, pc_of(e_comp_space));
}

void mon_pwd(void)
{
    char *cwd = ioutil_getcwd_alloc();
    if (cwd == nullptr) {
        mon_out("Failed.\n");
        return;
    }
    mon_out("%s\n", cwd);
    lib_free(cwd);
}

void mon_cd(const char *path)
{
    if (ioutil_chdir(path) < 0) {
        mon_out("Cannot change to directory `%s':\n", path);
        return;
    }
    mon_out("Changing to directory: `%s'\n", path);
}

void mon_dir(const char *path)
{
    const char *where = (path != nullptr && *path != '\0') ? path : ".";
    ioutil_dir_t *d = ioutil_opendir(where);
    if (d == nullptr) {
        mon_out("Couldn't open directory.\n");
        return;
    }
    mon_out("Displaying directory: `%s'\n", where);
    const char *entry;
    // The user abort leaves the loop, not the function, so the directory is still closed below.
    while ((entry = ioutil_readdir(d)) != nullptr && !mon_abort_requested()) {
        // Entries are bare names, so the directory is put in front before asking for size and
        // type: games and a.prg give games/a.prg. An entry that cannot be examined is listed with
        // question marks and the listing goes on.
        const std::string full = std::string(where) + "/" + entry;
        unsigned int len = 0;
        unsigned int isdir = 0;
        if (ioutil_stat(full.c_str(), &len, &isdir) < 0) {
            mon_out("%-20s?????\n", entry);
        } else if (isdir) {
            mon_out("     <dir> %s\n", entry);
        } else {
            mon_out("%10u %s\n", len, entry);
        }
    }
    ioutil_closedir(d);
}

void mon_keybuf(const char *text)
{
    kbdbuf_feed_escaped(text);
}

void mon_tapectrl(int command)
{
    if (command < 0 || command >= 7) {
        mon_out("Unknown command.\n");
        return;
    }
    datasette_control(command);
}

void mon_cartfreeze(void)
{
    if (mon_cart_cmd.cartridge_trigger_freeze == nullptr) {
        mon_out("Unsupported.\n");
        return;
    }
    mon_cart_cmd.cartridge_trigger_freeze();
}

namespace {

// Device numbers are read in the default radix: both forms show which
// number the line gave.
void unknown_device(int device)
{
    // Under a hexadecimal radix a typed 10 arrives as 16 and is shown as 16 ($10), which explains
    // why it was not taken as device 10.
    mon_out("Unknown device %d ($%02x).\n", device, static_cast<unsigned int>(device));
}

} // namespace

void mon_attach(const char *name, int device)
{
    int result;
    // The number chooses the subsystem: 8 to 11 are disk drives, 1 is the tape and 32 the
    // cartridge port. The missing cartridge hook returns early, before result has a value.
    if (device >= 8 && device <= 11) {
        result = attach_disk_image(static_cast<unsigned int>(device), name);
    } else if (device == 1) {
        result = tape_image_attach(1, name);
    } else if (device == 32) {
        if (mon_cart_cmd.cartridge_attach_image == nullptr) {
            mon_out("Unsupported.\n");
            return;
        }
        result = mon_cart_cmd.cartridge_attach_image(0, name);
    } else {
        unknown_device(device);
        return;
    }
    if (result < 0) {
        mon_out("Failed.\n");
    }
}

void mon_detach(int device)
{
    if (device >= 8 && device <= 11) {
        attach_detach(device);
    } else if (device == 1) {
        if (tape_image_detach(1) < 0) {
            mon_out("Failed.\n");
        }
    } else if (device == 32) {
        if (mon_cart_cmd.cartridge_detach_image == nullptr) {
            mon_out("Unsupported.\n");
            return;
        }
        mon_cart_cmd.cartridge_detach_image();
    } else {
        unknown_device(device);
    }
}

// ---- unit 8 ---------------------------------------------------------------------------------

namespace {

// Returns unit 8 only if it has an image. The message is printed here, so callers just return on
// null.
vdrive_t *unit8_with_disk(void)
{
    vdrive_t *vdrive = attach_get_vdrive(8);
    if (vdrive == nullptr || vdrive->image == nullptr) {
        mon_out("No disk attached\n");
        return nullptr;
    }
    return vdrive;
}

} // namespace

void mon_block_read(int track, int sector, unsigned int addr)
{
    vdrive_t *vdrive = unit8_with_disk();
    if (vdrive == nullptr) {
        return;
    }
    uint8_t block[256];
    // Negative numbers are caught before the casts, which would turn -1 into a huge unsigned track
    // or sector.
    if (track < 0 || sector < 0 ||
        diskimage_read_sector(vdrive->image, block, static_cast<unsigned int>(track), static_cast<unsigned int>(sector)) < 0) {
        mon_out("Error reading track %d sector %d\n", track, sector);
        return;
    }
    // The sector is already complete in block, so a read error leaves memory unchanged. With an
    // address it is copied there, wrapping at $FFFF; without one it is listed as 16 rows of 16
    // bytes, labelled by offset within the sector.
    if (mon_addr_present(addr)) {
        MEMSPACE mem = mon_addr_space(addr) != e_default_space ? mon_addr_space(addr) : mon_state.default_space;
        if (!mon_memspace_usable(mem)) {
            return;
        }
        for (unsigned int i = 0; i < 256; i++) {
            poke(mem, mon_addr_loc(addr) + i, block[i]);
        }
        mon_out("Read track %d sector %d into address $%04x\n", track, sector, mon_addr_loc(addr));
        return;
    }
    for (unsigned int row = 0; row < 256; row += 16) {
        std::string line;
        char buf[8];
        for (unsigned int i = 0; i < 16; i++) {
            snprintf(buf, sizeof(buf), " %02x", block[row + i]);
            line += buf;
        }
        mon_out(">%04x%s\n", row, line.c_str());
    }
}

void mon_block_write(int track, int sector, unsigned int addr)
{
    vdrive_t *vdrive = unit8_with_disk();
    if (vdrive == nullptr) {
        return;
    }
    MEMSPACE mem = mon_addr_space(addr) != e_default_space ? mon_addr_space(addr) : mon_state.default_space;
    if (!mon_memspace_usable(mem)) {
        return;
    }
    uint8_t block[256];
    // The 256 bytes are gathered in full before the image is touched, so the write gets a complete
    // sector.
    for (unsigned int i = 0; i < 256; i++) {
        block[i] = peek(mem, mon_addr_loc(addr) + i);
    }
    if (track < 0 || sector < 0 ||
        diskimage_write_sector(vdrive->image, block, static_cast<unsigned int>(track), static_cast<unsigned int>(sector)) < 0) {
        mon_out("Error writing track %d sector %d\n", track, sector);
        return;
    }
    mon_out("Write data from address $%04x to track %d sector %d\n", mon_addr_loc(addr), track, sector);
}

void mon_drive_command(const char *text)
{
    vdrive_t *vdrive = attach_get_vdrive(8);
    if (vdrive == nullptr) {
        mon_out("Failed.\n");
        return;
    }
    // With no text nothing is sent, and the function just fetches the drive's current message.
    if (text != nullptr && *text != '\0') {
        // Typed letters are the drive's unshifted PETSCII letters, as on the
        // computer's keyboard.
        std::string command = text;
        for (char &c : command) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        vdrive_command_execute(vdrive, reinterpret_cast<const uint8_t *>(command.data()),
                               static_cast<unsigned int>(command.size()));
    }
    // The drive's answer on its command channel, up to the end of the message.
    std::string answer;
    for (int i = 0; i < 256; i++) {
        uint8_t b = 0;
        const int st = vdrive_iec_read(vdrive, &b, 15);
        // Status $40 is the end-of-file flag of the serial bus and comes with the last byte, so
        // that byte is kept and the loop ends after it. Other nonzero values end the loop at once
        // and drop the byte. The 256 passes bound a channel that does not signal an end.
        if (st != 0 && st != 0x40) {
            break;
        }
        if (b != '\r') {
            answer += static_cast<char>(b);
        }
        if (st == 0x40) {
            break;
        }
    }
    mon_out("%s\n", answer.c_str());
}

// ---- screen, I/O, banks and the stack --------------------------------------------------------

void mon_screen(void)
{
    const MEMSPACE mem = e_comp_space;
    if (!mon_memspace_usable(mem)) {
        return;
    }
    monitor_interface_t *mi = mon_state.mi[mem];
    // Bank numbers are looked up by name because they depend on the interface; -1 marks a lookup
    // that is not available, and the code then uses its fallbacks.
    const int io = mi->get_bank_by_name != nullptr ? mi->get_bank_by_name("io") : -1;
    const int ram = mi->get_bank_by_name != nullptr ? mi->get_bank_by_name("ram") : -1;
    // The video matrix the VIC-II reads: CIA2 port A chooses the 16 KB bank,
    // $D018 the 1 KB within it.
    unsigned int base = 0x0400;
    if (io >= 0) {
        const uint8_t cia2 = mon_bank_get(mi, io, 0xDD00);
        const uint8_t vic = mon_bank_get(mi, io, 0xD018);
        // The two CIA2 bits are inverted, so 3 selects the lowest 16 KB. With low bits 3 and $D018
        // = $15 the result is 0 + 1 * $400 = $0400; with low bits 2 and $24 it is $4000 + 2 * $400
        // = $4800.
        base = (3u - (cia2 & 3u)) * 0x4000u + ((vic >> 4) & 0x0Fu) * 0x400u;
    }
    // RAM is preferred because the CPU's own view may show ROM or I/O at the matrix address.
    const int bank = ram >= 0 ? ram : mi->current_bank;
    mon_state.inside = 1;
    for (unsigned int row = 0; row < 25; row++) {
        std::string line;
        for (unsigned int col = 0; col < 40; col++) {
            const uint8_t code = mon_bank_get(mi, bank, base + row * 40 + col);
            // Bit 7 of a screen code means reverse video, so it is dropped to show the plain
            // character: $81 prints like $01. What has no printable ASCII form becomes a dot.
            const int c = charset_petscii_to_ascii(charset_screencode_to_petscii(code & 0x7F), 0);
            line += (c >= 32 && c < 127) ? static_cast<char>(c) : '.';
        }
        mon_out("%s\n", line.c_str());
    }
    mon_state.inside = 0;
}

void mon_io(void)
{
    const MEMSPACE mem = mon_state.default_space;
    if (!mon_memspace_usable(mem)) {
        return;
    }
    monitor_interface_t *mi = mon_state.mi[mem];
    mon_ioreg_list_t *list = mi->io_register_list != nullptr ? mi->io_register_list(mi->context) : nullptr;
    if (list == nullptr) {
        mon_out("No I/O regs available\n");
        return;
    }
    const int io = mi->get_bank_by_name != nullptr ? mi->get_bank_by_name("io") : -1;
    // mon_memory_display takes no bank argument, so the I/O bank is made current for the listing
    // and the user's choice is put back afterwards.
    const int old_bank = mi->current_bank;
    if (io >= 0) {
        mi->current_bank = io;
    }
    for (size_t i = 0;; i++) {
        mon_out("%s:\n", list[i].name);
        mon_memory_display(mon_state.radix, mon_new_addr(mem, list[i].start), mon_new_addr(mem, list[i].end));
        // The entry's next flag says whether another follows, so the list holds at least one. An
        // abort breaks out instead of returning, so that the bank is restored and the list freed.
        if (!list[i].next || mon_abort_requested()) {
            break;
        }
    }
    mi->current_bank = old_bank;
    lib_free(list);
}

void mon_bank(MEMSPACE mem, const char *name)
{
    if (mem == e_default_space) {
        mem = mon_state.default_space;
    }
    if (!mon_memspace_usable(mem)) {
        return;
    }
    monitor_interface_t *mi = mon_state.mi[mem];
    if (mi->get_bank_list == nullptr) {
        mon_out("Banks not available in this memspace\n");
        return;
    }
    // No name means list the banks. The list ends with a null pointer, and the current bank is not
    // changed.
    if (name == nullptr) {
        mon_out("Available banks (some may be equivalent to others):\n");
        for (const char **b = mi->get_bank_list(); *b != nullptr; b++) {
            mon_out("%s\t", *b);
        }
        mon_out("\n");
        return;
    }
    const int bank = mi->get_bank_by_name != nullptr ? mi->get_bank_by_name(name) : -1;
    // An unknown name leaves the current bank as it was.
    if (bank < 0) {
        mon_out("Unknown bank name `%s'\n", name);
        return;
    }
    mi->current_bank = bank;
}

void mon_backtrace(void)
{
    const MEMSPACE mem = e_comp_space;
    mon_cpu_type_t *cpu = cpu_of(mem);
    if (!mon_memspace_usable(mem) || cpu == nullptr || cpu->register_get == nullptr) {
        return;
    }
    // Register number 4 is the stack pointer. It points at the next free byte, so the last pushed
    // one is at the location above it in page $01.
    unsigned int sp = (cpu->register_get(mem, 4) + 1) & 0xFF;
    // Each return address a JSR pushed points at the JSR's last byte.
    for (int depth = 0; sp < 0xFF; depth++, sp += 2) {
        const unsigned int ret = peek(mem, 0x100 + sp) | (peek(mem, 0x100 + sp + 1) << 8);
        // A JSR at $C000 occupies $C000 to $C002 and pushes $C002, so two back is the call itself.
        const unsigned int call = (ret - 2) & 0xFFFF;
        // Without a JSR there, the pair is not a return address, for example a register saved by
        // PHA. The walk ends, and calls further up the stack are not listed.
        if (peek(mem, call) != 0x20) {
            break;
        }
        mon_out("(%d) %04x\n", depth, call);
    }
}

// ---- text, character and sprite displays ---------------------------------------------------

void mon_text_display(unsigned int start, unsigned int end, int screen_codes)
{
    constexpr unsigned int per_line = 40;
    // Without an end address eight lines of 40 characters are shown. A range of 100 bytes gives
    // lines of 40, 40 and 20.
    const long len = mon_evaluate_address_range(&start, &end, false, per_line * 8);
    const MEMSPACE mem = mon_addr_space(start);
    if (len <= 0 || !mon_memspace_usable(mem)) {
        return;
    }
    unsigned int addr = mon_addr_loc(start);
    long left = len;
    while (left > 0 && !mon_abort_requested()) {
        std::string text;
        const long n = left < static_cast<long>(per_line) ? left : per_line;
        for (long i = 0; i < n; i++) {
            int c = peek(mem, addr + static_cast<unsigned int>(i));
            if (screen_codes) {
                c = charset_screencode_to_petscii(c & 0x7F);
            }
            c = charset_petscii_to_ascii(c, 0);
            text += (c >= 32 && c < 127) ? static_cast<char>(c) : '.';
        }
        mon_out(">%s:%04x %s\n", mon_memspace_prefix[mem], addr & 0xFFFF, text.c_str());
        addr = (addr + static_cast<unsigned int>(n)) & 0xFFFF;
        left -= n;
    }
    // The current address is left just after the last line shown, also after an abort, so that a
    // following display can carry on from there.
    mon_state.dot_addr[mem] = mon_new_addr(mem, addr);
}

// Characters: 8 bytes of 8 pixels each; sprites: 21 rows of 3 bytes.
void mon_bitmap_display(unsigned int start, unsigned int end, int sprite)
{
    const unsigned int bytes_per_row = sprite ? 3 : 1;
    const unsigned int item = sprite ? 64 : 8;
    const long len = mon_evaluate_address_range(&start, &end, false, item);
    const MEMSPACE mem = mon_addr_space(start);
    if (len <= 0 || !mon_memspace_usable(mem)) {
        return;
    }
    unsigned int addr = mon_addr_loc(start);
    for (long done = 0; done < len && !mon_abort_requested();) {
        const unsigned int rows = sprite ? 21 : 8;
        // A row is begun while bytes of the range remain and is then shown whole. A sprite range
        // of 10 bytes thus prints four rows, 12 bytes.
        for (unsigned int r = 0; r < rows && done < len; r++) {
            std::string line;
            std::string hex;
            char buf[8];
            for (unsigned int b = 0; b < bytes_per_row; b++) {
                const uint8_t v = peek(mem, addr + r * bytes_per_row + b);
                snprintf(buf, sizeof(buf), " %02x", v);
                hex += buf;
                // The highest bit is the leftmost pixel: $3C prints as ..****..
                for (int bit = 7; bit >= 0; bit--) {
                    line += ((v >> bit) & 1) ? '*' : '.';
                }
            }
            mon_out(">%s:%04x%s  %s\n", mon_memspace_prefix[mem], (addr + r * bytes_per_row) & 0xFFFF, hex.c_str(),
                    line.c_str());
            done += bytes_per_row;
        }
        if (sprite) {
            // Counting it keeps done in step with addr: 21 rows of 3 make 63, plus one is 64. A
            // range of 128 bytes therefore shows exactly two sprites.
            done++;   // the sprite's 64th byte is not shown
        }
        // Advances by a whole item even when the range ended partway through it, so the current
        // address stays aligned with the items counted from start.
        addr = (addr + item) & 0xFFFF;
    }
    mon_state.dot_addr[mem] = mon_new_addr(mem, addr);
}
