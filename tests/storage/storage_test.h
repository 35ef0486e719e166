// Helpers of the storage tests: a private directory, whole-file reads and
// writes, and opening an image file through the disk image layer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "storage/diskimage.h"

namespace storage_test {

using bytes = std::vector<uint8_t>;

// A private directory, removed with everything in it by the destructor.
struct temp_dir_t {
    std::filesystem::path dir;
    temp_dir_t()
    {
        char pattern[] = "/tmp/telk-storage-XXXXXX";
        if (mkdtemp(pattern) != nullptr) {
            dir = pattern;
        }
    }
    ~temp_dir_t()
    {
        std::error_code ec;
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(dir, ec);
    }
    std::string path(const std::string &name) const { return (dir / name).string(); }
};

inline bytes read_file(const std::string &p)
{
    bytes out;
    FILE *f = fopen(p.c_str(), "rb");
    if (f == nullptr) {
        return out;
    }
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
        out.insert(out.end(), buf, buf + n);
    }
    fclose(f);
    return out;
}

inline void write_file(const std::string &p, const bytes &data)
{
    FILE *f = fopen(p.c_str(), "wb");
    ASSERT_NE(f, nullptr) << p;
    if (!data.empty()) {
        ASSERT_EQ(fwrite(data.data(), 1, data.size(), f), data.size());
    }
    ASSERT_EQ(fclose(f), 0);
}

// A handle on a file image, opened (probed) at construction; closed and
// freed by the destructor.
struct image_t {
    disk_image_t *image;
    int open_rc;
    explicit image_t(const std::string &name, int read_only = 0, struct gcr_s *gcr = nullptr)
    {
        image = diskimage_image_new();
        image->device = DISK_IMAGE_DEVICE_FS;
        diskimage_media_create(image);
        diskimage_name_set(image, name.c_str());
        image->read_only = read_only;
        image->gcr = gcr;
        open_rc = diskimage_open(image);
    }
    ~image_t()
    {
        if (open_rc == 0) {
            diskimage_close(image);
        }
        diskimage_media_destroy(image);
        diskimage_image_destroy(image);
    }
    disk_image_t *operator->() const { return image; }
    operator disk_image_t *() const { return image; }
};

} // namespace storage_test
