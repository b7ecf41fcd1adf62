#include "platform/display/TKB2_LCD.h"

#include "Framework/Core/Services/JSONValue.h"
#include "Framework/Core/eslapi/SerializationInterface.h"

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

const ComponentType& Component__TKB2_LCD::type()
{
    static const ComponentType lcd(
        {"TKB2_LCD", "Peripheral", "TKB2 LCD I2C interface.", "11.6.36", "11.6.36", "", false, {}, {}});
    return lcd;
}

Component__TKB2_LCD::Component__TKB2_LCD(const char* name, scx::SimulationContext* context,
                                         const kq::Params& params)
    : GeneratedComponent(name, context, params, type())
{
    enableCheckpoint();
    construct();
}

void Component__TKB2_LCD::bindBehaviours()
{
    lcd_dma.request.bind<&Component__TKB2_LCD::ignoreRequest>(this);
    rxData.setValue.bind<&Component__TKB2_LCD::receive>(this);
    LCD_CS.setValue.bind<&Component__TKB2_LCD::chipSelect>(this);
    LCD_RESET.setValue.bind<&Component__TKB2_LCD::resetLine>(this);
}

void Component__TKB2_LCD::publishPorts()
{
    publishPort("lcd_dma", lcd_dma);
    publishPort("rxData", rxData);
    publishPort("LCD_CS", LCD_CS);
    publishPort("LCD_RESET", LCD_RESET);
    publishPort("txData", txData);
    publishPort("LCD", LCD);
}

void Component__TKB2_LCD::initBody()
{
    forwardInit();
    decoder_state = Idle;
    start_byte = 0;
    register_index = 0;
    byte_count = 0;
    column_start = 0;
    column_end = 0x13F;
    row_start = 0;
    row_end = 0xEF;
}

// Where the decoder stands in the byte stream and the drawing window; the
// picture itself is the front panel's.
void Component__TKB2_LCD::serialize(const char*, cp::SerializationInterface* serializer)
{
    cp::SerializationInterface& state = *serializer;
    state.field("decoder_state", decoder_state);
    state.field("start_byte", start_byte);
    state.field("register_index", register_index);
    state.field("byte_count", byte_count);
    state.field("pending_pixel", pending_pixel);
    state.field("column_start", column_start);
    state.field("column_end", column_end);
    state.field("row_start", row_start);
    state.field("row_end", row_end);
    if (!state.is_saving() && decoder_state > Transfer)
        throw kq::JSONValue::SerializationException("LCD decoder state out of range");
}

void Component__TKB2_LCD::chipSelect(kq::Signal::State state)
{
    // Released (high): the transfer ends; selecting changes nothing.
    if (state != 0) {
        decoder_state = Idle;
        byte_count = 0;
    }
}

void Component__TKB2_LCD::resetLine(kq::Signal::State state)
{
    if (state == 0) {
        decoder_state = Idle;
        byte_count = 0;
    }
}

void Component__TKB2_LCD::receive(unsigned int frame)
{
    switch (decoder_state) {
    case Idle:
        if (frame & 0x70) {
            start_byte = frame;
            decoder_state = (frame & 2) ? Transfer : Discard;
        }
        break;
    case Discard:
        decoder_state = Transfer;
        break;
    default:
        if (start_byte & 2)
            writeRegister(register_index, frame);
        else
            register_index = frame;
        break;
    }
}

void Component__TKB2_LCD::writeRegister(uint32_t index, uint32_t data)
{
    auto high = [data](uint32_t& field) { field = (data << 8) + (field & 0xFF); };
    auto low = [data](uint32_t& field) { field = (field & 0xFF00) + data; };
    switch (index) {
    case 0x02: high(column_start); break;
    case 0x03: low(column_start); break;
    case 0x04: high(column_end); break;
    case 0x05: low(column_end); break;
    case 0x06: high(row_start); break;
    case 0x07: low(row_start); break;
    case 0x08: high(row_end); break;
    case 0x09: low(row_end); break;
    case 0x22: pixelByte(data); break;
    default: break;
    }
}

void Component__TKB2_LCD::pixelByte(uint32_t data)
{
    const uint32_t count = byte_count++;
    if (count & 1) {
        pending_pixel = static_cast<uint16_t>(data);
        return;
    }
    pending_pixel = static_cast<uint16_t>(pending_pixel + ((data & 0xFF) << 8));
    const uint32_t width = column_end - column_start + 1;
    // A window one column narrower than nothing has no pixels to fill.
    if (width == 0)
        return;
    const uint32_t pixel = (count / 2) % (1u << 19);
    const uint64_t x = column_start + pixel % width;
    const uint64_t y = row_start + pixel / width;
    LCD.setValue((x << 32) + (y << 16) + pending_pixel);
}

kq::ComponentFactory* TKB2_LCD_GetFactory()
{
    return newGeneratedFactory<Component__TKB2_LCD>();
}

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
