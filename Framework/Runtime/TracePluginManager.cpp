#include "Framework/Runtime/TracePluginManager.h"

#include "Framework/Core/Debug/ParameterIFtoQEDI2Adapter.h"
#include "Framework/Core/Os/HostOs.h"
#include "Framework/Core/Support/EnvironmentVariables.h"
#include "Framework/Core/Support/LibraryLoading.h"
#include "Framework/Core/Support/ParameterValue.h"
#include "Framework/Core/eslapi/CAInterfaceRegistry.h"
#include "Framework/Core/eslapi/ComponentRegistry.h"
#include "Framework/Core/eslapi/ParameterInterface.h"
#include "Framework/Runtime/TextHelpers.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

using eslapi::QEDIParameterInfo_t;
using eslapi::QEDIParameterValue_t;
using VessaResourceInfo = kq::TracePluginVessaInstance::ResourceInfo;
using VessaInstanceInfo = kq::TracePluginVessaInstance::InstanceInfo;

namespace kq {

std::unique_ptr<TracePluginManager> TracePluginManager::create()
{
    return std::unique_ptr<TracePluginManager>(new TracePluginManagerImpl());
}

namespace {

std::vector<std::string>& builtinPluginNames()
{
    static std::vector<std::string> names;
    return names;
}

} // namespace

void setBuiltinPluginNames(const std::vector<std::string>& names)
{
    builtinPluginNames() = names;
}

void* findBuiltinPlugin(const std::string& name)
{
    const std::vector<std::string>& names = builtinPluginNames();
    return std::find(names.begin(), names.end(), name) != names.end() ? findProgramExport(name) : nullptr;
}

void* findProgramExport(const std::string& name)
{
    // The lookup sees every library of the process; a name such as "abort"
    // would find the C library's function and call it as a plug-in.
    void* entry = getProgramProcAddress(name);
    std::string program;
    std::string owner;
    if (!entry || os::moduleFileName(nullptr, program) != 0 || os::moduleFileNameOfAddress(entry, owner) != 0 ||
        owner != program)
        return nullptr;
    return entry;
}

} // namespace kq

namespace {

const char* const internalPrefix = "<<internal><";
const char* const notAPlugin = "Plugin does not contain GetCAInterface or Vessa entry points.Is this really a valid plugin ?";

bool startsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::string(prefix).size(), prefix) == 0;
}

// The plug-in name an entry without "name=" gets: the internal name, or the
// library's file name without its last extension.
std::string defaultPluginName(const std::string& spec)
{
    size_t internal = spec.find(internalPrefix);
    if (internal != std::string::npos) {
        std::string rest = spec.substr(internal);
        return rest.size() >= 14 ? rest.substr(12, rest.size() - 14) : std::string();
    }
    size_t slash = spec.find_last_of("/\\:");
    std::string file = slash == std::string::npos ? spec : spec.substr(slash + 1);
    size_t dot = file.rfind('.');
    return dot == std::string::npos ? file : file.substr(0, dot);
}

// How the engine holds a Vessa plug-in's parameter: a string as a string, an
// unsigned number as a Boolean of one bit or an integer; a signed or
// floating-point number, and a number with named values, as the text the
// user writes, which the plug-in's own rules turn into the value. A
// parameter of no value (or of a type unknown here) is none the engine
// holds, and none is sent for it.
enum class VessaHolding { String, Boolean, Integer, Text, None };

VessaHolding holdingOf(const VessaResourceInfo& resource)
{
    if (resource.type == "string")
        return VessaHolding::String;
    const bool unsignedNumber = resource.type.empty() || resource.type == "numeric";
    if (resource.type == "numericSigned" || resource.type == "numericFp" || (unsignedNumber && resource.enumerated))
        return VessaHolding::Text;
    if (unsignedNumber)
        return resource.bitWidth == 1 ? VessaHolding::Boolean : VessaHolding::Integer;
    return VessaHolding::None;
}

