// The tune player: PSID/RSID headers as the loader reads them, the driver's
// page search, the relocated driver against the driver linked at the same
// address, and whole runs of "telk -zund" on the test ROM kit whose SID
// stores (the "dump" sound device) show what init and play were given.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/resources.h"
#include "machine/c64mem.h"
#include "machine/mem.h"
#include "machine/psid.h"
#include "support/temp_dir.h"
#include "support/spawn.h"

// The driver as a relocatable o65 image. It is const, so each test that relocates it first makes
// its own copy.
extern const uint8_t psid_driver_o65[];
extern const size_t psid_driver_o65_size;

namespace fs = std::filesystem;

namespace {

// Stream buffer iterators keep white space and zero bytes, so binary files come back unchanged. A
// file that cannot be opened gives an empty string, which play() turns into an empty log or a run
// without stores.
std::string read_file(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream closes on return, so the bytes are in the file before the loader or a spawned program
// opens it.
void write_file(const fs::path &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> fixture(const char *name)
{
    const std::string s = read_file(fs::path(TELK_FIXTURE_DIR) / name);
    return std::vector<uint8_t>(s.begin(), s.end());
}

// The defaults describe a tune that loads: one song at $1000 with play at $1009, the entry points
// of psid_tune.bin. A test changes only the fields it is about, so a refusal can be traced to
// them.
struct header_t {
    const char *magic = "PSID";
    unsigned version = 2;
    unsigned load = 0x1000;
    unsigned init = 0x1000;
    unsigned play = 0x1009;
    unsigned songs = 1;
    unsigned start = 1;
    uint32_t speed = 0;
    unsigned flags = 0;
    unsigned start_page = 0;
    unsigned pages = 0;
    unsigned offset = 0;           // the data offset field; 0: the header's size
    std::string name = "Tune";
};

// Header fields are big-endian: $1009 is stored as $10, $09. Bits above 16 are dropped, and both
// bytes must already exist in the vector.
void put16(std::vector<uint8_t> &f, size_t at, unsigned v)
{
    f[at] = static_cast<uint8_t>(v >> 8);
    f[at + 1] = static_cast<uint8_t>(v);
}

// Builds a whole tune file, header first and data after it. It checks nothing, so that tests can
// write headers the loader has to refuse.
std::vector<uint8_t> psid_file(const header_t &h, const std::vector<uint8_t> &data)
{
    // A version 1 header has 118 bytes ($76) and version 2 has 124 ($7C). Any other version gets
    // the long form too, but its fields from byte 118 on stay zero.
    std::vector<uint8_t> f(h.version == 1 ? 118 : 124, 0);
    memcpy(f.data(), h.magic, 4);
    put16(f, 4, h.version);
    put16(f, 6, h.offset != 0 ? h.offset : static_cast<unsigned>(f.size()));
    put16(f, 8, h.load);
    put16(f, 10, h.init);
    put16(f, 12, h.play);
    put16(f, 14, h.songs);
    put16(f, 16, h.start);
    put16(f, 18, h.speed >> 16);
    put16(f, 20, h.speed & 0xFFFF);
    // A name of 32 characters fills the field up to the author at byte 54 and leaves no
    // terminating zero; longer names are cut.
    memcpy(&f[22], h.name.data(), std::min<size_t>(h.name.size(), 32));
    memcpy(&f[54], "Author", 6);
    memcpy(&f[86], "2026 Us", 7);
    if (h.version == 2) {
        put16(f, 118, h.flags);
        f[120] = static_cast<uint8_t>(h.start_page);
        f[121] = static_cast<uint8_t>(h.pages);
    }
    f.insert(f.end(), data.begin(), data.end());
    return f;
}

// Loads the bytes as a tune file; the result and what the log said.
int load_bytes(const std::vector<uint8_t> &bytes, std::string *log)
{
    // The directory goes away on return, but the loaded tune stays in the player's global state,
    // where the callers look at it through psid_tune().
    const test_support::temp_dir tmp("psid");
    const fs::path file = tmp.path() / "tune.sid";
    write_file(file, bytes);
    // Googletest allows one stdout capture at a time, so this one ends before the return and
    // callers can start their own.
    testing::internal::CaptureStdout();
    const int result = psid_load_file(file.c_str());
    *log = testing::internal::GetCapturedStdout();
    return result;
}

// ---- header --------------------------------------------------------------------------

TEST(PsidLoad, HeaderTable)
{
    const std::vector<uint8_t> tune = {0xEA, 0xEA, 0x60};
    // Each call starts from a fresh default header, so an edit never carries over into another
    // row.
    auto file = [&](auto edit, std::vector<uint8_t> data) {
        header_t h;
        edit(h);
        return psid_file(h, data);
    };
    // 100 bytes is shorter than even the version 1 header of 118.
    std::vector<uint8_t> short_header = file([](header_t &) {}, {});
    short_header.resize(100);
    // One byte apart, on either side of the size limit: 65,536 is refused as too much data, while
    // 65,535 gets past that check and fails later for want of driver space.
    std::vector<uint8_t> huge(65536, 0xEA);
    std::vector<uint8_t> nearly(65535, 0xEA);

    struct row_t {
        const char *what;
        std::vector<uint8_t> bytes;
        int result;
        const char *message;       // in the log, or null for none
    };
    // The end address is load + size - 1: $FF00 with $101 bytes ends at $10000 and is refused,
    // with $100 bytes it ends at $FFFF and loads. In the last row the first two data bytes give
    // $FFFE, low byte first, and the three left over end at $10000.
    const row_t rows[] = {
        {"v2", file([](header_t &) {}, tune), 0, nullptr},
        {"RSID like PSID", file([](header_t &h) { h.magic = "RSID"; }, tune), 0, nullptr},
        {"v1", file([](header_t &h) { h.version = 1; }, tune), 0, nullptr},
        {"bad magic", file([](header_t &h) { h.magic = "PSIX"; }, tune), -1, nullptr},
        {"version 3", file([](header_t &h) { h.version = 3; }, tune), -1, "Unknown PSID version number: 3."},
        {"short header", short_header, -1, "Reading PSID header."},
        {"MUS", file([](header_t &h) { h.flags = 1; }, tune), -1, "SIDPLAYER MUS files not supported."},
        {"load address missing", file([](header_t &h) { h.load = 0; }, {0x00}), -1, "Reading PSID load address."},
        {"65,536 bytes", file([](header_t &) {}, huge), -1,
         "More than 64K PSID data."},
        {"65,535 bytes fill memory", file([](header_t &h) { h.load = 0x0001; }, nearly), -1,
         "No space for driver."},
        {"no room", file([](header_t &h) { h.load = 0x0400; }, std::vector<uint8_t>(0xFC00)), -1,
         "No space for driver."},
        {"header says none", file([](header_t &h) { h.start_page = 0xFF; }, tune), -1, "No space for driver."},
        {"v2 offset of a v1 header", file([](header_t &h) { h.offset = 0x76; }, tune), -1,
         "PSID data offset $0076 does not match the version 2 header size $007C."},
        {"v1 offset of a v2 header", file([](header_t &h) { h.version = 1; h.offset = 0x7C; }, tune), -1,
         "PSID data offset $007C does not match the version 1 header size $0076."},
        {"65,535 songs", file([](header_t &h) { h.songs = 65535; }, tune), -1,
         "PSID song count 65535 is more than 256."},
        {"257 songs", file([](header_t &h) { h.songs = 257; }, tune), -1, "PSID song count 257 is more than 256."},
        {"data past $FFFF", file([](header_t &h) { h.load = h.init = 0xFF00; }, std::vector<uint8_t>(0x101)), -1,
         "PSID data $FF00-$10000 runs past $FFFF."},
        {"data up to $FFFF", file([](header_t &h) { h.load = h.init = 0xFF00; }, std::vector<uint8_t>(0x100)), 0,
         nullptr},
        {"load address from the data, past $FFFF", file([](header_t &h) { h.load = 0; }, {0xFE, 0xFF, 1, 2, 3}), -1,
         "PSID data $FFFE-$10000 runs past $FFFF."},
    };
    for (const row_t &row : rows) {
        std::string log;
        EXPECT_EQ(load_bytes(row.bytes, &log), row.result) << row.what;
        // A null message means the log holds no error at all. That includes the bad magic, which
        // is refused silently.
        if (row.message != nullptr) {
            EXPECT_NE(log.find(std::string("Zund: Error - ") + row.message), std::string::npos) << row.what << log;
        } else {
            EXPECT_EQ(log.find("Error"), std::string::npos) << row.what << log;
        }
        // A refused file must leave no tune behind, not even the one an earlier row loaded: "bad
        // magic" comes right after a version 1 file that loads.
        EXPECT_EQ(psid_tune() != nullptr, row.result == 0) << row.what;
    }
}

// A start song outside the songs becomes 1 and a song count of 0 becomes 1. Both only warn and the
// load succeeds, unlike a count above 256, which HeaderTable expects to be refused.
TEST(PsidLoad, SongCountAndStartSongOutsideTheSongs)
{
    struct {
        const char *what;
        unsigned songs, start;
        unsigned want_songs, want_start;
        const char *warning;     // null: none
    } rows[] = {
        {"in range", 3, 3, 3, 3, nullptr},
        {"start song 0", 3, 0, 3, 1, "PSID start song 0 out of range 1-3: starting with song 1."},
        {"start song above the songs", 3, 200, 3, 1, "PSID start song 200 out of range 1-3: starting with song 1."},
        {"no songs", 0, 1, 1, 1, "PSID song count 0: playing it as one song."},
        {"256 songs", 256, 256, 256, 256, nullptr},
    };
    for (const auto &row : rows) {
        header_t h;
        h.songs = row.songs;
        h.start = row.start;
        std::string log;
        ASSERT_EQ(load_bytes(psid_file(h, {0x60}), &log), 0) << row.what << log;
        EXPECT_EQ(psid_tune()->songs, row.want_songs) << row.what;
        EXPECT_EQ(psid_tune()->start_song, row.want_start) << row.what;
        if (row.warning != nullptr) {
            EXPECT_NE(log.find(std::string("Zund: Warning - ") + row.warning), std::string::npos) << row.what << log;
        } else {
            EXPECT_EQ(log.find("Warning"), std::string::npos) << row.what << log;
        }
        int start = 0;
        EXPECT_EQ(psid_get_tune_counts(&start), static_cast<int>(row.want_songs));
        EXPECT_EQ(start, static_cast<int>(row.want_start));
        // -1 unloads the tune, so the next row does not start with this one.
        psid_set_tune(-1);
    }
}

TEST(PsidLoad, FieldsTextsAndLoadAddressFromData)
{
    // With a load address of 0 the first two data bytes supply it, low byte first: $00, $20 gives
    // $2000, and three of the five bytes remain as data. An init address of 0 then takes the load
    // address.
    header_t h;
    h.version = 1;
    h.load = 0;
    h.init = 0;
    h.play = 0x2003;
    h.songs = 7;
    h.start = 3;
    h.speed = 0x80000001;
    h.name = std::string(32, 'N');
    std::string log;
    ASSERT_EQ(load_bytes(psid_file(h, {0x00, 0x20, 0xA9, 0x01, 0x60}), &log), 0) << log;
    const psid_t *t = psid_tune();
    // The first two data bytes are the load address and are not loaded.
    EXPECT_EQ(t->load_addr, 0x2000);
    EXPECT_EQ(t->init_addr, 0x2000);
    EXPECT_EQ(t->data_size, 3);
    EXPECT_EQ(t->data[0], 0xA9);
    EXPECT_EQ(t->play_addr, 0x2003);
    EXPECT_EQ(t->songs, 7);
    EXPECT_EQ(t->start_song, 3);
    EXPECT_EQ(t->speed, 0x80000001u);
    // The header's 32 characters have no terminator; the loader keeps 31 so that the text ends in
    // a zero.
    EXPECT_EQ(strlen(t->name), 31u);
    EXPECT_STREQ(t->author, "Author");
    EXPECT_EQ(t->flags, 0);
    EXPECT_EQ(t->start_page, 0x21);      // the longest run: $2100-$7FFF
    psid_set_tune(-1);
    EXPECT_EQ(psid_tune(), nullptr);
}

// ---- page search -------------------------------------------------------------------

TEST(PsidLoad, DriverPageSearch)
{
    // The first four numbers go into the search, the last two are the page and page count it must
    // give back. A header page of 0 leaves the choice to the search.
    struct row_t {
        const char *what;
        unsigned load, size, header_page, header_pages;
        unsigned page, pages;
    };
    // Only $0400-$7FFF, $8100-$9FFF and $C000-$CFFF count as room. In the first row the 32 pages
    // from $A000 and the 32 from $E000 are free of the tune, yet the 16 at $C000 win. A header
    // page that cannot be used falls back to the search: with the tune on $1000-$1FFF that is $20
    // to $7F, $60 pages. Page $FF with 0 pages means no room.
    const row_t rows[] = {
        {"$0800-$9FFF: the 16 pages at $C000 beat the 4 at $0400", 0x0800, 0x9800, 0, 0, 0xC0, 16},
        {"$C000-$CFFF: $0400 up to the hook page", 0xC000, 0x1000, 0, 0, 0x04, 0x7C},
        {"$1400-$9FFF: two runs of 16, the lower wins", 0x1400, 0x8C00, 0, 0, 0x04, 16},
        {"$1000-$7FFF: after the hook page, never $8000", 0x1000, 0x7000, 0, 0, 0x81, 31},
        {"$1000 small: the long run below the hook page", 0x1000, 0x100, 0, 0, 0x11, 0x6F},
        {"data wrapping past $FFFF takes pages from $0000", 0xF000, 0x2000, 0, 0, 0x10, 0x70},
        {"all memory taken", 0x0400, 0xFC00, 0, 0, 0xFF, 0},
        {"header page kept", 0x1000, 0x1000, 0xC0, 4, 0xC0, 4},
        {"header page on the tune", 0x1000, 0x1000, 0x10, 4, 0x20, 0x60},
        {"header page under I/O", 0x1000, 0x1000, 0xD0, 4, 0x20, 0x60},
        {"header page on the stack", 0x1000, 0x1000, 0x01, 4, 0x20, 0x60},
        {"header page running into the hook", 0x1000, 0x1000, 0x7F, 4, 0x20, 0x60},
        {"header page $FF: no room, as the header says", 0x1000, 0x1000, 0xFF, 0, 0xFF, 0},
    };
    for (const row_t &row : rows) {
        // No row expects page 0, so a search that writes nothing back fails.
        uint8_t page = 0;
        uint8_t pages = 0;
        psid_find_driver_page(static_cast<uint16_t>(row.load), static_cast<uint16_t>(row.size),
                              static_cast<uint8_t>(row.header_page), static_cast<uint8_t>(row.header_pages), &page,
                              &pages);
        EXPECT_EQ(page, row.page) << row.what;
        EXPECT_EQ(pages, row.pages) << row.what;
    }
}

// ---- relocation --------------------------------------------------------------------

TEST(PsidDriver, RelocatedDriverMatchesTheDriverLinkedThere)
{
    for (const char *addr : {"0400", "1000", "8100", "C000", "E700"}) {
        // A fresh copy for each address, because relocation needs writable bytes and has to start
        // from the unrelocated image.
        std::vector<uint8_t> work(psid_driver_o65, psid_driver_o65 + psid_driver_o65_size);
        uint8_t *text = work.data();
        size_t size = work.size();
        // Pointer and size are passed by address. Afterwards they describe the bare driver code,
        // which can be compared byte for byte with the linked file.
        ASSERT_EQ(psid_o65_relocate(&text, &size, static_cast<uint16_t>(std::stoul(addr, nullptr, 16))), 1);
        const std::vector<uint8_t> linked = fixture((std::string("psiddrv_") + addr + ".bin").c_str());
        ASSERT_EQ(size, linked.size()) << addr;
        EXPECT_TRUE(std::equal(linked.begin(), linked.end(), text)) << addr;
        // Driver growth past this size fails here even when the linked files grow with it.
        EXPECT_LE(size, 283u);
    }
}

TEST(PsidDriver, RelocatorRefusesWhatItCannotUse)
{
    const std::vector<uint8_t> good(psid_driver_o65, psid_driver_o65 + psid_driver_o65_size);
    // The image is taken by value, so the relocator may write into it without spoiling the next
    // case. A return of 0 is a refusal, 1 a success.
    auto relocate = [](std::vector<uint8_t> image) {
        uint8_t *p = image.data();
        size_t size = image.size();
        return psid_o65_relocate(&p, &size, 0xC000);
    };
    std::vector<uint8_t> bad_magic = good;
    bad_magic[2] = 'x';
    std::vector<uint8_t> paged = good;
    paged[7] |= 0x40;              // pagewise relocation
    std::vector<uint8_t> wide = good;
    wide[7] |= 0x20;               // 32-bit sizes
    EXPECT_EQ(relocate(bad_magic), 0);
    EXPECT_EQ(relocate(paged), 0);
    EXPECT_EQ(relocate(wide), 0);
    // Every truncation is refused without reading past the end.
    for (size_t n = 0; n < good.size() - 4; n++) {
        // The first image is empty and its data pointer may be null, so the size has to be checked
        // before the magic is read.
        EXPECT_EQ(relocate(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(n))), 0) << n;
    }
}

// ---- installing and choosing a song ------------------------------------------------

TEST(PsidDriver, InstalledWithItsBlockHookAndChosenSong)
{
    // PSIDTune is set through the resources below, so they must be registered and given their
    // defaults before the tune is installed.
    ASSERT_EQ(resources_init("C64"), 0);
    ASSERT_EQ(psid_resources_init(), 0);
    ASSERT_EQ(resources_set_defaults(), 0);
    header_t h;
    h.songs = 5;
    h.start = 2;
    h.speed = 0x12345678;
    // A usable page in the header fixes the driver at $C000, where the linked copy to compare with
    // exists. The driver is larger than one page, hence two.
    h.start_page = 0xC0;
    h.pages = 2;
    const std::vector<uint8_t> tune = fixture("psid_tune.bin");
    std::string log;
    ASSERT_EQ(load_bytes(psid_file(h, tune), &log), 0) << log;

    psid_init_driver();
    const std::vector<uint8_t> linked = fixture("psiddrv_C000.bin");
    // The driver as linked at $C000, with the parameter block filled in.
    std::vector<uint8_t> expected = linked;
    // The block starts at offset 12: song 0 for none chosen yet, 5 songs, $1000 twice for load and
    // init, $1009 for play, then the speed bits $12345678. Words are stored low byte first, unlike
    // in the file's header.
    const uint8_t block[] = {0, 5, 0x00, 0x10, 0x00, 0x10, 0x09, 0x10, 0x78, 0x56, 0x34, 0x12, 1};
    std::copy(std::begin(block), std::end(block), expected.begin() + 12);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), c64mem_ram + 0xC000));
    EXPECT_TRUE(std::equal(tune.begin(), tune.end(), c64mem_ram + 0x1000));

    // Nine distinct values, so a byte saved in the wrong place shows. The hook keeps them at
    // driver offsets 3 to 11, right before the parameter block.
    const uint8_t cart[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::copy(std::begin(cart), std::end(cart), c64mem_ram + 0x8000);
    testing::internal::CaptureStdout();
    psid_init_tune();
    // The hook keeps what lay at $8000-$8008 and points the KERNAL at $C000.
    EXPECT_TRUE(std::equal(std::begin(cart), std::end(cart), c64mem_ram + 0xC003));
    // The first word is the cold start vector, $C000 with the low byte first. At reset the KERNAL
    // jumps through it only if the five bytes from $8004 are its cartridge signature, which is why
    // both are written.
    const uint8_t hook[] = {0x00, 0xC0, 0x00, 0x00, 0xC3, 0xC2, 0xCD, 0x38, 0x30};
    EXPECT_TRUE(std::equal(std::begin(hook), std::end(hook), c64mem_ram + 0x8000));
    // Songs count from 1 in the block, with 0 for none; the A register given to init counts from
    // 0.
    EXPECT_EQ(c64mem_ram[0xC000 + 12], 2);          // the start song

    // The tune menu's choice restarts with that song.
    ASSERT_EQ(resources_set_int("PSIDTune", 4), 0);
    psid_init_tune();
    EXPECT_EQ(c64mem_ram[0xC000 + 12], 4);
    int start = 0;
    EXPECT_EQ(psid_get_tune_counts(&start), 5);
    // The menu's choice does not change the reported start song, which remains the header's.
    EXPECT_EQ(start, 2);

    // A power-up refills RAM; the driver and tune go back before the hook.
    memset(c64mem_ram, 0xFF, 0x10000);
    // The reinstall has to come first: psid_init_tune() writes the song number into the driver's
    // block, and without the driver in RAM it would write into the $FF fill.
    psid_reinstall();
    psid_init_tune();
    EXPECT_TRUE(std::equal(linked.begin(), linked.begin() + 3, c64mem_ram + 0xC000));
    // Offsets 3 to 25 are left out of the comparison, since the bytes saved from $8000 and the
    // parameter block lie there and differ from the linked file.
    EXPECT_TRUE(std::equal(linked.begin() + 26, linked.end(), c64mem_ram + 0xC000 + 26));
    EXPECT_TRUE(std::equal(tune.begin(), tune.end(), c64mem_ram + 0x1000));
    EXPECT_EQ(c64mem_ram[0xC000 + 12], 4);
    // The count starts at 1 after psid_init_tune() and goes up by one per call; without a tune it
    // stays 0, as checked at the end.
    EXPECT_EQ(psid_frame_tick(), 1u);
    EXPECT_EQ(psid_frame_tick(), 2u);

    // -1 drops the menu's choice, so the header's start song 2 is used again.
    ASSERT_EQ(resources_set_int("PSIDTune", -1), 0);
    psid_init_tune();
    EXPECT_EQ(c64mem_ram[0xC000 + 12], 2);
    // Ends the capture begun before the first psid_init_tune(); its text is not checked.
    testing::internal::GetCapturedStdout();
    psid_set_tune(-1);
    EXPECT_EQ(psid_get_tune_counts(&start), 0);
    EXPECT_EQ(psid_frame_tick(), 0u);
    resources_shutdown();
}

