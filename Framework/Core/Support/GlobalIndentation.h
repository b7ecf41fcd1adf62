// The nesting level of diagnostic dumps, shared by every module through the
// global interface registry so that dumps of different modules nest.
#pragma once

#include "Framework/Core/eslapi/CAInterface.h"

#include <cstdint>
#include <string>

namespace functiontrace {

class CAGlobalIndentationData : public eslapi::CAInterface
{
public:
    // Found by its registry name only, never by interface query.
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return nullptr;
    }

    static eslapi::if_name_t IFNAME() { return "FunctionTrace::CAGlobalIndentationData"; }

    int32_t level = 0;
};

// Makes this module share the level kept in the global interface registry,
// creating it there when no module has yet.
void attachGlobalIndentation(eslapi::CAInterface* globalInterfaceRegistry);

// A positive delta returns the level before the change, so that entering a
// nesting step prints at the outer level; otherwise the level changes (never
// below 0) and the new level is returned.
int32_t changeIndentationLevel(int32_t delta);

// Changes the level as changeIndentationLevel and returns two spaces for
// each step of its result plus extra.
std::string indentation(int32_t delta, int32_t extra);

} // namespace functiontrace
