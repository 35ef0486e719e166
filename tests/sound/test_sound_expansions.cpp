// DigiMAX, the SFX Sound Sampler and the SFX Sound Expander through their
// I/O sides and the sound core (FastSID, silent itself, on the fake
// device): settings, the soft mix and its saturation, the user-port path,
// the Expander's status port and tone, the stereo mix, the chip type.
#include "sound_env.h"

#include <algorithm>
#include <cmath>

#include "machine/c64io.h"
#include "sound/c64sound.h"
#include "sound/digimax.h"
#include "sound/sfx_soundexpander.h"
#include "sound/sfx_soundsampler.h"

using namespace sound_env;

namespace {

class ExpansionTest : public SoundTest {
public:
    void SetUp() override
    {
        SoundTest::SetUp();
        ASSERT_EQ(digimax_resources_init(), 0);
        ASSERT_EQ(sfx_soundexpander_resources_init(), 0);
        ASSERT_EQ(sfx_soundsampler_resources_init(), 0);
        ASSERT_EQ(resources_set_defaults(), 0);
        set("SidEngine", SID_ENGINE_FASTSID);
        set_text("SoundDeviceName", "fake");
    }
    void TearDown() override
    {
        SoundTest::TearDown();
        c64io_register_sound_expansions(nullptr);
    }
    static void fm(uint8_t reg, uint8_t value)
    {
        sfx_soundexpander_store_register_select(0xDF40, reg);
        sfx_soundexpander_store_data(0xDF50, value);
    }
    // Channel 0's carrier alone, sustained at full level.
    static void fm_tone(int fnum, int block)
    {
        fm(0x60, 0x00);
        fm(0xC0, 0x01);
        fm(0x23, 0x21);
        fm(0x43, 0x00);
        fm(0x63, 0xF0);
        fm(0x83, 0x0F);
        fm(0xA0, static_cast<uint8_t>(fnum & 0xFF));
        fm(0xB0, static_cast<uint8_t>(0x20 | (block << 2) | (fnum >> 8)));
    }
    // Synthesises the next `seconds` into the core's buffer (no flush) and
    // gives channel `channel` of what was made.
    static std::vector<int16_t> synthesise(double seconds, int channel = 0)
    {
        const int from = view().bufptr;
        maincpu_clk += static_cast<uint32_t>(seconds * PAL_CLOCK);
        EXPECT_GE(sound_chip_read(0x1B, 0), 0);
        sound_state_view_t v = view();
        std::vector<int16_t> out;
        for (int i = from; i < v.bufptr; i++) {
            out.push_back(v.buffer[i * v.channels + channel]);
        }
        return out;
    }
    static double crossings_per_second(const std::vector<int16_t> &s)
    {
        int n = 0;
        for (size_t i = 1; i < s.size(); i++) {
            n += s[i - 1] < 0 && s[i] >= 0;
        }
        return n * 44100.0 / static_cast<double>(s.size());
    }
    static int16_t newest_sample(int channel = 0)
    {
        sound_state_view_t v = view();
        return v.buffer[(v.bufptr - 1) * v.channels + channel];
    }
};

TEST(SoftMix, SumsLessTheProductAndSaturatesAt16Bits)
{
    struct {
        int s, a, want;
    } cases[] = {
        {0, 1000, 1000},
        {1000, 0, 1000},
        {16384, 16384, 24576},        // 32768 - 16384 * 16384 / 32768
        {-16384, -16384, -24576},
        {30000, -10000, 20000},       // opposite signs just add
        {-1, 3, 2},
        {100, 100, 200},              // 10000 / 32768 truncates to 0
        {0, 65280, 32767},            // four full DigiMAX DACs, alone
        {32767, 65280, 32767},        // 98047 - 65278 = 32769
        {-32768, -32768, -32768},
        {-30000, 65280, 32767},       // 35280 would wrap negative
        {20000, -60000, -32768},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c64_sound_soft_mix(c.s, c.a), c.want) << c.s << " + " << c.a;
    }
}

