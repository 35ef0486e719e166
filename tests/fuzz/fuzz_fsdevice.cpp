// The file-system drive driven by hostile names and commands from the
// emulated machine: OPENs for reading, writing and appending, "$"
// listings and channel 15 commands (CD, MD, RD, rename, scratch) on a
// private directory that starts with a P00 file, a raw file, a
// subdirectory and symbolic links to a file and a directory outside.
// Whatever the input, nothing outside the unit's directory may change and
// every read ends.
//
// Input: records of an operation byte, a length byte and that many name
// bytes. Operation bits 0-1: read, write or append on channel 2, or a
// listing on channel 0; bit 2: the data written is the name again; bit 3:
// the bytes are a command on channel 15 instead.
// fuzz-runs: 3000
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/resources.h"
#include "fuzz_common.h"
#include "storage/fsdevice.h"
#include "storage/vdrive.h"

namespace {

namespace fs = std::filesystem;

const uint8_t p00_file[] = {'C', '6', '4', 'F', 'i', 'l', 'e', 0, 'G', 'A', 'M', 'E', 0, 0, 0, 0,
                            0,   0,   0,   0,   0,   0,   0,   0, 0,   0,   1,   8,   0x60};

void drain(vdrive_t *vd, unsigned int secondary)
{
    for (int i = 0; i < 200000; i++) {
        uint8_t b;
        if (fsdevice_read(vd, &b, secondary) != 0) {
            return;
        }
    }
    abort();  // a read that never ends
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static fuzz::TempDir top;
    static const fs::path unit_dir = fs::path(top.path()) / "a" / "b" / "unit";
    static vdrive_t vd{};
    static bool ready = false;
    if (!ready) {
        if (resources_init("C64") < 0 || fsdevice_resources_init() < 0) {
            abort();
        }
        fs::create_directories(unit_dir);
        fuzz::write_file(top.file("a/outside"), p00_file, sizeof p00_file);
        fuzz::write_file(top.file("a/b/OUTSIDE.P00"), p00_file, sizeof p00_file);
        vd.unit = 8;
        ready = true;
    }
    // A fresh unit directory for every input.
    std::error_code ec;
    fs::remove_all(unit_dir, ec);
    fs::create_directories(unit_dir / "sub");
    fuzz::write_file((unit_dir / "GAME.P00").string(), p00_file, sizeof p00_file);
    fuzz::write_file((unit_dir / "raw").string(), p00_file + 26, 3);
    fs::create_symlink(top.file("a/outside"), unit_dir / "link", ec);
    fs::create_directory_symlink(top.file("a/b"), unit_dir / "dirlink", ec);
    if (resources_set_string("FSDevice8Dir", unit_dir.c_str()) != 0) {
        abort();
    }
    fsdevice_init();
    struct stat before_a, before_b;
    stat(top.file("a/outside").c_str(), &before_a);
    stat(top.file("a/b/OUTSIDE.P00").c_str(), &before_b);
    const size_t entries_a = static_cast<size_t>(std::distance(fs::directory_iterator(top.file("a")), {}));
    const size_t entries_b = static_cast<size_t>(std::distance(fs::directory_iterator(top.file("a/b")), {}));

    size_t pos = 0;
    while (pos + 2 <= size) {
        const uint8_t op = data[pos];
        size_t len = data[pos + 1];
        pos += 2;
        if (len > size - pos) {
            len = size - pos;
        }
        const uint8_t *name = data + pos;
        pos += len;
        const unsigned int kind = op & 3;
        if (op & 8) {
            if (fsdevice_open(&vd, name, static_cast<unsigned int>(len), 15, nullptr) == 0) {
                fsdevice_flush(&vd, 15);
            }
            drain(&vd, 15);
            fsdevice_close(&vd, 15);
            continue;
        }
        const unsigned int secondary = kind == 3 ? 0 : 2;
        std::string full(reinterpret_cast<const char *>(name), len);
        if (kind == 3) {
            full = "$" + full;
        } else {
            full += kind == 0 ? ",S,R" : kind == 1 ? ",S,W" : ",S,A";
        }
        if (fsdevice_open(&vd, reinterpret_cast<const uint8_t *>(full.data()), static_cast<unsigned int>(full.size()),
                          secondary, nullptr) == 0) {
            if (kind == 1 || kind == 2) {
                for (size_t i = 0; i < ((op & 4) ? len : 1); i++) {
                    fsdevice_write(&vd, (op & 4) ? name[i] : 'X', secondary);
                }
            } else {
                drain(&vd, secondary);
            }
        }
        fsdevice_close(&vd, secondary);
        drain(&vd, 15);
    }
    fsdevice_shutdown();

    struct stat after_a, after_b;
    if (stat(top.file("a/outside").c_str(), &after_a) != 0 || stat(top.file("a/b/OUTSIDE.P00").c_str(), &after_b) != 0
        || after_a.st_size != before_a.st_size || after_b.st_size != before_b.st_size
        || after_a.st_mtim.tv_nsec != before_a.st_mtim.tv_nsec || after_b.st_mtim.tv_nsec != before_b.st_mtim.tv_nsec
        || static_cast<size_t>(std::distance(fs::directory_iterator(top.file("a")), {})) != entries_a
        || static_cast<size_t>(std::distance(fs::directory_iterator(top.file("a/b")), {})) != entries_b) {
        abort();  // something outside the unit's directory changed
    }
    char *cwd = getcwd(nullptr, 0);
    static const std::string start_cwd = cwd;
    if (start_cwd != cwd) {
        abort();  // the process's directory moved
    }
    free(cwd);
    return 0;
}
