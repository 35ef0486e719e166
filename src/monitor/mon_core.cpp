/*
 * mon_core.cpp - the monitor's state, memory spaces and addresses, its
 * start-up options, the interactive loop and the hooks the CPU loops call
 * between instructions (steps, watch queues, register reload).
 *
 * Divided into: addresses, state and options, output and memory access,
 * entering and leaving, CPU hooks, records for other subsystems.
 */
#include <cassert>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/archdep.h"
#include "core/cmdline.h"
#include "core/ioutil.h"
#include "core/log.h"
#include "core/util.h"
#include "frontend/ui.h"
#include "machine/interrupt.h"
#include "machine/vsync.h"
#include "monitor/mon_internal.h"

// Keeps the monitor's state and moves control between the running machine and the command loop.
// mon_init rebuilds mon_state from the CPU interfaces and has to run before the hooks, which index
// its arrays. While the machine runs, memory accesses are queued, and the checks between
// instructions decide whether a checkpoint hit or a finished step calls mon_enter. That function
// reads and executes lines until exit_request is set, then gives the console back. Text from
// mon_out waits in out_buffer while no console can show it.
int mon_mask[NUM_MEMSPACES];
MEMSPACE mon_current_space = e_comp_space;
checkpoint_list_t *mon_breakpoints[NUM_MEMSPACES];
mon_watch_flags_t mon_watch_flags;
mon_state_t mon_state;

// Both tables are indexed by MEMSPACE, so their order must follow that type: default, computer,
// drives 8 to 11. The "-" sits one past the last space.
const char *const mon_memspace_prefix[NUM_MEMSPACES + 1] = {"default", "C", "8", "9", "10", "11", "-"};
const char *const mon_memspace_name[NUM_MEMSPACES + 1] = {"Default", "Computer", "Disk8", "Disk9",
                                                          "Disk10", "Disk11", "-"};

namespace {

constexpr size_t OUT_LIMIT = 10000;
// Accesses kept per memory space between two checks; push_watch drops what comes after the ninth.
constexpr int WATCH_QUEUE_SIZE = 9;

struct watch_queue_t {
    unsigned int addr[WATCH_QUEUE_SIZE];
    int count;
};

std::string out_buffer;
// The line executed last, owned here, so that an empty input line can repeat it.
char *last_line;
// Set for the length of a session and null outside it; console_buffers and mon_flush rely on the
// null.
console_t *console;
// This type may be written from a signal handler while a command is polling it.
volatile sig_atomic_t abort_requested;
int initbreak = -1;                     // from "-initbreak", -1 when not given
watch_queue_t load_queue[NUM_MEMSPACES];
watch_queue_t store_queue[NUM_MEMSPACES];
int loads_pending;
int stores_pending;

// "record": the lines go to a file beside the named one, renamed into place
// at "stop".
FILE *record_file;
// Both names are set and cleared together with record_file, so record_file alone tells whether a
// recording is running.
char *record_name;
char *record_tmp_name;

// With keep false the recording is given up, as after a failed write; stopping, mon_init and
// mon_shutdown pass true. Does nothing when no recording is open.
void record_close(bool keep)
{
    if (record_file == nullptr) {
        return;
    }
    util_commit_temp_beside(record_file, record_tmp_name, record_name, keep);
    record_file = nullptr;
    lib_free(record_name);
    record_name = record_tmp_name = nullptr;
}

// 0x / 0 / decimal as the C library reads numbers; -1 for anything that
// is not a whole number of 16 bits.
long parse_initbreak(const char *text)
{
    if (text == nullptr || *text == '\0') {
        return -1;
    }
    int base = 10;
    const char *p = text;
    // The prefix picks the base: "0x10" gives 16, "010" gives 8 and "10" gives 10. A lone "0"
    // stays decimal, because the octal case needs a second character.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    } else if (p[0] == '0' && p[1] != '\0') {
        base = 8;
        p += 1;
    }
    // Only "0x" with nothing behind it gets here, and that is not a number.
    if (*p == '\0') {
        return -1;
    }
    long value = 0;
    for (; *p != '\0'; p++) {
        int digit;
        if (*p >= '0' && *p <= '9') {
            digit = *p - '0';
        } else if (*p >= 'a' && *p <= 'f') {
            digit = *p - 'a' + 10;
        } else if (*p >= 'A' && *p <= 'F') {
            digit = *p - 'A' + 10;
        } else {
            return -1;
        }
        // Catches digits that are valid only in a larger base, such as the 9 in "019" or the a in
        // "1a".
        if (digit >= base) {
            return -1;
        }
        value = value * base + digit;
        // Tested after each digit, so value can't overflow however long the text is: it peaks at
        // 0xFFFF * 16 + 15.
        if (value > 0xFFFF) {
            return -1;
        }
    }
    return value;
}

