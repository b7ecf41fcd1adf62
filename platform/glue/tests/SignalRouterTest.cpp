#include "platform/glue/SignalRouter.h"

#include "platform/peripherals/tests/PlatformTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {
namespace {

using namespace platform_test;
using testing::ElementsAre;

const char* const kInputs[] = {
    "uart0_rx",       "uart0_tx",       "uart1_rx",       "uart1_tx",       "uart2_rx",
    "uart2_tx",       "gpio_0_2",       "gpio_1_3",       "gpio_0",         "gpio_1",
    "gpio_2",         "gpio_3",         "timer_0",        "timer_1",        "dual_timer",
    "drusk_timer0",   "drusk_timer1",   "drusk_timer2",   "drusk_timer3",   "drusk_timer4",
    "drusk_timer5",   "drusk_timer6",   "drusk_timer7",   "lcd",            "uart_overflow_0_1_2",
    "ethernet",       "audio_i2s",      "touch_screen",   "spi_0",          "dma_0_err",
    "dma_0_tc",       "dma_0_combined", "dma_1_err",      "dma_1_tc",       "dma_1_combined",
    "dma_2_err",      "dma_2_tc",       "dma_2_combined", "dma_3_err",      "dma_3_tc",
    "dma_3_combined", "secure_error",   "watchdog_ns_reset_req", "watchdog_ns_interrupt", "s32k_timer",
    "mhu0_to_cpu0",   "mhu0_to_cpu1",   "mhu1_to_cpu0",   "mhu1_to_cpu1",   "safrix",
    "mpc_combined",   "ppc_combined",   "msc_combined",   "bridge_error_combined", "sys_ppu",
    "cpu0_ppu",       "cpu1_ppu",       "cpu0dbg_ppu",    "cpu1dbg_ppu",    "crypt_ppu",
    "velloq_ppu",     "ram0_ppu",       "ram1_ppu",       "ram2_ppu",       "ram3_ppu"};

// One router with a probe on every output line.
class RouterBench
{
public:
    explicit RouterBench(const kq::Params& params, bool attachAll = true)
    {
        // The router needs no scheduler.
        router = make<Component__SignalRouter>(&SignalRouter_GetFactory, nullptr, params, "board:signal_router");
        for (int array = 0; array < 2; ++array)
            for (int line = 0; line < 128; ++line)
                if (attachAll)
                    probes[array][line].attach(*router, array == 0 ? "IRQ0" : "IRQ1", line);
        parent.reset(new Parent(*router));
        parent->start();
        for (const char* input : kInputs)
            sources[input].connectTo(*router->findPort(input));
    }

    // "IRQ0 n" and "IRQ1 n" for every element the input's event reached.
    std::vector<std::string> reached(const char* input, kq::Signal::State state = kq::Signal::Asserted)
    {
        clear();
        sources[input].setValue(state);
        std::vector<std::string> result;
        for (int array = 0; array < 2; ++array)
            for (int line = 0; line < 128; ++line)
                for (const auto& event : probes[array][line].events)
                    result.push_back((array == 0 ? "IRQ0 " : "IRQ1 ") + std::to_string(line) + " " +
                                     std::to_string(event.second));
        return result;
    }
    void clear()
    {
        for (auto& array : probes)
            for (SignalProbe& probe : array)
                probe.events.clear();
    }
    size_t eventCount() const
    {
        size_t count = 0;
        for (const auto& array : probes)
            for (const SignalProbe& probe : array)
                count += probe.events.size();
        return count;
    }

