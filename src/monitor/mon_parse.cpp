/*
 * mon_parse.cpp - the monitor's command grammar and its actions.
 *
 * A recursive-descent parser over the scanner's tokens, one token of
 * lookahead. Each command runs as soon as it is complete; a syntax error
 * reports its kind with a caret under the token where it was found and
 * drops the rest of the line (commands before it on the line have run).
 * Divided into: error report, operands, commands, playback.
 */
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/charset.h"
#include "core/ioutil.h"
#include "core/sysfile.h"
#include "frontend/ui.h"
#include "monitor/mon_internal.h"
#include "monitor/mon_lex.h"

namespace {

enum {
    ERR_NONE = 0,
    ERR_BAD_FIRST_ADDR = 2,
    ERR_BAD_SECOND_ADDR = 3,
    ERR_BAD_COMMAND = 4,
    ERR_NO_CHECKPOINT = 5,
    ERR_UNEXPECTED = 6,
    ERR_NO_RPAREN = 7,
    ERR_MISSING_OPERAND = 8,
    ERR_NO_FILENAME = 9,
    ERR_ADDR_TOO_LARGE = 10,
    ERR_IMM_TOO_LARGE = 11,
    ERR_NO_STRING = 12,
    ERR_UNDEFINED_LABEL = 13,
    ERR_NO_DEVICE = 14,
    ERR_NO_ADDRESS = 15,
    ERR_NUMBER_TOO_LARGE = 16,
    ERR_SYNTAX = 99,
};

const char *error_message(int kind)
{
    switch (kind) {
    case ERR_BAD_FIRST_ADDR: return "Bad first address in range:\n";
    case ERR_BAD_SECOND_ADDR: return "Bad second address in range:\n";
    case ERR_BAD_COMMAND: return "Bad command:\n";
    case ERR_NO_CHECKPOINT: return "Checkpoint number expected:\n";
    case ERR_UNEXPECTED: return "Unexpected token:\n";
    case ERR_NO_RPAREN: return "')' expected:\n";
    case ERR_MISSING_OPERAND: return "Compare operation missing an operand:\n";
    case ERR_NO_FILENAME: return "Expecting a filename:\n";
    case ERR_ADDR_TOO_LARGE: return "Address too large:\n";
    case ERR_IMM_TOO_LARGE: return "Immediate argument too large:\n";
    case ERR_NO_STRING: return "Expecting a string.\n";
    case ERR_UNDEFINED_LABEL: return "Found an undefined label.\n";
    case ERR_NO_DEVICE: return "Expecting a device number.\n";
    case ERR_NO_ADDRESS: return "Expecting an address.\n";
    case ERR_NUMBER_TOO_LARGE: return "Number too large:\n";
    default: return "Wrong syntax:\n";
    }
}

// Thrown to the line's top when a command cannot be parsed.
struct syntax_error_t {
    int kind;
    size_t column;
};

constexpr unsigned int MEM_DISPLAY_LINES = 8;
constexpr int MAX_PLAYBACK_DEPTH = 8;
constexpr size_t PLAYBACK_LINE_MAX = 255;
constexpr unsigned long PLAYBACK_FILE_LIMIT = 1ul << 20;

struct parser_t {
    mon_lexer_t lex;
    mon_token_t tok;        // the lookahead

    void advance()
    {
        tok = mon_lex_next(&lex);
        if (mon_state.yydebug) {
            mon_out("Reading a token: Next token is %s\n", mon_token_name(tok.type).c_str());
        }
    }
    [[noreturn]] void fail(int kind) const { throw syntax_error_t{kind, tok.column}; }
    bool at(int type) const { return tok.type == type; }
    bool accept(int type)
    {
        if (tok.type == type) {
            advance();
            return true;
        }
        return false;
    }
    bool at_end_of_command() const { return at(CMD_SEP) || at(TRAIL) || at(TOK_END); }
    void end_command(int kind = ERR_UNEXPECTED)
    {
        if (!at_end_of_command()) {
            fail(kind);
        }
    }

    // ---- operands ----

    bool at_number() const
    {
        switch (tok.type) {
        case H_NUMBER: case D_NUMBER: case O_NUMBER: case B_NUMBER: case B_NUMBER_GUESS: case O_NUMBER_GUESS:
        case D_NUMBER_GUESS: return true;
        default: return false;
        }
    }
    bool at_memspace() const
    {
        return at(MEM_COMP) || at(MEM_DISK8) || at(MEM_DISK9) || at(MEM_DISK10) || at(MEM_DISK11);
    }
    bool at_address() const { return at_number() || at_memspace() || at(LABEL) || at(H_RANGE_GUESS); }

    // GUESS_BAD_DIGIT for a digit the base does not have, GUESS_TOO_LARGE
    // past the largest number.
    static constexpr long GUESS_BAD_DIGIT = -1;
    static constexpr long GUESS_TOO_LARGE = -2;
    static long guess_value(const std::string &text, int type)
    {
        int base;
        if (mon_state.radix == MON_RADIX_HEX) {
            base = 16;
        } else if (type == D_NUMBER_GUESS || mon_state.radix == MON_RADIX_DEC) {
            base = 10;
        } else if (type == O_NUMBER_GUESS || mon_state.radix == MON_RADIX_OCT) {
            base = 8;
        } else {
            base = 2;
        }
        long v = 0;
        for (char c : text) {
            const int d = (c >= '0' && c <= '9') ? c - '0' : ((c | 0x20) - 'a' + 10);
            if (d >= base) {
                return GUESS_BAD_DIGIT;   // an octal radix cannot read "8"
            }
            if (v > (MON_NUMBER_MAX - d) / base) {
                return GUESS_TOO_LARGE;
            }
            v = v * base + d;
        }
        return v;
    }

