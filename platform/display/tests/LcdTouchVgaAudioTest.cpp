#include "platform/display/TKB2_Audio.h"
#include "platform/display/TKB2_LCD.h"
#include "platform/display/TKB2_TouchScreen.h"
#include "platform/display/TKB2_VGA.h"

#include "Framework/Core/Components/PeripheralProtocols.h"
#include "Framework/Core/Components/SignalProtocols.h"
#include "platform/display/tests/TouchScreenBus.h"
#include "platform/memory/tests/TestPlatform.h"
#include "platform/peripherals/tests/DeviceViews.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {
namespace {

// ---- LCD controller ----------------------------------------------------------

struct Pixel
{
    uint32_t x, y;
    uint16_t colour;
    bool operator==(const Pixel& other) const
    {
        return x == other.x && y == other.y && colour == other.colour;
    }
};

std::ostream& operator<<(std::ostream& os, const Pixel& pixel)
{
    return os << "(" << pixel.x << "," << pixel.y << ":" << std::hex << pixel.colour << std::dec << ")";
}

// The serial port in front of the controller, its two control lines and the
// panel behind it.
class TKB2LcdTest : public ::testing::Test
{
protected:
    TKB2LcdTest() : lcd(TKB2_LCD_GetFactory(), &simulation, "board:tkb2_lcd")
    {
        serial.connectTo(lcd.port("rxData"));
        chipSelect.connectTo(lcd.port("LCD_CS"));
        reset.connectTo(lcd.port("LCD_RESET"));
        panel.setValue.bind<&TKB2LcdTest::pixel>(this);
        lcd.port("LCD").connectTo(panel);
        lcd.start();
    }

    void pixel(uint64_t record)
    {
        pixels.push_back({static_cast<uint32_t>(record >> 32), static_cast<uint32_t>((record >> 16) & 0xFFFF),
                          static_cast<uint16_t>(record)});
    }
    void send(std::initializer_list<uint32_t> frames)
    {
        for (uint32_t frame : frames)
            serial.setValue(frame);
    }
    void release() { chipSelect.setValue(kq::Signal::Deasserted); }
    // An index transfer, then a data transfer that starts with the bytes.
    void writeRegister(uint32_t index, std::initializer_list<uint32_t> data)
    {
        send({0x70, 0x00, index});
        release();
        send({0x72});
        send(data);
        release();
    }

    kq_test::TestSimulation simulation;
    kq_test::Hosted<Component__TKB2_LCD> lcd;
    Value_89 serial;
    Signal_89 chipSelect;
    Signal_89 reset;
    ValueState_64_89 panel;
    std::vector<Pixel> pixels;
};

TEST_F(TKB2LcdTest, PixelBytesCompletePixelsAcrossTheWindow)
{
    writeRegister(0x22, {0x34, 0x12, 0x56});
    ASSERT_EQ(2u, pixels.size());
    EXPECT_EQ(0u, pixels[0].x);
    EXPECT_EQ(0u, pixels[0].y);
    EXPECT_EQ(0x34, pixels[0].colour >> 8);
    EXPECT_EQ((Pixel{1, 0, 0x5612}), pixels[1]);

    // A window of three columns from 10: the row grows every three pixels,
    // past the row end.
    writeRegister(0x02, {0x00});
    writeRegister(0x03, {10});
    writeRegister(0x04, {0x00});
    writeRegister(0x05, {12});
    writeRegister(0x08, {0x00});
    writeRegister(0x09, {0x01});
    pixels.clear();
    send({0x70, 0x00, 0x22});
    release();
    send({0x72, 0xAA});
    for (uint32_t i = 0; i < 7; ++i)
        send({0x11, 0x22});
    release();
    const std::vector<Pixel> expected = {{10, 0, 0x0012}, {11, 0, 0x2211}, {12, 0, 0x2211}, {10, 1, 0x2211},
                                         {11, 1, 0x2211}, {12, 1, 0x2211}, {10, 2, 0x2211}, {11, 2, 0x2211}};
    EXPECT_EQ(expected, pixels);
}

TEST_F(TKB2LcdTest, StartBytesAndTheLinesDecideWhatFramesMean)
{
    // The first byte after an index start byte is dropped.
    send({0x70, 0x22});
    release();
    send({0x72, 0x01, 0x02});
    release();
    EXPECT_TRUE(pixels.empty());

    // Only bits 6 to 4 open a transfer; a read start byte still writes.
    send({0x70, 0x00, 0x22});
    release();
    send({0x05, 0x0F});
    EXPECT_TRUE(pixels.empty());
    send({0x73, 0x00});
    ASSERT_EQ(1u, pixels.size());
    // Releasing chip select in the middle of a pixel keeps the pending word;
    // the next transfer's first byte completes a pixel at the window origin.
    send({0x44});
    release();
    send({0x72, 0x80});
    ASSERT_EQ(2u, pixels.size());
    EXPECT_EQ((Pixel{0, 0, 0x8044}), pixels[1]);
    release();

    // Reset ends a transfer but keeps the window; init restores it.
    writeRegister(0x03, {5});
    reset.setValue(kq::Signal::Asserted);
    writeRegister(0x22, {0x00});
    EXPECT_EQ(5u, pixels.back().x);
    lcd.parent.init();
    writeRegister(0x22, {0x00});
    EXPECT_EQ(0u, pixels.back().x);
}

// ---- Touch screen ---------------------------------------------------------------

class TKB2TouchScreenTest : public ::testing::Test
{
protected:
    TKB2TouchScreenTest() : touch(TKB2_TouchScreen_GetFactory(), &simulation, "board:touchscreen_interface")
    {
        attachPanel(touch, panel);
        touch.start();
        cpu.connectTo(touch.port("pvbus"));
    }

