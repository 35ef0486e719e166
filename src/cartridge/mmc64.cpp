/*
 * mmc64.cpp - MMC64: an 8 KB flash BIOS at ROML and an SPI interface to a
 * memory card kept as a raw image file, read and written by byte address.
 * Registers at $DF10-$DF13; the clock port's enable register sits at $DE01
 * or $DF21, the port itself at $DE02 or $DF22.
 */
// Card images may pass 2 GB: 64-bit file offsets on 32-bit hosts as well.
#define _FILE_OFFSET_BITS 64

#include "cartridge/expansions.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/types.h>

#include "cartridge/ramimage.h"
#include "core/archdep.h"
#include "core/cmdline.h"
#include "core/lib.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/util.h"
#include "frontend/ui.h"
#include "machine/c64io.h"
#include "machine/c64mem.h"
#include "machine/machine.h"

// Collects bytes written to $DF10 into card commands, lets each command choose a card state, and
// answers later reads of $DF10 from that state, moving block data directly to and from the image
// file. The control register decides whether $8000-$9FFF shows the BIOS or the RAM below, and each
// change to it must be followed by lines_update so the memory map agrees. Enabling loads the BIOS,
// opens the card and resets the registers before the lines are claimed; disabling closes the card
// and saves a changed BIOS first. The BIOS, card, register and SPI variables are shared by nearly
// all functions here.
static_assert(sizeof(off_t) >= 8, "card offsets need 64 bits");

