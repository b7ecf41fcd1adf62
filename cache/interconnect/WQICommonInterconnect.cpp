#include "cache/interconnect/WQICommonInterconnect.h"

#include "Framework/Core/Components/ComponentFactory.h"
#include "Framework/Core/Services/DeferredActions.h"
#include "Framework/Core/Support/StringUtils.h"
#include "cache/coherency/ValuePrinters.h"
#include "cache/shell/DebugRamSpaces.h"
#include "pv/Access.h"
#include "pv/RemapRequest.h"

#include <algorithm>
#include <iomanip>
#include <iostream>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace WQICommonInterconnect {

namespace {

uint32_t readUInt(const kq::Params& params, const char* name, uint32_t fallback)
{
    uint32_t value = fallback;
    return params[name].getUInt32(value) ? value : fallback;
}

bool readBool(const kq::Params& params, const char* name, bool fallback)
{
    bool value = fallback;
    return params[name].getBool(value) ? value : fallback;
}

// The operations of maintenance by address, as bits of ACE operations.
constexpr uint32_t kMaintenanceOperations = 1u << ACE::CleanShared | 1u << ACE::CleanInvalid | 1u << ACE::MakeInvalid;

uint32_t lowBits(uint32_t count)
{
    return count >= 32 ? ~0u : (1u << count) - 1;
}

// The name a port is published under in the end: the value of "rename."
// and its name when there is one, else the name itself.
std::string renamedTo(const kq::Params& params, const std::string& name)
{
    std::string alias;
    return params[("rename." + name).c_str()].getString(alias) && !alias.empty() ? alias : name;
}

// The index of an alias "name[N]" whose '[' is at open: N in decimal, from
// 0 to the largest index a port array has. Anything else is refused with
// the parameter that gave it.
int elementIndex(const std::string& element, const std::string& alias, size_t open)
{
    const std::string digits = alias.substr(open + 1, alias.size() - open - 2);
    constexpr int64_t kLargest = std::numeric_limits<int>::max();
    int64_t index = 0;
    bool valid = !digits.empty() && digits.size() <= 10;
    for (size_t i = 0; valid && i < digits.size(); ++i) {
        valid = digits[i] >= '0' && digits[i] <= '9';
        index = index * 10 + (digits[i] - '0');
    }
    if (!valid || index > kLargest)
        throw std::invalid_argument("rename." + element + " (\"" + alias + "\") must give an index from 0 to " +
                                    std::to_string(kLargest));
    return static_cast<int>(index);
}

} // namespace

void applyPortCounts(kq::Params& model, const kq::Params& instance)
{
    uint32_t ace = readUInt(instance, "num_ace_ports", 2);
    uint32_t aceLite = readUInt(instance, "num_ace_lite_ports", 5);
    uint32_t maximum = readUInt(model, "__wqi3x_max_number_of_ace_ports", 4);
    std::ostringstream errors;
    if (ace == 0 || ace > maximum)
        errors << "The num_ace_ports must be within the range [1," << maximum << "] and not " << ace << "\n";
    if (aceLite > 6)
        errors << "The num_ace_lite_ports must be within the range [0,6] and not " << aceLite << "\n";
    if (uint64_t(ace) + aceLite > 7)
        errors << "The total number of ports num_ace_ports + num_ace_lite_ports must be <= 7\n"
               << "    num_ace_ports      = " << ace << "\n"
               << "    num_ace_lite_ports = " << aceLite << "\n";
    if (!errors.str().empty()) {
        model["error_msg"].assign(errors.str());
        return;
    }
    model["bitmap_of_ace_lite_upstream_ports"].setUInt(lowBits(aceLite));
    model["bitmap_of_full_ace_upstream_ports"].setUInt(lowBits(ace) << aceLite);
}

pv::CacheBase::geometry_t Cache::geometryOf(const kq::Params& params)
{
    geometry_t geometry;
    geometry.sets = 1;
    geometry.ways = 1;
    geometry.lineLength = readUInt(params, "cache_line_length_in_bytes", 64);
    geometry.upstreamPorts = readUInt(params, "number_of_upstream_ports_to_expose", 7);
    geometry.downstreamPorts = readUInt(params, "number_of_downstream_ports", 1);
    geometry.snoopingDownstreamPorts = 0;
    geometry.upstreamRouters = true;
    geometry.downstreamDvmArcs = false;
    return geometry;
}

