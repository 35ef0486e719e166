/*
 * kbdbuf.h - text typed into the KERNAL's keyboard buffer.
 *
 * Characters are queued on the host side and copied straight into the
 * KERNAL's buffer in emulated memory whenever that buffer is empty, once
 * the start delay after a reset has passed ("-keybuf", autostart, the
 * monitor).
 */
#pragma once

#define KBDBUF_QUEUE_SIZE 0x4000

int kbdbuf_cmdline_options_init(void);
// Decodes "\xx" escapes (two hexadecimal digits) into the pending text.
void kbdbuf_parse_text(const char *text);
// buffer address, count-cell address, buffer size, start delay in cycles
// (0 disables the buffer); feeds a pending text.
void kbdbuf_init(int location, int plocation, int size, unsigned long mincycles);
void kbdbuf_shutdown(void);
// Queues the characters of text; -1 without change when the queue would
// overflow or the buffer is disabled.
int kbdbuf_feed(const char *text);
void kbdbuf_feed_escaped(const char *text);
// 1 when the KERNAL's buffer is empty.
int kbdbuf_is_empty(void);
// 1 when no queued text waits to be copied into it.
int kbdbuf_queue_is_empty(void);
// Copies the next characters into the KERNAL's buffer when it is empty.
void kbdbuf_flush(void);
