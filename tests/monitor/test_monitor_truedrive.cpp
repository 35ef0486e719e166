/*
 * test_monitor_truedrive.cpp - the monitor's view of a running 1541: drive
 * 8's memory through its page tables (RAM, ROM, the VIAs), "device 8:",
 * "io", registers, a breakpoint and a step in drive space stopping the
 * drive's CPU, a watchpoint on a drive store, "reset 8", and a look at
 * the VIAs and at the WD1770 of a 1571 or 1581 that acknowledges nothing
 * while "sidefx" is off, and the same for the chip pages of every model.
 *
 * The drive runs our own ROM (tests/fixtures/drive_cpu.asm) on the 1541's
 * memory map; its program 0 counts in $10/$11 forever.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "drive/drive.h"
#include "drive/drivecpu.h"
#include "drive/drivetypes.h"
#include "drive/parallel.h"
#include "drive/riotcore.h"
#include "drive/viacore.h"
#include "drive/wd1770.h"
#include "machine/c64glue.h"
#include "machine/cia.h"
#include "machine/interrupt.h"
#include "monitor_test.h"
#include "storage/diskimage.h"
#include "support/drive_core.h"

using namespace monitor_test;

namespace {

// Program 0's loop (inc $10 / bne / inc $11 / jmp), from the ROM's table
// of entries at $C012.
uint16_t COUNT_LOOP;

class MonitorTrueDrive : public MonitorTest {
protected:
    static void SetUpTestSuite() { test_support::drive_core_set_up(); }
    static void TearDownTestSuite() { test_support::drive_core_tear_down(); }
    void SetUp() override
    {
        MonitorTest::SetUp();
        drv = drive_context[0];
        std::ifstream f(std::filesystem::path(TELK_FIXTURE_DIR) / "drive_cpu.bin", std::ios::binary);
        const std::vector<uint8_t> rom{std::istreambuf_iterator<char>(f), {}};
        ASSERT_EQ(rom.size(), 0x4000u);
        COUNT_LOOP = static_cast<uint16_t>((rom[0x12] | (rom[0x13] << 8)) + 1);
        // The 1541's ROM is seen at $8000-$FFFF: our 16 KB twice.
        memcpy(drv->drive->rom, rom.data(), rom.size());
        memcpy(drv->drive->rom + 0x4000, rom.data(), rom.size());
        drv->drive->type = DRIVE_TYPE_1541;
        main_clk = 0;
        drivecpu_setup_for_model(drv, DRIVE_TYPE_1541, main_clk);
        memset(drv->cpud->drive_ram, 0, DRIVE_RAM_SIZE);
        mon_shutdown();
        monitor_interface_t *drives[4];
        for (unsigned int dnr = 0; dnr < 4; dnr++) {
            drives[dnr] = drivecpu_monitor_interface(dnr);
            ASSERT_NE(drives[dnr], nullptr);
        }
        mon_cpu_type_t *types[] = {&type6502, nullptr};
        mon_init(&mi, drives, types);
    }
    void TearDown() override
    {
        MonitorTest::TearDown();
        drivecpu_toggle_watchpoints(0, drv);
        drv->drive->type = DRIVE_TYPE_NONE;
        drivecpu_setup_for_model(drv, DRIVE_TYPE_NONE, main_clk);
    }
    void run_drive(uint32_t main_cycles)
    {
        main_clk += main_cycles;
        drivecpu_run(drv, main_clk);
    }
    // Runs the drive with the lines typed on the console of the sessions
    // it enters; what they printed.
    std::string run_drive_typed(uint32_t main_cycles, const std::vector<std::string> &lines)
    {
        std::string input;
        for (const std::string &l : lines) {
            input += l + "\n";
        }
        const std::string name = dir.file("input");
        std::ofstream(name) << input;
        EXPECT_NE(freopen(name.c_str(), "r", stdin), nullptr);
        testing::internal::CaptureStdout();
        run_drive(main_cycles);
        fflush(stdout);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(freopen("/dev/null", "r", stdin), nullptr);
        return out;
    }
    unsigned int counter() const { return drv->cpud->drive_ram[0x10] | (drv->cpud->drive_ram[0x11] << 8); }

    drive_context_t *drv = nullptr;
    uint32_t main_clk = 0;
};

size_t count_of(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        n++;
    }
    return n;
}

TEST_F(MonitorTrueDrive, MemoryOfDrive8ThroughItsPageTables)
{
    run_drive(20000);
    ASSERT_GT(counter(), 0u);
    const unsigned int now = counter();
    char expect[64];
    snprintf(expect, sizeof expect, ">8:0010 %02x %02x", now & 0xFF, now >> 8);
    EXPECT_NE(run("m 8:0010 0011").find(expect), std::string::npos) << run("m 8:0010 0011");

    // A store reaches the drive's RAM, and its mirror at $2300 shows it.
    run("> 8:0300 aa bb");
    EXPECT_EQ(drv->cpud->drive_ram[0x300], 0xAA);
    EXPECT_EQ(drv->cpud->drive_ram[0x301], 0xBB);
    EXPECT_NE(run("m 8:2300 2301").find(">8:2300 aa bb"), std::string::npos);
    // The ROM as the CPU sees it: our reset code at $C000 (SEI, LDX #$FF).
    EXPECT_NE(run("m 8:c000 c002").find(">8:c000 78 a2 ff"), std::string::npos);
    // A store into ROM changes nothing; the computer's memory is not drive 8's.
    run("> 8:c000 00");
    EXPECT_EQ(drv->drive->rom[0x4000], 0x78);
    EXPECT_EQ(ram[0x300], 0x00);

    // "device 8:" makes drive 8 the space of addresses without a prefix.
    EXPECT_NE(run("device 8:").find("Setting default device to `Disk8'"), std::string::npos);
    EXPECT_NE(run("m 0300 0301").find(">8:0300 aa bb"), std::string::npos);
    EXPECT_NE(run("m c:0300 0301").find(">C:0300 00 01"), std::string::npos);
    // The drive's registers, with its PC in the counting loop.
    const std::string regs = run("r");
    const size_t at = regs.find(".;");
    ASSERT_NE(at, std::string::npos) << regs;
    const unsigned long pc = std::stoul(regs.substr(at + 2, 4), nullptr, 16);
    EXPECT_TRUE(pc >= COUNT_LOOP && pc <= COUNT_LOOP + 6u) << regs;
    // No banks in a drive's space.
    EXPECT_NE(run("bank").find("Banks not available in this memspace"), std::string::npos);
}

TEST_F(MonitorTrueDrive, IoListsTheVias)
{
    run_drive(1000);
    run("device 8:");
    // VIA2's data direction register B as the DOS would set it.
    run("> 1c02 6f");
    const std::string io = run("io");
    EXPECT_NE(io.find("VIA1:\n>8:1800 "), std::string::npos) << io;
    EXPECT_NE(io.find("VIA2:\n>8:1c00 "), std::string::npos) << io;
    EXPECT_NE(io.find(">8:1c00 90 00 6f 00 "), std::string::npos) << io;
    EXPECT_EQ(count_of(io, ">8:"), 2u);
    // The VIA's register, not RAM: 6f read back from $1C02.
    EXPECT_NE(run("m 1c02 1c02").find(">8:1c02 6f"), std::string::npos);
    // A drive without a model has no chips to list.
    drv->drive->type = DRIVE_TYPE_NONE;
    EXPECT_NE(run("io").find("No I/O regs available"), std::string::npos);
}

TEST_F(MonitorTrueDrive, BreakpointAndStepStopTheDriveCpu)
{
    run_drive(2000);
    char line[32];
    snprintf(line, sizeof line, "break 8:%04x", COUNT_LOOP);
    run(line);
    EXPECT_NE(drv->cpu->int_status->global_pending_int & IK_MONITOR, 0u);
    // Stopped at the loop; one step on is the BNE behind the INC.
    const std::string out = run_drive_typed(100000, {"r 8:", "z", "r 8:", "delete", "x"});
    EXPECT_EQ(count_of(out, "** Monitor"), 2u) << out;
    char at_break[16];
    snprintf(at_break, sizeof at_break, ".;%04x", COUNT_LOOP);
    char after_step[16];
    snprintf(after_step, sizeof after_step, ".;%04x", COUNT_LOOP + 2);
    const size_t first = out.find(at_break);
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_NE(out.find(after_step, first), std::string::npos) << out;
    // The drive runs on after "x".
    const unsigned int before = counter();
    run_drive(10000);
    EXPECT_NE(counter(), before);
    EXPECT_EQ(mon_mask[e_disk8_space], 0);
}

TEST_F(MonitorTrueDrive, AStopInDrive8MakesItTheSessionsSpace)
{
    run_drive(2000);
    drv->cpud->drive_ram[0x0300] = 0x5A;
    char line[32];
    snprintf(line, sizeof line, "break 8:%04x", COUNT_LOOP);
    run(line);
    // The prompt and the commands without a prefix are the drive's: its
    // PC, its registers, its RAM, and a step on the drive's CPU.
    const std::string out = run_drive_typed(100000, {"r", "m 0300 0300", "z", "delete", "x"});
    char prompt[32];
    snprintf(prompt, sizeof prompt, "(8:$%04x) ", COUNT_LOOP);
    EXPECT_NE(out.find(prompt), std::string::npos) << out;
    char regs[16];
    snprintf(regs, sizeof regs, ".;%04x", COUNT_LOOP);
    EXPECT_NE(out.find(regs), std::string::npos) << out;
    EXPECT_NE(out.find(">8:0300 5a"), std::string::npos) << out;
    snprintf(prompt, sizeof prompt, "(8:$%04x) ", COUNT_LOOP + 2);
    EXPECT_NE(out.find(prompt), std::string::npos) << out;
    EXPECT_EQ(out.find("(C:$"), std::string::npos) << out;
    // A watchpoint hit in the drive does the same.
    run("device c:");
    run("watch store 8:0011");
    const std::string watched = run_drive_typed(100000, {"delete", "x"});
    EXPECT_NE(watched.find("(8:$"), std::string::npos) << watched;
    EXPECT_EQ(watched.find("(C:$"), std::string::npos) << watched;
}

TEST_F(MonitorTrueDrive, RegisterChangesAndResetOfDrive8)
{
    run_drive(2000);
    run("device 8:");
    run("r x = 55");
    run_drive(2000);
    EXPECT_EQ(drv->cpu->regs.x, 0x55);
    // The PC set by the monitor is where the drive goes on: our reset code
    // ends with X = 0 (the program number, doubled).
    run("r pc = c000");
    run_drive(2000);
    EXPECT_EQ(drv->cpu->regs.x, 0x00);

    run("r x = 55");
    run_drive(2000);
    EXPECT_EQ(drv->cpu->regs.x, 0x55);
    // "reset 8" resets the drive's CPU and stays in the monitor.
    EXPECT_EQ(run("reset 8"), "");
    EXPECT_EQ(mon_state.exit_request, 0);
    run_drive(2000);
    EXPECT_EQ(drv->cpu->regs.x, 0x00);
    EXPECT_EQ(drv->cpu->int_status->global_pending_int & IK_RESET, 0u);
}

TEST_F(MonitorTrueDrive, WatchpointOnADriveStore)
{
    run_drive(2000);
    // inc $11 stores once every 256 rounds of the loop.
    run("watch store 8:0011");
    EXPECT_EQ(drv->cpu->fetch_limit, -1);
    // It stops once, behind the INC $11, at the JMP; the monitor's own
    // look at $0011 is no hit.
    const std::string out = run_drive_typed(100000, {"m 8:0010 0011", "r 8:", "delete", "x"});
    EXPECT_EQ(count_of(out, "** Monitor"), 1u) << out;
    EXPECT_NE(out.find(">8:0010 00 "), std::string::npos) << out;
    char at_jmp[16];
    snprintf(at_jmp, sizeof at_jmp, ".;%04x", COUNT_LOOP + 6);
    EXPECT_NE(out.find(at_jmp), std::string::npos) << out;
    // With the watchpoint gone the drive fetches straight again.
    run_drive(100);
    EXPECT_NE(drv->cpu->fetch_limit, -1);
}

TEST_F(MonitorTrueDrive, ALookAtTheViasTakesNothingUnlessSidefxIsOn)
{
    run_drive(1000);
    via_context_t *via1 = drv->via1d1541;
    via_context_t *via2 = drv->via2;
    drive_t *drive = drv->drive;
    // An ATN edge waiting on VIA1's CA1, VIA1's timer 1 run out, a byte
    // ready on VIA2's CA1 with the level still up.
    via1->ifr |= VIA_IM_CA1 | VIA_IM_T1;
    via2->ifr |= VIA_IM_CA1;
    drive->byte_ready_level = 1;
    const uint8_t ifr1 = via1->ifr;
    const uint8_t ifr2 = via2->ifr;
    const std::string look = run("m 8:1800 180f") + run("m 8:1c00 1c0f") + run("device 8:") + run("io");
    EXPECT_EQ(via1->ifr, ifr1) << look;
    EXPECT_EQ(via2->ifr, ifr2);
    EXPECT_EQ(drive->byte_ready_level, 1);
    // The flags show in the look at IFR ($180D) all the same.
    char ifr_text[8];
    snprintf(ifr_text, sizeof ifr_text, " %02x ", ifr1 | ((ifr1 & via1->ier) ? 0x80 : 0));
    const std::string line = run("m 8:180d 180d");
    EXPECT_NE(line.find(ifr_text), std::string::npos) << line;
    // With "sidefx" on the monitor reads as the CPU does.
    run("sidefx on");
    run("m 8:1801 1801");
    EXPECT_EQ(via1->ifr & VIA_IM_CA1, 0);
    run("m 8:1804 1804");
    EXPECT_EQ(via1->ifr & VIA_IM_T1, 0);
    run("m 8:1c01 1c01");
    EXPECT_EQ(via2->ifr & VIA_IM_CA1, 0);
    EXPECT_EQ(drive->byte_ready_level, 0);
}

// A sector on its way through the WD1770's data register and a status
// with data request in it: the monitor's look at the controller's page
// (as "m" and "io" show it) takes neither, and shows the next byte.
TEST_F(MonitorTrueDrive, ALookAtTheWd1770TakesNoByteAndNoStatus)
{
    // A D81 whose first track holds i & 0xFF at byte i of each sector.
    const std::string d81 = dir.file("disk.d81");
    {
        std::vector<char> bytes(819200);
        for (size_t i = 0; i < bytes.size(); i++) {
            bytes[i] = static_cast<char>(i & 0xFF);
        }
        std::ofstream(d81, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    struct {
        int model;
        uint16_t base;
    } const cases[] = {{DRIVE_TYPE_1571, 0x2000}, {DRIVE_TYPE_1581, 0x6000}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "model " << c.model);
        drv->drive->type = c.model;
        drivecpu_setup_for_model(drv, c.model, main_clk);
        wd1770_reset(drv);
        // The controller takes the disk on either model (the drive attaches
        // one only on a 1581, but the controller's page is the same).
        disk_image_t *image = diskimage_image_new();
        image->device = DISK_IMAGE_DEVICE_FS;
        diskimage_media_create(image);
        diskimage_name_set(image, d81.c_str());
        ASSERT_EQ(diskimage_open(image), 0);
        struct detach_t {
            disk_image_t *image;
            ~detach_t()
            {
                wd1770_detach_image(image, 8);
                diskimage_close(image);
                diskimage_media_destroy(image);
                diskimage_image_destroy(image);
            }
        } detach{image};
        ASSERT_EQ(wd1770_attach_image(image, 8), 0);

        const auto reg = [&c](unsigned int r) { return static_cast<uint16_t>(c.base + r); };
        wd1770_store(drv, reg(0), 0x08);   // restore: head and register on track 0
        wd1770_store(drv, reg(2), 1);
        wd1770_store(drv, reg(0), 0x88);   // read sector 1
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(wd1770_read(drv, reg(3)), i);
        }
        *drv->clk_ptr += 200;               // the busy period is over
        // The registers, "io" and the page with its mirrors of them.
        char regs[32], page[32], shown[32];
        snprintf(regs, sizeof regs, "m 8:%04x %04x", c.base, c.base + 3);
        snprintf(page, sizeof page, "m 8:%04x %04x", c.base, c.base + 0xFF);
        snprintf(shown, sizeof shown, ">8:%04x 83 00 01 03", c.base);
        const std::string look = run(regs) + run("device 8:") + run("io") + run(page);
        run("device c:");
        EXPECT_NE(look.find(shown), std::string::npos) << look;
        // The CPU goes on with byte 3 and the whole rest of the sector.
        EXPECT_EQ(wd1770_read(drv, reg(0)) & 0x03, 0x03);
        int got = 0;
        for (int i = 3; (wd1770_read(drv, reg(0)) & 0x03) == 0x03 && i < 600; i++, got++) {
            ASSERT_EQ(wd1770_read(drv, reg(3)), i & 0xFF);
        }
        EXPECT_EQ(got, 509);
    }
}

// Every model's chip pages, with the parallel cable's port and
// Professional DOS: a flag a read would acknowledge, a latch a read would
// set or move, is armed; "m" over the chip's pages (with its mirrors) and
// "io" leave it as it was, and the CPU's next read of the register still
// sees it.
struct chip_look_t {
    const char *what;
    int model;
    int cable;
    int profdos;
    const char *pages;                          // the "m" range
    void (*arm)(drive_context_t *drv);
    std::vector<int> (*state)(drive_context_t *drv);
    uint16_t next;                              // the CPU's next read
    uint8_t mask, expect;
};

void arm_vias(drive_context_t *drv)
{
    via_context_t *via1 = drv->drive->type == DRIVE_TYPE_2031 ? drv->via1d2031 : drv->via1d1541;
    // ATN on VIA1's CA1 and its timer 1 run out, a byte ready on VIA2's CA1.
    via1->ifr |= VIA_IM_CA1 | VIA_IM_T1;
    drv->via2->ifr |= VIA_IM_CA1;
    drv->drive->byte_ready_level = 1;
}

std::vector<int> vias(drive_context_t *drv)
{
    via_context_t *via1 = drv->drive->type == DRIVE_TYPE_2031 ? drv->via1d2031 : drv->via1d1541;
    return {via1->ifr, drv->via2->ifr, drv->drive->byte_ready_level};
}

cia_context_t *cia_of(drive_context_t *drv)
{
    return drv->drive->type == DRIVE_TYPE_1581 ? drv->cia1581 : drv->cia1571;
}

void arm_cia(drive_context_t *drv)
{
    cia_context_t *cia = cia_of(drv);
    cia_reset(cia);
    cia_store(cia, 0x0D, 0x90);   // FLAG may interrupt
    cia_set_flag(cia);
}

std::vector<int> cia(drive_context_t *drv)
{
    const cia_context_t *c = cia_of(drv);
    // The flags, the IRQ line they hold, and TOD running unlatched.
    return {c->irq_flags, c->irq_asserted, c->tod_latched,
            static_cast<int>(drv->cpu->int_status->global_pending_int & IK_IRQ)};
}

void arm_pia(drive_context_t *drv)
{
    drv->cpud->store_func_nowatch[0x50](drv, 0x5001, 0x04);
    drv->cpud->store_func_nowatch[0x50](drv, 0x5003, 0x04);
    c64exp_pia_signal(drv, 0);   // the computer's strobe on CA1
    c64exp_pia_signal(drv, 2);
}

std::vector<int> pia(drive_context_t *drv)
{
    return {drivecpu_bank_peek(0, 0x5001, drv), drivecpu_bank_peek(0, 0x5003, drv)};
}

void arm_profdos(drive_context_t *drv)
{
    drv->cpud->read_func_nowatch[0x70](drv, 0x7005);   // latch 5
}

std::vector<int> profdos(drive_context_t *drv)
{
    return {drivecpu_bank_peek(0, 0x7000, drv), drivecpu_bank_peek(0, 0x7800, drv)};
}

void arm_riots(drive_context_t *drv)
{
    for (riot_context_t *riot : {drv->riot1, drv->riot2}) {
        riot->timer_irq_enable = 1;
        riot->edge_ctrl |= 2;
        riot_set_irq_flags(riot, RIOT_IRQ_TIMER | RIOT_IRQ_PA7);
    }
}

std::vector<int> riots(drive_context_t *drv)
{
    std::vector<int> s;
    for (const riot_context_t *riot : {drv->riot1, drv->riot2}) {
        s.insert(s.end(), {riot->irq_flags, riot->irq_line, riot->timer_irq_enable});
    }
    return s;
}

constexpr uint8_t VIA_FLAGS = VIA_IM_CA1 | VIA_IM_T1;

const chip_look_t chip_looks[] = {
    {"1541 VIAs", DRIVE_TYPE_1541, 0, 0, "1800 1fff", arm_vias, vias, 0x180D, VIA_FLAGS, VIA_FLAGS},
    {"1541-II VIA mirrors", DRIVE_TYPE_1541II, 0, 0, "7800 7fff", arm_vias, vias, 0x780D, VIA_FLAGS, VIA_FLAGS},
    {"1541 Dolphin port", DRIVE_TYPE_1541, PARALLEL_CABLE_DOLPHIN, 0, "5000 5fff", arm_pia, pia, 0x5001, 0x80, 0x80},
    {"1570 VIAs", DRIVE_TYPE_1570, 0, 0, "1800 1fff", arm_vias, vias, 0x180D, VIA_FLAGS, VIA_FLAGS},
    {"1571 CIA", DRIVE_TYPE_1571, 0, 0, "4000 7fff", arm_cia, cia, 0x400D, 0xFF, 0x90},
    {"1571 Dolphin port", DRIVE_TYPE_1571, PARALLEL_CABLE_DOLPHIN, 0, "5000 5fff", arm_pia, pia, 0x5003, 0x80, 0x80},
    {"1571 Professional DOS", DRIVE_TYPE_1571, 0, 1, "6000 7fff", arm_profdos, profdos, 0x7000, 0xFF, 0x60},
    {"1581 CIA", DRIVE_TYPE_1581, 0, 0, "4000 5fff", arm_cia, cia, 0x400D, 0xFF, 0x90},
    {"2031 VIAs", DRIVE_TYPE_2031, 0, 0, "1800 1fff", arm_vias, vias, 0x180D, VIA_FLAGS, VIA_FLAGS},
    {"2040 RIOTs", DRIVE_TYPE_2040, 0, 0, "0200 0fff", arm_riots, riots, 0x0285, 0xC0, 0xC0},
    {"3040 RIOTs", DRIVE_TYPE_3040, 0, 0, "0200 03ff", arm_riots, riots, 0x0205, 0xC0, 0xC0},
    {"4040 RIOTs", DRIVE_TYPE_4040, 0, 0, "0200 03ff", arm_riots, riots, 0x0285, 0xC0, 0xC0},
    {"1001 RIOTs", DRIVE_TYPE_1001, 0, 0, "0200 03ff", arm_riots, riots, 0x0E85, 0xC0, 0xC0},
    {"8050 RIOTs", DRIVE_TYPE_8050, 0, 0, "0200 03ff", arm_riots, riots, 0x0285, 0xC0, 0xC0},
    {"8250 RIOTs", DRIVE_TYPE_8250, 0, 0, "0200 03ff", arm_riots, riots, 0x0285, 0xC0, 0xC0},
};

TEST_F(MonitorTrueDrive, ALookAtEveryModelsChipPagesTakesNothing)
{
    // Professional DOS: byte i of its ROM is i's low byte plus its high byte,
    // so that the latch shows in what $7000 reads.
    std::vector<char> rom(0x2000);
    for (size_t i = 0; i < rom.size(); i++) {
        rom[i] = static_cast<char>((i & 0xFF) + (i >> 8));
    }
    const std::string rom_name = dir.file("profdos.bin");
    std::ofstream(rom_name, std::ios::binary).write(rom.data(), static_cast<std::streamsize>(rom.size()));
    ASSERT_EQ(c64exp_profdos_rom_load(rom_name.c_str()), 0);

    for (const chip_look_t &c : chip_looks) {
        SCOPED_TRACE(c.what);
        drive_t *drive = drv->drive;
        drive->type = c.model;
        drive->parallel_cable = c.cable;
        drive->profdos = c.profdos;
        drivecpu_setup_for_model(drv, c.model, main_clk);
        c64_drive_reset(drv);
        c.arm(drv);
        const std::vector<int> before = c.state(drv);
        const std::string look = run((std::string("m 8:") + c.pages).c_str()) + run("device 8:") + run("io");
        run("device c:");
        EXPECT_EQ(c.state(drv), before) << look;
        EXPECT_EQ(drv->cpud->read_func_nowatch[c.next >> 8](drv, c.next) & c.mask, c.expect);
        drive->parallel_cable = PARALLEL_CABLE_NONE;
        drive->profdos = 0;
    }
}

} // namespace
