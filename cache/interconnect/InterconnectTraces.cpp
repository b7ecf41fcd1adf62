#include "cache/interconnect/InterconnectTraces.h"

#include "cache/interconnect/wqi31_t.h"

#include <ostream>

namespace WQICommonInterconnect {

std::ostream& printEnablesChangeReason(std::ostream& os, uint32_t reason)
{
    static const char* const names[] = {
        "enables_changed_due_to_ControlOverrideRegister", "enables_changed_due_to_SnoopControlRegister",
        "enables_changed_due_to_force_on_from_start",     "enables_changed_due_to_reset",
        "enables_changed_due_to_ACCHANNELENSx",           "enables_changed_due_to_SCI"};
    return os << (reason < 6 ? names[reason] : "<unknown>");
}

std::ostream& printRegisterName(std::ostream& os, uint32_t offset)
{
    return os << registerNameOfOffset(offset);
}

trace_source_details::enum_values_t registerConstants()
{
    trace_source_details::enum_values_t constants;
    auto add = [&constants](uint32_t offset) { constants.add(offset, registerNameOfOffset(offset)); };
    for (uint32_t offset : {0x0u, 0x8u, 0xCu, 0x10u, 0x14u, 0x100u, 0x104u})
        add(offset);
    for (uint32_t offset = 0xFD0; offset <= 0xFFC; offset += 4)
        add(offset);
    for (uint32_t n = 0; n < 7; ++n) {
        for (uint32_t local : {0x0u, 0x4u, 0x100u, 0x104u, 0x110u})
            add(0x1000 * (n + 1) + local);
    }
    for (uint32_t n = 0; n < 8; ++n) {
        for (uint32_t local = 0; local < 0x10; local += 4)
            add(0x10000 * (n + 1) + local);
    }
    for (uint32_t n = 0; n < 7; ++n)
        add(0x90000 + 4 * n);
    for (uint32_t n = 0; n < 7; ++n)
        add(0x90100 + 4 * n);
    return constants;
}

void errorirq_trace_t::describe()
{
    setDefaults("errorirq", "This is the error interrupt signal that is generated when there are unacknowledged "
                            "imprecise errors.");
    add_field("value", "The value it is driven to.", XTV::v1::FIELD_TYPE_BOOL, 1);
}

void imprecise_error_received_trace_t::describe()
{
    setDefaults("imprecise_error_received", "An imprecise error was received for the specified transaction");
    add_field("address", "Address of transaction", XTV::v1::FIELD_TYPE_UNSIGNED, 8);
    add_field("ns", "Is the transaction non-secure", XTV::v1::FIELD_TYPE_BOOL, 1);
    add_field("downstream_port_index", "The downstream port index that the transaction went out.",
              XTV::v1::FIELD_TYPE_UNSIGNED, 4);
}

void force_on_from_start_trace_t::describe()
{
    setDefaults("force_on_from_start", "A commentary on what force_on_from_start is doing.");
    add_field("upstream_port_index", "The upstream port index.", XTV::v1::FIELD_TYPE_UNSIGNED, 1);
    add_field("enable", "Whether we are trying to enable the upstream port or not.", XTV::v1::FIELD_TYPE_BOOL, 1);
    trace_source_details::enum_values_t states;
    states.add(0xFFFFFFFFu, "unknown").add(0, "out_of_reset").add(1, "in_reset");
    add_field("reset_state_of_upstream_system",
              trace_source_details::field_description(
                  "What the interconnect knows about the reset state of the upstream system.", states),
              XTV::v1::FIELD_TYPE_ENUM, 4);
    add_field("acchannelen_dvm",
              "The bitmap of which upstream ports are capable of receiving DVM messages.  If the appropriate bit "
              "is clear in this register then we won't enable it.",
              XTV::v1::FIELD_TYPE_UNSIGNED, 4);
    add_field("acchannelen_snoop",
              "The bitmap of which upstream ports are capable of receiving snoop messages.  If the appropriate "
              "bit is clear in this register then we won't enable it.",
              XTV::v1::FIELD_TYPE_UNSIGNED, 4);
    trace_source_details::enum_values_t reasons;
    reasons.add(reset_state_of_upstream_port_changed, "reset_state_of_upstream_port_changed")
        .add(reset_of_interconnect_occurred_whilst_upstream_reset_state_unknown,
             "reset_of_interconnect_occurred_whilst_upstream_reset_state_unknown")
        .add(reset_of_interconnect_occurred_whilst_upstream_reset_state_known,
             "reset_of_interconnect_occurred_whilst_upstream_reset_state_known")
        .add(acchannelensx_changed_when_upstream_reset_state_unknown,
             "acchannelensx_changed_when_upstream_reset_state_unknown")
        .add(acchannelensx_changed_when_upstream_reset_state_known,
             "acchannelensx_changed_when_upstream_reset_state_known");
    add_field("why", trace_source_details::field_description("Why the value changed", reasons),
              XTV::v1::FIELD_TYPE_ENUM, 1);
}

void register_access_trace_t::describe()
{
    setDefaults("register_access", "Read/Write of the register file.");
    add_field("is_debug", "Is the transaction a debug transaction?", XTV::v1::FIELD_TYPE_BOOL, 1);
    add_field("is_read", "Is the transaction a read transaction?", XTV::v1::FIELD_TYPE_BOOL, 1);
    add_field("ns", "Is the transaction non-secure?", XTV::v1::FIELD_TYPE_BOOL, 1);
    add_field("address", "The address of the transaction", XTV::v1::FIELD_TYPE_UNSIGNED, 8);
    add_field("width_in_bytes", "Width of the transaction in bytes.", XTV::v1::FIELD_TYPE_UNSIGNED, 1);
    add_field("number_of_beats", "The number of beats in the transaction", XTV::v1::FIELD_TYPE_UNSIGNED, 2);
    trace_source_details::enum_values_t results;
    results.add(0, "abort").add(1, "ok");
    add_field("result", trace_source_details::field_description("The result of the transaction", results),
              XTV::v1::FIELD_TYPE_ENUM, 1);
    add_field("data", "The data read/written.  If this is a read, it is only valid if result is ok.",
              XTV::v1::FIELD_TYPE_UNSIGNED, 0, 4096);
}

void evntcntoverflow_trace_t::describe()
{
    setDefaults("evntcntoverflow", "The event counter overflow interrupt lines.");
    add_field("counter_id", "The ID of the counter that this relates to.", XTV::v1::FIELD_TYPE_UNSIGNED, 1);
    add_field("value", "The value of the interrupt line", XTV::v1::FIELD_TYPE_BOOL, 1);
}

void wqi31_register_access_t::describe()
{
    setDefaults("allowed_register_access", "An allowed register access to the register file.");
    add_field("is_debug", "Is the transaction a debug transaction?", XTV::v1::FIELD_TYPE_BOOL, 1);
    add_field("is_read", "Is the transaction a read transaction?", XTV::v1::FIELD_TYPE_BOOL, 1);
    add_field("ns", "The transaction is non-secure", XTV::v1::FIELD_TYPE_BOOL, 1);
    add_field("register",
              trace_source_details::field_description("The register of the transaction", registerConstants()),
              XTV::v1::FIELD_TYPE_ENUM, 4);
    add_field("data", "The data read/written.  If this is a read, it is only valid if result is ok.",
              XTV::v1::FIELD_TYPE_UNSIGNED, 4);
}

void ignored_register_access_trace_t::describe()
{
    setDefaults("ignored_register_access", "The register access is ignored for some reason.");
    add_field("is_debug", "Is the access a debug access?", XTV::v1::FIELD_TYPE_BOOL, 1);
    add_field("is_read", "Is the access a read?", XTV::v1::FIELD_TYPE_BOOL, 1);
    add_field("ns", "The security state of the transaction.", XTV::v1::FIELD_TYPE_BOOL, 1);
    add_field("address", trace_source_details::field_description("The address.", registerConstants()),
              XTV::v1::FIELD_TYPE_ENUM, 4);
    trace_source_details::enum_values_t reasons;
    reasons.add(0, "read_only").add(1, "not_a_register").add(2, "ignored_due_to_security");
    add_field("why", trace_source_details::field_description("Why the access was ignored.", reasons),
              XTV::v1::FIELD_TYPE_ENUM, 1);
}

void trying_to_program_an_sci_managed_port_trace_t::describe()
{
    setDefaults("ArchMsg.Warning.trying_to_program_an_sci_managed_port_trace",
                "DESCRIPTION: The software tried to write to the Snoop Control Register on port "
                "%{upstream_port_index} that is being managed by the associated System Coherency Interface.");
    add_field("upstream_port_index", "The upstream port index of the port", XTV::v1::FIELD_TYPE_UNSIGNED, 4);
}

void sw_reset_problem_trace_t::describe()
{
    setDefaults("ArchMsg.Error.sw_reset", "An error occurred in managing the reset of upstream systems whose "
                                          "entrance and\nexit of the coherency domain is managed by software.");
    add_field("why", "Why the problem occurred.", XTV::v1::FIELD_TYPE_STRING, 0, 4096);
}

void shared_transaction_received_from_upstream_port_where_acchannelensx_is_disabled_trace_t::describe()
{
    setDefaults("ArchMsg.Warning.shared_transaction_received_from_upstream_port_where_acchannelensx_is_disabled",
                "ACCHANNELENSx tells the interconnect which upstream ports do not have connected snoop\n"
                "channels.  This warns when a shared transaction is received from an upstream ACE port that\n"
                "doesn't have its snoop channel enabled by ACCHANNELENSx and there are other ports.\n"
                "This may be OK if the upstream system does not accept Snoop/DVM and so is purely an ACE-Lite "
                "system,\n"
                "or the upstream systems are truly separate shareability domains.\n"
                "However, this might also mean that you have completely forgotten to program the interconnect\n"
                "or use the parameter force_on_from_start.\n"
                "This will only be warned _once_ between resets of the interconnect.DISPLAY shared transaction "
                "received from upstream %{upstream_port_index} and ACCHANNELENS%{upstream_port_index} for that "
                "port is disabled");
    add_field("upstream_port_index", "Upstream port index of offending port", XTV::v1::FIELD_TYPE_UNSIGNED, 4);
}

void acchannelensx_enables_an_upstream_port_with_no_snoop_channel_trace_t::describe()
{
    setDefaults("ArchMsg.Warning.acchannelensx_enables_an_upstream_port_with_no_snoop_channel",
                "ACCHANNELENSx should tell us which upstream ports have a connected snoop and DVM channels.  The "
                "model has\ndetected that an enabled port does not have a snoop/DVM channel.  This will be silently "
                "ignored\nin the model, but might have deadlocked the hardware.\nDISPLAY "
                "ACCHANNELENS(%{acchannelensx:d}) enables snoops to upstream port %{upstream_port_index} which has "
                "no snoop channel, this might deadlock HW");
    add_field("acchannelensx", "The value of ACCHANNELENSx that is being used.", XTV::v1::FIELD_TYPE_UNSIGNED, 4);
    add_field("upstream_port_index", "Upstream port index of offending port", XTV::v1::FIELD_TYPE_UNSIGNED, 4);
}

void configuration_pins_trace_t::describe()
{
    setDefaults("configuration_pins",
                "One of the configuration pins changed.  In the RTL these are sampled at reset, but in the\n"
                "model, we sample it at first transaction.  If it occurs after this point then it is traced\n"
                "but the field 'ignored' will be true and the value reported will be what it wanted to change\n"
                "to rather than the value it actually is.");
    trace_source_details::enum_values_t pins;
    for (uint32_t port = 0; port < 7; ++port)
        pins.add(port, "acchannelens" + std::to_string(port));
    pins.add(1000, "broadcastcachemain").add(1001, "barrierterminate").add(1002, "bufferableoverride");
    add_field("which", trace_source_details::field_description("Which configuration pin changed.", pins),
              XTV::v1::FIELD_TYPE_ENUM, 4);
    add_field("value", "The value it wants to change to.", XTV::v1::FIELD_TYPE_UNSIGNED, 4);
    add_field("ignored", "The value was ignored because it occurred after seeing a transaction.",
              XTV::v1::FIELD_TYPE_BOOL, 1);
}

void reset_state_of_upstream_port_driven_after_first_transaction_seen_trace_t::describe()
{
    setDefaults("ArchMsg.Warning.reset_state_of_upstream_port_driven_after_first_transaction_seen",
                "All signals should be driven at simulation reset so that both sides of the connection agree\n"
                "on the value of the wire.  This trace source means that the driver of the signal did not do\n"
                "this.\n\nDISPLAY reset_state_of_upstream_port[%{upstream_port_index}] first driven after first "
                "transaction");
    addResetStateFields();
}

void reset_state_of_upstream_port_trace_t::describe()
{
    setDefaults("reset_state_of_upstream_port",
                "The pins reset_state_of_upstream_port[N] are intended to be use as checks by the interconnect\n"
                "that the programmer has disabled snoops and DVMs to upstream ports whose systems are in reset.\n"
                "If you connect these ports to a signal that indicates if the upstream port is in reset then\n"
                "the interconnect can perform this check.  This trace source is the trace of those reset state\n"
                "changes.");
    addResetStateFields();
}

void reset_state_of_upstream_system_changed_whilst_a_snoop_change_is_pending_trace_t::describe()
{
    setDefaults("ArchMsg.Warning.reset_state_of_upstream_system_changed_whilst_a_snoop_change_is_pending",
                "If snoop change request is pending, and the upstream system is reset during that process\n"
                "then the system could deadlock if there is any possibility of a shared transaction being\n"
                "in flight at the time.  The upstream port might have an outstanding snoop request when it\n"
                "is reset and the interconnect would wait indefinitely for the response.\n"
                "DISPLAY Upstream system %{upstream_port_index} reset whilst a snoop request may be upstream due "
                "to a snoop change pending.");
    addResetStateFields();
    trace_source_details::enum_values_t reasons;
    reasons.add(0, "legal")
        .add(2, "illegal_sw_managed_snoops_andor_dvms_still_routed_to_upstream")
        .add(3, "illegal_sw_managed_need_sw_ack")
        .add(4, "illegal_outstanding_snoops");
    add_field("why", trace_source_details::field_description("Why this message is emitted.", reasons),
              XTV::v1::FIELD_TYPE_ENUM, 1);
}

void reset_state_of_upstream_is_in_reset_but_trying_to_enable_snoops_andor_dvm_trace_t::describe()
{
    setDefaults("ArchMsg.Error.reset_state_of_upstream_is_in_reset_but_trying_to_enable_snoops_andor_dvm",
                "The upstream system is known to be in reset but we are trying to enable\n"
                "snoops/DVM to the port.  In a real system, this could deadlock as snoop\n"
                "transactions could get routed to the port unless there were absolutely no\n"
                "shared transactions in flight or made.\n"
                "In any event, it is highly unlikely that the programmer intended this.");
    add_field("upstream_port_index", "The upstream port index of the reset signal.", XTV::v1::FIELD_TYPE_UNSIGNED, 4);
    add_field("is_dvm_enable", "Is DVM enable (rather than snoop enable).", XTV::v1::FIELD_TYPE_BOOL, 1);
}

void debug_enables_trace_t::describe()
{
    setDefaults("debug_enables", "The signals/parameters that cause whether events are counted or not");
    add_field("dbgen", "DBGEN value", XTV::v1::FIELD_TYPE_BOOL, 1);
    add_field("spiden", "SPIDEN value", XTV::v1::FIELD_TYPE_BOOL, 1);
    add_field("spniden", "SPNIDEN value", XTV::v1::FIELD_TYPE_BOOL, 1);
    add_field("niden", "NIDEN value", XTV::v1::FIELD_TYPE_BOOL, 1);
    add_field("non_secure_traceable", "Non-secure events are traceable", XTV::v1::FIELD_TYPE_BOOL, 1);
    add_field("secure_traceable", "Secure events are traceable", XTV::v1::FIELD_TYPE_BOOL, 1);
}

void pmu_overflow_trace_t::describe()
{
    setDefaults("pmu_overflow", "The performance monitor counter overflowed.");
    add_field("counter_id", "The ID of the counter that this relates to.", XTV::v1::FIELD_TYPE_UNSIGNED, 1);
    add_field("event_counting", "The event that the counter is counting.", XTV::v1::FIELD_TYPE_UNSIGNED, 2);
    add_field("old_value", "The old value of the overflowed flag.", XTV::v1::FIELD_TYPE_BOOL, 1);
    add_field("new_value", "The new value of the overflowed flag.", XTV::v1::FIELD_TYPE_BOOL, 1);
}

void pmu_programmed_trace_t::describe()
{
    setDefaults("pmu_programmed", "A programmed change to the performance monitor unit counter.");
    add_field("counter_id", "The ID of the counter that this relates to.", XTV::v1::FIELD_TYPE_UNSIGNED, 1);
    add_field("event_counting", "The event that the counter is counting.", XTV::v1::FIELD_TYPE_UNSIGNED, 2);
    add_field("enabled", "Is the counter enabled?", XTV::v1::FIELD_TYPE_BOOL, 1);
    add_field("current_count", "The current value of the counter", XTV::v1::FIELD_TYPE_UNSIGNED, 4);
    trace_source_details::enum_values_t reasons;
    reasons.add(0, "enable_changed")
        .add(1, "counter_set")
        .add(2, "event_selection_set")
        .add(3, "ignoring_enable_as_pmcr_bit0_disabled");
    add_field("why", trace_source_details::field_description("why", reasons), XTV::v1::FIELD_TYPE_ENUM, 1);
}

void odd_programming_trying_to_enable_upstream_port_trace_t::describe()
{
    setDefaults("ArchMsg.Warning.odd_programming_trying_to_enable_upstream_port",
                "DESCRIPTION: The software tried to enable %{which} messages on port %{upstream_port_index} that is "
                "not capable of receiving these messages, for example by being disallowed by "
                "ACCHANNELENS%{upstream_port_index} or entirely disconnected.");
    trace_source_details::enum_values_t kinds;
    kinds.add(0, "DVM").add(1, "snoop");
    add_field("which", trace_source_details::field_description("Which type of enable we were trying to enable", kinds),
              XTV::v1::FIELD_TYPE_ENUM, 1);
    add_field("upstream_port_index", "The upstream port index of the port", XTV::v1::FIELD_TYPE_UNSIGNED, 4);
    add_field("acchannelensx", "The ACCHANNELENSx bitmap of upstream ports.", XTV::v1::FIELD_TYPE_UNSIGNED, 4);
    add_field("bitmap_of_dvm_upstream_ports", "The bitmap of DVM-capable upstream ports.",
              XTV::v1::FIELD_TYPE_UNSIGNED, 4);
    add_field("bitmap_of_full_ace_upstream_ports", "The bitmap of snoop-capable upstream ports.",
              XTV::v1::FIELD_TYPE_UNSIGNED, 4);
    add_field("bitmap_of_connected_upstream_ports",
              "This is the bitmap of upstream ports that are actually connected.", XTV::v1::FIELD_TYPE_UNSIGNED, 4);
}

} // namespace WQICommonInterconnect

