// The trace sources of the cache shell and of the coherent interconnect: the
// changes of which upstream ports take snoops and DVM messages, the register
// file's accesses, the error interrupt and the performance monitor.
#pragma once

#include "Framework/Core/Services/DeclaredTraceSource.h"
#include "Framework/Core/eslapi/XTVTrace.h"

#include <cstdint>

namespace pv {

struct change_upstream_disabled_ports_trace_t : trace_source_t<void(uint32_t, uint32_t)>
{
    void describe() override;
};

struct change_dvm_disabled_ports_trace_t : trace_source_t<void(uint32_t, uint32_t)>
{
    void describe() override;
};

} // namespace pv

namespace WQICommonInterconnect {

struct errorirq_trace_t : trace_source_t<void(bool)>
{
    void describe() override;
};

struct register_access_trace_t
    : trace_source_t<void(bool, bool, bool, uint64_t, uint8_t, uint16_t, bool, kq::size_and_pointer<4096>)>
{
    void describe() override;
};

struct trying_to_program_an_sci_managed_port_trace_t : trace_source_t<void(uint32_t)>
{
    void describe() override;
};

struct sw_reset_problem_trace_t : trace_source_t<void(trace_fixed_length_string<4096>)>
{
    void describe() override;
};

struct shared_transaction_received_from_upstream_port_where_acchannelensx_is_disabled_trace_t
    : trace_source_t<void(uint32_t)>
{
    void describe() override;
};

struct configuration_pins_trace_t : trace_source_t<void(uint32_t, uint32_t, bool)>
{
    void describe() override;
};

// The fields of the sources about a reset-state pin: the port and the level.
template <class... Extra>
struct reset_state_trace_t : trace_source_t<void(uint32_t, bool, Extra...)>
{
protected:
    void addResetStateFields()
    {
        this->add_field("upstream_port_index", "The upstream port index of the reset signal.",
                        XTV::v1::FIELD_TYPE_UNSIGNED, 4);
        this->add_field("value", "The value driven.", XTV::v1::FIELD_TYPE_BOOL, 1);
    }
};

struct reset_state_of_upstream_port_driven_after_first_transaction_seen_trace_t : reset_state_trace_t<>
{
    void describe() override;
};

struct reset_state_of_upstream_port_trace_t : reset_state_trace_t<>
{
    void describe() override;
};

// Registered for tools that list it; the interconnect never raises it.
struct reset_state_of_upstream_system_changed_whilst_a_snoop_change_is_pending_trace_t
    : reset_state_trace_t<uint8_t>
{
    void describe() override;
};

struct reset_state_of_upstream_is_in_reset_but_trying_to_enable_snoops_andor_dvm_trace_t
    : trace_source_t<void(uint32_t, bool)>
{
    void describe() override;
};

struct evntcntoverflow_trace_t : trace_source_t<void(uint8_t, bool)>
{
    void describe() override;
};

struct wqi31_register_access_t : trace_source_t<void(bool, bool, bool, uint32_t, uint32_t)>
{
    void describe() override;
};

struct ignored_register_access_trace_t : trace_source_t<void(bool, bool, bool, uint32_t, uint8_t)>
{
    void describe() override;
};

struct pmu_overflow_trace_t : trace_source_t<void(uint8_t, uint16_t, bool, bool)>
{
    void describe() override;
};

struct pmu_programmed_trace_t : trace_source_t<void(uint8_t, uint16_t, bool, uint32_t, uint8_t)>
{
    void describe() override;
};

struct odd_programming_trying_to_enable_upstream_port_trace_t
    : trace_source_t<void(uint8_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t)>
{
    void describe() override;
};

// One constant per register of the register file, named by its offset.
trace_source_details::enum_values_t registerConstants();

} // namespace WQICommonInterconnect
