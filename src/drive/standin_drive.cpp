/*
 * standin_drive.cpp - the drive parts this machine has no use for yet: the
 * computer's IEC bus callback and the fast serial line it lacks.
 */
#include "drive/drive.h"

void c64_iec_init(void)
{
}

void c64_fastserial_init(void)
{
}
