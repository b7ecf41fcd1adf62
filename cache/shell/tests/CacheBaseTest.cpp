#include "cache/engine/tests/CacheVerbosity.h"
#include "cache/shell/CacheBase.h"
#include "cache/shell/tests/MasterAccess.h"
#include "debug/vessa/services/VessaInstanceTable.h"

#include "Framework/Core/Components/Component.h"
#include "Framework/Core/Scheduler/tests/SchedulerTestSupport.h"
#include "pv/BusMaster.h"
#include "pv/BusSlave.h"
#include "pv/tests/TraceFieldLog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using pv::CacheBase;
using pv::TransactionAttributes;
using pv::Tx_Result;

struct TestPolicies
{
    static constexpr bool selectsInnerMemoryType = true;
};

kq_test::TestSimulation& simulation()
{
    static kq_test::TestSimulation instance;
    return instance;
}

// The smallest component of the family: the shell with two upstream ports
// and one downstream port, its errors captured.
class TestCache : public CacheBase
{
public:
    // A routed cache has a router on each upstream port, both of which
    // can take snoops.
    explicit TestCache(const kq::Params& params, bool modelled = true, uint32_t lineLength = 64, bool routed = false)
        : CacheBase("board:cache", &simulation(), modelled, geometry(lineLength, routed), params,
                    &CacheBase::makeEngine<cache::GCache<TestPolicies>>)
    {
        if (routed)
            setSnoopCapablePorts(0x3);
    }

    void enableLocalDVMMessageProcessing(bool) override {}
    uint32_t remap(uint32_t port, pv::RemapRequest& request) override
    {
        ++remaps;
        return CacheBase::remap(port, request);
    }

    std::ostringstream errors;
    int resets = 0;
    int remaps = 0;

private:
    static geometry_t geometry(uint32_t lineLength, bool routed)
    {
        geometry_t geometry;
        geometry.lineLength = lineLength;
        geometry.upstreamPorts = 2;
        geometry.upstreamRouters = routed;
        return geometry;
    }
    std::ostream& errorStream() const override { return const_cast<std::ostringstream&>(errors); }
    void resetAssertHook() override { ++resets; }
};

class CacheBaseTest : public testing::Test
{
public:
    CacheBaseTest()
        : ram(pv::createBusSlave("board:ram", nullptr, 0x100000, 3)), cache(kq::Params()), masters("board:masters", nullptr)
    {
        ram->setAccess(0, 0, pv::ACCESSTYPE_RW, pv::ACCESSMODE_MEMORY);
        cache.findPort("downstream", 0)->connectTo(ram->pvbus_s);
        for (int i = 0; i < 2; ++i)
            master[i].init(0, "pvbus_m" + std::to_string(i), &masters, nullptr, nullptr, false);
        master[0].connectTo(*cache.findPort("upstream", 0));
        master[1].connectTo(*cache.findPort("upstream", 1));
        cache.interconnect();
    }

    Tx_Result access(int port, bool isRead, uint64_t address, uint32_t& value, uint32_t flags = 0x1FF)
    {
        TransactionAttributes attributes;
        attributes.flags = flags;
        return cache_test::masterAccess(master[port], isRead, attributes, address, &value);
    }

    std::unique_ptr<pv::BusSlave> ram;
    TestCache cache;
    kq::Component masters;
    pv::pvbusmaster_t master[2];
};

TEST_F(CacheBaseTest, AccessesFromEitherUpstreamPortReachMemoryThroughTheEngine)
{
    uint32_t value = 0x600D;
    ASSERT_TRUE(access(0, false, 0x1000, value).isOK());
    uint32_t seen = 0;
    ASSERT_TRUE(access(1, true, 0x1000, seen).isOK());
    EXPECT_EQ(0x600Du, seen);
    uint64_t end = 0;
    uint32_t stored;
    std::memcpy(&stored, ram->getReadStorage(0x1000, &end), 4);
    EXPECT_EQ(0x600Du, stored);
    EXPECT_GT(cache.engine().statistics().operation_count[ACE::ReadOnce] +
                  cache.engine().statistics().operation_count[ACE::ReadShared] +
                  cache.engine().statistics().read_no_snoop_count,
              0u)
        << "the read went through the engine's paths";
}

