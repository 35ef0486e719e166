// The monitor driving the real CPU loop: registers set in a session, the
// stepping commands after each kind of stop, and requests made by
// checkpoint commands outside any session.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/archdep.h"
#include "machine/c64mem.h"
#include "machine/maincpu.h"
#include "machine/vsync.h"
#include "monitor_machine.h"

using monitor_machine::run_typed;

namespace {

constexpr uint32_t a_second = 985248;

// Lines that put a program at $C000 (INC $2000, STX $2001, then a loop at
// $C006) with both bytes cleared.
const std::string program = "a c000 inc 2000\n"
                            "a c003 stx 2001\n"
                            "a c006 jmp c006\n"
                            "\n"
                            "> 2000 00 00\n";

} // namespace

TEST(MonitorMachine, RegistersSetInASessionTakeEffectOnceBeforeTheNextInstruction)
{
    struct {
        const char *name;
        const char *leave;
    } cases[] = {
        {"goto", "r x=5\ng c000\n"},
        {"register change", "r x=5, pc=c000\nx\n"},
        {"goto after a step", "z\nr x=5\ng c000\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The stop at $C006 deletes every checkpoint and lets the loop run.
        run_typed(program + "break c006\n" + c.leave + "del\nx\n", a_second, [](const std::string &out) {
            EXPECT_EQ(c64mem_ram[0x2000], 1) << out;
            EXPECT_EQ(c64mem_ram[0x2001], 5) << out;
            EXPECT_EQ(maincpu_regs.pc, 0xC006u);
            EXPECT_NE(out.find("#2 (Break) .C:c006"), std::string::npos) << out;
        });
    }
}

TEST(MonitorMachine, AStopInTheComputerMakesItTheSessionsSpaceAgain)
{
    // The first session looks at drive 8; the stop at $C006 is the
    // computer's, and so are its prompt and registers.
    run_typed(program + "break c006\nr pc=c000\ndevice 8:\nx\nr\ndel\nx\n", a_second, [](const std::string &out) {
        const size_t stop = out.find("#2 (Break) .C:c006");
        ASSERT_NE(stop, std::string::npos) << out;
        EXPECT_NE(out.find("(C:$c006) ", stop), std::string::npos) << out;
        EXPECT_NE(out.find(".;c006 ", stop), std::string::npos) << out;
    });
}

TEST(MonitorMachine, ATakenBranchReadsTheNextOpcodeUnderALoadWatchpoint)
{
    // The BEQ at $C002 is taken: while it adds its offset the CPU reads the
    // opcode after it, at $C004, which nothing else reads.
    const std::string typed = "a c000 lda #0\n"
                              "a c002 beq c010\n"
                              "a c004 nop\n"
                              "\n"
                              "a c010 jmp c010\n"
                              "\n"
                              "watch load c004\n"
                              "g c000\n"
                              "del\n"
                              "x\n";
    run_typed(typed, a_second, [](const std::string &out) {
        EXPECT_NE(out.find("(Watch-load)"), std::string::npos) << out;
        EXPECT_EQ(maincpu_regs.pc, 0xC010u);
    });
}

TEST(MonitorMachine, StepsFromABreakpointStopRunExactlyWhatTheyCount)
{
    // A JSR at $C003, a subroutine at $C010 and the loop at $C006.
    const std::string calls = "a c000 inc 2000\n"
                              "a c003 jsr c010\n"
                              "a c006 jmp c006\n"
                              "\n"
                              "a c010 inc 2001\n"
                              "a c013 rts\n"
                              "\n"
                              "> 2000 00 00\n"
                              "break c003\n"
                              "g c000\n";
    struct {
        const char *name;
        const char *typed;
        const char *stop;       // the instruction shown at the step's stop
        int calls_made;         // $2001 when the clock runs out
    } cases[] = {
        {"z into the subroutine", "z\n", ".C:c010   EE 01 20   INC $2001\n", 1},
        {"n over the subroutine", "n\n", ".C:c006   4C 06 C0   JMP $C006\n", 1},
        {"z twice", "z\nz\n", ".C:c013   60         RTS\n", 1},
        {"n after a step stop", "z\ndel\nz\nn\n", ".C:c006   4C 06 C0   JMP $C006\n", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        run_typed(calls + c.typed + "del\nx\n", a_second, [&](const std::string &out) {
            const size_t stop = out.find("#2 (Break) .C:c003");
            ASSERT_NE(stop, std::string::npos) << out;
            EXPECT_NE(out.find(c.stop, stop), std::string::npos) << out;
            EXPECT_EQ(c64mem_ram[0x2000], 1) << out;
            EXPECT_EQ(c64mem_ram[0x2001], c.calls_made) << out;
            EXPECT_EQ(maincpu_regs.pc, 0xC006u);
        });
    }
}

namespace {

size_t count_of(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) {
        n++;
    }
    return n;
}

// A loop through $C000-$C006 that counts its passes at $2000.
const std::string loop = "a c000 inc 2000\n"
                         "a c003 inc 2001\n"
                         "a c006 jmp c000\n"
                         "\n"
                         "> 2000 00 00\n";

} // namespace

TEST(MonitorMachine, CheckpointCommandsLeaveOnlyTheStopTheyBelongTo)
{
    struct {
        const char *name;
        const char *typed;
        size_t continued;       // stops at $C003 its command left
    } cases[] = {
        // Each pass asks to leave where no session is open; the stop at
        // $C006 still reads the lines that follow.
        {"a tracepoint's exit", "trace c003\ncommand 2 \"x\"\nbreak c006\n", 0},
        // A breakpoint whose command leaves goes on; the fifth stop at
        // $C006 is a session.
        {"a breakpoint's exit", "break c003\ncommand 2 \"x\"\nbreak c006\nignore 3 4\n", 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        run_typed(loop + c.typed + "g c000\nm 2000 2000\ndel\nx\n", a_second, [&](const std::string &out) {
            EXPECT_EQ(count_of(out, "#3 (Break) .C:c006"), 1u) << out;
            EXPECT_EQ(count_of(out, "#2 (Break) .C:c003"), c.continued) << out;
            const size_t shown = out.find(">C:2000 ");
            ASSERT_NE(shown, std::string::npos) << out;
            EXPECT_EQ(out.substr(shown + 8, 2), c.continued == 0 ? "01" : "05") << out;
            EXPECT_NE(out.find("Deleting all breakpoints"), std::string::npos) << out;
        });
    }
}

TEST(MonitorMachine, ConsoleLinesRunWholeOrNotAtAll)
{
    // A comment whose tail, read as a line of its own, would store.
    const std::string comment = "; " + std::string(1021, 'x') + " > 2000 41 42 43\n";
    // A command longer than that runs whole.
    const std::string longer = "> 2100 41" + std::string(3000, ' ') + "42\n";
    // Past the cap, and with a NUL inside: refused whole.
    const std::string too_long = "> 2200 41" + std::string(ARCHDEP_CONSOLE_LINE_MAX, ' ') + "42\n";
    const std::string with_nul = std::string("> 2300 41\0 42\n", 14);
    const std::string typed = "> 2000 00 00 00\n> 2100 00 00\n> 2200 00\n> 2300 00\n" + comment + longer + too_long
                              + with_nul + "del\nx\n";
    run_typed(typed, a_second, [](const std::string &out) {
        EXPECT_EQ(c64mem_ram[0x2000], 0);
        EXPECT_EQ(c64mem_ram[0x2100], 0x41);
        EXPECT_EQ(c64mem_ram[0x2101], 0x42);
        EXPECT_EQ(c64mem_ram[0x2200], 0);
        EXPECT_EQ(c64mem_ram[0x2300], 0);
        EXPECT_NE(out.find("Line longer than 65536 characters: ignored.\n"), std::string::npos);
        EXPECT_NE(out.find("Line with a NUL character: ignored.\n"), std::string::npos);
        EXPECT_EQ(out.find("ERROR"), std::string::npos) << out.substr(0, 4000);
        EXPECT_NE(out.find("Deleting all breakpoints"), std::string::npos);
    });
}

namespace {

uint32_t host_now;
uint64_t host_slept;

uint32_t fake_ticks(void)
{
    return host_now;
}

void fake_sleep(uint32_t us)
{
    host_now += us;
    host_slept += us;
}

// The KERNAL's interrupt entry, from its vector.
std::string irq_entry(void)
{
    const std::string kernal = test_support::read_file(std::filesystem::path(TELK_FIXTURE_DIR) / "testkernal.bin");
    char irq[8];
    snprintf(irq, sizeof(irq), "%02x%02x", static_cast<uint8_t>(kernal[0x1FFF]), static_cast<uint8_t>(kernal[0x1FFE]));
    return irq;
}

} // namespace

TEST(MonitorMachine, StopsThatGoOnAtOnceKeepRealTime)
{
    // A breakpoint on the KERNAL's interrupt handler whose command leaves:
    // about 60 stops per emulated second, each entering and leaving.
    const std::string typed = "del\nbreak " + irq_entry() + "\ncommand 2 \"x\"\nx\n";
    run_typed(
        typed, 2 * a_second,
        [](const std::string &out) {
            // The host slept out the emulated time (a frame lies ahead of the
            // clock: two seconds but a few frames).
            EXPECT_GE(host_slept, 1900000u) << out.substr(0, 4000);
            EXPECT_LE(host_slept, 2000000u);
            EXPECT_GE(std::count(out.begin(), out.end(), '#'), 100) << out.substr(0, 4000);
        },
        {}, [] {
            static const vsync_host_t host = {fake_ticks, fake_sleep};
            host_now = 1000000;
            vsync_set_host_for_tests(&host);
        });
}

namespace {

// The bytes the memory displays of the output showed first at addr, in order.
std::vector<std::string> shown_at(const std::string &out, const char *addr)
{
    std::vector<std::string> bytes;
    const std::string head = std::string(">C:") + addr + " ";
    for (size_t p = out.find(head); p != std::string::npos; p = out.find(head, p + 1)) {
        const size_t at = out.find_first_not_of(' ', p + head.size());
        bytes.push_back(out.substr(at, 2));
    }
    return bytes;
}

} // namespace

TEST(MonitorMachine, DisplaysWithoutSideEffectsAcknowledgeNothing)
{
    // Stopped at the KERNAL's interrupt handler: CIA1 reports timer A.
    // Without "sidefx" the I/O view and the memory display leave the
    // report standing; with it the first read takes it.
    run_typed("del\nbreak " + irq_entry() + "\nx\nio\nm dc0d dc0d\nsfx on\nm dc0d dc0d\nm dc0d dc0d\ndel\nx\n",
              a_second / 4, [](const std::string &out) {
                  const size_t io = out.find("CIA1:\n>C:dc00 ");
                  ASSERT_NE(io, std::string::npos) << out;
                  // $DC0D is the fourteenth byte of the line.
                  std::istringstream line(out.substr(io + 14, out.find('\n', io + 14) - io - 14));
                  std::string byte;
                  for (int i = 0; i < 14; i++) {
                      line >> byte;
                  }
                  EXPECT_EQ(byte, "81") << out.substr(io, 80);
                  EXPECT_EQ(shown_at(out, "dc0d"), (std::vector<std::string>{"81", "81", "00"})) << out;
              });
    // The REU's status after a transfer: end of block, until it is read.
    run_typed("> df02 00 20 00 00 00 01 00\n> df01 90\nm df00 df00\nm df00 df00\nsfx\nsfx toggle\n"
              "m df00 df00\nm df00 df00\ndel\nx\n",
              a_second / 4,
              [](const std::string &out) {
                  const std::vector<std::string> status = shown_at(out, "df00");
                  ASSERT_EQ(status.size(), 4u) << out;
                  EXPECT_EQ(std::stoi(status[0], nullptr, 16) & 0x40, 0x40) << out;
                  EXPECT_EQ(status[1], status[0]);
                  EXPECT_EQ(status[2], status[0]);
                  EXPECT_EQ(std::stoi(status[3], nullptr, 16) & 0x40, 0) << out;
                  EXPECT_NE(out.find("I/O side effects are disabled\n"), std::string::npos) << out;
              },
              {"-reu"});
}

TEST(MonitorMachine, DisplaysWithoutSideEffectsSwitchNoCartridgeBank)
{
    // The Westermann board turns its upper 8 KB off on a read of I/O-2.
    const test_support::temp_dir tmp("moncart");
    ASSERT_TRUE(tmp.made());
    std::string image(0x4000, '\0');
    image[0x2000] = static_cast<char>(0xAB);   // the first byte at $A000
    const std::string name = tmp.file("westermann.bin");
    std::ofstream(name, std::ios::binary) << image;
    run_typed("m a000 a000\nm df00 df00\nm a000 a000\nsfx on\nm df00 df00\nm a000 a000\ndel\nx\n", a_second / 4,
              [](const std::string &out) {
                  const std::vector<std::string> shown = shown_at(out, "a000");
                  ASSERT_EQ(shown.size(), 3u) << out;
                  EXPECT_EQ(shown[0], "ab") << out;
                  EXPECT_EQ(shown[1], "ab") << out;
                  EXPECT_NE(shown[2], "ab") << out;
              },
              {"-cartwestermann", name});
}
