/*
 * sound.cpp - the sound core.
 *
 * Owns the playback device, the optional recording device and one buffer
 * of interleaved 16-bit frames. Cycles become samples at clkstep cycles per
 * sample (sample-based engines) or the engine consumes the cycles itself
 * (cycle-based engines). The frame flush writes whole fragments and steers
 * clkstep from the device's free space.
 *
 * Divided into: settings and options, the device table, open and close,
 * synthesis, the frame flush, suspend and resume, register access.
 */
#include "sound/sound.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core/cmdline.h"
#include "core/init.h"
#include "core/lib.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/translate.h"
#include "core/util.h"
#include "frontend/ui.h"
#include "machine/maincpu.h"
#include "machine/vsync.h"
#include "sound/c64sound.h"
#include "sound/sounddev.h"

namespace {

// Makes frames on demand and hands them out in fragments. Register reads and stores call
// run_to_clock first, so a changed register affects only the samples after it; sound_flush_frame
// catches up with the clock too, then writes the whole fragments gathered. All of them share the
// static record snddata, in which a null playdev means closed: run_to_clock opens the devices when
// it finds that. Changes that need new devices or new tables just set reopen_pending or
// reinit_pending, which the flush acts on. A fatal error goes through sound_disable_with_error,
// which closes everything, so callers must return at once.
struct sound_state_t {
    int channels;
    // Indexed by channel, which is also the chip number. Null while closed.
    void *engine_state[2];
    double clkstep;        // cycles per sample as paced now
    double origclkstep;    // cycles per second / SoundSampleRate
    // clkstep is origclkstep times this factor. At 985248 cycles and 44100 samples per second,
    // origclkstep is about 22.34; a factor of 2.0 gives 44.68 cycles per sample, so half as many
    // samples.
    double clkfactor;
    // Kept as a double, because the fraction of a sample left over after each run must not be
    // lost.
    double fclk;           // clock up to which samples were made (sample based)
    uint32_t wclk;         // clock of the previous dumped store
    uint32_t lastclk;      // clock up to which synthesis ran
    int16_t buffer[2 * SOUND_BUFSIZE];
    int bufptr;            // frames held
    const sound_device_t *playdev;
    const sound_device_t *recdev;
    // Counted in frames, as is bufsize, which is fragsize * fragnr.
    int fragsize;
    int fragnr;
    int bufsize;
    // Frames waiting in the device at the previous flush; the adjusting mode steers by the change
    // since then.
    int prevused;
    // Frames of filler written after the buffer ran dry; nonzero makes the adjusting mode start
    // its comparison afresh.
    int prevfill;
    int suspended;
    // The last frame consumed. write_fill repeats or fades it, so that filler joins on without a
    // jump in level.
    int16_t lastsample[2];
};

sound_state_t snddata;

log_t sound_log = LOG_DEFAULT;

// Settings.
int sound_enabled;
// sound_open_devices overwrites this with the rate the device accepted, so it can differ from what
// was set.
int sample_rate;
int buffer_size_ms;
int fragment_size;
int suspend_time_setting;
int speed_adjustment;
int volume;
char *device_name;
char *device_arg;
char *recorddevice_name;
char *recorddevice_arg;

// Core variables.
int warp;
// In percent. At 0 the pacing factor starts at 1.0 and, with no recording, the flush drops what
// playback did not take.
int speed = 100;
// Clock rate over cycles per frame: 985248 / 19656 is about 50.12.
double frames_per_second = 50.0;
unsigned int cycles_per_frame = 19656;
unsigned int cycles_per_second = 985248;
// Copied from the engine in reinit_engines, so that run_to_clock and the flush follow the same
// path between two reinits.
int cycle_based;
// Becomes 1 at the end of a complete open, not when playdev is set.
int issetup;
time_t suspend_started;   // 0 = no timed suspend running
// Two drained buffers within the same second start a timed suspend, if one is configured.
time_t last_drain_second;
int reopen_pending;
int reinit_pending;
bool clk_guard_registered;

// A recording runs from its open until the user stops it (another or no
// recording device or argument), sound goes off, an error or the end: a
// reopen of the devices keeps it open and it goes on in the new ones, as
// long as the rate and the channels stay. Meanwhile it waits here.
struct recording_state_t {
    std::string name, arg;             // SoundRecordDeviceName and Arg at its open
    int rate, channels;
};
recording_state_t recording;
const sound_device_t *kept_recording;  // between a close for a reopen and the open

// The order of registration matters: the first entry plays when no device name is set.
std::vector<const sound_device_t *> devices;
std::string devices_text;

// Must not exceed the two entries of engine_state and lastsample, nor the factor 2 in the buffer
// size.
constexpr int SOUND_CHANNELS_MAX = 2;

// ---- settings ---------------------------------------------------------------

int set_sound_enabled(int value, void *)
{
    value = value ? 1 : 0;
    // Only a change from off to on is reported to vsync; setting 1 again is not.
    if (value && !sound_enabled) {
        vsync_on_sound_enable();
    }
    // No device is opened or closed here. The next run_to_clock opens them, and the next flush
    // closes them when sound is off.
    sound_enabled = value;
    c64_sound_machine_enable(value);
    return 0;
}

int set_reopening_int(int value, void *param)
{
    *static_cast<int *>(param) = value;
    // The new value takes effect when the flush closes the devices and they are opened again.
    reopen_pending = 1;
    return 0;
}

int set_fragment_size(int value, void *)
{
    // An out-of-range size is refused; sound_open_devices uses it as an index into its three
    // divisors.
    if (value < 0 || value > 2) {
        return -1;
    }
    fragment_size = value;
    reopen_pending = 1;
    return 0;
}

int set_suspend_time(int value, void *)
{
    suspend_time_setting = value < 0 ? 0 : value;
    reopen_pending = 1;
    return 0;
}

int set_speed_adjustment(int value, void *)
{
    if (value < 0 || value > 2) {
        return -1;
    }
    // No reopen is needed, because the flush looks at this setting each time.
    speed_adjustment = value;
    return 0;
}

int set_volume(int value, void *)
{
    // Clamped, so 150 is accepted as 100. It applies to frames made from now on; those already in
    // the buffer keep their level.
    volume = std::clamp(value, 0, 100);
    ui_volume_changed(volume);
    return 0;
}

int set_reopening_string(const char *value, void *param)
{
    // param is the address of the string variable, the counterpart of set_reopening_int.
    util_string_set(static_cast<char **>(param), value);
    reopen_pending = 1;
    return 0;
}

const resource_string_t sound_string_resources[] = {
    {"SoundDeviceName", "", RES_EVENT_NO, nullptr, &device_name, set_reopening_string, &device_name},
    {"SoundDeviceArg", "", RES_EVENT_NO, nullptr, &device_arg, set_reopening_string, &device_arg},
    {"SoundRecordDeviceName", "", RES_EVENT_STRICT, "", &recorddevice_name, set_reopening_string,
     &recorddevice_name},
    {"SoundRecordDeviceArg", "", RES_EVENT_NO, nullptr, &recorddevice_arg, set_reopening_string,
     &recorddevice_arg},
    RESOURCE_STRING_LIST_END
};

const resource_int_t sound_int_resources[] = {
    {"Sound", 1, RES_EVENT_SAME, 0, &sound_enabled, set_sound_enabled, nullptr},
    {"SoundSampleRate", 44100, RES_EVENT_NO, 0, &sample_rate, set_reopening_int, &sample_rate},
    {"SoundBufferSize", 100, RES_EVENT_NO, 0, &buffer_size_ms, set_reopening_int, &buffer_size_ms},
    {"SoundFragmentSize", 1, RES_EVENT_NO, 0, &fragment_size, set_fragment_size, nullptr},
    {"SoundSuspendTime", 0, RES_EVENT_NO, 0, &suspend_time_setting, set_suspend_time, nullptr},
    {"SoundSpeedAdjustment", 0, RES_EVENT_NO, 0, &speed_adjustment, set_speed_adjustment, nullptr},
    {"SoundVolume", 100, RES_EVENT_NO, 0, &volume, set_volume, nullptr},
    RESOURCE_INT_LIST_END
};

const cmdline_option_t sound_cmdline_options[] = {
    {"-sound", SET_RESOURCE, 0, nullptr, nullptr, "Sound", 1, USE_PARAM_STRING, USE_DESCRIPTION_STRING, 0, 0,
     nullptr, "Enable sound playback"},
    {"+sound", SET_RESOURCE, 0, nullptr, nullptr, "Sound", 0, USE_PARAM_STRING, USE_DESCRIPTION_STRING, 0, 0,
     nullptr, "Disable sound playback"},
    {"-soundrate", SET_RESOURCE, 1, nullptr, nullptr, "SoundSampleRate", 0, USE_PARAM_ID,
     USE_DESCRIPTION_STRING, IDCLS_P_VALUE, 0, nullptr, "Set sound sample rate to <value> Hz"},
    {"-soundbufsize", SET_RESOURCE, 1, nullptr, nullptr, "SoundBufferSize", 0, USE_PARAM_ID,
     USE_DESCRIPTION_STRING, IDCLS_P_VALUE, 0, nullptr, "Set sound buffer size to <value> msec"},
    {"-soundfragsize", SET_RESOURCE, 1, nullptr, nullptr, "SoundFragmentSize", 0, USE_PARAM_ID,
     USE_DESCRIPTION_STRING, IDCLS_P_VALUE, 0, nullptr, "Set sound fragment size (0 = small, 1 = medium, 2 = large)"},
    {"-sounddev", SET_RESOURCE, 1, nullptr, nullptr, "SoundDeviceName", 0, USE_PARAM_ID,
     USE_DESCRIPTION_STRING, IDCLS_P_NAME, 0, nullptr, "Specify sound driver"},
    {"-soundarg", SET_RESOURCE, 1, nullptr, nullptr, "SoundDeviceArg", 0, USE_PARAM_STRING,
     USE_DESCRIPTION_STRING, 0, 0, "<args>", "Specify initialization parameters for sound driver"},
    {"-soundrecdev", SET_RESOURCE, 1, nullptr, nullptr, "SoundRecordDeviceName", 0, USE_PARAM_ID,
     USE_DESCRIPTION_STRING, IDCLS_P_NAME, 0, nullptr, "Specify recording sound driver"},
    {"-soundrecarg", SET_RESOURCE, 1, nullptr, nullptr, "SoundRecordDeviceArg", 0, USE_PARAM_STRING,
     USE_DESCRIPTION_STRING, 0, 0, "<args>", "Specify initialization parameters for recording sound driver"},
    {"-soundsync", SET_RESOURCE, 1, nullptr, nullptr, "SoundSpeedAdjustment", 0, USE_PARAM_STRING,
     USE_DESCRIPTION_STRING, 0, 0, "<sync>", "Set sound speed adjustment (0: flexible, 1: adjusting, 2: exact)"},
    CMDLINE_LIST_END
};

// ---- helpers ------------------------------------------------------------------

const char *present(const char *text)
{
    // Folds null and empty into null, so callers need one test for "not set".
    return text != nullptr && text[0] != '\0' ? text : nullptr;
}

// The main clock as a double, unsigned.
double clock_now()
{
    return static_cast<double>(maincpu_clk);
}

bool timed_suspend_running()
{
    // Both parts are needed: setting the suspend time to 0 ends a running suspend without touching
    // suspend_started.
    return suspend_time_setting > 0 && suspend_started != 0;
}

const sound_device_t *find_device(const char *name)
{
    // If two devices had the same name, the one registered first would be found.
    for (const sound_device_t *d : devices) {
        if (strcmp(d->name, name) == 0) {
            return d;
        }
    }
    return nullptr;
}

// Writes frames of lastsample scaled by a fade; 0 ok.
int write_fill(int frames, int direction)
{
    // Having nothing to write to, or nothing to write, counts as success.
    if (snddata.playdev == nullptr || snddata.playdev->write == nullptr || frames <= 0) {
        return 0;
    }
    std::vector<int16_t> fill(static_cast<size_t>(frames) * static_cast<size_t>(snddata.channels));
    for (int j = 0; j < frames; j++) {
        double g = 1.0;
        // With 4 frames, a fade out (direction below 0) scales by 1, 0.75, 0.5 and 0.25, a fade in
        // by 0, 0.25, 0.5 and 0.75. Direction 0 holds the level.
        if (direction < 0) {
            g = static_cast<double>(frames - j) / frames;
        } else if (direction > 0) {
            g = static_cast<double>(j) / frames;
        }
        for (int c = 0; c < snddata.channels; c++) {
            fill[static_cast<size_t>(j * snddata.channels + c)] =
                static_cast<int16_t>(snddata.lastsample[c] * g);
        }
    }
    // write takes a count of samples over all channels, not frames, hence the multiplication.
    if (snddata.playdev->write(fill.data(), frames * snddata.channels) != 0) {
        return sound_disable_with_error("write to sound device failed.");
    }
    return 0;
}

int reinit_engines()
{
    cycle_based = c64_sound_machine_cycle_based();
    // At speed 200 the engines are set up for 22050 instead of 44100 samples per second. Two
    // emulated seconds then fill one second of playback, and the speed change does not overflow
    // the buffer.
    int effective = speed > 0 ? sample_rate * 100 / speed : sample_rate;
    for (int i = 0; i < snddata.channels; i++) {
        // This call reports success with a nonzero value, the opposite of the functions around it.
        if (!c64_sound_machine_open(snddata.engine_state[i], effective, static_cast<int>(cycles_per_second))) {
            return sound_disable_with_error("Cannot initialize SID engine");
        }
    }
    // The engines make samples for the effective rate: at another speed a
    // sample stands for speed / 100 times the cycles, whatever the device
    // (one without free-space reports never has its factor adjusted).
    snddata.origclkstep = static_cast<double>(cycles_per_second) / sample_rate;
    snddata.clkfactor = speed > 0 ? speed / 100.0 : 1.0;
    snddata.clkstep = snddata.origclkstep * snddata.clkfactor;
    // All clocks start at the present, so cycles before the reinit are not synthesised again with
    // the new tables.
    snddata.fclk = clock_now();
    snddata.lastclk = snddata.wclk = maincpu_clk;
    return 0;
}

// Integer volume steps: sample / (100 / volume), silence at 0.
void apply_volume(int first_frame, int frames)
{
    // Full volume needs no pass over the samples.
    if (volume >= 100 || frames <= 0) {
        return;
    }
    int16_t *p = snddata.buffer + first_frame * snddata.channels;
    int n = frames * snddata.channels;
    if (volume <= 0) {
        std::fill(p, p + n, 0);
        return;
    }
    // Whole numbers only: volume 50 divides by 2, 30 divides by 3, and 51 to 99 give 1, which
    // leaves the level unchanged.
    int divisor = 100 / volume;
    for (int i = 0; i < n; i++) {
        p[i] = static_cast<int16_t>(p[i] / divisor);
    }
}

// Synthesis up to the current clock; 0 ok, nonzero when nothing was made.
int run_to_clock()
{
    // The nonzero result makes sound_chip_read return -1, so the SID front end answers from its
    // stub.
    if (!sound_enabled || timed_suspend_running()) {
        return 1;
    }
    if (snddata.playdev == nullptr) {
        // The devices open lazily: after a close, the first register access or flush with sound on
        // brings them back.
        int r = sound_open_devices();
        if (r != 0) {
            return r;
        }
    }
    // Marks where the new frames begin. Scaling from the start of the buffer would apply the
    // volume again to older frames.
    int first = snddata.bufptr;
    if (!cycle_based) {
        // Zero until the engines were first set up; dividing by it must be avoided.
        if (snddata.clkstep <= 0.0) {
            return 0;
        }
        // 100 cycles at 22.34 per sample give 4.47, so 4 frames are made.
        double n_d = (clock_now() - snddata.fclk) / snddata.clkstep;
        // Less than one sample is due. That is no error, so the register access goes ahead and the
        // cycles wait for the next run.
        if (n_d < 1.0) {
            return 0;
        }
        // Checked before anything is written, since the buffer has a fixed size and an engine told
        // to make n frames gets no other limit.
        if (n_d + snddata.bufptr > SOUND_BUFSIZE) {
            return sound_disable_with_error("Sound buffer overflow.");
        }
        int n = static_cast<int>(n_d);
        for (int i = 0; i < snddata.channels; i++) {
            int delta = 0;
            // Each channel writes from its own offset i with a step of the channel count, which
            // interleaves the two chips.
            c64_sound_machine_calculate_samples(snddata.engine_state[i],
                                                snddata.buffer + snddata.bufptr * snddata.channels + i, n,
                                                snddata.channels, &delta);
        }
        // Advances by the samples made, not to the present. In the example of 100 cycles it moves
        // by 89.36, and the remaining 10.64 cycles count next time.
        snddata.fclk += n * snddata.clkstep;
        snddata.lastclk = maincpu_clk;
        snddata.bufptr += n;
    } else {
        int n = 0;
        for (int i = 0; i < snddata.channels; i++) {
            // Set anew for each channel because the engine uses it up. lastclk changes only after
            // the loop, so both chips run over the same cycles.
            int delta = static_cast<int>(maincpu_clk - snddata.lastclk);
            n = c64_sound_machine_calculate_samples(snddata.engine_state[i],
                                                    snddata.buffer + snddata.bufptr * snddata.channels + i,
                                                    SOUND_BUFSIZE - snddata.bufptr, snddata.channels, &delta);
            // Cycles left over mean that the engine ran out of room in the buffer.
            if (delta != 0) {
                return sound_disable_with_error("Sound buffer overflow (cycle based)");
            }
        }
        snddata.bufptr += n;
        snddata.lastclk = maincpu_clk;
    }
    apply_volume(first, snddata.bufptr - first);
    return 0;
}

// Drops frames from the buffer start, keeping the rest.
void consume_frames(int nr)
{
    // Limits the request to what is held, so bufptr cannot go below 0.
    nr = std::min(nr, snddata.bufptr);
    if (nr <= 0) {
        return;
    }
    for (int c = 0; c < snddata.channels; c++) {
        // Saved before the move below overwrites it.
        snddata.lastsample[c] = snddata.buffer[(nr - 1) * snddata.channels + c];
    }
    snddata.bufptr -= nr;
    // Source and target can overlap, so memmove is required and memcpy would not do.
    memmove(snddata.buffer, snddata.buffer + nr * snddata.channels,
            static_cast<size_t>(snddata.bufptr * snddata.channels) * sizeof(int16_t));
}

// Ends the recording that waited through a reopen.
void end_kept_recording()
{
    const sound_device_t *rec = kept_recording;
    // Cleared before the close, so that the recording is not closed a second time.
    kept_recording = nullptr;
    if (rec != nullptr) {
        log_message(sound_log, "Closing recording device `%s'", rec->name);
        if (rec->close != nullptr) {
            rec->close();
        }
    }
}

void report(const char *message)
{
    // Console runs get a log line in place of a dialog.
    if (console_mode || zund_mode) {
        log_message(sound_log, "%s", message);
    } else {
        ui_error("%s", message);
    }
}

// Takes up the recording that waited through a reopen: true when it goes
// on, false when there is none or it ended (stopped, or it cannot go on).
bool continue_recording(const char *name)
{
    if (kept_recording == nullptr) {
        return false;
    }
    // The recording goes on only if name and argument are still those of its open, and its device
    // has not become the playback device.
    const bool same = name != nullptr && recording.name == name
                      && recording.arg == (present(recorddevice_arg) != nullptr ? recorddevice_arg : "")
                      && kept_recording != snddata.playdev;
    // Samples at another rate or channel count would not fit the file already begun.
    if (same && recording.rate == sample_rate && recording.channels == snddata.channels) {
        snddata.recdev = kept_recording;
        kept_recording = nullptr;
        return true;
    }
    end_kept_recording();
    if (same) {
        // Starting it anew would overwrite what was recorded.
        report("Recording stopped: the sample rate or the channels changed.");
        resources_set_string("SoundRecordDeviceName", "");
        // True although the recording has ended: it tells open_recording_device not to open the
        // same file again.
        return true;
    }
    return false;
}

void open_recording_device()
{
    const char *name = present(recorddevice_name);
    // continue_recording stands first on purpose: even with no name set, it must run to close a
    // recording that was waiting.
    if (continue_recording(name) || name == nullptr) {
        return;
    }
    const sound_device_t *rec = find_device(name);
    if (rec == nullptr) {
        ui_error("Recording device %s doesn't exist!", name);
        return;
    }
    // One device cannot be opened for both roles. Clearing the name keeps the next open from
    // running into the same refusal.
    if (rec == snddata.playdev) {
        ui_error("Recording device must be different from playback device");
        resources_set_string("SoundRecordDeviceName", "");
        return;
    }
    // A device that reports free space plays in real time. It only draws a warning and is still
    // opened.
    if (rec->bufferspace != nullptr) {
        ui_error("Warning! Recording device %s seems to be a realtime device!", name);
    }
    if (rec->open == nullptr) {
        return;
    }
    // Copies, because the device may change the values through the pointers and the playback
    // parameters must stay as they are.
    int rate = sample_rate;
    int fragsize = snddata.fragsize;
    int fragnr = snddata.fragnr;
    int channels = snddata.channels;
    if (rec->open(present(recorddevice_arg), &rate, &fragsize, &fragnr, &channels) != 0) {
        ui_error("initialization failed for device `%s'.", rec->name);
        resources_set_string("SoundRecordDeviceName", "");
        return;
    }
    // Both devices are fed from the same buffer in the same fragments, so the recorder has to take
    // the playback parameters exactly.
    if (rate != sample_rate || fragsize != snddata.fragsize || fragnr != snddata.fragnr
        || channels != snddata.channels) {
        ui_error("The recording device doesn't support current sound parameters");
        if (rec->close != nullptr) {
            rec->close();
        }
        resources_set_string("SoundRecordDeviceName", "");
        return;
    }
    snddata.recdev = rec;
    // Remembers what the recording was opened with; continue_recording compares against it after a
    // reopen.
    recording = {name, present(recorddevice_arg) != nullptr ? recorddevice_arg : "", sample_rate,
                 snddata.channels};
    log_message(sound_log, "Opened recording device device `%s'", rec->name);
}

// The recording reached the largest file its format can describe: it ends
// there, complete, and sound goes on.
void end_full_recording()
{
    const sound_device_t *rec = snddata.recdev;
    // Detached first, so that nothing writes to the device once it is closed.
    snddata.recdev = nullptr;
    log_message(sound_log, "Closing recording device `%s'", rec->name);
    if (rec->close != nullptr) {
        rec->close();
    }
    char *msg = lib_sprintf_alloc("Recording stopped: the %s file reached the largest size its format can hold.",
                                  rec->name);
    report(msg);
    lib_free(msg);
    // Without this, the next reopen would start the recording anew under the same name.
    resources_set_string("SoundRecordDeviceName", "");
}

void close_devices(bool keep_recording);

} // namespace

