// The drive core (the four drive contexts and their chips' alarms) for a
// suite that works on drives in the test process itself: made for the
// suite and taken down after it. Made twice, the chips of the first making
// keep their pending alarms beside the new ones; left behind, its clocks,
// memory and alarms reach later suites and the machines that tests boot in
// child processes. Header-only.
#pragma once

#include "drive/drive.h"

namespace test_support {

inline void drive_core_set_up(void)
{
    drive_contexts_allocate();
    drive_setup_alarms_all();
}

inline void drive_core_tear_down(void)
{
    drive_shutdown();
}

} // namespace test_support
