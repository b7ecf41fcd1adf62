// What the engine does to its targets from the command line: applications
// and data, start addresses, breakpoints and memory dumps.
#include "Framework/Runtime/SimulationEngine.h"

#include "Framework/Core/Support/StringUtils.h"
#include "Framework/Core/Support/scx_report_handler_if.h"
#include "Framework/Runtime/RuntimeReports.h"
#include "Framework/Core/eslapi/QEDI.h"
#include "Framework/Runtime/ExportedVirtualSubsystem.h"
#include "Framework/Runtime/QEDIUtils.h"
#include "Framework/Runtime/TextHelpers.h"

#include <algorithm>
#include <fstream>
#include <vector>

namespace scx {

using namespace eslapi;

namespace {

const char* const sourceFile = engineSourceFile;

std::string quoted(const std::string& name)
{
    return kq::escapeStringLiteral(name, false);
}

} // namespace

// ---- Applications and data --------------------------------------------------

void SimulationEngine::loadApplication(const std::string& pattern, const std::string& file)
{
    if (pattern == "*" || pattern == "*.*") {
        loadApplicationAll(file);
        return;
    }
    if (pattern.compare(0, 2, "*.") == 0) {
        std::string rest = pattern.substr(2);
        forEachSubsystem([&](ExportedVirtualSubsystem& subsystem) { subsystem.loadApplication(rest, file); }, false);
        return;
    }
    std::string relative = pattern;
    if (ExportedVirtualSubsystem* subsystem = findSubsystemForName(relative)) {
        subsystem->loadApplication(relative, file);
        return;
    }
    auto target = parameterTargets.find(pattern);
    QEDI* qedi = target == parameterTargets.end()
                     ? nullptr
                     : static_cast<QEDI*>(target->second->ObtainInterface(QEDI::IFNAME(), 0, nullptr));
    if (!qedi) {
        reports().warning("load application failed", sourceFile, __LINE__, "'%s': target instance not found: '%s'",
                          file.c_str(), pattern.c_str());
        requestFailed();
        return;
    }
    QEDIReturn_t result = qedi->QEDIExecLoadApplication(file.c_str(), true, false, nullptr);
    if (result == QEDI_STATUS_OK)
        return;
    char text[QEDI_TEXT_SIZE] = {};
    uint32_t length = 0;
    if (qedi->QEDIXfaceGetError(sizeof text - 1, &length, text) == QEDI_STATUS_OK && text[0])
        reports().warning("load application failed", sourceFile, __LINE__, "%s", text);
    else
        reports().warning("load application failed", sourceFile, __LINE__,
                          "'%s': target instance '%s' returned error %u", file.c_str(), pattern.c_str(),
                          uint32_t(result));
    requestFailed();
}

void SimulationEngine::loadApplicationAll(const std::string& file)
{
    bool anyCore = false;
    for (const auto& description : m_targets)
        anyCore = anyCore || description->executesSoftware;
    if (!anyCore) {
        reports().warning("load application failed", sourceFile, __LINE__,
                          "'%s': no instance found to load application", file.c_str());
        requestFailed();
        return;
    }
    forEachSubsystem([&](ExportedVirtualSubsystem& subsystem) { subsystem.loadApplication("*", file); }, false);
}

void SimulationEngine::loadData(const std::string& pattern, const std::string& file, const std::string& address)
{
    if (pattern == "*" || pattern == "*.*") {
        loadDataAll(file, address);
        return;
    }
    if (pattern.compare(0, 2, "*.") == 0) {
        std::string rest = pattern.substr(2);
        forEachSubsystem([&](ExportedVirtualSubsystem& subsystem) { subsystem.loadData(rest, file, address); },
                         false);
        return;
    }
    std::string relative = pattern;
    if (ExportedVirtualSubsystem* subsystem = findSubsystemForName(relative)) {
        subsystem->loadData(relative, file, address);
        return;
    }
    reports().warning("load data failed", sourceFile, __LINE__, "'%s': target instance not found: '%s'",
                      file.c_str(), pattern.c_str());
    requestFailed();
}

void SimulationEngine::loadDataAll(const std::string& file, const std::string& address)
{
    bool anyCore = false;
    for (const auto& description : m_targets)
        anyCore = anyCore || description->executesSoftware;
    if (!anyCore) {
        reports().warning("load data failed", sourceFile, __LINE__, "'%s': no instance found to load data",
                          file.c_str());
        requestFailed();
        return;
    }
    forEachSubsystem([&](ExportedVirtualSubsystem& subsystem) { subsystem.loadData("*", file, address); }, false);
}

// ---- Start addresses and breakpoints ----------------------------------------

void SimulationEngine::addStartAddress(const std::string& instance, uint64_t address)
{
    startAddressRequests.push_back({instance, address});
}

void SimulationEngine::addBreakpoint(const std::string& instance, uint64_t address, bool threadCondition,
                                     uint32_t threadId)
{
    breakpointRequests.push_back({instance, address, threadCondition, threadId});
}

// The one core of the platform, or empty after the warning for none or many.
std::string SimulationEngine::chooseCore(const char* errorType, const char* noCore, const char* multipleCores)
{
    std::vector<const TargetDescription*> cores;
    for (const auto& description : m_targets)
        if (description->executesSoftware)
            cores.push_back(description.get());
    if (cores.size() == 1)
        return cores.front()->instanceName;
    reports().warning(errorType, sourceFile, __LINE__, "%s", cores.empty() ? noCore : multipleCores);
    return std::string();
}

void SimulationEngine::setStartPCs()
{
    for (const StartAddressRequest& request : startAddressRequests) {
        std::string instance = request.instance;
        if (instance.empty())
            instance = chooseCore("set start PC error", "platform has no core to set PC",
                                  "platform has multiple cores, to set PC for a specific core instance, use option "
                                  "'--start INST=ADDRESS'");
        if (instance.empty())
            continue;
        auto found = m_qediByName.find(instance);
        if (found == m_qediByName.end() || !found->second) {
            reports().warning("set start PC error", sourceFile, __LINE__, "target instance %s not found",
                              quoted(instance).c_str());
            continue;
        }
        QEDIUtils utils(found->second);
        if (!utils.setPC(request.address)) {
            reports().warning("set start PC error", sourceFile, __LINE__,
                              "failed to set PC at %#llx on target instance %s: %s",
                              static_cast<unsigned long long>(request.address), quoted(instance).c_str(),
                              utils.getError().c_str());
        }
    }
}

void SimulationEngine::setBreakpoints()
{
    for (const BreakpointRequest& request : breakpointRequests) {
        std::string instance = request.instance;
        if (instance.empty())
            instance = chooseCore("breakpoint error", "platform has no core to set breakpoint",
                                  "platform has multiple cores, to set a breakpoint into a specific core instance use "
                                  "option '-b INST=ADDRESS'");
        if (instance.empty())
            continue;
        auto found = m_qediByName.find(instance);
        if (found == m_qediByName.end() || !found->second) {
            std::string firstCore;
            for (const auto& description : m_targets)
                if (description->executesSoftware) {
                    firstCore = description->instanceName;
                    break;
                }
            reports().warning("breakpoint error", sourceFile, __LINE__, "target instance %s not found, did you mean %s?",
                              quoted(instance).c_str(), firstCore.c_str());
            continue;
        }
        QEDIUtils utils(found->second);
        if (!utils.bptSet(request.address, request.threadCondition, request.threadId)) {
            reports().warning("breakpoint error", sourceFile, __LINE__,
                              "failed to set breakpoint at %#llx on target instance %s: %s",
                              static_cast<unsigned long long>(request.address), quoted(instance).c_str(),
                              utils.getError().c_str());
        }
    }
}

// ---- Memory dumps -----------------------------------------------------------

void SimulationEngine::addMemoryDump(const std::string& instance, const std::string& file,
                                     const std::string& memorySpace, uint64_t address, uint64_t size)
{
    memoryDumpRequests.push_back({instance, file, memorySpace, address, size});
}

void SimulationEngine::dumpMemory()
{
    const char* const type = "memory dump error";
    for (const MemoryDumpRequest& request : memoryDumpRequests) {
        std::string instance = request.instance;
        if (!instance.empty()) {
            if (m_singleEvs && m_subsystems.size() == 1)
                instance = m_subsystems.front().first + "." + instance;
        } else {
            instance = chooseCore(type, "--dump: model has no core",
                                  "--dump: model has multiple cores. Specify exact instance INST=SPEC to dump "
                                  "memory\n");
            if (instance.empty())
                continue;
        }
        auto found = m_qediByName.find(instance);
        if (found == m_qediByName.end() || !found->second) {
            reports().warning(type, sourceFile, __LINE__, "target instance '%s' not found", instance.c_str());
            continue;
        }
        // A file that cannot be made is said here and the request goes on: its
        // opening for the data says so again, naming the instance.
        if (!std::ofstream(request.file, std::ios::binary | std::ios::trunc))
            reports().error(type, sourceFile, __LINE__, "file '%s' cannot be opened for writing\n",
                            request.file.c_str());
        QEDI* qedi = static_cast<QEDI*>(found->second->ObtainInterface(QEDI::IFNAME(), 0, nullptr));
        QEDITargetFeatures_t features;
        if (!qedi || qedi->QEDIXfaceGetFeatures(&features) != QEDI_STATUS_OK) {
            reports().warning(type, sourceFile, __LINE__, "Failed to get target features from instance '%s'",
                              instance.c_str());
            continue;
        }
        if (features.nrMemSpaces == 0) {
            reports().warning(type, sourceFile, __LINE__, "'%s': instance does not have any memory\n",
                              instance.c_str());
            continue;
        }
        std::vector<QEDIMemSpaceInfo_t> spaces(features.nrMemSpaces);
        uint32_t count = 0;
        if (qedi->QEDIMemGetSpaces(0, features.nrMemSpaces, &count, spaces.data()) != QEDI_STATUS_OK) {
            reports().warning(type, sourceFile, __LINE__, "No memory space for instance '%s'", instance.c_str());
            continue;
        }
        if (count != features.nrMemSpaces) {
            reports().warning(type, sourceFile, __LINE__,
                              "Failed to dump memory from instance '%s': QEDIMemGetSpaces() reported '%u' memory "
                              "spaces while '%u' is expected \n",
                              instance.c_str(), count, features.nrMemSpaces);
            continue;
        }
        uint32_t spaceId = 0;
        if (!request.memorySpace.empty()) {
            const char* end = nullptr;
            uint64_t number = uint64_t(kq::parseInteger(request.memorySpace.c_str(), &end, 0));
            bool whole = end && *end == '\0';
            const QEDIMemSpaceInfo_t* match = nullptr;
            for (const QEDIMemSpaceInfo_t& space : spaces)
                if (request.memorySpace == space.name || (whole && space.memSpaceId == uint32_t(number))) {
                    match = &space;
                    break;
                }
            if (!match) {
                reports().warning(type, sourceFile, __LINE__,
                                  "Failed to dump memory from instance '%s': memory space '%s' is not found\n",
                                  instance.c_str(), request.memorySpace.c_str());
                continue;
            }
            spaceId = match->memSpaceId;
        }
        std::ofstream out(request.file, std::ios::binary | std::ios::trunc);
        if (!out) {
            reports().warning(type, sourceFile, __LINE__, "Cannot open file '%s' to dump memory from instance '%s'\n",
                              request.file.c_str(), instance.c_str());
            continue;
        }
        uint64_t address = request.address;
        uint64_t done = 0;
        std::vector<uint8_t> chunk(4096);
        while (done < request.size) {
            uint32_t wanted = uint32_t(std::min<uint64_t>(4096, request.size - done));
            QEDIAddrComplete_t start;
            start.location = QEDIAddr_t(spaceId, address);
            uint32_t read = 0;
            // A target that reads nothing would never complete the range.
            if (qedi->QEDIMemRead(start, wanted, 1, chunk.data(), &read, 0) != QEDI_STATUS_OK || read == 0) {
                reports().warning(type, sourceFile, __LINE__, "Failed to dump memory from instance '%s'",
                                  instance.c_str());
                break;
            }
            // Buffered writes fail late: the last chunk is flushed to see.
            out.write(reinterpret_cast<const char*>(chunk.data()), std::streamsize(read));
            if (done + read >= request.size)
                out.flush();
            if (!out) {
                reports().warning(type, sourceFile, __LINE__, "Failed to write memory dump to file '%s':\n",
                                  request.file.c_str());
                break;
            }
            address += 4096;
            done += read;
        }
    }
}

} // namespace scx
