// fuzz-runs: 2000
// The settings file: loading any file applies only values the settings
// take, and a save over it (which copies its other sections) followed by a
// load gives the same values back, with no line refused.
#include <cstring>
#include <string>

#include "core/lib.h"
#include "core/resources.h"
#include "fuzz_common.h"

namespace {

int number;                     // "FuzzNumber": 0-1000
int flag;                       // "FuzzFlag": 0 or 1
char *text;                     // "FuzzText": any text
char *name;                     // "FuzzName": refuses texts with '*'

// Refuses before storing, so a rejected value such as 1001 leaves the previous number in place.
int set_number(int v, void *)
{
    if (v < 0 || v > 1000) {
        return -1;
    }
    number = v;
    return 0;
}

int set_flag(int v, void *)
{
    if (v != 0 && v != 1) {
        return -1;
    }
    flag = v;
    return 0;
}

int set_text(const char *v, void *param)
{
    char **slot = static_cast<char **>(param);
    // One setter serves both strings, and the address passed as param tells them apart: only the
    // name slot refuses '*'. The test comes before the free, so a refused text keeps the old one.
    if (slot == &name && v != nullptr && strchr(v, '*') != nullptr) {
        return -1;
    }
    // The slot owns its string, so the old copy is released before the new one replaces it.
    lib_free(*slot);
    *slot = v != nullptr ? lib_strdup(v) : nullptr;
    return 0;
}

const resource_int_t ints[] = {
    { "FuzzNumber", 64, RES_EVENT_NO, 0, &number, set_number, nullptr },
    { "FuzzFlag", 1, RES_EVENT_NO, 0, &flag, set_flag, nullptr },
    RESOURCE_INT_LIST_END
};

const resource_string_t strings[] = {
    { "FuzzText", "", RES_EVENT_NO, nullptr, &text, set_text, &text },
    { "FuzzName", "telk", RES_EVENT_NO, nullptr, &name, set_text, &name },
    RESOURCE_STRING_LIST_END
};

struct values_t {
    int number;
    int flag;
    std::string text;
    std::string name;
    bool operator==(const values_t &) const = default;
};

values_t current()
{
    // A null string becomes an empty one, so the comparison treats the two alike.
    return { number, flag, text != nullptr ? text : "", name != nullptr ? name : "" };
}

struct registry_t {
    registry_t()
    {
        if (resources_init("C64") < 0 || resources_register_int(ints) < 0 || resources_register_string(strings) < 0) {
            abort();
        }
    }
    ~registry_t()
    {
        resources_shutdown();
        lib_free(text);
        lib_free(name);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Static, so the resources are registered once per process and not once per input.
    static registry_t registry;
    static fuzz::TempDir dir;
    const std::string path = dir.file("telkrc");
    const std::string backup = path + "~";

    // Values left by the previous input must not show through in this one.
    if (resources_set_defaults() < 0) {
        abort();
    }
    fuzz::write_file(path, data, size);
    const int loaded = resources_load(path.c_str());
    // Arbitrary bytes may give 0, -2 or -3, while the load after the save must give 0.
    if (loaded != 0 && loaded != -2 && loaded != -3) {
        abort();
    }
    const values_t after_load = current();
    if (after_load.number < 0 || after_load.number > 1000 || (after_load.flag != 0 && after_load.flag != 1)
        || after_load.name.find('*') != std::string::npos) {
        abort();
    }

    if (resources_save(path.c_str()) != 0) {
        abort();
    }
    // Going back to the defaults first exposes a value the save lost: a number of 500 would come
    // back as 64 and differ from after_load.
    if (resources_set_defaults() < 0 || resources_load(path.c_str()) != 0 || !(current() == after_load)) {
        abort();
    }
    unlink(backup.c_str());
    return 0;
}
