// The "DRIVE" snapshot module (the true drives' records of units 8 and 9):
// a module the reader refuses leaves the drives as they were, and one it
// takes writes back as itself.
#include "drive/drive.h"
#include "fuzz_snapshot_module.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const fuzz::module_io_t io{
        "DRIVE", [](snapshot_t *s) { return drive_snapshot_write_module(s, 0, 0); }, drive_snapshot_read_module,
        nullptr};
    return fuzz::check_module(io, data, size);
}