    SignalProbe probes[2][128];
    std::map<std::string, Signal_89> sources;
    std::unique_ptr<Component__SignalRouter> router;
    std::unique_ptr<Parent> parent;
};

kq::Params platform(const char* type)
{
    kq::Params params;
    params["platform_type"].assign(type);
    return params;
}

// The maps as the processors see them: line to input; "0:" or "1:" before a
// line number names the only array it drives.
const std::map<std::string, std::string> kTKB2 = {
    {"uart0_rx", "0"},   {"uart0_tx", "1"},  {"uart1_rx", "2"},   {"uart1_tx", "3"},
    {"uart2_rx", "4"},   {"uart2_tx", "5"},  {"gpio_0_2", "6"},   {"gpio_1_3", "7"},
    {"timer_0", "8"},    {"timer_1", "9"},   {"dual_timer", "10"}, {"lcd", "11"},
    {"uart_overflow_0_1_2", "12"}, {"ethernet", "13"}, {"audio_i2s", "14"}, {"touch_screen", "15"},
    {"spi_0", "48"},     {"dma_0_combined", "52"}, {"dma_1_combined", "53"}, {"secure_error", "54"}};

const std::map<std::string, std::string> kFennik = {
    {"watchdog_ns_reset_req", "0"}, {"watchdog_ns_interrupt", "1"}, {"s32k_timer", "2"}, {"timer_0", "3"},
    {"timer_1", "4"},      {"dual_timer", "5"},   {"mhu0_to_cpu0", "0:6"}, {"mhu0_to_cpu1", "1:6"},
    {"mhu1_to_cpu0", "0:7"}, {"mhu1_to_cpu1", "1:7"}, {"mpc_combined", "9"}, {"ppc_combined", "10"},
    {"msc_combined", "11"}, {"bridge_error_combined", "12"}, {"uart0_rx", "32"}, {"uart0_tx", "33"},
    {"uart1_rx", "34"},    {"uart1_tx", "35"},    {"uart2_rx", "36"},      {"uart2_tx", "37"},
    {"uart_overflow_0_1_2", "47"}, {"ethernet", "48"}, {"audio_i2s", "49"}, {"touch_screen", "50"},
    {"spi_0", "51"},       {"lcd", "52"},         {"dma_0_err", "56"},     {"dma_0_tc", "57"},
    {"dma_0_combined", "58"}, {"dma_1_err", "59"}, {"dma_1_tc", "60"},     {"dma_1_combined", "61"},
    {"dma_2_err", "62"},   {"dma_2_tc", "63"},    {"dma_2_combined", "64"}, {"dma_3_err", "65"},
    {"dma_3_tc", "66"},    {"dma_3_combined", "67"}, {"gpio_0", "68"},     {"gpio_1", "69"},
    {"gpio_2", "70"},      {"gpio_3", "71"}};

std::map<std::string, std::string> zubraMap()
{
    std::map<std::string, std::string> map = kFennik;
    map["safrix"] = "8";
    const char* const ppus[] = {"sys_ppu",    "cpu0_ppu", "cpu1_ppu", "cpu0dbg_ppu", "cpu1dbg_ppu", "crypt_ppu",
                                "velloq_ppu", "ram0_ppu", "ram1_ppu", "ram2_ppu",    "ram3_ppu"};
    for (int i = 0; i < 11; ++i)
        map[ppus[i]] = std::to_string(15 + i);
    return map;
}

std::map<std::string, std::string> druskMap()
{
    std::map<std::string, std::string> map = zubraMap();
    for (int i = 0; i < 8; ++i)
        map["drusk_timer" + std::to_string(i)] = std::to_string(80 + i);
    return map;
}

std::vector<std::string> expectedEvents(const std::map<std::string, std::string>& map, const std::string& input)
{
    auto found = map.find(input);
    if (found == map.end())
        return {};
    const std::string& line = found->second;
    if (line.compare(0, 2, "0:") == 0)
        return {"IRQ0 " + line.substr(2) + " 0"};
    if (line.compare(0, 2, "1:") == 0)
        return {"IRQ1 " + line.substr(2) + " 0"};
    return {"IRQ0 " + line + " 0", "IRQ1 " + line + " 0"};
}

TEST(SignalRouter, EveryInputFollowsItsMapInEachPlatform)
{
    const std::pair<const char*, std::map<std::string, std::string>> maps[] = {
        {"0", kTKB2}, {"1", kFennik}, {"2", zubraMap()}, {"3", druskMap()}};
    for (const auto& map : maps) {
        RouterBench bench(platform(map.first));
        for (const char* input : kInputs)
            EXPECT_EQ(expectedEvents(map.second, input), bench.reached(input))
                << "platform_type " << map.first << ", " << input;
    }
}

TEST(SignalRouter, StatesPassUnchangedAndRepeat)
{
    RouterBench bench{kq::Params()};
    EXPECT_EQ(0u, bench.eventCount()) << "nothing is driven at init and reset";
    bench.sources["uart0_rx"].setValue(kq::Signal::Asserted);
    bench.sources["uart0_rx"].setValue(kq::Signal::Asserted);
    bench.sources["uart0_rx"].setValue(kq::Signal::Deasserted);
    EXPECT_THAT(bench.probes[0][0].states(), ElementsAre(0, 0, 1));
    EXPECT_THAT(bench.probes[1][0].states(), ElementsAre(0, 0, 1));
}

TEST(SignalRouter, AnUnboundElementIsSkipped)
{
    RouterBench bench(kq::Params(), false);
    bench.probes[1][8].attach(*bench.router, "IRQ1", 8);
    bench.sources["timer_0"].setValue(kq::Signal::Asserted);
    EXPECT_THAT(bench.probes[1][8].states(), ElementsAre(0));
}

TEST(SignalRouter, ThePlatformTypeIsClampedFromTheMapButNotWhenWritten)
{
    struct Case
    {
        const char* given;
        int64_t stored;
    };
    for (const Case& c : {Case{"9", 3}, Case{"-2", 0}, Case{"2", 2}}) {
        RouterBench bench(platform(c.given), false);
        int64_t value = -1;
        EXPECT_EQ(0u, bench.router->parameter_read_func(0x10000008, &value));
        EXPECT_EQ(c.stored, value) << c.given;
    }

    // Outside the maps the conditions apply as written: 4 routes the rules
    // "!= 0" and ">= 2" but not "= 3"; -1 only "!= 0".
    RouterBench bench{kq::Params()};
    int64_t four = 4;
    bench.router->parameter_write_func(0x10000008, &four);
    EXPECT_THAT(bench.reached("safrix"), ElementsAre("IRQ0 8 0", "IRQ1 8 0"));
    EXPECT_THAT(bench.reached("uart0_rx"), ElementsAre("IRQ0 32 0", "IRQ1 32 0"));
    EXPECT_TRUE(bench.reached("drusk_timer0").empty());
    int64_t minusOne = -1;
    bench.router->parameter_write_func(0x10000008, &minusOne);
    EXPECT_TRUE(bench.reached("safrix").empty());
    EXPECT_THAT(bench.reached("lcd"), ElementsAre("IRQ0 52 0", "IRQ1 52 0"));
}

} // namespace
} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
