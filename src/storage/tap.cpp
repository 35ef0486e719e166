/*
 * tap.cpp - TAP images: open, create, close, and the CBM and turbo pulse
 * decoders behind file-level access.
 *
 * Pulses are counted in units of 8 cycles. The CBM format writes each
 * byte as a long-medium marker, eight bits (short-medium 0, medium-short
 * 1, least significant first) and an odd parity bit, and every block
 * twice: the first copy after a countdown $89..$81, the repeat after
 * $09..$01. The turbo format writes bytes most significant bit first as
 * single pulses after a pilot of bytes 2 and a sync run 9..1.
 */
#include "storage/tap.h"

#include <cstring>

#include "core/lib.h"
#include "core/log.h"
#include "core/zfile.h"

namespace {

const char tap_magic_c64[] = "C64-TAPE-RAW";
const char tap_magic_c16[] = "C16-TAPE-RAW";

// Pulse class bounds in units.
int short_min = 36, short_max = 54;
// The classes adjoin without gaps (54/55, 73/74); a pulse below short_min or above long_max
// belongs to none. tap_init replaces all six bounds, for every open image.
int middle_min = 55, middle_max = 73;
int long_min = 74, long_max = 100;

// Turbo bit values in units.
constexpr int turbo_one_min = 35, turbo_one_max = 54;
// These bounds stay fixed. A turbo 1 overlaps the default short class, so a pulse of 40 counts as
// both, and only the pattern of pulses tells the formats apart.
constexpr int turbo_zero_min = 10, turbo_zero_max = 34;

constexpr int cbm_leader_own = 32;       // short pulses of a leader looked for alone
constexpr int cbm_leader_any = 1000;     // ... when a turbo pilot may come first
// In pulses: 200 pilot bytes of eight bits.
constexpr int turbo_pilot_len = 1600;
constexpr int cbm_sync_max_skip = 100000;
constexpr int cbm_sync_max_fail = 50;
constexpr int cbm_max_errors = 30;
constexpr int cbm_header_len = 255;
// A type byte, 191 data bytes and the checksum.
constexpr int cbm_seq_block_len = 193;
constexpr int turbo_header_len = 193;

// All negative, so that they can share an int result with the byte values 0 to 255.
enum {
    DEC_EOF = -1,
    DEC_ERROR = -2,
    DEC_END_OF_DATA = -3,
};

bool is_short(int p) { return p >= short_min && p <= short_max; }
bool is_middle(int p) { return p >= middle_min && p <= middle_max; }
bool is_long(int p) { return p >= long_min && p <= long_max; }
bool is_turbo_one(int p) { return p >= turbo_one_min && p <= turbo_one_max; }
bool is_turbo_zero(int p) { return p >= turbo_zero_min && p <= turbo_zero_max; }

long tell(tap_t *tap) { return ftell(tap->fd); }
void seek(tap_t *tap, long pos) { fseek(tap->fd, pos, SEEK_SET); }

// One value of the pulse data in units; -1 at the end of the file.
int read_value(tap_t *tap)
{
    int b = fgetc(tap->fd);
    if (b == EOF) {
        return -1;
    }
    if (b != 0) {
        return b;
    }
    // Version 0 has no length for an overflowed pulse, so it gets a value one above the largest a
    // single byte can hold.
    if (tap->version == 0) {
        return 256;
    }
    uint8_t c[3];
    if (fread(c, 1, 3, tap->fd) != 3) {
        return -1;
    }
    // Later versions put the exact cycle count in three bytes, low byte first: 00 10 00 is 4096
    // cycles, or 512 units.
    return static_cast<int>((c[0] | (c[1] << 8) | (c[2] << 16)) >> 3);
}

// One pulse: in version 2 two half waves.
int read_pulse(tap_t *tap)
{
    int p = read_value(tap);
    if (p < 0 || tap->version != 2) {
        return p;
    }
    int q = read_value(tap);
    return q < 0 ? -1 : p + q;
}

// Finds a CBM leader (kind 0), a turbo pilot (kind 1) or whichever comes
// first (-1); positions the stream at its start. 0 CBM, 1 turbo, -1 end.
int find_leader(tap_t *tap, int kind)
{
    int cbm_count = 0, turbo_count = 0;
    long cbm_start = tell(tap), turbo_start = cbm_start;
    const int cbm_needed = kind == -1 ? cbm_leader_any : cbm_leader_own;

    for (;;) {
        long here = tell(tap);
        int p = read_pulse(tap);
        if (p < 0) {
            return -1;
        }
        long next = tell(tap);
        // A leader is an unbroken run of short pulses; any other pulse moves its possible start to
        // the pulse after it.
        if (kind != 1) {
            if (is_short(p)) {
                cbm_count++;
            } else {
                cbm_count = 0;
                cbm_start = next;
            }
        }
        if (kind != 0) {
            // The pilot byte 2 is 00000010, so counted from its 1 bit the pilot repeats a 1 and
            // seven 0s. Every eighth pulse must therefore be a 1 and the rest 0s.
            if (turbo_count % 8 == 0) {
                if (is_turbo_one(p)) {
                    if (turbo_count == 0) {
                        turbo_start = here;
                    }
                    turbo_count++;
                } else {
                    turbo_count = 0;
                    turbo_start = next;
                }
            } else if (is_turbo_zero(p)) {
                turbo_count++;
            } else if (is_turbo_one(p)) {
                // A 1 too early breaks the pattern but may itself begin the pilot, so the count
                // restarts at 1 and not at 0.
                turbo_count = 1;
                turbo_start = here;
            } else {
                turbo_count = 0;
                turbo_start = next;
            }
            // A turbo pilot completing on the same pulse as a leader wins.
            if (turbo_count >= turbo_pilot_len) {
                // The run began at the 1 bit, the seventh of its byte, with one 0 bit behind it.
                // With one stream byte per pulse, two further on is the first bit of the next
                // pilot byte, where turbo_read_byte must start.
                seek(tap, turbo_start + 2);
                return 1;
            }
        }
        if (kind != 1 && cbm_count >= cbm_needed) {
            seek(tap, cbm_start);
            return 0;
        }
    }
}

// ---- CBM format --------------------------------------------------------------

int cbm_read_byte(tap_t *tap)
{
    // Everything before the next long pulse is passed over, so the stream may stand anywhere
    // between two bytes.
    int p;
    do {
        p = read_pulse(tap);
        if (p < 0) {
            return DEC_EOF;
        }
    } while (!is_long(p));

    p = read_pulse(tap);
    if (p < 0) {
        return DEC_EOF;
    }
    // Long-short in place of long-medium marks the end of a block and carries no bits.
    if (is_short(p)) {
        return DEC_END_OF_DATA;
    }
    if (is_long(p)) {
        return DEC_ERROR;
    }

    // Starting from 1 gives odd parity: $89 has three 1 bits, which flip parity to 0, so the ninth
    // bit must be 0.
    int data = 0, parity = 1;
    for (int bit = 0; bit < 9; bit++) {
        int a = read_pulse(tap);
        int b = a < 0 ? -1 : read_pulse(tap);
        if (b < 0) {
            return DEC_EOF;
        }
        int value;
        // A long pulse is accepted for the medium one, since only the order of the shorter and the
        // longer pulse decides the bit.
        if (is_short(a) && (is_middle(b) || is_long(b))) {
            value = 0;
        } else if ((is_middle(a) || is_long(a)) && is_short(b)) {
            value = 1;
        } else {
            return DEC_ERROR;
        }
        if (bit < 8) {
            data |= value << bit;
            parity ^= value;
        } else if (value != parity) {
            return DEC_ERROR;
        }
    }
    return data;
}

// Positions the stream at the long pulse that starts the next good byte.
// -1 at the end of the file; 0 otherwise (also when giving up).
int cbm_sync(tap_t *tap)
{
    int skipped = 0, failures = 0;
    for (;;) {
        long here = tell(tap);
        int p = read_pulse(tap);
        if (p < 0) {
            return -1;
        }
        if (!is_long(p)) {
            // The skipped pulses and failed attempts add up over the whole call. Giving up still
            // returns 0, so the caller learns of it only from its next cbm_read_byte.
            if (++skipped > cbm_sync_max_skip) {
                return 0;
            }
            continue;
        }
        long after = tell(tap);
        seek(tap, here);
        int b = cbm_read_byte(tap);
        if (b == DEC_EOF) {
            return -1;
        }
        if (b >= 0) {
            seek(tap, here);
            return 0;
        }
        // Goes on right behind this long pulse, not where the attempt stopped, so that a true
        // marker among the pulses just tried is not missed.
        seek(tap, after);
        if (++failures > cbm_sync_max_fail) {
            return 0;
        }
    }
}

// Reads a block, both copies where needed: 0 and *count bytes (checksum
// included), or a negative code.
int cbm_read_block(tap_t *tap, uint8_t *buffer, int length, int *count)
{
    // Offsets that could not be decoded in the first copy, to be filled from the repeat.
    int errors[cbm_max_errors];
    int num_errors = 0;
    bool have_first = false;

    *count = 0;
    for (;;) {
        if (cbm_sync(tap) < 0) {
            return -1;
        }
        int first = -1;
        // Bit 7 tells the copies apart and must agree over all nine bytes: $89 is count 9 of the
        // first copy, $09 count 9 of the repeat.
        for (int expect = 9; expect >= 1; expect--) {
            int b = cbm_read_byte(tap);
            if (b == DEC_EOF) {
                return -1;
            }
            if (b < 0 || (b & 0x7F) != expect) {
                return -2;
            }
            int top = (b & 0x80) ? 1 : 0;
            if (first >= 0 && top != first) {
                return -2;
            }
            first = top;
        }
        if (first) {
            num_errors = 0;
            have_first = true;
        }

        int n = 0;
        for (;;) {
            // For system 2 a block also ends once the expected length is reached, without waiting
            // for an end marker.
            if (tap->system == 2 && n == length) {
                break;
            }
            int b = cbm_read_byte(tap);
            if (b == DEC_END_OF_DATA) {
                break;
            }
            if (b == DEC_EOF) {
                return -1;
            }
            // Tested before anything is stored, so the buffer never takes more than length bytes.
            if (n >= length) {
                return -4;
            }
            if (b == DEC_ERROR) {
                if (first) {
                    if (num_errors >= cbm_max_errors) {
                        return -5;
                    }
                    // The offset is noted and n still advances below, so the bytes that follow
                    // keep their places in the buffer.
                    errors[num_errors++] = n;
                } else {
                    // A bad byte in the repeat matters only when the first copy cannot supply it:
                    // either no first copy was seen or the same offset failed there too.
                    bool bad_in_first = !have_first;
                    for (int i = 0; i < num_errors; i++) {
                        if (errors[i] == n) {
                            bad_in_first = true;
                        }
                    }
                    if (bad_in_first) {
                        return -6;
                    }
                }
            } else {
                // The repeat overwrites the first copy byte by byte and so fills its gaps; where
                // the repeat is bad, the first copy's byte stays.
                buffer[n] = static_cast<uint8_t>(b);
            }
            n++;
        }
        *count = n;

        if (first && num_errors == 0) {
            // The repeat is not needed: step past its leader.
            if (find_leader(tap, 0) < 0 || cbm_sync(tap) < 0) {
                return -1;
            }
            // The checksum is the XOR of the data, so XOR over both is 0: data $01 $02 has
            // checksum $03, and 1 ^ 2 ^ 3 is 0.
            uint8_t x = 0;
            for (int i = 0; i < n; i++) {
                x ^= buffer[i];
            }
            return x == 0 ? 0 : -7;
        }
        if (!first) {
            return 0;
        }
        // The first copy fixes the size, and a repeat with more bytes than that fails with -4.
        length = n;
        int r = find_leader(tap, 0);
        if (r < 0) {
            return r;
        }
    }
}

// addr points at start and end address, low bytes first, and name at 16 bytes. The record is
// overwritten in place, so pointers handed out by tap_get_current_file_record see the new file.
void set_record(tap_t *tap, uint8_t type, uint8_t encoding, const uint8_t *addr, const uint8_t *name)
{
    tape_file_record_t *rec = tap->tap_file_record;
    rec->type = type;
    rec->encoding = encoding;
    rec->start_addr = static_cast<uint16_t>(addr[0] | (addr[1] << 8));
    rec->end_addr = static_cast<uint16_t>(addr[2] | (addr[3] << 8));
    memcpy(rec->name, name, 16);
    rec->name[16] = 0;
}

int cbm_read_header(tap_t *tap)
{
    uint8_t buf[cbm_header_len];
    int n;
    // A block may be shorter than the fields read below; those then come out as 0.
    memset(buf, 0, sizeof buf);
    int r = cbm_read_block(tap, buf, cbm_header_len, &n);
    if (r < 0) {
        return r;
    }
    // Type 2, a data block of a sequential file, is refused here, so find_next_header does not
    // take one for a file.
    if (buf[0] != 1 && buf[0] != 3 && buf[0] != 4) {
        return -2;
    }
    set_record(tap, buf[0], TAPE_ENCODING_CBM, buf + 1, buf + 5);
    return 0;
}

// ---- turbo format ------------------------------------------------------------

int turbo_read_byte(tap_t *tap)
{
    int data = 0;
    for (int i = 0; i < 8; i++) {
        int p = read_pulse(tap);
        if (p < 0) {
            return DEC_EOF;
        }
        if (is_turbo_one(p)) {
            data = (data << 1) | 1;
        } else if (is_turbo_zero(p)) {
            data <<= 1;
        } else {
            return DEC_ERROR;
        }
    }
    return data;
}

// kind 1 header, 0 data; buffer may be NULL (skipping).
int turbo_read_block(tap_t *tap, int kind, uint8_t *buffer, int length)
{
    int b;
    // Eats the rest of the pilot, however long; the first byte that is not 2 should be the 9 of
    // the sync run.
    do {
        b = turbo_read_byte(tap);
        if (b < 0) {
            return b == DEC_EOF ? -1 : -6;
        }
    } while (b == 2);
    // Gives that byte back, eight pulses of one stream byte each, so that the countdown below can
    // check it as its first value.
    seek(tap, tell(tap) - 8);

    for (int expect = 9; expect >= 1; expect--) {
        if (turbo_read_byte(tap) != expect) {
            return -2;
        }
    }
    int type = turbo_read_byte(tap);
    if (kind == 0 ? type != 0 : (type != 1 && type != 2)) {
        return -3;
    }
    uint8_t x = 0;
    for (int i = 0; i < length; i++) {
        b = turbo_read_byte(tap);
        if (b < 0) {
            return -4;
        }
        if (buffer != nullptr) {
            buffer[i] = static_cast<uint8_t>(b);
        }
        x ^= static_cast<uint8_t>(b);
    }
    // Only data blocks carry a checksum byte. When skipping without a buffer it is read to move
    // the stream on, but not compared.
    if (kind == 0) {
        b = turbo_read_byte(tap);
        if (b < 0) {
            return -4;
        }
        if (buffer != nullptr && (x ^ b) != 0) {
            return -5;
        }
    }
    return 0;
}

int turbo_read_header(tap_t *tap)
{
    uint8_t buf[turbo_header_len];
    int r = turbo_read_block(tap, 1, buf, turbo_header_len);
    if (r < 0) {
        return r;
    }
    set_record(tap, 1, TAPE_ENCODING_TURBO, buf, buf + 5);
    return 0;
}

// 1 when the file at the stream's position is a turbo file.
int file_kind(tap_t *tap)
{
    // System 2 files are always taken as CBM. Otherwise the test relies on the stream standing at
    // a byte boundary of the pilot, as find_leader leaves it, and puts it back afterwards.
    if (tap->system == 2) {
        return 0;
    }
    long here = tell(tap);
    int b = turbo_read_byte(tap);
    seek(tap, here);
    return b == 2 ? 1 : 0;
}

// Data length of the current file from its header; -1 when the end lies
// below the start.
int record_data_length(const tape_file_record_t *rec)
{
    if (rec->end_addr < rec->start_addr) {
        return -1;
    }
    return rec->end_addr - rec->start_addr;
}

// Finds the next file header from the stream's position: 0 CBM, 1 turbo,
// -1 none; the stream stands at the file's leader.
int find_next_header(tap_t *tap)
{
    for (;;) {
        int kind = find_leader(tap, -1);
        if (kind < 0) {
            return -1;
        }
        long leader = tell(tap);
        // Decoding the header is the test for a file, and it fills the record on success. The
        // stream then returns to the leader, because decode_current_file and skip_current_file
        // read the header again from there.
        int r = kind == 0 ? cbm_read_header(tap) : turbo_read_header(tap);
        if (r >= 0) {
            seek(tap, leader);
            tap->current_file_seek_position = static_cast<int>(leader);
            return kind;
        }
        // Not a header: search on behind its leader or pilot.
        seek(tap, leader);
        long last = leader;
        for (;;) {
            last = tell(tap);
            int v = kind == 0 ? read_pulse(tap) : turbo_read_byte(tap);
            // The end of the file reads as negative, which is neither short nor 2, so this loop
            // ends there too.
            if (kind == 0 ? !is_short(v) : v != 2) {
                break;
            }
        }
        // Moves on by at least one byte; staying at the same leader would find it again without
        // end.
        seek(tap, last > leader ? last : leader + 1);
    }
}

// No data with size 0 means "not decoded yet" to tap_read, so this also clears the mark of a
// failed decode and allows a new attempt.
void drop_data(tap_t *tap)
{
    lib_free(tap->current_file_data);
    tap->current_file_data = nullptr;
    tap->current_file_size = 0;
    tap->current_file_data_pos = 0;
}

// Reads the next data block of a sequential file into buf; false (and the
// stream back where it was) at the block that ends the file.
bool cbm_read_seq_block(tap_t *tap, uint8_t *buf)
{
    long before = tell(tap);
    int n;
    // A block of another type is already the next file's header; the stream goes back before it so
    // that the following search still finds it.
    if (find_leader(tap, 0) < 0 || cbm_read_block(tap, buf, cbm_seq_block_len, &n) < 0 || n < 1 || buf[0] != 2) {
        seek(tap, before);
        return false;
    }
    return true;
}

// Skips the current file's blocks from its leader.
void skip_current_file(tap_t *tap)
{
    const tape_file_record_t *rec = tap->tap_file_record;
    seek(tap, tap->current_file_seek_position);
    if (rec->encoding == TAPE_ENCODING_TURBO) {
        int len = record_data_length(rec);
        if (turbo_read_header(tap) >= 0 && len >= 0) {
            // One byte more than the address difference, as in decode_current_file. The two must
            // stay in step, or the skip ends in the wrong place.
            turbo_read_block(tap, 0, nullptr, len + 1);
        }
        return;
    }
    // Passes both header copies: to the first block, to the repeat's leader, then to the repeat
    // itself. The next leader found is that of the file's data.
    if (cbm_sync(tap) < 0 || find_leader(tap, 0) < 0 || cbm_sync(tap) < 0) {
        return;
    }
    if (rec->type == 4) {
        uint8_t buf[cbm_seq_block_len];
        while (cbm_read_seq_block(tap, buf)) {
        }
        return;
    }
    // The same walk over the data block and its repeat, without decoding either in full.
    if (find_leader(tap, 0) < 0 || cbm_sync(tap) < 0 || find_leader(tap, 0) < 0) {
        return;
    }
    cbm_sync(tap);
}

// Decodes the current file into its data buffer: 0 or -1.
int decode_current_file(tap_t *tap)
{
    tape_file_record_t *rec = tap->tap_file_record;
    if (file_kind(tap) == 1) {
        if (turbo_read_header(tap) < 0) {
            return -1;
        }
        int len = record_data_length(rec);
        if (len < 0) {
            return -1;
        }
        // The end address of a turbo file is counted as part of it: $0801 to $0A00 is 512 bytes,
        // not 511.
        len++;
        uint8_t *data = static_cast<uint8_t *>(lib_malloc(static_cast<size_t>(len)));
        if (turbo_read_block(tap, 0, data, len) < 0) {
            lib_free(data);
            return -1;
        }
        tap->current_file_data = data;
        tap->current_file_size = len;
        return 0;
    }

    if (cbm_read_header(tap) < 0) {
        return -1;
    }
    if (rec->type == 1 || rec->type == 3) {
        int len = record_data_length(rec);
        if (len < 0) {
            return -1;
        }
        // The block holds the checksum after the data.
        uint8_t *data = static_cast<uint8_t *>(lib_malloc(static_cast<size_t>(len) + 1));
        int n;
        if (find_leader(tap, 0) < 0 || cbm_read_block(tap, data, len + 1, &n) < 0) {
            lib_free(data);
            return -1;
        }
        tap->current_file_data = data;
        // The count includes the checksum: for $0801 to $0A01, 513 bytes are read and 512 kept.
        tap->current_file_size = n > 0 ? n - 1 : 0;
        return 0;
    }
    if (rec->type == 4) {
        uint8_t buf[cbm_seq_block_len];
        uint8_t *data = nullptr;
        int size = 0;
        while (cbm_read_seq_block(tap, buf)) {
            // Each block adds its 191 bytes without type byte and checksum, so the size is always
            // a multiple of 191.
            data = static_cast<uint8_t *>(lib_realloc(data, static_cast<size_t>(size) + 191));
            memcpy(data + size, buf + 1, 191);
            size += 191;
        }
        tap->current_file_data = data;
        tap->current_file_size = size;
        return 0;
    }
    return -1;
}

} // namespace

