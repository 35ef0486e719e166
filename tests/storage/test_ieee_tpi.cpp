// The IEEE-488 interface: the TPI core through recording hooks (read-
// modify-write stores, the interrupt latch and priority, CA/CB), the
// interface's port wiring to the bus lines and EXROM, and the bus's
// handshake state machine serving a unit of the device table to a
// computer that drives the lines as the interface's ROM does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drive/drive.h"
#include "drive/drivetypes.h"
#include "machine/c64.h"
#include "machine/c64io.h"
#include "machine/c64mem.h"
#include "machine/maincpu.h"
#include "storage/ieee.h"
#include "storage/serial.h"
#include "storage/tpi.h"

namespace {

constexpr uint8_t CPU = IEEE_SRC_CPU;
constexpr uint8_t CPU_CLR = static_cast<uint8_t>(~IEEE_SRC_CPU);

struct TpiFixture : ::testing::Test {
    machine_context_t machine{};
    tpi_context_t *tpi = nullptr;
    void SetUp() override
    {
        ieee_bus_reset();
        ieee_set_virtual_devices(0);
        maincpu_rmw_flag = 0;
        maincpu_clk = 1000;
        tpi_setup_context(&machine);
        tpi = machine.tpi;
        tpi_core_reset(tpi);
    }
    void TearDown() override
    {
        tpi_core_shutdown(tpi);
        ieee_bus_reset();
        ieee_set_virtual_devices(1);
    }
    void store(int reg, uint8_t v) { tpi_core_store(tpi, static_cast<uint16_t>(reg), v); }
    uint8_t read(int reg) { return tpi_core_read(tpi, static_cast<uint16_t>(reg)); }
};

// What the core gave its hooks.
std::vector<std::string> calls;
void rec_pb(tpi_context_t *t, uint8_t v)
{
    calls.push_back("pb " + std::to_string(v) + " @" + std::to_string(*t->clk_ptr));
}
void rec_ca(tpi_context_t *, int level)
{
    calls.push_back("ca " + std::to_string(level != 0));
}
void rec_cb(tpi_context_t *, int level)
{
    calls.push_back("cb " + std::to_string(level != 0));
}
void rec_int(tpi_context_t *, int line)
{
    calls.push_back("int " + std::to_string(line));
}

TEST_F(TpiFixture, ReadModifyWriteStoresTheLastReadByteOneCycleEarlierFirst)
{
    tpi->store_pb = rec_pb;
    store(TPI_DDPB, 0xFF);
    store(TPI_PB, 0x12);
    EXPECT_EQ(read(TPI_PB), 0x12);   // the last read byte: outputs read back
    calls.clear();
    maincpu_rmw_flag = 1;
    store(TPI_PB, 0x13);   // INC $DF01
    EXPECT_EQ(calls, (std::vector<std::string>{"pb 18 @999", "pb 19 @1000"}));
    EXPECT_EQ(maincpu_rmw_flag, 0);
    EXPECT_EQ(maincpu_clk, 1000u);
}

TEST_F(TpiFixture, CaAndCbFollowTheControlRegister)
{
    tpi->set_ca = rec_ca;
    tpi->set_cb = rec_cb;
    struct {
        uint8_t creg;
        int access;   // 0 store PB, 1 read PA, 2 only the CREG store
        std::vector<std::string> want;
    } cases[] = {
        {0x00, 0, {"cb 0"}},                       // CB low on a port B store
        {0x40, 0, {"cb 1", "cb 0", "cb 1"}},       // (CREG: high) then a pulse
        {0x80, 0, {"cb 0"}},                       // manual CB from CREG bit 6: low
        {0xC0, 2, {"cb 1"}},
        {0x00, 1, {"ca 0"}},                       // CA low on a port A read
        {0x10, 1, {"ca 1", "ca 0", "ca 1"}},       // pulse
        {0x20, 1, {"ca 0"}},                       // manual: the read leaves it
        {0x30, 2, {"ca 1"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "CREG " << int(c.creg) << " access " << c.access);
        calls.clear();
        store(TPI_CREG, c.creg);
        if (c.access == 0) {
            store(TPI_PB, 0x00);
        } else if (c.access == 1) {
            read(TPI_PA);
        }
        EXPECT_EQ(calls, c.want);
    }
}

TEST_F(TpiFixture, InterruptLatchActiveRegisterAndPriority)
{
    tpi->set_int = rec_int;
    tpi->irq_line = 3;
    // Interrupt mode without priority: the mask lets a latched input in.
    store(TPI_CREG, 0x01);
    store(TPI_PC, 0x05);       // I0 and I2 latched
    calls.clear();
    store(TPI_DDPC, 0x04);     // I2 enabled
    EXPECT_EQ(calls, (std::vector<std::string>{"int 3"}));
    EXPECT_EQ(read(TPI_PC), 0xE5);   // 0xC0, an interrupt active, the latch
    calls.clear();
    EXPECT_EQ(read(TPI_AIR), 0x04);
    EXPECT_EQ(calls, (std::vector<std::string>{"int 0"}));
    EXPECT_EQ(read(TPI_PC), 0xC1);   // I2 left the latch

    // Priority mode: the highest input is active, the lower one waits on
    // the stack until the active register is written back.
    tpi_core_reset(tpi);
    store(TPI_CREG, 0x03);
    store(TPI_PC, 0x12);       // I1 and I4
    store(TPI_DDPC, 0x12);
    EXPECT_EQ(read(TPI_AIR), 0x10);
    EXPECT_EQ(read(TPI_AIR), 0x00);
    calls.clear();
    store(TPI_AIR, 0x00);      // pop
    EXPECT_EQ(calls, (std::vector<std::string>{"int 3"}));
    EXPECT_EQ(read(TPI_AIR), 0x02);
}

// Port A bits: 0 device mode, 1 talker, 3 ATN, 4 DAV, 5 EOI, 6 NDAC, 7 NRFD
// (low: held).
TEST_F(TpiFixture, PortAWritesDriveTheComputersHandshakeLines)
{
    struct {
        uint8_t pa;
        uint8_t atn, dav, eoi, ndac, nrfd;
    } cases[] = {
        {0x02, 1, 1, 1, 0, 0},   // talker, ATN, DAV and EOI held
        {0x3A, 0, 0, 0, 0, 0},   // talker, all released
        {0x00, 1, 0, 0, 1, 1},   // listener holds NRFD and NDAC
        {0xC8, 0, 0, 0, 0, 0},
        {0x01, 0, 0, 0, 1, 1},   // device mode: ATN never driven
        {0x03, 0, 1, 1, 0, 0},
    };
    store(TPI_DDPA, 0xFF);
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "PA " << int(c.pa));
        store(TPI_PA, c.pa);
        const ieee_lines_t l = ieee_lines();
        EXPECT_EQ(l.atn == CPU, c.atn == 1);
        EXPECT_EQ(l.dav == CPU, c.dav == 1);
        EXPECT_EQ(l.eoi == CPU, c.eoi == 1);
        EXPECT_EQ(l.ndac == CPU, c.ndac == 1);
        EXPECT_EQ(l.nrfd == CPU, c.nrfd == 1);
        EXPECT_EQ(l.atn | l.dav | l.eoi | l.ndac | l.nrfd, (c.atn | c.dav | c.eoi | c.ndac | c.nrfd) ? CPU : 0);
    }
    // The same value again changes no line, even one moved meanwhile.
    store(TPI_PA, 0x3A);
    ieee_set_dav(CPU);
    store(TPI_PA, 0x3A);
    EXPECT_EQ(ieee_lines().dav, CPU);
    store(TPI_PA, 0x2A);
    store(TPI_PA, 0x3A);
    EXPECT_EQ(ieee_lines().dav, 0);
    // Reset releases the computer's lines.
    store(TPI_PA, 0x00);
    tpi_core_reset(tpi);
    const ieee_lines_t l = ieee_lines();
    EXPECT_EQ(l.atn | l.nrfd | l.ndac, 0);
}

