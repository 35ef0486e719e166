// Tune files (PSID/RSID) as the tune player reads them: read or refused
// without harm; a tune it takes has bounded texts and a driver place clear
// of the tune, the stack, I/O and the reset hook, where the driver is
// installed and started; its song count, start song and data lie within
// what the format allows. The same bytes also go to the o65 relocator.
#include <cstring>
#include <vector>

#include "core/init.h"
#include "machine/c64mem.h"
#include "machine/psid.h"
#include "fuzz_common.h"

namespace {

bool page_taken_by_tune(const psid_t *t, unsigned page)
{
    for (unsigned i = 0; i < t->data_size; i += 0x100) {
        if (((t->load_addr + i) >> 8 & 0xFF) == page) {
            return true;
        }
    }
    const unsigned last = (t->load_addr + t->data_size - 1u) >> 8 & 0xFF;
    return t->data_size > 0 && page == last;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static fuzz::TempDir dir;
    const std::string name = dir.file("tune.sid");
    fuzz::write_file(name, data, size);
    console_mode = 1;
    if (psid_load_file(name.c_str()) == 0) {
        const psid_t *t = psid_tune();
        if (t == nullptr || memchr(t->name, 0, PSID_TEXT_LEN) == nullptr
            || memchr(t->author, 0, PSID_TEXT_LEN) == nullptr || memchr(t->released, 0, PSID_TEXT_LEN) == nullptr
            || t->start_page == 0xFF || t->max_pages < 2) {
            abort();
        }
        // What the format allows: 1 to 256 songs, a start song among them,
        // data inside the 64K.
        if (t->songs < 1 || t->songs > PSID_SONGS_MAX || t->start_song < 1 || t->start_song > t->songs
            || static_cast<unsigned>(t->load_addr) + t->data_size > 0x10000u) {
            abort();
        }
        for (unsigned page = t->start_page; page < t->start_page + 2u; page++) {
            if (page > 0xFF || page <= 0x01 || page == 0x80 || (page >= 0xD0 && page <= 0xDF)
                || page_taken_by_tune(t, page)) {
                abort();
            }
        }
        const uint16_t driver = static_cast<uint16_t>(t->start_page << 8);
        psid_init_driver();
        psid_init_tune();
        // The hook sends the KERNAL's reset into the driver.
        if (c64mem_ram_read(0x8000) != (driver & 0xFF) || c64mem_ram_read(0x8001) != driver >> 8
            || c64mem_ram_read(0x8004) != 0xC3) {
            abort();
        }
        psid_set_tune(-1);
    } else if (psid_tune() != nullptr) {
        abort();
    }
    std::vector<uint8_t> image(data, data + size);
    uint8_t *text = image.data();
    size_t text_size = image.size();
    if (psid_o65_relocate(&text, &text_size, 0x1234) == 1
        && (text < image.data() || text + text_size > image.data() + image.size())) {
        abort();
    }
    return 0;
}