void tap_init(const tap_pulse_bounds_t *b)
{
    // The caller's bounds are divided down to whole units, dropping any fraction.
    short_min = b->pulse_short_min / TAP_PULSE_UNIT;
    short_max = b->pulse_short_max / TAP_PULSE_UNIT;
    middle_min = b->pulse_middle_min / TAP_PULSE_UNIT;
    middle_max = b->pulse_middle_max / TAP_PULSE_UNIT;
    long_min = b->pulse_long_min / TAP_PULSE_UNIT;
    long_max = b->pulse_long_max / TAP_PULSE_UNIT;
}

tap_t *tap_open(const char *name, unsigned int *read_only)
{
    FILE *fd = nullptr;
    // read_only works both ways: 0 asks for write access, and it comes back as 1 when only reading
    // was possible.
    if (*read_only == 0) {
        fd = zfile_fopen(name, "rb+");
    }
    if (fd == nullptr) {
        fd = zfile_fopen(name, "rb");
        if (fd == nullptr) {
            return nullptr;
        }
        *read_only = 1;
    }

    uint8_t hdr[TAP_HDR_SIZE];
    // Stays -1 if the header is short, the magic is unknown or the seek fails, so the single size
    // test below rejects all of these.
    long length = -1;
    if (fread(hdr, 1, sizeof hdr, fd) == sizeof hdr
        && (memcmp(hdr, tap_magic_c64, 12) == 0 || memcmp(hdr, tap_magic_c16, 12) == 0)
        && fseek(fd, 0, SEEK_END) == 0) {
        length = ftell(fd);
    }
    if (length - TAP_HDR_SIZE <= 2 || length > 0x7FFFFFFFL) {
        zfile_fclose(fd);
        return nullptr;
    }

    tap_t *tap = lib_new_array<tap_t>(1);
    tap->file_name = lib_strdup(name);
    tap->fd = fd;
    // Taken from the real file length; the length field in the header is not consulted.
    tap->size = static_cast<int>(length - TAP_HDR_SIZE);
    memcpy(tap->name, hdr, 12);
    tap->version = hdr[TAP_HDR_VERSION];
    tap->system = hdr[TAP_HDR_SYSTEM];
    tap->offset = TAP_HDR_SIZE;
    tap->current_file_number = -1;
    tap->read_only = static_cast<int>(*read_only);
    tap->tap_file_record = lib_new_array<tape_file_record_t>(1);
    fseek(fd, TAP_HDR_SIZE, SEEK_SET);
    return tap;
}

