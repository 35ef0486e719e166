// Shared helpers of the video tests: scratch files and captured log lines.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace video_test {

// This process's scratch directory (removed when the tests end), so that
// test programs of several build directories can run at the same time.
inline const std::string &scratch_dir()
{
    static const std::string dir = [] {
        std::string d = testing::TempDir();
        if (d.empty() || d.back() != '/') {
            d += '/';
        }
        d += "telk_video_" + std::to_string(getpid());
        mkdir(d.c_str(), 0700);
        return d;
    }();
    return dir;
}

// A path in the scratch directory.
inline std::string scratch(const std::string &name) { return scratch_dir() + "/" + name; }

inline void write_text(const std::string &path, const std::string &text)
{
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

inline std::vector<uint8_t> read_file(const std::string &path)
{
    std::vector<uint8_t> out;
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return out;
    }
    int c;
    while ((c = fgetc(f)) != EOF) {
        out.push_back(static_cast<uint8_t>(c));
    }
    fclose(f);
    return out;
}

inline bool file_exists(const std::string &path)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (f) {
        fclose(f);
    }
    return f != nullptr;
}

// Runs fn and returns what the logs wrote (they go to standard output
// while no log destination is open).
template <typename F>
std::string logged(F fn)
{
    testing::internal::CaptureStdout();
    fn();
    return testing::internal::GetCapturedStdout();
}

} // namespace video_test