// ---- settings and options ---------------------------------------------------------

int sound_resources_init(void)
{
    if (resources_register_string(sound_string_resources) < 0) {
        return -1;
    }
    return resources_register_int(sound_int_resources);
}

void sound_resources_shutdown(void)
{
    for (char **s : {&device_name, &device_arg, &recorddevice_name, &recorddevice_arg}) {
        // Pointers are cleared after the free, so none is left dangling.
        lib_free(*s);
        *s = nullptr;
    }
}

int sound_cmdline_options_init(void)
{
    return cmdline_register_options(sound_cmdline_options);
}

void sound_request_reopen(void)
{
    // Only a flag, so setters may call this in the middle of a frame. The flush does the work.
    reopen_pending = 1;
}

void sound_request_reinit(void)
{
    // The flush first synthesises up to the clock with the old tables and then rebuilds them.
    reinit_pending = 1;
}

// ---- device table -----------------------------------------------------------------

int sound_register_device(const sound_device_t *device)
{
    if (devices.size() >= SOUND_DEVICES_MAX) {
        log_error(sound_log, "available sound devices exceed TELKs storage");
        return 0;
    }
    // Only the pointer is kept, so the device record must stay in existence as long as the table.
    devices.push_back(device);
    devices_text += " ";
    devices_text += device->name;
    return 0;
}