    long number(int kind)
    {
        long v;
        const size_t column = tok.column;
        switch (tok.type) {
        case H_NUMBER: case D_NUMBER: case O_NUMBER: case B_NUMBER:
            v = tok.value;
            if (v == MON_NUMBER_TOO_LARGE) {
                throw syntax_error_t{ERR_NUMBER_TOO_LARGE, column};
            }
            break;
        case B_NUMBER_GUESS: case O_NUMBER_GUESS: case D_NUMBER_GUESS:
            v = guess_value(tok.text, tok.type);
            if (v == GUESS_TOO_LARGE) {
                throw syntax_error_t{ERR_NUMBER_TOO_LARGE, column};
            }
            if (v < 0) {
                fail(ERR_SYNTAX);
            }
            break;
        default: fail(kind);
        }
        advance();
        return v;
    }

    MEMSPACE memspace()
    {
        const MEMSPACE m = at(MEM_COMP) ? e_comp_space
                           : at(MEM_DISK8) ? e_disk8_space
                           : at(MEM_DISK9) ? e_disk9_space
                           : at(MEM_DISK10) ? e_disk10_space
                           : e_disk11_space;
        advance();
        return m;
    }

    unsigned int address(int kind)
    {
        MEMSPACE mem = e_default_space;
        if (at_memspace()) {
            mem = memspace();
            accept(COMMA);
        }
        if (at(LABEL)) {
            unsigned int loc;
            if (mon_label_find(mem, tok.text.c_str(), &loc) < 0) {
                fail(ERR_UNDEFINED_LABEL);
            }
            advance();
            return mon_new_addr(mem, loc);
        }
        if (!at_number()) {
            fail(kind);
        }
        const size_t column = tok.column;
        const long v = number(kind);
        if (v > 0xFFFF) {
            throw syntax_error_t{ERR_ADDR_TOO_LARGE, column};
        }
        return mon_new_addr(mem, static_cast<unsigned int>(v));
    }

    // A range: two addresses, or one eight-digit guess; with optional the
    // end (or the whole range) may be missing.
    void range(unsigned int *start, unsigned int *end, bool optional, int first_kind = ERR_BAD_FIRST_ADDR)
    {
        *start = MON_BAD_ADDR;
        *end = MON_BAD_ADDR;
        if (optional && !at_address()) {
            return;
        }
        MEMSPACE mem = e_default_space;
        if (at_memspace()) {
            mem = memspace();
            accept(COMMA);
        }
        if (at(H_RANGE_GUESS)) {
            const std::string text = tok.text;
            const size_t column = tok.column;
            advance();
            if (mon_state.radix == MON_RADIX_HEX) {
                *start = mon_new_addr(mem, static_cast<unsigned int>(strtoul(text.substr(0, 4).c_str(), nullptr, 16)));
                *end = mon_new_addr(mem, static_cast<unsigned int>(strtoul(text.substr(4).c_str(), nullptr, 16)));
                return;
            }
            const long v = guess_value(text, D_NUMBER_GUESS);
            if (v < 0 || v > 0xFFFF) {
                throw syntax_error_t{ERR_ADDR_TOO_LARGE, column};
            }
            *start = mon_new_addr(mem, static_cast<unsigned int>(v));
            return;
        }
        const unsigned int first = address(first_kind);
        *start = mem != e_default_space ? mon_new_addr(mem, mon_addr_loc(first)) : first;
        const bool comma = accept(COMMA);
        if (at_address()) {
            *end = address(ERR_BAD_SECOND_ADDR);
        } else if (comma || !optional) {
            fail(ERR_BAD_SECOND_ADDR);
        }
    }

    std::string filename()
    {
        if (!at(FILENAME)) {
            fail(ERR_NO_FILENAME);
        }
        std::string name = tok.text;
        advance();
        return name;
    }

    // Results stay within the numbers the monitor computes with; one that
    // leaves them is refused at the operator that made it.
    static long checked(int64_t v, size_t column)
    {
        if (v > MON_NUMBER_MAX || v < -MON_NUMBER_MAX - 1) {
            throw syntax_error_t{ERR_NUMBER_TOO_LARGE, column};
        }
        return static_cast<long>(v);
    }
    long expression()
    {
        long v = term();
        while (at('+') || at('-') || at(D_NUMBER)) {
            const size_t column = tok.column;
            if (at(D_NUMBER)) {
                // "+5" scans as one number: the sum's second operand.
                v = checked(static_cast<int64_t>(v) + number(ERR_SYNTAX), column);
                continue;
            }
            const int op = tok.type;
            advance();
            const int64_t r = term();
            v = checked(op == '+' ? v + r : v - r, column);
        }
        return v;
    }
    long term()
    {
        long v = factor();
        while (at('*') || at('/')) {
            const size_t column = tok.column;
            const int op = tok.type;
            advance();
            const int64_t r = factor();
            if (op == '*') {
                v = checked(v * r, column);
            } else if (r == 0) {
                mon_out("Division by zero.\n");
                v = 0;
            } else {
                v = checked(v / r, column);
            }
        }
        return v;
    }
    long factor()
    {
        if (accept('(') || accept(L_PAREN)) {
            const long v = expression();
            if (!accept(')') && !accept(R_PAREN)) {
                fail(ERR_NO_RPAREN);
            }
            return v;
        }
        if (at(MON_REGISTER)) {
            const long id = tok.value;
            advance();
            mon_cpu_type_t *cpu = mon_state.cpu[mon_state.default_space];
            return (cpu != nullptr && cpu->register_get != nullptr)
                       ? static_cast<long>(cpu->register_get(mon_state.default_space, static_cast<int>(id)))
                       : 0;
        }
        return number(ERR_SYNTAX);
    }

