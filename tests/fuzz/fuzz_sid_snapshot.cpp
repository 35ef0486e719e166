// The SID's snapshot modules: the first input byte is the length of the
// "SID" module body (0-40; 255 leaves the module out), the second the
// minor version of both modules (major 1), the rest the "SIDEXTENDED"
// body. Whatever they hold, the reader takes or refuses them and leaves
// the sound settings within their ranges; the devices open and close.
// fuzz-runs: 1500
#include <algorithm>
#include <cstdlib>

#include "core/resources.h"
#include "core/snapshot.h"
#include "fuzz_snapshot_module.h"
#include "machine/maincpu.h"
#include "sound/sid.h"
#include "sound/sound.h"

namespace {

struct setup_t {
    setup_t()
    {
        if (resources_init("C64") < 0 || sound_resources_init() < 0 || sid_resources_init() < 0
            || resources_set_defaults() < 0) {
            abort();
        }
        sound_init(985248, 19656);
        resources_set_string("SoundDeviceName", "dummy");
        maincpu_clk = 1000;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static setup_t setup;
    static fuzz::TempFile file(".vsf");
    if (size < 2) {
        return 0;
    }
    const size_t sid_size = data[0] == 255 ? 0 : std::min<size_t>(data[0] % 41, size - 2);
    const uint8_t minor = data[1];
    snapshot_t *s = snapshot_create(file.path(), 1, 0, "C64");
    if (s == nullptr) {
        abort();
    }
    if (data[0] != 255) {
        fuzz::put_module(s, "SID", 1, minor, data + 2, sid_size);
    }
    fuzz::put_module(s, "SIDEXTENDED", 1, minor, data + 2 + sid_size, size - 2 - sid_size);
    if (snapshot_close(s) < 0) {
        abort();
    }
    uint8_t major = 0, file_minor = 0;
    s = snapshot_open(file.path(), &major, &file_minor, "C64");
    if (s == nullptr) {
        abort();
    }
    resources_set_int("Sound", 1);
    sound_flush_frame();   // devices open, an engine runs
    sid_snapshot_read(s);
    snapshot_close(s);
    int sound = -1, engine = -1;
    resources_get_int("Sound", &sound);
    resources_get_int("SidEngine", &engine);
    if ((sound != 0 && sound != 1) || (engine != 0 && engine != 1)) {
        abort();
    }
    maincpu_clk += 19656;
    sound_flush_frame();
    sound_close_devices();
    return 0;
}