int sound_device_count(void)
{
    return static_cast<int>(devices.size());
}

const sound_device_t *sound_device_find(const char *name)
{
    return name != nullptr ? find_device(name) : nullptr;
}

const char *sound_device_name(int index)
{
    // A caller can list the devices by counting up from 0 until it gets null.
    if (index < 0 || index >= sound_device_count()) {
        return nullptr;
    }
    return devices[static_cast<size_t>(index)]->name;
}

void sound_init(unsigned int clock_rate, unsigned int ticks_per_frame)
{
    sound_log = log_open("Sound");
    reopen_pending = reinit_pending = 0;
    cycles_per_second = clock_rate;
    cycles_per_frame = ticks_per_frame;
    frames_per_second = ticks_per_frame > 0 ? static_cast<double>(clock_rate) / ticks_per_frame : 50.0;
    // The flag keeps a second sound_init from registering the callback again, which would subtract
    // the amount twice.
    if (!clk_guard_registered && maincpu_clk_guard != nullptr) {
        clkguard_add_callback(maincpu_clk_guard, sound_clk_overflow_callback, nullptr);
        clk_guard_registered = true;
    }
    // The devices register once. Their order here decides which is the default: the first one.
    if (devices.empty()) {
        devices_text.clear();
        sound_init_uss_device();
        sound_init_dummy_device();
        sound_init_fs_device();
        sound_init_dump_device();
        sound_init_wav_device();
        sound_init_voc_device();
        sound_init_iff_device();
        sound_init_aiff_device();
        sound_init_movie_device();
        log_message(sound_log, "Available sound devices:%s", devices_text.c_str());
        // The text served only the log line above, so its memory is given back.
        devices_text.clear();
        devices_text.shrink_to_fit();
    }
}

