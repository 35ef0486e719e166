/*
 * viacore.cpp - the MOS 6522 VIA of the drives.
 *
 * Timers are kept as clocks: T1 as the clock of its next 0xFFFF (moved
 * forward only when PB7 or a store needs it), T2 as a base the counter is
 * subtracted from. The only scheduled events are the two underflow alarms.
 * Divided into: timer arithmetic, register stores, register reads, input
 * edges, alarms and clock overflow, life cycle, snapshot module.
 *
 * The shift register is stored and read back only. The pulse output modes
 * of CA2 and CB2 behave like their handshake modes.
 */
#include "drive/viacore.h"

#include "core/lib.h"
#include "core/snapshot.h"
#include "machine/alarm.h"
#include "machine/clkguard.h"
#include "machine/interrupt.h"

namespace {

// Loading opens the module with SNAPSHOT_VERSION_SAME_MAJOR, so a change to the order or size of
// the fields needs a new major number, or older data would be read into the wrong fields.
constexpr uint8_t SNAP_MAJOR = 1;
constexpr uint8_t SNAP_MINOR = 0;

inline uint32_t now(const via_context_t *via)
{
    return *via->clk_ptr;
}

// T1's counter at clock c: down to 0xFFFF at t1_zero_clk, then the latch,
// period latch + 2.
inline uint16_t t1_at(const via_context_t *via, uint32_t c)
{
    // The unsigned comparison picks the branch, so t1_zero_clk must not wrap below the clock. At c
    // == t1_zero_clk the subtraction gives -1, which the cast turns into 0xFFFF.
    if (c <= via->t1_zero_clk) {
        return static_cast<uint16_t>(via->t1_zero_clk - c - 1);
    }
    // The + 2 covers the step through 0xFFFF and the reload, and keeps the divisor above zero for
    // a latch of 0. With latch 3 and t1_zero_clk 100, clocks 101 to 105 read 3, 2, 1, 0, 0xFFFF.
    const uint32_t period = via->t1_latch + 2;
    return static_cast<uint16_t>(via->t1_latch - ((c - via->t1_zero_clk - 1) % period));
}

// T2 has no reload: the difference is cut to 16 bits, so after 0xFFFF the count simply runs on
// downwards. The - 2 pairs with the + 3 in the VIA_T2CH store: latch 10 stored at r = 1000 gives
// base 1013, hence 10 at clock 1001 and 0xFFFF at 1012.
inline uint16_t t2_at(const via_context_t *via, uint32_t c)
{
    return static_cast<uint16_t>(via->t2_base_clk - c - 2);
}

// Recomputes the interrupt line from scratch, so it may be called after any change to ifr or ier.
// The clk argument dates the change, which lets a late alarm report the clock of its underflow.
inline void update_int_at(via_context_t *via, uint32_t clk)
{
    via->set_int(via, via->int_num, (via->ifr & via->ier & 0x7F) ? via->irq_kind : 0, clk);
}

inline void update_int(via_context_t *via)
{
    update_int_at(via, now(via));
}

inline void recompute_t1_latch(via_context_t *via)
{
    via->t1_latch = via->regs[VIA_T1LL] + 256u * via->regs[VIA_T1LH];
}

// Brings t1_zero_clk to the next underflow at or after r and the PB7
// state past every underflow before r.
void t1_update(via_context_t *via, uint32_t r)
{
    // These two marks describe only the clock r of the latest update, so they are cleared even
    // when no underflow has passed.
    via->pb7_now = 0;
    via->pb7_reload_now = 0;
    if (r <= via->t1_zero_clk) {
        return;
    }
    const uint32_t latch = via->t1_latch;
    const uint32_t period = latch + 2;
    // With t1_zero_clk 100, latch 3 and r = 108, this is (8 + 3 + 1) / 5 = 2, for the underflows
    // at 100 and 105. One that falls exactly on r is not counted; t1_update_at marks it in pb7_now
    // instead.
    const uint32_t n = (r - via->t1_zero_clk + latch + 1) / period;   // underflows before r
    // In one-shot mode PB7 stays high once it has gone high, however often the counter wraps
    // later. pb7_one_shot_out holds that state and overrides the toggle in pb7_level.
    if (!(via->regs[VIA_ACR] & 0x40)) {
        if (static_cast<int64_t>(n) - via->pb7_mode_base > 1 || via->pb7_toggle == 0) {
            via->pb7_one_shot_out = 1;
            via->pb7_mode_base = 0;
        }
    }
    // Only the parity of the underflows matters, since two toggles cancel out.
    via->pb7_toggle ^= static_cast<int>(n & 1);
    const uint32_t m = (r - via->t1_zero_clk - 1) % period;
    // Continuing the example, m = 7 % 5 = 2 and the next underflow is 108 + 3 + 1 - 2 = 110. If r
    // is itself an underflow, m is latch + 1 and the result is r.
    via->t1_zero_clk = r + latch + 1 - m;
    // m is 0 one clock after an underflow, when the counter has just been reloaded; store_acr_pb7
    // treats that clock specially.
    if (m == 0) {
        via->pb7_reload_now = 1;
    }
}

inline void t1_update_at(via_context_t *via, uint32_t r)
{
    // t1_update must come first, because it moves t1_zero_clk to the underflow that r is then
    // compared with.
    t1_update(via, r);
    if (r == via->t1_zero_clk) {
        via->pb7_now = 1;
    }
}

inline int pb7_level(const via_context_t *via)
{
    // pb7_now stands for an underflow on the current clock that is not yet folded into pb7_toggle.
    // The next t1_update past that clock clears the mark and counts the underflow in the toggle,
    // so it is never applied twice.
    return (via->pb7_toggle ^ via->pb7_now) | via->pb7_one_shot_out;
}

inline bool ca2_independent_input(const via_context_t *via)
{
    // Bit 3 clear means input and bit 1 set means independent; bit 2, the edge choice, is left out
    // of the mask. PCR values 0x02 and 0x06 both match.
    return (via->regs[VIA_PCR] & 0x0A) == 0x02;
}

inline bool cb2_independent_input(const via_context_t *via)
{
    return (via->regs[VIA_PCR] & 0xA0) == 0x20;
}

inline bool ca2_handshake_output(const via_context_t *via)
{
    // Bit 1 is masked out, so both the handshake mode (0x08) and the pulse mode (0x0A) match.
    return (via->regs[VIA_PCR] & 0x0C) == 0x08;
}

inline bool cb2_handshake_output(const via_context_t *via)
{
    return (via->regs[VIA_PCR] & 0xC0) == 0x80;
}

void output_pa(via_context_t *via, uint16_t reg)
{
    // Pins set as inputs are driven as 1, like a pulled-up line: PRA 0x12 with DDRA 0x0F gives
    // 0xF2. A change of DDRA can therefore change the output too, which is why its store also ends
    // up here.
    const uint8_t value = static_cast<uint8_t>(via->regs[VIA_PRA] | ~via->regs[VIA_DDRA]);
    via->store_pra(via, value, via->old_pa, reg);
    // Updated after the callback, which is handed the previous output to find the bits that
    // changed.
    via->old_pa = value;
}

void output_pb(via_context_t *via, uint16_t reg)
{
    const uint8_t value = static_cast<uint8_t>(via->regs[VIA_PRB] | ~via->regs[VIA_DDRB]);
    via->store_prb(via, value, via->old_pb, reg);
    via->old_pb = value;
}

// An access to ORA (store or read with handshake) acknowledges CA1 and,
// unless it is an independent input, CA2; a handshake CA2 goes low.
void ora_handshake(via_context_t *via)
{
    via->ifr &= ~VIA_IM_CA1;
    if (!ca2_independent_input(via)) {
        via->ifr &= ~VIA_IM_CA2;
    }
    if (ca2_handshake_output(via)) {
        via->ca2_out = 0;
        via->set_ca2(via, 0);
    }
    // With both sources disabled, clearing their flags cannot change ifr & ier, so the interrupt
    // line needs no update.
    if (via->ier & (VIA_IM_CA1 | VIA_IM_CA2)) {
        update_int(via);
    }
}

// Clears the port B flags only. Both callers update the interrupt line themselves, and just the
// store pulls a handshake CB2 low, whereas port A does so on reads as well.
void orb_handshake(via_context_t *via)
{
    via->ifr &= ~VIA_IM_CB1;
    if (!cb2_independent_input(via)) {
        via->ifr &= ~VIA_IM_CB2;
    }
}

// Adjusts the PB7 state for a new ACR value. It must run before the register is replaced, since
// t1_update still has to judge past underflows by the old mode and the old byte is compared here.
void store_acr_pb7(via_context_t *via, uint32_t r, uint8_t byte)
{
    t1_update_at(via, r);
    recompute_t1_latch(via);
    const uint8_t old = via->regs[VIA_ACR];
    if (((old ^ byte) & 0x80) && (byte & 0x80)) {
        // Turning the PB7 output on makes the pin high: the level is pb7_toggle ^ pb7_now, and
        // (pb7_now ^ 1) ^ pb7_now is 1 in either case.
        via->pb7_toggle = via->pb7_now ^ 1;
    }
    if ((old ^ byte) & 0x40) {
        via->pb7_toggle ^= via->pb7_mode_base;
        if ((byte & 0x40) && (via->pb7_now || via->pb7_reload_now)) {
            if (via->t1_latch != 0) {
                via->pb7_one_shot_out = 1;
            } else {
                via->pb7_one_shot_out = 0;
                if ((old & 0x80) && via->pb7_now && !via->pb7_reload_now) {
                    via->pb7_toggle ^= 1;
                }
            }
        }
    }
    // Remembers whether this store hit an underflow clock, so that t1_update does not take that
    // same underflow for the end of the one-shot pulse.
    via->pb7_mode_base = via->pb7_now;
}

void store_register(via_context_t *via, uint16_t addr, uint8_t byte)
{
    // The CPU clock is already write_offset cycles past the moment the chip sees the store. Timer
    // arithmetic uses r, while interrupt changes are dated with the unadjusted clock.
    const uint32_t r = now(via) - static_cast<uint32_t>(via->write_offset);

    switch (addr) {
        case VIA_PRB:
            orb_handshake(via);
            if (cb2_handshake_output(via)) {
                via->cb2_out = 0;
                via->set_cb2(via, 0);
            }
            if (via->ier & (VIA_IM_CB1 | VIA_IM_CB2)) {
                update_int(via);
            }
            via->regs[VIA_PRB] = byte;
            output_pb(via, VIA_PRB);
            break;
        case VIA_DDRB:
            via->regs[VIA_DDRB] = byte;
            output_pb(via, VIA_DDRB);
            break;
        case VIA_PRA:
            ora_handshake(via);
            [[fallthrough]];
        case VIA_PRA_NHS:
            via->regs[VIA_PRA_NHS] = byte;
            // Both addresses hold the same output register, so the two copies must stay equal;
            // output_pa reads only the VIA_PRA one.
            via->regs[VIA_PRA] = byte;
            output_pa(via, addr);   // the port's owner may handshake on register 1 only
            break;
        case VIA_DDRA:
            via->regs[VIA_DDRA] = byte;
            output_pa(via, VIA_DDRA);
            break;
        case VIA_T1CL:
        case VIA_T1LL:
            // The periods already run must be settled with the old latch. Changing the latch while
            // t1_zero_clk lies in the past would shift the phase of the counter and the number of
            // PB7 toggles.
            t1_update_at(via, r);
            via->regs[VIA_T1LL] = byte;
            recompute_t1_latch(via);
            break;
        case VIA_T1LH:
            t1_update_at(via, r);
            via->regs[VIA_T1LH] = byte;
            recompute_t1_latch(via);
            // Writing the high latch acknowledges the T1 interrupt without restarting the counter;
            // writing the low latch does not touch the flag.
            via->ifr &= ~VIA_IM_T1;
            update_int(via);
            break;
        case VIA_T1CH:
            // Loads the counter from the latch and starts T1.
            t1_update_at(via, r);
            via->regs[VIA_T1LH] = byte;
            recompute_t1_latch(via);
            // With latch 0x0100 and r = 1000 the underflow is at 1258, and at clock 1001 the
            // counter reads 1258 - 1001 - 1 = 0x0100, the value just loaded.
            via->t1_zero_clk = r + via->t1_latch + 2;
            via->t1_alarm_clk = via->t1_zero_clk;
            alarm_set(via->t1_alarm, via->t1_alarm_clk);
            via->ifr &= ~VIA_IM_T1;
            // Starting T1 pulls PB7 low until the underflow, when pb7_now or the toggle raises it.
            via->pb7_toggle = 0;
            via->pb7_one_shot_out = 0;
            update_int(via);
            break;
        case VIA_T2CL:
            via->regs[VIA_T2CL] = byte;
            // Only the latch changes here; the running count goes on until the high byte is
            // stored.
            via->t2_latch = byte + 256u * via->regs[VIA_T2CH];
            if (via->store_t2l != nullptr) {
                via->store_t2l(via, byte);
            }
            break;
        case VIA_T2CH:
            via->t2_latch = via->regs[VIA_T2CL] + 256u * byte;
            via->regs[VIA_T2CH] = byte;
            via->t2_base_clk = r + via->t2_latch + 3;
            // One clock before t2_base_clk, which is where t2_at gives 0xFFFF. The snapshot reader
            // keeps the same distance between the two.
            via->t2_alarm_clk = r + via->t2_latch + 2;
            alarm_set(via->t2_alarm, via->t2_alarm_clk);
            via->ifr &= ~VIA_IM_T2;
            update_int(via);
            break;
        case VIA_SR:
            via->regs[VIA_SR] = byte;
            if (via->store_sr != nullptr) {
                via->store_sr(via, byte);
            }
            break;
        case VIA_ACR:
            store_acr_pb7(via, r, byte);
            // store_acr_pb7 needs the old register, but the store_acr callback below already finds
            // the new value in regs.
            via->regs[VIA_ACR] = byte;
            if (via->store_acr != nullptr) {
                via->store_acr(via, byte);
            }
            break;
        case VIA_PCR:
            // Only the fixed low output mode (110 in bits 3 to 1) pulls the line down at once. A
            // handshake mode starts high and waits for a port access.
            via->ca2_out = (byte & 0x0E) == 0x0C ? 0 : 1;
            via->set_ca2(via, via->ca2_out);
            via->cb2_out = (byte & 0xE0) == 0xC0 ? 0 : 1;
            via->set_cb2(via, via->cb2_out);
            // Called before regs[VIA_PCR] is replaced, so the callback can compare the old
            // register with the new byte.
            if (via->store_pcr != nullptr) {
                via->store_pcr(via, byte, VIA_PCR);
            }
            via->regs[VIA_PCR] = byte;
            break;
        case VIA_IFR:
            // Each 1 bit written clears its flag: writing 0x40 clears T1 and leaves the rest.
            via->ifr &= ~byte;
            update_int(via);
            break;
        case VIA_IER:
            // Bit 7 chooses between setting and clearing the sources marked by 1 bits: 0xC0
            // enables T1, 0x40 disables it, and sources with a 0 bit stay as they are.
            if (byte & 0x80) {
                via->ier |= byte & 0x7F;
            } else {
                via->ier &= ~byte;
            }
            via->ier &= 0x7F;
            update_int(via);
            break;
        default:
            break;
    }
}

// Runs a timer alarm that is due strictly before the current clock and
// has not fired yet (the drive CPU dispatches alarms between instructions).
void run_overdue_alarms(via_context_t *via, uint32_t c, bool at_or_before)
{
    // The pending test is needed because an unarmed alarm has clock 0, which would look overdue.
    if (alarm_is_pending(via->t1_alarm)
        && (via->t1_alarm_clk < c || (at_or_before && via->t1_alarm_clk == c))) {
        // The handler gets the delay as its offset and so dates the interrupt at the underflow. It
        // also rearms or removes the alarm, so the dispatcher will not deliver the same expiry
        // again.
        via_t1_alarm(c - via->t1_alarm_clk, via);
    }
    if (alarm_is_pending(via->t2_alarm)
        && (via->t2_alarm_clk < c || (at_or_before && via->t2_alarm_clk == c))) {
        via_t2_alarm(c - via->t2_alarm_clk, via);
    }
}

} // namespace

