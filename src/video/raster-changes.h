/*
 * raster-changes.h - deferred mid-line changes of the raster engine.
 *
 * A register write in the middle of a line must only show from the pixel
 * the beam has reached, so the chip queues it: an x position, the address
 * of the field to change and the new value. The engine applies the entries
 * while it draws the line (raster.cpp). There are five lists, each consumed
 * by one drawing pass; each is bounded, and a line that queues more than a
 * list holds is drawn in parts (or its overridden entries dropped) instead
 * of writing past it.
 */
#pragma once

#include <cstdint>

struct raster_s;

enum { RASTER_CHANGES_MAX = 1024 };   // entries per list

// The five lists, in the order the engine keeps them.
enum {
    RASTER_CHANGES_BACKGROUND = 0,    // x: screen pixel, background pass
    RASTER_CHANGES_FOREGROUND = 1,    // x: character column, foreground pass
    RASTER_CHANGES_BORDER = 2,        // x: screen pixel, border pass
    RASTER_CHANGES_SPRITES = 3,       // x: screen pixel (may be negative), sprite pass
    RASTER_CHANGES_NEXT_LINE = 4,     // x: 0, applied after the line
    RASTER_CHANGES_LISTS = 5
};

enum { RASTER_CHANGE_INT = 0, RASTER_CHANGE_PTR = 1 };

typedef struct raster_change_s {
    int x;
    int kind;                         // RASTER_CHANGE_INT or RASTER_CHANGE_PTR
    union {
        int *i;
        uint8_t **p;
    } target;
    union {
        int i;
        uint8_t *p;
    } value;
} raster_change_t;

typedef struct raster_change_list_s {
    int count;
    raster_change_t *entries;         // RASTER_CHANGES_MAX, allocated once
} raster_change_list_t;

typedef struct raster_changes_s {
    raster_change_list_t list[RASTER_CHANGES_LISTS];
    int pending;                      // a change was queued for the current line
} raster_changes_t;

// Queues a change in one list. The background, foreground, border and
// next-line lists append (the chip queues in time order); the sprite list
// inserts by x, after entries with the same x. All but the next-line list
// set `pending`. Nothing is ever written past a list: when the background
// or foreground list is full, the part of the current line that the queued
// changes already decide is drawn first; the other lists drop the entries
// a later one for the same field (at the same x) overrides (raster.cpp).
void raster_changes_add_int(struct raster_s *raster, int list, int x, int *target, int value);
void raster_changes_add_ptr(struct raster_s *raster, int list, int x, uint8_t **target, uint8_t *value);

// Stores the entry's value at its target.
inline void raster_change_apply(const raster_change_t *change)
{
    if (change->kind == RASTER_CHANGE_INT) {
        *change->target.i = change->value.i;
    } else {
        *change->target.p = change->value.p;
    }
}

// Applies every entry of a list in order and empties it.
void raster_changes_apply_all(raster_change_list_t *list);

// Only the engine: five zeroed lists, and their release.
raster_changes_t *raster_changes_new(void);
void raster_changes_destroy(raster_changes_t *changes);
// Empties all five lists and clears `pending`.
void raster_changes_clear(raster_changes_t *changes);
// Drops the first n entries of a list.
void raster_changes_remove_front(raster_change_list_t *list, int n);
// Called by the add operations when the list is full (raster.cpp): draws the
// part of the current line before the change (or merges it, for the
// next-line list) and returns 0 when the change is now to be queued, 1 when
// it has been taken care of.
int raster_changes_overflow(struct raster_s *raster, int list, const raster_change_t *change);