TEST_F(ExpansionTest, SettingTables)
{
    struct {
        int base;
        bool accepted;
    } bases[] = {
        {0xDD00, true}, {0xDE00, true},  {0xDE20, true},  {0xDFE0, true}, {0xDE10, false},
        {0xDD20, false}, {0xDC00, false}, {0xE000, false}, {0xDFF0, false},
    };
    for (const auto &b : bases) {
        const int before = get("DIGIMAXbase");
        EXPECT_EQ(resources_set_int("DIGIMAXbase", b.base), b.accepted ? 0 : -1) << std::hex << b.base;
        EXPECT_EQ(get("DIGIMAXbase"), b.accepted ? b.base : before);
    }
    struct {
        int value, stored;
    } chips[] = {{3812, 3812}, {3526, 3526}, {1234, 3526}, {3812, 3812}, {0, 3526}};
    for (const auto &c : chips) {
        set("SFXSoundExpanderChip", c.value);
        EXPECT_EQ(get("SFXSoundExpanderChip"), c.stored);
    }
}

TEST_F(ExpansionTest, NoExpansionSwitchesOnWithTheCycleExactEngine)
{
    for (const char *name : {"DIGIMAX", "SFXSoundExpander", "SFXSoundSampler"}) {
        SCOPED_TRACE(name);
        set("SidEngine", SID_ENGINE_CYCLE_EXACT);
        EXPECT_EQ(resources_set_int(name, 1), -1);
        EXPECT_EQ(get(name), 0);
        set("SidEngine", SID_ENGINE_FASTSID);
        set(name, 1);
        // Selected later, the engine leaves it on but silent.
        set("SidEngine", SID_ENGINE_CYCLE_EXACT);
        EXPECT_EQ(get(name), 1);
        set(name, 0);
    }
}

TEST_F(ExpansionTest, DacsAreSoftMixedIntoTheSidAndSaturate)
{
    set("DIGIMAX", 1);
    set("SFXSoundSampler", 1);
    frame();
    struct {
        uint8_t digimax[4];
        uint8_t sampler;
        int want;
    } cases[] = {
        {{0, 0, 0, 0}, 0, 0},
        {{1, 2, 3, 4}, 0, 640},
        {{0, 0, 0, 0}, 0x40, 16384},
        {{0x40, 0, 0, 0}, 0x40, 4096 + 16384 - 4096 * 16384 / 32768},
        {{0, 0, 0, 0}, 0x80, 32767},            // 32768 saturates, never wraps to -32768
        {{0xFF, 0xFF, 0xFF, 0xFF}, 0, 32767},   // 65280
    };
    for (const auto &c : cases) {
        for (uint16_t r = 0; r < 4; r++) {
            digimax_store(r, c.digimax[r]);
        }
        sfx_soundsampler_store(0xDE42, c.sampler);
        maincpu_clk += 2000;
        ASSERT_GE(sound_chip_read(0x1B, 0), 0);
        EXPECT_EQ(newest_sample(), c.want) << int(c.digimax[0]) << " " << int(c.sampler);
    }
    // What the I/O side keeps reads back, with the source marked.
    digimax_store(1, 0x5A);
    c64io_source = 0;
    EXPECT_EQ(digimax_read(1), 0x5A);
    EXPECT_EQ(c64io_source, IO_SOURCE_DIGIMAX);
    sfx_soundsampler_store(0xDE00, 0xA5);
    EXPECT_EQ(sound_chip_read(64, 0), 0xA5);   // the sampler's last I/O-1 byte

    // With the cycle-exact engine selected the DACs are not heard.
    set("SidEngine", SID_ENGINE_CYCLE_EXACT);
    frame();
    maincpu_clk += 2000;
    ASSERT_GE(sound_chip_read(0x1B, 0), 0);
    EXPECT_LT(std::abs(newest_sample()), 30000);
}

