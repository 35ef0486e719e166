// Test-side tape encoders: TAP files written pulse by pulse in the CBM and
// turbo formats (with read errors injected where a test wants them), and
// T64 archives.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "storage_test.h"

namespace tape_test {

using storage_test::bytes;

// CBM pulse lengths in units of 8 cycles: short, medium, long.
constexpr uint8_t S = 0x30, M = 0x42, L = 0x56;
// Turbo bit pulses.
constexpr uint8_t T1 = 45, T0 = 25;

// Every encoder method reduces to pulse(), which appends to the one buffer that file() later wraps
// in a header, so the order of calls is the order on the tape. Set version before the first pulse:
// it decides how each pulse is stored and is also written into the header.
struct tap_writer {
    int version = 1;
    bytes pulses;

    void pulse(unsigned int units)
    {
        // The second half takes the remainder, so odd lengths keep their total: 45 units become 22
        // and 23.
        if (version == 2) {
            // Two half waves make one pulse.
            pulses.push_back(static_cast<uint8_t>(units / 2));
            pulses.push_back(static_cast<uint8_t>(units - units / 2));
        } else {
            pulses.push_back(static_cast<uint8_t>(units));
        }
    }
    void leader(int n)
    {
        for (int i = 0; i < n; i++) {
            pulse(S);
        }
    }
    // A byte; bad: its first bit pair is unreadable.
    void cbm_byte(uint8_t b, bool bad = false)
    {
        pulse(L);
        pulse(M);
        // Starting at 1 gives odd parity over the eight data bits plus the parity bit: 0x01 ends
        // with parity 0, 0x00 with parity 1.
        int parity = 1;
        for (int i = 0; i < 8; i++) {
            int bit = (b >> i) & 1;
            parity ^= bit;
            // Two short pulses are neither a 1 (medium, short) nor a 0 (short, medium). The parity
            // still counts the true bit, and the pulse count stays that of a good byte.
            if (bad && i == 0) {
                pulse(S);
                pulse(S);
            } else if (bit) {
                pulse(M);
                pulse(S);
            } else {
                pulse(S);
                pulse(M);
            }
        }
        if (parity) {
            pulse(M);
            pulse(S);
        } else {
            pulse(S);
            pulse(M);
        }
    }
    void end_of_data()
    {
        // Long-short differs from the long-medium that starts each byte, so it can't be taken for
        // another byte.
        pulse(L);
        pulse(S);
    }
    // A block with its checksum, both copies; the sets name bytes that
    // read badly in each copy.
    void cbm_block(const bytes &data, int leader_len, const std::set<size_t> &bad1 = {},
                   const std::set<size_t> &bad2 = {})
    {
        bytes with_sum = data;
        uint8_t x = 0;
        for (uint8_t b : data) {
            x ^= b;
        }
        // The checksum is appended as an ordinary byte, so index data.size() in a bad set spoils
        // the checksum itself.
        with_sum.push_back(x);
        leader(leader_len);
        for (int copy = 0; copy < 2; copy++) {
            for (int c = 9; c >= 1; c--) {
                // The countdown tells the copies apart: 0x89 to 0x81 before the first, 0x09 to
                // 0x01 before the second.
                cbm_byte(static_cast<uint8_t>(copy == 0 ? 0x80 | c : c));
            }
            const std::set<size_t> &bad = copy == 0 ? bad1 : bad2;
            for (size_t i = 0; i < with_sum.size(); i++) {
                cbm_byte(with_sum[i], bad.count(i) != 0);
            }
            end_of_data();
            leader(copy == 0 ? 80 : 0);
        }
    }
    static bytes header_block(uint8_t type, uint16_t start, uint16_t end, const std::string &name)
    {
        // Addresses are stored low byte first, and names are cut or padded with spaces to 16
        // characters at offsets 5 to 20.
        bytes h(192, 0x20);
        h[0] = type;
        h[1] = static_cast<uint8_t>(start);
        h[2] = static_cast<uint8_t>(start >> 8);
        h[3] = static_cast<uint8_t>(end);
        h[4] = static_cast<uint8_t>(end >> 8);
        for (size_t i = 0; i < 16; i++) {
            h[5 + i] = i < name.size() ? static_cast<uint8_t>(name[i]) : 0x20;
        }
        return h;
    }
    // A program file: header and data block, errors injected into the data.
    void cbm_program(uint16_t start, const bytes &data, const std::string &name,
                     const std::set<size_t> &bad1 = {}, const std::set<size_t> &bad2 = {})
    {
        // The end address is exclusive and wraps at 16 bits: 10 bytes at 0x0801 give 0x080B.
        cbm_block(header_block(3, start, static_cast<uint16_t>(start + data.size()), name), 1500);
        cbm_block(data, 1100, bad1, bad2);
        leader(50);
    }

