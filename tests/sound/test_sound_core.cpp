// The sound core against the scripted fake device: the open table and its
// fallbacks, the three speed-adjustment modes with the fill factor, drain
// and fill, warp and speed 0 with and without a recorder, the recording
// device rules, the volume steps and the device errors.
#include "sound_env.h"

#include <algorithm>

#include "sound/c64sound.h"

using namespace sound_env;

namespace {

class SoundCoreTest : public SoundTest {};

TEST_F(SoundCoreTest, OpenSizesFragmentsFromRateBufferAndFragmentSize)
{
    struct {
        int rate, buffer_ms, fragsize;
        int want_rate, want_fragment, want_count;
    } cases[] = {
        {44100, 100, 1, 44100, 512, 9},     // 441 frames a frame / 2 -> 512; 100 ms -> 9
        {44100, 100, 0, 44100, 256, 18},
        {44100, 100, 2, 44100, 1024, 5},
        {44100, 0, 1, 44100, 512, 9},       // out of 1..1000 ms: 100 ms
        {44100, 5000, 1, 44100, 512, 9},
        {7999, 100, 1, 44100, 512, 9},      // out of 8000..96000 Hz: 44100
        {96001, 100, 1, 44100, 512, 9},
        {8000, 100, 1, 8000, 128, 7},
        {22050, 10, 1, 22050, 256, 3},      // at least three fragments
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.buffer_ms << " ms, size " << c.fragsize);
        sound_close_devices();
        set("SoundSampleRate", c.rate);
        set("SoundBufferSize", c.buffer_ms);
        set("SoundFragmentSize", c.fragsize);
        frame();
        EXPECT_EQ(play.asked_rate, c.want_rate);
        EXPECT_EQ(play.asked_fragment, c.want_fragment);
        EXPECT_EQ(play.asked_count, c.want_count);
        EXPECT_EQ(view().bufsize, c.want_fragment * c.want_count);
    }
    EXPECT_EQ(resources_set_int("SoundFragmentSize", 3), -1);
}

TEST_F(SoundCoreTest, DeviceWithFewerChannelsLeavesTheCoreInMono)
{
    set("SidStereo", 1);
    play.grant_channels = 1;
    frame();
    EXPECT_EQ(play.asked_channels, 2);
    EXPECT_EQ(view().channels, 1);
}

TEST_F(SoundCoreTest, OpenPrimesTheDeviceAndUnknownDeviceDisablesSound)
{
    frame();
    // All but one fragment is filled with silence at once.
    EXPECT_EQ(play.queued, 8 * 512);
    sound_close_devices();
    set_text("SoundDeviceName", "nosuchdevice");
    frame();
    EXPECT_EQ(get("Sound"), 0);
}

// After the open, the device holds `queued` frames when the next frame
// (879 samples: one whole fragment) is flushed.
double flush_with_queued(int queued)
{
    SoundTest::frame();   // opens
    play.queued = queued;
    play.written.clear();
    return SoundTest::frame();
}

TEST_F(SoundCoreTest, SpeedAdjustmentModes)
{
    const double bufsize = 9 * 512;
    const double used = 5 * 512;
    const double nr = 512;
    {
        SCOPED_TRACE("exact: no factor, the free space is returned");
        set("SoundSpeedAdjustment", 2);
        double r = flush_with_queued(5 * 512);
        EXPECT_DOUBLE_EQ(view().clkfactor, 1.0);
        // The open's frame made nothing; the next one made a frame's worth
        // of samples (19656 cycles at 985248 / 44100 cycles a sample), of
        // which one whole fragment went to the device and the rest waits.
        const int made = static_cast<int>(PAL_FRAME * 44100.0 / PAL_CLOCK);
        ASSERT_EQ(made, 879);
        const int free_after = 9 * 512 - 5 * 512 - 512;
        EXPECT_DOUBLE_EQ(r, (free_after - (made - 512)) / 44100.0);
        EXPECT_EQ(play.written.size(), 512u);
    }
    sound_close_devices();
    {
        SCOPED_TRACE("flexible: the fill factor, 1.0 at five sixths");
        set("SoundSpeedAdjustment", 0);
        double r = flush_with_queued(5 * 512);
        EXPECT_DOUBLE_EQ(view().clkfactor, 0.9 + 0.12 * (nr + used) / bufsize);
        EXPECT_DOUBLE_EQ(view().clkstep, view().origclkstep * view().clkfactor);
        EXPECT_EQ(r, 0.0);
    }
    sound_close_devices();
    {
        SCOPED_TRACE("adjusting: the change of fill since the last flush, then the fill factor");
        set("SoundSpeedAdjustment", 1);
        flush_with_queued(5 * 512);
        // The open's flush had no whole fragment yet: nothing was used before.
        const double prevused = 0;
        EXPECT_NEAR(view().clkfactor,
                    (1.0 + 0.9 * (used - prevused) / bufsize) * (0.9 + 0.12 * (nr + used) / bufsize), 1e-12);
    }
}

