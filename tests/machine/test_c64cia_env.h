// The computer's two CIAs on a private main-CPU clock, alarm context and
// interrupt status, with the keyboard, joystick and mouse state they read
// back at their start values. The globals of the main CPU and the machine
// context are put back afterwards, so other tests of the process see them
// as they were.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "machine/alarm.h"
#include "machine/c64.h"
#include "machine/c64cia.h"
#include "machine/cia.h"
#include "machine/interrupt.h"
#include "machine/joystick.h"
#include "machine/keyboard.h"
#include "machine/maincpu.h"
#include "machine/mouse.h"
#include "video/vicii.h"

namespace cia_env {

// Clocks at which the light-pen input went active.
inline std::vector<uint32_t> light_pen;
inline void record_light_pen(uint32_t clk)
{
    light_pen.push_back(clk);
}

// A pointer the tests move.
inline uint8_t pointer_x_value;
inline uint8_t pointer_y_value;
inline uint8_t pointer_x(void) { return pointer_x_value; }
inline uint8_t pointer_y(void) { return pointer_y_value; }

class GlueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_alarms = maincpu_alarm_context;
        saved_ints = maincpu_int_status;
        saved_guard = maincpu_clk_guard;
        saved_context = machine_context;
        saved_clk = maincpu_clk;

        maincpu_alarm_context = alarm_context_new("MainCPU");
        maincpu_int_status = interrupt_status_new();
        interrupt_status_init(maincpu_int_status, &opinfo);
        maincpu_clk_guard = nullptr;
        machine_context = machine_context_t{};
        maincpu_clk = 100;
        maincpu_rmw_flag = 0;

        cia1_setup_context(&machine_context);
        cia2_setup_context(&machine_context);
        cia1_init();
        cia2_init();
        cia_reset(machine_context.cia1);
        cia_reset(machine_context.cia2);

        keyboard_shutdown();
        keyboard_clear_matrix();
        c64_keyboard_init();
        keyboard_latch_matrix();    // the computer sees the empty matrix
        joystick_reset_for_tests();
        mouse_enabled = 0;
        mouse_type = MOUSE_TYPE_1351;
        mouse_port = 1;
        pointer_x_value = pointer_y_value = 0;
        mouse_set_pointer_source(pointer_x, pointer_y);
        mouse_init();
        light_pen.clear();
        c64cia1_light_pen_sink = record_light_pen;
    }

    void TearDown() override
    {
        c64cia1_light_pen_sink = vicii_trigger_light_pen;
        keyboard_set_changed_callback(nullptr);
        keyboard_shutdown();
        keyboard_clear_matrix();
        joystick_reset_for_tests();
        mouse_enabled = 0;
        mouse_set_pointer_source(nullptr, nullptr);
        cia_shutdown(machine_context.cia1);
        cia_shutdown(machine_context.cia2);
        alarm_context_destroy(maincpu_alarm_context);
        interrupt_status_destroy(maincpu_int_status);

        maincpu_alarm_context = saved_alarms;
        maincpu_int_status = saved_ints;
        maincpu_clk_guard = saved_guard;
        machine_context = saved_context;
        maincpu_clk = saved_clk;
    }

    // A key held in the active matrix at once (no latch delay).
    static void hold(int row, int column)
    {
        keyboard_set_pending_key(row, column, 1);
        keyboard_latch_matrix();
    }

    // Runs the due alarms up to clk, as the CPU loop would between
    // instructions, and leaves the clock there.
    static void run_to(uint32_t clk)
    {
        while (alarm_context_next_pending_clk(maincpu_alarm_context) <= clk) {
            maincpu_clk = alarm_context_next_pending_clk(maincpu_alarm_context);
            alarm_context_dispatch_one(maincpu_alarm_context, maincpu_clk);
        }
        maincpu_clk = clk;
    }

    // A CPU write: the handler sees the clock one past the write's cycle.
    static void store(uint16_t addr, uint8_t value)
    {
        maincpu_clk++;
        if ((addr & 0xFF00) == 0xDC00) {
            cia1_store(addr, value);
        } else {
            cia2_store(addr, value);
        }
    }

    static uint8_t read(uint16_t addr)
    {
        maincpu_clk++;
        return (addr & 0xFF00) == 0xDC00 ? cia1_read(addr) : cia2_read(addr);
    }

    uint32_t opinfo = 0;

private:
    alarm_context_t *saved_alarms = nullptr;
    interrupt_status_t *saved_ints = nullptr;
    clkguard_t *saved_guard = nullptr;
    machine_context_t saved_context{};
    uint32_t saved_clk = 0;
};

} // namespace cia_env
