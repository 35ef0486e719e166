/*
 * resources_file.cpp - the settings file.
 *
 * One section per machine ("[C64]"), then lines "Name=value", strings in
 * double quotes. Loading applies the items of this machine's section;
 * saving rewrites this section and copies every other line of the old
 * file unchanged. A save writes a temporary file beside the target, checks
 * every write, syncs it, keeps the old file as the "~" backup and renames
 * the new one into place, so a failed save leaves file and backup intact;
 * the temporary files a killed save leaves are removed by the next save.
 * Loading reads no further than a size limit far above any real file.
 */
#include "core/resources.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/ioutil.h"
#include "core/lib.h"
#include "core/log.h"
#include "core/resources_internal.h"
#include "core/util.h"
#include "frontend/ui.h"

namespace {

constexpr const char *DEFAULT_DIR = "./.telk";
constexpr const char *DEFAULT_FILE = "./.telk/telkrc";

// Longest line taken as an item; longer lines are reported and skipped.
constexpr size_t ITEM_LINE_MAX = 1u << 20;
// The settings file is read no further than this (far above any real
// file); a larger one is refused as a whole when loading, and a save that
// would have to copy it fails rather than lose its end.
constexpr unsigned long FILE_MAX = 16ul << 20;

// Reads one line, trimmed like the rest of the system's text files: trailing
// CRs, LFs and blanks (in any order) and leading blanks removed. At most cap
// bytes are kept; the rest of a longer line is consumed and *too_long set.
// Returns false at end of file with nothing read and when the file passed
// its size limit (lines->over_limit tells which).
bool read_line(ioutil_lines_t *lines, std::string &out, size_t cap, bool *too_long)
{
    int r = ioutil_lines_read_string(lines, out, cap);
    *too_long = r == IOUTIL_LINE_TOO_LONG;
    if (r == IOUTIL_LINE_END || r == IOUTIL_LINE_OVER_LIMIT) {
        return false;
    }
    // In any order: a line read back after a save must mean what it meant.
    size_t end = out.size();
    while (end > 0 && (out[end - 1] == '\r' || out[end - 1] == '\n' || out[end - 1] == ' ')) {
        end--;
    }
    size_t start = 0;
    while (start < end && out[start] == ' ') {
        start++;
    }
    out = out.substr(start, end - start);
    return true;
}

bool is_section_header(const std::string &line)
{
    return line == std::string("[") + resources_machine_name() + "]";
}

// What one item line says: 1 applied or empty, 0 end of section, -1
// invalid, -2 unknown setting, -3 refused by the setter. The setting's
// record and the value are left in *record and *value.
int apply_item_line(const std::string &line, bool too_long, resource_record_t **record, std::string *value)
{
    if (line.empty() && !too_long) {
        return 1;
    }
    if (line[0] == '[') {
        return 0;
    }
    size_t eq = line.find('=');
    if (too_long || eq == std::string::npos || line.find('\0') != std::string::npos) {
        return -1;
    }
    std::string name = line.substr(0, eq);
    *value = line.substr(eq + 1);
    if (value->size() >= 2 && value->front() == '"' && value->back() == '"') {
        *value = value->substr(1, value->size() - 2);
    } else if (*value == "\"") {
        value->clear();
    }
    resource_record_t *r = resources_lookup(name.c_str());
    if (r == nullptr) {
        log_error(LOG_DEFAULT, "Unknown resource `%s'.", name.c_str());
        return -2;
    }
    *record = r;
    return resources_record_set_text(r, value->c_str()) < 0 ? -3 : 1;
}

int apply_item_line(const std::string &line, bool too_long)
{
    resource_record_t *record = nullptr;
    std::string value;
    int result = apply_item_line(line, too_long, &record, &value);
    if (result == -3) {
        log_error(LOG_DEFAULT, "Cannot assign value to resource `%s'.", record->name);
        return -1;
    }
    return result;
}

// While the loader tries a setting that may only be refused because one
// it depends on comes further down the file, what its setter shows the
// user is held here: shown when the setting is taken, dropped when it is
// refused (it is tried again, and a final refusal is shown then).
bool holding_messages;
std::vector<std::string> held_messages;

template <typename F>
int apply_holding_messages(F apply)
{
    holding_messages = true;
    int result = apply();
    holding_messages = false;
    std::vector<std::string> held;
    held.swap(held_messages);
    if (result != -3) {
        for (const std::string &text : held) {
            ui_error("%s", text.c_str());
        }
    }
    return result;
}

// A setting refused on the way through the file, tried again at its end.
struct refused_item {
    resource_record_t *record;
    std::string value;
    int line;
    bool superseded;    // a later line of the same setting stands instead
};

// Applies the settings refused on the first pass once more, as long as
// each round takes at least one of them: a setting may be refused only
// until one it depends on (written after it) is in place. Those still
// refused are reported with their lines, their setters heard this time;
// a refused line that a later line of the same setting replaced is only
// reported. Returns true when one was refused for good.
bool apply_refused(std::vector<refused_item> &items, const std::string &name)
{
    bool progress = true;
    while (progress && !items.empty()) {
        progress = false;
        for (size_t i = 0; i < items.size();) {
            const refused_item &item = items[i];
            if (!item.superseded && apply_holding_messages([&item] {
                    return resources_record_set_text(item.record, item.value.c_str()) < 0 ? -3 : 1;
                }) == 1) {
                items.erase(items.begin() + static_cast<long>(i));
                progress = true;
            } else {
                i++;
            }
        }
    }
    bool invalid = false;
    for (const refused_item &item : items) {
        if (!item.superseded && resources_record_set_text(item.record, item.value.c_str()) >= 0) {
            continue;
        }
        log_error(LOG_DEFAULT, "Cannot assign value to resource `%s'.", item.record->name);
        log_error(LOG_DEFAULT, "%s: Invalid resource specification at line %d.", name.c_str(), item.line);
        invalid = true;
    }
    items.clear();
    return invalid;
}

std::string load_name(const char *filename)
{
    if (filename != nullptr) {
        return filename;
    }
    if (resources_get_config_file_name() != nullptr) {
        return resources_get_config_file_name();
    }
    return DEFAULT_FILE;
}

// Every write of a save goes through this writer; its error sticks, so the
// save is a list of writes with one check at the end.
struct save_writer {
    FILE *f;
    bool failed;
};

void put(save_writer &w, const char *data, size_t n)
{
    if (!w.failed && n > 0 && fwrite(data, 1, n, w.f) != n) {
        w.failed = true;
    }
}

void put_line(save_writer &w, const std::string &line)
{
    put(w, line.data(), line.size());
    put(w, "\n", 1);
}

// Writes this machine's section: the header, every setting in registration
// order, an empty line.
void put_section(save_writer &w)
{
    std::string header = std::string("[") + resources_machine_name() + "]";
    put_line(w, header);
    for (int i = 0; i < resources_num_records(); i++) {
        const resource_record_t *r = resources_record_at(i);
        char *item = resources_format_item(r->name, "\n");
        if (item == nullptr) {
            log_warning(LOG_DEFAULT, "Resource `%s' holds a line break and is not saved.", r->name);
            continue;
        }
        put(w, item, strlen(item));
        lib_free(item);
    }
    put(w, "\n", 1);
}

// Copies the old file around the new section: the lines before this
// machine's header, the new section, then everything from the next header
// on. Returns false when the old file cannot be read whole.
bool put_file(save_writer &w, FILE *old, const std::string &old_name)
{
    std::string line;
    bool too_long = false;
    ioutil_lines_t lines;
    ioutil_lines_init(&lines, old, old_name.c_str(), FILE_MAX);
    if (old != nullptr) {
        while (read_line(&lines, line, FILE_MAX, &too_long) && !is_section_header(line)) {
            put_line(w, line);
        }
    }
    if (lines.over_limit) {
        return false;
    }
    put_section(w);
    if (old != nullptr) {
        bool in_other = false;
        while (read_line(&lines, line, FILE_MAX, &too_long)) {
            if (!in_other && !line.empty() && line[0] == '[') {
                in_other = true;
            }
            if (in_other) {
                put_line(w, line);
            }
        }
        if (lines.over_limit || ferror(old)) {
            return false;
        }
    }
    return true;
}

std::string directory_of(const std::string &path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The temporary files of a save stand beside the file they replace, named
// NAME.PID.XXXXXX: the saving process's id and mkstemp's six characters.
// The saving process holds an flock on each of them until its name is
// gone. A save that is killed leaves its file behind; the next save
// removes every such file whose process is gone and that nobody holds.

// An flock held until the end of the save (a descriptor of its own, so
// that closing the stream does not release it).
struct held_lock {
    int fd = -1;
    held_lock() = default;
    held_lock(const held_lock &) = delete;
    held_lock &operator=(const held_lock &) = delete;
    ~held_lock()
    {
        if (fd >= 0) {
            close(fd);
        }
    }
    void take(int file_fd)
    {
        if (fd < 0 && flock(file_fd, LOCK_EX | LOCK_NB) == 0) {
            fd = dup(file_fd);
        }
    }
};

// A new unique file beside path, mode 0600 until the caller sets the mode,
// locked in *lock.
int make_temp_beside(const std::string &path, std::string &temp, held_lock *lock)
{
    char *name = nullptr;
    const int fd = util_mkstemp_beside(path.c_str(), &name);
    if (fd >= 0) {
        temp = name;
        lib_free(name);
        if (lock != nullptr) {
            lock->take(fd);
        }
    }
    return fd;
}

void sync_directory(const std::string &dir)
{
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// Makes a second name for the current file (a hard link, or a copy where
// links are not available) so it can become the backup after the new file
// is in place.
bool keep_old_file(const std::string &path, std::string &keep, held_lock *lock)
{
    int fd = make_temp_beside(path + "~", keep, nullptr);
    if (fd < 0) {
        return false;
    }
    close(fd);
    unlink(keep.c_str());
    if (link(path.c_str(), keep.c_str()) == 0) {
        int link_fd = open(keep.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (link_fd >= 0) {
            lock->take(link_fd);
            close(link_fd);
        }
        return true;
    }
    bool ok = false;
    FILE *in = fopen(path.c_str(), "rb");
    int out_fd = open(keep.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (out_fd >= 0) {
        lock->take(out_fd);
    }
    FILE *out = out_fd >= 0 ? fdopen(out_fd, "wb") : nullptr;
    if (in != nullptr && out != nullptr) {
        char buf[4096];
        size_t n;
        ok = true;
        while (ok && (n = fread(buf, 1, sizeof buf, in)) > 0) {
            ok = fwrite(buf, 1, n, out) == n;
        }
        ok = ok && !ferror(in) && fflush(out) == 0 && fsync(fileno(out)) == 0;
    }
    if (in != nullptr) {
        fclose(in);
    }
    if (out != nullptr) {
        ok = (fclose(out) == 0) && ok;
    } else if (out_fd >= 0) {
        close(out_fd);
    }
    if (!ok) {
        unlink(keep.c_str());
    }
    return ok;
}

mode_t new_file_mode()
{
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

} // namespace

int resources_read_item_from_file(FILE *f)
{
    std::string line;
    bool too_long = false;
    // One line at a time from the caller's file, which the caller opened
    // as a regular file: only the line is bounded here.
    ioutil_lines_t lines;
    ioutil_lines_init(&lines, f, nullptr, ULONG_MAX);
    if (!read_line(&lines, line, ITEM_LINE_MAX, &too_long)) {
        return 0;
    }
    return apply_item_line(line, too_long);
}

int resources_load(const char *filename)
{
    std::string name = load_name(filename);
    FILE *f = ioutil_open_user_file(name.c_str(), "r");
    if (f == nullptr) {
        return -1;
    }
    log_message(LOG_DEFAULT, "Reading configuration file `%s'.", name.c_str());

    ioutil_lines_t lines;
    ioutil_lines_init(&lines, f, name.c_str(), FILE_MAX);
    std::string line;
    bool too_long = false;
    int line_num = 0;
    bool found = false;
    while (read_line(&lines, line, ITEM_LINE_MAX, &too_long)) {
        line_num++;
        if (!too_long && is_section_header(line)) {
            found = true;
            break;
        }
    }
    if (!found) {
        fclose(f);
        return lines.over_limit ? -1 : -3;
    }

    bool invalid = false;
    std::vector<refused_item> refused;
    while (read_line(&lines, line, ITEM_LINE_MAX, &too_long)) {
        line_num++;
        resource_record_t *record = nullptr;
        std::string value;
        int result = apply_holding_messages([&] { return apply_item_line(line, too_long, &record, &value); });
        if (result == 0) {
            break;
        }
        for (refused_item &item : refused) {
            item.superseded = item.superseded || item.record == record;
        }
        if (result == -3) {
            refused.push_back({record, value, line_num, false});
        } else if (result == -1) {
            log_error(LOG_DEFAULT, "%s: Invalid resource specification at line %d.", name.c_str(), line_num);
            invalid = true;
        } else if (result == -2) {
            log_warning(LOG_DEFAULT, "%s: Unknown resource specification at line %d.", name.c_str(), line_num);
        }
    }
    fclose(f);
    if (lines.over_limit) {
        // Refused as a whole: the start-up then puts the factory values
        // back over what the readable part set.
        return -1;
    }
    if (apply_refused(refused, name)) {
        invalid = true;
    }
    return invalid ? -2 : 0;
}

int resources_hold_message(const char *text)
{
    if (!holding_messages) {
        return 0;
    }
    held_messages.emplace_back(text != nullptr ? text : "");
    return 1;
}

char *resources_format_item(const char *name, const char *line_end)
{
    resource_record_t *r = resources_lookup(name);
    if (r == nullptr) {
        return nullptr;
    }
    if (r->type == RES_INTEGER) {
        return lib_sprintf_alloc("%s=%d%s", r->name, *r->value_int, line_end);
    }
    const char *text = *r->value_string;
    if (text == nullptr) {
        return lib_sprintf_alloc("%s=%s", r->name, line_end);
    }
    if (!resources_text_acceptable(text)) {
        return nullptr;
    }
    return lib_sprintf_alloc("%s=\"%s\"%s", r->name, text, line_end);
}

int resources_write_named_item_to_file(FILE *f, const char *name)
{
    char *item = resources_format_item(name, "\n");
    if (item == nullptr) {
        return -1;
    }
    int result = fputs(item, f) < 0 ? -1 : 0;
    lib_free(item);
    return result;
}

int resources_save(const char *filename)
{
    std::string path;
    if (filename != nullptr) {
        path = filename;
    } else if (resources_get_config_file_name() != nullptr) {
        path = resources_get_config_file_name();
    } else {
        if (mkdir(DEFAULT_DIR, 0700) < 0 && errno != EEXIST) {
            return -4;
        }
        path = DEFAULT_FILE;
    }
    if (path.empty()) {
        return -4;
    }

    const std::string chosen = path;
    // Replace the file a symbolic link points to, not the link.
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char *real = realpath(path.c_str(), nullptr);
        if (real != nullptr) {
            path = real;
            free(real);
        }
    }
    bool exists = stat(path.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        return -4;
    }
    if (exists && access(path.c_str(), W_OK) != 0) {
        return -6;
    }
    std::string backup = path + "~";
    struct stat bst;
    if (lstat(backup.c_str(), &bst) == 0) {
        if (S_ISDIR(bst.st_mode)) {
            return -5;
        }
        if (access(backup.c_str(), W_OK) != 0 && !S_ISLNK(bst.st_mode)) {
            return -6;
        }
    }
    FILE *old = nullptr;
    if (exists) {
        old = ioutil_open_user_file(path.c_str(), "r");
        if (old == nullptr) {
            return -3;
        }
    }

    log_message(LOG_DEFAULT, "Writing configuration file `%s'.", chosen.c_str());

    util_remove_stale_temps(path.c_str());
    util_remove_stale_temps((path + "~").c_str());

    // Declared before the files they lock, so released after their names went.
    held_lock temp_lock;
    held_lock keep_lock;
    std::string temp;
    int fd = make_temp_beside(path, temp, &temp_lock);
    if (fd < 0) {
        if (old != nullptr) {
            fclose(old);
        }
        return -4;
    }
    fchmod(fd, exists ? (st.st_mode & 07777) : new_file_mode());
    save_writer w{fdopen(fd, "w"), false};
    if (w.f == nullptr) {
        close(fd);
        unlink(temp.c_str());
        if (old != nullptr) {
            fclose(old);
        }
        return -4;
    }
    bool read_ok = put_file(w, old, path);
    if (old != nullptr) {
        fclose(old);
    }
    if (fflush(w.f) != 0 || fsync(fileno(w.f)) != 0) {
        w.failed = true;
    }
    if (fclose(w.f) != 0) {
        w.failed = true;
    }
    if (!read_ok || w.failed) {
        unlink(temp.c_str());
        return read_ok ? -4 : -3;
    }

    std::string keep;
    if (exists && !keep_old_file(path, keep, &keep_lock)) {
        unlink(temp.c_str());
        return -7;
    }
    if (rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        if (exists) {
            unlink(keep.c_str());
        }
        return -7;
    }
    if (exists && rename(keep.c_str(), backup.c_str()) != 0) {
        // The new settings are in place; only the backup could not be
        // renewed, and the previous backup stays.
        log_warning(LOG_DEFAULT, "Cannot keep `%s' as backup.", backup.c_str());
        unlink(keep.c_str());
    }
    sync_directory(directory_of(path));
    return 0;
}
