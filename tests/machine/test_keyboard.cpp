// The keyboard: the SHIFT rules of key map entries, the input latch and
// its delay, RESTORE's NMI, the keys without a handler, event playback and
// the KEYBOARD snapshot module.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>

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

    // Pressed and released before the latch runs: never seen.
    keyboard_key_released(30);
    keyboard_key_pressed(31);
    keyboard_key_released(31);
    run_to(latch_clk());
    EXPECT_EQ(matrix[1], 0u);

    // A later change moves the latch; the final pending state wins.
    keyboard_set_key(4, 4, 1);
    maincpu_clk += 5;
    keyboard_set_key(4, 5, 1);
    const uint32_t again = latch_clk();
    run_to(again - 1);
    EXPECT_EQ(matrix[4], 0u);
    run_to(again);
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
                return maincpu_clk + 0x4000 + 100;  // past the latch
            case 2:
                seen[1] = c64mem_ram[0xC100];
                keyboard_key_pressed(42);           // left SHIFT: row 1, column 7
                return maincpu_clk + 0x4000 + 100;
            case 3:
                seen[2] = c64mem_ram[0xC100];
                keyboard_key_released(42);
                keyboard_key_released(30);
                nmis[0] = c64mem_ram[0x02];
                keyboard_key_pressed(104);          // RESTORE
                return maincpu_clk + 0x4000 + 100;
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

} // namespace
