// Fuzz target: P00 files read back through the header reader, the name
// search and the emulated-file handle.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/lib.h"
#include "storage/cbmdos.h"
#include "storage/fileio.h"
#include "fuzz_common.h"

// The verdict of p00_header_parse on the raw bytes is the reference: opening the same bytes from
// disk and searching for them by name must succeed exactly when it does.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Directory and path last for the whole process, and INPUT.P00 is the only file written here,
    // so each input replaces the one before and a "*" match can only come from the current bytes.
    static fuzz::TempDir dir;
    static const std::string path = dir.file("INPUT.P00");
    fuzz::write_file(path, data, size);

    uint8_t name[P00_NAME_LEN + 1];
    unsigned int record_length = 0;
    const bool valid = p00_header_parse(data, size, name, &record_length) == 0;
    if (valid && (name[P00_NAME_LEN] != 0 || record_length > 255)) {
        abort();
    }

    fileio_info_t *f = fileio_open("INPUT.P00", dir.path().c_str(), FILEIO_FORMAT_P00,
                                   FILEIO_COMMAND_READ | FILEIO_COMMAND_FSNAME, CBMDOS_FT_PRG);
    if ((f != nullptr) != valid) {
        abort();
    }
    if (f != nullptr) {
        // Content starts after the header, so a valid file of exactly P00_HDR_LEN bytes must
        // report 0 bytes left and read back nothing.
        if (f->length > P00_NAME_LEN || memcmp(f->name, name, f->length) != 0
            || fileio_get_bytes_left(f) != size - P00_HDR_LEN || f->type != CBMDOS_FT_PRG) {
            abort();
        }
        uint8_t buf[512];
        size_t total = 0;
        unsigned int n;
        while ((n = fileio_read(f, buf, sizeof buf)) > 0) {
            total += n;
        }
        // Reading in 512-byte pieces must add up to the count reported before the first read.
        if (total != size - P00_HDR_LEN) {
            abort();
        }
        fileio_close(f);
    }

    // Every header, whatever name it holds, is found by "*".
    char *found = p00_filename_find("*", dir.path().c_str());
    if ((found != nullptr) != valid) {
        abort();
    }
    lib_free(found);
    return 0;
}
