// One case each on the real ROMs: the tune player with a PSID of our own,
// the monitor stopped at the KERNAL's reset routine, a cartridge of our
// own started through the KERNAL's cartridge check, and a snapshot saved
// and restored at BASIC's prompt.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "machine/c64.h"
#include "machine/interrupt.h"
#include "realrom/realrom.h"
#include "realrom/session.h"
#include "support/spawn.h"

namespace {

void put_be16(std::vector<uint8_t> &f, size_t at, unsigned v)
{
    f[at] = static_cast<uint8_t>(v >> 8);
    f[at + 1] = static_cast<uint8_t>(v);
}

// The tune player has no screen of the computer to step on: the program
// runs on its own for a while (the dump device records every SID store
// with its clock) and is stopped as a user would.
std::string play_tune(const realrom::workdir &wd)
{
    const std::string log = (wd / "log.txt").string();
    std::vector<std::string> args = {TELK_PROGRAM, "-directory", realrom::rom_dir().string(), "-sounddev", "dump",
                                     "-soundarg", (wd / "stores.txt").string(), "-zund", (wd / "tune.sid").string()};
    const pid_t pid = test_support::spawn_program(args, log);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    kill(pid, SIGTERM);
    int status = 0;
    for (int waited = 0; waitpid(pid, &status, WNOHANG) != pid; waited++) {
        if (waited == 300) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const std::vector<uint8_t> text = wd.get("log.txt");
    return std::string(text.begin(), text.end());
}

TEST(RealRomParts, PsidTunePlays)
{
    REALROM_REQUIRE_ROMS();
    // Version 2 header, load $1000, init $1000, play $1009, one song,
    // on the raster; the tune counts its play calls into SID register 1.
    std::vector<uint8_t> sid(124, 0);
    const char magic[] = "PSID";
    std::copy(magic, magic + 4, sid.begin());
    put_be16(sid, 4, 2);
    put_be16(sid, 6, 124);
    put_be16(sid, 8, 0x1000);
    put_be16(sid, 10, 0x1000);
    put_be16(sid, 12, 0x1009);
    put_be16(sid, 14, 1);
    put_be16(sid, 16, 1);
    const std::string name = "Real ROM Tune";
    std::copy(name.begin(), name.end(), sid.begin() + 22);
    const std::vector<uint8_t> tune = realrom::fixture("psid_tune.bin");
    ASSERT_FALSE(tune.empty());
    sid.insert(sid.end(), tune.begin(), tune.end());

    realrom::workdir wd;
    wd.put("tune.sid", sid);
    const std::string log = play_tune(wd);
    EXPECT_NE(log.find("Name: Real ROM Tune"), std::string::npos) << log;
    EXPECT_EQ(log.find("Sanitizer"), std::string::npos) << log;
    // Each play call stored its count into register 1, one PAL frame after
    // the one before.
    const std::vector<uint8_t> stores = wd.get("stores.txt");
    std::istringstream in(std::string(stores.begin(), stores.end()));
    uint64_t clock = 0;
    uint64_t last = 0;
    int count = 0;
    std::string line;
    while (std::getline(in, line)) {
        unsigned long cycles = 0;
        int reg = 0;
        int value = 0;
        if (sscanf(line.c_str(), "%lu %d %d", &cycles, &reg, &value) != 3) {
            continue;
        }
        clock += cycles;
        if (reg == 1) {
            count++;
            EXPECT_EQ(value, count & 0xFF);
            if (count > 1) {
                EXPECT_NEAR(static_cast<double>(clock - last), 312.0 * 63.0, 50.0) << "call " << count;
            }
            last = clock;
        }
    }
    EXPECT_GE(count, 10) << log;
}

TEST(RealRomParts, MonitorStopsAtTheResetRoutine)
{
    REALROM_REQUIRE_ROMS();
    realrom::workdir wd;
    // A command file runs when the monitor starts; the console gives the
    // commands at the stop, the last one goes on.
    const std::string file = "r\nm fce2 fcf1\n";
    wd.put("start.mon", std::vector<uint8_t>(file.begin(), file.end()));
    const std::string console = "r\nm fce2 fcf1\nx\n";
    wd.put("console.txt", std::vector<uint8_t>(console.begin(), console.end()));
    realrom::run_t run{wd.path(), {"-initbreak", "64738", "-moncommands", "start.mon"}};
    run.input = wd / "console.txt";
    run.steps = {realrom::wait_prompt(10)};
    const realrom::result_t r = realrom::run(run);
    ASSERT_TRUE(r.done) << r;
    EXPECT_TRUE(r.log_has("#1 (Break) .C:fce2   A2 FF      LDX #$FF")) << r;
    // The KERNAL's reset routine: LDX #$FF, SEI, TXS, CLD, JSR $FD02 (the
    // cartridge check), BNE, JMP ($8000), STX $D016.
    EXPECT_EQ(r.log_count(">C:fce2 a2 ff 78 9a  d8 20 02 fd  d0 03 6c 00  80 8e 16 d0"), 2) << r;
    EXPECT_GE(r.log_count("ADDR AC XR YR SP 00 01 NV-BDIZC LIN CYC"), 2) << r;
    EXPECT_TRUE(r.screen.has("38911 BASIC BYTES FREE")) << r;
}

// An 8 KB cartridge at $8000 with the KERNAL's signature: its cold start
// sets up the machine through the KERNAL and prints a line.
std::vector<uint8_t> cartridge_crt(void)
{
    const std::vector<uint8_t> code = {
        0x8E, 0x16, 0xD0,           // STX $D016
        0x20, 0xA3, 0xFD,           // JSR IOINIT
        0x20, 0x50, 0xFD,           // JSR RAMTAS
        0x20, 0x15, 0xFD,           // JSR RESTOR
        0x20, 0x5B, 0xFF,           // JSR CINT
        0x58,                       // CLI
        0xA2, 0x00,                 // LDX #0
        0xBD, 0x29, 0x80,           // loop: LDA text,X
        0xF0, 0x06,                 // BEQ done
        0x20, 0xD2, 0xFF,           // JSR CHROUT
        0xE8,                       // INX
        0xD0, 0xF5,                 // BNE loop
        0x4C, 0x26, 0x80,           // done: JMP done
    };
    std::vector<uint8_t> rom = {0x09, 0x80, 0x09, 0x80, 0xC3, 0xC2, 0xCD, '8', '0'};
    rom.insert(rom.end(), code.begin(), code.end());
    const std::string text = "CARTRIDGE STARTED\r";
    rom.insert(rom.end(), text.begin(), text.end());
    rom.push_back(0);
    rom.resize(0x2000, 0xFF);

    std::string sig = "C64 CARTRIDGE   ";
    std::vector<uint8_t> crt(sig.begin(), sig.end());
    for (uint8_t b : {0, 0, 0, 0x40, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}) {
        crt.push_back(b);       // header length, version 1.0, type 0, EXROM 0, GAME 1
    }
    std::string name = "TELK TEST CART";
    name.resize(32, '\0');
    crt.insert(crt.end(), name.begin(), name.end());
    for (uint8_t b : {0x43, 0x48, 0x49, 0x50, 0, 0, 0x20, 0x10, 0, 0, 0, 0, 0x80, 0x00, 0x20, 0x00}) {
        crt.push_back(b);       // "CHIP", packet length, ROM, bank 0, $8000, 8 KB
    }
    crt.insert(crt.end(), rom.begin(), rom.end());
    return crt;
}

TEST(RealRomParts, CartridgeStartsThroughTheKernalCheck)
{
    REALROM_REQUIRE_ROMS();
    const std::vector<uint8_t> crt = cartridge_crt();
    // The code's own addresses, as assembled above.
    ASSERT_EQ(crt[0x50 + 9 + 19], 0x29);
    realrom::workdir wd;
    wd.put("test.crt", crt);
    realrom::run_t run{wd.path(), {"-cartcrt", "test.crt"}};
    run.steps = {realrom::wait_text("CARTRIDGE STARTED", 5), realrom::wait_seconds(0.5)};
    const realrom::result_t r = realrom::run(run);
    ASSERT_TRUE(r.done) << r;
    // The KERNAL went to the cartridge instead of BASIC.
    EXPECT_EQ(r.screen.row_of("CARTRIDGE STARTED"), 0) << r;
    EXPECT_FALSE(r.screen.has("BASIC")) << r;
}

// Runs fn inside the CPU loop, where a snapshot may be written or read.
std::string snapshot_notes;
void snapshot_trap(uint16_t, void *data)
{
    const bool save = data != nullptr;
    const int rc = save ? c64_write_snapshot("prompt.tsf", 0, 0, 0) : c64_read_snapshot("prompt.tsf", 0);
    snapshot_notes += std::string(save ? "saved " : "read ") + std::to_string(rc) + "\n";
}

realrom::step_t snapshot_step(bool save)
{
    realrom::step_t st = realrom::wait_prompt(10);
    st.what = save ? "the prompt to save at" : "the prompt to restore at";
    st.then = [save](realrom::machine_t &m) {
        interrupt_request_trap(snapshot_trap, save ? &snapshot_notes : nullptr);
        m.note(save ? "save requested" : "restore requested");
    };
    return st;
}

TEST(RealRomParts, SnapshotAtThePrompt)
{
    REALROM_REQUIRE_ROMS();
    realrom::workdir wd;
    realrom::run_t run{wd.path(), {}};
    std::vector<realrom::step_t> &s = run.steps;
    realrom::append(&s, realrom::command("A=5:B$=\"SAVED\"", {}));
    s.push_back(snapshot_step(true));
    s.push_back(realrom::wait_seconds(0.2));
    realrom::append(&s, realrom::command("A=9:B$=\"LOST\":PRINT\"AFTER THE SNAPSHOT\"", {"AFTER THE SNAPSHOT"}));
    s.push_back(snapshot_step(false));
    s.push_back(realrom::wait_seconds(0.2));
    realrom::step_t restored = realrom::wait_prompt(5);
    restored.then = [](realrom::machine_t &m) { m.note(snapshot_notes + "after restore:\n" + m.screen().text()); };
    s.push_back(restored);
    realrom::append(&s, realrom::command("PRINT A;B$", {" 5 SAVED"}));
    const realrom::result_t r = realrom::run(run);
    ASSERT_TRUE(r.done) << r;
    EXPECT_NE(r.notes.find("saved 0\n"), std::string::npos) << r;
    EXPECT_NE(r.notes.find("read 0\n"), std::string::npos) << r;
    // The screen came back as it was at the save.
    const std::string after = r.notes.substr(r.notes.find("after restore:"));
    EXPECT_NE(after.find("A=5:B$=\"SAVED\""), std::string::npos) << r;
    EXPECT_EQ(after.find("AFTER THE SNAPSHOT"), std::string::npos) << r;
}

} // namespace
