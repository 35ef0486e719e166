// Steps for sessions at BASIC's prompt on the real ROMs: a command typed
// on a cleared screen, done when the texts it must show are there and the
// prompt is back; RAM and the screen noted for the test to read.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "machine/c64.h"
#include "realrom/realrom.h"

namespace realrom {

// Clears the screen at the prompt and types cmd with RETURN; then waits
// until every text of `shows` is on the screen with the prompt below.
inline std::vector<step_t> command(const std::string &cmd, const std::vector<std::string> &shows, double seconds = 30)
{
    step_t typed = wait_prompt(seconds);
    typed.what = "the prompt before " + cmd;
    typed.then = [cmd](machine_t &m) { m.type("\x93" + cmd + "\r"); };
    const step_t prompt = wait_prompt();
    step_t done = {"the prompt after " + cmd + " with its output",
                   [shows, prompt](machine_t &m) {
                       if (m.step_frame < 2 || !prompt.until(m)) {
                           return false;
                       }
                       const screen_t s = m.screen();
                       for (const std::string &t : shows) {
                           if (!s.has(t)) {
                               return false;
                           }
                       }
                       return true;
                   },
                   nullptr, seconds};
    return {typed, done};
}

// Notes len bytes of RAM from addr as hex under the label ("label=hex").
inline step_t note_ram(const std::string &label, uint16_t addr, int len)
{
    return {"note " + label, nullptr,
            [label, addr, len](machine_t &m) {
                std::string hex;
                char b[3];
                for (int i = 0; i < len; i++) {
                    snprintf(b, sizeof b, "%02x", m.peek(static_cast<uint16_t>(addr + i)));
                    hex += b;
                }
                m.note(label + "=" + hex);
            },
            0};
}

// A P00 file: "C64File", the C64 name in 17 bytes (cut at 16), record
// length 0, then the bytes.
inline std::vector<uint8_t> p00_file(const std::string &c64_name, const std::vector<uint8_t> &bytes)
{
    std::vector<uint8_t> f = {'C', '6', '4', 'F', 'i', 'l', 'e', 0};
    f.insert(f.end(), c64_name.begin(), c64_name.begin() + static_cast<long>(std::min<size_t>(16, c64_name.size())));
    f.resize(26, 0);
    f.insert(f.end(), bytes.begin(), bytes.end());
    return f;
}

// The hex of bytes, as note_ram writes it.
inline std::string hex_of(const std::vector<uint8_t> &bytes, size_t from = 0, size_t len = std::string::npos)
{
    std::string hex;
    char b[3];
    for (size_t i = from; i < bytes.size() && i - from < len; i++) {
        snprintf(b, sizeof b, "%02x", bytes[i]);
        hex += b;
    }
    return hex;
}

// A program the build made with cc65 (empty when it is not there).
inline std::vector<uint8_t> cc65_program(const std::string &name)
{
#ifdef TELK_REALROM_PROGRAMS
    std::ifstream in(std::string(TELK_REALROM_PROGRAMS) + "/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
#else
    (void)name;
    return {};
#endif
}

inline void append(std::vector<step_t> *steps, const std::vector<step_t> &more)
{
    steps->insert(steps->end(), more.begin(), more.end());
}

// Runs fn in a trap (snapshots, the monitor) once until holds; what fn
// returns goes into the notes.
inline step_t in_trap_step(const std::string &what, std::function<bool(machine_t &)> until,
                           std::function<std::string()> fn, double seconds)
{
    return {what, std::move(until),
            [fn](machine_t &m) {
                std::string *notes = m.notes;
                m.in_trap([notes, fn] { *notes += fn(); });
            },
            seconds};
}

// The prompt back below the line that says LOADING.
inline bool loaded(const machine_t &m)
{
    const screen_t s = m.screen();
    const int loading = s.row_of("LOADING");
    if (loading < 0) {
        return false;
    }
    for (int row = loading + 1; row < 25; row++) {
        if (s.line(row).rfind("READY.", 0) == 0) {
            return true;
        }
    }
    return false;
}

// A snapshot taken once LOAD"BIG",8,1 of file (for $1000, 60 blocks: its
// load address first) has reached $2E00, read in a program started afresh
// with base's options at its first prompt: the load goes on from where it
// was and ends with the same bytes in memory as the load that was not
// stopped. prelude runs before the LOAD in the first program.
inline void check_snapshot_mid_load(const run_t &base, const std::vector<step_t> &prelude,
                                    const std::vector<uint8_t> &file)
{
    const uint16_t last_page = static_cast<uint16_t>(0x1000 + file.size() - 2 - 256);
    const std::string first_bytes = hex_of(file, 2, 256);
    const std::string last_bytes = hex_of(file, file.size() - 256);

    run_t first = base;
    first.steps = prelude;
    first.steps.push_back(type_after("READY.", "LOAD\"BIG\",8,1\r", 60));
    first.steps.push_back(in_trap_step(
        "half of the file sent", [](machine_t &m) { return m.screen().has("LOADING") && m.peek(0xAF) >= 0x2E; },
        [] { return c64_write_snapshot("mid.tsf", 0, 1, 0) == 0 ? "saved\n" : "not saved\n"; }, 120));
    first.steps.push_back({"the load's end", loaded, nullptr, 120});
    first.steps.push_back(note_ram("first", 0x1000, 256));
    first.steps.push_back(note_ram("last", last_page, 256));
    first.seconds = 300;
    const result_t r1 = run(first);
    ASSERT_TRUE(r1.done) << r1;
    ASSERT_NE(r1.notes.find("saved\n"), std::string::npos) << r1;
    ASSERT_EQ(r1.notes.find("not saved"), std::string::npos) << r1;
    EXPECT_NE(r1.notes.find("first=" + first_bytes), std::string::npos) << r1;
    EXPECT_NE(r1.notes.find("last=" + last_bytes), std::string::npos) << r1;

    run_t second = base;
    second.steps.push_back(in_trap_step(
        "the prompt to restore at", [](machine_t &m) { return m.screen().has("READY."); },
        [] { return c64_read_snapshot("mid.tsf", 0) == 0 ? "read\n" : "not read\n"; }, 60));
    second.steps.push_back({"the restored screen", [](machine_t &m) { return m.step_frame >= 2; },
                            [](machine_t &m) { m.note(loaded(m) ? "already loaded" : "mid-load"); }, 5});
    second.steps.push_back({"the load's end", loaded, nullptr, 120});
    second.steps.push_back(note_ram("first", 0x1000, 256));
    second.steps.push_back(note_ram("last", last_page, 256));
    second.seconds = 300;
    const result_t r2 = run(second);
    ASSERT_TRUE(r2.done) << r2;
    EXPECT_NE(r2.notes.find("read\n"), std::string::npos) << r2;
    EXPECT_EQ(r2.notes.find("not read"), std::string::npos) << r2;
    EXPECT_NE(r2.notes.find("mid-load"), std::string::npos) << r2;
    EXPECT_NE(r2.notes.find("first=" + first_bytes), std::string::npos) << r2;
    EXPECT_NE(r2.notes.find("last=" + last_bytes), std::string::npos) << r2;
}

} // namespace realrom
