// The user port's RS-232 times and the ACIA: character and bit times at
// PAL 300 baud and with the port off, the ACIA's rates by mode with its
// NTSC character times, settings that refuse what does not exist, and an
// interrupt line that is never held while the ACIA holds no interrupt.
#include <gtest/gtest.h>

#include "core/resources.h"
#include "machine/c64timing.h"
#include "machine/interrupt.h"
#include "machine/maincpu.h"
#include "storage/rs232.h"

namespace {

class Rs232 : public testing::Test {
protected:
    int saved_cycles = 0;

    void SetUp() override
    {
        if (resources_get_type("RsUserBaud") < 0 && rsuser_resources_init() < 0) {
            resources_init("C64");
            ASSERT_EQ(rsuser_resources_init(), 0);
        }
        if (resources_get_type("Acia1Irq") < 0) {
            ASSERT_EQ(acia_resources_init(), 0);
        }
        saved_cycles = machine_timing.cycles_per_second;
        ASSERT_EQ(resources_set_int("RsUserEnable", 0), 0);
        ASSERT_EQ(resources_set_int("RsUserBaud", 300), 0);
        ASSERT_EQ(resources_set_int("Acia1Mode", 0), 0);
        rsuser_init(985248, nullptr, nullptr);
    }
    void TearDown() override
    {
        resources_set_int("RsUserEnable", 0);
        resources_set_int("Acia1Mode", 0);
        machine_timing.cycles_per_second = saved_cycles;
    }
};

TEST_F(Rs232, UserPortTimes)
{
    EXPECT_EQ(rsuser_get_char_time(), 21111);
    EXPECT_EQ(rsuser_get_bit_time(), 2111);
    ASSERT_EQ(resources_set_int("RsUserEnable", 1), 0);
    EXPECT_EQ(rsuser_get_char_time(), 32841);
    EXPECT_EQ(rsuser_get_bit_time(), 3284);
    ASSERT_EQ(resources_set_int("RsUserBaud", 2400), 0);
    EXPECT_EQ(rsuser_get_char_time(), 4105);
    // No rate of 0 or below: the times stay.
    EXPECT_LT(resources_set_int("RsUserBaud", 0), 0);
    EXPECT_LT(resources_set_int("RsUserBaud", -300), 0);
    EXPECT_EQ(rsuser_get_char_time(), 4105);
    ASSERT_EQ(resources_set_int("RsUserEnable", 0), 0);
    EXPECT_EQ(rsuser_get_char_time(), 21111);
    EXPECT_EQ(rsuser_reverse_bits(0x01), 0x80);
    EXPECT_EQ(rsuser_reverse_bits(0x0F), 0xF0);
    EXPECT_EQ(rsuser_reverse_bits(0xA4), 0x25);
}

TEST_F(Rs232, AciaRatesAndCharacterTimes)
{
    machine_timing.cycles_per_second = 1022730;
    struct {
        int mode;
        double bps;
        int tx;
    } cases[] = {
        {0, 10, 1022730},     // 10 bits at 10 bits per second
        {1, 20, 511365},
        {2, 230400, 44},      // rate 0 in mode 2: the extended table
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(resources_set_int("Acia1Mode", c.mode), 0);
        acia_reset();
        EXPECT_EQ(get_acia_bps(), c.bps);
        EXPECT_EQ(acia_get_tx_time(), c.tx);
        EXPECT_EQ(acia_get_rx_time(), c.tx * 5 / 4);
    }
    EXPECT_LT(resources_set_int("Acia1Mode", 3), 0);
    EXPECT_LT(resources_set_int("Acia1Irq", 3), 0);
    int mode = -1;
    ASSERT_EQ(resources_get_int("Acia1Mode", &mode), 0);
    EXPECT_EQ(mode, 2);
}

TEST_F(Rs232, AciaHoldsNoLineWithoutAnInterrupt)
{
    if (maincpu_int_status == nullptr) {
        maincpu_int_status_alloc();
    }
    acia_init();
    acia_reset();
    const int nmi = maincpu_int_status->nnmi;
    const int irq = maincpu_int_status->nirq;
    for (int v : {2, 2, 1, 0, 2, 1, 1, 2}) {
        ASSERT_EQ(resources_set_int("Acia1Irq", v), 0);
        EXPECT_EQ(maincpu_int_status->nnmi, nmi) << v;
        EXPECT_EQ(maincpu_int_status->nirq, irq) << v;
    }
}

} // namespace
