#include "platform/dma/tests/DmaTestPlatform.h"

#include "Framework/Core/Debug/QEDIBase.h"
#include "Framework/Core/Services/SCXStreamInterface.h"
#include "Framework/Core/Services/tests/CheckpointTestSupport.h"
#include "platform/peripherals/tests/PlatformTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {
namespace dma_test {
namespace {

using TX718Test = DmaPlatform;

// ---- Registers -------------------------------------------------------------

TEST_F(TX718Test, RegistersOnlyTakeAlignedWordAccesses)
{
    uint8_t byte = 0;
    uint16_t half = 0;
    EXPECT_FALSE(cpu.generator->read8(Configuration, byte));
    EXPECT_FALSE(cpu.generator->read16(Configuration, half));
    EXPECT_FALSE(cpu.generator->write8(Configuration, 1));
    EXPECT_FALSE(cpu.generator->write16(Sync, 1));
    uint32_t word = 0;
    uint8_t unaligned[4] = {1, 0, 0, 0};
    EXPECT_FALSE(cpu.generator->writeBeats(Sync + 2, unaligned, 2, 1, 0, 0));
    EXPECT_EQ(0u, reg(Configuration));
    EXPECT_EQ(0u, reg(Sync));
    EXPECT_TRUE(cpu.generator->read32(0x0FC, word));
    EXPECT_EQ(0u, word);
}

TEST_F(TX718Test, RegisterReadsAndWritesHaveTheirSideEffects)
{
    // Identification.
    const uint32_t ids[8] = {0x18, 0xB7, 0x14, 0x0A, 0x0D, 0xF0, 0x05, 0xB1};
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(ids[i], reg(0xFE0 + 4 * i)) << i;

    set(Sync, 0x12345678);
    EXPECT_EQ(0x5678u, reg(Sync));
    set(Configuration, 0xFFFFFFFF);
    EXPECT_EQ(7u, reg(Configuration));

    set(channelRegister(3, LLI), 0x1003);
    EXPECT_EQ(0x1001u, reg(channelRegister(3, LLI)));

    // The transfer size is not kept in the register.
    set(channelRegister(3, Control), control(0x123, 1, 1, 2, 2));
    EXPECT_EQ(control(0, 1, 1, 2, 2), reg(channelRegister(3, Control)));

    // Write-only and absent registers read 0.
    EXPECT_EQ(0u, reg(IntTCClear));
    EXPECT_EQ(0u, reg(0x038));
    EXPECT_EQ(0u, reg(0x200));

    // A software request shows with the hardware requests of the lines.
    lines[4].port.request(TX718Controller::kBurst);
    set(SoftBReq, 0x0005);
    EXPECT_EQ(0x15u, reg(SoftBReq));
    EXPECT_EQ(0u, reg(SoftSReq));
}

TEST_F(TX718Test, WritesToReadOnlyAndAbsentRegistersChangeNothing)
{
    set(Configuration, 1);
    set(Sync, 0x00F0);
    set(channelRegister(2, SrcAddr), 0x1000);
    set(channelRegister(2, Control), control(4, 1, 1, 2, 2));
    set(channelRegister(2, Config), channelConfig(2, 0, 3));
    set(SoftSReq, 0x0100);
    std::vector<uint32_t> offsets;
    for (uint32_t offset = 0; offset < 0x210; offset += 4)
        offsets.push_back(offset);
    for (uint32_t offset = 0xFD0; offset < 0x1000; offset += 4)
        offsets.push_back(offset);
    std::vector<uint32_t> before;
    for (uint32_t offset : offsets)
        before.push_back(reg(offset));
    const int changes = terminalCount.changes + error.changes;
    for (uint32_t offset : {0x000u, 0x004u, 0x00Cu, 0x014u, 0x018u, 0x01Cu, 0x038u, 0x0FCu, 0x114u, 0x1F4u, 0x200u,
                            0xFD0u, 0xFE0u, 0xFFCu})
        set(offset, 0xFFFFFFFF);
    std::vector<uint32_t> after;
    for (uint32_t offset : offsets)
        after.push_back(reg(offset));
    EXPECT_EQ(before, after);
    EXPECT_EQ(changes, terminalCount.changes + error.changes);
}

TEST_F(TX718Test, TheDebugViewListsTheControllerRegistersThenEachChannels)
{
    std::vector<std::string> expected = {
        "Default IntStatus id=0x0 bits=32 ro display=0 side_effects=0 \"Interrupt Status (R0)\"",
        "Default IntTCStatus id=0x4 bits=32 ro display=0 side_effects=0 \"Terminal Condition Status (R0)\"",
        "Default IntTCClear id=0x8 bits=32 wo display=0 side_effects=0 \"Terminal Condition Clear (W0)\"",
        "Default IntErrorStatus id=0xc bits=32 ro display=0 side_effects=0 \"Error Status (R0)\"",
        "Default IntErrClear id=0x10 bits=32 wo display=0 side_effects=0 \"Error Status Clear (WO)\"",
        "Default RawIntTCStatus id=0x14 bits=32 ro display=0 side_effects=0 \"Raw TC Status\"",
        "Default RawIntErrorStatus id=0x18 bits=32 ro display=0 side_effects=0 \"Raw Error Status\"",
        "Default EnabledChannels id=0x1c bits=32 ro display=0 side_effects=0 \"Enabled Channels\"",
        "Default SoftBReq id=0x20 bits=32 rw display=0 side_effects=0 \"Software Burst Request\"",
        "Default SoftSReq id=0x24 bits=32 rw display=0 side_effects=0 \"Software Single Request\"",
        "Default SoftLBReq id=0x28 bits=32 rw display=0 side_effects=0 \"Software Last Burst Request\"",
        "Default SoftLSReq id=0x2c bits=32 rw display=0 side_effects=0 \"Software Last Single Request\"",
        "Default Configuration id=0x30 bits=32 rw display=0 side_effects=0 \"Configuration\"",
        "Default Sync id=0x34 bits=32 rw display=0 side_effects=0 \"Synchronisation\""};
    const std::pair<const char*, const char*> channelRegisters[] = {{"SrcAddr", "Channel Source Address"},
                                                                    {"DstAddr", "Channel Dest Address"},
                                                                    {"LLI", "Channel Linked List"},
                                                                    {"Control", "Channel Control"},
                                                                    {"Config", "Channel Config"}};
    for (uint32_t n = 0; n < 8; ++n) {
        for (uint32_t r = 0; r < 5; ++r) {
            std::ostringstream line;
            line << "Default C" << n << channelRegisters[r].first << " id=0x" << std::hex << channelRegister(n, 4 * r)
                 << " bits=32 rw display=0 side_effects=0 \"" << channelRegisters[r].second << "\"";
            expected.push_back(line.str());
        }
    }
    expected.push_back("ExtendedTargetFeatureRegisterGroup ETFR id=none bits=0 ro display=6 side_effects=1 "
                       "\"Extended Target Features\"");
    EXPECT_EQ(expected, platform_test::debugRegisterListing(*dmac));
}

TEST_F(TX718Test, AChannelEnabledWhileTheControllerIsOffWaitsForIt)
{
    fillMemory(0x1000, 16, 0x40);
    memoryToMemory(2, 0x1000, 0x2000, control(4, 0, 0, 2, 2));
    EXPECT_EQ(0x4u, reg(EnabledChannels));
    runTicks(100);
    EXPECT_EQ(std::vector<uint8_t>(16, 0), readMemory(0x2000, 16));

    set(Configuration, 1);
    EXPECT_EQ(sequence(16, 0x40), readMemory(0x2000, 16));
    EXPECT_EQ(0u, reg(EnabledChannels));

    // The same bits again do nothing: a stopped engine stays stopped.
    set(Configuration, 0);
    memoryToMemory(2, 0x1000, 0x3000, control(4, 0, 0, 2, 2));
    set(Configuration, 0);
    runTicks(100);
    EXPECT_EQ(std::vector<uint8_t>(16, 0), readMemory(0x3000, 16));
}

// ---- Memory to memory --------------------------------------------------------

TEST_F(TX718Test, MemoryToMemoryMovesEveryWidthAndBurstAndNothingMore)
{
    const uint32_t widths[][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}, {2, 0}, {2, 1}, {2, 2}};
    const uint32_t bursts[][2] = {{0, 0}, {1, 2}, {2, 1}, {3, 3}, {4, 0}, {5, 6}, {7, 7}, {6, 5}};
    set(Configuration, 1);
    uint32_t destination = 0x10000;
    uint8_t seed = 1;
    for (const auto& width : widths) {
        for (const auto& burst : bursts) {
            SCOPED_TRACE(testing::Message() << "widths " << width[0] << "/" << width[1] << " bursts " << burst[0]
                                            << "/" << burst[1]);
            // 96 bytes: a whole number of elements of every width.
            const uint32_t bytes = 96;
            const uint32_t source = 0x80000 + seed * 0x100;
            fillMemory(source, bytes, seed);
            memoryToMemory(0, source, destination, control(bytes >> width[0], burst[0], burst[1], width[0], width[1]));
            runUntilFree();
            EXPECT_EQ(0u, reg(EnabledChannels));
            EXPECT_EQ(sequence(bytes, seed), readMemory(destination, bytes));
            EXPECT_EQ(std::vector<uint8_t>(8, 0), readMemory(destination + bytes, 8));
            EXPECT_EQ(1u, reg(RawIntTCStatus));
            set(IntTCClear, 1);
            destination += 0x100;
            ++seed;
        }
    }
}

TEST_F(TX718Test, OneActivationMovesWhatItsBudgetAllowsThenTheTimerChargesTheUnits)
{
    fillMemory(0x1000, 32, 0x10);
    set(Configuration, 1);
    // Eight words in bursts of four: 16 element accesses and 4 burst starts.
    memoryToMemory(0, 0x1000, 0x2000, control(8, 1, 1, 2, 2));
    EXPECT_EQ(sequence(32, 0x10), readMemory(0x2000, 32));
    EXPECT_EQ(0u, reg(EnabledChannels));
    EXPECT_TRUE(terminalCount.asserted);
    EXPECT_TRUE(dmac->controller().isBusy());
    runTicks(19);
    EXPECT_TRUE(dmac->controller().isBusy());
    runTicks(2);
    EXPECT_FALSE(dmac->controller().isBusy());
}

class TX718DelayedTest : public DmaPlatform
{
protected:
    static kq::Params delayed()
    {
        kq::Params params;
        params["activate_delay"].setUInt(5);
        return params;
    }
    TX718DelayedTest() : DmaPlatform(delayed()) {}
};

TEST_F(TX718DelayedTest, TheFirstActivationWaitsTheDelay)
{
    fillMemory(0x1000, 32, 0x10);
    set(Configuration, 1);
    memoryToMemory(0, 0x1000, 0x2000, control(8, 1, 1, 2, 2));
    EXPECT_EQ(std::vector<uint8_t>(32, 0), readMemory(0x2000, 32));
    runTicks(4);
    EXPECT_EQ(std::vector<uint8_t>(32, 0), readMemory(0x2000, 32));
    runTicks(2);
    EXPECT_EQ(sequence(32, 0x10), readMemory(0x2000, 32));
}

class TX718NoBudgetTest : public DmaPlatform
{
protected:
    static kq::Params noBudget()
    {
        kq::Params params;
        params["max_transfer"].setUInt(0);
        return params;
    }
    TX718NoBudgetTest() : DmaPlatform(noBudget()) {}
};

TEST_F(TX718NoBudgetTest, WithoutABudgetNothingMovesAndTheEngineIsFree)
{
    fillMemory(0x1000, 16, 0x10);
    set(Configuration, 1);
    memoryToMemory(0, 0x1000, 0x2000, control(4, 0, 0, 2, 2));
    EXPECT_FALSE(dmac->controller().isBusy());
    runTicks(50);
    EXPECT_EQ(std::vector<uint8_t>(16, 0), readMemory(0x2000, 16));
    EXPECT_EQ(1u, reg(EnabledChannels));
}

TEST_F(TX718Test, BigEndianMastersSwapTheElementsTheyMove)
{
    fillMemory(0x1000, 8, 0x01);
    // Master 1 big-endian as source, master 0 little-endian as destination.
    set(Configuration, 1 | 4);
    const struct
    {
        uint32_t width;
        std::vector<uint8_t> expected;
    } cases[] = {
        {2, {4, 3, 2, 1, 8, 7, 6, 5}},
        {1, {4, 3, 2, 1, 8, 7, 6, 5}},
        {0, {4, 3, 2, 1, 8, 7, 6, 5}},
    };
    uint32_t destination = 0x2000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        memoryToMemory(0, 0x1000, destination, control(8 >> c.width, 0, 0, c.width, c.width, true, 1));
        runUntilFree();
        EXPECT_EQ(c.expected, readMemory(destination, 8));
        destination += 0x100;
    }
}

