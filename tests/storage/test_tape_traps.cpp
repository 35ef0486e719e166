// The tape layer on the whole machine with the test ROM kit: the KERNAL
// tape traps finding headers and receiving files from a T64 (called at
// their ROM sites, so the traps run as the CPU meets them), the end-of-tape
// header, the STOP key, truncated files, the attach rules for the traps and
// the sense switch, and the tape part of a snapshot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "core/archdep.h"
#include "core/snapshot.h"
#include "machine/c64.h"
#include "machine/c64mem.h"
#include "machine/machine_env.h"
#include "machine/maincpu.h"
#include "machine/traps.h"
#include "storage/datasette.h"
#include "storage/t64.h"
#include "storage/tap.h"
#include "storage/tape.h"
#include "tape_test.h"

namespace {

using namespace storage_test;
using namespace tape_test;

// $033C is the KERNAL's usual tape buffer. Tests that do not pass another address to find_header
// read the found header here.
constexpr uint16_t buffer_addr = 0x033C;

// Runs the steps at checkpoints 3000 cycles apart from the first one, with
// the registers exported.
void run_steps(std::vector<std::function<void()>> steps)
{
    // Captured by reference, so the count lasts from one checkpoint to the next.
    size_t next = 0;
    machine_env::run(30000, [&]() -> uint32_t {
        // The run ends one checkpoint after the last step, so with three steps the callback is
        // entered four times. Code started by a step has 3000 cycles before the next step looks at
        // its result.
        if (next == steps.size()) {
            return 0;
        }
        steps[next++]();
        return maincpu_clk + 3000;
    });
}

// Calls a KERNAL routine as a JSR from a loop at $C000 would.
void call(uint16_t addr)
{
    // The CPU circles here once the called routine returns, so registers and memory hold still
    // until the next step reads them.
    memcpy(&c64mem_ram[0xC000], "\x4C\x00\xC0", 3);    // JMP $C000
    // RTS adds one to the address it pulls, so $BFFF is pushed to come back at $C000. The high
    // byte goes first, as JSR pushes it.
    c64mem_ram[0x100 + maincpu_regs.sp--] = 0xBF;
    c64mem_ram[0x100 + maincpu_regs.sp--] = 0xFF;
    maincpu_regs.pc = addr;
}

// keys: the number of codes waiting in the keyboard buffer.
void find_header(uint16_t buffer = buffer_addr, uint8_t keys = 0)
{
    c64mem_ram[0xC6] = keys;
    // $B2/$B3 is the KERNAL's pointer to the tape buffer, low byte first. The trap puts the header
    // wherever it points.
    c64mem_ram[0xB2] = static_cast<uint8_t>(buffer);
    c64mem_ram[0xB3] = static_cast<uint8_t>(buffer >> 8);
    // The status at $90 and the load/verify flag at $93 start nonzero, so a zero found afterwards
    // was written by the call.
    c64mem_ram[0x90] = 0xFF;
    c64mem_ram[0x93] = 0xFF;
    // A nonzero saved IRQ vector lets the test see that the trap clears it.
    c64mem_ram[0x29F] = 0xAA;
    c64mem_ram[0x2A0] = 0xAA;
    call(0xF72F);
}

// Receives into start up to but not including end, the form in which the header gives its end
// address. X holds the command, $0E being the load.
void receive(uint16_t start, uint16_t end, uint8_t x = 0x0E)
{
    c64mem_ram[0xC1] = static_cast<uint8_t>(start);
    c64mem_ram[0xC2] = static_cast<uint8_t>(start >> 8);
    c64mem_ram[0xAE] = static_cast<uint8_t>(end);
    c64mem_ram[0xAF] = static_cast<uint8_t>(end >> 8);
    // Bit 0 is set beforehand to show that the trap ORs its result into the status: end of file
    // gives $01 | $40 = $41, a short file $01 | $10 = $11.
    c64mem_ram[0x90] = 0x01;
    maincpu_regs.x = x;
    // Both flags go in set, so finding them clear afterwards proves that the trap cleared them.
    maincpu_regs.p |= P_CARRY | P_INTERRUPT;
    call(0xF8A1);
}

// After find_header, carry set means that STOP broke off the search. An end-of-tape header comes
// back with carry clear, so the type byte in the buffer has to be checked as well.
bool carry() { return (maincpu_regs.p & P_CARRY) != 0; }

// Returns the full path. The caller keeps the string for as long as a step may still use its
// c_str().
std::string write_temp(test_support::temp_dir &tmp, const std::string &name, const bytes &content)
{
    std::string p = tmp.file(name);
    write_file(p, content);
    return p;
}

// Each step starts one KERNAL call and the next step checks it, so the order of the steps is the
// test: find the header, receive with the addresses it gave, receive with another command, detach.
TEST(TapeTraps, HeaderAndFileComeFromTheT64)
{
    machine_env::run_in_child([] {
        machine_env::rom_dir_t roms;
        test_support::temp_dir tmp{"tape"};
        ASSERT_EQ(machine_env::boot(roms.dir), 0);
        bytes data = pattern(300, 7);
        // The directory has room for two entries with one in use, and the used one comes second.
        // The search has to pass the free entry instead of stopping after the first slot.
        std::string t64 = write_temp(tmp, "a.t64", t64_file({{0, 0, {}, ""}, {1, 0xC100, data, "HELLO"}}, 2, 1));
        ASSERT_EQ(tape_image_attach(1, t64.c_str()), 0);
        run_steps({
            [] {
                // Bit 4 of the processor port is the cassette sense line, and low means that a key
                // is pressed.
                EXPECT_EQ(c64mem_read(0x01) & 0x10, 0) << "the sense switch is pressed for a T64";
                find_header();
            },
            [] {
                const uint8_t *h = &c64mem_ram[buffer_addr];
                // Entry type 1 of the T64 becomes tape header type 3, a program loaded at its own
                // address.
                EXPECT_EQ(h[0], 3);
                EXPECT_EQ(h[1] | (h[2] << 8), 0xC100);
                // The end address is one past the last byte: $C100 + 300 = $C22C.
                EXPECT_EQ(h[3] | (h[4] << 8), 0xC100 + 300);
                EXPECT_EQ(memcmp(h + 5, "HELLO           ", 16), 0);
                EXPECT_EQ(c64mem_ram[0x90], 0);
                EXPECT_EQ(c64mem_ram[0x93], 0);
                EXPECT_EQ(c64mem_ram[0x29F], 0);   // the saved IRQ vector is restored
                EXPECT_EQ(c64mem_ram[0x2A0], 0);
                EXPECT_FALSE(carry());
                // The return address pushed by call() was used, so the CPU is back in its loop.
                EXPECT_EQ(maincpu_regs.pc & 0xFF00, 0xC000);
                receive(0xC100, 0xC100 + 300);
            },
            [&] {
                EXPECT_EQ(bytes(&c64mem_ram[0xC100], &c64mem_ram[0xC100 + 300]), data);
                EXPECT_EQ(c64mem_ram[0x90], 0x41);  // end of file ORed in
                EXPECT_FALSE(carry());
                EXPECT_EQ(maincpu_regs.p & P_INTERRUPT, 0);
                // With $0C in X the status still gets its end-of-file bit, as the next step checks
                // after receive() has put $90 back to $01.
                receive(0xC100, 0xC100 + 10, 0x0C);  // not the load command
            },
            [] {
                EXPECT_EQ(c64mem_ram[0x90], 0x41);
                tape_image_detach(1);
                EXPECT_EQ(c64mem_read(0x01) & 0x10, 0x10);
            },
        });
    });
}

// Three searches share one buffer: without a tape, with STOP waiting, and with a tape that has no
// entry of type 1. The first and the last end alike, with header type 5 and carry clear.
TEST(TapeTraps, EndOfTapeHeaderAndTheStopKey)
{
    machine_env::run_in_child([] {
        machine_env::rom_dir_t roms;
        test_support::temp_dir tmp{"tape"};
        ASSERT_EQ(machine_env::boot(roms.dir), 0);
        std::string no_normal = write_temp(tmp, "n.t64", t64_file({{2, 0x0801, pattern(4, 1), "SKIPPED"}}, 1, 1));
        run_steps({
            [] { find_header(); },
            [] {
                EXPECT_EQ(c64mem_ram[buffer_addr], 5) << "no tape";
                EXPECT_FALSE(carry());
                // The STOP code sits behind another key, so a look at the first waiting code alone
                // would miss it.
                c64mem_ram[0x277] = 'A';
                c64mem_ram[0x278] = 3;                // STOP waiting in the keyboard buffer
                find_header(buffer_addr, 2);
            },
            [&] {
                EXPECT_TRUE(carry());
                // A failed ASSERT leaves just this lambda. The steps after it still run.
                ASSERT_EQ(tape_image_attach(1, no_normal.c_str()), 0);
                // The 5 from the first search is wiped, so the 5 checked in the next step must
                // come from this one.
                c64mem_ram[buffer_addr] = 0;
                find_header(buffer_addr, 1);          // the STOP code is past the count
            },
            [] {
                EXPECT_FALSE(carry());
                EXPECT_EQ(c64mem_ram[buffer_addr], 5) << "no entry of type 1";
            },
        });
    });
}

TEST(TapeTraps, ShortAndBackwardFilesAndAWrappingBuffer)
{
    machine_env::run_in_child([] {
        machine_env::rom_dir_t roms;
        test_support::temp_dir tmp{"tape"};
        ASSERT_EQ(machine_env::boot(roms.dir), 0);
        bytes f = t64_file({{1, 0xC100, pattern(100, 3), "TRUNCATED"}}, 1, 1);
        // 40 of the 100 data bytes are cut off, which leaves 60, while the directory entry still
        // promises 100.
        f.resize(f.size() - 40);
        std::string cut = write_temp(tmp, "cut.t64", f);
        ASSERT_EQ(tape_image_attach(1, cut.c_str()), 0);
        run_steps({
            [] { find_header(0xFFF8); },
            [] {
                // The header's 21 bytes run over the end of memory into page 0.
                EXPECT_EQ(c64mem_ram[0xFFF8], 3);
                // The name starts at offset 5, so $FFF8 + 5 = $FFFD. Three letters fit below the
                // end of memory and the fourth lands at $0000.
                EXPECT_EQ(memcmp(&c64mem_ram[0xFFFD], "TRU", 3), 0);
                EXPECT_EQ(memcmp(&c64mem_ram[0x0000], "NCATED", 6), 0);
                // The filler shows where loading stops: the 60 bytes there are fill $C100 to
                // $C13B, and the rest of the page stays $EE.
                memset(&c64mem_ram[0xC100], 0xEE, 0x100);
                receive(0xC100, 0xC100 + 100);
            },
            [] {
                EXPECT_EQ(c64mem_ram[0x90], 0x11) << "a short file ends with status $10";
                EXPECT_EQ(c64mem_ram[0xC100 + 59], pattern(100, 3)[59]);
                EXPECT_EQ(c64mem_ram[0xC100 + 60], 0xEE);
                // The first receive read the file to its end. Going back to the start and on to
                // the next file makes its data available again, so the unchanged memory below is
                // due to the addresses and not to a used-up file.
                tape_seek_start(tape_image_dev1);
                tape_seek_to_next_file(tape_image_dev1, 0);
                // $C180 still holds the filler, being beyond the 60 bytes loaded before.
                receive(0xC180, 0xC100);            // end below start
            },
            [] {
                EXPECT_EQ(c64mem_ram[0x90], 0x11);
                EXPECT_EQ(c64mem_ram[0xC180], 0xEE) << "nothing is loaded";
            },
        });
    });
}

// The traps are out just while a TAP is attached. The test goes through the changes between kinds
// of tape and reads the ROM byte at the trap site after each.
TEST(TapeTraps, TapAttachTakesTheTrapsOutAndDetachPutsThemBack)
{
    machine_env::run_in_child([] {
        machine_env::rom_dir_t roms;
        test_support::temp_dir tmp{"tape"};
        ASSERT_EQ(machine_env::boot(roms.dir), 0);
        tap_writer w;
        w.leader(100);
        std::string tap = write_temp(tmp, "a.tap", w.file());
        std::string t64 = write_temp(tmp, "a.t64", t64_file({{1, 0x0801, pattern(4, 1), "P"}}, 1, 1));
        // The trap ROM array starts at $E000, so the site $F72F is at offset $172F.
        auto site = [] { return c64mem_kernal_trap_rom[0xF72F - 0xE000]; };

        EXPECT_EQ(site(), TRAP_OPCODE);
        ASSERT_EQ(tape_image_attach(1, tap.c_str()), 0);
        // $20 is the opcode of JSR, the ROM's own byte at both sites. Seeing it means that the
        // KERNAL routine itself will run.
        EXPECT_EQ(site(), 0x20);
        EXPECT_EQ(c64mem_kernal_trap_rom[0xF8A1 - 0xE000], 0x20);
        EXPECT_EQ(tape_tap_attached(), 1);
        ASSERT_EQ(tape_image_attach(1, t64.c_str()), 0);   // replaces the TAP
        EXPECT_EQ(site(), TRAP_OPCODE);
        EXPECT_EQ(tape_tap_attached(), 0);
        ASSERT_EQ(tape_image_attach(1, t64.c_str()), 0);
        EXPECT_EQ(site(), TRAP_OPCODE);
        ASSERT_EQ(tape_image_attach(1, tap.c_str()), 0);
        EXPECT_EQ(tape_image_detach(1), 0);
        EXPECT_EQ(site(), TRAP_OPCODE);

        // A file that opens as neither keeps the tape that is in.
        ASSERT_EQ(tape_image_attach(1, t64.c_str()), 0);
        // 100 bytes of $41 have neither a TAP nor a T64 magic.
        std::string junk = write_temp(tmp, "junk", bytes(100, 0x41));
        EXPECT_EQ(tape_image_attach(1, junk.c_str()), -1);
        EXPECT_STREQ(tape_image_dev1->name, t64.c_str());
        EXPECT_EQ(tape_image_attach(2, t64.c_str()), -1);
        EXPECT_EQ(tape_image_detach(2), -1);
    });
}

// The datasette's flux changes on the whole machine: CIA1's FLAG input
// interrupts the CPU, whose handler in the test KERNAL counts them at $A2.
// A gap of 250,000 cycles, delivered in pieces, brings one pulse only.
TEST(DatasetteMachine, LongGapGivesOneFlagPulse)
{
    machine_env::run_in_child([] {
        machine_env::rom_dir_t roms;
        test_support::temp_dir tmp{"tape"};
        ASSERT_EQ(machine_env::boot(roms.dir), 0);
        tap_writer w;
        // A zero byte is followed by a cycle count of three bytes, low byte first: $03D090 =
        // 250,000.
        w.pulses = {0x30, 0x00, 0x90, 0xD0, 0x03, 0x30, 0x30, 0x30};   // 385, 250,000, 385 ...
        std::string tap = write_temp(tmp, "gap.tap", w.file());
        ASSERT_EQ(tape_image_attach(1, tap.c_str()), 0);
        // Zero marks the first checkpoint, which sets up the tape. Later it holds the clock at
        // which the first pulse is expected.
        uint32_t first = 0;
        // Looks are placed 300 cycles to either side of an expected pulse. The pulses are 385
        // cycles apart outside the gap, so a look 300 after one is still 85 before the next. The
        // three looks inside the gap must all find the count at 2.
        const struct {
            uint32_t after_first;
            int pulses;
        } looks[] = {
            {385 + 300, 2},           {385 + 100000 + 300, 2}, {385 + 200000 + 300, 2},
            {385 + 250000 - 300, 2},  {385 + 250000 + 300, 3}, {385 + 250000 + 385 + 300, 4},
        };
        size_t next = 0;
        // The motor the KERNAL switched off at its start has stopped by then.
        machine_env::run(100000, [&]() -> uint32_t {
            if (first == 0) {
                // With bit 7 clear, a write to the CIA's interrupt mask switches off the sources
                // whose bits are set. With bit 7 set, as in the next store, it switches them on.
                c64mem_store(0xDC0D, 0x01);   // timer A no longer interrupts
                c64mem_store(0xDC0D, 0x90);   // FLAG does
                c64mem_ram[0xA2] = 0;
                datasette_control(DATASETTE_CONTROL_START);
                datasette_set_motor(1);
                // The first pulse is expected 32,000 cycles after the motor is switched on, and
                // all looks are counted from there.
                first = maincpu_clk + 32000;
                return first + looks[0].after_first;
            }
            EXPECT_EQ(c64mem_ram[0xA2], looks[next].pulses) << looks[next].after_first;
            if (++next == std::size(looks)) {
                return 0;
            }
            return first + looks[next].after_first;
        });
        // Without this check, a run that ended early would pass with looks not taken.
        EXPECT_EQ(next, std::size(looks));
    });
}

// The directory may hold other files too, so only the difference between two calls means
// something. If it cannot be opened, the count is 0.
size_t temp_files()
{
    size_t n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(archdep_temp_directory(), ec);
         !ec && it != std::filesystem::directory_iterator(); ++it) {
        n++;
    }
    return n;
}

