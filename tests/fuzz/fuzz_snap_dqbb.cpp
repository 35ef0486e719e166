// The "DQBB" module (control flags and the 16 KB RAM), read into a machine
// whose Double Quick Brown Box is on.
// fuzz-runs: 2000
#include "cartridge/expansions.h"
#include "core/resources.h"
#include "fuzz_snapshot_module.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const fuzz::module_io_t io{"DQBB", dqbb_write_snapshot_module, dqbb_read_snapshot_module, nullptr};
    static const bool on = [] {
        fuzz::machine();
        return resources_set_int("DQBB", 1) == 0;
    }();
    if (!on) {
        abort();
    }
    return fuzz::check_module(io, data, size);
}
