// The IEEE-488 drives without their DOS: the 2031's bus VIA, RIOT1 and
// RIOT2 of the dual drives on the bus lines, the memory maps, the ROM
// table, and the job-code controller working on small images of our own
// with job codes put into the shared RAM by hand.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cartridge/cartridge.h"
#include "core/resources.h"
#include "core/snapshot.h"
#include "drive/drive.h"
#include "drive/drivecpu.h"
#include "drive/drivemodel.h"
#include "drive/drivetypes.h"
#include "drive/fdc.h"
#include "drive/ieeedrive.h"
#include "drive/riotcore.h"
#include "drive/viacore.h"
#include "machine/alarm.h"
#include "machine/interrupt.h"
#include "machine/maincpu.h"
#include "storage/diskimage.h"
#include "storage/ieee.h"
#include "storage/serial.h"
#include "support/drive_core.h"
#include "support/in_child.h"
#include "support/temp_dir.h"

namespace {

class IeeeDrive : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test_support::drive_core_set_up(); }
    static void TearDownTestSuite() { test_support::drive_core_tear_down(); }
    void SetUp() override
    {
        ieee_bus_reset();
        for (drive_context_t *drv : drive_context) {
            use(drv->mynumber, DRIVE_TYPE_NONE);
        }
    }
    void TearDown() override
    {
        for (drive_context_t *drv : drive_context) {
            use(drv->mynumber, DRIVE_TYPE_NONE);
        }
        ieee_bus_reset();
    }
    // The model's map and chips as a model change leaves them.
    static drive_context_t *use(int dnr, int model)
    {
        drive_context_t *drv = drive_context[dnr];
        drv->drive->type = model;
        drivecpu_setup_for_model(drv, model, 0);
        ieeedrive_reset(drv);
        return drv;
    }
    static uint8_t peek(drive_context_t *drv, uint16_t addr) { return drv->cpud->read_func[addr >> 8](drv, addr); }
    static void poke(drive_context_t *drv, uint16_t addr, uint8_t v) { drv->cpud->store_func[addr >> 8](drv, addr, v); }
    // Runs the drive's alarms for this many drive cycles.
    static void run(drive_context_t *drv, uint32_t cycles)
    {
        alarm_context_t *alarms = drv->cpu->alarm_context;
        const uint32_t target = *drv->clk_ptr + cycles;
        while (alarm_context_next_pending_clk(alarms) <= target) {
            *drv->clk_ptr = alarm_context_next_pending_clk(alarms);
            while (alarm_context_dispatch_one(alarms, *drv->clk_ptr)) {
            }
        }
        *drv->clk_ptr = target;
    }
};

// ---- bus hooks ------------------------------------------------------------------

TEST_F(IeeeDrive, EachUnitHoldsTheLinesWithItsOwnSource)
{
    drive_context_t *d8 = use(0, DRIVE_TYPE_2031);
    drive_context_t *d9 = use(1, DRIVE_TYPE_2031);
    // Talking (PB4) with DAV (PB6) and EOI (PB3) asserted, on both units.
    poke(d8, 0x1802, 0xFF);
    poke(d9, 0x1802, 0xFF);
    poke(d8, 0x1800, 0x10);
    poke(d9, 0x1800, 0x10);
    EXPECT_NE(ieee_lines().dav, 0);
    EXPECT_NE(ieee_lines().eoi, 0);
    // Unit 8 lets go; unit 9 still holds them.
    poke(d8, 0x1800, 0x58);
    EXPECT_NE(ieee_lines().dav, 0);
    EXPECT_NE(ieee_lines().eoi, 0);
    poke(d9, 0x1800, 0x58);
    EXPECT_EQ(ieee_lines().dav, 0);
    EXPECT_EQ(ieee_lines().eoi, 0);
    // The data lines: unit 9 drives its port A while talking.
    poke(d9, 0x1803, 0xFF);
    poke(d9, 0x1801, 0x5A);
    EXPECT_EQ(ieee_lines().bus, 0x5A);
    poke(d9, 0x1800, 0x48);   // listening: the data lines are released
    EXPECT_EQ(ieee_lines().bus, 0xFF);
    // A drive in unit 10 (never allowed) would touch no line at all.
    const ieee_lines_t before = ieee_lines();
    auto *ops = static_cast<drive_ieee_bus_ops_t *>(drive_context[2]->ieee_bus_ops);
    ops->set_ndac(1);
    ops->set_dav(1);
    ops->set_bus(0x00);
    EXPECT_EQ(ieee_lines().ndac, before.ndac);
    EXPECT_EQ(ieee_lines().dav, 0);
    EXPECT_EQ(ieee_lines().bus, 0xFF);
}

TEST_F(IeeeDrive, The2031VIAStartsTalkingWithEverythingReleasedAndASameValueStoreChangesNothing)
{
    drive_context_t *d8 = use(0, DRIVE_TYPE_2031);
    ieee_set_dav(IEEE_SRC_DRIVE0);
    ieee_set_nrfd(IEEE_SRC_DRIVE0);
    via_reset(d8->via1d2031);
    const ieee_lines_t l = ieee_lines();
    EXPECT_EQ(l.dav | l.nrfd | l.ndac | l.eoi, 0);
    EXPECT_EQ(l.bus, 0xFF);
    // Talking: port A reads back its own output, the bus is not looked at.
    ieee_cpu_set_bus(0x12);
    poke(d8, 0x1803, 0x00);
    EXPECT_EQ(peek(d8, 0x1801), 0xFF);
    // The same port-B value again: another source's release is not undone.
    poke(d8, 0x1802, 0xFF);
    poke(d8, 0x1800, 0x10);
    EXPECT_NE(ieee_lines().dav, 0);
    ieee_clr_dav(static_cast<uint8_t>(~IEEE_SRC_DRIVE0));   // something else clears our hold
    poke(d8, 0x1800, 0x10);
    EXPECT_EQ(ieee_lines().dav, 0);
}