// ---- whole runs ----------------------------------------------------------------------

struct store_t {
    // Cycles since the start of the dump, summed by play() from the distances between stores.
    uint64_t clock;
    int reg;
    int value;
};

struct run_t {
    int status = -1;
    std::string log;
    std::vector<store_t> stores;

    // Values stored into register reg, in order.
    std::vector<int> values(int reg) const
    {
        std::vector<int> v;
        for (const store_t &s : stores) {
            if (s.reg == reg) {
                v.push_back(s.value);
            }
        }
        return v;
    }
    // Clocks between the stores into reg, from its second store on.
    std::vector<uint64_t> periods(int reg) const
    {
        // A register stored n times gives n - 1 periods. A flag marks the first store, because 0
        // is also a possible clock.
        std::vector<uint64_t> p;
        uint64_t last = 0;
        bool seen = false;
        for (const store_t &s : stores) {
            if (s.reg == reg) {
                if (seen) {
                    p.push_back(s.clock - last);
                }
                last = s.clock;
                seen = true;
            }
        }
        return p;
    }
};

// Runs "telk -zund" on the tune for a while (warp: the dump device has no
// buffer to pace it) and stops it as a user would.
run_t play(const std::vector<uint8_t> &tune, std::vector<std::string> options, int ms = 2500)
{
    // Log and dump are read into the result before the temporary directory is removed on return.
    run_t run;
    const test_support::temp_dir tmp("psidrun");
    const fs::path dir = tmp.path();
    const fs::path fixtures(TELK_FIXTURE_DIR);
    fs::copy_file(fixtures / "testkernal.bin", dir / "kernal");
    fs::copy_file(fixtures / "testbasic.bin", dir / "basic");
    fs::copy_file(fixtures / "testchargen.bin", dir / "chargen");
    write_file(dir / "tune.sid", tune);
    const fs::path log = dir / "log.txt";
    const fs::path dump = dir / "stores.txt";

    // The options stand before -zund and the tune's name, so they are in force when the tune is
    // loaded.
    std::vector<std::string> args = {TELK_PROGRAM, "-directory", dir.string(), "-sounddev", "dump",
                                     "-soundarg", dump.string()};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("-zund");
    args.push_back((dir / "tune.sid").string());
    const pid_t pid = test_support::spawn_program(args, log);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    // A program that has already exited, as with a bad option, is still unreaped, so the signal
    // does no harm and its own exit status is kept.
    kill(pid, SIGTERM);
    // Polls for up to 300 times 100 ms, 30 seconds, then kills the program. The status then says
    // it died by a signal, and tests that ask for WIFEXITED fail instead of hanging.
    for (int waited = 0; waited < 300; waited++) {
        if (waitpid(pid, &run.status, WNOHANG) == pid) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (waited == 299) {
            kill(pid, SIGKILL);
            waitpid(pid, &run.status, 0);
        }
    }
    run.log = read_file(log);
    std::istringstream in(read_file(dump));
    std::string line;
    uint64_t clock = 0;
    while (std::getline(in, line)) {
        unsigned long cycles = 0;
        int reg = 0;
        int value = 0;
        // The first number is the distance in cycles from the store before, so the clock is a
        // running sum. Lines without three numbers are skipped.
        if (sscanf(line.c_str(), "%lu %d %d", &cycles, &reg, &value) == 3) {
            clock += cycles;
            run.stores.push_back({clock, reg, value});
        }
    }
    return run;
}

