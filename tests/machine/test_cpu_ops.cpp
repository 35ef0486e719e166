// Instruction results: flags, decimal mode and the undocumented opcodes, as
// the NMOS 6510 computes them, one table row per case.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/test_cpu_flat.h"

namespace {

struct mem_t {
    uint16_t addr;
    uint8_t value;
};

struct op_case_t {
    const char *name;
    std::vector<uint8_t> code;    // at $1000; one instruction is run
    uint8_t a, x, y, status;      // before (status as the full byte)
    std::vector<mem_t> mem;       // before
    uint8_t ea, ex, ey, estatus;  // after
    std::vector<mem_t> emem;      // after
};

// Status bits: N $80, V $40, bit 5 $20, B $10, D $08, I $04, Z $02, C $01.
const op_case_t op_cases[] = {
    // Binary ADC / SBC.
    {"ADC overflow to negative", {0x69, 0x50}, 0x50, 0, 0, 0x20, {}, 0xA0, 0, 0, 0xE0, {}},
    {"ADC carry out and zero", {0x69, 0x01}, 0xFF, 0, 0, 0x20, {}, 0x00, 0, 0, 0x23, {}},
    {"ADC negative + negative overflow", {0x69, 0xFF}, 0x80, 0, 0, 0x20, {}, 0x7F, 0, 0, 0x61, {}},
    {"ADC with carry in", {0x69, 0x10}, 0x01, 0, 0, 0x21, {}, 0x12, 0, 0, 0x20, {}},
    {"SBC borrow and overflow", {0xE9, 0xB0}, 0x50, 0, 0, 0x21, {}, 0xA0, 0, 0, 0xE0, {}},
    {"SBC equal gives zero, no borrow", {0xE9, 0x42}, 0x42, 0, 0, 0x21, {}, 0x00, 0, 0, 0x23, {}},
    {"USBC is SBC immediate", {0xEB, 0x01}, 0x10, 0, 0, 0x21, {}, 0x0F, 0, 0, 0x21, {}},

    // Decimal ADC: Z from the binary sum, N and V before the high correction.
    {"ADC dec 99+01", {0x69, 0x01}, 0x99, 0, 0, 0x28, {}, 0x00, 0, 0, 0xA9, {}},
    {"ADC dec 79+00+C", {0x69, 0x00}, 0x79, 0, 0, 0x29, {}, 0x80, 0, 0, 0xE8, {}},
    {"ADC dec 99+99", {0x69, 0x99}, 0x99, 0, 0, 0x28, {}, 0x98, 0, 0, 0x69, {}},
    {"ADC dec 12+34", {0x69, 0x34}, 0x12, 0, 0, 0x28, {}, 0x46, 0, 0, 0x28, {}},
    {"ADC dec invalid 0F+01", {0x69, 0x01}, 0x0F, 0, 0, 0x28, {}, 0x16, 0, 0, 0x28, {}},
    {"ADC dec 50+50 sets N and V", {0x69, 0x50}, 0x50, 0, 0, 0x28, {}, 0x00, 0, 0, 0xE9, {}},
    // Decimal SBC: flags from the binary difference.
    {"SBC dec 00-01", {0xE9, 0x01}, 0x00, 0, 0, 0x29, {}, 0x99, 0, 0, 0xA8, {}},
    {"SBC dec 10-01", {0xE9, 0x01}, 0x10, 0, 0, 0x29, {}, 0x09, 0, 0, 0x29, {}},
    {"SBC dec 50-05-borrow", {0xE9, 0x05}, 0x50, 0, 0, 0x28, {}, 0x44, 0, 0, 0x29, {}},
    {"SBC dec 46-12", {0xE9, 0x12}, 0x46, 0, 0, 0x29, {}, 0x34, 0, 0, 0x29, {}},

    // Compare and BIT.
    {"CMP less", {0xC9, 0x41}, 0x40, 0, 0, 0x20, {}, 0x40, 0, 0, 0xA0, {}},
    {"CMP equal", {0xC9, 0x40}, 0x40, 0, 0, 0x20, {}, 0x40, 0, 0, 0x23, {}},
    {"CPX greater", {0xE0, 0x10}, 0, 0x20, 0, 0x20, {}, 0, 0x20, 0, 0x21, {}},
    {"BIT copies N and V, Z from AND", {0x24, 0x10}, 0x00, 0, 0, 0x20, {{0x10, 0xC0}}, 0x00, 0, 0, 0xE2, {}},
    {"BIT leaves C", {0x2C, 0x00, 0x20}, 0x01, 0, 0, 0x21, {{0x2000, 0x01}}, 0x01, 0, 0, 0x21, {}},

    // Shifts and increments on memory and A.
    {"ASL A carry out", {0x0A}, 0x81, 0, 0, 0x20, {}, 0x02, 0, 0, 0x21, {}},
    {"ROR A carry in", {0x6A}, 0x02, 0, 0, 0x21, {}, 0x81, 0, 0, 0xA0, {}},
    {"LSR zp", {0x46, 0x10}, 0, 0, 0, 0x20, {{0x10, 0x01}}, 0, 0, 0, 0x23, {{0x10, 0x00}}},
    {"ROL abs", {0x2E, 0x00, 0x20}, 0, 0, 0, 0x21, {{0x2000, 0x80}}, 0, 0, 0, 0x21, {{0x2000, 0x01}}},
    {"INC wraps to zero", {0xE6, 0x10}, 0, 0, 0, 0x20, {{0x10, 0xFF}}, 0, 0, 0, 0x22, {{0x10, 0x00}}},
    {"DEC zp,X wraps to $FF", {0xD6, 0xF0}, 0, 0x20, 0, 0x20, {{0x10, 0x00}}, 0, 0x20, 0, 0xA0, {{0x10, 0xFF}}},
    {"INX wraps", {0xE8}, 0, 0xFF, 0, 0x20, {}, 0, 0x00, 0, 0x22, {}},
    {"TXS sets no flags", {0x9A}, 0, 0x00, 0, 0x20, {}, 0, 0x00, 0, 0x20, {}},

    // Undocumented read-modify-write combinations.
    {"SLO", {0x07, 0x10}, 0x10, 0, 0, 0x20, {{0x10, 0x81}}, 0x12, 0, 0, 0x21, {{0x10, 0x02}}},
    {"RLA", {0x27, 0x10}, 0xFF, 0, 0, 0x21, {{0x10, 0x80}}, 0x01, 0, 0, 0x21, {{0x10, 0x01}}},
    {"SRE", {0x47, 0x10}, 0xFF, 0, 0, 0x20, {{0x10, 0x03}}, 0xFE, 0, 0, 0xA1, {{0x10, 0x01}}},
    {"RRA binary", {0x67, 0x10}, 0x01, 0, 0, 0x21, {{0x10, 0x02}}, 0x82, 0, 0, 0xA0, {{0x10, 0x81}}},
    {"RRA decimal", {0x67, 0x10}, 0x09, 0, 0, 0x28, {{0x10, 0x02}}, 0x10, 0, 0, 0x28, {{0x10, 0x01}}},
    {"DCP", {0xC7, 0x10}, 0x40, 0, 0, 0x20, {{0x10, 0x41}}, 0x40, 0, 0, 0x23, {{0x10, 0x40}}},
    {"DCP zp,X", {0xD7, 0x00}, 0x40, 0x10, 0, 0x20, {{0x10, 0x00}}, 0x40, 0x10, 0, 0x20, {{0x10, 0xFF}}},
    {"ISB", {0xE7, 0x10}, 0x20, 0, 0, 0x21, {{0x10, 0x0F}}, 0x10, 0, 0, 0x21, {{0x10, 0x10}}},
    {"ISB decimal", {0xE7, 0x10}, 0x20, 0, 0, 0x29, {{0x10, 0x00}}, 0x19, 0, 0, 0x29, {{0x10, 0x01}}},

    // Undocumented loads and stores.
    {"LAX zp", {0xA7, 0x10}, 0, 0, 0, 0x20, {{0x10, 0x80}}, 0x80, 0x80, 0, 0xA0, {}},
    {"SAX abs", {0x8F, 0x00, 0x20}, 0xF0, 0x3C, 0, 0x20, {}, 0xF0, 0x3C, 0, 0x20, {{0x2000, 0x30}}},
    {"SAX zp,Y", {0x97, 0xF8}, 0xF0, 0x3C, 0x10, 0x20, {}, 0xF0, 0x3C, 0x10, 0x20, {{0x08, 0x30}}},

    // Undocumented immediates.
    {"ANC sets C from bit 7", {0x0B, 0x80}, 0xFF, 0, 0, 0x20, {}, 0x80, 0, 0, 0xA1, {}},
    {"ANC second opcode", {0x2B, 0x7F}, 0xFF, 0, 0, 0x21, {}, 0x7F, 0, 0, 0x20, {}},
    {"ASR", {0x4B, 0xFF}, 0x03, 0, 0, 0x20, {}, 0x01, 0, 0, 0x21, {}},
    {"ARR #$FF binary", {0x6B, 0xFF}, 0xFF, 0, 0, 0x21, {}, 0xFF, 0, 0, 0xA1, {}},
    {"ARR binary V from bits 6 and 5", {0x6B, 0x80}, 0xFF, 0, 0, 0x20, {}, 0x40, 0, 0, 0x61, {}},
    {"ARR decimal", {0x6B, 0xFF}, 0xFF, 0, 0, 0x28, {}, 0xD5, 0, 0, 0x29, {}},
    {"ARR decimal N from old carry", {0x6B, 0x01}, 0x01, 0, 0, 0x29, {}, 0x80, 0, 0, 0xA8, {}},
    {"ANE", {0x8B, 0xFF}, 0x00, 0xFF, 0, 0x20, {}, 0xEE, 0xFF, 0, 0xA0, {}},
    {"LXA #$FF with A 0", {0xAB, 0xFF}, 0x00, 0x00, 0, 0x20, {}, 0xEE, 0xEE, 0, 0xA0, {}},
    {"SBX no borrow", {0xCB, 0x10}, 0xF0, 0x3F, 0, 0x28, {}, 0xF0, 0x20, 0, 0x29, {}},
    {"SBX borrow", {0xCB, 0x40}, 0xF0, 0x3F, 0, 0x21, {}, 0xF0, 0xF0, 0, 0xA0, {}},
};

TEST(CpuOps, ResultTable)
{
    for (const auto &c : op_cases) {
        cpu_flat_t *m = cpu_flat_new();
        for (size_t i = 0; i < c.code.size(); i++) {
            m->ram[0x1000 + i] = c.code[i];
        }
        for (const auto &w : c.mem) {
            m->ram[w.addr] = w.value;
        }
        m->regs.pc = 0x1000;
        m->regs.a = c.a;
        m->regs.x = c.x;
        m->regs.y = c.y;
        m->regs.sp = 0xF0;
        maincpu_regs_set_status(&m->regs, c.status);
        cpu_flat_step(m, 1);
        EXPECT_EQ(m->regs.a, c.ea) << c.name;
        EXPECT_EQ(m->regs.x, c.ex) << c.name;
        EXPECT_EQ(m->regs.y, c.ey) << c.name;
        EXPECT_EQ(maincpu_regs_get_status(&m->regs), c.estatus) << c.name;
        EXPECT_EQ(m->regs.pc, 0x1000 + c.code.size()) << c.name;
        for (const auto &w : c.emem) {
            EXPECT_EQ(m->ram[w.addr], w.value) << c.name << " at " << std::hex << w.addr;
        }
        cpu_flat_free(m);
    }
}

TEST(CpuOps, Las)
{
    cpu_flat_t *m = cpu_flat_new();
    // LAS $2000,Y: A = X = SP = value AND SP.
    m->ram[0x1000] = 0xBB;
    m->ram[0x1001] = 0x00;
    m->ram[0x1002] = 0x20;
    m->ram[0x2005] = 0xF0;
    m->regs = {0x1000, 0, 0, 5, 0x3F, 0x20, 0, 1};
    cpu_flat_step(m, 1);
    EXPECT_EQ(m->regs.a, 0x30);
    EXPECT_EQ(m->regs.x, 0x30);
    EXPECT_EQ(m->regs.sp, 0x30);
    cpu_flat_free(m);
}

TEST(CpuOps, StackStatusBits)
{
    // PHP and BRK push B and bit 5 set; an IRQ pushes B clear (see the
    // interrupt tests). After BRK the B bit stays in p.
    cpu_flat_t *m = cpu_flat_new();
    const uint8_t prog[] = {0x08, 0x00, 0xEA};   // PHP; BRK
    std::memcpy(m->ram + 0x1000, prog, sizeof prog);
    m->ram[0xFFFE] = 0x00;
    m->ram[0xFFFF] = 0x30;
    m->regs = {0x1000, 0, 0, 0, 0xFF, 0x00, 0x00, 1};   // all flags clear
    cpu_flat_step(m, 1);
    EXPECT_EQ(m->ram[0x1FF], 0x30);
    EXPECT_EQ(m->regs.sp, 0xFE);
    cpu_flat_step(m, 1);
    EXPECT_EQ(m->regs.pc, 0x3000u);
    EXPECT_EQ(m->ram[0x1FE], 0x10);   // return address $1003 (BRK skips a byte)
    EXPECT_EQ(m->ram[0x1FD], 0x03);
    EXPECT_EQ(m->ram[0x1FC], 0x30);
    EXPECT_EQ(m->regs.p & (P_BREAK | P_INTERRUPT), P_BREAK | P_INTERRUPT);
    EXPECT_EQ(m->regs.sp, 0xFB);
    cpu_flat_free(m);
}

TEST(CpuOps, PullStatusAndReturnFromInterrupt)
{
    struct {
        const char *name;
        uint8_t opcode;
        uint8_t pulled;
        uint8_t expect;    // composed status afterwards
    } cases[] = {
        // p keeps bits 4 and 5 as pulled; N and Z come from their own parts.
        {"PLP all set", 0x28, 0xFF, 0xFF},
        {"PLP all clear", 0x28, 0x00, 0x00},
        {"RTI all set", 0x40, 0xFF, 0xFF},
        {"RTI Z and C", 0x40, 0x03, 0x03},
    };
    for (const auto &c : cases) {
        cpu_flat_t *m = cpu_flat_new();
        m->ram[0x1000] = c.opcode;
        m->ram[0x1F1] = c.pulled;
        m->ram[0x1F2] = 0x00;
        m->ram[0x1F3] = 0x20;
        m->regs = {0x1000, 0, 0, 0, 0xF0, 0x20, 0, 1};
        cpu_flat_step(m, 1);
        EXPECT_EQ(maincpu_regs_get_status(&m->regs), c.expect) << c.name;
        cpu_flat_free(m);
    }
}

// Random memory run as code: the fast-fetch path and the handler path must
// give the same machine state and the same data accesses at the same clocks.
TEST(CpuOps, FastAndTraceModesAgreeOnRandomPrograms)
{
    uint32_t seed = 99;
    auto rnd = [&] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0xFF;
    };
    for (int round = 0; round < 40; round++) {
        cpu_flat_t *a = cpu_flat_new();
        for (int i = 0; i < 0x10000; i++) {
            a->ram[i] = static_cast<uint8_t>(rnd());
        }
        // Keep the program away from the stack page and vectors; JAMs just stay.
        a->ram[0xFFFC] = 0x00;
        a->ram[0xFFFD] = 0x40;
        a->regs = {0x4000, 1, 2, 3, 0xFF, 0x20, 0, 1};
        cpu_flat_t *b = cpu_flat_new();
        std::memcpy(b->ram, a->ram, sizeof a->ram);
        b->regs = a->regs;
        a->fast_fetch = true;
        a->trace = true;
        b->trace = true;
        cpu_flat_step(a, 2000);
        cpu_flat_step(b, 2000);
        const std::vector<cpu_flat_access_t> &data_b = b->accesses;
        EXPECT_EQ(a->clk, b->clk) << round;
        EXPECT_EQ(a->regs.pc, b->regs.pc) << round;
        EXPECT_EQ(a->regs.a, b->regs.a) << round;
        EXPECT_EQ(a->regs.sp, b->regs.sp) << round;
        EXPECT_EQ(maincpu_regs_get_status(&a->regs), maincpu_regs_get_status(&b->regs)) << round;
        EXPECT_EQ(0, std::memcmp(a->ram, b->ram, sizeof a->ram)) << round;
        // Every data access of the fast run also appears, at the same clock,
        // in the trace run (which adds the fetches).
        size_t j = 0;
        for (const auto &x : a->accesses) {
            while (j < data_b.size() && !(data_b[j].clk == x.clk && data_b[j].addr == x.addr && data_b[j].kind == x.kind)) {
                j++;
            }
            ASSERT_LT(j, data_b.size()) << "round " << round << " access at " << x.clk;
            j++;
        }
        cpu_flat_free(a);
        cpu_flat_free(b);
    }
}

}  // namespace
