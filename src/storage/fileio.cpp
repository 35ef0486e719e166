/*
 * fileio.cpp - the emulated-file handle over a raw or a P00 host file, and
 * the raw form: the host name is the C64 name converted to ASCII.
 */
#include "storage/fileio.h"

#include <cstring>
#include <string>

#include "core/charset.h"
#include "core/ioutil.h"
#include "core/lib.h"
#include "storage/cbmdos.h"

namespace {

// Converts byte for byte, so the result has the length of the C64 name. The walk stops at the
// first zero byte, which is why names handed to this file must be NUL-terminated.
std::string to_ascii(const char *petscii)
{
    std::string s;
    for (const char *p = petscii; *p != '\0'; p++) {
        s += static_cast<char>(charset_petscii_to_ascii(static_cast<uint8_t>(*p), 0));
    }
    return s;
}

std::string to_petscii(const char *ascii)
{
    std::string s;
    for (const char *p = ascii; *p != '\0'; p++) {
        s += static_cast<char>(charset_ascii_to_petscii(static_cast<uint8_t>(*p)));
    }
    return s;
}

// The first regular file of the directory whose C64 name matches the
// wildcard pattern, or the empty text.
std::string raw_match(const char *file_name, const char *path)
{
    // A missing path stands for the process's current directory here.
    ioutil_dir_t *dir = ioutil_opendir(path != nullptr ? path : ".");
    if (dir == nullptr) {
        return {};
    }
    uint8_t pattern[16];
    cbmdos_dir_slot_create(reinterpret_cast<const uint8_t *>(file_name),
                           static_cast<unsigned int>(strlen(file_name)), pattern);
    std::string found;
    // Directory order decides which of several matching files is taken, since the loop stops as
    // soon as one has been found.
    for (unsigned int i = 0; i < dir->file_amount && found.empty(); i++) {
        const std::string c64 = to_petscii(dir->files[i]);
        uint8_t name[16];
        cbmdos_dir_slot_create(reinterpret_cast<const uint8_t *>(c64.data()), static_cast<unsigned int>(c64.size()),
                               name);
        // The slot holds 16 bytes, so a longer host name would be compared by a cut-off part of
        // itself; such names are passed over instead.
        if (c64.size() > 16 || !cbmdos_parse_wildcard_compare(pattern, name)) {
            continue;
        }
        // A listed name need not be a regular file that can be read. Opening it as a probe settles
        // that before the name is chosen, and the caller then opens it again with its own command.
        rawfile_info_t *probe = rawfile_open(dir->files[i], path, RAWFILE_READ);
        if (probe != nullptr) {
            found = dir->files[i];
            rawfile_close(probe);
        }
    }
    ioutil_closedir(dir);
    return found;
}

} // namespace

fileio_info_t *fileio_raw_open(const char *file_name, const char *path, unsigned int command, unsigned int type)
{
    const bool fsname = (command & FILEIO_COMMAND_FSNAME) != 0;
    std::string host = fsname ? std::string(file_name) : to_ascii(file_name);
    const auto length = static_cast<unsigned int>(strlen(file_name));
    // Wildcards count in C64 names only. A host name from a directory listing may contain '*' or
    // '?' as plain characters and is opened as it stands.
    if (!fsname && cbmdos_parse_wildcard_check(reinterpret_cast<const uint8_t *>(file_name), length)) {
        host = raw_match(file_name, path);
        if (host.empty()) {
            return nullptr;
        }
    }
    // The mask drops FILEIO_COMMAND_FSNAME: 0x10 combined with a read command leaves the bare
    // rawfile command.
    rawfile_info_t *raw = rawfile_open(host.c_str(), path, command & FILEIO_COMMAND_MASK);
    if (raw == nullptr) {
        return nullptr;
    }
    // The handle's name is PETSCII whichever way the file was named, so a host name is converted
    // back.
    const std::string name = fsname ? to_petscii(file_name) : std::string(file_name);
    fileio_info_t *info = lib_new_array<fileio_info_t>(1);
    // The name is a separate allocation that belongs to the handle; fileio_close frees both.
    info->name = static_cast<uint8_t *>(lib_malloc(name.size() + 1));
    memcpy(info->name, name.c_str(), name.size() + 1);
    info->length = static_cast<unsigned int>(name.size());
    info->type = type;
    info->format = FILEIO_FORMAT_RAW;
    info->rawfile = raw;
    return info;
}

