#include "Framework/Runtime/ExportedVirtualSubsystem.h"

#include "Framework/Runtime/RuntimeReports.h"

#include "Framework/Core/Components/ComponentFactory.h"
#include "Framework/Core/Support/InputFile.h"
#include "Framework/Core/Support/ParameterValue.h"
#include "Framework/Core/Support/scx_report_handler_if.h"
#include "Framework/Core/eslapi/QEDI.h"
#include "Framework/Runtime/SimulationEngine.h"
#include "Framework/Runtime/TextHelpers.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace scx {

using namespace eslapi;

namespace {

const char* const sourceFile = "Framework/Runtime/SCXExportedVirtualSubsystem";

std::atomic<bool> hierarchiesKeptUntilExit{false};
// The hierarchies left to the process stay reachable, so that a leak check at
// exit finds them in use.
std::vector<kq::ComponentBase*>* keptHierarchies = nullptr;

} // namespace

void ExportedVirtualSubsystem::keepHierarchiesUntilExit()
{
    hierarchiesKeptUntilExit.store(true, std::memory_order_relaxed);
}

void ExportedVirtualSubsystem::trace(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    traceLine("ExportedVirtualSubsystem", sourceFile, format, arguments);
    va_end(arguments);
}

ExportedVirtualSubsystem::ExportedVirtualSubsystem(const std::string& name, kq::ComponentFactory* factory)
    : kq::ComponentWithPorts(name), engine(getSimulationEngine()), factory(factory)
{
    trace("ExportedVirtualSubsystem(name='%s')", name.c_str());
    if (!factory)
        reports().fatal("factory pointer must not be NULL", sourceFile, __LINE__, "%s", name.c_str());
    controlPort.quit.bind<&ExportedVirtualSubsystem::controlPortQuit>(this);
    controlPort.message.bind<&ExportedVirtualSubsystem::controlPortMessage>(this);
    publishPeerPort("$control", &controlPort);
    buildParameterTables();
    engine->registerSubsystem(this);
}

ExportedVirtualSubsystem::~ExportedVirtualSubsystem()
{
    trace("~ExportedVirtualSubsystem('%s')", getName().c_str());
    engine->unregisterSubsystem(this);
    if (ready && !terminated) {
        disconnect();
        terminate();
    }
    if (top && hierarchiesKeptUntilExit.load(std::memory_order_relaxed)) {
        if (!keptHierarchies)
            keptHierarchies = new std::vector<kq::ComponentBase*>;
        keptHierarchies->push_back(top);
    } else {
        delete top;
    }
    top = nullptr;
    if (factory)
        factory->release();
}

// ---- Phases -----------------------------------------------------------------

void ExportedVirtualSubsystem::instantiate()
{
    trace("instantiate('%s')", getName().c_str());
    if (!factory)
        return;
    top = factory->instantiate(getName(), engine->getSimulationContext(), parameterMap);
    if (!top) {
        reports().fatal("instantiate() failed", sourceFile, __LINE__, "%s", getName().c_str());
        return;
    }
    controlPort.connectTo(*top->findPort("$control"));
}

void ExportedVirtualSubsystem::configure()
{
    trace("configure('%s')", getName().c_str());
    if (!controlPort.configure.isUnbound())
        controlPort.configure(parameterMap);
}

void ExportedVirtualSubsystem::init()
{
    trace("init('%s')", getName().c_str());
    if (!controlPort.init.isUnbound())
        controlPort.init();
}

void ExportedVirtualSubsystem::interconnect()
{
    trace("interconnect('%s')", getName().c_str());
    if (!controlPort.interconnect.isUnbound())
        controlPort.interconnect();
}

void ExportedVirtualSubsystem::populateQediMap()
{
    trace("populateQediMap('%s')", getName().c_str());
    if (!controlPort.populateQEDIMap.isUnbound())
        controlPort.populateQEDIMap(debugInterfaces, "");
    for (auto& entry : debugInterfaces)
        trace("populateQediMap('%s'): '%s'=%p", getName().c_str(), entry.first.c_str(),
              static_cast<void*>(entry.second));
}

void ExportedVirtualSubsystem::reset()
{
    trace("reset('%s')", getName().c_str());
    if (!controlPort.reset.isUnbound())
        controlPort.reset(0);
    ready = true;
}

void ExportedVirtualSubsystem::disconnect()
{
    trace("disconnect('%s')", getName().c_str());
    if (!controlPort.disconnect_.isUnbound())
        controlPort.disconnect_();
}