namespace {

constexpr size_t BIOS_SIZE = 8192;
// Also the size of the array kept in memory, so a load address survives and is written back with
// the BIOS.
constexpr size_t BIOS_FILE_MAX = BIOS_SIZE + 2;     // with a two-byte load address

// Control register ($DF11) bits.
constexpr uint8_t CTRL_BIOS_HIDDEN = 0x01;
// Chooses what $DF13 reads as: the fixed value 100 when clear, the revision number when set.
constexpr uint8_t CTRL_ID_SELECT = 0x02;
constexpr uint8_t CTRL_CLOCKPORT_DF22 = 0x08;
// Reaches the control register only while the flash jumper is set.
constexpr uint8_t CTRL_FLASH_WRITE = 0x10;
constexpr uint8_t CTRL_SPI_TRIGGER = 0x40;
// Set only by the first control write after $55, $AA went to $DF13, and cleared by $0A, $1C there
// or by a reset.
constexpr uint8_t CTRL_DISABLED = 0x80;
constexpr uint8_t CTRL_PLAIN_BITS = 0x66;           // bits 6, 5, 2, 1: kept as written

// Status register ($DF12) fields.
constexpr uint8_t STATUS_FLASH_JUMPER = 32;
constexpr uint8_t STATUS_WRITE_PROTECT = 16;
constexpr uint8_t STATUS_CARD_ABSENT = 8;
// Both bits read as set at all times, so a status with no card, no jumper and no write protection
// is 8 + 6 = 14.
constexpr uint8_t STATUS_RESET_FIELDS = 4 | 2;

// What the next access to $DF10 means. The NO_DATA and DISCARD states step through the same
// sequence as their normal counterparts, so a program that asks for a bad address still gets a
// transfer of full length, with zeros read or the written bytes dropped.
enum card_state_t {
    CARD_IDLE = 0,
    CARD_RESET_RESPONSE = 1,
    CARD_INIT_RESPONSE = 2,
    CARD_BLOCK_READ = 3,
    CARD_BLOCK_READ_NO_DATA = 4,
    CARD_BLOCK_WRITE = 5,
    CARD_BLOCK_WRITE_DISCARD = 6,
    CARD_WRITE_FINISHED = 7
};

// Progress inside one block write: bytes are skipped until the $FE token, then come the data and
// two checksum bytes, whose values are not checked.
enum write_step_t { WRITE_WAIT_TOKEN = 0, WRITE_DATA = 1, WRITE_CHECKSUM_1 = 2, WRITE_CHECKSUM_2 = 3 };

constexpr int CMD_MAX = 10;

const c64io_line_resource_t mmc64_lines = { "MMC64", 1, 0 };

// Settings.
int ro_setting;          // "MMC64_RO"
int flash_jumper;        // "MMC64_flashjumper"
int revision;            // "MMC64_revision"
int bios_write;          // "MMC64_bios_write"
char *bios_name;         // "MMC64BIOSfilename"
std::string bios_path;   // the BIOS read, absolute: written back there
char *image_name;        // "MMC64imagefilename"

// BIOS.
std::array<uint8_t, BIOS_FILE_MAX> bios{};
// 0 or 2: where the 8 KB start in bios, after a load address if the file has one.
size_t bios_offset;
// Set when a flash write alters a byte, cleared by a successful load or save.
bool bios_changed;

// Card.
FILE *card;
uint64_t card_size;
// The file could only be opened for reading. This is kept apart from ro_setting because the user
// can't switch it off.
bool card_opened_ro;

// Registers.
uint8_t control;
uint8_t last_df13;
// Good for one control write: control_store clears it whether or not that write sets bit 7.
bool unlocked;
int clockport_enabled = 1;

// SPI.
int state;
int reset_step;
// Set by command $50, and back to 512 after a card or machine reset.
uint64_t block_length = 512;
// Reads made so far in a block read, token included, or data bytes received in a block write.
uint64_t counter;
int write_step;
std::array<uint8_t, CMD_MAX> cmd{};
// Bytes gathered in cmd; 0 means that no command has started.
int cmd_len;

log_t mmc_log = LOG_DEFAULT;

// Asked when a write command arrives, not for each byte, so a change of the setting applies from
// the next block.
bool write_protected(void)
{
    return card_opened_ro || ro_setting;
}

uint8_t status(void)
{
    return static_cast<uint8_t>((flash_jumper ? STATUS_FLASH_JUMPER : 0) | (write_protected() ? STATUS_WRITE_PROTECT : 0)
                                | (card == nullptr ? STATUS_CARD_ABSENT : 0) | STATUS_RESET_FIELDS);
}

// Bits 7 and 0 must both be clear. After a reset control is 0, so the BIOS shows at once.
bool bios_visible(void)
{
    return (control & (CTRL_DISABLED | CTRL_BIOS_HIDDEN)) == 0;
}

// EXROM is asserted while the BIOS shows at ROML.
void lines_update(void)
{
    c64io_port_lines.exrom = (mmc64_enabled && bios_visible()) ? 1 : 0;
    c64mem_config_changed();
}

// Leaves the lines alone: callers run lines_update themselves when the unit is enabled.
void control_reset(void)
{
    control = 0;
    mmc64_clockport = 0xDE02;
}

// Shared by the card's own reset command and mmc64_reset. It leaves state and cmd_len to the
// caller, since the command goes on to a response while a machine reset goes to idle.
void card_reset(void)
{
    control_reset();
    block_length = 512;
    counter = 0;
    write_step = WRITE_WAIT_TOKEN;
    reset_step = 0;
    clockport_enabled = 1;
}

// 8192 bytes, or 8194 with a load address in front; nothing changes on failure.
int bios_load(void)
{
    if (bios_name == nullptr || *bios_name == '\0') {
        log_error(mmc_log, "No MMC64 BIOS image given.");
        return -1;
    }
    FILE *f = fopen(bios_name, "rb");
    if (f == nullptr) {
        log_error(mmc_log, "Cannot open MMC64 BIOS image %s.", bios_name);
        return -1;
    }
    // One byte more than the largest valid file, so a longer one gives 8195 bytes and is refused
    // instead of being cut short.
    std::array<uint8_t, BIOS_FILE_MAX + 1> buffer{};
    const size_t got = fread(buffer.data(), 1, buffer.size(), f);
    const bool failed = ferror(f) != 0;
    fclose(f);
    if (failed || (got != BIOS_SIZE && got != BIOS_FILE_MAX)) {
        log_error(mmc_log, "MMC64 BIOS image %s is not of 8192 or 8194 bytes.", bios_name);
        return -1;
    }
    std::memcpy(bios.data(), buffer.data(), BIOS_FILE_MAX);
    char *abs = nullptr;
    archdep_absolute_path(&abs, bios_name);
    bios_path = abs;
    lib_free(abs);
    // A file of 8194 bytes gives 2, one of 8192 gives 0.
    bios_offset = got - BIOS_SIZE;
    bios_changed = false;
    return 0;
}

// Success also covers having nothing to write: no byte changed, or saving is switched off. On
// failure bios_changed stays set, so a later call tries again.
int bios_save(void)
{
    if (!bios_changed || !bios_write) {
        return 0;
    }
    // Cleared first so that an old error is not reported for this save; if the failure sets no
    // errno, EIO stands in.
    errno = 0;
    // The length takes in the load address, so the file keeps the size it was loaded with.
    if (ramimage_save(bios_path.c_str(), bios.data(), bios_offset + BIOS_SIZE) < 0) {
        const int err = errno != 0 ? errno : EIO;
        log_error(mmc_log, "Writing MMC64 BIOS image %s failed.", bios_path.c_str());
        ramimage_report_failed_write("The MMC64 BIOS image", bios_path.c_str(), err);
        return -1;
    }
    log_message(mmc_log, "Writing MMC64 BIOS image %s.", bios_path.c_str());
    bios_changed = false;
    return 0;
}

// May be called with no card open; it then just clears the size and the read-only mark.
void card_close(void)
{
    if (card != nullptr) {
        fclose(card);
        card = nullptr;
    }
    card_size = 0;
    card_opened_ro = false;
}

// For update, else read-only; without a file the card is absent.
void card_open(void)
{
    card_close();
    if (image_name == nullptr || *image_name == '\0') {
        return;
    }
    card = fopen(image_name, "rb+");
    if (card == nullptr) {
        card = fopen(image_name, "rb");
        // Stays false when the second open fails too, so an absent card is not taken for a
        // read-only one.
        card_opened_ro = card != nullptr;
    }
    if (card == nullptr) {
        log_warning(mmc_log, "Cannot open MMC64 card image %s: no card.", image_name);
        return;
    }
    // Stays negative if either the seek or the position query fails, and the card is then treated
    // as absent, since card_seek can't check addresses without a size.
    off_t end = -1;
    if (fseeko(card, 0, SEEK_END) == 0) {
        end = ftello(card);
    }
    if (end < 0) {
        log_error(mmc_log, "Cannot size MMC64 card image %s: no card.", image_name);
        card_close();
        return;
    }
    card_size = static_cast<uint64_t>(end);
    if (card_opened_ro) {
        log_message(mmc_log, "MMC64 card image %s opened read-only.", image_name);
    }
}

// Only the BIOS is required: a missing card image still gives success, with the card shown as
// absent in the status register.
int images_open(void)
{
    if (bios_load() < 0) {
        return -1;
    }
    card_open();
    // Drops a transfer begun with the previous card. While the unit is still being enabled this
    // doesn't touch the lines, as mmc64_enabled is 0 until set_enabled has claimed them.
    mmc64_reset();
    return 0;
}

int images_close(void)
{
    card_close();
    return bios_save();
}

// A block inside the card, the file positioned at its start.
bool card_seek(uint64_t addr)
{
    return card != nullptr && addr <= card_size && block_length <= card_size - addr
           && fseeko(card, static_cast<off_t>(addr), SEEK_SET) == 0;
}

int set_enabled(int value, void *param)
{
    (void)param;
    const int on = value ? 1 : 0;
    if (on == mmc64_enabled) {
        return 0;
    }
    if (on) {
        // The lines are checked before files are opened and claimed only once the BIOS has loaded,
        // so a failure leaves no claim behind and only the card needs closing.
        if (c64io_line_resources_check(&mmc64_lines) < 0 || images_open() < 0
            || c64io_line_resources_claim(&mmc64_lines) < 0) {
            card_close();
            return -1;
        }
        mmc64_enabled = 1;
    } else {
        if (images_close() < 0) {
            return -1;    // the changed BIOS stays here; the user's file is as it was
        }
        c64io_line_resources_release(&mmc64_lines);
        mmc64_enabled = 0;
    }
    // Must follow the change of mmc64_enabled, which decides whether EXROM may be asserted at all.
    lines_update();
    machine_request_reset(MACHINE_RESET_MODE_HARD);
    return 0;
}

int set_read_only(int value, void *param)
{
    (void)param;
    // Write access can't be granted on a file opened for reading only, so the request is refused
    // and the setting kept.
    if (value == 0 && card_opened_ro) {
        ui_error("MMC64 card image %s is read-only.", image_name);
        return -1;
    }
    ro_setting = value ? 1 : 0;
    return 0;
}

int set_flash_jumper(int value, void *param)
{
    (void)param;
    flash_jumper = value ? 1 : 0;
    if (!flash_jumper) {
        // control_store accepts this bit only with the jumper set, so removing the jumper must
        // clear a bit already there. The BIOS stays as visible as before, hence no lines_update.
        control &= static_cast<uint8_t>(~CTRL_FLASH_WRITE);
    }
    return 0;
}

// Stores 0 or 1 in the int that the resource's last field points to, which lets two settings share
// it.
int set_flag(int value, void *param)
{
    *static_cast<int *>(param) = value ? 1 : 0;
    return 0;
}

// A name never set is null and differs even from "", so the first empty name is still stored.
bool same_name(const char *current, const char *name)
{
    return current != nullptr && strcmp(current, name) == 0;
}

int set_bios_name(const char *value, void *param)
{
    (void)param;
    const char *name = value != nullptr ? value : "";
    if (same_name(bios_name, name)) {
        return 0;
    }
    if (!mmc64_enabled) {
        return util_string_set(&bios_name, name);
    }
    // The old BIOS is saved to the path it was read from before anything is replaced; if that
    // fails, the name stays as it was.
    if (images_close() < 0) {
        return -1;
    }
    util_string_set(&bios_name, name);
    int result = 0;
    if (images_open() < 0) {
        // Without a BIOS the unit can't stay on, so it switches itself off and lines_update below
        // releases EXROM.
        c64io_line_resources_release(&mmc64_lines);
        mmc64_enabled = 0;
        result = -1;
    }
    lines_update();
    machine_request_reset(MACHINE_RESET_MODE_HARD);
    return result;
}

int set_image_name(const char *value, void *param)
{
    (void)param;
    const char *name = value != nullptr ? value : "";
    if (same_name(image_name, name)) {
        return 0;
    }
    util_string_set(&image_name, name);
    if (mmc64_enabled) {
        // A new card: the BIOS in memory, flashed or not, stays.
        card_open();
        // Puts state back to idle: a block write under way would otherwise go on with the new
        // file, or with none.
        mmc64_reset();
    }
    return 0;
}

const resource_string_t resources_string[] = {
    { "MMC64BIOSfilename", "", RES_EVENT_NO, nullptr, &bios_name, set_bios_name, nullptr },
    { "MMC64imagefilename", "", RES_EVENT_NO, nullptr, &image_name, set_image_name, nullptr },
    RESOURCE_STRING_LIST_END
};

// The switch comes last, so a settings file names the images before it.
const resource_int_t resources_int[] = {
    { "MMC64_RO", 0, RES_EVENT_NO, 0, &ro_setting, set_read_only, nullptr },
    { "MMC64_flashjumper", 0, RES_EVENT_NO, 0, &flash_jumper, set_flash_jumper, nullptr },
    { "MMC64_revision", 0, RES_EVENT_NO, 0, &revision, set_flag, &revision },
    { "MMC64_bios_write", 0, RES_EVENT_NO, 0, &bios_write, set_flag, &bios_write },
    { "MMC64", 0, RES_EVENT_STRICT, 0, &mmc64_enabled, set_enabled, nullptr },
    RESOURCE_INT_LIST_END
};

// Entries with 1 in the third field take their value from the next argument; the others set the
// number given after the resource name.
const cmdline_option_t cmdline_options[] = {
    { "-mmc64", SET_RESOURCE, 0, nullptr, nullptr, "MMC64", 1, USE_PARAM_STRING, USE_DESCRIPTION_STRING, 0, 0,
      nullptr, "Enable the MMC64 expansion" },
    { "+mmc64", SET_RESOURCE, 0, nullptr, nullptr, "MMC64", 0, USE_PARAM_STRING, USE_DESCRIPTION_STRING, 0, 0,
      nullptr, "Disable the MMC64 expansion" },
    { "-mmc64readonly", SET_RESOURCE, 0, nullptr, nullptr, "MMC64_RO", 1, USE_PARAM_STRING, USE_DESCRIPTION_STRING,
      0, 0, nullptr, "Set the MMC64 card to read-only" },
    { "-mmc64readwrite", SET_RESOURCE, 0, nullptr, nullptr, "MMC64_RO", 0, USE_PARAM_STRING, USE_DESCRIPTION_STRING,
      0, 0, nullptr, "Set the MMC64 card to read/write" },
    { "-mmc64bioswrite", SET_RESOURCE, 0, nullptr, nullptr, "MMC64_bios_write", 1, USE_PARAM_STRING,
      USE_DESCRIPTION_STRING, 0, 0, nullptr, "Save the MMC64 bios when changed" },
    { "-mmc64bios", SET_RESOURCE, 1, nullptr, nullptr, "MMC64BIOSfilename", 0, USE_PARAM_STRING,
      USE_DESCRIPTION_STRING, 0, 0, "<name>", "Specify name of MMC64 BIOS image" },
    { "-mmc64image", SET_RESOURCE, 1, nullptr, nullptr, "MMC64imagefilename", 0, USE_PARAM_STRING,
      USE_DESCRIPTION_STRING, 0, 0, "<name>", "Specify name of MMC64 image" },
    CMDLINE_LIST_END
};

// ---- SPI ----------------------------------------------------------------------

void command_execute(void)
{
    log_message(mmc_log, "Executing CMD %02x %02x %02x %02x %02x %02x %02x %02x %02x", cmd[0], cmd[1], cmd[2], cmd[3],
                cmd[4], cmd[5], cmd[6], cmd[7], cmd[8]);
    // cmd[0] is the leading $FF and cmd[1] the command, so the argument sits in bytes 2 to 5, high
    // byte first: 00 00 02 00 gives byte address 512.
    const uint32_t arg = static_cast<uint32_t>(cmd[2]) << 24 | static_cast<uint32_t>(cmd[3]) << 16
                         | static_cast<uint32_t>(cmd[4]) << 8 | cmd[5];
    switch (cmd[1]) {
    case 0x40:
        log_message(mmc_log, "CMD Reset received");
        card_reset();
        // card_reset cleared control, which can bring the BIOS back to ROML.
        lines_update();
        state = CARD_RESET_RESPONSE;
        break;
    case 0x41:
        log_message(mmc_log, "CMD Init received");
        state = CARD_INIT_RESPONSE;
        break;
    case 0x4C:
        log_message(mmc_log, "CMD Stop received");
        state = CARD_IDLE;
        break;
    case 0x50:
        log_message(mmc_log, "CMD Set Block Size received");
        block_length = arg;
        state = CARD_IDLE;
        break;
    case 0x51:
        log_message(mmc_log, "CMD Block Read received");
        counter = 0;
        // Assumed until the seek succeeds, so an absent card or a block that passes the end reads
        // as zeros.
        state = CARD_BLOCK_READ_NO_DATA;
        if (card != nullptr) {
            log_message(mmc_log, "Address: %08x", arg);
            if (card_seek(arg)) {
                state = CARD_BLOCK_READ;
            }
        }
        break;
    case 0x58:
        log_message(mmc_log, "CMD Block Write received");
        write_step = WRITE_WAIT_TOKEN;
        state = CARD_BLOCK_WRITE_DISCARD;
        // Zero-length blocks are discarded because block_write_store tests the count after
        // storing, so one byte would still reach the file.
        if (card != nullptr && block_length != 0) {
            log_message(mmc_log, "Address: %08x", arg);
            if (card_seek(arg) && !write_protected()) {
                state = CARD_BLOCK_WRITE;
            }
        }
        break;
    default:
        break;
    }
    // The next command must again begin with $FF. An unknown command also ends here, with state
    // unchanged.
    cmd_len = 0;
}

// Takes all bytes written to $DF10 while a write is active, so no command is recognised until the
// second checksum byte ends it.
void block_write_store(uint8_t value)
{
    switch (write_step) {
    case WRITE_WAIT_TOKEN:
        if (value == 0xFE) {
            write_step = WRITE_DATA;
            counter = 0;
        }
        break;
    case WRITE_DATA:
        if (state == CARD_BLOCK_WRITE) {
            fputc(value, card);
        }
        if (++counter >= block_length) {
            if (state == CARD_BLOCK_WRITE) {
                // Pushes the finished block out of the stdio buffer.
                fflush(card);
            }
            write_step = WRITE_CHECKSUM_1;
        }
        break;
    case WRITE_CHECKSUM_1:
        write_step = WRITE_CHECKSUM_2;
        break;
    default:
        state = CARD_WRITE_FINISHED;
        break;
    }
}

void data_store(uint8_t value)
{
    if (state == CARD_BLOCK_WRITE || state == CARD_BLOCK_WRITE_DISCARD) {
        block_write_store(value);
        return;
    }
    // Commands start with $FF; a run of $FF (the program clocking the bus) keeps restarting.
    if (cmd_len == 0) {
        if (value == 0xFF) {
            cmd[cmd_len++] = value;
        }
        return;
    }
    // Keeps a second $FF from becoming the command byte.
    if (cmd_len == 1 && value == 0xFF) {
        return;
    }
    cmd[cmd_len++] = value;
    // Commands run at ten bytes, but $50 already at nine.
    if ((cmd_len == 9 && cmd[1] == 0x50) || cmd_len == CMD_MAX) {
        command_execute();
    }
}

// Gives 0 instead of a failure when there is no data to read or the file ends early, so the
// sequence in block_read keeps its length.
uint8_t card_byte(void)
{
    if (state != CARD_BLOCK_READ || card == nullptr) {
        return 0;
    }
    const int c = fgetc(card);
    return c == EOF ? 0 : static_cast<uint8_t>(c);
}

// The data token, the block's bytes, then the checksum bytes; in trigger
// mode (control bit 6) every byte comes one read later.
uint8_t block_read(void)
{
    const uint64_t lead = (control & CTRL_SPI_TRIGGER) ? 2 : 1;
    const uint64_t last = lead + block_length + ((control & CTRL_SPI_TRIGGER) ? 3 : 2);
    // The trigger bit or the block length may change during a read: the
    // transfer then stays at the new end of its sequence.
    if (counter < last) {
        counter++;
    } else {
        counter = last;
    }
    if (counter <= lead) {
        return 0xFE;
    }
    if (counter <= lead + block_length) {
        return card_byte();
    }
    static constexpr uint8_t trailer[] = { 0, 1, 0 };
    // The index runs from 0 to 1 in plain mode and from 0 to 2 in trigger mode, because counter
    // never passes last.
    return trailer[counter - lead - block_length - 1];
}

uint8_t data_read(void)
{
    switch (state) {
    case CARD_RESET_RESPONSE: {
        static constexpr uint8_t response[] = { 0, 1, 1, 0, 1, 1 };
        log_message(mmc_log, "Card Reset Response!");
        log_message(mmc_log, "Reset %d", reset_step);
        const uint8_t value = response[reset_step];
        // Further reads start the six bytes again, until another command changes the state.
        reset_step = (reset_step + 1) % 6;
        return value;
    }
    case CARD_INIT_RESPONSE:
        log_message(mmc_log, "SPI Card Init Response!");
        return 0;
    case CARD_BLOCK_READ:
    case CARD_BLOCK_READ_NO_DATA:
        return block_read();
    case CARD_WRITE_FINISHED:
        // The $FF is given once; after it the card reads as 0.
        state = CARD_IDLE;
        return 0xFF;
    default:
        return 0;
    }
}

// What data_read gives next, with the card's state and file left alone.
uint8_t data_peek(void)
{
    switch (state) {
    case CARD_RESET_RESPONSE: {
        static constexpr uint8_t response[] = { 0, 1, 1, 0, 1, 1 };
        return response[reset_step];
    }
    case CARD_BLOCK_READ:
    case CARD_BLOCK_READ_NO_DATA: {
        const uint64_t lead = (control & CTRL_SPI_TRIGGER) ? 2 : 1;
        const uint64_t last = lead + block_length + ((control & CTRL_SPI_TRIGGER) ? 3 : 2);
        // The position the next real read would move to, worked out without storing it.
        const uint64_t next = counter < last ? counter + 1 : last;
        if (next <= lead) {
            return 0xFE;
        }
        if (next <= lead + block_length) {
            if (state != CARD_BLOCK_READ || card == nullptr) {
                return 0;
            }
            const long at = ftell(card);
            const int c = fgetc(card);
            if (at >= 0) {
                fseek(card, at, SEEK_SET);
            }
            return c == EOF ? 0 : static_cast<uint8_t>(c);
        }
        static constexpr uint8_t trailer[] = { 0, 1, 0 };
        return trailer[next - lead - block_length - 1];
    }
    case CARD_WRITE_FINISHED:
        return 0xFF;
    default:
        return 0;
    }
}

// Called only while bit 7 is clear. Without the jumper and the unlock, $9B is stored as $0B: bits
// 7 and 4 are dropped, the BIOS is hidden and the clock port moves to $DF22.
void control_store(uint8_t value)
{
    if (unlocked && (value & CTRL_DISABLED)) {
        log_message(mmc_log, "disabling MMC64");
        control |= CTRL_DISABLED;
    }
    unlocked = false;
    uint8_t kept = static_cast<uint8_t>(value & (CTRL_PLAIN_BITS | CTRL_CLOCKPORT_DF22 | CTRL_BIOS_HIDDEN));
    if (flash_jumper) {
        kept |= value & CTRL_FLASH_WRITE;
    }
    // Bit 7 comes from control and not from value, so a write that was not unlocked can't set it.
    control = static_cast<uint8_t>((control & CTRL_DISABLED) | kept);
    mmc64_clockport = (control & CTRL_CLOCKPORT_DF22) ? 0xDF22 : 0xDE02;
    lines_update();
}

// Watches for two pairs of successive writes. last_df13 takes each value, so a byte in between
// breaks a pair.
void unlock_store(uint8_t value)
{
    if (last_df13 == 0x55 && value == 0xAA) {
        log_message(mmc_log, "bit 7 unlocked");
        unlocked = true;
    }
    if (last_df13 == 0x0A && value == 0x1C) {
        control &= static_cast<uint8_t>(~CTRL_DISABLED);
        lines_update();
    }
    last_df13 = value;
}

// RAM expansions replace the computer's RAM, so the first enabled one answers, in the same order
// as in ram_below_store.
uint8_t ram_below_read(uint16_t addr)
{
    if (plus60k_enabled) {
        return plus60k_ram_read(addr);
    }
    if (plus256k_enabled) {
        return plus256k_ram_read(addr);
    }
    if (c64_256k_enabled) {
        return c64_256k_seg2_read(addr);
    }
    return c64mem_ram_read(addr);
}

void ram_below_store(uint16_t addr, uint8_t value)
{
    if (plus60k_enabled) {
        plus60k_ram_store(addr, value);
    } else if (plus256k_enabled) {
        plus256k_ram_store(addr, value);
    } else if (c64_256k_enabled) {
        c64_256k_seg2_store(addr, value);
    } else {
        c64mem_ram_store(addr, value);
    }
}

} // namespace