    // ---- commands ----

    // Numbers and strings, commas optional; "xx" wildcards for a search.
    // The bytes land in the pattern buffer; a list longer than it is a
    // syntax error at the item that does not fit.
    void data_list(bool wildcards)
    {
        mon_pattern_t pattern{};
        auto add = [&](uint8_t value, uint8_t mask) {
            if (pattern.len >= MON_PATTERN_MAX) {
                fail(ERR_SYNTAX);
            }
            pattern.value[pattern.len] = value;
            pattern.mask[pattern.len] = mask;
            pattern.len++;
        };
        int items = 0;
        for (;; items++) {
            accept(COMMA);
            if (at_number()) {
                const size_t column = tok.column;
                const long v = number(ERR_SYNTAX);
                if (v < 0 || v > 0xFFFF) {
                    throw syntax_error_t{ERR_SYNTAX, column};
                }
                if (v > 0xFF) {
                    if (pattern.len + 2 > MON_PATTERN_MAX) {
                        throw syntax_error_t{ERR_SYNTAX, column};
                    }
                    add(static_cast<uint8_t>(v & 0xFF), 0xFF);
                }
                add(static_cast<uint8_t>(v >> (v > 0xFF ? 8 : 0)), 0xFF);
            } else if (at(STRING)) {
                if (pattern.len + tok.text.size() > static_cast<size_t>(MON_PATTERN_MAX)) {
                    fail(ERR_SYNTAX);
                }
                for (const char c : tok.text) {
                    add(static_cast<uint8_t>(c), 0xFF);
                }
                advance();
            } else if (wildcards && at(MASK)) {
                add(0, 0);
                advance();
            } else {
                break;
            }
        }
        if (items == 0) {
            fail(ERR_SYNTAX);
        }
        mon_pattern = pattern;
    }

    // [memspace] or register = number [, register = number]...; every
    // assignment is read before any is made.
    void cmd_registers()
    {
        MEMSPACE mem = e_default_space;
        std::vector<std::pair<int, unsigned int>> sets;
        if (at_memspace()) {
            mem = memspace();
        } else if (at(MON_REGISTER)) {
            for (;;) {
                const int id = static_cast<int>(tok.value);
                advance();
                if (!accept(EQUALS)) {
                    fail(ERR_SYNTAX);
                }
                sets.emplace_back(id, static_cast<unsigned int>(number(ERR_SYNTAX)));
                if (!accept(COMMA)) {
                    break;
                }
                if (!at(MON_REGISTER)) {
                    fail(ERR_SYNTAX);
                }
            }
        }
        end_command();
        if (sets.empty()) {
            mon_registers_print(mem);
            return;
        }
        for (const auto &[id, value] : sets) {
            mon_register_set(id, value);
        }
    }

    void cmd_mem_display()
    {
        int radix = mon_state.radix;
        if (at(RADIX_TYPE)) {
            radix = static_cast<int>(tok.value);
            advance();
        }
        unsigned int start;
        unsigned int end;
        range(&start, &end, true);
        end_command();
        mon_memory_display(radix, start, end);
    }

    // The rest of the line (trailing blanks dropped) and the end of the
    // command; empty when nothing follows.
    std::string rest_of_line()
    {
        std::string rest;
        if (at(R_O_L)) {
            rest = tok.text;
            while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) {
                rest.pop_back();
            }
            advance();
        }
        end_command();
        return rest;
    }

    void cmd_help()
    {
        const std::string arg = rest_of_line();
        mon_help(arg.empty() ? nullptr : arg.c_str());
    }

    void cmd_radix()
    {
        if (at(RADIX_TYPE)) {
            mon_state.radix = static_cast<int>(tok.value);
            advance();
            end_command();
            return;
        }
        end_command();
        static const char *const names[] = {"Unknown", "Hexadecimal", "Decimal", "Octal", "Binary"};
        const int r = mon_state.radix;
        mon_out("Default radix is %s\n", names[(r >= 1 && r <= 4) ? r : 0]);
    }

    void cmd_sidefx()
    {
        if (at(TOGGLE)) {
            const long t = tok.value;
            advance();
            end_command();
            mon_state.sidefx = t == 2 ? !mon_state.sidefx : static_cast<int>(t);
            return;
        }
        end_command();
        mon_out("I/O side effects are %s\n", mon_state.sidefx ? "enabled" : "disabled");
    }

    void cmd_device()
    {
        if (!at_memspace()) {
            fail(ERR_SYNTAX);
        }
        const MEMSPACE mem = memspace();
        end_command();
        mon_state.default_space = mem;
        mon_out("Setting default device to `%s'\n", mon_memspace_name[mem]);
    }

    void cmd_cpu()
    {
        const MEMSPACE mem = mon_state.default_space;
        if (at(CPUTYPE)) {
            std::string name = tok.text;
            advance();
            end_command();
            for (char &c : name) {
                c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
            }
            const int type = (name == "6502" || name == "6510") ? 0
                             : name == "z80" ? 1
                             : (name == "6502dtv" || name == "6510dtv") ? 2
                             : -1;
            if (type != 0 || mon_state.cpu[mem] == nullptr) {
                mon_out("Unknown CPU type `%s'\n", tok.text.empty() ? name.c_str() : name.c_str());
            }
            return;
        }
        end_command();
        mon_out("This device (%s) supports the following CPU types:", mon_memspace_name[mem]);
        if (mon_state.cpu[mem] != nullptr) {
            mon_out(" 6502");
        }
        mon_out("\n");
    }

