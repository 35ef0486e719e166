// P00 files: the host name reduced from the C64 name, the extension check,
// finding a file by the name in its header, and the handle over either form.
#include <gtest/gtest.h>

#include <string>

#include "core/lib.h"
#include "storage/cbmdos.h"
#include "storage/fileio.h"
#include "storage_test.h"
#include "support/temp_dir.h"

namespace {

using storage_test::bytes;
using storage_test::read_file;
using storage_test::write_file;

// Lays out 26 bytes: 8 of magic, 17 of name padded with zeros, 1 of record length. A name longer
// than 17 characters is cut.
bytes header(const char *magic, const std::string &name, uint8_t record_length = 0)
{
    // Eight bytes take in the zero that ends a seven-letter magic, so a shorter literal would be
    // read past its end.
    bytes f(magic, magic + 8);
    for (size_t i = 0; i < 17; i++) {
        f.push_back(i < name.size() ? static_cast<uint8_t>(name[i]) : 0);
    }
    f.push_back(record_length);
    return f;
}

std::string created(const char *name, const std::string &dir, unsigned int type = CBMDOS_FT_PRG)
{
    // The host name belongs to the caller, so it is copied before lib_free. Null becomes "(none)"
    // because a std::string cannot be built from it.
    char *host = p00_filename_create(name, dir.c_str(), type);
    std::string s = host != nullptr ? host : "(none)";
    lib_free(host);
    return s;
}

class P00 : public ::testing::Test {
protected:
    test_support::temp_dir tmp{"p00"};
    std::string dir() const { return tmp.path().string(); }
    // A fatal failure here keeps the test body from running without its directory. Each test gets
    // a new fixture, so no file of one test takes a name in another.
    void SetUp() override { ASSERT_TRUE(tmp.made()); }
};

TEST_F(P00, HostNameIsReducedToEightCharacters)
{
    struct {
        const char *c64;
        unsigned int type;
        const char *host;
    } cases[] = {
        {"MY GAME-2", CBMDOS_FT_PRG, "MY_GAME2.P00"},
        {"ABCDEFGHIJKL", CBMDOS_FT_PRG, "BCDFGHJK.P00"},
        {"SHORT", CBMDOS_FT_SEQ, "SHORT.S00"},
        {"lower case", CBMDOS_FT_USR, "LOWERCAS.U00"},
        {"A_B_C_D_E_F_G_H", CBMDOS_FT_REL, "ABCDEFGH.R00"},
        {"12345678901234567890", CBMDOS_FT_DEL, "12345678.D00"},
        {"../x", CBMDOS_FT_PRG, "X.P00"},
        {"!\"#", CBMDOS_FT_PRG, "_.P00"},
        {"", CBMDOS_FT_PRG, "_.P00"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.c64);
        EXPECT_EQ(created(c.c64, dir(), c.type), c.host);
    }
    EXPECT_EQ(created("X", dir(), 5), "(none)");
}

TEST_F(P00, CollidingNamesTakeTheNextNumber)
{
    // An empty file is enough to take the name, since the host name alone decides a collision.
    write_file(tmp.file("MY_GAME2.P00"), {});
    EXPECT_EQ(created("MY GAME-2", dir()), "MY_GAME2.P01");
    EXPECT_EQ(created("MY GAME-2", dir(), CBMDOS_FT_SEQ), "MY_GAME2.S00");
    // With P00 from above this fills P00 to P98, 99 names, and the next request must fail: P99 is
    // not handed out.
    for (int n = 1; n <= 98; n++) {
        char name[16];
        snprintf(name, sizeof name, "MY_GAME2.P%02d", n);
        write_file(tmp.file(name), {});
    }
    EXPECT_EQ(created("MY GAME-2", dir()), "(none)");
}

TEST_F(P00, ExtensionNamesTheType)
{
    // The letter counts in either case and exactly two digits must end the name. R99 is recognised
    // here although creation stops at 98.
    struct {
        const char *name;
        int type;
    } cases[] = {
        {"A.P00", CBMDOS_FT_PRG}, {"a.s12", CBMDOS_FT_SEQ}, {"X.Y.U98", CBMDOS_FT_USR}, {"R.R99", CBMDOS_FT_REL},
        {"D.d00", CBMDOS_FT_DEL}, {"A.X00", -1}, {"A.P0", -1}, {"A.P001", -1}, {"AP00", -1}, {"A.PA0", -1},
        {"A.P00.", -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(p00_check_name(c.name), c.type);
    }
}

TEST_F(P00, FindAndOpenGoByTheHeaderName)
{
    bytes game = header("C64File", "MY GAME");
    game.insert(game.end(), {0x01, 0x08, 0x60});
    write_file(tmp.file("GAME.P00"), game);
    write_file(tmp.file("CAPS.P00"), header("C64FILE", "MY GAME"));  // capitals: no P00 header
    bytes short_header = header("C64File", "MY GAME");
    // Leaves 25 bytes, one short of a full header, although magic and name are intact.
    short_header.pop_back();
    write_file(tmp.file("SHORT.P00"), short_header);
    write_file(tmp.file("NOTP00.TXT"), header("C64File", "MY GAME"));
    // Even "*" has to return GAME.P00, so the three decoys must be skipped whatever order the
    // directory is read in.
    for (const char *pattern : {"MY GAME", "MY*", "MY?GAME", "*"}) {
        SCOPED_TRACE(pattern);
        char *host = p00_filename_find(pattern, dir().c_str());
        ASSERT_NE(host, nullptr);
        EXPECT_STREQ(host, "GAME.P00");
        lib_free(host);
    }
    EXPECT_EQ(p00_filename_find("MY GAM", dir().c_str()), nullptr);
    // The caller passes SEQ on purpose, to differ from the P in the extension.
    fileio_info_t *f = fileio_open("MY GAME", dir().c_str(), FILEIO_FORMAT_P00, FILEIO_COMMAND_READ, CBMDOS_FT_SEQ);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(f->name)), "MY GAME");
    EXPECT_EQ(f->type, unsigned(CBMDOS_FT_PRG));  // from the extension, not the caller
    EXPECT_EQ(f->format, FILEIO_FORMAT_P00);
    // Only the three bytes after the 26-byte header count as data, so the read of four below
    // returns three.
    EXPECT_EQ(fileio_get_bytes_left(f), 3u);
    uint8_t data[4] = {};
    EXPECT_EQ(fileio_read(f, data, 4), 3u);
    EXPECT_EQ(data[2], 0x60);
    EXPECT_EQ(fileio_close(f), 0);
    for (const char *host : {"CAPS.P00", "SHORT.P00"}) {
        SCOPED_TRACE(host);
        // FSNAME makes the name a host name, so the file is reached and its header is what fails.
        EXPECT_EQ(fileio_open(host, dir().c_str(), FILEIO_FORMAT_P00, FILEIO_COMMAND_READ | FILEIO_COMMAND_FSNAME,
                              CBMDOS_FT_PRG),
                  nullptr);
        // The raw form still opens it, under its host name.
        fileio_info_t *raw = fileio_open((dir() + "/" + host).c_str(), nullptr, FILEIO_FORMAT_P00 | FILEIO_FORMAT_RAW,
                                         FILEIO_COMMAND_READ | FILEIO_COMMAND_FSNAME, CBMDOS_FT_PRG);
        ASSERT_NE(raw, nullptr);
        EXPECT_EQ(raw->format, FILEIO_FORMAT_RAW);
        fileio_close(raw);
    }
}