TEST_F(TpiFixture, PortAReadsTheOtherSidesLines)
{
    store(TPI_DDPA, 0x03);
    // Listening: DAV and EOI read in bits 4 and 5; NRFD and NDAC bits read 1.
    store(TPI_PA, 0x00);
    ieee_set_dav(IEEE_SRC_VIRTUAL);
    ieee_set_eoi(IEEE_SRC_VIRTUAL);
    ieee_set_nrfd(IEEE_SRC_VIRTUAL);
    EXPECT_EQ(read(TPI_PA), 0xCC);
    ieee_clr_eoi(static_cast<uint8_t>(~IEEE_SRC_VIRTUAL));
    EXPECT_EQ(read(TPI_PA), 0xEC);
    // Talking: NRFD in bit 7, NDAC in bit 6.
    store(TPI_PA, 0x02);
    ieee_set_ndac(IEEE_SRC_VIRTUAL);
    EXPECT_EQ(read(TPI_PA), 0x3E);
    // Device mode: bit 3 reads ATN held by another source, while the
    // computer's own ATN stays released.
    store(TPI_PA, 0x01);
    EXPECT_EQ(ieee_lines().atn, 0);
    ieee_set_atn(IEEE_SRC_DRIVE0);
    EXPECT_EQ(read(TPI_PA) & 0x08, 0x00);
    ieee_clr_atn(static_cast<uint8_t>(~IEEE_SRC_DRIVE0));
    EXPECT_EQ(read(TPI_PA) & 0x08, 0x08);
}

