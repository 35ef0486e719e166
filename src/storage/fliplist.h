/*
 * fliplist.h - per disk unit 8 to 11, a ring of image file names to flip
 * between, and the fliplist files ("# Telk fliplist file") that hold them.
 */
#pragma once

enum { FLIPLIST_UNITS = 4 };

int fliplist_resources_init(void);       // "FliplistName"
void fliplist_resources_shutdown(void);  // empties the rings
int fliplist_cmdline_options_init(void); // "-flipname"
void fliplist_shutdown(void);

// The image last attached to a unit (told by the attach layer).
void fliplist_set_current(unsigned int unit, const char *image);
// Adds the image last attached to its unit's ring as the new current entry.
void fliplist_add_image(void);
// Removes the current entry (image NULL or its name), or the first entry
// after it with that name.
void fliplist_remove(unsigned int unit, const char *image);
// Moves to the next (direction 1) or previous (0) entry and attaches its
// image: the attach's result, or -1 for an empty ring.
int fliplist_attach_head(unsigned int unit, int direction);
// Paths around the current entry, or NULL for an empty ring.
const char *fliplist_get_current(unsigned int unit);
const char *fliplist_get_next(unsigned int unit);
const char *fliplist_get_prev(unsigned int unit);
// Walks the ring from the entry after the current one; NULL once back.
void fliplist_init_iterate(unsigned int unit);
const char *fliplist_next_iterate(unsigned int unit);
// Logs the ring from its current entry.
void fliplist_show(unsigned int unit);

// Reads a fliplist file into one unit's ring (its "UNIT" lines ignored) or,
// with unit -1, into all four (a "UNIT" line naming another unit makes the
// paths after it ignored). The first path of a unit becomes its current
// entry. 0, or -1 for a file that is missing or not a fliplist file; with
// attach set, then flips to the next image.
int fliplist_load_file(int unit, const char *name, int attach);
// Writes one unit's ring or (unit -1) all non-empty rings; nothing is
// written when they are all empty. The file is replaced only once complete.
int fliplist_save_file(int unit, const char *name);
