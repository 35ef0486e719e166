// The serial device table: empty units, attaching over an occupied unit,
// unit numbers outside 0-15 in both directions, a detached unit answering
// like an empty one, and the bus dispatch choosing the real-device layer
// for units of the real type even while a device is registered.
#include <gtest/gtest.h>

#include <string>

#include "storage/serial.h"

namespace {

// A device that records its calls.
struct fake_t {
    // Calls per operation. They only go up from zero, so a sum of 0 proves that none of the
    // functions in it ran.
    int reads, writes, opens, closes, flushes, listens;
    uint8_t last_written;
};
fake_t fake;
// Holds the calls of the device that gets replaced, apart from those of its successor.
fake_t other;

int fake_read(struct vdrive_s *, uint8_t *byte, unsigned int)
{
    fake.reads++;
    *byte = 0x5A;
    // Every read delivers its byte together with the end mark, which the bus tests see as status
    // 0x40.
    return SERIAL_ST_EOF;
}
int fake_write(struct vdrive_s *, uint8_t byte, unsigned int)
{
    fake.writes++;
    fake.last_written = byte;
    return 0;
}
int fake_open(struct vdrive_s *, const uint8_t *, unsigned int, unsigned int, struct cbmdos_cmd_parse_s *)
{
    fake.opens++;
    return 0;
}
int fake_close(struct vdrive_s *, unsigned int)
{
    fake.closes++;
    return 0;
}
void fake_flush(struct vdrive_s *, unsigned int)
{
    fake.flushes++;
}
void fake_listen(struct vdrive_s *, unsigned int)
{
    fake.listens++;
}
// The one function that counts in the second record, so a close of the old device can't be
// mistaken for a close of the new one.
int other_close(struct vdrive_s *, unsigned int)
{
    other.closes++;
    return 0;
}

uint8_t bus_status;
void collect_status(uint8_t st)
{
    // Bits pile up until a test clears them; a leftover 0x80 would spoil the next comparison.
    bus_status |= st;
}

class SerialDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        serial_device_init();
        // Units of the real type bypass the registered functions, so each unit must be virtual
        // before a fake can answer.
        for (unsigned int u = 0; u < SERIAL_UNITS; u++) {
            serial_device_type_set(SERIAL_DEVICE_VIRT, u);
        }
        fake = {};
        other = {};
        bus_status = 0;
    }
    // The table holds pointers to the functions above; emptying it keeps later tests from calling
    // them.
    void TearDown() override { serial_device_init(); }

    // Takes a signed unit and hands back the result untouched, so that tests can try numbers such
    // as -1 and see the refusal.
    int attach_fake(int unit, const char *name)
    {
        return serial_device_attach(unit, name, fake_read, fake_write, fake_open, fake_close, fake_flush,
                                    fake_listen);
    }
};

// The answers of an empty unit, through its operations and through the bus.
void expect_empty(unsigned int unit)
{
    SCOPED_TRACE(unit);
    serial_t *p = serial_device_get(unit);
    EXPECT_EQ(p->in_use, 0);
    EXPECT_EQ(p->name, nullptr);
    uint8_t b = 0;
    // An empty unit still has callable read, write, open and close functions, each answering 0x80.
    // Flush and listen are null instead, so whoever calls those two has to test the pointer first.
    EXPECT_EQ(p->read(nullptr, &b, 0), 0x80);
    EXPECT_EQ(p->write(nullptr, 1, 0), 0x80);
    EXPECT_EQ(p->open(nullptr, nullptr, 0, 0, nullptr), 0x80);
    EXPECT_EQ(p->close(nullptr, 0), 0x80);
    EXPECT_EQ(p->flush, nullptr);
    EXPECT_EQ(p->listen, nullptr);
    bus_status = 0;
    // The unit is joined to the talk code 0x40 here and to the listen code 0x20 below: unit 9
    // becomes 0x49 and 0x29.
    serial_iec_bus_read(0x40 | unit, 0x60, collect_status);
    EXPECT_EQ(bus_status, 0x80);
    bus_status = 0;
    serial_iec_bus_write(0x20 | unit, 0x61, 0x41, collect_status);
    // A write to an absent unit reports 0x03 on top of the 0x80 that a read gives.
    EXPECT_EQ(bus_status, 0x83);
}

TEST_F(SerialDeviceTest, EveryUnitStartsEmpty)
{
    for (unsigned int u = 0; u < SERIAL_UNITS; u++) {
        expect_empty(u);
    }
    // Callers mask the unit; the record of unit 16 + n is unit n's.
    EXPECT_EQ(serial_device_get(24), serial_device_get(8));
}

TEST_F(SerialDeviceTest, AttachedDeviceIsReachedThroughTheBus)
{
    ASSERT_EQ(attach_fake(8, "CBM Disk Drive"), 0);
    serial_t *p = serial_device_get(8);
    EXPECT_EQ(p->in_use, 1);
    EXPECT_STREQ(p->name, "CBM Disk Drive");
    EXPECT_EQ(serial_iec_bus_read(0x48, 0x62, collect_status), 0x5A);
    EXPECT_EQ(bus_status, 0x40);
    serial_iec_bus_write(0x28, 0x62, 0x33, collect_status);
    EXPECT_EQ(fake.last_written, 0x33);
    EXPECT_EQ(fake.reads, 1);
    EXPECT_EQ(fake.writes, 1);
    // The neighbouring unit must not have picked up anything from the attach.
    expect_empty(9);
}

