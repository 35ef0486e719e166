// Transparent access to compressed files and archives: gzip through zlib
// (round trip, level 9 write-back, refusal of corrupt data, failed
// write-back), and the external tools, played by fake scripts first on
// PATH that print canned listings and record their arguments.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "core/archdep.h"
#include "core/archive.h"
#include "core/lib.h"
#include "core/zfile.h"
#include "support/file_size_limit.h"
#include "support/gzip_bomb.h"
#include "support/temp_dir.h"

namespace {

using bytes = std::vector<uint8_t>;

// A file that cannot be opened reads as empty. The log of tool calls relies on this: no log file
// means that no tool ran.
bytes read_all(const std::string &p)
{
    bytes out;
    FILE *f = fopen(p.c_str(), "rb");
    if (f == nullptr) {
        return out;
    }
    int c;
    while ((c = getc(f)) != EOF) {
        out.push_back(static_cast<uint8_t>(c));
    }
    fclose(f);
    return out;
}

// Reads from the current position to the end and leaves the stream open; closing it stays with the
// caller, since the tests check what the close returns.
bytes read_stream(FILE *f)
{
    bytes out;
    int c;
    while ((c = getc(f)) != EOF) {
        out.push_back(static_cast<uint8_t>(c));
    }
    return out;
}

void write_all(const std::string &p, const bytes &data)
{
    FILE *f = fopen(p.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // An empty vector may have a null data pointer, so fwrite is skipped and an empty file
    // remains.
    if (!data.empty()) {
        fwrite(data.data(), 1, data.size(), f);
    }
    fclose(f);
}

void write_text(const std::string &p, const std::string &text)
{
    write_all(p, bytes(text.begin(), text.end()));
}

bytes as_bytes(const std::string &s)
{
    return bytes(s.begin(), s.end());
}

// Compresses in one deflate call, which can finish at once because the output buffer is sized for
// the worst case. The packed size is read from the stream state before deflateEnd releases it.
bytes gzip_bytes(const bytes &data, int level)
{
    // compressBound reckons with zlib's own short wrapper; the 32 extra bytes leave room for the
    // larger gzip header and trailer.
    uLong bound = compressBound(static_cast<uLong>(data.size())) + 32;
    bytes out(bound);
    z_stream z{};
    // 15 is the largest window, and adding 16 asks zlib for a gzip wrapper in place of its own.
    deflateInit2(&z, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    z.next_in = const_cast<Bytef *>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Unpacks with zlib directly, so a written file is checked without going through zfile. gzread
// hands a file without the gzip signature through unchanged, which is why a caller that must know
// it is packed looks at the first bytes too.
bytes gunzip_file(const std::string &p)
{
    bytes out;
    gzFile gz = gzopen(p.c_str(), "rb");
    if (gz == nullptr) {
        return out;
    }
    uint8_t buf[4096];
    int n;
    // Ends on 0 at the end of the data and on the negative value that reports an error; what was
    // read until then is returned.
    while ((n = gzread(gz, buf, sizeof buf)) > 0) {
        out.insert(out.end(), buf, buf + n);
    }
    gzclose(gz);
    return out;
}

// Image-like data: compressible but not trivial.
bytes image_data(size_t n)
{
    bytes b(n);
    for (size_t i = 0; i < n; i++) {
        // Each run of 256 bytes holds its block number, with every seventh offset disturbed.
        // Offset 1000 gives 1000 / 256 = 3; offset 1001 is a multiple of 7 and gives the low byte
        // of 3 ^ 1001, 0xea.
        b[i] = static_cast<uint8_t>((i / 256) ^ (i % 7 == 0 ? i : 0));
    }
    return b;
}

// A generator with a fixed seed, so each run gets the same bytes. Bits 16 to 23 are taken because
// the lowest bits of such a generator repeat quickly. Seed 7 gives 0x6c as the first byte.
bytes random_data(size_t n, uint32_t seed)
{
    bytes b(n);
    for (size_t i = 0; i < n; i++) {
        seed = seed * 1103515245u + 12345u;
        b[i] = static_cast<uint8_t>(seed >> 16);
    }
    return b;
}

// Names come in the order readdir gives them, unsorted, so the result is fit for comparing with an
// empty list or a single name. A directory that cannot be opened also gives an empty list.
std::vector<std::string> list_dir(const std::string &dir)
{
    std::vector<std::string> names;
    DIR *d = opendir(dir.c_str());
    if (d == nullptr) {
        return names;
    }
    while (dirent *e = readdir(d)) {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) {
            names.push_back(e->d_name);
        }
    }
    closedir(d);
    return names;
}

// One fake for every external tool: it logs its name and arguments, fails
// when <tool>.fail exists, and prints <tool>.listing for a list option or
// <tool>.content otherwise. The disk-image tool writes its output file.
const char fake_tool[] = R"(#!/bin/sh
prog=${0##*/}
d=${0%/*}
{ printf '%s' "$prog"; for a in "$@"; do printf ' [%s]' "$a"; done; printf '\n'; } >> "$d/argv.log"
[ -f "$d/$prog.fail" ] && exit 1
case "$prog:$1" in
  bzip2:-c) printf 'BZh'; cat "$2" ;;
  telkdisk:-zcreate) cat "$d/telkdisk.content" > "$2" ;;
  telkdisk:-format) cat "$d/telkdisk.content" > "$4" ;;
  *:-l|*:lv|*:-tf|*:-ztf|*:lf1q) cat "$d/$prog.listing" ;;
  *) cat "$d/$prog.content" ;;
esac
)";

// Gives each test a directory of its own, with the fake programs in tools and the files to open in
// data. A test steers a program by writing its .listing, .content or .fail file beside it, opens
// something through zfile, and then reads the call log to see which program ran with which
// arguments.
class ZfileTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.made());
        dir = tmp.path();
        tools = dir + "/tools";
        data = dir + "/data";
        ASSERT_EQ(mkdir(tools.c_str(), 0700), 0);
        ASSERT_EQ(mkdir(data.c_str(), 0700), 0);
        for (const char *t : {"unzip", "lha", "gtar", "tar", "zoo", "bzip2", "telkdisk", "telktzx"}) {
            std::string p = tools + "/" + t;
            // The same script serves for each program: it takes its name and its directory from
            // the path it was started by, and finds its files there.
            write_text(p, fake_tool);
            // The file was created without execute permission, and the search along PATH needs it.
            chmod(p.c_str(), 0700);
        }
        // Listings nobody asked for are empty; gtar steps aside for tar.
        for (const char *t : {"unzip", "lha", "gtar", "tar", "zoo"}) {
            write_text(tools + "/" + t + ".listing", "");
        }
        write_text(tools + "/gtar.fail", "");
        const char *old = getenv("PATH");
        old_path = old != nullptr ? old : "";
        // The fakes come first and so hide installed programs of the same name. The old path must
        // stay behind them, because the scripts themselves call cat.
        setenv("PATH", (tools + ":" + old_path).c_str(), 1);
    }
    void TearDown() override
    {
        // The order matters. zfile has to finish before leftovers are looked for, and the look
        // must come before archdep_shutdown, as a directory already removed would also list as
        // empty.
        zfile_shutdown();
        setenv("PATH", old_path.c_str(), 1);
        EXPECT_TRUE(list_dir(archdep_temp_directory()).empty()) << "temporary files left behind";
        archdep_shutdown();  // removes the private temporary directory
    }
    // Builds a path in the data directory; nothing is created.
    std::string file(const std::string &name) const { return data + "/" + name; }
    // One line for each program run, with every argument in brackets, such as "tar [-ztf]
    // [/path/disk.tgz]". The brackets show where an argument begins and ends even when it holds
    // blanks.
    std::string calls() const
    {
        bytes b = read_all(tools + "/argv.log");
        return std::string(b.begin(), b.end());
    }
    test_support::temp_dir tmp{"zfile"};
    std::string dir, tools, data, old_path;
};

TEST_F(ZfileTest, GzipRoundTrip)
{
    const bytes image = image_data(174848);
    std::string p = file("game.d64.gz");
    // Packed at level 1 on purpose: zlib marks that in the header differently from level 9, so the
    // mark checked further down can come only from the rewrite.
    write_all(p, gzip_bytes(image, 1));
    // An unusual mode, so that a rewrite that fell back to the default permissions would be
    // noticed.
    chmod(p.c_str(), 0640);
    const bytes packed = read_all(p);

    FILE *f = zfile_fopen(p.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_stream(f), image);
    EXPECT_EQ(zfile_fclose(f), 0);
    EXPECT_EQ(read_all(p), packed);  // reading never writes back

    f = zfile_fopen(p.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fseek(f, 1000, SEEK_SET), 0);
    // The image holds 3 at offset 1000, so 0xee is a real change.
    fputc(0xee, f);
    EXPECT_EQ(zfile_fclose(f), 0);

    bytes changed = image;
    changed[1000] = 0xee;
    bytes rebuilt = read_all(p);
    ASSERT_GT(rebuilt.size(), 10u);
    // The signature is checked by itself, because gunzip_file would also accept a file written
    // back unpacked.
    EXPECT_EQ(rebuilt[0], 0x1f);
    EXPECT_EQ(rebuilt[1], 0x8b);
    EXPECT_EQ(rebuilt[8], 2);  // XFL: written at the strongest level
    EXPECT_EQ(gunzip_file(p), changed);
    struct stat st;
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(list_dir(data), std::vector<std::string>{"game.d64.gz"});  // no "~" backup left
    EXPECT_TRUE(calls().empty());  // zlib needs no external program
}

TEST_F(ZfileTest, CorruptGzipIsRefusedAndTheOriginalKept)
{
    const bytes good = gzip_bytes(image_data(20000), 9);
    // Works on a copy, so every case starts from the same good file. The XOR with a nonzero value
    // is certain to change the byte.
    auto flipped = [&](size_t at) {
        bytes b = good;
        b[at] ^= 0x55;
        return b;
    };
    // A gzip file ends in 8 bytes, the CRC and then the length, 4 bytes each. So size - 6 falls
    // within the CRC and size - 2 within the length, while the packed data stays intact. The first
    // case keeps just the 10 fixed header bytes.
    struct {
        const char *what;
        bytes file;
    } cases[] = {
        {"header only", bytes(good.begin(), good.begin() + 10)},
        {"cut in half", bytes(good.begin(), good.begin() + static_cast<long>(good.size() / 2))},
        {"no trailer", bytes(good.begin(), good.end() - 8)},
        {"last byte missing", bytes(good.begin(), good.end() - 1)},
        {"crc wrong", flipped(good.size() - 6)},
        {"length wrong", flipped(good.size() - 2)},
    };
    std::string p = file("disk.d64.gz");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        write_all(p, c.file);
        // Both modes must refuse. A damaged file opened for writing could otherwise be replaced by
        // a partial image at close.
        for (const char *mode : {"rb", "r+b"}) {
            errno = 0;
            FILE *f = zfile_fopen(p.c_str(), mode);
            EXPECT_EQ(f, nullptr) << mode;
            EXPECT_EQ(errno, EIO);
            // Should a case fail, its stream is closed so that it does not disturb the cases after
            // it.
            if (f != nullptr) {
                zfile_fclose(f);
            }
        }
        EXPECT_EQ(read_all(p), c.file);
        EXPECT_EQ(list_dir(data), std::vector<std::string>{"disk.d64.gz"});
    }
}

TEST_F(ZfileTest, FailedWriteBackRestoresTheSourceAndCanBeRetried)
{
    // Data that compressed well might fit into the 4096 bytes allowed below, and the write-back
    // would then succeed.
    const bytes image = random_data(64 * 1024, 7);  // does not compress below the limit
    std::string p = file("big.d64.gz");
    write_all(p, gzip_bytes(image, 1));
    const bytes packed = read_all(p);

    FILE *f = zfile_fopen(p.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    // The first byte is 0x6c for this seed, so writing 0 changes the image.
    fputc(0x00, f);

    int rc;
    {
        // The limit lives in this block alone. It has to be gone before the retry, which writes
        // the full 64 KB or so.
        test_support::file_size_limit limit(4096);
        ASSERT_TRUE(limit.set());
        rc = zfile_fclose(f);
    }

    EXPECT_EQ(rc, -1);
    // The packed file must be back byte for byte, under its own name and with no helper file
    // beside it.
    EXPECT_EQ(read_all(p), packed);
    EXPECT_EQ(list_dir(data), std::vector<std::string>{"big.d64.gz"});

    // The stream is still open and holds the change: closing again retries.
    EXPECT_EQ(zfile_fclose(f), 0);
    bytes changed = image;
    changed[0] = 0x00;
    EXPECT_EQ(gunzip_file(p), changed);
    EXPECT_EQ(list_dir(data), std::vector<std::string>{"big.d64.gz"});
}

TEST_F(ZfileTest, PlainFilesAndForeignStreams)
{
    std::string p = file("plain.d64");
    write_text(p, "PLAIN");
    FILE *f = zfile_fopen(p.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_stream(f), as_bytes("PLAIN"));
    EXPECT_EQ(zfile_fclose(f), 0);

    // A name that looks compressed but is not is read as it is.
    std::string fake_gz = file("notpacked.gz");
    // The name suggests gzip but the content lacks the signature, so the content decides.
    write_text(fake_gz, "NOT GZIP");
    f = zfile_fopen(fake_gz.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_stream(f), as_bytes("NOT GZIP"));
    EXPECT_EQ(zfile_fclose(f), 0);

    // Streams zfile did not open are simply closed.
    f = fopen(p.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(zfile_fclose(f), 0);

    EXPECT_EQ(zfile_fopen(file("missing.d64").c_str(), "rb"), nullptr);
    EXPECT_EQ(zfile_fopen(file("missing.d64").c_str(), "r+b"), nullptr);
    EXPECT_EQ(zfile_fopen("", "rb"), nullptr);
    // A null name gives a null stream, as a missing file does.
    EXPECT_EQ(zfile_fopen(nullptr, "rb"), nullptr);
}

TEST_F(ZfileTest, CloseActionRemovesTheSource)
{
    std::string p = file("import.d64");
    write_text(p, "IMAGE");
    FILE *f = zfile_fopen(p.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(zfile_set_close_action(p.c_str(), ZFILE_DELETE, "Disk image unit #8 imported from snapshot"), 0);
    // The action is tied to a file that is open at the moment, found by its name; a name that is
    // not open is reported with -1.
    EXPECT_EQ(zfile_set_close_action(file("other.d64").c_str(), ZFILE_DELETE, nullptr), -1);
    // Registering the action removed nothing yet; the file goes when the stream is closed.
    EXPECT_EQ(zfile_fclose(f), 0);
    EXPECT_TRUE(list_dir(data).empty());
}

// The extraction calls of a log: lines whose second word is an extract
// option of the archivers.
std::vector<std::string> extract_calls(const std::string &log)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find('\n', start);
        // Without a final newline, end is npos and substr takes the rest of the text. The step at
        // the bottom then sets start to the log's size, which ends the loop.
        std::string line = log.substr(start, end - start);
        // The blanks and brackets make each option match as a whole argument, so a list call such
        // as "[-tf]" is not counted. In order they belong to unzip, lha, tar, tar with gzip, and
        // zoo.
        for (const char *opt : {" [-p] ", " [pq] ", " [-xOf] ", " [-zxOf] ", " [xpq] "}) {
            if (line.find(opt) != std::string::npos) {
                out.push_back(line);
            }
        }
        start = end == std::string::npos ? log.size() : end + 1;
    }
    return out;
}

TEST_F(ZfileTest, ArchiveMembersAreExtractedSafely)
{
    // Shaped like unzip's own output. The text file comes first, so a member must be picked by its
    // kind and not by position, and the brackets in the second name are pattern characters to
    // unzip.
    const std::string unzip_listing =
        "Archive:  /somewhere/names/disk.zip\n"
        "  Length      Date    Time    Name\n"
        "---------  ---------- -----   ----\n"
        "      512  2020-01-01 12:00   readme.txt\n"
        "   174848  2020-01-01 12:00   game[1].d64\n"
        "---------                     -------\n"
        "   175360                     2 files\n";
    // The @ in an expected call stands for the archive's path, which is known only at run time.
    // Where the listing holds "a.d64.t64.txt", the name is cut after the last known extension and
    // tar is asked for "a.d64.t64". The names starting with a dash are ones the archivers could
    // take for options.
    struct {
        const char *what;
        const char *archive;
        const char *tool;
        std::string listing;
        std::string expected_call;  // "" when nothing may be extracted
    } cases[] = {
        {"unzip column and escaped wildcards", "disk.zip", "unzip", unzip_listing,
         "unzip [-p] [@] [game\\[1\\].d64]"},
        {"capital extension", "DISK.ZIP", "unzip", unzip_listing, "unzip [-p] [@] [game\\[1\\].d64]"},
        {"tar gets -- before the name", "disk.tar", "tar", "docs/readme\ngames/Game One.D64\n",
         "tar [-xOf] [@] [--] [games/Game One.D64]"},
        {"tgz", "disk.tgz", "tar", "x.prg\n", "tar [-zxOf] [@] [--] [x.prg]"},
        {"longest prefix ending in an extension", "disk.tar", "tar", "a.d64.t64.txt\n",
         "tar [-xOf] [@] [--] [a.d64.t64]"},
        {"zipcode set in four parts", "set.tar", "tar", "readme\n1!game\n",
         "tar [-xOf] [@] [--] [1!game] [2!game] [3!game] [4!game]"},
        {"lha", "disk.lzh", "lha", "game.t64\n", "lha [pq] [@] [game.t64]"},
        {"zoo", "disk.zoo", "zoo", "tape.tap\n", "zoo [xpq] [@] [tape.tap]"},
        {"option-like name", "disk.tar", "tar", "-x.d64\n", ""},
        {"long option name", "disk.tar", "tar", "--to-command=sh -c 'touch pwned' x.d64\n", ""},
        {"option-like name for unzip", "disk.zip", "unzip",
         "  Length      Date    Time    Name\n      512  2020-01-01 12:00   -d.d64\n", ""},
        {"control character", "disk.tar", "tar", "bad\033[2J.d64\n", ""},
        {"wildcard lha cannot escape", "disk.lha", "lha", "x*.d64\n", ""},
        {"no image in the listing", "disk.tar", "tar", "readme.txt\nsource.asm\n", ""},
        // unzip would read the archive's own name as a pattern.
        {"wildcard in a zip's name", "disk[1].zip", "unzip", unzip_listing, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with an empty log, so the calls counted below are its own.
        unlink((tools + "/argv.log").c_str());
        write_text(tools + "/" + c.tool + ".listing", c.listing);
        // Differs from the archive's bytes, so the text read back tells whether the member or the
        // file itself was opened.
        write_text(tools + "/" + c.tool + ".content", "EXTRACTED");
        std::string p = file(c.archive);
        write_text(p, "ARCHIVE BYTES");

        FILE *f = zfile_fopen(p.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        bytes got = read_stream(f);
        EXPECT_EQ(zfile_fclose(f), 0);
        unlink(p.c_str());
        // Emptied again, so that no later case can find a member in this one's listing.
        write_text(tools + "/" + c.tool + ".listing", "");

        std::string log = calls();
        std::vector<std::string> extracted = extract_calls(log);
        // A member name that is refused is no error for the caller: the archive opens as a plain
        // file and no extraction is tried.
        if (c.expected_call.empty()) {
            EXPECT_TRUE(extracted.empty()) << log;
            EXPECT_EQ(got, as_bytes("ARCHIVE BYTES"));  // opened as the file itself
        } else {
            std::string expected = c.expected_call;
            // Replaces the first @ and no other, which is enough as each expected call names its
            // archive once.
            expected.replace(expected.find('@'), 1, p);
            // One call even for a zipcode set, whose four parts are named together on a single
            // command line.
            ASSERT_EQ(extracted.size(), 1u) << log;
            EXPECT_EQ(extracted[0], expected);
            EXPECT_EQ(got, as_bytes("EXTRACTED"));
        }
        // Whatever the listing said, no argument ever started like an
        // option other than the tools' own.
        for (const char *bad : {"[-x.d64]", "[--to-command", "[-d.d64]"}) {
            // Searched in the whole log, list calls included, not just in the extraction calls.
            EXPECT_EQ(log.find(bad), std::string::npos) << log;
        }
        EXPECT_TRUE(list_dir(data).empty());
    }
    // One of the listed names carries a shell command that would create this file. Both the data
    // directory and the working directory are looked at, as either could be where a command runs.
    EXPECT_EQ(access((data + "/pwned").c_str(), F_OK), -1);
    EXPECT_EQ(access("pwned", F_OK), -1);
}

TEST_F(ZfileTest, ArchivesCannotBeOpenedForWriting)
{
    // The listing does offer an image, so the refusal comes from the mode and not from a lack of
    // members.
    write_text(tools + "/tar.listing", "game.d64\n");
    std::string p = file("disk.tar");
    write_text(p, "ARCHIVE");
    errno = 0;
    EXPECT_EQ(zfile_fopen(p.c_str(), "r+b"), nullptr);
    EXPECT_EQ(errno, EACCES);
    // The refusal must come before anything is extracted.
    EXPECT_TRUE(extract_calls(calls()).empty());
}

TEST_F(ZfileTest, TgzThatTarCannotListIsStillGzip)
{
    // SetUp already makes gtar fail, so now neither program can list the archive and the gzip
    // decoder is left to take the file.
    write_text(tools + "/tar.fail", "");
    std::string p = file("disk.tgz");
    write_all(p, gzip_bytes(as_bytes("UNPACKED TAR"), 6));
    FILE *f = zfile_fopen(p.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_stream(f), as_bytes("UNPACKED TAR"));
    EXPECT_EQ(zfile_fclose(f), 0);
    std::string log = calls();
    // Shows that tar was asked first; without this check a .tgz sent straight to gzip would pass
    // as well.
    EXPECT_NE(log.find("tar [-ztf] [" + p + "]"), std::string::npos) << log;
}

TEST_F(ZfileTest, Bzip2ThroughTheExternalProgram)
{
    // Printed for the unpacking call: the script matches "-c" exactly, so "-cd" falls through to
    // its last branch, which prints this file.
    write_text(tools + "/bzip2.content", "BUNZIPPED");
    std::string p = file("disk.d64.bz2");
    write_text(p, "BZh-original");

    FILE *f = zfile_fopen(p.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_stream(f), as_bytes("BUNZIPPED"));
    // C requires a reposition between reading and writing on one stream. It also puts the write on
    // the first byte, turning BUNZIPPED into bUNZIPPED.
    ASSERT_EQ(fseek(f, 0, SEEK_SET), 0);
    fputc('b', f);
    EXPECT_EQ(zfile_fclose(f), 0);

    std::string log = calls();
    EXPECT_NE(log.find("bzip2 [-cd] [" + p + "]\n"), std::string::npos) << log;
    // The packing call is checked just up to its option, because its input is a file whose name
    // the test does not know.
    EXPECT_NE(log.find("bzip2 [-c] ["), std::string::npos) << log;
    EXPECT_EQ(read_all(p), as_bytes("BZhbUNZIPPED"));  // the fake "compresses" by prefixing
    EXPECT_EQ(list_dir(data), std::vector<std::string>{"disk.d64.bz2"});

    // A failing bzip2 leaves the file to be opened as it is.
    write_text(tools + "/bzip2.fail", "");
    f = zfile_fopen(p.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_stream(f), as_bytes("BZhbUNZIPPED"));
    EXPECT_EQ(zfile_fclose(f), 0);
}

// Four leading bytes and then twenty records of three bytes, with the sector number in the middle.
// The flag chooses between numbers that are all different and numbers that repeat.
bytes zipcode_first_file(bool distinct)
{
    bytes b = {0xfe, 0x03, 'I', 'D'};
    for (int s = 0; s < 20; s++) {
        // 11 and 21 share no factor, so the first form gives 0, 11, 1, 12, 2 and so on, twenty
        // different numbers from 0 to 20. The second form runs through 0 to 9 twice.
        int number = distinct ? (s * 11) % 21 : s % 10;
        bytes sec = {0x41, static_cast<uint8_t>(number), 0x00};
        b.insert(b.end(), sec.begin(), sec.end());
    }
    return b;
}

// A fixed start, then the given line without its NUL, closed by 0x0d. The cases vary the line to
// offer a count, a count of zero, or no number.
bytes lynx_file(const char *count_line)
{
    bytes b = {0x01, 0x08, 0x5b, 0x08, 0x0a, 0x00, 0x97, '5', '3', 0x00, 0x00, 0x00, 0x0d};
    for (const char *p = count_line; *p != '\0'; p++) {
        b.push_back(static_cast<uint8_t>(*p));
    }
    b.push_back(0x0d);
    return b;
}

TEST_F(ZfileTest, DiskToolForZipcodeLynxAndTzx)
{
    // The fake telkdisk copies this into the output file named among its arguments, while telktzx
    // prints its content to stdout. Between them the cases cover both ways a result can come back.
    write_text(tools + "/telkdisk.content", "DISK IMAGE");
    write_text(tools + "/telktzx.content", "TAP IMAGE");
    // A case without an expected call must leave the log empty and read back its own contents, so
    // its last field is not used. These are the near misses: the name fits, but the content fails
    // the check made before any program is run.
    struct {
        const char *what;
        const char *name;
        bytes contents;
        const char *expected_call;  // prefix of the logged call, "" for none
        const char *expected;
    } cases[] = {
        {"zipcode set", "1!game", zipcode_first_file(true), "telkdisk [-zcreate] [", "DISK IMAGE"},
        {"zipcode sectors repeat", "1!other", zipcode_first_file(false), "", nullptr},
        {"lynx", "games.lnx", lynx_file(" 2  *LYNX XII  BY WILL CORLEY"),
         "telkdisk [-format] [lynximage,00] [km4] [", "DISK IMAGE"},
        {"lynx with no directory", "empty.lnx", lynx_file(" 0  *LYNX"), "", nullptr},
        {"lynx line without a number", "text.lnx", lynx_file("LYNX"), "", nullptr},
        {"tzx", "tape.tzx", as_bytes("ZXTape!"), "telktzx [", "TAP IMAGE"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        unlink((tools + "/argv.log").c_str());
        std::string p = file(c.name);
        write_all(p, c.contents);
        FILE *f = zfile_fopen(p.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        bytes got = read_stream(f);
        EXPECT_EQ(zfile_fclose(f), 0);
        std::string log = calls();
        if (*c.expected_call == '\0') {
            EXPECT_TRUE(log.empty()) << log;
            EXPECT_EQ(got, c.contents);
        } else {
            // Compared as a prefix, because the next argument is an output path that the test
            // cannot know.
            EXPECT_EQ(log.rfind(c.expected_call, 0), 0u) << log;
            // The brackets make this a test for the source path as a complete argument, wherever
            // it stands in the call.
            EXPECT_NE(log.find("[" + p + "]"), std::string::npos) << log;
            EXPECT_EQ(got, as_bytes(c.expected));
        }
        // Packed forms cannot be written back.
        if (*c.expected_call != '\0') {
            // Reset, so that EACCES is known to come from this open.
            errno = 0;
            EXPECT_EQ(zfile_fopen(p.c_str(), "r+b"), nullptr);
            EXPECT_EQ(errno, EACCES);
        }
        unlink(p.c_str());
    }
}

TEST_F(ZfileTest, GzipBombIsRefusedAtTheLimit)
{
    std::string p = file("bomb.d64.gz");
    ASSERT_TRUE(test_support::write_gzip_bomb(p, 80));
    const bytes packed = read_all(p);
    // Confirms that the packed file is tiny: 80 MB of content in under 100 KB. The file's size
    // alone could not have given the expansion away.
    ASSERT_LT(packed.size(), 100u * 1024);
    // The refusal has to tell the user why, so the log line is captured and searched for the
    // limit.
    testing::internal::CaptureStdout();
    errno = 0;
    FILE *f = zfile_fopen(p.c_str(), "rb");
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(errno, EIO);
    EXPECT_NE(log.find("expands to more than 64 MB"), std::string::npos) << log;
    EXPECT_EQ(read_all(p), packed);
    EXPECT_TRUE(list_dir(archdep_temp_directory()).empty());

    // Just below the limit it is an image like any other.
    zfile_set_expanded_limit(80LL << 20);
    f = zfile_fopen(p.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // Seeking to the end gives the unpacked size without reading 80 MB through the stream.
    EXPECT_EQ(fseek(f, 0, SEEK_END), 0);
    EXPECT_EQ(ftell(f), 80L << 20);
    EXPECT_EQ(zfile_fclose(f), 0);
    // Zero brings back the default. The limit outlives the test, so leaving it raised would affect
    // those that follow.
    zfile_set_expanded_limit(0);
    EXPECT_EQ(zfile_expanded_limit(), ZFILE_EXPANDED_MAX);
}

// A stop signal during a long decode ends it within a block: no stream,
// no temporary file, and nothing more is decoded until it is dealt with.
TEST_F(ZfileTest, StopSignalEndsALongDecode)
{
    std::string p = file("long.d64.gz");
    ASSERT_TRUE(test_support::write_gzip_bomb(p, 1024));
    fflush(stdout);
    // Signal handlers, the timer and the pending signal belong to a process, so the decode runs in
    // a child and the test program keeps its own state.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        archdep_signals_init_startup();
        // 4 GB is far above the 1024 MB in the file, so the size limit cannot be the reason for
        // the refusal.
        zfile_set_expanded_limit(4LL << 30);
        struct itimerval t {};
        // 100000 microseconds, a tenth of a second, meant to fall in the middle of the decode. The
        // interval stays zero, so the alarm comes once.
        t.it_value.tv_usec = 100000;
        setitimer(ITIMER_REAL, &t, nullptr);
        signal(SIGALRM, [](int) { kill(getpid(), SIGTERM); });
        FILE *f = zfile_fopen(p.c_str(), "rb");
        // EIO alone would also fit a damaged file; the pending SIGTERM shows that the signal ended
        // the decode.
        const bool refused = f == nullptr && errno == EIO && archdep_signal_pending() == SIGTERM;
        const bool clean = list_dir(archdep_temp_directory()).empty();
        // Pending, every further decode is refused at once.
        const bool again = zfile_fopen(p.c_str(), "rb") == nullptr;
        // _exit skips the fixture's TearDown and its destructors, which in the child would remove
        // the directory the parent is still using. The three findings travel back as the exit
        // status.
        _exit(refused && clean && again ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(ZfileTest, AScopeDecodesAFileOnce)
{
    const bytes image = image_data(174848);
    std::string p = file("game.d64.gz");
    write_all(p, gzip_bytes(image, 6));
    std::string bomb = file("bomb.d64.gz");
    ASSERT_TRUE(test_support::write_gzip_bomb(bomb, 80));

    // Opens, reads to the end and closes. A refused open gives empty bytes, which cannot equal the
    // contents expected below.
    auto read_through = [](const std::string &name, const char *mode) {
        FILE *f = zfile_fopen(name.c_str(), mode);
        bytes got = f != nullptr ? read_stream(f) : bytes();
        if (f != nullptr) {
            zfile_fclose(f);
        }
        return got;
    };
    // The counter runs on across tests, so the checks compare it with this starting value.
    int before = zfile_decode_count();
    {
        // The block sets the lifetime of the scope: decoded results are shared from here to its
        // closing brace.
        zfile_decode_scope_t scope;
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(read_through(p, "rb"), image);
        }
        // Three opens, one decode.
        EXPECT_EQ(zfile_decode_count(), before + 1);
        // A reader that opens for writing gets a copy of its own.
        FILE *f = zfile_fopen(p.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        // Changes the writer's copy while it is still open. The reader opened next must see the
        // old image, which shows that the two do not share a file.
        fputc(0x5A, f);
        FILE *g = zfile_fopen(p.c_str(), "rb");
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(read_stream(g), image);
        zfile_fclose(g);
        // Neither the writer nor the reader beside it caused another decode; the writer's copy
        // came from the result already held.
        EXPECT_EQ(zfile_decode_count(), before + 1);
        EXPECT_EQ(zfile_fclose(f), 0);     // written back: the file changed
        bytes changed = image;
        changed[0] = 0x5A;
        EXPECT_EQ(read_through(p, "rb"), changed);
        // The write-back changed the file, so the held result no longer fits and the next read
        // decodes again, the second decode in this scope.
        EXPECT_EQ(zfile_decode_count(), before + 2);

        // A refusal holds for the scope too.
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(zfile_fopen(bomb.c_str(), "rb"), nullptr);
            EXPECT_EQ(zfile_fopen(bomb.c_str(), "r+b"), nullptr);
        }
        // Six refused opens, in both modes, cost a single decode.
        EXPECT_EQ(zfile_decode_count(), before + 3);

        // A file no decoder takes is asked about once: one listing.
        std::string notes = file("notes.zip");
        write_text(notes, "NOT AN ARCHIVE");
        // Removes the earlier calls, as the log is compared as a whole below.
        unlink((tools + "/argv.log").c_str());
        EXPECT_EQ(read_through(notes, "rb"), as_bytes("NOT AN ARCHIVE"));
        // Opening for update works here because the listing names no image, so the file counts as
        // plain and not as an archive that cannot be written.
        EXPECT_EQ(read_through(notes, "r+b"), as_bytes("NOT AN ARCHIVE"));
        const std::string log = calls();
        EXPECT_EQ(log, "unzip [-l] [" + notes + "]\n") << log;
    }
    // Outside a scope every open decodes.
    before = zfile_decode_count();
    read_through(p, "rb");
    read_through(p, "rb");
    // Two opens, two decodes: the results held by the scope ended with it.
    EXPECT_EQ(zfile_decode_count(), before + 2);
}

// What an external tool writes is held at the limit: a member or a file
// that expands beyond it is refused and nothing of it is left.
TEST_F(ZfileTest, ToolOutputBeyondTheLimitIsRefused)
{
    // The contents below are 3 MB each, three times this limit. Two programs deliver them through
    // stdout, and telkdisk writes its output file itself, so the limit has to hold on both ways.
    zfile_set_expanded_limit(1 << 20);
    write_all(tools + "/unzip.content", bytes(3 << 20, 0x41));
    write_all(tools + "/bzip2.content", bytes(3 << 20, 0x42));
    write_all(tools + "/telkdisk.content", bytes(3 << 20, 0x43));
    // Written with a proper start, because a Lynx file is examined before the program is called.
    // The other two names need no real content, as their fake programs ignore it.
    write_all(file("games.lnx"), lynx_file(" 2  *LYNX XII  BY WILL CORLEY"));
    write_text(tools + "/unzip.listing",
               "  Length      Date    Time    Name\n  3145728  2026-12-31 18:28   big.d64\n");
    for (const char *name : {"big.zip", "big.d64.bz2", "games.lnx"}) {
        SCOPED_TRACE(name);
        std::string p = file(name);
        if (strcmp(name, "games.lnx") != 0) {
            write_text(p, "PACKED");
        }
        testing::internal::CaptureStdout();
        errno = 0;
        EXPECT_EQ(zfile_fopen(p.c_str(), "rb"), nullptr);
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(errno, EIO);
        EXPECT_NE(log.find("expands to more than 1 MB"), std::string::npos) << log;
        // Output that was written before the limit struck must be removed by the refused open
        // itself, not left for shutdown.
        EXPECT_TRUE(list_dir(archdep_temp_directory()).empty());
    }
    zfile_set_expanded_limit(0);
}

TEST(ArchiveListing, ParseLine)
{
    // The column is the offset at which names start: in the third line the length, date and time
    // with their blanks take 28 characters. The fourth case shows that the name runs to the last
    // known extension, blanks included, and "x.d64" at column 3 fails because its extension begins
    // at offset 1.
    struct {
        const char *line;
        size_t column;
        const char *expected;  // nullptr: no member
    } cases[] = {
        {"game.d64", 0, "game.d64"},
        {"GAME.D64", 0, "GAME.D64"},
        {"   1234  2020-01-01 12:00   game.prg", 28, "game.prg"},
        {"a.d64 and b.t64 trailing", 0, "a.d64 and b.t64"},
        {"readme.txt", 0, nullptr},
        {".d64", 0, ".d64"},
        {"x.d64", 3, nullptr},      // the extension must lie after the column
        {"1!game", 0, "1!game"},
        {"1!", 0, nullptr},
        {"short", 10, nullptr},
        {"dir/4!part", 4, "4!part"},
    };
    for (const auto &c : cases) {
        char out[64];
        int found = archive_parse_line(c.line, c.column, out, sizeof out);
        // The result is compared with a bool, so it must be exactly 1 or 0.
        EXPECT_EQ(found, c.expected != nullptr) << c.line;
        if (found && c.expected != nullptr) {
            EXPECT_STREQ(out, c.expected);
        }
    }
}

// unzip's listing: the name follows the length, date and time, however
// wide the length grows (a member of 1,000,000,000 bytes and more pushes
// the name out of the header's column).
TEST(ArchiveListing, ZipNamesFollowTheTimeWhateverTheLengthsWidth)
{
    const archive_type_t *unzip = &archive_types[0];
    // The table is addressed by position, so this check makes a changed order fail here and not in
    // a puzzling way further down.
    ASSERT_STREQ(unzip->program, "unzip");
    // In unzip's header the word Name starts at column 30. A ten-digit length moves the name to
    // column 31, and a reader that cut at 30 would return " big.d64" with a blank in front. Three
    // blanks separate time and name, so a fourth belongs to the name.
    struct {
        const char *what;
        std::string listing;
        const char *expected;  // nullptr: no member
    } cases[] = {
        {"ten-digit length",
         "Archive:  big.zip\n  Length      Date    Time    Name\n---------  ---------- -----   ----\n"
         "1000000000  2026-12-31 18:28   big.d64\n---------                     -------\n"
         "1000000000                     1 file\n",
         "big.d64"},
        {"first image after a text file",
         "  Length      Date    Time    Name\n---------  ---------- -----   ----\n"
         "      120  2026-12-31 18:28   readme.txt\n"
         "   174848  12-31-2026 18:28   games/Game One.d64\n",
         "games/Game One.d64"},
        {"a name that starts with a blank keeps it",
         "   174848  2026-12-31 18:28    lead.d64\n", " lead.d64"},
        {"twelve digits, US date", "123456789012  12/31/26 18:28   huge.t64\n", "huge.t64"},
        {"zipcode part", "      256  2026-12-31 18:28   1!disk\n", "1!disk"},
        {"the header and the total only",
         "  Length      Date    Time    Name\n---------  ---------- -----   ----\n"
         "        0                     0 files\n",
         nullptr},
        {"an image name in the header line", "  Length      Date    Time    Name x.d64\n", nullptr},
        {"no time", "      256  2026-12-31   x.d64\n", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        FILE *f = tmpfile();
        ASSERT_NE(f, nullptr);
        fputs(c.listing.c_str(), f);
        // Writing left the position at the end of the file; without this the search would find
        // nothing to read.
        rewind(f);
        char out[256];
        const int found = archive_find_member(f, unzip, out, sizeof out);
        fclose(f);
        EXPECT_EQ(found, c.expected != nullptr);
        if (found && c.expected != nullptr) {
            EXPECT_STREQ(out, c.expected);
        }
    }
}

TEST(ArchiveListing, MemberArguments)
{
    const archive_type_t *unzip = &archive_types[0];
    const archive_type_t *lha = &archive_types[1];
    const archive_type_t *tar = &archive_types[4];
    ASSERT_STREQ(unzip->program, "unzip");
    ASSERT_STREQ(lha->program, "lha");
    ASSERT_STREQ(tar->program, "tar");
    // The rules differ by program. For unzip the characters * ? [ ] and the backslash each get a
    // backslash in front, and the doubled ones here are C++ spelling. lha refuses the question
    // mark but takes brackets as they are, and tar takes the star unchanged. A leading dash is
    // refused, while one inside a name is fine.
    struct {
        const archive_type_t *type;
        const char *member;
        const char *expected;  // nullptr: refused
    } cases[] = {
        {tar, "game.d64", "game.d64"},
        {tar, "-x.d64", nullptr},
        {tar, "--to-command=sh.d64", nullptr},
        {tar, "", nullptr},
        {tar, "tab\t.d64", nullptr},
        {tar, "del\x7f.d64", nullptr},
        {tar, "a*b.d64", "a*b.d64"},
        {unzip, "a*b?[c]\\.d64", "a\\*b\\?\\[c\\]\\\\.d64"},
        {unzip, "-x.d64", nullptr},
        {lha, "a?.d64", nullptr},
        {lha, "a-b.d64", "a-b.d64"},
        {lha, "Game [cr].d64", "Game [cr].d64"},
    };
    for (const auto &c : cases) {
        char *arg = archive_member_argument(c.type, c.member);
        if (c.expected == nullptr) {
            EXPECT_EQ(arg, nullptr) << c.member;
        } else {
            ASSERT_NE(arg, nullptr) << c.member;
            EXPECT_STREQ(arg, c.expected);
        }
        // The argument belongs to the caller and is released here; after a refusal this call is
        // reached with a null pointer.
        lib_free(arg);
    }
}

} // namespace