// Plays a TAP for a while, writes a snapshot, takes the tape out and reads the snapshot back. The
// tape then runs from a temporary copy, which lasts as long as it is attached.
TEST(TapeSnapshot, EmbeddedTapComesBackWithItsStateAndItsCopyGoesOnDetach)
{
    machine_env::run_in_child([] {
        machine_env::rom_dir_t roms;
        test_support::temp_dir tmp{"tape"};
        ASSERT_EQ(machine_env::boot(roms.dir), 0);
        bytes pulses(3000, 0x30);
        tap_writer w;
        w.pulses = pulses;
        bytes file = w.file();
        std::string tap = write_temp(tmp, "play.tap", file);
        std::string snap = tmp.file("s.sna");
        ASSERT_EQ(tape_image_attach(1, tap.c_str()), 0);
        int position = 0, units = 0;
        // The snapshot step comes 13 steps after the motor start, about 39,000 cycles, so the tape
        // has moved on by then and its position is not 0.
        run_steps({
            [] {
                datasette_control(DATASETTE_CONTROL_START);
                datasette_set_motor(1);
            },
            [] {}, [] {}, [] {}, [] {}, [] {}, [] {}, [] {}, [] {}, [] {}, [] {}, [] {}, [] {},
            [&] {
                tap_t *t = static_cast<tap_t *>(tape_image_dev1->data);
                // Position and counter are read in the same step that writes the snapshot, so no
                // cycle passes between them and the saved state.
                position = t->current_file_seek_position;
                units = t->cycle_counter;
                ASSERT_GT(position, 0);
                ASSERT_EQ(c64_snapshot_write(snap.c_str(), 0, 1, 0), 0);
            },
        });
        // With the tape out, what is attached after the read can only have come from the snapshot.
        // The file count is taken here too, before a copy exists.
        ASSERT_EQ(tape_image_detach(1), 0);
        size_t before = temp_files();
        ASSERT_EQ(c64_snapshot_read(snap.c_str(), 0), 0);
        ASSERT_TRUE(tape_tap_attached());
        EXPECT_NE(std::string(tape_image_dev1->name), tap);
        EXPECT_EQ(read_file(tape_image_dev1->name), file);
        tap_t *t = static_cast<tap_t *>(tape_image_dev1->data);
        EXPECT_EQ(t->current_file_seek_position, position);
        EXPECT_EQ(t->cycle_counter, units);
        EXPECT_EQ(t->mode, DATASETTE_CONTROL_START);
        EXPECT_EQ(temp_files(), before + 1);
        ASSERT_EQ(tape_image_detach(1), 0);
        EXPECT_EQ(temp_files(), before) << "the private copy is removed with the tape";
    });
}

