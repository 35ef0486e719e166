/*
 * sid.cpp - the SID front end: CPU accesses to the SID registers, the
 * register images of one or two chips, the SID settings and options, the
 * choice of engine, and the "SID" and "SIDEXTENDED" snapshot modules.
 *
 * Register accesses go through a read and a store hook: with sound on they
 * reach the sound core (which synthesises up to the cycle first), with
 * sound off small stubs answer.
 */
#include "sound/sid.h"

#include <cstdlib>
#include <cstring>

#include "core/cmdline.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/snapshot.h"
#include "core/translate.h"
#include "machine/c64.h"
#include "machine/c64io.h"
#include "machine/c64rom.h"
#include "machine/lightpen.h"
#include "machine/maincpu.h"
#include "machine/mouse.h"
#include "sound/sound.h"
#include "video/screenshot.h"

// Maps CPU accesses to a register number and a chip number, keeps the stored bytes in an image and
// passes accesses on through a pair of function pointers. The image outlives the engines: a store
// enters it before the hook runs, and sid_engine_open hands it to the state it creates, so a
// reopened engine starts from the registers the program last wrote. Setters leave an open engine
// alone: they record the value and ask the sound core for a reopen or a reinit. The sid_engine_
// functions forward to the table picked at the last open, so a state must be used with the table
// that made it.
const char *const sid_model_names[SID_MODEL_NAMES_COUNT] = {
    "6581", "8580", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
};

sid_stereo_window_t sid_stereo_window = {0xDE00, 0xDE20, 0};

