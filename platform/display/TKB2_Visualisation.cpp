#include "platform/display/TKB2_Visualisation.h"

#include "Framework/Core/Components/SimulationContext.h"
#include "Framework/Core/Debug/QEDIBase.h"
#include "Framework/Core/Scheduler/ClockTimer.h"
#include "Framework/Core/Scheduler/SchedulerComponentFactory.h"
#include "Framework/Core/Services/BaseCheckpoint.h"
#include "Framework/Core/Services/CheckpointArrays.h"
#include "Framework/Core/Services/JSONValue.h"
#include "Framework/Core/Services/OutsideWorld.h"
#include "platform/display/GUIPoll.h"
#include "platform/peripherals/RegisterTable.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

namespace {

class ParameterFilter_idler_of_GUIPoll_to_TKB2_Visualisation : public ParameterFilter
{
public:
    ParameterFilter_idler_of_GUIPoll_to_TKB2_Visualisation()
    {
        entries.emplace("delay_ms", hiddenParameter(
                                        0x10000039, "delay_ms", eslapi::QEDI_PARAM_INT,
                                        "Determines the period, in milliseconds of real time, between gui_callback() "
                                        "calls.",
                                        kAnyMinimum, kAnyMaximum, 50, "50"));
    }
};

kq::ComponentFactory* newGUIPollFactory()
{
    return new GUIPollFactory;
}

enum SubInstance : uint32_t
{
    Idler = 0,
    Timer = 1
};

constexpr int32_t kWindowWidth = 640;
constexpr int32_t kWindowHeight = 782;
constexpr int32_t kMainHeight = 522;
constexpr int32_t kLcdWidth = 320;
constexpr int32_t kLcdHeight = 260;
// The VGA pixel area: 512 columns of 128 rows.
constexpr uint32_t kVgaColumns = 512;
constexpr uint32_t kVgaRows = 128;
// The timer's clock runs at 50 Hz.
constexpr uint32_t kTimerClockHz = 50;
// Five ticks of it: 100 ms of simulated time per timer step.
constexpr uint32_t kTimerTicks = 5;
constexpr uint32_t kTimerPeriodMs = kTimerTicks * 1000 / kTimerClockHz;
// The LCD's picture as a debugger reads it: the rows the LCD controller
// addresses by default, two bytes of 5-6-5 colour a pixel.
constexpr uint32_t kLcdPictureRows = 240;
constexpr uint64_t kLcdPictureBytes = uint64_t(kLcdWidth) * kLcdPictureRows * 2;

// The DIP switches read by the target have switch 0 in bit 7.
uint32_t reverseEightBits(uint32_t value)
{
    uint32_t reversed = 0;
    for (int i = 0; i < 8; ++i)
        reversed |= ((value >> i) & 1) << (7 - i);
    return reversed;
}

} // namespace

// ---- Widgets -------------------------------------------------------------------

Component__TKB2_Visualisation::Clabel::Clabel(VisRenderRegion* region, int32_t x, int32_t y, int32_t width,
                                              int32_t height, const char* initial, size_t length)
    : Cui(region, x, y, width, height), text(length, '\0')
{
    setText(initial);
}

void Component__TKB2_Visualisation::Clabel::setText(const char* newText)
{
    std::fill(text.begin(), text.end(), '\0');
    if (!text.empty())
        std::copy_n(newText, std::min(std::strlen(newText), text.size() - 1), text.begin());
}

void Component__TKB2_Visualisation::Clabel::draw()
{
    background = region->mapColour(0, 0, 0);
    region->fillRect(background, x, y, width, height);
    region->drawText(region->mapColour(192, 192, 192), background, text.data(), x, y);
    mark();
}

Component__TKB2_Visualisation::Cbutton::Cbutton(VisRenderRegion* region, int32_t x, int32_t y, int32_t width,
                                                int32_t height, VisBitmap* normalImage, VisBitmap* pushedImage)
    : Cui(region, x, y, width, height)
{
    if (normalImage)
        normal = *normalImage;
    if (pushedImage)
        pushed = *pushedImage;
}

void Component__TKB2_Visualisation::Cbutton::draw()
{
    region->drawImage(pressed ? &pushed : &normal, x, y);
    mark();
}

Component__TKB2_Visualisation::Cled::Cled(VisRenderRegion* region, int32_t x, int32_t y, int32_t width,
                                          int32_t height, const VisBitmap* onImage, const VisBitmap* offImage)
    : Cui(region, x, y, width, height)
{
    if (onImage)
        on = *onImage;
    if (offImage)
        off = *offImage;
}

void Component__TKB2_Visualisation::Cled::draw(int32_t newState)
{
    state = newState;
    for (int32_t lamp = 0; lamp < lamps; ++lamp)
        region->drawImage((state >> lamp) & 1 ? &on : &off, x + 11 * lamp, y);
    mark();
}

