/*
 * dsp.cpp - the OSS-style output of dsp.h.
 *
 * With an OSS device every call is its ioctl. Without one the same calls
 * are kept as numbers and served by the host audio: the requested
 * fragments become the host buffer, whose free frames are reported in
 * whole fragments, and 8-bit samples are widened to 16 bits.
 */
#include "platform/dsp.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <linux/soundcard.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/platform.h"

namespace {

// With these bounds the largest host buffer is 256 fragments of 65536 bytes, 16777216 bytes in
// all, so the product in host_start() stays within an int.
constexpr int HOST_MIN_FRAGMENT_SHIFT = 4;
constexpr int HOST_MAX_FRAGMENT_SHIFT = 16;
constexpr int HOST_MAX_FRAGMENTS = 256;

// With an OSS device only open, host and fd matter, since the driver keeps the settings itself.
// The other fields describe the host audio.
struct dsp_state_t {
    bool open;
    bool host;          // no OSS device: the host audio serves the calls
    int fd;
    int format;
    int channels;
    int rate;
    int fragment_bytes;
    int fragments;
    bool host_started;  // platform_audio_open done for these numbers
    std::vector<int16_t> widened;
};

dsp_state_t dsp = {false, false, -1, PLATFORM_DSP_S16_LE, 1, 8000, 4096, 2, false, {}};

bool exists(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0;
}

// Gives 1 for 8-bit mono up to 4 for 16-bit stereo. Never 0, so the divisions by it hold, because
// platform_dsp_set_channels() grants 1 or 2 channels.
int bytes_per_frame()
{
    return (dsp.format == PLATFORM_DSP_U8 ? 1 : 2) * dsp.channels;
}

// Opens the host audio on first need. The setters only stop it, so several changes in a row cost
// one reopening. The defaults give 2 * 4096 / 2 = 4096 frames.
int host_start()
{
    if (dsp.host_started) {
        return 0;
    }
    int frames = dsp.fragments * dsp.fragment_bytes / bytes_per_frame();
    if (platform_audio_open(dsp.rate, dsp.channels, std::max(frames, 1)) < 0) {
        errno = EIO;
        return -1;
    }
    dsp.host_started = true;
    return 0;
}

// Must run whenever a number given to platform_audio_open() changes, so that the next host_start()
// opens with the new one.
void host_stop()
{
    if (dsp.host_started) {
        platform_audio_close();
        dsp.host_started = false;
    }
}

} // namespace

int platform_dsp_open(const char *path)
{
    if (dsp.open) {
        errno = EBUSY;
        return -1;
    }
    // The device is picked by existence alone: if the chosen node cannot be opened, the call fails
    // and does not turn to the host audio.
    if (path == nullptr) {
        if (exists("/dev/dsp")) {
            path = "/dev/dsp";
        } else if (exists("/dev/sound/dsp")) {
            path = "/dev/sound/dsp";
        }
    }
    // Drops all settings of an earlier session. The open flag stays false until open() has
    // succeeded, so a failure leaves the state closed and errno as open() set it.
    dsp = {false, path == nullptr, -1, PLATFORM_DSP_S16_LE, 1, 8000, 4096, 2, false, {}};
    if (path != nullptr) {
        dsp.fd = open(path, O_WRONLY | O_CLOEXEC);
        if (dsp.fd < 0) {
            return -1;
        }
    }
    dsp.open = true;
    return 0;
}

int platform_dsp_is_host(void)
{
    return dsp.open && dsp.host ? 1 : 0;
}

int platform_dsp_set_format(int *format)
{
    if (!dsp.open) {
        return -1;
    }
    if (!dsp.host) {
        return ioctl(dsp.fd, SNDCTL_DSP_SETFMT, format) < 0 ? -1 : 0;
    }
    if (*format != PLATFORM_DSP_U8 && *format != PLATFORM_DSP_S16_LE) {
        *format = PLATFORM_DSP_S16_LE;
    }
    // A new format changes the frame size, and with it how many frames the same fragments hold.
    host_stop();
    dsp.format = *format;
    return 0;
}

int platform_dsp_set_channels(int *channels)
{
    if (!dsp.open) {
        return -1;
    }
    if (!dsp.host) {
        return ioctl(dsp.fd, SNDCTL_DSP_CHANNELS, channels) < 0 ? -1 : 0;
    }
    *channels = std::clamp(*channels, 1, 2);
    host_stop();
    dsp.channels = *channels;
    return 0;
}

int platform_dsp_set_speed(int *rate)
{
    if (!dsp.open) {
        return -1;
    }
    if (!dsp.host) {
        return ioctl(dsp.fd, SNDCTL_DSP_SPEED, rate) < 0 ? -1 : 0;
    }
    *rate = std::clamp(*rate, 4000, 192000);
    host_stop();
    dsp.rate = *rate;
    return 0;
}