int mmc64_enabled;
int mmc64_clockport = 0xDE02;

int mmc64_register_resources(void)
{
    if (resources_register_string(resources_string) < 0) {
        return -1;
    }
    return resources_register_int(resources_int);
}

int mmc64_register_options(void)
{
    return cmdline_register_options(cmdline_options);
}

void mmc64_free_resources(void)
{
    lib_free(bios_name);
    bios_name = nullptr;
    lib_free(image_name);
    image_name = nullptr;
}

void mmc64_init(void)
{
    // Opens the log once, even if this is called again.
    if (mmc_log == LOG_DEFAULT) {
        mmc_log = log_open("MMC64");
    }
}

// Also ends a half-received command and forgets an unlock. The BIOS contents, the open card and
// the user's settings stay.
void mmc64_reset(void)
{
    card_reset();
    state = CARD_IDLE;
    cmd_len = 0;
    unlocked = false;
    last_df13 = 0;
    if (mmc64_enabled) {
        lines_update();
    }
}

void mmc64_init_config(void)
{
    control_reset();
    if (mmc64_enabled) {
        lines_update();
    }
}

void mmc64_shutdown(void)
{
    if (mmc64_enabled) {
        images_close();
        c64io_line_resources_release(&mmc64_lines);
        mmc64_enabled = 0;
    }
    // Does nothing more if images_close has already closed the file.
    card_close();
}

