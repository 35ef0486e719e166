/*
 * imagecontents.h - the directory of a disk image or the file list of a
 * tape image, read without attaching it to a unit, as a list with a text
 * form of each line (the image browser shows it, autostart picks a file
 * from it).
 */
#pragma once

#include <cstdint>

typedef struct image_contents_file_list_s {
    uint8_t name[17];    // 0xA0 padding kept for disks, then a zero byte
    char type[6];        // disk: ' '/'*', type name, '<'/' '; tape: ' '/'T', "PRG "/"SEQ "
    int size;            // blocks
    struct image_contents_file_list_s *prev;
    struct image_contents_file_list_s *next;
} image_contents_file_list_t;

typedef struct image_contents_s {
    uint8_t name[17];    // the disk name (0xA0 padding kept) or the tape's name
    uint8_t id[6];       // ID, 0xA0, DOS type; empty for a tape
    int blocks_free;     // -1 when unknown (tapes)
    image_contents_file_list_t *file_list;
} image_contents_t;

struct vdrive_s;

// An empty record with blocks_free -1.
image_contents_t *imagecontents_new(void);
// Frees the record and all its entries; NULL ignored.
void imagecontents_destroy(image_contents_t *contents);

// The directory of the disk image at path (opened read-only), or NULL when
// it cannot be opened as a disk image.
image_contents_t *imagecontents_disk_read(const char *path);
// The directory of the disk behind a virtual drive. A drive of units 8 to
// 11 stays as it is; any other (an internal drive) is closed afterwards.
image_contents_t *imagecontents_disk_read_image(struct vdrive_s *vdrive);
// The files of a tape image, or NULL when path is no tape image or the
// tape has no name.
image_contents_t *imagecontents_tape_read(const char *path);

// New text '0 "name" id'; with convert_to_ascii the PETSCII is made ASCII.
char *imagecontents_to_string(const image_contents_t *contents, int convert_to_ascii);
// New text '%-5d "name" type' with the name as a 16-character field.
char *imagecontents_file_to_string(const image_contents_file_list_t *file, int convert_to_ascii);
// A new copy of the name of file n (from 1), or NULL when n is 0 or beyond
// the list. The contents are destroyed in every case.
char *imagecontents_filename_by_number(image_contents_t *contents, unsigned int n);

// The directory of a unit read over the serial bus, or NULL.
image_contents_t *imagecontents_read_from_bus(unsigned int unit);
