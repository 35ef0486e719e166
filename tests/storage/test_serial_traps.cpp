// The serial-bus traps and the emulated-device layer: the trap functions on
// the exported registers and RAM with a recording device in the table, and
// LOAD and SAVE driven by the CPU through our test KERNAL's trap sites.
#include <gtest/gtest.h>

#include "drive/iecbus.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/util.h"
#include "machine/c64.h"
#include "machine/c64mem.h"
#include "machine/maincpu.h"
#include "machine/test_mem_cpu.h"
#include "machine/traps.h"
#include "monitor/monitor.h"
#include "storage/serial.h"
#include "serial_cpu_test.h"
#include "storage_test.h"

namespace {

// A drive in memory: files by name, channel 0 reads, any other channel
// writes a new file that appears at its close.
struct memdrive_t {
    std::map<std::string, std::vector<uint8_t>> files;
    std::string open_name[16];
    std::vector<uint8_t> data[16];
    size_t pos[16];
    bool writing[16];
    std::vector<std::string> log;   // "open 2 NAME/len", "close 2", "write 2 41", "flush 2", "listen 2"
    uint8_t eof_byte_at_callback;
};
memdrive_t drive;

int md_open(struct vdrive_s *, const uint8_t *name, unsigned int length, unsigned int secondary,
            struct cbmdos_cmd_parse_s *)
{
    const std::string n = name ? std::string(reinterpret_cast<const char *>(name), length) : "";
    drive.log.push_back("open " + std::to_string(secondary) + " " + n + "/" + std::to_string(length) +
                        (name ? "" : " null"));
    drive.pos[secondary] = 0;
    drive.open_name[secondary] = n;
    drive.writing[secondary] = secondary != 0;
    drive.data[secondary].clear();
    if (secondary == 0) {
        auto it = drive.files.find(n);
        if (it == drive.files.end()) {
            return 2;
        }
        drive.data[0] = it->second;
    }
    return 0;
}
int md_read(struct vdrive_s *, uint8_t *byte, unsigned int secondary)
{
    std::vector<uint8_t> &d = drive.data[secondary];
    if (drive.pos[secondary] >= d.size()) {
        *byte = 13;
        return SERIAL_ST_EOF;
    }
    *byte = d[drive.pos[secondary]++];
    return drive.pos[secondary] == d.size() ? SERIAL_ST_EOF : 0;
}
int md_write(struct vdrive_s *, uint8_t byte, unsigned int secondary)
{
    char b[32];
    snprintf(b, sizeof b, "write %u %02X", secondary, byte);
    drive.log.push_back(b);
    drive.data[secondary].push_back(byte);
    return 0;
}
int md_close(struct vdrive_s *, unsigned int secondary)
{
    drive.log.push_back("close " + std::to_string(secondary));
    if (drive.writing[secondary] && !drive.open_name[secondary].empty()) {
        drive.files[drive.open_name[secondary]] = drive.data[secondary];
    }
    drive.writing[secondary] = false;
    return 0;
}
void md_flush(struct vdrive_s *, unsigned int secondary)
{
    drive.log.push_back("flush " + std::to_string(secondary));
}
void md_listen(struct vdrive_s *, unsigned int secondary)
{
    drive.log.push_back("listen " + std::to_string(secondary));
}

int eof_calls;
void on_eof(void)
{
    eof_calls++;
    drive.eof_byte_at_callback = c64mem_ram[0xA4];
}

class SerialTraps : public ::testing::Test {
protected:
    void SetUp() override
    {
        mon_watch_flags.load = mon_watch_flags.store = 0;
        c64mem_initialize_memory();
        c64mem_zero_page_store(0, 0x2F);
        c64mem_zero_page_store(1, 0x37);
        serial_device_init();
        for (unsigned int u = 0; u < SERIAL_UNITS; u++) {
            serial_device_type_set(SERIAL_DEVICE_VIRT, u);
        }
        drive = memdrive_t{};
        ASSERT_EQ(serial_device_attach(8, "CBM Disk Drive", md_read, md_write, md_open, md_close, md_flush,
                                       md_listen), 0);
        serial_set_truedrive(0);
        serial_iec_init(0xA4);
        eof_calls = 0;
        c64mem_ram[0x90] = 0;
        fsdrive_reset_state();
    }
    void TearDown() override
    {
        serial_set_eof_callback(nullptr);
        serial_set_truedrive(0);
        fsdrive_reset_state();
        serial_device_init();
    }
    static void fsdrive_reset_state() { serial_iec_bus_reset(); }

