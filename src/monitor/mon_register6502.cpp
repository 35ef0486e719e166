/*
 * mon_register6502.cpp - the 6502 CPU type of the monitor: reading and
 * setting the registers of the CPU behind a memory space.
 */
#include "machine/maincpu.h"
#include "monitor/mon_internal.h"

namespace {

// Resolves the default space to the real one, then range-checks before indexing mi. A null result
// covers a space outside 1 to 5, a space with no interface, and an interface whose cpu_regs is
// null, so callers need a single test.
maincpu_regs_t *regs_of(int mem)
{
    if (mem == e_default_space) {
        mem = mon_state.default_space;
    }
    if (mem < e_comp_space || mem > e_disk11_space || mon_state.mi[mem] == nullptr) {
        return nullptr;
    }
    return mon_state.mi[mem]->cpu_regs;
}

unsigned int register_get(int mem, int reg_id)
{
    const maincpu_regs_t *r = regs_of(mem);
    if (r == nullptr) {
        mon_out("Unknown memory space!\n");
        return 0;
    }
    switch (reg_id) {
    case 0: return r->a;
    case 1: return r->x;
    case 2: return r->y;
    case 3: return r->pc & 0xFFFF;
    case 4: return r->sp;
    case 5: return maincpu_regs_get_status(r);
    default:
        mon_out("Unknown register!\n");
        return 0;
    }
}

void register_set(int mem, int reg_id, unsigned int value)
{
    // Resolved here as well as in regs_of, whose change to mem stays local: the code below indexes
    // registers_changed and mi with mem, and needs the real space rather than 0.
    if (mem == e_default_space) {
        mem = mon_state.default_space;
    }
    maincpu_regs_t *r = regs_of(mem);
    if (r == nullptr) {
        mon_out("Unknown memory space!\n");
        return;
    }
    switch (reg_id) {
    // The byte registers keep only the low eight bits, so 0x1FF stores 0xFF; the program counter
    // keeps sixteen.
    case 0: r->a = static_cast<uint8_t>(value); break;
    case 1: r->x = static_cast<uint8_t>(value); break;
    case 2: r->y = static_cast<uint8_t>(value); break;
    case 3: r->pc = value & 0xFFFF; break;
    case 4: r->sp = static_cast<uint8_t>(value); break;
    case 5: maincpu_regs_set_status(r, static_cast<uint8_t>(value)); break;
    default:
        mon_out("Unknown register!\n");
        return;
    }
    // Reached only after a register was written, since an unknown id returns above.
    mon_state.registers_changed[mem] = 1;
    monitor_interface_t *mi = mon_state.mi[mem];
    if (mi->refresh_fetch != nullptr) {
        mi->refresh_fetch(mi->context);
    }
}

void register_print(int mem)
{
    if (mem == e_default_space) {
        mem = mon_state.default_space;
    }
    const maincpu_regs_t *r = regs_of(mem);
    if (r == nullptr) {
        mon_out("Unknown memory space!\n");
        return;
    }
    monitor_interface_t *mi = mon_state.mi[mem];
    const bool raster = mem == e_comp_space && mi->get_line_cycle != nullptr;
    mon_out("  ADDR AC XR YR SP 00 01 NV-BDIZC%s\n", raster ? " LIN CYC" : "");
    const uint8_t p = maincpu_regs_get_status(r);
    // The flag is raised just for the two port reads and then put back to its earlier value, so a
    // caller that had already set it finds it unchanged.
    const int inside = mon_state.inside;
    mon_state.inside = 1;
    const uint8_t port0 = mon_get_mem_val(mem, 0);
    const uint8_t port1 = mon_get_mem_val(mem, 1);
    mon_state.inside = inside;
    // Bit 5 of the status prints as a constant 1: p = 0x81 gives 10100001.
    mon_out(".;%04x %02x %02x %02x %02x %02x %02x %d%d%c%d%d%d%d%d", r->pc & 0xFFFFu, r->a, r->x, r->y, r->sp,
            port0, port1, (p >> 7) & 1, (p >> 6) & 1, '1', (p >> 4) & 1, (p >> 3) & 1, (p >> 2) & 1, (p >> 1) & 1,
            p & 1);
    if (raster) {
        unsigned int line = 0;
        unsigned int cycle = 0;
        // Stays -1 unless the callback writes a half cycle, which then adds a third number.
        int half = -1;
        mi->get_line_cycle(&line, &cycle, &half);
        if (half == -1) {
            mon_out(" %03u %03u\n", line, cycle);
        } else {
            mon_out(" %03u %03u %i\n", line, cycle, half);
        }
    } else {
        mon_out("\n");
    }
}

} // namespace

void mon_init_cpu_type_6502(mon_cpu_type_t *cpu_type)
{
    *cpu_type = mon_cpu_type_t{};
    cpu_type->cpu_type = 0;
    cpu_type->register_get = register_get;
    cpu_type->register_set = register_set;
    cpu_type->register_print = register_print;
    // Must follow the reset at the top, which would wipe whatever this call fills in.
    mon_init_cpu_type_6502_asm(cpu_type);
}
