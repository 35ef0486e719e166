// Formatter, string helpers, files and CRC.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/lib.h"
#include "core/util.h"

namespace {

// Pins down the exact results of the core helpers for formatting, strings, numbers, files,
// checksums and byte order. Two small wrappers pass their variable arguments to the allocating
// formatter, copy the text into a std::string and free the original, so expectations can compare
// by value. Strings that the helpers allocate elsewhere are released with lib_free in the test
// that asked for them. The file tests write under the test temp directory and remove their file at
// the end.
std::string fmt(const char *f, ...) TELK_PRINTF(1, 2);
std::string fmt(const char *f, ...)
{
    va_list ap;
    va_start(ap, f);
    char *s = lib_vsprintf_alloc(f, ap);
    va_end(ap);
    std::string r(s);
    lib_free(s);
    return r;
}

std::string tmp_path(const char *name)
{
    return std::string(testing::TempDir()) + "/telk_lib_" + name;
}

// No format check: for formats the compiler would warn about on purpose.
std::string fmt_unchecked(const char *f, ...)
{
    va_list ap;
    va_start(ap, f);
    char *s = lib_vsprintf_alloc(f, ap);
    va_end(ap);
    std::string r(s);
    lib_free(s);
    return r;
}

} // namespace

TEST(Formatter, Conversions)
{
    EXPECT_EQ(fmt_unchecked("%s", static_cast<const char *>(nullptr)), "<NULL>");
    // Precision first cuts "abc" to "ab", then width 5 pads it on the left with three spaces.
    EXPECT_EQ(fmt("%5.2s|", "abc"), "   ab|");
    EXPECT_EQ(fmt("%-4d|", 7), "7   |");
    EXPECT_EQ(fmt("%#x", 255), "0xff");
    EXPECT_EQ(fmt("%#X", 255), "0XFF");
    EXPECT_EQ(fmt("%#o", 8), "010");
    // The width counts the sign and the zeros go after it: -42 in five columns is -0042.
    EXPECT_EQ(fmt("%05d", -42), "-0042");
    EXPECT_EQ(fmt("%+d % d", 3, 3), "+3  3");
    EXPECT_EQ(fmt("%.3d", 5), "005");
    // The h modifier narrows to 16 bits: 70000 - 65536 = 4464.
    EXPECT_EQ(fmt("%hd", 70000), "4464");
    EXPECT_EQ(fmt("%*d|%-*d|", 4, 1, 3, 2), "   1|2  |");
    EXPECT_EQ(fmt("%c%3c", 'a', 'b'), "a  b");
    EXPECT_EQ(fmt("%u %ld %lld %zu", 4000000000u, -5L, -6LL, static_cast<size_t>(7)), "4000000000 -5 -6 7");
    // Rounding carries through all the nines, so the result gains a digit.
    EXPECT_EQ(fmt("%.1f%%", 99.95), "100.0%");
    // The minus flag beats the zero flag: padding goes to the right, as blanks.
    EXPECT_EQ(fmt_unchecked("%0-5d|", 1), "1    |");
    EXPECT_EQ(fmt_unchecked("100%"), "100%");
    EXPECT_EQ(fmt("%d", 0), "0");
    EXPECT_EQ(fmt("%p", reinterpret_cast<void *>(0x1234)).size(), 8u);
    // Pointers print as eight hex digits with leading zeros and no 0x.
    EXPECT_EQ(fmt("%p", reinterpret_cast<void *>(0x1234)), "00001234");
}

TEST(Formatter, UnknownConversionIsCopied)
{
    // Built at run time so the compiler's format check does not see it.
    EXPECT_EQ(fmt_unchecked("a%qb", 0), "a%qb");
}