void sound_set_machine_timing(unsigned int clock_rate, unsigned int ticks_per_frame)
{
    cycles_per_second = clock_rate;
    cycles_per_frame = ticks_per_frame;
    frames_per_second = ticks_per_frame > 0 ? static_cast<double>(clock_rate) / ticks_per_frame : 50.0;
    // A reinit is enough for the new cycles per sample. The fragment size also depends on the
    // frame rate, but is worked out again only at an open.
    reinit_pending = 1;
}

// ---- open and close ---------------------------------------------------------------

int sound_open_devices(void)
{
    // During a timed suspend the open is declined without a message, and run_to_clock passes the
    // nonzero result on.
    if (timed_suspend_running()) {
        return 1;
    }
    vsync_restart_speed_measurement();

    snddata.channels = std::clamp(c64_sound_machine_channels(), 1, SOUND_CHANNELS_MAX);
    const char *name = present(device_name);
    const char *arg = present(device_arg);

    // A setting outside 1 to 1000 ms falls back to 100 ms, and a rate outside 8000 to 96000 Hz to
    // 44100.
    double buffer_time = (buffer_size_ms >= 1 && buffer_size_ms <= 1000) ? buffer_size_ms / 1000.0 : 0.1;
    int rate = (sample_rate >= 8000 && sample_rate <= 96000) ? sample_rate : 44100;
    int fps = std::max(1, static_cast<int>(frames_per_second));
    static const int divisors[3] = {4, 2, 1};
    // At 44100 Hz, 50 frames per second and the medium size: 44100 / 50 / 2 = 441 frames.
    int estimate = rate / fps / divisors[std::clamp(fragment_size, 0, 2)];
    int fragsize = 2;
    if (estimate >= 3) {
        fragsize = 4;
        // Rounds up to a power of two: 441 becomes 512. Estimates below 3 keep the minimum of 2.
        while (fragsize < estimate) {
            fragsize *= 2;
        }
    }
    // Rounds up to whole fragments: 100 ms are 4410 frames, (4410 + 511) / 512 gives 9, so the
    // device buffer holds 4608 frames.
    int fragnr = static_cast<int>((buffer_time * rate + fragsize - 1) / fragsize);
    // With fewer than three fragments, hardly any room would be left between writing one and
    // playing another.
    fragnr = std::max(fragnr, 3);

    const sound_device_t *dev = nullptr;
    if (name == nullptr) {
        dev = devices.empty() ? nullptr : devices.front();
    } else {
        dev = find_device(name);
    }
    if (dev == nullptr) {
        char *msg = lib_sprintf_alloc("device '%s' not found or not supported.", name != nullptr ? name : "");
        sound_disable_with_error(msg);
        lib_free(msg);
        return 1;
    }
    int channels = snddata.channels;
    // rate, fragsize, fragnr and channels are passed by pointer; the code below goes on with
    // whatever the device made of them.
    if (dev->open != nullptr && dev->open(arg, &rate, &fragsize, &fragnr, &channels) != 0) {
        char *msg = lib_sprintf_alloc("initialization failed for device `%s'.", dev->name);
        sound_disable_with_error(msg);
        lib_free(msg);
        return 1;
    }
    // Any other channel count means that the device refused stereo, so a single chip is
    // synthesised.
    if (channels != snddata.channels) {
        log_warning(sound_log, "sound device lacks stereo capability");
        snddata.channels = 1;
    }
    snddata.suspended = 0;
    snddata.lastsample[0] = snddata.lastsample[1] = 0;
    snddata.fragsize = fragsize;
    snddata.fragnr = fragnr;
    snddata.bufsize = fragsize * fragnr;
    snddata.bufptr = 0;
    // Set before the engines open: if one of them fails, sound_disable_with_error finds the device
    // here and closes it.
    snddata.playdev = dev;
    log_message(sound_log, "Opened device `%s', speed %dHz, fragment size %dms, buffer size %dms%s", dev->name,
                rate, static_cast<int>(fragsize * 1000.0 / rate), static_cast<int>(snddata.bufsize * 1000.0 / rate),
                snddata.channels > 1 ? ", stereo" : "");
    // Stored directly and not through the setter, which would request another reopen.
    sample_rate = rate;

    for (int i = 0; i < snddata.channels; i++) {
        snddata.engine_state[i] = c64_sound_machine_init(i);
        if (snddata.engine_state[i] == nullptr) {
            sound_disable_with_error("Cannot open SID engine");
            return 1;
        }
    }
    // Needs the final sample_rate and the open engine states, so it cannot come earlier.
    if (reinit_engines() != 0) {
        return 1;
    }
    reinit_pending = 0;

    // A device without free-space reports does not hold emulation back, so this mode runs it in
    // warp.
    if (zund_mode && dev->bufferspace == nullptr) {
        resources_set_int("WarpMode", 1);
    }
    if (dev->bufferspace != nullptr) {
        // Fills the device ahead of the first samples, leaving one fragment free: of 4608 free
        // frames, 4096 are written. lastsample was zeroed above, so this is silence.
        int free_frames = dev->bufferspace() - fragsize;
        if (free_frames > 0 && write_fill(free_frames - free_frames % fragsize, 0) != 0) {
            return 1;
        }
    }
    issetup = 1;
    // Cleared before the recording device opens, so that a request raised there by clearing its
    // name stays pending.
    reopen_pending = 0;
    open_recording_device();
    return 0;
}

