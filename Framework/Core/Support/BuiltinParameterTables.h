// The fixed target descriptions and parameter tables that the factories of
// the built-in components and plug-ins hand out. Texts are cut at 1,023
// characters; ids are as the factories have always reported them, repeats
// included.
#pragma once

#include "Framework/Core/eslapi/QEDITypes.h"

#include <string>
#include <vector>

namespace kq {

struct BuiltinComponentTables
{
    eslapi::QEDITargetInfo_t targetInfo;
    std::vector<eslapi::QEDIParameterInfo_t> parameters;
};

// The tables of the component type named targetName ("HostBridge",
// "SMSC_91C111", "TelnetTerminal", "GUIPoll", "PPUv0", "PDCM",
// "PVBusExclusiveMonitor", "PVCache", "PVBusLogger"), or null.
const BuiltinComponentTables* findBuiltinComponentTables(const std::string& targetName);

// The description of the caches' and interconnects' "reentrancy_support",
// with the values it takes.
std::string reentrancySupportDescription();

// Parameters of the QEDI remote-connection plug-in, returned whole by its factory.
const std::vector<eslapi::QEDIParameterInfo_t>& qediRemoteConnectionParameters();
// Parameters of the built-in trace plug-ins; the instruction-prefetch plug-in has none.
const std::vector<eslapi::QEDIParameterInfo_t>& dataPrefetchPluginParameters();
const std::vector<eslapi::QEDIParameterInfo_t>& cpiPerClassPluginParameters();

} // namespace kq
