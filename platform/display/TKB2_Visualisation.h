// The board's front-panel window: a picture of the board with the colour
// LCD (drawn pixel by pixel by the LCD controller), the VGA console and pixel
// area (fed through the VGA frame memory), the user LEDs and DIP switches, two
// FPGA LEDs and push buttons, and the instruction counters. Presses on the
// LCD act as the touch screen; presses on the switches and buttons change
// what the target reads. The window is serviced by the "idler" sub-instance
// about every 50 ms of real time. With or without a window, a debugger reads
// the LEDs, sets the switches and buttons (debug registers) and reads the
// LCD's picture (the memory space "LCD"). In a run that keeps its history the
// presses wait while the run replays moments it passed.
#pragma once

#include "Framework/Core/Components/PeripheralProtocols.h"
#include "Framework/Core/Components/SignalProtocols.h"
#include "Framework/Core/Scheduler/ClockSignal.h"
#include "Framework/Core/Scheduler/TimerPorts.h"
#include "host/visualisation/Visualisation.h"
#include "platform/peripherals/GeneratedComponent.h"
#include "pv/Bus.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kq {
class OutsideChannel;
}

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

class Component__TKB2_Visualisation : public GeneratedComponent
{
public:
    // The panel's debug registers: what the target drives on it and what
    // the user sets.
    static const RegisterTable& registers();

    static constexpr int kConsoleLines = 28;
    static constexpr int kConsoleColumns = 77;

    // The panel's widgets: each draws itself into its render region and marks
    // its rectangle dirty; the component decides when.
    class Cui
    {
    public:
        Cui(VisRenderRegion* region, int32_t x, int32_t y, int32_t width, int32_t height)
            : x(x), y(y), width(width), height(height), region(region)
        {
        }
        virtual ~Cui() {}

        bool contains(int32_t px, int32_t py) const { return x <= px && px < x + width && y <= py && py < y + height; }

        int32_t x, y, width, height;
        VisRenderRegion* region;

    protected:
        void mark() { region->markDirty(x, y, width, height); }
    };

    class Clabel : public Cui
    {
    public:
        // The buffer holds length bytes, which bound the text.
        Clabel(VisRenderRegion* region, int32_t x, int32_t y, int32_t width, int32_t height, const char* text,
               size_t length);
        void setText(const char* text);
        const char* getText() const { return text.data(); }
        void draw();

    private:
        std::vector<char> text;
        uint32_t background = 0;
    };

    class Cbutton : public Cui
    {
    public:
        Cbutton(VisRenderRegion* region, int32_t x, int32_t y, int32_t width, int32_t height, VisBitmap* normal,
                VisBitmap* pushed);
        void draw();

        bool pressed = false;

    private:
        VisBitmap normal;
        VisBitmap pushed;
    };

    class Cled : public Cui
    {
    public:
        Cled(VisRenderRegion* region, int32_t x, int32_t y, int32_t width, int32_t height, const VisBitmap* on,
             const VisBitmap* off);
        void draw(int32_t newState);

        int32_t lamps = 1;
        int32_t state = 0;

    private:
        VisBitmap on;
        VisBitmap off;
    };

    class Cdipswitch : public Cui
    {
    public:
        Cdipswitch(VisRenderRegion* region, int32_t x, int32_t y, int32_t width, int32_t height)
            : Cui(region, x, y, width, height)
        {
        }
        void draw(int32_t newValue);

        int32_t switches = 8;
        int32_t value = 0;
    };

    class Cicount : public Cui
    {
    public:
        using Cui::Cui;
        // In decimal with commas between groups of three, at most 13 digits.
        void draw(uint64_t count);
    };

    Component__TKB2_Visualisation(const char* name, scx::SimulationContext* context, const kq::Params& params);
    ~Component__TKB2_Visualisation() override;

    static const ComponentType& type();

    // "%ds", "%dm %02ds", "%2d:%02d:%02d" or "%dd, %d:%d:%d".
    static std::string formatElapsed(uint32_t milliseconds);