// Call this before via_init, which opens a log only if it finds -1, and before any old module
// names are set, since they are overwritten with null here.
void via_context_defaults(via_context_t *via)
{
    via->write_offset = 1;
    via->log = -1;
    via->read_clk = 0;
    via->read_offset = 0;
    via->last_read = 0;
    via->module_name_old1 = nullptr;
    via->module_name_old2 = nullptr;
}

// Needs name and module_name to be set. It registers the alarms, interrupt source and overflow
// callback but leaves registers and timers alone; via_reset gives those their starting state.
void via_init(via_context_t *via, alarm_context_t *alarms, interrupt_status_t *ints, clkguard_t *guard)
{
    if (via->log == -1) {
        via->log = log_open(via->module_name);
    }
    char *t1 = lib_sprintf_alloc("%sT1", via->name);
    char *t2 = lib_sprintf_alloc("%sT2", via->name);
    via->t1_alarm = alarm_new(alarms, t1, via_t1_alarm, via);
    via->t2_alarm = alarm_new(alarms, t2, via_t2_alarm, via);
    lib_free(t1);
    lib_free(t2);
    via->int_num = interrupt_status_add_source(ints, via->name);
    if (guard != nullptr) {
        clkguard_add_callback(guard, via_clock_overflow, via);
    }
}