void Component__TKB2_Visualisation::Cdipswitch::draw(int32_t newValue)
{
    value = newValue;
    region->fillRect(region->mapColour(0, 0, 255), x, y, width, height);
    const uint32_t knob = region->mapColour(200, 200, 200);
    for (int32_t i = 0; i < switches; ++i)
        region->fillRect(knob, x + 9 * i, (value >> i) & 1 ? y : y + 8, 8, 8);
    mark();
}

void Component__TKB2_Visualisation::Cicount::draw(uint64_t count)
{
    const uint32_t black = region->mapColour(0, 0, 0);
    region->fillRect(black, x, y, width, height);
    // The 13 lowest digits, grouped by three from the right; a larger count
    // keeps the zeros among them, as the field is then full.
    const uint64_t shown = 10000000000000ull;
    std::string digits = std::to_string(count % shown);
    if (count >= shown)
        digits.insert(0, 13 - digits.size(), '0');
    std::string text;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i != 0 && (digits.size() - i) % 3 == 0)
            text += ',';
        text += digits[i];
    }
    region->drawText(region->mapColour(192, 192, 192), black, text.c_str(), x, y);
    mark();
}

// ---- The component ---------------------------------------------------------------

const ComponentType& Component__TKB2_Visualisation::type()
{
    static const ComponentType visualisation(
        {"TKB2_Visualisation",
         "Peripheral",
         "Display window for TKB2 using Visualisation library.",
         "11.6.36",
         "11.6.36",
         "",
         false,
         {hostSide(boolParameter(0x10000036, "rate_limit-enable",
                                 field<&Component__TKB2_Visualisation::rate_limit_enable>(), "Rate limit simulation.",
                                 "true", 1)),
          hostSide(boolParameter(0x10000037, "disable-visualisation",
                                 field<&Component__TKB2_Visualisation::disable_visualisation>(),
                                 "Enable/disable visualisation", "false")),
          textParameter(0x10000038, "window_title", field<&Component__TKB2_Visualisation::window_title>(),
                        "Window title (%cpu% is replaced by cpu_name)", "CLCD %cpu%"),
          textParameter(0x10000001, "cpu_name", field<&Component__TKB2_Visualisation::cpu_name>(),
                        "CPU name displayed in window title", "")},
         {{"idler", &newGUIPollFactory, &newFilter<ParameterFilter_idler_of_GUIPoll_to_TKB2_Visualisation>},
          {"timer", &frameworkFactory<kq::SchedulerComponentFactory0<kq::ClockTimer>>}}});
    return visualisation;
}

Component__TKB2_Visualisation::Component__TKB2_Visualisation(const char* name, scx::SimulationContext* context,
                                                             const kq::Params& params)
    : GeneratedComponent(name, context, params, type()), lcd_pixels(kLcdWidth * kLcdHeight),
      vga_pixels(kVgaColumns * kVgaRows)
{
    enableCheckpoint();
    useRegisterTable(registers());
    construct();
}

const RegisterTable& Component__TKB2_Visualisation::registers()
{
    using Panel = Component__TKB2_Visualisation;
    static const RegisterTable table({
        registerRow("LEDS", 0x0, "The user LEDs: bit n lit for LED n").readOnly().bits(8).onRead<&Panel::readLeds>(),
        registerRow("FPGA_LEDS", 0x4, "The FPGA LEDs: bit n lit for LED n")
            .readOnly()
            .bits(2)
            .onRead<&Panel::readFpgaLeds>(),
        registerRow("DIP_SWITCHES", 0x8, "The DIP switches as the target reads them")
            .readWrite(0xFF)
            .bits(8)
            .onRead<&Panel::readDipSwitches>()
            .onWrite<&Panel::setDipSwitches>(),
        registerRow("PUSH_BUTTONS", 0xC, "The push buttons held down: bit 0 PB0, bit 1 PB1")
            .readWrite()
            .bits(2)
            .onRead<&Panel::getButtons>()
            .onWrite<&Panel::setButtons>(),
    });
    return table;
}

Component__TKB2_Visualisation::~Component__TKB2_Visualisation()
{
    destroyPanel();
}

void Component__TKB2_Visualisation::setSubInstanceParameters(uint32_t index, kq::Params& subParams)
{
    if (index == Idler && !subParams["delay_ms"].exists())
        subParams["delay_ms"].assign("50");
}

