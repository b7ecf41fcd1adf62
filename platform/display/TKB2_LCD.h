// The controller of the board's colour LCD. It has no bus registers: target
// software drives it over a byte-serial link (frames arriving on "rxData"),
// which it decodes into register-index writes, drawing-window writes and
// pixel writes; every pixel goes at once, with its screen position, to the
// front panel on "LCD". It keeps no frame memory of its own.
#pragma once

#include "Framework/Core/Components/PeripheralProtocols.h"
#include "Framework/Core/Components/SignalProtocols.h"
#include "platform/peripherals/GeneratedComponent.h"

#include <cstdint>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

class Component__TKB2_LCD : public GeneratedComponent
{
public:
    Component__TKB2_LCD(const char* name, scx::SimulationContext* context, const kq::Params& params);

    static const ComponentType& type();

private:
    enum DecoderState : uint32_t
    {
        Idle = 0,
        Discard = 1,
        Transfer = 2
    };

    void bindBehaviours() override;
    void publishPorts() override;
    void initBody() override;
    void serialize(const char* name, cp::SerializationInterface* serializer) override;

    void ignoreRequest(unsigned int) {}
    void receive(unsigned int frame);
    void chipSelect(kq::Signal::State state);
    void resetLine(kq::Signal::State state);
    void writeRegister(uint32_t index, uint32_t data);
    void pixelByte(uint32_t data);

    uint32_t decoder_state = Idle;
    uint32_t start_byte = 0;
    uint32_t register_index = 0;
    uint32_t byte_count = 0;
    uint16_t pending_pixel = 0;
    uint32_t column_start = 0;
    uint32_t column_end = 319;
    uint32_t row_start = 0;
    uint32_t row_end = 239;

    TX718_DMAC_DmaPortProtocol_89 lcd_dma;
    Value_89 rxData;
    Signal_89 LCD_CS;
    Signal_89 LCD_RESET;
    Value_89 txData;
    ValueState_64_89 LCD;
};

kq::ComponentFactory* TKB2_LCD_GetFactory();

namespace MT {
using Component__TKB2_LCD = kq::MTTwin<QXT_TKB2_Gardix_GX9_HJV_DUZ::Component__TKB2_LCD>;
} // namespace MT

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
