// The touch-screen controller as target software sees it: a two-wire I2C bus
// (clock and data) driven bit by bit through two registers, with a touch
// controller at address 0x41 whose registers report the touch position and
// the pen state. Positions are fetched from the front panel at the moment a
// controller register is read.
#pragma once

#include "Framework/Core/Components/SignalProtocols.h"
#include "platform/peripherals/GeneratedComponent.h"
#include "pv/Bus.h"

#include <cstdint>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

class Component__TKB2_TouchScreen : public GeneratedComponent
{
public:
    Component__TKB2_TouchScreen(const char* name, scx::SimulationContext* context, const kq::Params& params);

    static const ComponentType& type();
    static const RegisterTable& registers();

private:
    void publishPorts() override;
    void bindBehaviours() override;
    void wirePorts() override;
    void initBody() override;
    void serialize(const char* name, cp::SerializationInterface* serializer) override;

    // A debugger's accesses are not the guest's: a miss goes untraced.
    template <bool IsGuest>
    pv::Tx_Result busRead(pv::ReadTransaction transaction);
    template <bool IsGuest>
    pv::Tx_Result busWrite(pv::WriteTransaction transaction);
    // The registers' side effects: the data line read, and the lines raised
    // or lowered by a write.
    uint32_t readDataLine();
    void raiseLines();
    void lowerLines();
    void lineLogic(bool oldClock, bool oldData);
    void byteLogic(uint8_t byte);
    // A controller register's value and its length in bytes.
    uint32_t controllerRead(uint8_t address, uint32_t& length);
    void controllerWrite(uint8_t address, uint8_t value);

    // The bus registers' storage.
    uint32_t CTRL_STATUS = 0;
    uint32_t CTRL_CLEAR = 0;

    bool clock_line = true;
    bool data_line = true;
    uint32_t bit_count = 0;
    uint32_t shift_register = 0;
    uint32_t output_bit = 0;
    uint32_t output_byte = 0;
    bool acknowledge = false;
    uint8_t phase = 0;
    uint8_t register_address = 0;
    uint32_t response_value = 0;
    uint8_t response_left = 0;
    uint8_t reg09 = 0;
    uint8_t reg0A = 0;
    uint8_t reg0B = 0x10;
    uint8_t reg40 = 0x90;
    uint8_t reg41 = 0;

    pv::Bus pvbus;
    pv::Device device;
    ValueState_89 TouchX;
    ValueState_89 TouchY;
    ValueState_89 TouchPenDown;
};

kq::ComponentFactory* TKB2_TouchScreen_GetFactory();

namespace MT {
using Component__TKB2_TouchScreen = kq::MTTwin<QXT_TKB2_Gardix_GX9_HJV_DUZ::Component__TKB2_TouchScreen>;
} // namespace MT

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