int tap_close(tap_t *tap)
{
    if (tap == nullptr) {
        return -1;
    }
    int rc = 0;
    if (tap->fd != nullptr) {
        // The length field is brought up to date only for a changed, writable image, and before
        // the stream closes. An error here still lets everything be released.
        if (tap->has_changes && !tap->read_only) {
            uint8_t len[4] = {static_cast<uint8_t>(tap->size), static_cast<uint8_t>(tap->size >> 8),
                              static_cast<uint8_t>(tap->size >> 16), static_cast<uint8_t>(tap->size >> 24)};
            if (fseek(tap->fd, TAP_HDR_LEN, SEEK_SET) != 0 || fwrite(len, 1, 4, tap->fd) != 4) {
                rc = -1;
            }
        }
        if (zfile_fclose(tap->fd) != 0) {
            rc = -1;
        }
    }
    lib_free(tap->current_file_data);
    lib_free(tap->file_name);
    lib_free(tap->tap_file_record);
    lib_free(tap);
    return rc;
}

int tap_create(const char *name)
{
    // Version 1, with a length field of 4 for the four zero bytes behind it, which read_value
    // takes as one pulse of 0 cycles.
    static const uint8_t blank[24] = {'C', '6', '4', '-', 'T', 'A', 'P', 'E', '-', 'R', 'A', 'W',
                                      1, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0};
    FILE *fd = fopen(name, "wb");
    if (fd == nullptr) {
        return -1;
    }
    size_t n = fwrite(blank, 1, sizeof blank, fd);
    int closed = fclose(fd);
    return (n == sizeof blank && closed == 0) ? 0 : -1;
}

