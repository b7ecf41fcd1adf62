// The add-on through which a model that runs target software offers
// semihosting: target output and input requests become events, clients feed
// input, and, once the owner enables it, a client may perform a semihosting
// call itself and return its value.
#pragma once

#include "debug/vessa/services/VessaInstanceEvent.h"

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace vessa {
namespace r0master {

class VessaInstance;
class VessaReceivedRequest;

class VessaInstanceSemihosting
{
public:
    enum ReadFlags : uint32_t { raw = 1, nonBlocking = 2, noInputRequestEvent = 4 };

    VessaInstanceSemihosting(VessaInstance* instance, VessaInstanceEvent* eventHandler);
    ~VessaInstanceSemihosting();
    VessaInstanceSemihosting(const VessaInstanceSemihosting&) = delete;
    VessaInstanceSemihosting& operator=(const VessaInstanceSemihosting&) = delete;

    void attachTo(VessaInstance* owner);
    void setEventHandler(VessaInstanceEvent* events);
    void enableCallExtension();

    // maxCount 0 means no limit.
    std::vector<uint8_t> readInput(uint64_t fDes, uint64_t maxCount, uint32_t flags);
    // True when an output event was sent.
    bool writeOutput(uint64_t fDes, const uint8_t* data, uint64_t size);
    // (handled, value): handled when a client performed the call.
    std::pair<bool, uint64_t> semihostingCall(uint64_t operation, uint64_t parameter);

private:
    class SemihostingEventStream;
    enum Source : uint32_t { inputRequest, inputUnblocked, output, call, callExtension, sourceCount };

    void semihosting_provideInputData(VessaReceivedRequest& request);
    void semihosting_return(VessaReceivedRequest& request);
    void semihosting_notImplemented(VessaReceivedRequest& request);
    EventSourceInfo& addSource(Source index, const char* name);
    void notifyCall(uint64_t operation, uint64_t parameter);
    int32_t enableStream(SemihostingEventStream* stream);
    int32_t disableStream(SemihostingEventStream* stream);
    void forgetStream(SemihostingEventStream* stream);

    VessaInstance* instance = nullptr;
    VessaInstanceEvent* eventHandler = nullptr;
    std::map<uint64_t, uint32_t> sourceIndexById;
    VessaEventStreamSet streamsBySource[sourceCount];
    std::map<uint64_t, std::deque<uint8_t>> inputBuffers;
    // Recursive: a client may answer on the very thread that is asking it.
    std::recursive_mutex inputLock;
    std::recursive_mutex callLock;
    uint64_t callValue = 0;
    int32_t callState = 0;
};

} // namespace r0master
} // namespace vessa