    // The panel's ends of a controller's inputs: the position and pen the
    // test sets.
    struct PanelPorts
    {
        ValueState_89 x;
        ValueState_89 y;
        ValueState_89 pen;
    };
    void attachPanel(kq_test::Hosted<Component__TKB2_TouchScreen>& controller, PanelPorts& ports)
    {
        ports.x.getValue.bind<&TKB2TouchScreenTest::getX>(this);
        ports.y.getValue.bind<&TKB2TouchScreenTest::getY>(this);
        ports.pen.getValue.bind<&TKB2TouchScreenTest::getPen>(this);
        controller.port("TouchX").connectTo(ports.x);
        controller.port("TouchY").connectTo(ports.y);
        controller.port("TouchPenDown").connectTo(ports.pen);
    }

    unsigned int getX() { return x; }
    unsigned int getY() { return y; }
    unsigned int getPen() { return pen; }

    void sendByte(uint8_t byte, bool ninthHigh = false) { wire.sendByte(byte, ninthHigh); }
    uint8_t readByte() { return wire.readByte(); }
    void stop() { wire.stop(); }
    std::vector<uint8_t> readRegister(uint8_t address, int bytes) { return wire.readRegister(address, bytes); }

    kq_test::TestSimulation simulation;
    kq_test::Hosted<Component__TKB2_TouchScreen> touch;
    PanelPorts panel;
    kq_test::TestMaster cpu;
    display_test::TouchScreenBus wire{*cpu.generator};
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t pen = 0;
};

TEST_F(TKB2TouchScreenTest, RegistersOfTheControllerAreReadBitByBit)
{
    uint32_t value = 0xFF;
    ASSERT_TRUE(cpu.generator->read32(0x0, value));
    EXPECT_EQ(0u, value);
    ASSERT_TRUE(cpu.generator->read32(0x4, value));
    EXPECT_EQ(0u, value);

    EXPECT_EQ((std::vector<uint8_t>{0x08, 0x11}), readRegister(0x00, 2));

    x = 0x123;
    y = 0x456;
    pen = 1;
    EXPECT_EQ((std::vector<uint8_t>{0x12, 0x34, 0x56, 0x64}), readRegister(0xD7, 4));
    EXPECT_EQ((std::vector<uint8_t>{0x01, 0x23}), readRegister(0x4C, 2));
    EXPECT_EQ((std::vector<uint8_t>{0x04, 0x56}), readRegister(0x4F, 2));
    EXPECT_EQ((std::vector<uint8_t>{0x64}), readRegister(0x51, 1));
    EXPECT_EQ((std::vector<uint8_t>{0x90}), readRegister(0x40, 1));
    EXPECT_EQ((std::vector<uint8_t>{0x00}), readRegister(0x77, 1));
}

TEST_F(TKB2TouchScreenTest, WritesTakeOneByteAndTheFormatSelectsTheDataWord)
{
    x = 0x123;
    y = 0x456;
    pen = 1;
    sendByte(0x82);
    sendByte(0x40);
    sendByte(0x14);
    // Back to idle: the next byte is no address.
    sendByte(0x95);
    EXPECT_EQ((std::vector<uint8_t>{0x94}), readRegister(0x40, 1));
    // Format 2: X alone.
    EXPECT_EQ((std::vector<uint8_t>{0x01, 0x23}), readRegister(0xD7, 2));

    // Reading 0x0B with the pen down sets bits 0 and 1 and clears bit 4;
    // writing ones clears bits.
    EXPECT_EQ((std::vector<uint8_t>{0x03}), readRegister(0x0B, 1));
    sendByte(0x82);
    sendByte(0x0B);
    sendByte(0x03);
    pen = 0;
    EXPECT_EQ((std::vector<uint8_t>{0x00}), readRegister(0x0B, 1));
}

TEST_F(TKB2TouchScreenTest, AcknowledgementsAndStopConditionsMoveTheOutput)
{
    sendByte(0x82);
    sendByte(0x00);
    sendByte(0x83, true);
    // The data line was high at the ninth clock: the first read gives it and
    // does not advance.
    uint32_t status = 0;
    ASSERT_TRUE(cpu.generator->read32(0x0, status));
    EXPECT_EQ(2u, status);
    EXPECT_EQ(0x08, readByte());
    // A stop in the middle of the response restarts the bits but keeps the
    // bytes still to send.
    readByte();
    stop();
    sendByte(0x00);
    EXPECT_EQ(0x11, readByte());

    // Offsets other than the two registers read 0 and change nothing.
    ASSERT_TRUE(cpu.generator->write32(0x8, 3));
    ASSERT_TRUE(cpu.generator->read32(0x8, status));
    EXPECT_EQ(0u, status);
}

// Restored into a fresh controller in the middle of a response, the transfer
// goes on with the bytes still to send, and the format written before holds.
TEST_F(TKB2TouchScreenTest, ARestoredControllerGoesOnWithTheResponseAndKeepsItsRegisters)
{
    x = 0x123;
    y = 0x456;
    sendByte(0x82);
    sendByte(0x40);
    sendByte(0x12);
    sendByte(0x82);
    sendByte(0xD7);
    sendByte(0x83);
    EXPECT_EQ(0x01, readByte()) << "format 1: X and Y in the two halves";

    kq_test::Hosted<Component__TKB2_TouchScreen> fresh(TKB2_TouchScreen_GetFactory(), &simulation, "board:fresh");
    PanelPorts freshPanel;
    attachPanel(fresh, freshPanel);
    fresh.start();
    kq_test::TestMaster freshCpu;
    freshCpu.connectTo(fresh.port("pvbus"));
    display_test::TouchScreenBus freshWire(*freshCpu.generator);
    platform_test::restoreCheckpoint(*touch, *fresh);
    x = y = 0;

    std::vector<uint8_t> rest;
    for (int i = 0; i < 3; ++i) {
        freshWire.sendByte(0x00);
        rest.push_back(freshWire.readByte());
    }
    EXPECT_EQ((std::vector<uint8_t>{0x23, 0x04, 0x56}), rest);
    EXPECT_EQ((std::vector<uint8_t>{0x12}), freshWire.readRegister(0x40, 1));
}

// Each word of the window after reset and after all ones were written to it:
// "offset reset written" where either is not 0; the debugger lists the two
// line registers, and the checkpoint holds them with the transfer and the
// touch controller's registers.
TEST_F(TKB2TouchScreenTest, TheDebugViewTheCheckpointAndEveryWordOfTheWindow)
{
    EXPECT_EQ((std::vector<std::string>{
                  "CTRL_STATUS 0x0 32 rw \"Control status\"",
                  "CTRL_CLEAR 0x4 32 rw \"Control clear\"",
                  "ETFR - 0 ro \"Extended Target Features\"",
              }),
              platform_test::debugRegisterLines(*touch));
    EXPECT_EQ((std::vector<std::string>{
                  "acknowledge false",
                  "bit_count 0x0",
                  "clock_line true",
                  "component \"\"",
                  "ctrl_clear 0x0",
                  "ctrl_status 0x0",
                  "data_line true",
                  "output_bit 0x0",
                  "output_byte 0x0",
                  "phase 0x0",
                  "reg09 0x0",
                  "reg0a 0x0",
                  "reg0b 0x10",
                  "reg40 0x90",
                  "reg41 0x0",
                  "register_address 0x0",
                  "response_left 0x0",
                  "response_value 0x0",
                  "shift_register 0x0",
                  "version [3] 0=0xb 1=0x6 2=0x24",
              }),
              platform_test::checkpointLines(*touch));
    EXPECT_EQ((std::vector<std::string>{
                  "0x004 0x00000000 0xffffffff",
              }),
              platform_test::windowSweep(
                  0x1000,
                  [&](uint32_t offset) {
                      uint32_t value = 0;
                      EXPECT_TRUE(cpu.generator->read32(offset, value));
                      return value;
                  },
                  [&](uint32_t offset, uint32_t value) { EXPECT_TRUE(cpu.generator->write32(offset, value)); }));
}

// ---- VGA interface ---------------------------------------------------------------

class RecordingDevice
{
public:
    RecordingDevice()
    {
        port.read.bind<&RecordingDevice::read>(this);
        port.write.bind<&RecordingDevice::write>(this);
    }
    pv::Tx_Result read(pv::ReadTransaction transaction)
    {
        addresses.push_back(transaction.getAddress());
        return transaction.setReturnData32(0xFEEDF00D);
    }
    pv::Tx_Result write(pv::WriteTransaction transaction)
    {
        addresses.push_back(transaction.getAddress());
        data.push_back(transaction.getData32());
        return pv::Tx_Result::OK;
    }

