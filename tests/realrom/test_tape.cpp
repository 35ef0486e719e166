// Tape on the real KERNAL: a TAP that the test encodes itself from a
// program (the KERNAL's own format: leader, countdown, block, checksum and
// the block's repeat, as pulse lengths of a TAP file) loads through the
// datasette, the KERNAL's tape routines reading CIA1's FLAG line; SAVE
// records a new TAP that loads back the same bytes; a T64 loads through
// the tape traps.
#include <cstdint>
#include <string>
#include <vector>

#include "machine/keyboard.h"
#include "realrom/realrom.h"
#include "realrom/session.h"
#include "storage/datasette.h"
#include "storage/tapeimage.h"

namespace {

// Pulse lengths in TAP units of 8 cycles: the KERNAL writes short, medium
// and long pulses of 352, 512 and 672 cycles; these sit in their classes.
constexpr uint8_t SHORT = 0x30;
constexpr uint8_t MEDIUM = 0x42;
constexpr uint8_t LONG = 0x56;

struct tap_writer_t {
    std::vector<uint8_t> pulses;

    void bit(int b)
    {
        pulses.push_back(b ? MEDIUM : SHORT);
        pulses.push_back(b ? SHORT : MEDIUM);
    }
    // A byte: the new-data marker, eight bits from the lowest, odd parity.
    void byte(uint8_t v)
    {
        pulses.push_back(LONG);
        pulses.push_back(MEDIUM);
        int parity = 1;
        for (int i = 0; i < 8; i++) {
            bit((v >> i) & 1);
            parity ^= (v >> i) & 1;
        }
        bit(parity);
    }
    void shorts(int n) { pulses.insert(pulses.end(), static_cast<size_t>(n), SHORT); }
    // A block as the KERNAL records it: leader, then the block twice, the
    // first copy after the countdown $89-$81, the repeat after $09-$01,
    // each with its XOR checksum and the end-of-data marker.
    void block(const std::vector<uint8_t> &data, int leader)
    {
        shorts(leader);
        for (int copy = 0; copy < 2; copy++) {
            for (int c = 9; c >= 1; c--) {
                byte(static_cast<uint8_t>(c | (copy == 0 ? 0x80 : 0)));
            }
            uint8_t check = 0;
            for (uint8_t v : data) {
                byte(v);
                check ^= v;
            }
            byte(check);
            pulses.push_back(LONG);
            pulses.push_back(SHORT);
            shorts(copy == 0 ? 79 : 78);
        }
    }
    // A pause of that many cycles (a version 1 long pulse).
    void pause(uint32_t cycles)
    {
        pulses.push_back(0);
        pulses.push_back(static_cast<uint8_t>(cycles));
        pulses.push_back(static_cast<uint8_t>(cycles >> 8));
        pulses.push_back(static_cast<uint8_t>(cycles >> 16));
    }
    std::vector<uint8_t> file(void) const
    {
        std::vector<uint8_t> f = {'C', '6', '4', '-', 'T', 'A', 'P', 'E', '-', 'R', 'A', 'W', 1, 0, 0, 0};
        const uint32_t n = static_cast<uint32_t>(pulses.size());
        for (int i = 0; i < 4; i++) {
            f.push_back(static_cast<uint8_t>(n >> (8 * i)));
        }
        f.insert(f.end(), pulses.begin(), pulses.end());
        return f;
    }
};

// A program file on tape: the header block (type 1, a relocatable
// program; start and end; the name padded with blanks to 192 bytes), a
// pause, the data block.
std::vector<uint8_t> tap_of_program(const std::vector<uint8_t> &prg, const std::string &name)
{
    const unsigned start = prg[0] | (prg[1] << 8);
    const unsigned end = start + static_cast<unsigned>(prg.size()) - 2;
    std::vector<uint8_t> header = {1, static_cast<uint8_t>(start), static_cast<uint8_t>(start >> 8),
                                   static_cast<uint8_t>(end), static_cast<uint8_t>(end >> 8)};
    header.insert(header.end(), name.begin(), name.end());
    header.resize(192, ' ');
    tap_writer_t w;
    w.block(header, 0x1500);
    w.pause(500000);
    w.block(std::vector<uint8_t>(prg.begin() + 2, prg.end()), 0x1500);
    w.pause(500000);
    return w.file();
}

// 10 PRINT"TAPE OK" at $0801.
const std::vector<uint8_t> tape_program = {0x01, 0x08, 0x10, 0x08, 0x0A, 0x00, 0x99, 0x22, 'T', 'A', 'P', 'E',
                                           ' ', 'O', 'K', 0x22, 0x00, 0x00, 0x00};

// Presses the deck's key when the KERNAL asks for it.
realrom::step_t deck(const std::string &prompt, int command)
{
    realrom::step_t st = realrom::wait_text(prompt, 20);
    st.then = [command](realrom::machine_t &) { datasette_control(command); };
    return st;
}

// At FOUND the KERNAL waits for the Commodore key (or some seconds); the
// key is held until the load starts.
std::vector<realrom::step_t> found(const std::string &name)
{
    realrom::step_t press = realrom::wait_text("FOUND " + name, 60);
    press.then = [](realrom::machine_t &) { keyboard_set_key(7, 5, 1); };
    realrom::step_t release = realrom::wait_text("LOADING", 20);
    release.then = [](realrom::machine_t &) { keyboard_set_key(7, 5, 0); };
    return {press, release};
}

std::vector<uint8_t> program_in(const realrom::result_t &r, size_t length)
{
    if (r.ram.size() < 0x0801 + length) {
        return {};
    }
    return std::vector<uint8_t>(r.ram.begin() + 0x0801, r.ram.begin() + 0x0801 + static_cast<long>(length));
}

std::vector<realrom::step_t> tape_load(const std::string &name)
{
    std::vector<realrom::step_t> s;
    realrom::step_t typed = realrom::wait_prompt(20);
    typed.then = [](realrom::machine_t &m) { m.type("\x93LOAD\r"); };
    s.push_back(typed);
    s.push_back(deck("PRESS PLAY ON TAPE", DATASETTE_CONTROL_START));
    realrom::append(&s, found(name));
    s.push_back(realrom::wait_prompt(60));
    realrom::append(&s, realrom::command("LIST", {}));
    return s;
}

TEST(RealRomTape, TapLoadsThroughTheDatasette)
{
    REALROM_REQUIRE_ROMS();
    realrom::workdir wd;
    wd.put("prog.tap", tap_of_program(tape_program, "TAPEPROG"));
    realrom::run_t run{wd.path(), {"-1", "prog.tap"}};
    run.steps = tape_load("TAPEPROG");
    append(&run.steps, realrom::command("RUN", {"TAPE OK"}));
    const realrom::result_t r = realrom::run(run);
    ASSERT_TRUE(r.done) << r;
    EXPECT_TRUE(program_in(r, tape_program.size() - 2) ==
                std::vector<uint8_t>(tape_program.begin() + 2, tape_program.end()));
    // The pulses took their time on the tape: seconds of leader and blocks,
    // not the instant of a trap.
    EXPECT_GT(r.seconds(), 8.0) << r;
}

TEST(RealRomTape, SavedTapLoadsBackTheSameBytes)
{
    REALROM_REQUIRE_ROMS();
    realrom::workdir wd;
    ASSERT_EQ(tape_image_create((wd / "new.tap").c_str()), 0);
    const size_t empty = wd.get("new.tap").size();

    realrom::run_t save{wd.path(), {"-1", "new.tap"}};
    realrom::step_t typed = realrom::wait_prompt(20);
    typed.then = [](realrom::machine_t &m) { m.type("10 PRINT\"FROM TAPE\":A=42\rSAVE\"SAVED\"\r"); };
    save.steps = {typed, deck("PRESS RECORD & PLAY ON TAPE", DATASETTE_CONTROL_RECORD),
                  realrom::wait_text("SAVING SAVED", 20), realrom::wait_prompt(60)};
    const realrom::result_t saved = realrom::run(save);
    ASSERT_TRUE(saved.done) << saved;
    ASSERT_GT(wd.get("new.tap").size(), empty + 10000) << "the recording is in the file";
    const size_t length = (saved.ram[0x2D] | (saved.ram[0x2E] << 8)) - 0x0801;
    ASSERT_GT(length, 10u);

    realrom::run_t load{wd.path(), {"-1", "new.tap"}};
    load.steps = tape_load("SAVED");
    append(&load.steps, realrom::command("RUN", {"FROM TAPE"}));
    const realrom::result_t loaded = realrom::run(load);
    ASSERT_TRUE(loaded.done) << loaded;
    EXPECT_TRUE(program_in(loaded, length) == program_in(saved, length));
    EXPECT_EQ(loaded.ram[0x2D] | (loaded.ram[0x2E] << 8), saved.ram[0x2D] | (saved.ram[0x2E] << 8));
}

// A T64 of one program, as the format stores it.
std::vector<uint8_t> t64_of_program(const std::vector<uint8_t> &prg, const std::string &name)
{
    std::string magic = "C64 tape image file";
    std::vector<uint8_t> f(magic.begin(), magic.end());
    f.resize(32, 0);
    const auto word = [&f](unsigned v) {
        f.push_back(static_cast<uint8_t>(v));
        f.push_back(static_cast<uint8_t>(v >> 8));
    };
    word(0x0100);
    word(1);
    word(1);
    word(0);
    std::string tape_name = "TELK TAPE";
    tape_name.resize(24, ' ');
    f.insert(f.end(), tape_name.begin(), tape_name.end());
    const unsigned start = prg[0] | (prg[1] << 8);
    f.push_back(1);
    f.push_back(0x82);
    word(start);
    word(start + static_cast<unsigned>(prg.size()) - 2);
    word(0);
    word(64 + 32);
    word(0);
    word(0);
    word(0);
    std::string n = name;
    n.resize(16, ' ');
    f.insert(f.end(), n.begin(), n.end());
    f.insert(f.end(), prg.begin() + 2, prg.end());
    return f;
}

TEST(RealRomTape, T64LoadsThroughTheTapeTraps)
{
    REALROM_REQUIRE_ROMS();
    realrom::workdir wd;
    wd.put("prog.t64", t64_of_program(tape_program, "TAPEPROG"));
    realrom::run_t run{wd.path(), {"-1", "prog.t64"}};
    realrom::step_t typed = realrom::wait_prompt(20);
    typed.then = [](realrom::machine_t &m) { m.type("\x93LOAD\"TAPEPROG\"\r"); };
    run.steps = {typed};
    realrom::append(&run.steps, found("TAPEPROG"));
    run.steps.push_back(realrom::wait_prompt(20));
    append(&run.steps, realrom::command("RUN", {"TAPE OK"}));
    const realrom::result_t r = realrom::run(run);
    ASSERT_TRUE(r.done) << r;
    EXPECT_TRUE(program_in(r, tape_program.size() - 2) ==
                std::vector<uint8_t>(tape_program.begin() + 2, tape_program.end()));
}

} // namespace
