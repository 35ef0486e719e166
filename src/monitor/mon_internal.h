/*
 * mon_internal.h - what the monitor's own files share: the address
 * encoding, the module state, output, memory access and the command
 * language's entry points. Not for other subsystems.
 */
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/lib.h"
#include "monitor/monitor.h"

// ---- addresses ----------------------------------------------------------

constexpr unsigned int mon_new_addr(int mem, unsigned int loc)
{
    return (static_cast<unsigned int>(mem) << 16) | (loc & 0xFFFF);
}
constexpr int mon_addr_space(unsigned int a) { return static_cast<int>(a >> 16); }
constexpr unsigned int mon_addr_loc(unsigned int a) { return a & 0xFFFF; }
// The absent end of a range or an unset assembly address.
constexpr unsigned int MON_BAD_ADDR = mon_new_addr(e_invalid_space, 0);
constexpr bool mon_addr_present(unsigned int a) { return mon_addr_space(a) != e_invalid_space; }

// a + offset within 16 bits, same space; *wrapped (when given) := 1 on a wrap.
unsigned int mon_addr_add(unsigned int a, int offset, int *wrapped = nullptr);
// The range rule: an absent end means a == start; a wrapping range holds
// both ends.
bool mon_addr_in_range(unsigned int start, unsigned int end, unsigned int a);
// end - start + 1, 65,536 added when end lies below start.
long mon_range_length(unsigned int start, unsigned int end);

// Resolves the spaces of start and end (see the command language): the
// length of the range, -1 when a range was required and not given, 0 after
// "Invalid memspace!".
long mon_evaluate_address_range(unsigned int *start, unsigned int *end, bool must_be_range,
                                unsigned int default_len);

// ---- state ---------------------------------------------------------------

enum { MON_RADIX_HEX = 1, MON_RADIX_DEC = 2, MON_RADIX_OCT = 3, MON_RADIX_BIN = 4 };

struct mon_state_t {
    MEMSPACE default_space;
    int exit_request;               // 0 stay, 1 leave, 2 leave and end the program
    int inside;                     // accesses by the monitor are not watched
    int disassemble_on_entry;
    int window_flag;
    int radix;
    int sidefx;
    int asm_mode;
    unsigned int asm_addr;
    int yydebug;
    int step_count;
    int next_mode;
    int nesting;
    char *queued_playback;          // owned
    int playback_depth;
    unsigned int dot_addr[NUM_MEMSPACES];
    monitor_interface_t *mi[NUM_MEMSPACES];
    mon_cpu_type_t *cpu[NUM_MEMSPACES];
    int registers_changed[NUM_MEMSPACES];
};
extern mon_state_t mon_state;

extern const char *const mon_memspace_prefix[NUM_MEMSPACES + 1];
extern const char *const mon_memspace_name[NUM_MEMSPACES + 1];

// ---- output and memory ----------------------------------------------------

void mon_out(const char *format, ...) TELK_PRINTF(1, 2);
void mon_flush(void);
// Buffered output not yet printed (no console open): taken and cleared.
std::string mon_take_output(void);

// Reads through the space's current bank; a drive without its CPU says so
// and gives 0.
uint8_t mon_get_mem_val(MEMSPACE mem, unsigned int loc);
// A byte of a bank as the monitor reads it: through the interface's peek
// unless "sidefx" is on (or the interface has none).
uint8_t mon_bank_get(monitor_interface_t *mi, int bank, unsigned int loc);
void mon_set_mem_val(MEMSPACE mem, unsigned int loc, uint8_t value);
// 1 when the space has a CPU interface (else the message above is printed).
int mon_memspace_usable(MEMSPACE mem);

// ---- command language -------------------------------------------------------

// Scans, parses and executes one line (without its newline).
void mon_parse_and_execute(const char *line);
// Plays the queued command file back (and any file queued by its lines).
void mon_playback_queued(void);
// Queues a command file: 0, or -1 beyond the nesting limit.
int mon_playback_queue(const char *name);
void mon_help(const char *command);
void mon_memory_display(int radix, unsigned int start, unsigned int end);

