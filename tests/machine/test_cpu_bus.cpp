// Bus traces and cycle counts of every opcode: each access at its clock,
// by addressing mode x read / write / read-modify-write x page crossing,
// plus the control-flow instructions and branch timings.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "machine/test_cpu_flat.h"

namespace {

// The opcode matrix of the NMOS 6510: mnemonic, mode, cycles ("*" one more
// when the indexing crosses a page), rows $0x-$Fx, columns x0-xF.
const char *const opcode_matrix[16] = {
    "BRK imp 7|ORA izx 6|JAM|SLO izx 8|NOOP zp 3|ORA zp 3|ASL zp 5|SLO zp 5|PHP imp 3|ORA imm 2|ASL acc 2|ANC imm 2|NOOP abs 4|ORA abs 4|ASL abs 6|SLO abs 6",
    "BPL rel 2-4|ORA izy 5*|JAM|SLO izy 8|NOOP zpx 4|ORA zpx 4|ASL zpx 6|SLO zpx 6|CLC imp 2|ORA aby 4*|NOOP imp 2|SLO aby 7|NOOP abx 4*|ORA abx 4*|ASL abx 7|SLO abx 7",
    "JSR abs 6|AND izx 6|JAM|RLA izx 8|BIT zp 3|AND zp 3|ROL zp 5|RLA zp 5|PLP imp 4|AND imm 2|ROL acc 2|ANC imm 2|BIT abs 4|AND abs 4|ROL abs 6|RLA abs 6",
    "BMI rel 2-4|AND izy 5*|JAM|RLA izy 8|NOOP zpx 4|AND zpx 4|ROL zpx 6|RLA zpx 6|SEC imp 2|AND aby 4*|NOOP imp 2|RLA aby 7|NOOP abx 4*|AND abx 4*|ROL abx 7|RLA abx 7",
    "RTI imp 6|EOR izx 6|JAM|SRE izx 8|NOOP zp 3|EOR zp 3|LSR zp 5|SRE zp 5|PHA imp 3|EOR imm 2|LSR acc 2|ASR imm 2|JMP abs 3|EOR abs 4|LSR abs 6|SRE abs 6",
    "BVC rel 2-4|EOR izy 5*|JAM|SRE izy 8|NOOP zpx 4|EOR zpx 4|LSR zpx 6|SRE zpx 6|CLI imp 2|EOR aby 4*|NOOP imp 2|SRE aby 7|NOOP abx 4*|EOR abx 4*|LSR abx 7|SRE abx 7",
    "RTS imp 6|ADC izx 6|JAM|RRA izx 8|NOOP zp 3|ADC zp 3|ROR zp 5|RRA zp 5|PLA imp 4|ADC imm 2|ROR acc 2|ARR imm 2|JMP ind 5|ADC abs 4|ROR abs 6|RRA abs 6",
    "BVS rel 2-4|ADC izy 5*|JAM|RRA izy 8|NOOP zpx 4|ADC zpx 4|ROR zpx 6|RRA zpx 6|SEI imp 2|ADC aby 4*|NOOP imp 2|RRA aby 7|NOOP abx 4*|ADC abx 4*|ROR abx 7|RRA abx 7",
    "NOOP imm 2|STA izx 6|NOOP imm 2|SAX izx 6|STY zp 3|STA zp 3|STX zp 3|SAX zp 3|DEY imp 2|NOOP imm 2|TXA imp 2|ANE imm 2|STY abs 4|STA abs 4|STX abs 4|SAX abs 4",
    "BCC rel 2-4|STA izy 6|JAM|SHA izy 6|STY zpx 4|STA zpx 4|STX zpy 4|SAX zpy 4|TYA imp 2|STA aby 5|TXS imp 2|SHS aby 5|SHY abx 5|STA abx 5|SHX aby 5|SHA aby 5",
    "LDY imm 2|LDA izx 6|LDX imm 2|LAX izx 6|LDY zp 3|LDA zp 3|LDX zp 3|LAX zp 3|TAY imp 2|LDA imm 2|TAX imp 2|LXA imm 2|LDY abs 4|LDA abs 4|LDX abs 4|LAX abs 4",
    "BCS rel 2-4|LDA izy 5*|JAM|LAX izy 5*|LDY zpx 4|LDA zpx 4|LDX zpy 4|LAX zpy 4|CLV imp 2|LDA aby 4*|TSX imp 2|LAS aby 4*|LDY abx 4*|LDA abx 4*|LDX aby 4*|LAX aby 4*",
    "CPY imm 2|CMP izx 6|NOOP imm 2|DCP izx 8|CPY zp 3|CMP zp 3|DEC zp 5|DCP zp 5|INY imp 2|CMP imm 2|DEX imp 2|SBX imm 2|CPY abs 4|CMP abs 4|DEC abs 6|DCP abs 6",
    "BNE rel 2-4|CMP izy 5*|JAM|DCP izy 8|NOOP zpx 4|CMP zpx 4|DEC zpx 6|DCP zpx 6|CLD imp 2|CMP aby 4*|NOOP imp 2|DCP aby 7|NOOP abx 4*|CMP abx 4*|DEC abx 7|DCP abx 7",
    "CPX imm 2|SBC izx 6|NOOP imm 2|ISB izx 8|CPX zp 3|SBC zp 3|INC zp 5|ISB zp 5|INX imp 2|SBC imm 2|NOP imp 2|USBC imm 2|CPX abs 4|SBC abs 4|INC abs 6|ISB abs 6",
    "BEQ rel 2-4|SBC izy 5*|JAM|ISB izy 8|NOOP zpx 4|SBC zpx 4|INC zpx 6|ISB zpx 6|SED imp 2|SBC aby 4*|NOOP imp 2|ISB aby 7|NOOP abx 4*|SBC abx 4*|INC abx 7|ISB abx 7",
};

// A JAM cell has only a mnemonic, so its mode stays empty and its cycle count stays 0.
struct op_t {
    std::string mnemonic;
    std::string mode;
    int cycles = 0;
    bool page_extra = false;
};

// Splits each row at the bars and each cell at the blanks. The index is row * 16 + column, so $BD
// comes from row $B, column $D: LDA abx 4*.
std::array<op_t, 256> parse_matrix()
{
    std::array<op_t, 256> ops;
    for (int row = 0; row < 16; row++) {
        std::stringstream line(opcode_matrix[row]);
        std::string cell;
        for (int col = 0; col < 16; col++) {
            std::getline(line, cell, '|');
            std::stringstream fields(cell);
            op_t &op = ops[row * 16 + col];
            std::string cycles;
            fields >> op.mnemonic >> op.mode >> cycles;
            if (!cycles.empty()) {
                // Only the first character is read as the count, so counts must stay below 10. The
                // branch entry "2-4" gives 2, and "5*" gives 5 with the extra cycle noted.
                op.cycles = cycles[0] - '0';
                op.page_extra = cycles.find('*') != std::string::npos;
            }
        }
    }
    return ops;
}

// Filled during static initialisation, before any test runs. The matrix it reads holds only string
// literals and is ready by then.
const std::array<op_t, 256> ops = parse_matrix();

// The value none means that only fetches appear in the trace; other marks instructions left to
// tests of their own.
enum class kind_t { read, write, rmw, none, other };

// The order of the checks matters, since one mnemonic can belong to several kinds. ASL acc must
// leave as none before the read-modify-write set is asked, and NOOP zp before the read set, where
// NOOP abs and NOOP abx belong.
kind_t kind_of(const op_t &op)
{
    static const std::set<std::string> reads = {"ORA", "AND", "EOR", "ADC", "LDA", "CMP", "SBC", "LDX", "LDY",
                                                "CPX", "CPY", "BIT", "LAX", "LAS", "NOOP"};
    static const std::set<std::string> writes = {"STA", "STX", "STY", "SAX", "SHA", "SHS", "SHX", "SHY"};
    static const std::set<std::string> rmws = {"ASL", "ROL", "LSR", "ROR", "INC", "DEC",
                                               "SLO", "RLA", "SRE", "RRA", "DCP", "ISB"};
    static const std::set<std::string> control = {"BRK", "JSR", "RTS", "RTI", "JMP", "JAM"};
    if (control.count(op.mnemonic) || op.mode == "rel") {
        return kind_t::other;
    }
    if (op.mode == "imp" || op.mode == "acc" || op.mode == "imm") {
        return kind_t::none;
    }
    if (op.mnemonic == "NOOP" && (op.mode == "zp" || op.mode == "zpx")) {
        return kind_t::none;   // undocumented zero-page no-operations make no access
    }
    if (reads.count(op.mnemonic)) {
        return kind_t::read;
    }
    if (writes.count(op.mnemonic)) {
        return kind_t::write;
    }
    if (rmws.count(op.mnemonic)) {
        return kind_t::rmw;
    }
    return kind_t::other;
}

// JSR counts as three bytes long here because the matrix lists it as abs, although it fetches its
// last byte late.
bool three_bytes(const std::string &mode)
{
    return mode == "abs" || mode == "abx" || mode == "aby" || mode == "ind";
}

// Data accesses after the fetch, per mode and kind. Offsets from T;
// symbols: ZP operand, ZPI operand + index (wrapping in page 0), P0/P1 the
// pointer bytes, EA the effective address, UNC the uncorrected address
// (high byte of the base, low byte of base + index); "*" marks the flag.
struct pattern_t {
    const char *mode;
    kind_t kind;
    // False for modes that never leave their page; the lookup finds no row for them with true.
    bool cross;
    // Each token is a letter R or W, a one-digit cycle offset, a colon, a symbol and perhaps a
    // star. expected_accesses() reads these by position, so the form must be kept exactly.
    const char *accesses;
};

// The last offset in a row follows from the cycle count without page crossing penalties for
// stores: a final read stands at cycles - 1 and a store at cycles. LDA abs takes 4 cycles and
// reads at 3, STA abs takes 4 and writes at 4. Both pointer bytes share one clock with the access
// after them, except where that access is a store or a corrected read.
const pattern_t patterns[] = {
    {"zp", kind_t::read, false, "R2:ZP"},
    {"zp", kind_t::write, false, "W3:ZP"},
    {"zp", kind_t::rmw, false, "R2:ZP W5:ZP*"},
    {"zpx", kind_t::read, false, "R2:ZPI"},
    {"zpx", kind_t::write, false, "W4:ZPI"},
    {"zpx", kind_t::rmw, false, "R2:ZPI W6:ZPI*"},
    {"zpy", kind_t::read, false, "R2:ZPI"},
    {"zpy", kind_t::write, false, "W4:ZPI"},
    {"abs", kind_t::read, false, "R3:EA"},
    {"abs", kind_t::write, false, "W4:EA"},
    {"abs", kind_t::rmw, false, "R3:EA W6:EA*"},
    {"abx", kind_t::read, false, "R3:EA"},
    {"abx", kind_t::read, true, "R3:UNC R4:EA"},
    {"abx", kind_t::write, false, "R3:UNC W5:EA"},
    {"abx", kind_t::write, true, "R3:UNC W5:EA"},
    {"abx", kind_t::rmw, false, "R3:UNC R4:EA W7:EA*"},
    {"abx", kind_t::rmw, true, "R3:UNC R4:EA W7:EA*"},
    {"aby", kind_t::read, false, "R3:EA"},
    {"aby", kind_t::read, true, "R3:UNC R4:EA"},
    {"aby", kind_t::write, false, "R3:UNC W5:EA"},
    {"aby", kind_t::write, true, "R3:UNC W5:EA"},
    {"aby", kind_t::rmw, false, "R3:UNC R4:EA W7:EA*"},
    {"aby", kind_t::rmw, true, "R3:UNC R4:EA W7:EA*"},
    {"izx", kind_t::read, false, "R5:P0 R5:P1 R5:EA"},
    {"izx", kind_t::write, false, "R5:P0 R5:P1 W6:EA"},
    {"izx", kind_t::rmw, false, "R5:P0 R5:P1 R5:EA W8:EA*"},
    {"izy", kind_t::read, false, "R4:P0 R4:P1 R4:EA"},
    {"izy", kind_t::read, true, "R4:P0 R4:P1 R4:UNC R5:EA"},
    {"izy", kind_t::write, false, "R4:P0 R4:P1 R4:UNC W6:EA"},
    {"izy", kind_t::write, true, "R4:P0 R4:P1 R4:UNC W6:EA"},
    {"izy", kind_t::rmw, false, "R4:P0 R4:P1 R4:UNC R5:EA W8:EA*"},
    {"izy", kind_t::rmw, true, "R4:P0 R4:P1 R4:UNC R5:EA W8:EA*"},
};

// A combination without a row gives a null pointer, which the calling test turns into a failure
// instead of skipping the opcode.
const pattern_t *find_pattern(const std::string &mode, kind_t kind, bool cross)
{
    for (const auto &p : patterns) {
        if (mode == p.mode && kind == p.kind && cross == p.cross) {
            return &p;
        }
    }
    return nullptr;
}

// Every entry ends in a blank, the last one too, so the expected strings in the tests below need
// that trailing blank.
std::string describe(const std::vector<cpu_flat_access_t> &v, uint32_t t)
{
    std::string s;
    // A 32-bit offset in decimal and a 16-bit address in hex take at most 18 characters with the
    // star and blank, plus the terminator.
    char buf[32];
    for (const auto &a : v) {
        snprintf(buf, sizeof buf, "%c%u:%04X%s ", a.kind, a.clk - t, a.addr, a.rmw ? "*" : "");
        s += buf;
    }
    return s;
}

// One instruction at $1000 with X = Y = $10, in trace or fast mode.
struct setup_t {
    uint8_t lo;
    uint16_t pointer;      // the zero-page pointer's target
};

struct run_result_t {
    std::vector<cpu_flat_access_t> accesses;
    uint32_t t;
    uint32_t cycles;
    // Addresses worked out by run_one() from its operands, not taken from the trace.
    // expected_accesses() puts them in place of the pattern symbols.
    uint32_t ea, unc, zpi, p0, p1;
};

// Builds a new machine for each call, places one instruction and its operands, works out the
// addresses it should touch, and then executes it. Nothing carries over from one opcode to the
// next.
run_result_t run_one(int opcode, bool cross, bool fast)
{
    const op_t &op = ops[opcode];
    cpu_flat_t *m = cpu_flat_new();
    bool index_y = op.mode == "aby" || op.mode == "zpy" || op.mode == "izy";
    // The index is $10, so $F8 carries into the next page ($108) and $40 does not ($50). The
    // pointer targets $30F8 and $3040 do the same for izy.
    uint8_t lo = cross ? 0xF8 : 0x40;
    uint8_t hi = 0x20;
    uint16_t pointer = cross ? 0x30F8 : 0x3040;
    m->ram[0x1000] = static_cast<uint8_t>(opcode);
    m->ram[0x1001] = lo;
    m->ram[0x1002] = hi;
    m->regs.pc = 0x1000;
    m->regs.sp = 0xF0;
    m->regs.x = 0x10;
    m->regs.y = 0x10;
    m->regs.a = 0x5A;

    run_result_t res{};
    uint32_t base = lo | (hi << 8);
    uint32_t idx = 0x10;
    res.zpi = (lo + idx) & 0xFF;
    // For izx the index moves the pointer, not the target: operand $40 with X = $10 takes the
    // pointer from $50 and $51, and its target is used unchanged.
    if (op.mode == "izx") {
        res.p0 = (lo + m->regs.x) & 0xFF;
        res.p1 = (res.p0 + 1) & 0xFF;
        pointer = 0x3040;
    } else {
        res.p0 = lo;
        res.p1 = (lo + 1) & 0xFF;
    }
    // The pointer is stored for every mode, although only izx and izy read it.
    m->ram[res.p0] = static_cast<uint8_t>(pointer);
    m->ram[res.p1] = static_cast<uint8_t>(pointer >> 8);
    if (op.mode == "izy") {
        // For izy the index is added to the pointer's target, so the target takes the place of the
        // absolute operand as base.
        base = pointer;
    }
    if (op.mode == "zp") {
        res.ea = lo;
    } else if (op.mode == "zpx" || op.mode == "zpy") {
        res.ea = res.zpi;
    } else if (op.mode == "abs") {
        res.ea = base;
    } else if (op.mode == "izx") {
        res.ea = pointer;
    } else {
        // Reached by abx, aby and izy. The result for implied, immediate and branch opcodes has no
        // meaning and is not used.
        res.ea = (base + (index_y ? m->regs.y : m->regs.x)) & 0xFFFF;
    }
    // With base $20F8 and index $10 the effective address is $2108 and the uncorrected one $2008.
    // Without a crossing the two are equal, so stores show the same address twice.
    res.unc = (base & 0xFF00) | (res.ea & 0xFF);
    // Stored after the pointer on purpose of order: in zp mode this overwrites the pointer's low
    // byte, which that mode does not read, while izx and izy targets lie outside page 0.
    m->ram[res.ea] = 0x3C;

    // In fast mode the fetches do not show in the trace, so the expected list leaves them out;
    // data accesses and cycle counts must not change.
    m->fast_fetch = fast;
    m->trace = true;
    m->clk = 100;
    res.t = 100;
    cpu_flat_step(m, 1);
    res.cycles = m->clk - res.t;
    // The list has to be copied before the machine is freed.
    res.accesses = m->accesses;
    cpu_flat_free(m);
    return res;
}

// Turns a pattern row into a list that can be compared with the recorded one. The stored values
// stay 0, since same_bus() does not look at them.
std::vector<cpu_flat_access_t> expected_accesses(int opcode, const pattern_t &p, const run_result_t &r, bool with_fetch)
{
    std::vector<cpu_flat_access_t> v;
    if (with_fetch) {
        v.push_back({r.t + 0, 'R', 0x1000, 0, 0});
        v.push_back({r.t + 1, 'R', 0x1001, 0, 0});
        if (three_bytes(ops[opcode].mode)) {
            v.push_back({r.t + 2, 'R', 0x1002, 0, 0});
        }
    }
    std::stringstream in(p.accesses);
    std::string tok;
    while (in >> tok) {
        cpu_flat_access_t a{};
        a.kind = tok[0];
        // One digit holds the offset, which is enough because the longest instruction here ends at
        // offset 8.
        a.clk = r.t + static_cast<uint32_t>(tok[1] - '0');
        std::string sym = tok.substr(3);
        if (!sym.empty() && sym.back() == '*') {
            a.rmw = 1;
            sym.pop_back();
        }
        uint32_t addr = 0;
        if (sym == "ZP") {
            // ZP can share the effective address because run_one() sets that to the operand itself
            // in zp mode.
            addr = r.ea;
        } else if (sym == "ZPI") {
            addr = r.zpi;
        } else if (sym == "P0") {
            addr = r.p0;
        } else if (sym == "P1") {
            addr = r.p1;
        } else if (sym == "EA") {
            addr = r.ea;
        } else if (sym == "UNC") {
            // A symbol that none of these branches knows would leave the address at 0, so a new
            // one needs a branch here.
            addr = r.unc;
        }
        a.addr = static_cast<uint16_t>(addr);
        v.push_back(a);
    }
    return v;
}

// Compares clock, direction, address and flag in order, but not the data value. The tests that
// care about the value check it on their own.
bool same_bus(const std::vector<cpu_flat_access_t> &a, const std::vector<cpu_flat_access_t> &b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); i++) {
        if (a[i].clk != b[i].clk || a[i].kind != b[i].kind || a[i].addr != b[i].addr || a[i].rmw != b[i].rmw) {
            return false;
        }
    }
    return true;
}

