/*
 * c64_256k.cpp - the 256K expansion: sixteen 16 KB blocks in place of the
 * computer's RAM, one per CPU quarter, picked by the two ports of a
 * PIA-like register set in I/O (port A: quarters 0 and 1, port B: 2 and
 * 3). The video chip fetches from block (CIA2 bank + 4 * port B bits 6-7).
 */
#include "cartridge/expansions.h"

#include "cartridge/cpulines.h"
#include "core/cmdline.h"
#include "core/resources.h"
#include "machine/c64io.h"
#include "machine/c64mem.h"
#include "video/vicii.h"

namespace {

// A port nibble reaches 15, so the highest cell addressed is 15 * 0x4000 + 0x3FFF = 0x3FFFF, the
// last byte of this size.
constexpr size_t RAM_SIZE = 0x40000;
constexpr size_t BLOCK = 0x4000;

// Bit 2 of cra and crb decides whether the offset before them reaches the port or its direction
// register. The direction registers are kept for reading back and saving; block selection works
// from pra and prb alone.
struct regs_t {
    uint8_t pra, ddra, cra;
    uint8_t prb, ddrb, crb;
} r;
// Derived from pra and prb, so code that changes a port has to call segments_from as well, or the
// CPU goes on using the old blocks.
size_t seg_base[4];     // offset of each quarter's block
int cia_vbank;

void reset_unit(void);
void removed(void);
void regs_save(uint8_t *out);
bool regs_ok(const uint8_t *in);
void regs_apply(const uint8_t *in);

cpulines_unit_t unit = { "256K", "256K hack installed.", "C64_256K", RAM_SIZE, &c64_256k_enabled, reset_unit,
                         removed, "C64_256K", 7, regs_save, regs_ok, regs_apply, {}, nullptr, LOG_DEFAULT, nullptr };

void segments_from(int first, uint8_t port)
{
    // The low nibble serves the lower quarter: 0xDC puts block 12 (offset 0x30000) in quarter 0
    // and block 13 (0x34000) in quarter 1.
    seg_base[first] = static_cast<size_t>(port & 0x0F) * BLOCK;
    seg_base[first + 1] = static_cast<size_t>(port >> 4) * BLOCK;
}

// The chip adds the CIA's bank itself: its base is the 64 KB that port B's
// top bits pick.
void point_video(void)
{
    // Until the RAM has its full size there is no base to hand out, and just the bank is passed
    // on.
    if (unit.ram.size() == RAM_SIZE) {
        vicii_set_ram_base(unit.ram.data() + static_cast<size_t>(r.prb >> 6) * 4 * BLOCK);
    }
    c64mem_set_vbank(cia_vbank);
}

void reset_unit(void)
{
    // Quarters 0 to 3 get blocks 12 to 15 and the video base becomes 3 * 0x10000, so CPU and video
    // chip start in the same top 64 KB. Control value 4 has bit 2 set, which makes the ports
    // reachable without a prior control write. The RAM contents stay as they are.
    r = { 0xDC, 0, 4, 0xFE, 0, 4 };
    segments_from(0, r.pra);
    segments_from(2, r.prb);
    cia_vbank = 0;
    point_video();
}

void removed(void)
{
    // Takes back the pointer into unit.ram that point_video handed out, which must not outlive
    // that memory.
    vicii_set_ram_base(nullptr);
}

void regs_save(uint8_t *out)
{
    // regs_ok and regs_apply rely on this byte order. The block offsets are left out because they
    // follow from the two ports.
    const uint8_t v[7] = { r.pra, r.ddra, r.cra, r.prb, r.ddrb, r.crb, static_cast<uint8_t>(cia_vbank) };
    for (int i = 0; i < 7; i++) {
        out[i] = v[i];
    }
}

bool regs_ok(const uint8_t *in)
{
    // These are the limits of the live paths: c64_256k_io_store masks the control registers to six
    // bits and c64_256k_cia_set_vbank masks the bank to two. Ports may hold any byte, as every
    // nibble names an existing block.
    return in[2] <= 0x3F && in[5] <= 0x3F && in[6] <= 3;
}

void regs_apply(const uint8_t *in)
{
    // Nothing is masked here, so the bytes must have passed regs_ok first.
    r = { in[0], in[1], in[2], in[3], in[4], in[5] };
    segments_from(0, r.pra);
    segments_from(2, r.prb);
    cia_vbank = in[6];
    point_video();
}

int set_enabled(int value, void *param)
{
    (void)param;
    return cpulines_set_enabled(&unit, value);
}

int set_file_name(const char *value, void *param)
{
    (void)param;
    return cpulines_set_file_name(&unit, value);
}

int set_base(int value, void *param)
{
    (void)param;
    if (value != 0xDE00 && value != 0xDE80 && value != 0xDF00 && value != 0xDF80) {
        log_error(unit.log, "Unknown 256K base %X.", static_cast<unsigned int>(value));
        return -1;
    }
    c64_256k_start = value;
    return 0;
}

const resource_string_t resources_string[] = {
    { "C64_256Kfilename", "", RES_EVENT_NO, nullptr, &unit.file_name, set_file_name, nullptr },
    RESOURCE_STRING_LIST_END
};

const resource_int_t resources_int[] = {
    { "C64_256K", 0, RES_EVENT_STRICT, 0, &c64_256k_enabled, set_enabled, nullptr },
    { "C64_256Kbase", 0xDF80, RES_EVENT_NO, 0, &c64_256k_start, set_base, nullptr },
    RESOURCE_INT_LIST_END
};

const cmdline_option_t cmdline_options[] = {
    { "-256k", SET_RESOURCE, 0, nullptr, nullptr, "C64_256K", 1, USE_PARAM_STRING, USE_DESCRIPTION_STRING, 0, 0,
      nullptr, "Enable the 256K RAM expansion" },
    { "+256k", SET_RESOURCE, 0, nullptr, nullptr, "C64_256K", 0, USE_PARAM_STRING, USE_DESCRIPTION_STRING, 0, 0,
      nullptr, "Disable the 256K RAM expansion" },
    { "-256kbase", SET_RESOURCE, 1, nullptr, nullptr, "C64_256Kbase", 0, USE_PARAM_STRING, USE_DESCRIPTION_STRING,
      0, 0, "<base address>", "Base address of the 256K expansion" },
    { "-256kimage", SET_RESOURCE, 1, nullptr, nullptr, "C64_256Kfilename", 0, USE_PARAM_STRING,
      USE_DESCRIPTION_STRING, 0, 0, "<name>", "Specify name of 256K image" },
    CMDLINE_LIST_END
};

template <int N>
inline uint8_t seg_read(uint16_t addr)
{
    return unit.ram[seg_base[N] + (addr & 0x3FFFu)];
}

template <int N>
inline void seg_store(uint16_t addr, uint8_t value)
{
    // The write goes through the video chip's module because its fetches can come from this same
    // RAM.
    vicii_outside_ram_store(&unit.ram[seg_base[N] + (addr & 0x3FFFu)], value);
}

} // namespace

