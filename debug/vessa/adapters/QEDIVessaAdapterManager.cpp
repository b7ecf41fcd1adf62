#include "debug/vessa/adapters/QEDIVessaAdapterManager.h"

#include "Framework/Core/Components/GlobalComponents.h"
#include "Framework/Core/Components/SimulationContext.h"
#include "Framework/Core/Services/ComponentTrace.h"
#include "Framework/Core/eslapi/CAVessaInterface.h"
#include "Framework/Core/eslapi/QEDI.h"
#include "Framework/Core/eslapi/QEDISimulation.h"
#include "Framework/Core/eslapi/SchedulerInterfaceForComponents.h"
#include "Framework/Core/eslapi/XTVTrace.h"
#include "debug/vessa/adapters/QEDIVessaAdapter.h"
#include "debug/vessa/core/VessaInstance.h"
#include "debug/vessa/core/VessaMessages.h"
#include "debug/vessa/core/VessaU64JsonReader.h"

#include <set>
#include <string>
#include <unordered_set>

namespace kq {

using namespace vessa;
using namespace vessa::r0master;

QEDIVessaAdapterEntry::QEDIVessaAdapterEntry() {}
QEDIVessaAdapterEntry::QEDIVessaAdapterEntry(QEDIVessaAdapterEntry&&) noexcept = default;
QEDIVessaAdapterEntry::~QEDIVessaAdapterEntry()
{
    lateSources.reset();
    instance.reset();
    adapter.reset();
}

namespace {

const VessaU64JsonEncodedKey prefixKey("prefix");
const VessaU64JsonEncodedKey instNameKey("instName");

std::unordered_set<std::string> takenNames(VessaConnectionInterface* connection)
{
    VessaInstance manager(connection, "framework.QEDIVessaAdapterManager", VessaInstance::throwOnError);
    VessaRequest request;
    request.beginRequest("instanceRegistry_getList", 0);
    request.writeParam(prefixKey, VessaValue::fromString("component"));
    manager.getDefaultSender().send(request);
    std::unordered_set<std::string> names;
    VessaU64JsonReader::ObjectReader list = request.resultReader.openArray();
    for (uint64_t i = 0; i < list.count(); ++i) {
        VessaU64JsonReader::ObjectReader info = request.resultReader.openObject();
        std::string name;
        info.readMember(instNameKey, name);
        names.insert(name);
    }
    return names;
}

} // namespace

std::vector<QEDIVessaAdapterEntry> QEDIVessaAdapterManager::createAdapters(scx::SimulationContext* context)
{
    eslapi::CAInterface* registry = context->getGlobalInterface();
    auto* scheduler = static_cast<v1_scheduler::SchedulerInterfaceForComponents*>(findComponentInterface(
        registry, "scheduler", v1_scheduler::SchedulerInterfaceForComponents::IFNAME(), 1, nullptr, nullptr));
    auto* simulation = static_cast<eslapi::QEDISimulation*>(
        findComponentInterface(registry, "qediSimulation", eslapi::QEDISimulation::IFNAME(), 0, nullptr, nullptr));
    auto* traces = static_cast<XTV::v1::SystemTraceInterface*>(findComponentInterface(
        registry, "xtvRegistry", XTV::v1::SystemTraceInterface::IFNAME(), 0, nullptr, nullptr));
    VessaConnectionInterface* connection = getVessaConnectionInterface(registry);
    std::vector<QEDIVessaAdapterEntry> entries;
    if (!connection)
        return entries;
    std::unordered_set<std::string> taken = takenNames(connection);
    std::vector<VessaInstance::Registration> registrations;

    auto addEntry = [&](const std::string& name, eslapi::CAInterface* component,
                        const eslapi::QEDITargetInfo_t* description) {
        QEDIVessaAdapterEntry entry;
        // Registered with the others once its adapter waits for the first
        // client. The engine deletes its adapters before it closes the
        // connection.
        entry.instance.reset(new VessaInstance(connection, std::string(), 0));
        registrations.push_back(
            {entry.instance.get(), name, VessaInstance::marshalRequests | VessaInstance::unregisteredByOwner});
        entry.adapter.reset(new QEDIVessaAdapter(entry.instance.get(), component, scheduler, description));
        entry.lateSources.reset(new TraceSourceSubscription);
        QEDIVessaAdapter& adapter = *entry.adapter;
        TraceSourceSubscription& lateSources = *entry.lateSources;
        adapter.fillOnFirstUse(
            [&adapter, &lateSources, component] { followLateTraceSources(lateSources, adapter, component); });
        entries.push_back(std::move(entry));
    };

    std::vector<eslapi::QEDITargetInfo_t> targets;
    if (simulation)
        targets = readQEDIList<eslapi::QEDITargetInfo_t>(
            [simulation](uint32_t start, uint32_t count, eslapi::QEDITargetInfo_t* out, uint32_t* actual) {
                return simulation->GetTargetInfos(start, count, out, actual);
            },
            100);
    const uint32_t traceCount = traces ? traces->GetNumOfTraceComponents() : 0;
    std::set<std::string> leadingNames;
    for (uint32_t i = 0; i < traceCount; ++i) {
        const std::string path = traces->GetComponentTracePath(i);
        leadingNames.insert(path.substr(0, path.find('.')));
    }
    const std::string prefix =
        leadingNames.size() == 1 && !targets.empty() ? std::string(targets[0].targetName) + "." : std::string();
    for (const eslapi::QEDITargetInfo_t& target : targets) {
        const std::string name = "component." + prefix + target.instanceName;
        if (taken.count(name))
            continue;
        addEntry(name, simulation->GetTarget(target.id), &target);
        taken.insert(name);
    }
    for (uint32_t i = 0; i < traceCount; ++i) {
        const std::string name = std::string("component.") + traces->GetComponentTracePath(i);
        if (taken.count(name))
            continue;
        XTV::v1::ComponentTraceInterface* trace = traces->GetComponentTrace(i);
        if (!trace)
            continue;
        eslapi::QEDITargetInfo_t description;
        const char* type = trace->GetComponentTypeName();
        const char* version = trace->GetComponentVersion();
        eslapi::copyQEDIText(description.targetName, type ? type : "");
        eslapi::copyQEDIText(description.version, version ? version : "");
        addEntry(name, trace, &description);
    }
    VessaInstance::registerInstances(registrations);
    return entries;
}

void QEDIVessaAdapterManager::deleteAdapters(std::vector<QEDIVessaAdapterEntry>& entries)
{
    // In the order of one entry's end: the subscriptions end, the instances
    // unregister, the adapters go.
    std::vector<VessaInstance*> instances;
    for (QEDIVessaAdapterEntry& entry : entries) {
        entry.lateSources.reset();
        instances.push_back(entry.instance.get());
    }
    VessaInstance::unregisterInstances(instances);
    entries.clear();
}

} // namespace kq
