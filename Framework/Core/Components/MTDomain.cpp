#include "Framework/Core/Components/MTDomain.h"

#include "Framework/Core/Components/ComponentFactory.h"
#include "Framework/Core/Components/ComponentMessages.h"
#include "Framework/Core/Components/NimbrelComponent.h"
#include "Framework/Core/Support/TextScanners.h"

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