int c64_256k_enabled;
int c64_256k_start = 0xDF80;

cpulines_unit_t *c64_256k_unit(void)
{
    return &unit;
}

int c64_256k_register_resources(void)
{
    if (resources_register_string(resources_string) < 0) {
        return -1;
    }
    return resources_register_int(resources_int);
}

int c64_256k_register_options(void)
{
    return cmdline_register_options(cmdline_options);
}

void c64_256k_init(void)
{
    cpulines_init(&unit);
}

void c64_256k_reset(void)
{
    // While the expansion is off, reset_unit would still overwrite the machine's video bank with 0
    // through point_video.
    if (c64_256k_enabled) {
        reset_unit();
    }
}

void c64_256k_shutdown(void)
{
    cpulines_shutdown(&unit);
}

void c64_256k_free_resources(void)
{
    cpulines_free(&unit);
}

uint8_t c64_256k_seg0_read(uint16_t addr) { return seg_read<0>(addr); }
uint8_t c64_256k_seg1_read(uint16_t addr) { return seg_read<1>(addr); }
uint8_t c64_256k_seg2_read(uint16_t addr) { return seg_read<2>(addr); }
uint8_t c64_256k_seg3_read(uint16_t addr) { return seg_read<3>(addr); }
void c64_256k_seg0_store(uint16_t addr, uint8_t value) { seg_store<0>(addr, value); }
void c64_256k_seg1_store(uint16_t addr, uint8_t value) { seg_store<1>(addr, value); }
void c64_256k_seg2_store(uint16_t addr, uint8_t value) { seg_store<2>(addr, value); }

void c64_256k_seg3_store(uint16_t addr, uint8_t value)
{
    seg_store<3>(addr, value);
    // A REU can hold back a transfer until the CPU writes $FF00. The byte is stored first, so the
    // transfer finds it in RAM.
    if (addr == 0xFF00) {
        reu_dma(-1);
    }
}

uint8_t c64_256k_io_read(uint16_t reg)
{
    c64io_source = IO_SOURCE_C64_256K;
    switch (reg & 3) {
    case 0:
        return (r.cra & 4) ? r.pra : r.ddra;
    case 1:
        return r.cra;
    case 2:
        return (r.crb & 4) ? r.prb : r.ddrb;
    default:
        return r.crb;
    }
}

void c64_256k_io_store(uint16_t reg, uint8_t value)
{
    switch (reg & 3) {
    case 0:
        if (!(r.cra & 4)) {
            r.ddra = value;
        } else if (value != r.pra) {
            r.pra = value;
            segments_from(0, value);
        }
        break;
    case 1:
        r.cra = value & 0x3F;
        break;
    case 2:
        if (!(r.crb & 4)) {
            r.ddrb = value;
        } else if (value != r.prb) {
            // Compared before prb is overwritten. Going from 0xFE to 0xEE moves quarter 3 from
            // block 15 to 14 and leaves the video base alone; going from 0xFE to 0x3E changes the
            // top bits and moves the base from 0x30000 to 0.
            const bool video = ((value ^ r.prb) & 0xC0) != 0;
            r.prb = value;
            segments_from(2, value);
            if (video) {
                point_video();
            }
        }
        break;
    default:
        r.crb = value & 0x3F;
        break;
    }
}

void c64_256k_cia_set_vbank(int bank)
{
    cia_vbank = bank & 3;
    point_video();
}

// The video block as the chip sees it (CIA bank + 4 * port B bits 6-7).
int c64_256k_video_block(void)
{
    return cia_vbank + 4 * (r.prb >> 6);
}
