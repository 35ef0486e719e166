/*
 * ieeedrive.cpp - the IEEE-488 drive family: the 2031 (a 1541 with a bus
 * VIA on the IEEE-488 lines) and the 2040, 3040, 4040, 1001, 8050 and 8250,
 * whose DOS CPU talks to the bus through two RIOTs and leaves its disk
 * work to the job-code controller (fdc.cpp) in the RAM they share.
 *
 * The bus lines take one source per unit: unit 8 and unit 9 each have their
 * own, so one drive letting a line go never lets go of the other's. The
 * device-number inputs of these drives can say only "unit 8" or "unit 9":
 * the drive core refuses the family elsewhere.
 */
#include "drive/ieeedrive.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "core/cmdline.h"
#include "core/lib.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/sysfile.h"
#include "core/util.h"
#include "drive/drive.h"
#include "drive/drivecpu.h"
#include "drive/drivemodel.h"
#include "drive/fdc.h"
#include "drive/riotcore.h"
#include "drive/via1541.h"
#include "drive/viacore.h"
#include "machine/interrupt.h"
#include "storage/ieee.h"

namespace {

// The order matters: these values index roms[] and romset_names[], and travel as resource
// parameters, so a new image goes before ROM_COUNT and at the same place in each table.
enum rom_id_t { ROM_2031, ROM_2040, ROM_3040, ROM_4040, ROM_1001, ROM_COUNT };

// One DOS image, shared by the drives that run it. Each drive works from its own copy, made by
// copy_rom(), so a newly loaded image reaches a drive only when it is copied there.
struct rom_image_t {
    const char *label;          // in the error line
    const char *models;         // "Hardware-level ... emulation"
    unsigned int size;          // exactly this many bytes
    uint16_t start;             // CPU address of the first byte
    uint8_t data[0x4000];
    int loaded;
    char *name;                 // "DosName..."
};

// Start plus size comes to 0x10000 in each row, for example 0xD000 + 0x3000. ieeedrive_rom_read()
// relies on this and checks no upper bound.
rom_image_t roms[ROM_COUNT] = {
    {"2031", "2031", 0x4000, 0xC000, {}, 0, nullptr},
    {"2040", "2040", 0x2000, 0xE000, {}, 0, nullptr},
    {"3040", "3040", 0x3000, 0xD000, {}, 0, nullptr},
    {"4040", "4040", 0x3000, 0xD000, {}, 0, nullptr},
    {"1001", "1001/8050/8250", 0x4000, 0xC000, {}, 0, nullptr},
};

log_t rom_log = -1;
int romset_names[ROM_COUNT];

// Gives -1 for a model outside this family. Callers test for that before they index roms[], and
// use it to tell whether a model is theirs at all.
int rom_of_model(int model)
{
    switch (model) {
        case DRIVE_TYPE_2031: return ROM_2031;
        case DRIVE_TYPE_2040: return ROM_2040;
        case DRIVE_TYPE_3040: return ROM_3040;
        case DRIVE_TYPE_4040: return ROM_4040;
        case DRIVE_TYPE_1001:
        case DRIVE_TYPE_8050:
        case DRIVE_TYPE_8250: return ROM_1001;
        default: return -1;
    }
}

void copy_rom(drive_t *drive)
{
    const int id = rom_of_model(drive->type);
    if (id < 0 || !drive_core_initialised()) {
        return;
    }
    const rom_image_t &rom = roms[id];
    // The drive's rom buffer stands for CPU addresses from 0x8000 up. A 4040 image starting at
    // 0xD000 therefore lands at offset 0x5000, where mem_map() expects it.
    memcpy(drive->rom + (rom.start - 0x8000u), rom.data, rom.size);
}

int load_rom(int id)
{
    rom_image_t &rom = roms[id];
    // With loading switched off this counts as success, so a name can be set early and the image
    // read later by ieeedrive_rom_load_all().
    if (!drive_core_rom_loading_enabled()) {
        return 0;
    }
    if (rom_log == -1) {
        rom_log = log_open("IEEEDriveROM");
    }
    const int size = static_cast<int>(rom.size);
    // Minimum and maximum size are the same value, so a file of another length is refused rather
    // than padded or cut.
    if (rom.name == nullptr || sysfile_load(rom.name, rom.data, size, size) < 0) {
        log_error(rom_log, "%s ROM image not found.  Hardware-level %s emulation is not available.", rom.label,
                  rom.models);
        return -1;
    }
    rom.loaded = 1;
    // Drives already set up with this ROM get the new image at once. Slots may still be null early
    // in start-up.
    for (drive_context_t *drv : drive_context) {
        if (drv != nullptr && rom_of_model(drv->drive->type) == id) {
            copy_rom(drv->drive);
        }
    }
    return 0;
}

int set_dos_name(const char *value, void *param)
{
    // The parameter is not a pointer to anything: it carries the rom_id_t value given in the
    // resource table.
    const int id = static_cast<int>(reinterpret_cast<intptr_t>(param));
    // Setting the same name again does not reload the file.
    if (roms[id].name != nullptr && value != nullptr && strcmp(roms[id].name, value) == 0) {
        return 0;
    }
    // The name has to be stored first, because load_rom() takes it from roms[id].
    util_string_set(&roms[id].name, value);
    return load_rom(id);
}

int set_romset_name(int value, void *param)
{
    // Only records the flag. It loads nothing, unlike set_dos_name().
    romset_names[reinterpret_cast<intptr_t>(param)] = value;
    return 0;
}

inline drive_context_t *drive_of_via(via_context_t *via)
{
    return static_cast<drive_context_t *>(via->context);
}

inline drive_context_t *drive_of_riot(riot_context_t *riot)
{
    return static_cast<drive_context_t *>(riot->context);
}

// ---- the drive's hold on the bus lines ----------------------------------------

template <uint8_t MASK>
void line_eoi(uint8_t flag)
{
    // A non-zero flag pulls the line and zero lets it go. The clear call takes the complement of
    // the mask, so only this unit's source is dropped and the other unit can keep holding the
    // line. The next three functions work the same way.
    flag ? ieee_set_eoi(MASK) : ieee_clr_eoi(static_cast<uint8_t>(~MASK));
}

template <uint8_t MASK>
void line_dav(uint8_t flag)
{
    flag ? ieee_set_dav(MASK) : ieee_clr_dav(static_cast<uint8_t>(~MASK));
}

template <uint8_t MASK>
void line_ndac(uint8_t flag)
{
    flag ? ieee_set_ndac(MASK) : ieee_clr_ndac(static_cast<uint8_t>(~MASK));
}

template <uint8_t MASK>
void line_nrfd(uint8_t flag)
{
    flag ? ieee_set_nrfd(MASK) : ieee_clr_nrfd(static_cast<uint8_t>(~MASK));
}

void no_bus(uint8_t) {}
void no_line(uint8_t) {}

// Indexed by unit, 0 for unit 8 and 1 for unit 9. The initialisers are positional (bus, EOI, DAV,
// NDAC, NRFD) and the four line functions share one type, so a swapped pair would still compile.
constexpr drive_ieee_bus_ops_t unit_ops[2] = {
    {ieee_drv0_set_bus, line_eoi<IEEE_SRC_DRIVE0>, line_dav<IEEE_SRC_DRIVE0>, line_ndac<IEEE_SRC_DRIVE0>,
     line_nrfd<IEEE_SRC_DRIVE0>},
    {ieee_drv1_set_bus, line_eoi<IEEE_SRC_DRIVE1>, line_dav<IEEE_SRC_DRIVE1>, line_ndac<IEEE_SRC_DRIVE1>,
     line_nrfd<IEEE_SRC_DRIVE1>},
};
// Units 10 and 11 never hold an IEEE-488 drive; should one run there all
// the same, it touches no line.
constexpr drive_ieee_bus_ops_t no_ops = {no_bus, no_line, no_line, no_line, no_line};

const drive_ieee_bus_ops_t *ops_of(const drive_context_t *drv)
{
    return static_cast<const drive_ieee_bus_ops_t *>(drv->ieee_bus_ops);
}

// ---- 2031: VIA1 on the bus --------------------------------------------------

struct via2031_private_t {
    int number;
    drive_t *drive;
    int source_mask;
    // Non-zero while PB4 is set and the drive is the sender. It decides which lines the drive may
    // drive and which it only reads.
    int talk;
};

via2031_private_t *via_prv(via_context_t *via)
{
    return static_cast<via2031_private_t *>(via->prv);
}

// ATN acknowledge: while PB0 differs from ATN the drive holds NRFD and NDAC.
void via2031_atna(via_context_t *via, uint8_t v)
{
    const drive_ieee_bus_ops_t *ops = ops_of(drive_of_via(via));
    const int atn = ieee_lines().atn ? 1 : 0;
    const bool talk = via_prv(via)->talk != 0;
    const bool mismatch = (v & 0x01) != atn;
    // A flag of 1 pulls the line. As listener the drive also holds NRFD while PB1 is low and NDAC
    // while PB2 is low; as talker those two are inputs and only the ATN mismatch counts. For
    // example, with ATN asserted, v = 0x06 holds both lines, and v = 0x07 releases both.
    ops->set_nrfd((!talk && !(v & 0x02)) || mismatch ? 1 : 0);
    ops->set_ndac((!talk && !(v & 0x04)) || mismatch ? 1 : 0);
}

void via2031_pra_out(via_context_t *via, uint8_t value)
{
    // A listener must keep its hands off the data lines, so whatever it writes to port A goes out
    // as 0xFF.
    ops_of(drive_of_via(via))->set_bus(via_prv(via)->talk ? value : 0xFF);
}

void via2031_store_pra(via_context_t *via, uint8_t value, uint8_t, uint16_t)
{
    via2031_pra_out(via, value);
}

void via2031_prb_out(via_context_t *via, uint8_t value)
{
    via2031_private_t *prv = via_prv(via);
    const drive_ieee_bus_ops_t *ops = ops_of(drive_of_via(via));
    // The direction has to be updated before anything else here, since via2031_atna() reads it
    // back from the private state.
    prv->talk = (value & 0x10) ? 1 : 0;
    // Port A may have been written while the drive was listening, when only 0xFF went out. Turning
    // to talk therefore sends the latched byte now.
    ops->set_bus(prv->talk ? via->old_pa : 0xFF);
    if (prv->talk) {
        // EOI and DAV are active low at the port. A value of 0x18 means talk, EOI released and DAV
        // pulled.
        ops->set_eoi((value & 0x08) ? 0 : 1);
        ops->set_dav((value & 0x40) ? 0 : 1);
    } else {
        ops->set_eoi(0);
        ops->set_dav(0);
    }
    via2031_atna(via, value);
}

void via2031_store_prb(via_context_t *via, uint8_t value, uint8_t old, uint16_t)
{
    // An unchanged value would set the same lines again, so it is skipped. Snapshot restore goes
    // through via2031_prb_out() directly and so drives the lines in any case.
    if (value != old) {
        via2031_prb_out(via, value);
    }
}

uint8_t via2031_read_pra(via_context_t *via, uint16_t)
{
    const uint8_t ddra = via->regs[VIA_DDRA];
    const uint8_t in = via_prv(via)->talk ? 0xFF : ieee_lines().bus;
    // Output bits come from the latch and input bits from the bus. With DDRA 0x0F, PRA 0x33 and
    // 0x5A on the bus, the result is 0x50 | 0x03 = 0x53.
    return static_cast<uint8_t>((in & ~ddra) | (via->regs[VIA_PRA] & ddra));
}

uint8_t via2031_read_prb(via_context_t *via)
{
    const ieee_lines_t lines = ieee_lines();
    uint8_t v = 0xFF;
    // Only the lines coming from the other side are sampled: EOI and DAV when listening, NRFD and
    // NDAC when talking. An asserted line reads as 0.
    if (!via_prv(via)->talk) {
        if (lines.eoi) {
            v &= 0xF7;
        }
        if (lines.dav) {
            v &= 0xBF;
        }
    } else {
        if (lines.nrfd) {
            v &= 0xFD;
        }
        if (lines.ndac) {
            v &= 0xFB;
        }
    }
    // PB7 has the opposite sense to the other lines: it reads 1 while ATN is asserted.
    if (!lines.atn) {
        v &= 0x7F;
    }
    const uint8_t ddrb = via->regs[VIA_DDRB];
    v = static_cast<uint8_t>((v & ~ddrb) | (via->regs[VIA_PRB] & ddrb));
    if (!via->ca2_out) {
        // CA2 low puts the unit jumpers on PB0 and PB1.
        v = static_cast<uint8_t>((v & 0xFC) | (v & 0x01 & static_cast<uint8_t>(via_prv(via)->number & 1)));
    }
    return v;
}

void via2031_reset(via_context_t *via)
{
    const drive_ieee_bus_ops_t *ops = ops_of(drive_of_via(via));
    // Lets go of everything this unit may have been holding; otherwise a drive reset in the middle
    // of a transfer would leave the bus stuck.
    ops->set_ndac(0);
    ops->set_nrfd(0);
    ops->set_dav(0);
    ops->set_eoi(0);
    ops->set_bus(0xFF);
    // The drive counts as talker until its DOS writes port B with PB4 clear. Until then port A
    // inputs read 0xFF and PB1 and PB2 do not pull the handshake lines.
    via_prv(via)->talk = 1;
}

void via_set_int(via_context_t *via, int int_num, int value, uint32_t clk)
{
    // The interrupt goes to the drive's own CPU, not to the computer's.
    interrupt_set_irq(drive_of_via(via)->cpu->int_status, int_num, value, clk);
}

void via_restore_int(via_context_t *via, int int_num, int value)
{
    interrupt_restore_irq(drive_of_via(via)->cpu->int_status, int_num, value);
}

void via_nothing_byte(via_context_t *, uint8_t) {}
void via_nothing_level(via_context_t *, int) {}
// Unlike the other fillers this one must return the value, because the callback's result is a byte
// and not void.
uint8_t via_pcr_as_is(via_context_t *, uint8_t value, uint16_t) { return value; }

// Builds the bus VIA and hooks up its callbacks. The drive's cpu must exist already, as the
// address of its rmw_flag is taken here. The chip gets its alarms and interrupt line later, in
// ieeedrive_init().
void via2031_setup(drive_context_t *drv)
{
    const int dnr = drv->mynumber;
    auto *via = static_cast<via_context_t *>(lib_calloc(1, sizeof(via_context_t)));
    via->clk_ptr = drv->clk_ptr;
    via->rmw_flag = &drv->cpu->rmw_flag;
    via->context = drv;
    via->name = lib_sprintf_alloc("2031Drive%dVia1", dnr);
    via->module_name = lib_sprintf_alloc("2031VIA1D%d", dnr);
    via_context_defaults(via);
    via->module_name_old1 = lib_sprintf_alloc("VIA1D%d", dnr);
    via->irq_kind = 2;
    auto *prv = static_cast<via2031_private_t *>(lib_calloc(1, sizeof(via2031_private_t)));
    prv->number = dnr;
    prv->drive = drv->drive;
    prv->source_mask = dnr == 0 ? IEEE_SRC_DRIVE0 : IEEE_SRC_DRIVE1;
    prv->talk = 1;
    via->prv = prv;
    // The undump callbacks take just the value while the store callbacks take more arguments,
    // hence the small adapters.
    via->undump_pra = [](via_context_t *v, uint8_t value) { via2031_pra_out(v, value); };
    via->undump_prb = [](via_context_t *v, uint8_t value) { via2031_prb_out(v, value); };
    via->undump_pcr = via_nothing_byte;
    via->undump_acr = via_nothing_byte;
    via->store_pra = via2031_store_pra;
    via->store_prb = via2031_store_prb;
    via->store_pcr = via_pcr_as_is;
    via->store_acr = via_nothing_byte;
    via->store_sr = via_nothing_byte;
    via->store_t2l = via_nothing_byte;
    via->read_pra = via2031_read_pra;
    via->read_prb = via2031_read_prb;
    via->set_int = via_set_int;
    via->restore_int = via_restore_int;
    via->set_ca2 = via_nothing_level;
    via->set_cb2 = via_nothing_level;
    via->reset = via2031_reset;
    drv->via1d2031 = via;
}

// ---- RIOT1: the data lines ------------------------------------------------------

// While ATN is asserted the data lines stay released.
void riot1_store_pb(riot_context_t *riot, uint8_t value)
{
    ops_of(drive_of_riot(riot))->set_bus(ieee_lines().atn ? 0xFF : value);
}

uint8_t riot1_read_pa(riot_context_t *riot)
{
    // Input bits show the bus and output bits the latch, as on the 2031's port A.
    return static_cast<uint8_t>((ieee_lines().bus & ~riot->ddra) | (riot->dra & riot->ddra));
}

uint8_t riot1_read_pb(riot_context_t *riot)
{
    // Port B only drives the bus, so input bits read as 1. With DDRB 0xF0 and 0x30 in the latch
    // the result is 0x0F | 0x30 = 0x3F.
    return static_cast<uint8_t>(~riot->ddrb | riot->drb);
}

void riot_nothing_byte(riot_context_t *, uint8_t) {}
void riot_nothing_irq(riot_context_t *, int, uint32_t) {}
void riot_nothing_restore(riot_context_t *, int) {}

// ---- RIOT2: handshake, ATN, unit number, LEDs ---------------------------------

struct riot2_private_t {
    int number;
    drive_t *drive;
    // The last ATN level passed on by atn_riot(). It serves both to find edges and as the ATN
    // input of riot2_atna().
    int atn_state;
    // This drive CPU's interrupt source for the chip, allocated in riots_setup().
    int int_num;
};

riot2_private_t *riot_prv(riot_context_t *riot)
{
    return static_cast<riot2_private_t *>(riot->prv);
}

void riot2_atna(riot_context_t *riot, uint8_t v)
{
    const drive_ieee_bus_ops_t *ops = ops_of(drive_of_riot(riot));
    const int atn = riot_prv(riot)->atn_state != 0 ? 1 : 0;
    // NRFD is held while PA0 differs from ATN or PA2 is low. NDAC is held while PA1 is high, or
    // while ATN is asserted and PA0 is still low. So v = 0x04 under ATN holds both lines and v =
    // 0x05 frees both; when ATN then ends with v still 0x05, only NRFD is pulled again.
    ops->set_nrfd(((v & 0x01) ^ atn) || !(v & 0x04) ? 1 : 0);
    ops->set_ndac((v & 0x02) || (!(v & 0x01) && atn) ? 1 : 0);
}

void riot2_pa_out(riot_context_t *riot, uint8_t value)
{
    const drive_ieee_bus_ops_t *ops = ops_of(drive_of_riot(riot));
    riot2_atna(riot, value);
    // Active low: a cleared PA3 pulls EOI and a cleared PA4 pulls DAV.
    ops->set_eoi((value & 0x08) ? 0 : 1);
    ops->set_dav((value & 0x10) ? 0 : 1);
}

void riot2_store_pb(riot_context_t *riot, uint8_t value)
{
    riot2_private_t *prv = riot_prv(riot);
    // Bits 4 and 5 are this unit's two LED bits. In a dual drive, unit 0 also lights the second
    // mechanism: bit 5 is common to both and bit 3 is the second one's own. The value 0x28 gives 2
    // here and 2 | 1 = 3 for the other drive.
    drive_led_set(prv->drive, (value >> 4) & 3);
    if (prv->number == 0 && drive_type_is_dual(prv->drive->type) && drive_context[1] != nullptr) {
        drive_led_set(drive_context[1]->drive, ((value & 0x20) ? 2 : 0) | ((value >> 3) & 1));
    }
}

void riot2_undump_pb(riot_context_t *riot, uint8_t value)
{
    riot2_store_pb(riot, value);
}

uint8_t riot2_read_pa(riot_context_t *riot)
{
    const ieee_lines_t lines = ieee_lines();
    // PA7 reads 1 while ATN is asserted, whereas DAV on PA6 and EOI on PA5 read 0 when asserted.
    uint8_t v = lines.atn ? 0xFF : 0x7F;
    if (lines.dav) {
        v &= 0xBF;
    }
    if (lines.eoi) {
        v &= 0xDF;
    }
    return static_cast<uint8_t>((v & ~riot->ddra) | (riot->dra & riot->ddra));
}

uint8_t riot2_read_pb(riot_context_t *riot)
{
    const ieee_lines_t lines = ieee_lines();
    uint8_t v = lines.nrfd ? 0x7F : 0xFF;
    if (lines.ndac) {
        v &= 0xBF;
    }
    // The low three bits hold the unit number: bits 1 and 2 are 0 and bit 0 is the unit. With both
    // handshake lines free and all bits set as inputs, unit 8 reads 0xF8 and unit 9 reads 0xF9.
    v &= 0xF9;
    if (riot_prv(riot)->number == 0) {
        v &= 0xFE;
    }
    return static_cast<uint8_t>((v & ~riot->ddrb) | (riot->drb & riot->ddrb));
}

void riot2_reset(riot_context_t *riot)
{
    riot2_private_t *prv = riot_prv(riot);
    const drive_ieee_bus_ops_t *ops = ops_of(drive_of_riot(riot));
    // Must be cleared before riot2_atna() runs below, which works from this stored level and not
    // from the bus itself.
    prv->atn_state = 0;
    ops->set_dav(0);
    ops->set_eoi(0);
    riot2_atna(riot, riot->old_pa);
    drive_led_set(prv->drive, 3);
}

void riot2_set_irq(riot_context_t *riot, int value, uint32_t clk)
{
    interrupt_set_irq(drive_of_riot(riot)->cpu->int_status, riot_prv(riot)->int_num, value, clk);
}

void riot2_restore_irq(riot_context_t *riot, int value)
{
    interrupt_restore_irq(drive_of_riot(riot)->cpu->int_status, riot_prv(riot)->int_num, value);
}

// The common part of both RIOTs. The memory is zeroed, so prv stays null unless the caller sets
// it, as it does for RIOT2 alone; riot_prv() must not be used on RIOT1.
riot_context_t *new_riot(drive_context_t *drv, const char *format)
{
    auto *riot = static_cast<riot_context_t *>(lib_calloc(1, sizeof(riot_context_t)));
    riot->name = lib_sprintf_alloc(format, drv->mynumber);
    riot->clk_ptr = drv->clk_ptr;
    riot->rmw_flag = &drv->cpu->rmw_flag;
    riot->context = drv;
    riot_context_defaults(riot);
    return riot;
}

void riots_setup(drive_context_t *drv)
{
    riot_context_t *r1 = new_riot(drv, "RIOT1D%d");
    r1->undump_pa = riot_nothing_byte;
    r1->store_pa = riot_nothing_byte;
    r1->undump_pb = [](riot_context_t *r, uint8_t value) { ops_of(drive_of_riot(r))->set_bus(value); };
    r1->store_pb = riot1_store_pb;
    r1->read_pa = riot1_read_pa;
    r1->read_pb = riot1_read_pb;
    r1->reset = [](riot_context_t *r) { ops_of(drive_of_riot(r))->set_bus(0xFF); };
    // RIOT1 never interrupts the drive CPU; RIOT2's interrupt is passed on.
    r1->set_irq = riot_nothing_irq;
    r1->restore_irq = riot_nothing_restore;
    drv->riot1 = r1;

    riot_context_t *r2 = new_riot(drv, "RIOT2D%d");
    auto *prv = static_cast<riot2_private_t *>(lib_calloc(1, sizeof(riot2_private_t)));
    prv->number = drv->mynumber;
    prv->drive = drv->drive;
    // Needs the chip's name, which new_riot() has just made.
    prv->int_num = interrupt_status_add_source(drv->cpu->int_status, r2->name);
    r2->prv = prv;
    r2->undump_pa = riot2_pa_out;
    r2->store_pa = riot2_pa_out;
    r2->undump_pb = riot2_undump_pb;
    r2->store_pb = riot2_store_pb;
    r2->read_pa = riot2_read_pa;
    r2->read_pb = riot2_read_pb;
    r2->reset = riot2_reset;
    r2->set_irq = riot2_set_irq;
    r2->restore_irq = riot2_restore_irq;
    drv->riot2 = r2;
}

// ---- memory map ------------------------------------------------------------------

uint8_t read_ram_2k(drive_context_t *drv, uint16_t addr)
{
    // The mask folds the mirrors onto the same 2 KB: 0x2012 and 0x6012 both reach byte 0x012.
    return drv->cpud->drive_ram[addr & 0x7FF];
}

void store_ram_2k(drive_context_t *drv, uint16_t addr, uint8_t value)
{
    drv->cpud->drive_ram[addr & 0x7FF] = value;
}

uint8_t read_zero_page(drive_context_t *drv, uint16_t addr)
{
    // The stack page uses this as well, so 0x0134 and 0x0034 are the same byte.
    return drv->cpud->drive_ram[addr & 0xFF];
}

void store_zero_page(drive_context_t *drv, uint16_t addr, uint8_t value)
{
    drv->cpud->drive_ram[addr & 0xFF] = value;
}

uint8_t via1d2031_read(drive_context_t *drv, uint16_t addr)
{
    return via_read(drv->via1d2031, addr);
}

void via1d2031_store(drive_context_t *drv, uint16_t addr, uint8_t value)
{
    via_store(drv->via1d2031, addr, value);
}

uint8_t via1d2031_peek(drive_context_t *drv, uint16_t addr)
{
    return via_peek(drv->via1d2031, addr);
}

uint8_t riot_page_peek(drive_context_t *drv, uint16_t addr)
{
    // Both chips share a page and address bit 7 picks between them: 0x0200 is RIOT1 and 0x0280 is
    // RIOT2.
    return riot_peek((addr & 0x80) ? drv->riot2 : drv->riot1, addr);
}

uint8_t riot_page_read(drive_context_t *drv, uint16_t addr)
{
    return riot_read((addr & 0x80) ? drv->riot2 : drv->riot1, addr);
}

void riot_page_store(drive_context_t *drv, uint16_t addr, uint8_t value)
{
    riot_store((addr & 0x80) ? drv->riot2 : drv->riot1, addr, value);
}

unsigned int shared_offset(uint16_t addr)
{
    // Packs the four 1 KB shared blocks at 0x1000, 0x2000, 0x3000 and 0x4000 behind the 256 bytes
    // of page 0. Address 0x1000 gives 0x400 - 0x300 = 0x100, and 0x43FF gives 0x13FF - 0x300 =
    // 0x10FF, the last byte used. Below 0x1000 the subtraction can wrap, so only pages from 0x10
    // up may be mapped to it.
    return ((((addr >> 12) & 7u) * 0x400u) | (addr & 0x3FFu)) - 0x300u;
}

uint8_t read_shared(drive_context_t *drv, uint16_t addr)
{
    return drv->cpud->drive_ram[shared_offset(addr)];
}

void store_shared(drive_context_t *drv, uint16_t addr, uint8_t value)
{
    drv->cpud->drive_ram[shared_offset(addr)] = value;
}

// Lays out the CPU's pages for one model; page ranges exclude their end. For a model outside this
// family the map is left as it is.
void mem_map(drive_context_t *drv, int model)
{
    drivecpu_memory_t *mem = drv->cpud;
    uint8_t *ram = mem->drive_ram;
    if (model == DRIVE_TYPE_2031) {
        // The 2 KB of RAM appears at 0x0000, 0x2000, 0x4000 and 0x6000, while the two VIAs are
        // mapped at 0x1800 and 0x1C00 only.
        for (unsigned int base : {0x00u, 0x20u, 0x40u, 0x60u}) {
            drivemem_set_pages(mem, base, base + 0x08, read_ram_2k, store_ram_2k, ram);
        }
        drivemem_set_pages(mem, 0x18, 0x1C, via1d2031_read, via1d2031_store, nullptr);
        drivemem_set_pages(mem, 0x1C, 0x20, via2d_read, via2d_store, nullptr);
        // The monitor looks at the chips without reading them.
        drivemem_set_peek(mem, 0x18, 0x1C, via1d2031_peek);
        drivemem_set_peek(mem, 0x1C, 0x20, via2d_peek);
        // Offset 0x4000 is CPU address 0xC000, matching where copy_rom() puts the 2031 image. ROM
        // takes no store handler.
        drivemem_set_pages(mem, 0xC0, 0x100, drivemem_read_rom, nullptr, drv->drive->rom + 0x4000);
        return;
    }
    if (!drive_type_has_fdc(model)) {
        return;
    }
    // The same four pages, two of RAM and two of RIOTs, repeat up to 0x0FFF.
    for (unsigned int base = 0x00; base < 0x10; base += 4) {
        // Page 0 and the stack page are the same 256 bytes.
        drivemem_set_pages(mem, base, base + 1, read_zero_page, store_zero_page, ram);
        drivemem_set_pages(mem, base + 1, base + 2, read_zero_page, store_zero_page, ram);
        drivemem_set_pages(mem, base + 2, base + 4, riot_page_read, riot_page_store, nullptr);
        drivemem_set_peek(mem, base + 2, base + 4, riot_page_peek);
    }
    for (unsigned int block = 0x10; block < 0x50; block += 0x10) {
        // Each 1 KB block repeats four times within its 4 KB, so the base pointer stays at the
        // start of the block for all four.
        for (unsigned int page = block; page < block + 0x10; page += 4) {
            uint8_t *base = ram + shared_offset(static_cast<uint16_t>(block << 8));
            drivemem_set_pages(mem, page, page + 4, read_shared, store_shared, base);
        }
    }
    // rom_of_model() has to know every model that drive_type_has_fdc() accepts, or this would
    // index with -1. For a 2040 the page is 0xE0 and the offset (0xE0 - 0x80) << 8 = 0x6000.
    const unsigned int rom_page = roms[rom_of_model(model)].start >> 8;
    drivemem_set_pages(mem, rom_page, 0x100, drivemem_read_rom, nullptr, drv->drive->rom + ((rom_page - 0x80) << 8));
}

// ---- ATN ---------------------------------------------------------------------------

void atn_2031(drive_context_t *drv, int state)
{
    if (drv->drive->type != DRIVE_TYPE_2031) {
        return;
    }
    via_signal(drv->via1d2031, VIA_SIG_CA1, state ? 1 : 0);
    // The acknowledge logic depends on ATN as well as on PB0, so it is worked out again with the
    // last port value. It reads ATN from the bus, which must already show the new level when this
    // is called.
    via2031_atna(drv->via1d2031, drv->via1d2031->old_pb);
}

void atn_riot(drive_context_t *drv, int state)
{
    if (!drive_type_has_fdc(drv->drive->type)) {
        return;
    }
    riot2_private_t *prv = riot_prv(drv->riot2);
    if (prv->atn_state && !state) {
        riot_signal(drv->riot2, 7, 0);
    } else if (!prv->atn_state && state) {
        riot_signal(drv->riot2, 7, 1);
    }
    // Stored before the outputs are worked out again, because riot2_atna() uses it.
    prv->atn_state = state;
    // Takes the data byte off the bus when ATN begins and puts it back when ATN ends: with 0x41 in
    // old_pb, the bus gets 0xFF and later 0x41 again.
    riot1_store_pb(drv->riot1, drv->riot1->old_pb);
    riot2_atna(drv->riot2, drv->riot2->old_pa);
}

} // namespace

