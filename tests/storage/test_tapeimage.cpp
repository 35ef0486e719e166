// TAP and T64 images through the tape image handle: which files open, CBM
// files decoded from both copies of their blocks with errors repaired from
// the repeat, turbo files, the CBM/turbo tie, the pulse encodings of the
// versions, navigation with and without rewinding, and T64 directories
// and ends of entries.
#include <gtest/gtest.h>

#include <cstring>

#include "storage/t64.h"
#include "storage/tap.h"
#include "storage/tapeimage.h"
#include "tape_test.h"

namespace {

using namespace storage_test;
using namespace tape_test;

const tap_pulse_bounds_t default_bounds = {288, 432, 440, 584, 592, 800};

class TapeImage : public ::testing::Test {
protected:
    test_support::temp_dir tmp{"tape"};
    tape_image_t *image = nullptr;

    void SetUp() override { tap_init(&default_bounds); }
    void TearDown() override
    {
        if (image != nullptr) {
            tape_internal_close_tape_image(image);
        }
        tap_init(&default_bounds);
    }
    tape_image_t *open(const bytes &content, const char *name = "t.img")
    {
        std::string p = tmp.file(name);
        write_file(p, content);
        if (image != nullptr) {
            tape_internal_close_tape_image(image);
        }
        image = tape_internal_open_tape_image(p.c_str(), 0);
        return image;
    }
    bytes read_all()
    {
        bytes out;
        uint8_t buf[100];
        int n;
        while ((n = tape_read(image, buf, sizeof buf)) > 0) {
            out.insert(out.end(), buf, buf + n);
        }
        last_read = n;
        return out;
    }
    int last_read = 0;
};

TEST_F(TapeImage, TapNeedsItsMagicAndMoreThanTwoBytesOfPulses)
{
    struct {
        const char *magic;
        size_t data;
        bool opens;
    } cases[] = {
        {"C64-TAPE-RAW", 0, false}, {"C64-TAPE-RAW", 2, false}, {"C64-TAPE-RAW", 3, true},
        {"C16-TAPE-RAW", 3, true},  {"C64-TAPE-RAX", 100, false},
    };
    for (const auto &c : cases) {
        tap_writer w;
        w.version = 7;   // any version byte is taken
        w.leader(static_cast<int>(c.data));
        EXPECT_EQ(open(w.file(c.magic)) != nullptr, c.opens) << c.magic << " " << c.data;
        if (image != nullptr) {
            EXPECT_EQ(image->type, TAPE_TYPE_TAP);
            EXPECT_EQ(static_cast<tap_t *>(image->data)->size, static_cast<int>(c.data));
        }
    }
}

TEST_F(TapeImage, CbmProgramsAreFoundInTurnAndRewindOnlyWhenAllowed)
{
    tap_writer w;
    bytes one = pattern(300, 1), two = pattern(40, 9);
    w.cbm_program(0x0801, one, "FIRST");
    w.cbm_program(0xC000, two, "SECOND");
    ASSERT_NE(open(w.file()), nullptr);

    ASSERT_EQ(tape_seek_to_next_file(image, 0), 0);
    tape_file_record_t *rec = tape_get_current_file_record(image);
    EXPECT_EQ(rec->type, 3);
    EXPECT_EQ(rec->encoding, TAPE_ENCODING_CBM);
    EXPECT_EQ(rec->start_addr, 0x0801);
    EXPECT_EQ(rec->end_addr, 0x0801 + 300);
    EXPECT_EQ(memcmp(rec->name, "FIRST           ", 16), 0);
    EXPECT_EQ(read_all(), one);
    EXPECT_EQ(last_read, 0);

    ASSERT_EQ(tape_seek_to_next_file(image, 0), 0);
    EXPECT_EQ(tape_get_current_file_record(image)->start_addr, 0xC000);
    EXPECT_EQ(read_all(), two);

    EXPECT_EQ(tape_seek_to_next_file(image, 0), -1);
    ASSERT_EQ(tape_seek_to_next_file(image, 1), 0);   // wraps to the first file
    EXPECT_EQ(tape_get_current_file_record(image)->start_addr, 0x0801);
    ASSERT_EQ(tape_seek_to_file(image, 1), 0);
    EXPECT_EQ(read_all(), two);
}

TEST_F(TapeImage, BlockErrorsAreRepairedFromTheRepeatUnlessBothCopiesFail)
{
    bytes data = pattern(120, 3);
    struct {
        std::set<size_t> bad1, bad2;
        bool reads;
    } cases[] = {
        {{}, {}, true},
        {{}, {5, 6, 7}, true},          // a clean first copy is used alone
        {{0, 17, 119, 120}, {}, true},  // the checksum byte too
        {{10, 40}, {11, 41}, true},
        {{10, 40}, {40}, false},
    };
    for (const auto &c : cases) {
        tap_writer w;
        w.cbm_program(0x1000, data, "REPAIR", c.bad1, c.bad2);
        ASSERT_NE(open(w.file()), nullptr);
        bytes got = read_all();
        if (c.reads) {
            EXPECT_EQ(got, data);
            EXPECT_EQ(last_read, 0);
        } else {
            EXPECT_EQ(last_read, -1);
            EXPECT_EQ(tape_read(image, data.data(), 1), -1);   // until the next seek
        }
    }
}

TEST_F(TapeImage, PulseEncodingsOfTheVersions)
{
    // The same file with its long pulses written as zero bytes plus a cycle
    // count: read in versions 1 and 2, not in version 0 (256 units there).
    for (int version : {0, 1, 2}) {
        for (bool long_as_count : {false, true}) {
            tap_writer w;
            w.version = version;
            bytes data = pattern(20, 5);
            w.cbm_program(0x2000, data, "V");
            if (long_as_count) {
                bytes p;
                for (uint8_t b : w.pulses) {
                    if (b == L) {
                        uint32_t cycles = L * 8u + 3;
                        p.insert(p.end(), {0, static_cast<uint8_t>(cycles), static_cast<uint8_t>(cycles >> 8), 0});
                    } else {
                        p.push_back(b);
                    }
                }
                w.pulses = p;
            }
            ASSERT_NE(open(w.file()), nullptr);
            bool readable = !long_as_count || version != 0;
            EXPECT_EQ(read_all() == data, readable) << version << long_as_count;
        }
    }
}

TEST_F(TapeImage, TurboFilesAndTheTieBetweenLeaderAndPilot)
{
    bytes data = pattern(64, 11);
    tap_writer w;
    w.turbo_block(1, tap_writer::turbo_header(0x4000, 0x4000 + 63, "TURBO"), false);
    w.turbo_block(0, data, true);
    w.leader(10);
    ASSERT_NE(open(w.file()), nullptr);
    EXPECT_EQ(read_all(), data);   // end - start + 1 bytes
    tape_file_record_t *rec = tape_get_current_file_record(image);
    EXPECT_EQ(rec->encoding, TAPE_ENCODING_TURBO);
    EXPECT_EQ(rec->type, 1);
    EXPECT_EQ(memcmp(rec->name, "TURBO", 5), 0);

    // With short pulses from 20 units, the pilot's zeros count for a CBM
    // leader too; one long zero at pulse 600 of the run makes the leader
    // of 1000 complete on the same pulse as the pilot of 1600.
    tap_pulse_bounds_t wide = default_bounds;
    wide.pulse_short_min = 160;
    tap_init(&wide);
    tap_writer t;
    std::vector<uint8_t> zeros(256 * 7, T0);
    // Pilot byte k holds its "1" at pulse 8k + 6, so the run's pulse n is
    // pulse n + 5: run pulse 600 is bit 5 of byte 75, its zero number
    // 75 * 7 + 5.
    zeros[75 * 7 + 5] = 15;
    size_t zi = 0;
    for (int i = 0; i < 256; i++) {
        t.turbo_byte(2, &zeros, &zi);
    }
    // Sync, type and the header after the pilot.
    tap_writer rest;
    rest.turbo_block(1, tap_writer::turbo_header(0x5000, 0x5000, "TIE"), false, 0);
    rest.turbo_block(0, bytes{0xAB}, true);
    t.pulses.insert(t.pulses.end(), rest.pulses.begin(), rest.pulses.end());
    ASSERT_NE(open(t.file()), nullptr);
    ASSERT_EQ(tape_seek_to_next_file(image, 0), 0);
    EXPECT_EQ(tape_get_current_file_record(image)->encoding, TAPE_ENCODING_TURBO);
}

TEST_F(TapeImage, SequentialFileGathersItsDataBlocks)
{
    tap_writer w;
    bytes payload = pattern(382, 8);
    w.cbm_block(tap_writer::header_block(4, 0x033C, 0x03FC, "SEQ"), 1500);
    for (int b = 0; b < 2; b++) {
        bytes block(192);
        block[0] = 2;
        std::copy(payload.begin() + 191 * b, payload.begin() + 191 * (b + 1), block.begin() + 1);
        w.cbm_block(block, 1100);
    }
    w.cbm_block(bytes(192, 0), 1100);   // a block of another kind ends the file
    w.cbm_program(0x0801, pattern(30, 2), "NEXT");
    ASSERT_NE(open(w.file()), nullptr);
    ASSERT_EQ(tape_seek_to_next_file(image, 0), 0);
    EXPECT_EQ(tape_get_current_file_record(image)->type, 4);
    EXPECT_EQ(read_all(), payload);
    ASSERT_EQ(tape_seek_to_next_file(image, 0), 0);
    EXPECT_EQ(memcmp(tape_get_current_file_record(image)->name, "NEXT", 4), 0);
    EXPECT_EQ(read_all(), pattern(30, 2));
}

TEST_F(TapeImage, FileWithItsEndBelowItsStartIsRefused)
{
    tap_writer w;
    w.cbm_block(tap_writer::header_block(3, 0x2000, 0x1000, "BACKWARDS"), 1500);
    w.cbm_block(pattern(10, 1), 1100);
    ASSERT_NE(open(w.file()), nullptr);
    ASSERT_EQ(tape_seek_to_next_file(image, 0), 0);
    uint8_t buf[16];
    EXPECT_EQ(tape_read(image, buf, sizeof buf), -1);
}

TEST_F(TapeImage, T64Directories)
{
    bytes a = pattern(500, 2), b = pattern(3, 4);
    // Entries of other types are skipped; max entries 0 holds one entry.
    ASSERT_NE(open(t64_file({{1, 0x0801, a, "ALPHA"}, {0, 0, {}, ""}, {5, 0x1000, b, "SKIP"}, {1, 0x1000, b, "BETA"}},
                            4, 3)),
              nullptr);
    EXPECT_EQ(image->type, TAPE_TYPE_T64);
    EXPECT_EQ(image->read_only, 1);
    ASSERT_EQ(tape_seek_to_next_file(image, 0), 0);
    EXPECT_EQ(read_all(), a);
    EXPECT_EQ(last_read, 0);   // the end of the entry, not an error
    ASSERT_EQ(tape_seek_to_next_file(image, 0), 0);
    EXPECT_EQ(memcmp(tape_get_current_file_record(image)->name, "BETA", 4), 0);
    EXPECT_EQ(tape_seek_to_next_file(image, 0), -1);
    ASSERT_EQ(tape_seek_to_next_file(image, 1), 0);
    EXPECT_EQ(memcmp(tape_get_current_file_record(image)->name, "ALPHA", 5), 0);

    ASSERT_NE(open(t64_file({{1, 0x0801, b, "ONLY"}}, 0, 0, "C64S tape file and more")), nullptr);
    EXPECT_EQ(static_cast<t64_t *>(image->data)->header.num_entries, 1);
    ASSERT_EQ(tape_seek_to_next_file(image, 0), 0);
    EXPECT_EQ(read_all(), b);

    EXPECT_EQ(open(t64_file({{1, 0x0801, b, "X"}}, 1, 2)), nullptr);                        // used > max
    EXPECT_EQ(open(t64_file({{1, 0x0801, b, "X"}}, 1, 1, "C64 tape imag")), nullptr);       // magic cut short
    bytes cut = t64_file({{1, 0x0801, b, "X"}, {1, 0x0801, b, "Y"}}, 2, 2);
    cut.resize(64 + 40);                                                                     // directory cut off
    EXPECT_EQ(open(cut), nullptr);
}

TEST_F(TapeImage, TruncatedT64EntryReadsWhatIsThere)
{
    bytes f = t64_file({{1, 0x0801, pattern(100, 1), "SHORT"}}, 1, 1);
    f.resize(f.size() - 30);
    ASSERT_NE(open(f), nullptr);
    ASSERT_EQ(tape_seek_to_next_file(image, 0), 0);
    EXPECT_EQ(read_all().size(), 70u);
}

TEST_F(TapeImage, CreatedTapIsAnEmptyVersionOneTape)
{
    std::string p = tmp.file("new.tap");
    ASSERT_EQ(tape_image_create(p.c_str()), 0);
    bytes f = read_file(p);
    ASSERT_EQ(f.size(), 24u);
    EXPECT_EQ(memcmp(f.data(), "C64-TAPE-RAW\x01\0\0\0\x04\0\0\0\0\0\0\0", 24), 0);
    image = tape_internal_open_tape_image(p.c_str(), 0);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->read_only, 0);
    EXPECT_EQ(tape_seek_to_next_file(image, 1), -1);
    EXPECT_EQ(tape_image_create(tmp.file("no/such/dir.tap").c_str()), -1);
}

} // namespace
