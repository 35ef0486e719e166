/*
 * maincpu.cpp - the computer's 6510: the interpreter bound to the C64's
 * memory map, its reset, its monitor interface and the "MAINCPU" snapshot
 * module.
 *
 * The binding below tells the shared interpreter (6510core.h) where the
 * computer's registers, clock, handler rows, fast-fetch cells, traps, JAM
 * dialog and monitor checks are; the loop itself never returns.
 */
#include "machine/maincpu.h"

#include "core/lib.h"
#include "core/log.h"
#include "machine/6510core.h"
#include "machine/c64mem.h"
#include "machine/interrupt_snapshot.h"
#include "machine/machine.h"
#include "machine/mem.h"
#include "monitor/monitor.h"
#include "video/vicii.h"
#include "video/viciitypes.h"

uint32_t maincpu_clk;
int maincpu_rmw_flag;
uint32_t last_opcode_info;
maincpu_regs_t maincpu_regs;
uint32_t maincpu_fetch_pc;
interrupt_status_t *maincpu_int_status;
alarm_context_t *maincpu_alarm_context;
clkguard_t *maincpu_clk_guard;
monitor_interface_t *maincpu_monitor_interface;

namespace {

// Fast-fetch cells, rewritten by the memory map on configuration changes:
// the byte of address PC is at bank_bias + PC while PC < bank_limit.
uintptr_t bank_bias;
int32_t bank_limit = -1;

struct maincpu_binding {
    maincpu_regs_t &regs() { return maincpu_regs; }
    uint32_t &clk() { return maincpu_clk; }
    uint32_t &last_opcode_info() { return ::last_opcode_info; }
    int &rmw_flag() { return maincpu_rmw_flag; }
    interrupt_status_t *int_status() { return maincpu_int_status; }
    alarm_context_t *alarm_context() { return maincpu_alarm_context; }

    uint8_t read(uint32_t addr) { return c64mem_page_tables.cur_read[addr >> 8](static_cast<uint16_t>(addr)); }
    // Most stores into the VIC-II's bank find the chip ahead of the CPU:
    // they are told apart here and written at once.
    void store(uint32_t addr, uint8_t value)
    {
        const auto handler = c64mem_page_tables.cur_store[addr >> 8];
        if (handler == vicii_ram_store && vicii_store_is_plain()) {
            vicii.ram_base_phi2[addr & 0xFFFF] = value;
            return;
        }
        handler(static_cast<uint16_t>(addr), value);
    }
    // Above the port registers page 0 is RAM, seen by the VIC-II in bank 0.
    uint8_t zp_read(uint32_t addr)
    {
        const uint32_t a = addr & 0xFF;
        return a >= 2 ? c64mem_ram[a] : c64mem_zero_page_read(static_cast<uint16_t>(a));
    }
    void zp_store(uint32_t addr, uint8_t value)
    {
        const uint32_t a = addr & 0xFF;
        if (a >= 2 && vicii_zp_store_is_plain()) {
            c64mem_ram[a] = value;
        } else {
            c64mem_zero_page_store(static_cast<uint16_t>(a), value);
        }
    }
    uint8_t stack_read(uint8_t sp) { return c64mem_ram[0x100 + sp]; }
    void stack_write(uint8_t sp, uint8_t value) { c64mem_ram[0x100 + sp] = value; }

    const uint8_t *fetch_at(uint32_t pc) { return reinterpret_cast<const uint8_t *>(bank_bias + pc); }
    int32_t fetch_limit() { return bank_limit; }
    // Memory fetched straight reads through plain handlers unless the
    // watch rows are in.
    bool plain_reads_idle() { return c64mem_page_tables.cur_read != c64mem_page_tables.watch_read_tab; }
    // The memory map keeps the cells current for the page of the PC last
    // published (configuration changes recompute them), so a jump within
    // that page only publishes the PC.
    void fetch_update(uint32_t pc)
    {
        const uint32_t old = maincpu_fetch_pc;
        maincpu_fetch_pc = pc;
        if (((pc ^ old) & 0xFF00) != 0) {
            fetch_cells_for(pc);
        }
    }
    [[gnu::noinline]] static void fetch_cells_for(uint32_t pc)
    {
        uint8_t *base = nullptr;
        if (c64mem_page_tables.cur_base != nullptr) {
            base = c64mem_page_tables.cur_base[pc >> 8];
        }
        bank_bias = c64mem_fetch_bias(base, static_cast<int>(pc >> 8));
        bank_limit = base != nullptr ? c64mem_page_tables.cur_limit[pc >> 8] : -1;
    }

