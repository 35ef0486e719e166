// The "CIA2" module: registers, both timers, time of day, serial port and
// the interrupt line.
#include "fuzz_snapshot_module.h"
#include "machine/cia.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const fuzz::module_io_t io{
        "CIA2", [](snapshot_t *s) { return cia_snapshot_write_module(machine_context.cia2, s); },
        [](snapshot_t *s) { return cia_snapshot_read_module(machine_context.cia2, s); }, nullptr};
    return fuzz::check_module(io, data, size);
}
