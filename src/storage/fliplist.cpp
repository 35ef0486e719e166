/*
 * fliplist.cpp - per disk unit 8 to 11, a ring of image file names to flip
 * between (programs on several disks), and the fliplist files that hold
 * them.
 *
 * A file lists each unit's ring from its current entry in "next" order, and
 * reading it builds the rings in that order with the first path current, so
 * a list saved and read again is the same list.
 */
#include "storage/fliplist.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "core/archdep.h"
#include "core/cmdline.h"
#include "core/ioutil.h"
#include "core/lib.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/util.h"
#include "storage/attach.h"

namespace {

constexpr const char *HEADER = "# Telk fliplist file";
// The header text is exactly 20 characters long, so the comparison covers it whole and accepts a
// first line with more text behind it.
constexpr size_t HEADER_COMPARED = 20;
constexpr size_t LINE_MAX = 1024;                  // 1,023 characters and the NUL
constexpr unsigned long FILE_LIMIT = 1024 * 1024;  // far beyond any real list

// An entry of a circular, doubly linked ring. A lone entry points to itself both ways, so next and
// prev are not null once it is inserted. The image text is the entry's own copy.
struct entry_t {
    entry_t *next;
    entry_t *prev;
    char *image;
    unsigned int unit;
};

// Indexed by unit minus 8; null stands for an empty ring.
entry_t *rings[FLIPLIST_UNITS];   // each ring's current entry
char *current_image;
// Follows the last attached image, but loading a list changes it too: it then names the unit that
// last received a path.
unsigned int current_unit = 8;
// One cursor serves all units, so starting a walk over one ring ends a walk over another.
entry_t *iterate_cursor;
char *file_name;
char *factory_name;

bool valid_unit(unsigned int unit)
{
    return unit >= 8 && unit < 8 + FLIPLIST_UNITS;
}

// Returns a reference so that callers can also move the ring's current entry. The unit must have
// passed valid_unit, as the index is not checked here.
entry_t *&ring(unsigned int unit)
{
    return rings[unit - 8];
}

// Puts a new entry at the ring's end, just before its current entry.
entry_t *insert_at_end(unsigned int unit, const char *image)
{
    entry_t *e = lib_new_array<entry_t>(1);
    e->image = lib_strdup(image);
    e->unit = unit;
    entry_t *cur = ring(unit);
    if (cur == nullptr) {
        e->next = e->prev = e;
        ring(unit) = e;
    } else {
        // With ring A (current), B, a new C goes between B and A, giving A, B, C. The old
        // cur->prev is needed for two links, so it is overwritten last.
        e->next = cur;
        e->prev = cur->prev;
        cur->prev->next = e;
        cur->prev = e;
    }
    return e;
}

void remove_entry(unsigned int unit, entry_t *e)
{
    // The cursor would otherwise point at freed memory and the next fliplist_next_iterate would
    // read it.
    if (iterate_cursor == e) {
        iterate_cursor = nullptr;
    }
    if (e->next == e) {
        ring(unit) = nullptr;
    } else {
        e->prev->next = e->next;
        e->next->prev = e->prev;
        // When the current entry goes, the one after it becomes current, so a ring that still has
        // entries keeps a valid head.
        if (ring(unit) == e) {
            ring(unit) = e->next;
        }
    }
    lib_free(e->image);
    lib_free(e);
}

void clear_ring(unsigned int unit)
{
    // Each removal moves the head on, and the last one sets it to null, which ends the loop.
    while (ring(unit) != nullptr) {
        remove_entry(unit, ring(unit));
    }
}

void cut_trailing_space(char *s)
{
    size_t n = strlen(s);
    while (n > 0 && isspace(static_cast<unsigned char>(s[n - 1]))) {
        s[--n] = 0;
    }
}

// The unit of a "UNIT n" line, or 0 when it names none of ours.
unsigned int parse_unit(const char *text)
{
    // " 9 " gives 9, while "9x", "12" and an empty text give 0. The range is checked on the signed
    // long, before the cast, so negative and huge numbers are refused too.
    char *end = nullptr;
    const long n = strtol(text, &end, 10);
    if (end == text) {
        return 0;
    }
    while (isspace(static_cast<unsigned char>(*end))) {
        end++;
    }
    if (*end != 0 || n < 8 || n >= 8 + FLIPLIST_UNITS) {
        return 0;
    }
    return static_cast<unsigned int>(n);
}

int set_file_name(const char *value, void *)
{
    // The load's result is ignored on purpose of the setting: a name whose file does not exist yet
    // is still accepted and kept.
    if (util_string_set(&file_name, value != nullptr ? value : "") == 0 && file_name[0] != 0) {
        fliplist_load_file(-1, file_name, 0);
    }
    return 0;
}

resource_string_t resources_string[] = {
    {"FliplistName", nullptr, RES_EVENT_NO, nullptr, &file_name, set_file_name, nullptr},
    RESOURCE_STRING_LIST_END
};

const cmdline_option_t cmdline_options[] = {
    {"-flipname", SET_RESOURCE, 1, nullptr, nullptr, "FliplistName", 0, USE_PARAM_STRING,
     USE_DESCRIPTION_STRING, 0, 0, "<name>", "Specify name of the flip list file image"},
    CMDLINE_LIST_END
};

} // namespace