TEST_F(CacheBaseTest, EveryPieceOfAWriteRunsAndEachBeatAnswersItsOwnStatus)
{
    // Four line-sized beats; memory refuses the third line.
    ram->setAccess(0x1080, 0x10BF, pv::ACCESSTYPE_RW, pv::ACCESSMODE_ABORT);
    std::vector<uint8_t> data(256, 0x5A);
    uint8_t status[4] = {};
    pv::pvbusmaster_t::access_descriptor_t descriptor;
    descriptor.log2ElementSize = 6;
    descriptor.data = data.data();
    descriptor.count = 4;
    descriptor.status = status;
    TransactionAttributes attributes;
    attributes.flags = 0x1FF;
    Tx_Result result;
    ACE::ace_operation_t op = ACE::Default;
    master[0].write(result, attributes, op, 0x1000, descriptor);
    EXPECT_EQ(Tx_Result::ABORT, result.getStatus());
    EXPECT_EQ((std::vector<uint8_t>{1, 1, 2, 1}), std::vector<uint8_t>(status, status + 4));
    uint64_t end = 0;
    EXPECT_EQ(0x5A, ram->getReadStorage(0x10C0, &end)[0]) << "the piece after the refused one is written";
}

TEST_F(CacheBaseTest, ResetInputHoldsTheCacheAndRefusesAccesses)
{
    cache_test::CacheVerbosity quiet("0");
    uint32_t value = 0;
    // A first value of "clear" changes nothing but the received flag.
    cache.setResetIn(kq::Signal::Deasserted);
    EXPECT_FALSE(cache.inReset());
    EXPECT_EQ(0, cache.resets);

    cache.setResetIn(kq::Signal::Asserted);
    cache.setResetIn(kq::Signal::Asserted);
    EXPECT_TRUE(cache.inReset());
    EXPECT_EQ(1, cache.resets) << "asserting twice changes nothing the second time";
    EXPECT_EQ(Tx_Result::ABORT, access(0, true, 0x40, value).getStatus());

    cache.clean_all();
    cache.clean_by_addr(0x40, false);
    EXPECT_EQ("", cache.errors.str()) << "maintenance in reset is reported only at verbosity 1 and above";

    cache.setResetIn(kq::Signal::Deasserted);
    EXPECT_FALSE(cache.inReset());
    EXPECT_TRUE(access(0, true, 0x40, value).isOK());
}

TEST_F(CacheBaseTest, MaintenanceInResetIsReportedAtVerbosityOne)
{
    cache_test::CacheVerbosity verbose("1");
    const std::string note = "           (NOTE that this might be part of a clean-and-invalidate but the cache can't "
                             "tell.)\n\n";
    struct Case
    {
        std::function<void(TestCache&)> request;
        std::string report;
    };
    const Case cases[] = {
        {[](TestCache& c) { c.clean_all(); }, " received a 'clean all request' whilst it was in reset!\n\n"},
        {[](TestCache& c) { c.clean_by_addr(0xAB40, true); },
         " received a 'clean all by addr' ns-000000000000ab40 whilst it was in reset!\n" + note},
        {[](TestCache& c) { c.clean_by_set_way(3, 1, false); },
         " received a 'clean all by set-way' set = 3, way = 1 whilst it was in reset!\n" + note},
        {[](TestCache& c) { c.invalidate_by_addr(0xFF00000000001000ull, false); },
         " received an 'invalidate-by-address'  s-0000000000001000 whilst it was in reset!\n" + note},
        {[](TestCache& c) { c.invalidate_by_addr_if_clean(0x40, false); },
         " received an 'invalidate-by-address-if-clean'  s-0000000000000040 whilst it was in reset!\n" + note},
        {[](TestCache& c) { c.invalidate_by_set_way(0, 2, true); },
         " received an 'invalidate-by-set-way' set = 0, way = 2 whilst it was in reset!\n" + note},
        {[](TestCache& c) { c.invalidate_all(); }, ""},
    };
    for (const Case& c : cases) {
        cache.errors.str("");
        c.request(cache);
        EXPECT_EQ("", cache.errors.str()) << "out of reset nothing is reported";
        cache.setResetIn(kq::Signal::Asserted);
        c.request(cache);
        EXPECT_EQ(c.report.empty() ? "" : "\n\n*** ERROR: Cache board.cache" + c.report, cache.errors.str());
        cache.setResetIn(kq::Signal::Deasserted);
    }

    // Preloads and lookups name the request's attributes.
    TransactionAttributes attributes;
    attributes.flags = 0x2FF;
    std::ostringstream printed;
    pv::printTransactionAttributes(printed, attributes);
    cache.setResetIn(kq::Signal::Asserted);
    cache.errors.str("");
    uint64_t word = 0;
    EXPECT_EQ(Tx_Result::ABORT, cache.preload(attributes, 0x40, true, word).getStatus());
    EXPECT_FALSE(cache.find_in_cache(attributes, 0x80));
    EXPECT_EQ("\n\n*** ERROR: Cache board.cache received a preload request for " + printed.str() +
                  " to 0x0000000000000040 (and make it unique) whilst it was in reset!\n\n"
                  "\n\n*** ERROR: Cache board.cache received a 'find_in_cache' for " + printed.str() +
                  " to 0x0000000000000080 whilst it was in reset!\n\n",
              cache.errors.str());
}

