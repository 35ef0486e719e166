// The virtual drive against the 1541's own DOS on a true drive, for
// relative files and the block, memory and user commands: the same short
// BASIC programs run both ways on copies of one disk image; what the
// computer saw (the error channel after each step, the bytes read back)
// and the image afterwards (BAM, directory, side sectors, data blocks)
// must be the same.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "realrom/basic.h"
#include "realrom/dos1581_mend.h"
#include "realrom/realrom.h"
#include "realrom/session.h"

namespace fs = std::filesystem;

namespace {

// The lines every program shares: line 1 before the program's own lines,
// the rest after them. SYS E logs the error channel's text as it came, SYS
// R channel 2 up to its end, POKE 2,N:SYS M and SYS B N bytes of channel
// 15 and 2 (the routines of dos_log.asm at $033C).
const std::vector<std::string> shared_lines = {
    "1 E=828:R=831:M=834:B=837:OPEN15,8,15",
    "990 CLOSE2:CLOSE15:PRINT\"DONE\"",
};

struct outcome_t {
    std::string log;             // what the program saw, non-printable bytes as {nn}
    std::vector<uint8_t> image;  // the disk afterwards
    bool done = false;
};

std::string printable(const std::vector<uint8_t> &bytes)
{
    std::string s;
    for (const uint8_t c : bytes) {
        if (c == 13) {
            s += "\\r";
        } else if (c >= 32 && c < 127 && c != '{') {
            s.push_back(static_cast<char>(c));
        } else {
            char b[8];
            snprintf(b, sizeof b, "{%02x}", c);
            s += b;
        }
    }
    return s;
}

// The log of dos_log.asm from $C000 to end as lines: "line E text | status",
// "line R bytes | status count", "line M byte/status ...".
std::string log_lines(const std::vector<uint8_t> &ram, size_t end)
{
    std::string out;
    size_t at = 0xC000;
    while (at + 5 <= end) {
        const unsigned int line = ram[at] | (ram[at + 1] << 8);
        const char kind = static_cast<char>(ram[at + 2]);
        const size_t count = ram[at + 3] | (ram[at + 4] << 8);
        at += 5;
        out += std::to_string(line) + " " + kind + " ";
        if (kind == 'M' || kind == 'B') {
            for (size_t i = 0; i < count && at + 1 < end; i++, at += 2) {
                out += std::to_string(ram[at]) + "/" + std::to_string(ram[at + 1]) + " ";
            }
        } else {
            const size_t n = std::min(count, end - at);
            out += printable(std::vector<uint8_t>(ram.begin() + static_cast<long>(at),
                                                  ram.begin() + static_cast<long>(at + n)));
            at += n;
            out += " | " + std::to_string(at < end ? ram[at] : -1);
            at++;
            if (kind == 'R') {
                out += " " + std::to_string(count);
            }
        }
        out += "\n";
    }
    return out;
}

// The disk, its file name (its type by the extension) and the true drive's model.
struct disk_t {
    std::vector<uint8_t> bytes;
    std::string name = "disk.d64";
    std::string model = "1541";
};

outcome_t run_program(const disk_t &disk, const std::vector<std::string> &lines, bool true_drive)
{
    realrom::workdir wd;
    wd.put(disk.name, disk.bytes);
    std::vector<std::string> all = {shared_lines[0]};
    all.insert(all.end(), lines.begin(), lines.end());
    all.insert(all.end(), shared_lines.begin() + 1, shared_lines.end());
    const std::vector<uint8_t> program = realrom::basic_program(all);
    const std::vector<uint8_t> logger = realrom::fixture("dos_log.bin");

    realrom::run_t run{wd.path(), {"-8", disk.name}};
    if (true_drive) {
        run.defaults = {"-warp", "+sound", "-speed", "0"};
        run.args = {"-drive8type", disk.model, "-8", disk.name};
        std::ifstream in(realrom::rom_dir() / "dos1581", std::ios::binary);
        std::vector<uint8_t> rom((std::istreambuf_iterator<char>(in)), {});
        if (disk.model == "1581" && realrom::dos1581_mend(&rom)) {
            wd.put("dos1581", rom);
            run.args.insert(run.args.begin(), {"-dos1581", (wd / "dos1581").string()});
        }
    }
    realrom::step_t typed = realrom::wait_prompt(60);
    typed.what = "the prompt before RUN";
    typed.then = [program, logger](realrom::machine_t &m) {
        for (size_t i = 0; i < program.size(); i++) {
            m.poke(static_cast<uint16_t>(0x0801 + i), program[i]);
        }
        for (size_t i = 0; i < logger.size(); i++) {
            m.poke(static_cast<uint16_t>(0x033C + i), logger[i]);
        }
        m.poke(0xFB, 0x00);
        m.poke(0xFC, 0xC0);
        const uint16_t end = static_cast<uint16_t>(0x0801 + program.size());
        for (uint16_t ptr : {0x2D, 0x2F, 0x31}) {
            m.poke(ptr, end & 0xFF);
            m.poke(static_cast<uint16_t>(ptr + 1), end >> 8);
        }
        m.type("\x93RUN\r");
    };
    const realrom::step_t prompt = realrom::wait_prompt();
    const realrom::step_t finished = {"the program's end",
                                      [prompt](realrom::machine_t &m) { return m.step_frame > 2 && prompt.until(m); },
                                      nullptr, 200};
    run.steps = {typed, finished};
    run.seconds = 260;
    const realrom::result_t r = realrom::run(run);
    EXPECT_TRUE(r.done) << r;
    outcome_t out;
    out.done = r.done && r.screen.has("DONE");
    EXPECT_TRUE(out.done) << r;
    if (r.ram.size() == 0x10000) {
        const size_t end = r.ram[0xFB] | (r.ram[0xFC] << 8);
        out.log = log_lines(r.ram, end >= 0xC000 && end < 0xD000 ? end : 0xC000);
    }
    out.image = wd.get(disk.name);
    return out;
}

constexpr int track_sectors(int track)
{
    return track <= 17 ? 21 : track <= 24 ? 19 : track <= 30 ? 18 : 17;
}

// The blocks of a 35-track D64.
struct d64_t {
    const std::vector<uint8_t> &bytes;

