// Checkpoints: every debug target with a checkpoint interface saves its
// state into, or restores it from, a directory of stream files; the engine
// only walks the targets and hands each one a file backend. The list of the
// files with their CRC-32 is written after a save and checked before a
// restore takes anything.
#include "Framework/Runtime/SimulationEngine.h"

#include "Framework/Core/Components/GlobalComponents.h"
#include "Framework/Core/Services/BaseCheckpoint.h"
#include "Framework/Core/Services/CheckpointFiles.h"
#include "Framework/Core/Services/CheckpointInterface.h"
#include "Framework/Core/Services/SCXStreamInterface.h"
#include "Framework/Core/Support/scx_report_handler_if.h"
#include "Framework/Runtime/RuntimeReports.h"
#include "Framework/Runtime/TextHelpers.h"
#include "Framework/Core/eslapi/QEDI.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>

namespace scx {

using namespace eslapi;

namespace {

const char* const sourceFile = engineSourceFile;

// One target's save or restore; when it fails, why goes into the failure's
// lines. A component whose checkpoint throws has failed it, like one that
// reports failure.
bool runCheckpoint(const std::string& directory, bool save, CheckpointFiles& files,
                   SimulationEngine::CheckpointFailure& failure)
{
    const std::string refused = std::string(cp::kPreconditionsRefused) + ": ";
    SCXStreamInterface backend(directory, failure.target.name, &files);
    try {
        if (save ? failure.target.checkpoint->save(&backend) : failure.target.checkpoint->restore(&backend))
            return true;
        std::string file;
        std::string reason;
        // A reason of several lines (each precondition that differs) names the file on each.
        if (backend.failure(file, reason))
            for (size_t start = 0; start <= reason.size();) {
                const size_t end = std::min(reason.find('\n', start), reason.size());
                const std::string line = reason.substr(start, end - start);
                SimulationEngine::CheckpointFailure::Line said{file + ": " + line, "", ""};
                const size_t saved = line.find(" saved ");
                if (line.compare(0, refused.size(), refused) == 0 && saved != std::string::npos) {
                    said.name = line.substr(refused.size(), saved - refused.size());
                    said.values = line.substr(saved);
                }
                failure.lines.push_back(said);
                start = end + 1;
            }
    } catch (const std::exception& error) {
        failure.lines.push_back({failure.target.name + ": " + error.what(), "", ""});
    } catch (...) {
        failure.lines.push_back({failure.target.name + ": checkpoint failed", "", ""});
    }
    return false;
}

// Whether the directory holds a checkpoint: its list of files, or a file of
// one of the targets (a checkpoint saved before there was a list). Another
// directory named by mistake is refused in one line, not in a line a target.
bool holdsCheckpoint(const std::string& directory, const std::vector<SimulationEngine::CheckpointTarget>& targets)
{
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::path(directory) / CheckpointFiles::listName, error))
        return true;
    for (std::filesystem::directory_iterator entry(directory, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        for (const SimulationEngine::CheckpointTarget& target : targets)
            if (name.compare(0, target.name.size() + 1, target.name + "-") == 0)
                return true;
    }
    return false;
}

} // namespace

std::vector<SimulationEngine::CheckpointTarget> SimulationEngine::checkpointTargets()
{
    auto checkpointOf = [](CAInterface* owner) {
        return owner ? static_cast<cp::CheckpointInterface*>(owner->ObtainInterface(
                           cp::CheckpointInterface::IFNAME(), cp::CheckpointInterface::IFREVISION(), nullptr))
                     : nullptr;
    };
    std::vector<CheckpointTarget> targets;
    for (const auto& description : m_targets)
        if (cp::CheckpointInterface* checkpoint = checkpointOf(rawTarget(description->id)))
            targets.push_back({description->instanceName, checkpoint, false});
    CAInterface* simulation =
        kq::findComponentInterface(m_simulationContext.getGlobalInterface(), "qediSimulation",
                                   QEDISimulation::IFNAME(), QEDISimulation::IFREVISION(), nullptr, nullptr);
    if (cp::CheckpointInterface* checkpoint = checkpointOf(simulation))
        targets.push_back({"SIMULATIONENGINE", checkpoint, true});
    return targets;
}

bool SimulationEngine::walkCheckpoints(const std::string& directory, bool save, bool reportFailures,
                                       std::vector<CheckpointFailure>* failures)
{
    CheckpointFiles files(directory);
    std::string file;
    std::string problem;
    // A save marks its list unfinished first, so that one cut short is
    // known for what it is.
    if (save ? !files.store(file, problem, false) : !files.load(file, problem)) {
        std::fprintf(stderr, "%s: %s\n", file.c_str(), problem.c_str());
        return false;
    }
    bool complete = true;
    for (const CheckpointTarget& target : checkpointTargets()) {
        CheckpointFailure failure{target, {}};
        if (runCheckpoint(directory, save, files, failure))
            continue;
        complete = false;
        if (failures) {
            failures->push_back(failure);
            continue;
        }
        for (const CheckpointFailure::Line& line : failure.lines)
            std::fprintf(stderr, "%s\n", line.text.c_str());
        if (reportFailures)
            warnOfCheckpointFailure(target, save);
    }
    if (save)
        files.setSimulatedTime(boardTime());
    else if (complete && files.simulatedTime() >= 0)
        m_restoredTime = files.simulatedTime();
    if (save && !files.store(file, problem)) {
        std::fprintf(stderr, "%s: %s\n", file.c_str(), problem.c_str());
        complete = false;
    }
    return complete;
}

