/*
 * mon_command.cpp - what the monitor's commands do: registers and
 * stepping, memory changes and searches, loading and saving memory,
 * screenshots, resets and the small commands that call other subsystems.
 *
 * Divided into: registers and stepping, memory, files, machine.
 */
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/ioutil.h"
#include "core/resources.h"
#include "core/util.h"
#include "machine/interrupt.h"
#include "machine/machine.h"
#include "monitor/mon_internal.h"
#include "video/screenshot.h"

mon_pattern_t mon_pattern;

namespace {

mon_cpu_type_t *cpu_of(MEMSPACE mem)
{
    return (mem > e_default_space && mem < NUM_MEMSPACES) ? mon_state.cpu[mem] : nullptr;
}

unsigned int pc_of(MEMSPACE mem)
{
    mon_cpu_type_t *cpu = cpu_of(mem);
    if (cpu == nullptr || cpu->register_get == nullptr || mon_state.mi[mem] == nullptr) {
        return 0;
    }
    return cpu->register_get(mem, 3) & 0xFFFF;
}

// Reads a byte as the monitor itself: never reported to the watch queues.
uint8_t peek(MEMSPACE mem, unsigned int loc)
{
    const int inside = mon_state.inside;
    mon_state.inside = 1;
    const uint8_t v = mon_get_mem_val(mem, loc & 0xFFFF);
    mon_state.inside = inside;
    return v;
}

void poke(MEMSPACE mem, unsigned int loc, uint8_t value)
{
    const int inside = mon_state.inside;
    mon_state.inside = 1;
    mon_set_mem_val(mem, loc & 0xFFFF, value);
    mon_state.inside = inside;
}

void start_stepping(int count, int next, int nesting)
{
    const MEMSPACE mem = mon_current_space;
    mon_state.step_count = count;
    mon_state.next_mode = next;
    mon_state.nesting = nesting;
    if (count == 1) {
        mon_state.window_flag = 0;
    }
    mon_mask[mem] |= MI_STEP;
    monitor_interface_t *mi = mon_state.mi[mem];
    if (mi != nullptr && mi->int_status != nullptr) {
        interrupt_request_monitor(mi->int_status);
    }
    mon_state.exit_request = 1;
}

// The bytes a save or load moves: the host file system for device 0.
FILE *open_host(const char *name, const char *mode)
{
    return ioutil_open_user_file(name, mode);
}

} // namespace

// ---- registers and stepping ------------------------------------------------------

void mon_registers_print(MEMSPACE mem)
{
    if (mem == e_default_space) {
        mem = mon_state.default_space;
    }
    mon_cpu_type_t *cpu = cpu_of(mem);
    if (mon_state.mi[mem] == nullptr || cpu == nullptr || cpu->register_print == nullptr) {
        mon_out("Unknown memory space!\n");
        return;
    }
    cpu->register_print(mem);
}

void mon_register_set(int reg_id, unsigned int value)
{
    const MEMSPACE mem = mon_state.default_space;
    mon_cpu_type_t *cpu = cpu_of(mem);
    if (mon_state.mi[mem] == nullptr || cpu == nullptr || cpu->register_set == nullptr) {
        mon_out("Unknown memory space!\n");
        return;
    }
    cpu->register_set(mem, reg_id, value);
}

void mon_step(int count, int given, int next)
{
    if (count < 1) {
        count = 1;
    }
    int nesting = 0;
    if (next) {
        mon_out("Nexting through the next %d instruction(s).\n", count);
        // Over a JSR at the PC: its subroutine is one instruction.
        if (peek(mon_current_space, pc_of(mon_current_space)) == 0x20) {
            nesting = 1;
        }
    } else if (given) {
        mon_out("Stepping through the next %d instruction(s).\n", count);
    }
    start_stepping(count, next, nesting);
}

void mon_return(void)
{
    const uint8_t op = peek(mon_current_space, pc_of(mon_current_space));
    start_stepping(1, 1, op == 0x60 ? 0 : op == 0x20 ? 2 : 1);
}

// ---- memory ---------------------------------------------------------------------------

void mon_move(unsigned int start, unsigned int end, unsigned int dest)
{
    const long len = mon_evaluate_address_range(&start, &end, true, 0);
    if (len <= 0) {
        mon_out("Invalid range.\n");
        return;
    }
    const MEMSPACE src_mem = mon_addr_space(start);
    const MEMSPACE dst_mem = mon_addr_space(dest) != e_default_space ? mon_addr_space(dest) : src_mem;
    if (!mon_memspace_usable(src_mem) || !mon_memspace_usable(dst_mem)) {
        return;
    }
    // Through a copy: the two ranges may overlap.
    std::vector<uint8_t> buf(static_cast<size_t>(len));
    for (long i = 0; i < len; i++) {
        buf[static_cast<size_t>(i)] = peek(src_mem, mon_addr_loc(start) + static_cast<unsigned int>(i));
    }
    for (long i = 0; i < len; i++) {
        poke(dst_mem, mon_addr_loc(dest) + static_cast<unsigned int>(i), buf[static_cast<size_t>(i)]);
    }
}