TEST(Util, StringSet)
{
    char *v = nullptr;
    EXPECT_EQ(util_string_set(&v, "abc"), 0);
    EXPECT_STREQ(v, "abc");
    // Setting an equal text gives -1, which here means "unchanged" and not a failure.
    EXPECT_EQ(util_string_set(&v, "abc"), -1);
    EXPECT_EQ(util_string_set(&v, "longer text"), 0);
    EXPECT_STREQ(v, "longer text");
    EXPECT_EQ(util_string_set(&v, nullptr), 0);
    EXPECT_EQ(v, nullptr);
}

TEST(Util, Extensions)
{
    // The extension is compared ignoring case, so game.D64 stays as it is. With a three-letter
    // extension a name needs five characters to count as having one: .d64 has four and gets a
    // second, xxd64 has five and is left alone.
    struct { const char *name, *ext, *want; } cases[] = {
        {"game.D64", "d64", "game.D64"},
        {"d64", "d64", "d64.d64"},
        {".d64", "d64", ".d64.d64"},       // must be longer than ext + 1
        {"xxd64", "d64", "xxd64"},         // the character before is not looked at
        {"game", "", "game"},
        {"shot", "bmp", "shot.bmp"},
    };
    for (auto &c : cases) {
        char *n = util_add_extension_const(c.name, c.ext);
        EXPECT_STREQ(n, c.want) << c.name;
        lib_free(n);
    }
    char buf[8] = "abcd";
    util_add_extension_fixed(buf, "bmp", sizeof buf); // 8 + 1 bytes would not fit
    // A result that does not fit leaves the buffer as it was, not cut short.
    EXPECT_STREQ(buf, "abcd");
    char buf2[16] = "abcd";
    util_add_extension_fixed(buf2, "bmp", sizeof buf2);
    EXPECT_STREQ(buf2, "abcd.bmp");
    EXPECT_STREQ(util_get_extension("a.b.c"), "c");
    EXPECT_EQ(util_get_extension("abc"), nullptr);
}

TEST(Util, SplitConcatReplace)
{
    char *d, *n;
    util_split_path("/a/b/c.d64", &d, &n);
    EXPECT_STREQ(d, "/a/b");
    EXPECT_STREQ(n, "c.d64");
    lib_free(d);
    lib_free(n);
    util_split_path("plain", &d, &n);
    // Without a slash there is no directory text at all, so only the name is freed.
    EXPECT_EQ(d, nullptr);
    EXPECT_STREQ(n, "plain");
    lib_free(n);
    // The null ends the argument list; the empty string before it adds nothing and does not end
    // it.
    char *c = util_concat("a", "bc", "", "d", nullptr);
    EXPECT_STREQ(c, "abcd");
    lib_free(c);
    // Matches are taken from the left without overlap: the first two letters become b, the third
    // stays.
    char *r = util_replace_all("aaa", "aa", "b");
    EXPECT_STREQ(r, "ba");
    lib_free(r);
    char t[] = "  a b  ";
    util_trim_blanks(t);
    EXPECT_STREQ(t, "a b");
}

