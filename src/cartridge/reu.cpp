/*
 * reu.cpp - the RAM expansion unit: a DMA RAM expansion of 128 KB to 16 MB
 * programmed through eleven registers at $DF00.
 *
 * A transfer runs inside the CPU store that starts it, one byte per cycle
 * (two for a swap), letting the video chip catch up before every computer
 * access so raster timing holds. The RAM lives in a raw image file.
 */
#include "cartridge/expansions.h"

#include <cstring>
#include <sys/mman.h>
#include <vector>

#include "cartridge/ramimage.h"
#include "core/cmdline.h"
#include "core/lib.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/snapshot.h"
#include "core/util.h"
#include "machine/c64.h"
#include "machine/c64io.h"
#include "machine/c64mem.h"
#include "machine/interrupt.h"
#include "machine/maincpu.h"

namespace {

// Bits of the status, command, interrupt mask and control registers. The two UNUSED masks mark
// bits that are kept set in their registers.
enum : uint8_t {
    STATUS_INT_PENDING = 0x80,
    STATUS_END_OF_BLOCK = 0x40,
    STATUS_VERIFY_ERROR = 0x20,
    STATUS_SIZE_256K = 0x10,

    CMD_EXECUTE = 0x80,
    CMD_AUTOLOAD = 0x20,
    CMD_FF00_OFF = 0x10,

    INT_ENABLED = 0x80,
    INT_END_OF_BLOCK = 0x40,
    INT_VERIFY_ERROR = 0x20,
    INT_UNUSED = 0x1F,

    CTRL_FIX_HOST = 0x80,
    CTRL_FIX_REU = 0x40,
    CTRL_UNUSED = 0x3F,
};

// How addresses behave for a given RAM size. It must change together with size_kb, since the
// transfer, the bank register and the reset all read it.
struct size_record_t {
    uint32_t wrap_a;          // 0: none
    uint32_t wrap_b;          // address mask + 1; 0: none
    uint32_t reg_mask;        // of the address written back to the registers
    uint8_t bank_unused;
    uint8_t status_preset;
};

// Register file. A store through reu_store_register sets the live value and its shadow; a transfer
// moves only the live one, so autoload can bring the start values back.
struct regs_t {
    uint8_t status;
    uint8_t command;
    uint16_t host;
    uint16_t reu;
    uint8_t bank;             // without the unused bits
    uint16_t length;
    uint8_t int_mask;
    uint8_t control;
    // Autoload copies.
    uint16_t shadow_host;
    uint16_t shadow_reu;
    uint8_t shadow_bank;
    uint16_t shadow_length;
};

constexpr int sizes_kb[] = { 128, 256, 512, 1024, 2048, 4096, 8192, 16384 };

int size_kb;                  // "REUsize"
char *file_name;              // "REUfilename"
char *image_path;                        // the image read, absolute: written back there
int first_unused = 11;        // "REUfirstUnusedRegister"
size_record_t rec;
regs_t regs;
// The expansion's RAM as fresh anonymous pages, which the kernel maps only
// when they are touched: a 16 MB unit costs memory for what the program
// uses (and what an image fills), not all at once. (calloc would not do:
// once a large block has been freed, the allocator serves the next one
// from its heap and clears it page by page.)
struct reu_ram_t {
    // Owned by this object. Copying is deleted because two owners would release the same block
    // twice.
    uint8_t *bytes = nullptr;
    size_t length = 0;
    // Tells clear how bytes was obtained: munmap for mapped pages, lib_free for the heap fallback.
    bool mapped = false;

