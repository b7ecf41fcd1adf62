// One component hierarchy, made by one top-level factory, placed under the
// simulation engine. The subsystem owns the factory and the top component,
// drives the hierarchy through the control protocol phase by phase, keeps
// the hierarchy's parameter tables, receives its messages and quit requests,
// and maps instance names to the components' debug interfaces.
#pragma once

#include "Framework/Core/Components/ComponentWithPorts.h"
#include "Framework/Core/Components/KQControlProtocol.h"
#include "Framework/Core/Components/Params.h"
#include "Framework/Core/eslapi/QEDITypes.h"

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace eslapi {
class QEDI;
}

namespace kq {
class ComponentFactory;
struct ParameterGroup;
} // namespace kq

namespace scx {

class SimulationEngine;

class ExportedVirtualSubsystem : public kq::ComponentWithPorts
{
public:
    // Takes the factory and registers with the engine, which must exist.
    ExportedVirtualSubsystem(const std::string& name, kq::ComponentFactory* factory);
    // Unregisters, ends the hierarchy when it still runs, deletes the top
    // component (or leaves it to the ending process) and releases the factory.
    ~ExportedVirtualSubsystem() override;

    // From now on a subsystem that goes leaves its ended hierarchy to the
    // process, which is about to exit: the components stopped their host
    // threads and wrote their files as they were terminated, and taking apart
    // thousands of them, port by port, would change nothing anyone sees.
    static void keepHierarchiesUntilExit();

    // The phases, each once, in this order, driven by the engine.
    void instantiate();
    void configure();
    void init();
    void interconnect();
    void populateQediMap();
    void reset();
    void disconnect();
    void terminate();

    int32_t getParameterGroupCount();
    const kq::ParameterGroup* getParameterGroup(uint32_t index);
    kq::ComponentBase* getTopComponent() { return top; }
    // Hierarchical instance name to debug interface.
    const kq::QEDIInterfaceMap& getDebugInterfaces() const { return debugInterfaces; }
    bool isReady() const { return ready; }

    // While the simulation stands still.
    void idle();

    // Parameters, by their names relative to the subsystem.
    bool setParameter(const std::string& name, const std::string& value);
    bool setRunTimeParam(const std::string& name, const std::string& value);
    bool getRunTimeParam(const std::string& name, std::string& value);
    bool getParameter(const std::string& name, std::string& value);
    std::map<std::string, std::string> getParameters();
    // Every description, named with its full name.
    std::vector<eslapi::QEDIParameterInfo_t> getParameterInfos();
    // The debug view of the component that owns the parameter, or null.
    eslapi::QEDI* findParameterTarget(const std::string& name);

    // Loads now, or queues the request until the reset.
    void loadApplication(const std::string& pattern, const std::string& file);
    void loadData(const std::string& pattern, const std::string& file, const std::string& address);
    void loadPendingApplicationsAndData();
    // The instance paths the pattern selects: a path, or a prefix ending at
    // "*" that selects the cores whose path begins with it.
    std::vector<std::string> matchInstances(const std::string& pattern);

private:
    struct PendingApplication
    {
        std::string pattern;
        std::string file;
    };

    struct PendingData
    {
        std::string pattern;
        std::string file;
        std::string address;
    };

    void controlPortMessage(const std::string& text, int level);
    void controlPortQuit();
    void buildParameterTables();
    // The parameter's description; an empty one for a name the tables lack.
    const eslapi::QEDIParameterInfo_t& descriptionOf(const std::string& name) const;
    void trace(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The "eslapi.QEDI2" view of the instance below the subsystem, or null.
    eslapi::QEDI* findQEDI(const std::string& path);

    kq::Params parameterMap;
    std::unordered_map<std::string, eslapi::QEDIParameterValue_t> runTimeValues;
    // Into the factory's table, which stays while the subsystem does.
    std::unordered_map<std::string, const eslapi::QEDIParameterInfo_t*> descriptions;
    SimulationEngine* engine;
    kq::ComponentFactory* factory;
    kq::ComponentBase* top = nullptr;
    kq::KQControlProtocol controlPort;
    kq::QEDIInterfaceMap debugInterfaces;
    std::vector<PendingApplication> pendingApplications;
    std::vector<PendingData> pendingData;
    bool ready = false;
    bool terminated = false;
};

} // namespace scx