// A snapshot with a single module, read by the tape reader directly, since a full machine read
// would need the other modules as well.
TEST(TapeSnapshot, ImageSizeBeyondItsModuleIsRefused)
{
    machine_env::run_in_child([] {
        machine_env::rom_dir_t roms;
        test_support::temp_dir tmp{"tape"};
        ASSERT_EQ(machine_env::boot(roms.dir), 0);
        std::string snap = tmp.file("bad.sna");
        snapshot_t *s = snapshot_create(snap.c_str(), 1, 0, "C64");
        ASSERT_NE(s, nullptr);
        snapshot_module_t *m = snapshot_module_create(s, "TAPIMAGE", 1, 0);
        ASSERT_NE(m, nullptr);
        // The module announces 100,000 bytes of image, but just 30 follow.
        snapshot_module_write_dword(m, 100000);
        // The bytes begin with a proper TAP magic, so the wrong size is what is left to refuse.
        const uint8_t some[30] = {'C', '6', '4', '-', 'T', 'A', 'P', 'E', '-', 'R', 'A', 'W'};
        snapshot_module_write_byte_array(m, some, sizeof some);
        snapshot_module_close(m);
        ASSERT_EQ(snapshot_close(s), 0);
        size_t before = temp_files();
        uint8_t major, minor;
        s = snapshot_open(snap.c_str(), &major, &minor, "C64");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(tape_snapshot_read_module(s), -1);
        snapshot_close(s);
        EXPECT_EQ(temp_files(), before);
        EXPECT_EQ(tape_image_dev1->name, nullptr);
    });
}


