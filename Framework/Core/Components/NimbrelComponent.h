// The base of every generated component: names taken from the constructor's
// "parent:instance" argument, a copy of the instance's parameters, the type's
// property table, the control port "$control" with an internal control port
// that reaches the sub-instances, the component side of its debug view, its
// debug instance, and a buffer that holds messages until init.
#pragma once

#include "Framework/Core/Components/ComponentMessages.h"
#include "Framework/Core/Components/ComponentWithPorts.h"
#include "Framework/Core/Components/KQControlProtocol.h"
#include "Framework/Core/Components/Params.h"
#include "Framework/Core/Components/QEDIProtocol.h"
#include "Framework/Core/eslapi/QEDITypes.h"
#include "Framework/Core/eslapi/Serializable.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace scx {
class SimulationContext;
}

namespace kq {

class DebugInstance;
class DebugInstanceAdapter;
class QEDIBase;
struct MTDomainConfig;

namespace v1_scheduler {
class SchedulerInterfaceForComponents;
}

// Parameter readers of the generated constructors.
std::string getStringParameter(const Params& params, const std::string& name, const std::string& defaultValue);
bool getBoolParameter(const Params& params, const std::string& name, bool defaultValue);
// The entry read as an unsigned 64-bit number when it is set and not empty,
// else the default; limited to [minimum, maximum] unless maximum < minimum.
int64_t getParameterInRange(const Params& params, const std::string& name, int64_t defaultValue, int64_t minimum,
                            int64_t maximum);

} // namespace kq

class NimbrelComponent : public kq::ComponentWithPorts, public cp::Serializable
{
public:
    // One entry of a type's property table, which ends with a null key. A
    // length of 0 means the value is a terminated text; otherwise the value
    // has that many characters and may hold zero bytes.
    struct Property
    {
        const char* key;
        const char* value;
        size_t length;
    };

    struct PendingMessage
    {
        std::string text;
        int32_t level;
    };

    NimbrelComponent(const char* name, scx::SimulationContext* context, const kq::Params& params,
                     const Property* propertyTable);
    ~NimbrelComponent() override;

    std::string getHierarchicalName() const override { return hierarchicalName; }
    void onSubcomponentAdded(kq::ComponentBase* subcomponent) override;
    void onSubcomponentRemoved(kq::ComponentBase* subcomponent) override;
    void populateQEDIMapHook(kq::QEDIInterfaceMap& map, const std::string& prefix) override;

    // Held until init; afterwards passed up through "message" while it is
    // bound. A fatal message that cannot be passed on aborts the process.
    void message(const std::string& text, int level);
    // Passed on at once; dropped while "message" is unbound.
    void messagef(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // Ends buffering; the generated init behaviour calls it first.
    void flushPendingMessages();
    void drainPendingMessages(bool print);

    // Describes the target to the debug view and creates the component's
    // debug instance with its adapter. The tables go to the view's
    // describeTarget together with the component's parameter descriptions.
    template <class View = kq::QEDIBase, class... Tables>
    void createDebugInstance(Tables... tables)
    {
        static_cast<View*>(debugView)->describeTarget(tables..., parameterInfos, parameterCount);
        attachDebugInstance();
    }

    void parseMTDomains(kq::MTDomainConfig& config);
    void serialize(const char* name, cp::SerializationInterface* serializer) override;

    // The hierarchical name without its first level.
    std::string getPathBelowTop() const;
    // The name under which a sub-instance is created: "hierarchical:instance".
    std::string getSubcomponentName(const std::string& instance) const;

    const std::map<std::string, std::string>& getProperties() const { return properties; }
    const std::vector<PendingMessage>& getPendingMessages() const { return pendingMessages; }
    bool hasConstructionFailed() const { return constructionFailed; }

protected:
    void attachDebugInstance();
    // The last step of binding "$control": "message", "quit" and
    // "setSimulationEngine" get a binding that does nothing, so that messages
    // always travel up once init has run, and the behaviours the component
    // forwards to its sub-instances itself are made local.
    void finishControlPortBindings();

    scx::SimulationContext* simulationContext;
    kq::QEDIBase* debugView = nullptr;
    kq::QEDIInterfaceMap qediMap;
    kq::Params params;
    std::map<std::string, std::string> properties;
    kq::QEDIProtocol qediProtocolPort;
    kq::DebugInstance* debugInstance = nullptr;
    kq::DebugInstanceAdapter* instanceAdapter = nullptr;
    std::string instancePrefix;
    kq::v1_scheduler::SchedulerInterfaceForComponents* schedulerInterface = nullptr;
    // The descriptions of the component's own parameters, not owned: a
    // generated type's table, which outlives its instances.
    const eslapi::QEDIParameterInfo_t* parameterInfos = nullptr;
    uint32_t parameterCount = 0;
    std::string hierarchicalName;
    std::string applicationsText;
    kq::KQControlProtocol controlPort;
    kq::KQControlProtocol internalControlPort;
    std::vector<PendingMessage> pendingMessages;
    bool buffering = true;
    bool constructionFailed = false;

private:
    void passOn(const std::string& text, int level);
    void ignoreMessage(const std::string&, int) {}
    void ignoreQuit() {}
    void ignoreSimulationEngine(scx::SimulationEngine*) {}
};