// The first name wins; a repeated option is accepted but changes nothing. The file isn't run here,
// since the machine's interfaces reach the monitor only in mon_init.
int set_playback_name(const char *name, void *)
{
    if (mon_state.queued_playback == nullptr && name != nullptr) {
        mon_state.queued_playback = lib_strdup(name);
        mon_state.playback_depth = 1;
    }
    return 0;
}

// Only remembers the address. mon_init sets the breakpoint, after it has deleted the existing
// checkpoints.
int set_initial_breakpoint(const char *value, void *)
{
    const long v = parse_initbreak(value);
    if (v < 0) {
        log_error(LOG_DEFAULT, "Invalid -initbreak address `%s': give a number from 0 to 65535.",
                  value != nullptr ? value : "");
        return -1;
    }
    initbreak = static_cast<int>(v);
    return 0;
}

const cmdline_option_t cmdline_options[] = {
    {"-moncommands", CALL_FUNCTION, 1, set_playback_name, nullptr, nullptr, 0, USE_PARAM_STRING,
     USE_DESCRIPTION_STRING, 0, 0, "<filename>", "Execute monitor commands from file"},
    {"-initbreak", CALL_FUNCTION, 1, set_initial_breakpoint, nullptr, nullptr, 0, USE_PARAM_STRING,
     USE_DESCRIPTION_STRING, 0, 0, "<value>", "Set an initial breakpoint for the monitor"},
    CMDLINE_LIST_END
};

void print_text(const char *text)
{
    ui_monitor_print(text);
}

bool console_buffers(void)
{
    return console == nullptr || console->console_cannot_output != 0;
}

// Gives 0 when the space has no interface, no CPU type or no register getter, so mon_enter can be
// given a value for any space.
unsigned int pc_of(MEMSPACE mem)
{
    mon_cpu_type_t *cpu = mon_state.cpu[mem];
    if (mon_state.mi[mem] == nullptr || cpu == nullptr || cpu->register_get == nullptr) {
        return 0;
    }
    return cpu->register_get(mem, 3) & 0xFFFF;
}

// Runs the queued accesses of each space against its load or store checkpoints and opens at most
// one session per space, however many of them hit.
void check_queue(watch_queue_t *queues, int store)
{
    for (MEMSPACE mem = e_comp_space; mem <= e_disk11_space; mem++) {
        watch_queue_t &q = queues[mem];
        bool stop = false;
        int request = 0;   // what the commands of the stopping hits asked for
        for (int i = q.count - 1; i >= 0; i--) {
            if (mon_check_checkpoint(mem, q.addr[i], mon_watch_list(mem, store))) {
                stop = true;
                // Keeps the strongest request, so a 2 (end the program) isn't lost to a lower
                // value left by another hit. With 1, mon_enter prints its banner and leaves
                // without asking for a line.
                request = mon_state.exit_request > request ? mon_state.exit_request : request;
            }
        }
        // Emptied before the session starts, so the same accesses aren't tested again at the next
        // check.
        q.count = 0;
        if (stop) {
            mon_state.exit_request = request;
            mon_current_space = mem;
            mon_enter(pc_of(mem));
        }
    }
}

// Queues an access for check_queue and returns its address cut to 16 bits. Accesses made while the
// monitor is inside a session are ignored, so commands that look at memory don't trigger
// watchpoints.
unsigned int push_watch(watch_queue_t *queues, int *pending, unsigned int addr, MEMSPACE mem)
{
    addr &= 0xFFFF;
    if (!mon_state.inside && mem > e_default_space && mem < NUM_MEMSPACES) {
        watch_queue_t &q = queues[mem];
        if (q.count < WATCH_QUEUE_SIZE) {
            q.addr[q.count++] = addr;
        }
        *pending = 1;
    }
    return addr;
}

