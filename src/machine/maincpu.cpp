/*
 * maincpu.cpp - the computer's 6510: clock, registers and interrupt status.
 */
#include "machine/maincpu.h"

uint32_t maincpu_clk;
int maincpu_rmw_flag;
uint32_t last_opcode_info;
maincpu_regs_t maincpu_regs;
uint32_t maincpu_fetch_pc;
interrupt_status_t *maincpu_int_status;
alarm_context_t *maincpu_alarm_context;
clkguard_t *maincpu_clk_guard;

void maincpu_int_status_alloc(void)
{
    maincpu_int_status = interrupt_status_new();
}

void maincpu_int_status_init(void)
{
    interrupt_status_init(maincpu_int_status, &last_opcode_info);
}

void maincpu_int_status_free(void)
{
    interrupt_status_destroy(maincpu_int_status);
    maincpu_int_status = nullptr;
}
