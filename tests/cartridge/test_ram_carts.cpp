/*
 * test_ram_carts.cpp - RAMCART, the Double Quick Brown Box and the
 * ISEPIC: their registers and windows, images and snapshot modules.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cart_env.h"
#include "core/snapshot.h"
#include "support/frames_run.h"

namespace {

using cart_test::CartTest;

// One module written by write and read back by read through a snapshot
// file; the result of read.
int round_trip(const std::string &path, int (*write)(snapshot_t *), int (*read)(snapshot_t *),
               void (*between)(void))
{
    // A result of -2 means the snapshot file could not be written or reopened, so it can't be
    // mistaken for read's own 0 or -1. The file is closed before between runs, because the second
    // half reads it back from disk.
    snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
    if (s == nullptr || write(s) < 0 || snapshot_close(s) < 0) {
        return -2;
    }
    between();
    s = snapshot_open(path.c_str(), nullptr, nullptr, "C64");
    if (s == nullptr) {
        return -2;
    }
    const int r = read(s);
    snapshot_close(s);
    return r;
}

// A module of the given name and version holding body.
int read_made_module(const std::string &path, const char *name, uint8_t major, const std::vector<uint8_t> &body,
                     int (*read)(snapshot_t *))
{
    // The body goes in as raw bytes, so a test can give a module a wrong version, a wrong size
    // field or too little RAM.
    snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
    snapshot_module_t *m = snapshot_module_create(s, name, major, 0);
    snapshot_module_write_byte_array(m, body.data(), static_cast<unsigned int>(body.size()));
    snapshot_module_close(m);
    snapshot_close(s);
    s = snapshot_open(path.c_str(), nullptr, nullptr, "C64");
    const int r = read(s);
    snapshot_close(s);
    return r;
}

std::vector<uint8_t> bytes_of(const std::string &path)
{
    const std::string b = test_support::read_file(path);
    return std::vector<uint8_t>(b.begin(), b.end());
}

// ---- RAMCART ----------------------------------------------------------------

class RamcartTest : public CartTest {
protected:
    void SetUp() override
    {
        // The static flag lets registration and ramcart_init run once per process, however many
        // tests use the fixture. The size, the enabled state and the CPU port are set again for
        // every test.
        CartTest::SetUp();
        static bool registered = false;
        if (!registered) {
            registered = true;
            ASSERT_EQ(ramcart_register_resources(), 0);
            ramcart_init();
        }
        enable(128);
        cpu_port_default();
    }
    void TearDown() override
    {
        resources_set_int("RAMCART", 0);
        resources_set_string("RAMCARTfilename", "");
        resources_set_int("RAMCART_RO", 0);
        CartTest::TearDown();
    }
    static void enable(int kb)
    {
        // The size changes only while the unit is off. With the unit on, the same call may write
        // an image back, load it again and fail, as the image test below provokes.
        ASSERT_EQ(resources_set_int("RAMCART", 0), 0);
        ASSERT_EQ(resources_set_int("RAMCARTsize", kb), 0);
        ASSERT_EQ(resources_set_int("RAMCART", 1), 0);
    }
    static void select(int bank, int page)
    {
        // Both values are cut to a byte but not masked further, so a test can pass register values
        // such as $83 to see which bits count.
        c64io_io1_store(0xDE01, static_cast<uint8_t>(bank));
        c64io_io1_store(0xDE00, static_cast<uint8_t>(page));
    }
    // Every page holds its page number at $00 and its bank at $01.
    static void fill(int banks)
    {
        // At the end the highest bank and page 255 remain selected, so a test has to call select
        // before it looks through the window. Page 9 of bank 1 then reads 9 at $DF00 and 1 at
        // $DF01.
        for (int bank = 0; bank < banks; bank++) {
            for (int page = 0; page < 256; page++) {
                select(bank, page);
                c64io_io2_store(0xDF00, static_cast<uint8_t>(page));
                c64io_io2_store(0xDF01, static_cast<uint8_t>(bank));
            }
        }
    }
};

TEST_F(RamcartTest, RegistersPickThePageTheWindowShows)
{
    struct row {
        int kb;
        uint8_t bank_store, page_store;
        uint8_t page_seen, bank_seen;
        int bank_read;   // -1: open bus bits 1-6 plus the bank
        uint8_t bank_bits;
    };
    // A store of $83 leaves $83 & $81 = $81, and bit 0 picks bank 1. A store of $7E has neither
    // bit, so bank 0 shows and nothing of the value reads back.
    const row rows[] = {
        { 128, 0x01, 0x05, 0x05, 1, -1, 0x01 },
        { 128, 0x83, 0xFF, 0xFF, 1, -1, 0x81 },   // only bits 0 and 7 are kept
        { 128, 0x80, 0x10, 0x10, 0, -1, 0x80 },
        { 128, 0x7E, 0x20, 0x20, 0, -1, 0x00 },
        { 64, 0x01, 0x07, 0x07, 0, 0x00, 0 },     // 64 KB: the bank register ignores stores
        { 64, 0xFF, 0xFE, 0xFE, 0, 0x00, 0 },
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::to_string(r.kb) + " KB, bank store " + std::to_string(r.bank_store));
        enable(r.kb);
        fill(r.kb / 64);
        select(r.bank_store, r.page_store);
        EXPECT_EQ(c64io_io2_read(0xDF00), r.page_seen);
        EXPECT_EQ(c64io_io2_read(0xDF01), r.bank_seen);
        EXPECT_EQ(c64io_io1_read(0xDE00), r.page_store);
        // The masks $7E and $81 share no bit, so the sum acts as an OR: with $FF on the bus and a
        // bank store of $83 it is $7E + $81 = $FF.
        const uint8_t expect_bank = r.bank_read >= 0 ? static_cast<uint8_t>(r.bank_read)
                                                     : static_cast<uint8_t>((vicii_read_phi1() & 0x7E) + r.bank_bits);
        EXPECT_EQ(c64io_io1_read(0xDE01), expect_bank);
    }
    ramcart_reset();
    EXPECT_EQ(c64io_io1_read(0xDE00), 0);
    EXPECT_EQ(c64io_io2_read(0xDF00), 0);
}

TEST_F(RamcartTest, RomlShowsTheRamBelowOrTheReadOnlyPage)
{
    lines(1, 0);                                     // EXROM: the 8 KB configuration
    fill(2);
    select(1, 9);
    // Different values in neighbouring pages show how far the overlay reaches: once it is on,
    // $8000 must change while $8100 keeps $A2.
    c64mem_ram[0x8000] = 0xA1;
    c64mem_ram[0x8100] = 0xA2;
    EXPECT_EQ(cpu_read(0x8000), 0xA1);
    ASSERT_EQ(resources_set_int("RAMCART_RO", 1), 0);
    EXPECT_EQ(cpu_read(0x8000), 9);                  // the page at $8000-$80FF
    EXPECT_EQ(cpu_read(0x8001), 1);
    EXPECT_EQ(cpu_read(0x8100), 0xA2);
    c64mem_store(0x8000, 0x5B);                      // stores reach the RAM below
    EXPECT_EQ(c64mem_ram[0x8000], 0x5B);
    EXPECT_EQ(c64io_io2_read(0xDF00), 9);
    enable(64);                                      // read-only only on the 128 KB unit
    EXPECT_EQ(cpu_read(0x8000), 0x5B);
    ASSERT_EQ(resources_set_int("RAMCART", 0), 0);
    lines(0, 0);
}

TEST_F(RamcartTest, RomlTakenByACartridgeBlocksIt)
{
    // The unit goes off first, because the 8 KB cartridge is to take ROML itself. Enabling then
    // has to fail and leave ramcart_enabled at 0.
    ASSERT_EQ(resources_set_int("RAMCART", 0), 0);
    ASSERT_EQ(cart_attach(CARTRIDGE_GENERIC_8KB, file("rom.bin", std::vector<uint8_t>(0x2000, 0x55)).c_str()), 0);
    EXPECT_EQ(resources_set_int("RAMCART", 1), -1);
    EXPECT_EQ(ramcart_enabled, 0);
}

TEST_F(RamcartTest, ImageLoadedWrittenBackAndAWrongOneLeftAlone)
{
    std::vector<uint8_t> image(64 * 1024, 0);
    // Offset 200 * 256 + 3 is byte 3 of page 200 in bank 0, which select(0, 200) shows at $DF03.
    image[200 * 256 + 3] = 0x77;
    const std::string path = file("rc.img", image);
    ASSERT_EQ(resources_set_int("RAMCART", 0), 0);
    ASSERT_EQ(resources_set_int("RAMCARTsize", 64), 0);
    ASSERT_EQ(resources_set_string("RAMCARTfilename", path.c_str()), 0);
    ASSERT_EQ(resources_set_int("RAMCART", 1), 0);
    select(0, 200);
    EXPECT_EQ(c64io_io2_read(0xDF03), 0x77);
    c64io_io2_store(0xDF04, 0x66);
    EXPECT_EQ(resources_set_int("RAMCARTsize", 128), -1);   // written back, then the 64 KB image is refused
    EXPECT_EQ(ramcart_enabled, 0);
    lines(0, 0);
    image[200 * 256 + 4] = 0x66;
    EXPECT_EQ(bytes_of(path), image);
    // The new size stays set although the call that set it failed, so this attempt again meets a
    // 64 KB file and a 128 KB unit.
    EXPECT_EQ(resources_set_int("RAMCART", 1), -1);  // still refused, still untouched
    EXPECT_EQ(bytes_of(path), image);
}

TEST_F(RamcartTest, SnapshotRoundTripAndRefusals)
{
    fill(2);
    select(1, 0x42);
    const std::string snap = tmp.file("rc.tsf");
    // The callback leaves a 64 KB unit, so the 128 KB size, page $42 and bank 1 checked below have
    // to come from the module.
    EXPECT_EQ(round_trip(snap, ramcart_write_snapshot_module, ramcart_read_snapshot_module, [] { enable(64); }), 0);
    int kb = 0;
    ASSERT_EQ(resources_get_int("RAMCARTsize", &kb), 0);
    EXPECT_EQ(kb, 128);
    EXPECT_EQ(c64io_io2_read(0xDF00), 0x42);
    EXPECT_EQ(c64io_io2_read(0xDF01), 1);

    // Each row breaks one thing: the major version with an otherwise fitting 64 KB body, the size
    // with 96 and 256 KB, and the RAM with 1000 bytes where 65536 are due.
    struct row { uint8_t major; uint32_t kb; size_t ram; };
    for (const row &r : { row{1, 64, 65536}, row{0, 96, 96 * 1024}, row{0, 256, 256 * 1024}, row{0, 64, 1000} }) {
        // The size takes four bytes, low byte first: 256 gives 0, 1, 0, 0. Two more bytes, 3 and
        // 0, stand before the RAM.
        std::vector<uint8_t> body = { static_cast<uint8_t>(r.kb), static_cast<uint8_t>(r.kb >> 8), 0, 0, 3, 0 };
        body.resize(body.size() + r.ram, 0xEE);
        EXPECT_EQ(read_made_module(snap, "RAMCART", r.major, body, ramcart_read_snapshot_module), -1) << r.kb;
        ASSERT_EQ(resources_get_int("RAMCARTsize", &kb), 0);
        EXPECT_EQ(kb, 128);                          // the unit as it was
        EXPECT_EQ(c64io_io2_read(0xDF00), 0x42);
    }
}

// ---- DQBB -------------------------------------------------------------------

class DqbbTest : public CartTest {
protected:
    void SetUp() override
    {
        CartTest::SetUp();
        static bool registered = false;
        if (!registered) {
            registered = true;
            ASSERT_EQ(dqbb_register_resources(), 0);
        }
        ASSERT_EQ(resources_set_int("DQBB", 1), 0);
        cpu_port_default();
        c64mem_ram[0x8000] = 0xC8;
        c64mem_ram[0xA000] = 0xCA;
    }
    void TearDown() override
    {
        resources_set_int("DQBB", 0);
        resources_set_string("DQBBfilename", "");
        CartTest::TearDown();
    }
    static void control(uint8_t v) { c64io_io1_store(0xDE00, v); }
};

TEST_F(DqbbTest, ControlRegisterPicksTheMode)
{
    // Bit 2 opens $A000 and bit 4 lets the stores into the box. The stores also reach the RAM
    // below, so $C8 and $CA are put back; from then on $18 and $1A can only come from the box.
    control(0x14);                                   // 16 KB, writable
    c64mem_store(0x8000, 0x18);
    c64mem_store(0xA000, 0x1A);
    c64mem_ram[0x8000] = 0xC8;
    c64mem_ram[0xA000] = 0xCA;
    struct row { uint8_t value; int exrom, game; uint8_t at_8000, at_a000; };
    // $84 shows that bit 7 wins over bit 2. $6B has bits 0, 1, 3, 5 and 6 set, so it must act just
    // like $00.
    const row rows[] = {
        { 0x00, 1, 0, 0x18, 0xCA },   // 8 KB: ROML from the box; without LORAM $A000 is RAM
        { 0x04, 1, 1, 0x18, 0x1A },   // 16 KB
        { 0x80, 0, 0, 0xC8, 0xCA },   // off
        { 0x84, 0, 0, 0xC8, 0xCA },
        { 0x6B, 1, 0, 0x18, 0xCA },   // bits other than 2, 4 and 7 do nothing
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::to_string(r.value));
        c64io_io1_store(0xDEA7, r.value);           // any I/O-1 address
        lines(r.exrom, r.game);
        // $8000 is read before the port changes, because ROML needs LORAM set. The port value is
        // then written directly into the structure, so c64mem_config_changed has to follow for the
        // memory map to take it up.
        EXPECT_EQ(cpu_read(0x8000), r.at_8000);
        c64mem_cpu_port.data = 0x06;                // LORAM clear: $A000 is ROMH or RAM
        c64mem_config_changed();
        EXPECT_EQ(cpu_read(0xA000), r.at_a000);
        cpu_port_default();
    }
    control(0x04);
    dqbb_init_config();                              // the reset: 8 KB
    lines(1, 0);
    ASSERT_EQ(resources_set_int("DQBB", 0), 0);
    lines(0, 0);
}

TEST_F(DqbbTest, StoresAlwaysWriteThroughToTheComputersRam)
{
    // The test counts on box RAM that is zero after switching on: a 0 read back means the store
    // passed the box by.
    control(0x04);                                   // 16 KB, write enable off
    c64mem_store(0x8123, 0x55);
    c64mem_store(0xA123, 0x56);
    EXPECT_EQ(c64mem_ram[0x8123], 0x55);
    EXPECT_EQ(c64mem_ram[0xA123], 0x56);
    EXPECT_EQ(cpu_read(0x8123), 0x00);               // the box kept its own
    EXPECT_EQ(cpu_read(0xA123), 0x00);
    control(0x14);                                   // write enable on: both
    c64mem_store(0x8123, 0x65);
    c64mem_store(0xA123, 0x66);
    EXPECT_EQ(c64mem_ram[0x8123], 0x65);
    EXPECT_EQ(c64mem_ram[0xA123], 0x66);
    EXPECT_EQ(cpu_read(0x8123), 0x65);
    EXPECT_EQ(cpu_read(0xA123), 0x66);
}

TEST_F(DqbbTest, ImageAndSnapshotKeepTheRam)
{
    // The first 8 KB of the image belong to $8000 and the second to $A000, so offset $2010 appears
    // at $A010.
    std::vector<uint8_t> image(0x4000, 0);
    image[0x0010] = 0x81;
    image[0x2010] = 0xA1;
    const std::string path = file("dq.img", image);
    ASSERT_EQ(resources_set_int("DQBB", 0), 0);
    ASSERT_EQ(resources_set_string("DQBBfilename", path.c_str()), 0);
    ASSERT_EQ(resources_set_int("DQBB", 1), 0);
    control(0x14);
    EXPECT_EQ(cpu_read(0x8010), 0x81);
    EXPECT_EQ(cpu_read(0xA010), 0xA1);
    c64mem_store(0x8011, 0x82);

    const std::string snap = tmp.file("dq.tsf");
    // With the box switched off in between, dqbb_enabled and the 16 KB mode have to be restored by
    // the read.
    EXPECT_EQ(round_trip(snap, dqbb_write_snapshot_module, dqbb_read_snapshot_module,
                         [] { ASSERT_EQ(resources_set_int("DQBB", 0), 0); }), 0);
    EXPECT_EQ(dqbb_enabled, 1);
    lines(1, 1);                                     // the 16 KB mode came back
    EXPECT_EQ(cpu_read(0x8011), 0x82);
    EXPECT_EQ(read_made_module(snap, "DQBB", 0, std::vector<uint8_t>(100, 0), dqbb_read_snapshot_module), -1);
    EXPECT_EQ(cpu_read(0x8011), 0x82);

    ASSERT_EQ(resources_set_int("DQBB", 0), 0);      // written back
    image[0x0011] = 0x82;
    EXPECT_EQ(bytes_of(path), image);
    // One byte short of 16 KB is already refused, and the file must keep its bytes and its length.
    const std::string wrong = file("short.img", std::vector<uint8_t>(0x3FFF, 0x11));
    ASSERT_EQ(resources_set_string("DQBBfilename", wrong.c_str()), 0);
    EXPECT_EQ(resources_set_int("DQBB", 1), -1);
    EXPECT_EQ(bytes_of(wrong), std::vector<uint8_t>(0x3FFF, 0x11));
}

// ---- ISEPIC -----------------------------------------------------------------

class IsepicTest : public CartTest {
protected:
    void SetUp() override
    {
        CartTest::SetUp();
        // No resource is registered here, so they must exist before this runs. Switch and unit
        // both go to 0 before the unit is switched on, so each test starts unfrozen.
        ASSERT_EQ(resources_set_int("IsepicSwitch", 0), 0);
        ASSERT_EQ(resources_set_int("Isepic", 0), 0);
        ASSERT_EQ(resources_set_int("Isepic", 1), 0);
        cpu_port_default();
    }
    void TearDown() override
    {
        resources_set_int("IsepicSwitch", 0);
        resources_set_int("Isepic", 0);
        CartTest::TearDown();
    }
    // Page p by an I/O-1 access whose A0-A2 give p's bits 2-0.
    static uint16_t page_addr(int p)
    {
        // The three bits are reversed: bit 0 of the page goes to A2 and bit 2 to A0. Page 6,
        // binary 110, gives $DE03; page 1 gives $DE04.
        return static_cast<uint16_t>(0xDE00 | ((p & 1) << 2) | (p & 2) | ((p >> 2) & 1));
    }
    static void freeze_now()
    {
        // Setting the switch only schedules the freeze; dispatching the alarm by hand for three
        // cycles later completes it without running the CPU.
        ASSERT_EQ(resources_set_int("IsepicSwitch", 1), 0);
        alarm_context_dispatch_one(maincpu_alarm_context, maincpu_clk + 3);
    }
};

TEST_F(IsepicTest, IoOneAddressLinesPickThePageOfIoTwo)
{
    EXPECT_TRUE(open_bus_at(0xDF00));                // switch off: no window
    freeze_now();
    EXPECT_TRUE(open_bus_at(0xDE00));                // I/O-1 reads pick a page but do not answer
    // Each byte has the page in its high nibble and the low nibble of its offset below, at most 7
    // * 16 + 15 = 127. $DF13 therefore reads $43 for page 4.
    for (int p = 0; p < 8; p++) {
        c64io_io1_store(page_addr(p), 0);
        for (int i = 0; i < 256; i++) {
            c64io_io2_store(static_cast<uint16_t>(0xDF00 + i), static_cast<uint8_t>(p * 16 + (i & 15)));
        }
    }
    struct row { uint16_t addr; bool read; int page; };
    // Reads and stores alike pick the page, and only A0-A2 matter: $DEFF gives page 7 and $DEF8
    // page 0. The row for $DE05 has to stay last, since the end of the test expects page 5 to be
    // selected still.
    const row rows[] = {
        { 0xDE01, false, 4 }, { 0xDE02, true, 2 }, { 0xDE04, false, 1 }, { 0xDE03, true, 6 },
        { 0xDEFF, false, 7 }, { 0xDEF8, true, 0 }, { 0xDE05, false, 5 },
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.addr);
        if (r.read) {
            c64io_io1_read(r.addr);
        } else {
            c64io_io1_store(r.addr, 0xFF);
        }
        EXPECT_EQ(c64io_io2_read(0xDF13), r.page * 16 + 3);
    }
    ASSERT_EQ(resources_set_int("IsepicSwitch", 0), 0);
    lines(0, 0);
    EXPECT_TRUE(open_bus_at(0xDF00));
    c64io_io1_store(page_addr(2), 0);                // switch off: the page stays
    freeze_now();
    EXPECT_EQ(c64io_io2_read(0xDF13), 5 * 16 + 3);
}

TEST_F(IsepicTest, SwitchFreezesIntoUltimaxWithTheNmiVectorFromThePage)
{
    // Offset $1FFA in the KERNAL ROM is $FFFA, the low byte of the NMI vector. These marks let
    // later reads tell ROM, RAM and cartridge page apart.
    c64mem_kernal_rom[0x1FFA] = 0x11;
    c64mem_kernal_rom[0x1FFC] = 0x22;
    c64mem_ram[0x2000] = 0x33;
    maincpu_clk = 5000;
    ASSERT_EQ(resources_set_int("IsepicSwitch", 1), 0);
    // The NMI is held at once, but the alarm is due three cycles after the switch: nothing fires
    // for 5002, and the freeze comes at 5003.
    EXPECT_EQ(cart_test::cart_nmi_holders(), 1);
    EXPECT_EQ(alarm_context_dispatch_one(maincpu_alarm_context, 5002), 0);
    lines(0, 0);
    EXPECT_EQ(alarm_context_dispatch_one(maincpu_alarm_context, 5003), 1);
    lines(0, 1);                                     // Ultimax
    EXPECT_EQ(cart_memory.ultimax_phi1, 0);          // not for the video chip
    // The top of the selected page supplies the vector: $DFFA and $DFFB appear at $FFFA and $FFFB,
    // low byte first, giving $1234.
    c64io_io1_store(page_addr(6), 0);
    c64io_io2_store(0xDFFA, 0x34);
    c64io_io2_store(0xDFFB, 0x12);
    EXPECT_EQ(cpu_read(0xFFFA), 0x34);
    EXPECT_EQ(cpu_read(0xFFFB), 0x12);
    EXPECT_EQ(cpu_read(0xFFFC), 0x22);               // the rest as without a cartridge
    EXPECT_EQ(cpu_read(0x2000), 0x33);
    c64mem_store(0x2001, 0x44);
    EXPECT_EQ(c64mem_ram[0x2001], 0x44);
    c64mem_store(0xFFFA, 0x56);                      // into the page
    EXPECT_EQ(c64io_io2_read(0xDFFA), 0x56);
    ASSERT_EQ(resources_set_int("IsepicSwitch", 0), 0);
    lines(0, 0);
    EXPECT_EQ(cart_test::cart_nmi_holders(), 0);
    EXPECT_EQ(cpu_read(0xFFFA), 0x11);
}

TEST_F(IsepicTest, SnapshotKeepsSwitchPageAndRam)
{
    freeze_now();
    c64io_io1_store(page_addr(3), 0);
    c64io_io2_store(0xDF20, 0x9C);
    const std::string snap = tmp.file("is.tsf");
    // Switch and unit are both off in between. The read must bring the Ultimax lines back by
    // itself, for no alarm is dispatched after it.
    EXPECT_EQ(round_trip(snap, isepic_write_snapshot_module, isepic_read_snapshot_module, [] {
                  ASSERT_EQ(resources_set_int("IsepicSwitch", 0), 0);
                  ASSERT_EQ(resources_set_int("Isepic", 0), 0);
              }), 0);
    EXPECT_EQ(isepic_enabled, 1);
    EXPECT_EQ(isepic_switch, 1);
    lines(0, 1);
    EXPECT_EQ(c64io_io2_read(0xDF20), 0x9C);
    // Two leading bytes and eight pages of 256 bytes give the right length, so the page number is
    // the only thing to refuse. RAM taken from this body would read 0 at $DF20.
    std::vector<uint8_t> body(2 + 0x800, 0);
    body[1] = 8;                                     // no page 8
    EXPECT_EQ(read_made_module(snap, "ISEPIC", 0, body, isepic_read_snapshot_module), -1);
    EXPECT_EQ(c64io_io2_read(0xDF20), 0x9C);
}

} // namespace
