// The SID front end (engine and model choice, the pot lines, the
// read-modify-write double store, the "SID" and "SIDEXTENDED" modules) and
// FastSID measured on its output: pitch by zero crossings, envelope timing
// through $1C, the read-back rules, the filter and the two models.
#include "sound_env.h"

#include <cmath>
#include <cstring>

#include "core/cmdline.h"
#include "core/snapshot.h"
#include "machine/lightpen.h"
#include "machine/mouse.h"
#include "sound/c64sound.h"

using namespace sound_env;

namespace {

class SidTest : public SoundTest {};

TEST_F(SidTest, EngineAndModelOptionTable)
{
    ASSERT_EQ(cmdline_init(), 0);
    ASSERT_EQ(sid_cmdline_options_init(), 0);
    struct {
        const char *arg;
        int ok, engine, model;
    } cases[] = {
        {"0", 1, 0, 0}, {"1", 1, 0, 1}, {"256", 1, 1, 0}, {"257", 1, 1, 1}, {"258", 1, 1, 2},
        {"2", 0, 0, 0},   // FastSID has no digi-boost model
        {"260", 0, 0, 0}, // DTVSID only on the DTV
        {"512", 0, 0, 0}, {"1536", 0, 0, 0}, {"abc", 0, 0, 0}, {"-1", 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arg);
        set("SidEngine", 0);
        set("SidModel", 0);
        char a0[] = "telk", a1[] = "-sidenginemodel";
        std::string a2 = c.arg;
        char *argv[] = {a0, a1, a2.data(), nullptr};
        int argc = 3;
        int r = cmdline_parse(&argc, argv);
        if (c.ok) {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(get("SidEngine"), c.engine);
            EXPECT_EQ(get("SidModel"), c.model);
        } else {
            EXPECT_NE(r, 0);
            EXPECT_EQ(get("SidEngine"), 0);
            EXPECT_EQ(get("SidModel"), 0);
        }
    }
    cmdline_shutdown();
    set("SidModel", 99);
    EXPECT_EQ(get("SidModel"), 0);
    EXPECT_EQ(resources_set_int("SidEngine", 2), -1);
}

TEST_F(SidTest, SidEngine1PlaysThroughTheCycleExactEngine)
{
    set("SidEngine", SID_ENGINE_CYCLE_EXACT);
    frame();
    ASSERT_EQ(view().issetup, 1);
    EXPECT_EQ(c64_sound_machine_cycle_based(), 1);
    EXPECT_EQ(sid_engine_is_fastsid(), 0);
    // Write-only registers read back the bus value of the last store; it
    // is gone 0x4000 cycles after that store.
    sid_store(0xD405, 0xA7);
    const uint32_t stored = maincpu_clk;
    EXPECT_EQ(sid_read(0xD400), 0xA7);
    EXPECT_EQ(sid_read(0xD419), 0xFF);
    // The chip answers a read in the cycle after the CPU's.
    maincpu_clk = stored + 0x4000 - 2;
    EXPECT_EQ(sid_read(0xD41F), 0xA7);
    maincpu_clk = stored + 0x4000 - 1;
    EXPECT_EQ(sid_read(0xD41F), 0x00);
}

uint8_t pointer_x()
{
    return 40;
}
uint8_t pointer_y()
{
    return 86;
}

TEST_F(SidTest, PotXReadsTheXSourceAndPotYTheY)
{
    mouse_set_pointer_source(pointer_x, pointer_y);
    mouse_enabled = 1;
    EXPECT_EQ(sid_read(0xD419), 40);
    EXPECT_EQ(sid_read(0xD41A), 86);
    // The second chip has no pot lines.
    set("SidStereo", 1);
    EXPECT_EQ(sid_read(0xDE19), 0xFF);
    mouse_enabled = 0;
    mouse_set_pointer_source(nullptr, nullptr);
    lightpen_enabled = 1;
    EXPECT_EQ(sid_read(0xD419), 255);
    lightpen_enabled = 0;
}

TEST_F(SidTest, ReadModifyWriteStoresTheOldValueOneCycleBeforeTheNew)
{
    frame();
    maincpu_clk = 100000;
    sid_store(0xD400, 0x05);
    play.dumps.clear();
    // INC $D400: the read at 100010, the two writes at 100011 (dummy) and 100012.
    maincpu_clk = 100010;
    const uint8_t old = sid_read(0xD400);
    EXPECT_EQ(old, 0x05);
    maincpu_clk = 100012;
    maincpu_rmw_flag = 1;
    sid_store(0xD400, static_cast<uint8_t>(old + 1));
    maincpu_rmw_flag = 0;
    ASSERT_EQ(play.dumps.size(), 2u);
    EXPECT_EQ(play.dumps[0], std::make_tuple(0, 0x05, 11));
    EXPECT_EQ(play.dumps[1], std::make_tuple(0, 0x06, 1));
    EXPECT_EQ(sid_register_image(0)[0], 0x06);
    EXPECT_EQ(maincpu_clk, 100012u);
}

TEST_F(SidTest, StereoSidPlaysTheSecondChipOnTheRightChannel)
{
    set("SidStereo", 1);
    play_channels = 2;
    frame();
    ASSERT_EQ(view().channels, 2);
    // Only the second chip's volume is up: its mixer level is heard on the right.
    sid_store(0xDE18, 0x0F);
    sid_store(0xD418, 0x00);
    EXPECT_EQ(sid_register_image(1)[0x18], 0x0F);
    EXPECT_EQ(sid_register_image(0)[0x18], 0x00);
    maincpu_clk += 5000;
    ASSERT_GE(sound_chip_read(0x1C, 1), 0);
    sound_state_view_t v = view();
    ASSERT_GT(v.bufptr, 10);
    EXPECT_EQ(v.buffer[2 * (v.bufptr - 1)], 0);
    EXPECT_EQ(v.buffer[2 * (v.bufptr - 1) + 1], 1638);   // the 6581 mixer's offset at volume 15
    // Outside the second chip's window (factory $DE00-$DE1F) the first chip answers.
    sid_store(0xDE38, 0x07);
    EXPECT_EQ(sid_register_image(1)[0x18], 0x0F);
    EXPECT_EQ(sid_register_image(0)[0x18], 0x07);
}

TEST_F(SidTest, SidModuleOf34Or32Or1Bytes)
{
    test_support::temp_dir tmp{"sound"};
    uint8_t regs[32];
    for (int i = 0; i < 32; i++) {
        regs[i] = static_cast<uint8_t>(0x40 + i);
    }
    auto write_module = [&](const std::string &path, std::vector<uint8_t> bytes, uint8_t major = 1) {
        snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
        ASSERT_NE(s, nullptr);
        snapshot_module_t *m = snapshot_module_create(s, "SID", major, 0);
        ASSERT_NE(m, nullptr);
        if (!bytes.empty()) {
            snapshot_module_write_byte_array(m, bytes.data(), static_cast<unsigned>(bytes.size()));
        }
        snapshot_module_close(m);
        ASSERT_EQ(snapshot_close(s), 0);
    };
    auto read_module = [&](const std::string &path) {
        uint8_t maj, min;
        snapshot_t *s = snapshot_open(path.c_str(), &maj, &min, "C64");
        EXPECT_NE(s, nullptr);
        int r = sid_snapshot_read(s);
        snapshot_close(s);
        return r;
    };
    {
        SCOPED_TRACE("34 bytes: sound, engine and registers; the devices reopen");
        std::vector<uint8_t> b = {1, 0};
        b.insert(b.end(), regs, regs + 32);
        write_module(tmp.file("34.sna"), b);
        set("SidEngine", 1);
        EXPECT_EQ(read_module(tmp.file("34.sna")), 0);
        EXPECT_EQ(get("Sound"), 1);
        EXPECT_EQ(get("SidEngine"), 0);
        EXPECT_EQ(memcmp(sid_register_image(0), regs, 32), 0);
        EXPECT_EQ(view().issetup, 1);
    }
    sid_reset();
    {
        SCOPED_TRACE("32 bytes from an older writer: only the registers");
        write_module(tmp.file("32.sna"), std::vector<uint8_t>(regs, regs + 32));
        EXPECT_EQ(read_module(tmp.file("32.sna")), 0);
        EXPECT_EQ(memcmp(sid_register_image(0), regs, 32), 0);
        EXPECT_EQ(view().issetup, 1);
    }
    {
        SCOPED_TRACE("1 byte: the devices close");
        write_module(tmp.file("1.sna"), {0});
        EXPECT_EQ(read_module(tmp.file("1.sna")), 0);
        EXPECT_EQ(view().issetup, 0);
    }
    {
        SCOPED_TRACE("empty or newer modules are refused");
        write_module(tmp.file("0.sna"), {});
        EXPECT_EQ(read_module(tmp.file("0.sna")), -1);
        write_module(tmp.file("v2.sna"), std::vector<uint8_t>(34, 0), 2);
        EXPECT_EQ(read_module(tmp.file("v2.sna")), -1);
    }
}

// Bytes in a module of a snapshot file; -1 when it is missing.
int module_size(const std::string &path, const char *name)
{
    uint8_t maj, min;
    snapshot_t *s = snapshot_open(path.c_str(), &maj, &min, "C64");
    if (s == nullptr) {
        return -1;
    }
    snapshot_module_t *m = snapshot_module_open(s, name, &maj, &min);
    int n = -1;
    if (m != nullptr) {
        uint8_t b;
        n = 0;
        bool zero = true;
        while (snapshot_module_read_byte(m, &b) == 0) {
            n++;
            zero = zero && b == 0;
        }
        if (!zero) {
            n = -n;   // marks data that FastSID does not fill
        }
        snapshot_module_close(m);
    }
    snapshot_close(s);
    return n;
}

TEST_F(SidTest, SnapshotWritesSidExtendedFieldByFieldOnlyWithAnEngine)
{
    test_support::temp_dir tmp{"sound"};
    auto write_snapshot = [&](const std::string &path) {
        snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(sid_snapshot_write(s), 0);
        ASSERT_EQ(snapshot_close(s), 0);
    };
    {
        SCOPED_TRACE("devices closed: no engine state to save");
        write_snapshot(tmp.file("closed.sna"));
        EXPECT_EQ(module_size(tmp.file("closed.sna"), "SID"), -34);
        EXPECT_EQ(module_size(tmp.file("closed.sna"), "SIDEXTENDED"), -1);
    }
    frame();
    {
        SCOPED_TRACE("FastSID running: 94 bytes, all zero");
        write_snapshot(tmp.file("open.sna"));
        EXPECT_EQ(module_size(tmp.file("open.sna"), "SIDEXTENDED"), 94);
        uint8_t maj, min;
        snapshot_t *s = snapshot_open(tmp.file("open.sna").c_str(), &maj, &min, "C64");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(sid_snapshot_read(s), 0);
        snapshot_close(s);
    }
    set("Sound", 0);
    write_snapshot(tmp.file("off.sna"));
    EXPECT_EQ(module_size(tmp.file("off.sna"), "SID"), 1);
}

// ---- FastSID on its own -------------------------------------------------------------

struct engine_t {
    void *s;
    explicit engine_t(int rate = 44100)
    {
        uint8_t zero[32] = {};
        s = fastsid_engine_ops.open(zero);
        fastsid_engine_ops.init(s, rate, PAL_CLOCK);
        fastsid_engine_ops.reset(s, maincpu_clk);
    }
    ~engine_t() { fastsid_engine_ops.close(s); }
    void store(int reg, int value) { fastsid_engine_ops.store(s, static_cast<uint16_t>(reg), static_cast<uint8_t>(value)); }
    uint8_t read(int reg) { return fastsid_engine_ops.read(s, static_cast<uint16_t>(reg)); }
    std::vector<int16_t> run(int n)
    {
        std::vector<int16_t> out(static_cast<size_t>(n));
        int delta = 0;
        EXPECT_EQ(fastsid_engine_ops.calculate_samples(s, out.data(), n, 1, &delta), n);
        return out;
    }
    // Voice 1 playing a waveform at the frequency register value, full envelope.
    void tone(int freq, int control, int pulse = 0x800)
    {
        store(0x00, freq & 0xFF);
        store(0x01, freq >> 8);
        store(0x02, pulse & 0xFF);
        store(0x03, pulse >> 8);
        store(0x05, 0x00);
        store(0x06, 0xF0);
        store(0x18, 0x0F);
        store(0x04, control | 0x01);
    }
};

int crossings(const std::vector<int16_t> &v)
{
    double mean = 0;
    for (int16_t x : v) {
        mean += x;
    }
    mean /= static_cast<double>(v.size());
    int n = 0;
    for (size_t i = 1; i < v.size(); i++) {
        if ((v[i - 1] < mean) != (v[i] < mean)) {
            n++;
        }
    }
    return n;
}

double energy(const std::vector<int16_t> &v)
{
    double mean = 0, e = 0;
    for (int16_t x : v) {
        mean += x;
    }
    mean /= static_cast<double>(v.size());
    for (int16_t x : v) {
        e += (x - mean) * (x - mean);
    }
    return e / static_cast<double>(v.size());
}

TEST_F(SidTest, FastSidPitchByZeroCrossings)
{
    struct {
        int freq;
        int control;
    } cases[] = {{7493, 0x10}, {7493, 0x20}, {7493, 0x40}, {1703, 0x10}, {17030, 0x20}, {34060, 0x40}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.freq << " control " << c.control);
        engine_t e;
        e.tone(c.freq, c.control);
        e.run(4410);
        const double hz = c.freq * static_cast<double>(PAL_CLOCK) / 16777216.0;
        EXPECT_NEAR(crossings(e.run(44100)), 2.0 * hz, 2.0 + hz * 0.002);
    }
}