// Cycles per line times lines per frame: 19,656 for PAL and 17,095 for NTSC.
constexpr uint64_t PAL_FRAME = 63 * 312;
constexpr uint64_t NTSC_FRAME = 65 * 263;
// A CIA timer counts from its latch down through 0, so a period is one cycle longer than the
// latch: $4025 gives 16,422.
constexpr uint64_t PAL_TIMER = 0x4025 + 1;
constexpr uint64_t NTSC_TIMER = 0x4295 + 1;

// Every play call came one period after the one before, give or take the
// cycles an interrupt waits behind a bad line, and on average exactly.
void expect_period(const run_t &run, int reg, uint64_t period, const char *what)
{
    constexpr double jitter = 50.0;
    const std::vector<uint64_t> p = run.periods(reg);
    // Ten periods need eleven stores. This also keeps the division below from dividing by zero.
    ASSERT_GE(p.size(), 10u) << what << "\n" << run.log;
    uint64_t sum = 0;
    for (uint64_t d : p) {
        EXPECT_NEAR(static_cast<double>(d), static_cast<double>(period), jitter) << what;
        sum += d;
    }
    // The sum is just the last clock minus the first, so only the delays at the two ends remain in
    // it. The allowed error shrinks with the count: 6 cycles for 10 periods, 1.5 for 100. That
    // exposes a slightly wrong timer value, which the limit of 50 for each period would let
    // through.
    const double mean = static_cast<double>(sum) / static_cast<double>(p.size());
    EXPECT_NEAR(mean, static_cast<double>(period), jitter / static_cast<double>(p.size()) + 1.0)
        << what << " over " << p.size();
}