    reu_ram_t() = default;
    reu_ram_t(const reu_ram_t &) = delete;
    reu_ram_t &operator=(const reu_ram_t &) = delete;
    ~reu_ram_t() { clear(); }
    // Zeroed RAM of the size; where no pages can be mapped, from the heap
    // (an allocation failure there ends the program).
    void assign(size_t size, uint8_t)
    {
        // Releases the former block first, since bytes is overwritten below.
        clear();
        void *p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        mapped = p != MAP_FAILED;
        bytes = static_cast<uint8_t *>(mapped ? p : lib_calloc(size, 1));
        length = size;
    }
    void clear()
    {
        if (mapped) {
            munmap(bytes, length);
        } else {
            lib_free(bytes);
        }
        mapped = false;
        bytes = nullptr;
        length = 0;
    }
    // Empty because clear has already given the memory back; it lets the install code treat this
    // type like a vector.
    void shrink_to_fit() {}
    uint8_t *data() { return bytes; }
    size_t size() const { return length; }
    uint8_t &operator[](size_t i) { return bytes[i]; }
};
reu_ram_t ram;
// Set when a transfer was requested but has to wait for its trigger; see reu_dma.
int armed;
// -1 until reu_init has added the interrupt source.
int int_num = -1;
log_t reu_log = LOG_DEFAULT;

bool size_allowed(int kb)
{
    for (int s : sizes_kb) {
        if (s == kb) {
            return true;
        }
    }
    return false;
}

// The 128 KB unit has two wrap points because its registers count through 512 KB while its RAM
// repeats every 128 KB. Units of 256 and 512 KB share one 512 KB address space, and larger ones
// use all eight bank bits with no wrap.
size_record_t record_for(int kb)
{
    if (kb == 128) {
        return { 0x80000, 0x20000, 0x7FFFF, 0xF8, 0x00 };
    }
    if (kb <= 512) {
        return { 0x80000, 0x80000, 0x7FFFF, 0xF8, STATUS_SIZE_256K };
    }
    return { 0, 0, 0xFFFFFFFFu, 0x00, STATUS_SIZE_256K };
}

size_t ram_size(void)
{
    return static_cast<size_t>(size_kb) * 1024u;
}

void set_irq(int value)
{
    interrupt_set_irq(maincpu_int_status, int_num, value, maincpu_clk);
}

// --- transfer ---------------------------------------------------------

inline uint32_t reu_offset(uint32_t reu)
{
    // On a 128 KB unit the mask is 0x1FFFF, so address 0x2A000 lands at 0x0A000. The mask works
    // only because wrap_b is a power of two.
    return rec.wrap_b != 0 ? reu & (rec.wrap_b - 1) : reu;
}

inline uint8_t reu_read(uint32_t reu)
{
    const uint32_t a = reu_offset(reu);
    // A 256 KB unit is masked to 512 KB, so banks 4 to 7 lie past its RAM: they read as 0xFF and
    // reu_write drops what is stored there.
    return a < ram.size() ? ram[a] : 0xFF;
}

inline void reu_write(uint32_t reu, uint8_t value)
{
    const uint32_t a = reu_offset(reu);
    if (a < ram.size()) {
        ram[a] = value;
    }
}

// The clock moves first, so the alarms handled next include those due in the cycle just spent.
inline void cycle(void)
{
    maincpu_clk++;
    c64_handle_pending_video_alarms(0);
}

void update_regs(uint16_t host, uint32_t reu, uint16_t len, uint8_t new_bits)
{
    regs.status |= new_bits;
    if (regs.command & CMD_AUTOLOAD) {
        regs.host = regs.shadow_host;
        regs.bank = regs.shadow_bank;
        regs.reu = regs.shadow_reu;
        regs.length = regs.shadow_length;
    } else {
        regs.length = len;
        // A fixed address never moved, so its register is left alone.
        if (!(regs.control & CTRL_FIX_HOST)) {
            regs.host = host;
        }
        if (!(regs.control & CTRL_FIX_REU)) {
            // The carry goes into the bank: on a 512 KB unit a transfer ending at 0x1FFFF leaves
            // 0x20000, hence bank 2 and address 0. The mask keeps the bank within 0 to 7 there.
            const uint32_t masked = reu & rec.reg_mask;
            regs.bank = static_cast<uint8_t>(masked >> 16);
            regs.reu = static_cast<uint16_t>(masked);
        }
    }
    // An interrupt needs the enable bit and the bit of the event together: 0xC0 is enable plus end
    // of block, 0xA0 enable plus verify error. Only new_bits count, so an older event does not
    // raise it again.
    if (((new_bits & STATUS_END_OF_BLOCK) && (regs.int_mask & 0xC0) == 0xC0)
        || ((new_bits & STATUS_VERIFY_ERROR) && (regs.int_mask & 0xA0) == 0xA0)) {
        regs.status |= STATUS_INT_PENDING;
        set_irq(1);
    }
}

// Set while a transfer runs: a byte the transfer itself stores into the
// unit's registers lands in the register file, as on the chip, but cannot
// start another transfer inside this one.
bool in_transfer;

// Works on local copies of length, addresses and steps, so a byte it stores into the unit's own
// registers does not redirect the run in progress. update_regs, however, reads command and control
// afresh at the end.
void transfer(void)
{
    in_transfer = true;
    // Clears the flag on every way out, including the early return of the verify case. If it
    // stayed set, reu_dma would refuse all later transfers.
    struct done_t {
        ~done_t() { in_transfer = false; }
    } done;
    // A length of 0 means 65536 bytes, which is why the counter is wider than the register.
    uint32_t len = regs.length != 0 ? regs.length : 0x10000u;
    const uint16_t host_step = (regs.control & CTRL_FIX_HOST) ? 0 : 1;
    const uint32_t reu_step = (regs.control & CTRL_FIX_REU) ? 0 : 1;
    uint16_t host = regs.host;
    // Bank and address form one linear address, so the step carries from 0xFFFF into the next bank
    // by itself.
    uint32_t reu = static_cast<uint32_t>(regs.bank) * 0x10000u + regs.reu;

    auto advance = [&]() {
        reu += reu_step;
        // On a 128 KB unit a run from 0x1FFFF goes to 0 at 0x20000, while one started in bank 3
        // passes 0x40000 and wraps only at 0x80000. In between, reu_offset folds the address into
        // the RAM. With both wraps 0 the test cannot match after a step.
        if (reu == rec.wrap_b || reu == rec.wrap_a) {
            reu = 0;
        }
        // The cast makes the computer's address wrap from 0xFFFF to 0.
        host = static_cast<uint16_t>(host + host_step);
    };

    switch (regs.command & 3) {
    case 0:
        // Computer to expansion.
        for (; len > 0; len--) {
            cycle();
            reu_write(reu, c64mem_read(host));
            advance();
        }
        update_regs(host, reu, 1, STATUS_END_OF_BLOCK);
        break;
    case 1:
        // Expansion to computer.
        for (; len > 0; len--) {
            const uint8_t value = reu_read(reu);
            maincpu_clk++;
            c64mem_store(host, value);
            c64_handle_pending_video_alarms(0);
            advance();
        }
        update_regs(host, reu, 1, STATUS_END_OF_BLOCK);
        break;
    case 2:
        for (; len > 0; len--) {
            // Swap: both bytes are fetched before either is stored, otherwise the second store
            // would write back what the first had just put there. The two calls of cycle account
            // for two clocks per byte.
            const uint8_t r = reu_read(reu);
            cycle();
            const uint8_t h = c64mem_read(host);
            reu_write(reu, h);
            c64mem_store(host, r);
            cycle();
            advance();
        }
        update_regs(host, reu, 1, STATUS_END_OF_BLOCK);
        break;
    default:
        // Verify: compares and changes no RAM, stopping at the first difference.
        for (; len > 0;) {
            cycle();
            const bool equal = reu_read(reu) == c64mem_read(host);
            // Counted and advanced before the result is looked at, so after a mismatch the
            // registers point behind the differing byte. With length 5 and a difference in the
            // second byte, length ends at 3 and the host address at start + 2.
            len--;
            advance();
            if (equal) {
                continue;
            }
            // The difference was in the last byte, so the block is finished as well and both bits
            // are set.
            if (len == 0) {
                update_regs(host, reu, 1, STATUS_END_OF_BLOCK | STATUS_VERIFY_ERROR);
            } else {
                // A mismatch before the end costs one more cycle.
                cycle();
                // With a single byte left, that byte is compared too: if it matches, end of block
                // is reported along with the error. The length register shows 1 either way.
                if (len == 1) {
                    const bool next_equal = reu_read(reu) == c64mem_read(host);
                    update_regs(host, reu, 1, next_equal ? STATUS_END_OF_BLOCK | STATUS_VERIFY_ERROR
                                                         : STATUS_VERIFY_ERROR);
                } else {
                    // The cast loses nothing: at least one byte has been counted off, so len is at
                    // most 0xFFFF even for a 65536-byte block.
                    update_regs(host, reu, static_cast<uint16_t>(len), STATUS_VERIFY_ERROR);
                }
            }
            regs.command = static_cast<uint8_t>((regs.command & 0x7F) | CMD_FF00_OFF);
            return;
        }
        update_regs(host, reu, 1, STATUS_END_OF_BLOCK);
        break;
    }
    // The execute bit drops, so the register no longer shows a request, and the bit that selects
    // an immediate start is set again, as after a reset. The other bits stay.
    regs.command = static_cast<uint8_t>((regs.command & 0x7F) | CMD_FF00_OFF);
}

// --- install and remove -----------------------------------------------

int install(void)
{
    // Takes its size from size_kb and, through reu_reset, its status preset from rec; both must be
    // set before the call.
    ram.assign(ram_size(), 0);
    log_message(reu_log, "%dKB unit installed.", size_kb);
    if (ramimage_attach(reu_log, "REU", file_name, &image_path, ram.data(), ram.size()) < 0) {
        ram.clear();
        ram.shrink_to_fit();
        return -1;
    }
    reu_reset();
    return 0;
}

// Keeps the RAM (and the unit enabled) when the image cannot be written.
int remove_unit(void)
{
    if (ramimage_detach(reu_log, "REU", &image_path, ram.data(), ram.size()) < 0) {
        return -1;
    }
    ram.clear();
    ram.shrink_to_fit();
    // A request still raised would otherwise stay on the CPU's interrupt line with no status
    // register left to clear it.
    set_irq(0);
    return 0;
}

// --- settings ---------------------------------------------------------

int set_enabled(int value, void *param)
{
    (void)param;
    const int on = value ? 1 : 0;
    if (on == reu_enabled) {
        return 0;
    }
    if (on) {
        if (install() < 0) {
            return -1;
        }
    } else if (remove_unit() < 0) {
        return -1;
    }
    // Reached only when install or remove_unit succeeded, so a refused switch leaves the flag
    // matching the RAM.
    reu_enabled = on;
    return 0;
}

int set_size(int value, void *param)
{
    (void)param;
    if (value == size_kb) {
        return 0;
    }
    if (!size_allowed(value)) {
        log_error(reu_log, "Unknown REU size %d.", value);
        return -1;
    }
    if (reu_enabled) {
        // Has to succeed before size_kb and rec change, because on failure the old RAM stays in
        // use and needs its old record.
        if (remove_unit() < 0) {
            return -1;
        }
        size_kb = value;
        rec = record_for(value);
        if (install() < 0) {
            // The image of the old size stays as it is; so does the unit, off.
            reu_enabled = 0;
            return -1;
        }
        return 0;
    }
    size_kb = value;
    // Also set while the unit is off, so that a later install finds the record of the chosen size.
    rec = record_for(value);
    return 0;
}

int set_file_name(const char *value, void *param)
{
    (void)param;
    const char *name = value != nullptr ? value : "";
    if (file_name != nullptr && strcmp(file_name, name) == 0) {
        return 0;
    }
    if (*name != '\0' && util_check_file_creatable(name) < 0) {
        return -1;
    }
    if (reu_enabled) {
        // Writes back to image_path, the place the RAM came from, before the name is replaced; on
        // failure the old name stays.
        if (remove_unit() < 0) {
            return -1;
        }
        util_string_set(&file_name, name);
        if (install() < 0) {
            // The former RAM has already been written back and freed, so the unit can only go off.
            reu_enabled = 0;
            return -1;
        }
        return 0;
    }
    util_string_set(&file_name, name);
    return 0;
}

int set_first_unused(int value, void *param)
{
    (void)param;
    // Registers 0 to 10 therefore always answer. A larger value lets more of the page respond:
    // from 256 on, the registers repeat every 32 bytes through the whole page.
    if (value <= 10) {
        log_error(reu_log, "Invalid first unused REU address %02x.", static_cast<unsigned int>(value));
        return -1;
    }
    first_unused = value;
    return 0;
}

const resource_string_t resources_string[] = {
    { "REUfilename", "", RES_EVENT_NO, nullptr, &file_name, set_file_name, nullptr },
    RESOURCE_STRING_LIST_END
};

const resource_int_t resources_int[] = {
    { "REUsize", 512, RES_EVENT_NO, 0, &size_kb, set_size, nullptr },
    { "REUfirstUnusedRegister", 11, RES_EVENT_NO, 0, &first_unused, set_first_unused, nullptr },
    { "REU", 0, RES_EVENT_STRICT, 0, &reu_enabled, set_enabled, nullptr },
    RESOURCE_INT_LIST_END
};

const cmdline_option_t cmdline_options[] = {
    { "-reu", SET_RESOURCE, 0, nullptr, nullptr, "REU", 1, USE_PARAM_STRING, USE_DESCRIPTION_STRING, 0, 0,
      nullptr, "Enable the RAM expansion unit" },
    { "+reu", SET_RESOURCE, 0, nullptr, nullptr, "REU", 0, USE_PARAM_STRING, USE_DESCRIPTION_STRING, 0, 0,
      nullptr, "Disable the RAM expansion unit" },
    { "-reuimage", SET_RESOURCE, 1, nullptr, nullptr, "REUfilename", 0, USE_PARAM_STRING,
      USE_DESCRIPTION_STRING, 0, 0, "<name>", "Specify name of REU image" },
    { "-reusize", SET_RESOURCE, 1, nullptr, nullptr, "REUsize", 0, USE_PARAM_STRING, USE_DESCRIPTION_STRING, 0,
      0, "<size in KB>", "Size of the RAM expansion unit" },
    CMDLINE_LIST_END
};

// More than the eleven registers in use: indexes 11 to 15 are saved as 0xFF and ignored when
// stored back.
constexpr int SNAP_REGS = 16;

} // namespace

