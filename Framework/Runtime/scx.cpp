#include "Framework/Runtime/scx.h"

#include "Framework/Core/Support/BoolText.h"
#include "Framework/Core/Support/EnvironmentVariables.h"
#include "Framework/Core/Support/StringUtils.h"
#include "Framework/Core/Support/scx_report_handler_if.h"
#include "Framework/Core/eslapi/CAVessaInterface.h"
#include "Framework/Core/eslapi/QEDITypes.h"
#include "Framework/Runtime/SimulationEngine.h"
#include "Framework/Runtime/TracePluginManager.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <ostream>
#include <sstream>
#include <vector>

namespace scx {

namespace {

const char* const environmentLog[] = {"QUARN_DISABLE_TA",
                                      "QUARN_AUTO_SYNC",
                                      "QUARN_DISABLE_NON_DMI_AUTO_SYNC",
                                      "QUARN_DISABLE_GENERIC_TIMERS_AUTO_SYNC",
                                      "QUARN_DISABLE_BARRIER_AUTO_SYNC",
                                      "BK_SCX_ENABLE_TIMER_LOCAL_TIME",
                                      "KQ_ENABLE_QEDI_LOG",
                                      "BK_ALLOW_DEBUG_PLUGIN",
                                      "BK_PLUGINS",
                                      "BK_PLUGINS_VERBOSE",
                                      "BK_TRACE_PLUGINS_VERBOSE",
                                      "BK_SCX_DEPRECATION_WARNINGS",
                                      "BK_SCX_VERBOSITY_LEVEL",
                                      "BK_SCX_ENABLE_ASYNC_REPORT",
                                      "BK_SCX_ASYNC_REPORT_MAX_SIZE",
                                      "SCX_EVS_VERBOSE",
                                      "BK_SCX_DISABLE_IDLE",
                                      "BK_SCX_STOP_PERIOD",
                                      "BK_SCX_DISABLE_QEDI_PROXYING"};

// Sets the variable to "0" when it is absent or empty; returns its value.
std::string defaultToZero(const char* name)
{
    std::string value;
    if (!BKEnvironmentVariables::try_get_env(name, value) || value.empty()) {
        BKEnvironmentVariables::set_env_nonempty(name, "0");
        value = "0";
    }
    return value;
}

// The parameter text as an unsigned 64-bit number, base 0, whole text; an
// empty text reads as 0.
bool parameterNumber(const std::string& name, uint64_t& number)
{
    std::string text;
    if (!scx_get_parameter(name, text))
        return false;
    errno = 0;
    char* end = nullptr;
    number = std::strtoull(text.c_str(), &end, 0);
    return end && *end == '\0' && errno == 0;
}

template <class Out>
bool narrowParameter(const std::string& name, Out& value, uint64_t offset, uint64_t limit)
{
    uint64_t number = 0;
    if (!parameterNumber(name, number) || number + offset > limit)
        return false;
    value = Out(number);
    return true;
}

} // namespace

void scx_initialize(const std::string& name, scx_simcontrol_if* controller)
{
    if (!controller) {
        std::fprintf(stderr, "\nFatal: simulation control pointer must not be NULLinitialize(%s)\n", name.c_str());
        std::exit(1);
    }
    scx_report_handler_if* handler = controller->get_report_handler();
    if (!handler) {
        std::fprintf(stderr, "\nFatal: get report handler failedscx_initialize(%s)\n", name.c_str());
        std::exit(1);
    }
    scx_install_report_handler(handler);
    defaultToZero("BK_SCX_DISABLE_QEDI_PROXYING");
    std::string disableTA = defaultToZero("QUARN_DISABLE_TA");
    for (const char* variable : environmentLog)
        scx_log_environment_variable(name.c_str(), variable);
    SimulationEngine::create(name, controller);
    // The instruction prefetch plug-in is built into the program when it
    // exists; a program without it loads nothing in its place.
    if (disableTA != "1" && kq::findBuiltinPlugin("InstPrefetch"))
        scx_load_plugin("InstPrefetch=<<internal><InstPrefetch>>");
}

void scx_set_single_evs()
{
    getSimulationEngine()->setSingleEvs();
}

bool scx_set_parameter(const std::string& name, const std::string& value)
{
    return getSimulationEngine()->setParameter(name, value);
}

bool scx_get_parameter(const std::string& name, std::string& value)
{
    return getSimulationEngine()->getParameter(name, value);
}

bool scx_get_parameter(const std::string& name, bool& value)
{
    std::string text;
    if (!scx_get_parameter(name, text))
        return false;
    bool error = false;
    bool parsed = kq::parseBool(text.c_str(), &error);
    if (error)
        return false;
    value = parsed;
    return true;
}

bool scx_get_parameter(const std::string& name, int16_t& value)
{
    return narrowParameter(name, value, 0x8000u, 0xFFFFu);
}

bool scx_get_parameter(const std::string& name, uint16_t& value)
{
    return narrowParameter(name, value, 0, 0xFFFFu);
}

bool scx_get_parameter(const std::string& name, int32_t& value)
{
    return narrowParameter(name, value, 0x80000000u, 0xFFFFFFFFu);
}

bool scx_get_parameter(const std::string& name, uint32_t& value)
{
    return narrowParameter(name, value, 0, 0xFFFFFFFFu);
}

bool scx_get_parameter(const std::string& name, int64_t& value)
{
    return narrowParameter(name, value, 0, ~uint64_t(0));
}

bool scx_get_parameter(const std::string& name, uint64_t& value)
{
    return narrowParameter(name, value, 0, ~uint64_t(0));
}

std::map<std::string, std::string> scx_get_parameter_list()
{
    std::map<std::string, std::string> list;
    for (const eslapi::QEDIParameterInfo_t& info : getSimulationEngine()->getParameterInfos())
        list.emplace(info.name, info.description);
    return list;
}

void scx_get_parameter_values(std::map<std::string, std::string>& values)
{
    values = getSimulationEngine()->getParameters();
}

bool scx_load_parameter_file(const std::string& file)
{
    return getSimulationEngine()->loadParameterFile(file);
}

void scx_load_application(const std::string& instance, const std::string& file)
{
    getSimulationEngine()->loadApplication(instance, file);
}

void scx_load_application_all(const std::string& file)
{
    getSimulationEngine()->loadApplicationAll(file);
}

void scx_load_data(const std::string& instance, const std::string& file, const std::string& address)
{
    getSimulationEngine()->loadData(instance, file, address);
}

void scx_load_data_all(const std::string& file, const std::string& address)
{
    getSimulationEngine()->loadDataAll(file, address);
}

void scx_set_start_address(const std::string& instance, uint64_t address)
{
    getSimulationEngine()->addStartAddress(instance, address);
}

void scx_add_breakpoint(const std::string& instance, uint64_t address, bool threadCondition, uint32_t threadId)
{
    getSimulationEngine()->addBreakpoint(instance, address, threadCondition, threadId);
}

void scx_register_debug_target(eslapi::QEDITargetInfo_t* description, eslapi::CAInterface* qedi)
{
    SimulationEngine* engine = getSimulationEngine();
    if (description)
        engine->registerTarget(description, qedi, true);
}

void scx_unregister_debug_target(const std::string& instanceName)
{
    getSimulationEngine()->unregisterTarget(instanceName);
}

void scx_list_instances(const std::string& file)
{
    getSimulationEngine()->requestInstanceListing(file);
}

void scx_list_memory(const std::string& file)
{
    getSimulationEngine()->requestMemoryListing(file);
}

void scx_list_registers(const std::string& file)
{
    getSimulationEngine()->requestRegisterListing(file);
}

void scx_check_registers(const std::string& file)
{
    getSimulationEngine()->requestRegisterCheck(file);
}

void scx_add_memory_dump(const std::string& instance, const std::string& file, const std::string& memorySpace,
                         uint64_t address, uint64_t size)
{
    getSimulationEngine()->addMemoryDump(instance, file, memorySpace, address, size);
}

void scx_set_checkpoint_restore_dir(const std::string& directory)
{
    getSimulationEngine()->setRestoreCheckpointDir(directory);
}

void scx_set_checkpoint_save_dir(const std::string& directory)
{
    getSimulationEngine()->setSaveCheckpointDir(directory);
}

void scx_enable_statistics(bool on)
{
    getSimulationEngine()->enableStatistics(on);
}

void scx_set_cpu_limit(double seconds)
{
    getSimulationEngine()->setCpuTimeLimit(seconds);
}

void scx_set_time_limit(double seconds)
{
    getSimulationEngine()->setWallTimeLimit(seconds);
}

void scx_set_cycle_limit(uint64_t cycles)
{
    getSimulationEngine()->setCycleLimit(cycles);
}

void scx_load_plugin(const std::string& spec)
{
    getSimulationEngine()->loadPlugin(spec);
}

void scx_load_trace_plugin(const std::string& spec)
{
    static std::atomic<bool> warned{false};
    SimulationEngine* engine = getSimulationEngine();
    if (!warned.exchange(true))
        scx_current_report_handler().warning(SCX_ID_BK_DEPRECATION, "Framework/Runtime/scx_simconfig", __LINE__,
                                             "scx_load_trace_plugin() is deprecated. Use scx_load_plugin() instead.");
    engine->loadPlugin(spec);
}

bool scx_set_cpi_file(const std::string& file)
{
    // The name travels in a plug-in list, where "|" ends a setting and ";"
    // an entry: 'a|b' would read a.
    if (file.find_first_of("|;") != std::string::npos) {
        scx_current_report_handler().error("load plug-ins failed", "Framework/Runtime/scx_simconfig", __LINE__,
                                           "CPI file '%s': a name with '|' or ';' cannot be given to the plug-in",
                                           file.c_str());
        return false;
    }
    scx_load_plugin("|cpi_file=" + file + "|CPIPerClass=<<internal><CPIPerClass>>");
    return true;
}

void scx_enable_debug(bool qediServer, bool runSimulation, bool debugOnly)
{
    getSimulationEngine()->enableDebug(qediServer, runSimulation, debugOnly);
}

void scx_enable_qedi_log(bool on)
{
    getSimulationEngine()->enableLogging(on);
}

void scx_print_port_number(bool on)
{
    getSimulationEngine()->printPortNumber(on);
}

void scx_enable_vessa_server(bool on)
{
    SimulationEngine* engine = getSimulationEngine();
    if (on)
        engine->startVessaServer(7100, 7163);
    else
        engine->stopVessaServer();
}

void scx_start_vessa_server(uint16_t lowestPort, uint16_t highestPort)
{
    getSimulationEngine()->startVessaServer(lowestPort, highestPort);
}

void scx_enable_vessa_log(uint32_t level)
{
    getSimulationEngine()->enableVessaLog(level);
}

eslapi::CAInterface* scx_get_global_interface()
{
    return getSimulationEngine()->getSimulationContext()->getGlobalInterface();
}

vessa::r0master::VessaConnectionInterface* scx_get_vessa_connection_interface()
{
    return kq::getVessaConnectionInterface(scx_get_global_interface());
}

// ---- Parameter listing and environment log ----------------------------------

void scx_print_parameter_line(std::ostream& out, const eslapi::QEDIParameterInfo_t& info, const std::string& value)
{
    const char* type = "(error)";
    switch (info.dataType) {
    case eslapi::QEDI_PARAM_INVALID:
        type = "(invalid)";
        break;
    case eslapi::QEDI_PARAM_STRING:
        type = "string";
        break;
    case eslapi::QEDI_PARAM_BOOL:
        type = "bool";
        break;
    case eslapi::QEDI_PARAM_INT:
        type = "int";
        break;
    }
    std::string defaultText;
    if (info.dataType == eslapi::QEDI_PARAM_BOOL) {
        defaultText = info.defaultValue ? "'1'" : "'0'";
    } else if (info.dataType == eslapi::QEDI_PARAM_INT) {
        std::ostringstream hex;
        hex << "'0x" << std::hex << uint64_t(info.defaultValue) << "'";
        defaultText = hex.str();
    } else {
        defaultText = std::string("'") + info.defaultString + "'";
    }
    // One parameter keeps to one line, whatever its text holds: scripts read
    // the listing line by line.
    std::string shown;
    for (size_t i = 0; i < value.size(); ++i) {
        const unsigned char byte = static_cast<unsigned char>(value[i]);
        if (byte < 0x20 || byte == 0x7F)
            shown += kq::escapeChar(value[i], i + 1 < value.size() ? value[i + 1] : '\0', false);
        else
            shown += value[i];
    }
    std::ios::fmtflags flags = out.flags();
    out << std::left << std::setw(52) << (std::string(info.name) + "=" + shown) << "  # (" << std::setw(6) << type
        << ", " << (info.isRunTime ? "run-time " : "init-time") << ") default = " << std::setw(8) << defaultText
        << " : " << info.description << "\n";
    out.flags(flags);
}

void scx_list_parameters(std::ostream& out)
{
    SimulationEngine* engine = getSimulationEngine();
    std::vector<eslapi::QEDIParameterInfo_t> infos = engine->getParameterInfos();
    std::map<std::string, std::string> values = engine->getParameters();
    std::stable_sort(infos.begin(), infos.end(),
                     [](const eslapi::QEDIParameterInfo_t& a, const eslapi::QEDIParameterInfo_t& b) {
                         return std::string(a.name) < std::string(b.name);
                     });
    const char* const rule = "#------------------------------------------------------------------------------\n";
    out << "# Parameters:\n"
        << "# instance.parameter=value       #(type, mode) default = 'def value' : description : [min..max]\n"
        << rule;
    for (size_t i = 0; i < infos.size(); ++i) {
        if (i > 0 && std::string(infos[i].name) == infos[i - 1].name)
            continue;
        auto value = values.find(infos[i].name);
        scx_print_parameter_line(out, infos[i], value == values.end() ? std::string() : value->second);
    }
    out << rule;
}

void scx_log_environment_variable(const char* messageType, const char* name)
{
    std::string value;
    std::string text = BKEnvironmentVariables::try_get_env(name, value) ? std::string(name) + "=" + value
                                                                          : std::string(name) + "=<not set>";
    scx_current_report_handler().info(500, messageType, "Framework/Runtime/scx_simconfig", __LINE__, "%s",
                                      text.c_str());
}

} // namespace scx
