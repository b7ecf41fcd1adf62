// The forwarding twins of the generated types: each stands in front of the
// component the framework makes for its threading domain, with its own copy
// of every port the type publishes, and a call on a copy reaches the
// component (or a call out of the component reaches the copy).
#include "platform/board/QXT_TKB2.h"
#include "platform/dma/TX718_DMAC.h"
#include "platform/glue/OrGate.h"
#include "platform/memory/RAMDevice.h"
#include "platform/peripherals/TORVA_UART.h"
#include "platform/peripherals/tests/PlatformTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {
namespace {

using namespace platform_test;

// A twin made as a parent in another domain makes it, with its factory.
template <class Twin>
std::unique_ptr<Twin> makeTwin(kq::ComponentFactory* (*getFactory)(), scx::SimulationContext* context,
                               const kq::MTDomainConfig& config, const std::string& domain)
{
    kq::ComponentFactory* factory = getFactory();
    std::unique_ptr<Twin> twin;
    try {
        twin = std::make_unique<Twin>(factory, config, domain, "board:twin", context, kq::Params());
    } catch (...) {
        factory->release();
        throw;
    }
    factory->release();
    return twin;
}

// A processor's instruction count, as the core answers it on its "ticks".
struct InstructionCounter
{
    InstructionCounter() { port.getValue.bind<&InstructionCounter::count>(this); }
    uint64_t count() { return 123456; }
    InstructionCount_89 port;
};

// A domain whose tool leaves the component unwrapped.
kq::MTDomainConfig noWrap()
{
    kq::MTDomainConfig config;
    config.entries.push_back({"tool", 0, {{"no_wrap", 5}}});
    return config;
}

TEST(MTTwins, ACallOnATwinsPortReachesTheComponentOfEachKindOfType)
{
    kq_test::TestSimulation simulation;
    const struct
    {
        const char* kind;
        std::function<void()> check;
    } cases[] = {
        {"a peripheral called on its bus port",
         [&] {
             auto twin = makeTwin<MT::Component__TORVA_UART>(&TORVA_UART_GetFactory, &simulation, noWrap(), "d0");
             Parent parent(*twin);
             parent.start();
             EXPECT_EQ(1, kq::MTTwinBase::directionOf(*twin->findPort("pvbus")));
             EXPECT_EQ(0, kq::MTTwinBase::directionOf(*twin->findPort("txInt")));
             BusDriver bus(&simulation, *twin->findOwnPort("pvbus"));
             bus.write(0x008, 0x3);
             EXPECT_EQ(0x3u, debugRead(*twin->getReal()->getDebugView(), "TORVA_UART_Ctrl"));
             EXPECT_EQ(0x21u, bus.read(0xFE0)) << "the UART's part number, low byte";
         }},
        {"a memory called on its bus port",
         [&] {
             auto twin = makeTwin<MT::Component__RAMDevice>(&RAMDevice_GetFactory, &simulation, noWrap(), "d0");
             Parent parent(*twin);
             parent.start();
             BusDriver own(&simulation, *twin->findOwnPort("pvbus"));
             own.write(0x40, 0x12345678);
             BusDriver direct(&simulation, *twin->getReal()->findPort("pvbus"));
             EXPECT_EQ(0x12345678u, direct.read(0x40));
         }},
        {"a gate called on an input of its array and calling out of its output",
         [&] {
             auto twin = makeTwin<MT::Component__OrGate>(&OrGate_GetFactory, nullptr, kq::MTDomainConfig(), "");
             Parent parent(*twin);
             parent.start();
             EXPECT_EQ(1, kq::MTTwinBase::directionOf(*twin->findPort("input", 3)));
             EXPECT_EQ(0, kq::MTTwinBase::directionOf(*twin->findPort("output")));
             Signal_89 input;
             input.connectTo(*twin->findOwnPort("input[3]"));
             SignalProbe output;
             output.port.connectTo(*twin->findOwnPort("output"));
             input.setValue(kq::Signal::Asserted);
             input.setValue(kq::Signal::Deasserted);
             EXPECT_EQ((std::vector<uint32_t>{kq::Signal::Asserted, kq::Signal::Deasserted}), output.states());
             EXPECT_EQ(17u, twin->ownPortCount()) << "sixteen inputs and the output, no \"$control\"";
         }},
        {"a DMA controller programmed on its bus slave, moving memory through a bus master and raising an "
         "interrupt",
         [&] {
             auto twin = makeTwin<MT::Component__TX718_DMAC>(&TX718_DMAC_GetFactory, &simulation, noWrap(), "d0");
             kq::ComponentFactory* ramFactory = RAMDevice_GetFactory();
             std::unique_ptr<kq::ComponentBase> ram(ramFactory->instantiate("board:ram", &simulation, kq::Params()));
             ramFactory->release();
             twin->findOwnPort("pvbus0_m")->connectTo(*ram->findPort("pvbus"));
             TestClock clock(&simulation, 1000000);
             clock.divider.findPort("clk_out")->connectTo(*twin->findOwnPort("clk_in"));
             SignalProbe terminalCount;
             terminalCount.port.connectTo(*twin->findOwnPort("inttc"));
             Parent ramParent(*ram);
             Parent parent(*twin);
             ramParent.start();
             parent.start();
             // The component is called through its bus slave and inputs and calls out through its bus
             // masters and interrupt outputs, whatever is connected to them: a memory that implements
             // a master's accesses, a line that listens to an output.
             const struct
             {
                 const char* name;
                 int index;
                 int direction;
             } ports[] = {{"pvbus_s", -1, 1},  {"clk_in", -1, 1},   {"reset_in", -1, 1}, {"dma_port", 0, 1},
                          {"dma_port", 15, 1}, {"pvbus0_m", -1, 0}, {"pvbus1_m", -1, 0}, {"interr", -1, 0},
                          {"intr", -1, 0},     {"inttc", -1, 0}};
             for (const auto& port : ports)
                 EXPECT_EQ(port.direction,
                           kq::MTTwinBase::directionOf(port.index < 0 ? *twin->findPort(port.name)
                                                                      : *twin->findPort(port.name, port.index)))
                     << port.name << " " << port.index;
             BusDriver memory(&simulation, *ram->findPort("pvbus"));
             memory.write(0x100, 0x44332211);
             memory.write(0x104, 0x88776655);
             // Two words from 0x100 to 0x200 on channel 0, with the terminal-count interrupt.
             BusDriver registers(&simulation, *twin->findOwnPort("pvbus_s"));
             registers.write(0x030, 1);
             registers.write(0x100, 0x100);
             registers.write(0x104, 0x200);
             registers.write(0x10C, 2 | 2u << 18 | 2u << 21 | 3u << 26 | 1u << 31);
             registers.write(0x110, 1 | 1u << 14 | 1u << 15);
             runFor(100 * 1000000);
             EXPECT_EQ(0x44332211u, memory.read(0x200));
             EXPECT_EQ(0x88776655u, memory.read(0x204));
             EXPECT_EQ(std::vector<uint32_t>{kq::Signal::Asserted}, terminalCount.states());
         }},
        {"the board, joined in the direction each of its thirty ports flows, reached by the processor's "
         "instruction count on its \"ticks\"",
         [&] {
             auto twin = makeTwin<MT::Component__QXT_TKB2>(&QXT_TKB2_GetFactory, &simulation, noWrap(), "d0");
             // Flow in (1): the outside calls in, or the board passes the
             // port on to the components it feeds inside; flow out (0): the
             // components inside call out through it.
             const struct
             {
                 const char* name;
                 int count;
                 int direction;
             } ports[] = {{"pvbus", 1, 1},
                          {"master_clock", 1, 1},
                          {"IRQ0", 128, 0},
                          {"IRQ1", 128, 0},
                          {"NMI", 1, 0},
                          {"ticks", 1, 1},
                          {"dbgen_out", 1, 0},
                          {"niden_out", 1, 0},
                          {"spiden_out", 1, 0},
                          {"spniden_out", 1, 0},
                          {"cpuwait_out", 2, 0},
                          {"wicenable_out", 2, 0},
                          {"warm_reset_out", 1, 0},
                          {"po_reset_out", 1, 0},
                          {"warm_reset_pulsed", 1, 0},
                          {"po_reset_pulsed", 2, 0},
                          {"initsvtor", 2, 0},
                          {"lockup", 2, 1},
                          {"sysresetreq", 2, 1},
                          {"external_warm_reset_request", 1, 1},
                          {"sleeping", 2, 1},
                          {"po_reset", 1, 1},
                          {"warm_reset", 1, 1},
                          {"idau", 1, 0},
                          {"idau_invalidate_region", 1, 1},
                          {"cpu_halt_test", 1, 0},
                          {"filter_platform_type", 1, 1},
                          {"filter_extra_psram_tkb2", 1, 1},
                          {"filter_extra_psram_ombra", 1, 1},
                          {"filter_drusk_dualtimer", 1, 1}};
             size_t published = 0;
             for (const auto& port : ports)
                 for (int index = 0; index < port.count; ++index, ++published)
                     EXPECT_EQ(port.direction, kq::MTTwinBase::directionOf(
                                                   port.count == 1 ? *twin->findPort(port.name)
                                                                   : *twin->findPort(port.name, index)))
                         << port.name << " " << index;
             EXPECT_EQ(published, twin->ownPortCount());

             // The panel inside asks the processor outside for its count.
             InstructionCounter processor;
             processor.port.connectTo(*twin->findOwnPort("ticks"));
             auto* panelTicks =
                 dynamic_cast<InstructionCount_89*>(twin->getReal()->ticks.getValue.getTargets()[0]->getParent());
             ASSERT_NE(nullptr, panelTicks);
             EXPECT_EQ("tkb2_visualisation", panelTicks->getParent()->getName());
             // The panel's own port only calls what its source implements:
             // the panel is the port's target, as the board is its own.
             EXPECT_EQ(1, kq::MTTwinBase::directionOf(*panelTicks));
             EXPECT_EQ(123456u, panelTicks->getValue());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        c.check();
    }
}

TEST(MTTwins, ATwinHasTheNamesOfItsComponentAndNothingToStandInFrontOfIsRefused)
{
    auto twin = makeTwin<MT::Component__OrGate>(&OrGate_GetFactory, nullptr, kq::MTDomainConfig(), "");
    EXPECT_EQ("twin", twin->getName());
    EXPECT_EQ(twin->getReal()->findPort("output"), twin->findPort("output"));
    EXPECT_EQ(nullptr, twin->findOwnPort("$control"));

    kq::MTDomainConfig wrapping;
    wrapping.entries.push_back({"tool", 0, {{"wrapper", 5}}});
    EXPECT_THROW(makeTwin<MT::Component__OrGate>(&OrGate_GetFactory, nullptr, wrapping, "d0"), std::runtime_error);
}

} // namespace
} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
