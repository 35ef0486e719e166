// fuzz-runs: 4000
// The monitor's command language on typed or played-back lines: every line
// of the input is scanned, parsed and executed against 64 KB of RAM of our
// own (no drives). A syntax error must come back as a report naming the
// line; nothing may be left queued or half-entered for the next input.
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_common.h"
#include "machine/maincpu.h"
#include "monitor/mon_internal.h"

namespace {

uint8_t ram[0x10000];
maincpu_regs_t regs;

uint8_t ram_read(int, uint16_t addr, void *) { return ram[addr]; }
void ram_store(int, uint16_t addr, uint8_t value, void *) { ram[addr] = value; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static monitor_interface_t mi;
    static mon_cpu_type_t type6502;
    mi = monitor_interface_t{};
    mi.cpu_regs = &regs;
    mi.bank_read = ram_read;
    mi.bank_peek = ram_read;
    mi.bank_store = ram_store;
    mon_init_cpu_type_6502(&type6502);
    monitor_interface_t *drives[4] = {nullptr, nullptr, nullptr, nullptr};
    mon_cpu_type_t *types[] = {&type6502, nullptr};
    mon_init(&mi, drives, types);

    const std::string text = fuzz::text(data, size);
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        // A line reaches the monitor as C text: a NUL ends it.
        const std::string line = text.substr(start, end - start).c_str();
        mon_take_output();
        mon_parse_and_execute(line.c_str());
        const std::string out = mon_take_output();
        const size_t err = out.find("ERROR -- ");
        if (err != std::string::npos && out.find("  " + line + "\n", err) == std::string::npos) {
            abort();    // the report must show the line it refused
        }
        start = end + 1;
    }
    mon_shutdown();
    return 0;
}
