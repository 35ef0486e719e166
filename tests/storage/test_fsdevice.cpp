// The file-system drive on a private directory as units 8 and 11: the error
// channel, the "$" listing, LOAD and SAVE of P00 and raw files, tapes
// opened by name, the DOS commands, and names that try to leave the directory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/charset.h"
#include "core/cmdline.h"
#include "core/lib.h"
#include "core/resources.h"
#include "storage/attach.h"
#include "storage/fileio.h"
#include "storage/fsdevice.h"
#include "storage/serial.h"
#include "storage/vdrive.h"
#include "serial_cpu_test.h"
#include "storage_test.h"
#include "support/file_size_limit.h"
#include "support/special_files.h"
#include "support/temp_dir.h"
#include "tape_test.h"
#include "vdrive_test.h"

namespace {

using storage_test::bytes;
using storage_test::read_file;
using storage_test::write_file;

// Builds the byte vector from the string's full length, so NUL bytes inside the text are kept; the
// P00 header below relies on that.
bytes b(const std::string &s)
{
    return bytes(s.begin(), s.end());
}

// A P00 file's bytes: header with the C64 name and record length, then data.
bytes p00(const std::string &name, const bytes &data, uint8_t record_length = 0)
{
    // The explicit length 8 takes in the literal's closing NUL, which is part of the signature.
    // With 17 name bytes and one record length the header comes to 8 + 17 + 1 = 26 bytes, the
    // figure the save tests count with.
    bytes f = b(std::string("C64File", 8));
    // Short names are filled up with zeros. "NEW" gives three letters and 14 zeros; a name of up
    // to 16 characters keeps at least one zero behind it.
    for (size_t i = 0; i < 17; i++) {
        f.push_back(i < name.size() ? static_cast<uint8_t>(name[i]) : 0);
    }
    f.push_back(record_length);
    f.insert(f.end(), data.begin(), data.end());
    return f;
}

// Both units serve the same host directory but save in different forms: unit 8 writes P00 files,
// unit 11 raw ones. Tests loop over the two to cover both forms, and have to clean up between
// rounds because each unit sees the other's files.
class FsDevice : public ::testing::Test {
protected:
    // Everything on the host happens below this directory. Files put directly into it, beside
    // "drive", play the part of files outside the unit's reach.
    test_support::temp_dir tmp{"fs"};
    std::string dir;
    vdrive_t unit8{};
    vdrive_t unit11{};

    void SetUp() override
    {
        ASSERT_TRUE(tmp.made());
        // Resources are global to the process and outlast a single test, so they are registered
        // only while missing. If registering fails, the resource system is initialised first and
        // the registration repeated.
        if (resources_get_type("FSDevice8Dir") < 0) {
            if (resources_get_type("FSDevice8Dir") < 0 && fsdevice_resources_init() < 0) {
                ASSERT_EQ(resources_init("C64"), 0);
                ASSERT_EQ(fsdevice_resources_init(), 0);
            }
        }
        // The drive's directory lies one level down, so "outside" has a place.
        dir = tmp.file("drive");
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        // Set again for every test, because several tests change these values and the next one
        // would inherit them.
        for (const char *unit : {"8", "11"}) {
            ASSERT_EQ(resources_set_string((std::string("FSDevice") + unit + "Dir").c_str(), dir.c_str()), 0);
            ASSERT_EQ(resources_set_int((std::string("FSDevice") + unit + "ConvertP00").c_str(), 1), 0);
            ASSERT_EQ(resources_set_int((std::string("FSDevice") + unit + "HideCBMFiles").c_str(), 0), 0);
        }
        ASSERT_EQ(resources_set_int("FSDevice8SaveP00", 1), 0);
        ASSERT_EQ(resources_set_int("FSDevice11SaveP00", 0), 0);
        unit8.unit = 8;
        unit11.unit = 11;
        fsdevice_init();
    }
    // The device is shut down here, while the temporary directory still exists; the member that
    // owns the directory is destroyed only after TearDown.
    void TearDown() override { fsdevice_shutdown(); }

    std::string in(const std::string &name) const { return dir + "/" + name; }
    static bool exists(const std::string &path)
    {
        struct stat st;
        // lstat looks at the link itself, not its target, so a symbolic link counts as present
        // wherever it points.
        return lstat(path.c_str(), &st) == 0;
    }

