/*
 * parallel.cpp - the parallel cable between the computer's user port and
 * the drives, and the drive expansions that hang on it.
 *
 * The cable is eight lines that every party may pull low: the computer's
 * CIA2 port B and the cable port of each drive that has one (VIA1 port A
 * of a 1541 with the standard cable, the 1571 CIA's port B, or the
 * 6821-style port of the Dolphin DOS cable at $5000). The strobes run
 * crosswise: the computer's PC line to the drive, the drive's handshake to
 * CIA2's FLAG. The drives run lazily, so each computer access brings the
 * drives on the cable up to its clock first.
 *
 * Professional DOS adds an 8 KB ROM to the 1570/1571 at $6000-$7FFF whose
 * upper half is addressed through a 4-bit latch.
 *
 * Divided into: the cable, the 6821 port, Professional DOS, the memory
 * map, settings and options, the family hooks.
 */
#include "drive/parallel.h"

#include <cstdio>
#include <cstring>

#include "core/cmdline.h"
#include "core/lib.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/sysfile.h"
#include "core/util.h"
#include "drive/drive.h"
#include "drive/drivecpu.h"
#include "drive/drivetypes.h"
#include "drive/viacore.h"
#include "machine/c64.h"
#include "machine/cia.h"
#include "machine/maincpu.h"

