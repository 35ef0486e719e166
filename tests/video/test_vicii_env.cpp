// The VIC-II tests' machine (see test_vicii_env.h).
#include "test_vicii_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "core/init.h"
#include "core/resources.h"
#include "machine/vsync.h"
#include "machine/6510core.h"
#include "machine/alarm.h"
#include "machine/c64mem.h"
#include "machine/cia.h"
#include "machine/clkguard.h"
#include "machine/interrupt.h"
#include "machine/maincpu.h"
#include "video/raster.h"
#include "video/vicii.h"
#include "video/video.h"

namespace vicii_test {

namespace {

// Puts the VIC-II on a bare 6510 bus with RAM, colour RAM and one CIA, all sharing the clock
// maincpu_clk. The chip and its helpers are built on first use, and chip_reset brings them back to
// a known state for each test. Time then moves in one of two ways: by imitated single accesses
// with idling between them, or by real 6510 code run through test_binding over the same memory
// map. Cycles the chip takes from the CPU arrive as records in the interrupt status, which
// collect_steals turns into the list handed out by take_steals.
int standard_setting = PAL;

// Takes any value and only stores it. The chip changes its timing when chip_reset calls
// vicii_change_timing afterwards.
int set_standard(int value, void *)
{
    standard_setting = value;
    return 0;
}

const resource_int_t standard_resource[] = {
    {"MachineVideoStandard", PAL, RES_EVENT_NO, 0, &standard_setting, set_standard, nullptr},
    RESOURCE_INT_LIST_END
};

// Set on the last line of ensure_chip, so a setup that stopped at a failed assertion is tried
// again at the next reset.
bool chip_ready;
std::vector<steal_t> steals;

// A CIA at $DC00 with nothing on its ports, wired like the computer's
// first one: it lets the VIC-II catch up before every access.
cia_context_t *test_cia;

void cia_port_nothing(cia_context_t *, uint32_t, uint8_t) {}
void cia_sdr_nothing(cia_context_t *, uint8_t) {}
uint8_t cia_port_idle(cia_context_t *) { return 0xFF; }
void cia_access_nothing(cia_context_t *) {}
void cia_pulse_nothing(cia_context_t *, uint32_t) {}
void cia_set_int(cia_context_t *cia, int kind, uint32_t clk)
{
    interrupt_set_irq(maincpu_int_status, cia->int_num, kind != CIA_INT_NONE, clk);
}
void cia_restore_int(cia_context_t *cia, int kind)
{
    interrupt_restore_irq(maincpu_int_status, cia->int_num, kind != CIA_INT_NONE);
}
void cia_pre_store(void) { vicii_run_pending_alarms_before_write(); }
// Offset 0 includes a fetch due in the very cycle of the read, so a bad line's steal comes before
// the CIA is read.
void cia_pre_read(void) { vicii_run_pending_alarms(0); }

const cia_hooks_t test_cia_hooks = {
    cia_port_nothing, cia_port_nothing, cia_port_nothing, cia_port_nothing, cia_sdr_nothing,
    cia_port_idle, cia_port_idle, cia_access_nothing, cia_access_nothing,
    cia_set_int, cia_restore_int, cia_access_nothing, cia_pulse_nothing,
    cia_pre_store, cia_pre_read, cia_pre_read,
};

// Takes the interrupt status' records of the steals of one "instruction".
void collect_steals(void)
{
    interrupt_status_t *cs = maincpu_int_status;
    const uint32_t n = cs->num_dma_per_opcode;
    for (uint32_t k = 0; k < n; k++) {
        // A steal lasts from its own start plus offset to that of the next record, and the last
        // one to the present clock. With sums 1000 and 1043 and the clock at 1046, the lengths are
        // 43 and 3.
        const uint32_t before = cs->dma_start_clk[k] + cs->dma_offset[k];
        const uint32_t after = k + 1 < n ? cs->dma_start_clk[k + 1] + cs->dma_offset[k + 1] : maincpu_clk;
        steals.push_back({cs->dma_start_clk[k], after - before});
    }
    // Emptied so that the next call does not take the same records twice.
    cs->num_dma_per_opcode = 0;
}

void ensure_chip(void)
{
    if (chip_ready) {
        return;
    }
    int dummy;
    // Only the sign of the result matters: the name is registered just when it is still unknown,
    // because other tests in the same process may have done so already. The null checks below
    // serve the same purpose for the CPU's globals.
    if (resources_get_int("MachineVideoStandard", &dummy) < 0) {
        ASSERT_EQ(resources_register_int(standard_resource), 0);
    }
    if (resources_get_int("RefreshRate", &dummy) < 0) {
        ASSERT_EQ(vsync_resources_init(), 0);
    }
    if (maincpu_alarm_context == nullptr) {
        maincpu_alarm_context = alarm_context_new("MainCPU");
    }
    if (maincpu_int_status == nullptr) {
        maincpu_int_status_alloc();
        maincpu_int_status_init();
    }
    if (maincpu_clk_guard == nullptr) {
        maincpu_clk_guard = clkguard_new(&maincpu_clk, 0xFFF00000u);
    }
    vicii_set_timing(0);
    // The chip's canvas of its own: the shared test canvas carries the
    // registered chip settings and must stay unattached.
    vicii.raster.canvas = video_canvas_new();
    maincpu_clk = 6;
    ASSERT_NE(vicii_init(0), nullptr);
    raster_set_canvas_updates(&vicii.raster, 0);

    test_cia = cia_context_new("TESTCIA", CIA_INT_IRQ, &test_cia_hooks, &maincpu_clk, &maincpu_rmw_flag, nullptr);
    cia_init(test_cia, maincpu_alarm_context, maincpu_int_status, maincpu_clk_guard);
    chip_ready = true;
}

// Handlers of the test bus.
uint8_t bus_read(uint32_t addr)
{
    // Addresses wrap at 64K. There is no ROM or banking here: whatever the ranges below don't
    // claim, $D400-$D7FF and $E000-$FFFF included, reads as RAM.
    addr &= 0xFFFF;
    if (addr >= 0xD000 && addr < 0xD400) {
        return vicii_read(static_cast<uint16_t>(addr));
    }
    if (addr >= 0xD800 && addr < 0xDC00) {
        // Colour RAM has only four bits; the upper four come from the byte the chip has on the
        // bus. Colour $01 with $A7 on the bus reads as $A1.
        return static_cast<uint8_t>((c64mem_color_ram[addr & 0x3FF] & 0x0F) | (vicii_read_phi1() & 0xF0));
    }
    if (addr >= 0xDC00 && addr < 0xDD00) {
        return cia_read(test_cia, static_cast<uint16_t>(addr));
    }
    if (addr >= 0xDD00 && addr < 0xE000) {
        return vicii_read_phi1();
    }
    return c64mem_ram[addr];
}

void bus_store(uint32_t addr, uint8_t value)
{
    addr &= 0xFFFF;
    if (addr >= 0xD000 && addr < 0xD400) {
        vicii_store(static_cast<uint16_t>(addr), value);
    } else if (addr >= 0xD800 && addr < 0xDC00) {
        c64mem_color_ram[addr & 0x3FF] = value & 0x0F;
    } else if (addr >= 0xDC00 && addr < 0xDD00) {
        cia_store(test_cia, static_cast<uint16_t>(addr), value);
    } else if (addr >= 0xDD00 && addr < 0xE000) {
        // nothing there
    } else if (addr < 0x4000) {
        // Bank 0: the chip sees these bytes.
        const uint32_t page = (addr >> 8) & 0x3F;
        // These two pages have store functions of their own because $39FF and $3FFF hold the byte
        // the VIC-II displays in idle state, with and without ECM. The split assumes bank 0, which
        // chip_reset selects.
        if (page == 0x39) {
            vicii_ram_store_page_39(static_cast<uint16_t>(addr), value);
        } else if (page == 0x3F) {
            vicii_ram_store_page_3f(static_cast<uint16_t>(addr), value);
        } else {
            vicii_ram_store(static_cast<uint16_t>(addr), value);
        }
    } else {
        c64mem_ram[addr] = value;
    }
}

// What stop() needs to know during a run. The pointers lead to the caller's marks and to a local
// of cpu_run, so they are valid only until that returns.
struct run_state_t {
    uint16_t stop_pc;
    uint32_t max_clk;
    const std::vector<uint16_t> *marks;
    cpu_run_t *result;
};
run_state_t run_state;

// The CPU core's view of this machine. The accessors return references to the globals, so a steal
// that moves maincpu_clk is seen by the running program at once.
struct test_binding {
    maincpu_regs_t &regs() { return maincpu_regs; }
    uint32_t &clk() { return maincpu_clk; }
    uint32_t &last_opcode_info() { return ::last_opcode_info; }
    int &rmw_flag() { return maincpu_rmw_flag; }
    interrupt_status_t *int_status() { return maincpu_int_status; }
    alarm_context_t *alarm_context() { return maincpu_alarm_context; }

