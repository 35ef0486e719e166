/*
 * mon_asm6502.cpp - the 6502 CPU type's opcode table, its line assembler
 * and the monitor's disassembler.
 */
#include <array>
#include <cctype>
#include <cstdio>
#include <string>
#include <strings.h>

#include "monitor/mon_internal.h"

namespace {

// Each of the 256 opcode values indexes one row here, and the same table serves both directions.
// Assembling searches the rows for a name and an addressing mode, and the row's index becomes the
// opcode byte; disassembling reads a byte from memory and uses it as the index. The functions that
// do this are handed out as pointers in a CPU type record, through which the disassembler also
// reaches its table, so it can print for whatever CPU a memory space has. Both directions move the
// monitor's current address past the bytes handled, so that the next command can carry on there.
struct row_t {
    mon_opcode_info_t info;
    // Only the assembler's search reads this flag. opcode_info hands out the info member alone, so
    // the disassembler prints both kinds of row alike.
    bool documented;
};

// Short names keep the table readable. They also serve as case labels in the switches below, so
// the values have to stay distinct constants.
constexpr int IMP = ASM_ADDR_MODE_IMPLIED, ACC = ASM_ADDR_MODE_ACCUMULATOR, IMM = ASM_ADDR_MODE_IMMEDIATE,
              ZP = ASM_ADDR_MODE_ZERO_PAGE, ZPX = ASM_ADDR_MODE_ZERO_PAGE_X, ZPY = ASM_ADDR_MODE_ZERO_PAGE_Y,
              ABS = ASM_ADDR_MODE_ABSOLUTE, ABX = ASM_ADDR_MODE_ABSOLUTE_X, ABY = ASM_ADDR_MODE_ABSOLUTE_Y,
              IND = ASM_ADDR_MODE_ABS_INDIRECT, IZX = ASM_ADDR_MODE_INDIRECT_X, IZY = ASM_ADDR_MODE_INDIRECT_Y,
              REL = ASM_ADDR_MODE_RELATIVE;

// D marks a row as documented, U as undocumented. The row's position gives the opcode, so a row
// that is inserted or moved renumbers everything after it, and the size check below cannot notice
// two rows swapped.
constexpr row_t D(const char *m, int mode) { return row_t{{m, mode}, true}; }
constexpr row_t U(const char *m, int mode) { return row_t{{m, mode}, false}; }

// Undocumented opcodes carry their common names so that a disassembly of
// any byte reads sensibly; the assembler takes the documented form first.
constexpr row_t opcodes[] = {
    // 0x00
    D("BRK", IMP), D("ORA", IZX), U("JAM", IMP), U("SLO", IZX), U("NOP", ZP), D("ORA", ZP), D("ASL", ZP),
    U("SLO", ZP), D("PHP", IMP), D("ORA", IMM), D("ASL", ACC), U("ANC", IMM), U("NOP", ABS), D("ORA", ABS),
    D("ASL", ABS), U("SLO", ABS),
    // 0x10
    D("BPL", REL), D("ORA", IZY), U("JAM", IMP), U("SLO", IZY), U("NOP", ZPX), D("ORA", ZPX), D("ASL", ZPX),
    U("SLO", ZPX), D("CLC", IMP), D("ORA", ABY), U("NOP", IMP), U("SLO", ABY), U("NOP", ABX), D("ORA", ABX),
    D("ASL", ABX), U("SLO", ABX),
    // 0x20
    D("JSR", ABS), D("AND", IZX), U("JAM", IMP), U("RLA", IZX), D("BIT", ZP), D("AND", ZP), D("ROL", ZP),
    U("RLA", ZP), D("PLP", IMP), D("AND", IMM), D("ROL", ACC), U("ANC", IMM), D("BIT", ABS), D("AND", ABS),
    D("ROL", ABS), U("RLA", ABS),
    // 0x30
    D("BMI", REL), D("AND", IZY), U("JAM", IMP), U("RLA", IZY), U("NOP", ZPX), D("AND", ZPX), D("ROL", ZPX),
    U("RLA", ZPX), D("SEC", IMP), D("AND", ABY), U("NOP", IMP), U("RLA", ABY), U("NOP", ABX), D("AND", ABX),
    D("ROL", ABX), U("RLA", ABX),
    // 0x40
    D("RTI", IMP), D("EOR", IZX), U("JAM", IMP), U("SRE", IZX), U("NOP", ZP), D("EOR", ZP), D("LSR", ZP),
    U("SRE", ZP), D("PHA", IMP), D("EOR", IMM), D("LSR", ACC), U("ALR", IMM), D("JMP", ABS), D("EOR", ABS),
    D("LSR", ABS), U("SRE", ABS),
    // 0x50
    D("BVC", REL), D("EOR", IZY), U("JAM", IMP), U("SRE", IZY), U("NOP", ZPX), D("EOR", ZPX), D("LSR", ZPX),
    U("SRE", ZPX), D("CLI", IMP), D("EOR", ABY), U("NOP", IMP), U("SRE", ABY), U("NOP", ABX), D("EOR", ABX),
    D("LSR", ABX), U("SRE", ABX),
    // 0x60
    D("RTS", IMP), D("ADC", IZX), U("JAM", IMP), U("RRA", IZX), U("NOP", ZP), D("ADC", ZP), D("ROR", ZP),
    U("RRA", ZP), D("PLA", IMP), D("ADC", IMM), D("ROR", ACC), U("ARR", IMM), D("JMP", IND), D("ADC", ABS),
    D("ROR", ABS), U("RRA", ABS),
    // 0x70
    D("BVS", REL), D("ADC", IZY), U("JAM", IMP), U("RRA", IZY), U("NOP", ZPX), D("ADC", ZPX), D("ROR", ZPX),
    U("RRA", ZPX), D("SEI", IMP), D("ADC", ABY), U("NOP", IMP), U("RRA", ABY), U("NOP", ABX), D("ADC", ABX),
    D("ROR", ABX), U("RRA", ABX),
    // 0x80
    U("NOP", IMM), D("STA", IZX), U("NOP", IMM), U("SAX", IZX), D("STY", ZP), D("STA", ZP), D("STX", ZP),
    U("SAX", ZP), D("DEY", IMP), U("NOP", IMM), D("TXA", IMP), U("ANE", IMM), D("STY", ABS), D("STA", ABS),
    D("STX", ABS), U("SAX", ABS),
    // 0x90
    D("BCC", REL), D("STA", IZY), U("JAM", IMP), U("SHA", IZY), D("STY", ZPX), D("STA", ZPX), D("STX", ZPY),
    U("SAX", ZPY), D("TYA", IMP), D("STA", ABY), D("TXS", IMP), U("TAS", ABY), U("SHY", ABX), D("STA", ABX),
    U("SHX", ABY), U("SHA", ABY),
    // 0xA0
    D("LDY", IMM), D("LDA", IZX), D("LDX", IMM), U("LAX", IZX), D("LDY", ZP), D("LDA", ZP), D("LDX", ZP),
    U("LAX", ZP), D("TAY", IMP), D("LDA", IMM), D("TAX", IMP), U("LXA", IMM), D("LDY", ABS), D("LDA", ABS),
    D("LDX", ABS), U("LAX", ABS),
    // 0xB0
    D("BCS", REL), D("LDA", IZY), U("JAM", IMP), U("LAX", IZY), D("LDY", ZPX), D("LDA", ZPX), D("LDX", ZPY),
    U("LAX", ZPY), D("CLV", IMP), D("LDA", ABY), D("TSX", IMP), U("LAS", ABY), D("LDY", ABX), D("LDA", ABX),
    D("LDX", ABY), U("LAX", ABY),
    // 0xC0
    D("CPY", IMM), D("CMP", IZX), U("NOP", IMM), U("DCP", IZX), D("CPY", ZP), D("CMP", ZP), D("DEC", ZP),
    U("DCP", ZP), D("INY", IMP), D("CMP", IMM), D("DEX", IMP), U("SBX", IMM), D("CPY", ABS), D("CMP", ABS),
    D("DEC", ABS), U("DCP", ABS),
    // 0xD0
    D("BNE", REL), D("CMP", IZY), U("JAM", IMP), U("DCP", IZY), U("NOP", ZPX), D("CMP", ZPX), D("DEC", ZPX),
    U("DCP", ZPX), D("CLD", IMP), D("CMP", ABY), U("NOP", IMP), U("DCP", ABY), U("NOP", ABX), D("CMP", ABX),
    D("DEC", ABX), U("DCP", ABX),
    // 0xE0
    D("CPX", IMM), D("SBC", IZX), U("NOP", IMM), U("ISB", IZX), D("CPX", ZP), D("SBC", ZP), D("INC", ZP),
    U("ISB", ZP), D("INX", IMP), D("SBC", IMM), D("NOP", IMP), U("SBC", IMM), D("CPX", ABS), D("SBC", ABS),
    D("INC", ABS), U("ISB", ABS),
    // 0xF0
    D("BEQ", REL), D("SBC", IZY), U("JAM", IMP), U("ISB", IZY), U("NOP", ZPX), D("SBC", ZPX), D("INC", ZPX),
    U("ISB", ZPX), D("SED", IMP), D("SBC", ABY), U("NOP", IMP), U("ISB", ABY), U("NOP", ABX), D("SBC", ABX),
    D("INC", ABX), U("ISB", ABX),
};
static_assert(std::size(opcodes) == 256, "one row per opcode");

// Instruction length in bytes, opcode included, indexed by the ASM_ADDR_MODE value. The order must
// follow that enumeration; the assertion checks the count only.
constexpr unsigned int mode_sizes[] = {1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 2, 2, 2};
static_assert(std::size(mode_sizes) == ASM_ADDR_MODE_COUNT, "one length per addressing mode");

// An unknown mode gives 0, which mon_disassemble_text reports as an invalid length.
unsigned int addr_mode_size(unsigned int mode)
{
    return mode < std::size(mode_sizes) ? mode_sizes[mode] : 0;
}

// The uint8_t argument cannot leave the 256 rows, so no range check is needed. The pointer refers
// to the constant table and must not be freed.
const mon_opcode_info_t *opcode_info(uint8_t opcode)
{
    return &opcodes[opcode].info;
}

// Looks through documented and undocumented rows alike, ignoring case.
bool has_mode(const char *mnemonic, int mode)
{
    for (const row_t &r : opcodes) {
        if (r.info.addr_mode == mode && strcasecmp(r.info.mnemonic, mnemonic) == 0) {
            return true;
        }
    }
    return false;
}

// The absolute form that a two-digit address falls back to.
int absolute_of(int zp_mode)
{
    // Modes without a zero page form give -1, which equals no row's mode, so the caller's
    // comparison simply fails for them.
    switch (zp_mode) {
    case ZP: return ABS;
    case ZPX: return ABX;
    case ZPY: return ABY;
    default: return -1;
    }
}

// Returns the instruction's length, or -1 after a message. All checks come before the first write,
// so a rejected line leaves memory and the current address as they were.
int assemble(const char *mnemonic, unsigned int operand)
{
    // The operand packs the value in bits 0-15 and the mode as written in bits 16-23. For example,
    // mode ZP with value $12 arrives as (ZP << 16) | $0012.
    const int written = static_cast<int>((operand >> 16) & 0xFF);
    unsigned int value = operand & 0xFFFF;
    if (operand & ASM_OPERAND_TOO_LARGE) {
        mon_out("Immediate argument too large.\n");
        return -1;
    }
    const unsigned int at = mon_state.asm_addr;
    const MEMSPACE mem = static_cast<MEMSPACE>(mon_addr_space(at));
    const unsigned int loc = mon_addr_loc(at);

    // Exact modes first, then the looser readings; within each, the
    // documented opcode before an undocumented one of the same name.
    int found = -1;
    // The four passes are exact documented, exact undocumented, loose documented and loose
    // undocumented. "SBC #1" therefore gives $E9 in pass 0 and never gets to the undocumented $EB.
    // Within a pass the lowest opcode wins, so a zero page NOP becomes $04.
    for (int pass = 0; pass < 4 && found < 0; pass++) {
        const bool loose = pass >= 2;
        const bool documented = (pass % 2) == 0;
        for (int op = 0; op < 256 && found < 0; op++) {
            const row_t &r = opcodes[op];
            if (r.documented != documented || strcasecmp(r.info.mnemonic, mnemonic) != 0) {
                continue;
            }
            const int mode = r.info.addr_mode;
            bool match;
            if (!loose) {
                // Two spellings count as exact besides the mode itself. "ASL" with no operand
                // means the accumulator form $0A, and a branch target is typed as a plain address,
                // which arrives as ZP or ABS depending on its size.
                match = mode == written || (written == IMP && mode == ACC) ||
                        (mode == REL && (written == ZP || written == ABS));
            } else {
                // A short address may stand for an absolute one where the instruction has no zero
                // page form: "JMP $12" finds $4C and is stored as 4C 12 00. "ADC A" has no
                // accumulator row and falls through to ADC zero page, $65.
                match = (written == ACC && mode == ZP) ||
                        (absolute_of(written) == mode && !has_mode(mnemonic, written));
            }
            if (match) {
                found = op;
            }
        }
    }
    if (found < 0) {
        mon_out("Instruction not valid.\n");
        return -1;
    }
    const int mode = opcodes[found].info.addr_mode;
    // "ROL A" does not come here, since its accumulator row already matched in pass 0.
    if (written == ACC && mode == ZP) {
        value = 0x0A;   // "a" where an address belongs is the number $0A
    }
    if (mode == REL) {
        // The distance is measured from the opcode byte and first folded around the 64K address
        // space. A branch at $FFF0 to $0005 gives -65515, which becomes 21.
        int offset = static_cast<int>(value) - static_cast<int>(loc);
        if (offset > 0x8000) {
            offset -= 0x10000;
        } else if (offset < -0x8000) {
            offset += 0x10000;
        }
        // The CPU counts from the byte after the two-byte branch, so -126 to 129 here corresponds
        // to the signed byte range -128 to 127.
        if (offset < -126 || offset > 129) {
            mon_out("Branch offset too large.\n");
            return -1;
        }
        // A branch to itself has offset 0 and stores $FE; the distance 21 from above stores $13.
        value = static_cast<unsigned int>(offset - 2) & 0xFF;
    }
    const unsigned int len = addr_mode_size(static_cast<unsigned int>(mode));
    mon_set_mem_val(mem, loc, static_cast<uint8_t>(found));
    // Operand bytes go low byte first, and their addresses wrap from $FFFF to $0000 within the
    // same memory space.
    if (len >= 2) {
        mon_set_mem_val(mem, (loc + 1) & 0xFFFF, static_cast<uint8_t>(value & 0xFF));
    }
    if (len == 3) {
        mon_set_mem_val(mem, (loc + 2) & 0xFFFF, static_cast<uint8_t>(value >> 8));
    }
    // The assembly address and the space's dot address advance together, so the next line
    // assembles directly behind this one.
    mon_state.asm_addr = mon_addr_add(at, static_cast<int>(len));
    mon_state.dot_addr[mem] = mon_state.asm_addr;
    return static_cast<int>(len);
}

} // namespace

