/*
 * ide64.cpp - the IDE64 interface: 64 KB of ROM in four 16 KB banks and
 * 32 KB of RAM, an ATA task file behind a 16-bit data latch serving a raw
 * disk image of 512-byte sectors (CHS or LBA), a serial real-time clock
 * with 31 bytes of battery RAM, and the mode, bank and kill registers, all
 * in I/O-1.
 *
 * The clock's battery RAM is kept in the "IDE64Config" setting as text: byte
 * n is characters 2n and 2n+1, "@" plus a nibble each, high nibble first.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "cartridge/boards.h"
#include "cartridge/cartridge.h"
#include "core/cmdline.h"
#include "core/lib.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/util.h"
#include "machine/c64io.h"
#include "video/vicii.h"

namespace {

// Guest accesses to the I/O-1 page drive a small disk controller, a bit-serial clock and the
// cartridge's memory map, whose state sits in the single static object ide. Disk data passes
// through a 16-bit latch: touching a task file address moves a value between the latch and a
// register or the sector buffer, and $DE30/$DE31 give the CPU the two halves. A command checks its
// target against the identify block, then the data port walks the buffer sector by sector. The
// image is opened when the cartridge is loaded or, during start-up, once the machine reports
// ready.
constexpr int SECTOR_SIZE = 512;
constexpr int MAX_CYLINDERS = 1024;
constexpr int MAX_HEADS = 16;
constexpr int MAX_SECTORS = 63;
constexpr int CONFIG_CHARS = 64;
constexpr int CLOCK_RAM_BYTES = 31;
constexpr unsigned int SECTOR_BUFFER = 0x200;   // in the RAM, out of the CPU's reach

// Status bits.
enum : uint8_t { ST_ERR = 0x01, ST_DRQ = 0x08, ST_DSC = 0x10, ST_DRDY = 0x40 };
// Error register values.
enum : uint8_t { ERR_AFTER_RESET = 0x01, ERR_ABORTED = 0x04, ERR_NOT_FOUND = 0x10, ERR_IMAGE = 0x44 };
enum { CMD_IDLE = 0, CMD_READ = 0x20, CMD_WRITE = 0x30, CMD_IDENTIFY = 0xEC };
enum { MODE_8K = 0, MODE_16K = 1, MODE_OFF = 2, MODE_ULTIMAX = 3 };

// Settings.
char *image_name;
bool machine_ready;        // the start-up read every option: attaches open the image at once
bool image_deferred;       // attached before that: the image is opened when it is
int cylinders = 256;
int heads = 4;
int sectors = 16;
int autodetect = 1;
char *config_value;                  // CONFIG_CHARS characters, the clock's battery RAM
char config_buffer[CONFIG_CHARS + 1];

struct task_file_t {
    // A read of $DE20-$DE2F fills the latch for $DE30/$DE31 to hand out. A store to a task file
    // register takes its value from the latch and ignores the byte the CPU wrote.
    uint16_t latch;
    uint8_t error;                   // read; features when written
    uint8_t features;
    uint8_t sector_count;
    uint8_t sector_number;
    uint8_t cylinder_low;
    uint8_t cylinder_high;
    uint8_t drive_head;
    uint8_t status;
    uint8_t control;
    int command;                     // CMD_*
    int pos;                         // byte in the sector buffer
    int sectors_left;
    uint64_t lba;                    // the sector in the buffer
};

struct rtc_t {
    // Below 8 a command byte is arriving, from 8 up a data byte is under way. At 17 no further
    // byte is loaded or stored until a store to $DEFB switches the clock on afresh and sets 0.
    int bits;                        // 0-17
    uint8_t shift;
    uint8_t command;
    int address;                     // 0-30
    int burst;
};

struct ide64_t {
    int fd = -1;
    int read_only;
    task_file_t tf;
    // More than the answer to the identify command: words 54 to 58 are the current geometry and
    // capacity that seek() and next_sector() work with.
    uint16_t identify[256];
    int bank;
    int mode;
    // Bit 0 hides everything from $DE5F up, bit 1 switches the clock on.
    uint8_t kill;
    rtc_t clk;
} ide;

// Null means the host's time().
time_t (*clock_source)(void);

uint8_t *sector_buffer(void)
{
    return cart_state.export_ram + SECTOR_BUFFER;
}

uint8_t *clock_regs(void)
{
    return cart_state.export_ram;
}

// ---- identify block ---------------------------------------------------------

void put_text(int word, int words, const char *text)
{
    // Two characters a word, the first in the high byte, blank-padded.
    const size_t n = strlen(text);
    // An even i fills a high byte, an odd one a low byte: "1.0" in four words becomes 0x312E,
    // 0x3020, 0x2020, 0x2020. Text longer than the field is cut.
    for (int i = 0; i < words * 2; i++) {
        const uint8_t c = static_cast<size_t>(i) < n ? static_cast<uint8_t>(text[i]) : ' ';
        uint16_t &w = ide.identify[word + i / 2];
        w = (i & 1) ? static_cast<uint16_t>((w & 0xFF00) | c) : static_cast<uint16_t>((w & 0x00FF) | c << 8);
    }
}

// Sectors in the current geometry. Command 0x91 may lower this, and seek() and next_sector()
// refuse sectors at or above it.
inline uint32_t capacity(void)
{
    return static_cast<uint32_t>(ide.identify[57] | ide.identify[58] << 16);
}

// Command 0x91 leaves this total alone, so each new geometry is measured against the whole disk
// and not against an earlier, smaller choice.
inline uint32_t addressable(void)
{
    return static_cast<uint32_t>(ide.identify[60] | ide.identify[61] << 16);
}

// The low half goes first: 0x12345 is stored as 0x2345, 0x0001.
void set_words32(int word, uint32_t v)
{
    ide.identify[word] = static_cast<uint16_t>(v);
    ide.identify[word + 1] = static_cast<uint16_t>(v >> 16);
}

// The whole geometry: default and current, capacity and addressable.
void identify_geometry(int c, int h, int s, uint32_t total)
{
    // Words 1, 3 and 6 are the default geometry, 54 to 56 the current one. Command 0x91 changes
    // only current values.
    ide.identify[1] = static_cast<uint16_t>(c);
    ide.identify[3] = static_cast<uint16_t>(h);
    ide.identify[6] = static_cast<uint16_t>(s);
    ide.identify[54] = static_cast<uint16_t>(c);
    ide.identify[55] = static_cast<uint16_t>(h);
    ide.identify[56] = static_cast<uint16_t>(s);
    set_words32(57, total);
    set_words32(60, total);
}

// Rebuilds the block from the settings, dropping what an earlier disk or command 0x91 left in it.
// It has to run before detect_geometry(), which replaces nothing but the geometry words. At the
// settings' limits the product is 1024 * 16 * 63 = 1032192, well inside an int.
void identify_init(void)
{
    memset(ide.identify, 0, sizeof(ide.identify));
    ide.identify[0] = 0x0040;
    put_text(10, 10, "TELK0000000000000001");
    put_text(23, 4, "1.0");
    put_text(27, 20, "TELK IDE64 DISK IMAGE");
    ide.identify[47] = 0x0001;
    ide.identify[49] = 0x0200;
    ide.identify[53] = 0x0001;
    ide.identify[59] = 0x0101;
    identify_geometry(cylinders, heads, sectors, static_cast<uint32_t>(cylinders * heads * sectors));
}

// ---- the image ------------------------------------------------------------------

int read_sector(uint64_t lba)
{
    if (ide.fd < 0) {
        return -1;
    }
    // A short read counts as a failure too, so a sector that lies past the end of the image is an
    // error and not a partly old buffer served as data.
    const ssize_t n = pread(ide.fd, sector_buffer(), SECTOR_SIZE, static_cast<off_t>(lba * SECTOR_SIZE));
    return n == SECTOR_SIZE ? 0 : -1;
}

int write_sector(uint64_t lba)
{
    // Read-only images are refused here, so the guest learns of it only after sending a full
    // sector.
    if (ide.fd < 0 || ide.read_only) {
        return -1;
    }
    const ssize_t n = pwrite(ide.fd, sector_buffer(), SECTOR_SIZE, static_cast<off_t>(lba * SECTOR_SIZE));
    return n == SECTOR_SIZE ? 0 : -1;
}

void close_image(void)
{
    if (ide.fd >= 0) {
        close(ide.fd);
        // -1 is the mark for "no disk" that run_command() and the sector functions test.
        ide.fd = -1;
    }
    ide.read_only = 0;
}

// An image the user keeps is never replaced: one that exists but cannot be
// written is used read-only, a new one is made only where none exists.
void open_image(void)
{
    close_image();
    const char *name = image_name != nullptr ? image_name : "";
    if (*name == '\0') {
        log_message(LOG_DEFAULT, "IDE64: Cannot use image file `%s'. NO DRIVE EMULATION!", name);
        return;
    }
    // O_NONBLOCK keeps the open from hanging on something like a FIFO before its type has been
    // checked.
    int fd = open(name, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        // O_EXCL makes this fail if a file of that name has appeared since the first try. The new
        // image is empty; writes extend it, and reads past its end fail until then.
        fd = open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } else if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ide.read_only = fd >= 0;
    }
    struct stat st;
    // Only regular files and block devices can serve as a disk, so directories, pipes and
    // terminals are turned away.
    if (fd >= 0 && (fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)))) {
        close(fd);
        fd = -1;
    }
    if (fd < 0) {
        ide.read_only = 0;
        log_message(LOG_DEFAULT, "IDE64: Cannot use image file `%s'. NO DRIVE EMULATION!", name);
        return;
    }
    // The type is known to be suitable now, so the descriptor goes back to ordinary blocking
    // transfers.
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) {
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    ide.fd = fd;
    if (ide.read_only) {
        log_message(LOG_DEFAULT, "IDE64: Using imagefile `%s' read-only: writes are refused.", name);
    } else {
        log_message(LOG_DEFAULT, "IDE64: Using imagefile `%s'.", name);
    }
}

inline int clamp(int v, int high)
{
    return v < 0 ? 0 : v > high ? high : v;
}

// Geometry from the first bytes of a formatted image, held to what the
// settings allow.
void detect_geometry(void)
{
    // Needs an open image and a fresh identify_init(): each early return for an unreadable or
    // unformatted image leaves the geometry from there in force.
    uint8_t b[24];
    if (pread(ide.fd, b, sizeof(b), 0) != static_cast<ssize_t>(sizeof(b))) {
        log_message(LOG_DEFAULT, "IDE64: Couldn't read disk geometry from image, using default 8 MiB.");
        return;
    }
    int c, h, s;
    uint32_t total;
    if (memcmp(b, "C64-IDE V", 9) == 0) {
        // Cylinders and heads are stored less one, cylinders with the high byte first; sectors are
        // stored as they are. Bytes 0x00, 0xFF, 0x03, 0x10 give 256/4/16, or 16384 sectors.
        c = (b[16] << 8 | b[17]) + 1;
        h = (b[18] & 15) + 1;
        s = b[19];
    } else if (memcmp(b + 8, "C64 CFS V", 9) == 0) {
        if (b[4] & 0x40) {
            // A 28-bit sector count, high nibble first. The disk has no real cylinders or heads,
            // so the geometry becomes 1/1/1 while the total alone describes its size.
            total = static_cast<uint32_t>((b[4] & 15) << 24 | b[5] << 16 | b[6] << 8 | b[7]);
            cylinders = heads = sectors = 1;
            identify_geometry(1, 1, 1, total);
            log_message(LOG_DEFAULT, "IDE64: LBA geometry, %lu sectors total.", static_cast<unsigned long>(total));
            return;
        }
        c = (b[5] << 8 | b[6]) + 1;
        h = (b[4] & 15) + 1;
        s = b[7];
    } else {
        log_message(LOG_DEFAULT, "IDE64: Disk is not formatted, using default 8 MiB.");
        return;
    }
    // These are the settings' own variables, so what was detected replaces the configured values.
    // A sector byte of 0 gives a capacity of 0, and seek() then finds no sector at all.
    cylinders = clamp(c, MAX_CYLINDERS);
    heads = clamp(h, MAX_HEADS);
    sectors = clamp(s, MAX_SECTORS);
    total = static_cast<uint32_t>(cylinders * heads * sectors);
    identify_geometry(cylinders, heads, sectors, total);
    log_message(LOG_DEFAULT, "IDE64: using %i/%i/%i CHS geometry, %lu sectors total.", cylinders, heads, sectors,
                static_cast<unsigned long>(total));
}

// ---- task file --------------------------------------------------------------------

void software_reset(void)
{
    // Puts back the registers and drops any transfer; a partly filled write sector never reaches
    // the image. The latch, the control register and the identify block keep their contents,
    // including a geometry set by command 0x91.
    task_file_t &t = ide.tf;
    t.error = ERR_AFTER_RESET;
    t.sector_count = 1;
    t.sector_number = 1;
    t.cylinder_low = 0;
    t.cylinder_high = 0;
    t.drive_head = 0;
    t.status = ST_DRDY | ST_DSC;
    t.command = CMD_IDLE;
    t.pos = SECTOR_SIZE - 2;
    t.sectors_left = 0;
}

// The mask 0x57 drops DRQ, so the guest stops moving data, and the idle command makes the data
// port ignore it if it goes on. The latch is left alone.
void abort_command(uint8_t error)
{
    task_file_t &t = ide.tf;
    t.error = error;
    t.status = static_cast<uint8_t>((t.status & 0x57) | ST_DRDY | ST_ERR);
    t.pos = SECTOR_SIZE - 2;
    t.command = CMD_IDLE;
}

// The sector the task file names, or -1 when there is none such.
int64_t seek(void)
{
    const task_file_t &t = ide.tf;
    // Bit 6 of the drive/head register selects a 28-bit sector number, spread from the low nibble
    // of that register down to the sector register.
    if (t.drive_head & 0x40) {
        const uint64_t lba = static_cast<uint64_t>(t.drive_head & 15) << 24 | t.cylinder_high << 16
                             | t.cylinder_low << 8 | t.sector_number;
        return lba < capacity() ? static_cast<int64_t>(lba) : -1;
    }
    const int cur_heads = ide.identify[55];
    const int cur_sectors = ide.identify[56];
    const int cylinder = t.cylinder_high << 8 | t.cylinder_low;
    const int head = t.drive_head & 15;
    // Sector numbers start at 1 while cylinders and heads start at 0, hence the separate test for
    // 0.
    if (t.sector_number == 0 || t.sector_number > cur_sectors || head >= cur_heads || cylinder >= ide.identify[54]) {
        return -1;
    }
    // With 4 heads and 16 sectors, cylinder 2, head 1, sector 3 is 2 + 16 * (1 + 4 * 2) = 146.
    return t.sector_number - 1 + static_cast<int64_t>(cur_sectors) * (head + static_cast<int64_t>(cur_heads) * cylinder);
}

// A count register of 0 asks for the maximum of 256 sectors.
inline int sector_count(void)
{
    return ide.tf.sector_count == 0 ? 256 : ide.tf.sector_count;
}

// Called once the sector is known to exist and, for a read, already sits in the buffer: DRQ tells
// the guest that it may start at once. From here on lba and sectors_left carry the transfer, so
// register changes in the middle of it have no effect.
void start_transfer(int command, uint64_t lba)
{
    task_file_t &t = ide.tf;
    t.lba = lba;
    t.pos = 0;
    t.status |= ST_DRQ;
    t.sectors_left = sector_count();
    t.command = command;
}

void run_command(uint8_t command)
{
    task_file_t &t = ide.tf;
    // The command is dropped without touching status or error.
    if ((t.drive_head & 0x10) || ide.fd < 0) {
        return;   // no second device, no disk
    }
    switch (command) {
    case 0x20:
    case 0x21: {
        // The mask 0x56 clears the DRQ and error bits left by the previous command.
        t.status = static_cast<uint8_t>((t.status & 0x56) | ST_DRDY);
        const int64_t lba = seek();
        if (lba < 0) {
            abort_command(ERR_NOT_FOUND);
        } else if (read_sector(static_cast<uint64_t>(lba)) < 0) {
            abort_command(ERR_IMAGE);
        } else {
            start_transfer(CMD_READ, static_cast<uint64_t>(lba));
        }
        break;
    }
    // Nothing is read beforehand, since the guest fills the whole buffer before data_write()
    // stores it.
    case 0x30:
    case 0x31: {
        t.status = static_cast<uint8_t>((t.status & 0x56) | ST_DRDY);
        const int64_t lba = seek();
        if (lba < 0) {
            abort_command(ERR_NOT_FOUND);
        } else {
            start_transfer(CMD_WRITE, static_cast<uint64_t>(lba));
        }
        break;
    }
    case 0x91: {
        t.status = static_cast<uint8_t>((t.status & 0x56) | ST_DRDY);
        // The head register holds the highest head number, so 3 means 4 heads. The count register
        // gives sectors per track, and here 0 is not 256: it makes the total 0 and the command is
        // aborted.
        const uint32_t h = (t.drive_head & 15u) + 1;
        const uint32_t s = t.sector_count;
        const uint64_t total = static_cast<uint64_t>(h) * ide.identify[54] * s;
        // On a disk of 256/4/16, 8 heads with 8 sectors give 16384 and just fit, while 8 with 16
        // give 32768 and are refused. The cylinder count stays as it is.
        if (total == 0 || total > addressable()) {
            abort_command(ERR_ABORTED);
            break;
        }
        ide.identify[55] = static_cast<uint16_t>(h);
        ide.identify[56] = static_cast<uint16_t>(s);
        set_words32(57, static_cast<uint32_t>(total));
        break;
    }
    case CMD_IDENTIFY:
        t.status = static_cast<uint8_t>((t.status & 0x5E) | ST_DRDY | ST_DRQ);
        // Low byte first, the order in which data_read() puts the words together again.
        for (int i = 0; i < 256; i++) {
            sector_buffer()[2 * i] = static_cast<uint8_t>(ide.identify[i]);
            sector_buffer()[2 * i + 1] = static_cast<uint8_t>(ide.identify[i] >> 8);
        }
        t.pos = 0;
        // With one sector left next_sector() ends the transfer before it looks at lba, which this
        // command does not set.
        t.sectors_left = 1;
        t.command = CMD_IDENTIFY;
        break;
    default:
        abort_command(ERR_ABORTED);
        break;
    }
}

// A sector is done: true when another follows (its number in lba), false
// when the transfer ended or the next sector does not exist.
bool next_sector(void)
{
    task_file_t &t = ide.tf;
    // A count of 3 returns true twice. The last sector ends the transfer here without the capacity
    // check, as nothing follows it.
    if (--t.sectors_left <= 0) {
        t.command = CMD_IDLE;
        t.status &= static_cast<uint8_t>(~ST_DRQ);
        return false;
    }
    t.lba++;
    if (t.lba >= capacity()) {
        abort_command(ERR_NOT_FOUND);
        return false;
    }
    return true;
}

void data_read(void)
{
    task_file_t &t = ide.tf;
    // With no read in progress the latch picks up the byte the VIC-II has on the bus.
    if (t.command != CMD_READ && t.command != CMD_IDENTIFY) {
        t.latch = vicii_read_phi1();
        return;
    }
    const uint8_t *buf = sector_buffer();
    t.latch = static_cast<uint16_t>(buf[t.pos] | buf[t.pos + 1] << 8);
    if (t.pos < SECTOR_SIZE - 2) {
        // The last word is in the latch before the next sector overwrites the buffer, so it still
        // reaches the guest even if that read fails.
        t.pos += 2;
    } else if (next_sector()) {
        if (read_sector(t.lba) < 0) {
            abort_command(ERR_IMAGE);
            return;
        }
        t.pos = 0;
        t.status |= ST_DRQ;
    }
}

void data_write(void)
{
    task_file_t &t = ide.tf;
    // Without a write in progress the store has no effect.
    if (t.command != CMD_WRITE) {
        return;
    }
    uint8_t *buf = sector_buffer();
    buf[t.pos] = static_cast<uint8_t>(t.latch);
    buf[t.pos + 1] = static_cast<uint8_t>(t.latch >> 8);
    // Each store takes two bytes, and the 256th brings the position to 512, the moment the sector
    // goes to the image. An incomplete sector is never written.
    t.pos += 2;
    if (t.pos < SECTOR_SIZE) {
        return;
    }
    // A failure ends the whole command; sectors already written stay written.
    if (write_sector(t.lba) < 0) {
        abort_command(ERR_IMAGE);
        return;
    }
    if (next_sector()) {
        t.pos = 0;
        t.status |= ST_DRQ;
    }
}

// ---- real-time clock -------------------------------------------------------------

inline uint8_t bcd(int v)
{
    // Each full ten adds 6 to skip the codes A to F: 59 becomes 59 + 30 = 89, which is 0x59. Good
    // for 0 to 99.
    return static_cast<uint8_t>(v + (v / 10) * 6);
}

// Copies the host's local time into clock registers 0 to 6, which live at the start of the
// cartridge RAM. If the time cannot be converted the old values stay.
void clock_refresh(void)
{
    const time_t now = clock_source != nullptr ? clock_source() : time(nullptr);
    struct tm tm;
    if (localtime_r(&now, &tm) == nullptr) {
        return;
    }
    uint8_t *r = clock_regs();
    r[0] = bcd(tm.tm_sec);
    r[1] = bcd(tm.tm_min);
    r[2] = bcd(tm.tm_hour);
    r[3] = bcd(tm.tm_mday);
    r[4] = bcd(tm.tm_mon + 1);
    // Weekdays count from 1 here, with Sunday as 1.
    r[5] = static_cast<uint8_t>(tm.tm_wday + 1);
    r[6] = bcd(tm.tm_year % 100);
}

inline bool ram_command(void)
{
    return (ide.clk.command & 0x40) != 0;
}

// The battery RAM's text before "IDE64Config" was first assigned: all "@".
void config_ready(void)
{
    // A zero first character marks a buffer never filled, since both writers leave it holding 64
    // characters.
    if (config_buffer[0] == '\0') {
        memset(config_buffer, '@', CONFIG_CHARS);
        config_buffer[CONFIG_CHARS] = '\0';
    }
}

// "JE" reads as 0xA5: J is 10 above "@" and E is 5. Only the low four bits of the difference
// count, so odd characters in the setting still yield a nibble.
uint8_t clock_ram_read(int n)
{
    config_ready();
    const int hi = (config_buffer[2 * n] - '@') & 15;
    const int lo = (config_buffer[2 * n + 1] - '@') & 15;
    return static_cast<uint8_t>(hi << 4 | lo);
}

// n must be 0 to 30. The setting's string is replaced with each byte, so it always matches the
// buffer.
void clock_ram_write(int n, uint8_t value)
{
    config_ready();
    config_buffer[2 * n] = static_cast<char>('@' + (value >> 4));
    config_buffer[2 * n + 1] = static_cast<char>('@' + (value & 15));
    util_string_set(&config_value, config_buffer);
}

void clock_next_address(void)
{
    if (ide.clk.burst) {
        // Bursts wrap round, after 31 bytes in the battery RAM and after 32 in the registers. A
        // single access keeps its address and repeats the same byte.
        ide.clk.address = (ide.clk.address + 1) % (ram_command() ? CLOCK_RAM_BYTES : 32);
    }
}

// Each read gives the next bit in bit 0, lowest first. With the clock off the line reads as 1.
uint8_t clock_read(void)
{
    rtc_t &c = ide.clk;
    if (!(ide.kill & 2)) {
        return 1;
    }
    if (c.bits <= 16) {
        c.bits++;
        // A read command leaves the count at 15, so the first read lands here and loads a byte.
        // Going back to 8 makes seven more reads pass before the next load.
        if (c.bits == 16 && (c.command & 1)) {
            c.shift = ram_command() ? clock_ram_read(c.address % CLOCK_RAM_BYTES) : clock_regs()[c.address & 31];
            clock_next_address();
            c.bits = 8;
        }
    }
    const uint8_t value = c.shift;
    c.shift >>= 1;
    return value;
}

void apply(void);

void clock_store(uint8_t value)
{
    rtc_t &c = ide.clk;
    if (!(ide.kill & 2)) {
        apply();
        return;
    }
    // Holding at 17 keeps surplus bits from being taken for another byte.
    if (c.bits < 17) {
        c.bits++;
    }
    // Bits arrive lowest first: each enters at the top, and after eight the first has reached bit
    // 0.
    c.shift = static_cast<uint8_t>((value & 1) << 7 | c.shift >> 1);
    if (c.bits == 8) {
        c.command = c.shift;
        // Bit 0 means read, bits 1 to 5 are the address and bit 6 picks the battery RAM. 0x85 thus
        // reads register 2, the hours; address 31 asks for a burst from 0.
        const int address = (c.command >> 1) & 31;
        c.burst = address == 31;
        c.address = c.burst ? 0 : address;
        if (c.command & 1) {
            c.bits = 15;
            if (!ram_command()) {
                // The time is taken once per command, so a burst cannot mix fields from before and
                // after a tick.
                clock_refresh();
            }
        }
    } else if (c.bits == 16 && !(c.command & 1)) {
        if (ram_command()) {
            if (c.address < CLOCK_RAM_BYTES) {
                clock_ram_write(c.address, c.shift);
            }
        } else {
            // A time written here lasts until the next register read command, when clock_refresh()
            // sets registers 0 to 6 again.
            clock_regs()[c.address & 31] = c.shift;
        }
        clock_next_address();
        c.bits = 8;
    }
}

// ---- registers ---------------------------------------------------------------------

void apply(void)
{
    // Changes to ide.mode or ide.bank reach the memory map only through this call, so it follows
    // every such change.
    cart_config_changed(CMODE_PHI2_RAM, static_cast<uint8_t>(ide.mode | ide.bank << CMODE_BANK_SHIFT), 0);
}

// $DE22-$DE26, read and written alike.
constexpr uint8_t task_file_t::*task_registers[5] = {
    &task_file_t::sector_count, &task_file_t::sector_number, &task_file_t::cylinder_low,
    &task_file_t::cylinder_high, &task_file_t::drive_head,
};

inline uint8_t answer(uint8_t value)
{
    // Marks the byte as driven by this interface. Reads that return the VIC-II's bus byte skip
    // this.
    c64io_source = IO_SOURCE_IDE64;
    return value;
}

// ---- settings -------------------------------------------------------------------

int set_image_name(const char *value, void *param)
{
    (void)param;
    // Only stores the name; the file is opened when open_image() next runs.
    util_string_set(&image_name, value != nullptr ? value : "");
    return 0;
}

// One setter for three settings: the param is 0, 1 or 2 and indexes limits, variables and identify
// words alike. Values outside 0 to the limit are refused and change nothing.
int set_geometry(int value, void *param)
{
    const int which = static_cast<int>(reinterpret_cast<intptr_t>(param));
    static const int limits[3] = { MAX_CYLINDERS, MAX_HEADS, MAX_SECTORS };
    if (value < 0 || value > limits[which]) {
        return -1;
    }
    int *vars[3] = { &cylinders, &heads, &sectors };
    *vars[which] = value;
    // seek() reads these words, so CHS addressing follows the new value at once.
    ide.identify[54 + which] = static_cast<uint16_t>(value);
    return 0;
}

int set_autodetect(int value, void *param)
{
    (void)param;
    autodetect = value ? 1 : 0;
    return 0;
}

int set_config(const char *value, void *param)
{
    (void)param;
    // Whatever the length given, the result is exactly 64 characters: short text is filled up with
    // "@", which stands for a zero nibble, and long text is cut.
    memset(config_buffer, '@', CONFIG_CHARS);
    config_buffer[CONFIG_CHARS] = '\0';
    if (value != nullptr) {
        const size_t n = strnlen(value, CONFIG_CHARS);
        memcpy(config_buffer, value, n);
    }
    util_string_set(&config_value, config_buffer);
    return 0;
}

void *which(int n)
{
    return reinterpret_cast<void *>(static_cast<intptr_t>(n));
}

const resource_string_t resources_string[] = {
    { "IDE64Image", "ide.hdd", RES_EVENT_NO, nullptr, &image_name, set_image_name, nullptr },
    { "IDE64Config", "", RES_EVENT_NO, nullptr, &config_value, set_config, nullptr },
    RESOURCE_STRING_LIST_END
};

const resource_int_t resources_int[] = {
    { "IDE64Cylinders", 256, RES_EVENT_NO, 0, &cylinders, set_geometry, which(0) },
    { "IDE64Heads", 4, RES_EVENT_NO, 0, &heads, set_geometry, which(1) },
    { "IDE64Sectors", 16, RES_EVENT_NO, 0, &sectors, set_geometry, which(2) },
    { "IDE64AutodetectSize", 1, RES_EVENT_NO, 0, &autodetect, set_autodetect, nullptr },
    RESOURCE_INT_LIST_END
};

const cmdline_option_t cmdline_options[] = {
    { "-IDE64image", SET_RESOURCE, 1, nullptr, nullptr, "IDE64Image", 0, USE_PARAM_STRING, USE_DESCRIPTION_STRING, 0,
      0, "<name>", "Specify name of IDE64 image file" },
    { "-IDE64cyl", SET_RESOURCE, 1, nullptr, nullptr, "IDE64Cylinders", 0, USE_PARAM_STRING, USE_DESCRIPTION_STRING,
      0, 0, "<value>", "Set number of cylinders for the IDE64 emulation" },
    { "-IDE64hds", SET_RESOURCE, 1, nullptr, nullptr, "IDE64Heads", 0, USE_PARAM_STRING, USE_DESCRIPTION_STRING, 0,
      0, "<value>", "Set number of heads for the IDE64 emulation" },
    { "-IDE64sec", SET_RESOURCE, 1, nullptr, nullptr, "IDE64Sectors", 0, USE_PARAM_STRING, USE_DESCRIPTION_STRING,
      0, 0, "<value>", "Set number of sectors for the IDE64 emulation" },
    { "-IDE64autosize", SET_RESOURCE, 0, nullptr, nullptr, "IDE64AutodetectSize", 1, USE_PARAM_STRING,
      USE_DESCRIPTION_STRING, 0, 0, nullptr, "Autodetect geometry of formatted images" },
    { "+IDE64autosize", SET_RESOURCE, 0, nullptr, nullptr, "IDE64AutodetectSize", 0, USE_PARAM_STRING,
      USE_DESCRIPTION_STRING, 0, 0, nullptr, "Do not autodetect geometry of formatted images" },
    CMDLINE_LIST_END
};

} // namespace

int ide64_register_resources(void)
{
    // A new start-up: attaches wait for its end again.
    machine_ready = false;
    image_deferred = false;
    if (resources_register_string(resources_string) < 0) {
        return -1;
    }
    return resources_register_int(resources_int);
}

int ide64_register_options(void)
{
    return cmdline_register_options(cmdline_options);
}

void ide64_free_resources(void)
{
    lib_free(image_name);
    image_name = nullptr;
    lib_free(config_value);
    config_value = nullptr;
}

void ide64_set_clock_source(time_t (*now)(void))
{
    clock_source = now;
}

uint8_t ide64_get_kill_register(void)
{
    return ide.kill;
}

// Returns -1 only for a bad ROM file or I/O lines that cannot be claimed. A disk image that will
// not open still gives a working cartridge without a drive.
int ide64_load(const char *filename, uint8_t *buffer)
{
    if (cart_load_raw_image(filename, buffer, 0x10000, 1, 1) < 0) {
        return -1;
    }
    if (c64io_line_resources_claim(cart_board_lines(CARTRIDGE_IDE64)) < 0) {
        return -1;
    }
    identify_init();
    // During the start-up an option or setting read later (the image
    // name, the geometry) still counts for this first attach.
    if (!machine_ready) {
        image_deferred = true;
        return 0;
    }
    open_image();
    if (autodetect && ide.fd >= 0) {
        detect_geometry();
    }
    return 0;
}

void ide64_machine_ready(void)
{
    machine_ready = true;
    if (image_deferred) {
        image_deferred = false;
        // Built again because the geometry settings may have changed since ide64_load() first did
        // so.
        identify_init();
        open_image();
        if (autodetect && ide.fd >= 0) {
            detect_geometry();
        }
    }
}

void ide64_setup(const uint8_t *buffer)
{
    // Both areas get the full 64 KB, so a bank starts at the same 16 KB step in either.
    memcpy(cart_state.roml_banks, buffer, 0x10000);
    memcpy(cart_state.romh_banks, buffer, 0x10000);
    ide64_config_init();
}

// The clock's bit count needs no reset: kill is 0, so the clock is off, and switching it on clears
// the count. The image stays open.
void ide64_config_init(void)
{
    ide.clk.shift = 0;
    ide.bank = 0;
    ide.mode = MODE_8K;
    ide.kill = 0;
    software_reset();
    apply();
}

void ide64_detach(void)
{
    // Otherwise ide64_machine_ready() would open an image for a cartridge that is gone.
    image_deferred = false;
    close_image();
}

uint8_t ide64_io1_read(uint16_t addr)
{
    task_file_t &t = ide.tf;
    // The hidden range skips the side effects too, so the clock does not advance.
    if (!((ide.kill & 1) && addr >= 0xDE5F)) {
        // The task file's reads load the 16-bit latch; the clock shifts
        // its next bit out.
        switch (addr) {
        case 0xDE20:
            data_read();
            break;
        case 0xDE21:
            t.latch = t.error;
            break;
        case 0xDE22:
        case 0xDE23:
        case 0xDE24:
        case 0xDE25:
        case 0xDE26:
            t.latch = t.*task_registers[addr - 0xDE22];
            break;
        case 0xDE27:
        case 0xDE2E:
            t.latch = (t.drive_head & 0x10) ? 0 : t.status;
            break;
        case 0xDE28:
        case 0xDE29:
        case 0xDE2A:
        case 0xDE2B:
        case 0xDE2C:
        case 0xDE2D:
        case 0xDE2F:
            t.latch = vicii_read_phi1();
            break;
        case 0xDE5F:
            return answer(clock_read());
        default:
            break;
        }
    }
    // A task file read has only loaded the latch by now. The CPU gets the bus byte from this
    // access and fetches the value from $DE30/$DE31.
    return ide64_io1_peek(addr);
}

// Has no effect on latch, transfer or clock, so it can be called without disturbing the guest.
uint8_t ide64_io1_peek(uint16_t addr)
{
    const task_file_t &t = ide.tf;
    if ((ide.kill & 1) && addr >= 0xDE5F) {
        return vicii_read_phi1();
    }
    if (addr >= 0xDE60) {
        // The rest of the page shows the current bank at the matching offset: bank 2 at $DE60 is
        // 0x8000 + 0x1E60 = 0x9E60.
        return answer(cart_state.roml_banks[ide.bank * 0x4000 + (addr & 0x3FFF)]);
    }
    switch (addr) {
    case 0xDE30:
        return answer(static_cast<uint8_t>(t.latch));
    case 0xDE31:
        return answer(static_cast<uint8_t>(t.latch >> 8));
    case 0xDE32:
        // The low two bits give 0 for 16K, 1 for Ultimax, 2 for 8K and 3 for off. Bank 1 in 8K
        // mode reads 0x10 | 4 | 2 = 0x16.
        return answer(static_cast<uint8_t>(0x10 | ide.bank << 2 | ((ide.mode & 1) ? 0 : 2) | ide.mode >> 1));
    case 0xDE5F:
        return answer((ide.kill & 2) ? ide.clk.shift : 1);
    default:
        return vicii_read_phi1();   // the task file shows through the latch only
    }
}

void ide64_io1_store(uint16_t addr, uint8_t value)
{
    task_file_t &t = ide.tf;
    if ((ide.kill & 1) && addr >= 0xDE5F) {
        return;
    }
    // Task file stores use this byte: to set sector 5 the guest writes 5 to $DE30 and then
    // anything to $DE23.
    const uint8_t low = static_cast<uint8_t>(t.latch);
    switch (addr) {
    case 0xDE20:
        data_write();
        break;
    case 0xDE21:
        t.features = low;
        break;
    case 0xDE22:
    case 0xDE23:
    case 0xDE24:
    case 0xDE25:
    case 0xDE26:
        t.*task_registers[addr - 0xDE22] = low;
        break;
    case 0xDE27:
        run_command(low);
        break;
    case 0xDE2E:
        // The reset comes when bit 2 falls, not while it is held.
        if ((t.control & 4) && !(low & 4)) {
            software_reset();
        }
        t.control = low;
        break;
    case 0xDE30:
        t.latch = static_cast<uint16_t>((t.latch & 0xFF00) | value);
        break;
    case 0xDE31:
        t.latch = static_cast<uint16_t>((t.latch & 0x00FF) | value << 8);
        break;
    case 0xDE32:
    case 0xDE33:
    case 0xDE34:
    case 0xDE35:
        // The address alone picks the bank; the value does not matter.
        ide.bank = addr - 0xDE32;
        apply();
        break;
    case 0xDE5F:
        clock_store(value);
        break;
    case 0xDEFB:
        // Only switching from off to on restarts the serial protocol, so a repeated store with the
        // bit set does not break a byte in progress.
        if ((value & 2) && !(ide.kill & 2)) {
            ide.clk.bits = 0;
        }
        ide.kill = value;
        // With bit 0 set this register is itself out of reach, and only ide64_config_init() clears
        // it. The task file and bank registers below $DE5F still answer.
        if (value & 1) {
            ide.mode = MODE_OFF;
            apply();
        }
        break;
    case 0xDEFC:
    case 0xDEFD:
    case 0xDEFE:
    case 0xDEFF: {
        static constexpr int modes[4] = { MODE_16K, MODE_8K, MODE_ULTIMAX, MODE_OFF };
        // Again the address decides, not the value: $DEFC is 16K, $DEFD 8K, $DEFE Ultimax, $DEFF
        // off.
        ide.mode = modes[addr - 0xDEFC];
        apply();
        break;
    }
    default:
        break;
    }
}
