// ASCII, PETSCII and screen-code conversions, over all 256 values.
#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <string>

#include "core/charset.h"
#include "core/log.h"

namespace {

// One row of an expected table: the codes lo..hi map by the function.
struct span {
    // Both ends are inclusive, so a row for a single code repeats it, as in {0x0a, 0x0a, same}.
    int lo;
    int hi;
    std::function<int(int)> map;
};

int same(int c) { return c; }
int dot(int) { return '.'; }

// Checks f against the rows for all 256 codes; every code must be in
// exactly one row, so the table itself cannot leave a gap.
void check_table(const char *what, const std::vector<span> &rows, const std::function<int(int)> &f)
{
    // Matching rows are counted rather than stopping at the first one, so a gap gives 0, an
    // overlap gives 2, and both stop the check at that code. The ASSERT leaves just this function;
    // a caller goes on with its next table.
    for (int c = 0; c < 256; c++) {
        int found = 0;
        int expected = -1;
        for (const span &r : rows) {
            if (c >= r.lo && c <= r.hi) {
                found++;
                expected = r.map(c);
            }
        }
        ASSERT_EQ(found, 1) << what << ": table row count for " << c;
        EXPECT_EQ(f(c), expected) << what << ": code 0x" << std::hex << c;
        // Adding 0x300 leaves the low byte alone: 0x341 must convert exactly like 0x41.
        EXPECT_EQ(f(c + 0x300), expected) << what << ": only the low 8 bits count";
    }
}

// Takes the text by value because the conversion works in place on the buffer. The returned string
// keeps its old length, so a NUL written in the middle stays in it and can be found.
std::string convert(std::string text, int mode)
{
    charset_convert_string(text.data(), mode);
    return text;
}

class Charset : public testing::Test {
protected:
    void SetUp() override
    {
        // The printable test of PETSCII to ASCII follows the locale.
        setlocale(LC_ALL, "C");
        log_reset_destination_for_tests();
    }
};

} // namespace

// Capitals move to the upper half ('A' 0x41 to 0xc1) and small letters take their place ('a' 0x61
// to 0x41). The backquote shares the second rule and lands on 0x40, the code of '@'.
TEST_F(Charset, AsciiToPetsciiTable)
{
    check_table("ascii_to_petscii",
                {
                    {0x00, 0x40, same},
                    {0x41, 0x5a, [](int c) { return c | 0x80; }},
                    {0x5b, 0x7e, [](int c) { return c ^ 0x20; }},
                    {0x7f, 0xff, same},
                },
                charset_ascii_to_petscii);
}

TEST_F(Charset, PetsciiToAsciiTablesInThePosixLocale)
{
    // Flipping bit 5 swaps the two letter ranges: 0x41 becomes 'a' (0x61) and 0x61 becomes 'A'.
    auto flip = [](int c) { return c ^ 0x20; };
    auto blank = [](int) { return 0x20; };
    auto shifted = [](int c) { return c ^ 0x80; };
    check_table("petscii_to_ascii",
                {
                    {0x00, 0x09, dot},
                    {0x0a, 0x0a, same},
                    {0x0b, 0x0c, dot},
                    {0x0d, 0x0d, [](int) { return 0x0a; }},
                    {0x0e, 0x1f, dot},
                    {0x20, 0x40, same},
                    {0x41, 0x5f, flip},
                    {0x60, 0x60, same},
                    {0x61, 0x7f, flip},
                    {0x80, 0x9f, dot},
                    {0xa0, 0xa0, blank},
                    {0xa1, 0xbf, dot},
                    {0xc0, 0xdf, shifted},
                    {0xe0, 0xe0, blank},
                    {0xe1, 0xff, dot},
                },
                [](int c) { return charset_petscii_to_ascii(c, 0); });
    // Differs from the table above in the codes 0x01 to 0x1f alone. They show as the letter or
    // sign 0x40 higher, so 0x0d gives 'M' instead of a newline and 0x0a gives 'J'. Code 0x00 stays
    // a dot.
    check_table("petscii_to_ascii with visible controls",
                {
                    {0x00, 0x00, dot},
                    {0x01, 0x1f, [](int c) { return c | 0x40; }},
                    {0x20, 0x40, same},
                    {0x41, 0x5f, flip},
                    {0x60, 0x60, same},
                    {0x61, 0x7f, flip},
                    {0x80, 0x9f, dot},
                    {0xa0, 0xa0, blank},
                    {0xa1, 0xbf, dot},
                    {0xc0, 0xdf, shifted},
                    {0xe0, 0xe0, blank},
                    {0xe1, 0xff, dot},
                },
                [](int c) { return charset_petscii_to_ascii(c, 1); });
}