void sound_close_devices(void)
{
    close_devices(false);
}

void sound_close_devices_for_reopen(void)
{
    close_devices(true);
}

namespace {

// Closes the devices; for a reopen a running recording first gets every
// sample made up to now and stays open for the reopened devices.
void close_devices(bool keep_recording)
{
    // recdev is tested again after run_to_clock, because an error in there closes all devices. If
    // run_to_clock made nothing, as with sound off, the recording is not kept but closed further
    // down.
    if (keep_recording && snddata.recdev != nullptr && snddata.playdev != nullptr && run_to_clock() == 0
        && snddata.recdev != nullptr) {
        if (snddata.bufptr > 0 && snddata.recdev->write != nullptr) {
            const int r = snddata.recdev->write(snddata.buffer, snddata.bufptr * snddata.channels);
            if (r == SOUND_WRITE_FULL) {
                end_full_recording();
            } else if (r != 0) {
                // This closes everything through a nested close_devices(false), so there is
                // nothing left to do but return.
                sound_disable_with_error("write to sound device failed.");
                return;
            }
        }
        // These frames went to the recorder; leaving them in the buffer would risk recording them
        // twice.
        snddata.bufptr = 0;
        if (snddata.recdev != nullptr) {
            kept_recording = snddata.recdev;
            // Taken out of recdev so that the close further down passes it by.
            snddata.recdev = nullptr;
        }
    }
    if (!keep_recording) {
        // A final close also ends a recording still waiting from an earlier close for a reopen.
        end_kept_recording();
    }
    if (snddata.playdev != nullptr) {
        log_message(sound_log, "Closing device `%s'", snddata.playdev->name);
        if (snddata.playdev->close != nullptr) {
            snddata.playdev->close();
        }
        snddata.playdev = nullptr;
    }
    if (snddata.recdev != nullptr) {
        log_message(sound_log, "Closing recording device `%s'", snddata.recdev->name);
        if (snddata.recdev->close != nullptr) {
            snddata.recdev->close();
        }
        snddata.recdev = nullptr;
        }
    // Taken by reference, so that the slot itself becomes null and a second close finds nothing to
    // free.
    for (void *&state : snddata.engine_state) {
        if (state != nullptr) {
            c64_sound_machine_close(state);
            state = nullptr;
        }
    }
    // A pending reopen is settled by the close: the next open reads the current settings anyway.
    reopen_pending = 0;
    snddata.prevused = snddata.prevfill = 0;
    issetup = 0;
    vsync_restart_speed_measurement();
}

} // namespace

