/*
 * standin_event.cpp - Event history: stand-in until history playback is
 * built.
 *
 * No history is ever played or recorded, so live input always counts.
 */
#include "core/event.h"

int event_register_settings(void)
{
    return 0;
}

int event_resources_init(void)
{
    return event_register_settings();
}

int event_register_options(void)
{
    return 0;
}

int event_cmdline_options_init(void)
{
    return event_register_options();
}

void event_init(void)
{
}

void event_shutdown(void)
{
}

int event_playback_start(void)
{
    return -1;
}

int event_playback_stop(void)
{
    return -1;
}

int event_playback_active(void)
{
    return 0;
}

int event_record_active(void)
{
    return 0;
}

void event_record(unsigned int, void *, unsigned int)
{
}

void event_record_attach_image(unsigned int, const char *, unsigned int)
{
}

void event_reset_hook(void)
{
}

int event_snapshot_read_module(struct snapshot_s *, int)
{
    return 0;
}

int event_snapshot_write_module(struct snapshot_s *, int)
{
    return 0;
}

const char *event_snapshot_path(const char *snapshot_file)
{
    return snapshot_file;
}
