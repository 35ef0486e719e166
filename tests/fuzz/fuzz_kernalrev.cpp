// The KERNAL revision patch table: any text parses to a table or to an
// error line, and a refused text leaves the table empty. Loading the same
// bytes as the "kernalrev" file along the search path gives the same
// table, or fails where the text holds a NUL.
#include <cstdlib>
#include <cstring>

#include "core/resources.h"
#include "core/sysfile.h"
#include "fuzz_common.h"
#include "machine/kernalrev.h"

namespace {

bool same(const kernalrev_table_t &a, const kernalrev_table_t &b)
{
    if (a.num_records != b.num_records) {
        return false;
    }
    for (unsigned int i = 0; i < a.num_records; i++) {
        const kernalrev_record_t &x = a.records[i];
        const kernalrev_record_t &y = b.records[i];
        if (x.address != y.address || x.count != y.count
            || memcmp(x.bytes, y.bytes, KERNALREV_VARIANTS * x.count) != 0) {
            return false;
        }
    }
    return true;
}

struct search_path_t {
    fuzz::TempDir dir;
    search_path_t()
    {
        if (resources_init("C64") < 0 || sysfile_init("C64") < 0 || sysfile_resources_init() < 0
            || resources_set_string("Directory", dir.path().c_str()) < 0) {
            abort();
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static search_path_t search;
    const std::string text = fuzz::text(data, size);
    kernalrev_table_t table;
    int line = -1;
    const int parsed = kernalrev_parse(text.c_str(), &table, &line);
    if (parsed == 0) {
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

    fuzz::write_file(search.dir.file(KERNALREV_FILE_NAME), data, size);
    kernalrev_table_t loaded;
    int missing = -1;
    const int result = kernalrev_load(&loaded, &missing);
    const bool nul_inside = size > 0 && memchr(data, 0, size) != nullptr;
    if (missing != 0 || (result == 0) != (parsed == 0 && !nul_inside) || (result == 0 && !same(table, loaded))) {
        abort();
    }
    kernalrev_free(&loaded);
    kernalrev_free(&table);
    return 0;
}
