// While it lives, writes that would take a file past `bytes` fail with
// EFBIG (SIGXFSZ ignored): a disk that refuses the data. Header-only.
#pragma once

#include <sys/resource.h>

#include <csignal>

namespace test_support {

class file_size_limit {
public:
    explicit file_size_limit(rlim_t bytes)
    {
        if (getrlimit(RLIMIT_FSIZE, &old_) != 0) {
            return;
        }
        old_handler_ = signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = old_;
        small.rlim_cur = bytes;
        set_ = setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~file_size_limit()
    {
        if (set_) {
            setrlimit(RLIMIT_FSIZE, &old_);
        }
        if (old_handler_ != SIG_ERR) {
            signal(SIGXFSZ, old_handler_);
        }
    }
    file_size_limit(const file_size_limit &) = delete;
    file_size_limit &operator=(const file_size_limit &) = delete;
    // Whether the limit holds: a test asserts it before it relies on it.
    bool set() const { return set_; }

private:
    struct rlimit old_ {};
    void (*old_handler_)(int) = SIG_ERR;
    bool set_ = false;
};

} // namespace test_support