void via_reset(via_context_t *via)
{
    for (int i = 0; i < 4; i++) {
        via->regs[i] = 0;
    }
    // Registers 4 to 9 are the timer counters and latches. Register 10, the shift register, is
    // skipped on purpose of the loop bounds and keeps its contents over a reset.
    for (int i = 4; i < 10; i++) {
        via->regs[i] = 0xFF;
    }
    for (int i = 11; i < 16; i++) {
        via->regs[i] = 0;
    }
    via->t1_latch = 0xFFFF;
    via->t2_latch = 0xFFFF;
    // T1 reads 0xFFFF now and counts down from there, but with no alarm set it raises no flag
    // until a store to VIA_T1CH starts it.
    via->t1_zero_clk = now(via);
    via->t2_base_clk = now(via);
    via->t1_alarm_clk = 0;
    via->t2_alarm_clk = 0;
    alarm_unset(via->t1_alarm);
    alarm_unset(via->t2_alarm);
    via->read_clk = 0;
    via->read_offset = 0;
    via->ifr = 0;
    via->ier = 0;
    via->pb7_toggle = 0;
    via->pb7_now = 0;
    via->pb7_one_shot_out = 0;
    via->pb7_reload_now = 0;
    via->pb7_mode_base = 0;
    update_int(via);
    via->old_pa = 0xFF;
    via->old_pb = 0xFF;
    via->ca2_out = 1;
    via->cb2_out = 1;
    via->set_ca2(via, 1);
    via->set_cb2(via, 1);
    if (via->reset != nullptr) {
        via->reset(via);
    }
    via->enabled = 1;
}