int reu_enabled;

// --- life cycle -------------------------------------------------------

int reu_register_resources(void)
{
    if (resources_register_string(resources_string) < 0) {
        return -1;
    }
    return resources_register_int(resources_int);
}

int reu_register_options(void)
{
    return cmdline_register_options(cmdline_options);
}

void reu_free_resources(void)
{
    lib_free(file_name);
    file_name = nullptr;
    lib_free(image_path);
    image_path = nullptr;
}

void reu_init(void)
{
    if (reu_log == LOG_DEFAULT) {
        reu_log = log_open("REU");
    }
    // The source is added once, and only when the CPU's interrupt status exists; until then a
    // later call tries again.
    if (int_num < 0 && maincpu_int_status != nullptr) {
        int_num = interrupt_status_add_source(maincpu_int_status, "REU");
    }
}

// Gives live registers and autoload copies the same values, with interrupts disabled and both
// addresses stepping. The RAM is not touched.
void reu_reset(void)
{
    regs.status = rec.status_preset;
    regs.command = CMD_FF00_OFF;
    regs.host = 0;
    regs.reu = 0;
    regs.bank = 0;
    regs.length = 0xFFFF;
    regs.int_mask = INT_UNUSED;
    regs.control = CTRL_UNUSED;
    regs.shadow_host = 0;
    regs.shadow_reu = 0;
    regs.shadow_bank = 0;
    regs.shadow_length = 0xFFFF;
    // A transfer armed before the reset must not start at the next $FF00 store.
    armed = 0;
    set_irq(0);
}