    void cmd_goto()
    {
        const unsigned int a = address(ERR_NO_ADDRESS);
        end_command();
        MEMSPACE mem = mon_addr_space(a) != e_default_space ? mon_addr_space(a) : mon_state.default_space;
        mon_cpu_type_t *cpu = mon_state.cpu[mem];
        if (!mon_memspace_usable(mem) || cpu == nullptr || cpu->register_set == nullptr) {
            return;
        }
        cpu->register_set(mem, 3, mon_addr_loc(a));
        mon_state.exit_request = 1;
    }

    void cmd_print()
    {
        const long v = expression();
        end_command();
        mon_out("\t%ld\n", v);
    }

    void cmd_playback()
    {
        const std::string name = filename();
        end_command();
        if (mon_playback_queue(name.c_str()) < 0) {
            mon_out("Playback for `%s' failed (recursion > %i).\n", name.c_str(), MAX_PLAYBACK_DEPTH);
        }
    }

    void cmd_load_save(bool save, bool raw)
    {
        const std::string name = filename();
        if (!at_number()) {
            fail(ERR_NO_DEVICE);
        }
        const int device = static_cast<int>(number(ERR_NO_DEVICE));
        unsigned int start = MON_BAD_ADDR;
        unsigned int end = MON_BAD_ADDR;
        if (save) {
            if (!at_address()) {
                fail(ERR_NO_ADDRESS);
            }
            range(&start, &end, false, ERR_NO_ADDRESS);
        } else if (at_address()) {
            start = address(ERR_NO_ADDRESS);
        }
        end_command();
        if (save) {
            mon_save(name.c_str(), device, start, end, raw);
        } else {
            mon_load(name.c_str(), device, start, raw);
        }
    }

    int checkpoint_number()
    {
        if (!at_number()) {
            fail(ERR_NO_CHECKPOINT);
        }
        return static_cast<int>(number(ERR_NO_CHECKPOINT));
    }

    void cmd_checkpoint_switch(int state)
    {
        const int n = checkpoint_number();
        end_command();
        mon_checkpoint_switch(n, state);
    }

    // A count is required: without one the checkpoint would never stop.
    void cmd_ignore()
    {
        const int n = checkpoint_number();
        if (!at_number()) {
            fail(ERR_SYNTAX);
        }
        const long count = number(ERR_SYNTAX);
        end_command();
        mon_checkpoint_set_ignore_count(n, static_cast<int>(count));
    }

    void cmd_condition()
    {
        const int n = checkpoint_number();
        if (!accept(IF)) {
            fail(ERR_SYNTAX);
        }
        cond_ptr cond = condition();
        end_command();
        mon_checkpoint_set_condition(n, cond.release());
    }

    struct cond_deleter {
        void operator()(mon_cond_node_t *node) const { mon_cond_free(node); }
    };
    using cond_ptr = std::unique_ptr<mon_cond_node_t, cond_deleter>;

    static cond_ptr cond_node(int op, cond_ptr left, cond_ptr right)
    {
        cond_ptr node(lib_new_array<mon_cond_node_t>(1));
        node->op = op;
        node->left = left.release();
        node->right = right.release();
        return node;
    }

    // or := and (|| and)*; and := cmp (&& cmp)*; cmp := operand (relop operand)?
    cond_ptr condition()
    {
        cond_ptr left = cond_and();
        while (at(COMPARE_OP) && tok.value == MON_COND_OR) {
            advance();
            left = cond_node(MON_COND_OR, std::move(left), cond_and());
        }
        return left;
    }
    cond_ptr cond_and()
    {
        cond_ptr left = cond_compare();
        while (at(COMPARE_OP) && tok.value == MON_COND_AND) {
            advance();
            left = cond_node(MON_COND_AND, std::move(left), cond_compare());
        }
        return left;
    }
    cond_ptr cond_compare()
    {
        cond_ptr left = cond_operand();
        while (at(COMPARE_OP) && tok.value >= MON_COND_EQ && tok.value <= MON_COND_LE) {
            const int op = static_cast<int>(tok.value);
            advance();
            left = cond_node(op, std::move(left), cond_operand());
        }
        return left;
    }
    cond_ptr cond_operand()
    {
        if (accept(L_PAREN)) {
            cond_ptr inner = condition();
            if (!accept(R_PAREN)) {
                fail(ERR_NO_RPAREN);
            }
            inner->is_paren = 1;
            return inner;
        }
        MEMSPACE mem = e_default_space;
        if (at_memspace()) {
            mem = memspace();
            if (!at(MON_REGISTER)) {
                fail(ERR_MISSING_OPERAND);
            }
        }
        cond_ptr leaf(lib_new_array<mon_cond_node_t>(1));
        if (at(MON_REGISTER)) {
            leaf->is_reg = 1;
            leaf->reg = mon_new_addr(mem, static_cast<unsigned int>(tok.value));
            advance();
            return leaf;
        }
        if (!at_number()) {
            fail(ERR_MISSING_OPERAND);
        }
        leaf->value = static_cast<int>(number(ERR_MISSING_OPERAND));
        return leaf;
    }