namespace {

constexpr int PROFDOS_ROM_SIZE = 0x2000;

uint8_t cpu_byte = 0xFF;                                    // CIA2 port B as it drives the lines
uint8_t drive_byte[DRIVE_NUM] = {0xFF, 0xFF, 0xFF, 0xFF};   // each drive's cable port

// The 6821-style port of the Dolphin DOS cable.
struct pia_t {
    uint8_t ora, ddra, cra;     // cra bit 2: ora (1) or ddra (0) at register 0; bit 7 CA1, bit 6 CA2 flag
    uint8_t orb, ddrb, crb;
    drive_t *drive;
};
pia_t pia[DRIVE_NUM];

uint8_t profdos_latch[DRIVE_NUM];
uint8_t profdos_rom[PROFDOS_ROM_SIZE];
char *profdos_name;

int cable_setting[DRIVE_NUM];
int profdos_setting[DRIVE_NUM];

log_t cable_log = -1;

log_t log_of_cable(void)
{
    if (cable_log == -1) {
        cable_log = log_open("ParallelCable");
    }
    return cable_log;
}

inline bool is_1541_class(int model)
{
    return model == DRIVE_TYPE_1541 || model == DRIVE_TYPE_1541II;
}

inline bool is_1571_class(int model)
{
    return model == DRIVE_TYPE_1570 || model == DRIVE_TYPE_1571 || model == DRIVE_TYPE_1571CR;
}

// ---- the cable --------------------------------------------------------------

drive_context_t *on_cable(unsigned int dnr)
{
    drive_context_t *drv = drive_context[dnr];
    if (drv == nullptr || drv->drive->parallel_cable == PARALLEL_CABLE_NONE || !drive_unit_running(dnr + 8)) {
        return nullptr;
    }
    return drv;
}

uint8_t lines(void)
{
    uint8_t value = cpu_byte;
    for (unsigned int dnr = 0; dnr < DRIVE_NUM; dnr++) {
        if (on_cable(dnr) != nullptr) {
            value &= drive_byte[dnr];
        }
    }
    return value;
}

void strobe_flag(void)
{
    if (machine_context.cia2 != nullptr) {
        cia_set_flag(machine_context.cia2);
    }
}

// ---- the 6821 port -------------------------------------------------------------------

inline pia_t &pia_of(drive_context_t *drv)
{
    return pia[drv->mynumber & 3];
}

// Input lines are released: only the outputs reach the cable.
void pia_to_cable(drive_context_t *drv, const pia_t &p)
{
    if (drv->drive->parallel_cable == PARALLEL_CABLE_DOLPHIN) {
        c64_parallel_cable_drive_write(static_cast<uint8_t>(p.ora | ~p.ddra), 0,
                                       static_cast<unsigned int>(drv->mynumber));
    }
}

void pia_store(drive_context_t *drv, uint16_t addr, uint8_t value)
{
    pia_t &p = pia_of(drv);
    switch (addr & 3) {
        case 0:
            if (p.cra & 0x04) {
                p.ora = value;
            } else {
                p.ddra = value;
            }
            pia_to_cable(drv, p);
            break;
        case 1:
            // The two flags are the chip's: a store leaves them.
            p.cra = static_cast<uint8_t>((p.cra & 0xC0) | (value & 0x3F));
            break;
        case 2:
            if (p.crb & 0x04) {
                p.orb = value;
            } else {
                p.ddrb = value;
            }
            break;
        default:
            p.crb = static_cast<uint8_t>((p.crb & 0xC0) | (value & 0x3F));
            break;
    }
}

uint8_t pia_port_a(drive_context_t *drv, const pia_t &p, bool acknowledge)
{
    uint8_t in = 0xFF;
    if (drv->drive->parallel_cable == PARALLEL_CABLE_DOLPHIN) {
        // CA2 in its read-strobe modes hands the computer a FLAG.
        in = acknowledge ? c64_parallel_cable_drive_read((p.cra & 0x28) == 0x28) : lines();
    }
    return static_cast<uint8_t>((p.ddra & p.ora) | (in & ~p.ddra));
}

uint8_t pia_read(drive_context_t *drv, uint16_t addr)
{
    pia_t &p = pia_of(drv);
    switch (addr & 3) {
        case 0: {
            if (!(p.cra & 0x04)) {
                return p.ddra;
            }
            const uint8_t value = pia_port_a(drv, p, true);
            p.cra &= 0x7F;
            return value;
        }
        case 1:
            return p.cra;
        case 2:
            if (!(p.crb & 0x04)) {
                return p.ddrb;
            }
            p.crb &= 0x7F;
            return static_cast<uint8_t>((p.ddrb & p.orb) | ~p.ddrb);
        default:
            return p.crb;
    }
}

// The monitor's look: no flag cleared, no handshake.
uint8_t pia_peek(drive_context_t *drv, uint16_t addr)
{
    const pia_t &p = pia_of(drv);
    switch (addr & 3) {
        case 0: return (p.cra & 0x04) ? pia_port_a(drv, p, false) : p.ddra;
        case 1: return p.cra;
        case 2: return (p.crb & 0x04) ? static_cast<uint8_t>((p.ddrb & p.orb) | ~p.ddrb) : p.ddrb;
        default: return p.crb;
    }
}

// ---- Professional DOS ---------------------------------------------------------------

// The ROM address behind a read of addr, and the latch it leaves.
uint16_t profdos_address(uint16_t addr, uint8_t *latch)
{
    if (addr < 0x7000) {
        return addr & 0x1FFF;
    }
    const unsigned int l = *latch & 0x0F;
    unsigned int a;
    if (addr & 0x0800) {
        a = (addr & 0xFF00u) | (l << 4) | ((addr >> 4) & 0x0Fu);
    } else {
        a = (addr & 0xFF0Fu) | (l << 4);
    }
    *latch = static_cast<uint8_t>(a & 0x0F);
    return static_cast<uint16_t>(a & 0x1FFF);
}

uint8_t profdos_read(drive_context_t *drv, uint16_t addr)
{
    return profdos_rom[profdos_address(addr, &profdos_latch[drv->mynumber & 3])];
}

uint8_t profdos_peek(drive_context_t *drv, uint16_t addr)
{
    uint8_t latch = profdos_latch[drv->mynumber & 3];
    return profdos_rom[profdos_address(addr, &latch)];
}

// ---- settings and options -------------------------------------------------------

int set_cable(int value, void *param)
{
    const auto dnr = static_cast<unsigned int>(reinterpret_cast<intptr_t>(param));
    if (value < PARALLEL_CABLE_NONE || value > PARALLEL_CABLE_DOLPHIN) {
        return -1;
    }
    cable_setting[dnr] = value;
    if (drive_context[dnr] != nullptr) {
        if (drive_context[dnr]->drive->parallel_cable != value) {
            // A drive that changes its cable lets go of the lines.
            drive_byte[dnr] = 0xFF;
        }
        drive_context[dnr]->drive->parallel_cable = value;
    }
    c64exp_mem_refresh(dnr);
    return 0;
}

int set_profdos(int value, void *param)
{
    const auto dnr = static_cast<unsigned int>(reinterpret_cast<intptr_t>(param));
    profdos_setting[dnr] = value;
    if (drive_context[dnr] != nullptr) {
        drive_context[dnr]->drive->profdos = value ? 1 : 0;
    }
    c64exp_mem_refresh(dnr);
    return 0;
}

int set_profdos_name(const char *value, void *)
{
    if (profdos_name != nullptr && value != nullptr && strcmp(profdos_name, value) == 0) {
        return 0;
    }
    util_string_set(&profdos_name, value);
    return c64exp_profdos_rom_load(profdos_name);
}

char cable_names[DRIVE_NUM][32];
char profdos_names[DRIVE_NUM][32];
char cable_options[DRIVE_NUM][32];
char profdos_on_options[DRIVE_NUM][32];
char profdos_off_options[DRIVE_NUM][32];

} // namespace

