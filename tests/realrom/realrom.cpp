// The real-ROM tier's runner: a forked child runs the program's start-up
// with a per-frame hook that works through the steps, then writes what it
// saw into a file for the test to read.
#include "realrom/realrom.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "core/init.h"
#include "core/resources.h"
#include "frontend/gp2x_canvas.h"
#include "frontend/gp2x_input.h"
#include "frontend/menu.h"
#include "platform/gp2x.h"
#include "machine/c64.h"
#include "machine/c64mem.h"
#include "machine/interrupt.h"
#include "machine/kbdbuf.h"
#include "machine/vsync.h"

namespace fs = std::filesystem;

namespace realrom {

// A non-empty TELK_REAL_ROMS decides alone: when its folder has no kernal file the answer is
// empty, and the folder beside the project is not tried. Only kernal is looked for, so the other
// images may still be absent.
fs::path rom_dir(void)
{
    const char *env = getenv("TELK_REAL_ROMS");
    std::error_code ec;
    if (env != nullptr && *env != '\0') {
        return fs::is_regular_file(fs::path(env) / "kernal", ec) ? fs::path(env) : fs::path();
    }
    const fs::path beside = fs::path(TELK_SOURCE_DIR) / ".." / "shared" / "roms";
    if (fs::is_regular_file(beside / "kernal", ec)) {
        return fs::weakly_canonical(beside, ec);
    }
    return {};
}

long frames_for(double seconds)
{
    // Rounds up, so a wait is never shorter than asked: 1 s is 50.12 frames and becomes 51, while
    // 0 stays 0.
    return static_cast<long>(std::ceil(seconds * frames_per_second));
}

char screen_code_to_ascii(uint8_t code)
{
    // Dropping bit 7 folds reverse video onto the plain character: $81 becomes 1 and then 65, 'A'.
    code &= 0x7F;
    if (code < 32) {
        return static_cast<char>(code + 64);
    }
    if (code < 64) {
        return static_cast<char>(code);
    }
    return '~';
}

std::string screen_t::line(int row) const
{
    std::string out;
    for (int c = 0; c < 40; c++) {
        out.push_back(screen_code_to_ascii(codes[static_cast<size_t>(row * 40 + c)]));
    }
    return out;
}

std::string screen_t::text(void) const
{
    std::string out;
    for (int r = 0; r < 25; r++) {
        std::string l = line(r);
        // On a blank line find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole line
        // is erased.
        l.erase(l.find_last_not_of(' ') + 1);
        out += l + "\n";
    }
    return out;
}

int screen_t::find(const std::string &text) const
{
    std::string all;
    for (int r = 0; r < 25; r++) {
        all += line(r);
    }
    const size_t at = all.find(text);
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int screen_t::row_of(const std::string &text) const
{
    const int at = find(text);
    // Place 85 is row 2, since 85 / 40 drops the column, 5.
    return at < 0 ? -1 : at / 40;
}

int result_t::log_count(const std::string &text) const
{
    int n = 0;
    std::istringstream in(log);
    for (std::string l; std::getline(in, l);) {
        // The comparison adds 0 or 1, so a line that holds the text twice still counts once.
        n += l.find(text) != std::string::npos;
    }
    return n;
}

std::ostream &operator<<(std::ostream &out, const result_t &r)
{
    out << "\n" << (r.failure.empty() ? "done" : r.failure) << " after " << r.frames << " frames ("
        << r.seconds() << " s emulated), status " << r.status << "\n-- screen --\n"
        << r.screen.text() << "-- log --\n";
    std::istringstream in(r.log);
    int shown = 0;
    for (std::string l; std::getline(in, l) && shown < 80;) {
        // Lines with handle_close are left out and don't use up the 80-line allowance.
        if (l.find("handle_close") == std::string::npos) {
            out << l << "\n";
            shown++;
        }
    }
    if (!r.notes.empty()) {
        out << "-- notes --\n" << r.notes;
    }
    return out;
}

// ---- machine view (in the child) -------------------------------------------------

screen_t machine_t::screen(void) const
{
    screen_t s;
    for (size_t i = 0; i < 1000; i++) {
        // The address is fixed: a program that moves its screen elsewhere is not followed. Colour
        // RAM is only four bits wide, hence the mask.
        s.codes[i] = c64mem_ram[0x0400 + i];
        s.colours[i] = c64mem_color_ram[i] & 15;
    }
    return s;
}

uint8_t machine_t::peek(uint16_t addr) const
{
    // Goes straight to the RAM array, past the memory banking, so $D020 gives the RAM byte there
    // and not the video chip's register.
    return c64mem_ram[addr];
}

void machine_t::poke(uint16_t addr, uint8_t value) const
{
    c64mem_ram[addr] = value;
}

void machine_t::type(const std::string &text) const
{
    kbdbuf_feed(text.c_str());
}

int machine_t::setting(const char *name) const
{
    int v = -1;
    // An unknown name and a setting that really holds -1 look the same to the caller.
    return resources_get_int(name, &v) < 0 ? -1 : v;
}

std::string machine_t::string_setting(const char *name) const
{
    const char *v = nullptr;
    return resources_get_string(name, &v) < 0 || v == nullptr ? std::string() : std::string(v);
}

namespace {
// One slot for the function a trap will run: in_trap fills it and child_trap empties it. A second
// in_trap before the first has run would replace the first function.
std::function<void()> child_trap_fn;
// True from the request until the function has returned; child_frame_cb starts no step and reports
// no success meanwhile.
bool child_trap_pending;

void child_trap(uint16_t, void *)
{
    // Moved to a local and the slot cleared by hand, because a moved-from std::function has no
    // defined content.
    std::function<void()> fn = std::move(child_trap_fn);
    child_trap_fn = nullptr;
    if (fn) {
        fn();
    }
    child_trap_pending = false;
}
} // namespace

void machine_t::in_trap(std::function<void()> fn) const
{
    child_trap_fn = std::move(fn);
    child_trap_pending = true;
    interrupt_request_trap(child_trap, nullptr);
}

void machine_t::save_snapshot(const std::string &name) const
{
    // The pointer is copied rather than this captured: the machine_t is a local of child_frame_cb
    // and is gone when the trap runs, while the notes it points to are static.
    std::string *n = notes;
    in_trap([n, name]() {
        *n += (c64_write_snapshot(name.c_str(), 0, 0, 0) == 0 ? "saved " : "not saved ") + name + "\n";
    });
}

// Each button press is a flag set in the input events followed by one draw of the menu, which is
// where the menu acts on it. The whole walk happens inside a single trap, so no emulated frame
// passes between presses.
void machine_t::menu_choose(int row, const std::string &file, int listing_down) const
{
    std::string *n = notes;
    in_trap([n, row, file, listing_down]() {
        gp2x_input()->menu_open = 1;
        gp2x_events_t &ev = gp2x_input()->ev;
        auto draw = []() { menu_draw_main(gp2x_video_back_page()); };
        // The guard ends the walk after two full rounds of rows, so a row the cursor can't reach
        // doesn't hang the child.
        for (int guard = 0; menu_state()->cursor != row && guard < 2 * MENU_ROWS; guard++) {
            (menu_state()->cursor > row ? ev.up : ev.down) = 1;
            draw();
        }
        ev.select = 1;
        draw();
        if (!menu_state()->browser_open) {
            *n += "menu: no file browser\n";
            return;
        }
        size_t count = 0;
        const menu_entry_t *e = menu_file_browser_entries(&count);
        size_t at = 0;
        // Folders of the same name are passed over. The index found is also the number of downs to
        // press, which relies on the browser opening with its cursor on the first entry.
        while (at < count && !(e[at].is_file && file == e[at].name)) {
            at++;
        }
        if (at == count) {
            *n += "menu: " + file + " not in the browser\n";
            gp2x_input()->menu_open = 0;
            return;
        }
        for (size_t i = 0; i < at; i++) {
            ev.down = 1;
            draw();
        }
        ev.select = 1;
        draw();
        // A listing_down of 0 still expects the listing and takes its first entry; only a negative
        // value means that no listing is due.
        if (listing_down >= 0) {
            if (!menu_state()->image_directory_open) {
                *n += "menu: no image listing\n";
                gp2x_input()->menu_open = 0;
                return;
            }
            for (int i = 0; i < listing_down; i++) {
                ev.down = 1;
                draw();
            }
            ev.select = 1;
            draw();
        }
        if (menu_state()->message != nullptr) {
            *n += std::string("menu: ") + menu_state()->message + "\n";
        }
        if (gp2x_input()->menu_open) {
            *n += "menu: still open\n";
            gp2x_input()->menu_open = 0;
        }
    });
}

// ---- the child ------------------------------------------------------------------------

namespace {

// The per-frame callback has no argument for user data, so the run's state lives in these statics.
// They are set in the forked child only; the test process keeps its own untouched copies.
const run_t *child_run;
fs::path child_out;
std::string child_notes;
size_t child_step;
long child_frame;
long child_step_start;

void put_u32(std::string *s, uint32_t v)
{
    // Lowest byte first whatever the host: 0x0102 is stored as 02 01 00 00.
    for (int i = 0; i < 4; i++) {
        s->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
}

uint32_t get_u32(const std::string &s, size_t at)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) {
        // The cast to uint8_t comes first, since a signed char of $80 or more would otherwise
        // spread ones over the higher bytes. The caller makes sure four bytes are there.
        v |= static_cast<uint32_t>(static_cast<uint8_t>(s[at + static_cast<size_t>(i)])) << (8 * i);
    }
    return v;
}

// The result file: done, failed step + 1, frames, 64 KB of RAM, 1000
// colours, the notes, the failure text.
[[noreturn]] void child_finish(bool done, const std::string &failure)
{
    // run() reads this back by fixed offsets: RAM at 12, colours at 65548, the notes' length at
    // 66548, the notes from 66552. The failure text carries no length, so it must stay last. A
    // change here needs the same change there.
    std::string out;
    put_u32(&out, done ? 1 : 0);
    // Stored one up so that 0 can mean no failed step; run() takes the one off again, turning 0
    // into -1.
    put_u32(&out, done ? 0 : static_cast<uint32_t>(child_step + 1));
    put_u32(&out, static_cast<uint32_t>(child_frame));
    out.append(reinterpret_cast<const char *>(c64mem_ram), 0x10000);
    for (size_t i = 0; i < 1000; i++) {
        out.push_back(static_cast<char>(c64mem_color_ram[i] & 15));
    }
    put_u32(&out, static_cast<uint32_t>(child_notes.size()));
    out += child_notes;
    out += failure;
    std::ofstream f(child_out, std::ios::binary);
    f.write(out.data(), static_cast<std::streamsize>(out.size()));
    // Closed by hand because exit() doesn't destroy locals, and the buffered bytes would be lost.
    f.close();
    fflush(stdout);
    // Through the program's own exit: its shutdown list runs.
    exit(0);
}

void child_frame_cb(struct video_canvas_s *, int)
{
    child_frame++;
    const run_t &r = *child_run;
    machine_t m;
    m.frame = child_frame;
    m.notes = &child_notes;
    // Several steps may hold in one frame; none while a trap waits.
    while (child_step < r.steps.size() && !child_trap_pending) {
        const step_t &st = r.steps[child_step];
        m.step_frame = child_frame - child_step_start;
        // The condition is tested before the bound, so a step that is met on its very last frame
        // still passes.
        if (st.until && !st.until(m)) {
            if (st.seconds > 0 && m.step_frame >= frames_for(st.seconds)) {
                child_finish(false, "step " + std::to_string(child_step + 1) + " (" + st.what + ") not met within " +
                                        std::to_string(st.seconds) + " s");
            }
            // Leaves only the step loop; the bound of the whole run is still checked below.
            break;
        }
        if (st.then) {
            st.then(m);
        }
        child_step++;
        // The next step counts from this frame, so when it is tried in the same pass its
        // step_frame is 0.
        child_step_start = child_frame;
    }
    // Waiting for a pending trap lets a last step's snapshot or menu action finish and put its
    // notes into the result.
    if (child_step >= r.steps.size() && !r.steps.empty() && !child_trap_pending) {
        child_finish(true, "");
    }
    if (child_frame >= frames_for(r.seconds)) {
        // Without steps, reaching the bound is the success.
        if (r.steps.empty()) {
            child_finish(true, "");
        }
        child_finish(false, "step " + std::to_string(child_step + 1) + " (" + r.steps[child_step].what +
                                ") not met within the run's " + std::to_string(r.seconds) + " s");
    }
}

// The frame pacing's own start-up clears the per-frame callback, and the
// display is handed a frame already when the canvas is made: the callback
// is (re)set at every hand-off.
void child_refreshed(int, int, int, int, int, int)
{
    archdep_set_presync_callback(child_frame_cb);
}

gp2x_canvas_hooks_t child_hooks;

[[noreturn]] void child_main(const run_t &r, const fs::path &log, const fs::path &out)
{
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0 || dup2(fd, STDERR_FILENO) < 0 || chdir(r.dir.c_str()) != 0) {
        // _exit skips the exit handlers and buffered output inherited from the test process.
        _exit(120);
    }
    close(fd);
    // Opened after the chdir, so a relative input name is looked up in the run's folder.
    const int in = open(r.input.empty() ? "/dev/null" : r.input.c_str(), O_RDONLY);
    if (in >= 0) {
        dup2(in, STDIN_FILENO);
        close(in);
    }
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // Settings are kept under the run's folder, away from the user's own.
    setenv("HOME", r.dir.c_str(), 1);
    child_run = &r;
    child_out = out;
    child_hooks.refreshed = child_refreshed;
    gp2x_canvas_set_hooks(&child_hooks);

    // The real ROMs first, then the key maps and palette of the source tree.
    static std::vector<std::string> args;
    args = {"telk", "-directory", rom_dir().string() + ":" + std::string(TELK_SOURCE_DIR) + "/data/C64"};
    args.insert(args.end(), r.defaults.begin(), r.defaults.end());
    args.insert(args.end(), r.args.begin(), r.args.end());
    static std::vector<char *> argv;
    // The pointers refer into the strings of args, so args must be complete before this loop and
    // must not grow after it.
    for (std::string &a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    const int rc = main_program(static_cast<int>(args.size()), argv.data());
    fflush(stdout);
    // Reached only when the program returns by itself instead of ending through child_finish. No
    // result file exists then, and 121 or 122 shows in the status.
    _exit(rc == 0 ? 121 : 122);
}

std::string slurp(const fs::path &p)
{
    // A file that can't be opened reads as an empty string, which run() relies on when the child
    // left no result.
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

result_t run(const run_t &r)
{
    result_t res;
    const test_support::temp_dir scratch("realrom-out");
    if (!scratch.made() || rom_dir().empty()) {
        res.failure = "no scratch folder or no ROMs";
        return res;
    }
    const fs::path log = scratch.path() / "log.txt";
    const fs::path out = scratch.path() / "result.bin";
    // Text still buffered at the fork would be copied into the child and come out a second time in
    // its log.
    fflush(stdout);
    fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0) {
        res.failure = "fork failed";
        return res;
    }
    if (pid == 0) {
        // Doesn't return, so the child never runs the destructor of scratch and the folder is left
        // for the parent to read.
        child_main(r, log, out);
    }
    int status = 0;
    bool ended = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(r.host_seconds);
    while (std::chrono::steady_clock::now() < until) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!ended) {
        kill(pid, SIGKILL);
        // Collects the killed child so it doesn't stay as a zombie; res.status keeps its -1.
        waitpid(pid, &status, 0);
        res.failure = "killed after " + std::to_string(r.host_seconds) + " s of host time";
    } else {
        res.status = status;
    }
    res.log = slurp(log);
    const std::string data = slurp(out);
    constexpr size_t fixed = 12 + 0x10000 + 1000 + 4;
    // Anything below 66552 bytes means that child_finish didn't complete. An earlier reason, such
    // as the kill, is kept.
    if (data.size() < fixed) {
        if (res.failure.empty()) {
            res.failure = "the program ended before the steps were over";
        }
        return res;
    }
    res.done = get_u32(data, 0) == 1;
    res.failed_step = static_cast<int>(get_u32(data, 4)) - 1;
    res.frames = get_u32(data, 8);
    res.ram.assign(data.begin() + 12, data.begin() + 12 + 0x10000);
    for (size_t i = 0; i < 1000; i++) {
        res.screen.codes[i] = res.ram[0x0400 + i];
        res.screen.colours[i] = static_cast<uint8_t>(data[12 + 0x10000 + i]);
    }
    const size_t notes_len = get_u32(data, 12 + 0x10000 + 1000);
    res.notes = data.substr(fixed, notes_len);
    // The min keeps substr from throwing when the file ends inside the notes; the failure text is
    // then empty.
    const std::string failure = data.substr(std::min(data.size(), fixed + notes_len));
    if (res.failure.empty()) {
        res.failure = failure;
    }
    // Steps that all held don't suffice: a crash or a non-zero exit during shutdown turns the run
    // into a failure.
    if (res.done && (!WIFEXITED(status) || WEXITSTATUS(status) != 0)) {
        res.done = false;
        res.failure = "the program did not end cleanly (status " + std::to_string(status) + ")";
    }
    // Checked last, so a sanitizer report replaces whatever failure was set before.
    if (res.log_has("Sanitizer")) {
        res.done = false;
        res.failure = "a sanitizer reported an error";
    }
    return res;
}

// ---- steps ----------------------------------------------------------------------------

step_t wait_text(const std::string &text, double seconds)
{
    return {"\"" + text + "\" on the screen", [text](machine_t &m) { return m.screen().has(text); }, nullptr,
            seconds};
}

step_t type_after(const std::string &text, const std::string &what, double seconds)
{
    step_t st = wait_text(text, seconds);
    st.then = [what](machine_t &m) { m.type(what); };
    return st;
}

step_t wait_seconds(double seconds)
{
    const long frames = frames_for(seconds);
    // With a bound of 0 only the run's own limit applies. 2 s is 100.25 frames, so it holds from
    // frame 101 of the step.
    return {std::to_string(seconds) + " s passed", [frames](machine_t &m) { return m.step_frame >= frames; },
            nullptr, 0};
}

step_t wait_prompt(double seconds)
{
    return {"the READY. prompt",
            [](machine_t &m) {
                // The KERNAL keeps the address of the cursor's screen line in $D1/$D2, its column
                // in $D3 and the number of keys waiting in $C6.
                const unsigned int line = m.peek(0xD1) | (m.peek(0xD2) << 8);
                // Waiting keys mean that typed text is still to be read. The range is the start of
                // row 1 to the start of row 24, so the row above always exists.
                if (m.peek(0xC6) != 0 || m.peek(0xD3) != 0 || line < 0x0428 || line > 0x07C0) {
                    return false;
                }
                const screen_t s = m.screen();
                // A line address of $0518 is 280 past the screen's start, which is row 7.
                const int row = static_cast<int>(line - 0x0400) / 40;
                // rfind from position 0 tests only the start of the line, so READY. further along
                // doesn't count.
                return s.line(row - 1).rfind("READY.", 0) == 0 &&
                       s.line(row).find_first_not_of(' ') == std::string::npos;
            },
            nullptr, seconds};
}

// ---- files ------------------------------------------------------------------------------

void workdir::put(const std::string &name, const std::vector<uint8_t> &bytes) const
{
    std::ofstream f(tmp.path() / name, std::ios::binary);
    f.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> workdir::get(const std::string &name) const
{
    const std::string s = slurp(tmp.path() / name);
    // A missing file and an empty one both give an empty vector.
    return std::vector<uint8_t>(s.begin(), s.end());
}

std::vector<uint8_t> fixture(const std::string &name)
{
    const std::string s = slurp(fs::path(TELK_FIXTURE_DIR) / name);
    return std::vector<uint8_t>(s.begin(), s.end());
}

int shell(const fs::path &dir, const std::string &command)
{
    // The quotes keep blanks in the path together, and && keeps the command from running in the
    // wrong folder when cd fails.
    const std::string full = "cd '" + dir.string() + "' && " + command + " >/dev/null 2>&1";
    const int rc = system(full.c_str());
    // A shell ended by a signal, or one that couldn't be started, gives -1, which no real exit
    // status can be.
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

} // namespace realrom
