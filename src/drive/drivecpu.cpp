/*
 * drivecpu.cpp - a drive's 6502.
 *
 * The binding below gives the shared interpreter (6510core.h) the drive's
 * registers, clock, page tables, fetch cells, byte-ready line on V, idle
 * trap and JAM handling. Around it: the conversion of main cycles into
 * drive cycles, the lazy catch-up in chunks, stale-cycle skipping, reset,
 * the memory map helpers and the ROM idle patches.
 */
#include "drive/drivecpu.h"

#include <array>
#include <cstring>

#include "core/lib.h"
#include "core/log.h"
#include "drive/iecbus.h"
#include "drive/rotation.h"
#include "machine/6510core.h"
#include "machine/alarm.h"
#include "machine/clkguard.h"
#include "machine/interrupt.h"
#include "machine/machine.h"
#include "monitor/monitor.h"

namespace {

// Drive cycles per main cycle in 32.32 fixed point; PAL until the machine says.
uint64_t sync_factor = (static_cast<uint64_t>(1000000) << 32) / 985248;

constexpr uint32_t CLKGUARD_LIMIT = 0xFFF00000u;

// The 1541 DOS's count of idle rounds to the next toggle of its error LED
// (0 while the LED does not blink).
constexpr uint16_t DOS1541_LED_BLINK = 0x026C;

drivecpu_context_t *cpu_of(drive_context_t *drv)
{
    return drv->cpu;
}

// Busy-waits of one instruction and a branch back (DEX, DEY, INX or INY
// with BNE: 2 + 3 cycles a round; BVC *: 3 cycles, byte ready looked at in
// its third) are run on from the state r (the interpreter's registers, or
// the exported ones between runs) without the interpreter, up to the first
// instruction boundary at which the run stops, an alarm is due, or the wait
// could see a change (its end, byte ready): the clock, registers, flags and
// last opcode become what running every instruction would leave. Nothing
// moves while an interrupt waits.
constexpr uint32_t BNE_TAKEN = 0xD0 | OPINFO_DELAYS_INTERRUPT;
constexpr uint32_t BVC_TAKEN = 0x50 | OPINFO_DELAYS_INTERRUPT;

template <class R>
void run_wait(drive_context_t *drv, R &r)
{
    drivecpu_context_t *cpu = drv->cpu;
    if (!drivecpu_skip_busy_waits || cpu->int_status->global_pending_int != 0 || cpu->fetch_base == nullptr) {
        return;
    }
    const uint32_t pc = r.pc;
    const uint32_t origin = cpu->fetch_origin;
    const int32_t fetch_limit = cpu->fetch_limit;
    // The three bytes at a (within the fetch cells), or null.
    const auto bytes_at = [&](uint32_t a) -> const uint8_t * {
        return a >= origin && static_cast<int32_t>(a) < fetch_limit ? cpu->fetch_base + (a - origin) : nullptr;
    };
    // The branch back stays within its page (a round of fixed length).
    const auto same_page = [](uint32_t from, uint32_t to) { return ((from ^ to) & 0xFF00) == 0; };
    const auto counts_loop = [&](const uint8_t *q, uint32_t a) {
        return q != nullptr && q[1] == 0xD0 && q[2] == 0xFD && same_page(a, a + 3)
               && (q[0] == 0xCA || q[0] == 0x88 || q[0] == 0xE8 || q[0] == 0xC8);
    };
    uint32_t &now = *drv->clk_ptr;
    uint32_t &opinfo = cpu->last_opcode_info;
    uint32_t limit = cpu->stop_clk;
    const uint32_t next_alarm = alarm_context_next_pending_clk(cpu->alarm_context);
    if (next_alarm < limit) {
        limit = next_alarm;
    }
    if (limit <= now) {
        return;
    }
    const uint8_t *p = bytes_at(pc);
    if (p != nullptr && p[0] == 0x50 && p[1] == 0xFE && same_page(pc, pc + 2)) {
        drive_t *drive = drv->drive;
        if ((r.p & P_OVERFLOW) || drive->byte_ready_edge) {
            return;
        }
        uint32_t m = (limit - now - 1) / 3 + 1;
        const bool rotating = drive->byte_ready_active == BRA_ROTATING;
        if (rotating) {
            // The disk commits no byte, so raises no byte ready, before
            // the next byte's clock.
            const int32_t ahead = static_cast<int32_t>(rotation_next_byte_clk(drive) - (now + 2));
            if (ahead <= 0) {
                return;
            }
            const uint32_t before_byte = static_cast<uint32_t>(ahead - 1) / 3 + 1;
            if (before_byte < m) {
                m = before_byte;
            }
        }
        const uint32_t end = now + 3 * m;
        if (rotating) {
            // The disk as the last round's look left it.
            now = end - 1;
            rotation_rotate_disk(drive);
        }
        now = end;
        opinfo = BVC_TAKEN;
        return;
    }
    uint32_t loop = pc;
    if (!counts_loop(p, pc)) {
        // On the BNE: taken back unless the count reached 0.
        loop = pc - 1;
        p = bytes_at(loop);
        if (!counts_loop(p, loop) || r.z == 0) {
            return;
        }
        now += 3;
        r.pc = loop;
        opinfo = BNE_TAKEN;
        if (limit <= now) {
            return;
        }
    }
    const uint8_t op = p[0];
    uint8_t &reg = (op == 0xCA || op == 0xE8) ? r.x : r.y;
    const bool down = op == 0xCA || op == 0x88;
    const uint32_t rounds = (((down ? reg : 0x100u - reg) - 1u) & 0xFFu) + 1u;   // to the register at 0
    // Whole rounds while both of each round's boundaries come before the
    // limit; the last round falls through and is run as it is.
    const uint32_t span = limit - now;
    uint32_t m = span >= 3 ? (span - 3) / 5 + 1 : 0;
    if (m > rounds - 1) {
        m = rounds - 1;
    }
    if (m != 0) {
        reg = static_cast<uint8_t>(down ? reg - m : reg + m);
        r.n = r.z = reg;
        now += 5 * m;
        opinfo = BNE_TAKEN;
    }
    if (now >= limit) {
        return;
    }
    if (limit - now <= 2) {
        // The limit falls on the BNE: the count instruction runs too.
        reg = static_cast<uint8_t>(down ? reg - 1 : reg + 1);
        r.n = r.z = reg;
        now += 2;
        r.pc = loop + 1;
        opinfo = op;
    } else if (m == rounds - 1) {
        // The last round: the count reaches 0 and the BNE falls through.
        reg = 0;
        r.n = r.z = 0;
        now += 4;
        r.pc = loop + 3;
        opinfo = 0xD0;
    }
}

// Main clock up to which the loop runs, and the drive it runs.
struct drivecpu_binding {
    drive_context_t *drv;
    drivecpu_context_t *cpu;
    drivecpu_memory_t *mem;
    drive_t *drive;

