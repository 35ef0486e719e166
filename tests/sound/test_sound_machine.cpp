// Sound in the running machine: 6502 programs on the test ROM kit program
// the SID through the CPU's stores; the recording devices, fed by the
// frame flush, show what reached the chip and what was heard.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "machine/c64mem.h"
#include "machine/machine_boot.h"
#include "machine/machine_env.h"
#include "sound/sound.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace {

// Puts the program at $C000 and runs it from the first checkpoint for
// `cycles` cycles, then closes the sound devices (the recording is written).
void run_program(const std::vector<uint8_t> &program, uint32_t cycles)
{
    int step = 0;
    machine_env::run(30000, [&]() -> uint32_t {
        if (step++ == 0) {
            memcpy(&c64mem_ram[0xC000], program.data(), program.size());
            maincpu_regs.pc = 0xC000;
            return maincpu_clk + cycles;
        }
        return 0u;
    });
    sound_close_devices();
}

// The stores of a register dump as (cycles, offset, value), engine state
// lines left out.
std::vector<std::vector<int>> dumped_stores(const std::string &path)
{
    std::ifstream f(path);
    std::vector<std::vector<int>> stores;
    std::string line;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream in(line);
        int cycles, reg, value;
        in >> cycles >> reg >> value;
        stores.push_back({cycles, reg, value});
    }
    return stores;
}

using test_support::file_bytes;

TEST(SoundMachine, IncOfASidRegisterStoresTwiceOneCycleApart)
{
    machine_env::run_in_child([] {
        machine_env::rom_dir_t roms;
        test_support::temp_dir tmp("sound");
        const std::string dump = tmp.file("regs.sid");
        ASSERT_EQ(machine_env::boot(roms.dir, {"-sounddev", "dummy", "-soundrecdev", "dump", "-soundrecarg", dump,
                                               "-sidenginemodel", "1"}),
                  0);
        run_program({0x78,                     // SEI
                     0xA9, 0x0F, 0x8D, 0x18, 0xD4,   // LDA #$0F : STA $D418
                     0xA9, 0x05, 0x8D, 0x00, 0xD4,   // LDA #$05 : STA $D400
                     0xEE, 0x00, 0xD4,               // INC $D400
                     0x4C, 0x0E, 0xC0},              // JMP *
                    3 * 19656);
        const std::vector<std::vector<int>> stores = dumped_stores(dump);
        ASSERT_GE(stores.size(), 4u);
        const size_t n = stores.size();
        EXPECT_EQ(stores[n - 4][1], 0x18);
        EXPECT_EQ(stores[n - 4][2], 0x0F);
        EXPECT_EQ(stores[n - 3], (std::vector<int>{6, 0, 5}));   // LDA #, STA abs: 2 + 4 cycles
        // INC abs: the unchanged value in its fifth cycle, the new one in its sixth.
        EXPECT_EQ(stores[n - 2], (std::vector<int>{5, 0, 5}));
        EXPECT_EQ(stores[n - 1], (std::vector<int>{1, 0, 6}));
    });
}

TEST(SoundMachine, ToneRecordedInWarpHasThePitchOfItsFrequencyRegister)
{
    machine_env::run_in_child([] {
        machine_env::rom_dir_t roms;
        test_support::temp_dir tmp("sound");
        const std::string wav = tmp.file("tone.wav");
        ASSERT_EQ(machine_env::boot(roms.dir, {"-warp", "-sounddev", "dummy", "-soundrecdev", "wav", "-soundrecarg",
                                               wav, "-sidenginemodel", "1"}),
                  0);
        // Voice 1: sawtooth at register value $1D45 (440 Hz at the PAL clock), full envelope.
        run_program({0x78,
                     0xA9, 0x0F, 0x8D, 0x18, 0xD4,
                     0xA9, 0x00, 0x8D, 0x05, 0xD4,
                     0xA9, 0xF0, 0x8D, 0x06, 0xD4,
                     0xA9, 0x45, 0x8D, 0x00, 0xD4,
                     0xA9, 0x1D, 0x8D, 0x01, 0xD4,
                     0xA9, 0x21, 0x8D, 0x04, 0xD4,
                     0x4C, 0x20, 0xC0},
                    50 * 19656);
        std::vector<uint8_t> b = file_bytes(wav);
        ASSERT_GT(b.size(), 44u);
        const size_t frames = (b.size() - 44) / 2;
        // Nearly a second of mono 16-bit samples, every whole fragment.
        EXPECT_NEAR(static_cast<double>(frames), 44100.0 * 50 * 19656 / 985248, 600.0);
        std::vector<int16_t> s(frames);
        memcpy(s.data(), b.data() + 44, frames * 2);
        // The last half second: crossings of the mean.
        std::vector<int16_t> tail(s.end() - 22050, s.end());
        double mean = 0;
        for (int16_t x : tail) {
            mean += x;
        }
        mean /= static_cast<double>(tail.size());
        int crossings = 0;
        for (size_t i = 1; i < tail.size(); i++) {
            crossings += (tail[i - 1] < mean) != (tail[i] < mean);
        }
        EXPECT_NEAR(crossings, 440.0, 3.0);
    });
}

