/*
 * mon_label.cpp - the monitor's label tables, one per memory space:
 * names (with their leading dot) for addresses, the reserved ".PC", and
 * label files of "al [space:]address .name" lines.
 *
 * Divided into: the tables, label files.
 */
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/ioutil.h"
#include "core/util.h"
#include "monitor/mon_internal.h"

namespace {

// Keeps names for 16-bit addresses in one vector per memory space, and reads and writes them as
// text files. Functions that look into a single table first resolve the default space and then
// check the number, as it serves as the index into `tables`. The order inside a vector carries
// meaning: its end is the newest label, which wins when an address has several names. A label file
// passes through mon_labels_load, mon_labels_read and mon_label_parse_line to mon_label_add, the
// one place that adds entries.
struct label_t {
    // Within 0 to 0xFFFF, since mon_label_add masks it; "%04x" therefore prints exactly four
    // digits, which the file parser accepts.
    unsigned int addr;
    // Unique within a table, compared with case: mon_label_add drops the old entry before it
    // stores a name again.
    std::string name;
};

// Oldest first; listings show the newest first.
std::vector<label_t> tables[NUM_MEMSPACES];

// Without the terminator; the read buffer is one byte larger, 256.
constexpr size_t LABEL_LINE_MAX = 255;
// 4 shifted left by 20 is 4,194,304. Passing the limit ends the reading like the end of the file,
// and labels added by then stay.
constexpr unsigned long LABEL_FILE_LIMIT = 4ul << 20;

// Values other than the default space pass through unchecked, so valid_space has to follow before
// a table is indexed.
MEMSPACE resolve(MEMSPACE mem)
{
    return mem == e_default_space ? mon_state.default_space : mem;
}

// Also refuses the default space itself, so `mem` has to be resolved first.
bool valid_space(MEMSPACE mem)
{
    return mem > e_default_space && mem < NUM_MEMSPACES;
}

bool is_pc(const char *name)
{
    return strcmp(name, ".PC") == 0 || strcmp(name, ".pc") == 0;
}

// ".name": a letter or "_" first, then letters, digits and "_".
bool label_name_ok(const std::string &name)
{
    // The length test rejects a lone dot before name[1] is read. The casts are needed because
    // isalpha and isalnum are undefined for negative char values.
    if (name.size() < 2 || name[0] != '.' || !(std::isalpha(static_cast<unsigned char>(name[1])) || name[1] == '_')) {
        return false;
    }
    for (size_t i = 2; i < name.size(); i++) {
        if (!std::isalnum(static_cast<unsigned char>(name[i])) && name[i] != '_') {
            return false;
        }
    }
    return true;
}

size_t skip_blanks(const std::string &s, size_t p)
{
    while (p < s.size() && (s[p] == ' ' || s[p] == '\t')) {
        p++;
    }
    return p;
}

} // namespace

// ---- the tables ------------------------------------------------------------------

int mon_label_add(MEMSPACE mem, unsigned int addr, const char *name)
{
    mem = resolve(mem);
    if (!valid_space(mem)) {
        return -1;
    }
    if (is_pc(name)) {
        mon_out("Error: .PC is a reserved label.\n");
        return -1;
    }
    addr &= 0xFFFF;
    std::vector<label_t> &t = tables[mem];
    for (auto it = t.begin(); it != t.end(); ++it) {
        if (it->name == name) {
            // Repeating a definition changes nothing: no message, and the label keeps its place in
            // the order.
            if (it->addr == addr) {
                return 0;
            }
            // Printed before the erase, which ends the life of `it`; the loop is left at once for
            // the same reason. The label is then appended and counts as the newest.
            mon_out("Changing address of label %s from $%04x to $%04x\n", name, it->addr, addr);
            t.erase(it);
            break;
        }
    }
    // Only a warning: names may share an address, and the one added now is what mon_label_name
    // will return for it.
    if (mon_label_name(mem, addr) != nullptr) {
        mon_out("Warning: label(s) for address $%04x already exist.\n", addr);
    }
    t.push_back(label_t{addr, name});
    return 0;
}

