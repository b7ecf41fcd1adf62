// The cached test platform through its program: the firmware's results on
// the UART with and without modelled cache state, the cache's parameters in
// the listing, and values the parameter table refuses.
#include "Framework/Runtime/tests/ProgramRunner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using rt_test::ProgramResult;
using rt_test::runPlatform;

ProgramResult runFirmware(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), {"-C", "uart.out_file=-"});
    arguments.push_back(CACHED_IMAGE);
    return runPlatform(arguments, {}, 120);
}

// What the firmware printed on the UART, from its first line to its last.
std::string uartText(const std::string& out)
{
    const size_t first = out.find("cached: start");
    const std::string last = "cached: ";
    const size_t end = out.find('\n', out.rfind(last));
    return first == std::string::npos || end == std::string::npos ? "" : out.substr(first, end - first);
}

TEST(CachedPlatform, FirmwareGivesTheSameResultsWithAndWithoutModelledState)
{
    const ProgramResult modelled = runFirmware({});
    ASSERT_EQ(0, modelled.status) << modelled.out << modelled.err;
    EXPECT_NE(std::string::npos, modelled.out.find("cached: all checks passed\n")) << modelled.out;
    ASSERT_NE(std::string::npos, uartText(modelled.out).find("ok   strex after ldrex")) << modelled.out;

    const ProgramResult passing = runFirmware({"-C", "cache.cache_state_modelled=0"});
    ASSERT_EQ(0, passing.status) << passing.out << passing.err;
    EXPECT_EQ(uartText(modelled.out), uartText(passing.out));

    const ProgramResult uncached = runFirmware({"-C", "bypass_cache=1"});
    ASSERT_EQ(0, uncached.status) << uncached.out << uncached.err;
    EXPECT_EQ(uartText(modelled.out), uartText(uncached.out));
}

TEST(CachedPlatform, ListsEveryParameterOfTheCache)
{
    const ProgramResult listing = runPlatform({"--list-params"});
    ASSERT_EQ(0, listing.status) << listing.err;
    const char* const names[] = {"number_of_sets=128",
                                 "number_of_ways=4",
                                 "cache_line_length_in_bytes=64",
                                 "allow_prefetch_responses=1",
                                 "cache_state_modelled=1",
                                 "ignore_local_dvm_messages=0",
                                 "percent_of_stexes_to_fail=0",
                                 "bitmap_of_downstream_ports_with_a_snoop_channel=4294967295",
                                 "reentrancy_support=env",
                                 "number_of_phantom_entries=32",
                                 "read_latency=0",
                                 "write_latency=0",
                                 "snoop_data_transfer_latency=0",
                                 "snoop_issue_latency=0",
                                 "cache_maintenance_latency=0",
                                 "read_access_latency=0",
                                 "write_access_latency=0",
                                 "read_bus_width_in_bytes=8",
                                 "write_bus_width_in_bytes=8",
                                 "cmo_eviction_attributes_policy=0",
                                 "bitmap_of_downstream_ports_that_is_the_domain_boundary_for_really_non_shared=0",
                                 "bitmap_of_upstream_ports_that_treat_non_shared_as_shared=0"};
    for (const char* name : names)
        EXPECT_NE(std::string::npos, listing.out.find(std::string("\ncache.") + name + " ")) << name;
}

TEST(CachedPlatform, BadValuesAreRefused)
{
    struct Case
    {
        const char* setting;
        const char* message;
    } cases[] = {
        {"cache.number_of_sets=0", "'cache.number_of_sets': value is out of range: '0'"},
        {"cache.cache_line_length_in_bytes=4", "'cache.cache_line_length_in_bytes': value is out of range: '4'"},
        {"cache.percent_of_stexes_to_fail=100", "'cache.percent_of_stexes_to_fail': value is out of range: '100'"},
        {"cache.cmo_eviction_attributes_policy=3",
         "'cache.cmo_eviction_attributes_policy': value is out of range: '3'"},
        {"cache.cache_state_modelled=maybe", "invalid boolean value: 'maybe'"},
        {"cache.cache_line_length_in_bytes=48", "cache_line_length_in_bytes (48) must be a power of two from 8 to 4096"},
    };
    for (const Case& c : cases) {
        const ProgramResult result = runFirmware({"-C", c.setting});
        EXPECT_NE(0, result.status) << c.setting;
        EXPECT_NE(std::string::npos, (result.out + result.err).find(c.message)) << c.setting << "\n" << result.err;
        EXPECT_EQ(std::string::npos, result.out.find("cached: start")) << c.setting << ": no simulation";
    }
}

} // namespace