TEST_F(SidTest, FastSidEnvelopeTimingThroughEnv3)
{
    // Voice 3: attack 8 is 392 cycles a step, 255 steps to the top.
    engine_t e;
    e.store(0x13, 0x80);   // attack 8, decay 0
    e.store(0x14, 0x80);   // sustain 8: level 136
    e.store(0x12, 0x21);
    const double cps = static_cast<double>(PAL_CLOCK) / 44100;
    e.run(static_cast<int>(50000 / cps));
    EXPECT_NEAR(e.read(0x1C), 50000.0 / 392, 2.0);
    e.run(static_cast<int>(60000 / cps));
    // Past the top, decay 0 reaches the sustain level quickly.
    e.run(4410);
    EXPECT_EQ(e.read(0x1C), 136);
    // Gate off: release 0 reaches 0 within a fraction of a second.
    e.store(0x12, 0x20);
    e.run(100);
    EXPECT_LT(e.read(0x1C), 136);
    e.run(44100);
    EXPECT_EQ(e.read(0x1C), 0);
}

TEST_F(SidTest, FastSidReadBack)
{
    engine_t e;
    EXPECT_EQ(e.read(0x19), 255);
    EXPECT_EQ(e.read(0x1A), 255);
    maincpu_clk = 5000;
    e.store(0x05, 0xAB);
    EXPECT_EQ(e.read(0x05), 0xAB);
    EXPECT_EQ(e.read(0x00), 0xAB);   // write-only registers read the bus value
    maincpu_clk += 8 * 8192;
    EXPECT_EQ(e.read(0x00), 0);      // decayed bit by bit
    // OSC3 follows voice 3's sawtooth.
    e.store(0x0E, 0x00);
    e.store(0x0F, 0x10);
    e.store(0x12, 0x20);
    e.run(100);
    uint8_t a = e.read(0x1B);
    e.run(10);
    uint8_t b = e.read(0x1B);
    EXPECT_NE(a, b);
}