    // One trap call with the byte at $95, flags C and I set beforehand.
    static int call(int (*trap)(void), uint8_t b95)
    {
        c64mem_ram[0x95] = b95;
        maincpu_regs = {};
        maincpu_regs.p = P_CARRY | P_INTERRUPT;
        maincpu_regs.z = 1;
        return trap();
    }
    static void atn(uint8_t b) { EXPECT_EQ(call(serial_trap_attention, b), 1) << std::hex << int(b); }
    static void send(uint8_t b) { EXPECT_EQ(call(serial_trap_send, b), 1); }
    static uint8_t receive()
    {
        EXPECT_EQ(call(serial_trap_receive, 0), 1);
        return maincpu_regs.a;
    }
    static void open_named(uint8_t unit, uint8_t channel, const std::string &name)
    {
        atn(static_cast<uint8_t>(0x20 | unit));
        atn(static_cast<uint8_t>(0xF0 | channel));
        for (char c : name) {
            send(static_cast<uint8_t>(c));
        }
        atn(0x3F);
    }
};

TEST_F(SerialTraps, ListenToAnEmptyUnitSetsNotPresent)
{
    EXPECT_EQ(call(serial_trap_attention, 0x2C), 1);
    EXPECT_EQ(c64mem_ram[0x90], 0x80);
    c64mem_ram[0x90] = 0;
    EXPECT_EQ(call(serial_trap_attention, 0x61), 1);
    EXPECT_EQ(c64mem_ram[0x90], 0x80);
    EXPECT_EQ(maincpu_regs.p & (P_CARRY | P_INTERRUPT), 0);   // served: carry and I cleared
    c64mem_ram[0x90] = 0;
    EXPECT_EQ(call(serial_trap_send, 0x41), 1);
    EXPECT_EQ(c64mem_ram[0x90], 0x83);
    // Unit 8 answers: no status.
    c64mem_ram[0x90] = 0;
    atn(0x28);
    atn(0x6F);
    EXPECT_EQ(c64mem_ram[0x90], 0);
}

TEST_F(SerialTraps, OpenCompletesAtUnlistenAndBytesComeWithEof)
{
    drive.files["AB"] = {0x01, 0x08, 0xA9};
    open_named(8, 0, "AB");
    ASSERT_EQ(drive.log.size(), 2u);
    EXPECT_EQ(drive.log[0], "open 0 AB/2");
    EXPECT_EQ(drive.log[1], "flush 0");
    serial_set_eof_callback(on_eof);
    atn(0x48);
    atn(0x60);
    EXPECT_EQ(drive.log.back(), "listen 0");   // the channel addressed again
    c64mem_ram[0x90] = 0x10;                    // a bit the receiving trap must keep
    EXPECT_EQ(receive(), 0x01);
    EXPECT_EQ(receive(), 0x08);
    EXPECT_EQ(c64mem_ram[0x90], 0x10);
    EXPECT_EQ(eof_calls, 0);
    EXPECT_EQ(receive(), 0xA9);
    EXPECT_EQ(c64mem_ram[0x90], 0x50);
    EXPECT_EQ(c64mem_ram[0xA4], 0xA9);
    EXPECT_EQ(maincpu_regs.n & 0x80, 0x80);     // N and Z as after loading $A9
    EXPECT_NE(maincpu_regs.z, 0);
    EXPECT_EQ(maincpu_regs.p & (P_CARRY | P_INTERRUPT), 0);
    EXPECT_EQ(eof_calls, 1);
    EXPECT_EQ(drive.eof_byte_at_callback, 0xA9);   // the callback runs after the store
    atn(0x5F);
    atn(0x28);
    atn(0xE0);
    atn(0x3F);
    const std::vector<std::string> tail(drive.log.end() - 2, drive.log.end());
    const std::vector<std::string> want = {"close 0", "listen 0"};
    EXPECT_EQ(tail, want);
}

TEST_F(SerialTraps, FailedOpenIsClosedAndReported)
{
    open_named(8, 0, "MISSING");
    EXPECT_EQ(c64mem_ram[0x90], 0x02);
    const std::vector<std::string> want = {"open 0 MISSING/7", "close 0", "flush 0"};
    EXPECT_EQ(drive.log, want);
    EXPECT_EQ(serial_device_get(8)->channel_state[0], 0);
}

TEST_F(SerialTraps, LongNameIsCutTo255Bytes)
{
    std::string name(300, 'X');
    for (size_t i = 0; i < name.size(); i++) {
        name[i] = static_cast<char>('A' + i % 26);
    }
    open_named(8, 2, name);
    ASSERT_FALSE(drive.log.empty());
    EXPECT_EQ(drive.log[0], "open 2 " + name.substr(0, 255) + "/255");
    // The next OPEN starts with an empty name.
    open_named(8, 3, "N");
    EXPECT_EQ(drive.log[drive.log.size() - 2], "open 3 N/1");
}

TEST_F(SerialTraps, OpenThenTalkWithoutUnlistenSendsTheNameAsData)
{
    atn(0x28);
    atn(0xF3);
    send('H');
    send('I');
    atn(0x48);   // no UNLISTEN: the name is never completed
    atn(0x63);
    const std::vector<std::string> want = {"open 3 /0 null", "write 3 48", "write 3 49", "flush 3", "listen 3"};
    EXPECT_EQ(drive.log, want);
    EXPECT_EQ(serial_device_get(8)->channel_state[3], 2);
    // A second DATA on the open channel opens nothing.
    drive.log.clear();
    atn(0x63);
    const std::vector<std::string> again = {"flush 3", "listen 3"};
    EXPECT_EQ(drive.log, again);
}

TEST_F(SerialTraps, CommandChannelRunsAtUnlistenAndReopenClosesFirst)
{
    open_named(8, 15, "I0");
    drive.log.clear();
    atn(0x28);
    atn(0x6F);
    send('X');
    atn(0x3F);   // channel 15: the DATA command again, so its flush runs the command
    const std::vector<std::string> want = {"flush 15", "listen 15", "write 15 58", "flush 15"};
    EXPECT_EQ(drive.log, want);
    // OPEN on a channel that is open: closed through the device first.
    drive.log.clear();
    atn(0x28);
    atn(0xFF);
    EXPECT_EQ(drive.log, std::vector<std::string>{"close 15"});
    // A reset closes what is still open.
    drive.log.clear();
    serial_iec_bus_reset();
    EXPECT_EQ(drive.log, std::vector<std::string>{"close 15"});
}

TEST_F(SerialTraps, ReadyAnswersOne)
{
    EXPECT_EQ(call(serial_trap_ready, 0), 1);
    EXPECT_EQ(maincpu_regs.a, 1);
    EXPECT_EQ(maincpu_regs.n & 0x80, 0);
    EXPECT_NE(maincpu_regs.z, 0);
    EXPECT_EQ(maincpu_regs.p & P_INTERRUPT, 0);
    EXPECT_EQ(maincpu_regs.p & P_CARRY, P_CARRY);   // carry untouched
}

TEST_F(SerialTraps, TrueDriveLeavesDiskUnitsToTheKernal)
{
    ASSERT_EQ(serial_device_attach(4, "Printer #4 device", md_read, md_write, md_open, md_close, nullptr,
                                   nullptr), 0);
    // A true drive runs for unit 8.
    serial_set_truedrive(1);
    iecbus_status_set(IECBUS_STATUS_TRUEDRIVE, 0, 1);
    iecbus_status_set(IECBUS_STATUS_DRIVETYPE, 8, 1);
    EXPECT_EQ(call(serial_trap_attention, 0x28), 0);
    EXPECT_EQ(call(serial_trap_attention, 0xF0), 0);
    EXPECT_EQ(call(serial_trap_send, 0x41), 0);
    EXPECT_EQ(call(serial_trap_receive, 0), 0);
    EXPECT_EQ(call(serial_trap_ready, 0), 0);
    EXPECT_TRUE(drive.log.empty());
    // The printer on unit 4 is still served.
    EXPECT_EQ(call(serial_trap_attention, 0x24), 1);
    EXPECT_EQ(call(serial_trap_attention, 0x67), 1);
    EXPECT_EQ(call(serial_trap_send, 0x41), 1);
    EXPECT_EQ(drive.log, std::vector<std::string>{"write 7 41"});
    EXPECT_EQ(c64mem_ram[0x90], 0);
    // Without a running true drive the unit goes back to its virtual device.
    iecbus_status_set(IECBUS_STATUS_DRIVETYPE, 8, 0);
    drive.log.clear();
    EXPECT_EQ(call(serial_trap_attention, 0x28), 1);
    iecbus_status_set(IECBUS_STATUS_TRUEDRIVE, 0, 0);
    serial_set_truedrive(0);
}

// LOAD and SAVE driven by the CPU through the KERNAL's trap sites.
class SerialTrapsOnCpu : public SerialTraps {
protected:
    void SetUp() override
    {
        SerialTraps::SetUp();
        cpu.open();
    }
    void TearDown() override
    {
        cpu.close();
        SerialTraps::TearDown();
    }
    void run(uint16_t entry, const std::string &name) { cpu.run(entry, name); }
    serial_cpu_test::kernal_cpu_t cpu;
};

TEST_F(SerialTrapsOnCpu, LoadAndSaveThroughTheKernal)
{
    std::vector<uint8_t> prg = {0x00, 0x30};
    for (int i = 0; i < 600; i++) {
        prg.push_back(static_cast<uint8_t>(i * 7));
    }
    drive.files["GAME"] = prg;
    run(0xC000, "GAME");
    EXPECT_EQ(c64mem_ram[0x90], 0x40);
    EXPECT_EQ(c64mem_ram[0xAE] | (c64mem_ram[0xAF] << 8), 0x3000 + 600);
    EXPECT_EQ(memcmp(c64mem_ram + 0x3000, prg.data() + 2, 600), 0);

    // SAVE of the same memory under a new name gives the same file back.
    serial_cpu_test::kernal_cpu_t::save_range(0x3000, 0x3000 + 600);
    run(0xC003, "COPY");
    EXPECT_EQ(c64mem_ram[0x90], 0);
    ASSERT_EQ(drive.files.count("COPY"), 1u);
    EXPECT_EQ(drive.files["COPY"], prg);

    // A missing file: the load stops with the failure status.
    c64mem_ram[0x3000] = 0xEE;
    run(0xC000, "NONE");
    EXPECT_EQ(c64mem_ram[0x90] & 0x02, 0x02);
}

TEST_F(SerialTrapsOnCpu, LoadFromAnEmptyUnitReportsNotPresent)
{
    cpu.run(serial_cpu_test::LOAD, "A", 9);
    EXPECT_EQ(c64mem_ram[0x90] & 0x80, 0x80);
}

} // namespace
