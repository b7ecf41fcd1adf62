// Plug-ins: requests collect in BK_PLUGINS until the first parameter access
// loads them; the connect phase instantiates them with their parameter
// values, the init phase registers them with the simulation, the end phase
// releases them.
#include "Framework/Runtime/SimulationEngine.h"

#include "Framework/Core/Debug/ParameterIFtoQEDI2Adapter.h"
#include "Framework/Core/Services/KQTraceManager.h"
#include "Framework/Core/Support/EnvironmentVariables.h"
#include "Framework/Core/Support/ParameterValue.h"
#include "Framework/Core/Support/scx_report_handler_if.h"
#include "Framework/Runtime/RuntimeReports.h"
#include "Framework/Runtime/TracePluginManager.h"

#include <cstdio>

namespace scx {

using namespace eslapi;

namespace {

const char* const sourceFile = engineSourceFile;
const char* const qediServerSpec = "QEDIServer=<<internal><QEDIIPCRemoteConnection>>";
const char* const gdbServerSpec = "GDBServer=<<internal><GDBRemoteConnection>>";

bool pluginsVerbose()
{
    return BKEnvironmentVariables::is_env_present("BK_PLUGINS_VERBOSE") ||
           BKEnvironmentVariables::is_env_present("BK_TRACE_PLUGINS_VERBOSE");
}

bool startsWith(const char* text, const char* prefix)
{
    return std::string(text).compare(0, std::string(prefix).size(), prefix) == 0;
}

} // namespace

void SimulationEngine::loadPlugin(const std::string& spec)
{
    trace("loadPlugin('%s')", spec.c_str());
    if (pluginManager) {
        scx_current_report_handler().warning(
            spec.c_str(), sourceFile, __LINE__,
            "plug-in not loaded: scx_get_parameter() or scx_set_parameter() already called?");
        return;
    }
    std::string value;
    if (BKEnvironmentVariables::try_get_env("BK_PLUGINS", value))
        value += ";" + spec;
    else
        value = spec;
    BKEnvironmentVariables::set_env_nonempty("BK_PLUGINS", value.c_str());
}

void SimulationEngine::loadPlugins()
{
    if (pluginManager)
        return;
    // The debug servers are built-in plug-ins; a build without one loads
    // nothing in its place.
    if (qediServerAvailable())
        loadPlugin(qediServerSpec);
    if (gdbServerAvailable())
        loadPlugin(gdbServerSpec);
    std::string plugins = "(null)";
    std::string tracePlugins = "(null)";
    BKEnvironmentVariables::try_get_env("BK_PLUGINS", plugins);
    BKEnvironmentVariables::try_get_env("BK_TRACE_PLUGINS", tracePlugins);
    trace("loadPlugins(): BK_PLUGINS='%s', BK_TRACE_PLUGINS='%s'", plugins.c_str(), tracePlugins.c_str());
    pluginManager = kq::TracePluginManager::create();
    if (!pluginManager) {
        scx_current_report_handler().warning("load plug-ins failed", sourceFile, __LINE__, "%s", getName().c_str());
        return;
    }
    pluginManager->setVessaInstance(vessa ? vessa->getTracePluginVessaInstance() : nullptr);
    // A plug-in that fails to load is reported by the manager; the others
    // stay loaded and the run goes on without it. A value a settings head
    // gives is held to the rules of a -C value: the run ends before it starts.
    pluginManager->loadPluginsFromEnvironment();
    if (pluginManager->settingsRefused()) {
        runFailed = true;
        requestShutdown();
    }
    std::vector<QEDIParameterInfo_t> infos;
    pluginManager->getPluginParameterInfos(infos);
    for (const QEDIParameterInfo_t& info : infos) {
        if (!isNameVisible(info.name))
            continue;
        pluginDescriptions[info.name] = info;
        if (info.dataType == QEDI_PARAM_STRING)
            pluginValues[info.name].assign(info.defaultString);
        else if (info.dataType == QEDI_PARAM_BOOL || info.dataType == QEDI_PARAM_INT)
            pluginValues[info.name].setInt64(info.defaultValue);
    }
}

bool SimulationEngine::instantiatePluginsAtConnect()
{
    trace("instantiatePlugins()");
    // Nothing is made with a value its parameter does not take.
    if (!pluginManager || pluginManager->settingsRefused())
        return false;
    if (pluginInstances)
        return true;
    std::vector<QEDIParameterInfo_t> infos;
    pluginManager->getPluginParameterInfos(infos);
    std::vector<QEDIParameterValue_t> values;
    for (const QEDIParameterInfo_t& info : infos) {
        // A parameter of no type the engine holds takes no value.
        if (!pluginValues[info.name].exists())
            continue;
        QEDIParameterValue_t value(info.id, info.dataType, info.defaultValue, info.defaultString);
        const std::string& text = pluginValues.valueOf(info.name);
        if (kq::setParameterValueFromString(value, text) != QEDI_STATUS_OK)
            scx_current_report_handler().warning(
                "parameter error", sourceFile, __LINE__,
                "'%s': invalid parameter value: '%s', default value will be used instead", info.name, text.c_str());
        values.push_back(value);
    }
    std::vector<XTV::v0::PluginInstance*> created;
    if (!pluginManager->instantiatePlugins(created, values))
        runFailed = true;
    std::vector<XTV::v0::PluginInstance*> kept;
    bool verbose = pluginsVerbose();
    for (XTV::v0::PluginInstance* instance : created) {
        const char* name = instance->GetName();
        // An instance left out is never registered: it goes at once.
        const bool leftOut = startsWith(name, "REMOTE_CONNECTION.QEDIServer") ? !qediServerRequested
                             : startsWith(name, "REMOTE_CONNECTION.GDBServer")
                                 ? !gdbServerRequested
                                 : startsWith(name, "InstPrefetch.InstPrefetch") && m_subsystems.empty();
        if (leftOut) {
            instance->Release();
            continue;
        }
        if (verbose)
            std::printf("Registering plug-in '%s'.\n", name);
        kept.push_back(instance);
    }
    pluginInstances.reset(new TracePluginInstancesManager(kept));
    if (m_debugEnabled) {
        for (auto& adapter : pluginInstances->getParameterAdapters()) {
            QEDITargetInfo_t description;
            copyQEDIText(description.targetName, adapter.first.c_str());
            copyQEDIText(description.instanceName, adapter.first.c_str());
            copyQEDIText(description.componentType, "Plugin");
            copyQEDIText(description.systemName, systemName().c_str());
            if (verbose)
                std::printf("Adding plug-in '%s' as target.\n", adapter.first.c_str());
            // Straight to the engine's own form: nothing is left to free
            // when the name is taken.
            addTarget(std::make_unique<TargetDescription>(description), adapter.second, false);
        }
    }
    return true;
}

void SimulationEngine::instantiatePluginsAtInit()
{
    trace("instantiatePlugins()");
    if (systemTraceManager)
        return;
    systemTraceManager.reset(new KQTraceManager(m_qediByName));
    m_xtvInterfaceRegistry.RegisterInterface("SystemTraceInterface1", 0, systemTraceManager.get());
}

void SimulationEngine::releasePlugins()
{
    trace("releasePlugins()");
    if (!pluginInstances)
        return;
    // A plug-in's debug view reads the instance's parameters: it goes first.
    if (m_debugEnabled)
        for (auto& adapter : pluginInstances->getParameterAdapters())
            unregisterTarget(adapter.first);
    pluginInstances->releaseInstances();
}

void SimulationEngine::deletePlugins()
{
    trace("deletePlugins()");
    if (pluginInstances)
        pluginInstances->clear();
    pluginInstances.reset();
    pluginManager.reset();
    if (systemTraceManager)
        m_xtvInterfaceRegistry.UnregisterInterface("SystemTraceInterface1");
    systemTraceManager.reset();
}

} // namespace scx