// The zero-page indexed modes and izx are absent because their index wraps inside page 0 and
// cannot cross.
bool has_index(const std::string &mode)
{
    return mode == "abx" || mode == "aby" || mode == "izy";
}

bool is_sh(const op_t &op)
{
    // Searching backwards from position 0 tests the prefix only, which matches SHA, SHS, SHX and
    // SHY.
    return op.mnemonic.rfind("SH", 0) == 0;
}

TEST(CpuBus, EveryMemoryOpcodeMatchesItsModeTrace)
{
    int checked = 0;
    for (int opcode = 0; opcode < 256; opcode++) {
        const op_t &op = ops[opcode];
        kind_t kind = kind_of(op);
        if (kind != kind_t::read && kind != kind_t::write && kind != kind_t::rmw) {
            continue;
        }
        for (bool cross : {false, true}) {
            if (cross && !has_index(op.mode)) {
                continue;
            }
            if (cross && is_sh(op)) {
                continue;   // crossing moves the SH* write; checked with their values below
            }
            const pattern_t *p = find_pattern(op.mode, kind, cross);
            ASSERT_NE(p, nullptr) << op.mnemonic << " " << op.mode;
            for (bool fast : {false, true}) {
                // Both modes go through the same pattern; only the fetch entries differ.
                run_result_t r = run_one(opcode, cross, fast);
                auto expect = expected_accesses(opcode, *p, r, !fast);
                EXPECT_TRUE(same_bus(r.accesses, expect))
                    << std::hex << "opcode $" << opcode << " " << op.mnemonic << " " << op.mode
                    << (cross ? " crossing" : "") << (fast ? " fast" : " trace") << "\n  got:    "
                    << describe(r.accesses, r.t) << "\n  expect: " << describe(expect, r.t);
                // The extra cycle counts only for opcodes marked with a star. LDA abx goes from 4
                // to 5 on a crossing, while STA abx takes 5 either way.
                int cycles = op.cycles + ((cross && op.page_extra) ? 1 : 0);
                EXPECT_EQ(r.cycles, static_cast<uint32_t>(cycles))
                    << std::hex << "opcode $" << opcode << " " << op.mnemonic << " " << op.mode;
            }
            checked++;
        }
    }
    // Guards against a table or classification error that would make the loop skip nearly
    // everything and still pass.
    EXPECT_GT(checked, 150);
}