    maincpu_regs_t &regs() { return cpu->regs; }
    uint32_t &clk() { return *drv->clk_ptr; }
    uint32_t &last_opcode_info() { return cpu->last_opcode_info; }
    int &rmw_flag() { return cpu->rmw_flag; }
    interrupt_status_t *int_status() { return cpu->int_status; }
    alarm_context_t *alarm_context() { return cpu->alarm_context; }

    // Plain memory pages are read and written directly, the rest through
    // their handlers; page 0 and the stack too, as not every model has
    // RAM there.
    [[gnu::always_inline]] uint8_t read(uint32_t addr)
    {
        const uint32_t page = addr >> 8;
        if (const uint8_t *p = mem->read_direct[page]) {
            return p[addr & 0xFF];
        }
        return mem->read_func[page](drv, static_cast<uint16_t>(addr));
    }
    [[gnu::always_inline]] void store(uint32_t addr, uint8_t value)
    {
        const uint32_t page = addr >> 8;
        if (uint8_t *p = mem->store_direct[page]) {
            p[addr & 0xFF] = value;
            return;
        }
        mem->store_func[page](drv, static_cast<uint16_t>(addr), value);
    }
    uint8_t zp_read(uint32_t addr) { return read(addr & 0xFF); }
    void zp_store(uint32_t addr, uint8_t value) { store(addr & 0xFF, value); }
    uint8_t stack_read(uint8_t sp) { return read(0x100u + sp); }
    void stack_write(uint8_t sp, uint8_t value) { store(0x100u + sp, value); }

    const uint8_t *fetch_base() { return cpu->fetch_base; }
    uint32_t fetch_origin() { return cpu->fetch_origin; }
    int32_t fetch_limit() { return cpu->fetch_limit; }
    [[gnu::always_inline]] void fetch_update(uint32_t pc)
    {
        // A jump within the bank keeps its cells.
        if (cpu->fetch_base != nullptr && pc >= cpu->fetch_origin && static_cast<int32_t>(pc) < cpu->fetch_limit) {
            return;
        }
        cpu->regs.pc = pc & 0xFFFF;
        drivecpu_refresh_fetch_bank(drv);
    }

    // The disk's byte-ready edge, handed over once.
    bool byte_ready()
    {
        if (drive->byte_ready_active == BRA_ROTATING) {
            rotation_turn(drive);
        }
        if (drive->byte_ready_edge) {
            drive->byte_ready_edge = 0;
            return true;
        }
        return false;
    }