TEST_F(CacheBaseTest, SnoopEnablesAndDebugRamCounts)
{
    pv::PVCache_DebugRamPort debug;
    debug.connectTo(*cache.findPort("debug_ram"));
    pv::PVCache_DebugConfig config;
    debug.getConfig(config);
    EXPECT_EQ(1u, config.sets);
    EXPECT_EQ(1u, config.ways);
    EXPECT_EQ(64u, config.lineLength);
    EXPECT_EQ(1u + 32u, config.totalEntries) << "one real entry and the default phantom entries";
    EXPECT_EQ(0u, debug.getAttribute(static_cast<pv::PVCache_DebugRamPort::Attribute>(3), 0));
    EXPECT_EQ(debug.getAttribute(pv::PVCache_DebugRamPort::InUse, 0) +
                  debug.getAttribute(pv::PVCache_DebugRamPort::InFlight, 0),
              debug.getAttribute(pv::PVCache_DebugRamPort::InUseAndInFlight, 0));

    pv::PVCacheMaintenance control;
    control.connectTo(*cache.findPort("maintenance"));
    control.setEnabled(false, true);
    EXPECT_FALSE(control.getEnabled(true));
    EXPECT_TRUE(control.getEnabled(false));
    // Without a listener on the control port the warning is printed.
    testing::internal::CaptureStdout();
    control.setCacheStateModelled(false);
    EXPECT_EQ("WARNING: setCacheStateModelled() behaviour ignored. Cache state modelling can only be switched from "
              "off to on at runtime\n",
              testing::internal::GetCapturedStdout());
    EXPECT_TRUE(control.getCacheStateModelled()) << "modelling cannot be switched off at run time";
    control.enableUpstreamAcceptsDVM(1, false);
    EXPECT_EQ(2u, cache.dvmDisabledPorts());
    control.setLockDown(3);
    EXPECT_EQ(3u, control.getLockDown());
}

TEST(CacheBaseSnoopEnables, PortsCountModulo32AndOnlyChangesOfTheSnoopedPortsEndTheRoutes)
{
    TestCache cache(kq::Params(), true, 64, true);
    std::unique_ptr<pv::BusSlave> ram(pv::createBusSlave("board:ram", nullptr, 0x10000, 3));
    ram->setAccess(0, 0, pv::ACCESSTYPE_RW, pv::ACCESSMODE_MEMORY);
    cache.findPort("downstream", 0)->connectTo(ram->pvbus_s);
    pv::BusMaster master("board:cpu", nullptr);
    master.pvbus_m.connectTo(*cache.findPort("upstream", 0));
    cache.interconnect();
    pv::PVCacheMaintenance control;
    control.connectTo(*cache.findPort("maintenance"));
    // Passing by the disabled engine, accesses keep their routes.
    control.setEnabled(false, false);
    control.setEnabled(false, true);
    std::unique_ptr<pv::TransactionGenerator> generator(master.createTransactionGenerator());
    uint32_t value = 0;
    ASSERT_TRUE(generator->read32(0x100, value));
    pv::testing::FieldLog traced(&cache.upstreamDisabledTrace, "new_bitmap");

    struct Step
    {
        const char* what;
        bool dvm;
        uint32_t port;
        bool enable;
        uint32_t disabled;
        bool routesEnd;
        std::vector<uint64_t> traced;
    } steps[] = {
        {"enabling an enabled port changes nothing", false, 0, true, 0x0, false, {}},
        {"port 33 is port 1", false, 33, false, 0x2, true, {0x2}},
        {"disabling it again changes nothing", false, 1, false, 0x2, false, {0x2}},
        {"a port that takes no snoops leaves the routes", false, 4, false, 0x12, false, {0x2, 0x12}},
        {"port 34 of the DVM messages is port 2", true, 34, false, 0x4, false, {0x2, 0x12}},
    };
    for (const Step& step : steps) {
        const int remaps = cache.remaps;
        if (step.dvm)
            control.enableUpstreamAcceptsDVM(step.port, step.enable);
        else
            control.enableUpstreamAcceptsSnoopRequests(step.port, step.enable);
        if (step.dvm)
            EXPECT_EQ(step.disabled, cache.dvmDisabledPorts()) << step.what;
        else
            EXPECT_EQ(~step.disabled & 0x3, cache.snoopEnabledPorts()) << step.what;
        EXPECT_EQ(step.traced, traced.values) << step.what;
        ASSERT_TRUE(generator->read32(0x104, value));
        EXPECT_EQ(step.routesEnd ? remaps + 1 : remaps, cache.remaps) << step.what;
    }
}

