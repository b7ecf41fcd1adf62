// The system coherency interface (SCI): the handshake by which an upstream
// master asks a coherent interconnect to include it in the coherency domain
// (it then receives snoops and DVM messages) or to exclude it, and by which
// both sides tell each other about their resets. A change of routing lets
// the snoops in flight finish first, so each change passes through a
// transitional link state and completes only when the interconnect reports
// that the new routing is in effect.
#pragma once

#include "Framework/Core/Components/DirectedConnector.h"
#include "Framework/Core/Components/Port.h"
#include "Framework/Core/Services/DeclaredTraceSource.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <sstream>
#include <vector>

namespace kq_deferred_actions {
class deferred_actions_t;
}

namespace SystemCoherency {

enum downstream_action_t : uint32_t
{
    no_downstream_action = 0,
    enter_coherency_domain = 1,
    leave_coherency_domain = 2,
    master_signal_reset_rising_edge = 3,
    master_signal_reset_falling_edge = 4
};

enum upstream_action_t : uint32_t
{
    no_upstream_action = 0x10000,
    slave_signal_reset_rising_edge = 0x10001,
    slave_signal_reset_falling_edge = 0x10002,
    entered_coherency_domain = 0x10003,
    left_coherency_domain = 0x10004
};

enum coherency_state_t : uint32_t
{
    coherency_disabled = 0,
    coherency_connect = 1,
    coherency_enabled = 2,
    coherency_disconnect = 3,
    coherency_state_t_last = 4
};

namespace sci_effect {

// Below 10 the channel follows the link; from 10 on the link does not govern
// it, for the reason named.
enum effect_t : uint32_t
{
    routed = 0,
    not_routed = 1,
    ignored_as_not_managed_by_sci = 10,
    ignored_as_acchannelen_disables_channel = 11,
    ignored_as_ControlOverrideRegister_disables_sci = 12,
    ignored_as_ControlOverrideRegister_disables_snoops = 13,
    ignored_as_ControlOverrideRegister_disables_dvm = 14,
    effect_t_last = 15
};

} // namespace sci_effect

enum transition_reason_t : uint32_t
{
    master_requests_enter_coherency_domain = 0,
    master_requests_leave_coherency_domain = 1,
    master_went_into_reset = 2,
    slave_went_into_reset = 3,
    slave_came_out_of_reset = 4
};

// How the sender of an action describes itself.
class origin_info_if
{
public:
    virtual ~origin_info_if() {}
    virtual void print_origin_name(std::ostream& os) = 0;
    // True when it wrote what it is doing.
    virtual bool describe_origin(std::ostream& os) = 0;
};

// The slave (the interconnect) as the SCI slave ports see it.
class sci_slave_if : public origin_info_if
{
public:
    // Applies the snoop and DVM routing that the link of the port now asks
    // for and reports the effect on each channel.
    virtual void set_coherency_enables(uint32_t port, bool enabled, sci_effect::effect_t& onSnoops,
                                       sci_effect::effect_t& onDvm) = 0;
    virtual kq_deferred_actions::deferred_actions_t& get_deferred_actions() = 0;
    // Where protocol violations are reported.
    virtual std::ostream& get_report_stream() = 0;
};

struct DownstreamAction
{
    DownstreamAction(origin_info_if* origin, downstream_action_t action) : origin(origin), action(action) {}

    origin_info_if* origin;
    downstream_action_t action;
};

struct UpstreamAction
{
    UpstreamAction(origin_info_if* origin, upstream_action_t action) : origin(origin), action(action) {}
    static UpstreamAction slaveReset(origin_info_if* origin, bool inReset)
    {
        return UpstreamAction(origin, inReset ? slave_signal_reset_rising_edge : slave_signal_reset_falling_edge);
    }

    origin_info_if* origin;
    upstream_action_t action;
};

const char* downstreamActionName(downstream_action_t action);
const char* upstreamActionName(upstream_action_t action);
const char* coherencyStateName(coherency_state_t state);
const char* transitionReasonName(transition_reason_t reason);
std::ostream& operator<<(std::ostream& os, downstream_action_t action);
std::ostream& operator<<(std::ostream& os, upstream_action_t action);
std::ostream& operator<<(std::ostream& os, coherency_state_t state);
std::ostream& operator<<(std::ostream& os, transition_reason_t reason);
std::ostream& operator<<(std::ostream& os, const DownstreamAction& action);
std::ostream& operator<<(std::ostream& os, const UpstreamAction& action);

} // namespace SystemCoherency

namespace pv {

// The SCI link of one upstream port: the master calls "doDownstreamAction",
// the slave calls "doUpstreamAction".
class SystemCoherencyInterfacePort : public kq::Port
{
public:
    SystemCoherencyInterfacePort();

    kq::SlaveConnector<bool(const SystemCoherency::DownstreamAction&)> doDownstreamAction;
    kq::MasterConnector<bool(const SystemCoherency::UpstreamAction&)> doUpstreamAction;
};

} // namespace pv

namespace SystemCoherency {

// The slave side: one SCI port and one link state machine per upstream port
// of the owner. Runs on the simulation thread; a completion requested while
// a transition runs waits until the transition has stored and traced its
// state, and upstream actions are deferred until the transition is over.
class system_coherency_slave_ports_t
{
public:
    struct sci_reset_signal_trace_t : trace_source_t<void(uint32_t, bool, bool, uint8_t)>
    {
        void describe() override;
    };
    struct sci_link_state_trace_t
        : trace_source_t<void(uint32_t, coherency_state_t, coherency_state_t, sci_effect::effect_t,
                              sci_effect::effect_t)>
    {
        void describe() override;
    };
    struct sci_upstream_action_trace_t : trace_source_t<void(uint32_t, upstream_action_t, coherency_state_t)>
    {
        void describe() override;
    };
    struct reset_problem_trace_t : trace_source_t<void(trace_fixed_length_string<4096>)>
    {
        void describe() override;
    };
    struct sci_downstream_action_trace_t : trace_source_t<void(uint32_t, downstream_action_t)>
    {
        void describe() override;
    };
    struct sci_downstream_action_origin_trace_t
        : trace_source_t<void(trace_fixed_length_string<50>, trace_fixed_length_string<1024>)>
    {
        void describe() override;
    };

