// The snapshot module readers of the drives' VIA and RIOT. Byte 0 picks
// the chip (bit 0: RIOT) and byte 1 the module's minor version; the rest
// is the module body. A module is read or refused; a refused one leaves
// the chip as it was, a taken one leaves a timer that keeps counting.
// fuzz-runs: 3000
#include <cstdlib>
#include <cstring>

#include "core/lib.h"
#include "core/snapshot.h"
#include "drive/riotcore.h"
#include "drive/viacore.h"
#include "fuzz_common.h"
#include "machine/alarm.h"
#include "machine/interrupt.h"

namespace {

// Both chips and the alarm context count on this clock. It is not put back between inputs: run()
// moves it on by 300000 each time, so 3000 inputs take it from 5000 to about 900 million, well
// inside 32 bits.
uint32_t clk = 5000;
int rmw;
uint32_t opinfo;

// One VIA and one RIOT on a shared alarm context, built once and kept for the whole process. The
// member initialisers run before the constructor body, so the alarms, the interrupt status and the
// zeroed chips exist when the hooks are filled in.
struct chips_t {
    alarm_context_t *alarms = alarm_context_new("DRIVE#0");
    interrupt_status_t *ints = interrupt_status_new();
    via_context_t *via = static_cast<via_context_t *>(lib_calloc(1, sizeof(via_context_t)));
    riot_context_t *riot = static_cast<riot_context_t *>(lib_calloc(1, sizeof(riot_context_t)));

    chips_t()
    {
        interrupt_status_init(ints, &opinfo);
        via->clk_ptr = &clk;
        via->rmw_flag = &rmw;
        via->name = lib_strdup("VIA");
        via->module_name = lib_strdup("VIA");
        via_context_defaults(via);
        via->irq_kind = 2;
        // The hooks stand in for a drive: stores go nowhere, port reads give 0xFF as with all
        // lines high, and store_pcr hands its value straight back.
        via->undump_pra = via->undump_prb = via->undump_pcr = via->undump_acr = [](via_context_t *, uint8_t) {};
        via->store_pra = via->store_prb = [](via_context_t *, uint8_t, uint8_t, uint16_t) {};
        via->store_pcr = [](via_context_t *, uint8_t v, uint16_t) { return v; };
        via->store_acr = via->store_sr = via->store_t2l = [](via_context_t *, uint8_t) {};
        via->read_pra = [](via_context_t *, uint16_t) { return static_cast<uint8_t>(0xFF); };
        via->read_prb = [](via_context_t *) { return static_cast<uint8_t>(0xFF); };
        via->set_int = [](via_context_t *, int, int, uint32_t) {};
        via->restore_int = [](via_context_t *, int, int) {};
        via->set_ca2 = via->set_cb2 = [](via_context_t *, int) {};
        via_init(via, alarms, ints, nullptr);

        riot->clk_ptr = &clk;
        riot->rmw_flag = &rmw;
        riot_context_defaults(riot);
        riot->name = lib_strdup("RIOT");
        riot->undump_pa = riot->undump_pb = riot->store_pa = riot->store_pb = [](riot_context_t *, uint8_t) {};
        riot->read_pa = riot->read_pb = [](riot_context_t *) { return static_cast<uint8_t>(0xFF); };
        riot->reset = [](riot_context_t *) {};
        riot->set_irq = [](riot_context_t *, int, uint32_t) {};
        riot->restore_irq = [](riot_context_t *, int) {};
        riot_init(riot, alarms, nullptr, 0);
    }
    // Starts both timers so that a refused module has running state it could disturb. Timer 1 of
    // the VIA gets 0x1234, or 4660 cycles; address 0x1F of the RIOT selects the 1024 divider, so
    // 0x80 lasts 128 * 1024 = 131072 cycles.
    void reset()
    {
        via_reset(via);
        via_store(via, VIA_T1LL, 0x34);
        via_store(via, VIA_T1CH, 0x12);
        riot_reset(riot);
        riot_store(riot, 0x1F, 0x80);
    }
};

// Jumps from alarm to alarm instead of counting single cycles. The inner loop drains what is due
// at one clock before the outer loop asks for the next, and an alarm exactly at the end still
// runs. A timer that keeps rescheduling itself without moving forward would hang here, which the
// fuzzer reports as a timeout.
void run(chips_t &c, uint32_t cycles)
{
    const uint32_t end = clk + cycles;
    while (alarm_context_next_pending_clk(c.alarms) <= end) {
        clk = alarm_context_next_pending_clk(c.alarms);
        while (alarm_context_dispatch_one(c.alarms, clk)) {
        }
    }
    clk = end;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static chips_t chips;
    static fuzz::TempFile file(".tsf");
    // Two bytes are the chip choice and the minor version; an input of exactly two gives a module
    // with an empty body.
    if (size < 2) {
        return 0;
    }
    const bool riot = data[0] & 1;
    chips.reset();
    snapshot_t *s = snapshot_create(file.path(), 1, 0, "C64");
    if (s == nullptr) {
        abort();
    }
    snapshot_module_t *m = snapshot_module_create(s, riot ? "RIOT" : "VIA", riot ? 0 : 1, data[1]);
    if (m == nullptr || (size > 2 && snapshot_module_write_byte_array(m, data + 2, static_cast<unsigned>(size - 2)) < 0)
        || snapshot_module_close(m) < 0 || snapshot_close(s) < 0) {
        abort();
    }
    uint8_t major = 0;
    uint8_t minor = 0;
    s = snapshot_open(file.path(), &major, &minor, "C64");
    if (s == nullptr) {
        abort();
    }
    if (riot) {
        // A shallow copy is enough, since the comparison below looks at plain values only.
        const riot_context_t before = *chips.riot;
        if (riot_snapshot_read_module(chips.riot, s) < 0) {
            if (before.timer_start_clk != chips.riot->timer_start_clk || before.timer_value != chips.riot->timer_value
                || before.timer_divider != chips.riot->timer_divider || before.dra != chips.riot->dra) {
                abort();
            }
        } else {
            // The 6532 has just these four dividers.
            const int d = chips.riot->timer_divider;
            if (d != 1 && d != 8 && d != 64 && d != 1024) {
                abort();
            }
        }
        // Runs after a refusal too. An eight-bit count at the slowest divider ends within 256 *
        // 1024 = 262144 cycles, so 300000 take the RIOT timer past zero.
        run(chips, 300000);
        // 0x0C reads the timer and 0x05 the interrupt flags, both after the timer has run out.
        riot_read(chips.riot, 0x0C);
        riot_read(chips.riot, 0x05);
    } else {
        const via_context_t before = *chips.via;
        if (via_snapshot_read_module(chips.via, s) < 0) {
            if (memcmp(before.regs, chips.via->regs, sizeof before.regs) != 0 || before.t1_zero_clk != chips.via->t1_zero_clk
                || before.ifr != chips.via->ifr) {
                abort();
            }
        }
        run(chips, 300000);
        for (uint16_t r = 0; r < 16; r++) {
            via_read(chips.via, r);
        }
    }
    snapshot_close(s);
    return 0;
}