// Clearing enabled makes via_clock_overflow skip this chip, so its clocks go stale. via_reset
// bases them on the current clock again and sets enabled.
void via_disable(via_context_t *via)
{
    alarm_unset(via->t1_alarm);
    alarm_unset(via->t2_alarm);
    via->t1_alarm_clk = 0;
    via->t2_alarm_clk = 0;
    via->enabled = 0;
}

// The context owns prv and all its name strings, which must come from the lib allocator. The
// context itself is freed as well, so the pointer is dead afterwards.
void via_shutdown(via_context_t *via)
{
    if (via == nullptr) {
        return;
    }
    lib_free(via->prv);
    lib_free(via->name);
    lib_free(via->module_name);
    lib_free(via->module_name_old1);
    lib_free(via->module_name_old2);
    lib_free(via);
}

void via_store(via_context_t *via, uint16_t addr, uint8_t byte)
{
    addr &= 0x0F;
    if (*via->rmw_flag) {
        // A read-modify-write instruction writes the unmodified byte first,
        // one cycle before the result.
        *via->rmw_flag = 0;
        (*via->clk_ptr)--;
        // last_read is the byte the instruction fetched through via_read. On VIA_IFR this first
        // write matters: writing back 0xC0 already clears the T1 flag, whatever the result is.
        store_register(via, addr, via->last_read);
        (*via->clk_ptr)++;
    }
    store_register(via, addr, byte);
}

