// The "VIC-II" snapshot module: its layout, round trips that continue as
// the uninterrupted chip does (mid-line, during sprite DMA, on a bad line),
// the older version, and refused modules that leave the chip unchanged.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/snapshot.h"
#include "machine/c64mem.h"
#include "machine/interrupt.h"
#include "machine/maincpu.h"
#include "test_vicii_env.h"
#include "video/raster.h"
#include "video/vicii.h"
#include "video/viciitypes.h"
#include "video_test.h"

using namespace vicii_test;

namespace {

constexpr size_t body_size = 1229;

std::string path(const char *name)
{
    return video_test::scratch(name);
}

// Writes the chip's module into a snapshot file of its own.
void write_snapshot(const std::string &file)
{
    snapshot_t *s = snapshot_create(file.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(vicii_snapshot_write(s), 0);
    ASSERT_EQ(snapshot_close(s), 0);
}

// The module body of a snapshot file.
std::vector<uint8_t> module_body(const std::string &file, uint8_t *major = nullptr, uint8_t *minor = nullptr)
{
    uint8_t fmaj, fmin, mmaj = 0, mmin = 0;
    snapshot_t *s = snapshot_open(file.c_str(), &fmaj, &fmin, "C64");
    std::vector<uint8_t> body;
    if (s == nullptr) {
        return body;
    }
    snapshot_module_t *m = snapshot_module_open(s, "VIC-II", &mmaj, &mmin);
    if (m != nullptr) {
        uint8_t b;
        while (snapshot_module_read_byte(m, &b) == 0) {
            body.push_back(b);
        }
        snapshot_module_close(m);
    }
    snapshot_close(s);
    if (major != nullptr) {
        *major = mmaj;
        *minor = mmin;
    }
    return body;
}

// A snapshot file with a "VIC-II" module of the given version and body.
void write_module(const std::string &file, uint8_t major, uint8_t minor, const std::vector<uint8_t> &body)
{
    snapshot_t *s = snapshot_create(file.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    snapshot_module_t *m = snapshot_module_create(s, "VIC-II", major, minor);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(snapshot_module_write_byte_array(m, body.data(), static_cast<unsigned int>(body.size())), 0);
    ASSERT_EQ(snapshot_module_close(m), 0);
    ASSERT_EQ(snapshot_close(s), 0);
}

int read_snapshot(const std::string &file)
{
    uint8_t major, minor;
    snapshot_t *s = snapshot_open(file.c_str(), &major, &minor, "C64");
    if (s == nullptr) {
        return -2;
    }
    vicii_snapshot_prepare();
    const int r = vicii_snapshot_read(s);
    snapshot_close(s);
    return r;
}

// A busy chip: display on with bad lines, four sprites (two expanded) at
// different lines, a raster interrupt, the video matrix at $0400.
void busy_chip(void)
{
    for (int i = 0; i < 0x4000; i++) {
        c64mem_ram[i] = static_cast<uint8_t>(i * 31 + (i >> 8));
    }
    for (int i = 0; i < 0x400; i++) {
        c64mem_color_ram[i] = static_cast<uint8_t>(i & 15);
    }
    uint32_t clk = clk_at(5, 0);
    auto w = [&clk](uint16_t addr, uint8_t v) {
        cpu_store(addr, v, clk);
        clk += 4;
    };
    w(0xD018, 0x14);
    w(0xD011, 0x1B);
    w(0xD016, 0x08);
    w(0xD020, 0x0E);
    w(0xD021, 0x06);
    // Sprite 7's fetch reaches into the next line.
    const int ys[8] = {60, 62, 120, 90, 0, 0, 0, 95};
    for (int n : {0, 1, 2, 3, 7}) {
        w(static_cast<uint16_t>(0xD000 + 2 * n), static_cast<uint8_t>(40 + 30 * n));
        w(static_cast<uint16_t>(0xD001 + 2 * n), static_cast<uint8_t>(ys[n]));
        w(static_cast<uint16_t>(0xD027 + n), static_cast<uint8_t>(n + 2));
    }
    w(0xD017, 0x05);
    w(0xD01D, 0x02);
    w(0xD015, 0x8F);
    w(0xD012, 120);
    w(0xD019, 0x0F);
    w(0xD01A, 0x01);
}

// What the CPU sees of the chip over a stretch of time: every steal, every
// latch of the interrupt flags with the line, and the register reads.
struct observed_t {
    std::vector<steal_t> steals;
    std::vector<std::pair<uint32_t, int>> irq;
    std::vector<uint8_t> reads;
    std::vector<int> sprite_state;
};

observed_t observe(uint32_t until)
{
    observed_t o;
    while (maincpu_clk < until) {
        idle_to(maincpu_clk + 1);
        const int held = (maincpu_int_status->pending_int[vicii.int_num] & IS_IRQ_BIT) ? 1 : 0;
        if (o.irq.empty() || o.irq.back().second != (vicii.irq_status | (held << 8))) {
            o.irq.push_back({maincpu_clk, vicii.irq_status | (held << 8)});
        }
        if ((maincpu_clk & 0xFF) == 0) {
            // Acknowledge now and then, as a program would.
            cpu_store(0xD019, 0x0F, maincpu_clk + 3);
        }
    }
    o.steals = take_steals();
    for (int r : {0x11, 0x12, 0x15, 0x17, 0x19, 0x1A, 0x1D, 0x20}) {
        o.reads.push_back(vicii_peek(static_cast<uint16_t>(0xD000 + r)));
    }
    for (int n = 0; n < 8; n++) {
        const raster_sprite_t &s = vicii.raster.sprite_status->sprites[n];
        o.sprite_state.insert(o.sprite_state.end(), {s.memptr, s.memptr_inc, s.exp_flop, s.dma, s.x});
    }
    o.sprite_state.push_back(vicii.raster.sprite_status->dma_mask);
    o.sprite_state.push_back(vicii.raster.sprite_status->new_dma_mask);
    return o;
}

void expect_same(const observed_t &a, const observed_t &b)
{
    ASSERT_EQ(a.steals.size(), b.steals.size());
    for (size_t i = 0; i < a.steals.size(); i++) {
        EXPECT_EQ(a.steals[i].start, b.steals[i].start) << i;
        EXPECT_EQ(a.steals[i].num, b.steals[i].num) << i;
    }
    EXPECT_EQ(a.irq, b.irq);
    EXPECT_EQ(a.reads, b.reads);
    EXPECT_EQ(a.sprite_state, b.sprite_state);
}

} // namespace

// The module is 1,229 bytes; its fields sit at their offsets.
TEST_F(VicTest, SnapshotModuleLayout)
{
    busy_chip();
    idle_to(clk_at(100, 30));
    vicii.light_pen.x = 0x1A3;   // stored as its low byte
    write_snapshot(path("layout.vsf"));
    uint8_t major, minor;
    const auto body = module_body(path("layout.vsf"), &major, &minor);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 1);
    ASSERT_EQ(body.size(), body_size);
    EXPECT_EQ(body[0], vicii.allow_bad_lines);
    EXPECT_EQ(body[1069], 0xA3);
    EXPECT_EQ(std::memcmp(&body[3], vicii.cbuf, 40), 0);
    EXPECT_EQ(body[43 + 5], c64mem_color_ram[5]);
    EXPECT_EQ(std::memcmp(&body[1071], vicii.vbuf, 40), 0);
    EXPECT_EQ(body[1112] | body[1113] | body[1114] | body[1115], 0) << "the computer's own RAM";
    EXPECT_EQ(body[1116], 30);
    EXPECT_EQ(body[1117] | (body[1118] << 8), 100);
    EXPECT_EQ(body[1119 + 0x18], 0x14);
    EXPECT_EQ(body[1119 + 0x20], 0x0E);
    EXPECT_EQ(body[1188] | (body[1189] << 8), vicii.mem_counter);
    EXPECT_EQ(body[1194 + 3 * 2], vicii.raster.sprite_status->sprites[2].memptr);
    const uint32_t offset = body[1218] | (body[1219] << 8) | (body[1220] << 16) | (static_cast<uint32_t>(body[1221]) << 24);
    EXPECT_EQ(offset, vicii.fetch_clk - maincpu_clk);
    EXPECT_EQ(body[1222], vicii.fetch_idx);
    EXPECT_EQ(body[1227] | (body[1228] << 8), vicii.vbank_phi2);
}

// Taken at a moment and read back at the same moment, the chip goes on as
// it would have without the interruption.
TEST_F(VicTest, SnapshotRoundTripContinuesIdentically)
{
    struct {
        const char *what;
        int line, cycle;
    } cases[] = {
        {"mid-line", 90, 30},
        {"between two sprite groups", 100, 59},
        {"during sprite DMA", 100, 56},
        {"sprite fetches reaching into the line", 101, 2},
        {"sprite fetch of the previous line due now", 96, 4},
        {"bad line before its fetch", 107, 5},
        {"bad line after its fetch", 107, 58},
        {"compare line", 120, 40},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        chip_reset();
        busy_chip();
        idle_to(clk_at(c.line, c.cycle));
        const uint32_t at = maincpu_clk;   // a steal may end past the cycle asked for
        take_steals();
        const auto ram = std::make_unique<std::vector<uint8_t>>(c64mem_ram, c64mem_ram + 0x10000);
        write_snapshot(path("round.vsf"));
        const observed_t first = observe(at + 2 * 19656);

        // Back to the moment of the snapshot and read it.
        maincpu_clk = at;
        interrupt_status_reset(maincpu_int_status);
        maincpu_int_status->recount = 1;   // the lines are counted from the chips
        std::memcpy(c64mem_ram, ram->data(), 0x10000);
        ASSERT_EQ(read_snapshot(path("round.vsf")), 0);
        take_steals();
        const observed_t second = observe(at + 2 * 19656);
        expect_same(first, second);
    }
}

// A version 1.0 module ends before the phase-2 fields: both phases take
// the phase-1 RAM and bank.
TEST_F(VicTest, SnapshotVersionOneZero)
{
    idle_to(clk_at(30, 10));
    vicii.vbank_phi1 = vicii.vbank_phi2 = 0x8000;
    write_snapshot(path("v11.vsf"));
    auto body = module_body(path("v11.vsf"));
    ASSERT_EQ(body.size(), body_size);
    body.resize(body_size - 6);
    write_module(path("v10.vsf"), 1, 0, body);

    vicii.vbank_phi1 = vicii.vbank_phi2 = 0;
    ASSERT_EQ(read_snapshot(path("v10.vsf")), 0);
    EXPECT_EQ(vicii.vbank_phi1, 0x8000);
    EXPECT_EQ(vicii.vbank_phi2, 0x8000);
    EXPECT_EQ(vicii.ram_base_phi2, c64mem_ram);
}

// Modules the chip cannot be in are refused and change nothing.
TEST_F(VicTest, SnapshotRefusedModulesLeaveTheChip)
{
    busy_chip();
    idle_to(clk_at(100, 58));
    write_snapshot(path("good.vsf"));
    const auto good = module_body(path("good.vsf"));
    ASSERT_EQ(good.size(), body_size);

    struct {
        const char *what;
        size_t offset;
        std::vector<uint8_t> bytes;
        uint8_t major = 1, minor = 1;
        size_t size = body_size;
    } cases[] = {
        {"version 1.2", 0, {}, 1, 2},
        {"version 2.0", 0, {}, 2, 0},
        {"other cycle", 1116, {31}},
        {"other line", 1117, {99, 0}},
        {"bank not a multiple of 16K", 1186, {0x00, 0x10}},
        {"phase-2 bank", 1227, {0x34, 0x12}},
        {"RAM view offset", 1112, {0x00, 0x40, 0x00, 0x00}},
        {"phase-2 RAM view offset", 1223, {0x01, 0x00, 0x00, 0x00}},
        {"sprite data counter", 1194, {64}},
        {"sprite increment", 1195, {2}},
        {"sprite flip-flop", 1196, {2}},
        {"fetch state", 1222, {3}},
        {"fetch clock far away", 1218, {0x00, 0x00, 0x00, 0x10}},
        {"video counter", 1188, {0x00, 0x04}},
        {"truncated", 0, {}, 1, 1, 1000},
        {"truncated phase-2 fields", 0, {}, 1, 1, body_size - 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto body = good;
        for (size_t i = 0; i < c.bytes.size(); i++) {
            body[c.offset + i] = c.bytes[i];
        }
        body.resize(c.size);
        write_module(path("bad.vsf"), c.major, c.minor, body);

        static vicii_t before;
        std::memcpy(&before, &vicii, sizeof vicii);
        uint8_t color_before[0x400];
        std::memcpy(color_before, c64mem_color_ram, sizeof color_before);
        uint8_t major, minor;
        snapshot_t *s = snapshot_open(path("bad.vsf").c_str(), &major, &minor, "C64");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(vicii_snapshot_read(s), -1);
        snapshot_close(s);
        EXPECT_EQ(std::memcmp(&before, &vicii, sizeof vicii), 0);
        EXPECT_EQ(std::memcmp(color_before, c64mem_color_ram, sizeof color_before), 0);
    }
}

// Values the chip keeps narrower than the module's bytes are masked.
TEST_F(VicTest, SnapshotColoursAreMasked)
{
    idle_to(clk_at(70, 20));
    write_snapshot(path("c.vsf"));
    auto body = module_body(path("c.vsf"));
    body[1119 + 0x20] = 0xF3;
    body[1119 + 0x27] = 0xAB;
    body[1119 + 0x1A] = 0xFF;
    body[1119 + 0x30] = 0x55;
    write_module(path("c.vsf"), 1, 1, body);
    ASSERT_EQ(read_snapshot(path("c.vsf")), 0);
    EXPECT_EQ(vicii.regs[0x20], 0x03);
    EXPECT_EQ(vicii.raster.border_color, 0x03);
    EXPECT_EQ(vicii.raster.sprite_status->sprites[0].color, 0x0B);
    EXPECT_EQ(vicii.regs[0x1A], 0x0F);
    EXPECT_EQ(vicii_peek(0xD030), 0xFF);
    EXPECT_EQ(vicii_peek(0xD020), 0xF3);
}

// Random damage to a module: each is refused with the chip unchanged, or
// accepted as a state the chip can run on.
TEST_F(VicTest, SnapshotMutatedModules)
{
    busy_chip();
    idle_to(clk_at(101, 3));
    write_snapshot(path("m.vsf"));
    const auto good = module_body(path("m.vsf"));
    ASSERT_EQ(good.size(), body_size);
    const uint32_t at = maincpu_clk;

    std::mt19937 rng(1234);
    int refused = 0;
    int accepted = 0;
    for (int round = 0; round < 200; round++) {
        auto body = good;
        const int hits = 1 + static_cast<int>(rng() % 4);
        for (int h = 0; h < hits; h++) {
            // Mostly the state fields after the colour RAM.
            const size_t at_byte = (rng() % 4 == 0) ? rng() % body.size() : 1067 + rng() % (body.size() - 1067);
            body[at_byte] = static_cast<uint8_t>(rng());
        }
        if (rng() % 10 == 0) {
            body.resize(rng() % body.size());
        }
        write_module(path("m.vsf"), 1, static_cast<uint8_t>(rng() % 2), body);
        maincpu_clk = at;
        static vicii_t before;
        std::memcpy(&before, &vicii, sizeof vicii);
        uint8_t major, minor;
        snapshot_t *s = snapshot_open(path("m.vsf").c_str(), &major, &minor, "C64");
        ASSERT_NE(s, nullptr);
        const int r = vicii_snapshot_read(s);
        snapshot_close(s);
        if (r < 0) {
            refused++;
            EXPECT_EQ(std::memcmp(&before, &vicii, sizeof vicii), 0) << round;
            continue;
        }
        accepted++;
        EXPECT_TRUE(vicii.vbank_phi1 % 0x4000 == 0 && vicii.vbank_phi1 <= 0xC000) << round;
        EXPECT_TRUE(vicii.vbank_phi2 % 0x4000 == 0 && vicii.vbank_phi2 <= 0xC000) << round;
        EXPECT_LE(vicii.fetch_idx, 2) << round;
        for (int n = 0; n < 8; n++) {
            EXPECT_LE(vicii.raster.sprite_status->sprites[n].memptr, 63) << round;
        }
        EXPECT_LE(vicii.raster.border_color, 15);
        // The chip runs on from whatever it accepted.
        idle_to(maincpu_clk + 2000);
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(accepted, 0);
}
