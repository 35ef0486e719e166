/*
 * tpi.h - the TPI chip of the IEEE-488 interface.
 */
#pragma once

struct tpi_context_s;
typedef struct tpi_context_s tpi_context_t;

// The TPI record the machine creates once at start-up.
tpi_context_t *tpi_context_new(void);
void tpi_init(tpi_context_t *tpi);
void tpi_core_reset(tpi_context_t *tpi);
void tpi_core_shutdown(tpi_context_t *tpi);