// ---- the cable, computer and drive sides ----------------------------------------------

void c64_parallel_cable_run_drives(void)
{
    for (unsigned int dnr = 0; dnr < DRIVE_NUM; dnr++) {
        if (drive_context_t *drv = on_cable(dnr)) {
            drivecpu_run(drv, maincpu_clk);
        }
    }
}

void c64_parallel_cable_cpu_write(uint8_t data)
{
    c64_parallel_cable_run_drives();
    cpu_byte = data;
}

uint8_t c64_parallel_cable_cpu_read(void)
{
    c64_parallel_cable_run_drives();
    return lines();
}

void c64_parallel_cable_cpu_pulse(void)
{
    c64_parallel_cable_run_drives();
    for (unsigned int dnr = 0; dnr < DRIVE_NUM; dnr++) {
        drive_context_t *drv = on_cable(dnr);
        if (drv == nullptr) {
            continue;
        }
        if (drv->drive->parallel_cable == PARALLEL_CABLE_DOLPHIN) {
            c64exp_pia_signal(drv, 0);
        } else if (is_1571_class(drv->drive->type)) {
            if (drv->cia1571 != nullptr) {
                cia_set_flag(drv->cia1571);
            }
        } else if (drv->via1d1541 != nullptr) {
            via_signal(drv->via1d1541, VIA_SIG_CB1, 0);
        }
    }
}

void c64_parallel_cable_cpu_undump(uint8_t data)
{
    cpu_byte = data;
}

void c64_parallel_cable_drive_write(uint8_t data, int handshake, unsigned int dnr)
{
    switch (handshake) {
        case 0:
            break;
        case 1:
            strobe_flag();
            break;
        case 2:
            strobe_flag();
            return;
        default:
            return;
    }
    if (dnr < DRIVE_NUM) {
        drive_byte[dnr] = data;
    }
}

uint8_t c64_parallel_cable_drive_read(int handshake)
{
    if (handshake) {
        strobe_flag();
    }
    return lines();
}

void parallel_cable_cpu_execute(void)
{
    c64_parallel_cable_run_drives();
}

void parallel_cable_cpu_pulse(void)
{
    c64_parallel_cable_cpu_pulse();
}

uint8_t parallel_cable_cpu_read(void)
{
    return c64_parallel_cable_cpu_read();
}

void parallel_cable_cpu_undump(uint8_t data)
{
    c64_parallel_cable_cpu_undump(data);
}

void parallel_cable_cpu_write(uint8_t data)
{
    c64_parallel_cable_cpu_write(data);
}

// ---- the port's strobes, the map, Professional DOS ----------------------------------------

void c64exp_pia_signal(drive_context_t *drv, int line)
{
    pia_t &p = pia_of(drv);
    switch (line) {
        case 0: p.cra |= 0x80; break;
        case 1: p.cra |= 0x40; break;
        case 2: p.crb |= 0x80; break;
        case 3: p.crb |= 0x40; break;
        default: break;
    }
}

void c64exp_mem_init(drive_context_t *drv, unsigned int type)
{
    const int model = static_cast<int>(type);
    const drive_t *drive = drv->drive;
    drivecpu_memory_t *mem = drv->cpud;
    if ((is_1541_class(model) || is_1571_class(model)) && drive->parallel_cable == PARALLEL_CABLE_DOLPHIN) {
        drivemem_set_pages(mem, 0x50, 0x60, pia_read, pia_store, nullptr);
        drivemem_set_peek(mem, 0x50, 0x60, pia_peek);
    }
    if (is_1571_class(model) && drive->profdos) {
        drivemem_set_pages(mem, 0x60, 0x80, profdos_read, drivemem_store_ignore, nullptr);
        drivemem_set_peek(mem, 0x60, 0x80, profdos_peek);
    }
}

// Every IEC model takes the change at once; the CPU goes on where it was.
void c64exp_mem_refresh(unsigned int dnr)
{
    drive_context_t *drv = dnr < DRIVE_NUM ? drive_context[dnr] : nullptr;
    if (drv == nullptr || drv->drive->type == DRIVE_TYPE_NONE || !drive_core_initialised()) {
        return;
    }
    drivemem_init(drv, drv->drive->type);
}