// The program finds the Sound Expander by its timer 1 flag, then feeds
// DigiMAX and the Sampler with one store to I/O-1; the register dump shows
// every expansion's store under its offset (DigiMAX 32, Sampler 64, FM
// chip 96).
TEST(SoundMachine, ProgramDetectsTheFmChipAndFeedsTheDacs)
{
    machine_env::run_in_child([] {
        machine_env::rom_dir_t roms;
        test_support::temp_dir tmp("sound");
        const std::string dump = tmp.file("regs.sid");
        ASSERT_EQ(machine_env::boot(roms.dir, {"-sounddev", "dummy", "-soundrecdev", "dump", "-soundrecarg", dump,
                                               "-sidenginemodel", "1", "-sfxse", "-sfxsetype", "3812", "-digimax",
                                               "-sfxss"}),
                  0);
        run_program({0x78,                                  // SEI
                     0xA9, 0x04, 0x8D, 0x40, 0xDF,          // select register 4
                     0xA9, 0x60, 0x8D, 0x50, 0xDF,          // mask both timers
                     0xA9, 0x80, 0x8D, 0x50, 0xDF,          // reset the flags
                     0xAD, 0x60, 0xDF, 0x8D, 0x00, 0xC1,    // status -> $C100
                     0xA9, 0x02, 0x8D, 0x40, 0xDF,          // timer 1 = $FF
                     0xA9, 0xFF, 0x8D, 0x50, 0xDF,
                     0xA9, 0x04, 0x8D, 0x40, 0xDF,          // start timer 1
                     0xA9, 0x21, 0x8D, 0x50, 0xDF,
                     0xA2, 0x00, 0xCA, 0xD0, 0xFD,          // wait 1.3 ms
                     0xAD, 0x60, 0xDF, 0x8D, 0x01, 0xC1,    // status -> $C101
                     0xA9, 0x80, 0x8D, 0x50, 0xDF,          // reset the flags
                     0xAD, 0x60, 0xDF, 0x8D, 0x02, 0xC1,    // status -> $C102
                     0xA9, 0x42, 0x8D, 0x00, 0xDE,          // DigiMAX DAC 0 and the Sampler
                     0x4C, 0x45, 0xC0},                     // JMP *
                    3 * 19656);
        EXPECT_EQ(c64mem_ram[0xC100] & 0xE0, 0x00);
        EXPECT_EQ(c64mem_ram[0xC101] & 0xE0, 0xC0);
        EXPECT_EQ(c64mem_ram[0xC102] & 0xE0, 0x00);
        std::vector<std::pair<int, int>> stores;
        for (const std::vector<int> &s : dumped_stores(dump)) {
            stores.emplace_back(s[1], s[2]);
        }
        const std::vector<std::pair<int, int>> want = {{96, 0x60}, {96, 0x80}, {96, 0xFF}, {96, 0x21},
                                                       {96, 0x80}, {32, 0x42}, {64, 0x42}};
        ASSERT_GE(stores.size(), want.size());
        const std::vector<std::pair<int, int>> tail(stores.end() - static_cast<long>(want.size()), stores.end());
        EXPECT_EQ(tail, want);
    });
}

} // namespace
