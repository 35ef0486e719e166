// Helpers of the storage tests: whole-file reads and writes, test patterns,
// images made by cc1541, and opening an image file through the disk image layer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "storage/diskimage.h"
#include "support/temp_dir.h"

namespace storage_test {

using bytes = std::vector<uint8_t>;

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

// n bytes of a repeatable pseudo-random pattern.
inline bytes pattern(size_t n, uint32_t seed)
{
    bytes b(n);
    for (size_t i = 0; i < n; i++) {
        seed = seed * 1103515245u + 12345u;
        b[i] = static_cast<uint8_t>(seed >> 16);
    }
    return b;
}

// Runs Debian's cc1541 in dir with the arguments (our own names only: no
// quoting needed); its exit status.
inline int cc1541(const test_support::temp_dir &dir, const std::string &args)
{
    std::string cmd = "cd '" + dir.path().string() + "' && cc1541 -q " + args + " >/dev/null 2>&1";
    int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