// ---- the family's hooks ----------------------------------------------------------

int ieeedrive_resources_init(void)
{
    // The tables are static because the registered entries point at roms[] and are meant to
    // outlive this call. The last field of each row is the ROM's index, which set_dos_name() turns
    // back into an integer.
    static const resource_string_t names[] = {
        {"DosName2031", "dos2031", RES_EVENT_NO, nullptr, &roms[ROM_2031].name, set_dos_name,
         reinterpret_cast<void *>(ROM_2031)},
        {"DosName2040", "dos2040", RES_EVENT_NO, nullptr, &roms[ROM_2040].name, set_dos_name,
         reinterpret_cast<void *>(ROM_2040)},
        {"DosName3040", "dos3040", RES_EVENT_NO, nullptr, &roms[ROM_3040].name, set_dos_name,
         reinterpret_cast<void *>(ROM_3040)},
        {"DosName4040", "dos4040", RES_EVENT_NO, nullptr, &roms[ROM_4040].name, set_dos_name,
         reinterpret_cast<void *>(ROM_4040)},
        {"DosName1001", "dos1001", RES_EVENT_NO, nullptr, &roms[ROM_1001].name, set_dos_name,
         reinterpret_cast<void *>(ROM_1001)},
        RESOURCE_STRING_LIST_END};
    if (resources_register_string(names) < 0) {
        return -1;
    }
    // The plain numbers 0 to 4 here must follow the order of rom_id_t.
    static const resource_int_t romsets[] = {
        {"RomsetDosName2031", 0, RES_EVENT_NO, 0, &romset_names[0], set_romset_name, reinterpret_cast<void *>(0)},
        {"RomsetDosName2040", 0, RES_EVENT_NO, 0, &romset_names[1], set_romset_name, reinterpret_cast<void *>(1)},
        {"RomsetDosName3040", 0, RES_EVENT_NO, 0, &romset_names[2], set_romset_name, reinterpret_cast<void *>(2)},
        {"RomsetDosName4040", 0, RES_EVENT_NO, 0, &romset_names[3], set_romset_name, reinterpret_cast<void *>(3)},
        {"RomsetDosName1001", 0, RES_EVENT_NO, 0, &romset_names[4], set_romset_name, reinterpret_cast<void *>(4)},
        RESOURCE_INT_LIST_END};
    return resources_register_int(romsets);
}

