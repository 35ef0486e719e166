// The sound core, the SID front end and FastSID without a machine: the
// settings registered, the devices of sound_init, and a scripted fake
// playback device and fake recorder whose buffer drains only when a test
// says so (a virtual clock).
#pragma once

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "core/resources.h"
#include "machine/maincpu.h"
#include "sound/sid.h"
#include "sound/sound.h"
#include "support/temp_dir.h"

namespace sound_env {

constexpr unsigned int PAL_CLOCK = 985248;
constexpr unsigned int PAL_FRAME = 19656;

struct fake_t {
    // What open was asked, and what it grants (-1: as asked).
    int asked_rate, asked_fragment, asked_count, asked_channels;
    int grant_channels = -1;
    int grant_rate = -1;
    int capacity;                       // the device buffer, frames
    int queued;                         // frames not yet played
    int space_override = INT_MIN;       // bufferspace's answer instead
    bool overflowed;
    int opens, closes;
    std::vector<int16_t> written;       // every value written
    std::vector<std::tuple<int, int, int>> dumps;   // offset, value, cycles
};

inline fake_t play;
inline fake_t rec;

inline int play_open(const char *, int *rate, int *frag, int *count, int *channels)
{
    play.asked_rate = *rate;
    play.asked_fragment = *frag;
    play.asked_count = *count;
    play.asked_channels = *channels;
    if (play.grant_channels > 0) {
        *channels = play.grant_channels;
    }
    play.capacity = *frag * *count;
    play.queued = 0;
    play.opens++;
    return 0;
}
inline int play_channels = 1;
inline int play_write(int16_t *samples, int count)
{
    play.written.insert(play.written.end(), samples, samples + count);
    play.queued += count / play_channels;
    if (play.queued > play.capacity) {
        play.overflowed = true;
    }
    return 0;
}
inline int play_dump(uint16_t offset, uint8_t value, uint32_t cycles)
{
    play.dumps.emplace_back(offset, value, static_cast<int>(cycles));
    return 0;
}
inline int play_space()
{
    return play.space_override != INT_MIN ? play.space_override : play.capacity - play.queued;
}
inline void play_close()
{
    play.closes++;
}

inline int rec_open(const char *, int *rate, int *frag, int *count, int *channels)
{
    rec.asked_rate = *rate;
    rec.asked_fragment = *frag;
    rec.asked_count = *count;
    rec.asked_channels = *channels;
    if (rec.grant_rate > 0) {
        *rate = rec.grant_rate;
    }
    rec.opens++;
    return 0;
}
inline int rec_write(int16_t *samples, int count)
{
    rec.written.insert(rec.written.end(), samples, samples + count);
    return 0;
}
inline void rec_close()
{
    rec.closes++;
}

inline sound_device_t fake_device = {"fake", play_open, play_write, play_dump, nullptr, play_space,
                                     play_close, nullptr, nullptr, 0};
inline sound_device_t fake_recorder = {"fakerec", rec_open, rec_write, nullptr, nullptr, nullptr,
                                       rec_close, nullptr, nullptr, 0};

// Settings of the sound core and the SID, the devices, the fake ones.
class SoundTest : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_EQ(resources_init("C64"), 0);
        ASSERT_EQ(sound_resources_init(), 0);
        ASSERT_EQ(sid_resources_init(), 0);
        ASSERT_EQ(resources_set_defaults(), 0);
        sound_init(PAL_CLOCK, PAL_FRAME);
        if (sound_device_find("fake") == nullptr) {
            sound_register_device(&fake_device);
            sound_register_device(&fake_recorder);
        }
        play = fake_t{};
        rec = fake_t{};
        play_channels = 1;
        fake_device.needs_attenuation = 0;
        maincpu_clk = 1000;
        maincpu_rmw_flag = 0;
        // The chips' registers from their reset, whatever an earlier test
        // stored or restored: the engines open with them.
        sid_reset();
        sound_set_warp(0);
        sound_set_speed(100);
        set("SidEngine", SID_ENGINE_FASTSID);
        set_text("SoundDeviceName", "fake");
    }
    void TearDown() override
    {
        sound_close_devices();
        sound_set_warp(0);
        sound_set_speed(100);
        resources_shutdown();
        sound_resources_shutdown();
    }
    static void set(const char *name, int value) { ASSERT_EQ(resources_set_int(name, value), 0) << name; }
    static void set_text(const char *name, const char *value)
    {
        ASSERT_EQ(resources_set_string(name, value), 0) << name;
    }
    static int get(const char *name)
    {
        int v = -12345;
        resources_get_int(name, &v);
        return v;
    }
    static std::string get_text(const char *name)
    {
        const char *v = nullptr;
        resources_get_string(name, &v);
        return v != nullptr ? v : "";
    }
    // One emulated frame and its flush.
    static double frame()
    {
        maincpu_clk += PAL_FRAME;
        return sound_flush_frame();
    }
    static sound_state_view_t view()
    {
        sound_state_view_t v;
        sound_get_state_view(&v);
        return v;
    }
};

} // namespace sound_env
