// The interpreter loop around the instructions: when NMI and IRQ are taken
// (the two-cycle delay and the 0x100 / 0x200 / 0x400 / 0x40 rules), what an
// interrupt pushes, traps, resets, JAMs, alarms and the wrap past $FFFF.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/test_cpu_flat.h"

namespace {

// A machine with `code` at $1000, NMI vector $2000, IRQ vector $3000,
// reset vector $4000, each handler a JMP to itself.
struct rig_t {
    cpu_flat_t *m;
    int src;

    explicit rig_t(const std::vector<uint8_t> &code, bool fast = false)
    {
        m = cpu_flat_new();
        for (size_t i = 0; i < code.size(); i++) {
            m->ram[0x1000 + i] = code[i];
        }
        const uint8_t vectors[] = {0x00, 0x20, 0x00, 0x40, 0x00, 0x30};
        std::memcpy(m->ram + 0xFFFA, vectors, sizeof vectors);
        for (uint16_t h : {0x2000, 0x3000, 0x4000}) {
            m->ram[h] = 0x4C;
            m->ram[h + 1] = static_cast<uint8_t>(h);
            m->ram[h + 2] = static_cast<uint8_t>(h >> 8);
        }
        m->regs = {0x1000, 0, 0, 0, 0xFF, 0x20, 0, 1};
        m->fast_fetch = fast;
        m->trace = true;
        src = interrupt_status_add_source(m->int_status, "Test");
    }
    ~rig_t() { cpu_flat_free(m); }

