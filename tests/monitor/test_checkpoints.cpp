/*
 * test_checkpoints.cpp - breakpoints, tracepoints, temporary breakpoints
 * and watchpoints as the CPU loops check them, with their conditions,
 * ignore counts and commands.
 */
#include <gtest/gtest.h>

#include <string>

#include "machine/interrupt.h"
#include "monitor_test.h"

using namespace monitor_test;

namespace {

class CheckpointTest : public MonitorTest {
protected:
    // What the computer's loop does before the instruction at addr.
    int reach(unsigned int addr) { return mon_check_checkpoint(e_comp_space, addr, mon_breakpoints[e_comp_space]); }
    bool has(const std::string &out, const std::string &part) { return out.find(part) != std::string::npos; }
};

int toggled = -1;
void record_toggle(int on, void *) { toggled = on; }

} // namespace

TEST_F(CheckpointTest, BreakAndTraceOnOneAddressAreBothReportedInEitherOrder)
{
    const char *orders[][2] = {{"break 1000", "trace 1000"}, {"trace 1000", "break 1000"}};
    for (const auto &order : orders) {
        SCOPED_TRACE(order[0]);
        run("del");
        run(order[0]);
        run(order[1]);
        mon_take_output();
        EXPECT_EQ(reach(0x1000), 1);
        const std::string out = mon_take_output();
        EXPECT_TRUE(has(out, "(Break) .C:c000")) << out;   // the PC's instruction
        EXPECT_TRUE(has(out, "(Trace) .C:c000")) << out;
    }
    // A tracepoint alone reports and lets the CPU go on.
    run("del");
    run("trace 2000 2010");
    mon_take_output();
    EXPECT_EQ(reach(0x2008), 0);
    EXPECT_TRUE(has(mon_take_output(), "(Trace)"));
}

TEST_F(CheckpointTest, EveryCheckpointCoveringTheAddressIsVisited)
{
    // Sorted by start: A $1000-$2000, B $1500, C $1700-$1900. B does not
    // hold $1800, which must not hide C behind it.
    run("break 1000 2000");
    run("break 1500");
    run("break 1700 1900");
    run("break ff00 0010");   // wraps: holds $0005
    mon_take_output();
    EXPECT_EQ(reach(0x1800), 1);
    std::string out = mon_take_output();
    EXPECT_TRUE(has(out, "#1 (Break)")) << out;
    EXPECT_FALSE(has(out, "#2 (Break)")) << out;
    EXPECT_TRUE(has(out, "#3 (Break)")) << out;
    EXPECT_EQ(reach(0x0005), 1);
    EXPECT_TRUE(has(mon_take_output(), "#4 (Break)"));
    EXPECT_EQ(reach(0x2001), 0);
    EXPECT_EQ(mon_take_output(), "");
}

TEST_F(CheckpointTest, IgnoreCountPassesSilentlyThenStops)
{
    run("break 1000");
    EXPECT_EQ(run("ignore 1 2"), "Ignoring the next 2 crossings of breakpoint #1\n");
    EXPECT_EQ(reach(0x1000), 0);
    EXPECT_EQ(reach(0x1000), 0);
    EXPECT_EQ(mon_take_output(), "");
    EXPECT_EQ(reach(0x1000), 1);
    EXPECT_EQ(mon_checkpoint_find(1)->hit_count, 1);
    EXPECT_EQ(run("ignore 7 1"), "#7 not a valid breakpoint\n");
}

TEST_F(CheckpointTest, UntilLeavesStopsOnceAndIsGone)
{
    EXPECT_EQ(run("until 1234"), "UNTIL: 1 C:$1234   enabled\n");
    EXPECT_EQ(mon_state.exit_request, 1);
    EXPECT_EQ(mon_mask[e_comp_space] & MI_BREAK, MI_BREAK);
    EXPECT_EQ(reach(0x1234), 1);
    EXPECT_EQ(mon_checkpoint_find(1), nullptr);
    EXPECT_EQ(mon_mask[e_comp_space] & MI_BREAK, 0);
    EXPECT_EQ(reach(0x1234), 0);
    EXPECT_EQ(run("break"), "No breakpoints are set\n");
}

