// The recording formats byte by byte (mono and stereo) and read back by
// standard readers (Python's wave module, sox), their refusals and write
// failures, and the "uss" device on the memory audio back end: fragment
// and free-space sizes per frame of the device, duplicated mono, 8-bit.
#include "sound_env.h"

#include <cstdio>
#include <cstring>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/platform.h"
#include "sound/sounddev.h"
#include "support/file_bytes.h"

using namespace sound_env;

namespace {

using test_support::file_bytes;

// Reads four bytes, lowest first. The last byte is widened before its shift because a byte of 0x80
// or more shifted by 24 would not fit a signed int. Indexing is unchecked, so tests assert the
// file size before they use these readers.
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
    // Only the first line of output is kept, up to 511 characters. The exit status that pclose
    // returns is dropped, so a command that prints something and then fails still gives its text.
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
    // Stripping the line end lets callers compare the result directly, for example with "2" or
    // "44100".
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) {
        s.pop_back();
    }
    return s;
}

bool have(const char *tool)
{
    // The tool lookup prints nothing itself because both streams are discarded. The echo runs only
    // if the lookup succeeds, so a missing tool gives "" and not "yes".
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
        // The name depends on the device alone, so a second recording with the same device in one
        // test uses the same path. Callers read the first file before they record again.
        std::string path = tmp.file((std::string("rec.") + device).c_str());
        // These are locals because open takes pointers and may change what it is given; the dump
        // device, for one, sets the channel count to 1.
        int frag = 512, count = 9, ch = channels;
        EXPECT_EQ(d->open(path.c_str(), &rate, &frag, &count, &ch), 0);
        std::vector<int16_t> s;
        for (int i = 0; i < frames; i++) {
            // Values past 32767 wrap in the cast: frame 999 gives 63936, stored as -1600. Tests
            // that check late frames must apply the same cast to what they expect.
            s.push_back(static_cast<int16_t>(i * 64));
            if (channels == 2) {
                s.push_back(static_cast<int16_t>(-i * 64));
            }
        }
        // The count passed is in 16-bit values, not frames: 500 stereo frames are written as 1000.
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
        // Both passes yield 2000 bytes of data, 1000 x 1 x 2 and 500 x 2 x 2, so the size checks
        // below hold for mono and stereo alike.
        const int frames = channels == 1 ? 1000 : 500;
        std::string path = record("wav", channels, frames);
        std::vector<uint8_t> b = file_bytes(path);
        ASSERT_EQ(b.size(), 44u + 2000u);
        EXPECT_EQ(memcmp(b.data(), "RIFF", 4), 0);
        // The RIFF size leaves out the tag and the size field itself: 2044 - 8 = 2036.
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
        // Prints the header fields, then the first channel of the last frame. The slice takes the
        // final frame and keeps its first two bytes: -1600 in mono (frame 999), 31936 in stereo
        // (frame 499).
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
    // 300 frames of two channels and two bytes make 1200 bytes after a 54-byte header. The
    // assertion also guards the unchecked reads that follow.
    ASSERT_EQ(b.size(), 54u + 1200u);
    EXPECT_EQ(memcmp(b.data(), "FORM", 4), 0);
    // The FORM size is the file size less 8: 1254 - 8 = 1246.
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
    // 7999 lies just below 8000, the rate accepted further down, so the pair of tests pins the
    // lower bound exactly. The arguments are set anew for each rate because open can modify them.
    for (int bad : {7999, 96000}) {
        int r = bad, f = 512, c = 9, ch = 1;
        EXPECT_NE(d->open(tmp.file("bad.aiff").c_str(), &r, &f, &c, &ch), 0) << bad;
    }
    // 8000 Hz: 2^12 <= 8000 < 2^13.
    int r = 8000, f = 512, c = 9, ch = 1;
    ASSERT_EQ(d->open(tmp.file("low.aiff").c_str(), &r, &f, &c, &ch), 0);
    d->close();
    std::vector<uint8_t> low = file_bytes(tmp.file("low.aiff"));
    // The rate is an 80-bit extended float. Its exponent is biased by 16383, so 2^12 gives 16395,
    // which is 0x400B.
    EXPECT_EQ(be16(low, 28), 0x400B);
    // The mantissa has an explicit leading one, so 8000 moves up until its highest bit is bit 15:
    // 8000 << 3 = 64000.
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
        // The pad byte counts towards the FORM size but not towards the BODY size, which stays 5
        // below. Here 5 + 1 + 40 = 46, the 54-byte file less 8.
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
        // Stereo adds a 12-byte CHAN chunk, which moves the samples from offset 48 to 60. The body
        // of 1200 bytes is even and needs no pad.
        ASSERT_EQ(b.size(), 60u + 1200u);
        EXPECT_EQ(be32(b, 4), 1200u + 52);
        EXPECT_EQ(be32(b, 20), 600u);
        EXPECT_EQ(memcmp(b.data() + 40, "CHAN", 4), 0);
        EXPECT_EQ(be32(b, 44), 4u);
        EXPECT_EQ(be32(b, 48), 6u);
        EXPECT_EQ(memcmp(b.data() + 52, "BODY", 4), 0);
        EXPECT_EQ(be32(b, 56), 1200u);
        for (int i : {0, 4, 300, 599}) {
            // Only the high byte of a sample is stored: frame 300 is 19200, or 0x4B00, and gives
            // 0x4B.
            EXPECT_EQ(b[60 + i], static_cast<uint8_t>((i * 64) >> 8)) << i;
            // The right half starts 600 bytes after the left. Going through uint16_t makes the
            // shift work on a non-negative number: -19200 becomes 0xB500 and gives 0xB5.
            EXPECT_EQ(b[60 + 600 + i], static_cast<uint8_t>(static_cast<uint16_t>(-i * 64) >> 8)) << i;
        }
        if (have("sox")) {
            EXPECT_EQ(run("soxi -c " + path), "2");
            EXPECT_EQ(run("soxi -s " + path), "600");
        }
    }
    const sound_device_t *d = sound_device_find("iff");
    // One more than the 16-bit rate field can hold; accepting it would store a rate of 0.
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
    // The length covers the 12 bytes of fields at offsets 30 to 41 and the samples. It leaves out
    // the type byte, the three length bytes and the terminator.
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
    // Copied rather than read through a cast pointer, since the byte buffer carries no promise of
    // int16_t access. The last value sits at offset 198 and is 99 * 64 = 6336.
    memcpy(&v, b.data() + 2 * 99, 2);
    EXPECT_EQ(v, 99 * 64);

    const sound_device_t *d = sound_device_find("dump");
    int r = 44100, f = 512, c = 9, ch = 2;
    ASSERT_EQ(d->open(tmp.file("regs.sid").c_str(), &r, &f, &c, &ch), 0);
    // Two channels were asked for; the device reports one back through the pointer.
    EXPECT_EQ(ch, 1);
    // The line written puts the third argument first and uses decimal: 123, then 0x18 as 24 and
    // 0x0F as 15. The flush text follows unchanged.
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
    // Linux lets /dev/full be opened but fails writes to it for lack of space, so the error has to
    // come from writing and not from open.
    ASSERT_EQ(d->open("/dev/full", &r, &f, &c, &ch), 0);
    std::vector<int16_t> s(65536, 1);
    int result = 0;
    // Buffering can delay the error past the first write, so up to four blocks of 65536 values are
    // offered and the loop ends at the first failure.
    for (int i = 0; i < 4 && result == 0; i++) {
        result = d->write(s.data(), static_cast<int>(s.size()));
    }
    EXPECT_NE(result, 0);
    d->close();
    // A file that cannot be created.
    EXPECT_NE(d->open(tmp.file("no/such/dir.wav").c_str(), &r, &f, &c, &ch), 0);
}