// Ends a step in any space. Called on each entry, so a breakpoint hit in the middle of a step
// leaves no count behind to stop the machine later.
void cancel_stepping(void)
{
    mon_state.step_count = 0;
    mon_state.nesting = 0;
    mon_state.next_mode = 0;
    for (MEMSPACE mem = e_comp_space; mem <= e_disk11_space; mem++) {
        if (!(mon_mask[mem] & MI_STEP)) {
            continue;
        }
        mon_mask[mem] &= ~MI_STEP;
        // Other bits left in the mask still need the monitor interrupt, so it is cleared only when
        // the mask becomes 0.
        if (mon_mask[mem] == 0 && mon_state.mi[mem] != nullptr && mon_state.mi[mem]->int_status != nullptr) {
            interrupt_clear_monitor(mon_state.mi[mem]->int_status);
        }
    }
}

} // namespace

// ---- addresses ----------------------------------------------------------------

unsigned int mon_addr_add(unsigned int a, int offset, int *wrapped)
{
    // The signed sum lets both directions be seen: $ffff + 1 gives $0000 and $0000 - 1 gives
    // $ffff, each with wrapped set to 1. The memory space of a is kept.
    const long sum = static_cast<long>(mon_addr_loc(a)) + offset;
    if (wrapped != nullptr) {
        *wrapped = (sum < 0 || sum > 0xFFFF) ? 1 : 0;
    }
    return mon_new_addr(mon_addr_space(a), static_cast<unsigned int>(sum) & 0xFFFF);
}

// Compares locations only, not memory spaces. Without an end the range is the single start
// address. An end below the start wraps: $fff0 to $000f contains $fffe and $0005 but not $8000.
bool mon_addr_in_range(unsigned int start, unsigned int end, unsigned int a)
{
    const unsigned int s = mon_addr_loc(start);
    const unsigned int x = mon_addr_loc(a);
    if (!mon_addr_present(end)) {
        return x == s;
    }
    const unsigned int e = mon_addr_loc(end);
    if (e >= s) {
        return s <= x && x <= e;
    }
    return x >= s || x <= e;
}

// Both ends count: $1000 to $10ff is 256. A wrapped range comes out at 0 or less and gets 65536
// added: $fff0 to $000f gives -65504, then 32, and $1000 to $0fff gives the full 65536.
long mon_range_length(unsigned int start, unsigned int end)
{
    long len = static_cast<long>(mon_addr_loc(end)) - static_cast<long>(mon_addr_loc(start)) + 1;
    if (len <= 0) {
        len += 0x10000;
    }
    return len;
}

// Completes the two ends in place and returns the length. Returns 0 after reporting two
// conflicting spaces, and -1 without a message when must_be_range is set and an end is missing.
// With both ends given a valid length is at least 1, so callers can tell these apart.
long mon_evaluate_address_range(unsigned int *start, unsigned int *end, bool must_be_range,
                                unsigned int default_len)
{
    const MEMSPACE def = mon_state.default_space;
    const int s_mem = mon_addr_space(*start);
    const int e_mem = mon_addr_space(*end);
    if (mon_addr_present(*start) && mon_addr_present(*end)) {
        // Two ends naming two spaces cannot be one range.
        if (s_mem != e_default_space && e_mem != e_default_space && s_mem != e_mem) {
            mon_out("Invalid memspace!\n");
            return 0;
        }
        // A space named at one end holds for both; if neither names one, the default space is
        // used.
        const int mem = s_mem != e_default_space ? s_mem : (e_mem != e_default_space ? e_mem : def);
        *start = mon_new_addr(mem, mon_addr_loc(*start));
        *end = mon_new_addr(mem, mon_addr_loc(*end));
        return mon_range_length(*start, *end);
    }
    if (must_be_range) {
        return -1;
    }
    // A start without a space gets the default one, and a missing start continues at the dot
    // address of the default space.
    if (mon_addr_present(*start)) {
        if (s_mem == e_default_space) {
            *start = mon_new_addr(def, mon_addr_loc(*start));
        }
    } else {
        *start = mon_state.dot_addr[def];
    }
    if (!mon_addr_present(*end)) {
        *end = mon_addr_add(*start, static_cast<int>(default_len));
        return default_len;
    }
    *end = mon_new_addr(mon_addr_space(*start), mon_addr_loc(*end));
    return mon_range_length(*start, *end);
}

