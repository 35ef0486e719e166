/*
 * mon_lex.cpp - the monitor's command scanner.
 *
 * Longest match over the rules of the current start condition, the earlier
 * rule winning a tie; letters match in any case. Divided into: word
 * tables, the number rule shared by several conditions, one function per
 * start condition.
 */
#include "monitor/mon_lex.h"

#include <array>
#include <cctype>
#include <cstring>

namespace {

// Cuts a monitor line into tokens, using the rules that the lexer's `cond` selects. mon_lex_start
// copies the line and makes sure it ends in a newline, which the scan functions rely on. Each
// mon_lex_next call then skips blanks, handles newline, "=" and "," itself and hands other
// characters to the scan function of the condition. That function returns a token directly or
// collects offers in a candidate_t, from which take() moves `pos`. Scanning also prepares the next
// call: a command word selects the condition for its arguments, and a separator or newline sets
// `new_command`.
struct word_t {
    // Lower case, because match_at lowers only the input.
    const char *word;
    int token;
    // The start condition in which the text after the command word is scanned.
    int next;
};

// scan_command compares whole words, so "d", "del" and "delete" may stand in any order. A new
// entry needs the condition that fits its arguments: LEX_FILE_NAME for a quoted name,
// LEX_REST_OF_LINE for text taken as it stands.
constexpr word_t command_words[] = {
    {"~", CONVERT_OP, LEX_ARGUMENT}, {">", CMD_ENTER_DATA, LEX_ARGUMENT}, {"@", CMD_DISK, LEX_REST_OF_LINE},
    {"a", CMD_ASSEMBLE, LEX_ARGUMENT}, {"al", CMD_ADD_LABEL, LEX_ARGUMENT},
    {"add_label", CMD_ADD_LABEL, LEX_ARGUMENT}, {"attach", CMD_ATTACH, LEX_FILE_NAME},
    {"bank", CMD_BANK, LEX_BANK_NAME}, {"bl", CMD_BLOAD, LEX_FILE_NAME}, {"bload", CMD_BLOAD, LEX_FILE_NAME},
    {"br", CMD_BLOCK_READ, LEX_ARGUMENT}, {"block_read", CMD_BLOCK_READ, LEX_ARGUMENT},
    {"break", CMD_BREAK, LEX_ARGUMENT}, {"bs", CMD_BSAVE, LEX_FILE_NAME}, {"bsave", CMD_BSAVE, LEX_FILE_NAME},
    {"bt", CMD_BACKTRACE, LEX_ARGUMENT}, {"backtrace", CMD_BACKTRACE, LEX_ARGUMENT},
    {"bw", CMD_BLOCK_WRITE, LEX_ARGUMENT}, {"block_write", CMD_BLOCK_WRITE, LEX_ARGUMENT},
    {"cartfreeze", CMD_CARTFREEZE, LEX_ARGUMENT}, {"cd", CMD_CHDIR, LEX_REST_OF_LINE},
    {"command", CMD_COMMAND, LEX_ARGUMENT}, {"c", CMD_COMPARE, LEX_ARGUMENT},
    {"compare", CMD_COMPARE, LEX_ARGUMENT}, {"cond", CMD_CONDITION, LEX_ARGUMENT},
    {"condition", CMD_CONDITION, LEX_ARGUMENT}, {"cpu", CMD_CPU, LEX_CPU_NAME},
    {"chis", CMD_CPUHISTORY, LEX_ARGUMENT}, {"cpuhistory", CMD_CPUHISTORY, LEX_ARGUMENT},
    {"ls", CMD_DIR, LEX_REST_OF_LINE}, {"dir", CMD_DIR, LEX_REST_OF_LINE},
    {"d", CMD_DISASSEMBLE, LEX_ARGUMENT}, {"disass", CMD_DISASSEMBLE, LEX_ARGUMENT},
    {"del", CMD_DELETE, LEX_ARGUMENT}, {"delete", CMD_DELETE, LEX_ARGUMENT},
    {"dl", CMD_DEL_LABEL, LEX_ARGUMENT}, {"delete_label", CMD_DEL_LABEL, LEX_ARGUMENT},
    {"dev", CMD_DEVICE, LEX_ARGUMENT}, {"device", CMD_DEVICE, LEX_ARGUMENT},
    {"detach", CMD_DETACH, LEX_ARGUMENT}, {"disable", CMD_CHECKPT_OFF, LEX_ARGUMENT},
    {"dump", CMD_DUMP, LEX_FILE_NAME}, {"enable", CMD_CHECKPT_ON, LEX_ARGUMENT},
    {"x", CMD_EXIT, LEX_ARGUMENT}, {"exit", CMD_EXIT, LEX_ARGUMENT}, {"f", CMD_FILL, LEX_ARGUMENT},
    {"fill", CMD_FILL, LEX_ARGUMENT}, {"g", CMD_GOTO, LEX_ARGUMENT}, {"goto", CMD_GOTO, LEX_ARGUMENT},
    {"?", CMD_HELP, LEX_REST_OF_LINE}, {"help", CMD_HELP, LEX_REST_OF_LINE}, {"h", CMD_HUNT, LEX_ARGUMENT},
    {"hunt", CMD_HUNT, LEX_ARGUMENT}, {"i", CMD_TEXT_DISPLAY, LEX_ARGUMENT},
    {"ii", CMD_SCREENCODE_DISPLAY, LEX_ARGUMENT}, {"ignore", CMD_IGNORE, LEX_ARGUMENT},
    {"io", CMD_IO, LEX_ARGUMENT}, {"keybuf", CMD_KEYBUF, LEX_REST_OF_LINE}, {"l", CMD_LOAD, LEX_FILE_NAME},
    {"load", CMD_LOAD, LEX_FILE_NAME}, {"ll", CMD_LOAD_LABELS, LEX_FILE_NAME},
    {"load_labels", CMD_LOAD_LABELS, LEX_FILE_NAME}, {"m", CMD_MEM_DISPLAY, LEX_ARGUMENT},
    {"mem", CMD_MEM_DISPLAY, LEX_ARGUMENT}, {"mc", CMD_CHAR_DISPLAY, LEX_ARGUMENT},
    {"memchar", CMD_CHAR_DISPLAY, LEX_ARGUMENT}, {"mmsave", CMD_MEMMAPSAVE, LEX_FILE_NAME},
    {"memmapsave", CMD_MEMMAPSAVE, LEX_FILE_NAME}, {"mmsh", CMD_MEMMAPSHOW, LEX_ARGUMENT},
    {"memmapshow", CMD_MEMMAPSHOW, LEX_ARGUMENT}, {"mmzap", CMD_MEMMAPZAP, LEX_ARGUMENT},
    {"memmapzap", CMD_MEMMAPZAP, LEX_ARGUMENT}, {"t", CMD_MOVE, LEX_ARGUMENT}, {"move", CMD_MOVE, LEX_ARGUMENT},
    {"ms", CMD_SPRITE_DISPLAY, LEX_ARGUMENT}, {"memsprite", CMD_SPRITE_DISPLAY, LEX_ARGUMENT},
    {"n", CMD_NEXT, LEX_ARGUMENT}, {"next", CMD_NEXT, LEX_ARGUMENT}, {"pb", CMD_PLAYBACK, LEX_FILE_NAME},
    {"playback", CMD_PLAYBACK, LEX_FILE_NAME}, {"p", CMD_PRINT, LEX_ARGUMENT},
    {"print", CMD_PRINT, LEX_ARGUMENT}, {"pwd", CMD_PWD, LEX_ARGUMENT}, {"quit", CMD_QUIT, LEX_ARGUMENT},
    {"rad", CMD_RADIX, LEX_ARGUMENT}, {"radix", CMD_RADIX, LEX_ARGUMENT}, {"rec", CMD_RECORD, LEX_FILE_NAME},
    {"record", CMD_RECORD, LEX_FILE_NAME}, {"r", CMD_REGISTERS, LEX_REGISTER},
    {"registers", CMD_REGISTERS, LEX_REGISTER}, {"reset", CMD_MON_RESET, LEX_ARGUMENT},
    {"resget", CMD_RESOURCE_GET, LEX_ARGUMENT}, {"resourceget", CMD_RESOURCE_GET, LEX_ARGUMENT},
    {"resset", CMD_RESOURCE_SET, LEX_ARGUMENT}, {"resourceset", CMD_RESOURCE_SET, LEX_ARGUMENT},
    {"ret", CMD_RETURN, LEX_ARGUMENT}, {"return", CMD_RETURN, LEX_ARGUMENT}, {"s", CMD_SAVE, LEX_FILE_NAME},
    {"save", CMD_SAVE, LEX_FILE_NAME}, {"sl", CMD_SAVE_LABELS, LEX_FILE_NAME},
    {"save_labels", CMD_SAVE_LABELS, LEX_FILE_NAME}, {"sc", CMD_SCREEN, LEX_ARGUMENT},
    {"screen", CMD_SCREEN, LEX_ARGUMENT}, {"scrsh", CMD_SCREENSHOT, LEX_FILE_NAME},
    {"screenshot", CMD_SCREENSHOT, LEX_FILE_NAME}, {"shl", CMD_SHOW_LABELS, LEX_ARGUMENT},
    {"show_labels", CMD_SHOW_LABELS, LEX_ARGUMENT}, {"sfx", CMD_SIDEFX, LEX_ARGUMENT},
    {"sidefx", CMD_SIDEFX, LEX_ARGUMENT}, {"z", CMD_STEP, LEX_ARGUMENT}, {"step", CMD_STEP, LEX_ARGUMENT},
    {"stop", CMD_MON_STOP, LEX_ARGUMENT}, {"tapectrl", CMD_TAPECTRL, LEX_ARGUMENT},
    {"tr", CMD_TRACE, LEX_ARGUMENT}, {"trace", CMD_TRACE, LEX_ARGUMENT}, {"un", CMD_UNTIL, LEX_ARGUMENT},
    {"until", CMD_UNTIL, LEX_ARGUMENT}, {"undump", CMD_UNDUMP, LEX_FILE_NAME},
    {"w", CMD_WATCH, LEX_ARGUMENT}, {"watch", CMD_WATCH, LEX_ARGUMENT},
    {"yydebug", CMD_YYDEBUG, LEX_ARGUMENT},
};

struct reg_word_t {
    const char *word;
    int id;
};

// The id becomes the token's value. mon_label_find uses the same number 3 to ask a CPU for its PC,
// so the ids cannot be renumbered here alone.
constexpr reg_word_t register_words[] = {
    {"a", 0}, {"x", 1}, {"y", 2}, {"pc", 3}, {"sp", 4}, {"fl", 5}, {"r3", 18}, {"r4", 19}, {"r5", 20},
    {"r6", 21}, {"r7", 22}, {"r8", 23}, {"r9", 24}, {"r10", 25}, {"r11", 26}, {"r12", 27}, {"r13", 28},
    {"r14", 29}, {"r15", 30}, {"acm", 31}, {"yxm", 32},
};

bool is_word_char(char c)
{
    // "_" counts as a letter so that "add_label" is a single run.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

bool is_hex(char c)
{
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// Length of a case-blind match of word at p, 0 when it does not match.
size_t match_at(const std::string &s, size_t p, const char *word)
{
    const size_t n = strlen(word);
    // p must not lie past the end of s: the subtraction is unsigned and would wrap to a huge
    // length.
    if (s.size() - p < n) {
        return 0;
    }
    // What follows the word is not looked at, so "on" also matches the start of "one". A caller
    // that needs a whole word has to compare lengths, as scan_command does.
    for (size_t i = 0; i < n; i++) {
        if (std::tolower(static_cast<unsigned char>(s[p + i])) != word[i]) {
            return 0;
        }
    }
    return n;
}

// The best match so far at one position; a length of 0 means that no rule matched.
struct candidate_t {
    size_t len = 0;
    mon_token_t tok{};
};

// Keeps the longer candidate; on a tie the one offered first stays.
void offer(candidate_t &best, size_t len, int type, long value = 0, std::string text = {})
{
    // A length of 0 never gets in, so callers can pass the result of match_at on without testing
    // it.
    if (len > best.len) {
        best.len = len;
        best.tok.type = type;
        best.tok.value = value;
        best.tok.text = std::move(text);
    }
}

// The digits' value, or MON_NUMBER_TOO_LARGE past the largest number the
// monitor computes with.
long read_base(const std::string &digits, int base)
{
    long v = 0;
    for (char c : digits) {
        const int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                                                                  : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
        // Tested before the multiplication, so v * base + d never exceeds MON_NUMBER_MAX. "801" in
        // base 16 runs through 8 and 128 to 2049.
        if (v > (MON_NUMBER_MAX - d) / base) {
            return MON_NUMBER_TOO_LARGE;
        }
        v = v * base + d;
    }
    return v;
}

// `pred` is a plain function pointer, so a lambda passed here must not capture anything.
size_t run_of(const std::string &s, size_t p, bool (*pred)(char))
{
    size_t n = 0;
    while (p + n < s.size() && pred(s[p + n])) {
        n++;
    }
    return n;
}

bool is_dec(char c) { return c >= '0' && c <= '9'; }
bool is_oct(char c) { return c >= '0' && c <= '7'; }
bool is_bin(char c) { return c == '0' || c == '1'; }

void offer_memspaces(candidate_t &best, const std::string &s, size_t p)
{
    // The colon is part of each word: "8:" with length 2 beats the digit "8", and "c:" beats the
    // hex digit "c".
    static constexpr struct {
        const char *w;
        int t;
    } spaces[] = {{"c:", MEM_COMP}, {"8:", MEM_DISK8}, {"9:", MEM_DISK9}, {"10:", MEM_DISK10}, {"11:", MEM_DISK11}};
    for (const auto &m : spaces) {
        offer(best, match_at(s, p, m.w), m.t);
    }
}

void offer_numbers(candidate_t &best, const std::string &s, size_t p)
{
    static constexpr struct {
        char prefix;
        int token;
        int base;
        bool (*digit)(char);
    } prefixed[] = {{'$', H_NUMBER, 16, is_hex}, {'+', D_NUMBER, 10, is_dec}, {'&', O_NUMBER, 8, is_oct},
                    {'%', B_NUMBER, 2, is_bin}};
    for (const auto &f : prefixed) {
        if (s[p] == f.prefix) {
            // Digits end at the first character outside the base: "%102" gives the value 2 from
            // "%10" and leaves the last "2" for the next token. A prefix without digits offers
            // nothing.
            const size_t n = run_of(s, p + 1, f.digit);
            if (n > 0) {
                offer(best, n + 1, f.token, read_base(s.substr(p + 1, n), f.base));
            }
        }
    }
    // Digits of the other bases are hex digits too, so this is the longest of the four runs and 0
    // rules them all out.
    const size_t hex = run_of(s, p, is_hex);
    if (hex == 0) {
        return;
    }
    const std::string digits = s.substr(p, hex);
    const size_t dec = run_of(s, p, is_dec);
    const size_t oct = run_of(s, p, is_oct);
    const size_t bin = run_of(s, p, is_bin);
    // Offered first so that it wins the tie when the run is exactly eight digits, as in
    // "10002000". In a longer run one of the number rules below matches more and replaces it.
    if (hex >= 8 && run_of(s, p, is_hex) >= 8) {
        offer(best, 8, H_RANGE_GUESS, 0, s.substr(p, 8));
    }
    // Offered from the smallest base up, because a tie keeps the earlier one: "10" becomes a
    // binary guess, "17" an octal and "19" a decimal one. The base is not settled here, so the
    // value stays 0 and the text carries the digits.
    offer(best, bin, B_NUMBER_GUESS, 0, s.substr(p, bin));
    offer(best, oct, O_NUMBER_GUESS, 0, s.substr(p, oct));
    offer(best, dec, D_NUMBER_GUESS, 0, s.substr(p, dec));
    // A letter in the run settles the base: "1f" has two hex digits but one decimal digit and
    // gives 31.
    if (hex > dec) {
        offer(best, hex, H_NUMBER, read_base(digits, 16));
    }
}

// The character code itself becomes the token type, unsigned so that codes above 127 stay
// positive. One character is consumed each time, so unknown input cannot stall the scanner.
mon_token_t single(mon_lexer_t *lex, size_t p)
{
    mon_token_t t{};
    t.type = static_cast<unsigned char>(lex->buf[p]);
    lex->pos = p + 1;
    return t;
}

mon_token_t take(mon_lexer_t *lex, size_t p, candidate_t &best)
{
    if (best.len == 0) {
        return single(lex, p);
    }
    // `pos` moves only here, so offering candidates has no effect on the lexer.
    lex->pos = p + best.len;
    return best.tok;
}

mon_token_t scan_command(mon_lexer_t *lex, size_t p)
{
    const std::string &s = lex->buf;
    // At the start of a command ";" begins a comment up to the end of the line; between arguments
    // it separates commands. In "d ;; x" the first one separates and the second starts a comment.
    if (s[p] == ';') {
        lex->pos = p + 1;
        lex->cond = LEX_REST_OF_LINE;
        return mon_token_t{CMD_COMMENT, 0, {}, 0};
    }
    size_t n = run_of(s, p, [](char c) { return is_word_char(c); });
    if (n == 0) {
        n = 1;   // the symbol commands are one character
    }
    for (const word_t &w : command_words) {
        // The whole run has to match: "m c000" is the command "m", while "mc000" is no command and
        // becomes a label assignment below.
        if (strlen(w.word) == n && match_at(s, p, w.word) == n) {
            lex->pos = p + n;
            lex->cond = w.next;
            return mon_token_t{w.token, 0, {}, 0};
        }
    }
    // An unknown word is taken as the name in an assignment, and its value is scanned under rules
    // of its own.
    if (std::isalpha(static_cast<unsigned char>(s[p])) || s[p] == '_') {
        lex->pos = p + n;
        lex->cond = LEX_LABEL_VALUE;
        return mon_token_t{CMD_LABEL_ASGN, 0, s.substr(p, n), 0};
    }
    return single(lex, p);
}

mon_token_t scan_argument(mon_lexer_t *lex, size_t p)
{
    const std::string &s = lex->buf;
    if (s[p] == ';') {
        lex->pos = p + 1;
        // The condition is not set here; mon_lex_next chooses it when it sees the flag.
        lex->new_command = 1;
        return mon_token_t{CMD_SEP, 0, {}, 0};
    }
    if (s[p] == '"') {
        lex->pos = p + 1;
        lex->cond = LEX_QUOTED;
        // The recursive call reads the string right after the quote, so the quote itself gives no
        // token.
        return mon_lex_next(lex);
    }
    candidate_t best;
    // These come before the numbers and so win ties: "d" alone is a radix type, while "d0" is
    // longer as a hex number. The values of INPUT_SPEC and RADIX_TYPE agree with the MON_RADIX_
    // constants, and 2 for TOGGLE stands beside 1 for on and 0 for off.
    static constexpr struct {
        const char *w;
        int t;
        long v;
    } words[] = {{"on", TOGGLE, 1}, {"off", TOGGLE, 0}, {"toggle", TOGGLE, 2}, {"load", MEM_OP, 0},
                 {"store", MEM_OP, 1}, {"if", IF, 0}, {".$", INPUT_SPEC, 1}, {".+", INPUT_SPEC, 2},
                 {".%", INPUT_SPEC, 4}, {".&", INPUT_SPEC, 3}, {"h", RADIX_TYPE, 1},
                 {"d", RADIX_TYPE, 2}, {"o", RADIX_TYPE, 3}, {"b", RADIX_TYPE, 4}};
    for (const auto &w : words) {
        offer(best, match_at(s, p, w.w), w.t, w.v);
    }
    offer_memspaces(best, s, p);
    if (s[p] == '.' && p + 1 < s.size() && (std::isalpha(static_cast<unsigned char>(s[p + 1])) || s[p + 1] == '_')) {
        // The 1 counts the dot, which stays in the text, as the label tables store names with it.
        const size_t n = 1 + run_of(s, p + 1, [](char c) { return is_word_char(c); });
        offer(best, n, LABEL, 0, s.substr(p, n));
    }
    offer_numbers(best, s, p);
    offer(best, match_at(s, p, "xx"), MASK);
    // Decided on the winning candidate, not on a mere match. The condition then lasts to the end
    // of the line, since scan_condition never changes it.
    if (best.len > 0 && best.tok.type == IF) {
        lex->cond = LEX_CONDITION;
    }
    return take(lex, p, best);
}

mon_token_t scan_condition(mon_lexer_t *lex, size_t p)
{
    const std::string &s = lex->buf;
    candidate_t best;
    offer_memspaces(best, s, p);
    // The values equal the MON_COND_ operators, from 1 for MON_COND_EQ to 8 for MON_COND_OR, so
    // the two lists must stay in step. ">=" beats ">" by its length.
    static constexpr struct {
        const char *w;
        long v;
    } ops[] = {{"==", 1}, {"!=", 2}, {">", 3}, {"<", 4}, {">=", 5}, {"<=", 6}, {"&&", 7}, {"||", 8}};
    for (const auto &o : ops) {
        offer(best, match_at(s, p, o.w), COMPARE_OP, o.v);
    }
    offer(best, match_at(s, p, "("), L_PAREN);
    offer(best, match_at(s, p, ")"), R_PAREN);
    if (s[p] == '.') {
        for (const reg_word_t &r : register_words) {
            if (r.id == 5) {
                continue;   // the flags have no condition name
            }
            // Registers need the dot here, which keeps ".a" apart from the hex number "a". The
            // added 1 below accounts for it.
            const size_t n = match_at(s, p + 1, r.word);
            if (n > 0) {
                offer(best, n + 1, MON_REGISTER, r.id);
            }
        }
    }
    offer_numbers(best, s, p);
    return take(lex, p, best);
}

mon_token_t scan_register(mon_lexer_t *lex, size_t p)
{
    const std::string &s = lex->buf;
    if (s[p] == ';') {
        lex->pos = p + 1;
        lex->new_command = 1;
        return mon_token_t{CMD_SEP, 0, {}, 0};
    }
    candidate_t best;
    // Offered before the numbers, so a single "a" is the register; "0a" is longer as a number and
    // gives 10. "acm" wins with three characters over the two hex digits "ac". The condition
    // stays, so further registers after a comma are read the same way.
    for (const reg_word_t &r : register_words) {
        offer(best, match_at(s, p, r.word), MON_REGISTER, r.id);
    }
    offer_memspaces(best, s, p);
    offer_numbers(best, s, p);
    return take(lex, p, best);
}

mon_token_t scan_label_value(mon_lexer_t *lex, size_t p)
{
    const std::string &s = lex->buf;
    if (s[p] == ';') {
        // Always found, as the buffer ends in a newline. That newline is left in place and gives
        // the TRAIL token next.
        const size_t end = s.find('\n', p);
        lex->pos = end;
        return mon_token_t{LABEL_ASGN_COMMENT, 0, s.substr(p + 1, end - p - 1), 0};
    }
    candidate_t best;
    offer_memspaces(best, s, p);
    offer_numbers(best, s, p);
    return take(lex, p, best);
}

mon_token_t scan_name(mon_lexer_t *lex, size_t p, int type)
{
    const std::string &s = lex->buf;
    if (s[p] == ';') {
        lex->pos = p + 1;
        lex->new_command = 1;
        return mon_token_t{CMD_SEP, 0, {}, 0};
    }
    candidate_t best;
    // Only bank names can have a memory space in front; "8:" wins over the name "8" by one
    // character.
    if (type == BANKNAME) {
        offer_memspaces(best, s, p);
    }
    const size_t n = run_of(s, p, [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
    offer(best, n, type, 0, s.substr(p, n));
    return take(lex, p, best);
}

mon_token_t scan_file_name(mon_lexer_t *lex, size_t p)
{
    const std::string &s = lex->buf;
    // The label files' commands take a memory space before the name.
    candidate_t space;
    offer_memspaces(space, s, p);
    // The condition stays as it is, so the file name is still expected after the space.
    if (space.len > 0) {
        return take(lex, p, space);
    }
    if (s[p] == '"') {
        const size_t close = s.find('"', p + 1);
        // The closing quote has to come before the end of the line. Otherwise the opening quote is
        // returned as a plain character and the condition stays.
        if (close != std::string::npos && s.find('\n', p) > close) {
            lex->pos = close + 1;
            // Whatever follows the name, such as a device or an address, is scanned as ordinary
            // arguments.
            lex->cond = LEX_ARGUMENT;
            return mon_token_t{FILENAME, 0, s.substr(p + 1, close - p - 1), 0};
        }
    }
    return single(lex, p);
}

mon_token_t scan_assembly(mon_lexer_t *lex, size_t p)
{
    const std::string &s = lex->buf;
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(s[p])));
    switch (c) {
    case '#': lex->pos = p + 1; return mon_token_t{ARG_IMMEDIATE, 0, {}, 0};
    // `in_parens` keeps an "a" inside parentheses from being read as the accumulator further down.
    case '(': lex->pos = p + 1; lex->in_parens = 1; return mon_token_t{L_PAREN, 0, {}, 0};
    case ')': lex->pos = p + 1; lex->in_parens = 0; return mon_token_t{R_PAREN, 0, {}, 0};
    // Another instruction follows on the same line, so its first word has to be read as a mnemonic
    // again.
    case ':': lex->pos = p + 1; lex->asm_opcode_seen = 0; return mon_token_t{INST_SEP, 0, {}, 0};
    case ';': lex->pos = p + 1; lex->new_command = 1; return mon_token_t{CMD_SEP, 0, {}, 0};
    default: break;
    }
    const size_t word = run_of(s, p, [](char ch) { return is_word_char(ch); });
    // The first word of an instruction is its mnemonic ("adc" is no number).
    if (!lex->asm_opcode_seen && std::isalpha(static_cast<unsigned char>(s[p]))) {
        // Taken as a whole before the number rules, which would read "adc" as 2780. From then on,
        // words are operands until ":" or a new command clears the flag.
        lex->pos = p + word;
        lex->asm_opcode_seen = 1;
        return mon_token_t{OPCODE, 0, s.substr(p, word), 0};
    }
    if (word == 1 && (c == 'x' || c == 'y')) {
        lex->pos = p + 1;
        return mon_token_t{c == 'x' ? REG_X : REG_Y, 0, {}, 0};
    }
    // "a" is also a hex digit, so it is the accumulator only when the instruction ends directly
    // behind it: "lsr a" gives REG_A, while "lda a,x" gives the number 10. Reading s[p + 1] is
    // within bounds because a newline ends the buffer.
    if (word == 1 && c == 'a' && !lex->in_parens && (s[p + 1] == '\n' || s[p + 1] == ':')) {
        lex->pos = p + 1;
        return mon_token_t{REG_A, 0, {}, 0};
    }
    candidate_t best;
    offer_numbers(best, s, p);
    if (s[p] == '.' && p + 1 < s.size() && std::isalpha(static_cast<unsigned char>(s[p + 1]))) {
        const size_t n = 1 + run_of(s, p + 1, [](char ch) { return is_word_char(ch); });
        offer(best, n, LABEL, 0, s.substr(p, n));
    }
    return take(lex, p, best);
}

} // namespace

void mon_lex_start(mon_lexer_t *lex, const char *line, int asm_mode)
{
    // A null line counts as empty and gives TRAIL, then TOK_END.
    lex->buf = line != nullptr ? line : "";
    // The scan functions search for this newline and read one character ahead, so the buffer must
    // never lack it.
    if (lex->buf.empty() || lex->buf.back() != '\n') {
        lex->buf += '\n';
    }
    lex->pos = 0;
    lex->cond = LEX_ARGUMENT;
    // Makes the first mon_lex_next call pick the condition, which replaces the one set above.
    lex->new_command = 1;
    lex->in_parens = 0;
    lex->asm_opcode_seen = 0;
    lex->asm_mode = asm_mode;
}

mon_token_t mon_lex_next(mon_lexer_t *lex)
{
    const std::string &s = lex->buf;
    if (lex->new_command) {
        lex->in_parens = 0;
        lex->asm_opcode_seen = 0;
        // Read afresh for each command, so every command of a line starts in assembly while
        // `asm_mode` is set.
        lex->cond = lex->asm_mode ? LEX_ASSEMBLY : LEX_COMMAND;
        lex->new_command = 0;
    }
    if (lex->cond == LEX_QUOTED) {
        const size_t p = lex->pos;
        // The closing quote is dropped on the call after the string. An empty pair of quotes
        // therefore gives no token at all.
        if (p < s.size() && s[p] == '"') {
            lex->pos = p + 1;
            lex->cond = LEX_ARGUMENT;
            return mon_lex_next(lex);
        }
        size_t n = 0;
        while (p + n < s.size() && s[p + n] != '"' && s[p + n] != '\n') {
            n++;
        }
        if (n > 0) {
            lex->pos = p + n;
            // The column is that of the first character inside the quotes.
            return mon_token_t{STRING, 0, s.substr(p, n), p};
        }
        // A string without a closing quote ended at the newline, which is now handled below as
        // usual.
        lex->cond = LEX_ARGUMENT;
    }
    if (lex->cond == LEX_REST_OF_LINE) {
        size_t p = lex->pos;
        while (p < s.size() && (s[p] == ' ' || s[p] == '\t')) {
            p++;
        }
        const size_t end = s.find('\n', p);
        // Set before the test, so that an empty rest also leaves this condition. In that case no
        // R_O_L is returned and the newline follows as TRAIL.
        lex->cond = LEX_ARGUMENT;
        if (end != std::string::npos && end > p) {
            lex->pos = end;
            // Quotes and ";" are part of this text, since no other rule looks at it.
            return mon_token_t{R_O_L, 0, s.substr(p, end - p), p};
        }
        lex->pos = p;
    }
    size_t p = lex->pos;
    while (p < s.size() && (s[p] == ' ' || s[p] == '\t')) {
        p++;
    }
    // Reached after the last newline; further calls keep returning TOK_END.
    if (p >= s.size()) {
        lex->pos = p;
        return mon_token_t{TOK_END, 0, {}, p};
    }
    mon_token_t t{};
    if (s[p] == '\n') {
        lex->pos = p + 1;
        lex->cond = LEX_ARGUMENT;
        // A newline inside the line starts a new command too, with the flags reset on the next
        // call.
        lex->new_command = 1;
        t.type = TRAIL;
    } else if (s[p] == '=' && !(lex->cond == LEX_CONDITION && match_at(s, p, "=="))) {
        // "==" in a condition is left to scan_condition; a single "=" there still ends up here.
        lex->pos = p + 1;
        t.type = EQUALS;
    } else if (s[p] == ',') {
        lex->pos = p + 1;
        t.type = COMMA;
    } else {
        switch (lex->cond) {
        case LEX_COMMAND: t = scan_command(lex, p); break;
        case LEX_CONDITION: t = scan_condition(lex, p); break;
        case LEX_REGISTER: t = scan_register(lex, p); break;
        case LEX_LABEL_VALUE: t = scan_label_value(lex, p); break;
        case LEX_BANK_NAME: t = scan_name(lex, p, BANKNAME); break;
        case LEX_CPU_NAME: t = scan_name(lex, p, CPUTYPE); break;
        case LEX_FILE_NAME: t = scan_file_name(lex, p); break;
        case LEX_ASSEMBLY: t = scan_assembly(lex, p); break;
        default: t = scan_argument(lex, p); break;
        }
    }
    // A string comes from the recursive call with its own column, which p, the place of the
    // opening quote, would overwrite.
    if (t.type != STRING) {
        t.column = p;
    }
    return t;
}

std::string mon_token_name(int type)
{
    // Indexed by distance from TRAIL, so the tokens from TRAIL to MEM_OP must be consecutive and
    // in this order.
    static constexpr std::array<const char *, 6> some = {"TRAIL", "EQUALS", "COMMA", "CMD_SEP", "TOGGLE",
                                                         "MEM_OP"};
    if (type == TOK_END) {
        return "end";
    }
    if (type < TOK_FIRST) {
        // Types below TOK_FIRST are the characters returned by single(), so 46 is shown as '.' in
        // quotes.
        return std::string("'") + static_cast<char>(type) + "'";
    }
    if (type >= TRAIL && type <= MEM_OP) {
        return some[static_cast<size_t>(type - TRAIL)];
    }
    return "token " + std::to_string(type);
}
