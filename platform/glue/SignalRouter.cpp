#include "platform/glue/SignalRouter.h"

#include "platform/peripherals/SignalLines.h"
namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

namespace {

// The four kinds of condition a rule tests platform_type with.
enum class Condition : uint8_t
{
    // = 0 selects the first line, != 0 the second.
    ZeroOrNot,
    AtLeast2,
    Equals3
};

enum class Arrays : uint8_t
{
    Both,
    Irq0,
    Irq1
};

constexpr int16_t kNone = -1;

struct Route
{
    const char* name;
    Condition condition;
    int16_t line;
    // The line when platform_type != 0 (ZeroOrNot only).
    int16_t otherLine;
    Arrays arrays;
};

// In publication order.
constexpr Route kRoutes[Component__SignalRouter::kInputs] = {
    {"uart0_rx", Condition::ZeroOrNot, 0, 32, Arrays::Both},
    {"uart0_tx", Condition::ZeroOrNot, 1, 33, Arrays::Both},
    {"uart1_rx", Condition::ZeroOrNot, 2, 34, Arrays::Both},
    {"uart1_tx", Condition::ZeroOrNot, 3, 35, Arrays::Both},
    {"uart2_rx", Condition::ZeroOrNot, 4, 36, Arrays::Both},
    {"uart2_tx", Condition::ZeroOrNot, 5, 37, Arrays::Both},
    {"gpio_0_2", Condition::ZeroOrNot, 6, kNone, Arrays::Both},
    {"gpio_1_3", Condition::ZeroOrNot, 7, kNone, Arrays::Both},
    {"gpio_0", Condition::ZeroOrNot, kNone, 68, Arrays::Both},
    {"gpio_1", Condition::ZeroOrNot, kNone, 69, Arrays::Both},
    {"gpio_2", Condition::ZeroOrNot, kNone, 70, Arrays::Both},
    {"gpio_3", Condition::ZeroOrNot, kNone, 71, Arrays::Both},
    {"timer_0", Condition::ZeroOrNot, 8, 3, Arrays::Both},
    {"timer_1", Condition::ZeroOrNot, 9, 4, Arrays::Both},
    {"dual_timer", Condition::ZeroOrNot, 10, 5, Arrays::Both},
    {"drusk_timer0", Condition::Equals3, 80, kNone, Arrays::Both},
    {"drusk_timer1", Condition::Equals3, 81, kNone, Arrays::Both},
    {"drusk_timer2", Condition::Equals3, 82, kNone, Arrays::Both},
    {"drusk_timer3", Condition::Equals3, 83, kNone, Arrays::Both},
    {"drusk_timer4", Condition::Equals3, 84, kNone, Arrays::Both},
    {"drusk_timer5", Condition::Equals3, 85, kNone, Arrays::Both},
    {"drusk_timer6", Condition::Equals3, 86, kNone, Arrays::Both},
    {"drusk_timer7", Condition::Equals3, 87, kNone, Arrays::Both},
    {"lcd", Condition::ZeroOrNot, 11, 52, Arrays::Both},
    {"uart_overflow_0_1_2", Condition::ZeroOrNot, 12, 47, Arrays::Both},
    {"ethernet", Condition::ZeroOrNot, 13, 48, Arrays::Both},
    {"audio_i2s", Condition::ZeroOrNot, 14, 49, Arrays::Both},
    {"touch_screen", Condition::ZeroOrNot, 15, 50, Arrays::Both},
    {"spi_0", Condition::ZeroOrNot, 48, 51, Arrays::Both},
    {"dma_0_err", Condition::ZeroOrNot, kNone, 56, Arrays::Both},
    {"dma_0_tc", Condition::ZeroOrNot, kNone, 57, Arrays::Both},
    {"dma_0_combined", Condition::ZeroOrNot, 52, 58, Arrays::Both},
    {"dma_1_err", Condition::ZeroOrNot, kNone, 59, Arrays::Both},
    {"dma_1_tc", Condition::ZeroOrNot, kNone, 60, Arrays::Both},
    {"dma_1_combined", Condition::ZeroOrNot, 53, 61, Arrays::Both},
    {"dma_2_err", Condition::ZeroOrNot, kNone, 62, Arrays::Both},
    {"dma_2_tc", Condition::ZeroOrNot, kNone, 63, Arrays::Both},
    {"dma_2_combined", Condition::ZeroOrNot, kNone, 64, Arrays::Both},
    {"dma_3_err", Condition::ZeroOrNot, kNone, 65, Arrays::Both},
    {"dma_3_tc", Condition::ZeroOrNot, kNone, 66, Arrays::Both},
    {"dma_3_combined", Condition::ZeroOrNot, kNone, 67, Arrays::Both},
    {"secure_error", Condition::ZeroOrNot, 54, kNone, Arrays::Both},
    {"watchdog_ns_reset_req", Condition::ZeroOrNot, kNone, 0, Arrays::Both},
    {"watchdog_ns_interrupt", Condition::ZeroOrNot, kNone, 1, Arrays::Both},
    {"s32k_timer", Condition::ZeroOrNot, kNone, 2, Arrays::Both},
    {"mhu0_to_cpu0", Condition::ZeroOrNot, kNone, 6, Arrays::Irq0},
    {"mhu0_to_cpu1", Condition::ZeroOrNot, kNone, 6, Arrays::Irq1},
    {"mhu1_to_cpu0", Condition::ZeroOrNot, kNone, 7, Arrays::Irq0},
    {"mhu1_to_cpu1", Condition::ZeroOrNot, kNone, 7, Arrays::Irq1},
    {"safrix", Condition::AtLeast2, 8, kNone, Arrays::Both},
    {"mpc_combined", Condition::ZeroOrNot, kNone, 9, Arrays::Both},
    {"ppc_combined", Condition::ZeroOrNot, kNone, 10, Arrays::Both},
    {"msc_combined", Condition::ZeroOrNot, kNone, 11, Arrays::Both},
    {"bridge_error_combined", Condition::ZeroOrNot, kNone, 12, Arrays::Both},
    {"sys_ppu", Condition::AtLeast2, 15, kNone, Arrays::Both},
    {"cpu0_ppu", Condition::AtLeast2, 16, kNone, Arrays::Both},
    {"cpu1_ppu", Condition::AtLeast2, 17, kNone, Arrays::Both},
    {"cpu0dbg_ppu", Condition::AtLeast2, 18, kNone, Arrays::Both},
    {"cpu1dbg_ppu", Condition::AtLeast2, 19, kNone, Arrays::Both},
    {"crypt_ppu", Condition::AtLeast2, 20, kNone, Arrays::Both},
    {"velloq_ppu", Condition::AtLeast2, 21, kNone, Arrays::Both},
    {"ram0_ppu", Condition::AtLeast2, 22, kNone, Arrays::Both},
    {"ram1_ppu", Condition::AtLeast2, 23, kNone, Arrays::Both},
    {"ram2_ppu", Condition::AtLeast2, 24, kNone, Arrays::Both},
    {"ram3_ppu", Condition::AtLeast2, 25, kNone, Arrays::Both},
};

// The line the rule selects for the map, or kNone.
int16_t selectLine(const Route& route, int32_t platformType)
{
    switch (route.condition) {
    case Condition::ZeroOrNot: return platformType == 0 ? route.line : route.otherLine;
    case Condition::AtLeast2: return platformType >= 2 ? route.line : kNone;
    case Condition::Equals3: return platformType == 3 ? route.line : kNone;
    }
    return kNone;
}

} // namespace