void ieeedrive_resources_shutdown(void)
{
    for (rom_image_t &rom : roms) {
        lib_free(rom.name);
        // Cleared so that a later set_dos_name() does not compare against, or free, memory that is
        // gone.
        rom.name = nullptr;
    }
}

int ieeedrive_cmdline_options_init(void)
{
    static const cmdline_option_t options[] = {
        {"-dos2031", SET_RESOURCE, 1, nullptr, nullptr, "DosName2031", 0, USE_PARAM_STRING, USE_DESCRIPTION_STRING,
         0, 0, "<name>", "Specify name of 2031 DOS ROM image"},
        {"-dos2040", SET_RESOURCE, 1, nullptr, nullptr, "DosName2040", 0, USE_PARAM_STRING, USE_DESCRIPTION_STRING,
         0, 0, "<name>", "Specify name of 2040 DOS ROM image"},
        {"-dos3040", SET_RESOURCE, 1, nullptr, nullptr, "DosName3040", 0, USE_PARAM_STRING, USE_DESCRIPTION_STRING,
         0, 0, "<name>", "Specify name of 3040 DOS ROM image"},
        {"-dos4040", SET_RESOURCE, 1, nullptr, nullptr, "DosName4040", 0, USE_PARAM_STRING, USE_DESCRIPTION_STRING,
         0, 0, "<name>", "Specify name of 4040 DOS ROM image"},
        {"-dos1001", SET_RESOURCE, 1, nullptr, nullptr, "DosName1001", 0, USE_PARAM_STRING, USE_DESCRIPTION_STRING,
         0, 0, "<name>", "Specify name of 1001/8050/8250 DOS ROM image"},
        CMDLINE_LIST_END};
    return cmdline_register_options(options);
}