    // break, until, trace, watch [load|store] [range] [if condition];
    // without a range they list the checkpoints.
    void cmd_breakpoint(int t)
    {
        int watch_load = t == CMD_WATCH;
        int watch_store = t == CMD_WATCH;
        if (t == CMD_WATCH && at(MEM_OP)) {
            watch_load = tok.value == 0;
            watch_store = tok.value == 1;
            advance();
        }
        unsigned int start;
        unsigned int end;
        range(&start, &end, true);
        cond_ptr cond;
        if (accept(IF)) {
            cond = condition();
        }
        end_command();
        if (!mon_addr_present(start)) {
            mon_checkpoint_list();
            return;
        }
        const int n = mon_breakpoint_set(start, end, t == CMD_TRACE, watch_load, watch_store, t == CMD_UNTIL);
        if (n > 0 && cond) {
            mon_checkpoint_set_condition(n, cond.release());
        }
    }

    void cmd_label_assign(const std::string &name)
    {
        if (!accept(EQUALS)) {
            fail(ERR_BAD_COMMAND);
        }
        const unsigned int a = address(ERR_NO_ADDRESS);
        accept(LABEL_ASGN_COMMENT);
        end_command();
        mon_label_add(mon_addr_space(a), mon_addr_loc(a), ("." + name).c_str());
    }

    // One instruction's operand: (written mode << 16) | value.
    unsigned int asm_operand()
    {
        if (at(INST_SEP) || at_end_of_command()) {
            return ASM_ADDR_MODE_IMPLIED << 16;
        }
        if (accept(REG_A)) {
            return ASM_ADDR_MODE_ACCUMULATOR << 16;
        }
        if (accept(ARG_IMMEDIATE)) {
            const long v = number(ERR_SYNTAX);
            return (ASM_ADDR_MODE_IMMEDIATE << 16) | (v > 0xFF ? ASM_OPERAND_TOO_LARGE : static_cast<unsigned int>(v));
        }
        const bool paren = accept(L_PAREN);
        const size_t column = tok.column;
        long v;
        if (at(LABEL)) {
            unsigned int loc;
            if (mon_label_find(mon_addr_space(mon_state.asm_addr), tok.text.c_str(), &loc) < 0) {
                fail(ERR_UNDEFINED_LABEL);
            }
            advance();
            v = loc;
        } else {
            v = number(ERR_SYNTAX);
        }
        if (v > 0xFFFF) {
            throw syntax_error_t{ERR_ADDR_TOO_LARGE, column};
        }
        const unsigned int value = static_cast<unsigned int>(v);
        const bool zp = v <= 0xFF;
        int mode;
        if (paren) {
            if (accept(COMMA)) {
                if (!accept(REG_X) || !accept(R_PAREN)) {
                    fail(ERR_SYNTAX);
                }
                mode = ASM_ADDR_MODE_INDIRECT_X;
            } else {
                if (!accept(R_PAREN)) {
                    fail(ERR_SYNTAX);
                }
                if (accept(COMMA)) {
                    if (!accept(REG_Y)) {
                        fail(ERR_SYNTAX);
                    }
                    mode = ASM_ADDR_MODE_INDIRECT_Y;
                } else {
                    mode = ASM_ADDR_MODE_ABS_INDIRECT;
                }
            }
        } else if (accept(COMMA)) {
            if (accept(REG_X)) {
                mode = zp ? ASM_ADDR_MODE_ZERO_PAGE_X : ASM_ADDR_MODE_ABSOLUTE_X;
            } else if (accept(REG_Y)) {
                mode = zp ? ASM_ADDR_MODE_ZERO_PAGE_Y : ASM_ADDR_MODE_ABSOLUTE_Y;
            } else {
                fail(ERR_SYNTAX);
            }
        } else {
            mode = zp ? ASM_ADDR_MODE_ZERO_PAGE : ASM_ADDR_MODE_ABSOLUTE;
        }
        return (static_cast<unsigned int>(mode) << 16) | value;
    }

    void assembly_instructions()
    {
        // One or more instructions, ":" between them; the first failure
        // drops the rest of the line.
        const MEMSPACE mem = static_cast<MEMSPACE>(mon_addr_space(mon_state.asm_addr));
        mon_cpu_type_t *cpu = mon_state.cpu[mem];
        for (;;) {
            if (!at(OPCODE)) {
                fail(ERR_SYNTAX);
            }
            const std::string mnemonic = tok.text;
            advance();
            const unsigned int operand = asm_operand();
            if (!at(INST_SEP)) {
                end_command();
            }
            if (cpu == nullptr || cpu->assemble == nullptr) {
                mon_out("Instruction not valid.\n");
                while (!at_end_of_command()) {
                    advance();
                }
                return;
            }
            const int len = cpu->assemble(mnemonic.c_str(), operand);
            if (len < 0) {
                while (!at_end_of_command()) {
                    advance();
                }
                return;
            }
            if (!accept(INST_SEP)) {
                break;
            }
        }
        end_command();
    }

    void cmd_assemble()
    {
        const unsigned int a = address(ERR_NO_ADDRESS);
        // The instructions that follow are scanned again as assembly: the
        // lookahead was read as an argument.
        if (!at_end_of_command()) {
            lex.pos = tok.column;
        }
        lex.asm_opcode_seen = 0;
        lex.in_parens = 0;
        lex.cond = LEX_ASSEMBLY;
        lex.asm_mode = 1;
        advance();
        lex.asm_mode = mon_state.asm_mode;
        const MEMSPACE mem = mon_addr_space(a) != e_default_space ? mon_addr_space(a) : mon_state.default_space;
        if (at_end_of_command()) {
            mon_state.asm_mode = 1;
            mon_state.asm_addr = mon_new_addr(mem, mon_addr_loc(a));
            return;
        }
        mon_state.asm_addr = mon_new_addr(mem, mon_addr_loc(a));
        assembly_instructions();
    }