// The file with the body of module `name` cut to half: its reader refuses it.
bytes cut_module(bytes file, const char *name)
{
    // Modules follow one another after the file's magic, two version bytes and the machine name.
    size_t at = SNAPSHOT_MAGIC_LEN + 2 + SNAPSHOT_MACHINE_NAME_LEN;
    while (at + SNAPSHOT_MODULE_HEADER_SIZE <= file.size()) {
        uint8_t *h = file.data() + at;
        // The size is four bytes, low byte first, after 16 bytes of name and two of version. It
        // includes the header, so adding it leads to the next module.
        const size_t size = h[18] | h[19] << 8 | h[20] << 16 | static_cast<size_t>(h[21]) << 24;
        if (strncmp(reinterpret_cast<const char *>(h), name, 16) == 0) {
            // The header stays whole and half of the body goes: a module of 122 bytes with a
            // header of 22 keeps 22 + 50 = 72.
            const size_t keep = SNAPSHOT_MODULE_HEADER_SIZE + (size - SNAPSHOT_MODULE_HEADER_SIZE) / 2;
            // Erasing moves the later bytes down without reallocating, and h points before the
            // erased part, so it can still be used to write the new size. With that size the
            // modules behind stay reachable.
            file.erase(file.begin() + static_cast<long>(at + keep), file.begin() + static_cast<long>(at + size));
            for (int i = 0; i < 4; i++) {
                h[18 + i] = static_cast<uint8_t>(keep >> (8 * i));
            }
            return file;
        }
        at += size;
    }
    // The test is marked as failed but goes on, with the file unchanged.
    ADD_FAILURE() << "no module " << name;
    return file;
}