// Where the disassembler finds its table (the CPU type of the space).
static const mon_cpu_type_t *cpu_of(MEMSPACE mem)
{
    // Static storage starts zeroed, so a null opcode_info means the fallback has not been set up
    // yet; the 6502 setup runs on first need. It serves spaces that are out of range or have no
    // CPU with an opcode table.
    static mon_cpu_type_t fallback;
    if (mem >= 0 && mem < NUM_MEMSPACES && mon_state.cpu[mem] != nullptr &&
        mon_state.cpu[mem]->opcode_info != nullptr) {
        return mon_state.cpu[mem];
    }
    if (fallback.opcode_info == nullptr) {
        mon_init_cpu_type_6502(&fallback);
    }
    return &fallback;
}

// Returns the bytes, mnemonic and operand without the address prefix. The length is stored on both
// paths: 1 for an invalid length, so that a caller stepping through memory still moves on.
std::string mon_disassemble_text(MEMSPACE mem, unsigned int loc, unsigned int *length)
{
    const mon_cpu_type_t *cpu = cpu_of(mem);
    uint8_t b[3];
    for (unsigned int i = 0; i < 3; i++) {
        // All three bytes are fetched before the length is known, so even a one-byte instruction
        // reads the two addresses behind it.
        b[i] = mon_get_mem_val(mem, (loc + i) & 0xFFFF);
    }
    const mon_opcode_info_t *info = cpu->opcode_info(b[0]);
    const unsigned int len = cpu->addr_mode_size(static_cast<unsigned int>(info->addr_mode));
    char bytes[32];
    // Each form pads the byte column to 11 characters, so the mnemonics line up whatever the
    // length.
    switch (len) {
    case 1: snprintf(bytes, sizeof(bytes), "%02X         ", b[0]); break;
    case 2: snprintf(bytes, sizeof(bytes), "%02X %02X      ", b[0], b[1]); break;
    case 3: snprintf(bytes, sizeof(bytes), "%02X %02X %02X   ", b[0], b[1], b[2]); break;
    default:
        mon_out("Invalid opcode length: %u\n", len);
        *length = 1;
        return {};
    }
    *length = len;
    const unsigned int lo = b[1];
    const unsigned int word = b[1] | (b[2] << 8);
    const bool dec = mon_state.radix == MON_RADIX_DEC;
    char op[32] = "";
    switch (info->addr_mode) {
    case IMP: break;
    case ACC: snprintf(op, sizeof(op), " A"); break;
    case IMM: snprintf(op, sizeof(op), dec ? " #%3u" : " #$%02X", lo); break;
    case ZP: snprintf(op, sizeof(op), dec ? " %3u" : " $%02X", lo); break;
    case ZPX: snprintf(op, sizeof(op), dec ? " %3u,X" : " $%02X,X", lo); break;
    case ZPY: snprintf(op, sizeof(op), dec ? " %3u,Y" : " $%02X,Y", lo); break;
    case ABS: snprintf(op, sizeof(op), dec ? " %5u" : " $%04X", word); break;
    case ABX: snprintf(op, sizeof(op), dec ? " %5u,X" : " $%04X,X", word); break;
    case ABY: snprintf(op, sizeof(op), dec ? " %5u,Y" : " $%04X,Y", word); break;
    case IND: snprintf(op, sizeof(op), dec ? " (%5u)" : " ($%04X)", word); break;
    case IZX: snprintf(op, sizeof(op), dec ? " (%3u,X)" : " ($%02X,X)", lo); break;
    case IZY: snprintf(op, sizeof(op), dec ? " (%3u),Y" : " ($%02X),Y", lo); break;
    case REL: {
        // The operand is sign-extended before it is added: $FE at $1000 gives $1000 + 2 - 2 =
        // $1000. The mask undoes the wrap that assemble allows for.
        const unsigned int target = (loc + 2 + static_cast<unsigned int>(static_cast<int8_t>(lo))) & 0xFFFF;
        snprintf(op, sizeof(op), dec ? " %5u" : " $%04X", target);
        break;
    }
    default: break;
    }
    // A label known for the operand's address stands in its place.
    const char *label = nullptr;
    // Only operands that name an address get a form. Immediate values stay numbers even if a label
    // has the same value.
    const char *form = nullptr;
    switch (info->addr_mode) {
    case ZP: case ABS: form = " %s"; break;
    case ZPX: case ABX: form = " %s,X"; break;
    case ZPY: case ABY: form = " %s,Y"; break;
    case IND: form = " (%s)"; break;
    case IZX: form = " (%s,X)"; break;
    case IZY: form = " (%s),Y"; break;
    case REL: form = " %s"; break;
    default: break;
    }
    if (form != nullptr) {
        // For indexed and indirect modes the lookup uses the address in the instruction, not the
        // effective address it would lead to.
        const unsigned int target = info->addr_mode == REL
                                        ? (loc + 2 + static_cast<unsigned int>(static_cast<int8_t>(lo))) & 0xFFFF
                                        : (len == 2 ? lo : word);
        label = mon_label_name(mem, target);
    }
    if (label != nullptr) {
        std::string named = form;
        // The label is inserted as text rather than passed through a format call, so a percent
        // sign in it does no harm. Each form holds one "%s", so the find succeeds.
        named.replace(named.find("%s"), 2, label);
        return std::string(bytes) + info->mnemonic + named;
    }
    return std::string(bytes) + info->mnemonic + op;
}

