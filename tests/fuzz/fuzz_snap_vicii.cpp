// The "VIC-II" module: registers, counters, sprite DMA, colour RAM and the
// fetch clock.
#include "fuzz_snapshot_module.h"
#include "video/vicii.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const fuzz::module_io_t io{"VIC-II", vicii_snapshot_write, vicii_snapshot_read, nullptr};
    return fuzz::check_module(io, data, size);
}