TEST_F(TX718Test, LinkedListItemsRunOneAfterTheOther)
{
    fillMemory(0x1000, 64, 0x20);
    // Three items: 16 bytes each to three places; the last raises TC. The
    // second item is loaded through master 1.
    const uint32_t items[3][4] = {
        {0x1010, 0x5000, 0x6011, control(4, 0, 0, 2, 2, false)},
        {0x1020, 0x5100, 0x6020, control(8, 0, 0, 1, 1, false)},
        {0x1030, 0x5200, 0, control(16, 0, 0, 0, 0, true)},
    };
    const uint32_t places[3] = {0x6000, 0x6010, 0x6020};
    for (int i = 0; i < 3; ++i)
        for (int w = 0; w < 4; ++w)
            ASSERT_TRUE(memory.generator->write32(places[i] + 4 * w, items[i][w]));
    set(Configuration, 1);
    set(channelRegister(1, SrcAddr), 0x1000);
    set(channelRegister(1, DstAddr), 0x4000);
    set(channelRegister(1, LLI), 0x6000);
    set(channelRegister(1, Control), control(4, 0, 0, 2, 2, false));
    set(channelRegister(1, Config), channelConfig(0));
    runUntilFree();
    EXPECT_EQ(sequence(16, 0x20), readMemory(0x4000, 16));
    EXPECT_EQ(sequence(16, 0x30), readMemory(0x5000, 16));
    EXPECT_EQ(sequence(16, 0x40), readMemory(0x5100, 16));
    EXPECT_EQ(sequence(16, 0x50), readMemory(0x5200, 16));
    EXPECT_EQ(0u, reg(EnabledChannels));
    EXPECT_EQ(2u, reg(RawIntTCStatus));
}

