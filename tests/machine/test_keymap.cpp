// Key map files: mapping lines and their flags, line ends, comments,
// overlong lines, the keywords, includes that cannot recurse for ever,
// range checks of every position, the growing entry array, the three
// file settings, and the key maps shipped in data/C64.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "machine/keyboard.h"
#include "support/special_files.h"
#include "test_c64cia_env.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct entry_t {
    int key, row, column, shift;
    bool operator==(const entry_t &o) const
    {
        return key == o.key && row == o.row && column == o.column && shift == o.shift;
    }
};

std::ostream &operator<<(std::ostream &os, const entry_t &e)
{
    return os << "{" << e.key << ", " << e.row << ", " << e.column << ", " << e.shift << "}";
}

std::vector<entry_t> entries(void)
{
    std::vector<entry_t> v;
    const keyboard_keymap_t *km = keyboard_keymap_get();
    for (int i = 0; i < km->count; i++) {
        const keyboard_conv_t &e = km->entries[i];
        v.push_back({e.key, e.row, e.column, e.shift});
    }
    // The end mark follows the last entry.
    if (km->entries != nullptr) {
        EXPECT_EQ(km->entries[km->count].key, 0);
    }
    return v;
}

class KeymapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        keyboard_shutdown();
        ASSERT_TRUE(tmp.made());
        dir = tmp.path();
    }
    void TearDown() override
    {
        keyboard_shutdown();
    }

    std::string write(const std::string &name, const std::string &text)
    {
        const fs::path p = dir / name;
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }

    // Loads the file and gives what the log said.
    std::string load(const std::string &path, int expect = 0)
    {
        testing::internal::CaptureStdout();
        EXPECT_EQ(keyboard_keymap_load(path.c_str()), expect);
        return testing::internal::GetCapturedStdout();
    }

    test_support::temp_dir tmp{"keymap"};
    fs::path dir;
};

TEST_F(KeymapTest, MappingLinesTheirFlagsAndTheirErrors)
{
    const std::string log = load(write("a.tkm",
                                       "# a comment line\n"
                                       "\n"
                                       "   \t \n"
                                       "28 1 7\n"                 // no flags: ignored
                                       "29 1 7 0\n"
                                       "30:1,2\t8  # comment after the mapping\n"
                                       "xyz 1 2 8\n"              // not a key number
                                       "31 16 0 8\n"              // rows 0-15
                                       "32 0 8 8\n"               // columns 0-7
                                       "33 -2 0\n"                // no such special key
                                       "36 4\n"                   // no column
                                       "34 2 3 8 more\n"
                                       "35 3 4 8"));              // the last line has no line end
    EXPECT_EQ(entries(), (std::vector<entry_t>{{29, 1, 7, 0}, {30, 1, 2, 8}, {34, 2, 3, 8}, {35, 3, 4, 8}}));
    EXPECT_NE(log.find("Loading keymap `" + (dir / "a.tkm").string() + "'."), std::string::npos) << log;
    EXPECT_NE(log.find("Could not find key `xyz'!"), std::string::npos) << log;
    EXPECT_NE(log.find("Bad row/column value (16/0) for keysym `31'."), std::string::npos) << log;
    EXPECT_NE(log.find("Bad row/column value (0/8) for keysym `32'."), std::string::npos) << log;
    EXPECT_NE(log.find("Bad row/column value (-2/0) for keysym `33'."), std::string::npos) << log;
}

TEST_F(KeymapTest, SpecialKeysAndShiftKeywords)
{
    load(write("a.tkm",
               "!LSHIFT 1 7\n"
               "!RSHIFT 6\t4\n"
               "!VSHIFT RSHIFT\n"
               "90 -3 0\n"
               "91 -3 1\n"
               "92 -4 0\n"
               "93 -4 1\n"
               "!LSHIFT 16 0\n"           // refused: the position stays
               "!RSHIFT 5 9\n"
               "!RSHIFT 5\n"              // only the row given
               "!NOSUCH 1 2\n"
               "!\n"));
    const keyboard_keymap_t *km = keyboard_keymap_get();
    EXPECT_EQ(km->lshift_row, 1);
    EXPECT_EQ(km->lshift_column, 7);
    EXPECT_EQ(km->rshift_row, 5);
    EXPECT_EQ(km->rshift_column, 4);
    EXPECT_EQ(km->vshift, KBD_VSHIFT_RSHIFT);
    EXPECT_EQ(km->restore_key[0], 90);
    EXPECT_EQ(km->restore_key[1], 91);
    EXPECT_EQ(km->key_40_80, 92);
    EXPECT_EQ(km->key_caps, 93);
    EXPECT_TRUE(entries().empty());

    struct vshift_case_t {
        const char *line;
        int vshift;
    };
    const vshift_case_t cases[] = {
        {"!VSHIFT LSHIFT\n", KBD_VSHIFT_LSHIFT},
        {"!VSHIFT:RSHIFT,\n", KBD_VSHIFT_RSHIFT},
        {"!VSHIFT NONE\n", KBD_VSHIFT_NONE},
        {"!VSHIFT RSHIFT\n!VSHIFT\n", KBD_VSHIFT_NONE},
    };
    for (const vshift_case_t &c : cases) {
        load(write("v.tkm", c.line));
        EXPECT_EQ(keyboard_keymap_get()->vshift, c.vshift) << c.line;
    }
}

