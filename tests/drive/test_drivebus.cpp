// The serial bus between the computer and a 1541 and the 1541's two VIAs,
// without CPUs: line levels, the ATN acknowledge gate, the handler pairs,
// the unit number pins, the stepper, the read/write mode and the quiet
// head after an attach.
#include <gtest/gtest.h>

#include <vector>

#include "drive/drive.h"
#include "drive/drivetypes.h"
#include "drive/iecbus.h"
#include "drive/rotation.h"
#include "drive/viacore.h"
#include "support/drive_core.h"

namespace {

class DriveBus : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test_support::drive_core_set_up(); }
    static void TearDownTestSuite() { test_support::drive_core_tear_down(); }
    void SetUp() override
    {
        iecbus_init();
        iecbus_status_set(IECBUS_STATUS_TRUEDRIVE, 0, 1);
        iecbus_status_set(IECBUS_STATUS_DRIVETYPE, 8, 1);
        for (drive_context_t *drv : drive_context) {
            drv->drive->type = DRIVE_TYPE_1541;
            via_reset(drv->via1d1541);
            via_reset(drv->via2);
        }
    }
    void TearDown() override
    {
        iecbus_status_set(IECBUS_STATUS_DRIVETYPE, 8, 0);
        iecbus_status_set(IECBUS_STATUS_TRUEDRIVE, 0, 0);
    }
    static via_context_t *via1(int dnr) { return drive_context[dnr]->via1d1541; }
    static via_context_t *via2(int dnr) { return drive_context[dnr]->via2; }
};

// The computer's CIA2 port A as the glue hands it on: bit 3 ATN, 4 CLK,
// 5 DATA, 1 = released.
constexpr uint8_t ALL_RELEASED = 0x38;
constexpr uint8_t ATN_ASSERTED = 0x30;

TEST_F(DriveBus, LineLevelsAndTheAtnAcknowledgeGate)
{
    struct {
        bool atn;          // the computer asserts ATN
        uint8_t pb;        // the drive's port B outputs
        bool data_low, clk_low;
    } cases[] = {
        {false, 0x00, false, false},
        {false, 0x02, true, false},    // PB1 pulls DATA
        {false, 0x08, false, true},    // PB3 pulls CLK
        {false, 0x10, true, false},    // acknowledging an ATN that is not there holds DATA
        {true, 0x00, true, false},     // ATN not acknowledged yet: DATA held
        {true, 0x10, false, false},    // acknowledged
        {true, 0x12, true, false},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(testing::Message() << k.atn << " " << int(k.pb));
        c64_iec_cpu_write(k.atn ? ATN_ASSERTED : ALL_RELEASED);
        c64_iec_drive_write(static_cast<uint8_t>(~k.pb), 0);
        EXPECT_EQ((iecbus.cpu_port & 0x80) == 0, k.data_low);
        EXPECT_EQ((iecbus.cpu_port & 0x40) == 0, k.clk_low);
        // What the drive reads: DATA at bit 0, CLK at bit 2, ATN at bit 7 (1 = high).
        EXPECT_EQ((iecbus.drv_port & 0x01) == 0, k.data_low);
        EXPECT_EQ((iecbus.drv_port & 0x80) == 0, k.atn);
    }
}

TEST_F(DriveBus, AtnPullsDataLowAtOnceBeforeTheDriveRuns)
{
    // The drive sits idle with ATN acknowledge clear.
    c64_iec_drive_write(static_cast<uint8_t>(~0x00), 0);
    iecbus_callback_write(ALL_RELEASED, 0);
    EXPECT_EQ(iecbus_callback_read(0) & 0x80, 0x80);
    iecbus_callback_write(ATN_ASSERTED, 0);
    EXPECT_EQ(iecbus_callback_read(0) & 0x80, 0);
    // VIA1 of a running drive sees the assertion on CA1 (its PCR takes
    // rising edges), not the release.
    drive_context[0]->drive->enable = 1;
    via_store(via1(0), VIA_PCR, 0x01);
    via_store(via1(0), VIA_IFR, 0x7F);
    iecbus_callback_write(ALL_RELEASED, 0);
    EXPECT_EQ(via1(0)->ifr & VIA_IM_CA1, 0);
    iecbus_callback_write(ATN_ASSERTED, 0);
    EXPECT_NE(via1(0)->ifr & VIA_IM_CA1, 0);
    drive_context[0]->drive->enable = 0;
}

TEST_F(DriveBus, WithoutDrivesTheComputerReadsItsOwnLines)
{
    iecbus_status_set(IECBUS_STATUS_DRIVETYPE, 8, 0);
    iecbus_status_set(IECBUS_STATUS_TRUEDRIVE, 0, 0);
    for (uint8_t out : {uint8_t{0x38}, uint8_t{0x28}, uint8_t{0x18}, uint8_t{0x08}}) {
        iecbus_callback_write(out, 0);
        EXPECT_EQ(iecbus_callback_read(0), static_cast<uint8_t>((out << 2) & 0xC0)) << int(out);
    }
    EXPECT_FALSE(iecbus_unit_has_true_drive(8));
}

