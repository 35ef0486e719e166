// The "MAINCPU" snapshot module (registers, clock, interrupt lines).
#include "fuzz_snapshot_module.h"
#include "machine/maincpu.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const fuzz::module_io_t io{"MAINCPU", maincpu_snapshot_write_module, maincpu_snapshot_read_module,
                                      nullptr};
    return fuzz::check_module(io, data, size);
}
