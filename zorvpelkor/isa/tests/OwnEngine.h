#pragma once

// The own engine as the shared engine tests see it, on the interpreter or
// on the translation tier.

#include "zorvpelkor/isa/Engine.h"

namespace pelkor::engine_test {

template <bool Translate>
struct OwnEngine {
    using Engine = pelkor::Engine;
    using Config = EngineConfig;
    using Bus = pelkor::Bus;
    using BusStatus = pelkor::BusStatus;
    using Attributes = BusAttributes;
    using AttributesArg = const BusAttributes&;
    static constexpr bool kExclusiveMonitor = true;
    // Bus faults stop at the instruction that made the access, with BFAR.
    static constexpr bool kPreciseBusFaults = true;
    static constexpr bool kSecurityExtension = true;

    static EngineConfig config()
    {
        EngineConfig config;
        config.translate = Translate;
        config.translationEntries = 1; // straight-line test code runs on the tier too
        return config;
    }
};

struct Interpreter : OwnEngine<false> {};
struct TranslationTier : OwnEngine<true> {};

} // namespace pelkor::engine_test