TEST(CpuBus, RegisterAndImmediateOpcodesOnlyFetch)
{
    for (int opcode = 0; opcode < 256; opcode++) {
        const op_t &op = ops[opcode];
        if (kind_of(op) != kind_t::none) {
            continue;
        }
        run_result_t r = run_one(opcode, false, false);
        // Even one-byte opcodes read the byte after them, so the count is always two. Stack
        // traffic of PHA, PLA, PHP and PLP is not part of the trace, which is why they fit in
        // here.
        ASSERT_EQ(r.accesses.size(), 2u) << std::hex << "opcode $" << opcode << " " << describe(r.accesses, r.t);
        EXPECT_EQ(r.accesses[0].addr, 0x1000);
        EXPECT_EQ(r.accesses[0].clk, r.t);
        EXPECT_EQ(r.accesses[1].addr, 0x1001);
        EXPECT_EQ(r.accesses[1].clk, r.t + 1);
        EXPECT_EQ(r.cycles, static_cast<uint32_t>(op.cycles)) << std::hex << "opcode $" << opcode << " " << op.mnemonic;
    }
}

// Runs a short program from `pc` and returns the trace of one instruction.
struct program_run_t {
    std::vector<cpu_flat_access_t> accesses;
    uint32_t cycles;
    uint32_t pc;
    uint32_t opinfo;
    maincpu_regs_t regs;
    // Passed on still alive so that a test can inspect memory and flags; the caller must free it.
    cpu_flat_t *m;
};

