// The keyboard buffer: chunks into the KERNAL's 10-character buffer, the
// start delay, the queue limits, escape decoding, and "-keybuf" on the
// whole machine.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "machine/c64mem.h"
#include "machine/kbdbuf.h"
#include "machine/maincpu.h"
#include "machine_env.h"

namespace {

constexpr uint16_t buffer_addr = 0x0277;
constexpr uint16_t count_addr = 0x00C6;

class KbdbufTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        c64mem_initialize_memory();
        kbdbuf_shutdown();
        memset(&c64mem_ram[buffer_addr], 0, 10);
        c64mem_ram[count_addr] = 0;
        maincpu_clk = 0;
        kbdbuf_init(buffer_addr, count_addr, 10, 1000);
    }
    void TearDown() override
    {
        kbdbuf_shutdown();
        kbdbuf_init(buffer_addr, count_addr, 10, 0);   // off for the other tests
    }

    // What the KERNAL's buffer holds now.
    static std::string typed(void)
    {
        return std::string(reinterpret_cast<const char *>(&c64mem_ram[buffer_addr]), c64mem_ram[count_addr]);
    }
    // The KERNAL reads its buffer empty.
    static void kernal_takes_all(void) { c64mem_ram[count_addr] = 0; }
};

TEST_F(KbdbufTest, TwentyFiveCharactersGoInAsTenTenAndFive)
{
    const std::string text = "ABCDEFGHIJKLMNOPQRSTUVWXY";
    ASSERT_EQ(kbdbuf_feed(text.c_str()), 0);
    // Before the start delay nothing is typed.
    EXPECT_EQ(typed(), "");
    maincpu_clk = 999;
    kbdbuf_flush();
    EXPECT_EQ(typed(), "");

    maincpu_clk = 1000;
    kbdbuf_flush();
    EXPECT_EQ(typed(), "ABCDEFGHIJ");
    // The KERNAL has not emptied its buffer: nothing more.
    kbdbuf_flush();
    EXPECT_EQ(typed(), "ABCDEFGHIJ");
    kernal_takes_all();
    kbdbuf_flush();
    EXPECT_EQ(typed(), "KLMNOPQRST");
    kernal_takes_all();
    kbdbuf_flush();
    EXPECT_EQ(typed(), "UVWXY");
    kernal_takes_all();
    kbdbuf_flush();
    EXPECT_EQ(typed(), "");
}

TEST_F(KbdbufTest, EscapesAreTwoHexadecimalDigits)
{
    maincpu_clk = 5000;
    struct {
        const char *text;
        std::string typed;
    } cases[] = {
        {"RUN\\0D", "RUN\r"},
        {"\\4a\\4B", "JK"},
        {"\\x41", "\\x41"},         // not hexadecimal: copied
        {"AB\\4", "AB\\4"},         // one digit at the end: copied
        {"AB\\", "AB\\"},
        {"\\\\41", "\\A"},          // the first backslash is not followed by digits
        {"AB\\00CD", "AB"},         // a decoded zero ends the text
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        kernal_takes_all();
        kbdbuf_feed_escaped(c.text);
        EXPECT_EQ(typed(), c.typed);
    }
}

TEST_F(KbdbufTest, QueueHoldsAtMostSixteenKilobytes)
{
    std::string too_long(KBDBUF_QUEUE_SIZE + 1, 'A');
    EXPECT_EQ(kbdbuf_feed(too_long.c_str()), -1);
    maincpu_clk = 1000;
    kbdbuf_flush();
    EXPECT_EQ(typed(), "");   // refused without change

    std::string exactly(KBDBUF_QUEUE_SIZE, 'B');
    EXPECT_EQ(kbdbuf_feed(exactly.c_str()), 0);
    EXPECT_EQ(typed(), "BBBBBBBBBB");
    // 16,374 are still queued: ten more fit, eleven do not.
    EXPECT_EQ(kbdbuf_feed("CCCCCCCCCCC"), -1);
    EXPECT_EQ(kbdbuf_feed("CCCCCCCCCC"), 0);
}

TEST_F(KbdbufTest, NoStartDelayMeansNoBuffer)
{
    kbdbuf_init(buffer_addr, count_addr, 10, 0);
    maincpu_clk = 100000;
    EXPECT_EQ(kbdbuf_feed("LIST"), -1);
    kbdbuf_flush();
    EXPECT_EQ(typed(), "");
}

TEST(KbdbufMachine, KeybufOptionTypesAboutOneSecondAfterReset)
{
    machine_env::run_in_child([] {
        machine_env::rom_dir_t roms;
        ASSERT_EQ(machine_env::boot(roms.dir, {"-warp", "-keybuf", "RUN\\0d"}), 0);
        uint8_t count_early = 0xFF;
        std::string typed_late;
        int step = 0;
        machine_env::run(100000, [&]() -> uint32_t {
            switch (step++) {
            case 0:
                // What the KERNAL's start-up does: an empty buffer.
                c64mem_ram[count_addr] = 0;
                return 985248 - 20000;
            case 1:
                count_early = c64mem_ram[count_addr];
                return 985248 + 20000;
            default:
                typed_late.assign(reinterpret_cast<const char *>(&c64mem_ram[buffer_addr]),
                                  c64mem_ram[count_addr]);
                return 0;
            }
        });
        EXPECT_EQ(count_early, 0);
        EXPECT_EQ(typed_late, "RUN\r");
    });
}

} // namespace
