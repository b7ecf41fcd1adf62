#include "Framework/Core/Components/MTDomain.h"

#include "Framework/Core/Components/ComponentFactory.h"
#include "Framework/Core/Components/ComponentMessages.h"
#include "Framework/Core/Components/ComponentWithPorts.h"
#include "Framework/Core/Components/DirectedConnectorBase.h"
#include "Framework/Core/Components/NimbrelComponent.h"
#include "Framework/Core/Components/PeerConnectorBase.h"
#include "Framework/Core/Support/TextScanners.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

namespace kq {

MTInstantiation instantiateForMTDomain(ComponentFactory* factory, const MTDomainConfig& config,
                                       const std::string& domainName, const std::string& instanceName,
                                       scx::SimulationContext* context, const Params& params)
{
    if (!config.failed && !domainName.empty())
    {
        std::string tool;
        for (const MTDomainConfig::Entry& entry : config.entries)
        {
            if (entry.name != "tool")
                continue;
            if (entry.options.empty())
                throw std::out_of_range("invalid vector<T> subscript");
            tool = entry.options[0].text;
            break;
        }
        if (tool != "no_wrap")
            return {false, nullptr, nullptr};
    }
    ComponentBase* component = factory->instantiate(instanceName, context, params);
    return {false, component, component};
}

void ComponentBaseForwarder::connectPort(int direction, const std::string& name, Port& ownPort)
{
    connectPorts(direction, *findPort(name), ownPort);
}

void ComponentBaseForwarder::connectPorts(int direction, Port& targetPort, Port& ownPort)
{
    if (direction == 0)
        targetPort.connectPorts(ownPort, EdgeLabelPtr());
    else if (direction == 1 || direction == 2)
        ownPort.connectPorts(targetPort, EdgeLabelPtr());
}

MTTwinBase::~MTTwinBase()
{
    while (!ownPorts.empty())
        ownPorts.pop_back();
}

Port* MTTwinBase::findOwnPort(const std::string& name) const
{
    for (const auto& [ownName, port] : ownPorts)
        if (ownName == name)
            return port.get();
    return nullptr;
}

namespace {

// Whether the connector is on a port of the component or of one of its
// sub-instances: the links a port has outside the component (to the twin's
// copy, to a bus, to a line that listens) say nothing of its role.
bool isInside(const ConnectorBase& connector, const Node* component)
{
    const Node* port = connector.getParent();
    for (const Node* node = port ? port->getParent() : nullptr; node; node = node->getParent())
        if (node == component)
            return true;
    return false;
}

// Whether a peer behaviour is bound in the connector's group within the component.
bool boundAmongPeers(const PeerConnectorBase& start, const Node* component)
{
    std::vector<const PeerConnectorBase*> seen{&start};
    for (size_t next = 0; next < seen.size(); ++next) {
        if (!seen[next]->getLocalBindings().empty())
            return true;
        for (const PeerConnectorBase* peer : seen[next]->getPeers())
            if (isInside(*peer, component) && std::find(seen.begin(), seen.end(), peer) == seen.end())
                seen.push_back(peer);
    }
    return false;
}

// Whether any of the connectors (a connector's targets or sources) lies inside the component.
bool anyInside(const LinkList<DirectedConnectorBase>& connectors, const Node* component)
{
    for (const DirectedConnectorBase* connector : connectors)
        if (isInside(*connector, component))
            return true;
    return false;
}

} // namespace

int MTTwinBase::directionOf(const Port& componentPort)
{
    const Node* component = componentPort.getParent();
    bool callsSlaves = false;
    bool callsMasters = false;
    bool implementsMasters = false;
    for (const auto& [name, connector] : componentPort.getBehaviours()) {
        // The port passes its connections on inward, whatever their role.
        const DirectedConnectorBase* directed = connector->asDirectedConnector();
        if (directed && anyInside(directed->getTargets(), component))
            return 1;
        // A slave behaviour is implemented where it is bound, a master one
        // where it is bound or by what feeds the port from inside; a peer
        // one where its group binds it inside the component.
        const bool bound = !connector->getLocalBindings().empty();
        if (directed && directed->getRole() == DirectedConnectorBase::Slave) {
            if (bound)
                return 1;
            callsSlaves = true;
        } else if (directed) {
            if (bound || anyInside(directed->getSources(), component))
                implementsMasters = true;
            else
                callsMasters = true;
        }
        const PeerConnectorBase* peer = connector->asPeerConnector();
        if (peer && boundAmongPeers(*peer, component))
            return 1;
    }
    // Master behaviours are called from the target side: a port of them
    // alone, none implemented here, is one the component is called through.
    return callsMasters && !callsSlaves && !implementsMasters ? 1 : 0;
}

void MTTwinBase::adopt(ComponentBase* component, ComponentWithPorts& published)
{
    setTarget(component);
    for (const auto& [name, port] : published.getPublishedPorts()) {
        if (name.empty() || name[0] == '$')
            continue;
        ownPorts.emplace_back(name, std::unique_ptr<Port>(port->clone()));
        connectPort(directionOf(*port), name, *ownPorts.back().second);
    }
}

} // namespace kq

