/*
 * mon_lex.h - the monitor's command scanner: tokens and start conditions.
 *
 * Single characters that no rule takes come back as themselves (values
 * below 256); the named tokens start above them.
 */
#pragma once

#include <cstddef>
#include <string>

enum mon_token_e {
    TOK_END = 0,
    TOK_FIRST = 256,
    // commands
    CMD_COMMENT, CONVERT_OP, CMD_ENTER_DATA, CMD_DISK, CMD_ASSEMBLE, CMD_ADD_LABEL, CMD_ATTACH, CMD_BANK,
    CMD_BLOAD, CMD_BLOCK_READ, CMD_BREAK, CMD_BSAVE, CMD_BACKTRACE, CMD_BLOCK_WRITE, CMD_CARTFREEZE,
    CMD_CHDIR, CMD_COMMAND, CMD_COMPARE, CMD_CONDITION, CMD_CPU, CMD_CPUHISTORY, CMD_DIR,
    CMD_DISASSEMBLE, CMD_DELETE, CMD_DEL_LABEL, CMD_DEVICE, CMD_DETACH, CMD_CHECKPT_OFF, CMD_DUMP,
    CMD_CHECKPT_ON, CMD_EXIT, CMD_FILL, CMD_GOTO, CMD_HELP, CMD_HUNT, CMD_TEXT_DISPLAY,
    CMD_SCREENCODE_DISPLAY, CMD_IGNORE, CMD_IO, CMD_KEYBUF, CMD_LOAD, CMD_LOAD_LABELS, CMD_MEM_DISPLAY,
    CMD_CHAR_DISPLAY, CMD_MEMMAPSAVE, CMD_MEMMAPSHOW, CMD_MEMMAPZAP, CMD_MOVE, CMD_SPRITE_DISPLAY,
    CMD_NEXT, CMD_PLAYBACK, CMD_PRINT, CMD_PWD, CMD_QUIT, CMD_RADIX, CMD_RECORD, CMD_REGISTERS,
    CMD_MON_RESET, CMD_RESOURCE_GET, CMD_RESOURCE_SET, CMD_RETURN, CMD_SAVE, CMD_SAVE_LABELS, CMD_SCREEN,
    CMD_SCREENSHOT, CMD_SHOW_LABELS, CMD_SIDEFX, CMD_STEP, CMD_MON_STOP, CMD_TAPECTRL, CMD_TRACE,
    CMD_UNTIL, CMD_UNDUMP, CMD_WATCH, CMD_YYDEBUG, CMD_LABEL_ASGN,
    // arguments
    TRAIL, EQUALS, COMMA, CMD_SEP, TOGGLE, MEM_OP, IF, STRING, INPUT_SPEC, RADIX_TYPE, MEM_COMP,
    MEM_DISK8, MEM_DISK9, MEM_DISK10, MEM_DISK11, LABEL, H_NUMBER, D_NUMBER, O_NUMBER, B_NUMBER,
    H_RANGE_GUESS, B_NUMBER_GUESS, O_NUMBER_GUESS, D_NUMBER_GUESS, MASK, COMPARE_OP, L_PAREN, R_PAREN,
    MON_REGISTER, LABEL_ASGN_COMMENT, BANKNAME, CPUTYPE, FILENAME, R_O_L,
    // assembly
    OPCODE, ARG_IMMEDIATE, INST_SEP, REG_A, REG_X, REG_Y, REG_Z80,
};

enum mon_lex_cond_e {
    LEX_ARGUMENT, LEX_FILE_NAME, LEX_COMMAND, LEX_QUOTED, LEX_REST_OF_LINE, LEX_ASSEMBLY, LEX_CONDITION,
    LEX_REGISTER, LEX_LABEL_VALUE, LEX_BANK_NAME, LEX_CPU_NAME
};

// Numbers are whole numbers of 0 to MON_NUMBER_MAX (what "print" shows);
// a number token whose digits go past it carries MON_NUMBER_TOO_LARGE.
constexpr long MON_NUMBER_MAX = 0x7FFFFFFFL;
constexpr long MON_NUMBER_TOO_LARGE = -1;

struct mon_token_t {
    int type;
    long value;         // numbers, register ids, operator codes, toggles
    std::string text;   // words, strings, guesses
    size_t column;      // where the token began in the line
};

struct mon_lexer_t {
    std::string buf;    // the line with its "\n"
    size_t pos;
    int cond;
    int new_command;    // the next token starts a command
    int in_parens;      // assembly operand between "(" and ")"
    int asm_opcode_seen; // the instruction's mnemonic was read
    int asm_mode;       // the monitor is in assembly mode
};

// Sets the scanner on a copy of one line (a "\n" is added when missing).
void mon_lex_start(mon_lexer_t *lex, const char *line, int asm_mode);
// The next token; TOK_END at the end of the buffer.
mon_token_t mon_lex_next(mon_lexer_t *lex);
// Name of a token for traces and tests ("'x'" for a single character).
std::string mon_token_name(int type);
