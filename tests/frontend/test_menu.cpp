// The main menu, the file browser and the image directory, on the memory
// back end with stand-ins for autostart, attach and the cartridges.
#include "frontend_test.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/lib.h"
#include "core/resources.h"
#include "frontend/gp2x_canvas.h"
#include "frontend/menu.h"
#include "frontend/menu_text.h"
#include "machine/interrupt.h"
#include "machine/joystick.h"
#include "machine/maincpu.h"
#include "platform/gp2x.h"
#include "platform/platform.h"
#include "support/temp_dir.h"

using frontend_test::FrontendTest;

namespace {

// What the stand-ins were asked, in order.
std::vector<std::string> calls;
int autostart_result;
int snapshot_result;
int screenshot_result;
int save_result;
std::vector<std::string> image_lines;   // what list_image gives; empty: not an image

int fake_autostart(const char *file, const char *program)
{
    calls.push_back(std::string("autostart ") + file + " [" + (program ? program : "-") + "]");
    return autostart_result;
}
int fake_attach_disk(unsigned int unit, const char *file)
{
    calls.push_back("attach " + std::to_string(unit) + " " + file);
    return 0;
}
int fake_attach_cartridge(const char *file)
{
    calls.push_back(std::string("cart ") + file);
    return 0;
}
void fake_detach_cartridge(void) { calls.push_back("detach"); }
void fake_freeze_cartridge(void) { calls.push_back("freeze"); }
int fake_set_sid_engine(int engine)
{
    calls.push_back("sid " + std::to_string(engine));
    return 0;
}
const char *fake_sid_engine_name(int engine) { return engine == 0 ? "FastSID" : "Ormix"; }
void fake_reset_machine(void) { calls.push_back("reset"); }
int fake_write_snapshot(const char *file)
{
    calls.push_back(std::string("snapshot ") + file);
    return snapshot_result;
}
int fake_save_screenshot(const char *file)
{
    calls.push_back(std::string("screenshot ") + file);
    return screenshot_result;
}
int fake_save_settings(void)
{
    calls.push_back("save");
    return save_result;
}
void fake_exit(int status) { calls.push_back("exit " + std::to_string(status)); }
char **fake_list_image(const char *)
{
    if (image_lines.empty()) {
        return nullptr;
    }
    char **out = lib_new_array<char *>(image_lines.size() + 1);
    for (size_t i = 0; i < image_lines.size(); i++) {
        out[i] = lib_strdup(image_lines[i].c_str());
    }
    return out;
}

const menu_hooks_t fake_hooks = {
    .autostart = fake_autostart,
    .attach_disk = fake_attach_disk,
    .attach_cartridge = fake_attach_cartridge,
    .detach_cartridge = fake_detach_cartridge,
    .freeze_cartridge = fake_freeze_cartridge,
    .set_sid_engine = fake_set_sid_engine,
    .sid_engine_name = fake_sid_engine_name,
    .reset_machine = fake_reset_machine,
    .write_snapshot = fake_write_snapshot,
    .save_screenshot = fake_save_screenshot,
    .save_settings = fake_save_settings,
    .exit_program = fake_exit,
    .list_image = fake_list_image,
    .left_shift = nullptr,
};

void touch(const std::string &path) { std::ofstream(path) << "x"; }

std::string read_file(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Runs in dir, back in the old directory when it goes.
class in_directory {
public:
    explicit in_directory(const std::string &dir)
    {
        old_ = getcwd(nullptr, 0);
        ok_ = chdir(dir.c_str()) == 0;
    }
    ~in_directory()
    {
        if (old_ != nullptr && chdir(old_) != 0) {
            ADD_FAILURE() << "cannot go back to " << old_;
        }
        free(old_);
    }
    bool ok() const { return ok_; }

private:
    char *old_;
    bool ok_;
};

class MenuTest : public FrontendTest {
protected:
    void SetUp() override
    {
        FrontendTest::SetUp();
        calls.clear();
        autostart_result = snapshot_result = screenshot_result = save_result = 0;
        image_lines.clear();
        menu_set_hooks(&fake_hooks);
        menu_reset();
        gp2x_display()->centred_x = 136;
        gp2x_display()->centred_y = 32;
        gp2x_display()->uncentred_x = 104;
        gp2x_display()->uncentred_y = 16;
        gp2x_input()->menu_open = 1;
    }
    void TearDown() override
    {
        menu_reset();
        menu_set_hooks(nullptr);
        resources_set_string("UnzipProgram", "unzip");
        FrontendTest::TearDown();
    }

    uint8_t *page() { return gp2x_video_back_page(); }
    gp2x_events_t &ev() { return gp2x_input()->ev; }
    void frame() { menu_draw_main(page()); }
    void go_to_row(int row)
    {
        while (menu_state()->cursor > row) {
            ev().up = 1;
            frame();
        }
        while (menu_state()->cursor < row) {
            ev().down = 1;
            frame();
        }
    }
    void select()
    {
        ev().select = 1;
        frame();
    }
    void step(int direction)
    {
        (direction < 0 ? ev().left : ev().right) = 1;
        frame();
    }
    std::string value(int row)
    {
        char buf[16];
        menu_row_value(row, buf, sizeof buf);
        return buf;
    }
    std::string message() { return menu_state()->message ? menu_state()->message : ""; }
    std::vector<std::string> listed()
    {
        size_t n;
        const menu_entry_t *e = menu_file_browser_entries(&n);
        std::vector<std::string> out;
        for (size_t i = 0; i < n; i++) {
            out.push_back(std::string(e[i].is_file ? "" : "<DIR> ") + e[i].name);
        }
        return out;
    }
    // Moves the browser's cursor onto name.
    void browse_to(const std::string &name)
    {
        const std::vector<std::string> l = listed();
        const auto at = std::find(l.begin(), l.end(), name);
        ASSERT_NE(at, l.end()) << name;
        for (auto i = l.begin(); i != at; ++i) {
            ev().down = 1;
            frame();
        }
    }
};

// ---- rows with values ----------------------------------------------------------------

TEST_F(MenuTest, ValueRowsKeepTheirBounds)
{
    struct bound_case {
        int row;
        int start;        // the value put in first (RefreshRate, MHz via steps)
        int direction;
        const char *shown;
    };
    // Frameskip is the "RefreshRate" setting: 0 shows "auto", 50 is the top.
    const bound_case cases[] = {
        {MENU_ROW_FRAMESKIP, 50, +1, "50"},
        {MENU_ROW_FRAMESKIP, 49, +1, "50"},
        {MENU_ROW_FRAMESKIP, 1, -1, "auto"},
        {MENU_ROW_FRAMESKIP, 0, -1, "auto"},
    };
    for (const bound_case &c : cases) {
        SCOPED_TRACE(c.start);
        frontend_test::set_refresh_rate(c.start);
        go_to_row(c.row);
        step(c.direction);
        EXPECT_EQ(value(c.row), c.shown);
    }

    // CPU clock: 200 at start, the first step up gives 205 and programs the PLL.
    go_to_row(MENU_ROW_CPU_SPEED);
    EXPECT_EQ(value(MENU_ROW_CPU_SPEED), "200mhz");
    step(+1);
    EXPECT_EQ(value(MENU_ROW_CPU_SPEED), "205mhz");
    EXPECT_EQ(gp2x_reg_read16(GP2X_REG_CPU_PLL), gp2x_cpu_clock_word(205));
    for (int i = 0; i < 40; i++) {
        step(+1);
    }
    EXPECT_EQ(menu_state()->cpu_mhz, 280);
    EXPECT_EQ(gp2x_reg_read16(GP2X_REG_CPU_PLL), gp2x_cpu_clock_word(280));
    for (int i = 0; i < 40; i++) {
        step(-1);
    }
    EXPECT_EQ(value(MENU_ROW_CPU_SPEED), "150mhz");
}

TEST_F(MenuTest, JoystickPortsFollowThePadsThatAreThere)
{
    // No USB pad: both USB rows show "none" and ignore LEFT.
    platform_set_usb_pad_count(0);
    poll(0);
    go_to_row(MENU_ROW_PORT_USB1);
    step(-1);
    EXPECT_EQ(value(MENU_ROW_PORT_USB1), "none");
    EXPECT_EQ(gp2x_input()->port[GP2X_PAD_USB1], 2);

    // Two pads: the second pad's port changes too.
    platform_set_usb_pad_count(2);
    poll(0);
    go_to_row(MENU_ROW_PORT_USB2);
    EXPECT_EQ(value(MENU_ROW_PORT_USB2), "2");
    step(-1);
    EXPECT_EQ(gp2x_input()->port[GP2X_PAD_USB2], 1);
    EXPECT_EQ(value(MENU_ROW_PORT_USB2), "1");
    EXPECT_EQ(value(MENU_ROW_PORT_USB1), "2");

    // One pad: the second row shows "none" and stays.
    platform_set_usb_pad_count(1);
    poll(0);
    step(+1);
    EXPECT_EQ(value(MENU_ROW_PORT_USB2), "none");
    EXPECT_EQ(gp2x_input()->port[GP2X_PAD_USB2], 1);

    go_to_row(MENU_ROW_PORT_HANDHELD);
    step(-1);
    EXPECT_EQ(gp2x_input()->port[GP2X_PAD_HANDHELD], 1);
}

TEST_F(MenuTest, DisplayRowsMoveTheWindowAndTheScaler)
{
    gp2x_display()->window_x = 136;
    gp2x_display()->window_y = 32;
    go_to_row(MENU_ROW_CENTRED);
    EXPECT_EQ(value(MENU_ROW_CENTRED), "on");
    step(-1);
    EXPECT_EQ(gp2x_display()->window_x, 104);
    EXPECT_EQ(gp2x_display()->window_y, 16);
    EXPECT_EQ(value(MENU_ROW_CENTRED), "off");

    go_to_row(MENU_ROW_SCALING);
    step(+1);
    EXPECT_EQ(value(MENU_ROW_SCALING), "scaled");
    EXPECT_EQ(gp2x_display()->width, 384);
    step(-1);
    EXPECT_EQ(value(MENU_ROW_SCALING), "1:1");
    EXPECT_EQ(gp2x_display()->width, 320);

    go_to_row(MENU_ROW_SID_ENGINE);
    step(-1);
    EXPECT_EQ(calls, std::vector<std::string>{"sid 0"});
}

// ---- actions ---------------------------------------------------------------------------

TEST_F(MenuTest, ActionRowsReachTheirCalls)
{
    go_to_row(MENU_ROW_CART_DETACH);
    select();
    go_to_row(MENU_ROW_CART_FREEZE);
    select();
    EXPECT_EQ(gp2x_input()->menu_open, 1);
    go_to_row(MENU_ROW_RESET);
    select();
    EXPECT_EQ(calls, (std::vector<std::string>{"detach", "freeze", "reset"}));
    EXPECT_EQ(gp2x_input()->menu_open, 0);
}

// The blank separator rows (7, 8, 10, 11) cannot be chosen: up and down
// step over them, and the ends still hold the cursor.
TEST_F(MenuTest, CursorStepsOverBlankRows)
{
    struct {
        int from;
        int up;
        int down;
    } cases[] = {
        {0, 0, 1},
        {MENU_ROW_CART_FREEZE, MENU_ROW_CART_DETACH, MENU_ROW_RESET},
        {MENU_ROW_RESET, MENU_ROW_CART_FREEZE, MENU_ROW_SNAPSHOT},
        {MENU_ROW_SNAPSHOT, MENU_ROW_RESET, MENU_ROW_KEYMAPPING},
        {MENU_ROW_EXIT, MENU_ROW_CPU_SPEED, MENU_ROW_EXIT},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.from);
        go_to_row(c.from);
        ev().up = 1;
        frame();
        EXPECT_EQ(menu_state()->cursor, c.up);
        go_to_row(c.from);
        ev().down = 1;
        frame();
        EXPECT_EQ(menu_state()->cursor, c.down);
    }
    // The highlight is never on a blank row: walking the whole menu down
    // meets every labelled row once.
    go_to_row(0);
    std::vector<int> visited = {0};
    for (int i = 0; i < MENU_ROWS; i++) {
        ev().down = 1;
        frame();
        if (menu_state()->cursor != visited.back()) {
            visited.push_back(menu_state()->cursor);
        }
    }
    EXPECT_EQ(visited.size(), static_cast<size_t>(MENU_ROWS - 4));
    for (int blank : {7, 8, 10, 11}) {
        EXPECT_EQ(std::count(visited.begin(), visited.end(), blank), 0) << blank;
    }
}

TEST_F(MenuTest, ExitSavesTheSettingsFirstAndStaysWhenSavingFails)
{
    go_to_row(MENU_ROW_EXIT);
    save_result = -4;
    select();
    EXPECT_EQ(calls, std::vector<std::string>{"save"});
    EXPECT_NE(message(), "");

    calls.clear();
    save_result = 0;
    select();
    EXPECT_EQ(calls, (std::vector<std::string>{"save", "exit 0"}));
}

TEST_F(MenuTest, ExitWritesTheFileStartUpReads)
{
    test_support::temp_dir dir("menu-exit");
    ASSERT_TRUE(dir.made());
    menu_hooks_t hooks = fake_hooks;
    hooks.save_settings = menu_machine_hooks()->save_settings;
    menu_set_hooks(&hooks);

    // A settings file given at start: the exit row writes that one.
    const std::string rc = dir.file("chosen.rc");
    resources_set_config_file_name(rc.c_str());
    frontend_test::set_refresh_rate(7);
    go_to_row(MENU_ROW_EXIT);
    select();
    EXPECT_EQ(calls, std::vector<std::string>{"exit 0"});
    frontend_test::set_refresh_rate(1);
    ASSERT_EQ(resources_load(nullptr), 0);
    int rate = 0;
    ASSERT_EQ(resources_get_int("RefreshRate", &rate), 0);
    EXPECT_EQ(rate, 7);

    // A file that cannot be written: no exit, the failure shown.
    calls.clear();
    const std::string bad = dir.file("missing/dir/x.rc");
    resources_set_config_file_name(bad.c_str());
    select();
    EXPECT_TRUE(calls.empty());
    EXPECT_NE(message(), "");

    // Without one: the default file in the current directory.
    resources_set_config_file_name(nullptr);
    {
        in_directory here(dir.path().string());
        ASSERT_TRUE(here.ok());
        select();
        EXPECT_EQ(calls, std::vector<std::string>{"exit 0"});
        struct stat st;
        EXPECT_EQ(stat(".telk/telkrc", &st), 0);
    }
    frontend_test::set_refresh_rate(1);
}

// ---- snapshots -------------------------------------------------------------------------

TEST_F(MenuTest, SnapshotNumberSkipsSnapshotsAndScreenshots)
{
    struct number_case {
        std::vector<std::string> present;
        int next;
    };
    const number_case cases[] = {
        {{}, 0},
        {{"0000.sna", "0001.sna"}, 2},
        {{"0000.sna", "screen0001.bmp"}, 2},
        {{"screen0000.bmp", "0002.sna"}, 1},
        {{"00000.sna", "0000.snap", "x0000.sna", "screen000.bmp"}, 0},
    };
    for (const number_case &c : cases) {
        test_support::temp_dir dir("menu-sna");
        ASSERT_TRUE(dir.made());
        for (const std::string &name : c.present) {
            touch(dir.file(name));
        }
        EXPECT_EQ(menu_snapshot_number(dir.path().c_str()), c.next) << c.present.size();
    }
    EXPECT_EQ(menu_snapshot_number("/nonexistent/telk-snapshots"), -1);
}

TEST_F(MenuTest, SnapshotRowWritesInATrapAndReportsAFailure)
{
    test_support::temp_dir dir("menu-snaprow");
    ASSERT_TRUE(dir.made());
    in_directory here(dir.path().string());
    ASSERT_TRUE(here.ok());
    ASSERT_EQ(mkdir("snapshots", 0755), 0);
    touch("snapshots/0000.sna");
    touch("snapshots/0001.sna");

    go_to_row(MENU_ROW_SNAPSHOT);
    select();
    EXPECT_EQ(calls, std::vector<std::string>{"screenshot ./snapshots/screen0002.bmp"});
    EXPECT_EQ(gp2x_input()->menu_open, 0);
    // The snapshot is written when the CPU runs the trap.
    ASSERT_EQ(maincpu_int_status->trap_func, menu_snapshot_trap);
    interrupt_run_trap(maincpu_int_status, 0);
    EXPECT_EQ(calls.back(), "snapshot ./snapshots/0002.sna");
    EXPECT_EQ(gp2x_input()->menu_open, 0);

    // A snapshot that cannot be written opens the menu again to say so.
    calls.clear();
    snapshot_result = -1;
    gp2x_input()->menu_open = 1;
    select();
    interrupt_run_trap(maincpu_int_status, 0);
    EXPECT_EQ(calls.back(), "snapshot ./snapshots/0002.sna");
    EXPECT_EQ(gp2x_input()->menu_open, 1);
    EXPECT_NE(message().find("0002.sna"), std::string::npos);
}

// ---- file browser ----------------------------------------------------------------------

TEST_F(MenuTest, BrowserListsDirectoriesFirstEachInByteOrder)
{
    test_support::temp_dir dir("menu-sort");
    ASSERT_TRUE(dir.made());
    for (const char *name : {"b", "A", "a"}) {
        touch(dir.file(name));
    }
    ASSERT_EQ(mkdir(dir.file("z").c_str(), 0755), 0);
    ASSERT_EQ(menu_file_browser_open(dir.path().c_str()), 0);
    EXPECT_EQ(listed(), (std::vector<std::string>{"<DIR> .", "<DIR> ..", "<DIR> z", "A", "a", "b"}));

    // The sort alone, without directories first, is byte order.
    char n1[] = "b", n2[] = "z", n3[] = "A";
    menu_entry_t e[] = {{n1, 1}, {n2, 0}, {n3, 1}};
    menu_sort_entries(e, 3, 0);
    EXPECT_STREQ(e[0].name, "A");
    EXPECT_STREQ(e[1].name, "b");
    EXPECT_STREQ(e[2].name, "z");
}

TEST_F(MenuTest, BrowserHoldsAtMost1024EntriesSorted)
{
    test_support::temp_dir dir("menu-many");
    ASSERT_TRUE(dir.made());
    for (int i = 0; i < 1500; i++) {
        touch(dir.file("f" + std::to_string(i)));
    }
    ASSERT_EQ(menu_file_browser_open(dir.path().c_str()), 0);
    size_t n;
    const menu_entry_t *e = menu_file_browser_entries(&n);
    ASSERT_EQ(n, 1024u);
    for (size_t i = 1; i < n; i++) {
        if (e[i - 1].is_file == e[i].is_file) {
            EXPECT_LT(strcmp(e[i - 1].name, e[i].name), 0) << i;
        } else {
            EXPECT_FALSE(e[i - 1].is_file) << i;
        }
    }
}

TEST_F(MenuTest, BrowserPagesByTenAndStopsAtBothEnds)
{
    test_support::temp_dir dir("menu-page");
    ASSERT_TRUE(dir.made());
    char name[8];
    for (int i = 0; i < 30; i++) {
        snprintf(name, sizeof name, "f%02d", i);
        touch(dir.file(name));
    }
    char *resolved = realpath(dir.path().c_str(), nullptr);
    ASSERT_NE(resolved, nullptr);
    const std::string base = resolved;
    free(resolved);
    // Entries: ".", "..", then f00 to f29 (indexes 2 to 31).
    struct page_case {
        std::vector<char> moves;   // 'u', 'd', 'l', 'r'
        const char *chosen;
    };
    const page_case cases[] = {
        {{'r'}, "f08"},
        {{'r', 'r', 'r', 'r', 'r'}, "f29"},
        {{'d', 'd', 'd', 'l', 'd', 'd'}, "f00"},
        {{'r', 'r', 'r', 'r', 'd', 'l'}, "f19"},
    };
    for (const page_case &c : cases) {
        ASSERT_EQ(menu_file_browser_open(base.c_str()), 0);
        char *chosen = nullptr;
        for (char m : c.moves) {
            (m == 'u' ? ev().up : m == 'd' ? ev().down : m == 'l' ? ev().left : ev().right) = 1;
            ASSERT_EQ(menu_file_browser(page(), &chosen), 0);
        }
        ev().select = 1;
        ASSERT_EQ(menu_file_browser(page(), &chosen), 1) << c.chosen;
        EXPECT_EQ(std::string(chosen), base + "/" + c.chosen);
        lib_free(chosen);
    }
}

TEST_F(MenuTest, BrowserPathStaysCanonicalAndChoicesReachTheRow)
{
    test_support::temp_dir dir("menu-walk");
    ASSERT_TRUE(dir.made());
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
    touch(dir.file("sub/game.d64"));
    const std::string base = dir.path().string();

    menu_file_browser_open((base + "/sub/../sub/.").c_str());
    char *resolved = realpath(dir.file("sub").c_str(), nullptr);
    ASSERT_NE(resolved, nullptr);
    const std::string sub = resolved;
    free(resolved);
    EXPECT_EQ(menu_file_browser_directory(), sub);

    // Into "..", then "sub" again, and the file goes to unit 9.
    go_to_row(MENU_ROW_ATTACH9);
    select();
    ASSERT_TRUE(menu_state()->browser_open);
    menu_file_browser_open(sub.c_str());
    browse_to("<DIR> ..");
    select();
    EXPECT_EQ(menu_file_browser_directory(), sub.substr(0, sub.rfind('/')));
    browse_to("<DIR> sub");
    select();
    EXPECT_EQ(menu_file_browser_directory(), sub);
    browse_to("game.d64");
    select();
    EXPECT_FALSE(menu_state()->browser_open);
    EXPECT_EQ(calls, std::vector<std::string>{"attach 9 " + sub + "/game.d64"});
    EXPECT_EQ(gp2x_input()->menu_open, 1);

    // Autostart closes the menu once the file starts.
    calls.clear();
    go_to_row(MENU_ROW_AUTOSTART);
    select();
    menu_file_browser_open(sub.c_str());
    browse_to("game.d64");
    select();
    EXPECT_EQ(calls, std::vector<std::string>{"autostart " + sub + "/game.d64 [-]"});
    EXPECT_EQ(gp2x_input()->menu_open, 0);
}

TEST_F(MenuTest, EmptyListsIgnoreBAndY)
{
    // A directory that cannot be opened lists nothing.
    go_to_row(MENU_ROW_AUTOSTART);
    select();
    EXPECT_EQ(menu_file_browser_open("/nonexistent/telk-browser"), -1);
    ev().select = 1;
    ev().y = 1;
    frame();
    EXPECT_TRUE(menu_state()->browser_open);
    EXPECT_TRUE(calls.empty());

    // "(EMPTY IMAGE.)": only the header, B does nothing, X goes back.
    image_lines = {"0 \"EMPTY\" 00 2A"};
    ASSERT_EQ(menu_image_directory_open("x.d64"), 0);
    char *chosen = nullptr;
    ev().select = 1;
    EXPECT_EQ(menu_image_directory(page(), &chosen), 0);
    EXPECT_EQ(chosen, nullptr);
    ev().x = 1;
    EXPECT_EQ(menu_image_directory(page(), &chosen), -1);
}

TEST_F(MenuTest, BrowseRowAutostartsTheChosenProgramByName)
{
    test_support::temp_dir dir("menu-d64");
    ASSERT_TRUE(dir.made());
    touch(dir.file("game.d64"));
    image_lines = {"0 \"DISK\" 01 2A", "5     \"HELLO           \" PRG ", "3     \"SECOND PART\"     PRG "};

    go_to_row(MENU_ROW_BROWSE);
    select();
    menu_file_browser_open(dir.path().c_str());
    browse_to("game.d64");
    select();
    ASSERT_TRUE(menu_state()->image_directory_open);
    ev().down = 1;
    frame();
    select();
    char *resolved = realpath(dir.file("game.d64").c_str(), nullptr);
    ASSERT_NE(resolved, nullptr);
    // The listing's blank padding is not part of the name.
    EXPECT_EQ(calls, std::vector<std::string>{std::string("autostart ") + resolved + " [SECOND PART]"});
    free(resolved);
    EXPECT_EQ(gp2x_input()->menu_open, 0);

    // A file that is neither disk nor tape image stays in the menu and says so.
    gp2x_input()->menu_open = 1;
    calls.clear();
    image_lines.clear();
    select();
    menu_file_browser_open(dir.path().c_str());
    browse_to("game.d64");
    select();
    EXPECT_FALSE(menu_state()->image_directory_open);
    EXPECT_NE(message(), "");
    EXPECT_TRUE(calls.empty());
}

TEST(MenuQuotedName, TakesTheTextBetweenTheFirstTwoQuotes)
{
    struct quote_case {
        const char *line;
        const char *name;     // nullptr: none
    };
    const quote_case cases[] = {
        {"5     \"HELLO           \" PRG ", "HELLO           "},
        {"0 \"DISK NAME\" 01 2A", "DISK NAME"},
        {"1 \"A\"B\" PRG", "A"},
        {"1 \"\" PRG", ""},
        {"1 \"UNENDED", "UNENDED"},
        {"1 \"0123456789012345678901234567890123456789\"", "01234567890123456789012345678901"},
        {"no quote at all", nullptr},
    };
    for (const quote_case &c : cases) {
        char *name = menu_quoted_name(c.line);
        if (c.name == nullptr) {
            EXPECT_EQ(name, nullptr) << c.line;
        } else {
            ASSERT_NE(name, nullptr) << c.line;
            EXPECT_STREQ(name, c.name);
        }
        lib_free(name);
    }
}

// ---- unpacking -------------------------------------------------------------------------

// A fake unpacker: writes each argument on a line of argv.txt beside itself
// (or next to the label given) and makes the target directory.
void write_fake_unzip(const std::string &path, const std::string &label)
{
    std::ofstream out(path);
    out << "#!/bin/sh\n"
        << "dir=$(dirname \"$0\")\n"
        << "echo " << label << " > \"$dir/who.txt\"\n"
        << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$dir/argv.txt\"\n"
        << "mkdir -p \"$3\"\n";
    out.close();
    chmod(path.c_str(), 0755);
}

TEST_F(MenuTest, UnpackerGetsTheArchiveAsOneArgument)
{
    test_support::temp_dir dir("menu-unzip");
    ASSERT_TRUE(dir.made());
    const std::string tool = dir.file("fake-unzip");
    write_fake_unzip(tool, "setting");
    ASSERT_EQ(resources_set_string("UnzipProgram", tool.c_str()), 0);
    const std::string name = "my \"odd\" 'file' $(x).zip";
    touch(dir.file(name));

    in_directory here(dir.path().string());
    ASSERT_TRUE(here.ok());
    go_to_row(MENU_ROW_AUTOSTART);
    select();
    menu_file_browser_open(".");
    const std::string shown = menu_file_browser_directory();
    browse_to(name);
    ev().y = 1;
    frame();

    EXPECT_EQ(read_file(dir.file("argv.txt")), "-o\n-d\n./tmp\n" + shown + "/" + name + "\n");
    // The browser then shows what was unpacked.
    EXPECT_EQ(menu_file_browser_directory(), shown + "/tmp");

    // An unpacker that cannot be run is reported; the browser stays.
    ASSERT_EQ(resources_set_string("UnzipProgram", dir.file("none").c_str()), 0);
    browse_to("<DIR> ..");
    ev().y = 1;
    frame();
    EXPECT_EQ(menu_file_browser_directory(), shown + "/tmp");
}

TEST_F(MenuTest, UnpackerIsLookedUpAlongPathNotInTheCurrentDirectory)
{
    test_support::temp_dir dir("menu-unzip-path");
    ASSERT_TRUE(dir.made());
    ASSERT_EQ(mkdir(dir.file("bin").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("work").c_str(), 0755), 0);
    write_fake_unzip(dir.file("bin/unzip"), "path");
    write_fake_unzip(dir.file("work/unzip"), "cwd");
    touch(dir.file("work/a.zip"));

    const char *old_path = getenv("PATH");
    const std::string saved = old_path != nullptr ? old_path : "";
    setenv("PATH", (dir.file("bin") + ":/usr/bin:/bin").c_str(), 1);
    ASSERT_EQ(resources_set_string("UnzipProgram", "unzip"), 0);
    int status;
    {
        in_directory here(dir.file("work"));
        ASSERT_TRUE(here.ok());
        status = menu_unpack("a.zip", "./tmp");
    }
    setenv("PATH", saved.c_str(), 1);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_file(dir.file("bin/who.txt")), "path\n");
    EXPECT_FALSE(std::ifstream(dir.file("work/who.txt")).good());
}