TEST_F(IeeeDrive, The2031AcknowledgesAtnThroughPB0)
{
    drive_context_t *d8 = use(0, DRIVE_TYPE_2031);
    poke(d8, 0x1802, 0x1F);
    poke(d8, 0x180C, 0x01);   // CA1 on the rising edge: ATN asserted
    poke(d8, 0x1800, 0x06);   // listening, NRFD and NDAC not asserted, ATNA 0
    EXPECT_EQ(ieee_lines().nrfd | ieee_lines().ndac, 0);
    ieee_set_atn_line(IEEE_SRC_CPU);
    ieeedrive_atn_signal(1, d8);
    // ATN without its acknowledge: both held.
    EXPECT_NE(ieee_lines().nrfd, 0);
    EXPECT_NE(ieee_lines().ndac, 0);
    EXPECT_NE(d8->via1d2031->ifr & VIA_IM_CA1, 0);
    EXPECT_EQ(peek(d8, 0x1800) & 0x80, 0x80);
    poke(d8, 0x1800, 0x07);   // acknowledged
    EXPECT_EQ(ieee_lines().nrfd | ieee_lines().ndac, 0);
    ieee_clr_atn_line(static_cast<uint8_t>(~IEEE_SRC_CPU));
    ieeedrive_atn_signal(0, d8);
    EXPECT_NE(ieee_lines().nrfd, 0);   // acknowledging an ATN that is gone
    EXPECT_EQ(peek(d8, 0x1800) & 0x80, 0x00);
}

TEST_F(IeeeDrive, Riot1DataFollowsAtn)
{
    drive_context_t *d8 = use(0, DRIVE_TYPE_8050);
    poke(d8, 0x0203, 0xFF);   // RIOT1 DDRB
    ieee_set_atn_line(IEEE_SRC_CPU);
    ieeedrive_atn_signal(1, d8);
    poke(d8, 0x0202, 0x3C);
    EXPECT_EQ(ieee_lines().bus, 0xFF);
    ieee_clr_atn_line(static_cast<uint8_t>(~IEEE_SRC_CPU));
    ieeedrive_atn_signal(0, d8);
    EXPECT_EQ(ieee_lines().bus, 0x3C);
    // ATN reaches RIOT2's PA7 edge detector, and its port A shows it.
    ieee_set_atn_line(IEEE_SRC_CPU);
    ieeedrive_atn_signal(1, d8);
    EXPECT_EQ(ieee_lines().bus, 0xFF);
    EXPECT_EQ(peek(d8, 0x0280) & 0x80, 0x80);
}

TEST_F(IeeeDrive, Riot2HandshakeAndAtnAcknowledge)
{
    drive_context_t *d8 = use(0, DRIVE_TYPE_4040);
    poke(d8, 0x0281, 0x1F);   // RIOT2 DDRA: PA0-PA4 out
    struct {
        bool atn;
        uint8_t pa;            // ATNA, NDAC (1 asserts), NRFD, EOI, DAV (0 asserts)
        bool nrfd, ndac, eoi, dav;
    } cases[] = {
        {false, 0x1C, false, false, false, false},   // idle, nothing held
        {false, 0x18, true, false, false, false},    // NRFD asserted
        {false, 0x1E, false, true, false, false},    // NDAC asserted
        {false, 0x14, false, false, true, false},    // EOI
        {false, 0x0C, false, false, false, true},    // DAV
        {false, 0x1D, true, false, false, false},    // acknowledging an ATN that is not there
        {true, 0x1C, true, true, false, false},      // ATN not acknowledged: both held
        {true, 0x1D, false, false, false, false},    // acknowledged
        {true, 0x19, true, false, false, false},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(testing::Message() << k.atn << " " << int(k.pa));
        if (k.atn) {
            ieee_set_atn_line(IEEE_SRC_CPU);
        } else {
            ieee_clr_atn_line(static_cast<uint8_t>(~IEEE_SRC_CPU));
        }
        ieeedrive_atn_signal(k.atn ? 1 : 0, d8);
        poke(d8, 0x0280, k.pa);
        const ieee_lines_t l = ieee_lines();
        EXPECT_EQ(l.nrfd != 0, k.nrfd);
        EXPECT_EQ(l.ndac != 0, k.ndac);
        EXPECT_EQ(l.eoi != 0, k.eoi);
        EXPECT_EQ(l.dav != 0, k.dav);
        // What RIOT2 reads back of the lines: NRFD PB7, NDAC PB6 (0 = held).
        EXPECT_EQ((peek(d8, 0x0282) & 0x80) == 0, k.nrfd);
        EXPECT_EQ((peek(d8, 0x0282) & 0x40) == 0, k.ndac);
        EXPECT_EQ((peek(d8, 0x0280) & 0x80) != 0, k.atn);
    }
}

