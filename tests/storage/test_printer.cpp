// Printers: units 4 and 5 in the serial device table, the user port's
// strobe and BUSY, the text devices shared by several printers, the
// MPS-803 on a character ROM of our own (positions, double width, reverse,
// bit images, hostile streams) and its page images; the settings take
// exactly the values that exist.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/resources.h"
#include "storage/printer.h"
#include "storage/printer_internal.h"
#include "storage/serial.h"
#include "storage/storage_test.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"
#include "video/gfxoutput.h"

namespace fs = std::filesystem;
using storage_test::bytes;
using storage_test::read_file;
using storage_test::write_file;

namespace {

// Our MPS-803 character ROM: character c's row r is a pattern of c and r
// in the six columns from bit 7 down.
bytes synthetic_rom(void)
{
    bytes rom(512 * 7);
    for (size_t i = 0; i < rom.size(); i++) {
        rom[i] = static_cast<uint8_t>((i * 37 + 11) & 0xFC);
    }
    return rom;
}

int rom_dot(unsigned int c, unsigned int row, unsigned int col)
{
    static const bytes rom = synthetic_rom();
    return (rom[c * 7 + row] >> (7 - col)) & 1;
}

// The pixel at (x, y) of a 1-bit bottom-up BMP: 1 for paper, 0 for a dot.
int bmp_pixel(const bytes &bmp, unsigned int x, unsigned int y)
{
    const uint32_t offset = bmp[10] | bmp[11] << 8 | bmp[12] << 16 | static_cast<uint32_t>(bmp[13]) << 24;
    const unsigned int width = bmp[18] | bmp[19] << 8;
    const unsigned int height = bmp[22] | bmp[23] << 8;
    const unsigned int row_size = ((width + 7) / 8 + 3) & ~3u;
    return (bmp[offset + (height - 1 - y) * row_size + x / 8] >> (7 - x % 8)) & 1;
}

std::vector<unsigned int> busy_calls;
void record_busy(unsigned int b)
{
    busy_calls.push_back(b);
}

class Printers : public testing::Test {
protected:
    test_support::temp_dir dir{"printer"};
    fs::path old_cwd;

    void SetUp() override
    {
        ASSERT_FALSE(dir.path().empty());
        old_cwd = fs::current_path();
        fs::current_path(dir.path());
        if (resources_get_type("Printer4") < 0) {
            if (resources_get_type("Printer4Driver") < 0 && printer_resources_init() < 0) {
                resources_init("C64");
                ASSERT_EQ(printer_resources_init(), 0);
            }
        }
        gfxoutput_early_init();
        serial_device_init();
        for (const char *name : {"Printer4Driver", "Printer5Driver", "PrinterUserportDriver"}) {
            ASSERT_EQ(resources_set_string(name, "ascii"), 0);
        }
        for (const char *name : {"Printer4Output", "Printer5Output", "PrinterUserportOutput"}) {
            ASSERT_EQ(resources_set_string(name, "text"), 0);
        }
        ASSERT_EQ(resources_set_string("PrinterTextDevice1", "print.dump"), 0);
        ASSERT_EQ(resources_set_string("PrinterTextDevice2", "print2.dump"), 0);
        ASSERT_EQ(resources_set_string("PrinterTextDevice3", "print3.dump"), 0);
        for (const char *name : {"Printer4TextDevice", "Printer5TextDevice", "PrinterUserportTextDevice"}) {
            ASSERT_EQ(resources_set_int(name, 0), 0);
        }
        ASSERT_EQ(resources_set_int("Printer4", 1), 0);
        ASSERT_EQ(resources_set_int("Printer5", 0), 0);
        printer_init();
        printer_userport_set_busy_callback(record_busy);
        busy_calls.clear();
        write_file("mps803.rom", synthetic_rom());
        ASSERT_EQ(drv_mps803_load_charset((dir.path() / "mps803.rom").c_str()), 0);
        ASSERT_EQ(printer_serial_late_init(), 0);
    }

