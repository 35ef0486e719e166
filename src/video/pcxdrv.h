/*
 * pcxdrv.h - the PCX driver's line encoder, open for tests.
 */
#pragma once

#include <cstddef>
#include <cstdint>

// Run-length encodes width palette indexes into out (room for 2 * width
// bytes); returns the encoded length.
size_t pcx_encode_line(const uint8_t *line, unsigned int width, uint8_t *out);
