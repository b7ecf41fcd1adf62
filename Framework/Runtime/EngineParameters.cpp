// Parameters by their full dotted name: plug-in parameters first, then the
// parameters of debug targets registered from outside the hierarchy, then
// the parameters of the exported subsystems. Also the parameter file.
#include "Framework/Runtime/SimulationEngine.h"

#include "Framework/Core/Support/InputFile.h"
#include "Framework/Core/Support/ParameterValue.h"
#include "Framework/Core/Support/scx_report_handler_if.h"
#include "Framework/Runtime/RuntimeReports.h"
#include "Framework/Core/eslapi/QEDI.h"
#include "Framework/Runtime/ExportedVirtualSubsystem.h"
#include "Framework/Runtime/TracePluginManager.h"

#include <cctype>
#include <sstream>

namespace scx {

using namespace eslapi;

namespace {

const char* const sourceFile = engineSourceFile;

// The text a value table is seeded with: the default text of a string, the
// decimal default of a boolean or integer, nothing for other types.
bool defaultText(const QEDIParameterInfo_t& info, std::string& text)
{
    if (info.dataType == QEDI_PARAM_STRING) {
        text = info.defaultString;
        return true;
    }
    if (info.dataType == QEDI_PARAM_BOOL || info.dataType == QEDI_PARAM_INT) {
        text = std::to_string(info.defaultValue);
        return true;
    }
    return false;
}

void trimSpace(std::string& text)
{
    size_t first = 0;
    while (first < text.size() && std::isspace(static_cast<unsigned char>(text[first])))
        ++first;
    size_t last = text.size();
    while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1])))
        --last;
    text = text.substr(first, last - first);
}

} // namespace

void SimulationEngine::refreshTargetParameters()
{
    for (auto& target : parameterTargets) {
        const std::string& instance = target.first;
        QEDI* qedi = static_cast<QEDI*>(target.second->ObtainInterface(QEDI::IFNAME(), 0, nullptr));
        if (!qedi) {
            reports().warning("target instance not found", sourceFile, __LINE__, "'%s'", instance.c_str());
            continue;
        }
        QEDITargetInfo_t info;
        if (qedi->QEDIGetTargetInfo(&info) != QEDI_STATUS_OK) {
            reports().warning("parameter error", sourceFile, __LINE__, "'%s': cannot retrieve target information",
                              instance.c_str());
            continue;
        }
        std::string prefix = instance.empty() ? std::string() : instance + ".";
        for (uint32_t i = 0; i < info.numberOfParameters; ++i) {
            QEDIParameterInfo_t description;
            uint32_t count = 0;
            if (qedi->QEDIGetParameters(i, 1, &count, &description) != QEDI_STATUS_OK || count != 1) {
                reports().warning("parameter error", sourceFile, __LINE__,
                                  "'%s': cannot retrieve parameter information", instance.c_str());
                continue;
            }
            std::string name = prefix + description.name;
            targetDescriptions[name] = description;
            std::string text;
            if (!targetValues[name].exists() && defaultText(description, text))
                targetValues[name].assign(text);
        }
    }
}

QEDI* SimulationEngine::findParameterTarget(std::string& name)
{
    size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return nullptr;
    auto target = parameterTargets.find(name.substr(0, dot));
    if (target == parameterTargets.end())
        return nullptr;
    name = name.substr(dot + 1);
    return static_cast<QEDI*>(target->second->ObtainInterface(QEDI::IFNAME(), 0, nullptr));
}

ExportedVirtualSubsystem* SimulationEngine::findSubsystemForName(std::string& name)
{
    if (m_singleEvs && m_subsystems.size() == 1) {
        const std::string& only = m_subsystems.front().first;
        if (name.compare(0, only.size(), only) != 0)
            return m_subsystems.front().second;
    }
    for (auto& entry : m_subsystems) {
        const std::string& prefix = entry.first;
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        if (name.size() == prefix.size()) {
            name.clear();
            return entry.second;
        }
        if (name[prefix.size()] == '.') {
            name = name.substr(prefix.size() + 1);
            return entry.second;
        }
    }
    return nullptr;
}