// ---- checkpoints ----------------------------------------------------------------

// A condition: a leaf (op 0) holds a number or a register, an operator node
// compares or combines its two children.
enum {
    MON_COND_LEAF, MON_COND_EQ, MON_COND_NE, MON_COND_GT, MON_COND_LT, MON_COND_GE, MON_COND_LE,
    MON_COND_AND, MON_COND_OR
};
struct mon_cond_node_t {
    int op;
    int value;
    unsigned int reg;               // memspace << 16 | register id
    int is_reg;
    int is_paren;                   // printing only
    mon_cond_node_t *left;
    mon_cond_node_t *right;
};

struct mon_checkpoint_t {
    int number;
    unsigned int start;
    unsigned int end;
    int hit_count;
    int ignore_count;
    mon_cond_node_t *condition;     // owned, or NULL
    char *command;                  // owned, or NULL
    int trace;
    int enabled;
    int watch_load;
    int watch_store;
    int temporary;
};

// Adds a checkpoint (ranges resolved with a default length of 0); its
// number. mon_breakpoint_set prints it as well.
int mon_checkpoint_add(unsigned int start, unsigned int end, int trace, int watch_load, int watch_store,
                       int temporary, int print);
int mon_breakpoint_set(unsigned int start, unsigned int end, int trace, int watch_load, int watch_store,
                       int temporary);
mon_checkpoint_t *mon_checkpoint_find(int number);
void mon_checkpoint_switch(int number, int state);
void mon_checkpoint_set_ignore_count(int number, int count);
// Takes the tree (freed when the number is unknown).
void mon_checkpoint_set_condition(int number, mon_cond_node_t *cond);
void mon_checkpoint_set_command(int number, const char *command);
void mon_checkpoint_print(const mon_checkpoint_t *cp);
void mon_checkpoint_list(void);
// -1 deletes every checkpoint.
void mon_checkpoint_delete(int number);
// Frees every checkpoint (at shutdown and re-initialisation).
void mon_checkpoint_free_all(void);
// The watch lists of a space for the watch-queue check.
checkpoint_list_t *mon_watch_list(MEMSPACE mem, int store);

int mon_cond_evaluate(mon_cond_node_t *node);
void mon_cond_print(const mon_cond_node_t *node);
void mon_cond_free(mon_cond_node_t *node);

// ---- commands ------------------------------------------------------------------------

// The bytes of "fill", "hunt" and ">": mask 0xFF where a byte counts, 0
// for a wildcard.
constexpr int MON_PATTERN_MAX = 256;
struct mon_pattern_t {
    uint8_t value[MON_PATTERN_MAX];
    uint8_t mask[MON_PATTERN_MAX];
    int len;
};
extern mon_pattern_t mon_pattern;

void mon_registers_print(MEMSPACE mem);
// Sets a register of the default space's CPU.
void mon_register_set(int reg_id, unsigned int value);
// "step" / "next" (given: a count was typed) and "return": arm the
// caller's stepping and leave.
void mon_step(int count, int given, int next);
void mon_return(void);
void mon_move(unsigned int start, unsigned int end, unsigned int dest);
void mon_compare(unsigned int start, unsigned int end, unsigned int dest);
void mon_fill(unsigned int start, unsigned int end);
void mon_hunt(unsigned int start, unsigned int end);
void mon_enter_data(unsigned int addr);
void mon_convert(long value);
// raw: "bload" / "bsave" (no two-byte load address).
void mon_load(const char *name, int device, unsigned int addr, int raw);
void mon_save(const char *name, int device, unsigned int start, unsigned int end, int raw);
void mon_screenshot(const char *name, int format);
// 0 soft, 1 hard (both leave the monitor), 8-11 that drive's CPU.
void mon_reset(int type);
void mon_resource_get(const char *name);
void mon_resource_set(const char *name, const char *value);
void mon_dump(const char *name);
void mon_undump(const char *name);
void mon_pwd(void);
void mon_cd(const char *path);
void mon_dir(const char *path);
void mon_keybuf(const char *text);
void mon_tapectrl(int command);
void mon_cartfreeze(void);
// Devices 8-11 disk images, 1 the tape, 32 the cartridge.
void mon_attach(const char *name, int device);
void mon_detach(int device);
// Unit 8's disk: one block into memory (or listed without an address) and back.
void mon_block_read(int track, int sector, unsigned int addr);
void mon_block_write(int track, int sector, unsigned int addr);
// "@": a command for unit 8's command channel (empty: only its answer).
void mon_drive_command(const char *text);
void mon_screen(void);
void mon_io(void);
// Lists the banks (name NULL) or selects one.
void mon_bank(MEMSPACE mem, const char *name);
void mon_backtrace(void);
// "i" (PETSCII) and "ii" (screen codes); "mc" and "ms".
void mon_text_display(unsigned int start, unsigned int end, int screen_codes);
void mon_bitmap_display(unsigned int start, unsigned int end, int sprite);
// Command recording: "record" and "stop".
void mon_record_start(const char *name);
void mon_record_stop(void);

