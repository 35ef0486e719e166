// The "VDRIVEIMAGE%i" markers of the units with an image on their virtual
// drive, read from a machine whose unit 8 has a formatted D64 attached.
// fuzz-runs: 500
#include "fuzz_snapshot_module.h"
#include "storage/attach.h"
#include "storage/diskimage.h"
#include "storage/vdrive.h"

namespace {

int write_markers(snapshot_t *s)
{
    return vdrive_snapshot_write_module(s, 8);
}

int read_markers(snapshot_t *s)
{
    return vdrive_snapshot_read_module(s, 8);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const fuzz::module_io_t io{"VDRIVEIMAGE8", write_markers, read_markers, nullptr};
    static const bool attached = [] {
        fuzz::machine_t &m = fuzz::machine();
        const std::string disk = m.dir.file("disk.d64");
        return vdrive_internal_create_format_disk_image(disk.c_str(), "FUZZ,01", DISK_IMAGE_TYPE_D64) == 0 &&
               attach_disk_image(8, disk.c_str()) == 0;
    }();
    if (!attached) {
        abort();
    }
    return fuzz::check_module(io, data, size);
}
