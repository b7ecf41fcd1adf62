#include "platform/peripherals/TX514_SSP_TKB2.h"

#include "platform/peripherals/tests/PlatformTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {
namespace {

using namespace platform_test;
using testing::ElementsAre;

enum : uint32_t
{
    CR0 = 0x000,
    CR1 = 0x004,
    DR = 0x008,
    SR = 0x00C,
    CPSR = 0x010,
    IMSC = 0x014,
    RIS = 0x018,
    MIS = 0x01C,
    ICR = 0x020,
    DMACR = 0x024
};

// The LCD's end: words sent on "txd", DMA requests, and the "rxd" driver.
struct LcdSide
{
    Value_89 rxData;
    Value_89 txData;
    TX718_DMAC_DmaPortProtocol_89 dma;
    std::vector<uint32_t> words;
    std::vector<uint32_t> requests;

    LcdSide()
    {
        rxData.setValue.bind<&LcdSide::onWord>(this);
        dma.request.bind<&LcdSide::onRequest>(this);
    }
    void onWord(unsigned int value) { words.push_back(value); }
    void onRequest(unsigned int kind) { requests.push_back(kind); }
};

// Every line's events in one record, in the order they happened.
struct Lines
{
    std::vector<std::string> events;
    Signal_89 ports[4];
    const char* names[4] = {"rxintr", "rorintr", "rtintr", "intr"};

    void attach(kq::ComponentBase& ssp)
    {
        ports[0].setValue.bind<&Lines::rx>(this);
        ports[1].setValue.bind<&Lines::ror>(this);
        ports[2].setValue.bind<&Lines::rt>(this);
        ports[3].setValue.bind<&Lines::combined>(this);
        for (int i = 0; i < 4; ++i)
            ports[i].connectTo(*ssp.findPort(names[i]));
    }
    void rx(kq::Signal::State s) { events.push_back("rx " + std::to_string(s)); }
    void ror(kq::Signal::State s) { events.push_back("ror " + std::to_string(s)); }
    void rt(kq::Signal::State s) { events.push_back("rt " + std::to_string(s)); }
    void combined(kq::Signal::State s) { events.push_back("intr " + std::to_string(s)); }
};

class SSPTest : public testing::Test
{
protected:
    SSPTest()
    {
        ssp = make<Component__TX514_SSP_TKB2>(&TX514_SSP_TKB2_GetFactory, &simulation, kq::Params(), "board:ssp");
        lcd.rxData.connectTo(*ssp->findPort("txd"));
        lcd.txData.connectTo(*ssp->findPort("rxd"));
        ssp->findPort("rx_dma_port")->connectTo(lcd.dma);
        lines.attach(*ssp);
        parent.reset(new Parent(*ssp));
        bus.reset(new BusDriver(&simulation, *ssp->findPort("pvbus")));
        parent->start();
    }

