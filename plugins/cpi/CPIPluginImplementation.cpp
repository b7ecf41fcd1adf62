#include "plugins/cpi/CPIPluginImplementation.h"

#include "plugins/cpi/CPIPerClassParser.h"
#include "plugins/cpi/CpiReports.h"

#include <cstdio>

namespace CPIPerClass {

double HandlerImplementation::ComputeCpi(uint32_t opcode, int codeType)
{
    static const Utils::EnumInstructSet sets[] = {Utils::Z32, Utils::Tolva, Utils::InvalidInstructSet, Utils::Q2EE,
                                                  Utils::Z64};
    if (codeType < 0 || codeType > 4) {
        reportLine("Unknown code type passed to ComputeCpi");
        return 0.0;
    }
    if (codeType == 2) {
        reportLine("CPIPerClas plugin doesn't support Quorra Code");
        return 0.0;
    }
    return ProfileStore::LookupCpi(profile, opcode, sets[codeType]);
}

bool PluginImplementation::LoadCpiFile(const char* path)
{
    CPIPerClassParser parser;
    if (parser.LoadFile(path ? path : "") != 0)
        return false;
    return store.Build(parser.definitions());
}

kq::CpiPluginHandlerInterface* PluginImplementation::CreateHandler(const char* instanceName, const char* typeName)
{
    const std::string instance = instanceName ? instanceName : "";
    const std::string type = typeName ? typeName : "";
    std::printf("CPIPerClassPlugin: Requested Core Perfomance Profile for Instance:\"%s\" of Type:\"%s\"\n",
                instance.c_str(), type.c_str());
    std::fflush(stdout);
    std::string cpuType;
    if (store.MatchInstance(instance, cpuType))
        return new HandlerImplementation(store.FindProfile(cpuType));
    return new HandlerImplementation(store.FindProfile(type));
}

} // namespace CPIPerClass
