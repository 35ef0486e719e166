// Compressed files opened through zfile (gzip, in process): a stream is
// readable to its end or the file is refused, the source is never touched,
// and closing leaves no temporary file behind; a bomb is refused at the
// expansion limit.
#include <filesystem>
#include <vector>

#include "core/archdep.h"
#include "core/zfile.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Low, so that a bomb among the inputs reaches it in a moment.
    static const bool limited = (zfile_set_expanded_limit(1 << 20), true);
    (void)limited;
    static fuzz::TempFile file(".gz");
    const char *path = file.write(data, size);
    FILE *f = zfile_fopen(path, "rb");
    if (f != nullptr) {
        uint8_t buf[4096];
        while (fread(buf, 1, sizeof buf, f) > 0) {
        }
        if (ferror(f) || zfile_fclose(f) != 0) {
            abort();
        }
    }
    std::error_code ec;
    if (std::filesystem::file_size(path, ec) != size || ec) {
        abort();
    }
    const char *temp = archdep_temp_directory();
    if (temp == nullptr || !std::filesystem::is_empty(temp, ec) || ec) {
        abort();
    }
    return 0;
}