TEST_F(SidTest, FastSidFilterReducesNoiseEnergy)
{
    auto noise = [](bool filtered) {
        engine_t e;
        e.tone(0xFFFF, 0x80);
        if (filtered) {
            e.store(0x15, 0x00);
            e.store(0x16, 0x08);   // low cutoff
            e.store(0x17, 0x01);   // voice 1 through the filter
            e.store(0x18, 0x1F);   // low pass, volume 15
        }
        e.run(2000);
        return energy(e.run(22050));
    };
    const double open = noise(false);
    const double low = noise(true);
    EXPECT_GT(open, 0.0);
    EXPECT_LT(low, open / 10.0);
    // With "SidFilters" off the routing is ignored.
    set("SidFilters", 0);
    EXPECT_NEAR(noise(true), open, open * 0.01);
}

// The same registers sound equally loud with either engine: a tone at
// every volume, through the sound core, within 1 dB of the cycle-exact
// engine's level (silent at volume 0).
TEST_F(SidTest, FastSidLevelEqualsTheCycleExactEnginesAtEveryVolume)
{
    auto tone_rms = [](int engine, int model, int volume) {
        sound_close_devices();
        set("SidEngine", engine);
        set("SidModel", model);
        frame();
        for (uint16_t r = 0; r < 25; r++) {
            sid_store(static_cast<uint16_t>(0xD400 + r), 0);
        }
        const int freq = static_cast<int>(440.0 * 16777216.0 / PAL_CLOCK + 0.5);
        sid_store(0xD400, static_cast<uint8_t>(freq & 0xFF));
        sid_store(0xD401, static_cast<uint8_t>(freq >> 8));
        sid_store(0xD406, 0xF0);
        sid_store(0xD418, static_cast<uint8_t>(volume));
        sid_store(0xD404, 0x11);
        for (int i = 0; i < 8; i++) {
            play.queued = 0;
            frame();
        }
        play.written.clear();
        for (int i = 0; i < 10; i++) {
            play.queued = 0;
            frame();
        }
        for (uint16_t r = 0; r < 25; r++) {
            sid_store(static_cast<uint16_t>(0xD400 + r), 0);
        }
        std::vector<int16_t> s(play.written.begin(), play.written.end());
        return std::sqrt(energy(s));
    };
    for (int model : {SID_MODEL_6581, SID_MODEL_8580}) {
        for (int volume = 0; volume <= 15; volume++) {
            SCOPED_TRACE(testing::Message() << "model " << model << " volume " << volume);
            const double fast = tone_rms(SID_ENGINE_FASTSID, model, volume);
            const double exact = tone_rms(SID_ENGINE_CYCLE_EXACT, model, volume);
            if (volume == 0) {
                EXPECT_LT(fast, 1.0);
                EXPECT_LT(exact, 1.0);
                continue;
            }
            ASSERT_GT(exact, 10.0);
            EXPECT_NEAR(20.0 * std::log10(fast / exact), 0.0, 1.0) << fast << " against " << exact;
        }
    }
}

