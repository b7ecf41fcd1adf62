// The coherent interconnect as a cache component: a cache shell whose engine
// holds one set of one way, so that it keeps no lines of its own and routes
// every request to a downstream port, snooping the full-ACE upstream ports
// that software has enabled. Upstream ports are full-ACE or ACE-Lite by the
// instance's port counts; a port that is neither does not exist and its
// transactions are aborted. Software reaches the interconnect through its
// register port; the models (wqi31_t.h) give the register file and the
// address decoder.
#pragma once

#include "Framework/Core/Components/ValuePort.h"
#include "cache/coherency/OutstandingSnoopTracker.h"
#include "cache/coherency/SystemCoherency.h"
#include "cache/interconnect/InterconnectTraces.h"
#include "cache/interconnect/PerformanceMonitor.h"
#include "cache/shell/CacheBase.h"
#include "pv/BusSlave.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace WQICommonInterconnect {

struct my_cache_policies
{
    static constexpr bool selectsInnerMemoryType = false;
};

// Fills the model map's port-kind bitmaps from the instance's
// "num_ace_ports" and "num_ace_lite_ports", or its "error_msg" with every
// range problem found.
void applyPortCounts(kq::Params& model, const kq::Params& instance);

class Cache : public pv::CacheBase, public SystemCoherency::sci_slave_if
{
public:
    // The map is the model's parameter set merged with the instance's
    // parameters.
    Cache(const std::string& name, scx::SimulationContext* context, const kq::Params& params);
    ~Cache() override;

    uint32_t fullAcePorts() const { return fullAce; }
    uint32_t aceLitePorts() const { return aceLite; }
    uint32_t dvmPortBitmap() const { return dvmPorts; }
    uint32_t versionCode() const { return version; }
    const std::string& versionText() const { return versionName; }
    uint32_t addressWidth() const { return addrWidth; }
    // One declaration line per published port, renamed ones with their
    // original names.
    const std::string& portDeclarations() const { return declarations; }
    bool portExists(uint32_t port) const { return port < 32 && ((fullAce | aceLite) >> port & 1) != 0; }

    // Snoop and DVM enables of an upstream port, asked for with the reason
    // the tracker hears; the answer is whether the port's state now equals
    // the request. A refused request is not remembered.
    bool requestSnoopEnable(uint32_t port, bool on, uint32_t reason);
    bool requestDvmEnable(uint32_t port, bool on, uint32_t reason);
    bool isSnoopEnabled(uint32_t port) const { return port < 32 && (snoopEnabledPorts() >> port & 1) != 0; }
    bool isDvmEnabled(uint32_t port) const { return port < 32 && (dvmEnables >> port & 1) != 0; }
    // A port takes snoops or DVM messages only when its kind and its
    // "acchannelensx" channel pins (bit 1 snoop, bit 0 DVM) allow it, snoops
    // only when its master's snoop channel is connected, and DVM messages
    // only when a DVM node was found behind it at the last reset or its
    // snoop channel is connected.
    bool isSnoopCapable(uint32_t port) const
    {
        return !snoopOverride && port < 32 && ((snoopChannels & snoopCapablePorts()) >> port & 1) != 0;
    }
    uint32_t dvmCapablePorts() const
    {
        return dvmOverride ? 0 : dvmPorts & dvmChannels & (dvmReachable | snoopCapablePorts());
    }
    bool isDvmCapable(uint32_t port) const { return port < 32 && (dvmCapablePorts() >> port & 1) != 0; }
    // The port's channels as its ACCHANNELENS value: bit 1 snoop, bit 0 DVM.
    uint32_t channelEnables(uint32_t port) const
    {
        return port < 32 ? (snoopChannels >> port & 1) << 1 | (dvmChannels >> port & 1) : 0;
    }
    // The Control Override Register's switches: snoops off everywhere, DVM
    // messages off everywhere, and the system coherency interface off, so
    // that software manages every port's enables.
    void setSnoopOverride(bool on);
    bool isSnoopOverridden() const { return snoopOverride; }
    void setDvmOverride(bool on) { dvmOverride = on; }
    bool isDvmOverridden() const { return dvmOverride; }
    void setSciOverride(bool on);
    // The barrier-pass flag: while set, applying "barrierterminate" has
    // every downstream port terminate barriers, whatever the pin's value. A
    // second flag and a bitmap of one bit per port are only kept and read
    // back. A reset of the interconnect clears all three; no register
    // reaches them.
    void setBarrierPassFlag(bool on) { barrierPass = on; }
    bool barrierPassFlag() const { return barrierPass; }
    // Answers the word kept: all ones for true, 0 for false.
    uint32_t setSecondFlag(bool on) { return secondFlagWord = on ? ~0u : 0u; }
    bool secondFlag() const { return secondFlagWord != 0; }
    bool portFlag(uint32_t port) const { return port < 32 && (portFlags >> port & 1) != 0; }
    void setPortFlag(uint32_t port, bool on);
    // Bit p set: upstream port p has a system coherency interface.
    uint32_t sciPortBitmap() const { return sciBitmap; }
    bool sciManaged(uint32_t port) const { return !sciOverride && port < 32 && (sciBitmap >> port & 1) != 0; }
    SystemCoherency::system_coherency_slave_ports_t& sciSlavePorts() { return sciPorts; }