Cache::Cache(const std::string& name, scx::SimulationContext* context, const kq::Params& params)
    : pv::CacheBase(name, context, readBool(params, "cache_state_modelled", true), geometryOf(params), params,
                    &pv::CacheBase::makeEngine<cache::GCache<my_cache_policies>>),
      downstreamCount(geometryOf(params).downstreamPorts),
      memo(upstreamPortCount())
{
    fullAce = readUInt(params, "bitmap_of_full_ace_upstream_ports", 0) & lowBits(upstreamPortCount());
    aceLite = readUInt(params, "bitmap_of_ace_lite_upstream_ports", 0) & lowBits(upstreamPortCount()) & ~fullAce;
    dvmPorts = readUInt(params, "bitmap_of_dvm_upstream_ports", 0);
    dvmReachable = dvmPorts;
    addrWidth = readUInt(params, "addr_width", 40);
    forceOnFromStart = readBool(params, "force_on_from_start", false);
    globalMonitorRegisters = readBool(params, "enable_global_monitor_registers_and_tracker", false);
    chooseVersion(params);
    // Port counts the interconnect cannot be built with end the simulation
    // before it starts.
    std::string configurationError;
    params["error_msg"].getString(configurationError);
    if (!configurationError.empty())
        message(getHierarchicalName() + ": " + configurationError, kq::MessageFatal);

    // The declarations list the pins, signals and register port as they are
    // made, then the ports of the renaming walk.
    static const char* const configurationPinNames[] = {"broadcastcachemain", "barrierterminate",
                                                         "bufferableoverride"};
    for (uint32_t pin = 0; pin < ConfigurationPinCount; ++pin) {
        const std::string name = configurationPinNames[pin];
        configurationPins[pin].parameter = readUInt(params, name.c_str(), 0);
        if (!readBool(params, ("has_" + name).c_str(), true))
            continue;
        publishPeerPort(name, &configurationPins[pin].port);
        configurationPins[pin].port.setValueConnector.bindIndexed<&Cache::setConfigurationPin>(pin, this);
        declarations += "slave  port<Value> " + name + ";\n";
    }
    for (uint32_t port = 0; port < kPinnedPorts && port < upstreamPortCount(); ++port) {
        acchannelensParameter[port] = readUInt(params, ("acchannelens" + std::to_string(port)).c_str(), 3) & 3;
        acchannelensWanted[port] = acchannelensParameter[port];
        publishPeerPort("acchannelensx", static_cast<int>(port), &acchannelensPins[port]);
        acchannelensPins[port].setValueConnector.bindIndexed<&Cache::setChannelEnables>(port, this);
        declarations += "slave  port<Value> acchannelensx[" + std::to_string(port) + "];\n";
    }
    kq::ComponentTrace& traces = debugView().getComponentTrace();
    auto registerTrace = [&traces](auto& source) {
        source.describe();
        traces.addTraceSource(&source);
    };
    registerTrace(debugEnablesTrace);
    static const char* const debugEnableNames[] = {"dbgen", "spiden", "spniden", "niden"};
    for (uint32_t input = 0; input < 4; ++input) {
        debugEnableParameters[input] = readBool(params, debugEnableNames[input], true);
        debugEnables[input] = debugEnableParameters[input];
        publishPeerPort(debugEnableNames[input], &debugEnablePins[input]);
        debugEnablePins[input].setValueConnector.bindIndexed<&Cache::setDebugEnable>(input, this);
    }
    updateTraceability();
    publishPeerPort("errorirq", &errorirq);
    overflowLineCount = readUInt(params, "number_of_evntcntoverflow", 0);
    if (overflowLineCount != 0) {
        const std::string name = renamedTo(params, "evntcntoverflow");
        overflowLines.reset(new kq::Signal[overflowLineCount]);
        for (uint32_t line = 0; line < overflowLineCount; ++line)
            publishPeerPort(name, static_cast<int>(line), &overflowLines[line]);
        evntcntoverflowTrace.setName(name);
        declarations += "master port<Signal> " + name + "[" + std::to_string(overflowLineCount) + "];\n";
    }
    uint32_t resetStatePorts = std::min<uint32_t>(kPinnedPorts, upstreamPortCount());
    for (uint32_t port = 0; port < resetStatePorts; ++port) {
        publishPeerPort("reset_state_of_upstream_port", static_cast<int>(port), &resetStatePins[port]);
        renamePort<kq::Signal>(params, "reset_state_of_upstream_port[" + std::to_string(port) + "]",
                               resetStatePins[port], true);
        resetStatePins[port].setValueConnector.bindIndexed<&Cache::setResetState>(port, this);
    }
    declarations += "slave  port<Signal> reset_in;\n";
    std::string registerPortName = "pvbus_register_file_s";
    params["register_port_name"].getString(registerPortName);
    uint64_t registerPortSize = 0x100000;
    params["register_port_size"].getUInt64(registerPortSize);
    kq::ComponentFactory* slaveFactory = pv::PVBusSlave_GetFactory();
    kq::Params slaveParams;
    slaveParams["size"].setUInt64(registerPortSize);
    registerSlave = static_cast<pv::BusSlave*>(
        slaveFactory->instantiate(getHierarchicalName() + ":register_file", context, slaveParams));
    addSubcomponent(registerSlave);
    slaveFactory->release();
    publishPeerPort(registerPortName, &registerPort);
    registerPort.connectTo(registerSlave->pvbus_s);
    registerSlave->device.connectTo(registerDevice);
    registerDevice.read.bind<&Cache::registerRead>(this);
    registerDevice.write.bind<&Cache::registerWrite>(this);
    registerDevice.debugRead.bind<&Cache::registerDebugRead>(this);
    registerDevice.debugWrite.bind<&Cache::registerDebugWrite>(this);
    declarations += "slave  port<Bus> " + registerPortName + ";\n";
    engine().setSnoopTracker(&tracker);
    engine().setCmoEvictionAttributes(static_cast<cache::GCacheCore::cmo_eviction_attributes_t>(
        readUInt(params, "cmo_eviction_attributes_policy", cache::GCacheCore::CmoEvictWriteThrough)));
    bool sciPortsExist =
        readBool(params, "has_sci_ports", false) && readBool(params, "has_si_system_coherency_interface", false);
    sciBitmap = sciPortsExist ? readUInt(params, "si_system_coherency_interface", 0) & lowBits(upstreamPortCount()) : 0;
    sciPorts.init(this, upstreamPortCount());
    tracker.setSciPorts(sciBitmap);
    if (sciPortsExist)
        cache::publishSciSlavePorts(sciPorts, *this);

    renamePorts<pv::Bus>(params, "upstream", true, static_cast<int32_t>(upstreamPortCount()));
    renamePorts<pv::Bus>(params, "downstream", false, static_cast<int32_t>(downstreamCount));
    renamePorts<kq::Signal>(params, "errorirq", false, -1);
    errorirqTrace.setName(renamedTo(params, "errorirq"));
    for (const char* name : debugEnableNames)
        renamePorts<kq::Signal>(params, name, true, -1);
    registerTrace(resetStateDrivenLateTrace);
    registerTrace(resetStateTrace);
    registerTrace(resetWhileChangePendingTrace);
    registerTrace(enableWhileInResetTrace);
    registerTrace(sharedWithoutSnoopChannelTrace);
    registerTrace(channelWithoutSnoopChannelTrace);
    registerTrace(configurationPinsTrace);
    registerTrace(impreciseErrorReceivedTrace);
    registerTrace(errorirqTrace);
    registerTrace(forceOnTrace);
    if (sciBitmap != lowBits(upstreamPortCount()))
        registerTrace(swResetTrace);
    // The tracker and the coherency interface describe their sources when
    // they are made.
    traces.addTraceSource(&tracker.trace);
    if (sciBitmap != 0) {
        traces.addTraceSource(&sciPorts.sci_reset_signal_trace);
        traces.addTraceSource(&sciPorts.sci_link_state_trace);
        traces.addTraceSource(&sciPorts.sci_upstream_action_trace);
        traces.addTraceSource(&sciPorts.reset_problem_trace);
        traces.addTraceSource(&sciPorts.sci_downstream_action_trace);
        traces.addTraceSource(&sciPorts.sci_downstream_action_origin_trace);
    }
    registerTrace(registerAccessTrace);
    if (overflowLineCount != 0)
        registerTrace(evntcntoverflowTrace);
    sampleChannelPins();
    controlPort.reset.bind<&Cache::reset>(this);
}

Cache::~Cache() = default;

void Cache::chooseVersion(const kq::Params& params)
{
    // Only a model's parameter set names versions.
    std::string allowed;
    if (!params["allowed_version_strings"].getString(allowed))
        return;
    std::string text;
    if (!params["version"].getString(text) || text.empty()) {
        if (!params["default_version"].getString(text))
            text = "<ERROR>";
    }
    std::istringstream words(allowed);
    bool found = false;
    std::string word;
    while (!found && std::getline(words, word, ',')) {
        std::istringstream parts(word);
        std::string part;
        while (parts >> part)
            found = found || part == text;
    }
    if (!found) {
        errorStream() << getHierarchicalName() << ": Parameter 'version' is " << text
                      << " but is not of one of the allowed values:-\n        " << allowed << "\n";
        text.clear();
    }
    versionName = text;
    version = readUInt(params, ("version." + text).c_str(), 0);
}

