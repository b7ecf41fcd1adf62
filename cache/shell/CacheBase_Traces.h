// The trace sources of the cache shell: which upstream ports take snoops
// and which take DVM messages.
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
