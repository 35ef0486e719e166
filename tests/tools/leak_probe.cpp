// leak_probe ours|dbus: leaves memory unfreed at exit, allocated by our
// own code ("ours") or inside the message-bus library ("dbus"), so tests
// can show which leaks the leak checker's suppressions let through.
#include <cstdio>
#include <cstring>
#include <dlfcn.h>

#include "core/lib.h"

namespace {

void *volatile dropped;

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s ours|dbus\n", argv[0]);
        return 2;
    }
    void *block = nullptr;
    if (strcmp(argv[1], "ours") == 0) {
        block = lib_malloc(100);
    } else if (strcmp(argv[1], "dbus") == 0) {
        // A message built (not sent) by the library and never unreferenced:
        // its blocks are allocated several calls deep inside the library.
        void *lib = dlopen("libdbus-1.so.3", RTLD_NOW);
        using new_signal_t = void *(*)(const char *, const char *, const char *);
        auto new_signal = lib != nullptr ? reinterpret_cast<new_signal_t>(dlsym(lib, "dbus_message_new_signal"))
                                         : nullptr;
        if (new_signal == nullptr) {
            fprintf(stderr, "no libdbus-1\n");
            return 3;
        }
        block = new_signal("/org/telk/Probe", "org.telk.Probe", "Leak");
    } else {
        return 2;
    }
    // Kept in a global and then forgotten: only now is the block lost.
    dropped = block;
    dropped = nullptr;
    return 0;
}