    // Imprecise errors, one bit per downstream and per upstream port; the
    // "errorirq" line is high while either is not zero.
    void setErrorBits(uint32_t downstreamBits, uint32_t upstreamBits);
    uint32_t downstreamErrors() const { return downstreamErrorBits; }
    uint32_t upstreamErrors() const { return upstreamErrorBits; }
    // A write the engine made for itself failed below, with nobody waiting
    // for its answer: an imprecise error of that downstream port.
    void impreciseAbort(uint64_t line, uint32_t port, pv::Tx_Result status) override;

    // The overflow flag of performance counter `counter` changed: traced,
    // and its line, when it has one that is connected, follows once the
    // current access leaves the component.
    void overflowLineChanged(uint32_t counter, bool level);

    // The status register's view: true while an enable change has not yet
    // been acknowledged; a non-debug poll may acknowledge it.
    bool isChangePending(bool isDebug);

    // The event channel of an Event_Select_Register value: bits [8:5] the
    // upstream interface, bits [4:0] the event.
    cache::CounterThresholds* channelFor(uint32_t selection);
    cache::CounterThresholds* globalChannel() { return &noEvents; }
    bool secureTraceable() const { return secureEventsCounted; }
    bool nonSecureTraceable() const { return nonSecureEventsCounted; }

    // What the register file's debug view does before each register access:
    // an access like any other, it may be the first transaction.
    void noteDebugRegisterAccess() { noteTransaction(); }

    // The configuration pins: sampled until the first transaction, after
    // which a change is only traced.
    enum configuration_pin_t : uint32_t
    {
        BroadcastCacheMain,
        BarrierTerminate,
        BufferableOverride,
        ConfigurationPinCount
    };
    static constexpr uint32_t kConfigurationPinId = 1000;
    uint32_t configurationPinValue(configuration_pin_t pin) const { return configurationPins[pin].applied; }
    bool firstTransactionSeen() const { return firstTransaction; }
    // What the interconnect knows of the reset state of the system behind an
    // upstream port: 1 in reset, 0 out of it, negative while unknown (-1 not
    // driven since the last component reset, -2 never driven, -3 and -4 in
    // and out of reset as driven before the first one, which applies them).
    int32_t upstreamResetState(uint32_t port) const { return port < kPinnedPorts ? resetStates[port] : -2; }

    debug_enables_trace_t debugEnablesTrace;
    errorirq_trace_t errorirqTrace;
    evntcntoverflow_trace_t evntcntoverflowTrace;
    imprecise_error_received_trace_t impreciseErrorReceivedTrace;
    register_access_trace_t registerAccessTrace;
    configuration_pins_trace_t configurationPinsTrace;
    sw_reset_problem_trace_t swResetTrace;
    shared_transaction_received_from_upstream_port_where_acchannelensx_is_disabled_trace_t sharedWithoutSnoopChannelTrace;
    acchannelensx_enables_an_upstream_port_with_no_snoop_channel_trace_t channelWithoutSnoopChannelTrace;
    reset_state_of_upstream_port_driven_after_first_transaction_seen_trace_t resetStateDrivenLateTrace;
    reset_state_of_upstream_port_trace_t resetStateTrace;
    reset_state_of_upstream_system_changed_whilst_a_snoop_change_is_pending_trace_t resetWhileChangePendingTrace;
    reset_state_of_upstream_is_in_reset_but_trying_to_enable_snoops_andor_dvm_trace_t enableWhileInResetTrace;
    force_on_from_start_trace_t forceOnTrace;