    // Bits go out highest first, the reverse of cbm_byte. With zero_lengths, each 0 bit takes the
    // next length from it and advances index, so index must be non-null and the vector long
    // enough; the caller's index carries on across bytes.
    void turbo_byte(uint8_t b, const std::vector<uint8_t> *zero_lengths = nullptr, size_t *index = nullptr)
    {
        for (int i = 7; i >= 0; i--) {
            if ((b >> i) & 1) {
                pulse(T1);
            } else {
                pulse(zero_lengths != nullptr ? (*zero_lengths)[(*index)++] : T0);
            }
        }
    }
    void turbo_block(uint8_t type, const bytes &data, bool with_checksum, int pilot = 256)
    {
        // The pilot is counted in whole bytes, so the default 256 makes 2048 pulses.
        for (int i = 0; i < pilot; i++) {
            turbo_byte(2);
        }
        for (int c = 9; c >= 1; c--) {
            turbo_byte(static_cast<uint8_t>(c));
        }
        turbo_byte(type);
        // The checksum covers the data only; the type byte sent before it is left out.
        uint8_t x = 0;
        for (uint8_t b : data) {
            turbo_byte(b);
            x ^= b;
        }
        if (with_checksum) {
            turbo_byte(x);
        }
    }
    static bytes turbo_header(uint16_t start, uint16_t end, const std::string &name)
    {
        // Unlike header_block, the type is not part of these bytes, because turbo_block sends it
        // separately; the addresses therefore start at offset 0.
        bytes h(193, 0x20);
        h[0] = static_cast<uint8_t>(start);
        h[1] = static_cast<uint8_t>(start >> 8);
        h[2] = static_cast<uint8_t>(end);
        h[3] = static_cast<uint8_t>(end >> 8);
        h[4] = 0;
        for (size_t i = 0; i < 16; i++) {
            h[5 + i] = i < name.size() ? static_cast<uint8_t>(name[i]) : 0x20;
        }
        return h;
    }

    bytes file(const char *magic = "C64-TAPE-RAW", uint8_t system = 0) const
    {
        // Exactly 12 characters are copied, so a substitute magic needs at least that many.
        bytes f(magic, magic + 12);
        f.push_back(static_cast<uint8_t>(version));
        f.push_back(system);
        f.push_back(0);
        f.push_back(0);
        // This counts stored bytes, not pulses: in version 2 each pulse adds two. It is written
        // low byte first.
        uint32_t n = static_cast<uint32_t>(pulses.size());
        for (int i = 0; i < 4; i++) {
            f.push_back(static_cast<uint8_t>(n >> (8 * i)));
        }
        f.insert(f.end(), pulses.begin(), pulses.end());
        return f;
    }
};

struct t64_entry {
    uint8_t entry_type;
    uint16_t start;
    bytes data;
    std::string name;
};

// A T64 with max entries slots (the header field may say otherwise).
inline bytes t64_file(const std::vector<t64_entry> &entries, int max_field, int used_field,
                      const char *magic = "C64S tape image file")
{
    // A header field of 0 still gets one slot, so an entry can be present while the header claims
    // none. Entries beyond the slots are dropped.
    size_t slots = max_field == 0 ? 1 : static_cast<size_t>(max_field);
    bytes f(64 + 32 * slots, 0);
    memcpy(f.data(), magic, strlen(magic));
    f[32] = 0x01;
    f[34] = static_cast<uint8_t>(max_field);
    f[36] = static_cast<uint8_t>(used_field);
    memcpy(f.data() + 40, "TESTTAPE", 8);
    for (size_t i = 0; i < entries.size() && i < slots; i++) {
        const t64_entry &e = entries[i];
        uint8_t *r = f.data() + 64 + 32 * i;
        // The data will land at the current end of the file: with two slots the first offset is
        // 128, and after 10 bytes of data the second is 138.
        uint32_t off = static_cast<uint32_t>(f.size());
        uint16_t end = static_cast<uint16_t>(e.start + e.data.size());
        r[0] = e.entry_type;
        r[1] = 0x82;
        r[2] = static_cast<uint8_t>(e.start);
        r[3] = static_cast<uint8_t>(e.start >> 8);
        r[4] = static_cast<uint8_t>(end);
        r[5] = static_cast<uint8_t>(end >> 8);
        for (int b = 0; b < 4; b++) {
            r[8 + b] = static_cast<uint8_t>(off >> (8 * b));
        }
        for (size_t c = 0; c < 16; c++) {
            r[16 + c] = c < e.name.size() ? static_cast<uint8_t>(e.name[c]) : 0x20;
        }
        // Appending may move the buffer and leave r dangling, so the directory record is finished
        // first and r is taken anew for each entry.
        f.insert(f.end(), e.data.begin(), e.data.end());
    }
    return f;
}

} // namespace tape_test
