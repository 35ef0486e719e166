// TAP images: the open, the CBM and turbo decoders and the navigation on
// hostile pulse data.
//
// The first input byte gives the header: bits 0-1 the version, bit 2
// system 2 (half waves); the rest is the pulse data behind a TAP header.
// The image is opened read-only, so nothing is written back.
// fuzz-runs: 2000
#include <cstring>
#include <vector>

#include "fuzz_common.h"
#include "storage/tap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static fuzz::TempFile file(".tap");
    if (size < 1) {
        return 0;
    }
    std::vector<uint8_t> img = {'C', '6', '4', '-', 'T', 'A', 'P', 'E', '-', 'R', 'A', 'W'};
    img.push_back(static_cast<uint8_t>(data[0] & 3));
    img.push_back((data[0] & 4) ? 2 : 0);
    img.insert(img.end(), {0, 0, 0, 0, 0, 0});
    img.insert(img.end(), data + 1, data + size);
    const char *path = file.write(img.data(), img.size());

    unsigned int read_only = 1;
    tap_t *tap = tap_open(path, &read_only);
    if (tap == nullptr) {
        return 0;
    }
    if (read_only != 1) {
        abort();
    }
    uint8_t buf[256];
    for (int file_no = 0; file_no < 4; file_no++) {
        if (tap_seek_to_next_file(tap, file_no == 3) < 0) {
            break;
        }
        const tape_file_record_t *rec = tap_get_current_file_record(tap);
        if (rec->encoding != TAPE_ENCODING_CBM && rec->encoding != TAPE_ENCODING_TURBO) {
            abort();
        }
        int n;
        while ((n = tap_read(tap, buf, sizeof buf)) > 0) {
            if (n > static_cast<int>(sizeof buf)) {
                abort();
            }
        }
    }
    tap_close(tap);
    return 0;
}