fileio_info_t *fileio_open(const char *file_name, const char *path, unsigned int format, unsigned int command,
                           unsigned int type)
{
    if (file_name == nullptr) {
        return nullptr;
    }
    std::string dir;
    std::string name = file_name;
    // "/a/b.prg" becomes directory "/a" and name "b.prg"; "/b" leaves an empty directory text,
    // which stands for "/". The path then points into dir, so dir has to live until both opens are
    // done.
    if (path == nullptr && (command & FILEIO_COMMAND_FSNAME)) {
        const size_t slash = name.rfind('/');
        if (slash != std::string::npos) {
            dir = name.substr(0, slash);
            name = name.substr(slash + 1);
            path = dir.empty() ? "/" : dir.c_str();
        }
    }
    fileio_info_t *info = nullptr;
    // P00 has to come first: the host file of a P00 file can also be opened raw, and its header
    // would then be read as data.
    if (format & FILEIO_FORMAT_P00) {
        info = p00_open(name.c_str(), path, command, type);
    }
    if (info == nullptr && (format & FILEIO_FORMAT_RAW)) {
        info = fileio_raw_open(name.c_str(), path, command, type);
    }
    return info;
}

int fileio_close(fileio_info_t *info)
{
    if (info == nullptr) {
        return 0;
    }
    // The result is kept while the memory is freed, so the handle is gone even when -1 is returned
    // and must not be closed again.
    const int rc = rawfile_close(info->rawfile);
    lib_free(info->name);
    lib_free(info);
    return rc;
}

unsigned int fileio_read(fileio_info_t *info, uint8_t *buf, unsigned int len)
{
    return info != nullptr ? rawfile_read(info->rawfile, buf, len) : 0;
}

unsigned int fileio_write(fileio_info_t *info, const uint8_t *buf, unsigned int len)
{
    return info != nullptr ? rawfile_write(info->rawfile, buf, len) : 0;
}

unsigned int fileio_get_bytes_left(fileio_info_t *info)
{
    return info != nullptr ? rawfile_bytes_left(info->rawfile) : 0;
}

unsigned int fileio_ferror(fileio_info_t *info)
{
    return info != nullptr ? rawfile_ferror(info->rawfile) : 0;
}

unsigned int fileio_rename(const char *src_name, const char *dst_name, const char *path, unsigned int format)
{
    // The new name may not stand for a file of either form already.
    fileio_info_t *existing = fileio_open(dst_name, path, format, FILEIO_COMMAND_READ, 0);
    // This also catches a rename of a file to its own name.
    if (existing != nullptr) {
        fileio_close(existing);
        return FILEIO_FILE_EXISTS;
    }
    if (format & FILEIO_FORMAT_P00) {
        const unsigned int rc = p00_rename(src_name, dst_name, path);
        if (rc != FILEIO_FILE_NOT_FOUND) {
            return rc;
        }
    }
    if (!(format & FILEIO_FORMAT_RAW)) {
        return FILEIO_FILE_NOT_FOUND;
    }
    return rawfile_rename(to_ascii(src_name).c_str(), to_ascii(dst_name).c_str(), path);
}

unsigned int fileio_scratch(const char *file_name, const char *path, unsigned int format)
{
    // A P00 hit ends the call, so a raw file of the same name stays until a later call. The
    // scratch command in fsdevice.cpp repeats the call for that reason, until nothing more is
    // scratched.
    if (format & FILEIO_FORMAT_P00) {
        const unsigned int rc = p00_scratch(file_name, path);
        if (rc != FILEIO_FILE_NOT_FOUND) {
            return rc;
        }
    }
    if (!(format & FILEIO_FORMAT_RAW)) {
        return FILEIO_FILE_NOT_FOUND;
    }
    // A raw file goes by its own name only: a pattern would reach every
    // host file of the folder, not only the computer's.
    return rawfile_remove(to_ascii(file_name).c_str(), path);
}
