/*
 * fuzz_snapshot_module.h - one snapshot module of the running machine as
 * fuzz input (header only, shared by the fuzz_snap_*.cpp targets).
 *
 * The input is the module's version (two bytes: major, minor) and then
 * its body; it goes into a snapshot file of its own beside the machine's
 * settings. The machine is built once per process, with the test ROM kit,
 * and runs its KERNAL for a few frames first, so that the chips are busy.
 * Every module promises the same: a module it refuses leaves the machine
 * as it was (where the reader says so), and one it takes describes a
 * state that writes and reads back unchanged. After an input the machine
 * goes back to its start.
 */
#pragma once

#include <cstring>
#include <vector>

#include "../machine/machine_boot.h"
#include "core/snapshot.h"
#include "fuzz_common.h"
#include "machine/c64.h"

namespace fuzz {

struct module_io_t {
    const char *name;
    int (*write)(snapshot_t *s);
    int (*read)(snapshot_t *s);
    // A module the reader needs before this one: the machine's own, as
    // written at the time, goes into the input ahead of it.
    const char *with;
    // Whether the reader keeps the promises below (one that promises less
    // still must not crash, overrun or leak).
    bool keeps_state = true;
};

// A module in the bytes of a snapshot file: its header, or NULL.
inline const uint8_t *find_module(const std::vector<uint8_t> &file, const char *name, size_t *size)
{
    size_t at = SNAPSHOT_MAGIC_LEN + 2 + SNAPSHOT_MACHINE_NAME_LEN;
    while (at + SNAPSHOT_MODULE_HEADER_SIZE <= file.size()) {
        const uint8_t *h = file.data() + at;
        const size_t len = h[18] | h[19] << 8 | h[20] << 16 | static_cast<size_t>(h[21]) << 24;
        if (len < SNAPSHOT_MODULE_HEADER_SIZE || len > file.size() - at) {
            break;
        }
        if (strncmp(reinterpret_cast<const char *>(h), name, SNAPSHOT_MODULE_NAME_LEN) == 0) {
            *size = len;
            return h;
        }
        at += len;
    }
    return nullptr;
}

inline std::vector<uint8_t> file_bytes(const std::string &path)
{
    std::vector<uint8_t> bytes;
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr) {
        abort();
    }
    uint8_t buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
        bytes.insert(bytes.end(), buf, buf + n);
    }
    fclose(f);
    return bytes;
}

inline void put_module(snapshot_t *s, const char *name, uint8_t major, uint8_t minor, const uint8_t *body, size_t n)
{
    snapshot_module_t *m = snapshot_module_create(s, name, major, minor);
    if (m == nullptr || snapshot_module_write_byte_array(m, body, static_cast<unsigned int>(n)) < 0
        || snapshot_module_close(m) < 0) {
        abort();
    }
}

// A module of a snapshot file as a fuzz input: version, then the body. TELK_FUZZ_WRITE_SEED=FILE makes a target write its start state
// so, as a seed of its own.
inline void write_seed(const module_io_t &io, const std::vector<uint8_t> &file, const char *seed)
{
    size_t len = 0;
    const uint8_t *h = find_module(file, io.name, &len);
    if (h == nullptr) {
        abort();
    }
    std::vector<uint8_t> out = {h[16], h[17]};
    out.insert(out.end(), h + SNAPSHOT_MODULE_HEADER_SIZE, h + len);
    write_file(seed, out.data(), out.size());
}

// The machine's state as the module writes it (the whole file's bytes).
inline std::vector<uint8_t> save_state(const module_io_t &io, const std::string &path)
{
    snapshot_t *s = snapshot_create(path.c_str(), 1, 0, MACHINE_NAME);
    if (s == nullptr || io.write(s) < 0 || snapshot_close(s) < 0) {
        abort();
    }
    return file_bytes(path);
}

inline int load_state(const module_io_t &io, const std::string &path)
{
    snapshot_t *s = snapshot_open(path.c_str(), nullptr, nullptr, MACHINE_NAME);
    if (s == nullptr) {
        abort();
    }
    const int r = io.read(s);
    snapshot_close(s);
    return r;
}

struct machine_t {
    machine_env::rom_dir_t roms;
    TempDir dir;
    std::string start;          // the state after start-up
    machine_t()
    {
        if (roms.dir.empty() || machine_env::boot(roms.dir.string()) < 0) {
            abort();
        }
        machine_env::run(100000, [] { return 0u; });
    }
};

inline machine_t &machine()
{
    static machine_t m;
    return m;
}

inline int check_module(const module_io_t &io, const uint8_t *data, size_t size)
{
    machine_t &mc = machine();
    const std::string input = mc.dir.file("input.tsf");
    const std::string state = mc.dir.file("state.tsf");
    if (mc.start.empty()) {
        mc.start = mc.dir.file("start.tsf");
        const std::vector<uint8_t> start = save_state(io, mc.start);
        if (const char *seed = getenv("TELK_FUZZ_WRITE_SEED")) {
            write_seed(io, start, seed);
        }
    }
    if (size < 2) {
        return 0;
    }
    const std::vector<uint8_t> before = save_state(io, state);
    snapshot_t *s = snapshot_create(input.c_str(), 1, 0, MACHINE_NAME);
    if (s == nullptr) {
        abort();
    }
    if (io.with != nullptr) {
        size_t len = 0;
        const uint8_t *h = find_module(before, io.with, &len);
        if (h == nullptr) {
            abort();
        }
        put_module(s, io.with, h[16], h[17], h + SNAPSHOT_MODULE_HEADER_SIZE, len - SNAPSHOT_MODULE_HEADER_SIZE);
    }
    put_module(s, io.name, data[0], data[1], data + 2, size - 2);
    if (snapshot_close(s) < 0) {
        abort();
    }

    if (load_state(io, input) < 0) {
        if (io.keeps_state && save_state(io, state) != before) {
            // Refused, yet the machine changed: both states stay for a look.
            write_file(mc.dir.file("before.tsf"), before.data(), before.size());
            fprintf(stderr, "refused module changed the machine: compare %s and %s\n",
                    mc.dir.file("before.tsf").c_str(), state.c_str());
            abort();
        }
        if (load_state(io, mc.start) < 0) {
            abort();
        }
        return 0;
    }
    const std::vector<uint8_t> taken = save_state(io, state);
    if (io.keeps_state && (load_state(io, state) < 0 || save_state(io, state) != taken)) {
        // A state it took does not read back as itself.
        write_file(mc.dir.file("taken.tsf"), taken.data(), taken.size());
        fprintf(stderr, "taken state does not read back: compare %s and %s\n", mc.dir.file("taken.tsf").c_str(),
                state.c_str());
        abort();
    }
    if (load_state(io, mc.start) < 0) {
        abort();
    }
    return 0;
}

} // namespace fuzz
