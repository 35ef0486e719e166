// Key map files: whatever a file says, the key map in force names only
// positions inside the matrix and ends with its end mark. The file is
// found along a search path of one private directory, where "!INCLUDE
// map.tkm" (itself) and "other.tkm" (a map including it back) are in reach.
#include <cstring>

#include "core/resources.h"
#include "core/sysfile.h"
#include "fuzz_common.h"
#include "machine/keyboard.h"

namespace {

const char other_map[] =
    "!LSHIFT 1 7\n"
    "30 1 2 8\n"
    "!INCLUDE map.tkm\n"
    "31 1 5 1\n";

bool in_matrix(int row, int column)
{
    return row >= 0 && row < KBD_ROWS && column >= 0 && column < KBD_COLS;
}

bool shift_ok(int row, int column)
{
    return (row == -1 || (row >= 0 && row < KBD_ROWS)) && (column == -1 || (column >= 0 && column < KBD_COLS));
}

struct workdir_t {
    fuzz::TempDir dir;
    workdir_t()
    {
        fuzz::write_file(dir.file("other.tkm"), reinterpret_cast<const uint8_t *>(other_map), strlen(other_map));
        if (resources_init("C64") < 0 || sysfile_init("C64") < 0 || sysfile_resources_init() < 0
            || resources_set_string("Directory", dir.path().c_str()) < 0) {
            abort();
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static workdir_t work;
    fuzz::write_file(work.dir.file("map.tkm"), data, size);
    if (keyboard_keymap_load("map.tkm") < 0) {
        abort();
    }
    const keyboard_keymap_t *map = keyboard_keymap_get();
    if (map->entries == nullptr || map->count < 0 || map->count >= map->capacity
        || map->entries[map->count].key != 0) {
        abort();
    }
    for (int i = 0; i < map->count; i++) {
        if (!in_matrix(map->entries[i].row, map->entries[i].column)) {
            abort();
        }
    }
    if (!shift_ok(map->lshift_row, map->lshift_column) || !shift_ok(map->rshift_row, map->rshift_column)
        || map->vshift < KBD_VSHIFT_NONE || map->vshift > KBD_VSHIFT_LSHIFT) {
        abort();
    }
    // Frees the key map and forgets its SHIFT positions for the next input.
    keyboard_shutdown();
    return 0;
}
