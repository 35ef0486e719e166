/*
 * sound_uss.cpp - the "uss" playback device: OSS through the platform's
 * dsp layer (an OSS device when there is one, else the host audio).
 *
 * A frame on the device is sample bytes times the device's channels; that
 * is what fragments and free space are counted in, so a mono core on a
 * device that only plays stereo (samples duplicated) is sized right.
 */
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/log.h"
#include "platform/dsp.h"
#include "sound/sound.h"
#include "sound/sounddev.h"

namespace {

bool bits8;          // unsigned 8-bit samples on the device
bool duplicate;      // mono core, stereo device
int bytes_per_frame = 2;
std::vector<uint8_t> out;

int fail(const char *message)
{
    log_error(LOG_DEFAULT, "%s", message);
    platform_dsp_close();
    return 1;
}

int uss_open(const char *arg, int *rate, int *fragment_frames, int *fragment_count, int *channels)
{
    bits8 = false;
    duplicate = false;
    if (platform_dsp_open(arg) != 0) {
        log_error(LOG_DEFAULT, "Cannot open '%s' for writing", arg != nullptr ? arg : "/dev/dsp");
        return 1;
    }
    int format = PLATFORM_DSP_S16_LE;
    if (getenv("USS8BIT") != nullptr || platform_dsp_set_format(&format) != 0 || format != PLATFORM_DSP_S16_LE) {
        format = PLATFORM_DSP_U8;
        if (platform_dsp_set_format(&format) != 0 || format != PLATFORM_DSP_U8) {
            return fail("SNDCTL_DSP_SETFMT failed");
        }
        log_message(LOG_DEFAULT, "Playing 8bit sample");
        bits8 = true;
    }
    int device_channels = *channels;
    if (platform_dsp_set_channels(&device_channels) != 0) {
        return fail("SNDCTL_DSP_CHANNELS failed");
    }
    if (device_channels != *channels) {
        if (*channels == 1 && device_channels == 2) {
            duplicate = true;
        } else {
            return fail("SNDCTL_DSP_CHANNELS failed");
        }
    }
    int speed = *rate;
    if (platform_dsp_set_speed(&speed) != 0 || speed < 1) {
        return fail("SNDCTL_DSP_SPEED failed");
    }
    bytes_per_frame = (bits8 ? 1 : 2) * device_channels;
    int n = 1;
    if (*fragment_frames >= 3) {
        n = 2;
        while ((1 << n) < *fragment_frames) {
            n++;
        }
    }
    for (int b = bytes_per_frame; b > 1; b >>= 1) {
        n++;
    }
    int request = (*fragment_count << 16) | n;
    int granted = request;
    if (platform_dsp_set_fragment(&granted) != 0 || (granted & 0xFFFF) != n) {
        return fail("SNDCTL_DSP_SETFRAGMENT failed");
    }
    int count = (granted >> 16) & 0xFFFF;
    if (count > *fragment_count) {
        return fail("SNDCTL_DSP_SETFRAGMENT: too many fragments");
    }
    if (count <= 2) {
        return fail("SNDCTL_DSP_SETFRAGMENT: too few fragments");
    }
    *fragment_count = count;
    *fragment_frames = (1 << n) / bytes_per_frame;
    *rate = speed;
    return 0;
}

int uss_write(int16_t *samples, int count)
{
    const int per_value = duplicate ? 2 : 1;
    const size_t values = static_cast<size_t>(count) * static_cast<size_t>(per_value);
    out.resize(values * (bits8 ? 1 : 2));
    for (int i = 0; i < count; i++) {
        int16_t s = samples[i];
        for (int k = 0; k < per_value; k++) {
            size_t v = static_cast<size_t>(i * per_value + k);
            if (bits8) {
                // Toward zero, so a small negative sample is not a step down.
                out[v] = static_cast<uint8_t>(s / 256 + 128);
            } else {
                out[2 * v] = static_cast<uint8_t>(s);
                out[2 * v + 1] = static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8);
            }
        }
    }
    size_t done = 0;
    while (done < out.size()) {
        ssize_t n = platform_dsp_write(out.data() + done, out.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            log_error(LOG_DEFAULT, "uss_write: %s", strerror(errno));
            return 1;
        }
        if (n == 0) {
            return 1;
        }
        done += static_cast<size_t>(n);
    }
    return 0;
}

int uss_bufferspace(void)
{
    int fragments = 0;
    int fragment_bytes = 0;
    if (platform_dsp_get_ospace(&fragments, &fragment_bytes) != 0) {
        log_error(LOG_DEFAULT, "SNDCTL_DSP_GETOSPACE failed");
        return -1;
    }
    return static_cast<int>(static_cast<long>(fragments) * fragment_bytes / bytes_per_frame);
}

int uss_suspend(void)
{
    if (platform_dsp_post() != 0) {
        log_error(LOG_DEFAULT, "SNDCTL_DSP_POST failed");
        return 1;
    }
    return 0;
}

void uss_close(void)
{
    platform_dsp_close();
    bits8 = false;
    duplicate = false;
}

const sound_device_t uss_device = {"uss", uss_open, uss_write, nullptr, nullptr, uss_bufferspace,
                                   uss_close, uss_suspend, nullptr, 1};

} // namespace

int sound_init_uss_device(void)
{
    return sound_register_device(&uss_device);
}
