// The "PLUS60K" module (registers and RAM of the unit on the CPU's lines),
// read into a machine whose PLUS60K is on.
// fuzz-runs: 500
#include "cartridge/expansions.h"
#include "core/resources.h"
#include "fuzz_snapshot_module.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const fuzz::module_io_t io{"PLUS60K", cpulines_write_snapshot_module, cpulines_read_snapshot_module,
                                      nullptr};
    static const bool on = [] {
        fuzz::machine();
        return resources_set_int("PLUS60K", 1) == 0;
    }();
    if (!on) {
        abort();
    }
    return fuzz::check_module(io, data, size);
}
