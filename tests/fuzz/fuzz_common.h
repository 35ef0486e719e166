/*
 * fuzz_common.h - helpers the fuzz targets share (header only: every
 * tests/fuzz/fuzz_*.cpp is a target of its own).
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/temp_dir.h"

namespace fuzz {

// A private directory for the inputs of readers that take file names (and
// write beside them); removed with what is in it when the process ends.
class TempDir {
public:
    TempDir() : dir_("fuzz")
    {
        if (!dir_.made()) {
            perror("mkdtemp");
            abort();
        }
    }
    const std::string path() const { return dir_.path().string(); }
    std::string file(const char *name) const { return dir_.file(name); }

private:
    test_support::temp_dir dir_;
};

// Writes the bytes to path (replacing it).
inline void write_file(const std::string &path, const uint8_t *data, size_t size)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (f == nullptr || (size > 0 && fwrite(data, 1, size, f) != size) || fclose(f) != 0) {
        perror(path.c_str());
        abort();
    }
}

// One file in a private directory that a reader taking a file name gets
// each input through; its name ends in the suffix the reader wants. It
// exists (empty) from the start.
class TempFile {
public:
    explicit TempFile(const char *suffix = "") : path_(dir_.file((std::string("input") + suffix).c_str()))
    {
        write_file(path_, nullptr, 0);
    }
    // Replaces the file's contents with the input; its path.
    const char *write(const uint8_t *data, size_t size)
    {
        write_file(path_, data, size);
        return path_.c_str();
    }
    const char *path() const { return path_.c_str(); }

private:
    TempDir dir_;
    std::string path_;
};

// The input as a NUL-terminated text (a NUL inside ends it early, as it
// would for the reader's own file loading).
inline std::string text(const uint8_t *data, size_t size)
{
    return std::string(reinterpret_cast<const char *>(data), size);
}

} // namespace fuzz
