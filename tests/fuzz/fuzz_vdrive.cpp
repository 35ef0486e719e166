// The virtual drive on a hostile disk image: attach, the "$" listing, the
// header chain read as a file, every file the directory names read to its
// end (relative files positioned, read and grown), then a SAVE, an append, an "@" replacement and a scratch, and the
// DOS commands copy, rename, validate, scratch, block allocate and initialise.
//
// The first input byte picks the format (bits 0-2: D64, 40-track D64, D71,
// D81, D80, D82); the rest is laid over a blank image from the sector
// before the directory track on (the track where a file's first block
// goes), so the BAM, the directory and the chains of small files all come
// from the input. A read of any chain must end within the disk's blocks.
// fuzz-runs: 2000
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "core/lib.h"
#include "fuzz_common.h"
#include "fuzz_disk_layout.h"
#include "storage/diskimage.h"
#include "storage/vdrive.h"

namespace {

int open_name(vdrive_t *vd, const std::string &name, unsigned int secondary)
{
    return vdrive_iec_open(vd, reinterpret_cast<const uint8_t *>(name.data()), static_cast<unsigned int>(name.size()),
                           secondary, nullptr);
}

// Reads a channel to its end; a chain longer than the disk breaks the drive's promise.
void read_to_end(vdrive_t *vd, unsigned int secondary, size_t limit)
{
    for (size_t n = 0;; n++) {
        if (n > limit) {
            abort();
        }
        uint8_t b;
        if (vdrive_iec_read(vd, &b, secondary) != 0) {
            return;
        }
    }
}

// A relative file on a channel: records read, then one written past the end (growing the file).
void exercise_relative(vdrive_t *vd, unsigned int secondary)
{
    for (unsigned int record : {1u, 2u, 40u, 700u}) {
        const uint8_t p[] = {'P', static_cast<uint8_t>(0x60 | secondary), static_cast<uint8_t>(record & 0xFF),
                             static_cast<uint8_t>(record >> 8), 1};
        vdrive_command_execute(vd, p, sizeof p);
        read_to_end(vd, secondary, 256);
    }
    for (int i = 0; i < 300; i++) {
        vdrive_iec_write(vd, static_cast<uint8_t>(i), secondary);
    }
    vdrive_iec_listen(vd, secondary);
    vdrive_iec_write(vd, 1, secondary);
}

std::string entry_name(const uint8_t *entry)
{
    std::string s;
    for (int i = 0; i < 16 && entry[5 + i] != 0xA0; i++) {
        s.push_back(static_cast<char>(entry[5 + i]));
    }
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static fuzz::TempFile file(".img");
    if (size == 0) {
        return 0;
    }
    const fuzz::disk_layout_t &l = fuzz::disk_layouts[data[0] & 7];
    fuzz::write_disk_input(file.path(), data + 1, size - 1, l);

    disk_image_t *image = diskimage_image_new();
    image->device = DISK_IMAGE_DEVICE_FS;
    diskimage_media_create(image);
    diskimage_name_set(image, file.path());
    vdrive_t *vd = lib_new_array<vdrive_t>(1);
    vdrive_device_setup(vd, 8);
    if (diskimage_open(image) == 0) {
        vdrive_attach_image(image, 8, vd);
        const size_t chain_limit = static_cast<size_t>(vdrive_block_count(vd)) * 254 + 2;

        if (open_name(vd, "$", 0) == 0) {
            if (vd->channels[0].length > VDRIVE_LISTING_SIZE) {
                abort();
            }
            read_to_end(vd, 0, VDRIVE_LISTING_SIZE);
            vdrive_iec_close(vd, 0);
        }
        if (open_name(vd, "$", 2) == 0) {
            read_to_end(vd, 2, chain_limit);
            vdrive_iec_close(vd, 2);
        }

        // Every named file, by its exact name (at most a few).
        std::string names[4];
        int count = 0;
        vdrive_dir_find_first_slot(vd, reinterpret_cast<const uint8_t *>("*"), 1, 0);
        for (const uint8_t *e; count < 4 && (e = vdrive_dir_find_next_slot(vd)) != nullptr;) {
            names[count++] = entry_name(e);
        }
        for (int i = 0; i < count; i++) {
            if (open_name(vd, "0:" + names[i], 3) == 0) {
                if (vd->channels[3].mode == BUFFER_RELATIVE) {
                    exercise_relative(vd, 3);
                } else {
                    read_to_end(vd, 3, chain_limit);
                }
                vdrive_iec_close(vd, 3);
            }
        }

        // Writes: a new file, an append, a replacement, then a scratch.
        if (open_name(vd, "FUZZ", 1) == 0) {
            for (int i = 0; i < 600; i++) {
                vdrive_iec_write(vd, static_cast<uint8_t>(i), 1);
            }
            vdrive_iec_close(vd, 1);
        }
        if (count > 0) {
            if (open_name(vd, "0:" + names[0] + ",A", 4) == 0) {
                for (int i = 0; i < 300; i++) {
                    vdrive_iec_write(vd, static_cast<uint8_t>(i), 4);
                }
                vdrive_iec_close(vd, 4);
            }
            if (open_name(vd, "@0:" + names[count - 1], 1) == 0) {
                vdrive_iec_write(vd, 1, 1);
                vdrive_iec_close(vd, 1);
            }
            vdrive_dir_find_first_slot(vd, reinterpret_cast<const uint8_t *>("*"), 1, 0);
            const uint8_t *e = vdrive_dir_find_next_slot(vd);
            if (e != nullptr) {
                vdrive_dir_remove_slot(vd, e);
            }
        }
        // Commands that walk the directory and the chains: copy, rename, validate, scratch.
        if (count > 1) {
            const std::string copy = "C:FUZZCOPY=" + names[0] + "," + names[1];
            const std::string rename = "R:FUZZNEW=" + names[1];
            for (const std::string &c : {copy, rename}) {
                vdrive_command_execute(vd, reinterpret_cast<const uint8_t *>(c.data()),
                                       static_cast<unsigned int>(c.size()));
            }
        }
        for (const char *c : {"V", "S:*", "B-A 0 1 0", "I"}) {
            vdrive_command_execute(vd, reinterpret_cast<const uint8_t *>(c), static_cast<unsigned int>(strlen(c)));
        }
        if (vdrive_bam_free_block_count(vd) < 0) {
            abort();
        }
        vdrive_detach_image(image, 8, vd);
        diskimage_close(image);
    }
    vdrive_device_shutdown(vd);
    lib_free(vd);
    diskimage_media_destroy(image);
    diskimage_image_destroy(image);
    return 0;
}