program_run_t run_at(uint16_t pc, const std::vector<uint8_t> &bytes, void (*prepare)(cpu_flat_t *) = nullptr)
{
    cpu_flat_t *m = cpu_flat_new();
    for (size_t i = 0; i < bytes.size(); i++) {
        // Addresses wrap at $FFFF, so a program may run over the end of memory.
        m->ram[(pc + i) & 0xFFFF] = bytes[i];
    }
    m->regs.pc = pc;
    m->regs.sp = 0xF0;
    // With 1 here BEQ falls through and with 0 it branches. The branch cases set 0 in their
    // prepare function.
    m->regs.z = 1;
    if (prepare) {
        // Runs after the defaults and the program bytes are in place, so it can override either of
        // them.
        prepare(m);
    }
    m->trace = true;
    m->clk = 1000;
    cpu_flat_step(m, 1);
    program_run_t r{m->accesses, m->clk - 1000, m->regs.pc, m->last_opcode_info, m->regs, m};
    for (auto &a : r.accesses) {
        // Clocks become offsets from the start of the instruction, which is why bus() passes 0 as
        // the start.
        a.clk -= 1000;
    }
    return r;
}

std::string bus(const program_run_t &r)
{
    return describe(r.accesses, 0);
}

struct control_case_t {
    const char *name;
    uint16_t pc;
    std::vector<uint8_t> bytes;
    void (*prepare)(cpu_flat_t *);
    const char *trace;      // as printed by describe(), offsets from T
    uint32_t cycles;
    uint32_t new_pc;
};