// Prints one instruction, preceded by a line of its own when a label names the address, and
// returns the length so that the caller can step to the next one.
unsigned int mon_disassemble_line(MEMSPACE mem, unsigned int loc)
{
    unsigned int len = 1;
    const std::string text = mon_disassemble_text(mem, loc, &len);
    if (const char *label = mon_label_name(mem, loc)) {
        mon_out(".%s:%04x   %s:\n", mon_memspace_prefix[mem], loc & 0xFFFF, label);
    }
    mon_out(".%s:%04x   %s\n", mon_memspace_prefix[mem], loc & 0xFFFF, text.c_str());
    return len;
}

void mon_disassemble_lines(unsigned int start, unsigned int end)
{
    // This has to be noted before the range evaluation, which gets a pointer to end and may fill
    // it in.
    const bool open_end = !mon_addr_present(end);
    const long len = mon_evaluate_address_range(&start, &end, false, 1);
    const MEMSPACE mem = static_cast<MEMSPACE>(mon_addr_space(start));
    if (len < 0) {
        mon_out("Invalid address range\n");
        return;
    }
    if (len == 0 || !mon_memspace_usable(mem)) {
        return;
    }
    // The flag is raised for the listing and then put back, because this can run with or without
    // an open session.
    const int was_inside = mon_state.inside;
    mon_state.inside = 1;
    unsigned int loc = mon_addr_loc(start);
    long left = open_end ? -1 : len;
    for (int lines = 0; !mon_abort_requested(); lines++) {
        // Without an end address the listing stops after a fixed number of lines, otherwise when
        // the byte count is used up. With 4 bytes and instructions of 3 and 2 bytes, left goes 4,
        // 1, -1: the last instruction is printed whole although it crosses the end.
        if (open_end ? lines >= MON_DISASSEMBLE_LINES : left <= 0) {
            break;
        }
        const unsigned int n = mon_disassemble_line(mem, loc);
        loc = (loc + n) & 0xFFFF;
        left -= n;
    }
    mon_state.inside = was_inside;
    // The dot address lands on the first instruction not yet shown, also after an abort, so a
    // following listing can continue from it.
    mon_state.dot_addr[mem] = mon_new_addr(mem, loc);
}

void mon_init_cpu_type_6502_asm(mon_cpu_type_t *cpu_type)
{
    // Sets only these three pointers; the record's other members are left to the caller.
    cpu_type->addr_mode_size = addr_mode_size;
    cpu_type->opcode_info = opcode_info;
    cpu_type->assemble = assemble;
}
