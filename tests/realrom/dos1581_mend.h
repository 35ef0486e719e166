/*
 * dos1581_mend.h - the dos1581 image beside the project copies only one
 * byte of each page between a buffer and the track cache: its two copy
 * loops at $D03E and $D05D lack the branch back over Y, so no sector reads
 * or writes right on it (a real 1581 running it fails the same way). The
 * tests and benchmarks run such an image mended: each loop jumps to a
 * whole-page loop put in the unused $FF bytes at $FE00 and $FE20.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace realrom {

// Mends a 32 KB image in place when it has exactly the faulty loops and
// the spare bytes; true when it did. Any other image is left as it is.
inline bool dos1581_mend(std::vector<uint8_t> *rom)
{
    constexpr size_t D03E = 0x503E, D05D = 0x505D, SPARE = 0x7E00;
    const auto faulty = [](uint8_t from, uint8_t to, uint8_t self) {
        return std::vector<uint8_t>{0xB1, from, 0x91, to, 0xC8, 0xCA, 0xF0, 0x07, 0xE6, 0x49, 0xE6, 0x4B, 0x4C, self, 0xD0};
    };
    const auto has = [rom](size_t at, const std::vector<uint8_t> &bytes) {
        return std::equal(bytes.begin(), bytes.end(), rom->begin() + static_cast<long>(at));
    };
    if (rom->size() != 0x8000 || !has(D03E, faulty(0x48, 0x4A, 0x3E)) || !has(D05D, faulty(0x4A, 0x48, 0x5D))
        || !has(SPARE, std::vector<uint8_t>(0x40, 0xFF))) {
        return false;
    }
    for (size_t loop = 0; loop < 2; loop++) {
        const uint8_t from = loop == 0 ? 0x48 : 0x4A, to = loop == 0 ? 0x4A : 0x48;
        // lda (from),y / sta (to),y / iny / bne / inc $49 / inc $4B / dex / bne / rts
        const std::vector<uint8_t> whole = {0xB1, from, 0x91, to, 0xC8, 0xD0, 0xF9, 0xE6, 0x49, 0xE6, 0x4B, 0xCA, 0xD0, 0xF2, 0x60};
        std::copy(whole.begin(), whole.end(), rom->begin() + static_cast<long>(SPARE + loop * 0x20));
        const std::vector<uint8_t> jump = {0x4C, static_cast<uint8_t>(loop * 0x20), 0xFE};
        std::copy(jump.begin(), jump.end(), rom->begin() + static_cast<long>(loop == 0 ? D03E : D05D));
    }
    return true;
}

} // namespace realrom
