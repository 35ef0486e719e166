/*
 * mon_internal.h - what the monitor's own files share: the address
 * encoding, the module state, output, memory access and the command
 * language's entry points. Not for other subsystems.
 */
#pragma once

#include <cstdint>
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

// Checkpoint operations (add and print; the rest with the checkpoints).
int mon_breakpoint_set(unsigned int start, unsigned int end, int trace, int watch_load, int watch_store,
                       int temporary);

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
