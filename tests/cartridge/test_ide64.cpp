/*
 * test_ide64.cpp - the IDE64 through its I/O-1 registers: sectors read and
 * written by LBA and CHS on a raw image, the task file's errors, identify,
 * geometry read from formatted images, offsets above 4 GB, an image that
 * cannot be written, the real-time clock and its battery RAM, and the ROM
 * banks, modes and kill register.
 */
#include "cart_env.h"

#include "support/in_child.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <vector>

using cart_test::CartTest;

namespace {

// The task file registers are reached through a 16-bit latch at LATCH_LO and LATCH_HI. COMMAND
// takes commands when stored to and gives the status when read.
constexpr uint16_t DATA = 0xDE20, ERROR = 0xDE21, COUNT = 0xDE22, SECTOR = 0xDE23, CYL_LO = 0xDE24,
                   CYL_HI = 0xDE25, DRIVE_HEAD = 0xDE26, COMMAND = 0xDE27, LATCH_LO = 0xDE30, LATCH_HI = 0xDE31;

// Byte i of sector lba in the test images.
uint8_t sector_byte(uint64_t lba, int i)
{
    // The lba / 256 term tells apart sectors that lie 256 apart, whose lba * 31 is the same in
    // eight bits. Sector 100 starts with 3100 & $FF = $1C, then $23, $2A and so on.
    return static_cast<uint8_t>(lba * 31 + lba / 256 + i * 7);
}

// The clock source is a plain function pointer without a context argument, so the time it returns
// has to live at file scope.
time_t fixed_now;
time_t fixed_clock(void)
{
    return fixed_now;
}

// SetUp prepares the ROM file and the settings but attaches nothing. A test first makes its image,
// then calls attach(), and from there talks to the drive through set(), get() and the word
// helpers.
class Ide64 : public CartTest {
protected:
    std::string rom;
    std::string image;

    void SetUp() override
    {
        CartTest::SetUp();
        // ROM bank b: byte i of its 16 KB reads b * $40 + (i >> 8 & $3F)
        std::vector<uint8_t> data(0x10000);
        // Each ROM byte names its bank and its 256-byte page, so one read tells what is mapped.
        // Bank 3 at offset $2000 holds $C0 + $20 = $E0.
        for (size_t i = 0; i < data.size(); i++) {
            data[i] = static_cast<uint8_t>((i >> 14) * 0x40 + ((i >> 8) & 0x3F));
        }
        rom = file("ide64.rom", data);
        image = tmp.file("disk.hdd");
        ASSERT_EQ(resources_set_string("IDE64Image", image.c_str()), 0);
        // Detection is on, yet an image without a known header keeps the geometry set here: 256 *
        // 4 * 16 = 16384 sectors, the size used by most raw images below.
        ASSERT_EQ(resources_set_int("IDE64AutodetectSize", 1), 0);
        ASSERT_EQ(resources_set_int("IDE64Cylinders", 256), 0);
        ASSERT_EQ(resources_set_int("IDE64Heads", 4), 0);
        ASSERT_EQ(resources_set_int("IDE64Sectors", 16), 0);
        ide64_set_clock_source(fixed_clock);
    }
    void TearDown() override
    {
        // The clock source is global to the program and would otherwise stay in place for later
        // tests.
        ide64_set_clock_source(nullptr);
        CartTest::TearDown();
    }

