// Typing on the real KERNAL: every character of a 300-character -keybuf
// text, and of host key presses 30 ms apart, reaches BASIC; also when the
// host is slow and its key events come in bursts, faster than emulated
// time passes (the keyboard shows each state for its hold in emulated
// time, so a backlog is typed late, never lost).
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "realrom/realrom.h"
#include "realrom/session.h"

namespace {

// Lines of REM text (kept as typed, never crunched), 300 characters with
// their RETURNs.
std::vector<std::string> rem_lines(void)
{
    const std::string chars = "THE QUICK BROWN FOX JUMPS OVER 13 LAZY DOGS 24680 \"QUOTED\" 97531 ";
    std::vector<std::string> lines;
    size_t used = 0;
    for (int n = 10; used < 300; n += 10) {
        std::string line = std::to_string(n) + " REM ";
        for (size_t i = 0; line.size() < 74; i++) {
            line.push_back(chars[(static_cast<size_t>(n) * 7 + i) % chars.size()]);
        }
        if (used + line.size() + 1 > 300) {
            line.resize(300 - used - 1);
        }
        used += line.size() + 1;
        lines.push_back(line);
    }
    return lines;
}

// The program BASIC holds: each line's number and text (REM's token shown
// as "REM"), up to BASIC's end of program.
std::vector<std::string> basic_lines(const std::vector<uint8_t> &ram)
{
    std::vector<std::string> out;
    const unsigned end = ram[0x2D] | (ram[0x2E] << 8);
    unsigned at = 0x0801;
    for (int guard = 0; guard < 100 && at + 4 < end && end <= ram.size(); guard++) {
        const unsigned link = ram[at] | (ram[at + 1] << 8);
        if (link == 0) {
            break;
        }
        std::string line = std::to_string(ram[at + 2] | (ram[at + 3] << 8)) + " ";
        for (unsigned p = at + 4; p < ram.size() && ram[p] != 0; p++) {
            line += ram[p] == 0x8F ? std::string("REM") : std::string(1, static_cast<char>(ram[p]));
        }
        out.push_back(line);
        at = link;
    }
    return out;
}

// Waits until BASIC holds `count` program lines.
realrom::step_t program_lines(size_t count, double seconds)
{
    return {std::to_string(count) + " program lines",
            [count](realrom::machine_t &m) {
                std::vector<uint8_t> ram(0x10000);
                for (size_t a = 0; a < 0xA000; a++) {
                    ram[a] = m.peek(static_cast<uint16_t>(a));
                }
                return basic_lines(ram).size() >= count;
            },
            nullptr, seconds};
}

std::string joined(const std::vector<std::string> &lines)
{
    std::string s;
    for (const std::string &l : lines) {
        s += l + "\n";
    }
    return s;
}

TEST(RealRomTyping, KeybufTextOf300Characters)
{
    REALROM_REQUIRE_ROMS();
    const std::vector<std::string> lines = rem_lines();
    std::string text;
    for (const std::string &l : lines) {
        text += l + "\\0d";
    }
    realrom::workdir wd;
    realrom::run_t run{wd.path(), {"-keybuf", text}};
    run.steps = {program_lines(lines.size(), 30)};
    const realrom::result_t r = realrom::run(run);
    ASSERT_TRUE(r.done) << r;
    EXPECT_EQ(joined(basic_lines(r.ram)), joined(lines)) << r;
}

// Host key codes of the symbolic key map for the characters typed.
struct host_key_t {
    int code;
    bool shifted;       // with the host's left SHIFT
};

host_key_t host_key(char c)
{
    static const std::map<char, host_key_t> keys = {
        {'A', {30, false}}, {'B', {48, false}}, {'C', {46, false}}, {'D', {32, false}}, {'E', {18, false}},
        {'F', {33, false}}, {'G', {34, false}}, {'H', {35, false}}, {'I', {23, false}}, {'J', {36, false}},
        {'K', {37, false}}, {'L', {38, false}}, {'M', {50, false}}, {'N', {49, false}}, {'O', {24, false}},
        {'P', {25, false}}, {'Q', {16, false}}, {'R', {19, false}}, {'S', {31, false}}, {'T', {20, false}},
        {'U', {22, false}}, {'V', {47, false}}, {'W', {17, false}}, {'X', {45, false}}, {'Y', {21, false}},
        {'Z', {44, false}}, {'1', {2, false}},  {'2', {3, false}},  {'3', {4, false}},  {'4', {5, false}},
        {'5', {6, false}},  {'6', {7, false}},  {'7', {8, false}},  {'8', {9, false}},  {'9', {10, false}},
        {'0', {11, false}}, {' ', {57, false}}, {'\r', {28, false}}, {'"', {40, true}},
    };
    return keys.at(c);
}

constexpr int HOST_LEFT_SHIFT = 42;

struct key_event_t {
    int code;
    int pressed;
};

// The host's events for text: each press and each release 30 ms after
// the event before it.
std::vector<key_event_t> host_events(const std::string &text)
{
    std::vector<key_event_t> ev;
    for (char c : text) {
        const host_key_t k = host_key(c);
        if (k.shifted) {
            ev.push_back({HOST_LEFT_SHIFT, 1});
        }
        ev.push_back({k.code, 1});
        ev.push_back({k.code, 0});
        if (k.shifted) {
            ev.push_back({HOST_LEFT_SHIFT, 0});
        }
    }
    return ev;
}

// Types text with host key events 30 ms apart in host time, while the
// emulation runs at `speed` of real time: each frame hands the front end
// the events whose host time has come.
realrom::step_t host_typing(const std::string &text, double speed)
{
    auto events = std::make_shared<std::vector<key_event_t>>(host_events(text));
    auto next = std::make_shared<size_t>(0);
    return {"host key events sent",
            [events, next, speed](realrom::machine_t &m) {
                const double host_ms = static_cast<double>(m.step_frame) / realrom::frames_per_second * 1000.0 / speed;
                while (*next < events->size() && static_cast<double>(*next) * 30.0 <= host_ms) {
                    platform_key_event((*events)[*next].code, (*events)[*next].pressed);
                    (*next)++;
                }
                return *next == events->size();
            },
            nullptr, 120};
}

void host_keys_case(double speed)
{
    const std::vector<std::string> lines = rem_lines();
    std::string text;
    for (const std::string &l : lines) {
        text += l + "\r";
    }
    realrom::workdir wd;
    realrom::run_t run{wd.path(), {}};
    run.steps = {realrom::wait_prompt(10), host_typing(text, speed),
                 program_lines(lines.size(), 60)};
    run.seconds = 120;
    const realrom::result_t r = realrom::run(run);
    ASSERT_TRUE(r.done) << r;
    EXPECT_EQ(joined(basic_lines(r.ram)), joined(lines)) << r;
}

TEST(RealRomTyping, HostKeysThirtyMillisecondsApart)
{
    REALROM_REQUIRE_ROMS();
    host_keys_case(1.0);
}

TEST(RealRomTyping, HostKeysFromASlowHost)
{
    REALROM_REQUIRE_ROMS();
    // The emulation at a quarter of real speed: four host events and more
    // arrive in one emulated frame.
    host_keys_case(0.25);
}

} // namespace