namespace {

// This machine is never the class with the DTV's SID.
constexpr bool MACHINE_IS_DTV = false;

constexpr const char *SID_MODULE = "SID";
constexpr const char *SIDEXT_MODULE = "SIDEXTENDED";
constexpr uint8_t SID_MAJOR = 1;
constexpr uint8_t SID_MINOR = 0;

// One image per chip, filled by sid_store_chip even while sound is off. Reading a write-only
// register back for the monitor and the "SID" module both depend on it.
uint8_t registers[2][32];
// The byte of the last sid_read_chip, shared by both chips; sid_store_chip replays it as the first
// write of a read-modify-write instruction.
uint8_t last_read;

// What the user asked for. engine_in_use below can differ from it, when the cycle-exact engine is
// chosen but has no table.
int sid_engine_setting;
int ormix_sampling;
int ormix_passband;
int ormix_gain;
int sid_filters;
int sid_model;
int sid_stereo;

// Changes in sid_engine_open alone. Swapping it while states are open would pass one engine's
// record to another engine's functions.
const sid_engine_ops_t *active = &fastsid_engine_ops;
int engine_in_use = SID_ENGINE_FASTSID;
bool fallback_logged;

int sound_on()
{
    // Starts at 0, so a lookup that leaves the variable alone counts as sound off.
    int on = 0;
    resources_get_int("Sound", &on);
    return on;
}

// ---- register hooks ---------------------------------------------------------------

int stub_read(uint16_t reg, int)
{
    // The two paddle registers read as 0xFF when no engine answers.
    if (reg == 0x19 || reg == 0x1A) {
        return 0xFF;
    }
    // The oscillator and envelope read-back registers follow the low byte of the clock, so a
    // program polling them sees changing values: clock 0x12345 gives 0x45.
    if (reg == 0x1B || reg == 0x1C) {
        return maincpu_clk & 0xFF;
    }
    return 0;
}

// Nothing to do here: sid_store_chip has already put the value into the register image.
void stub_store(uint16_t, uint8_t, int)
{
}

int (*read_hook)(uint16_t reg, int chip) = stub_read;
void (*store_hook)(uint16_t reg, uint8_t value, int chip) = stub_store;

// Both pointers change together, so reads and stores agree on whether the sound core is involved.
// It looks at sid_engine_setting, so that must be up to date before the call.
void choose_hooks(int enabled)
{
    if (enabled && (sid_engine_setting == 0 || sid_engine_setting == 1)) {
        read_hook = sound_chip_read;
        store_hook = sound_chip_store;
    } else {
        read_hook = stub_read;
        store_hook = stub_store;
    }
}

// ---- settings ---------------------------------------------------------------------

int set_sid_engine(int value, void *)
{
    if (value != SID_ENGINE_FASTSID && value != SID_ENGINE_CYCLE_EXACT) {
        return -1;
    }
    sid_engine_setting = value;
    // Must follow the assignment above, because choose_hooks tests the new setting.
    choose_hooks(sound_on());
    // A reinit would not do: the open states belong to the old engine's table, and a new table is
    // picked at an open.
    sound_request_reopen();
    return 0;
}

// param is the address of the variable to set, as given in the last column of the resource tables.
// The value is taken without a range check.
int set_reinit_int(int value, void *param)
{
    *static_cast<int *>(param) = value;
    sound_request_reinit();
    return 0;
}

int set_ormix_passband(int value, void *)
{
    // Values out of range are clamped and accepted, not refused: 120 becomes 90 and -5 becomes 0.
    ormix_passband = value < 0 ? 0 : value > 90 ? 90 : value;
    sound_request_reinit();
    return 0;
}

int set_ormix_gain(int value, void *)
{
    // Clamped like the passband, but to 90 to 100: 50 becomes 90.
    ormix_gain = value < 90 ? 90 : value > 100 ? 100 : value;
    sound_request_reinit();
    return 0;
}

bool model_valid(int model)
{
    // With MACHINE_IS_DTV false, 0, 1 and 2 pass, while 4 (SID_MODEL_DTVSID) is refused.
    return model == SID_MODEL_6581 || model == SID_MODEL_8580 || model == SID_MODEL_8580D
           || (model == SID_MODEL_DTVSID && MACHINE_IS_DTV);
}

int set_sid_model(int value, void *)
{
    // The default is resolved before the check, since model_valid refuses 99. What gets stored is
    // a real model, here 0.
    if (value == SID_MODEL_DEFAULT) {
        value = MACHINE_IS_DTV ? SID_MODEL_DTVSID : SID_MODEL_6581;
    }
    if (!model_valid(value)) {
        return -1;
    }
    sid_model = value;
    sound_request_reinit();
    return 0;
}

int set_sid_stereo(int value, void *)
{
    // Any nonzero value counts as 1, because sid_engine_channels and the I/O window use it as a
    // flag.
    sid_stereo = MACHINE_IS_DTV ? 0 : (value ? 1 : 0);
    sid_stereo_window.enabled = sid_stereo;
    // The number of engine states and device channels is fixed at the open, so a change needs a
    // reopen.
    sound_request_reopen();
    return 0;
}

const resource_int_t engine_resources[] = {
    {"SidEngine", SID_ENGINE_CYCLE_EXACT, RES_EVENT_STRICT, 0, &sid_engine_setting, set_sid_engine, nullptr},
    RESOURCE_INT_LIST_END
};

const resource_int_t ormix_resources[] = {
    {"SidOrmixSampling", 0, RES_EVENT_NO, 0, &ormix_sampling, set_reinit_int, &ormix_sampling},
    {"SidOrmixPassband", 90, RES_EVENT_NO, 0, &ormix_passband, set_ormix_passband, nullptr},
    {"SidOrmixGain", 97, RES_EVENT_NO, 0, &ormix_gain, set_ormix_gain, nullptr},
    RESOURCE_INT_LIST_END
};

const resource_int_t general_resources[] = {
    {"SidFilters", 1, RES_EVENT_SAME, 0, &sid_filters, set_reinit_int, &sid_filters},
    {"SidModel", SID_MODEL_DEFAULT, RES_EVENT_SAME, 0, &sid_model, set_sid_model, nullptr},
    {"SidStereo", 0, RES_EVENT_SAME, 0, &sid_stereo, set_sid_stereo, nullptr},
    RESOURCE_INT_LIST_END
};

// The argument packs the engine into the high byte and the model into the low byte: 257 is 0x101,
// so engine 1 with model 1, and 258 is engine 1 with model 2.
int set_engine_model_option(const char *arg, void *)
{
    if (arg == nullptr || *arg == '\0') {
        return -1;
    }
    char *end = nullptr;
    long n = strtol(arg, &end, 10);
    // end must sit on the terminator, so "12x" is refused. The upper limit keeps both parts within
    // one byte and also catches numbers too long for strtol, which come back as its largest value.
    if (*end != '\0' || n < 0 || n > 0xFFFF) {
        return -1;
    }
    return sid_set_engine_model(static_cast<int>((n >> 8) & 0xFF), static_cast<int>(n & 0xFF));
}

const cmdline_option_t sid_cmdline_options[] = {
    {"-sidenginemodel", CALL_FUNCTION, 1, set_engine_model_option, nullptr, nullptr, 0, USE_PARAM_STRING,
     USE_DESCRIPTION_STRING, 0, 0, "<engine and model>",
     "Specify SID engine and model (0: FastSID 6581, 1: FastSID 8580, 256: Ormix 6581, 257: Ormix 8580, "
     "258: Ormix 8580 + digiboost)"},
    {"-ormixsamp", SET_RESOURCE, 1, nullptr, nullptr, "SidOrmixSampling", 0, USE_PARAM_STRING,
     USE_DESCRIPTION_STRING, 0, 0, "<method>",
     "ormix sampling method (0: fast, 1: interpolating, 2: resampling, 3: fast resampling)"},
    {"-ormixpass", SET_RESOURCE, 1, nullptr, nullptr, "SidOrmixPassband", 0, USE_PARAM_ID,
     USE_DESCRIPTION_STRING, IDCLS_P_PERCENT, 0, nullptr, "ormix resampling passband in percentage of total bandwidth (0 - 90)"},
    {"-ormixgain", SET_RESOURCE, 1, nullptr, nullptr, "SidOrmixGain", 0, USE_PARAM_ID, USE_DESCRIPTION_STRING,
     IDCLS_P_PERCENT, 0, nullptr, "ormix gain in percent (90 - 100)"},
    {"-sidstereo", SET_RESOURCE, 0, nullptr, nullptr, "SidStereo", 1, USE_PARAM_STRING, USE_DESCRIPTION_STRING, 0,
     0, nullptr, "Enable second SID"},
    {"-sidstereoaddress", SET_RESOURCE, 1, nullptr, nullptr, "SidStereoAddressStart", 0, USE_PARAM_STRING,
     USE_DESCRIPTION_STRING, 0, 0, "<base address>", "Specify base address for 2nd SID"},
    {"-sidfilters", SET_RESOURCE, 0, nullptr, nullptr, "SidFilters", 1, USE_PARAM_STRING, USE_DESCRIPTION_STRING,
     0, 0, nullptr, "Emulate SID filters"},
    {"+sidfilters", SET_RESOURCE, 0, nullptr, nullptr, "SidFilters", 0, USE_PARAM_STRING, USE_DESCRIPTION_STRING,
     0, 0, nullptr, "Do not emulate SID filters"},
    CMDLINE_LIST_END
};

bool in_stereo_window(uint16_t addr)
{
    // The end is exclusive: with a start of 0xDE00, address 0xDE1F belongs to chip 1 and 0xDE20 to
    // chip 0. With stereo off, every address goes to chip 0.
    return sid_stereo && addr >= sid_stereo_window.start && addr < sid_stereo_window.start + 32;
}

} // namespace