    // Why a "sci_reset_signal" event was fired.
    enum reset_why_t : uint8_t
    {
        master_changed_reset = 0,
        slave_changed_reset = 1
    };

    struct slave_port_t
    {
        std::unique_ptr<pv::SystemCoherencyInterfacePort> port;
        coherency_state_t link_state = coherency_disabled;
        bool master_in_reset = false;
        // Who caused the port's reset problem.
        std::ostringstream problem_text;
        bool reset_problem = false;
        sci_effect::effect_t effect_on_snoops = sci_effect::routed;
        sci_effect::effect_t effect_on_dvm = sci_effect::routed;
    };

    system_coherency_slave_ports_t(sci_slave_if* slave, uint32_t portCount);
    ~system_coherency_slave_ports_t();
    system_coherency_slave_ports_t(const system_coherency_slave_ports_t&) = delete;
    system_coherency_slave_ports_t& operator=(const system_coherency_slave_ports_t&) = delete;

    // Once, before anything else; the owner may construct with no ports and
    // call it later.
    void init(sci_slave_if* slave, uint32_t portCount);

    uint32_t port_count() const { return static_cast<uint32_t>(ports.size()); }
    pv::SystemCoherencyInterfacePort& port(uint32_t index) { return *ports[index]->port; }
    coherency_state_t link_state(uint32_t index) const { return ports[index]->link_state; }
    bool master_in_reset(uint32_t index) const { return ports[index]->master_in_reset; }

    // The "doDownstreamAction" behaviour of port i; false for an unknown action.
    bool do_downstream_action(uint32_t index, const DownstreamAction& action);
    // The owner's own reset asserted (true) or released.
    void set_slave_reset(bool inReset);
    // The owner's routing changes have all taken effect.
    void try_complete_all_transitions();
    // Called when the owner starts a transaction.
    void report_reset_problems_if_any();
    void report_reset_problems();
    // "    port " i " : " state, for the ports whose bit (i mod 32) is set.
    void dump(std::ostream& os, uint32_t portMask);

    sci_reset_signal_trace_t sci_reset_signal_trace;
    sci_link_state_trace_t sci_link_state_trace;
    sci_upstream_action_trace_t sci_upstream_action_trace;
    reset_problem_trace_t reset_problem_trace;
    sci_downstream_action_trace_t sci_downstream_action_trace;
    sci_downstream_action_origin_trace_t sci_downstream_action_origin_trace;

private:
    enum table_t
    {
        TableEnter,
        TableLeaveSlaveNotInReset,
        TableLeaveSlaveInReset,
        TableMasterResetSlaveNotInReset,
        TableMasterResetSlaveInReset,
        TableSlaveResetRising,
        TableSlaveResetFalling
    };

    // The completions requested while a transition runs; drained last in,
    // first out when the transition ends.
    class pending_completions_t
    {
    public:
        explicit pending_completions_t(system_coherency_slave_ports_t& owner);
        ~pending_completions_t();
        void add(uint32_t index);

    private:
        bool contains(uint32_t index) const;
        bool take(uint32_t& index);

        system_coherency_slave_ports_t& owner;
        uint32_t count = 0;
        uint32_t inline_indexes[32];
        std::vector<uint32_t> overflow;
    };

    void enter_or_leave(uint32_t index, origin_info_if* origin, bool enter);
    void master_reset_rising(uint32_t index, origin_info_if* origin);
    void master_reset_falling(uint32_t index);
    void transition(uint32_t index, table_t table, origin_info_if* origin, transition_reason_t reason);
    void try_complete_transition(uint32_t index);
    void complete_transition(uint32_t index);
    void send_upstream_action(uint32_t index, bool entered);
    void deliver_upstream_action(uint32_t index, bool entered);
    void deliver_slave_reset();
    std::ostream& report_protocol_violation(uint32_t index, origin_info_if* origin);
    void end_report(std::ostream& os);

    std::vector<std::unique_ptr<slave_port_t>> ports;
    bool slave_in_reset = false;
    sci_slave_if* slave_if = nullptr;
    bool reset_problem_pending = false;
    pending_completions_t* active_completions = nullptr;
};

// The master side, for a master that takes part in the interface: it
// remembers whether the master wants to be in the domain, sends enter and
// leave when that wish and the link allow, reports the master's reset edges
// and follows the slave's answers.
class system_coherency_master_port_t
{
public:
    system_coherency_master_port_t();

    void request_enter_coherency_domain();
    void request_leave_coherency_domain();
    void update();
    void master_reset_rising();
    void master_reset_falling();
    // The "doUpstreamAction" behaviour; false for an unknown action.
    bool do_upstream_action(const UpstreamAction& action);

    pv::SystemCoherencyInterfacePort port;
    origin_info_if* origin = nullptr;
    coherency_state_t link_state = coherency_disabled;
    bool master_in_reset = false;
    // Set and cleared by the slave's reset notifications.
    bool slave_in_reset = false;
    bool wants_coherency = false;

private:
    void send(downstream_action_t action);
};

} // namespace SystemCoherency
