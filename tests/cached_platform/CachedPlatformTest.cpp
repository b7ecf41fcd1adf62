// The cached test platform through its program: the firmware's results on
// the UART with and without modelled cache state, what a debugger reads
// through the cache and behind it at the end of the run, the cache's hits and
// misses for the firmware's access patterns, the cache's parameters in the
// listing, and the values it refuses.
#include "Framework/Runtime/tests/ProgramRunner.h"
#include "debug/qedi/client/QEDIClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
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

    // The core's accesses made shareable: its exclusive stores must make
    // their lines unique in the cache, which their loads brought in.
    const ProgramResult shared =
        runFirmware({"-C", "cache.bitmap_of_upstream_ports_that_treat_non_shared_as_shared=1"});
    ASSERT_EQ(0, shared.status) << shared.out << shared.err;
    EXPECT_EQ(uartText(modelled.out), uartText(shared.out));
}

// The program on the firmware, waiting for a debugger, and a client bound to
// its core, whose memory space is the core's view of the bus.
class CachedPlatformDebugger : public testing::Test
{
protected:
    void start(const std::string& setting)
    {
        program.reset(new rt_test::RunningProgram(rt_test::platformProgram(),
                                                  {"-S", "-p", "-C", "uart.out_file=-", "-C", setting, CACHED_IMAGE}));
        const std::string port = program->waitForLine("QEDI server started listening to port ", 60);
        ASSERT_NE("", port);
        ASSERT_TRUE(client.connect("127.0.0.1", std::atoi(port.c_str())));
        std::vector<eslapi::QEDIClientTarget> targets;
        ASSERT_TRUE(client.listTargets(targets));
        std::string core;
        for (const eslapi::QEDIClientTarget& target : targets)
            if (target.info.executesSoftware)
                core = target.info.instanceName;
        ASSERT_TRUE(client.bind(core));
        ASSERT_EQ(eslapi::QEDI_STATUS_OK, client.announceVersion(eslapi::QEDI_VERSION_7_0));
        std::vector<eslapi::QEDIMemSpaceInfo_t> spaces;
        ASSERT_EQ(eslapi::QEDI_STATUS_OK, client.memGetSpaces(spaces));
        ASSERT_FALSE(spaces.empty());
        space = spaces.front().memSpaceId;
    }

    uint32_t read(uint64_t address)
    {
        eslapi::QEDIAddrComplete_t location;
        location.location = eslapi::QEDIAddr_t(space, address);
        std::vector<uint8_t> data;
        EXPECT_EQ(eslapi::QEDI_STATUS_OK, client.memRead(location, 4, 1, data));
        uint32_t word = 0;
        std::memcpy(&word, data.data(), std::min<size_t>(data.size(), sizeof word));
        return word;
    }

    // Stops the run and waits until it has stopped.
    void stop()
    {
        ASSERT_EQ(eslapi::QEDI_STATUS_OK, client.execStop());
        uint32_t mode = eslapi::QEDI_EXECMODE_Run;
        for (int polls = 0; polls < 10000 && mode != eslapi::QEDI_EXECMODE_Stop; ++polls)
            ASSERT_EQ(eslapi::QEDI_STATUS_OK, client.execGetMode(mode));
        ASSERT_EQ(eslapi::QEDI_EXECMODE_Stop, mode);
    }

    void write(uint64_t address, uint32_t word)
    {
        eslapi::QEDIAddrComplete_t location;
        location.location = eslapi::QEDIAddr_t(space, address);
        std::vector<uint8_t> data(4);
        std::memcpy(data.data(), &word, sizeof word);
        uint32_t written = 0;
        EXPECT_EQ(eslapi::QEDI_STATUS_OK, client.memWrite(location, 4, data, written));
        EXPECT_EQ(1u, written);
    }

    std::unique_ptr<rt_test::RunningProgram> program;
    eslapi::QEDIClient client;
    uint32_t space = 0;
};

// The controller's registers, and the word the firmware leaves dirty at its
// end: 0x11111111 behind the cache, then 0x22222222 through it. Addresses
// from 0x60000000 reach the same memory past the cache.
constexpr uint64_t kClean = 0x40005000;
constexpr uint64_t kHold = 0x40005008;
constexpr uint64_t kDirtyWord = 0x00300000;
constexpr uint64_t kBehindTheCache = 0x60000000;