TEST_F(P00, WriteMakesTheHeaderAndRenameKeepsTheRecordLength)
{
    fileio_info_t *f = fileio_open("SEVENTEEN CHARS!!", dir().c_str(), FILEIO_FORMAT_P00, FILEIO_COMMAND_WRITE,
                                   CBMDOS_FT_REL);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(fileio_write(f, reinterpret_cast<const uint8_t *>("AB"), 2), 2u);
    EXPECT_EQ(fileio_close(f), 0);
    // The name given has 17 characters and the header keeps 16, so its 17th name byte stays zero.
    bytes expected = header("C64File", "SEVENTEEN CHARS!");
    expected.push_back('A');
    expected.push_back('B');
    // Without the space, the exclamation marks and the vowels, SVNTNCHRS is left; the last S goes
    // to make eight.
    EXPECT_EQ(read_file(tmp.file("SVNTNCHR.R00")), expected);

    bytes rel = header("C64File", "RECORDS", 0x40);
    rel.push_back(0x55);
    write_file(tmp.file("RECORDS.R00"), rel);
    // The target exists as the shortened header name of the file written above. Both refused
    // renames must leave RECORDS in place for the one that succeeds.
    EXPECT_EQ(fileio_rename("RECORDS", "SEVENTEEN CHARS!", dir().c_str(), FILEIO_FORMAT_P00), unsigned(FILEIO_FILE_EXISTS));
    EXPECT_EQ(fileio_rename("NONE", "NEW", dir().c_str(), FILEIO_FORMAT_P00), unsigned(FILEIO_FILE_NOT_FOUND));
    EXPECT_EQ(fileio_rename("RECORDS", "NEW", dir().c_str(), FILEIO_FORMAT_P00), unsigned(FILEIO_FILE_OK));
    // Record length 0x40 and data byte 0x55 must survive while the header name and the host name
    // both change.
    bytes renamed = header("C64File", "NEW", 0x40);
    renamed.push_back(0x55);
    EXPECT_EQ(read_file(tmp.file("NEW.R00")), renamed);
    EXPECT_EQ(fileio_scratch("NEW", dir().c_str(), FILEIO_FORMAT_P00), unsigned(FILEIO_FILE_SCRATCHED));
    // The second scratch finds nothing, which shows that the first removed the file.
    EXPECT_EQ(fileio_scratch("NEW", dir().c_str(), FILEIO_FORMAT_P00), unsigned(FILEIO_FILE_NOT_FOUND));
}

} // namespace
