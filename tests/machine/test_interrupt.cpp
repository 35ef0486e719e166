// Interrupt status: line counting by source, the IRQ latch, NMI edges,
// cycle-steal bookkeeping, time warp and the snapshot restore of lines.
#include <gtest/gtest.h>

#include <string>

#include "machine/interrupt.h"

namespace {

class InterruptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        cs = interrupt_status_new();
        interrupt_status_init(cs, &opinfo);
        a = interrupt_status_add_source(cs, "CIA1");
        b = interrupt_status_add_source(cs, "VICII");
    }
    void TearDown() override { interrupt_status_destroy(cs); }

    interrupt_status_t *cs = nullptr;
    uint32_t opinfo = 0;
    int a = -1, b = -1;
};

TEST_F(InterruptTest, SourcesAreNumberedInOrder)
{
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(cs->num_ints, 2u);
    EXPECT_STREQ(cs->int_name[1], "VICII");
}

TEST_F(InterruptTest, IrqIsALevelWithALatch)
{
    interrupt_set_irq(cs, a, 1, 100);
    interrupt_set_irq(cs, b, 1, 120);
    EXPECT_EQ(cs->nirq, 2);
    EXPECT_EQ(cs->irq_clk, 120u);   // each raise stores its clock
    interrupt_set_irq(cs, a, 1, 130);   // already held: nothing
    EXPECT_EQ(cs->irq_clk, 120u);
    EXPECT_EQ(cs->nirq, 2);
    interrupt_set_irq(cs, a, 0, 140);
    EXPECT_EQ(cs->nirq, 1);
    EXPECT_EQ(cs->global_pending_int & (IK_IRQ | IK_IRQPEND), IK_IRQ | IK_IRQPEND);
    interrupt_set_irq(cs, b, 0, 150);
    EXPECT_EQ(cs->nirq, 0);
    // The line is gone; the latch waits for the CPU's next check.
    EXPECT_EQ(cs->global_pending_int & (IK_IRQ | IK_IRQPEND), IK_IRQPEND);
    interrupt_set_irq(cs, b, 0, 160);   // already released: nothing
    EXPECT_EQ(cs->nirq, 0);
}

TEST_F(InterruptTest, NmiIsAnEdgeOfTheFirstSource)
{
    interrupt_set_nmi(cs, a, 1, 100);
    EXPECT_EQ(cs->global_pending_int & IK_NMI, IK_NMI);
    EXPECT_EQ(cs->nmi_clk, 100u);
    cs->global_pending_int &= ~IK_NMI;   // the CPU takes it
    interrupt_set_nmi(cs, b, 1, 110);    // line still held by a: no new NMI
    EXPECT_EQ(cs->global_pending_int & IK_NMI, 0u);
    EXPECT_EQ(cs->nnmi, 2);
    interrupt_set_nmi(cs, a, 0, 120);
    interrupt_set_nmi(cs, b, 0, 130);
    EXPECT_EQ(cs->nnmi, 0);
    interrupt_set_nmi(cs, b, 1, 140);    // free line again: a second NMI
    EXPECT_EQ(cs->global_pending_int & IK_NMI, IK_NMI);
    EXPECT_EQ(cs->nmi_clk, 140u);
    // Releasing leaves a pending NMI pending.
    interrupt_set_nmi(cs, b, 0, 150);
    EXPECT_EQ(cs->global_pending_int & IK_NMI, IK_NMI);
}

TEST_F(InterruptTest, BadArgumentsAndWrongCounts)
{
    interrupt_set_irq(nullptr, 0, 1, 5);
    interrupt_set_irq(cs, 2, 1, 5);
    interrupt_set_nmi(cs, -1, 1, 5);
    EXPECT_EQ(cs->global_pending_int, 0u);

    // A held bit with a count of 0 is a broken state: reported, unchanged.
    cs->pending_int[a] = IS_IRQ_BIT | IS_NMI_BIT;
    testing::internal::CaptureStdout();
    interrupt_set_irq(cs, a, 0, 5);
    interrupt_set_nmi(cs, a, 0, 5);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("interrupt_set_irq(): wrong nirq!"), std::string::npos);
    EXPECT_NE(out.find("interrupt_set_nmi(): wrong nnmi!"), std::string::npos);
    EXPECT_EQ(cs->pending_int[a], IS_IRQ_BIT | IS_NMI_BIT);
    EXPECT_EQ(cs->nirq, 0);
}