// Stack accesses do not appear in these traces, but their effect shows in the timing. JSR fetches
// its high operand byte only at T+5, after the return address has been pushed. RTS pulls $2FFF
// from $1F1 and $1F2, reads that address at T+5 and goes on at $3000, while RTI uses the pulled
// address as it is. BRK reads the high byte of its vector before the low one.
TEST(CpuBus, ControlFlowTraces)
{
    // A branch target counts from the following instruction: $1002 - $10 gives $0FF2. That lies in
    // another page, so the second dummy read goes to $10F2, the old page with the new low byte.
    const control_case_t cases[] = {
        {"JMP abs", 0x1000, {0x4C, 0x34, 0x12}, nullptr, "R0:1000 R1:1001 R2:1002 ", 3, 0x1234},
        {"JMP ind", 0x1000, {0x6C, 0x00, 0x20},
         [](cpu_flat_t *m) { m->ram[0x2000] = 0x78; m->ram[0x2001] = 0x56; },
         "R0:1000 R1:1001 R2:1002 R3:2000 R4:2001 ", 5, 0x5678},
        // The pointer's high byte comes from the start of the same page.
        {"JMP ind page wrap", 0x1000, {0x6C, 0xFF, 0x10},
         [](cpu_flat_t *m) { m->ram[0x10FF] = 0x78; m->ram[0x1000] = 0x6C; m->ram[0x1100] = 0x99; },
         "R0:1000 R1:1001 R2:1002 R3:10FF R4:1000 ", 5, 0x6C78},
        {"JSR", 0x1000, {0x20, 0x00, 0x30}, nullptr, "R0:1000 R1:1001 R5:1002 ", 6, 0x3000},
        {"RTS", 0x1000, {0x60},
         [](cpu_flat_t *m) { m->ram[0x1F1] = 0xFF; m->ram[0x1F2] = 0x2F; },
         "R0:1000 R1:1001 R5:2FFF ", 6, 0x3000},
        {"RTI", 0x1000, {0x40},
         [](cpu_flat_t *m) { m->ram[0x1F1] = 0x00; m->ram[0x1F2] = 0x00; m->ram[0x1F3] = 0x30; },
         "R0:1000 R1:1001 ", 6, 0x3000},
        {"BRK", 0x1000, {0x00},
         [](cpu_flat_t *m) { m->ram[0xFFFE] = 0x00; m->ram[0xFFFF] = 0x40; },
         "R0:1000 R1:1001 R7:FFFF R7:FFFE ", 7, 0x4000},
        {"branch not taken", 0x1000, {0xD0, 0x10},
         [](cpu_flat_t *m) { m->regs.z = 0; }, "R0:1000 R1:1001 ", 2, 0x1002},
        {"branch taken same page", 0x1000, {0xF0, 0x10},
         [](cpu_flat_t *m) { m->regs.z = 0; }, "R0:1000 R1:1001 R2:1002 ", 3, 0x1012},
        {"branch taken backwards", 0x1010, {0xF0, 0xF0},
         [](cpu_flat_t *m) { m->regs.z = 0; }, "R0:1010 R1:1011 R2:1012 ", 3, 0x1002},
        // Next instruction at $10FF, target $1101: dummy reads $10FF and $1001.
        {"branch taken crossing", 0x10FD, {0xF0, 0x02},
         [](cpu_flat_t *m) { m->regs.z = 0; }, "R0:10FD R1:10FE R2:10FF R3:1001 ", 4, 0x1101},
        {"branch taken crossing backwards", 0x1000, {0xF0, 0xF0},
         [](cpu_flat_t *m) { m->regs.z = 0; }, "R0:1000 R1:1001 R2:1002 R3:10F2 ", 4, 0x0FF2},
        {"PHA", 0x1000, {0x48}, nullptr, "R0:1000 R1:1001 ", 3, 0x1001},
        {"PLP", 0x1000, {0x28}, nullptr, "R0:1000 R1:1001 ", 4, 0x1001},
    };
    for (const auto &c : cases) {
        program_run_t r = run_at(c.pc, c.bytes, c.prepare);
        EXPECT_EQ(bus(r), c.trace) << c.name;
        EXPECT_EQ(r.cycles, c.cycles) << c.name;
        EXPECT_EQ(r.pc, c.new_pc) << c.name;
        cpu_flat_free(r.m);
    }
}