// ---- state and options ------------------------------------------------------------

int mon_cmdline_options_init(void)
{
    // Empties the cartridge hooks, so they have to be filled in after this call.
    mon_cart_cmd = mon_cart_hooks_t{};
    return cmdline_register_options(cmdline_options);
}

void mon_init(monitor_interface_t *maincpu_interface, monitor_interface_t *drive_interface_init[],
              mon_cpu_type_t **asmarray)
{
    // "-moncommands" may have stored these two already; the fresh mon_state would lose them.
    char *queued = mon_state.queued_playback;
    const int depth = mon_state.playback_depth;
    mon_state = mon_state_t{};
    mon_state.queued_playback = queued;
    mon_state.playback_depth = depth;
    mon_state.default_space = e_comp_space;
    mon_state.radix = MON_RADIX_HEX;
    mon_state.window_flag = 1;
    mon_state.asm_addr = MON_BAD_ADDR;
    mon_current_space = e_comp_space;
    for (int i = 0; i < NUM_MEMSPACES; i++) {
        mon_mask[i] = 0;
        load_queue[i].count = store_queue[i].count = 0;
    }
    loads_pending = stores_pending = 0;

    mon_state.mi[e_comp_space] = maincpu_interface;
    for (int d = 0; d < 4; d++) {
        mon_state.mi[e_disk8_space + d] = drive_interface_init != nullptr ? drive_interface_init[d] : nullptr;
    }
    // Only the 6502 type exists here; a space has it when its CPU offers
    // 6502 registers.
    mon_cpu_type_t *type_6502 = nullptr;
    // The array ends with a null pointer, and a null array leaves every space without a CPU type.
    for (int i = 0; asmarray != nullptr && asmarray[i] != nullptr; i++) {
        if (asmarray[i]->cpu_type == 0) {
            type_6502 = asmarray[i];
        }
    }
    for (MEMSPACE mem = e_comp_space; mem <= e_disk11_space; mem++) {
        monitor_interface_t *mi = mon_state.mi[mem];
        mon_state.cpu[mem] = (mi != nullptr && mi->cpu_regs != nullptr) ? type_6502 : nullptr;
        mon_state.dot_addr[mem] = mon_new_addr(mem, 0);
    }
    // Lets code that looks up the CPU of the default space find the computer's.
    mon_state.cpu[e_default_space] = mon_state.cpu[e_comp_space];

    // Must come before the initial breakpoint is set, or that would be deleted too.
    mon_checkpoint_free_all();
    mon_labels_clear_all();
    record_close(true);
    if (initbreak >= 0) {
        mon_breakpoint_set(mon_new_addr(e_default_space, static_cast<unsigned int>(initbreak)), MON_BAD_ADDR,
                           0, 0, 0, 0);
    }
    // Runs last, because the commands in the file may use the interfaces, checkpoints and labels
    // prepared above.
    if (mon_state.queued_playback != nullptr) {
        mon_playback_queued();
        // The start-up file runs outside any session: a leave request from
        // it ("x", "g") must not end the first real session at once.
        if (mon_state.exit_request == 2) {
            exit(0);
        }
        mon_state.exit_request = 0;
    }
}

// Frees what a session leaves behind and resets the pointers, so a later mon_init doesn't meet
// freed memory. A recording still open is kept, and the initial breakpoint is forgotten.
void mon_shutdown(void)
{
    mon_checkpoint_free_all();
    mon_labels_clear_all();
    record_close(true);
    lib_free(mon_state.queued_playback);
    mon_state.queued_playback = nullptr;
    lib_free(last_line);
    last_line = nullptr;
    out_buffer.clear();
    out_buffer.shrink_to_fit();
    initbreak = -1;
}

// ---- output and memory access -------------------------------------------------------

void mon_out(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    char *text = lib_vsprintf_alloc(format, ap);
    va_end(ap);
    if (console_buffers()) {
        const size_t len = strlen(text);
        // Makes room by printing what is held: with 9990 characters waiting, a text of 20 would
        // exceed the limit of 10000. Without a console the flush leaves the buffer as it is, and
        // the new text is dropped if it still doesn't fit.
        if (out_buffer.size() + len > OUT_LIMIT) {
            mon_flush();
        }
        if (out_buffer.size() + len <= OUT_LIMIT) {
            out_buffer += text;
        }
    } else {
        // Older buffered text has to go out first to keep the order.
        mon_flush();
        print_text(text);
    }
    lib_free(text);
}

