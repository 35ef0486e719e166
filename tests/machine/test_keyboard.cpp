// The keyboard: the SHIFT rules of key map entries, the input latch and
// its delay, RESTORE's NMI, the keys without a handler, event playback and
// the KEYBOARD snapshot module.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/snapshot.h"
#include "machine/c64mem.h"
#include "machine/keyboard.h"
#include "machine_env.h"
#include "test_c64cia_env.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using positions_t = std::set<std::pair<int, int>>;

positions_t pending_positions(void)
{
    positions_t p;
    for (int r = 0; r < KBD_ROWS; r++) {
        for (int c = 0; c < KBD_COLS; c++) {
            if (pending_matrix[r] & (1u << c)) {
                p.emplace(r, c);
            }
            // The twin always agrees.
            EXPECT_EQ((pending_matrix[r] >> c) & 1, (pending_cols[c] >> r) & 1) << r << "/" << c;
        }
    }
    return p;
}

class KeyboardTest : public cia_env::GlueTest {
protected:
    void SetUp() override
    {
        GlueTest::SetUp();
        ASSERT_TRUE(tmp.made());
        dir = tmp.path();
        keyboard_latch_random_seed(1);
        // The latch alarm; no key map file is named, so none loads.
        testing::internal::CaptureStdout();
        keyboard_init();
        testing::internal::GetCapturedStdout();
    }
    void TearDown() override
    {
        GlueTest::TearDown();
    }
    void use_keymap(const std::string &text)
    {
        const fs::path p = dir / "test.tkm";
        std::ofstream(p) << text;
        ASSERT_EQ(keyboard_keymap_load(p.string().c_str()), 0);
    }
    static uint32_t latch_clk(void)
    {
        for (uint32_t i = 0; i < maincpu_alarm_context->num_pending; i++) {
            if (strcmp(maincpu_alarm_context->pending[i].alarm->name, "Keyboard") == 0) {
                return maincpu_alarm_context->pending[i].clk;
            }
        }
        return 0;
    }
    test_support::temp_dir tmp{"keyboard"};
    fs::path dir;
};

constexpr const char shift_map[] =
    "!LSHIFT 1 7\n"
    "!RSHIFT 6 4\n"
    "!VSHIFT RSHIFT\n"
    "42 1 7 2\n"        // left SHIFT
    "54 6 4 4\n"        // right SHIFT
    "30 1 2 8\n"        // the host's SHIFT keys stay
    "31 1 5 0\n"        // 0: both SHIFT keys released
    "32 2 2 16\n"       // typed unshifted
    "33 2 5 1\n"        // typed shifted: the virtual shift key (right)
    "3 7 3 32\n"        // two definitions: unshifted 2 ...
    "3 5 6 16\n";       // ... and, with a SHIFT key held, @ unshifted

TEST_F(KeyboardTest, ShiftRulesOfTheEntries)
{
    use_keymap(shift_map);
    struct step_t {
        int key;
        bool press;
        positions_t down;   // the pending matrix afterwards
    };
    const step_t steps[] = {
        {33, true, {{2, 5}, {6, 4}}},
        {33, false, {}},
        // The host's right SHIFT stays down over a shifted key's release.
        {54, true, {{6, 4}}},
        {33, true, {{2, 5}, {6, 4}}},
        {33, false, {{6, 4}}},
        {54, false, {}},
        // Flags 0 and 16 release a held SHIFT; it comes back with the release.
        {42, true, {{1, 7}}},
        {31, true, {{1, 5}}},
        {31, false, {{1, 7}}},
        {32, true, {{2, 2}}},
        {32, false, {{1, 7}}},
        {30, true, {{1, 2}, {1, 7}}},
        {30, false, {{1, 7}}},
        // Two definitions: with SHIFT held the second one, without SHIFT.
        {3, true, {{5, 6}}},
        {3, false, {{1, 7}}},
        {42, false, {}},
        {3, true, {{7, 3}}},
        {3, false, {}},
        // A key the map does not know changes nothing.
        {99, true, {}},
    };
    int i = 0;
    for (const step_t &s : steps) {
        if (s.press) {
            keyboard_key_pressed(s.key);
        } else {
            keyboard_key_released(s.key);
        }
        EXPECT_EQ(pending_positions(), s.down) << "step " << i << " key " << s.key;
        i++;
    }
}