// ---- settings and options ---------------------------------------------------------

int sid_resources_init(void)
{
    // The first table that fails stops the registration, and the caller gets -1.
    if (resources_register_int(engine_resources) < 0 || resources_register_int(ormix_resources) < 0) {
        return -1;
    }
    return resources_register_int(general_resources);
}

int sid_cmdline_options_init(void)
{
    return cmdline_register_options(sid_cmdline_options);
}

int sid_set_engine_model(int engine, int model)
{
    // FastSID takes models 0 and 1 only; the cycle-exact engine takes whatever model_valid
    // accepts, so 2 as well. SID_MODEL_DEFAULT is refused on both paths.
    const bool fast = engine == SID_ENGINE_FASTSID && (model == SID_MODEL_6581 || model == SID_MODEL_8580);
    const bool exact = engine == SID_ENGINE_CYCLE_EXACT && model_valid(model);
    if (!fast && !exact) {
        return -1;
    }
    // Goes through the resources rather than the variables, so that the setters run and request
    // the reopen and the reinit.
    if (resources_set_int("SidEngine", engine) < 0 || resources_set_int("SidModel", model) < 0) {
        return -1;
    }
    return 0;
}

void sid_set_sound_enabled(int enabled)
{
    // Uses the value passed in and does not ask for the "Sound" setting, so the caller's new state
    // counts.
    choose_hooks(enabled);
}

