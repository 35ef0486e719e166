// The "REU1764" module (the RAM expansion unit's registers and RAM), read
// into a machine whose 128 KB unit is on.
// fuzz-runs: 2000
#include "cartridge/expansions.h"
#include "core/resources.h"
#include "fuzz_snapshot_module.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const fuzz::module_io_t io{"REU1764", reu_write_snapshot_module, reu_read_snapshot_module, nullptr};
    static const bool on = [] {
        fuzz::machine();
        return resources_set_int("REUsize", 128) == 0 && resources_set_int("REU", 1) == 0;
    }();
    if (!on) {
        abort();
    }
    return fuzz::check_module(io, data, size);
}
