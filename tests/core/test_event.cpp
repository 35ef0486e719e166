// Event history playback: reading the "EVENT" module (malformed histories
// refused with the history there was kept, timestamps between the nodes,
// a machine snapshot refused after its history), and playback on the whole
// machine: a missing end snapshot, an end snapshot without history, a
// history that starts with a hard reset and contains a reset, a recorded
// reset of a mode that makes none passed at once, live resets
// and a second start ignored, included images played from temporary files
// that go when playback stops, and a history left by playback that the
// next reset does not play.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <string>
#include <vector>

#include "core/event.h"
#include "core/snapshot.h"
#include "machine/c64mem.h"
#include "machine/c64timing.h"
#include "machine/joystick.h"
#include "machine/machine_env.h"
#include "support/special_files.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

struct record_t {
    uint32_t type;
    uint32_t clock;
    std::vector<uint8_t> data;
    int64_t size_override = -1;   // a size field that lies about the data
};

std::vector<uint8_t> bytes(const std::string &s, bool nul = true)
{
    std::vector<uint8_t> v(s.begin(), s.end());
    if (nul) {
        v.push_back(0);
    }
    return v;
}

std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A snapshot file with only an "EVENT" module holding the records as given
// (the end record is whatever the list has). truncate_by cuts the module.
void write_history(const std::string &file, const std::vector<record_t> &records, unsigned int truncate_by = 0)
{
    std::vector<uint8_t> body;
    auto dword = [&](uint32_t v) {
        for (int i = 0; i < 4; i++) {
            body.push_back(static_cast<uint8_t>(v >> (8 * i)));
        }
    };
    for (const record_t &r : records) {
        dword(r.type);
        dword(r.clock);
        dword(r.size_override >= 0 ? static_cast<uint32_t>(r.size_override) : static_cast<uint32_t>(r.data.size()));
        body.insert(body.end(), r.data.begin(), r.data.end());
    }
    body.resize(body.size() - std::min<size_t>(truncate_by, body.size()));
    snapshot_t *s = snapshot_create(file.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    snapshot_module_t *m = snapshot_module_create(s, "EVENT", 0, 0);
    ASSERT_NE(m, nullptr);
    if (!body.empty()) {
        ASSERT_EQ(snapshot_module_write_byte_array(m, body.data(), static_cast<unsigned int>(body.size())), 0);
    }
    ASSERT_EQ(snapshot_module_close(m), 0);
    ASSERT_EQ(snapshot_close(s), 0);
}

int read_history(const std::string &file, int event_mode = 1)
{
    uint8_t major = 0;
    uint8_t minor = 0;
    snapshot_t *s = snapshot_open(file.c_str(), &major, &minor, "C64");
    EXPECT_NE(s, nullptr);
    if (s == nullptr) {
        return -2;
    }
    int result = event_snapshot_read_module(s, event_mode);
    snapshot_close(s);
    return result;
}

std::vector<std::pair<int, uint32_t>> history_nodes(void)
{
    std::vector<std::pair<int, uint32_t>> nodes;
    for (const event_node_t *n = event_history_first(); n != nullptr; n = n->next) {
        nodes.push_back({n->type, n->clock});
    }
    return nodes;
}

class EventFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.made());
        dir = tmp.path();
        file = (dir / "end.tsf").string();
        saved_cps = machine_timing.cycles_per_second;
        machine_timing.cycles_per_second = 0;   // no timestamps unless a test asks
    }
    void TearDown() override
    {
        machine_timing.cycles_per_second = saved_cps;
    }
    test_support::temp_dir tmp{"event"};
    fs::path dir;
    std::string file;
    int saved_cps = 0;
};

const record_t end_record = {EVENT_LIST_END, 9000, {}};