bool SimulationEngine::setParameter(const std::string& name, const std::string& value)
{
    loadPlugins();
    if (pluginValues[name].exists()) {
        std::string problem;
        const uint32_t position = pluginDescriptions[name].id;
        if (!pluginManager->checkParameterValue(position, value, problem)) {
            reports().warning("parameter error", sourceFile, __LINE__, "'%s': %s: '%s'", name.c_str(),
                              problem.c_str(), value.c_str());
            return false;
        }
        pluginValues[name].assign(value);
        return true;
    }
    refreshTargetParameters();
    if (targetValues[name].exists())
        return setExternalParameter(name, value);
    if (name.compare(0, 2, "*.") == 0) {
        std::string rest = name.substr(2);
        for (auto& entry : m_subsystems)
            if (!entry.second->setParameter(rest, value))
                return false;
        return true;
    }
    std::string relative = name;
    ExportedVirtualSubsystem* subsystem = findSubsystemForName(relative);
    if (!subsystem) {
        reports().warning("parameter error", sourceFile, __LINE__, "'%s': parameter not found", name.c_str());
        return false;
    }
    return subsystem->setParameter(relative, value);
}

bool SimulationEngine::getParameter(const std::string& name, std::string& value)
{
    loadPlugins();
    if (pluginValues[name].exists()) {
        value = pluginValues.valueOf(name);
        return true;
    }
    refreshTargetParameters();
    if (targetValues[name].exists())
        return getExternalParameter(name, value);
    std::string relative = name;
    ExportedVirtualSubsystem* subsystem = findSubsystemForName(relative);
    return subsystem && subsystem->getParameter(relative, value);
}

QEDI* SimulationEngine::findExternalParameter(const std::string& name, QEDIParameterInfo_t& description)
{
    std::string own = name;
    QEDI* qedi = findParameterTarget(own);
    if (!qedi) {
        reports().warning("target instance not found", sourceFile, __LINE__, "'%s'", name.c_str());
        return nullptr;
    }
    if (qedi->QEDIGetParameterInfo(own.c_str(), &description) != QEDI_STATUS_OK) {
        reports().warning("parameter error", sourceFile, __LINE__, "'%s': cannot retrieve parameter information",
                          name.c_str());
        return nullptr;
    }
    return qedi;
}

bool SimulationEngine::setExternalParameter(const std::string& name, const std::string& value)
{
    trace("setExternalParameter('%s', '%s')", name.c_str(), value.c_str());
    QEDIParameterInfo_t description;
    QEDI* qedi = findExternalParameter(name, description);
    if (!qedi)
        return false;
    if (m_resetDone && !description.isRunTime) {
        reports().warning("parameter error", sourceFile, __LINE__, "'%s': cannot set init-time parameter",
                          name.c_str());
        return false;
    }
    QEDIFactoryErrorMessage_t error;
    if (!kq::checkParameterValue(description, value, error)) {
        reports().warning("parameter error", sourceFile, __LINE__, "'%s': %s: '%s'", name.c_str(), error.message,
                          value.c_str());
        return false;
    }
    QEDIParameterValue_t record(description.id, description.dataType, 0, "");
    kq::setParameterValueFromString(record, value);
    record.parameterID = description.id;
    QEDIFactoryErrorMessage_t setError;
    if (qedi->QEDISetParameters(1, &record, &setError) != QEDI_STATUS_OK) {
        reports().warning("parameter error", sourceFile, __LINE__, "'%s': %s: '%s'", name.c_str(), setError.message,
                          value.c_str());
        return false;
    }
    targetValues[name].assign(value);
    return true;
}