TEST_F(SoundCoreTest, DrainedDeviceIsRefilledWithoutOverflowing)
{
    frame();
    play.queued = 0;
    play.written.clear();
    frame();
    // The fill up to the buffer less this frame's fragment, then the fragment.
    EXPECT_EQ(play.written.size(), static_cast<size_t>(9 * 512));
    EXPECT_FALSE(play.overflowed);
    EXPECT_EQ(view().prevfill, 0);   // the speed factor step cleared it
}

TEST_F(SoundCoreTest, FullDeviceTakesNothingAndTheLastSampleStaysTheLastWritten)
{
    set("SoundSpeedAdjustment", 2);
    fake_device.needs_attenuation = 1;
    sound_chip_store(0x18, 0x0F, 0);    // volume 15: FastSID's DC level
    frame();
    play.queued = 0;
    frame();
    ASSERT_FALSE(play.written.empty());
    const int16_t last = play.written.back();
    EXPECT_NE(last, 0);
    play.queued = play.capacity;         // full from now on
    for (int i = 0; i < 3; i++) {
        play.written.clear();
        frame();
        EXPECT_TRUE(play.written.empty());
    }
    // The fade-out before a suspend starts from the last sample written.
    sound_suspend();
    ASSERT_EQ(play.written.size(), 512u);
    EXPECT_EQ(play.written.front(), last);
    EXPECT_EQ(view().suspended, 1);
}

TEST_F(SoundCoreTest, NegativeOrOversizedFreeSpaceDisablesSound)
{
    for (int space : {-1, 9 * 512 + 1}) {
        SCOPED_TRACE(space);
        set("Sound", 1);
        frame();
        play.space_override = space;
        double r = frame();
        EXPECT_EQ(r, 0.0);
        EXPECT_EQ(get("Sound"), 0);
        EXPECT_EQ(view().issetup, 0);
        play.space_override = INT_MIN;
    }
}

// Frames made by the engine over n frames at 100% speed.
size_t frames_in(int n)
{
    return static_cast<size_t>(n * PAL_FRAME / (static_cast<double>(PAL_CLOCK) / 44100));
}

TEST_F(SoundCoreTest, WarpAndSpeedZeroDropForPlaybackOnly)
{
    frame();
    const size_t primed = play.written.size();
    {
        SCOPED_TRACE("warp without recorder");
        sound_set_warp(1);
        for (int i = 0; i < 10; i++) {
            frame();
            EXPECT_EQ(view().bufptr, 0);
        }
        EXPECT_LE(play.written.size(), primed + 512);   // the fade-out at most
        sound_set_warp(0);
    }
    sound_close_devices();
    {
        SCOPED_TRACE("speed 0 without recorder: whatever is left is dropped");
        sound_set_speed(0);
        frame();
        for (int i = 0; i < 5; i++) {
            play.queued = 0;
            frame();
            EXPECT_EQ(view().bufptr, 0);
        }
    }
}

