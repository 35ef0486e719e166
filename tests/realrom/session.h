// Steps for sessions at BASIC's prompt on the real ROMs: a command typed
// on a cleared screen, done when the texts it must show are there and the
// prompt is back; RAM and the screen noted for the test to read.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

} // namespace realrom