TEST_F(TX718Test, AListItemThatCannotBeReadEndsTheChannelWithAnErrorOnlyWhenAsked)
{
    const struct
    {
        bool errorInterrupt;
        uint32_t rawError;
    } cases[] = {{false, 0}, {true, 1}};
    set(Configuration, 1);
    for (const auto& c : cases) {
        set(channelRegister(0, SrcAddr), 0x1000);
        set(channelRegister(0, DstAddr), 0x2000);
        set(channelRegister(0, LLI), kHole);
        set(channelRegister(0, Control), control(1, 0, 0, 2, 2, false));
        set(channelRegister(0, Config), channelConfig(0) & ~(c.errorInterrupt ? 0 : 1u << 14));
        runUntilFree();
        EXPECT_EQ(0u, reg(EnabledChannels));
        EXPECT_EQ(c.rawError, reg(RawIntErrorStatus));
        EXPECT_EQ(c.errorInterrupt, error.asserted);
        set(IntErrClear, 1);
    }
}

TEST_F(TX718Test, AChannelThatDisablesItselfThroughItsOwnRegistersStopsThere)
{
    // Four zero words, without destination increment, to the channel's own
    // Configuration register: the first write clears its enable bit.
    set(Configuration, 1);
    set(channelRegister(0, SrcAddr), 0x1000);
    set(channelRegister(0, DstAddr), kOwnRegisters + channelRegister(0, Config));
    set(channelRegister(0, LLI), 0);
    set(channelRegister(0, Control), control(4, 1, 1, 2, 2) & ~(1u << 27));
    set(channelRegister(0, Config), channelConfig(0));
    runUntilFree();
    EXPECT_EQ(0u, reg(EnabledChannels));
    // Cut short, not completed.
    ASSERT_EQ(0u, reg(RawIntTCStatus));

    // The channel serves the next transfer as usual.
    fillMemory(0x3000, 16, 0x50);
    memoryToMemory(0, 0x3000, 0x4000, control(4, 0, 0, 2, 2));
    runUntilFree();
    EXPECT_EQ(sequence(16, 0x50), readMemory(0x4000, 16));
    EXPECT_EQ(1u, reg(RawIntTCStatus));
}