void mon_compare(unsigned int start, unsigned int end, unsigned int dest)
{
    const long len = mon_evaluate_address_range(&start, &end, true, 0);
    if (len <= 0) {
        mon_out("Invalid range.\n");
        return;
    }
    const MEMSPACE src_mem = mon_addr_space(start);
    const MEMSPACE dst_mem = mon_addr_space(dest) != e_default_space ? mon_addr_space(dest) : src_mem;
    if (!mon_memspace_usable(src_mem) || !mon_memspace_usable(dst_mem)) {
        return;
    }
    for (long i = 0; i < len && !mon_abort_requested(); i++) {
        const unsigned int a = (mon_addr_loc(start) + static_cast<unsigned int>(i)) & 0xFFFF;
        const unsigned int b = (mon_addr_loc(dest) + static_cast<unsigned int>(i)) & 0xFFFF;
        const uint8_t va = peek(src_mem, a);
        const uint8_t vb = peek(dst_mem, b);
        if (va != vb) {
            mon_out("$%04x $%04x: %02x %02x\n", a, b, va, vb);
        }
    }
}

void mon_fill(unsigned int start, unsigned int end)
{
    if (!mon_addr_present(start)) {
        mon_out("Invalid start address\n");
        return;
    }
    const long len = mon_evaluate_address_range(&start, &end, false, static_cast<unsigned int>(mon_pattern.len));
    if (len <= 0 || mon_pattern.len <= 0) {
        mon_out("Invalid range.\n");
        return;
    }
    const MEMSPACE mem = mon_addr_space(start);
    if (!mon_memspace_usable(mem)) {
        return;
    }
    for (long i = 0; i < len; i++) {
        poke(mem, mon_addr_loc(start) + static_cast<unsigned int>(i),
             mon_pattern.value[static_cast<size_t>(i % mon_pattern.len)]);
    }
}

void mon_enter_data(unsigned int addr)
{
    MEMSPACE mem = mon_addr_space(addr);
    if (mem == e_default_space) {
        mem = mon_state.default_space;
    }
    if (!mon_memspace_usable(mem)) {
        return;
    }
    for (int i = 0; i < mon_pattern.len; i++) {
        poke(mem, mon_addr_loc(addr) + static_cast<unsigned int>(i), mon_pattern.value[i]);
    }
}

void mon_hunt(unsigned int start, unsigned int end)
{
    const long len = mon_evaluate_address_range(&start, &end, true, 0);
    if (len <= 0 || mon_pattern.len <= 0) {
        mon_out("Invalid range.\n");
        return;
    }
    const MEMSPACE mem = mon_addr_space(start);
    if (!mon_memspace_usable(mem)) {
        return;
    }
    const long n = mon_pattern.len;
    // Every match lies wholly inside the range.
    for (long i = 0; i + n <= len && !mon_abort_requested(); i++) {
        const unsigned int a = mon_addr_loc(start) + static_cast<unsigned int>(i);
        bool match = true;
        for (long j = 0; j < n && match; j++) {
            const uint8_t v = peek(mem, a + static_cast<unsigned int>(j));
            match = ((v ^ mon_pattern.value[j]) & mon_pattern.mask[j]) == 0;
        }
        if (match) {
            mon_out("%04x\n", a & 0xFFFF);
        }
    }
}

void mon_convert(long value)
{
    const unsigned long v = static_cast<unsigned long>(value) & 0xFFFFFFFFul;
    mon_out("+%ld\n", value);
    mon_out(v < 256 ? "$%02lx\n" : "$%04lx\n", v);
    mon_out(v < 512 ? "0%03lo\n" : "0%06lo\n", v);
    const int bits = v < 256 ? 8 : v < 4096 ? 12 : 16;
    std::string digits;
    for (int b = bits - 1; b >= 0; b--) {
        digits += ((v >> b) & 1) ? '1' : '0';
        if (b % 8 == 0 && b > 0) {
            digits += ' ';
        }
    }
    mon_out("%s\n", digits.c_str());
}

// ---- files -------------------------------------------------------------------------------

