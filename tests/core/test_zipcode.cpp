// Zipcode sectors: the three codings, broken code, and recognising a set.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/zipcode.h"

namespace {

using bytes = std::vector<uint8_t>;

// Builds a sector in the plain coding: track, sector, then 256 data bytes, 258 in all. The data
// counts up from seed and wraps at 256, so with seed 0x40 byte 191 is 0xff and byte 192 is 0x00.
bytes plain_sector(int track, int sector, uint8_t seed)
{
    bytes b = {static_cast<uint8_t>(track), static_cast<uint8_t>(sector)};
    for (int i = 0; i < 256; i++) {
        b.push_back(static_cast<uint8_t>(seed + i));
    }
    return b;
}

// The caller closes the stream. Rewinding lets the reader start at the first byte; empty data
// gives a stream that is at its end from the first read.
FILE *memory_stream(const bytes &data)
{
    FILE *f = tmpfile();
    if (!data.empty()) {
        fwrite(data.data(), 1, data.size(), f);
    }
    rewind(f);
    return f;
}

std::string temp_path(const char *name)
{
    return std::string(testing::TempDir()) + "/" + name;
}

// Must return void, since ASSERT_NE leaves by a bare return; that ends this helper only, and the
// calling test goes on.
void write_file(const std::string &path, const bytes &data)
{
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
}

TEST(Zipcode, SectorCodings)
{
    // Bit 7 of 0x81 marks run-length code for track 1. Then come sector 3, a count of 5 code bytes
    // and the marker 0xfe. The code is 'A', a run of 254 'B' and 'C': 1 + 254 + 1 = 256.
    bytes rle_full = {0x81, 3, 5, 0xfe, 'A', 0xfe, 254, 'B', 'C'};
    bytes rle_full_out(256, 'B');
    rle_full_out[0] = 'A';
    rle_full_out[255] = 'C';

    bytes rle_short = {0x81, 4, 4, 0xfe, 'x', 0xfe, 2, 'y'};
    bytes rle_short_out(256, 0);
    rle_short_out[0] = 'x';
    rle_short_out[1] = 'y';
    rle_short_out[2] = 'y';

    bytes plain = plain_sector(1, 9, 0x40);
    bytes plain_out(plain.begin() + 2, plain.end());

    // In the two overflow cases the first run leaves one byte free: 255 + 10 and 255 + 2 both pass
    // 256.
    struct {
        const char *what;
        bytes input;
        int track;
        int ok;
        int sector;
        bytes output;
    } cases[] = {
        {"plain", plain, 1, 1, 9, plain_out},
        {"fill", {0x41, 7, 0xab}, 1, 1, 7, bytes(256, 0xab)},
        {"rle fills exactly", rle_full, 1, 1, 3, rle_full_out},
        {"rle short sector is zero-filled", rle_short, 1, 1, 4, rle_short_out},
        {"rle run past the sector", {0x81, 0, 6, 0xfe, 0xfe, 255, 'B', 0xfe, 10, 'C'}, 1, 0, 0, {}},
        {"rle literal past the sector", {0x81, 0, 5, 0xfe, 0xfe, 255, 'B', 'x', 'y'}, 1, 0, 0, {}},
        {"rle marker without count", {0x81, 0, 2, 0xfe, 'x', 0xfe}, 1, 0, 0, {}},
        {"rle code cut short", {0x81, 0, 10, 0xfe, 'x'}, 1, 0, 0, {}},
        {"plain cut short", bytes(plain.begin(), plain.begin() + 100), 1, 0, 0, {}},
        {"fill byte missing", {0x41, 7}, 1, 0, 0, {}},
        {"other track", plain_sector(2, 0, 0), 1, 0, 0, {}},
        // Fill would give 256 times 3; run-length code gives an empty run.
        {"bits 7 and 6: run-length wins", {0xc1, 2, 3, 0x00, 0x00, 0, 0x33}, 1, 1, 2, bytes(256, 0)},
        {"empty", {}, 1, 0, 0, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        FILE *f = memory_stream(c.input);
        int sector = -1;
        // Prefilled with a value other than zero, so a short sector passes only if the reader
        // clears the tail itself.
        bytes buf(256, 0x55);
        int rc = zfile_zipcode_read_sector(f, c.track, &sector, buf.data());
        fclose(f);
        EXPECT_EQ(rc == 0, c.ok == 1);
        if (c.ok && rc == 0) {
            EXPECT_EQ(sector, c.sector);
            if (!c.output.empty()) {
                EXPECT_EQ(buf, c.output);
            }
        }
    }
}

TEST(Zipcode, Names)
{
    struct {
        const char *name;
        int expected;
    } cases[] = {
        {"1!game", 1}, {"4!game", 1}, {"5!game", 0}, {"0!game", 0}, {"1game", 0}, {"1", 0}, {"", 0}, {"!1", 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(zfile_is_zipcode_name(c.name), c.expected) << c.name;
    }
}

// A four-byte header, then three bytes per sector in the fill coding (0x41 is track 1 with bit 6
// set), each filled with its own number.
bytes zipcode_first_file(const std::vector<int> &sectors)
{
    bytes b = {0xfe, 0x03, 'I', 'D'};
    for (int s : sectors) {
        bytes sec = {0x41, static_cast<uint8_t>(s), static_cast<uint8_t>(s)};
        b.insert(b.end(), sec.begin(), sec.end());
    }
    return b;
}

TEST(Zipcode, RecognisesFirstFileOfSet)
{
    std::vector<int> good;
    for (int s = 0; s < 20; s++) {
        // 11 and 21 share no factor, so the numbers don't repeat: 0, 11, 1, 12 and so on to 20.
        // Only 10 is left out.
        good.push_back((s * 11) % 21);  // interleaved, as the packer writes them
    }
    std::vector<int> repeated = good;
    // Overwriting an entry keeps the count at twenty, so the duplicate alone must cause the
    // rejection.
    repeated[19] = repeated[0];
    std::vector<int> out_of_range = good;
    out_of_range[5] = 21;
    std::vector<int> too_few(good.begin(), good.begin() + 19);

    struct {
        const char *what;
        bytes data;
        int expected;
    } cases[] = {
        {"twenty distinct sectors", zipcode_first_file(good), 1},
        {"a sector twice", zipcode_first_file(repeated), 0},
        {"sector 21", zipcode_first_file(out_of_range), 0},
        {"nineteen sectors", zipcode_first_file(too_few), 0},
    };
    std::string path = temp_path("1!zipcheck");
    for (const auto &c : cases) {
        write_file(path, c.data);
        EXPECT_EQ(zipcode_check_file(path.c_str()), c.expected) << c.what;
    }
    remove(path.c_str());
    // Runs after the removal on purpose: a file that can't be opened must give 0 too.
    EXPECT_EQ(zipcode_check_file(path.c_str()), 0);
}

} // namespace
