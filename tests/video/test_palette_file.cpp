// Palette records and the ".tpl" palette file reader.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "support/special_files.h"
#include "video/palette.h"
#include "video_test.h"

using video_test::logged;
using video_test::scratch;
using video_test::write_text;

namespace {

// Sixteen entries, entry i being i*16+1, i*8, 255-i, i%16, each preceded by
// a comment and followed by a blank line.
std::string good_file(int entries = 16)
{
    std::string text;
    for (int i = 0; i < entries; i++) {
        char line[64];
        // The mask matters only for a seventeenth entry: i = 16 gives 257, written as 1. The file
        // for the "too many" case thus holds byte-sized values throughout and can be refused only
        // for its count.
        snprintf(line, sizeof line, "# colour %d\n%x %X %x %x\n\n", i, (i * 16 + 1) & 0xff, i * 8, 255 - i, i % 16);
        text += line;
    }
    return text;
}

// Gives each test its own unnamed palette with 7 in every field. No entry of good_file() is 7, 7,
// 7, 7 (its blue values start at 239), so even one entry copied from such a file makes unchanged()
// false.
struct PaletteFile : testing::Test {
    palette_t *p = palette_create(16, nullptr);
    void SetUp() override
    {
        // Allocates nothing, so a test may call SetUp() again to reset the palette between loads.
        for (unsigned int i = 0; i < 16; i++) {
            palette_set_entry(p, i, 7, 7, 7, 7);
        }
    }
    void TearDown() override { palette_free(p); }
    bool unchanged() const
    {
        for (unsigned int i = 0; i < 16; i++) {
            const palette_entry_t &e = p->entries[i];
            if (e.red != 7 || e.green != 7 || e.blue != 7 || e.dither != 7) {
                return false;
            }
        }
        return true;
    }
};

} // namespace

TEST_F(PaletteFile, LoadsCommentedFile)
{
    const std::string path = scratch("good.tpl");
    write_text(path, good_file());
    std::string out = logged([&] { EXPECT_EQ(palette_load(path.c_str(), p), 0); });
    EXPECT_NE(out.find("Loading palette `" + path + "'."), std::string::npos) << out;
    for (unsigned int i = 0; i < 16; i++) {
        EXPECT_EQ(p->entries[i].red, i * 16 + 1);
        EXPECT_EQ(p->entries[i].green, i * 8);
        EXPECT_EQ(p->entries[i].blue, 255 - i);
        EXPECT_EQ(p->entries[i].dither, i % 16);
    }
}

TEST_F(PaletteFile, ExtensionIsAddedWhenTheNameIsNotFound)
{
    write_text(scratch("extless.tpl"), good_file());
    // Only "extless.tpl" was written, so success shows that the second name was tried; red 17 is 1
    // * 16 + 1 from that file.
    EXPECT_EQ(palette_load(scratch("extless").c_str(), p), 0);
    EXPECT_EQ(p->entries[1].red, 17);
}

TEST_F(PaletteFile, MissingFileFailsQuietly)
{
    std::string out = logged([&] { EXPECT_EQ(palette_load(scratch("nowhere").c_str(), p), -1); });
    // Not even the "Loading palette" line may appear when there is no file to open.
    EXPECT_EQ(out, "");
    EXPECT_TRUE(unchanged());
}

TEST_F(PaletteFile, FilesThatAreNotRegularOrTooLargeAreRefusedAtOnce)
{
    const std::string dir = scratch("special");
    mkdir(dir.c_str(), 0700);
    for (const special_file_t &s : special_files_make(dir)) {
        // Declared inside the loop, so each file gets a watchdog of its own that ends with its
        // pass.
        blocking_watchdog watchdog(s.kind, 5);
        std::string out = logged([&] { EXPECT_EQ(palette_load(s.path.c_str(), p), -1); });
        EXPECT_NE(out.find("`" + s.path + "' is not a regular file."), std::string::npos) << s.kind << ": " << out;
        EXPECT_TRUE(unchanged()) << s.kind;
    }
    // A valid palette behind a megabyte of comments: reading stops first.
    std::string big;
    // Each line has 1003 bytes, so the loop ends after 1046 lines with 1049138 bytes, just past
    // the limit of 1048576. The palette data starts beyond it, and a reader without the limit
    // would return 0 here.
    while (big.size() <= (1u << 20)) {
        big += "# " + std::string(1000, '-') + "\n";
    }
    const std::string path = scratch("big.tpl");
    write_text(path, big + good_file());
    std::string out = logged([&] { EXPECT_EQ(palette_load(path.c_str(), p), -1); });
    EXPECT_NE(out.find("`" + path + "' is larger than 1048576 bytes"), std::string::npos) << out;
    EXPECT_TRUE(unchanged());
}