void sid_set_machine_timing(unsigned int)
{
}

// ---- CPU accesses -----------------------------------------------------------------

// What the chip puts on the bus for a read of reg now.
static uint8_t chip_answer(uint16_t reg, int chipno)
{
    // Negative means that nobody has answered yet; it is also what sound_chip_read returns when it
    // cannot serve the read.
    int value = -1;
    bool answered = false;
    // The paddle lines: POTX carries the x source, POTY the y source.
    if (chipno == 0 && reg == 0x19) {
        // The mouse goes before the light pen when both are on. Chip 1 has no paddle lines here,
        // so its registers 0x19 and 0x1A go to the hook.
        if (mouse_enabled) {
            value = mouse_get_pot_x();
            answered = true;
        } else if (lightpen_enabled) {
            value = lightpen_button_pot_x();
            answered = true;
        }
    } else if (chipno == 0 && reg == 0x1A) {
        if (mouse_enabled) {
            value = mouse_get_pot_y();
            answered = true;
        } else if (lightpen_enabled) {
            value = lightpen_button_pot_y();
            answered = true;
        }
    }
    if (!answered) {
        // The chip answers the read in the cycle after the one the CPU put
        // on the bus, as it sees stores.
        maincpu_clk++;
        // With sound on, the hook synthesises up to maincpu_clk, so the sample state includes the
        // cycle added above.
        value = read_hook(reg, chipno);
        // Taken back at once: left in, each register read would make the CPU one cycle late.
        maincpu_clk--;
    }
    // Covers a sound core that is off, suspended or without this channel; the program then reads
    // the same values as with sound off.
    if (value < 0) {
        value = stub_read(reg, chipno);
    }
    return static_cast<uint8_t>(value);
}

uint8_t sid_read_chip(uint16_t addr, int chipno)
{
    c64_handle_pending_video_alarms(0);
    // Masking with 31 repeats the registers every 32 bytes: 0xD41B and 0xD43B both give 0x1B.
    last_read = chip_answer(addr & 31, chipno);
    return last_read;
}

uint8_t sid_peek_chip(uint16_t addr, int chipno)
{
    // Does not go through sid_read_chip, so pending video alarms are left alone as well.
    const uint16_t reg = addr & 31;
    // The write-only registers show what was stored; the bus byte a read
    // leaves for the read-modify-write stores is kept.
    return reg < 0x19 ? registers[chipno][reg] : chip_answer(reg, chipno);
}

uint8_t sid_peek(uint16_t addr)
{
    return sid_peek_chip(addr, in_stereo_window(addr) ? 1 : 0);
}

