/*
 * basic.h - BASIC programs for the end-to-end tests, tokenised as BASIC V2
 * stores them at $0801 (without the load address), to be put straight
 * into memory.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace realrom {

// BASIC V2's keywords in token order ($80 up); the first that matches wins,
// as when BASIC crunches a typed line.
inline constexpr const char *basic_keywords[] = {
    "END",  "FOR",   "NEXT",   "DATA", "INPUT#", "INPUT", "DIM",  "READ", "LET",  "GOTO",  "RUN",  "IF",
    "RESTORE", "GOSUB", "RETURN", "REM", "STOP", "ON",   "WAIT", "LOAD", "SAVE", "VERIFY", "DEF", "POKE",
    "PRINT#", "PRINT", "CONT", "LIST", "CLR", "CMD",   "SYS",  "OPEN", "CLOSE", "GET",  "NEW",  "TAB(",
    "TO",   "FN",    "SPC(",   "THEN", "NOT",   "STEP",  "+",    "-",    "*",    "/",    "^",    "AND",
    "OR",   ">",     "=",      "<",    "SGN",   "INT",   "ABS",  "USR",  "FRE",  "POS",  "SQR",  "RND",
    "LOG",  "EXP",   "COS",    "SIN",  "TAN",   "ATN",   "PEEK", "LEN",  "STR$", "VAL",  "ASC",  "CHR$",
    "LEFT$", "RIGHT$", "MID$", "GO",
};

// One line's text crunched: keywords become tokens outside quotes and
// after DATA or REM the rest stays as typed.
inline std::vector<uint8_t> basic_crunch(const std::string &line)
{
    std::vector<uint8_t> out;
    bool quoted = false, literal = false;
    for (size_t i = 0; i < line.size();) {
        const char c = line[i];
        if (c == '"') {
            quoted = !quoted;
        }
        if (quoted || literal || c == '"') {
            out.push_back(static_cast<uint8_t>(c));
            i++;
            continue;
        }
        size_t k = 0;
        for (; k < std::size(basic_keywords); k++) {
            if (line.compare(i, strlen(basic_keywords[k]), basic_keywords[k]) == 0) {
                break;
            }
        }
        if (k == std::size(basic_keywords)) {
            out.push_back(static_cast<uint8_t>(c));
            i++;
            continue;
        }
        out.push_back(static_cast<uint8_t>(0x80 + k));
        i += strlen(basic_keywords[k]);
        literal = k == 3 || k == 15;   // DATA, REM
    }
    return out;
}

// Lines (number, text) as a program at $0801.
inline std::vector<uint8_t> basic_program(const std::vector<std::pair<int, std::string>> &lines)
{
    std::vector<uint8_t> prg;
    uint16_t at = 0x0801;
    for (const auto &[number, text] : lines) {
        const std::vector<uint8_t> body = basic_crunch(text);
        const uint16_t next = static_cast<uint16_t>(at + 4 + body.size() + 1);
        prg.insert(prg.end(), {static_cast<uint8_t>(next & 0xFF), static_cast<uint8_t>(next >> 8),
                               static_cast<uint8_t>(number & 0xFF), static_cast<uint8_t>(number >> 8)});
        prg.insert(prg.end(), body.begin(), body.end());
        prg.push_back(0);
        at = next;
    }
    prg.insert(prg.end(), {0, 0});
    return prg;
}

// Lines as typed ("10 PRINT ..."): the number, then the text after the
// blanks that follow it.
inline std::vector<uint8_t> basic_program(const std::vector<std::string> &typed)
{
    std::vector<std::pair<int, std::string>> lines;
    for (const std::string &line : typed) {
        size_t i = 0;
        int number = 0;
        while (i < line.size() && line[i] >= '0' && line[i] <= '9') {
            number = number * 10 + (line[i++] - '0');
        }
        while (i < line.size() && line[i] == ' ') {
            i++;
        }
        lines.push_back({number, line.substr(i)});
    }
    return basic_program(lines);
}

} // namespace realrom