bool SimulationEngine::getExternalParameter(const std::string& name, std::string& value)
{
    trace("getExternalParameter('%s')", name.c_str());
    QEDIParameterInfo_t description;
    QEDI* qedi = findExternalParameter(name, description);
    if (!qedi)
        return false;
    QEDIParameterValue_t record(description.id, description.dataType, 0, "");
    uint32_t count = 0;
    if (qedi->QEDIGetParameterValues(1, &count, &record) != QEDI_STATUS_OK || count != 1) {
        reports().warning("parameter error", sourceFile, __LINE__, "'%s': cannot get parameter value", name.c_str());
        return false;
    }
    kq::parameterValueToString(record, value);
    trace("getExternalParameter('%s'): '%s'", name.c_str(), value.c_str());
    targetValues[name].assign(value);
    return true;
}

std::vector<QEDIParameterInfo_t> SimulationEngine::getParameterInfos()
{
    loadPlugins();
    refreshTargetParameters();
    std::vector<QEDIParameterInfo_t> infos;
    for (auto& entry : m_subsystems) {
        for (QEDIParameterInfo_t info : entry.second->getParameterInfos()) {
            if (!m_singleEvs) {
                std::string full = entry.first + "." + info.name;
                copyQEDIText(info.name, full.c_str());
            }
            infos.push_back(info);
        }
    }
    for (auto* table : {&pluginDescriptions, &targetDescriptions}) {
        for (auto& entry : *table) {
            QEDIParameterInfo_t info = entry.second;
            copyQEDIText(info.name, entry.first.c_str());
            infos.push_back(info);
        }
    }
    return infos;
}

std::map<std::string, std::string> SimulationEngine::getParameters()
{
    loadPlugins();
    refreshTargetParameters();
    std::map<std::string, std::string> values(pluginValues.begin(), pluginValues.end());
    std::vector<std::string> targetNames;
    for (auto& entry : targetValues)
        targetNames.push_back(entry.first);
    for (const std::string& name : targetNames) {
        std::string value;
        if (!getExternalParameter(name, value))
            value = targetValues.valueOf(name);
        values.emplace(name, value);
    }
    for (auto& entry : m_subsystems)
        for (auto& parameter : entry.second->getParameters())
            values.emplace(m_singleEvs ? parameter.first : entry.first + "." + parameter.first, parameter.second);
    return values;
}

bool SimulationEngine::loadParameterFile(const std::string& path)
{
    if (path.empty())
        return true;
    const char* const type = "configuration file error";
    kq::InputFile file(path, maxParameterFileBytes);
    if (!file.problem().empty()) {
        reports().error(type, sourceFile, __LINE__, "Fatal error: error opening parameter file '%s'\n", path.c_str());
        return false;
    }
    std::string text;
    bool complete = file.readAll(text);
    std::string origin = "Error parsing config file: " + path;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        trimSpace(line);
        size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        trimSpace(line);
        if (line.empty())
            continue;
        // A line that assigns nothing is skipped: users' files may hold them.
        size_t equals = line.find('=');
        if (equals == std::string::npos) {
            reports().warning(type, sourceFile, __LINE__, "'%s' '%d' missing '='", origin.c_str(), number);
            continue;
        }
        std::string name = line.substr(0, equals);
        trimSpace(name);
        if (name.empty()) {
            reports().warning(type, sourceFile, __LINE__, "'%s' '%d' missing lvalue", origin.c_str(), number);
            continue;
        }
        std::string value = line.substr(equals + 1);
        trimSpace(value);
        // A value in a pair of quotes loses them; blanks inside stay.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')) {
            size_t close = value.rfind(value.front());
            if (close == value.size() - 1 && close > 0)
                value = value.substr(1, close - 1);
        }
        if (!setParameter(name, value)) {
            reports().error(type, sourceFile, __LINE__, "Could not set parameter '%s'", name.c_str());
            return false;
        }
    }
    if (!complete) {
        reports().error(type, sourceFile, __LINE__, "Fatal error: error reading parameter file '%s' at line %d\n",
                        path.c_str(), number + 1);
        return false;
    }
    return true;
}

} // namespace scx