int sound_disable_with_error(const char *message)
{
    // Closed first, so the devices are already released while the message is shown.
    sound_close_devices();
    if (console_mode || zund_mode) {
        log_message(sound_log, "%s", message);
    } else {
        ui_error("Sound: %s", message);
    }
    // Set directly, without the setter, so the register hooks stay in place. run_to_clock now
    // returns nonzero, and reads fall back to the stub's values.
    sound_enabled = 0;
    if (!console_mode) {
        ui_settings_changed();
    }
    // Returns 1 in every case, so callers can report and fail in one statement.
    return 1;
}

// ---- synthesis --------------------------------------------------------------------

int sound_samples_pending(void)
{
    if (snddata.clkstep <= 0.0) {
        return 0;
    }
    return static_cast<int>((clock_now() - snddata.fclk) / snddata.clkstep);
}

void sound_reset(void)
{
    // Frames not yet flushed are dropped and the clocks move to the present, so the time before
    // the reset makes no more sound.
    snddata.fclk = clock_now();
    snddata.lastclk = snddata.wclk = maincpu_clk;
    snddata.bufptr = 0;
    for (int i = 0; i < snddata.channels; i++) {
        if (snddata.engine_state[i] != nullptr) {
            c64_sound_machine_reset(snddata.engine_state[i], maincpu_clk);
        }
    }
}

void sound_clk_overflow_callback(uint32_t amount, void *)
{
    // Once the main clock has been lowered by amount, these must follow to keep the distances:
    // 1000 against 900 becomes 500 against 400 for an amount of 500. The engines keep clocks too,
    // hence the loop.
    snddata.lastclk -= amount;
    snddata.wclk -= amount;
    snddata.fclk -= amount;
    for (void *state : snddata.engine_state) {
        if (state != nullptr) {
            c64_sound_machine_clk_overflow(state, amount);
        }
    }
}

void sound_run_before_snapshot(void)
{
    // The result is not needed: with sound off there is simply nothing to catch up on.
    run_to_clock();
}

