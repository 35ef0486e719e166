// The CIA snapshot module reader: the first byte of an input is the
// module's minor version (major 1), the rest its body. Whatever it holds,
// the chip reads it or refuses it; a chip fed from a TOD pin never takes a
// next TOD event further away than one tenth.
// fuzz-runs: 3000
#include <cstdlib>

#include "core/snapshot.h"
#include "fuzz_common.h"
#include "machine/alarm.h"
#include "machine/cia.h"
#include "machine/interrupt.h"

namespace {

uint32_t clk = 1000;
int rmw;
uint32_t opinfo;

void port(cia_context_t *, uint32_t, uint8_t) {}
void sdr(cia_context_t *, uint8_t) {}
uint8_t pins(cia_context_t *) { return 0xFF; }
void nothing(cia_context_t *) {}
void set_int(cia_context_t *, int, uint32_t) {}
void restore_int(cia_context_t *, int) {}
void pulse(cia_context_t *, uint32_t) {}

const cia_hooks_t hooks = {
    .undump_port_a = port,
    .undump_port_b = port,
    .store_port_a = port,
    .store_port_b = port,
    .store_sdr = sdr,
    .read_port_a = pins,
    .read_port_b = pins,
    .read_icr = nothing,
    .read_sdr = nothing,
    .set_int = set_int,
    .restore_int = restore_int,
    .reset = nothing,
    .pulse_pc = pulse,
    .pre_store = nullptr,
    .pre_read = nullptr,
    .pre_peek = nullptr,
};

struct chip_t {
    alarm_context_t *alarms = alarm_context_new("Fuzz");
    interrupt_status_t *ints = interrupt_status_new();
    cia_context_t *cia = cia_context_new("CIA1", CIA_INT_IRQ, &hooks, &clk, &rmw, nullptr);
    chip_t()
    {
        interrupt_status_init(ints, &opinfo);
        cia_init(cia, alarms, ints, nullptr);
        cia_reset(cia);
        cia_set_tod_input(cia, 50, 985248);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static chip_t chip;
    static fuzz::TempFile file(".vsf");
    if (size < 1) {
        return 0;
    }
    snapshot_t *s = snapshot_create(file.path(), 1, 0, "C64");
    if (s == nullptr) {
        abort();
    }
    snapshot_module_t *m = snapshot_module_create(s, "CIA1", 1, data[0]);
    if (m == nullptr || (size > 1 && snapshot_module_write_byte_array(m, data + 1, static_cast<unsigned>(size - 1)) < 0)
        || snapshot_module_close(m) < 0 || snapshot_close(s) < 0) {
        abort();
    }
    uint8_t major = 0;
    uint8_t minor = 0;
    s = snapshot_open(file.path(), &major, &minor, "C64");
    if (s == nullptr) {
        abort();
    }
    if (cia_snapshot_read_module(chip.cia, s) == 0) {
        const uint32_t tenth = 6 * (985248 / 50 + 1);
        if (chip.cia->tod_prescaler >= 6 || chip.cia->tod_clk - clk > tenth) {
            abort();
        }
        cia_read(chip.cia, CIA_ICR);
        cia_read(chip.cia, CIA_TAL);
        cia_read(chip.cia, CIA_TBH);
    }
    snapshot_close(s);
    cia_reset(chip.cia);
    return 0;
}