// A recording survives a crash: it is written under its own name, its
// header patched at the first write and then at least once a second.
TEST_F(SoundDevicesTest, RecordingOnDiskIsPlayableWhileItRuns)
{
    struct format_t {
        const char *device;
        // Besides giving the offset of the samples, this tells the formats apart below: 48 means
        // iff, whose samples take one byte instead of two.
        size_t header;
        uint32_t (*frames)(const std::vector<uint8_t> &b);   // what the header announces
    };
    const format_t formats[] = {
        {"wav", 44, [](const std::vector<uint8_t> &b) { return le32(b, 40) / 2; }},
        {"aiff", 54, [](const std::vector<uint8_t> &b) { return be32(b, 22); }},
        {"iff", 48, [](const std::vector<uint8_t> &b) { return be32(b, 44); }},
        {"voc", 42, [](const std::vector<uint8_t> &b) { return (le24(b, 27) - 12) / 2; }},
    };
    std::vector<int16_t> ramp(1000);
    for (int i = 0; i < 1000; i++) {
        ramp[static_cast<size_t>(i)] = static_cast<int16_t>(i * 16);
    }
    // Reads the file while the device still has it open, so it sees only what has really reached
    // the file, as after a kill.
    auto on_disk = [&](const format_t &f) { return file_bytes(tmp.file(std::string("live.") + f.device)); };
    for (const format_t &f : formats) {
        const sound_device_t *d = sound_device_find(f.device);
        int rate = 44100, frag = 512, count = 9, ch = 1;
        ASSERT_EQ(d->open(tmp.file(std::string("live.") + f.device).c_str(), &rate, &frag, &count, &ch), 0);
        ASSERT_EQ(d->write(ramp.data(), 1000), 0);
        const std::vector<uint8_t> b = on_disk(f);
        ASSERT_EQ(b.size(), f.header + 1000 * (f.header == 48 ? 1 : 2)) << f.device;
        EXPECT_EQ(f.frames(b), 1000u) << f.device;
        // Neither size nor header is checked after this write, because the header may lag until
        // the next patch is due.
        ASSERT_EQ(d->write(ramp.data(), 500), 0);
    }
    // Slightly over the one second between header patches, so the next write has to bring the
    // header up to date. The four recordings stay open together and share this one wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    for (const format_t &f : formats) {
        const sound_device_t *d = sound_device_find(f.device);
        ASSERT_EQ(d->write(ramp.data(), 100), 0);
        // What a kill now leaves: every sample, announced by the header.
        const std::vector<uint8_t> b = on_disk(f);
        EXPECT_EQ(b.size(), f.header + 1600 * (f.header == 48 ? 1 : 2)) << f.device;
        EXPECT_EQ(f.frames(b), 1600u) << f.device;
        if (have("sox") && f.header != 48) {
            const std::string copy = tmp.file(std::string("killed.") + f.device);
            // The temporary stream is destroyed at the end of this statement, which flushes and
            // closes the copy before sox reads it. The 1600 two-byte samples then decode to 3200
            // bytes.
            std::ofstream(copy, std::ios::binary).write(reinterpret_cast<const char *>(b.data()),
                                                        static_cast<std::streamsize>(b.size()));
            EXPECT_EQ(run("sox " + copy + " -t raw - 2>/dev/null | wc -c"), "3200") << f.device;
        }
        d->close();
    }
}