int platform_dsp_set_fragment(int *request)
{
    if (!dsp.open) {
        return -1;
    }
    if (!dsp.host) {
        return ioctl(dsp.fd, SNDCTL_DSP_SETFRAGMENT, request) < 0 ? -1 : 0;
    }
    // For example (4 << 16) | 12 gives 4 fragments of 4096 bytes. The mask on the count also
    // removes the sign bits that shifting a negative request brings in.
    int shift = std::clamp(*request & 0xFFFF, HOST_MIN_FRAGMENT_SHIFT, HOST_MAX_FRAGMENT_SHIFT);
    int count = std::clamp((*request >> 16) & 0xFFFF, 2, HOST_MAX_FRAGMENTS);
    host_stop();
    dsp.fragment_bytes = 1 << shift;
    dsp.fragments = count;
    *request = (count << 16) | shift;
    // Opens at once, unlike the other setters, so a refused buffer is reported here.
    return host_start();
}

int platform_dsp_get_ospace(int *fragments, int *fragment_bytes)
{
    if (!dsp.open) {
        return -1;
    }
    if (!dsp.host) {
        audio_buf_info info;
        if (ioctl(dsp.fd, SNDCTL_DSP_GETOSPACE, &info) < 0) {
            return -1;
        }
        *fragments = info.fragments;
        *fragment_bytes = info.fragsize;
        return 0;
    }
    // Free space can only be asked of a running output, so this query may open it.
    if (host_start() < 0) {
        return -1;
    }
    // Rounded down to whole fragments: 3000 free frames of 4 bytes are 12000 bytes, or 2 fragments
    // of 4096.
    int free_frames = platform_audio_free_frames();
    if (free_frames < 0) {
        return -1;
    }
    *fragments = static_cast<int>(static_cast<long>(free_frames) * bytes_per_frame() / dsp.fragment_bytes);
    *fragment_bytes = dsp.fragment_bytes;
    return 0;
}

ssize_t platform_dsp_write(const void *data, size_t bytes)
{
    if (!dsp.open) {
        errno = EBADF;
        return -1;
    }
    if (!dsp.host) {
        return write(dsp.fd, data, bytes);
    }
    if (host_start() < 0) {
        return -1;
    }
    const int frame = bytes_per_frame();
    // A trailing partial frame is not taken: 10 bytes of 16-bit stereo are 2 frames, and 8 is
    // returned.
    const size_t frames = bytes / static_cast<size_t>(frame);
    if (frames == 0) {
        errno = EINVAL;
        return -1;
    }
    const int16_t *samples = static_cast<const int16_t *>(data);
    if (dsp.format == PLATFORM_DSP_U8) {
        const uint8_t *bytes8 = static_cast<const uint8_t *>(data);
        dsp.widened.resize(frames * static_cast<size_t>(dsp.channels));
        for (size_t i = 0; i < dsp.widened.size(); i++) {
            // Moves the unsigned midpoint to zero: 128 becomes 0, 0 becomes -32768 and 255 becomes
            // 32512.
            dsp.widened[i] = static_cast<int16_t>((bytes8[i] - 128) * 256);
        }
        samples = dsp.widened.data();
    } else if (reinterpret_cast<uintptr_t>(data) % alignof(int16_t) != 0) {
        // 16-bit samples at an odd address must not be read through an int16_t pointer, so they
        // are copied bytewise into aligned storage first.
        dsp.widened.resize(frames * static_cast<size_t>(dsp.channels));
        std::copy_n(static_cast<const uint8_t *>(data), dsp.widened.size() * 2,
                    reinterpret_cast<uint8_t *>(dsp.widened.data()));
        samples = dsp.widened.data();
    }
    if (platform_audio_write(samples, static_cast<int>(frames)) < 0) {
        errno = EIO;
        return -1;
    }
    // Counted in the caller's bytes, not the widened ones: 100 frames of 8-bit mono return 100.
    return static_cast<ssize_t>(frames * static_cast<size_t>(frame));
}

int platform_dsp_post(void)
{
    if (!dsp.open) {
        return -1;
    }
    if (!dsp.host) {
        return ioctl(dsp.fd, SNDCTL_DSP_POST, 0) < 0 ? -1 : 0;
    }
    return 0;
}

void platform_dsp_close(void)
{
    if (!dsp.open) {
        return;
    }
    if (dsp.host) {
        host_stop();
    } else {
        close(dsp.fd);
    }
    dsp.open = false;
    dsp.fd = -1;
    // The state is static, so the sample buffer would otherwise keep its memory until the next
    // open.
    dsp.widened.clear();
    dsp.widened.shrink_to_fit();
}
