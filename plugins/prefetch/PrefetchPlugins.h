// The built-in plug-ins "InstPrefetch" and "DataPrefetch": each hands the
// core model a factory of its prefetch interface.
#pragma once

#include "plugins/framework/GenericPlugin.h"

#include <map>
#include <string>
#include <vector>

class InstPrefetchFactoryPlugin : public kq::FactoryPlugin<InstPrefetchPluginInterface>
{
public:
    InstPrefetchFactoryPlugin(const char* instanceName, uint32_t, const eslapi::QEDIParameterValue_t*)
        : kq::FactoryPlugin<InstPrefetchPluginInterface>(instanceName)
    {
    }

    InstPrefetchPluginInterface* create() override;

    static std::vector<eslapi::QEDIParameterInfo_t> parameterInfos() { return {}; }
    static const char* type() { return "InstPrefetch"; }
};

class DataPrefetchFactoryPlugin : public kq::FactoryPlugin<DataPrefetchPluginInterface>
{
public:
    // A later value of an id replaces an earlier one.
    DataPrefetchFactoryPlugin(const char* instanceName, uint32_t count, const eslapi::QEDIParameterValue_t* values);

    DataPrefetchPluginInterface* create() override;

    static std::vector<eslapi::QEDIParameterInfo_t> parameterInfos();
    static const char* type() { return "DataPrefetch"; }

private:
    std::map<uint32_t, eslapi::QEDIParameterValue_t> parameterValues;
    std::string instanceName;
};
