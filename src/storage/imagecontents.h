/*
 * imagecontents.h - directory listings of disk and tape images.
 *
 * A listing is read without attaching the image to a unit; the front end's
 * image browser shows its lines and autostart picks a file from it.
 */
#pragma once

struct image_contents_file_list_s;

typedef struct image_contents_file_list_s {
    char name[17];               // 0xA0 padding kept for disks
    char type[6];                // closed/open mark, type name, locked mark
    int size;                    // blocks
    struct image_contents_file_list_s *prev;
    struct image_contents_file_list_s *next;
} image_contents_file_list_t;

typedef struct image_contents_s {
    char name[17];               // the disk's or the tape's name
    char id[6];                  // the disk's ID bytes; empty for a tape
    int blocks_free;             // -1 when unknown
    image_contents_file_list_t *file_list;
} image_contents_t;

// The directory of a unit read over the serial bus, or NULL.
image_contents_t *imagecontents_read_from_bus(unsigned int unit);
void imagecontents_destroy(image_contents_t *contents);
// The listing of a disk image file, or NULL when it cannot be read.
image_contents_t *imagecontents_disk_read(const char *path);
// The listing of a tape image file, or NULL when it is none.
image_contents_t *imagecontents_tape_read(const char *path);
// '0 "NAME" ID' and one '%-5d "NAME" TYPE' line per file; new strings.
char *imagecontents_to_string(image_contents_t *contents, int convert_to_ascii);
char *imagecontents_file_to_string(image_contents_file_list_t *file, int convert_to_ascii);
