/*
 * 6510core.h - the NMOS 6510 interpreter, shared by every CPU instance.
 *
 * cpu6510_run() is the interpreter loop: between instructions it runs the
 * due alarms and serves NMI, IRQ, trap, reset, monitor and DMA requests;
 * then it fetches one instruction and executes it in one switch over the
 * 256 opcodes, with each bus access at its exact clock. The loop is a
 * template over a binding (below) so the computer and the drives each get
 * their own instance with inlined memory access and no virtual calls.
 *
 * Clock convention: an instruction starting at clock T has its k-th cycle
 * at T + k - 1. A read in cycle c calls its handler while the clock is c;
 * a write in cycle c counts the cycle first, so its handler runs at c + 1.
 * Handlers may advance the clock (cycle stealing); it is re-read after
 * every call because the binding's clock is a reference to the variable
 * the chips see.
 *
 * Binding B (all members inline, called on the instance passed in):
 *   maincpu_regs_t &regs()          exported register record
 *   uint32_t &clk()                 the CPU clock
 *   uint32_t &last_opcode_info()    last opcode plus OPINFO_* bits
 *   int &rmw_flag()                 1 while a read-modify-write stores
 *   interrupt_status_t *int_status()
 *   alarm_context_t *alarm_context()
 *   uint8_t read(uint32_t addr)     through the read row; addr <= $10001
 *   void store(uint32_t addr, uint8_t value)   through the store row
 *   uint8_t zp_read(uint32_t addr)  zero-page handler (low 8 bits count)
 *   void zp_store(uint32_t addr, uint8_t value)
 *   uint8_t stack_read(uint8_t sp)  RAM at $0100 + sp, no handler
 *   void stack_write(uint8_t sp, uint8_t value)
 *   const uint8_t *fetch_base()     fast-fetch cells: the byte of address
 *   uint32_t fetch_origin()         fetch_origin() is fetch_base()[0];
 *   int32_t fetch_limit()           fetch straight while PC < fetch_limit()
 *   (or const uint8_t *fetch_at(uint32_t pc) in place of the first two:
 *   the byte of address pc, asked only for a pc below the limit)
 *   bool plain_reads_idle()         optional: true when a read of memory
 *                                   fetched straight has no effect (no
 *                                   watchpoint sees it), so the read a taken
 *                                   branch throws away may be left out
 *   void fetch_update(uint32_t pc)  recompute the cells for pc and publish it
 *   int trap_opcode(uint32_t pc)    opcode $02, registers exported: -1 JAM,
 *                                   0 done (registers set), else the three
 *                                   unpatched bytes (opcode, lo, hi)
 *   int jam(uint32_t pc)            registers exported: 0 stay, 1 reset,
 *                                   2 hard reset, 3 monitor
 *   void reset()                    the CPU side of a reset (clock etc.)
 *   void powerup_pattern()          memory to its power-up state
 *   int monitor_armed()             any monitor check armed for this CPU
 *   void monitor_checks()           breakpoints, stepping, watchpoints
 *                                   (registers exported, read back after:
 *                                   what a session set takes effect now)
 *   void monitor_interrupt()        an interrupt is about to be taken
 *   void monitor_enter()            enter the monitor (registers exported)
 *   bool stop(uint32_t pc)          leave the loop before the next instruction
 * Optional:
 *   uint32_t stop_clock()           in place of stop(): leave the loop once
 *                                   the clock reaches this
 *   void masked_irq_waits()         present: an IRQ that waits for I is
 *                                   told apart from the other requests
 *                                   first (for CPUs that spend long with
 *                                   one pending)
 *   bool byte_ready()               a drive's byte-ready edge for V, once
 *   void loop_back(cpu6510_state_t &r)   after a taken branch back by 2 or 3
 *                                   bytes within its page, PC at the target:
 *                                   may run whole rounds of the loop at once
 */
#pragma once

#include <array>
#include <cstdint>

#include "machine/alarm.h"
#include "machine/interrupt.h"
#include "machine/maincpu.h"

// 1 when an instruction's first three cycles fetch opcode and a 16-bit
// operand (low nibble $C-$F, or $9/$B with an odd high nibble); JSR reads
// its high byte in its last cycle and is not among them.
constexpr std::array<uint8_t, 256> cpu6510_fetch_penalty = [] {
    std::array<uint8_t, 256> t{};
    for (int op = 0; op < 256; op++) {
        int lo = op & 0x0F;
        int hi = op >> 4;
        t[op] = (lo >= 0x0C || ((lo == 0x09 || lo == 0x0B) && (hi & 1))) ? 1 : 0;
    }
    return t;
}();
static_assert(cpu6510_fetch_penalty[0x20] == 0 && cpu6510_fetch_penalty[0x6C] == 1
              && cpu6510_fetch_penalty[0x19] == 1 && cpu6510_fetch_penalty[0x09] == 0);

// The register file while the loop runs.
struct cpu6510_state_t {
    uint32_t pc;   // may run one instruction past $FFFF; wrapped before fetching there
    uint8_t a, x, y, sp;
    uint8_t p, n, z;

    uint8_t status() const { return static_cast<uint8_t>(p | (n & P_SIGN) | (z == 0 ? P_ZERO : 0)); }
    void set_status(uint8_t s)
    {
        p = s & 0x7D;
        n = s;
        z = (s & P_ZERO) ? 0 : 1;
    }
    void set_nz(uint8_t v) { n = z = v; }
    uint8_t carry() const { return p & P_CARRY; }
    void set_carry(bool c) { p = static_cast<uint8_t>((p & ~P_CARRY) | (c ? P_CARRY : 0)); }
    void set_overflow(bool v) { p = static_cast<uint8_t>((p & ~P_OVERFLOW) | (v ? P_OVERFLOW : 0)); }
};

/* ------------------------------------------------------------------------
 * Arithmetic, NMOS behaviour including decimal mode.
 */

inline void cpu6510_adc(cpu6510_state_t &r, uint8_t v)
{
    unsigned a = r.a, c = r.carry();
    if (!(r.p & P_DECIMAL)) {
        unsigned t = a + v + c;
        r.set_carry(t > 0xFF);
        r.set_overflow(!((a ^ v) & 0x80) && ((a ^ t) & 0x80));
        r.a = static_cast<uint8_t>(t);
        r.set_nz(r.a);
        return;
    }
    unsigned lo = (a & 0x0F) + (v & 0x0F) + c;
    if (lo > 9) {
        lo += 6;
    }
    unsigned t = (lo & 0x0F) + (a & 0xF0) + (v & 0xF0) + (lo > 0x0F ? 0x10 : 0);
    // Z follows the binary sum; N and V the sum before the high correction.
    r.z = static_cast<uint8_t>(a + v + c);
    r.n = static_cast<uint8_t>(t);
    r.set_overflow(!((a ^ v) & 0x80) && ((a ^ t) & 0x80));
    if ((t & 0x1F0) > 0x90) {
        t += 0x60;
    }
    r.set_carry((t & 0xFF0) > 0xF0);
    r.a = static_cast<uint8_t>(t);
}

