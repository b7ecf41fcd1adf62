#include "debug/vessa/services/VessaInstanceBreakpoint.h"

#include "debug/vessa/core/VessaErrors.h"
#include "debug/vessa/core/VessaInstance.h"
#include "debug/vessa/core/VessaMessages.h"
#include "debug/vessa/core/VessaText.h"
#include "debug/vessa/services/VessaInstanceEvent.h"

#include <algorithm>

namespace vessa {
namespace r0master {

namespace {

const uint64_t none = ~uint64_t(0);

const VessaU64JsonEncodedKey bptIdKey("bptId");
const VessaU64JsonEncodedKey typeKey("type");
const VessaU64JsonEncodedKey addressKey("address");
const VessaU64JsonEncodedKey sizeKey("size");
const VessaU64JsonEncodedKey spaceIdKey("spaceId");
const VessaU64JsonEncodedKey rscIdKey("rscId");
const VessaU64JsonEncodedKey rwModeKey("rwMode");
const VessaU64JsonEncodedKey dontStopKey("dontStop");
const VessaU64JsonEncodedKey actionKey("action");
const VessaU64JsonEncodedKey esIdKey("esId");
const VessaU64JsonEncodedKey conditionsKey("conditions");

const char* const scalarTypeNames[] = {"", "Boolean", "NumberU64", "NumberS64", "NumberDouble", "String"};

bool isRangeType(const std::string& type)
{
    return type == "code" || type == "data";
}

bool isKnownType(const std::string& type)
{
    return isRangeType(type) || type == "register";
}

void writeConditionInfo(VessaU64JsonWriter& writer, const BreakpointConditionInfo& condition)
{
    VessaU64JsonWriter::ObjectWriter object = writer.openObject();
    object.writeMember("name", VessaValue::fromString(condition.name));
    object.writeMember("type", VessaValue::fromString(condition.type));
    object.writeMember("description", VessaValue::fromString(condition.description));
    if (!condition.bptTypes.empty()) {
        object.writeMemberName("bptTypes");
        VessaU64JsonWriter::ArrayWriter list = writer.beginArray();
        for (const std::string& type : condition.bptTypes) {
            writer.writeString(type);
            list.countElement();
        }
    }
}

} // namespace

void writeBreakpointInfo(VessaU64JsonWriter& writer, const BreakpointInfo& info)
{
    VessaU64JsonWriter::ObjectWriter object = writer.openObject();
    object.writeMember(bptIdKey, VessaValue(info.bptId));
    object.writeMember("instId", VessaValue(info.instId));
    object.writeMember(typeKey, VessaValue::fromString(info.type));
    if (isRangeType(info.type)) {
        object.writeMember(addressKey, VessaValue(info.address));
        object.writeMember(spaceIdKey, VessaValue(info.spaceId));
        object.writeMember(sizeKey, VessaValue(info.size));
    }
    if ((info.type == "data" || info.type == "register") && !info.rwMode.empty())
        object.writeMember(rwModeKey, VessaValue::fromString(info.rwMode));
    if (info.type == "register")
        object.writeMember(rscIdKey, VessaValue(info.rscId));
    if (info.dontStop)
        object.writeMember(dontStopKey, VessaValue(true));
    if (!info.conditions.empty()) {
        object.writeMemberName(conditionsKey);
        VessaU64JsonWriter::ObjectWriter conditions = writer.openObject();
        for (const auto& condition : info.conditions)
            conditions.writeMember(condition.first, condition.second);
    }
}

VessaInstanceBreakpoint::VessaInstanceBreakpoint(VessaInstance* instance)
    : setDelegate([](BreakpointInfo&) { return int32_t(E_not_implemented); }),
      deleteDelegate([](const BreakpointInfo&) { return int32_t(E_not_implemented); })
{
    if (instance)
        attachTo(instance);
}

VessaInstanceBreakpoint::~VessaInstanceBreakpoint()
{
    if (hitStreams)
        for (const EventStreamRef& stream : hitStreams->all())
            stream->disable();
}

void VessaInstanceBreakpoint::attachTo(VessaInstance* owner)
{
    instance = owner;
    const std::string bptIdArg = "bptId:{descr:'Breakpoint id.',type:'NumberU64'";
    VessaFunctionDecoder& decoder = instance->getDecoder();
    decoder.registerFunction(
        this, "breakpoint_set", &VessaInstanceBreakpoint::breakpoint_set,
        functionInfoText(
            "Sets and adds a breakpoint on a specific instance. The breakpoint is identified by the returned id.",
            std::string(targetInstIdArg) +
                ",type:{descr:'Breakpoint type: code, data or register.',type:'String'},"
                "address:{descr:'Address (code and data breakpoints).',type:'NumberU64',optional:true},"
                "size:{descr:'Size of the address range in bytes; 0 is the exact address (code and data "
                "breakpoints).',type:'NumberU64',optional:true},"
                "spaceId:{descr:'Memory space of the address (code and data breakpoints).',type:'NumberU64',"
                "optional:true},"
                "rscId:{descr:'Register resource id (register breakpoints).',type:'NumberU64',optional:true},"
                "rwMode:{descr:'r, w or rw (data and register breakpoints).',type:'String',optional:true,"
                "defval:'rw'},"
                "dontStop:{descr:'Do not stop the simulation on a hit.',type:'Boolean',optional:true},"
                "syncEc:{descr:'Synchronous callback behaviour.',type:'Boolean',optional:true,defval:false},"
                "action:{descr:'Event stream to enable or disable on a hit.',type:'BreakpointAction',optional:true},"
                "conditions:{descr:'Component-specific conditions by name.',type:'Map[String]Value',optional:true}",
            "'E_unknown_instance_id','E_unsupported_argument_combination','E_invalid_rwMode',"
            "'E_invalid_breakpoint_condition','E_error_setting_breakpoint'",
            "NumberU64", "Breakpoint id of the new breakpoint."),
        "VessaInstanceBreakpoint");
    decoder.registerFunction(
        this, "breakpoint_delete", &VessaInstanceBreakpoint::breakpoint_delete,
        functionInfoText("Deletes the specified breakpoint.",
                         std::string(targetInstIdArg) + "," + bptIdArg + "}",
                         "'E_unknown_instance_id','E_unknown_breakpoint_id','E_error_deleting_breakpoint'", "Null",
                         "Function has no return value."),
        "VessaInstanceBreakpoint");
    decoder.registerFunction(
        this, "breakpoint_getList", &VessaInstanceBreakpoint::breakpoint_getList,
        functionInfoText("Gets information about one or all breakpoints that have been set.",
                         std::string(targetInstIdArg) + "," + bptIdArg + ",optional:true}",
                         "'E_unknown_instance_id','E_unknown_breakpoint_id'", "BreakpointInfo[]",
                         "The breakpoint asked for, or all breakpoints."),
        "VessaInstanceBreakpoint");
    decoder.registerFunction(
        this, "breakpoint_getAdditionalConditions", &VessaInstanceBreakpoint::breakpoint_getAdditionalConditions,
        functionInfoText("Discovers any component-specific breakpoint conditions that are supported by an instance.",
                         std::string(targetInstIdArg) +
                             ",type:{descr:'Breakpoint type whose conditions are wanted; all when missing or "
                             "empty.',type:'String',optional:true}",
                         "'E_unknown_instance_id','E_unsupported_breakpoint_type'", "BreakpointConditionInfo[]",
                         "The conditions that the instance supports."),
        "VessaInstanceBreakpoint");
}

void VessaInstanceBreakpoint::setEventHandler(VessaInstanceEvent* events)
{
    if (hitStreams)
        throw VessaInternalError("Breakpoint event handler is already set");
    EventSourceInfo& source = events->addEventSource("VESSA_BREAKPOINT_HIT");
    source.description = "This event is generated whenever a breakpoint is hit.";
    source.addField("BPT_ID", "uint", 8, "Breakpoint id of the breakpoint which was hit.");
    source.addField("PC", "uint", 8, "PC value when the breakpoint was hit.");
    source.addField("PC_SPACE_ID", "uint", 8, "Memory space id of the PC value when the breakpoint was hit.");
    source.addField("ACCESS_ADDR", "uint", 8, "Address of the access which hit a data breakpoint.");
    source.addField("ACCESS_SIZE", "uint", 8, "Size in bytes of the access which hit a data breakpoint.");
    source.addField("ACCESS_RW", "string", 0,
                    "Either \"r\" or \"w\": rwMode of the access which hit a data or register breakpoints.");
    source.addField("ACCESS_DATA", "uint", 8,
                    "Array of NumberU64. Transferred read-data or write-data of the access which hit a data "
                    "breakpoint.");
    source.addField("TYPE", "string", 0, "Breakpoint type. Is one of: code, data or register.");
    source.addField("DONT_STOP", "bool", 1,
                    "If true: The simulation time did not stop because of this breakpoint hit.");
    hitStreams.reset(new VessaEventStreamSet);
    source.createDelegate = streamsOnSet(hitStreams.get());
}

void VessaInstanceBreakpoint::addCondition(const std::string& name, const std::string& type,
                                           const std::string& description, std::vector<std::string> bptTypes)
{
    conditions.push_back({name, type, description, std::move(bptTypes)});
}

const BreakpointInfo* VessaInstanceBreakpoint::getBreakpointInfo(uint64_t bptId) const
{
    if (bptId >= breakpoints.size() || breakpoints[bptId].bptId == none)
        return nullptr;
    return &breakpoints[bptId];
}

bool VessaInstanceBreakpoint::checkConditions(VessaReceivedRequest& request, const BreakpointInfo& breakpoint)
{
    for (const auto& given : breakpoint.conditions) {
        auto declared = std::find_if(conditions.begin(), conditions.end(),
                                     [&](const BreakpointConditionInfo& c) { return c.name == given.first; });
        const std::string name = "{name:" + toJsonString(given.first, true);
        const VessaValue::Type type = given.second.getType();
        const char* message = nullptr;
        std::string data;
        if (declared == conditions.end()) {
            message = "Invalid breakpoint condition";
            data = name + "}";
        } else if (type < VessaValue::Boolean || type > VessaValue::String || declared->type != scalarTypeNames[type]) {
            message = "Breakpoint condition has invalid type";
            data = name + ",expectedType:" + toJsonString(declared->type, true) + "}";
        } else if (!declared->bptTypes.empty() && std::find(declared->bptTypes.begin(), declared->bptTypes.end(),
                                                            breakpoint.type) == declared->bptTypes.end()) {
            message = "Breakpoint condition is not valid for this breakpoint type";
            data = name + ",bptType:" + toJsonString(breakpoint.type, true) + "}";
        }
        if (message) {
            const uint64_t* response = request.writeResponse(E_invalid_breakpoint_condition, message, data);
            if (!request.isNotification())
                instance->getOutgoingInterface()->vessaHandleMessage(response);
            return false;
        }
    }
    return true;
}

void VessaInstanceBreakpoint::breakpoint_set(VessaReceivedRequest& request)
{
    VessaInterface* out = instance->getOutgoingInterface();
    BreakpointInfo breakpoint;
    breakpoint.type = request.readRequiredString(typeKey);
    breakpoint.instId = request.getCallerInstId();
    if (isRangeType(breakpoint.type)) {
        breakpoint.address = request.readRequiredU64(addressKey);
        breakpoint.spaceId = request.readRequiredU64(spaceIdKey);
        request.readOptionalU64(sizeKey, breakpoint.size);
    } else if (breakpoint.type == "register") {
        breakpoint.rscId = request.readRequiredU64(rscIdKey);
    } else {
        return request.sendError(out, E_unsupported_breakpoint_type,
                                 "Breakpoint type must be one of: code, data or register");
    }
    if (breakpoint.type != "code" && request.readOptionalString(rwModeKey, breakpoint.rwMode) &&
        breakpoint.rwMode != "r" && breakpoint.rwMode != "w" && breakpoint.rwMode != "rw" &&
        !breakpoint.rwMode.empty())
        return request.sendError(out, E_invalid_rwMode, "The rwMode must be one of: r, w, rw or \"\"");
    request.readOptionalBool(dontStopKey, breakpoint.dontStop);
    Action action{none, false};
    std::string actionName;
    const bool hasAction = request.readOptionalRecord(actionKey, [&](VessaU64JsonReader& reader) {
        VessaU64JsonReader::ObjectReader object = reader.openObject();
        object.readRequiredU64(esIdKey, action.esId);
        object.readMember(actionKey, actionName);
    });
    if (hasAction && actionName != "eventStream_enable" && actionName != "eventStream_disable")
        return request.sendError(out, E_unsupported_argument_combination,
                                 "The action must be eventStream_enable or eventStream_disable");
    action.enable = actionName == "eventStream_enable";
    request.readOptionalObjectMap(conditionsKey, breakpoint.conditions);
    if (!checkConditions(request, breakpoint))
        return;
    uint64_t id = breakpoints.size();
    if (!freeIds.empty()) {
        id = freeIds.back();
        freeIds.pop_back();
    } else {
        breakpoints.emplace_back();
    }
    breakpoint.bptId = id;
    breakpoints[id] = breakpoint;
    if (const int32_t code = setDelegate(breakpoint)) {
        freeIds.push_back(id);
        breakpoints[id].bptId = none;
        return request.sendError(out, code, "Fail to set the breakpoint");
    }
    breakpoints[id] = breakpoint;
    if (action.esId != none)
        actions[id] = action;
    request.sendResult(out, VessaValue(id));
}

void VessaInstanceBreakpoint::breakpoint_delete(VessaReceivedRequest& request)
{
    VessaInterface* out = instance->getOutgoingInterface();
    const uint64_t id = request.readRequiredU64(bptIdKey);
    const BreakpointInfo* breakpoint = getBreakpointInfo(id);
    if (!breakpoint)
        return request.sendError(out, E_unknown_breakpoint_id, "Unknown breakpoint id");
    if (const int32_t code = deleteDelegate(*breakpoint))
        return request.sendError(out, code, "Fail to delete the breakpoint");
    actions.erase(id);
    freeIds.push_back(id);
    breakpoints[id].bptId = none;
    request.sendResult(out, VessaValue());
}

void VessaInstanceBreakpoint::breakpoint_getList(VessaReceivedRequest& request)
{
    VessaInterface* out = instance->getOutgoingInterface();
    uint64_t id = none;
    const bool one = request.readOptionalU64(bptIdKey, id);
    if (one && !getBreakpointInfo(id))
        return request.sendError(out, E_unknown_breakpoint_id, "Unknown breakpoint id");
    VessaU64JsonWriter& writer = request.beginResult();
    {
        VessaU64JsonWriter::ArrayWriter list = writer.beginArray();
        for (const BreakpointInfo& breakpoint : breakpoints) {
            if (breakpoint.bptId == none || (one && breakpoint.bptId != id))
                continue;
            writeBreakpointInfo(writer, breakpoint);
            list.countElement();
        }
    }
    request.sendResponse(out);
}

void VessaInstanceBreakpoint::breakpoint_getAdditionalConditions(VessaReceivedRequest& request)
{
    VessaInterface* out = instance->getOutgoingInterface();
    std::string type;
    request.readOptionalString(typeKey, type);
    if (!type.empty() && !isKnownType(type))
        return request.sendError(out, E_unsupported_breakpoint_type,
                                 "Cannot get conditions for unrecognised breakpoint type.");
    VessaU64JsonWriter& writer = request.beginResult();
    {
        VessaU64JsonWriter::ArrayWriter list = writer.beginArray();
        for (const BreakpointConditionInfo& condition : conditions) {
            if (!type.empty() &&
                std::find(condition.bptTypes.begin(), condition.bptTypes.end(), type) == condition.bptTypes.end())
                continue;
            writeConditionInfo(writer, condition);
            list.countElement();
        }
    }
    request.sendResponse(out);
}

const BreakpointInfo& VessaInstanceBreakpoint::beginHit(uint64_t bptId, uint64_t time, uint64_t pc,
                                                        uint64_t pcSpaceId)
{
    const BreakpointInfo& breakpoint = breakpoints.at(bptId);
    auto action = actions.find(bptId);
    if (action != actions.end()) {
        VessaRequest request;
        request.beginRequest(action->second.enable ? "eventStream_enable" : "eventStream_disable",
                             instance->getInstanceId());
        request.writeParam(esIdKey, VessaValue(action->second.esId));
        instance->getDefaultSender().send(request);
    }
    hitStreams->beginCallbacks(time, pc);
    hitStreams->addField("PC", pc);
    hitStreams->addField("BPT_ID", bptId);
    hitStreams->addField("PC_SPACE_ID", pcSpaceId);
    if (breakpoint.dontStop)
        hitStreams->addField("DONT_STOP", true);
    return breakpoint;
}

void VessaInstanceBreakpoint::notifyBreakpointHit(uint64_t bptId, uint64_t time, uint64_t pc, uint64_t pcSpaceId)
{
    beginHit(bptId, time, pc, pcSpaceId);
    hitStreams->sendCallbacks();
}

void VessaInstanceBreakpoint::notifyBreakpointHitData(uint64_t bptId, uint64_t time, uint64_t pc,
                                                      uint64_t pcSpaceId, uint64_t accessAddr, uint64_t accessSize,
                                                      const std::string& accessRw, const std::vector<uint64_t>& data)
{
    beginHit(bptId, time, pc, pcSpaceId);
    hitStreams->addField("ACCESS_ADDR", accessAddr);
    hitStreams->addField("ACCESS_SIZE", accessSize);
    hitStreams->addField("ACCESS_RW", accessRw);
    hitStreams->addField("ACCESS_DATA", data);
    hitStreams->sendCallbacks();
}

void VessaInstanceBreakpoint::notifyBreakpointHitRegister(uint64_t bptId, uint64_t time, uint64_t pc,
                                                          uint64_t pcSpaceId, const std::string& accessRw,
                                                          const std::vector<uint64_t>& data)
{
    const BreakpointInfo& breakpoint = beginHit(bptId, time, pc, pcSpaceId);
    hitStreams->addField("ACCESS_RW", accessRw);
    hitStreams->addField("ACCESS_DATA", data);
    hitStreams->sendCallbacks();
    if (!breakpoint.dontStop) {
        instance->getDefaultSender().simulationTime_stop();
        instance->notifyStateChanged();
    }
}

} // namespace r0master
} // namespace vessa
