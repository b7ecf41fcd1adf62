// Loading trace and analysis plug-ins: the manager reads the plug-in lists
// from the environment (BK_TRACE_PLUGINS, then BK_PLUGINS, entries separated
// by ";"), loads each library or built-in plug-in, collects the parameter
// descriptions of all of them and later instantiates them with the values
// the simulation gives. The instances manager registers the instances with
// the simulation and releases them at the end.
#pragma once

#include "Framework/Core/eslapi/PluginInterface.h"
#include "Framework/Core/eslapi/QEDITypes.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class ParameterIFtoQEDI2Adapter;

namespace eslapi {
class CAInterfaceRegistryIF;
}

namespace kq {

class TracePluginManager
{
public:
    virtual ~TracePluginManager() {}

    // Loads every entry of the two lists; entries that fail are reported on
    // standard error and skipped. False when any entry failed.
    virtual bool loadPluginsFromEnvironment() = 0;
    // The descriptions of all loaded plug-ins in load order, each id replaced
    // by its position: the parameterID the values of instantiatePlugins carry.
    virtual void getPluginParameterInfos(std::vector<eslapi::QEDIParameterInfo_t>& infos) = 0;
    // False when any plug-in failed to instantiate (each reported).
    virtual bool instantiatePlugins(std::vector<XTV::v0::PluginInstance*>& instances,
                                    const std::vector<eslapi::QEDIParameterValue_t>& values) = 0;

    static std::unique_ptr<TracePluginManager> create();
};

// An export of the program itself, or null (also for a function of a
// library it links).
void* findProgramExport(const std::string& name);
// The names under which the program exports the entry points of its built-in
// plug-ins. A platform program sets them first thing; no other export is
// called as a plug-in, since a function of another signature would crash.
void setBuiltinPluginNames(const std::vector<std::string>& names);
// The entry point of the built-in plug-in of that name, or null.
void* findBuiltinPlugin(const std::string& name);

} // namespace kq

class TracePluginManagerImpl : public kq::TracePluginManager
{
public:
    TracePluginManagerImpl() = default;
    // Unloads every library; the instances must have been released before.
    ~TracePluginManagerImpl() override;
    TracePluginManagerImpl(const TracePluginManagerImpl&) = delete;
    TracePluginManagerImpl& operator=(const TracePluginManagerImpl&) = delete;

    bool loadPluginsFromEnvironment() override;
    void getPluginParameterInfos(std::vector<eslapi::QEDIParameterInfo_t>& infos) override;
    bool instantiatePlugins(std::vector<XTV::v0::PluginInstance*>& instances,
                            const std::vector<eslapi::QEDIParameterValue_t>& values) override;

    // One entry of a list: an optional settings head ("|name=value|"...),
    // an optional "name=" and the library path or built-in name.
    bool addEntry(const std::string& entry);
    // False when the plug-in could not be loaded; the reason is on standard error.
    bool addPlugin(const std::string& spec, const std::string& name);

private:
    struct LoadedPlugin
    {
        std::string spec;
        std::vector<std::string> names;
        void* library = nullptr;
        eslapi::CAInterface* root = nullptr;
        XTV::v0::PluginFactory* factory = nullptr;
        XTV::v1::PluginFactory* factoryV1 = nullptr;
    };

    // Throws std::runtime_error with the message to print (empty: print nothing).
    std::unique_ptr<LoadedPlugin> loadPlugin(const std::string& spec);
    static std::string pluginType(const LoadedPlugin& plugin);

    std::vector<eslapi::QEDIParameterInfo_t> parameterInfos;
    std::vector<std::unique_ptr<LoadedPlugin>> loadedPlugins;
    // Where each name's block of descriptions begins, and how long it is.
    std::map<std::string, uint32_t> firstParameterIndex;
    std::map<std::string, uint32_t> parameterCount;
    std::map<std::string, std::map<std::string, std::string>> pluginSettings;
};

class TracePluginInstancesManager
{
public:
    // Verbose when BK_TRACE_PLUGINS_VERBOSE or BK_PLUGINS_VERBOSE is set.
    explicit TracePluginInstancesManager(const std::vector<XTV::v0::PluginInstance*>& instances);
    // Does not release the instances; the adapters go with the manager.
    ~TracePluginInstancesManager();
    TracePluginInstancesManager(const TracePluginInstancesManager&) = delete;
    TracePluginInstancesManager& operator=(const TracePluginInstancesManager&) = delete;

    // Instance name and debug view of every instance with parameters to
    // debug; built on the first call.
    const std::vector<std::pair<std::string, ParameterIFtoQEDI2Adapter*>>& getParameterAdapters();
    // True when every instance accepted the simulation.
    bool RegisterInstances(eslapi::CAInterface* globalRegistry);
    // Releases every instance, once.
    void releaseInstances();
    // Empties the list without releasing the instances.
    void clear();

private:
    static void AddInterface(eslapi::CAInterfaceRegistryIF* target, eslapi::CAInterface* globalRegistry,
                             const char* componentName, const char* interfaceName, eslapi::if_rev_t minRevision);

    std::vector<XTV::v0::PluginInstance*> instances;
    std::vector<std::pair<std::string, ParameterIFtoQEDI2Adapter*>> parameterAdapters;
    std::vector<std::unique_ptr<ParameterIFtoQEDI2Adapter>> ownedAdapters;
    bool released = false;
    bool verbose = false;
};