// ---- Errors and interrupts -----------------------------------------------------

TEST_F(TX718Test, ABusAbortMidTransferStopsTheChannelWithNothingWrittenPastIt)
{
    fillMemory(0xFF000, 0x1000, 0x11);
    set(Configuration, 1);
    // Sixty-four words from the last 128 bytes of the RAM into the hole: the
    // source reads stop at the first word of the hole.
    const uint32_t destination = 0x20000;
    memoryToMemory(0, 0xFFF80, destination, control(64, 1, 1, 2, 2));
    runUntilFree();
    EXPECT_EQ(0u, reg(EnabledChannels));
    EXPECT_EQ(1u, reg(RawIntErrorStatus));
    EXPECT_EQ(1u, reg(IntErrorStatus));
    EXPECT_EQ(1u, reg(IntStatus));
    EXPECT_EQ(0u, reg(RawIntTCStatus));
    EXPECT_TRUE(error.asserted);
    EXPECT_TRUE(combined.asserted);
    EXPECT_FALSE(terminalCount.asserted);
    // Every whole burst read before the fault arrived; nothing after it.
    EXPECT_EQ(sequence(128, static_cast<uint8_t>(0x11 + 0xF80)), readMemory(destination, 128));
    EXPECT_EQ(std::vector<uint8_t>(64, 0), readMemory(destination + 128, 64));

    set(IntErrClear, 1);
    EXPECT_FALSE(error.asserted);
    EXPECT_FALSE(combined.asserted);

    // A write into the hole: the data written before it stays.
    memoryToMemory(0, 0xFF000, kHole - 16, control(8, 0, 0, 2, 2));
    runUntilFree();
    EXPECT_EQ(1u, reg(RawIntErrorStatus));
    EXPECT_TRUE(error.asserted);
}

class TX718OneMasterTest : public DmaPlatform
{
protected:
    TX718OneMasterTest() : DmaPlatform(kq::Params(), false) {}
};

// A board that leaves pvbus1_m unconnected: a transfer through it fails with
// an error interrupt, and the warning names the controller and the address,
// the same in every run (no host address).
TEST_F(TX718OneMasterTest, ATransferThroughAnUnconnectedMasterFailsNamingTheAccess)
{
    fillMemory(0x1000, 32, 0x10);
    set(Configuration, 1);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The source through master 1, the destination through master 0.
    memoryToMemory(0, 0x1000, 0x2000, control(8, 1, 1, 2, 2, true, 1));
    runUntilFree();
    const std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_EQ(1u, reg(RawIntErrorStatus));
    EXPECT_EQ(std::vector<uint8_t>(32, 0), readMemory(0x2000, 32));
    EXPECT_EQ("", out);
    ASSERT_EQ(1u, dmac.messages.size());
    EXPECT_EQ("board.dma: read of 0x00001000 through pvbus1_m, which is connected to nothing\n",
              dmac.messages[0].text);

    // Through master 0 alone the copy goes through.
    set(IntErrClear, 1);
    memoryToMemory(0, 0x1000, 0x2000, control(8, 1, 1, 2, 2));
    runUntilFree();
    EXPECT_EQ(sequence(32, 0x10), readMemory(0x2000, 32));
}

TEST_F(TX718Test, InterruptOutputsFollowTheMaskedStatusAndChangeOnlyWithIt)
{
    fillMemory(0x1000, 16, 0x10);
    set(Configuration, 1);
    // Terminal count masked off: raw status only.
    set(channelRegister(0, SrcAddr), 0x1000);
    set(channelRegister(0, DstAddr), 0x2000);
    set(channelRegister(0, Control), control(4, 0, 0, 2, 2));
    set(channelRegister(0, Config), channelConfig(0) & ~(1u << 15));
    runUntilFree();
    EXPECT_EQ(1u, reg(RawIntTCStatus));
    EXPECT_EQ(0u, reg(IntTCStatus));
    EXPECT_FALSE(terminalCount.asserted);
    EXPECT_EQ(0, terminalCount.changes);

    // Unmasking shows it at once.
    set(channelRegister(0, Config), channelConfig(0, 0, 0, false));
    EXPECT_EQ(1u, reg(IntTCStatus));
    EXPECT_TRUE(terminalCount.asserted);
    EXPECT_TRUE(combined.asserted);
    EXPECT_EQ(1, terminalCount.changes);

    memoryToMemory(1, 0x1000, 0x3000, control(4, 0, 0, 2, 2));
    runUntilFree();
    EXPECT_EQ(3u, reg(IntTCStatus));
    EXPECT_EQ(1, terminalCount.changes);
    set(IntTCClear, 1);
    EXPECT_TRUE(terminalCount.asserted);
    set(IntTCClear, 2);
    EXPECT_FALSE(terminalCount.asserted);
    EXPECT_FALSE(combined.asserted);
    EXPECT_EQ(2, terminalCount.changes);
}

