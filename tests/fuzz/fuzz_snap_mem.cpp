// The "C64MEM" module: CPU port, expansion lines and RAM.
#include "fuzz_snapshot_module.h"
#include "machine/c64mem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const fuzz::module_io_t io{
        "C64MEM", [](snapshot_t *s) { return c64mem_snapshot_write_module(s, 1); }, c64mem_snapshot_read_module,
        nullptr};
    return fuzz::check_module(io, data, size);
}