void ExportedVirtualSubsystem::terminate()
{
    trace("terminate('%s')", getName().c_str());
    terminated = true;
    if (!controlPort.terminate.isUnbound())
        controlPort.terminate();
}

int32_t ExportedVirtualSubsystem::getParameterGroupCount()
{
    return factory ? factory->getParameterGroupCount() : 0;
}

const kq::ParameterGroup* ExportedVirtualSubsystem::getParameterGroup(uint32_t index)
{
    return factory ? factory->getParameterGroup(index) : nullptr;
}

// ---- Messages, quit and idle ------------------------------------------------

void ExportedVirtualSubsystem::controlPortMessage(const std::string& text, int level)
{
    trace("controlPortMessage('%s')", getName().c_str());
    std::string copy = text;
    if (!copy.empty() && copy.back() == '\n')
        copy.pop_back();
    engine->message(copy, level);
}

void ExportedVirtualSubsystem::controlPortQuit()
{
    trace("controlPortQuit('%s')", getName().c_str());
    engine->stopRequestOnce();
}

void ExportedVirtualSubsystem::idle()
{
    if (!controlPort.idle.isUnbound())
        controlPort.idle();
}

// ---- Parameters -------------------------------------------------------------

void ExportedVirtualSubsystem::buildParameterTables()
{
    for (uint32_t index = 0; int64_t(index) < int64_t(getParameterGroupCount()); ++index) {
        const kq::ParameterGroup* group = getParameterGroup(index);
        if (!group)
            continue;
        std::string prefix = group->instancePath.empty() ? std::string() : group->instancePath + ".";
        for (uint32_t j = 0; j < group->parameterCount; ++j) {
            const QEDIParameterInfo_t& info = group->parameters[j];
            std::string name = prefix + info.name;
            if (!SimulationEngine::isNameVisible(name))
                continue;
            if (info.dataType == QEDI_PARAM_STRING)
                parameterMap[name].assign(info.defaultString);
            else if (info.dataType == QEDI_PARAM_BOOL || info.dataType == QEDI_PARAM_INT)
                parameterMap[name].setInt64(info.defaultValue);
            else
                continue;
            if (info.isRunTime)
                runTimeValues[name] = QEDIParameterValue_t(info.id, info.dataType, info.defaultValue,
                                                           info.defaultString);
            descriptions[name] = &info;
        }
    }
}

const QEDIParameterInfo_t& ExportedVirtualSubsystem::descriptionOf(const std::string& name) const
{
    static const QEDIParameterInfo_t none;
    auto found = descriptions.find(name);
    return found == descriptions.end() ? none : *found->second;
}

bool ExportedVirtualSubsystem::setParameter(const std::string& name, const std::string& value)
{
    if (!parameterMap[name].exists()) {
        reports().warning("parameter error", sourceFile, __LINE__, "'%s': parameter not found", name.c_str());
        return false;
    }
    if (runTimeValues.count(name))
        return setRunTimeParam(name, value);
    QEDIFactoryErrorMessage_t error;
    const QEDIParameterInfo_t& description = descriptionOf(name);
    if (!kq::checkParameterValue(description, value, error)) {
        reports().warning("parameter error", sourceFile, __LINE__, "'%s': %s: '%s'", name.c_str(), error.message,
                          value.c_str());
        return false;
    }
    parameterMap[name].assign(value);
    return true;
}

bool ExportedVirtualSubsystem::setRunTimeParam(const std::string& name, const std::string& value)
{
    trace("setRunTimeParam('%s', '%s')", name.c_str(), value.c_str());
    std::string fullName = getName() + "." + name;
    const QEDIParameterInfo_t& description = descriptionOf(name);
    QEDIFactoryErrorMessage_t error;
    if (!kq::checkParameterValue(description, value, error)) {
        reports().warning("parameter error", sourceFile, __LINE__, "'%s': %s: '%s'", fullName.c_str(),
                          error.message, value.c_str());
        return false;
    }
    QEDIParameterValue_t& record = runTimeValues[name];
    if (!ready) {
        kq::setParameterValueFromString(record, value);
        parameterMap[name].assign(value);
        return true;
    }
    QEDI* qedi = findParameterTarget(name);
    if (!qedi) {
        reports().warning("target instance not found", sourceFile, __LINE__, "'%s'", fullName.c_str());
        return false;
    }
    kq::setParameterValueFromString(record, value);
    record.parameterID = description.id;
    QEDIFactoryErrorMessage_t setError;
    if (qedi->QEDISetParameters(1, &record, &setError) != QEDI_STATUS_OK) {
        reports().warning("parameter error", sourceFile, __LINE__, "'%s': %s: '%s'", fullName.c_str(),
                          setError.message, value.c_str());
        return false;
    }
    return true;
}