TEST_F(SoundCoreTest, RecorderGetsEveryWholeFragmentInWarpAndAtSpeedZero)
{
    set_text("SoundRecordDeviceName", "fakerec");
    struct {
        const char *name;
        int warp, speed;
    } modes[] = {{"normal, device full", 0, 100}, {"warp", 1, 100}, {"speed 0, device full", 0, 0}};
    for (const auto &m : modes) {
        SCOPED_TRACE(m.name);
        sound_close_devices();
        rec.written.clear();
        sound_set_speed(m.speed);
        frame();   // opens both
        ASSERT_EQ(view().recdev, &fake_recorder);
        const size_t start = rec.written.size();
        sound_set_warp(m.warp);
        play.queued = play.capacity;   // the playback device takes nothing
        const int n = 100;             // more than the 32768-frame buffer holds
        for (int i = 0; i < n; i++) {
            frame();
        }
        EXPECT_EQ(get("Sound"), 1);
        const size_t got = rec.written.size() - start;
        // Everything made, less what waits for a whole fragment.
        EXPECT_EQ(got % 512, 0u);
        EXPECT_GE(got + 512, frames_in(n) - 1);
        EXPECT_LE(got, frames_in(n) + 1);
        sound_set_warp(0);
    }
}

// Both engines make the same samples for the same emulated time at any
// speed, whether or not the device reports its free space: at speed 200 a
// second of emulated time is half a second of sound at the device's rate,
// at twice the pitch.
TEST_F(SoundCoreTest, OtherSpeedsGiveTheSameSamplesWithEveryEngineAndDevice)
{
    struct result_t {
        size_t frames;
        double crossings_per_frame;
    };
    auto record = [](int engine, const char *device, int speed) {
        sound_close_devices();
        set("SidEngine", engine);
        set_text("SoundDeviceName", device);
        set_text("SoundRecordDeviceName", "fakerec");
        rec.written.clear();
        sound_set_speed(speed);
        frame();   // opens both
        for (uint16_t r = 0; r < 25; r++) {
            sid_store(static_cast<uint16_t>(0xD400 + r), 0);
        }
        // Voice 1 alone: a triangle at 440 Hz.
        const int freq = static_cast<int>(440.0 * 16777216.0 / PAL_CLOCK + 0.5);
        sid_store(0xD400, static_cast<uint8_t>(freq & 0xFF));
        sid_store(0xD401, static_cast<uint8_t>(freq >> 8));
        sid_store(0xD405, 0x00);
        sid_store(0xD406, 0xF0);
        sid_store(0xD418, 0x0F);
        sid_store(0xD404, 0x11);
        for (int i = 0; i < 10; i++) {
            frame();
        }
        const size_t skip = rec.written.size();
        for (int i = 0; i < 60; i++) {
            play.queued = 0;
            frame();
        }
        for (uint16_t r = 0; r < 25; r++) {
            sid_store(static_cast<uint16_t>(0xD400 + r), 0);    // silent for the next test
        }
        std::vector<int16_t> s(rec.written.begin() + static_cast<long>(skip), rec.written.end());
        double mean = 0;
        for (int16_t x : s) {
            mean += x;
        }
        mean /= static_cast<double>(s.size());
        int n = 0;
        for (size_t i = 1; i < s.size(); i++) {
            n += (s[i - 1] < mean) != (s[i] < mean);
        }
        return result_t{s.size(), static_cast<double>(n) / static_cast<double>(s.size())};
    };
    // 60 frames of 19656 cycles: 1.2 seconds' worth of 44100 Hz samples at
    // speed 100, half of it at speed 200.
    const double seconds = 60.0 * PAL_FRAME / PAL_CLOCK;
    for (int speed : {100, 200}) {
        SCOPED_TRACE(speed);
        const double frames = seconds * 44100.0 * 100 / speed;
        const double crossings = 2.0 * 440.0 * speed / 100 / 44100.0;
        for (int engine : {SID_ENGINE_FASTSID, SID_ENGINE_CYCLE_EXACT}) {
            for (const char *device : {"fake", "dummy"}) {
                SCOPED_TRACE(testing::Message() << "engine " << engine << " on " << device);
                const result_t r = record(engine, device, speed);
                EXPECT_NEAR(static_cast<double>(r.frames), frames, 512.0 + frames * 0.01);
                EXPECT_NEAR(r.crossings_per_frame, crossings, crossings * 0.01);
            }
        }
    }
}