// ---- labels -------------------------------------------------------------------------

// Names keep their leading dot; ".PC" is the current PC and cannot be
// defined. Memory space 0 stands for the default space.
int mon_label_add(MEMSPACE mem, unsigned int addr, const char *name);
int mon_label_find(MEMSPACE mem, const char *name, unsigned int *addr);
// The newest name of an address, or NULL.
const char *mon_label_name(MEMSPACE mem, unsigned int addr);
void mon_label_delete(MEMSPACE mem, const char *name);
void mon_labels_show(MEMSPACE mem);
void mon_labels_clear_all(void);
// One label file line "al [space:]address .name": 0, or -1 for anything
// else (*mem 0 when the line names no space).
int mon_label_parse_line(const char *text, MEMSPACE *mem, unsigned int *addr, std::string *name);
// Adds the file's labels (lines without a space go to mem); every other
// line is reported and skipped, never executed. The number skipped.
int mon_labels_read(FILE *f, const char *name, MEMSPACE mem);
void mon_labels_load(MEMSPACE mem, const char *name);
void mon_labels_save(MEMSPACE mem, const char *name);

// ---- assembler and disassembler ---------------------------------------------

// 6502 addressing modes; an assembler operand is (mode << 16) | value.
enum {
    ASM_ADDR_MODE_IMPLIED, ASM_ADDR_MODE_ACCUMULATOR, ASM_ADDR_MODE_IMMEDIATE, ASM_ADDR_MODE_ZERO_PAGE,
    ASM_ADDR_MODE_ZERO_PAGE_X, ASM_ADDR_MODE_ZERO_PAGE_Y, ASM_ADDR_MODE_ABSOLUTE, ASM_ADDR_MODE_ABSOLUTE_X,
    ASM_ADDR_MODE_ABSOLUTE_Y, ASM_ADDR_MODE_ABS_INDIRECT, ASM_ADDR_MODE_INDIRECT_X, ASM_ADDR_MODE_INDIRECT_Y,
    ASM_ADDR_MODE_RELATIVE, ASM_ADDR_MODE_COUNT
};
// Marks an immediate operand that does not fit a byte.
constexpr unsigned int ASM_OPERAND_TOO_LARGE = 1u << 31;
// Lines shown by "disass" without an end address.
constexpr int MON_DISASSEMBLE_LINES = 20;

// Fills the opcode table, lengths and assembler of the 6502 CPU type.
void mon_init_cpu_type_6502_asm(mon_cpu_type_t *cpu_type);
// Bytes, mnemonic and operand of the instruction at loc; its length.
std::string mon_disassemble_text(MEMSPACE mem, unsigned int loc, unsigned int *length);
// Prints one disassembly line; the instruction's length.
unsigned int mon_disassemble_line(MEMSPACE mem, unsigned int loc);
// "disass": from start (default the dot address) to end (default a fixed
// number of lines); the dot address follows the last instruction.
void mon_disassemble_lines(unsigned int start, unsigned int end);
