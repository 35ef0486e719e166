/*
 * sounddev.cpp - the file and silent devices: "dummy", "fs", "dump",
 * "wav", "aiff", "iff" (8SVX), "voc" and "soundmovie".
 *
 * A recording is written under its own name from its first byte, and the
 * header sizes are patched at least once a second as well as at the close,
 * so what was recorded before a crash or a kill stays playable. A format
 * whose sizes are 32-bit ends its recording at the largest size they can
 * count: the write says so (SOUND_WRITE_FULL) and the file stays valid.
 */
#include "sound/sounddev.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "core/archdep.h"
#include "core/lib.h"
#include "core/log.h"
#include "core/resources.h"
#include "sound/sound.h"

namespace {

// ---- the recording file ------------------------------------------------------------

struct recording_t {
    FILE *fd;
    char *name;
    bool open;
    bool failed;                 // a write failed (sticky)
    uint64_t count;              // 16-bit values written
    int channels;
    void (*patch)();             // writes the header's sizes for count
    bool patched_once;
    std::chrono::steady_clock::time_point patched;
};

constexpr auto PATCH_INTERVAL = std::chrono::seconds(1);

int rec_open(recording_t *r, const char *arg, const char *default_name, int channels = 1,
             void (*patch)() = nullptr)
{
    r->count = 0;
    r->failed = false;
    r->channels = channels > 0 ? channels : 1;
    r->patch = patch;
    r->patched_once = false;
    r->name = lib_strdup(arg != nullptr ? arg : default_name);
    r->fd = fopen(r->name, "wb");
    r->open = r->fd != nullptr;
    if (!r->open) {
        lib_free(r->name);
        r->name = nullptr;
        return -1;
    }
    return 0;
}

int rec_write(recording_t *r, const void *data, size_t size)
{
    if (r->fd == nullptr || r->failed) {
        r->failed = true;
        return -1;
    }
    if (size != 0 && fwrite(data, 1, size, r->fd) != size) {
        r->failed = true;
        return -1;
    }
    return 0;
}

// Overwrites bytes at offset and returns to the end; 0 or -1.
int rec_patch(recording_t *r, long offset, const uint8_t *data, size_t size)
{
    if (r->fd == nullptr || fseek(r->fd, offset, SEEK_SET) != 0) {
        r->failed = true;
        return -1;
    }
    int result = rec_write(r, data, size);
    if (fseek(r->fd, 0, SEEK_END) != 0) {
        r->failed = true;
        return -1;
    }
    return result;
}

// After a write: the header patched and everything handed to the system
// at the first write and then once a second, so the file on disk is a
// valid recording of all but the last second.
void rec_keep_readable(recording_t *r)
{
    const auto now = std::chrono::steady_clock::now();
    if (r->patched_once && now - r->patched < PATCH_INTERVAL) {
        return;
    }
    r->patched_once = true;
    r->patched = now;
    if (r->patch != nullptr) {
        r->patch();
    }
    if (fflush(r->fd) != 0) {
        r->failed = true;
    }
}

// Of count values, the whole frames the format's 32-bit sizes still let
// in below limit values in all.
int rec_room(const recording_t *r, int count, uint64_t limit)
{
    if (r->count >= limit) {
        return 0;
    }
    const uint64_t room = limit - r->count;
    if (room >= static_cast<uint64_t>(count)) {
        return count;
    }
    return static_cast<int>(room - room % static_cast<uint64_t>(r->channels));
}

void rec_close(recording_t *r, const char *what)
{
    if (!r->open) {
        return;
    }
    if (r->patch != nullptr) {
        r->patch();
    }
    const bool bad = fflush(r->fd) != 0 || ferror(r->fd) || r->failed;
    if (fclose(r->fd) != 0 || bad) {
        log_error(LOG_DEFAULT, "%s recording `%s' could not be written completely.", what, r->name);
    }
    r->fd = nullptr;
    lib_free(r->name);
    r->name = nullptr;
    r->open = false;
}

// A recording whose header could not be written: nothing of it is kept.
void rec_abort(recording_t *r)
{
    if (!r->open) {
        return;
    }
    fclose(r->fd);
    unlink(r->name);
    r->fd = nullptr;
    lib_free(r->name);
    r->name = nullptr;
    r->open = false;
}

// Test hook: counts values as written without writing them (the file
// gets a hole), to reach a format's size limit.
void rec_skip(recording_t *r, uint64_t values, int bytes_per_value)
{
    if (r->open && fseek(r->fd, static_cast<long>(values * static_cast<uint64_t>(bytes_per_value)), SEEK_CUR) == 0) {
        r->count += values;
    }
}

void put_le16(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void put_le32(uint8_t *p, uint32_t v)
{
    put_le16(p, v);
    put_le16(p + 2, v >> 16);
}

void put_be16(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

void put_be32(uint8_t *p, uint32_t v)
{
    put_be16(p, v >> 16);
    put_be16(p + 2, v);
}

// Little-endian 16-bit values of samples.
std::vector<uint8_t> le_samples(const int16_t *samples, int count)
{
    std::vector<uint8_t> out(static_cast<size_t>(count) * 2);
    for (int i = 0; i < count; i++) {
        put_le16(&out[static_cast<size_t>(i) * 2], static_cast<uint16_t>(samples[i]));
    }
    return out;
}

// ---- dummy ------------------------------------------------------------------------

int dummy_write(int16_t *, int)
{
    return 0;
}

const sound_device_t dummy_device = {"dummy", nullptr, dummy_write, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, 0};

// ---- fs: raw samples in host order ---------------------------------------------------

recording_t fs_rec;

int fs_open(const char *arg, int *, int *, int *, int *channels)
{
    *channels = 1;
    return rec_open(&fs_rec, arg, "telksnd.raw");
}

int fs_write(int16_t *samples, int count)
{
    if (rec_write(&fs_rec, samples, static_cast<size_t>(count) * sizeof(int16_t)) != 0) {
        return 1;
    }
    fs_rec.count += static_cast<uint64_t>(count);
    rec_keep_readable(&fs_rec);
    return 0;
}

void fs_close(void)
{
    rec_close(&fs_rec, "Raw");
}

const sound_device_t fs_device = {"fs", fs_open, fs_write, nullptr, nullptr, nullptr,
                                  fs_close, nullptr, nullptr, 0};

// ---- dump: the register stores as text -----------------------------------------------

recording_t dump_rec;

int dump_open(const char *arg, int *, int *, int *, int *channels)
{
    *channels = 1;
    return rec_open(&dump_rec, arg, "telksnd.sid");
}

int dump_write(int16_t *, int)
{
    return 0;
}

int dump_dump(uint16_t offset, uint8_t value, uint32_t cycles)
{
    if (dump_rec.fd == nullptr) {
        return -1;
    }
    if (fprintf(dump_rec.fd, "%u %d %d\n", cycles, offset, value) < 0) {
        dump_rec.failed = true;
        return -1;
    }
    return 0;
}

int dump_flush(const char *state)
{
    if (dump_rec.fd == nullptr) {
        return -1;
    }
    if (fprintf(dump_rec.fd, "%s", state) < 0 || fflush(dump_rec.fd) != 0) {
        dump_rec.failed = true;
        return -1;
    }
    return 0;
}

void dump_close(void)
{
    rec_close(&dump_rec, "Register");
}

const sound_device_t dump_device = {"dump", dump_open, dump_write, dump_dump, dump_flush, nullptr,
                                    dump_close, nullptr, nullptr, 0};

// ---- wav ----------------------------------------------------------------------------

recording_t wav_rec;

// RIFF's 32-bit sizes: the data may hold up to 2^32 - 1 - 36 bytes.
constexpr uint64_t WAV_VALUES_MAX = (0xFFFFFFFFull - 36) / 2;

void wav_patch()
{
    const uint32_t data = static_cast<uint32_t>(2 * wav_rec.count);
    uint8_t v[4];
    put_le32(v, 36 + data);
    rec_patch(&wav_rec, 4, v, 4);
    put_le32(v, data);
    rec_patch(&wav_rec, 40, v, 4);
}

int wav_open(const char *arg, int *rate, int *, int *, int *channels)
{
    uint8_t h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    put_le32(h + 16, 16);
    put_le16(h + 20, 1);
    put_le16(h + 22, static_cast<uint32_t>(*channels));
    put_le32(h + 24, static_cast<uint32_t>(*rate));
    put_le32(h + 28, static_cast<uint32_t>(*channels * *rate * 2));
    put_le16(h + 32, static_cast<uint32_t>(*channels * 2));
    put_le16(h + 34, 16);
    memcpy(h + 36, "data", 4);
    put_le32(h + 4, 36);
    if (rec_open(&wav_rec, arg, "telksnd.wav", *channels, wav_patch) != 0) {
        return 1;
    }
    if (rec_write(&wav_rec, h, sizeof h) != 0) {
        rec_abort(&wav_rec);
        return 1;
    }
    return 0;
}

int wav_write(int16_t *samples, int count)
{
    const int n = rec_room(&wav_rec, count, WAV_VALUES_MAX);
    std::vector<uint8_t> out = le_samples(samples, n);
    if (rec_write(&wav_rec, out.data(), out.size()) != 0) {
        return 1;
    }
    wav_rec.count += static_cast<uint64_t>(n);
    rec_keep_readable(&wav_rec);
    return n < count ? SOUND_WRITE_FULL : 0;
}

void wav_close(void)
{
    rec_close(&wav_rec, "WAV");
}

const sound_device_t wav_device = {"wav", wav_open, wav_write, nullptr, nullptr, nullptr,
                                   wav_close, nullptr, nullptr, 0};

// ---- aiff ---------------------------------------------------------------------------

recording_t aiff_rec;

// FORM's 32-bit size counts the data and 46 bytes of header.
constexpr uint64_t AIFF_VALUES_MAX = (0xFFFFFFFFull - 46) / 2;

void aiff_patch()
{
    const uint32_t data = static_cast<uint32_t>(2 * aiff_rec.count);
    uint8_t v[4];
    put_be32(v, data + 46);
    rec_patch(&aiff_rec, 4, v, 4);
    put_be32(v, static_cast<uint32_t>(aiff_rec.count / static_cast<uint64_t>(aiff_rec.channels)));
    rec_patch(&aiff_rec, 22, v, 4);
    put_be32(v, data + 8);
    rec_patch(&aiff_rec, 42, v, 4);
}

int aiff_open(const char *arg, int *rate, int *, int *, int *channels)
{
    if (*rate < 8000 || *rate > 48000) {
        return 1;
    }
    uint8_t h[54] = {'F', 'O', 'R', 'M', 0, 0, 0, 0, 'A', 'I', 'F', 'F', 'C', 'O', 'M', 'M'};
    put_be32(h + 16, 18);
    put_be16(h + 20, static_cast<uint32_t>(*channels));
    put_be32(h + 22, 0);
    put_be16(h + 26, 16);
    // 80-bit extended: exponent 0x3FFF + e with 2^e <= rate < 2^(e+1), the
    // rate's top bit as the mantissa's top bit.
    int e = 15;
    while (e > 1 && (*rate >> e) == 0) {
        e--;
    }
    put_be16(h + 28, static_cast<uint32_t>(0x400E - (15 - e)));
    put_be16(h + 30, static_cast<uint32_t>(*rate << (15 - e)));
    memcpy(h + 38, "SSND", 4);
    put_be32(h + 4, 46);
    put_be32(h + 42, 8);
    if (rec_open(&aiff_rec, arg, "telksnd.aiff", *channels, aiff_patch) != 0) {
        return 1;
    }
    if (rec_write(&aiff_rec, h, sizeof h) != 0) {
        rec_abort(&aiff_rec);
        return 1;
    }
    return 0;
}

int aiff_write(int16_t *samples, int count)
{
    const int n = rec_room(&aiff_rec, count, AIFF_VALUES_MAX);
    std::vector<uint8_t> out(static_cast<size_t>(n) * 2);
    for (int i = 0; i < n; i++) {
        put_be16(&out[static_cast<size_t>(i) * 2], static_cast<uint16_t>(samples[i]));
    }
    if (rec_write(&aiff_rec, out.data(), out.size()) != 0) {
        return 1;
    }
    aiff_rec.count += static_cast<uint64_t>(n);
    rec_keep_readable(&aiff_rec);
    return n < count ? SOUND_WRITE_FULL : 0;
}

void aiff_close(void)
{
    rec_close(&aiff_rec, "AIFF");
}

const sound_device_t aiff_device = {"aiff", aiff_open, aiff_write, nullptr, nullptr, nullptr,
                                    aiff_close, nullptr, nullptr, 0};

// ---- iff (8SVX) ---------------------------------------------------------------------

recording_t iff_rec;
int iff_channels;

// FORM's 32-bit size counts the body (one byte a value, padded to even)
// and up to 52 bytes of header.
constexpr uint64_t IFF_VALUES_MAX = 0xFFFFFFFFull - 54;

// A mono recording as it stands: its body is complete up to now. (A stereo
// one gets its right channel, and so its sizes, only at the close.)
void iff_patch()
{
    const uint32_t count = static_cast<uint32_t>(iff_rec.count);
    uint8_t v[4];
    put_be32(v, count + 40);
    rec_patch(&iff_rec, 4, v, 4);
    put_be32(v, count);
    rec_patch(&iff_rec, 20, v, 4);
    rec_patch(&iff_rec, 44, v, 4);
}
// Stereo: the right channel's bytes wait here, since 8SVX stores all left
// samples before all right ones.
FILE *iff_right;
char *iff_right_name;

void iff_drop_right()
{
    if (iff_right != nullptr) {
        fclose(iff_right);
        iff_right = nullptr;
    }
    if (iff_right_name != nullptr) {
        unlink(iff_right_name);
        lib_free(iff_right_name);
        iff_right_name = nullptr;
    }
}

int iff_open(const char *arg, int *rate, int *, int *, int *channels)
{
    if (*rate > 65535) {
        return 1;
    }
    const bool stereo = *channels == 2;
    uint8_t h[60] = {'F', 'O', 'R', 'M', 0, 0, 0, 0, '8', 'S', 'V', 'X', 'V', 'H', 'D', 'R'};
    put_be32(h + 16, 20);
    put_be16(h + 32, static_cast<uint32_t>(*rate));
    h[34] = 1;
    h[35] = 0;
    put_be32(h + 36, 0x00010000);
    size_t body = 40;
    if (stereo) {
        memcpy(h + 40, "CHAN", 4);
        put_be32(h + 44, 4);
        put_be32(h + 48, 6);
        body = 52;
    }
    memcpy(h + body, "BODY", 4);
    put_be32(h + 4, stereo ? 52 : 40);
    if (stereo) {
        iff_right = archdep_open_temp_file(&iff_right_name, "w+b");
        if (iff_right == nullptr) {
            iff_drop_right();
            return 1;
        }
    }
    if (rec_open(&iff_rec, arg, "telksnd.iff", stereo ? 2 : 1, stereo ? nullptr : iff_patch) != 0) {
        iff_drop_right();
        return 1;
    }
    if (rec_write(&iff_rec, h, body + 8) != 0) {
        rec_abort(&iff_rec);
        iff_drop_right();
        return 1;
    }
    iff_channels = stereo ? 2 : 1;
    return 0;
}

int iff_write(int16_t *samples, int count)
{
    const int n = rec_room(&iff_rec, count, IFF_VALUES_MAX);
    std::vector<uint8_t> left;
    std::vector<uint8_t> right;
    left.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) {
        uint8_t high = static_cast<uint8_t>(static_cast<uint16_t>(samples[i]) >> 8);
        if (iff_channels == 2 && (i & 1)) {
            right.push_back(high);
        } else {
            left.push_back(high);
        }
    }
    if (rec_write(&iff_rec, left.data(), left.size()) != 0) {
        return 1;
    }
    if (!right.empty() && fwrite(right.data(), 1, right.size(), iff_right) != right.size()) {
        iff_rec.failed = true;
        return 1;
    }
    iff_rec.count += static_cast<uint64_t>(n);
    rec_keep_readable(&iff_rec);
    return n < count ? SOUND_WRITE_FULL : 0;
}

void iff_close(void)
{
    if (!iff_rec.open) {
        iff_drop_right();
        return;
    }
    if (iff_right != nullptr) {
        // Append the right channel after the left one.
        if (fflush(iff_right) != 0 || fseek(iff_right, 0, SEEK_SET) != 0) {
            iff_rec.failed = true;
        }
        uint8_t block[4096];
        size_t n;
        while (!iff_rec.failed && (n = fread(block, 1, sizeof block, iff_right)) > 0) {
            rec_write(&iff_rec, block, n);
        }
        if (ferror(iff_right)) {
            iff_rec.failed = true;
        }
        iff_drop_right();
    }
    const uint32_t count = static_cast<uint32_t>(iff_rec.count);
    const uint32_t pad = count & 1;
    if (pad) {
        const uint8_t zero = 0;
        rec_write(&iff_rec, &zero, 1);
    }
    const bool stereo = iff_channels == 2;
    uint8_t v[4];
    put_be32(v, count + pad + (stereo ? 52 : 40));
    rec_patch(&iff_rec, 4, v, 4);
    put_be32(v, stereo ? count / 2 : count);
    rec_patch(&iff_rec, 20, v, 4);
    put_be32(v, count);
    rec_patch(&iff_rec, stereo ? 56 : 44, v, 4);
    iff_rec.patch = nullptr;   // the sizes with the pad are final
    rec_close(&iff_rec, "IFF");
}

const sound_device_t iff_device = {"iff", iff_open, iff_write, nullptr, nullptr, nullptr,
                                   iff_close, nullptr, nullptr, 0};

// ---- voc ----------------------------------------------------------------------------

constexpr uint32_t VOC_BLOCK_MAX = 0x6FC000;    // data bytes in one block
constexpr uint32_t VOC_TYPE9_HEADER = 12;       // counted in a type-9 block's length

recording_t voc_rec;
long voc_block_start;        // offset of the current block's type byte
uint32_t voc_block_bytes;    // sample bytes in the current block
bool voc_block_is_type9;

void voc_patch_block()
{
    uint32_t length = voc_block_bytes + (voc_block_is_type9 ? VOC_TYPE9_HEADER : 0);
    uint8_t v[3] = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                    static_cast<uint8_t>(length >> 16)};
    rec_patch(&voc_rec, voc_block_start + 1, v, 3);
}

int voc_open(const char *arg, int *rate, int *, int *, int *channels)
{
    uint8_t h[26 + 16] = {};
    memcpy(h, "Creative Voice File", 19);
    h[19] = 0x1A;
    put_le16(h + 20, 26);
    put_le16(h + 22, 0x0114);
    put_le16(h + 24, 0x111F);
    uint8_t *b = h + 26;
    b[0] = 9;
    b[1] = VOC_TYPE9_HEADER;
    put_le32(b + 4, static_cast<uint32_t>(*rate));
    b[8] = 16;
    b[9] = static_cast<uint8_t>(*channels);
    put_le16(b + 10, 4);
    if (rec_open(&voc_rec, arg, "telksnd.voc", *channels, voc_patch_block) != 0) {
        return 1;
    }
    if (rec_write(&voc_rec, h, sizeof h) != 0) {
        rec_abort(&voc_rec);
        return 1;
    }
    voc_block_start = 26;
    voc_block_bytes = 0;
    voc_block_is_type9 = true;
    return 0;
}

int voc_write(int16_t *samples, int count)
{
    std::vector<uint8_t> out = le_samples(samples, count);
    size_t done = 0;
    while (done < out.size()) {
        if (voc_block_bytes >= VOC_BLOCK_MAX) {
            voc_patch_block();
            long here = ftell(voc_rec.fd);
            const uint8_t cont[4] = {2, 0, 0, 0};
            if (here < 0 || rec_write(&voc_rec, cont, 4) != 0) {
                return 1;
            }
            voc_block_start = here;
            voc_block_bytes = 0;
            voc_block_is_type9 = false;
        }
        size_t n = std::min(out.size() - done, static_cast<size_t>(VOC_BLOCK_MAX - voc_block_bytes));
        if (rec_write(&voc_rec, out.data() + done, n) != 0) {
            return 1;
        }
        voc_block_bytes += static_cast<uint32_t>(n);
        done += n;
    }
    voc_rec.count += static_cast<uint64_t>(count);
    rec_keep_readable(&voc_rec);
    return 0;
}

void voc_close(void)
{
    if (!voc_rec.open) {
        return;
    }
    voc_patch_block();
    const uint8_t terminator = 0;
    rec_write(&voc_rec, &terminator, 1);
    voc_rec.patch = nullptr;
    rec_close(&voc_rec, "VOC");
}

const sound_device_t voc_device = {"voc", voc_open, voc_write, nullptr, nullptr, nullptr,
                                   voc_close, nullptr, nullptr, 0};

// ---- soundmovie ---------------------------------------------------------------------

const soundmovie_funcs_t *movie_funcs;
soundmovie_buffer_t *movie_buffer;

int movie_open(const char *, int *rate, int *, int *, int *channels)
{
    if (movie_funcs == nullptr || movie_funcs->init == nullptr) {
        return 1;
    }
    movie_buffer = nullptr;
    if (movie_funcs->init(*rate, *channels, &movie_buffer) != 0 || movie_buffer == nullptr
        || movie_buffer->buffer == nullptr || movie_buffer->size <= 0) {
        movie_buffer = nullptr;
        return 1;
    }
    movie_buffer->used = 0;
    return 0;
}

int movie_write(int16_t *samples, int count)
{
    if (movie_buffer == nullptr) {
        return 1;
    }
    while (count > 0) {
        int n = std::min(count, movie_buffer->size - movie_buffer->used);
        memcpy(movie_buffer->buffer + movie_buffer->used, samples, static_cast<size_t>(n) * sizeof(int16_t));
        movie_buffer->used += n;
        samples += n;
        count -= n;
        if (movie_buffer->used == movie_buffer->size) {
            if (movie_funcs->encode != nullptr && movie_funcs->encode(movie_buffer) != 0) {
                return 1;
            }
            movie_buffer->used = 0;
        }
    }
    return 0;
}

void movie_close(void)
{
    if (movie_funcs != nullptr && movie_funcs->close != nullptr) {
        movie_funcs->close();
    }
    movie_buffer = nullptr;
}

const sound_device_t movie_device = {"soundmovie", movie_open, movie_write, nullptr, nullptr, nullptr,
                                     movie_close, nullptr, nullptr, 0};

} // namespace