TEST(CpuBus, BranchTimingBits)
{
    // A taken branch within its page marks the instruction so interrupts
    // are recognised a cycle later; across a page it does not.
    struct {
        uint16_t pc;
        uint8_t offset;
        bool taken;
        // The low byte is the opcode, here $F0, and 0x100 is the mark for the later interrupt
        // recognition.
        uint32_t opinfo;
    } cases[] = {
        {0x1000, 0x10, true, 0x100 | 0xF0},
        {0x10FD, 0x02, true, 0xF0},
        {0x1000, 0x10, false, 0xF0},
    };
    for (const auto &c : cases) {
        cpu_flat_t *m = cpu_flat_new();
        m->ram[c.pc] = 0xF0;
        m->ram[c.pc + 1] = c.offset;
        m->regs.pc = c.pc;
        // A zero result makes BEQ branch, so the taken cases store 0.
        m->regs.z = c.taken ? 0 : 1;
        cpu_flat_step(m, 1);
        EXPECT_EQ(m->last_opcode_info, c.opinfo) << std::hex << c.pc;
        cpu_flat_free(m);
    }
}

TEST(CpuBus, ReadModifyWriteStoresOnceWithFlag)
{
    // INC abs of an I/O-like address: one read at T+3, one store at T+6 with
    // the flag set (the chip writes the old value itself).
    program_run_t r = run_at(0x1000, {0xEE, 0x0D, 0xDC}, [](cpu_flat_t *m) { m->ram[0xDC0D] = 0x41; });
    EXPECT_EQ(bus(r), "R0:1000 R1:1001 R2:1002 R3:DC0D W6:DC0D* ");
    // The value of the single store is the new one, $41 + 1.
    EXPECT_EQ(r.accesses.back().value, 0x42);
    // The flag must be down again after the instruction, or the next ordinary store would look
    // like part of a read-modify-write.
    EXPECT_EQ(r.m->rmw_flag, 0);
    cpu_flat_free(r.m);
}

