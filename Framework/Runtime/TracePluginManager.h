// Loading trace and analysis plug-ins: the manager reads the plug-in lists
// from the environment (BK_TRACE_PLUGINS, then BK_PLUGINS, entries separated
// by ";"), loads each library or built-in plug-in, collects the parameter
// descriptions of all of them and later instantiates them with the values
// the simulation gives. A Vessa plug-in library is loaded, described and
// instantiated through the engine's Vessa instance. The instances manager
// registers the instances with the simulation and releases them at the end.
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

// The engine's Vessa instance as the manager uses it for Vessa plug-ins:
// synchronous requests to the global instance and to the factory instances
// that a plug-in library registered. The debug protocol's library provides
// it. A request that fails, by its answer or by a raised protocol error,
// gives false.
class TracePluginVessaInstance
{
public:
    struct InstanceInfo
    {
        uint64_t instId = 0;
        std::string instName;
    };

    // A parameter of a plug-in as its factory instance describes it: what
    // the manager reads of the ResourceInfo, and the whole record in the
    // protocol's word encoding, which the conversion of a value follows.
    struct ResourceInfo
    {
        uint64_t rscId = 0;
        std::string name;
        std::string descr;
        std::string type;
        uint64_t bitWidth = 0;
        std::vector<uint64_t> defaultData;
        std::string defaultString;
        std::vector<uint64_t> min;
        std::vector<uint64_t> max;
        bool initOnly = false;
        // Whether symbols name some of its values.
        bool enumerated = false;
        // The default as a user writes it: its symbol, or the number of the
        // parameter's type.
        std::string defaultText;
        std::vector<uint64_t> encoded;
    };

    // One value sent at instantiation: the parameter's name and its value in
    // the protocol's word encoding.
    struct InstantiationParameterValue
    {
        std::string name;
        std::vector<uint64_t> value;
    };

    virtual ~TracePluginVessaInstance() {}

    // Loads the library; instances receives the instances it registered.
    virtual bool plugin_load(const std::string& path, std::vector<InstanceInfo>& instances) = 0;
    // True when the instance answers that it offers the function.
    virtual bool instance_checkFunctionSupport(uint64_t instId, const std::string& function) = 0;
    virtual bool plugin_getInstantiationParameterInfo(uint64_t instId, std::vector<ResourceInfo>& parameters) = 0;
    // True when the instance answers that it instantiated the plug-in.
    virtual bool plugin_instantiate(uint64_t instId, const std::string& instName,
                                    const std::vector<InstantiationParameterValue>& paramValues) = 0;
    // The value that the text gives the parameter, by its type: a symbol
    // of it or a number within its limits. False, with why, for any other text.
    virtual bool resourceValueFromText(const ResourceInfo& parameter, const std::string& text,
                                       InstantiationParameterValue& value, std::string& problem) = 0;
};

// One entry of a plug-in list taken apart: the settings head
// ("|name=value|"...), the plug-in name (the text before "=", else the
// internal name or the library's file name without its extension) and the
// specification, a library or "<<internal><NAME>>".
struct PluginEntry
{
    std::map<std::string, std::string> settings;
    std::string name;
    std::string spec;
    // The head from a "|" that is never closed on, without that "|".
    bool unclosedHead = false;
    std::string unclosed;
};
PluginEntry parsePluginEntry(const std::string& entry);
bool isBuiltinPluginSpec(const std::string& spec);
// The library a specification names: "<<quiet>>" dropped (quiet then
// set) and "<<exec_path>>" made the executable's directory.
std::string pluginLibraryPath(const std::string& spec, bool& quiet);

class TracePluginManager
{
public:
    virtual ~TracePluginManager() {}

