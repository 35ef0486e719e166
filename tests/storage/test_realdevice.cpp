// Real drives through a fake table of the real-drive library's entry
// points: the status of a byte read by EOI and bytes moved, writes, the
// dispatch of a real unit reaching the library with unit and channel, a
// missing library or entry refusing the enable, and enable and disable.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/opencbmlib.h"
#include "storage/realdevice.h"
#include "storage/serial.h"

namespace {

// One record works both ways: the tests set the results the fake entry points give back, and those
// functions log what reached them in calls. SetUp replaces the whole record, so no script or log
// carries over from one test to the next.
struct fake_lib_t {
    std::vector<std::string> calls;
    // Handed back by f_driver_open as it stands. The zero of a fresh record counts as success; -1
    // makes the enable fail after the library itself has loaded.
    int driver_open_result;
    int read_moves;      // bytes cbm_raw_read reports
    int eoi;
    int write_moves;
    // fake_open counts a load only when it succeeds, so equal numbers mean that every successful
    // load was undone.
    int loads, unloads;
    // Leaves one pointer of the table null while the load still returns 0, so the refusal has to
    // come from a check of the entries.
    bool lacks_reset;
    bool missing;
};
fake_lib_t fl;

int f_driver_open(opencbm_handle_t *f, int port)
{
    *f = 7;
    // The handle is 7 whatever the result, and the 7 in later log lines proves that this handle
    // was passed on.
    fl.calls.push_back("driver_open " + std::to_string(port));
    return fl.driver_open_result;
}
void f_driver_close(opencbm_handle_t f)
{
    fl.calls.push_back("driver_close " + std::to_string(f));
}
// Not logged, so the expected call lists need no line for it. Its text is found again in the
// messages on stdout.
const char *f_name(int)
{
    return "fake cable";
}
// Handle, unit and channel as decimal numbers: ds("listen", 7, 8, 2) gives "listen 7 8 2".
std::string ds(const char *what, opencbm_handle_t f, unsigned char d, unsigned char s)
{
    return std::string(what) + " " + std::to_string(f) + " " + std::to_string(d) + " " + std::to_string(s);
}
int f_listen(opencbm_handle_t f, unsigned char d, unsigned char s)
{
    fl.calls.push_back(ds("listen", f, d, s));
    return 0;
}
int f_talk(opencbm_handle_t f, unsigned char d, unsigned char s)
{
    fl.calls.push_back(ds("talk", f, d, s));
    return 0;
}
int f_open(opencbm_handle_t f, unsigned char d, unsigned char s, const void *name, size_t len)
{
    // Counts as nameless only with a null pointer and a zero length together; either one alone
    // would log " name".
    fl.calls.push_back(ds("open", f, d, s) + (name == nullptr && len == 0 ? " noname" : " name"));
    return 0;
}
int f_close(opencbm_handle_t f, unsigned char d, unsigned char s)
{
    fl.calls.push_back(ds("close", f, d, s));
    return 0;
}
int f_raw_read(opencbm_handle_t, void *buf, size_t)
{
    // The buffer is left alone when nothing moves, so a caller that returned it unchecked would
    // show its own old content. Reads are not logged either.
    if (fl.read_moves > 0) {
        *static_cast<unsigned char *>(buf) = 0x99;
    }
    return fl.read_moves;
}
int f_raw_write(opencbm_handle_t, const void *buf, size_t)
{
    // Logs the byte in decimal: 0x41 appears as "write 65".
    fl.calls.push_back("write " + std::to_string(*static_cast<const unsigned char *>(buf)));
    return fl.write_moves;
}
int f_unlisten(opencbm_handle_t)
{
    fl.calls.push_back("unlisten");
    return 0;
}
int f_untalk(opencbm_handle_t)
{
    fl.calls.push_back("untalk");
    return 0;
}
int f_get_eoi(opencbm_handle_t)
{
    return fl.eoi;
}
int f_reset(opencbm_handle_t)
{
    fl.calls.push_back("reset");
    return 0;
}

int fake_open(opencbmlib_t *lib)
{
    // Fails before the count, so a library that was never loaded calls for no unload.
    if (fl.missing) {
        return -1;
    }
    fl.loads++;
    *lib = {f_driver_open, f_driver_close, f_name, f_listen, f_talk, f_open, f_close,
            f_raw_read, f_raw_write, f_unlisten, f_untalk, f_get_eoi, fl.lacks_reset ? nullptr : f_reset};
    return 0;
}
void fake_close(void)
{
    fl.unloads++;
}
const opencbmlib_loader_t fake_loader = {fake_open, fake_close};

uint8_t st;
void collect(uint8_t s)
{
    // Status bits add up over calls, so a test must clear st before each operation it wants to
    // judge alone.
    st |= s;
}

class RealDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        fl = fake_lib_t{};
        // A fresh record has 0 here, which a write reports as status 0x83; 1 makes writes succeed
        // unless a test says otherwise.
        fl.write_moves = 1;
        realdevice_set_loader(&fake_loader);
        serial_device_init();
        st = 0;
    }
    void TearDown() override
    {
        // The loader and the type of unit 8 are set outside the fixture object and would otherwise
        // reach into later tests.
        realdevice_set_loader(nullptr);
        serial_device_type_set(SERIAL_DEVICE_VIRT, 8);
    }
};