template <class PortType>
void Cache::renamePorts(const kq::Params& params, const std::string& base, bool isSlave, int32_t count)
{
    if (count < 0) {
        renamePort<PortType>(params, base, *findPort(base), isSlave);
        return;
    }
    const std::string prefix = isSlave ? "slave  port<> " : "master port<> ";
    for (int32_t i = 0; i < count; ++i) {
        std::string element = base + "[" + std::to_string(i) + "]";
        if (renamedTo(params, element) == element) {
            if (i == 0)
                declarations += prefix + base + "[" + std::to_string(count) + "];\n";
            return;
        }
        renamePort<PortType>(params, element, *findPort(base, i), isSlave);
    }
}

template <class PortType>
void Cache::renamePort(const kq::Params& params, const std::string& element, kq::Port& original, bool isSlave)
{
    const std::string prefix = isSlave ? "slave  port<> " : "master port<> ";
    const std::string alias = renamedTo(params, element);
    if (alias == element) {
        declarations += prefix + element + ";\n";
        return;
    }
    aliases.emplace_back(new PortType);
    kq::Port* port = aliases.back().get();
    // The alias's own name, an array element or not, is published as it stands.
    size_t open = alias.find('[');
    if (open != std::string::npos && alias.back() == ']')
        publishPeerPort(alias.substr(0, open), elementIndex(element, alias, open), port);
    else
        publishPeerPort(alias, port);
    declarations += prefix + alias + "; // (was " + element + ")\n";
    if (isSlave)
        port->connectTo(original);
    else
        original.connectTo(*port);
}

void Cache::updateTraceability()
{
    bool dbgen = debugEnables[0];
    bool spiden = debugEnables[1];
    bool spniden = debugEnables[2];
    bool niden = debugEnables[3];
    secureEventsCounted = (spiden && dbgen) || (spniden && (dbgen || niden));
    nonSecureEventsCounted = dbgen || niden;
    debugEnablesTrace.fire(dbgen, spiden, spniden, niden, nonSecureEventsCounted, secureEventsCounted);
}

void Cache::setDebugEnable(uint32_t input, kq::Signal::State state)
{
    debugEnables[input] = state == kq::Signal::Asserted;
    updateTraceability();
}

void Cache::setChannelEnables(uint32_t port, uint32_t value)
{
    if (acchannelensDriven[port] && value == acchannelensWanted[port])
        return;
    acchannelensDriven[port] = true;
    acchannelensWanted[port] = value;
    uint32_t counted = countedChannels(port, value);
    bool changes = counted != channelEnables(port);
    if (firstTransaction) {
        if (changes)
            configurationPinsTrace.fire(port, value, true);
        return;
    }
    if (changes)
        configurationPinsTrace.fire(port, value, false);
    uint32_t bit = 1u << port;
    applySnoopEnables((dvmChannels & ~bit) | ((counted & 1) != 0 ? bit : 0),
                      (snoopChannels & ~bit) | ((counted & 2) != 0 ? bit : 0), snoopEnables,
                      outstanding_snoop_tracker::change_pending_state_machine_t::AcChannelSx);
    if (forceOnFromStart)
        forceOnForPort(port, force_on_from_start_trace_t::acchannelensx_changed_when_upstream_reset_state_unknown,
                       force_on_from_start_trace_t::acchannelensx_changed_when_upstream_reset_state_known);
    engine().deferredActions().run_all();
}

void Cache::applySnoopEnables(uint32_t dvmChannelInput, uint32_t snoopChannelInput, uint32_t requested,
                              uint32_t reason)
{
    dvmChannels = dvmChannelInput & (fullAce | aceLite);
    snoopChannels = snoopChannelInput & fullAce;
    uint32_t before = snoopEnables;
    snoopEnables = snoopOverride ? 0 : requested & fullAce & snoopChannels;
    warnChannelsWithoutSnoopChannel();
    uint32_t connected = snoopCapablePorts();
    tracker.enablesChanged(before & connected, snoopEnables & connected, reason);
    if (enableWhileInResetTrace.wantsEvents()) {
        uint32_t enabled = snoopEnables & ~before;
        for (uint32_t port = 0; port < kPinnedPorts; ++port) {
            if ((enabled >> port & 1) && knownInReset(port))
                enableWhileInResetTrace.fire(port, false);
        }
    }
    setDisabledPorts(~(snoopChannels & snoopEnables) & lowBits(upstreamPortCount()));
    // The DVM grants follow the new channels.
    for (uint32_t port = 0; port < 32 && (dvmPorts >> port) != 0; ++port)
        requestDvmEnable(port, isDvmEnabled(port), reason);
}

uint32_t Cache::countedChannels(uint32_t port, uint32_t value) const
{
    // A snoop channel claimed for an ACE-Lite port differs from the channels
    // it has; the enables keep only what the port's kind has.
    return ((fullAce | aceLite) >> port & 1) ? value : 0;
}

void Cache::sampleChannelPins()
{
    uint32_t dvmInput = 0;
    uint32_t snoopInput = 0;
    for (uint32_t port = 0; port < kPinnedPorts; ++port) {
        uint32_t counted = countedChannels(port, acchannelensWanted[port]);
        if (counted != channelEnables(port))
            configurationPinsTrace.fire(port, acchannelensWanted[port], false);
        dvmInput |= (counted & 1) << port;
        snoopInput |= (counted >> 1 & 1) << port;
    }
    applySnoopEnables(dvmInput, snoopInput, 0, outstanding_snoop_tracker::change_pending_state_machine_t::Reset);
}

void Cache::warnChannelsWithoutSnoopChannel()
{
    uint32_t fresh = (dvmChannels | snoopChannels) & ~(reportedWithoutSnoopChannel | snoopCapablePorts());
    reportedWithoutSnoopChannel |= fresh;
    for (uint32_t port = 0; port < kPinnedPorts; ++port) {
        if (fresh >> port & 1)
            channelWithoutSnoopChannelTrace.fire(channelEnables(port), port);
    }
}

void Cache::setConfigurationPin(uint32_t pin, uint32_t value)
{
    configuration_pin_record_t& record = configurationPins[pin];
    if (record.driven && record.lastDriven == value)
        return;
    record.lastDriven = value;
    record.driven = true;
    applyConfigurationPin(static_cast<configuration_pin_t>(pin), value);
    engine().deferredActions().run_all();
}

bool Cache::applyConfigurationPin(configuration_pin_t pin, uint32_t value)
{
    uint32_t id = kConfigurationPinId + pin;
    value &= lowBits(downstreamCount);
    uint32_t old = configurationPins[pin].applied;
    if (firstTransaction) {
        if (value != old)
            configurationPinsTrace.fire(id, value, true);
        return false;
    }
    static constexpr uint32_t kBarriers = 1u << ACE::MemoryBarrier | 1u << ACE::SynchronisationBarrier;
    if (pin == BufferableOverride) {
        engine().setAttributeClearMask(value);
    } else {
        uint32_t bits = pin == BroadcastCacheMain ? kMaintenanceOperations : kBarriers;
        // A clear bit keeps the operations from leaving through that port.
        for (uint32_t port = 0; port < downstreamCount && port < 32; ++port) {
            uint32_t mask = engine().terminatedOperations(port);
            bool suppressed = (value >> port & 1) == 0 || (pin == BarrierTerminate && barrierPass);
            engine().setTerminatedOperations(port, suppressed ? mask | bits : mask & ~bits);
        }
    }
    configurationPins[pin].applied = value;
    if (value != old)
        configurationPinsTrace.fire(id, value, false);
    return true;
}