TEST(CacheBaseBusMap, AChangeOfTheMapBelowReachesEveryMasterAbove)
{
    struct Listener
    {
        void changed(uint64_t base, uint64_t length) { changes.emplace_back(base, length); }
        pv::Bus port;
        std::vector<std::pair<uint64_t, uint64_t>> changes;
    };
    for (bool routed : {false, true}) {
        TestCache cache(kq::Params(), true, 64, routed);
        Listener above[2];
        for (int i = 0; i < 2; ++i) {
            above[i].port.busMapChanged.bind<&Listener::changed>(&above[i]);
            above[i].port.connectTo(*cache.findPort("upstream", i));
        }
        pv::Bus below;
        cache.findPort("downstream", 0)->connectTo(below);
        below.busMapChanged(0x4000, 0x1000);
        for (const Listener& listener : above)
            EXPECT_EQ((std::vector<std::pair<uint64_t, uint64_t>>{{0x4000, 0x1000}}), listener.changes)
                << (routed ? "routed" : "not routed");
    }
}

TEST(CacheBaseParameters, MemoryTypeSquashBitmapIsReadLastCharacterFirst)
{
    struct Case
    {
        const char* bitmap;
        uint32_t type;
        bool squashed;
    } cases[] = {
        {"1", 0x00, true}, {"1", 0x01, false}, {"10", 0x01, true}, {"10", 0x00, false}, {"0", 0xFF, false},
    };
    for (const Case& c : cases) {
        kq::Params params;
        params["squash_memory_type_to_non_cacheable_bitmap"].assign(c.bitmap);
        TestCache cache(params);
        TransactionAttributes attributes;
        attributes.flags = 0x200 | c.type;
        cache.applyMemoryTypeSquash(attributes);
        EXPECT_EQ(c.squashed ? 0x233u : 0x200u | c.type, attributes.flags) << c.bitmap << " type " << c.type;
    }
}

TEST(CacheBaseParameters, BadParametersAreRefusedAtConstruction)
{
    struct Case
    {
        const char* name;
        const char* value;
        uint32_t lineLength;
    } cases[] = {
        {"squash_memory_type_to_non_cacheable_bitmap", "102", 64},
        {"number_of_phantom_entries", "4", 48},
        {"number_of_phantom_entries", "4", 8192},
        // Text that is no number is 0, and no phantom entry is no cache.
        {"number_of_phantom_entries", "0", 64},
        {"number_of_phantom_entries", "many", 64},
        {"number_of_phantom_entries", "4097", 64},
        {"number_of_phantom_entries", "-1", 64},
    };
    for (const Case& c : cases) {
        kq::Params params;
        params[c.name].assign(c.value);
        EXPECT_THROW(TestCache(params, true, c.lineLength), std::invalid_argument) << c.name << "=" << c.value;
    }
    // One line and the phantom entries.
    for (const auto& [phantoms, entries] : {std::pair<const char*, uint32_t>{"0x4", 5}, {"4096", 4097}}) {
        kq::Params taken;
        taken["number_of_phantom_entries"].assign(phantoms);
        TestCache cache(taken);
        pv::PVCache_DebugConfig config;
        pv::PVCache_DebugRamPort debug;
        debug.connectTo(*cache.findPort("debug_ram"));
        debug.getConfig(config);
        EXPECT_EQ(entries, config.totalEntries) << phantoms;
    }
}