TEST_F(CheckpointTest, CommandsAndDeletionsRunAfterEveryHitWasCollected)
{
    // The first hit's command deletes every checkpoint, the second is a
    // temporary one: neither may pull a node from under the walk.
    run("break 1000");
    run("until 1000");
    mon_state.exit_request = 0;
    run("command 1 \"del\"");
    run("break 1000");
    run("command 3 \"r\"");
    mon_take_output();
    EXPECT_EQ(reach(0x1000), 1);
    const std::string out = mon_take_output();
    EXPECT_TRUE(has(out, "#1 (Break)") && has(out, "#2 (Break)") && has(out, "#3 (Break)")) << out;
    const size_t del = out.find("Executing: del\nDeleting all breakpoints\n");
    ASSERT_NE(del, std::string::npos) << out;
    EXPECT_GT(del, out.find("#3 (Break)"));
    EXPECT_FALSE(has(out, "Executing: r")) << out;   // #3 went with "del"
    EXPECT_EQ(run("break"), "No breakpoints are set\n");
    EXPECT_EQ(mon_mask[e_comp_space], 0);
}

TEST_F(CheckpointTest, ConditionsDecideAndPrint)
{
    run("break 1000 if .a == $10 && (.x != 0 || .y > 2)");
    EXPECT_EQ(run("break"), "BREAK: 1 C:$1000   enabled\n\tCondition: .A == 16 && ( .X != 0 || .Y > 2 )\n");
    struct {
        uint8_t a, x, y;
        int stop;
    } cases[] = {{0x10, 0, 0, 0}, {0x10, 1, 0, 1}, {0x10, 0, 3, 1}, {0x11, 1, 3, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.a) << " " << int(c.x) << " " << int(c.y));
        regs.a = c.a;
        regs.x = c.x;
        regs.y = c.y;
        EXPECT_EQ(reach(0x1000), c.stop);
    }
    mon_take_output();
    // Registers only other CPU types have print by name and read as 0.
    EXPECT_EQ(run("cond 1 if .r3 == 0"), "Setting breakpoint 1 condition to: .R3 == 0\n");
    EXPECT_EQ(reach(0x1000), 1);
    EXPECT_TRUE(has(mon_take_output(), "Unknown register!\n"));
    // A leaf standing alone is true when it is not 0.
    run("cond 1 if .x");
    regs.x = 0;
    EXPECT_EQ(reach(0x1000), 0);
}

TEST_F(CheckpointTest, WatchpointsArmTheirListsAndAreFoundByNumber)
{
    interrupt_status_t *status = interrupt_status_new();
    mi.int_status = status;
    mi.toggle_watchpoints = record_toggle;
    toggled = -1;
    start_monitor();

    EXPECT_EQ(run("watch store 1000 100f"), "WATCH: 1 C:$1000-$100f store   enabled\n");
    EXPECT_EQ(toggled, 1);
    EXPECT_EQ(mon_mask[e_comp_space], MI_WATCH);
    EXPECT_TRUE(status->global_pending_int & IK_MONITOR);
    run("watch 2000");      // loads and stores: one record in both lists
    EXPECT_EQ(mon_check_checkpoint(e_comp_space, 0x1008, mon_watch_list(e_comp_space, 0)), 0);
    EXPECT_EQ(mon_check_checkpoint(e_comp_space, 0x1008, mon_watch_list(e_comp_space, 1)), 1);
    EXPECT_TRUE(has(mon_take_output(), "#1 (Watch-store)"));
    EXPECT_EQ(mon_check_checkpoint(e_comp_space, 0x2000, mon_watch_list(e_comp_space, 0)), 1);
    EXPECT_TRUE(has(mon_take_output(), "#2 (Watch-load)"));
    EXPECT_EQ(mon_check_checkpoint(e_comp_space, 0x2000, mon_watch_list(e_comp_space, 1)), 1);
    EXPECT_TRUE(has(mon_take_output(), "#2 (Watch-store)"));

    EXPECT_EQ(run("disable 1"), "Set breakpoint #1 to state: disabled\n");
    EXPECT_EQ(mon_check_checkpoint(e_comp_space, 0x1008, mon_watch_list(e_comp_space, 1)), 0);
    run("del 1");
    EXPECT_EQ(toggled, 1);  // #2 still watches
    run("del 2");
    EXPECT_EQ(toggled, 0);
    EXPECT_EQ(mon_mask[e_comp_space], 0);
    EXPECT_FALSE(status->global_pending_int & IK_MONITOR);

    // A step still running keeps the CPU's hook when the last breakpoint goes.
    run("break 3000");
    mon_mask[e_comp_space] |= MI_STEP;
    run("del");
    EXPECT_TRUE(status->global_pending_int & IK_MONITOR);
    mon_mask[e_comp_space] = 0;
    EXPECT_EQ(run("enable 9"), "#9 not a valid breakpoint\n");
    mon_shutdown();
    mi.int_status = nullptr;
    interrupt_status_destroy(status);
    start_monitor();
}
