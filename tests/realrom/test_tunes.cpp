// Tunes of our own played on the real ROMs in the tune-player mode and
// recorded to WAV files headlessly: FastSID plays a tone at the cycle-exact
// engine's level at every volume the tune sets, and a header whose start
// song is 0 plays sample for sample what "-tune 1" plays.
#include "realrom/realrom.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include "support/spawn.h"

namespace fs = std::filesystem;

namespace {

// Voice 1 plays a 440 Hz triangle (frequency $1D45) at full envelope; the
// volume starts at 0 and rises by one every 32 play calls, up to 15.
//   init $1000: clear $D400-$D418, set voice 1, volume 0, counters 0
//   play $1030: every 32nd call: volume + 1 (up to 15) into $D418
const std::vector<uint8_t> volume_ramp_code = {
    0xA9, 0x00, 0xA2, 0x18, 0x9D, 0x00, 0xD4, 0xCA, 0x10, 0xFA,     // $1000 clear the chip
    0xA9, 0x45, 0x8D, 0x00, 0xD4, 0xA9, 0x1D, 0x8D, 0x01, 0xD4,     // $100A frequency
    0xA9, 0xF0, 0x8D, 0x06, 0xD4, 0xA9, 0x11, 0x8D, 0x04, 0xD4,     // $1014 sustain 15, triangle + gate
    0xA9, 0x00, 0x8D, 0x18, 0xD4, 0x8D, 0x60, 0x10, 0x8D, 0x61,     // $101E volume 0
    0x10, 0x60, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,                 // $1028 rts
    0xEE, 0x61, 0x10, 0xAD, 0x61, 0x10, 0xC9, 0x20, 0xD0, 0x15,     // $1030 count the calls
    0xA9, 0x00, 0x8D, 0x61, 0x10, 0xAD, 0x60, 0x10, 0xC9, 0x0F,     // $103A
    0xF0, 0x09, 0xEE, 0x60, 0x10, 0xAD, 0x60, 0x10, 0x8D, 0x18,     // $1044 next volume
    0xD4, 0x60,                                                     // $104E rts
};

void put16(std::vector<uint8_t> &f, size_t at, unsigned v)
{
    f[at] = static_cast<uint8_t>(v >> 8);
    f[at + 1] = static_cast<uint8_t>(v);
}

std::vector<uint8_t> tune_file(unsigned songs, unsigned start_song)
{
    std::vector<uint8_t> f(0x7C, 0);
    memcpy(f.data(), "PSID", 4);
    put16(f, 4, 2);
    put16(f, 6, 0x7C);
    put16(f, 8, 0x1000);
    put16(f, 10, 0x1000);
    put16(f, 12, 0x1030);
    put16(f, 14, songs);
    put16(f, 16, start_song);
    memcpy(&f[22], "Volume Ramp", 11);
    memcpy(&f[54], "Telk", 4);
    memcpy(&f[86], "2026", 4);
    std::vector<uint8_t> code = volume_ramp_code;
    code.resize(0x62, 0);
    f.insert(f.end(), code.begin(), code.end());
    return f;
}

struct recording_t {
    std::string log;
    int rate = 0;
    std::vector<int16_t> samples;
};

// Plays the tune on the real ROMs with the dummy device and a WAV recorder
// (the tune player runs in warp then) for a while of host time, stops the
// program as a user would and reads the recording back.
recording_t record(const fs::path &dir, const std::string &name, std::vector<std::string> options)
{
    recording_t rec;
    const fs::path wav = dir / (name + ".wav");
    const fs::path log = dir / (name + ".log");
    std::vector<std::string> args = {TELK_PROGRAM, "-directory", realrom::rom_dir().string(), "-sounddev", "dummy",
                                     "-soundrecdev", "wav", "-soundrecarg", wav.string()};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("-zund");
    args.push_back((dir / "tune.sid").string());
    const pid_t pid = test_support::spawn_program(args, log);
    // The recording grows in warp; stop once it holds the whole ramp.
    const size_t wanted = 44 + 2 * 44100 * 12;
    for (int waited = 0; waited < 1200; waited++) {
        std::error_code ec;
        if (fs::exists(wav, ec) && fs::file_size(wav, ec) >= wanted) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    std::ifstream l(log, std::ios::binary);
    rec.log.assign(std::istreambuf_iterator<char>(l), std::istreambuf_iterator<char>());
    std::ifstream in(wav, std::ios::binary);
    const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 44) {
        return rec;
    }
    auto le32 = [&b](size_t at) {
        return static_cast<uint32_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 |
                                     static_cast<uint8_t>(b[at + 2]) << 16 |
                                     static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24);
    };
    rec.rate = static_cast<int>(le32(24));
    const size_t data = std::min<size_t>(le32(40), b.size() - 44);
    rec.samples.resize(data / 2);
    memcpy(rec.samples.data(), b.data() + 44, rec.samples.size() * 2);
    return rec;
}