TEST_F(InterruptTest, RequestsAndReset)
{
    static int hook_calls;
    hook_calls = 0;
    interrupt_set_reset_hook(cs, [] { hook_calls++; });
    interrupt_set_irq(cs, a, 1, 10);
    interrupt_request_reset(cs);
    interrupt_request_monitor(cs);
    interrupt_request_dma(cs);
    EXPECT_EQ(cs->global_pending_int, IK_IRQ | IK_IRQPEND | IK_RESET | IK_MONITOR | IK_DMA);
    interrupt_ack_reset(cs);
    EXPECT_EQ(hook_calls, 1);
    interrupt_ack_dma(cs);
    interrupt_clear_monitor(cs);
    EXPECT_EQ(cs->global_pending_int, IK_IRQ | IK_IRQPEND);
    interrupt_request_reset(nullptr);

    interrupt_status_reset(cs);
    EXPECT_EQ(cs->global_pending_int, 0u);
    EXPECT_EQ(cs->nirq, 0);
    EXPECT_EQ(cs->pending_int[a], 0u);
    EXPECT_EQ(cs->reset_trap_func, nullptr);
    EXPECT_EQ(cs->num_ints, 2u);
    EXPECT_EQ(cs->last_opcode_info_ptr, &opinfo);
    EXPECT_STREQ(cs->int_name[0], "CIA1");
}

TEST_F(InterruptTest, TrapRunsOnceWithPc)
{
    static uint16_t seen;
    static void *seen_data;
    int token;
    cs->trap_func = [](uint16_t addr, void *data) {
        seen = addr;
        seen_data = data;
    };
    cs->trap_data = &token;
    cs->global_pending_int |= IK_TRAP;
    interrupt_run_trap(cs, 0x1E123);
    EXPECT_EQ(seen, 0xE123);
    EXPECT_EQ(seen_data, &token);
    EXPECT_EQ(cs->global_pending_int & IK_TRAP, 0u);
}

TEST_F(InterruptTest, StealMovesInterruptClocks)
{
    struct {
        const char *name;
        uint32_t raise_clk;     // IRQ raised (pending) before the steal
        uint32_t cpu_clk;       // CPU clock when the steal is made
        uint32_t start;         // steal start, 40 cycles
        uint32_t opinfo;
        uint32_t expect_irq_clk;
    } cases[] = {
        {"raised before the steal", 1000, 1030, 1010, 0, 1040},
        {"raised during the steal", 1020, 1030, 1010, 0, 1050},
        // First steal of the instruction, beginning exactly delay (1) cycles
        // before the CPU clock: one cycle less.
        {"first steal delay 1", 1020, 1011, 1010, 0, 1049},
        {"first steal delay 2 after a branch", 1020, 1012, 1010, OPINFO_DELAYS_INTERRUPT, 1049},
        {"delay 2 does not match 1", 1020, 1011, 1010, OPINFO_DELAYS_INTERRUPT, 1050},
    };
    for (const auto &c : cases) {
        interrupt_status_reset(cs);
        opinfo = c.opinfo;
        interrupt_set_irq(cs, a, 1, c.raise_clk);
        uint32_t clk = c.cpu_clk;
        interrupt_steal_cycles(cs, &clk, c.start, 40, 0);
        EXPECT_EQ(clk, c.cpu_clk + 40) << c.name;
        EXPECT_EQ(cs->irq_clk, c.expect_irq_clk) << c.name;
        EXPECT_EQ(cs->last_stolen_cycles_clk, c.start + 40) << c.name;
        EXPECT_EQ(cs->num_dma_per_opcode, 1u) << c.name;
        EXPECT_EQ(cs->dma_offset[0], c.cpu_clk - c.start) << c.name;
    }
}

