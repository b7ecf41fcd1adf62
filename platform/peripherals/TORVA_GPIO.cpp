#include "platform/peripherals/TORVA_GPIO.h"

#include "Framework/Core/eslapi/SerializationInterface.h"
#include "platform/peripherals/SignalLines.h"
#include "pv/BusSlave.h"

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

namespace {

constexpr uint32_t kData = 0x000;
constexpr uint32_t kDataOut = 0x004;
constexpr uint32_t kOutEnSet = 0x010;
constexpr uint32_t kOutEnClr = 0x014;
constexpr uint32_t kIntEnSet = 0x020;
constexpr uint32_t kIntEnClr = 0x024;
constexpr uint32_t kIntTypeSet = 0x028;
constexpr uint32_t kIntTypeClr = 0x02C;
constexpr uint32_t kIntPolSet = 0x030;
constexpr uint32_t kIntPolClr = 0x034;
constexpr uint32_t kIntStatusClr = 0x038;
constexpr uint32_t kMaskLowByte = 0x400;
constexpr uint32_t kMaskHighByte = 0x800;
constexpr uint32_t kMasksEnd = 0xC00;

constexpr uint32_t kPartNumber = 0x820;
constexpr uint32_t kPins = 0xFFFF;

enum SubInstance : uint32_t
{
    kBusSlave
};

class ParameterFilter_busslave_of_PVBusSlave_to_TORVA_GPIO : public BusSlaveSizeFilter
{
};

// The pins a masked window selects: bits 9:2 of its offset, in the window's
// byte.
uint32_t windowMask(uint32_t offset)
{
    const uint32_t mask = (offset >> 2) & 0xFF;
    return offset < kMaskHighByte ? mask : mask << 8;
}

} // namespace

const ComponentType& Component__TORVA_GPIO::type()
{
    static const ComponentType gpio(
        {"TORVA_GPIO",
         "Peripheral",
         "ZORV Vantix General Purpose Input/Output",
         "11.6.36",
         "11.6.36",
         "../#PK-TRM#",
         false,
         {},
         {{"busslave", &pv::PVBusSlave_GetFactory, &newFilter<ParameterFilter_busslave_of_PVBusSlave_to_TORVA_GPIO>}}});
    return gpio;
}

Component__TORVA_GPIO::Component__TORVA_GPIO(const char* name, scx::SimulationContext* context,
                                             const kq::Params& params)
    : BusPeripheral(name, context, params, type(), ReadRule::Aligned, WriteRule::MultipleOf4)
{
    enableCheckpoint();
    construct();
}

void Component__TORVA_GPIO::setSubInstanceParameters(uint32_t index, kq::Params& subParams)
{
    if (index == kBusSlave)
        subParams["size"].setUInt64(0x1000);
}

void Component__TORVA_GPIO::bindBehaviours()
{
    GPIO_In.setValue.bind<&Component__TORVA_GPIO::sample>(this);
}

void Component__TORVA_GPIO::publishPorts()
{
    publishPort("GPIO_In", GPIO_In);
    publishPort("pvbus", pvbus);
    publishPort("GPIO_Out", GPIO_Out);
    publishPort("GPIO_Intr", GPIO_Intr);
    publishPort("GPIO_MIS", GPIO_MIS);
}

void Component__TORVA_GPIO::wirePorts()
{
    connectBusSlave(kBusSlave, pvbus);
}

void Component__TORVA_GPIO::clearRegisterState()
{
    data = dataOut = 0;
}

void Component__TORVA_GPIO::initBody()
{
    forwardInit();
    currentInput = previousInput = 0;
}

void Component__TORVA_GPIO::resetBody(int level)
{
    forwardReset(level);
    previousInput = 0;
}

