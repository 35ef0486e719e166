// Fliplist files as the "FliplistName" setting reads them: read or refused
// without harm, and a list that was read saves and reads back the same.
#include <cstdlib>
#include <string>
#include <vector>

#include "core/log.h"
#include "fuzz_common.h"
#include "storage/fliplist.h"

namespace {

std::vector<std::string> rings(void)
{
    std::vector<std::string> out;
    for (unsigned int unit = 8; unit <= 11; unit++) {
        out.push_back("UNIT");
        if (const char *cur = fliplist_get_current(unit)) {
            out.push_back(cur);
            fliplist_init_iterate(unit);
            while (const char *p = fliplist_next_iterate(unit)) {
                out.push_back(p);
            }
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static fuzz::TempDir dir;
    static const std::string in = dir.file("in.tfl");
    static const std::string out = dir.file("out.tfl");
    fuzz::write_file(in, data, size);
    if (fliplist_load_file(-1, in.c_str(), 0) == 0) {
        const std::vector<std::string> first = rings();
        if (fliplist_save_file(-1, out.c_str()) != 0) {
            abort();
        }
        if (fliplist_load_file(-1, out.c_str(), 0) == 0) {
            if (rings() != first) {
                abort();
            }
        } else if (first.size() > 4) {
            abort();   // a saved list must read back
        }
        remove(out.c_str());
    }
    fliplist_resources_shutdown();
    return 0;
}