static void sid_store_chip(uint16_t addr, uint8_t value, int chipno)
{
    const uint16_t reg = addr & 31;
    // The image is written before the hook runs: the hook may open the devices, and an engine
    // opened then copies this image.
    registers[chipno][reg] = value;
    c64_handle_pending_video_alarms(maincpu_rmw_flag + 1);
    if (maincpu_rmw_flag) {
        // A read-modify-write writes the value it read one cycle before the new one.
        maincpu_clk--;
        // Sent with the clock one cycle back, so the engine hears both writes at their own times.
        // If 0x20 was read and 0x21 is written at clock 1000, 0x20 is stored at 999 and 0x21 at
        // 1000.
        store_hook(reg, last_read, chipno);
        maincpu_clk++;
    }
    store_hook(reg, value, chipno);
}

uint8_t sid_read(uint16_t addr)
{
    return sid_read_chip(addr, in_stereo_window(addr) ? 1 : 0);
}

void sid_store(uint16_t addr, uint8_t value)
{
    sid_store_chip(addr, value, in_stereo_window(addr) ? 1 : 0);
}

uint8_t sid_second_read(uint16_t addr)
{
    c64io_source = 7;
    // Chip 1 is fixed here, so the address is not compared with the stereo window.
    return sid_read_chip(addr, 1);
}

void sid_second_store(uint16_t addr, uint8_t value)
{
    sid_store_chip(addr, value, 1);
}

void sid_reset(void)
{
    sound_reset();
    // Cleared along with the engines; otherwise the next open would bring the old registers back.
    memset(registers, 0, sizeof registers);
}

const uint8_t *sid_register_image(int chip)
{
    // Only the lowest bit of chip counts, so the index stays within the two images. The pointer
    // leads to the live array and shows later stores.
    return registers[chip & 1];
}

// ---- engines ----------------------------------------------------------------------

void *sid_engine_open(int chip)
{
    // FastSID is assumed first and replaced only if the cycle-exact engine offers a table, so
    // there is always an engine to open.
    const sid_engine_ops_t *chosen = &fastsid_engine_ops;
    engine_in_use = SID_ENGINE_FASTSID;
    if (sid_engine_setting == SID_ENGINE_CYCLE_EXACT) {
        const sid_engine_ops_t *exact = sid_cycle_exact_engine_ops();
        if (exact != nullptr) {
            chosen = exact;
            engine_in_use = SID_ENGINE_CYCLE_EXACT;
        } else if (!fallback_logged) {
            // Logged once per run, since each reopen and each chip comes through here.
            log_message(LOG_DEFAULT, "SID: the cycle-exact engine is not available; FastSID plays.");
            fallback_logged = true;
        }
    }
    active = chosen;
    // The result may be null on failure; sound_open_devices then turns sound off.
    return active->open(registers[chip & 1]);
}

int sid_engine_init(void *state, int rate, int cycles_per_second)
{
    return active->init(state, rate, cycles_per_second);
}

void sid_engine_close(void *state)
{
    active->close(state);
}

uint8_t sid_engine_read(void *state, uint16_t reg)
{
    return active->read(state, reg);
}

void sid_engine_store(void *state, uint16_t reg, uint8_t value)
{
    active->store(state, reg, value);
}

void sid_engine_reset(void *state, uint32_t cpu_clk)
{
    active->reset(state, cpu_clk);
}

int sid_engine_generate_samples(void *state, int16_t *buffer, int count, int interleave, int *delta_cycles)
{
    return active->calculate_samples(state, buffer, count, interleave, delta_cycles);
}

void sid_engine_rebase_clock(void *state, uint32_t amount)
{
    active->prevent_clk_overflow(state, amount);
}

char *sid_engine_describe_state(void *state)
{
    return active->dump_state(state);
}

int sid_engine_is_cycle_based(void)
{
    // Answers from the engine really in use, not from the setting: after a fallback the sound core
    // must count cycles itself as FastSID needs.
    return engine_in_use == SID_ENGINE_CYCLE_EXACT ? 1 : 0;
}