// ---- desktop keys ----------------------------------------------------------------------

namespace {

// Linux key codes of the host keys that drive the screens without a keypad.
constexpr int KEY_ESC = 1;
constexpr int KEY_BACKSPACE = 14;
constexpr int KEY_ENTER = 28;
constexpr int KEY_UP = 103;
constexpr int KEY_LEFT = 105;
constexpr int KEY_RIGHT = 106;
constexpr int KEY_DOWN = 108;

} // namespace

class MenuKeysTest : public MenuTest {
protected:
    // One menu frame as the menu's loop runs it: the poll, then the screen.
    void menu_frame()
    {
        poll(0);
        frame();
    }
    // A host key pressed for one frame and let go.
    void tap(int key)
    {
        platform_key_event(key, 1);
        menu_frame();
        platform_key_event(key, 0);
        menu_frame();
    }
};

// With the menu open, the arrow keys, Return, Escape and Backspace drive
// the menu, the browser, the image listing and the keymapping screen as
// the pad, B and X do; none of them reaches the emulated keyboard, then or
// after the menu closes.
TEST_F(MenuKeysTest, ArrowsReturnEscapeAndBackspaceDriveEveryMenuScreen)
{
    test_support::temp_dir dir("menu-keys");
    ASSERT_TRUE(dir.made());
    touch(dir.file("game.d64"));
    const in_directory here(dir.path());
    ASSERT_TRUE(here.ok());
    image_lines = {"0 \"DISK\" 01 2A", "5     \"FIRST\"           PRG ", "3     \"SECOND\"          PRG "};
    poll(0);

    // Main menu: up and down move the cursor, left and right change a value.
    tap(KEY_DOWN);
    tap(KEY_DOWN);
    EXPECT_EQ(menu_state()->cursor, MENU_ROW_ATTACH8);
    tap(KEY_UP);
    EXPECT_EQ(menu_state()->cursor, MENU_ROW_BROWSE);
    while (menu_state()->cursor != MENU_ROW_PORT_HANDHELD) {
        tap(KEY_DOWN);
    }
    tap(KEY_LEFT);
    EXPECT_EQ(value(MENU_ROW_PORT_HANDHELD), "1");
    tap(KEY_RIGHT);
    EXPECT_EQ(value(MENU_ROW_PORT_HANDHELD), "2");

    // Keymapping: Return opens it, up/down pick a row, Escape binds X there
    // (X's meaning on this screen), left leaves.
    while (menu_state()->cursor != MENU_ROW_KEYMAPPING) {
        tap(KEY_UP);
    }
    tap(KEY_ENTER);
    ASSERT_TRUE(menu_state()->keymapping_open);
    tap(KEY_DOWN);
    tap(KEY_ESC);
    EXPECT_EQ(gp2x_input()->dir_mask[GP2X_DIR_DOWN], GP2X_X);
    tap(KEY_LEFT);
    EXPECT_FALSE(menu_state()->keymapping_open);

    // Browser: Return opens it from a row; Escape and Backspace go back.
    for (int back : {KEY_ESC, KEY_BACKSPACE}) {
        SCOPED_TRACE(back);
        while (menu_state()->cursor != MENU_ROW_AUTOSTART) {
            tap(KEY_UP);
        }
        tap(KEY_ENTER);
        ASSERT_TRUE(menu_state()->browser_open);
        tap(back);
        EXPECT_FALSE(menu_state()->browser_open);
    }

    // Browser, then the image listing: arrows move, Return takes.
    tap(KEY_DOWN);
    ASSERT_EQ(menu_state()->cursor, MENU_ROW_BROWSE);
    tap(KEY_ENTER);
    ASSERT_TRUE(menu_state()->browser_open);
    const std::vector<std::string> l = listed();
    const auto at = std::find(l.begin(), l.end(), "game.d64");
    ASSERT_NE(at, l.end());
    for (auto i = l.begin(); i != at; ++i) {
        tap(KEY_DOWN);
    }
    tap(KEY_ENTER);
    ASSERT_TRUE(menu_state()->image_directory_open);
    tap(KEY_DOWN);
    tap(KEY_ENTER);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls[0].find(" [SECOND]"), std::string::npos) << calls[0];
    EXPECT_EQ(gp2x_input()->menu_open, 0);

    // Closed: the same keys are the emulated keyboard's again, and what
    // was typed in the menu never arrives.
    poll(0);
    EXPECT_TRUE(frontend_test::key_calls.empty());
    platform_key_event(KEY_DOWN, 1);
    platform_key_event(KEY_DOWN, 0);
    poll(0);
    EXPECT_EQ(frontend_test::key_calls,
              (std::vector<frontend_test::key_call>{{'p', KEY_DOWN, 0, 1}, {'r', KEY_DOWN, 0, 0}}));
}