// The description of a Vessa plug-in's parameter, named for the plug-in.
QEDIParameterInfo_t vessaParameterDescription(const VessaResourceInfo& resource, const std::string& pluginName)
{
    auto low32 = [](const std::vector<uint64_t>& words) { return words.empty() ? 0 : int64_t(uint32_t(words[0])); };
    static const uint32_t dataTypes[] = {eslapi::QEDI_PARAM_STRING, eslapi::QEDI_PARAM_BOOL, eslapi::QEDI_PARAM_INT,
                                         eslapi::QEDI_PARAM_STRING, eslapi::QEDI_PARAM_INVALID};
    const VessaHolding holding = holdingOf(resource);
    const bool text = holding == VessaHolding::Text;
    return QEDIParameterInfo_t(uint32_t(resource.rscId), (pluginName + "." + resource.name).c_str(),
                               dataTypes[int(holding)], (pluginName + "." + resource.descr).c_str(),
                               !resource.initOnly, text ? 0 : low32(resource.min), text ? 0 : low32(resource.max),
                               text ? 0 : low32(resource.defaultData),
                               (text ? resource.defaultText : resource.defaultString).c_str());
}

// The description a held value is checked against: a plug-in that
// publishes 0 for both limits of an integer sets none (a Vessa plug-in's
// parameter without limits is described so).
QEDIParameterInfo_t heldDescription(QEDIParameterInfo_t info)
{
    if (info.dataType == eslapi::QEDI_PARAM_INT && info.minValue == 0 && info.maxValue == 0)
        info.maxValue = -1;
    return info;
}

// Whether the text is a value of a parameter of the engine's kinds: what a
// -C value is checked by.
bool checkHeldValue(const QEDIParameterInfo_t& info, const std::string& text, std::string& problem)
{
    eslapi::QEDIFactoryErrorMessage_t error;
    if (kq::checkParameterValue(heldDescription(info), text, error))
        return true;
    problem = error.message;
    return false;
}

const char* statusName(uint32_t status)
{
    static const char* const names[] = {"OK",
                                        "GeneralError",
                                        "UnknownCommand",
                                        "IllegalArgument",
                                        "CmdNotSupported",
                                        "ArgNotSupported",
                                        "InsufficientResources",
                                        "TargetNotResponding",
                                        "TargetBusy",
                                        "BufferSize",
                                        "SecurityViolation",
                                        "PermissionDenied"};
    return status < sizeof names / sizeof names[0] ? names[status] : "(unknown)";
}

} // namespace

namespace kq {

PluginEntry parsePluginEntry(const std::string& entry)
{
    PluginEntry parsed;
    std::string part = entry;
    while (!part.empty() && part[0] == '|') {
        part.erase(0, 1);
        size_t close = part.find('|');
        if (close == std::string::npos) {
            parsed.unclosedHead = true;
            parsed.unclosed = part;
            break;
        }
        std::string setting = part.substr(0, close);
        size_t equals = setting.find('=');
        if (equals == std::string::npos)
            parsed.settings[setting] = "";
        else
            parsed.settings[setting.substr(0, equals)] = setting.substr(equals + 1);
        part.erase(0, close + 1);
    }
    size_t equals = part.find('=');
    if (equals != std::string::npos) {
        parsed.name = part.substr(0, equals);
        parsed.spec = part.substr(equals + 1);
    } else {
        parsed.spec = part;
        parsed.name = defaultPluginName(part);
    }
    return parsed;
}

bool isBuiltinPluginSpec(const std::string& spec)
{
    return spec.size() >= 14 && startsWith(spec, internalPrefix) && spec.compare(spec.size() - 2, 2, ">>") == 0;
}

std::string pluginLibraryPath(const std::string& spec, bool& quiet)
{
    std::string path = spec;
    quiet = startsWith(path, "<<quiet>>");
    if (quiet)
        path.erase(0, 9);
    if (startsWith(path, "<<exec_path>>")) {
        std::string directory;
        getExecutableDirectory(directory);
        const std::string& separator = backslashString();
        if (!directory.empty() && directory.compare(directory.size() - 1, 1, separator) == 0)
            directory.pop_back();
        path = directory + separator + path.substr(13);
    }
    return path;
}

} // namespace kq

TracePluginManagerImpl::~TracePluginManagerImpl()
{
    for (auto& plugin : loadedPlugins)
        if (plugin->library)
            freeLibrary(plugin->library);
}