    pv::Tx_Result read(uint32_t port, pv::ReadTransaction transaction) override;
    pv::Tx_Result write(uint32_t port, pv::WriteTransaction transaction) override;
    uint32_t decodeDownstream(int32_t requester, uint64_t address, bool isRead, bool nonSecure) override;
    // The interconnect's checks of an upstream access (its port, its address
    // width, its decoded downstream port), then the shell's decision; an
    // access sent downstream is adjusted for its port.
    uint32_t remap(uint32_t port, pv::RemapRequest& request) override;
    // The control port's "reset": the engine drops what it holds, the DVM
    // arcs are found again, the kept routes end and the component resets;
    // the exclusive monitor used without modelled state keeps its
    // reservations.
    void reset(int level);
    // The interconnect's enables come from its registers, its pins and its
    // system coherency interface: these maintenance requests change nothing,
    // and it processes no DVM message itself.
    void enableUpstreamAcceptsSnoopRequests(uint32_t, bool) override {}
    void enableUpstreamAcceptsDVM(uint32_t, bool) override {}
    void enableLocalDVMMessageProcessing(bool) override {}
    // The interconnect keeps no data: a DVM message from above is counted
    // and goes on to the ports whose DVM messages software enabled.
    uint32_t dvmForwardPorts(uint32_t port, const DVM::Message& message) override;
    // Held in reset it still takes a message from above and counts it, but
    // passes it to nobody.
    DVM::error_response_t handleMessage(uint32_t port, bool fromUpstream, DVM::Message* message,
                                        dvm_forward_t& forward) override;

    // SystemCoherency::sci_slave_if
    void print_origin_name(std::ostream& os) override;
    bool describe_origin(std::ostream& os) override;
    void set_coherency_enables(uint32_t port, bool enabled, SystemCoherency::sci_effect::effect_t& onSnoops,
                               SystemCoherency::sci_effect::effect_t& onDvm) override;
    kq_deferred_actions::deferred_actions_t& get_deferred_actions() override { return engine().deferredActions(); }
    std::ostream& get_report_stream() override { return errorStream(); }

    // Shareability overrides of the upstream ports, set by the register
    // file: kNoOverride, kNonShareableOverride, kOuterShareableOverride, any
    // other code system shareable. They apply to cacheable accesses.
    static constexpr uint32_t kNoOverride = 128;
    static constexpr uint32_t kNonShareableOverride = 129;
    static constexpr uint32_t kOuterShareableOverride = 130;
    uint32_t shareabilityOverrideCode(uint32_t port) const
    {
        return port < kPinnedPorts ? overrideCodes[port] : kNoOverride;
    }
    void setShareabilityOverrideCode(uint32_t port, uint32_t code);
    // Applies the port's override to an attribute word; false when the port
    // has none or the access is not cacheable.
    bool applyShareabilityOverride(uint32_t port, uint32_t& flags) const;
    // Whether an access must be seen by the engine, which snoops for it: a
    // cacheable, inner or outer shareable access, or a maintenance
    // operation; the second form with the port's override applied first.
    bool isShared(uint32_t flags) const;
    bool isSharedAfterOverride(uint32_t port, uint32_t flags) const;
    uint32_t snoopShareability(int32_t requester, uint32_t shareability) const override;
    int32_t shareabilityOverride(uint32_t port) const override;

protected:
    // The downstream port of a 4 KiB page, or kNoPort: asked at every routing
    // decision of an upstream access and whenever the decode memo misses.
    virtual uint32_t decode(uint32_t upstreamPort, bool isRead, uint64_t address, bool nonSecure) = 0;
    // Reads and writes on the register port, cut into words by the model.
    virtual void registerFileRead(bool isDebug, bool nonSecure, uint64_t address, uint8_t* data,
                                  uint32_t bytes) = 0;
    virtual void registerFileWrite(bool isDebug, bool nonSecure, uint64_t address, uint8_t* data,
                                   uint32_t bytes) = 0;
    // The interconnect's own state back to its reset values.
    virtual void resetInterconnectState();
    // The first transaction since construction or the last reset of the
    // interconnect's state has arrived.
    virtual void firstTransactionHook() {}
    void interconnectHook() override;
    // The component reset of the interconnect step and of the control
    // port's "reset": pins undriven at their parameters, registers, enables
    // and overrides at their reset values, upstream reset states settled.
    void resetComponent();
    void resetAssertHook() override;
    void resetReleaseHook() override;
    uint32_t downstreamCount;