void ieeedrive_setup_context(drive_context_t *drv)
{
    // The operations must be in place before any chip callback runs, since ops_of() fetches them
    // each time. The cast only fits the field's type: the tables are constant and must never be
    // written through it.
    drv->ieee_bus_ops = const_cast<drive_ieee_bus_ops_t *>(drv->mynumber < 2 ? &unit_ops[drv->mynumber] : &no_ops);
    // Both chip sets are built whatever the model, so the drive type can change later without new
    // allocations. ieeedrive_reset() chooses which set is live.
    via2031_setup(drv);
    riots_setup(drv);
}

void ieeedrive_init(drive_context_t *drv)
{
    if (rom_log == -1) {
        rom_log = log_open("IEEEDriveROM");
    }
    drivecpu_context_t *cpu = drv->cpu;
    const unsigned int dnr = static_cast<unsigned int>(drv->mynumber);
    // Runs after ieeedrive_setup_context(), which creates the chips handed over here.
    via_init(drv->via1d2031, cpu->alarm_context, cpu->int_status, cpu->clk_guard);
    fdc_init(drv);
    riot_init(drv->riot1, cpu->alarm_context, cpu->clk_guard, dnr);
    riot_init(drv->riot2, cpu->alarm_context, cpu->clk_guard, dnr);
}