TEST_F(IeeeDrive, Riot2UnitBitAndLeds)
{
    drive_context_t *d8 = use(0, DRIVE_TYPE_8050);
    drive_context_t *d9 = drive_context[1];
    EXPECT_EQ(peek(d8, 0x0282) & 0x07, 0x00);
    d9->drive->type = DRIVE_TYPE_4040;
    drivecpu_setup_for_model(d9, DRIVE_TYPE_4040, 0);
    ieeedrive_reset(d9);
    EXPECT_EQ(peek(d9, 0x0282) & 0x07, 0x01);
    d9->drive->type = DRIVE_TYPE_NONE;
    // Unit 8 is a dual drive: PB3 and PB5 are the second drive's LEDs.
    poke(d8, 0x0283, 0xFF);
    poke(d8, 0x0282, 0x28);
    EXPECT_EQ(d8->drive->led_status, 2);
    EXPECT_EQ(d9->drive->led_status, 3);
}

TEST_F(IeeeDrive, MemoryMaps)
{
    drive_context_t *d8 = use(0, DRIVE_TYPE_4040);
    poke(d8, 0x0012, 0x77);
    EXPECT_EQ(peek(d8, 0x0112), 0x77);
    EXPECT_EQ(peek(d8, 0x0412), 0x77);   // mirrored every 1 KB below $1000
    poke(d8, 0x1000, 0x42);
    EXPECT_EQ(peek(d8, 0x1400), 0x42);
    EXPECT_EQ(d8->cpud->drive_ram[0x100], 0x42);
    poke(d8, 0x4000 + 0x3FF, 0x99);
    EXPECT_EQ(d8->cpud->drive_ram[0x10FF], 0x99);
    poke(d8, 0x0203, 0xFF);   // RIOT1 DDRB
    EXPECT_EQ(d8->riot1->ddrb, 0xFF);
    EXPECT_EQ(d8->riot2->ddrb, 0x00);
    poke(d8, 0x0E83, 0x0F);   // RIOT2 DDRB, through a mirror
    EXPECT_EQ(d8->riot2->ddrb, 0x0F);
    EXPECT_EQ(d8->riot1->ddrb, 0xFF);
    EXPECT_EQ(peek(d8, 0xD000), d8->drive->rom[0x5000]);
    EXPECT_EQ(peek(d8, 0xC000), 0xC0);   // below a 4040's ROM: nothing

    drive_context_t *d9 = use(1, DRIVE_TYPE_2031);
    poke(d9, 0x0005, 0x31);
    EXPECT_EQ(peek(d9, 0x2005), 0x31);
    EXPECT_EQ(peek(d9, 0x6005), 0x31);
    EXPECT_EQ(peek(d9, 0x0800), 0x08);
    EXPECT_EQ(peek(d9, 0x17FF), 0x17);
    EXPECT_EQ(peek(d9, 0xC000), d9->drive->rom[0x4000]);
}

// The monitor's view of the chips: what a read would give, and the chip
// just as it was.
TEST_F(IeeeDrive, TheMonitorPeeksAtTheChipsWithoutReadingThem)
{
    drive_context_t *d8 = use(0, DRIVE_TYPE_8050);
    poke(d8, 0x029C, 10);   // RIOT2 timer, interrupt on, every cycle
    *d8->clk_ptr += 20;     // run out, its alarm not yet dispatched
    poke(d8, 0x028F, 0);    // PA7 interrupt on a rising edge
    ieee_set_atn_line(IEEE_SRC_CPU);
    ieeedrive_atn_signal(1, d8);
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(drivecpu_bank_peek(0, 0x0285, d8), RIOT_IRQ_TIMER | RIOT_IRQ_PA7);
        EXPECT_EQ(drivecpu_bank_peek(0, 0x028C, d8), riot_timer_value(d8->riot2));
    }
    EXPECT_EQ(d8->riot2->irq_flags, RIOT_IRQ_PA7);   // the timer's flag still to come
    EXPECT_EQ(d8->riot2->timer_irq_enable, 1);
    EXPECT_EQ(drivecpu_bank_peek(0, 0x0280, d8) & 0x80, 0x80);   // ATN on PA7
    EXPECT_EQ(peek(d8, 0x0285), RIOT_IRQ_TIMER | RIOT_IRQ_PA7);   // a read takes the edge
    EXPECT_EQ(drivecpu_bank_peek(0, 0x0285, d8), RIOT_IRQ_TIMER);
    ieee_clr_atn_line(static_cast<uint8_t>(~IEEE_SRC_CPU));
    ieeedrive_atn_signal(0, d8);

    drive_context_t *d9 = use(1, DRIVE_TYPE_2031);
    d9->via1d2031->ifr |= VIA_IM_T1;
    EXPECT_EQ(drivecpu_bank_peek(0, 0x180D, d9) & VIA_IM_T1, VIA_IM_T1);
    drivecpu_bank_peek(0, 0x1804, d9);
    EXPECT_EQ(d9->via1d2031->ifr & VIA_IM_T1, VIA_IM_T1);
    peek(d9, 0x1804);   // a read of T1 takes the flag
    EXPECT_EQ(d9->via1d2031->ifr & VIA_IM_T1, 0);
    d9->via2->ifr |= VIA_IM_T1;
    drivecpu_bank_peek(0, 0x1C04, d9);
    EXPECT_EQ(d9->via2->ifr & VIA_IM_T1, VIA_IM_T1);
}

