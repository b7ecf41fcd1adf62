// The built-in plug-in "CPIPerClass": reads the CPI file named by its
// parameter cpi_file when it is made, and hands the core model a CPI
// interface over the profiles built from it (none when the file had errors).
#pragma once

#include "plugins/cpi/ProfileStore.h"
#include "plugins/framework/GenericPlugin.h"

#include <vector>

class CPIPerClassPlugin : public kq::FactoryPlugin<CPIPluginInterface>
{
public:
    CPIPerClassPlugin(const char* instanceName, uint32_t count, const eslapi::QEDIParameterValue_t* values);
    ~CPIPerClassPlugin() override;

    CPIPluginInterface* create() override;

    static std::vector<eslapi::QEDIParameterInfo_t> parameterInfos();
    static const char* type() { return "CPI"; }

private:
    void say(const char* message) const;

    CPIPerClass::ProfileStore cpiData;
    bool cpiLoaded = false;
};