TEST_F(ExpansionTest, UserPortDigimaxTakesPortBThroughTheDataDirectionMask)
{
    set("DIGIMAX", 1);
    frame();
    for (int base : {0xDE00, 0xDD00}) {
        SCOPED_TRACE(base);
        set("DIGIMAXbase", base);
        play.dumps.clear();
        digimax_userport_store(0xDD03, 0x0F);   // data direction B
        digimax_userport_store(0xDD01, 0xF5);
        digimax_userport_store(0xDD13, 0x3C);   // a mirror of the registers
        digimax_userport_store(0xDD11, 0xFF);
        digimax_userport_store(0xDD00, 0x77);   // port A reaches no DAC
        if (base == 0xDD00) {
            ASSERT_EQ(play.dumps.size(), 2u);
            EXPECT_EQ(std::get<0>(play.dumps[0]), 34);
            EXPECT_EQ(std::get<1>(play.dumps[0]), 0x05);
            EXPECT_EQ(std::get<1>(play.dumps[1]), 0x3C);
            EXPECT_EQ(digimax_read(2), 0x3C);
        } else {
            EXPECT_TRUE(play.dumps.empty());
        }
    }
}

// Detection software: reset the flags, start timer 1, wait, find it set.
TEST_F(ExpansionTest, ExpanderStatusPortShowsTheTimerFlags)
{
    for (int chip : {3526, 3812}) {
        SCOPED_TRACE(chip);
        set("SFXSoundExpanderChip", chip);
        set("SFXSoundExpander", 1);
        frame();
        fm(0x04, 0x60);
        fm(0x04, 0x80);
        c64io_source = 0;
        EXPECT_EQ(sfx_soundexpander_read_status(0xDF60), 0x06);
        EXPECT_EQ(c64io_source, IO_SOURCE_SFX_SE);
        fm(0x02, 0xFF);
        fm(0x04, 0x21);
        maincpu_clk += 200;   // 203 us
        EXPECT_EQ(sfx_soundexpander_read_status(0xDF60) & 0xE0, 0xC0);
        EXPECT_EQ(sfx_soundexpander_read_unused(0xDF48), 255);
        // The glue reaches the status port at the Expander's offsets.
        EXPECT_EQ(c64_sound_machine_read(sound_engine_state_of_chip(0), 100) & 0xE0, 0xC0);
        fm(0x04, 0x80);
        EXPECT_EQ(sfx_soundexpander_read_status(0xDFE0), 0x06);
    }
}

TEST_F(ExpansionTest, ExpanderWithoutSoundIgnoresAccesses)
{
    set("SFXSoundExpander", 1);
    set("Sound", 0);
    fm(0x04, 0x21);
    maincpu_clk += 50000;
    EXPECT_EQ(sfx_soundexpander_read_status(0xDF60), 255);
    frame();
}

TEST_F(ExpansionTest, ExpanderTonePlaysAtItsPitchInMonoAndOnBothStereoChannels)
{
    const double want = 577 * (3579545.0 / 72) / 65536;   // F-number 577, block 4
    for (int stereo : {0, 1}) {
        SCOPED_TRACE(stereo ? "stereo" : "mono");
        sound_close_devices();
        set("SidStereo", stereo);
        play_channels = stereo ? 2 : 1;
        set("SFXSoundExpander", 1);
        frame();
        ASSERT_EQ(view().channels, stereo ? 2 : 1);
        fm_tone(577, 4);
        const int from = view().bufptr;
        const std::vector<int16_t> left = synthesise(0.5);
        EXPECT_NEAR(crossings_per_second(left), want, 3.0);
        EXPECT_GT(*std::max_element(left.begin(), left.end()), 3000);
        if (stereo) {
            sound_state_view_t v = view();
            for (int i = from; i < v.bufptr; i++) {
                ASSERT_EQ(v.buffer[2 * i + 1], v.buffer[2 * i]) << i;
            }
        }
    }
}

// The type takes effect at the next flush; the chip of the old type goes.
TEST_F(ExpansionTest, ChipTypeChangeMakesTheNewChip)
{
    set("SFXSoundExpander", 1);
    frame();
    for (int chip : {3812, 3526, 3812}) {
        SCOPED_TRACE(chip);
        set("SFXSoundExpanderChip", chip);
        frame();
        fm(0x01, 0x20);
        fm(0xE3, 0x01);   // half sine, on the YM3812 only
        fm_tone(577, 4);
        const std::vector<int16_t> out = synthesise(0.1);
        const int low = *std::min_element(out.begin(), out.end());
        if (chip == 3812) {
            EXPECT_GE(low, -100);
        } else {
            EXPECT_LT(low, -3000);
        }
    }
}

} // namespace
