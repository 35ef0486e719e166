// Palette files: a file is taken whole (exactly 16 entries, dither 0-15)
// or refused with the palette left as it was.
#include <cstring>

#include "fuzz_common.h"
#include "video/palette.h"

namespace {
constexpr unsigned int ENTRIES = 16;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static fuzz::TempFile file(".tpl");
    palette_t *p = palette_create(ENTRIES, nullptr);
    for (unsigned int i = 0; i < ENTRIES; i++) {
        // Entry i gets the colours i, 3i and 7i, a pattern the check below can recompute; entry 15
        // holds 15, 45 and 105, so no cast cuts a value.
        palette_set_entry(p, i, static_cast<uint8_t>(i), static_cast<uint8_t>(i * 3), static_cast<uint8_t>(i * 7),
                          static_cast<uint8_t>(i & 0x0F));
    }
    const int result = palette_load(file.write(data, size), p);
    for (unsigned int i = 0; i < ENTRIES; i++) {
        const palette_entry_t &e = p->entries[i];
        // The dither range must hold whether the file was taken or refused.
        if (e.dither > 15) {
            abort();
        }
        // Colours are compared only after a refusal, where one changed entry means a half-applied
        // file; a taken file may set any colour.
        if (result < 0 && (e.red != i || e.green != static_cast<uint8_t>(i * 3)
                           || e.blue != static_cast<uint8_t>(i * 7) || e.dither != (i & 0x0F))) {
            abort();
        }
    }
    palette_free(p);
    return 0;
}
