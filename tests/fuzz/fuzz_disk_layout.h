/*
 * fuzz_disk_layout.h - hostile disk images for the fuzz targets: the input
 * laid over a blank image of a format from the sector before the directory
 * track on, so the BAM, the directory and small files' chains come from it.
 */
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace fuzz {

struct disk_layout_t {
    off_t size;
    off_t start;   // byte offset where the input goes
};

constexpr disk_layout_t disk_layouts[8] = {
    {174848, 336 * 256},              // D64: from 17/0
    {196608, 336 * 256},              // 40-track D64
    {349696, 336 * 256},              // D71
    {819200, 38 * 40 * 256},          // D81: from 39/0
    {533248, 37 * 29 * 256},          // D80: from 38/0
    {1066496, 37 * 29 * 256},         // D82
    {174848, 336 * 256},
    {174848, 336 * 256},
};

inline void write_disk_input(const char *path, const uint8_t *data, size_t size, const disk_layout_t &l)
{
    int fd = open(path, O_WRONLY | O_TRUNC);
    if (fd < 0 || ftruncate(fd, l.size) != 0) {
        abort();
    }
    const size_t room = static_cast<size_t>(l.size - l.start);
    if (size > room) {
        size = room;
    }
    if (size > 0 && pwrite(fd, data, size, l.start) != static_cast<ssize_t>(size)) {
        abort();
    }
    close(fd);
}

} // namespace fuzz
