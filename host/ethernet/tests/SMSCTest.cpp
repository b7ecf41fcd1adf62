#include "host/ethernet/tests/SMSCDriver.h"

#include "Framework/Core/Services/CheckpointInterface.h"
#include "Framework/Core/Services/SCXStreamInterface.h"
#include "Framework/Core/Services/tests/CheckpointTestSupport.h"
#include "Framework/Core/eslapi/QEDITypes.h"
#include "host/ethernet/HSIF.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

namespace kq_test {
namespace {

using D = SMSCDriver;

Bytes frameOf(size_t length, uint8_t seed = 0)
{
    Bytes frame(length);
    for (size_t i = 0; i < length; ++i)
        frame[i] = uint8_t(seed + i * 7);
    return frame;
}

uint64_t macOf(SMSCDriver& driver)
{
    uint64_t mac = 0;
    for (int i = 0; i < 3; ++i)
        mac |= uint64_t(driver.readIn(1, D::IA0 + 2 * i)) << (16 * i);
    return mac;
}

TEST(SMSCComponent, WithoutParametersTheWindowReadsZeroAndNothingIsConnected)
{
    unsetenv("QUARN_SMSC_INTERFACE");
    SMSCDriver driver{kq::Params()};
    driver.start();
    EXPECT_EQ(0u, driver.readIn(3, D::REVISION));
    EXPECT_TRUE(driver.write(D::BANK, 2));
    EXPECT_EQ(8192u, driver.chip->getMemorySize());
    EXPECT_FALSE(driver.chip->getHSIF().isVirtualEthernet());
    EXPECT_NE(nullptr, dynamic_cast<PktNone*>(driver.chip->getHSIF().getInterface()));
}

TEST(SMSCComponent, MacAddressTexts)
{
    struct Case
    {
        const char* text;
        uint64_t expected; // first byte least significant, as IA0_1..IA4_5 read
    };
    uint8_t fallback[6];
    SMSC::defaultMacAddress(fallback);
    const uint64_t keep45 = uint64_t(fallback[4]) << 32 | uint64_t(fallback[5]) << 40;
    const Case cases[] = {
        {"12-34-56-78-9a-bc", 0xbc9a78563412},
        {"12:34:56:78:9A:BC", 0xbc9a78563412},
        {"123456789abc", 0xbc9a78563412},
        {"1:2:3:4:5:6", 0x060504030201},
        {"12:34", 0xef3e3412 | keep45},
        {"AUTO", 0x0000000A | keep45},
    };
    unsetenv("QUARN_SMSC_INTERFACE");
    for (const Case& c : cases) {
        kq::Params params = SMSCDriver::enabledParams();
        params["mac_address"].assign(c.text);
        SMSCDriver driver(params);
        driver.start();
        EXPECT_EQ(c.expected, macOf(driver)) << c.text;
    }
    kq::Params params = SMSCDriver::enabledParams();
    params["ethernet_mac"].assign("auto");
    SMSCDriver driver(params);
    driver.start();
    uint8_t first = uint8_t(macOf(driver));
    EXPECT_EQ(0x02, first & 0x03);
}

TEST(SMSCComponent, AccessesOutsideTheWindowAndOddWidths)
{
    struct Case
    {
        bool noLan911x;
        uint32_t offset;
        bool ok;
        uint32_t value;
    };
    const Case cases[] = {{true, 0x64, true, 0xFFFFFFFF}, {true, 0x84, true, 0}, {false, 0x64, false, 0},
                          {false, 0x84, false, 0},        {true, 0x50, true, 0}, {false, 0x50, true, 0},
                          {false, 0x10, false, 0}};
    for (const Case& c : cases) {
        kq::Params params = SMSCDriver::enabledParams();
        params["not_lan911x"].assign(c.noLan911x ? "1" : "0");
        SMSCDriver driver(params);
        driver.start();
        uint32_t value = driver.read(c.offset, 4);
        EXPECT_EQ(c.ok, driver.lastOk) << std::hex << c.offset;
        if (c.ok) {
            EXPECT_EQ(c.value, value);
        }
    }
    SMSCDriver driver;
    driver.start();
    uint8_t buffer[8];
    EXPECT_FALSE(driver.bus->readBeats(0, buffer, 3, 1, 0));
    EXPECT_FALSE(driver.bus->writeBeats(0, buffer, 3, 1, 0, 0));
}

TEST(SMSCRegisters, BankRegisterRevisionAndFixedBytes)
{
    SMSCDriver driver;
    driver.start();
    EXPECT_EQ(0x3391u, driver.readIn(3, D::REVISION));
    driver.write(D::REVISION, 0x1234);
    EXPECT_EQ(0x3391u, driver.read(D::REVISION));
    for (unsigned bank = 0; bank < 4; ++bank)
        EXPECT_EQ(0x33u, driver.readIn(bank, 0xF, 1));
    driver.writeIn(0, D::BANK, 2, 1);
    EXPECT_EQ(2u, driver.read(D::BANK, 1));
    // A word written at offset 12 only selects the bank.
    driver.setMask(0x55);
    driver.bank(0);
    driver.write(0xC, 0x00020000, 4);
    EXPECT_EQ(2u, driver.read(D::BANK, 1));
    EXPECT_EQ(0x55u, driver.read(D::INTERRUPT_MASK, 1));
    driver.writeIn(1, D::CONTROL, 0x1211);
    EXPECT_EQ(0x1210u, driver.read(D::CONTROL));
}

TEST(SMSCRegisters, AcknowledgeClearsOnlyTheAcknowledgeableBits)
{
    SMSCDriver driver;
    driver.start();
    driver.chip->getCore().setStatus(0xFF);
    driver.writeIn(2, D::INTERRUPT, 0xFF, 1);
    // The refresh on read recomputes bits 0 to 2 from the FIFOs.
    EXPECT_EQ(0x2Cu, driver.read(D::INTERRUPT, 1));
}

TEST(SMSCRegisters, SoftResetRunsOnceUntilTheBitIsCleared)
{
    SMSCDriver driver;
    driver.start();
    driver.allocate();
    EXPECT_EQ(3u, driver.readIn(0, D::MIR) >> 8);
    driver.writeIn(0, D::RCR, 0x8000);
    EXPECT_EQ(4u, driver.read(D::MIR) >> 8);
    driver.allocate();
    driver.writeIn(0, D::RCR, 0x8000);
    EXPECT_EQ(3u, driver.read(D::MIR) >> 8);
}

TEST(SMSCPacketMemory, AllocationTakesWholePacketsUntilFull)
{
    SMSCDriver driver;
    driver.start();
    EXPECT_EQ(0x0404u, driver.readIn(0, D::MIR));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(i, driver.allocate());
    EXPECT_EQ(0x80, driver.allocate());
    EXPECT_TRUE(driver.interruptStatus() & 0x08);
    EXPECT_EQ(0u, driver.readIn(0, D::MIR) >> 8);
}

TEST(SMSCTransmit, FramesOfOddAndEvenLengthReachTheBridgeWithCompletion)
{
    SMSCDriver driver;
    driver.start();
    driver.setMask(0x02);
    for (size_t length : {60u, 61u, 1514u}) {
        driver.bridge.sent.clear();
        uint8_t packet = driver.transmit(frameOf(length, uint8_t(length)));
        ASSERT_EQ(1u, driver.bridge.sent.size());
        EXPECT_EQ(frameOf(length, uint8_t(length)), driver.bridge.sent[0]);
        EXPECT_EQ(packet, driver.readIn(2, D::FIFO_PORTS, 1));
        EXPECT_TRUE(driver.line.asserted);
        driver.writeIn(2, D::INTERRUPT, 0x02, 1);
        EXPECT_EQ(0x80u, driver.read(D::FIFO_PORTS, 1));
        EXPECT_FALSE(driver.line.asserted);
        driver.writeIn(2, D::PNR, packet, 1);
        driver.command(5);
    }
}

TEST(SMSCTransmit, AutoReleaseLeavesNoCompletion)
{
    SMSCDriver driver;
    driver.start();
    driver.writeIn(1, D::CONTROL, 0x1A10);
    driver.transmit(frameOf(100));
    EXPECT_EQ(1u, driver.bridge.sent.size());
    EXPECT_EQ(0x80u, driver.readIn(2, D::FIFO_PORTS, 1));
    EXPECT_FALSE(driver.interruptStatus() & 0x02);
    EXPECT_EQ(4u, driver.readIn(0, D::MIR) >> 8);
}

TEST(SMSCTransmit, QueuedWhileOffAndLongestCountAndInvalidPackets)
{
    SMSCDriver driver;
    driver.start();
    uint8_t packet = driver.allocate();
    // The largest byte count takes all eight pages.
    driver.fillPacket(packet, frameOf(2041), 0x7FF);
    driver.command(6);
    EXPECT_TRUE(driver.bridge.sent.empty());
    driver.writeIn(0, D::TCR, 0x0001);
    ASSERT_EQ(1u, driver.bridge.sent.size());

    // The count's control byte leaves 2041 bytes.
    EXPECT_EQ(2041u, driver.bridge.sent[0].size());
    EXPECT_EQ(0u, driver.readIn(2, D::FIFO_PORTS, 1));
    driver.write(D::INTERRUPT, 0x02, 1);

    // A released packet and counts too small to hold the trailer still
    // complete, so software reclaims them.
    uint8_t small = driver.allocate();
    struct Case
    {
        uint8_t packet;
        int count;
    };
    for (Case c : {Case{9, 66}, Case{small, 4}, Case{small, 0}}) {
        driver.fillPacket(small, frameOf(0), c.count);
        driver.writeIn(2, D::PNR, c.packet, 1);
        driver.command(6);
        EXPECT_EQ(c.packet, driver.read(D::FIFO_PORTS, 1));
        driver.write(D::INTERRUPT, 0x02, 1);
    }
    EXPECT_EQ(1u, driver.bridge.sent.size());
}

TEST(SMSCReceive, FramesAreStoredWithHeaderAndTrailer)
{
    SMSCDriver driver;
    driver.start();
    driver.setMask(0x01);
    driver.bridge.deliver(frameOf(60));
    EXPECT_TRUE(driver.line.asserted);
    EXPECT_EQ(0u, driver.readIn(2, D::FIFO_PORTS + 1, 1));
    Bytes even = driver.readPacket(D::kReceiveArea, 66);
    EXPECT_EQ((Bytes{0, 0, 66, 0}), Bytes(even.begin(), even.begin() + 4));
    EXPECT_EQ(frameOf(60), Bytes(even.begin() + 4, even.begin() + 64));
    EXPECT_EQ(0, even[64]);
    EXPECT_EQ(0x40, even[65]);
    driver.command(4);
    EXPECT_FALSE(driver.line.asserted);

    driver.bridge.deliver(frameOf(61));
    Bytes odd = driver.readPacket(D::kReceiveArea, 66);
    EXPECT_EQ(0x1000, odd[0] | odd[1] << 8);
    EXPECT_EQ(66, odd[2]);
    EXPECT_EQ(0x60, odd[65]);
}

TEST(SMSCReceive, NoRoomDropsTheBridgesFrameAndRemoveKeepsThePages)
{
    SMSCDriver driver;
    driver.start();
    driver.allocate();
    driver.allocate();
    driver.allocate();
    // Eight pages are left: they stay for the software's next transmit.
    driver.bridge.deliver(frameOf(20));
    EXPECT_EQ(0x80u, driver.readIn(2, D::FIFO_PORTS + 1, 1));
    driver.writeIn(2, D::PNR, 2, 1);
    driver.command(5);
    driver.bridge.deliver(frameOf(20));
    EXPECT_EQ(2u, driver.readIn(2, D::FIFO_PORTS + 1, 1));
    driver.command(3);
    EXPECT_EQ(0x80u, driver.read(D::FIFO_PORTS + 1, 1));
    EXPECT_EQ(1u, driver.readIn(0, D::MIR) >> 8);
    driver.writeIn(2, D::PNR, 2, 1);
    driver.command(5);
    EXPECT_EQ(2u, driver.readIn(0, D::MIR) >> 8);
    // Longer than a packet holds: dropped, never stuck at the head.
    driver.bridge.deliver(frameOf(3000));
    EXPECT_EQ(0x80u, driver.readIn(2, D::FIFO_PORTS + 1, 1));
}

TEST(SMSCPacketMemory, DataPortWrapsInsideThePacketAndRefusesUnallocated)
{
    SMSCDriver driver;
    driver.start();
    uint8_t packet = driver.allocate();
    driver.writeIn(2, D::PNR, packet, 1);
    driver.write(D::POINTER, 0x07FF);
    driver.write(D::DATA, 0x5A, 1);
    driver.write(D::POINTER, 0x47FF);
    EXPECT_EQ(0x5Au, driver.read(D::DATA, 1));
    EXPECT_EQ(0x4000u, driver.read(D::POINTER));
    driver.writeIn(2, D::PNR, 40, 1);
    driver.write(D::POINTER, 0x4000);
    driver.write(D::DATA, 0x77, 1);
    EXPECT_EQ(0u, driver.read(D::DATA, 1));
    EXPECT_EQ(0x4000u, driver.read(D::POINTER));
}

TEST(SMSCLoopback, SentFramesComeBackAndSwitchingDiscardsThem)
{
    SMSCDriver driver;
    driver.start();
    uint8_t packet = driver.transmit(frameOf(60), 0x2001);
    EXPECT_TRUE(driver.bridge.sent.empty());
    Bytes back = driver.readPacket(D::kReceiveArea, 64);
    EXPECT_EQ(0, back[0] | back[1] << 8);
    EXPECT_EQ(frameOf(60), Bytes(back.begin() + 4, back.end()));
    driver.command(4);
    driver.writeIn(2, D::PNR, packet, 1);
    driver.command(5);

    // Frames sent while the receive memory is full wait in the loopback; off
    // discards them.
    driver.allocate();
    driver.allocate();
    driver.allocate();
    HSIF& hsif = driver.chip->getHSIF();
    for (int i = 0; i < 3; ++i)
        hsif.send(frameOf(60).data(), 60);
    EXPECT_TRUE(hsif.hasFrame());
    driver.writeIn(0, D::TCR, 0x0001);
    EXPECT_FALSE(hsif.hasFrame());
}

TEST(SMSCPHY, ManagementFramesReadAndWriteRegisters)
{
    SMSCDriver driver;
    driver.start();
    EXPECT_EQ(0x00u, driver.readIn(3, D::MGMT, 1));
    EXPECT_EQ(0x0016, driver.phyRead(2));
    EXPECT_EQ(0x782D, driver.phyRead(1));
    // Another PHY address is ignored, and so is a frame after 31 ones.
    EXPECT_EQ(0, driver.phyRead(2, 1));
    EXPECT_EQ(0, uint16_t(driver.managementFrame(SMSCDriver::phyFrame(true, 0, 2, 0, 31)) >> 1));
    driver.phyWrite(0, 0xC000);
    EXPECT_EQ(0x4000, driver.phyRead(0));
    EXPECT_TRUE(driver.chip->getHSIF().getLoopback());
    driver.phyWrite(0, 0x3000);
    EXPECT_FALSE(driver.chip->getHSIF().getLoopback());
    // Writes with the clock already high, or low, clock nothing.
    driver.write(D::MGMT, 0x04, 1);
    driver.write(D::MGMT, 0x05, 1);
    driver.write(D::MGMT, 0x01, 1);
    EXPECT_EQ(0x0016, driver.phyRead(2));
}

// A host bridge stand-in on "state": it answers state 4 with an address and
// records the selections.
class StateStandIn
{
public:
    StateStandIn()
    {
        port.setValue.bind<&StateStandIn::set>(this);
        port.getValue.bind<&StateStandIn::get>(this);
    }
    void set(uint64_t value) { values.push_back(value); }
    uint64_t get() { return answer; }