    bool valid(int track, int sector) const
    {
        return track >= 1 && track <= 35 && sector >= 0 && sector < track_sectors(track);
    }
    const uint8_t *block(int track, int sector) const
    {
        size_t offset = 0;
        for (int t = 1; t < track; t++) {
            offset += 256 * static_cast<size_t>(track_sectors(t));
        }
        return bytes.data() + offset + 256 * static_cast<size_t>(sector);
    }
    // A linked chain: its blocks in order (at most 700: a loop ends it).
    std::vector<std::pair<int, int>> chain(int track, int sector) const
    {
        std::vector<std::pair<int, int>> out;
        while (valid(track, sector) && out.size() < 700) {
            out.emplace_back(track, sector);
            const uint8_t *b = block(track, sector);
            track = b[0];
            sector = b[1];
        }
        return out;
    }
};

std::string hex_range(const uint8_t *b, size_t from, size_t to)
{
    return realrom::hex_of(std::vector<uint8_t>(b + from, b + to));
}

// What a program or a user can rely on in a D64, without where the DOS put
// the blocks: the header, the BAM's count of free blocks (and whether it
// marks exactly the blocks that the directory and the files use), each
// directory entry without its block addresses, each file's data blocks in
// chain order and a relative file's side sectors with their addresses
// given as places in the chains.
std::string disk_contents(const std::vector<uint8_t> &bytes)
{
    if (bytes.size() != 174848) {
        return "size " + std::to_string(bytes.size());
    }
    const d64_t d{bytes};
    const uint8_t *bam = d.block(18, 0);
    std::string out = "header " + hex_range(bam, 0x90, 0xAB) + "\n";
    std::vector<std::vector<bool>> used(36);
    for (int t = 1; t <= 35; t++) {
        used[static_cast<size_t>(t)].assign(static_cast<size_t>(track_sectors(t)), false);
    }
    auto mark = [&used](const std::vector<std::pair<int, int>> &c) {
        for (const auto &[t, s] : c) {
            used[static_cast<size_t>(t)][static_cast<size_t>(s)] = true;
        }
    };
    used[18][0] = true;
    const std::vector<std::pair<int, int>> dir = d.chain(18, 1);
    mark(dir);
    for (const auto &[dt, ds] : dir) {
        const uint8_t *db = d.block(dt, ds);
        for (int i = 0; i < 8; i++) {
            const uint8_t *e = db + 32 * i;
            if (e[2] == 0) {
                continue;
            }
            out += "entry " + hex_range(e, 2, 3) + " " + hex_range(e, 5, 21) + " " + hex_range(e, 23, 24) + " " +
                   hex_range(e, 30, 32) + "\n";
            const std::vector<std::pair<int, int>> data = d.chain(e[3], e[4]);
            mark(data);
            for (size_t k = 0; k < data.size(); k++) {
                const uint8_t *b = d.block(data[k].first, data[k].second);
                out += " data " + std::to_string(k) + (b[0] == 0 ? " end " + hex_range(b, 1, 2) : "") + " " +
                       hex_range(b, 2, 256) + "\n";
            }
            if ((e[2] & 7) != 4) {
                continue;
            }
            const std::vector<std::pair<int, int>> side = d.chain(e[21], e[22]);
            mark(side);
            auto place = [](const std::vector<std::pair<int, int>> &c, int t, int s) {
                for (size_t k = 0; k < c.size(); k++) {
                    if (c[k] == std::make_pair(t, s)) {
                        return std::to_string(k);
                    }
                }
                return t == 0 && s == 0 ? std::string("-") : "?" + std::to_string(t) + "/" + std::to_string(s);
            };
            for (size_t k = 0; k < side.size(); k++) {
                const uint8_t *b = d.block(side[k].first, side[k].second);
                out += " side " + std::to_string(k) + (b[0] == 0 ? " end " + hex_range(b, 1, 2) : "") + " no " +
                       hex_range(b, 2, 4) + " group";
                for (int n = 0; n < 6; n++) {
                    out += " " + place(side, b[4 + 2 * n], b[5 + 2 * n]);
                }
                out += " blocks";
                for (int n = 0; n < 120; n++) {
                    if (b[16 + 2 * n] != 0 || b[17 + 2 * n] != 0) {
                        out += " " + place(data, b[16 + 2 * n], b[17 + 2 * n]);
                    }
                }
                out += "\n";
            }
        }
    }
    int free_blocks = 0;
    std::string wrong;
    for (int t = 1; t <= 35; t++) {
        const uint8_t *e = bam + 4 * t;
        int bits = 0;
        for (int s = 0; s < track_sectors(t); s++) {
            const bool free_bit = (e[1 + s / 8] >> (s % 8)) & 1;
            bits += free_bit;
            if (free_bit == used[static_cast<size_t>(t)][static_cast<size_t>(s)]) {
                wrong += " " + std::to_string(t) + "/" + std::to_string(s);
            }
        }
        if (bits != e[0]) {
            wrong += " count of track " + std::to_string(t);
        }
        free_blocks += t == 18 ? 0 : e[0];
    }
    out += std::to_string(free_blocks) + " blocks free" + (wrong.empty() ? "" : ", the BAM wrong at" + wrong) + "\n";
    return out;
}

// A fresh disk of cc1541's, with one small program on it.
disk_t fresh_disk(const std::string &name = "disk.d64", const std::string &model = "1541")
{
    realrom::workdir wd;
    wd.put("a.prg", {0x01, 0x08, 0x00, 0x00, 0x00});
    EXPECT_EQ(realrom::shell(wd.path(), "cc1541 -n 'audit' -i 'q7' -f 'prog' -w a.prg " + name + " >/dev/null"), 0);
    return {wd.get(name), name, model};
}

// The log with the one error text that the drive DOS has of its own: it
// names itself in 73.
std::string own_texts(const std::string &log)
{
    std::string out;
    size_t at = 0;
    while (at < log.size()) {
        size_t end = log.find('\n', at);
        end = end == std::string::npos ? log.size() : end + 1;
        std::string line = log.substr(at, end - at);
        at = end;
        const size_t kind = line.find(" E ");
        const size_t t = kind + 3;   // the text: "NN,TEXT,TT,SS"
        if (kind != std::string::npos && line.find_first_not_of("0123456789") == kind && line.size() > t + 4 &&
            line[t + 2] == ',') {
            if (line.compare(t, 3, "73,") == 0) {
                const size_t comma = line.find(',', t + 3);
                line.replace(t + 3, comma - t - 3, "(its name)");
            }
        }
        out += line;
    }
    return out;
}

void compare(const std::vector<std::string> &lines)
{
    const disk_t disk = fresh_disk();
    ASSERT_EQ(disk.bytes.size(), 174848u);
    const outcome_t virt = run_program(disk, lines, false);
    const outcome_t real = run_program(disk, lines, true);
    ASSERT_TRUE(real.done) << "what the program saw so far:\n" << real.log;
    EXPECT_EQ(own_texts(virt.log), own_texts(real.log));
    EXPECT_EQ(disk_contents(virt.image), disk_contents(real.image));
}

#define REQUIRE_TOOLS()                                                                                \
    do {                                                                                               \
        REALROM_REQUIRE_ROMS();                                                                        \
        if (realrom::shell(fs::temp_directory_path(), "cc1541 -h") < 0) {                              \
            GTEST_SKIP() << "cc1541 is missing";                                                       \
        }                                                                                              \
    } while (0)

// Relative files: a new file of 50-byte records, records written, read
// back and left alone, positions past the end (50, the file grows on the
// write), past the record's length and a record written past its end
// (51), one written again in its middle, the file opened again without
// and with its length, with a wrong length and as another file's type;
// PRINT# after PRINT# without a "P" (a record each), records read one
// after the other, "P" on a channel that holds no relative file (70), a
// record across a block boundary ("P" with the channel as 96 + 2). That
// record is written just before a CLOSE: the drive DOS loses its first
// part when the next "P" goes back into its first block, a fault of its
// own that the virtual drive does not copy.
TEST(RealRomVdriveDos, RelativeFilesAsTheDriveDos)
{
    REQUIRE_TOOLS();
    compare({
        "10 OPEN2,8,2,\"REL,L,\"+CHR$(50):SYSE",
        "20 PRINT#15,\"P\"+CHR$(2)+CHR$(1)+CHR$(0)+CHR$(1):SYSE",
        "30 PRINT#2,\"FIRST RECORD\":SYSE",
        "40 PRINT#15,\"P\"+CHR$(2)+CHR$(3)+CHR$(0)+CHR$(1):SYSE",
        "50 PRINT#2,\"THIRD\";:SYSE",
        "60 PRINT#15,\"P\"+CHR$(2)+CHR$(10)+CHR$(0)+CHR$(1):SYSE",
        "70 PRINT#2,\"TENTH\":SYSE",
        "80 PRINT#15,\"P\"+CHR$(2)+CHR$(1)+CHR$(0)+CHR$(1):SYSE:SYSR",
        "90 PRINT#15,\"P\"+CHR$(2)+CHR$(2)+CHR$(0)+CHR$(1):SYSE:SYSR",
        "100 PRINT#15,\"P\"+CHR$(2)+CHR$(3)+CHR$(0)+CHR$(1):SYSE:SYSR",
        "110 PRINT#15,\"P\"+CHR$(2)+CHR$(10)+CHR$(0)+CHR$(1):SYSE:SYSR",
        "120 PRINT#15,\"P\"+CHR$(2)+CHR$(11)+CHR$(0)+CHR$(1):SYSE:SYSR:SYSE",
        "130 PRINT#15,\"P\"+CHR$(2)+CHR$(1)+CHR$(0)+CHR$(7):SYSE:SYSR",
        "140 PRINT#15,\"P\"+CHR$(2)+CHR$(1)+CHR$(0)+CHR$(51):SYSE",
        "150 PRINT#15,\"P\"+CHR$(2)+CHR$(4)+CHR$(0)+CHR$(1):SYSE",
        "160 B$=\"0123456789\":PRINT#2,B$B$B$B$B$B$;:SYSE",
        "170 PRINT#15,\"P\"+CHR$(2)+CHR$(4)+CHR$(0)+CHR$(1):SYSE:SYSR",
        "176 PRINT#15,\"P\"+CHR$(2)+CHR$(1)+CHR$(0)+CHR$(3):PRINT#2,\"X\";:SYSE",
        "178 PRINT#15,\"P\"+CHR$(2)+CHR$(1)+CHR$(0)+CHR$(1):SYSE:SYSR",
        "180 CLOSE2:SYSE",
        "190 OPEN2,8,2,\"REL\":SYSE:SYSR",
        "200 PRINT#15,\"P\"+CHR$(2)+CHR$(3)+CHR$(0)+CHR$(1):SYSE:SYSR:CLOSE2",
        "210 OPEN2,8,2,\"REL,L,\"+CHR$(50):SYSE:CLOSE2",
        "220 OPEN2,8,2,\"REL,L,\"+CHR$(40):SYSE:CLOSE2",
        "230 OPEN2,8,2,\"PROG,L,\"+CHR$(40):SYSE:CLOSE2",
        "240 OPEN2,8,2,\"NONE\":SYSE:CLOSE2",
        "250 OPEN2,8,2,\"R3,L,\"+CHR$(20):SYSE",
        "260 PRINT#2,\"ONE\":SYSE:PRINT#2,\"TWO\":SYSE:PRINT#2,\"AB\"+CHR$(0)+\"C\";:SYSE",
        "270 PRINT#15,\"P\"+CHR$(2)+CHR$(0)+CHR$(0)+CHR$(0):SYSE:SYSR:SYSR:SYSR:SYSR",
        "280 PRINT#15,\"P\"+CHR$(3)+CHR$(1)+CHR$(0)+CHR$(1):SYSE:CLOSE2",
        "290 OPEN2,8,2,\"REL\":PRINT#15,\"P\"+CHR$(98)+CHR$(6)+CHR$(0)+CHR$(1):PRINT#2,B$B$B$B$:SYSE:CLOSE2",
        "300 OPEN2,8,2,\"REL\":PRINT#15,\"P\"+CHR$(2)+CHR$(6)+CHR$(0)+CHR$(1):SYSE:SYSR:CLOSE2",
    });
}

// Block, memory and user commands on a "#" buffer: the resets first (73),
// U1 and B-R of the BAM block, B-P, B-W and U2 of bytes written to the
// buffer, U1 after B-R (the whole block again), B-A of a free and of a
// taken block (65 with the next free one, on the directory track too, and
// 0/0 past the last one), B-F, blocks off the disk (66), a channel that is
// no buffer (70), M-R of the DOS ROM with what the channel gives after
// the bytes, M-R without a count byte (with and without the carriage
// return after it), with counts of 0, 1, 13, 255 and past the end of the
// address's page; a B-R block read past its end, bytes written and read across
// the buffer's end, B-R of blocks whose byte 0 is 0 and 1, B-W from
// positions 0, 1, 2 and after the buffer's end, UA and UB, B-F of a free
// block, and the parameters with ':' and ','. (The drive DOS does not
// keep B-A and B-F over an I or a UJ: the blocks' tracks come back all
// taken. The program sends neither after them.)
TEST(RealRomVdriveDos, BlockMemoryAndUserCommandsAsTheDriveDos)
{
    REQUIRE_TOOLS();
    compare({
        "10 PRINT#15,\"UI\":FORD=1TO300:NEXT:SYSE",
        "12 PRINT#15,\"UJ\":FORD=1TO2000:NEXT:SYSE",
        "14 PRINT#15,\"U0\":SYSE",
        "16 OPEN2,8,2,\"#\":SYSE",
        "20 PRINT#15,\"U1 2 0 18 0\":SYSE:SYSR",
        "30 PRINT#15,\"B-R 2 0 18 0\":SYSE:SYSR",
        "40 PRINT#15,\"B-P 2 2\":SYSE:SYSR",
        "50 PRINT#15,\"B-P 2 0\":PRINT#2,\"HELLO BLOCK\";:SYSE",
        "60 PRINT#15,\"B-W 2 0 2 0\":SYSE",
        "70 PRINT#15,\"U2 2 0 2 1\":SYSE",
        "80 PRINT#15,\"B-A 0 1 0\":SYSE",
        "90 PRINT#15,\"B-A 0 2 0\":SYSE:PRINT#15,\"B-A 0 2 0\":SYSE",
        "100 PRINT#15,\"B-A 0 18 0\":SYSE",
        "110 PRINT#15,\"B-F 0 2 0\":SYSE",
        "120 PRINT#15,\"B-A 0 36 0\":SYSE",
        "130 PRINT#15,\"B-R 2 0 36 0\":SYSE",
        "140 PRINT#15,\"B-R 3 0 18 0\":SYSE",
        "150 PRINT#15,\"B-A 0 2 1\":SYSE:PRINT#15,\"B-A 0 2 1\":SYSE",
        "160 PRINT#15,\"U1 2 0 2 0\":SYSE:SYSR",
        "170 PRINT#15,\"B-R 2 0 2 1\":SYSE:SYSR",
        "180 PRINT#15,\"B-A 0 17 0\":SYSE",
        "185 PRINT#15,\"B-A 0 17 20\":SYSE:PRINT#15,\"B-A 0 17 20\":SYSE",
        "186 PRINT#15,\"B-A 0 35 16\":SYSE:PRINT#15,\"B-A 0 35 16\":SYSE",
        "190 PRINT#15,\"M-R\"+CHR$(254)+CHR$(255)+CHR$(2):POKE2,5:SYSM",
        "192 A$=\"M-R\"+CHR$(0)+CHR$(224):PRINT#15,A$:SYSE:PRINT#15,A$;:SYSE:PRINT#15,A$+CHR$(0):SYSE",
        "194 PRINT#15,A$+CHR$(1):SYSE:PRINT#15,A$+CHR$(13):SYSE:PRINT#15,A$+CHR$(255):SYSE",
        "196 PRINT#15,\"M-R\"+CHR$(240)+CHR$(224)+CHR$(32):SYSE",
        "200 PRINT#15,\"B-P 5 0\":SYSE",
        "210 PRINT#15,\"B-R 2 0 18 0\":SYSE:POKE2,25:SYSB",
        "220 PRINT#15,\"B-P 2 250\":PRINT#2,\"ABCDEFGHIJ\";:PRINT#15,\"B-P 2 250\":POKE2,12:SYSB",
        "230 PRINT#15,\"B-P 2 0\":PRINT#2,CHR$(0);:PRINT#15,\"U2 2 0 2 5\":SYSE",
        "240 PRINT#15,\"B-R 2 0 2 5\":SYSE:POKE2,3:SYSB",
        "250 PRINT#15,\"B-P 2 0\":PRINT#2,CHR$(1);:PRINT#15,\"U2 2 0 2 5\":SYSE",
        "260 PRINT#15,\"B-R 2 0 2 5\":SYSE:POKE2,3:SYSB",
        "270 PRINT#15,\"B-P 2 0\":PRINT#15,\"B-W 2 0 3 0\":SYSE",
        "280 PRINT#15,\"B-P 2 1\":PRINT#15,\"B-W 2 0 3 1\":SYSE",
        "290 PRINT#15,\"B-P 2 2\":PRINT#15,\"B-W 2 0 3 2\":SYSE",
        "300 PRINT#15,\"B-P 2 255\":PRINT#2,\"A\";:PRINT#15,\"B-W 2 0 3 3\":SYSE",
        "310 PRINT#15,\"UA 2 0 3 3\":SYSE:POKE2,3:SYSB:PRINT#15,\"UB 2 0 3 4\":SYSE",
        "320 PRINT#15,\"B-F 0 3 5\":SYSE:PRINT#15,\"B-A 0 1 21\":SYSE:PRINT#15,\"B-F 0 40 1\":SYSE",
        "330 PRINT#15,\"B-R 2 0 3 2\":SYSE:PRINT#2,\"XY\";:PRINT#15,\"B-W 2 0 3 6\":SYSE",
        "340 PRINT#15,\"U1:2,0,3,6\":SYSE:POKE2,4:SYSB",
    });
}

// B-A on a D71 (the 1571 switched to its double-sided mode) and a D81:
// the next free block above a taken one runs on across the second side
// and over the directory tracks as on the 1541, up to 0/0 past the last.
// What the program saw is compared; the disks are not D64s.
TEST(RealRomVdriveDos, BlockAllocateOnA1571AndA1581AsTheirDos)
{
    REQUIRE_TOOLS();
    if (!fs::exists(realrom::rom_dir() / "dos1571") || !fs::exists(realrom::rom_dir() / "dos1581")) {
        GTEST_SKIP() << "dos1571 or dos1581 is missing from the ROM folder";
    }
    const std::vector<std::string> lines = {
        "5 PRINT#15,\"U0>M1\":PRINT#15,\"I\":SYSE",
        "10 PRINT#15,\"B-A 0 1 0\":SYSE:PRINT#15,\"B-A 0 18 0\":SYSE:PRINT#15,\"B-A 0 40 0\":SYSE",
        "20 PRINT#15,\"B-A 0 35 16\":SYSE:PRINT#15,\"B-A 0 35 16\":SYSE",
        "30 PRINT#15,\"B-A 0 52 18\":SYSE:PRINT#15,\"B-A 0 52 18\":SYSE:PRINT#15,\"B-A 0 53 0\":SYSE",
        "40 PRINT#15,\"B-A 0 70 16\":SYSE:PRINT#15,\"B-A 0 70 16\":SYSE:PRINT#15,\"B-A 0 71 0\":SYSE",
        "50 PRINT#15,\"B-A 0 39 39\":SYSE:PRINT#15,\"B-A 0 39 39\":SYSE",
        "60 PRINT#15,\"B-A 0 80 39\":SYSE:PRINT#15,\"B-A 0 80 39\":SYSE:PRINT#15,\"B-A 0 81 0\":SYSE",
    };
    for (const disk_t &disk : {fresh_disk("disk.d71", "1571"), fresh_disk("disk.d81", "1581")}) {
        SCOPED_TRACE(disk.name);
        const outcome_t virt = run_program(disk, lines, false);
        const outcome_t real = run_program(disk, lines, true);
        ASSERT_TRUE(real.done) << "what the program saw so far:\n" << real.log;
        EXPECT_EQ(own_texts(virt.log), own_texts(real.log));
    }
}

} // namespace