bool ExportedVirtualSubsystem::getRunTimeParam(const std::string& name, std::string& value)
{
    trace("getRunTimeParam('%s')", name.c_str());
    std::string fullName = getName() + "." + name;
    if (!ready) {
        if (!parameterMap[name].exists()) {
            reports().warning("parameter error", sourceFile, __LINE__, "'%s': cannot get parameter value",
                              fullName.c_str());
            return false;
        }
        value = parameterMap.valueOf(name);
        return true;
    }
    QEDI* qedi = findParameterTarget(name);
    if (!qedi) {
        reports().warning("target instance not found", sourceFile, __LINE__, "'%s'", fullName.c_str());
        return false;
    }
    QEDIParameterValue_t record = runTimeValues[name];
    record.parameterID = descriptionOf(name).id;
    uint32_t count = 0;
    if (qedi->QEDIGetParameterValues(1, &count, &record) != QEDI_STATUS_OK || count != 1) {
        reports().warning("parameter error", sourceFile, __LINE__, "'%s': cannot get parameter value",
                          fullName.c_str());
        return false;
    }
    kq::parameterValueToString(record, value);
    trace("getRunTimeParam('%s'): '%s'", name.c_str(), value.c_str());
    return true;
}

bool ExportedVirtualSubsystem::getParameter(const std::string& name, std::string& value)
{
    if (!parameterMap[name].exists())
        return false;
    if (!runTimeValues.count(name)) {
        value = parameterMap.valueOf(name);
        return true;
    }
    return getRunTimeParam(name, value);
}

std::map<std::string, std::string> ExportedVirtualSubsystem::getParameters()
{
    std::map<std::string, std::string> values;
    for (auto& entry : parameterMap) {
        std::string value = entry.second;
        if (runTimeValues.count(entry.first))
            getRunTimeParam(entry.first, value);
        values.emplace(entry.first, value);
    }
    return values;
}

std::vector<QEDIParameterInfo_t> ExportedVirtualSubsystem::getParameterInfos()
{
    std::vector<QEDIParameterInfo_t> infos;
    for (auto& entry : descriptions) {
        QEDIParameterInfo_t info = *entry.second;
        copyQEDIText(info.name, entry.first.c_str());
        infos.push_back(info);
    }
    return infos;
}

QEDI* ExportedVirtualSubsystem::findParameterTarget(const std::string& name)
{
    size_t dot = name.rfind('.');
    std::string instance = dot == std::string::npos ? getName() : getName() + "." + name.substr(0, dot);
    auto found = debugInterfaces.find(instance);
    if (found == debugInterfaces.end() || !found->second)
        return nullptr;
    return static_cast<QEDI*>(found->second->ObtainInterface(QEDI::IFNAME(), 0, nullptr));
}

// ---- Applications and data --------------------------------------------------

std::vector<std::string> ExportedVirtualSubsystem::matchInstances(const std::string& pattern)
{
    std::vector<std::string> paths;
    size_t star = pattern.find('*');
    if (star == std::string::npos) {
        if (debugInterfaces.count(getName() + "." + pattern))
            paths.push_back(pattern);
        return paths;
    }
    std::string prefix = pattern.substr(0, star);
    for (uint32_t index = 0; int64_t(index) < int64_t(getParameterGroupCount()); ++index) {
        const kq::ParameterGroup* group = getParameterGroup(index);
        if (!group || !group->targetInfo || !group->targetInfo->executesSoftware)
            continue;
        if (group->instancePath.compare(0, prefix.size(), prefix) != 0)
            continue;
        if (debugInterfaces.count(getName() + "." + group->instancePath))
            paths.push_back(group->instancePath);
    }
    return paths;
}

QEDI* ExportedVirtualSubsystem::findQEDI(const std::string& path)
{
    auto found = debugInterfaces.find(getName() + "." + path);
    if (found == debugInterfaces.end() || !found->second)
        return nullptr;
    return static_cast<QEDI*>(found->second->ObtainInterface(QEDI::IFNAME(), 0, nullptr));
}