const ComponentType& Component__SignalRouter::type()
{
    using Router = Component__SignalRouter;
    static const ComponentType router({"SignalRouter",
                                       "Other",
                                       "Signal router",
                                       "11.6.36",
                                       "0.0.2479",
                                       "../#GLUE#",
                                       false,
                                       {intParameter(0x10000008, "platform_type", field<&Router::platform_type>(),
                                                     "0:TKB2 ; 1:Fennik ; 2:Zubra ; 3:Drusk", 0, 3, 0, "0")},
                                       {}});
    return router;
}

Component__SignalRouter::Component__SignalRouter(const char* name, scx::SimulationContext* context,
                                                 const kq::Params& params)
    : GeneratedComponent(name, context, params, type())
{
    construct();
}

void Component__SignalRouter::bindBehaviours()
{
    for (uint32_t input = 0; input < kInputs; ++input)
        inputs[input].setValue.bindIndexed<&Component__SignalRouter::route>(input, this);
}

void Component__SignalRouter::publishPorts()
{
    publishPortArray("IRQ0", IRQ0);
    publishPortArray("IRQ1", IRQ1);
    for (uint32_t input = 0; input < kInputs; ++input)
        publishPort(kRoutes[input].name, inputs[input]);
}

void Component__SignalRouter::route(uint32_t input, kq::Signal::State state)
{
    const Route& rule = kRoutes[input];
    int16_t line = selectLine(rule, platform_type);
    if (line == kNone)
        return;
    if (rule.arrays != Arrays::Irq1)
        driveLine(IRQ0[line], state);
    // The first call may have changed the map.
    line = selectLine(rule, platform_type);
    if (line != kNone && rule.arrays != Arrays::Irq0)
        driveLine(IRQ1[line], state);
}

kq::ComponentFactory* SignalRouter_GetFactory()
{
    return newGeneratedFactory<Component__SignalRouter>();
}

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