void Cache::setResetState(uint32_t port, kq::Signal::State state)
{
    bool inReset = state == kq::Signal::Asserted;
    int32_t& known = resetStates[port];
    // Before the interconnect step the level is only remembered; the step
    // settles it.
    if (known == -2 || known == -3 || known == -4)
        known = inReset ? -3 : -4;
    else
        known = resetStateChanged(port, inReset, known);
    engine().deferredActions().run_all();
}

int32_t Cache::resetStateChanged(uint32_t port, bool inReset, int32_t old)
{
    if (old == -1 && firstTransaction)
        resetStateDrivenLateTrace.fire(port, inReset);
    int32_t level = inReset ? 1 : 0;
    if (level == old)
        return level;
    resetStateTrace.fire(port, inReset);
    if (sciManaged(port) || pv::CacheBase::inReset())
        return level;
    // Set first, so that enabling a port leaving reset is no enable in reset.
    resetStates[port] = level;
    if (forceOnFromStart)
        forceOn(port, !inReset, old, force_on_from_start_trace_t::reset_state_of_upstream_port_changed);
    if (inReset)
        noteUpstreamResetProblem(port);
    return level;
}

void Cache::noteUpstreamResetProblem(uint32_t port)
{
    // 4: snoops may be outstanding; 3: software has not acknowledged an
    // enable change; 2: snoops or DVM messages are still routed to it.
    uint64_t code = tracker.portStatus(port);
    if (code == 0 && (isSnoopEnabled(port) || isDvmEnabled(port)))
        code = 2;
    if (code == 0)
        return;
    // Once the change that caused them is over, the kept routes end, so
    // that the next access of any port sees the system in reset, and the
    // problems found meanwhile are reported together.
    kq_deferred_actions::deferred_actions_t& deferred = engine().deferredActions();
    deferred.defer<pv::CacheBase>(this, &Cache::revokeRoutingDecisions);
    if (swResetProblems.empty())
        deferred.defer(this, &Cache::reportSoftwareResetProblems);
    swResetProblems.push_back(code << 32 | port);
}

void Cache::reportSoftwareResetProblems()
{
    if (swResetProblems.empty())
        return;
    std::ostringstream text;
    text << "The upstream software-managed system went into reset from a state that is illegal\n"
         << "unless the slave is also reset.  However, the slave has not gone into reset\n"
         << "and started processing other transactions.\n"
         << "This could deadlock in the hardware as snoops/DVM messages could be\n"
         << "outstanding in the upstream system that would never get a reply.\n"
         << "The affected upstream system(s) are:-\n";
    for (auto problem = swResetProblems.rbegin(); problem != swResetProblems.rend(); ++problem) {
        text << "Upstream port " << (*problem & 0xFFFFFFFF) << "\n";
        switch (*problem >> 32) {
        case 2:
            text << "    Snoops and/or DVMs are still routed to this port.\n";
            break;
        case 3:
            text << "    Software should have acked the enable change before resetting\n"
                 << "    the upstream system by reading the Status Register change_pending\n"
                 << "    bit until it is zero.\n";
            break;
        case 4:
            text << "    There are outstanding snoops that may have gone to the upstream\n";
            break;
        default:
            break;
        }
    }
    swResetProblems.clear();
    swResetTrace.fire(text.str().c_str());
}

void Cache::settleResetStates()
{
    for (uint32_t port = 0; port < kPinnedPorts; ++port) {
        int32_t known = resetStates[port];
        resetStates[port] = known == -3 || known == -4 ? resetStateChanged(port, known == -3, known) : -1;
    }
}

uint32_t Cache::dvmForwardPorts(uint32_t port, const DVM::Message& message)
{
    // Invalidations count by their security (2: secure only); branch
    // predictor invalidations are always non-secure.
    int32_t security = -1;
    switch (message.type) {
    case DVM::Message::TLBInvalidateKind:
        security = static_cast<const DVM::TLBInvalidate&>(message).security;
        break;
    case DVM::Message::VirtualInstructionCacheInvalidateKind:
        security = static_cast<const DVM::VirtualInstructionCacheInvalidate&>(message).security;
        break;
    case DVM::Message::PhysicalInstructionCacheInvalidateKind:
        security = static_cast<const DVM::PhysicalInstructionCacheInvalidate&>(message).security;
        break;
    case DVM::Message::BranchPredictorInvalidateKind:
        security = 0;
        break;
    default:
        break;
    }
    if (security >= 0)
        countEvent(port, EventDvm, security != 2);
    return dvmEnables;
}

DVM::error_response_t Cache::handleMessage(uint32_t port, bool fromUpstream, DVM::Message* message,
                                           dvm_forward_t& forward)
{
    if (!inReset())
        return pv::CacheBase::handleMessage(port, fromUpstream, message, forward);
    if (fromUpstream)
        dvmForwardPorts(port, *message);
    forward = dvm_forward_t();
    return DVM::ResponseOK;
}

bool Cache::isChangePending(bool isDebug)
{
    return tracker.pollChangePending(isDebug);
}

cache::CounterThresholds* Cache::channelFor(uint32_t selection)
{
    uint32_t interface = (selection >> 5) & 0xF;
    if (interface >= 7)
        return &noEvents;
    switch (selection & 0x1F) {
    case 3: return &eventChannels[EventReadOnce][interface];
    case 4: return &eventChannels[EventReadShared][interface];
    case 5: return &eventChannels[EventCleanUnique][interface];
    case 6: return &eventChannels[EventClean][interface];
    case 7: return &eventChannels[EventDvm][interface];
    case 9: return &eventChannels[EventSnoopData][interface];
    default: return &noEvents;
    }
}

void Cache::countEvent(uint32_t port, event_index_t event, bool nonSecure)
{
    if (port < 7 && (nonSecure ? nonSecureEventsCounted : secureEventsCounted))
        eventChannels[event][port].countEvent();
}

void Cache::countRequest(uint32_t port, bool isRead, const pv::TransactionAttributes* attributes,
                         pv::AccessBase* access)
{
    pv::TransactionAttributes plain;
    const pv::TransactionAttributes& attrs = attributes ? *attributes : plain;
    // What the reset gate refuses is no request.
    if (!cacheActive(attrs.isNonSecure()) || inReset())
        return;
    ACE::ace_operation_t op = ACE::Default;
    if (access) {
        op = isRead ? pv::aceOperationClass(static_cast<const pv::AccessRead&>(*access), attrs)
                    : pv::aceOperationClass(static_cast<const pv::AccessWrite&>(*access), attrs);
    }
    uint32_t shareability = attrs.shareability();
    if (op == ACE::Default && isRead && (shareability == 1 || shareability == 2))
        op = ACE::ReadOnce;
    switch (op) {
    case ACE::ReadOnce:
        countEvent(port, EventReadOnce, attrs.isNonSecure());
        break;
    case ACE::ReadClean:
    case ACE::ReadShared:
    case ACE::ReadNotSharedDirty:
    case ACE::ReadUnique:
        countEvent(port, EventReadShared, attrs.isNonSecure());
        break;
    case ACE::CleanUnique:
    case ACE::MakeUnique:
        countEvent(port, EventCleanUnique, attrs.isNonSecure());
        break;
    case ACE::CleanShared:
    case ACE::CleanInvalid:
    case ACE::MakeInvalid:
        countEvent(port, EventClean, attrs.isNonSecure());
        break;
    default:
        break;
    }
}