void Component__TKB2_Visualisation::bindBehaviours()
{
    using Self = Component__TKB2_Visualisation;
    gui_callback.gui_callback.bind<&Self::guiCallback>(this);
    LEDS.setValue.bind<&Self::setLeds>(this);
    LEDS.getValue.bind<&Self::getLeds>(this);
    DIP_switches.setValue.bind<&Self::ignoreValue>(this);
    DIP_switches.getValue.bind<&Self::getDipSwitches>(this);
    VGA_RAM.read.bind<&Self::vgaRead>(this);
    VGA_RAM.write.bind<&Self::vgaWrite>(this);
    VGA_RAM.debugRead.bind<&Self::vgaDebugRead>(this);
    VGA_RAM.debugWrite.bind<&Self::vgaDebugWrite>(this);
    FPGA_user_Buttons.setValue.bind<&Self::ignoreValue>(this);
    FPGA_user_Buttons.getValue.bind<&Self::getButtons>(this);
    FPGA_LED.setValue.bind<&Self::setFpgaLeds>(this);
    LCD.setValue.bind<&Self::setLcdPixel>(this);
    LCD.getValue.bind<&Self::getLcd>(this);
    TouchX.setValue.bind<&Self::ignoreValue>(this);
    TouchX.getValue.bind<&Self::getTouchX>(this);
    TouchY.setValue.bind<&Self::ignoreValue>(this);
    TouchY.getValue.bind<&Self::getTouchY>(this);
    TouchPenDown.setValue.bind<&Self::ignoreValue>(this);
    TouchPenDown.getValue.bind<&Self::getPenDown>(this);
    timerCallback.signal.bind<&Self::timerStep>(this);
}

void Component__TKB2_Visualisation::publishPorts()
{
    publishPort("gui_callback", gui_callback);
    publishPort("clock_50Hz", clock_50Hz);
    publishPort("LEDS", LEDS);
    publishPort("DIP_switches", DIP_switches);
    publishPort("VGA_RAM", VGA_RAM);
    publishPort("FPGA_user_Buttons", FPGA_user_Buttons);
    publishPort("FPGA_LED", FPGA_LED);
    publishPort("LCD", LCD);
    publishPort("ticks", ticks);
    publishPort("TouchX", TouchX);
    publishPort("TouchY", TouchY);
    publishPort("TouchPenDown", TouchPenDown);
}

void Component__TKB2_Visualisation::wirePorts()
{
    kq::ComponentBase* idler = subInstance<kq::ComponentBase>(Idler);
    kq::ComponentBase* timer = subInstance<kq::ComponentBase>(Timer);
    idler->findPort("gui_callback")->connectTo(gui_callback);
    clock_50Hz.connectTo(*timer->findPort("clk_in"));
    timer->findPort("timer_callback")->connectTo(timerCallback);
    // Started at init when the window shows, so that the counters get
    // simulated time and the rate limit has something to limit.
    timerControl.connectTo(*timer->findPort("timer_control"));
}

void Component__TKB2_Visualisation::initBody()
{
    if (!disable_visualisation)
        buildPanel();
    inputChannel = kq::OutsideWorld::channel(simulationContext ? simulationContext->getGlobalInterface() : nullptr,
                                             getName() + " presses");
    // Without a window the GUI poll never starts: its host-time wake-ups
    // would have nothing to serve, and a run is not held to real time.
    const bool shown = window && window->isAvailable();
    for (uint32_t index : {Timer, Idler}) {
        kq::KQControlProtocol& control = subInstanceControl(index);
        if ((index != Idler || shown) && !control.init.isUnbound())
            control.init();
    }
    // The first step comes as the simulation starts: the rate limit counts
    // real time from there.
    if (shown)
        timerControl.set(0);
}

void Component__TKB2_Visualisation::resetBody(int level)
{
    forwardReset(level);
    if (disable_visualisation || !window)
        return;
    start_time = last_update_time = millisecondTick();
    fullRefresh();
}

void Component__TKB2_Visualisation::terminateBody()
{
    destroyPanel();
    forwardTerminate();
}

bool Component__TKB2_Visualisation::isGuiPolled() const
{
    const GUIPoll* idler = subInstance<GUIPoll>(Idler);
    return idler && idler->isPolling();
}

