#include "debug/vessa/services/VessaInstanceSemihosting.h"

#include "debug/vessa/core/VessaErrors.h"
#include "debug/vessa/core/VessaInstance.h"
#include "debug/vessa/core/VessaMessages.h"
#include "debug/vessa/core/VessaText.h"

namespace vessa {
namespace r0master {

namespace {

const VessaU64JsonEncodedKey fDesKey("fDes");
const VessaU64JsonEncodedKey dataKey("data");
const VessaU64JsonEncodedKey sizeKey("size");
const VessaU64JsonEncodedKey retvalKey("retval");

const char* const operationText = "Value of the semihosting 2.0 OPERATION NUMBER REGISTER.";
const char* const parameterText = "Value of the semihosting 2.0 PARAMETER REGISTER.";
const char* const callContextErrors = "'E_unknown_instance_id','E_invalid_context'";

enum CallState : int32_t { disabled, idle, asked, returned, declined };

} // namespace

class VessaInstanceSemihosting::SemihostingEventStream : public EventStream
{
public:
    SemihostingEventStream(VessaInstanceSemihosting* owner, uint32_t index) : owner(owner), index(index) {}
    // A stream that goes with its client's instance leaves its set even
    // during a call, where a client could not disable it.
    void destroy() override
    {
        if (enabled)
            owner->forgetStream(this);
        EventStream::destroy();
    }
    int32_t enable() override { return owner->enableStream(this); }
    // A disabled stream no longer needs its add-on, which may be gone.
    int32_t disable() override { return enabled ? owner->disableStream(this) : int32_t(E_ok); }

