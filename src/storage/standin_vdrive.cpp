/*
 * standin_vdrive.cpp - stand-in for the virtual drive's DOS commands and
 * relative files until they are built: every command is refused with a
 * syntax error, and a relative file cannot be opened.
 */
#include "storage/vdrive.h"

int vdrive_command_execute(vdrive_t *vdrive, const uint8_t *, unsigned int length)
{
    if (length == 0) {
        return 0;
    }
    vdrive_command_set_error(vdrive, CBMDOS_IPE_INVAL, 0, 0);
    return CBMDOS_IPE_INVAL;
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