    kq_test::TestSimulation simulation;
    LcdSide lcd;
    Lines lines;
    std::unique_ptr<Component__TX514_SSP_TKB2> ssp;
    std::unique_ptr<Parent> parent;
    std::unique_ptr<BusDriver> bus;
};

TEST_F(SSPTest, ResetValuesAndWhatRegistersKeep)
{
    const std::pair<uint32_t, uint32_t> values[] = {{CR0, 0},       {CR1, 0},       {SR, 7},        {CPSR, 0},
                                                    {IMSC, 0},      {RIS, 8},       {MIS, 0},       {ICR, 0},
                                                    {DMACR, 0},     {0xFE0, 0x14},  {0xFE4, 0x15},  {0xFE8, 0x04},
                                                    {0xFEC, 0},     {0xFF0, 0x0D},  {0xFF4, 0xF0},  {0xFF8, 0x05},
                                                    {0xFFC, 0xB1}};
    for (const auto& value : values)
        EXPECT_EQ(value.second, bus->read(value.first)) << std::hex << value.first;
    bus->write(CPSR, 0x1FF);
    EXPECT_EQ(0xFEu, bus->read(CPSR));
    bus->write(CR0, 0xFFFF);
    bus->write(DMACR, 3);
    bus->write(SR, 0);
    bus->write(RIS, 0);
    EXPECT_EQ(0xFFFFu, bus->read(CR0));
    EXPECT_EQ(3u, bus->read(DMACR));
    EXPECT_EQ(7u, bus->read(SR));
    EXPECT_EQ(8u, bus->read(RIS));
}

TEST_F(SSPTest, WordsAreSentWholeAndReceivedAsHalfwords)
{
    bus->write(DR, 0xABCD1234);
    EXPECT_THAT(lcd.words, ElementsAre(0xABCD1234));
    lcd.txData.setValue(0x12345678);
    EXPECT_EQ(0x5678u, bus->read(DR));
}

TEST_F(SSPTest, TheReceiveFifoHoldsEightWordsAndRequestsDmaByItsLevel)
{
    for (uint32_t word = 1; word <= 9; ++word)
        lcd.txData.setValue(word);
    EXPECT_THAT(lcd.requests, ElementsAre(1, 1, 1, 2, 2, 2, 2, 2));
    EXPECT_EQ(0xFu, bus->read(SR));
    EXPECT_EQ(9u, bus->read(RIS));
    lcd.requests.clear();
    std::vector<uint32_t> read;
    for (int i = 0; i < 9; ++i)
        read.push_back(bus->read(DR));
    EXPECT_THAT(read, ElementsAre(1, 2, 3, 4, 5, 6, 7, 8, 0));
    // Reads leave the full bit as it was, until the next word arrives.
    EXPECT_EQ(0xFu, bus->read(SR));
    EXPECT_THAT(lcd.requests, ElementsAre(2, 2, 2, 1, 1, 1, 1, 1, 1));
    lcd.txData.setValue(10);
    EXPECT_EQ(0x7u, bus->read(SR));
}

TEST_F(SSPTest, InterruptsAssertByTheMaskAndClearReleasesWithoutTouchingRIS)
{
    bus->write(IMSC, 0x5);
    EXPECT_EQ(0u, bus->read(MIS) & 0x4);
    EXPECT_TRUE(lines.events.empty());
    bus->read(DR);
    EXPECT_THAT(lines.events, ElementsAre("rx 0", "intr 0"));
    for (uint32_t word = 0; word < 9; ++word)
        lcd.txData.setValue(word);
    EXPECT_THAT(lines.events, ElementsAre("rx 0", "intr 0", "ror 0", "intr 0"));
    lines.events.clear();
    bus->write(ICR, 0x3);
    EXPECT_THAT(lines.events, ElementsAre("rt 1", "intr 1", "ror 1", "intr 1"));
    EXPECT_EQ(0xDu, bus->read(RIS));
    EXPECT_EQ(0x5u, bus->read(MIS));
}

TEST_F(SSPTest, AccessesAndInvalidAddresses)
{
    bus->write(CR0, 0xA1B2C3D4);
    uint16_t half = 0;
    ASSERT_TRUE(bus->generator->read16(0x002, half));
    EXPECT_EQ(0xA1B2, half);
    uint8_t byte = 0;
    ASSERT_TRUE(bus->generator->read8(0x001, byte));
    EXPECT_EQ(0xC3, byte);
    EXPECT_FALSE(bus->generator->read16(0x001, half));
    uint8_t wide[8];
    EXPECT_FALSE(bus->generator->readBeats(CR0, wide, 3, 1, 0));
    testing::internal::CaptureStdout();
    ASSERT_TRUE(bus->generator->write8(0x001, 1));
    EXPECT_EQ(0u, bus->read(0x028));
    EXPECT_EQ("ssp: Access(write) Error: Invalid address 0x1\n"
              "ssp: Access(read) Error: Invalid address 0x28\n",
              testing::internal::GetCapturedStdout());
}

// A read of the whole window, and writes to the identification registers:
// each invalid access is said, and the end of the run adds nothing.
TEST_F(SSPTest, EveryInvalidAccessIsSaid)
{
    testing::internal::CaptureStdout();
    for (uint32_t offset = 0; offset < 0x1000; offset += 4)
        bus->read(offset);
    for (uint32_t offset = 0xFE0; offset < 0x1000; offset += 4)
        bus->write(offset, 1);
    parent->port.terminate();
    std::string expected;
    char line[64];
    for (uint32_t offset = 0x28; offset < 0xFE0; offset += 4) {
        std::snprintf(line, sizeof line, "ssp: Access(read) Error: Invalid address 0x%x\n", offset);
        expected += line;
    }
    for (uint32_t offset = 0xFE0; offset < 0x1000; offset += 4) {
        std::snprintf(line, sizeof line, "ssp: Access(write) Error: Invalid address 0x%x\n", offset);
        expected += line;
    }
    EXPECT_EQ(expected, testing::internal::GetCapturedStdout());
}

TEST_F(SSPTest, DebugAccessHasTheBusSideEffects)
{
    kq::QEDIBase& view = *ssp->getDebugView();
    lcd.txData.setValue(0x11);
    lcd.txData.setValue(0x22);
    lcd.requests.clear();
    EXPECT_EQ(0x11u, debugRead(view, "SSPDR"));
    EXPECT_THAT(lcd.requests, ElementsAre(1));
    // The view reads SSPDR before it writes it.
    EXPECT_EQ(eslapi::QEDI_STATUS_OK, debugWrite(view, "SSPDR", 0x99));
    EXPECT_THAT(lcd.words, ElementsAre(0x99));
    EXPECT_EQ(0u, bus->read(DR));
    EXPECT_EQ(eslapi::QEDI_STATUS_PermissionDenied, debugWrite(view, "SSPPeriphID0", 1));
    EXPECT_EQ(0x14u, debugRead(view, "SSPPeriphID0"));
}

// Its checkpoint goes through the debug view; "serializeState" on its control
// port saves nothing and says so.
TEST_F(SSPTest, SerializeStateSaysTheComponentNeedsSerialization)
{
    lcd.txData.setValue(0x11);
    parent->messages.clear();
    parent->port.serializeState("ssp", nullptr);
    EXPECT_EQ((std::vector<std::pair<std::string, int>>{
                  {"ssp : component needs serialization, but it hasn't been implemented yet!\n", kq::MessageError}}),
              parent->messages);
    EXPECT_EQ(0x11u, bus->read(DR));
}

// Off the board, with nothing connected: a DMA request goes through, so the
// framework reports it; a word sent goes nowhere without a word, and the
// interrupt lines are not driven.
TEST(SSPOffTheBoardTest, ADmaRequestOnAnUnconnectedPortIsReported)
{
    const std::string report = "*** Call to undefined behaviour:\n";
    const ReportedAccess cases[] = {
        {DR, false, report},
        {DR, true, ""},
        {IMSC, true, ""},
    };
    kq_test::TestSimulation simulation;
    std::unique_ptr<Component__TX514_SSP_TKB2> ssp =
        make<Component__TX514_SSP_TKB2>(&TX514_SSP_TKB2_GetFactory, &simulation, kq::Params(), "board:ssp");
    Parent parent(*ssp);
    BusDriver bus(&simulation, *ssp->findPort("pvbus"));
    parent.start();
    for (const ReportedAccess& c : cases)
        expectReports(bus, c, 0xF);
}

} // namespace
} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
