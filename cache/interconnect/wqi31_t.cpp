#include "cache/interconnect/wqi31_t.h"

#include "Framework/Core/Components/ComponentFactory.h"
#include "Framework/Core/Support/BuiltinParameterTables.h"
#include "Framework/Core/Support/EnvironmentVariables.h"

#include <cstdio>
#include <initializer_list>
#include <iostream>
#include <mutex>

WQI31_AddressDecoderProtocolPort::WQI31_AddressDecoderProtocolPort()
{
    addBehaviour("configuration", &configuration);
    addBehaviour("decode_by_4KiB_addr", &decode_by_4KiB_addr);
    addBehaviour("reset", &reset);
    addBehaviour("get_squash_record", &get_squash_record);
}

namespace WQICommonInterconnect {

namespace {

using outstanding_snoop_tracker::change_pending_state_machine_t;

constexpr uint32_t kUpstreamPorts = 7;
constexpr uint32_t kFirstPartNumber = 0x4A1;
constexpr uint32_t kIdentityCode = 0x1D;
constexpr uint32_t kIdentityContinuation = 0;

uint32_t readUInt(const kq::Params& params, const std::string& name, uint32_t fallback)
{
    uint32_t value = fallback;
    return params[name].getUInt32(value) ? value : fallback;
}

uint32_t lowMask(uint32_t count)
{
    return count >= 32 ? ~0u : (1u << count) - 1;
}

// Ports 0 up to the highest port of the mask; a port missing below it still
// counts.
uint32_t portsUpToHighest(uint32_t mask)
{
    uint32_t count = 0;
    for (; mask != 0; mask >>= 1)
        ++count;
    return count;
}

} // namespace

void buildWQI31ParameterSet(kq::Params& set)
{
    set["interconnect_name"].assign("WQI31");
    set["interconnect_description"].assign("This is a cache coherent interconnect.");
    for (uint32_t i = 0; i < kUpstreamPorts; ++i)
        set["rename.upstream[" + std::to_string(i) + "]"].assign("pvbus_s[" + std::to_string(i) + "]");
    set["number_of_upstream_ports_to_expose"].setUInt(kUpstreamPorts);
    for (uint32_t i = 0; i < 6; ++i)
        set["rename.downstream[" + std::to_string(i) + "]"].assign("pvbus_m[" + std::to_string(i) + "]");
    set["rename.errorirq"].assign("errirq");
    set["number_of_downstream_ports"].setUInt(6);
    set["bitmap_of_full_ace_upstream_ports"].setUInt(96);
    set["bitmap_of_ace_lite_upstream_ports"].setUInt(31);
    set["has_num_ace_ports"].assign("1");
    set["has_num_ace_lite_ports"].assign("1");
    set["bitmap_of_dvm_upstream_ports"].setUInt(127);
    set["has_acchannelensx"].assign("1");
    set["has_broadcastcachemain"].assign("0");
    set["has_barrierterminate"].assign("0");
    set["has_bufferableoverride"].assign("0");
    set["broadcastcachemain"].assign("0");
    set["barrierterminate"].setUInt(63);
    set["bufferableoverride"].assign("0");
    set["register_port_name"].assign("pvbus_register_file_s");
    set["register_port_size"].setUInt(0x100000);
    set["has_cache_line_length_in_bytes"].assign("0");
    set["cache_line_length_in_bytes"].setUInt(64);
    set["allowed_version_strings"].assign("r0p0, r0p2, r1p0");
    set["default_version"].assign("r1p0");
    set["version.r0p0"].setUInt(0);
    set["version.r0p2"].setUInt(1);
    set["version.r1p0"].setUInt(2);
    set["has_evntcntoverflow"].assign("1");
    set["number_of_evntcntoverflow"].setUInt(8);
    set["__wqi3x_max_number_of_ace_ports"].setUInt(4);
    set["has_qos_threshold_upper"].assign("1");
    set["addr_width_min"].setUInt(32);
    set["addr_width_max"].setUInt(48);
}

void buildWQI35ParameterSet(kq::Params& set)
{
    buildWQI31ParameterSet(set);
    set["interconnect_name"].assign("WQI35");
    set["rename.downstream[6]"].assign("pvbus_m[6]");
    set["number_of_downstream_ports"].setUInt(7);
    set["barrierterminate"].setUInt(127);
    set["allowed_version_strings"].assign("r0p0, r1p0");
    set["version.r0p0"].setUInt(10);
    set["version.r1p0"].setUInt(11);
    set["__wqi3x_max_number_of_ace_ports"].setUInt(6);
    set["has_siX_qos_bw_regulator"].assign("1");
    set["has_sci_ports"].assign("1");
    set["has_si_system_coherency_interface"].assign("1");
}

int32_t registerAccessDenial(bool nonSecure, uint32_t offset, bool secureAccessBit0, bool monitorGroupPermitted)
{
    constexpr int32_t kAllowed = -1;
    constexpr int32_t kDenied = wqi31_t::ignored_due_to_security;
    if (!nonSecure)
        return kAllowed;
    if (offset == 0x0 || offset == 0x8)
        return kDenied;
    if (secureAccessBit0)
        return kAllowed;
    const bool monitor = offset == 0x100 || offset == 0x104 || (offset >= 0x10000 && offset <= 0x90118);
    const bool identity = offset >= 0xFD0 && offset <= 0xFFC;
    return (monitor || identity) && monitorGroupPermitted ? kAllowed : kDenied;
}

std::string registerNameOfOffset(uint32_t offset)
{
    switch (offset) {
    case 0x0: return "Control_Override_Register";
    case 0x8: return "Secure_Access_Register";
    case 0xC: return "Status_Register";
    case 0x10: return "Imprecise_Error_Register";
    case 0x14: return "QoS_Threshold_Register";
    case 0x100: return "Performance_Monitor_Control_Register";
    case 0x104: return "Interface_Monitor_Control_Register";
    default: break;
    }
    if (offset >= 0xFD0 && offset <= 0xFDC && offset % 4 == 0)
        return "Peripheral_ID" + std::to_string(4 + (offset - 0xFD0) / 4);
    if (offset >= 0xFE0 && offset <= 0xFEC && offset % 4 == 0)
        return "Peripheral_ID" + std::to_string((offset - 0xFE0) / 4);
    if (offset >= 0xFF0 && offset <= 0xFFC && offset % 4 == 0)
        return "Component_ID" + std::to_string((offset - 0xFF0) / 4);
    uint32_t block = offset / 0x1000;
    if (block >= 1 && block <= kUpstreamPorts) {
        std::string n = std::to_string(block - 1);
        switch (offset % 0x1000) {
        case 0x0: return "Snoop_Control_Register_SI" + n;
        case 0x4: return "Shareability_Override_Register_SI" + n;
        case 0x100: return "Read_Channel_QoS_Value_Override_Register_SI" + n;
        case 0x104: return "Write_Channel_QoS_Value_Override_Register_SI" + n;
        case 0x110: return "Max_OT_Register_SI" + n;
        default: return "<unknown>";
        }
    }
    uint32_t counter = offset / 0x10000;
    if (counter >= 1 && counter <= 8 && offset % 0x10000 < 0x10 && offset % 4 == 0) {
        static const char* const names[] = {"Event_Select_Register_Counter_", "Event_Count_Register_Counter_",
                                            "Count_Control_Register_Counter_",
                                            "Overflow_Flag_Status_Register_Counter_"};
        return names[(offset % 0x10000) / 4] + std::to_string(counter - 1);
    }
    if (offset >= 0x90000 && offset <= 0x90018 && offset % 4 == 0)
        return "Interface_Monitor_Register_SI" + std::to_string((offset - 0x90000) / 4);
    if (offset >= 0x90100 && offset <= 0x90118 && offset % 4 == 0)
        return "Interface_Monitor_Register_MI" + std::to_string((offset - 0x90100) / 4);
    return "<unknown>";
}

// Cuts a register access into words and hands each to the model.
class wqi31_t::splitter_t : public register_file_splitter::register_file_splitter_t
{
public:
    explicit splitter_t(wqi31_t& model) : model(model) {}

protected:
    bool accept_word(bool isDebug, bool nonSecure, uint64_t wordOffset) override
    {
        uint32_t offset = static_cast<uint32_t>(wordOffset);
        if (model.isAccessAllowed(isDebug, nonSecure, offset))
            return true;
        model.ignore(isDebug, is_read, nonSecure, offset, ignored_due_to_security);
        return false;
    }
    void word_failed(bool, bool, bool, uint64_t, uint32_t) override {}
    void word_accessed(bool, bool, bool, uint64_t, uint32_t) override {}
    uint32_t read_word(bool isDebug, bool nonSecure, uint64_t wordOffset) override
    {
        uint32_t discarded = kNoReason;
        return model.readRegister(isDebug, nonSecure, static_cast<uint32_t>(wordOffset), discarded);
    }

private:
    wqi31_t& model;
};

wqi31_t::wqi31_t(const std::string& name, scx::SimulationContext* context, const kq::Params& params)
    : Cache(name, context, params)
{
    publishPeerPort("address_decoder", &decoderPort);
    allowedRegisterAccessTrace.describe();
    ignoredRegisterAccessTrace.describe();
    pmuOverflowTrace.describe();
    pmuProgrammedTrace.describe();
    oddProgrammingTrace.describe();
    for (kq::EventSourceBase* source :
         std::initializer_list<kq::EventSourceBase*>{&allowedRegisterAccessTrace, &ignoredRegisterAccessTrace,
                                                     &pmuOverflowTrace, &pmuProgrammedTrace, &oddProgrammingTrace})
        debugView().getComponentTrace().addTraceSource(source);
    sciManagedPortTrace.describe();
    if (sciPortBitmap() != 0)
        debugView().getComponentTrace().addTraceSource(&sciManagedPortTrace);
    for (uint32_t id = 0; id < kCounters; ++id)
        counters[id].attach(this, id, globalChannel());
    qosThresholdUpper = readUInt(params, "qos_threshold_upper", 12);
    for (uint32_t i = 0; i < kUpstreamPorts; ++i) {
        bool regulator = false;
        qosRegulator[i] = params["si" + std::to_string(i) + "_qos_bw_regulator"].getBool(regulator) && regulator;
    }
    resetInterconnectState();
    buildRegisterDescriptions();
    debugView().addRegisterFile(descriptions, this);
}

wqi31_t::~wqi31_t() = default;

void wqi31_t::buildRegisterDescriptions()
{
    auto group = [this](const std::string& name) {
        pv::CacheBase_QEDI::register_description_t record;
        record.name = name;
        descriptions.push_back(record);
    };
    auto add = [this](uint32_t offset, uint8_t access, const std::string& text) {
        char address[16];
        std::snprintf(address, sizeof address, "0x%08x", offset);
        pv::CacheBase_QEDI::register_description_t record;
        record.offset = offset;
        record.name = registerNameOfOffset(offset);
        record.description = text + "\nRegister is at address: " + address + "\n";
        record.width = 4;
        record.access = access;
        descriptions.push_back(record);
    };
    const uint8_t readOnly = 1;
    const uint8_t readWrite = 3;
    group("Global register set");
    for (uint32_t offset : {0x0u, 0x8u})
        add(offset, readWrite, registerNameOfOffset(offset));
    add(0xC, readOnly, registerNameOfOffset(0xC));
    add(0x10, readWrite, registerNameOfOffset(0x10));
    if (hasQosThreshold())
        add(0x14, readWrite, registerNameOfOffset(0x14));
    for (uint32_t offset : {0x100u, 0x104u})
        add(offset, readWrite, registerNameOfOffset(offset));
    for (uint32_t offset = 0xFE0; offset <= 0xFEC; offset += 4)
        add(offset, readOnly, registerNameOfOffset(offset));
    for (uint32_t offset = 0xFD0; offset <= 0xFDC; offset += 4)
        add(offset, readOnly, registerNameOfOffset(offset));
    for (uint32_t offset = 0xFF0; offset <= 0xFFC; offset += 4)
        add(offset, readOnly, registerNameOfOffset(offset));
    for (uint32_t port = 0; port < kUpstreamPorts; ++port) {
        if (!portExists(port))
            continue;
        bool lite = (aceLitePorts() >> port & 1) != 0;
        uint32_t base = 0x1000 * (port + 1);
        group("Slave Interface Group " + std::to_string(port) + (lite ? " (ACE-Lite)" : " (ACE)"));
        add(base, readWrite, "Partially controls when snoops are sent to a particular slave interface.");
        if (lite)
            add(base + 0x4, readWrite, "Controls if the shareability on the ACE-Lite port are changed.");
        for (uint32_t local : {0x100u, 0x104u, 0x110u})
            add(base + local, readWrite, "Has no effect in the model.");
    }
    for (uint32_t counter = 0; counter < kCounters; ++counter) {
        uint32_t base = 0x10000 * (counter + 1);
        group("Event Counter Group " + std::to_string(counter));
        add(base, readWrite,
            "The Event Select Register Counter allows you choose which event this counter will count.\n"
            "Bits [8:5] indicate the interface to monitor.\nBits [4:0] indicate the event to monitor.\n");
        add(base + 0x4, readWrite, "The Event Count Register Counter is the count value for the specified event.");
        add(base + 0x8, readWrite, "The Count Control Register controls this counter.\nBit [0] is the Counter Enable");
        add(base + 0xC, readWrite,
            "The Overflow Flag Status Register Counter indicates when an overflow occurred.\n"
            "Bit [0] indicates the counter overflowed and the corresponding interrupt pin is raised.\n"
            "To clear the bit then you must write 1 to this register.\n");
    }
}

bool wqi31_t::debugRegisterRead(uint32_t index, uint64_t& value)
{
    noteDebugRegisterAccess();
    const pv::CacheBase_QEDI::register_description_t& record = descriptions[index];
    if (record.width == 0 || record.access == 2)
        return false;
    uint32_t word = 0;
    registerFileRead(true, record.debugNonSecure != 0, record.offset, reinterpret_cast<uint8_t*>(&word), 4);
    value = word;
    return true;
}

bool wqi31_t::debugRegisterWrite(uint32_t index, uint64_t value)
{
    noteDebugRegisterAccess();
    const pv::CacheBase_QEDI::register_description_t& record = descriptions[index];
    if (record.width == 0 || record.access == 1)
        return false;
    uint32_t word = static_cast<uint32_t>(value);
    registerFileWrite(true, record.debugNonSecure != 0, record.offset, reinterpret_cast<uint8_t*>(&word), 4);
    engine().deferredActions().run_all();
    return true;
}

void wqi31_t::initHook()
{
    uint32_t limit = 0;
    switch (versionCode()) {
    case 0: limit = 44; break;
    case 1: case 2: case 10: case 11: limit = 48; break;
    default: break;
    }
    if (addressWidth() > limit)
        errorStream() << getHierarchicalName() << ": Bad value for parameter addr_width = " << addressWidth() << "\n"
                      << "For version " << versionText() << " of the interconnect then the maximum addr_width is "
                      << limit << "\n";
}

void wqi31_t::interconnectHook()
{
    Cache::interconnectHook();
    chooseDecoder();
}

void wqi31_t::resetAssertHook()
{
    chooseDecoder();
    Cache::resetAssertHook();
}

void wqi31_t::chooseDecoder()
{
    if (decoderChosen)
        return;
    decoderChosen = true;
    externalDecoder = !decoderPort.decode_by_4KiB_addr.isUnbound();
    engine().deferredActions().defer(this, &wqi31_t::configureDecoder);
    engine().deferredActions().defer(this, &wqi31_t::resetDecoder);
}

void wqi31_t::configureDecoder()
{
    if (externalDecoder && !decoderPort.configuration.isUnbound())
        decoderPort.configuration(WQI3x_AddressDecoderConfiguration{fullAcePorts(), aceLitePorts(), addressWidth()});
}

void wqi31_t::resetDecoder()
{
    if (externalDecoder && !decoderPort.reset.isUnbound())
        decoderPort.reset();
}

uint32_t wqi31_t::decode(uint32_t upstreamPort, bool isRead, uint64_t address, bool nonSecure)
{
    if (!externalDecoder)
        return 0;
    return decoderPort.decode_by_4KiB_addr(upstreamPort, isRead, address, nonSecure);
}

void wqi31_t::firstTransactionHook()
{
    if (!externalDecoder || decoderPort.get_squash_record.isUnbound())
        return;
    // Record j: the low address bits downstream port j keeps, then how many
    // bits above them it drops.
    for (uint32_t port = 0; port < downstreamCount; ++port) {
        uint32_t kept = 0;
        uint32_t removed = 0;
        decoderPort.get_squash_record(port, &kept, &removed);
        engine().setInterleave(port, static_cast<uint8_t>(kept), static_cast<uint8_t>(removed));
    }
}

void wqi31_t::resetInterconnectState()
{
    if (decoderChosen)
        engine().deferredActions().defer(this, &wqi31_t::resetDecoder);
    resetCounters();
    controlOverride = 0;
    secureAccess = 0;
    monitorControl = 0x4000;
    setGlobalEnable(false);
    interfaceMonitorControl = 0;
    for (uint32_t i = 0; i < kUpstreamPorts; ++i) {
        readQos[i] = 0;
        writeQos[i] = 0;
        maxOutstanding[i] = 0;
        shareabilityOverride[i] = 0;
    }
    qosThreshold = qosThresholdUpper | (qosThresholdUpper << 16);
    Cache::resetInterconnectState();
}

bool wqi31_t::isAccessAllowed(bool, bool nonSecure, uint32_t offset) const
{
    return registerAccessDenial(nonSecure, offset, (secureAccess & 1) != 0, (secureAccess & 2) == 0) < 0;
}

bool wqi31_t::hasQosThreshold() const
{
    switch (versionCode()) {
    case 1: case 2: case 10: case 11: return true;
    default: return false;
    }
}

void wqi31_t::ignore(bool isDebug, bool isRead, bool nonSecure, uint32_t offset, uint32_t reason)
{
    ignoredOffset = offset;
    ignoredReason = reason;
    ++ignored;
    ignoredRegisterAccessTrace.fire(isDebug, isRead, nonSecure, offset, static_cast<uint8_t>(reason));
}

void wqi31_t::allow(bool isDebug, bool isRead, bool nonSecure, uint32_t offset, uint32_t value)
{
    allowedRegisterAccessTrace.fire(isDebug, isRead, nonSecure, offset, value);
}

bool wqi31_t::counterRegister(uint32_t offset, uint32_t& id, uint32_t& local) const
{
    uint32_t block = offset / 0x10000;
    local = offset % 0x10000;
    if (block < 1 || block > kCounters || local >= 0x10)
        return false;
    id = block - 1;
    return true;
}

void wqi31_t::resetCounters()
{
    for (uint32_t id = 0; id < kCounters; ++id)
        counters[id].attach(this, id, globalChannel());
    globalEnable = false;
}

void wqi31_t::setGlobalEnable(bool on)
{
    if (on != globalEnable) {
        globalEnable = on;
        for (performance_monitor_counter_t& counter : counters) {
            if (counter.globalEnableCopy != on) {
                counter.globalEnableCopy = on;
                counter.setActive(counter.enable && on);
            }
        }
    }
    // Every write that leaves counting off says so for each enabled counter.
    for (uint32_t id = 0; id < kCounters; ++id) {
        if (counters[id].enable && !globalEnable)
            tracePmuProgrammed(id, 3);
    }
}

void wqi31_t::tracePmuProgrammed(uint32_t id, uint8_t why)
{
    performance_monitor_counter_t& counter = counters[id];
    counter.synchronise();
    pmuProgrammedTrace.fire(static_cast<uint8_t>(id), static_cast<uint16_t>(counter.eventSelection), counter.enable,
                            counter.count(), why);
}

void wqi31_t::overflowFlagChanged(uint32_t id, bool oldValue, bool newValue)
{
    pmuOverflowTrace.fire(static_cast<uint8_t>(id), static_cast<uint16_t>(counters[id].eventSelection), oldValue,
                          newValue);
    if (oldValue != newValue)
        overflowLineChanged(id, newValue);
}

void wqi31_t::enableChanged(uint32_t id)
{
    tracePmuProgrammed(id, 0);
}

void wqi31_t::countSet(uint32_t id)
{
    tracePmuProgrammed(id, 1);
}

void wqi31_t::eventSelectionSet(uint32_t id)
{
    tracePmuProgrammed(id, 2);
}

void wqi31_t::writeCounterRegister(uint32_t id, uint32_t local, uint32_t value)
{
    performance_monitor_counter_t& counter = counters[id];
    switch (local) {
    case 0x0:
        counter.eventSelection = value & 0x3FF;
        counter.selectChannel(channelFor(counter.eventSelection));
        break;
    case 0x4:
        counter.setCount(value);
        break;
    case 0x8:
        counter.enable = (value & 1) != 0;
        counter.setActive(counter.enable && counter.globalEnableCopy);
        if (counter.enable && !counter.globalEnableCopy)
            tracePmuProgrammed(id, 3);
        break;
    default:
        if (value & 1)
            counter.clearOverflow();
        break;
    }
}

bool wqi31_t::slaveInterfaceRegister(uint32_t offset, uint32_t& port, uint32_t& local) const
{
    uint32_t block = offset / 0x1000;
    if (block < 1 || block > kUpstreamPorts || !portExists(block - 1))
        return false;
    port = block - 1;
    local = offset % 0x1000;
    return local == 0x0 || local == 0x4 || local == 0x100 || local == 0x104 || local == 0x110;
}

uint32_t wqi31_t::partNumber() const
{
    return versionCode() >= 10 ? kFirstPartNumber + 1 : kFirstPartNumber;
}

uint32_t wqi31_t::revision() const
{
    switch (versionCode()) {
    case 1: return 2;
    case 2: case 11: return 3;
    default: return 0;
    }
}

uint32_t wqi31_t::readRegister(bool isDebug, bool, uint32_t offset, uint32_t& reason)
{
    switch (offset) {
    case 0x0:
        return (controlOverride & ~3u) | (isDvmOverridden() ? 2u : 0u) | (isSnoopOverridden() ? 1u : 0u);
    case 0x8:
        return secureAccess;
    case 0xC:
        return isChangePending(isDebug) ? 1 : 0;
    case 0x10: {
        // Both kinds of error bit show for n below the number of downstream
        // ports only.
        const uint32_t shown = lowMask(downstreamCount);
        return (downstreamErrors() & shown) | ((upstreamErrors() & shown & 0x7F) << 16);
    }
    case 0x14:
        if (hasQosThreshold())
            return qosThreshold;
        break;
    case 0x100:
        return monitorControl;
    case 0x104:
        return interfaceMonitorControl;
    case 0xFD0:
        return kIdentityContinuation | 0x80;
    case 0xFD4: case 0xFD8: case 0xFDC: case 0xFEC:
        return 0;
    case 0xFE0:
        return partNumber() & 0xFF;
    case 0xFE4:
        return ((partNumber() >> 8) & 0xF) | ((kIdentityCode & 0xF) << 4);
    case 0xFE8:
        return ((kIdentityCode >> 4) & 0x7) | 0x8 | (revision() << 4);
    case 0xFF0: return 0x0D;
    case 0xFF4: return 0xF0;
    case 0xFF8: return 0x05;
    case 0xFFC: return 0xB1;
    default:
        break;
    }
    uint32_t port = 0;
    uint32_t local = 0;
    if (slaveInterfaceRegister(offset, port, local)) {
        switch (local) {
        case 0x0:
            return (isSnoopEnabled(port) ? 1u : 0u) | (isDvmEnabled(port) ? 2u : 0u) |
                   (isSnoopCapable(port) ? 1u << 30 : 0u) | (isDvmCapable(port) ? 1u << 31 : 0u);
        case 0x4: return shareabilityOverride[port];
        case 0x100: return readQos[port];
        case 0x104: return writeQos[port];
        default: return maxOutstanding[port];
        }
    }
    uint32_t id = 0;
    if (counterRegister(offset, id, local)) {
        performance_monitor_counter_t& counter = counters[id];
        switch (local) {
        case 0x0: return counter.eventSelection;
        case 0x4: counter.synchronise(); return counter.count();
        case 0x8: return counter.enable ? 1 : 0;
        default: return counter.overflow() ? 1 : 0;
        }
    }
    if ((offset >= 0x90000 && offset <= 0x90018 && offset % 4 == 0 && portExists((offset - 0x90000) / 4)) ||
        (offset >= 0x90100 && offset <= 0x90118 && offset % 4 == 0 && (offset - 0x90100) / 4 < downstreamCount))
        return 0;
    reason = not_a_register;
    return 0;
}

void wqi31_t::writeRegister(bool isDebug, bool nonSecure, uint32_t offset, uint32_t value, uint32_t& reason)
{
    switch (offset) {
    case 0x0: {
        // A version the file does not know keeps no bit.
        uint32_t mask = 0;
        switch (versionCode()) {
        case 0: mask = 0x0000000F; break;
        case 1: case 10: mask = 0xC000000F; break;
        case 2: case 11: mask = 0xD000001F; break;
        default: break;
        }
        controlOverride = value & mask;
        setDvmOverride((value & 2) != 0);
        setSnoopOverride((value & 1) != 0);
        setSciOverride((value >> 31) != 0);
        for (uint32_t port = 0; port < upstreamPortCount() && port < 32; ++port) {
            if (isDvmOverridden())
                requestDvmEnable(port, false, change_pending_state_machine_t::ControlOverrideDisablesSnoops);
            if (isSnoopOverridden())
                requestSnoopEnable(port, false, change_pending_state_machine_t::ControlOverrideDisablesSnoops);
        }
        return;
    }
    case 0x8:
        secureAccess = value & 3;
        return;
    case 0xC:
        reason = read_only;
        return;
    case 0x10: {
        setErrorBits(downstreamErrors() & ~(value & lowMask(downstreamCount)),
                     upstreamErrors() & ~((value >> 16) & 0x7F));
        return;
    }
    case 0x14:
        if (versionCode() == 0)
            break;
        // Another version without the register drops the write unreported.
        if (hasQosThreshold())
            qosThreshold = value & 0x000F000F;
        return;
    case 0x100:
        monitorControl = (value & 0x11) | 0x4000;
        if (value & 2) {
            for (performance_monitor_counter_t& counter : counters)
                counter.setCount(0);
        }
        setGlobalEnable((value & 1) != 0);
        return;
    case 0x104:
        interfaceMonitorControl = value & 1;
        return;
    default:
        break;
    }
    uint32_t port = 0;
    uint32_t local = 0;
    if (slaveInterfaceRegister(offset, port, local)) {
        switch (local) {
        case 0x0: {
            if (sciManaged(port)) {
                sciManagedPortTrace.fire(port);
                return;
            }
            uint32_t capabilities = channelEnables(port);
            if (!requestDvmEnable(port, (value & 2) != 0, change_pending_state_machine_t::SnoopControlRegister))
                oddProgrammingTrace.fire(0, port, capabilities, dvmPortBitmap(), fullAcePorts(), snoopEnabledPorts());
            if (!requestSnoopEnable(port, (value & 1) != 0, change_pending_state_machine_t::SnoopControlRegister))
                oddProgrammingTrace.fire(1, port, capabilities, dvmPortBitmap(), fullAcePorts(), snoopEnabledPorts());
            return;
        }
        case 0x4: {
            static const uint32_t codes[4] = {kNoOverride, kNoOverride, kNonShareableOverride,
                                              kOuterShareableOverride};
            shareabilityOverride[port] = value & 3;
            if ((aceLitePorts() >> port & 1) != 0)
                setShareabilityOverrideCode(port, codes[value & 3]);
            return;
        }
        case 0x100:
            readQos[port] = value & (qosRegulator[port] ? 0x870F00FF : 0xF);
            return;
        case 0x104:
            writeQos[port] = value & (qosRegulator[port] ? 0x870F00FF : 0xF);
            return;
        default:
            maxOutstanding[port] = value & 0xFF;
            return;
        }
    }
    uint32_t id = 0;
    if (counterRegister(offset, id, local)) {
        writeCounterRegister(id, local, value);
        return;
    }
    bool monitorRegister =
        (offset >= 0x90000 && offset <= 0x90018 && offset % 4 == 0 && portExists((offset - 0x90000) / 4)) ||
        (offset >= 0x90100 && offset <= 0x90118 && offset % 4 == 0 && (offset - 0x90100) / 4 < downstreamCount);
    reason = monitorRegister ? read_only : not_a_register;
}

void wqi31_t::registerFileRead(bool isDebug, bool nonSecure, uint64_t address, uint8_t* data, uint32_t bytes)
{
    splitter_t splitter(*this);
    splitter.begin_access(true, isDebug, nonSecure, address, bytes, data);
    while (!splitter.done()) {
        uint32_t reason = kNoReason;
        uint32_t offset = static_cast<uint32_t>(splitter.word_offset());
        uint32_t value = readRegister(isDebug, nonSecure, offset, reason);
        if (reason != kNoReason)
            ignore(isDebug, true, nonSecure, offset, reason);
        else
            allow(isDebug, true, nonSecure, offset, value);
        splitter.store_read_value(value);
        splitter.next_word();
    }
}

void wqi31_t::registerFileWrite(bool isDebug, bool nonSecure, uint64_t address, uint8_t* data, uint32_t bytes)
{
    splitter_t splitter(*this);
    splitter.begin_access(false, isDebug, nonSecure, address, bytes, data);
    while (!splitter.done()) {
        uint32_t reason = kNoReason;
        uint32_t offset = static_cast<uint32_t>(splitter.word_offset());
        uint32_t value = splitter.value_to_write();
        // Every word the security rule lets through is reported before the
        // file takes it; one it refuses is reported again as ignored.
        allow(isDebug, false, nonSecure, offset, value);
        writeRegister(isDebug, nonSecure, offset, value, reason);
        if (reason != kNoReason)
            ignore(isDebug, false, nonSecure, offset, reason);
        splitter.next_word();
    }
}

void BasicInterconnectInfo::fill()
{
    describeAsPeripheral(text(set.valueOf("interconnect_name")), text(set.valueOf("interconnect_description")),
                         text(set.valueOf("interconnect_name")));
    uint32_t maximumAce = readUInt(set, "__wqi3x_max_number_of_ace_ports", 4);
    if (has("has_num_ace_ports"))
        addIntParameter("num_ace_ports", 1, maximumAce, 2, false,
                        "The top num_ace_ports are ACE and support full coherency.");
    if (has("has_num_ace_lite_ports"))
        addIntParameter("num_ace_lite_ports", 1, 6, 5, false, "The bottom num_ace_lite_ports are ACE-Lite+DVM.");
    if (has("has_cache_line_length_in_bytes"))
        addIntParameter("cache_line_length_in_bytes", 8, 4095, 8, false, "Number of bytes in a cache line");
    addBoolParameter("cache_state_modelled", true, true, "Model the cache state.");
    const uint32_t downstreamMask = lowMask(readUInt(set, "number_of_downstream_ports", 0));
    const uint32_t upstreamMask = readUInt(set, "bitmap_of_full_ace_upstream_ports", 0xFFFFFFFF) |
                                  readUInt(set, "bitmap_of_ace_lite_upstream_ports", 0xFFFFFFFF);
    const uint32_t upstreamPorts = portsUpToHighest(upstreamMask);
    if (has("has_broadcastcachemain"))
        addIntParameter("broadcastcachemain", 0, downstreamMask, 0, false,
                        "For each downstream port a bit determines if broadcast cache maintenance operations\n"
                        "are forwarded down that port.");
    // The listing's default is 0; a pin whose parameter is absent still
    // takes both channels.
    if (has("has_acchannelensx"))
        addIntParameters(upstreamPorts, "acchannelens%u", 0, 3, 0, false,
                         "For upstream port %u determine if it is enabled or not w.r.t. snoop requests.");
    if (has("has_barrierterminate"))
        addIntParameter("barrierterminate", 0, downstreamMask, downstreamMask, false,
                        "For each downstream port, determine if barriers will be terminated at that port.");
    if (has("has_bufferableoverride"))
        addIntParameter("bufferableoverride", 0, downstreamMask, 0, false,
                        "For each downstream port, determine if all transactions will be marked as\n"
                        "non-bufferable as they exit.");
    if (has("has_dbgen_spiden_spniden_and_niden")) {
        addBoolParameter("dbgen", true, false, "Invasive debug enable.  If true, enables the counting of PMU events.");
        addBoolParameter("spiden", true, false,
                         "Secure invasive debug enable.  If both SPIDEN and DBGEN are high, enables the counting\n"
                         "of both Non-secure and Secure events.");
        addBoolParameter("spniden", true, false,
                         "Whether secure and non-secure events are allowed to be counted in the\n"
                         "performance monitor");
        addBoolParameter("niden", true, false,
                         "Whether non-secure events are allowed to be counted in the performance monitor");
    }
    addBoolParameter("force_on_from_start", false, false,
                     set["has_si_system_coherency_interface"].exists()
                         ? "The interconnect will normally start up with snooping/DVM disabled. The\n"
                           "parameter si_system_coherency_interface determines which connections are\n"
                           "managed by the System Coherency Interface (SCI). For connections that are\n"
                           "managed by SCI, then this parameter has no effect. For all other connections,\n"
                           "this parameter enables the upstream system of a port to be snooped if the\n"
                           "upstream is not in reset and if ACCHANNELENSx allows it. No software driver\n"
                           "for the interconnect is needed. Any non-SCI port that could go into reset must\n"
                           "have 'reset_state_of_upstream_port[]' reflect the reset state of that upstream\n"
                           "system. Otherwise, the upstream system may receive snoop/DVM messages whilst\n"
                           "in reset and may complain that it 'received a snoop request whilst it was in\n"
                           "reset'. Do not use if software is directly controlling the interconnect. This\n"
                           "option does not disavow the responsibility of the upstream system to clean any\n"
                           "shared dirty data from its caches before going into reset."
                         : "The interconnect will normally start up with snooping/DVM disabled. This\n"
                           "parameter enables the upstream system of a port to be snooped if the upstream\n"
                           "is not in reset and if ACCHANNELENSx allows it. No software driver for the\n"
                           "interconnect is needed. Any port that could go into reset must have\n"
                           "'reset_state_of_upstream_port[]' reflect the reset state of that upstream\n"
                           "system. Otherwise, the upstream system may receive snoop/DVM messages whilst\n"
                           "in reset and may complain that it 'received a snoop request whilst it was in\n"
                           "reset'. Do not use if software is directly controlling the interconnect. This\n"
                           "option does not disavow the responsibility of the upstream system to clean any\n"
                           "shared dirty data from its caches before going into reset.");
    addStringParameter("reentrancy_support", "env", false,
                       kq::reentrancySupportDescription().c_str());
    addIntParameter("number_of_phantom_entries", 1, 4096, 32, false,
                    "Number of phantom entries in the cache. Phantom entries are used by certain cache\n"
                    "operations to hold temporary data. Usually this should be left at the default value\n"
                    "which is safe for all systems containing up to 32 masters.");
    // Any text is taken: the component reports a version its set does not
    // allow and runs without one.
    if (set["allowed_version_strings"].exists())
        addStringParameter("version", "", false,
                           text("The version of the interconnect. Allowed versions are:-\n    " +
                                set.valueOf("allowed_version_strings")));
    if (has("has_qos_threshold_upper", false))
        addIntParameter("qos_threshold_upper", 0, 15, 12, false, "Reset value for the QoS threshold register.");
    if (has("has_siX_qos_bw_regulator", false))
        addBoolParameters(upstreamPorts, "si%u_qos_bw_regulator", false, false,
                          "For upstream port %u determine if it has a BW regulator.  The effect of QoS is not "
                          "modelled and this parameter only alters some registers.");
    if (set["addr_width_min"].exists() || set["addr_width_max"].exists())
        addIntParameter("addr_width", readUInt(set, "addr_width_min", 32), readUInt(set, "addr_width_max", 44),
                        40, false, "The bit-width of the address that the WQI can accept.");
    if (set["has_si_system_coherency_interface"].exists())
        addIntParameter("si_system_coherency_interface", 0, upstreamMask, 0, false,
                        "This parameter tells the interconnect which upstream ports should be controlled by\n"
                        "the System Coherency Interface.\n"
                        "Each bit corresponds to an upstream port, bit 0 to upstream port 0, etc.\n"
                        "If the SCI port is connected but si_system_coherency_interface disable its use\n"
                        "then messages from the upstream will be ignored and software must manage the upstream\n"
                        "system's entrance and exit of the coherency domain.");
    addBoolParameter("enable_logger", false, false, "Enable PVBusLoggers for the downstream ports in the WQI model.");
}

bool BasicInterconnectInfo::has(const char* name, bool fallback) const
{
    bool value = fallback;
    return set[name].getBool(value) ? value : fallback;
}

const char* BasicInterconnectInfo::text(const std::string& value)
{
    texts.push_back(value);
    return texts.back().c_str();
}

namespace {

// The model's set with the caller's parameters added where the set has no
// entry of that name, and the port kinds worked out from the counts.
kq::Params mergedParameters(BasicInterconnectInfo& info, const kq::Params& params)
{
    kq::Params merged = info.parameterSet();
    for (const auto& entry : params) {
        if (!merged[entry.first].exists())
            merged[entry.first].assign(entry.second);
    }
    applyPortCounts(merged, params);
    return merged;
}

BasicInterconnectInfo& wqi31Info()
{
    static BasicInterconnectInfo info(&buildWQI31ParameterSet);
    return info;
}

BasicInterconnectInfo& wqi35Info()
{
    static BasicInterconnectInfo info(&buildWQI35ParameterSet);
    return info;
}

template <class Model>
class Factory : public kq::QNComponentFactory
{
public:
    using creator_t = Model* (*)(const std::string&, scx::SimulationContext*, const kq::Params&);