    // Clock of the first read of the given vector byte, or -1.
    long vector_clock(uint16_t addr) const
    {
        for (const auto &a : m->accesses) {
            if (a.kind == 'R' && a.addr == addr) {
                return a.clk;
            }
        }
        return -1;
    }
};

// Raises a line from an alarm at a given clock, with that clock.
struct line_alarm_t {
    rig_t *rig;
    bool nmi;
    alarm_t *alarm;
};

void line_alarm_cb(uint32_t offset, void *data)
{
    auto *l = static_cast<line_alarm_t *>(data);
    cpu_flat_t *m = l->rig->m;
    uint32_t when = m->clk - offset;
    if (l->nmi) {
        interrupt_set_nmi(m->int_status, l->rig->src, 1, when);
    } else {
        interrupt_set_irq(m->int_status, l->rig->src, 1, when);
    }
    alarm_unset(l->alarm);
}

std::vector<uint8_t> repeat(std::vector<uint8_t> unit, int n)
{
    std::vector<uint8_t> v;
    for (int i = 0; i < n; i++) {
        v.insert(v.end(), unit.begin(), unit.end());
    }
    return v;
}

TEST(CpuInterrupts, NmiLatency)
{
    struct {
        const char *name;
        std::vector<uint8_t> unit;   // repeated instruction
        bool carry;
        uint32_t raise;
        long taken;                  // clock of the vector read
    } cases[] = {
        // NOPs: boundaries 0, 2, 4, ...; taken at the first boundary >= c + 2.
        {"nop raise 3", {0xEA}, false, 3, 6},
        {"nop raise 4", {0xEA}, false, 4, 6},
        {"nop raise 5", {0xEA}, false, 5, 8},
        // Taken branches within the page (3 cycles each): one cycle later, c + 3.
        {"branch raise 3", {0xB0, 0x00}, true, 3, 6},
        {"branch raise 4", {0xB0, 0x00}, true, 4, 9},
        {"branch raise 6", {0xB0, 0x00}, true, 6, 9},
        // Not taken (2 cycles): no delay.
        {"branch not taken raise 4", {0xB0, 0x00}, false, 4, 6},
    };
    for (const auto &c : cases) {
        rig_t rig(repeat(c.unit, 20));
        rig.m->regs.p |= c.carry ? P_CARRY : 0;
        line_alarm_t l{&rig, true, nullptr};
        l.alarm = alarm_new(rig.m->alarm_context, "Line", line_alarm_cb, &l);
        alarm_set(l.alarm, c.raise);
        cpu_flat_step(rig.m, 8);
        EXPECT_EQ(rig.vector_clock(0xFFFB), c.taken) << c.name;
        EXPECT_EQ(rig.vector_clock(0xFFFA), c.taken) << c.name;
    }
}

TEST(CpuInterrupts, IrqLatencyAndIFlagRules)
{
    struct {
        const char *name;
        std::vector<uint8_t> code;
        uint8_t p;
        uint32_t raise;
        long taken;
    } cases[] = {
        {"nop stream", repeat({0xEA}, 10), 0x20, 3, 6},
        {"I set blocks", repeat({0xEA}, 10), 0x24, 0, -1},
        // CLI with the IRQ pending: taken after the instruction that follows CLI.
        {"CLI then NOP", repeat({0x58, 0xEA, 0xEA, 0xEA}, 1), 0x24, 0, 4},
        // SEI with the IRQ due: still taken right after SEI.
        {"SEI with IRQ due", repeat({0x78, 0xEA, 0xEA}, 1), 0x20, 0, 2},
        // PLP pulling I = 0 waits like CLI; pulling I = 1 lets a due IRQ in.
        {"PLP clears I", {0x28, 0xEA, 0xEA, 0xEA}, 0x24, 0, 6},
        {"PLP sets I", {0x28, 0xEA, 0xEA, 0xEA}, 0x20, 0, 4},
        // Branch taken within the page: c + 3.
        {"branch", repeat({0x90, 0x00}, 10), 0x20, 4, 9},
    };
    for (const auto &c : cases) {
        rig_t rig(c.code);
        maincpu_regs_set_status(&rig.m->regs, c.p);
        rig.m->ram[0x100] = static_cast<uint8_t>(c.p ^ P_INTERRUPT);   // what PLP pulls (SP wraps)
        line_alarm_t l{&rig, false, nullptr};
        l.alarm = alarm_new(rig.m->alarm_context, "Line", line_alarm_cb, &l);
        alarm_set(l.alarm, c.raise);
        cpu_flat_step(rig.m, 4);
        EXPECT_EQ(rig.vector_clock(0xFFFF), c.taken) << c.name;
        if (c.taken >= 0) {
            EXPECT_EQ(rig.vector_clock(0xFFFE), c.taken) << c.name;
        }
    }
}

TEST(CpuInterrupts, ShortIrqPulseUsesTheLatch)
{
    // INC abs,X with X = 0 reads $2000 at T+3 and T+4 and writes at T+7. A
    // pulse from the reads to the write is still taken at the next boundary; a pulse inside
    // the write cycle does not meet the clock condition and is lost.
    for (bool late : {false, true}) {
        rig_t rig({0xFE, 0x00, 0x20, 0xEA, 0xEA, 0xEA, 0xEA});
        cpu_flat_t *m = rig.m;
        int src = rig.src;
        m->on_access = [m, src, late](uint32_t addr, bool is_write) {
            if (addr != 0x2000) {
                return;
            }
            if (!late && !is_write) {
                interrupt_set_irq(m->int_status, src, 1, m->clk);
            } else if (is_write) {
                if (late) {
                    interrupt_set_irq(m->int_status, src, 1, m->clk);
                }
                interrupt_set_irq(m->int_status, src, 0, m->clk);
            }
        };
        cpu_flat_step(m, 4);
        EXPECT_EQ(rig.vector_clock(0xFFFF), late ? -1 : 7) << late;
        EXPECT_EQ(m->int_status->global_pending_int & IK_IRQPEND, 0u);
    }
}

TEST(CpuInterrupts, NmiBeforeIrqAndPushedState)
{
    rig_t rig(repeat({0xEA}, 10));
    cpu_flat_t *m = rig.m;
    m->regs = {0x1000, 0, 0, 0, 0xFF, 0x20 | P_CARRY | P_DECIMAL, 0x80, 0};
    interrupt_set_irq(m->int_status, rig.src, 1, 0);
    interrupt_set_nmi(m->int_status, rig.src, 1, 0);
    m->clk = 2;
    cpu_flat_step(m, 3);
    EXPECT_EQ(rig.vector_clock(0xFFFB), 2);
    EXPECT_EQ(rig.vector_clock(0xFFFF), -1);   // I is set by the NMI
    EXPECT_EQ(m->last_opcode_info, 0x4Cu);
    // PC $1000, status with B clear and bit 5 set.
    EXPECT_EQ(m->ram[0x1FF], 0x10);
    EXPECT_EQ(m->ram[0x1FE], 0x00);
    EXPECT_EQ(m->ram[0x1FD], 0x80 | 0x20 | P_DECIMAL | P_CARRY | P_ZERO);
    EXPECT_EQ(m->regs.p & P_INTERRUPT, P_INTERRUPT);
    EXPECT_EQ(m->int_status->global_pending_int & IK_NMI, 0u);
    EXPECT_EQ(m->int_status->global_pending_int & IK_IRQ, IK_IRQ);   // the line stays
    // 2 + 7 for the NMI, then 3 for each JMP of the handler.
    EXPECT_EQ(m->clk, 2u + 7 + 3 * 3);
}

TEST(CpuInterrupts, InterruptClearsBreakInP)
{
    rig_t rig({0x00, 0x00});   // BRK to $3000, whose JMP loops
    cpu_flat_t *m = rig.m;
    cpu_flat_step(m, 2);
    ASSERT_EQ(m->regs.p & P_BREAK, P_BREAK);
    interrupt_set_nmi(m->int_status, rig.src, 1, m->clk - 2);
    cpu_flat_step(m, 1);
    EXPECT_EQ(m->regs.pc, 0x2000u);
    EXPECT_EQ(m->regs.p & P_BREAK, 0);
    // An interrupt pushes the status with B clear even when p has it.
    EXPECT_EQ(m->ram[0x100 + ((m->regs.sp + 1) & 0xFF)] & (P_BREAK | P_UNUSED), P_UNUSED);
}

TEST(CpuInterrupts, TrapRequestingResetIsServedInTheSamePass)
{
    rig_t rig(repeat({0xEA}, 10));
    cpu_flat_t *m = rig.m;
    static cpu_flat_t *cur;
    static uint16_t trap_pc;
    cur = m;
    m->int_status->trap_func = [](uint16_t pc, void *) {
        trap_pc = pc;
        interrupt_request_reset(cur->int_status);
    };
    m->int_status->global_pending_int |= IK_TRAP;
    m->clk = 50;
    cpu_flat_step(m, 1);
    EXPECT_EQ(trap_pc, 0x1000);
    EXPECT_EQ(m->resets, 1);
    // Reset vector read high byte first; clock 6 after the reset, then the JMP.
    ASSERT_GE(m->accesses.size(), 2u);
    EXPECT_EQ(m->accesses[0].addr, 0xFFFD);
    EXPECT_EQ(m->accesses[1].addr, 0xFFFC);
    EXPECT_EQ(m->regs.pc, 0x4000u);
    EXPECT_EQ(m->clk, 6u + 3);
    EXPECT_EQ(m->int_status->global_pending_int, 0u);
}

TEST(CpuInterrupts, TrapCanChangeRegisters)
{
    rig_t rig(repeat({0xEA}, 10));
    static cpu_flat_t *cur;
    cur = rig.m;
    rig.m->int_status->trap_func = [](uint16_t, void *) {
        cur->regs.a = 0x99;
        cur->regs.pc = 0x2000;
    };
    rig.m->int_status->global_pending_int |= IK_TRAP;
    cpu_flat_step(rig.m, 1);
    EXPECT_EQ(rig.m->regs.a, 0x99);
    EXPECT_EQ(rig.m->regs.pc, 0x2000u);   // the JMP * at $2000 ran
}

TEST(CpuInterrupts, JamAnswers)
{
    struct {
        const char *name;
        uint8_t opcode;
        int answer;
        uint32_t pc;
        uint32_t clk;
    } cases[] = {
        // Stay: the PC remains, one cycle per pass.
        {"JAM stay", 0x12, 0, 0x1000, 1000 + 3},
        {"refused trap opcode", 0x02, 0, 0x1000, 1000 + 3},
        // Reset: clock 6, PC from the vector, then the handler's JMP twice.
        {"JAM reset", 0xF2, 1, 0x4000, 6 + 3 + 3},
    };
    for (const auto &c : cases) {
        rig_t rig({c.opcode, 0xEA});
        rig.m->jam_answer = c.answer;
        rig.m->clk = 1000;
        cpu_flat_step(rig.m, 3);
        EXPECT_EQ(rig.m->regs.pc, c.pc) << c.name;
        EXPECT_EQ(rig.m->clk, c.clk) << c.name;
        EXPECT_EQ(rig.m->jams, c.answer == 0 ? 3 : 1) << c.name;
    }
}

TEST(CpuInterrupts, InterruptLeavesJam)
{
    rig_t rig({0x02});
    rig.m->regs.p = 0x20;
    cpu_flat_step(rig.m, 2);
    interrupt_set_irq(rig.m->int_status, rig.src, 1, rig.m->clk);
    cpu_flat_step(rig.m, 3);
    EXPECT_EQ(rig.m->regs.pc, 0x3000u);
}

TEST(CpuInterrupts, TrapOpcodeResults)
{
    struct {
        const char *name;
        int result;
        uint32_t pc;
        uint8_t a;
        uint32_t cycles;
    } cases[] = {
        // The trap ran and moved the PC to its resume address.
        {"handled", 0, 0x2000, 0x00, 2 + 3},
        // The trap hands back the unpatched instruction LDA $1234: it runs at
        // its full cost (4 cycles) in place of the trap opcode.
        {"replayed", 0x1234AD, 0x1004, 0x77, 4 + 2},
    };
    for (const auto &c : cases) {
        rig_t rig({0x02, 0x34, 0x12, 0xEA});
        rig.m->ram[0x1234] = 0x77;
        static int result;
        static cpu_flat_t *cur;
        result = c.result;
        cur = rig.m;
        rig.m->trap = [](uint32_t pc) {
            EXPECT_EQ(pc, 0x1000u);
            if (result == 0) {
                cur->regs.pc = 0x2000;
            }
            return result;
        };
        cpu_flat_step(rig.m, 2);
        EXPECT_EQ(rig.m->regs.pc, c.pc) << c.name;
        EXPECT_EQ(rig.m->regs.a, c.a) << c.name;
        EXPECT_EQ(rig.m->clk, c.cycles) << c.name;
        EXPECT_EQ(rig.m->jams, 0) << c.name;
    }
}

TEST(CpuInterrupts, SequentialRunPastFFFFContinuesAtZero)
{
    for (bool fast : {false, true}) {
        // JMP $FFF0; NOPs up to $FFFE; LDA #imm at $FFFF with its operand at
        // $0000; then at $0001 LDX #$42.
        rig_t rig({0x4C, 0xF0, 0xFF}, fast);
        cpu_flat_t *m = rig.m;
        for (int a = 0xFFF0; a < 0xFFFF; a++) {
            m->ram[a] = 0xEA;
        }
        m->ram[0xFFFF] = 0xA9;
        m->ram[0x0000] = 0x55;
        m->ram[0x0001] = 0xA2;
        m->ram[0x0002] = 0x42;
        m->trace = false;
        cpu_flat_step(m, 1 + 15 + 1 + 1);
        EXPECT_EQ(m->regs.a, 0x55) << fast;
        EXPECT_EQ(m->regs.x, 0x42) << fast;
        EXPECT_EQ(m->regs.pc, 0x0003u) << fast;
    }
}

void late_cb(uint32_t offset, void *data)
{
    auto *log = static_cast<std::vector<uint32_t> *>(data);
    log->push_back(offset);
    alarm_unset(cpu_flat_current->alarm_context->pending[cpu_flat_current->alarm_context->next_pending_idx].alarm);
}

TEST(CpuInterrupts, AlarmsRunBeforeTheNextInstructionWithTheirLateness)
{
    rig_t rig(repeat({0xAD, 0x00, 0x20}, 5));   // LDA abs, 4 cycles each
    std::vector<uint32_t> log;
    alarm_t *x = alarm_new(rig.m->alarm_context, "X", late_cb, &log);
    alarm_t *y = alarm_new(rig.m->alarm_context, "Y", late_cb, &log);
    alarm_set(x, 5);
    alarm_set(y, 1);   // already passed when it runs
    cpu_flat_step(rig.m, 3);
    std::vector<uint32_t> expect = {3, 3};   // both run at clock 4 and 8
    EXPECT_EQ(log, expect);
}

}  // namespace