TEST_F(SerialDeviceTest, AttachOverAnOccupiedUnitReplacesIt)
{
    // Flush and listen are null in the first device, so finding them set afterwards shows that the
    // whole record was replaced.
    ASSERT_EQ(serial_device_attach(4, "Printer #4 device", fake_read, fake_write, fake_open, other_close,
                                   nullptr, nullptr), 0);
    serial_t *p = serial_device_get(4);
    // Planted by hand, without opening a channel, so that there is old state for the second attach
    // to clear.
    p->channel_state[2] = 2;
    p->next_valid[3] = 1;
    ASSERT_EQ(attach_fake(4, "FS Drive"), 0);
    EXPECT_EQ(other.closes, 0);   // channels dropped without the old device's close
    EXPECT_STREQ(p->name, "FS Drive");
    EXPECT_EQ(p->channel_state[2], 0);
    EXPECT_EQ(p->next_valid[3], 0);
    EXPECT_EQ(p->close, fake_close);
    EXPECT_EQ(p->flush, fake_flush);
    EXPECT_EQ(p->listen, fake_listen);
}

TEST_F(SerialDeviceTest, UnitsOutsideTheTableAreRefused)
{
    // Masked to four bits these would be units 0, 15, 8 and 0, so a missing range check would hit
    // real entries of the table.
    for (int unit : {16, -1, 1000, -16}) {
        SCOPED_TRACE(unit);
        testing::internal::CaptureStdout();
        EXPECT_EQ(attach_fake(unit, "x"), 1);
        std::string attach_out = testing::internal::GetCapturedStdout();
        // The two directions refuse differently: attach returns 1 and prints nothing, detach
        // returns -1 and prints the number.
        EXPECT_EQ(attach_out, "");
        testing::internal::CaptureStdout();
        EXPECT_EQ(serial_device_detach(unit), -1);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("Illegal device number " + std::to_string(unit) + "."), std::string::npos) << out;
    }
    // Unit 0 (16 modulo 16) is untouched.
    expect_empty(0);
}

TEST_F(SerialDeviceTest, DetachedUnitAnswersLikeAnEmptyOne)
{
    ASSERT_EQ(attach_fake(4, "Printer #4 device"), 0);
    ASSERT_EQ(serial_device_detach(4), 0);
    expect_empty(4);
    // Neither the detach nor the probes of the empty unit may reach the old functions; even close
    // is not called.
    EXPECT_EQ(fake.reads + fake.writes + fake.opens + fake.closes, 0);
    EXPECT_EQ(serial_device_detach(4), 0);   // again: nothing to do
}

TEST_F(SerialDeviceTest, RealUnitGoesToTheRealDeviceLayer)
{
    ASSERT_EQ(attach_fake(8, "CBM Disk Drive"), 0);
    // Only the type changes; the fake stays registered, which is what lets it answer again further
    // down.
    serial_device_type_set(SERIAL_DEVICE_REAL, 8);
    EXPECT_EQ(serial_device_type_get(8), static_cast<unsigned int>(SERIAL_DEVICE_REAL));
    serial_iec_bus_open(0x28, 0xF2, collect_status);
    serial_iec_bus_listen(0x28, 0x62, collect_status);
    serial_iec_bus_write(0x28, 0x62, 0x41, collect_status);
    serial_iec_bus_unlisten(0x28, 0x62, collect_status);
    serial_iec_bus_talk(0x48, 0x62, collect_status);
    serial_iec_bus_read(0x48, 0x62, collect_status);
    serial_iec_bus_untalk(0x48, 0x62, collect_status);
    serial_iec_bus_close(0x28, 0xE2, collect_status);
    // One sum over all six counters, so a single operation sent to the wrong layer is enough to
    // fail.
    EXPECT_EQ(fake.reads + fake.writes + fake.opens + fake.closes + fake.flushes + fake.listens, 0);
    // Without the real-drive library nothing is there.
    EXPECT_NE(bus_status & 0x80, 0);

    // Back to the virtual type: the registered device answers again.
    serial_device_type_set(SERIAL_DEVICE_VIRT, 8);
    // The real-type calls left 0x80 in here, and the exact comparison with 0x40 needs a clean
    // start.
    bus_status = 0;
    EXPECT_EQ(serial_iec_bus_read(0x48, 0x62, collect_status), 0x5A);
    EXPECT_EQ(bus_status, 0x40);
    // 16 would land on unit 0 if it were masked, so unit 0 is the one to look at.
    serial_device_type_set(SERIAL_DEVICE_REAL, 16);   // outside the table: ignored
    EXPECT_EQ(serial_device_type_get(0), static_cast<unsigned int>(SERIAL_DEVICE_VIRT));
}

} // namespace
