// Machine tests: switching the RAM expansions on the CPU's lines
// ("PLUS60K", "PLUS256K", "C64_256K") through their settings, which
// are registered on first use.
#pragma once

#include "cartridge/expansions.h"
#include "core/resources.h"

namespace cpu_lines {

inline int set(const char *setting, int on)
{
    if (resources_get_type(setting) < 0) {
        if (plus60k_register_resources() < 0) {
            resources_init("C64");
            plus60k_register_resources();
        }
        plus256k_register_resources();
        c64_256k_register_resources();
    }
    return resources_set_int(setting, on);
}

// Exactly one of them on (0 PLUS60K, 1 PLUS256K, 2 256K), or none (-1).
inline int only(int which)
{
    static const char *const names[] = { "PLUS60K", "PLUS256K", "C64_256K" };
    for (int i = 0; i < 3; i++) {
        if (i != which && set(names[i], 0) < 0) {
            return -1;
        }
    }
    return which >= 0 ? set(names[which], 1) : 0;
}

} // namespace cpu_lines
