#include "plugins/cpi/CPIPerClassPlugin.h"

#include "plugins/cpi/CPIPerClassParser.h"
#include "plugins/cpi/CPIPluginImplementation.h"

#include "Framework/Core/Support/BuiltinParameterTables.h"

#include <cstdio>

CPIPerClassPlugin::CPIPerClassPlugin(const char*, uint32_t count, const eslapi::QEDIParameterValue_t* values)
    : kq::FactoryPlugin<CPIPluginInterface>("CPIPerClassPlugin")
{
    const eslapi::QEDIParameterValue_t* file = nullptr;
    for (uint32_t i = 0; i < count && !file; ++i)
        if (values[i].parameterID == 0)
            file = &values[i];
    if (!file) {
        say("constructed - The CPI file load has been deferred");
        return;
    }
    CPIPerClassParser parser;
    if (parser.LoadFile(file->stringValue) != 0)
        return;
    cpiLoaded = cpiData.Build(parser.definitions());
    say(cpiLoaded ? "constructed - CPI file loaded correctly" : "constructed - Original CPI file had errors unfortunately");
}

CPIPerClassPlugin::~CPIPerClassPlugin()
{
    say("destructed");
}

std::vector<eslapi::QEDIParameterInfo_t> CPIPerClassPlugin::parameterInfos()
{
    return kq::cpiPerClassPluginParameters();
}

CPIPluginInterface* CPIPerClassPlugin::create()
{
    if (!cpiLoaded) {
        say("create() returned a null interface");
        return nullptr;
    }
    say("create() returns a interface");
    return new CPIPerClass::PluginImplementation(cpiData);
}

void CPIPerClassPlugin::say(const char* message) const
{
    std::printf("%s: %s\n", name.c_str(), message);
    std::fflush(stdout);
}