// A format with 32-bit sizes ends the recording at the largest file they
// can describe, valid, rather than wrap them.
TEST_F(SoundDevicesTest, RecordingEndsValidAtItsFormatsSizeLimit)
{
    struct {
        const char *device;
        int channels;
        // The sizes in the header take up part of the 32-bit range, hence the subtractions. For
        // wav, 4294967259 / 2 gives 2147483629 values in mono; stereo rounds down to 2147483628 so
        // that no frame is split.
        uint64_t values_max;     // 16-bit values the sizes can count, whole frames
    } cases[] = {
        {"wav", 1, (0xFFFFFFFFull - 36) / 2},
        {"wav", 2, (0xFFFFFFFFull - 36) / 2 / 2 * 2},
        {"aiff", 2, (0xFFFFFFFFull - 46) / 2 / 2 * 2},
        {"iff", 1, 0xFFFFFFFFull - 54},
    };
    std::vector<int16_t> samples(4096, 100);
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.device << " " << c.channels);
        const sound_device_t *d = sound_device_find(c.device);
        const std::string path = tmp.file(std::string("huge.") + c.device);
        int rate = 44100, frag = 512, count = 9, ch = c.channels;
        ASSERT_EQ(d->open(path.c_str(), &rate, &frag, &count, &ch), 0);
        ASSERT_EQ(d->write(samples.data(), 2 * c.channels), 0);
        // A hole stands for the hours of sound before the limit.
        sounddev_skip_for_tests(c.device, c.values_max - 2 * c.channels - 3 * c.channels);
        // The skip left room for exactly three frames. Of these eight, three complete the file and
        // the rest are refused; the next write finds no room and must report the same. The exact
        // sizes below prove that those three were kept.
        EXPECT_EQ(d->write(samples.data(), 8 * c.channels), SOUND_WRITE_FULL);
        EXPECT_EQ(d->write(samples.data(), 2 * c.channels), SOUND_WRITE_FULL);
        d->close();
        // The file is close to 4 GiB long, mostly a hole, so just its start is read and its length
        // is found by seeking.
        std::vector<uint8_t> head(64);
        FILE *f = fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(fread(head.data(), 1, head.size(), f), head.size());
        ASSERT_EQ(fseek(f, 0, SEEK_END), 0);
        const uint64_t size = static_cast<uint64_t>(ftello(f));
        fclose(f);
        // Removed at once because the mono and stereo wav cases share a name and the file is huge.
        unlink(path.c_str());
        if (strcmp(c.device, "wav") == 0) {
            EXPECT_EQ(le32(head, 40), 2 * c.values_max);
            // In mono this comes to 36 + 4294967258 = 4294967294, one below the largest 32-bit
            // number.
            EXPECT_EQ(le32(head, 4), 36 + 2 * c.values_max);
            EXPECT_EQ(size, 44 + 2 * c.values_max);
        } else if (strcmp(c.device, "aiff") == 0) {
            EXPECT_EQ(be32(head, 4), 46 + 2 * c.values_max);
            EXPECT_EQ(be32(head, 22), c.values_max / 2);
            EXPECT_EQ(be32(head, 42), 8 + 2 * c.values_max);
            EXPECT_EQ(size, 54 + 2 * c.values_max);
        } else {
            // The iff limit of 4294967241 is odd, so one pad byte is added. As in the short
            // recording, it shows in the FORM size and file length but not in BODY.
            const uint64_t pad = c.values_max & 1;   // the body is padded to even
            EXPECT_EQ(be32(head, 44), c.values_max);
            EXPECT_EQ(be32(head, 4), c.values_max + pad + 40);
            EXPECT_EQ(size, 48 + c.values_max + pad);
        }
    }
}

