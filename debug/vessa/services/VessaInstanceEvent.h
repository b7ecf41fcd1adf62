// The event add-on of an instance: the event sources it offers, the streams
// clients create on them, and the callbacks ("ec_" functions) through which
// each stream delivers its events, with trace-range filters and counters.
#pragma once

#include "debug/vessa/core/VessaConnection.h"
#include "debug/vessa/core/VessaMessages.h"
#include "debug/vessa/core/VessaValue.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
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
// The array of EnumElementInfo that the member "enums" holds, at the reader.
void readEnumElements(VessaU64JsonReader& reader, std::vector<EnumElementInfo>& enums);
void writeEventCounterMode(VessaU64JsonWriter& writer, const EventCounterMode& mode);
void readEventCounterMode(VessaU64JsonReader& reader, EventCounterMode& mode);

const uint64_t noPc = ~uint64_t(0);

// A stream is shared between the thread that serves its instance's event
// functions (which creates, enables, disables and destroys it) and the thread
// that emits its events: each holds a reference while it uses it, and the
// last one to let go deletes it. Neither waits for the other.
class EventStream
{
public:
    virtual ~EventStream();
    virtual int32_t enable();
    virtual int32_t disable();
    virtual int32_t getState(std::map<std::string, VessaValue>& state);
    virtual int32_t setTraceRanges(const std::string& aspect, const std::vector<uint64_t>& ranges);

    void beginCallback(VessaRequest& request, uint64_t time, uint64_t pc);
    void beginCallback(uint64_t time, uint64_t pc);
    void addField(const std::string& key, const std::string& value);
    void addField(const std::string& key, const std::vector<uint64_t>& value);
    void addField(const std::string& key, uint64_t value);
    void addField(const std::string& key, bool value);
    void addField(const std::string& key, const VessaValue& value);
    // Holds a reference while it sends: a stream destroyed meanwhile is
    // deleted when the send returns. The answer's code of a synchronous
    // callback, else 0.
    int32_t endCallback(bool send);
    // Ends a callback begun on the caller's request without sending it: true
    // when the stream's filter and counter let it be sent.
    bool closeCallback();
    // Disables the stream and gives up the reference of its creator.
    virtual void destroy();

    void retain() { references.fetch_add(1); }
    void release()
    {
        if (references.fetch_sub(1) == 1)
            delete this;
    }

    VessaInstance* instance = nullptr;
    EventSourceInfo* source = nullptr;
    uint64_t ecInstId = 0;
    std::string ecFunc;
    uint64_t esId = 0;
    bool syncEc = false;
    std::atomic<bool> enabled{false};
    bool isCounter = false;
    uint64_t startVal = 0;
    // Advanced by the emitting thread, read by the serving one.
    std::atomic<uint64_t> counter{0};
    EventCounterMode counterMode;

protected:
    bool advanceCounter();
    void matchAspect(const std::string& key, uint64_t value);

    // The filter is replaced whole, so that an event in flight keeps the one
    // it began with.
    struct TraceRanges {
        std::string aspect;
        std::vector<uint64_t> ranges;
    };

    VessaRequest* request = nullptr;
    std::unique_ptr<VessaRequest> ownedRequest;
    VessaU64JsonWriter::ObjectWriter fieldsWriter{nullptr, 0};
    std::mutex rangesMutex;
    std::shared_ptr<const TraceRanges> traceRanges;
    // The emitting thread's copy for the event being built.
    std::shared_ptr<const TraceRanges> eventRanges;
    bool aspectValueValid = false;
    uint64_t aspectValue = 0;
    std::atomic<int> references{1};
};

// A reference to a stream that keeps it alive.
class EventStreamRef
{
public:
    EventStreamRef() = default;
    explicit EventStreamRef(EventStream* stream) : stream(stream)
    {
        if (stream)
            stream->retain();
    }
    EventStreamRef(const EventStreamRef& other) : EventStreamRef(other.stream) {}
    EventStreamRef(EventStreamRef&& other) noexcept : stream(other.stream) { other.stream = nullptr; }
    EventStreamRef& operator=(EventStreamRef other) noexcept
    {
        std::swap(stream, other.stream);
        return *this;
    }
    ~EventStreamRef()
    {
        if (stream)
            stream->release();
    }