void Component__TORVA_GPIO::describeRegisters(std::vector<DebugRegister>& registers)
{
    const struct
    {
        const char* name;
        uint32_t offset;
        const char* description;
        uint32_t* storage;
    } table[] = {{"DATA", kData, "Data", &data},
                 {"DATAOUT", kDataOut, "Data out", &dataOut},
                 {"OUTENSET", kOutEnSet, "Data direction set", nullptr},
                 {"OUTENCLR", kOutEnClr, "Data direction clear", nullptr},
                 {"ALTFUNCSET", 0x018, "Alt function set", nullptr},
                 {"ALTFUNCCLR", 0x01C, "Alt function clear", nullptr},
                 {"INTENSET", kIntEnSet, "Interrupt enable", nullptr},
                 {"INTENCLR", kIntEnClr, "Interrupt clear", nullptr},
                 {"INTTYPESET", kIntTypeSet, "Interrupt type set", nullptr},
                 {"INTTYPECLR", kIntTypeClr, "Interrupt type clear", nullptr},
                 {"INTPOLSET", kIntPolSet, "Interrupt polarity set", nullptr},
                 {"INTPOLCLR", kIntPolClr, "Interrupt polarity clear", nullptr},
                 {"INTSTATUSCLR", kIntStatusClr, "Interrupt Status/Clear", nullptr},
                 {"MASKLOWBYTE", 0x7FC, "Interrupt Mask", nullptr},
                 {"MASKHIGHBYTE", 0xBFC, "Interrupt Mask", nullptr}};
    for (const auto& entry : table)
        registers.push_back({entry.name, entry.offset, 32, entry.description, eslapi::QEDI_REG_READ_WRITE,
                             eslapi::QEDI_REGTYPE_HEX, entry.storage});
}

uint32_t Component__TORVA_GPIO::pinValue() const
{
    // Input pins show the last sample, output pins the DATA register.
    return (inputValue & ~outputEnable) | (data & outputEnable);
}

uint32_t Component__TORVA_GPIO::readRegister(uint32_t offset)
{
    if (offset == kData)
        return data;
    if (offset == kDataOut)
        return dataOut;
    if (offset >= kMaskLowByte && offset < kMasksEnd)
        return pinValue() & windowMask(offset);
    uint32_t value = 0;
    kitIdentification(offset, kPartNumber, value);
    return value;
}

void Component__TORVA_GPIO::writeRegister(uint32_t offset, uint32_t value)
{
    if (offset >= kMaskLowByte && offset < kMasksEnd) {
        const uint32_t mask = windowMask(offset);
        dataOut = (dataOut & ~mask) | (value & mask);
        sendOutput();
        return;
    }
    switch (offset) {
    case kData:
        data = dataOut = value;
        sendOutput();
        break;
    case kDataOut:
        dataOut = value;
        sendOutput();
        break;
    case kOutEnSet: outputEnable |= value; break;
    case kOutEnClr: outputEnable &= ~value; break;
    case kIntEnSet: interruptEnable |= value; break;
    case kIntEnClr: interruptEnable &= ~value; break;
    case kIntTypeSet: interruptType |= value; break;
    case kIntTypeClr: interruptType &= ~value; break;
    case kIntPolSet: interruptPolarity |= value; break;
    case kIntPolClr: interruptPolarity &= ~value; break;
    case kIntStatusClr: interruptClearMask &= ~value; break;
    default: break;
    }
}

// The registers, the last sample and the interrupt line's level.
void Component__TORVA_GPIO::serialize(const char*, cp::SerializationInterface* serializer)
{
    cp::SerializationInterface& state = *serializer;
    state.field("data", data);
    state.field("data_out", dataOut);
    state.field("input", inputValue);
    state.field("current_input", currentInput);
    state.field("previous_input", previousInput);
    state.field("output_enable", outputEnable);
    state.field("interrupt_enable", interruptEnable);
    state.field("interrupt_type", interruptType);
    state.field("interrupt_polarity", interruptPolarity);
    state.field("interrupt_clear_mask", interruptClearMask);
    state.field("interrupt", interruptAsserted);
}

void Component__TORVA_GPIO::restoredBody()
{
    driveLine(GPIO_Intr, interruptAsserted);
}

void Component__TORVA_GPIO::sendOutput()
{
    GPIO_Out.setValue(dataOut);
}

void Component__TORVA_GPIO::sample(unsigned int value)
{
    inputValue = currentInput = value & kPins;
    // Polarity 1 selects rising edges but low levels.
    const uint32_t edges = (previousInput & ~currentInput & ~interruptPolarity) |
                           (~previousInput & currentInput & interruptPolarity);
    const uint32_t levels = currentInput ^ interruptPolarity;
    const uint32_t raw = (interruptType & edges) | (~interruptType & levels);
    const uint32_t status = raw & ~interruptClearMask & interruptEnable & kPins;
    interruptAsserted = status != 0;
    driveLine(GPIO_Intr, interruptAsserted);
    previousInput = currentInput;
}

kq::ComponentFactory* TORVA_GPIO_GetFactory()
{
    return newGeneratedFactory<Component__TORVA_GPIO>();
}

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
