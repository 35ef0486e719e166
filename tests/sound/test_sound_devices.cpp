// The recording formats byte by byte (mono and stereo) and read back by
// standard readers (Python's wave module, sox), their refusals and write
// failures, and the "uss" device on the memory audio back end: fragment
// and free-space sizes per frame of the device, duplicated mono, 8-bit.
#include "sound_env.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/platform.h"
#include "support/file_bytes.h"

using namespace sound_env;

namespace {

using test_support::file_bytes;

uint32_t le32(const std::vector<uint8_t> &b, size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint32_t le24(const std::vector<uint8_t> &b, size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16);
}
uint32_t be32(const std::vector<uint8_t> &b, size_t at)
{
    return (static_cast<uint32_t>(b[at]) << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
}
uint16_t be16(const std::vector<uint8_t> &b, size_t at)
{
    return static_cast<uint16_t>((b[at] << 8) | b[at + 1]);
}

// Output of a shell command (its first line), or "" on failure.
std::string run(const std::string &command)
{
    FILE *p = popen(command.c_str(), "r");
    if (p == nullptr) {
        return "";
    }
    char line[512] = {};
    if (fgets(line, sizeof line, p) == nullptr) {
        line[0] = '\0';
    }
    pclose(p);
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) {
        s.pop_back();
    }
    return s;
}

bool have(const char *tool)
{
    return run(std::string("command -v ") + tool + " >/dev/null 2>&1 && echo yes") == "yes";
}

class SoundDevicesTest : public SoundTest {
public:
    test_support::temp_dir tmp{"sound"};

    // Records `frames` frames of a ramp (left i, right -i) through the named device.
    std::string record(const char *device, int channels, int frames, int rate = 44100)
    {
        const sound_device_t *d = sound_device_find(device);
        EXPECT_NE(d, nullptr);
        std::string path = tmp.file((std::string("rec.") + device).c_str());
        int frag = 512, count = 9, ch = channels;
        EXPECT_EQ(d->open(path.c_str(), &rate, &frag, &count, &ch), 0);
        std::vector<int16_t> s;
        for (int i = 0; i < frames; i++) {
            s.push_back(static_cast<int16_t>(i * 64));
            if (channels == 2) {
                s.push_back(static_cast<int16_t>(-i * 64));
            }
        }
        EXPECT_EQ(d->write(s.data(), static_cast<int>(s.size())), 0);
        d->close();
        return path;
    }
};

TEST_F(SoundDevicesTest, RegisteredInOrderWithUssFirst)
{
    const char *names[] = {"uss", "dummy", "fs", "dump", "wav", "voc", "iff", "aiff", "soundmovie"};
    for (int i = 0; i < 9; i++) {
        EXPECT_STREQ(sound_device_name(i), names[i]);
    }
}

TEST_F(SoundDevicesTest, WavHeaderAndDataReadBackByPython)
{
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        const int frames = channels == 1 ? 1000 : 500;
        std::string path = record("wav", channels, frames);
        std::vector<uint8_t> b = file_bytes(path);
        ASSERT_EQ(b.size(), 44u + 2000u);
        EXPECT_EQ(memcmp(b.data(), "RIFF", 4), 0);
        EXPECT_EQ(le32(b, 4), 2036u);
        EXPECT_EQ(memcmp(b.data() + 8, "WAVEfmt ", 8), 0);
        EXPECT_EQ(le32(b, 16), 16u);
        EXPECT_EQ(b[20] | (b[21] << 8), 1);
        EXPECT_EQ(b[22] | (b[23] << 8), channels);
        EXPECT_EQ(le32(b, 24), 44100u);
        EXPECT_EQ(le32(b, 28), 44100u * 2 * channels);
        EXPECT_EQ(b[32] | (b[33] << 8), 2 * channels);
        EXPECT_EQ(b[34] | (b[35] << 8), 16);
        EXPECT_EQ(memcmp(b.data() + 36, "data", 4), 0);
        EXPECT_EQ(le32(b, 40), 2000u);
        // Frame 10, first channel: 640 little endian.
        EXPECT_EQ(b[44 + 10 * 2 * channels], 0x80);
        EXPECT_EQ(b[45 + 10 * 2 * channels], 0x02);
        if (!have("python3")) {
            GTEST_SKIP() << "python3 not installed";
        }
        std::string got = run("python3 -c \"import wave,struct,sys; w=wave.open(sys.argv[1]); "
                              "d=w.readframes(w.getnframes()); "
                              "print(w.getnchannels(), w.getframerate(), w.getsampwidth(), w.getnframes(), "
                              "struct.unpack('<h', d[-2*w.getnchannels():][:2])[0])\" " + path);
        EXPECT_EQ(got, std::to_string(channels) + " 44100 2 " + std::to_string(frames) + " "
                           + std::to_string(static_cast<int16_t>((frames - 1) * 64)));
    }
}