TEST_F(TpiFixture, PortBCarriesDataOnlyWhileTalkingAndPortCBit3IsExrom)
{
    store(TPI_DDPA, 0xFF);
    store(TPI_DDPB, 0xFF);
    store(TPI_PA, 0x3A);   // talker
    store(TPI_PB, 0xA5);
    EXPECT_EQ(ieee_lines().bus, 0xA5);
    store(TPI_PA, 0xC8);   // listener: the computer lets the lines go
    EXPECT_EQ(ieee_lines().bus, 0xFF);
    store(TPI_DDPB, 0x00);
    ieee_emu_set_bus(0x3C);
    EXPECT_EQ(read(TPI_PB), 0x3C);
    store(TPI_DDPB, 0xF0);
    store(TPI_PB, 0x90);
    EXPECT_EQ(read(TPI_PB), 0x9C);   // outputs read back from the register

    store(TPI_DDPC, 0x08);
    store(TPI_PC, 0x00);
    EXPECT_EQ(c64io_port_lines.exrom, 0);   // bit 3 low frees EXROM
    store(TPI_PC, 0x08);
    EXPECT_EQ(c64io_port_lines.exrom, 1);   // high holds it
    store(TPI_DDPC, 0x00);   // an input floats high
    EXPECT_EQ(c64io_port_lines.exrom, 1);
}

// ---- the bus's handshake with a unit of the device table -----------------------------

struct fake_unit_t {
    std::string opened;
    int opens = 0, closes = 0;
    std::string data = "HELLO";
    size_t pos = 0;
    std::string written;
};
fake_unit_t fake;

int fake_read(struct vdrive_s *, uint8_t *byte, unsigned int)
{
    if (fake.pos >= fake.data.size()) {
        *byte = 0x0D;
        return SERIAL_ST_EOF | SERIAL_ST_TIMEOUT_READ;
    }
    *byte = static_cast<uint8_t>(fake.data[fake.pos++]);
    return fake.pos == fake.data.size() ? SERIAL_ST_EOF : 0;
}
int fake_write(struct vdrive_s *, uint8_t byte, unsigned int)
{
    fake.written.push_back(static_cast<char>(byte));
    return 0;
}
int fake_open(struct vdrive_s *, const uint8_t *name, unsigned int length, unsigned int, struct cbmdos_cmd_parse_s *)
{
    fake.opens++;
    fake.opened.assign(reinterpret_cast<const char *>(name != nullptr ? name : reinterpret_cast<const uint8_t *>("")),
                       length);
    return 0;
}
int fake_close(struct vdrive_s *, unsigned int)
{
    fake.closes++;
    return 0;
}

