/*
 * platform_audio.cpp - sound out of the host: an SDL2 audio queue, or a
 * plain buffer for tests.
 *
 * Both keep a buffer of a fixed number of frames and apply the mixer
 * volume of the kit. A write waits while the buffer is full, as a blocking
 * OSS write does; the SDL queue drains as the device plays, the memory
 * buffer only through platform_audio_take(), so there a write that does not
 * fit fails at once instead of waiting forever.
 */
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "core/log.h"
#include "platform/platform.h"
#include "platform/platform_backend.h"

namespace {

constexpr int MAX_RATE = 192000;
constexpr int MAX_BUFFER_FRAMES = 1 << 20;
// Extra time a full device may take before a write gives up.
constexpr int DRAIN_GRACE_MS = 500;

struct audio_state_t {
    bool open;
    platform_kind_t kind;
    SDL_AudioDeviceID device;
    int rate;
    int channels;
    int capacity;                   // frames
    std::vector<int16_t> scratch;   // samples with the volume applied
    std::vector<int16_t> held;      // memory back end: frames not yet taken
};

audio_state_t audio;
log_t audio_log = LOG_DEFAULT;
bool audio_log_opened;

void open_log()
{
    if (!audio_log_opened) {
        audio_log = log_open("Audio");
        audio_log_opened = true;
    }
}

int queued_frames()
{
    if (audio.kind == PLATFORM_MEMORY) {
        return static_cast<int>(audio.held.size()) / audio.channels;
    }
    return static_cast<int>(SDL_GetQueuedAudioSize(audio.device) / (2u * static_cast<unsigned>(audio.channels)));
}

// Copies frames into the scratch buffer with the mixer's PCM level
// (0..100 per channel) applied.
void apply_volume(const int16_t *samples, int frames)
{
    uint16_t pcm = platform_mixer_pcm();
    int level[2] = {pcm & 0xff, pcm >> 8};
    size_t n = static_cast<size_t>(frames) * static_cast<size_t>(audio.channels);
    audio.scratch.resize(n);
    for (size_t i = 0; i < n; i++) {
        int l = level[audio.channels == 2 ? (i & 1) : 0];
        audio.scratch[i] = static_cast<int16_t>(samples[i] * l / 100);
    }
}

int write_chunk(const int16_t *samples, int frames)
{
    if (audio.kind == PLATFORM_MEMORY) {
        if (audio.capacity - queued_frames() < frames) {
            return -1;
        }
        apply_volume(samples, frames);
        audio.held.insert(audio.held.end(), audio.scratch.begin(), audio.scratch.end());
        return 0;
    }
    // A full buffer drains in capacity / rate seconds; past that (and a
    // grace period) the device has stopped.
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(1000LL * audio.capacity / audio.rate + DRAIN_GRACE_MS);
    while (audio.capacity - queued_frames() < frames) {
        if (std::chrono::steady_clock::now() > deadline) {
            log_error(audio_log, "The audio device stopped playing.");
            return -1;
        }
        SDL_Delay(1);
    }
    apply_volume(samples, frames);
    if (SDL_QueueAudio(audio.device, audio.scratch.data(),
                       static_cast<Uint32>(audio.scratch.size() * sizeof(int16_t))) != 0) {
        log_error(audio_log, "Cannot queue audio: %s", SDL_GetError());
        return -1;
    }
    return 0;
}

} // namespace

int platform_audio_is_open(void)
{
    return audio.open ? 1 : 0;
}

int platform_audio_open(int rate, int channels, int buffer_frames)
{
    open_log();
    if (rate < 1 || rate > MAX_RATE || (channels != 1 && channels != 2) || buffer_frames < 1 ||
        buffer_frames > MAX_BUFFER_FRAMES) {
        log_error(audio_log, "Cannot open audio at %d Hz, %d channels, %d frames.", rate, channels, buffer_frames);
        return -1;
    }
    platform_audio_close();
    audio.kind = platform_selected();
    audio.rate = rate;
    audio.channels = channels;
    audio.capacity = buffer_frames;
    audio.held.clear();
    audio.scratch.clear();
    if (audio.kind == PLATFORM_SDL) {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            log_error(audio_log, "Cannot start SDL audio: %s", SDL_GetError());
            return -1;
        }
        // The device's own period: a quarter of the buffer, a power of two.
        int period = 64;
        while (period * 2 <= std::min(buffer_frames / 4, 4096)) {
            period *= 2;
        }
        SDL_AudioSpec want{};
        SDL_AudioSpec have{};
        want.freq = rate;
        want.format = AUDIO_S16SYS;
        want.channels = static_cast<Uint8>(channels);
        want.samples = static_cast<Uint16>(period);
        want.callback = nullptr;
        audio.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (audio.device == 0) {
            log_error(audio_log, "Cannot open the audio device: %s", SDL_GetError());
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return -1;
        }
        SDL_PauseAudioDevice(audio.device, 0);
    }
    audio.open = true;
    return rate;
}

int platform_audio_write(const int16_t *samples, int frames)
{
    if (!audio.open || frames < 0 || (frames > 0 && samples == nullptr)) {
        return -1;
    }
    // Nothing drains the memory buffer while we wait: all or nothing.
    if (audio.kind == PLATFORM_MEMORY && frames > audio.capacity - queued_frames()) {
        return -1;
    }
    while (frames > 0) {
        int chunk = std::min(frames, audio.capacity);
        if (write_chunk(samples, chunk) < 0) {
            return -1;
        }
        samples += static_cast<size_t>(chunk) * static_cast<size_t>(audio.channels);
        frames -= chunk;
    }
    return 0;
}

int platform_audio_free_frames(void)
{
    if (!audio.open) {
        return -1;
    }
    return std::max(0, audio.capacity - queued_frames());
}

void platform_audio_close(void)
{
    if (!audio.open) {
        return;
    }
    if (audio.kind == PLATFORM_SDL) {
        SDL_CloseAudioDevice(audio.device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    audio.open = false;
    audio.device = 0;
    audio.held.clear();
    audio.held.shrink_to_fit();
    audio.scratch.clear();
    audio.scratch.shrink_to_fit();
}

int platform_audio_take(int16_t *dest, int max_frames)
{
    if (!audio.open || audio.kind != PLATFORM_MEMORY || max_frames < 0 || (max_frames > 0 && dest == nullptr)) {
        return -1;
    }
    int frames = std::min(max_frames, queued_frames());
    size_t n = static_cast<size_t>(frames) * static_cast<size_t>(audio.channels);
    std::copy_n(audio.held.begin(), n, dest);
    audio.held.erase(audio.held.begin(), audio.held.begin() + static_cast<std::ptrdiff_t>(n));
    return frames;
}