uint8_t via_read(via_context_t *via, uint16_t addr)
{
    addr &= 0x0F;
    const uint32_t c = now(via);
    uint32_t r;
    // Several reads on one clock value get successive clocks, as the CPU clock may not advance
    // between them. Three reads at 500 use r = 500, 501 and 502, so PB7 can still change from one
    // to the next.
    if (c > via->read_clk) {
        via->read_clk = c;
        via->read_offset = 0;
        r = c;
    } else {
        via->read_offset++;
        r = via->read_clk + static_cast<uint32_t>(via->read_offset);
    }
    // Must precede the switch: VIA_IFR has to show an underflow that has passed, and a read of
    // VIA_T1CL has to clear its flag rather than have the late alarm set it afterwards. An
    // underflow on this very clock is not yet visible.
    if (addr >= VIA_T1CL && addr <= VIA_IER) {
        run_overdue_alarms(via, c, false);
    }

    uint8_t result;
    switch (addr) {
        case VIA_PRB: {
            orb_handshake(via);
            if (via->ier & (VIA_IM_CB1 | VIA_IM_CB2)) {
                update_int(via);
            }
            const uint8_t pins = via->read_prb(via);
            via->last_pb_input = pins;
            // Output bits come from the register and input bits from the pins, so a loaded output
            // pin still reads back as written.
            result = static_cast<uint8_t>((pins & ~via->regs[VIA_DDRB]) | (via->regs[VIA_PRB] & via->regs[VIA_DDRB]));
            // With ACR bit 7 set the timer drives PB7, whatever DDRB and the port register say.
            if (via->regs[VIA_ACR] & 0x80) {
                t1_update_at(via, r);
                result = static_cast<uint8_t>((result & 0x7F) | (pb7_level(via) ? 0x80 : 0));
            }
            break;
        }
        case VIA_PRA:
            ora_handshake(via);
            [[fallthrough]];
        case VIA_PRA_NHS:
            // Unlike port B there is no mixing with the register here: the callback supplies the
            // whole byte, output pins included.
            result = via->read_pra(via, addr);
            via->last_pa_read = result;
            break;
        case VIA_T1CL:
            // Reading the low byte acknowledges the timer interrupt; the high byte below leaves
            // the flag alone.
            via->ifr &= ~VIA_IM_T1;
            update_int(via);
            result = static_cast<uint8_t>(t1_at(via, c) & 0xFF);
            break;
        case VIA_T1CH:
            result = static_cast<uint8_t>(t1_at(via, c) >> 8);
            break;
        case VIA_T2CL:
            via->ifr &= ~VIA_IM_T2;
            update_int(via);
            result = static_cast<uint8_t>(t2_at(via, c) & 0xFF);
            break;
        case VIA_T2CH:
            result = static_cast<uint8_t>(t2_at(via, c) >> 8);
            break;
        case VIA_IFR:
            // Bit 7 is not stored but derived: it is set while any enabled source has its flag up.
            result = static_cast<uint8_t>(via->ifr | ((via->ifr & via->ier) ? 0x80 : 0));
            break;
        case VIA_IER:
            result = static_cast<uint8_t>(via->ier | 0x80);
            break;
        default:
            result = via->regs[addr];
            break;
    }
    via->last_read = result;
    return result;
}

