// The "JOYSTICK" module: the values of the ports.
#include "fuzz_snapshot_module.h"
#include "machine/joystick.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const fuzz::module_io_t io{"JOYSTICK", joystick_snapshot_write_module, joystick_snapshot_read_module,
                                      nullptr};
    return fuzz::check_module(io, data, size);
}