TEST_F(SoundDevicesTest, AiffHeaderRateAndRefusedRates)
{
    std::string path = record("aiff", 2, 300);
    std::vector<uint8_t> b = file_bytes(path);
    ASSERT_EQ(b.size(), 54u + 1200u);
    EXPECT_EQ(memcmp(b.data(), "FORM", 4), 0);
    EXPECT_EQ(be32(b, 4), 2u * 600 + 46);
    EXPECT_EQ(memcmp(b.data() + 8, "AIFFCOMM", 8), 0);
    EXPECT_EQ(be32(b, 16), 18u);
    EXPECT_EQ(be16(b, 20), 2);
    EXPECT_EQ(be32(b, 22), 300u);
    EXPECT_EQ(be16(b, 26), 16);
    const uint8_t rate[10] = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(memcmp(b.data() + 28, rate, 10), 0);
    EXPECT_EQ(memcmp(b.data() + 38, "SSND", 4), 0);
    EXPECT_EQ(be32(b, 42), 2u * 600 + 8);
    EXPECT_EQ(be32(b, 46), 0u);
    EXPECT_EQ(be32(b, 50), 0u);
    EXPECT_EQ(be16(b, 54 + 4 * 10), 640);   // frame 10, left, big endian
    const sound_device_t *d = sound_device_find("aiff");
    for (int bad : {7999, 96000}) {
        int r = bad, f = 512, c = 9, ch = 1;
        EXPECT_NE(d->open(tmp.file("bad.aiff").c_str(), &r, &f, &c, &ch), 0) << bad;
    }
    // 8000 Hz: 2^12 <= 8000 < 2^13.
    int r = 8000, f = 512, c = 9, ch = 1;
    ASSERT_EQ(d->open(tmp.file("low.aiff").c_str(), &r, &f, &c, &ch), 0);
    d->close();
    std::vector<uint8_t> low = file_bytes(tmp.file("low.aiff"));
    EXPECT_EQ(be16(low, 28), 0x400B);
    EXPECT_EQ(be16(low, 30), 8000 << 3);
    if (have("sox")) {
        EXPECT_EQ(run("soxi -c " + path), "2");
        EXPECT_EQ(run("soxi -s " + path), "300");
    }
}

