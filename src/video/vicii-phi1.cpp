/*
 * vicii-phi1.cpp - the byte the VIC-II puts on the data bus in the first
 * half of each cycle: sprite pointers, idle reads of $3FFF, the DRAM
 * refresh and the graphics fetches. A CPU read of an unconnected address
 * sees it.
 */
#include "machine/c64mem.h"
#include "machine/maincpu.h"
#include "video/vicii.h"
#include "video/viciitypes.h"

namespace {

inline uint8_t bank_byte(int offset)
{
    return vicii.ram_base_phi1[(vicii.vbank_phi1 + offset) & 0xFFFF];
}

inline uint8_t sprite_pointer(int n)
{
    return bank_byte(((vicii.regs[0x18] & 0xF0) << 6) + 0x3F8 + n);
}

// The graphics byte of column k as the current mode fetches it.
uint8_t graphics_byte(int k)
{
    const raster_t *r = &vicii.raster;
    const int mode = r->video_mode;
    if (vicii.idle_state) {
        return bank_byte(mode >= 4 ? 0x39FF : 0x3FFF);
    }
    const int row = r->row_counter & 7;
    switch (mode) {
        case 0:
        case 1:
            return vicii.chargen_ptr[vicii.vbuf[k] * 8 + row];
        case 4:
        case 5:
            return vicii.chargen_ptr[(vicii.vbuf[k] & 0x3F) * 8 + row];
        case 2:
        case 3:
        case 6:
        case 7: {
            const int a = row + vicii.memptr * 8 + k * 8;
            const uint8_t *base = (a & 0x1000) ? vicii.bitmap_high_ptr : vicii.bitmap_low_ptr;
            return base[a & (mode >= 6 ? 0x9FF : 0xFFF)];
        }
        default:
            return bank_byte(0x3FFF);
    }
}

} // namespace

uint8_t vicii_phi1_byte(void)
{
    if (!vicii.initialized) {
        // No chip timing yet: what an idle cycle of bank 0 shows.
        return c64mem_ram[0x3FFF];
    }
    const int c = vicii_cycle(maincpu_clk);
    if (c >= 63) {
        // The 65- and 64-cycle lines end with cycles the chip does not use.
        return 0x40;
    }
    if (c <= 9) {
        return (c & 1) ? bank_byte(0x3FFF) : sprite_pointer(3 + c / 2);
    }
    if (c <= 14) {
        // Refresh counter: five rows per line, counting down.
        const int line = vicii_raster_line(maincpu_clk);
        return bank_byte(0x3F00 + (~(5 * line + (c - 10)) & 0xFF));
    }
    if (c <= 54) {
        return graphics_byte(c - 15);
    }
    if (c == 57 || c == 59 || c == 61) {
        return sprite_pointer((c - 57) / 2);
    }
    return bank_byte(0x3FFF);
}

uint8_t vicii_read_phi1(void)
{
    if (vicii.initialized) {
        vicii_handle_pending_alarms(0);
    }
    return vicii_phi1_byte();
}
