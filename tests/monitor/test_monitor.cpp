/*
 * test_monitor.cpp - the monitor core, its scanner and its command
 * language: transcripts typed on the console against a computer of our own
 * (64 KB of RAM behind the monitor interface, no drives).
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/cmdline.h"
#include "machine/interrupt.h"
#include "machine/maincpu.h"
#include "monitor/mon_internal.h"
#include "monitor/mon_lex.h"
#include "support/frames_run.h"
#include "support/temp_dir.h"
#include "monitor_test.h"

using namespace monitor_test;

// Each row passes two raw addresses and checks how they are completed. The memspace sits above the
// 16-bit location, so $1000 alone names no space and comes back as $11000, the computer's space,
// which is the default here. When one end names a space, the other end follows it; two different
// named spaces are refused.
TEST_F(MonitorTest, AddressResolutionTable)
{
    // Marks an address that was not given, as opposed to address 0, which is a real location.
    const unsigned int bad = MON_BAD_ADDR;
    struct {
        unsigned int start, end;
        bool must;
        // The return value has three cases: -1 when a required range is missing, 0 when the two
        // spaces clash, and otherwise a length. A given range counts both ends, so $1000 to $1010
        // gives 17. Without an end the default 16 is returned as it is and the end becomes start +
        // 16. The range $1000 to $0FFF runs once round the space and gives 65536.
        long len;
        unsigned int want_start, want_end;
        const char *out;
    } cases[] = {
        {mon_new_addr(1, 0x1000), mon_new_addr(1, 0x1010), false, 17, 0x11000, 0x11010, ""},
        {0x1000, 0x1010, false, 17, 0x11000, 0x11010, ""},                       // both take the default
        {0x1000, mon_new_addr(2, 0x1010), false, 17, 0x21000, 0x21010, ""},     // start takes the end's
        {mon_new_addr(2, 0x1000), 0x1010, false, 17, 0x21000, 0x21010, ""},     // end takes the start's
        {mon_new_addr(1, 0x1000), mon_new_addr(2, 0x1010), false, 0, 0, 0, "Invalid memspace!\n"},
        {0x1000, bad, true, -1, 0, 0, ""},                                      // a range is required
        {0x1000, bad, false, 16, 0x11000, 0x11010, ""},                         // default length
        {0xFFF8, bad, false, 16, 0x1FFF8, 0x10008, ""},                         // the end wraps
        {bad, bad, false, 16, 0x10000, 0x10010, ""},                            // the dot address
        {0x1000, 0x0FFF, false, 65536, 0x11000, 0x10FFF, ""},                   // a wrapping range
        {0x1000, 0x1000, false, 1, 0x11000, 0x11000, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.start << " " << c.end);
        // The call writes the completed addresses back through its pointers, so each row works on
        // copies and the table stays constant.
        unsigned int s = c.start;
        unsigned int e = c.end;
        // Drops text still waiting in the output buffer, so that the comparison after the call
        // sees only what this row printed.
        mon_take_output();
        EXPECT_EQ(mon_evaluate_address_range(&s, &e, c.must, 16), c.len);
        EXPECT_EQ(mon_take_output(), c.out);
        // The refused rows carry zeros as wanted addresses. They are not compared, because only a
        // positive length promises completed ends.
        if (c.len > 0) {
            EXPECT_EQ(s, c.want_start);
            EXPECT_EQ(e, c.want_end);
        }
    }
}

// Both ends of a range belong to it, and a range without an end holds just its start. An end below
// the start is no error: it means that the range goes on past $FFFF.
TEST_F(MonitorTest, RangeMembershipAndAddition)
{
    EXPECT_TRUE(mon_addr_in_range(0x1000, MON_BAD_ADDR, 0x1000));
    EXPECT_FALSE(mon_addr_in_range(0x1000, MON_BAD_ADDR, 0x1001));
    EXPECT_TRUE(mon_addr_in_range(0x1000, 0x2000, 0x2000));
    EXPECT_FALSE(mon_addr_in_range(0x1000, 0x2000, 0x0FFF));
    // $FF00 to $0010 covers $FF00-$FFFF and $0000-$0010. So $0005 lies inside, while $8000 lies in
    // the gap between end and start.
    EXPECT_TRUE(mon_addr_in_range(0xFF00, 0x0010, 0x0005));    // wraps past $FFFF
    EXPECT_FALSE(mon_addr_in_range(0xFF00, 0x0010, 0x8000));
    int wrapped = 0;
    // $FFFF + 2 is $10001. The location keeps its low 16 bits, $0001, and the carry must not leak
    // into the memspace bits, which would turn space 3 into space 4. The flag reports the wrap
    // instead.
    EXPECT_EQ(mon_addr_add(mon_new_addr(3, 0xFFFF), 2, &wrapped), mon_new_addr(3, 0x0001));
    EXPECT_EQ(wrapped, 1);
    // Drives are indexed from 0 here, so index 2 is the third one, device 10. Index 4 is past the
    // last drive and falls back to the default space.
    EXPECT_EQ(mon_memspace_of_drive(2), e_disk10_space);
    EXPECT_EQ(mon_memspace_of_drive(4), e_default_space);
}

// The RAM starts out with each of these bytes equal to the low byte of its address, so a displayed
// row shows directly whether the right locations were read.
TEST_F(MonitorTest, MemoryDisplayOfAnExplicitRangeShowsEveryByte)
{
    const std::string out = session({"m c:1000 c:1010", "x"});
    EXPECT_NE(out.find("\n** Monitor\n(C:$c000) "), std::string::npos) << out;
    EXPECT_NE(out.find(">C:1000 00 01 02 03  04 05 06 07  08 09 0a 0b  0c 0d 0e 0f  "), std::string::npos) << out;
    // $1010 is the last address asked for, so the second row holds one byte and then blanks.
    // Rounding the range up to a full row would show bytes nobody asked for.
    EXPECT_NE(out.find(">C:1010 10 " + std::string(50, ' ')), std::string::npos) << out;
    EXPECT_EQ(out.find(">C:1020"), std::string::npos) << out;
    // The next prompt stands after what was shown.
    EXPECT_NE(out.find("(C:$1011) "), std::string::npos) << out;
}

// The refusal has to come before any display: a message followed by rows from one of the two
// spaces would still be wrong, hence the second check.
TEST_F(MonitorTest, TwoSpacesInOneRangeAreRefused)
{
    const std::string out = session({"m c:1000 8:1010", "x"});
    EXPECT_NE(out.find("Invalid memspace!\n"), std::string::npos) << out;
    EXPECT_EQ(out.find(">C:1000"), std::string::npos) << out;
}

// Access to a drive's memory is refused, yet the drive's space can still be made the default. The
// next session must then open in that space, with a prompt of its own, instead of failing.
TEST_F(MonitorTest, DriveWithoutItsCpuAnswersAsAbsent)
{
    EXPECT_EQ(run("m 8:0000 8:0003"), "True drive emulation not supported for this machine.\n");
    EXPECT_EQ(run("device 10:"), "Setting default device to `Disk10'\n");
    EXPECT_EQ(mon_state.default_space, e_disk10_space);
    const std::string out = session({"x"});
    EXPECT_NE(out.find("(10:$0000) "), std::string::npos) << out;
}

// Expression values span the signed 32-bit range, and both limits must be reachable without
// overflow on the way.
TEST_F(MonitorTest, ExpressionsReachBothEndsOfTheRange)
{
    EXPECT_EQ(run("p $7fffffff"), "\t2147483647\n");
    // The lowest value has no literal of its own, since 2147483648 is already too large. It is
    // reached from left to right: 0 - 2147483647 is -2147483647, and one less is -2147483648.
    EXPECT_EQ(run("p 0-$7fffffff-1"), "\t-2147483648\n");
    // $10000 * $7fff is $7FFF0000, which still fits. Divided by $10000 it gives 32767, and adding
    // 2 gives 32769, which shows that results are not cut to 16 signed bits.
    EXPECT_EQ(run("p $10000*$7fff/$10000+2"), "\t32769\n");
    // The radix set on this line stays in force, so the number on the next line is read as decimal
    // too and is exactly one past the limit.
    EXPECT_EQ(run("radix d; p 2147483647"), "\t2147483647\n");
    EXPECT_NE(run("p 2147483648").find("Number too large:"), std::string::npos);
}

// The counter ram_reads must rise only for reads that may have side effects. A new command that
// reads memory belongs in the list, or a read that acts could slip in unnoticed.
TEST_F(MonitorTest, SideEffectsFlagChoosesTheReadThatActs)
{
    // Every command that reads memory only looks while "sidefx" is off.
    const char *lines[] = {"m 1000 100f", "i 1000", "mc 1000", "d 1000 1010", "h 1000 10ff 1", "c 1000 100f 2000",
                           "t 1000 100f 3000", "r", "io", "sc"};
    for (const char *line : lines) {
        SCOPED_TRACE(line);
        run(line);
    }
    // One check after the loop is enough, because the counter only has to stay at zero over all
    // the commands. If it fails, run the lines singly to find the one that acted.
    EXPECT_EQ(ram_reads, 0u);
    run("sfx on");
    run("m 1000 100f");
    // $1000 to $100f is 16 bytes. The exact count also shows that the display reads each location
    // once, which matters where a read changes the device.
    EXPECT_EQ(ram_reads, 16u);
}

TEST_F(MonitorTest, DecimalRadixReadsAndShowsDecimal)
{
    const std::string out = session({"radix d", "m 100 103", "radix", "x"});
    // The radix governs typed numbers and shown bytes but not the address column: decimal 100 is
    // $64, so the row starts at 0064 while its bytes read 100 to 103.
    EXPECT_NE(out.find(">C:0064 100 101 102 103 "), std::string::npos) << out;
    EXPECT_NE(out.find("Default radix is Decimal\n"), std::string::npos) << out;
}

TEST_F(MonitorTest, HelpPagesAndUnknownCommands)
{
    // The abbreviation, the full name and the upper-case form after "?" must all lead to the same
    // page, so one of them is kept and the others are compared with it.
    const std::string m = run("help m");
    EXPECT_EQ(m, run("help mem"));
    EXPECT_EQ(m, run("? MEM"));
    EXPECT_NE(m.find("\nSyntax: mem [<data_type>] [<address_range>]\nAbbreviation: m\n\n"), std::string::npos) << m;
    EXPECT_EQ(run("help xyz"), "Command `xyz' unknown.\n");
    const std::string all = run("help");
    EXPECT_NE(all.find("\nMachine state commands:\n"), std::string::npos);
    EXPECT_NE(all.find("memmapsave (mmsave)"), std::string::npos);
    // "me" is not taken as a short form of "mem". The scanner reads it as a label about to be
    // assigned, so the parser gives up only at the number after it, in column 3.
    for (const std::string &line : {std::string("xyz"), std::string("me 1000")}) {
        SCOPED_TRACE(line);
        const std::string out = run(line.c_str());
        // Searching with rfind from position 0 can match only at the start, so this tests that the
        // output begins with the message, without fixing what follows.
        EXPECT_EQ(out.rfind("ERROR -- Bad command:\n  " + line + "\n", 0), 0u) << out;
    }
    // The caret stands under the token that broke the line.
    EXPECT_EQ(run("me 1000"), "ERROR -- Bad command:\n  me 1000\n     ^\n");
    // A line that starts with a number fails at its first token, so the caret stands at column 0,
    // behind the two blanks that indent the echoed line.
    EXPECT_EQ(run("1000"), "ERROR -- Bad command:\n  1000\n  ^\n");
}

// An error at the end of a line points one past its last character: "enable" has six characters
// and its column is 6. A number that is too large is marked where it starts, but a result that
// leaves the range is marked at its operator.
TEST_F(MonitorTest, SyntaxErrorsNameTheirKindAndColumn)
{
    struct {
        const char *line;
        const char *message;
        // Counted from 0 in the typed line. In "p (100 * 100) * 100000" the numbers are
        // hexadecimal: $100 * $100 is $10000 and fits, and only the second product overflows, so
        // the column is 14, that of the second "*".
        size_t column;
    } cases[] = {
        {"save \"f\" 8", "Expecting an address.\n", 10},
        {"save \"f\"", "Expecting a device number.\n", 8},
        {"save f 8 1000 2000", "Expecting a filename:\n", 5},
        {"load \"f\" 8 10000", "Address too large:\n", 11},
        {"enable", "Checkpoint number expected:\n", 6},
        {"command 1 2", "Expecting a string.\n", 10},
        {"m 1000,", "Bad second address in range:\n", 7},
        {"break 1000 if .a ==", "Compare operation missing an operand:\n", 19},
        {"cond 1 if (.a == 1", "')' expected:\n", 18},
        {"r a 10", "Wrong syntax:\n", 4},
        {"attach \"d.d64\"", "Expecting a device number.\n", 14},
        {"resset \"Name\"", "Expecting a string.\n", 13},
        {"f 1000 1010", "Wrong syntax:\n", 11},
        {"t 1000 1010", "Expecting an address.\n", 11},
        {"ignore 1", "Wrong syntax:\n", 8},     // a missing count would never count down
        // Numbers past the largest one, and results that leave the range.
        {"p $ffffffffffffffff", "Number too large:\n", 2},
        {"p +2147483648", "Number too large:\n", 2},
        {"ignore 1 99999999999", "Number too large:\n", 9},
        {"break 100000000000000000000", "Number too large:\n", 6},
        {"p $7fffffff*$7fffffff*$7fffffff", "Number too large:\n", 11},
        {"p $7fffffff+1", "Number too large:\n", 11},
        {"p 0-$7fffffff-2", "Number too large:\n", 13},
        {"p (100 * 100) * 100000", "Number too large:\n", 14},
    };
    for (const auto &c : cases) {
        // The expected text is built whole from the row: message, echoed line, caret line. The two
        // extra blanks before the caret match the indent of the echo.
        SCOPED_TRACE(c.line);
        EXPECT_EQ(run(c.line),
                  std::string("ERROR -- ") + c.message + "  " + c.line + "\n" + std::string(c.column, ' ') + "  ^\n");
    }
}

TEST_F(MonitorTest, GrammarTakesEveryCommandForm)
{
    // Each form reaches its command: the output begins with what that
    // command prints, or, for a silent one, the state shows its work.
    auto label_at = [](unsigned int want) {
        unsigned int loc = 0;
        // Both conditions are needed. A failed lookup leaves loc at 0, so a test of the address
        // alone could not tell a missing label from one at address 0.
        return mon_label_find(e_comp_space, ".start", &loc) == 0 && loc == want;
    };
    auto bytes_at = [](unsigned int addr, const std::string &want) {
        // The length comes from the wanted string, and the rows build that from a literal that
        // ends at its first zero byte, so a pattern here cannot contain $00. Rows that write
        // "\x01\x02" "ab" split the literal because a and b are hex digits and would otherwise be
        // swallowed by the escape.
        return std::string(reinterpret_cast<char *>(&ram[addr]), want.size()) == want;
    };
    // The rows share one machine and depend on their order. Checkpoints are numbered 1 to 6 as
    // they are made and later rows name them, "bl" loads the file that "s" wrote, and "ll" reads
    // back the one from "sl". The overlapping transfer from $1000 to $1080 must copy the old
    // bytes: $1100 then holds $80, the former content of $1080, which the fill row checks. Insert
    // new rows with care.
    struct {
        const char *line;
        std::string shows;                   // the output's start ("" : no output)
        // A row without a check passes nullptr, which leaves the function empty. The loop has to
        // test it before the call, since calling an empty std::function throws.
        std::function<bool()> did;           // for a silent command
    } cases[] = {
        {"r", "  ADDR AC XR YR SP 00 01 NV-BDIZC\n", nullptr},
        {"r c:", "  ADDR AC XR YR SP 00 01 NV-BDIZC\n", nullptr},
        {"r a=10, x=$20", "", [] { return regs.a == 0x10 && regs.x == 0x20; }},
        {"registers pc = c123", "", [] { return regs.pc == 0xC123; }},
        {"z", "", [] { return mon_state.step_count == 1 && !mon_state.next_mode; }},
        {"step 10", "Stepping through the next 16 instruction(s).\n", nullptr},
        {"n 2", "Nexting through the next 2 instruction(s).\n", nullptr},
        {"ret", "", [] { return mon_state.step_count == 1 && mon_state.next_mode; }},
        {"io", "No I/O regs available\n", nullptr},
        {"sc", "@abcdefghijklmnopqrstuvwxyz", nullptr},
        {"bank", "Banks not available in this memspace\n", nullptr},
        {"bank c: ram", "Banks not available in this memspace\n", nullptr},
        {"cpu", "This device (Computer) supports the following CPU types: 6502", nullptr},
        {"cpu 6510", "", nullptr},
        {"al 1000 .start", "", [&] { return label_at(0x1000); }},
        {"shl", "$1000 .start\n", nullptr},
        {"dl .start", "", [&] { return !label_at(0x1000); }},
        {"shl 8:", "", nullptr},
        {"> 1000 1 2 \"ab\"", "", [&] { return bytes_at(0x1000, "\x01\x02" "ab"); }},
        {"> c000, $20 ,$30", "", [&] { return bytes_at(0xC000, "\x20\x30\x02"); }},
        {"t 1000 10ff 1080", "", [&] { return bytes_at(0x1080, "\x01\x02" "ab"); }},
        {"c c:1000 1010 2000", "$1000 $2000: 01 00\n", nullptr},
        {"f 1000 10ff 0", "", [&] { return ram[0x1000] == 0 && ram[0x10FF] == 0 && ram[0x1100] == 0x80; }},
        {"h c000 cfff 20 xx 02", "c000\n", nullptr},
        {"h c000 cfff \"hello\"", "", nullptr},
        {"d", ".C:", nullptr},
        {"d 1000 1010", ".C:1000   00         BRK\n", nullptr},
        {"i 400", ">C:0400 ", nullptr},
        {"ii 0400 07e7", ">C:0400 @abcdefghijklmnopqrstuvwxyz", nullptr},
        {"mc 2000", ">C:2000 00  ........\n", nullptr},
        {"ms d 2000", ">C:2000 00 01 02  ", nullptr},
        {"break", "No breakpoints are set\n", nullptr},
        {"break 1000", "BREAK: 1 C:$1000   enabled\n", nullptr},
        {"break 1000 1010 if .a == 1", "BREAK: 2 C:$1000-$1010   enabled\nSetting breakpoint 2 condition to: .A == 1\n",
         nullptr},
        {"until c000", "UNTIL: 3 C:$c000   enabled\n", nullptr},
        {"tr 1000 1010", "TRACE: 4 C:$1000-$1010   enabled\n", nullptr},
        {"watch", "BREAK: 1 C:$1000   enabled\n", nullptr},
        {"watch load 1000", "WATCH: 5 C:$1000 load   enabled\n", nullptr},
        {"w store 8:1800 180f", "WATCH: 6 8:$1800-$180f store   enabled\n", nullptr},
        {"enable 1", "Set breakpoint #1 to state: enabled\n", nullptr},
        {"disable 2", "Set breakpoint #2 to state: disabled\n", nullptr},
        {"ignore 1 5", "Ignoring the next 5 crossings of breakpoint #1\n", nullptr},
        {"cond 1 if .a == $10 && (.x != 0 || .pc >= 1)",
         "Setting breakpoint 1 condition to: .A == 16 && ( .X != 0 || .PC >= 1 )\n", nullptr},
        {"command 1 \"m 0\"", "Setting breakpoint 1 command to: m 0\n", nullptr},
        {"del 3", "", [] { return mon_checkpoint_find(3) == nullptr && mon_checkpoint_find(4) != nullptr; }},
        {"del", "Deleting all breakpoints\n", nullptr},
        {"@", "Failed.\n", nullptr},
        {"@i0", "Failed.\n", nullptr},
        {"attach \"disk.d64\" 8", "Failed.\n", nullptr},
        {"detach 8", "", nullptr},
        {"s \"x\" 0 1000 1fff", "Saving file `x'...\n", nullptr},
        {"bl \"x\" 0 2000", "Loading x from 2000\n", nullptr},
        {"l \"y\" 8", "Cannot open y.\n", nullptr},
        {"bs \"x\" 8 c:1000 1fff", "Saving file `x'...\n", nullptr},
        {"br 18 0", "No disk attached\n", nullptr},
        {"br 18 1 2000", "No disk attached\n", nullptr},
        {"bw 18 1 2000", "No disk attached\n", nullptr},
        {"cd .", "Changing to directory: `.'\n", nullptr},
        {"ls", "Displaying directory: `.'\n", nullptr},
        {"pwd", dir.path().string() + "\n", nullptr},
        {"~ $ffff", "+65535\n$ffff\n0177777\n11111111 11111111\n", nullptr},
        {"cartfreeze", "Unsupported.\n", nullptr},
        {"keybuf run", "", nullptr},
        {"rec \"cmds\"", "", nullptr},
        {"stop", "Closed file cmds.\n", nullptr},
        {"resget \"Name\"", "Unknown resource \"Name\".\n", nullptr},
        {"resset \"Name\" \"1\"", "Unknown resource \"Name\".\n", nullptr},
        {"reset", "", [] { return mon_state.exit_request == 1; }},
        {"reset 1", "", [] { return mon_state.exit_request == 1; }},
        {"tapectrl 1", "", nullptr},
        {"tapectrl 7", "Unknown command.\n", nullptr},
        {"scrsh \"s.bmp\"", "Failed.\n", nullptr},
        {"scrsh \"s.png\" 2", "Failed.\n", nullptr},
        {"sl \"l\"", "Saving symbol table to `l'...\n", nullptr},
        {"ll \"l\"", "", nullptr},
        {"ll \"none\"", "Cannot open none.\n", nullptr},
        {"chis", "Disabled. configure with --enable-memmap and recompile.\n", nullptr},
        {"chis 10", "Disabled. configure with --enable-memmap and recompile.\n", nullptr},
        {"mmzap", "Disabled. configure with --enable-memmap and recompile.\n", nullptr},
        {"mmsh", "Disabled. configure with --enable-memmap and recompile.\n", nullptr},
        {"start = $c000", "", [&] { return label_at(0xC000); }},
        {"start = c010 ; entry point", "Changing address of label .start from $c000 to $c010\n",
         [&] { return label_at(0xC010); }},
        {"a 1000 lda #$01", "", [&] { return bytes_at(0x1000, "\xa9\x01"); }},
        // An "a" before a blank is the number $0A, not the accumulator.
        {"a 1000 lda ($a),y : asl a : rts", "", [&] { return bytes_at(0x1000, "\xb1\x0a\x06\x0a\x60"); }},
    };
    // The commands run: the files they write go to the test's directory
    // ("dump" and "undump" need the whole machine: the end-to-end run).
    const std::filesystem::path cwd = std::filesystem::current_path();
    // The file commands use relative names, and "pwd" must print this very directory, so the
    // change has to come before the first row.
    std::filesystem::current_path(dir.path());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        const std::string out = run(c.line);
        // An empty text means silence and needs its own branch: the prefix comparison below would
        // compare nothing with nothing and pass whatever was printed.
        if (c.shows.empty()) {
            EXPECT_EQ(out, "");
        } else {
            EXPECT_EQ(out.substr(0, c.shows.size()), c.shows);
        }
        if (c.did) {
            EXPECT_TRUE(c.did()) << out;
        }
        // Assembly mode left on would make the scanner read the next row as an instruction instead
        // of a command.
        mon_state.asm_mode = 0;
        mon_state.exit_request = 0;   // goto, step, until and reset leave
        mon_state.step_count = 0;
        // Only the stepping bit is cleared. The other bits belong to checkpoints that earlier rows
        // set and later rows still use.
        mon_mask[e_comp_space] &= ~MI_STEP;
    }
    // Puts the process back before the temporary directory goes away. The loop uses EXPECT rather
    // than ASSERT, so a failed row does not skip this line.
    std::filesystem::current_path(cwd);
    // "a" without instructions enters assembly mode; an empty line leaves it.
    const std::string out = session({"a 2000", "nop", "", "x"});
    // The prompt changes to the address being assembled. After the session, $EA at $2000 shows
    // that "nop" was taken as an instruction, and the cleared mode shows that the empty line ended
    // it.
    EXPECT_NE(out.find(".2000  "), std::string::npos) << out;
    EXPECT_EQ(mon_state.asm_mode, 0);
    EXPECT_EQ(ram[0x2000], 0xEA);
}

TEST_F(MonitorTest, ErrorDropsTheRestOfTheLine)
{
    // The command before the error has run, the one after it has not.
    const std::string out = run("radix d; me 1; radix o");
    EXPECT_EQ(out.rfind("ERROR -- Bad command:\n", 0), 0u) << out;
    // Decimal proves both halves: the first command took effect, and the third, which would have
    // chosen octal, was dropped with the rest of the line.
    EXPECT_EQ(mon_state.radix, MON_RADIX_DEC);
    // The error must not carry over to the next line, and commands parted by ";" run in order, so
    // the second one already reports the new state. A ";" at the start of a line, as below, turns
    // all of it into a comment.
    EXPECT_EQ(run("sidefx on; sfx"), "I/O side effects are enabled\n");
    EXPECT_EQ(run("; m 1000 1000 anything at all"), "");
    EXPECT_EQ(run("p 2 * (3 + 4)"), "\t14\n");
}

TEST_F(MonitorTest, EmptyLineRepeatsTheLastLine)
{
    // The first empty line has no predecessor to repeat, the second repeats "radix". So the
    // message must appear exactly where two runs put it, with a bare prompt ahead of the first.
    const std::string out = session({"", "radix", "", "x"});
    size_t first = out.find("Default radix is Hexadecimal\n");
    ASSERT_NE(first, std::string::npos) << out;
    // Starting one past the first match makes the search find a second message rather than the
    // same one again.
    EXPECT_NE(out.find("Default radix is Hexadecimal\n", first + 1), std::string::npos) << out;
    // The empty first line ran nothing: the prompt follows the prompt.
    EXPECT_NE(out.find("(C:$c000) (C:$c000) Default radix"), std::string::npos) << out;
}

TEST_F(MonitorTest, GotoSetsThePcAndLeaves)
{
    // "g" ends the session, so the "radix" line after it must remain unread. Its missing output is
    // the proof.
    const std::string out = session({"g 2000", "radix"});
    EXPECT_EQ(regs.pc, 0x2000u);
    // Taking the flag also clears it: the first call reports the change made by "g", the second
    // finds nothing new.
    EXPECT_EQ(mon_take_registers_changed(e_comp_space), 1);
    EXPECT_EQ(mon_take_registers_changed(e_comp_space), 0);
    EXPECT_EQ(out.find("Default radix"), std::string::npos) << out;
}

TEST_F(MonitorTest, EndOfConsoleInputEndsTheProgramAsQuit)
{
    // The input lacks an "x", so the session runs into its end. EXPECT_EXIT runs the statement in
    // a child process, which keeps the exit from ending the test program. The empty pattern
    // accepts any error output.
    EXPECT_EXIT(session({"radix"}), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(session({"quit"}), testing::ExitedWithCode(0), "");
}

TEST_F(MonitorTest, StartUpCommandsLeaveNoExitRequest)
{
    const std::string file = dir.file("cmds");
    std::ofstream(file) << "radix d\nx\n";
    // The fixture has already started a monitor. It is shut down first, so that the restart below
    // picks up the option and runs the command file.
    mon_shutdown();
    // The parser must exist before the monitor can register its options, and both must be ready
    // before the arguments are parsed.
    ASSERT_EQ(cmdline_init(), 0);
    ASSERT_EQ(mon_cmdline_options_init(), 0);
    // The argument vector holds pointers to writable characters, so the strings live in local
    // arrays and a std::string of their own, and stay alive through the parse.
    std::string a2 = file;
    char a0[] = "telk", a1[] = "-moncommands";
    char *argv[] = {a0, a1, a2.data(), nullptr};
    int argc = 3;
    ASSERT_EQ(cmdline_parse(&argc, argv), 0);
    // Runs the file's commands. Its "x" asks to leave, and if that request survived, the next
    // session would end before it read "radix".
    start_monitor();
    EXPECT_EQ(mon_state.radix, MON_RADIX_DEC);
    // The first session still reads its lines.
    const std::string out = session({"radix", "x"});
    EXPECT_NE(out.find("Default radix is Decimal\n"), std::string::npos) << out;
    cmdline_shutdown();
}

// The value is read by its prefix: 0x for hexadecimal, a leading 0 for octal, otherwise decimal.
// So "010000" is 4096, and "08" is refused because 8 is no octal digit. The whole 16-bit range is
// allowed: 65535 passes and 65536 does not. A bare "0x" and an empty value hold no digits and
// fail.
TEST_F(MonitorTest, InitialBreakOptionRefusesBadValues)
{
    struct {
        const char *value;
        int result;
    } cases[] = {{"0x1000", 0}, {"4096", 0}, {"010000", 0}, {"65535", 0}, {"65536", -1}, {"-1", -1},
                 {"abc", -1}, {"0x", -1}, {"08", -1}, {"", -1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        // Each value gets a fresh parser with the options registered anew, and the shutdown at the
        // end of the pass allows the next one to start over.
        ASSERT_EQ(cmdline_init(), 0);
        ASSERT_EQ(mon_cmdline_options_init(), 0);
        std::string a2 = c.value;
        char a0[] = "telk", a1[] = "-initbreak";
        char *argv[] = {a0, a1, a2.data(), nullptr};
        int argc = 3;
        EXPECT_EQ(cmdline_parse(&argc, argv), c.result);
        cmdline_shutdown();
    }
}

TEST_F(MonitorTest, SteppingEntersWhenTheCountRunsOutAndDisarms)
{
    // The hook reports through the machine's interrupt status, so the test supplies one and sets
    // its monitor bit, as if stepping and a breakpoint were armed.
    interrupt_status_t *status = interrupt_status_new();
    mi.int_status = status;
    interrupt_request_monitor(status);
    mon_mask[e_comp_space] = MI_STEP | MI_BREAK;
    // A count of 2 lets the first check only count down to 1, with the mask untouched. The second
    // check uses up the count and opens the monitor.
    mon_state.step_count = 2;
    mon_check_step(regs.pc);
    EXPECT_EQ(mon_state.step_count, 1);
    EXPECT_EQ(mon_mask[e_comp_space], MI_STEP | MI_BREAK);
    // The last step opens a session; the breakpoints keep the CPU hook armed.
    const std::string name = dir.file("steps");
    std::ofstream(name) << "x\n";
    // The session opened by the hook reads standard input, so that is pointed at a file whose "x"
    // leaves at once. Without it the test would wait for the console or run into the end of input.
    ASSERT_NE(freopen(name.c_str(), "r", stdin), nullptr);
    testing::internal::CaptureStdout();
    mon_check_step(regs.pc);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("** Monitor"), std::string::npos) << out;
    // Stepping disarms itself once its count is used up. The breakpoint bit stays, and as long as
    // any bit is set the interrupt must remain pending, or the CPU would stop calling the hook.
    EXPECT_EQ(mon_mask[e_comp_space], MI_BREAK);
    EXPECT_NE(status->global_pending_int & IK_MONITOR, 0u);
    // Without other armed features the pending bit goes too.
    std::ofstream(name) << "x\n";
    // The first session has used up the stream, so the file is opened again to offer its "x" once
    // more.
    ASSERT_NE(freopen(name.c_str(), "r", stdin), nullptr);
    mon_mask[e_comp_space] = MI_STEP;
    mon_state.step_count = 1;
    testing::internal::CaptureStdout();
    mon_check_step(regs.pc);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(mon_mask[e_comp_space], 0);
    // With the mask at 0 nobody needs the hook, so the pending bit is withdrawn as well.
    EXPECT_EQ(status->global_pending_int & IK_MONITOR, 0u);
    // Nothing happens while no count runs.
    mon_check_step(regs.pc);
    // Takes standard input off the temporary file, so that nothing later reads from it.
    EXPECT_EQ(freopen("/dev/null", "r", stdin) != nullptr, true);
    mon_mask[e_comp_space] = 0;
    // The shared interface must let go of the status before it is destroyed, or it would keep a
    // dangling pointer.
    mi.int_status = nullptr;
    interrupt_status_destroy(status);
}

// The entries lie side by side, and next is not an index: 1 says that another entry follows, 0
// marks the last. Each addition therefore also has to change the entry that was last before.
TEST_F(MonitorTest, IoRegisterListGrowsAsOneArray)
{
    mon_ioreg_list_t *list = nullptr;
    // The list is passed by address because it starts as null and may move each time it grows.
    // Pointers to entries should not be kept across calls.
    mon_ioreg_add_list(&list, "VIC-II", 0xD000, 0xD02E);
    mon_ioreg_add_list(&list, "SID", 0xD400, 0xD41F);
    mon_ioreg_add_list(&list, "CIA1", 0xDC00, 0xDC0F);
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list[2].name, "CIA1");
    EXPECT_EQ(list[0].next, 1);
    EXPECT_EQ(list[1].next, 1);
    EXPECT_EQ(list[2].next, 0);
    EXPECT_EQ(list[1].end, 0xD41Fu);
    // The entries form a single block, so one call releases them all.
    lib_free(list);
}

// ---- assembler and disassembler ----------------------------------------------------

// The 151 opcodes the 6502's makers document.
constexpr uint8_t documented_opcodes[] = {
    0x00, 0x01, 0x05, 0x06, 0x08, 0x09, 0x0A, 0x0D, 0x0E, 0x10, 0x11, 0x15, 0x16, 0x18, 0x19, 0x1D, 0x1E,
    0x20, 0x21, 0x24, 0x25, 0x26, 0x28, 0x29, 0x2A, 0x2C, 0x2D, 0x2E, 0x30, 0x31, 0x35, 0x36, 0x38, 0x39,
    0x3D, 0x3E, 0x40, 0x41, 0x45, 0x46, 0x48, 0x49, 0x4A, 0x4C, 0x4D, 0x4E, 0x50, 0x51, 0x55, 0x56, 0x58,
    0x59, 0x5D, 0x5E, 0x60, 0x61, 0x65, 0x66, 0x68, 0x69, 0x6A, 0x6C, 0x6D, 0x6E, 0x70, 0x71, 0x75, 0x76,
    0x78, 0x79, 0x7D, 0x7E, 0x81, 0x84, 0x85, 0x86, 0x88, 0x8A, 0x8C, 0x8D, 0x8E, 0x90, 0x91, 0x94, 0x95,
    0x96, 0x98, 0x99, 0x9A, 0x9D, 0xA0, 0xA1, 0xA2, 0xA4, 0xA5, 0xA6, 0xA8, 0xA9, 0xAA, 0xAC, 0xAD, 0xAE,
    0xB0, 0xB1, 0xB4, 0xB5, 0xB6, 0xB8, 0xB9, 0xBA, 0xBC, 0xBD, 0xBE, 0xC0, 0xC1, 0xC4, 0xC5, 0xC6, 0xC8,
    0xC9, 0xCA, 0xCC, 0xCD, 0xCE, 0xD0, 0xD1, 0xD5, 0xD6, 0xD8, 0xD9, 0xDD, 0xDE, 0xE0, 0xE1, 0xE4, 0xE5,
    0xE6, 0xE8, 0xE9, 0xEA, 0xEC, 0xED, 0xEE, 0xF0, 0xF1, 0xF5, 0xF6, 0xF8, 0xF9, 0xFD, 0xFE,
};
// Catches an opcode that was lost or entered twice when the table is edited, either of which
// changes the count.
static_assert(std::size(documented_opcodes) == 151);

TEST_F(MonitorTest, EveryDocumentedOpcodeSurvivesDisassemblyAndReassembly)
{
    for (const uint8_t op : documented_opcodes) {
        SCOPED_TRACE(testing::Message() << "opcode " << std::hex << int(op));
        ram[0xC000] = op;
        // The two operand bytes differ from each other and from the filler $FF used below, so
        // swapped or unwritten bytes show up.
        ram[0xC001] = 0x12;
        ram[0xC002] = 0x34;
        const std::string line = run("d c000 c000");
        ASSERT_EQ(line.rfind(".C:c000   ", 0), 0u) << line;
        // The range names a single address, so there must be one instruction and one newline. The
        // fixed columns used below rely on that.
        ASSERT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
        // Bytes column, then the instruction as the assembler reads it.
        const std::string text = line.substr(10 + 11, line.size() - 22);
        // The line has 10 characters of prefix, 11 of bytes and then the text. Each byte takes two
        // digits and a blank, so "20 00 10" has its last digit at index 7, and (7 + 2) / 3 gives 3
        // bytes; a lone "02" ends at 1 and gives 1.
        const size_t len = (line.substr(10, 11).find_last_not_of(' ') + 2) / 3;
        // Wipes the instruction, so that the bytes compared afterwards can only come from the
        // assembler.
        ram[0xC000] = ram[0xC001] = ram[0xC002] = 0xFF;
        const std::string out = run(("a c000 " + text).c_str());
        EXPECT_EQ(out, "") << text;
        EXPECT_EQ(ram[0xC000], op) << text;
        // For a branch this covers the way to a target and back: offset $12 at $C000 is shown as
        // $C014, and the assembler must turn that into $12 again.
        if (len >= 2) {
            EXPECT_EQ(ram[0xC001], 0x12) << text;
        }
        // For a shorter instruction the filler must survive, which shows that the assembler writes
        // no byte too many.
        EXPECT_EQ(ram[0xC002], len == 3 ? 0x34 : 0xFF) << text;
        // The dot address follows the instruction.
        EXPECT_EQ(mon_addr_loc(mon_state.dot_addr[e_comp_space]), 0xC000 + len) << text;
    }
}

// The same instructions in acme's hands: its bytes are the independent
// opcode table.
TEST_F(MonitorTest, AssemblerAndDisassemblerAgreeWithAcmeOnEveryDocumentedInstruction)
{
    const std::string bytes = test_support::read_file(std::filesystem::path(TELK_FIXTURE_DIR) / "mon_opcodes.bin");
    std::ifstream source(std::filesystem::path(TELK_SOURCE_DIR) / "tests/fixtures/mon_opcodes.asm");
    ASSERT_TRUE(source.good());
    unsigned int addr = 0xC000;
    // Position in acme's bytes. It moves in step with addr, so one wrong length would shift each
    // comparison after it.
    size_t at = 0;
    int instructions = 0;
    std::string text;
    while (std::getline(source, text)) {
        // Eight leading blanks mark an instruction line in the source. Anything else is skipped,
        // and the count at the end notices if instructions were lost that way.
        if (text.rfind("        ", 0) != 0) {
            continue;   // comments and the origin
        }
        text = text.substr(8);
        SCOPED_TRACE(text);
        instructions++;
        char cmd[64];
        // The address goes into the command because a branch offset depends on where the
        // instruction stands.
        snprintf(cmd, sizeof(cmd), "a %04x %s", addr, text.c_str());
        ASSERT_EQ(run(cmd), "");
        // The assembler does not report a length, so it is taken from how far the dot address
        // moved. The mask keeps the difference within 16 bits.
        const unsigned int len = (mon_addr_loc(mon_state.dot_addr[e_comp_space]) - addr) & 0xFFFF;
        ASSERT_GE(len, 1u);
        // Must stop the test rather than just note a failure, because the copy below would
        // otherwise read past the end of the bytes.
        ASSERT_LE(at + len, bytes.size());
        EXPECT_EQ(std::string(reinterpret_cast<char *>(&ram[addr]), len), bytes.substr(at, len));

        // acme's bytes disassemble to the line they came from.
        std::copy(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + len), &ram[addr]);
        snprintf(cmd, sizeof(cmd), "d %04x %04x", addr, addr);
        const std::string line = run(cmd);
        // 21 characters stand before the text and a newline after it. A shorter line would make
        // substr throw or the length below go negative.
        ASSERT_GT(line.size(), 22u) << line;
        std::string shown = line.substr(21, line.size() - 22);
        if (shown.size() > 2 && shown.compare(shown.size() - 2, 2, " A") == 0) {
            shown.resize(shown.size() - 2);   // acme writes the accumulator form bare
        }
        std::string expected = text;
        // The source is in lower case while the disassembler writes capitals, so the case is
        // levelled before the comparison.
        std::transform(expected.begin(), expected.end(), expected.begin(), ::toupper);
        EXPECT_EQ(shown, expected) << line;
        addr += len;
        at += len;
    }
    // These totals guard the loop itself: a source read only in part, or bytes left over, would
    // otherwise pass unseen.
    EXPECT_EQ(instructions, 151);
    EXPECT_EQ(at, bytes.size());
}

TEST_F(MonitorTest, AssemblerPicksTheOpcodeOrRefuses)
{
    // A branch counts from the instruction after it, here $C002. So $C081 is +$7F and $BF82 is
    // -$80, the two limits, and one step further is refused. The short form is chosen by value,
    // not by digits: $0010 still gives the two-byte LDA. Where an instruction lacks that form, as
    // LDA with ,Y does, the absolute one is used.
    struct {
        const char *line;
        std::vector<uint8_t> bytes;   // at $C000; empty: refused, nothing written
        const char *message;
    } cases[] = {
        {"a c000 lda #$01", {0xA9, 0x01}, ""},
        {"a c000 NOP", {0xEA}, ""},                     // not one of the undocumented NOPs
        {"a c000 sbc #$01", {0xE9, 0x01}, ""},          // not $EB
        {"a c000 asl a", {0x0A}, ""},
        {"a c000 asl", {0x0A}, ""},
        {"a c000 jmp $10", {0x4C, 0x10, 0x00}, ""},     // two digits, only an absolute form
        {"a c000 lda $10,y", {0xB9, 0x10, 0x00}, ""},
        {"a c000 ldx $10,y", {0xB6, 0x10}, ""},
        {"a c000 lda $0010", {0xA5, 0x10}, ""},
        {"a c000 jmp ($1234)", {0x6C, 0x34, 0x12}, ""},
        {"a c000 lax $10", {0xA7, 0x10}, ""},           // undocumented names still assemble
        {"a c000 bne $c081", {0xD0, 0x7F}, ""},         // furthest forward
        {"a c000 bne $bf82", {0xD0, 0x80}, ""},         // furthest back
        {"a c000 bne $c082", {}, "Branch offset too large.\n"},
        {"a c000 bne $bf81", {}, "Branch offset too large.\n"},
        {"a c000 lda #$100", {}, "Immediate argument too large.\n"},
        {"a c000 sta #$01", {}, "Instruction not valid.\n"},
        {"a c000 foo", {}, "Instruction not valid.\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        // The filler lets a refused row prove that nothing was written, and a short one that
        // nothing was written past its end.
        ram[0xC000] = ram[0xC001] = ram[0xC002] = 0xFF;
        EXPECT_EQ(run(c.line), c.message);
        for (size_t i = 0; i < 3; i++) {
            EXPECT_EQ(ram[0xC000 + i], i < c.bytes.size() ? c.bytes[i] : 0xFF) << i;
        }
    }
    // Several instructions on a line follow one another; a failure stops the rest.
    EXPECT_EQ(run("a 1000 lda ($a),y : asl a: rts"), "");
    EXPECT_EQ(ram[0x1000], 0xB1);
    EXPECT_EQ(ram[0x1001], 0x0A);
    // In "asl a:" the colon follows the "a" directly, so it is the accumulator and takes one byte,
    // which puts RTS at $1003. With a blank before the colon the "a" would be the number $0A.
    EXPECT_EQ(ram[0x1002], 0x0A);
    EXPECT_EQ(ram[0x1003], 0x60);
    EXPECT_EQ(run("a 1000 inx : sta #1 : dex"), "Instruction not valid.\n");
    EXPECT_EQ(ram[0x1000], 0xE8);
    // Still the operand left by the line before: INX was written, then the refused STA stopped the
    // line, so neither it nor DEX touched $1001.
    EXPECT_EQ(ram[0x1001], 0x0A);
}

// The prompt moves by the length of each instruction: two bytes for the LDA lead to $2002, one for
// the NOP to $2003.
TEST_F(MonitorTest, AssemblyModeAdvancesThePrompt)
{
    const std::string out = session({"a 2000", "lda #$01", "nop", "", "x"});
    EXPECT_NE(out.find(".2002  "), std::string::npos) << out;
    EXPECT_NE(out.find(".2003  "), std::string::npos) << out;
    EXPECT_EQ(ram[0x2000], 0xA9);
    EXPECT_EQ(ram[0x2001], 0x01);
    EXPECT_EQ(ram[0x2002], 0xEA);
}

TEST_F(MonitorTest, DisassemblyShowsWholeInstructionsAndOperandForms)
{
    // JSR $1000, a branch to itself, LDA ($0A),Y and an undocumented opcode. The branch at $C003
    // has offset $FE, which is -2, so from $C005 it leads back to $C003.
    const uint8_t code[] = {0x20, 0x00, 0x10, 0xD0, 0xFE, 0xB1, 0x0A, 0x02};
    std::copy(std::begin(code), std::end(code), ram + 0xC000);
    // A range ending inside an instruction still shows it whole.
    EXPECT_EQ(run("d c000 c001"), ".C:c000   20 00 10   JSR $1000\n");
    // The dot goes past the whole instruction, not just past the end of the range that was asked
    // for.
    EXPECT_EQ(mon_addr_loc(mon_state.dot_addr[e_comp_space]), 0xC003u);
    EXPECT_EQ(run("d c003 c007"), ".C:c003   D0 FE      BNE $C003\n"
                                  ".C:c005   B1 0A      LDA ($0A),Y\n"
                                  ".C:c007   02         JAM\n");
    run("radix d");
    // Decimal 49152 is $C000. The radix changes the operand, which is padded on the left, while
    // the address column and the bytes stay hexadecimal.
    EXPECT_EQ(run("d 49152 49152"), ".C:c000   20 00 10   JSR  4096\n");
    run("radix h");
    // Without an end a fixed number of lines; "d" alone goes on from the dot.
    const std::string more = run("d");
    // The line above moved the dot to $C003, so the bare "d" must start there and not at the PC.
    EXPECT_EQ(std::count(more.begin(), more.end(), '\n'), MON_DISASSEMBLE_LINES);
    EXPECT_EQ(more.rfind(".C:c003   ", 0), 0u) << more;
}

// ---- scanner -------------------------------------------------------------------

namespace {

// A token in a form that can be compared. The text is a string of its own, so it stays valid after
// the scanner, which is local to scan(), is gone.
struct scanned_t {
    int type;
    long value;
    std::string text;
};

// Runs the scanner over one line and collects its tokens. Either end token stops the loop and is
// not stored, so the wanted lists name only what stands before it.
std::vector<scanned_t> scan(const char *line, int asm_mode = 0)
{
    mon_lexer_t lex;
    mon_lex_start(&lex, line, asm_mode);
    std::vector<scanned_t> out;
    for (;;) {
        mon_token_t t = mon_lex_next(&lex);
        if (t.type == TOK_END || t.type == TRAIL) {
            return out;
        }
        out.push_back({t.type, t.value, t.text});
    }
}

} // namespace

// Bare digits are not given a value here. The token names the lowest radix the digits allow and
// keeps their text: 1010 could be binary, 0777 octal, 1289 decimal, so the radix can be settled
// later. Eight digits may also be a range of two addresses. What a word means depends on what came
// before: after "cpu" the digits are a type, after "bank c:" a word is a bank name.
TEST(MonitorScanner, TokenTable)
{
    struct {
        const char *line;
        // In assembly mode the same letters scan differently: "a" is the accumulator at the end of
        // a line but the number 10 inside parentheses or before a blank.
        int asm_mode;
        std::vector<scanned_t> want;
    } cases[] = {
        {"m 1010", 0, {{CMD_MEM_DISPLAY, 0, ""}, {B_NUMBER_GUESS, 0, "1010"}}},
        {"m 0777", 0, {{CMD_MEM_DISPLAY, 0, ""}, {O_NUMBER_GUESS, 0, "0777"}}},
        {"m 1234", 0, {{CMD_MEM_DISPLAY, 0, ""}, {O_NUMBER_GUESS, 0, "1234"}}},
        {"m 1289", 0, {{CMD_MEM_DISPLAY, 0, ""}, {D_NUMBER_GUESS, 0, "1289"}}},
        {"m c000", 0, {{CMD_MEM_DISPLAY, 0, ""}, {H_NUMBER, 0xC000, ""}}},
        {"m 12345678", 0, {{CMD_MEM_DISPLAY, 0, ""}, {H_RANGE_GUESS, 0, "12345678"}}},
        {"m 123456789", 0, {{CMD_MEM_DISPLAY, 0, ""}, {D_NUMBER_GUESS, 0, "123456789"}}},
        {"M $10 +10 &10 %10", 0,
         {{CMD_MEM_DISPLAY, 0, ""}, {H_NUMBER, 16, ""}, {D_NUMBER, 10, ""}, {O_NUMBER, 8, ""}, {B_NUMBER, 2, ""}}},
        {"mem d c:1000 10:2", 0,
         {{CMD_MEM_DISPLAY, 0, ""}, {RADIX_TYPE, 2, ""}, {MEM_COMP, 0, ""}, {B_NUMBER_GUESS, 0, "1000"},
          {MEM_DISK10, 0, ""}, {O_NUMBER_GUESS, 0, "2"}}},
        {"m1000", 0, {{CMD_LABEL_ASGN, 0, "m1000"}}},
        {"me 1000", 0, {{CMD_LABEL_ASGN, 0, "me"}, {B_NUMBER_GUESS, 0, "1000"}}},
        {"r a=10, x=$20", 0,
         {{CMD_REGISTERS, 0, ""}, {MON_REGISTER, 0, ""}, {EQUALS, 0, ""}, {B_NUMBER_GUESS, 0, "10"}, {COMMA, 0, ""},
          {MON_REGISTER, 1, ""}, {EQUALS, 0, ""}, {H_NUMBER, 0x20, ""}}},
        {"r ; m 0", 0, {{CMD_REGISTERS, 0, ""}, {CMD_SEP, 0, ""}, {CMD_MEM_DISPLAY, 0, ""}, {B_NUMBER_GUESS, 0, "0"}}},
        {"start = $c000 ;the entry", 0,
         {{CMD_LABEL_ASGN, 0, "start"}, {EQUALS, 0, ""}, {H_NUMBER, 0xC000, ""}, {LABEL_ASGN_COMMENT, 0, "the entry"}}},
        {"lda ($a),y", 1,
         {{OPCODE, 0, "lda"}, {L_PAREN, 0, ""}, {H_NUMBER, 10, ""}, {R_PAREN, 0, ""}, {COMMA, 0, ""}, {REG_Y, 0, ""}}},
        {"lda (a),y", 1,
         {{OPCODE, 0, "lda"}, {L_PAREN, 0, ""}, {H_NUMBER, 10, ""}, {R_PAREN, 0, ""}, {COMMA, 0, ""}, {REG_Y, 0, ""}}},
        {"asl a", 1, {{OPCODE, 0, "asl"}, {REG_A, 0, ""}}},
        {"adc c000,x", 1, {{OPCODE, 0, "adc"}, {H_NUMBER, 0xC000, ""}, {COMMA, 0, ""}, {REG_X, 0, ""}}},
        {"asl a :nop", 1, {{OPCODE, 0, "asl"}, {H_NUMBER, 10, ""}, {INST_SEP, 0, ""}, {OPCODE, 0, "nop"}}},
        {"break c000 if .a >= $10 && .pc != 2", 0,
         {{CMD_BREAK, 0, ""}, {H_NUMBER, 0xC000, ""}, {IF, 0, ""}, {MON_REGISTER, 0, ""}, {COMPARE_OP, 5, ""},
          {H_NUMBER, 16, ""}, {COMPARE_OP, 7, ""}, {MON_REGISTER, 3, ""}, {COMPARE_OP, 2, ""},
          {O_NUMBER_GUESS, 0, "2"}}},
        {"watch store on off toggle xx", 0,
         {{CMD_WATCH, 0, ""}, {MEM_OP, 1, ""}, {TOGGLE, 1, ""}, {TOGGLE, 0, ""}, {TOGGLE, 2, ""}, {MASK, 0, ""}}},
        {"save \"a b\" 8 .lbl", 0,
         {{CMD_SAVE, 0, ""}, {FILENAME, 0, "a b"}, {D_NUMBER_GUESS, 0, "8"}, {LABEL, 0, ".lbl"}}},
        {"save a", 0, {{CMD_SAVE, 0, ""}, {'a', 0, ""}}},
        {"help   mem", 0, {{CMD_HELP, 0, ""}, {R_O_L, 0, "mem"}}},
        {"command 1 \"m 0\"", 0, {{CMD_COMMAND, 0, ""}, {B_NUMBER_GUESS, 0, "1"}, {STRING, 0, "m 0"}}},
        {"bank c: ram", 0, {{CMD_BANK, 0, ""}, {MEM_COMP, 0, ""}, {BANKNAME, 0, "ram"}}},
        {"cpu 6510", 0, {{CMD_CPU, 0, ""}, {CPUTYPE, 0, "6510"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        const std::vector<scanned_t> got = scan(c.line, c.asm_mode);
        // Stops at a wrong count, because the loop below indexes both lists with the same i.
        ASSERT_EQ(got.size(), c.want.size());
        for (size_t i = 0; i < got.size(); i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].type, c.want[i].type);
            // Value and text are compared for each token, so one that carries no value must come
            // with 0 and one without text with an empty string, not with remains of the token
            // before.
            EXPECT_EQ(got[i].value, c.want[i].value);
            EXPECT_EQ(got[i].text, c.want[i].text);
        }
    }
}
