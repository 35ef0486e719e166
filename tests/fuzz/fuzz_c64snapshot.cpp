// fuzz-runs: 3000
// A whole machine snapshot as the program reads it: any file is read or
// refused without harm, a refused one leaves the machine as it was (but for
// the reset it asks for), and a machine it took saves and loads back to the
// same file. The machine goes back to its start state after each input.
#include "core/resources.h"
#include "machine/interrupt.h"
#include "machine/maincpu.h"
#include "fuzz_snapshot_module.h"

namespace {

std::vector<uint8_t> save_machine(const std::string &path)
{
    if (c64_snapshot_write(path.c_str(), 1, 0, 0) < 0) {
        abort();
    }
    return fuzz::file_bytes(path);
}

// The reset a refused snapshot asks for is not the machine's state.
void forget_reset_request(void)
{
    maincpu_int_status->global_pending_int &= ~static_cast<uint32_t>(IK_RESET);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::machine_t &mc = fuzz::machine();
    // Reading opens and closes the sound devices: the silent one is quick.
    static const bool silent = resources_set_string("SoundDeviceName", "dummy") == 0;
    if (!silent) {
        abort();
    }
    const std::string start = mc.dir.file("machine-start.tsf");
    const std::string input = mc.dir.file("machine-input.tsf");
    const std::string state = mc.dir.file("machine-state.tsf");
    static const std::vector<uint8_t> start_bytes = save_machine(start);
    if (const char *seed = getenv("TELK_FUZZ_WRITE_SEED")) {
        fuzz::write_file(seed, start_bytes.data(), start_bytes.size());
    }

    fuzz::write_file(input, data, size);
    forget_reset_request();
    const std::vector<uint8_t> before = save_machine(state);
    if (c64_snapshot_read(input.c_str(), 0) < 0) {
        forget_reset_request();
        if (save_machine(state) != before) {
            fprintf(stderr, "a refused snapshot changed the machine\n");
            abort();
        }
    } else {
        const std::vector<uint8_t> taken = save_machine(state);
        if (c64_snapshot_read(state.c_str(), 0) < 0 || save_machine(state) != taken) {
            fprintf(stderr, "taken machine does not read back as itself\n");
            abort();
        }
    }
    if (c64_snapshot_read(start.c_str(), 0) < 0) {
        abort();
    }
    return 0;
}