bool TracePluginManagerImpl::loadPluginsFromEnvironment()
{
    for (const char* variable : {"BK_TRACE_PLUGINS", "BK_PLUGINS"}) {
        std::string value;
        if (!BKEnvironmentVariables::try_get_env(variable, value))
            continue;
        size_t start = 0;
        for (;;) {
            size_t end = value.find(';', start);
            std::string entry = value.substr(start, end == std::string::npos ? std::string::npos : end - start);
            // An empty piece is an entry too: it fails to load, so that a
            // stray separator shows rather than passing in silence.
            addEntry(entry);
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
    }
    return true;
}

bool TracePluginManagerImpl::addEntry(const std::string& entry)
{
    kq::PluginEntry parsed = kq::parsePluginEntry(entry);
    if (parsed.unclosedHead)
        std::fprintf(stderr, "Error: Mismatched '|' in env_vars[i] at '%s'\n", parsed.unclosed.c_str());
    const std::string& spec = parsed.spec;
    std::string name = parsed.name;
    if (firstParameterIndex.count(name)) {
        std::string taken = name;
        for (unsigned suffix = 0; suffix < 100 && name == taken; ++suffix) {
            std::string candidate = taken + std::to_string(suffix);
            if (!firstParameterIndex.count(candidate))
                name = candidate;
        }
        // Reusing a name in use would route the earlier plug-in's values to this one.
        if (name == taken) {
            std::fprintf(stderr, "When loading plugin \"%s\":\nThe names %s and %s0 to %s99 are all in use.\n",
                         spec.c_str(), taken.c_str(), taken.c_str(), taken.c_str());
            return false;
        }
    }
    pluginSettings[name] = parsed.settings;
    firstParameterIndex[name] = uint32_t(parameterInfos.size());
    return addPlugin(spec, name);
}

std::string TracePluginManagerImpl::pluginType(const LoadedPlugin& plugin)
{
    const char* type = plugin.factoryV1 ? plugin.factoryV1->GetType() : nullptr;
    return type ? type : "TRACE";
}

bool TracePluginManagerImpl::addPlugin(const std::string& spec, const std::string& name)
{
    LoadedPlugin* plugin = nullptr;
    for (auto& loaded : loadedPlugins)
        if (loaded->spec == spec) {
            plugin = loaded.get();
            break;
        }
    if (!plugin) {
        try {
            loadedPlugins.push_back(loadPlugin(spec));
            plugin = loadedPlugins.back().get();
        } catch (const std::runtime_error& error) {
            if (*error.what())
                std::fprintf(stderr, "When loading plugin \"%s\":\n%s\n", spec.c_str(), error.what());
            return false;
        }
    }
    plugin->names.push_back(name);

    std::vector<QEDIParameterInfo_t> infos;
    if (!describeParameters(*plugin, spec, name, infos))
        return false;
    parameterCount[name] = uint32_t(infos.size());
    parameterInfos.insert(parameterInfos.end(), infos.begin(), infos.end());
    checkSettings(*plugin, name, pluginSettings[name]);
    return true;
}

const TracePluginManagerImpl::LoadedPlugin* TracePluginManagerImpl::ownerOf(uint32_t position, uint32_t& first) const
{
    for (const auto& plugin : loadedPlugins) {
        for (const std::string& name : plugin->names) {
            auto begin = firstParameterIndex.find(name);
            auto count = parameterCount.find(name);
            if (begin == firstParameterIndex.end() || count == parameterCount.end())
                continue;
            if (position >= begin->second && position - begin->second < count->second) {
                first = begin->second;
                return plugin.get();
            }
        }
    }
    return nullptr;
}

const VessaResourceInfo* TracePluginManagerImpl::textParameter(uint32_t position) const
{
    uint32_t first = 0;
    const LoadedPlugin* plugin = ownerOf(position, first);
    if (!plugin || !plugin->isVessa)
        return nullptr;
    auto parameters = vessaParameterInfos.find(plugin->spec);
    if (parameters == vessaParameterInfos.end() || position - first >= parameters->second.size())
        return nullptr;
    const VessaResourceInfo& resource = parameters->second[position - first];
    return holdingOf(resource) == VessaHolding::Text ? &resource : nullptr;
}

bool TracePluginManagerImpl::checkParameterValue(uint32_t position, const std::string& text, std::string& problem)
{
    if (position >= parameterInfos.size()) {
        problem = "parameter not found";
        return false;
    }
    if (const VessaResourceInfo* resource = textParameter(position)) {
        kq::TracePluginVessaInstance::InstantiationParameterValue value;
        return vessaInstance->resourceValueFromText(*resource, text, value, problem);
    }
    return checkHeldValue(parameterInfos[position], text, problem);
}

std::string TracePluginManagerImpl::parameterValueHint(uint32_t position)
{
    // A Vessa plug-in's text parameter says what it takes in its problem.
    if (position >= parameterInfos.size() || textParameter(position))
        return "";
    return kq::parameterValueHint(heldDescription(parameterInfos[position]));
}

void TracePluginManagerImpl::checkSettings(const LoadedPlugin& plugin, const std::string& name,
                                           const std::map<std::string, std::string>& settings)
{
    const uint32_t first = firstParameterIndex[name];
    const uint32_t end = first + parameterCount[name];
    for (const auto& setting : settings) {
        for (uint32_t position = first; position < end; ++position) {
            const QEDIParameterInfo_t& info = parameterInfos[position];
            if (kq::lastName(info.name) != setting.first)
                continue;
            const std::string& text = setting.second;
            std::string problem;
            std::string hint;
            bool taken = true;
            if (textParameter(position)) {
                taken = checkParameterValue(position, text, problem);
            } else if (info.dataType == eslapi::QEDI_PARAM_BOOL) {
                // A word (or nothing) for true or false, or a number.
                QEDIParameterInfo_t number = info;
                number.dataType = eslapi::QEDI_PARAM_INT;
                taken = text.empty() || std::strchr("TtFf", text[0]) || checkHeldValue(number, text, problem);
                hint = " (true or false: nothing, a word beginning with t or f, or a number)";
            } else if (info.dataType != eslapi::QEDI_PARAM_STRING) {
                taken = checkHeldValue(info, text, problem);
                hint = parameterValueHint(position);
            }
            if (!taken) {
                std::fprintf(stderr, "Error: Setting |%s=%s| for %s.%s: %s%s\n", setting.first.c_str(), text.c_str(),
                             pluginType(plugin).c_str(), name.c_str(), problem.c_str(), hint.c_str());
                refusedSettings = true;
            }
            break;
        }
    }
}

bool TracePluginManagerImpl::describeParameters(LoadedPlugin& plugin, const std::string& spec,
                                                const std::string& name, std::vector<QEDIParameterInfo_t>& infos)
{
    if (!plugin.isVessa) {
        infos.resize(plugin.factory->GetNumberOfParameters());
        if (infos.empty())
            return true;
        plugin.factory->GetParameterInfos(infos.data());
        std::string prefix = pluginType(plugin) + "." + name + ".";
        for (QEDIParameterInfo_t& info : infos) {
            std::string fullName = prefix + info.name;
            eslapi::copyQEDIText(info.name, fullName.c_str());
        }
        return true;
    }
    if (!vessaInstance) {
        std::fprintf(stderr,
                     "When loading plugin \"%s\":\nNo simlulation engine Vessa instance provided to "
                     "TracePluginManager.\nForgot to call setVessaInstance()?\n",
                     spec.c_str());
        return false;
    }
    // A library is loaded through the Vessa instance once; after a failure
    // its next name tries again.
    if (!vessaParameterInfos.count(plugin.spec) && !loadVessaPlugin(plugin.spec)) {
        std::fprintf(stderr, "When loading plugin \"%s\":\nplugin load failed!\n", spec.c_str());
        return false;
    }
    for (const VessaResourceInfo& resource : vessaParameterInfos[plugin.spec])
        infos.push_back(vessaParameterDescription(resource, name));
    return true;
}

bool TracePluginManagerImpl::loadVessaPlugin(const std::string& path)
{
    std::vector<VessaInstanceInfo> instances;
    if (!vessaInstance->plugin_load(path, instances))
        return false;
    std::vector<uint64_t>& factories = vessaFactories[path];
    std::vector<VessaResourceInfo>& parameters = vessaParameterInfos[path];
    // The factory instances are those that instantiate; the first one
    // describes the parameters.
    for (const VessaInstanceInfo& instance : instances) {
        if (!vessaInstance->instance_checkFunctionSupport(instance.instId, "plugin_instantiate"))
            continue;
        factories.push_back(instance.instId);
        if (parameters.empty())
            vessaInstance->plugin_getInstantiationParameterInfo(instance.instId, parameters);
    }
    return true;
}

bool TracePluginManagerImpl::instantiateVessaPlugin(const std::string& path, const std::string& name)
{
    for (uint64_t factory : vessaFactories[path])
        if (!vessaInstance->plugin_instantiate(factory, name, vessaParameterValues[name]))
            return false;
    return true;
}

void TracePluginManagerImpl::addVessaParameterValue(const LoadedPlugin& plugin, const std::string& name,
                                                    size_t index, const QEDIParameterValue_t& value)
{
    const VessaResourceInfo& resource = vessaParameterInfos[plugin.spec][index];
    // A parameter of no value gets none.
    if (holdingOf(resource) == VessaHolding::None)
        return;
    std::string text;
    if (kq::parameterValueToString(value, text) != eslapi::QEDI_STATUS_OK) {
        std::fprintf(stderr, "Internal Error: invalid parameter value for param |%s|\n", resource.name.c_str());
        text.clear();
    } else if (value.dataType == eslapi::QEDI_PARAM_BOOL) {
        // A numeric resource of one bit: it takes a number, not "true".
        text = value.intValue ? "1" : "0";
    }
    kq::TracePluginVessaInstance::InstantiationParameterValue converted;
    std::string problem;
    // The values were checked as they were set; whatever the plug-in's own
    // limits say of one is its own to answer.
    vessaInstance->resourceValueFromText(resource, text, converted, problem);
    vessaParameterValues[name].push_back(converted);
}

std::unique_ptr<TracePluginManagerImpl::LoadedPlugin> TracePluginManagerImpl::loadPlugin(const std::string& spec)
{
    std::unique_ptr<LoadedPlugin> plugin(new LoadedPlugin);
    plugin->spec = spec;
    XTV::GetCAInterfaceFunction entry = nullptr;

    if (kq::isBuiltinPluginSpec(spec)) {
        // A built-in plug-in is an entry point that the program exports.
        std::string internalName = spec.substr(12, spec.size() - 14);
        entry = reinterpret_cast<XTV::GetCAInterfaceFunction>(kq::findBuiltinPlugin(internalName));
        if (!entry)
            throw std::runtime_error(notAPlugin);
    } else {
        bool quiet = false;
        plugin->spec = kq::pluginLibraryPath(spec, quiet);
        plugin->library = kq::loadPluginLibrary(plugin->spec);
        if (!plugin->library)
            throw std::runtime_error(quiet ? std::string() : "Error loading plugin: " + kq::lastErrorText());
        entry = reinterpret_cast<XTV::GetCAInterfaceFunction>(getProcAddress(plugin->library, "GetCAInterface"));
        if (!entry) {
            if (!getProcAddress(plugin->library, "vessaInitPlugin"))
                throw std::runtime_error(notAPlugin);
            plugin->isVessa = true;
            return plugin;
        }
    }

    plugin->root = entry();
    if (!plugin->root)
        throw std::runtime_error("Plugin's GetCAInterface method did return a 0 pointer.");
    plugin->factory = static_cast<XTV::v0::PluginFactory*>(
        plugin->root->ObtainInterface(XTV::v0::PluginFactory::IFNAME(), 0, nullptr));
    plugin->factoryV1 = static_cast<XTV::v1::PluginFactory*>(
        plugin->root->ObtainInterface(XTV::v1::PluginFactory::IFNAME(), 1, nullptr));
    if (!plugin->factory)
        throw std::runtime_error("Plugin does not implement a PluginFactory method.");
    return plugin;
}

void TracePluginManagerImpl::getPluginParameterInfos(std::vector<QEDIParameterInfo_t>& infos)
{
    infos = parameterInfos;
    for (size_t i = 0; i < infos.size(); ++i)
        infos[i].id = uint32_t(i);
}

bool TracePluginManagerImpl::instantiatePlugins(std::vector<XTV::v0::PluginInstance*>& instances,
                                                const std::vector<QEDIParameterValue_t>& values)
{
    bool complete = true;
    for (auto& plugin : loadedPlugins) {
        for (const std::string& name : plugin->names) {
            std::map<std::string, std::string> settings = pluginSettings[name];
            uint32_t first = firstParameterIndex[name];
            uint32_t end = first + parameterCount[name];
            std::vector<QEDIParameterValue_t> own;
            for (const QEDIParameterValue_t& value : values) {
                if (value.parameterID < first || value.parameterID >= end)
                    continue;
                const QEDIParameterInfo_t& info = parameterInfos[value.parameterID];
                QEDIParameterValue_t copy = value;
                auto setting = settings.find(kq::lastName(info.name));
                if (setting != settings.end()) {
                    const std::string& text = setting->second;
                    switch (info.dataType) {
                    case eslapi::QEDI_PARAM_STRING:
                        eslapi::copyQEDIText(copy.stringValue, text.c_str());
                        break;
                    case eslapi::QEDI_PARAM_BOOL:
                        if (text.empty() || text[0] == 'T' || text[0] == 't')
                            copy.intValue = 1;
                        else if (text[0] == 'F' || text[0] == 'f')
                            copy.intValue = 0;
                        else
                            copy.intValue = int64_t(std::strtoull(text.c_str(), nullptr, 0));
                        break;
                    case eslapi::QEDI_PARAM_INT:
                        copy.intValue = int64_t(std::strtoull(text.c_str(), nullptr, 0));
                        break;
                    default:
                        std::fprintf(stderr, "Internal Error: unknown qedi param type 0x%x\n", info.dataType);
                        break;
                    }
                    settings.erase(setting);
                }
                copy.parameterID = info.id;
                if (plugin->isVessa)
                    addVessaParameterValue(*plugin, name, value.parameterID - first, copy);
                own.push_back(copy);
            }
            std::string instanceName = pluginType(*plugin) + "." + name;
            for (const auto& setting : settings)
                std::fprintf(stderr, "Warning: Unknown parameter |%s=%s| for %s\n", setting.first.c_str(),
                             setting.second.c_str(), instanceName.c_str());
            // A Vessa plug-in's instances are Vessa instances of their own, not in the list.
            eslapi::CAInterface* created = nullptr;
            bool instantiated = false;
            if (plugin->isVessa) {
                instantiated = instantiateVessaPlugin(plugin->spec, name);
            } else {
                created = plugin->factory->Instantiate(instanceName.c_str(), uint32_t(own.size()),
                                                       own.empty() ? nullptr : own.data());
                instantiated = created != nullptr;
            }
            if (!instantiated) {
                std::fprintf(stderr, "Failed to instantiate plugin \"%s\" instance \"%s\".\n", plugin->spec.c_str(),
                             name.c_str());
                complete = false;
            }
            if (!created)
                continue;
            auto* instance = static_cast<XTV::v0::PluginInstance*>(
                created->ObtainInterface(XTV::v0::PluginInstance::IFNAME(), 0, nullptr));
            if (!instance) {
                std::fprintf(stderr,
                             "Plugin \"%s\" does not implement PluginInstance interface of at least revision %u.\n"
                             "Please update the plugin to a newer version.",
                             plugin->spec.c_str(), 0u);
                complete = false;
                continue;
            }
            instances.push_back(instance);
        }
    }
    return complete;
}

TracePluginInstancesManager::TracePluginInstancesManager(const std::vector<XTV::v0::PluginInstance*>& instances)
    : instances(instances),
      verbose(BKEnvironmentVariables::is_env_present("BK_TRACE_PLUGINS_VERBOSE") ||
              BKEnvironmentVariables::is_env_present("BK_PLUGINS_VERBOSE"))
{
}

TracePluginInstancesManager::~TracePluginInstancesManager() = default;

const std::vector<std::pair<std::string, ParameterIFtoQEDI2Adapter*>>&
TracePluginInstancesManager::getParameterAdapters()
{
    if (!parameterAdapters.empty())
        return parameterAdapters;
    for (XTV::v0::PluginInstance* instance : instances) {
        auto* parameters = static_cast<XTV::v0::ParameterInterface*>(
            instance->ObtainInterface(XTV::v0::ParameterInterface::IFNAME(), 0, nullptr));
        if (!parameters)
            continue;
        ownedAdapters.emplace_back(new ParameterIFtoQEDI2Adapter(parameters));
        parameterAdapters.emplace_back(instance->GetName(), ownedAdapters.back().get());
        if (verbose)
            std::printf("Adding QEDI interface for plugin %s\n", instance->GetName());
    }
    return parameterAdapters;
}

void TracePluginInstancesManager::AddInterface(eslapi::CAInterfaceRegistryIF* target,
                                               eslapi::CAInterface* globalRegistry, const char* componentName,
                                               const char* interfaceName, eslapi::if_rev_t minRevision)
{
    if (!target || !globalRegistry || !interfaceName)
        return;
    eslapi::CAInterface* source = globalRegistry;
    if (componentName) {
        auto* registry = static_cast<kq::ComponentRegistry*>(
            globalRegistry->ObtainInterface(kq::ComponentRegistry::IFNAME(), 0, nullptr));
        if (!registry) {
            std::fprintf(stderr, "TracePluginInstancesManager::AddInterface(): component registry not found in "
                                 "global interface registry\n");
            return;
        }
        source = registry->findComponent(componentName);
        if (!source) {
            std::fprintf(stderr, "TracePluginInstancesManager::AddInterface(): component '%s' not found\n",
                         componentName);
            return;
        }
    }
    eslapi::if_rev_t revision = 0;
    eslapi::CAInterface* found = source->ObtainInterface(interfaceName, minRevision, &revision);
    if (!found) {
        std::fprintf(stderr, "TracePluginInstancesManager::AddInterface(): interface '%s' not found (in component %s)\n",
                     interfaceName, componentName ? componentName : "(global interface registry)");
        return;
    }
    target->RegisterInterface(interfaceName, revision, found);
}

bool TracePluginInstancesManager::RegisterInstances(eslapi::CAInterface* globalRegistry)
{
    eslapi::CAInterfaceRegistry registry("TracePluginInstancesManager::RegisterInstances::pluginInterfaceRegistry",
                                         false);
    if (globalRegistry) {
        eslapi::if_rev_t revision = 0;
        if (eslapi::CAInterface* components =
                globalRegistry->ObtainInterface(kq::ComponentRegistry::IFNAME(), 0, &revision))
            registry.RegisterInterface(kq::ComponentRegistry::IFNAME(), revision, components);
        else
            std::fprintf(stderr,
                         "TracePluginInstancesManager::AddInterface(): interface '%s' not found (in component %s)\n",
                         kq::ComponentRegistry::IFNAME(), "(global interface registry)");
    }
    AddInterface(&registry, globalRegistry, "xtvRegistry", "SystemTraceInterface1", 0);
    bool failed = false;
    for (XTV::v0::PluginInstance* instance : instances) {
        eslapi::QEDIReturn_t status = instance->RegisterSimulation(&registry);
        if (status != eslapi::QEDI_STATUS_OK) {
            std::fprintf(stderr, "RegisterSimulation() call of plugin instance \"%s\" returned error QEDI_STATUS_%s.\n",
                         instance->GetName(), statusName(status));
            failed = true;
        } else if (verbose) {
            std::printf("Successfully registered plugin \"%s\" with simulation.\n", instance->GetName());
        }
    }
    if (failed)
        std::fprintf(stderr, "Error in plugin detected, aborting.\n");
    return !failed;
}

void TracePluginInstancesManager::releaseInstances()
{
    if (released)
        return;
    released = true;
    for (XTV::v0::PluginInstance* instance : instances)
        instance->Release();
}

void TracePluginInstancesManager::clear()
{
    instances.clear();
}
