/*
 * serial_iec_lib.cpp - whole transfers with a unit of the device table:
 * open by name, byte reads and writes, close, the "$" listing and block
 * reads and writes through the drive's own commands, all on the bus
 * dispatch, as a computer would send them.
 */
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/lib.h"
#include "storage/imagecontents.h"
#include "storage/serial.h"

namespace {

// One set of state serves all units and channels, and the two flags do not record which unit or
// channel was addressed. A transfer has to end with stop() before another channel is used, or no
// new LISTEN or TALK is sent for it.
uint8_t lib_status;   // bits of the last operation
int listening;
int talking;

// ORs because one operation may call back several times, for instance at a LISTEN and again at the
// byte; the operations zero lib_status first.
void keep_status(uint8_t st)
{
    lib_status = static_cast<uint8_t>(lib_status | st);
}

unsigned int listen_byte(unsigned int unit)
{
    return 0x20 | (unit & 0x0F);
}

unsigned int talk_byte(unsigned int unit)
{
    return 0x40 | (unit & 0x0F);
}

// At most one flag is set at a time, since a write clears talking before it sets listening and a
// read does the reverse. Bits reported here are added to lib_status, so callers that don't want
// them zero it afterwards.
void stop(unsigned int unit, unsigned int secondary)
{
    if (listening) {
        serial_iec_bus_unlisten(listen_byte(unit), static_cast<uint8_t>(0x60 | secondary), keep_status);
        listening = 0;
    }
    if (talking) {
        serial_iec_bus_untalk(talk_byte(unit), static_cast<uint8_t>(0x60 | secondary), keep_status);
        talking = 0;
    }
}

// Reads the error channel to its end; 0 when it says "00" or "01" (no error).
int drive_ok(unsigned int unit)
{
    char text[64];
    unsigned int n = 0;
    for (unsigned int i = 0; i < 255; i++) {
        uint8_t b = 0;
        const int st = serial_iec_lib_read(unit, 15, &b);
        // Leaves talking set; the serial_iec_lib_close that follows in the callers sends the
        // UNTALK.
        if (st & ~SERIAL_ST_EOF) {
            return -1;
        }
        // Keeps at most 63 characters to leave room for the final zero, but goes on reading so
        // that the message is still taken to its end.
        if (n < sizeof text - 1) {
            text[n++] = static_cast<char>(b);
        }
        if (st & SERIAL_ST_EOF) {
            break;
        }
    }
    stop(unit, 15);
    text[n] = 0;
    // "00, OK,00,00" passes, "26, WRITE PROTECT ON,18,00" fails on its first digit, and a message
    // shorter than two characters fails too.
    return n >= 2 && text[0] == '0' && (text[1] == '0' || text[1] == '1') ? 0 : -1;
}

// A command to the already open channel 15, run at its UNLISTEN.
int send_command(unsigned int unit, const char *command)
{
    for (const char *c = command; *c != 0; c++) {
        if (serial_iec_lib_write(unit, 15, static_cast<uint8_t>(*c)) != 0) {
            return -1;
        }
    }
    // Cleared so that the result holds only what the UNLISTEN reports, the point at which the
    // command runs.
    lib_status = 0;
    stop(unit, 15);
    return lib_status != 0 ? -1 : 0;
}

} // namespace

int serial_iec_lib_open(unsigned int unit, unsigned int secondary, const uint8_t *name, unsigned int length)
{
    // Ends an earlier transfer before lib_status is cleared, so its bits don't count against this
    // OPEN.
    stop(unit, secondary);
    lib_status = 0;
    const uint8_t sa = static_cast<uint8_t>(0xF0 | (secondary & 0x0F));
    serial_iec_bus_open(listen_byte(unit), sa, keep_status);
    // Failing bytes don't end the loop; their bits gather in lib_status and the UNLISTEN is still
    // sent. With length 0 name is not read at all.
    for (unsigned int i = 0; i < length; i++) {
        serial_iec_bus_write(listen_byte(unit), sa, name[i], keep_status);
    }
    serial_iec_bus_unlisten(listen_byte(unit), sa, keep_status);
    return lib_status;
}

int serial_iec_lib_write(unsigned int unit, unsigned int secondary, uint8_t data)
{
    lib_status = 0;
    const uint8_t sa = static_cast<uint8_t>(0x60 | (secondary & 0x0F));
    // The old direction is ended before LISTEN goes out. LISTEN is then sent only for the first
    // byte of a run, so a 256-byte block needs just one.
    if (talking) {
        serial_iec_bus_untalk(talk_byte(unit), sa, keep_status);
        talking = 0;
    }
    if (!listening) {
        serial_iec_bus_listen(listen_byte(unit), sa, keep_status);
        listening = 1;
    }
    serial_iec_bus_write(listen_byte(unit), sa, data, keep_status);
    return lib_status;
}

