// The parallel cable between the user port and the drives, and the drive
// expansions on it. On the whole machine: our computer code and our drive
// ROM (tests/fixtures/parallel_c64.asm, parallel_drive.asm) send 16 bytes
// each way with the handshakes of a fast loader, over the standard cable
// (a 1541's VIA1 port A, a 1571's CIA port B) and over the Dolphin DOS
// cable (the 6821 port at $5000);
// the Dolphin DOS port drives only its outputs onto the cable; a cable or
// Professional DOS change reaches the map of a running drive of every IEC
// model at once. Without CPUs: the 6821
// port's registers and the Professional DOS ROM with its address latch.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../machine/machine_env.h"
#include "core/resources.h"
#include "drive/drivecpu.h"
#include "drive/drivetypes.h"
#include "drive/parallel.h"
#include "machine/mem.h"
#include "support/drive_core.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> fixture(const char *name)
{
    std::ifstream f(fs::path(TELK_FIXTURE_DIR) / name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

void write_file(const fs::path &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

constexpr uint8_t drive_table[16] = {0x00, 0xFF, 0xA5, 0x5A, 0x01, 0x80, 0x7E, 0xC3,
                                     0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
constexpr uint8_t computer_table[16] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                                        0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00};

// A machine whose unit 8 is a true 1541 (or, with the options, another
// model) running our drive ROM.
int boot_with_our_drive(machine_env::rom_dir_t &roms, const std::vector<std::string> &extra)
{
    fs::copy_file(fs::path(TELK_FIXTURE_DIR) / "parallel_drive.bin", roms.dir / "dos1541");
    std::vector<uint8_t> rom_32k = fixture("parallel_drive.bin");
    rom_32k.insert(rom_32k.end(), rom_32k.begin(), rom_32k.end());
    write_file(roms.dir / "dos1571", rom_32k);
    std::vector<std::string> options = {"-warp", "-truedrive", "-drive8idle", "0"};
    options.insert(options.end(), extra.begin(), extra.end());
    if (machine_env::boot(roms.dir, options) < 0) {
        return -1;
    }
    return resources_set_int("DriveTrueEmulation", 1);
}

uint8_t *drive_ram(void)
{
    return drive_context[0]->cpud->drive_ram;
}

TEST(ParallelCable, BytesGoEachWayWithTheHandshakesOfAFastLoader)
{
    const std::vector<uint8_t> program = fixture("parallel_c64.bin");
    ASSERT_GT(program.size(), 50u);
    struct {
        const char *model, *option;
        uint8_t port;         // which port our drive ROM talks on
        uint8_t idle_lines;   // what the computer reads before the drive sends
    } cases[] = {
        {"1541", "1", 1, 0xFF},
        // Only the port's outputs reach the cable: its low nibble, set low.
        {"1541", "2", 2, 0xF0},
        {"1571", "1", 3, 0xFF},
        {"1571", "2", 2, 0xF0},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(testing::Message() << k.model << ", cable " << k.option);
        machine_env::run_in_child([&] {
            machine_env::rom_dir_t roms;
            ASSERT_EQ(boot_with_our_drive(roms, {"-drive8type", k.model, "-parallel8", k.option}), 0);
            ASSERT_EQ(drive_context[0]->drive->type, atoi(k.model));
            int step = 0;
            machine_env::run(100000, [&]() -> uint32_t {
                drivecpu_run_all(maincpu_clk);
                switch (step++) {
                    case 0:
                        drive_ram()[0x7FF] = k.port;
                        return maincpu_clk + 50000;
                    case 1:
                        memcpy(&c64mem_ram[0xC000], program.data(), program.size());
                        maincpu_regs.pc = 0xC000;
                        return maincpu_clk + 2000000;
                    default:
                        return 0;
                }
            });
            ASSERT_EQ(c64mem_ram[0xC1FF], 1) << "the computer's side did not finish";
            ASSERT_EQ(drive_ram()[0x7FE], 1) << "the drive's side did not finish";
            EXPECT_EQ(c64mem_ram[0xC100], k.idle_lines);
            for (int i = 0; i < 16; i++) {
                EXPECT_EQ(c64mem_ram[0xC110 + i], drive_table[i]) << "to the computer, byte " << i;
                EXPECT_EQ(drive_ram()[0x600 + i], computer_table[i]) << "to the drive, byte " << i;
            }
        });
    }
}

// A running 1541 gets the Dolphin DOS port at $5000 the moment the cable
// is chosen, and loses it again, without a reset.
TEST(ParallelCable, ACableChangeReachesTheDrivesMapAtOnce)
{
    machine_env::run_in_child([] {
        machine_env::rom_dir_t roms;
        ASSERT_EQ(boot_with_our_drive(roms, {}), 0);
        drive_context_t *drv = drive_context[0];
        auto read = [&](uint16_t addr) { return drv->cpud->read_func[addr >> 8](drv, addr); };
        auto store = [&](uint16_t addr, uint8_t v) { drv->cpud->store_func[addr >> 8](drv, addr, v); };
        bool changed = false;
        machine_env::run(100000, [&]() -> uint32_t {
            drivecpu_run_all(maincpu_clk);
            if (changed) {
                return 0;
            }
            changed = true;
            drive_ram()[0x7FE] = 0x77;   // our ROM's reset would clear it
            EXPECT_EQ(read(0x5001), 0x50);   // nothing there: open bus
            EXPECT_EQ(resources_set_int("Drive8ParallelCable", 3), -1);
            int cable = -1;
            resources_get_int("Drive8ParallelCable", &cable);
            EXPECT_EQ(cable, 0);

            EXPECT_EQ(resources_set_int("Drive8ParallelCable", 2), 0);
            store(0x5001, 0x04);
            EXPECT_EQ(read(0x5001), 0x04);
            EXPECT_EQ(read(0x5FFD), 0x04);   // every four bytes up to $5FFF
            EXPECT_EQ(resources_set_int("Drive8ParallelCable", 1), 0);
            EXPECT_EQ(read(0x5001), 0x50);
            return maincpu_clk + 20000;
        });
        drivecpu_run_all(maincpu_clk);
        EXPECT_EQ(drive_ram()[0x7FE], 0x77) << "the drive was reset";
    });
}

// What the computer reads of the Dolphin DOS port: the outputs as set, the
// inputs released (output OR NOT direction), whichever register changed last.
TEST(ParallelCable, TheDolphinPortReachesTheCableMaskedByItsDirection)
{
    machine_env::run_in_child([] {
        machine_env::rom_dir_t roms;
        ASSERT_EQ(boot_with_our_drive(roms, {"-parallel8", "2"}), 0);
        drive_context_t *drv = drive_context[0];
        auto store = [&](uint16_t addr, uint8_t v) { drv->cpud->store_func[addr >> 8](drv, addr, v); };
        struct {
            uint8_t ddra, ora, lines;
        } const cases[] = {
            {0x00, 0x00, 0xFF}, {0x00, 0xA5, 0xFF}, {0xFF, 0x00, 0x00}, {0xFF, 0x5A, 0x5A},
            {0x0F, 0x05, 0xF5}, {0xF0, 0xA5, 0xAF}, {0x3C, 0x00, 0xC3}, {0x81, 0x01, 0x7F},
        };
        machine_env::run(100000, [&]() -> uint32_t {
            drivecpu_run_all(maincpu_clk);
            EXPECT_EQ(c64_parallel_cable_cpu_read(), 0xFF);   // nothing drives the lines yet
            for (const auto &c : cases) {
                SCOPED_TRACE(testing::Message() << std::hex << "ddra $" << int(c.ddra) << " ora $" << int(c.ora));
                // The port register first, then the direction.
                store(0x5001, 0x04);
                store(0x5000, c.ora);
                store(0x5001, 0x00);
                store(0x5000, c.ddra);
                EXPECT_EQ(c64_parallel_cable_cpu_read(), c.lines);
                // The direction first, then the port register.
                store(0x5000, 0x00);
                store(0x5001, 0x04);
                store(0x5000, static_cast<uint8_t>(~c.ora));
                store(0x5001, 0x00);
                store(0x5000, c.ddra);
                store(0x5001, 0x04);
                store(0x5000, c.ora);
                EXPECT_EQ(c64_parallel_cable_cpu_read(), c.lines);
                store(0x5001, 0x00);
                store(0x5000, 0x00);
                EXPECT_EQ(c64_parallel_cable_cpu_read(), 0xFF);   // all inputs: released
            }
            return 0;
        });
    });
}

// On every IEC model, a running drive takes a change of the cable or of
// Professional DOS into its map at once and without a reset: the Dolphin
// DOS port at $5000 on the 1541, 1541-II, 1570 and 1571, the Professional
// DOS ROM at $6000 on the 1570 and 1571; the 1581 keeps its own map.
TEST(ParallelCable, EveryIecModelTakesACableChangeAtOnce)
{
    struct {
        const char *model;
        bool port, profdos;
    } const models[] = {
        {"1541", true, false}, {"1542", true, false}, {"1570", true, true},
        {"1571", true, true},  {"1581", false, false},
    };
    for (const auto &k : models) {
        SCOPED_TRACE(k.model);
        machine_env::run_in_child([&] {
            machine_env::rom_dir_t roms;
            std::vector<uint8_t> rom_32k = fixture("parallel_drive.bin");
            rom_32k.insert(rom_32k.end(), rom_32k.begin(), rom_32k.end());
            write_file(roms.dir / "d1541II", fixture("parallel_drive.bin"));
            write_file(roms.dir / "dos1570", rom_32k);
            write_file(roms.dir / "dos1581", rom_32k);
            write_file(roms.dir / "profdos", std::vector<uint8_t>(0x2000, 0x5A));
            ASSERT_EQ(boot_with_our_drive(roms, {"-drive8type", k.model, "-profdos1571", "profdos"}), 0);
            drive_context_t *drv = drive_context[0];
            ASSERT_EQ(drv->drive->type, atoi(k.model));
            auto read = [&](uint16_t addr) { return drv->cpud->read_func[addr >> 8](drv, addr); };
            auto store = [&](uint16_t addr, uint8_t v) { drv->cpud->store_func[addr >> 8](drv, addr, v); };
            bool changed = false;
            machine_env::run(100000, [&]() -> uint32_t {
                drivecpu_run_all(maincpu_clk);
                if (changed) {
                    return 0;
                }
                changed = true;
                drive_ram()[0x7FE] = 0x77;   // our ROM's reset would clear it
                const auto own_5000 = drv->cpud->read_func[0x50];
                const auto own_6000 = drv->cpud->read_func[0x60];
                const uint8_t own_6000_byte = read(0x6000);

                EXPECT_EQ(resources_set_int("Drive8ParallelCable", 2), 0);
                if (k.port) {
                    EXPECT_NE(drv->cpud->read_func[0x50], own_5000);
                    store(0x5001, 0x04);
                    EXPECT_EQ(read(0x5001), 0x04);
                    EXPECT_EQ(read(0x5FFD), 0x04);
                } else {
                    EXPECT_EQ(drv->cpud->read_func[0x50], own_5000);
                }
                EXPECT_EQ(resources_set_int("Drive8ParallelCable", 0), 0);
                EXPECT_EQ(drv->cpud->read_func[0x50], own_5000);

                EXPECT_EQ(resources_set_int("Drive8ProfDOS", 1), 0);
                if (k.profdos) {
                    EXPECT_EQ(read(0x6000), 0x5A);
                    EXPECT_EQ(read(0x6FFF), 0x5A);
                } else {
                    EXPECT_EQ(drv->cpud->read_func[0x60], own_6000);
                    EXPECT_EQ(read(0x6000), own_6000_byte);
                }
                EXPECT_EQ(resources_set_int("Drive8ProfDOS", 0), 0);
                EXPECT_EQ(drv->cpud->read_func[0x60], own_6000);
                return maincpu_clk + 20000;
            });
            drivecpu_run_all(maincpu_clk);
            EXPECT_EQ(drive_ram()[0x7FE], 0x77) << "the drive was reset";
        });
    }
}

TEST(ParallelCable, SettingsAndOptions)
{
    machine_env::run_in_child([] {
        machine_env::rom_dir_t roms;
        std::vector<uint8_t> rom(0x2000, 0x5A);
        write_file(roms.dir / "profdos", rom);
        ASSERT_EQ(boot_with_our_drive(roms, {"-parallel9", "2", "-drive10profdos", "-profdos1571", "profdos"}), 0);
        int value = -1;
        resources_get_int("Drive9ParallelCable", &value);
        EXPECT_EQ(value, 2);
        EXPECT_EQ(drive_context[1]->drive->parallel_cable, 2);
        resources_get_int("Drive10ProfDOS", &value);
        EXPECT_EQ(value, 1);
        EXPECT_EQ(drive_context[2]->drive->profdos, 1);
        const char *name = nullptr;
        resources_get_string("DriveProfDOS1571Name", &name);
        EXPECT_STREQ(name, "profdos");
        // A name that finds no 8 KB file is refused.
        EXPECT_EQ(resources_set_string("DriveProfDOS1571Name", "missing"), -1);
    });
}

// ---- without CPUs ----------------------------------------------------------------

class DriveExpansion : public ::testing::Test {
protected:
    static constexpr unsigned int DNR = 2;
    drive_context_t *drv = nullptr;
    test_support::temp_dir dir{"parallel"};

    static void SetUpTestSuite() { test_support::drive_core_set_up(); }
    static void TearDownTestSuite() { test_support::drive_core_tear_down(); }
    void map(int model, int cable, int profdos)
    {
        drv = drive_context[DNR];
        drv->drive->type = model;
        drv->drive->parallel_cable = cable;
        drv->drive->profdos = profdos;
        drivecpu_setup_for_model(drv, model, 0);
        c64exp_reset(drv);
    }
    void TearDown() override { map(DRIVE_TYPE_NONE, 0, 0); }
    uint8_t read(uint16_t addr) { return drv->cpud->read_func[addr >> 8](drv, addr); }
    uint8_t peek(uint16_t addr) { return drivecpu_bank_peek(0, addr, drv); }
    void store(uint16_t addr, uint8_t v) { drv->cpud->store_func[addr >> 8](drv, addr, v); }
};

TEST_F(DriveExpansion, TheDolphinPortsRegisters)
{
    map(DRIVE_TYPE_1541, PARALLEL_CABLE_DOLPHIN, 0);
    // Register 0 is the direction until control bit 2 selects the port.
    store(0x5000, 0x0F);
    EXPECT_EQ(read(0x5000), 0x0F);
    store(0x5001, 0x04);
    store(0x5000, 0x05);
    EXPECT_EQ(read(0x5000) & 0x0F, 0x05);   // the outputs read back
    EXPECT_EQ(read(0x5FFD), 0x04);          // mirrored every four bytes
    // Port B the same way through control register B; its inputs read 1.
    store(0x5002, 0xF0);
    store(0x5003, 0x04);
    store(0x5002, 0x30);
    EXPECT_EQ(read(0x5002), 0x3F);
    store(0x5003, 0x00);
    EXPECT_EQ(read(0x5002), 0xF0);

    // The computer's strobe sets the CA1 flag; reading the control
    // register leaves it, reading port A clears it, a store cannot set it.
    c64exp_pia_signal(drv, 0);
    EXPECT_EQ(read(0x5001), 0x84);
    EXPECT_EQ(read(0x5001), 0x84);
    EXPECT_EQ(peek(0x5000) & 0x0F, 0x05);
    EXPECT_EQ(read(0x5001), 0x84);   // the monitor's look clears nothing
    read(0x5000);
    EXPECT_EQ(read(0x5001), 0x04);
    store(0x5001, 0xC4);
    EXPECT_EQ(read(0x5001), 0x04);
    c64exp_pia_signal(drv, 2);
    EXPECT_EQ(read(0x5003), 0x80);

    // The standard cable puts nothing at $5000: open bus.
    map(DRIVE_TYPE_1541, PARALLEL_CABLE_STANDARD, 0);
    EXPECT_EQ(read(0x5000), 0x50);
}

TEST_F(DriveExpansion, ProfessionalDosRomThroughItsAddressLatch)
{
    std::vector<uint8_t> rom(0x2000);
    for (size_t i = 0; i < rom.size(); i++) {
        rom[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    }
    const std::string path = dir.file("profdos.bin");
    write_file(path, rom);
    ASSERT_EQ(c64exp_profdos_rom_load(path.c_str()), 0);
    map(DRIVE_TYPE_1571, PARALLEL_CABLE_NONE, 1);

    // In order: each read of $7000-$7FFF leaves the latch for the next.
    struct {
        uint16_t addr;
        uint16_t rom_at;
    } reads[] = {
        {0x6000, 0x0000}, {0x6FFF, 0x0FFF},
        {0x7812, 0x1801},   // bit 11: the latch (0) and address bits 4-7 (1) below; latch := 1
        {0x7000, 0x1010},   // the latch (1) in bits 4-7; latch := 0
        {0x7ABF, 0x1A0B},   // latch := 0xB
        {0x7F3C, 0x1FB3},   // latch := 3
        {0x7123, 0x1133},
    };
    for (const auto &r : reads) {
        SCOPED_TRACE(testing::Message() << std::hex << r.addr);
        EXPECT_EQ(read(r.addr), rom[r.rom_at]);
    }
    store(0x6000, 0x00);   // ROM: stores change nothing
    EXPECT_EQ(read(0x6000), rom[0]);

    // The same flag on a 1541 maps nothing: its RAM mirror stays.
    map(DRIVE_TYPE_1541, PARALLEL_CABLE_NONE, 1);
    drv->cpud->drive_ram[0] = 0xE7;
    EXPECT_EQ(read(0x6000), 0xE7);
}

TEST_F(DriveExpansion, ProfessionalDosRomFiles)
{
    std::vector<uint8_t> rom(0x2000, 0x11);
    const std::string good = dir.file("good.bin");
    write_file(good, rom);
    ASSERT_EQ(c64exp_profdos_rom_load(good.c_str()), 0);
    map(DRIVE_TYPE_1571, PARALLEL_CABLE_NONE, 1);
    ASSERT_EQ(read(0x6000), 0x11);

    // Wrong sizes and a missing file are refused; the ROM stays.
    for (size_t size : {0x1FFFu, 0x2001u, 0x4000u, 0u}) {
        SCOPED_TRACE(size);
        const std::string bad = dir.file("bad.bin");
        write_file(bad, std::vector<uint8_t>(size, 0x22));
        EXPECT_EQ(c64exp_profdos_rom_load(bad.c_str()), -1);
        EXPECT_EQ(read(0x6000), 0x11);
    }
    EXPECT_EQ(c64exp_profdos_rom_load(dir.file("none.bin").c_str()), -1);
    EXPECT_EQ(c64exp_profdos_rom_load(""), 0);
    EXPECT_EQ(read(0x6000), 0x11);

    // Two bytes more: a load address in front.
    std::vector<uint8_t> with_address(0x2002, 0x33);
    with_address[0] = 0x00;
    with_address[1] = 0x60;
    write_file(dir.file("prg.bin"), with_address);
    ASSERT_EQ(c64exp_profdos_rom_load(dir.file("prg.bin").c_str()), 0);
    EXPECT_EQ(read(0x6000), 0x33);
    EXPECT_EQ(read(0x6FFF), 0x33);
}

} // namespace