namespace {

TEST(CpuInterrupts, StolenCyclesMoveTheInstructionAndItsInterrupt)
{
    // LDA $2000 reads at T+3; the video chip takes 40 cycles right then. An
    // IRQ raised during the steal by a late chip counts from the steal's end.
    rig_t rig({0xAD, 0x00, 0x20, 0xEA, 0xEA, 0xEA});
    cpu_flat_t *m = rig.m;
    int src = rig.src;
    m->clk = 100;
    m->on_access = [m, src](uint32_t addr, bool) {
        if (addr == 0x2000) {
            interrupt_steal_cycles(m->int_status, &m->clk, m->clk, 40, 0);
            interrupt_set_irq(m->int_status, src, 1, m->clk - 20);   // inside the steal
        }
    };
    cpu_flat_step(m, 1);
    EXPECT_EQ(m->clk, 100u + 4 + 40);
    EXPECT_EQ(m->int_status->num_dma_per_opcode, 0u);   // cleared after the instruction
    // Offset 0 (the steal began at the read): due delay + 1 after its end.
    EXPECT_EQ(m->int_status->irq_clk, 143u);
    cpu_flat_step(m, 2);
    EXPECT_EQ(rig.vector_clock(0xFFFF), 146);
}

TEST(CpuInterrupts, DmaRequestIsAcknowledgedBetweenInstructions)
{
    rig_t rig(repeat({0xEA}, 4));
    interrupt_request_dma(rig.m->int_status);
    cpu_flat_step(rig.m, 1);
    EXPECT_EQ(rig.m->int_status->global_pending_int, 0u);
    EXPECT_EQ(rig.m->regs.pc, 0x1001u);
    EXPECT_EQ(rig.m->clk, 2u);
}

}  // namespace