TEST_F(IeeeDrive, RomReadsRefuseAddressesBelowTheRom)
{
    uint8_t b = 0x55;
    EXPECT_EQ(ieeedrive_rom_read(DRIVE_TYPE_4040, 0xC000, &b), -1);
    EXPECT_EQ(ieeedrive_rom_read(DRIVE_TYPE_2040, 0xDFFF, &b), -1);
    EXPECT_EQ(b, 0x55);
    EXPECT_EQ(ieeedrive_rom_read(DRIVE_TYPE_4040, 0xD000, &b), 0);
    EXPECT_EQ(ieeedrive_rom_read(DRIVE_TYPE_8250, 0xFFFF, &b), 0);
    EXPECT_EQ(ieeedrive_rom_read(DRIVE_TYPE_1541, 0xFFFF, &b), -1);
    // Not loaded, but the drive core has not started: usable.
    EXPECT_EQ(ieeedrive_rom_check_loaded(DRIVE_TYPE_2040), 0);
    EXPECT_EQ(ieeedrive_rom_check_loaded(DRIVE_TYPE_1581), -1);
}

// ---- the virtual devices on the same bus ----------------------------------------

int talker_reads;
int talker_read(struct vdrive_s *, uint8_t *byte, unsigned int)
{
    *byte = 'Z';
    talker_reads++;
    return SERIAL_ST_EOF;
}
int talker_write(struct vdrive_s *, uint8_t, unsigned int) { return 0; }
int talker_open(struct vdrive_s *, const uint8_t *, unsigned int, unsigned int, struct cbmdos_cmd_parse_s *) { return 0; }
int talker_close(struct vdrive_s *, unsigned int) { return 0; }

// Only a drive of this bus answers for its unit: a true 1541 as unit 8
// leaves unit 8 of the IEEE-488 bus to the virtual drive.
TEST_F(IeeeDrive, OnlyAnIeeeModelTakesItsUnitFromTheVirtualDevice)
{
    serial_device_init();
    serial_device_attach(8, "talker", talker_read, talker_write, talker_open, talker_close, nullptr, nullptr);
    ieee_set_virtual_devices(1);
    const uint8_t cpu = IEEE_SRC_CPU, cpu_clr = static_cast<uint8_t>(~IEEE_SRC_CPU);
    for (int model : {DRIVE_TYPE_1541, DRIVE_TYPE_2031, DRIVE_TYPE_8050}) {
        SCOPED_TRACE(model);
        drive_context_t *d8 = use(0, model);
        d8->drive->enable = 1;
        talker_reads = 0;
        ieee_set_atn(cpu);
        for (uint8_t byte : {uint8_t{0x48}, uint8_t{0x60}}) {   // TALK 8, DATA 0
            ieee_cpu_set_bus(static_cast<uint8_t>(~byte));
            ieee_set_dav(cpu);
            ieee_clr_dav(cpu_clr);
            ieee_cpu_set_bus(0xFF);
        }
        // The computer listens: does the virtual device take the talker's part?
        ieee_set_nrfd(cpu);
        ieee_set_ndac(cpu);
        ieee_clr_atn(cpu_clr);
        ieee_clr_nrfd(cpu_clr);
        EXPECT_EQ(ieee_lines().dav != 0, model == DRIVE_TYPE_1541);
        EXPECT_EQ(talker_reads != 0, model == DRIVE_TYPE_1541);
        ieee_clr_ndac(cpu_clr);
        d8->drive->enable = 0;
        ieee_bus_reset();
    }
    ieee_set_virtual_devices(0);
    serial_device_detach(8);
}

// ---- the ROM table and the units (a whole drive core, in a child) -------------