TEST_F(KeyboardTest, VirtualShiftLeftAndNoVirtualShift)
{
    use_keymap("!LSHIFT 1 7\n!RSHIFT 6 4\n!VSHIFT LSHIFT\n33 2 5 1\n");
    keyboard_key_pressed(33);
    EXPECT_EQ(pending_positions(), (positions_t{{1, 7}, {2, 5}}));
    keyboard_key_released(33);
    EXPECT_EQ(pending_positions(), positions_t{});
    use_keymap("!VSHIFT\n");
    keyboard_key_pressed(33);
    EXPECT_EQ(pending_positions(), (positions_t{{2, 5}}));
    keyboard_key_released(33);
}

TEST_F(KeyboardTest, ChangesShowWhenTheLatchRuns)
{
    use_keymap(shift_map);
    keyboard_key_pressed(30);
    const uint32_t at = latch_clk();
    ASSERT_NE(at, 0u);
    EXPECT_LT(at - maincpu_clk, 0x4000u);
    run_to(at - 1);
    EXPECT_EQ(matrix[1], 0u);
    run_to(at);
    EXPECT_EQ(matrix[1], 0x04u);
    EXPECT_EQ(matrix_cols[2], 0x02u);

    // Each state the host made is shown in turn, however short it was,
    // for one and a half frames: a key pressed and released at once too.
    const uint32_t hold = 19656 * 3 / 2;
    keyboard_key_released(30);
    keyboard_key_pressed(31);
    keyboard_key_released(31);
    const uint32_t states[] = {0x00u, 0x20u, 0x00u};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        const uint32_t next = at + hold * static_cast<uint32_t>(i + 1);
        EXPECT_EQ(latch_clk(), next);
        run_to(next - 1);
        EXPECT_EQ(matrix[1], i == 0 ? 0x04u : states[i - 1]);
        run_to(next);
        EXPECT_EQ(matrix[1], states[i]);
    }
    EXPECT_EQ(latch_clk(), 0u) << "nothing left to show";

    // A change while the latch waits queues behind the state it waits for.
    maincpu_clk += 100000;
    keyboard_set_key(4, 4, 1);
    maincpu_clk += 5;
    keyboard_set_key(4, 5, 1);
    const uint32_t again = latch_clk();
    EXPECT_LT(again - maincpu_clk, 0x4000u);
    run_to(again - 1);
    EXPECT_EQ(matrix[4], 0u);
    run_to(again);
    EXPECT_EQ(matrix[4], 0x10u);
    run_to(again + hold);
    EXPECT_EQ(matrix[4], 0x30u);
}

TEST_F(KeyboardTest, LatchDelayIsRepeatableFromItsSeed)
{
    auto delays = [](uint32_t seed) {
        keyboard_latch_random_seed(seed);
        std::vector<uint32_t> v;
        for (int i = 0; i < 2000; i++) {
            v.push_back(keyboard_latch_random_delay());
        }
        return v;
    };
    const std::vector<uint32_t> a = delays(42);
    EXPECT_EQ(delays(42), a);
    EXPECT_NE(delays(43), a);
    // 0 to 16,383 cycles, spread over the range.
    uint32_t lo = 0xFFFF, hi = 0;
    for (uint32_t d : a) {
        lo = std::min(lo, d);
        hi = std::max(hi, d);
    }
    EXPECT_LT(lo, 200u);
    EXPECT_GT(hi, 16000u);
    EXPECT_LE(hi, 16383u);
}