void reu_shutdown(void)
{
    // A failed write makes remove_unit keep the RAM; the unit goes off here in any case, so the
    // RAM is released without it.
    if (reu_enabled && remove_unit() < 0) {
        ram.clear();
        ram.shrink_to_fit();
    }
    reu_enabled = 0;
}

// --- registers --------------------------------------------------------

uint8_t reu_read_without_sideeffects(uint16_t addr)
{
    switch (addr & 0x1F) {
    case 0: return regs.status;
    case 1: return regs.command;
    case 2: return static_cast<uint8_t>(regs.host);
    case 3: return static_cast<uint8_t>(regs.host >> 8);
    case 4: return static_cast<uint8_t>(regs.reu);
    case 5: return static_cast<uint8_t>(regs.reu >> 8);
    // Unused bits read as 1: bank 2 on a 512 KB unit gives 0x02 | 0xF8 = 0xFA.
    case 6: return static_cast<uint8_t>(regs.bank | rec.bank_unused);
    case 7: return static_cast<uint8_t>(regs.length);
    case 8: return static_cast<uint8_t>(regs.length >> 8);
    case 9: return static_cast<uint8_t>(regs.int_mask | INT_UNUSED);
    case 10: return static_cast<uint8_t>(regs.control | CTRL_UNUSED);
    default: return 0xFF;
    }
}