    static int open(vdrive_t *vd, const std::string &name, unsigned int secondary)
    {
        // The name travels with its length instead of a terminator, which lets the memory-read
        // commands carry zero bytes.
        return fsdevice_open(vd, reinterpret_cast<const uint8_t *>(name.data()),
                             static_cast<unsigned int>(name.size()), secondary, nullptr);
    }
    // Reads until end of data; *last the status that came with the last byte.
    static bytes read_all(vdrive_t *vd, unsigned int secondary, int *last = nullptr)
    {
        bytes out;
        // The bound of 1 << 20 reads turns a channel that never reports its end into a failed
        // comparison instead of a hang.
        for (int i = 0; i < 1 << 20; i++) {
            uint8_t c = 0;
            const int st = fsdevice_read(vd, &c, secondary);
            // Bit 1 means there was no byte to deliver, so c is dropped. *last is left alone in
            // this case, and a caller that set it to 0 can tell this ending from a regular one.
            if (st & 2) {
                break;
            }
            out.push_back(c);
            // Bit 6 marks end of data and arrives together with the last valid byte, so the byte
            // has to be stored before this check; testing first would lose it.
            if (st & 0x40) {
                if (last != nullptr) {
                    *last = st;
                }
                break;
            }
        }
        return out;
    }
    static std::string error_channel(vdrive_t *vd)
    {
        // Reading the message uses it up: the next read gives the following message, or "00, OK"
        // when none is waiting.
        const bytes e = read_all(vd, 15);
        return std::string(e.begin(), e.end());
    }
    // The reply to a command sent on channel 15 (raw bytes: PETSCII).
    static std::string command(vdrive_t *vd, const std::string &text)
    {
        // The command goes in as the name of the open on channel 15, as BASIC's OPEN 15,8,15,"..."
        // does. The reply is fetched before the channel is closed.
        EXPECT_EQ(open(vd, text, 15), 0);
        fsdevice_flush(vd, 15);
        const std::string reply = error_channel(vd);
        fsdevice_close(vd, 15);
        return reply;
    }
    // LOAD: the file's bytes, or the error.
    static std::string load(vdrive_t *vd, const std::string &name)
    {
        if (open(vd, name, 0) != 0) {
            // Failure is folded into the returned text, so a test can compare the first six
            // characters: "ERR 62" stands for file not found. Reading the channel here also clears
            // the message for the next call.
            return "ERR " + error_channel(vd);
        }
        int last = 0;
        const bytes data = read_all(vd, 0, &last);
        fsdevice_close(vd, 0);
        // The status must be exactly $40: end of data and no other bit. Files that end with a
        // further status bit, like the damaged tapes, cannot go through this helper.
        EXPECT_EQ(last, 0x40) << name;
        return std::string(data.begin(), data.end());
    }
    // SAVE: the error channel after it.
    static std::string save(vdrive_t *vd, const std::string &name, const std::string &data)
    {
        // A refused open skips writing and closing, yet both paths end at the error channel, so
        // the result is the drive's verdict whether the save was turned down at once or carried
        // out.
        if (open(vd, name, 1) == 0) {
            for (const char c : data) {
                EXPECT_EQ(fsdevice_write(vd, static_cast<uint8_t>(c), 1), 0);
            }
            EXPECT_EQ(fsdevice_close(vd, 1), 0);
        }
        return error_channel(vd);
    }
    // The listing's lines after the load address: (line number, text).
    static std::vector<std::pair<unsigned int, std::string>> listing(vdrive_t *vd, const std::string &name)
    {
        std::vector<std::pair<unsigned int, std::string>> lines;
        // A directory that cannot be opened gives an empty vector. An opened one always has its
        // title and footer lines, so empty() is enough to tell refusal from a listing without
        // entries.
        if (open(vd, name, 0) != 0) {
            return lines;
        }
        int last = 0;
        const bytes l = read_all(vd, 0, &last);
        fsdevice_close(vd, 0);
        EXPECT_EQ(last, 0x40);
        EXPECT_GE(l.size(), 2u);
        EXPECT_EQ(l[0], 0x01);
        EXPECT_EQ(l[1], 0x04);
        size_t pos = 2;
        // The listing has the form of a BASIC program: a two-byte link, a two-byte line number,
        // text and a zero byte. A zero link ends it. The size check keeps the four header bytes
        // inside the vector.
        while (pos + 4 <= l.size() && (l[pos] | l[pos + 1]) != 0) {
            // The links are placeholders, not real addresses; LOAD on a C64 relinks the lines.
            // They must merely differ from zero, or the program would end there.
            EXPECT_EQ(l[pos], 0x01);
            EXPECT_EQ(l[pos + 1], 0x01);
            // The number is stored low byte first and holds the block count: bytes 02 00 give 2.
            const unsigned int number = l[pos + 2] | (l[pos + 3] << 8);
            pos += 4;
            std::string text;
            while (pos < l.size() && l[pos] != 0) {
                text += static_cast<char>(l[pos++]);
            }
            pos++;
            lines.emplace_back(number, text);
        }
        // pos stands on the zero link here, so exactly two bytes may be left; more would mean
        // stray data after the program.
        EXPECT_EQ(pos + 2, l.size()) << "the program ends with a zero link";
        return lines;
    }
};

TEST_F(FsDevice, ErrorChannelShowsTheDriverUntilRead)
{
    serial_device_init();
    ASSERT_EQ(fsdevice_attach(8, "FS Drive"), 0);
    EXPECT_EQ(serial_device_get(8)->open, &fsdevice_open);
    EXPECT_EQ(serial_device_get(8)->listen, nullptr);
    EXPECT_EQ(fsdevice_attach(12, "FS Drive"), 1);
    // The driver's own message is the first thing on the channel after fsdevice_init, and it is
    // shown once.
    EXPECT_EQ(error_channel(&unit8), "73,TELK FS DRIVER V2.0,00,00\r");
    EXPECT_EQ(error_channel(&unit8), "00, OK,00,00\r");
    // A first error waits for its reader: a second one does not replace it.
    EXPECT_NE(open(&unit8, "MISSING", 0), 0);
    // A wildcard in a save name is a syntax error, number 33, when it occurs alone. That makes the
    // 62 read below proof that the earlier error was the one kept.
    EXPECT_NE(open(&unit8, "X*", 1), 0);
    EXPECT_EQ(error_channel(&unit8), "62, FILE NOT FOUND,00,00\r");
    serial_device_init();
}

TEST_F(FsDevice, ListingShowsP00NamesDirectoriesAndEmptyFiles)
{
    ASSERT_EQ(mkdir(in("games").c_str(), 0700), 0);
    write_file(in("MYGAME.P00"), p00("MY GAME", bytes(10, 0xEA)));
    // A block holds 254 data bytes, so 300 bytes need two blocks and the 10 bytes of MY GAME need
    // one.
    write_file(in("data"), bytes(300, 1));
    write_file(in("empty"), {});
    write_file(in("BAD.P00"), b("C64FILE"));  // no P00 header: shown as the raw file it is
    write_file(in("games/inner"), bytes(1, 1));
    special_files_make(dir);  // a FIFO and a directory: the FIFO is passed over
    // Opening a FIFO without a writer would block for good; the watchdog makes that a failure
    // after its limit. It must exist before the listing starts.
    blocking_watchdog guard("listing a directory with a FIFO", 10);
    const auto lines = listing(&unit8, "$");
    // Eight lines: the title, six entries and the line of free blocks.
    ASSERT_EQ(lines.size(), 8u);
    std::string title;
    // The title shows the first 16 characters of the host path in PETSCII, padded with spaces when
    // the path is shorter.
    for (const char c : dir.substr(0, 16)) {
        title += static_cast<char>(charset_ascii_to_petscii(static_cast<uint8_t>(c)));
    }
    title.resize(16, ' ');
    EXPECT_EQ(lines[0], std::make_pair(0u, "\x12\"" + title + "\" TELK "));
    // Directories come first, then files in the byte order of their host names, capitals before
    // lower case. Lower-case host letters appear as plain capitals, host capitals as shifted
    // letters, hence the high bytes for BAD.P00. That literal is split because a hex escape would
    // otherwise swallow the digits after it. The star marks the empty file.
    const std::pair<unsigned int, std::string> expected[] = {
        {0, "   \"DIRECTORY\"        DIR  "},
        {0, "   \"GAMES\"            DIR  "},
        {1, "   \"\xC2\xC1\xC4.\xD0" "00\"          PRG  "},
        {1, "   \"MY GAME\"          PRG  "},
        {2, "   \"DATA\"             PRG  "},
        {0, "   \"EMPTY\"           *PRG  "},
        {0, "BLOCKS FREE.             "},
    };
    for (size_t i = 0; i < 7; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[i + 1], expected[i]);
        // The last line is the footer, which is shorter than the 27 characters of an entry.
        if (i < 6) {
            EXPECT_EQ(lines[i + 1].second.size(), 27u);
        }
    }
    // A pattern, a subdirectory, and the two together.
    const auto m = listing(&unit8, "$M*");
    // Three lines mean one match between title and footer; two, as for "$GAMES/X*" below, mean
    // that nothing matched.
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[1].second, "   \"MY GAME\"          PRG  ");
    const auto sub = listing(&unit8, "$GAMES");
    ASSERT_EQ(sub.size(), 3u);
    EXPECT_EQ(sub[1].second, "   \"INNER\"            PRG  ");
    EXPECT_EQ(listing(&unit8, "$GAMES/I*").size(), 3u);
    EXPECT_EQ(listing(&unit8, "$GAMES/X*").size(), 2u);
}