TEST_F(EventFileTest, MalformedHistoriesAreRefused)
{
    const std::vector<uint8_t> matrix(64, 0xFF);
    struct {
        const char *what;
        std::vector<record_t> records;
        unsigned int truncate_by;
    } cases[] = {
        {"no end record", {{EVENT_KEYBOARD_MATRIX, 10, matrix}}, 0},
        {"record header cut", {{EVENT_KEYBOARD_MATRIX, 10, matrix}, end_record}, 10},
        {"size beyond the module", {{EVENT_RESETCPU, 10, {0, 0, 0, 0}, 0x7FFFFFFF}, end_record}, 0},
        {"size of four gigabytes", {{EVENT_JOYSTICK_VALUE, 10, {1, 2, 3, 4, 5}, 0xFFFFFFFF}, end_record}, 0},
        {"short key matrix", {{EVENT_KEYBOARD_MATRIX, 10, std::vector<uint8_t>(63, 0)}, end_record}, 0},
        {"short RESTORE", {{EVENT_KEYBOARD_RESTORE, 10, {1, 0, 0}}, end_record}, 0},
        {"short joystick", {{EVENT_JOYSTICK_VALUE, 10, {1, 2, 3, 4}}, end_record}, 0},
        {"short datasette", {{EVENT_DATASETTE, 10, {1}}, end_record}, 0},
        {"short reset", {{EVENT_RESETCPU, 10, {0, 0, 0}}, end_record}, 0},
        {"empty initial node", {{EVENT_INITIAL, 0, {}}, end_record}, 0},
        {"start snapshot name without NUL", {{EVENT_INITIAL, 0, std::vector<uint8_t>{0} + bytes("start.tsf", false)}, end_record}, 0},
        {"disk name without NUL", {{EVENT_ATTACHDISK, 10, std::vector<uint8_t>{8} + bytes("a.d64", false)}, end_record}, 0},
        {"tape node without name", {{EVENT_ATTACHTAPE, 10, {1}}, end_record}, 0},
        {"image path without NUL", {{EVENT_ATTACHIMAGE, 10, std::vector<uint8_t>{8, 0} + bytes("x.d64", false)}, end_record}, 0},
        {"identified image too short", {{EVENT_ATTACHIMAGE, 10, {8, 0, 0, 1, 2, 3, 4}}, end_record}, 0},
        {"identified name without NUL", {{EVENT_ATTACHIMAGE, 10, std::vector<uint8_t>{8, 0, 0, 1, 2, 3, 4} + bytes("x", false)}, end_record}, 0},
    };
    const std::vector<record_t> held = {{EVENT_KEYBOARD_MATRIX, 7, matrix}, {EVENT_LIST_END, 77, {}}};
    write_history(file, held);
    ASSERT_EQ(read_history(file), 0);
    const auto nodes = history_nodes();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        write_history(file, c.records, c.truncate_by);
        EXPECT_EQ(read_history(file), -1);
        // Nothing of the refused history is kept, and the one read before stays.
        EXPECT_EQ(history_nodes(), nodes);
    }
}

