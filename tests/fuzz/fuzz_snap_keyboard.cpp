// The "KEYBOARD" module: the active key matrix and its column twin.
#include "fuzz_snapshot_module.h"
#include "machine/keyboard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const fuzz::module_io_t io{"KEYBOARD", keyboard_snapshot_write_module, keyboard_snapshot_read_module,
                                      nullptr};
    return fuzz::check_module(io, data, size);
}
