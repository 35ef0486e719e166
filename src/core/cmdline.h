/*
 * cmdline.h - command-line options.
 *
 * "-name" sets or enables, "+name" clears or disables. A row either sets a
 * setting (SET_RESOURCE) or calls a handler (CALL_FUNCTION). Options may be
 * abbreviated to a unique prefix, matched in registration order.
 */
#pragma once

#include <cstdint>

typedef int (*cmdline_func_t)(const char *arg, void *param);

enum { SET_RESOURCE = 0, CALL_FUNCTION = 1 };
enum { USE_PARAM_STRING = 0, USE_PARAM_ID = 1 };
enum { USE_DESCRIPTION_STRING = 0, USE_DESCRIPTION_ID = 1 };

typedef struct cmdline_option_s {
    const char *name;
    int type;
    int need_arg;
    cmdline_func_t set_func;
    void *extra_param;
    const char *resource_name;
    intptr_t resource_value;
    int use_param_name_id;
    int use_description_id;
    int param_name_trans;
    int description_trans;
    const char *param_name;
    const char *description;
} cmdline_option_t;

#define CMDLINE_LIST_END { nullptr, 0, 0, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, nullptr, nullptr }

int cmdline_init(void);
int cmdline_register_options(const cmdline_option_t *table);
int cmdline_parse(int *argc, char **argv);
void cmdline_show_help(void *param);
const char *cmdline_param_name(unsigned int index);
const char *cmdline_description(unsigned int index);
void cmdline_shutdown(void);
int cmdline_get_num_options(void);
const cmdline_option_t *cmdline_get_options(void);

// Start-up options and what the command line named
int init_register_startup_options(void);
int init_parse_command_line(int argc, char **argv);
int init_check_psid_file(void);
void init_attach_command_line_images(void);

// What the command line named (NULL when nothing): the autostart image
// and its mode (0 run, 1 load only), the tape image, the disk image of
// unit 8 to 11. Kept until init_attach_command_line_images.
const char *init_autostart_name(void);
int init_autostart_mode(void);
const char *init_tape_name(void);
const char *init_disk_name(unsigned int unit);
// Forgets every name the command line gave.
void init_cmdline_names_clear(void);

// An autostart name "image:program" split at its last ":" when the image
// part names a readable file: *image and *program (PETSCII, "$hh" escapes
// decoded) are new strings; otherwise *image is a copy of the whole name
// and *program NULL.
void init_split_autostart_name(const char *name, char **image, char **program);
// The program name as autostart wants it: text converted from ASCII to
// PETSCII, then "$" and two hex digits replaced by that byte. New string.
char *init_decode_program_name(const char *text);