TEST(CpuBus, ShStoresReplaceHighByteOnCrossing)
{
    struct sh_case_t {
        const char *name;
        std::vector<uint8_t> bytes;
        uint8_t a, x, y;
        const char *trace;
        // The value stored is the register, or A & X for SHA and SHS, combined by AND with H + 1.
        // For SHA aby, $F3 & $3F is $33, and $33 & $13 gives $13.
        uint8_t value;
        // Only SHS changes it, to A & X, which is $33 for its row. All others keep the starting
        // $F0.
        uint8_t sp;           // expected SP afterwards
    } cases[] = {
        // SHY $12F0,X with X = $20 and Y = $FF: H = $13, value $14, written to $1410.
        {"SHY crossing", {0x9C, 0xF0, 0x12}, 0x00, 0x20, 0xFF, "R0:1000 R1:1001 R2:1002 R3:1210 W5:1410 ", 0x14, 0xF0},
        {"SHY within page", {0x9C, 0x10, 0x12}, 0x00, 0x20, 0xFF, "R0:1000 R1:1001 R2:1002 R3:1230 W5:1230 ", 0x13, 0xF0},
        {"SHX crossing", {0x9E, 0xF0, 0x12}, 0x00, 0xFF, 0x20, "R0:1000 R1:1001 R2:1002 R3:1210 W5:1410 ", 0x14, 0xF0},
        {"SHA aby", {0x9F, 0x10, 0x12}, 0xF3, 0x3F, 0x20, "R0:1000 R1:1001 R2:1002 R3:1230 W5:1230 ", 0x13, 0xF0},
        {"SHS aby", {0x9B, 0x10, 0x12}, 0xF3, 0x3F, 0x20, "R0:1000 R1:1001 R2:1002 R3:1230 W5:1230 ", 0x13, 0x33},
        // SHA (zp),Y: H is the pointer's high byte before Y is added.
        {"SHA izy crossing", {0x93, 0x40}, 0xFF, 0xFF, 0x20, "R0:1000 R1:1001 R4:0040 R4:0041 R4:1210 W6:1310 ", 0x13, 0xF0},
    };
    for (const auto &c : cases) {
        uint8_t a = c.a, x = c.x, y = c.y;
        cpu_flat_t *m = cpu_flat_new();
        for (size_t i = 0; i < c.bytes.size(); i++) {
            m->ram[0x1000 + i] = c.bytes[i];
        }
        // The pointer at $40 leads to $12F0 and is read by the SHA izy case alone; with Y = $20 it
        // crosses into page $13.
        m->ram[0x40] = 0xF0;
        m->ram[0x41] = 0x12;
        m->regs = {0x1000, a, x, y, 0xF0, 0, 0, 1};
        m->trace = true;
        cpu_flat_step(m, 1);
        EXPECT_EQ(describe(m->accesses, 0), c.trace) << c.name;
        EXPECT_EQ(m->accesses.back().value, c.value) << c.name;
        EXPECT_EQ(m->regs.sp, c.sp) << c.name;
        // The two-byte form is the izy one with 6 cycles; the absolute indexed forms take 5. The
        // clock is compared directly because it starts at 0.
        EXPECT_EQ(m->clk, c.bytes.size() == 2 ? 6u : 5u) << c.name;
        cpu_flat_free(m);
    }
}