TEST_F(KeyboardTest, RestorePullsTheNmiLineOncePerPress)
{
    use_keymap("90 -3 0\n91 -3 1\n");
    interrupt_status_t *ints = maincpu_int_status;
    maincpu_clk = 5000;
    keyboard_key_pressed(90);
    EXPECT_EQ(ints->global_pending_int & IK_NMI, IK_NMI);
    EXPECT_EQ(ints->nmi_clk, 5000u);
    EXPECT_EQ(ints->nnmi, 0);           // the line is free again at once
    keyboard_key_released(90);
    EXPECT_EQ(ints->global_pending_int & IK_NMI, IK_NMI);
    // The CPU takes the NMI; a second press without a release is a new edge.
    ints->global_pending_int &= ~IK_NMI;
    keyboard_key_released(90);
    EXPECT_EQ(ints->global_pending_int & IK_NMI, 0u);
    maincpu_clk = 6000;
    keyboard_key_pressed(91);
    EXPECT_EQ(ints->global_pending_int & IK_NMI, IK_NMI);
    EXPECT_EQ(ints->nmi_clk, 6000u);
    ints->global_pending_int &= ~IK_NMI;
    keyboard_key_pressed(91);
    EXPECT_EQ(ints->global_pending_int & IK_NMI, IK_NMI);
    // Played back: the recorded integer.
    ints->global_pending_int &= ~IK_NMI;
    uint8_t released[4] = {0, 0, 0, 0};
    keyboard_restore_event_playback(0, released);
    EXPECT_EQ(ints->global_pending_int & IK_NMI, 0u);
    uint8_t pressed[4] = {1, 0, 0, 0};
    keyboard_restore_event_playback(0, pressed);
    EXPECT_EQ(ints->global_pending_int & IK_NMI, IK_NMI);
    // RESTORE is not in the matrix.
    EXPECT_EQ(pending_positions(), positions_t{});
}

TEST_F(KeyboardTest, FortyEightyAndCapsKeysAreTakenWithoutEffect)
{
    use_keymap("92 -4 0\n93 -4 1\n92 3 3 8\n93 3 4 8\n");
    keyboard_key_pressed(92);
    keyboard_key_pressed(93);
    EXPECT_EQ(pending_positions(), positions_t{});
}

TEST_F(KeyboardTest, PositionsOutsideTheMatrixAreRefused)
{
    const std::pair<int, int> bad[] = {{-1, 0}, {0, -1}, {16, 0}, {0, 8}, {1000000, 3}};
    for (auto [r, c] : bad) {
        EXPECT_EQ(keyboard_set_pending_key(r, c, 1), -1) << r << "/" << c;
        keyboard_set_key(r, c, 1);
    }
    EXPECT_EQ(pending_positions(), positions_t{});
    EXPECT_EQ(latch_clk(), 0u);
    // Rows 8-15 exist, but CIA1 does not see them.
    EXPECT_EQ(keyboard_set_pending_key(15, 7, 1), 0);
    keyboard_latch_matrix();
    store(0xDC02, 0xFF);
    store(0xDC00, 0x00);
    EXPECT_EQ(read(0xDC01), 0xFF);
}

TEST_F(KeyboardTest, PlaybackSetsTheMatrixAtOnce)
{
    uint8_t data[64] = {};
    data[4 * 1] = 0x10;         // row 1: column 4
    data[4 * 1 + 1] = 0x01;     // and bit 8, outside the matrix
    data[4 * 7] = 0x81;         // row 7: columns 0 and 7
    data[4 * 12] = 0x02;        // row 12
    keyboard_event_playback(0, data);
    EXPECT_EQ(matrix[1], 0x10u);
    EXPECT_EQ(matrix[7], 0x81u);
    EXPECT_EQ(matrix[12], 0x02u);
    EXPECT_EQ(matrix_cols[4], 0x02u);
    EXPECT_EQ(matrix_cols[0], 0x80u);
    EXPECT_EQ(matrix_cols[7], 0x80u);
    EXPECT_EQ(matrix_cols[1], 0x1000u);
    EXPECT_EQ(pending_positions(), (positions_t{{1, 4}, {7, 0}, {7, 7}, {12, 1}}));
}

// ---- what a keyboard scan sees ------------------------------------------------------------

