// The "GEORAM" module (the page and block registers and the RAM), read
// into a machine whose 64 KB GEORAM is on.
// fuzz-runs: 2000
#include "cartridge/expansions.h"
#include "core/resources.h"
#include "fuzz_snapshot_module.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const fuzz::module_io_t io{"GEORAM", georam_write_snapshot_module, georam_read_snapshot_module, nullptr};
    static const bool on = [] {
        fuzz::machine();
        return resources_set_int("GEORAMsize", 64) == 0 && resources_set_int("GEORAM", 1) == 0;
    }();
    if (!on) {
        abort();
    }
    return fuzz::check_module(io, data, size);
}
