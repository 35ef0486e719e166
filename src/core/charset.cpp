/*
 * charset.cpp - ASCII, PETSCII and screen-code conversions.
 *
 * PETSCII's unshifted letters sit at 0x41-0x5A and its shifted (upper-case)
 * ones at 0xC1-0xDA; the printability of the bytes without an ASCII
 * counterpart is the host locale's.
 */
#include "core/charset.h"

#include <cctype>

#include "core/log.h"

// Works on the low byte only. Upper case gains bit 7 ("A" 0x41 becomes 0xC1) and must be tested
// first, because the range below swaps case by flipping 0x20 ("a" 0x61 becomes 0x41).
int charset_ascii_to_petscii(int c)
{
    c &= 0xff;
    if (c >= 0x41 && c <= 0x5a) {
        return c | 0x80;
    }
    if (c >= 0x5b && c <= 0x7e) {
        return c ^ 0x20;
    }
    return c;
}

int charset_petscii_to_ascii(int c, int visible_controls)
{
    c &= 0xff;
    if (c == 0x40 || c == 0x60) {
        return c;
    }
    if (c == 0x0a || c == 0x0d) {
        // Both line ends become one newline, so a carriage return does not survive a round trip;
        // made visible they give "J" and "M".
        return visible_controls ? (c | 0x40) : 0x0a;
    }
    if (visible_controls && c >= 0x01 && c <= 0x1f) {
        return c | 0x40;
    }
    if ((c >= 0x41 && c <= 0x5f) || (c >= 0x61 && c <= 0x7f)) {
        return c ^ 0x20;
    }
    if (c == 0xa0 || c == 0xe0) {
        return 0x20;
    }
    if (c >= 0xc0 && c <= 0xdf) {
        return c ^ 0x80;
    }
    // The mask above keeps c within 0 to 255, the range isprint accepts.
    return isprint(c) ? c : '.';
}

int charset_screencode_to_petscii(int c)
{
    c &= 0xff;
    if (c <= 0x1f) {
        return c + 0x40;
    }
    // Code 0x41 becomes 0x61; codes outside both ranges pass unchanged.
    if (c >= 0x40 && c <= 0x5f) {
        return c + 0x20;
    }
    return c;
}

char *charset_convert_string(char *text, int mode)
{
    if (mode < CONVERT_TO_PETSCII || mode > CONVERT_TO_ASCII_WITH_CTRLS) {
        log_error(LOG_DEFAULT, "Unkown conversion rule.");
        return text;
    }
    // Unsigned bytes keep codes from 0x80 up positive.
    for (unsigned char *p = reinterpret_cast<unsigned char *>(text); *p != '\0'; p++) {
        int c = (mode == CONVERT_TO_PETSCII) ? charset_ascii_to_petscii(*p)
                                              : charset_petscii_to_ascii(*p, mode == CONVERT_TO_ASCII_WITH_CTRLS);
        *p = static_cast<unsigned char>(c);
    }
    return text;
}