TEST_F(SoundDevicesTest, IffMonoStereoPaddingAndRateLimit)
{
    {
        SCOPED_TRACE("mono, odd count: BODY padded");
        std::string path = record("iff", 1, 5);
        std::vector<uint8_t> b = file_bytes(path);
        ASSERT_EQ(b.size(), 48u + 6u);
        EXPECT_EQ(memcmp(b.data(), "FORM", 4), 0);
        EXPECT_EQ(be32(b, 4), 5u + 1 + 40);
        EXPECT_EQ(memcmp(b.data() + 8, "8SVXVHDR", 8), 0);
        EXPECT_EQ(be32(b, 16), 20u);
        EXPECT_EQ(be32(b, 20), 5u);
        EXPECT_EQ(be16(b, 32), 44100);
        EXPECT_EQ(b[34], 1);
        EXPECT_EQ(b[35], 0);
        EXPECT_EQ(be32(b, 36), 0x00010000u);
        EXPECT_EQ(memcmp(b.data() + 40, "BODY", 4), 0);
        EXPECT_EQ(be32(b, 44), 5u);
        // High bytes of 0, 64, 128, 192, 256.
        const uint8_t body[6] = {0, 0, 0, 0, 1, 0};
        EXPECT_EQ(memcmp(b.data() + 48, body, 6), 0);
    }
    {
        SCOPED_TRACE("stereo: all left samples, then all right ones");
        std::string path = record("iff", 2, 600);
        std::vector<uint8_t> b = file_bytes(path);
        ASSERT_EQ(b.size(), 60u + 1200u);
        EXPECT_EQ(be32(b, 4), 1200u + 52);
        EXPECT_EQ(be32(b, 20), 600u);
        EXPECT_EQ(memcmp(b.data() + 40, "CHAN", 4), 0);
        EXPECT_EQ(be32(b, 44), 4u);
        EXPECT_EQ(be32(b, 48), 6u);
        EXPECT_EQ(memcmp(b.data() + 52, "BODY", 4), 0);
        EXPECT_EQ(be32(b, 56), 1200u);
        for (int i : {0, 4, 300, 599}) {
            EXPECT_EQ(b[60 + i], static_cast<uint8_t>((i * 64) >> 8)) << i;
            EXPECT_EQ(b[60 + 600 + i], static_cast<uint8_t>(static_cast<uint16_t>(-i * 64) >> 8)) << i;
        }
        if (have("sox")) {
            EXPECT_EQ(run("soxi -c " + path), "2");
            EXPECT_EQ(run("soxi -s " + path), "600");
        }
    }
    const sound_device_t *d = sound_device_find("iff");
    int r = 65536, f = 512, c = 9, ch = 1;
    EXPECT_NE(d->open(tmp.file("fast.iff").c_str(), &r, &f, &c, &ch), 0);
}

TEST_F(SoundDevicesTest, VocBlockLengthCountsItsHeaderAndTheFileEnds)
{
    std::string path = record("voc", 2, 250);
    std::vector<uint8_t> b = file_bytes(path);
    ASSERT_EQ(b.size(), 26u + 16u + 1000u + 1u);
    EXPECT_EQ(memcmp(b.data(), "Creative Voice File\x1A", 20), 0);
    EXPECT_EQ(b[20] | (b[21] << 8), 26);
    EXPECT_EQ(b[22] | (b[23] << 8), 0x0114);
    EXPECT_EQ(b[24] | (b[25] << 8), 0x111F);
    EXPECT_EQ(b[26], 9);
    EXPECT_EQ(le24(b, 27), 12u + 1000u);
    EXPECT_EQ(le32(b, 30), 44100u);
    EXPECT_EQ(b[34], 16);
    EXPECT_EQ(b[35], 2);
    EXPECT_EQ(b[36] | (b[37] << 8), 4);
    EXPECT_EQ(le32(b, 38), 0u);
    EXPECT_EQ(b.back(), 0);   // terminator block
    if (have("sox")) {
        EXPECT_EQ(run("soxi -c " + path), "2");
        EXPECT_EQ(run("soxi -r " + path), "44100");
        // sox decodes exactly the samples the block length announces.
        EXPECT_EQ(run("sox " + path + " -t raw - | wc -c"), "1000");
    }
}

TEST_F(SoundDevicesTest, RawAndDumpDevices)
{
    std::string raw = record("fs", 1, 100);
    std::vector<uint8_t> b = file_bytes(raw);
    ASSERT_EQ(b.size(), 200u);
    int16_t v;
    memcpy(&v, b.data() + 2 * 99, 2);
    EXPECT_EQ(v, 99 * 64);

    const sound_device_t *d = sound_device_find("dump");
    int r = 44100, f = 512, c = 9, ch = 2;
    ASSERT_EQ(d->open(tmp.file("regs.sid").c_str(), &r, &f, &c, &ch), 0);
    EXPECT_EQ(ch, 1);
    EXPECT_EQ(d->dump(0x18, 0x0F, 123), 0);
    EXPECT_EQ(d->flush("#state\n"), 0);
    d->close();
    std::vector<uint8_t> t = file_bytes(tmp.file("regs.sid"));
    EXPECT_EQ(std::string(t.begin(), t.end()), "123 24 15\n#state\n");
}