namespace {

std::string caretLine(uint64_t position)
{
    return "    " + std::string(position, ' ') + "^--- HERE\n";
}

} // namespace

void NimbrelComponent::parseMTDomains(kq::MTDomainConfig& config)
{
    config.failed = false;
    std::string errors = getHierarchicalName() + ": ";

    std::map<std::string, std::string>::const_iterator toolConfig = properties.find("mtdomains_tool_config");
    if (toolConfig != properties.end())
    {
        const std::string& text = toolConfig->second;
        config.toolConfigText = text;
        std::vector<kq::Params::Unresolved> unresolved;
        config.substitutedToolConfig = params.substitute(text, unresolved);
        for (size_t i = 0; i < unresolved.size(); ++i)
        {
            if (i == 0)
                errors += "Couldn't substitute parameters into mtdomains_tool_config:-\n    " + text + "\n";
            errors += caretLine(unresolved[i].position);
            config.failed = true;
        }

        std::vector<kq::CallListEntry> entries;
        std::ostringstream parseErrors;
        if (!kq::parseCallList(config.substitutedToolConfig, entries, &parseErrors, 0, std::string::npos).ok)
        {
            config.failed = true;
            errors += "Couldn't parse the mtdomains_tools_config property:-\n    " + text + "\n";
            if (config.substitutedToolConfig != text)
                errors += "which after substituting parameters is:-\n    " + config.substitutedToolConfig + "\n";
            errors += parseErrors.str();
        }
        for (const kq::CallListEntry& entry : entries)
        {
            kq::MTDomainConfig::Entry parsed{entry.name, entry.nameStart, {}};
            for (const kq::CallListItem& item : entry.items)
                parsed.options.push_back({item.text, item.start});
            config.entries.push_back(parsed);
        }
    }

    std::map<std::string, std::string>::const_iterator domains = properties.find("mtdomains");
    if (domains != properties.end())
    {
        const std::string& text = domains->second;
        std::vector<kq::CallListEntry> entries;
        std::ostringstream parseErrors;
        if (kq::parseCallList(text, entries, &parseErrors, 0, std::string::npos).ok)
        {
            bool reported = false;
            for (const kq::CallListEntry& entry : entries)
            {
                std::vector<kq::Params::Unresolved> unresolved;
                params.substitute(entry.name, unresolved);
                for (const kq::Params::Unresolved& failure : unresolved)
                {
                    if (!reported)
                        errors += "Substituting parameters into domain names in the mtdomain property failed:-\n    " +
                                  text + "\n";
                    reported = true;
                    errors += caretLine(entry.nameStart + failure.position);
                    config.failed = true;
                }
            }
        }
        else
        {
            config.failed = true;
            errors += "Having difficulty parsing the mtdomains property:-\n    " + text + "\n" + parseErrors.str() + "\n";
        }
    }

    if (config.failed)
    {
        message(errors, kq::MessageError);
        constructionFailed = true;
    }
}