TEST_F(KeymapTest, CrLfLineEndsAndOverlongLines)
{
    const std::string inc = write("inc.tkm", "41 2 2 8\r\n");
    const std::string exact(998 - 8, ' ');
    const std::string log = load(write("a.tkm",
                                       "40 1 1 8\r\n"
                                       "!CLEAR\r\n"
                                       "42 3 3 8\r\n"
                                       "!INCLUDE " + inc + "\r\n"
                                       "43 4 4" + std::string(1500, ' ') + "8\n"   // too long: skipped
                                       "44 5 5 8" + exact + "\n"                   // 998 characters: fine
                                       "45 6 6 8" + exact + " \n"                  // 999: skipped
                                       "46 7 7 8\n"));
    EXPECT_EQ(entries(), (std::vector<entry_t>{{42, 3, 3, 8}, {41, 2, 2, 8}, {44, 5, 5, 8}, {46, 7, 7, 8}}));
    EXPECT_NE(log.find("Line 5 of keymap"), std::string::npos) << log;
    EXPECT_NE(log.find("Line 7 of keymap"), std::string::npos) << log;
}

TEST_F(KeymapTest, ReplacingUndefiningAndClearing)
{
    write("inc.tkm", "!CLEAR\n50 1 1 8\n");
    load(write("a.tkm",
               "!LSHIFT 1 7\n"
               "90 -3 0\n"
               "!VSHIFT LSHIFT\n"
               "30 1 2 8\n"
               "30 2 2 0\n"               // replaces the entry of key 30
               "31 1 3 32\n"
               "31 2 3 16\n"              // several definitions: appended
               "31 3 3 1\n"               // replaces the one without 32
               "32 4 4 8\n"
               "33 5 5 8\n"
               "!UNDEF 30\n"              // the last entry takes its place
               "!UNDEF 99\n"
               "!UNDEF\n"));
    EXPECT_EQ(entries(), (std::vector<entry_t>{{33, 5, 5, 8}, {31, 1, 3, 32}, {31, 3, 3, 1}, {32, 4, 4, 8}}));

    // "!CLEAR" in an included file empties the map built so far and forgets
    // the special keys; the SHIFT positions stay.
    load(write("b.tkm", "60 1 1 8\n!INCLUDE " + (dir / "inc.tkm").string() + "\n61 2 2 8\n"));
    EXPECT_EQ(entries(), (std::vector<entry_t>{{50, 1, 1, 8}, {61, 2, 2, 8}}));
    const keyboard_keymap_t *km = keyboard_keymap_get();
    EXPECT_EQ(km->restore_key[0], -1);
    EXPECT_EQ(km->vshift, KBD_VSHIFT_NONE);
    EXPECT_EQ(km->lshift_row, 1);
    EXPECT_EQ(km->lshift_column, 7);
}

TEST_F(KeymapTest, IncludesCannotRecurseForEver)
{
    // A file that includes itself, two that include each other.
    const std::string self = (dir / "self.tkm").string();
    const std::string ping = (dir / "ping.tkm").string();
    const std::string pong = (dir / "pong.tkm").string();
    write("self.tkm", "10 1 1 8\n!INCLUDE " + self + "\n11 1 2 8\n");
    write("ping.tkm", "20 2 1 8\n!INCLUDE " + pong + "\n");
    write("pong.tkm", "21 2 2 8\n!INCLUDE " + ping + "\n");
    std::string log = load(self);
    EXPECT_EQ(entries(), (std::vector<entry_t>{{10, 1, 1, 8}, {11, 1, 2, 8}}));
    EXPECT_NE(log.find("includes itself"), std::string::npos) << log;
    keyboard_shutdown();
    load(ping);
    EXPECT_EQ(entries(), (std::vector<entry_t>{{20, 2, 1, 8}, {21, 2, 2, 8}}));

    // A chain of distinct files stops at the depth limit.
    for (int i = 0; i < 20; i++) {
        write("c" + std::to_string(i) + ".tkm",
              std::to_string(100 + i) + " 0 0 8\n!INCLUDE " + (dir / ("c" + std::to_string(i + 1) + ".tkm")).string()
                  + "\n");
    }
    keyboard_shutdown();
    log = load((dir / "c0.tkm").string());
    EXPECT_EQ(entries().size(), 8u);
    EXPECT_NE(log.find("included too deeply"), std::string::npos) << log;

    // An include that is missing is reported and the rest is read.
    keyboard_shutdown();
    log = load(write("m.tkm", "!INCLUDE nowhere.tkm\n12 1 3 8\n"));
    EXPECT_EQ(entries(), (std::vector<entry_t>{{12, 1, 3, 8}}));
    EXPECT_NE(log.find("Cannot include keymap `nowhere.tkm'."), std::string::npos) << log;
}