    pv::Device port;
    std::vector<uint64_t> addresses;
    std::vector<uint32_t> data;
};

class TKB2VgaTest : public ::testing::Test
{
protected:
    explicit TKB2VgaTest(const kq::Params& params = kq::Params())
        : vga(TKB2_VGA_GetFactory(), &simulation, "board:VGA_interface", params)
    {
        leds.setValue.bind<&TKB2VgaTest::setLeds>(this);
        leds.getValue.bind<&TKB2VgaTest::getLeds>(this);
        switches.getValue.bind<&TKB2VgaTest::getSwitches>(this);
        vga.port("LEDS").connectTo(leds);
        vga.port("DIP_switches").connectTo(switches);
        vga.port("VGA_memory").connectTo(frame.port);
        vga.start();
        cpu.connectTo(vga.port("leds"));
        memory.connectTo(vga.port("pvbus"));
    }

    void setLeds(unsigned int value) { ledValue = value; }
    unsigned int getLeds() { return ledValue; }
    unsigned int getSwitches() { return 0x80; }
    uint32_t reg(uint64_t offset)
    {
        uint32_t value = 0xDEAD;
        EXPECT_TRUE(cpu.generator->read32(offset, value));
        return value;
    }

    kq_test::TestSimulation simulation;
    kq_test::Hosted<Component__TKB2_VGA> vga;
    ValueState_89 leds;
    ValueState_89 switches;
    RecordingDevice frame;
    kq_test::TestMaster cpu;
    kq_test::TestMaster memory;
    uint32_t ledValue = 0;
};

TEST_F(TKB2VgaTest, TheRegisterWindowReachesTheLedsSwitchesAndIdentification)
{
    EXPECT_EQ(0x4B040001u, reg(0xFFC));
    EXPECT_EQ(0x03200708u, reg(0xFF8));
    EXPECT_EQ(0x80u, reg(0x00C));
    for (uint64_t offset : {0x000, 0x008, 0x100})
        EXPECT_EQ(0u, reg(offset)) << offset;

    ASSERT_TRUE(cpu.generator->write32(0x004, 0x81));
    EXPECT_EQ(0x81u, ledValue);
    EXPECT_EQ(0x81u, reg(0x004));
    // A halfword at 6 reads the LED register's upper lane but writes nothing.
    ledValue = 0x12345678;
    uint16_t half = 0;
    ASSERT_TRUE(cpu.generator->read16(0x006, half));
    EXPECT_EQ(0x1234u, half);
    ASSERT_TRUE(cpu.generator->write16(0x006, 0xFFFF));
    EXPECT_EQ(0x12345678u, ledValue);
    // Identification is read-only.
    ASSERT_TRUE(cpu.generator->write32(0xFFC, 0));
    EXPECT_EQ(0x4B040001u, reg(0xFFC));
}

TEST_F(TKB2VgaTest, FrameMemoryAccessesPassUnchangedToThePanel)
{
    ASSERT_TRUE(memory.generator->write32(0x100000 + (10 << 11) + (5 << 2), 0xF00));
    ASSERT_TRUE(memory.generator->write8(0x41, 'A'));
    uint32_t value = 0;
    ASSERT_TRUE(memory.generator->read32(0x200, value));
    EXPECT_EQ(0xFEEDF00Du, value);
    EXPECT_EQ((std::vector<uint64_t>{0x100000 + (10 << 11) + (5 << 2), 0x41, 0x200}), frame.addresses);
    EXPECT_EQ((std::vector<uint32_t>{0xF00, 'A'}), frame.data);
}

// Each word of the register window after reset and after all ones were
// written to it: "offset reset written" where either is not 0. The debugger
// lists no register of it, and no checkpoint holds one.
TEST_F(TKB2VgaTest, EveryWordOfTheRegisterWindowAndNoDebugRegisters)
{
    EXPECT_EQ(std::vector<std::string>{"ETFR - 0 ro \"Extended Target Features\""}, platform_test::debugRegisterLines(*vga));
    EXPECT_EQ(std::vector<std::string>{"no checkpoint"}, platform_test::checkpointLines(*vga));
    EXPECT_EQ((std::vector<std::string>{
                  "0x004 0x00000000 0xffffffff",
                  "0x00c 0x00000080 0x00000080",
                  "0xff8 0x03200708 0x03200708",
                  "0xffc 0x4b040001 0x4b040001",
              }),
              platform_test::windowSweep(
                  0x1000, [&](uint32_t offset) { return reg(offset); },
                  [&](uint32_t offset, uint32_t value) { EXPECT_TRUE(cpu.generator->write32(offset, value)); }));
}

class TKB2VgaIdentityTest : public TKB2VgaTest
{
protected:
    static kq::Params identity()
    {
        kq::Params params;
        params["SCC_ID.AN"].setUInt(0x1F4);
        params["SCC_ID.Variant"].setUInt(2);
        params["SCC_ID.Revision"].setUInt(3);
        return params;
    }
    TKB2VgaIdentityTest() : TKB2VgaTest(identity()) {}
};

TEST_F(TKB2VgaIdentityTest, TheIdentificationParametersFillSccId)
{
    EXPECT_EQ(0x241F43u, reg(0xFFC) & 0xFFFFFF);
    kq::Params tooLarge;
    tooLarge["SCC_ID.AN"].setUInt(5000);
    kq_test::Hosted<Component__TKB2_VGA> clamped(TKB2_VGA_GetFactory(), &simulation, "board:other", tooLarge);
    EXPECT_EQ(4095u, clamped->SCC_ID_AN);
}

// ---- Audio -------------------------------------------------------------------------

TEST(TKB2AudioTest, TheWindowReadsZeroTakesWritesAndStays4KiB)
{
    kq_test::TestSimulation simulation;
    kq::Params params;
    params["busslave.size"].setUInt64(0x100);
    kq_test::Hosted<Component__TKB2_Audio> audio(TKB2_Audio_GetFactory(), &simulation, "board:tkb2_audio", params);
    audio.start();
    kq_test::TestMaster cpu;
    cpu.connectTo(audio.port("pvbus"));
    uint32_t word = 1;
    uint16_t half = 1;
    uint8_t byte = 1;
    ASSERT_TRUE(cpu.generator->write32(0x10, 0xFFFFFFFF));
    ASSERT_TRUE(cpu.generator->read32(0x10, word));
    ASSERT_TRUE(cpu.generator->read16(0x802, half));
    ASSERT_TRUE(cpu.generator->read8(0xFFF, byte));
    EXPECT_EQ(0u, word);
    EXPECT_EQ(0u, half);
    EXPECT_EQ(0u, byte);
    ASSERT_TRUE(cpu.generator->read32(0x10, word, 1));
    EXPECT_EQ(0u, word);

    kq::ComponentFactory* factory = TKB2_Audio_GetFactory();
    const kq::ParameterGroup* slave = factory->findParameterGroup("busslave");
    ASSERT_NE(nullptr, slave);
    for (uint32_t i = 0; i < slave->parameterCount; ++i)
        EXPECT_STRNE("size", slave->parameters[i].name);
    factory->release();
}

} // namespace
} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
