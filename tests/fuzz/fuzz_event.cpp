// Event histories (the "EVENT" module of an end snapshot, read with the
// machine's timing and clock guard): a history is refused whole, leaving
// the history read before as it was, or read into nodes that each carry
// the data their type is played back with, with one end node last.
#include <cstring>
#include <tuple>
#include <vector>

#include "core/event.h"
#include "fuzz_snapshot_module.h"

namespace {

// Whether a NUL ends the text that starts at from. The bound is tested first because the
// subtraction is unsigned: size 3 with from 7 would otherwise give memchr a huge length.
bool text_inside(const uint8_t *data, uint32_t size, uint32_t from)
{
    return from < size && memchr(data + from, 0, size - from) != nullptr;
}

// Size and data must agree before the switch, so the cases can look at bytes once their own size
// test has passed.
bool node_ok(const event_node_t *n)
{
    if ((n->size == 0) != (n->data == nullptr)) {
        return false;
    }
    switch (n->type) {
    case EVENT_KEYBOARD_MATRIX:
        return n->size >= 64;
    case EVENT_KEYBOARD_RESTORE:
    case EVENT_DATASETTE:
    case EVENT_RESETCPU:
        return n->size >= 4;
    case EVENT_JOYSTICK_VALUE:
        return n->size >= 5;
    case EVENT_INITIAL:
        // A first byte of zero means that a text follows from byte 1; with another value one byte
        // is enough.
        return n->size >= 1 && (n->data[0] != 0 || text_inside(n->data, n->size, 1));
    case EVENT_ATTACHDISK:
    case EVENT_ATTACHTAPE:
        return n->size >= 2 && text_inside(n->data, n->size, 1);
    case EVENT_ATTACHIMAGE:
        // Byte 2 decides where the name starts: there if it is not zero, else at byte 7. With a
        // zero there, 8 bytes ending in a NUL pass as an empty name.
        return n->size >= 3
               && (n->data[2] != 0 ? text_inside(n->data, n->size, 2)
                                   : n->size >= 8 && text_inside(n->data, n->size, 7));
    default:
        return n->type > 0;
    }
}

using shape_t = std::vector<std::tuple<int, uint32_t, uint32_t, const uint8_t *>>;

// Keeps each node's data pointer, not its bytes, so equal shapes mean the very same buffers are
// still in the list. The pointers are compared but never followed.
shape_t history_shape(void)
{
    shape_t shape;
    for (const event_node_t *n = event_history_first(); n != nullptr; n = n->next) {
        shape.emplace_back(n->type, n->clock, n->size, n->data);
    }
    return shape;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::machine_t &mc = fuzz::machine();
    const std::string input = mc.dir.file("history.tsf");
    snapshot_t *s = snapshot_create(input.c_str(), 1, 0, MACHINE_NAME);
    if (s == nullptr) {
        abort();
    }
    fuzz::put_module(s, "EVENT", 0, 0, data, size);
    if (snapshot_close(s) < 0) {
        abort();
    }
    s = snapshot_open(input.c_str(), nullptr, nullptr, MACHINE_NAME);
    if (s == nullptr) {
        abort();
    }
    // The history left by the previous input, which a refusal must not touch.
    const shape_t before = history_shape();
    const int result = event_snapshot_read_module(s, 1);
    snapshot_close(s);

    if (result < 0) {
        if (history_shape() != before) {
            abort();
        }
        return 0;
    }
    const event_node_t *n = event_history_first();
    if (n == nullptr) {
        abort();
    }
    unsigned int timestamps = 0;
    // Stops on the last node, so an end node met inside the loop is one too early.
    for (; n->next != nullptr; n = n->next) {
        if (n->type == EVENT_LIST_END || !node_ok(n)) {
            abort();
        }
        timestamps += n->type == EVENT_TIMESTAMP;
    }
    // The first timestamp marks second 0: three of them make 2 seconds. None at all must give 0,
    // not an unsigned wrap.
    if (n->type != EVENT_LIST_END || event_history_total_seconds() != (timestamps > 0 ? timestamps - 1 : 0)) {
        abort();
    }
    return 0;
}
