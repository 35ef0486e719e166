// Snapshot container: file and module layout, typed little-endian fields,
// module lookup by exact name, bounded reads, hostile sizes, atomic saves
// and a seeded mutation run over the reader.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <random>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "core/archdep.h"
#include "core/snapshot.h"
#include "core/zfile.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"

namespace {

using bytes = std::vector<uint8_t>;

class SnapshotTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.made());
        dir = tmp.path();
    }
    void TearDown() override
    {
        archdep_shutdown();  // removes the private temporary directory
    }
    std::string path(const char *name) const { return dir + "/" + name; }
    std::vector<std::string> list_dir() const
    {
        std::vector<std::string> names;
        DIR *d = opendir(dir.c_str());
        if (d == nullptr) {
            return names;
        }
        while (dirent *e = readdir(d)) {
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) {
                names.push_back(e->d_name);
            }
        }
        closedir(d);
        return names;
    }
    test_support::temp_dir tmp{"snap"};
    std::string dir;
};

bytes read_all(const std::string &p)
{
    bytes out;
    FILE *f = fopen(p.c_str(), "rb");
    if (f == nullptr) {
        return out;
    }
    int c;
    while ((c = getc(f)) != EOF) {
        out.push_back(static_cast<uint8_t>(c));
    }
    fclose(f);
    return out;
}

void write_all(const std::string &p, const bytes &data)
{
    FILE *f = fopen(p.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!data.empty()) {
        fwrite(data.data(), 1, data.size(), f);
    }
    fclose(f);
}

// A file header and hand-made modules, for layouts the writer never makes.
bytes file_header(const char *machine = "C64")
{
    bytes b(SNAPSHOT_MAGIC_STRING, SNAPSHOT_MAGIC_STRING + 18);
    b.push_back(0x1a);
    b.push_back(1);
    b.push_back(0);
    for (size_t i = 0; i < 16; i++) {
        b.push_back(i < strlen(machine) ? static_cast<uint8_t>(machine[i]) : 0);
    }
    return b;
}

void add_module(bytes &b, const char *name, uint32_t stored_size, const bytes &data, uint8_t major = 1)
{
    for (size_t i = 0; i < 16; i++) {
        b.push_back(i < strlen(name) ? static_cast<uint8_t>(name[i]) : 0);
    }
    b.push_back(major);
    b.push_back(0);
    for (int i = 0; i < 4; i++) {
        b.push_back(static_cast<uint8_t>(stored_size >> (8 * i)));
    }
    b.insert(b.end(), data.begin(), data.end());
}

void add_module(bytes &b, const char *name, const bytes &data, uint8_t major = 1)
{
    add_module(b, name, static_cast<uint32_t>(22 + data.size()), data, major);
}

// 1 when the module can be opened; its major version in *major.
int has_module(snapshot_t *s, const char *name, uint8_t *major = nullptr)
{
    uint8_t ma = 0;
    uint8_t mi = 0;
    snapshot_module_t *m = snapshot_module_open(s, name, &ma, &mi);
    if (m == nullptr) {
        return 0;
    }
    if (major != nullptr) {
        *major = ma;
    }
    snapshot_module_close(m);
    return 1;
}

