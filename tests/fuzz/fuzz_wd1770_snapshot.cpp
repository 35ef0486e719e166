// The "WD1770D0" snapshot module of the 1581's controller. Byte 0 is the
// module's version (high nibble major, low nibble minor), the rest its
// body. A refused module leaves the controller as it was; a taken one
// writes back as the body it came from, and its transfer stays inside the
// buffer however the drive CPU drains or fills it.
// fuzz-runs: 1000
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/snapshot.h"
#include "drive/drive.h"
#include "drive/drivetypes.h"
#include "drive/wd1770.h"
#include "fuzz_common.h"

namespace {

drive_context_t *drive_1581(void)
{
    static bool made = false;
    if (!made) {
        drive_contexts_allocate();
        drive_setup_alarms_all();
        made = true;
    }
    drive_context_t *drv = drive_context[0];
    drv->drive->type = DRIVE_TYPE_1581;
    wd1770_reset(drv);
    return drv;
}

// The controller's module body as it writes it now.
std::vector<uint8_t> written(drive_context_t *drv, const char *path)
{
    snapshot_t *s = snapshot_create(path, 1, 0, "C64");
    if (s == nullptr || wd1770_snapshot_write_module(drv, s) < 0 || snapshot_close(s) < 0) {
        abort();
    }
    uint8_t major = 0, minor = 0;
    s = snapshot_open(path, &major, &minor, "C64");
    snapshot_module_t *m = s != nullptr ? snapshot_module_open(s, "WD1770D0", &major, &minor) : nullptr;
    if (m == nullptr) {
        abort();
    }
    std::vector<uint8_t> body;
    uint8_t b;
    while (snapshot_module_read_byte(m, &b) == 0) {
        body.push_back(b);
    }
    snapshot_module_close(m);
    snapshot_close(s);
    return body;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static fuzz::TempFile file(".tsf");
    static fuzz::TempFile before_file(".tsf");
    if (size < 1) {
        return 0;
    }
    drive_context_t *drv = drive_1581();
    const std::vector<uint8_t> before = written(drv, before_file.path());
    snapshot_t *s = snapshot_create(file.path(), 1, 0, "C64");
    if (s == nullptr) {
        abort();
    }
    snapshot_module_t *m = snapshot_module_create(s, "WD1770D0", data[0] >> 4, data[0] & 15);
    if (m == nullptr || (size > 1 && snapshot_module_write_byte_array(m, data + 1, static_cast<unsigned>(size - 1)) < 0)
        || snapshot_module_close(m) < 0 || snapshot_close(s) < 0) {
        abort();
    }
    uint8_t major = 0, minor = 0;
    s = snapshot_open(file.path(), &major, &minor, "C64");
    if (s == nullptr) {
        abort();
    }
    const int checked = wd1770_snapshot_read_module(drv, s, 1);
    if (written(drv, before_file.path()) != before) {
        abort();   // a check changes nothing
    }
    const int taken = wd1770_snapshot_read_module(drv, s, 0);
    snapshot_close(s);
    if (taken != checked) {
        abort();
    }
    const std::vector<uint8_t> after = written(drv, before_file.path());
    if (taken < 0 ? after != before : after.size() > size - 1 || memcmp(after.data(), data + 1, after.size()) != 0) {
        abort();
    }
    // Drain or fill whatever transfer the module left under way.
    for (int i = 0; i < 7000; i++) {
        if (i & 1) {
            wd1770_store(drv, 3, static_cast<uint8_t>(i));
        } else {
            wd1770_read(drv, 3);
        }
    }
    return 0;
}