TEST(Util, ParseLong)
{
    // Worked rows: -1A in base 16 is -(16 + 10) = -26, and 19 in base 8 is 1 * 8 + 9 = 17. In rows
    // with result -1 the value column is not compared.
    struct { const char *text; int base; int result; long value; } cases[] = {
        {"-1A", 16, 0, -26},
        {" 12", 10, 0, 12},
        {"x", 16, -1, 0},
        {"- 5", 10, 0, -5},
        {"+", 10, -1, 0},
        {"19", 8, 0, 17},       // decimal digits pass for bases up to ten
        {"ff", 16, 0, 255},
        {"g", 16, -1, 0},
        {"123456789012345678901234567890", 10, -1, 0}, // too large: refused, not wrapped
    };
    for (auto &c : cases) {
        long v = 0;
        EXPECT_EQ(util_parse_long(c.text, nullptr, c.base, &v), c.result) << c.text;
        if (c.result == 0) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

TEST(Util, ReadLineTrims)
{
    std::string p = tmp_path("line.txt");
    FILE *f = fopen(p.c_str(), "wb");
    fputs("  ab c \r\nnext", f);
    fclose(f);
    f = fopen(p.c_str(), "rb");
    char buf[64];
    EXPECT_EQ(util_read_line(buf, sizeof buf, f), 4);
    EXPECT_STREQ(buf, "ab c");
    // A last line without a line break still counts; only the call after it reports the end with
    // -1.
    EXPECT_EQ(util_read_line(buf, sizeof buf, f), 4);
    EXPECT_STREQ(buf, "next");
    EXPECT_EQ(util_read_line(buf, sizeof buf, f), -1);
    fclose(f);
    remove(p.c_str());
}

TEST(Util, LoadFile)
{
    std::string p = tmp_path("rom.bin");
    // Two leading bytes plus 8192 of content. With the skip flag dest[0] must be data[2] = 14,
    // where an unskipped load would give data[0] = 0.
    std::vector<uint8_t> data(8194);
    for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<uint8_t>(i * 7);
    ASSERT_EQ(save_file(p.c_str(), data.data(), static_cast<int>(data.size())), 0);
    std::vector<uint8_t> dest(8192);
    EXPECT_EQ(load_file(p.c_str(), dest.data(), 8192, UTIL_FILE_LOAD_SKIP_ADDRESS), 0);
    EXPECT_EQ(dest[0], data[2]);
    EXPECT_EQ(dest[8191], data[8193]);
    EXPECT_EQ(load_file(p.c_str(), dest.data(), 8192, 0), -1); // too long

    // The fill flag repeats the 4096 bytes four times to reach 16384; the 1 at the start marks
    // where each copy begins.
    std::vector<uint8_t> small(4096, 0x5A);
    small[0] = 1;
    ASSERT_EQ(save_file(p.c_str(), small.data(), 4096), 0);
    std::vector<uint8_t> big(16384);
    EXPECT_EQ(load_file(p.c_str(), big.data(), 16384, UTIL_FILE_LOAD_FILL), 0);
    for (int k = 0; k < 4; k++) EXPECT_EQ(big[static_cast<size_t>(k) * 4096], 1);
    EXPECT_EQ(load_file(p.c_str(), big.data(), 16384, 0), -1); // short without fill

    // An empty file with the fill flag must refuse instead of looping.
    FILE *f = fopen(p.c_str(), "wb");
    fclose(f);
    EXPECT_EQ(load_file(p.c_str(), big.data(), 16384, UTIL_FILE_LOAD_FILL), -1);
    EXPECT_EQ(load_file("", big.data(), 16, 0), -1);
    remove(p.c_str());
}

TEST(Util, SaveFileToFullDiskFails)
{
    uint8_t b[16] = {};
    // This Linux device opens normally but refuses data as if the disk were full. Sixteen bytes
    // fit in a stdio buffer, so with buffered output the error first shows at flush or close.
    EXPECT_EQ(save_file("/dev/full", b, 16), -1);
    EXPECT_EQ(save_file(nullptr, b, 16), -1);
}

TEST(Util, Crc32)
{
    const char *s = "123456789";
    // The digits 1 to 9 are the customary check input for CRC-32, with this well-known result.
    EXPECT_EQ(crc32_buffer(reinterpret_cast<const uint8_t *>(s), 9), 0xCBF43926u);
    EXPECT_EQ(crc32_buffer(nullptr, 0), 0u);
}

TEST(Util, ByteOrder)
{
    uint8_t b[4];
    util_put_le32(b, 0x11223344);
    // The raw byte is checked as well, since a put and a get that were both reversed would still
    // agree.
    EXPECT_EQ(b[0], 0x44);
    EXPECT_EQ(util_get_le32(b), 0x11223344u);
    util_put_be16(b, 0xABCD);
    EXPECT_EQ(b[0], 0xAB);
    util_put_le16(b, 0xABCD);
    EXPECT_EQ(util_get_le16(b), 0xABCD);
}