TEST_F(SnapshotTest, RoundTripOfEveryFieldType)
{
    const uint16_t words[3] = {0x1234, 0xffff, 0x0001};
    const uint32_t dwords[2] = {0xdeadbeef, 0x00000080};
    const uint8_t data[5] = {1, 2, 3, 0xfe, 0xff};

    std::string p = path("all.tsf");
    snapshot_t *s = snapshot_create(p.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    snapshot_module_t *m = snapshot_module_create(s, "FIELDS", 2, 7);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(snapshot_module_write_byte(m, 0xa5), 0);
    EXPECT_EQ(snapshot_module_write_word(m, 0xbeef), 0);
    EXPECT_EQ(snapshot_module_write_dword(m, 0x80402010), 0);
    EXPECT_EQ(snapshot_module_write_byte_array(m, data, 5), 0);
    EXPECT_EQ(snapshot_module_write_word_array(m, words, 3), 0);
    EXPECT_EQ(snapshot_module_write_dword_array(m, dwords, 2), 0);
    EXPECT_EQ(snapshot_module_write_byte(m, 0xf0), 0);       // into int
    EXPECT_EQ(snapshot_module_write_word(m, 0xfedc), 0);     // into int
    EXPECT_EQ(snapshot_module_write_dword(m, 0xffffffff), 0); // into int
    EXPECT_EQ(snapshot_module_write_dword(m, 0x87654321), 0); // into uint
    EXPECT_EQ(snapshot_module_write_dword(m, 0xfffffffe), 0); // into ulong
    EXPECT_EQ(snapshot_module_close(m), 0);
    m = snapshot_module_create(s, "EMPTY", 1, 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(snapshot_module_close(m), 0);
    EXPECT_EQ(snapshot_close(s), 0);

    // The layout on disk, byte for byte.
    bytes expected = file_header();
    add_module(expected, "FIELDS",
               {0xa5, 0xef, 0xbe, 0x10, 0x20, 0x40, 0x80, 1, 2, 3, 0xfe, 0xff, 0x34, 0x12, 0xff, 0xff, 0x01,
                0x00, 0xef, 0xbe, 0xad, 0xde, 0x80, 0, 0, 0, 0xf0, 0xdc, 0xfe, 0xff, 0xff, 0xff, 0xff, 0x21,
                0x43, 0x65, 0x87, 0xfe, 0xff, 0xff, 0xff},
               2);
    expected[37 + 17] = 7;
    add_module(expected, "EMPTY", {});
    EXPECT_EQ(read_all(p), expected);
    EXPECT_EQ(list_dir(), std::vector<std::string>{"all.tsf"});

    uint8_t major = 0;
    uint8_t minor = 9;
    s = snapshot_open(p.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 0);
    // Modules may be read in any order.
    uint8_t ma = 0;
    uint8_t mi = 0;
    m = snapshot_module_open(s, "EMPTY", &ma, &mi);
    ASSERT_NE(m, nullptr);
    uint8_t b;
    EXPECT_EQ(snapshot_module_read_byte(m, &b), -1);
    EXPECT_EQ(snapshot_module_close(m), 0);

    m = snapshot_module_open(s, "FIELDS", &ma, &mi);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(ma, 2);
    EXPECT_EQ(mi, 7);
    uint16_t w;
    uint32_t dw;
    uint8_t rdata[5];
    uint16_t rwords[3];
    uint32_t rdwords[2];
    int i1;
    int i2;
    int i3;
    unsigned int u;
    unsigned long ul;
    EXPECT_EQ(snapshot_module_read_byte(m, &b), 0);
    EXPECT_EQ(snapshot_module_read_word(m, &w), 0);
    EXPECT_EQ(snapshot_module_read_dword(m, &dw), 0);
    EXPECT_EQ(snapshot_module_read_byte_array(m, rdata, 5), 0);
    EXPECT_EQ(snapshot_module_read_word_array(m, rwords, 3), 0);
    EXPECT_EQ(snapshot_module_read_dword_array(m, rdwords, 2), 0);
    EXPECT_EQ(snapshot_module_read_byte_into_int(m, &i1), 0);
    EXPECT_EQ(snapshot_module_read_word_into_int(m, &i2), 0);
    EXPECT_EQ(snapshot_module_read_dword_into_int(m, &i3), 0);
    EXPECT_EQ(snapshot_module_read_dword_into_uint(m, &u), 0);
    EXPECT_EQ(snapshot_module_read_dword_into_ulong(m, &ul), 0);
    EXPECT_EQ(snapshot_module_read_byte(m, &b), -1);  // the module ends here
    EXPECT_EQ(snapshot_module_close(m), 0);
    EXPECT_EQ(snapshot_close(s), 0);

    EXPECT_EQ(w, 0xbeef);
    EXPECT_EQ(dw, 0x80402010u);
    EXPECT_EQ(0, memcmp(rdata, data, 5));
    EXPECT_EQ(0, memcmp(rwords, words, sizeof words));
    EXPECT_EQ(0, memcmp(rdwords, dwords, sizeof dwords));
    EXPECT_EQ(i1, 0xf0);    // widened without sign
    EXPECT_EQ(i2, 0xfedc);  // widened without sign
    EXPECT_EQ(i3, -1);
    EXPECT_EQ(u, 0x87654321u);
    EXPECT_EQ(ul, 0xfffffffeul);
}

TEST_F(SnapshotTest, ModuleNamesMatchExactly)
{
    struct {
        std::vector<const char *> stored;
        const char *wanted;
        int found_major;  // the stored module's major is its index + 1; 0 none
    } cases[] = {
        {{"CIA1", "CIA"}, "CIA", 2},
        {{"CIA", "CIA1"}, "CIA", 1},
        {{"CIA", "CIA1"}, "CIA1", 2},
        {{"CIA1", "CIA"}, "CIA1", 1},
        {{"CIA12"}, "CIA1", 0},
        {{"CIA1"}, "CIA", 0},
        {{"SIXTEEN_CHARS_XY"}, "SIXTEEN_CHARS_XY", 1},
        {{"SIXTEEN_CHARS_XY"}, "SIXTEEN_CHARS_X", 0},
        {{"SIXTEEN_CHARS_X"}, "SIXTEEN_CHARS_XY", 0},
        {{"A", "B", "C"}, "C", 3},
        {{"A"}, "SEVENTEEN_CHARS_X", 0},
    };
    std::string p = path("names.tsf");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.wanted);
        bytes f = file_header();
        for (size_t i = 0; i < c.stored.size(); i++) {
            add_module(f, c.stored[i], {0x42}, static_cast<uint8_t>(i + 1));
        }
        write_all(p, f);
        snapshot_t *s = snapshot_open(p.c_str(), nullptr, nullptr, "C64");
        ASSERT_NE(s, nullptr);
        uint8_t major = 0;
        EXPECT_EQ(has_module(s, c.wanted, &major), c.found_major != 0);
        EXPECT_EQ(major, c.found_major);
        snapshot_close(s);
    }
}