int fliplist_resources_init(void)
{
    // The resource table keeps a pointer to this text, so it is allocated once and stays until
    // fliplist_resources_shutdown.
    if (factory_name == nullptr) {
        factory_name = archdep_fliplist_default_name();
    }
    resources_string[0].factory_value = factory_name;
    return resources_register_string(resources_string) < 0 ? -1 : 0;
}

int fliplist_cmdline_options_init(void)
{
    return cmdline_register_options(cmdline_options) < 0 ? -1 : 0;
}

void fliplist_resources_shutdown(void)
{
    for (unsigned int unit = 8; unit < 8 + FLIPLIST_UNITS; unit++) {
        clear_ring(unit);
    }
    lib_free(file_name);
    file_name = nullptr;
    lib_free(factory_name);
    factory_name = nullptr;
}

void fliplist_shutdown(void)
{
    lib_free(current_image);
    current_image = nullptr;
}

void fliplist_set_current(unsigned int unit, const char *image)
{
    util_string_set(&current_image, image);
    current_unit = unit;
}

void fliplist_add_image(void)
{
    if (current_image == nullptr || current_image[0] == 0 || !valid_unit(current_unit)) {
        return;
    }
    log_message(LOG_DEFAULT, "Adding `%s' to fliplist[%u]", current_image, current_unit);
    // The entry goes in just before the current one and then becomes current itself. From A
    // (current), B, adding C gives C, A, B: the image shown before is the next one.
    ring(current_unit) = insert_at_end(current_unit, current_image);
    fliplist_show(current_unit);
}

void fliplist_remove(unsigned int unit, const char *image)
{
    if (!valid_unit(unit) || ring(unit) == nullptr) {
        return;
    }
    entry_t *cur = ring(unit);
    entry_t *victim = nullptr;
    if (image == nullptr || strcmp(image, cur->image) == 0) {
        victim = cur;
    } else {
        // The current entry was compared above, so the search starts behind it and ends when it
        // comes round again.
        for (entry_t *e = cur->next; e != cur; e = e->next) {
            if (strcmp(e->image, image) == 0) {
                victim = e;
                break;
            }
        }
        if (victim == nullptr) {
            log_message(LOG_DEFAULT, "Cannot remove `%s'; not found in fliplist[%u]", image, unit);
            return;
        }
    }
    // Logged before the removal, which frees the victim's text.
    log_message(LOG_DEFAULT, "Removing `%s' from fliplist[%u]", victim->image, unit);
    remove_entry(unit, victim);
    fliplist_show(unit);
}

int fliplist_attach_head(unsigned int unit, int direction)
{
    if (!valid_unit(unit) || ring(unit) == nullptr) {
        return -1;
    }
    // The ring moves before the attach, and it stays moved when the attach fails, so a further
    // flip goes past the image that could not be attached.
    ring(unit) = direction ? ring(unit)->next : ring(unit)->prev;
    return attach_disk_image(unit, ring(unit)->image);
}

const char *fliplist_get_next(unsigned int unit)
{
    return valid_unit(unit) && ring(unit) != nullptr ? ring(unit)->next->image : nullptr;
}

const char *fliplist_get_prev(unsigned int unit)
{
    return valid_unit(unit) && ring(unit) != nullptr ? ring(unit)->prev->image : nullptr;
}

const char *fliplist_get_current(unsigned int unit)
{
    return valid_unit(unit) && ring(unit) != nullptr ? ring(unit)->image : nullptr;
}

void fliplist_init_iterate(unsigned int unit)
{
    // With A (current), B, C a walk yields B, C and then NULL. In a ring of one, next is the
    // current entry itself, so the walk ends at once.
    iterate_cursor = valid_unit(unit) && ring(unit) != nullptr ? ring(unit)->next : nullptr;
}

const char *fliplist_next_iterate(unsigned int unit)
{
    if (!valid_unit(unit) || iterate_cursor == nullptr || iterate_cursor == ring(unit)) {
        return nullptr;
    }
    const char *image = iterate_cursor->image;
    iterate_cursor = iterate_cursor->next;
    return image;
}

void fliplist_show(unsigned int unit)
{
    if (!valid_unit(unit)) {
        return;
    }
    log_message(LOG_DEFAULT, "Fliplist[%u] contains:", unit);
    entry_t *cur = ring(unit);
    if (cur == nullptr) {
        log_message(LOG_DEFAULT, "\tnothing");
        return;
    }
    entry_t *e = cur;
    do {
        log_message(LOG_DEFAULT, "\tUnit %u %s (n: %s, p:%s)", e->unit, e->image, e->next->image, e->prev->image);
        e = e->next;
    } while (e != cur);
}