TEST(CpuBus, ZeroPageIndexWrapsAndPointerWraps)
{
    // LDA $FF,X with X = 2 reads $0001.
    program_run_t r = run_at(0x1000, {0xB5, 0xFF}, [](cpu_flat_t *m) { m->regs.x = 2; m->ram[1] = 0x77; });
    EXPECT_EQ(bus(r), "R0:1000 R1:1001 R2:0001 ");
    EXPECT_EQ(r.regs.a, 0x77);
    // The machine must be freed before `r` is assigned again, since the assignment overwrites the
    // only pointer to it.
    cpu_flat_free(r.m);
    // LDA ($FF),Y takes the pointer from $FF and $00.
    r = run_at(0x1000, {0xB1, 0xFF}, [](cpu_flat_t *m) {
        m->ram[0xFF] = 0x34;
        m->ram[0x00] = 0x12;
        m->ram[0x1234] = 0x99;
    });
    // Y is still 0, so no page is crossed and the target $1234 is read at T+4 without a dummy
    // read.
    EXPECT_EQ(bus(r), "R0:1000 R1:1001 R4:00FF R4:0000 R4:1234 ");
    EXPECT_EQ(r.regs.a, 0x99);
    cpu_flat_free(r.m);
    // LDA $FFFF,X with X = 1 wraps to $0000 (crossing: dummy read of $FF00).
    r = run_at(0x1000, {0xBD, 0xFF, 0xFF}, [](cpu_flat_t *m) { m->regs.x = 1; m->ram[0] = 0x55; });
    EXPECT_EQ(bus(r), "R0:1000 R1:1001 R2:1002 R3:FF00 R4:0000 ");
    EXPECT_EQ(r.regs.a, 0x55);
    cpu_flat_free(r.m);
}

TEST(CpuBus, FetchPenaltyTable)
{
    // Three-byte modes count their third fetch cycle; JSR is the exception.
    for (int opcode = 0; opcode < 256; opcode++) {
        // JSR is listed as abs but reads its third byte at T+5 instead of T+2, so it has no third
        // fetch cycle to count.
        bool three = three_bytes(ops[opcode].mode) && opcode != 0x20;
        EXPECT_EQ(cpu6510_fetch_penalty[opcode], three ? 1 : 0) << std::hex << opcode;
    }
}

TEST(CpuBus, EveryOtherOpcodeStepsOverItsOperand)
{
    for (int opcode = 0; opcode < 256; opcode++) {
        const op_t &op = ops[opcode];
        kind_t kind = kind_of(op);
        if (kind == kind_t::other) {
            continue;   // control flow and JAM: their own tests
        }
        // Modes that are neither one nor three bytes long take two: immediate, zero page and the
        // indirect indexed ones.
        uint32_t length = (op.mode == "imp" || op.mode == "acc") ? 1 : three_bytes(op.mode) ? 3 : 2;
        cpu_flat_t *m = cpu_flat_new();
        m->ram[0x1000] = static_cast<uint8_t>(opcode);
        // The operand is $40 or $2040, away from the program at $1000, so the zero-page and
        // absolute stores cannot overwrite the opcode under test.
        m->ram[0x1001] = 0x40;
        m->ram[0x1002] = 0x20;
        m->regs = {0x1000, 0, 0, 0, 0xF0, 0x20, 0, 1};
        cpu_flat_step(m, 1);
        EXPECT_EQ(m->regs.pc, 0x1000 + length) << std::hex << "opcode $" << opcode << " " << op.mnemonic;
        // Shows that each of these opcodes has a handler of its own kind and does not end up as a
        // jam.
        EXPECT_EQ(m->jams, 0) << std::hex << "opcode $" << opcode;
        cpu_flat_free(m);
    }
}

TEST(CpuBus, JamOpcodes)
{
    int jams = 0;
    for (int opcode = 0; opcode < 256; opcode++) {
        if (ops[opcode].mnemonic != "JAM") {
            continue;
        }
        jams++;
        cpu_flat_t *m = cpu_flat_new();
        m->ram[0x1000] = static_cast<uint8_t>(opcode);
        m->regs.pc = 0x1000;
        cpu_flat_step(m, 1);
        EXPECT_EQ(m->jams, 1) << std::hex << opcode;
        // The program counter stays on the opcode, so a further step would meet the same JAM
        // again. Each step still costs one cycle, which keeps the clock moving.
        EXPECT_EQ(m->regs.pc, 0x1000u) << std::hex << opcode;
        EXPECT_EQ(m->clk, 1u) << std::hex << opcode;
        cpu_flat_free(m);
    }
    // The matrix has them in column 2 of rows $0 to $7, $9, $B, $D and $F.
    EXPECT_EQ(jams, 12);   // eleven JAMs and the trap opcode $02
}

}  // namespace