// Without a console the text stays in the buffer, so messages from before a session appear when
// mon_enter flushes.
void mon_flush(void)
{
    if (console != nullptr && !out_buffer.empty()) {
        print_text(out_buffer.c_str());
        out_buffer.clear();
    }
}

// Hands the waiting text to the caller and leaves the buffer empty, so it isn't printed again by a
// later flush.
std::string mon_take_output(void)
{
    std::string s;
    s.swap(out_buffer);
    return s;
}

// Also refuses e_default_space: callers have to resolve it to a real space first. It prints the
// message itself, so they just return.
int mon_memspace_usable(MEMSPACE mem)
{
    if (mem < e_comp_space || mem > e_disk11_space || mon_state.mi[mem] == nullptr) {
        mon_out("True drive emulation not supported for this machine.\n");
        return 0;
    }
    return 1;
}

// Reads through the bank selected for the space. An unusable space gives 0, which can't be told
// from a stored zero.
uint8_t mon_get_mem_val(MEMSPACE mem, unsigned int loc)
{
    if (!mon_memspace_usable(mem)) {
        return 0;
    }
    monitor_interface_t *mi = mon_state.mi[mem];
    return mon_bank_get(mi, mi->current_bank, loc);
}

// Falls back to the real read when the interface has no bank_peek, even with "sidefx" off. The
// location is cut to 16 bits, so $10000 reads $0000.
uint8_t mon_bank_get(monitor_interface_t *mi, int bank, unsigned int loc)
{
    // Without "sidefx" the monitor only looks: a chip register shows its
    // value and status without being acknowledged.
    const bool look = !mon_state.sidefx && mi->bank_peek != nullptr;
    return (look ? mi->bank_peek : mi->bank_read)(bank, static_cast<uint16_t>(loc), mi->context);
}

// The "sidefx" setting isn't consulted here: a store goes to the bank's real store function.
void mon_set_mem_val(MEMSPACE mem, unsigned int loc, uint8_t value)
{
    if (!mon_memspace_usable(mem)) {
        return;
    }
    monitor_interface_t *mi = mon_state.mi[mem];
    mi->bank_store(mi->current_bank, static_cast<uint16_t>(loc), value, mi->context);
}

// Does no more than set a flag; a long command has to poll mon_abort_requested and stop by itself.
void mon_abort(void)
{
    abort_requested = 1;
}

int mon_abort_requested(void)
{
    return abort_requested;
}

void mon_abort_clear(void)
{
    abort_requested = 0;
}

// ---- entering and leaving -----------------------------------------------------------