    void TearDown() override
    {
        resources_set_int("PrinterUserport", 0);
        printer_shutdown();
        resources_set_int("Printer4", 0);
        resources_set_int("Printer5", 0);
        serial_device_init();
        fs::current_path(old_cwd);
    }

    std::string path(const std::string &name) const { return (dir.path() / name).string(); }
    std::string text(const std::string &name) const
    {
        const bytes b = read_file(path(name));
        return std::string(b.begin(), b.end());
    }

    // Sends bytes to a unit on a secondary as PRINT# does, without OPEN
    // (the first byte opens it), then closes it.
    static void job(unsigned int unit, const bytes &data, unsigned int secondary = 0, bool close = true)
    {
        serial_t *p = serial_device_get(unit);
        ASSERT_TRUE(p->in_use) << "unit " << unit;
        for (uint8_t b : data) {
            EXPECT_EQ(p->write(nullptr, b, secondary), 0);
        }
        if (close) {
            EXPECT_EQ(p->close(nullptr, secondary), 0);
        }
    }

    // The MPS-803's rows in the text output: one string per row.
    std::vector<std::string> rows(const std::string &name = "print.dump") const
    {
        std::vector<std::string> out;
        std::string cur;
        for (char c : text(name)) {
            if (c == '\n') {
                out.push_back(cur);
                cur.clear();
            } else {
                cur += c;
            }
        }
        EXPECT_TRUE(cur.empty()) << "a row without its line end";
        return out;
    }
};

TEST_F(Printers, UnitFourOpensOnTheFirstByteAndJobsAppend)
{
    job(4, {'H', 'I', 13});
    job(4, {'B', 'Y', 'E', 13});
    EXPECT_EQ(text("print.dump"), "HI\rBYE\r");
    // The "|" of a name is part of a file name.
    ASSERT_EQ(resources_set_string("PrinterTextDevice1", "|lpr"), 0);
    job(4, {'X'});
    EXPECT_EQ(text("|lpr"), "X");
    // A second OPEN is ignored and the printer stays open.
    serial_t *p = serial_device_get(4);
    EXPECT_EQ(p->open(nullptr, nullptr, 0, 0, nullptr), 0);
    EXPECT_EQ(p->open(nullptr, nullptr, 0, 0, nullptr), 0);
    EXPECT_EQ(p->write(nullptr, 'Y', 0), 0);
    EXPECT_EQ(p->close(nullptr, 0), 0);
    EXPECT_EQ(p->close(nullptr, 0), 0);   // misordered: logged, ignored
    EXPECT_EQ(text("|lpr"), "XY");
    uint8_t b = 0;
    EXPECT_EQ(p->read(nullptr, &b, 0), SERIAL_ST_NOT_PRESENT);
}

TEST_F(Printers, TwoPrintersShareOneTextDevice)
{
    ASSERT_EQ(resources_set_int("Printer5", 1), 0);
    job(4, {'A'}, 0, false);
    job(5, {'B'}, 0, false);
    ASSERT_EQ(resources_set_int("PrinterUserport", 1), 0);
    ASSERT_EQ(resources_set_int("PrinterUserport", 1), 0);   // on twice: one user
    EXPECT_EQ(serial_device_get(4)->close(nullptr, 0), 0);
    job(5, {'C'});                                           // closing unit 4 cut nothing off
    printer_userport_write_data('D');
    printer_userport_write_strobe(4);
    printer_userport_write_strobe(0);
    ASSERT_EQ(resources_set_int("PrinterUserport", 0), 0);
    EXPECT_EQ(text("print.dump"), "ABCD");
    // Every user is gone: the next job opens the device under its new name.
    ASSERT_EQ(resources_set_string("PrinterTextDevice1", "other.dump"), 0);
    job(4, {'E'});
    EXPECT_EQ(text("other.dump"), "E");
    EXPECT_EQ(text("print.dump"), "ABCD");
}

TEST_F(Printers, UserPortPrintsOnTheFallingStrobeAndPulsesBusy)
{
    printer_userport_write_data('Z');
    printer_userport_write_strobe(4);
    printer_userport_write_strobe(0);          // off: nothing
    EXPECT_TRUE(busy_calls.empty());
    ASSERT_EQ(resources_set_int("PrinterUserport", 1), 0);
    printer_userport_write_data('O');
    printer_userport_write_strobe(0);          // no edge
    printer_userport_write_strobe(4);          // rising: nothing
    EXPECT_TRUE(busy_calls.empty());
    printer_userport_write_strobe(0);
    EXPECT_EQ(busy_calls, (std::vector<unsigned int>{1, 0}));
    printer_userport_write_data('K');
    printer_userport_write_strobe(1);
    printer_userport_write_strobe(0);
    ASSERT_EQ(resources_set_int("PrinterUserport", 0), 0);
    EXPECT_EQ(text("print.dump"), "OK");
    EXPECT_EQ(busy_calls.size(), 4u);
}

TEST_F(Printers, SettingsTakeExactlyTheValuesThatExist)
{
    struct {
        const char *name;
        int value;
        int result;
    } ints[] = {
        {"Printer4", -1, -1}, {"Printer4", 3, -1}, {"Printer5", 2, 0}, {"Printer5", 0, 0},
        {"PrinterUserport", 2, -1}, {"PrinterUserport", -1, -1}, {"Printer4TextDevice", 3, -1},
        {"Printer5TextDevice", -1, -1}, {"PrinterUserportTextDevice", 2, 0}, {"PrinterUserportTextDevice", 0, 0},
    };
    for (const auto &c : ints) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.value));
        int before = 0;
        ASSERT_EQ(resources_get_int(c.name, &before), 0);
        EXPECT_EQ(resources_set_int(c.name, c.value), c.result);
        int after = 0;
        ASSERT_EQ(resources_get_int(c.name, &after), 0);
        EXPECT_EQ(after, c.result == 0 ? c.value : before);
    }
    struct {
        const char *name;
        const char *value;
        int result;
    } strings[] = {
        {"Printer4Driver", "mps803", 0}, {"Printer4Driver", "nl10", 0}, {"Printer4Driver", "MPS803", -1},
        {"Printer5Driver", "epson", -1}, {"PrinterUserportOutput", "graphics", 0},
        {"PrinterUserportOutput", "text", 0}, {"Printer4Output", "pdf", -1}, {"Printer4Driver", "ascii", 0},
    };
    for (const auto &c : strings) {
        SCOPED_TRACE(std::string(c.name) + " " + c.value);
        EXPECT_EQ(resources_set_string(c.name, c.value), c.result);
    }
    // From 1 to 2 the emulated printer leaves the table, from 2 to 1 it comes back.
    ASSERT_EQ(resources_set_int("Printer4", 2), 0);
    EXPECT_FALSE(serial_device_get(4)->in_use);
    ASSERT_EQ(resources_set_int("Printer4", 1), 0);
    EXPECT_TRUE(serial_device_get(4)->in_use);
}