int mon_label_find(MEMSPACE mem, const char *name, unsigned int *addr)
{
    mem = resolve(mem);
    if (!valid_space(mem)) {
        return -1;
    }
    if (is_pc(name)) {
        // ".PC" is read from the CPU at each call instead of from a table; 3 is the id the
        // scanner's register_words gives "pc". On failure *addr stays untouched.
        mon_cpu_type_t *cpu = mon_state.cpu[mem];
        if (cpu == nullptr || cpu->register_get == nullptr || mon_state.mi[mem] == nullptr) {
            return -1;
        }
        *addr = cpu->register_get(mem, 3) & 0xFFFF;
        return 0;
    }
    for (const label_t &l : tables[mem]) {
        if (l.name == name) {
            *addr = l.addr;
            return 0;
        }
    }
    return -1;
}

// The pointer leads into the stored string, so use or copy it before the table changes.
const char *mon_label_name(MEMSPACE mem, unsigned int addr)
{
    mem = resolve(mem);
    if (!valid_space(mem)) {
        return nullptr;
    }
    const std::vector<label_t> &t = tables[mem];
    for (auto it = t.rbegin(); it != t.rend(); ++it) {
        if (it->addr == (addr & 0xFFFF)) {
            return it->name.c_str();
        }
    }
    return nullptr;
}

void mon_label_delete(MEMSPACE mem, const char *name)
{
    mem = resolve(mem);
    if (valid_space(mem)) {
        std::vector<label_t> &t = tables[mem];
        for (auto it = t.begin(); it != t.end(); ++it) {
            if (it->name == name) {
                // Names are unique, so the first match is the only one.
                t.erase(it);
                return;
            }
        }
    }
    // Reached for a space without a table as well, and for ".PC", which is never stored.
    mon_out("Symbol %s not found.\n", name);
}

void mon_labels_show(MEMSPACE mem)
{
    mem = resolve(mem);
    if (!valid_space(mem)) {
        return;
    }
    const std::vector<label_t> &t = tables[mem];
    for (auto it = t.rbegin(); it != t.rend(); ++it) {
        mon_out("$%04x %s\n", it->addr, it->name.c_str());
    }
}

void mon_labels_clear_all(void)
{
    for (std::vector<label_t> &t : tables) {
        t.clear();
        // clear() keeps the capacity; this asks for the memory to be given back too.
        t.shrink_to_fit();
    }
}

// ---- label files ---------------------------------------------------------------------

int mon_label_parse_line(const char *text, MEMSPACE *mem, unsigned int *addr, std::string *name)
{
    const std::string s = text;
    size_t p = skip_blanks(s, 0);
    // A blank must follow "al", so "alx" is refused; the length is tested before s[p + 2] is read.
    if (s.compare(p, 2, "al") != 0 || p + 2 >= s.size() || (s[p + 2] != ' ' && s[p + 2] != '\t')) {
        return -1;
    }
    p = skip_blanks(s, p + 2);
    // An optional memory space: the prefixes the listings use.
    static constexpr struct {
        const char *prefix;
        MEMSPACE mem;
    } spaces[] = {{"c:", e_comp_space}, {"C:", e_comp_space}, {"8:", e_disk8_space}, {"9:", e_disk9_space},
                  {"10:", e_disk10_space}, {"11:", e_disk11_space}};
    MEMSPACE m = e_default_space;
    for (const auto &sp : spaces) {
        const size_t n = strlen(sp.prefix);
        // The colon is part of the prefix, so the address 8000 is not taken for drive 8.
        if (s.compare(p, n, sp.prefix) == 0) {
            m = sp.mem;
            p += n;
            break;
        }
    }
    if (p < s.size() && s[p] == '$') {
        p++;
    }
    size_t digits = 0;
    unsigned int value = 0;
    // Stopping after five digits keeps `value` from overflowing, and five are refused below.
    // "0801" runs through 0, 8, 128 to 2049.
    while (p < s.size() && std::isxdigit(static_cast<unsigned char>(s[p])) && digits < 5) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(s[p])));
        value = value * 16 + static_cast<unsigned int>(c <= '9' ? c - '0' : c - 'a' + 10);
        p++;
        digits++;
    }
    if (digits == 0 || digits > 4 || p >= s.size() || (s[p] != ' ' && s[p] != '\t')) {
        return -1;
    }
    p = skip_blanks(s, p);
    size_t end = p;
    while (end < s.size() && s[end] != ' ' && s[end] != '\t') {
        end++;
    }
    const std::string label = s.substr(p, end - p);
    // Only blanks may follow the name. The results are written after this last test, so a refused
    // line leaves the caller's variables alone.
    if (!label_name_ok(label) || skip_blanks(s, end) != s.size()) {
        return -1;
    }
    *mem = m;
    *addr = value;
    *name = label;
    return 0;
}