void sound_resync_after_snapshot(void)
{
    // A loaded snapshot can set the clock to a quite different value. Without this, the next run
    // would take the jump for elapsed cycles and could overflow the buffer.
    snddata.lastclk = maincpu_clk;
    snddata.fclk = clock_now();
    snddata.wclk = maincpu_clk;
}

void *sound_engine_state_of_chip(int chip)
{
    if (chip < 0 || chip >= SOUND_CHANNELS_MAX) {
        return nullptr;
    }
    // Null as well for a chip that is not open; the SID front end tests for that.
    return snddata.engine_state[chip];
}

int sound_chip_read(uint16_t offset, int chip)
{
    // run_to_clock must come first: it may open the devices, and that decides how many channels
    // there are.
    if (run_to_clock() != 0 || chip >= snddata.channels || chip < 0) {
        return -1;
    }
    return c64_sound_machine_read(snddata.engine_state[chip], offset);
}

void sound_chip_store(uint16_t offset, uint8_t value, int chip)
{
    if (run_to_clock() != 0 || chip >= snddata.channels || chip < 0) {
        return;
    }
    // Stored after synthesis has reached the clock, so earlier samples still carry the old
    // register value.
    c64_sound_machine_store(snddata.engine_state[chip], offset, value);
    // The playback device and a register-dump recorder hear the store.
    const sound_device_t *dev = snddata.playdev;
    const sound_device_t *rec = snddata.recdev;
    const bool play_dumps = dev != nullptr && dev->dump != nullptr;
    const bool rec_dumps = rec != nullptr && rec->dump != nullptr;
    if (!play_dumps && !rec_dumps) {
        return;
    }
    // Cycles since the last dumped store. wclk moves only when a device takes dumps, so no time is
    // lost in between.
    const uint32_t cycles = maincpu_clk - snddata.wclk;
    snddata.wclk = maincpu_clk;
    // If the playback device fails, the recorder is not called any more; either failure turns
    // sound off.
    if ((play_dumps && dev->dump(offset, value, cycles) != 0) || (rec_dumps && rec->dump(offset, value, cycles) != 0)) {
        sound_disable_with_error("store to sounddevice failed.");
    }
}

// ---- the frame flush --------------------------------------------------------------

double sound_flush_frame(void)
{
    if (!sound_enabled) {
        // kept_recording is tested too, because a recording can be waiting while the devices are
        // already closed.
        if (issetup || kept_recording != nullptr) {
            sound_close_devices();
        }
        return 0.0;
    }
    if (reopen_pending) {
        if (issetup) {
            // Only the close happens here; run_to_clock below finds no playback device and opens
            // everything anew.
            sound_close_devices_for_reopen();
        }
        reopen_pending = 0;
    }
    if (timed_suspend_running()) {
        time_t now = time(nullptr);
        // A clock that was set back ends the suspend too, which might otherwise last far longer
        // than configured.
        if (now < suspend_started || now - suspend_started >= suspend_time_setting) {
            suspend_started = 0;
        }
    }
    if (run_to_clock() != 0) {
        return 0.0;
    }
    if (reinit_pending) {
        // After run_to_clock, so that the cycles up to now were still made with the old tables.
        if (reinit_engines() != 0) {
            return 0.0;
        }
        reinit_pending = 0;
    }
    const sound_device_t *dev = snddata.playdev;
    const sound_device_t *rec = snddata.recdev;
    // In warp without a recording nobody hears the frames, yet they were synthesised, so the
    // engines' state kept up with the clock.
    if (warp && rec == nullptr) {
        snddata.bufptr = 0;
        return 0.0;
    }
    if (!warp) {
        // Does nothing unless the device is suspended.
        sound_resume();
        if (dev->flush != nullptr) {
            char *state = c64_sound_machine_dump_state(snddata.engine_state[0]);
            int r = dev->flush(state != nullptr ? state : "");
            // The engine allocates the text, so it is freed here before the result is looked at.
            lib_free(state);
            if (r != 0) {
                sound_disable_with_error("cannot flush.");
                return 0.0;
            }
        }
    }
    // Whole fragments only: of 1300 frames with fragments of 512, 1024 are due and 276 wait.
    int nr = snddata.bufptr - snddata.bufptr % snddata.fragsize;
    if (nr == 0) {
        return 0.0;
    }
    // In warp the playback device is suspended and gets nothing; only the
    // recording device hears the samples.
    int play_nr = warp ? 0 : nr;
    if (!warp && dev->bufferspace != nullptr) {
        int space = dev->bufferspace();
        // More free space than the whole buffer, or a negative amount, cannot be used for pacing,
        // so sound stops.
        if (space < 0 || space > snddata.bufsize) {
            log_warning(sound_log, "fragment problems %d %d", space, snddata.bufsize);
            sound_disable_with_error("fragment problems.");
            return 0.0;
        }
        space -= space % snddata.fragsize;
        int used = snddata.bufsize - space;
        // Less than one fragment is left to play: the device has run dry, or is about to.
        if (used < snddata.fragsize) {
            time_t second = time(nullptr);
            if (suspend_time_setting > 0 && second == last_drain_second) {
                sound_suspend_for_time("buffer overruns");
                return 0.0;
            }
            if (suspend_time_setting > 0) {
                last_drain_second = second;
            }
            // Leaves just enough room for the nr frames due. With an empty buffer of 4608 and nr
            // 1024, 3584 frames of filler go out and space becomes 1024.
            int fill = snddata.bufsize - nr;
            if (fill > 0) {
                if (write_fill(fill, 0) != 0) {
                    return 0.0;
                }
                space = std::max(0, space - fill);
            }
            snddata.prevfill = fill;
            log_warning(sound_log, "Buffer drained");
            vsync_reset_sync();
        }
        // Steering needs cycles to be turned into samples here; a cycle-based engine does that
        // itself, so its fill level is merely noted.
        if (!cycle_based) {
            if (speed_adjustment == 1) {
                if (snddata.prevfill != 0) {
                    // After filler the level jumped for reasons other than pacing, so the
                    // comparison below starts from a difference of 0.
                    snddata.prevused = used;
                }
                // A fuller device raises the factor, so fewer samples are made: growing from 2048
                // to 2560 of 4608 frames gives 1 + 0.9 * 512 / 4608 = 1.1.
                snddata.clkfactor *= 1.0 + 0.9 * static_cast<double>(used - snddata.prevused) / snddata.bufsize;
            } else if (speed > 0) {
                snddata.clkfactor = speed / 100.0;
            }
            snddata.prevfill = 0;
            snddata.prevused = used;
            if (speed_adjustment != 2 && rec == nullptr) {
                // Balances when nr + used is five sixths of the buffer, where the multiplier is
                // 1.0. A full buffer gives 1.02, a half-full one 0.96. While recording, this
                // correction is left out.
                snddata.clkfactor *= 0.9 + 0.12 * static_cast<double>(nr + used) / snddata.bufsize;
            }
            snddata.clkstep = snddata.origclkstep * snddata.clkfactor;
            // One emulated frame would fill the whole device buffer. Normal is 19656 / 22.34,
            // about 880 frames, against 4608.
            if (cycles_per_frame / snddata.clkstep >= snddata.bufsize) {
                if (suspend_time_setting > 0) {
                    sound_suspend_for_time("running too slow");
                } else {
                    sound_disable_with_error("running too slow.");
                }
                return 0.0;
            }
        } else {
            snddata.prevfill = 0;
            snddata.prevused = used;
        }
        // The device gets no more than it has room for.
        play_nr = std::min(nr, space);
    }
    if (play_nr > 0 && dev->write != nullptr) {
        const int r = dev->write(snddata.buffer, play_nr * snddata.channels);
        if (r == SOUND_WRITE_FULL) {
            // A file as the playback device: it ends complete, and sound with it.
            sound_disable_with_error("the recording reached the largest size its format can hold.");
            return 0.0;
        }
        if (r != 0) {
            sound_disable_with_error("write to sound device failed.");
            return 0.0;
        }
    }
    if (rec != nullptr && rec->write != nullptr) {
        // Gets all nr frames and not just play_nr, so a full playback buffer leaves no gap in the
        // recording.
        const int r = rec->write(snddata.buffer, nr * snddata.channels);
        if (r == SOUND_WRITE_FULL) {
            end_full_recording();
        } else if (r != 0) {
            sound_disable_with_error("write to sound device failed.");
            return 0.0;
        }
    }
    // The recording device took every whole fragment: those are consumed
    // whatever the playback device could take. Without one, what playback
    // did not take stays for the next frame, or is dropped at speed 0.
    int consumed = play_nr;
    if (rec != nullptr) {
        consumed = nr;
    } else if (speed == 0) {
        // The whole buffer, including the part of a fragment that was not due yet.
        consumed = snddata.bufptr;
    }
    consume_frames(consumed);

    if (!warp && dev->bufferspace != nullptr && (cycle_based || speed_adjustment == 2)) {
        int space = dev->bufferspace();
        if (space < 0) {
            return 0.0;
        }
        // Seconds of room left in the device after the frames still held: (2560 - 355) / 44100 is
        // 0.05. The other paths return 0.0, as they have no timing to offer.
        return static_cast<double>(space - snddata.bufptr) / sample_rate;
    }
    return 0.0;
}