TEST_F(CachedPlatformDebugger, DebugReadsBehindTheCacheAreStaleUntilTheLineIsCleaned)
{
    struct Case
    {
        const char* setting;
        uint32_t behindBeforeTheClean;
    } cases[] = {{"cache.cache_state_modelled=1", 0x11111111}, {"cache.cache_state_modelled=0", 0x22222222}};
    for (const Case& c : cases) {
        ASSERT_NO_FATAL_FAILURE(start(c.setting));
        write(kHold, 1);
        ASSERT_EQ(eslapi::QEDI_STATUS_OK, client.execContinue());
        // The firmware reaches its hold within a second or two.
        bool written = false;
        for (int stops = 0; stops < 600 && !written; ++stops) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ASSERT_NO_FATAL_FAILURE(stop());
            written = read(kDirtyWord) == 0x22222222;
            if (!written) {
                ASSERT_EQ(eslapi::QEDI_STATUS_OK, client.execContinue());
            }
        }
        ASSERT_TRUE(written) << c.setting << ": a debug read through the cache sees the write";
        EXPECT_EQ(c.behindBeforeTheClean, read(kBehindTheCache + kDirtyWord)) << c.setting;

        write(kClean, kDirtyWord);
        EXPECT_EQ(0x22222222u, read(kBehindTheCache + kDirtyWord)) << c.setting << ": cleaned";
        EXPECT_EQ(0x22222222u, read(kDirtyWord)) << c.setting;

        write(kHold, 0);
        ASSERT_EQ(eslapi::QEDI_STATUS_OK, client.execContinue());
        const ProgramResult result = program->finish(60);
        EXPECT_EQ(0, result.status) << c.setting << result.out << result.err;
    }
}

TEST(CachedPlatform, HitsAndMissesFollowTheFirmwaresAccessPatterns)
{
    // 128 sets of four 64-byte lines; every pattern's lines are new to the
    // cache and no two of them share a set.
    const char* const modelled[] = {
        // Sixteen lines read word by word, twice.
        "phase 1: read hits 496, read misses 16, write hits 0, write misses 0",
        // Sixteen lines written word by word (each line allocated by its
        // first write), then read back.
        "phase 2: read hits 256, read misses 0, write hits 240, write misses 16",
        // One line read byte by byte.
        "phase 3: read hits 63, read misses 1, write hits 0, write misses 0",
        // One word in each set, twice.
        "phase 4: read hits 128, read misses 128, write hits 0, write misses 0",
        // Device memory is never looked up.
        "phase 5: read hits 0, read misses 0, write hits 0, write misses 0",
    };
    // On the processor's translation tier and on its interpreter.
    for (const char* tier : {"core.translation-enable=1", "core.translation-enable=0"}) {
        const ProgramResult result = runFirmware({"-C", tier, "--plugin", CACHE_STATISTICS_PLUGIN});
        ASSERT_EQ(0, result.status) << result.out << result.err;
        for (const char* line : modelled)
            EXPECT_NE(std::string::npos, result.out.find(std::string(line) + "\n")) << tier << ": " << line << "\n"
                                                                                   << result.out;
    }

    // Without modelled state the cache looks nothing up.
    const ProgramResult passing =
        runFirmware({"-C", "cache.cache_state_modelled=0", "--plugin", CACHE_STATISTICS_PLUGIN});
    ASSERT_EQ(0, passing.status) << passing.out << passing.err;
    for (int phase = 1; phase <= 5; ++phase) {
        const std::string line = "phase " + std::to_string(phase) +
                                 ": read hits 0, read misses 0, write hits 0, write misses 0\n";
        EXPECT_NE(std::string::npos, passing.out.find(line)) << line << passing.out;
    }
}

