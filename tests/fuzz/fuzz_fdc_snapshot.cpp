// The "FDC0" snapshot module of the dual drives' job-code controller, and
// the job scan over whatever the shared RAM then holds. Byte 0 is the
// module's version (high nibble major, low nibble minor), byte 1 the
// length of the module body that follows; the bytes after the body go to
// the start of the shared RAM (job codes and headers). A refused module
// leaves the controller as it was; a taken one never sleeps longer than a
// job period.
// fuzz-runs: 1000
#include <cstdlib>
#include <cstring>

#include "core/snapshot.h"
#include "drive/drive.h"
#include "drive/drivecpu.h"
#include "drive/drivetypes.h"
#include "drive/fdc.h"
#include "drive/ieeedrive.h"
#include "fuzz_common.h"
#include "machine/alarm.h"

namespace {

drive_context_t *drive_8050(void)
{
    static bool made = false;
    if (!made) {
        drive_contexts_allocate();
        drive_setup_alarms_all();
        made = true;
    }
    drive_context_t *drv = drive_context[0];
    drv->drive->type = DRIVE_TYPE_8050;
    drivecpu_setup_for_model(drv, DRIVE_TYPE_8050, 0);
    ieeedrive_reset(drv);
    return drv;
}

void run(drive_context_t *drv, uint32_t cycles)
{
    alarm_context_t *alarms = drv->cpu->alarm_context;
    const uint32_t end = *drv->clk_ptr + cycles;
    while (alarm_context_next_pending_clk(alarms) <= end) {
        *drv->clk_ptr = alarm_context_next_pending_clk(alarms);
        while (alarm_context_dispatch_one(alarms, *drv->clk_ptr)) {
        }
    }
    *drv->clk_ptr = end;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static fuzz::TempFile file(".tsf");
    if (size < 2) {
        return 0;
    }
    drive_context_t *drv = drive_8050();
    const size_t body = data[1] < size - 2 ? data[1] : size - 2;
    snapshot_t *s = snapshot_create(file.path(), 1, 0, "C64");
    if (s == nullptr) {
        abort();
    }
    snapshot_module_t *m = snapshot_module_create(s, "FDC0", data[0] >> 4, data[0] & 15);
    if (m == nullptr || (body > 0 && snapshot_module_write_byte_array(m, data + 2, static_cast<unsigned>(body)) < 0)
        || snapshot_module_close(m) < 0 || snapshot_close(s) < 0) {
        abort();
    }
    uint8_t major = 0, minor = 0;
    s = snapshot_open(file.path(), &major, &minor, "C64");
    if (s == nullptr) {
        abort();
    }
    const int state = fdc_state(0);
    const uint32_t due = fdc_alarm_clock(0);
    if (fdc_snapshot_read_module(s, 0) < 0) {
        if (fdc_state(0) != state || fdc_alarm_clock(0) != due) {
            abort();
        }
    } else if (fdc_state(0) > 4 || (fdc_state(0) != 0 && fdc_alarm_clock(0) - *drv->clk_ptr > FDC_JOB_PERIOD)) {
        abort();
    }
    snapshot_close(s);
    const size_t rest = size - 2 - body;
    memcpy(drv->cpud->drive_ram + FDC_SHARED_OFFSET, data + 2 + body, rest < 0x1000 ? rest : 0x1000);
    run(drv, 3 * FDC_JOB_PERIOD);
    return 0;
}