bool Cache::requestSnoopEnable(uint32_t port, bool on, uint32_t reason)
{
    if (port >= 32)
        return !on;
    uint32_t bit = 1u << port;
    applySnoopEnables(dvmChannels, snoopChannels, on ? snoopEnables | bit : snoopEnables & ~bit, reason);
    return isSnoopEnabled(port) == on;
}

bool Cache::requestDvmEnable(uint32_t port, bool on, uint32_t reason)
{
    if (port >= 32)
        return !on;
    uint32_t bit = 1u << port;
    bool granted = on && (dvmCapablePorts() & bit) != 0;
    uint32_t before = dvmEnables;
    dvmEnables = granted ? before | bit : before & ~bit;
    if (dvmEnables == before)
        return granted == on;
    if (granted && knownInReset(port))
        enableWhileInResetTrace.fire(port, true);
    tracker.dvmEnablesChanged(port, reason);
    setDvmDisabledPorts(~dvmEnables & lowBits(upstreamPortCount()));
    return granted == on;
}

void Cache::setSnoopOverride(bool on)
{
    snoopOverride = on;
    applySnoopEnables(dvmChannels, snoopChannels, snoopEnables,
                      outstanding_snoop_tracker::change_pending_state_machine_t::ControlOverrideDisablesSnoops);
}

void Cache::setSciOverride(bool on)
{
    bool was = sciOverride;
    sciOverride = on;
    if (!was || on)
        return;
    // Handed back to the interface, each port takes what its link asks for.
    for (uint32_t port = 0; port < sciPorts.port_count(); ++port) {
        if (!sciManaged(port))
            continue;
        SystemCoherency::coherency_state_t link = sciPorts.link_state(port);
        SystemCoherency::sci_effect::effect_t onSnoops;
        SystemCoherency::sci_effect::effect_t onDvm;
        set_coherency_enables(port, link == SystemCoherency::coherency_connect ||
                                        link == SystemCoherency::coherency_enabled,
                              onSnoops, onDvm);
    }
}

void Cache::forceOnAtReset(force_on_from_start_trace_t::why_t whyUnknown, force_on_from_start_trace_t::why_t whyKnown)
{
    for (uint32_t port = 0; port < kPinnedPorts; ++port)
        forceOnForPort(port, whyUnknown, whyKnown);
}

void Cache::forceOnForPort(uint32_t port, force_on_from_start_trace_t::why_t whyUnknown,
                           force_on_from_start_trace_t::why_t whyKnown)
{
    if ((dvmPorts >> port & 1) == 0 || sciManaged(port))
        return;
    int32_t state = resetStates[port];
    bool unknown = state == -2 || state == -1;
    // A system known to be in reset, or recorded so before the first reset, stays off.
    forceOn(port, unknown || state == 0 || state == -4, state, unknown ? whyUnknown : whyKnown);
}

void Cache::forceOn(uint32_t port, bool enable, int32_t state, force_on_from_start_trace_t::why_t why)
{
    forceOnTrace.fire(static_cast<uint8_t>(port), enable, static_cast<uint32_t>(state), dvmChannels, snoopChannels,
                      why);
    uint32_t bit = 1u << port;
    requestDvmEnable(port, enable && (dvmChannels & bit) != 0,
                     outstanding_snoop_tracker::change_pending_state_machine_t::ForceOnFromStart);
    requestSnoopEnable(port, enable && (snoopChannels & bit) != 0,
                       outstanding_snoop_tracker::change_pending_state_machine_t::ForceOnFromStart);
}

void Cache::setErrorBits(uint32_t downstreamBits, uint32_t upstreamBits)
{
    bool was = (downstreamErrorBits | upstreamErrorBits) != 0;
    downstreamErrorBits = downstreamBits;
    upstreamErrorBits = upstreamBits;
    bool now = (downstreamErrorBits | upstreamErrorBits) != 0;
    if (was == now)
        return;
    errorirqTrace.fire(now);
    if (!errorirq.setValueConnector.isUnbound())
        engine().deferredActions().defer(this, &Cache::driveErrorIrq,
                                         now ? kq::Signal::Asserted : kq::Signal::Deasserted);
}

void Cache::impreciseAbort(uint64_t, uint32_t port, pv::Tx_Result)
{
    if (port < 32)
        setErrorBits(downstreamErrorBits | 1u << port, upstreamErrorBits);
}

void Cache::driveErrorIrq(kq::Signal::State level)
{
    errorirq.setValueConnector(level);
}

void Cache::overflowLineChanged(uint32_t counter, bool level)
{
    evntcntoverflowTrace.fire(static_cast<uint8_t>(counter), level);
    if (counter < overflowLineCount && !overflowLines[counter].setValueConnector.isUnbound())
        engine().deferredActions().defer(this, &Cache::driveOverflowLine, counter, level);
}

void Cache::driveOverflowLine(uint32_t counter, bool level)
{
    overflowLines[counter].setValueConnector(level ? kq::Signal::Asserted : kq::Signal::Deasserted);
}

void Cache::setPortFlag(uint32_t port, bool on)
{
    if (port < 32)
        portFlags = on ? portFlags | 1u << port : portFlags & ~(1u << port);
}

void Cache::resetInterconnectState()
{
    portFlags = 0;
    firstTransaction = false;
    examinedWithoutSnoopChannel = 0;
    reportedWithoutSnoopChannel = 0;
    reportedNonExistent = 0;
    snoopOverride = false;
    dvmOverride = false;
    sciOverride = false;
    barrierPass = false;
    secondFlagWord = 0;
    for (uint32_t pin = 0; pin < ConfigurationPinCount; ++pin) {
        const configuration_pin_record_t& record = configurationPins[pin];
        applyConfigurationPin(static_cast<configuration_pin_t>(pin), record.driven ? record.lastDriven : record.parameter);
    }
    tracker.resetChangeTracking();
    dvmReachable = dvmNeighbourPorts();
    sampleChannelPins();
    dvmEnables = 0;
    setDvmDisabledPorts(lowBits(upstreamPortCount()));
    if (forceOnFromStart)
        forceOnAtReset(force_on_from_start_trace_t::reset_of_interconnect_occurred_whilst_upstream_reset_state_unknown,
                       force_on_from_start_trace_t::reset_of_interconnect_occurred_whilst_upstream_reset_state_known);
    setErrorBits(0, 0);
    std::fill(std::begin(overrideCodes), std::end(overrideCodes), kNoOverride);
}