TEST_F(DriveBus, Via1ShowsTheUnitAndLeavesTheBusAloneForTheSameValue)
{
    via_store(via1(1), VIA_DDRB, 0x1A);
    EXPECT_EQ(via_read(via1(1), VIA_PRB) & 0x60, 0x20);   // unit 9: PB5 = 1, PB6 = 0
    EXPECT_EQ(via_read(via1(0), VIA_PRB) & 0x60, 0x00);
    via_store(via1(0), VIA_DDRB, 0x1A);
    via_store(via1(0), VIA_PRB, 0x08);
    EXPECT_EQ(iecbus.cpu_port & 0x40, 0);   // CLK pulled
    iecbus.drv_data[8] = 0x5A;
    via_store(via1(0), VIA_PRB, 0x08);
    EXPECT_EQ(iecbus.drv_data[8], 0x5A);
}

TEST_F(DriveBus, Via2StepsTheHeadOnlyWithTheMotorOn)
{
    drive_t *drive = drive_context[0]->drive;
    via_store(via2(0), VIA_DDRB, 0x6F);
    struct {
        bool motor;
        std::vector<uint8_t> phases;
        int moved;
    } cases[] = {
        {true, {0, 1, 2, 3, 0}, +4},
        {true, {0, 3, 2, 1, 0}, -4},
        {false, {0, 1, 2, 3, 0}, 0},
        {true, {0, 2}, 0},
    };
    for (const auto &k : cases) {
        drive->current_half_track = 36;
        via_store(via2(0), VIA_PRB, static_cast<uint8_t>(k.motor ? 0x04 : 0x00));
        for (uint8_t phase : k.phases) {
            via_store(via2(0), VIA_PRB, static_cast<uint8_t>((k.motor ? 0x04 : 0x00) | phase));
        }
        EXPECT_EQ(drive->current_half_track, 36 + k.moved);
    }
    via_store(via2(0), VIA_PRB, 0x0C | 0x60);
    EXPECT_EQ(drive->led_status, 1);
    EXPECT_EQ(drive->byte_ready_active & BRA_MOTOR_ON, BRA_MOTOR_ON);
}

TEST_F(DriveBus, Via2PcrSelectsByteReadyAndTheHeadsMode)
{
    drive_t *drive = drive_context[0]->drive;
    via_store(via2(0), VIA_PCR, 0xEE);
    EXPECT_EQ(drive->byte_ready_active & BRA_BYTE_READY, BRA_BYTE_READY);
    EXPECT_EQ(drive->read_write_mode, DRIVE_MODE_READ);
    via_store(via2(0), VIA_PCR, 0xCE);
    EXPECT_EQ(drive->read_write_mode, DRIVE_MODE_WRITE);
    EXPECT_EQ(drive->byte_ready_active & BRA_BYTE_READY, BRA_BYTE_READY);
    via_store(via2(0), VIA_PCR, 0xEC);   // CA2 held low: byte ready off
    EXPECT_EQ(drive->byte_ready_active & BRA_BYTE_READY, 0);
}

// A track of our own under drive 0's head, turning in read mode with byte
// ready on in zone 0 (32 cycles a byte) from `start`, the head at its first
// byte. The other tests find the drive without it, pass or fail.
class TurningTrack {
public:
    static constexpr unsigned int SIZE = 7692;
    TurningTrack() : drive(drive_context[0]->drive), ptr(drive->gcr_track_start_ptr), size(drive->gcr_current_track_size)
    {
        via_context_t *via2 = drive_context[0]->via2;
        bytes.resize(SIZE);
        for (unsigned int i = 0; i < SIZE; i++) {
            bytes[i] = static_cast<uint8_t>((i * 37 + 11) & 0x55);   // no SYNC, never 0xA5 or 0xFF
        }
        before = bytes;
        drive->gcr_track_start_ptr = bytes.data();
        drive->gcr_current_track_size = SIZE;
        drive->attach_clk = 0;
        drive->attach_detach_clk = 0;
        via_store(via2, VIA_PCR, 0xEE);    // read mode, byte ready on
        via_store(via2, VIA_DDRB, 0x6F);
        via_store(via2, VIA_PRB, 0x04);    // motor on, zone 0
        via_store(via2, VIA_PRA, 0xFF);    // left over from before: port A an input
        // The disk starts turning here, whatever the tests before left.
        rotation_set_frequency(0, 0);
        rotation_reset(drive);
        drive->gcr_head_offset = 0;
        start = *drive->clk;
    }
    ~TurningTrack()
    {
        drive->gcr_track_start_ptr = ptr;
        drive->gcr_current_track_size = size;
        drive->gcr_dirty_track = 0;
        drive->gcr_head_offset = 0;
        via_store(drive_context[0]->via2, VIA_PRB, 0x00);
    }
    TurningTrack(const TurningTrack &) = delete;
    TurningTrack &operator=(const TurningTrack &) = delete;

