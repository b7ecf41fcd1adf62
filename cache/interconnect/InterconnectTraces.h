// The trace sources of the coherent interconnect (its register file, error
// interrupt, reset-state and configuration pins, system coherency interface
// and performance monitor) and the names of the values they report.
#pragma once

#include "Framework/Core/Services/DeclaredTraceSource.h"
#include "Framework/Core/eslapi/XTVTrace.h"

#include <cstdint>
#include <iosfwd>

namespace WQICommonInterconnect {

// Why an upstream port's snoop and DVM enables changed.
enum enables_changed_reason_t : uint32_t
{
    enables_changed_due_to_ControlOverrideRegister = 0,
    enables_changed_due_to_SnoopControlRegister = 1,
    enables_changed_due_to_force_on_from_start = 2,
    enables_changed_due_to_reset = 3,
    enables_changed_due_to_ACCHANNELENSx = 4,
    enables_changed_due_to_SCI = 5
};

// The enumerator's name; "<unknown>" for any other code.
std::ostream& printEnablesChangeReason(std::ostream& os, uint32_t reason);
// The register's name; "<unknown>" for an offset that names none.
std::ostream& printRegisterName(std::ostream& os, uint32_t offset);

struct errorirq_trace_t : trace_source_t<void(bool)>
{
    void describe() override;
};

// An imprecise error from below: the address and security state of the
// transaction that failed, and the downstream port it went out on.
struct imprecise_error_received_trace_t : trace_source_t<void(uint64_t, bool, uint32_t)>
{
    void describe() override;
};

// What force_on_from_start does to a port: the port, whether it is being
// enabled, the reset state of its upstream system, the DVM and snoop channel
// bitmaps and why.
struct force_on_from_start_trace_t : trace_source_t<void(uint8_t, bool, uint32_t, uint32_t, uint32_t, uint8_t)>
{
    enum why_t : uint8_t
    {
        reset_state_of_upstream_port_changed = 0,
        reset_of_interconnect_occurred_whilst_upstream_reset_state_unknown = 1,
        reset_of_interconnect_occurred_whilst_upstream_reset_state_known = 2,
        acchannelensx_changed_when_upstream_reset_state_unknown = 3,
        acchannelensx_changed_when_upstream_reset_state_known = 4
    };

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

struct acchannelensx_enables_an_upstream_port_with_no_snoop_channel_trace_t
    : trace_source_t<void(uint32_t, uint32_t)>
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

// dbgen, spiden, spniden, niden and the two traceable states they give.
struct debug_enables_trace_t : trace_source_t<void(bool, bool, bool, bool, bool, bool)>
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

