/*
 * sounddev.cpp - the file and silent devices: "dummy", "fs", "dump",
 * "wav", "aiff", "iff" (8SVX), "voc" and "soundmovie".
 *
 * A recording is written to a temporary file beside its name; the header
 * sizes are patched when it is closed, and the file takes its place only
 * when every write, the patch and the close succeeded.
 */
#include "sound/sounddev.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "core/archdep.h"
#include "core/lib.h"
#include "core/log.h"
#include "core/resources.h"
#include "sound/sound.h"
#include "video/gfxoutputdrv_file.h"

namespace {

// ---- the recording file ------------------------------------------------------------

struct recording_t {
    gfxoutputdrv_file_t file;
    bool open;
    uint32_t count;     // 16-bit values written
};

int rec_open(recording_t *r, const char *arg, const char *default_name)
{
    r->count = 0;
    r->open = gfxoutputdrv_file_open(&r->file, arg != nullptr ? arg : default_name, nullptr) == 0;
    return r->open ? 0 : -1;
}

int rec_write(recording_t *r, const void *data, size_t size)
{
    return gfxoutputdrv_file_write(&r->file, data, size);
}

// Overwrites bytes at offset and returns to the end; 0 or -1.
int rec_patch(recording_t *r, long offset, const uint8_t *data, size_t size)
{
    if (r->file.fd == nullptr || fseek(r->file.fd, offset, SEEK_SET) != 0) {
        r->file.failed = 1;
        return -1;
    }
    int result = rec_write(r, data, size);
    if (fseek(r->file.fd, 0, SEEK_END) != 0) {
        r->file.failed = 1;
        return -1;
    }
    return result;
}

void rec_close(recording_t *r, const char *what)
{
    if (!r->open) {
        return;
    }
    char *target = lib_strdup(r->file.target != nullptr ? r->file.target : "");
    if (gfxoutputdrv_file_close(&r->file) != 0) {
        log_error(LOG_DEFAULT, "%s recording `%s' could not be written.", what, target);
    }
    lib_free(target);
    r->open = false;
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
    return rec_write(&fs_rec, samples, static_cast<size_t>(count) * sizeof(int16_t));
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
    if (dump_rec.file.fd == nullptr) {
        return -1;
    }
    if (fprintf(dump_rec.file.fd, "%u %d %d\n", cycles, offset, value) < 0) {
        dump_rec.file.failed = 1;
        return -1;
    }
    return 0;
}

int dump_flush(const char *state)
{
    if (dump_rec.file.fd == nullptr) {
        return -1;
    }
    if (fprintf(dump_rec.file.fd, "%s", state) < 0 || fflush(dump_rec.file.fd) != 0) {
        dump_rec.file.failed = 1;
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
    if (rec_open(&wav_rec, arg, "telksnd.wav") != 0) {
        return 1;
    }
    if (rec_write(&wav_rec, h, sizeof h) != 0) {
        gfxoutputdrv_file_abort(&wav_rec.file);
        wav_rec.open = false;
        return 1;
    }
    return 0;
}

int wav_write(int16_t *samples, int count)
{
    std::vector<uint8_t> out = le_samples(samples, count);
    if (rec_write(&wav_rec, out.data(), out.size()) != 0) {
        return 1;
    }
    wav_rec.count += static_cast<uint32_t>(count);
    return 0;
}

void wav_close(void)
{
    if (!wav_rec.open) {
        return;
    }
    uint8_t v[4];
    put_le32(v, 36 + 2 * wav_rec.count);
    rec_patch(&wav_rec, 4, v, 4);
    put_le32(v, 2 * wav_rec.count);
    rec_patch(&wav_rec, 40, v, 4);
    rec_close(&wav_rec, "WAV");
}

const sound_device_t wav_device = {"wav", wav_open, wav_write, nullptr, nullptr, nullptr,
                                   wav_close, nullptr, nullptr, 0};

// ---- aiff ---------------------------------------------------------------------------

recording_t aiff_rec;
int aiff_channels;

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
    if (rec_open(&aiff_rec, arg, "telksnd.aiff") != 0) {
        return 1;
    }
    if (rec_write(&aiff_rec, h, sizeof h) != 0) {
        gfxoutputdrv_file_abort(&aiff_rec.file);
        aiff_rec.open = false;
        return 1;
    }
    aiff_channels = *channels;
    return 0;
}

int aiff_write(int16_t *samples, int count)
{
    std::vector<uint8_t> out(static_cast<size_t>(count) * 2);
    for (int i = 0; i < count; i++) {
        put_be16(&out[static_cast<size_t>(i) * 2], static_cast<uint16_t>(samples[i]));
    }
    if (rec_write(&aiff_rec, out.data(), out.size()) != 0) {
        return 1;
    }
    aiff_rec.count += static_cast<uint32_t>(count);
    return 0;
}

void aiff_close(void)
{
    if (!aiff_rec.open) {
        return;
    }
    uint8_t v[4];
    put_be32(v, 2 * aiff_rec.count + 46);
    rec_patch(&aiff_rec, 4, v, 4);
    put_be32(v, aiff_rec.count / static_cast<uint32_t>(aiff_channels > 0 ? aiff_channels : 1));
    rec_patch(&aiff_rec, 22, v, 4);
    put_be32(v, 2 * aiff_rec.count + 8);
    rec_patch(&aiff_rec, 42, v, 4);
    rec_close(&aiff_rec, "AIFF");
}

const sound_device_t aiff_device = {"aiff", aiff_open, aiff_write, nullptr, nullptr, nullptr,
                                    aiff_close, nullptr, nullptr, 0};

// ---- iff (8SVX) ---------------------------------------------------------------------

recording_t iff_rec;
int iff_channels;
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
    if (rec_open(&iff_rec, arg, "telksnd.iff") != 0) {
        iff_drop_right();
        return 1;
    }
    if (rec_write(&iff_rec, h, body + 8) != 0) {
        gfxoutputdrv_file_abort(&iff_rec.file);
        iff_rec.open = false;
        iff_drop_right();
        return 1;
    }
    iff_channels = stereo ? 2 : 1;
    return 0;
}

int iff_write(int16_t *samples, int count)
{
    std::vector<uint8_t> left;
    std::vector<uint8_t> right;
    left.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; i++) {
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
        iff_rec.file.failed = 1;
        return 1;
    }
    iff_rec.count += static_cast<uint32_t>(count);
    return 0;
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
            iff_rec.file.failed = 1;
        }
        uint8_t block[4096];
        size_t n;
        while (!iff_rec.file.failed && (n = fread(block, 1, sizeof block, iff_right)) > 0) {
            rec_write(&iff_rec, block, n);
        }
        if (ferror(iff_right)) {
            iff_rec.file.failed = 1;
        }
        iff_drop_right();
    }
    const uint32_t count = iff_rec.count;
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
    if (rec_open(&voc_rec, arg, "telksnd.voc") != 0) {
        return 1;
    }
    if (rec_write(&voc_rec, h, sizeof h) != 0) {
        gfxoutputdrv_file_abort(&voc_rec.file);
        voc_rec.open = false;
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
            long here = ftell(voc_rec.file.fd);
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
    voc_rec.count += static_cast<uint32_t>(count);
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