int serial_iec_lib_read(unsigned int unit, unsigned int secondary, uint8_t *data)
{
    lib_status = 0;
    const uint8_t sa = static_cast<uint8_t>(0x60 | (secondary & 0x0F));
    if (listening) {
        serial_iec_bus_unlisten(listen_byte(unit), sa, keep_status);
        listening = 0;
    }
    if (!talking) {
        serial_iec_bus_talk(talk_byte(unit), sa, keep_status);
        talking = 1;
    }
    *data = serial_iec_bus_read(talk_byte(unit), sa, keep_status);
    // SERIAL_ST_EOF alone marks a good last byte, so callers mask it out before they test for
    // errors. *data is overwritten in either case.
    return lib_status;
}

int serial_iec_lib_close(unsigned int unit, unsigned int secondary)
{
    // Bits from ending the transfer are dropped by the next line; the result covers the CLOSE
    // alone.
    stop(unit, secondary);
    lib_status = 0;
    serial_iec_bus_close(listen_byte(unit), static_cast<uint8_t>(0xE0 | (secondary & 0x0F)), keep_status);
    return lib_status;
}

int serial_iec_lib_directory(unsigned int unit, const char *pattern, uint8_t **buf)
{
    *buf = nullptr;
    if (serial_iec_lib_open(unit, 0, reinterpret_cast<const uint8_t *>(pattern),
                            static_cast<unsigned int>(strlen(pattern))) != 0) {
        serial_iec_lib_close(unit, 0);
        return -1;
    }
    std::vector<uint8_t> data;
    int st = 0;
    // A device that never ends its listing is cut off; a real one sends a few KB.
    while (data.size() < SERIAL_IEC_LIB_DIRECTORY_MAX) {
        uint8_t b = 0;
        st = serial_iec_lib_read(unit, 0, &b);
        // The byte that came with an error is dropped, but those before it are kept: a listing
        // that breaks off halfway is still returned.
        if (st & ~SERIAL_ST_EOF) {
            break;
        }
        data.push_back(b);
        // Only SERIAL_ST_EOF can be set here, and its byte has already been stored.
        if (st != 0) {
            break;
        }
    }
    serial_iec_lib_close(unit, 0);
    if (data.empty()) {
        return -1;
    }
    *buf = static_cast<uint8_t *>(lib_malloc(data.size()));
    memcpy(*buf, data.data(), data.size());
    return static_cast<int>(data.size());
}

int serial_iec_lib_read_sector(unsigned int unit, unsigned int track, unsigned int sector, uint8_t *buf)
{
    char command[32];
    // Track 18, sector 0 gives "U1 2 0 18 0": channel 2, drive 0, track, sector.
    snprintf(command, sizeof command, "U1 2 0 %u %u", track, sector);
    int rc = -1;
    // "#" on channel 2 reserves a buffer in the drive and must come first, as the command names
    // that channel. The command itself travels as the name of the OPEN on channel 15.
    if (serial_iec_lib_open(unit, 2, reinterpret_cast<const uint8_t *>("#"), 1) == 0
        && serial_iec_lib_open(unit, 15, reinterpret_cast<const uint8_t *>(command),
                               static_cast<unsigned int>(strlen(command))) == 0
        && drive_ok(unit) == 0) {
        // Collected here first, so that buf changes only after all 256 bytes have arrived.
        uint8_t data[256];
        rc = 0;
        for (unsigned int i = 0; i < 256; i++) {
            const int st = serial_iec_lib_read(unit, 2, &data[i]);
            // The end of the buffer may come with the last byte, never before.
            if ((st & ~SERIAL_ST_EOF) || ((st & SERIAL_ST_EOF) && i != 255)) {
                rc = -1;
                break;
            }
        }
        if (rc == 0) {
            memcpy(buf, data, sizeof data);
        }
    }
    // Both channels are closed on every path, even when an OPEN failed.
    serial_iec_lib_close(unit, 15);
    serial_iec_lib_close(unit, 2);
    return rc;
}

int serial_iec_lib_write_sector(unsigned int unit, unsigned int track, unsigned int sector, const uint8_t *buf)
{
    char command[32];
    snprintf(command, sizeof command, "U2 2 0 %u %u", track, sector);
    int rc = -1;
    // "B-P 2 0" sets the buffer pointer of channel 2 to 0, so the 256 bytes fill the buffer from
    // its start.
    if (serial_iec_lib_open(unit, 2, reinterpret_cast<const uint8_t *>("#"), 1) == 0
        && serial_iec_lib_open(unit, 15, reinterpret_cast<const uint8_t *>("B-P 2 0"), 7) == 0
        && drive_ok(unit) == 0) {
        rc = 0;
        for (unsigned int i = 0; i < 256; i++) {
            if (serial_iec_lib_write(unit, 2, buf[i]) != 0) {
                rc = -1;
                break;
            }
        }
        // Without this UNLISTEN the listening flag would still be set, and send_command would send
        // no LISTEN for channel 15.
        stop(unit, 2);
        // U2 makes the drive write the buffer to the disk, so the error channel is read once more:
        // only now can it report a failed write.
        if (rc == 0 && (send_command(unit, command) != 0 || drive_ok(unit) != 0)) {
            rc = -1;
        }
    }
    serial_iec_lib_close(unit, 15);
    serial_iec_lib_close(unit, 2);
    return rc;
}