inline void cpu6510_sbc(cpu6510_state_t &r, uint8_t v)
{
    unsigned a = r.a, borrow = r.carry() ? 0 : 1;
    unsigned t = (a - v - borrow) & 0xFFFF;
    r.set_carry(t <= 0xFF);
    r.set_overflow(((a ^ v) & 0x80) && ((a ^ t) & 0x80));
    r.set_nz(static_cast<uint8_t>(t));   // flags from the binary result in both modes
    if (!(r.p & P_DECIMAL)) {
        r.a = static_cast<uint8_t>(t);
        return;
    }
    int ai = a, vi = v, bi = static_cast<int>(borrow);
    int lo = (ai & 0x0F) - (vi & 0x0F) - bi;
    int res;
    if (lo & 0x10) {
        res = ((lo - 6) & 0x0F) | ((ai & 0xF0) - (vi & 0xF0) - 0x10);
    } else {
        res = (lo & 0x0F) | ((ai & 0xF0) - (vi & 0xF0));
    }
    if (res & 0x100) {
        res -= 0x60;
    }
    r.a = static_cast<uint8_t>(res & 0xFF);
}

inline void cpu6510_compare(cpu6510_state_t &r, uint8_t reg, uint8_t v)
{
    r.set_carry(reg >= v);
    r.set_nz(static_cast<uint8_t>(reg - v));
}

inline uint8_t cpu6510_asl(cpu6510_state_t &r, uint8_t v)
{
    r.set_carry(v & 0x80);
    uint8_t t = static_cast<uint8_t>(v << 1);
    r.set_nz(t);
    return t;
}

inline uint8_t cpu6510_lsr(cpu6510_state_t &r, uint8_t v)
{
    r.set_carry(v & 0x01);
    uint8_t t = static_cast<uint8_t>(v >> 1);
    r.set_nz(t);
    return t;
}

inline uint8_t cpu6510_rol(cpu6510_state_t &r, uint8_t v)
{
    uint8_t t = static_cast<uint8_t>((v << 1) | r.carry());
    r.set_carry(v & 0x80);
    r.set_nz(t);
    return t;
}

inline uint8_t cpu6510_ror(cpu6510_state_t &r, uint8_t v)
{
    uint8_t t = static_cast<uint8_t>((v >> 1) | (r.carry() << 7));
    r.set_carry(v & 0x01);
    r.set_nz(t);
    return t;
}

inline void cpu6510_arr(cpu6510_state_t &r, uint8_t operand)
{
    unsigned t = r.a & operand;
    unsigned res = (t >> 1) | (static_cast<unsigned>(r.carry()) << 7);
    if (!(r.p & P_DECIMAL)) {
        r.a = static_cast<uint8_t>(res);
        r.set_nz(r.a);
        r.set_carry(res & 0x40);
        r.set_overflow(((res >> 6) ^ (res >> 5)) & 1);
        return;
    }
    r.n = static_cast<uint8_t>(r.carry() << 7);
    r.z = static_cast<uint8_t>(res);
    r.set_overflow((t ^ res) & 0x40);
    if ((t & 0x0F) + (t & 0x01) > 5) {
        res = (res & 0xF0) | ((res + 6) & 0x0F);
    }
    if ((t & 0xF0) + (t & 0x10) > 0x50) {
        res = (res & 0x0F) | ((res + 0x60) & 0xF0);
        r.set_carry(true);
    } else {
        r.set_carry(false);
    }
    r.a = static_cast<uint8_t>(res);
}

// 1 for the instructions that read V: PHP, BIT, BVC, BVS, CLV and every
// opcode that adds or subtracts (ADC, SBC, RRA, ISB and $EB).
constexpr std::array<uint8_t, 256> cpu6510_looks_at_overflow = [] {
    std::array<uint8_t, 256> t{};
    for (int op : {0x08, 0x24, 0x2C, 0x50, 0x70, 0xB8, 0xEB}) {
        t[op] = 1;
    }
    for (int low : {0x01, 0x05, 0x09, 0x0D, 0x11, 0x15, 0x19, 0x1D}) {
        t[0x60 | low] = 1;   // ADC
        t[0xE0 | low] = 1;   // SBC
    }
    for (int low : {0x03, 0x07, 0x0F, 0x13, 0x17, 0x1B, 0x1F}) {
        t[0x60 | low] = 1;   // RRA
        t[0xE0 | low] = 1;   // ISB
    }
    return t;
}();
static_assert(cpu6510_looks_at_overflow[0x69] == 1 && cpu6510_looks_at_overflow[0xE9] == 1
              && cpu6510_looks_at_overflow[0x6A] == 0 && cpu6510_looks_at_overflow[0xFF] == 1);

/* ------------------------------------------------------------------------
 * The loop.
 */

// The helpers of the loop are part of every instruction that uses them.
#define CPU6510_INLINE __attribute__((always_inline))