// ---- suspend and resume -----------------------------------------------------------

void sound_suspend(void)
{
    const sound_device_t *dev = snddata.playdev;
    if (dev == nullptr) {
        return;
    }
    if (dev->write != nullptr && !snddata.suspended && dev->needs_attenuation) {
        // Fades out over one fragment before the device stops. This has to happen first, while it
        // still accepts samples.
        if (write_fill(snddata.fragsize, -1) != 0) {
            return;
        }
    }
    if (dev->suspend != nullptr && !snddata.suspended) {
        // If the device refuses, suspended stays 0 and a later call tries again.
        if (dev->suspend() == 0) {
            snddata.suspended = 1;
        }
    } else {
        snddata.suspended = 1;
    }
}

void sound_resume(void)
{
    const sound_device_t *dev = snddata.playdev;
    if (dev == nullptr || !snddata.suspended) {
        return;
    }
    // The device returns 0 when it is running again; otherwise it stays marked as suspended and
    // the next flush retries.
    snddata.suspended = dev->resume != nullptr ? dev->resume() : 0;
    if (!snddata.suspended && dev->write != nullptr && dev->needs_attenuation) {
        // The counterpart of the fade out in sound_suspend, starting from silence.
        write_fill(snddata.fragsize, 1);
    }
}

void sound_suspend_for_time(const char *reason)
{
    suspend_started = time(nullptr);
    if (suspend_started == 0) {
        // 0 stands for "no suspend running", so a time of 0 is moved to 1.
        suspend_started = 1;
    }
    log_warning(sound_log, "suspend, disabling sound for %d secs (%s)", suspend_time_setting, reason);
    // The next flush closes the devices, and run_to_clock does not reopen them until the suspend
    // time is over.
    reopen_pending = 1;
}

void sound_set_speed(int new_speed)
{
    if (new_speed != speed) {
        // The engines' effective rate depends on the speed, so their tables must be rebuilt, but
        // only on a real change.
        reinit_pending = 1;
    }
    speed = new_speed;
}

void sound_set_warp(int value)
{
    warp = value ? 1 : 0;
    if (warp) {
        sound_suspend();
    } else {
        sound_resume();
    }
}

void sound_get_state_view(sound_state_view_t *view)
{
    view->channels = snddata.channels;
    view->clkstep = snddata.clkstep;
    view->origclkstep = snddata.origclkstep;
    view->clkfactor = snddata.clkfactor;
    view->bufptr = snddata.bufptr;
    view->fragsize = snddata.fragsize;
    view->fragnr = snddata.fragnr;
    view->bufsize = snddata.bufsize;
    view->prevused = snddata.prevused;
    view->prevfill = snddata.prevfill;
    view->suspended = snddata.suspended;
    view->issetup = issetup;
    view->playdev = snddata.playdev;
    view->recdev = snddata.recdev;
    // The view points at the live buffer, so its contents change with the next synthesis or flush.
    view->buffer = snddata.buffer;
}