void ieeedrive_shutdown(drive_context_t *drv)
{
    fdc_shutdown(drv);
    via_shutdown(drv->via1d2031);
    drv->via1d2031 = nullptr;
    riot_shutdown(drv->riot1);
    drv->riot1 = nullptr;
    riot_shutdown(drv->riot2);
    drv->riot2 = nullptr;
    // Cleared last, after the chips whose callbacks look it up have been shut down.
    drv->ieee_bus_ops = nullptr;
}

// Resets the chips the current model has and disables those it lacks. A drive type outside this
// family ends up with the bus VIA and both RIOTs disabled.
void ieeedrive_reset(drive_context_t *drv)
{
    const int model = drv->drive->type;
    if (model == DRIVE_TYPE_2031) {
        via_reset(drv->via1d2031);
    } else {
        via_disable(drv->via1d2031);
    }
    fdc_reset(static_cast<unsigned int>(drv->mynumber), model);
    if (drive_type_has_fdc(model)) {
        riot_reset(drv->riot1);
        riot_reset(drv->riot2);
    } else {
        riot_disable(drv->riot1);
        riot_disable(drv->riot2);
    }
}

void ieeedrive_mem_init(drive_context_t *drv, unsigned int type)
{
    mem_map(drv, static_cast<int>(type));
}