TEST_F(SidTest, FastSidLowPassFollowsEachModelsCutoffCurve)
{
    // Cutoff of the register value: the 8580's runs straight from 30 Hz to
    // 12 kHz; the 6581's stays low at the bottom and rises steeply above.
    struct {
        int model, reg;
        double cutoff_hz;
    } points[] = {
        {SID_MODEL_8580, 100, 616.2}, {SID_MODEL_8580, 300, 1788.7},
        {SID_MODEL_6581, 256, 887.5}, {SID_MODEL_6581, 512, 2702.2},
    };
    // RMS of voice 1's triangle at hz, through the low-pass at reg or not.
    auto level = [](int model, int reg, double hz, bool filtered) {
        resources_set_int("SidModel", model);
        engine_t e;
        e.tone(static_cast<int>(hz * 16777216.0 / PAL_CLOCK + 0.5), 0x10);
        e.store(0x15, reg & 7);
        e.store(0x16, reg >> 3);
        e.store(0x17, filtered ? 0x01 : 0x00);
        e.store(0x18, 0x1F);
        e.run(4410);
        return std::sqrt(energy(e.run(8820)));
    };
    for (const auto &p : points) {
        SCOPED_TRACE(testing::Message() << "model " << p.model << " register " << p.reg);
        // Two-pole low-pass without resonance: flat well below the cutoff,
        // 3 dB down at it, 24 dB down two octaves above.
        struct {
            double factor, gain_db;
        } at[] = {{0.25, 0.0}, {1.0, -2.9}, {4.0, -24.0}};
        for (const auto &a : at) {
            const double hz = p.cutoff_hz * a.factor;
            if (hz > 3800.0) {
                continue;   // above the oscillator's top frequency
            }
            const double db = 20.0 * std::log10(level(p.model, p.reg, hz, true) / level(p.model, p.reg, hz, false));
            EXPECT_NEAR(db, a.gain_db, a.factor > 1.0 ? 3.0 : 1.0) << hz << " Hz";
        }
    }
    // The 6581's mixer offset makes volume changes audible; the 8580's barely.
    auto volume_step = [](int model) {
        resources_set_int("SidModel", model);
        engine_t e;
        e.store(0x18, 0x00);
        int16_t quiet = e.run(10).back();
        e.store(0x18, 0x0F);
        return e.run(10).back() - quiet;
    };
    EXPECT_GT(volume_step(SID_MODEL_6581), 4 * volume_step(SID_MODEL_8580));
}

} // namespace