int c64exp_profdos_rom_load(const char *name)
{
    if (name == nullptr || *name == '\0') {
        return 0;
    }
    char *path = nullptr;
    FILE *f = sysfile_open(name, &path, "rb");
    if (f == nullptr) {
        log_error(log_of_cable(), "Professional DOS ROM image `%s' not found.", name);
        sysfile_explain_load_failure(name, PROFDOS_ROM_SIZE, PROFDOS_ROM_SIZE);
        return -1;
    }
    const long length = util_file_length(f);
    // A file with a load address in front is two bytes longer.
    const bool load_address = length == PROFDOS_ROM_SIZE + 2;
    uint8_t image[PROFDOS_ROM_SIZE];
    bool ok = length == PROFDOS_ROM_SIZE || load_address;
    if (ok && load_address) {
        uint8_t skip[2];
        ok = fread(skip, 1, 2, f) == 2;
    }
    ok = ok && fread(image, 1, PROFDOS_ROM_SIZE, f) == PROFDOS_ROM_SIZE;
    fclose(f);
    if (!ok) {
        log_error(log_of_cable(), "Professional DOS ROM image `%s' is not 8 KB (%ld bytes).", path, length);
        lib_free(path);
        return -1;
    }
    lib_free(path);
    memcpy(profdos_rom, image, PROFDOS_ROM_SIZE);
    return 0;
}

// ---- family hooks -----------------------------------------------------------------

int c64exp_resources_init(void)
{
    for (int dnr = 0; dnr < DRIVE_NUM; dnr++) {
        snprintf(cable_names[dnr], sizeof cable_names[dnr], "Drive%dParallelCable", dnr + 8);
        snprintf(profdos_names[dnr], sizeof profdos_names[dnr], "Drive%dProfDOS", dnr + 8);
        void *param = reinterpret_cast<void *>(static_cast<intptr_t>(dnr));
        const resource_int_t table[] = {
            {cable_names[dnr], 0, RES_EVENT_SAME, 0, &cable_setting[dnr], set_cable, param},
            {profdos_names[dnr], 0, RES_EVENT_SAME, 0, &profdos_setting[dnr], set_profdos, param},
            RESOURCE_INT_LIST_END};
        if (resources_register_int(table) < 0) {
            return -1;
        }
    }
    static const resource_string_t names[] = {
        {"DriveProfDOS1571Name", "", RES_EVENT_NO, nullptr, &profdos_name, set_profdos_name, nullptr},
        RESOURCE_STRING_LIST_END};
    return resources_register_string(names);
}

void c64exp_resources_shutdown(void)
{
    lib_free(profdos_name);
    profdos_name = nullptr;
}

int c64exp_cmdline_options_init(void)
{
    for (int dnr = 0; dnr < DRIVE_NUM; dnr++) {
        const int unit = dnr + 8;
        snprintf(cable_options[dnr], sizeof cable_options[dnr], "-parallel%d", unit);
        snprintf(profdos_on_options[dnr], sizeof profdos_on_options[dnr], "-drive%dprofdos", unit);
        snprintf(profdos_off_options[dnr], sizeof profdos_off_options[dnr], "+drive%dprofdos", unit);
        const cmdline_option_t table[] = {
            {cable_options[dnr], SET_RESOURCE, 1, nullptr, nullptr, cable_names[dnr], 0, USE_PARAM_STRING,
             USE_DESCRIPTION_STRING, 0, 0, "<type>",
             "Set parallel cable type (0: none, 1: standard, 2: Dolphin DOS 3)"},
            {profdos_on_options[dnr], SET_RESOURCE, 0, nullptr, nullptr, profdos_names[dnr], 1, USE_PARAM_STRING,
             USE_DESCRIPTION_STRING, 0, 0, nullptr, "Enable Professional DOS"},
            {profdos_off_options[dnr], SET_RESOURCE, 0, nullptr, nullptr, profdos_names[dnr], 0, USE_PARAM_STRING,
             USE_DESCRIPTION_STRING, 0, 0, nullptr, "Disable Professional DOS"},
            CMDLINE_LIST_END};
        if (cmdline_register_options(table) < 0) {
            return -1;
        }
    }
    static const cmdline_option_t once[] = {
        {"-profdos1571", SET_RESOURCE, 1, nullptr, nullptr, "DriveProfDOS1571Name", 0, USE_PARAM_STRING,
         USE_DESCRIPTION_STRING, 0, 0, "<name>", "Specify name of Professional DOS 1571 ROM image"},
        CMDLINE_LIST_END};
    return cmdline_register_options(once);
}

void c64exp_init(drive_context_t *drv)
{
    pia_of(drv).drive = drv->drive;
}

void c64exp_reset(drive_context_t *drv)
{
    const unsigned int dnr = static_cast<unsigned int>(drv->mynumber) & 3;
    pia_t &p = pia[dnr];
    p.ora = p.ddra = p.cra = 0;
    p.orb = p.ddrb = p.crb = 0;
    profdos_latch[dnr] = 0;
    // The reset turns every cable port to input.
    drive_byte[dnr] = 0xFF;
}
