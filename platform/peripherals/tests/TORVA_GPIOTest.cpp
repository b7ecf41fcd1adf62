#include "platform/peripherals/TORVA_GPIO.h"

#include "platform/peripherals/tests/PlatformTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {
namespace {

using namespace platform_test;
using testing::ElementsAre;

enum : uint32_t
{
    Data = 0x000,
    DataOut = 0x004,
    OutEnSet = 0x010,
    OutEnClr = 0x014,
    IntEnSet = 0x020,
    IntEnClr = 0x024,
    IntTypeSet = 0x028,
    IntTypeClr = 0x02C,
    IntPolSet = 0x030,
    IntPolClr = 0x034,
    IntStatusClr = 0x038
};

struct ValueSink
{
    Value_89 port;
    std::vector<uint32_t> values;
    ValueSink() { port.setValue.bind<&ValueSink::onValue>(this); }
    void onValue(unsigned int value) { values.push_back(value); }
};

class GPIOTest : public testing::Test
{
protected:
    GPIOTest()
    {
        gpio = make<Component__TORVA_GPIO>(&TORVA_GPIO_GetFactory, &simulation, kq::Params(), "board:gpio0");
        out.port.connectTo(*gpio->findPort("GPIO_Out"));
        in.connectTo(*gpio->findPort("GPIO_In"));
        parent.reset(new Parent(*gpio));
        bus.reset(new BusDriver(&simulation, *gpio->findPort("pvbus")));
        parent->start();
    }
    void attachInterrupt() { intr.attach(*gpio, "GPIO_Intr"); }

