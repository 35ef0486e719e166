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

// ---- image contents --------------------------------------------------------

image_contents_t *imagecontents_read_from_bus(unsigned int)
{
    return nullptr;
}

int serial_iec_lib_read_sector(unsigned int, unsigned int, unsigned int, uint8_t *)
{
    return -1;
}

void iec_device_set_machine_parameter(long)
{
}