// The computer's side, as source 2 on the lines.
struct BusTest : ::testing::Test {
    void SetUp() override
    {
        ieee_bus_reset();
        ieee_set_virtual_devices(1);
        serial_device_init();
        fake = fake_unit_t{};
        serial_device_attach(8, "fake", fake_read, fake_write, fake_open, fake_close, nullptr, nullptr);
    }
    void TearDown() override
    {
        serial_device_detach(8);
        ieee_bus_reset();
    }
    static void atn(bool low)
    {
        low ? ieee_set_atn(CPU) : ieee_clr_atn(CPU_CLR);
    }
    // One byte with the three-wire handshake, the computer talking.
    static void send(uint8_t byte)
    {
        ASSERT_EQ(ieee_lines().nrfd, 0) << "listener not ready";
        ieee_cpu_set_bus(static_cast<uint8_t>(~byte));
        ieee_set_dav(CPU);
        EXPECT_EQ(ieee_lines().ndac, 0) << "byte not accepted";
        ieee_clr_dav(CPU_CLR);
        ieee_cpu_set_bus(0xFF);
    }
    static void send_all(const std::string &s)
    {
        for (char c : s) {
            send(static_cast<uint8_t>(c));
        }
    }
    // After TALK and the secondary: take the talker role over to the unit
    // and read until EOI.
    static std::string receive(std::vector<bool> *eoi_flags)
    {
        ieee_set_nrfd(CPU);
        ieee_set_ndac(CPU);
        atn(false);
        std::string got;
        for (int n = 0; n < 300; n++) {
            ieee_clr_nrfd(CPU_CLR);   // ready for data
            const ieee_lines_t l = ieee_lines();
            if (l.dav == 0) {
                break;
            }
            ieee_set_nrfd(CPU);
            got.push_back(static_cast<char>(~l.bus));
            eoi_flags->push_back(l.eoi != 0);
            ieee_clr_ndac(CPU_CLR);   // taken
            ieee_set_ndac(CPU);
            if (l.eoi) {
                break;
            }
        }
        ieee_clr_nrfd(CPU_CLR);
        ieee_clr_ndac(CPU_CLR);
        return got;
    }
};

TEST_F(BusTest, OpenByNameThenTalkReadsTheFileWithEoiOnTheLastByte)
{
    atn(true);
    send(0x28);   // LISTEN 8
    send(0xF2);   // OPEN 2
    atn(false);
    send_all("FILE,S,R");
    atn(true);
    send(0x3F);   // UNLISTEN: the name is complete
    atn(false);
    EXPECT_EQ(fake.opens, 1);
    EXPECT_EQ(fake.opened, "FILE,S,R");

    atn(true);
    send(0x48);   // TALK 8
    send(0x62);   // DATA 2
    std::vector<bool> eoi;
    EXPECT_EQ(receive(&eoi), "HELLO");
    EXPECT_EQ(eoi, (std::vector<bool>{false, false, false, false, true}));
    atn(true);
    send(0x5F);   // UNTALK
    atn(false);

    atn(true);
    send(0x28);
    send(0xE2);   // CLOSE 2
    send(0x3F);
    atn(false);
    EXPECT_EQ(fake.closes, 1);
    // Every line is released again.
    const ieee_lines_t l = ieee_lines();
    EXPECT_EQ(l.atn | l.dav | l.nrfd | l.ndac | l.eoi, 0);
    EXPECT_EQ(l.bus, 0xFF);
}

TEST_F(BusTest, DataToAListenerAndANameCutAt255Bytes)
{
    atn(true);
    send(0x28);
    send(0xF1);
    atn(false);
    send_all(std::string(300, 'N'));
    atn(true);
    send(0x3F);
    atn(false);
    EXPECT_EQ(fake.opened, std::string(255, 'N'));

    atn(true);
    send(0x28);
    send(0x61);   // DATA 1 on the open channel
    atn(false);
    send_all("ABC");
    atn(true);
    send(0x3F);
    atn(false);
    EXPECT_EQ(fake.written, "ABC");
    EXPECT_EQ(fake.opens, 1);
}

