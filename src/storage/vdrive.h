/*
 * vdrive.h - the virtual drive: CBM DOS at the level of files and channels.
 */
#pragma once

struct vdrive_s;
typedef struct vdrive_s vdrive_t;

void vdrive_init(void);
