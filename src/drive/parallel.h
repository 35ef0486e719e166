/*
 * parallel.h - the parallel cable between the user port and the drives.
 */
#pragma once

#include <cstdint>

void parallel_cable_cpu_execute(void);
void parallel_cable_cpu_pulse(void);
uint8_t parallel_cable_cpu_read(void);
void parallel_cable_cpu_undump(uint8_t data);
void parallel_cable_cpu_write(uint8_t data);