    EventStream* get() const { return stream; }
    EventStream* operator->() const { return stream; }
    EventStream& operator*() const { return *stream; }
    explicit operator bool() const { return stream != nullptr; }

private:
    EventStream* stream = nullptr;
};

// The enabled streams of one source. Streams are enabled and disabled from
// any thread; one thread at a time emits, from beginCallbacks to
// sendCallbacks, to the streams that were enabled when it began.
class VessaEventStreamSet
{
public:
    bool insert(EventStream* stream);
    bool erase(EventStream* stream);
    // insert and erase together with the stream's enabled flag, in one step.
    int32_t enable(EventStream* stream);
    int32_t disable(EventStream* stream);
    bool contains(EventStream* stream) const;
    bool empty() const { return count.load() == 0; }
    size_t size() const { return count.load(); }
    // The streams enabled now, each held.
    std::vector<EventStreamRef> all() const;

    void beginCallbacks(uint64_t time, uint64_t pc);
    template <class T>
    void addField(const std::string& key, const T& value)
    {
        for (const EventStreamRef& stream : emitting)
            stream->addField(key, value);
    }
    // A stream disabled since the event began gets no callback. The code of
    // the first callback that failed, else 0.
    int32_t sendCallbacks();

private:
    mutable std::mutex mutex;
    std::set<EventStream*> streams;
    std::atomic<size_t> count{0};
    std::vector<EventStreamRef> emitting;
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
    EventStreamRef getStream(uint64_t esId) const;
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
    EventStreamRef findStream(VessaReceivedRequest& request, uint64_t& esId);
    uint64_t addStream(EventStream* stream);
    // Takes the stream out of the table when it is still there; then the
    // caller destroys it.
    bool releaseStream(uint64_t esId, EventStream* stream);

    VessaInstance* owner = nullptr;
    std::vector<std::unique_ptr<EventSourceInfo>> sources;
    std::map<std::string, uint64_t> sourceIndex;
    // The instance's functions may be served on several threads (an instance
    // that is not marshalled runs each request on the thread that sends it):
    // streamsMutex guards the table, never a call or a send.
    mutable std::mutex streamsMutex;
    std::vector<EventStream*> streams;
    std::vector<uint64_t> freeStreamIds;
    EventStreamCreateDelegate defaultDelegate = notImplementedStreamCreate();
    VessaLogger logger{"unattached VessaInstanceEvent"};
    std::atomic<bool> registrySubscribed{false};
};

// Requests to the event functions of another instance.
int32_t event_getEventSource(VessaRequestSender& sender, uint64_t target, const std::string& name,
                             EventSourceInfo* info);
// The message of an eventStream_create request, for a caller that sends it
// itself.
void beginEventStreamCreate(VessaRequest& request, uint64_t target, uint64_t evSrcId, uint64_t ecInstId,
                            const std::vector<std::string>* fields, const std::string& ecFunc, bool counter,
                            uint64_t startVal, const EventCounterMode* counterMode, bool disable, bool ringBuffer,
                            bool syncEc);
int32_t eventStream_create(VessaRequestSender& sender, uint64_t target, uint64_t evSrcId, uint64_t ecInstId,
                           const std::vector<std::string>* fields, const std::string& ecFunc, bool counter,
                           uint64_t startVal, const EventCounterMode* counterMode, bool disable, bool ringBuffer,
                           bool syncEc, uint64_t* esId);
int32_t eventStream_destroy(VessaRequestSender& sender, uint64_t target, uint64_t esId);

// The function information of an event callback around its description.
std::string eventCallbackFunctionInfo(const std::string& description);

} // namespace r0master
} // namespace vessa
