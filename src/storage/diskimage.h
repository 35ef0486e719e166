/*
 * diskimage.h - the disk image layer (D64, D71, D81, D67, D80, D82, G64).
 */
#pragma once

struct disk_image_s;
typedef struct disk_image_s disk_image_t;

int diskimage_resources_init(void);
int diskimage_cmdline_options_init(void);
void diskimage_init(void);
