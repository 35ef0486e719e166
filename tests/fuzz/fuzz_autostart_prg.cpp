// Program files for autostart, raw or with a P00 header: a file that is
// read gives at most the address space behind its start address, and a
// P00's name at most its 16 stored bytes.
#include <cstring>

#include "fuzz_common.h"
#include "storage/autostart.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static fuzz::TempFile file(".prg");
    const char *path = file.write(data, size);
    std::string name;
    std::vector<uint8_t> bytes;
    if (autostart_prg_read(path, &name, &bytes) < 0) {
        if (size <= 2 + 0x10000) {
            abort();   // any short file reads as a raw program
        }
        return 0;
    }
    const bool p00 = size >= 26 && memcmp(data, "C64File", 8) == 0;
    if (bytes.size() > 26 + 2 + 0x10000 || bytes.size() != (p00 ? size - 26 : size) ||
        (p00 && name.size() > 16) || (!p00 && name != "INPUT.PRG")) {
        abort();
    }
    return 0;
}
