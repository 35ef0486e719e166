// The "MAINCPU" snapshot module: field layout, round trip, modules without
// the line data, and hostile or short modules that must change nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/archdep.h"
#include "core/snapshot.h"
#include "machine/maincpu.h"

namespace {

// Gives each test a temporary snapshot file of its own and a freshly allocated interrupt status
// with two registered sources, so that the module code can run without a whole machine. A test
// either saves the globals filled by set_state() with the real writer, or lays down a module field
// by field through write_module(), and then loads it with read_back() or reads the raw fields. The
// clock, registers and last opcode are globals that the fixture does not restore, so a test has to
// set whatever it later compares.
class MainCpuSnapshot : public testing::Test {
protected:
    void SetUp() override
    {
        std::string templ = std::string(testing::TempDir()) + "/telk_cpusnapXXXXXX";
        // mkstemp() replaces the X's in place, so it needs a writable, NUL-terminated copy of the
        // template.
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back('\0');
        int fd = mkstemp(buf.data());
        ASSERT_GE(fd, 0);
        // Only the unique name is wanted; the snapshot functions open the file by path themselves.
        close(fd);
        file = buf.data();

        maincpu_int_status_alloc();
        maincpu_int_status_init();
        // Sources can only be added once the status is allocated and set up. Their number matters
        // too: a module that claims three IRQ lines must be refused because just two are
        // registered here.
        src_a = interrupt_status_add_source(maincpu_int_status, "CIA1");
        src_b = interrupt_status_add_source(maincpu_int_status, "CIA2");
    }
    void TearDown() override
    {
        maincpu_int_status_free();
        unlink(file.c_str());
        archdep_shutdown();
    }

    // A machine state after a BRK: B in p, an IRQ held by one source.
    void set_state()
    {
        maincpu_clk = 0x12345678;
        // The order is PC, A, X, Y, SP, P, then the separate N and Z parts. N is taken from bit 7
        // of its part, and a Z part other than 0 means the Z flag is clear.
        maincpu_regs = {0xE5D1, 0x11, 0x22, 0x33, 0xF9, P_BREAK | P_INTERRUPT | P_UNUSED | P_CARRY, 0x80, 1};
        last_opcode_info = 0x100 | 0xD0;
        interrupt_status_t *cs = maincpu_int_status;
        interrupt_set_irq(cs, src_a, 1, 0x12345600);
        cs->nmi_clk = 0x1111;
        cs->num_last_stolen_cycles = 43;
        cs->last_stolen_cycles_clk = 0x12345000;
        // A request bit rather than an interrupt line: it is written to the file with the others,
        // but loading must not bring it back.
        cs->global_pending_int |= IK_MONITOR;
    }

    // Returns 0 only if the fields were written and both the module and the snapshot closed
    // without error. The snapshot is closed even when the module could not be created.
    int write_module(const std::function<int(snapshot_module_t *)> &fields)
    {
        snapshot_t *s = snapshot_create(file.c_str(), 1, 0, "C64");
        if (s == nullptr) {
            return -1;
        }
        // The version is 1.1 even for modules written without the line data, so the reader has to
        // notice from the module's length that the lines are absent.
        snapshot_module_t *m = snapshot_module_create(s, "MAINCPU", 1, 1);
        int rc = (m != nullptr && fields(m) == 0) ? 0 : -1;
        if (m != nullptr && snapshot_module_close(m) < 0) {
            rc = -1;
        }
        if (snapshot_close(s) < 0) {
            rc = -1;
        }
        return rc;
    }

    int read_back()
    {
        uint8_t major, minor;
        snapshot_t *s = snapshot_open(file.c_str(), &major, &minor, "C64");
        if (s == nullptr) {
            // Differs from the reader's -1, so a file that cannot be opened is not mistaken for a
            // rejected module.
            return -2;
        }
        int rc = maincpu_snapshot_read_module(s);
        snapshot_close(s);
        return rc;
    }