// Gives the value via_read would, but clears no flags, runs no alarms and leaves last_read and
// read_clk alone, so looking at a register does not disturb the program.
uint8_t via_peek(via_context_t *via, uint16_t addr)
{
    addr &= 0x0F;
    const uint32_t c = now(via);
    switch (addr) {
        case VIA_PRB: {
            const uint8_t pins = via->peek_prb != nullptr ? via->peek_prb(via) : via->read_prb(via);
            uint8_t result =
                static_cast<uint8_t>((pins & ~via->regs[VIA_DDRB]) | (via->regs[VIA_PRB] & via->regs[VIA_DDRB]));
            if (via->regs[VIA_ACR] & 0x80) {
                // PB7 brought up to now on a copy: the chip's own stays as it is.
                via_context_t later = *via;
                t1_update_at(&later, c);
                result = static_cast<uint8_t>((result & 0x7F) | (pb7_level(&later) ? 0x80 : 0));
            }
            return result;
        }
        case VIA_PRA:
        case VIA_PRA_NHS:
            return via->peek_pra != nullptr ? via->peek_pra(via, addr) : via->read_pra(via, addr);
        case VIA_T1CL: return static_cast<uint8_t>(t1_at(via, c) & 0xFF);
        case VIA_T1CH: return static_cast<uint8_t>(t1_at(via, c) >> 8);
        case VIA_T2CL: return static_cast<uint8_t>(t2_at(via, c) & 0xFF);
        case VIA_T2CH: return static_cast<uint8_t>(t2_at(via, c) >> 8);
        case VIA_IFR: return static_cast<uint8_t>(via->ifr | ((via->ifr & via->ier) ? 0x80 : 0));
        case VIA_IER: return static_cast<uint8_t>(via->ier | 0x80);
        default: return via->regs[addr];
    }
}

// Applies an edge on one of the control lines; any nonzero edge counts as rising. The clk argument
// only dates the interrupt, for callers that know when the edge really happened.
void via_signal_at(via_context_t *via, int line, int edge, uint32_t clk)
{
    const int rising = edge ? 1 : 0;
    const uint8_t pcr = via->regs[VIA_PCR];
    switch (line) {
        case VIA_SIG_CA1:
            // PCR bit 0 selects the active edge, 1 for rising. The other edge neither sets the
            // flag nor ends a handshake.
            if ((pcr & 0x01) != rising) {
                return;
            }
            // The active CA1 edge is the peer's answer, so the CA2 that ora_handshake pulled low
            // goes high again.
            if (ca2_handshake_output(via) && via->ca2_out == 0) {
                via->ca2_out = 1;
                via->set_ca2(via, 1);
            }
            via->ifr |= VIA_IM_CA1;
            update_int_at(via, clk);
            break;
        case VIA_SIG_CA2:
            // Bit 3 set makes CA2 an output, and edges on it are then ignored.
            if (pcr & 0x08) {
                return;
            }
            if (((pcr >> 2) & 1) == rising) {
                via->ifr |= VIA_IM_CA2;
            }
            update_int_at(via, clk);
            break;
        case VIA_SIG_CB1:
            if (((pcr >> 4) & 1) != rising) {
                return;
            }
            if (cb2_handshake_output(via) && via->cb2_out == 0) {
                via->cb2_out = 1;
                via->set_cb2(via, 1);
            }
            via->ifr |= VIA_IM_CB1;
            update_int_at(via, clk);
            break;
        case VIA_SIG_CB2:
            if (pcr & 0x80) {
                return;
            }
            if (((pcr >> 6) & 1) == rising) {
                via->ifr |= VIA_IM_CB2;
            }
            update_int_at(via, clk);
            break;
        default:
            break;
    }
}

void via_signal(via_context_t *via, int line, int edge)
{
    via_signal_at(via, line, edge, now(via));
}

void via_t1_alarm(uint32_t offset, void *data)
{
    via_context_t *via = static_cast<via_context_t *>(data);
    if (via->regs[VIA_ACR] & 0x40) {
        // Free-run: each period counts from the previous expiry, not from
        // the late clock the alarm ran at.
        via->t1_alarm_clk += via->t1_latch + 2;
        alarm_set(via->t1_alarm, via->t1_alarm_clk);
    } else {
        // One-shot mode raises the flag once per start. The counter itself keeps wrapping, since
        // it is computed from t1_zero_clk and not from the alarm.
        alarm_unset(via->t1_alarm);
        via->t1_alarm_clk = 0;
    }
    via->ifr |= VIA_IM_T1;
    via->set_int(via, via->int_num, (via->ifr & via->ier & 0x7F) ? via->irq_kind : 0, now(via) - offset);
}

// T2 is one-shot here in every mode: the alarm is removed and only a store to VIA_T2CH arms it
// again.
void via_t2_alarm(uint32_t offset, void *data)
{
    via_context_t *via = static_cast<via_context_t *>(data);
    alarm_unset(via->t2_alarm);
    via->t2_alarm_clk = 0;
    via->ifr |= VIA_IM_T2;
    via->set_int(via, via->int_num, (via->ifr & via->ier & 0x7F) ? via->irq_kind : 0, now(via) - offset);
}

void via_clock_overflow(uint32_t amount, void *data)
{
    via_context_t *via = static_cast<via_context_t *>(data);
    if (!via->enabled) {
        return;
    }
    // T1's underflow clock lags behind while nobody looks at PB7; bring it
    // up to the clock before the move, so the lowered clocks stay above it
    // and the counter keeps its phase. The PB7 "now" marks belong to the
    // last real access and are kept.
    const int keep_now = via->pb7_now;
    const int keep_reload = via->pb7_reload_now;
    // The CPU clock has already been lowered at this point, so now + amount is the clock before
    // the move.
    t1_update(via, now(via) + amount);
    via->pb7_now = keep_now;
    via->pb7_reload_now = keep_reload;
    via->t1_zero_clk -= amount;
    // T2 needs no catching up: t2_at uses only the low 16 bits of a difference, which survives
    // wrapping.
    via->t2_base_clk -= amount;
    // 0 means unarmed and must stay 0.
    if (via->t1_alarm_clk != 0) {
        via->t1_alarm_clk -= amount;
    }
    if (via->t2_alarm_clk != 0) {
        via->t2_alarm_clk -= amount;
    }
    via->read_clk = amount < via->read_clk ? via->read_clk - amount : 0;
}

