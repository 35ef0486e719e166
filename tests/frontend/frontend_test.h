// The shared set-up of the front-end tests: the handheld kit on its memory
// back end, the settings the front end reads, and a key sink that records
// what the front end hands to the emulated keyboard.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/gp2x_input.h"

namespace frontend_test {

// One call into the emulated keyboard.
struct key_call {
    char kind;      // 'm' matrix, 'p' key pressed, 'r' key released, 's' left shift
    int a;          // row, key code, or the shift state
    int b;          // column (matrix calls)
    int pressed;    // matrix calls
    bool operator==(const key_call &o) const { return kind == o.kind && a == o.a && b == o.b && pressed == o.pressed; }
};
std::string to_string(const key_call &c);
std::ostream &operator<<(std::ostream &os, const key_call &c);

extern std::vector<key_call> key_calls;

// The value "RefreshRate" holds (registered here when nothing else did).
void set_refresh_rate(int rate);

// Kit started on the memory back end, front end in its start state, key
// calls recorded.
class FrontendTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Sets the handheld's buttons and runs one poll.
    void poll(uint32_t buttons);
};

// The left shift hook the machine's menu set-up would install, recorded.
void recording_shift(int pressed);

} // namespace frontend_test