    // A taken branch back to the first byte of a busy-wait.
    void loop_back(cpu6510_state_t &r) { run_wait(drv, r); }

    int trap_opcode(uint32_t pc)
    {
        uint32_t resume;
        bool jump_clock;
        switch (pc) {
            case 0xEC9B: resume = 0xEBFF; jump_clock = true; break;    // 1541 family idle loop
            case 0xEAD9: resume = 0xEABD; jump_clock = true; break;    // 1551
            case 0xDAEE: resume = 0xDAF6; jump_clock = false; break;   // 1581
            default: return -1;
        }
        cpu->regs.pc = resume;
        // An interrupt that came while the loop held I set is taken at the
        // loop's CLI, not after the jump.
        constexpr uint32_t waiting = IK_NMI | IK_IRQ | IK_IRQPEND | IK_RESET;
        if (jump_clock && drive->idling_method == 2 && (cpu->int_status->global_pending_int & waiting) == 0) {
            // Nothing happens until the next alarm or the end of the run;
            // never backwards.
            uint32_t target = cpu->stop_clk;
            const uint32_t next = alarm_context_next_pending_clk(cpu->alarm_context);
            if (next <= target) {
                target = next;
            } else if (pc == 0xEC9B && mem->drive_ram[DOS1541_LED_BLINK] == 0) {
                // The end of the run came first: the drive stays on the
                // trap, so the next run goes on jumping rather than going
                // round the loop once more. What the loop looks at changes
                // only in interrupts, except while the DOS blinks its error
                // LED, which it times on VIA1's timer with no alarm to say.
                cpu->regs.pc = pc;
            }
            if (target > clk()) {
                clk() = target;
            }
        }
        return 0;
    }
    int jam(uint32_t pc)
    {
        const int answer = machine_jam_dialog("%s CPU: JAM at $%04X  ", drivecpu_model_label(drive->type),
                                              static_cast<unsigned int>(pc));
        switch (answer) {
            case JAM_RESET:
            case JAM_HARD_RESET:
                cpu->regs.pc = 0xEAA0;
                machine_request_reset(answer == JAM_HARD_RESET ? MACHINE_RESET_MODE_HARD : MACHINE_RESET_MODE_SOFT);
                return 0;
            case JAM_MONITOR:
                // The session looks at this drive first.
                mon_set_default_memspace(cpu->monitor_space);
                return JAM_MONITOR;
            default:
                return 0;
        }
    }
    void reset()
    {
        log_message(drive->log, "RESET.");
        const uint32_t keep_monitor = cpu->int_status->global_pending_int & IK_MONITOR;
        interrupt_status_reset(cpu->int_status);
        cpu->int_status->global_pending_int |= keep_monitor;
        // The reset sequence takes six cycles before the vector is read.
        clk() += 6;
        rotation_reset(drive);
        if (cpu->chips_reset != nullptr) {
            cpu->chips_reset(drv);
        }
    }
    void powerup_pattern() {}

    int monitor_armed() { return mon_mask[cpu->monitor_space] != 0; }
    void monitor_checks()
    {
        const MEMSPACE space = cpu->monitor_space;
        mon_current_space = space;
        // As on the computer: a stop at a breakpoint ran no instruction, so
        // a step asked for in that session starts with the next one.
        bool stopped = false;
        if (mon_mask[space] & MI_BREAK) {
            if (mon_check_checkpoint(space, cpu->regs.pc, mon_breakpoints[space])) {
                mon_enter(cpu->regs.pc);
                stopped = true;
            }
        }
        if (!stopped && (mon_mask[space] & MI_STEP)) {
            mon_check_step(cpu->regs.pc);
        }
        if (mon_mask[space] & MI_WATCH) {
            mon_check_watch_queues(cpu->regs.pc);
        }
        mon_take_registers_changed(space);
    }
    void monitor_interrupt()
    {
        if (mon_mask[cpu->monitor_space] & MI_STEP) {
            mon_step_over_interrupt();
        }
    }
    void monitor_enter()
    {
        mon_current_space = cpu->monitor_space;
        mon_enter(cpu->regs.pc);
        mon_take_registers_changed(cpu->monitor_space);
    }