void Cache::connectSnoopChannels()
{
    setSnoopCapablePorts(boundSnoopPorts() & (fullAce | aceLite));
}

void Cache::interconnectHook()
{
    clearDecodeMemo();
    dropLines(true);
    connectSnoopChannels();
    resetComponent();
}

void Cache::reset(int)
{
    clearDecodeMemo();
    dropLines(true);
    // The reservations of the monitor used without modelled state outlive
    // the simulation's reset; only the reset input, or modelling switched
    // on, ends them.
    engine().clearExclusiveMonitor();
    rediscoverDvmArcs();
    // Routes kept under the registers' overrides and enables would outlive them.
    revokeRoutingDecisions();
    resetComponent();
    engine().deferredActions().run_all();
}

void Cache::resetComponent()
{
    engine().deferredActions().run_all();
    // The first reset drives "errorirq" low, whatever it was before.
    if (firstReset) {
        firstReset = false;
        downstreamErrorBits = ~0u;
        upstreamErrorBits = ~0u;
    }
    for (configuration_pin_record_t& record : configurationPins)
        record.driven = false;
    std::fill(std::begin(acchannelensDriven), std::end(acchannelensDriven), false);
    std::copy(std::begin(acchannelensParameter), std::end(acchannelensParameter), std::begin(acchannelensWanted));
    // The ports start without channels, so that each pin traces the
    // channels its value gives its port.
    dvmChannels = 0;
    snoopChannels = 0;
    std::copy(std::begin(debugEnableParameters), std::end(debugEnableParameters), std::begin(debugEnables));
    updateTraceability();
    resetInterconnectState();
    settleResetStates();
}

void Cache::resetAssertHook()
{
    swResetProblems.clear();
    resetInterconnectState();
    sciPorts.set_slave_reset(true);
}

void Cache::resetReleaseHook()
{
    clearDecodeMemo();
    sciPorts.set_slave_reset(false);
}

void Cache::noteTransaction()
{
    if (!firstTransaction) {
        firstTransaction = true;
        firstTransactionHook();
    }
    reportResetProblems();
}

void Cache::reportResetProblems()
{
    reportSoftwareResetProblems();
    if (sciBitmap != 0)
        sciPorts.report_reset_problems_if_any();
}

void Cache::print_origin_name(std::ostream& os)
{
    os << getHierarchicalName();
}

bool Cache::describe_origin(std::ostream& os)
{
    if (pv::CacheBase::inReset()) {
        os << "Is in reset.\n";
    } else if (sciOverride) {
        os << "Control Override Register has disabled use of System Coherency Interface.\n";
    }
    os << "Bitmap of ports with SCI interfaces: " << std::hex << sciBitmap << std::dec << "\n";
    return true;
}

void Cache::set_coherency_enables(uint32_t port, bool enabled, SystemCoherency::sci_effect::effect_t& onSnoops,
                                  SystemCoherency::sci_effect::effect_t& onDvm)
{
    using namespace SystemCoherency::sci_effect;
    using outstanding_snoop_tracker::change_pending_state_machine_t;
    if (!sciManaged(port)) {
        onSnoops = onDvm = sciOverride ? ignored_as_ControlOverrideRegister_disables_sci : ignored_as_not_managed_by_sci;
        return;
    }
    if ((snoopChannels >> port & 1) == 0) {
        onSnoops = ignored_as_acchannelen_disables_channel;
    } else if (snoopOverride) {
        onSnoops = ignored_as_ControlOverrideRegister_disables_snoops;
    } else {
        requestSnoopEnable(port, enabled, change_pending_state_machine_t::SystemCoherencyInterface);
        onSnoops = isSnoopEnabled(port) ? routed : not_routed;
    }
    if ((dvmChannels >> port & 1) == 0) {
        onDvm = ignored_as_acchannelen_disables_channel;
    } else if (dvmOverride) {
        onDvm = ignored_as_ControlOverrideRegister_disables_dvm;
    } else {
        requestDvmEnable(port, enabled, change_pending_state_machine_t::SystemCoherencyInterface);
        onDvm = isDvmEnabled(port) ? routed : not_routed;
    }
    // With no earlier snoops to wait for, the link completes at once.
    if (!tracker.isPortPending(port))
        sciPorts.try_complete_all_transitions();
}

void Cache::clearDecodeMemo()
{
    for (memo_entry_t& entry : memo)
        entry = memo_entry_t();
}

void Cache::reportNonExistentPort(uint32_t port)
{
    if (port < 32 && (reportedNonExistent >> port & 1))
        return;
    if (port < 32)
        reportedNonExistent |= 1u << port;
    std::ostream& os = errorStream();
    os << getHierarchicalName() << ": Transaction received on non-existent upstream port " << port
       << " but the configuration of the interconnect\n"
       << "means that this port should not exist:-\n"
       << "    bitmap of ACE ports          : ";
    kq::printBinary(os, fullAce, 32);
    os << "\n    bitmap of ACE-Lite+DVM ports : ";
    kq::printBinary(os, aceLite, 32);
    os << "\nThis transaction and all subsequent transactions on this port\n"
       << "will be aborted.\n";
}

void Cache::reportError(const std::string& text)
{
    engine().deferredActions().defer(this, &Cache::stopWithError, text);
}

void Cache::stopWithError(std::string text)
{
    message(getHierarchicalName() + ": " + text, kq::MessageFatal);
}

void Cache::describeTransaction(std::ostream& os, uint32_t port, bool isRead, uint64_t address, bool nonSecure)
{
    os << "    upstream_port_index   = " << port << "\n"
       << "    is_read_or_cmo        = " << (isRead ? 1 : 0) << "\n"
       << "    address               = ";
    kq::printHex64(os, address);
    os << "\n"
       << "    ns                    = " << (nonSecure ? 1 : 0) << "\n";
}

bool Cache::addressRepresentable(uint32_t port, bool isRead, uint64_t address, bool nonSecure)
{
    uint64_t page = address & ~uint64_t(0xFFF);
    if (addrWidth >= 64 || (page >> addrWidth) == 0)
        return true;
    std::ostringstream text;
    text << "Bad transaction received:-\n";
    describeTransaction(text, port, isRead, address, nonSecure);
    text << "However, the interconnect has been configured to have an address width of\n"
         << addrWidth << " bits and the input address is not representable in this bit width.\n"
         << "Have you set the parameter addr_width correctly for the interconnect?\n"
         << "Have you configured the software on the upstreams devices to only emit\n"
         << "small enough addresses?";
    reportError(text.str());
    return false;
}

