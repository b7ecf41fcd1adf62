#include "platform/peripherals/TORVA_GPIO.h"

#include "Framework/Core/Services/JSONValue.h"
#include "Framework/Core/eslapi/SerializationInterface.h"
#include "platform/peripherals/SignalLines.h"
#include "pv/BusSlave.h"

#include <string>
#include <utility>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

namespace {

constexpr uint32_t kMaskHighByte = 0x800;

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
    useRegisterTable(registers());
    construct();
}

const RegisterTable& Component__TORVA_GPIO::registers()
{
    using GPIO = Component__TORVA_GPIO;
    constexpr uint32_t kListedAsReadWrite = eslapi::QEDI_REG_READ_WRITE;
    static const RegisterTable table(
        {registerRow("DATA", 0x000, "Data")
             .readWrite()
             .stored<&GPIO::data>()
             .checkpoint("data")
             .onWrite<&GPIO::writeData>(),
         registerRow("DATAOUT", 0x004, "Data out")
             .readWrite()
             .stored<&GPIO::dataOut>()
             .checkpoint("data_out")
             .afterWrite<&GPIO::sendOutput>(),
         // The set and clear registers read 0, and reset leaves what they
         // set.
         registerRow("OUTENSET", 0x010, "Data direction set")
             .writeOnlyOneToSet()
             .stored<&GPIO::outputEnable>()
             .checkpoint("output_enable")
             .keptOverReset()
             .listedAs(kListedAsReadWrite),
         registerRow("OUTENCLR", 0x014, "Data direction clear")
             .writeOnlyOneToClear()
             .stored<&GPIO::outputEnable>()
             .keptOverReset()
             .listedAs(kListedAsReadWrite),
         registerRow("ALTFUNCSET", 0x018, "Alt function set").writeOnly().listedAs(kListedAsReadWrite),
         registerRow("ALTFUNCCLR", 0x01C, "Alt function clear").writeOnly().listedAs(kListedAsReadWrite),
         registerRow("INTENSET", 0x020, "Interrupt enable")
             .writeOnlyOneToSet()
             .stored<&GPIO::interruptEnable>()
             .checkpoint("interrupt_enable")
             .keptOverReset()
             .listedAs(kListedAsReadWrite),
         registerRow("INTENCLR", 0x024, "Interrupt clear")
             .writeOnlyOneToClear()
             .stored<&GPIO::interruptEnable>()
             .keptOverReset()
             .listedAs(kListedAsReadWrite),
         registerRow("INTTYPESET", 0x028, "Interrupt type set")
             .writeOnlyOneToSet()
             .stored<&GPIO::interruptType>()
             .checkpoint("interrupt_type")
             .keptOverReset()
             .listedAs(kListedAsReadWrite),
         registerRow("INTTYPECLR", 0x02C, "Interrupt type clear")
             .writeOnlyOneToClear()
             .stored<&GPIO::interruptType>()
             .keptOverReset()
             .listedAs(kListedAsReadWrite),
         registerRow("INTPOLSET", 0x030, "Interrupt polarity set")
             .writeOnlyOneToSet()
             .stored<&GPIO::interruptPolarity>()
             .checkpoint("interrupt_polarity")
             .keptOverReset()
             .listedAs(kListedAsReadWrite),
         registerRow("INTPOLCLR", 0x034, "Interrupt polarity clear")
             .writeOnlyOneToClear()
             .stored<&GPIO::interruptPolarity>()
             .keptOverReset()
             .listedAs(kListedAsReadWrite),
         registerRow("INTSTATUSCLR", 0x038, "Interrupt Status/Clear")
             .writeOnlyOneToClear()
             .stored<&GPIO::interruptClearMask>()
             .checkpoint("interrupt_clear_mask")
             .keptOverReset()
             .listedAs(kListedAsReadWrite),
         // The masked windows: bits 9:2 of the offset select the pins of the
         // window's byte; the debug view lists the window of all eight.
         registerRow("MASKLOWBYTE%u", 0x400)
             .readWrite()
             .array(255, 4)
             .onRead<&GPIO::readMasked>()
             .onWrite<&GPIO::writeMasked>()
             .unlisted(),
         registerRow("MASKLOWBYTE", 0x7FC, "Interrupt Mask")
             .readWrite()
             .onRead<&GPIO::readMasked>()
             .onWrite<&GPIO::writeMasked>(),
         registerRow("MASKHIGHBYTE%u", kMaskHighByte)
             .readWrite()
             .array(255, 4)
             .onRead<&GPIO::readMasked>()
             .onWrite<&GPIO::writeMasked>()
             .unlisted(),
         registerRow("MASKHIGHBYTE", 0xBFC, "Interrupt Mask")
             .readWrite()
             .onRead<&GPIO::readMasked>()
             .onWrite<&GPIO::writeMasked>()},
        kitIdentificationRows(kPartNumber));
    return table;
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

uint32_t Component__TORVA_GPIO::pinValue() const
{
    // Input pins show the last sample, output pins the DATA register.
    return (inputValue & ~outputEnable) | (data & outputEnable);
}

void Component__TORVA_GPIO::writeData(uint32_t value)
{
    data = dataOut = value;
    sendOutput();
}

uint32_t Component__TORVA_GPIO::readMasked(const RegisterCall& call)
{
    return pinValue() & windowMask(call.offset);
}

void Component__TORVA_GPIO::writeMasked(const RegisterCall& call, uint32_t value)
{
    const uint32_t mask = windowMask(call.offset);
    dataOut = (dataOut & ~mask) | (value & mask);
    sendOutput();
}

// After the registers, the samples and the interrupt line's level.
void Component__TORVA_GPIO::serialize(const char*, cp::SerializationInterface* serializer)
{
    cp::SerializationInterface& state = *serializer;
    state.field("input", inputValue);
    state.field("current_input", currentInput);
    state.field("previous_input", previousInput);
    state.field("interrupt", interruptAsserted);
    if (state.is_saving())
        return;
    // The samples are of the sixteen pins.
    const std::pair<const char*, uint32_t> samples[] = {
        {"input", inputValue}, {"current_input", currentInput}, {"previous_input", previousInput}};
    for (const auto& sample : samples)
        if (sample.second & ~kPins)
            throw kq::JSONValue::SerializationException(std::string("\"") + sample.first +
                                                        "\" holds pins past the sixteen of the port");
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
