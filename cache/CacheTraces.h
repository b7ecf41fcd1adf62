// The trace sources of the cache shell and of the coherent interconnect: the
// changes of which upstream ports take snoops and DVM messages, the register
// file's accesses, the error interrupt and the performance monitor.
#pragma once

#include "Framework/Core/Services/DeclaredTraceSource.h"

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