    // The loop stops once the clock reaches this.
    uint32_t stop_clock() { return cpu->stop_clk; }
    // The DOS sends with I set while its timer IRQ waits.
    void masked_irq_waits() {}
};

void run_instructions(drive_context_t *drv)
{
    drivecpu_binding b{drv, drv->cpu, drv->cpud, drv->drive};
    // The chips tell the CPU's own accesses from the monitor's and a
    // snapshot's by this.
    drv->cpu->running = 1;
    cpu6510_run(b);
    drv->cpu->running = 0;
}

void drive_clk_guard_callback(uint32_t amount, void *data)
{
    drive_context_t *drv = static_cast<drive_context_t *>(data);
    drivecpu_context_t *cpu = cpu_of(drv);
    alarm_context_time_warp(cpu->alarm_context, amount, -1);
    interrupt_status_time_warp(cpu->int_status, amount, -1);
    cpu->stop_clk = cpu->stop_clk >= amount ? cpu->stop_clk - amount : 0;
    rotation_clock_overflow(drv->drive, amount);
    iecbus_drive_clock_overflow(static_cast<unsigned int>(drv->mynumber), amount);
}

void refresh_fetch(void *context)
{
    drivecpu_refresh_fetch_bank(static_cast<drive_context_t *>(context));
}

// The current tables: the plain handlers and direct pages, or every page
// through the watch pair.
void select_tables(drivecpu_memory_t *mem)
{
    for (int page = 0; page <= 256; page++) {
        if (mem->watching) {
            mem->read_func[page] = drivemem_read_watch;
            mem->store_func[page] = drivemem_store_watch;
            mem->read_direct[page] = nullptr;
            mem->store_direct[page] = nullptr;
        } else {
            mem->read_func[page] = mem->read_func_nowatch[page];
            mem->store_func[page] = mem->store_func_nowatch[page];
            mem->read_direct[page] = mem->fetch_page[page];
            mem->store_direct[page] = mem->store_page[page];
        }
    }
}

} // namespace

int drivecpu_skip_busy_waits = 1;

drive_context_t *drivecpu_context_new(unsigned int dnr, uint32_t *clk)
{
    auto *drv = static_cast<drive_context_t *>(lib_calloc(1, sizeof(drive_context_t)));
    drv->mynumber = static_cast<int>(dnr);
    drv->clk_ptr = clk;
    drv->drive = static_cast<drive_t *>(lib_calloc(1, sizeof(drive_t)));
    drv->drive->number = static_cast<int>(dnr);
    drv->drive->clk = clk;
    drv->drive->log = -1;
    drv->drive->clock_frequency = 1;
    drv->drive->read_write_mode = DRIVE_MODE_READ;
    drv->cpud = static_cast<drivecpu_memory_t *>(lib_calloc(1, sizeof(drivecpu_memory_t)));

    auto *cpu = static_cast<drivecpu_context_t *>(lib_calloc(1, sizeof(drivecpu_context_t)));
    drv->cpu = cpu;
    cpu->snap_module_name = lib_sprintf_alloc("DRIVECPU%u", dnr);
    cpu->identification_string = lib_sprintf_alloc("DRIVE#%u", dnr + 8);
    cpu->int_status = interrupt_status_new();
    interrupt_status_init(cpu->int_status, &cpu->last_opcode_info);
    cpu->alarm_context = alarm_context_new(cpu->identification_string);
    cpu->clk_guard = clkguard_new(clk, CLKGUARD_LIMIT);
    clkguard_add_callback(cpu->clk_guard, drive_clk_guard_callback, drv);
    cpu->fetch_limit = -1;
    cpu->regs.sp = 0xFF;
    cpu->monitor_space = mon_memspace_of_drive(static_cast<int>(dnr));
    monitor_interface_t *mi = mon_interface_new();
    mi->cpu_regs = &cpu->regs;
    mi->int_status = cpu->int_status;
    mi->clk = clk;
    mi->current_bank = 0;
    mi->bank_read = drivecpu_bank_read;
    mi->bank_peek = drivecpu_bank_peek;
    mi->bank_store = drivecpu_bank_store;
    mi->io_register_list = drivemem_ioreg_list;
    mi->toggle_watchpoints = drivecpu_toggle_watchpoints;
    mi->refresh_fetch = refresh_fetch;
    mi->context = drv;
    cpu->monitor_interface = mi;
    drivemem_set_pages(drv->cpud, 0, 256, drivemem_read_open_bus, drivemem_store_ignore, nullptr);
    drivecpu_setup_for_model(drv, DRIVE_TYPE_NONE, 0);
    drive_build_clock_tables(drv);
    rotation_set_frequency(0, dnr);
    rotation_reset(drv->drive);
    return drv;
}

void drivecpu_context_destroy(drive_context_t *drv)
{
    if (drv == nullptr) {
        return;
    }
    drivecpu_context_t *cpu = drv->cpu;
    mon_interface_destroy(cpu->monitor_interface);
    alarm_context_destroy(cpu->alarm_context);
    clkguard_destroy(cpu->clk_guard);
    interrupt_status_destroy(cpu->int_status);
    lib_free(cpu->snap_module_name);
    lib_free(cpu->identification_string);
    lib_free(cpu);
    lib_free(drv->cpud);
    lib_free(drv->drive);
    lib_free(drv);
}

