// The base of hand-written components: published ports, owned
// sub-components, the control port "$control" with an internal control port
// that reaches every sub-component, and one message stream per level.
#pragma once

#include "Framework/Core/Components/ComponentBase.h"
#include "Framework/Core/Components/ComponentMessages.h"
#include "Framework/Core/Components/KQControlProtocol.h"
#include "Framework/Core/Components/PortPublication.h"
#include "Framework/Core/Support/QnStream.h"

#include <list>
#include <memory>
#include <ostream>
#include <string>

namespace scx {
class SimulationContext;
}

namespace kq {

class Component : public NodeImplWithBase<ComponentBase>
{
public:
    // Each flush of the stream sends what was written as one message.
    class stream_t : public qnostream
    {
    public:
        stream_t(Component* owner, int level) : qnostream(256), owner(owner), level(level) {}

        const std::string& lastMessage() const { return last; }

    protected:
        void output(const char* text) override;

    private:
        Component* owner;
        std::string last;
        int level;
    };

    // The name is the parent's hierarchical name, ":" and the instance name;
    // the context may be null.
    Component(const std::string& name, scx::SimulationContext* context);
    ~Component() override;

    std::string getTypeName() const override;
    std::string getHierarchicalName() const override { return hierarchicalName; }
    Port* findPort(const std::string& name, int index) override;
    Port* findPort(const std::string& name) override;
    virtual void populateQEDIMap(QEDIInterfaceMap& map, const std::string& prefix);

    bool publishPeerPort(const std::string& name, Port* port);
    bool publishPeerPort(const std::string& name, int index, Port* port);
    // The elements of the port array are made on their first lookup.
    void publishPortArrayOnDemand(const std::string& name, uint32_t size, PublishedPorts::PortMaker make);
    // Takes ownership and connects the internal control port to the
    // sub-component's "$control".
    void addSubcomponent(ComponentBase* subcomponent);
    void addQEDIInterface(const std::string& suffix, eslapi::CAInterface* interface);
    eslapi::CAInterface* removeQEDIInterface(const std::string& suffix);

    // To the engine through "message" when that is bound, else to standard
    // output; a fatal message without a listener aborts the process.
    void message(const std::string& text, int level);
    void messagef(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

protected:
    // The stream of a message level (MessageFatal to MessageDebug), made the
    // first time it is asked for: most components never report.
    std::ostream& levelStream(int level);

    std::string hierarchicalName;
    scx::SimulationContext* simulationContext;
    std::list<ComponentBase*> subcomponents;
    KQControlProtocol controlPort;
    KQControlProtocol internalControlPort;

private:
    static const int streamCount = MessageDebug - MessageFatal + 1;
    std::unique_ptr<stream_t> streams[streamCount];
    PublishedPorts publishedPorts;
    QEDIInterfaceMap qediInterfaces;
};

// The instance name and the hierarchical name of a component constructed
// under "parent:instance": the text after the last ':', and the text with
// that ':' made a '.'.
std::string instanceNameOf(const std::string& name);
std::string hierarchicalNameOf(const std::string& name);

} // namespace kq
