/*
 * kernalrev.h - the table of KERNAL revision differences, read from the
 * system file "kernalrev".
 *
 * The maker's bytes of each revision are not part of the program; the user
 * supplies them in a text file found along the system-file search path:
 *
 *   # comment up to the end of the line
 *   E535 1            address (hex) and byte count N (decimal, 1-255)
 *   0E 0E 06 01       then 4 x N hex bytes: variant 0, 1, 2, 3 in turn
 *
 * Variants make revision 0, 3, 67 and 100 in this order. Records may
 * spread their bytes over any number of lines; every record must lie
 * inside $E000-$FFFF.
 */
#pragma once

#include <cstdint>

#define KERNALREV_FILE_NAME "kernalrev"
#define KERNALREV_VARIANTS 4

typedef struct kernalrev_record_s {
    uint16_t address;
    unsigned int count;
    uint8_t *bytes;             // KERNALREV_VARIANTS * count, variant by variant
} kernalrev_record_t;

typedef struct kernalrev_table_s {
    kernalrev_record_t *records;
    unsigned int num_records;
} kernalrev_table_t;

// Parses the text of a patch file. 0, or -1 with *error_line set to the
// line of the first fault (0 for a file without records); the table is
// then empty.
int kernalrev_parse(const char *text, kernalrev_table_t *table, int *error_line);
// Loads "kernalrev" along the search path. 0; -1 when missing (*missing
// set) or malformed (an error is logged).
int kernalrev_load(kernalrev_table_t *table, int *missing);
void kernalrev_free(kernalrev_table_t *table);