// The full 16-bit count without acknowledging the T1 interrupt, as a read of VIA_T1CL would.
uint16_t via_t1_value(const via_context_t *via)
{
    return t1_at(via, now(via));
}

uint16_t via_t2_value(const via_context_t *via)
{
    return t2_at(via, now(via));
}

int via_snapshot_write_module(via_context_t *via, snapshot_t *s)
{
    const uint32_t c = now(via);
    // Alarms due on this very clock are included. A T2 underflow at c reads as 0xFFFF, and if its
    // alarm were saved as pending the reader would place it 0x10000 clocks later.
    run_overdue_alarms(via, c, true);

    snapshot_module_t *m = snapshot_module_create(s, via->module_name, SNAP_MAJOR, SNAP_MINOR);
    if (m == nullptr) {
        return -1;
    }
    int err = 0;
    // The order and widths from here on must match read_stage. Results are ORed together, so one
    // negative return leaves err negative.
    err |= snapshot_module_write_byte(m, via->regs[VIA_PRA]);
    err |= snapshot_module_write_byte(m, via->regs[VIA_DDRA]);
    err |= snapshot_module_write_byte(m, via->regs[VIA_PRB]);
    err |= snapshot_module_write_byte(m, via->regs[VIA_DDRB]);
    err |= snapshot_module_write_word(m, static_cast<uint16_t>(via->t1_latch));
    err |= snapshot_module_write_word(m, t1_at(via, c));
    err |= snapshot_module_write_byte(m, via->regs[VIA_T2CL]);
    err |= snapshot_module_write_word(m, t2_at(via, c));
    err |= snapshot_module_write_byte(m, static_cast<uint8_t>((alarm_is_pending(via->t1_alarm) ? 0x80 : 0)
                                                              | (alarm_is_pending(via->t2_alarm) ? 0x40 : 0)));
    err |= snapshot_module_write_byte(m, via->regs[VIA_SR]);
    err |= snapshot_module_write_byte(m, via->regs[VIA_ACR]);
    err |= snapshot_module_write_byte(m, via->regs[VIA_PCR]);
    err |= snapshot_module_write_byte(m, static_cast<uint8_t>(via->ifr));
    err |= snapshot_module_write_byte(m, static_cast<uint8_t>(via->ier));
    err |= snapshot_module_write_byte(m, pb7_level(via) ? 0x80 : 0);
    err |= snapshot_module_write_byte(m, 0);
    err |= snapshot_module_write_byte(m, static_cast<uint8_t>((via->ca2_out ? 0x80 : 0) | (via->cb2_out ? 0x40 : 0)));
    err |= snapshot_module_write_byte(m, via->last_pa_read);
    err |= snapshot_module_write_byte(m, via->last_pb_input);
    // The close comes first in the condition, so the module is closed even when a write has
    // failed.
    if (snapshot_module_close(m) < 0 || err < 0) {
        return -1;
    }
    return 0;
}

namespace {

// Holds a whole module before any of it reaches the chip, so a truncated snapshot leaves the VIA
// as it was.
struct via_snapshot_stage_t {
    uint8_t ora, ddra, orb, ddrb;
    uint16_t t1_latch, t1_count;
    uint8_t t2_low_latch;
    uint16_t t2_count;
    uint8_t alarms, sr, acr, pcr, ifr, ier, pb7, unused, ca_cb, last_pa_read, last_pb_input;
};

int read_stage(snapshot_module_t *m, via_snapshot_stage_t *st)
{
    int err = 0;
    err |= snapshot_module_read_byte(m, &st->ora);
    err |= snapshot_module_read_byte(m, &st->ddra);
    err |= snapshot_module_read_byte(m, &st->orb);
    err |= snapshot_module_read_byte(m, &st->ddrb);
    err |= snapshot_module_read_word(m, &st->t1_latch);
    err |= snapshot_module_read_word(m, &st->t1_count);
    err |= snapshot_module_read_byte(m, &st->t2_low_latch);
    err |= snapshot_module_read_word(m, &st->t2_count);
    err |= snapshot_module_read_byte(m, &st->alarms);
    err |= snapshot_module_read_byte(m, &st->sr);
    err |= snapshot_module_read_byte(m, &st->acr);
    err |= snapshot_module_read_byte(m, &st->pcr);
    err |= snapshot_module_read_byte(m, &st->ifr);
    err |= snapshot_module_read_byte(m, &st->ier);
    err |= snapshot_module_read_byte(m, &st->pb7);
    err |= snapshot_module_read_byte(m, &st->unused);
    err |= snapshot_module_read_byte(m, &st->ca_cb);
    err |= snapshot_module_read_byte(m, &st->last_pa_read);
    err |= snapshot_module_read_byte(m, &st->last_pb_input);
    return err < 0 ? -1 : 0;
}

} // namespace