// What the user sees of the tape that is in: its file, its kind, where it
// stands and whether the KERNAL's traps are in.
struct tape_state_t {
    // An empty name with type -1 stands for no tape.
    std::string name;
    int type = -1;
    int position = 0, counter = 0, mode = 0;
    uint8_t trap_site = 0;
    bool operator==(const tape_state_t &) const = default;
};

tape_state_t tape_state(void)
{
    tape_state_t st;
    // Read before the early return, as the traps have a state without a tape too.
    st.trap_site = c64mem_kernal_trap_rom[0xF72F - 0xE000];
    if (tape_image_dev1->name == nullptr) {
        return st;
    }
    st.name = tape_image_dev1->name;
    st.type = tape_image_dev1->type;
    if (st.type == TAPE_TYPE_TAP) {
        const tap_t *t = static_cast<const tap_t *>(tape_image_dev1->data);
        st.position = t->current_file_seek_position;
        st.counter = t->cycle_counter;
        st.mode = t->mode;
    } else {
        const t64_t *t = static_cast<const t64_t *>(tape_image_dev1->data);
        // For a T64, position holds the number of the entry and counter the place within its data.
        // The mode stays 0.
        st.position = t->current_file_number;
        st.counter = t->current_file_seek_position;
    }
    return st;
}