// Through the sound core: a recording that reaches its format's limit
// ends complete with a message, and playback goes on.
TEST_F(SoundDevicesTest, FullRecordingStopsAndSoundGoesOn)
{
    const std::string path = tmp.file("full.wav");
    set_text("SoundRecordDeviceArg", path.c_str());
    set_text("SoundRecordDeviceName", "wav");
    frame();
    ASSERT_EQ(view().recdev, sound_device_find("wav"));
    // Moves the recording to within 100 values of the limit, so that the few frames below run into
    // it.
    sounddev_skip_for_tests("wav", (0xFFFFFFFFull - 36) / 2 - 100);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; i++) {
        play.queued = 0;
        frame();
    }
    const std::string shown = testing::internal::GetCapturedStderr();
    EXPECT_NE(shown.find("Recording stopped: the wav file reached the largest size its format can hold."),
              std::string::npos)
        << shown;
    EXPECT_EQ(view().recdev, nullptr);
    // The setting is cleared along with the device; a name left here would still ask for a
    // recording.
    EXPECT_EQ(get_text("SoundRecordDeviceName"), "");
    EXPECT_EQ(get("Sound"), 1);
    // Remembering the amount played so far lets the later comparison show that playback continues
    // after the recording has ended.
    const size_t played = play.written.size();
    play.queued = 0;
    frame();
    play.queued = 0;
    frame();
    EXPECT_GT(play.written.size(), played);
    std::vector<uint8_t> head(44);
    FILE *f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fread(head.data(), 1, head.size(), f), head.size());
    fclose(f);
    unlink(path.c_str());
    // 4294967295 - 36 is odd, and a 16-bit value needs two bytes, so one byte stays unused.
    EXPECT_EQ(le32(head, 40), 0xFFFFFFFFu - 36 - 1);   // the whole values that fit
}

// A recording goes on across everything that reopens the devices (another
// SID engine, a snapshot) and ends only when the user stops it.
TEST_F(SoundDevicesTest, RecordingGoesOnAcrossReopensUntilStopped)
{
    const std::string path = tmp.file("long.wav");
    set_text("SoundRecordDeviceArg", path.c_str());
    set_text("SoundRecordDeviceName", "wav");
    frame();
    ASSERT_EQ(view().recdev, sound_device_find("wav"));
    // Time is measured on the emulated clock, so the expected length does not depend on how fast
    // the test runs.
    const uint32_t start = maincpu_clk;
    auto run_frames = [](int n) {
        for (int i = 0; i < n; i++) {
            play.queued = 0;
            frame();
        }
    };
    run_frames(40);
    set("SidEngine", SID_ENGINE_CYCLE_EXACT);
    run_frames(40);
    sound_close_devices_for_reopen();     // as a snapshot load does
    ASSERT_EQ(sound_open_devices(), 0);
    run_frames(40);
    set("SidEngine", SID_ENGINE_FASTSID);
    run_frames(40);
    // An empty name is how the user stops a recording; the frame after it carries this out.
    set_text("SoundRecordDeviceName", "");
    play.queued = 0;
    frame();
    EXPECT_EQ(view().recdev, nullptr);
    const double seconds = static_cast<double>(maincpu_clk - start) / PAL_CLOCK;
    const std::vector<uint8_t> b = file_bytes(path);
    ASSERT_GE(b.size(), 44u);
    EXPECT_EQ(le32(b, 40), b.size() - 44);
    // Half the data bytes are the mono samples. Eight samples of slack cover the whole run, so a
    // block lost or doubled at any of the reopens would show.
    EXPECT_NEAR(static_cast<double>(le32(b, 40) / 2), seconds * 44100.0, 8.0);
    if (have("sox")) {
        // The leading "0" keeps stod from throwing when soxi prints nothing; before a real number
        // it changes nothing.
        EXPECT_NEAR(std::stod("0" + run("soxi -D " + path)), seconds, 0.01);
    }

    SCOPED_TRACE("a reopen with another rate ends the recording, which keeps what it has");
    const std::string other = tmp.file("rate.wav");
    set_text("SoundRecordDeviceArg", other.c_str());
    set_text("SoundRecordDeviceName", "wav");
    run_frames(20);
    ASSERT_EQ(view().recdev, sound_device_find("wav"));
    testing::internal::CaptureStderr();
    set("SoundSampleRate", 22050);
    // The new rate is noticed while frames run, so the message is captured from before the setting
    // until after them.
    run_frames(2);
    const std::string shown = testing::internal::GetCapturedStderr();
    EXPECT_NE(shown.find("Recording stopped: the sample rate or the channels changed."), std::string::npos) << shown;
    EXPECT_EQ(view().recdev, nullptr);
    EXPECT_EQ(get_text("SoundRecordDeviceName"), "");
    const std::vector<uint8_t> kept = file_bytes(other);
    ASSERT_GE(kept.size(), 44u);
    // The header keeps the rate the samples were made at, although the setting is now 22050.
    EXPECT_EQ(le32(kept, 24), 44100u);
    EXPECT_EQ(le32(kept, 40), kept.size() - 44);
    // More than a quarter of a second of mono 16-bit sound, so the early end did not discard what
    // was recorded.
    EXPECT_GT(le32(kept, 40), 2u * 44100 / 4);
}