// A printer open while its output or driver changes gives back its text
// device: the device closes with its last user and opens under a new name.
TEST_F(Printers, ChangingTheLayersOfAnOpenPrinterReleasesItsDevice)
{
    job(4, {'A'}, 0, false);
    ASSERT_EQ(resources_set_int("PrinterUserport", 1), 0);
    ASSERT_EQ(resources_set_string("Printer4Output", "graphics"), 0);
    ASSERT_EQ(resources_set_string("PrinterUserportDriver", "nl10"), 0);
    ASSERT_EQ(resources_set_int("PrinterUserport", 0), 0);
    ASSERT_EQ(resources_set_string("Printer4Output", "text"), 0);
    ASSERT_EQ(resources_set_string("PrinterTextDevice1", "other.dump"), 0);
    job(4, {'B'});
    EXPECT_EQ(text("print.dump"), "A");
    EXPECT_EQ(text("other.dump"), "B");
}

TEST_F(Printers, UserPortStaysOffWhileItsDriverCannotOpen)
{
    ASSERT_EQ(resources_set_int("PrinterUserportTextDevice", 2), 0);
    ASSERT_EQ(resources_set_string("PrinterTextDevice3", ""), 0);
    EXPECT_LT(resources_set_int("PrinterUserport", 1), 0);
    int on = -1;
    ASSERT_EQ(resources_get_int("PrinterUserport", &on), 0);
    EXPECT_EQ(on, 0);
    ASSERT_EQ(resources_set_string("PrinterTextDevice3", "nodir/x/print3.dump"), 0);
    EXPECT_LT(resources_set_int("PrinterUserport", 1), 0);
}

