/*
 * imagecontents.cpp - the directory of a disk image (walked sector by
 * sector through a virtual drive off the bus) and the file list of a tape
 * image, as image_contents_t records and their listing lines.
 */
#include "storage/imagecontents.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/charset.h"
#include "core/lib.h"
#include "core/log.h"
#include "machine/c64glue.h"
#include "storage/cbmdos.h"
#include "storage/diskimage.h"
#include "storage/tapeimage.h"
#include "storage/vdrive.h"

namespace {

image_contents_file_list_t *append_file(image_contents_t *contents, image_contents_file_list_t **last)
{
    image_contents_file_list_t *f = lib_new_array<image_contents_file_list_t>(1);
    f->prev = *last;
    if (*last == nullptr) {
        contents->file_list = f;
    } else {
        (*last)->next = f;
    }
    *last = f;
    return f;
}

// The PETSCII text made ASCII in place when asked.
char *finish_text(char *text, int convert_to_ascii)
{
    return convert_to_ascii ? charset_convert_string(text, CONVERT_TO_ASCII) : text;
}

} // namespace

image_contents_t *imagecontents_new(void)
{
    image_contents_t *contents = lib_new_array<image_contents_t>(1);
    contents->blocks_free = -1;
    return contents;
}

void imagecontents_destroy(image_contents_t *contents)
{
    if (contents == nullptr) {
        return;
    }
    image_contents_file_list_t *f = contents->file_list;
    while (f != nullptr) {
        image_contents_file_list_t *next = f->next;
        lib_free(f);
        f = next;
    }
    lib_free(contents);
}

image_contents_t *imagecontents_disk_read(const char *path)
{
    vdrive_t *vdrive = vdrive_internal_open_fsimage(path, 1);
    if (vdrive == nullptr) {
        return nullptr;
    }
    return imagecontents_disk_read_image(vdrive);
}

image_contents_t *imagecontents_disk_read_image(vdrive_t *vdrive)
{
    // The true drives may hold GCR data not yet written to the file.
    c64_drive_flush();

    image_contents_t *contents = imagecontents_new();
    if (vdrive->image != nullptr && vdrive_bam_read_bam(vdrive) == 0) {
        memcpy(contents->name, vdrive->bam + vdrive->bam_name_offset, 16);
        memcpy(contents->id, vdrive->bam + vdrive->bam_id_offset, 5);
        contents->blocks_free = vdrive_bam_free_block_count(vdrive);

        // A directory chain that links back on itself is walked once.
        std::vector<bool> visited(static_cast<size_t>(VDRIVE_MAX_TRACKS + 1) * 256);
        image_contents_file_list_t *last = nullptr;
        unsigned int track = vdrive->dir_track, sector = vdrive->dir_sector;
        uint8_t buf[256];
        while (track != 0 && track <= VDRIVE_MAX_TRACKS && sector < 256) {
            const size_t key = track * 256u + sector;
            if (visited[key] || diskimage_read_sector(vdrive->image, buf, track, sector) != 0) {
                break;
            }
            visited[key] = true;
            for (unsigned int slot = 0; slot < 8; slot++) {
                const uint8_t *entry = buf + slot * 32;
                if (entry[2] == 0) {
                    continue;
                }
                image_contents_file_list_t *f = append_file(contents, &last);
                memcpy(f->name, entry + 5, 16);
                snprintf(f->type, sizeof f->type, "%c%s%c", (entry[2] & CBMDOS_FT_CLOSED) ? ' ' : '*',
                         cbmdos_filetype_get(entry[2]), (entry[2] & CBMDOS_FT_LOCKED) ? '<' : ' ');
                f->size = entry[30] | (entry[31] << 8);
            }
            track = buf[0];
            sector = buf[1];
        }
    }
    vdrive_internal_close_disk_image(vdrive);
    return contents;
}

image_contents_t *imagecontents_tape_read(const char *path)
{
    tape_image_t *tape = tape_internal_open_tape_image(path, 1);
    if (tape == nullptr) {
        return nullptr;
    }
    image_contents_t *contents = nullptr;
    uint8_t name[17] = {0};
    tape_internal_get_header(tape, name);
    if (name[0] != 0) {
        contents = imagecontents_new();
        memcpy(contents->name, name, 16);
        image_contents_file_list_t *last = nullptr;
        tape_seek_start(tape);
        while (tape_seek_to_next_file(tape, 0) == 0) {
            const tape_file_record_t *rec = tape_get_current_file_record(tape);
            if (rec == nullptr || rec->type == 0) {
                continue;
            }
            image_contents_file_list_t *f = append_file(contents, &last);
            memcpy(f->name, rec->name, 16);
            const char marker = rec->encoding == TAPE_ENCODING_TURBO ? 'T' : ' ';
            if (rec->type == 4) {
                snprintf(f->type, sizeof f->type, "%cSEQ ", marker);
                f->size = 0;
            } else {
                snprintf(f->type, sizeof f->type, "%cPRG ", marker);
                // An end below the start loads nothing: no blocks.
                f->size = rec->end_addr < rec->start_addr ? 0 : (rec->end_addr - rec->start_addr) / 254 + 1;
            }
        }
    }
    tape_internal_close_tape_image(tape);
    return contents;
}

char *imagecontents_to_string(const image_contents_t *contents, int convert_to_ascii)
{
    char *text = lib_sprintf_alloc("0 \"%s\" %s", reinterpret_cast<const char *>(contents->name),
                              reinterpret_cast<const char *>(contents->id));
    return finish_text(text, convert_to_ascii);
}

char *imagecontents_file_to_string(const image_contents_file_list_t *file, int convert_to_ascii)
{
    char name[17];
    unsigned int i = 0;
    for (; i < 16 && file->name[i] != 0xA0 && file->name[i] != 0; i++) {
        name[i] = static_cast<char>(file->name[i]);
    }
    for (; i < 16; i++) {
        name[i] = ' ';
    }
    name[16] = 0;
    char *text = lib_sprintf_alloc("%-5d \"%s\" %s", file->size, name, file->type);
    return finish_text(text, convert_to_ascii);
}

char *imagecontents_filename_by_number(image_contents_t *contents, unsigned int n)
{
    char *name = nullptr;
    if (contents != nullptr && n != 0) {
        const image_contents_file_list_t *f = contents->file_list;
        for (unsigned int i = 1; f != nullptr && i < n; i++) {
            f = f->next;
        }
        if (f != nullptr) {
            name = lib_strdup(reinterpret_cast<const char *>(f->name));
        }
    }
    imagecontents_destroy(contents);
    return name;
}