void ExportedVirtualSubsystem::loadApplication(const std::string& pattern, const std::string& file)
{
    if (!ready) {
        pendingApplications.push_back({pattern, file});
        return;
    }
    const std::string& name = getName();
    trace("loadApplication('%s.%s', '%s')", name.c_str(), pattern.c_str(), file.c_str());
    std::vector<std::string> paths = matchInstances(pattern);
    if (paths.empty()) {
        if (pattern != "*") {
            reports().warning("target instance not found", sourceFile, __LINE__, "'%s.%s' (application: '%s')",
                              name.c_str(), pattern.c_str(), file.c_str());
            engine->requestFailed();
        }
        return;
    }
    QEDIReg_t pc;
    for (size_t i = 0; i < paths.size() && !engine->isShutdownRequested(); ++i) {
        const char* path = paths[i].c_str();
        QEDI* qedi = findQEDI(paths[i]);
        if (!qedi) {
            reports().warning("target instance not found", sourceFile, __LINE__, "'%s.%s' (application: '%s')",
                              name.c_str(), pattern.c_str(), file.c_str());
            engine->requestFailed();
            return;
        }
        if (i == 0) {
            std::string command = "LoadApp:" + file;
            char response[1024] = {};
            QEDIReturn_t result =
                qedi->QEDIXfaceBypass(uint32_t(command.size() + 1), command.c_str(), sizeof response, response);
            if (result != QEDI_STATUS_OK) {
                std::string text = "Unknown Error";
                kq::getQediErrorText(qedi, text);
                reports().warning("load application failed", sourceFile, __LINE__, "'%s' (instance '%s.%s'):\n%s",
                                  file.c_str(), name.c_str(), path, text.c_str());
                engine->requestFailed();
                return;
            }
            trace("loadApplication(): '%s' on '%s.%s' done", command.c_str(), name.c_str(), path);
            if (paths.size() == 1)
                return;
            QEDITargetFeatures_t features;
            if (qedi->QEDIXfaceGetFeatures(&features) != QEDI_STATUS_OK) {
                reports().warning("load application failed", sourceFile, __LINE__,
                                  "'%s' (instance '%s.%s'): cannot retrieve PC register", file.c_str(), name.c_str(),
                                  path);
                engine->requestFailed();
                return;
            }
            pc.regNumber = features.nPCRegNum;
            uint32_t read = 0;
            if (qedi->QEDIRegRead(1, &pc, &read, 0) != QEDI_STATUS_OK || read != 1) {
                reports().warning("load application failed", sourceFile, __LINE__,
                                  "'%s' (instance '%s.%s'): cannot read PC", file.c_str(), name.c_str(), path);
                engine->requestFailed();
                return;
            }
        } else {
            uint32_t written = 0;
            if (qedi->QEDIRegWrite(1, &pc, &written, 0) != QEDI_STATUS_OK || written != 1) {
                reports().warning("load application failed", sourceFile, __LINE__,
                                  "'%s' (instance '%s.%s'): cannot write PC", file.c_str(), name.c_str(), path);
                engine->requestFailed();
                return;
            }
            uint64_t value = 0;
            for (int b = 0; b < 8; ++b)
                value |= uint64_t(pc.bytes[b]) << (8 * b);
            trace("loadApplication(): PC set to 0x%08llX on '%s.%s'", static_cast<unsigned long long>(value),
                  name.c_str(), path);
        }
        engine->process_idle();
    }
}

