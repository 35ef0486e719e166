// Line-level IEC devices: a computer of the test's own drives ATN, CLK and
// DATA as the KERNAL's serial routines do (polling, with the EOI time-outs)
// and talks with a line-level unit 8 whose device is a recording one: an
// OPEN with its name, a file read back with EOI on its last byte, a file
// that did not open answered by silence, and the settings' unit checks.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/resources.h"
#include "drive/iecbus.h"
#include "storage/iecdevice.h"
#include "storage/serial.h"

namespace {

struct fake_unit_t {
    std::string opened;
    int opens = 0, closes = 0;
    std::string data = "HELLO";
    size_t pos = 0;
    bool fail = false;
    std::string written;
};
fake_unit_t fake;

int fake_read(struct vdrive_s *, uint8_t *byte, unsigned int)
{
    if (fake.fail || fake.pos >= fake.data.size()) {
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
    fake.opened.assign(name != nullptr ? reinterpret_cast<const char *>(name) : "", length);
    return 0;
}
int fake_close(struct vdrive_s *, unsigned int)
{
    fake.closes++;
    return 0;
}

enum : uint8_t { ATN = 0x08, CLK = 0x10, DATA = 0x20 };

// The computer: its CIA2 outputs (1 = released) and a clock of 1 MHz.
struct Computer : ::testing::Test {
    uint32_t clk = 1000;
    uint8_t out = ATN | CLK | DATA;

    void SetUp() override
    {
        serial_device_init();
        iecbus_init();
        fake = fake_unit_t{};
        serial_device_attach(8, "fake", fake_read, fake_write, fake_open, fake_close, nullptr, nullptr);
        iec_device_set_machine_parameter(1000000);
        ASSERT_EQ(iec_device_enable(8), 0);
        put();
    }
    void TearDown() override
    {
        iec_device_disable(8);
        serial_device_init();
        iecbus_init();
    }
    void put()
    {
        iecbus_callback_write(out, clk);
        clk += 4;
    }
    void hold(uint8_t line)
    {
        out = static_cast<uint8_t>(out & ~line);
        put();
    }
    void let_go(uint8_t line)
    {
        out = static_cast<uint8_t>(out | line);
        put();
    }
    uint8_t look()
    {
        const uint8_t v = iecbus_callback_read(clk);
        clk += 7;
        return v;
    }
    bool clk_high() { return (look() & 0x40) != 0; }
    bool data_high() { return (look() & 0x80) != 0; }
    // Polls until the condition holds; false after limit microseconds.
    bool wait(const std::function<bool()> &cond, uint32_t limit)
    {
        const uint32_t start = clk;
        while (!cond()) {
            if (clk - start > limit) {
                return false;
            }
        }
        return true;
    }
    void pause(uint32_t us)
    {
        clk += us;
    }

    // One byte out, as the KERNAL sends it; false when nobody answers.
    bool send(uint8_t byte, bool eoi = false)
    {
        let_go(DATA);
        if (data_high()) {
            return false;   // no device holds DATA
        }
        let_go(CLK);
        if (eoi) {
            EXPECT_TRUE(wait([&] { return data_high(); }, 1000));
            EXPECT_TRUE(wait([&] { return !data_high(); }, 1000)) << "EOI not acknowledged";
        }
        if (!wait([&] { return data_high(); }, 100000)) {
            return false;
        }
        hold(CLK);
        for (int bit = 0; bit < 8; bit++) {
            if (!data_high()) {
                return false;   // the listener must leave DATA alone
            }
            (byte >> bit) & 1 ? let_go(DATA) : hold(DATA);
            let_go(CLK);
            pause(20);
            hold(CLK);
            let_go(DATA);
            pause(20);
        }
        return wait([&] { return !data_high(); }, 1000);
    }
    void attention(const std::initializer_list<uint8_t> &bytes)
    {
        hold(ATN);
        hold(CLK);
        let_go(DATA);
        pause(1000);
        for (uint8_t b : bytes) {
            EXPECT_TRUE(send(b)) << "command " << static_cast<int>(b);
        }
    }
    void end_attention()
    {
        let_go(ATN);
        pause(20);
    }
    // After TALK and the secondary: the unit becomes the talker.
    void turn_around()
    {
        hold(DATA);
        let_go(ATN);
        let_go(CLK);
        EXPECT_TRUE(wait([&] { return !clk_high(); }, 1000)) << "no talker";
    }
    // One byte in, as the KERNAL takes it; status bits as in $90.
    int receive(uint8_t *byte)
    {
        int st = 0;
        let_go(CLK);
        if (!wait([&] { return clk_high(); }, 100000)) {
            return 0x02;
        }
        for (int round = 0;; round++) {
            let_go(DATA);
            if (wait([&] { return !clk_high(); }, 256)) {
                break;
            }
            if (round > 0) {
                return st | 0x02;   // time-out
            }
            hold(DATA);   // EOI acknowledge
            pause(60);
            st |= 0x40;
        }
        uint8_t b = 0;
        for (int bit = 0; bit < 8; bit++) {
            EXPECT_TRUE(wait([&] { return clk_high(); }, 1000));
            if (data_high()) {
                b = static_cast<uint8_t>(b | (1 << bit));
            }
            EXPECT_TRUE(wait([&] { return !clk_high(); }, 1000));
        }
        hold(DATA);
        *byte = b;
        return st;
    }
};

TEST_F(Computer, OpenWithANameThenTalkReadsTheFileWithEoiOnItsLastByte)
{
    attention({0x28, 0xF2});   // LISTEN 8, OPEN 2
    end_attention();
    const std::string name = "FILE,S,R";
    for (size_t i = 0; i < name.size(); i++) {
        ASSERT_TRUE(send(static_cast<uint8_t>(name[i]), i + 1 == name.size()));
    }
    attention({0x3F});   // UNLISTEN: the name is complete
    end_attention();
    let_go(CLK);
    let_go(DATA);
    EXPECT_EQ(fake.opens, 1);
    EXPECT_EQ(fake.opened, "FILE,S,R");

    attention({0x48, 0x62});   // TALK 8, DATA 2
    turn_around();
    std::string got;
    std::string eoi;
    for (int n = 0; n < 10; n++) {
        uint8_t b = 0;
        const int st = receive(&b);
        ASSERT_EQ(st & ~0x40, 0) << "byte " << n;
        got.push_back(static_cast<char>(b));
        eoi.push_back(st & 0x40 ? 'E' : '-');
        if (st & 0x40) {
            break;
        }
    }
    EXPECT_EQ(got, "HELLO");
    EXPECT_EQ(eoi, "----E");
    attention({0x5F});   // UNTALK
    end_attention();
    attention({0x28, 0xE2, 0x3F});   // CLOSE 2
    end_attention();
    let_go(CLK);
    let_go(DATA);
    EXPECT_EQ(fake.closes, 1);
    // The unit lets go of every line again.
    EXPECT_EQ(look() & 0xC0, 0xC0);
}

TEST_F(Computer, AFileThatGivesNothingIsATimeOutAndAnotherUnitIsNotPresent)
{
    fake.fail = true;
    attention({0x48, 0x60});
    turn_around();
    uint8_t b = 0;
    EXPECT_EQ(receive(&b), 0x42);   // EOI, then the read time-out: ?FILE NOT FOUND
    attention({0x5F});
    end_attention();
    let_go(CLK);
    let_go(DATA);
    EXPECT_EQ(look() & 0xC0, 0xC0);

    // Switched off, nobody answers ATN.
    iec_device_disable(8);
    hold(ATN);
    hold(CLK);
    pause(1000);
    EXPECT_FALSE(send(0x28));
    end_attention();
}

TEST(IecDeviceUnits, OnlyPrinterAndDriveUnitsTakeALineLevelDevice)
{
    for (unsigned int unit : {0u, 3u, 6u, 7u, 12u, 15u, 16u}) {
        EXPECT_EQ(iec_device_enable(unit), -1) << unit;
        EXPECT_EQ(iec_device_enabled(unit), 0) << unit;
    }
    for (unsigned int unit : {4u, 5u, 8u, 9u, 10u, 11u}) {
        EXPECT_EQ(iec_device_enable(unit), 0) << unit;
        EXPECT_EQ(iec_device_enabled(unit), 1) << unit;
        EXPECT_EQ(iec_device_disable(unit), 0) << unit;
        EXPECT_EQ(iec_device_enabled(unit), 0) << unit;
    }
}

} // namespace