    void command()
    {
        const int t = tok.type;
        const std::string text = tok.text;
        advance();
        switch (t) {
        case CMD_COMMENT: accept(R_O_L); break;
        case CMD_MEM_DISPLAY: cmd_mem_display(); break;
        case CMD_HELP: cmd_help(); break;
        case CMD_RADIX: cmd_radix(); break;
        case CMD_SIDEFX: cmd_sidefx(); break;
        case CMD_DEVICE: cmd_device(); break;
        case CMD_CPU: cmd_cpu(); break;
        case CMD_GOTO: cmd_goto(); break;
        case CMD_PRINT: cmd_print(); break;
        case CMD_PLAYBACK: cmd_playback(); break;
        case CMD_QUIT: end_command(); mon_state.exit_request = 2; break;
        case CMD_EXIT: end_command(); mon_state.exit_request = 1; break;
        case CMD_YYDEBUG:
            end_command();
            mon_state.yydebug = !mon_state.yydebug;
            break;
        case CMD_CPUHISTORY:
            if (at_number()) {
                number(ERR_SYNTAX);
            }
            end_command();
            mon_out("Disabled. configure with --enable-memmap and recompile.\n");
            break;
        case CMD_MEMMAPZAP: case CMD_MEMMAPSHOW: case CMD_MEMMAPSAVE:
            while (!at_end_of_command()) {
                advance();
            }
            mon_out("Disabled. configure with --enable-memmap and recompile.\n");
            break;
        case CMD_LOAD: case CMD_BLOAD: cmd_load_save(false, t == CMD_BLOAD); break;
        case CMD_SAVE: case CMD_BSAVE: cmd_load_save(true, t == CMD_BSAVE); break;
        case CMD_DUMP: case CMD_UNDUMP: case CMD_RECORD: {
            const std::string name = filename();
            end_command();
            if (t == CMD_DUMP) {
                mon_dump(name.c_str());
            } else if (t == CMD_UNDUMP) {
                mon_undump(name.c_str());
            } else {
                mon_record_start(name.c_str());
            }
            break;
        }
        case CMD_LOAD_LABELS: case CMD_SAVE_LABELS: {
            const MEMSPACE mem = at_memspace() ? memspace() : e_default_space;
            const std::string name = filename();
            end_command();
            if (t == CMD_LOAD_LABELS) {
                mon_labels_load(mem, name.c_str());
            } else {
                mon_labels_save(mem, name.c_str());
            }
            break;
        }
        case CMD_SCREENSHOT: {
            const std::string name = filename();
            long format = 0;
            if (at_number()) {
                format = number(ERR_SYNTAX);
            }
            end_command();
            mon_screenshot(name.c_str(), format > 0xFFFF ? -1 : static_cast<int>(format));
            break;
        }
        case CMD_ATTACH: {
            const std::string name = filename();
            if (!at_number()) {
                fail(ERR_NO_DEVICE);
            }
            const long device = number(ERR_NO_DEVICE);
            end_command();
            mon_attach(name.c_str(), device > 0xFFFF ? -1 : static_cast<int>(device));
            break;
        }
        case CMD_CHECKPT_ON: case CMD_CHECKPT_OFF: cmd_checkpoint_switch(t == CMD_CHECKPT_ON); break;
        case CMD_IGNORE: cmd_ignore(); break;
        case CMD_DELETE: {
            const int n = at_number() ? checkpoint_number() : -1;
            end_command();
            mon_checkpoint_delete(n);
            break;
        }
        case CMD_CONDITION: cmd_condition(); break;
        case CMD_COMMAND: {
            const int n = checkpoint_number();
            if (!at(STRING)) {
                fail(ERR_NO_STRING);
            }
            const std::string command = tok.text;
            advance();
            end_command();
            mon_checkpoint_set_command(n, command.c_str());
            break;
        }
        case CMD_BREAK: case CMD_UNTIL: case CMD_TRACE: case CMD_WATCH: cmd_breakpoint(t); break;
        case CMD_ASSEMBLE: cmd_assemble(); break;
        case CMD_LABEL_ASGN: cmd_label_assign(text); break;
        case CMD_ENTER_DATA: {
            const unsigned int a = address(ERR_NO_ADDRESS);
            data_list(false);
            end_command();
            mon_enter_data(a);
            break;
        }
        case CMD_MOVE: case CMD_COMPARE: {
            unsigned int start;
            unsigned int end;
            range(&start, &end, false);
            accept(COMMA);
            const unsigned int dest = address(ERR_NO_ADDRESS);
            end_command();
            if (t == CMD_MOVE) {
                mon_move(start, end, dest);
            } else {
                mon_compare(start, end, dest);
            }
            break;
        }
        case CMD_FILL: case CMD_HUNT: {
            unsigned int start;
            unsigned int end;
            range(&start, &end, false);
            accept(COMMA);
            data_list(t == CMD_HUNT);
            end_command();
            if (t == CMD_FILL) {
                mon_fill(start, end);
            } else {
                mon_hunt(start, end);
            }
            break;
        }
        case CMD_DISASSEMBLE: {
            unsigned int start;
            unsigned int end;
            range(&start, &end, true);
            end_command();
            mon_disassemble_lines(start, end);
            break;
        }
        case CMD_CHAR_DISPLAY: case CMD_SPRITE_DISPLAY: case CMD_TEXT_DISPLAY:
        case CMD_SCREENCODE_DISPLAY: {
            unsigned int start;
            unsigned int end;
            if ((t == CMD_CHAR_DISPLAY || t == CMD_SPRITE_DISPLAY) && at(RADIX_TYPE)) {
                advance();
            }
            range(&start, &end, true);
            end_command();
            if (t == CMD_TEXT_DISPLAY || t == CMD_SCREENCODE_DISPLAY) {
                mon_text_display(start, end, t == CMD_SCREENCODE_DISPLAY);
            } else {
                mon_bitmap_display(start, end, t == CMD_SPRITE_DISPLAY);
            }
            break;
        }
        case CMD_IO: case CMD_SCREEN: case CMD_PWD: case CMD_BACKTRACE: case CMD_CARTFREEZE:
        case CMD_MON_STOP:
            end_command();
            switch (t) {
            case CMD_IO: mon_io(); break;
            case CMD_SCREEN: mon_screen(); break;
            case CMD_PWD: mon_pwd(); break;
            case CMD_BACKTRACE: mon_backtrace(); break;
            case CMD_CARTFREEZE: mon_cartfreeze(); break;
            default: mon_record_stop(); break;
            }
            break;
        case CMD_STEP: case CMD_NEXT: case CMD_MON_RESET: {
            const bool given = at_number();
            const long n = given ? number(ERR_SYNTAX) : (t == CMD_MON_RESET ? 0 : 1);
            end_command();
            const int count = static_cast<int>(n);   // numbers fit an int
            if (t == CMD_MON_RESET) {
                mon_reset(count);
            } else {
                mon_step(count, given, t == CMD_NEXT);
            }
            break;
        }
        case CMD_RETURN:
            end_command();
            mon_return();
            break;
        case CMD_DETACH: case CMD_TAPECTRL: {
            if (!at_number()) {
                fail(t == CMD_DETACH ? ERR_NO_DEVICE : ERR_SYNTAX);
            }
            const long n = number(ERR_SYNTAX);
            end_command();
            const int v = n > 0xFFFF ? -1 : static_cast<int>(n);
            if (t == CMD_DETACH) {
                mon_detach(v);
            } else {
                mon_tapectrl(v);
            }
            break;
        }
        case CONVERT_OP: {
            const long v = expression();
            end_command();
            mon_convert(v);
            break;
        }
        case CMD_BANK: {
            const MEMSPACE mem = at_memspace() ? memspace() : e_default_space;
            std::string name;
            const bool named = at(BANKNAME);
            if (named) {
                name = tok.text;
                advance();
            }
            end_command();
            mon_bank(mem, named ? name.c_str() : nullptr);
            break;
        }
        case CMD_REGISTERS: cmd_registers(); break;
        case CMD_SHOW_LABELS: {
            const MEMSPACE mem = at_memspace() ? memspace() : e_default_space;
            end_command();
            mon_labels_show(mem);
            break;
        }
        case CMD_DEL_LABEL: {
            const MEMSPACE mem = at_memspace() ? memspace() : e_default_space;
            if (!at(LABEL)) {
                fail(ERR_SYNTAX);
            }
            const std::string name = tok.text;
            advance();
            end_command();
            mon_label_delete(mem, name.c_str());
            break;
        }
        case CMD_ADD_LABEL: {
            const unsigned int a = address(ERR_NO_ADDRESS);
            if (!at(LABEL)) {
                fail(ERR_SYNTAX);
            }
            const std::string name = tok.text;
            advance();
            end_command();
            mon_label_add(mon_addr_space(a), mon_addr_loc(a), name.c_str());
            break;
        }
        case CMD_DISK: case CMD_CHDIR: case CMD_DIR: case CMD_KEYBUF: {
            const std::string rest = rest_of_line();
            switch (t) {
            case CMD_DISK: mon_drive_command(rest.c_str()); break;
            case CMD_CHDIR: mon_cd(rest.c_str()); break;
            case CMD_DIR: mon_dir(rest.c_str()); break;
            default: mon_keybuf(rest.c_str()); break;
            }
            break;
        }
        case CMD_RESOURCE_GET: case CMD_RESOURCE_SET: {
            if (!at(STRING)) {
                fail(ERR_NO_STRING);
            }
            const std::string name = tok.text;
            advance();
            std::string value;
            if (t == CMD_RESOURCE_SET) {
                if (!at(STRING)) {
                    fail(ERR_NO_STRING);
                }
                value = tok.text;
                advance();
            }
            end_command();
            if (t == CMD_RESOURCE_GET) {
                mon_resource_get(name.c_str());
            } else {
                mon_resource_set(name.c_str(), value.c_str());
                ui_monitor_notify_change(nullptr);
            }
            break;
        }
        case CMD_BLOCK_READ: case CMD_BLOCK_WRITE: {
            const long track = number(ERR_SYNTAX);
            const long sector = number(ERR_SYNTAX);
            unsigned int a = MON_BAD_ADDR;
            if (t == CMD_BLOCK_WRITE || at_address()) {
                a = address(ERR_NO_ADDRESS);
            }
            end_command();
            const int tr = track > 0xFFFF ? -1 : static_cast<int>(track);
            const int se = sector > 0xFFFF ? -1 : static_cast<int>(sector);
            if (t == CMD_BLOCK_READ) {
                mon_block_read(tr, se, a);
            } else {
                mon_block_write(tr, se, a);
            }
            break;
        }
        default:
            throw syntax_error_t{ERR_BAD_COMMAND, 0};
        }
    }

