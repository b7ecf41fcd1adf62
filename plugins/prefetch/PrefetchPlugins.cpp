#include "plugins/prefetch/PrefetchPlugins.h"

#include "plugins/prefetch/ExampleDataPrefetcher.h"
#include "plugins/prefetch/InstPrefetchHandler.h"

#include "Framework/Core/Support/BuiltinParameterTables.h"

InstPrefetchPluginInterface* InstPrefetchFactoryPlugin::create()
{
    return new InstPrefetchPlugin;
}

DataPrefetchFactoryPlugin::DataPrefetchFactoryPlugin(const char* instanceName, uint32_t count,
                                                     const eslapi::QEDIParameterValue_t* values)
    : kq::FactoryPlugin<DataPrefetchPluginInterface>(instanceName), instanceName(instanceName)
{
    for (uint32_t i = 0; i < count; ++i)
        parameterValues[values[i].parameterID] = values[i];
}

DataPrefetchPluginInterface* DataPrefetchFactoryPlugin::create()
{
    return new DataPrefetchPlugin(instanceName, parameterValues);
}

std::vector<eslapi::QEDIParameterInfo_t> DataPrefetchFactoryPlugin::parameterInfos()
{
    std::vector<eslapi::QEDIParameterInfo_t> infos = ExampleDataPrefetcher::parameterInfos();
    const auto& binding = kq::dataPrefetchPluginParameters();
    infos.insert(infos.end(), binding.begin(), binding.end());
    return infos;
}