TEST_F(SoundCoreTest, RecordingDeviceRules)
{
    {
        SCOPED_TRACE("the playback device cannot record");
        set_text("SoundRecordDeviceName", "fake");
        frame();
        EXPECT_EQ(view().recdev, nullptr);
        EXPECT_EQ(get_text("SoundRecordDeviceName"), "");
    }
    sound_close_devices();
    {
        SCOPED_TRACE("a recorder that changes the parameters is closed again");
        rec.grant_rate = 22050;
        set_text("SoundRecordDeviceName", "fakerec");
        frame();
        EXPECT_EQ(rec.opens, 1);
        EXPECT_EQ(rec.closes, 1);
        EXPECT_EQ(view().recdev, nullptr);
        EXPECT_EQ(get_text("SoundRecordDeviceName"), "");
    }
    sound_close_devices();
    {
        SCOPED_TRACE("an unknown recorder leaves playback running");
        set_text("SoundRecordDeviceName", "nosuch");
        frame();
        EXPECT_EQ(view().playdev, &fake_device);
        EXPECT_EQ(view().recdev, nullptr);
    }
}

TEST_F(SoundCoreTest, VolumeStepsDivideByWholeQuotients)
{
    // FastSID's 6581 at volume 15 with no voice gives a steady DC level.
    struct {
        int volume;
        int divisor;   // 0: silence
    } cases[] = {{100, 1}, {99, 1}, {60, 1}, {51, 1}, {50, 2}, {34, 2}, {33, 3}, {10, 10}, {1, 100}, {0, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.volume);
        sound_close_devices();
        set("SoundVolume", c.volume);
        sound_chip_store(0x18, 0x0F, 0);
        maincpu_clk += 5000;
        ASSERT_GE(sound_chip_read(0x1C, 0), 0);
        sound_state_view_t v = view();
        ASSERT_GT(v.bufptr, 100);
        const int level = v.buffer[v.bufptr - 1];
        const int full = 1638;   // the 6581 mixer's 0x20000 at volume 15, 1200 units a sample step
        EXPECT_EQ(level, c.divisor ? full / c.divisor : 0);
    }
    EXPECT_EQ((resources_set_int("SoundVolume", 250), get("SoundVolume")), 100);
}

TEST_F(SoundCoreTest, DumpSlotGetsEveryStoreWithTheCyclesBetween)
{
    frame();
    play.dumps.clear();
    maincpu_clk = 50000;
    sound_chip_store(0x04, 0x11, 0);
    maincpu_clk += 123;
    sound_chip_store(0x18, 0x0F, 0);
    ASSERT_EQ(play.dumps.size(), 2u);
    EXPECT_EQ(play.dumps[1], std::make_tuple(0x18, 0x0F, 123));
    // Out of the channels: nothing happens.
    sound_chip_store(0x04, 0x11, 1);
    EXPECT_EQ(play.dumps.size(), 2u);
    EXPECT_EQ(sound_chip_read(0x1C, 1), -1);
}

TEST_F(SoundCoreTest, ClockOverflowKeepsTheSampleCount)
{
    frame();
    const int before = sound_samples_pending();
    maincpu_clk += 2234;   // about 100 samples
    const int pending = sound_samples_pending();
    EXPECT_NEAR(pending - before, 100, 1);
    maincpu_clk -= 20000;
    sound_clk_overflow_callback(20000, nullptr);
    EXPECT_EQ(sound_samples_pending(), pending);
}

} // namespace

namespace {

TEST_F(SoundCoreTest, RepeatedDrainsWithinASecondSuspendSoundForTheSuspendTime)
{
    set("SoundSuspendTime", 30);
    frame();
    play.queued = 0;
    frame();   // first drain: refilled
    // A second drain in the same second pauses sound: nothing is written.
    // (Tried again should the two fall on both sides of a second's end.)
    bool paused = false;
    for (int attempt = 0; attempt < 3 && !paused; attempt++) {
        const size_t written = play.written.size();
        play.queued = 0;
        frame();
        paused = play.written.size() == written;
    }
    EXPECT_TRUE(paused);
    // While the pause runs nothing is made and the devices stay closed.
    for (int i = 0; i < 3; i++) {
        frame();
    }
    EXPECT_EQ(view().issetup, 0);
    EXPECT_EQ(sound_chip_read(0x1C, 0), -1);
    EXPECT_EQ(get("Sound"), 1);
    // Without a suspend time the same drains only refill.
    set("SoundSuspendTime", 0);
    frame();
    EXPECT_EQ(view().issetup, 1);
}

} // namespace
