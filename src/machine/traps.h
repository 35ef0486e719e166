/*
 * traps.h - KERNAL traps: emulator routines in place of ROM routines.
 *
 * A trap replaces the first byte of a KERNAL routine with the opcode $02
 * (a JAM on the real 6510). When the CPU meets it, traps_handler finds the
 * registered trap at the program counter and runs the emulator's routine
 * instead. The setting "VirtualDevices" puts all registered traps into the
 * ROM or takes them out. Owners (serial bus, tape) keep constant tables of
 * trap_t rows; a row whose name is NULL ends a table.
 */
#pragma once

#include <cstdint>

typedef struct trap_s {
    const char *name;                             // used in messages
    uint16_t address;                             // the patched instruction
    uint16_t resume_address;                      // where the CPU goes on after a served call
    uint8_t check[3];                             // unpatched bytes at address .. address + 2
    int (*func)(void);                            // non-zero: served; 0: run the ROM routine
    uint8_t (*readfunc)(uint16_t addr);           // reads the ROM as the CPU executes it
    void (*storefunc)(uint16_t addr, uint8_t value);
} trap_t;

// The trap opcode.
#define TRAP_OPCODE 0x02

int traps_resources_init(void);                  // "VirtualDevices"
int traps_cmdline_options_init(void);            // "-virtualdev", "+virtualdev"
void traps_init(void);                           // opens the log "Traps"
void traps_shutdown(void);                       // frees the list

// Registers a trap (newest first) and installs it when "VirtualDevices" is
// on; a failed installation is only logged. Always 0.
int traps_add(const trap_t *trap);
// Unregisters the newest trap at the same address and uninstalls it when
// "VirtualDevices" is on. -1 when none is registered there.
int traps_remove(const trap_t *trap);

// Run by the CPU loop on the opcode $02 with the registers exported in
// maincpu_regs. -1: no trap at the PC (a JAM). 0: the trap served the call
// and maincpu_regs.pc is its resume address. Otherwise the unpatched bytes
// (opcode | operand low << 8 | operand high << 16) the CPU executes instead.
int traps_handler(void);

// Setter of "VirtualDevices": installs every trap on 0 -> non-zero,
// removes every trap on non-zero -> 0. Always 0.
int traps_set_virtual_devices(int value, void *param);
// The current value of "VirtualDevices".
int traps_get_virtual_devices(void);
