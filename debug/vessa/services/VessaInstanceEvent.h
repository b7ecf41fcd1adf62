// The event add-on of an instance: the event sources it offers, the streams
// clients create on them, and the callbacks ("ec_" functions) through which
// each stream delivers its events, with trace-range filters and counters.
#pragma once

#include "debug/vessa/core/VessaConnection.h"
#include "debug/vessa/core/VessaMessages.h"
#include "debug/vessa/core/VessaValue.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vessa {
namespace r0master {

class VessaInstance;
class VessaReceivedRequest;
class VessaRequestSender;
class EventStream;
struct EventSourceInfo;

struct EnumElementInfo {
    VessaValue value;
    std::string symbol;
    std::string descr;
};

struct EventSourceFieldInfo {
    std::string name;
    std::string type;
    uint64_t size = 0;
    std::string description;
    std::vector<EnumElementInfo> enums;

    EventSourceFieldInfo& addEnumElement(uint64_t value, const std::string& symbol, const std::string& description);
};

// Makes a stream for a source with the requested fields; 0 when one was made.
using EventStreamCreateDelegate =
    std::function<int32_t(EventStream*& stream, EventSourceInfo& source, const std::vector<std::string>& fields)>;
EventStreamCreateDelegate notImplementedStreamCreate();

struct EventSourceInfo {
    std::string name;
    std::string description;
    std::string format;
    std::vector<EventSourceFieldInfo> fields;
    bool counter = false;
    bool ringBuffer = false;
    uint64_t evSrcId = 0;
    bool hidden = false;
    EventStreamCreateDelegate createDelegate = notImplementedStreamCreate();

    EventSourceFieldInfo& addField(const std::string& name, const std::string& type, uint64_t size,
                                   const std::string& description);
    const EventSourceFieldInfo* findField(const std::string& name) const;
};

struct EventCounterMode {
    bool overflowReload = false;
    bool overflowDisableTrace = false;
    bool overflowStopSim = false;
    bool overflowTrace = false;
    bool nonOverflowTrace = false;
};

void writeEventSourceInfo(VessaU64JsonWriter& writer, const EventSourceInfo& info);
void readEventSourceInfo(VessaU64JsonReader& reader, EventSourceInfo& info);
// An array of EnumElementInfo at the reader's position.
void readEnumElements(VessaU64JsonReader& reader, std::vector<EnumElementInfo>& enums);
void writeEventCounterMode(VessaU64JsonWriter& writer, const EventCounterMode& mode);
void readEventCounterMode(VessaU64JsonReader& reader, EventCounterMode& mode);

const uint64_t noPc = ~uint64_t(0);

class EventStream
{
public:
    virtual ~EventStream();
    virtual int32_t enable();
    virtual int32_t disable();
    virtual int32_t getState(std::map<std::string, VessaValue>& state);

    int32_t setTraceRanges(const std::string& aspect, const std::vector<uint64_t>& ranges);
    void beginCallback(VessaRequest& request, uint64_t time, uint64_t pc);
    void beginCallback(uint64_t time, uint64_t pc);
    void addField(const std::string& key, const std::string& value);
    void addField(const std::string& key, const std::vector<uint64_t>& value);
    void addField(const std::string& key, uint64_t value);
    void addField(const std::string& key, bool value);
    void addField(const std::string& key, const VessaValue& value);
    void endCallback(bool send);
    // Destroys the stream, or marks it to be destroyed when its synchronous
    // callback in flight returns.
    void destroy();

    VessaInstance* instance = nullptr;
    EventSourceInfo* source = nullptr;
    uint64_t ecInstId = 0;
    std::string ecFunc;
    uint64_t esId = 0;
    bool syncEc = false;
    bool enabled = false;
    bool isCounter = false;
    uint64_t startVal = 0;
    uint64_t counter = 0;
    EventCounterMode counterMode;

protected:
    bool advanceCounter();
    void matchAspect(const std::string& key, uint64_t value);