TEST(PsidPlay, SongsSpeedAndVideoStandard)
{
    const std::vector<uint8_t> tune = fixture("psid_tune.bin");
    struct row_t {
        const char *what;
        header_t header;
        std::vector<std::string> options;
        int index;                 // A given to init
        uint64_t period;           // clocks between play calls
    };
    header_t three;
    three.songs = 3;
    three.start = 2;
    header_t cia = three;
    // Speed bit n belongs to song n + 1: bit 2 is set, so song 3 runs on the timer and songs 1 and
    // 2 on the raster.
    cia.speed = 0x4;               // song 3 on the timer
    header_t ntsc = three;
    // Bits 2 and 3 of the flags hold the video standard, 2 for NTSC and 1 for PAL.
    ntsc.flags = 2 << 2;
    header_t forty;
    forty.songs = 40;
    forty.speed = 0x80000000;      // songs 32 to 40 on the timer
    header_t many;
    many.songs = 256;
    // The index is the song less one, so song 256 just fits into A as 255. Songs past 32 share the
    // last speed bit. Song 4 of 3 falls back to start song 2, whose speed bit is clear, hence the
    // frame period. With -keepenv the machine keeps its own standard instead of the header's.
    const row_t rows[] = {
        {"start song on the raster", three, {}, 1, PAL_FRAME},
        {"-tune 3 on CIA 1", cia, {"-tune", "3"}, 2, PAL_TIMER},
        {"out of range: the start song", cia, {"-tune", "4"}, 1, PAL_FRAME},
        {"NTSC header", ntsc, {}, 1, NTSC_FRAME},
        {"NTSC header kept out", ntsc, {"-keepenv"}, 1, PAL_FRAME},
        {"-ntsc with keepenv on CIA", cia, {"-ntsc", "-keepenv", "-tune", "3"}, 2, NTSC_TIMER},
        {"song 40 uses speed bit 31", forty, {"-tune", "40"}, 39, PAL_TIMER},
        {"song 256 of 256", many, {"-tune", "256"}, 255, PAL_FRAME},
    };
    for (const row_t &row : rows) {
        const run_t run = play(psid_file(row.header, tune), row.options);
        // A clean answer to SIGTERM counts as an exit; a crash or the SIGKILL after the timeout
        // does not.
        ASSERT_TRUE(WIFEXITED(run.status)) << row.what << "\n" << run.log;
        EXPECT_EQ(run.log.find("Sanitizer"), std::string::npos) << run.log;
        // Comparing the whole list also proves that there was exactly one store, so init ran once.
        // The same holds for registers 0 and 5 below.
        EXPECT_EQ(run.values(24), std::vector<int>{15}) << row.what;      // volume
        EXPECT_EQ(run.values(0), std::vector<int>{row.index}) << row.what << "\n" << run.log;
        // The tune stores the CPU port it finds during init. $36 switches BASIC out and leaves the
        // KERNAL in, enough for a routine at $1000.
        EXPECT_EQ(run.values(5), std::vector<int>{0x36}) << row.what;
        // The tune's play routine stores a running count, so a lost or doubled call breaks the
        // sequence. The count is one byte: the 256th call stores 0.
        const std::vector<int> counts = run.values(1);
        for (size_t i = 0; i < counts.size(); i++) {
            EXPECT_EQ(counts[i], static_cast<int>((i + 1) & 0xFF)) << row.what;
        }
        expect_period(run, 1, row.period, row.what);
        if (std::string(row.what).rfind("out of range", 0) == 0) {
            EXPECT_NE(run.log.find("Zund: Warning - Tune out of range."), std::string::npos) << run.log;
        }
    }
}