    std::string file;
    int src_a = -1, src_b = -1;
};

// Reads the fields one by one instead of through the module's reader; a writer and reader that
// swapped the same two fields would still pass a round trip.
TEST_F(MainCpuSnapshot, FieldsInOrder)
{
    set_state();
    snapshot_t *s = snapshot_create(file.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(maincpu_snapshot_write_module(s), 0);
    ASSERT_EQ(snapshot_close(s), 0);

    uint8_t major, minor;
    s = snapshot_open(file.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    snapshot_module_t *m = snapshot_module_open(s, "MAINCPU", &major, &minor);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 1);
    uint32_t dw;
    uint8_t b;
    uint16_t w;
    auto dword = [&] { EXPECT_EQ(snapshot_module_read_dword(m, &dw), 0); return dw; };
    auto byte = [&] { EXPECT_EQ(snapshot_module_read_byte(m, &b), 0); return b; };
    EXPECT_EQ(dword(), 0x12345678u);
    EXPECT_EQ(byte(), 0x11);
    EXPECT_EQ(byte(), 0x22);
    EXPECT_EQ(byte(), 0x33);
    EXPECT_EQ(byte(), 0xF9);
    EXPECT_EQ(snapshot_module_read_word(m, &w), 0);
    EXPECT_EQ(w, 0xE5D1);
    // The flags are composed into one byte, here 0xB5, although N and Z are held apart from P in
    // memory.
    EXPECT_EQ(byte(), 0x80 | P_BREAK | P_INTERRUPT | P_UNUSED | P_CARRY);   // N set, Z clear
    EXPECT_EQ(dword(), 0x1D0u);
    EXPECT_EQ(dword(), 0x12345600u);   // IRQ clock
    EXPECT_EQ(dword(), 0x1111u);       // NMI clock
    EXPECT_EQ(dword(), 43u);
    EXPECT_EQ(dword(), 0x12345000u);
    EXPECT_EQ(dword(), 1u);            // IRQ line count
    EXPECT_EQ(dword(), 0u);            // NMI line count
    EXPECT_EQ(dword(), IK_IRQ | IK_IRQPEND | IK_MONITOR);
    // A failing read proves that the module ends here, so an added field shows up as well as a
    // missing one.
    EXPECT_LT(snapshot_module_read_byte(m, &b), 0);   // nothing more
    snapshot_module_close(m);
    snapshot_close(s);
}

TEST_F(MainCpuSnapshot, RoundTripKeepsLiveRequestBits)
{
    set_state();
    snapshot_t *s = snapshot_create(file.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(maincpu_snapshot_write_module(s), 0);
    ASSERT_EQ(snapshot_close(s), 0);
    maincpu_regs_t saved = maincpu_regs;

    // Change everything; a trap request is pending while the snapshot loads.
    maincpu_clk = 5;
    maincpu_regs = {};
    last_opcode_info = 0;
    interrupt_status_reset(maincpu_int_status);
    // One bit of each kind: the NMI bit is stale interrupt state that the file must replace, while
    // the trap request belongs to the running program and must survive.
    maincpu_int_status->global_pending_int = IK_TRAP | IK_NMI;
    // The flag has no field in the module, so the load itself has to clear it.
    maincpu_rmw_flag = 1;

    ASSERT_EQ(read_back(), 0);
    EXPECT_EQ(maincpu_clk, 0x12345678u);
    EXPECT_EQ(maincpu_regs.pc, saved.pc);
    EXPECT_EQ(maincpu_regs.a, saved.a);
    EXPECT_EQ(maincpu_regs.sp, saved.sp);
    EXPECT_EQ(maincpu_regs_get_status(&maincpu_regs), maincpu_regs_get_status(&saved));
    EXPECT_EQ(maincpu_regs.p & P_BREAK, P_BREAK);
    EXPECT_EQ(last_opcode_info, 0x1D0u);
    EXPECT_EQ(maincpu_rmw_flag, 0);
    interrupt_status_t *cs = maincpu_int_status;
    EXPECT_EQ(cs->irq_clk, 0x12345600u);
    EXPECT_EQ(cs->nirq, 1);
    EXPECT_EQ(cs->recount, 0);
    // Interrupt bits from the file, request bits as they were.
    EXPECT_EQ(cs->global_pending_int, IK_IRQ | IK_IRQPEND | IK_TRAP);
    // The chips then set their own source bits only.
    interrupt_restore_irq(cs, src_a, 1);
    // The count of 1 came from the file and recount is 0, so restoring the source marks it without
    // counting again; otherwise this would be 2.
    EXPECT_EQ(cs->nirq, 1);
    EXPECT_EQ(cs->pending_int[src_a], IS_IRQ_BIT);
}

// Clock, A, X, Y, SP, PC, status and last opcode, in the order the reader expects.
void write_front(snapshot_module_t *m)
{
    snapshot_module_write_dword(m, 1000);
    snapshot_module_write_byte(m, 1);
    snapshot_module_write_byte(m, 2);
    snapshot_module_write_byte(m, 3);
    snapshot_module_write_byte(m, 0xFF);
    snapshot_module_write_word(m, 0x0801);
    snapshot_module_write_byte(m, 0x20);
    snapshot_module_write_dword(m, 0xEA);
}

// IRQ clock, NMI clock, and the count and clock of the last stolen cycles. A module may validly
// end after these.
void write_clocks(snapshot_module_t *m)
{
    snapshot_module_write_dword(m, 990);
    snapshot_module_write_dword(m, 980);
    snapshot_module_write_dword(m, 0);
    snapshot_module_write_dword(m, 0);
}

TEST_F(MainCpuSnapshot, OlderModuleWithoutLinesLetsTheChipsRecount)
{
    ASSERT_EQ(write_module([](snapshot_module_t *m) {
        write_front(m);
        write_clocks(m);
        return 0;
    }), 0);
    // Stale bits that must go: without line data nothing is pending until the chips report their
    // lines.
    maincpu_int_status->global_pending_int = IK_IRQ | IK_NMI;
    ASSERT_EQ(read_back(), 0);
    interrupt_status_t *cs = maincpu_int_status;
    EXPECT_EQ(cs->recount, 1);
    EXPECT_EQ(cs->nirq, 0);
    EXPECT_EQ(cs->global_pending_int, 0u);
    EXPECT_EQ(cs->irq_clk, 990u);
    EXPECT_EQ(maincpu_regs.pc, 0x0801u);
    // The CIA's restore counts its line and sets the IRQ bit.
    interrupt_restore_irq(cs, src_b, 1);
    EXPECT_EQ(cs->nirq, 1);
    EXPECT_EQ(cs->global_pending_int, IK_IRQ);
}

TEST_F(MainCpuSnapshot, BadModulesChangeNothing)
{
    struct {
        const char *name;
        std::function<void(snapshot_module_t *)> fields;
    } cases[] = {
        {"ends inside the registers", [](snapshot_module_t *m) {
             snapshot_module_write_dword(m, 1000);
             snapshot_module_write_byte(m, 1);
         }},
        {"ends inside the clocks", [](snapshot_module_t *m) {
             // Stops after the IRQ clock, since ending after all four clocks would be accepted as
             // the older layout.
             write_front(m);
             snapshot_module_write_dword(m, 990);
         }},
        {"more IRQ sources than registered", [](snapshot_module_t *m) {
             write_front(m);
             write_clocks(m);
             snapshot_module_write_dword(m, 3);
             snapshot_module_write_dword(m, 0);
             snapshot_module_write_dword(m, IK_IRQ);
         }},
        {"negative NMI count", [](snapshot_module_t *m) {
             write_front(m);
             write_clocks(m);
             snapshot_module_write_dword(m, 0);
             // Reads as -1 when taken as a signed count, so a check against the upper limit alone
             // would let it through.
             snapshot_module_write_dword(m, 0xFFFFFFFFu);
             snapshot_module_write_dword(m, 0);
         }},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(write_module([&](snapshot_module_t *m) {
            c.fields(m);
            return 0;
        }), 0) << c.name;
        // Every case starts from a known state that differs from the module's values, such as
        // clock 0x12345678 against 1000, so a partial load would be noticed.
        set_state();
        maincpu_regs_t regs = maincpu_regs;
        interrupt_status_t before = *maincpu_int_status;
        // Keeps anything the reader prints about the bad module out of the test output.
        testing::internal::CaptureStdout();
        EXPECT_EQ(read_back(), -1) << c.name;
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(maincpu_clk, 0x12345678u) << c.name;
        EXPECT_EQ(maincpu_regs.pc, regs.pc) << c.name;
        EXPECT_EQ(maincpu_regs.a, regs.a) << c.name;
        EXPECT_EQ(maincpu_int_status->irq_clk, before.irq_clk) << c.name;
        EXPECT_EQ(maincpu_int_status->nirq, before.nirq) << c.name;
        EXPECT_EQ(maincpu_int_status->global_pending_int, before.global_pending_int) << c.name;
        EXPECT_EQ(maincpu_int_status->pending_int[src_a], IS_IRQ_BIT) << c.name;
        // Releases the IRQ held by the first source, so that set_state() raises it afresh for the
        // next case.
        interrupt_status_reset(maincpu_int_status);
    }
}

TEST_F(MainCpuSnapshot, MissingModule)
{
    snapshot_t *s = snapshot_create(file.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    snapshot_module_t *m = snapshot_module_create(s, "OTHER", 1, 0);
    ASSERT_NE(m, nullptr);
    snapshot_module_write_byte(m, 0);
    snapshot_module_close(m);
    snapshot_close(s);
    // The snapshot itself is valid and opens, so the -1 comes from the reader not finding its
    // module.
    EXPECT_EQ(read_back(), -1);
}

}  // namespace
