#include "cache/CacheTraces.h"

#include "Framework/Core/eslapi/XTVTrace.h"
#include "cache/wqi31_t.h"

namespace pv {

void change_upstream_disabled_ports_trace_t::describe()
{
    setDefaults("change_upstream_disabled_ports", "This reports a bitmap of which upstream ports of the cache are "
                                                  "_disabled_ and so we won't sends snoop requests to them.");
    add_field("old_bitmap", "The bitmap of upstream ports that are disabled.", XTV::v1::FIELD_TYPE_UNSIGNED, 4);
    add_field("new_bitmap", "The bitmap of upstream ports that are disabled.", XTV::v1::FIELD_TYPE_UNSIGNED, 4);
}

void change_dvm_disabled_ports_trace_t::describe()
{
    setDefaults("change_dvm_disabled_ports", "This reports a bitmap of which ports are disabled to receive DVM "
                                             "messages.");
    add_field("old_bitmap", "The old bitmap of disabled ports", XTV::v1::FIELD_TYPE_UNSIGNED, 4);
    add_field("new_bitmap", "The new bitmap of disabled ports", XTV::v1::FIELD_TYPE_UNSIGNED, 4);
}

} // namespace pv

namespace WQICommonInterconnect {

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