TEST_F(PaletteFile, RefusedFilesLeaveThePaletteAlone)
{
    const std::string good = good_file();
    // Must match what good_file() writes for i = 15: 241, 120, 240 and 15 in hex, then the blank
    // line. Cutting it off leaves the "# colour 15" comment but only 15 entries.
    const std::string last_entry = "f1 78 f0 f\n\n";
    const std::string without_last = good.substr(0, good.size() - last_entry.size());
    // Values are read and reported in hex: "10" is 16, one above the largest dither, and "100" is
    // 256. The number after the comma is the line in the file, with comments and blank lines
    // counted.
    struct {
        const char *what;
        std::string text;
        std::string message;   // after "<file name>"
    } cases[] = {
        {"too few", without_last, ": too few entries, 15 found, 16 expected."},
        {"too many", good_file(17), ": too many entries, 16 expected."},
        {"dither of 16", "0 0 0 10\n", ", 1: invalid value 10."},
        {"red above 255", "# x\n100 0 0 0\n", ", 2: invalid value 100."},
        {"negative", "-1 0 0 0\n", ", 1: invalid value ffffffffffffffff."},
        {"sign after a blank", "0 -1 0 0\n", ", 1: number expected."},
        {"far too long a number", "0 0 1000000000000000000000000 0\n", ", 1: invalid value 7fffffffffffffff."},
        {"three numbers", "\n1 2 3\n", ", 2: number expected."},
        {"garbage", "1 2 3 4x\n", ", 1: garbage at end of line."},
        {"tab before comment", "\t# comment\n", ", 1: number expected."},
    };
    // The palette is not reset between cases, so one that altered it would also fail the cases
    // after it.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = scratch("bad.tpl");
        write_text(path, c.text);
        std::string out = logged([&] { EXPECT_EQ(palette_load(path.c_str(), p), -1); });
        EXPECT_NE(out.find("Palette: Error - " + path + c.message), std::string::npos) << out;
        EXPECT_TRUE(unchanged());
    }
}

TEST_F(PaletteFile, EmptyFileAndBlankComments)
{
    const std::string path = scratch("empty.tpl");
    write_text(path, "");
    std::string out = logged([&] { EXPECT_EQ(palette_load(path.c_str(), p), -1); });
    EXPECT_NE(out.find("Palette: Error - Could not read from palette file."), std::string::npos) << out;
    EXPECT_TRUE(unchanged());

    // Blanks before "#" still make a comment; white space alone is skipped.
    write_text(path, "   # indented comment\n \t \n" + good_file());
    // Here only spaces precede the "#", and the tab is on a line of white space; a tab directly
    // before "#" is refused, as the "tab before comment" case shows.
    EXPECT_EQ(palette_load(path.c_str(), p), 0);
}

TEST(Palette, RecordOperations)
{
    const char *names[] = {"Paper", "Ink"};
    palette_t *p = palette_create(2, names);
    ASSERT_EQ(p->num_entries, 2u);
    EXPECT_STREQ(p->entries[1].name, "Ink");
    // The pointers must differ because the palette keeps its own copy of each name.
    EXPECT_NE(p->entries[1].name, names[1]);
    EXPECT_EQ(p->entries[0].red, 0);
    EXPECT_EQ(palette_set_entry(p, 1, 1, 2, 3, 4), 0);
    EXPECT_EQ(p->entries[1].blue, 3);
    EXPECT_STREQ(p->entries[1].name, "Ink");
    // Index 2 equals num_entries, the first one out of range.
    EXPECT_EQ(palette_set_entry(p, 2, 1, 2, 3, 4), -1);
    EXPECT_EQ(palette_set_entry(nullptr, 0, 1, 2, 3, 4), -1);
    palette_free(p);
    palette_free(nullptr);
}

// Mutated files never crash the reader: each is either taken whole or
// refused with the palette untouched.
TEST_F(PaletteFile, MutatedFilesAreTakenWholeOrRefused)
{
    const std::string base = good_file();
    const std::string path = scratch("mutated.tpl");
    // A fixed seed repeats the same edits from run to run, so the round number in a failure leads
    // back to its text.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        // The low bits of this kind of generator repeat after very few steps, and the small
        // remainders taken below would show it; the shift drops them.
        return seed >> 8;
    };
    const char alphabet[] = "0123456789abcdefxX+- \t#\n\r\0\xff";
    for (int round = 0; round < 300; round++) {
        std::string text = base;
        const int edits = 1 + static_cast<int>(next() % 4);
        for (int e = 0; e < edits; e++) {
            const size_t at = next() % text.size();
            switch (next() % 3) {
            case 0:
                // sizeof also counts the "\0" inside the alphabet, where strlen would stop; the 1
                // taken off is the closing terminator.
                text[at] = alphabet[next() % (sizeof alphabet - 1)];
                break;
            case 1:
                // Near the end of the text, erase removes just what is left.
                text.erase(at, 1 + next() % 8);
                break;
            default:
                text.insert(at, std::string(1 + next() % 40, alphabet[next() % (sizeof alphabet - 1)]));
                break;
            }
            // The next edit takes a remainder by text.size(), which must not be zero.
            if (text.empty()) {
                text = "0";
            }
        }
        write_text(path, text);
        // An accepted file leaves its colours in the palette; without the reset, the next refused
        // file would fail unchanged().
        SetUp();   // every entry 7 again
        int result = 0;
        logged([&] { result = palette_load(path.c_str(), p); });
        if (result < 0) {
            ASSERT_TRUE(unchanged()) << "round " << round;
        } else {
            // The colours are not compared, since an edit may turn one valid number into another.
            ASSERT_EQ(result, 0);
        }
    }
}