TEST_F(EventFileTest, WellFormedHistoryIsReadNodeByNode)
{
    std::vector<record_t> records = {
        {EVENT_INITIAL, 0, std::vector<uint8_t>{0} + bytes("start.tsf") + bytes("TELK 1.6")},
        {EVENT_KEYBOARD_MATRIX, 100, std::vector<uint8_t>(64, 0xFE)},
        {EVENT_TIMESTAMP, 150, {}},          // never stored: skipped
        {42, 200, {1, 2, 3}},                // unknown: kept, reported when played
        {EVENT_ATTACHIMAGE, 300, std::vector<uint8_t>{8, 1, 0, 0x78, 0x56, 0x34, 0x12} + bytes("game.d64")},
        {EVENT_RESETCPU, 400, {1, 0, 0, 0}},
        {EVENT_LIST_END, 500, {}},
    };
    write_history(file, records);
    ASSERT_EQ(read_history(file), 0);
    EXPECT_EQ(history_nodes(), (std::vector<std::pair<int, uint32_t>>{
                                   {EVENT_INITIAL, 0}, {EVENT_KEYBOARD_MATRIX, 100}, {42, 200},
                                   {EVENT_ATTACHIMAGE, 300}, {EVENT_RESETCPU, 400}, {EVENT_LIST_END, 500}}));
    const event_node_t *kb = event_history_first()->next;
    ASSERT_EQ(kb->size, 64u);
    EXPECT_EQ(kb->data[63], 0xFE);

    // Event mode 0, or a file without the module: nothing changes.
    write_history(file, {{EVENT_KEYBOARD_MATRIX, 1, std::vector<uint8_t>(64, 0)}, end_record});
    EXPECT_EQ(read_history(file, 0), 0);
    EXPECT_EQ(history_nodes().size(), 6u);
    snapshot_t *s = snapshot_create(file.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(snapshot_close(s), 0);
    EXPECT_EQ(read_history(file), 0);
    EXPECT_EQ(history_nodes().size(), 6u);
}

TEST_F(EventFileTest, TimestampsMarkEverySecondBetweenTheNodes)
{
    machine_timing.cycles_per_second = 1000;
    write_history(file, {
                            {EVENT_INITIAL, 100, {2}},   // starts with a hard reset: seconds count from 0
                            {EVENT_KEYBOARD_MATRIX, 2500, std::vector<uint8_t>(64, 0)},
                            {EVENT_RESETCPU, 3500, {0, 0, 0, 0}},   // the clock starts again
                            {EVENT_JOYSTICK_VALUE, 1200, {0, 0, 0, 0, 0}},
                            {EVENT_LIST_END, 1300, {}},
                        });
    ASSERT_EQ(read_history(file), 0);
    EXPECT_EQ(history_nodes(), (std::vector<std::pair<int, uint32_t>>{
                                   {EVENT_TIMESTAMP, 0}, {EVENT_INITIAL, 100}, {EVENT_TIMESTAMP, 1000},
                                   {EVENT_TIMESTAMP, 2000}, {EVENT_KEYBOARD_MATRIX, 2500}, {EVENT_TIMESTAMP, 3000},
                                   {EVENT_RESETCPU, 3500}, {EVENT_TIMESTAMP, 500}, {EVENT_JOYSTICK_VALUE, 1200},
                                   {EVENT_LIST_END, 1300}}));
    EXPECT_EQ(event_history_total_seconds(), 4u);

    // A few bytes cannot ask for millions of timestamps.
    machine_timing.cycles_per_second = 1;
    write_history(file, {{EVENT_KEYBOARD_MATRIX, 0, std::vector<uint8_t>(64, 0)},
                         {EVENT_KEYBOARD_MATRIX, 0xFFFFFFF0u, std::vector<uint8_t>(64, 0)},
                         end_record});
    EXPECT_EQ(read_history(file), -1);
}

// ---- playback on the machine ---------------------------------------------------

using machine_env::rom_dir_t;

std::string read_file(const fs::path &p)
{
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

bool reset_pending(void)
{
    return (maincpu_int_status->global_pending_int & IK_RESET) != 0;
}

TEST(EventPlayback, MissingEndSnapshotLeavesPlaybackOff)
{
    machine_env::run_in_child([] {
        rom_dir_t roms;
        ASSERT_EQ(machine_env::boot(roms.dir, {"-warp"}), 0);
        ASSERT_EQ(resources_set_string("EventSnapshotDir", roms.dir.c_str()), 0);
        const fs::path end = roms.dir / "end.tsf";
        // Missing, or a file that is not a regular one: a FIFO (whose open
        // would wait for a writer for ever), a device, a directory.
        struct {
            const char *kind;
            std::function<void()> make;
        } cases[] = {
            {"missing", [] {}},
            {"FIFO", [&] { ASSERT_EQ(mkfifo(end.c_str(), 0600), 0); }},
            {"device", [&] { fs::create_symlink("/dev/zero", end); }},
            {"directory", [&] { fs::create_directory(end); }},
        };
        for (auto &c : cases) {
            SCOPED_TRACE(c.kind);
            c.make();
            machine_env::run(1000, [&] {
                blocking_watchdog watchdog(c.kind, 5);
                testing::internal::CaptureStderr();
                testing::internal::CaptureStdout();
                event_playback_start_trap(0, nullptr);
                std::string out = testing::internal::GetCapturedStdout();
                std::string err = testing::internal::GetCapturedStderr();
                std::string expected = "Could not open end snapshot file " + end.string() + ".";
                EXPECT_NE(err.find(expected), std::string::npos) << err;
                const bool refused = out.find("`" + end.string() + "' is not a regular file.") != std::string::npos;
                EXPECT_EQ(refused, std::string(c.kind) != "missing") << out;
                EXPECT_EQ(event_playback_active(), 0);
                return 0u;
            });
            fs::remove(end);
        }
    });
}

TEST(EventPlayback, EndSnapshotWithoutHistoryPlaysFromTheStartSnapshot)
{
    machine_env::run_in_child([] {
        rom_dir_t roms;
        ASSERT_EQ(machine_env::boot(roms.dir, {"-warp"}), 0);
        ASSERT_EQ(resources_set_string("EventSnapshotDir", roms.dir.c_str()), 0);
        std::string start = (roms.dir / "start.tsf").string();
        std::string end = (roms.dir / "end.tsf").string();
        int step = 0;
        uint32_t start_clk = 0;
        machine_env::run(30000, [&]() -> uint32_t {
            switch (step++) {
            case 0:
                start_clk = maincpu_clk;
                EXPECT_EQ(c64_snapshot_write(start.c_str(), 0, 0, 0), 0);
                EXPECT_EQ(c64_snapshot_write(end.c_str(), 0, 0, 0), 0);
                return maincpu_clk + 20000;
            case 1:
                event_playback_start_trap(0, nullptr);
                // The start snapshot put the machine back.
                EXPECT_EQ(maincpu_clk, start_clk);
                EXPECT_EQ(event_playback_active(), 1);
                EXPECT_EQ(history_nodes().size(), 1u);
                return maincpu_clk + 100;
            default:
                // The end node was played: playback is over.
                EXPECT_EQ(event_playback_active(), 0);
                return 0;
            }
        });
        EXPECT_EQ(step, 3);
    });
}

TEST(EventPlayback, HardResetStartArmsTheHistoryAtTheReset)
{
    machine_env::run_in_child([] {
        rom_dir_t roms;
        ASSERT_EQ(machine_env::boot(roms.dir, {"-warp"}), 0);
        ASSERT_EQ(resources_set_string("EventSnapshotDir", roms.dir.c_str()), 0);
        write_history((roms.dir / "end.tsf").string(), {
                                                          {EVENT_INITIAL, 0, std::vector<uint8_t>{2} + bytes("REC 1.0")},
                                                          {EVENT_JOYSTICK_VALUE, 10000, {0, 0, 0, 0, 0}},
                                                          {EVENT_RESETCPU, 30000, {0, 0, 0, 0}},
                                                          {EVENT_LIST_END, 50000, {}},
                                                      });
        int step = 0;
        machine_env::run(1000, [&]() -> uint32_t {
            switch (step++) {
            case 0:
                event_playback_start_trap(0, nullptr);
                EXPECT_EQ(event_playback_active(), 1);
                EXPECT_TRUE(reset_pending());   // the hard reset, taken in this pass
                // Playback ignores live requests, and a second start.
                EXPECT_EQ(event_playback_start(), -1);
                return 20000;
            case 1: {
                // The start's reset armed the history; past the first event
                // the reset node is next.
                const event_node_t *n = event_playback_current();
                EXPECT_TRUE(n != nullptr && n->type == EVENT_RESETCPU);
                maincpu_int_status->global_pending_int &= ~IK_RESET;
                machine_request_reset(MACHINE_RESET_MODE_SOFT);
                EXPECT_FALSE(reset_pending());
                return 40000;   // by then the recorded reset has restarted the clock
            }
            case 2: {
                // The reset node was played and passed once the reset was taken.
                const event_node_t *n = event_playback_current();
                EXPECT_TRUE(n != nullptr && n->type == EVENT_LIST_END);
                EXPECT_EQ(event_playback_active(), 1);
                return 50010;
            }
            default:
                EXPECT_EQ(event_playback_active(), 0);
                return 0;
            }
        });
        EXPECT_EQ(step, 4);
    });
}

// A recorded reset of a mode that makes no reset made none when it was
// recorded: playback goes on past it, on the same clock, to its end.
TEST(EventPlayback, AResetNodeThatMakesNoResetIsPassed)
{
    machine_env::run_in_child([] {
        rom_dir_t roms;
        ASSERT_EQ(machine_env::boot(roms.dir, {"-warp"}), 0);
        ASSERT_EQ(resources_set_string("EventSnapshotDir", roms.dir.c_str()), 0);
        write_history((roms.dir / "end.tsf").string(), {
                                                          {EVENT_INITIAL, 0, {2}},
                                                          {EVENT_RESETCPU, 10000, {2, 0, 0, 0}},
                                                          {EVENT_JOYSTICK_VALUE, 20000, {0, 0, 0x01, 0, 0}},
                                                          {EVENT_LIST_END, 30000, {}},
                                                      });
        int step = 0;
        machine_env::run(1000, [&]() -> uint32_t {
            switch (step++) {
            case 0:
                event_playback_start_trap(0, nullptr);
                return 15000;
            case 1: {
                EXPECT_FALSE(reset_pending());
                const event_node_t *n = event_playback_current();
                EXPECT_TRUE(n != nullptr && n->type == EVENT_JOYSTICK_VALUE);
                return 30010;
            }
            default:
                EXPECT_EQ(joystick_value[2], 0x01);
                EXPECT_EQ(event_playback_active(), 0);   // the end was played
                return 0;
            }
        });
        EXPECT_EQ(step, 3);
    });
}

TEST(EventPlayback, IncludedImageIsPlayedFromOneTemporaryFile)
{
    machine_env::run_in_child([] {
        rom_dir_t roms;
        ASSERT_EQ(machine_env::boot(roms.dir, {"-warp"}), 0);
        ASSERT_EQ(resources_set_string("EventSnapshotDir", roms.dir.c_str()), 0);
        const std::vector<uint8_t> image = bytes("IMAGE BYTES", false);
        write_history((roms.dir / "end.tsf").string(),
                      {
                          {EVENT_INITIAL, 0, {2}},
                          {EVENT_ATTACHIMAGE, 10000, std::vector<uint8_t>{8, 0} + bytes("/rec/game.d64") + image},
                          {EVENT_ATTACHIMAGE, 20000, std::vector<uint8_t>{9, 1} + bytes("/rec/game.d64")},
                          {EVENT_ATTACHIMAGE, 25000, std::vector<uint8_t>{9, 1} + bytes("/rec/other.d64")},
                          {EVENT_LIST_END, 40000, {}},
                      });
        fs::path temp_dir = archdep_temp_directory();
        auto temp_files = [&] {
            std::vector<fs::path> found;
            for (const auto &e : fs::directory_iterator(temp_dir)) {
                found.push_back(e.path());
            }
            return found;
        };
        size_t before = temp_files().size();
        int step = 0;
        std::string err;
        machine_env::run(1000, [&]() -> uint32_t {
            switch (step++) {
            case 0:
                event_playback_start_trap(0, nullptr);
                testing::internal::CaptureStderr();
                return 30000;
            case 1: {
                err = testing::internal::GetCapturedStderr();
                // One temporary file holds the image for both attachments.
                std::vector<fs::path> now = temp_files();
                EXPECT_EQ(now.size(), before + 1);
                if (!now.empty()) {
                    EXPECT_EQ(read_file(now.back()), "IMAGE BYTES");
                }
                return 41000;
            }
            default:
                EXPECT_EQ(event_playback_active(), 0);
                EXPECT_EQ(temp_files().size(), before);   // removed when playback stopped
                return 0;
            }
        });
        EXPECT_EQ(err.find("Cannot find mapped name for /rec/game.d64"), std::string::npos) << err;
        EXPECT_NE(err.find("Cannot find mapped name for /rec/other.d64"), std::string::npos) << err;
    });
}

// A machine snapshot with a history, refused after its "EVENT" module was
// read: the history read before stays.
TEST(EventPlayback, ASnapshotRefusedAfterItsHistoryLeavesTheHistoryAsItWas)
{
    machine_env::run_in_child([] {
        rom_dir_t roms;
        ASSERT_EQ(machine_env::boot(roms.dir, {"-warp"}), 0);
        const std::string own = (roms.dir / "own.tsf").string(), snap = (roms.dir / "snap.tsf").string();
        write_history(own, {{EVENT_JOYSTICK_VALUE, 10, {1, 2, 3, 4, 5}}, {EVENT_LIST_END, 20, {}}});
        ASSERT_EQ(read_history(own), 0);
        const auto nodes = history_nodes();
        machine_env::run(1000, [&] {
            EXPECT_EQ(c64_snapshot_write(snap.c_str(), 0, 0, 0), 0);
            return 0u;
        });
        // A history of its own behind it, and its last module, "JOYSTICK",
        // left without its bytes.
        const std::string whole = read_file(snap);
        write_history(own, {{EVENT_KEYBOARD_RESTORE, 30, {1, 0, 0, 0}}, {EVENT_LIST_END, 40, {}}});
        const std::string history = read_file(own).substr(SNAPSHOT_MAGIC_LEN + 2 + SNAPSHOT_MACHINE_NAME_LEN);
        std::string file = whole;
        const size_t at = file.rfind(std::string("JOYSTICK\0", 9));
        ASSERT_NE(at, std::string::npos);
        file.resize(at + SNAPSHOT_MODULE_HEADER_SIZE);
        file.replace(at + 18, 4, std::string("\x16\0\0\0", 4));
        std::ofstream(snap, std::ios::binary) << file + history;
        EXPECT_EQ(c64_snapshot_read(snap.c_str(), 1), -1);
        EXPECT_EQ(history_nodes(), nodes);
        // Whole, it brings its history.
        std::ofstream(snap, std::ios::binary) << whole + history;
        EXPECT_EQ(c64_snapshot_read(snap.c_str(), 1), 0);
        EXPECT_EQ(history_nodes(), (std::vector<std::pair<int, uint32_t>>{{EVENT_KEYBOARD_RESTORE, 30}, {EVENT_LIST_END, 40}}));
    });
}

// A history that is not being played stays where playback left it; the
// next reset must not play it on over the live input. Each way a history
// is left with a recorded reset next: playback stopped just before that
// reset, a start that failed once the history was read (its start snapshot
// refused, which resets the machine), a history read with a machine
// snapshot and never played.
TEST(EventPlayback, AHistoryNotPlayingIsNotPlayedByTheNextReset)
{
    const std::vector<uint8_t> joy_a = {0, 0, 0x02, 0, 0}, joy_b = {0, 0, 0x01, 0, 0};
    constexpr uint8_t live = 0x08;
    // A recorded reset first, and then an event the reset would arm.
    const std::vector<record_t> after_reset = {
        {EVENT_RESETCPU, 100, {0, 0, 0, 0}}, {EVENT_JOYSTICK_VALUE, 20000, joy_b}, {EVENT_LIST_END, 50000, {}}};
    struct {
        const char *how;
        // Builds the files in dir.
        std::function<void(const fs::path &dir)> prepare;
        // Runs at each checkpoint; the next clock, or 0 once playback is over.
        std::function<uint32_t(int step, const fs::path &dir)> end;
    } cases[] = {
        {"stopped before a recorded reset",
         [&](const fs::path &dir) {
             write_history((dir / "end.tsf").string(), {{EVENT_INITIAL, 0, {2}},
                                                        {EVENT_JOYSTICK_VALUE, 10000, joy_a},
                                                        {EVENT_RESETCPU, 30000, {0, 0, 0, 0}},
                                                        {EVENT_JOYSTICK_VALUE, 20000, joy_b},
                                                        {EVENT_LIST_END, 50000, {}}});
         },
         [&](int step, const fs::path &) -> uint32_t {
             if (step == 0) {
                 event_playback_start_trap(0, nullptr);
                 EXPECT_EQ(event_playback_active(), 1);
                 return 20000;
             }
             const event_node_t *n = event_playback_current();
             EXPECT_TRUE(n != nullptr && n->type == EVENT_RESETCPU);
             EXPECT_EQ(joystick_value[2], joy_a[2]);   // played so far
             EXPECT_EQ(event_playback_stop(), 0);
             return 0;
         }},
        {"start snapshot refused",
         [&](const fs::path &dir) {
             write_history((dir / "end.tsf").string(), after_reset);
             snapshot_t *s = snapshot_create((dir / "start.tsf").c_str(), 1, 1, "C64");   // a version not read
             ASSERT_NE(s, nullptr);
             ASSERT_EQ(snapshot_close(s), 0);
         },
         [&](int, const fs::path &) -> uint32_t {
             testing::internal::CaptureStderr();
             event_playback_start_trap(0, nullptr);
             const std::string err = testing::internal::GetCapturedStderr();
             EXPECT_NE(err.find("Error reading start snapshot file."), std::string::npos) << err;
             EXPECT_EQ(event_playback_active(), 0);
             EXPECT_TRUE(reset_pending());   // the refused snapshot's reset
             return 0;
         }},
        {"read with a machine snapshot",
         [&](const fs::path &dir) { write_history((dir / "own.tsf").string(), after_reset); },
         [&](int, const fs::path &dir) -> uint32_t {
             const std::string snap = (dir / "snap.tsf").string();
             EXPECT_EQ(c64_snapshot_write(snap.c_str(), 0, 0, 0), 0);
             const std::string history
                 = read_file(dir / "own.tsf").substr(SNAPSHOT_MAGIC_LEN + 2 + SNAPSHOT_MACHINE_NAME_LEN);
             std::ofstream(snap, std::ios::binary | std::ios::app) << history;
             EXPECT_EQ(c64_snapshot_read(snap.c_str(), 1), 0);
             const event_node_t *n = event_playback_current();
             EXPECT_TRUE(n != nullptr && n == event_history_first() && n->type == EVENT_RESETCPU);
             EXPECT_EQ(event_playback_active(), 0);
             return 0;
         }},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.how);
        machine_env::run_in_child([&] {
            rom_dir_t roms;
            ASSERT_EQ(machine_env::boot(roms.dir, {"-warp"}), 0);
            ASSERT_EQ(resources_set_string("EventSnapshotDir", roms.dir.c_str()), 0);
            c.prepare(roms.dir);
            int step = 0;
            int phase = 0;
            const event_node_t *left_at = nullptr;
            machine_env::run(25000, [&]() -> uint32_t {
                switch (phase) {
                case 0: {
                    uint32_t next = c.end(step++, roms.dir);
                    if (next != 0) {
                        return next;
                    }
                    // The user resets the machine.
                    phase = 1;
                    left_at = event_playback_current();
                    machine_request_reset(MACHINE_RESET_MODE_SOFT);
                    return 1000;
                }
                case 1:
                    phase = 2;
                    EXPECT_LT(maincpu_clk, 20000u);   // the reset was taken
                    joystick_value_set(2, live);
                    return 45000;
                default:
                    // Nothing recorded reached the machine; the live input did.
                    EXPECT_EQ(joystick_value[2], live);
                    EXPECT_EQ(event_playback_current(), left_at);
                    EXPECT_EQ(event_playback_active(), 0);
                    return 0;
                }
            });
            EXPECT_EQ(phase, 2);
        });
    }
}

TEST(EventPlayback, PlaybackOptionStartsFromTheStartSnapshotAfterTheFirstReset)
{
    rom_dir_t roms;
    // A start snapshot with a mark in RAM, and a history that lasts.
    machine_env::run_in_child([&] {
        ASSERT_EQ(machine_env::boot(roms.dir, {"-warp"}), 0);
        machine_env::run(40000, [&] {
            c64mem_ram[0xC000] = 0xA5;
            EXPECT_EQ(c64_snapshot_write((roms.dir / "start.tsf").c_str(), 0, 0, 0), 0);
            return 0u;
        });
    });
    write_history((roms.dir / "end.tsf").string(), {{EVENT_LIST_END, 5000000, {}}});
    machine_env::run_in_child([&] {
        // The event snapshots are found in the working directory.
        ASSERT_EQ(chdir(roms.dir.c_str()), 0);
        ASSERT_EQ(machine_env::boot(roms.dir, {"-warp", "-playback"}), 0);
        machine_env::run(100, [&] {
            // The start's reset came first, then the start snapshot.
            EXPECT_EQ(event_playback_active(), 1);
            EXPECT_EQ(c64mem_ram[0xC000], 0xA5);
            EXPECT_GE(maincpu_clk, 40000u);
            return 0u;
        });
    });
}

} // namespace
