// The snapshot container: a file is taken or refused as a whole, and each
// module the reader finds is the first well-formed one of that name a walk
// over the file meets, with its version, and reads exactly its body.
#include <cstring>
#include <string>
#include <vector>

#include "core/snapshot.h"
#include "fuzz_common.h"

namespace {

constexpr size_t FIRST_MODULE = SNAPSHOT_MAGIC_LEN + 2 + SNAPSHOT_MACHINE_NAME_LEN;

struct module_t {
    std::string name;
    size_t offset;
    size_t size;
};

// The modules as the format describes them, up to the first header that
// is cut short or whose size is below a header or past the end.
std::vector<module_t> walk(const uint8_t *data, size_t size)
{
    std::vector<module_t> out;
    size_t at = FIRST_MODULE;
    while (at + SNAPSHOT_MODULE_HEADER_SIZE <= size) {
        const uint8_t *h = data + at;
        const size_t len = h[18] | h[19] << 8 | h[20] << 16 | static_cast<size_t>(h[21]) << 24;
        if (len < SNAPSHOT_MODULE_HEADER_SIZE || len > size - at) {
            break;
        }
        out.push_back({std::string(reinterpret_cast<const char *>(h), strnlen(reinterpret_cast<const char *>(h),
                                                                           SNAPSHOT_MODULE_NAME_LEN)),
                       at, len});
        at += len;
    }
    return out;
}

// The first module the name field of which holds exactly this name.
const module_t *first_named(const std::vector<module_t> &modules, const uint8_t *data, const std::string &name)
{
    for (const module_t &m : modules) {
        const uint8_t *field = data + m.offset;
        if (name.size() <= SNAPSHOT_MODULE_NAME_LEN && memcmp(field, name.data(), name.size()) == 0
            && (name.size() == SNAPSHOT_MODULE_NAME_LEN || field[name.size()] == 0)) {
            return &m;
        }
    }
    return nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static fuzz::TempFile file;
    uint8_t major = 0;
    uint8_t minor = 0;
    snapshot_t *s = snapshot_open(file.write(data, size), &major, &minor, "C64");
    const bool header_ok = size >= FIRST_MODULE && memcmp(data, SNAPSHOT_MAGIC_STRING "\x1a", SNAPSHOT_MAGIC_LEN) == 0
                           && memcmp(data + SNAPSHOT_MAGIC_LEN + 2, "C64", 3) == 0
                           && data[SNAPSHOT_MAGIC_LEN + 5] == 0;
    if ((s != nullptr) != header_ok) {
        abort();
    }
    if (s == nullptr) {
        return 0;
    }
    if (major != data[SNAPSHOT_MAGIC_LEN] || minor != data[SNAPSHOT_MAGIC_LEN + 1]) {
        abort();
    }

    const std::vector<module_t> modules = walk(data, size);
    std::vector<std::string> names = {"MAINCPU", "C64MEM", "CIA1", "VIC-II", "EVENT", "NOSUCHMODULE", ""};
    for (const module_t &m : modules) {
        names.push_back(m.name);
    }
    for (const std::string &name : names) {
        uint8_t mmajor = 0;
        uint8_t mminor = 0;
        snapshot_module_t *m = snapshot_module_open(s, name.c_str(), &mmajor, &mminor);
        const module_t *want = first_named(modules, data, name);
        if ((m != nullptr) != (want != nullptr)) {
            abort();
        }
        if (m == nullptr) {
            continue;
        }
        const uint8_t *h = data + want->offset;
        if (mmajor != h[16] || mminor != h[17]) {
            abort();
        }
        // Words and double words while they fit, then bytes: together the
        // body, and nothing past it.
        std::vector<uint8_t> body;
        uint32_t dw;
        uint16_t w;
        uint8_t b;
        while (snapshot_module_read_dword(m, &dw) == 0) {
            for (int i = 0; i < 4; i++) {
                body.push_back(static_cast<uint8_t>(dw >> (8 * i)));
            }
        }
        while (snapshot_module_read_word(m, &w) == 0) {
            body.push_back(static_cast<uint8_t>(w));
            body.push_back(static_cast<uint8_t>(w >> 8));
        }
        while (snapshot_module_read_byte(m, &b) == 0) {
            body.push_back(b);
        }
        if (snapshot_module_read_byte_array(m, &b, 1) == 0
            || body.size() != want->size - SNAPSHOT_MODULE_HEADER_SIZE
            || (!body.empty() && memcmp(body.data(), h + SNAPSHOT_MODULE_HEADER_SIZE, body.size()) != 0)) {
            abort();
        }
        if (snapshot_module_close(m) < 0) {
            abort();
        }
    }
    snapshot_close(s);
    return 0;
}