    uint8_t read(uint32_t addr) { return bus_read(addr); }
    void store(uint32_t addr, uint8_t value) { bus_store(addr, value); }
    uint8_t zp_read(uint32_t addr) { return c64mem_ram[addr & 0xFF]; }
    // Goes over the bus, since page 0 lies in the chip's bank; reading it has no side effect and
    // takes RAM directly.
    void zp_store(uint32_t addr, uint8_t value) { bus_store(addr & 0xFF, value); }
    uint8_t stack_read(uint8_t sp) { return c64mem_ram[0x100 + sp]; }
    void stack_write(uint8_t sp, uint8_t value) { c64mem_ram[0x100 + sp] = value; }

    // Every fetch through the handlers.
    const uint8_t *fetch_base() { return nullptr; }
    uint32_t fetch_origin() { return 0; }
    int32_t fetch_limit() { return -1; }
    void fetch_update(uint32_t pc) { maincpu_fetch_pc = pc; }

    int trap_opcode(uint32_t) { return -1; }
    int jam(uint32_t) { return 0; }
    void reset() {}
    void powerup_pattern() {}
    int monitor_armed() { return 0; }
    void monitor_checks() {}
    void monitor_interrupt() {}
    void monitor_enter() {}

    bool stop(uint32_t pc)
    {
        run_state_t &s = run_state;
        // Marks come before the stop check, so a stop address that is also a mark still gets its
        // clock recorded. A mark inside a loop adds one entry per pass.
        for (uint16_t m : *s.marks) {
            if (m == pc) {
                s.result->mark_clks.push_back(maincpu_clk);
            }
        }
        if (pc == s.stop_pc) {
            s.result->stopped = 1;
            return true;
        }
        // The limit is an absolute clock, not a length. A run ended by it leaves result->stopped
        // at 0.
        return maincpu_clk >= s.max_clk;
    }
};

} // namespace

void chip_reset(int standard, int border_mode)
{
    ensure_chip();
    resources_set_int("MachineVideoStandard", standard);
    // Every frame is drawn (frame pacing has no timing here): the tests look at the pictures.
    resources_set_int("RefreshRate", 1);
    resources_set_int("WarpMode", 0);
    vicii_resources.border_mode = border_mode;
    vicii_resources.check_ss_collisions = 1;
    vicii_resources.check_sb_collisions = 1;
    // Has to follow the resource calls above, which choose the standard it switches to.
    vicii_change_timing(nullptr, border_mode);

    maincpu_clk = 6;
    maincpu_rmw_flag = 0;
    last_opcode_info = 0xEA;
    interrupt_status_reset(maincpu_int_status);
    steals.clear();

    std::memset(c64mem_ram, 0, C64_RAM_SIZE);
    std::memset(c64mem_color_ram, 0, C64_COLORRAM_SIZE);
    std::memset(c64mem_chargen_rom, 0, C64_CHARGEN_ROM_SIZE);

    // The chip's state as its initialisation leaves it.
    vicii.irq_status = 0;
    vicii.sprite_sprite_collisions = 0;
    vicii.sprite_background_collisions = 0;
    vicii.allow_bad_lines = 0;
    vicii.idle_state = 0;
    vicii.idle_off_next_line = 0;
    vicii.fetch_check_state = 0;
    vicii.memptr = 0;
    vicii.mem_counter = 0;
    vicii.mem_counter_inc = 0;
    vicii.force_display_state = 0;
    vicii.ycounter_reset_checked = 0;
    vicii.idle_data = 0;
    vicii.idle_data_location = VICII_IDLE_NONE;
    vicii.num_ram_stores = 0;
    vicii.num_ram_stores_prev = 0;
    vicii.buf_offset = 0;
    vicii.last_read = 0;

    vicii_set_ram_base(c64mem_ram);
    vicii_set_vbank(0);
    // Mask and value: the character ROM appears where address & $7000 is $1000. $1800 matches, and
    // so does $9000, the same place in bank 2.
    vicii_set_chargen_addr_options(0x7000, 0x1000);
    vicii_reset();
    cia_reset(test_cia);
    vicii.raster.row_counter = 0;
    vicii.raster.scroll_y = 0;
    vicii.raster.display_off = 1;
    vicii_powerup();
    // Throws away steals recorded during the reset, so a test's list starts empty.
    take_steals();
}

uint32_t clk_at(int line, int cycle)
{
    return static_cast<uint32_t>(line * vicii.cycles_per_line + cycle);
}

void idle_to(uint32_t clk)
{
    for (;;) {
        maincpu_int_status->num_dma_per_opcode = 0;
        // An alarm may steal cycles and so move the clock, which can make further alarms due; the
        // clock is therefore read anew for each one.
        while (alarm_context_dispatch_one(maincpu_alarm_context, maincpu_clk)) {
        }
        collect_steals();
        // Tested after the alarms, so those already due run even when no time has to pass. A steal
        // can carry the clock beyond clk.
        if (maincpu_clk >= clk) {
            break;
        }
        last_opcode_info = 0xEA;
        maincpu_clk++;
    }
}

std::vector<steal_t> take_steals()
{
    collect_steals();
    std::vector<steal_t> out;
    out.swap(steals);
    return out;
}

void cpu_store(uint16_t addr, uint8_t value, uint32_t clk, int rmw)
{
    // An absolute store starts three cycles before its write cycle.
    if (clk >= 3 && maincpu_clk < clk - 3) {
        idle_to(clk - 3);
    }
    const uint32_t start = maincpu_clk;
    maincpu_int_status->num_dma_per_opcode = 0;
    last_opcode_info = rmw ? 0xEE : 0x8D;
    // The chip's store expects the clock one past the write cycle. For clk 100 the instruction
    // starts at 97, writes in cycle 100 and calls vicii_store at 101. The clock is set rather than
    // advanced, so clk must not lie in the past.
    maincpu_clk = clk + 1;
    maincpu_rmw_flag = rmw;
    vicii_store(addr, value);
    maincpu_rmw_flag = 0;
    collect_steals();
    (void)start;
}

uint8_t cpu_read(uint16_t addr, uint32_t clk)
{
    if (clk >= 3 && maincpu_clk < clk - 3) {
        idle_to(clk - 3);
    }
    maincpu_int_status->num_dma_per_opcode = 0;
    last_opcode_info = 0xAD;
    // Unlike a store, a read is made with the clock at the access cycle itself and counted
    // afterwards.
    maincpu_clk = clk;
    const uint8_t v = vicii_read(addr);
    maincpu_clk++;
    collect_steals();
    return v;
}

cpu_run_t cpu_run(const std::vector<uint8_t> &code, uint16_t addr, uint32_t start, uint16_t stop_pc,
                  uint32_t max_clk, const std::vector<uint16_t> &marks)
{
    cpu_run_t result{};
    if (!code.empty()) {
        // Code that would run past the end of RAM is cut off there.
        std::memcpy(c64mem_ram + addr, code.data(), std::min<size_t>(code.size(), C64_RAM_SIZE - addr));
    }
    // May end later than start if a steal is under way, so exact timing is better measured between
    // marks.
    idle_to(start);
    run_state = {stop_pc, max_clk, &marks, &result};
    maincpu_regs = maincpu_regs_t{};
    maincpu_regs.pc = addr;
    maincpu_regs.sp = 0xFF;
    // Interrupts are masked at the start; the program must clear the flag itself to receive IRQs.
    maincpu_regs.p = P_INTERRUPT;
    maincpu_regs.z = 1;
    test_binding b;
    cpu6510_run(b);
    result.clk = maincpu_clk;
    return result;
}

std::vector<uint8_t> load_fixture(const char *name)
{
    // A file that can't be opened gives an empty vector, not an error, so callers check the size.
    // Binary mode keeps the bytes unchanged.
    std::ifstream in(std::string(TELK_FIXTURE_DIR) + "/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace vicii_test
