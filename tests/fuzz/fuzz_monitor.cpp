// fuzz-runs: 4000
// The monitor's command language on typed or played-back lines: every line
// of the input is scanned, parsed and executed against 64 KB of RAM of our
// own (no drives). A syntax error must come back as a report naming the
// line; nothing may be left queued or half-entered for the next input.
//
// The commands run for real, in a private directory: lines that could
// reach outside it (a "/" or "..", a change of directory) or the machine
// the harness does not have (snapshots, resets, drives, tape, keyboard,
// settings) are left out.
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_common.h"
#include "fuzz_monitor_env.h"

namespace {

bool harmless(const std::string &line)
{
    if (line.find('/') != std::string::npos || line.find('\\') != std::string::npos ||
        line.find("..") != std::string::npos) {
        return false;
    }
    static const char *const words[] = {"cd", "dump", "undump", "reset", "attach", "detach", "tapectrl", "keybuf",
                                        "resget", "resourceget", "resset", "resourceset", "br", "block_read", "bw",
                                        "block_write"};
    // The first word of every command on the line (";" splits more than
    // the scanner does, which only leaves out more).
    size_t p = 0;
    while (p <= line.size()) {
        size_t end = line.find(';', p);
        if (end == std::string::npos) {
            end = line.size();
        }
        size_t b = line.find_first_not_of(" \t", p);
        if (b != std::string::npos && b < end) {
            if (line[b] == '@') {
                return false;
            }
            std::string word;
            while (b < end && (std::isalnum(static_cast<unsigned char>(line[b])) || line[b] == '_')) {
                word += static_cast<char>(std::tolower(static_cast<unsigned char>(line[b++])));
            }
            for (const char *w : words) {
                if (word == w) {
                    return false;
                }
            }
        }
        p = end + 1;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static fuzz::TempDir dir;
    static const int in_dir = chdir(dir.path().c_str());
    if (in_dir != 0) {
        abort();
    }
    fuzz_monitor::start();

    const std::string text = fuzz::text(data, size);
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        // A line reaches the monitor as C text: a NUL ends it.
        const std::string line = text.substr(start, end - start).c_str();
        if (!harmless(line)) {
            start = end + 1;
            continue;
        }
        mon_take_output();
        mon_parse_and_execute(line.c_str());
        const std::string out = mon_take_output();
        // The parser's report starts a line; help may echo the text inside one.
        size_t err = out.rfind("ERROR -- ", 0) == 0 ? 0 : out.find("\nERROR -- ");
        if (err != std::string::npos && out.find("  " + line + "\n", err) == std::string::npos) {
            abort();    // the report must show the line it refused
        }
        start = end + 1;
    }
    mon_shutdown();
    return 0;
}
