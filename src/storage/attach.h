/*
 * attach.h - attaching disk images to units 8 to 11.
 */
#pragma once

int attach_resources_init(void);
int attach_cmdline_options_init(void);
// Serial devices of units 0-11 and the virtual drives of units 8-11.
void attach_init(void);
void attach_shutdown(void);
// 0, or -1 (also while event playback runs).
int attach_disk_image(unsigned int unit, const char *name);
void attach_detach_all(void);
void attach_event_playback(unsigned int unit, const char *filename);
// The virtual drive record of a unit 8-11, or NULL.
struct vdrive_s *attach_get_vdrive(unsigned int unit);