    void line()
    {
        advance();
        if (mon_state.asm_mode) {
            if (at(TRAIL) || at(TOK_END)) {
                mon_state.asm_mode = 0;   // an empty line ends assembly
                return;
            }
            if (at(OPCODE)) {
                assembly_instructions();
                return;
            }
            mon_state.asm_mode = 0;
            lex.asm_mode = 0;
            mon_lex_start(&lex, lex.buf.c_str(), 0);
            advance();
        }
        for (;;) {
            if (at(TRAIL) || at(TOK_END)) {
                return;
            }
            const size_t column = tok.column;
            if (tok.type < TOK_FIRST || tok.type > CMD_LABEL_ASGN) {
                throw syntax_error_t{ERR_BAD_COMMAND, column};
            }
            command();
            if (!accept(CMD_SEP)) {
                end_command();
                return;
            }
        }
    }
};

} // namespace

void mon_parse_and_execute(const char *line)
{
    parser_t p;
    mon_lex_start(&p.lex, line, mon_state.asm_mode);
    if (mon_state.yydebug) {
        mon_out("Starting parse\n");
    }
    try {
        p.line();
    } catch (const syntax_error_t &e) {
        std::string text = p.lex.buf;
        if (!text.empty() && text.back() == '\n') {
            text.pop_back();
        }
        mon_out("ERROR -- %s  %s\n%s  ^\n", error_message(e.kind), text.c_str(), std::string(e.column, ' ').c_str());
        mon_state.asm_mode = 0;
    }
}

