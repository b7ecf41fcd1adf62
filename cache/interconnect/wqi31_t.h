// The two coherent interconnect models, WQI31 and WQI35: the interconnect
// cache component with an address decoder (built in, or another component
// behind the "address_decoder" port) and a register file. The models differ
// only by their parameter sets; each is created by its factory, which merges
// the instance's parameters into the set.
#pragma once

#include "Framework/Core/Components/DirectedConnector.h"
#include "Framework/Core/Components/Port.h"
#include "Framework/Core/Services/BasicTargetInfo.h"
#include "cache/coherency/RegisterFileSplitter.h"
#include "cache/interconnect/WQICommonInterconnect.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace kq {
class ComponentFactory;
}

struct WQI3x_AddressDecoderConfiguration
{
    uint32_t fullAcePorts = 0;
    uint32_t aceLitePorts = 0;
    uint32_t addressWidth = 0;
};

// How an interconnect model asks another component for the downstream port
// of each 4 KiB page.
class WQI31_AddressDecoderProtocolPort : public kq::Port
{
public:
    kq::SlaveConnector<void(const WQI3x_AddressDecoderConfiguration&)> configuration;
    kq::SlaveConnector<uint32_t(uint32_t, bool, uint64_t, bool)> decode_by_4KiB_addr;
    kq::SlaveConnector<void()> reset;
    kq::SlaveConnector<void(uint32_t, uint32_t*, uint32_t*)> get_squash_record;

    WQI31_AddressDecoderProtocolPort();
};

