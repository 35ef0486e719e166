// A true 1541 running its own DOS on the real KERNAL, and the user's image
// files under it: a write-protected disk, a disk changed while the machine
// runs, a G64 of our own that the drive saves onto, and a 35-track D64
// whose track 36 the drive formats, with each extend policy.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/resources.h"
#include "frontend/menu.h"
#include "frontend/ui.h"
#include "realrom/realrom.h"
#include "realrom/session.h"
#include "storage/diskimage.h"

namespace fs = std::filesystem;

namespace {

bool have_cc1541(void)
{
    return realrom::shell(fs::temp_directory_path(), "cc1541 -h") >= 0;
}

// 10 PRINT"<text>" as a program at $0801.
std::vector<uint8_t> printing(const std::string &text)
{
    std::vector<uint8_t> b = {0x01, 0x08, 0x00, 0x08, 0x0A, 0x00, 0x99, 0x22};
    b.insert(b.end(), text.begin(), text.end());
    b.insert(b.end(), {0x22, 0x00, 0x00, 0x00});
    const size_t next = 0x0801 + b.size() - 4;
    b[2] = static_cast<uint8_t>(next & 0xFF);
    b[3] = static_cast<uint8_t>(next >> 8);
    return b;
}

// The factory true 1541.
realrom::run_t true_drive_run(const realrom::workdir &wd, std::vector<std::string> args)
{
    realrom::run_t run{wd.path(), std::move(args)};
    run.defaults = {"-warp", "+sound", "-speed", "0", "-truedrive"};
    return run;
}

// A program that prints what the error channel says.
const std::string print_error_channel = "NEW\r10 OPEN15,8,15:INPUT#15,E,E$,T,S:PRINT\"DOS\";E;E$:CLOSE15\rRUN";

// The screen noted under a label.
realrom::step_t note_screen(const std::string &label)
{
    return {"note " + label, nullptr, [label](realrom::machine_t &m) { m.note(label + ":\n" + m.screen().text()); }, 0};
}

// What the status line is given for drive 8, noted as "track=N led=N".
realrom::step_t note_drive_status(void)
{
    return {"note the drive status", nullptr,
            [](realrom::machine_t &m) {
                m.note("track=" + std::to_string(ui_status()->half_track[0]) +
                       " led=" + std::to_string(ui_status()->drive_led[0]));
            },
            0};
}

// A file the host cannot open for update, the user's way; as root,
// where permissions do not hold, by the immutable attribute. Cleared
// again when the test ends.
struct read_only_file {
    fs::path path;
    bool immutable = false;
    explicit read_only_file(const fs::path &p) : path(p)
    {
        fs::permissions(p, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        if (geteuid() == 0) {
            immutable = realrom::shell(p.parent_path(), "chattr +i '" + p.filename().string() + "' 2>/dev/null") == 0;
        }
    }
    ~read_only_file()
    {
        if (immutable) {
            realrom::shell(path.parent_path(), "chattr -i '" + path.filename().string() + "'");
        }
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    }
    bool holds(void) const
    {
        const int fd = open(path.c_str(), O_RDWR);
        if (fd >= 0) {
            close(fd);
            return false;
        }
        return true;
    }
};

// A read-only image file and the write-protect setting both give the DOS's
// own "26,WRITE PROTECT ON" and leave the file as it was; a disk changed in
// the menu is the disk the DOS reads once the change is over (its own ID,
// directory and files), and what is saved onto it lands in its BAM. The
// status line has the LED lit while the drive works, then off, and the
// head on the track the LOAD ended on.
TEST(RealRomTrueDriveDisks, WriteProtectAndAChangedDisk)
{
    REALROM_REQUIRE_ROMS();
    if (!have_cc1541()) {
        GTEST_SKIP() << "cc1541 is missing";
    }
    realrom::workdir wd;
    // A filler of 21 blocks takes track 1: the file loaded lies on track 2.
    wd.put("filler.prg", std::vector<uint8_t>(21 * 254, 0xEA));
    wd.put("a.prg", printing("ON DISK A"));
    wd.put("b.prg", printing("ONLY ON DISK B"));
    ASSERT_EQ(realrom::shell(wd.path(), "cc1541 -n 'disk a' -i 'aa' -f 'filler' -w filler.prg -f 'first' -w a.prg "
                                        "a.d64 >/dev/null"),
              0);
    ASSERT_EQ(realrom::shell(wd.path(), "cc1541 -n 'disk b' -i 'bb' -f 'second' -w b.prg b.d64 >/dev/null"), 0);
    const std::vector<uint8_t> a_before = wd.get("a.d64");
    const read_only_file guard(wd / "a.d64");
    if (!guard.holds()) {
        GTEST_SKIP() << "no way to make a file read-only here";
    }

    realrom::run_t run = true_drive_run(wd, {"-8", "a.d64"});
    std::vector<realrom::step_t> s;
    const std::vector<realrom::step_t> load = realrom::command("LOAD\"FIRST\",8", {"LOADING"}, 60);
    s.push_back(load[0]);
    s.push_back({"the LED lit while the drive works", [](realrom::machine_t &) { return ui_status()->drive_led[0] & 1; },
                 nullptr, 20});
    s.push_back(load[1]);
    s.push_back(realrom::wait_seconds(1));
    s.push_back(note_drive_status());
    realrom::append(&s, realrom::command("SAVE\"NEW\",8", {"SAVING NEW"}, 60));
    realrom::append(&s, realrom::command(print_error_channel, {"DOS"}, 60));
    s.push_back(note_screen("read-only file"));
    // The other disk, through the menu; the DOS is asked once the drive's
    // door would be shut again.
    s.push_back({"disk b in the menu", nullptr,
                 [](realrom::machine_t &m) { m.menu_choose(MENU_ROW_ATTACH8, "b.d64"); }, 0});
    s.push_back(realrom::wait_seconds(2));
    realrom::append(&s, realrom::command("LOAD\"$\",8", {"LOADING"}, 60));
    realrom::append(&s, realrom::command("LIST", {"0 \"DISK B          \" BB", "1    \"SECOND\"", "663 BLOCKS FREE."}));
    s.push_back(realrom::wait_seconds(1));
    s.push_back(note_drive_status());
    realrom::append(&s, realrom::command("LOAD\"SECOND\",8", {"LOADING"}, 60));
    realrom::append(&s, realrom::command("RUN", {"ONLY ON DISK B"}));
    realrom::append(&s, realrom::command("SAVE\"ON B\",8", {"SAVING ON B"}, 60));
    realrom::append(&s, realrom::command(print_error_channel, {"DOS 0 OK"}, 60));
    // The write-protect setting, changed with the disk in the drive.
    s.push_back({"protect disk b", nullptr,
                 [](realrom::machine_t &m) {
                     std::string *notes = m.notes;
                     m.in_trap([notes] {
                         if (resources_set_int("AttachDevice8Readonly", 1) < 0) {
                             *notes += "setting refused\n";
                         }
                     });
                 },
                 0});
    s.push_back(realrom::wait_seconds(2));
    realrom::append(&s, realrom::command("SAVE\"NOT ON B\",8", {"SAVING NOT ON B"}, 60));
    realrom::append(&s, realrom::command(print_error_channel, {"DOS"}, 60));
    s.push_back(note_screen("protected setting"));
    run.steps = s;
    run.seconds = 120;
    const realrom::result_t r = realrom::run(run);
    ASSERT_TRUE(r.done) << r;
    const size_t protected_file = r.notes.find("read-only file:");
    const size_t protected_setting = r.notes.find("protected setting:");
    ASSERT_NE(protected_file, std::string::npos) << r.notes;
    ASSERT_NE(protected_setting, std::string::npos) << r.notes;
    EXPECT_NE(r.notes.substr(protected_file, protected_setting - protected_file).find("DOS 26 WRITE PROTECT ON"),
              std::string::npos)
        << r.notes;
    EXPECT_NE(r.notes.substr(protected_setting).find("DOS 26 WRITE PROTECT ON"), std::string::npos) << r.notes;
    EXPECT_EQ(r.notes.find("setting refused"), std::string::npos);
    // Track 2 after the LOAD of the file; track 18 after the directory.
    EXPECT_NE(r.notes.find("track=4 led=0\n"), std::string::npos) << r.notes;
    EXPECT_NE(r.notes.find("track=36 led=0\n"), std::string::npos) << r.notes;
    EXPECT_TRUE(wd.get("a.d64") == a_before);
    EXPECT_EQ(realrom::shell(wd.path(), "cc1541 b.d64 | grep -q '\"on b\"'"), 0);
    EXPECT_NE(realrom::shell(wd.path(), "cc1541 b.d64 | grep -q 'not on b'"), 0);
    EXPECT_EQ(realrom::shell(wd.path(), "cc1541 b.d64 | grep -q '662 blocks free'"), 0);
}

// A D64 with an error byte for each block: a sector the DOS writes anew is
// sound from then on, as on a real disk, while the errors of the sectors
// it did not write stay. Track 17 sector 0 is where the DOS saves a
// one-block program; sectors 1 and 5 of that track are left as they were.
TEST(RealRomTrueDriveDisks, ASectorWrittenAnewLosesItsError)
{
    REALROM_REQUIRE_ROMS();
    if (!have_cc1541()) {
        GTEST_SKIP() << "cc1541 is missing";
    }
    realrom::workdir wd;
    wd.put("a.prg", printing("ON DISK A"));
    ASSERT_EQ(realrom::shell(wd.path(), "cc1541 -n 'disk a' -i 'aa' -f 'first' -w a.prg a.d64 >/dev/null"), 0);
    constexpr size_t t17 = 16 * 21;   // the block of track 17 sector 0
    std::vector<uint8_t> image = wd.get("a.d64");
    ASSERT_EQ(image.size(), 683u * 256);
    std::vector<uint8_t> errors(683, 1);   // 1: no error
    errors[t17] = 5;                       // 23 READ ERROR (data checksum)
    errors[t17 + 1] = 4;                   // 22 READ ERROR (no data block)
    errors[t17 + 5] = 5;
    image.insert(image.end(), errors.begin(), errors.end());
    wd.put("e.d64", image);
    realrom::run_t run = true_drive_run(wd, {"-8", "e.d64"});
    std::vector<realrom::step_t> s;
    realrom::append(&s, realrom::command("NEW\r10 PRINT\"SAVED BY THE DRIVE\"\rSAVE\"KEPT\",8", {"SAVING KEPT"}, 60));
    realrom::append(&s, realrom::command("VERIFY\"KEPT\",8", {"VERIFYING", "OK"}, 60));
    s.push_back({"the same disk again in the menu", nullptr,
                 [](realrom::machine_t &m) { m.menu_choose(MENU_ROW_ATTACH8, "e.d64"); }, 0});
    s.push_back(realrom::wait_seconds(2));
    realrom::append(&s, realrom::command("LOAD\"KEPT\",8", {"LOADING"}, 20));
    realrom::append(&s, realrom::command("RUN", {"SAVED BY THE DRIVE"}));
    run.steps = s;
    run.seconds = 120;
    const realrom::result_t r = realrom::run(run);
    EXPECT_TRUE(r.done) << r;
    const std::vector<uint8_t> after = wd.get("e.d64");
    ASSERT_EQ(after.size(), image.size());
    std::vector<uint8_t> want = errors;
    want[t17] = 1;
    EXPECT_TRUE(std::equal(want.begin(), want.end(), after.begin() + 683 * 256));
    EXPECT_EQ(after[683 * 256 + t17], 1);
    EXPECT_EQ(after[683 * 256 + t17 + 1], 4);
    EXPECT_EQ(after[683 * 256 + t17 + 5], 5);
}

// A compressed image, saved onto by the true drive and picked again in the
// menu: the saved program is on the disk the drive reads then, and in the
// file afterwards.
TEST(RealRomTrueDriveDisks, ACompressedDiskPutInAgainKeepsWhatWasSaved)
{
    REALROM_REQUIRE_ROMS();
    if (!have_cc1541() || realrom::shell(fs::temp_directory_path(), "gzip -h >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "cc1541 or gzip is missing";
    }
    realrom::workdir wd;
    wd.put("a.prg", printing("ON DISK A"));
    ASSERT_EQ(realrom::shell(wd.path(), "cc1541 -n 'disk a' -i 'aa' -f 'first' -w a.prg a.d64 >/dev/null && gzip a.d64"),
              0);
    realrom::run_t run = true_drive_run(wd, {"-8", "a.d64.gz"});
    std::vector<realrom::step_t> s;
    realrom::append(&s, realrom::command("NEW\r10 PRINT\"SAVED BY THE DRIVE\"\rSAVE\"KEPT\",8", {"SAVING KEPT"}, 60));
    s.push_back({"the same disk again in the menu", nullptr,
                 [](realrom::machine_t &m) { m.menu_choose(MENU_ROW_ATTACH8, "a.d64.gz"); }, 0});
    s.push_back(realrom::wait_seconds(2));
    realrom::append(&s, realrom::command("LOAD\"$\",8", {"LOADING"}, 60));
    realrom::append(&s, realrom::command("LIST", {"1    \"FIRST\"", "1    \"KEPT\"", "662 BLOCKS FREE."}));
    run.steps = s;
    run.seconds = 120;
    const realrom::result_t r = realrom::run(run);
    EXPECT_TRUE(r.done) << r;
    EXPECT_EQ(realrom::shell(wd.path(), "gunzip -c a.d64.gz > back.d64 && cc1541 back.d64 | grep -q '\"kept\"'"), 0);
}

// The same through the virtual drive: a program it saves onto a block
// whose error byte says 23 loads again, through it and through the real
// 1541 DOS, while a block it did not write keeps its error.
TEST(RealRomTrueDriveDisks, ABlockTheVirtualDriveSavesOntoLosesItsError)
{
    REALROM_REQUIRE_ROMS();
    if (!have_cc1541()) {
        GTEST_SKIP() << "cc1541 is missing";
    }
    realrom::workdir wd;
    ASSERT_EQ(realrom::shell(wd.path(), "cc1541 -n 'disk e' -i 'ee' e.d64 >/dev/null"), 0);
    constexpr size_t t17 = 16 * 21;   // the block of track 17 sector 0, where the program goes
    std::vector<uint8_t> image = wd.get("e.d64");
    ASSERT_EQ(image.size(), 683u * 256);
    std::vector<uint8_t> errors(683, 1);
    errors[t17] = 5;       // 23 READ ERROR (data checksum)
    errors[t17 + 1] = 5;
    image.insert(image.end(), errors.begin(), errors.end());
    wd.put("e.d64", image);

    realrom::run_t save{wd.path(), {"-8", "e.d64"}};
    std::vector<realrom::step_t> s;
    realrom::append(&s, realrom::command("NEW\r10 PRINT\"SAVED BY THE VDRIVE\"\rSAVE\"KEPT\",8", {"SAVING KEPT"}));
    realrom::append(&s, realrom::command("NEW\rLOAD\"KEPT\",8", {"LOADING"}));
    realrom::append(&s, realrom::command("RUN", {"SAVED BY THE VDRIVE"}));
    save.steps = s;
    const realrom::result_t saved = realrom::run(save);
    EXPECT_TRUE(saved.done) << saved;
    const std::vector<uint8_t> after = wd.get("e.d64");
    ASSERT_EQ(after.size(), image.size());
    EXPECT_EQ(after[683 * 256 + t17], 1);
    EXPECT_EQ(after[683 * 256 + t17 + 1], 5);

    realrom::run_t load = true_drive_run(wd, {"-8", "e.d64"});
    std::vector<realrom::step_t> l;
    realrom::append(&l, realrom::command("LOAD\"KEPT\",8", {"LOADING"}, 60));
    realrom::append(&l, realrom::command("RUN", {"SAVED BY THE VDRIVE"}));
    load.steps = l;
    load.seconds = 90;
    const realrom::result_t loaded = realrom::run(load);
    EXPECT_TRUE(loaded.done) << loaded;
}

// The sectors of the D64 at from on a blank G64 made at to, both through
// our own disk image layer: 0 or -1.
int d64_to_g64(const fs::path &from, const fs::path &to)
{
    if (diskimage_fsimage_create(to.c_str(), DISK_IMAGE_TYPE_G64) < 0) {
        return -1;
    }
    disk_image_t *images[2] = {diskimage_image_new(), diskimage_image_new()};
    for (int i = 0; i < 2; i++) {
        diskimage_media_create(images[i]);
        diskimage_name_set(images[i], (i == 0 ? from : to).c_str());
        images[i]->read_only = i == 0;
    }
    int rc = diskimage_open(images[0]) == 0 && diskimage_open(images[1]) == 0
                     && images[1]->type == DISK_IMAGE_TYPE_G64
                 ? 0
                 : -1;
    uint8_t block[256];
    for (unsigned int track = 1; rc == 0 && track <= 35; track++) {
        for (unsigned int sector = 0; rc == 0 && sector < diskimage_sector_per_track(DISK_IMAGE_TYPE_D64, track);
             sector++) {
            if (diskimage_read_sector(images[0], block, track, sector) != 0
                || diskimage_write_sector(images[1], block, track, sector) != 0) {
                rc = -1;
            }
        }
    }
    for (disk_image_t *image : images) {
        diskimage_close(image);
        diskimage_media_destroy(image);
        diskimage_image_destroy(image);
    }
    return rc;
}

// A D64 of cc1541 written as a G64 by our own code: the true drive lists
// it, loads from it and saves onto it; the saved program is there after the
// disk is attached again, and for the virtual drive of a later run.
TEST(RealRomTrueDriveDisks, SaveOntoAG64OfOurOwn)
{
    REALROM_REQUIRE_ROMS();
    if (!have_cc1541()) {
        GTEST_SKIP() << "cc1541 is missing";
    }
    realrom::workdir wd;
    wd.put("a.prg", printing("FROM THE G64"));
    ASSERT_EQ(realrom::shell(wd.path(), "cc1541 -n 'gcr disk' -i 'g6' -f 'first' -w a.prg a.d64 >/dev/null"), 0);
    ASSERT_EQ(d64_to_g64(wd / "a.d64", wd / "disk.g64"), 0);
    realrom::run_t run = true_drive_run(wd, {"-8", "disk.g64"});
    std::vector<realrom::step_t> s;
    realrom::append(&s, realrom::command("LOAD\"$\",8", {"LOADING"}, 60));
    realrom::append(&s, realrom::command("LIST", {"0 \"GCR DISK        \" G6", "1    \"FIRST\"", "663 BLOCKS FREE."}));
    realrom::append(&s, realrom::command("LOAD\"FIRST\",8", {"LOADING"}, 60));
    realrom::append(&s, realrom::command("RUN", {"FROM THE G64"}));
    realrom::append(&s, realrom::command("NEW\r10 PRINT\"SAVED ON THE G64\"\rSAVE\"KEPT\",8", {"SAVING KEPT"}, 60));
    realrom::append(&s, realrom::command(print_error_channel, {"DOS 0 OK"}, 60));
    s.push_back({"the same disk again in the menu", nullptr,
                 [](realrom::machine_t &m) { m.menu_choose(MENU_ROW_ATTACH8, "disk.g64"); }, 0});
    s.push_back(realrom::wait_seconds(2));
    realrom::append(&s, realrom::command("LOAD\"$\",8", {"LOADING"}, 60));
    realrom::append(&s, realrom::command("LIST", {"1    \"FIRST\"", "1    \"KEPT\"", "662 BLOCKS FREE."}));
    realrom::append(&s, realrom::command("LOAD\"KEPT\",8", {"LOADING"}, 60));
    realrom::append(&s, realrom::command("RUN", {"SAVED ON THE G64"}));
    run.steps = s;
    run.seconds = 120;
    const realrom::result_t r = realrom::run(run);
    ASSERT_TRUE(r.done) << r;

    realrom::run_t load{wd.path(), {"-8", "disk.g64"}};   // the virtual drive
    std::vector<realrom::step_t> l;
    realrom::append(&l, realrom::command("LOAD\"KEPT\",8", {"LOADING"}));
    realrom::append(&l, realrom::command("RUN", {"SAVED ON THE G64"}));
    load.steps = l;
    const realrom::result_t loaded = realrom::run(load);
    ASSERT_TRUE(loaded.done) << loaded;
}

// Track 36 of a 35-track D64 formatted by the DOS's own format routine,
// started as a job with the zone and sector count of tracks 31-35 (the
// DOS's own tables end at track 35). The policy "never" leaves the file as
// it was; "ask" (this front end always agrees) and "on access" grow it to
// 40 tracks that hold the formatted track 36. A D64 with error bytes grows
// to a 40-track D64 with error bytes, the old ones first in its table, and
// the virtual drive then reads it as before.
TEST(RealRomTrueDriveDisks, FormattingPastTrack35ByTheExtendPolicy)
{
    REALROM_REQUIRE_ROMS();
    if (!have_cc1541()) {
        GTEST_SKIP() << "cc1541 is missing";
    }
    // At $0600: LDA #17, STA $43 (sectors), zone 0 in VIA2's port B,
    // JMP $FAC7 (the format routine).
    const std::string format_track_36 =
        "NEW\r10 OPEN15,8,15:FORI=0TO14:READD:C$=C$+CHR$(D):NEXT\r"
        "20 PRINT#15,\"M-W\"CHR$(0)CHR$(6)CHR$(15)C$\r"
        // The format routine's own start-up: retries, sync length.
        "30 PRINT#15,\"M-W\"CHR$(32)CHR$(6)CHR$(3)CHR$(10)CHR$(160)CHR$(15)\r"
        // The track it is at ($51), its job's track and sector, then the job.
        "40 PRINT#15,\"M-W\"CHR$(81)CHR$(0)CHR$(1)CHR$(36)\r"
        "50 PRINT#15,\"M-W\"CHR$(12)CHR$(0)CHR$(2)CHR$(36)CHR$(0)\r"
        "60 PRINT#15,\"M-W\"CHR$(3)CHR$(0)CHR$(1)CHR$(224)\r"
        "70 PRINT#15,\"M-R\"CHR$(3)CHR$(0):GET#15,A$:A=ASC(A$+CHR$(0)):IFA>127THEN70\r"
        "80 PRINT\"JOB\";A:CLOSE15\r"
        "90 DATA169,17,133,67,173,0,28,41,159,141,0,28,76,199,250\rRUN";
    constexpr size_t tracks35 = 683 * 256;
    constexpr size_t tracks40 = 768 * 256;
    const struct {
        const char *policy;
        bool grows;
        bool errors;
    } cases[] = {{"0", false, false}, {"1", true, false}, {"2", true, false}, {"2", true, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("policy ") + c.policy + (c.errors ? " with error bytes" : ""));
        realrom::workdir wd;
        wd.put("a.prg", printing("ON DISK A"));
        ASSERT_EQ(realrom::shell(wd.path(), "cc1541 -n 'disk a' -i 'aa' -f 'first' -w a.prg a.d64 >/dev/null"), 0);
        std::vector<uint8_t> before = wd.get("a.d64");
        ASSERT_EQ(before.size(), tracks35);
        std::vector<uint8_t> errors(683, 1);
        errors[20] = 5;    // 1/20: 23 (the file lies on 1/0)
        errors[682] = 9;   // 35/16: 27
        if (c.errors) {
            before.insert(before.end(), errors.begin(), errors.end());
            wd.put("a.d64", before);
        }
        realrom::run_t run = true_drive_run(wd, {"-drive8extend", c.policy, "-8", "a.d64"});
        std::vector<realrom::step_t> s;
        // The DOS knows where its head is once it has read the disk.
        realrom::append(&s, realrom::command("LOAD\"$\",8", {"LOADING"}, 60));
        realrom::append(&s, realrom::command(format_track_36, {"JOB 1"}, 60));
        // The head goes back to track 18, and track 36 to the image.
        realrom::append(&s, realrom::command("LOAD\"$\",8", {"LOADING"}, 60));
        realrom::append(&s, realrom::command("LIST", {"1    \"FIRST\"", "663 BLOCKS FREE."}));
        run.steps = s;
        run.seconds = 120;
        const realrom::result_t r = realrom::run(run);
        ASSERT_TRUE(r.done) << r;
        const std::vector<uint8_t> after = wd.get("a.d64");
        if (!c.grows) {
            EXPECT_TRUE(after == before);
            continue;
        }
        ASSERT_EQ(after.size(), c.errors ? 768u * 257 : tracks40);
        EXPECT_TRUE(std::equal(before.begin(), before.begin() + tracks35, after.begin()));
        // The format routine fills a data block with 1 after its first byte.
        for (size_t sector = 0; sector < 17; sector++) {
            const auto block = after.begin() + static_cast<long>(tracks35 + sector * 256);
            EXPECT_EQ(std::count(block + 1, block + 256, 1), 255) << "track 36 sector " << sector;
        }
        EXPECT_EQ(std::count(after.begin() + static_cast<long>(tracks35 + 17 * 256), after.begin() + tracks40, 0),
                  static_cast<long>(tracks40 - tracks35 - 17 * 256));
        if (!c.errors) {
            continue;
        }
        std::vector<uint8_t> table = errors;
        table.resize(768, 1);
        EXPECT_TRUE(std::equal(table.begin(), table.end(), after.begin() + tracks40));
        realrom::run_t vdrive{wd.path(), {"-8", "a.d64"}};
        std::vector<realrom::step_t> v;
        realrom::append(&v, realrom::command("LOAD\"FIRST\",8", {"LOADING"}));
        realrom::append(&v, realrom::command("RUN", {"ON DISK A"}));
        realrom::append(&v, realrom::command("NEW\r10 OPEN15,8,15:OPEN2,8,2,\"#\":PRINT#15,\"U1 2 0 1 20\"\r"
                                             "20 INPUT#15,E:PRINT\"DOS\";E:CLOSE2:CLOSE15\rRUN",
                                             {"DOS 23"}));
        vdrive.steps = v;
        const realrom::result_t read = realrom::run(vdrive);
        EXPECT_TRUE(read.done) << read;
    }
}

} // namespace