void ieeedrive_rom_load_all(void)
{
    // One missing image does not stop the others from loading; each failure is logged by
    // load_rom().
    for (int id = 0; id < ROM_COUNT; id++) {
        load_rom(id);
    }
}

void ieeedrive_rom_copy_to_drive(unsigned int dnr)
{
    if (dnr < DRIVE_NUM && drive_context[dnr] != nullptr) {
        copy_rom(drive_context[dnr]->drive);
    }
}

int ieeedrive_rom_read(unsigned int type, uint16_t addr, uint8_t *data)
{
    const int id = rom_of_model(static_cast<int>(type));
    // No upper check is needed: every image runs up to 0xFFFF, so any 16-bit address from its
    // start upwards is inside it. For a 3040, address 0xD010 reads byte 0x10.
    if (id < 0 || addr < roms[id].start) {
        return -1;   // below the ROM there is nothing of it to read
    }
    *data = roms[id].data[addr - roms[id].start];
    return 0;
}

int ieeedrive_rom_check_loaded(unsigned int type)
{
    const int model = static_cast<int>(type);
    if (model == DRIVE_TYPE_NONE) {
        return 0;
    }
    bool loaded = false;
    // For "any" a single loaded image of the family is enough.
    if (model == DRIVE_TYPE_ANY) {
        for (const rom_image_t &rom : roms) {
            loaded = loaded || rom.loaded;
        }
    } else {
        const int id = rom_of_model(model);
        if (id < 0) {
            return -1;
        }
        loaded = roms[id].loaded != 0;
    }
    if (loaded) {
        return 0;
    }
    // Before the drive core is up no image need have been read yet, so a missing one is not held
    // against the model. Once it is up, the model is refused.
    return drive_core_initialised() ? -1 : 0;
}