uint32_t Component__TKB2_Visualisation::millisecondTick()
{
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

uint64_t Component__TKB2_Visualisation::instructionCount()
{
    return ticks.getValue.isUnbound() ? 0 : ticks.getValue();
}

// ---- The panel -------------------------------------------------------------------

void Component__TKB2_Visualisation::buildPanel()
{
    window.reset(createVisualisation(cpu_name.c_str(), window_title.c_str()));
    if (!window)
        return;
    window->openWindow(kWindowWidth, kWindowHeight, 24);
    mainRegion.reset(window->createRenderRegion());
    lcdRegion.reset(window->createRenderRegion());
    if (VisBitmap* picture = window->loadImage("TKB2_panel.bmp")) {
        window->setBackground(picture, 0, 0);
        window->releaseImage(picture);
    }
    mainRegion->setGeometry(0, 0, kWindowWidth, kMainHeight);
    mainRegion->setVisible(true);
    lcdRegion->setGeometry(160, kMainHeight, kLcdWidth, kLcdHeight);
    lcdRegion->setVisible(true);
    lcd_dirty = true;

    mainRegion->fillRect(mainRegion->mapColour(0, 0, 0), 40, 20, 560, 45);
    mainRegion->markDirty(0, 0, kWindowWidth, kWindowHeight);

    for (std::string& line : console)
        line.clear();
    console_line = 0;
    console_column = 0;

    start_time = last_update_time = last_timer_time = millisecondTick();
    last_count = instructionCount();
    real_ms = simulated_ms = 0;
    timer_started = rate_anchored = false;
    update_calls = 0;
    instructions_per_second = 0;
    performance_index = 0;
    rate_limit_on = rate_limit_enable;
    display_mode = true;

    buildWidgets();
    leds_changed = true;
    main_full_redraw = true;
}

void Component__TKB2_Visualisation::buildWidgets()
{
    VisRenderRegion* region = mainRegion.get();
    auto label = [&](int32_t x, int32_t y, int32_t width, const char* text, size_t length) {
        labels.emplace_back(new Clabel(region, x, y, width, 12, text, length));
        if (*text)
            labels.back()->draw();
        return labels.back().get();
    };
    auto button = [&](int32_t y) {
        VisBitmap* normal = window->loadImage("button0.bmp");
        VisBitmap* pushed = window->loadImage("button0_pushed.bmp");
        std::unique_ptr<Cbutton> made(new Cbutton(region, 50, y, 15, 15, normal, pushed));
        window->releaseImage(normal);
        window->releaseImage(pushed);
        return made;
    };
    VisBitmap* on = window->loadImage("led_on.bmp");
    VisBitmap* off = window->loadImage("led_off.bmp");

    label(50, 20, 18, "PB0", 4);
    buttons[0] = button(30);
    buttons[0]->pressed = button_value & 1u;
    label(50, 40, 18, "PB1", 4);
    buttons[1] = button(50);
    buttons[1]->pressed = (button_value & 2u) != 0;
    label(100, 20, 30, "LED 0", 6);
    fpgaLeds[0].reset(new Cled(region, 100, 30, 20, 20, on, off));
    label(100, 40, 30, "LED 1", 6);
    fpgaLeds[1].reset(new Cled(region, 100, 50, 20, 20, on, off));
    dipswitch.reset(new Cdipswitch(region, 150, 40, 71, 16));
    dipswitch->value = static_cast<int32_t>(dip_value);
    label(150, 30, 72, "MCC switches", 13);
    label(250, 30, 78, "MCC user LEDs", 14);
    for (int32_t i = 0; i < 8; ++i)
        mccLeds[i].reset(new Cled(region, 250 + 15 * i, 40, 20, 20, on, off));
    totalInstrLabel = label(400, 20, 72, "Total Instr:", 13);
    totalTimeLabel = label(400, 35, 72, "Total Time :", 13);
    instrPerSecLabel = label(400, 20, 72, "Instr / sec:", 13);
    perfIndexLabel = label(400, 35, 72, "Perf Index :", 13);
    counter.reset(new Cicount(region, 478, 20, 90, 12));
    timeLabel = label(478, 35, 90, "", 257);
    rateOnLabel = label(400, 50, 84, "Rate Limit ON ", 15);
    rateOffLabel = label(400, 50, 84, "Rate Limit OFF", 15);

    window->releaseImage(on);
    window->releaseImage(off);
}

void Component__TKB2_Visualisation::destroyPanel()
{
    if (!window)
        return;
    dip_value = static_cast<uint32_t>(dipswitch->value);
    button_value = pressedButtons();
    labels.clear();
    totalInstrLabel = totalTimeLabel = instrPerSecLabel = perfIndexLabel = timeLabel = nullptr;
    rateOnLabel = rateOffLabel = nullptr;
    for (auto& button : buttons)
        button.reset();
    for (auto& led : fpgaLeds)
        led.reset();
    for (auto& led : mccLeds)
        led.reset();
    dipswitch.reset();
    counter.reset();
    mainRegion.reset();
    lcdRegion.reset();
    window.reset();
}

// ---- Port behaviours ---------------------------------------------------------------

void Component__TKB2_Visualisation::setLeds(unsigned int value)
{
    if (value == leds_value)
        return;
    leds_value = value;
    for (int i = 0; i < 8; ++i)
        mcc_leds[i] = (value >> i) & 1;
    leds_changed = true;
}

unsigned int Component__TKB2_Visualisation::getDipSwitches()
{
    const uint32_t value = dipSwitchValue();
    return (value & ~0xFFu) | reverseEightBits(value);
}

uint32_t Component__TKB2_Visualisation::pressedButtons() const
{
    if (!window)
        return button_value;
    return (buttons[0]->pressed ? 1u : 0) | (buttons[1]->pressed ? 2u : 0);
}

unsigned int Component__TKB2_Visualisation::getButtons()
{
    return pressedButtons();
}

void Component__TKB2_Visualisation::setDipSwitches(uint32_t value)
{
    dip_value = reverseEightBits(value);
    if (dipswitch)
        dipswitch->draw(static_cast<int32_t>(dip_value));
}

void Component__TKB2_Visualisation::setButtons(uint32_t value)
{
    button_value = value & 3u;
    if (!window)
        return;
    for (int i = 0; i < 2; ++i) {
        buttons[i]->pressed = (button_value >> i) & 1;
        buttons[i]->draw();
    }
}

// Kept also without a window: a debugger reads them.
void Component__TKB2_Visualisation::setFpgaLeds(unsigned int value)
{
    for (int i = 0; i < 2; ++i) {
        const bool lit = (value >> i) & 1;
        if (lit != fpga_leds[i]) {
            fpga_leds[i] = lit;
            leds_changed = true;
        }
    }
}

void Component__TKB2_Visualisation::setLcdPixel(uint64_t record)
{
    const uint32_t x = static_cast<uint32_t>((record >> 32) & 0xFFFF);
    const uint32_t y = static_cast<uint32_t>((record >> 16) & 0xFFFF);
    const uint32_t colour = static_cast<uint32_t>(record & 0xFFFF);
    if (x >= 320 || y >= 260) {
        std::printf("OUT OF RANGE - LCD write x:%d y:%d data:%x\n\n", x, y, colour);
        return;
    }
    lcd_pixels[y * kLcdWidth + x] = kPixelDrawn | colour;
    drawLcdPixel(x, y, colour);
}

void Component__TKB2_Visualisation::drawLcdPixel(uint32_t x, uint32_t y, uint32_t colour)
{
    if (disable_visualisation || !window)
        return;
    const uint8_t red = static_cast<uint8_t>((colour >> 8) & 0xF8);
    const uint8_t green = static_cast<uint8_t>((colour >> 3) & 0xFC);
    const uint8_t blue = static_cast<uint8_t>((colour & 0x1F) << 3);
    lcdRegion->fillRect(lcdRegion->mapColour(red, green, blue), static_cast<int32_t>(x),
                        static_cast<int32_t>(y) + 10, 1, 1);
    lcd_dirty = true;
}

pv::Tx_Result Component__TKB2_Visualisation::vgaWrite(pv::WriteTransaction transaction)
{
    const uint64_t address = transaction.getAddress();
    const uint32_t data = transaction.getData32();
    if (address <= 0xFFFF)
        consoleCharacter(static_cast<uint8_t>(data));
    else if (address >= 0x100000 && address <= 0x1FFFFF && !disable_visualisation) {
        vga_pixels[((address >> 11) & (kVgaRows - 1)) * kVgaColumns + ((address >> 2) & (kVgaColumns - 1))] =
            kPixelDrawn | (data & 0xFFF);
        vgaPixel(address, data);
    }
    return pv::Tx_Result::OK;
}

void Component__TKB2_Visualisation::consoleCharacter(uint8_t character)
{
    if (character == 0)
        return;
    if (character == '\n') {
        console[console_line].resize(console_column);
        ++console_line;
        console_column = 0;
    } else {
        console[console_line].resize(console_column);
        console[console_line] += static_cast<char>(character);
        ++console_column;
    }
    if (console_column >= kConsoleColumns) {
        ++console_line;
        console_column = 0;
    }
    if (console_line >= kConsoleLines) {
        for (int line = 1; line < kConsoleLines; ++line)
            console[line - 1] = console[line];
        console_line = kConsoleLines - 1;
        console_column = 0;
        console[console_line].clear();
    }
    // Redrawn once per GUI tick: text written at simulation speed costs a
    // string append, not a redraw of all 28 lines per character.
    console_dirty = true;
}

void Component__TKB2_Visualisation::redrawConsole()
{
    const uint32_t black = mainRegion->mapColour(0, 0, 0);
    const uint32_t grey = mainRegion->mapColour(192, 192, 192);
    mainRegion->fillRect(black, 50, 80, 540, 280);
    for (int line = 0; line < kConsoleLines; ++line)
        mainRegion->drawText(grey, black, console[line].c_str(), 110, 80 + 10 * line);
    main_full_redraw = true;
}

void Component__TKB2_Visualisation::vgaPixel(uint64_t address, uint32_t data)
{
    if (!window)
        return;
    const int32_t x = static_cast<int32_t>((address >> 2) & 0x1FF) + 64;
    const int32_t y = static_cast<int32_t>((address >> 11) & 0x7F) + 384;
    const uint8_t red = static_cast<uint8_t>(((data >> 8) & 0xF) * 16);
    const uint8_t green = static_cast<uint8_t>(((data >> 4) & 0xF) * 16);
    const uint8_t blue = static_cast<uint8_t>((data & 0xF) * 16);
    mainRegion->fillRect(mainRegion->mapColour(red, green, blue), x, y, 1, 1);
    if (!vga_box_pending) {
        vga_x0 = vga_x1 = x;
        vga_y0 = vga_y1 = y;
        vga_box_pending = true;
    } else {
        vga_x0 = std::min(vga_x0, x);
        vga_y0 = std::min(vga_y0, y);
        vga_x1 = std::max(vga_x1, x);
        vga_y1 = std::max(vga_y1, y);
    }
}

// ---- Checkpoints -------------------------------------------------------------------

// The picture the target drew (LCD, VGA console and pixels, LEDs); the
// window shows it again when the restored run has one.
void Component__TKB2_Visualisation::serialize(const char*, cp::SerializationInterface* serializer)
{
    cp::SerializationInterface& state = *serializer;
    cp::serializeArray(state, "lcd_pixels", lcd_pixels.data(), lcd_pixels.size());
    cp::serializeArray(state, "vga_pixels", vga_pixels.data(), vga_pixels.size());
    cp::serializeArray(state, "console", console);
    state.field("console_line", console_line);
    state.field("console_column", console_column);
    state.field("leds", leds_value);
    cp::serializeArray(state, "fpga_leds", fpga_leds);
    // What the user set on the panel, which the target reads; older
    // checkpoints keep it as it stands.
    uint32_t dips = dipSwitchValue(), pressed = getButtons();
    bool pen = pen_down;
    int32_t x = touch_x, y = touch_y;
    const bool inputs = cp::openOptionalObject(state, "inputs");
    if (inputs) {
        state.field("dip_switches", dips);
        state.field("buttons", pressed);
        state.field("pen_down", pen);
        state.field("touch_x", x);
        state.field("touch_y", y);
        state.end_object("inputs");
    }
    if (state.is_saving())
        return;
    auto drawn = [](uint32_t pixel, uint32_t colours) { return pixel == 0 || (pixel & ~colours) == kPixelDrawn; };
    bool valid = console_line >= 0 && console_line < kConsoleLines && console_column >= 0 &&
                 console_column < kConsoleColumns;
    for (const std::string& line : console)
        valid = valid && line.size() <= size_t(kConsoleColumns);
    for (uint32_t pixel : lcd_pixels)
        valid = valid && drawn(pixel, 0xFFFF);
    for (uint32_t pixel : vga_pixels)
        valid = valid && drawn(pixel, 0xFFF);
    if (!valid)
        throw kq::JSONValue::SerializationException("front panel picture out of range");
    for (int i = 0; i < 8; ++i)
        mcc_leds[i] = (leds_value >> i) & 1;
    if (!inputs)
        return;
    dip_value = dips;
    if (dipswitch)
        dipswitch->value = static_cast<int32_t>(dips);
    for (int i = 0; i < 2 && window; ++i)
        buttons[i]->pressed = (pressed >> i) & 1;
    pen_down = pen;
    touch_x = x;
    touch_y = y;
}

void Component__TKB2_Visualisation::restoredBody()
{
    if (disable_visualisation || !window)
        return;
    // A checkpoint saved without a window has the counters' timer idle; the
    // window this run shows needs it.
    if (window->isAvailable() && !timerControl.isSet())
        timerControl.set(kTimerTicks);
    for (size_t i = 0; i < lcd_pixels.size(); ++i) {
        if (lcd_pixels[i])
            drawLcdPixel(uint32_t(i % kLcdWidth), uint32_t(i / kLcdWidth), lcd_pixels[i] & 0xFFFF);
    }
    for (size_t i = 0; i < vga_pixels.size(); ++i) {
        if (vga_pixels[i])
            vgaPixel(0x100000 | (i / kVgaColumns) << 11 | (i % kVgaColumns) << 2, vga_pixels[i] & 0xFFF);
    }
    console_dirty = true;
    leds_changed = true;
}

// ---- The debug view ----------------------------------------------------------------

uint32_t Component__TKB2_Visualisation::readDipSwitches()
{
    return reverseEightBits(dipSwitchValue());
}

// The LEDs are the target's to set: a debugger's write is refused.
uint32_t Component__TKB2_Visualisation::writeDebugRegister(uint32_t id, uint64_t value)
{
    const RegisterTable::Slot* slot = registers().decode(id);
    if (slot && registers().getRows()[slot->row].access == RegisterAccess::ReadOnly)
        return eslapi::QEDI_STATUS_GeneralError;
    return GeneratedComponent::writeDebugRegister(id, value);
}

void Component__TKB2_Visualisation::describeMemory(kq::QEDIBase& view)
{
    view.AddMemorySpace("LCD", "The colour LCD's picture: 320 x 240 pixels row by row from the top left, two bytes "
                        "of 5-6-5 colour each, 0 where nothing was drawn",
                        0, 8, kLcdPictureBytes - 1, false, 1, 0, 0, 0);
    const uint32_t units[32] = {1, 2, 4, 8};
    kq::QEDIBase::MemoryBlock* block = view.AddMemoryBlock(0, "LCD", "The LCD's pixels", 0xFFFF, 0, kLcdPictureBytes,
                                                           0, eslapi::QEDI_MEM_ReadOnly, units, nullptr, 1, 0);
    block->readBytes = {this, &Component__TKB2_Visualisation::readLcd};
}

eslapi::QEDIReturn_t Component__TKB2_Visualisation::readLcd(void* user, void*, uint32_t offset, uint64_t startAddr,
                                                            uint8_t* data, uint32_t unitSizeInBytes, int8_t)
{
    const auto& panel = *static_cast<const Component__TKB2_Visualisation*>(user);
    const uint64_t address = startAddr + offset;
    if (address + unitSizeInBytes > kLcdPictureBytes)
        return eslapi::QEDI_STATUS_IllegalArgument;
    for (uint32_t i = 0; i < unitSizeInBytes; ++i) {
        const uint32_t pixel = panel.lcd_pixels[(address + i) / 2];
        data[i] = static_cast<uint8_t>((address + i) % 2 ? pixel >> 8 : pixel);
    }
    return eslapi::QEDI_STATUS_OK;
}

// ---- The GUI tick ------------------------------------------------------------------

void Component__TKB2_Visualisation::guiCallback()
{
    if (disable_visualisation || !window)
        return;
    if (console_dirty) {
        redrawConsole();
        console_dirty = false;
    }
    if (main_full_redraw) {
        mainRegion->markDirty(0, 0, kWindowWidth, kWindowHeight);
        main_full_redraw = false;
        vga_box_pending = false;
    } else if (vga_box_pending) {
        if (vga_delay > 0) {
            --vga_delay;
        } else {
            mainRegion->markDirty(vga_x0, vga_y0, vga_x1 - vga_x0 + 1, vga_y1 - vga_y0 + 1);
            vga_delay = 1;
        }
    }
    if (lcd_dirty) {
        lcdRegion->markDirty(0, 0, kLcdWidth, kLcdHeight);
        lcd_dirty = false;
    }

    bool refreshAll = false;
    bool refreshLabels = false;
    // A replay leaves the user's presses waiting: they come in where the run
    // goes where it never went.
    const bool takesInput = !inputChannel || inputChannel->acceptsAsync(nullptr);
    // Whether what the target reads of the panel changed.
    bool pressed = false;
    VisEvent event;
    while (takesInput && window->pollEvent(&event)) {
        switch (event.type) {
        case VisEvent::MouseDown:
            if (event.region == mainRegion.get()) {
                handleMouseDown(event, refreshAll, refreshLabels);
                pressed = pressed || refreshAll;
            } else if (event.region == lcdRegion.get()) {
                pen_down = true;
                touch_x = 3740 - 11 * event.x;
                touch_y = 300 + 15 * event.y;
                pressed = true;
            }
            break;
        case VisEvent::MouseMove:
            if (event.region == lcdRegion.get()) {
                touch_x = 3740 - 11 * event.x;
                touch_y = 300 + 15 * event.y;
                pressed = true;
            }
            break;
        case VisEvent::MouseUp:
            pressed = pressed || pen_down;
            pen_down = false;
            break;
        case VisEvent::Quit:
            if (!controlPort.quit.isUnbound())
                controlPort.quit();
            break;
        default:
            break;
        }
    }
    if (refreshAll)
        fullRefresh();
    else if (refreshLabels)
        labelRefresh();
    performanceUpdate(false);
    if (inputChannel && pressed)
        inputChannel->tookAsync();
}

void Component__TKB2_Visualisation::handleMouseDown(const VisEvent& event, bool& refreshAll, bool& refreshLabels)
{
    const int32_t x = event.x;
    const int32_t y = event.y;
    if (150 <= x && x < 221 && 40 <= y && y < 56) {
        const int32_t bit = 1 << ((x - 150) / 9);
        dipswitch->value = y - 40 <= 7 ? dipswitch->value | bit : dipswitch->value & ~bit;
        refreshAll = true;
    }
    for (auto& button : buttons) {
        if (button->contains(x, y)) {
            button->pressed = !button->pressed;
            refreshAll = true;
        }
    }
    if (400 <= x && x < 490 && 50 <= y && y < 59) {
        rate_limit_on = !rate_limit_on;
        rate_anchored = false;
        refreshLabels = true;
    } else if (406 <= x && x < 640 && 20 <= y && y < 35) {
        display_mode = !display_mode;
        performanceUpdate(true);
        refreshLabels = true;
    }
}

void Component__TKB2_Visualisation::performanceUpdate(bool forced)
{
    if (++update_calls <= 3 && !forced)
        return;
    update_calls = 0;
    if (leds_changed)
        ledRefresh();
    const uint32_t now = millisecondTick();
    if (now - last_update_time < 500 && !forced)
        return;
    const uint64_t count = instructionCount();
    if (now != last_update_time)
        instructions_per_second = (count - last_count) * 1000 / (now - last_update_time);
    if (real_ms != 0)
        performance_index = static_cast<float>(simulated_ms) / static_cast<float>(real_ms);
    real_ms = simulated_ms = 0;
    if (count == last_count) {
        start_time += now - last_update_time;
        performance_index = 0;
    }
    last_count = count;
    last_update_time = now;
    displayUpdate(now, count);
}

void Component__TKB2_Visualisation::displayUpdate(uint32_t now, uint64_t count)
{
    if (display_mode) {
        counter->draw(count);
        timeLabel->setText(formatElapsed(now - start_time).c_str());
    } else {
        counter->draw(instructions_per_second);
        char index[64];
        std::snprintf(index, sizeof index, "%01.2f", static_cast<double>(performance_index));
        timeLabel->setText(index);
    }
    timeLabel->draw();
}

std::string Component__TKB2_Visualisation::formatElapsed(uint32_t milliseconds)
{
    const uint32_t s = milliseconds / 1000;
    const uint32_t days = s / 86400;
    const uint32_t hours = (s % 86400) / 3600;
    const uint32_t minutes = (s % 3600) / 60;
    const uint32_t seconds = s % 60;
    char text[64];
    if (days)
        std::snprintf(text, sizeof text, "%dd, %d:%d:%d", days, hours, minutes, seconds);
    else if (hours)
        std::snprintf(text, sizeof text, "%2d:%02d:%02d", hours, minutes, seconds);
    else if (minutes)
        std::snprintf(text, sizeof text, "%dm %02ds", minutes, seconds);
    else
        std::snprintf(text, sizeof text, "%ds", seconds);
    return text;
}

void Component__TKB2_Visualisation::labelRefresh()
{
    if (display_mode) {
        totalTimeLabel->draw();
        totalInstrLabel->draw();
    } else {
        perfIndexLabel->draw();
        instrPerSecLabel->draw();
    }
    (rate_limit_on ? rateOnLabel : rateOffLabel)->draw();
}

void Component__TKB2_Visualisation::ledRefresh()
{
    if (!leds_changed)
        return;
    leds_changed = false;
    for (int i = 0; i < 8; ++i)
        mccLeds[i]->draw(mcc_leds[7 - i] ? 1 : 0);
    for (int i = 0; i < 2; ++i)
        fpgaLeds[i]->draw(fpga_leds[i] ? 1 : 0);
}

void Component__TKB2_Visualisation::fullRefresh()
{
    displayUpdate(millisecondTick(), instructionCount());
    labelRefresh();
    ledRefresh();
    for (auto& button : buttons)
        button->draw();
    dipswitch->draw(dipswitch->value);
}

unsigned int Component__TKB2_Visualisation::timerStep()
{
    const uint32_t now = millisecondTick();
    if (timer_started) {
        simulated_ms += kTimerPeriodMs;
        real_ms += now - last_timer_time;
    }
    timer_started = true;
    last_timer_time = now;
    if (rate_limit_on)
        holdToRealTime();
    return kTimerTicks;
}

// Simulated time never runs ahead of real time: before the simulation goes
// on through the next period, real time has reached that period's end. A
// run that fell behind (a slow host) runs freely to catch up, by a second at
// the most.
void Component__TKB2_Visualisation::holdToRealTime()
{
    using namespace std::chrono;
    const steady_clock::time_point now = steady_clock::now();
    if (!rate_anchored) {
        rate_anchored = true;
        rate_anchor = now;
        rate_periods = 0;
    } else {
        ++rate_periods;
    }
    const steady_clock::duration catchUp = seconds(1);
    if (now - (rate_anchor + rate_periods * milliseconds(kTimerPeriodMs)) > catchUp)
        rate_anchor = now - catchUp - rate_periods * milliseconds(kTimerPeriodMs);
    std::this_thread::sleep_until(rate_anchor + (rate_periods + 1) * milliseconds(kTimerPeriodMs));
}

kq::ComponentFactory* TKB2_Visualisation_GetFactory()
{
    return newGeneratedFactory<Component__TKB2_Visualisation>();
}

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