// A snapshot refused after its tape part was read (its own embedded TAP
// attached by then, or the tape taken out because it had none) leaves the
// tape that was in, where it stood, and no copy of the snapshot's tape.
TEST(TapeSnapshot, ARefusedSnapshotLeavesTheTapeThatWasIn)
{
    machine_env::run_in_child([] {
        machine_env::rom_dir_t roms;
        test_support::temp_dir tmp{"tape"};
        ASSERT_EQ(machine_env::boot(roms.dir), 0);
        tap_writer w;
        w.pulses = bytes(3000, 0x30);
        const std::string theirs = write_temp(tmp, "theirs.tap", w.file());
        w.pulses = bytes(2000, 0x42);
        const std::string mine = write_temp(tmp, "mine.tap", w.file());
        // Two entries, so that the T64 can stand on the second and a return to the first would be
        // noticed.
        const std::string t64 = write_temp(tmp, "mine.t64", t64_file({{1, 0x0801, pattern(4, 1), "A"},
                                                                      {1, 0x0900, pattern(8, 2), "B"}}, 2, 2));
        const std::string with_tape = tmp.file("with.sna"), without_tape = tmp.file("without.sna"),
                          bad = tmp.file("bad.sna");
        // Written before a tape is attached, so reading it takes out whatever tape is in.
        ASSERT_EQ(c64_snapshot_write(without_tape.c_str(), 0, 1, 0), 0);
        ASSERT_EQ(tape_image_attach(1, theirs.c_str()), 0);
        run_steps({
            [] {
                datasette_control(DATASETTE_CONTROL_START);
                datasette_set_motor(1);
            },
            [] {}, [] {}, [] {},
            [&] { ASSERT_EQ(c64_snapshot_write(with_tape.c_str(), 0, 1, 0), 0); },
        });
        const bytes taken = read_file(with_tape);
        const char tapimage[] = "TAPIMAGE";
        // Makes sure that the snapshot really carries a TAP, as the first two cases depend on it.
        ASSERT_NE(std::search(taken.begin(), taken.end(), tapimage, tapimage + 8), taken.end());

        // The module named last is the one cut short, which sets how far the read gets before it
        // is refused.
        const struct {
            const char *what;
            std::string snapshot;
            const char *refused;
        } cases[] = {
            {"own tape, refused at its deck", with_tape, "DATASETTE"},
            {"own tape, refused at the keyboard", with_tape, "KEYBOARD"},
            {"no tape, refused at the keyboard", without_tape, "KEYBOARD"},
        };
        // The tapes that may be in beforehand: none, a T64 on its second entry and a TAP that is
        // playing. Each function replaces what the previous round left.
        const std::function<void()> put_in[] = {
            [] { tape_image_detach(1); },
            [&] {
                ASSERT_EQ(tape_image_attach(1, t64.c_str()), 0);
                tape_seek_to_file(tape_image_dev1, 1);
            },
            [&] {
                ASSERT_EQ(tape_image_attach(1, mine.c_str()), 0);
                datasette_control(DATASETTE_CONTROL_START);
                datasette_set_motor(1);
            },
        };
        for (const auto &c : cases) {
            write_file(bad, cut_module(read_file(c.snapshot), c.refused));
            for (size_t i = 0; i < std::size(put_in); i++) {
                SCOPED_TRACE(std::string(c.what) + ", tape in: " + std::to_string(i));
                put_in[i]();
                // The machine runs on for a while, so a playing tape is compared at a place it
                // reached by itself.
                run_steps({[] {}, [] {}});
                // Taken with the machine halted, and nothing runs before the comparison, so even
                // the cycle counter has to match exactly.
                const tape_state_t before = tape_state();
                const size_t files = temp_files();
                EXPECT_EQ(c64_snapshot_read(bad.c_str(), 0), -1);
                EXPECT_TRUE(tape_state() == before) << "tape in: " << tape_state().name;
                // An equal count shows that the copy made for the refused snapshot's tape is gone
                // again.
                EXPECT_EQ(temp_files(), files);
            }
        }
    });
}

} // namespace