    // A sparse image of `sectors` sectors with sectors `filled` patterned.
    void make_image(uint64_t sectors, const std::vector<uint64_t> &filled, const std::vector<uint8_t> &header = {})
    {
        const int fd = open(image.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        // Growing an empty file this way leaves a hole that reads as zeros, so even an 8 GiB image
        // needs little disk space.
        ASSERT_EQ(ftruncate(fd, static_cast<off_t>(sectors * 512)), 0);
        for (uint64_t lba : filled) {
            uint8_t buf[512];
            for (int i = 0; i < 512; i++) {
                buf[i] = sector_byte(lba, i);
            }
            ASSERT_EQ(pwrite(fd, buf, 512, static_cast<off_t>(lba * 512)), 512);
        }
        // The header goes in last, at offset 0, and so wins over a pattern put in sector 0.
        if (!header.empty()) {
            ASSERT_EQ(pwrite(fd, header.data(), header.size(), 0), static_cast<ssize_t>(header.size()));
        }
        close(fd);
    }
    void attach()
    {
        ASSERT_EQ(cart_attach(CARTRIDGE_IDE64, rom.c_str()), 0);
        // Attaching alone is not enough: this is the cartridge's reset, which sets its start-up
        // bank and mode, and the processor port then gets its default value.
        cart_init_config();
        cpu_port_default();
    }

    static void set(uint16_t reg, uint8_t value)
    {
        // The latch must hold the value before the register is touched. The register store only
        // triggers the transfer and its own byte is ignored: set(COUNT, 32) stores $20 at $DE30,
        // then 0 at $DE22.
        c64mem_store(LATCH_LO, value);
        c64mem_store(reg, 0);
    }
    static uint8_t get(uint16_t reg)
    {
        // Reading the register brings its value into the latch; the byte this read returns itself
        // is not used.
        c64mem_read(reg);
        return c64mem_read(LATCH_LO);
    }
    static uint16_t read_word()
    {
        // One read of DATA takes one word from the drive, so it must happen exactly once per word.
        // The two latch reads then fetch the halves without moving on.
        c64mem_read(DATA);
        return static_cast<uint16_t>(c64mem_read(LATCH_LO) | c64mem_read(LATCH_HI) << 8);
    }
    static void write_word(uint16_t w)
    {
        // Both halves have to be in the latch before DATA is stored to, because that store hands
        // the word to the drive.
        c64mem_store(LATCH_LO, static_cast<uint8_t>(w));
        c64mem_store(LATCH_HI, static_cast<uint8_t>(w >> 8));
        c64mem_store(DATA, 0);
    }
    // The 28-bit address is spread over four registers, low byte first, with its top four bits
    // beside the drive bits. $E0 selects LBA and the first device. Sector $800123 gives $23, $01,
    // $80 and $E0.
    static void address_lba(uint32_t lba, uint8_t count = 1)
    {
        set(COUNT, count);
        set(SECTOR, static_cast<uint8_t>(lba));
        set(CYL_LO, static_cast<uint8_t>(lba >> 8));
        set(CYL_HI, static_cast<uint8_t>(lba >> 16));
        set(DRIVE_HEAD, static_cast<uint8_t>(0xE0 | ((lba >> 24) & 15)));
    }
    // $A0 leaves the LBA bit clear. Sectors count from 1, cylinders and heads from 0. h must stay
    // below 16, as the next bit up selects the drive.
    static void address_chs(int c, int h, int s, uint8_t count = 1)
    {
        set(COUNT, count);
        set(SECTOR, static_cast<uint8_t>(s));
        set(CYL_LO, static_cast<uint8_t>(c));
        set(CYL_HI, static_cast<uint8_t>(c >> 8));
        set(DRIVE_HEAD, static_cast<uint8_t>(0xA0 | h));
    }
    // One sector's 256 words as bytes; whether each word came with DRQ.
    static std::vector<uint8_t> read_sector_data()
    {
        std::vector<uint8_t> out;
        // The low byte of a word is the earlier byte on disk. No status is read inside the loop;
        // callers check DRQ around the whole sector.
        for (int i = 0; i < 256; i++) {
            const uint16_t w = read_word();
            out.push_back(static_cast<uint8_t>(w));
            out.push_back(static_cast<uint8_t>(w >> 8));
        }
        return out;
    }
    static std::vector<uint8_t> pattern_of(uint64_t lba)
    {
        std::vector<uint8_t> v(512);
        for (int i = 0; i < 512; i++) {
            v[i] = sector_byte(lba, i);
        }
        return v;
    }
    // Reads the host file directly and not through the drive, so it shows what has really reached
    // the image. It returns a value, which rules out ASSERT here: a fatal assertion needs a void
    // function.
    std::vector<uint8_t> file_sector(uint64_t lba)
    {
        std::vector<uint8_t> v(512);
        const int fd = open(image.c_str(), O_RDONLY);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(pread(fd, v.data(), 512, static_cast<off_t>(lba * 512)), 512);
        close(fd);
        return v;
    }
    static std::vector<uint16_t> identify()
    {
        set(COMMAND, 0xEC);
        std::vector<uint16_t> w;
        for (int i = 0; i < 256; i++) {
            w.push_back(read_word());
        }
        return w;
    }
};

TEST_F(Ide64, ReadsAndWritesSectorsByLbaAndChs)
{
    // 98 and 16382 are the sectors the two CHS cases resolve to, so each case finds a pattern of
    // its own.
    make_image(16384, { 0, 98, 100, 16382, 16383 });
    attach();
    struct where_t {
        const char *name;
        bool lba_mode;
        uint32_t lba;
        int c, h, s;
        uint64_t expect;
    };
    // With 4 heads and 16 sectors a CHS address is (c * 4 + h) * 16 + s - 1. 1/2/3 gives 6 * 16 +
    // 2 = 98, and 255/3/15 gives 1023 * 16 + 14 = 16382, one short of the last sector.
    const where_t cases[] = {
        { "LBA 0", true, 0, 0, 0, 0, 0 },
        { "LBA 100", true, 100, 0, 0, 0, 100 },
        { "last LBA", true, 16383, 0, 0, 0, 16383 },
        { "CHS 1/2/3", false, 0, 1, 2, 3, 2 + 16 * (2 + 4 * 1) },
        { "CHS near the end", false, 0, 255, 3, 15, 16382 },
    };
    for (const where_t &w : cases) {
        SCOPED_TRACE(w.name);
        if (w.lba_mode) {
            address_lba(w.lba);
        } else {
            address_chs(w.c, w.h, w.s);
        }
        set(COMMAND, 0x20);
        EXPECT_EQ(get(COMMAND) & 0x09, 0x08);   // DRQ, no error
        EXPECT_EQ(read_sector_data(), pattern_of(w.expect));
        EXPECT_EQ(get(COMMAND) & 0x09, 0x00);   // all taken

        // Written back with other bytes, the file holds them there.
        if (w.lba_mode) {
            // The address is set afresh, so the write does not depend on what the read left in the
            // registers.
            address_lba(w.lba);
        } else {
            address_chs(w.c, w.h, w.s);
        }
        set(COMMAND, 0x30);
        EXPECT_EQ(get(COMMAND) & 0x08, 0x08);
        // The pattern of a sector 5000 higher differs from what the file holds, so a write that
        // did nothing would be noticed.
        std::vector<uint8_t> data = pattern_of(w.expect + 5000);
        for (int i = 0; i < 256; i++) {
            write_word(static_cast<uint16_t>(data[2 * i] | data[2 * i + 1] << 8));
        }
        EXPECT_EQ(get(COMMAND) & 0x09, 0x00);
        // The cartridge is still attached: the sector must be in the file once its last word is
        // taken, not just after a detach.
        EXPECT_EQ(file_sector(w.expect), data);
    }
}

// The count register has eight bits, and 0 stands for 256. Sectors 10 to 265 are read, and 266 is
// filled too, so there would be data to find if the drive went on too far.
TEST_F(Ide64, SectorCountZeroMovesTwoHundredFiftySixSectors)
{
    std::vector<uint64_t> filled;
    for (uint64_t lba = 10; lba < 10 + 257; lba++) {
        filled.push_back(lba);
    }
    make_image(16384, filled);
    attach();
    address_lba(10, 0);
    set(COMMAND, 0x20);
    for (uint64_t n = 0; n < 256; n++) {
        SCOPED_TRACE(n);
        // ASSERT ends the test at the first bad sector, which keeps one slip from being reported
        // for all the sectors after it.
        ASSERT_EQ(get(COMMAND) & 0x09, 0x08);
        ASSERT_EQ(read_sector_data(), pattern_of(10 + n));
    }
    EXPECT_EQ(get(COMMAND) & 0x09, 0x00);
    // Then the latch no longer moves through the buffer.
    c64mem_read(DATA);
    EXPECT_EQ(get(COMMAND) & 0x09, 0x00);
}

TEST_F(Ide64, TaskFileErrors)
{
    make_image(16384, {});
    attach();
    // address is a plain function pointer, which the lambdas below fit because they capture
    // nothing and call static helpers.
    struct error_case {
        const char *name;
        void (*address)();
        uint8_t command;
        uint8_t error;
    };
    // The disk is 256/4/16, so the highest good values are cylinder 255, head 3, sector 16 and LBA
    // 16383. Addresses outside report $10 (ID not found), refused commands $04 (aborted). Command
    // $91 takes sectors per track from COUNT and heads minus one from the low nibble: 63 * 16 *
    // 256 = 258048 sectors is far more than 16384.
    const error_case cases[] = {
        { "CHS sector 0", [] { address_chs(0, 0, 0); }, 0x20, 0x10 },
        { "CHS sector above the track", [] { address_chs(0, 0, 17); }, 0x20, 0x10 },
        { "CHS head not below the heads", [] { address_chs(0, 4, 1); }, 0x30, 0x10 },
        { "CHS cylinder not below the cylinders", [] { address_chs(256, 0, 1); }, 0x20, 0x10 },
        { "LBA at the capacity", [] { address_lba(16384); }, 0x20, 0x10 },
        { "LBA far above", [] { address_lba(0x0FFFFFFF); }, 0x30, 0x10 },
        { "unknown command", [] { address_lba(0); }, 0x50, 0x04 },
        { "parameters beyond the disk", [] { set(COUNT, 63); set(DRIVE_HEAD, 0xAF); }, 0x91, 0x04 },
        { "parameters of no sectors", [] { set(COUNT, 0); set(DRIVE_HEAD, 0xA3); }, 0x91, 0x04 },
    };
    for (const error_case &c : cases) {
        SCOPED_TRACE(c.name);
        c.address();
        set(COMMAND, c.command);
        // $49 picks ready ($40), DRQ ($08) and error ($01).
        EXPECT_EQ(get(COMMAND) & 0x49, 0x41);   // ready, error, no data
        EXPECT_EQ(get(ERROR), c.error);
        // A good command clears the error bit.
        address_lba(0);
        set(COMMAND, 0x20);
        EXPECT_EQ(get(COMMAND) & 0x49, 0x48);
        // The sector is drained so that no data request is left pending when the next case checks
        // that DRQ is clear.
        read_sector_data();
    }
    // The second device does not exist: commands are ignored, status reads 0.
    address_lba(0);
    set(DRIVE_HEAD, 0xF0);
    set(COMMAND, 0x20);
    // Bit 4 of $F0 selects the second device.
    EXPECT_EQ(get(COMMAND), 0x00);
    set(DRIVE_HEAD, 0xE0);
    // Back on the first device there is no data either, so the read command sent to the absent one
    // did not start here.
    EXPECT_EQ(get(COMMAND) & 0x08, 0x00);

    // A software reset through bit 2 of the device control register.
    set(0xDE2E, 0x04);
    set(0xDE2E, 0x00);
    // These are the values a drive leaves in its task file after a reset; status $50 is ready and
    // seek complete, without an error or data.
    EXPECT_EQ(get(ERROR), 0x01);
    EXPECT_EQ(get(COUNT), 0x01);
    EXPECT_EQ(get(SECTOR), 0x01);
    EXPECT_EQ(get(COMMAND), 0x50);
}

TEST_F(Ide64, IdentifyAndParameters)
{
    make_image(16384, {});
    attach();
    std::vector<uint16_t> w = identify();
    EXPECT_EQ(get(COMMAND) & 0x08, 0x00);
    // Words 1, 3 and 6 give the default geometry, 54 to 56 the one in force. The two capacities
    // are 32 bits wide with the low word first, so 16384 has a high word of 0.
    EXPECT_EQ(w[0], 0x0040);
    EXPECT_EQ(w[1], 256);
    EXPECT_EQ(w[3], 4);
    EXPECT_EQ(w[6], 16);
    EXPECT_EQ(w[49], 0x0200);
    EXPECT_EQ(w[54], 256);
    EXPECT_EQ(w[55], 4);
    EXPECT_EQ(w[56], 16);
    EXPECT_EQ(w[57] | w[58] << 16, 16384);
    EXPECT_EQ(w[60] | w[61] << 16, 16384);
    // Model text: two characters a word, the first in the high byte.
    EXPECT_EQ(w[27] >> 8, 'T');
    EXPECT_EQ(w[27] & 0xFF, 'E');

    // 2 heads of 32 sectors on 256 cylinders: 16384 sectors, so allowed.
    set(COUNT, 32);
    set(DRIVE_HEAD, 0xA1);
    set(COMMAND, 0x91);
    EXPECT_EQ(get(COMMAND) & 0x01, 0x00);
    w = identify();
    // The geometry in force follows the command: the low nibble of $A1 is 1, meaning 2 heads.
    EXPECT_EQ(w[55], 2);
    EXPECT_EQ(w[56], 32);
    // CHS now counts 32 sectors a track.
    address_chs(0, 1, 32);
    set(COMMAND, 0x20);
    // Sector 32 would be refused on a track of 16, so DRQ shows that the new parameters are used
    // for addressing.
    EXPECT_EQ(get(COMMAND) & 0x09, 0x08);
}

TEST_F(Ide64, GeometryFromTheImage)
{
    // Builds the C64-IDE header: the signature at byte 0, then from byte 16 cylinders minus one
    // (high byte first), heads minus one and sectors. 03 FF 0F 3F means 1024/16/63.
    auto ide_header = [](std::vector<uint8_t> b16_19) {
        std::vector<uint8_t> h(24, 0);
        memcpy(h.data(), "C64-IDE V", 9);
        std::copy(b16_19.begin(), b16_19.end(), h.begin() + 16);
        return h;
    };
    // Builds the CFS header with its signature at byte 8. Bit 6 of byte 4 marks an LBA disk, whose
    // sector total sits in the low nibble of byte 4 and bytes 5 to 7. Otherwise the low nibble is
    // heads minus one, bytes 5 and 6 cylinders minus one and byte 7 sectors: 07 01 FF 20 means
    // 512/8/32.
    auto cfs_header = [](uint8_t b4, uint8_t b5, uint8_t b6, uint8_t b7) {
        std::vector<uint8_t> h(24, 0);
        h[4] = b4;
        h[5] = b5;
        h[6] = b6;
        h[7] = b7;
        memcpy(h.data() + 8, "C64 CFS V", 9);
        return h;
    };
    struct geometry_case {
        const char *name;
        std::vector<uint8_t> header;   // empty: a file of 10 bytes
        int c, h, s;
        uint32_t total;
    };
    // An LBA disk reports 1/1/1 beside its true total: 41 23 45 67 gives $01234567 sectors. The
    // last two images carry no usable header and keep the configured 256/4/16.
    const geometry_case cases[] = {
        { "C64-IDE 1024/16/63", ide_header({ 0x03, 0xFF, 0x0F, 0x3F }), 1024, 16, 63, 1024 * 16 * 63 },
        { "C64-IDE 100/2/20", ide_header({ 0x00, 0x63, 0x01, 0x14 }), 100, 2, 20, 4000 },
        { "C64-IDE beyond the limits is clamped", ide_header({ 0xFF, 0xFF, 0x0F, 0xFF }), 1024, 16, 63, 1024 * 16 * 63 },
        { "CFS CHS 512/8/32", cfs_header(0x07, 0x01, 0xFF, 0x20), 512, 8, 32, 512 * 8 * 32 },
        { "CFS LBA", cfs_header(0x41, 0x23, 0x45, 0x67), 1, 1, 1, 0x01234567 },
        { "not formatted", std::vector<uint8_t>(24, 0x55), 256, 4, 16, 16384 },
        { "too short to tell", {}, 256, 4, 16, 16384 },
    };
    for (const geometry_case &c : cases) {
        SCOPED_TRACE(c.name);
        // Attaching stores the detected geometry in these resources, as the checks below show.
        // Without setting them again, the unformatted cases would inherit the geometry of the case
        // before.
        ASSERT_EQ(resources_set_int("IDE64Cylinders", 256), 0);
        ASSERT_EQ(resources_set_int("IDE64Heads", 4), 0);
        ASSERT_EQ(resources_set_int("IDE64Sectors", 16), 0);
        if (c.header.empty()) {
            ASSERT_TRUE(cart_test::write_file(image, std::vector<uint8_t>(10, 0)));
        } else {
            // The file has just 64 sectors, so the larger capacities expected below can only come
            // from the header.
            make_image(64, {}, c.header);
        }
        attach();
        int v = 0;
        ASSERT_EQ(resources_get_int("IDE64Cylinders", &v), 0);
        EXPECT_EQ(v, c.c);
        ASSERT_EQ(resources_get_int("IDE64Heads", &v), 0);
        EXPECT_EQ(v, c.h);
        ASSERT_EQ(resources_get_int("IDE64Sectors", &v), 0);
        EXPECT_EQ(v, c.s);
        const std::vector<uint16_t> w = identify();
        EXPECT_EQ(w[1], c.c);
        EXPECT_EQ(w[54], c.c);
        EXPECT_EQ(w[55], c.h);
        EXPECT_EQ(w[56], c.s);
        EXPECT_EQ(static_cast<uint32_t>(w[57] | w[58] << 16), c.total);
        EXPECT_EQ(static_cast<uint32_t>(w[60] | w[61] << 16), c.total);
        cart_detach();
    }
    // Out of range settings are refused.
    EXPECT_EQ(resources_set_int("IDE64Cylinders", 1025), -1);
    EXPECT_EQ(resources_set_int("IDE64Heads", 17), -1);
    EXPECT_EQ(resources_set_int("IDE64Sectors", 64), -1);
    EXPECT_EQ(resources_set_int("IDE64Sectors", -1), -1);
}

TEST_F(Ide64, OffsetsAboveFourGigabytes)
{
    // An LBA disk of 16 Mi sectors (8 GiB) as a sparse file.
    std::vector<uint8_t> header(24, 0);
    // Bit 6 marks LBA and the low nibble 1, followed by three zero bytes, makes $01000000 sectors,
    // matching the file made below.
    header[4] = 0x41;
    memcpy(header.data() + 8, "C64 CFS V", 9);
    // The byte offset is $800123 * 512 = $100024600. Cut to 32 bits it would be $24600, which is
    // sector $123.
    const uint64_t high = 0x800123;   // 4 GiB + $123 sectors
    make_image(0x1000000, { high }, header);
    attach();
    address_lba(static_cast<uint32_t>(high));
    set(COMMAND, 0x20);
    EXPECT_EQ(read_sector_data(), pattern_of(high));
    address_lba(static_cast<uint32_t>(high + 1));
    set(COMMAND, 0x30);
    const std::vector<uint8_t> data = pattern_of(7);
    for (int i = 0; i < 256; i++) {
        write_word(static_cast<uint16_t>(data[2 * i] | data[2 * i + 1] << 8));
    }
    EXPECT_EQ(get(COMMAND) & 0x01, 0x00);
    EXPECT_EQ(file_sector(high + 1), data);
    // The sector 4 GiB lower is untouched.
    EXPECT_EQ(file_sector(high + 1 - 0x800000), std::vector<uint8_t>(512, 0));
}

using test_support::in_child;

TEST_F(Ide64, ImageThatCannotBeWrittenIsLeftIntact)
{
    make_image(16384, { 3 });
    const std::vector<uint8_t> before = file_sector(3);
    // The directory must stay open to the other user the child switches to, while the image loses
    // its write permission for everyone.
    ASSERT_EQ(chmod(tmp.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(image.c_str(), 0444), 0);
    // Giving up root cannot be undone, so it happens in a child process and the rest of the test
    // keeps its rights.
    in_child([&] {
        // Root may write any file: drop to an ordinary user first.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
            return false;
        }
        if (cart_attach(CARTRIDGE_IDE64, rom.c_str()) != 0) {
            return false;
        }
        cart_init_config();
        cpu_port_default();
        // Read, yes; written sectors are refused with the image error.
        address_lba(3);
        set(COMMAND, 0x20);
        if (read_sector_data() != pattern_of(3)) {
            return false;
        }
        address_lba(3);
        set(COMMAND, 0x30);
        // The sector's 256 words are still accepted one by one; status and error are looked at
        // once the last is in.
        for (int i = 0; i < 256; i++) {
            write_word(0);
        }
        return (get(COMMAND) & 0x49) == 0x41 && get(ERROR) == 0x44;
    });
    EXPECT_EQ(file_sector(3), before);
    struct stat st;
    ASSERT_EQ(stat(image.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 16384 * 512);

    // A missing image is made, empty; a directory is no image.
    ASSERT_EQ(resources_set_string("IDE64Image", tmp.file("new.hdd").c_str()), 0);
    attach();
    EXPECT_EQ(stat(tmp.file("new.hdd").c_str(), &st), 0);
    cart_detach();
    ASSERT_EQ(mkdir(tmp.file("dir.hdd").c_str(), 0755), 0);
    ASSERT_EQ(resources_set_string("IDE64Image", tmp.file("dir.hdd").c_str()), 0);
    attach();
    address_lba(0);
    set(COMMAND, 0x20);   // no disk: ignored
    // Ready and seek complete, with neither DRQ nor error: the read command had no effect.
    EXPECT_EQ(get(COMMAND), 0x50);
}

// Eight stores of $DE5F shift a byte into the clock, low bit first.
void clock_send(uint8_t v)
{
    // Bit 0 of the stored byte is the data line. $81 goes out as 1, 0, 0, 0, 0, 0, 0, 1.
    for (int i = 0; i < 8; i++) {
        c64mem_store(0xDE5F, static_cast<uint8_t>((v >> i) & 1));
    }
}

// The counterpart of clock_send(): each read shifts one bit out, so exactly eight reads make a
// byte and keep the two sides in step.
uint8_t clock_receive()
{
    uint8_t v = 0;
    for (int i = 0; i < 8; i++) {
        v |= static_cast<uint8_t>((c64mem_read(0xDE5F) & 1) << i);
    }
    return v;
}

TEST_F(Ide64, ClockGivesLocalTimeAndKeepsItsRam)
{
    make_image(16, {});
    attach();
    struct tm tm = {};
    tm.tm_year = 2026 - 1900;
    tm.tm_mon = 11;      // December
    tm.tm_mday = 31;
    tm.tm_hour = 16;
    tm.tm_min = 59;
    tm.tm_sec = 47;
    // Lets mktime work out daylight saving for the local zone, so the clock must show these same
    // local values wherever the test runs.
    tm.tm_isdst = -1;
    fixed_now = mktime(&tm);
    ASSERT_NE(fixed_now, static_cast<time_t>(-1));
    struct tm local;
    ASSERT_NE(localtime_r(&fixed_now, &local), nullptr);

    // Chip not enabled: reads 1.
    EXPECT_EQ(c64mem_read(0xDE5F), 1);
    // Bit 1 of $DEFB enables the chip. Storing 0 and then 2, as done before each new command
    // below, ends the running transfer so that the next byte is taken as a command.
    c64mem_store(0xDEFB, 0x02);
    // In a command byte, bit 0 means read, bits 1 to 5 give the address and bit 6 selects the RAM.
    // Address 31 asks for a burst, which makes $BF the burst read of the clock.
    clock_send(0x81);   // read seconds
    EXPECT_EQ(clock_receive(), 0x47);
    EXPECT_EQ(clock_receive(), 0x47);   // the same register again

    // Burst read of the clock: seconds, minutes, hours, date, month, weekday, year.
    c64mem_store(0xDEFB, 0x00);
    c64mem_store(0xDEFB, 0x02);
    clock_send(0xBF);
    // The chip counts in BCD, so 47 seconds read as $47. The weekday runs from 1, while tm_wday
    // starts at 0: 31 December 2026 is a Thursday, 4 + 1 = 5.
    const uint8_t want[] = { 0x47, 0x59, 0x16, 0x31, 0x12, static_cast<uint8_t>(local.tm_wday + 1), 0x26 };
    for (uint8_t w : want) {
        EXPECT_EQ(clock_receive(), w);
    }

    // Battery RAM byte 2 written, then read; kept in "IDE64Config".
    c64mem_store(0xDEFB, 0x00);
    c64mem_store(0xDEFB, 0x02);
    clock_send(0xC4);   // RAM write, address 2
    clock_send(0xA5);
    const char *config = nullptr;
    ASSERT_EQ(resources_get_string("IDE64Config", &config), 0);
    // Each RAM byte becomes two characters, high nibble first, each '@' plus the nibble. $A5 is
    // "JE", and byte 2 starts at character 4; 32 bytes make 64 characters.
    EXPECT_EQ(std::string(config), "@@@@JE" + std::string(58, '@'));
    c64mem_store(0xDEFB, 0x00);
    c64mem_store(0xDEFB, 0x02);
    clock_send(0xC5);   // RAM read, address 2
    EXPECT_EQ(clock_receive(), 0xA5);
    // The setting is the RAM: byte 0 from the text.
    ASSERT_EQ(resources_set_string("IDE64Config", "CO"), 0);
    c64mem_store(0xDEFB, 0x00);
    c64mem_store(0xDEFB, 0x02);
    clock_send(0xC1);
    // 'C' is '@' + 3 and 'O' is '@' + 15, hence $3F.
    EXPECT_EQ(clock_receive(), 0x3F);
    ASSERT_EQ(resources_set_string("IDE64Config", ""), 0);
}

TEST_F(Ide64, BanksModesAndKill)
{
    make_image(16, {});
    attach();
    // The arguments are EXROM and GAME, with 1 for a line the cartridge pulls: 1, 0 is 8 KB, 1, 1
    // is 16 KB, 0, 1 is Ultimax and 0, 0 is off.
    lines(1, 0);   // 8 KB
    EXPECT_EQ(cpu_read(0x8000), 0x00);
    EXPECT_EQ(cpu_read(0x9F00), 0x1F);
    // $DE60 shows the ROM at offset $1E60 of the current bank, hence $1E here and $C0 + $1E = $DE
    // once bank 3 is in.
    EXPECT_EQ(cpu_read(0xDE60), 0x1E);
    // Bits 2 and 3 hold the bank. The low two bits follow the mode: 2 for 8 KB, 0 for 16 KB, 1 for
    // Ultimax and 3 for off. Bank 3 in 8 KB mode is therefore $10 + $0C + 2 = $1E.
    EXPECT_EQ(c64mem_read(0xDE32), 0x12);
    // The bank is chosen by the address stored to, not by the value, which is 0 here.
    c64mem_store(0xDE35, 0);   // bank 3
    EXPECT_EQ(cpu_read(0x8000), 0xC0);
    EXPECT_EQ(cpu_read(0xDEFF), 0xDE);
    EXPECT_EQ(c64mem_read(0xDE32), 0x1E);
    c64mem_store(0xDEFC, 0);   // 16 KB: $A000 the bank's second half
    lines(1, 1);
    EXPECT_EQ(cpu_read(0xA000), 0xE0);
    EXPECT_EQ(c64mem_read(0xDE32), 0x1C);
    c64mem_store(0xDEFE, 0);   // Ultimax: RAM at $1000-$7FFF
    lines(0, 1);
    c64mem_store(0x1234, 0x99);
    EXPECT_EQ(cpu_read(0x1234), 0x99);
    // In Ultimax mode the second half of the bank appears at $E000, the same bytes that 16 KB mode
    // shows at $A000.
    EXPECT_EQ(cpu_read(0xE000), 0xE0);
    EXPECT_EQ(c64mem_read(0xDE32), 0x1D);

    // Kill: off, $DE5F-$DEFF gone, the task file and $DE30-$DE32 stay.
    c64mem_store(0xDEFB, 0x01);
    EXPECT_EQ(ide64_get_kill_register(), 0x01);
    lines(0, 0);
    EXPECT_TRUE(open_bus_at(0xDE60));
    EXPECT_TRUE(open_bus_at(0xDE5F));
    // Bank 3 is still kept, now with both lines released.
    EXPECT_EQ(c64mem_read(0xDE32), 0x1F);
    set(COUNT, 0x42);
    EXPECT_EQ(get(COUNT), 0x42);
    c64mem_store(0xDEFD, 0);   // ignored now
    lines(0, 0);
    // A reset brings it back.
    cart_init_config();
    lines(1, 0);
    // The reset clears the kill register and also returns to bank 0 in 8 KB mode.
    EXPECT_EQ(ide64_get_kill_register(), 0x00);
    EXPECT_EQ(cpu_read(0x8000), 0x00);
}

} // namespace