void ExportedVirtualSubsystem::loadData(const std::string& pattern, const std::string& file,
                                        const std::string& address)
{
    if (!ready) {
        pendingData.push_back({pattern, file, address});
        return;
    }
    const std::string& name = getName();
    const char* const type = "load data failed";
    trace("loadData('%s.%s', '%s', '%s')", name.c_str(), pattern.c_str(), file.c_str(), address.c_str());
    std::vector<std::string> paths = matchInstances(pattern);
    QEDI* qedi = paths.empty() ? nullptr : findQEDI(paths.front());
    if (!qedi) {
        if (!paths.empty() || pattern != "*") {
            reports().warning("target instance not found", sourceFile, __LINE__, "'%s.%s' (data: '%s')",
                              name.c_str(), pattern.c_str(), file.c_str());
            engine->requestFailed();
        }
        return;
    }
    const char* path = paths.front().c_str();
    QEDITargetFeatures_t features;
    if (qedi->QEDIXfaceGetFeatures(&features) != QEDI_STATUS_OK) {
        reports().warning(type, sourceFile, __LINE__, "'%s': instance not found: '%s.%s'", file.c_str(), name.c_str(),
                          path);
        engine->requestFailed();
        return;
    }
    if (features.nrMemSpaces == 0) {
        reports().warning(type, sourceFile, __LINE__, "'%s': instance '%s.%s' has no memory", file.c_str(),
                          name.c_str(), path);
        engine->requestFailed();
        return;
    }
    uint32_t spaceId = 0;
    std::string addressText = address;
    size_t colon = address.find(':');
    if (colon != std::string::npos) {
        std::string spaceText = address.substr(0, colon);
        addressText = address.substr(colon + 1);
        std::vector<QEDIMemSpaceInfo_t> spaces(features.nrMemSpaces);
        uint32_t count = 0;
        if (qedi->QEDIMemGetSpaces(0, features.nrMemSpaces, &count, spaces.data()) != QEDI_STATUS_OK) {
            reports().warning(type, sourceFile, __LINE__, "'%s': instance '%s.%s' has no memory spaces", file.c_str(),
                              name.c_str(), path);
            engine->requestFailed();
            return;
        }
        if (count != features.nrMemSpaces) {
            reports().warning(type, sourceFile, __LINE__,
                              "'%s': instance '%s.%s' reported %u memory spaces while %u was expected", file.c_str(),
                              name.c_str(), path, count, features.nrMemSpaces);
            engine->requestFailed();
            return;
        }
        const char* end = nullptr;
        int64_t number = kq::parseInteger(spaceText.c_str(), &end, 0);
        bool whole = !spaceText.empty() && end && *end == '\0';
        const QEDIMemSpaceInfo_t* match = nullptr;
        for (const QEDIMemSpaceInfo_t& space : spaces)
            if (spaceText == space.name || (whole && int64_t(space.memSpaceId) == number)) {
                match = &space;
                break;
            }
        if (!match) {
            reports().warning(type, sourceFile, __LINE__, "'%s': instance '%s.%s': memory space not found: '%s'",
                              file.c_str(), name.c_str(), path, spaceText.c_str());
            engine->requestFailed();
            return;
        }
        spaceId = match->memSpaceId;
    }
    uint64_t at = uint64_t(kq::parseInteger(addressText.c_str(), nullptr, 0));
    kq::InputFile in(file, SimulationEngine::maxDataFileBytes);
    if (!in.problem().empty()) {
        reports().warning(type, sourceFile, __LINE__, "'%s': cannot open file", file.c_str());
        engine->requestFailed();
        return;
    }
    char block[512];
    while (!engine->isShutdownRequested()) {
        long got = in.read(block, sizeof block);
        if (got < 0) {
            reports().warning(type, sourceFile, __LINE__, "'%s': cannot read file", file.c_str());
            engine->requestFailed();
            break;
        }
        if (got == 0)
            break;
        QEDIAddrComplete_t start;
        start.location = QEDIAddr_t(spaceId, at);
        uint32_t written = 0;
        if (qedi->QEDIMemWrite(start, uint32_t(got), 1, reinterpret_cast<const uint8_t*>(block), &written, 0) !=
                QEDI_STATUS_OK ||
            written < uint32_t(got)) {
            reports().warning(type, sourceFile, __LINE__,
                              "'%s': instance '%s.%s': error writing to memory at address 0x%08llX", file.c_str(),
                              name.c_str(), path, static_cast<unsigned long long>(at));
            engine->requestFailed();
            break;
        }
        engine->process_idle();
        at += sizeof block;
        if (got < long(sizeof block))
            break;
    }
    trace("loadData(): QEDIMemWrite on '%s.%s' done", name.c_str(), pattern.c_str());
}

void ExportedVirtualSubsystem::loadPendingApplicationsAndData()
{
    if (!ready || terminated)
        return;
    trace("loadPendingApplicationsAndData('%s')", getName().c_str());
    std::vector<PendingApplication> applications;
    applications.swap(pendingApplications);
    for (const PendingApplication& request : applications) {
        if (engine->isShutdownRequested())
            break;
        loadApplication(request.pattern, request.file);
    }
    std::vector<PendingData> data;
    data.swap(pendingData);
    for (const PendingData& request : data) {
        if (engine->isShutdownRequested())
            break;
        loadData(request.pattern, request.file, request.address);
    }
}

} // namespace scx
