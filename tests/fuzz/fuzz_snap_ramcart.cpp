// The "RAMCART" module (page and bank registers and the RAM), read into a
// machine whose 64 KB RAMCART is on.
// fuzz-runs: 2000
#include "cartridge/expansions.h"
#include "core/resources.h"
#include "fuzz_snapshot_module.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const fuzz::module_io_t io{"RAMCART", ramcart_write_snapshot_module, ramcart_read_snapshot_module, nullptr};
    static const bool on = [] {
        fuzz::machine();
        return resources_set_int("RAMCARTsize", 64) == 0 && resources_set_int("RAMCART", 1) == 0;
    }();
    if (!on) {
        abort();
    }
    return fuzz::check_module(io, data, size);
}
