/*
 * tape.h - the tape layer: TAP and T64 images on the tape unit (1).
 */
#pragma once

struct snapshot_s;
struct tape_init_s;      // the machine's KERNAL addresses and tape traps

int tape_init(const struct tape_init_s *init);
void tape_shutdown(void);
int tape_image_attach(unsigned int unit, const char *name);
int tape_image_detach_internal(unsigned int unit);
void tape_image_event_playback(unsigned int unit, const char *filename);
int tape_snapshot_write_module(struct snapshot_s *s, int save_image);
int tape_snapshot_read_module(struct snapshot_s *s);