int sid_engine_is_fastsid(void)
{
    return engine_in_use == SID_ENGINE_FASTSID ? 1 : 0;
}

int sid_engine_channels(void)
{
    // This is the wish from the setting; the sound core may still go down to one channel if the
    // device cannot take two.
    return sid_stereo ? 2 : 1;
}

void sid_state_read(int chip, sid_snapshot_state_t *out)
{
    void *state = sound_engine_state_of_chip(chip);
    // Without an open state, out stays as it was, so callers clear it beforehand.
    if (state != nullptr) {
        active->state_read(state, out);
    }
}

void sid_state_write(int chip, const sid_snapshot_state_t *in)
{
    void *state = sound_engine_state_of_chip(chip);
    if (state != nullptr) {
        active->state_write(state, in);
    }
}

// ---- snapshot -----------------------------------------------------------------------

int sid_snapshot_write(snapshot_t *s)
{
    snapshot_module_t *m = snapshot_module_create(s, SID_MODULE, SID_MAJOR, SID_MINOR);
    if (m == nullptr) {
        return -1;
    }
    const int sound = sound_on();
    int bad = snapshot_module_write_byte(m, static_cast<uint8_t>(sound)) < 0;
    // With sound off, the module is a single 0 byte; with sound on it has 1 + 1 + 32 = 34 bytes.
    // sid_snapshot_read tells the cases apart by this length.
    if (sound) {
        bad = bad || snapshot_module_write_byte(m, static_cast<uint8_t>(sid_engine_setting)) < 0
              || snapshot_module_write_byte_array(m, registers[0], 32) < 0;
    }
    // The close stands first in the test so that the module is closed even after a failed write.
    if (snapshot_module_close(m) < 0 || bad) {
        return -1;
    }
    // Without open devices there is no engine state to save.
    if (!sound || (sid_engine_setting != 0 && sid_engine_setting != 1) || sound_engine_state_of_chip(0) == nullptr) {
        return 0;
    }
    m = snapshot_module_create(s, SIDEXT_MODULE, SID_MAJOR, SID_MINOR);
    if (m == nullptr) {
        return -1;
    }
    sid_snapshot_state_t st;
    memset(&st, 0, sizeof st);
    sid_state_read(0, &st);
    // The order of these writes is the format, and sid_snapshot_read follows it step by step. The
    // two period arrays must stay last, because the reader treats them as optional.
    bad = snapshot_module_write_byte_array(m, st.registers, 32) < 0
          || snapshot_module_write_byte(m, st.bus_value) < 0
          || snapshot_module_write_dword(m, st.bus_value_ttl) < 0
          || snapshot_module_write_dword_array(m, st.accumulator, 3) < 0
          || snapshot_module_write_dword_array(m, st.shift_register, 3) < 0
          || snapshot_module_write_word_array(m, st.rate_counter, 3) < 0
          || snapshot_module_write_word_array(m, st.exponential_counter, 3) < 0
          || snapshot_module_write_byte_array(m, st.envelope_counter, 3) < 0
          || snapshot_module_write_byte_array(m, st.envelope_state, 3) < 0
          || snapshot_module_write_byte_array(m, st.hold_zero, 3) < 0
          || snapshot_module_write_word_array(m, st.rate_counter_period, 3) < 0
          || snapshot_module_write_word_array(m, st.exponential_counter_period, 3) < 0;
    if (snapshot_module_close(m) < 0 || bad) {
        return -1;
    }
    return 0;
}

namespace {

log_t sid_log()
{
    // A function-local static: the log is opened at the first use and kept for later calls.
    static log_t log = log_open("SID");
    return log;
}

// Reads 0.0 and 1.0 modules.
int open_module(snapshot_t *s, const char *name, snapshot_module_t **m)
{
    return snapshot_module_open_checked(s, name, {SID_MAJOR, SID_MINOR}, SNAPSHOT_VERSION_NOT_ABOVE, sid_log(), m,
                                        nullptr);
}

int read_failed()
{
    log_error(LOG_DEFAULT, "Failed reading SID snapshot");
    return -1;
}

} // namespace

