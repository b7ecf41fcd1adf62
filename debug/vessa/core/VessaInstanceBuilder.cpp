#include "debug/vessa/core/VessaInstanceBuilder.h"

#include "debug/vessa/core/VessaErrors.h"
#include "debug/vessa/core/VessaInstance.h"
#include "debug/vessa/services/RegisterEventEmitter.h"
#include "debug/vessa/services/VessaInstanceBreakpoint.h"
#include "debug/vessa/services/VessaInstanceDebuggableState.h"
#include "debug/vessa/services/VessaInstanceDisassembler.h"
#include "debug/vessa/services/VessaInstanceEvent.h"
#include "debug/vessa/services/VessaInstanceImage.h"
#include "debug/vessa/services/VessaInstanceMemory.h"
#include "debug/vessa/services/VessaInstancePerInstanceExecution.h"
#include "debug/vessa/services/VessaInstanceResource.h"
#include "debug/vessa/services/VessaInstanceSemihosting.h"
#include "debug/vessa/services/VessaInstanceStep.h"
#include "debug/vessa/services/VessaInstanceSyncLevel.h"
#include "debug/vessa/services/VessaInstanceTable.h"

namespace vessa {
namespace r0master {

namespace {
const uint64_t absent = ~uint64_t(0);
}

struct VessaInstanceBuilder::RegisterEvent {
    EventSourceInfo source;
    std::vector<uint64_t> rscIds;
    RegisterEventEmitter* emitter = nullptr;
};

ResourceEntry& RegisterHandle::entry()
{
    return *resources->findResource(rscId);
}

ResourceInfo& RegisterHandle::info()
{
    return entry().info;
}

RegisterInfo& RegisterHandle::registerInfo()
{
    return entry().info.registerInfo;
}

RegisterHandle RegisterHandle::addBitField(const std::string& fieldName, uint64_t lsbOffset, uint64_t bitWidth,
                                          const std::string& description)
{
    ResourceEntry& field = resources->addResource("", info().name + "." + fieldName, description);
    const ResourceEntry& owner = entry();
    field.info.isRegister = true;
    field.info.bitWidth = bitWidth;
    field.info.registerInfo.lsbOffset = lsbOffset;
    field.readDelegate = owner.readDelegate;
    field.writeDelegate = owner.writeDelegate;
    field.info.rwMode = owner.info.rwMode;
    field.info.registerInfo.canonicalRn = owner.info.registerInfo.canonicalRn;
    field.info.registerInfo.hasCanonicalRn = owner.info.registerInfo.hasCanonicalRn;
    field.info.registerInfo.addressOffset = owner.info.registerInfo.addressOffset;
    field.info.registerInfo.hasAddressOffset = owner.info.registerInfo.hasAddressOffset;
    field.info.subRscId = owner.info.subRscId;
    return RegisterHandle(field.info.rscId, resources);
}

VessaInstanceBuilder::VessaInstanceBuilder(VessaInstance* instance)
    : instance(instance), event(new VessaInstanceEvent(instance)),
      defaultReadDelegate([](const ResourceInfo&, ResourceReadResult&) { return int32_t(E_not_implemented); }),
      defaultWriteDelegate(
          [](const ResourceInfo&, const ResourceWriteValue&) { return int32_t(E_not_implemented); }),
      breakpointSetDelegate([](BreakpointInfo&) { return int32_t(E_not_implemented); }),
      breakpointDeleteDelegate([](const BreakpointInfo&) { return int32_t(E_not_implemented); })
{
    instance->setEventHandler(event.get());
}

VessaInstanceBuilder::~VessaInstanceBuilder()
{
    registerEmitters.clear();
    readEvents.clear();
    updateEvents.clear();
    // Add-ons go in reverse order of their slots: the resource add-on last.
    syncLevel.reset();
    semihosting.reset();
    debuggableState.reset();
    disassembler.reset();
    table.reset();
    perInstanceExecution.reset();
    step.reset();
    imageCallback.reset();
    image.reset();
    memory.reset();
    breakpoint.reset();
    event.reset();
    resource.reset();
}

template <class AddOn>
static AddOn& onFirstUse(std::unique_ptr<AddOn>& slot, VessaInstance* instance)
{
    if (!slot)
        slot.reset(new AddOn(instance));
    return *slot;
}

VessaInstanceResource& VessaInstanceBuilder::getResource()
{
    return onFirstUse(resource, instance);
}

VessaInstanceBreakpoint& VessaInstanceBuilder::getBreakpoint()
{
    if (!breakpoint) {
        breakpoint.reset(new VessaInstanceBreakpoint(instance));
        breakpoint->setEventHandler(event.get());
        breakpoint->setBreakpointSetDelegate([this](BreakpointInfo& info) { return setBreakpoint(info); });
        breakpoint->setBreakpointDeleteDelegate([this](const BreakpointInfo& info) { return deleteBreakpoint(info); });
    }
    return *breakpoint;
}

VessaInstanceMemory& VessaInstanceBuilder::getMemory()
{
    return onFirstUse(memory, instance);
}

VessaInstanceImage& VessaInstanceBuilder::getImage()
{
    return onFirstUse(image, instance);
}

VessaInstanceImage_Callback& VessaInstanceBuilder::getImageCallback()
{
    return onFirstUse(imageCallback, instance);
}

VessaInstanceStep& VessaInstanceBuilder::getStep()
{
    return onFirstUse(step, instance);
}

VessaInstancePerInstanceExecution& VessaInstanceBuilder::getPerInstanceExecution()
{
    return onFirstUse(perInstanceExecution, instance);
}

VessaInstanceTable& VessaInstanceBuilder::getTable()
{
    return onFirstUse(table, instance);
}

VessaInstanceDisassembler& VessaInstanceBuilder::getDisassembler()
{
    return onFirstUse(disassembler, instance);
}

VessaInstanceDebuggableState& VessaInstanceBuilder::getDebuggableState()
{
    return onFirstUse(debuggableState, instance);
}

VessaInstanceSemihosting& VessaInstanceBuilder::getSemihosting()
{
    if (!semihosting)
        semihosting.reset(new VessaInstanceSemihosting(instance, event.get()));
    return *semihosting;
}

VessaInstanceSyncLevel& VessaInstanceBuilder::getSyncLevel()
{
    return onFirstUse(syncLevel, instance);
}

void VessaInstanceBuilder::setPropertyCanonicalMsnScheme(const std::string& scheme)
{
    instance->setProperty("memory.canonicalMsnScheme", VessaValue::fromString(scheme));
}

void VessaInstanceBuilder::setPropertyCanonicalRnScheme(const std::string& scheme)
{
    instance->setProperty("register.canonicalRnScheme", VessaValue::fromString(scheme));
}

void VessaInstanceBuilder::beginResourceGroup(const std::string& name, const std::string& description,
                                              uint64_t firstSubRscId, const std::string& cname)
{
    getResource().beginResourceGroup(name, description, firstSubRscId, cname);
}

void VessaInstanceBuilder::setDefaultResourceDelegates(
    const std::function<int32_t(const ResourceInfo&, ResourceReadResult&)>& read,
    const std::function<int32_t(const ResourceInfo&, const ResourceWriteValue&)>& write)
{
    defaultReadDelegate = read;
    defaultWriteDelegate = write;
}

ResourceEntry& VessaInstanceBuilder::addResource(const std::string& type, const std::string& name,
                                                 const std::string& description, bool isRegister, bool inEvents)
{
    ResourceEntry& entry = getResource().addResource(type, name, description);
    entry.readDelegate = defaultReadDelegate;
    entry.writeDelegate = defaultWriteDelegate;
    entry.info.isRegister = isRegister;
    if (inEvents)
        addResourceIdToRegisterEvents(entry.info.rscId);
    return entry;
}

RegisterHandle VessaInstanceBuilder::addRegister(const std::string& name, uint64_t bitWidth,
                                                 const std::string& description, uint64_t addressOffset,
                                                 uint64_t canonicalRn)
{
    ResourceEntry& entry = addResource("", name, description, true, true);
    entry.info.bitWidth = bitWidth;
    RegisterInfo& info = entry.info.registerInfo;
    if (addressOffset != absent) {
        info.addressOffset = addressOffset;
        info.hasAddressOffset = true;
    }
    if (canonicalRn != absent) {
        info.canonicalRn = canonicalRn;
        info.hasCanonicalRn = true;
    }
    return RegisterHandle(entry.info.rscId, resource.get());
}

RegisterHandle VessaInstanceBuilder::addNoValueRegister(const std::string& name, const std::string& description,
                                                        const std::string& format)
{
    ResourceEntry& entry = addResource("noValue", name, description, true, true);
    entry.info.format = format;
    return RegisterHandle(entry.info.rscId, resource.get());
}

RegisterHandle VessaInstanceBuilder::addStringRegister(const std::string& name, const std::string& description)
{
    return RegisterHandle(addResource("string", name, description, true, true).info.rscId, resource.get());
}

ResourceInfo& VessaInstanceBuilder::addNoValueResource(const std::string& name, const std::string& description,
                                                       const std::string& format)
{
    ResourceEntry& entry = addResource("noValue", name, description, false, true);
    entry.info.format = format;
    return entry.info;
}

ResourceInfo& VessaInstanceBuilder::addStringResource(const std::string& name, const std::string& description)
{
    return addResource("string", name, description, false, true).info;
}

ResourceInfo& VessaInstanceBuilder::addNumericResource(const std::string& name, uint64_t bitWidth,
                                                       const std::string& description)
{
    ResourceEntry& entry = addResource("", name, description, false, false);
    entry.info.bitWidth = bitWidth;
    return entry.info;
}

void VessaInstanceBuilder::addTag(uint64_t rscId, const std::string& tagName)
{
    getResource().setTag(rscId, tagName);
}

void VessaInstanceBuilder::addResourceIdToRegisterEvents(uint64_t rscId)
{
    if (currentReadEvent)
        currentReadEvent->rscIds.push_back(rscId);
    if (currentUpdateEvent)
        currentUpdateEvent->rscIds.push_back(rscId);
}

EventSourceInfo& VessaInstanceBuilder::beginRegisterEvent(std::vector<std::unique_ptr<RegisterEvent>>& events,
                                                          RegisterEvent*& current, bool update,
                                                          const std::string& name, const std::string& description,
                                                          RegisterEventEmitter* emitter)
{
    RegisterEvent* found = nullptr;
    for (const std::unique_ptr<RegisterEvent>& candidate : events)
        if (candidate->source.name == name)
            found = candidate.get();
    if (!found) {
        events.emplace_back(new RegisterEvent);
        found = events.back().get();
        EventSourceInfo& source = found->source;
        source.name = name;
        source.addField("REGISTER", "uint", 8, "The Vessa rscId of the register accessed.");
        if (update) {
            source.addField("DEBUG", "bool", 1, "True if the update originated from a debug access.");
            source.addField("OLD_VALUE", "", 0, "The value that would have been read before the access was made.");
            source.addField("NEW_VALUE", "", 0, "The value that would be read after the access was made.");
        } else {
            source.addField("DEBUG", "bool", 1, "True if the read originated from a debug access.");
            source.addField("VALUE", "", 0, "The value that was read.");
        }
    }
    if (!description.empty())
        found->source.description = description;
    if (emitter) {
        found->emitter = emitter;
        found->source.createDelegate = emitter->streamFactory();
        emitter->setInstance(instance, &getBreakpoint());
    }
    current = found;
    return found->source;
}

EventSourceInfo& VessaInstanceBuilder::beginRegisterReadEvent(const std::string& name, const std::string& description)
{
    return beginRegisterEvent(readEvents, currentReadEvent, false, name, description, nullptr);
}

EventSourceInfo& VessaInstanceBuilder::beginRegisterReadEvent(const std::string& name, RegisterEventEmitter* emitter)
{
    return beginRegisterEvent(readEvents, currentReadEvent, false, name, "", emitter);
}

EventSourceInfo& VessaInstanceBuilder::beginRegisterUpdateEvent(const std::string& name,
                                                                const std::string& description)
{
    return beginRegisterEvent(updateEvents, currentUpdateEvent, true, name, description, nullptr);
}

EventSourceInfo& VessaInstanceBuilder::beginRegisterUpdateEvent(const std::string& name,
                                                                RegisterEventEmitter* emitter)
{
    return beginRegisterEvent(updateEvents, currentUpdateEvent, true, name, "", emitter);
}

void VessaInstanceBuilder::finalizeRegisterReadEvents()
{
    finalizeRegisterEvents(readEvents, currentReadEvent, false);
}

void VessaInstanceBuilder::finalizeRegisterUpdateEvents()
{
    finalizeRegisterEvents(updateEvents, currentUpdateEvent, true);
}

void VessaInstanceBuilder::finalizeRegisterEvents(std::vector<std::unique_ptr<RegisterEvent>>& events,
                                                  RegisterEvent*& current, bool update)
{
    for (const std::unique_ptr<RegisterEvent>& registerEvent : events)
        finalizeRegisterEvent(registerEvent.get(), update);
    events.clear();
    current = nullptr;
}

uint64_t VessaInstanceBuilder::finalizeRegisterEvent(RegisterEvent* registerEvent, bool update)
{
    static const uint64_t sizeByBytes[] = {0, 1, 2, 4, 4, 8, 8, 8, 8};
    if (!registerEvent)
        throw VessaInternalError("No register event to finalize.");
    if (registerEvent->rscIds.empty())
        throw VessaInternalError("Register event has 0 associated registers.");
    EventSourceInfo& source = registerEvent->source;
    EventSourceFieldInfo& registerField = source.fields[0];
    EventSourceFieldInfo& value = source.fields[2];
    EventSourceFieldInfo* newValue = update ? &source.fields[3] : nullptr;
    for (uint64_t rscId : registerEvent->rscIds) {
        ResourceEntry* entry = getResource().findResource(rscId);
        if (!entry)
            throw VessaInternalError("Register event is associated with invalid resource");
        const ResourceInfo& info = entry->info;
        registerField.addEnumElement(rscId, info.name, info.descr);
        std::string type;
        if (info.type.empty() || info.type == "numeric" || info.type == "noValue")
            type = "uint";
        else if (info.type == "numericSigned")
            type = "int";
        else if (info.type == "numericFp")
            type = "float";
        else if (info.type == "string")
            type = "string";
        else
            throw VessaInternalError("Invalid resource type");
        uint64_t size = 0;
        if (info.bitWidth < 72) {
            size = sizeByBytes[info.bitWidth / 8];
        } else {
            // Wider values travel as bytes of any length.
            type = "bytes";
            value.type.clear();
            value.size = 0;
            if (newValue)
                newValue->size = 0;
        }
        if (value.type.empty()) {
            value.type = type;
            if (newValue)
                newValue->type = type;
        } else if (value.type != type && !(value.type == "bytes" && (type == "uint" || type == "int"))) {
            throw VessaInternalError("Register event has mismatched resource types");
        }
        if (value.size < size && value.type != "bytes") {
            value.size = size;
            if (newValue)
                newValue->size = size;
        }
        if (registerEvent->emitter) {
            std::pair<RegisterEventEmitter*, RegisterEventEmitter*>& emitters = registerEmitters[rscId];
            (update ? emitters.second : emitters.first) = registerEvent->emitter;
        }
    }
    const uint64_t evSrcId = event->addEventSource(source);
    if (registerEvent->emitter)
        registerEvent->emitter->setEventSourceId(evSrcId);
    return evSrcId;
}

void VessaInstanceBuilder::setBreakpointSetDelegate(const std::function<int32_t(BreakpointInfo&)>& delegate)
{
    breakpointSetDelegate = delegate;
}

void VessaInstanceBuilder::setBreakpointDeleteDelegate(const std::function<int32_t(const BreakpointInfo&)>& delegate)
{
    breakpointDeleteDelegate = delegate;
}

int32_t VessaInstanceBuilder::setBreakpoint(BreakpointInfo& info)
{
    auto found = registerEmitters.find(info.rscId);
    if (info.type != "register" || found == registerEmitters.end())
        return breakpointSetDelegate(info);
    RegisterEventEmitter* reads = found->second.first;
    RegisterEventEmitter* updates = found->second.second;
    const std::string& mode = info.rwMode;
    if (!mode.empty() && mode != "r" && mode != "w" && mode != "rw")
        return E_invalid_rwMode;
    if (mode == "w") {
        if (!updates)
            return E_error_setting_breakpoint;
        updates->addBreakpoint(info);
        return E_ok;
    }
    if (mode == "r")
        updates = nullptr;
    if (!reads && !updates)
        return E_error_setting_breakpoint;
    info.rwMode = reads && updates ? "rw" : reads ? "r" : "w";
    if (reads)
        reads->addBreakpoint(info);
    if (updates)
        updates->addBreakpoint(info);
    return E_ok;
}

int32_t VessaInstanceBuilder::deleteBreakpoint(const BreakpointInfo& info)
{
    auto found = registerEmitters.find(info.rscId);
    if (info.type == "register" && found != registerEmitters.end()) {
        const std::string& mode = info.rwMode;
        if (!mode.empty() && mode != "r" && mode != "w" && mode != "rw")
            return E_invalid_rwMode;
        if (found->second.first && mode != "w")
            found->second.first->removeBreakpoint(info.bptId);
        if (found->second.second && mode != "r")
            found->second.second->removeBreakpoint(info.bptId);
    }
    return breakpointDeleteDelegate(info);
}

} // namespace r0master
} // namespace vessa
