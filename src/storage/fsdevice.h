/*
 * fsdevice.h - the file-system drive: a host directory as a disk unit.
 *
 * Units 8 to 11 serve the files of their directory (raw or P00 host
 * files, the first program of a tape image named by its host name), a "$"
 * listing and a few DOS commands. Every name the computer sends stays
 * inside the unit's directory; CD moves a per-unit current directory
 * below it and never the process's.
 */
#pragma once

#include <cstdint>

struct vdrive_s;
struct cbmdos_cmd_parse_s;

int fsdevice_resources_init(void);
void fsdevice_resources_shutdown(void);
int fsdevice_cmdline_options_init(void);
void fsdevice_init(void);
void fsdevice_shutdown(void);

// Registers the unit (8-11) on the serial device table with the six
// operations below; the unit shows error 73. 0, or 1 when refused.
int fsdevice_attach(unsigned int unit, const char *name);

// The device operations (context: the unit's virtual drive record, for its
// unit number and memory-read buffer). Status 0, 0x40 end of data (with the
// last byte), 2 failure (the error is on channel 15), 0x80 no unit.
int fsdevice_open(struct vdrive_s *vdrive, const uint8_t *name, unsigned int length, unsigned int secondary,
                  struct cbmdos_cmd_parse_s *parse);
int fsdevice_read(struct vdrive_s *vdrive, uint8_t *data, unsigned int secondary);
int fsdevice_write(struct vdrive_s *vdrive, uint8_t data, unsigned int secondary);
int fsdevice_close(struct vdrive_s *vdrive, unsigned int secondary);
// Channel 15: runs the command written to it.
void fsdevice_flush(struct vdrive_s *vdrive, unsigned int secondary);

// The directory the unit serves files from now (absolute; CD moves it
// below "FSDevice%iDir"), or NULL (logged) for a unit outside 8-11.
const char *fsdevice_get_path(unsigned int unit);
// Sets "FSDevice%iDir" of the unit; other units are refused (logged).
void fsdevice_set_directory(const char *path, unsigned int unit);