template <class B>
void cpu6510_run(B &b)
{
    maincpu_regs_t &regs = b.regs();
    uint32_t &clk = b.clk();
    uint32_t &opinfo = b.last_opcode_info();
    interrupt_status_t *const ints = b.int_status();
    alarm_context_t *const alarms = b.alarm_context();
    const auto &penalty = cpu6510_fetch_penalty;

    cpu6510_state_t r;

    auto export_regs = [&] {
        regs.pc = r.pc & 0xFFFF;
        regs.a = r.a;
        regs.x = r.x;
        regs.y = r.y;
        regs.sp = r.sp;
        regs.p = r.p;
        regs.n = r.n;
        regs.z = r.z;
    };
    auto import_regs = [&] {
        r.pc = regs.pc & 0xFFFF;
        r.a = regs.a;
        r.x = regs.x;
        r.y = regs.y;
        r.sp = regs.sp;
        r.p = regs.p;
        r.n = regs.n;
        r.z = regs.z;
        b.fetch_update(r.pc);
    };
    auto jump = [&](uint32_t target) CPU6510_INLINE {
        r.pc = target & 0xFFFF;
        b.fetch_update(r.pc);
    };
    auto push = [&](uint8_t v) CPU6510_INLINE {
        b.stack_write(r.sp, v);
        r.sp--;
    };
    auto pull = [&]() CPU6510_INLINE -> uint8_t {
        r.sp++;
        return b.stack_read(r.sp);
    };
    auto run_due_alarms = [&] {
        while (alarm_context_dispatch_one(alarms, clk)) {
        }
    };
    auto take_reset = [&] {
        b.reset();
        uint8_t hi = b.read(0xFFFD);
        uint8_t lo = b.read(0xFFFC);
        jump(static_cast<uint32_t>(lo | (hi << 8)));
    };
    // NMI and IRQ: 7 cycles, status pushed with B clear.
    auto take_interrupt = [&](uint32_t vector) {
        push(static_cast<uint8_t>(r.pc >> 8));
        push(static_cast<uint8_t>(r.pc));
        push(static_cast<uint8_t>((r.status() & ~P_BREAK) | P_UNUSED));
        r.p = static_cast<uint8_t>((r.p & ~P_BREAK) | P_INTERRUPT);
        uint8_t hi = b.read(vector + 1);
        uint8_t lo = b.read(vector);
        jump(static_cast<uint32_t>(lo | (hi << 8)));
        clk += 7;
        opinfo = 0;
    };

    import_regs();

    for (;;) {
        run_due_alarms();
        if constexpr (requires { b.stop_clock(); }) {
            if (clk >= b.stop_clock()) {
                break;
            }
        } else if (b.stop(r.pc)) {
            break;
        }

        // An IRQ line held (its latch too) while I holds it off, and
        // nothing else: the whole check below would change nothing.
        auto irq_only_waits = [&]() CPU6510_INLINE {
            if constexpr (requires { b.masked_irq_waits(); }) {
                return (ints->global_pending_int | IK_IRQPEND) == (IK_IRQ | IK_IRQPEND) && (r.p & P_INTERRUPT)
                       && !(opinfo & OPINFO_DISABLES_IRQ);
            } else {
                return false;
            }
        };
        if (ints->global_pending_int != 0 && !irq_only_waits()) {
            uint32_t pending = ints->global_pending_int;
            // A taken branch within its page recognises interrupts a cycle later.
            uint32_t delay = (opinfo & OPINFO_DELAYS_INTERRUPT) ? 3 : 2;

            if ((pending & IK_NMI) && clk >= ints->nmi_clk + delay) {
                b.monitor_interrupt();
                ints->global_pending_int &= ~IK_NMI;
                if (ints->nmi_trap_func != nullptr) {
                    ints->nmi_trap_func();
                }
                take_interrupt(0xFFFA);
            } else if ((pending & (IK_IRQ | IK_IRQPEND))
                       && (!(r.p & P_INTERRUPT) || (opinfo & OPINFO_DISABLES_IRQ))
                       && clk >= ints->irq_clk + delay) {
                if (opinfo & OPINFO_ENABLES_IRQ) {
                    // CLI (or PLP clearing I): the IRQ waits one more instruction.
                    ints->global_pending_int |= IK_IRQPEND;
                } else {
                    b.monitor_interrupt();
                    ints->global_pending_int &= ~IK_IRQPEND;
                    take_interrupt(0xFFFE);
                }
            }

            if (pending & IK_TRAP) {
                export_regs();
                interrupt_run_trap(ints, r.pc);
                import_regs();
                if (ints->global_pending_int & IK_RESET) {
                    pending |= IK_RESET;   // a reset the trap asked for is taken now
                }
            }
            if (pending & IK_RESET) {
                interrupt_ack_reset(ints);
                take_reset();
            }
            if (pending & IK_MONITOR) {
                if (b.monitor_armed()) {
                    export_regs();
                    b.monitor_checks();
                    import_regs();
                }
            }
            if (pending & IK_DMA) {
                export_regs();
                interrupt_ack_dma(ints);
                import_regs();
            }
            if (!(ints->global_pending_int & IK_IRQ)) {
                ints->global_pending_int &= ~IK_IRQPEND;
            }
            run_due_alarms();
        }

        /* Fetch. */
        uint32_t opcode, lo, hi;
        auto fetch_straight = [&]() CPU6510_INLINE {
            const uint8_t *p;
            if constexpr (requires { b.fetch_at(r.pc); }) {
                p = b.fetch_at(r.pc);
            } else {
                p = b.fetch_base() + (r.pc - b.fetch_origin());
            }
            opcode = p[0];
            lo = p[1];
            hi = p[2];
            clk += 2u + penalty[opcode];
        };
        // No fetch limit reaches past $FFFF, so a PC run past it takes the
        // second branch and the common case tests one thing.
        if (static_cast<int32_t>(r.pc) < b.fetch_limit()) [[likely]] {
            fetch_straight();
        } else {
            if (r.pc > 0xFFFF) {
                // Ran sequentially past $FFFF: continue at $0000 with cells
                // that belong to page 0, not to the block just left.
                jump(r.pc);
            }
            if (static_cast<int32_t>(r.pc) < b.fetch_limit()) {
                fetch_straight();
            } else {
                opcode = b.read(r.pc);
                clk++;
                lo = b.read(r.pc + 1);
                clk++;
                if (penalty[opcode]) {
                    hi = b.read(r.pc + 2);
                    clk++;
                } else {
                    hi = 0;
                }
            }
        }
        opinfo = opcode;
        if constexpr (requires { b.byte_ready(); }) {
            // A drive's byte-ready line reaches V through the SO pin; the
            // binding hands each byte's edge over once, to an instruction
            // that looks at V.
            if (cpu6510_looks_at_overflow[opcode] && b.byte_ready()) {
                r.p |= P_OVERFLOW;
            }
        }

    dispatch:
        {
            // The 16-bit operand, formed where an instruction uses it.
            auto word = [&]() CPU6510_INLINE -> uint32_t { return lo | (hi << 8); };

            /* Bus access. */
            auto rd = [&](uint32_t a) CPU6510_INLINE { return b.read(a); };
            auto st = [&](uint32_t a, uint8_t v) CPU6510_INLINE { b.store(a, v); };
            auto zp_rd = [&](uint32_t a) CPU6510_INLINE { return b.zp_read(a & 0xFF); };
            auto zp_st = [&](uint32_t a, uint8_t v) CPU6510_INLINE { b.zp_store(a & 0xFF, v); };
            auto rmw_st = [&](uint32_t a, uint8_t v) CPU6510_INLINE {
                b.rmw_flag() = 1;
                b.store(a, v);
                b.rmw_flag() = 0;
            };

            /* Read addressing: each gives the operand and moves the PC past the instruction. */
            auto load_imm = [&]() CPU6510_INLINE {
                r.pc += 2;
                return static_cast<uint8_t>(lo);
            };
            auto load_zp = [&]() CPU6510_INLINE {
                const uint8_t v = zp_rd(lo);
                clk += 1;
                r.pc += 2;
                return v;
            };
            auto load_zpi = [&](uint8_t idx) CPU6510_INLINE {
                const uint8_t v = zp_rd(lo + idx);
                clk += 2;
                r.pc += 2;
                return v;
            };
            auto load_abs = [&]() CPU6510_INLINE {
                const uint8_t v = rd(word());
                clk += 1;
                r.pc += 3;
                return v;
            };
            auto load_abi = [&](uint8_t idx) CPU6510_INLINE {
                const uint32_t ea = (word() + idx) & 0xFFFF;
                if ((ea ^ word()) & 0xFF00) {
                    rd((word() & 0xFF00) | (ea & 0xFF));
                    clk += 1;
                }
                const uint8_t v = rd(ea);
                clk += 1;
                r.pc += 3;
                return v;
            };
            auto load_izx = [&]() CPU6510_INLINE {
                clk += 3;
                const uint32_t ptr = zp_rd(lo + r.x) | (zp_rd(lo + r.x + 1) << 8);
                const uint8_t v = rd(ptr);
                clk += 1;
                r.pc += 2;
                return v;
            };
            auto load_izy = [&]() CPU6510_INLINE {
                clk += 2;
                const uint32_t ptr = zp_rd(lo) | (zp_rd(lo + 1) << 8);
                const uint32_t ea = (ptr + r.y) & 0xFFFF;
                if ((ea ^ ptr) & 0xFF00) {
                    rd((ptr & 0xFF00) | (ea & 0xFF));
                    clk += 1;
                }
                const uint8_t v = rd(ea);
                clk += 1;
                r.pc += 2;
                return v;
            };

            /* Write addressing. */
            auto store_zp = [&](uint8_t value) CPU6510_INLINE {
                clk += 1;
                zp_st(lo, value);
                r.pc += 2;
            };
            auto store_zpi = [&](uint8_t idx, uint8_t value) CPU6510_INLINE {
                clk += 2;
                zp_st(lo + idx, value);
                r.pc += 2;
            };
            auto store_abs = [&](uint8_t value) CPU6510_INLINE {
                clk += 1;
                st(word(), value);
                r.pc += 3;
            };
            auto store_abi = [&](uint8_t idx, uint8_t value) CPU6510_INLINE {
                const uint32_t ea = (word() + idx) & 0xFFFF;
                rd((word() & 0xFF00) | (ea & 0xFF));
                clk += 2;
                st(ea, value);
                r.pc += 3;
            };
            auto store_izx = [&](uint8_t value) CPU6510_INLINE {
                clk += 3;
                const uint32_t ptr = zp_rd(lo + r.x) | (zp_rd(lo + r.x + 1) << 8);
                clk += 1;
                st(ptr, value);
                r.pc += 2;
            };
            auto store_izy = [&](uint8_t value) CPU6510_INLINE {
                clk += 2;
                const uint32_t ptr = zp_rd(lo) | (zp_rd(lo + 1) << 8);
                const uint32_t ea = (ptr + r.y) & 0xFFFF;
                rd((ptr & 0xFF00) | (ea & 0xFF));
                clk += 2;
                st(ea, value);
                r.pc += 2;
            };
            // SHA, SHS, SHX, SHY: value_of(h) ANDs with the high address byte + 1;
            // when the indexing crosses a page that value replaces the high byte.
            auto store_sh_abi = [&](uint8_t idx, auto value_of) CPU6510_INLINE {
                uint32_t ea = (word() + idx) & 0xFFFF;
                rd((word() & 0xFF00) | (ea & 0xFF));
                clk += 2;
                const uint8_t value = static_cast<uint8_t>(value_of(ea >> 8));
                if ((ea ^ word()) & 0xFF00) {
                    ea = (static_cast<uint32_t>(value) << 8) | (ea & 0xFF);
                }
                st(ea, value);
                r.pc += 3;
            };

            /* Read-modify-write: op maps the operand to the stored value (and
             * sets flags); the single store goes out with the flag set. */
            auto rmw_zp = [&](auto op) CPU6510_INLINE {
                const uint32_t ea = lo;
                const uint8_t t = op(zp_rd(ea));
                clk += 3;
                rmw_st(ea, t);
                r.pc += 2;
            };
            // DEC and DCP zp,X read through the read row's page-0 handler.
            auto rmw_zpx = [&](auto op, bool read_row) CPU6510_INLINE {
                const uint32_t ea = (lo + r.x) & 0xFF;
                const uint8_t v = read_row ? rd(ea) : zp_rd(ea);
                clk += 4;
                const uint8_t t = op(v);
                rmw_st(ea, t);
                r.pc += 2;
            };
            auto rmw_abs = [&](auto op) CPU6510_INLINE {
                const uint8_t v = rd(word());
                clk += 3;
                const uint8_t t = op(v);
                rmw_st(word(), t);
                r.pc += 3;
            };
            auto rmw_abi = [&](uint8_t idx, auto op) CPU6510_INLINE {
                const uint32_t ea = (word() + idx) & 0xFFFF;
                rd((word() & 0xFF00) | (ea & 0xFF));
                clk += 1;
                const uint8_t v = rd(ea);
                clk += 3;
                const uint8_t t = op(v);
                rmw_st(ea, t);
                r.pc += 3;
            };
            auto rmw_izx = [&](auto op) CPU6510_INLINE {
                clk += 3;
                const uint32_t ptr = zp_rd(lo + r.x) | (zp_rd(lo + r.x + 1) << 8);
                const uint8_t v = rd(ptr);
                clk += 3;
                const uint8_t t = op(v);
                rmw_st(ptr, t);
                r.pc += 2;
            };
            auto rmw_izy = [&](auto op) CPU6510_INLINE {
                clk += 2;
                const uint32_t ptr = zp_rd(lo) | (zp_rd(lo + 1) << 8);
                const uint32_t ea = (ptr + r.y) & 0xFFFF;
                rd((ptr & 0xFF00) | (ea & 0xFF));
                clk += 1;
                const uint8_t v = rd(ea);
                clk += 3;
                const uint8_t t = op(v);
                rmw_st(ea, t);
                r.pc += 2;
            };

            auto branch = [&](bool taken) CPU6510_INLINE {
                const uint32_t at = r.pc;
                r.pc = (r.pc + 2) & 0xFFFF;
                if (taken) {
                    // The 6510 reads the next opcode while it adds the offset.
                    // A branch fetched straight has that opcode in the same
                    // plain memory, where a binding may say the read is idle.
                    bool read = true;
                    if constexpr (requires { b.plain_reads_idle(); }) {
                        read = !(static_cast<int32_t>(at) < b.fetch_limit() && b.plain_reads_idle());
                    }
                    if (read) {
                        rd(r.pc);
                    }
                    clk += 1;
                    const uint32_t target = (r.pc + static_cast<uint32_t>(static_cast<int8_t>(lo))) & 0xFFFF;
                    if ((target ^ r.pc) & 0xFF00) {
                        rd((r.pc & 0xFF00) | (target & 0xFF));
                        clk += 1;
                    } else {
                        opinfo |= OPINFO_DELAYS_INTERRUPT;
                    }
                    jump(target);
                    if constexpr (requires { b.loop_back(r); }) {
                        // A one- or two-byte busy-wait within its page
                        // (BVC *, DEX/BNE): the binding may run it ahead.
                        if (lo >= 0xFD && (opinfo & OPINFO_DELAYS_INTERRUPT)) {
                            b.loop_back(r);
                        }
                    }
                }
            };

            /* What the instructions do with their operand. */
            auto ora = [&](uint8_t v) CPU6510_INLINE { r.a |= v; r.set_nz(r.a); };
            auto and_ = [&](uint8_t v) CPU6510_INLINE { r.a &= v; r.set_nz(r.a); };
            auto eor = [&](uint8_t v) CPU6510_INLINE { r.a ^= v; r.set_nz(r.a); };
            auto adc = [&](uint8_t v) CPU6510_INLINE { cpu6510_adc(r, v); };
            auto lda = [&](uint8_t v) CPU6510_INLINE { r.a = v; r.set_nz(r.a); };
            auto cmp = [&](uint8_t v) CPU6510_INLINE { cpu6510_compare(r, r.a, v); };
            auto sbc = [&](uint8_t v) CPU6510_INLINE { cpu6510_sbc(r, v); };
            auto lax = [&](uint8_t v) CPU6510_INLINE { r.a = r.x = v; r.set_nz(v); };
            auto asl = [&](uint8_t v) CPU6510_INLINE { return cpu6510_asl(r, v); };
            auto rol = [&](uint8_t v) CPU6510_INLINE { return cpu6510_rol(r, v); };
            auto lsr = [&](uint8_t v) CPU6510_INLINE { return cpu6510_lsr(r, v); };
            auto ror = [&](uint8_t v) CPU6510_INLINE { return cpu6510_ror(r, v); };
            auto inc = [&](uint8_t v) CPU6510_INLINE { r.set_nz(static_cast<uint8_t>(v + 1)); return r.n; };
            auto dec = [&](uint8_t v) CPU6510_INLINE { r.set_nz(static_cast<uint8_t>(v - 1)); return r.n; };
            auto slo = [&](uint8_t v) CPU6510_INLINE { v = cpu6510_asl(r, v); r.a |= v; r.set_nz(r.a); return v; };
            auto rla = [&](uint8_t v) CPU6510_INLINE { v = cpu6510_rol(r, v); r.a &= v; r.set_nz(r.a); return v; };
            auto sre = [&](uint8_t v) CPU6510_INLINE { v = cpu6510_lsr(r, v); r.a ^= v; r.set_nz(r.a); return v; };
            auto rra = [&](uint8_t v) CPU6510_INLINE { v = cpu6510_ror(r, v); cpu6510_adc(r, v); return v; };
            auto isb = [&](uint8_t v) CPU6510_INLINE { v = static_cast<uint8_t>(v + 1); cpu6510_sbc(r, v); return v; };
            auto dcp = [&](uint8_t v) CPU6510_INLINE {
                v = static_cast<uint8_t>(v - 1);
                cpu6510_compare(r, r.a, v);
                return v;
            };

            switch (opcode) {
            /* Loads, logic and arithmetic: (zp,X), zp, #, abs, (zp),Y, zp,X, abs,Y, abs,X. */
            case 0x01: ora(load_izx()); break;
            case 0x05: ora(load_zp()); break;
            case 0x09: ora(load_imm()); break;
            case 0x0D: ora(load_abs()); break;
            case 0x11: ora(load_izy()); break;
            case 0x15: ora(load_zpi(r.x)); break;
            case 0x19: ora(load_abi(r.y)); break;
            case 0x1D: ora(load_abi(r.x)); break;
            case 0x21: and_(load_izx()); break;
            case 0x25: and_(load_zp()); break;
            case 0x29: and_(load_imm()); break;
            case 0x2D: and_(load_abs()); break;
            case 0x31: and_(load_izy()); break;
            case 0x35: and_(load_zpi(r.x)); break;
            case 0x39: and_(load_abi(r.y)); break;
            case 0x3D: and_(load_abi(r.x)); break;
            case 0x41: eor(load_izx()); break;
            case 0x45: eor(load_zp()); break;
            case 0x49: eor(load_imm()); break;
            case 0x4D: eor(load_abs()); break;
            case 0x51: eor(load_izy()); break;
            case 0x55: eor(load_zpi(r.x)); break;
            case 0x59: eor(load_abi(r.y)); break;
            case 0x5D: eor(load_abi(r.x)); break;
            case 0x61: adc(load_izx()); break;
            case 0x65: adc(load_zp()); break;
            case 0x69: adc(load_imm()); break;
            case 0x6D: adc(load_abs()); break;
            case 0x71: adc(load_izy()); break;
            case 0x75: adc(load_zpi(r.x)); break;
            case 0x79: adc(load_abi(r.y)); break;
            case 0x7D: adc(load_abi(r.x)); break;
            case 0xA1: lda(load_izx()); break;
            case 0xA5: lda(load_zp()); break;
            case 0xA9: lda(load_imm()); break;
            case 0xAD: lda(load_abs()); break;
            case 0xB1: lda(load_izy()); break;
            case 0xB5: lda(load_zpi(r.x)); break;
            case 0xB9: lda(load_abi(r.y)); break;
            case 0xBD: lda(load_abi(r.x)); break;
            case 0xC1: cmp(load_izx()); break;
            case 0xC5: cmp(load_zp()); break;
            case 0xC9: cmp(load_imm()); break;
            case 0xCD: cmp(load_abs()); break;
            case 0xD1: cmp(load_izy()); break;
            case 0xD5: cmp(load_zpi(r.x)); break;
            case 0xD9: cmp(load_abi(r.y)); break;
            case 0xDD: cmp(load_abi(r.x)); break;
            case 0xE1: sbc(load_izx()); break;
            case 0xE5: sbc(load_zp()); break;
            case 0xE9: sbc(load_imm()); break;
            case 0xED: sbc(load_abs()); break;
            case 0xF1: sbc(load_izy()); break;
            case 0xF5: sbc(load_zpi(r.x)); break;
            case 0xF9: sbc(load_abi(r.y)); break;
            case 0xFD: sbc(load_abi(r.x)); break;

            case 0xA2: { const uint8_t v = load_imm(); r.x = v; r.set_nz(v); } break;        // LDX #
            case 0xA6: { const uint8_t v = load_zp(); r.x = v; r.set_nz(v); } break;         // LDX zp
            case 0xB6: { const uint8_t v = load_zpi(r.y); r.x = v; r.set_nz(v); } break;     // LDX zp,Y
            case 0xAE: { const uint8_t v = load_abs(); r.x = v; r.set_nz(v); } break;        // LDX abs
            case 0xBE: { const uint8_t v = load_abi(r.y); r.x = v; r.set_nz(v); } break;     // LDX abs,Y
            case 0xA0: { const uint8_t v = load_imm(); r.y = v; r.set_nz(v); } break;        // LDY #
            case 0xA4: { const uint8_t v = load_zp(); r.y = v; r.set_nz(v); } break;         // LDY zp
            case 0xB4: { const uint8_t v = load_zpi(r.x); r.y = v; r.set_nz(v); } break;     // LDY zp,X
            case 0xAC: { const uint8_t v = load_abs(); r.y = v; r.set_nz(v); } break;        // LDY abs
            case 0xBC: { const uint8_t v = load_abi(r.x); r.y = v; r.set_nz(v); } break;     // LDY abs,X

            case 0xE0: cpu6510_compare(r, r.x, load_imm()); break;     // CPX #
            case 0xE4: cpu6510_compare(r, r.x, load_zp()); break;      // CPX zp
            case 0xEC: cpu6510_compare(r, r.x, load_abs()); break;     // CPX abs
            case 0xC0: cpu6510_compare(r, r.y, load_imm()); break;     // CPY #
            case 0xC4: cpu6510_compare(r, r.y, load_zp()); break;      // CPY zp
            case 0xCC: cpu6510_compare(r, r.y, load_abs()); break;     // CPY abs

            case 0x24:                                                  // BIT zp
            case 0x2C: {                                                // BIT abs
                const uint8_t v = opcode == 0x24 ? load_zp() : load_abs();
                r.z = r.a & v;
                r.n = v;
                r.set_overflow(v & 0x40);
            } break;

            /* Stores. */
            case 0x81: store_izx(r.a); break;                   // STA (zp,X)
            case 0x85: store_zp(r.a); break;                    // STA zp
            case 0x8D: store_abs(r.a); break;                   // STA abs
            case 0x91: store_izy(r.a); break;                   // STA (zp),Y
            case 0x95: store_zpi(r.x, r.a); break;              // STA zp,X
            case 0x99: store_abi(r.y, r.a); break;              // STA abs,Y
            case 0x9D: store_abi(r.x, r.a); break;              // STA abs,X
            case 0x86: store_zp(r.x); break;                    // STX zp
            case 0x96: store_zpi(r.y, r.x); break;              // STX zp,Y
            case 0x8E: store_abs(r.x); break;                   // STX abs
            case 0x84: store_zp(r.y); break;                    // STY zp
            case 0x94: store_zpi(r.x, r.y); break;              // STY zp,X
            case 0x8C: store_abs(r.y); break;                   // STY abs

            /* Shifts, rotates, increments: zp, abs, zp,X, abs,X. */
            case 0x06: rmw_zp(asl); break;
            case 0x0E: rmw_abs(asl); break;
            case 0x16: rmw_zpx(asl, false); break;
            case 0x1E: rmw_abi(r.x, asl); break;
            case 0x26: rmw_zp(rol); break;
            case 0x2E: rmw_abs(rol); break;
            case 0x36: rmw_zpx(rol, false); break;
            case 0x3E: rmw_abi(r.x, rol); break;
            case 0x46: rmw_zp(lsr); break;
            case 0x4E: rmw_abs(lsr); break;
            case 0x56: rmw_zpx(lsr, false); break;
            case 0x5E: rmw_abi(r.x, lsr); break;
            case 0x66: rmw_zp(ror); break;
            case 0x6E: rmw_abs(ror); break;
            case 0x76: rmw_zpx(ror, false); break;
            case 0x7E: rmw_abi(r.x, ror); break;
            case 0xE6: rmw_zp(inc); break;
            case 0xEE: rmw_abs(inc); break;
            case 0xF6: rmw_zpx(inc, false); break;
            case 0xFE: rmw_abi(r.x, inc); break;
            case 0xC6: rmw_zp(dec); break;
            case 0xCE: rmw_abs(dec); break;
            case 0xD6: rmw_zpx(dec, true); break;
            case 0xDE: rmw_abi(r.x, dec); break;

            case 0x0A: r.a = cpu6510_asl(r, r.a); r.pc += 1; break;    // ASL A
            case 0x2A: r.a = cpu6510_rol(r, r.a); r.pc += 1; break;    // ROL A
            case 0x4A: r.a = cpu6510_lsr(r, r.a); r.pc += 1; break;    // LSR A
            case 0x6A: r.a = cpu6510_ror(r, r.a); r.pc += 1; break;    // ROR A
            /* Register transfers, increments, flags. */
            case 0xAA: r.x = r.a; r.set_nz(r.x); r.pc += 1; break;     // TAX
            case 0xA8: r.y = r.a; r.set_nz(r.y); r.pc += 1; break;     // TAY
            case 0x8A: r.a = r.x; r.set_nz(r.a); r.pc += 1; break;     // TXA
            case 0x98: r.a = r.y; r.set_nz(r.a); r.pc += 1; break;     // TYA
            case 0xBA: r.x = r.sp; r.set_nz(r.x); r.pc += 1; break;    // TSX
            case 0x9A: r.sp = r.x; r.pc += 1; break;                   // TXS
            case 0xE8: r.x++; r.set_nz(r.x); r.pc += 1; break;         // INX
            case 0xC8: r.y++; r.set_nz(r.y); r.pc += 1; break;         // INY
            case 0xCA: r.x--; r.set_nz(r.x); r.pc += 1; break;         // DEX
            case 0x88: r.y--; r.set_nz(r.y); r.pc += 1; break;         // DEY
            case 0x18: r.p &= ~P_CARRY; r.pc += 1; break;              // CLC
            case 0x38: r.p |= P_CARRY; r.pc += 1; break;               // SEC
            case 0xD8: r.p &= ~P_DECIMAL; r.pc += 1; break;            // CLD
            case 0xF8: r.p |= P_DECIMAL; r.pc += 1; break;             // SED
            case 0xB8: r.p &= ~P_OVERFLOW; r.pc += 1; break;           // CLV
            case 0x58:                                                 // CLI
                if (r.p & P_INTERRUPT) {
                    opinfo |= OPINFO_ENABLES_IRQ;
                }
                r.p &= ~P_INTERRUPT;
                r.pc += 1;
                break;
            case 0x78:                                                 // SEI
                if (!(r.p & P_INTERRUPT)) {
                    opinfo |= OPINFO_DISABLES_IRQ;
                }
                r.p |= P_INTERRUPT;
                r.pc += 1;
                break;
            case 0xEA: r.pc += 1; break;                               // NOP

            /* Stack. */
            case 0x48: push(r.a); clk += 1; r.pc += 1; break;                              // PHA
            case 0x08: push(static_cast<uint8_t>(r.status() | P_BREAK | P_UNUSED)); clk += 1; r.pc += 1; break;  // PHP
            case 0x68: r.a = pull(); r.set_nz(r.a); clk += 2; r.pc += 1; break;            // PLA
            case 0x28: {                                                                   // PLP
                uint8_t s = pull();
                if ((s & P_INTERRUPT) && !(r.p & P_INTERRUPT)) {
                    opinfo |= OPINFO_DISABLES_IRQ;
                } else if (!(s & P_INTERRUPT) && (r.p & P_INTERRUPT)) {
                    opinfo |= OPINFO_ENABLES_IRQ;
                }
                r.set_status(s);
                clk += 2;
                r.pc += 1;
            } break;

            /* Control flow. */
            case 0x4C: jump(word()); break;                                      // JMP abs
            case 0x6C: {                                                       // JMP (abs)
                uint8_t l = rd(word());
                clk += 1;
                // The pointer's high byte does not carry into the next page.
                uint8_t h = rd((word() & 0xFF00) | ((word() + 1) & 0xFF));
                clk += 1;
                jump(static_cast<uint32_t>(l | (h << 8)));
            } break;
            case 0x20: {                                                       // JSR
                clk += 3;
                uint32_t ret = (r.pc + 2) & 0xFFFF;
                push(static_cast<uint8_t>(ret >> 8));
                push(static_cast<uint8_t>(ret));
                uint8_t h = rd(ret);
                jump(lo | (static_cast<uint32_t>(h) << 8));
                clk += 1;
            } break;
            case 0x60: {                                                       // RTS
                uint32_t l = pull();
                uint32_t h = pull();
                uint32_t addr = l | (h << 8);
                clk += 3;
                rd(addr);
                jump(addr + 1);
                clk += 1;
            } break;
            case 0x40: {                                                       // RTI
                uint8_t s = pull();
                uint32_t l = pull();
                uint32_t h = pull();
                clk += 4;
                r.set_status(s);
                jump(l | (h << 8));
            } break;
            case 0x00: {                                                       // BRK
                uint32_t ret = (r.pc + 2) & 0xFFFF;
                push(static_cast<uint8_t>(ret >> 8));
                push(static_cast<uint8_t>(ret));
                push(static_cast<uint8_t>(r.status() | P_BREAK | P_UNUSED));
                clk += 5;
                r.p |= P_INTERRUPT | P_BREAK;
                uint8_t h = rd(0xFFFF);
                uint8_t l = rd(0xFFFE);
                jump(static_cast<uint32_t>(l | (h << 8)));
            } break;

            case 0x10: branch(!(r.n & 0x80)); break;                    // BPL
            case 0x30: branch(r.n & 0x80); break;                       // BMI
            case 0x50: branch(!(r.p & P_OVERFLOW)); break;              // BVC
            case 0x70: branch(r.p & P_OVERFLOW); break;                 // BVS
            case 0x90: branch(!(r.p & P_CARRY)); break;                 // BCC
            case 0xB0: branch(r.p & P_CARRY); break;                    // BCS
            case 0xD0: branch(r.z != 0); break;                         // BNE
            case 0xF0: branch(r.z == 0); break;                         // BEQ

            /* Undocumented read-modify-write combinations: (zp,X), zp, abs, (zp),Y, zp,X, abs,Y, abs,X. */
            case 0x03: rmw_izx(slo); break;
            case 0x07: rmw_zp(slo); break;
            case 0x0F: rmw_abs(slo); break;
            case 0x13: rmw_izy(slo); break;
            case 0x17: rmw_zpx(slo, false); break;
            case 0x1B: rmw_abi(r.y, slo); break;
            case 0x1F: rmw_abi(r.x, slo); break;
            case 0x23: rmw_izx(rla); break;
            case 0x27: rmw_zp(rla); break;
            case 0x2F: rmw_abs(rla); break;
            case 0x33: rmw_izy(rla); break;
            case 0x37: rmw_zpx(rla, false); break;
            case 0x3B: rmw_abi(r.y, rla); break;
            case 0x3F: rmw_abi(r.x, rla); break;
            case 0x43: rmw_izx(sre); break;
            case 0x47: rmw_zp(sre); break;
            case 0x4F: rmw_abs(sre); break;
            case 0x53: rmw_izy(sre); break;
            case 0x57: rmw_zpx(sre, false); break;
            case 0x5B: rmw_abi(r.y, sre); break;
            case 0x5F: rmw_abi(r.x, sre); break;
            case 0x63: rmw_izx(rra); break;
            case 0x67: rmw_zp(rra); break;
            case 0x6F: rmw_abs(rra); break;
            case 0x73: rmw_izy(rra); break;
            case 0x77: rmw_zpx(rra, false); break;
            case 0x7B: rmw_abi(r.y, rra); break;
            case 0x7F: rmw_abi(r.x, rra); break;
            case 0xE3: rmw_izx(isb); break;
            case 0xE7: rmw_zp(isb); break;
            case 0xEF: rmw_abs(isb); break;
            case 0xF3: rmw_izy(isb); break;
            case 0xF7: rmw_zpx(isb, false); break;
            case 0xFB: rmw_abi(r.y, isb); break;
            case 0xFF: rmw_abi(r.x, isb); break;
            case 0xC3: rmw_izx(dcp); break;
            case 0xC7: rmw_zp(dcp); break;
            case 0xCF: rmw_abs(dcp); break;
            case 0xD3: rmw_izy(dcp); break;
            case 0xD7: rmw_zpx(dcp, true); break;
            case 0xDB: rmw_abi(r.y, dcp); break;
            case 0xDF: rmw_abi(r.x, dcp); break;

            /* Undocumented stores and loads. */
            case 0x83: store_izx(r.a & r.x); break;                     // SAX (zp,X)
            case 0x87: store_zp(r.a & r.x); break;                      // SAX zp
            case 0x8F: store_abs(r.a & r.x); break;                     // SAX abs
            case 0x97: {                                                // SAX zp,Y: through the store row
                clk += 2;
                st((lo + r.y) & 0xFF, r.a & r.x);
                r.pc += 2;
            } break;
            case 0xA3: lax(load_izx()); break;    // LAX (zp,X)
            case 0xA7: lax(load_zp()); break;     // LAX zp
            case 0xAF: lax(load_abs()); break;    // LAX abs
            case 0xB3: lax(load_izy()); break;    // LAX (zp),Y
            case 0xB7: lax(load_zpi(r.y)); break; // LAX zp,Y
            case 0xBF: lax(load_abi(r.y)); break; // LAX abs,Y
            case 0xBB: {                                                                // LAS abs,Y
                const uint8_t v = load_abi(r.y);
                r.a = r.x = r.sp = v & r.sp;
                r.set_nz(r.a);
            } break;

            case 0x93: {                                                // SHA (zp),Y
                clk += 2;
                uint32_t ptr = zp_rd(lo) | (zp_rd(lo + 1) << 8);
                uint32_t ea = (ptr + r.y) & 0xFFFF;
                rd((ptr & 0xFF00) | (ea & 0xFF));
                clk += 2;
                uint8_t value = static_cast<uint8_t>(r.a & r.x & ((ptr >> 8) + 1));
                if ((ea ^ ptr) & 0xFF00) {
                    ea = (static_cast<uint32_t>(value) << 8) | (ea & 0xFF);
                }
                st(ea, value);
                r.pc += 2;
            } break;
            case 0x9F: store_sh_abi(r.y, [&](uint32_t h) { return r.a & r.x & (h + 1); }); break;  // SHA abs,Y
            case 0x9E: store_sh_abi(r.y, [&](uint32_t h) { return r.x & (h + 1); }); break;        // SHX abs,Y
            case 0x9C: store_sh_abi(r.x, [&](uint32_t h) { return r.y & (h + 1); }); break;        // SHY abs,X
            case 0x9B:                                                 // SHS abs,Y
                r.sp = r.a & r.x;
                store_sh_abi(r.y, [&](uint32_t h) { return r.sp & (h + 1); });
                break;

            /* Undocumented immediates. */
            case 0x0B:
            case 0x2B: {                                                // ANC #
                r.a &= static_cast<uint8_t>(lo);
                r.set_nz(r.a);
                r.set_carry(r.a & 0x80);
                r.pc += 2;
            } break;
            case 0x4B: {                                                // ASR #
                uint8_t t = r.a & static_cast<uint8_t>(lo);
                r.set_carry(t & 0x01);
                r.a = t >> 1;
                r.set_nz(r.a);
                r.pc += 2;
            } break;
            case 0x6B: cpu6510_arr(r, static_cast<uint8_t>(lo)); r.pc += 2; break;     // ARR #
            case 0x8B: r.a = (r.a | 0xEE) & r.x & static_cast<uint8_t>(lo); r.set_nz(r.a); r.pc += 2; break;  // ANE #
            case 0xAB: r.a = r.x = (r.a | 0xEE) & static_cast<uint8_t>(lo); r.set_nz(r.a); r.pc += 2; break;  // LXA #
            case 0xCB: {                                                // SBX #
                int t = (r.a & r.x) - static_cast<int>(lo);
                r.set_carry(t >= 0);
                r.x = static_cast<uint8_t>(t);
                r.set_nz(r.x);
                r.pc += 2;
            } break;
            case 0xEB: sbc(load_imm()); break;           // USBC #

            /* Undocumented no-operations. */
            case 0x1A: case 0x3A: case 0x5A: case 0x7A: case 0xDA: case 0xFA:        // NOOP imp
                r.pc += 1;
                break;
            case 0x80: case 0x82: case 0x89: case 0xC2: case 0xE2:                   // NOOP #
                r.pc += 2;
                break;
            case 0x04: case 0x44: case 0x64:                                         // NOOP zp: no access
                clk += 1;
                r.pc += 2;
                break;
            case 0x14: case 0x34: case 0x54: case 0x74: case 0xD4: case 0xF4:        // NOOP zp,X: no access
                clk += 2;
                r.pc += 2;
                break;
            case 0x0C: load_abs(); break;                     // NOOP abs
            case 0x1C: case 0x3C: case 0x5C: case 0x7C: case 0xDC: case 0xFC: {      // NOOP abs,X
                load_abi(r.x);
            } break;

            /* The trap opcode: KERNAL traps, otherwise a JAM. */
            case 0x02: {
                export_regs();
                int result = b.trap_opcode(r.pc);
                if (result == 0) {
                    import_regs();
                    break;
                }
                if (result > 0) {
                    // Run the instruction that the trap opcode replaced, at its
                    // full cost.
                    clk -= 2;
                    import_regs();
                    opcode = static_cast<uint32_t>(result) & 0xFF;
                    lo = (static_cast<uint32_t>(result) >> 8) & 0xFF;
                    hi = (static_cast<uint32_t>(result) >> 16) & 0xFF;
                    opinfo = opcode;
                    clk += 2u + penalty[opcode];
                    goto dispatch;
                }
            }
                [[fallthrough]];
            case 0x12: case 0x22: case 0x32: case 0x42: case 0x52: case 0x62:       // JAM
            case 0x72: case 0x92: case 0xB2: case 0xD2: case 0xF2: {
                clk -= 2;
                export_regs();
                switch (b.jam(r.pc)) {
                case 2:
                    b.powerup_pattern();
                    [[fallthrough]];
                case 1:
                    interrupt_ack_reset(ints);
                    take_reset();
                    break;
                case 3:
                    b.monitor_enter();
                    import_regs();
                    break;
                default:
                    // Stay on the JAM opcode, one cycle per pass (or where
                    // the binding has put the PC).
                    import_regs();
                    clk += 1;
                    break;
                }
            } break;
            }
        }

        ints->num_dma_per_opcode = 0;
    }

    export_regs();
}

#undef CPU6510_INLINE