// ---- MPS-803 -------------------------------------------------------------------

class Mps803 : public Printers {
protected:
    void SetUp() override
    {
        Printers::SetUp();
        ASSERT_EQ(resources_set_string("Printer4Driver", "mps803"), 0);
    }

    // The dots of character c drawn from column col of a line's rows.
    static void expect_char(const std::vector<std::string> &r, size_t first_row, unsigned int c, unsigned int col,
                            bool dbl = false, bool reverse = false)
    {
        const unsigned int w = dbl ? 2 : 1;
        for (unsigned int row = 0; row < 7; row++) {
            for (unsigned int x = 0; x < 6 * w; x++) {
                int dot = rom_dot(c, row, x / w);
                if (reverse) {
                    dot ^= 1;
                }
                ASSERT_EQ(r[first_row + row][col + x], dot ? '*' : ' ')
                    << "character " << c << " row " << row << " column " << col + x;
            }
        }
    }
};

TEST_F(Mps803, LinesAreSevenDotRowsAndThreeBlankOnes)
{
    job(4, {'A', 'B', 13}, 7);      // the secondary of the first byte: second character set
    job(4, {'A', 13});
    const std::vector<std::string> r = rows();
    ASSERT_EQ(r.size(), 20u);
    for (size_t i = 0; i < 20; i++) {
        EXPECT_EQ(r[i].size(), i % 10 < 7 ? 480u : 0u) << "row " << i;
    }
    expect_char(r, 0, 256 + 'A', 0);
    expect_char(r, 0, 256 + 'B', 6);
    expect_char(r, 10, 'A', 0);
    EXPECT_EQ(r[0].find('*', 12), std::string::npos);
}