TEST(CacheBaseRewrites, WriteThroughAccessesOfMarkedPortsBecomeNonCacheable)
{
    kq::Params params;
    params["squash_innerWTouterWT_to_non_cacheable_bitmap"].assign("2");
    TestCache cache(params);
    struct Case
    {
        int32_t port;
        uint32_t flags;
        uint32_t expected;
    } cases[] = {
        // Inner and outer write-through with allocate hints, inner shareable
        // and transient: squashed and made outer shareable.
        {1, 0x0001E1AA, 0x00000233},
        {65, 0x000000AA, 0x00000233},
        // Port 0 is not marked.
        {0, 0x000000AA, 0x000000AA},
        // Write-back inner type is left alone.
        {1, 0x000000AB, 0x000000AB},
        // Write-through without an allocate hint is left alone.
        {1, 0x000000A2, 0x000000A2},
        // Cache maintenance is left alone.
        {1, 0x000800AA, 0x000800AA},
    };
    for (const Case& c : cases) {
        TransactionAttributes attributes;
        attributes.flags = c.flags;
        cache.applyInnerWTOuterWTSquash(c.port, attributes);
        EXPECT_EQ(c.expected, attributes.flags) << std::hex << c.flags << " port " << c.port;
    }
}

TEST(CacheBaseRewrites, NonSharedRequestsOfMarkedPortsBecomeOuterShareable)
{
    TestCache cache{kq::Params()};
    cache.setBitmapOfUpstreamPortsThatTreatNonSharedAsShared(0x1);
    struct Case
    {
        int32_t port;
        uint32_t flags;
        uint32_t expected;
    } cases[] = {
        {0, 0x0000000F, 0x0080020F},  // allocate hints: shared
        {0, 0x00080000, 0x00880200},  // maintenance: shared
        {0, 0x00000003, 0x00000003},  // no hints: left alone
        {0, 0x0000010F, 0x0000010F},  // already shareable
        {1, 0x0080000F, 0x0000000F},  // a port not marked loses the mark
        {-1, 0x0000000F, 0x0080020F}, // a preload takes part when any port does
    };
    for (const Case& c : cases) {
        TransactionAttributes attributes;
        attributes.flags = c.flags;
        cache.applyTreatAsShared(c.port, attributes);
        EXPECT_EQ(c.expected, attributes.flags) << std::hex << c.flags << " port " << std::dec << c.port;
    }
}

} // namespace

namespace {

struct AllocatingPolicies
{
    static constexpr bool selectsInnerMemoryType = true;
    static constexpr bool allocatesLines = true;
};

// A cache of 4 sets x 2 ways that keeps lines and shows its monitors.
class LineCache : public CacheBase
{
public:
    explicit LineCache(const kq::Params& params)
        : CacheBase("board:linecache", &simulation(), true, geometry(), params,
                    &CacheBase::makeEngine<cache::GCache<AllocatingPolicies>>)
    {
    }
    void enableLocalDVMMessageProcessing(bool) override {}

private:
    static geometry_t geometry()
    {
        geometry_t geometry;
        geometry.sets = 4;
        geometry.ways = 2;
        geometry.upstreamPorts = 2;
        return geometry;
    }
};

uint32_t registerId(pv::CacheBase_QEDI& view, const std::string& name)
{
    for (uint32_t id = 0; id < 1000; ++id) {
        if (view.getRegisterName(id) == name)
            return id;
    }
    return ~0u;
}

// A line-keeping cache between one master and RAM.
class LineCacheTest : public testing::Test
{
public:
    LineCacheTest()
        : ram(pv::createBusSlave("board:ram", nullptr, 0x100000, 3)), cache(parameters()), owner("board:masters", nullptr)
    {
        ram->setAccess(0, 0, pv::ACCESSTYPE_RW, pv::ACCESSMODE_MEMORY);
        cache.findPort("downstream", 0)->connectTo(ram->pvbus_s);
        master.init(0, "pvbus_m", &owner, nullptr, nullptr, false);
        master.connectTo(*cache.findPort("upstream", 0));
        cache.interconnect();
    }

    Tx_Result access(bool isRead, uint64_t address, uint32_t& value, uint32_t flags = 0x1FF)
    {
        TransactionAttributes attributes;
        attributes.flags = flags;
        return cache_test::masterAccess(master, isRead, attributes, address, &value);
    }

    // A register of the debug view by name; a read that fails is reported.
    uint64_t readRegister(const std::string& name)
    {
        pv::CacheBase_QEDI& view = cache.debugView();
        uint64_t word[1] = {0xDEAD};
        EXPECT_EQ(eslapi::QEDI_STATUS_OK, view.RegisterRead(registerId(view, name), word, 0)) << name;
        return word[0];
    }

    kq::QEDIBase::AccessFuncResult writeRegister(const std::string& name, uint64_t value)
    {
        pv::CacheBase_QEDI& view = cache.debugView();
        uint64_t word[1] = {value};
        return view.RegisterWrite(registerId(view, name), word, 0);
    }

