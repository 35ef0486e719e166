// A gzip bomb for the tests of the expansion limit: one member of 1 MB of
// zeros (about 1 KB packed) written as many times as asked; gzip readers
// take the members one after the other. Header-only.
#pragma once

#include <cstdio>
#include <string>
#include <vector>
#include <zlib.h>

namespace test_support {

// false when the file could not be written.
inline bool write_gzip_bomb(const std::string &path, int megabytes)
{
    std::vector<unsigned char> zeros(1 << 20, 0);
    std::vector<unsigned char> member(compressBound(static_cast<uLong>(zeros.size())) + 32);
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return false;
    }
    z.next_in = zeros.data();
    z.avail_in = static_cast<uInt>(zeros.size());
    z.next_out = member.data();
    z.avail_out = static_cast<uInt>(member.size());
    const bool packed = deflate(&z, Z_FINISH) == Z_STREAM_END;
    member.resize(z.total_out);
    deflateEnd(&z);
    FILE *f = fopen(path.c_str(), "wb");
    if (!packed || f == nullptr) {
        if (f != nullptr) {
            fclose(f);
        }
        return false;
    }
    bool ok = true;
    for (int i = 0; ok && i < megabytes; i++) {
        ok = fwrite(member.data(), 1, member.size(), f) == member.size();
    }
    return fclose(f) == 0 && ok;
}

} // namespace test_support
