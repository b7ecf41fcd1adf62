#include "platform/peripherals/TORVA_SysCtrl.h"

#include "platform/peripherals/tests/PlatformTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {
namespace {

using namespace platform_test;
using testing::ElementsAre;

enum : uint32_t
{
    MemCtrl = 0x000,
    PmuCtrl = 0x004,
    SysCtrl = 0x008,
    EmiCtrl = 0x00C,
    Reset = 0x010
};

class SysCtrlTest : public testing::Test
{
protected:
    SysCtrlTest()
    {
        sysctrl = make<Component__TORVA_SysCtrl>(&TORVA_SysCtrl_GetFactory, &simulation, kq::Params(),
                                                 "board:sysctrl");
        remap.attach(*sysctrl, "remap_out");
        lockupReset.attach(*sysctrl, "lockupreset_out");
        for (const char* name : {"sysreset", "wdogreset", "lockup"})
            inputs.emplace_back(new SignalProbe)->port.connectTo(*sysctrl->findPort(name));
        parent.reset(new Parent(*sysctrl));
        bus.reset(new BusDriver(&simulation, *sysctrl->findPort("pvbus")));
        parent->port.configure(kq::Params());
        parent->port.init();
    }

    kq_test::TestSimulation simulation;
    SignalProbe remap, lockupReset;
    std::vector<std::unique_ptr<SignalProbe>> inputs;
    std::unique_ptr<Component__TORVA_SysCtrl> sysctrl;
    std::unique_ptr<Parent> parent;
    std::unique_ptr<BusDriver> bus;
};

TEST_F(SysCtrlTest, InitSetsTheRemapAndResetClearsEverything)
{
    const std::pair<uint32_t, uint32_t> afterInit[] = {{MemCtrl, 1},  {PmuCtrl, 0},  {SysCtrl, 0},  {EmiCtrl, 0},
                                                       {Reset, 0},    {0x014, 0},    {0xFCC, 0},    {0xFE0, 0x26},
                                                       {0xFE4, 0xB8}, {0xFE8, 0x1B}, {0xFD0, 0x04}, {0xFF8, 0x05}};
    for (const auto& value : afterInit)
        EXPECT_EQ(value.second, bus->read(value.first)) << std::hex << value.first;
    for (uint32_t offset : {MemCtrl, PmuCtrl, SysCtrl, EmiCtrl})
        bus->write(offset, 0xFFFFFFFF);
    inputs[1]->port.setValue(kq::Signal::Asserted);
    parent->port.reset(0);
    for (uint32_t offset : {MemCtrl, PmuCtrl, SysCtrl, EmiCtrl, Reset})
        EXPECT_EQ(0u, bus->read(offset)) << std::hex << offset;
    // Nothing is driven by the reset: the line stays where the write put it.
    EXPECT_THAT(remap.states(), ElementsAre(0));
}

// Init gives every register its starting value, whatever came before it.
TEST(SysCtrlInitTest, InitClearsWhatCameBeforeIt)
{
    kq_test::TestSimulation simulation;
    auto sysctrl = make<Component__TORVA_SysCtrl>(&TORVA_SysCtrl_GetFactory, &simulation, kq::Params(),
                                                  "board:sysctrl");
    SignalProbe wdogreset;
    wdogreset.port.connectTo(*sysctrl->findPort("wdogreset"));
    Parent parent(*sysctrl);
    BusDriver bus(&simulation, *sysctrl->findPort("pvbus"));
    parent.port.configure(kq::Params());
    for (uint32_t offset : {MemCtrl, PmuCtrl, SysCtrl, EmiCtrl})
        bus.write(offset, 0xFFFFFFFF);
    wdogreset.port.setValue(kq::Signal::Asserted);
    parent.port.init();
    const std::pair<uint32_t, uint32_t> afterInit[] = {
        {MemCtrl, 1}, {PmuCtrl, 0}, {SysCtrl, 0}, {EmiCtrl, 0}, {Reset, 0}};
    for (const auto& value : afterInit)
        EXPECT_EQ(value.second, bus.read(value.first)) << std::hex << value.first;
}

TEST_F(SysCtrlTest, EachControlLineFollowsEveryWriteOfItsRegister)
{
    bus->write(MemCtrl, 5);
    bus->write(MemCtrl, 5);
    bus->write(MemCtrl, 0);
    EXPECT_THAT(remap.states(), ElementsAre(0, 0, 1));
    bus->write(SysCtrl, 0x80000000);
    EXPECT_THAT(lockupReset.states(), ElementsAre(0));
    bus->write(EmiCtrl, 0xFFFFFFFF);
    EXPECT_EQ(0xFFFFFFFFu, bus->read(EmiCtrl));
    EXPECT_EQ(3u, remap.events.size());
    // Unconnected, the register still stores every value.
    bus->write(PmuCtrl, 9);
    EXPECT_EQ(9u, bus->read(PmuCtrl));
}

TEST_F(SysCtrlTest, ResetRequestsAreRecordedUntilSoftwareClearsThem)
{
    inputs[0]->port.setValue(kq::Signal::Asserted);
    EXPECT_EQ(1u, bus->read(Reset));
    inputs[1]->port.setValue(kq::Signal::Asserted);
    EXPECT_EQ(3u, bus->read(Reset));
    inputs[2]->port.setValue(kq::Signal::Asserted);
    inputs[0]->port.setValue(kq::Signal::Deasserted);
    EXPECT_EQ(7u, bus->read(Reset));
    bus->write(Reset, 1);
    EXPECT_EQ(6u, bus->read(Reset));
    bus->write(Reset, 0);
    EXPECT_EQ(6u, bus->read(Reset));
    bus->write(Reset, 0xFFFFFFFF);
    EXPECT_EQ(0u, bus->read(Reset));
}

TEST_F(SysCtrlTest, AccessWidthsAndAlignment)
{
    bus->write(MemCtrl, 0xA5B6);
    uint8_t byte = 0;
    ASSERT_TRUE(bus->generator->read8(0x001, byte));
    EXPECT_EQ(0xA5, byte);
    uint16_t half = 0;
    EXPECT_FALSE(bus->generator->read16(0x001, half));
    EXPECT_FALSE(bus->generator->write8(0x001, 1));
    uint8_t wide[8];
    EXPECT_FALSE(bus->generator->readBeats(0x000, wide, 3, 1, 0));
    // A narrow write at a multiple of 4 takes the whole data word.
    ASSERT_TRUE(bus->generator->write8(EmiCtrl, 0x7F));
    EXPECT_EQ(0x7Fu, bus->read(EmiCtrl));
}

TEST_F(SysCtrlTest, DebugWritesDriveTheLines)
{
    kq::QEDIBase& view = *sysctrl->getDebugView();
    EXPECT_EQ(eslapi::QEDI_STATUS_OK, debugWrite(view, "MEM_CTRL", 3));
    EXPECT_THAT(remap.states(), ElementsAre(0));
    inputs[2]->port.setValue(kq::Signal::Asserted);
    EXPECT_EQ(eslapi::QEDI_STATUS_OK, debugWrite(view, "RESET", 4));
    EXPECT_EQ(0u, debugRead(view, "RESET"));
}

} // namespace
} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