TEST_F(TX718Test, ResetClearsTheControllerAndReleasesTheOutputs)
{
    fillMemory(0x1000, 16, 0x10);
    set(Configuration, 1);
    memoryToMemory(0, 0x1000, 0x2000, control(4, 0, 0, 2, 2));
    runUntilFree();
    EXPECT_TRUE(terminalCount.asserted);
    Signal_89 resetLine;
    resetLine.connectTo(dmac.port("reset_in"));
    resetLine.setValue(kq::Signal::Deasserted);
    EXPECT_TRUE(terminalCount.asserted);
    resetLine.setValue(kq::Signal::Asserted);
    EXPECT_FALSE(terminalCount.asserted);
    EXPECT_EQ(0u, reg(RawIntTCStatus));
    EXPECT_EQ(0u, reg(Configuration));
    EXPECT_EQ(0u, reg(EnabledChannels));
}

// ---- Priority, halt and stop ----------------------------------------------------

TEST_F(TX718Test, TheLowerNumberedChannelFinishesFirst)
{
    fillMemory(0x1000, 0x400, 0x10);
    memoryToMemory(1, 0x1000, 0x8000, control(0x100, 1, 1, 2, 2));
    memoryToMemory(0, 0x1000, 0x9000, control(0x100, 1, 1, 2, 2));
    set(Configuration, 1);
    // Each activation moves at most 256 units; channel 1 waits for channel 0.
    while (reg(EnabledChannels) & 1) {
        EXPECT_EQ(std::vector<uint8_t>(4, 0), readMemory(0x8000, 4));
        runTicks(50);
    }
    runUntilFree();
    EXPECT_EQ(sequence(0x400, 0x10), readMemory(0x9000, 0x400));
    EXPECT_EQ(sequence(0x400, 0x10), readMemory(0x8000, 0x400));
}

TEST_F(TX718Test, ClearingTheControllerEnableHoldsEverythingUntilItIsSetAgain)
{
    fillMemory(0x1000, 0x400, 0x10);
    set(Configuration, 1);
    memoryToMemory(0, 0x1000, 0x8000, control(0x100, 1, 1, 2, 2));
    const std::vector<uint8_t> partial = readMemory(0x8000, 0x400);
    set(Configuration, 0);
    runTicks(2000);
    EXPECT_EQ(partial, readMemory(0x8000, 0x400));
    EXPECT_NE(sequence(0x400, 0x10), partial);
    set(Configuration, 1);
    runUntilFree();
    EXPECT_EQ(sequence(0x400, 0x10), readMemory(0x8000, 0x400));
}

class TX718NarrowBudgetTest : public DmaPlatform
{
protected:
    static kq::Params narrow()
    {
        kq::Params params;
        params["max_transfer"].setUInt(3);
        return params;
    }
    TX718NarrowBudgetTest() : DmaPlatform(narrow()) {}
};

TEST_F(TX718NarrowBudgetTest, AHaltedChannelStopsAtItsNextSourceBurstAndKeepsItsFifo)
{
    fillMemory(0x1000, 8, 0x60);
    set(Configuration, 1);
    // Bytes in, words out: the first activation (three units) starts both
    // bursts and reads one byte.
    memoryToMemory(0, 0x1000, 0x2000, control(8, 0, 0, 0, 2));
    EXPECT_EQ(1u << 17, reg(channelRegister(0, Config)) & (1u << 17));
    set(channelRegister(0, Config), channelConfig(0) | 1u << 18);
    runUntilFree();
    EXPECT_EQ(1u << 17, reg(channelRegister(0, Config)) & (1u << 17));
    EXPECT_EQ(std::vector<uint8_t>(8, 0), readMemory(0x2000, 8));
    EXPECT_EQ(1u, reg(EnabledChannels));

    set(channelRegister(0, Config), channelConfig(0));
    runUntilFree();
    EXPECT_EQ(sequence(8, 0x60), readMemory(0x2000, 8));
    EXPECT_EQ(0u, reg(channelRegister(0, Config)) & (1u << 17));
    EXPECT_EQ(0u, reg(EnabledChannels));
}

// Bytes that one list item leaves in the FIFO lead the next item's data, in
// order, whatever the FIFO's size: one too small for them and the next
// item's first word moves on all the same.
class TX718FifoSizeTest : public DmaPlatform, public testing::WithParamInterface<uint32_t>
{
protected:
    static kq::Params sized(uint32_t bytes)
    {
        kq::Params params;
        params["fifo_size"].setUInt(bytes);
        return params;
    }
    TX718FifoSizeTest() : DmaPlatform(sized(GetParam())) {}

    // Channel 0 with the given first item, then the item at 0x6000.
    void runList(const uint32_t first[4], const uint32_t next[4], uint32_t channelConfiguration)
    {
        for (uint32_t w = 0; w < 4; ++w)
            ASSERT_TRUE(memory.generator->write32(0x6000 + 4 * w, next[w]));
        set(Configuration, 1);
        set(channelRegister(0, SrcAddr), first[0]);
        set(channelRegister(0, DstAddr), first[1]);
        set(channelRegister(0, LLI), first[2]);
        set(channelRegister(0, Control), first[3]);
        set(channelRegister(0, Config), channelConfiguration);
        runUntilFree();
        EXPECT_EQ(0u, reg(EnabledChannels));
        EXPECT_EQ(1u, reg(RawIntTCStatus));
    }
};

