/*
 * fuzz_common.h - helpers the fuzz targets share (header only: every
 * tests/fuzz/fuzz_*.cpp is a target of its own).
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fuzz {

// A private file (mkstemp) that readers taking a file name get each input
// through; removed when the process ends.
class TempFile {
public:
    explicit TempFile(const char *suffix = "")
    {
        const char *dir = getenv("TMPDIR");
        std::string tmpl = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/telk-fuzz-XXXXXX" + suffix;
        int fd = mkstemps(tmpl.data(), static_cast<int>(std::string(suffix).size()));
        if (fd < 0) {
            perror("mkstemps");
            abort();
        }
        close(fd);
        path_ = tmpl;
    }
    ~TempFile() { unlink(path_.c_str()); }
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;

    // Replaces the file's contents with the input; its path.
    const char *write(const uint8_t *data, size_t size);
    const char *path() const { return path_.c_str(); }

private:
    std::string path_;
};

// The input as a NUL-terminated text (a NUL inside ends it early, as it
// would for the reader's own file loading).
inline std::string text(const uint8_t *data, size_t size)
{
    return std::string(reinterpret_cast<const char *>(data), size);
}

} // namespace fuzz

namespace fuzz {

// A private directory (mkdtemp) for readers that write beside their file;
// removed with what is in it when the process ends.
class TempDir {
public:
    TempDir()
    {
        const char *dir = getenv("TMPDIR");
        std::string tmpl = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/telk-fuzz-XXXXXX";
        if (mkdtemp(tmpl.data()) == nullptr) {
            perror("mkdtemp");
            abort();
        }
        path_ = tmpl;
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    std::string file(const char *name) const { return path_ + "/" + name; }

private:
    std::string path_;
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

} // namespace fuzz

inline const char *fuzz::TempFile::write(const uint8_t *data, size_t size)
{
    write_file(path_, data, size);
    return path_.c_str();
}
