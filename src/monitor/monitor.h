/*
 * monitor.h - what the CPUs, the memory map and the start-up need of the
 * machine-code monitor.
 *
 * Memory spaces: 0 default, 1 the computer, 2-5 drives 8-11. Per space the
 * monitor arms bits the CPU loops check before every instruction:
 * MI_BREAK (breakpoints), MI_WATCH (watchpoints), MI_STEP (stepping).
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
    NUM_MEMSPACES = 6
};
typedef int MEMSPACE;

enum { MI_NONE = 0, MI_BREAK = 1, MI_WATCH = 2, MI_STEP = 4 };

// A block of chip registers for the I/O view.
typedef struct mon_ioreg_list_s {
    const char *name;
    unsigned int start;
    unsigned int end;
    struct mon_ioreg_list_s *next;
} mon_ioreg_list_t;

// What the monitor needs of one CPU, in this order.
typedef struct monitor_interface_s {
    struct maincpu_regs_t *cpu_regs;            // the computer's exported registers
    void *cpu_other_regs;                       // other CPU types: empty
    void *cpu_other_regs2;
    struct interrupt_status_t *int_status;
    uint32_t *clk;
    int current_bank;
    const char **(*mem_bank_list)(void);
    int (*mem_bank_from_name)(const char *name);
    uint8_t (*mem_bank_read)(int bank, uint16_t addr, void *context);
    uint8_t (*mem_bank_peek)(int bank, uint16_t addr, void *context);
    void (*mem_bank_write)(int bank, uint16_t addr, uint8_t byte, void *context);
    mon_ioreg_list_t *(*mem_ioreg_list_get)(void *context);
    void (*toggle_watchpoints_func)(int value, void *context);
    void (*set_bank_base)(void *context);       // fetch refresh
    void (*get_line_cycle)(unsigned int *line, unsigned int *cycle, int *half_cycle);
    void *context;
} monitor_interface_t;

// The CPU-type record of the assembler and disassembler.
typedef struct monitor_cpu_type_s {
    int cpu_type;                               // 0: 6502
    unsigned int (*asm_addr_mode_get_size)(unsigned int mode, uint8_t p0, uint8_t p1, uint8_t p2);
    int (*mon_assemble_instr)(const char *opcode_name, unsigned int operand);
    unsigned int (*mon_register_get_val)(int mem, int reg_id);
    void (*mon_register_set_val)(int mem, int reg_id, uint16_t val);
    void (*mon_register_print)(int mem);
} monitor_cpu_type_t;

struct checkpoint_list_s;
typedef struct checkpoint_list_s checkpoint_list_t;

extern int mon_mask[NUM_MEMSPACES];             // MI_* bits per memory space
extern MEMSPACE mon_current_space;              // set by a CPU loop before its checks
extern checkpoint_list_t *mon_breakpoints[NUM_MEMSPACES];

typedef struct mon_watch_flags_s {
    int load;                                   // a load watchpoint in the computer's space
    int store;                                  // a store watchpoint in the computer's space
} mon_watch_flags_t;
extern mon_watch_flags_t mon_watch_flags;

int mon_cmdline_options_init(void);
void mon_init(monitor_interface_t *maincpu_interface, monitor_interface_t *drive_interface_init[],
              monitor_cpu_type_t **asmarray);
void mon_init_cpu_type_6502(monitor_cpu_type_t *cpu_type);
void mon_shutdown(void);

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
void mon_watch_push_load(unsigned int addr, MEMSPACE mem);
void mon_watch_push_store(unsigned int addr, MEMSPACE mem);
void mon_ioreg_add_list(mon_ioreg_list_t **list, const char *name, unsigned int start, unsigned int end);

// The computer's canvas for the monitor's screen commands (window 0).
struct video_canvas_s *c64_get_canvas(int window);
