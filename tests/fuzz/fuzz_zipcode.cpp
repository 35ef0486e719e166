// Zipcode sectors: the sector decoder on a stream of coded sectors of any
// track, and the check that recognises the first file of a set.
#include <memory>

#include "core/zipcode.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static fuzz::TempFile file;
    zipcode_check_file(file.write(data, size));

    // Every sector of the stream, each read for the track its own header
    // names, into a buffer of exactly one sector.
    FILE *f = fopen(file.path(), "rb");
    if (f == nullptr) {
        abort();
    }
    if (fseek(f, 4, SEEK_SET) == 0) {
        for (;;) {
            const int c = getc(f);
            if (c == EOF) {
                break;
            }
            ungetc(c, f);
            std::unique_ptr<uint8_t[]> buf(new uint8_t[ZIPCODE_SECTOR_SIZE]);
            int sector = -1;
            if (zfile_zipcode_read_sector(f, c & 0x3F, &sector, buf.get()) != 0) {
                break;
            }
            if (sector < 0 || sector > 255) {
                abort();
            }
        }
    }
    fclose(f);
    return 0;
}
