/*
 * p00.cpp - P00 files: a 26-byte header ("C64File", the C64 name, the
 * record length) before the file's data, under a host name of at most
 * eight characters and an extension that tells the file type.
 *
 * Header parsing first, then host names (check, find, create), then the
 * open, rename and scratch of a P00 file.
 */
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "core/ioutil.h"
#include "core/lib.h"
#include "storage/cbmdos.h"
#include "storage/fileio.h"

namespace {

constexpr uint8_t magic[8] = {'C', '6', '4', 'F', 'i', 'l', 'e', 0};
constexpr char type_letters[] = "DSPUR";
constexpr unsigned int max_number = 98;

bool is_vowel(char c)
{
    return c == 'A' || c == 'E' || c == 'I' || c == 'O' || c == 'U';
}

bool is_letter(char c)
{
    return c >= 'A' && c <= 'Z';
}

bool exists_in(const char *path, const std::string &name)
{
    const std::string full = std::string(path != nullptr ? path : ".") + "/" + name;
    struct stat st;
    return lstat(full.c_str(), &st) == 0;
}

// Removes characters that pass the test, from the last towards the first,
// until at most eight are left; first bounds the walk from below.
template <typename Test> void reduce(std::string &s, size_t first, Test test)
{
    for (size_t i = s.size(); i > first && s.size() > 8; i--) {
        if (test(s[i - 1])) {
            s.erase(i - 1, 1);
        }
    }
}

// The reduced base of a C64 name.
std::string reduced_base(const char *file_name)
{
    std::string s;
    for (size_t i = 0; file_name[i] != '\0' && i < P00_NAME_LEN; i++) {
        char c = file_name[i];
        if (c == ' ' || c == '-') {
            c = '_';
        } else if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        } else if (!is_letter(c) && !(c >= '0' && c <= '9')) {
            continue;
        }
        s += c;
    }
    if (s.empty()) {
        return "_";
    }
    reduce(s, 0, [](char c) { return c == '_'; });
    const size_t first_vowel = s.find_first_of("AEIOU");
    if (first_vowel != std::string::npos) {
        reduce(s, first_vowel, is_vowel);
    }
    reduce(s, 0, is_letter);
    if (s.size() > 8) {
        s.resize(8);
    }
    return s;
}

uint8_t *name_copy(const uint8_t *name, unsigned int length)
{
    auto *copy = static_cast<uint8_t *>(lib_malloc(length + 1));
    memcpy(copy, name, length);
    copy[length] = 0;
    return copy;
}

fileio_info_t *new_handle(rawfile_info_t *raw, const uint8_t *name, unsigned int length, unsigned int type,
                          unsigned int record_length)
{
    fileio_info_t *info = lib_new_array<fileio_info_t>(1);
    info->name = name_copy(name, length);
    info->length = length;
    info->type = type;
    info->format = FILEIO_FORMAT_P00;
    info->record_length = record_length;
    info->rawfile = raw;
    return info;
}

unsigned int stored_length(const uint8_t name[P00_NAME_LEN + 1])
{
    unsigned int n = 0;
    while (n < P00_NAME_LEN && name[n] != 0) {
        n++;
    }
    return n;
}

} // namespace

int p00_check_name(const char *name)
{
    const char *dot = strrchr(name, '.');
    if (dot == nullptr || strlen(dot + 1) != 3) {
        return -1;
    }
    const char letter = static_cast<char>(dot[1] & ~0x20);
    const char *found = letter != 0 ? strchr(type_letters, letter) : nullptr;
    if (found == nullptr || dot[2] < '0' || dot[2] > '9' || dot[3] < '0' || dot[3] > '9') {
        return -1;
    }
    return static_cast<int>(found - type_letters);
}

int p00_header_parse(const uint8_t *buf, size_t size, uint8_t name[P00_NAME_LEN + 1], unsigned int *record_length)
{
    if (size < P00_HDR_LEN || memcmp(buf, magic, sizeof magic) != 0) {
        return -1;
    }
    memcpy(name, buf + 8, P00_NAME_LEN);
    name[P00_NAME_LEN] = 0;
    *record_length = buf[25];
    return 0;
}

int p00_read_header(rawfile_info_t *info, uint8_t name[P00_NAME_LEN + 1], unsigned int *record_length)
{
    uint8_t hdr[P00_HDR_LEN];
    if (rawfile_seek(info, 0) != 0 || rawfile_read(info, hdr, P00_HDR_LEN) != P00_HDR_LEN) {
        return -1;
    }
    return p00_header_parse(hdr, sizeof hdr, name, record_length);
}

int p00_write_header(rawfile_info_t *info, const uint8_t *name, unsigned int length, unsigned int record_length)
{
    uint8_t hdr[P00_HDR_LEN] = {};
    memcpy(hdr, magic, sizeof magic);
    memcpy(hdr + 8, name, length < P00_NAME_LEN ? length : P00_NAME_LEN);
    hdr[25] = static_cast<uint8_t>(record_length);
    if (rawfile_seek(info, 0) != 0 || rawfile_write(info, hdr, P00_HDR_LEN) != P00_HDR_LEN) {
        return -1;
    }
    return 0;
}