// Each reader judges a stored module version by one of four rules against
// the version it writes; a refused module is closed and not handed out.
TEST_F(SnapshotTest, CheckedOpenJudgesTheStoredVersion)
{
    std::string p = path("versions.tsf");
    snapshot_t *w = snapshot_create(p.c_str(), 1, 0, "C64");
    ASSERT_NE(w, nullptr);
    const struct {
        const char *name;
        uint8_t major, minor;
    } stored[] = {{"V0_3", 0, 3}, {"V1_0", 1, 0}, {"V1_1", 1, 1}, {"V1_2", 1, 2}, {"V2_0", 2, 0}};
    for (const auto &m : stored) {
        snapshot_module_t *mod = snapshot_module_create(w, m.name, m.major, m.minor);
        ASSERT_NE(mod, nullptr);
        ASSERT_EQ(snapshot_module_write_byte(mod, 0x5A), 0);
        ASSERT_EQ(snapshot_module_close(mod), 0);
    }
    ASSERT_EQ(snapshot_close(w), 0);

    constexpr int OK = SNAPSHOT_MODULE_OPENED;
    constexpr int NO = SNAPSHOT_MODULE_REFUSED;
    const struct {
        const char *name;
        snapshot_version_rule_t rule;
        int expected;
    } cases[] = {
        // ours is 1.1 throughout
        {"V0_3", SNAPSHOT_VERSION_ANY, OK},        {"V2_0", SNAPSHOT_VERSION_ANY, OK},
        {"V1_0", SNAPSHOT_VERSION_SAME_MAJOR, OK}, {"V1_2", SNAPSHOT_VERSION_SAME_MAJOR, OK},
        {"V0_3", SNAPSHOT_VERSION_SAME_MAJOR, NO}, {"V2_0", SNAPSHOT_VERSION_SAME_MAJOR, NO},
        {"V1_1", SNAPSHOT_VERSION_EXACT, OK},      {"V1_0", SNAPSHOT_VERSION_EXACT, NO},
        {"V1_2", SNAPSHOT_VERSION_EXACT, NO},      {"V1_0", SNAPSHOT_VERSION_NOT_ABOVE, OK},
        {"V1_1", SNAPSHOT_VERSION_NOT_ABOVE, OK},  {"V1_2", SNAPSHOT_VERSION_NOT_ABOVE, NO},
        {"V2_0", SNAPSHOT_VERSION_NOT_ABOVE, NO},  {"V0_3", SNAPSHOT_VERSION_NOT_ABOVE, NO},
        {"NONE", SNAPSHOT_VERSION_ANY, SNAPSHOT_MODULE_MISSING},
    };
    snapshot_t *s = snapshot_open(p.c_str(), nullptr, nullptr, "C64");
    ASSERT_NE(s, nullptr);
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " rule " + std::to_string(c.rule));
        snapshot_module_t *m = reinterpret_cast<snapshot_module_t *>(&s);  // must be overwritten
        snapshot_version_t found{0xEE, 0xEE};
        EXPECT_EQ(snapshot_module_open_checked(s, c.name, {1, 1}, c.rule, LOG_DEFAULT, &m, &found), c.expected);
        if (c.expected != OK) {
            EXPECT_EQ(m, nullptr);
            continue;
        }
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(found.major, c.name[1] - '0');
        EXPECT_EQ(found.minor, c.name[3] - '0');
        uint8_t b = 0;
        EXPECT_EQ(snapshot_module_read_byte(m, &b), 0);
        EXPECT_EQ(b, 0x5A);
        snapshot_module_close(m);
    }
    snapshot_close(s);
}