int sound_init_dummy_device(void)
{
    return sound_register_device(&dummy_device);
}

int sound_init_fs_device(void)
{
    return sound_register_device(&fs_device);
}

int sound_init_dump_device(void)
{
    return sound_register_device(&dump_device);
}

int sound_init_wav_device(void)
{
    return sound_register_device(&wav_device);
}

int sound_init_voc_device(void)
{
    return sound_register_device(&voc_device);
}

int sound_init_iff_device(void)
{
    return sound_register_device(&iff_device);
}

int sound_init_aiff_device(void)
{
    return sound_register_device(&aiff_device);
}

int sound_init_movie_device(void)
{
    return sound_register_device(&movie_device);
}

void sounddev_skip_for_tests(const char *device, uint64_t values)
{
    if (strcmp(device, "wav") == 0) {
        rec_skip(&wav_rec, values, 2);
    } else if (strcmp(device, "aiff") == 0) {
        rec_skip(&aiff_rec, values, 2);
    } else if (strcmp(device, "iff") == 0 && iff_channels == 1) {
        rec_skip(&iff_rec, values, 1);
    }
}

int soundmovie_start(const soundmovie_funcs_t *funcs)
{
    movie_funcs = funcs;
    resources_set_string("SoundRecordDeviceName", "soundmovie");
    resources_set_int("Sound", 1);
    return 0;
}

int soundmovie_stop(void)
{
    resources_set_string("SoundRecordDeviceName", "");
    return 0;
}
