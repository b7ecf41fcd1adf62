#include "cache/coherency/SystemCoherency.h"

#include "Framework/Core/Services/DeferredActions.h"

#include <iomanip>
#include <ostream>
#include <string>

namespace SystemCoherency {

namespace {

// A table cell: the new state in the low 16 bits, then the marks.
constexpr uint32_t Illegal = 0x10000;
constexpr uint32_t ResetProblem = 0x20000;
// Illegal in a combination that a correct system never produces.
constexpr uint32_t Impossible = 0x50000;

// Rows by current state: disabled, connect, enabled, disconnect.
constexpr uint32_t kTables[7][4] = {
    // enter
    {coherency_connect, Illegal, Illegal, Illegal},
    // leave, slave not in reset
    {Illegal, Illegal, coherency_disconnect, Illegal},
    // leave, slave in reset
    {Illegal, coherency_disabled, Impossible, Impossible},
    // master reset, slave not in reset
    {coherency_disabled, coherency_disabled | ResetProblem, coherency_disconnect | ResetProblem,
     coherency_disconnect | ResetProblem},
    // master reset, slave in reset
    {coherency_disabled, coherency_disabled, Impossible, Impossible},
    // slave reset rising
    {coherency_disabled, coherency_connect, coherency_connect, coherency_disabled},
    // slave reset falling
    {coherency_disabled, coherency_connect, Impossible, Impossible}};

const char* const kStateNames[] = {"coherency_disabled", "coherency_connect", "coherency_enabled",
                                   "coherency_disconnect"};

trace_source_details::enum_values_t linkStateValues()
{
    trace_source_details::enum_values_t values;
    for (uint32_t state = 0; state < coherency_state_t_last; ++state)
        values.add(state, kStateNames[state]);
    return values;
}

trace_source_details::enum_values_t effectValues()
{
    return trace_source_details::enum_values_t()
        .add(sci_effect::routed, "routed")
        .add(sci_effect::not_routed, "not_routed")
        .add(sci_effect::ignored_as_not_managed_by_sci, "ignored_as_not_managed_by_sci")
        .add(sci_effect::ignored_as_acchannelen_disables_channel, "ignored_as_acchannelen_disables_channel")
        .add(sci_effect::ignored_as_ControlOverrideRegister_disables_sci,
             "ignored_as_ControlOverrideRegister_disables_sci")
        .add(sci_effect::ignored_as_ControlOverrideRegister_disables_snoops,
             "ignored_as_ControlOverrideRegister_disables_snoops")
        .add(sci_effect::ignored_as_ControlOverrideRegister_disables_dvm,
             "ignored_as_ControlOverrideRegister_disables_dvm");
}

const char* const kPortIndexText = "The upstream port index.";

std::string cut(const std::string& text, size_t limit)
{
    return text.size() > limit ? text.substr(0, limit) : text;
}

} // namespace

const char* downstreamActionName(downstream_action_t action)
{
    static const char* const names[] = {"no_downstream_action", "enter_coherency_domain", "leave_coherency_domain",
                                        "master_signal_reset_rising_edge", "master_signal_reset_falling_edge"};
    return action <= master_signal_reset_falling_edge ? names[action]
                                                      : "<ERROR:unknown-SystemCoherency::downstream_action_t>";
}

const char* upstreamActionName(upstream_action_t action)
{
    static const char* const names[] = {"no_upstream_action", "slave_signal_reset_rising_edge",
                                        "slave_signal_reset_falling_edge", "entered_coherency_domain",
                                        "left_coherency_domain"};
    return action >= no_upstream_action && action <= left_coherency_domain
               ? names[action - no_upstream_action]
               : "<ERROR:unknown-SystemCoherency::upstream_action_t>";
}

const char* coherencyStateName(coherency_state_t state)
{
    return state < coherency_state_t_last ? kStateNames[state] : "<unknown>";
}

const char* transitionReasonName(transition_reason_t reason)
{
    static const char* const names[] = {"master_requests_enter_coherency_domain",
                                        "master_requests_leave_coherency_domain", "master_went_into_reset",
                                        "slave_went_into_reset", "slave_came_out_of_reset"};
    return reason <= slave_came_out_of_reset ? names[reason] : "<unknown>";
}

std::ostream& operator<<(std::ostream& os, downstream_action_t action)
{
    return os << downstreamActionName(action);
}

std::ostream& operator<<(std::ostream& os, upstream_action_t action)
{
    return os << upstreamActionName(action);
}

std::ostream& operator<<(std::ostream& os, coherency_state_t state)
{
    return os << coherencyStateName(state);
}

std::ostream& operator<<(std::ostream& os, transition_reason_t reason)
{
    return os << transitionReasonName(reason);
}

std::ostream& operator<<(std::ostream& os, const DownstreamAction& action)
{
    return os << action.action;
}

std::ostream& operator<<(std::ostream& os, const UpstreamAction& action)
{
    return os << action.action;
}

} // namespace SystemCoherency