pv::Tx_Result Cache::read(uint32_t port, pv::ReadTransaction transaction)
{
    noteTransaction();
    if (!portExists(port)) {
        reportNonExistentPort(port);
        return pv::Tx_Result::ABORT;
    }
    const pv::TransactionAttributes* attributes = transaction.getAttributes();
    pv::AccessBase* access = transaction.getAccess();
    // A far atomic goes to the engine's atomic handling, which dispatches no request.
    if (startsPiece(port, transaction.getAddress(), transaction.getAccessByteWidth(), access) &&
        !(access && access->farAtomic) &&
        !refusedWhole(attributes, access, transaction.getAddress(), transaction.getData()))
        countRequest(port, true, attributes, access);
    uint32_t snoopData = engine().statistics().upstream_snoop_data_count;
    pv::Tx_Result result = pv::CacheBase::read(port, transaction);
    countSnoopData(port, snoopData, attributes);
    return result;
}

pv::Tx_Result Cache::write(uint32_t port, pv::WriteTransaction transaction)
{
    noteTransaction();
    if (!portExists(port)) {
        reportNonExistentPort(port);
        return pv::Tx_Result::ABORT;
    }
    const pv::TransactionAttributes* attributes = transaction.getAttributes();
    if (startsPiece(port, transaction.getAddress(), transaction.getAccessByteWidth(), transaction.getAccess()) &&
        !refusedWhole(attributes, transaction.getAccess(), transaction.getAddress(), transaction.getData()))
        countRequest(port, false, attributes, transaction.getAccess());
    uint32_t snoopData = engine().statistics().upstream_snoop_data_count;
    pv::Tx_Result result = pv::CacheBase::write(port, transaction);
    countSnoopData(port, snoopData, attributes);
    return result;
}

bool Cache::startsPiece(uint32_t port, uint64_t address, uint32_t width, const pv::AccessBase* access)
{
    // The bus hands over one beat, or one part of a wide beat, at a time;
    // the engine's requests are the line-sized pieces of an access.
    const uint64_t line = address & ~uint64_t(engine().lineLength() - 1);
    uint64_t* previous = port < kPinnedPorts ? &pieceLines[port] : nullptr;
    const bool newLine = !previous || *previous != line;
    if (previous)
        *previous = line;
    const uint32_t beatBytes = access ? access->beatBytes() : 0;
    const bool firstOfAccess =
        !access || (access->beatsDone == 0 && (width >= beatBytes || (address & (beatBytes - 1)) < width));
    if (!firstOfAccess && !newLine)
        return false;
    snoopDataCounted = false;
    return true;
}

bool Cache::refusedWhole(const pv::TransactionAttributes* attributes, const pv::AccessBase* access, uint64_t address,
                         const uint8_t* data) const
{
    return attributes && attributes->isExclusive() && !attributes->isDebug() &&
           engine().crossesLine(access, address, data);
}

void Cache::countSnoopData(uint32_t port, uint32_t snoopDataBefore, const pv::TransactionAttributes* attributes)
{
    if (engine().statistics().upstream_snoop_data_count == snoopDataBefore || snoopDataCounted)
        return;
    countEvent(port, EventSnoopData, attributes && attributes->isNonSecure());
    snoopDataCounted = true;
}

uint32_t Cache::remap(uint32_t port, pv::RemapRequest& request)
{
    kq_deferred_actions::runPendingGuard reports(engine().deferredActions());
    noteTransaction();
    pv::TransactionAttributes& attributes = request.accessAttributes ? *request.accessAttributes : request.attributes;
    if (!portExists(port)) {
        // A debugger's look at a port that does not exist is no fault of
        // the system's configuration.
        if (!attributes.isDebug())
            reportNonExistentPort(port);
        return pv::RemapRequest::Abort;
    }
    const bool nonSecure = attributes.isNonSecure();
    if (!addressRepresentable(port, request.isRead, request.address, nonSecure))
        return pv::RemapRequest::Abort;
    checkPortWithoutSnoopChannel(port, attributes);
    uint32_t target = decode(port, request.isRead, request.address, nonSecure);
    if (target == kNoPort)
        return pv::RemapRequest::Abort;
    if (target >= downstreamCount) {
        std::ostringstream text;
        text << "Address decoder decoded:-\n";
        describeTransaction(text, port, request.isRead, request.address, nonSecure);
        text << "to downstream port " << target << ".\n"
             << "However, this port does not exist!\n"
             << "This transaction will be aborted.\n";
        reportError(text.str());
        return pv::RemapRequest::Abort;
    }
    uint32_t choice = pv::CacheBase::remap(port, request);
    // The engine serves the access as its port's override makes it, so that
    // the ports above are snooped for it.
    if (choice == 0)
        applyShareabilityOverride(port, attributes.flags);
    if (choice == 0 || choice == pv::RemapRequest::Abort || choice == pv::RemapRequest::ControllerEndPoint)
        return choice;
    if (!request.isRead && !request.writeObserver && engine().holdsReservations())
        request.writeObserver = &routedStores;
    return adjustForDownstream(port, choice - 1, attributes) ? pv::RemapRequest::ControllerEndPoint : choice;
}

pv::Tx_Result Cache::routed_store_observer_t::handle(pv::DownstreamRequest<pv::AccessWrite>& request)
{
    const pv::TransactionAttributes* attributes = request.attributes;
    owner.engine().storePassedEngine(request.address, request.access->totalBytes(),
                                     attributes && attributes->isNonSecure());
    return request.channel->callNext(request);
}

bool Cache::adjustForDownstream(uint32_t port, uint32_t target, pv::TransactionAttributes& attributes)
{
    const bool maintenance = attributes.has(pv::TransactionAttributes::CacheMaintenance);
    if (maintenance && (engine().terminatedOperations(target) & kMaintenanceOperations) == kMaintenanceOperations)
        return true;
    if (target < 32 && (configurationPinValue(BufferableOverride) >> target & 1) != 0)
        attributes.flags &= ~0x10u;
    applyShareabilityOverride(port, attributes.flags);
    // Below the interconnect a cacheable access is no longer shared.
    if (!maintenance && attributes.innerType() > 1)
        attributes.flags &= ~pv::TransactionAttributes::ShareabilityMask;
    return false;
}

void Cache::passingByEngine(uint32_t port, pv::RemapRequest& request)
{
    pv::TransactionAttributes& attributes = request.accessAttributes ? *request.accessAttributes : request.attributes;
    if (!unmodelledWriteBackAccess(attributes))
        return;
    bool snoopable = !upstream[port].aceSnoopRequest.isUnbound();
    bool exclusiveRead = attributes.isExclusive() && request.isRead;
    // A store matters to the monitor only while it holds a reservation, so
    // until then stores keep their direct access to memory; the first
    // reservation revokes the grants they took.
    bool reserved = reservationHeld();
    if (!request.isRead && !reserved)
        return;
    if ((!snoopable || attributes.shareability() != 0) && request.accessAttributes) {
        if (exclusiveRead && !reserved)
            revokeRoutingDecisions();
        exclusiveMonitor->attachSnooper(request);
    }
    // Their snoop channel hears of reservations the monitor ends.
    if (!globalMonitorRegisters && exclusiveRead && snoopable && port < 32)
        snoopForwardPorts |= 1u << port;
}

