// What a unit on the bus sends back to the IEC lib: a "$" listing of any
// bytes, read into image contents (names, type fields and counts stay
// within their fields however the lines are cut), and a block read whose
// error channel and data come from the input.
//
// The first input byte n: the error channel's text is the next n % 32
// bytes; the rest is what channels 0 and 2 send, the last byte with EOI.
#include <cstring>
#include <string>

#include "core/lib.h"
#include "storage/imagecontents.h"
#include "storage/serial.h"

namespace {

const uint8_t *input;
size_t input_size;
size_t pos[16];
std::string error_text;

int dev_read(struct vdrive_s *, uint8_t *byte, unsigned int secondary)
{
    const uint8_t *from = secondary == 15 ? reinterpret_cast<const uint8_t *>(error_text.data()) : input;
    const size_t size = secondary == 15 ? error_text.size() : input_size;
    size_t &p = pos[secondary & 15];
    if (p >= size) {
        *byte = 0x0D;
        return 0x42;
    }
    *byte = from[p++];
    return p == size ? 0x40 : 0;
}
int dev_write(struct vdrive_s *, uint8_t, unsigned int)
{
    return 0;
}
int dev_open(struct vdrive_s *, const uint8_t *, unsigned int, unsigned int secondary, struct cbmdos_cmd_parse_s *)
{
    pos[secondary & 15] = 0;
    return 0;
}
int dev_close(struct vdrive_s *, unsigned int)
{
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const size_t n = data[0] % 32 < size - 1 ? data[0] % 32 : size - 1;
    error_text.assign(reinterpret_cast<const char *>(data + 1), n);
    input = data + 1 + n;
    input_size = size - 1 - n;
    serial_device_attach(8, "fuzz", dev_read, dev_write, dev_open, dev_close, nullptr, nullptr);

    image_contents_t *c = imagecontents_read_from_bus(8);
    if (c != nullptr) {
        if (c->name[16] != 0 || c->id[5] != 0) {
            abort();
        }
        lib_free(imagecontents_to_string(c, 1));
        for (const image_contents_file_list_t *f = c->file_list; f != nullptr; f = f->next) {
            if (f->name[16] != 0 || f->type[5] != 0 || f->size < 0 || f->size > 65535) {
                abort();
            }
            lib_free(imagecontents_file_to_string(f, 1));
        }
        imagecontents_destroy(c);
    }
    uint8_t block[256];
    memset(block, 0xEE, sizeof block);
    if (serial_iec_lib_read_sector(8, 18, 0, block) == 0) {
        // Taken only when the drive said "00" or "01" and 256 bytes came.
        if (error_text.size() < 2 || error_text[0] != '0' || input_size < 256) {
            abort();
        }
    } else {
        for (uint8_t b : block) {
            if (b != 0xEE) {
                abort();
            }
        }
    }
    serial_device_detach(8);
    return 0;
}
