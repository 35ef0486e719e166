/*
 * standin_storage.cpp - Storage and peripheral devices: stand-in until
 * the bus directory reader and the IEC library are built.
 *
 * Everything accepts and does nothing.
 */
#include <cstdint>

#include "core/lib.h"
#include "core/log.h"
#include "storage/imagecontents.h"
#include "storage/serial.h"

void iec_device_set_machine_parameter(long)
{
}
