// Archive listings: the member a listing names, and the argument made of
// it for each archiver, which never reads as an option, holds no control
// character and carries wildcards only escaped (or not at all where the
// tool cannot escape them). Also the Lynx recogniser on the same bytes.
#include <cstring>
#include <string>

#include "core/archive.h"
#include "core/lib.h"
#include "fuzz_common.h"

namespace {

void check_argument(const archive_type_t *type, const char *member)
{
    char *arg = archive_member_argument(type, member);
    if (arg == nullptr) {
        return;
    }
    if (arg[0] == '-' || arg[0] == '\0') {
        abort();
    }
    std::string unescaped;
    for (const char *p = arg; *p != '\0'; p++) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7F) {
            abort();
        }
        if (type->name_kind == ARCHIVE_NAMES_NO_WILD && (c == '*' || c == '?')) {
            abort();
        }
        if (type->name_kind == ARCHIVE_NAMES_ESCAPE && strchr("*?[]\\", c) != nullptr) {
            // Every pattern character comes escaped, the escape included.
            if (c != '\\' || p[1] == '\0' || strchr("*?[]\\", p[1]) == nullptr) {
                abort();
            }
            p++;
        }
        unescaped += *p;
    }
    if (unescaped != member) {
        abort();
    }
    lib_free(arg);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static fuzz::TempFile file;
    const char *path = file.write(data, size);
    archive_is_lynx_file(path);

    for (const archive_type_t *type = archive_types; type->program != nullptr; type++) {
        FILE *f = fopen(path, "r");
        if (f == nullptr) {
            abort();
        }
        char member[1024];
        memset(member, 'x', sizeof member);
        if (archive_find_member(f, type, member, sizeof member) == 1) {
            if (memchr(member, 0, sizeof member) == nullptr) {
                abort();
            }
            for (const archive_type_t *t = archive_types; t->program != nullptr; t++) {
                check_argument(t, member);
            }
        }
        fclose(f);
    }
    return 0;
}
