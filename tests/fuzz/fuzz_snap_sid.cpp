// The "SID" module: sound on or off, the engine and the registers.
#include "fuzz_snapshot_module.h"
#include "core/resources.h"
#include "sound/sid.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A short module still reads (older writers) and closes the sound
    // devices on the way, whatever "Sound" says: no promise about the state.
    static const fuzz::module_io_t io{"SID", sid_snapshot_write, sid_snapshot_read, nullptr, false};
    // Reading opens and closes the sound devices: the silent one is quick.
    static const bool silent = (fuzz::machine(), resources_set_string("SoundDeviceName", "dummy") == 0);
    if (!silent) {
        abort();
    }
    return fuzz::check_module(io, data, size);
}
