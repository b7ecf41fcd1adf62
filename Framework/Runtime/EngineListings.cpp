// The instance, memory-space and register listings of the instantiated
// platform, written in the init phase instead of simulating.
#include "Framework/Runtime/SimulationEngine.h"

#include "Framework/Core/Support/scx_report_handler_if.h"
#include "Framework/Runtime/RuntimeReports.h"
#include "Framework/Core/eslapi/QEDI.h"
#include "Framework/Runtime/QEDIUtils.h"
#include "Framework/Runtime/TextHelpers.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <vector>

namespace scx {

using namespace eslapi;

namespace {

const char* const sourceFile = engineSourceFile;
const char* const rule = "#----------------------------------------------------------------------------------------------\n";

std::string displayName(const char* instanceName)
{
    return *instanceName ? std::string(instanceName) : std::string("<top level component>");
}

} // namespace

void SimulationEngine::requestListing(ListingRequest& request, const std::string& file)
{
    request.requested = true;
    request.file = file;
    if (file.empty())
        keepStandardOutputForListing();
}

// A listing on standard output is all that goes there, for a script to read:
// what else the run prints until it ends goes to standard error.
void SimulationEngine::keepStandardOutputForListing()
{
    if (standardListing)
        return;
    std::fflush(stdout);
    const int listing = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (listing < 0)
        return;
    standardListing = ::fdopen(listing, "w");
    if (!standardListing) {
        ::close(listing);
        return;
    }
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
}

void SimulationEngine::requestInstanceListing(const std::string& file)
{
    requestListing(instanceListing, file);
}

void SimulationEngine::requestMemoryListing(const std::string& file)
{
    requestListing(memoryListing, file);
}

void SimulationEngine::requestRegisterListing(const std::string& file)
{
    requestListing(registerListing, file);
}

void SimulationEngine::requestRegisterCheck(const std::string& file)
{
    requestRegisterListing(file);
    registerCheck = true;
}

bool SimulationEngine::writeStandardListing(const std::string& text)
{
    std::FILE* out = standardListing ? standardListing : stdout;
    return std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0;
}

void SimulationEngine::writeListing(ListingRequest& request, const char* errorType,
                                    std::ostream& (SimulationEngine::*listing)(std::ostream&))
{
    if (!request.requested)
        return;
    // A listing that could not be written fails the run.
    if (request.file.empty()) {
        std::ostringstream text;
        (this->*listing)(text);
        if (!writeStandardListing(text.str())) {
            scx_current_report_handler().error(errorType, sourceFile, __LINE__,
                                               "Fatal Error: Failed to write to standard output");
            runFailed = true;
        }
        return;
    }
    std::ofstream out(request.file, std::ios::trunc);
    if (!out) {
        scx_current_report_handler().error(errorType, sourceFile, __LINE__, "Fatal Error: Failed to open output stream %s",
                                           request.file.c_str());
        runFailed = true;
        return;
    }
    (this->*listing)(out);
    if (!out.flush()) {
        scx_current_report_handler().error(errorType, sourceFile, __LINE__, "Fatal Error: Failed to write output stream %s",
                                           request.file.c_str());
        runFailed = true;
    }
}

std::ostream& SimulationEngine::listInstances(std::ostream& out)
{
    out << "# Instances:\n"
        << "# Instance id: instance name (SW: y/n, component, type, version) : description\n"
        << rule;
    for (const auto& target : m_targets) {
        out << "# Instance " << std::right << std::setw(2) << target->id << ": " << std::left << std::setw(32)
            << displayName(target->instanceName) << " (SW: " << std::setw(3)
            << (target->executesSoftware ? "yes" : "no") << std::right << std::setw(0) << "," << target->targetName
            << "," << target->componentType << "," << target->version << ") : " << target->description << "\n";
    }
    return out << rule;
}

std::ostream& SimulationEngine::listMemory(std::ostream& out)
{
    const char* const type = "list memory error";
    out << "## Memory space 'name' (id, DWARF id, canonical id) [minAddress..maxAdress], MAU in bits, flags, "
           "endianness : description\n"
        << rule;
    if (m_targets.empty())
        return out << rule;
    for (const auto& target : m_targets) {
        QEDI* qedi = GetTarget(target->id);
        if (!qedi)
            continue;
        QEDITargetFeatures_t features;
        if (qedi->QEDIXfaceGetFeatures(&features) != QEDI_STATUS_OK) {
            scx_current_report_handler().error(type, sourceFile, __LINE__,
                                               "Fatal error: Failed to get memory info from instance '%s'",
                                               target->instanceName);
            return out;
        }
        if (features.nrMemSpaces == 0)
            continue;
        std::vector<QEDIMemSpaceInfo_t> spaces(features.nrMemSpaces);
        uint32_t count = 0;
        if (qedi->QEDIMemGetSpaces(0, features.nrMemSpaces, &count, spaces.data()) != QEDI_STATUS_OK) {
            scx_current_report_handler().error(type, sourceFile, __LINE__,
                                               "Fatal error: Failed to get memory info from instance '%s'",
                                               target->instanceName);
            return out;
        }
        if (count != features.nrMemSpaces) {
            scx_current_report_handler().error(
                type, sourceFile, __LINE__,
                "Fatal error: Failed to get memory info from instance '%s': QEDIMemGetSpaces() reported '%u' memory "
                "spaces while '%u' is expected \n",
                target->instanceName, count, features.nrMemSpaces);
            return out;
        }
        out << "# Instance " << displayName(target->instanceName) << "\n";
        for (const QEDIMemSpaceInfo_t& space : spaces) {
            std::string id = kq::formatNumber(space.memSpaceId, "id=%u");
            if (space.dwarfMemSpaceId != 0xFFFFFFFFu)
                id += kq::formatNumber(space.dwarfMemSpaceId, " DWARF=%u");
            if (features.canonicalMemoryDescription[0])
                id += std::string(" canonical(") + features.canonicalMemoryDescription + ")=" +
                      std::to_string(space.canonicalMemoryNumber);
            std::string flags;
            for (auto flag : {std::make_pair(bool(space.isVirtualMemory), "virtual"),
                              std::make_pair(bool(space.isProgramMemory), "program"),
                              std::make_pair(bool(space.isCache), "cache")})
                if (flag.first)
                    flags += (flags.empty() ? "" : " ") + std::string(flag.second);
            std::string endianness;
            if (space.endianness == 0)
                endianness = "arch defined";
            else if (space.endianness == 1)
                endianness = "little";
            else if (space.endianness == 2)
                endianness = "big";
            endianness += " endian, ";
            endianness += space.invariance ? kq::formatNumber(uint32_t(space.invariance), "%u byte") : std::string("fixed");
            endianness += " invariance";
            out << "## Memory space '" << space.name << "' (" << id << ") [" << kq::formatNumber(space.minAddress, "0x%llX")
                << ".." << kq::formatNumber(space.maxAddress, "0x%llX") << "], " << space.bitsPerMau << " bit MAU, " << flags
                << " , " << endianness << ": " << space.description << "\n";
        }
    }
    return out << rule;
}

std::ostream& SimulationEngine::listRegisters(std::ostream& out)
{
    const char* const type = "list register error";
    scx_report_handler_if& reports = scx_current_report_handler();
    out << rule;
    for (const auto& target : m_targets) {
        out << "# Instance " << displayName(target->instanceName) << " (" << target->targetName << ")\n";
        QEDI* qedi = GetTarget(target->id);
        if (!qedi)
            continue;
        QEDITargetFeatures_t features;
        if (qedi->QEDIXfaceGetFeatures(&features) != QEDI_STATUS_OK) {
            reports.error(type, sourceFile, __LINE__, "Failed to get register info from instance '%s'\n",
                          target->instanceName);
            return out;
        }
        out << "## targetFeatures.nrRegisterGroups=" << features.nrRegisterGroups << "\n";
        std::vector<QEDIRegGroup_t> groups(features.nrRegisterGroups + 1);
        uint32_t count = 0;
        if (qedi->QEDIRegGetGroups(0, features.nrRegisterGroups + 1, &count, groups.data()) != QEDI_STATUS_OK) {
            reports.error(type, sourceFile, __LINE__, "Failed to get register group info from instance '%s'\n",
                          target->instanceName);
            return out;
        }
        if (count != features.nrRegisterGroups)
            reports.error(type, sourceFile, __LINE__,
                          "Failed to get register group info from instance '%s': QEDIRegGetGroups() reported '%u' "
                          "register groups while '%u' is expected \n",
                          target->instanceName, count, features.nrRegisterGroups);
        count = std::min<uint32_t>(count, uint32_t(groups.size()));
        groups.resize(count);
        if (registerCheck) {
            for (uint32_t i = 0; i < count; ++i) {
                QEDIRegGroup_t single;
                uint32_t got = 0;
                QEDIReturn_t status = qedi->QEDIRegGetGroups(i, 1, &got, &single);
                if (status != QEDI_STATUS_OK)
                    reports.error(type, sourceFile, __LINE__, "QEDIRegGetGroups(index=%d, 1) failed status %d\n",
                                  int(i), int(status));
                else if (single != groups[i])
                    reports.error(type, sourceFile, __LINE__,
                                  "QEDIRegGetGroups(index=%d, 1) is inconsistent with getting all groups at once\n",
                                  int(i));
            }
        }
        uint32_t total = 0;
        for (const QEDIRegGroup_t& group : groups)
            total += group.numRegsInGroup;
        out << "## All registers (groupId=QEDI_REG_ALLGROUPS, numRegs=" << total << ")\n";
        listRegisterGroup(0xFFFFFFFFu, total, qedi, target->instanceName, out);
        for (const QEDIRegGroup_t& group : groups) {
            out << "## Register Group '" << group.name << "' (groupID=" << group.groupID
                << ", numRegs=" << group.numRegsInGroup << ", isPseudo=" << (group.groupFlag ? 1 : 0)
                << ", description='" << group.description << "')\n";
            listRegisterGroup(group.groupID, group.numRegsInGroup, qedi, target->instanceName, out);
        }
    }
    return out << rule;
}

void SimulationEngine::listRegisterGroup(uint32_t groupId, uint32_t expectedCount, QEDI* qedi,
                                         const std::string& instanceName, std::ostream& out)
{
    const char* const type = "list register error";
    scx_report_handler_if& reports = scx_current_report_handler();
    std::vector<QEDIRegInfo_t> registers(size_t(expectedCount) + 1);
    uint32_t count = 0;
    if (qedi->QEDIRegGetMap(groupId, 0, expectedCount + 1, &count, registers.data()) != QEDI_STATUS_OK) {
        reports.error(type, sourceFile, __LINE__, "Failed to get register map info from instance '%s'",
                      instanceName.c_str());
        return;
    }
    if (count != expectedCount)
        reports.error(type, sourceFile, __LINE__,
                      "Failed to get register map info from instance '%s': QEDIRegGetMap() reported '%u' registers "
                      "while '%u' is expected \n",
                      instanceName.c_str(), count, expectedCount);
    registers.resize(std::min<size_t>(count, registers.size()));
    if (groupId == 0xFFFFFFFFu) {
        registerTable = registers;
        printedMembers.clear();
    }
    if (registerCheck) {
        for (uint32_t i = 0; i < registers.size(); ++i) {
            QEDIRegInfo_t single;
            uint32_t got = 0;
            QEDIReturn_t status = qedi->QEDIRegGetMap(groupId, i, 1, &got, &single);
            if (status != QEDI_STATUS_OK)
                reports.error(type, sourceFile, __LINE__, "QEDIRegGetMap(groupID=%d, index=%d, 1) failed status %d\n",
                              int(groupId), int(i), int(status));
            else if (single != registers[i])
                reports.error(type, sourceFile, __LINE__,
                              "QEDIRegGetMap(groupID=%d, index=%d, 1) is inconsistent with getting all reg infos at "
                              "once\n",
                              int(groupId), int(i));
        }
    }
    for (const QEDIRegInfo_t& reg : registers)
        printRegister(reg, "", qedi, instanceName, out);
}

void SimulationEngine::printRegister(const QEDIRegInfo_t& reg, const std::string& indentation, QEDI* qedi,
                                     const std::string& instanceName, std::ostream& out)
{
    if (indentation.empty() && printedMembers.count(reg.regNumber))
        return;
    const char* access = "RW";
    if (reg.attribute == 1 || reg.attribute == 4)
        access = "RO";
    else if (reg.attribute == 2 || reg.attribute == 5)
        access = "WO";
    int nameWidth = 30 - int(indentation.size());
    out << "## " << indentation << "Register " << std::left << std::setw(nameWidth > 0 ? nameWidth : 0) << reg.name
        << std::right << " (" << std::setw(4) << reg.regNumber << "id, " << std::setw(3) << reg.bitsWide << "bit, "
        << access << ", " << std::setw(3) << reg.lsbOffset << "lsb, "
        << (reg.details.type != 0 ? "Compound" : "  Simple") << ") " << reg.description << "\n";
    if (reg.details.type != 1)
        return;
    const char* const type = "list register error";
    scx_report_handler_if& reports = scx_current_report_handler();
    std::vector<uint32_t> members(size_t(reg.details.count) + 1);
    uint32_t count = 0;
    if (qedi->QEDIRegGetCompound(reg.regNumber, 0, reg.details.count + 1, &count, members.data()) !=
        QEDI_STATUS_OK) {
        reports.error(type, sourceFile, __LINE__, "Failed to get register map info from instance '%s'",
                      instanceName.c_str());
        return;
    }
    if (count != reg.details.count)
        reports.error(type, sourceFile, __LINE__,
                      "Fatal error: Failed to get register compound info from instance '%s': QEDIRegGetCompound() "
                      "reported '%u' registers while '%u' is expected \n",
                      instanceName.c_str(), count, reg.details.count);
    members.resize(std::min<size_t>(count, members.size()));
    for (uint32_t member : members) {
        printedMembers.insert(member);
        const QEDIRegInfo_t* found = nullptr;
        for (const QEDIRegInfo_t& candidate : registerTable)
            if (candidate.regNumber == member) {
                found = &candidate;
                break;
            }
        if (found)
            printRegister(*found, indentation + "    ", qedi, instanceName, out);
        else
            reports.error(type, sourceFile, __LINE__, "Fatal error: Register with id %d not found (in compound reg)\n",
                          int(member));
    }
}

} // namespace scx