// A keyboard scan like the KERNAL's, once per 1/60 s (its timer latch on
// PAL): each row driven in turn and its columns read a few cycles later,
// 38 cycles a row. Host keys are fed at every cycle offset of that period
// (the latch's random delay repeats from its seed, so the offset decides
// where the changes land), and every scan must read a state the host made,
// or one with no key down but SHIFT, which types nothing.
class KeyboardScanTest : public KeyboardTest {
protected:
    static constexpr uint32_t SCAN_PERIOD = 0x4025 + 1;
    static constexpr uint32_t SCAN_ROW_CYCLES = 38;
    static constexpr uint32_t RUN_OUT = 8 * (19656 * 3 / 2);   // every queued state shown

    using scan_t = std::array<uint8_t, 8>;   // keys down: bit c of row r
    struct host_event_t {
        uint32_t after;                      // cycles after the previous event
        int key;
        bool press;
    };
    struct trial_t {
        std::vector<scan_t> made;            // pending states after each event
        std::vector<scan_t> seen;            // what the scans read
    };

    void SetUp() override
    {
        KeyboardTest::SetUp();
        const std::string shipped = (fs::path(TELK_SOURCE_DIR) / "data" / "C64" / "gp2x_sym.tkm").string();
        testing::internal::CaptureStdout();
        ASSERT_EQ(keyboard_keymap_load(shipped.c_str()), 0);
        testing::internal::GetCapturedStdout();
        store(0xDC02, 0xFF);
        store(0xDC03, 0x00);
        shift_rows = {};
        shift_rows[1] = 0x80;   // !LSHIFT 1 7
        shift_rows[6] = 0x10;   // !RSHIFT 6 4
    }

    scan_t scan_keyboard(uint32_t start)
    {
        scan_t keys{};
        for (int r = 0; r < 8; r++) {
            run_to(start + SCAN_ROW_CYCLES * static_cast<uint32_t>(r));
            store(0xDC00, static_cast<uint8_t>(~(1u << r)));
            keys[static_cast<size_t>(r)] = static_cast<uint8_t>(~read(0xDC01));
        }
        return keys;
    }

    // The events from offset cycles into a scan period, scanned until
    // everything they queued has been shown.
    trial_t run_trial(const std::vector<host_event_t> &events, uint32_t offset)
    {
        trial_t t;
        // Thousands of trials would run the clock over; pull it back as
        // the clock guard would (nothing is queued between trials).
        if (maincpu_clk > 0x40000000u) {
            const uint32_t sub = maincpu_clk - 1000;
            maincpu_clk -= sub;
            cia_clk_overflow_callback(sub, machine_context.cia1);
            cia_clk_overflow_callback(sub, machine_context.cia2);
            alarm_context_time_warp(maincpu_alarm_context, sub, -1);
        }
        EXPECT_EQ(latch_clk(), 0u) << "the trial before left states to show";
        keyboard_latch_random_seed(1);
        uint32_t base = maincpu_clk + SCAN_PERIOD - maincpu_clk % SCAN_PERIOD;
        uint32_t at = base + offset;
        size_t next = 0;
        uint32_t end = 0;
        for (uint32_t scan = base;; scan += SCAN_PERIOD) {
            while (next < events.size() && at + events[next].after < scan) {
                at += events[next].after;
                run_to(at);
                if (events[next].press) {
                    keyboard_key_pressed(events[next].key);
                } else {
                    keyboard_key_released(events[next].key);
                }
                scan_t made{};
                for (int r = 0; r < 8; r++) {
                    made[static_cast<size_t>(r)] = static_cast<uint8_t>(pending_matrix[r]);
                }
                t.made.push_back(made);
                if (++next == events.size()) {
                    end = at + RUN_OUT;
                }
            }
            if (next == events.size() && scan > end) {
                break;
            }
            t.seen.push_back(scan_keyboard(scan));
        }
        return t;
    }

    bool only_shift(const scan_t &s) const
    {
        for (size_t r = 0; r < 8; r++) {
            if (s[r] & ~shift_rows[r]) {
                return false;
            }
        }
        return true;
    }

