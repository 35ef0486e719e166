/*
 * standin_vdrive.cpp - stand-in for the virtual drive's relative files
 * until they are built: a relative file cannot be opened, so no channel
 * can be positioned.
 */
#include "storage/vdrive.h"

int vdrive_rel_position(vdrive_t *, unsigned int, unsigned int, unsigned int, unsigned int)
{
    return CBMDOS_IPE_NO_CHANNEL;
}

int vdrive_rel_open(vdrive_t *vdrive, unsigned int, cbmdos_cmd_parse_t *, const uint8_t *)
{
    vdrive_command_set_error(vdrive, CBMDOS_IPE_BAD_TYPE, 0, 0);
    return 2;
}

int vdrive_rel_read(vdrive_t *, uint8_t *data, unsigned int)
{
    *data = 199;
    return 2;
}

int vdrive_rel_write(vdrive_t *, uint8_t, unsigned int)
{
    return 2;
}

int vdrive_rel_close(vdrive_t *, unsigned int)
{
    return 0;
}

void vdrive_rel_listen(vdrive_t *, unsigned int)
{
}