int fliplist_load_file(int unit, const char *name, int attach)
{
    if (name == nullptr || name[0] == 0) {
        return -1;
    }
    const bool all_units = unit < 0;
    if (!all_units && !valid_unit(static_cast<unsigned int>(unit))) {
        return -1;
    }
    FILE *f = ioutil_open_user_file(name, "r");
    if (f == nullptr) {
        return -1;
    }
    ioutil_lines_t lines;
    ioutil_lines_init(&lines, f, name, FILE_LIMIT);
    char buf[LINE_MAX];
    size_t length = 0;
    // The header is checked before a ring is touched: a wrong file leaves the lists in memory as
    // they were.
    if (ioutil_lines_read(&lines, buf, sizeof buf, 0, &length) != IOUTIL_LINE_OK
        || strncmp(buf, HEADER, HEADER_COMPARED) != 0) {
        log_message(LOG_DEFAULT, "File %s is not a fliplist file", name);
        fclose(f);
        return -1;
    }

    if (all_units) {
        for (unsigned int u = 8; u < 8 + FLIPLIST_UNITS; u++) {
            clear_ring(u);
        }
    } else {
        clear_ring(static_cast<unsigned int>(unit));
    }
    // 0: no unit yet; -1: the last UNIT line named none of ours.
    long target = all_units ? 0 : unit;
    int rc;
    // Reaching the size limit ends the reading like the end of the file; the paths read until then
    // are kept.
    while ((rc = ioutil_lines_read(&lines, buf, sizeof buf, 0, &length)) != IOUTIL_LINE_END
           && rc != IOUTIL_LINE_OVER_LIMIT) {
        if (rc == IOUTIL_LINE_TOO_LONG || memchr(buf, 0, length) != nullptr) {
            continue;   // no path of ours is that long or holds a NUL
        }
        // When one unit was asked for, its target is fixed and these lines are merely skipped, so
        // the paths of several units all land in that one ring.
        if (strncmp(buf, "UNIT ", 5) == 0) {
            if (all_units) {
                const unsigned int u = parse_unit(buf + 5);
                if (u == 0) {
                    log_warning(LOG_DEFAULT, "Fliplist names unit `%s', not 8 to 11; its images are ignored.",
                                buf + 5);
                }
                target = u != 0 ? static_cast<long>(u) : -1;
            }
            continue;
        }
        cut_trailing_space(buf);
        // Covers the blank line a saved file has after its header, and the paths below a UNIT line
        // that was refused.
        if (buf[0] == 0 || target < 0) {
            continue;
        }
        // Paths before the first UNIT line go to unit 8. Setting the target makes the message
        // appear once and not for each path.
        if (target == 0) {
            log_message(LOG_DEFAULT, "Fliplist has inconsistent view for unit, assuming 8.\n");
            target = 8;
        }
        insert_at_end(static_cast<unsigned int>(target), buf);
        // Remembered for the attach below, which has no unit of its own when all rings are loaded.
        current_unit = static_cast<unsigned int>(target);
    }
    fclose(f);

    if (all_units) {
        for (unsigned int u = 8; u < 8 + FLIPLIST_UNITS; u++) {
            fliplist_show(u);
        }
    } else {
        fliplist_show(static_cast<unsigned int>(unit));
    }
    if (attach) {
        fliplist_attach_head(all_units ? current_unit : static_cast<unsigned int>(unit), 1);
    }
    return 0;
}

int fliplist_save_file(int unit, const char *name)
{
    if (name == nullptr || name[0] == 0) {
        return -1;
    }
    if (unit >= 0 && !valid_unit(static_cast<unsigned int>(unit))) {
        return -1;
    }
    const unsigned int first = unit < 0 ? 8 : static_cast<unsigned int>(unit);
    const unsigned int last = unit < 0 ? 8 + FLIPLIST_UNITS - 1 : first;
    FILE *f = nullptr;
    char *tmp_name = nullptr;
    bool ok = true;
    for (unsigned int u = first; u <= last; u++) {
        entry_t *cur = ring(u);
        if (cur == nullptr) {
            continue;
        }
        // The temporary file is created at the first ring that has entries, so empty rings alone
        // leave an existing list file untouched.
        if (f == nullptr) {
            f = util_open_temp_beside(name, &tmp_name);
            if (f == nullptr) {
                log_error(LOG_DEFAULT, "Cannot write fliplist file `%s'.", name);
                return -1;
            }
            ok = fprintf(f, "%s\n\n", HEADER) >= 0;
        }
        // Once a write has failed, ok stays false and the later writes are skipped; the commit
        // below is told so and the old file is not replaced by a partial one.
        ok = ok && fprintf(f, "UNIT %u\n", u) >= 0;
        entry_t *e = cur;
        do {
            ok = ok && fprintf(f, "%s\n", e->image) >= 0;
            e = e->next;
        } while (e != cur);
    }
    if (f == nullptr) {
        return 0;   // nothing to save
    }
    if (util_commit_temp_beside(f, tmp_name, name, ok) < 0) {
        log_error(LOG_DEFAULT, "Cannot write fliplist file `%s'.", name);
        return -1;
    }
    return 0;
}