int tap_seek_start(tap_t *tap)
{
    if (tap == nullptr || tap->fd == nullptr) {
        return -1;
    }
    tap->current_file_number = -1;
    tap->current_file_seek_position = 0;
    drop_data(tap);
    return fseek(tap->fd, tap->offset, SEEK_SET) == 0 ? 0 : -1;
}

int tap_seek_to_next_file(tap_t *tap, unsigned int allow_rewind)
{
    if (tap == nullptr || tap->fd == nullptr) {
        return -1;
    }
    drop_data(tap);
    // With no current file the stream already stands where the search should begin and there is
    // nothing to skip.
    if (tap->current_file_number >= 0) {
        skip_current_file(tap);
    }
    if (find_next_header(tap) >= 0) {
        tap->current_file_number++;
        return 0;
    }
    if (allow_rewind) {
        // Sets the number back to -1, so the first file found after the rewind becomes number 0.
        tap_seek_start(tap);
        if (find_next_header(tap) >= 0) {
            tap->current_file_number++;
            return 0;
        }
    }
    return -1;
}

int tap_seek_to_file(tap_t *tap, unsigned int file_number)
{
    if (tap_seek_start(tap) < 0) {
        return -1;
    }
    // Files can only be counted from the start: number 2 takes three steps, -1 to 0, 1 and 2.
    // Rewind is off, as it would restart the count and a number past the last file would never end
    // the loop.
    while (tap->current_file_number < static_cast<int>(file_number)) {
        if (tap_seek_to_next_file(tap, 0) < 0) {
            return -1;
        }
    }
    return 0;
}