TEST_F(KeymapTest, EntryArrayGrowsBeyondItsFirstSize)
{
    std::string text;
    std::vector<entry_t> expect;
    for (int key = 1; key <= 400; key++) {
        text += std::to_string(key) + " " + std::to_string(key % 16) + " " + std::to_string(key % 8) + " 8\n";
        expect.push_back({key, key % 16, key % 8, 8});
    }
    load(write("big.tkm", text));
    EXPECT_EQ(entries(), expect);
    // 149 entries and the end mark, then half as much again each time.
    EXPECT_EQ(keyboard_keymap_get()->capacity, 505);
}

TEST_F(KeymapTest, MissingFileIsAFailure)
{
    EXPECT_EQ(keyboard_keymap_load((dir / "none.tkm").string().c_str()), -1);
    EXPECT_EQ(keyboard_keymap_load(nullptr), -1);
}

TEST_F(KeymapTest, FilesThatAreNotRegularOrTooLargeAreRefusedAtOnce)
{
    for (const special_file_t &s : special_files_make(dir.string())) {
        blocking_watchdog watchdog(s.kind, 5);
        const std::string log = load(s.path, -1);
        EXPECT_NE(log.find("`" + s.path + "' is not a regular file."), std::string::npos) << s.kind << ": " << log;
    }
    // Far above any real map, but not endless: reading stops at 1 MiB.
    std::string big = "40 1 1 8\n";
    while (big.size() <= (1u << 20)) {
        big += "# " + std::string(1000, '-') + "\n";
    }
    const std::string path = write("big.tkm", big + "41 2 2 8\n");
    const std::string log = load(path, -1);
    EXPECT_NE(log.find("`" + path + "' is larger than 1048576 bytes"), std::string::npos) << log;
    EXPECT_EQ(entries(), (std::vector<entry_t>{{40, 1, 1, 8}}));
}

// The settings: the index chooses one of the three names; the map in
// force follows a change of its file's name.
class KeymapSettingsTest : public cia_env::GlueTest {
protected:
    void SetUp() override
    {
        GlueTest::SetUp();
        ASSERT_TRUE(tmp.made());
        dir = tmp.path();
        for (int i = 0; i < 3; i++) {
            std::ofstream(dir / ("k" + std::to_string(i) + ".tkm")) << (70 + i) << " 1 1 8\n";
            files.push_back((dir / ("k" + std::to_string(i) + ".tkm")).string());
        }
    }
    void TearDown() override
    {
        keyboard_shutdown();
        for (int i = 0; i < 3; i++) {
            keyboard_set_keymap_file(nullptr, reinterpret_cast<void *>(static_cast<intptr_t>(i)));
        }
        keyboard_set_keymap_index(0, nullptr);
        GlueTest::TearDown();
    }
    static void *kind(int k) { return reinterpret_cast<void *>(static_cast<intptr_t>(k)); }
    static int first_key(void)
    {
        const keyboard_keymap_t *km = keyboard_keymap_get();
        return km->count > 0 ? km->entries[0].key : -1;
    }
    test_support::temp_dir tmp{"keymap"};
    fs::path dir;
    std::vector<std::string> files;
};