// A device attached to a unit talks with its own bytes: one the unit's
// previous device had read ahead for the bus, before the transfer was
// broken off, is not handed on in its place.
TEST_F(BusTest, ADeviceAttachedAfterABrokenOffTransferTalksWithItsOwnBytes)
{
    atn(true);
    send(0x48);   // TALK 8
    send(0x62);   // DATA 2
    ieee_set_nrfd(CPU);
    ieee_set_ndac(CPU);
    atn(false);
    ieee_clr_nrfd(CPU_CLR);
    ASSERT_EQ(ieee_lines().dav, 1) << "the unit talks";
    EXPECT_EQ(static_cast<uint8_t>(~ieee_lines().bus), 'H');
    ieee_bus_reset();   // the computer is reset in the middle of the file

    serial_device_detach(8);
    fake = fake_unit_t{};
    fake.data = "WORLD";
    serial_device_attach(8, "fake", fake_read, fake_write, fake_open, fake_close, nullptr, nullptr);
    atn(true);
    send(0x48);
    send(0x62);
    std::vector<bool> eoi;
    EXPECT_EQ(receive(&eoi), "WORLD");
}

TEST_F(BusTest, AnEmptyUnitDropsBackToWaitingAndASecondHolderRunsNoHandler)
{
    serial_device_detach(8);
    atn(true);
    send(0x29);   // LISTEN 9: no one there
    send(0xF0);
    atn(false);
    // Back to waiting: every line released, the next ATN starts again.
    ieee_lines_t l = ieee_lines();
    EXPECT_EQ(l.nrfd | l.ndac, 0);

    // A byte on its way (the unit holds NRFD while it takes it): a second
    // ATN holder does not restart the attention sequence.
    atn(true);
    ieee_cpu_set_bus(static_cast<uint8_t>(~0x28));
    ieee_set_dav(CPU);
    EXPECT_NE(ieee_lines().nrfd, 0);
    ieee_set_atn(IEEE_SRC_DRIVE0);
    EXPECT_NE(ieee_lines().nrfd, 0);
    ieee_clr_atn(static_cast<uint8_t>(~IEEE_SRC_DRIVE0));
    EXPECT_NE(ieee_lines().atn, 0);
    ieee_clr_dav(CPU_CLR);
    atn(false);
}

TEST_F(BusTest, AnAddressAbove15IsNoDeviceAndItsBytesReachNoUnit)
{
    atn(true);
    send(0x28);   // LISTEN 8
    send(0x61);   // DATA 1
    atn(false);
    send_all("A");
    atn(true);
    send(0x38);   // LISTEN 24: the bus's own limit is 30, ours 15
    send(0x61);
    atn(false);
    // Nobody listens: the machine is back waiting for ATN.
    const ieee_lines_t l = ieee_lines();
    EXPECT_EQ(l.nrfd | l.ndac, 0);
    send_all("XYZ");
    EXPECT_EQ(fake.written, "A");

    atn(true);
    send(0x58);   // TALK 24
    send(0x61);
    std::vector<bool> eoi;
    EXPECT_EQ(receive(&eoi), "");
    EXPECT_EQ(fake.pos, 0u);
    atn(true);
    send(0x5F);
    atn(false);
}

TEST_F(BusTest, AUnitAbove11IsServedWithoutAskingForAVirtualDrive)
{
    serial_device_attach(12, "fake12", fake_read, fake_write, fake_open, fake_close, nullptr, nullptr);
    testing::internal::CaptureStdout();
    atn(true);
    send(0x2C);   // LISTEN 12
    send(0x61);
    atn(false);
    send_all("AB");
    atn(true);
    send(0x3F);
    atn(false);
    const std::string out = testing::internal::GetCapturedStdout();
    serial_device_detach(12);
    EXPECT_EQ(fake.written, "AB");
    EXPECT_EQ(out.find("Wrong unit"), std::string::npos) << out;
}

// A drive of the test's own, true-emulated as unit 8: a 1541, whose
// chips are on the serial bus. (An IEEE-488 model answering for its unit
// is tested with the drives' chips.)
struct TrueDriveBusTest : BusTest {
    drive_t drive{};
    drive_context_t context{};
    drive_context_t *saved = nullptr;
    void SetUp() override
    {
        BusTest::SetUp();
        drive.type = DRIVE_TYPE_1541;
        drive.enable = 1;
        context.drive = &drive;
        saved = drive_context[0];
        drive_context[0] = &context;
    }
    void TearDown() override
    {
        drive_context[0] = saved;
        BusTest::TearDown();
    }
};