void drive_set_sync_factor(unsigned int cycles_per_second)
{
    if (cycles_per_second == 0) {
        return;
    }
    sync_factor = (static_cast<uint64_t>(1000000) << 32) / cycles_per_second;
}

namespace {

// The drive clock n main cycles past `from`, the fraction carried in
// *accum (a whole cycle when it wraps).
inline uint32_t chunk_stop(const drivecpu_memory_t *mem, uint32_t n, uint32_t from, uint32_t *accum)
{
    const uint64_t cycles = mem->clk_step * n;   // clk_whole[n] and clk_frac[n]
    const uint32_t frac = *accum + static_cast<uint32_t>(cycles);
    const uint32_t carry = frac < *accum ? 1 : 0;
    *accum = frac;
    return from + static_cast<uint32_t>(cycles >> 32) + carry;
}

} // namespace

void drive_build_clock_tables(drive_context_t *drv)
{
    const uint64_t step = sync_factor * static_cast<uint64_t>(drv->drive->clock_frequency);
    drv->cpud->clk_step = step;
    for (uint32_t i = 0; i <= DRIVECPU_CHUNK; i++) {
        const uint64_t cycles = step * i;
        drv->cpud->clk_whole[i] = static_cast<uint32_t>(cycles >> 32);
        drv->cpud->clk_frac[i] = static_cast<uint32_t>(cycles);
    }
}

void drivecpu_set_frequency(drive_context_t *drv, int mhz)
{
    drive_t *drive = drv->drive;
    if (drive->byte_ready_active == BRA_ROTATING) {
        rotation_rotate_disk(drive);
    }
    drive->clock_frequency = mhz == 2 ? 2 : 1;
    rotation_set_frequency(drive->clock_frequency == 2 ? 1 : 0, static_cast<unsigned int>(drv->mynumber));
    drive_build_clock_tables(drv);
}

void drivecpu_sync_to_now(drive_context_t *drv, uint32_t main_clk)
{
    drv->cpu->last_clk = main_clk;
    drv->cpu->last_exc_cycles = 0;
}

void drivecpu_skip_stale_cycles(drive_context_t *drv, uint32_t main_clk)
{
    drivecpu_context_t *cpu = drv->cpu;
    if (main_clk - cpu->last_clk >= DRIVECPU_STALE_CYCLES && *drv->clk_ptr > DRIVECPU_STALE_MIN_CLK) {
        log_message(drv->drive->log, "Skipping cycles.");
        cpu->last_clk = main_clk;
    }
}

namespace {

// The busy-waits run_wait can start on, by their first two bytes: BVC *,
// a count instruction with BNE, or that BNE back (opcode -> the byte
// after it, 0 for none). Anywhere else it leaves everything as it is.
constexpr std::array<uint8_t, 256> wait_next = [] {
    std::array<uint8_t, 256> t{};
    t[0x50] = 0xFE;
    for (int op : {0xCA, 0x88, 0xE8, 0xC8}) {
        t[op] = 0xD0;
    }
    t[0xD0] = 0xFD;
    return t;
}();

inline bool may_wait_at(const drivecpu_context_t *cpu, uint32_t pc)
{
    const uint8_t *base = cpu->fetch_base;
    if (base == nullptr) {
        return false;
    }
    if (pc < cpu->fetch_origin || static_cast<int32_t>(pc) >= cpu->fetch_limit) {
        return true;   // rare: run_wait looks itself
    }
    const uint8_t *p = base + (pc - cpu->fetch_origin);
    const uint8_t next = wait_next[p[0]];
    return next != 0 && p[1] == next;
}

// One chunk: up to the stop clock, a busy-wait run on first where it can
// be; the interpreter takes over for the rest, or for the alarms due at
// the boundary where the wait stopped.
inline void run_chunk(drive_context_t *drv, drivecpu_context_t *cpu, uint32_t stop)
{
    cpu->stop_clk = stop;
    uint32_t &now = *drv->clk_ptr;
    if (static_cast<int32_t>(now - stop) < 0) {
        if (drivecpu_skip_busy_waits && may_wait_at(cpu, cpu->regs.pc)) {
            run_wait(drv, cpu->regs);
            if (static_cast<int32_t>(now - stop) >= 0
                && alarm_context_next_pending_clk(cpu->alarm_context) > now) {
                cpu->last_exc_cycles = now - stop;
                return;
            }
        }
        run_instructions(drv);
    }
    cpu->last_exc_cycles = now - stop;
}

// Many chunks, or a gap to skip.
[[gnu::noinline]] void run_long(drive_context_t *drv, uint32_t main_clk)
{
    drivecpu_context_t *cpu = drv->cpu;
    drivecpu_memory_t *mem = drv->cpud;
    drivecpu_skip_stale_cycles(drv, main_clk);
    uint32_t pending = static_cast<int32_t>(main_clk - cpu->last_clk) > 0 ? main_clk - cpu->last_clk : 0;
    while (pending != 0) {
        const uint32_t n = pending > DRIVECPU_CHUNK ? DRIVECPU_CHUNK : pending;
        pending -= n;
        run_chunk(drv, cpu, chunk_stop(mem, n, *drv->clk_ptr - cpu->last_exc_cycles, &cpu->cycle_accum));
    }
    cpu->last_clk = main_clk;
}

} // namespace