    kq::ValueStatePort64 port;
    std::vector<uint64_t> values;
    uint64_t answer = 0;
};

TEST(SMSCComponent, ResetTakesTheBridgesAddressAndStartsItsWorker)
{
    unsetenv("QUARN_SMSC_INTERFACE");
    SMSCDriver driver;
    StateStandIn state;
    state.answer = 0x0000665544332211;
    driver.chip->findPort("state")->connectTo(state.port);
    driver.start();
    EXPECT_EQ((std::vector<uint64_t>{4, 1, 2}), state.values);
    EXPECT_EQ(0x665544332211u, macOf(driver));
    driver.transmit(frameOf(14));
    ASSERT_EQ(1u, driver.bridge.sent.size());
}

TEST(SMSCComponent, DebugViewReadsRegistersWithoutSideEffects)
{
    SMSCDriver driver;
    driver.start();
    uint8_t packet = driver.allocate();
    driver.fillPacket(packet, frameOf(10));
    driver.write(D::POINTER, 0x4000);
    uint8_t first = uint8_t(driver.read(D::DATA, 1));
    eslapi::QEDIReg_t regs[3];
    // DATA, POINTER and REVISION by register index.
    uint32_t indices[3] = {18, 17, 26};
    for (int i = 0; i < 3; ++i)
        regs[i].regNumber = indices[i];
    uint32_t count = 0;
    ASSERT_EQ(eslapi::QEDI_STATUS_OK, driver.chip->getDebugView().QEDIRegRead(3, regs, &count, 1));
    EXPECT_EQ(first, regs[0].bytes[0]);
    EXPECT_EQ(0x4001, regs[1].bytes[0] | regs[1].bytes[1] << 8);
    EXPECT_EQ(0x3391, regs[2].bytes[0] | regs[2].bytes[1] << 8);
    EXPECT_EQ(0x4001u, driver.read(D::POINTER));
    eslapi::QEDIReg_t write;
    EXPECT_EQ(eslapi::QEDI_STATUS_PermissionDenied, driver.chip->getDebugView().QEDIRegWrite(1, &write, &count, 1));
}

TEST(SMSCComponent, FactoryListsTheParametersWithTheDefaultAddress)
{
    kq::ComponentFactory* factory = SMSC_91C111_GetFactory();
    const kq::ParameterGroup* group = factory->getParameterGroup(0);
    ASSERT_EQ(5u, group->parameterCount);
    uint8_t address[6];
    SMSC::defaultMacAddress(address);
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", address[0], address[1], address[2], address[3],
                  address[4], address[5]);
    EXPECT_STREQ("mac_address", group->parameters[1].name);
    EXPECT_STREQ(text, group->parameters[1].defaultString);
    EXPECT_EQ(65536, group->parameters[3].defaultValue);
    factory->release();
}

TEST(SMSCComponent, InterfaceKindFromTheEnvironment)
{
    setenv("QUARN_SMSC_INTERFACE", "vep:ignored", 1);
    {
        SMSCDriver driver{kq::Params()};
        driver.start();
        EXPECT_TRUE(driver.chip->getHSIF().isVirtualEthernet());
    }
    setenv("QUARN_SMSC_INTERFACE", "VEP", 1);
    SMSCDriver driver;
    driver.start();
    EXPECT_FALSE(driver.chip->getHSIF().isVirtualEthernet());
    unsetenv("QUARN_SMSC_INTERFACE");
}

} // namespace
} // namespace kq_test