    drive_t *drive;
    std::vector<uint8_t> bytes, before;
    uint32_t start = 0;

private:
    uint8_t *ptr;
    unsigned int size;
};

// With the motor on and nobody looking at the disk for a hundred bytes, the
// switch to write mode starts writing where the head is at the switch:
// the bytes that went by before it stay as they were. The switch back to
// read mode keeps what was written up to it, one byte for each byte time,
// and the bytes after it are read, not written.
TEST_F(DriveBus, Via2ModeSwitchTurnsTheDiskUpToItsClockFirst)
{
    TurningTrack t;
    drive_t *drive = t.drive;
    ASSERT_EQ(drive->byte_ready_active, BRA_ROTATING);

    // A hundred whole bytes and a bit go by unseen; then the write starts.
    *drive->clk = t.start + 100 * 32 + 5;
    via_store(via2(0), VIA_PCR, 0xCE);
    EXPECT_EQ(drive->read_write_mode, DRIVE_MODE_WRITE);
    via_store(via2(0), VIA_DDRA, 0xFF);
    via_store(via2(0), VIA_PRA, 0xA5);
    // Twenty byte times of writing, again unseen, then back to reading.
    *drive->clk += 20 * 32;
    via_store(via2(0), VIA_PCR, 0xEE);
    EXPECT_EQ(drive->read_write_mode, DRIVE_MODE_READ);
    *drive->clk += 50 * 32;
    via_store(via2(0), VIA_DDRA, 0x00);
    const uint8_t read = via_read(via2(0), VIA_PRA);

    // The byte under the head at the switch (101) is the first written.
    for (unsigned int i = 0; i < 200; i++) {
        const bool written = i >= 101 && i <= 120;
        ASSERT_EQ(t.bytes[i], written ? 0xA5 : t.before[i]) << "byte " << i;
    }
    EXPECT_EQ(drive->gcr_head_offset, 170u);
    EXPECT_EQ(read, t.before[170]);
}

// The DOS's way out of a write: it waits for the byte ready of the last
// byte, sets CB2 for reading and then makes port A an input, all within the
// next byte. That byte went into the write shift register at the byte
// boundary, so it goes on the disk as it was stored, not as the $FF the
// port shows once it is an input (which would make a SYNC after the data).
TEST_F(DriveBus, Via2WriteEndsWithTheByteTheShiftRegisterHeld)
{
    constexpr unsigned int FIRST = 40, COUNT = 12;
    auto write_run = [](bool port_to_input) {
        TurningTrack t;
        drive_t *drive = t.drive;
        auto at = [&](unsigned int byte, uint32_t cycle) { *drive->clk = t.start + byte * 32 + cycle; };
        at(FIRST, 4);
        via_store(via2(0), VIA_DDRA, 0xFF);
        via_store(via2(0), VIA_PCR, 0xCE);   // write mode
        for (unsigned int k = 0; k < COUNT; k++) {
            at(FIRST + 1 + k, 6);            // just after each byte boundary
            via_store(via2(0), VIA_PRA, static_cast<uint8_t>(0x81 + k));
        }
        at(FIRST + 1 + COUNT, 6);            // the last byte is in the shift register
        (void)via_read(via2(0), VIA_PRB);
        at(FIRST + 1 + COUNT, 14);
        via_store(via2(0), VIA_PCR, 0xEE);   // read mode
        at(FIRST + 1 + COUNT, 20);
        if (port_to_input) {
            via_store(via2(0), VIA_DDRA, 0x00);
        }
        at(FIRST + COUNT + 10, 0);
        (void)via_read(via2(0), VIA_PRA);
        return std::pair{t.bytes, t.before};
    };
    const auto [kept, before] = write_run(false);
    const std::vector<uint8_t> switched = write_run(true).first;
    EXPECT_TRUE(switched == kept);
    // Bit 7 marks what was written (the track has none): the run of bytes
    // stored, the last one once more for the byte under way at the switch,
    // then the track as it was.
    unsigned int i = 0;
    while (i < TurningTrack::SIZE && (switched[i] & 0x80) == 0) {
        i++;
    }
    ASSERT_LT(i + COUNT + 1, TurningTrack::SIZE);
    for (unsigned int k = 0; k < COUNT; k++) {
        EXPECT_EQ(switched[i + k], 0x81 + k) << "byte " << i + k;
    }
    EXPECT_EQ(switched[i + COUNT], 0x80 + COUNT);
    EXPECT_NE(switched[i + COUNT], 0xFF);
    for (unsigned int j = i + COUNT + 1; j < TurningTrack::SIZE; j++) {
        ASSERT_EQ(switched[j], before[j]) << "byte " << j;
    }
}

TEST_F(DriveBus, Via2ReadsNothingRightAfterAnAttach)
{
    drive_t *drive = drive_context[0]->drive;
    drive->gcr_read = 0x55;
    drive->attach_clk = *drive->clk + 1;
    (*drive->clk) += 10;
    EXPECT_EQ(via_read(via2(0), VIA_PRA), 0);
    drive->attach_clk = 0;
}

} // namespace
