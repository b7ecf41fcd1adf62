// Run limits (host CPU time, wall-clock time, processor cycles) and the run
// statistics printed at the end.
#include "Framework/Runtime/SimulationEngine.h"

#include "Framework/Runtime/history/RunHistory.h"

#include "Framework/Core/Support/BoolText.h"
#include "Framework/Core/Support/scx_report_handler_if.h"
#include "Framework/Runtime/RuntimeReports.h"
#include "Framework/Core/eslapi/QEDI.h"
#include "Framework/Core/eslapi/TemporalDecouplingInterface.h"
#include "Framework/Runtime/QEDIUtils.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>

namespace scx {

using namespace eslapi;

namespace {

const char* const sourceFile = engineSourceFile;

// CPU seconds of the process (user and kernel), or -1 when unreadable.
double processCpuSeconds()
{
    uint64_t user = 0;
    uint64_t kernel = 0;
    if (getProcessTimes(user, kernel) != 0)
        return -1.0;
    return double(user + kernel) / 1e6;
}

// A budget in milliseconds for the host wait, which takes 32 bits.
uint32_t budgetMilliseconds(double seconds)
{
    double milliseconds = seconds * 1000.0;
    if (milliseconds <= 0)
        return 0;
    if (milliseconds >= 4294967295.0)
        return 4294967295u;
    return uint32_t(milliseconds);
}

} // namespace

void SimulationEngine::initCpuTimeLimits()
{
    trace("initCpuTimeLimits()");
    limitsWake.reset();
    m_limitsThread = std::thread(&SimulationEngine::runThread, this);
    // The cycles are counted from the start of the simulation: the limits
    // thread makes its request before the simulation can run.
    cycleLimitRequested.waitForever();
}

void SimulationEngine::endCpuTimeLimits()
{
    trace("endCpuTimeLimits()");
    if (!m_limitsThread.joinable())
        return;
    limitsWake.set();
    m_limitsThread.join();
}

void SimulationEngine::runThread()
{
    trace("runThread(): CPU time=%g, Run time=%g", cpuTimeLimit, wallTimeLimit);
    if (cycleLimit > 0)
        requestCycleLimit();
    cycleLimitRequested.set();
    bool cpuSet = cpuTimeLimit >= 0;
    bool wallSet = wallTimeLimit >= 0;
    if (!cpuSet && !wallSet) {
        limitsWake.waitForever();
        return;
    }
    const char* reason = nullptr;
    while (!reason) {
        uint32_t wait = 0;
        if (cpuSet && wallSet)
            wait = std::min(budgetMilliseconds(cpuTimeLimit), budgetMilliseconds(wallTimeLimit));
        else
            wait = budgetMilliseconds(cpuSet ? cpuTimeLimit : wallTimeLimit);
        double cpuBefore = processCpuSeconds();
        uint64_t wallBefore = getWallClockMicroseconds();
        if (!limitsWake.wait(wait))
            return;
        double cpuAfter = processCpuSeconds();
        uint64_t wallAfter = getWallClockMicroseconds();
        if (cpuSet && cpuBefore >= 0 && cpuAfter >= 0)
            cpuTimeLimit -= cpuAfter - cpuBefore;
        // The wall clock can be set back meanwhile.
        if (wallSet && wallAfter > wallBefore)
            wallTimeLimit -= double(wallAfter - wallBefore) / 1e6;
        if (cpuSet && cpuTimeLimit <= 0)
            reason = "CPU time has been exceeded.";
        else if (wallSet && wallTimeLimit <= 0)
            reason = "Run time has been exceeded.";
    }
    scx_current_report_handler().info("Simulation is stopping. Reason", sourceFile, __LINE__, "%s", reason);
    requestShutdown();
}

void SimulationEngine::requestCycleLimit()
{
    const TargetDescription* core = nullptr;
    for (const auto& description : m_targets)
        if (description->executesSoftware) {
            core = description.get();
            break;
        }
    // A platform without a processor has no cycles to count.
    auto found = core ? m_qediByName.find(core->instanceName) : m_qediByName.end();
    QEDI* qedi = found != m_qediByName.end() && found->second
                     ? static_cast<QEDI*>(found->second->ObtainInterface(QEDI::IFNAME(), 0, nullptr))
                     : nullptr;
    if (!qedi) {
        scx_current_report_handler().warning(getName().c_str(), sourceFile, __LINE__,
                                             "cycle limit ignored: platform has no core");
        return;
    }
    cycleLimitCore = qedi;
    const uint64_t most = 4294967295u;
    auto step = [&](uint32_t count) {
        if (qedi->QEDIExecSingleStep(count, 1, 0) == QEDI_STATUS_OK)
            return true;
        std::fprintf(stderr, "Fatal Error: QEDIExecSingleStep(..) returned error.\n");
        std::fflush(stderr);
        return false;
    };
    // A long series is cut short by a run that ends meanwhile.
    for (uint64_t i = 0; i < cycleLimit / most && !isShutdownRequested(); ++i)
        if (!step(uint32_t(most)))
            break;
    step(uint32_t(cycleLimit % most));
}

void SimulationEngine::startCycleCount()
{
    if (cycleLimitCore && cycleLimitCore->QEDIGetCycleCount(&cycleLimitStart, false) != QEDI_STATUS_OK)
        cycleLimitCore = nullptr;
}

bool SimulationEngine::cycleLimitReached()
{
    uint64_t cycles = 0;
    return cycleLimitCore && !isShutdownRequested() &&
           cycleLimitCore->QEDIGetCycleCount(&cycles, false) == QEDI_STATUS_OK && cycles - cycleLimitStart >= cycleLimit;
}

void SimulationEngine::initStatistics()
{
    trace("initStatistics(): m_statEnabled=%s", kq::boolToString(m_statEnabled));
    if (!m_statEnabled)
        return;
    getProcessTimes(startUser, startKernel);
    startWall = getWallClockMicroseconds();
    statisticsStarted = true;
    subsystemsPresent = !m_subsystems.empty();
}

void SimulationEngine::collectStatistics()
{
    trace("collectStatistics(): m_statEnabled=%s", kq::boolToString(m_statEnabled));
    if (!m_statEnabled)
        return;
    getProcessTimes(endUser, endKernel);
    endWall = getWallClockMicroseconds();
    // A run ended while the platform was being built never began.
    if (!statisticsStarted) {
        startUser = endUser;
        startKernel = endKernel;
        startWall = endWall;
    }
    for (const auto& description : m_targets) {
        if (!description->executesSoftware)
            continue;
        QEDI* qedi = rawTarget(description->id);
        uint64_t count = 0;
        if (qedi && qedi->QEDIGetInstructionCount(&count) == QEDI_STATUS_OK)
            instructionCounts[description->instanceName] = count;
    }
}

double SimulationEngine::boardTime()
{
    const double scheduler = m_scheduler ? m_scheduler->getCurrentSimulatedTime() : 0.0;
    return std::max(scheduler, m_restoredTime);
}

void SimulationEngine::printStatistics()
{
    trace("printStatistics(): m_statEnabled=%s", kq::boolToString(m_statEnabled));
    if (!m_statEnabled)
        return;
    m_statEnabled = false;
    double simulated = boardTime();
    double user = double(endUser - startUser) / 1e6;
    double system = double(endKernel - startKernel) / 1e6;
    double wall = double(endWall - startWall) / 1e6;
    double index = wall > 0 ? simulated / wall : 0.0;

    std::string report;
    char line[512];
    const std::string& name = getName();
    report += "\n--- " + name + " statistics: ";
    if (name.size() < 62)
        report.append(62 - name.size(), '-');
    report += "\n";
    auto add = [&](const char* format, const char* label, double value) {
        std::snprintf(line, sizeof line, format, label, value);
        report += line;
    };
    add("%-40s: %.6fs\n", "Simulated time", simulated);
    add("%-40s: %.6fs\n", "User time", user);
    add("%-40s: %.6fs\n", "System time", system);
    add("%-40s: %.6fs\n", "Wall time", wall);
    if (subsystemsPresent)
        add("%-40s: %.2f\n", "Performance index", index);
    uint64_t instructions = 0;
    for (const auto& entry : instructionCounts) {
        instructions += entry.second;
        double rate = double(entry.second) / (user + system);
        if (subsystemsPresent || rate >= 1e6)
            std::snprintf(line, sizeof line, "%-40s: %6.2f MIPS (%12llu Inst)\n", entry.first.c_str(), rate / 1e6,
                          static_cast<unsigned long long>(entry.second));
        else
            std::snprintf(line, sizeof line, "%-40s: %6.2f KIPS (%12llu Inst)\n", entry.first.c_str(), rate / 1e3,
                          static_cast<unsigned long long>(entry.second));
        report += line;
    }
    // The processors' quanta, so that a device that cuts them shows at once.
    auto* decoupling = m_scheduler ? static_cast<kq::v1_scheduler::TemporalDecouplingInterface*>(m_scheduler->ObtainInterface(
                                         kq::v1_scheduler::TemporalDecouplingInterface::IFNAME(), 0, nullptr))
                                   : nullptr;
    if (const uint64_t quanta = decoupling ? decoupling->quantaBegun() : 0) {
        std::snprintf(line, sizeof line, "%-40s: %llu (%.1f per million instructions)\n", "Quanta",
                      static_cast<unsigned long long>(quanta),
                      instructions ? double(quanta) * 1e6 / double(instructions) : 0.0);
        report += line;
    }
    if (m_history)
        report += m_history->statistics();
    report.append(79, '-');
    report += "\n";
    std::cout << report << std::flush;
}

} // namespace scx
