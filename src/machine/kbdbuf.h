/*
 * kbdbuf.h - text typed into the KERNAL's keyboard buffer.
 */
#pragma once

int kbdbuf_cmdline_options_init(void);
void kbdbuf_init(int location, int plocation, int size, unsigned long mincycles);
void kbdbuf_shutdown(void);
int kbdbuf_feed(const char *text);
int kbdbuf_is_empty(void);
