/*
 * charset.h - conversions between ASCII, PETSCII (the computer's character
 * code) and screen codes (the video chip's character indexes).
 *
 * Single-character conversions use only the low 8 bits of their argument
 * and return 0 to 255. No conversion turns a non-zero byte into zero.
 */
#pragma once

enum {
    CONVERT_TO_PETSCII = 0,         // ASCII to PETSCII
    CONVERT_TO_ASCII = 1,           // PETSCII to ASCII, control codes as "."
    CONVERT_TO_ASCII_WITH_CTRLS = 2 // PETSCII to ASCII, control codes as letters
};

int charset_ascii_to_petscii(int c);
// visible_controls non-zero shows control codes as the letter "@" + code.
int charset_petscii_to_ascii(int c, int visible_controls);
int charset_screencode_to_petscii(int c);
// Converts text in place with one of the modes above and returns it; any
// other mode logs "Unkown conversion rule." and leaves the text unchanged.
char *charset_convert_string(char *text, int mode);