void write_rom(const std::string &path, size_t size, uint8_t fill)
{
    std::vector<uint8_t> bytes(size, fill);
    FILE *f = fopen(path.c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

TEST(IeeeDriveRoms, SizesUnitsAndARunTimeNameChange)
{
    test_support::temp_dir dir{"ieeeroms"};
    const std::string good = dir.file("dos1001.bin");
    const std::string other = dir.file("dos1001b.bin");
    const std::string short_rom = dir.file("dos2040.bin");
    write_rom(good, 0x4000, 0xA1);
    write_rom(other, 0x4000, 0xB2);
    write_rom(short_rom, 0x1FFF, 0x11);
    const std::string cart = dir.file("ieee488.bin");
    write_rom(cart, 0x1000, 0xEA);
    test_support::in_child([&] {
        static uint32_t opinfo;
        maincpu_alarm_context = alarm_context_new("MainCPU");
        maincpu_int_status = interrupt_status_new();
        interrupt_status_init(maincpu_int_status, &opinfo);
        resources_init("C64");
        if (cart_register_resources() < 0) {
            return false;
        }
        cart_init();
        drive_contexts_allocate();
        if (drive_resources_init() < 0) {
            return false;
        }
        drive_setup_alarms_all();
        bool ok = resources_set_string("DosName1001", good.c_str()) == 0;
        ok &= resources_set_string("DosName2040", short_rom.c_str()) == 0;   // not loaded yet
        drive_init();
        ok &= ieeedrive_rom_check_loaded(DRIVE_TYPE_8050) == 0;
        ok &= ieeedrive_rom_check_loaded(DRIVE_TYPE_8250) == 0;
        ok &= ieeedrive_rom_check_loaded(DRIVE_TYPE_2040) == -1;   // 8 KB exactly, this is one short
        ok &= ieeedrive_rom_check_loaded(DRIVE_TYPE_ANY) == 0;
        // Units 10 and 11 cannot have an IEEE-488 drive.
        ok &= resources_set_int("Drive10Type", DRIVE_TYPE_2031) < 0;
        ok &= resources_set_int("Drive11Type", DRIVE_TYPE_8250) < 0;
        // A changed name reloads the image into every drive of its models.
        drive_context[0]->drive->type = DRIVE_TYPE_8050;
        drive_context[1]->drive->type = DRIVE_TYPE_1001;
        ok &= resources_set_string("DosName1001", other.c_str()) == 0;
        ok &= drive_context[0]->drive->rom[0x4000] == 0xB2 && drive_context[0]->drive->rom[0x7FFF] == 0xB2;
        ok &= drive_context[1]->drive->rom[0x4000] == 0xB2;
        ok &= resources_set_string("DosName1001", dir.file("missing").c_str()) < 0;
        ok &= drive_context[0]->drive->rom[0x4000] == 0xB2;
        uint8_t b = 0;
        ok &= ieeedrive_rom_read(DRIVE_TYPE_8250, 0xC123, &b) == 0 && b == 0xB2;
        // The family is there only with the IEEE-488 interface in the port.
        drive_context[1]->drive->type = DRIVE_TYPE_NONE;
        ok &= resources_set_int("Drive9Type", DRIVE_TYPE_8250) < 0;   // becomes a 1541, whose ROM is missing
        ok &= drive_context[1]->drive->type != DRIVE_TYPE_8250;
        ok &= cart_attach(CARTRIDGE_IEEE488, cart.c_str()) == 0;
        ok &= resources_set_int("Drive9Type", DRIVE_TYPE_8250) == 0;
        ok &= drive_context[1]->drive->type == DRIVE_TYPE_8250;
        return ok;
    });
}

// ---- the job-code controller ---------------------------------------------------------

struct image_file_t {
    test_support::temp_dir dir{"fdcimage"};
    std::string path;
    disk_image_t *image = nullptr;

    image_file_t(const char *name, size_t blocks, bool read_only = false)
    {
        path = dir.file(name);
        std::vector<uint8_t> bytes(blocks * 256);
        for (size_t i = 0; i < bytes.size(); i++) {
            bytes[i] = static_cast<uint8_t>(i / 256 + i % 251);
        }
        FILE *f = fopen(path.c_str(), "wb");
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
        image = diskimage_image_new();
        image->device = DISK_IMAGE_DEVICE_FS;
        image->read_only = read_only ? 1 : 0;
        diskimage_media_create(image);
        diskimage_name_set(image, path.c_str());
        EXPECT_EQ(diskimage_open(image), 0);
    }
    ~image_file_t()
    {
        diskimage_close(image);
        diskimage_media_destroy(image);
        diskimage_image_destroy(image);
    }
};

constexpr size_t D80_BLOCKS = 2083;
constexpr size_t D82_BLOCKS = 4166;
constexpr size_t D64_BLOCKS = 683;

class Fdc : public IeeeDrive {
protected:
    // The controller started and in its job loop.
    drive_context_t *running(int model)
    {
        drive_context_t *drv = use(0, model);
        uint8_t *shared = drv->cpud->drive_ram + FDC_SHARED_OFFSET;
        memset(shared, 0, 0x1000);
        run(drv, FDC_START_DELAY);
        shared[FDC_JOB_FIRST] = drive_type_is_dual(model) && model != DRIVE_TYPE_8050 && model != DRIVE_TYPE_8250
                                    ? 0xD0
                                    : 0x01;
        run(drv, 3 * FDC_STARTUP_PERIOD);
        EXPECT_EQ(fdc_state(0), 4);
        shared[FDC_JOB_FIRST] = 0;
        return drv;
    }
    static uint8_t *shared(drive_context_t *drv) { return drv->cpud->drive_ram + FDC_SHARED_OFFSET; }
    // Posts a job in buffer n and runs the controller until it has looked.
    uint8_t job(drive_context_t *drv, int n, uint8_t code, uint8_t track, uint8_t sector)
    {
        uint8_t *s = shared(drv);
        s[FDC_HEADERS + 8 * n + 2] = track;
        s[FDC_HEADERS + 8 * n + 3] = sector;
        s[FDC_JOB_FIRST + n] = code;
        run(drv, FDC_JOB_PERIOD + 1);
        return s[FDC_JOB_FIRST + n];
    }
    static uint8_t *buffer(drive_context_t *drv, int n) { return shared(drv) + 0x100 * (n + 1); }
};

TEST_F(Fdc, ResetStartsTheController20CyclesLaterAndAnotherModelStopsIt)
{
    drive_context_t *drv = use(0, DRIVE_TYPE_8050);
    memset(shared(drv), 0, 0x1000);
    EXPECT_EQ(fdc_state(0), 1);
    EXPECT_EQ(fdc_alarm_clock(0), *drv->clk_ptr + 20);
    run(drv, 19);
    EXPECT_EQ(shared(drv)[0], 0);
    run(drv, 1);
    EXPECT_EQ(shared(drv)[0], 2);
    EXPECT_EQ(fdc_state(0), 2);
    use(0, DRIVE_TYPE_2031);
    EXPECT_EQ(fdc_state(0), 0);
}

TEST_F(Fdc, JobsOnAD80)
{
    image_file_t d80("disk.d80", D80_BLOCKS);
    drive_context_t *drv = running(DRIVE_TYPE_8050);
    EXPECT_EQ(job(drv, 2, 0x80, 1, 0), 3);   // no disk
    ASSERT_EQ(fdc_attach_image(d80.image, 8), 0);
    EXPECT_EQ(job(drv, 2, 0x80, 39, 5), 1);
    uint8_t expected[256];
    ASSERT_EQ(diskimage_read_sector(d80.image, expected, 39, 5), 0);
    EXPECT_EQ(memcmp(buffer(drv, 2), expected, 256), 0);
    EXPECT_EQ(drv->drive->current_half_track, 78);
    EXPECT_EQ(job(drv, 2, 0xA0, 39, 5), 1);
    buffer(drv, 2)[17] ^= 1;
    EXPECT_EQ(job(drv, 2, 0xA0, 39, 5), 7);
    EXPECT_EQ(job(drv, 2, 0x90, 39, 5), 1);
    EXPECT_EQ(job(drv, 2, 0xA0, 39, 5), 1);
    EXPECT_EQ(job(drv, 2, 0x80, 90, 0), 15);   // no track 90 on a D80
    EXPECT_EQ(job(drv, 0, 0x40, 1, 0), 0x40);  // not a job: left alone
    EXPECT_EQ(job(drv, 0, 0x88, 1, 0), 0);     // not a job code
    // The disk's ID (track 39, sector 0, $18) in a seek and a compare.
    uint8_t bam[256];
    diskimage_read_sector(d80.image, bam, 39, 0);
    EXPECT_EQ(job(drv, 1, 0xB0, 10, 7), 1);
    EXPECT_EQ(shared(drv)[FDC_HEADERS + 8 + 0], bam[0x18]);
    EXPECT_EQ(shared(drv)[FDC_HEADERS + 8 + 1], bam[0x19]);
    EXPECT_EQ(shared(drv)[FDC_HEADERS + 8 + 3], 1);
    EXPECT_EQ(job(drv, 1, 0xF0, 10, 1), 1);
    shared(drv)[FDC_HEADERS + 8] ^= 0xFF;
    EXPECT_EQ(job(drv, 1, 0xF0, 10, 1), 11);
    shared(drv)[FDC_FLAGS] = 0x5A;
    EXPECT_EQ(job(drv, 1, 0xC0, 50, 1), 1);
    EXPECT_EQ(shared(drv)[FDC_HEADERS + 8 + 2], 1);
    EXPECT_EQ(shared(drv)[FDC_FLAGS], 0);
    fdc_detach_image(d80.image, 8);
}

TEST_F(Fdc, ReadOnlyDiskWritesGive8AndFormatZeroFills)
{
    image_file_t locked("locked.d80", D80_BLOCKS, true);
    drive_context_t *drv = running(DRIVE_TYPE_8050);
    ASSERT_EQ(fdc_attach_image(locked.image, 8), 0);
    ASSERT_EQ(locked.image->read_only, 1);
    EXPECT_EQ(job(drv, 0, 0x80, 1, 0), 1);
    EXPECT_EQ(job(drv, 0, 0x90, 1, 0), 8);
    EXPECT_EQ(job(drv, 0, 0xE0, 1, 0), 8);
    fdc_detach_image(locked.image, 8);

    image_file_t d82("disk.d82", D82_BLOCKS);
    ASSERT_EQ(fdc_attach_image(d82.image, 8), 0);
    EXPECT_EQ(job(drv, 0, 0xE0, 1, 0), 1);
    uint8_t block[256];
    for (unsigned int t : {1u, 39u, 77u, 78u, 154u}) {
        ASSERT_EQ(diskimage_read_sector(d82.image, block, t, 0), 0);
        EXPECT_EQ(std::vector<uint8_t>(block, block + 256), std::vector<uint8_t>(256, 0)) << t;
    }
    // The 8250's head reaches track 154, no further.
    EXPECT_EQ(job(drv, 0, 0x80, 154, 0), 1);
    EXPECT_EQ(drv->drive->current_half_track, 154);   // an 8050 stops at 77
    fdc_detach_image(d82.image, 8);
    drive_context_t *big = running(DRIVE_TYPE_8250);
    ASSERT_EQ(fdc_attach_image(d82.image, 8), 0);
    EXPECT_EQ(job(big, 0, 0x80, 154, 0), 1);
    EXPECT_EQ(big->drive->current_half_track, 308);
    EXPECT_EQ(job(big, 0, 0x80, 200, 0), 15);
    EXPECT_EQ(big->drive->current_half_track, 308);
    fdc_detach_image(d82.image, 8);

    // A 4040 formats the 35 tracks of a D64 in their own zones.
    image_file_t d64("format.d64", D64_BLOCKS);
    drive_context_t *small = running(DRIVE_TYPE_4040);
    ASSERT_EQ(fdc_attach_image(d64.image, 8), 0);
    EXPECT_EQ(job(small, 0, 0xE0, 1, 0), 1);
    for (auto [t, sec] : {std::pair{1u, 20u}, {18u, 18u}, {25u, 17u}, {35u, 16u}}) {
        ASSERT_EQ(diskimage_read_sector(d64.image, block, t, sec), 0);
        EXPECT_EQ(std::vector<uint8_t>(block, block + 256), std::vector<uint8_t>(256, 0)) << t;
    }
    fdc_detach_image(d64.image, 8);
}

TEST_F(Fdc, ImagesOfTheWrongFamilyAreRefused)
{
    image_file_t d81("disk.d81", 3200);
    image_file_t d64("disk.d64", D64_BLOCKS);
    image_file_t d80("disk.d80", D80_BLOCKS);
    use(0, DRIVE_TYPE_8050);
    EXPECT_EQ(fdc_attach_image(d81.image, 8), -1);
    EXPECT_EQ(fdc_attach_image(d64.image, 8), -1);
    use(0, DRIVE_TYPE_4040);
    EXPECT_EQ(fdc_attach_image(d80.image, 8), -1);
    EXPECT_EQ(fdc_attach_image(d64.image, 10), -1);
    EXPECT_EQ(fdc_attach_image(d64.image, 8), 0);
    EXPECT_EQ(fdc_detach_image(d64.image, 8), 0);
    use(0, DRIVE_TYPE_2031);   // the 2031 reads GCR: not the controller's
    EXPECT_EQ(fdc_attach_image(d64.image, 8), -1);
}

TEST_F(Fdc, TheSecondDriveOfADualUnitIsUnit9sDisk)
{
    image_file_t first("first.d64", D64_BLOCKS);
    image_file_t second("second.d64", D64_BLOCKS);
    drive_context_t *drv = running(DRIVE_TYPE_4040);
    ASSERT_EQ(fdc_attach_image(first.image, 8), 0);
    EXPECT_EQ(job(drv, 3, 0x81, 1, 0), 3);   // drive 1 has no disk
    ASSERT_EQ(fdc_attach_image(second.image, 9), 0);
    uint8_t b[256];
    for (unsigned int s = 0; s < 3; s++) {
        diskimage_read_sector(second.image, b, 1, s);
        b[0] = static_cast<uint8_t>(0xE0 + s);
        diskimage_write_sector(second.image, b, 1, s);
    }
    EXPECT_EQ(job(drv, 3, 0x81, 1, 2), 1);
    EXPECT_EQ(buffer(drv, 3)[0], 0xE2);
    EXPECT_EQ(job(drv, 3, 0x80, 1, 2), 1);
    diskimage_read_sector(first.image, b, 1, 2);
    EXPECT_EQ(buffer(drv, 3)[0], b[0]);
    fdc_detach_image(second.image, 9);
    fdc_detach_image(first.image, 8);
}

TEST_F(Fdc, ADosOfOurOwnReadsAndWritesThroughTheController)
{
    std::ifstream f(std::filesystem::path(TELK_FIXTURE_DIR) / "ieee_dos.bin", std::ios::binary);
    const std::vector<uint8_t> rom((std::istreambuf_iterator<char>(f)), {});
    ASSERT_EQ(rom.size(), 0x4000u);
    image_file_t d80("dos.d80", D80_BLOCKS);
    uint8_t block[256];
    diskimage_read_sector(d80.image, block, 39, 0);
    block[0] = 0x26;
    block[1] = 0x62;
    diskimage_write_sector(d80.image, block, 39, 0);

    drive_set_sync_factor(985248);
    drive_context_t *drv = drive_context[0];
    memcpy(drv->drive->rom + 0x4000, rom.data(), rom.size());
    use(0, DRIVE_TYPE_8050);
    memset(drv->cpud->drive_ram, 0, 0x1100);
    uint32_t main_clk = drv->cpu->last_clk + 10;
    drivecpu_run(drv, main_clk);   // the CPU takes its reset, and with it the controller
    ASSERT_EQ(fdc_attach_image(d80.image, 8), 0);
    for (int i = 0; i < 40 && drv->cpud->drive_ram[0x14] == 0; i++) {
        main_clk += 5000;
        drivecpu_run(drv, main_clk);
    }
    EXPECT_EQ(drv->cpud->drive_ram[0x10], 1);
    EXPECT_EQ(drv->cpud->drive_ram[0x11], 0x26);
    EXPECT_EQ(drv->cpud->drive_ram[0x12], 0x62);
    EXPECT_EQ(drv->cpud->drive_ram[0x13] & 0x01, 0);   // unit 8
    EXPECT_EQ(drv->cpud->drive_ram[0x14], 1);
    diskimage_read_sector(d80.image, block, 39, 0);
    EXPECT_EQ(block[0], 0xA5);
    EXPECT_EQ(block[1], 0x62);
    fdc_detach_image(d80.image, 8);
    memset(drv->drive->rom, 0, DRIVE_ROM_SIZE);
}

// The start-up of a 4040 with a DOS of our own: the execute job that
// answers it, the disk parameters it leaves, code the controller cannot
// run, and the DOS's routine restarting the controller.
TEST_F(Fdc, ADosOfOurOwnStartsAndRestartsTheControllerWithExecuteJobs)
{
    std::ifstream f(std::filesystem::path(TELK_FIXTURE_DIR) / "ieee_exec_dos.bin", std::ios::binary);
    const std::vector<uint8_t> rom((std::istreambuf_iterator<char>(f)), {});
    ASSERT_EQ(rom.size(), 0x3000u);
    image_file_t d64("exec.d64", D64_BLOCKS);

    drive_set_sync_factor(985248);
    drive_context_t *drv = drive_context[0];
    memcpy(drv->drive->rom + 0x5000, rom.data(), rom.size());
    use(0, DRIVE_TYPE_4040);
    uint8_t *ram = drv->cpud->drive_ram;
    memset(ram, 0, 0x1100);
    ram[0x14] = 0xFF;
    uint32_t main_clk = drv->cpu->last_clk + 10;
    drivecpu_run(drv, main_clk);
    ASSERT_EQ(fdc_attach_image(d64.image, 8), 0);
    for (int i = 0; i < 200 && ram[0x14] == 0xFF; i++) {
        main_clk += 5000;
        drivecpu_run(drv, main_clk);
    }
    const std::vector<uint8_t> params = {35, 1, 4, 17, 24, 30, 35, 21, 19, 18, 17};
    EXPECT_EQ(ram[0x10], 1);
    EXPECT_EQ(std::vector<uint8_t>(ram + 0x20, ram + 0x2B), params);
    EXPECT_EQ(ram[0x11], 15);   // not the controller's routine
    EXPECT_EQ(ram[0x12], 1);
    EXPECT_EQ(ram[0x13], 1);
    EXPECT_EQ(std::vector<uint8_t>(ram + 0x30, ram + 0x3B), params);
    EXPECT_EQ(ram[0x14], 1);
    EXPECT_EQ(fdc_state(0), 4);
    fdc_detach_image(d64.image, 8);
    memset(drv->drive->rom, 0, DRIVE_ROM_SIZE);
}

// The 8050 and 8250 leave their own geometry; an execute job needs no disk
// and a run of ROM padding is not the routine.
TEST_F(Fdc, TheStartUpsDiskParametersAndExecuteJobsWithoutADos)
{
    drive_context_t *drv = drive_context[0];
    for (int i = 0; i < 0x4000; i++) {
        drv->drive->rom[0x4000 + i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    }
    struct {
        int model;
        std::vector<uint8_t> params;
    } cases[] = {
        {DRIVE_TYPE_8050, {77, 1, 4, 39, 53, 64, 77, 29, 27, 25, 23}},
        {DRIVE_TYPE_8250, {77, 2, 4, 39, 53, 64, 77, 29, 27, 25, 23}},
        {DRIVE_TYPE_1001, {77, 2, 4, 39, 53, 64, 77, 29, 27, 25, 23}},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.model);
        drive_context_t *d = running(k.model);
        EXPECT_EQ(std::vector<uint8_t>(shared(d) + FDC_PARAMS, shared(d) + FDC_PARAMS + FDC_PARAMS_SIZE), k.params);
        memset(buffer(d, 5), 0x00, 256);
        EXPECT_EQ(job(d, 5, 0xD0, 1, 0), 15);   // zeros: not code from the ROM
        memcpy(buffer(d, 5), drv->drive->rom + 0x5123, FDC_EXEC_MATCH);
        buffer(d, 5)[FDC_EXEC_MATCH - 1] ^= 1;
        EXPECT_EQ(job(d, 5, 0xD0, 1, 0), 15);   // one byte short of the routine
        memcpy(buffer(d, 5), drv->drive->rom + 0x5123, FDC_EXEC_MATCH);
        memset(shared(d) + FDC_PARAMS, 0, FDC_PARAMS_SIZE);
        shared(d)[0] = 0;
        EXPECT_EQ(job(d, 5, 0xD0, 1, 0), 1);
        EXPECT_EQ(fdc_state(0), 2);   // started again: waiting for the DOS
        EXPECT_EQ(shared(d)[0], 2);
        shared(d)[FDC_JOB_FIRST] = 0x01;
        run(d, 3 * FDC_STARTUP_PERIOD);
        EXPECT_EQ(fdc_state(0), 4);
        EXPECT_EQ(std::vector<uint8_t>(shared(d) + FDC_PARAMS, shared(d) + FDC_PARAMS + FDC_PARAMS_SIZE), k.params);
    }
    memset(drv->drive->rom, 0, DRIVE_ROM_SIZE);
}

// ---- the FDC snapshot module --------------------------------------------------------

class FdcSnapshot : public Fdc {
protected:
    test_support::temp_dir dir{"fdcsnap"};
    std::string path() const { return dir.file("s.vsf"); }
    int save()
    {
        snapshot_t *s = snapshot_create(path().c_str(), 1, 0, "C64");
        const int r = fdc_snapshot_write_module(s, 0);
        return snapshot_close(s) < 0 ? -1 : r;
    }
    int load()
    {
        uint8_t major = 0, minor = 0;
        snapshot_t *s = snapshot_open(path().c_str(), &major, &minor, "C64");
        if (s == nullptr) {
            return -2;
        }
        const int r = fdc_snapshot_read_module(s, 0);
        snapshot_close(s);
        return r;
    }
    void write_module(uint8_t major, uint8_t minor, uint8_t state, uint32_t offset)
    {
        snapshot_t *s = snapshot_create(path().c_str(), 1, 0, "C64");
        snapshot_module_t *m = snapshot_module_create(s, "FDC0", major, minor);
        snapshot_module_write_byte(m, state);
        snapshot_module_write_dword(m, offset);
        snapshot_module_write_byte(m, 1);
        snapshot_module_write_byte(m, 0);
        snapshot_module_write_byte(m, 0);
        snapshot_module_close(m);
        snapshot_close(s);
    }
};

TEST_F(FdcSnapshot, RoundTripAndRefusals)
{
    drive_context_t *drv = running(DRIVE_TYPE_8050);
    run(drv, 1234);
    const uint32_t due = fdc_alarm_clock(0);
    ASSERT_EQ(save(), 0);
    run(drv, FDC_JOB_PERIOD * 2);
    ASSERT_EQ(load(), 0);
    EXPECT_EQ(fdc_state(0), 4);
    EXPECT_EQ(fdc_alarm_clock(0) - *drv->clk_ptr, due - (*drv->clk_ptr - FDC_JOB_PERIOD * 2));

    struct {
        uint8_t major, minor, state;
        uint32_t offset;
        int result;
    } cases[] = {
        {0, 3, 2, 100, 0},
        {1, 0, 4, 100, -1},         // a newer version
        {0, 0, 5, 100, -1},         // no such state
        {0, 0, 4, 0xFFFFFF00, -1},  // an alarm far in the future
        {0, 0, 4, 30001, -1},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(testing::Message() << int(k.major) << "." << int(k.minor) << " " << int(k.state));
        running(DRIVE_TYPE_8050);
        write_module(k.major, k.minor, k.state, k.offset);
        EXPECT_EQ(load(), k.result);
        EXPECT_EQ(fdc_state(0), k.result == 0 ? k.state : 4);
    }
    snapshot_t *s = snapshot_create(path().c_str(), 1, 0, "C64");
    snapshot_close(s);
    EXPECT_EQ(load(), -1);   // missing
}

} // namespace