    int trap_opcode(uint32_t pc)
    {
        if (!c64mem_rom_trap_allowed(static_cast<uint16_t>(pc))) {
            return -1;
        }
        return traps_handler();
    }
    int jam(uint32_t pc) { return machine_jam_dialog("   Main CPU: JAM at $%04X   ", static_cast<unsigned int>(pc)); }
    void reset() { maincpu_reset(); }
    void powerup_pattern() { c64mem_powerup_pattern(); }

    int monitor_armed() { return mon_mask[e_comp_space] != 0; }
    void monitor_checks()
    {
        mon_current_space = e_comp_space;
        // Each check sees the registers as the previous one left them. A
        // stop at a breakpoint is a session in which no instruction ran, so
        // the step that session may have asked for starts with the next one.
        bool stopped = false;
        if (mon_mask[e_comp_space] & MI_BREAK) {
            if (mon_check_checkpoint(e_comp_space, maincpu_regs.pc, mon_breakpoints[e_comp_space])) {
                mon_enter(maincpu_regs.pc);
                stopped = true;
            }
        }
        if (!stopped && (mon_mask[e_comp_space] & MI_STEP)) {
            mon_check_step(maincpu_regs.pc);
        }
        if (mon_mask[e_comp_space] & MI_WATCH) {
            mon_check_watch_queues(maincpu_regs.pc);
        }
        // The loop reads the registers back now: a change made in a session
        // is taken here, once.
        mon_take_registers_changed(e_comp_space);
    }
    void monitor_interrupt()
    {
        if (mon_mask[e_comp_space] & MI_STEP) {
            mon_step_over_interrupt();
        }
    }
    void monitor_enter()
    {
        mon_current_space = e_comp_space;
        mon_enter(maincpu_regs.pc);
        mon_take_registers_changed(e_comp_space);
    }

    // The computer's loop never stops.
    bool stop(uint32_t) { return false; }
};

} // namespace

void maincpu_int_status_alloc(void)
{
    maincpu_int_status = interrupt_status_new();
}

void maincpu_int_status_init(void)
{
    interrupt_status_init(maincpu_int_status, &last_opcode_info);
}

void maincpu_int_status_free(void)
{
    interrupt_status_destroy(maincpu_int_status);
    maincpu_int_status = nullptr;
}

void maincpu_init(void)
{
    maincpu_int_status_init();
    if (maincpu_monitor_interface == nullptr) {
        maincpu_monitor_interface = lib_new_array<monitor_interface_t>(1);
    }
}

monitor_interface_t *maincpu_monitor_interface_get(void)
{
    monitor_interface_t *mi = maincpu_monitor_interface;
    if (mi == nullptr) {
        return nullptr;
    }
    mi->cpu_regs = &maincpu_regs;
    mi->z80_regs = nullptr;
    mi->dtv_regs = nullptr;
    mi->int_status = maincpu_int_status;
    mi->clk = &maincpu_clk;
    mi->current_bank = 0;
    mi->get_bank_list = c64mem_monitor_bank_list;
    mi->get_bank_by_name = c64mem_monitor_bank_from_name;
    mi->bank_read = c64mem_monitor_bank_read;
    mi->bank_peek = c64mem_monitor_bank_peek;
    mi->bank_store = c64mem_monitor_bank_store;
    mi->io_register_list = c64mem_ioreg_list_get;
    mi->toggle_watchpoints = c64mem_toggle_watchpoints;
    mi->refresh_fetch = nullptr;
    mi->get_line_cycle = nullptr;   // the machine's raster query, once it exists
    mi->context = nullptr;
    return mi;
}