void drivecpu_run(drive_context_t *drv, uint32_t main_clk)
{
    drivecpu_context_t *cpu = drv->cpu;
    const uint32_t pending = main_clk - cpu->last_clk;
    if (pending == 0) {
        return;
    }
    if (pending > DRIVECPU_CHUNK) {
        // Also a clock behind the drive's, which is left as it is.
        run_long(drv, main_clk);
        return;
    }
    // The computer looks at the bus every few cycles: one chunk.
    run_chunk(drv, cpu, chunk_stop(drv->cpud, pending, *drv->clk_ptr - cpu->last_exc_cycles, &cpu->cycle_accum));
    cpu->last_clk = main_clk;
}

uint32_t drivecpu_stop_clock_at(const drive_context_t *drv, uint32_t main_clk)
{
    // The chunks of drivecpu_run, summed without running: each stop clock
    // lies the chunk's whole cycles (and a carried fraction) past the last.
    const drivecpu_context_t *cpu = drv->cpu;
    const drivecpu_memory_t *mem = drv->cpud;
    if (static_cast<int32_t>(main_clk - cpu->last_clk) <= 0
        || (main_clk - cpu->last_clk >= DRIVECPU_STALE_CYCLES && *drv->clk_ptr > DRIVECPU_STALE_MIN_CLK)) {
        return cpu->stop_clk;
    }
    uint32_t pending = main_clk - cpu->last_clk;
    uint32_t stop = *drv->clk_ptr - cpu->last_exc_cycles;
    uint32_t accum = cpu->cycle_accum;
    while (pending != 0) {
        const uint32_t n = pending > DRIVECPU_CHUNK ? DRIVECPU_CHUNK : pending;
        pending -= n;
        stop = chunk_stop(mem, n, stop, &accum);
    }
    return stop;
}

void drivecpu_reset(drive_context_t *drv, uint32_t main_clk)
{
    drivecpu_context_t *cpu = drv->cpu;
    drivecpu_sync_to_now(drv, main_clk);
    const uint32_t keep_monitor = cpu->int_status->global_pending_int & IK_MONITOR;
    interrupt_status_reset(cpu->int_status);
    cpu->int_status->global_pending_int |= keep_monitor;
    interrupt_request_reset(cpu->int_status);
}

void drivecpu_main_clock_overflow(drive_context_t *drv, uint32_t amount, uint32_t main_clk)
{
    drivecpu_context_t *cpu = drv->cpu;
    if (amount == 0) {
        return;
    }
    if (drv->drive->enable) {
        if (cpu->last_clk < amount) {
            drivecpu_run(drv, main_clk + amount);
        }
        cpu->last_clk -= amount;
    } else {
        cpu->last_clk = main_clk;
    }
}

void drivecpu_check_clock_overflow(drive_context_t *drv)
{
    clkguard_check_overflow(drv->cpu->clk_guard);
}

void drivemem_set_pages(drivecpu_memory_t *mem, unsigned int first, unsigned int end, drive_read_func_t read,
                        drive_store_func_t store, uint8_t *base)
{
    for (unsigned int page = first; page < end && page < 256; page++) {
        uint8_t *plain = base != nullptr ? base + ((page - first) << 8) : nullptr;
        if (read != nullptr) {
            mem->read_func_nowatch[page] = read;
            mem->fetch_page[page] = plain;
        }
        if (store != nullptr) {
            mem->store_func_nowatch[page] = store;
            mem->store_page[page] = plain;
        }
    }
}

void drivemem_set_peek(drivecpu_memory_t *mem, unsigned int first, unsigned int end, drive_read_func_t peek)
{
    for (unsigned int page = first; page < end && page < 256; page++) {
        mem->peek_func[page] = peek;
    }
}

uint8_t drivemem_read_open_bus(drive_context_t *, uint16_t addr)
{
    return static_cast<uint8_t>(addr >> 8);
}

void drivemem_store_ignore(drive_context_t *, uint16_t, uint8_t)
{
}

uint8_t drivemem_read_rom(drive_context_t *drv, uint16_t addr)
{
    return drv->drive->rom[addr & 0x7FFF];
}