// A header whose start song is 0 plays song 1 just as "-tune 1" does, store
// for store and cycle for cycle.
TEST(PsidPlay, StartSongZeroPlaysExactlyLikeTuneOne)
{
    header_t h;
    h.songs = 3;
    h.start = 0;
    const std::vector<uint8_t> file = psid_file(h, fixture("psid_tune.bin"));
    const run_t by_header = play(file, {}, 1500);
    const run_t by_option = play(file, {"-tune", "1"}, 1500);
    EXPECT_EQ(by_header.values(0), std::vector<int>{0}) << by_header.log;
    // Both runs are stopped by the wall clock and differ in length, so only the part they share is
    // compared. The minimum of 50 stores keeps the comparison from passing on almost nothing.
    const size_t n = std::min(by_header.stores.size(), by_option.stores.size());
    ASSERT_GE(n, 50u) << by_header.log << by_option.log;
    for (size_t i = 0; i < n; i++) {
        const store_t &a = by_header.stores[i];
        const store_t &b = by_option.stores[i];
        ASSERT_TRUE(a.clock == b.clock && a.reg == b.reg && a.value == b.value)
            << "store " << i << ": " << a.clock << " " << a.reg << " " << a.value << " against " << b.clock << " "
            << b.reg << " " << b.value;
    }
}

