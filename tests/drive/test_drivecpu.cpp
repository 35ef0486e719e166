// A drive's 6502 on a map of our own (RAM, a RAM expansion, our ROM):
// main-to-drive clock conversion, lazy catch-up, stale cycles, the
// byte-ready line on V, the idle trap, JAM, reset and the fetch cells.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "drive/drive.h"
#include "drive/drivecpu.h"
#include "drive/rotation.h"
#include "drive/viacore.h"
#include "core/lib.h"
#include "core/resources.h"
#include "machine/interrupt.h"
#include "machine/alarm.h"
#include "machine/machine.h"
#include "support/in_child.h"

namespace {

std::vector<uint8_t> fixture(const char *name)
{
    std::ifstream f(std::filesystem::path(TELK_FIXTURE_DIR) / name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

uint8_t expansion[0x2000];

uint8_t read_expansion(drive_context_t *, uint16_t addr)
{
    return expansion[addr & 0x1FFF];
}

void store_expansion(drive_context_t *, uint16_t addr, uint8_t value)
{
    expansion[addr & 0x1FFF] = value;
}

uint8_t read_ram2k(drive_context_t *drv, uint16_t addr)
{
    return drv->cpud->drive_ram[addr & 0x7FF];
}

void store_ram2k(drive_context_t *drv, uint16_t addr, uint8_t value)
{
    drv->cpud->drive_ram[addr & 0x7FF] = value;
}

uint8_t read_via(drive_context_t *drv, uint16_t addr)
{
    return via_read(drv->via2, addr);
}

void store_via(drive_context_t *drv, uint16_t addr, uint8_t value)
{
    via_store(drv->via2, addr, value);
}

// 2 KB of RAM mirrored to $1FFF (a VIA at $1C00 when the bench made one),
// an expansion at $8000, ROM at $C000.
void test_map(drive_context_t *drv, int)
{
    drivecpu_memory_t *mem = drv->cpud;
    for (unsigned int mirror = 0; mirror < 0x20; mirror += 0x08) {
        drivemem_set_pages(mem, mirror, mirror + 0x08, read_ram2k, store_ram2k, mem->drive_ram);
    }
    if (drv->via2 != nullptr) {
        drivemem_set_pages(mem, 0x1C, 0x20, read_via, store_via, nullptr);
    }
    drivemem_set_pages(mem, 0x80, 0xA0, read_expansion, store_expansion, expansion);
    drivemem_set_pages(mem, 0xC0, 0x100, drivemem_read_rom, nullptr, drv->drive->rom + 0x4000);
}

struct drive_bench_t {
    uint32_t drive_clk = 0;
    uint32_t main_clk = 0;
    drive_context_t *drv;
    std::vector<uint8_t> track;

    explicit drive_bench_t(uint16_t program, unsigned int main_hz = 985248)
    {
        drive_set_sync_factor(main_hz);
        drv = drivecpu_context_new(0, &drive_clk);
        const std::vector<uint8_t> rom = fixture("drive_cpu.bin");
        EXPECT_EQ(rom.size(), 0x4000u);
        memcpy(drv->drive->rom + 0x4000, rom.data(), rom.size() < 0x4000 ? rom.size() : 0x4000);
        memcpy(drv->drive->rom, drv->drive->rom + 0x4000, 0x4000);
        drv->drive->type = DRIVE_TYPE_1541;
        drv->cpu->mem_init = test_map;
        drivecpu_setup_for_model(drv, DRIVE_TYPE_1541, main_clk);
        drv->cpud->drive_ram[0x7FE] = static_cast<uint8_t>(program);
    }
    ~drive_bench_t()
    {
        via_shutdown(drv->via2);
        drv->via2 = nullptr;
        drivecpu_context_destroy(drv);
    }
    // A VIA at $1C00 on the drive's interrupt line.
    void add_via(void)
    {
        auto *via = static_cast<via_context_t *>(lib_calloc(1, sizeof(via_context_t)));
        via->clk_ptr = &drive_clk;
        via->rmw_flag = &drv->cpu->rmw_flag;
        via->context = drv;
        via->name = lib_strdup("TestVia");
        via->module_name = lib_strdup("TestVia");
        via_context_defaults(via);
        via->irq_kind = 2;
        via->undump_pra = via->undump_prb = via->undump_pcr = via->undump_acr = [](via_context_t *, uint8_t) {};
        via->store_pra = via->store_prb = [](via_context_t *, uint8_t, uint8_t, uint16_t) {};
        via->store_pcr = [](via_context_t *, uint8_t v, uint16_t) { return v; };
        via->store_acr = via->store_sr = via->store_t2l = [](via_context_t *, uint8_t) {};
        via->read_pra = [](via_context_t *, uint16_t) { return uint8_t{0xFF}; };
        via->read_prb = [](via_context_t *) { return uint8_t{0xFF}; };
        via->set_int = [](via_context_t *v, int n, int value, uint32_t clk) {
            interrupt_set_irq(static_cast<drive_context_t *>(v->context)->cpu->int_status, n, value, clk);
        };
        via->restore_int = [](via_context_t *, int, int) {};
        via->set_ca2 = via->set_cb2 = [](via_context_t *, int) {};
        via_init(via, drv->cpu->alarm_context, drv->cpu->int_status, nullptr);
        via_reset(via);
        drv->via2 = via;
        drivecpu_setup_for_model(drv, DRIVE_TYPE_1541, main_clk);
    }
    drive_bench_t(const drive_bench_t &) = delete;
    drive_bench_t &operator=(const drive_bench_t &) = delete;

    void run(uint32_t main_cycles)
    {
        main_clk += main_cycles;
        drivecpu_run(drv, main_clk);
    }
    unsigned int counter(uint16_t at = 0x10) const
    {
        return drv->cpud->drive_ram[at] | (drv->cpud->drive_ram[at + 1] << 8);
    }
    void spin_disk(unsigned int zone)
    {
        track.assign(7692, 0x55);
        drive_t *d = drv->drive;
        d->gcr_track_start_ptr = track.data();
        d->gcr_current_track_size = static_cast<unsigned int>(track.size());
        d->byte_ready_active = BRA_ROTATING;
        rotation_reset(d);
        rotation_speed_zone_set(zone, 0);
    }
};

TEST(DriveClock, ConversionTablesForEachStandardAndSpeed)
{
    struct {
        unsigned int main_hz;
        int mhz;
        uint32_t chunk_cycles;   // drive cycles for 4096 main cycles
    } cases[] = {
        {985248, 1, 4157},    // 4096 x 1,000,000 / 985,248 = 4157.3289
        {985248, 2, 8314},
        {1022730, 1, 4004},   // 4096 x 1,000,000 / 1,022,730 = 4004.98
        {1022730, 2, 8009},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.main_hz);
        drive_bench_t b(0, k.main_hz);
        drivecpu_set_frequency(b.drv, k.mhz);
        EXPECT_EQ(b.drv->cpud->clk_whole[4096], k.chunk_cycles);
        // The part of a drive cycle carried on: a 16.16 factor (66,517 for
        // PAL) would leave 0.3125 here and lose three cycles a second.
        const double exact = 4096.0 * 1000000.0 * k.mhz / k.main_hz;
        EXPECT_NEAR(b.drv->cpud->clk_frac[4096] / 4294967296.0, exact - static_cast<double>(k.chunk_cycles), 1e-5);
        EXPECT_EQ(b.drv->cpud->clk_whole[0], 0u);
        // A second of the computer is a second of the drive, in one go or in pieces.
        const bool pal_1mhz = k.main_hz == 985248 && k.mhz == 1;
        for (uint32_t step : {k.main_hz, 4096u, pal_1mhz ? 7u : 4096u}) {
            drive_bench_t c(0, k.main_hz);
            drivecpu_set_frequency(c.drv, k.mhz);
            const uint32_t start = c.drv->cpu->stop_clk;
            for (uint32_t done = 0; done < k.main_hz; done += step) {
                c.run(step < k.main_hz - done ? step : k.main_hz - done);
            }
            EXPECT_NEAR(static_cast<double>(c.drv->cpu->stop_clk - start), 1000000.0 * k.mhz, 1.0) << step;
            EXPECT_LT(c.drive_clk - c.drv->cpu->stop_clk, 8u);
        }
    }
}

TEST(DriveClock, ARunReachesTheDriveClockItStopsAt)
{
    drive_bench_t b(0);
    b.run(100000);
    const uint32_t expected = static_cast<uint32_t>(100000.0 * 1000000.0 / 985248.0);
    EXPECT_NEAR(static_cast<double>(b.drv->cpu->stop_clk), expected, 1.0);
    EXPECT_GE(b.drive_clk, b.drv->cpu->stop_clk);
    EXPECT_LT(b.drive_clk - b.drv->cpu->stop_clk, 8u);
    // The counting loop takes 8 cycles a round (INC zp 5, BNE 3) most of the time.
    EXPECT_NEAR(static_cast<double>(b.counter()), (b.drive_clk - 20) / 8.0, (b.drive_clk / 8.0) / 256.0 + 4);
    // Nothing to do for a clock already reached.
    const uint32_t at = b.drive_clk;
    drivecpu_run(b.drv, b.main_clk);
    EXPECT_EQ(b.drive_clk, at);
}

TEST(DriveClock, StaleCyclesAreSkippedOnce)
{
    drive_bench_t b(0);
    b.run(1000000);
    ASSERT_GT(b.drive_clk, DRIVECPU_STALE_MIN_CLK);
    const uint32_t before = b.drive_clk;
    b.main_clk += DRIVECPU_STALE_CYCLES + 10;
    drivecpu_run(b.drv, b.main_clk);
    EXPECT_LT(b.drive_clk - before, 16u);   // the gap is not executed
    b.run(1000);
    EXPECT_NEAR(static_cast<double>(b.drive_clk - before), 1015.0, 16.0);
}

TEST(DriveCpu, ByteReadyGivesExactlyOneVPerByte)
{
    // A byte every 32, 30, 28, 26 drive cycles in zones 0-3. Clearing V
    // with ADC instead of CLV must not let BVC take the same byte twice.
    const double cycles_per_byte[4] = {32.0, 30.0, 28.0, 26.0};
    for (unsigned int zone = 0; zone < 4; zone++) {
        for (uint16_t program : {1, 2}) {
            SCOPED_TRACE(testing::Message() << "zone " << zone << " program " << program);
            drive_bench_t b(program);
            b.run(100);   // past the reset, which turns the disk in zone 0
            b.spin_disk(zone);
            const uint32_t from = b.drive_clk;
            const unsigned int counted = b.counter();
            b.run(320000);
            const double bytes = (b.drive_clk - from) / cycles_per_byte[zone];
            EXPECT_NEAR(static_cast<double>(b.counter() - counted), bytes, 2.0);
        }
    }
    // With the motor off no byte comes.
    drive_bench_t off(1);
    off.run(50000);
    EXPECT_EQ(off.counter(), 0u);
}

int alarm_fired_at = -1;
uint32_t alarm_clock_seen;
alarm_t *idle_test_alarm;

void idle_alarm(uint32_t offset, void *data)
{
    auto *drv = static_cast<drive_context_t *>(data);
    alarm_fired_at = static_cast<int>(offset);
    alarm_clock_seen = *drv->clk_ptr;
    alarm_unset(idle_test_alarm);
}

TEST(DriveCpu, IdleTrapJumpsToTheNextEventNeverBackwards)
{
    unsigned int rounds[3] = {0, 0, 0};
    for (int method : {0, 2}) {
        SCOPED_TRACE(method);
        drive_bench_t b(3);
        b.drv->drive->idling_method = method;
        idle_test_alarm = alarm_new(b.drv->cpu->alarm_context, "Test", idle_alarm, b.drv);
        alarm_set(idle_test_alarm, 20000);
        alarm_fired_at = -1;
        uint32_t last = b.drive_clk;
        for (int i = 0; i < 40; i++) {
            b.run(1000);
            EXPECT_GE(b.drive_clk, last);
            last = b.drive_clk;
        }
        // Trap idle lands exactly on the alarm; otherwise it runs at the
        // end of the instruction under way.
        if (method == 2) {
            EXPECT_EQ(alarm_fired_at, 0);
        } else {
            EXPECT_GE(alarm_fired_at, 0);
            EXPECT_LT(alarm_fired_at, 8);
        }
        EXPECT_EQ(alarm_clock_seen, 20000u + static_cast<uint32_t>(alarm_fired_at));
        rounds[method] = b.counter(0x20);
        EXPECT_NEAR(static_cast<double>(b.drive_clk), 40000.0 * 1000000.0 / 985248.0, 8.0);
    }
    // Trap idle: one round for the alarm; the runs that end before it find
    // the drive still on the trap. Without the jump: 15 cycles a round.
    EXPECT_EQ(rounds[2], 1u);
    EXPECT_GT(rounds[0], 2500u);
}

TEST(DriveCpu, TrapIdleGoesRoundOncePerRunWhileTheErrorLedBlinks)
{
    // The DOS times the blink on a VIA timer that no alarm announces: the
    // loop must look at it at every run.
    drive_bench_t b(3);
    b.drv->drive->idling_method = 2;
    b.drv->cpud->drive_ram[0x26C] = 0x10;
    for (int i = 0; i < 40; i++) {
        b.run(1000);
    }
    EXPECT_EQ(b.counter(0x20), 39u);   // the first run came to the trap from the reset
}

TEST(DriveCpu, TrapIdleTakesAnInterruptWaitingAtTheTrapAtOnce)
{
    // The timer ran out while I was set: the interrupt is taken at the
    // loop's CLI right after the trap, as without it, not when the clock
    // would have jumped to.
    for (int method : {0, 2}) {
        SCOPED_TRACE(method);
        drive_bench_t b(6);
        b.add_via();
        b.drv->drive->idling_method = method;
        b.run(4096);
        ASSERT_EQ(b.counter(0x30), 1u);
        // About 1,000 cycles after the timer ran out.
        EXPECT_GE(b.drv->cpud->drive_ram[0x32], 0xFA);
    }
}

TEST(DriveCpu, TrapIdleKeepsEveryInterruptOfTheSecond)
{
    // One emulated second of a drive that idles between timer interrupts:
    // jumping the clock to the next alarm must not lose or add one.
    unsigned int counts[3] = {0, 0, 0};
    uint32_t clocks[3] = {0, 0, 0};
    for (int method : {0, 2}) {
        drive_bench_t b(5);
        b.add_via();
        b.drv->drive->idling_method = method;
        for (int frame = 0; frame < 50; frame++) {
            b.run(985248 / 50);
        }
        counts[method] = b.counter(0x30);
        clocks[method] = b.drive_clk;
    }
    EXPECT_EQ(counts[0], counts[2]);
    EXPECT_NEAR(static_cast<double>(counts[0]), 100.0, 1.0);   // 1,000,000 / 10,000
    EXPECT_NEAR(static_cast<double>(clocks[0]), static_cast<double>(clocks[2]), 16.0);
}

int jam_questions;

// "Continue" holds for the process until the next reset: the test runs in
// a child process, so that a later JAM question is asked again.
TEST(DriveCpu, JamAnsweredWithContinueStaysOnTheOpcode)
{
    test_support::in_child([] {
        jam_questions = 0;
        machine_set_jam_question([](const char *) {
            jam_questions++;
            return 5;   // neither reset nor monitor
        });
        drive_bench_t b(4);
        b.run(2000);
        machine_set_jam_question(nullptr);
        const uint32_t jam_at = b.drv->cpu->regs.pc;
        EXPECT_EQ(b.drv->drive->rom[jam_at & 0x7FFF], 0x12);
        // Asked once; "continue" means do not ask again, and the CPU stays
        // on the opcode one cycle per pass up to the end of the run.
        EXPECT_EQ(jam_questions, 1);
        EXPECT_LT(b.drive_clk - b.drv->cpu->stop_clk, 8u);
        b.run(1000);
        EXPECT_EQ(b.drv->cpu->regs.pc, jam_at);
        return !testing::Test::HasFailure();
    });
}

TEST(DriveCpu, ResetRunsTheVectorWithoutTurningTheClockBack)
{
    drive_bench_t b(0);
    b.run(50000);
    const uint32_t before = b.drive_clk;
    ASSERT_GT(b.counter(), 100u);
    b.drv->cpud->drive_ram[0x10] = 0;
    b.drv->cpud->drive_ram[0x11] = 0;
    drivecpu_reset(b.drv, b.main_clk);
    b.run(100);
    EXPECT_GE(b.drive_clk, before);
    EXPECT_LT(b.drive_clk - before, 120u);   // 100 main cycles of drive time, no burst
    EXPECT_LT(b.counter(), 20u);   // counting again from the reset
}

TEST(DriveCpu, FetchCellsAgreeWithThePageTablesAtEveryAddress)
{
    drive_bench_t b(0);
    for (unsigned int i = 0; i < sizeof expansion; i++) {
        expansion[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    for (unsigned int i = 0; i < DRIVE_RAM_SIZE; i++) {
        b.drv->cpud->drive_ram[i] = static_cast<uint8_t>(i * 13 + 1);
    }
    unsigned int straight = 0;
    for (uint32_t pc = 0; pc < 0x10000; pc++) {
        b.drv->cpu->regs.pc = pc;
        drivecpu_refresh_fetch_bank(b.drv);
        if (static_cast<int32_t>(pc) >= b.drv->cpu->fetch_limit) {
            continue;
        }
        straight++;
        const uint8_t *p = b.drv->cpu->fetch_base + (pc - b.drv->cpu->fetch_origin);
        for (uint32_t k = 0; k < 3; k++) {
            const uint32_t a = pc + k;
            ASSERT_EQ(p[k], b.drv->cpud->read_func[a >> 8](b.drv, static_cast<uint16_t>(a))) << std::hex << pc;
        }
    }
    // RAM and its mirrors, the expansion and the ROM are fetched straight.
    EXPECT_GT(straight, 0x2000u + 0x2000u + 0x4000u - 16);
}

// In a child: the drive core with its settings, started without ROMs,
// which is enough for every model's map and its RAM expansions.
bool drive_core_without_roms(void)
{
    resources_init("C64");
    drive_contexts_allocate();
    if (drive_resources_init() < 0) {
        return false;
    }
    drive_setup_alarms_all();
    drive_init();
    return drive_core_initialised();
}

// Every model's own memory map, with the RAM expansions the model takes
// and without: wherever the drive fetches an instruction straight, the
// three bytes are what its page tables read there.
TEST(DriveCpu, FetchCellsAgreeWithEveryModelsMap)
{
    test_support::in_child([] {
        if (!drive_core_without_roms()) {
            return false;
        }
        drive_context_t *drv = drive_context[0];
        bool ok = true;
        const int models[] = {DRIVE_TYPE_1541, DRIVE_TYPE_1541II, DRIVE_TYPE_1570, DRIVE_TYPE_1571,
                              DRIVE_TYPE_1571CR, DRIVE_TYPE_1581, DRIVE_TYPE_2031, DRIVE_TYPE_2040,
                              DRIVE_TYPE_3040, DRIVE_TYPE_4040, DRIVE_TYPE_1001, DRIVE_TYPE_8050,
                              DRIVE_TYPE_8250};
        for (int model : models) {
            for (int expanded : {0, 1}) {
                drive_t *drive = drv->drive;
                for (int &on : drive->drive_ram_enabled) {
                    on = expanded;
                }
                drive->type = model;
                drivecpu_setup_for_model(drv, model, 0);
                for (unsigned int i = 0; i < DRIVE_RAM_SIZE; i++) {
                    drv->cpud->drive_ram[i] = static_cast<uint8_t>(i * 13 + 1);
                }
                for (unsigned int i = 0; i < DRIVE_ROM_SIZE; i++) {
                    drive->rom[i] = static_cast<uint8_t>(i * 7 + 3);
                }
                for (uint8_t *buffer : drive->drive_ram_expand) {
                    for (unsigned int i = 0; buffer != nullptr && i < 0x2000; i++) {
                        buffer[i] = static_cast<uint8_t>(i * 11 + 5);
                    }
                }
                unsigned int straight = 0;
                bool agrees = true;
                for (uint32_t pc = 0; pc < 0x10000 && agrees; pc++) {
                    drv->cpu->regs.pc = pc;
                    drivecpu_refresh_fetch_bank(drv);
                    if (static_cast<int32_t>(pc) >= drv->cpu->fetch_limit) {
                        continue;
                    }
                    straight++;
                    const uint8_t *p = drv->cpu->fetch_base + (pc - drv->cpu->fetch_origin);
                    for (uint32_t k = 0; k < 3; k++) {
                        const uint16_t a = static_cast<uint16_t>(pc + k);
                        const uint8_t read = drv->cpud->read_func_nowatch[a >> 8](drv, a);
                        if (p[k] != read) {
                            fprintf(stderr, "model %d expanded %d: fetch at $%04X gives $%02X, the map $%02X\n",
                                    model, expanded, a, p[k], read);
                            agrees = false;
                            break;
                        }
                    }
                }
                ok &= agrees;
                // The ROM at least is fetched straight on every model.
                if (agrees && straight < 0x1000) {
                    fprintf(stderr, "model %d expanded %d: %u straight fetches\n", model, expanded, straight);
                    ok = false;
                }
            }
        }
        return ok;
    });
}

// A cable or Professional DOS change builds the map again while the drive
// runs on (code of a fast loader may sit in its expansion RAM): what the
// expansions hold stays.
TEST(DriveCpu, ExpansionRamKeepsItsBytesWhenTheMapIsBuiltAgain)
{
    test_support::in_child([] {
        if (!drive_core_without_roms()) {
            return false;
        }
        drive_context_t *drv = drive_context[0];
        bool ok = true;
        for (int model : {DRIVE_TYPE_1541, DRIVE_TYPE_1541II, DRIVE_TYPE_1570, DRIVE_TYPE_1571}) {
            drive_t *drive = drv->drive;
            for (int &on : drive->drive_ram_enabled) {
                on = 1;
            }
            drive->type = model;
            drivecpu_setup_for_model(drv, model, 0);
            // The addresses that read an expansion's bytes.
            const auto in_expansion = [&](uint32_t addr) {
                const uint8_t *plain = drv->cpud->fetch_page[addr >> 8];
                for (const uint8_t *buffer : drive->drive_ram_expand) {
                    if (buffer != nullptr && plain >= buffer && plain < buffer + 0x2000) {
                        return true;
                    }
                }
                return false;
            };
            unsigned int mapped = 0;
            for (uint32_t addr = 0; addr < 0x10000; addr++) {
                if (in_expansion(addr)) {
                    drivecpu_bank_store(0, static_cast<uint16_t>(addr), static_cast<uint8_t>(addr * 7 + (addr >> 8)),
                                        drv);
                    mapped++;
                }
            }
            if (mapped < 0x3000) {
                fprintf(stderr, "model %d: only %u bytes of expansion RAM mapped\n", model, mapped);
                ok = false;
            }
            drivemem_init(drv, model);   // what a cable change does
            unsigned int lost = 0;
            for (uint32_t addr = 0; addr < 0x10000; addr++) {
                if (in_expansion(addr)
                    && drivecpu_bank_read(0, static_cast<uint16_t>(addr), drv) != static_cast<uint8_t>(addr * 7 + (addr >> 8))
                    && lost++ == 0) {
                    fprintf(stderr, "model %d: $%04X lost its byte when the map was built again\n", model, addr);
                }
            }
            ok &= lost == 0;
        }
        return ok;
    });
}

// The RAM expansions lie over the mirrors of the 1541's VIAs ($3800,
// $5800, $7800) and of the 1571's CIA ($4800-$7FFF): wherever a model's
// map is plain memory, the monitor's look shows that memory, as the CPU
// reads it, and no chip.
TEST(DriveCpu, TheMonitorsLookAtPlainMemoryIsThatMemory)
{
    test_support::in_child([] {
        if (!drive_core_without_roms()) {
            return false;
        }
        drive_context_t *drv = drive_context[0];
        bool ok = true;
        for (int model : {DRIVE_TYPE_1541, DRIVE_TYPE_1541II, DRIVE_TYPE_1570, DRIVE_TYPE_1571, DRIVE_TYPE_1581,
                          DRIVE_TYPE_2031, DRIVE_TYPE_4040, DRIVE_TYPE_8250}) {
            drive_t *drive = drv->drive;
            for (int &on : drive->drive_ram_enabled) {
                on = 1;
            }
            drive->type = model;
            drivecpu_setup_for_model(drv, model, 0);
            for (uint8_t *buffer : drive->drive_ram_expand) {
                for (unsigned int i = 0; buffer != nullptr && i < 0x2000; i++) {
                    buffer[i] = static_cast<uint8_t>(i * 11 + 5);
                }
            }
            unsigned int wrong = 0;
            for (uint32_t addr = 0; addr < 0x10000; addr++) {
                const uint8_t *plain = drv->cpud->fetch_page[addr >> 8];
                if (plain != nullptr && drivecpu_bank_peek(0, static_cast<uint16_t>(addr), drv) != plain[addr & 0xFF]
                    && wrong++ == 0) {
                    fprintf(stderr, "model %d: the look at $%04X is not its memory\n", model, addr);
                }
            }
            ok &= wrong == 0;
        }
        return ok;
    });
}

} // namespace