TEST_F(Mps803, PositionsDoubleWidthAndReverse)
{
    struct {
        const char *what;
        bytes data;
        unsigned int col;
        bool dbl;
        bool reverse;
    } cases[] = {
        {"ESC 16 with dots 0, 100", {27, 16, 0, 100, 'C', 13}, 100, false, false},
        {"16 \"1\" \"0\": ten characters", {16, '1', '0', 'C', 13}, 60, false, false},
        {"non-digits clamp to 0 and 9", {16, '/', ':', 'C', 13}, 54, false, false},
        {"double width", {14, 'C', 15, 13}, 0, true, false},
        {"reverse", {18, 'C', 146, 13}, 0, false, true},
        {"ESC ends on another byte", {27, 'C', 13}, 0, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(resources_set_string("PrinterTextDevice1", c.what), 0);
        job(4, c.data);
        const std::vector<std::string> r = rows(c.what);
        ASSERT_EQ(r.size(), 10u);
        expect_char(r, 0, 'C', c.col, c.dbl, c.reverse);
        const unsigned int width = c.dbl ? 12 : 6;
        for (unsigned int row = 0; row < 7; row++) {
            const std::string &line = r[row];
            const size_t outside = line.find_first_not_of(' ');
            if (!c.reverse) {
                EXPECT_GE(outside, c.col);
            }
            EXPECT_EQ(line.find_first_not_of(' ', c.col + width), std::string::npos);
        }
    }
}

TEST_F(Mps803, BitImagesAndTheirRepeat)
{
    // Columns 0xC0 (top dot) and 0x81 (bottom dot); 26 restarts the count,
    // so only the full column after it is repeated, 3 times. The second
    // line ends in bit-image mode: no spacing rows.
    job(4, {8, 0xC0, 0x81, 26, 3, 0xFF, 15, 13, 8, 0x80, 0x7F, 'A', 13});
    const std::vector<std::string> r = rows();
    ASSERT_EQ(r.size(), 17u);
    EXPECT_EQ(r[0].substr(0, 6), "* ****");
    EXPECT_EQ(r[6].substr(0, 6), " *****");
    EXPECT_EQ(r[3].substr(0, 6), "  ****");
    EXPECT_EQ(r[0].find('*', 6), std::string::npos);
    for (size_t i = 10; i < 17; i++) {
        EXPECT_EQ(r[i].find('*'), std::string::npos) << "bytes below 128 print nothing in bit-image mode";
    }
}

TEST_F(Mps803, HostileStreamsStayInsideTheLine)
{
    // A double-width character at column 474 is cut at the line's end:
    // nothing of it reaches the start of the next dot row. The column is
    // past the end then, so the carriage return finds the line printed
    // and prints an empty one.
    job(4, {16, '7', '9', 14, 'W', 13});
    const std::vector<std::string> clipped = rows();
    ASSERT_EQ(clipped.size(), 20u);
    EXPECT_EQ(clipped[10].find('*'), std::string::npos);
    for (size_t row = 0; row < 7; row++) {
        EXPECT_EQ(clipped[row].size(), 480u);
        EXPECT_GE(clipped[row].find('*'), 474u) << "row " << row;
    }

    std::vector<bytes> streams = {
        // Columns past the line's end, a repeat of 255 over the whole line,
        // the column moved back before the repeat.
        {8, 26, 255},
        {27, 16, 0xFF, 0xFF, 'X', 'Y', 14, 'Z', 13},
        {16, 'z', 'z', 14, 'W', 'W', 'W'},
    };
    bytes &full = streams[0];
    for (int i = 0; i < 470; i++) {
        full.push_back(0xFF);
    }
    for (uint8_t b : {27, 16, 0, 2, 14, 26, 200, 0x80, 0xFF, 15, 8, 0xAA, 27, 16, 1, 0xDF, 0xFF, 15}) {
        full.push_back(b);
    }
    streams.push_back(storage_test::pattern(20000, 55));
    for (size_t i = 0; i < streams.size(); i++) {
        SCOPED_TRACE("stream " + std::to_string(i));
        const std::string name = "hostile" + std::to_string(i);
        ASSERT_EQ(resources_set_string("PrinterTextDevice1", name.c_str()), 0);
        job(4, streams[i]);
        for (const std::string &row : rows(name)) {
            ASSERT_TRUE(row.empty() || row.size() == 480u) << row.size();
        }
    }
}

TEST_F(Mps803, PagesAreNumberedAndNeverOverwritten)
{
    ASSERT_EQ(resources_set_string("Printer4Output", "graphics"), 0);
    write_file(path("print.dump01.bmp"), {'k', 'e', 'e', 'p'});
    // 60 text lines of 10 rows each: the first page holds 59 and 4 rows.
    bytes data;
    for (int i = 0; i < 60; i++) {
        data.push_back('A');
        data.push_back(13);
    }
    job(4, data);
    EXPECT_EQ(text("print.dump01.bmp"), "keep");
    const bytes page = read_file(path("print.dump02.bmp"));
    ASSERT_GT(page.size(), 62u);
    EXPECT_EQ(page[18] | page[19] << 8, 480);
    EXPECT_EQ(page[22] | page[23] << 8, 594);
    EXPECT_EQ(page[28], 1);
    // Text line k starts at image row 10 k: 7 dot rows, 3 of spacing.
    for (unsigned int line : {0u, 1u, 58u}) {
        for (unsigned int row = 0; row < 10; row++) {
            for (unsigned int col = 0; col < 8; col++) {
                const int dot = row < 7 && col < 6 ? rom_dot('A', row, col) : 0;
                ASSERT_EQ(bmp_pixel(page, col, line * 10 + row), dot ? 0 : 1)
                    << "line " << line << " row " << row << " column " << col;
            }
        }
    }
    ASSERT_TRUE(fs::exists(path("print.dump03.bmp")));
    // The next job goes on with the numbers; past 99 they widen.
    for (int n = 4; n <= 99; n++) {
        char name[32];
        snprintf(name, sizeof name, "print.dump%02d.bmp", n);
        write_file(path(name), {});
    }
    job(4, {'B', 13});
    EXPECT_TRUE(fs::exists(path("print.dump100.bmp")));
    EXPECT_EQ(fs::file_size(path("print.dump99.bmp")), 0u);
}

TEST_F(Mps803, FormFeedEndsThePage)
{
    ASSERT_EQ(resources_set_string("Printer4Output", "graphics"), 0);
    EXPECT_EQ(printer_formfeed(0), 0);               // closed: nothing
    job(4, {'A'}, 0, false);
    EXPECT_EQ(printer_formfeed(0), 0);
    const bytes first = read_file(path("print.dump01.bmp"));
    ASSERT_GT(first.size(), 62u);
    EXPECT_EQ(bmp_pixel(first, 0, 0), rom_dot('A', 0, 0) ? 0 : 1);
    job(4, {'B', 13});
    EXPECT_TRUE(fs::exists(path("print.dump02.bmp")));
    EXPECT_FALSE(fs::exists(path("print.dump03.bmp")));
}

TEST_F(Mps803, PageInADirectoryThatCannotBeWrittenFails)
{
    ASSERT_EQ(resources_set_string("Printer4Output", "graphics"), 0);
    ASSERT_EQ(resources_set_string("PrinterTextDevice1", "missing/dir/page"), 0);
    serial_t *p = serial_device_get(4);
    EXPECT_EQ(p->open(nullptr, nullptr, 0, 0, nullptr), 0);
    EXPECT_EQ(p->write(nullptr, 'A', 0), 0);
    EXPECT_EQ(p->write(nullptr, 13, 0), -1);
    EXPECT_EQ(p->close(nullptr, 0), 0);
    EXPECT_FALSE(fs::exists(path("missing")));
}

TEST_F(Mps803, WriteErrorsReachTheCaller)
{
    // A text device on a full disk: the flush says so.
    ASSERT_EQ(resources_set_string("Printer4Driver", "ascii"), 0);
    ASSERT_EQ(resources_set_string("PrinterTextDevice1", "/dev/full"), 0);
    job(4, {'A'}, 0, false);
    EXPECT_EQ(driver_select_flush(0, 0), -1);
    EXPECT_EQ(serial_device_get(4)->close(nullptr, 0), 0);
    // A page that cannot be written whole: the byte that ends it fails,
    // and no part of the page is left.
    ASSERT_EQ(resources_set_string("Printer4Driver", "mps803"), 0);
    ASSERT_EQ(resources_set_string("Printer4Output", "graphics"), 0);
    ASSERT_EQ(resources_set_string("PrinterTextDevice1", "print.dump"), 0);
    int failed_at = -1;
    {
        test_support::file_size_limit limit(1000);
        ASSERT_TRUE(limit.set());
        serial_t *p = serial_device_get(4);
        for (int line = 0; line < 60 && failed_at < 0; line++) {
            EXPECT_EQ(p->write(nullptr, 'A', 0), 0);
            if (p->write(nullptr, 13, 0) < 0) {
                failed_at = line;
            }
        }
        EXPECT_EQ(p->close(nullptr, 0), 0);
    }
    EXPECT_EQ(failed_at, 59);
    EXPECT_FALSE(fs::exists(path("print.dump01.bmp")));
}

TEST_F(Printers, Nl10PrintsPlainTextWithoutItsRom)
{
    ASSERT_EQ(resources_set_string("Printer4Driver", "nl10"), 0);
    job(4, {'N', 'L', 13}, 0, false);
    EXPECT_EQ(printer_formfeed(0), 0);
    EXPECT_EQ(serial_device_get(4)->close(nullptr, 0), 0);
    EXPECT_EQ(text("print.dump"), "NL\r\f");
    EXPECT_EQ(printer_formfeed(3), -1);
}

} // namespace