TEST_F(InterruptTest, AdjacentStealsAddUp)
{
    uint32_t clk = 500;
    interrupt_steal_cycles(cs, &clk, 500, 3, 0);
    EXPECT_EQ(cs->num_last_stolen_cycles, 3u);
    interrupt_steal_cycles(cs, &clk, 503, 40, 0);   // continues the previous one
    EXPECT_EQ(cs->num_last_stolen_cycles, 43u);
    interrupt_steal_cycles(cs, &clk, 600, 2, 0);    // a new one
    EXPECT_EQ(cs->num_last_stolen_cycles, 2u);
    interrupt_steal_cycles(cs, &clk, 700, 0, 0);    // nothing
    EXPECT_EQ(cs->num_dma_per_opcode, 3u);
    EXPECT_EQ(clk, 545u);
}

TEST_F(InterruptTest, StealRecordsAreBounded)
{
    uint32_t clk = 10;
    for (uint32_t i = 0; i < INTERRUPT_MAX_DMA_PER_OPCODE + 50; i++) {
        interrupt_steal_cycles(cs, &clk, clk, 1, 0);
    }
    EXPECT_EQ(cs->num_dma_per_opcode, static_cast<uint32_t>(INTERRUPT_MAX_DMA_PER_OPCODE));
    // The last entry holds the latest steal.
    EXPECT_EQ(cs->dma_start_clk[INTERRUPT_MAX_DMA_PER_OPCODE - 1], clk - 1);
}

TEST_F(InterruptTest, RaiseInsideASteal)
{
    // The CPU is at 1050 after a 40-cycle steal from 1010; a chip whose
    // alarm fell into the stolen stretch raises its line with its own clock.
    uint32_t clk = 1010;
    interrupt_steal_cycles(cs, &clk, 1010, 40, 0);
    ASSERT_EQ(clk, 1050u);
    interrupt_set_irq(cs, a, 1, 1020);
    // Offset 0 (< delay): due delay + 1 cycles after the steal's end.
    EXPECT_EQ(cs->irq_clk, 1050u);

    interrupt_status_reset(cs);
    clk = 1015;
    interrupt_steal_cycles(cs, &clk, 1010, 40, 0);   // offset 5 >= delay
    interrupt_set_nmi(cs, b, 1, 1020);
    EXPECT_EQ(cs->nmi_clk, 1050u - 1 - 1);
}

TEST_F(InterruptTest, TimeWarp)
{
    cs->irq_clk = 500;
    cs->nmi_clk = 5000;
    cs->last_stolen_cycles_clk = 1000;
    interrupt_status_time_warp(cs, 1000, 0);
    EXPECT_EQ(cs->irq_clk, 500u);
    interrupt_status_time_warp(cs, 1000, -1);
    EXPECT_EQ(cs->irq_clk, 0u);
    EXPECT_EQ(cs->nmi_clk, 4000u);
    EXPECT_EQ(cs->last_stolen_cycles_clk, 0u);
    interrupt_status_time_warp(cs, 7, 1);
    EXPECT_EQ(cs->irq_clk, 7u);
}

TEST_F(InterruptTest, RestoreLinesWithAndWithoutRecount)
{
    // Recount (a snapshot without line data): the chips rebuild the counts.
    cs->recount = 1;
    interrupt_restore_irq(cs, a, 1);
    interrupt_restore_irq(cs, a, 1);
    EXPECT_EQ(cs->nirq, 1);
    EXPECT_EQ(cs->global_pending_int, IK_IRQ);   // no latch, no clock
    interrupt_restore_nmi(cs, b, 1);
    EXPECT_EQ(cs->global_pending_int & IK_NMI, IK_NMI);
    interrupt_restore_irq(cs, a, 0);
    EXPECT_EQ(cs->nirq, 0);
    EXPECT_EQ(cs->global_pending_int & IK_IRQ, 0u);
    interrupt_restore_irq(cs, a, 0);   // count not positive: ignored quietly
    EXPECT_EQ(cs->nirq, 0);

    // No recount: only the source bits change.
    interrupt_status_reset(cs);
    interrupt_restore_irq(cs, a, 1);
    EXPECT_EQ(cs->pending_int[a], IS_IRQ_BIT);
    EXPECT_EQ(cs->nirq, 0);
    EXPECT_EQ(cs->global_pending_int, 0u);
    interrupt_restore_irq(cs, 7, 1);   // out of range
}

}  // namespace
