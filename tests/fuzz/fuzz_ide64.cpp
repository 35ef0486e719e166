// IDE64 disk images: the geometry read from a formatted image's first
// bytes, then identify and sector reads through the task file. The geometry
// taken must stay inside the settings' limits, and reads stay inside the
// image whatever its header claims.
#include <cstdlib>
#include <vector>

#include "cartridge/cartridge.h"
#include "core/resources.h"
#include "fuzz_common.h"
#include "machine/c64mem.h"

namespace {

void set(uint16_t reg, uint8_t value)
{
    c64mem_store(0xDE30, value);
    c64mem_store(reg, 0);
}

void read_all_words()
{
    for (int i = 0; i < 256; i++) {
        c64mem_read(0xDE20);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static fuzz::TempFile image(".hdd");
    static fuzz::TempFile rom(".rom");
    static bool ready = false;
    if (!ready) {
        ready = true;
        const std::vector<uint8_t> bytes(0x10000, 0xEA);
        rom.write(bytes.data(), bytes.size());
        if (resources_init("C64") < 0 || cart_register_resources() < 0
            || resources_set_string("IDE64Image", image.path()) < 0) {
            abort();
        }
        c64mem_initialize_memory();
        cart_init();    // the start-up is over: an attach opens its image at once
    }
    image.write(data, size);
    resources_set_int("IDE64Cylinders", 256);
    resources_set_int("IDE64Heads", 4);
    resources_set_int("IDE64Sectors", 16);
    if (cart_attach(CARTRIDGE_IDE64, rom.path()) != 0) {
        abort();
    }
    cart_init_config();
    int c = -1, h = -1, s = -1;
    resources_get_int("IDE64Cylinders", &c);
    resources_get_int("IDE64Heads", &h);
    resources_get_int("IDE64Sectors", &s);
    if (c < 0 || c > 1024 || h < 0 || h > 16 || s < 0 || s > 63) {
        abort();
    }
    set(0xDE27, 0xEC);
    read_all_words();
    // The first sector by CHS, then the last two the header claims by LBA.
    const uint8_t count = size > 0 ? data[0] : 1;
    set(0xDE22, count);
    set(0xDE23, 1);
    set(0xDE26, 0xA0);
    set(0xDE27, 0x20);
    read_all_words();
    set(0xDE23, 0xFF);
    set(0xDE24, 0xFF);
    set(0xDE25, 0xFF);
    set(0xDE26, 0xEF);
    set(0xDE22, 2);
    set(0xDE27, 0x20);
    read_all_words();
    read_all_words();
    cart_detach();
    return 0;
}