    bool servesAccess(uint32_t port, const pv::TransactionAttributes& attributes) override
    {
        return isSharedAfterOverride(port, attributes.flags);
    }
    uint32_t routePort(uint32_t port, uint64_t page, bool isRead, bool nonSecure) override
    {
        return decodePage(port, isRead, page, nonSecure);
    }
    // Without modelled state the interconnect's monitor decides the
    // exclusive accesses of write-back memory that pass by the engine.
    void passingByEngine(uint32_t port, pv::RemapRequest& request) override;

private:
    // Rewrites the attributes of an access routed to downstream port target;
    // true when the access ends at the interconnect instead.
    bool adjustForDownstream(uint32_t port, uint32_t target, pv::TransactionAttributes& attributes);
    // Watches the stores routed past the engine while its exclusive monitor
    // holds a reservation: each ends the reservations of its lines.
    class routed_store_observer_t : public pv::EndPointObserver<pv::AccessWrite>
    {
    public:
        explicit routed_store_observer_t(Cache& owner) : owner(owner) {}
        pv::Tx_Result handle(pv::DownstreamRequest<pv::AccessWrite>& request) override;

    private:
        Cache& owner;
    };
    routed_store_observer_t routedStores{*this};

    // The events a performance counter can select, in channel order.
    enum event_index_t : uint32_t
    {
        EventReadOnce,
        EventReadShared,
        EventCleanUnique,
        EventClean,
        EventDvm,
        EventSnoopData,
        EventKinds
    };
    // Enable changes complete once the snoops sent before them have; software
    // acknowledges them by polling the status register.
    // Drained changes also complete the transitions of the SCI links that
    // waited for them.
    class change_tracker_t : public outstanding_snoop_tracker::change_pending_state_machine_t
    {
    public:
        explicit change_tracker_t(SystemCoherency::system_coherency_slave_ports_t& links) : links(links) {}

    protected:
        void allChangesSynced() override { links.try_complete_all_transitions(); }

    private:
        SystemCoherency::system_coherency_slave_ports_t& links;
    };