    VessaRequest* request = nullptr;
    std::unique_ptr<VessaRequest> ownedRequest;
    VessaU64JsonWriter::ObjectWriter fieldsWriter{nullptr, 0};
    std::string aspect;
    std::vector<uint64_t> ranges;
    bool aspectValueValid = false;
    uint64_t aspectValue = 0;
    bool inCallback = false;
    bool deleteRequested = false;
};

class VessaEventStreamSet
{
public:
    bool insert(EventStream* stream) { return streams.insert(stream).second; }
    bool erase(EventStream* stream) { return streams.erase(stream) != 0; }
    bool empty() const { return streams.empty(); }
    size_t size() const { return streams.size(); }
    const std::set<EventStream*>& all() const { return streams; }

    void beginCallbacks(uint64_t time, uint64_t pc);
    template <class T>
    void addField(const std::string& key, const T& value)
    {
        for (EventStream* stream : streams)
            stream->addField(key, value);
    }
    void sendCallbacks();

private:
    std::set<EventStream*> streams;
};

class VessaEventStream : public EventStream
{
public:
    explicit VessaEventStream(VessaEventStreamSet* set) : set(set) {}
    int32_t enable() override;
    int32_t disable() override;

private:
    VessaEventStreamSet* set;
};

// A create delegate that makes plain streams on a set.
EventStreamCreateDelegate streamsOnSet(VessaEventStreamSet* set);

class VessaInstanceEvent
{
public:
    explicit VessaInstanceEvent(VessaInstance* owner = nullptr);
    ~VessaInstanceEvent();

    void attachTo(VessaInstance* owner);
    EventSourceInfo& addEventSource(const std::string& name, bool hidden = false);
    uint64_t addEventSource(const EventSourceInfo& info);
    void setDefaultEventStreamCreateDelegate(const EventStreamCreateDelegate& delegate) { defaultDelegate = delegate; }
    EventSourceInfo* findEventSource(const std::string& name);
    EventStream* getStream(uint64_t esId) const { return esId < streams.size() ? streams[esId] : nullptr; }
    size_t getSourceCount() const { return sources.size(); }

private:
    void event_getEventSources(VessaReceivedRequest& request);
    void event_getEventSource(VessaReceivedRequest& request);
    void eventStream_create(VessaReceivedRequest& request);
    void eventStream_destroy(VessaReceivedRequest& request);
    void eventStream_enable(VessaReceivedRequest& request);
    void eventStream_disable(VessaReceivedRequest& request);
    void eventStream_getCounter(VessaReceivedRequest& request);
    void eventStream_setTraceRanges(VessaReceivedRequest& request);
    void eventStream_getState(VessaReceivedRequest& request);
    void onInstanceRegistryChanged(VessaReceivedRequest& request);
    void subscribeInstanceRegistryChanged();
    EventStream* findStream(VessaReceivedRequest& request, uint64_t& esId);
    void releaseStream(uint64_t esId);

    VessaInstance* owner = nullptr;
    std::vector<std::unique_ptr<EventSourceInfo>> sources;
    std::map<std::string, uint64_t> sourceIndex;
    std::vector<EventStream*> streams;
    std::vector<uint64_t> freeStreamIds;
    EventStreamCreateDelegate defaultDelegate = notImplementedStreamCreate();
    VessaLogger logger{"unattached VessaInstanceEvent"};
    bool registrySubscribed = false;
};

// Requests to the event functions of another instance.
int32_t event_getEventSource(VessaRequestSender& sender, uint64_t target, const std::string& name,
                             EventSourceInfo* info);
int32_t eventStream_create(VessaRequestSender& sender, uint64_t target, uint64_t evSrcId, uint64_t ecInstId,
                           const std::vector<std::string>* fields, const std::string& ecFunc, bool counter,
                           uint64_t startVal, const EventCounterMode* counterMode, bool disable, bool ringBuffer,
                           bool syncEc, uint64_t* esId);
int32_t eventStream_destroy(VessaRequestSender& sender, uint64_t target, uint64_t esId);

// The function information of an event callback around its description.
std::string eventCallbackFunctionInfo(const std::string& description);

} // namespace r0master
} // namespace vessa