// Reads and closes the module completely first, then restores ports, timers, interrupts and PB7,
// and calls the optional callbacks last. Errors are returned only from the first part.
int via_snapshot_read_module(via_context_t *via, snapshot_t *s)
{
    const char *names[3] = {via->module_name, via->module_name_old1, via->module_name_old2};
    snapshot_module_t *m = nullptr;
    int found = SNAPSHOT_MODULE_MISSING;
    for (const char *name : names) {
        if (name == nullptr) {
            continue;
        }
        found = snapshot_module_open_checked(s, name, {SNAP_MAJOR, SNAP_MINOR}, SNAPSHOT_VERSION_SAME_MAJOR,
                                             via->log, &m, nullptr);
        // Only a missing module leads on to the next older name. One that exists but cannot be
        // opened ends the search and fails the load.
        if (found != SNAPSHOT_MODULE_MISSING) {
            break;
        }
    }
    if (found != SNAPSHOT_MODULE_OPENED) {
        return -1;
    }
    via_snapshot_stage_t st{};
    if (read_stage(m, &st) < 0) {
        log_error(via->log, "Snapshot module %s is truncated.", via->module_name);
        snapshot_module_close(m);
        return -1;
    }
    if (snapshot_module_close(m) < 0) {
        return -1;
    }

    const uint32_t c = now(via);
    alarm_unset(via->t1_alarm);
    alarm_unset(via->t2_alarm);
    via->t1_alarm_clk = 0;
    via->t2_alarm_clk = 0;

    via->regs[VIA_PRA] = st.ora;
    via->regs[VIA_PRA_NHS] = st.ora;
    via->regs[VIA_DDRA] = st.ddra;
    via->regs[VIA_PRB] = st.orb;
    via->regs[VIA_DDRB] = st.ddrb;
    // The same formula as in output_pa, so the next store compares against the right previous
    // output.
    via->old_pa = static_cast<uint8_t>(st.ora | ~st.ddra);
    via->undump_pra(via, via->old_pa);
    via->old_pb = static_cast<uint8_t>(st.orb | ~st.ddrb);
    via->undump_prb(via, via->old_pb);

    via->regs[VIA_T1LL] = static_cast<uint8_t>(st.t1_latch & 0xFF);
    via->regs[VIA_T1LH] = static_cast<uint8_t>(st.t1_latch >> 8);
    via->t1_latch = st.t1_latch;
    // The inverse of t1_at: a count of 16 at c = 2000 gives 2017, and 2017 - 2000 - 1 is 16 again.
    via->t1_zero_clk = c + st.t1_count + 1;
    via->t1_alarm_clk = via->t1_zero_clk;

    via->regs[VIA_T2CL] = st.t2_low_latch;
    via->t2_base_clk = c + st.t2_count + 2;
    via->t2_alarm_clk = c + st.t2_count + 1;

    if (st.alarms & 0x80) {
        alarm_set(via->t1_alarm, via->t1_alarm_clk);
    } else {
        // Back to the unarmed mark, so that via_clock_overflow does not move it.
        via->t1_alarm_clk = 0;
    }
    if (st.alarms & 0x40) {
        alarm_set(via->t2_alarm, via->t2_alarm_clk);
    } else {
        via->t2_alarm_clk = 0;
    }

    via->regs[VIA_SR] = st.sr;
    via->regs[VIA_ACR] = st.acr;
    via->regs[VIA_PCR] = st.pcr;
    // Bit 7 is dropped because reads derive it from ifr & ier.
    via->ifr = st.ifr & 0x7F;
    via->ier = st.ier & 0x7F;
    via->restore_int(via, via->int_num, via->ifr & via->ier & 0x7F);

    // The snapshot holds only the resulting level. Putting it in the toggle with the other PB7
    // fields at 0 makes pb7_level return it unchanged.
    via->pb7_toggle = st.pb7 ? 1 : 0;
    via->pb7_one_shot_out = 0;
    via->pb7_now = 0;
    via->pb7_reload_now = 0;
    via->pb7_mode_base = 0;

    via->ca2_out = (st.ca_cb & 0x80) ? 1 : 0;
    via->cb2_out = (st.ca_cb & 0x40) ? 1 : 0;

    // All registers are in place by now, so these callbacks may look at them.
    if (via->undump_pcr != nullptr) {
        via->undump_pcr(via, st.pcr);
    }
    if (via->store_sr != nullptr) {
        via->store_sr(via, st.sr);
    }
    if (via->undump_acr != nullptr) {
        via->undump_acr(via, st.acr);
    }
    via->last_pa_read = st.last_pa_read;
    via->last_pb_input = st.last_pb_input;
    return 0;
}
