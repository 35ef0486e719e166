/*
 * t64.h - T64 tape archives: a directory of program files.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/log.h"
#include "storage/tapeimage.h"

#define T64_HDR_SIZE 64
#define T64_REC_SIZE 32
#define T64_HDR_NAME_LEN 24
#define T64_REC_CBMNAME_LEN 16

typedef struct t64_file_record_s {
    uint8_t entry_type;        // 1: a normal file
    uint8_t cbm_name[T64_REC_CBMNAME_LEN];
    uint8_t cbm_type;
    uint16_t start_addr;
    uint16_t end_addr;         // exclusive
    uint32_t contents;         // file offset of the data
} t64_file_record_t;

typedef struct t64_header_s {
    uint8_t magic[32];
    uint16_t version;
    uint16_t num_entries;      // maximum; 0 is read as 1
    uint16_t num_used;
    uint8_t description[T64_HDR_NAME_LEN];
} t64_header_t;

typedef struct t64_s {
    char *file_name;
    FILE *fd;
    t64_header_t header;
    t64_file_record_t *file_records;
    int current_file_number;   // -1 at first
    int current_file_seek_position;
} t64_t;

void t64_init(log_t log);
t64_t *t64_open(const char *name, unsigned int *read_only);
int t64_close(t64_t *t64);
int t64_seek_start(t64_t *t64);
int t64_seek_to_file(t64_t *t64, int file_number);
int t64_seek_to_next_file(t64_t *t64, unsigned int allow_rewind);
tape_file_record_t *t64_get_current_file_record(t64_t *t64);
// Bytes read, 0 at the end of the entry, -1 on error.
int t64_read(t64_t *t64, uint8_t *buf, size_t size);
void t64_get_header(t64_t *t64, uint8_t *name);