// Changes the register file only and never starts a transfer or raises an interrupt, so the
// snapshot code can use it too.
void reu_store_register(uint16_t reg, uint8_t value)
{
    auto low = [value](uint16_t shadow) { return static_cast<uint16_t>((shadow & 0xFF00) | value); };
    auto high = [value](uint16_t shadow) { return static_cast<uint16_t>((shadow & 0x00FF) | (value << 8)); };
    switch (reg & 0x1F) {
    case 1: regs.command = value; break;
    // The other half comes from the shadow, not from the live value. With a shadow of 0x4000 and a
    // transfer that has moved host to 0x4100, storing 0x20 gives 0x4020. The address and length
    // registers below work the same way.
    case 2: regs.host = regs.shadow_host = low(regs.shadow_host); break;
    case 3: regs.host = regs.shadow_host = high(regs.shadow_host); break;
    case 4: regs.reu = regs.shadow_reu = low(regs.shadow_reu); break;
    case 5: regs.reu = regs.shadow_reu = high(regs.shadow_reu); break;
    // The unused bits are stripped here so that the transfer can use bank directly in an address;
    // reads add them again.
    case 6: regs.bank = regs.shadow_bank = static_cast<uint8_t>(value & ~rec.bank_unused); break;
    case 7: regs.length = regs.shadow_length = low(regs.shadow_length); break;
    case 8: regs.length = regs.shadow_length = high(regs.shadow_length); break;
    case 9: regs.int_mask = static_cast<uint8_t>(value | INT_UNUSED); break;
    case 10: regs.control = static_cast<uint8_t>(value | CTRL_UNUSED); break;
    default: break;    // the status and the unused registers take no writes
    }
}

