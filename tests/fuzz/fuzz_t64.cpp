// T64 archives: the header and directory reader and the entry reads on
// hostile files.
#include <cstring>

#include "fuzz_common.h"
#include "storage/t64.h"

// Opens the input as a temporary T64 image and reads up to eight entries to their end, aborting
// when a header field or an entry's length breaks its bound; a refused image just ends the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static fuzz::TempFile file(".t64");
    const char *path = file.write(data, size);

    unsigned int read_only = 0;
    t64_t *t64 = t64_open(path, &read_only);
    if (t64 == nullptr) {
        return 0;
    }
    if (read_only != 1 || t64->header.num_entries == 0 || t64->header.num_used > t64->header.num_entries) {
        abort();
    }
    uint8_t buf[1024];
    for (int i = 0; i < 8 && t64_seek_to_next_file(t64, 0) == 0; i++) {
        const tape_file_record_t *rec = t64_get_current_file_record(t64);
        // The difference wraps at 16 bits: start $0801 with end $0000 allows $F7FF bytes, equal
        // addresses none.
        unsigned int size_limit = static_cast<uint16_t>(rec->end_addr - rec->start_addr);
        unsigned int total = 0;
        int n;
        while ((n = t64_read(t64, buf, sizeof buf)) > 0) {
            total += static_cast<unsigned int>(n);
        }
        if (n < 0 || total > size_limit) {
            abort();
        }
    }
    t64_close(t64);
    return 0;
}
