/*
 * fmopl.h - the FM synthesis chips YM3526 and YM3812: nine two-operator
 * channels (or six and five rhythm voices), two timers with their status
 * flags, and the YM3812's four waveforms. One object per chip, made for a
 * chip clock and an output rate; it renders mono 16-bit samples.
 *
 * Port 0 (even ports) latches the register number on write and reads the
 * status register; port 1 (odd ports) writes the latched register and
 * reads 255.
 */
#pragma once

#include <cstdint>

typedef struct fm_opl_s fm_opl_t;

// NULL when the clock or rate is unusable or memory runs out.
fm_opl_t *ym3526_init(uint32_t clock, uint32_t rate);
void ym3526_shutdown(fm_opl_t *chip);
void ym3526_reset(fm_opl_t *chip);
void ym3526_write(fm_opl_t *chip, int port, uint8_t value);
uint8_t ym3526_read(fm_opl_t *chip, int port);
void ym3526_update_one(fm_opl_t *chip, int16_t *buffer, int count);

fm_opl_t *ym3812_init(uint32_t clock, uint32_t rate);
void ym3812_shutdown(fm_opl_t *chip);
void ym3812_reset(fm_opl_t *chip);
void ym3812_write(fm_opl_t *chip, int port, uint8_t value);
uint8_t ym3812_read(fm_opl_t *chip, int port);
void ym3812_update_one(fm_opl_t *chip, int16_t *buffer, int count);
