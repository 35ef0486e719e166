// All the true drives' snapshot modules, from a machine whose unit 8 is a
// 1541 (our own ROM, a D64 kept as GCR data) and unit 9 a 1581 (a looping
// ROM of our own, a D81 kept as a sector image). An input picks one module
// of that machine's drive snapshot and changes it; the others stay as
// written. Byte 0 picks the module, bytes 1-2 are its version, bytes 3-6
// an offset into its body and byte 7 bit 0 cuts the body there; the rest
// is laid over the body from the offset. A refused drive record, drive
// CPU, disk, ROM or disk-controller module leaves both drives as they
// were; a snapshot taken writes and reads back as itself.
// fuzz-runs: 200
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/resources.h"
#include "drive/drive.h"
#include "fuzz_snapshot_module.h"
#include "storage/attach.h"

namespace {

struct module_t {
    std::string name;
    uint8_t major = 0, minor = 0;
    std::vector<uint8_t> body;
};

std::vector<module_t> modules_of(const std::vector<uint8_t> &file)
{
    std::vector<module_t> out;
    size_t at = SNAPSHOT_MAGIC_LEN + 2 + SNAPSHOT_MACHINE_NAME_LEN;
    while (at + SNAPSHOT_MODULE_HEADER_SIZE <= file.size()) {
        const uint8_t *h = file.data() + at;
        const size_t len = h[18] | h[19] << 8 | h[20] << 16 | static_cast<size_t>(h[21]) << 24;
        if (len < SNAPSHOT_MODULE_HEADER_SIZE || len > file.size() - at) {
            abort();
        }
        module_t m;
        m.name.assign(reinterpret_cast<const char *>(h), strnlen(reinterpret_cast<const char *>(h), SNAPSHOT_MODULE_NAME_LEN));
        m.major = h[16];
        m.minor = h[17];
        m.body.assign(h + SNAPSHOT_MODULE_HEADER_SIZE, h + len);
        out.push_back(std::move(m));
        at += len;
    }
    return out;
}

// The modules whose reader checks them whole before either drive changes.
bool staged(const std::string &name)
{
    for (const char *prefix : {"DRIVE", "GCRIMAGE", "IMAGE", "NOIMAGE", "WD1770D"}) {
        if (name.rfind(prefix, 0) == 0) {
            return true;
        }
    }
    return false;
}

int write_drives(snapshot_t *s)
{
    return drive_snapshot_write_module(s, 1, 1);
}

const fuzz::module_io_t drives_io{"DRIVE", write_drives, drive_snapshot_read_module, nullptr};

std::vector<uint8_t> pattern(size_t size, unsigned int seed)
{
    std::vector<uint8_t> b(size);
    for (size_t i = 0; i < size; i++) {
        b[i] = static_cast<uint8_t>((i * seed) ^ (i >> 8));
    }
    return b;
}

struct drives_t {
    machine_env::rom_dir_t roms;
    fuzz::TempDir dir;
    std::string start = dir.file("start.tsf");
    std::vector<module_t> modules;

    drives_t()
    {
        std::filesystem::copy_file(std::filesystem::path(TELK_FIXTURE_DIR) / "drive_snap.bin", roms.dir / "dos1541");
        std::vector<uint8_t> rom(0x8000, 0xEA);
        const uint8_t loop[] = {0x4C, 0x00, 0x80};   // jmp $8000
        std::copy(std::begin(loop), std::end(loop), rom.begin());
        for (size_t v = 0x7FFA; v < 0x8000; v += 2) {
            rom[v] = 0x00;
            rom[v + 1] = 0x80;
        }
        fuzz::write_file((roms.dir / "dos1581").string(), rom.data(), rom.size());
        const std::string d64 = dir.file("disk.d64"), d81 = dir.file("disk.d81");
        const std::vector<uint8_t> d64_bytes = pattern(174848, 7), d81_bytes = pattern(819200, 13);
        fuzz::write_file(d64, d64_bytes.data(), d64_bytes.size());
        fuzz::write_file(d81, d81_bytes.data(), d81_bytes.size());
        if (machine_env::boot(roms.dir.string(), {"-truedrive", "-drive8idle", "0", "-drive9type", "1581"}) < 0) {
            abort();
        }
        resources_set_int("DriveTrueEmulation", 1);
        if (attach_disk_image(8, d64.c_str()) < 0 || attach_disk_image(9, d81.c_str()) < 0) {
            abort();
        }
        machine_env::run(200000, [] {
            drivecpu_run_all(maincpu_clk);
            return 0u;
        });
        modules = modules_of(fuzz::save_state(drives_io, start));
        if (modules.size() < 8) {
            abort();
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static drives_t drives;
    if (size < 8) {
        return 0;
    }
    const std::string input = drives.dir.file("input.tsf");
    const std::string state = drives.dir.file("state.tsf");
    const size_t pick = data[0] % drives.modules.size();
    const module_t &chosen = drives.modules[pick];
    std::vector<uint8_t> body = chosen.body;
    const size_t offset = (data[3] | data[4] << 8 | data[5] << 16 | static_cast<size_t>(data[6]) << 24) % (body.size() + 1);
    if (data[7] & 1) {
        body.resize(offset);
    }
    const size_t patch = size - 8;
    if (offset + patch > body.size()) {
        body.resize(offset + patch);
    }
    std::copy(data + 8, data + size, body.begin() + static_cast<long>(offset));

    const std::vector<uint8_t> before = fuzz::save_state(drives_io, state);
    snapshot_t *s = snapshot_create(input.c_str(), 1, 0, MACHINE_NAME);
    if (s == nullptr) {
        abort();
    }
    for (size_t i = 0; i < drives.modules.size(); i++) {
        const module_t &m = drives.modules[i];
        if (i == pick) {
            fuzz::put_module(s, m.name.c_str(), data[1], data[2], body.data(), body.size());
        } else {
            fuzz::put_module(s, m.name.c_str(), m.major, m.minor, m.body.data(), m.body.size());
        }
    }
    if (snapshot_close(s) < 0) {
        abort();
    }

    if (fuzz::load_state(drives_io, input) < 0) {
        if (staged(chosen.name) && fuzz::save_state(drives_io, state) != before) {
            fprintf(stderr, "refused module %s changed the drives\n", chosen.name.c_str());
            abort();
        }
    } else {
        const std::vector<uint8_t> taken = fuzz::save_state(drives_io, state);
        if (fuzz::load_state(drives_io, state) < 0 || fuzz::save_state(drives_io, state) != taken) {
            fprintf(stderr, "taken drive snapshot (%s changed) does not read back as itself\n", chosen.name.c_str());
            abort();
        }
    }
    if (fuzz::load_state(drives_io, drives.start) < 0) {
        abort();
    }
    return 0;
}
