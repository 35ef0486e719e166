/*
 * test_commands.cpp - the monitor's register, memory and file commands
 * against the tests' computer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>

#include "support/frames_run.h"
#include "monitor_test.h"

using namespace monitor_test;
using test_support::read_file;

// Feeds single command lines to the monitor through run(), which executes one outside a session
// and returns its output, then compares that text with the shared RAM, the register record and
// mon_state. The fixture refills RAM with the low byte of each address before a test, so the
// expected value of an untouched byte follows from its address. File commands work in the
// fixture's temporary directory, and what they write is read back from disk or loaded again.
// Playback takes two steps: pb first, then mon_playback_queued, which runs the lines.
TEST_F(MonitorTest, RegistersAreSetTogetherAndPrinted)
{
    EXPECT_EQ(run("r a=$12, x=$34, y=$56, sp=$f0, pc=$c123, fl=$c3"), "");
    EXPECT_TRUE(mon_take_registers_changed(e_comp_space));
    ram[0] = 0x2F;
    ram[1] = 0x37;
    // The columns 00 and 01 show the two RAM bytes just set. The flags were given as $c3,
    // 11000011, but print as 11100011: the unused bit under the dash reads as 1.
    EXPECT_EQ(run("r"), "  ADDR AC XR YR SP 00 01 NV-BDIZC\n.;c123 12 34 56 f0 2f 37 11100011\n");
    EXPECT_EQ(run("r 8:"), "Unknown memory space!\n");
    // One bad assignment sets none of them.
    EXPECT_NE(run("r a=1, q=2").find("ERROR -- "), std::string::npos);
    // $12 is left from the first line. a=1 stands before the faulty q=2, so storing assignments
    // while still parsing would leave 1 here.
    EXPECT_EQ(regs.a, 0x12);
}

TEST_F(MonitorTest, MoveCompareFillHuntAndEnter)
{
    // The destination overlaps the source's end.
    run("t 1000 10ff 1080");
    // A plain upward copy would fail from the second half on: it overwrites $1080 with 00 before
    // reading it as a source, so $1100 would get 00 instead of 80.
    for (unsigned int i = 0; i < 0x100; i++) {
        ASSERT_EQ(ram[0x1080 + i], i) << i;
    }
    // The byte just below the destination keeps its fill value.
    EXPECT_EQ(ram[0x107F], 0x7F);

    run("f 2000 2004 1 2");
    // The two-byte pattern repeats over five bytes and is cut at the range's end; the sixth byte,
    // $2005, still holds its fill value 05.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(&ram[0x2000]), 6), std::string("\1\2\1\2\1\5", 6));
    run("> 3000 $1234 \"ab\" 7");
    // A number above $ff is stored low byte first, 7 as a single byte. The literal is split
    // because "a" and "b" would otherwise be read as further digits of the \x12 escape.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(&ram[0x3000]), 5), "\x34\x12" "ab\x07");
    EXPECT_EQ(run("c 3000 3003 3100"), "$3000 $3100: 34 00\n$3001 $3101: 12 01\n$3002 $3102: 61 02\n"
                                       "$3003 $3103: 62 03\n");

    // Every JSR to $30xx: one in the middle, one whose last byte lies past
    // the range, one to $31xx.
    const uint8_t jsr1[] = {0x20, 0x55, 0x30};
    const uint8_t jsr2[] = {0x20, 0x00, 0x31};
    std::copy(std::begin(jsr1), std::end(jsr1), &ram[0xC100]);
    std::copy(std::begin(jsr2), std::end(jsr2), &ram[0xC200]);
    std::copy(std::begin(jsr1), std::end(jsr1), &ram[0xCFFE]);
    // xx matches any byte. The fill cannot match by chance, since there a 20 is followed by 21 22.
    EXPECT_EQ(run("h c000 cfff 20 xx 30"), "c100\n");
    EXPECT_EQ(run("h c000 d000 20 xx 30"), "c100\ncffe\n");

    // A pattern longer than the buffer is refused, not cut.
    std::string longer = "f 4000 4100";
    for (int i = 0; i < 257; i++) {
        longer += " 1";
    }
    // Differs from both the fill's 00 and the command's 1, so a partly executed fill would show.
    ram[0x4000] = 0x99;
    EXPECT_NE(run(longer.c_str()).find("ERROR -- Wrong syntax:"), std::string::npos);
    EXPECT_EQ(ram[0x4000], 0x99);
}

TEST_F(MonitorTest, NumberConversion)
{
    // The four lines are decimal, hex, octal and binary. The width follows the size: $41 prints 8
    // binary digits, $234 prints 12 and $1234 prints 16. For $234, 564 is octal 1064, padded to
    // seven digits.
    EXPECT_EQ(run("~ $41"), "+65\n$41\n0101\n01000001\n");
    EXPECT_EQ(run("~ $1234"), "+4660\n$1234\n0011064\n00010010 00110100\n");
    EXPECT_EQ(run("~ $234"), "+564\n$0234\n0001064\n0010 00110100\n");
}

TEST_F(MonitorTest, SaveAndLoadWithAndWithoutTheLoadAddress)
{
    const std::string prg = dir.file("p.prg");
    const std::string raw = dir.file("p.bin");
    for (unsigned int i = 0; i < 8; i++) {
        ram[0x2000 + i] = static_cast<uint8_t>(0xA0 + i);
    }
    EXPECT_EQ(run(("s \"" + prg + "\" 0 2000 2007").c_str()), "Saving file `" + prg + "'...\n");
    // The file starts with the load address $2000, low byte first. The explicit length is needed
    // because the first byte is 00, which would end a C string at once.
    EXPECT_EQ(read_file(prg), std::string("\x00\x20\xa0\xa1\xa2\xa3\xa4\xa5\xa6\xa7", 10));
    run(("bs \"" + raw + "\" 0 2000 2007").c_str());
    // bs writes the same data without the two address bytes.
    EXPECT_EQ(read_file(raw), read_file(prg).substr(2));

    struct {
        const char *command;
        const char *address;
        unsigned int at;
        const char *file;
    } cases[] = {
        {"l", "", 0x2000, "p.prg"},         // to the address in the file
        {"l", " 5000", 0x5000, "p.prg"},    // the header skipped, the data at the address
        {"bl", " 6000", 0x6000, "p.bin"},   // the whole file
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command + std::string(c.address));
        // Clears the saved bytes, so the case that loads back to $2000 cannot pass on what was
        // there before.
        std::fill(&ram[0x2000], &ram[0x2008], 0);
        const std::string name = dir.file(c.file);
        char want[128];
        // The end address printed is inclusive: 8 bytes from $2000 end at $2007.
        snprintf(want, sizeof(want), "Loading %s from %04X\nto %04X (8 bytes)\n", name.c_str(), c.at, c.at + 7);
        EXPECT_EQ(run((std::string(c.command) + " \"" + name + "\" 0" + c.address).c_str()), want);
        for (unsigned int i = 0; i < 8; i++) {
            EXPECT_EQ(ram[c.at + i], 0xA0 + i);
        }
    }

    // Four of the eight bytes fit, at $fffc to $ffff; the load stops there and reports the
    // shortened count.
    EXPECT_EQ(run(("bl \"" + raw + "\" 0 fffc").c_str()),
              "Loading " + raw + " from FFFC\nCrossing 64k boundary.\nto FFFF (4 bytes)\n");
    // A wrapped load would have put the file's fifth byte, $a4, here.
    EXPECT_EQ(ram[0x0000], 0x00);   // nothing wrapped round
    EXPECT_EQ(run(("bl \"" + raw + "\" 0").c_str()), "No LOAD address given.\n");
    EXPECT_EQ(run(("l \"" + dir.file("none") + "\" 0").c_str()), "Cannot open " + dir.file("none") + ".\n");
    EXPECT_EQ(run(("s \"" + prg + "\" 0 2007 2000").c_str()), "Start address must be below end address.\n");
    // A save that cannot be written leaves no file behind.
    const std::string cannot = dir.file("no/such/dir/x");
    EXPECT_EQ(run(("s \"" + cannot + "\" 0 2000 2007").c_str()),
              "Saving file `" + cannot + "'...\nCannot open " + cannot + ".\n");
}

TEST_F(MonitorTest, ScreenshotFormatOutsideTheFiveIsRefused)
{
    const std::string name = dir.file("s.img");
    // 5 is the first number past the list. The refusal has to come before the output file is
    // created.
    EXPECT_EQ(run(("scrsh \"" + name + "\" 5").c_str()), "Unknown screenshot format 5: 0 BMP, 1 PCX, 2 PNG, 3 GIF, 4 IFF.\n");
    EXPECT_FALSE(std::filesystem::exists(name));
}

// The state each stepping command leaves; what the steps then run on the
// CPU is MonitorMachine.StepsFromABreakpointStopRunExactlyWhatTheyCount.
TEST_F(MonitorTest, SteppingCommandsArmTheCallerAndLeave)
{
    // The nesting values expected below, 1 for n and 2 for ret, are those with a JSR at $c000,
    // where the fixture sets the PC.
    ram[0xC000] = 0x20;   // JSR at the PC
    struct {
        const char *line;
        const char *out;
        int count, next, nesting;
    } cases[] = {
        {"z", "", 1, 0, 0},
        {"step 3", "Stepping through the next 3 instruction(s).\n", 3, 0, 0},
        {"n 2", "Nexting through the next 2 instruction(s).\n", 2, 1, 1},
        {"ret", "", 1, 1, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        // Each command sets these again. Without the reset, a command that did nothing would pass
        // on the previous case's state.
        mon_state.exit_request = 0;
        mon_mask[e_comp_space] = 0;
        EXPECT_EQ(run(c.line), c.out);
        EXPECT_EQ(mon_state.step_count, c.count);
        EXPECT_EQ(mon_state.next_mode, c.next);
        EXPECT_EQ(mon_state.nesting, c.nesting);
        EXPECT_EQ(mon_mask[e_comp_space], MI_STEP);
        EXPECT_EQ(mon_state.exit_request, 1);
    }
    // Leaves no armed step in the monitor's global state when the test ends.
    mon_state.step_count = 0;
    mon_mask[e_comp_space] = 0;
}

TEST_F(MonitorTest, LabelsAreDefinedResolvedAndReplaced)
{
    EXPECT_EQ(run("al c000 .start"), "");
    // The second way to define a label: the name needs no dot, and the text after the semicolon is
    // dropped.
    EXPECT_EQ(run("loop = $c010 ; the main loop"), "");
    EXPECT_EQ(run("al c000 .entry"), "Warning: label(s) for address $c000 already exist.\n");
    EXPECT_EQ(run("al 1000 .pc"), "Error: .PC is a reserved label.\n");
    // Newest first. Two labels may share an address, so .start stays beside .entry in spite of the
    // warning.
    EXPECT_EQ(run("shl"), "$c000 .entry\n$c010 .loop\n$c000 .start\n");
    EXPECT_EQ(run("m .loop .loop").substr(0, 8), ">C:c010 ");
    run("a 2000 jmp .loop");
    EXPECT_EQ(std::string(reinterpret_cast<char *>(&ram[0x2000]), 3), "\x4c\x10\xc0");
    EXPECT_EQ(run("al 3000 .loop"), "Changing address of label .loop from $c010 to $3000\n");
    run("a 2000 jsr .loop");
    // The length is given because the middle byte is 00.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(&ram[0x2000]), 3), std::string("\x20\x00\x30", 3));
    // The disassembly names the labels it knows.
    run("al 2000 .here");
    EXPECT_EQ(run("d 2000 2000"), ".C:2000   .here:\n.C:2000   20 00 30   JSR .loop\n");
    EXPECT_EQ(run("dl .start"), "");
    EXPECT_EQ(run("dl .start"), "Symbol .start not found.\n");
    EXPECT_NE(run("m .start").find("Found an undefined label."), std::string::npos);
    // .PC reads the CPU.
    regs.pc = 0x4321;
    // .pc is looked up when the line runs, so it follows a change made directly in the register
    // record.
    EXPECT_EQ(run("m .pc .pc").substr(0, 8), ">C:4321 ");
}

TEST_F(MonitorTest, LabelFilesHoldLabelLinesOnly)
{
    const std::string name = dir.file("drive.lbl");
    run("al 11:0300 .buffer");
    run("al 11:0500 .code");
    run("al c000 .start");
    EXPECT_EQ(run(("sl 11: \"" + name + "\"").c_str()), "Saving symbol table to `" + name + "'...\n");
    // The file lists the labels oldest first, the reverse of shl. Loading it defines them in their
    // old order, so shl shows .code before .buffer again. .start belongs to another space and is
    // left out.
    EXPECT_EQ(read_file(name), "al 11:0300 .buffer\nal 11:0500 .code\n");
    mon_labels_clear_all();
    // The drive's labels come back to the drive, whatever the default space.
    EXPECT_EQ(run(("ll \"" + name + "\"").c_str()), "");
    EXPECT_EQ(run("shl 11:"), "$0500 .code\n$0300 .buffer\n");
    EXPECT_EQ(run("shl"), "");

    // A line that is no label definition is reported, never executed.
    std::ofstream(dir.file("mixed.lbl")) << "al C:1000 .one\nbreak 2000\nal 2000 .two\n";
    // "break 2000" would be a valid monitor command. It is skipped with a report, and the label on
    // the line after it is still read.
    EXPECT_EQ(run(("ll \"" + dir.file("mixed.lbl") + "\"").c_str()),
              "Line 2 of `" + dir.file("mixed.lbl") + "' is no label definition: ignored.\n");
    EXPECT_EQ(run("break"), "No breakpoints are set\n");
    EXPECT_EQ(run("shl"), "$2000 .two\n$1000 .one\n");

    // The last six are refused: an address above $ffff, a name without its dot, text after the
    // name, an unknown device number, another command word, and a name starting with a digit. An
    // address without a space prefix yields e_default_space, leaving the choice to the caller.
    struct {
        const char *line;
        int ok;
        MEMSPACE mem;
        unsigned int addr;
        const char *name;
    } cases[] = {
        {"al 8:1800 .via", 1, e_disk8_space, 0x1800, ".via"}, {"al $ff .zp", 1, e_default_space, 0xFF, ".zp"},
        {"  al\tC:1 ._x1  ", 1, e_comp_space, 1, "._x1"},    {"al 10000 .big", 0, 0, 0, ""},
        {"al 1000 start", 0, 0, 0, ""},                      {"al 1000 .a b", 0, 0, 0, ""},
        {"al 12:1000 .x", 0, 0, 0, ""},                       {"ald 1000 .x", 0, 0, 0, ""},
        {"al 1000 .9", 0, 0, 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        MEMSPACE mem = -1;
        unsigned int addr = 0;
        std::string label;
        ASSERT_EQ(mon_label_parse_line(c.line, &mem, &addr, &label), c.ok ? 0 : -1);
        if (c.ok) {
            EXPECT_EQ(mem, c.mem);
            EXPECT_EQ(addr, c.addr);
            EXPECT_EQ(label, c.name);
        }
    }
}

TEST_F(MonitorTest, RecordedLinesPlayBack)
{
    const std::string name = dir.file("cmds.mon");
    const std::string out = session({"rec \"" + name + "\"", "> 2000 7", "m 2000 2000", "stop", "x"});
    EXPECT_NE(out.find("Closed file " + name + ".\n"), std::string::npos) << out;
    // A line is recorded before it takes effect, so "stop" is in the file; "rec" and the later "x"
    // are not.
    EXPECT_EQ(read_file(name), "> 2000 7\nm 2000 2000\nstop\n");
    EXPECT_EQ(run("stop"), "No file is currently being recorded.\n");
    EXPECT_EQ(run(("rec \"" + dir.file("no/dir") + "\"").c_str()), "Cannot create `" + dir.file("no/dir") + "'.\n");

    // The session already stored 7 here; clearing it makes the later 7 proof of the playback.
    ram[0x2000] = 0;
    run(("pb \"" + name + "\"").c_str());
    mon_playback_queued();
    EXPECT_EQ(ram[0x2000], 7);
}

TEST_F(MonitorTest, PlaybackNestsEightDeepAndSkipsOverLongLines)
{
    const std::string self = dir.file("self.mon");
    // Each level dumps one line and then plays the same file again, so the dumps count the levels:
    // eight succeed and the ninth is refused.
    std::ofstream(self) << "m 3000 3000\npb \"" << self << "\"\n";
    mon_take_output();
    run(("pb \"" + self + "\"").c_str());
    mon_playback_queued();
    const std::string out = mon_take_output();
    size_t shown = 0;
    for (size_t p = out.find(">C:3000"); p != std::string::npos; p = out.find(">C:3000", p + 1)) {
        shown++;
    }
    EXPECT_EQ(shown, 8u) << out;
    EXPECT_NE(out.find("Playback for `" + self + "' failed (recursion > 8).\n"), std::string::npos) << out;

    const std::string longer = dir.file("long.mon");
    // The first line has 309 characters. Cutting it at 255 would store 1 at $4000, so the
    // unchanged 0 shows that the whole line was dropped, while the next one still runs.
    std::ofstream(longer) << "> 4000 1" << std::string(300, ' ') << "2\n> 4001 3\n";
    ram[0x4000] = 0;
    run(("pb \"" + longer + "\"").c_str());
    mon_playback_queued();
    EXPECT_NE(mon_take_output().find("a line longer than 255 characters is skipped"), std::string::npos);
    EXPECT_EQ(ram[0x4000], 0);
    EXPECT_EQ(ram[0x4001], 3);
}

namespace {

// The index in this list is the bank number, so "io" is 1; the null entry ends both the listing
// and the search.
const char *bank_names[] = {"ram", "io", nullptr};
const char **bank_list(void) { return bank_names; }
int bank_by_name(const char *name)
{
    for (int i = 0; bank_names[i] != nullptr; i++) {
        if (strcmp(name, bank_names[i]) == 0) {
            return i;
        }
    }
    return -1;
}

} // namespace

TEST_F(MonitorTest, BanksBacktraceAndDisplays)
{
    EXPECT_EQ(run("bank"), "Banks not available in this memspace\n");
    // The hooks can be added after mon_init because the monitor works on this same interface
    // record.
    mi.get_bank_list = bank_list;
    mi.get_bank_by_name = bank_by_name;
    EXPECT_EQ(run("bank"), "Available banks (some may be equivalent to others):\nram\tio\t\n");
    EXPECT_EQ(run("bank io"), "");
    EXPECT_EQ(mi.current_bank, 1);
    EXPECT_EQ(run("bank rom"), "Unknown bank name `rom'\n");
    mi.current_bank = 0;

    // Two JSRs on the stack, then a return address that no JSR pushed.
    regs.sp = 0xF9;
    // SP is $f9, so the first return address lies at $01fa, low byte first. A JSR pushes the
    // address of its own last byte, so $c012 means a JSR at $c010 and $c105 one at $c103. The
    // final $0000 points back to $fffe, which holds fe and not 20, and the walk ends.
    const uint8_t stack[] = {0x12, 0xC0, 0x05, 0xC1, 0x00, 0x00};
    std::copy(std::begin(stack), std::end(stack), &ram[0x1FA]);
    ram[0xC010] = 0x20;
    ram[0xC103] = 0x20;
    EXPECT_EQ(run("bt"), "(0) c010\n(1) c103\n");

    const uint8_t text[] = {0x48, 0x49, 0x21, 0x48};   // PETSCII "HI!H"
    std::copy(std::begin(text), std::end(text), &ram[0x3000]);
    const uint8_t codes[] = {8, 9, 33, 0x88};          // the same as screen codes, the last reversed
    std::copy(std::begin(codes), std::end(codes), &ram[0x3100]);
    const std::string petscii = run("i 3000 3003");
    const std::string screen = run("ii 3100 3103");
    EXPECT_EQ(petscii.substr(0, 8), ">C:3000 ");
    // The first eight characters are skipped because the addresses differ. The reversed code $88
    // prints like a plain 8.
    EXPECT_EQ(petscii.substr(8), screen.substr(8)) << petscii << screen;
    EXPECT_EQ(petscii.substr(8), "hi!h\n");

    ram[0x2000] = 0x81;
    ram[0x2001] = 0x3C;
    const std::string chars = run("mc 2000 2001");
    // One byte per row, highest bit on the left: $81 is 10000001, so both ends are set.
    EXPECT_EQ(chars, ">C:2000 81  *......*\n>C:2001 3c  ..****..\n");
    const std::string sprite = run("ms 2000");
    // A sprite row takes three bytes; the third, $02, is the fill value at $2002. With 21 rows the
    // display covers 63 bytes.
    EXPECT_EQ(sprite.substr(0, 43), ">C:2000 81 3c 02  *......*..****........*.\n");
    EXPECT_EQ(std::count(sprite.begin(), sprite.end(), '\n'), 21);
}