namespace WQICommonInterconnect {

// Fill a map with a model's parameter set; WQI35's starts from WQI31's.
void buildWQI31ParameterSet(kq::Params& set);
void buildWQI35ParameterSet(kq::Params& set);

// The register names of the file by byte offset; "<unknown>" elsewhere.
std::string registerNameOfOffset(uint32_t offset);

// The access rule of the register file: -1 when the access is allowed, 2
// (ignored_due_to_security) when it is refused. A secure access is always
// allowed; a non-secure one never to the Control Override and Secure Access
// registers, otherwise always with bit 0 of the Secure Access Register, and
// to the performance monitor and identification registers while the
// monitor group is permitted (bit 1 clear).
int32_t registerAccessDenial(bool nonSecure, uint32_t offset, bool secureAccessBit0, bool monitorGroupPermitted);

class wqi31_t : public Cache,
                public performance_monitor_counter_parent_if,
                public pv::CacheBase_QEDI::register_file_if
{
public:
    // Why a register access was not carried out.
    enum ignore_reason_t : uint32_t
    {
        read_only = 0,
        not_a_register = 1,
        ignored_due_to_security = 2
    };
    static constexpr uint32_t kNoReason = 0xFFFFFFFF;

    wqi31_t(const std::string& name, scx::SimulationContext* context, const kq::Params& params);
    ~wqi31_t() override;

    // One aligned register word; the reason is set for an offset that is no
    // register.
    uint32_t readRegister(bool isDebug, bool nonSecure, uint32_t offset, uint32_t& reason);
    // The security rule of the file: false for a refused access.
    bool isAccessAllowed(bool isDebug, bool nonSecure, uint32_t offset) const;
    // The last refused or dropped word, for the reports.
    uint32_t lastIgnoredOffset() const { return ignoredOffset; }
    uint32_t lastIgnoredReason() const { return ignoredReason; }
    uint32_t ignoredCount() const { return ignored; }
    const performance_monitor_counter_t& counter(uint32_t id) const { return counters[id]; }

    wqi31_register_access_t allowedRegisterAccessTrace;
    ignored_register_access_trace_t ignoredRegisterAccessTrace;
    pmu_overflow_trace_t pmuOverflowTrace;
    pmu_programmed_trace_t pmuProgrammedTrace;
    odd_programming_trying_to_enable_upstream_port_trace_t oddProgrammingTrace;
    trying_to_program_an_sci_managed_port_trace_t sciManagedPortTrace;

    void overflowFlagChanged(uint32_t id, bool oldValue, bool newValue) override;
    void enableChanged(uint32_t id) override;
    void countSet(uint32_t id) override;
    void eventSelectionSet(uint32_t id) override;

    // The register list the debug view shows, in its order.
    const std::vector<pv::CacheBase_QEDI::register_description_t>& registerDescriptions() const
    {
        return descriptions;
    }
    bool debugRegisterRead(uint32_t index, uint64_t& value) override;
    bool debugRegisterWrite(uint32_t index, uint64_t value) override;

protected:
    uint32_t decode(uint32_t upstreamPort, bool isRead, uint64_t address, bool nonSecure) override;
    void registerFileRead(bool isDebug, bool nonSecure, uint64_t address, uint8_t* data, uint32_t bytes) override;
    void registerFileWrite(bool isDebug, bool nonSecure, uint64_t address, uint8_t* data, uint32_t bytes) override;
    void resetInterconnectState() override;
    // The address width is checked against the version's limit.
    void initHook() override;
    void interconnectHook() override;
    void resetAssertHook() override;
    // The decoder's interleave of each downstream port, for the engine.
    void firstTransactionHook() override;

private:
    class splitter_t;

    static constexpr uint32_t kCounters = 8;

    void writeRegister(bool isDebug, bool nonSecure, uint32_t offset, uint32_t value, uint32_t& reason);
    void ignore(bool isDebug, bool isRead, bool nonSecure, uint32_t offset, uint32_t reason);
    void allow(bool isDebug, bool isRead, bool nonSecure, uint32_t offset, uint32_t value);
    bool counterRegister(uint32_t offset, uint32_t& id, uint32_t& local) const;
    void writeCounterRegister(uint32_t id, uint32_t local, uint32_t value);
    void setGlobalEnable(bool on);
    void tracePmuProgrammed(uint32_t id, uint8_t why);
    void resetCounters();
    void buildRegisterDescriptions();
    bool slaveInterfaceRegister(uint32_t offset, uint32_t& port, uint32_t& local) const;
    uint32_t partNumber() const;
    uint32_t revision() const;
    // Versions 1, 2, 10 and 11 have a QoS threshold register.
    bool hasQosThreshold() const;
    // The decoder is chosen at the first reset of the model, once: the
    // component on "address_decoder" when it decodes, else the built-in one
    // (every page to downstream port 0). It hears its configuration and
    // each reset as deferred actions, after the reset that caused them.
    void chooseDecoder();
    void configureDecoder();
    void resetDecoder();

    WQI31_AddressDecoderProtocolPort decoderPort;
    performance_monitor_counter_t counters[kCounters];
    bool globalEnable = false;
    bool decoderChosen = false;
    bool externalDecoder = false;
    uint32_t qosThresholdUpper = 12;

    uint32_t controlOverride = 0;
    uint32_t secureAccess = 0;
    uint32_t qosThreshold = 0;
    uint32_t monitorControl = 0x4000;
    uint32_t interfaceMonitorControl = 0;
    uint32_t readQos[7] = {};
    uint32_t writeQos[7] = {};
    uint32_t maxOutstanding[7] = {};
    uint32_t shareabilityOverride[7] = {};
    bool qosRegulator[7] = {};

    std::vector<pv::CacheBase_QEDI::register_description_t> descriptions;
    uint32_t ignoredOffset = 0;
    uint32_t ignoredReason = kNoReason;
    uint32_t ignored = 0;
};

// The same component under the WQI35 parameter set.
class wqi35_t : public wqi31_t
{
public:
    using wqi31_t::wqi31_t;
};

// The published description of a model: its name and the parameters its
// set declares.
class BasicInterconnectInfo : public BasicTargetInfo
{
public:
    explicit BasicInterconnectInfo(void (*build)(kq::Params&)) { build(set); }

    const kq::Params& parameterSet() const { return set; }

    void fill() override;

private:
    bool has(const char* name, bool fallback = true) const;
    // The declarations keep the texts' addresses; they live with this object.
    const char* text(const std::string& value);

    kq::Params set;
    std::deque<std::string> texts;
};

// The models with their parameter sets, the caller's parameters filling
// only names that the set does not hold; the caller owns the component.
wqi31_t* createWqi31(const std::string& name, scx::SimulationContext* context, const kq::Params& params);
wqi35_t* createWqi35(const std::string& name, scx::SimulationContext* context, const kq::Params& params);

kq::ComponentFactory* WQI31_GetFactory();
kq::ComponentFactory* WQI35_GetFactory();

} // namespace WQICommonInterconnect