    void countEvent(uint32_t port, event_index_t event, bool nonSecure);
    // Whether a call from the bus starts a line-sized piece of its access,
    // which counts as one request and may count one snoop that gave data.
    bool startsPiece(uint32_t port, uint64_t address, uint32_t width, const pv::AccessBase* access);
    // An exclusive access that crosses a line, which the engine refuses
    // before it dispatches any request.
    bool refusedWhole(const pv::TransactionAttributes* attributes, const pv::AccessBase* access, uint64_t address,
                      const uint8_t* data) const;
    void countSnoopData(uint32_t port, uint32_t snoopDataBefore, const pv::TransactionAttributes* attributes);
    void countRequest(uint32_t port, bool isRead, const pv::TransactionAttributes* attributes,
                      pv::AccessBase* access);
    static geometry_t geometryOf(const kq::Params& params);
    void chooseVersion(const kq::Params& params);
    template <class PortType>
    void renamePorts(const kq::Params& params, const std::string& base, bool isSlave, int32_t count);
    // One port, or one element of an array, under its "rename." name.
    template <class PortType>
    void renamePort(const kq::Params& params, const std::string& element, kq::Port& original, bool isSlave);
    // Takes the channel bitmaps and the snoop enables asked for, keeps what
    // the channels and the override grant, and lets the DVM enables follow.
    void applySnoopEnables(uint32_t dvmChannelInput, uint32_t snoopChannelInput, uint32_t requested,
                           uint32_t reason);
    // The ACCHANNELENS value as the port counts it (bit 1 snoop, bit 0 DVM):
    // the whole value for a port that exists, else 0.
    uint32_t countedChannels(uint32_t port, uint32_t value) const;
    // Takes the value each channel pin asks for, with no snoop enabled.
    void sampleChannelPins();
    // The ports whose masters take snoops, as the interconnect step finds
    // them connected: only they can be enabled for snoops.
    void connectSnoopChannels();
    // Warns once per port, until the next reset, of channels that enable a
    // port whose snoop channel is not connected.
    void warnChannelsWithoutSnoopChannel();
    // force_on_from_start: enables the ports whose upstream systems are not
    // known to be in reset, every DVM port or just one.
    void forceOnAtReset(force_on_from_start_trace_t::why_t whyUnknown, force_on_from_start_trace_t::why_t whyKnown);
    void forceOnForPort(uint32_t port, force_on_from_start_trace_t::why_t whyUnknown,
                        force_on_from_start_trace_t::why_t whyKnown);
    void forceOn(uint32_t port, bool enable, int32_t state, force_on_from_start_trace_t::why_t why);
    void reportNonExistentPort(uint32_t port);
    // Whether the exclusive monitor used while state is not modelled holds
    // any reservation.
    bool reservationHeld() const;
    // A configuration or routing error: ends the simulation with a fatal
    // message once the current request's deferred actions run.
    void reportError(const std::string& text);
    void stopWithError(std::string text);
    static void describeTransaction(std::ostream& os, uint32_t port, bool isRead, uint64_t address, bool nonSecure);
    // The downstream port of a page for one upstream port, through the
    // decode memo: each port remembers the page of its last decode, with its
    // security state and read flag, unless the decoder refused it.
    uint32_t decodePage(uint32_t upstreamPort, bool isRead, uint64_t address, bool nonSecure);
    // The engine's reset forgets every remembered page.
    void clearDecodeMemo();
    bool addressRepresentable(uint32_t port, bool isRead, uint64_t address, bool nonSecure);
    void checkPortWithoutSnoopChannel(uint32_t port, const pv::TransactionAttributes& attributes);
    // An access on the register port, taken whole at the call of its first
    // beat; the calls of its later beats find it done.
    pv::Tx_Result registerFileAccess(bool isDebug, bool isRead, uint64_t address, uint8_t* data, uint32_t bytes,
                                     const pv::TransactionAttributes* attributes, const pv::AccessBase* access);
    pv::Tx_Result registerRead(pv::ReadTransaction transaction);
    pv::Tx_Result registerWrite(pv::WriteTransaction transaction);
    pv::Tx_Result registerDebugRead(pv::ReadTransaction transaction);
    pv::Tx_Result registerDebugWrite(pv::WriteTransaction transaction);
    void driveErrorIrq(kq::Signal::State level);
    void driveOverflowLine(uint32_t counter, bool level);

    static constexpr uint32_t kPinnedPorts = 7;

    void setDebugEnable(uint32_t input, kq::Signal::State state);
    void setChannelEnables(uint32_t port, uint32_t value);
    void setConfigurationPin(uint32_t pin, uint32_t value);
    bool applyConfigurationPin(configuration_pin_t pin, uint32_t value);
    void setResetState(uint32_t port, kq::Signal::State state);
    int32_t resetStateChanged(uint32_t port, bool inReset, int32_t old);
    void settleResetStates();
    // An upstream system went into reset while coherent traffic may still
    // reach it: the kept routes end and it is reported, both once the
    // change is over.
    void noteUpstreamResetProblem(uint32_t port);
    void reportSoftwareResetProblems();
    bool knownInReset(uint32_t port) const { return port < kPinnedPorts && resetStates[port] == 1; }
    // Counts the first upstream transaction, after which pins are only
    // traced, and reports the reset problems.
    void noteTransaction();
    // Reports the upstream systems that went into reset while coherent
    // traffic could still reach them, and the reset problems of SCI links.
    void reportResetProblems();
    void updateTraceability();

    struct memo_entry_t
    {
        uint64_t address = 1;
        int16_t port = -1;
        bool nonSecure = false;
        bool isRead = false;
    };
    static constexpr uint32_t kNoPort = 0xFFFFFFFF;

