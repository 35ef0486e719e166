// MMC64 card images and the SPI traffic a program sends them: the input
// starts with a script (a count byte, then pairs of an operation and a
// value) and the rest is the card image. Whatever block length and card
// address the commands name, reads and writes stay inside the image and
// the image never grows.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "cartridge/expansions.h"
#include "core/resources.h"
#include "fuzz_common.h"
#include "machine/c64io.h"
#include "machine/c64mem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static fuzz::TempFile card(".img");
    static fuzz::TempFile bios(".bin");
    static bool ready = false;
    if (!ready) {
        ready = true;
        // Every command is logged: keep the runs quiet.
        if (freopen("/dev/null", "w", stdout) == nullptr) {
            abort();
        }
        const std::vector<uint8_t> bytes(8194, 0x60);
        bios.write(bytes.data(), bytes.size());
        if (resources_init("C64") < 0 || mmc64_register_resources() < 0
            || resources_set_string("MMC64BIOSfilename", bios.path()) < 0
            || resources_set_int("MMC64_flashjumper", 1) < 0 || resources_set_int("MMC64", 1) < 0) {
            abort();
        }
        c64mem_initialize_memory();
    }
    const size_t ops = size > 0 ? data[0] : 0;
    const size_t script = 1 + 2 * ops;
    if (script > size) {
        return 0;
    }
    const size_t image_size = size - script;
    card.write(data + script, image_size);
    if (resources_set_string("MMC64imagefilename", "") < 0
        || resources_set_string("MMC64imagefilename", card.path()) < 0) {
        abort();
    }
    for (size_t i = 1; i + 1 < script; i += 2) {
        const uint8_t op = data[i];
        const uint8_t value = data[i + 1];
        const uint16_t reg = static_cast<uint16_t>(0xDF10 + (op & 3));
        // A run of reads, so whole blocks come back.
        switch ((op >> 2) & 3) {
        case 0:
            c64io_io2_store(reg, value);
            break;
        case 1:
            for (int n = 0; n <= value; n++) {
                c64io_io2_read(reg);
            }
            break;
        case 2:
            for (int n = 0; n <= value; n++) {
                c64io_io2_store(0xDF10, static_cast<uint8_t>(op ^ n));
            }
            break;
        default:
            c64mem_store(static_cast<uint16_t>(0x8000 + value * 32), op);
            c64mem_read(static_cast<uint16_t>(0x8000 + value * 32));
            break;
        }
    }
    // The card is closed before its size is looked at.
    if (resources_set_string("MMC64imagefilename", "") < 0) {
        abort();
    }
    FILE *f = fopen(card.path(), "rb");
    if (f == nullptr || fseek(f, 0, SEEK_END) != 0 || static_cast<size_t>(ftell(f)) != image_size) {
        abort();
    }
    fclose(f);
    return 0;
}
