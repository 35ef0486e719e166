/*
 * fsdevice.cpp - the file-system drive: a host directory as units 8 to 11.
 *
 * Per unit: its settings, the absolute directory its "FSDevice%iDir"
 * names (the root no name may leave, symbolic links included: every
 * directory is opened and checked before a name is taken relative to the
 * opened directory), the current directory below it, the
 * error channel, the command buffer and sixteen channels. A channel reads
 * or writes an emulated file (fileio), reads the first file of a tape
 * image, or produces the "$" listing line by line.
 *
 * The file is divided: paths and the error channel; the listing; the
 * device operations; the DOS commands; settings and options.
 */
#include "storage/fsdevice.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/charset.h"
#include "core/cmdline.h"
#include "core/ioutil.h"
#include "core/lib.h"
#include "core/log.h"
#include "core/rawfile.h"
#include "core/resources.h"
#include "core/util.h"
#include "storage/attach.h"
#include "storage/cbmdos.h"
#include "storage/fileio.h"
#include "storage/serial.h"
#include "storage/tapeimage.h"
#include "storage/vdrive.h"

namespace {

// Units 8 to 11 map to indexes 0 to 3. COMMAND_MAX is the number of bytes fsdevice_write collects
// before it refuses the next, LINE_TEXT the width to which listing_entry pads a line's text, and
// SCRATCH_MAX the count at which a scratch stops.
enum { FIRST_UNIT = 8, UNITS = 4, CHANNELS = 16, COMMAND_MAX = 4095, LINE_TEXT = 27, SCRATCH_MAX = 65535 };
// STATUS_SHORT as the tape traps report it: a tape's file ended before its end address.
enum { STATUS_OK = 0, STATUS_FAIL = 2, STATUS_SHORT = 0x10, STATUS_EOF = 0x40, STATUS_NOT_PRESENT = 0x80 };
enum { MODE_WRITE = 0, MODE_READ = 1, MODE_APPEND = 2, MODE_LISTING = 3 };
// Error numbers used beside the CBMDOS_IPE_* ones. They go through set_error in the same way,
// which fetches their text from cbmdos_errortext.
enum { ERROR_PERMISSION = 81, ERROR_NOT_EMPTY = 80, ERROR_WILDCARD_WRITE = 33 };

// State of one open channel. At most one of file, tape and dir is set, and which one it is decides
// how the channel is read and closed; with all three null the channel is free. The struct holds
// raw pointers and a descriptor, so channel_close must release them before channel_reset
// overwrites it.
struct channel_t {
    fileio_info_t *file = nullptr;
    tape_image_t *tape = nullptr;
    ioutil_dir_t *dir = nullptr;
    int mode = MODE_READ;
    // Listing.
    int dir_fd = -1;                  // the directory listed, checked to lie inside the root
    // Has the form /proc/self/fd/N and so names the directory only while dir_fd is open.
    // listing_open sets the two together and channel_reset drops them together.
    std::string dir_path;             // its name through the descriptor
    std::vector<uint8_t> pattern;     // C64 name pattern, empty: every name
    // An index into the letters "DSPUR", compared directly with a file's type; -1 lets all types
    // through and is also what lets directories be listed.
    int type_filter = -1;             // "=P" and the like: files of this type only
    std::vector<uint8_t> line;        // the line being handed out
    size_t line_pos = 0;
    unsigned int next_name = 0;       // index over dirs, then files
    bool listing_end = false;
    // Reading.
    uint8_t look_ahead = 0;
    // True while look_ahead holds a byte that was fetched but not yet delivered. The byte ahead is
    // what lets the last byte of a file be sent together with the EOF status.
    bool look_ahead_valid = false;
    bool eof = false;
    uint8_t start_addr[2] = {};
    int start_left = 0;               // start address bytes still to deliver
    unsigned int tape_left = 0;       // bytes a T64 entry still owes up to its end address
    // Writing with "@": the same name in P00 form goes once the raw file is in place.
    std::string scratch_p00;
};

// One drive. root, current and current_abs belong together: set_dir and set_current keep them in
// step, and writing one of them directly would leave the others stale.
struct unit_t {
    char *dir_setting = nullptr;      // "FSDevice%iDir"
    int convert_p00 = 1;
    int save_p00 = 1;
    int hide_cbm = 0;
    std::string root;                 // absolute form of dir_setting
    std::string current;              // below root: "" or "a/b"
    std::string current_abs;          // root joined with current
    int error_code = 0;
    std::string error_text;
    size_t error_pos = 0;
    // Bytes sent to channel 15, collected by fsdevice_write until fsdevice_flush runs and clears
    // them.
    std::vector<uint8_t> command;
    channel_t channels[CHANNELS];
};

unit_t units[UNITS];

// Null for a missing vdrive or a unit outside 8 to 11; the device operations answer that with
// STATUS_NOT_PRESENT.
unit_t *unit_of(const vdrive_t *vdrive)
{
    if (vdrive == nullptr || vdrive->unit < FIRST_UNIT || vdrive->unit >= FIRST_UNIT + UNITS) {
        return nullptr;
    }
    return &units[vdrive->unit - FIRST_UNIT];
}

// Which forms of file the unit shows. With P00 conversion off, a P00 host file counts as a raw
// file, header included.
unsigned int access_mask(const unit_t *u)
{
    return (u->convert_p00 ? FILEIO_FORMAT_P00 : 0u) | (u->hide_cbm ? 0u : FILEIO_FORMAT_RAW);
}

std::string to_ascii(const uint8_t *text, size_t length)
{
    std::string s;
    for (size_t i = 0; i < length; i++) {
        s += static_cast<char>(charset_petscii_to_ascii(text[i], 0));
    }
    return s;
}

std::vector<uint8_t> to_petscii(const std::string &text)
{
    std::vector<uint8_t> s;
    for (const char c : text) {
        s.push_back(static_cast<uint8_t>(charset_ascii_to_petscii(static_cast<uint8_t>(c))));
    }
    return s;
}

// ---- paths ---------------------------------------------------------------

void set_current(unit_t *u, const std::string &current)
{
    // Expects a path already resolved by resolve: without leading slash and without "." or ".." in
    // it.
    u->current = current;
    u->current_abs = current.empty() ? u->root : u->root + "/" + current;
}

// A directory name (ASCII, '/' between components) taken from the current
// directory, or from the root when it begins with '/', resolved without
// leaving the root: 0 with *out the path below the root, -1 when it climbs
// above the root.
int resolve(const unit_t *u, const std::string &name, std::string *out)
{
    std::vector<std::string> parts;
    // With current "a/b", the name "../c" is joined to "a/b/../c" and comes out as "a/c", while
    // "/c" starts from an empty base and gives "c". This works on the text alone; symbolic links
    // are judged later, in open_below_root.
    std::string base = name.empty() || name[0] != '/' ? u->current : std::string();
    std::string all = base + "/" + name;
    size_t pos = 0;
    while (pos <= all.size()) {
        size_t slash = all.find('/', pos);
        if (slash == std::string::npos) {
            slash = all.size();
        }
        const std::string part = all.substr(pos, slash - pos);
        if (part == "..") {
            // Nothing is left to go up from. From "a/b", "../.." still gives the root, and one
            // more ".." ends here.
            if (parts.empty()) {
                return -1;
            }
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        pos = slash + 1;
    }
    out->clear();
    for (const std::string &p : parts) {
        *out += (out->empty() ? "" : "/") + p;
    }
    return 0;
}

std::string absolute(const unit_t *u, const std::string &below)
{
    return below.empty() ? u->root : u->root + "/" + below;
}

// A directory below the root, opened and checked to lie inside the root
// with every symbolic link resolved. Names are then taken relative to the
// open directory (through path), so it cannot be swapped after the check.
struct dir_handle_t {
    // -1 while nothing is open. A handle closes its descriptor when it goes out of scope, so path
    // must not be used after that.
    int fd = -1;
    std::string path;

    dir_handle_t() = default;
    // A copy would close the same descriptor a second time, perhaps after the number had been
    // given to another file.
    dir_handle_t(const dir_handle_t &) = delete;
    dir_handle_t &operator=(const dir_handle_t &) = delete;
    ~dir_handle_t()
    {
        if (fd >= 0) {
            close(fd);
        }
    }
    // Hands the descriptor over to its new owner.
    int release()
    {
        // After this the destructor has nothing to close; the caller has to do it.
        const int h = fd;
        fd = -1;
        return h;
    }
};

// Whether an open directory lies inside the unit's root, links resolved.
bool inside_root(const unit_t *u, int fd)
{
    // The root is resolved anew at each check, because the setting may itself lead through a
    // symbolic link and both sides must be compared in resolved form.
    char *root = realpath(u->root.c_str(), nullptr);
    char *real = rawfile_fd_real_path(fd);
    const bool inside = root != nullptr && rawfile_path_within(real, root);
    // realpath allocates with malloc, so its text goes to free and not to lib_free like the other
    // one.
    free(root);
    lib_free(real);
    return inside;
}

// 0, or -1 (errno set) when the directory cannot be opened or leads out of the root.
int open_below_root(const unit_t *u, const std::string &below, dir_handle_t *out)
{
    // O_DIRECTORY makes the open fail on a plain file, so what is checked next is known to be a
    // directory.
    const int fd = open(absolute(u, below).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    if (!inside_root(u, fd)) {
        close(fd);
        // Set after close, which may change errno itself. Callers turn errno into a DOS error, and
        // a directory outside the root is thus reported as one that does not exist.
        errno = ENOENT;
        return -1;
    }
    out->fd = fd;
    // Paths built on this text go through the open descriptor, so renaming or replacing the
    // directory in the host does not redirect them.
    out->path = "/proc/self/fd/" + std::to_string(fd);
    return 0;
}

// A path below the root split into its directory and its last component.
void split_last(const std::string &below, std::string *parent, std::string *leaf)
{
    // "a/b/c" gives "a/b" and "c"; "c" gives an empty parent, the root, and "c". The root itself
    // gives two empty texts, which the callers have to catch.
    const size_t slash = below.rfind('/');
    *parent = slash == std::string::npos ? std::string() : below.substr(0, slash);
    *leaf = slash == std::string::npos ? below : below.substr(slash + 1);
}

// ---- error channel --------------------------------------------------------

// A new non-zero code waits until the one shown was read (or is 73).
void set_error(vdrive_t *vdrive, unit_t *u, int code, unsigned int track = 0)
{
    // Code 0 passes this test, so a later success replaces an error that was not read. Callers
    // that must show a new message regardless set error_code to 0 first, as fsdevice_attach does.
    if (code != 0 && u->error_code != 0 && u->error_code != CBMDOS_IPE_DOS_VERSION) {
        return;
    }
    u->error_code = code;
    u->error_pos = 0;
    if (code == CBMDOS_IPE_MEMORY_READ && vdrive != nullptr) {
        // The bytes, then a carriage return that ends them, as the drive's DOS sends them.
        const int n = vdrive->mem_length < 1 ? 1 : vdrive->mem_length > 256 ? 256 : vdrive->mem_length;
        // Taken by length, because memory contents may include zero bytes. The count is held
        // between 1 and 256.
        u->error_text.assign(reinterpret_cast<const char *>(vdrive->mem_buffer), static_cast<size_t>(n));
        u->error_text.push_back('\r');
        return;
    }
    const char *text = code == CBMDOS_IPE_DOS_VERSION ? "TELK FS DRIVER V2.0"
                                                      : cbmdos_errortext(static_cast<unsigned int>(code));
    char buf[64];
    // The third field is the track, or the number of files after a scratch: three files removed
    // show as 03 there.
    snprintf(buf, sizeof buf, "%02d,%s,%02u,00\r", code, text, track);
    u->error_text = buf;
    if (code != CBMDOS_IPE_OK && code != CBMDOS_IPE_DOS_VERSION) {
        log_message(LOG_DEFAULT, "Fsdevice: ERR = %02d, %s", code, text);
    }
}

int read_error_channel(vdrive_t *vdrive, unit_t *u, uint8_t *data)
{
    // Before a message has been set, the text is empty; the OK message is put in so that there is
    // a byte to deliver.
    if (u->error_pos >= u->error_text.size()) {
        set_error(vdrive, u, CBMDOS_IPE_OK);
    }
    *data = static_cast<uint8_t>(u->error_text[u->error_pos++]);
    if (u->error_pos < u->error_text.size()) {
        return STATUS_OK;
    }
    // The last byte goes out with EOF and the message is used up, so the next read starts an OK
    // message from its first byte.
    set_error(vdrive, u, CBMDOS_IPE_OK);
    return STATUS_EOF;
}

// ---- listing ---------------------------------------------------------------

void put_le16(std::vector<uint8_t> &line, unsigned int v)
{
    // Low byte first, as the 6502 and BASIC keep 16-bit numbers: 258 becomes 2, 1.
    line.push_back(static_cast<uint8_t>(v & 0xFF));
    line.push_back(static_cast<uint8_t>(v >> 8));
}

bool matches(const channel_t *p, const std::vector<uint8_t> &name)
{
    if (p->pattern.empty()) {
        return true;
    }
    uint8_t pattern[16];
    uint8_t slot[16];
    // Both sides are brought to the 16-byte directory form that the comparison works on.
    cbmdos_dir_slot_create(p->pattern.data(), static_cast<unsigned int>(p->pattern.size()), pattern);
    cbmdos_dir_slot_create(name.data(), static_cast<unsigned int>(name.size()), slot);
    // A longer name would have been cut to fit the slot and could match by its beginning alone, so
    // it is refused. With no pattern such names are still listed, by the return above.
    return name.size() <= 16 && cbmdos_parse_wildcard_compare(pattern, slot);
}

// Builds one directory line in the form of a BASIC program line: link, line number, text, zero.
// The block count takes the place of the line number.
void listing_entry(channel_t *p, const std::vector<uint8_t> &name, unsigned int blocks, const char *type,
                   bool splat, bool locked)
{
    std::vector<uint8_t> &l = p->line;
    l.clear();
    // The link merely has to be non-zero, since a zero link ends a BASIC program; BASIC works out
    // the real links after loading.
    put_le16(l, 0x0101);
    put_le16(l, blocks);
    const size_t text_start = l.size();
    // Keeps the opening quotes in one column: 7 gets three blanks, 42 two, 123 one and 1000 none.
    const int blanks = blocks < 10 ? 3 : blocks < 100 ? 2 : blocks < 1000 ? 1 : 0;
    l.insert(l.end(), static_cast<size_t>(blanks), ' ');
    l.push_back('"');
    l.insert(l.end(), name.begin(), name.end());
    l.push_back('"');
    // The padding stands behind the closing quote, so a name of 3 characters is followed by 13
    // blanks and the types line up.
    if (name.size() < 16) {
        l.insert(l.end(), 16 - name.size(), ' ');
    }
    l.push_back(splat ? '*' : ' ');
    l.insert(l.end(), type, type + strlen(type));
    if (locked) {
        l.push_back('<');
    }
    // Measured from text_start, so the link and the number do not count. A line that is already
    // longer, through a very long host name, is left as it is.
    while (l.size() - text_start < LINE_TEXT) {
        l.push_back(' ');
    }
    l.push_back(0);
    p->line_pos = 0;
}

// The next line of the listing into the channel's line buffer: false after
// the last name.
bool listing_next(unit_t *u, channel_t *p)
{
    ioutil_dir_t *d = p->dir;
    while (p->next_name < d->dir_amount + d->file_amount) {
        // Advanced before the entry is looked at, so each "continue" below goes on to the next
        // name and cannot repeat one.
        const unsigned int i = p->next_name++;
        if (i < d->dir_amount) {
            const char *host = d->dirs[i];
            if (strcmp(host, ".") == 0 || strcmp(host, "..") == 0) {
                continue;
            }
            // A link to a directory out of the root is not shown: it cannot be entered.
            const int fd = openat(p->dir_fd, host, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            // Opened relative to the listed directory's descriptor and checked like a directory
            // about to be entered; the descriptor is closed again in either case.
            const bool shown = fd >= 0 && inside_root(u, fd);
            if (fd >= 0) {
                close(fd);
            }
            const std::vector<uint8_t> name = to_petscii(host);
            // A type filter leaves directories out altogether.
            if (shown && p->type_filter < 0 && matches(p, name)) {
                listing_entry(p, name, 0, "DIR", false, false);
                return true;
            }
            continue;
        }
        const char *host = d->files[i - d->dir_amount];
        fileio_info_t *f = fileio_open(host, p->dir_path.c_str(), access_mask(u),
                                       FILEIO_COMMAND_READ | FILEIO_COMMAND_FSNAME, CBMDOS_FT_PRG);
        if (f == nullptr) {
            continue;  // not a regular file, unreadable, or hidden
        }
        // Name, type and format are copied first, because fileio_close frees the handle and the
        // name in it.
        const std::vector<uint8_t> name(f->name, f->name + f->length);
        const unsigned int type = f->type;
        const bool p00 = f->format == FILEIO_FORMAT_P00;
        fileio_close(f);
        if (!matches(p, name) || (p->type_filter >= 0 && type != static_cast<unsigned int>(p->type_filter))) {
            continue;
        }
        const std::string full = p->dir_path + "/" + host;
        // Stays 0 when the size cannot be read, and the entry is then shown with 0 blocks.
        unsigned int size = 0;
        unsigned int isdir = 0;
        ioutil_stat(full.c_str(), &size, &isdir);
        // A P00 file's header is ours, not the file's: the blocks are those
        // of its data, as the program saved them.
        if (p00) {
            size = size > P00_HDR_LEN ? size - P00_HDR_LEN : 0;
        }
        // A block carries 254 data bytes and a started one counts whole: 0 bytes give 0 blocks,
        // 254 give 1 and 255 give 2.
        const unsigned long blocks = (static_cast<unsigned long>(size) + 253) / 254;
        // The number field has 16 bits, so larger files are shown as 65535 blocks and do not wrap
        // to a small number.
        const unsigned int shown = blocks > 65535 ? 65535u : static_cast<unsigned int>(blocks);
        // A file without data gets the '*' mark, and one the host does not let us write gets the
        // '<' of a locked file.
        listing_entry(p, name, shown, cbmdos_filetype_get(type), shown == 0,
                      ioutil_access(full.c_str(), IOUTIL_ACCESS_W_OK) != 0);
        return true;
    }
    return false;
}

void listing_footer(channel_t *p)
{
    static const char text[] = "BLOCKS FREE.             ";
    p->line.clear();
    put_le16(p->line, 0x0101);
    put_le16(p->line, 0);
    p->line.insert(p->line.end(), text, text + strlen(text));
    // The first zero ends the line; the other two form the zero link that ends the BASIC program.
    p->line.insert(p->line.end(), 3, 0);
    p->line_pos = 0;
    // Tells listing_read that the line now in the buffer is the last, so its final byte carries
    // EOF.
    p->listing_end = true;
}

// "$", "$pattern", "$dir", "$dir/pattern": a directory (ASCII) and a C64
// name pattern. 0, or a DOS error.
int listing_open(vdrive_t *vdrive, unit_t *u, channel_t *p, const uint8_t *rest, size_t length)
{
    std::vector<uint8_t> text(rest, rest + length);
    // "$:*=S": the files of one type.
    static const char type_letters[] = "DSPUR";
    // The test for zero is needed because strchr also finds the terminating NUL of the letters and
    // would accept a zero byte as a type.
    const char *letter = length >= 2 && rest[length - 2] == '=' && rest[length - 1] != 0
                       ? strchr(type_letters, rest[length - 1]) : nullptr;
    p->type_filter = letter != nullptr ? static_cast<int>(letter - type_letters) : -1;
    if (letter != nullptr) {
        length -= 2;
        text.resize(length);
    }
    // The length itself stands for "no slash". For "SUB/A*" slash is 3 and tail 4; for "A*" slash
    // is 2, the length, and tail 0.
    size_t slash = length;
    for (size_t i = 0; i < length; i++) {
        if (text[i] == '/') {
            slash = i;
        }
    }
    const size_t tail = slash == length ? 0 : slash + 1;
    std::vector<uint8_t> dir_part = text;
    p->pattern.clear();
    // The last component is a pattern only when it holds wildcards: "SUB/A*" lists the matches in
    // SUB. Without wildcards the whole text names a directory, so "SUB" lists that directory and
    // does not look for a file SUB.
    if (cbmdos_parse_wildcard_check(text.data() + tail, static_cast<unsigned int>(length - tail))) {
        p->pattern.assign(text.begin() + static_cast<long>(tail), text.end());
        dir_part.assign(text.begin(), text.begin() + static_cast<long>(slash == length ? 0 : slash));
    }
    std::string name = to_ascii(dir_part.data(), dir_part.size());
    std::string below;
    // The name is tried as converted first and then with A to Z in lower case, so a host directory
    // in the exact spelling wins.
    for (int attempt = 0; attempt < 2 && p->dir == nullptr; attempt++) {
        if (attempt == 1) {
            for (char &c : name) {
                c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
            }
        }
        // Declared inside the loop, so a failed attempt closes its descriptor before the next one
        // starts.
        dir_handle_t d;
        if (resolve(u, name, &below) == 0 && open_below_root(u, below, &d) == 0) {
            p->dir = ioutil_opendir(d.path.c_str());
            if (p->dir != nullptr) {
                p->dir_path = d.path;
                // The channel takes over the descriptor, since dir_path is needed for as long as
                // the listing is read.
                p->dir_fd = d.release();
            }
        }
    }
    if (p->dir == nullptr) {
        return CBMDOS_IPE_NOT_FOUND;
    }
    p->next_name = 0;
    p->listing_end = false;
    p->mode = MODE_LISTING;

    // The header line, in reverse video: the listed directory as the setting names it.
    std::string shown = u->dir_setting != nullptr ? u->dir_setting : "";
    if (!below.empty()) {
        shown += (shown.empty() || shown.back() == '/' ? "" : "/") + below;
    }
    // Exactly 16 characters: a longer path shows its beginning and a shorter one is filled with
    // blanks.
    std::vector<uint8_t> title = to_petscii(shown.substr(0, 16));
    title.resize(16, ' ');
    // The load address, low byte first, that a program file begins with. It goes out once, before
    // the header line.
    p->line = {0x01, 0x04};
    put_le16(p->line, 0x0101);
    put_le16(p->line, 0);
    p->line.push_back(0x12);
    p->line.push_back('"');
    p->line.insert(p->line.end(), title.begin(), title.end());
    const char tail_text[] = "\" TELK ";
    p->line.insert(p->line.end(), tail_text, tail_text + strlen(tail_text));
    p->line.push_back(0);
    p->line_pos = 0;
    (void)vdrive;
    return CBMDOS_IPE_OK;
}

int listing_read(unit_t *u, channel_t *p, uint8_t *data)
{
    // Lines are made on demand, one when the last has been handed out, so a long directory is not
    // held in memory as text.
    if (p->line_pos >= p->line.size()) {
        if (p->listing_end) {
            *data = 199;
            return STATUS_EOF;
        }
        if (!listing_next(u, p)) {
            // Both ways leave a fresh, non-empty line with line_pos at 0, so the read below has a
            // byte.
            listing_footer(p);
        }
    }
    *data = p->line[p->line_pos++];
    return (p->listing_end && p->line_pos == p->line.size()) ? STATUS_EOF : STATUS_OK;
}

// ---- files and tapes ---------------------------------------------------------

// The next byte of a file or tape: 1, 0 at its end, -1 on a read error.
int next_byte(channel_t *p, uint8_t *b)
{
    // With start_left at 2 this takes start_addr[0], then with 1 start_addr[1]; after that the
    // data itself follows.
    if (p->start_left > 0) {
        *b = p->start_addr[2 - p->start_left--];
        return 1;
    }
    if (p->tape != nullptr) {
        const int n = tape_read(p->tape, b, 1);
        // Counts the data bytes only, as the start address is served above. What remains when the
        // tape runs out is what end_status reports as missing.
        if (n == 1 && p->tape_left > 0) {
            p->tape_left--;
        }
        return n < 0 ? -1 : n;
    }
    if (fileio_read(p->file, b, 1) == 1) {
        return 1;
    }
    // A read of 0 bytes can mean the end or an error, and the file's error state tells them apart.
    return fileio_ferror(p->file) ? -1 : 0;
}

// The end of a file: EOF, with the short status when a tape's file
// ended before its end address.
int end_status(channel_t *p)
{
    if (p->tape != nullptr && p->tape_left > 0) {
        log_warning(LOG_DEFAULT, "Unexpected end of tape: file may be truncated.");
        p->tape_left = 0;
        return STATUS_EOF | STATUS_SHORT;
    }
    return STATUS_EOF;
}

// Stays one byte ahead of the computer. For a file of two bytes the first call fetches both and
// returns the first with OK; the second call finds nothing behind the last byte and returns it
// with EOF.
int file_read(channel_t *p, uint8_t *data)
{
    if (p->eof) {
        *data = 199;
        return STATUS_EOF;
    }
    if (!p->look_ahead_valid) {
        const int r = next_byte(p, &p->look_ahead);
        if (r < 0) {
            *data = 199;
            return STATUS_FAIL;
        }
        // An empty file: there is no last byte to carry EOF, so the first read reports it with a
        // filler byte.
        if (r == 0) {
            p->eof = true;
            *data = 199;
            return end_status(p);
        }
        p->look_ahead_valid = true;
    }
    *data = p->look_ahead;
    const int r = next_byte(p, &p->look_ahead);
    if (r < 0) {
        return STATUS_FAIL;
    }
    // The byte already in *data is valid and goes out with this status. The flag makes later reads
    // answer EOF at once.
    if (r == 0) {
        p->eof = true;
        p->look_ahead_valid = false;
        return end_status(p);
    }
    return STATUS_OK;
}

// A tape image of the directory opened by its host name, at its first
// file; NULL when the name is no tape image.
tape_image_t *tape_open(const std::string &dir, const std::string &host)
{
    // The file as checked to lie inside the directory, opened again through its descriptor.
    rawfile_info_t *raw = rawfile_open(host.c_str(), dir.c_str(), RAWFILE_READ);
    if (raw == nullptr) {
        return nullptr;
    }
    // Opened here rather than through tape_internal_open_tape_image: most
    // names are no tape, and that is not worth a message.
    tape_image_t *tape = lib_new_array<tape_image_t>(1);
    // This path works only while raw is open, hence the close after tape_image_open and not
    // before.
    tape->name = lib_sprintf_alloc("/proc/self/fd/%d", fileno(raw->fd));
    tape->read_only = 1;
    const int opened = tape_image_open(tape);
    rawfile_close(raw);
    if (opened < 0) {
        // The image was not opened, so there is just the struct and its name to free.
        lib_free(tape->name);
        lib_free(tape);
        return nullptr;
    }
    // The descriptor path means nothing once raw is closed, so the tape is given its host name.
    lib_free(tape->name);
    tape->name = lib_strdup(host.c_str());
    // The image opened but holds no file to read. From here on the tape is an open one and is
    // released through the tape layer.
    if (tape_seek_start(tape) != 0 || tape_seek_to_next_file(tape, 0) != 0
        || tape_get_current_file_record(tape) == nullptr) {
        tape_internal_close_tape_image(tape);
        return nullptr;
    }
    return tape;
}

void channel_reset(channel_t *p)
{
    // Closes the descriptor alone. The file, tape or listing must have been closed before, as the
    // assignment below forgets their pointers.
    if (p->dir_fd >= 0) {
        close(p->dir_fd);
    }
    *p = channel_t{};
}

int channel_close(vdrive_t *vdrive, unit_t *u, unsigned int secondary)
{
    channel_t *p = &u->channels[secondary];
    int st = STATUS_OK;
    if (p->tape != nullptr) {
        tape_internal_close_tape_image(p->tape);
    } else if (p->file != nullptr) {
        const bool writing = p->mode == MODE_WRITE || p->mode == MODE_APPEND;
        // Written data may fail as late as at the close, where the file is completed, so this is
        // where the program learns of it. A failed close after reading is not reported.
        if (fileio_close(p->file) != 0 && writing) {
            set_error(vdrive, u, CBMDOS_IPE_WRITE_ERROR);
            // The P00 file waiting in scratch_p00 is then left alone: with the new raw file not in
            // place, it is still the good copy.
            st = STATUS_FAIL;
        } else if (!p->scratch_p00.empty()) {
            dir_handle_t d;
            if (open_below_root(u, u->current, &d) == 0) {
                p00_scratch(p->scratch_p00.c_str(), d.path.c_str());
            }
        }
    } else if (p->dir != nullptr) {
        ioutil_closedir(p->dir);
    } else {
        // Closing a channel that was not open.
        st = STATUS_FAIL;
    }
    channel_reset(p);
    return st;
}

// ---- commands ------------------------------------------------------------------

int errno_code(int fallback)
{
    // Reads errno, so it must be called right after the failing host call, before another call can
    // change it.
    return (errno == EACCES || errno == EPERM) ? ERROR_PERMISSION : fallback;
}

int command_cd(unit_t *u, const std::string &name)
{
    std::string below;
    if (name.empty() || resolve(u, name, &below) != 0) {
        return CBMDOS_IPE_NOT_FOUND;
    }
    dir_handle_t d;
    if (open_below_root(u, below, &d) != 0) {
        return errno_code(CBMDOS_IPE_NOT_FOUND);
    }
    // Opening the directory needed read permission; using names inside it needs search permission
    // as well, so that is tested before the directory becomes current.
    if (faccessat(d.fd, ".", X_OK, 0) != 0) {
        return errno_code(CBMDOS_IPE_NOT_FOUND);
    }
    set_current(u, below);
    return CBMDOS_IPE_OK;
}

int command_md(unit_t *u, const std::string &name)
{
    std::string below;
    if (name.empty() || resolve(u, name, &below) != 0) {
        return CBMDOS_IPE_NOT_FOUND;
    }
    std::string parent, leaf;
    split_last(below, &parent, &leaf);
    dir_handle_t d;
    if (leaf.empty()) {
        return CBMDOS_IPE_FILE_EXISTS;   // the root itself
    }
    // errno comes from whichever of the two calls failed, and the switch below serves both. The
    // new directory is made relative to the checked parent.
    if (open_below_root(u, parent, &d) == 0 && mkdirat(d.fd, leaf.c_str(), 0770) == 0) {
        return CBMDOS_IPE_OK;
    }
    switch (errno) {
    case ENOENT: return CBMDOS_IPE_NOT_FOUND;
    case EACCES:
    case EPERM: return ERROR_PERMISSION;
    case EEXIST: return CBMDOS_IPE_FILE_EXISTS;
    default: return CBMDOS_IPE_INVAL;
    }
}

int command_rd(unit_t *u, const std::string &name)
{
    std::string below;
    if (name.empty() || resolve(u, name, &below) != 0) {
        return CBMDOS_IPE_NOT_FOUND;
    }
    if (below.empty()) {
        return ERROR_PERMISSION;  // the unit's own directory stays
    }
    std::string parent, leaf;
    split_last(below, &parent, &leaf);
    dir_handle_t d;
    if (open_below_root(u, parent, &d) != 0) {
        return errno_code(CBMDOS_IPE_NOT_FOUND);
    }
    // AT_REMOVEDIR removes nothing but an empty directory and does not follow a symbolic link in
    // the last component.
    if (unlinkat(d.fd, leaf.c_str(), AT_REMOVEDIR) == 0) {
        return CBMDOS_IPE_OK;
    }
    return errno_code(ERROR_NOT_EMPTY);
}

int file_result(unsigned int rc)
{
    switch (rc) {
    case FILEIO_FILE_OK: return CBMDOS_IPE_OK;
    case FILEIO_FILE_EXISTS: return CBMDOS_IPE_FILE_EXISTS;
    case FILEIO_FILE_PERMISSION: return ERROR_PERMISSION;
    default: return CBMDOS_IPE_NOT_FOUND;
    }
}

// A file name of a command without the drive before it ("0:NAME", ":NAME").
std::string without_drive(const std::string &name)
{
    if (!name.empty() && name[0] == ':') {
        return name.substr(1);
    }
    // One digit and a colon count as a drive: "0:NAME" becomes "NAME", while "AB:C" is left
    // unchanged.
    if (name.size() >= 2 && name[0] >= '0' && name[0] <= '9' && name[1] == ':') {
        return name.substr(2);
    }
    return name;
}

// Runs the command buffer; the DOS error number, *track the scratch count.
int command_run(vdrive_t *vdrive, unit_t *u, unsigned int *track)
{
    // Works on a copy; the buffer itself is cleared by fsdevice_flush. Commands are told apart by
    // their first letters, so long forms such as "SCRATCH0:NAME" work like "S0:NAME".
    std::vector<uint8_t> raw = u->command;
    while (!raw.empty() && raw.back() == '\r') {
        raw.pop_back();
    }
    size_t start = 0;
    while (start < raw.size() && raw[start] == ' ') {
        start++;
    }
    raw.erase(raw.begin(), raw.begin() + static_cast<long>(start));
    if (raw.empty()) {
        return CBMDOS_IPE_SYNTAX;
    }
    // Handled before the conversion to text, which would alter the binary address and count.
    if (raw.size() >= 3 && raw[0] == 'M' && raw[1] == '-' && raw[2] == 'R') {
        // The address and count are raw bytes: only the one carriage return
        // that ends the line goes, a 13 among them stays.
        std::vector<uint8_t> m(u->command.begin() + static_cast<long>(start), u->command.end());
        if (!m.empty() && m.back() == '\r') {
            m.pop_back();
        }
        // Low byte first: the bytes 0x00 and 0x1C mean address 0x1C00. Bytes that were not sent
        // count as 0.
        const unsigned int address = (m.size() > 3 ? m[3] : 0) | ((m.size() > 4 ? m[4] : 0) << 8);
        // Without a count byte the drive's DOS reads one byte.
        const unsigned int count = m.size() > 5 ? m[5] : 1;
        return vdrive_command_memory_read(vdrive, address, count);
    }
    // The lower-case text serves to recognise the command. Conversion keeps one character per
    // byte, so the position of the colon holds for raw too.
    std::string text = to_ascii(raw.data(), raw.size());
    for (char &c : text) {
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    const size_t colon = text.find(':');
    const bool has_colon = colon != std::string::npos;
    // Two forms of the argument: arg in ASCII for directories, raw_arg in PETSCII for file names,
    // which fileio converts itself.
    const std::string arg = has_colon ? to_ascii(raw.data() + colon + 1, raw.size() - colon - 1) : std::string();
    const std::string raw_arg = has_colon ? std::string(raw.begin() + static_cast<long>(colon) + 1, raw.end())
                                          : std::string();
    const unsigned int mask = access_mask(u);

    if (text.compare(0, 2, "cd") == 0) {
        // 0x5F is the left arrow in PETSCII, accepted directly after "CD" or after the colon as
        // the way to the parent directory.
        if ((raw.size() == 3 && raw[2] == 0x5F) || (has_colon && raw_arg == "\x5f")) {
            return command_cd(u, "..");
        }
        return has_colon ? command_cd(u, arg) : CBMDOS_IPE_SYNTAX;
    }
    if (text.compare(0, 2, "md") == 0) {
        return has_colon ? command_md(u, arg) : CBMDOS_IPE_SYNTAX;
    }
    // Tested before the rename below, which accepts a first letter 'r' alone and would take this
    // command for itself.
    if (text.compare(0, 2, "rd") == 0) {
        return has_colon ? command_rd(u, arg) : CBMDOS_IPE_SYNTAX;
    }
    if (text[0] == '/') {
        if (!has_colon || arg.empty()) {
            return CBMDOS_IPE_SYNTAX;
        }
        const size_t comma = arg.find(',');
        if (comma == std::string::npos) {
            return command_cd(u, arg);
        }
        // Makes a directory for "NAME,", four characters, and ",C". With the first comma at
        // position 4 the text must be 11 long, with the second comma at 9 and the C at 10. The
        // four characters between are not looked at.
        if (comma > 0 && arg.size() == comma + 7 && arg[comma + 5] == ',' && (arg[comma + 6] | 0x20) == 'c') {
            return command_md(u, arg.substr(0, comma));
        }
        return CBMDOS_IPE_SYNTAX;
    }
    if (text.compare(0, 2, "ui") == 0) {
        return CBMDOS_IPE_DOS_VERSION;
    }
    if (text[0] == 'i') {
        return CBMDOS_IPE_OK;
    }
    // The form is "R0:NEW=OLD": the new name stands first, and the old one may carry a drive of
    // its own.
    if (text[0] == 'r') {
        const size_t eq = raw_arg.find('=');
        if (!has_colon || eq == std::string::npos || eq == 0 || eq + 1 == raw_arg.size()) {
            return CBMDOS_IPE_SYNTAX;
        }
        const std::string new_name = raw_arg.substr(0, eq);
        const std::string old_name = without_drive(raw_arg.substr(eq + 1));
        if (old_name.empty()) {
            return CBMDOS_IPE_SYNTAX;
        }
        dir_handle_t d;
        if (open_below_root(u, u->current, &d) != 0) {
            return CBMDOS_IPE_NOT_FOUND;
        }
        return file_result(fileio_rename(old_name.c_str(), new_name.c_str(), d.path.c_str(), mask));
    }
    if (text[0] == 's') {
        if (!has_colon || raw_arg.empty()) {
            return CBMDOS_IPE_SYNTAX;
        }
        dir_handle_t d;
        if (open_below_root(u, u->current, &d) != 0) {
            return CBMDOS_IPE_NOT_FOUND;
        }
        // "S0:A,0:B*": every name of the list, each with its own drive.
        unsigned int count = 0;
        // Matters when nothing was removed: it then becomes the answer, starting from "not found".
        unsigned int rc = FILEIO_FILE_NOT_FOUND;
        size_t from = 0;
        // For "A,0:B*" the passes take "A" and then "B*". The last comma is set to the text's end,
        // so from ends up beyond it and the loop stops.
        while (from <= raw_arg.size()) {
            size_t comma = raw_arg.find(',', from);
            if (comma == std::string::npos) {
                comma = raw_arg.size();
            }
            const std::string one = without_drive(raw_arg.substr(from, comma - from));
            // An empty name in the list skips the loop below, and with this value it leaves rc
            // unchanged.
            unsigned int one_rc = FILEIO_FILE_SCRATCHED;
            // Each call reports one result, so a pattern is scratched again and again until the
            // answer is something else.
            while (!one.empty() && count < SCRATCH_MAX
                   && (one_rc = fileio_scratch(one.c_str(), d.path.c_str(), mask)) == FILEIO_FILE_SCRATCHED) {
                count++;
            }
            // A permission error is kept even when later names are merely not found, so that it is
            // what gets reported.
            if (one_rc != FILEIO_FILE_SCRATCHED && rc != FILEIO_FILE_PERMISSION) {
                rc = one_rc;
            }
            from = comma + 1;
        }
        // One removed file is enough for the "deleted" message, even when other names of the list
        // failed.
        if (count > 0) {
            *track = count;
            return CBMDOS_IPE_DELETED;
        }
        return file_result(rc);
    }
    return CBMDOS_IPE_SYNTAX;
}

// ---- settings ------------------------------------------------------------------

int set_dir(const char *value, void *param)
{
    unit_t *u = &units[reinterpret_cast<intptr_t>(param) - FIRST_UNIT];
    const char *v = (value == nullptr || *value == '\0') ? "." : value;
    std::string root = v;
    // Made absolute when it is set, so a later change of the process's directory does not move the
    // drive.
    if (root[0] != '/') {
        char *cwd = ioutil_getcwd_alloc();
        if (cwd == nullptr) {
            return -1;
        }
        root = std::string(cwd) + "/" + root;
        lib_free(cwd);
    }
    // The size test keeps "/" itself from being stripped to nothing.
    while (root.size() > 1 && root.back() == '/') {
        root.pop_back();
    }
    // The setting keeps the text as given, and the listing's title is built from it; root holds
    // the absolute form used for access.
    util_string_set(&u->dir_setting, v);
    u->root = root;
    // A new root makes the old current directory meaningless, so the unit starts at the top again.
    set_current(u, "");
    return 0;
}

int set_convert_p00(int value, void *param)
{
    units[reinterpret_cast<intptr_t>(param) - FIRST_UNIT].convert_p00 = value != 0;
    return 0;
}

int set_save_p00(int value, void *param)
{
    units[reinterpret_cast<intptr_t>(param) - FIRST_UNIT].save_p00 = value != 0;
    return 0;
}

int set_hide_cbm(int value, void *param)
{
    unit_t *u = &units[reinterpret_cast<intptr_t>(param) - FIRST_UNIT];
    if (value != 0 && !u->convert_p00) {
        return -1;  // nothing at all would be seen
    }
    u->hide_cbm = value != 0;
    return 0;
}

// The unit number travels in the pointer itself; the setters cast it back and subtract FIRST_UNIT.
#define UNIT_PARAM(n) reinterpret_cast<void *>(static_cast<intptr_t>(n))

const resource_string_t resources_string[] = {
    {"FSDevice8Dir", ".", RES_EVENT_NO, nullptr, &units[0].dir_setting, set_dir, UNIT_PARAM(8)},
    {"FSDevice9Dir", ".", RES_EVENT_NO, nullptr, &units[1].dir_setting, set_dir, UNIT_PARAM(9)},
    {"FSDevice10Dir", ".", RES_EVENT_NO, nullptr, &units[2].dir_setting, set_dir, UNIT_PARAM(10)},
    {"FSDevice11Dir", ".", RES_EVENT_NO, nullptr, &units[3].dir_setting, set_dir, UNIT_PARAM(11)},
    RESOURCE_STRING_LIST_END
};

const resource_int_t resources_int[] = {
    {"FSDevice8ConvertP00", 1, RES_EVENT_NO, 0, &units[0].convert_p00, set_convert_p00, UNIT_PARAM(8)},
    {"FSDevice9ConvertP00", 1, RES_EVENT_NO, 0, &units[1].convert_p00, set_convert_p00, UNIT_PARAM(9)},
    {"FSDevice10ConvertP00", 1, RES_EVENT_NO, 0, &units[2].convert_p00, set_convert_p00, UNIT_PARAM(10)},
    {"FSDevice11ConvertP00", 1, RES_EVENT_NO, 0, &units[3].convert_p00, set_convert_p00, UNIT_PARAM(11)},
    {"FSDevice8SaveP00", 1, RES_EVENT_NO, 0, &units[0].save_p00, set_save_p00, UNIT_PARAM(8)},
    {"FSDevice9SaveP00", 1, RES_EVENT_NO, 0, &units[1].save_p00, set_save_p00, UNIT_PARAM(9)},
    {"FSDevice10SaveP00", 1, RES_EVENT_NO, 0, &units[2].save_p00, set_save_p00, UNIT_PARAM(10)},
    {"FSDevice11SaveP00", 0, RES_EVENT_NO, 0, &units[3].save_p00, set_save_p00, UNIT_PARAM(11)},
    {"FSDevice8HideCBMFiles", 0, RES_EVENT_NO, 0, &units[0].hide_cbm, set_hide_cbm, UNIT_PARAM(8)},
    {"FSDevice9HideCBMFiles", 0, RES_EVENT_NO, 0, &units[1].hide_cbm, set_hide_cbm, UNIT_PARAM(9)},
    {"FSDevice10HideCBMFiles", 0, RES_EVENT_NO, 0, &units[2].hide_cbm, set_hide_cbm, UNIT_PARAM(10)},
    {"FSDevice11HideCBMFiles", 0, RES_EVENT_NO, 0, &units[3].hide_cbm, set_hide_cbm, UNIT_PARAM(11)},
    RESOURCE_INT_LIST_END
};

int cmdline_fs_directory(const char *arg, void *param)
{
    const std::string path = std::string(arg != nullptr ? arg : "") + "/";
    fsdevice_set_directory(path.c_str(), static_cast<unsigned int>(reinterpret_cast<intptr_t>(param)));
    return 0;
}

const cmdline_option_t cmdline_options[] = {
    {"-fs8", CALL_FUNCTION, 1, cmdline_fs_directory, UNIT_PARAM(8), nullptr, 0, USE_PARAM_STRING,
     USE_DESCRIPTION_STRING, 0, 0, "<name>", "Use <name> as directory for file system device #8"},
    {"-fs9", CALL_FUNCTION, 1, cmdline_fs_directory, UNIT_PARAM(9), nullptr, 0, USE_PARAM_STRING,
     USE_DESCRIPTION_STRING, 0, 0, "<name>", "Use <name> as directory for file system device #9"},
    {"-fs10", CALL_FUNCTION, 1, cmdline_fs_directory, UNIT_PARAM(10), nullptr, 0, USE_PARAM_STRING,
     USE_DESCRIPTION_STRING, 0, 0, "<name>", "Use <name> as directory for file system device #10"},
    {"-fs11", CALL_FUNCTION, 1, cmdline_fs_directory, UNIT_PARAM(11), nullptr, 0, USE_PARAM_STRING,
     USE_DESCRIPTION_STRING, 0, 0, "<name>", "Use <name> as directory for file system device #11"},
    CMDLINE_LIST_END
};

} // namespace

// ---- device operations -------------------------------------------------------

int fsdevice_open(vdrive_t *vdrive, const uint8_t *name, unsigned int length, unsigned int secondary,
                  cbmdos_cmd_parse_t *)
{
    unit_t *u = unit_of(vdrive);
    if (u == nullptr) {
        return STATUS_NOT_PRESENT;
    }
    secondary &= 0x0F;
    channel_t *p = &u->channels[secondary];
    // A channel has to be closed before it can be opened again; what it holds stays untouched.
    if (p->file != nullptr || p->tape != nullptr || p->dir != nullptr) {
        return STATUS_FAIL;
    }
    if (secondary == 15) {
        // The name of an OPEN on channel 15 is the start of a command. It is collected here and
        // runs when fsdevice_flush is called.
        for (unsigned int i = 0; i < length; i++) {
            if (fsdevice_write(vdrive, name[i], 15) != STATUS_OK) {
                return STATUS_FAIL;
            }
        }
        return STATUS_OK;
    }
    cbmdos_cmd_parse_t parse{};
    parse.cmd = name;
    parse.cmdlength = name != nullptr ? length : 0;
    parse.secondary = secondary;
    const int rc = cbmdos_command_parse(&parse);
    // Copied so that the parser's buffer can be freed once, before the many returns that follow.
    const std::vector<uint8_t> parsed = parse.parsecmd != nullptr
        ? std::vector<uint8_t>(parse.parsecmd, parse.parsecmd + parse.parselength) : std::vector<uint8_t>();
    lib_free(parse.parsecmd);
    if (rc != 0) {
        set_error(vdrive, u, rc);
        return STATUS_FAIL;
    }
    // Anything that is neither write nor append is treated as reading.
    p->mode = parse.readmode == CBMDOS_FAM_WRITE ? MODE_WRITE
            : parse.readmode == CBMDOS_FAM_APPEND ? MODE_APPEND : MODE_READ;

    if (name[0] == '$') {
        if (secondary != 0 || p->mode != MODE_READ) {
            set_error(vdrive, u, CBMDOS_IPE_NOT_WRITE);
            return STATUS_FAIL;
        }
        const int err = listing_open(vdrive, u, p, parsed.data(), parsed.size());
        // listing_open may have set the pattern and the type filter before failing, so the channel
        // is put back to its initial state.
        if (err != CBMDOS_IPE_OK) {
            channel_reset(p);
            set_error(vdrive, u, err);
            return STATUS_FAIL;
        }
        set_error(vdrive, u, CBMDOS_IPE_OK);
        return STATUS_OK;
    }

    // A name beginning with a comma can leave the parser with an empty result; the comma itself is
    // then taken as the name.
    std::string c64 = parsed.empty() && length > 0 && name[0] == ',' ? std::string(",")
                                                                      : std::string(parsed.begin(), parsed.end());
    // The calls below take a C string. Cutting here keeps size() in agreement with what they see.
    c64.resize(strnlen(c64.c_str(), c64.size()));  // a zero byte ends the name
    const bool wildcard = cbmdos_parse_wildcard_check(reinterpret_cast<const uint8_t *>(c64.data()),
                                                      static_cast<unsigned int>(c64.size())) != 0;
    if (wildcard && p->mode != MODE_READ) {
        set_error(vdrive, u, ERROR_WILDCARD_WRITE);
        return STATUS_FAIL;
    }
    dir_handle_t d;
    if (open_below_root(u, u->current, &d) != 0) {
        set_error(vdrive, u, CBMDOS_IPE_NOT_FOUND);
        return STATUS_FAIL;
    }
    const char *dir = d.path.c_str();
    const unsigned int mask = access_mask(u);
    const unsigned int type = parse.filetype != 0 ? static_cast<unsigned int>(parse.filetype)
                                                 : static_cast<unsigned int>(CBMDOS_FT_PRG);

    if (p->mode == MODE_APPEND) {
        p->file = fileio_open(c64.c_str(), dir, mask, FILEIO_COMMAND_APPEND, type);
        if (p->file == nullptr) {
            set_error(vdrive, u, CBMDOS_IPE_NOT_FOUND);
            return STATUS_FAIL;
        }
    } else if (p->mode == MODE_READ) {
        // A tape image is tried before an ordinary file, so opening its host name reads the first
        // file in it and not the image's own bytes.
        p->tape = tape_open(d.path, to_ascii(reinterpret_cast<const uint8_t *>(c64.data()), c64.size()));
        if (p->tape != nullptr) {
            const tape_file_record_t *r = tape_get_current_file_record(p->tape);
            // These records get their start address put in front of the data, as a program file
            // has it: 0x0801 is sent as 0x01, 0x08.
            if (r->type == 1 || r->type == 3) {
                p->start_addr[0] = static_cast<uint8_t>(r->start_addr & 0xFF);
                p->start_addr[1] = static_cast<uint8_t>(r->start_addr >> 8);
                p->start_left = 2;
            }
            if (p->tape->type == TAPE_TYPE_T64) {
                // The 16-bit cast handles an end address that wrapped: start 0xC000 and end 0x0000
                // give 0x4000 bytes.
                p->tape_left = static_cast<uint16_t>(r->end_addr - r->start_addr);
            }
        } else {
            p->file = fileio_open(c64.c_str(), dir, mask, FILEIO_COMMAND_READ, type);
            if (p->file == nullptr && c64.size() > P00_NAME_LEN) {
                // The name as a new file of it was made.
                p->file = fileio_open(c64.substr(0, P00_NAME_LEN).c_str(), dir, mask, FILEIO_COMMAND_READ, type);
            }
            if (p->file == nullptr) {
                set_error(vdrive, u, CBMDOS_IPE_NOT_FOUND);
                return STATUS_FAIL;
            }
            // A P00 file knows its type: LOAD finds programs only, a type
            // named in the OPEN must be the file's.
            const unsigned int wanted = parse.filetype != 0 ? static_cast<unsigned int>(parse.filetype)
                                      : secondary == 0 ? static_cast<unsigned int>(CBMDOS_FT_PRG) : 0u;
            // A raw file has no stored type and took the one asked for, so the test is for P00
            // alone. On channel 0 without a type a program is wanted; other channels then accept
            // any type.
            if (p->file->format == FILEIO_FORMAT_P00 && !wildcard && wanted != 0 && p->file->type != wanted) {
                fileio_close(p->file);
                p->file = nullptr;
                set_error(vdrive, u, parse.filetype != 0 ? CBMDOS_IPE_BAD_TYPE : CBMDOS_IPE_NOT_FOUND);
                return STATUS_FAIL;
            }
        }
    } else {
        // A disk keeps 16 characters of a name.
        if (c64.size() > P00_NAME_LEN) {
            c64.resize(P00_NAME_LEN);
        }
        // "@" replaces a file of the name; without it an existing name is kept.
        const bool replace = length > 0 && name[0] == '@';
        // Looks through both visible forms, since the name may exist in the form that is not about
        // to be written.
        fileio_info_t *existing = fileio_open(c64.c_str(), dir, mask, FILEIO_COMMAND_READ, type);
        const unsigned int existing_format = existing != nullptr ? existing->format : 0;
        const unsigned int existing_type = existing != nullptr ? existing->type : 0;
        // May be null here, which fileio_close accepts. The file is closed before it is opened
        // again for writing.
        fileio_close(existing);
        if (existing_format != 0 && !replace) {
            set_error(vdrive, u, CBMDOS_IPE_FILE_EXISTS);
            return STATUS_FAIL;
        }
        // "@" replaces a file of its own type only; the file stays as it was.
        if (existing_format == FILEIO_FORMAT_P00 && existing_type != type) {
            set_error(vdrive, u, CBMDOS_IPE_BAD_TYPE);
            return STATUS_FAIL;
        }
        // SaveP00 decides the form of the new file, whatever form the old one had.
        const unsigned int form = u->save_p00 ? FILEIO_FORMAT_P00 : FILEIO_FORMAT_RAW;
        p->file = fileio_open(c64.c_str(), dir, form, replace ? FILEIO_COMMAND_REPLACE : FILEIO_COMMAND_WRITE,
                              type);
        // With raw files hidden, the search above does not see a raw file of this name; the
        // new-file command still refuses to overwrite it and the open ends here.
        if (p->file == nullptr) {
            set_error(vdrive, u, CBMDOS_IPE_FILE_EXISTS);
            return STATUS_FAIL;
        }
        if (existing_format == FILEIO_FORMAT_P00 && form == FILEIO_FORMAT_RAW) {
            // Noted and not done yet: channel_close removes the P00 file after the new raw file
            // has been completed.
            p->scratch_p00 = c64;  // else the old P00 file would still be found first
        }
    }
    set_error(vdrive, u, CBMDOS_IPE_OK);
    return STATUS_OK;
}

int fsdevice_read(vdrive_t *vdrive, uint8_t *data, unsigned int secondary)
{
    unit_t *u = unit_of(vdrive);
    if (u == nullptr) {
        return STATUS_NOT_PRESENT;
    }
    secondary &= 0x0F;
    if (secondary == 15) {
        return read_error_channel(vdrive, u, data);
    }
    channel_t *p = &u->channels[secondary];
    if (p->dir != nullptr) {
        return listing_read(u, p, data);
    }
    // A channel opened for writing cannot be read; it falls through to the failure below.
    if (p->mode == MODE_READ && (p->file != nullptr || p->tape != nullptr)) {
        return file_read(p, data);
    }
    *data = 199;
    return STATUS_FAIL;
}

int fsdevice_write(vdrive_t *vdrive, uint8_t data, unsigned int secondary)
{
    unit_t *u = unit_of(vdrive);
    if (u == nullptr) {
        return STATUS_NOT_PRESENT;
    }
    secondary &= 0x0F;
    if (secondary == 15) {
        // Refusing the byte keeps a program that sends without end from growing the buffer without
        // limit.
        if (u->command.size() >= COMMAND_MAX) {
            set_error(vdrive, u, CBMDOS_IPE_LONG_LINE);
            return STATUS_FAIL;
        }
        u->command.push_back(data);
        return STATUS_OK;
    }
    channel_t *p = &u->channels[secondary];
    if (p->file == nullptr || (p->mode != MODE_WRITE && p->mode != MODE_APPEND)) {
        return STATUS_FAIL;
    }
    // Goes to the file byte by byte; errors that appear later are reported by channel_close.
    return fileio_write(p->file, &data, 1) == 1 ? STATUS_OK : STATUS_FAIL;
}

int fsdevice_close(vdrive_t *vdrive, unsigned int secondary)
{
    unit_t *u = unit_of(vdrive);
    if (u == nullptr) {
        return STATUS_NOT_PRESENT;
    }
    secondary &= 0x0F;
    if (secondary == 15) {
        // Closing the command channel drops a message that was not read. Files on the other
        // channels stay open.
        set_error(vdrive, u, CBMDOS_IPE_OK);
        return STATUS_OK;
    }
    return channel_close(vdrive, u, secondary);
}

void fsdevice_flush(vdrive_t *vdrive, unsigned int secondary)
{
    unit_t *u = unit_of(vdrive);
    // Runs a command when channel 15 has collected one; an empty buffer is no command and must not
    // raise a syntax error.
    if (u == nullptr || (secondary & 0x0F) != 15 || u->command.empty()) {
        return;
    }
    unsigned int track = 0;
    const int code = command_run(vdrive, u, &track);
    // Cleared whatever the result was, so a failed command does not become the beginning of the
    // next.
    u->command.clear();
    set_error(vdrive, u, code, track);
}

// ---- unit set-up -------------------------------------------------------------

int fsdevice_attach(unsigned int unit, const char *name)
{
    // The unit is checked first, so the serial layer is not called for a unit outside the range.
    if (unit < FIRST_UNIT || unit >= FIRST_UNIT + UNITS
        || serial_device_attach(static_cast<int>(unit), name, fsdevice_read, fsdevice_write, fsdevice_open,
                                fsdevice_close, fsdevice_flush, nullptr) != 0) {
        return 1;
    }
    vdrive_t *vdrive = attach_get_vdrive(unit);
    if (vdrive != nullptr) {
        vdrive->image_format = VDRIVE_IMAGE_FORMAT_1541;
    }
    unit_t *u = &units[unit - FIRST_UNIT];
    // Without this an unread error would hold back the version message.
    u->error_code = 0;
    set_error(vdrive, u, CBMDOS_IPE_DOS_VERSION);
    return 0;
}

const char *fsdevice_get_path(unsigned int unit)
{
    if (unit < FIRST_UNIT || unit >= FIRST_UNIT + UNITS) {
        log_error(LOG_DEFAULT, "fsdevice_get_path() called with invalid device %u.", unit);
        return nullptr;
    }
    // Points into the unit's own string and becomes stale when the current directory or the
    // setting changes; callers that keep it need a copy.
    return units[unit - FIRST_UNIT].current_abs.c_str();
}

void fsdevice_set_directory(const char *path, unsigned int unit)
{
    if (unit < FIRST_UNIT || unit >= FIRST_UNIT + UNITS) {
        log_error(LOG_DEFAULT, "Invalid unit number %u.", unit);
        return;
    }
    // Goes through the resource and not straight to set_dir, so the registered setting and the
    // drive stay the same.
    resources_set_string_fmt("FSDevice%uDir", path, unit);
}

int fsdevice_resources_init(void)
{
    if (resources_register_string(resources_string) < 0) {
        return -1;
    }
    return resources_register_int(resources_int);
}

void fsdevice_resources_shutdown(void)
{
    for (unit_t &u : units) {
        lib_free(u.dir_setting);
        u.dir_setting = nullptr;
    }
}

int fsdevice_cmdline_options_init(void)
{
    return cmdline_register_options(cmdline_options);
}

void fsdevice_init(void)
{
    for (intptr_t n = 0; n < UNITS; n++) {
        // An empty root means that set_dir has not run for this unit; a null setting then gives
        // the process's current directory.
        if (units[n].root.empty()) {
            set_dir(units[n].dir_setting, UNIT_PARAM(n + FIRST_UNIT));
        }
    }
    for (unit_t &u : units) {
        for (channel_t &p : u.channels) {
            channel_reset(&p);
        }
        u.command.clear();
        u.error_code = 0;
        set_error(nullptr, &u, CBMDOS_IPE_DOS_VERSION);
    }
}

void fsdevice_shutdown(void)
{
    for (unit_t &u : units) {
        // Leaves out channel 15, which does not hold a file, a tape or a listing.
        for (unsigned int ch = 0; ch < CHANNELS - 1; ch++) {
            const channel_t &p = u.channels[ch];
            // Closing completes files still open for writing. The vdrive is null here, which
            // set_error accepts because it uses it for a memory read alone.
            if (p.file != nullptr || p.tape != nullptr || p.dir != nullptr) {
                channel_close(nullptr, &u, ch);
            }
        }
        u.command.clear();
    }
}