void mon_enter(unsigned int)
{
    // A window_flag of 0 means the last session closed its console, so a new one is opened;
    // otherwise the suspended one is resumed. Setting it to 1 makes suspending the default on
    // leaving.
    console = mon_state.window_flag == 0 ? ui_monitor_console_open() : ui_monitor_console_resume();
    mon_state.window_flag = 1;
    archdep_monitor_sigint_install();
    // From here on push_watch ignores accesses, which covers the memory reads of the commands
    // below.
    mon_state.inside = 1;
    vsync_restart_speed_measurement();
    ui_monitor_notify_change(nullptr);
    // Whatever stopped the machine ends a step in progress: its count
    // and nesting belong to instructions the user no longer follows.
    cancel_stepping();

    for (MEMSPACE mem = e_comp_space; mem <= e_disk11_space; mem++) {
        if (mon_state.mi[mem] != nullptr) {
            mon_state.dot_addr[mem] = mon_new_addr(mem, pc_of(mem));
        }
    }
    monitor_interface_t *caller = mon_state.mi[mon_current_space];
    if (mon_current_space == e_comp_space && caller != nullptr && caller->get_line_cycle != nullptr) {
        unsigned int line = 0;
        unsigned int cycle = 0;
        // Stays -1 when the machine reports no half cycle, and the banner then leaves it out.
        int half = -1;
        caller->get_line_cycle(&line, &cycle, &half);
        if (half == -1) {
            mon_out("\n** Monitor %03u %03u\n", line, cycle);
        } else {
            mon_out("\n** Monitor %03u %03u %i\n", line, cycle, half);
        }
    } else {
        mon_out("\n** Monitor\n");
    }
    if (mon_state.disassemble_on_entry) {
        const MEMSPACE mem = mon_current_space;
        if (mon_memspace_usable(mem)) {
            mon_disassemble_line(mem, mon_addr_loc(mon_state.dot_addr[mem]));
        }
    }
    mon_state.disassemble_on_entry = 0;

    // May be set before the first pass, by the command of a checkpoint; then no line is read.
    while (mon_state.exit_request == 0) {
        char *prompt;
        if (mon_state.asm_mode) {
            prompt = lib_sprintf_alloc(".%04x  ", mon_addr_loc(mon_state.asm_addr));
        } else {
            const MEMSPACE def = mon_state.default_space;
            prompt = lib_sprintf_alloc("(%s:$%04x) ", mon_memspace_prefix[def],
                                       mon_addr_loc(mon_state.dot_addr[def]));
        }
        mon_flush();
        char *line = ui_monitor_get_line(prompt);
        lib_free(prompt);
        if (line == nullptr) {
            // End of the console's input: nothing more can be typed, so
            // the session ends as "quit" would.
            mon_out("\n");
            mon_flush();
            mon_state.exit_request = 2;
            break;
        }
        // In assembly mode an empty line has its own meaning and must reach the parser.
        if (line[0] == '\0' && !mon_state.asm_mode) {
            lib_free(line);
            if (last_line == nullptr) {
                continue;
            }
            // A copy, since last_line is freed below, before this line takes its place.
            line = lib_strdup(last_line);
        }
        // Written before the line runs, so the command that ends a recording is in the file as
        // well. A repeated line is written out in full, not as an empty one.
        if (record_file != nullptr && fprintf(record_file, "%s\n", line) < 0) {
            mon_out("Error while recording commands. Output file closed.\n");
            record_close(false);
        }
        mon_parse_and_execute(line);
        // The parser has returned by now, so the queued file isn't run from within it.
        if (mon_state.queued_playback != nullptr) {
            mon_playback_queued();
        }
        lib_free(last_line);
        last_line = line;
        mon_abort_clear();
        ui_monitor_notify_change(nullptr);
    }
    mon_flush();

    mon_state.inside = 0;
    vsync_restart_speed_measurement();
    // 2 ends the process; any other value lets the machine go on.
    if (mon_state.exit_request-- == 2) {
        exit(0);
    }
    mon_state.exit_request = 0;
    archdep_monitor_sigint_restore();
    if (console != nullptr && console->console_can_stay_open == 0) {
        mon_state.window_flag = 1;
    }
    // 0 closes the console, and the next mon_enter opens a new one.
    if (mon_state.window_flag == 0) {
        ui_monitor_console_close();
    } else {
        ui_monitor_console_suspend();
    }
    console = nullptr;
}

// ---- CPU hooks ------------------------------------------------------------------------

int mon_take_registers_changed(MEMSPACE mem)
{
    // Reading clears the mark, so one change is reported once.
    if (mem < 0 || mem >= NUM_MEMSPACES) {
        return 0;
    }
    const int changed = mon_state.registers_changed[mem];
    mon_state.registers_changed[mem] = 0;
    return changed;
}

// Counts down a step and enters the monitor at 0. In next mode with a count of 2, a JSR lowers the
// count to 1 and raises nesting to 1; the count then rests until the RTS brings nesting back to 0,
// and the instruction after the call makes it 0.
void mon_check_step(unsigned int)
{
    if (mon_state.step_count == 0) {
        return;
    }
    if (mon_state.nesting == 0) {
        mon_state.step_count--;
    }
    const MEMSPACE mem = mon_current_space;
    if (mon_state.next_mode) {
        // Keeps the opcode read below out of the watch queues.
        mon_state.inside = 1;
        const uint8_t op = mon_get_mem_val(mem, pc_of(mem));
        mon_state.inside = 0;
        // 6502 opcodes: $20 is JSR, $60 RTS and $40 RTI. RTI balances the level added by
        // mon_step_over_interrupt.
        if (op == 0x20) {
            mon_state.nesting++;
        } else if (op == 0x60 || op == 0x40) {
            mon_state.nesting--;
        }
        // The routine in which the step began is returning, so the step ends here whatever its
        // count.
        if (mon_state.nesting < 0) {
            mon_state.step_count = 0;
            mon_state.nesting = 0;
        }
    }
    if (mon_state.step_count != 0) {
        return;
    }
    mon_mask[mem] &= ~MI_STEP;
    mon_state.disassemble_on_entry = 1;
    // Makes the prompt and the commands refer to the CPU that was stepped.
    mon_state.default_space = mem;
    if (mon_mask[mem] == 0 && mon_state.mi[mem] != nullptr && mon_state.mi[mem]->int_status != nullptr) {
        interrupt_clear_monitor(mon_state.mi[mem]->int_status);
    }
    mon_enter(pc_of(mem));
}