int mmc64_clockport_enabled(void)
{
    return clockport_enabled;
}

uint8_t mmc64_spi_read(uint16_t addr)
{
    c64io_source = IO_SOURCE_MMC64;
    switch (addr & 3) {
    case 0:
        return data_read();
    case 1:
        return control;
    case 2:
        return status();
    default:
        if (!(control & CTRL_ID_SELECT)) {
            return 100;
        }
        return revision ? 2 : 1;
    }
}

// For reads that must not disturb the card: only $DF10 has side effects, so only it needs its own
// path.
uint8_t mmc64_spi_peek(uint16_t addr)
{
    if ((addr & 3) == 0) {
        c64io_source = IO_SOURCE_MMC64;
        return data_peek();
    }
    return mmc64_spi_read(addr);   // control, status and id only look
}

// While bit 7 is set, data and control writes are ignored but $DF13 still listens, as its $0A, $1C
// pair is how a program switches the unit back on. Writes to $DF12 have no effect.
void mmc64_spi_store(uint16_t addr, uint8_t value)
{
    switch (addr & 3) {
    case 0:
        if (!(control & CTRL_DISABLED)) {
            data_store(value);
        }
        break;
    case 1:
        if (!(control & CTRL_DISABLED)) {
            control_store(value);
        }
        break;
    case 3:
        unlock_store(value);
        break;
    default:
        break;
    }
}

void mmc64_clockport_enable_store(uint8_t value)
{
    clockport_enabled = value & 1;
}

uint8_t mmc64_roml_read(uint16_t addr)
{
    if (bios_visible()) {
        return bios[bios_offset + (addr & 0x1FFFu)];
    }
    return ram_below_read(addr);
}

// Flashing needs the BIOS visible, the jumper and control bit 4 together. Such a write doesn't
// reach the RAM below; all others do.
void mmc64_roml_store(uint16_t addr, uint8_t value)
{
    if (bios_visible() && flash_jumper && (control & CTRL_FLASH_WRITE)) {
        uint8_t &cell = bios[bios_offset + (addr & 0x1FFFu)];
        // Rewriting the same value doesn't count as a change, so it causes no save.
        if (cell != value) {
            cell = value;
            bios_changed = true;
        }
        return;
    }
    ram_below_store(addr, value);
}