TEST_F(KeymapSettingsTest, IndexAndFileNames)
{
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(keyboard_set_keymap_file(files[i].c_str(), kind(i)), 0);
    }
    EXPECT_EQ(keyboard_set_keymap_file("x.tkm", kind(3)), -1);
    // Before the keyboard starts the index is only remembered.
    EXPECT_EQ(keyboard_set_keymap_index(1, nullptr), 0);
    EXPECT_EQ(first_key(), -1);
    EXPECT_EQ(keyboard_set_keymap_index(3, nullptr), -1);
    EXPECT_EQ(keyboard_set_keymap_index(-1, nullptr), -1);

    testing::internal::CaptureStdout();
    keyboard_init();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(first_key(), 71);
    EXPECT_EQ(keyboard_set_keymap_index(2, nullptr), 0);
    EXPECT_EQ(first_key(), 72);

    // A new name for the map in force reloads it; another kind's does not.
    std::ofstream(dir / "new.tkm") << "80 2 2 8\n";
    EXPECT_EQ(keyboard_set_keymap_file((dir / "new.tkm").string().c_str(), kind(2)), 0);
    EXPECT_EQ(first_key(), 80);
    EXPECT_EQ(keyboard_set_keymap_file(files[1].c_str(), kind(0)), 0);
    EXPECT_EQ(first_key(), 80);

    // A missing file is refused and leaves no map.
    EXPECT_EQ(keyboard_set_keymap_file((dir / "gone.tkm").string().c_str(), kind(0)), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(keyboard_set_keymap_index(0, nullptr), -1);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("Cannot load keymap `" + (dir / "gone.tkm").string() + "'."), std::string::npos) << log;
    EXPECT_EQ(first_key(), -1);
    keyboard_key_pressed(80);
    EXPECT_EQ(pending_matrix[2], 0u);
}

// ---- the shipped key maps -------------------------------------------------------------------

class ShippedKeymapTest : public cia_env::GlueTest {
protected:
    void load_shipped(const char *name)
    {
        const fs::path p = fs::path(TELK_SOURCE_DIR) / "data" / "C64" / name;
        testing::internal::CaptureStdout();
        ASSERT_EQ(keyboard_keymap_load(p.string().c_str()), 0);
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(log.find("Error"), std::string::npos) << log;
    }
    // The positions pressed after the host keys went down in this order.
    static std::vector<std::pair<int, int>> typed(std::initializer_list<int> keys)
    {
        keyboard_clear_matrix();
        for (int k : keys) {
            keyboard_key_pressed(k);
        }
        std::vector<std::pair<int, int>> down;
        for (int r = 0; r < KBD_ROWS; r++) {
            for (int c = 0; c < KBD_COLS; c++) {
                if (pending_matrix[r] & (1u << c)) {
                    down.emplace_back(r, c);
                }
            }
        }
        for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) {
            keyboard_key_released(*it);
        }
        return down;
    }
};

using pos_t = std::vector<std::pair<int, int>>;

// Linux key codes: 2 "1", 3 "2", 30 A, 40 apostrophe, 42 left shift, 54 right
// shift, 59 F1, 60 F2, 103 up, 104 page up.
TEST_F(ShippedKeymapTest, SymbolicMapTypesWhatTheHostKeysShow)
{
    load_shipped("gp2x_sym.tkm");
    EXPECT_EQ(typed({30}), (pos_t{{1, 2}}));                  // a
    EXPECT_EQ(typed({42, 30}), (pos_t{{1, 2}, {1, 7}}));      // shifted A
    EXPECT_EQ(typed({3}), (pos_t{{7, 3}}));                   // 2
    EXPECT_EQ(typed({42, 3}), (pos_t{{5, 6}}));               // @ has a key of its own
    EXPECT_EQ(typed({40}), (pos_t{{3, 0}, {6, 4}}));          // ' is shifted 7
    EXPECT_EQ(typed({42, 40}), (pos_t{{1, 7}, {6, 4}, {7, 3}}));   // " is shifted 2
    EXPECT_EQ(typed({60}), (pos_t{{0, 4}, {6, 4}}));          // F2 is shifted F1
    EXPECT_EQ(typed({103}), (pos_t{{0, 7}, {6, 4}}));         // cursor up
    // Nothing stays down after the releases.
    for (int r = 0; r < KBD_ROWS; r++) {
        EXPECT_EQ(pending_matrix[r], 0u) << r;
    }
    // Page up is RESTORE.
    maincpu_int_status->global_pending_int = 0;
    keyboard_key_pressed(104);
    EXPECT_NE(maincpu_int_status->global_pending_int & IK_NMI, 0u);
    keyboard_key_released(104);
}

TEST_F(ShippedKeymapTest, PositionalMapKeepsTheHostShift)
{
    load_shipped("gp2x_pos.tkm");
    EXPECT_EQ(typed({30}), (pos_t{{1, 2}}));
    EXPECT_EQ(typed({3}), (pos_t{{7, 3}}));
    EXPECT_EQ(typed({42, 3}), (pos_t{{1, 7}, {7, 3}}));       // shifted 2 is "
    EXPECT_EQ(typed({54, 40}), (pos_t{{6, 2}, {6, 4}}));      // the second key right of L is ;
    EXPECT_EQ(typed({59}), (pos_t{{0, 4}}));
    for (int r = 0; r < KBD_ROWS; r++) {
        EXPECT_EQ(pending_matrix[r], 0u) << r;
    }
}

} // namespace