namespace kq_test {
namespace {

TEST(SMSCComponent, FrameDumpGoesToStandardOutputForAFileName)
{
    setenv("QUARN_SMSC_DUMP", "frames.txt", 1);
    SMSCDriver driver;
    unsetenv("QUARN_SMSC_DUMP");
    driver.start();
    testing::internal::CaptureStdout();
    driver.transmit(Bytes(18, 0xAB));
    EXPECT_EQ("\n#000001 Send Packet len=0018\n0000  ab ab ab ab ab ab ab ab ab ab ab ab ab ab ab ab\n0010  ab ab\n",
              testing::internal::GetCapturedStdout());
}

cp::CheckpointInterface& checkpointOf(SMSCDriver& driver)
{
    return *static_cast<cp::CheckpointInterface*>(
        driver.chip->getDebugView().ObtainInterface(cp::CheckpointInterface::IFNAME(), 0, nullptr));
}

// A restored chip holds the received frame, the frame queued while transmit
// was off, and its loopback: turning transmit on sends the queued frame
// round into the receive FIFO. Lists that lead outside the packet memory,
// a free page count the free list does not hold and a management frame
// past its end are no state of a chip.
TEST(SMSCCheckpoint, ARestoredChipGoesOnWithItsPacketsAndRefusesDamagedLists)
{
    checkpoint_test::ScratchDirectory directory;
    SMSCDriver saved;
    saved.start();
    saved.transmit(frameOf(60, 1), 0x2001);
    saved.writeIn(0, D::TCR, 0x2000);
    saved.transmit(frameOf(80, 2), 0x2000);
    scx::SCXStreamInterface saving(directory.path(), "board.ethernet");
    ASSERT_TRUE(checkpointOf(saved).save(&saving));

    SMSCDriver restored;
    restored.start();
    scx::SCXStreamInterface restoring(directory.path(), "board.ethernet");
    ASSERT_TRUE(checkpointOf(restored).restore(&restoring));
    EXPECT_EQ(saved.readIn(0, D::MIR), restored.readIn(0, D::MIR));
    // A checkpoint from before the chip kept state leaves it as it is.
    checkpoint_test::ScratchDirectory older;
    scx::SCXStreamInterface olderStreams(older.path(), "board.ethernet");
    EXPECT_TRUE(checkpointOf(restored).restore(&olderStreams));
    EXPECT_EQ(saved.readIn(0, D::MIR), restored.readIn(0, D::MIR));
    const Bytes received = restored.readPacket(D::kReceiveArea, 64);
    EXPECT_EQ(frameOf(60, 1), Bytes(received.begin() + 4, received.end()));
    restored.command(4);
    restored.writeIn(0, D::TCR, 0x2001);
    EXPECT_TRUE(restored.bridge.sent.empty());
    const Bytes queued = restored.readPacket(D::kReceiveArea, 84);
    EXPECT_EQ(frameOf(80, 2), Bytes(queued.begin() + 4, queued.end()));

    const std::string file = "board.ethernet-state";
    const std::string state = directory.read(file);
    const struct
    {
        const char* field;
        const char* damaged;
    } damages[] = {{"\"free_page_head\" : [0-9]+", "\"free_page_head\" : 4096"},
                   {"\"free_page_head\" : [0-9]+", "\"free_page_head\" : 4294967295"},
                   {"\"free_page_count\" : [0-9]+", "\"free_page_count\" : 256"},
                   {"\"head\" : [0-9]+", "\"head\" : 64"},
                   {"\"count\" : [0-9]+", "\"count\" : 3"},
                   {"\"bit_counter\" : [0-9]+", "\"bit_counter\" : 33"}};
    for (const auto& damage : damages) {
        const std::string text = std::regex_replace(state, std::regex(damage.field), damage.damaged,
                                                    std::regex_constants::format_first_only);
        ASSERT_NE(state, text) << damage.field;
        directory.write(file, text);
        SMSCDriver refusing;
        refusing.start();
        scx::SCXStreamInterface streams(directory.path(), "board.ethernet");
        EXPECT_FALSE(checkpointOf(refusing).restore(&streams)) << damage.damaged;
    }
}

} // namespace
} // namespace kq_test