TEST_P(TX718FifoSizeTest, MemoryToMemory)
{
    fillMemory(0x1000, 4, 0x10);
    fillMemory(0x1100, 8, 0x40);
    // Three bytes read in one burst, one halfword written: the third byte
    // stays. The next item moves two words.
    const uint32_t first[4] = {0x1000, 0x2000, 0x6000, control(3, 1, 0, 0, 1, false)};
    const uint32_t next[4] = {0x1100, 0x2100, 0, control(2, 0, 0, 2, 2)};
    runList(first, next, channelConfig(0));
    EXPECT_EQ((std::vector<uint8_t>{0x10, 0x11, 0, 0}), readMemory(0x2000, 4));
    EXPECT_EQ((std::vector<uint8_t>{0x12, 0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0}), readMemory(0x2100, 9));
}

TEST_P(TX718FifoSizeTest, MemoryToAPeripheralThatDecidesTheLength)
{
    fillMemory(0x1000, 4, 0x10);
    fillMemory(0x1100, 4, 0x40);
    // The peripheral asks for one last byte, then one last word: the word
    // read for its byte leaves three.
    const uint32_t first[4] = {0x1000, kPeripheralData, 0x6000, control(1, 0, 0, 2, 0, false) & ~(1u << 27)};
    const uint32_t next[4] = {0x1100, kPeripheralData, 0, control(1, 0, 0, 2, 2) & ~(1u << 27)};
    lines[5].port.request(TX718Controller::kLastSingle);
    runList(first, next, channelConfig(5, 0, 5));
    ASSERT_EQ(2u, peripheral.written.size());
    EXPECT_EQ(1u, peripheral.written[0].bytes);
    EXPECT_EQ(0x10u, peripheral.written[0].value);
    EXPECT_EQ(4u, peripheral.written[1].bytes);
    EXPECT_EQ(0x40131211u, peripheral.written[1].value);
    EXPECT_EQ((std::vector<uint32_t>{TX718Controller::kAckTerminalCount, TX718Controller::kAckTerminalCount}),
              lines[5].responses);
}

INSTANTIATE_TEST_SUITE_P(ListItemLeftovers, TX718FifoSizeTest, testing::Values(4u, 5u, 6u, 7u, 16u),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                             return "Fifo" + std::to_string(info.param) + "Bytes";
                         });

// ---- Flow control by the request lines ----------------------------------------

TEST_F(TX718Test, MemoryToPeripheralBurstsStartOnlyOnABurstRequest)
{
    fillMemory(0x1000, 32, 0x30);
    set(Configuration, 1);
    set(channelRegister(0, SrcAddr), 0x1000);
    set(channelRegister(0, DstAddr), kPeripheralData);
    set(channelRegister(0, Control), control(8, 1, 1, 2, 2) & ~(1u << 27));
    set(channelRegister(0, Config), channelConfig(1, 0, 5));
    lines[5].port.request(TX718Controller::kSingle);
    runUntilFree();
    EXPECT_TRUE(peripheral.written.empty());
    EXPECT_EQ(1u, reg(EnabledChannels));

    lines[5].port.request(TX718Controller::kBurst);
    runUntilFree();
    ASSERT_EQ(8u, peripheral.written.size());
    EXPECT_EQ(0x33323130u, peripheral.written[0].value);
    EXPECT_EQ(0x3F3E3D3Cu, peripheral.written[3].value);
    EXPECT_EQ(0u, reg(EnabledChannels));
    // Without generate_clear the line hears only the end.
    EXPECT_EQ(std::vector<uint32_t>{TX718Controller::kAckTerminalCount}, lines[5].responses);
}

TEST_F(TX718Test, PeripheralToMemoryBurstsFollowTheRequestKind)
{
    set(Configuration, 1);
    set(channelRegister(0, SrcAddr), kPeripheralData);
    set(channelRegister(0, DstAddr), 0x2000);
    // Twelve words, source bursts of four.
    set(channelRegister(0, Control), control(12, 1, 0, 2, 2) & ~(1u << 26));
    lines[7].port.request(TX718Controller::kSingle);
    set(channelRegister(0, Config), channelConfig(2, 7));
    runUntilFree();
    // Single requests: one element per burst, all twelve anyway.
    EXPECT_EQ(12u, peripheral.reads);
    EXPECT_EQ(sequence(48, 0), readMemory(0x2000, 48));
    EXPECT_EQ(std::vector<uint32_t>{TX718Controller::kAckTerminalCount}, lines[7].responses);

    peripheral.reads = 0;
    lines[7].responses.clear();
    set(channelRegister(0, DstAddr), 0x3000);
    set(channelRegister(0, Control), control(12, 1, 0, 2, 2) & ~(1u << 26));
    lines[7].port.request(TX718Controller::kBurst);
    set(channelRegister(0, Config), channelConfig(2, 7));
    runUntilFree();
    EXPECT_EQ(12u, peripheral.reads);
    EXPECT_EQ(sequence(48, 48), readMemory(0x3000, 48));
}

class TX718ClearingTest : public DmaPlatform
{
protected:
    static kq::Params clearing()
    {
        kq::Params params;
        params["generate_clear"].assign("true");
        return params;
    }
    TX718ClearingTest() : DmaPlatform(clearing()) {}

    // Channel 0 from the peripheral's data port to itself, word by word in
    // bursts of four, with the controller on; the Control register's
    // transfer size is 1.
    void peripheralToPeripheral()
    {
        set(Configuration, 1);
        set(channelRegister(0, SrcAddr), kPeripheralData);
        set(channelRegister(0, DstAddr), kPeripheralData);
        set(channelRegister(0, Control), control(1, 1, 1, 2, 2) & ~(3u << 26));
    }
};