TEST(PsidPlay, TuneOptionTakesOnlyANumber)
{
    header_t h;
    h.songs = 3;
    const std::vector<uint8_t> file = psid_file(h, fixture("psid_tune.bin"));
    // "2x" begins with a valid number, so the option must look at the whole argument.
    for (const char *bad : {"abc", "2x", ""}) {
        const run_t run = play(file, {"-tune", bad}, 700);
        // An exit status keeps only eight bits, so an exit code of -1 arrives as 255.
        EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 255) << bad << "\n" << run.log;
        EXPECT_NE(run.log.find(std::string("Argument '") + bad + "' not valid for option `-tune'."), std::string::npos)
            << run.log;
        EXPECT_TRUE(run.stores.empty()) << bad;
    }
}

TEST(PsidPlay, CpuPortForRoutinesUnderTheKernal)
{
    const std::vector<uint8_t> tune = fixture("psid_tune.bin");
    // The same bytes as at $1000, now under the KERNAL ROM, with play again nine bytes after init.
    // The CPU port must be $35 here, which switches the KERNAL out but keeps the I/O area visible
    // for the SID.
    header_t high;
    high.load = high.init = 0xE000;
    high.play = 0xE009;
    const run_t run = play(psid_file(high, tune), {});
    EXPECT_EQ(run.values(5), std::vector<int>{0x35}) << run.log;
    // Register 6 receives the port seen by play, which must be $35 on each call and not just
    // during init.
    const std::vector<int> ports = run.values(6);
    ASSERT_GE(ports.size(), 3u) << run.log;
    for (int p : ports) {
        EXPECT_EQ(p, 0x35);
    }
    // Nothing of this tune lies below $8000, so the page search takes its longest run, which
    // starts at $0400.
    EXPECT_NE(run.log.find("Driver=$0400, Image=$E000-$E015, Init=$E000, Play=$E009"), std::string::npos)
        << run.log;
}