// The keypad keeps its buttons while the keys work: both move the cursor,
// and a navigation key held when the menu closes is not pressed in the
// machine, nor left held as a button (no joystick fire from Return).
TEST_F(MenuKeysTest, KeypadStillWorksAndHeldKeysDoNotLeakOut)
{
    poll(0);
    poll(GP2X_DOWN);
    poll(0);
    frame();
    EXPECT_EQ(menu_state()->cursor, 1);
    tap(KEY_DOWN);
    EXPECT_EQ(menu_state()->cursor, 2);

    // Return on "Reset machine" closes the menu while Return is still held.
    while (menu_state()->cursor != MENU_ROW_RESET) {
        tap(KEY_DOWN);
    }
    platform_key_event(KEY_ENTER, 1);
    menu_frame();
    EXPECT_EQ(gp2x_input()->menu_open, 0);
    for (int f = 0; f < 3; f++) {
        poll(0);
        EXPECT_EQ(joystick_value[2] & 0x1f, 0) << f;
    }
    platform_key_event(KEY_ENTER, 0);
    poll(0);
    EXPECT_TRUE(frontend_test::key_calls.empty());
}

// The keymapping screen says how to leave it, covers the whole menu (its
// last row, "Exit TELK", does not show through), and SELECT leaves it with
// the menu: the next SELECT opens the main menu.
TEST_F(MenuKeysTest, KeymappingShowsItsWayOutAndSelectLeavesIt)
{
    go_to_row(MENU_ROW_EXIT);
    frame();
    frame();                          // both pages show the main menu
    go_to_row(MENU_ROW_KEYMAPPING);
    select();
    ASSERT_TRUE(menu_state()->keymapping_open);
    const int pitch = gp2x_display()->width;
    for (int f = 0; f < 2; f++) {
        frame();
        gp2x_video_flip();
    }
    for (int p = 0; p < 2; p++) {
        std::vector<uint8_t> expected(GP2X_PAGE_BYTES, 0);
        menu_draw_text(expected.data(), pitch, 32, 16 + 8 * 25, "LEFT=back, SELECT=close menu     ", MENU_INK,
                       MENU_PAPER);
        menu_draw_text(expected.data(), pitch, 32, 16 + 8 * 26, "                                 ", MENU_INK,
                       MENU_PAPER);
        for (int y = 16 + 8 * 25; y < 16 + 8 * 27; y++) {
            const size_t at = static_cast<size_t>(y) * pitch + 32;
            EXPECT_EQ(memcmp(page() + at, expected.data() + at, 33 * 8), 0) << "page " << p << " line " << y;
        }
        gp2x_video_flip();
    }

    // SELECT, tapped while the menu's loop runs, closes the menu and the
    // keymapping screen with it.
    platform_set_buttons(0, GP2X_SELECT);
    platform_set_buttons(0, 0);
    menu_run(0, nullptr);
    EXPECT_EQ(gp2x_input()->menu_open, 0);
    EXPECT_FALSE(menu_state()->keymapping_open);
    poll(0);
    poll(GP2X_SELECT);
    ASSERT_EQ(gp2x_input()->menu_open, 1);
    frame();
    EXPECT_FALSE(menu_state()->keymapping_open);
    EXPECT_EQ(menu_state()->cursor, MENU_ROW_KEYMAPPING);
}