uint8_t drivemem_read_ram(drive_context_t *drv, uint16_t addr)
{
    return drv->cpud->drive_ram[addr & (DRIVE_RAM_SIZE - 1)];
}

void drivemem_store_ram(drive_context_t *drv, uint16_t addr, uint8_t value)
{
    drv->cpud->drive_ram[addr & (DRIVE_RAM_SIZE - 1)] = value;
}

void drivecpu_setup_for_model(drive_context_t *drv, int model, uint32_t main_clk)
{
    drivemem_init(drv, model);
    drivecpu_reset(drv, main_clk);
}

void drivemem_init(drive_context_t *drv, int model)
{
    drivecpu_memory_t *mem = drv->cpud;
    drivemem_set_pages(mem, 0, 256, drivemem_read_open_bus, drivemem_store_ignore, nullptr);
    drivemem_set_peek(mem, 0, 256, nullptr);
    if (drv->cpu->mem_init != nullptr) {
        drv->cpu->mem_init(drv, model);
    }
    mem->read_func_nowatch[256] = mem->read_func_nowatch[0];
    mem->store_func_nowatch[256] = mem->store_func_nowatch[0];
    mem->fetch_page[256] = mem->fetch_page[0];
    mem->store_page[256] = mem->store_page[0];
    mem->peek_func[256] = mem->peek_func[0];
    for (int page = 255; page >= 0; page--) {
        const bool runs_on = page < 255 && mem->fetch_page[page] != nullptr
                             && mem->fetch_page[page + 1] == mem->fetch_page[page] + 256;
        mem->fetch_end[page] = runs_on ? mem->fetch_end[page + 1] : static_cast<uint16_t>(page + 1);
    }
    mem->fetch_end[256] = mem->fetch_end[0];
    select_tables(mem);
    drivecpu_refresh_fetch_bank(drv);
}

void drivecpu_refresh_fetch_bank(drive_context_t *drv)
{
    drivecpu_context_t *cpu = drv->cpu;
    const drivecpu_memory_t *mem = drv->cpud;
    const uint32_t page = (cpu->regs.pc >> 8) & 0xFF;
    const uint8_t *base = mem->fetch_page[page];
    if (base == nullptr || mem->read_func[page] != mem->read_func_nowatch[page]) {
        cpu->fetch_base = nullptr;
        cpu->fetch_limit = -1;
        return;
    }
    // The bank runs on while the following pages lie behind it in memory.
    const uint32_t end = mem->fetch_end[page];
    cpu->fetch_origin = page << 8;
    cpu->fetch_base = base;
    // Three bytes are fetched at once: the last opcode fetched straight
    // starts two bytes before the end.
    cpu->fetch_limit = static_cast<int32_t>((end << 8) - 2);
}

uint8_t drivemem_read_watch(drive_context_t *drv, uint16_t addr)
{
    mon_watch_push_load(addr, drv->cpu->monitor_space);
    return drv->cpud->read_func_nowatch[addr >> 8](drv, addr);
}

void drivemem_store_watch(drive_context_t *drv, uint16_t addr, uint8_t value)
{
    mon_watch_push_store(addr, drv->cpu->monitor_space);
    drv->cpud->store_func_nowatch[addr >> 8](drv, addr, value);
}

void drivecpu_toggle_watchpoints(int on, void *context)
{
    drive_context_t *drv = static_cast<drive_context_t *>(context);
    drv->cpud->watching = on ? 1 : 0;
    select_tables(drv->cpud);
    // Straight fetches would pass the watch handlers by.
    drivecpu_refresh_fetch_bank(drv);
}

// The monitor reads what the CPU would, through the plain handlers: its
// own accesses are never watched.
uint8_t drivecpu_bank_read(int, uint16_t addr, void *context)
{
    drive_context_t *drv = static_cast<drive_context_t *>(context);
    return drv->cpud->read_func_nowatch[addr >> 8](drv, addr);
}

uint8_t drivecpu_bank_peek(int bank, uint16_t addr, void *context)
{
    drive_context_t *drv = static_cast<drive_context_t *>(context);
    const drive_read_func_t peek = drv->cpud->peek_func[addr >> 8];
    return peek != nullptr ? peek(drv, addr) : drivecpu_bank_read(bank, addr, context);
}

void drivecpu_bank_store(int, uint16_t addr, uint8_t value, void *context)
{
    drive_context_t *drv = static_cast<drive_context_t *>(context);
    drv->cpud->store_func_nowatch[addr >> 8](drv, addr, value);
}

