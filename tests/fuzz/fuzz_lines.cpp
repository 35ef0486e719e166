// The bounded line reader every text-file reader goes through: the first
// three bytes choose the buffer size, splitting and the file's size limit,
// the rest is the file. Every line must be the next bytes of the file, the
// budget must hold, and the reader must end.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/ioutil.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3) {
        return 0;
    }
    const size_t buf_size = 2 + data[0] % 63;
    const int split = data[1] & 1;
    const unsigned long limit = data[2] * 4ul;
    const std::string text = fuzz::text(data + 3, size - 3);
    FILE *f = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    if (f == nullptr) {
        return 0;       // fmemopen refuses an empty buffer
    }
    ioutil_lines_t lines;
    ioutil_lines_init(&lines, f, "fuzz", limit);
    std::vector<char> buf(buf_size);
    size_t pos = 0;
    for (size_t calls = 0;; calls++) {
        if (calls > text.size() + 1) {
            abort();    // more lines than bytes: the reader does not end
        }
        const unsigned long before = lines.consumed;
        size_t len = 0;
        const int r = ioutil_lines_read(&lines, buf.data(), buf_size, split, &len);
        if (len > buf_size - 1 || buf[len] != '\0' || lines.consumed > limit + 1) {
            abort();
        }
        if (r == IOUTIL_LINE_END || r == IOUTIL_LINE_OVER_LIMIT) {
            if ((r == IOUTIL_LINE_END) != (lines.consumed <= limit && lines.consumed == text.size())) {
                abort();
            }
            break;
        }
        // The line is the next bytes of the file; only a line end (or, not
        // splitting, the skipped rest of a long line) is consumed besides.
        if (text.compare(pos, len, buf.data(), len) != 0) {
            abort();
        }
        const unsigned long used = lines.consumed - before;
        const bool newline = used > len && text[pos + used - 1] == '\n';
        const bool ok_line = used == len || (used == len + 1 && newline);
        const bool skipped_rest = !split && len == buf_size - 1 && used > len;
        if (r == IOUTIL_LINE_OK ? !ok_line : (r != IOUTIL_LINE_TOO_LONG || !skipped_rest)) {
            abort();
        }
        pos += used;
    }
    fclose(f);
    return 0;
}
