// Label files as "load_labels" reads them: label lines only, every other
// line reported and skipped. The labels read save and read back the same.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_common.h"
#include "fuzz_monitor_env.h"

namespace {

std::string shown(void)
{
    std::string all;
    for (MEMSPACE mem = e_comp_space; mem <= e_disk11_space; mem++) {
        mon_take_output();
        mon_labels_show(mem);
        all += mon_take_output() + "|";
    }
    return all;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static fuzz::TempDir dir;
    static const std::string in = dir.file("in.lbl");
    fuzz_monitor::start();

    fuzz::write_file(in, data, size);
    mon_labels_load(e_comp_space, in.c_str());
    if (mon_state.queued_playback != nullptr || mon_mask[e_comp_space] != 0) {
        abort();   // a label file never runs commands
    }
    const std::string first = shown();
    // Each space's labels written and read back into a fresh table.
    for (MEMSPACE mem = e_comp_space; mem <= e_disk11_space; mem++) {
        mon_labels_save(mem, dir.file(("out" + std::to_string(mem)).c_str()).c_str());
    }
    mon_labels_clear_all();
    for (MEMSPACE mem = e_comp_space; mem <= e_disk11_space; mem++) {
        mon_labels_load(e_comp_space, dir.file(("out" + std::to_string(mem)).c_str()).c_str());
    }
    if (shown() != first) {
        abort();
    }
    mon_take_output();
    mon_shutdown();
    return 0;
}