TEST_F(FsDevice, ListingRefusesOtherChannelsAndOutsideDirectories)
{
    // A listing can be opened for loading, but not on data channel 2.
    EXPECT_EQ(open(&unit8, "$", 2), 2);
    EXPECT_EQ(error_channel(&unit8), "60, WRITE FILE OPEN,00,00\r");
    // "$../drive" leads back to the unit's own directory and is refused all the same: climbing out
    // counts, not where the path ends.
    for (const char *name : {"$..", "$../drive", "$NOWHERE"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(open(&unit8, name, 0), 2);
        EXPECT_EQ(error_channel(&unit8), "62, FILE NOT FOUND,00,00\r");
    }
    // A short directory name is padded in the header.
    ASSERT_EQ(resources_set_string("FSDevice8Dir", "/"), 0);
    ASSERT_EQ(open(&unit8, "$", 0), 0);
    std::string head;
    // 25 bytes reach to the closing quote: load address, link and line number take 2 each and the
    // reverse character 1, then come 18 for the quoted 16-character name.
    for (int i = 0; i < 25; i++) {
        uint8_t c = 0;
        ASSERT_EQ(fsdevice_read(&unit8, &c, 0), 0);
        head += static_cast<char>(c);
    }
    fsdevice_close(&unit8, 0);
    EXPECT_EQ(head.substr(7), "\"/" + std::string(15, ' ') + "\"");
}

TEST_F(FsDevice, HiddenRawFilesAndTheirSettingCheck)
{
    write_file(in("MYGAME.P00"), p00("MY GAME", {}));
    write_file(in("raw"), {1});
    ASSERT_EQ(resources_set_int("FSDevice8HideCBMFiles", 1), 0);
    const auto lines = listing(&unit8, "$");
    // Title, MY GAME and footer: the raw file is gone from the listing, and the load below shows
    // that it cannot be reached by name either.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].second.substr(0, 12), "   \"MY GAME\"");
    EXPECT_EQ(load(&unit8, "RAW").substr(0, 6), "ERR 62");
    ASSERT_EQ(resources_set_int("FSDevice8HideCBMFiles", 0), 0);
    ASSERT_EQ(resources_set_int("FSDevice8ConvertP00", 0), 0);
    // Hiding raw files is accepted only while P00 conversion is on, so the order of these settings
    // matters. With conversion off, names inside P00 headers no longer count and MY GAME is not
    // found.
    EXPECT_LT(resources_set_int("FSDevice8HideCBMFiles", 1), 0);
    EXPECT_EQ(load(&unit8, "RAW"), "\x01");
    EXPECT_EQ(load(&unit8, "MY GAME").substr(0, 6), "ERR 62");
}

TEST_F(FsDevice, SaveCreatesRefusesAndReplaces)
{
    struct {
        vdrive_t *vd;
        const char *host;
        size_t header;
    } cases[] = {{&unit8, "NEW.P00", 26}, {&unit11, "new", 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(save(c.vd, "NEW", "\x01\x08" "ONE"), "00, OK,00,00\r");
        const bytes f = read_file(in(c.host));
        // "\x01\x08ONE" is 5 bytes long, so the P00 file has 31 bytes and the raw one 5.
        ASSERT_EQ(f.size(), c.header + 5);
        if (c.header != 0) {
            EXPECT_EQ(bytes(f.begin(), f.begin() + 26), p00("NEW", {}));
        }
        EXPECT_EQ(save(c.vd, "NEW", "TWO"), "63, FILE EXISTS,00,00\r");
        EXPECT_EQ(load(c.vd, "NEW"), "\x01\x08" "ONE");
        EXPECT_EQ(save(c.vd, "@0:NEW", "THREE"), "00, OK,00,00\r");
        EXPECT_EQ(load(c.vd, "NEW"), "THREE");
        EXPECT_EQ(load(c.vd, "N?W"), "THREE");
        // THREE has 5 bytes like the first contents, so an unchanged size shows that "@" replaced
        // the file instead of appending to it. The next check shows that no second P00 file was
        // made beside it.
        EXPECT_EQ(read_file(in(c.host)).size(), c.header + 5);
        EXPECT_FALSE(exists(in("NEW.P01")));
        // Scratching also clears the shared directory; otherwise unit 11 would find unit 8's NEW
        // in the next round and refuse its first save.
        EXPECT_EQ(command(c.vd, "S:NEW"), "01, FILES SCRATCHED,01,00\r");
    }
    // Unit 11 sees unit 8's P00 file too: both forms count as the name.
    EXPECT_EQ(save(&unit8, "NEW", "THREE"), "00, OK,00,00\r");
    EXPECT_EQ(load(&unit11, "NEW"), "THREE");
    EXPECT_EQ(save(&unit11, "NEW,S,W", "X"), "63, FILE EXISTS,00,00\r");
    EXPECT_EQ(save(&unit8, "NE*", "X"), "33,SYNTAX ERROR,00,00\r");
}

TEST_F(FsDevice, ReplacingARawFileDropsTheP00FileOfTheName)
{
    write_file(in("OLD.P00"), p00("OLD", b("P00")));
    // With SaveP00 off unit 8 writes raw files, so the replacement has another host name than the
    // file it replaces. Left in place, OLD.P00 would be a second file answering to OLD.
    ASSERT_EQ(resources_set_int("FSDevice8SaveP00", 0), 0);
    EXPECT_EQ(save(&unit8, "@:OLD", "RAW"), "00, OK,00,00\r");
    EXPECT_FALSE(exists(in("OLD.P00")));
    EXPECT_EQ(load(&unit8, "OLD"), "RAW");
}

// Names in capitals reach the host in lower case: "INSIDE" is the host's
// inside, so the names that try to climb out name files that exist there.
TEST_F(FsDevice, NamesNeverLeaveTheDirectory)
{
    write_file(tmp.file("outside"), b("SECRET"));
    write_file(in("inside"), b("IN"));
    for (vdrive_t *vd : {&unit8, &unit11}) {
        EXPECT_EQ(load(vd, "INSIDE"), "IN");
        for (const char *name : {"../OUTSIDE", "/ETC/PASSWD", "..", ".", "../DRIVE/INSIDE"}) {
            SCOPED_TRACE(name);
            EXPECT_EQ(load(vd, name).substr(0, 6), "ERR 62");
        }
    }
    // A raw save to a refused path answers with the same message as a name already taken. The
    // proof that nothing was written is the comparison of "outside" at the end of the test.
    EXPECT_EQ(save(&unit11, "../OUTSIDE", "X"), "63, FILE EXISTS,00,00\r");
    EXPECT_EQ(save(&unit11, "@:../OUTSIDE", "X"), "63, FILE EXISTS,00,00\r");
    EXPECT_EQ(save(&unit11, "/TMP/X", "X"), "63, FILE EXISTS,00,00\r");
    // A P00 host name is made of letters and digits only.
    EXPECT_EQ(save(&unit8, "../X", "X"), "00, OK,00,00\r");
    // "../X" loses its dots and slash in the host name, while the C64 name in the header keeps
    // them; that is how the load below finds the file by its full name.
    EXPECT_TRUE(exists(in("X.P00")));
    EXPECT_FALSE(exists(tmp.file("x")));
    EXPECT_EQ(load(&unit8, "../X"), "X");
    // Both sides of a rename are tried: first a target outside the directory, then a source
    // outside it.
    EXPECT_EQ(command(&unit11, "R:../MOVED=INSIDE"), "62, FILE NOT FOUND,00,00\r");
    EXPECT_EQ(command(&unit11, "R:INSIDE2=../OUTSIDE"), "62, FILE NOT FOUND,00,00\r");
    EXPECT_TRUE(exists(in("inside")));
    EXPECT_FALSE(exists(tmp.file("moved")));
    EXPECT_EQ(command(&unit11, "S:../OUTSIDE"), "62, FILE NOT FOUND,00,00\r");
    EXPECT_EQ(read_file(tmp.file("outside")), b("SECRET"));
}

// Symbolic links in the unit's directory that lead out of it are not
// followed: not read, appended to, written through, listed or entered. A
// link that stays inside works.
TEST_F(FsDevice, SymlinksThatLeadOutAreRefused)
{
    write_file(tmp.file("outside"), b("SECRET"));
    ASSERT_EQ(mkdir(tmp.file("outdir").c_str(), 0700), 0);
    write_file(tmp.file("outdir/hidden"), b("HIDDEN"));
    write_file(in("inside"), b("IN"));
    ASSERT_EQ(mkdir(in("sub").c_str(), 0700), 0);
    // The links cover an absolute target, a relative one and a directory outside, then a file and
    // a directory inside. "LIN?" below reaches the first through a pattern, since matching is
    // another way to a name than direct lookup.
    ASSERT_EQ(symlink(tmp.file("outside").c_str(), in("link").c_str()), 0);
    ASSERT_EQ(symlink("../outside", in("rel").c_str()), 0);
    ASSERT_EQ(symlink(tmp.file("outdir").c_str(), in("dirlink").c_str()), 0);
    ASSERT_EQ(symlink("inside", in("inlink").c_str()), 0);
    ASSERT_EQ(symlink("sub", in("sublink").c_str()), 0);

    for (vdrive_t *vd : {&unit8, &unit11}) {
        for (const char *name : {"LINK", "REL", "LIN?", "DIRLINK/HIDDEN"}) {
            SCOPED_TRACE(name);
            EXPECT_EQ(load(vd, name).substr(0, 6), "ERR 62");
        }
        EXPECT_EQ(load(vd, "INLINK"), "IN");
    }
    EXPECT_EQ(open(&unit11, "LINK,S,A", 2), 2);
    EXPECT_EQ(error_channel(&unit11), "62, FILE NOT FOUND,00,00\r");
    EXPECT_EQ(save(&unit11, "LINK", "X"), "63, FILE EXISTS,00,00\r");
    EXPECT_EQ(save(&unit11, "@:LINK", "X"), "63, FILE EXISTS,00,00\r");
    // Checked after the append, the save and the replacement, so a write through the link by one
    // of them would show here.
    EXPECT_EQ(read_file(tmp.file("outside")), b("SECRET"));

    // Not listed; the linked directory neither listed nor entered.
    bool sublink_listed = false;
    for (const auto &line : listing(&unit11, "$")) {
        // The quotes belong to the search text: without them LINK would also be found in INLINK
        // and SUBLINK, which are rightly listed.
        EXPECT_EQ(line.second.find("\"LINK\""), std::string::npos) << line.second;
        EXPECT_EQ(line.second.find("\"REL\""), std::string::npos) << line.second;
        EXPECT_EQ(line.second.find("\"DIRLINK\""), std::string::npos) << line.second;
        sublink_listed |= line.second.find("\"SUBLINK\"") != std::string::npos;
    }
    // Guards the checks in the loop, which would pass for an empty listing too.
    EXPECT_TRUE(sublink_listed);
    EXPECT_TRUE(listing(&unit11, "$DIRLINK").empty());
    EXPECT_EQ(command(&unit11, "CD:DIRLINK"), "62, FILE NOT FOUND,00,00\r");
    EXPECT_EQ(std::string(fsdevice_get_path(11)), dir);
    EXPECT_EQ(command(&unit11, "MD:DIRLINK/NEW"), "62, FILE NOT FOUND,00,00\r");
    EXPECT_EQ(command(&unit11, "RD:DIRLINK"), "80,DIRECTORY NOT EMPTY,00,00\r");
    EXPECT_FALSE(exists(tmp.file("outdir/new")));
    // exists() sees the link itself, so this shows that RD did not remove the link either.
    EXPECT_TRUE(exists(in("dirlink")));

    // A linked directory inside the unit's directory is entered.
    EXPECT_EQ(command(&unit11, "CD:SUBLINK"), "00, OK,00,00\r");
    EXPECT_EQ(save(&unit11, "NEW", "N"), "00, OK,00,00\r");
    // The save went through the link into the real directory, which shows that CD took effect.
    EXPECT_TRUE(exists(in("sub/new")));
}

// A new file that cannot be completed (the disk is full) does not stay
// behind as an empty or partial file, in either form.
TEST_F(FsDevice, ASaveThatFailsLeavesNoFile)
{
    const std::string data(20000, 'D');
    for (vdrive_t *vd : {&unit8, &unit11}) {
        SCOPED_TRACE(vd->unit);
        {
            // The limit of 1000 bytes stands in for a full disk, with 20000 bytes to write. The
            // inner block ends it before the checks and before the next unit's turn.
            test_support::file_size_limit limit(1000);
            ASSERT_TRUE(limit.set());
            ASSERT_EQ(open(vd, "NEWPROG", 1), 0);
            for (const char c : data) {
                // Buffering decides when the failure shows: at some write or not before the close.
                // The loop therefore accepts an early error, and the close has to report it in
                // both cases.
                if (fsdevice_write(vd, static_cast<uint8_t>(c), 1) != 0) {
                    break;
                }
            }
            EXPECT_EQ(fsdevice_close(vd, 1), 2);
        }
        EXPECT_EQ(error_channel(vd), "25, WRITE ERROR,00,00\r");
        EXPECT_FALSE(exists(in("newprog")));
        EXPECT_FALSE(exists(in("NEWPROG.P00")));
        EXPECT_EQ(load(vd, "NEWPROG").substr(0, 6), "ERR 62");
    }
    // With room, the same save succeeds.
    EXPECT_EQ(save(&unit11, "NEWPROG", data), "00, OK,00,00\r");
    EXPECT_EQ(read_file(in("newprog")), b(data));
}

TEST_F(FsDevice, FifoIsNeverOpened)
{
    special_files_make(dir);
    // Armed before the first load, because an open of the FIFO that waits for a writer would stop
    // the whole test run.
    blocking_watchdog guard("loading a FIFO", 10);
    for (vdrive_t *vd : {&unit8, &unit11}) {
        EXPECT_EQ(load(vd, "FIFO").substr(0, 6), "ERR 62");
        EXPECT_EQ(load(vd, "FIF?").substr(0, 6), "ERR 62");
    }
    EXPECT_EQ(save(&unit11, "FIFO", "X"), "63, FILE EXISTS,00,00\r");
    // "@" may replace a regular file but not a FIFO; the mode check below makes sure it was not
    // swapped for a regular file of the same name.
    EXPECT_EQ(save(&unit11, "@:FIFO", "X"), "63, FILE EXISTS,00,00\r");
    struct stat st;
    ASSERT_EQ(lstat(in("fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(FsDevice, AppendToAnExistingFileOnly)
{
    write_file(in("log"), b("AB"));
    ASSERT_EQ(open(&unit11, "LOG,S,A", 2), 0);
    EXPECT_EQ(fsdevice_write(&unit11, 'C', 2), 0);
    EXPECT_EQ(fsdevice_close(&unit11, 2), 0);
    EXPECT_EQ(read_file(in("log")), b("ABC"));
    EXPECT_EQ(open(&unit11, "NONE,S,A", 2), 2);
    EXPECT_EQ(error_channel(&unit11), "62, FILE NOT FOUND,00,00\r");
    // Append must not create its file, so the failed open may leave nothing behind.
    EXPECT_FALSE(exists(in("none")));
}

TEST_F(FsDevice, TapeImageLoadsItsFirstProgram)
{
    const bytes prog = {0x0B, 0x08, 0x0A, 0x00, 0x9E, 0x32, 0x30, 0x36, 0x31, 0, 0, 0};
    const bytes t64 = tape_test::t64_file({{1, 0x0801, prog, "GAME"}}, 1, 1);
    write_file(in("game.t64"), t64);
    // The load address from the tape's directory entry comes first, low byte before high: $0801
    // arrives as 01 08, then the 12 program bytes, 14 in all.
    EXPECT_EQ(load(&unit8, "GAME.T64"), std::string("\x01\x08", 2) + std::string(prog.begin(), prog.end()));

    // An entry whose data the file lacks, or has only in part, ends with
    // the tape traps' short status ($10) beside end of data.
    bytes cut = t64;
    // Takes 5 of the 12 data bytes, so 2 + 12 - 5 = 9 bytes can be read, the load address
    // included.
    cut.resize(cut.size() - 5);
    bytes past = t64;
    // These are the low two bytes of the data offset in the first directory entry, which starts at
    // 64. With $FFFF there the data lies beyond the end of the file, and just the two address
    // bytes come back.
    past[64 + 8] = 0xFF;
    past[64 + 9] = 0xFF;
    struct {
        const char *name;
        const bytes &file;
        size_t bytes_read;
    } cases[] = {
        {"cut.t64", cut, 2 + prog.size() - 5},
        {"past.t64", past, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write_file(in(c.name), c.file);
        std::string upper = c.name;
        for (char &ch : upper) {
            ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
        }
        // Opened directly because load() insists on status $40, while these files end with $40 +
        // $10 = $50.
        ASSERT_EQ(open(&unit8, upper, 0), 0);
        int last = 0;
        const bytes got = read_all(&unit8, 0, &last);
        fsdevice_close(&unit8, 0);
        EXPECT_EQ(got.size(), c.bytes_read);
        EXPECT_EQ(last, 0x50);
    }
}

TEST_F(FsDevice, DirectoryCommandsStayBelowTheUnitsDirectory)
{
    // CD moves the unit's own directory, not that of the process. The working directory is
    // compared again at the end, as a change would upset relative paths in the rest of the
    // program.
    char *cwd_before = getcwd(nullptr, 0);
    // The steps build on each other and must stay in this order. RD:SUB, for example, fails
    // because DEEP was made earlier, and SUB itself is still needed after the table.
    struct {
        const char *command;
        const char *reply;
        const char *below;  // the unit's directory afterwards
    } steps[] = {
        {"MD:SUB", "00, OK,00,00\r", ""},
        {"MD:SUB", "63, FILE EXISTS,00,00\r", ""},
        {"MD:NO/SUCH", "62, FILE NOT FOUND,00,00\r", ""},
        {"CD:SUB", "00, OK,00,00\r", "/sub"},
        {"/:DEEP,ABCD,C", "00, OK,00,00\r", "/sub"},
        {"/:DEEP,AB,C", "30,SYNTAX ERROR,00,00\r", "/sub"},
        {"/:DEEP", "00, OK,00,00\r", "/sub/deep"},
        {"CD\x5f", "00, OK,00,00\r", "/sub"},
        {"CD:..", "00, OK,00,00\r", ""},
        {"CD:..", "62, FILE NOT FOUND,00,00\r", ""},
        {"CD:/SUB/../..", "62, FILE NOT FOUND,00,00\r", ""},
        {"CD:NONE", "62, FILE NOT FOUND,00,00\r", ""},
        {"CD:SUB/DEEP", "00, OK,00,00\r", "/sub/deep"},
        {"CD:/", "00, OK,00,00\r", ""},
        {"RD:SUB", "80,DIRECTORY NOT EMPTY,00,00\r", ""},
        {"RD:SUB/DEEP", "00, OK,00,00\r", ""},
        {"RD:..", "62, FILE NOT FOUND,00,00\r", ""},
        {"UI", "73,TELK FS DRIVER V2.0,00,00\r", ""},
        {"I", "00, OK,00,00\r", ""},
        {"I0:", "00, OK,00,00\r", ""},
        {"N:DISK,ID", "30,SYNTAX ERROR,00,00\r", ""},
        {"CD", "30,SYNTAX ERROR,00,00\r", ""},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.command);
        EXPECT_EQ(command(&unit8, s.command), s.reply);
        // Compared after failed commands too: a refused CD must leave the unit where it was.
        EXPECT_EQ(std::string(fsdevice_get_path(8)), dir + s.below);
    }
    EXPECT_TRUE(exists(in("sub")));
    EXPECT_FALSE(exists(in("sub/deep")));
    char *cwd_after = getcwd(nullptr, 0);
    EXPECT_STREQ(cwd_before, cwd_after);
    free(cwd_before);
    free(cwd_after);
    EXPECT_EQ(fsdevice_get_path(12), nullptr);
    // Files are served from the current directory.
    EXPECT_EQ(command(&unit8, "CD:SUB"), "00, OK,00,00\r");
    EXPECT_EQ(save(&unit8, "INSIDE", "1"), "00, OK,00,00\r");
    EXPECT_TRUE(exists(in("sub/INSIDE.P00")));
}

TEST_F(FsDevice, RenameAndScratch)
{
    // An R00 file with record length $40 shows what a rename has to preserve: the extension, the
    // record length and the data. The host name and the name in the header both change.
    write_file(in("OLD.R00"), p00("OLD", b("RECORDS"), 0x40));
    write_file(in("TAKEN.P00"), p00("TAKEN", {}));
    write_file(in("raw"), b("R"));
    write_file(in("other"), b("O"));
    EXPECT_EQ(command(&unit8, "R:NEW=OLD"), "00, OK,00,00\r");
    EXPECT_FALSE(exists(in("OLD.R00")));
    EXPECT_EQ(read_file(in("NEW.R00")), p00("NEW", b("RECORDS"), 0x40));
    // The cases run in order on the same files. R:MOVED=RAW makes the file that S0:MOVED deletes
    // later, and S:NEW leaves TAKEN as the one P00 file, so "S0:*" counts 1.
    struct {
        const char *command;
        const char *reply;
    } cases[] = {
        {"R:TAKEN=NEW", "63, FILE EXISTS,00,00\r"},
        {"R:OTHER=RAW", "63, FILE EXISTS,00,00\r"},
        {"R:TAKEN=RAW", "63, FILE EXISTS,00,00\r"},
        {"R:X=MISSING", "62, FILE NOT FOUND,00,00\r"},
        {"R:X", "30,SYNTAX ERROR,00,00\r"},
        {"R:=RAW", "30,SYNTAX ERROR,00,00\r"},
        {"R:MOVED=RAW", "00, OK,00,00\r"},
        {"S:MISSING", "62, FILE NOT FOUND,00,00\r"},
        {"S:", "30,SYNTAX ERROR,00,00\r"},
        {"S:NEW", "01, FILES SCRATCHED,01,00\r"},
        // Patterns reach P00 files only; raw host files go by their names.
        {"S0:*", "01, FILES SCRATCHED,01,00\r"},
        {"S0:MOV*", "62, FILE NOT FOUND,00,00\r"},
        {"S0:MOVED", "01, FILES SCRATCHED,01,00\r"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(command(&unit8, c.command), c.reply);
    }
    EXPECT_FALSE(exists(in("moved")));
    // The raw file "other" has survived "S0:*", which took TAKEN.P00 alone.
    EXPECT_TRUE(exists(in("other")));
    EXPECT_FALSE(exists(in("TAKEN.P00")));
}

TEST_F(FsDevice, CommandChannelLimitAndMemoryRead)
{
    ASSERT_EQ(open(&unit8, "", 15), 0);
    // 4095 bytes fit into the command buffer and the next one is refused. The overflow then spoils
    // the whole command: flushing it gives error 32.
    for (int i = 0; i < 4095; i++) {
        ASSERT_EQ(fsdevice_write(&unit8, 'X', 15), 0);
    }
    EXPECT_EQ(fsdevice_write(&unit8, 'X', 15), 2);
    fsdevice_flush(&unit8, 15);
    EXPECT_EQ(error_channel(&unit8), "32,SYNTAX ERROR,00,00\r");
    // Memory read: the drive RAM's bytes come back on the error channel and
    // a carriage return ends them; one byte without a count, 256 for a count
    // of 0, none past the end of the address's page, a 13 as the count kept.
    const struct {
        std::string text;
        size_t bytes;
    } cases[] = {
        {std::string("M-R\x00\x00\x03", 6), 3},   {std::string("M-R\x00\x00", 5), 1},
        {std::string("M-R\x00\x00\r", 6), 1},     {std::string("M-R\x00\x00\x00\r", 7), 256},
        {std::string("M-R\x00\x00\r\r", 7), 13}, {std::string("M-R\xF0\x00\x20", 6), 16},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(command(&unit8, c.text), std::string(c.bytes, '\0') + "\r");
    }
}

TEST_F(FsDevice, OptionNamesTheUnitsDirectory)
{
    ASSERT_EQ(mkdir(in("games").c_str(), 0700), 0);
    ASSERT_EQ(cmdline_init(), 0);
    ASSERT_EQ(fsdevice_cmdline_options_init(), 0);
    std::vector<std::string> args = {"telk", "-fs9", in("games")};
    // The parser wants writable char pointers. They point into the strings of args, which must
    // stay unchanged for as long as argv is in use.
    std::vector<char *> argv;
    for (std::string &a : args) {
        argv.push_back(a.data());
    }
    int argc = static_cast<int>(argv.size());
    EXPECT_EQ(cmdline_parse(&argc, argv.data()), 0);
    cmdline_shutdown();
    const char *value = nullptr;
    ASSERT_EQ(resources_get_string("FSDevice9Dir", &value), 0);
    // The resource keeps the directory with a closing slash, while fsdevice_get_path gives it
    // without one.
    EXPECT_EQ(std::string(value), in("games") + "/");
    EXPECT_EQ(std::string(fsdevice_get_path(9)), in("games"));
    EXPECT_EQ(std::string(fsdevice_get_path(8)), dir);
    // A relative directory is made absolute when it is set.
    ASSERT_EQ(resources_set_string("FSDevice10Dir", "sub"), 0);
    char *cwd = getcwd(nullptr, 0);
    EXPECT_EQ(std::string(fsdevice_get_path(10)), std::string(cwd) + "/sub");
    free(cwd);
    fsdevice_set_directory(dir.c_str(), 12);  // refused: no such unit
    // Unit 8 is looked at to show that the refused call did not end up changing another unit.
    ASSERT_EQ(resources_get_string("FSDevice8Dir", &value), 0);
    EXPECT_EQ(std::string(value), dir);
}

// ---- end to end --------------------------------------------------------------------------------------

// The directory as unit 8 (its factory device) to the KERNAL's serial routines on the CPU.
class FsDeviceOnCpu : public FsDevice {
protected:
    void SetUp() override
    {
        // The base class sets the directory and the save forms first. The device type must be
        // chosen before attach_init, and the CPU comes last, when the drive is in place.
        FsDevice::SetUp();
        if (resources_get_type("FileSystemDevice8") < 0) {
            ASSERT_EQ(attach_resources_init(), 0);
        }
        ASSERT_EQ(resources_set_int("FileSystemDevice8", 1), 0);
        serial_device_init();
        attach_set_takers(nullptr, nullptr);
        attach_init();
        cpu.open();
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp: the CPU goes first, the directory's device last.
        cpu.close();
        attach_shutdown();
        serial_device_init();
        FsDevice::TearDown();
    }
    serial_cpu_test::kernal_cpu_t cpu;
};

TEST_F(FsDeviceOnCpu, DirectoryLoadAndSaveThroughTheKernal)
{
    ASSERT_STREQ(serial_device_get(8)->name, "FS Drive");
    // 900 bytes make 4 blocks, as three hold just 762. The first two bytes become the load address
    // $3000, leaving 898 bytes of program.
    bytes prg = storage_test::pattern(900, 3);
    prg[0] = 0x00;
    prg[1] = 0x30;
    write_file(in("hello"), prg);

    cpu.run(serial_cpu_test::LOAD, "$");
    // $90 is the KERNAL's status byte ST; $40 there means the load ran to the end of the file
    // without an error.
    EXPECT_EQ(c64mem_ram[0x90], 0x40);
    // LOAD uses up the two address bytes and stores the rest from $0401, so they are put back in
    // front to give the parser a complete listing.
    bytes listing = {0x01, 0x04};
    listing.insert(listing.end(), c64mem_ram + 0x0401, c64mem_ram + cpu.load_end());
    const std::vector<vdrive_test::listed_t> entries = vdrive_test::listing_entries(listing);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(vdrive_test::listed_name(entries[0]), "HELLO");
    EXPECT_EQ(entries[0].blocks, 4u);

    cpu.run(serial_cpu_test::LOAD, "HELLO");
    EXPECT_EQ(c64mem_ram[0x90], 0x40);
    EXPECT_EQ(cpu.load_end(), 0x3000u + 898);
    EXPECT_EQ(memcmp(c64mem_ram + 0x3000, prg.data() + 2, 898), 0);

    // SAVE"COPY",8 writes COPY.P00: the header, then the same program file.
    serial_cpu_test::kernal_cpu_t::save_range(0x3000, 0x3000 + 898);
    cpu.run(serial_cpu_test::SAVE, "COPY");
    EXPECT_EQ(c64mem_ram[0x90], 0);
    bytes expected = p00("COPY", prg);
    EXPECT_EQ(read_file(in("COPY.P00")), expected);
    EXPECT_EQ(error_channel(attach_get_vdrive(8)), "00, OK,00,00\r");

    // Again under the same name: refused, the file stays.
    serial_cpu_test::kernal_cpu_t::save_range(0x3000, 0x3010);
    cpu.run(serial_cpu_test::SAVE, "COPY");
    EXPECT_EQ(error_channel(attach_get_vdrive(8)), "63, FILE EXISTS,00,00\r");
    EXPECT_EQ(read_file(in("COPY.P00")), expected);

    cpu.run(serial_cpu_test::LOAD, "NONE");
    // Bit 1 of ST is the read timeout: the drive sent no byte for a file it could not find. Other
    // bits may be set with it, so only this one is tested.
    EXPECT_EQ(c64mem_ram[0x90] & 0x02, 0x02);
}

} // namespace