    VessaInstanceSemihosting* owner;
    uint32_t index;
};

VessaInstanceSemihosting::VessaInstanceSemihosting(VessaInstance* owner, VessaInstanceEvent* events)
{
    if (owner) {
        attachTo(owner);
        if (events)
            setEventHandler(events);
    }
}

VessaInstanceSemihosting::~VessaInstanceSemihosting()
{
    // The event add-on owns the streams and may outlive this add-on.
    for (VessaEventStreamSet& streams : streamsBySource)
        for (const EventStreamRef& stream : streams.all())
            forgetStream(static_cast<SemihostingEventStream*>(stream.get()));
}

void VessaInstanceSemihosting::attachTo(VessaInstance* owner)
{
    instance = owner;
    instance->getDecoder().registerFunction(
        this, "semihosting_provideInputData", &VessaInstanceSemihosting::semihosting_provideInputData,
        functionInfoText("Feeds user input as a sequence of bytes into the model for a semihosted read.",
                         "data:{descr:'The bytes, 8 to an element, first byte in the lowest bits; the last element "
                         "holds the remainder in its lowest bits.',type:'NumberU64[]'},"
                         "fDes:{descr:'Input file descriptor, usually 0.',type:'NumberU64'}," +
                             std::string(targetInstIdArg) +
                             ",size:{descr:'Number of bytes in data.',type:'NumberU64'}",
                         "'E_unknown_instance_id','E_unknown_file_descriptor','E_data_size_error'", "Null",
                         "Function has no return value."),
        "VessaInstanceSemihosting");
}

EventSourceInfo& VessaInstanceSemihosting::addSource(Source index, const char* name)
{
    EventSourceInfo& source = eventHandler->addEventSource(name);
    sourceIndexById[source.evSrcId] = index;
    source.createDelegate = [this](EventStream*& stream, EventSourceInfo& info,
                                   const std::vector<std::string>&) -> int32_t {
        auto found = sourceIndexById.find(info.evSrcId);
        if (found == sourceIndexById.end())
            return E_unknown_event_source;
        stream = new SemihostingEventStream(this, found->second);
        return E_ok;
    };
    return source;
}

void VessaInstanceSemihosting::setEventHandler(VessaInstanceEvent* events)
{
    eventHandler = events;
    EventSourceInfo& request = addSource(inputRequest, "VESSA_SEMIHOSTING_INPUT_REQUEST");
    request.addField("FDES", "uint", 64,
                     "File descriptor number used for input. This is usually 0, meaning stdin. This value should be "
                     "passed to the semihosting_provideInputData() function when passing data.");
    request.addField("NONBLOCK", "bool", 1,
                     "If true this request stems from a non-blocking read operation.If false the target instance is "
                     "stuck in a blocking read until it receives enough data.");
    request.addField("RAW", "bool", 1,
                     "If true all following user input should be fed into the model immediately when it becomes "
                     "available, as if a terminal is switched to raw I/O. When this is false, the user input should "
                     "be fed into the model when the users presses the return key (terminal 'cooked' mode). The user "
                     "interface may allow editing the line before sending it to the model. The raw/cooked mode "
                     "should stay active until the next VESSA_SEMIHOSTING_INPUT_REQEST or "
                     "VESSA_SEMIHOSTING_INPUT_UNBLOCKED event for this file descriptor.");
    request.addField("SIZEHINT", "uint", 64, "Number of bytes which the model will consume immediately.");
    addSource(inputUnblocked, "VESSA_SEMIHOSTING_INPUT_UNBLOCKED")
        .addField("FDES", "uint", 64, "File descriptor number used for input. This is usually 0, meaning stdin.");
    EventSourceInfo& out = addSource(output, "VESSA_SEMIHOSTING_OUTPUT");
    out.addField("DATA", "bytes", 0, "Characters (bytes) which are written to the file descriptor.");
    out.addField("SIZE", "uint", 64, "Number of bytes in DATA");
    out.addField("FDES", "uint", 64,
                 "File descriptor number used for input. This is usually 1, meaning stdout or 2 meaning stderr. Other "
                 "values have target instance or target application specific semantics.");
    EventSourceInfo& calls = addSource(call, "VESSA_SEMIHOSTING_CALL");
    calls.addField("OPERATION", "uint", 64, operationText);
    calls.addField("PARAMETER", "uint", 64, parameterText);
}

void VessaInstanceSemihosting::enableCallExtension()
{
    std::lock_guard<std::recursive_mutex> guard(callLock);
    if (callState != disabled)
        return;
    callState = idle;
    EventSourceInfo& extension = addSource(callExtension, "VESSA_SEMIHOSTING_CALL_EXTENSION");
    extension.addField("OPERATION", "uint", 64, operationText);
    extension.addField("PARAMETER", "uint", 64, parameterText);
    VessaFunctionDecoder& decoder = instance->getDecoder();
    decoder.registerFunction(
        this, "semihosting_return", &VessaInstanceSemihosting::semihosting_return,
        functionInfoText("Returns a value from a semihosting override function. It must be called from within the "
                         "callback of the VESSA_SEMIHOSTING_CALL_EXTENSION event before that callback returns; "
                         "outside of it E_invalid_context is returned.",
                         "instId:{descr:'The instance of the current callback.',type:'NumberU64'},"
                         "retval:{descr:'Return value of the overridden call.',type:'NumberU64'}",
                         callContextErrors, "Null", "Function has no return value."),
        "VessaInstanceSemihosting");
    decoder.registerFunction(
        this, "semihosting_notImplemented", &VessaInstanceSemihosting::semihosting_notImplemented,
        functionInfoText("A client that overrides only some semihosting calls calls this from within the callback "
                         "of the VESSA_SEMIHOSTING_CALL_EXTENSION event, in the same context as and instead of "
                         "semihosting_return(), to indicate that the call was not executed and should be handled "
                         "by another client or by the built-in function.",
                         "instId:{descr:'The instance of the current callback.',type:'NumberU64'}",
                         callContextErrors, "Null", "Function has no return value."),
        "VessaInstanceSemihosting");
}

int32_t VessaInstanceSemihosting::enableStream(SemihostingEventStream* stream)
{
    if (stream->enabled)
        return E_ok;
    if (stream->index == callExtension) {
        if (!stream->syncEc)
            return E_error_enabling_event_stream;
        std::lock_guard<std::recursive_mutex> guard(callLock);
        if (callState != idle)
            return E_error_enabling_event_stream;
        streamsBySource[callExtension].insert(stream);
    } else {
        streamsBySource[stream->index].insert(stream);
    }
    stream->enabled = true;
    return E_ok;
}

void VessaInstanceSemihosting::forgetStream(SemihostingEventStream* stream)
{
    std::lock_guard<std::recursive_mutex> guard(callLock);
    streamsBySource[stream->index].erase(stream);
    stream->enabled = false;
}

int32_t VessaInstanceSemihosting::disableStream(SemihostingEventStream* stream)
{
    if (!stream->enabled)
        return E_ok;
    if (stream->index == callExtension) {
        std::lock_guard<std::recursive_mutex> guard(callLock);
        if (callState != idle)
            return E_error_disabling_event_stream;
        streamsBySource[callExtension].erase(stream);
    } else {
        streamsBySource[stream->index].erase(stream);
    }
    stream->enabled = false;
    return E_ok;
}

void VessaInstanceSemihosting::semihosting_provideInputData(VessaReceivedRequest& request)
{
    VessaInterface* out = instance->getOutgoingInterface();
    const uint64_t fDes = request.readRequiredU64(fDesKey);
    std::vector<uint64_t> data;
    request.readRequiredU64Array(dataKey, data);
    const uint64_t size = request.readRequiredU64(sizeKey);
    const uint64_t words = data.size();
    if (words == 0)
        return request.sendError(out, E_data_size_error, "data parameter does not contain any data");
    if (size > 8 * words)
        return request.sendError(out, E_data_size_error, "size parameter is too large for the amount of data provided");
    if (size < 8 * (words - 1))
        return request.sendError(out, E_data_size_error, "size parameter is too small for the amount of data provided");
    {
        std::lock_guard<std::recursive_mutex> guard(inputLock);
        std::deque<uint8_t>& queue = inputBuffers[fDes];
        for (uint64_t k = 0; k < size; ++k)
            queue.push_back(uint8_t(data[k / 8] >> (8 * (k % 8))));
    }
    request.sendResult(out, VessaValue());
}

std::vector<uint8_t> VessaInstanceSemihosting::readInput(uint64_t fDes, uint64_t maxCount, uint32_t flags)
{
    std::unique_lock<std::recursive_mutex> guard(inputLock);
    bool requested = false;
    if (inputBuffers[fDes].empty() && !(flags & noInputRequestEvent) && !streamsBySource[inputRequest].empty()) {
        VessaEventStreamSet& streams = streamsBySource[inputRequest];
        streams.beginCallbacks(0, noPc);
        streams.addField("FDES", fDes);
        if (flags & nonBlocking)
            streams.addField("NONBLOCK", true);
        if (flags & raw)
            streams.addField("RAW", true);
        streams.addField("SIZEHINT", maxCount);
        guard.unlock();
        streams.sendCallbacks();
        guard.lock();
        requested = true;
        if (!(flags & nonBlocking)) {
            while (inputBuffers[fDes].empty()) {
                guard.unlock();
                instance->processAsyncMessages();
                guard.lock();
            }
        }
    }
    std::deque<uint8_t>& queue = inputBuffers[fDes];
    std::vector<uint8_t> bytes;
    while (!queue.empty() && (maxCount == 0 || bytes.size() < maxCount)) {
        bytes.push_back(queue.front());
        queue.pop_front();
        if (!(flags & raw) && bytes.back() == '\n')
            break;
    }
    guard.unlock();
    if (requested && !streamsBySource[inputUnblocked].empty()) {
        VessaEventStreamSet& streams = streamsBySource[inputUnblocked];
        streams.beginCallbacks(0, noPc);
        streams.addField("FDES", fDes);
        streams.sendCallbacks();
    }
    return bytes;
}

bool VessaInstanceSemihosting::writeOutput(uint64_t fDes, const uint8_t* data, uint64_t size)
{
    VessaEventStreamSet& streams = streamsBySource[output];
    if (size == 0 || streams.empty())
        return false;
    streams.beginCallbacks(0, noPc);
    streams.addField("DATA", packBytes(data, size_t(size)));
    streams.addField("SIZE", size);
    streams.addField("FDES", fDes);
    streams.sendCallbacks();
    return true;
}

void VessaInstanceSemihosting::notifyCall(uint64_t operation, uint64_t parameter)
{
    VessaEventStreamSet& streams = streamsBySource[call];
    if (streams.empty())
        return;
    streams.beginCallbacks(0, noPc);
    streams.addField("OPERATION", operation);
    streams.addField("PARAMETER", parameter);
    streams.sendCallbacks();
}

std::pair<bool, uint64_t> VessaInstanceSemihosting::semihostingCall(uint64_t operation, uint64_t parameter)
{
    const auto checkIdle = [this] {
        if (callState != disabled && callState != idle)
            throw VessaInternalError(
                "Cannot perform a semihosting call while another semihosting call is in progress.");
    };
    {
        std::lock_guard<std::recursive_mutex> guard(callLock);
        checkIdle();
    }
    // Told without the lock: a synchronous observer is waited for, and it may
    // call this instance from its own thread before it answers.
    notifyCall(operation, parameter);
    std::unique_lock<std::recursive_mutex> guard(callLock);
    checkIdle();
    if (callState == disabled)
        return {false, 0};
    callValue = 0;
    const VessaEventStreamSet& asking = streamsBySource[callExtension];
    const std::vector<EventStreamRef> extensions = asking.all();
    for (const EventStreamRef& stream : extensions) {
        // A client whose instance went while another was asked is gone.
        if (!asking.contains(stream.get()))
            continue;
        callState = asked;
        stream->beginCallback(0, noPc);
        stream->addField("OPERATION", operation);
        stream->addField("PARAMETER", parameter);
        guard.unlock();
        stream->endCallback(true);
        guard.lock();
        while (callState == asked && asking.contains(stream.get())) {
            guard.unlock();
            instance->processAsyncMessages();
            guard.lock();
        }
        // Its stream went with its instance before it answered: it declined.
        if (callState == asked)
            callState = declined;
        if (callState == disabled || callState == idle)
            throw VessaInternalError("Unexpected semihosting state transition.");
        if (callState == returned)
            break;
    }
    const bool handled = callState == returned;
    callState = idle;
    return {handled, handled ? callValue : 0};
}

void VessaInstanceSemihosting::semihosting_return(VessaReceivedRequest& request)
{
    std::lock_guard<std::recursive_mutex> guard(callLock);
    VessaInterface* out = instance->getOutgoingInterface();
    if (callState != asked)
        return request.sendError(out, E_invalid_context, "Unprompted semihosting_return() call.");
    callState = returned;
    callValue = request.readRequiredU64(retvalKey);
    request.sendResult(out, VessaValue());
}

void VessaInstanceSemihosting::semihosting_notImplemented(VessaReceivedRequest& request)
{
    std::lock_guard<std::recursive_mutex> guard(callLock);
    VessaInterface* out = instance->getOutgoingInterface();
    if (callState != asked)
        return request.sendError(out, E_invalid_context, "Unprompted semihosting_notImplemented() call.");
    callState = declined;
    request.sendResult(out, VessaValue());
}

} // namespace r0master
} // namespace vessa