void SimulationEngine::warnOfCheckpointFailure(const CheckpointTarget& target, bool save)
{
    const char* type = save ? "save command failed" : "restore command failed";
    if (target.engine)
        scx_current_report_handler().warning(type, sourceFile, __LINE__,
                                             save ? "Simulation engine checkpoint did not save correctly.\n"
                                                  : "Simulation engine checkpoint did not restore correctly.\n");
    else
        scx_current_report_handler().warning(type, sourceFile, __LINE__,
                                             save ? "Target %s checkpoint did not save correctly.\n"
                                                  : "Target %s checkpoint did not restore correctly.\n",
                                             target.name.c_str());
}

bool SimulationEngine::reportRefusedRestore(const std::vector<CheckpointFailure>& failures, size_t& copies)
{
    // A value of the stream's header (its component or model version) is no
    // parameter, and other settings would not restore it.
    std::set<std::string> parameters;
    for (const QEDIParameterInfo_t& info : getParameterInfos())
        parameters.insert(info.name);
    // The parameters a user sets whose values differ: a part that keeps a
    // copy of one from its parent (the secure blocks' DISABLE_GATING, say)
    // repeats it under its own name.
    std::set<std::pair<std::string, std::string>> named;
    for (const CheckpointFailure& failure : failures)
        for (const CheckpointFailure::Line& line : failure.lines)
            if (parameters.count(line.name))
                named.insert({kq::lastName(line.name), line.values});
    copies = 0;
    for (const CheckpointFailure& failure : failures) {
        // A target that names each value it refused says why itself; the
        // closing warning says what to do.
        bool explained = !failure.lines.empty();
        bool keepsCopies = false;
        for (const CheckpointFailure::Line& line : failure.lines) {
            explained = explained && !line.name.empty();
            if (!parameters.count(line.name) && named.count({kq::lastName(line.name), line.values}))
                keepsCopies = true;
            else
                std::fprintf(stderr, "%s\n", line.text.c_str());
        }
        copies += keepsCopies;
        if (!explained)
            warnOfCheckpointFailure(failure.target, false);
    }
    return !named.empty();
}

void SimulationEngine::saveCheckpoint()
{
    trace("saveCheckpoint()");
    std::error_code error;
    std::filesystem::create_directories(m_saveCheckpointDir, error);
    if (error) {
        scx_current_report_handler().warning("save command failed", sourceFile, __LINE__,
                                             "cannot make the checkpoint directory '%s': %s",
                                             m_saveCheckpointDir.c_str(), error.message().c_str());
        runFailed = true;
        return;
    }
    m_savingCheckpoint = true;
    if (!walkCheckpoints(m_saveCheckpointDir, true, true))
        runFailed = true;
    m_savingCheckpoint = false;
}

void SimulationEngine::restoreCheckpoint()
{
    trace("restoreCheckpoint()");
    if (!holdsCheckpoint(m_restoreCheckpointDir, checkpointTargets())) {
        runFailed = true;
        scx_current_report_handler().warning("restore command failed", sourceFile, __LINE__,
                                             "checkpoint '%s' not restored; the simulation keeps its state. The "
                                             "directory holds no checkpoint: -s DIR saves one",
                                             m_restoreCheckpointDir.c_str());
        requestShutdown();
        return;
    }
    // The state as it is goes aside first, so that a restore that fails part
    // way leaves every target as it was.
    std::error_code error;
    std::filesystem::path base = std::filesystem::temp_directory_path(error);
    std::string pattern = (error ? std::filesystem::path("/tmp") : base).string() + "/kq-checkpoint-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const char* snapshot = mkdtemp(name.data());
    bool saved = snapshot && walkCheckpoints(snapshot, true, false);
    std::vector<CheckpointFailure> failures;
    if (!walkCheckpoints(m_restoreCheckpointDir, false, false, &failures)) {
        runFailed = true;
        size_t copies = 0;
        // Said once, after the lines of the parts that refused.
        std::string hint;
        if (reportRefusedRestore(failures, copies)) {
            hint = ". It was saved with other parameter values, each named above with the value saved and the value "
                   "given";
            if (copies)
                hint += " (" + std::to_string(copies) +
                        " parts of the board that keep a copy of one refused it too; their lines are left out)";
            hint += ": restore it with the -C settings it was saved with";
        }
        if (saved) {
            walkCheckpoints(snapshot, false, false);
            scx_current_report_handler().warning("restore command failed", sourceFile, __LINE__,
                                                 "checkpoint '%s' not restored; the simulation keeps its state%s",
                                                 m_restoreCheckpointDir.c_str(), hint.c_str());
        } else {
            scx_current_report_handler().warning("restore command failed", sourceFile, __LINE__,
                                                 "checkpoint '%s' restored in part: the state before it could not "
                                                 "be kept%s",
                                                 m_restoreCheckpointDir.c_str(), hint.c_str());
        }
        requestShutdown();
    }
    if (snapshot)
        std::filesystem::remove_all(snapshot, error);
}

} // namespace scx