TEST(CachedPlatform, TheGlobalMonitorTracesTheFirmwaresExclusivePairsWithAndWithoutModelledState)
{
    // The pair that succeeds, the pair broken by clrex (which only the core
    // sees) and the second pair, all on the flag's line. The core's port
    // takes no snoops, so that the pairs are the cache's to decide also
    // without modelled state.
    const std::vector<std::string> states = {"Exclusive", "Open", "Exclusive", "Exclusive", "Open"};
    std::vector<std::string> modelledEvents;
    for (const char* modelled : {"cache.cache_state_modelled=1", "cache.cache_state_modelled=0"}) {
        const ProgramResult result = runFirmware(
            {"-C", "cache_global_monitor_views=1", "-C", "core_port_takes_no_snoops=1", "-C", modelled, "--plugin",
             CACHE_STATISTICS_PLUGIN});
        ASSERT_EQ(0, result.status) << modelled << result.out << result.err;
        EXPECT_NE(std::string::npos, result.out.find("cached: all checks passed\n")) << modelled << result.out;
        std::vector<std::string> events;
        const std::string prefix = "global monitor: ";
        for (size_t at = result.out.find(prefix); at != std::string::npos; at = result.out.find(prefix, at + 1))
            events.push_back(result.out.substr(at + prefix.size(), result.out.find('\n', at) - at - prefix.size()));
        ASSERT_EQ(states.size(), events.size()) << modelled << result.out;
        const std::string line = events[0].substr(events[0].find(" 0x"));
        for (size_t i = 0; i < events.size(); ++i)
            EXPECT_EQ("master 0 " + states[i] + line, events[i]) << modelled;
        EXPECT_EQ(" S 64", line.substr(line.rfind(" S "))) << "a secure 64-byte granule";
        if (modelledEvents.empty())
            modelledEvents = events;
        else
            EXPECT_EQ(modelledEvents, events) << "the same events without modelled state";
    }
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
    // The modes are the description's own words, with nothing after them.
    EXPECT_NE(std::string::npos,
              listing.out.find("'env' (or empty string): take value from BK_REENTRANCY_SUPPORT env var, if this is "
                               "not set use 'on', default is 'env'\n"))
        << listing.out;
}

TEST(CachedPlatform, BadValuesAreRefused)
{
    struct Case
    {
        const char* setting;
        const char* message;
    } cases[] = {
        {"cache.number_of_sets=0", "'cache.number_of_sets': value is out of range: '0'"},
        // An empty number reads as 0.
        {"cache.number_of_sets=", "'cache.number_of_sets': value is out of range: ''"},
        {"cache.number_of_ways=0", "'cache.number_of_ways': value is out of range: '0'"},
        {"cache.read_bus_width_in_bytes=0", "'cache.read_bus_width_in_bytes': value is out of range: '0'"},
        {"cache.write_bus_width_in_bytes=0", "'cache.write_bus_width_in_bytes': value is out of range: '0'"},
        {"cache.number_of_phantom_entries=0", "'cache.number_of_phantom_entries': value is out of range: '0'"},
        // Case matters; the hazard checker refuses an unknown mode with the
        // modes there are.
        {"cache.reentrancy_support=ON",
         "cache: unknown value 'ON' for reentrancy_support parameter. Possible values:\n    'on': "},
        {"cache.cache_line_length_in_bytes=4", "'cache.cache_line_length_in_bytes': value is out of range: '4'"},
        {"cache.percent_of_stexes_to_fail=100", "'cache.percent_of_stexes_to_fail': value is out of range: '100'"},
        {"cache.cmo_eviction_attributes_policy=3",
         "'cache.cmo_eviction_attributes_policy': value is out of range: '3'"},
        {"cache.cache_state_modelled=maybe", "invalid boolean value: 'maybe'"},
        {"cache.cache_line_length_in_bytes=48", "cache_line_length_in_bytes (48) must be a power of two from 8 to 4096"},
        {"cache.number_of_ways=4294967295",
         "number_of_sets x number_of_ways x cache_line_length_in_bytes (128 x 4294967295 x 64) exceeds 1073741824 "
         "bytes"},
    };
    for (const Case& c : cases) {
        const ProgramResult result = runFirmware({"-C", c.setting});
        EXPECT_NE(0, result.status) << c.setting;
        EXPECT_NE(std::string::npos, (result.out + result.err).find(c.message)) << c.setting << "\n" << result.err;
        EXPECT_EQ(std::string::npos, result.out.find("cached: start")) << c.setting << ": no simulation";
    }
}

} // namespace