void Cache::setShareabilityOverrideCode(uint32_t port, uint32_t code)
{
    if (port >= kPinnedPorts)
        return;
    const bool changed = overrideCodes[port] != code;
    overrideCodes[port] = code;
    // The routes kept under the old override would keep its shareability.
    if (changed)
        revokeRoutingDecisions();
}

int32_t Cache::shareabilityOverride(uint32_t port) const
{
    const uint32_t code = shareabilityOverrideCode(port);
    if (code == kNoOverride)
        return -1;
    return code == kNonShareableOverride ? 0 : code == kOuterShareableOverride ? 2 : 3;
}

bool Cache::applyShareabilityOverride(uint32_t port, uint32_t& flags) const
{
    const int32_t domain = shareabilityOverride(port);
    if (domain < 0 || (flags & 0xF) <= 1)
        return false;
    const uint32_t wanted = static_cast<uint32_t>(domain);
    if ((flags & pv::TransactionAttributes::Exclusive) != 0 && wanted != 0)
        flags &= ~uint32_t(pv::TransactionAttributes::Exclusive);
    flags = (flags & ~uint32_t(pv::TransactionAttributes::ShareabilityMask)) | wanted << 8;
    return true;
}

uint32_t Cache::snoopShareability(int32_t requester, uint32_t shareability) const
{
    // A snoop for an access whose port overrides its shareability reaches
    // the whole system.
    return requester >= 0 && shareabilityOverrideCode(static_cast<uint32_t>(requester)) != kNoOverride ? 3
                                                                                                      : shareability;
}

bool Cache::isShared(uint32_t flags) const
{
    if ((flags & pv::TransactionAttributes::CacheMaintenance) != 0)
        return true;
    const bool cacheable = engine().innerAttributes() ? (flags & 0xC) != 0 : (flags & 0x20) != 0;
    const uint32_t shareability = flags >> 8 & 3;
    return cacheable && (shareability == 1 || shareability == 2) && (flags & 0xFF) != 0x33;
}

bool Cache::isSharedAfterOverride(uint32_t port, uint32_t flags) const
{
    applyShareabilityOverride(port, flags);
    return isShared(flags);
}

bool Cache::reservationHeld() const
{
    const pv::ExclusiveMonitor::Impl::MonitorSet& monitors = exclusiveMonitor->monitors;
    for (uint32_t i = 0; i < monitors.size(); ++i) {
        if (!monitors[i].isOpen)
            return true;
    }
    return false;
}

void Cache::checkPortWithoutSnoopChannel(uint32_t port, const pv::TransactionAttributes& attributes)
{
    uint32_t bit = port < 32 ? 1u << port : 0;
    bool snoopChannel = (fullAce & bit) && (channelEnables(port) & 2);
    if (!(dvmPorts & bit) || (aceLite & bit) || snoopChannel || (examinedWithoutSnoopChannel & bit))
        return;
    // Only the first transaction of the port is examined.
    examinedWithoutSnoopChannel |= bit;
    bool cacheable = attributes.innerType() > 1 && attributes.cachedAtSomeLevel();
    if (cacheable && attributes.shareability() != 0)
        sharedWithoutSnoopChannelTrace.fire(port);
}

uint32_t Cache::decodePage(uint32_t upstreamPort, bool isRead, uint64_t address, bool nonSecure)
{
    address &= 0x00FFFFFFFFFFFFFFull;
    if (upstreamPort >= memo.size())
        return decode(upstreamPort, isRead, address, nonSecure);
    memo_entry_t& entry = memo[upstreamPort];
    if ((address ^ entry.address) < 0x1000 && entry.nonSecure == nonSecure && entry.isRead == isRead &&
        entry.port >= 0)
        return static_cast<uint32_t>(entry.port);
    const uint32_t port = decode(upstreamPort, isRead, address, nonSecure);
    entry = memo_entry_t{address, static_cast<int16_t>(port), nonSecure, isRead};
    return port;
}

uint32_t Cache::decodeDownstream(int32_t requester, uint64_t address, bool isRead, bool nonSecure)
{
    // The engine's accesses for a port go where that port's routed accesses
    // go; those for no port follow port 0's decisions. The routing decisions
    // refused every page without a port: such a page cannot reach this point.
    const uint32_t upstreamPort = requester >= 0 && static_cast<uint32_t>(requester) < upstreamPortCount()
                                      ? static_cast<uint32_t>(requester)
                                      : 0;
    uint32_t port = decodePage(upstreamPort, isRead, address, nonSecure);
    return port < downstreamCount ? port : 0;
}

pv::Tx_Result Cache::registerFileAccess(bool isDebug, bool isRead, uint64_t address, uint8_t* data, uint32_t bytes,
                                        const pv::TransactionAttributes* attributes, const pv::AccessBase* access)
{
    // Register accesses never fail, so the bus hands over every beat.
    if (access && access == registerAccessInProgress && registerBytesPending != 0) {
        registerBytesPending -= std::min<uint64_t>(registerBytesPending, bytes);
        return pv::Tx_Result::OK;
    }
    noteTransaction();
    const bool nonSecure = attributes && attributes->isNonSecure();
    uint32_t width = bytes;
    uint32_t beats = 1;
    if (access && data && access->beatsDone == 0 && data == access->data) {
        width = access->beatBytes();
        beats = access->beats;
        registerAccessInProgress = access;
        registerBytesPending = access->totalBytes() - bytes;
    }
    const uint32_t total = width * beats;
    if (isRead)
        registerFileRead(isDebug, nonSecure, address, data, total);
    else
        registerFileWrite(isDebug, nonSecure, address, data, total);
    registerAccessTrace.fire(isDebug, isRead, nonSecure, address, static_cast<uint8_t>(width),
                             static_cast<uint16_t>(beats), true,
                             kq::size_and_pointer<4096>{static_cast<int32_t>(total), data});
    engine().deferredActions().run_all();
    return pv::Tx_Result::OK;
}

pv::Tx_Result Cache::registerRead(pv::ReadTransaction transaction)
{
    return registerFileAccess(false, true, transaction.getAddress(), transaction.getData(),
                              transaction.getAccessByteWidth(), transaction.getAttributes(), transaction.getAccess());
}

pv::Tx_Result Cache::registerWrite(pv::WriteTransaction transaction)
{
    return registerFileAccess(false, false, transaction.getAddress(), const_cast<uint8_t*>(transaction.getData()),
                              transaction.getAccessByteWidth(), transaction.getAttributes(), transaction.getAccess());
}

pv::Tx_Result Cache::registerDebugRead(pv::ReadTransaction transaction)
{
    return registerFileAccess(true, true, transaction.getAddress(), transaction.getData(),
                              transaction.getAccessByteWidth(), transaction.getAttributes(), transaction.getAccess());
}

pv::Tx_Result Cache::registerDebugWrite(pv::WriteTransaction transaction)
{
    return registerFileAccess(true, false, transaction.getAddress(), const_cast<uint8_t*>(transaction.getData()),
                              transaction.getAccessByteWidth(), transaction.getAttributes(), transaction.getAccess());
}

} // namespace WQICommonInterconnect
