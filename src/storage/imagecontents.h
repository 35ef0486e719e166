/*
 * imagecontents.h - directory listings of disk and tape images.
 */
#pragma once

struct image_contents_s;
typedef struct image_contents_s image_contents_t;

// The directory of a unit read over the serial bus, or NULL.
image_contents_t *imagecontents_read_from_bus(unsigned int unit);
void imagecontents_destroy(image_contents_t *contents);