TEST_F(Charset, ScreencodeToPetsciiTable)
{
    check_table("screencode_to_petscii",
                {
                    {0x00, 0x1f, [](int c) { return c + 0x40; }},
                    {0x20, 0x3f, same},
                    {0x40, 0x5f, [](int c) { return c + 0x20; }},
                    {0x60, 0xff, same},
                },
                charset_screencode_to_petscii);
}

TEST_F(Charset, StringConversions)
{
    EXPECT_EQ(convert("Hello", CONVERT_TO_PETSCII), "\xc8\x45\x4c\x4c\x4f");
    EXPECT_EQ(convert("\xc8\x45\x4c\x4c\x4f\x0d", CONVERT_TO_ASCII), "Hello\n");
    // 0x0d and 0x01 become 'M' (0x4d) and 'A' (0x41), while 0x93 lies in 0x80..0x9f and has no
    // visible form in either mode.
    EXPECT_EQ(convert("\x0d\x01\x93", CONVERT_TO_ASCII_WITH_CTRLS), "MA.");
    EXPECT_EQ(convert("\x93", CONVERT_TO_ASCII), ".");

    // There and back keeps text but not the few codes PETSCII lacks.
    std::string printable;
    for (int c = 0x20; c < 0x7f; c++) {
        // The backquote is left out because it goes to 0x40 and comes back as '@'.
        if (c != 0x60) {
            printable += static_cast<char>(c);
        }
    }
    printable += "\n";
    EXPECT_EQ(convert(convert(printable, CONVERT_TO_PETSCII), CONVERT_TO_ASCII), printable);
    // The backquote returns as '@'. 0x7f passes unchanged into PETSCII and is then flipped to '_'
    // (0x5f). The tab stays 0x09 and comes back as a dot.
    EXPECT_EQ(convert(convert("`\x7f\t", CONVERT_TO_PETSCII), CONVERT_TO_ASCII), "@_.");

    // How the monitor shows screen codes.
    auto shown = [](int code) { return charset_petscii_to_ascii(charset_screencode_to_petscii(code), 1); };
    // Screen code 0x01 becomes PETSCII 0x41, then 'a' (0x61). 0x81 is passed through by the first
    // step and falls in a dot range in the second.
    EXPECT_EQ(shown(0x01), 'a');
    EXPECT_EQ(shown(0x00), '@');
    EXPECT_EQ(shown(0x81), '.');
}

TEST_F(Charset, NoConversionShortensAText)
{
    std::string all;
    // Starts at 1, since a NUL in the input would end the text before the other codes were
    // reached.
    for (int c = 1; c < 256; c++) {
        all += static_cast<char>(c);
    }
    for (int mode : {CONVERT_TO_PETSCII, CONVERT_TO_ASCII, CONVERT_TO_ASCII_WITH_CTRLS}) {
        std::string out = convert(all, mode);
        EXPECT_EQ(out.find('\0'), std::string::npos) << "mode " << mode;
    }
}

TEST_F(Charset, UnknownModeLeavesTheTextAndLogsOncePerCall)
{
    // Neither number is one of the three modes. Comparing the whole captured output, newline
    // included, also catches a message logged twice.
    for (int mode : {3, -1}) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(convert("Abc", mode), "Abc");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unkown conversion rule.\n");
    }
}
