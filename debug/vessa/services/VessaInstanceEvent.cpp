#include "debug/vessa/services/VessaInstanceEvent.h"

#include "debug/vessa/core/VessaErrors.h"
#include "debug/vessa/core/VessaInstance.h"
#include "debug/vessa/core/VessaText.h"

namespace vessa {
namespace r0master {

namespace {

const VessaU64JsonEncodedKey nameKey("name");
const VessaU64JsonEncodedKey fieldsKey("fields");
const VessaU64JsonEncodedKey evSrcIdKey("evSrcId");
const VessaU64JsonEncodedKey descriptionKey("description");
const VessaU64JsonEncodedKey formatKey("format");
const VessaU64JsonEncodedKey counterKey("counter");
const VessaU64JsonEncodedKey ringBufferKey("ringBuffer");
const VessaU64JsonEncodedKey typeKey("type");
const VessaU64JsonEncodedKey sizeKey("size");
const VessaU64JsonEncodedKey enumsKey("enums");
const VessaU64JsonEncodedKey valueKey("value");
const VessaU64JsonEncodedKey symbolKey("symbol");
const VessaU64JsonEncodedKey descrKey("descr");
const VessaU64JsonEncodedKey ecInstIdKey("ecInstId");
const VessaU64JsonEncodedKey ecFuncKey("ecFunc");
const VessaU64JsonEncodedKey startValKey("startVal");
const VessaU64JsonEncodedKey counterModeKey("counterMode");
const VessaU64JsonEncodedKey disableKey("disable");
const VessaU64JsonEncodedKey syncEcKey("syncEc");
const VessaU64JsonEncodedKey esIdKey("esId");
const VessaU64JsonEncodedKey timeKey("time");
const VessaU64JsonEncodedKey sInstIdKey("sInstId");
const VessaU64JsonEncodedKey rangesKey("ranges");
const VessaU64JsonEncodedKey aspectKey("aspect");
const char* const counterModeNames[] = {"overflowReload", "overflowDisableTrace", "overflowStopSim", "overflowTrace",
                                        "nonOverflowTrace"};

bool* counterModeFlags(EventCounterMode& mode, int index)
{
    bool* flags[] = {&mode.overflowReload, &mode.overflowDisableTrace, &mode.overflowStopSim, &mode.overflowTrace,
                     &mode.nonOverflowTrace};
    return flags[index];
}

std::string info(const std::string& descr, const std::string& args, const std::string& errors,
                 const std::string& retval)
{
    return "{descr:'" + descr + "',args:{" + args + "},errors:[" + errors + "],retval:{" + retval + "}}";
}

const char* const instIdArg = "instId:{descr:'Opaque number uniquely identifying the target instance.',type:'NumberU64'}";
const char* const instIdOptionalArg =
    "instId:{descr:'Opaque number uniquely identifying the target instance. This argument must be omitted iff "
    "targeting a global event source exposed by \\'framework.GlobalInstance\\', for example "
    "VESSA_SIMULATION_TIME_EVENT.',type:'NumberU64',optional:true}";
const char* const esIdArg = "esId:{descr:'Event stream id returned by eventStream_create().',type:'NumberU64'}";
const char* const noResult = "descr:'Function has no return value.',type:'Null'";

// Calls readElement for each element of the array that member holds, the
// reader at the element; a value of another kind is refused naming member.
template <class ReadElement>
void readArrayMember(VessaU64JsonReader& reader, const char* member, ReadElement readElement)
{
    VessaU64JsonReader::ObjectReader list = [&] {
        try {
            return reader.openArray();
        } catch (const VessaErrorTypeMismatch& wrong) {
            throw VessaErrorTypeMismatch(wrong.getMessage(), member, wrong.errorCode);
        }
    }();
    for (uint64_t i = 0; i < list.count() && reader.hasData(); ++i)
        readElement();
}

} // namespace

EventStreamCreateDelegate notImplementedStreamCreate()
{
    return [](EventStream*&, EventSourceInfo&, const std::vector<std::string>&) -> int32_t { return E_not_implemented; };
}

EventSourceFieldInfo& EventSourceFieldInfo::addEnumElement(uint64_t value, const std::string& symbol,
                                                           const std::string& description)
{
    enums.push_back({VessaValue(value), symbol, description});
    return *this;
}

EventSourceFieldInfo& EventSourceInfo::addField(const std::string& name, const std::string& type, uint64_t size,
                                                const std::string& description)
{
    fields.push_back({name, type, size, description, {}});
    return fields.back();
}

const EventSourceFieldInfo* EventSourceInfo::findField(const std::string& name) const
{
    for (const EventSourceFieldInfo& field : fields)
        if (field.name == name)
            return &field;
    return nullptr;
}

void writeEventSourceInfo(VessaU64JsonWriter& writer, const EventSourceInfo& info)
{
    VessaU64JsonWriter::ObjectWriter source = writer.openObject();
    source.writeMember(nameKey, VessaValue::fromString(info.name));
    source.writeMemberName(fieldsKey);
    {
        VessaU64JsonWriter::ArrayWriter fields = writer.beginArray();
        for (const EventSourceFieldInfo& field : info.fields) {
            VessaU64JsonWriter::ObjectWriter f = writer.openObject();
            f.writeMember(nameKey, VessaValue::fromString(field.name));
            f.writeMember(typeKey, VessaValue::fromString(field.type));
            f.writeMember(sizeKey, VessaValue(field.size));
            if (!field.description.empty())
                f.writeMember(descriptionKey, VessaValue::fromString(field.description));
            if (!field.enums.empty()) {
                f.writeMemberName(enumsKey);
                VessaU64JsonWriter::ArrayWriter enums = writer.beginArray();
                for (const EnumElementInfo& element : field.enums) {
                    VessaU64JsonWriter::ObjectWriter e = writer.openObject();
                    e.writeMember(valueKey, element.value);
                    if (!element.symbol.empty())
                        e.writeMember(symbolKey, VessaValue::fromString(element.symbol));
                    if (!element.descr.empty())
                        e.writeMember(descrKey, VessaValue::fromString(element.descr));
                    e.close();
                    enums.countElement();
                }
            }
            f.close();
            fields.countElement();
        }
    }
    source.writeMember(evSrcIdKey, VessaValue(info.evSrcId));
    if (!info.description.empty())
        source.writeMember(descriptionKey, VessaValue::fromString(info.description));
    if (!info.format.empty())
        source.writeMember(formatKey, VessaValue::fromString(info.format));
    if (info.counter)
        source.writeMember(counterKey, VessaValue(true));
    if (info.ringBuffer)
        source.writeMember(ringBufferKey, VessaValue(true));
}

void readEventSourceInfo(VessaU64JsonReader& reader, EventSourceInfo& info)
{
    VessaU64JsonReader::ObjectReader source = reader.openObject();
    source.readMember(nameKey, info.name);
    source.readRequiredU64(evSrcIdKey, info.evSrcId);
    source.readOptionalString(descriptionKey, info.description);
    source.readOptionalString(formatKey, info.format);
    source.readOptionalBool(counterKey, info.counter);
    source.readOptionalBool(ringBufferKey, info.ringBuffer);
    if (!source.findMember(fieldsKey))
        throw VessaErrorUnknownMember(fieldsKey);
    info.fields.clear();
    readArrayMember(reader, "fields", [&] {
        EventSourceFieldInfo field;
        VessaU64JsonReader::ObjectReader f = reader.openObject();
        f.readMember(nameKey, field.name);
        f.readMember(typeKey, field.type);
        f.readRequiredU64(sizeKey, field.size);
        f.readOptionalString(descriptionKey, field.description);
        if (f.findMember(enumsKey))
            readEnumElements(reader, field.enums);
        info.fields.push_back(field);
    });
}

void readEnumElements(VessaU64JsonReader& reader, std::vector<EnumElementInfo>& enums)
{
    readArrayMember(reader, "enums", [&] {
        EnumElementInfo element;
        VessaU64JsonReader::ObjectReader item = reader.openObject();
        item.readRequiredValue(valueKey, element.value);
        item.readOptionalString(symbolKey, element.symbol);
        item.readOptionalString(descrKey, element.descr);
        enums.push_back(element);
    });
}

void writeEventCounterMode(VessaU64JsonWriter& writer, const EventCounterMode& mode)
{
    EventCounterMode copy = mode;
    VessaU64JsonWriter::ObjectWriter object = writer.openObject();
    for (int i = 0; i < 5; ++i)
        if (*counterModeFlags(copy, i))
            object.writeMember(counterModeNames[i], VessaValue(true));
}

void readEventCounterMode(VessaU64JsonReader& reader, EventCounterMode& mode)
{
    VessaU64JsonReader::ObjectReader object = reader.openObject();
    for (int i = 0; i < 5; ++i)
        object.readOptionalBool(VessaU64JsonEncodedKey(counterModeNames[i]), *counterModeFlags(mode, i));
}

EventStream::~EventStream() {}

int32_t EventStream::enable()
{
    enabled = true;
    return E_ok;
}

int32_t EventStream::disable()
{
    enabled = false;
    return E_ok;
}

int32_t EventStream::getState(std::map<std::string, VessaValue>&)
{
    return E_not_supported_for_event_source;
}

int32_t EventStream::setTraceRanges(const std::string& newAspect, const std::vector<uint64_t>& newRanges)
{
    if (newRanges.size() % 3)
        return E_not_supported_for_event_source;
    if (newAspect != ":pc") {
        const EventSourceFieldInfo* field = source ? source->findField(newAspect) : nullptr;
        if (!field || (field->type != "uint" && field->type != "int" && field->type != "bool"))
            return E_not_supported_for_event_source;
    }
    std::shared_ptr<const TraceRanges> replaced;
    if (!newRanges.empty())
        replaced = std::make_shared<const TraceRanges>(TraceRanges{newAspect, newRanges});
    std::lock_guard<std::mutex> guard(rangesMutex);
    traceRanges.swap(replaced);
    return E_ok;
}

void EventStream::beginCallback(VessaRequest& target, uint64_t time, uint64_t pc)
{
    request = &target;
    if (syncEc) {
        request->beginRequest(ecFunc, ecInstId);
        request->writeParam(syncEcKey, VessaValue(true));
    } else {
        request->beginNotification(ecFunc, ecInstId);
    }
    request->writeParam(timeKey, VessaValue(time));
    request->writeParamName(fieldsKey);
    fieldsWriter = request->paramWriter().openObject();
    {
        std::lock_guard<std::mutex> guard(rangesMutex);
        eventRanges = traceRanges;
    }
    aspectValueValid = false;
    if (eventRanges && eventRanges->aspect == ":pc" && pc != noPc) {
        aspectValue = pc;
        aspectValueValid = true;
    }
}

void EventStream::beginCallback(uint64_t time, uint64_t pc)
{
    ownedRequest.reset(new VessaRequest);
    beginCallback(*ownedRequest, time, pc);
}

void EventStream::matchAspect(const std::string& key, uint64_t value)
{
    if (eventRanges && key == eventRanges->aspect) {
        aspectValue = value;
        aspectValueValid = true;
    }
}

void EventStream::addField(const std::string& key, const std::string& value)
{
    fieldsWriter.writeMember(key, VessaValue::fromString(value));
}

void EventStream::addField(const std::string& key, const std::vector<uint64_t>& value)
{
    fieldsWriter.writeMemberName(key);
    request->paramWriter().writeU64Array(value);
}

void EventStream::addField(const std::string& key, uint64_t value)
{
    fieldsWriter.writeMember(key, VessaValue(value));
    matchAspect(key, value);
}

void EventStream::addField(const std::string& key, bool value)
{
    fieldsWriter.writeMember(key, VessaValue(value));
    matchAspect(key, value ? 1 : 0);
}

void EventStream::addField(const std::string& key, const VessaValue& value)
{
    fieldsWriter.writeMember(key, value);
    const VessaValue::Type type = value.getType();
    if (type == VessaValue::NumberU64 || type == VessaValue::NumberS64 || type == VessaValue::Boolean)
        matchAspect(key, value.getScalar());
}

bool EventStream::advanceCounter()
{
    if (counter.fetch_add(1) + 1 != 0)
        return counterMode.nonOverflowTrace;
    if (counterMode.overflowDisableTrace)
        disable();
    if (counterMode.overflowReload)
        counter = startVal;
    if (counterMode.overflowStopSim)
        instance->getDefaultSender().simulationTime_stop();
    return counterMode.overflowTrace;
}

bool EventStream::closeCallback()
{
    fieldsWriter.close();
    bool suppressed = false;
    if (aspectValueValid) {
        const std::vector<uint64_t>& ranges = eventRanges->ranges;
        suppressed = true;
        for (size_t i = 0; suppressed && i + 2 < ranges.size(); i += 3) {
            const uint64_t mask = ranges[i + 2];
            const uint64_t v = aspectValue & mask;
            suppressed = !((ranges[i] & mask) <= v && v <= (ranges[i + 1] & mask));
        }
    }
    eventRanges.reset();
    if (!suppressed && isCounter)
        suppressed = !advanceCounter();
    request->writeParam(esIdKey, VessaValue(esId));
    request->writeParam(sInstIdKey, VessaValue(instance->getInstanceId()));
    request = nullptr;
    return !suppressed;
}

int32_t EventStream::endCallback(bool send)
{
    const EventStreamRef self(this);
    VessaRequest* sending = request;
    int32_t code = E_ok;
    if (closeCallback() && send) {
        const int32_t sent = instance->getNonThrowingSender().send(*sending);
        // Only a synchronous callback is answered.
        if (syncEc)
            code = sent;
    }
    ownedRequest.reset();
    return code;
}

void EventStream::destroy()
{
    disable();
    release();
}

bool VessaEventStreamSet::insert(EventStream* stream)
{
    std::lock_guard<std::mutex> guard(mutex);
    if (!streams.insert(stream).second)
        return false;
    count = streams.size();
    return true;
}

bool VessaEventStreamSet::erase(EventStream* stream)
{
    std::lock_guard<std::mutex> guard(mutex);
    if (streams.erase(stream) == 0)
        return false;
    count = streams.size();
    return true;
}

int32_t VessaEventStreamSet::enable(EventStream* stream)
{
    std::lock_guard<std::mutex> guard(mutex);
    if (stream->enabled)
        return E_ok;
    if (!streams.insert(stream).second)
        return E_error_enabling_event_stream;
    count = streams.size();
    stream->enabled = true;
    return E_ok;
}

int32_t VessaEventStreamSet::disable(EventStream* stream)
{
    std::lock_guard<std::mutex> guard(mutex);
    if (!stream->enabled)
        return E_ok;
    if (streams.erase(stream) == 0)
        return E_error_disabling_event_stream;
    count = streams.size();
    stream->enabled = false;
    return E_ok;
}

bool VessaEventStreamSet::contains(EventStream* stream) const
{
    std::lock_guard<std::mutex> guard(mutex);
    return streams.count(stream) != 0;
}

std::vector<EventStreamRef> VessaEventStreamSet::all() const
{
    std::lock_guard<std::mutex> guard(mutex);
    std::vector<EventStreamRef> held;
    held.reserve(streams.size());
    for (EventStream* stream : streams)
        held.emplace_back(stream);
    return held;
}

void VessaEventStreamSet::beginCallbacks(uint64_t time, uint64_t pc)
{
    {
        std::lock_guard<std::mutex> guard(mutex);
        emitting.clear();
        for (EventStream* stream : streams)
            emitting.emplace_back(stream);
    }
    for (const EventStreamRef& stream : emitting)
        stream->beginCallback(time, pc);
}

int32_t VessaEventStreamSet::sendCallbacks()
{
    int32_t result = E_ok;
    for (const EventStreamRef& stream : emitting) {
        const int32_t sent = stream->endCallback(stream->enabled.load());
        if (result == E_ok)
            result = sent;
    }
    emitting.clear();
    return result;
}

int32_t VessaEventStream::enable()
{
    return set->enable(this);
}

int32_t VessaEventStream::disable()
{
    // The add-on that owns the set disables its streams when it goes, and may
    // go before the event add-on destroys them: a disabled stream leaves the
    // set alone.
    if (!enabled)
        return E_ok;
    return set->disable(this);
}

EventStreamCreateDelegate streamsOnSet(VessaEventStreamSet* set)
{
    return [set](EventStream*& stream, EventSourceInfo&, const std::vector<std::string>&) -> int32_t {
        stream = new VessaEventStream(set);
        return E_ok;
    };
}

std::string eventCallbackFunctionInfo(const std::string& description)
{
    return "{descr:'" + description +
           "',args:{  instId:{type:'NumberU64', descr:'Target instance id.'},  esId:{type:'NumberU64', descr:'Event "
           "stream id.'},  fields:{type:'Object', descr:'Object which contains the names and values of event source "
           "fields.'},  time:{type:'NumberU64', descr:'Simulation time timestamp of the event.'},  "
           "sInstId:{type:'NumberU64', descr:'Source instId: Instance which generated and sent this event.'},  "
           "syncEc:{type:'Boolean', descr:'Synchronous callback behaviour.', optional:true},},retval:{type:'Null'}}";
}

VessaInstanceEvent::VessaInstanceEvent(VessaInstance* owner)
{
    if (owner)
        attachTo(owner);
}

VessaInstanceEvent::~VessaInstanceEvent()
{
    std::vector<EventStream*> remaining;
    {
        std::lock_guard<std::mutex> guard(streamsMutex);
        remaining.swap(streams);
    }
    for (EventStream* stream : remaining)
        if (stream)
            stream->destroy();
}

void VessaInstanceEvent::attachTo(VessaInstance* instance)
{
    owner = instance;
    logger.setPrefix(owner->getLogger().getPrefix());
    VessaFunctionDecoder& decoder = owner->getDecoder();
    const std::string counterArgs =
        std::string("counter:{descr:'Count events instead of sending a callback for each.',type:'Boolean',optional:true},"
                    "counterMode:{descr:'What happens when the counter overflows.',type:'EventCounterMode',optional:true},"
                    "disable:{descr:'Create the stream disabled.',type:'Boolean',optional:true},"
                    "ecFunc:{descr:'Callback function; must start with \\'ec_\\'. Default: ec_ and the event source name.',"
                    "type:'String',optional:true},"
                    "ecInstId:{descr:'Instance that receives the callbacks.',type:'NumberU64'},"
                    "evSrcId:{descr:'Event source id.',type:'NumberU64'},"
                    "fields:{descr:'Fields the callbacks carry. Default: all fields.',type:'String[]',optional:true},"
                    "ringBuffer:{descr:'Collect events in a ring buffer.',type:'Boolean',optional:true},"
                    "startVal:{descr:'Counter start and reload value.',type:'NumberU64',optional:true},"
                    "stop:{descr:'Stop the simulation on every event.',type:'Boolean',optional:true},"
                    "syncEc:{descr:'Callbacks block the emitting instance until they are answered.',type:'Boolean',"
                    "optional:true}");
    decoder.registerFunction(this, "event_getEventSources", &VessaInstanceEvent::event_getEventSources,
                             info("Retrieves a list of all event sources that are supported by a target instance. This "
                                  "function does not return any hidden event sources. Use event_getEventSource() for "
                                  "this.",
                                  instIdArg, "'E_unknown_instance_id'",
                                  "descr:'All event sources that are not hidden.',type:'EventSourceInfo[]'"),
                             "VessaInstanceEvent");
    decoder.registerFunction(this, "event_getEventSource", &VessaInstanceEvent::event_getEventSource,
                             info("Gets information about an event source by its name. This function also returns "
                                  "hidden event sources, if their name is known to the caller.",
                                  std::string(instIdArg) + ",name:{descr:'Event source name.',type:'String'}",
                                  "'E_unknown_instance_id','E_unknown_event_source'",
                                  "descr:'The event source.',type:'EventSourceInfo'"),
                             "VessaInstanceEvent");
    decoder.registerFunction(this, "eventStream_create", &VessaInstanceEvent::eventStream_create,
                             info("Creates a new event stream and returns its esId.",
                                  std::string(instIdOptionalArg) + "," + counterArgs,
                                  "'E_unknown_instance_id','E_unknown_event_source_id','E_unknown_event_field',"
                                  "'E_unknown_callback_instance_id','E_syncEc_mode_not_supported',"
                                  "'E_counter_mode_not_supported','E_error_creating_event_stream',"
                                  "'E_error_enabling_event_stream'",
                                  "descr:'Event stream id.',type:'NumberU64'"),
                             "VessaInstanceEvent");
    decoder.registerFunction(this, "eventStream_destroy", &VessaInstanceEvent::eventStream_destroy,
                             info("Stops generating events for a specific event stream and destroys the event stream.",
                                  "instId:{descr:'Opaque number uniquely identifying the target instance. This argument "
                                  "must be omitted or set to 0 iff targeting a global event source.',type:'NumberU64',"
                                  "optional:true}," + std::string(esIdArg),
                                  "'E_unknown_instance_id','E_unknown_event_stream_id','E_error_destroying_event_stream'",
                                  noResult),
                             "VessaInstanceEvent");
    decoder.registerFunction(this, "eventStream_enable", &VessaInstanceEvent::eventStream_enable,
                             info("Enables an existing event stream. If the event stream is already enabled, this "
                                  "function is silently ignored.",
                                  std::string(instIdOptionalArg) + "," + esIdArg,
                                  "'E_unknown_instance_id','E_unknown_event_stream_id'", noResult),
                             "VessaInstanceEvent");
    decoder.registerFunction(this, "eventStream_disable", &VessaInstanceEvent::eventStream_disable,
                             info("Disables an existing event stream. If the event stream is already disabled, this "
                                  "function is silently ignored. The event stream is not destroyed and can be "
                                  "re-enabled later by calling eventStream_enable().",
                                  std::string(instIdOptionalArg) + "," + esIdArg,
                                  "'E_unknown_instance_id','E_unknown_event_stream_id'", noResult),
                             "VessaInstanceEvent");
    decoder.registerFunction(this, "eventStream_getCounter", &VessaInstanceEvent::eventStream_getCounter,
                             info("Gets the current event counter value for a specific event stream.",
                                  std::string(instIdArg) + "," + esIdArg,
                                  "'E_unknown_instance_id','E_unknown_event_stream_id','E_not_a_counter'",
                                  "descr:'The counter.',type:'NumberU64'"),
                             "VessaInstanceEvent");
    decoder.registerFunction(this, "eventStream_setTraceRanges", &VessaInstanceEvent::eventStream_setTraceRanges,
                             info("Sets a number of ranges and masks/values for an event stream. Events are only "
                                  "generated when a specific aspect, for example the PC of a core, matches any of the "
                                  "ranges or mask/value tuples.",
                                  "aspect:{descr:'\\':pc\\' or the name of a uint, int or bool field.',type:'String'}," +
                                      std::string(esIdArg) + "," + instIdArg +
                                      ",ranges:{descr:'(start, end, mask) triples; an event passes when (start & mask) "
                                      "<= (aspect & mask) <= (end & mask) for one of them. A range is (start, end, "
                                      "2**64-1), a mask/value pair (value, value, mask).',type:'NumberU64[]'}",
                                  "'E_unknown_instance_id','E_unknown_event_stream_id',"
                                  "'E_not_supported_for_event_source','E_unknown_event_field'",
                                  noResult),
                             "VessaInstanceEvent");
    decoder.registerFunction(this, "eventStream_getState", &VessaInstanceEvent::eventStream_getState,
                             info("Queries the current state of the resource associated with an event stream.",
                                  std::string(instIdOptionalArg) + "," + esIdArg,
                                  "'E_unknown_instance_id','E_unknown_event_stream_id','E_not_supported_for_event_source'",
                                  "descr:'Field names and their current values.',type:'EventState'"),
                             "VessaInstanceEvent");
}

EventSourceInfo& VessaInstanceEvent::addEventSource(const std::string& name, bool hidden)
{
    sources.emplace_back(new EventSourceInfo);
    EventSourceInfo& source = *sources.back();
    source.name = name;
    source.evSrcId = sources.size() - 1;
    source.hidden = hidden;
    source.createDelegate = defaultDelegate;
    sourceIndex[name] = source.evSrcId;
    return source;
}

uint64_t VessaInstanceEvent::addEventSource(const EventSourceInfo& info)
{
    if (sourceIndex.count(info.name))
        throw VessaInternalError("Duplicate event source added");
    sources.emplace_back(new EventSourceInfo(info));
    sources.back()->evSrcId = sources.size() - 1;
    sourceIndex[info.name] = sources.size() - 1;
    return sources.size() - 1;
}

EventSourceInfo* VessaInstanceEvent::findEventSource(const std::string& name)
{
    auto found = sourceIndex.find(name);
    return found == sourceIndex.end() ? nullptr : sources[found->second].get();
}

void VessaInstanceEvent::event_getEventSources(VessaReceivedRequest& request)
{
    VessaU64JsonWriter& result = request.beginResult();
    {
        VessaU64JsonWriter::ArrayWriter list = result.beginArray();
        for (const auto& source : sources)
            if (!source->hidden) {
                writeEventSourceInfo(result, *source);
                list.countElement();
            }
    }
    request.sendResponse(owner->getOutgoingInterface());
}

void VessaInstanceEvent::event_getEventSource(VessaReceivedRequest& request)
{
    EventSourceInfo* source = findEventSource(request.readRequiredString(nameKey));
    if (!source) {
        request.sendError(owner->getOutgoingInterface(), E_unknown_event_source, "Unknown event source");
        return;
    }
    writeEventSourceInfo(request.beginResult(), *source);
    request.sendResponse(owner->getOutgoingInterface());
}

void VessaInstanceEvent::eventStream_create(VessaReceivedRequest& request)
{
    VessaInterface* out = owner->getOutgoingInterface();
    const uint64_t evSrcId = request.readRequiredU64(evSrcIdKey);
    const uint64_t ecInstId = request.readRequiredU64(ecInstIdKey);
    if (evSrcId >= sources.size()) {
        request.sendError(out, E_unknown_event_source_id, "Unknown event source id");
        return;
    }
    EventSourceInfo& source = *sources[evSrcId];
    std::vector<std::string> fields;
    VessaValue fieldList;
    if (request.readOptionalValue(fieldsKey, fieldList)) {
        if (fieldList.getType() != VessaValue::Array)
            throw VessaErrorTypeMismatch("Expected array.", "fields", E_argument_type_mismatch);
        VessaU64JsonReader reader;
        reader.init(fieldList);
        if ((reader.position()[0] >> 60) == 0xA) {
            VessaU64JsonReader::ObjectReader names = reader.openArray();
            try {
                for (uint64_t i = 0; i < names.count() && reader.hasData(); ++i)
                    fields.push_back(reader.readString());
            } catch (VessaErrorTypeMismatch& wrong) {
                throw VessaErrorTypeMismatch(wrong.getMessage(), "fields", E_argument_type_mismatch);
            }
        } else if ((reader.position()[0] & 0x0FFFFFFFFFFFFFFFull) != 0) {
            throw VessaErrorTypeMismatch("Value is not a string.", "fields", E_argument_type_mismatch);
        }
    } else {
        for (const EventSourceFieldInfo& field : source.fields)
            fields.push_back(field.name);
    }
    if (!registrySubscribed.exchange(true))
        subscribeInstanceRegistryChanged();
    std::string ecFunc;
    request.readOptionalString(ecFuncKey, ecFunc);
    if (ecFunc.empty()) {
        ecFunc = "ec_" + source.name;
    } else if (!startsWith(ecFunc, "ec_")) {
        request.sendError(out, E_unsupported_argument_value, "ecFunc must always start with 'ec_'");
        return;
    }
    // A callback that follows a registry event is called by that event
    // only: a stream of any other would call it in the registry's name.
    const char* registryEvent = registryEventOfCallback(ecFunc);
    if (registryEvent && (owner->getInstanceId() != 0 || source.name != registryEvent)) {
        request.sendError(out, E_unsupported_argument_value,
                          ecFunc + " is called by the registry's event " + registryEvent + " only");
        return;
    }
    bool syncEc = false, counter = false, disable = false, ringBuffer = false;
    uint64_t startVal = 0;
    EventCounterMode mode;
    request.readOptionalBool(syncEcKey, syncEc);
    request.readOptionalBool(counterKey, counter);
    request.readOptionalBool(disableKey, disable);
    if (counter) {
        request.readOptionalU64(startValKey, startVal);
        VessaValue modeValue;
        if (request.readOptionalValue(counterModeKey, modeValue)) {
            try {
                VessaU64JsonReader reader;
                if (modeValue.getType() != VessaValue::Object)
                    throw VessaErrorTypeMismatch("Expected object.", "");
                reader.init(modeValue);
                readEventCounterMode(reader, mode);
            } catch (VessaErrorTypeMismatch& wrong) {
                throw VessaErrorTypeMismatch(wrong.getMessage(), "counterMode", E_argument_type_mismatch);
            }
        }
    }
    request.readOptionalBool(ringBufferKey, ringBuffer);
    if (ringBuffer) {
        request.sendError(out, E_not_implemented, "Ring buffer is not implemented");
        return;
    }
    EventStream* stream = nullptr;
    const int32_t created = source.createDelegate(stream, source, fields);
    if (created != E_ok || !stream) {
        request.sendError(out, created != E_ok ? created : E_error_creating_event_stream, "Fail to create the event stream");
        return;
    }
    stream->instance = owner;
    stream->source = &source;
    stream->ecInstId = ecInstId;
    stream->ecFunc = ecFunc;
    stream->syncEc = syncEc;
    if (counter) {
        stream->isCounter = true;
        stream->startVal = startVal;
        stream->counter = startVal;
        stream->counterMode = mode;
    }
    const uint64_t esId = addStream(stream);
    if (!disable) {
        const int32_t enabled = stream->enable();
        if (enabled != E_ok) {
            if (releaseStream(esId, stream))
                stream->destroy();
            request.sendError(out, enabled, "Failed to enable event stream");
            return;
        }
    }
    request.sendResult(out, VessaValue(esId));
}

EventStreamRef VessaInstanceEvent::getStream(uint64_t esId) const
{
    std::lock_guard<std::mutex> guard(streamsMutex);
    return EventStreamRef(esId < streams.size() ? streams[esId] : nullptr);
}

EventStreamRef VessaInstanceEvent::findStream(VessaReceivedRequest& request, uint64_t& esId)
{
    esId = request.readRequiredU64(esIdKey);
    EventStreamRef stream = getStream(esId);
    if (!stream)
        request.sendError(owner->getOutgoingInterface(), E_unknown_event_stream_id, "Unknown event stream id");
    return stream;
}

uint64_t VessaInstanceEvent::addStream(EventStream* stream)
{
    std::lock_guard<std::mutex> guard(streamsMutex);
    uint64_t esId = streams.size();
    if (freeStreamIds.empty()) {
        streams.push_back(stream);
    } else {
        esId = freeStreamIds.back();
        freeStreamIds.pop_back();
        streams[esId] = stream;
    }
    stream->esId = esId;
    return esId;
}

bool VessaInstanceEvent::releaseStream(uint64_t esId, EventStream* stream)
{
    std::lock_guard<std::mutex> guard(streamsMutex);
    if (esId >= streams.size() || streams[esId] != stream)
        return false;
    streams[esId] = nullptr;
    freeStreamIds.push_back(esId);
    return true;
}

void VessaInstanceEvent::eventStream_destroy(VessaReceivedRequest& request)
{
    uint64_t esId = 0;
    const EventStreamRef stream = findStream(request, esId);
    if (!stream)
        return;
    const int32_t disabled = stream->disable();
    if (disabled != E_ok) {
        request.sendError(owner->getOutgoingInterface(), disabled, "Failed to disable event stream");
        return;
    }
    // Another thread may have destroyed it meanwhile: the one that takes it
    // out of the table destroys it.
    if (releaseStream(esId, stream.get()))
        stream->destroy();
    request.sendResult(owner->getOutgoingInterface(), VessaValue());
}

void VessaInstanceEvent::eventStream_enable(VessaReceivedRequest& request)
{
    uint64_t esId = 0;
    if (const EventStreamRef stream = findStream(request, esId)) {
        const int32_t code = stream->enable();
        if (code != E_ok)
            request.sendError(owner->getOutgoingInterface(), code, "Failed to enable event stream");
        else
            request.sendResult(owner->getOutgoingInterface(), VessaValue());
    }
}

void VessaInstanceEvent::eventStream_disable(VessaReceivedRequest& request)
{
    uint64_t esId = 0;
    if (const EventStreamRef stream = findStream(request, esId)) {
        const int32_t code = stream->disable();
        if (code != E_ok)
            request.sendError(owner->getOutgoingInterface(), code, "Failed to disable event stream");
        else
            request.sendResult(owner->getOutgoingInterface(), VessaValue());
    }
}

void VessaInstanceEvent::eventStream_getCounter(VessaReceivedRequest& request)
{
    uint64_t esId = 0;
    if (const EventStreamRef stream = findStream(request, esId)) {
        if (!stream->isCounter)
            request.sendError(owner->getOutgoingInterface(), E_not_a_counter, "Not a counter");
        else
            request.sendResult(owner->getOutgoingInterface(), VessaValue(stream->counter.load()));
    }
}

void VessaInstanceEvent::eventStream_setTraceRanges(VessaReceivedRequest& request)
{
    uint64_t esId = 0;
    const EventStreamRef stream = findStream(request, esId);
    if (!stream)
        return;
    std::vector<uint64_t> ranges;
    request.readRequiredU64Array(rangesKey, ranges);
    const std::string aspect = request.readRequiredString(aspectKey);
    const int32_t code = stream->setTraceRanges(aspect, ranges);
    if (code != E_ok)
        request.sendError(owner->getOutgoingInterface(), code, "Failed to set ranges for the given aspect");
    else
        request.sendResult(owner->getOutgoingInterface(), VessaValue());
}

void VessaInstanceEvent::eventStream_getState(VessaReceivedRequest& request)
{
    uint64_t esId = 0;
    const EventStreamRef stream = findStream(request, esId);
    if (!stream)
        return;
    std::map<std::string, VessaValue> state;
    const int32_t code = stream->getState(state);
    if (code != E_ok) {
        request.sendError(owner->getOutgoingInterface(), code, "Failed to get the current state");
        return;
    }
    VessaU64JsonWriter& result = request.beginResult();
    {
        VessaU64JsonWriter::ObjectWriter object = result.openObject();
        for (const auto& entry : state)
            object.writeMember(entry.first, entry.second);
    }
    request.sendResponse(owner->getOutgoingInterface());
}

void VessaInstanceEvent::subscribeInstanceRegistryChanged()
{
    const std::string callback = registryChangedCallback;
    int32_t code = E_ok;
    try {
        owner->getDecoder().registerFunction(this, callback, &VessaInstanceEvent::onInstanceRegistryChanged,
                                             eventCallbackFunctionInfo("VESSA_INSTANCE_REGISTRY_CHANGED callback for "
                                                                       "event add-on"),
                                             "VessaInstanceEvent");
        EventSourceInfo registry;
        code = r0master::event_getEventSource(owner->getDefaultSender(), 0, "VESSA_INSTANCE_REGISTRY_CHANGED", &registry);
        if (code == E_ok) {
            const std::vector<std::string> fields = {"EVENT", "INST_ID"};
            uint64_t esId = 0;
            code = r0master::eventStream_create(owner->getDefaultSender(), 0, registry.evSrcId,
                                                owner->getInstanceId(), &fields, callback, false, 0, nullptr, false,
                                                false, false, &esId);
        }
    } catch (const VessaInternalError&) {
        code = E_internal_error;
    }
    if (code != E_ok)
        logger.warning("Failed to create VESSA_INSTANCE_REGISTRY_CHANGED event stream. GlobalInstance returned %s. This "
                       "instance will not be able to automatically destroy event streams for instances that are "
                       "unregistered.",
                       errorCodeToString(code).c_str());
}

void VessaInstanceEvent::onInstanceRegistryChanged(VessaReceivedRequest& request)
{
    std::map<std::string, VessaValue> fields;
    request.readRequiredObjectMap(fieldsKey, fields);
    auto event = fields.find("EVENT");
    auto instId = fields.find("INST_ID");
    if (event != fields.end() && event->second.getType() == VessaValue::String &&
        event->second.getString() == "removed" && instId != fields.end()) {
        const uint64_t removed = instId->second.toU64();
        std::vector<EventStream*> gone;
        {
            std::lock_guard<std::mutex> guard(streamsMutex);
            for (uint64_t esId = 0; esId < streams.size(); ++esId) {
                EventStream* stream = streams[esId];
                if (stream && stream->ecInstId == removed) {
                    gone.push_back(stream);
                    streams[esId] = nullptr;
                    freeStreamIds.push_back(esId);
                }
            }
        }
        for (EventStream* stream : gone)
            stream->destroy();
    }
    request.sendResult(owner->getOutgoingInterface(), VessaValue());
}

int32_t event_getEventSource(VessaRequestSender& sender, uint64_t target, const std::string& name, EventSourceInfo* info)
{
    VessaRequest request;
    request.beginRequest("event_getEventSource", target);
    request.writeParam(nameKey, VessaValue::fromString(name));
    if (sender.getIssuer()->sendRequest(request, sender.throwsOnError()))
        readEventSourceInfo(request.resultReader, *info);
    return request.statusCode;
}

void beginEventStreamCreate(VessaRequest& request, uint64_t target, uint64_t evSrcId, uint64_t ecInstId,
                            const std::vector<std::string>* fields, const std::string& ecFunc, bool counter,
                            uint64_t startVal, const EventCounterMode* counterMode, bool disable, bool ringBuffer,
                            bool syncEc)
{
    request.beginRequest("eventStream_create", target);
    request.writeParam(evSrcIdKey, VessaValue(evSrcId));
    request.writeParam(ecInstIdKey, VessaValue(ecInstId));
    if (fields) {
        request.writeParamName(fieldsKey);
        VessaU64JsonWriter::ArrayWriter list = request.paramWriter().beginArray();
        for (const std::string& field : *fields) {
            request.paramWriter().writeString(field);
            list.countElement();
        }
    }
    if (!ecFunc.empty())
        request.writeParam(ecFuncKey, VessaValue::fromString(ecFunc));
    if (counter)
        request.writeParam(counterKey, VessaValue(true));
    if (startVal)
        request.writeParam(startValKey, VessaValue(startVal));
    if (counterMode) {
        request.writeParamName(counterModeKey);
        writeEventCounterMode(request.paramWriter(), *counterMode);
    }
    if (disable)
        request.writeParam(disableKey, VessaValue(true));
    if (ringBuffer)
        request.writeParam(ringBufferKey, VessaValue(true));
    if (syncEc)
        request.writeParam(syncEcKey, VessaValue(true));
}

int32_t eventStream_create(VessaRequestSender& sender, uint64_t target, uint64_t evSrcId, uint64_t ecInstId,
                           const std::vector<std::string>* fields, const std::string& ecFunc, bool counter,
                           uint64_t startVal, const EventCounterMode* counterMode, bool disable, bool ringBuffer,
                           bool syncEc, uint64_t* esId)
{
    VessaRequest request;
    beginEventStreamCreate(request, target, evSrcId, ecInstId, fields, ecFunc, counter, startVal, counterMode, disable,
                           ringBuffer, syncEc);
    if (sender.getIssuer()->sendRequest(request, sender.throwsOnError()))
        *esId = request.resultReader.readNumberU64();
    return request.statusCode;
}

int32_t eventStream_destroy(VessaRequestSender& sender, uint64_t target, uint64_t esId)
{
    VessaRequest request;
    request.beginRequest("eventStream_destroy", target);
    request.writeParam(esIdKey, VessaValue(esId));
    return sender.send(request);
}

} // namespace r0master
} // namespace vessa
