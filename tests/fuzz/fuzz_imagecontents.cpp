// Directory listings of hostile disk and tape images: every entry becomes
// a listing line, the disk walk ends within the image's blocks (a chain
// that loops is walked once), and choosing a file by number frees the list.
//
// The first input byte picks the image: bit 3 set, the rest is a tape
// image file; else bits 0-2 pick a disk format (see fuzz_disk_layout.h)
// and the rest is laid over a blank image of it.
// fuzz-runs: 3000
#include <cstring>

#include "core/lib.h"
#include "fuzz_common.h"
#include "fuzz_disk_layout.h"
#include "storage/imagecontents.h"

namespace {

unsigned int list_lines(image_contents_t *contents)
{
    lib_free(imagecontents_to_string(contents, 1));
    unsigned int n = 0;
    for (const image_contents_file_list_t *f = contents->file_list; f != nullptr; f = f->next) {
        char *line = imagecontents_file_to_string(f, n & 1);
        if (strlen(line) < 5 + 1 + 18 + 1 + 5) {
            abort();
        }
        lib_free(line);
        n++;
    }
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static fuzz::TempFile disk(".d64");
    static fuzz::TempFile tape(".tap");
    if (size == 0) {
        return 0;
    }
    if (data[0] & 8) {
        const char *path = tape.write(data + 1, size - 1);
        image_contents_t *c = imagecontents_tape_read(path);
        if (c != nullptr) {
            if (c->blocks_free != -1) {
                abort();
            }
            const unsigned int n = list_lines(c);
            lib_free(imagecontents_filename_by_number(c, n));
        }
        return 0;
    }
    const fuzz::disk_layout_t &l = fuzz::disk_layouts[data[0] & 7];
    fuzz::write_disk_input(disk.path(), data + 1, size - 1, l);
    image_contents_t *c = imagecontents_disk_read(disk.path());
    if (c != nullptr) {
        const unsigned int n = list_lines(c);
        if (n > static_cast<unsigned int>(l.size / 256) * 8) {
            abort();
        }
        lib_free(imagecontents_filename_by_number(c, n / 2 + 1));
    }
    return 0;
}