    // Every scan read a state the host made, or SHIFT alone; and every
    // state the host made with a key but SHIFT was read by some scan.
    void expect_clean(const trial_t &t, const std::string &what)
    {
        for (const scan_t &s : t.seen) {
            if (!only_shift(s) && std::find(t.made.begin(), t.made.end(), s) == t.made.end()) {
                ADD_FAILURE() << what << ": a scan read a state the host never made";
                return;
            }
        }
        for (const scan_t &m : t.made) {
            if (!only_shift(m) && std::find(t.seen.begin(), t.seen.end(), m) == t.seen.end()) {
                ADD_FAILURE() << what << ": no scan read a state the host made";
                return;
            }
        }
    }

    scan_t shift_rows{};
};

// SHIFT + ';' on the host types ':', a key the computer has without SHIFT:
// the entry releases the emulated SHIFT and presses ':', and the release
// of ';' presses SHIFT again. No scan may read SHIFT and ':' together
// (that is '['), typed fast or with the keys 150 ms apart.
TEST_F(KeyboardScanTest, ShiftAndColonAreNeverReadTogether)
{
    // Within one frame at every offset; 150 ms apart at every 11th.
    const std::pair<uint32_t, uint32_t> gaps[] = {{1000, 1}, {147787, 11}};
    for (auto [gap, step] : gaps) {
        SCOPED_TRACE(gap);
        const std::vector<host_event_t> events = {{0, 42, true}, {gap, 39, true}, {gap, 39, false}, {gap, 42, false}};
        int colon_seen = 0;
        uint32_t trials = 0;
        for (uint32_t offset = 0; offset < SCAN_PERIOD; offset += step, trials++) {
            const trial_t t = run_trial(events, offset);
            for (const scan_t &s : t.seen) {
                const bool shift = (s[1] & 0x80) || (s[6] & 0x10);
                const bool colon = s[5] & 0x20;
                ASSERT_FALSE(shift && colon) << "offset " << offset;
                colon_seen += colon;
            }
            if (trials % 97 == 0) {
                expect_clean(t, "offset " + std::to_string(offset));
            }
        }
        EXPECT_GE(colon_seen, static_cast<int>(trials)) << "':' must be read in every trial";
    }
}

// Every entry of the shipped symbolic map that changes the emulated SHIFT
// (typed shifted, typed unshifted, or a second definition for a held
// SHIFT), alone and with either host SHIFT key held, typed within one
// frame, at offsets spread over the scan period.
TEST_F(KeyboardScanTest, ShippedSymbolicMapEntriesChangingShiftReadCleanly)
{
    std::set<int> keys;
    const keyboard_keymap_t *map = keyboard_keymap_get();
    for (int i = 0; i < map->count; i++) {
        const keyboard_conv_t &e = map->entries[i];
        if (e.row >= 0 && (e.shift == 0 || (e.shift & (KBD_SHIFT_VIRTUAL | KBD_SHIFT_NONE | KBD_SHIFT_COMBINED)))) {
            keys.insert(e.key);
        }
    }
    ASSERT_GE(keys.size(), 20u);
    for (int key : keys) {
        for (int held : {0, 42, 54}) {
            std::vector<host_event_t> events;
            if (held) {
                events.push_back({0, held, true});
            }
            events.push_back({1000, key, true});
            events.push_back({1000, key, false});
            if (held) {
                events.push_back({1000, held, false});
            }
            for (uint32_t offset = 0; offset < SCAN_PERIOD; offset += 331) {
                expect_clean(run_trial(events, offset),
                             "key " + std::to_string(key) + " with " + std::to_string(held) + " at offset "
                                 + std::to_string(offset));
            }
        }
    }
}

// ---- snapshot module -------------------------------------------------------------------

class KeyboardSnapshotTest : public KeyboardTest {
protected:
    std::string file(const char *name) { return (dir / name).string(); }