namespace pv {

SystemCoherencyInterfacePort::SystemCoherencyInterfacePort()
{
    addBehaviour("doDownstreamAction", &doDownstreamAction);
    addBehaviour("doUpstreamAction", &doUpstreamAction);
}

} // namespace pv

namespace SystemCoherency {

void system_coherency_slave_ports_t::sci_reset_signal_trace_t::describe()
{
    setDefaults("sci_reset_signal", "The reset signals of the master and slave");
    add_field("upstream_port_index", kPortIndexText, XTV::v1::FIELD_TYPE_UNSIGNED, 4);
    add_field("master_in_reset", "The master is in reset.", XTV::v1::FIELD_TYPE_BOOL, 1);
    add_field("slave_in_reset", "The slave is in reset.", XTV::v1::FIELD_TYPE_BOOL, 1);
    add_field("why",
              trace_source_details::field_description(
                  "Why this trace event was generated",
                  trace_source_details::enum_values_t().add(0, "master_changed_reset").add(1, "slave_changed_reset")),
              XTV::v1::FIELD_TYPE_ENUM, 1);
}

void system_coherency_slave_ports_t::sci_link_state_trace_t::describe()
{
    setDefaults("sci_link_state", "The state of the System Coherency Interface link between a master and a slave "
                                  "has been re-evaluated due to an event.");
    add_field("upstream_port_index", kPortIndexText, XTV::v1::FIELD_TYPE_UNSIGNED, 4);
    add_field("old_link_state", trace_source_details::field_description("The state of the link", linkStateValues()),
              XTV::v1::FIELD_TYPE_ENUM, 4);
    add_field("new_link_state",
              trace_source_details::field_description("The new state of the link", linkStateValues()),
              XTV::v1::FIELD_TYPE_ENUM, 4);
    add_field("effect_on_snoops",
              trace_source_details::field_description("The effect of the change on snoops being sent to the port",
                                                      effectValues()),
              XTV::v1::FIELD_TYPE_ENUM, 4);
    add_field("effect_on_dvm",
              trace_source_details::field_description(
                  "The effect of the change on DVM messages being sent to the port", effectValues()),
              XTV::v1::FIELD_TYPE_ENUM, 4);
}

void system_coherency_slave_ports_t::sci_upstream_action_trace_t::describe()
{
    setDefaults("sci_upstream_action", "An upstream action has been sent.");
    add_field("upstream_port_index", kPortIndexText, XTV::v1::FIELD_TYPE_UNSIGNED, 4);
    trace_source_details::enum_values_t actions;
    for (uint32_t action = no_upstream_action; action <= left_coherency_domain; ++action)
        actions.add(action, upstreamActionName(static_cast<upstream_action_t>(action)));
    add_field("action", trace_source_details::field_description("The action", actions), XTV::v1::FIELD_TYPE_ENUM, 4);
    add_field("end_link_state",
              trace_source_details::field_description("The link state that this will become", linkStateValues()),
              XTV::v1::FIELD_TYPE_ENUM, 4);
}

void system_coherency_slave_ports_t::reset_problem_trace_t::describe()
{
    setDefaults("ArchMsg.Error.sci_reset", "An error occurred in the System Coherency Protocol between two ports.");
    add_field("why", "Why the problem occurred.", XTV::v1::FIELD_TYPE_STRING, 0, 4096);
}

void system_coherency_slave_ports_t::sci_downstream_action_trace_t::describe()
{
    setDefaults("sci_downstream_action", "A System Coherency Action was received on the specified port.");
    add_field("upstream_port_index", "The upstream port index that received the SCI action.",
              XTV::v1::FIELD_TYPE_UNSIGNED, 4);
    add_field("action",
              trace_source_details::field_description("The action to perform",
                                                      trace_source_details::enum_values_t()
                                                          .add(1, "enter_coherency_domain")
                                                          .add(2, "leave_coherency_domain")
                                                          .add(3, "master-signal-reset-rising")
                                                          .add(4, "master-signal-reset-falling")),
              XTV::v1::FIELD_TYPE_ENUM, 4);
}

void system_coherency_slave_ports_t::sci_downstream_action_origin_trace_t::describe()
{
    setDefaults("sci_downstream_action.origin",
                "This is a description of the origin and why the action was sent if available");
    add_field("originator", "The originator's hierarchical name.", XTV::v1::FIELD_TYPE_STRING, 0, 50);
    add_field("description", "The description of what the originator was doing at the time.",
              XTV::v1::FIELD_TYPE_STRING, 0, 1024);
}

system_coherency_slave_ports_t::pending_completions_t::pending_completions_t(system_coherency_slave_ports_t& owner)
    : owner(owner)
{
    if (!owner.active_completions)
        owner.active_completions = this;
}

bool system_coherency_slave_ports_t::pending_completions_t::contains(uint32_t index) const
{
    for (uint32_t i = 0; i < count && i < 32; ++i) {
        if (inline_indexes[i] == index)
            return true;
    }
    for (uint32_t queued : overflow) {
        if (queued == index)
            return true;
    }
    return false;
}

void system_coherency_slave_ports_t::pending_completions_t::add(uint32_t index)
{
    if (contains(index))
        return;
    if (count < 32)
        inline_indexes[count] = index;
    else
        overflow.push_back(index);
    ++count;
}

bool system_coherency_slave_ports_t::pending_completions_t::take(uint32_t& index)
{
    if (count == 0)
        return false;
    --count;
    if (count >= 32) {
        index = overflow.back();
        overflow.pop_back();
    } else {
        index = inline_indexes[count];
    }
    return true;
}

// Closing the set: the active one drains its completions, any other is
// discarded.
system_coherency_slave_ports_t::pending_completions_t::~pending_completions_t()
{
    if (owner.active_completions != this)
        return;
    owner.active_completions = nullptr;
    uint32_t index;
    while (take(index))
        owner.try_complete_transition(index);
}

system_coherency_slave_ports_t::system_coherency_slave_ports_t(sci_slave_if* slave, uint32_t portCount)
{
    sci_reset_signal_trace.describe();
    sci_link_state_trace.describe();
    sci_upstream_action_trace.describe();
    reset_problem_trace.describe();
    sci_downstream_action_trace.describe();
    sci_downstream_action_origin_trace.describe();
    init(slave, portCount);
}

system_coherency_slave_ports_t::~system_coherency_slave_ports_t()
{
    for (uint32_t i = 0; i < ports.size(); ++i)
        ports[i]->port->doDownstreamAction.unbindIndexed<&system_coherency_slave_ports_t::do_downstream_action>(
            i, this);
}

void system_coherency_slave_ports_t::init(sci_slave_if* slave, uint32_t portCount)
{
    slave_if = slave;
    slave_in_reset = false;
    reset_problem_pending = false;
    ports.clear();
    for (uint32_t i = 0; i < portCount; ++i) {
        ports.emplace_back(new slave_port_t);
        ports[i]->port.reset(new pv::SystemCoherencyInterfacePort);
        ports[i]->port->doDownstreamAction.bindIndexed<&system_coherency_slave_ports_t::do_downstream_action>(i,
                                                                                                            this);
    }
    active_completions = nullptr;
}

bool system_coherency_slave_ports_t::do_downstream_action(uint32_t index, const DownstreamAction& action)
{
    sci_downstream_action_trace.fire(index, action.action);
    if (action.origin && sci_downstream_action_origin_trace.wantsEvents()) {
        std::ostringstream name;
        std::ostringstream description;
        action.origin->print_origin_name(name);
        action.origin->describe_origin(description);
        sci_downstream_action_origin_trace.fire(cut(name.str(), 50).c_str(), cut(description.str(), 1024).c_str());
    }
    switch (action.action) {
    case enter_coherency_domain:
        enter_or_leave(index, action.origin, true);
        return true;
    case leave_coherency_domain:
        enter_or_leave(index, action.origin, false);
        return true;
    case master_signal_reset_rising_edge:
        master_reset_rising(index, action.origin);
        return true;
    case master_signal_reset_falling_edge:
        master_reset_falling(index);
        return true;
    case no_downstream_action:
        return true;
    }
    return false;
}

void system_coherency_slave_ports_t::enter_or_leave(uint32_t index, origin_info_if* origin, bool enter)
{
    slave_port_t& port = *ports[index];
    if (port.master_in_reset) {
        std::ostream& os = report_protocol_violation(index, origin);
        os << "Violation is that the master was in reset and sent a message to " << (enter ? "enter" : "leave")
           << " the \n"
           << "coherency domain.  Whilst in reset it should not send messages, it should\n"
           << "first send a message saying it came out of reset.  Whilst in reset it\n"
           << "should not be part of the coherency domain and so should send a request\n"
           << "to enter the coherency domain when it is out of reset.";
        end_report(os);
        return;
    }
    kq_deferred_actions::deferred_actions_t& deferred = slave_if->get_deferred_actions();
    kq_deferred_actions::runPendingGuard run(deferred);
    if (enter)
        transition(index, TableEnter, origin, master_requests_enter_coherency_domain);
    else
        transition(index, slave_in_reset ? TableLeaveSlaveInReset : TableLeaveSlaveNotInReset, origin,
                   master_requests_leave_coherency_domain);
}

void system_coherency_slave_ports_t::master_reset_rising(uint32_t index, origin_info_if* origin)
{
    slave_port_t& port = *ports[index];
    if (port.master_in_reset)
        return;
    port.master_in_reset = true;
    sci_reset_signal_trace.fire(index, true, slave_in_reset, master_changed_reset);
    kq_deferred_actions::deferred_actions_t& deferred = slave_if->get_deferred_actions();
    kq_deferred_actions::runPendingGuard run(deferred);
    transition(index, slave_in_reset ? TableMasterResetSlaveInReset : TableMasterResetSlaveNotInReset, origin,
               master_went_into_reset);
}

void system_coherency_slave_ports_t::master_reset_falling(uint32_t index)
{
    slave_port_t& port = *ports[index];
    if (!port.master_in_reset)
        return;
    port.master_in_reset = false;
    sci_reset_signal_trace.fire(index, false, slave_in_reset, master_changed_reset);
}

void system_coherency_slave_ports_t::transition(uint32_t index, table_t table, origin_info_if* origin,
                                                transition_reason_t reason)
{
    slave_port_t& port = *ports[index];
    uint32_t cell = kTables[table][port.link_state];
    coherency_state_t next = static_cast<coherency_state_t>(cell & 0xFFFF);
    if (cell & (Illegal | Impossible)) {
        std::ostream& os = report_protocol_violation(index, origin);
        os << "Asked to change state the link state to " << next << " because:-\n"
           << "    " << reason << "\n"
           << "but such a transition is illegal at this time.";
        end_report(os);
        return;
    }
    if (cell & ResetProblem) {
        port.problem_text.str(std::string());
        port.problem_text.clear();
        if (origin) {
            origin->print_origin_name(port.problem_text);
            port.problem_text << "\n";
            origin->describe_origin(port.problem_text);
        }
        port.reset_problem = true;
        reset_problem_pending = true;
    }
    coherency_state_t old = port.link_state;
    port.link_state = next;
    pending_completions_t completions(*this);
    bool enabled = !slave_in_reset && (next == coherency_connect || next == coherency_enabled);
    slave_if->set_coherency_enables(index, enabled, port.effect_on_snoops, port.effect_on_dvm);
    sci_link_state_trace.fire(index, old, next, port.effect_on_snoops, port.effect_on_dvm);
    if (port.effect_on_snoops >= 10 && port.effect_on_dvm >= 10)
        try_complete_transition(index);
}

void system_coherency_slave_ports_t::try_complete_transition(uint32_t index)
{
    if (active_completions) {
        active_completions->add(index);
        return;
    }
    complete_transition(index);
}

void system_coherency_slave_ports_t::complete_transition(uint32_t index)
{
    slave_port_t& port = *ports[index];
    if (slave_in_reset || port.master_in_reset)
        return;
    coherency_state_t old = port.link_state;
    if (old != coherency_connect && old != coherency_disconnect)
        return;
    bool entered = old == coherency_connect;
    port.link_state = entered ? coherency_enabled : coherency_disabled;
    sci_link_state_trace.fire(index, old, port.link_state, port.effect_on_snoops, port.effect_on_dvm);
    send_upstream_action(index, entered);
}

void system_coherency_slave_ports_t::try_complete_all_transitions()
{
    for (uint32_t i = 0; i < ports.size(); ++i)
        try_complete_transition(i);
}

void system_coherency_slave_ports_t::send_upstream_action(uint32_t index, bool entered)
{
    slave_port_t& port = *ports[index];
    sci_upstream_action_trace.fire(index, entered ? entered_coherency_domain : left_coherency_domain,
                                   port.link_state);
    if (port.port->doUpstreamAction.isUnbound())
        return;
    slave_if->get_deferred_actions().defer(this, &system_coherency_slave_ports_t::deliver_upstream_action, index,
                                           entered);
}

void system_coherency_slave_ports_t::deliver_upstream_action(uint32_t index, bool entered)
{
    ports[index]->port->doUpstreamAction(
        UpstreamAction(slave_if, entered ? entered_coherency_domain : left_coherency_domain));
}

void system_coherency_slave_ports_t::deliver_slave_reset()
{
    for (const std::unique_ptr<slave_port_t>& port : ports) {
        if (!port->port->doUpstreamAction.isUnbound())
            port->port->doUpstreamAction(UpstreamAction::slaveReset(slave_if, slave_in_reset));
    }
}

void system_coherency_slave_ports_t::set_slave_reset(bool inReset)
{
    if (inReset == slave_in_reset)
        return;
    slave_in_reset = inReset;
    slave_if->get_deferred_actions().defer(this, &system_coherency_slave_ports_t::deliver_slave_reset);
    if (inReset && reset_problem_pending) {
        reset_problem_pending = false;
        for (const std::unique_ptr<slave_port_t>& port : ports)
            port->reset_problem = false;
    }
    pending_completions_t completions(*this);
    for (uint32_t i = 0; i < ports.size(); ++i) {
        sci_reset_signal_trace.fire(i, ports[i]->master_in_reset, inReset, slave_changed_reset);
        transition(i, inReset ? TableSlaveResetRising : TableSlaveResetFalling, slave_if,
                   inReset ? slave_went_into_reset : slave_came_out_of_reset);
    }
}

void system_coherency_slave_ports_t::report_reset_problems_if_any()
{
    if (reset_problem_pending)
        report_reset_problems();
}

void system_coherency_slave_ports_t::report_reset_problems()
{
    reset_problem_pending = false;
    std::ostringstream text;
    text << "The upstream SCI-managed system went into reset from a state that is illegal\n"
         << "unless the slave is also reset.  However, the slave has not gone into reset\n"
         << "and started processing other transactions.\n"
         << "This could deadlock in the hardware as snoops/DVM messages could be\n"
         << "outstanding in the upstream system that would never get a reply.\n"
         << "The affected upstream system(s) are:-\n";
    for (uint32_t i = 0; i < ports.size(); ++i) {
        slave_port_t& port = *ports[i];
        if (!port.reset_problem)
            continue;
        port.reset_problem = false;
        text << "Upstream port " << i << "\n";
        std::string problem = port.problem_text.str();
        if (!problem.empty() && problem != "\n")
            text << problem << "\n";
    }
    reset_problem_trace.fire(cut(text.str(), 4096).c_str());
}

void system_coherency_slave_ports_t::dump(std::ostream& os, uint32_t portMask)
{
    for (uint32_t i = 0; i < ports.size(); ++i) {
        if (!((portMask >> (i % 32)) & 1))
            continue;
        os << "    port " << std::setw(2) << i << " : " << std::setw(20) << coherencyStateName(ports[i]->link_state);
        if (ports[i]->master_in_reset)
            os << " (master in reset)";
    }
}

std::ostream& system_coherency_slave_ports_t::report_protocol_violation(uint32_t index, origin_info_if* origin)
{
    std::ostream& os = slave_if->get_report_stream();
    slave_if->print_origin_name(os);
    os << ": System Coherency Interface protocol violation\n";
    if (origin) {
        std::ostringstream description;
        bool described = origin->describe_origin(description);
        os << "Master '";
        origin->print_origin_name(os);
        if (described) {
            std::string text = description.str();
            os << "' on upstream port " << index << " describes itself as:-\n" << text;
            if (text.empty() || text.back() != '\n')
                os << "\n";
        } else {
            os << "' on upstream port " << index << "\n";
        }
    } else {
        os << "A master that gave no origin, on upstream port " << index << "\n";
    }
    const slave_port_t& port = *ports[index];
    os << "     slave_in_reset  : " << (slave_in_reset ? 1 : 0) << "\n"
       << "     master_in_reset : " << (port.master_in_reset ? 1 : 0) << "\n"
       << "     link state      : " << port.link_state << "\n";
    return os;
}

void system_coherency_slave_ports_t::end_report(std::ostream& os)
{
    os << std::endl;
}

system_coherency_master_port_t::system_coherency_master_port_t()
{
    port.doUpstreamAction.bind<&system_coherency_master_port_t::do_upstream_action>(this);
}

void system_coherency_master_port_t::send(downstream_action_t action)
{
    if (!port.doDownstreamAction.isUnbound())
        port.doDownstreamAction(DownstreamAction(origin, action));
}

void system_coherency_master_port_t::request_enter_coherency_domain()
{
    wants_coherency = true;
    update();
}

void system_coherency_master_port_t::request_leave_coherency_domain()
{
    wants_coherency = false;
    update();
}

void system_coherency_master_port_t::update()
{
    if (master_in_reset)
        return;
    if (link_state == coherency_disabled && wants_coherency) {
        link_state = coherency_connect;
        send(enter_coherency_domain);
    } else if (link_state == coherency_enabled && !wants_coherency) {
        link_state = coherency_disconnect;
        send(leave_coherency_domain);
    }
}

void system_coherency_master_port_t::master_reset_rising()
{
    master_in_reset = true;
    link_state = (link_state == coherency_enabled || link_state == coherency_disconnect) ? coherency_disconnect
                                                                                          : coherency_disabled;
    send(master_signal_reset_rising_edge);
}

void system_coherency_master_port_t::master_reset_falling()
{
    master_in_reset = false;
    send(master_signal_reset_falling_edge);
    update();
}

bool system_coherency_master_port_t::do_upstream_action(const UpstreamAction& action)
{
    switch (action.action) {
    case no_upstream_action:
        return true;
    case slave_signal_reset_rising_edge:
        if (slave_in_reset)
            return true;
        slave_in_reset = true;
        if (link_state == coherency_enabled)
            link_state = coherency_connect;
        update();
        return true;
    case slave_signal_reset_falling_edge:
        if (!slave_in_reset)
            return true;
        slave_in_reset = false;
        if (link_state == coherency_disabled || link_state == coherency_connect)
            update();
        return true;
    case entered_coherency_domain:
        if (!slave_in_reset && !master_in_reset && link_state == coherency_connect) {
            link_state = coherency_enabled;
            update();
        }
        return true;
    case left_coherency_domain:
        if (!slave_in_reset && link_state == coherency_disconnect) {
            link_state = coherency_disabled;
            update();
        }
        return true;
    }
    return false;
}

} // namespace SystemCoherency
