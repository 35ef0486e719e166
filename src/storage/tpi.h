/*
 * tpi.h - the 6525 TPI (tri-port interface) of the IEEE-488 interface
 * cartridge: a generic chip core driven through hooks, and the
 * interface's hooks wiring port A to the bus handshake lines, port B to
 * the data lines and port C bit 3 to the EXROM line.
 */
#pragma once

#include <cstdint>

#include "core/log.h"

struct machine_context_s;
struct tpi_context_s;
typedef struct tpi_context_s tpi_context_t;

enum { TPI_PA, TPI_PB, TPI_PC, TPI_DDPA, TPI_DDPB, TPI_DDPC, TPI_CREG, TPI_AIR };
enum { TPI_I0 = 0x01, TPI_I1 = 0x02, TPI_I2 = 0x04, TPI_I3 = 0x08, TPI_I4 = 0x10 };

struct tpi_context_s {
    uint8_t c_tpi[8];        // PA, PB, PC (interrupt latch), DDRA, DDRB, DDRC (mask), CREG, AIR
    uint8_t irq_previous;    // last level of I0-I4 (set: high)
    uint8_t irq_stack;       // pending interrupts below the active one
    uint8_t last_read;
    uint8_t oldpa, oldpb, oldpc;
    uint8_t ca_state, cb_state;
    log_t log;
    char *myname;
    int irq_line;
    uint32_t *clk_ptr;
    int *rmw_flag;
    void *prv;
    void *context;
    void (*store_pa)(tpi_context_t *tpi, uint8_t byte);
    void (*store_pb)(tpi_context_t *tpi, uint8_t byte);
    void (*store_pc)(tpi_context_t *tpi, uint8_t byte);
    uint8_t (*read_pa)(tpi_context_t *tpi);
    uint8_t (*read_pb)(tpi_context_t *tpi);
    uint8_t (*read_pc)(tpi_context_t *tpi);
    void (*undump_pa)(tpi_context_t *tpi, uint8_t byte);
    void (*undump_pb)(tpi_context_t *tpi, uint8_t byte);
    void (*undump_pc)(tpi_context_t *tpi, uint8_t byte);
    void (*reset)(tpi_context_t *tpi);
    void (*set_ca)(tpi_context_t *tpi, int level);
    void (*set_cb)(tpi_context_t *tpi, int level);
    void (*set_int)(tpi_context_t *tpi, int line);
    void (*restore_int)(tpi_context_t *tpi, int line);
};

// Makes the machine's TPI ("TPI") with the interface's hooks and keeps it
// in the machine context.
void tpi_setup_context(struct machine_context_s *machine);
void tpi_init(tpi_context_t *tpi);
void tpi_core_reset(tpi_context_t *tpi);
void tpi_core_store(tpi_context_t *tpi, uint16_t reg, uint8_t byte);
uint8_t tpi_core_read(tpi_context_t *tpi, uint16_t reg);
void tpi_core_shutdown(tpi_context_t *tpi);
// Debug texts of the core, off at start.
void tpi_set_debug(int flag);

// I/O-2 of the IEEE-488 interface cartridge (register = address & 7).
void tpi_store(uint16_t addr, uint8_t byte);
uint8_t tpi_read(uint16_t addr);
// A register without the read's handshake or interrupt-stack push.
uint8_t tpi_peek(uint16_t addr);