// An archive's links that lead out of ./tmp are taken away after
// unpacking; links that stay inside, and the files, stay.
TEST_F(MenuTest, UnpackingRemovesLinksThatLeadOutOfTheFolder)
{
    if (system("command -v zip >/dev/null 2>&1 && command -v unzip >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "zip and unzip are needed to make and unpack the archive";
    }
    test_support::temp_dir dir("menu-links");
    ASSERT_TRUE(dir.made());
    ASSERT_EQ(mkdir(dir.file("src").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("src/sub").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("work").c_str(), 0755), 0);
    touch(dir.file("outside.d64"));
    touch(dir.file("src/game.d64"));
    struct {
        const char *name;
        const char *target;
        bool kept;
    } links[] = {
        {"passwd.d64", "/etc/passwd", false},
        {"up.d64", "../outside.d64", false},
        {"sub/deep.d64", "../../../outside.d64", false},
        {"sub/nowhere.d64", "/nonexistent/x.d64", false},
        {"same.d64", "game.d64", true},
        {"sub/back.d64", "../game.d64", true},
    };
    for (const auto &l : links) {
        ASSERT_EQ(symlink(l.target, dir.file(std::string("src/") + l.name).c_str()), 0);
    }
    const std::string zip = "cd '" + dir.file("src") + "' && zip -q -y -r ../work/a.zip . >/dev/null";
    ASSERT_EQ(system(zip.c_str()), 0);
    ASSERT_EQ(resources_set_string("UnzipProgram", "unzip"), 0);
    int status;
    {
        in_directory here(dir.file("work"));
        ASSERT_TRUE(here.ok());
        status = menu_unpack("a.zip", "./tmp");
    }
    EXPECT_EQ(status, 0);
    const std::string tmp = dir.file("work/tmp/");
    struct stat st;
    EXPECT_EQ(lstat((tmp + "game.d64").c_str(), &st), 0);
    for (const auto &l : links) {
        SCOPED_TRACE(l.name);
        const bool there = lstat((tmp + l.name).c_str(), &st) == 0;
        EXPECT_EQ(there, l.kept);
        if (there) {
            EXPECT_TRUE(S_ISLNK(st.st_mode));
        }
    }
}

// ---- drawing -------------------------------------------------------------------------------

TEST_F(MenuTest, FrameDrawsLabelsWithTheCursorHighlighted)
{
    go_to_row(MENU_ROW_EXIT);
    frame();
    const int pitch = gp2x_display()->width;
    // Paper of the cursor row's first cell (the "E" has no stroke in its
    // top-left pixel), and of the row above.
    EXPECT_EQ(page()[static_cast<size_t>(16 + 8 * MENU_ROW_EXIT) * pitch + 32 + 7], MENU_HIGHLIGHT);
    EXPECT_EQ(page()[static_cast<size_t>(16 + 8 * (MENU_ROW_EXIT - 1)) * pitch + 32 + 7], MENU_PAPER);
}

// The browser's rows end where the menu's box ends (33 cells from x 32),
// highlight included, and host names show "_", "[", "]" and "^" with the
// character set's own glyphs for them, not the graphics at their ASCII
// codes.
TEST_F(MenuTest, BrowserRowsStayInTheBoxAndShowHostSigns)
{
    test_support::temp_dir dir("menu-signs");
    ASSERT_TRUE(dir.made());
    const std::string name = "my_game [a]^ with a name longer than the box.d64";
    touch(dir.file(name));
    for (const int scaled : {0, 1}) {
        SCOPED_TRACE(scaled);
        gp2x_display()->scaling = scaled;
        gp2x_set_display_scaling();
        const int pitch = gp2x_display()->width;
        go_to_row(MENU_ROW_AUTOSTART);
        select();
        menu_file_browser_open(dir.path().c_str());
        std::fill(page(), page() + GP2X_PAGE_BYTES, 0xAA);
        browse_to(name);
        frame();
        const std::vector<std::string> l = listed();
        const int y = 16 + 8 * static_cast<int>(std::find(l.begin(), l.end(), name) - l.begin());
        std::vector<uint8_t> expected(GP2X_PAGE_BYTES, 0xAA);
        std::string shown = name.substr(0, 33);
        for (char &c : shown) {
            c = c == '_' ? '\x1f' : c == '[' ? '\x1b' : c == ']' ? '\x1d' : c == '^' ? '\x1e' : c;
        }
        menu_draw_text(expected.data(), pitch, 32, y, shown.c_str(), MENU_INK, MENU_HIGHLIGHT);
        for (int row = 0; row < 8; row++) {
            const size_t at = static_cast<size_t>(y + row) * pitch;
            EXPECT_EQ(memcmp(page() + at, expected.data() + at, static_cast<size_t>(pitch)), 0) << "row " << row;
        }
        ev().x = 1;
        frame();
        ASSERT_FALSE(menu_state()->browser_open);
    }
    gp2x_display()->scaling = 0;
    gp2x_set_display_scaling();
}

} // namespace
