/*
 * kbdbuf.cpp - the keyboard buffer.
 *
 * A ring of 16,384 characters feeds the KERNAL's 10-character buffer: each
 * time the KERNAL has emptied it (its count cell reads 0) the next chunk
 * is stored there through the computer's memory and the count is set.
 */
#include "machine/kbdbuf.h"

#include <cctype>
#include <cstring>

#include "core/cmdline.h"
#include "core/lib.h"
#include "machine/maincpu.h"
#include "machine/mem.h"

namespace {

// The ring keeps no tail: the free place is (queue_head + queue_count) % KBDBUF_QUEUE_SIZE.
// Keeping a count lets all 16,384 places be used, since full and empty differ although both put
// the tail on queue_head.
uint8_t queue[KBDBUF_QUEUE_SIZE];
int queue_head;
int queue_count;

int buffer_location;
int count_location;
int buffer_size;
// Compared with maincpu_clk in kbdbuf_flush; a delay of 0 also clears enabled, and feeding then
// fails.
unsigned long start_delay;
int enabled;

// Decoded text, owned here. Feeding copies it without releasing it, so a later kbdbuf_init with a
// nonzero delay feeds it again.
char *pending_text;

int hex_value(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

int cmdline_keybuf(const char *arg, void *)
{
    kbdbuf_parse_text(arg);
    return 0;
}

const cmdline_option_t kbdbuf_cmdline_options[] = {
    {"-keybuf", CALL_FUNCTION, 1, cmdline_keybuf, nullptr, nullptr, 0, USE_PARAM_STRING,
     USE_DESCRIPTION_STRING, 0, 0, "<string>", "Put the specified string into the keyboard buffer."},
    CMDLINE_LIST_END
};

} // namespace

int kbdbuf_cmdline_options_init(void)
{
    return cmdline_register_options(kbdbuf_cmdline_options);
}

void kbdbuf_parse_text(const char *text)
{
    lib_free(pending_text);
    pending_text = nullptr;
    if (text == nullptr) {
        return;
    }
    size_t len = strnlen(text, KBDBUF_QUEUE_SIZE);
    // An escape shrinks three characters to one and nothing grows, so len + 1 bytes hold the
    // result and its end mark.
    char *out = static_cast<char *>(lib_malloc(len + 1));
    size_t j = 0;
    for (size_t i = 0; i < len; i++) {
        // Both digits must lie inside the text: for "\41" len is 3, i + 2 is 2, and the result is
        // 4 * 16 + 1 = 65. A backslash without two hex digits after it is kept as an ordinary
        // character.
        if (text[i] == '\\' && i + 2 < len) {
            int hi = hex_value(text[i + 1]);
            int lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out[j++] = static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out[j++] = text[i];
    }
    out[j] = '\0';
    pending_text = out;
}

void kbdbuf_init(int location, int plocation, int size, unsigned long mincycles)
{
    buffer_location = location;
    count_location = plocation;
    buffer_size = size;
    start_delay = mincycles;
    enabled = mincycles != 0;
    if (pending_text != nullptr) {
        kbdbuf_feed(pending_text);
    }
}

void kbdbuf_shutdown(void)
{
    lib_free(pending_text);
    pending_text = nullptr;
    queue_head = 0;
    queue_count = 0;
}

int kbdbuf_feed(const char *text)
{
    if (!enabled || text == nullptr) {
        return -1;
    }
    // Counting one past the ring's size is enough to refuse an overlong text whole, without
    // scanning the rest of it.
    size_t len = strnlen(text, KBDBUF_QUEUE_SIZE + 1);
    if (static_cast<size_t>(queue_count) + len > KBDBUF_QUEUE_SIZE) {
        return -1;
    }
    int tail = (queue_head + queue_count) % KBDBUF_QUEUE_SIZE;
    for (size_t i = 0; i < len; i++) {
        queue[tail] = static_cast<uint8_t>(text[i]);
        tail = (tail + 1) % KBDBUF_QUEUE_SIZE;
    }
    queue_count += static_cast<int>(len);
    kbdbuf_flush();
    return 0;
}

void kbdbuf_feed_escaped(const char *text)
{
    kbdbuf_parse_text(text);
    if (pending_text != nullptr) {
        kbdbuf_feed(pending_text);
    }
}

int kbdbuf_is_empty(void)
{
    return c64mem_read(static_cast<uint16_t>(count_location)) == 0 ? 1 : 0;
}

int kbdbuf_queue_is_empty(void)
{
    return queue_count == 0 ? 1 : 0;
}

void kbdbuf_flush(void)
{
    // Leaving early keeps the queue as it is, so the text waits for a later call.
    if (!enabled || queue_count == 0 || buffer_size <= 0 || maincpu_clk < start_delay) {
        return;
    }
    if (!kbdbuf_is_empty()) {
        return;
    }
    // With 25 characters queued and a buffer of 10, successive chunks are 10, 10 and 5.
    int n = queue_count < buffer_size ? queue_count : buffer_size;
    for (int i = 0; i < n; i++) {
        c64mem_store(static_cast<uint16_t>(buffer_location + i), queue[queue_head]);
        queue_head = (queue_head + 1) % KBDBUF_QUEUE_SIZE;
    }
    // The count goes in after the characters, so a nonzero count stands for bytes already in
    // place.
    c64mem_store(static_cast<uint16_t>(count_location), static_cast<uint8_t>(n));
    queue_count -= n;
}