    std::string versionName;
    uint32_t version = 0;
    uint32_t fullAce = 0;
    uint32_t aceLite = 0;
    uint32_t dvmPorts = 0;
    uint32_t addrWidth = 40;
    bool forceOnFromStart = false;
    bool globalMonitorRegisters = false;
    bool snoopOverride = false;
    bool dvmOverride = false;
    bool barrierPass = false;
    uint32_t secondFlagWord = 0;
    uint32_t portFlags = 0;
    // Ports with a DVM channel (full ACE or ACE-Lite) and with a snoop
    // channel (full ACE), as their ACCHANNELENS values say.
    uint32_t dvmChannels = 0;
    uint32_t snoopChannels = 0;
    // Ports behind which the last reset found a DVM node; every DVM port
    // until the first reset.
    uint32_t dvmReachable = 0;
    uint32_t snoopEnables = 0;
    uint32_t dvmEnables = 0;
    uint32_t reportedNonExistent = 0;
    uint32_t downstreamErrorBits = 0;
    uint32_t upstreamErrorBits = 0;
    // The first reset drives "errorirq" low, whatever it was.
    bool firstReset = true;
    std::string declarations;
    std::vector<memo_entry_t> memo;
    SystemCoherency::system_coherency_slave_ports_t sciPorts{nullptr, 0};
    uint32_t sciBitmap = 0;
    bool sciOverride = false;
    change_tracker_t tracker{sciPorts};
    cache::CounterThresholds eventChannels[EventKinds][7];
    cache::CounterThresholds noEvents;
    bool secureEventsCounted = true;
    bool nonSecureEventsCounted = true;
    bool snoopDataCounted = false;
    // The line start of each upstream port's last call from the bus.
    uint64_t pieceLines[kPinnedPorts] = {~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull};

    kq::Signal errorirq;
    // "number_of_evntcntoverflow" lines, one for each counter from 0.
    std::unique_ptr<kq::Signal[]> overflowLines;
    uint32_t overflowLineCount = 0;
    // dbgen, spiden, spniden and niden, in that order.
    kq::Signal debugEnablePins[4];
    bool debugEnables[4] = {true, true, true, true};
    // Their parameters, which a component reset brings back.
    bool debugEnableParameters[4] = {true, true, true, true};
    kq::ValuePort acchannelensPins[kPinnedPorts];
    uint32_t acchannelensParameter[kPinnedPorts] = {3, 3, 3, 3, 3, 3, 3};
    // The value each pin asks for: its parameter until it is driven. A reset
    // applies it; a component reset returns it to the parameter.
    uint32_t acchannelensWanted[kPinnedPorts] = {3, 3, 3, 3, 3, 3, 3};
    bool acchannelensDriven[kPinnedPorts] = {};
    uint32_t overrideCodes[kPinnedPorts] = {kNoOverride, kNoOverride, kNoOverride, kNoOverride,
                                            kNoOverride, kNoOverride, kNoOverride};
    struct configuration_pin_record_t
    {
        kq::ValuePort port;
        uint32_t parameter = 0;
        uint32_t lastDriven = 0;
        bool driven = false;
        uint32_t applied = 0;
    };
    configuration_pin_record_t configurationPins[ConfigurationPinCount];
    bool firstTransaction = false;
    kq::Signal resetStatePins[kPinnedPorts];
    int32_t resetStates[kPinnedPorts] = {-2, -2, -2, -2, -2, -2, -2};
    // Full-ACE ports without a snoop channel whose first transaction since
    // the last reset was examined.
    uint32_t examinedWithoutSnoopChannel = 0;
    // Ports whose channel pins were warned about since the last reset.
    uint32_t reportedWithoutSnoopChannel = 0;
    // Port in the low half, problem code in the high half, in the order seen.
    std::vector<uint64_t> swResetProblems;
    // The register access whose later beats are still to come, and their
    // bytes.
    const pv::AccessBase* registerAccessInProgress = nullptr;
    uint64_t registerBytesPending = 0;
    pv::Bus registerPort;
    pv::Device registerDevice;
    pv::BusSlave* registerSlave = nullptr;
    std::vector<std::unique_ptr<kq::Port>> aliases;
};

} // namespace WQICommonInterconnect