    // Loads every entry of the two lists; entries that fail are reported on
    // standard error and skipped. True: the lists were read.
    virtual bool loadPluginsFromEnvironment() = 0;
    // The descriptions of all loaded plug-ins in load order, each id replaced
    // by its position: the parameterID the values of instantiatePlugins carry.
    virtual void getPluginParameterInfos(std::vector<eslapi::QEDIParameterInfo_t>& infos) = 0;
    // False when any plug-in failed to instantiate (each reported).
    virtual bool instantiatePlugins(std::vector<XTV::v0::PluginInstance*>& instances,
                                    const std::vector<eslapi::QEDIParameterValue_t>& values) = 0;
    // What Vessa plug-ins are loaded and instantiated through; set before
    // loading. Without it a Vessa plug-in is refused.
    virtual void setVessaInstance(TracePluginVessaInstance* instance) = 0;
    // Whether the text is a value of the parameter at that position of
    // getPluginParameterInfos; otherwise why not.
    virtual bool checkParameterValue(uint32_t position, const std::string& text, std::string& problem) = 0;
    // Whether a settings head gave a parameter a value it does not take
    // (each was reported): the run must not go on with it.
    virtual bool settingsRefused() const = 0;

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
    void setVessaInstance(kq::TracePluginVessaInstance* instance) override { vessaInstance = instance; }
    bool checkParameterValue(uint32_t position, const std::string& text, std::string& problem) override;
    bool settingsRefused() const override { return refusedSettings; }

    // Finds the factory instances of a Vessa plug-in library and the
    // descriptions of its parameters; false when plugin_load fails.
    virtual bool loadVessaPlugin(const std::string& path);
    // True when every factory instance of the library accepted the
    // instantiation under the plug-in name.
    virtual bool instantiateVessaPlugin(const std::string& path, const std::string& name);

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
        // A library of the Vessa kind: loaded, described and instantiated
        // through the Vessa instance; it has no factory of its own.
        bool isVessa = false;
        void* library = nullptr;
        eslapi::CAInterface* root = nullptr;
        XTV::v0::PluginFactory* factory = nullptr;
        XTV::v1::PluginFactory* factoryV1 = nullptr;
    };

    // Throws std::runtime_error with the message to print (empty: print nothing).
    std::unique_ptr<LoadedPlugin> loadPlugin(const std::string& spec);
    static std::string pluginType(const LoadedPlugin& plugin);
    // The descriptions of the plug-in's parameters under the plug-in name;
    // false after reporting why there are none.
    bool describeParameters(LoadedPlugin& plugin, const std::string& spec, const std::string& name,
                            std::vector<eslapi::QEDIParameterInfo_t>& infos);
    // The plug-in whose block of descriptions holds the position, and where
    // that block begins; null for none.
    const LoadedPlugin* ownerOf(uint32_t position, uint32_t& first) const;
    // The Vessa parameter at the position when the plug-in takes its value
    // as text (see vessaParameterDescription); else null.
    const kq::TracePluginVessaInstance::ResourceInfo* textParameter(uint32_t position) const;
    // What the parameter at the position takes, to follow the problem with a
    // refused setting (kq::parameterValueHint), or empty.
    std::string parameterValueHint(uint32_t position);
    // Reports each setting of the name's head that its parameter does not take.
    void checkSettings(const LoadedPlugin& plugin, const std::string& name,
                       const std::map<std::string, std::string>& settings);
    // Appends to the name's values the one the plug-in's parameter takes.
    void addVessaParameterValue(const LoadedPlugin& plugin, const std::string& name, size_t index,
                                const eslapi::QEDIParameterValue_t& value);

    std::vector<eslapi::QEDIParameterInfo_t> parameterInfos;
    std::vector<std::unique_ptr<LoadedPlugin>> loadedPlugins;
    // Where each name's block of descriptions begins, and how long it is.
    std::map<std::string, uint32_t> firstParameterIndex;
    std::map<std::string, uint32_t> parameterCount;
    std::map<std::string, std::map<std::string, std::string>> pluginSettings;
    kq::TracePluginVessaInstance* vessaInstance = nullptr;
    // By library path: the factory instances that instantiate its plug-in
    // and its parameters.
    std::map<std::string, std::vector<uint64_t>> vessaFactories;
    std::map<std::string, std::vector<kq::TracePluginVessaInstance::ResourceInfo>> vessaParameterInfos;
    // By plug-in name: the values its instance is made with. A library
    // loaded under two names makes two instances, each with its own values.
    std::map<std::string, std::vector<kq::TracePluginVessaInstance::InstantiationParameterValue>> vessaParameterValues;
    bool refusedSettings = false;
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
