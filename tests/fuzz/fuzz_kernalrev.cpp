// The KERNAL revision patch table reader: any text parses to a table or to
// an error line, and a refused text leaves the table empty.
#include <cstdlib>

#include "fuzz_common.h"
#include "machine/kernalrev.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text = fuzz::text(data, size);
    kernalrev_table_t table;
    int line = -1;
    if (kernalrev_parse(text.c_str(), &table, &line) == 0) {
        if (table.num_records == 0) {
            abort();
        }
        for (unsigned int i = 0; i < table.num_records; i++) {
            const kernalrev_record_t &r = table.records[i];
            if (r.address < 0xE000 || r.count < 1 || r.count > 255 || r.address + r.count - 1 > 0xFFFF) {
                abort();
            }
        }
    } else if (table.num_records != 0 || table.records != nullptr || line < 0) {
        abort();
    }
    kernalrev_free(&table);
    return 0;
}
