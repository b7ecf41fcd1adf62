// The peripheral kit's 16-pin GPIO port: a data register whose value leaves
// on "GPIO_Out" at every write, output enables, byte-wide masked windows, and
// edge or level interrupts from the samples on "GPIO_In".
#pragma once

#include "Framework/Core/Components/SignalProtocols.h"
#include "platform/peripherals/BusPeripheral.h"

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

class Component__TORVA_GPIO : public BusPeripheral
{
public:
    Component__TORVA_GPIO(const char* name, scx::SimulationContext* context, const kq::Params& params);

    static const ComponentType& type();
    static const RegisterTable& registers();

private:
    void setSubInstanceParameters(uint32_t index, kq::Params& subParams) override;
    void bindBehaviours() override;
    void publishPorts() override;
    void wirePorts() override;
    void initBody() override;
    void resetBody(int level) override;
    void serialize(const char* name, cp::SerializationInterface* serializer) override;
    void restoredBody() override;

    void sample(unsigned int value);
    uint32_t pinValue() const;
    void sendOutput();
    void writeData(uint32_t value);
    uint32_t readMasked(const RegisterCall& call);
    void writeMasked(const RegisterCall& call, uint32_t value);

    uint32_t data = 0;
    uint32_t dataOut = 0;

    uint32_t inputValue = 0;
    uint32_t currentInput = 0;
    uint32_t previousInput = 0;
    uint32_t outputEnable = 0;
    uint32_t interruptEnable = 0;
    uint32_t interruptType = 0;
    uint32_t interruptPolarity = 0;
    uint32_t interruptClearMask = 0;
    bool interruptAsserted = false;

    Value_89 GPIO_In;
    pv::Bus pvbus;
    Value_89 GPIO_Out;
    Signal_89 GPIO_Intr;
    Value_89 GPIO_MIS;
};

kq::ComponentFactory* TORVA_GPIO_GetFactory();

namespace MT {
using Component__TORVA_GPIO = kq::MTTwin<QXT_TKB2_Gardix_GX9_HJV_DUZ::Component__TORVA_GPIO>;
} // namespace MT

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