char *p00_filename_find(const char *file_name, const char *path)
{
    ioutil_dir_t *dir = ioutil_opendir(path != nullptr ? path : ".");
    if (dir == nullptr) {
        return nullptr;
    }
    uint8_t pattern[16];
    cbmdos_dir_slot_create(reinterpret_cast<const uint8_t *>(file_name),
                           static_cast<unsigned int>(strlen(file_name)), pattern);
    char *found = nullptr;
    for (unsigned int i = 0; i < dir->file_amount && found == nullptr; i++) {
        const char *host = dir->files[i];
        if (p00_check_name(host) < 0) {
            continue;
        }
        rawfile_info_t *raw = rawfile_open(host, path, RAWFILE_READ);
        if (raw == nullptr) {
            continue;
        }
        uint8_t stored[P00_NAME_LEN + 1];
        unsigned int record_length;
        if (p00_read_header(raw, stored, &record_length) == 0) {
            for (unsigned int k = 0; k < P00_NAME_LEN; k++) {
                if (stored[k] == 0) {
                    stored[k] = 0xA0;
                }
            }
            if (cbmdos_parse_wildcard_compare(pattern, stored)) {
                found = lib_strdup(host);
            }
        }
        rawfile_close(raw);
    }
    ioutil_closedir(dir);
    return found;
}

char *p00_filename_create(const char *file_name, const char *path, unsigned int type)
{
    if (type >= sizeof type_letters - 1) {
        return nullptr;
    }
    const std::string base = reduced_base(file_name);
    for (unsigned int n = 0; n <= max_number; n++) {
        const char ext[] = {'.', type_letters[type], static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10), 0};
        const std::string name = base + ext;
        if (!exists_in(path, name)) {
            return lib_strdup(name.c_str());
        }
    }
    return nullptr;
}

fileio_info_t *p00_open(const char *file_name, const char *path, unsigned int command, unsigned int type)
{
    const unsigned int cmd = command & FILEIO_COMMAND_MASK;
    if (cmd > FILEIO_COMMAND_REPLACE) {
        return nullptr;
    }
    const auto *name = reinterpret_cast<const uint8_t *>(file_name);
    const auto length = static_cast<unsigned int>(strlen(file_name));
    char *host = nullptr;
    if (command & FILEIO_COMMAND_FSNAME) {
        host = lib_strdup(file_name);
    } else if (cmd == FILEIO_COMMAND_WRITE || cmd == FILEIO_COMMAND_REPLACE) {
        host = p00_filename_find(file_name, path);
        if (cmd == FILEIO_COMMAND_WRITE && host != nullptr) {
            lib_free(host);  // the name exists: a new file may not take it
            return nullptr;
        }
        if (host == nullptr) {
            host = p00_filename_create(file_name, path, type);
        }
    } else {
        host = p00_filename_find(file_name, path);
    }
    if (host == nullptr) {
        return nullptr;
    }
    const int host_type = p00_check_name(host);
    rawfile_info_t *raw = host_type < 0 ? nullptr : rawfile_open(host, path, cmd);
    lib_free(host);
    if (raw == nullptr) {
        return nullptr;
    }
    if (cmd == FILEIO_COMMAND_WRITE || cmd == FILEIO_COMMAND_REPLACE) {
        const unsigned int n = length < P00_NAME_LEN ? length : P00_NAME_LEN;
        if (p00_write_header(raw, name, n, 0) != 0) {
            rawfile_close(raw);
            return nullptr;
        }
        return new_handle(raw, name, n, static_cast<unsigned int>(host_type), 0);
    }
    uint8_t stored[P00_NAME_LEN + 1];
    unsigned int record_length;
    if (p00_read_header(raw, stored, &record_length) != 0
        || (cmd == FILEIO_COMMAND_APPEND && fseek(raw->fd, 0, SEEK_END) != 0)) {
        rawfile_close(raw);
        return nullptr;
    }
    return new_handle(raw, stored, stored_length(stored), static_cast<unsigned int>(host_type), record_length);
}

unsigned int p00_rename(const char *src_name, const char *dst_name, const char *path)
{
    char *existing = p00_filename_find(dst_name, path);
    if (existing != nullptr) {
        lib_free(existing);
        return FILEIO_FILE_EXISTS;
    }
    char *host = p00_filename_find(src_name, path);
    if (host == nullptr) {
        return FILEIO_FILE_NOT_FOUND;
    }
    const int type = p00_check_name(host);
    rawfile_info_t *raw = rawfile_open(host, path, RAWFILE_READ_WRITE);
    uint8_t stored[P00_NAME_LEN + 1];
    unsigned int record_length = 0;
    char *new_host = type < 0 ? nullptr : p00_filename_create(dst_name, path, static_cast<unsigned int>(type));
    unsigned int rc = FILEIO_FILE_NOT_FOUND;
    if (raw != nullptr && new_host != nullptr && p00_read_header(raw, stored, &record_length) == 0) {
        const auto length = static_cast<unsigned int>(strlen(dst_name));
        if (p00_write_header(raw, reinterpret_cast<const uint8_t *>(dst_name), length, record_length) == 0
            && fflush(raw->fd) == 0) {
            rc = rawfile_rename(host, new_host, path);
            if (rc != FILEIO_FILE_OK) {
                // The host name stays: so does the name in its header.
                p00_write_header(raw, stored, stored_length(stored), record_length);
            }
        }
    }
    rawfile_close(raw);
    lib_free(new_host);
    lib_free(host);
    return rc;
}

unsigned int p00_scratch(const char *file_name, const char *path)
{
    char *host = p00_filename_find(file_name, path);
    if (host == nullptr) {
        return FILEIO_FILE_NOT_FOUND;
    }
    const unsigned int rc = rawfile_remove(host, path);
    lib_free(host);
    return rc;
}