    static kq::Params parameters()
    {
        kq::Params params;
        params["enable_global_monitor_registers_and_tracker"].assign("true");
        return params;
    }

    std::unique_ptr<pv::BusSlave> ram;
    LineCache cache;
    kq::Component owner;
    pv::pvbusmaster_t master;
};

TEST_F(LineCacheTest, TheRoutingDecisionReportsAccessesWithOtherAttributesThanTheirPagesLines)
{
    pv::mismatched_attribute_checker_t& checker = cache.mismatchedAttributeChecker();
    uint32_t pageEvents = 0;
    uint32_t lineEvents = 0;
    checker.errorMixedAttributesPage.RegisterCounter32(&pageEvents);
    checker.cachedAttributesMismatchLineInfo.RegisterCounter32(&lineEvents);
    struct Step
    {
        const char* what;
        uint32_t flags;
        bool enabled;
        uint32_t reports;
    } steps[] = {
        {"the page's own attributes", 0x1FF, true, 0},
        {"another shareability", 0x0FF, true, 1},
        {"a debug access", 0x0FF | TransactionAttributes::Debug, true, 0},
        {"a maintenance operation", 0x0FF | TransactionAttributes::CacheMaintenance, true, 0},
        {"the cache disabled", 0x0FF, false, 0},
    };
    uint32_t value = 1;
    ASSERT_TRUE(access(true, 0x3000, value).isOK()) << "the page's first line";
    for (const Step& step : steps) {
        cache.setEnabled(step.enabled, false);
        const uint32_t pages = pageEvents;
        const uint32_t lines = lineEvents;
        TransactionAttributes attributes;
        attributes.flags = step.flags;
        cache.remapPage(0, attributes, 0x3000, true);
        EXPECT_EQ(pages + step.reports, pageEvents) << step.what;
        EXPECT_EQ(lines + step.reports, lineEvents) << step.what << ": one line of the page is held";
    }
}

TEST_F(LineCacheTest, LockedDownWaysTakeNoNewLines)
{
    // Lines 0x1000 and 0x1100 share set 0; way 0 is locked down.
    cache.setLockDown(0x1);
    uint32_t value = 1;
    ASSERT_TRUE(access(false, 0x1000, value).isOK());
    ASSERT_TRUE(access(false, 0x1100, value).isOK());
    EXPECT_EQ(cache::GCacheCore::kNoEntry, cache.engine().lookup(0x1000, false)) << "both took way 1";
    EXPECT_EQ(1u, cache.engine().lookup(0x1100, false) % 2);
    // With every way locked down, way 0 still takes lines.
    cache.setLockDown(0x3);
    ASSERT_TRUE(access(false, 0x1000, value).isOK());
    EXPECT_EQ(0u, cache.engine().lookup(0x1000, false) % 2);
}

TEST_F(LineCacheTest, OnlyAChangeBetweenHeldAndReleasedResetsTheCache)
{
    cache_test::CacheVerbosity quiet("0");
    // Every value but 0 releases reset: a dirty line survives each sequence
    // that ends released without passing through 0.
    const std::vector<uint32_t> sequences[] = {{1}, {2}, {1, 2}, {0xFFFFFFFF, 1}, {2, 7}};
    for (const std::vector<uint32_t>& values : sequences) {
        uint32_t value = 0xC0FFEE;
        ASSERT_TRUE(access(false, 0x1000, value).isOK());
        for (uint32_t v : values)
            cache.setResetIn(kq::Signal::State(v));
        EXPECT_FALSE(cache.inReset()) << values.back();
        uint32_t seen = 0;
        ASSERT_TRUE(access(true, 0x1000, seen).isOK());
        EXPECT_EQ(0xC0FFEEu, seen) << "after driving " << values.size() << " values ending " << values.back();
    }
    // Held, a release by any non-zero value leaves reset once.
    cache.setResetIn(kq::Signal::Asserted);
    EXPECT_TRUE(cache.inReset());
    cache.setResetIn(kq::Signal::State(2));
    EXPECT_FALSE(cache.inReset());
}

TEST_F(LineCacheTest, TheSelectionRegistersShowALineAndTheMonitorRegistersAReservation)
{
    uint32_t value = 0x600D;
    ASSERT_TRUE(access(false, 0x1044, value).isOK());
    ASSERT_TRUE(access(true, 0x2000, value, 0x1FF | TransactionAttributes::Exclusive).isOK());

    pv::CacheBase_QEDI& view = cache.debugView();
    EXPECT_EQ(7u, readRegister("CACHE_INFO"));
    EXPECT_NE(~0u, registerId(view, "CACHE_RET_DATA_7"));
    EXPECT_EQ(~0u, registerId(view, "CACHE_RET_DATA_8"));
    // Before any selection every result register reads 0, the data words too.
    for (const char* name : {"CACHE_RET_INDEX", "CACHE_RET_TAG", "CACHE_RET_DATA_0", "CACHE_RET_DATA_7"})
        EXPECT_EQ(0u, readRegister(name)) << name;

    // The line of 0x1044 is in set 1, in one of its two ways.
    uint32_t found = 0;
    for (uint64_t way = 0; way < 2; ++way) {
        ASSERT_EQ(eslapi::QEDI_STATUS_OK, writeRegister("CACHE_SEL", 1ull << 60 | 1ull << 30 | way));
        if (readRegister("CACHE_RET_PADDR") == 0x1040 && (readRegister("CACHE_RET_TAG") >> 63) != 0) {
            ++found;
            EXPECT_EQ(1u | way << 32, readRegister("CACHE_RET_INDEX"));
            EXPECT_EQ(64u, readRegister("CACHE_RET_TAG") & 0xFF);
            EXPECT_EQ(1u, readRegister("CACHE_RET_TAG") >> 59 & 1) << "dirty";
            EXPECT_EQ(0x600Du, readRegister("CACHE_RET_DATA_0") >> 32);
        }
    }
    EXPECT_EQ(1u, found);

    EXPECT_EQ(1u, readRegister("GLOBAL_MONITOR_STATE"));
    EXPECT_EQ(0x2000u, readRegister("GLOBAL_MONITOR_ADDRESS"));
    EXPECT_EQ(64u, readRegister("GLOBAL_MONITOR_EXTENT"));
    EXPECT_EQ(0u, readRegister("GLOBAL_MONITOR_SECURE_STATE"));

    struct Refusal
    {
        const char* name;
        uint64_t value;
        eslapi::QEDIReturn_t status;
    } refusals[] = {
        {"CACHE_SEL", 2ull << 60, eslapi::QEDI_STATUS_UnknownCommand},
        {"CACHE_SEL", 8, eslapi::QEDI_STATUS_IllegalArgument},
        {"CACHE_INFO", 0, eslapi::QEDI_STATUS_IllegalArgument},
        {"GLOBAL_MONITOR_STATE", 0, eslapi::QEDI_STATUS_IllegalArgument},
    };
    for (const Refusal& r : refusals)
        EXPECT_EQ(r.status, writeRegister(r.name, r.value)) << r.name << " " << std::hex << r.value;
    EXPECT_EQ(0u, readRegister("CACHE_RET_TAG")) << "a selection out of range clears the tag";
    EXPECT_EQ(7u, readRegister("CACHE_INFO")) << "a refused write changes nothing";
}

TEST_F(LineCacheTest, TheDebugViewFollowsASizeOverride)
{
    // 8 sets x 4 ways of 32-byte lines: half the line, four times the entries.
    cache.cacheSizeOverride(32, 8, 4);
    uint32_t value = 0x600D;
    ASSERT_TRUE(access(false, 0x1038, value).isOK());
    ASSERT_TRUE(access(true, 0x2000, value, 0x1FF | TransactionAttributes::Exclusive).isOK());

    pv::CacheBase_QEDI& view = cache.debugView();
    EXPECT_EQ(31u, readRegister("CACHE_INFO"));
    EXPECT_EQ(32u, readRegister("GLOBAL_MONITOR_EXTENT"));

    // The line of 0x1038 starts at 0x1020, in set 1.
    uint32_t found = 0;
    for (uint64_t way = 0; way < 4; ++way) {
        ASSERT_EQ(eslapi::QEDI_STATUS_OK, writeRegister("CACHE_SEL", 1ull << 60 | 1ull << 30 | way));
        if (readRegister("CACHE_RET_PADDR") != 0x1020 || (readRegister("CACHE_RET_TAG") >> 63) == 0)
            continue;
        ++found;
        EXPECT_EQ(32u, readRegister("CACHE_RET_TAG") & 0xFF);
        EXPECT_EQ(0x600Du, readRegister("CACHE_RET_DATA_3") & 0xFFFFFFFF) << "bytes 24..27, the line's last word";
        uint64_t word[1] = {};
        EXPECT_NE(eslapi::QEDI_STATUS_OK, view.RegisterRead(registerId(view, "CACHE_RET_DATA_4"), word, 0))
            << "past the line: no bytes of the next entry";
    }
    EXPECT_EQ(1u, found);

    vessa::r0master::TableReadResult result;
    ASSERT_EQ(0, view.readCacheContentRows(0, 33, result));
    ASSERT_EQ(32u, result.data.size());
    EXPECT_EQ(1u, result.error.size());
    for (const vessa::r0master::TableRecord& record : result.data) {
        std::vector<uint64_t> data;
        ASSERT_EQ(0, record.row.at("Data").getU64Array(data));
        EXPECT_EQ(4u, data.size()) << "a 32-byte line is 4 words";
    }
}

TEST(CacheBaseDebugView, StateModellingIsARunTimeParameterThatCanOnlyBeSwitchedOn)
{
    struct Case
    {
        const char* disable;
        bool served;
    } cases[] = {{"false", true}, {"true", false}};
    for (const Case& c : cases) {
        kq::Params params;
        params["disable_runtime_params"].assign(c.disable);
        TestCache cache(params, false);
        eslapi::QEDI& view = cache.debugView();
        eslapi::QEDIParameterValue_t value(0, eslapi::QEDI_PARAM_BOOL, 0, "");
        uint32_t read = 0;
        EXPECT_EQ(c.served, view.QEDIGetParameterValues(1, &read, &value) == eslapi::QEDI_STATUS_OK && read == 1)
            << c.disable;
        if (!c.served)
            continue;
        EXPECT_EQ(0, value.intValue);
        eslapi::QEDIFactoryErrorMessage_t error;
        value.intValue = 1;
        EXPECT_EQ(eslapi::QEDI_STATUS_OK, view.QEDISetParameters(1, &value, &error));
        EXPECT_TRUE(cache.getCacheStateModelled());
        value.intValue = 0;
        view.QEDISetParameters(1, &value, &error);
        EXPECT_TRUE(cache.getCacheStateModelled()) << "modelling cannot be switched off";
    }
}

TEST(CacheBaseDebugView, EachViewerGetsAMemorySpacePerSecurityWorldItTellsApart)
{
    // Reads give the world they were asked for: 1 non-secure, 0 secure.
    class Viewer : public pv::simple_memory_viewer_if
    {
    public:
        Viewer(const char* name, uint32_t worlds) : name(name), worlds(worlds) {}
        std::string ramName() const override { return name; }
        std::string ramDescription() const override { return name; }
        bool isReadable() const override { return true; }
        bool isWritable() const override { return false; }
        uint32_t getViewerInfo() const override { return worlds; }
        Tx_Result read(uint64_t, bool nonSecure, int32_t, uint32_t, uint8_t* buffer) override
        {
            buffer[0] = nonSecure ? 1 : 0;
            return Tx_Result::OK;
        }

    private:
        std::string name;
        uint32_t worlds;
    };
    TestCache cache{kq::Params()};
    Viewer one("one", 1);
    Viewer both("both", pv::simple_memory_viewer_if::kBothWorlds);
    pv::CacheBase_QEDI view("board.view");
    view.addMemoryViewer(&one);
    view.addMemoryViewer(&both);
    view.initialise(cache, false);

    eslapi::QEDIMemSpaceInfo_t spaces[4];
    uint32_t count = 0;
    ASSERT_EQ(eslapi::QEDI_STATUS_OK, view.QEDIMemGetSpaces(0, 4, &count, spaces));
    std::vector<std::string> names;
    for (uint32_t i = 0; i < count; ++i)
        names.push_back(spaces[i].name);
    EXPECT_EQ((std::vector<std::string>{"board.view.one-NS", "board.view.both-NS", "board.view.both-S"}), names);
    for (uint32_t i = 0; i < count; ++i) {
        eslapi::QEDIAddrComplete_t start;
        start.location.spaceId = spaces[i].memSpaceId;
        start.location.addr = 0;
        uint8_t world = 0xEE;
        uint32_t done = 0;
        ASSERT_EQ(eslapi::QEDI_STATUS_OK, view.QEDIMemRead(start, 1, 1, &world, &done, 0)) << names[i];
        EXPECT_EQ(i < 2 ? 1 : 0, world) << names[i];
    }
}

TEST(CacheBaseDebugView, ACacheWithoutLinesOrMonitorRegistersShowsNeither)
{
    TestCache cache{kq::Params()};
    EXPECT_EQ(~0u, registerId(cache.debugView(), "CACHE_SEL"));
    EXPECT_EQ(~0u, registerId(cache.debugView(), "GLOBAL_MONITOR_STATE"));
}

} // namespace