uint16_t ieeedrive_rom_start(int model)
{
    const int id = rom_of_model(model);
    // Zero means the model has no ROM in this family.
    return id < 0 ? 0 : roms[id].start;
}

void ieeedrive_rom_checksum(unsigned int)
{
}

int ieeedrive_snapshot_read(drive_context_t *drv, struct snapshot_s *s)
{
    const int model = drv->drive->type;
    if (model == DRIVE_TYPE_2031) {
        return via_snapshot_read_module(drv->via1d2031, s);
    }
    if (drive_type_has_fdc(model)) {
        // The modules are read in the order ieeedrive_snapshot_write() writes them: RIOT1, RIOT2,
        // then the controller. The first failure stops the rest. Other models have nothing here
        // and report success.
        if (riot_snapshot_read_module(drv->riot1, s) < 0 || riot_snapshot_read_module(drv->riot2, s) < 0
            || fdc_snapshot_read_module(s, static_cast<unsigned int>(drv->mynumber)) < 0) {
            return -1;
        }
    }
    return 0;
}

int ieeedrive_snapshot_write(drive_context_t *drv, struct snapshot_s *s)
{
    const int model = drv->drive->type;
    if (model == DRIVE_TYPE_2031) {
        return via_snapshot_write_module(drv->via1d2031, s);
    }
    if (drive_type_has_fdc(model)) {
        // Keep this order in step with ieeedrive_snapshot_read().
        if (riot_snapshot_write_module(drv->riot1, s) < 0 || riot_snapshot_write_module(drv->riot2, s) < 0
            || fdc_snapshot_write_module(s, static_cast<unsigned int>(drv->mynumber)) < 0) {
            return -1;
        }
    }
    return 0;
}

int ieeedrive_image_attach(disk_image_t *image, unsigned int unit)
{
    return fdc_attach_image(image, unit);
}

int ieeedrive_image_detach(disk_image_t *image, unsigned int unit)
{
    return fdc_detach_image(image, unit);
}

void ieeedrive_atn_signal(int state, drive_context_t *drv)
{
    // Both handlers are called, but each checks the drive type first, so at most one of them acts.
    atn_2031(drv, state);
    atn_riot(drv, state);
}