// The layer above learns of every snapshot opened for reading, and of no
// other open.
TEST_F(SnapshotTest, OpenHookRunsOncePerSnapshotOpened)
{
    static int opened;
    opened = 0;
    snapshot_set_open_hook([] { opened++; });
    const std::string p = path("hook.tsf");
    snapshot_t *w = snapshot_create(p.c_str(), 1, 0, "C64");
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(snapshot_close(w), 0);
    EXPECT_EQ(opened, 0);
    for (int i = 1; i <= 2; i++) {
        snapshot_t *s = snapshot_open(p.c_str(), nullptr, nullptr, "C64");
        ASSERT_NE(s, nullptr);
        snapshot_close(s);
        EXPECT_EQ(opened, i);
    }
    EXPECT_EQ(snapshot_open(p.c_str(), nullptr, nullptr, "VIC20"), nullptr);
    EXPECT_EQ(snapshot_open(path("missing.tsf").c_str(), nullptr, nullptr, "C64"), nullptr);
    EXPECT_EQ(opened, 2);
    snapshot_set_open_hook(nullptr);
}

TEST_F(SnapshotTest, WriterFillsSixteenCharacterName)
{
    std::string p = path("sixteen.tsf");
    snapshot_t *s = snapshot_create(p.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    snapshot_module_t *m = snapshot_module_create(s, "ABCDEFGHIJKLMNOP", 1, 0);
    ASSERT_NE(m, nullptr);
    snapshot_module_close(m);
    ASSERT_EQ(snapshot_close(s), 0);
    bytes f = read_all(p);
    ASSERT_EQ(f.size(), 37u + 22u);
    EXPECT_EQ(std::string(f.begin() + 37, f.begin() + 53), "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(f[53], 1);  // major follows without a terminator
    s = snapshot_open(p.c_str(), nullptr, nullptr, "C64");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(has_module(s, "ABCDEFGHIJKLMNOP"), 1);
    snapshot_close(s);
}

TEST_F(SnapshotTest, HostileModuleSizesEndTheSearch)
{
    auto with = [](uint32_t first_size, size_t first_data) {
        bytes f = file_header();
        add_module(f, "FIRST", first_size, bytes(first_data, 0));
        add_module(f, "WANTED", {1, 2, 3});
        return f;
    };
    bytes good = with(22 + 4, 4);
    size_t good_len = good.size();
    struct {
        const char *what;
        bytes file;
        int first;
        int wanted;
    } rows[] = {
        {"sizes in order", good, 1, 1},
        {"size 0", with(0, 4), 0, 0},
        {"size 21", with(21, 4), 0, 0},
        // Lands inside the data, where the "header" claims 64 KiB.
        {"size 22 over data", with(22, 4), 1, 0},
        {"size past the end", with(0xffffff00u, 4), 0, 0},
        {"size just past the end", with(static_cast<uint32_t>(good_len - 37 + 1), 4), 0, 0},
        {"size 0xffffffff", with(0xffffffffu, 4), 0, 0},
    };
    std::string p = path("sizes.tsf");
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        write_all(p, r.file);
        snapshot_t *s = snapshot_open(p.c_str(), nullptr, nullptr, "C64");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(has_module(s, "WANTED"), r.wanted);
        // The search starts again from the first module afterwards.
        EXPECT_EQ(has_module(s, "FIRST"), r.first);
        snapshot_close(s);
    }

    // A module that claims more than the file holds is refused even when
    // it is the one asked for.
    bytes f = file_header();
    add_module(f, "WANTED", 100, {1, 2, 3});
    write_all(p, f);
    snapshot_t *s = snapshot_open(p.c_str(), nullptr, nullptr, "C64");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(has_module(s, "WANTED"), 0);
    snapshot_close(s);
}

TEST_F(SnapshotTest, TruncatedFiles)
{
    bytes full = file_header();
    add_module(full, "FIRST", {9, 9, 9, 9});
    add_module(full, "SECOND", {7});
    std::string p = path("cut.tsf");
    struct {
        size_t length;
        int opens;
        int first;
        int second;
    } cases[] = {
        {0, 0, 0, 0},
        {10, 0, 0, 0},   // inside the magic
        {19, 0, 0, 0},   // magic only
        {30, 0, 0, 0},   // inside the machine name
        {37, 1, 0, 0},   // header, no modules
        {47, 1, 0, 0},   // inside the first module header
        {37 + 22 + 2, 1, 0, 0},  // first module's data cut
        {37 + 26 + 10, 1, 1, 0}, // inside the second header
        {full.size() - 1, 1, 1, 0},
        {full.size(), 1, 1, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.length);
        write_all(p, bytes(full.begin(), full.begin() + static_cast<long>(c.length)));
        snapshot_t *s = snapshot_open(p.c_str(), nullptr, nullptr, "C64");
        EXPECT_EQ(s != nullptr, c.opens == 1);
        if (s != nullptr) {
            EXPECT_EQ(has_module(s, "FIRST"), c.first);
            EXPECT_EQ(has_module(s, "SECOND"), c.second);
            snapshot_close(s);
        }
    }
}

TEST_F(SnapshotTest, ReadsStayInsideTheModule)
{
    bytes f = file_header();
    add_module(f, "SHORT", {0x11, 0x22, 0x33});
    add_module(f, "NEXT", {0x44, 0x55, 0x66, 0x77});
    std::string p = path("bounds.tsf");
    write_all(p, f);
    snapshot_t *s = snapshot_open(p.c_str(), nullptr, nullptr, "C64");
    ASSERT_NE(s, nullptr);
    snapshot_module_t *m = snapshot_module_open(s, "SHORT", nullptr, nullptr);
    ASSERT_NE(m, nullptr);
    uint32_t dw;
    uint16_t words[2];
    uint8_t arr[4];
    EXPECT_EQ(snapshot_module_read_dword(m, &dw), -1);
    EXPECT_EQ(snapshot_module_read_word_array(m, words, 2), -1);
    EXPECT_EQ(snapshot_module_read_byte_array(m, arr, 4), -1);
    // Nothing was consumed by the refused reads.
    uint8_t b[3];
    EXPECT_EQ(snapshot_module_read_byte(m, &b[0]), 0);
    EXPECT_EQ(snapshot_module_read_word(m, reinterpret_cast<uint16_t *>(arr)), 0);
    EXPECT_EQ(b[0], 0x11);
    EXPECT_EQ(arr[0], 0x22);
    EXPECT_EQ(arr[1], 0x33);
    EXPECT_EQ(snapshot_module_read_byte(m, &b[1]), -1);
    EXPECT_EQ(snapshot_module_read_byte_array(m, arr, 0), 0);
    EXPECT_EQ(snapshot_module_close(m), 0);

    // Closing moves to the module's end whatever was read.
    m = snapshot_module_open(s, "NEXT", nullptr, nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(snapshot_module_read_dword(m, &dw), 0);
    EXPECT_EQ(dw, 0x77665544u);
    snapshot_module_close(m);
    snapshot_close(s);
}

TEST_F(SnapshotTest, HeaderChecks)
{
    struct {
        const char *what;
        bytes file;
        const char *machine;
        int opens;
        int logs_machine_error;
    } cases[] = {
        {"right machine", file_header("C64"), "C64", 1, 0},
        {"other machine", file_header("VIC20"), "C64", 0, 1},
        {"longer stored name", file_header("C64X"), "C64", 0, 1},
        {"sixteen characters", file_header("ABCDEFGHIJKLMNOP"), "ABCDEFGHIJKLMNOP", 1, 0},
        {"other magic", [] { bytes b = file_header(); b[0] = 'V'; return b; }(), "C64", 0, 0},
        {"magic without 0x1A", [] { bytes b = file_header(); b[18] = 0; return b; }(), "C64", 0, 0},
    };
    std::string p = path("header.tsf");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        write_all(p, c.file);
        testing::internal::CaptureStdout();
        snapshot_t *s = snapshot_open(p.c_str(), nullptr, nullptr, c.machine);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(s != nullptr, c.opens == 1);
        EXPECT_EQ(out.find("SNAPSHOT: Wrong machine type.") != std::string::npos, c.logs_machine_error == 1) << out;
        if (!c.logs_machine_error) {
            EXPECT_EQ(out.find("SNAPSHOT"), std::string::npos) << out;
        }
        if (s != nullptr) {
            snapshot_close(s);
        }
    }
    EXPECT_EQ(snapshot_open(path("missing.tsf").c_str(), nullptr, nullptr, "C64"), nullptr);
}

TEST_F(SnapshotTest, GzipCompressedSnapshotOpensLikePlain)
{
    bytes f = file_header();
    add_module(f, "MAINCPU", {0xaa, 0xbb, 0xcc, 0xdd});
    std::string p = path("packed.tsf.gz");
    gzFile gz = gzopen(p.c_str(), "wb9");
    ASSERT_NE(gz, nullptr);
    ASSERT_EQ(gzwrite(gz, f.data(), static_cast<unsigned>(f.size())), static_cast<int>(f.size()));
    ASSERT_EQ(gzclose(gz), Z_OK);
    bytes packed = read_all(p);
    ASSERT_EQ(packed[0], 0x1f);  // really compressed

    snapshot_t *s = snapshot_open(p.c_str(), nullptr, nullptr, "C64");
    ASSERT_NE(s, nullptr);
    snapshot_module_t *m = snapshot_module_open(s, "MAINCPU", nullptr, nullptr);
    ASSERT_NE(m, nullptr);
    uint32_t dw = 0;
    EXPECT_EQ(snapshot_module_read_dword(m, &dw), 0);
    EXPECT_EQ(dw, 0xddccbbaau);
    snapshot_module_close(m);
    EXPECT_EQ(snapshot_close(s), 0);
    EXPECT_EQ(read_all(p), packed);
}

// Writes a snapshot of n filler bytes; 0 when snapshot_close succeeded.
int save_snapshot(const std::string &p, size_t n, bool abort = false)
{
    snapshot_t *s = snapshot_create(p.c_str(), 1, 0, "C64");
    if (s == nullptr) {
        return -2;
    }
    snapshot_module_t *m = snapshot_module_create(s, "RAM", 1, 0);
    if (m != nullptr) {
        bytes filler(n, 0x5a);
        snapshot_module_write_byte_array(m, filler.data(), static_cast<unsigned>(n));
        snapshot_module_close(m);
    }
    return abort ? snapshot_close_abort(s) : snapshot_close(s);
}

TEST_F(SnapshotTest, FailedSaveKeepsTheEarlierSnapshot)
{
    std::string p = path("keep.tsf");
    ASSERT_EQ(save_snapshot(p, 100), 0);
    bytes earlier = read_all(p);
    ASSERT_EQ(earlier.size(), 37u + 22u + 100u);

    // Abandoned on purpose.
    EXPECT_EQ(save_snapshot(p, 5000, true), 0);
    EXPECT_EQ(read_all(p), earlier);
    EXPECT_EQ(list_dir(), std::vector<std::string>{"keep.tsf"});

    // A write marked as failed makes the close fail and discard.
    snapshot_t *s = snapshot_create(p.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    snapshot_set_error(s);
    EXPECT_EQ(snapshot_has_error(s), 1);
    EXPECT_EQ(snapshot_close(s), -1);
    EXPECT_EQ(read_all(p), earlier);

    // The disk refuses the data: writes past 4 KiB fail with EFBIG.
    int rc;
    {
        test_support::file_size_limit limit(4096);
        ASSERT_TRUE(limit.set());
        rc = save_snapshot(p, 64 * 1024);
    }
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(read_all(p), earlier);
    EXPECT_EQ(list_dir(), std::vector<std::string>{"keep.tsf"});

    // A good save replaces it.
    EXPECT_EQ(save_snapshot(p, 10), 0);
    EXPECT_EQ(read_all(p).size(), 37u + 22u + 10u);
    EXPECT_EQ(list_dir(), std::vector<std::string>{"keep.tsf"});
}

TEST_F(SnapshotTest, CreateFailsCleanlyWhereNothingCanBeWritten)
{
    EXPECT_EQ(snapshot_create(path("no/such/dir.tsf").c_str(), 1, 0, "C64"), nullptr);
    EXPECT_TRUE(list_dir().empty());
}

TEST(SnapshotStream, PaddedString)
{
    struct {
        const char *text;
        int len;
        bytes expected;
    } cases[] = {
        {"C64", 5, {'C', '6', '4', 0, 0}},
        {"LONGER", 3, {'L', 'O', 'N'}},
        {"", 2, {0, 0}},
        {"X", 0, {}},
        {"X", -4, {}},
    };
    for (const auto &c : cases) {
        FILE *f = tmpfile();
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(snapshot_write_padded_string(f, c.text, 0, c.len), 0);
        long n = ftell(f);
        rewind(f);
        bytes got(static_cast<size_t>(n));
        if (n > 0) {
            ASSERT_EQ(fread(got.data(), 1, got.size(), f), got.size());
        }
        fclose(f);
        EXPECT_EQ(got, c.expected) << c.text;
    }
}

bytes gzip_of(const bytes &data)
{
    bytes out(compressBound(static_cast<uLong>(data.size())) + 32);
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    z.next_in = const_cast<Bytef *>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Opens the file and reads every module it can find with mixed typed reads
// until each refuses. Returns the number of bytes read.
size_t read_everything(const std::string &p)
{
    static const char *const names[] = {"MAINCPU", "CIA1", "CIA2", "VIC-II", "C64MEM", "EMPTY", "X"};
    size_t total = 0;
    snapshot_t *s = snapshot_open(p.c_str(), nullptr, nullptr, "C64");
    if (s == nullptr) {
        return 0;
    }
    for (const char *name : names) {
        snapshot_module_t *m = snapshot_module_open(s, name, nullptr, nullptr);
        if (m == nullptr) {
            continue;
        }
        uint8_t buf[64];
        uint16_t words[8];
        uint32_t dwords[4];
        for (int step = 0;; step++) {
            int rc;
            switch (step % 5) {
            case 0: rc = snapshot_module_read_byte(m, buf); total += rc == 0; break;
            case 1: rc = snapshot_module_read_word_array(m, words, 8); total += rc == 0 ? 16 : 0; break;
            case 2: rc = snapshot_module_read_dword(m, dwords); total += rc == 0 ? 4 : 0; break;
            case 3: rc = snapshot_module_read_byte_array(m, buf, 64); total += rc == 0 ? 64 : 0; break;
            default: rc = snapshot_module_read_dword_array(m, dwords, 4); total += rc == 0 ? 16 : 0; break;
            }
            if (rc < 0 && snapshot_module_read_byte(m, buf) < 0) {
                break;
            }
            total += rc < 0;
        }
        snapshot_module_close(m);
    }
    snapshot_close(s);
    return total;
}

TEST_F(SnapshotTest, SeededMutationsNeverEscapeTheFile)
{
    // A valid snapshot to start from.
    std::string base_path = path("base.tsf");
    snapshot_t *s = snapshot_create(base_path.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    const char *names[] = {"MAINCPU", "CIA1", "CIA2", "VIC-II", "C64MEM", "EMPTY"};
    std::mt19937 rng(0x7e1c);
    for (size_t i = 0; i < 6; i++) {
        snapshot_module_t *m = snapshot_module_create(s, names[i], 1, static_cast<uint8_t>(i));
        ASSERT_NE(m, nullptr);
        for (size_t k = 0; k < i * 37; k++) {
            snapshot_module_write_byte(m, static_cast<uint8_t>(rng()));
        }
        snapshot_module_close(m);
    }
    ASSERT_EQ(snapshot_close(s), 0);
    const bytes base = read_all(base_path);
    EXPECT_GT(read_everything(base_path), 0u);

    std::string p = path("mutant.tsf");
    std::string gz = path("mutant.tsf.gz");
    // A fixed number of seeded cases: every run sees the same files.
    constexpr int RUNS = 400;
    for (int runs = 0; runs < RUNS; runs++) {
        bytes f = base;
        int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits; e++) {
            size_t at = rng() % f.size();
            switch (rng() % 5) {
            case 0: f[at] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
            case 1: f[at] = static_cast<uint8_t>(rng()); break;
            case 2: {
                // A module size field: somewhere a header may be.
                uint32_t v = rng() % 3 == 0 ? static_cast<uint32_t>(rng()) : static_cast<uint32_t>(rng() % 64);
                for (int k = 0; k < 4 && at + static_cast<size_t>(k) < f.size(); k++) {
                    f[at + static_cast<size_t>(k)] = static_cast<uint8_t>(v >> (8 * k));
                }
                break;
            }
            case 3: f.resize(at + 1); break;
            default: f.insert(f.begin() + static_cast<long>(at), static_cast<uint8_t>(rng())); break;
            }
        }
        if (runs % 4 == 3) {
            // Compressed and then damaged: zlib's refusals must clean up too.
            bytes packed = gzip_of(f);
            packed[rng() % packed.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
            if (rng() % 2) {
                packed.resize(rng() % packed.size());
            }
            write_all(gz, packed);
            EXPECT_LE(read_everything(gz), f.size() + 64);
        } else {
            write_all(p, f);
            // Every byte read comes from inside the file.
            EXPECT_LE(read_everything(p), f.size());
        }
    }
}

} // namespace