TEST_F(TrueDriveBusTest, ATrueDriveOfTheSerialBusHidesNoVirtualDevice)
{
    atn(true);
    send(0x28);
    send(0xF2);
    atn(false);
    send_all("FILE");
    atn(true);
    send(0x3F);
    atn(false);
    EXPECT_EQ(fake.opens, 1);
    EXPECT_EQ(fake.opened, "FILE");

    atn(true);
    send(0x48);   // TALK 8
    send(0x62);
    std::vector<bool> eoi;
    EXPECT_EQ(receive(&eoi), "HELLO");
    atn(true);
    send(0x5F);
    atn(false);
}

// The computer's side through the TPI's registers, as the interface's ROM
// drives them: port A's handshake bits with the direction register set for
// talking or listening, port B's complemented data.
struct TpiExchange : TpiFixture {
    uint8_t pa = 0;
    uint8_t atn_bit = 0x08;   // released
    void SetUp() override
    {
        TpiFixture::SetUp();
        ieee_set_virtual_devices(1);
        serial_device_init();
        fake = fake_unit_t{};
        serial_device_attach(8, "fake", fake_read, fake_write, fake_open, fake_close, nullptr, nullptr);
        talking();
    }
    void TearDown() override
    {
        serial_device_detach(8);
        TpiFixture::TearDown();
    }
    void put() { store(TPI_PA, static_cast<uint8_t>(pa | atn_bit)); }
    void talking()
    {
        store(TPI_DDPA, 0x3B);
        store(TPI_DDPB, 0xFF);
        pa = 0x32;   // talker, DAV and EOI released
        put();
    }
    void atn(bool low)
    {
        atn_bit = low ? 0x00 : 0x08;
        put();
    }
    void send(uint8_t byte, bool eoi = false)
    {
        ASSERT_NE(read(TPI_PA) & 0x80, 0) << "NRFD held: listener not ready";
        store(TPI_PB, static_cast<uint8_t>(~byte));
        pa = static_cast<uint8_t>(pa & ~(eoi ? 0x30 : 0x10));
        put();
        EXPECT_NE(read(TPI_PA) & 0x40, 0) << "NDAC held: byte not accepted";
        pa |= 0x30;
        put();
        store(TPI_PB, 0xFF);
    }
    void send_all(const std::string &text)
    {
        for (size_t i = 0; i < text.size(); i++) {
            send(static_cast<uint8_t>(text[i]), i + 1 == text.size());
        }
    }
};

TEST_F(TpiExchange, ListenOpenNameUnlistenThenTalkReadsTheFileWithEoiOnItsLastByte)
{
    atn(true);
    send(0x28);   // LISTEN 8
    send(0xF2);   // OPEN 2
    atn(false);
    send_all("FILE");
    atn(true);
    send(0x3F);   // UNLISTEN
    atn(false);
    EXPECT_EQ(fake.opened, "FILE");

    atn(true);
    send(0x48);   // TALK 8
    send(0x62);
    // Turn around: listen with NRFD and NDAC held, then let ATN go.
    store(TPI_DDPA, 0xCB);
    store(TPI_DDPB, 0x00);
    pa = 0x00;
    put();
    atn(false);
    std::string got, eoi;
    for (int n = 0; n < 20; n++) {
        pa |= 0x80;   // ready for data
        put();
        const uint8_t lines = read(TPI_PA);
        if (lines & 0x10) {
            break;    // no DAV: the talker is done
        }
        got.push_back(static_cast<char>(static_cast<uint8_t>(~read(TPI_PB))));
        eoi.push_back(lines & 0x20 ? '-' : 'E');
        pa &= 0x7F;   // NRFD held
        put();
        pa |= 0x40;   // NDAC released: taken
        put();
        pa &= 0xBF;
        put();
    }
    EXPECT_EQ(got, "HELLO");
    EXPECT_EQ(eoi, "----E");

    talking();
    atn(true);
    send(0x5F);   // UNTALK
    send(0x28);
    send(0xE2);   // CLOSE 2
    send(0x3F);
    atn(false);
    EXPECT_EQ(fake.closes, 1);
    const ieee_lines_t l = ieee_lines();
    EXPECT_EQ(l.atn | l.dav | l.nrfd | l.ndac | l.eoi, 0);
}

} // namespace