// Treats an interrupt handler like a subroutine in next mode. A plain step doesn't count levels
// and goes into the handler.
void mon_step_over_interrupt(void)
{
    if (mon_state.step_count != 0 && mon_state.next_mode) {
        mon_state.nesting++;
    }
}

unsigned int mon_watch_push_load(unsigned int addr, MEMSPACE mem)
{
    return push_watch(load_queue, &loads_pending, addr, mem);
}

unsigned int mon_watch_push_store(unsigned int addr, MEMSPACE mem)
{
    return push_watch(store_queue, &stores_pending, addr, mem);
}

// The two flags spare a walk through the queues of all spaces when nothing was accessed. Loads are
// checked before stores, and either check can open a session.
void mon_check_watch_queues(unsigned int)
{
    if (loads_pending) {
        check_queue(load_queue, 0);
        loads_pending = 0;
    }
    if (stores_pending) {
        check_queue(store_queue, 1);
        stores_pending = 0;
    }
}

// ---- command recording -------------------------------------------------------------------

void mon_record_start(const char *name)
{
    if (record_file != nullptr) {
        mon_out("Recording already in progress. Use 'stop' to end recording.\n");
        return;
    }
    char *tmp = nullptr;
    FILE *f = util_open_temp_beside(name, &tmp);
    if (f == nullptr) {
        mon_out("Cannot create `%s'.\n", name);
        return;
    }
    // Set only once the file is open, so a failed start leaves no recording half begun.
    record_file = f;
    record_name = lib_strdup(name);
    record_tmp_name = tmp;
}

void mon_record_stop(void)
{
    if (record_file == nullptr) {
        mon_out("No file is currently being recorded.\n");
        return;
    }
    // Printed first, because record_close frees the name.
    mon_out("Closed file %s.\n", record_name);
    record_close(true);
}

// ---- records for other subsystems --------------------------------------------------------

monitor_interface_t *mon_interface_new(void)
{
    return lib_new_array<monitor_interface_t>(1);
}

// Frees the record itself, not what its pointers refer to.
void mon_interface_destroy(monitor_interface_t *mi)
{
    lib_free(mi);
}

// Ignores anything but a real space, because default_space is used as an index for the dot address
// and the prompt.
void mon_set_default_memspace(MEMSPACE mem)
{
    if (mem >= e_comp_space && mem <= e_disk11_space) {
        mon_state.default_space = mem;
    }
}

// Takes an index, not a device number: 0 gives drive 8 and 3 gives drive 11, while 8 gives
// e_default_space.
MEMSPACE mon_memspace_of_drive(int drive)
{
    return (drive >= 0 && drive < 4) ? e_disk8_space + drive : e_default_space;
}

void mon_ioreg_add_list(mon_ioreg_list_t **list, const char *name, unsigned int start, unsigned int end)
{
    assert(start <= 0xFFFF && end <= 0xFFFF);
    size_t n = 0;
    if (*list != nullptr) {
        // The list is one array in which next is a flag meaning "another entry follows", not a
        // pointer. With two entries the loop stops at n = 2; the second is then flagged and the
        // new one goes to index 2.
        for (n = 1; (*list)[n - 1].next; n++) {
        }
        (*list)[n - 1].next = 1;
    }
    // The array may move, so pointers into the old one are invalid after this call.
    auto *grown = static_cast<mon_ioreg_list_t *>(lib_realloc(*list, (n + 1) * sizeof(mon_ioreg_list_t)));
    grown[n] = mon_ioreg_list_t{name, start, end, 0};
    *list = grown;
}