    kq_test::TestSimulation simulation;
    ValueSink out;
    Value_89 in;
    SignalProbe intr;
    std::unique_ptr<Component__TORVA_GPIO> gpio;
    std::unique_ptr<Parent> parent;
    std::unique_ptr<BusDriver> bus;
};

TEST_F(GPIOTest, SetAndClearRegistersActButReadZero)
{
    for (uint32_t offset = OutEnSet; offset <= IntStatusClr; offset += 4)
        bus->write(offset, 0xFFFFFFFF);
    bus->write(OutEnSet, 0xFF);
    for (uint32_t offset = OutEnSet; offset <= IntStatusClr; offset += 4)
        EXPECT_EQ(0u, bus->read(offset)) << std::hex << offset;
    const std::pair<uint32_t, uint32_t> values[] = {{Data, 0},      {DataOut, 0},   {0x008, 0},     {0x00C, 0},
                                                    {0x3FC, 0},     {0xC00, 0},     {0xFCC, 0},     {0xFE0, 0x20},
                                                    {0xFE4, 0xB8}, {0xFE8, 0x1B},   {0xFD0, 0x04},  {0xFFC, 0xB1}};
    for (const auto& value : values)
        EXPECT_EQ(value.second, bus->read(value.first)) << std::hex << value.first;
    // OUTENSET took effect: the masked windows show DATA for the output pins.
    bus->write(Data, 0x5A);
    EXPECT_EQ(0x5Au, bus->read(0x7FC));
}

TEST_F(GPIOTest, DataWritesSendTheWholeValue)
{
    bus->write(Data, 0x1234);
    bus->write(DataOut, 0xAB);
    EXPECT_EQ(0x1234u, bus->read(Data));
    EXPECT_EQ(0xABu, bus->read(DataOut));
    bus->write(Data, 0x12345678);
    EXPECT_THAT(out.values, ElementsAre(0x1234, 0xAB, 0x12345678));
}

TEST_F(GPIOTest, MaskedWindowsUpdateAndReadTheirPins)
{
    bus->write(DataOut, 0x00F0);
    bus->write(0x43C, 0x0F);
    EXPECT_EQ(0xFFu, bus->read(DataOut));
    bus->write(0xBFC, 0xFF00);
    EXPECT_EQ(0xFFFFu, bus->read(DataOut));
    bus->write(0x800, 0xFFFF);
    EXPECT_THAT(out.values, ElementsAre(0xF0, 0xFF, 0xFFFF, 0xFFFF));

    in.setValue(0xA5C3);
    const std::pair<uint32_t, uint32_t> reads[] = {{0x7FC, 0xC3}, {0xBFC, 0xA500}, {0x43C, 0x03}, {0x400, 0}};
    for (const auto& read : reads)
        EXPECT_EQ(read.second, bus->read(read.first)) << std::hex << read.first;
    kq::QEDIBase& view = *gpio->getDebugView();
    EXPECT_EQ(0xC3u, debugRead(view, "MASKLOWBYTE"));
    EXPECT_EQ(0xA500u, debugRead(view, "MASKHIGHBYTE"));
    EXPECT_EQ(eslapi::QEDI_STATUS_OK, debugWrite(view, "MASKHIGHBYTE", 0x1200));
    EXPECT_EQ(0x12FFu, bus->read(DataOut));
}

TEST_F(GPIOTest, AccessWidthsAndAlignment)
{
    bus->write(Data, 0xBEEF1234);
    uint8_t byte = 0;
    ASSERT_TRUE(bus->generator->read8(0xFE0, byte));
    EXPECT_EQ(0x20, byte);
    uint16_t half = 0;
    ASSERT_TRUE(bus->generator->read16(0x002, half));
    EXPECT_EQ(0xBEEF, half);
    EXPECT_FALSE(bus->generator->read16(0x001, half));
    EXPECT_FALSE(bus->generator->write8(0x001, 1));
    uint8_t wide[8];
    EXPECT_FALSE(bus->generator->readBeats(Data, wide, 3, 1, 0));
    EXPECT_EQ(0xBEEF1234u, bus->read(Data));
}

struct InterruptCase
{
    const char* name;
    uint32_t type;
    uint32_t polarity;
    uint32_t bit;
    std::vector<uint32_t> samples;
    std::vector<uint32_t> lines;
};

TEST_F(GPIOTest, EdgeAndLevelInterruptsByPolarity)
{
    attachInterrupt();
    const InterruptCase cases[] = {
        {"rising edge", 1, 1, 0, {0x0, 0x1, 0x1, 0x0}, {1, 0, 1, 1}},
        {"falling edge", 1, 0, 0, {0x1, 0x0, 0x0}, {1, 0, 1}},
        {"high level", 0, 0, 3, {0x8, 0x0, 0xF, 0x7}, {0, 1, 0, 1}},
        {"low level", 0, 1, 3, {0x8, 0x0, 0xF, 0x7}, {1, 0, 1, 0}},
    };
    for (const InterruptCase& c : cases) {
        SCOPED_TRACE(c.name);
        bus->write(IntEnClr, 0xFFFF);
        bus->write(IntTypeClr, 0xFFFF);
        bus->write(IntPolClr, 0xFFFF);
        bus->write(IntEnSet, 1u << c.bit);
        bus->write(c.type ? IntTypeSet : IntTypeClr, 1u << c.bit);
        bus->write(c.polarity ? IntPolSet : IntPolClr, 1u << c.bit);
        in.setValue(0);
        intr.events.clear();
        for (uint32_t sample : c.samples)
            in.setValue(sample);
        EXPECT_EQ(c.lines, intr.states());
    }
}

TEST_F(GPIOTest, MaskChangesWaitForTheNextSample)
{
    attachInterrupt();
    bus->write(IntStatusClr, 0xFFFFFFFF);
    in.setValue(0x1);
    bus->write(IntEnSet, 1);
    EXPECT_THAT(intr.states(), ElementsAre(1));
    in.setValue(0x1);
    EXPECT_THAT(intr.states(), ElementsAre(1, 0));
    bus->write(IntStatusClr, 1);
    EXPECT_THAT(intr.states(), ElementsAre(1, 0));
    EXPECT_EQ(0u, bus->read(IntStatusClr));
}

TEST_F(GPIOTest, SamplesWithoutAnInterruptLineStillFollowTheEdges)
{
    bus->write(IntEnSet, 1);
    bus->write(IntTypeSet, 1);
    bus->write(IntPolSet, 1);
    in.setValue(0x1);
    attachInterrupt();
    // The edge was taken before the line existed: this sample finds none.
    in.setValue(0x1);
    EXPECT_THAT(intr.states(), ElementsAre(1));
}

} // namespace
} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