    // What the target and the user see, for the board's tests.
    bool isPanelBuilt() const { return window != nullptr; }
    // Whether the GUI poll's host thread runs.
    bool isGuiPolled() const;
    const std::string consoleLine(int line) const { return console[line]; }
    int32_t touchX() const { return touch_x; }
    int32_t touchY() const { return touch_y; }
    bool penDown() const { return pen_down; }
    bool rateLimitOn() const { return rate_limit_on; }
    bool displayMode() const { return display_mode; }
    uint32_t dipSwitchValue() const { return dipswitch ? static_cast<uint32_t>(dipswitch->value) : dip_value; }
    uint32_t pressedButtons() const;
    const char* timeLabelText() const { return timeLabel ? timeLabel->getText() : ""; }

    bool rate_limit_enable = true;
    bool disable_visualisation = false;
    std::string window_title;
    std::string cpu_name;

private:
    void setSubInstanceParameters(uint32_t index, kq::Params& subParams) override;
    void bindBehaviours() override;
    void publishPorts() override;
    void wirePorts() override;
    void initBody() override;
    void resetBody(int level) override;
    void terminateBody() override;
    void serialize(const char* name, cp::SerializationInterface* serializer) override;
    void restoredBody() override;
    uint32_t writeDebugRegister(uint32_t id, uint64_t value) override;
    void describeMemory(kq::QEDIBase& view) override;
    static eslapi::QEDIReturn_t readLcd(void* user, void* context, uint32_t offset, uint64_t startAddr,
                                        uint8_t* data, uint32_t unitSizeInBytes, int8_t doSideEffects);
    // Port behaviours.
    void guiCallback();
    void setLeds(unsigned int value);
    unsigned int getLeds() { return leds_value; }
    void ignoreValue(unsigned int) {}
    unsigned int getDipSwitches();
    pv::Tx_Result vgaRead(pv::ReadTransaction) { return pv::Tx_Result::OK; }
    pv::Tx_Result vgaWrite(pv::WriteTransaction transaction);
    pv::Tx_Result vgaDebugRead(pv::ReadTransaction) { return pv::Tx_Result::OK; }
    pv::Tx_Result vgaDebugWrite(pv::WriteTransaction) { return pv::Tx_Result::OK; }
    unsigned int getButtons();
    void setFpgaLeds(unsigned int value);
    // What a debugger sets, as the target reads it; the window's widgets
    // follow when there is one.
    void setDipSwitches(uint32_t value);
    void setButtons(uint32_t value);
    // The debug registers' reads.
    uint32_t readLeds() { return leds_value & 0xFFu; }
    uint32_t readFpgaLeds() { return (fpga_leds[0] ? 1u : 0) | (fpga_leds[1] ? 2u : 0); }
    uint32_t readDipSwitches();
    void setLcdPixel(uint64_t record);
    uint64_t getLcd() { return 0; }
    unsigned int getTouchX() { return static_cast<unsigned int>(touch_x); }
    unsigned int getTouchY() { return static_cast<unsigned int>(touch_y); }
    unsigned int getPenDown() { return pen_down ? 1 : 0; }
    unsigned int timerStep();
    void holdToRealTime();

    void buildPanel();
    void destroyPanel();
    void buildWidgets();
    void consoleCharacter(uint8_t character);
    void redrawConsole();
    void drawLcdPixel(uint32_t x, uint32_t y, uint32_t colour);
    void vgaPixel(uint64_t address, uint32_t data);
    void handleMouseDown(const VisEvent& event, bool& fullRefresh, bool& labelRefresh);
    void performanceUpdate(bool forced);
    void displayUpdate(uint32_t now, uint64_t count);
    void fullRefresh();
    void labelRefresh();
    void ledRefresh();
    uint64_t instructionCount();
    static uint32_t millisecondTick();

