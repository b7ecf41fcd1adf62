#include "platform/display/TKB2_TouchScreen.h"

#include "Framework/Core/Services/JSONValue.h"
#include "Framework/Core/eslapi/SerializationInterface.h"
#include "platform/peripherals/RegisterTable.h"
#include "pv/BusSlave.h"

#include <cstdint>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

namespace {

constexpr uint8_t kAddressWrite = 0x82;
constexpr uint8_t kAddressRead = 0x83;

} // namespace

const ComponentType& Component__TKB2_TouchScreen::type()
{
    static const ComponentType touch({"TKB2_TouchScreen",
                                      "Peripheral",
                                      "TKB2 Touch Screen",
                                      "11.6.36",
                                      "1.0",
                                      " ",
                                      false,
                                      {},
                                      {{"pvbusslave", &pv::PVBusSlave_GetFactory}}});
    return touch;
}

Component__TKB2_TouchScreen::Component__TKB2_TouchScreen(const char* name, scx::SimulationContext* context,
                                                         const kq::Params& params)
    : GeneratedComponent(name, context, params, type())
{
    useRegisterTable(registers());
    construct();
}

const RegisterTable& Component__TKB2_TouchScreen::registers()
{
    using Touch = Component__TKB2_TouchScreen;
    static const RegisterTable table({
        registerRow("CTRL_STATUS", 0x0, "Control status")
            .readWrite()
            .stored<&Touch::CTRL_STATUS>()
            .checkpoint("ctrl_status")
            .onRead<&Touch::readDataLine>()
            .afterWrite<&Touch::raiseLines>(),
        registerRow("CTRL_CLEAR", 0x4, "Control clear")
            .readWrite()
            .stored<&Touch::CTRL_CLEAR>()
            .checkpoint("ctrl_clear")
            .afterWrite<&Touch::lowerLines>(),
    });
    return table;
}

void Component__TKB2_TouchScreen::publishPorts()
{
    publishPort("pvbus", pvbus);
    publishPort("device", device);
    publishPort("TouchX", TouchX);
    publishPort("TouchY", TouchY);
    publishPort("TouchPenDown", TouchPenDown);
}

void Component__TKB2_TouchScreen::bindBehaviours()
{
    device.read.bind<&Component__TKB2_TouchScreen::busRead<true>>(this);
    device.write.bind<&Component__TKB2_TouchScreen::busWrite<true>>(this);
    device.debugRead.bind<&Component__TKB2_TouchScreen::busRead<false>>(this);
    device.debugWrite.bind<&Component__TKB2_TouchScreen::busWrite<false>>(this);
}

void Component__TKB2_TouchScreen::wirePorts()
{
    kq::ComponentBase* slave = subInstance<kq::ComponentBase>(0);
    pvbus.connectTo(*slave->findPort("pvbus_s"));
    slave->findPort("device")->connectTo(device);
}

void Component__TKB2_TouchScreen::initBody()
{
    forwardInit();
    clock_line = true;
    data_line = true;
    bit_count = 0;
    shift_register = 0;
    output_bit = 0;
    output_byte = 0;
    acknowledge = false;
    phase = 0;
    register_address = 0;
    reg09 = 0;
    reg0A = 0;
    reg0B = 0x10;
    reg40 = 0x90;
    reg41 = 0;
}

// After the bus registers, the two lines, the transfer under way and the
// touch controller's own registers.
void Component__TKB2_TouchScreen::serialize(const char*, cp::SerializationInterface* serializer)
{
    cp::SerializationInterface& state = *serializer;
    state.field("clock_line", clock_line);
    state.field("data_line", data_line);
    state.field("bit_count", bit_count);
    state.field("shift_register", shift_register);
    state.field("output_bit", output_bit);
    state.field("output_byte", output_byte);
    state.field("acknowledge", acknowledge);
    state.field("phase", phase);
    state.field("register_address", register_address);
    state.field("response_value", response_value);
    state.field("response_left", response_left);
    state.field("reg09", reg09);
    state.field("reg0a", reg0A);
    state.field("reg0b", reg0B);
    state.field("reg40", reg40);
    state.field("reg41", reg41);
    if (state.is_saving())
        return;
    // The bit and byte counts choose shifts of the bytes that go out.
    if (bit_count > 8 || output_bit > 7 || phase > 3 || response_left > 3)
        throw kq::JSONValue::SerializationException("touch screen transfer state out of range");
}

// The bus reaches the registers at their exact addresses, with an access of
// any width.
template <bool IsGuest>
pv::Tx_Result Component__TKB2_TouchScreen::busRead(pv::ReadTransaction transaction)
{
    const uint64_t address = transaction.getAddress();
    uint32_t value = 0;
    if (!(address <= UINT32_MAX && registerFile().read(static_cast<uint32_t>(address), value)) && IsGuest)
        registerFile().reportUnmapped(true, static_cast<uint32_t>(address), transaction.getAccessByteWidth());
    return transaction.setReturnData32(value);
}