void mon_load(const char *name, int device, unsigned int addr, int raw)
{
    if (device != 0) {
        mon_out("Cannot open %s.\n", name);
        return;
    }
    if (raw && !mon_addr_present(addr)) {
        mon_out("No LOAD address given.\n");
        return;
    }
    FILE *f = open_host(name, "rb");
    if (f == nullptr) {
        mon_out("Cannot open %s.\n", name);
        return;
    }
    mon_out("Loading %s", name);
    unsigned int start;
    MEMSPACE mem = mon_addr_space(addr);
    if (mem == e_default_space || !mon_addr_present(addr)) {
        mem = mon_state.default_space;
    }
    if (!raw) {
        const int lo = fgetc(f);
        const int hi = fgetc(f);
        if (lo == EOF || hi == EOF) {
            fclose(f);
            mon_out("\n");
            mon_out("Cannot open %s.\n", name);
            return;
        }
        start = static_cast<unsigned int>(lo | (hi << 8));
        if (mon_addr_present(addr)) {
            start = mon_addr_loc(addr);
        }
    } else {
        start = mon_addr_loc(addr);
    }
    mon_out(" from %04X\n", start);
    unsigned int loc = start;
    long count = 0;
    int c;
    while ((c = fgetc(f)) != EOF) {
        poke(mem, loc, static_cast<uint8_t>(c));
        count++;
        if (loc == 0xFFFF) {
            if (fgetc(f) != EOF) {
                mon_out("Crossing 64k boundary.\n");
            }
            break;
        }
        loc++;
    }
    fclose(f);
    const unsigned int last = count > 0 ? (start + static_cast<unsigned int>(count) - 1) & 0xFFFF : start;
    mon_out("to %04X (%lx bytes)\n", last, count);
}

void mon_save(const char *name, int device, unsigned int start, unsigned int end, int raw)
{
    if (!mon_addr_present(start) || !mon_addr_present(end)) {
        mon_out("Invalid range.\n");
        return;
    }
    if (mon_addr_loc(end) < mon_addr_loc(start)) {
        mon_out("Start address must be below end address.\n");
        return;
    }
    const long len = mon_evaluate_address_range(&start, &end, true, 0);
    if (len <= 0) {
        mon_out("Invalid range.\n");
        return;
    }
    if (device != 0) {
        mon_out("Cannot open %s.\n", name);
        return;
    }
    const MEMSPACE mem = mon_addr_space(start);
    if (!mon_memspace_usable(mem)) {
        return;
    }
    mon_out("Saving file `%s'...\n", name);
    char *tmp_name = nullptr;
    FILE *f = util_open_temp_beside(name, &tmp_name);
    if (f == nullptr) {
        mon_out("Cannot open %s.\n", name);
        return;
    }
    bool ok = true;
    if (!raw) {
        ok = fputc(static_cast<int>(mon_addr_loc(start) & 0xFF), f) != EOF &&
             fputc(static_cast<int>(mon_addr_loc(start) >> 8), f) != EOF;
    }
    for (long i = 0; i < len && ok; i++) {
        ok = fputc(peek(mem, mon_addr_loc(start) + static_cast<unsigned int>(i)), f) != EOF;
    }
    ok = (fclose(f) == 0) && ok;
    // The old file stays unless every byte reached the new one.
    if (!ok || ioutil_rename(tmp_name, name) != 0) {
        ioutil_remove(tmp_name);
        mon_out("Saving for `%s' failed.\n", name);
    }
    lib_free(tmp_name);
}

void mon_screenshot(const char *name, int format)
{
    static constexpr const char *drivers[] = {"BMP", "PCX", "PNG", "GIF", "IFF"};
    if (format < 0 || format > 4) {
        mon_out("Unknown screenshot format %d: 0 BMP, 1 PCX, 2 PNG, 3 GIF, 4 IFF.\n", format);
        return;
    }
    if (screenshot_save(drivers[format], name, c64_get_canvas(0)) < 0) {
        mon_out("Failed.\n");
    }
}

// ---- machine ---------------------------------------------------------------------------------

void mon_reset(int type)
{
    if (type >= 8 && type <= 11) {
        const MEMSPACE mem = mon_memspace_of_drive(type - 8);
        if (!mon_memspace_usable(mem)) {
            return;
        }
        monitor_interface_t *mi = mon_state.mi[mem];
        if (mi->int_status != nullptr) {
            interrupt_request_reset(mi->int_status);
        }
        return;
    }
    machine_request_reset(type == 1 ? MACHINE_RESET_MODE_HARD : MACHINE_RESET_MODE_SOFT);
    mon_state.exit_request = 1;
}

void mon_resource_get(const char *name)
{
    char *line = resources_get_type(name) < 0 ? nullptr : resources_format_item(name, "\n");
    if (line == nullptr) {
        mon_out("Unknown resource \"%s\".\n", name);
        return;
    }
    mon_out("%s", line);
    lib_free(line);
}

void mon_resource_set(const char *name, const char *value)
{
    if (resources_get_type(name) < 0) {
        mon_out("Unknown resource \"%s\".\n", name);
        return;
    }
    if (resources_set_from_text(name, value) < 0) {
        mon_out("Failed.\n");
    }
}