TEST_F(TX718ClearingTest, EveryBurstToAPeripheralIsAcknowledgedAndTheLastWithTerminalCount)
{
    fillMemory(0x1000, 48, 0x30);
    set(Configuration, 1);
    set(channelRegister(0, SrcAddr), 0x1000);
    set(channelRegister(0, DstAddr), kPeripheralData);
    set(channelRegister(0, Control), control(12, 1, 1, 2, 2) & ~(1u << 27));
    lines[5].port.request(TX718Controller::kBurst);
    set(channelRegister(0, Config), channelConfig(1, 0, 5));
    runUntilFree();
    EXPECT_EQ((std::vector<uint32_t>{2, 2, 3}), lines[5].responses);
    EXPECT_EQ(12u, peripheral.written.size());
}

TEST_F(TX718ClearingTest, ASourcePeripheralEndsItsTransferWithALastRequest)
{
    set(Configuration, 1);
    set(channelRegister(0, SrcAddr), kPeripheralData);
    set(channelRegister(0, DstAddr), 0x2000);
    set(channelRegister(0, Control), control(0, 1, 1, 2, 2) & ~(1u << 26));
    // Flow 6: peripheral to memory, the peripheral decides the length. Served
    // one burst, it has nothing more for now.
    lines[2].script = {0};
    lines[2].port.request(TX718Controller::kBurst);
    set(channelRegister(0, Config), channelConfig(6, 2));
    runUntilFree();
    EXPECT_EQ(std::vector<uint32_t>{TX718Controller::kAckClear}, lines[2].responses);
    EXPECT_EQ(1u, reg(EnabledChannels));

    lines[2].port.request(TX718Controller::kLastSingle);
    runUntilFree();
    EXPECT_EQ((std::vector<uint32_t>{2, 3}), lines[2].responses);
    EXPECT_EQ(0u, reg(EnabledChannels));
    EXPECT_EQ(1u, reg(RawIntTCStatus));
    EXPECT_EQ(sequence(20, 0), readMemory(0x2000, 20));
    EXPECT_EQ(std::vector<uint8_t>(4, 0), readMemory(0x2014, 4));
}

// Flow 5: memory to a peripheral that decides the length. Each request moves
// one burst (B) or one element (S); a last request ends the transfer,
// whatever the Control register's transfer size.
TEST_F(TX718ClearingTest, ADestinationPeripheralDecidesTheLengthOfAMemoryTransfer)
{
    fillMemory(0x1000, 32, 0x30);
    set(Configuration, 1);
    set(channelRegister(0, SrcAddr), 0x1000);
    set(channelRegister(0, DstAddr), kPeripheralData);
    set(channelRegister(0, Control), control(1, 1, 1, 2, 2) & ~(1u << 27));
    lines[5].script = {TX718Controller::kSingle, TX718Controller::kLastSingle};
    lines[5].port.request(TX718Controller::kBurst);
    set(channelRegister(0, Config), channelConfig(5, 0, 5));
    runUntilFree();
    ASSERT_EQ(6u, peripheral.written.size());
    EXPECT_EQ(0x33323130u, peripheral.written[0].value);
    EXPECT_EQ(0x43424140u, peripheral.written[4].value);
    EXPECT_EQ(0x47464544u, peripheral.written[5].value);
    EXPECT_EQ((std::vector<uint32_t>{2, 2, 3}), lines[5].responses);
    EXPECT_EQ(0u, reg(EnabledChannels));
    EXPECT_EQ(1u, reg(RawIntTCStatus));
}

// Flow 4: peripheral to peripheral, the destination decides the length; the
// source is asked for what fills each destination burst and hears the end
// with the destination.
TEST_F(TX718ClearingTest, ADestinationPeripheralDecidesTheLengthOfAPeripheralTransfer)
{
    peripheralToPeripheral();
    lines[2].port.request(TX718Controller::kBurst);
    lines[5].script = {TX718Controller::kLastSingle};
    lines[5].port.request(TX718Controller::kBurst);
    set(channelRegister(0, Config), channelConfig(4, 2, 5));
    runUntilFree();
    EXPECT_EQ(5u, peripheral.reads);
    ASSERT_EQ(5u, peripheral.written.size());
    EXPECT_EQ(0x03020100u, peripheral.written[0].value);
    EXPECT_EQ(0x13121110u, peripheral.written[4].value);
    EXPECT_EQ((std::vector<uint32_t>{2, 3}), lines[2].responses);
    EXPECT_EQ((std::vector<uint32_t>{2, 3}), lines[5].responses);
    EXPECT_EQ(0u, reg(EnabledChannels));
}

// Flow 7: peripheral to peripheral, the source decides the length; the
// destination takes only bursts, and after the last request exactly what
// the FIFO holds.
TEST_F(TX718ClearingTest, ASourcePeripheralDecidesTheLengthOfAPeripheralTransfer)
{
    peripheralToPeripheral();
    lines[2].script = {TX718Controller::kLastSingle};
    lines[2].port.request(TX718Controller::kBurst);
    lines[5].port.request(TX718Controller::kSingle);
    set(channelRegister(0, Config), channelConfig(7, 2, 5));
    runUntilFree();
    EXPECT_TRUE(peripheral.written.empty());
    EXPECT_EQ(1u, reg(EnabledChannels));

    lines[5].port.request(TX718Controller::kBurst);
    runUntilFree();
    EXPECT_EQ(5u, peripheral.reads);
    ASSERT_EQ(5u, peripheral.written.size());
    EXPECT_EQ(0x13121110u, peripheral.written[4].value);
    EXPECT_EQ((std::vector<uint32_t>{2, 3}), lines[2].responses);
    EXPECT_EQ((std::vector<uint32_t>{2, 3}), lines[5].responses);
    EXPECT_EQ(0u, reg(EnabledChannels));
    EXPECT_EQ(1u, reg(RawIntTCStatus));
}