int mon_labels_read(FILE *f, const char *name, MEMSPACE mem)
{
    ioutil_lines_t lines;
    ioutil_lines_init(&lines, f, name, LABEL_FILE_LIMIT);
    char buf[LABEL_LINE_MAX + 1];
    int line_number = 0;
    int bad = 0;
    for (;;) {
        const int r = ioutil_lines_read(&lines, buf, sizeof(buf), 0, nullptr);
        if (r == IOUTIL_LINE_END || r == IOUTIL_LINE_OVER_LIMIT) {
            break;
        }
        line_number++;
        size_t n = strlen(buf);
        // Lets files with CR LF line ends through; a line holding only the CR becomes empty.
        if (n > 0 && buf[n - 1] == '\r') {
            buf[--n] = '\0';
        }
        MEMSPACE m;
        unsigned int addr;
        std::string label;
        if (r == IOUTIL_LINE_TOO_LONG || mon_label_parse_line(buf, &m, &addr, &label) < 0) {
            // Empty lines are passed over but still numbered; a line of blanks alone is reported.
            if (n > 0 || r == IOUTIL_LINE_TOO_LONG) {
                mon_out("Line %d of `%s' is no label definition: ignored.\n", line_number, name);
                bad++;
            }
            continue;
        }
        // A space named in the line wins over `mem`.
        mon_label_add(m != e_default_space ? m : mem, addr, label.c_str());
    }
    return bad;
}

void mon_labels_load(MEMSPACE mem, const char *name)
{
    FILE *f = ioutil_open_user_file(name, "r");
    if (f == nullptr) {
        mon_out("Cannot open %s.\n", name);
        return;
    }
    mon_labels_read(f, name, resolve(mem));
    fclose(f);
}

void mon_labels_save(MEMSPACE mem, const char *name)
{
    mem = resolve(mem);
    if (!valid_space(mem)) {
        return;
    }
    mon_out("Saving symbol table to `%s'...\n", name);
    char *tmp_name = nullptr;
    // The lines go to a temporary file first; `ok` tells the commit whether all of them were
    // written.
    FILE *f = util_open_temp_beside(name, &tmp_name);
    bool ok = f != nullptr;
    if (ok) {
        const std::vector<label_t> &t = tables[mem];
        // Oldest first: loading the file back keeps the order.
        for (auto it = t.begin(); it != t.end() && ok; ++it) {
            ok = fprintf(f, "al %s:%04x %s\n", mon_memspace_prefix[mem], it->addr, it->name.c_str()) > 0;
        }
        ok = util_commit_temp_beside(f, tmp_name, name, ok) == 0;
    } else {
        // Without an open file there is nothing to commit, so the name is freed here.
        lib_free(tmp_name);
    }
    if (!ok) {
        mon_out("Saving for `%s' failed.\n", name);
    }
}
