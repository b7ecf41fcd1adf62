#pragma once

// The Unicorn-based engine as the shared engine tests see it.

#include "zorvpelkor/oracle/UnicornEngine.h"

namespace pelkor::engine_test {

struct OracleEngine {
    using Engine = oracle::UnicornEngine;
    using Config = oracle::EngineConfig;
    using Bus = oracle::Bus;
    using BusStatus = oracle::BusStatus;
    // The bus learns only whether the host made the access.
    using Attributes = bool;
    using AttributesArg = bool;
    static constexpr bool kExclusiveMonitor = false;
    // Unicorn does not tell which instruction of a block made an access.
    static constexpr bool kPreciseBusFaults = false;
    static constexpr bool kSecurityExtension = false;

    static Config config() { return Config{}; }
};

} // namespace pelkor::engine_test
