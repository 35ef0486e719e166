// A 1541 on its own memory map with a ROM of ours that reads the disk
// through VIA2 alone (SYNC on port B bit 7, bytes on byte ready from port
// A, waited for with BVC/CLV or on VIA2's CA1 flag): the header and data
// block it keeps in drive RAM decode to the image's sector, in every speed
// zone. Another ROM of ours takes the bytes on VIA2's CA1 interrupt while
// its main loop never looks at the disk; a third busy-waits with and without
// the drive running the waits' rounds at once.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "drive/drive.h"
#include "drive/drivecpu.h"
#include "drive/driveimage.h"
#include "drive/drivemodel.h"
#include "drive/drivetypes.h"
#include "storage/diskimage.h"
#include "storage/gcr.h"
#include "support/drive_core.h"
#include "support/temp_dir.h"

namespace {

std::vector<uint8_t> fixture(const char *name)
{
    std::ifstream f(std::filesystem::path(TELK_FIXTURE_DIR) / name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

void fill_block(uint8_t *b, unsigned int track, unsigned int sector)
{
    for (unsigned int i = 0; i < 256; i++) {
        b[i] = static_cast<uint8_t>(track * 5 + sector * 11 + i * 3);
    }
}

class DriveDisk : public ::testing::Test {
protected:
    static constexpr unsigned int DNR = 3;   // unit 11: the bus tests use 8 and 9
    test_support::temp_dir dir{"drivedisk"};
    disk_image_t *image = nullptr;
    drive_context_t *drv = nullptr;
    uint32_t main_clk = 0;

    static void SetUpTestSuite() { test_support::drive_core_set_up(); }
    static void TearDownTestSuite() { test_support::drive_core_tear_down(); }

    void SetUp() override
    {
        drive_set_sync_factor(985248);
        const std::string path = dir.file("disk.d64");
        {
            std::vector<uint8_t> bytes(683 * 256, 0);
            FILE *f = fopen(path.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            fwrite(bytes.data(), 1, bytes.size(), f);
            fclose(f);
        }
        image = diskimage_image_new();
        image->device = DISK_IMAGE_DEVICE_FS;
        diskimage_media_create(image);
        diskimage_name_set(image, path.c_str());
        ASSERT_EQ(diskimage_open(image), 0);
        uint8_t block[256];
        for (unsigned int t = 1; t <= 35; t++) {
            for (unsigned int s = 0; s < diskimage_sector_per_track(DISK_IMAGE_TYPE_D64, t); s++) {
                fill_block(block, t, s);
                if (t == 18 && s == 0) {
                    block[162] = 'Q';
                    block[163] = '7';
                }
                diskimage_write_sector(image, block, t, s);
            }
        }

        drv = drive_context[DNR];
        drive_t *drive = drv->drive;
        drive->type = DRIVE_TYPE_1541;
        const std::vector<uint8_t> rom = fixture("drive_gcr_read.bin");
        ASSERT_EQ(rom.size(), 0x4000u);
        memcpy(drive->rom, rom.data(), 0x4000);
        memcpy(drive->rom + 0x4000, rom.data(), 0x4000);
        drivecpu_set_frequency(drv, 1);
        drivecpu_setup_for_model(drv, DRIVE_TYPE_1541, main_clk);
        ASSERT_EQ(drive_image_attach_drive(drive, image, 8 + DNR), 0);
    }

    void TearDown() override
    {
        if (drv != nullptr && drv->drive->image != nullptr) {
            drive_image_detach_drive(drv->drive, image, 8 + DNR);
        }
        if (image != nullptr) {
            diskimage_close(image);
            diskimage_media_destroy(image);
            diskimage_image_destroy(image);
        }
    }

    uint8_t *ram() { return drv->cpud->drive_ram; }

    // Runs the ROM from reset with the head on track t until it says it is
    // done; by_ifr: bytes waited for on the CA1 flag, else with BVC.
    bool read_track(unsigned int track, bool by_ifr)
    {
        ram()[0x7FC] = by_ifr ? 1 : 0;
        drive_set_half_track(static_cast<int>(track * 2), drv->drive);
        ram()[0x7FD] = static_cast<uint8_t>(diskimage_speed_map_1541(track - 1));
        ram()[0x200] = 0;
        drivecpu_reset(drv, main_clk);
        // The head reads nothing for 1,800,000 cycles after the attach.
        for (int i = 0; i < 400 && ram()[0x200] != 1; i++) {
            main_clk += 10000;
            drivecpu_run(drv, main_clk);
        }
        return ram()[0x200] == 1;
    }


    // The header at $0300 is one of the track's and the data block at
    // $0400 is that sector's of the image.
    void expect_sector_of(unsigned int track)
    {
        uint8_t head[8];
        gcr_convert_gcr_to_4bytes(ram() + 0x300, head);
        gcr_convert_gcr_to_4bytes(ram() + 0x305, head + 4);
        EXPECT_EQ(head[0], 0x08);
        const unsigned int sector = head[2];
        EXPECT_EQ(head[3], track);
        ASSERT_LT(sector, diskimage_sector_per_track(DISK_IMAGE_TYPE_D64, track));
        EXPECT_EQ(head[4], '7');
        EXPECT_EQ(head[5], 'Q');
        EXPECT_EQ(head[1], head[2] ^ head[3] ^ head[4] ^ head[5]);
        EXPECT_EQ(head[6], 0x0F);
        EXPECT_EQ(head[7], 0x0F);

        uint8_t block[260];
        gcr_convert_gcr_to_sector(block, ram() + 0x400, ram() + 0x400, GCR_DATA_BLOCK_BYTES);
        EXPECT_EQ(block[0], 0x07);
        uint8_t want[256];
        ASSERT_LT(diskimage_read_sector(image, want, track, sector), 20);
        EXPECT_EQ(memcmp(block + 1, want, 256), 0) << "sector " << sector;
        uint8_t sum = 0;
        for (unsigned int i = 0; i < 256; i++) {
            sum ^= want[i];
        }
        EXPECT_EQ(block[257], sum);
    }
};

TEST_F(DriveDisk, OurRomReadsAHeaderAndItsDataBlockThroughVia2)
{
    for (unsigned int track : {1u, 17u, 18u, 24u, 25u, 30u, 31u, 35u}) {
        SCOPED_TRACE(testing::Message() << "track " << track);
        ASSERT_TRUE(read_track(track, false));
        expect_sector_of(track);
    }
}

// A loop that polls VIA2's CA1 flag with LDA, which turns no disk by
// itself, still sees every byte.
TEST_F(DriveDisk, ByteReadyReachesVia2sCa1Flag)
{
    for (unsigned int track : {1u, 18u, 35u}) {
        SCOPED_TRACE(testing::Message() << "track " << track);
        ASSERT_TRUE(read_track(track, true));
        expect_sector_of(track);
    }
}

// Our ROM that waits for VIA2's CA1 interrupt in a JMP * loop (or, for
// comparison, polls byte ready with BVC) gets one interrupt per byte at the
// zone's rate, and the bytes it takes are the track's, one after another.
TEST_F(DriveDisk, Via2sCa1InterruptComesWithEveryByteWithoutPolling)
{
    const std::vector<uint8_t> rom = fixture("drive_ca1_irq.bin");
    ASSERT_EQ(rom.size(), 0x4000u);
    drive_t *drive = drv->drive;
    memcpy(drive->rom, rom.data(), 0x4000);
    memcpy(drive->rom + 0x4000, rom.data(), 0x4000);
    static constexpr uint32_t zone_rate[4] = {250000, 266667, 285714, 307692};
    struct {
        unsigned int track, zone;
        bool poll;
    } cases[] = {{35, 0, false}, {35, 0, true}, {24, 1, false}, {20, 2, false}, {1, 3, false}, {1, 3, true}};
    for (const auto &k : cases) {
        SCOPED_TRACE(testing::Message() << "zone " << k.zone << (k.poll ? ", polling" : ", interrupt"));
        drive_set_half_track(static_cast<int>(k.track * 2), drive);
        // A track without SYNC marks: every byte raises byte ready.
        const unsigned int size = drive->gcr_current_track_size;
        ASSERT_GT(size, 6000u);
        for (unsigned int j = 0; j < size; j++) {
            drive->gcr_track_start_ptr[j] = static_cast<uint8_t>((j * 37) & 0xEE);
        }
        ram()[0x7FC] = k.poll ? 1 : 0;
        ram()[0x7FD] = static_cast<uint8_t>(k.zone);
        drivecpu_reset(drv, main_clk);
        // Past the quiet time after the attach.
        main_clk += 1900000;
        drivecpu_run(drv, main_clk);

        // Counted in steps shorter than 256 bytes, as Y counts them.
        const uint32_t first_clk = *drv->clk_ptr;
        uint8_t y = drv->cpu->regs.y;
        unsigned int count = 0;
        for (int step = 0; step < 100; step++) {
            main_clk += 2000;
            drivecpu_run(drv, main_clk);
            count += static_cast<uint8_t>(drv->cpu->regs.y - y);
            y = drv->cpu->regs.y;
        }
        const double cycles = *drv->clk_ptr - first_clk;
        const double expected = cycles * zone_rate[k.zone] / 8e6;
        EXPECT_NEAR(count, expected, 2.0);

        // The last 250 bytes taken end at the byte under the head (or the
        // one before, when its interrupt is still to be taken).
        const unsigned int head = drive->gcr_head_offset;
        auto taken = [&](unsigned int back) { return ram()[0x300 + ((y - 1 - back) & 0xFF)]; };
        auto on_track = [&](unsigned int back) { return drive->gcr_track_start_ptr[(head + size - back % size) % size]; };
        const unsigned int lag = taken(0) == on_track(0) && taken(1) == on_track(1) ? 0 : 1;
        for (unsigned int i = 0; i < 250; i++) {
            ASSERT_EQ(taken(i), on_track(i + lag)) << "byte " << i << " back";
        }
    }
}

// Our ROM that waits in DEX/DEY/INX/INY-BNE loops and on BVC * with VIA1's
// timer interrupting it and the disk turning leaves the same clocks,
// registers and last opcode at every stop, log and head position whether
// the drive runs the waits' rounds at once or one by one, however finely
// it is caught up.
TEST_F(DriveDisk, BusyWaitsRunAtOnceLeaveWhatEveryRoundWould)
{
    const std::vector<uint8_t> rom = fixture("drive_busy_wait.bin");
    ASSERT_EQ(rom.size(), 0x4000u);
    drive_t *drive = drv->drive;
    memcpy(drive->rom, rom.data(), 0x4000);
    memcpy(drive->rom + 0x4000, rom.data(), 0x4000);
    drive_set_half_track(36, drive);
    struct outcome_t {
        std::vector<uint32_t> clks;
        std::vector<uint32_t> states;   // PC, A, N and the last opcode's info at each stop
        std::vector<uint8_t> ram;
        maincpu_regs_t regs;
        unsigned int head;
    };
    const auto run = [&](bool skip, uint32_t step) {
        drivecpu_skip_busy_waits = skip ? 1 : 0;
        memset(ram(), 0, 0x800);
        drive->attach_clk = 0;
        drive->attach_detach_clk = 0;
        drive->gcr_head_offset = 0;
        drv->cpu->regs = maincpu_regs_t{};   // a reset leaves A, X, Y and N as they were
        drivecpu_reset(drv, main_clk);
        drv->cpu->cycle_accum = 0;   // the same drive cycles for the same main cycles
        const uint32_t from = *drv->clk_ptr;
        outcome_t out{};
        for (uint32_t ran = 0; ran < 120000; ran += step) {
            main_clk += step;
            drivecpu_run(drv, main_clk);
            out.clks.push_back(*drv->clk_ptr - from);
            const maincpu_regs_t &r = drv->cpu->regs;
            out.states.push_back(r.pc | (r.a << 16) | (static_cast<uint32_t>(r.n) << 24));
            out.states.push_back(drv->cpu->last_opcode_info);
        }
        out.ram.assign(ram(), ram() + 0x800);
        out.regs = drv->cpu->regs;
        out.head = drive->gcr_head_offset;
        drivecpu_skip_busy_waits = 1;
        return out;
    };
    for (uint32_t step : {1u, 3u, 15u, 100u, 4096u, 30000u}) {
        SCOPED_TRACE(testing::Message() << "caught up every " << step << " cycles");
        const outcome_t each = run(false, step);
        const outcome_t at_once = run(true, step);
        // The ROM went round its table and was interrupted many times.
        EXPECT_GT(each.ram[0x04] | (each.ram[0x05] << 8), 300);
        EXPECT_GT(each.clks.back(), 120000u);
        EXPECT_EQ(each.clks, at_once.clks);
        EXPECT_EQ(each.states, at_once.states);
        EXPECT_EQ(each.ram, at_once.ram);
        EXPECT_EQ(each.head, at_once.head);
        EXPECT_EQ(each.regs.pc, at_once.regs.pc);
        EXPECT_EQ(each.regs.a, at_once.regs.a);
        EXPECT_EQ(each.regs.x, at_once.regs.x);
        EXPECT_EQ(each.regs.y, at_once.regs.y);
        EXPECT_EQ(each.regs.sp, at_once.regs.sp);
        EXPECT_EQ(each.regs.p, at_once.regs.p);
        EXPECT_EQ(each.regs.n, at_once.regs.n);
        EXPECT_EQ(each.regs.z, at_once.regs.z);
    }
}

} // namespace