// RMS about the mean of samples [from, from + n).
double rms(const std::vector<int16_t> &s, size_t from, size_t n)
{
    double mean = 0;
    for (size_t i = from; i < from + n; i++) {
        mean += s[i];
    }
    mean /= static_cast<double>(n);
    double e = 0;
    for (size_t i = from; i < from + n; i++) {
        e += (s[i] - mean) * (s[i] - mean);
    }
    return std::sqrt(e / static_cast<double>(n));
}

TEST(RealRomTunes, FastSidLevelEqualsTheCycleExactEngineAtEveryVolume)
{
    REALROM_REQUIRE_ROMS();
    realrom::workdir wd;
    wd.put("tune.sid", tune_file(1, 1));
    for (const char *model : {"0", "1"}) {
        SCOPED_TRACE(std::string("model ") + model);
        const recording_t fast = record(wd.path(), std::string("fast") + model, {"-sidenginemodel", model});
        const recording_t exact =
            record(wd.path(), std::string("exact") + model, {"-sidenginemodel", model[0] == '0' ? "256" : "257"});
        ASSERT_EQ(fast.rate, 44100) << fast.log;
        ASSERT_EQ(exact.rate, 44100) << exact.log;
        // The player's forced settings ("Drive8Type" 0 among them) all exist.
        EXPECT_EQ(fast.log.find("unknown resource"), std::string::npos) << fast.log;
        const size_t n = std::min(fast.samples.size(), exact.samples.size());
        ASSERT_GT(n, 44100u * 11) << fast.log << exact.log;
        // Both machines run alike, so a window holds the same volume in
        // both recordings; 32 play calls (0.64 s) per step.
        const size_t window = 4410;
        int compared = 0;
        double loudest = 0;
        for (size_t from = 0; from + window <= n; from += window) {
            const double e = rms(exact.samples, from, window);
            const double f = rms(fast.samples, from, window);
            if (e < 20.0 && f < 20.0) {
                continue;     // volume 0: both silent
            }
            EXPECT_NEAR(20.0 * std::log10(f / e), 0.0, 1.0) << "window at " << from << ": " << f << " against " << e;
            compared++;
            loudest = std::max(loudest, e);
        }
        EXPECT_GT(compared, 90);
        // The ramp reached volume 15: a full triangle of one voice.
        EXPECT_GT(loudest, 3000.0);
        for (int16_t x : fast.samples) {
            ASSERT_GT(x, -32768);
            ASSERT_LT(x, 32767);
        }
    }
}

TEST(RealRomTunes, StartSongZeroPlaysSampleForSampleLikeTuneOne)
{
    REALROM_REQUIRE_ROMS();
    realrom::workdir wd;
    wd.put("tune.sid", tune_file(2, 0));
    const recording_t by_header = record(wd.path(), "header", {"-sidenginemodel", "0"});
    const recording_t by_option = record(wd.path(), "option", {"-sidenginemodel", "0", "-tune", "1"});
    EXPECT_NE(by_header.log.find("PSID start song 0 out of range 1-2: starting with song 1."), std::string::npos)
        << by_header.log;
    const size_t n = std::min(by_header.samples.size(), by_option.samples.size());
    ASSERT_GT(n, 44100u * 11);
    for (size_t i = 0; i < n; i++) {
        ASSERT_EQ(by_header.samples[i], by_option.samples[i]) << "sample " << i;
    }
}

} // namespace