tape_file_record_t *tap_get_current_file_record(tap_t *tap)
{
    return tap != nullptr ? tap->tap_file_record : nullptr;
}

int tap_read(tap_t *tap, uint8_t *buf, size_t size)
{
    if (tap == nullptr || tap->fd == nullptr) {
        return -1;
    }
    if (tap->current_file_data == nullptr) {
        if (tap->current_file_size != 0) {
            return -1;      // an earlier decode failed
        }
        // A read before any file was chosen takes the first one from the stream's position.
        if (tap->current_file_number < 0 && tap_seek_to_next_file(tap, 0) < 0) {
            return -1;
        }
        long here = tap->current_file_seek_position;
        seek(tap, here);
        int rc = decode_current_file(tap);
        // Back to the leader whatever the outcome, the place find_next_header left the stream at.
        seek(tap, here);
        if (rc < 0) {
            lib_free(tap->current_file_data);
            tap->current_file_data = nullptr;
            // No data with a size other than 0 marks the failure, so later reads return -1 at once
            // instead of decoding again, until drop_data clears it.
            tap->current_file_size = 1;
            return -1;
        }
        tap->current_file_data_pos = 0;
    }
    size_t left = static_cast<size_t>(tap->current_file_size - tap->current_file_data_pos);
    // Never more than is left, so the end of the file shows as 0 bytes and not as an error.
    size_t n = size < left ? size : left;
    if (n > 0) {
        memcpy(buf, tap->current_file_data + tap->current_file_data_pos, n);
        tap->current_file_data_pos += static_cast<int>(n);
    }
    return static_cast<int>(n);
}

void tap_get_header(tap_t *tap, uint8_t *name)
{
    // Copies the 12 bytes of the format's magic, without a terminator.
    memcpy(name, tap->name, 12);
}