    // A snapshot holding only a KEYBOARD module written by hand.
    void write_module(const std::string &name, uint8_t major, const std::vector<uint32_t> &words)
    {
        snapshot_t *s = snapshot_create(name.c_str(), 1, 0, "C64");
        ASSERT_NE(s, nullptr);
        snapshot_module_t *m = snapshot_module_create(s, "KEYBOARD", major, 0);
        ASSERT_NE(m, nullptr);
        for (uint32_t w : words) {
            snapshot_module_write_dword(m, w);
        }
        snapshot_module_close(m);
        ASSERT_EQ(snapshot_close(s), 0);
    }
    int read_back(const std::string &name)
    {
        uint8_t major = 0, minor = 0;
        snapshot_t *s = snapshot_open(name.c_str(), &major, &minor, "C64");
        EXPECT_NE(s, nullptr);
        if (s == nullptr) {
            return -99;
        }
        testing::internal::CaptureStdout();
        const int r = keyboard_snapshot_read_module(s);
        testing::internal::GetCapturedStdout();
        snapshot_close(s);
        return r;
    }
};

TEST_F(KeyboardSnapshotTest, RoundTripAndDamagedModules)
{
    hold(1, 4);
    hold(9, 0);
    snapshot_t *s = snapshot_create(file("k.snap").c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(keyboard_snapshot_write_module(s), 0);
    ASSERT_EQ(snapshot_close(s), 0);
    // A snapshot without the module.
    s = snapshot_create(file("none.snap").c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(snapshot_close(s), 0);

    const uint32_t held_rows[2] = {matrix[1], matrix[9]};
    keyboard_clear_matrix();
    hold(3, 3);
    EXPECT_EQ(read_back(file("k.snap")), 0);
    EXPECT_EQ(matrix[1], held_rows[0]);
    EXPECT_EQ(matrix[9], held_rows[1]);
    EXPECT_EQ(matrix[3], 0u);
    EXPECT_EQ(matrix_cols[4], 0x02u);
    EXPECT_EQ(matrix_cols[0], 0x200u);
    EXPECT_EQ(matrix_cols[3], 0u);

    // Absent: success, nothing changes. Damaged: refused, nothing changes.
    std::vector<uint32_t> good(24, 0);
    good[2] = 0x08;             // row 2, column 3
    good[16 + 3] = 0x04;
    std::vector<uint32_t> short_module(good.begin(), good.end() - 1);
    std::vector<uint32_t> twin_disagrees = good;
    twin_disagrees[16 + 3] = 0x08;
    std::vector<uint32_t> off_matrix = good;
    off_matrix[2] |= 0x100;
    write_module(file("short.snap"), 1, short_module);
    write_module(file("twin.snap"), 1, twin_disagrees);
    write_module(file("off.snap"), 1, off_matrix);
    write_module(file("newer.snap"), 2, good);
    write_module(file("good.snap"), 1, good);

    const uint32_t before = matrix[1];
    EXPECT_EQ(read_back(file("none.snap")), 0);
    for (const char *bad : {"short.snap", "twin.snap", "off.snap", "newer.snap"}) {
        EXPECT_EQ(read_back(file(bad)), -1) << bad;
        EXPECT_EQ(matrix[1], before) << bad;
        EXPECT_EQ(matrix[2], 0u) << bad;
    }
    EXPECT_EQ(read_back(file("good.snap")), 0);
    EXPECT_EQ(matrix[1], 0u);
    EXPECT_EQ(matrix[2], 0x08u);
    // The pending copies are not part of the module.
    EXPECT_EQ(pending_matrix[3], 0x08u);
}

// ---- on the whole machine -------------------------------------------------------------

// The key map named on the command line, host keys through the latch to a
// 6502 program reading CIA1, and RESTORE to the KERNAL's NMI handler.
TEST(KeyboardMachine, HostKeysReachTheProgramThroughTheKeyMap)
{
    std::ifstream f(fs::path(TELK_FIXTURE_DIR) / "cia_keyscan.bin", std::ios::binary);
    const std::vector<uint8_t> program((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(program.empty());
    const std::string keymap = (fs::path(TELK_SOURCE_DIR) / "data" / "C64" / "gp2x_sym.tkm").string();
    // Past the latch: its random delay, then a state held one and a half
    // frames before the next (a release of SHIFT and of a key are two).
    constexpr uint32_t past_latch = 0x4000 + 2 * (19656 * 3 / 2) + 100;
    machine_env::run_in_child([&] {
        machine_env::rom_dir_t roms;
        ASSERT_EQ(machine_env::boot(roms.dir, {"-warp", "-symkeymap", keymap}), 0);
        int step = 0;
        uint8_t seen[4] = {};
        uint8_t nmis[3] = {};
        machine_env::run(30000, [&]() -> uint32_t {
            switch (step++) {
            case 0:
                memcpy(&c64mem_ram[0xC000], program.data(), program.size());
                c64mem_ram[0xC100] = 0;
                maincpu_regs.pc = 0xC000;
                return maincpu_clk + 1000;
            case 1:
                seen[0] = c64mem_ram[0xC100];
                keyboard_key_pressed(30);           // A: row 1, column 2
                return maincpu_clk + past_latch;
            case 2:
                seen[1] = c64mem_ram[0xC100];
                keyboard_key_pressed(42);           // left SHIFT: row 1, column 7
                return maincpu_clk + past_latch;
            case 3:
                seen[2] = c64mem_ram[0xC100];
                keyboard_key_released(42);
                keyboard_key_released(30);
                nmis[0] = c64mem_ram[0x02];
                keyboard_key_pressed(104);          // RESTORE
                return maincpu_clk + past_latch;
            case 4:
                seen[3] = c64mem_ram[0xC100];
                nmis[1] = c64mem_ram[0x02];
                keyboard_key_released(104);
                keyboard_key_pressed(104);
                return maincpu_clk + 100;
            default:
                nmis[2] = c64mem_ram[0x02];
                return 0;
            }
        });
        EXPECT_EQ(seen[0], 0xFF);
        EXPECT_EQ(seen[1], 0xFB);
        EXPECT_EQ(seen[2], 0x7B);
        EXPECT_EQ(seen[3], 0xFF);
        EXPECT_EQ(static_cast<uint8_t>(nmis[1] - nmis[0]), 1);
        EXPECT_EQ(static_cast<uint8_t>(nmis[2] - nmis[1]), 1);
    });
}

// Taps shorter than a frame, as fast typing or an automation tool makes
// them: three presses, each released at once, 2,000 cycles apart, all
// reach a program that scans the key once per 1/60 s interrupt, as three
// presses, and the key is up afterwards.
TEST(KeyboardMachine, PressesWithinOneFrameReachAScanOncePerInterrupt)
{
    std::ifstream f(fs::path(TELK_FIXTURE_DIR) / "kbd_tap_scan.bin", std::ios::binary);
    const std::vector<uint8_t> program((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(program.empty());
    const std::string keymap = (fs::path(TELK_SOURCE_DIR) / "data" / "C64" / "gp2x_sym.tkm").string();
    machine_env::run_in_child([&] {
        machine_env::rom_dir_t roms;
        ASSERT_EQ(machine_env::boot(roms.dir, {"-warp", "-symkeymap", keymap}), 0);
        int step = 0;
        uint8_t scans_before = 0;
        machine_env::run(30000, [&]() -> uint32_t {
            switch (step++) {
            case 0:
                memcpy(&c64mem_ram[0xC000], program.data(), program.size());
                maincpu_regs.pc = 0xC000;
                return maincpu_clk + 40000;
            case 1:
            case 2:
            case 3:
                if (step == 2) {
                    scans_before = c64mem_ram[0xC102];
                }
                keyboard_key_pressed(30);       // A: row 1, column 2
                keyboard_key_released(30);
                return maincpu_clk + 2000;
            case 4:
                return maincpu_clk + 10 * 19656;
            default:
                return 0;
            }
        });
        EXPECT_NE(scans_before, c64mem_ram[0xC102]) << "the program's interrupt scans the keyboard";
        EXPECT_EQ(c64mem_ram[0xC101], 3) << "presses the scans saw";
        EXPECT_EQ(c64mem_ram[0xC100], 0xFF) << "the key is up again";
    });
}

} // namespace