// ---- memory display -----------------------------------------------------------------

void mon_memory_display(int radix, unsigned int start, unsigned int end)
{
    if (radix < MON_RADIX_HEX || radix > MON_RADIX_BIN) {
        radix = MON_RADIX_HEX;
    }
    static constexpr unsigned int per_line[] = {16, 16, 8, 8, 4};
    const unsigned int width = per_line[radix];
    const long len = mon_evaluate_address_range(&start, &end, false, width * MEM_DISPLAY_LINES);
    const MEMSPACE mem = mon_addr_space(start);
    if (len <= 0 || !mon_memspace_usable(mem)) {
        return;
    }
    unsigned int addr = start;
    long left = len;
    mon_state.inside = 1;
    while (left > 0 && !mon_abort_requested()) {
        std::string line = ">";
        char buf[32];
        snprintf(buf, sizeof(buf), "%s:%04x ", mon_memspace_prefix[mem], mon_addr_loc(addr));
        line += buf;
        std::string text;
        for (unsigned int i = 0; i < width; i++) {
            if (i > 0 && i % 4 == 0) {
                line += ' ';
            }
            if (static_cast<long>(i) >= left) {
                line += radix == MON_RADIX_BIN ? "         " : radix == MON_RADIX_HEX ? "   " : "    ";
                continue;
            }
            const uint8_t v = mon_get_mem_val(mem, mon_addr_loc(mon_addr_add(addr, static_cast<int>(i))));
            switch (radix) {
            case MON_RADIX_DEC: snprintf(buf, sizeof(buf), "%3d ", v); break;
            case MON_RADIX_OCT: snprintf(buf, sizeof(buf), "%03o ", v); break;
            case MON_RADIX_BIN:
                for (int b = 0; b < 8; b++) {
                    buf[b] = (v & (0x80 >> b)) ? '1' : '0';
                }
                buf[8] = ' ';
                buf[9] = '\0';
                break;
            default: snprintf(buf, sizeof(buf), "%02x ", v); break;
            }
            line += buf;
            const int c = charset_petscii_to_ascii(v, 0);
            text += (c >= 32 && c < 127) ? static_cast<char>(c) : '.';
        }
        mon_out("%s  %s\n", line.c_str(), text.c_str());
        const long step = left < static_cast<long>(width) ? left : width;
        addr = mon_addr_add(addr, static_cast<int>(step));
        left -= step;
    }
    mon_state.inside = 0;
    mon_state.dot_addr[mem] = addr;
}

// ---- playback -----------------------------------------------------------------------------

int mon_playback_queue(const char *name)
{
    if (mon_state.playback_depth >= MAX_PLAYBACK_DEPTH || mon_state.queued_playback != nullptr) {
        return -1;
    }
    mon_state.queued_playback = lib_strdup(name);
    mon_state.playback_depth++;
    return 0;
}

void mon_playback_queued(void)
{
    while (mon_state.queued_playback != nullptr) {
        char *name = mon_state.queued_playback;
        mon_state.queued_playback = nullptr;
        FILE *f = ioutil_open_user_file(name, "r");
        if (f == nullptr) {
            f = sysfile_open(name, nullptr, "r");
        }
        if (f == nullptr) {
            mon_out("Playback for `%s' failed.\n", name);
            lib_free(name);
            mon_state.playback_depth = 0;
            return;
        }
        ioutil_lines_t lines;
        ioutil_lines_init(&lines, f, name, PLAYBACK_FILE_LIMIT);
        char buf[PLAYBACK_LINE_MAX + 1];
        for (;;) {
            const int r = ioutil_lines_read(&lines, buf, sizeof(buf), 0, nullptr);
            if (r == IOUTIL_LINE_END || r == IOUTIL_LINE_OVER_LIMIT) {
                break;
            }
            if (r == IOUTIL_LINE_TOO_LONG) {
                // Never run a command that was cut short.
                mon_out("Playback for `%s': a line longer than %zu characters is skipped.\n", name,
                        PLAYBACK_LINE_MAX);
                continue;
            }
            size_t n = strlen(buf);
            if (n > 0 && buf[n - 1] == '\r') {
                buf[--n] = '\0';
            }
            if (strcmp(buf, "stop") == 0) {
                break;
            }
            mon_parse_and_execute(buf);
        }
        fclose(f);
        lib_free(name);
    }
    mon_state.playback_depth = 0;
}