TEST_F(RealDevice, ReadStatusByEoiAndBytesMoved)
{
    ASSERT_EQ(realdevice_enable(), 0);
    struct row {
        int moved, eoi;
        uint8_t status, byte;
    };
    // The two causes are independent bits: EOI gives 0x40, no byte moved gives 0x02, and both
    // together give 0x42.
    const row rows[] = {
        {1, 0, 0x00, 0x99},
        {1, 1, 0x40, 0x99},
        {0, 1, 0x42, 0x00},
        {0, 0, 0x02, 0x00},   // nothing moved: 0, not what the buffer held
    };
    for (const row &r : rows) {
        // Names the failing row by two digits: moved 1 with eoi 0 is traced as 10.
        SCOPED_TRACE(r.moved * 10 + r.eoi);
        fl.read_moves = r.moved;
        fl.eoi = r.eoi;
        st = 0;
        EXPECT_EQ(realdevice_read(collect), r.byte);
        EXPECT_EQ(st, r.status);
    }
    st = 0;
    realdevice_write(0x41, collect);
    EXPECT_EQ(st, 0);
    fl.write_moves = 0;
    realdevice_write(0x42, collect);
    EXPECT_EQ(st, 0x83);
}

TEST_F(RealDevice, RealUnitReachesTheLibraryThroughTheDispatch)
{
    testing::internal::CaptureStdout();
    ASSERT_EQ(serial_realdevice_enable(), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("fake cable opened."), std::string::npos);
    // Must succeed without opening again: the list below holds a single "driver_open 0", and a
    // second open would break the comparison.
    EXPECT_EQ(realdevice_enable(), 0);   // once only
    serial_device_type_set(SERIAL_DEVICE_REAL, 8);
    // The low four bits carry the numbers: 0x28 is unit 8 and 0xF2 is channel 2, hence "open 7 8
    // 2".
    serial_iec_bus_open(0x28, 0xF2, collect);
    serial_iec_bus_listen(0x28, 0x62, collect);
    serial_iec_bus_write(0x28, 0x62, 0x41, collect);
    serial_iec_bus_unlisten(0x28, 0x62, collect);
    serial_iec_bus_talk(0x48, 0x62, collect);
    serial_iec_bus_untalk(0x48, 0x62, collect);
    serial_iec_bus_close(0x28, 0xE2, collect);
    serial_iec_bus_reset();
    const std::vector<std::string> want = {"driver_open 0", "open 7 8 2 noname", "listen 7 8 2", "write 65",
                                           "unlisten", "talk 7 8 2", "untalk", "close 7 8 2", "reset"};
    EXPECT_EQ(fl.calls, want);
    fl.calls.clear();
    testing::internal::CaptureStdout();
    serial_realdevice_disable();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("fake cable closed."), std::string::npos);
    EXPECT_EQ(fl.calls, std::vector<std::string>{"driver_close 7"});
    // One unload although enable was called twice, so calls to enable are not counted.
    EXPECT_EQ(fl.unloads, 1);
    EXPECT_EQ(realdevice_is_enabled(), 0);
    // Closed: nothing reaches the library, the unit is not there.
    fl.calls.clear();
    st = 0;
    serial_iec_bus_read(0x48, 0x62, collect);
    EXPECT_EQ(st, 0x80);
    EXPECT_TRUE(fl.calls.empty());
}

// The three refusals run on one record, each step lifting the previous obstacle so that the next
// one is what stops the enable.
TEST_F(RealDevice, EnableIsRefusedWithoutLibraryEntryOrDriver)
{
    fl.missing = true;
    testing::internal::CaptureStdout();
    EXPECT_EQ(realdevice_enable(), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Real device emulation is not available!"),
              std::string::npos);

    fl.missing = false;
    fl.lacks_reset = true;
    testing::internal::CaptureStdout();
    EXPECT_EQ(realdevice_enable(), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("cbm_reset"), std::string::npos);
    EXPECT_TRUE(fl.calls.empty());       // not even the driver was opened
    // The missing library counted in neither number, so both stand at 1 here.
    EXPECT_EQ(fl.unloads, fl.loads);     // and the library went again

    fl.lacks_reset = false;
    // Now the table is complete and only the driver fails. The message still has the text of
    // f_name, so the name entry is used even without an open driver.
    fl.driver_open_result = -1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(realdevice_enable(), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Cannot open fake cable, realdevice not available!"),
              std::string::npos);
    EXPECT_EQ(realdevice_is_enabled(), 0);
}

} // namespace