uint8_t reu_io2_read(uint16_t addr)
{
    const int reg = addr & 0xFF;
    if (reg >= first_unused) {
        return 0xFF;   // not answering: the dispatcher's open bus holds
    }
    c64io_source = IO_SOURCE_REU;
    // Fetched before the flags are cleared below, so the program sees the events that it
    // acknowledges with this read.
    const uint8_t value = reu_read_without_sideeffects(static_cast<uint16_t>(reg));
    if ((reg & 0x1F) == 0) {
        // The size bit survives. Clearing the pending bit and lowering the interrupt line belong
        // together.
        regs.status &= static_cast<uint8_t>(~(STATUS_INT_PENDING | STATUS_END_OF_BLOCK | STATUS_VERIFY_ERROR));
        set_irq(0);
    }
    return value;
}

// The same value as reu_io2_read but without acknowledging anything: status bits and interrupt
// line stay.
uint8_t reu_io2_peek(uint16_t addr)
{
    const int reg = addr & 0xFF;
    if (reg >= first_unused) {
        return 0xFF;
    }
    c64io_source = IO_SOURCE_REU;
    return reu_read_without_sideeffects(static_cast<uint16_t>(reg));
}

void reu_io2_store(uint16_t addr, uint8_t value)
{
    const int reg = addr & 0xFF;
    if (reg >= first_unused) {
        return;
    }
    // Comes before the in_transfer test, so a byte stored by the transfer still reaches the
    // register but has no further effect.
    reu_store_register(static_cast<uint16_t>(reg & 0x1F), value);
    if (in_transfer) {
        return;
    }
    switch (reg & 0x1F) {
    case 1:
        if ((value & CMD_EXECUTE) && reu_enabled) {
            // With the bit set the transfer has run to its end when this returns; with it clear
            // the transfer is only armed.
            reu_dma((value & CMD_FF00_OFF) ? 1 : 0);
        }
        break;
    case 9:
        // Enabling an interrupt after its event raises it at once, provided the status has not
        // been read since. With status 0x40 left by a finished block, storing 0xC0 here sets the
        // pending bit.
        if (((regs.int_mask & 0xC0) == 0xC0 && (regs.status & STATUS_END_OF_BLOCK))
            || ((regs.int_mask & 0xA0) == 0xA0 && (regs.status & STATUS_VERIFY_ERROR))) {
            regs.status |= STATUS_INT_PENDING;
            set_irq(1);
        }
        break;
    default:
        break;
    }
}