void maincpu_reset(void)
{
    // A monitor request survives the reset.
    uint32_t monitor = maincpu_int_status->global_pending_int & IK_MONITOR;
    interrupt_status_reset(maincpu_int_status);
    if (monitor) {
        interrupt_request_monitor(maincpu_int_status);
    }
    maincpu_clk = 6;
    machine_reset();
}

void maincpu_main_loop(void)
{
    c64mem_register_cpu_fetch_cells(&bank_bias, &bank_limit);
    machine_request_reset(MACHINE_RESET_MODE_SOFT);
    // The pending reset loads the PC at the first pass; Z reads as set, I as clear.
    maincpu_regs = maincpu_regs_t{};
    maincpu_binding b;
    for (;;) {
        cpu6510_run(b);
    }
}

void maincpu_mainloop(void)
{
    maincpu_main_loop();
}

/* ------------------------------------------------------------------------
 * Snapshot module "MAINCPU".
 */

namespace {

const char snap_module_name[] = "MAINCPU";
constexpr uint8_t snap_major = 1;
constexpr uint8_t snap_minor = 1;

} // namespace

int maincpu_snapshot_write_module(snapshot_t *s)
{
    snapshot_module_t *m = snapshot_module_create(s, snap_module_name, snap_major, snap_minor);
    if (m == nullptr) {
        return -1;
    }
    const maincpu_regs_t &r = maincpu_regs;
    if (snapshot_module_write_dword(m, maincpu_clk) < 0
        || snapshot_module_write_byte(m, r.a) < 0
        || snapshot_module_write_byte(m, r.x) < 0
        || snapshot_module_write_byte(m, r.y) < 0
        || snapshot_module_write_byte(m, r.sp) < 0
        || snapshot_module_write_word(m, static_cast<uint16_t>(r.pc)) < 0
        || snapshot_module_write_byte(m, static_cast<uint8_t>(maincpu_regs_get_status(&r) | P_UNUSED)) < 0
        || snapshot_module_write_dword(m, last_opcode_info) < 0
        || interrupt_snapshot_write_clocks(maincpu_int_status, m) < 0
        || interrupt_snapshot_write_lines(maincpu_int_status, m) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    return snapshot_module_close(m);
}

int maincpu_snapshot_read_module(snapshot_t *s)
{
    // Every version of the module is read.
    snapshot_module_t *m = nullptr;
    if (snapshot_module_open_checked(s, snap_module_name, {snap_major, snap_minor}, SNAPSHOT_VERSION_ANY, LOG_DEFAULT,
                                     &m, nullptr)
        != SNAPSHOT_MODULE_OPENED) {
        return -1;
    }
    maincpu_rmw_flag = 0;

    // Read and check everything first; a short or bad module changes nothing.
    uint32_t clk, opinfo;
    uint8_t a, x, y, sp, status;
    uint16_t pc;
    interrupt_snapshot_data_t ints{};
    if (snapshot_module_read_dword(m, &clk) < 0
        || snapshot_module_read_byte(m, &a) < 0
        || snapshot_module_read_byte(m, &x) < 0
        || snapshot_module_read_byte(m, &y) < 0
        || snapshot_module_read_byte(m, &sp) < 0
        || snapshot_module_read_word(m, &pc) < 0
        || snapshot_module_read_byte(m, &status) < 0
        || snapshot_module_read_dword(m, &opinfo) < 0
        || interrupt_snapshot_stage_clocks(m, &ints) < 0
        || interrupt_snapshot_stage_lines(maincpu_int_status, m, &ints) < 0) {
        snapshot_module_close(m);
        return -1;
    }

    maincpu_clk = clk;
    maincpu_regs.a = a;
    maincpu_regs.x = x;
    maincpu_regs.y = y;
    maincpu_regs.sp = sp;
    maincpu_regs.pc = pc;
    maincpu_regs_set_status(&maincpu_regs, status);
    last_opcode_info = opinfo;
    interrupt_snapshot_commit_clocks(maincpu_int_status, &ints);
    interrupt_snapshot_commit_lines(maincpu_int_status, &ints);
    return snapshot_module_close(m);
}