    Factory(BasicInterconnectInfo& info, creator_t create) : info(info), create(create)
    {
        appendParameterGroup(info.getParameterGroup(), "");
    }

    kq::ComponentBase* instantiate(const std::string& name, scx::SimulationContext* context,
                                   const kq::Params& params) override
    {
        Model* model = pv::CacheBase::instantiateOrRefuse(name, [&] { return create(name, context, params); });
        if (!model)
            return nullptr;
        std::string kesta;
        if (BKEnvironmentVariables::try_get_env("QUARN_MAKE_KESTA", kesta, true) &&
            kesta == info.parameterSet().valueOf("interconnect_name"))
            std::cout << info.dumpParameters() << model->portDeclarations() << std::endl;
        return model;
    }

private:
    BasicInterconnectInfo& info;
    creator_t create;
};

} // namespace

wqi31_t* createWqi31(const std::string& name, scx::SimulationContext* context, const kq::Params& params)
{
    return new wqi31_t(name, context, mergedParameters(wqi31Info(), params));
}

wqi35_t* createWqi35(const std::string& name, scx::SimulationContext* context, const kq::Params& params)
{
    return new wqi35_t(name, context, mergedParameters(wqi35Info(), params));
}

kq::ComponentFactory* WQI31_GetFactory()
{
    return new Factory<wqi31_t>(wqi31Info(), &createWqi31);
}

kq::ComponentFactory* WQI35_GetFactory()
{
    return new Factory<wqi35_t>(wqi35Info(), &createWqi35);
}

} // namespace WQICommonInterconnect