// A positive trigger starts the transfer now, 0 arms it for later, and a negative one starts it
// only if it was armed.
void reu_dma(int trigger)
{
    if (!reu_enabled || in_transfer) {
        return;
    }
    if (trigger == 0) {
        armed = 1;
        return;
    }
    if (trigger < 0 && !armed) {
        return;
    }
    // Cleared before the run, so one arming gives one transfer.
    armed = 0;
    transfer();
}

// --- snapshot ---------------------------------------------------------

namespace {

uint8_t *snapshot_ram(size_t *size)
{
    *size = ram.size();
    return ram.data();
}

// Registers go in through reu_store_register, so a saved command with its execute bit set does not
// start a transfer. The status takes no writes there and is therefore set directly, and the
// interrupt line is made to follow its pending bit.
void snapshot_apply(const uint8_t *bytes)
{
    armed = 0;
    for (int i = 1; i < SNAP_REGS; i++) {
        reu_store_register(static_cast<uint16_t>(i), bytes[i]);
    }
    regs.status = bytes[0];
    set_irq((bytes[0] & STATUS_INT_PENDING) ? 1 : 0);
}

const ramimage_snapshot_unit_t snapshot_unit = {
    "REU1764", "REU", "REUsize", &reu_log, &reu_enabled, &size_kb, size_allowed, snapshot_ram, SNAP_REGS,
};

} // namespace

int reu_write_snapshot_module(snapshot_t *s)
{
    uint8_t bytes[SNAP_REGS];
    for (int i = 0; i < SNAP_REGS; i++) {
        // Read without side effects, so saving a snapshot does not acknowledge an interrupt of the
        // running program.
        bytes[i] = reu_read_without_sideeffects(static_cast<uint16_t>(i));
    }
    return ramimage_write_snapshot_module(s, &snapshot_unit, bytes);
}

int reu_read_snapshot_module(snapshot_t *s)
{
    return ramimage_read_snapshot_module(s, &snapshot_unit, snapshot_apply);
}