TEST_F(TX718Test, SoftwareRequestsDriveAPeripheralChannelAndClearAtTheEnd)
{
    fillMemory(0x1000, 16, 0x30);
    set(Configuration, 1);
    set(channelRegister(0, SrcAddr), 0x1000);
    set(channelRegister(0, DstAddr), kPeripheralData);
    set(channelRegister(0, Control), control(4, 1, 1, 2, 2) & ~(1u << 27));
    set(channelRegister(0, Config), channelConfig(1, 0, 9));
    EXPECT_TRUE(peripheral.written.empty());
    set(SoftBReq, 1u << 9);
    runUntilFree();
    EXPECT_EQ(4u, peripheral.written.size());
    EXPECT_EQ(0u, reg(SoftBReq));
}

// ---- What the controller's accesses carry ----------------------------------------

TEST_F(TX718Test, TransfersAreSecureAccessesWhateverTheProtectionBits)
{
    fillMemory(0x1000, 16, 0x10);
    set(Configuration, 1);
    set(channelRegister(0, SrcAddr), 0x1000);
    set(channelRegister(0, DstAddr), kPeripheralData);
    set(channelRegister(0, Control), (control(4, 0, 0, 2, 2) & ~(1u << 27)) | 7u << 28);
    map.flags.clear();
    set(SoftBReq, 1);
    set(channelRegister(0, Config), channelConfig(1, 0, 0));
    runUntilFree();
    ASSERT_EQ(4u, peripheral.written.size());
    ASSERT_FALSE(map.flags.empty());
    for (uint32_t flags : map.flags) {
        EXPECT_FALSE(flags & pv::TransactionAttributes::NonSecure);
        EXPECT_FALSE(flags & pv::TransactionAttributes::Privileged);
    }
}

TEST_F(TX718Test, ADebuggerReadOfAControlRegisterHasTheBusSideEffect)
{
    set(channelRegister(5, Control), control(0x77, 0, 0, 2, 2));
    eslapi::QEDI& view = *dmac->getDebugView();
    eslapi::QEDIRegInfo_t info[60];
    uint32_t count = 0;
    ASSERT_EQ(eslapi::QEDI_STATUS_OK, view.QEDIRegGetMap(0, 0, 60, &count, info));
    ASSERT_EQ(54u, count);
    EXPECT_STREQ("IntStatus", info[0].name);
    EXPECT_STREQ("C0SrcAddr", info[14].name);
    const eslapi::QEDIRegInfo_t& c5Control = info[14 + 5 * 5 + 3];
    EXPECT_STREQ("C5Control", c5Control.name);
    EXPECT_STREQ("C7Config", info[53].name);
    eslapi::QEDIReg_t value;
    value.regNumber = c5Control.regNumber;
    uint32_t read = 0;
    ASSERT_EQ(eslapi::QEDI_STATUS_OK, view.QEDIRegRead(1, &value, &read, 1));
    uint32_t word = 0;
    std::memcpy(&word, value.bytes, 4);
    EXPECT_EQ(control(0, 0, 0, 2, 2), word);
    EXPECT_EQ(control(0, 0, 0, 2, 2), reg(channelRegister(5, Control)));
}

// ---- Checkpoints -------------------------------------------------------------

struct SourceBurstCase
{
    const char* what;
    // Fields of channel 0, which the idle controller saved as 0.
    std::vector<std::pair<std::string, uint32_t>> fields;
    bool accepted;
};

// A restored source burst fits the FIFO's storage from where the FIFO stands:
// its reads go on without compacting it, and would write past the storage.
TEST_F(TX718Test, ARestoredSourceBurstFitsTheFifo)
{
    checkpoint_test::ScratchDirectory directory;
    scx::SCXStreamInterface saving(directory.path(), "board.dma");
    ASSERT_TRUE(platform_test::checkpointOf(*dmac).save(&saving));
    const std::string state = directory.read("board.dma-state");

    const SourceBurstCase cases[] = {
        {"four words up to the storage's end",
         {{"source_width", 2}, {"source_burst_length", 4}, {"source_burst_left", 4}, {"fifo_read", 1012},
          {"fifo_write", 1012}},
         true},
        {"four words past the storage's end",
         {{"source_width", 2}, {"source_burst_length", 4}, {"source_burst_left", 4}, {"fifo_read", 1016},
          {"fifo_write", 1016}},
         false},
        {"a burst longer than the longest", {{"source_width", 2}, {"source_burst_length", 512}}, false},
    };
    for (const SourceBurstCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string restored = state;
        for (const auto& field : c.fields) {
            const std::string saved = "\"" + field.first + "\" : 0";
            const size_t at = restored.find(saved);
            ASSERT_NE(std::string::npos, at) << saved << "\n" << restored;
            restored.replace(at, saved.size(), "\"" + field.first + "\" : " + std::to_string(field.second));
        }
        directory.write("board.dma-state", restored);
        scx::SCXStreamInterface restoring(directory.path(), "board.dma");
        EXPECT_EQ(c.accepted, platform_test::checkpointOf(*dmac).restore(&restoring));
    }
}

} // namespace
} // namespace dma_test
} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