template <bool IsGuest>
pv::Tx_Result Component__TKB2_TouchScreen::busWrite(pv::WriteTransaction transaction)
{
    const uint64_t address = transaction.getAddress();
    if (!(address <= UINT32_MAX && registerFile().write(static_cast<uint32_t>(address), transaction.getData32())) &&
        IsGuest)
        registerFile().reportUnmapped(false, static_cast<uint32_t>(address), transaction.getAccessByteWidth());
    return pv::Tx_Result::OK;
}

// The data line as the controller drives it, one bit of the output byte per
// read, after an acknowledgement if one is due.
uint32_t Component__TKB2_TouchScreen::readDataLine()
{
    if (acknowledge) {
        acknowledge = false;
        return 2;
    }
    const uint32_t bit = (output_byte >> (7 - output_bit)) & 1;
    output_bit = (output_bit + 1) % 8;
    return bit ? 2 : 0;
}

void Component__TKB2_TouchScreen::raiseLines()
{
    const bool oldClock = clock_line;
    const bool oldData = data_line;
    clock_line |= CTRL_STATUS & 1;
    data_line |= (CTRL_STATUS >> 1) & 1;
    lineLogic(oldClock, oldData);
}

void Component__TKB2_TouchScreen::lowerLines()
{
    const bool oldClock = clock_line;
    const bool oldData = data_line;
    if (CTRL_CLEAR & 1)
        clock_line = false;
    if (CTRL_CLEAR & 2)
        data_line = false;
    lineLogic(oldClock, oldData);
}

void Component__TKB2_TouchScreen::lineLogic(bool oldClock, bool oldData)
{
    if (oldClock && clock_line && !oldData && data_line) {
        // A stop condition.
        bit_count = 0;
        output_bit = 0;
        shift_register = 0;
    } else if (!oldClock && clock_line) {
        if (bit_count < 8) {
            shift_register = shift_register * 2 + (data_line ? 1 : 0);
            ++bit_count;
        } else {
            if (data_line)
                acknowledge = true;
            byteLogic(static_cast<uint8_t>(shift_register & 0xFF));
            bit_count = 0;
            output_bit = 0;
            shift_register = 0;
        }
    }
}

void Component__TKB2_TouchScreen::byteLogic(uint8_t byte)
{
    switch (phase) {
    case 0:
        if (byte == kAddressWrite)
            phase = 1;
        break;
    case 1:
        register_address = byte;
        phase = 2;
        break;
    case 2:
        if (byte == kAddressRead) {
            uint32_t length = 1;
            response_value = controllerRead(register_address, length);
            response_left = static_cast<uint8_t>(length - 1);
            output_byte = (response_value >> (8 * (length - 1))) & 0xFF;
            phase = response_left ? 3 : 0;
        } else {
            controllerWrite(register_address, byte);
            phase = 0;
        }
        break;
    default:
        if (response_left > 0) {
            --response_left;
            output_byte = (response_value >> (8 * response_left)) & 0xFF;
        } else {
            output_byte = 0;
        }
        if (response_left == 0)
            phase = 0;
        break;
    }
}

uint32_t Component__TKB2_TouchScreen::controllerRead(uint8_t address, uint32_t& length)
{
    const bool pen = TouchPenDown.getValue() != 0;
    const uint32_t x = TouchX.getValue();
    const uint32_t y = TouchY.getValue();
    const uint32_t z = pen ? 100 : 0;
    length = 1;
    switch (address) {
    case 0x00:
        length = 2;
        return 0x0811;
    case 0x02:
        return 0x03;
    case 0x09:
        return reg09;
    case 0x0A:
        return reg0A;
    case 0x41:
        return reg41;
    case 0x0B:
        if (pen)
            reg0B = static_cast<uint8_t>((reg0B | 0x03) & ~0x10);
        return reg0B;
    case 0x40:
        return reg40 | (pen ? 0x80 : 0);
    case 0x42:
    case 0x44:
    case 0x46:
    case 0x48:
    case 0x4A:
    case 0x4B:
        return 1;
    case 0x4C:
    case 0x4D:
        length = 2;
        return x;
    case 0x4F:
        length = 2;
        return y;
    case 0x51:
        return z;
    case 0x52:
    case 0x57:
    case 0xD7:
        switch ((reg40 >> 1) & 7) {
        case 0:
            length = 4;
            return (x * 4096 + y) * 256 + z;
        case 1:
            // X and Y in the two halves.
            length = 4;
            return (x << 16) | (y & 0xFFFF);
        case 2:
            length = 2;
            return x;
        case 3:
            length = 2;
            return y;
        case 4:
            return z;
        default:
            return 0;
        }
    default:
        return 0;
    }
}

void Component__TKB2_TouchScreen::controllerWrite(uint8_t address, uint8_t value)
{
    switch (address) {
    case 0x09: reg09 = value; break;
    case 0x0A: reg0A = value; break;
    case 0x40: reg40 = value; break;
    case 0x41: reg41 = value; break;
    case 0x0B: reg0B = static_cast<uint8_t>(reg0B & ~value); break;
    default: break;
    }
}

kq::ComponentFactory* TKB2_TouchScreen_GetFactory()
{
    return newGeneratedFactory<Component__TKB2_TouchScreen>();
}

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
