// The "ISEPIC" module (switch, page and the 2 KB RAM), read into a machine
// whose ISEPIC is on with its switch off.
// fuzz-runs: 2000
#include "cartridge/expansions.h"
#include "core/resources.h"
#include "fuzz_snapshot_module.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const fuzz::module_io_t io{"ISEPIC", isepic_write_snapshot_module, isepic_read_snapshot_module, nullptr};
    static const bool on = [] {
        fuzz::machine();
        return resources_set_int("Isepic", 1) == 0;
    }();
    if (!on) {
        abort();
    }
    return fuzz::check_module(io, data, size);
}