mon_ioreg_list_t *drivemem_ioreg_list(void *context)
{
    const drive_context_t *drv = static_cast<const drive_context_t *>(context);
    mon_ioreg_list_t *list = nullptr;
    switch (drv->drive->type) {
        case DRIVE_TYPE_1541:
        case DRIVE_TYPE_1541II:
            mon_ioreg_add_list(&list, "VIA1", 0x1800, 0x180F);
            mon_ioreg_add_list(&list, "VIA2", 0x1C00, 0x1C0F);
            break;
        case DRIVE_TYPE_1570:
        case DRIVE_TYPE_1571:
        case DRIVE_TYPE_1571CR:
            mon_ioreg_add_list(&list, "VIA1", 0x1800, 0x180F);
            mon_ioreg_add_list(&list, "VIA2", 0x1C00, 0x1C0F);
            mon_ioreg_add_list(&list, "WD1770", 0x2000, 0x2003);
            mon_ioreg_add_list(&list, "CIA", 0x4000, 0x400F);
            break;
        case DRIVE_TYPE_1581:
            mon_ioreg_add_list(&list, "CIA", 0x4000, 0x400F);
            mon_ioreg_add_list(&list, "WD1770", 0x6000, 0x6003);
            break;
        case DRIVE_TYPE_1551:
            mon_ioreg_add_list(&list, "TPI", 0x4000, 0x4007);
            break;
        case DRIVE_TYPE_2031:
            mon_ioreg_add_list(&list, "VIA1", 0x1800, 0x180F);
            mon_ioreg_add_list(&list, "VIA2", 0x1C00, 0x1C0F);
            break;
        case DRIVE_TYPE_1001:
        case DRIVE_TYPE_2040:
        case DRIVE_TYPE_3040:
        case DRIVE_TYPE_4040:
        case DRIVE_TYPE_8050:
        case DRIVE_TYPE_8250:
            mon_ioreg_add_list(&list, "RIOT1", 0x0200, 0x021F);
            mon_ioreg_add_list(&list, "RIOT2", 0x0280, 0x029F);
            break;
        default:
            log_error(LOG_DEFAULT, "DRIVEMEM: Unknown drive type `%i'.", drv->drive->type);
            break;
    }
    return list;
}

void drive_rom_apply_idle_patches(drive_t *drive)
{
    uint8_t *rom = drive->rom;
    auto at = [rom](uint16_t addr) -> uint8_t & { return rom[addr & 0x7FFF]; };
    switch (drive->type) {
        case DRIVE_TYPE_1541:
        case DRIVE_TYPE_1541II: {
            static constexpr uint16_t sites[5] = {0xEC9B, 0xEAE4, 0xEAE5, 0xEAE8, 0xEAE9};
            static constexpr int slots[5] = {0, 4, 5, 6, 7};
            for (int i = 0; i < 5; i++) {
                drive->rom_idle_saved[slots[i]] = at(sites[i]);
            }
            if (drive->idling_method == 2) {
                at(0xEC9B) = 0x02;
                for (int i = 1; i < 5; i++) {
                    at(sites[i]) = 0xEA;
                }
            }
            break;
        }
        case DRIVE_TYPE_1551: {
            static constexpr uint16_t sites[6] = {0xEABF, 0xEAC0, 0xEAD0, 0xEAD9, 0xE9F4, 0xE9F5};
            for (int i = 0; i < 6; i++) {
                drive->rom_idle_saved[i] = at(sites[i]);
            }
            if (drive->idling_method == 2) {
                at(0xEABF) = at(0xEAC0) = at(0xE9F4) = at(0xE9F5) = 0xEA;
                at(0xEAD0) = 0x08;
                at(0xEAD9) = 0x02;
            }
            break;
        }
        case DRIVE_TYPE_1581:
            at(0xAF6F) = 0x4C;
            at(0xAF70) = 0xCA;
            at(0xAF71) = 0xAF;
            at(0xDAEE) = 0x02;
            break;
        default:
            break;
    }
}

const char *drivecpu_model_label(int model)
{
    switch (model) {
        case DRIVE_TYPE_1541: return "  1541";
        case DRIVE_TYPE_1541II: return "1541-II";
        case DRIVE_TYPE_1551: return "  1551";
        case DRIVE_TYPE_1570: return "  1570";
        case DRIVE_TYPE_1571: return "  1571";
        case DRIVE_TYPE_1571CR: return "  1571CR";
        case DRIVE_TYPE_1581: return "  1581";
        case DRIVE_TYPE_2031: return "  2031";
        case DRIVE_TYPE_2040: return "  2040";
        case DRIVE_TYPE_3040: return "  3040";
        case DRIVE_TYPE_4040: return "  4040";
        case DRIVE_TYPE_1001: return "  1001";
        case DRIVE_TYPE_8050: return "  8050";
        case DRIVE_TYPE_8250: return "  8250";
        default: return "  Drive";
    }
}