    // The panel.
    std::unique_ptr<Visualisation> window;
    std::unique_ptr<VisRenderRegion> mainRegion;
    std::unique_ptr<VisRenderRegion> lcdRegion;
    std::vector<std::unique_ptr<Clabel>> labels;
    std::unique_ptr<Cbutton> buttons[2];
    std::unique_ptr<Cled> fpgaLeds[2];
    std::unique_ptr<Cled> mccLeds[8];
    std::unique_ptr<Cdipswitch> dipswitch;
    std::unique_ptr<Cicount> counter;
    Clabel* totalInstrLabel = nullptr;
    Clabel* totalTimeLabel = nullptr;
    Clabel* instrPerSecLabel = nullptr;
    Clabel* perfIndexLabel = nullptr;
    Clabel* timeLabel = nullptr;
    Clabel* rateOnLabel = nullptr;
    Clabel* rateOffLabel = nullptr;

    // What the target set and the user pressed.
    bool mcc_leds[8] = {};
    uint32_t leds_value = 0;
    bool fpga_leds[2] = {};
    bool leds_changed = false;
    uint32_t dip_value = 0;
    // The push buttons held down (bit 0 PB0, bit 1 PB1) while no window shows them.
    uint32_t button_value = 0;
    int32_t touch_x = 0;
    int32_t touch_y = 0;
    bool pen_down = false;
    // The user's presses in a run that keeps its history; null otherwise.
    kq::OutsideChannel* inputChannel = nullptr;

    // The picture as the target drew it, kept with or without a window, so
    // that a checkpoint holds it: each LCD pixel drawn as kPixelDrawn and its
    // 5-6-5 colour, each VGA pixel written as kPixelDrawn and its 4-4-4
    // colour, by row; 0 where nothing was drawn.
    static constexpr uint32_t kPixelDrawn = 0x10000;
    std::vector<uint32_t> lcd_pixels;
    std::vector<uint32_t> vga_pixels;

    // The VGA console and pixel area.
    std::string console[kConsoleLines];
    int32_t console_line = 0;
    int32_t console_column = 0;
    bool console_dirty = false;
    bool vga_box_pending = false;
    int32_t vga_x0 = 0, vga_y0 = 0, vga_x1 = 0, vga_y1 = 0;
    int32_t vga_delay = 0;
    bool main_full_redraw = false;
    bool lcd_dirty = false;

    // Counters and rate limiting.
    bool display_mode = true;
    bool rate_limit_on = false;
    uint32_t start_time = 0;
    uint32_t last_update_time = 0;
    uint32_t last_timer_time = 0;
    uint64_t last_count = 0;
    uint64_t instructions_per_second = 0;
    float performance_index = 0;
    uint32_t real_ms = 0;
    uint32_t simulated_ms = 0;
    // The timer's first step starts the counters; it comes as the simulation starts.
    bool timer_started = false;
    // The rate limit: the real time of its first step, the periods since,
    // and whether that step came.
    std::chrono::steady_clock::time_point rate_anchor;
    uint64_t rate_periods = 0;
    bool rate_anchored = false;
    int32_t update_calls = 0;

    GUIPollCallback_89 gui_callback;
    kq::ClockSignal clock_50Hz;
    ValueState_89 LEDS;
    ValueState_89 DIP_switches;
    pv::Device VGA_RAM;
    ValueState_89 FPGA_user_Buttons;
    Value_89 FPGA_LED;
    ValueState_64_89 LCD;
    InstructionCount_89 ticks;
    ValueState_89 TouchX;
    ValueState_89 TouchY;
    ValueState_89 TouchPenDown;
    kq::TimerCallbackPort timerCallback;
    kq::TimerControl timerControl;
};

kq::ComponentFactory* TKB2_Visualisation_GetFactory();

namespace MT {
using Component__TKB2_Visualisation = kq::MTTwin<QXT_TKB2_Gardix_GX9_HJV_DUZ::Component__TKB2_Visualisation>;
} // namespace MT

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
