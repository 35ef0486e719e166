/*
 * tapeimage.cpp - the tape image handle: dispatches to the T64 or TAP
 * code by the image's type.
 */
#include "storage/tapeimage.h"

#include "core/lib.h"
#include "core/log.h"
#include "storage/t64.h"
#include "storage/tap.h"

// Puts two tape formats behind one handle and forwards file-level calls to whichever reader
// accepted the image. Opening stores the reader's object in data and its kind in type; later calls
// test data for null and then choose the cast and the callee by type, so the two fields must
// change together. The handle made here owns a copy of the path, and when the open fails both are
// freed and null is returned. It is ended with tape_internal_close_tape_image, which also frees
// the struct, while tape_image_close leaves the struct to its owner.
tape_image_t *tape_internal_open_tape_image(const char *path, unsigned int read_only)
{
    tape_image_t *image = lib_new_array<tape_image_t>(1);
    image->name = lib_strdup(path);
    image->read_only = static_cast<int>(read_only);
    if (tape_image_open(image) < 0) {
        lib_free(image->name);
        lib_free(image);
        log_error(LOG_DEFAULT, "Cannot open file `%s'", path);
        return nullptr;
    }
    return image;
}

// A non-null handle is freed whatever the format's close returns, so the pointer must not be used
// again even after -1.
int tape_internal_close_tape_image(tape_image_t *tape_image)
{
    if (tape_image == nullptr) {
        return -1;
    }
    int rc = tape_image_close(tape_image);
    lib_free(tape_image);
    return rc;
}

int tape_image_open(tape_image_t *tape_image)
{
    if (tape_image == nullptr || tape_image->name == nullptr) {
        return -1;
    }
    // The T64 attempt gets a flag of its own, so the caller's wish in tape_image->read_only is
    // still intact for the TAP attempt below.
    unsigned int read_only = 1;
    t64_t *t64 = t64_open(tape_image->name, &read_only);
    if (t64 != nullptr) {
        tape_image->type = TAPE_TYPE_T64;
        // A T64 image is marked read-only whatever the caller asked for.
        tape_image->read_only = 1;
        tape_image->data = t64;
        return 0;
    }
    read_only = static_cast<unsigned int>(tape_image->read_only);
    tap_t *tap = tap_open(tape_image->name, &read_only);
    if (tap != nullptr) {
        tape_image->type = TAPE_TYPE_TAP;
        // tap_open gets the flag by address, so what is kept is the value it left there, not the
        // request.
        tape_image->read_only = static_cast<int>(read_only);
        tape_image->data = tap;
        return 0;
    }
    return -1;
}

int tape_image_close(tape_image_t *tape_image)
{
    if (tape_image == nullptr || tape_image->data == nullptr) {
        return -1;
    }
    int rc;
    switch (tape_image->type) {
    case TAPE_TYPE_T64:
        rc = t64_close(static_cast<t64_t *>(tape_image->data));
        break;
    case TAPE_TYPE_TAP:
        rc = tap_close(static_cast<tap_t *>(tape_image->data));
        break;
    default:
        return -1;
    }
    // With data null a second close returns -1 instead of closing the same object twice.
    tape_image->data = nullptr;
    lib_free(tape_image->name);
    tape_image->name = nullptr;
    return rc;
}

// New images are made by the TAP code whatever the name's extension is.
int tape_image_create(const char *name)
{
    return tap_create(name);
}

void tape_image_init(void)
{
}

// Leaves the buffer untouched when no image is open, so the caller has to preset it. A buffer of
// 16 bytes suits both formats.
void tape_internal_get_header(tape_image_t *tape_image, uint8_t *name)
{
    if (tape_image == nullptr || tape_image->data == nullptr) {
        return;
    }
    if (tape_image->type == TAPE_TYPE_T64) {
        t64_get_header(static_cast<t64_t *>(tape_image->data), name);
    } else if (tape_image->type == TAPE_TYPE_TAP) {
        tap_get_header(static_cast<tap_t *>(tape_image->data), name);
    }
}

tape_file_record_t *tape_get_current_file_record(tape_image_t *tape_image)
{
    if (tape_image == nullptr || tape_image->data == nullptr) {
        return nullptr;
    }
    switch (tape_image->type) {
    case TAPE_TYPE_T64:
        return t64_get_current_file_record(static_cast<t64_t *>(tape_image->data));
    case TAPE_TYPE_TAP:
        return tap_get_current_file_record(static_cast<tap_t *>(tape_image->data));
    default:
        return nullptr;
    }
}

int tape_seek_start(tape_image_t *tape_image)
{
    if (tape_image == nullptr || tape_image->data == nullptr) {
        return -1;
    }
    switch (tape_image->type) {
    case TAPE_TYPE_T64:
        return t64_seek_start(static_cast<t64_t *>(tape_image->data));
    case TAPE_TYPE_TAP:
        return tap_seek_start(static_cast<tap_t *>(tape_image->data));
    default:
        return -1;
    }
}

int tape_seek_to_file(tape_image_t *tape_image, unsigned int file_number)
{
    if (tape_image == nullptr || tape_image->data == nullptr) {
        return -1;
    }
    switch (tape_image->type) {
    case TAPE_TYPE_T64:
        // The T64 reader takes a signed number and the TAP reader an unsigned one, hence the cast
        // on this branch alone.
        return t64_seek_to_file(static_cast<t64_t *>(tape_image->data), static_cast<int>(file_number));
    case TAPE_TYPE_TAP:
        return tap_seek_to_file(static_cast<tap_t *>(tape_image->data), file_number);
    default:
        return -1;
    }
}

int tape_seek_to_next_file(tape_image_t *tape_image, unsigned int allow_rewind)
{
    if (tape_image == nullptr || tape_image->data == nullptr) {
        return -1;
    }
    switch (tape_image->type) {
    case TAPE_TYPE_T64:
        return t64_seek_to_next_file(static_cast<t64_t *>(tape_image->data), allow_rewind);
    case TAPE_TYPE_TAP:
        return tap_seek_to_next_file(static_cast<tap_t *>(tape_image->data), allow_rewind);
    default:
        return -1;
    }
}

// A read loop has to stop on 0 and on -1, since -1 also comes back when no image is open.
int tape_read(tape_image_t *tape_image, uint8_t *buf, size_t size)
{
    if (tape_image == nullptr || tape_image->data == nullptr) {
        return -1;
    }
    switch (tape_image->type) {
    case TAPE_TYPE_T64:
        return t64_read(static_cast<t64_t *>(tape_image->data), buf, size);
    case TAPE_TYPE_TAP:
        return tap_read(static_cast<tap_t *>(tape_image->data), buf, size);
    default:
        return -1;
    }
}
