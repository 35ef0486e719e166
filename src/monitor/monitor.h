/*
 * monitor.h - what the CPUs, the memory map and the start-up need of the
 * machine-code monitor.
 *
 * Memory spaces: 0 default, 1 the computer, 2-5 drives 8-11, 6 none. Per
 * space the monitor arms bits the CPU loops check before every instruction:
 * MI_BREAK (breakpoints), MI_WATCH (watchpoints), MI_STEP (stepping).
 * Monitor addresses carry the memory space in bits 16-31.
 */
#pragma once

#include <cstdint>

struct maincpu_regs_t;
struct interrupt_status_t;
struct video_canvas_s;

enum {
    e_default_space = 0,
    e_comp_space = 1,
    e_disk8_space = 2,
    e_disk9_space = 3,
    e_disk10_space = 4,
    e_disk11_space = 5,
    e_invalid_space = 6,
    NUM_MEMSPACES = 6
};
typedef int MEMSPACE;

enum { MI_NONE = 0, MI_BREAK = 1, MI_WATCH = 2, MI_STEP = 4 };

// One block of chip registers for the I/O view, an entry of a growable
// array; next is 1 while another entry follows.
typedef struct mon_ioreg_list_s {
    const char *name;
    unsigned int start;
    unsigned int end;
    int next;
} mon_ioreg_list_t;

// What the monitor needs of one CPU, in this order.
typedef struct monitor_interface_s {
    struct maincpu_regs_t *cpu_regs;            // the 6502 registers, NULL for other CPUs
    void *z80_regs;                             // no Z80 in this system
    void *dtv_regs;                             // no 6502DTV in this system
    struct interrupt_status_t *int_status;      // the monitor pending bit lives here
    uint32_t *clk;
    int current_bank;                           // bank of the monitor's accesses
    const char **(*get_bank_list)(void);        // NULL-terminated; NULL without banks
    int (*get_bank_by_name)(const char *name);  // bank number or -1
    uint8_t (*bank_read)(int bank, uint16_t addr, void *context);
    uint8_t (*bank_peek)(int bank, uint16_t addr, void *context);
    void (*bank_store)(int bank, uint16_t addr, uint8_t byte, void *context);
    mon_ioreg_list_t *(*io_register_list)(void *context);   // new array or NULL
    void (*toggle_watchpoints)(int on, void *context);
    void (*refresh_fetch)(void *context);       // after a register change; may be NULL
    void (*get_line_cycle)(unsigned int *line, unsigned int *cycle, int *half_cycle);
    void *context;
} monitor_interface_t;

// One disassembled opcode's row.
typedef struct mon_opcode_info_s {
    const char *mnemonic;
    int addr_mode;
} mon_opcode_info_t;

// The operations of one CPU type, in this order.
typedef struct mon_cpu_type_s {
    int cpu_type;                               // 0 6502, 1 Z80, 2 6502DTV
    unsigned int (*addr_mode_size)(unsigned int mode);
    const mon_opcode_info_t *(*opcode_info)(uint8_t opcode);
    int (*assemble)(const char *mnemonic, unsigned int operand);
    unsigned int (*register_get)(int mem, int reg_id);
    void (*register_set)(int mem, int reg_id, unsigned int value);
    void (*register_print)(int mem);
    void *(*register_list_get)(int mem);
    void (*register_list_set)(void *list, int mem);
} mon_cpu_type_t;

// What the cartridge framework lends the monitor's attach, detach and
// freeze commands; cleared with the monitor's options, filled when the
// cartridge options are registered.
typedef struct mon_cart_hooks_s {
    int (*cartridge_attach_image)(int type, const char *filename);
    void (*cartridge_detach_image)(void);
    void (*cartridge_trigger_freeze)(void);
    void (*cartridge_trigger_freeze_nmi_only)(void);
} mon_cart_hooks_t;
extern mon_cart_hooks_t mon_cart_cmd;

struct checkpoint_list_s;
typedef struct checkpoint_list_s checkpoint_list_t;

extern int mon_mask[NUM_MEMSPACES];             // MI_* bits per memory space
extern MEMSPACE mon_current_space;              // the caller space: set by a CPU loop before its checks
extern checkpoint_list_t *mon_breakpoints[NUM_MEMSPACES];

typedef struct mon_watch_flags_s {
    int load;                                   // a load watchpoint in the computer's space
    int store;                                  // a store watchpoint in the computer's space
} mon_watch_flags_t;
extern mon_watch_flags_t mon_watch_flags;

// Registers "-moncommands" and "-initbreak". 0 / -1.
int mon_cmdline_options_init(void);
// Called once after the drives made their interfaces: drive_interface_init
// holds four entries (NULL for a drive without one), asmarray is
// NULL-terminated.
void mon_init(monitor_interface_t *maincpu_interface, monitor_interface_t *drive_interface_init[],
              mon_cpu_type_t **asmarray);
void mon_init_cpu_type_6502(mon_cpu_type_t *cpu_type);
void mon_shutdown(void);

// A zero-filled record for a drive CPU; freed by mon_interface_destroy.
monitor_interface_t *mon_interface_new(void);
void mon_interface_destroy(monitor_interface_t *mi);
// Drive index 0-3 -> memory space 2-5, anything else 0.
MEMSPACE mon_memspace_of_drive(int drive);

// The space commands use when none is named (a drive's JAM asks for its own).
void mon_set_default_memspace(MEMSPACE mem);

// Runs the interactive monitor until the user continues.
void mon_enter(unsigned int addr);
// The monitor's stop request (from the SIGINT handler while a command runs).
void mon_abort(void);
// Non-zero once mon_abort was called since the last mon_abort_clear.
int mon_abort_requested(void);
void mon_abort_clear(void);

int mon_check_checkpoint(MEMSPACE mem, unsigned int addr, checkpoint_list_t *list);
void mon_check_step(unsigned int pc);
void mon_check_watch_queues(unsigned int pc);
void mon_step_over_interrupt(void);
int mon_take_registers_changed(MEMSPACE mem);
// Queue a watched access; the address comes back (16 bits).
unsigned int mon_watch_push_load(unsigned int addr, MEMSPACE mem);
unsigned int mon_watch_push_store(unsigned int addr, MEMSPACE mem);
// Grows *list (NULL starts a new array, caller frees) by one entry.
void mon_ioreg_add_list(mon_ioreg_list_t **list, const char *name, unsigned int start, unsigned int end);

// The computer's canvas for the monitor's screen commands (window 0).
struct video_canvas_s *c64_get_canvas(int window);
