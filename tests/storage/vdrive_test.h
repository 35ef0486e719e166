// Helpers of the virtual drive tests: a blank image of a format attached to
// a virtual drive and formatted as the DOS leaves it, and the traffic of
// SAVE, LOAD, OPEN and the error channel through the drive's device operations.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "core/lib.h"
#include "core/resources.h"
#include "storage/attach.h"
#include "storage/diskimage.h"
#include "storage/serial.h"
#include "storage/vdrive.h"
#include "storage_test.h"

namespace vdrive_test {

using storage_test::bytes;
using storage_test::pattern;

inline std::string str(const bytes &b)
{
    return std::string(b.begin(), b.end());
}

// Frees every sector, then takes the header chain (header, BAM blocks,
// first directory block) and the blocks the format keeps for itself: the
// state of a freshly formatted disk.
inline void format(vdrive_t *vd, const char *name = "TEST DISK", const char *id = "ID")
{
    vdrive_bam_create_empty_bam(vd, name, reinterpret_cast<const uint8_t *>(id));
    for (unsigned int t = 1; t <= vd->num_tracks; t++) {
        const int n = vdrive_get_max_sectors(vd->image_format, t);
        for (int s = 0; s < n; s++) {
            vdrive_bam_free_sector(vd->image_format, vd->bam, t, static_cast<unsigned int>(s));
        }
    }
    uint8_t dir[256] = {};
    dir[1] = 0xFF;
    ASSERT_EQ(diskimage_write_sector(vd->image, dir, vd->dir_track, vd->dir_sector), 0);
    ASSERT_EQ(vdrive_bam_write_bam(vd), 0);
    ASSERT_EQ(vdrive_bam_allocate_chain(vd, vd->bam_track, vd->bam_sector), 0);
    if (vd->image_format == VDRIVE_IMAGE_FORMAT_1571) {
        for (unsigned int s = 0; s < 19; s++) {
            vdrive_bam_allocate_sector(vd->image_format, vd->bam, 53, s);
        }
    }
    if (vd->image_format == VDRIVE_IMAGE_FORMAT_1581) {
        vdrive_bam_allocate_sector(vd->image_format, vd->bam, 40, 1);
        vdrive_bam_allocate_sector(vd->image_format, vd->bam, 40, 2);
    }
    ASSERT_EQ(vdrive_bam_write_bam(vd), 0);
}

// An image file attached to a virtual drive of unit 8.
struct drive_t {
    std::unique_ptr<storage_test::image_t> image;
    vdrive_t *vd;
    int attach_rc = -1;

    // blank: create a blank image of the type first and format it.
    drive_t(const std::string &path, unsigned int type, bool blank = true, int read_only = 0)
    {
        if (blank) {
            EXPECT_EQ(diskimage_fsimage_create(path.c_str(), type), 0);
        }
        image = std::make_unique<storage_test::image_t>(path, read_only);
        vd = lib_new_array<vdrive_t>(1);
        vdrive_device_setup(vd, 8);
        if (image->open_rc == 0) {
            attach_rc = vdrive_attach_image(image->image, 8, vd);
            if (blank) {
                format(vd);
            }
        }
    }
    ~drive_t()
    {
        vdrive_detach_image(vd->image, 8, vd);
        vdrive_device_shutdown(vd);
        lib_free(vd);
    }
    vdrive_t *operator->() const { return vd; }
    operator vdrive_t *() const { return vd; }
};

inline int open(vdrive_t *vd, const std::string &name, unsigned int secondary)
{
    return vdrive_iec_open(vd, reinterpret_cast<const uint8_t *>(name.data()),
                           static_cast<unsigned int>(name.size()), secondary, nullptr);
}

// Reads a channel until the end-of-data status (at most limit bytes).
inline bytes read_all(vdrive_t *vd, unsigned int secondary, int *last_status = nullptr, size_t limit = 1 << 20)
{
    bytes out;
    int st = 0;
    while (out.size() < limit) {
        uint8_t b = 0;
        st = vdrive_iec_read(vd, &b, secondary);
        if (st & ~0x40) {
            break;
        }
        out.push_back(b);
        if (st & 0x40) {
            break;
        }
    }
    if (last_status != nullptr) {
        *last_status = st;
    }
    return out;
}

// The error channel's text, read to its end.
inline std::string error_text(vdrive_t *vd)
{
    return str(read_all(vd, 15, nullptr, 300));
}

struct save_result_t {
    int open = -1;
    size_t written = 0;   // bytes accepted before the first refused one
    int close = -1;
};

inline save_result_t save(vdrive_t *vd, const std::string &name, const bytes &data, unsigned int secondary = 1)
{
    save_result_t r;
    r.open = open(vd, name, secondary);
    if (r.open != 0) {
        return r;
    }
    for (uint8_t b : data) {
        if (vdrive_iec_write(vd, b, secondary) != 0) {
            break;
        }
        r.written++;
    }
    r.close = vdrive_iec_close(vd, secondary);
    return r;
}

// The file's bytes, or an empty vector when it does not open.
inline bytes load(vdrive_t *vd, const std::string &name, unsigned int secondary = 0, int *last_status = nullptr)
{
    if (open(vd, name, secondary) != 0) {
        return {};
    }
    bytes out = read_all(vd, secondary, last_status);
    vdrive_iec_close(vd, secondary);
    return out;
}

// Names (text up to the closing quote) and block counts of a listing's entry lines.
struct listed_t {
    unsigned int blocks;
    std::string text;   // the 27 text bytes
};

inline std::vector<listed_t> listing_entries(const bytes &listing)
{
    std::vector<listed_t> out;
    // Load address and a 30-byte header line, then 32-byte lines up to the
    // 30-byte footer and the program's end.
    for (size_t at = 2 + 30; at + 32 <= listing.size() - 32; at += 32) {
        listed_t l;
        l.blocks = listing[at + 2] | (listing[at + 3] << 8);
        l.text.assign(listing.begin() + static_cast<long>(at) + 4, listing.begin() + static_cast<long>(at) + 31);
        out.push_back(l);
    }
    return out;
}

inline std::string listed_name(const listed_t &l)
{
    const size_t q = l.text.find('"');
    const size_t e = l.text.find('"', q + 1);
    return l.text.substr(q + 1, e - q - 1);
}

inline int refuse_image(disk_image_t *, unsigned int)
{
    return -1;
}

// Units 8 to 11 with their virtual drives on the serial device table, and
// no true drive or other drive family taking images (for a test's lifetime).
struct units_t {
    bool ready = false;
    units_t()
    {
        static const attach_taker_t nobody = {refuse_image, refuse_image};
        if (resources_get_type("FileSystemDevice8") < 0) {
            if (attach_resources_init() < 0) {
                resources_init("C64");
                if (attach_resources_init() < 0) {
                    return;
                }
            }
            if (resources_set_defaults() < 0) {
                return;
            }
        }
        diskimage_init();
        vdrive_init();
        serial_device_init();
        attach_set_takers(&nobody, &nobody);
        attach_init();
        ready = true;
    }
    ~units_t()
    {
        attach_detach_all();
        attach_shutdown();
        attach_set_takers(nullptr, nullptr);
        serial_device_init();
    }
};

} // namespace vdrive_test