class UssTest : public SoundDevicesTest {
public:
    void SetUp() override
    {
        SoundDevicesTest::SetUp();
        // The memory back end keeps the output where platform_audio_take can fetch it, so the
        // samples can be compared.
        ASSERT_EQ(platform_select(PLATFORM_MEMORY), 0);
        // A value inherited from the environment would switch the 16-bit test to 8-bit output.
        unsetenv("USS8BIT");
    }
    void TearDown() override
    {
        // Runs before the platform changes, so the device closes on the back end it was opened
        // with, even if an assertion ended the test early. It also follows a test that has closed
        // the device itself, so a second close must do no harm.
        sound_device_find("uss")->close();
        unsetenv("USS8BIT");
        platform_select(PLATFORM_SDL);
        SoundDevicesTest::TearDown();
    }
};

TEST_F(UssTest, FragmentsAndFreeSpaceCountDeviceFrames)
{
    const sound_device_t *d = sound_device_find("uss");
    // With an OSS device present the sound may go there instead of to the memory back end, leaving
    // nothing to take.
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
        // Free space is in frames: 4608 for mono and for stereo. Counting bytes or single values
        // would make the two passes differ.
        EXPECT_EQ(d->bufferspace(), 9 * 512);
        std::vector<int16_t> s(static_cast<size_t>(512 * channels), 1000);
        ASSERT_EQ(d->write(s.data(), static_cast<int>(s.size())), 0);
        // One fragment of 512 frames was written, as 512 values in mono or 1024 in stereo, and
        // both leave 4096 frames free.
        EXPECT_EQ(d->bufferspace(), 8 * 512);
        std::vector<int16_t> out(2048 * 2);
        // Up to 2048 frames are asked for, but only the 512 written are there. The buffer has two
        // values per frame.
        EXPECT_EQ(platform_audio_take(out.data(), 2048), 512);
        // The low byte of the mixer value is a percentage: at 50, a sample of 1000 would come out
        // as 500.
        EXPECT_EQ(out[0], 1000 * (platform_mixer_pcm() & 0xFF) / 100);
        d->close();
    }
}

TEST_F(UssTest, EightBitSamplesRoundTowardZero)
{
    if (access("/dev/dsp", F_OK) == 0 || access("/dev/sound/dsp", F_OK) == 0) {
        GTEST_SKIP() << "an OSS device is present";
    }
    // Set before open, so that the device is opened in 8-bit mode.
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
    // -255 / 256 is 0 in C++, so the stored byte is 128, which is silence. An arithmetic shift
    // would give -1 and play as -256.
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], -256 * level / 100);
    // 1000 / 256 is 3, stored as 131 and widened to 768; the lost remainder does not come back.
    EXPECT_EQ(out[2], 768 * level / 100);
    // The largest sample gives 127, stored as 255, the top of the byte range, so it does not wrap.
    EXPECT_EQ(out[3], 127 * 256 * level / 100);
}

} // namespace
