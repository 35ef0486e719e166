// The files a reader of user-named files must refuse at once: a FIFO
// nobody writes to (an open would block), a device that never ends
// (/dev/zero) and a directory; and a watchdog that ends a test whose call
// blocks instead of letting it hang the run.
#pragma once

#include <string>
#include <vector>

struct special_file_t {
    const char *kind;       // "FIFO", "device", "directory"
    std::string path;
};

// Makes dir/fifo and dir/directory; with /dev/zero, the three kinds.
std::vector<special_file_t> special_files_make(const std::string &dir);

// While it lives, a call that blocks longer than seconds ends the test
// process (SIGALRM) with a line naming what blocked.
class blocking_watchdog {
public:
    blocking_watchdog(const char *what, unsigned int seconds);
    ~blocking_watchdog();
    blocking_watchdog(const blocking_watchdog &) = delete;
    blocking_watchdog &operator=(const blocking_watchdog &) = delete;
};
