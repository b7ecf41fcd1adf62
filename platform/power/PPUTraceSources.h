// The trace sources of a power policy unit: one per outcome of a register
// access (read, write, read of a write-only register, write of a read-only
// register, access where no register is). Offsets are byte offsets within
// the unit.
#pragma once

#include "Framework/Core/Services/DeclaredTraceSource.h"

#include <cstdint>

namespace PPUBaseNS {

struct TraceRegRead : trace_source_t<void(uint64_t, uint32_t, trace_fixed_length_string<64>)>
{
    void describe() override;
};

struct TraceRegWrite : trace_source_t<void(uint64_t, uint32_t, uint32_t, trace_fixed_length_string<64>)>
{
    void describe() override;
};

struct TraceReadToWriteOnlyRegister : trace_source_t<void(uint64_t)>
{
    void describe() override;
};

struct TraceWriteToReadOnlyRegister : trace_source_t<void(uint64_t)>
{
    void describe() override;
};

struct TraceAccessToUnimplementedRegister : trace_source_t<void(bool, uint64_t)>
{
    void describe() override;
};

} // namespace PPUBaseNS
