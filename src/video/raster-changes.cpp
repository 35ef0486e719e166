/*
 * raster-changes.cpp - the five bounded lists of deferred mid-line changes.
 *
 * Adding is the chip's per-write path: an append (an ordered insert for the
 * sprite list) into storage allocated once. A full list hands over to the
 * engine (raster_changes_overflow), which draws the part of the line the
 * queued changes already decide and so frees the room.
 */
#include "video/raster-changes.h"

#include <cstring>

#include "core/lib.h"
#include "video/raster.h"

namespace {

void add(raster_t *raster, int list, const raster_change_t &change)
{
    raster_changes_t *changes = raster->changes;
    raster_change_list_t *l = &changes->list[list];
    if (l->count >= RASTER_CHANGES_MAX && raster_changes_overflow(raster, list, &change)) {
        return;
    }
    if (list == RASTER_CHANGES_SPRITES) {
        // In order of x, after the entries with the same x.
        int i = l->count;
        while (i > 0 && l->entries[i - 1].x > change.x) {
            i--;
        }
        memmove(&l->entries[i + 1], &l->entries[i], sizeof(raster_change_t) * static_cast<size_t>(l->count - i));
        l->entries[i] = change;
    } else {
        l->entries[l->count] = change;
    }
    l->count++;
    if (list != RASTER_CHANGES_NEXT_LINE) {
        changes->pending = 1;
    }
}

} // namespace

void raster_changes_add_int(raster_t *raster, int list, int x, int *target, int value)
{
    raster_change_t change{};
    change.x = x;
    change.kind = RASTER_CHANGE_INT;
    change.target.i = target;
    change.value.i = value;
    add(raster, list, change);
}

void raster_changes_add_ptr(raster_t *raster, int list, int x, uint8_t **target, uint8_t *value)
{
    raster_change_t change{};
    change.x = x;
    change.kind = RASTER_CHANGE_PTR;
    change.target.p = target;
    change.value.p = value;
    add(raster, list, change);
}

void raster_changes_apply_all(raster_change_list_t *list)
{
    for (int i = 0; i < list->count; i++) {
        raster_change_apply(&list->entries[i]);
    }
    list->count = 0;
}

void raster_changes_remove_front(raster_change_list_t *list, int n)
{
    if (n <= 0) {
        return;
    }
    if (n >= list->count) {
        list->count = 0;
        return;
    }
    memmove(&list->entries[0], &list->entries[n], sizeof(raster_change_t) * static_cast<size_t>(list->count - n));
    list->count -= n;
}

raster_changes_t *raster_changes_new(void)
{
    auto *changes = static_cast<raster_changes_t *>(lib_malloc(sizeof(raster_changes_t)));
    for (raster_change_list_t &l : changes->list) {
        l.entries = lib_new_array<raster_change_t>(RASTER_CHANGES_MAX);
        l.count = 0;
    }
    changes->pending = 0;
    return changes;
}

void raster_changes_destroy(raster_changes_t *changes)
{
    if (changes == nullptr) {
        return;
    }
    for (raster_change_list_t &l : changes->list) {
        lib_free(l.entries);
    }
    lib_free(changes);
}

void raster_changes_clear(raster_changes_t *changes)
{
    for (raster_change_list_t &l : changes->list) {
        l.count = 0;
    }
    changes->pending = 0;
}