// ---- the directory of a unit as image contents ---------------------------------------

namespace {

// The 16-byte field of a listed name: the listing shows the padding as
// blanks, the image keeps it as 0xA0.
void put_name(uint8_t *dest, const uint8_t *text, size_t length)
{
    // dest needs 17 bytes. Only blanks at the end are turned back: "MY DISK" followed by blanks
    // keeps its inner blank and gets 0xA0 from the eighth byte on.
    memset(dest, 0xA0, 16);
    memcpy(dest, text, length < 16 ? length : 16);
    for (int i = 15; i >= 0 && dest[i] == ' '; i--) {
        dest[i] = 0xA0;
    }
    dest[16] = 0;
}

// end itself is not searched; NULL when the byte is absent or the range is empty.
const uint8_t *find_byte(const uint8_t *from, const uint8_t *end, uint8_t byte)
{
    const void *p = memchr(from, byte, static_cast<size_t>(end - from));
    return static_cast<const uint8_t *>(p);
}

} // namespace

image_contents_t *imagecontents_read_from_bus(unsigned int unit)
{
    uint8_t *buf = nullptr;
    const int length = serial_iec_lib_directory(unit, "$", &buf);
    // Covers the -1 of a failed listing as well as one too short for the two-byte load address
    // skipped below.
    if (length < 2) {
        lib_free(buf);
        return nullptr;
    }
    image_contents_t *contents = imagecontents_new();
    image_contents_file_list_t *last = nullptr;
    const uint8_t *p = buf + 2;
    const uint8_t *const end = buf + length;
    bool header = true;
    // Each line: link, number, text up to a zero byte; a zero link ends the program.
    while (end - p >= 4 && (p[0] != 0 || p[1] != 0)) {
        // Low byte first: 0x98 0x02 is 664. It is the block count of a file, or the free blocks on
        // the last line.
        const unsigned int number = p[2] | (p[3] << 8);
        const uint8_t *text = p + 4;
        // The search starts behind the number, whose high byte is zero for any count below 256 and
        // would otherwise pass for the end of the line.
        const uint8_t *eol = find_byte(text, end, 0);
        if (eol == nullptr) {
            break;
        }
        p = eol + 1;
        const uint8_t *open = find_byte(text, eol, '"');
        const uint8_t *close = open != nullptr ? find_byte(open + 1, eol, '"') : nullptr;
        if (header) {
            header = false;
            if (close != nullptr) {
                put_name(contents->name, open + 1, static_cast<size_t>(close - open - 1));
                // Skips the single blank after the closing quote, so a header ending in "01 2A"
                // yields just those five characters.
                const uint8_t *id = close + 1 < eol && close[1] == ' ' ? close + 2 : close + 1;
                size_t n = 0;
                for (; n < 5 && id + n < eol; n++) {
                    contents->id[n] = id[n];
                }
                contents->id[n] = 0;
            }
            continue;
        }
        if (close == nullptr) {
            static const char free_text[] = "BLOCKS FREE";
            const size_t len = static_cast<size_t>(eol - text);
            // The sum is on the left because len - 11 would wrap around for a line shorter than
            // the 11 letters searched for.
            for (size_t i = 0; i + sizeof free_text - 1 <= len; i++) {
                if (memcmp(text + i, free_text, sizeof free_text - 1) == 0) {
                    contents->blocks_free = static_cast<int>(number);
                    break;
                }
            }
            continue;
        }
        image_contents_file_list_t *f = lib_new_array<image_contents_file_list_t>(1);
        // Appending through last keeps the files in listing order.
        f->prev = last;
        if (last != nullptr) {
            last->next = f;
        } else {
            contents->file_list = f;
        }
        last = f;
        put_name(f->name, open + 1, static_cast<size_t>(close - open - 1));
        f->size = static_cast<int>(number);
        // The type field stands at a fixed column after the opening quote.
        memset(f->type, ' ', 5);
        // The quote, 16 name columns and the closing quote take offsets 0 to 17, so the type field
        // starts at 18 however short the name is. A line that ends early leaves the blanks set
        // above.
        for (size_t i = 0; i < 5 && open + 18 + i < eol; i++) {
            f->type[i] = static_cast<char>(open[18 + i]);
        }
        f->type[5] = 0;
    }
    // Names, id and types have been copied out by now, so nothing in contents points into buf.
    lib_free(buf);
    return contents;
}