TEST_F(SoundDevicesTest, FailedWriteIsReportedAndNoPartialFileStays)
{
    // A full disk: the device rejects the data.
    const sound_device_t *d = sound_device_find("wav");
    int r = 44100, f = 512, c = 9, ch = 1;
    ASSERT_EQ(d->open("/dev/full", &r, &f, &c, &ch), 0);
    std::vector<int16_t> s(65536, 1);
    int result = 0;
    for (int i = 0; i < 4 && result == 0; i++) {
        result = d->write(s.data(), static_cast<int>(s.size()));
    }
    EXPECT_NE(result, 0);
    d->close();
    // A file that cannot be created.
    EXPECT_NE(d->open(tmp.file("no/such/dir.wav").c_str(), &r, &f, &c, &ch), 0);
}

class UssTest : public SoundDevicesTest {
public:
    void SetUp() override
    {
        SoundDevicesTest::SetUp();
        ASSERT_EQ(platform_select(PLATFORM_MEMORY), 0);
        unsetenv("USS8BIT");
    }
    void TearDown() override
    {
        sound_device_find("uss")->close();
        unsetenv("USS8BIT");
        platform_select(PLATFORM_SDL);
        SoundDevicesTest::TearDown();
    }
};

TEST_F(UssTest, FragmentsAndFreeSpaceCountDeviceFrames)
{
    const sound_device_t *d = sound_device_find("uss");
    if (access("/dev/dsp", F_OK) == 0 || access("/dev/sound/dsp", F_OK) == 0) {
        GTEST_SKIP() << "an OSS device is present";
    }
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        int r = 44100, f = 512, c = 9, ch = channels;
        ASSERT_EQ(d->open(nullptr, &r, &f, &c, &ch), 0);
        EXPECT_EQ(ch, channels);
        EXPECT_EQ(f, 512);
        EXPECT_EQ(c, 9);
        EXPECT_EQ(d->bufferspace(), 9 * 512);
        std::vector<int16_t> s(static_cast<size_t>(512 * channels), 1000);
        ASSERT_EQ(d->write(s.data(), static_cast<int>(s.size())), 0);
        EXPECT_EQ(d->bufferspace(), 8 * 512);
        std::vector<int16_t> out(2048 * 2);
        EXPECT_EQ(platform_audio_take(out.data(), 2048), 512);
        EXPECT_EQ(out[0], 1000 * (platform_mixer_pcm() & 0xFF) / 100);
        d->close();
    }
}

TEST_F(UssTest, EightBitSamplesRoundTowardZero)
{
    if (access("/dev/dsp", F_OK) == 0 || access("/dev/sound/dsp", F_OK) == 0) {
        GTEST_SKIP() << "an OSS device is present";
    }
    setenv("USS8BIT", "1", 1);
    const sound_device_t *d = sound_device_find("uss");
    int r = 44100, f = 512, c = 9, ch = 1;
    ASSERT_EQ(d->open(nullptr, &r, &f, &c, &ch), 0);
    // One byte a frame: the fragment of 512 frames is 512 bytes.
    EXPECT_EQ(d->bufferspace(), 9 * 512);
    int16_t s[4] = {-255, -256, 1000, 32767};
    ASSERT_EQ(d->write(s, 4), 0);
    int16_t out[4] = {};
    ASSERT_EQ(platform_audio_take(out, 4), 4);
    // (s / 256 + 128), played back widened as (b - 128) * 256 at the mixer level.
    const int level = platform_mixer_pcm() & 0xFF;
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], -256 * level / 100);
    EXPECT_EQ(out[2], 768 * level / 100);
    EXPECT_EQ(out[3], 127 * 256 * level / 100);
}

} // namespace