int sid_snapshot_read(snapshot_t *s)
{
    snapshot_module_t *m = nullptr;
    if (open_module(s, SID_MODULE, &m) != SNAPSHOT_MODULE_OPENED) {
        return read_failed();
    }
    // Stage: as many of the 34 bytes as the module holds.
    uint8_t data[34];
    int have = 0;
    // Read byte by byte, because the number of bytes that arrive decides which layout the module
    // has.
    while (have < 34 && snapshot_module_read_byte(m, &data[have]) == 0) {
        have++;
    }
    if (have == 34) {
        // Noted before the devices close, so that a running recording can be restarted afterwards.
        int recording = screenshot_remember_recording();
        sound_close_devices_for_reopen();
        if (recording) {
            screenshot_restart_recording();
        }
        resources_set_int("Sound", data[0] ? 1 : 0);
        if (data[0]) {
            // Comes after "Sound", because the engine's setter picks the register hooks by that
            // setting.
            resources_set_int("SidEngine", data[1]);
            // Must come before the open below, since the new engine states take their registers
            // from this image.
            memcpy(registers[0], data + 2, 32);
            sound_open_devices();
        }
    } else if (have >= 32) {
        // An older writer kept only chip 0's registers.
        memcpy(registers[0], data, 32);
    } else if (have >= 1) {
        // Reached with 1 to 31 bytes, such as the one-byte module written with sound off. The
        // register image is left as it is.
        sound_close_devices_for_reopen();
    } else {
        snapshot_module_close(m);
        return read_failed();
    }
    if (snapshot_module_close(m) < 0) {
        return -1;
    }

    if (!sound_on() || (sid_engine_setting != 0 && sid_engine_setting != 1)) {
        return 0;
    }
    // A missing "SIDEXTENDED" module is no error: the engine goes on with the registers restored
    // above.
    if (open_module(s, SIDEXT_MODULE, &m) != SNAPSHOT_MODULE_OPENED) {
        return 0;
    }
    sid_snapshot_state_t st;
    memset(&st, 0, sizeof st);
    bool ok = snapshot_module_read_byte_array(m, st.registers, 32) == 0
              && snapshot_module_read_byte(m, &st.bus_value) == 0
              && snapshot_module_read_dword(m, &st.bus_value_ttl) == 0
              && snapshot_module_read_dword_array(m, st.accumulator, 3) == 0
              && snapshot_module_read_dword_array(m, st.shift_register, 3) == 0
              && snapshot_module_read_word_array(m, st.rate_counter, 3) == 0
              && snapshot_module_read_word_array(m, st.exponential_counter, 3) == 0
              && snapshot_module_read_byte_array(m, st.envelope_counter, 3) == 0
              && snapshot_module_read_byte_array(m, st.envelope_state, 3) == 0
              && snapshot_module_read_byte_array(m, st.hold_zero, 3) == 0;
    if (ok) {
        // Older writers stop before the two period arrays: they stay 0.
        if (snapshot_module_read_word_array(m, st.rate_counter_period, 3) != 0
            || snapshot_module_read_word_array(m, st.exponential_counter_period, 3) != 0) {
            // Both arrays are cleared even if only the second failed, so the engine never gets one
            // real period array and one empty one.
            memset(st.rate_counter_period, 0, sizeof st.rate_counter_period);
            memset(st.exponential_counter_period, 0, sizeof st.exponential_counter_period);
        }
        // Reached only when every field up to hold_zero was read; a shorter module leaves the
        // engine state untouched.
        sid_state_write(0, &st);
    }
    snapshot_module_close(m);
    return 0;
}