TEST(PsidPlay, NoPlayAddressRunsTheTunesOwnInterruptOnTheTimer)
{
    header_t own;
    // Without a play address the driver has nothing to call, and the tune's init has to set up the
    // interrupt itself.
    own.play = 0;
    const run_t run = play(psid_file(own, fixture("psid_own_irq.bin")), {"-console"});
    EXPECT_EQ(run.values(0), std::vector<int>{0});
    // The speed field is 0, which would mean the raster for a tune with a play address; here the
    // calls follow the timer.
    expect_period(run, 1, PAL_TIMER, "own interrupt");
    EXPECT_NE(run.log.find("Zund: Using custom (VICII ?) interrupt"), std::string::npos) << run.log;
}

TEST(PsidPlay, ConsoleAndDisplayReports)
{
    header_t h;
    h.songs = 3;
    h.start = 2;
    // PAL in bits 2 and 3, and 2 for the 8580 in bits 4 and 5, both reported in the lines below.
    h.flags = (1 << 2) | (2 << 4);
    h.name = "Our Tune";
    const std::vector<uint8_t> file = psid_file(h, fixture("psid_tune.bin"));
    const run_t console = play(file, {"-console"}, 1500);
    for (const char *line : {"Zund:    Title: Our Tune", "Zund:   Author: Author", "Zund: Released: 2026 Us",
                             "Zund: Using PAL sync", "Zund: SID model: 8580  (Using 8580)",
                             "Zund: Using VICII interrupt", "Zund: Playing tune 2 out of 3 (default=2)",
                             "Zund: Driver=$1100, Image=$1000-$1015, Init=$1000, Play=$1009"}) {
        EXPECT_NE(console.log.find(line), std::string::npos) << line << "\n" << console.log;
    }
    // Song 3 is chosen so that the playing tune and the default tune 2 differ and cannot be mixed
    // up. Without -console the report has other wording.
    const run_t shown = play(file, {"-tune", "3"}, 1500);
    for (const char *line : {"Name: Our Tune", "Author: Author", "Copyright: 2026 Us", "Using PAL sync",
                             "Using MOS8580 emulation", "Using VICII interrupt", "Playing tune: 3",
                             "Default tune: 2", "Number of tunes: 3"}) {
        EXPECT_NE(shown.log.find(line), std::string::npos) << line << "\n" << shown.log;
    }
}

} // namespace
