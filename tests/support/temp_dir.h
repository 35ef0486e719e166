/*
 * temp_dir.h - a private temporary directory for one test.
 *
 * Made (mode 0700, unpredictable name) under $TMPDIR, or /tmp, when the
 * record is created; removed with everything in it when the record goes.
 * made() is false when the directory could not be made, which a test
 * asserts before it uses it. Header-only, so the benchmarks can use it too.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace test_support {

class temp_dir {
public:
    explicit temp_dir(const std::string &label = "test")
    {
        const char *base = getenv("TMPDIR");
        std::string pattern = (base != nullptr && *base != '\0') ? base : "/tmp";
        pattern += "/telk-" + label + "-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data()) != nullptr) {
            dir_ = buf.data();
        }
    }
    ~temp_dir()
    {
        if (!dir_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(dir_, ec);
        }
    }
    temp_dir(const temp_dir &) = delete;
    temp_dir &operator=(const temp_dir &) = delete;

    const std::filesystem::path &path() const { return dir_; }
    bool made() const { return !dir_.empty(); }
    // The name of an entry of the directory.
    std::string file(const std::string &name) const { return (dir_ / name).string(); }

private:
    std::filesystem::path dir_;
};

} // namespace test_support
