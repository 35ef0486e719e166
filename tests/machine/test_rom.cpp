/*
 * test_rom.cpp - the ROM images: loading through the system-file search
 * with its size rules, the checksum table and its messages, failed loads
 * that keep the old image, KERNAL revision patches from a "kernalrev" file
 * and the traps across a KERNAL reload.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/resources.h"
#include "core/sysfile.h"
#include "core/util.h"
#include "machine/c64mem.h"
#include "machine/c64rom.h"
#include "machine/kernalrev.h"
#include "machine/traps.h"
#include "monitor/monitor.h"
#include "support/special_files.h"
#include "support/temp_dir.h"
#include "machine_env.h"

namespace {

// Builds small ROM images whose byte sums are chosen, writes them to a temporary directory and
// checks what the ROM loader leaves in memory and prints. The helpers register the string settings
// the loader looks up, the fixture points the file search at the directory, and load_all_good then
// turns loading on, so tests that load by name call it first. State is shared through the c64mem
// ROM arrays, the settings and the trap list, which is why loading is confined to child processes.
// The parser and SID address tests need none of this.
char *setting_values[8];
// The param is the address of one slot in setting_values, so a single setter serves every setting
// registered here.
int set_text(const char *value, void *param)
{
    util_string_set(static_cast<char **>(param), value);
    return 0;
}

// The machine registers these; a test process may not have done so.
void ensure_string_setting(const char *name, const char *factory, int slot)
{
    // A setting that already exists keeps its registration and its present value; factory is
    // applied just to settings made here.
    if (resources_get_type(name) >= 0) {
        return;
    }
    const resource_string_t table[] = {
        { name, factory, RES_EVENT_NO, nullptr, &setting_values[slot], set_text, &setting_values[slot] },
        RESOURCE_STRING_LIST_END
    };
    // Registration can fail because the resource system is not initialised yet, so it is
    // initialised and the same table offered once more.
    if (resources_register_string(table) < 0) {
        resources_init("C64");
        resources_register_string(table);
    }
    resources_set_string(name, factory);
}

// A KERNAL image with the given revision byte whose bytes sum to sum.
std::vector<uint8_t> kernal_image(uint8_t revision, unsigned int sum)
{
    std::vector<uint8_t> k(C64_KERNAL_ROM_SIZE, 0);
    k[0x1F80] = revision;
    // The revision byte counts towards the sum, so it is taken off first. The sum must be no
    // smaller than the revision, or this unsigned subtraction wraps round.
    unsigned int left = sum - revision;
    // Fills from the start with $FF and ends with the remainder. For revision $54 (84) and sum
    // 12345, 12261 is left: bytes 0 to 47 become $FF (12240) and byte 48 becomes 21.
    for (size_t i = 0; left > 0 && i < k.size(); i++) {
        // The revision byte is already in place and counted; overwriting it would change both the
        // revision and the sum.
        if (i == 0x1F80) {
            continue;
        }
        const unsigned int b = left > 0xFF ? 0xFF : left;
        k[i] = static_cast<uint8_t>(b);
        left -= b;
    }
    return k;
}

// A BASIC image whose bytes add up to sum: for 15702, 61 bytes of $FF (15555) and then one of 147.
// The loop ends on the sum and not on the image size, so sum may be at most 255 times the size.
std::vector<uint8_t> basic_image(unsigned int sum)
{
    std::vector<uint8_t> b(C64_BASIC_ROM_SIZE, 0);
    for (size_t i = 0; sum > 0; i++) {
        b[i] = static_cast<uint8_t>(sum > 0xFF ? 0xFF : sum);
        sum -= b[i];
    }
    return b;
}

// Loading, once enabled, stays enabled for the process, with the images of
// the test: each test that loads runs in a child process of its own, so
// that later tests and the machines they boot start without them.
class Rom : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.made());
        dir = tmp.path();
        ensure_string_setting("KernalName", "kernal", 0);
        ensure_string_setting("BasicName", "basic", 1);
        ensure_string_setting("ChargenName", "chargen", 2);
        ensure_string_setting("KernalRev", "", 3);
        if (resources_get_type("Directory") < 0) {
            sysfile_resources_init();
        }
        // The ROM files and "kernalrev" are given by bare name in the tests, so the search has to
        // look in the temporary directory.
        ASSERT_EQ(resources_set_string("Directory", dir.c_str()), 0);
        // Watch flags left set by an earlier test could change how memory accesses are routed, so
        // both start at zero.
        mon_watch_flags.load = mon_watch_flags.store = 0;
        traps_shutdown();
        traps_set_virtual_devices(0, nullptr);
    }
    void TearDown() override
    {
        resources_set_string("KernalRev", "");
        // Switched off while the traps are still registered, so that installed trap opcodes are
        // replaced by the original bytes before the list is dropped.
        traps_set_virtual_devices(0, nullptr);
        traps_shutdown();
    }
    std::string write(const char *name, const void *data, size_t size)
    {
        std::string path = dir + "/" + name;
        // An EXPECT, since the ASSERT macros return without a value and cannot be used in a
        // function that returns one. An existing file of the same name is replaced, which the
        // loops over cases rely on.
        EXPECT_EQ(save_file(path.c_str(), data, static_cast<int>(size)), 0);
        return path;
    }
    std::string write(const char *name, const std::vector<uint8_t> &data)
    {
        return write(name, data.data(), data.size());
    }
    // The three images of a good machine, then c64rom_load_all.
    void load_all_good()
    {
        // Revision $54 is not in the checksum table, so its sum can be arbitrary; 15702 for BASIC
        // is the sum that loads without a warning.
        write("kernal", kernal_image(0x54, 12345));
        write("basic", basic_image(15702));
        write("chargen", std::vector<uint8_t>(C64_CHARGEN_ROM_SIZE, 0x3C));
        ASSERT_EQ(resources_set_string("KernalName", "kernal"), 0);
        ASSERT_EQ(resources_set_string("BasicName", "basic"), 0);
        ASSERT_EQ(resources_set_string("ChargenName", "chargen"), 0);
        // This also enables loading for the process. Before it, loads by name return 0 and change
        // nothing, so a test that left it out would see success with stale images.
        ASSERT_EQ(c64rom_load_all(), 0);
    }
    // GoogleTest makes a new fixture object for each test, and with it a new temp_dir.
    test_support::temp_dir tmp{"rom"};
    std::string dir;
};

std::string captured()
{
    // Text still waiting in the stdio buffer has to reach the capture first. Fetching the text
    // also ends the capture, so each call needs its own CaptureStdout before it.
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

bool has(const std::string &out, const std::string &line)
{
    return out.find(line) != std::string::npos;
}

TEST_F(Rom, NothingLoadsBeforeRomLoadingIsEnabled)
{
    // The check runs in a process of its own that starts this test afresh
    // (the style is put back for later tests).
    const std::string style = GTEST_FLAG_GET(death_test_style);
    // The threadsafe style runs the test binary again for just this test, so SetUp and the three
    // writes below are repeated in the new process before the checked block is reached.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The files really exist, so an untouched image shows that loading is off and not that a file
    // was missing. None of them holds $77 at the offsets checked: they have $54, $FF and $3C
    // there.
    write("kernal", kernal_image(0x54, 12345));
    write("basic", basic_image(15702));
    write("chargen", std::vector<uint8_t>(C64_CHARGEN_ROM_SIZE, 0x3C));
    EXPECT_EXIT(
        {
            if (c64rom_loading_enabled()) {
                // Exit code 2 tells "loading was already enabled" apart from 1, "a load failed or
                // changed an image".
                _exit(2);
            }
            memset(c64mem_kernal_rom, 0x77, C64_KERNAL_ROM_SIZE);
            memset(c64mem_basic_rom, 0x77, C64_BASIC_ROM_SIZE);
            memset(c64mem_chargen_rom, 0x77, C64_CHARGEN_ROM_SIZE);
            const bool quiet = c64rom_load_kernal("kernal", nullptr) == 0 && c64rom_load_basic("basic") == 0
                               && c64rom_load_chargen("chargen") == 0;
            const bool kept = c64mem_kernal_rom[0x1F80] == 0x77 && c64mem_basic_rom[0] == 0x77
                              && c64mem_chargen_rom[0] == 0x77;
            _exit(quiet && kept ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

TEST_F(Rom, KernalChecksumTable)
{
    // The child gets a copy of the process with the fixture set up; the images and the enabled
    // loading vanish with it.
    machine_env::run_in_child([&] {
        load_all_good();
        // Sums are tied to their revision: 50955 is accepted for 0 and 67 but warned about for 3
        // and 100. Revision 3 has two accepted sums.
        const struct {
            uint8_t revision;
            unsigned int sum;
            bool warning;
        } cases[] = {
            { 0, 50955, false }, { 0, 50954, true },
            { 3, 50954, false }, { 3, 50633, false }, { 3, 50955, true },
            { 67, 50955, false }, { 67, 49680, true },
            { 100, 49680, false }, { 100, 50955, true },
            { 0x54, 1234, false },                      // a revision the table does not know
        };
        for (const auto &c : cases) {
            write("k", kernal_image(c.revision, c.sum));
            testing::internal::CaptureStdout();
            // A doubtful sum leads to a warning and not to a failure: the load returns 0 in each
            // case and the image is in memory.
            EXPECT_EQ(c64rom_load_kernal("k", nullptr), 0);
            const std::string out = captured();
            SCOPED_TRACE(out);
            EXPECT_TRUE(has(out, "C64MEM: Kernal rev #" + std::to_string(c.revision) + "."));
            char warning[128];
            // The sum is printed in decimal and as at least four hex digits, so 50954 reads "50954
            // ($C70A)".
            snprintf(warning, sizeof warning, "C64MEM: Warning - Warning: Unknown Kernal image.  Sum: %u ($%04X).",
                     c.sum, c.sum);
            // Compared with the expected flag, so a warning that should not be there fails as well
            // as one that is missing.
            EXPECT_EQ(has(out, warning), c.warning) << int(c.revision) << " " << c.sum;
            EXPECT_EQ(c64rom_checksum(c64mem_kernal_rom, C64_KERNAL_ROM_SIZE), c.sum);
            // With no revision patch asked for and no trap installed, the data image and the
            // execution copy are identical after a load.
            EXPECT_EQ(memcmp(c64mem_kernal_rom, c64mem_kernal_trap_rom, C64_KERNAL_ROM_SIZE), 0);
        }
    });
}

TEST_F(Rom, BasicChecksum)
{
    machine_env::run_in_child([&] {
        load_all_good();
        // 15703 misses the accepted sum by one; 100 also checks the zero padding, "$0064".
        for (unsigned int sum : { 15702u, 15703u, 100u }) {
            write("b", basic_image(sum));
            testing::internal::CaptureStdout();
            EXPECT_EQ(c64rom_load_basic("b"), 0);
            const std::string out = captured();
            char warning[128];
            snprintf(warning, sizeof warning, "C64MEM: Warning - Warning: Unknown Basic image.  Sum: %u ($%04X).", sum, sum);
            EXPECT_EQ(has(out, warning), sum != 15702) << out;
        }
    });
}

// Size rules of the system-file layer; a failed load keeps the old image.
TEST_F(Rom, SizesAndFailedLoads)
{
    machine_env::run_in_child([&] {
        load_all_good();
        // Relative to the 8192 bytes of a KERNAL, one byte short fails, one extra byte is cut off
        // the end, and exactly two extra are taken for a start address and cut off the front. Size
        // 0 stands for a file that does not exist.
        const struct {
            int which;          // 0 KERNAL, 1 BASIC, 2 character ROM
            size_t size;
            int result;
            const char *message;
        } cases[] = {
            { 0, 8191, -1, "Couldn't load kernal ROM `r'." },
            { 0, 8193, 0, "long file, discarding end." },
            { 0, 8194, 0, "two bytes too large - removing assumed start address." },
            { 1, 4096, -1, "Couldn't load basic ROM `r'." },
            { 2, 4095, -1, "Couldn't load character ROM `r'." },
            { 2, 4096, 0, "Loading system file" },
            { 0, 0, -1, "Couldn't load kernal ROM `missing'." },
        };
        uint8_t *images[3] = { c64mem_kernal_rom, c64mem_basic_rom, c64mem_chargen_rom };
        const size_t sizes[3] = { C64_KERNAL_ROM_SIZE, C64_BASIC_ROM_SIZE, C64_CHARGEN_ROM_SIZE };
        for (const auto &c : cases) {
            SCOPED_TRACE(std::to_string(c.which) + " " + std::to_string(c.size));
            std::vector<uint8_t> data(c.size);
            for (size_t i = 0; i < c.size; i++) {
                // Neighbouring bytes differ, so a shifted image shows. With 8194 bytes the image
                // must start with data[2], which is 3; if the first two bytes were kept it would
                // start with 1.
                data[i] = static_cast<uint8_t>(i + 1);
            }
            const char *name = c.size == 0 ? "missing" : "r";
            if (c.size != 0) {
                write("r", data);
            }
            // The file data counts upwards, so a load that fails after copying part of it would
            // break this uniform fill.
            memset(images[c.which], 0xE5, sizes[c.which]);
            testing::internal::CaptureStdout();
            const int r = c.which == 0 ? c64rom_load_kernal(name, nullptr)
                          : c.which == 1 ? c64rom_load_basic(name) : c64rom_load_chargen(name);
            const std::string out = captured();
            EXPECT_EQ(r, c.result);
            EXPECT_TRUE(has(out, c.message)) << out;
            const uint8_t *img = images[c.which];
            if (c.result < 0) {
                for (size_t i = 0; i < sizes[c.which]; i++) {
                    ASSERT_EQ(img[i], 0xE5) << "a failed load changed byte " << i;
                }
            } else {
                // Two bytes are skipped just when the size is exactly image plus two. For 8193 the
                // skip is 0, so the last image byte is data[8191] and data[8192] is dropped.
                const size_t skip = c.size == sizes[c.which] + 2 ? 2 : 0;
                EXPECT_EQ(img[0], data[skip]);
                EXPECT_EQ(img[sizes[c.which] - 1], data[skip + sizes[c.which] - 1]);
            }
        }
        unlink((dir + "/r").c_str());
    });
}

TEST_F(Rom, AMissingRomStopsLoadAll)
{
    machine_env::run_in_child([&] {
        // Written by hand and not through load_all_good, which would supply the BASIC image that
        // has to be missing here.
        write("kernal", kernal_image(0x54, 12345));
        write("chargen", std::vector<uint8_t>(C64_CHARGEN_ROM_SIZE, 0x3C));
        ASSERT_EQ(resources_set_string("KernalName", "kernal"), 0);
        ASSERT_EQ(resources_set_string("BasicName", "basic"), 0);
        ASSERT_EQ(resources_set_string("ChargenName", "chargen"), 0);
        testing::internal::CaptureStdout();
        EXPECT_EQ(c64rom_load_all(), -1);
        EXPECT_TRUE(has(captured(), "Couldn't load basic ROM `basic'."));
    });
}

// Each record is a hex address and a byte count, then that many bytes for each of four revisions
// in the order 0, 3, 67, 4064. Line breaks inside the data mean nothing: the last line of the F0D8
// record holds its third and fourth variants. The FF80 record rewrites the revision byte itself,
// with $64 (100) for 4064.
const char patch_file[] =
    "# test patch table\n"
    "E535 1\n"
    "0E 0E 06 01\n"
    "F0D8 3   # three bytes per variant\n"
    "41 42 43\n"
    "44 45 46\n"
    "47 48 49 4A 4B 4C\n"
    "FF80 1\n"
    "00 03 43 64\n";

TEST_F(Rom, PatchToARevision)
{
    machine_env::run_in_child([&] {
        load_all_good();
        // The size leaves out the terminating zero of the string, which would otherwise end up in
        // the file.
        write("kernalrev", patch_file, sizeof patch_file - 1);
        write("k3", kernal_image(3, 50633));
        ASSERT_EQ(c64rom_load_kernal("k3", nullptr), 0);

        testing::internal::CaptureStdout();
        // "sx" names revision 67, so the third variant of each record is installed.
        EXPECT_EQ(c64rom_patch_kernal("sx"), 0);
        std::string out = captured();
        EXPECT_TRUE(has(out, "Installing ROM patch for revision #67:\n")) << out;
        EXPECT_TRUE(has(out, "E535 (1 byte)\n")) << out;
        EXPECT_TRUE(has(out, "F0D8 (3 bytes)\n")) << out;
        EXPECT_TRUE(has(out, "FF80 (1 byte)\n")) << out;
        EXPECT_TRUE(has(out, "Patch installed.")) << out;
        EXPECT_EQ(c64mem_rom_read(0xE535), 0x06);
        EXPECT_EQ(c64mem_rom_read(0xF0D8), 0x47);
        // Third byte of the third variant, 47 48 49, which shows that the variant is picked in
        // steps of the record's count.
        EXPECT_EQ(c64mem_rom_read(0xF0DA), 0x49);
        EXPECT_EQ(c64mem_rom_read(0xFF80), 0x43);
        EXPECT_EQ(c64mem_kernal_trap_rom[0x1F80], 3);      // a patch alone leaves the execution copy

        testing::internal::CaptureStdout();
        // The first patch wrote $43 (67) to $FF80, so the image now counts as revision 67; asking
        // again is a success that changes nothing.
        EXPECT_EQ(c64rom_patch_kernal("sx"), 0);
        EXPECT_TRUE(has(captured(), "ROM not patched: Already revision #67."));

        testing::internal::CaptureStdout();
        // An image that was patched before can be patched again. The message gives the number
        // 4064, while the byte stored is $64.
        EXPECT_EQ(c64rom_patch_kernal("4064"), 0);
        out = captured();
        EXPECT_TRUE(has(out, "Installing ROM patch for revision #4064:")) << out;
        EXPECT_EQ(c64mem_rom_read(0xFF80), 0x64);
        EXPECT_EQ(c64mem_rom_read(0xE535), 0x01);

        // "5" is a valid number without a variant; "3a" and "-3" are not accepted as numbers at
        // all. The 20-digit value is clamped to the largest 32-bit int and then refused like "5".
        const struct {
            const char *rev;
            const char *message;
        } refused[] = {
            { "5", "Cannot patch ROM to revision #5." },
            { "3a", "Invalid ROM revision `3a'." },
            { "-3", "Invalid ROM revision `-3'." },
            { "99999999999999999999", "Cannot patch ROM to revision #2147483647." },
        };
        for (const auto &r : refused) {
            testing::internal::CaptureStdout();
            EXPECT_EQ(c64rom_patch_kernal(r.rev), -1);
            EXPECT_TRUE(has(captured(), r.message)) << r.rev;
        }
        EXPECT_EQ(c64rom_patch_kernal(""), 0);
    });
}

TEST_F(Rom, KernalRevAppliesAtTheNextLoadAndReachesTheExecutionCopy)
{
    machine_env::run_in_child([&] {
        load_all_good();
        write("kernalrev", patch_file, sizeof patch_file - 1);
        write("k3", kernal_image(3, 50633));
        ASSERT_EQ(resources_set_string("KernalRev", "0"), 0);
        // The patch is part of this load and comes before the execution copy is made, so both hold
        // revision 0 afterwards. A call to c64rom_patch_kernal changes the data image alone.
        ASSERT_EQ(c64rom_load_kernal("k3", nullptr), 0);
        EXPECT_EQ(c64mem_rom_read(0xFF80), 0x00);
        EXPECT_EQ(c64mem_kernal_trap_rom[0x1F80], 0x00);
        // Offset $0535 is address $E535 less $E000; $0E comes from the patch, as the file has zero
        // there.
        EXPECT_EQ(c64mem_kernal_trap_rom[0x0535], 0x0E);
        // An unknown sum for the revision: warned, and not patched.
        write("kbad", kernal_image(3, 40000));
        // The load still succeeds. Byte $FF80 stays 3 although "KernalRev" asks for 0.
        ASSERT_EQ(c64rom_load_kernal("kbad", nullptr), 0);
        EXPECT_EQ(c64mem_rom_read(0xFF80), 3);
    });
}

TEST_F(Rom, MissingPatchFileLeavesTheKernalAsLoaded)
{
    machine_env::run_in_child([&] {
        load_all_good();
        write("k3", kernal_image(3, 50633));
        ASSERT_EQ(c64rom_load_kernal("k3", nullptr), 0);
        testing::internal::CaptureStdout();
        EXPECT_EQ(c64rom_patch_kernal("67"), -1);
        const std::string out = captured();
        EXPECT_TRUE(has(out, "ROM not patched to revision #67: patch file `kernalrev' not found")) << out;
        EXPECT_EQ(c64mem_rom_read(0xFF80), 3);
        // The sum covers the whole image, so it also shows that no byte outside $FF80 was patched.
        EXPECT_EQ(c64rom_checksum(c64mem_kernal_rom, C64_KERNAL_ROM_SIZE), 50633);
    });
}

TEST_F(Rom, PatchFileThatIsNotARegularFileOrTooLargeIsRefusedAtOnce)
{
    machine_env::run_in_child([&] {
        load_all_good();
        write("k3", kernal_image(3, 50633));
        ASSERT_EQ(c64rom_load_kernal("k3", nullptr), 0);
        const std::string patch = dir + "/kernalrev";
        // The kinds are chosen for what a plain read would do: opening a FIFO without a writer
        // blocks, /dev/zero never ends, and 300000 bytes exceed the limit of 262144 (256 * 1024).
        // The lambdas hold patch by reference, so it must outlive the table.
        struct {
            const char *kind;
            std::function<int()> make;
            std::function<int()> remove;
            const char *message;
        } cases[] = {
            {"FIFO", [&] { return mkfifo(patch.c_str(), 0600); }, [&] { return unlink(patch.c_str()); },
             "' is not a regular file."},
            {"device", [&] { return symlink("/dev/zero", patch.c_str()); }, [&] { return unlink(patch.c_str()); },
             "' is not a regular file."},
            {"directory", [&] { return mkdir(patch.c_str(), 0700); }, [&] { return rmdir(patch.c_str()); },
             "' is not a regular file."},
            {"file over 256 KiB", [&] { return save_file(patch.c_str(), std::string(300000, '#').data(), 300000); },
             [&] { return unlink(patch.c_str()); }, "' is larger than 262144 bytes."},
        };
        for (auto &c : cases) {
            SCOPED_TRACE(c.kind);
            ASSERT_EQ(c.make(), 0);
            // A blocked open or read would hang the whole run; declared inside the loop, each case
            // has a watchdog of its own that ends with the iteration.
            blocking_watchdog watchdog(c.kind, 5);
            testing::internal::CaptureStdout();
            EXPECT_EQ(c64rom_patch_kernal("67"), -1);
            const std::string out = captured();
            EXPECT_TRUE(has(out, "`" + patch + c.message)) << out;
            // The file is there but refused, which must not be reported as a missing one.
            EXPECT_FALSE(has(out, "not found")) << out;
            EXPECT_EQ(c64mem_rom_read(0xFF80), 3);
            // The path has to be free again, or the next case could not create its own kind of
            // file there.
            EXPECT_EQ(c.remove(), 0);
        }
    });
}

TEST(KernalRevParse, MalformedTablesAreRefusedWhole)
{
    // The line is where the parser gave up, counted from 1, with 0 when the text holds no record.
    // Data that runs out is charged to the line of the record's address, a malformed byte to its
    // own line.
    const struct {
        const char *text;
        int result;
        int line;
    } cases[] = {
        { "E000 1\n01 02 03 04\n", 0, 0 },
        { "$FFFF 1 1 2 3 4", 0, 0 },                      // a record on one line, "$" allowed
        { "", -1, 0 },                                    // no records
        { "# only a comment\n", -1, 0 },
        { "DFFF 1\n01 02 03 04\n", -1, 1 },               // below the KERNAL
        { "FFFF 2\n01 02 03 04 05 06 07 08\n", -1, 1 },   // runs past $FFFF
        { "E000 0\n", -1, 1 },
        { "E000 256\n", -1, 1 },
        { "E000 1\n01 02 03\n", -1, 1 },                  // too few bytes: the record's line
        { "E000 1\n01 02 03 104\n", -1, 2 },              // not a byte
        { "E000 1\n01 02 03 0G\n", -1, 2 },
        { "E000 x\n", -1, 1 },
        { "E000 1\n01 02 03 04\nE100\n", -1, 3 },         // count missing at the end
        { "12345 1\n", -1, 1 },
    };
    for (const auto &c : cases) {
        kernalrev_table_t table;
        // No case expects -7, so a failure that leaves the line unset is noticed. The table is
        // likewise uninitialised, and the parser has to clear it when it refuses the text.
        int line = -7;
        EXPECT_EQ(kernalrev_parse(c.text, &table, &line), c.result) << c.text;
        if (c.result < 0) {
            EXPECT_EQ(line, c.line) << c.text;
            EXPECT_EQ(table.num_records, 0u);
            EXPECT_EQ(table.records, nullptr);
        } else {
            EXPECT_EQ(table.num_records, 1u);
        }
        // Called after failures too, where the table is empty with a null record pointer.
        kernalrev_free(&table);
    }
}

// A KERNAL load takes the traps out of the old image and puts them into
// the new one, leaving "VirtualDevices" as it was.
int never_served(void)
{
    // Zero means the trap is declined. The test inspects ROM bytes and runs no CPU, so the answer
    // is not used.
    return 0;
}
// The trap sits at $ED24 and resumes at $EDAB. It is installed just where the three check bytes
// match, here 20 97 EE, which is JSR $EE97.
const trap_t listen_trap = { "SerialListen", 0xED24, 0xEDAB, { 0x20, 0x97, 0xEE }, never_served,
                             c64mem_trap_rom_read, c64mem_trap_rom_store };

TEST_F(Rom, TrapsSurviveAKernalReload)
{
    machine_env::run_in_child([&] {
        load_all_good();
        std::vector<uint8_t> kit(C64_KERNAL_ROM_SIZE);
        // The synthetic images are mostly zero and lack the check bytes at $ED24; the test KERNAL
        // has them.
        ASSERT_EQ(load_file(TELK_FIXTURE_DIR "/testkernal.bin", kit.data(), C64_KERNAL_ROM_SIZE, 0), 0);
        write("kit", kit);
        ASSERT_EQ(c64rom_load_kernal("kit", nullptr), 0);
        // With the switch on first, traps_add puts the opcode into the execution copy at once;
        // otherwise it would just register the trap.
        traps_set_virtual_devices(1, nullptr);
        traps_add(&listen_trap);
        ASSERT_EQ(c64mem_kernal_trap_rom[0x0D24], TRAP_OPCODE);

        const uint8_t original = kit[0x0100];
        // Flipping all bits gives a value that is sure to differ, so offset $0100 tells which of
        // the two images is loaded.
        kit[0x0100] = static_cast<uint8_t>(original ^ 0xFF);   // a different image with the same trap site
        write("kit2", kit);
        ASSERT_EQ(c64rom_load_kernal("kit2", nullptr), 0);
        EXPECT_EQ(traps_get_virtual_devices(), 1);
        EXPECT_EQ(c64mem_kernal_trap_rom[0x0D24], TRAP_OPCODE);
        EXPECT_EQ(c64mem_kernal_trap_rom[0x0100], original ^ 0xFF);
        // The opcode goes into the execution copy only; data reads still see the original JSR.
        EXPECT_EQ(c64mem_kernal_rom[0x0D24], 0x20);

        traps_set_virtual_devices(0, nullptr);
        // The trap is still registered here, but with the switch off the reload must leave its
        // site as the file has it.
        ASSERT_EQ(c64rom_load_kernal("kit", nullptr), 0);
        EXPECT_EQ(traps_get_virtual_devices(), 0);      // off stays off
        EXPECT_EQ(c64mem_kernal_trap_rom[0x0D24], 0x20);
        EXPECT_EQ(c64mem_kernal_trap_rom[0x0100], original);
    });
}

TEST_F(Rom, CartridgeKernalBlocksLoadsByName)
{
    machine_env::run_in_child([&] {
        load_all_good();
        std::vector<uint8_t> own(C64_KERNAL_ROM_SIZE, 0x42);
        // An image passed by pointer needs no name and marks the KERNAL as supplied. From then on
        // a load by name returns -1 and leaves the image alone, until the mark is cleared.
        ASSERT_EQ(c64rom_load_kernal(nullptr, own.data()), 0);
        EXPECT_EQ(c64rom_kernal_supplied(), 1);
        EXPECT_EQ(c64mem_kernal_trap_rom[5], 0x42);
        EXPECT_EQ(c64rom_load_kernal("kernal", nullptr), -1);
        EXPECT_EQ(c64mem_kernal_rom[5], 0x42);
        c64rom_clear_kernal_supplied();
        EXPECT_EQ(c64rom_load_kernal("kernal", nullptr), 0);
        // The first 48 bytes of the "kernal" file are $FF, so byte 5 shows that the file was
        // loaded this time.
        EXPECT_NE(c64mem_kernal_rom[5], 0x42);
    });
}

TEST(SidStereoAddress, Windows)
{
    // Both ends of the two windows and their neighbours. A SID takes $20 addresses, so the last
    // start that fits is $D7E0 (up to $D7FF) or $DFE0 (up to $DFFF). $D400 is refused because the
    // first SID is there.
    const struct {
        long addr;
        int result;
    } cases[] = { { 0xD420, 0 }, { 0xD7E0, 0 }, { 0xDE00, 0 }, { 0xDFE0, 0 },
                  { 0xD400, -1 }, { 0xD7E1, -1 }, { 0xDD00, -1 }, { 0xDFE1, -1 }, { -1, -1 } };
    for (const auto &c : cases) {
        EXPECT_EQ(c64_sid_stereo_address_check(c.addr), c.result) << c.addr;
    }
}

} // namespace
